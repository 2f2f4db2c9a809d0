// Principles of operation
//
// The one file that knows how the operating system's serial ports work; the
// rest of the program sees only the Port interface.
//
// - A port object is made closed and configured: the speed, 8 data bits, no
//   parity, 1 stop bit. Nothing else is requested: no flow control, no write
//   timeout. The input is purged once, as the port opens.
// - QSerialPort keeps its own read buffer, which its notifier fills whenever Qt
//   processes events. readbyte() takes a buffered byte at once and otherwise
//   waits at most the read timeout for one. The window's event wait asks
//   hasinput() after each batch of Qt events, so a filled buffer wakes the loop.
// - A wait that merely times out is no error. A read error is a failed read
//   and throws; a vanished resource throws on every read until the port is
//   closed: a pulled USB adapter or a closed pty must show as failed reads,
//   never as a port that went quiet while the program thinks it runs.
// - Every failure says what it is (PortFault): a device that is missing or
//   gone, one held by another program, one the user may not open. The link
//   gives up at once on a gone device and tells the operator the cause.
// - write() hands the bytes to the driver without waiting; flush() waits
//   until nothing is left in Qt's write buffer. Nothing left to wait for is
//   success, not a timeout.
// - The speed is changed on the same object, open or not; close() releases
//   the device and Qt restores the terminal settings it found.
// - Port names beginning with "/dev/" are device paths (Linux, macOS); on
//   Windows the names are "COM..." as the system gives them. On Linux the
//   list carries udev's stable /dev/serial/by-id names beside the kernel's.
// - A USB adapter's entry carries its vendor, product and serial number
//   (the serial only where the adapter has its own: Qt leaves out the one
//   Windows makes up from the socket), so the same adapter is found again
//   under another name.
// - On Windows the port list stays here but the port itself is the Win32
//   one (link/winport.cpp): Qt SerialPort's overlapped reads never complete
//   under Wine, so nothing of it could be tested.
#include "link/qtport.h"

#include <QSerialPort>
#include <QSerialPortInfo>
#include <algorithm>
#include <cerrno>

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include "core/constants.h"
#include "link/portnames.h"
#include "link/winport.h"

namespace qan {

namespace {

// Generous bound for one flush: the longest command at the slowest speed
// takes a few milliseconds.
constexpr int flushtimeoutms = 2000;

class QtPort : public Port {
public:
    QtPort(const std::string& name, int baudrate) : name_(name) {
        port_.setPortName(QString::fromStdString(name));
        if (baudrate <= 0 || !port_.setBaudRate(baudrate))
            throw PortError("baudrate not supported: " + std::to_string(baudrate));
        static_assert(comsettings.bytesize == 8 && comsettings.parity == 'N' && comsettings.stopbits == 1);
        port_.setDataBits(QSerialPort::Data8);
        port_.setParity(QSerialPort::NoParity);
        port_.setStopBits(QSerialPort::OneStop);
    }

    void open() override {
        failed_.clear();
        port_.clearError();
        if (!port_.open(QIODevice::ReadWrite)) fail("open");
        // A pseudo-terminal keeps what arrived before the close, at the old
        // speed; a serial driver drops it. Either way it is not this opening's.
        port_.clear(QSerialPort::Input);
    }

    bool isOpen() const override { return port_.isOpen(); }

    std::optional<std::uint8_t> readbyte() override {
        if (!port_.isOpen()) throw PortError("read: port not open");
        if (!failed_.empty()) throw PortError("read: " + failed_, PortFault::gone);
        if (port_.bytesAvailable() == 0 && !port_.waitForReadyRead(comsettings.timeoutms)) {
            checkread();
            return std::nullopt;
        }
        char byte = 0;
        if (port_.read(&byte, 1) != 1) {
            checkread();
            return std::nullopt;
        }
        return static_cast<std::uint8_t>(byte);
    }

    void write(const Bytes& bytes) override {
        if (!port_.isOpen()) throw PortError("write: port not open");
        if (!failed_.empty()) throw PortError("write: " + failed_, PortFault::gone);
        const auto size = static_cast<qint64>(bytes.size());
        if (port_.write(reinterpret_cast<const char*>(bytes.data()), size) != size) fail("write");
        port_.flush();
        checkwrite();
    }

    void flush() override {
        if (!port_.isOpen()) throw PortError("flush: port not open");
        port_.flush();
        while (port_.bytesToWrite() > 0) {
            if (port_.waitForBytesWritten(flushtimeoutms)) continue;
            if (port_.bytesToWrite() == 0) break;
            fail("flush");
        }
        checkwrite();
    }

    int baudrate() const override { return static_cast<int>(port_.baudRate()); }

    void setbaudrate(int baudrate) override {
        if (baudrate <= 0 || !port_.setBaudRate(baudrate)) fail("baudrate " + std::to_string(baudrate));
    }

    // Closing a closed port is nothing to do; Qt would leave an error behind.
    void close() override {
        failed_.clear();
        if (port_.isOpen()) port_.close();
        port_.clearError();
    }

    bool hasinput() override { return port_.isOpen() && port_.bytesAvailable() > 0; }

    std::size_t waiting() override {
        if (!port_.isOpen()) return 0;
        int driver = 0;
#ifdef Q_OS_UNIX
        if (ioctl(port_.handle(), FIONREAD, &driver) != 0) driver = 0;
#endif
        return static_cast<std::size_t>(port_.bytesAvailable()) + static_cast<std::size_t>(std::max(driver, 0));
    }

private:
    // After a read that brought nothing: a timeout is no error, anything
    // else is a failed read. A vanished resource stays failed until closed.
    void checkread() {
        const auto error = port_.error();
        if (error == QSerialPort::NoError) return;
        if (error == QSerialPort::TimeoutError) {
            port_.clearError();
            return;
        }
        const std::string text = kind(error) + " (" + port_.errorString().toStdString() + ")";
        port_.clearError();
        if (error == QSerialPort::ResourceError) failed_ = text;
        throw PortError("read: " + text, fault(error));
    }

    void checkwrite() {
        const auto error = port_.error();
        if (error == QSerialPort::TimeoutError) port_.clearError();
        if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError) return;
        if (error == QSerialPort::ResourceError) failed_ = kind(error);
        fail("write");
    }

    // Qt's error texts after a hang-up carry a stale errno; the kind tells more.
    std::string kind(QSerialPort::SerialPortError error) const {
        switch (error) {
        case QSerialPort::NoError: return "no error";
        case QSerialPort::DeviceNotFoundError: return "not found";
        case QSerialPort::PermissionError: return permissionkind();
        case QSerialPort::OpenError: return "already open";
        case QSerialPort::NotOpenError: return "not open";
        case QSerialPort::ReadError: return "read error";
        case QSerialPort::WriteError: return "write error";
        case QSerialPort::ResourceError: return "device unavailable";
        case QSerialPort::UnsupportedOperationError: return "not supported by the device";
        case QSerialPort::TimeoutError: return "timed out";
        default: return "unknown error";
        }
    }

    // Qt says the same for a device the user may not open and for one that
    // another program holds; only the device's access rights tell them apart.
    bool denied() const {
#ifdef Q_OS_UNIX
        return ::access(name_.c_str(), R_OK | W_OK) != 0 && errno == EACCES;
#else
        return false;
#endif
    }

    std::string permissionkind() const {
        return denied() ? "permission denied (the user needs to be in the dialout group)"
                        : "busy (open in another program)";
    }

    PortFault fault(QSerialPort::SerialPortError error) const {
        switch (error) {
        case QSerialPort::DeviceNotFoundError: return PortFault::missing;
        case QSerialPort::PermissionError: return denied() ? PortFault::permission : PortFault::busy;
        // Qt reports a hung-up line (a pulled adapter reads as end of file)
        // as a read error; nothing else on a serial line fails a read.
        case QSerialPort::ReadError:
        case QSerialPort::WriteError:
        case QSerialPort::ResourceError: return PortFault::gone;
        default: return PortFault::other;
        }
    }

    [[noreturn]] void fail(const std::string& operation) {
        const auto error = port_.error();
        const std::string text = kind(error) + " (" + port_.errorString().toStdString() + ")";
        const PortFault cause = fault(error);
        port_.clearError();
        throw PortError(operation + ": " + text, cause);
    }

    const std::string name_;
    QSerialPort port_;
    std::string failed_;
};

std::string devicename(const QSerialPortInfo& info) {
#ifdef Q_OS_WIN
    return info.portName().toStdString();
#else
    return info.systemLocation().toStdString();
#endif
}

std::string adaptername(const QSerialPortInfo& info) {
    if (!info.hasVendorIdentifier() || !info.hasProductIdentifier()) return {};
    return usbadapter(info.vendorIdentifier(), info.productIdentifier(), info.serialNumber().toStdString());
}

}  // namespace

std::vector<PortName> listportnames() {
    std::vector<PortName> ports;
    for (const auto& info : QSerialPortInfo::availablePorts())
        ports.push_back({devicename(info), info.description().toStdString(), adaptername(info)});
#ifdef Q_OS_LINUX
    addstablenames(ports, "/dev/serial/by-id");
#endif
    std::sort(ports.begin(), ports.end(), [](const PortName& a, const PortName& b) { return a.device < b.device; });
    return ports;
}

std::vector<std::string> listports() {
    std::vector<std::string> entries;
    for (const PortName& port : listportnames()) entries.push_back(portentry(port.device, port.description));
    return entries;
}

std::unique_ptr<Port> makeqtport(const std::string& name, int baudrate) {
#ifdef Q_OS_WIN
    return makewinport(name, baudrate);
#else
    return std::make_unique<QtPort>(name, baudrate);
#endif
}

}  // namespace qan
