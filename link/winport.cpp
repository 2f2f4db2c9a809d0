// Principles of operation
//
// The same contract as the Qt port (link/qtport.cpp), on the Win32 serial API.
//
// - The port handle is opened without sharing and without overlapped I/O:
//   a blocking ReadFile with a total read timeout of 100 ms is exactly the
//   reader's "one byte, 0.1 s". A write has 2 s in all, as on Linux: a port
//   that takes nothing (a Bluetooth port whose far side went away) would
//   hold it for ever. A write that times out fails as a device gone.
// - hasinput() asks the driver's input queue count (ClearCommError). Bytes
//   arriving raise no Qt event, so while the port is open a timer wakes the
//   event wait every 5 ms to ask; it ends soon after bytes wait.
// - flush() waits, at most 2 s as well, until the driver's output queue is
//   empty (ClearCommError). FlushFileBuffers would wait for the same but
//   has no timeout of its own.
// - A failed call names its cause in the words the Qt port uses, with the
//   system's own text behind. A device that went away (a pulled USB adapter)
//   fails every read and write until the port is closed.
#include "link/winport.h"

#include <QCoreApplication>
#include <QTimer>
#include <windows.h>

#include "app/constants.h"

namespace qan {

namespace {

// Generous for one command at the slowest speed, which takes milliseconds.
constexpr DWORD writetimeoutms = 2000;

std::string systemtext(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string utf8;
    if (length > 0) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
        utf8.resize(static_cast<std::size_t>(size > 0 ? size : 0));
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8.data(), size, nullptr, nullptr);
    }
    LocalFree(text);
    while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r' || utf8.back() == ' ' || utf8.back() == '.'))
        utf8.pop_back();
    return utf8.empty() ? "error " + std::to_string(error) : utf8;
}

// Errors after which the device is gone, not merely a read gone wrong.
bool vanished(DWORD error) {
    switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_BAD_COMMAND:
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_GEN_FAILURE:
    case ERROR_INVALID_HANDLE:
    case ERROR_NOT_READY:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_BROKEN_PIPE: return true;
    default: return false;
    }
}

class WinPort : public Port {
public:
    WinPort(const std::string& name, int baudrate) : name_(name), baudrate_(baudrate) {
        if (baudrate <= 0) throw PortError("baudrate not supported: " + std::to_string(baudrate));
        look_.setTimerType(Qt::PreciseTimer);
        look_.setInterval(5);
    }
    ~WinPort() override { release(); }
    WinPort(const WinPort&) = delete;
    WinPort& operator=(const WinPort&) = delete;

    void open() override {
        if (isOpen()) throw PortError("open: already open");
        failed_.clear();
        const std::string device = R"(\\.\)" + name_;
        std::wstring path(device.begin(), device.end());
        handle_ = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (handle_ == INVALID_HANDLE_VALUE) fail("open", opencause(GetLastError()));
        try {
            applyspeed(baudrate_);
            // No interval timeout: ReadFile waits the total for its byte.
            COMMTIMEOUTS timeouts{};
            timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(comsettings.timeoutms);
            timeouts.WriteTotalTimeoutConstant = writetimeoutms;
            if (!SetCommTimeouts(handle_, &timeouts)) fail("open", GetLastError());
            // What arrived before the open is not this opening's.
            if (!PurgeComm(handle_, PURGE_RXCLEAR | PURGE_RXABORT)) fail("open", GetLastError());
        } catch (const PortError&) {
            release();
            throw;
        }
        // A program without an event loop has no wait to end.
        if (QCoreApplication::instance()) look_.start();
    }

    bool isOpen() const override { return handle_ != INVALID_HANDLE_VALUE; }

    std::optional<std::uint8_t> readbyte() override {
        checkusable("read");
        std::uint8_t byte = 0;
        DWORD got = 0;
        if (!ReadFile(handle_, &byte, 1, &got, nullptr)) failio("read", "read error");
        if (got == 0) return std::nullopt;
        return byte;
    }

    // A write that times out returns with less written; the driver's
    // timeout covers the whole request.
    void write(const Bytes& bytes) override {
        checkusable("write");
        if (bytes.empty()) return;
        DWORD written = 0;
        if (!WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
            if (GetLastError() == ERROR_SEM_TIMEOUT || GetLastError() == ERROR_TIMEOUT) timedout("write");
            failio("write", "write error");
        }
        if (written < bytes.size()) timedout("write");
    }

    void flush() override {
        checkusable("flush");
        const ULONGLONG deadline = GetTickCount64() + writetimeoutms;
        for (;;) {
            DWORD errors = 0;
            COMSTAT status{};
            if (!ClearCommError(handle_, &errors, &status)) failio("flush", "write error");
            if (status.cbOutQue == 0) return;
            if (GetTickCount64() >= deadline) timedout("flush");
            Sleep(1);
        }
    }

    int baudrate() const override { return baudrate_; }

    void setbaudrate(int baudrate) override {
        if (baudrate <= 0) throw PortError("baudrate " + std::to_string(baudrate) + ": not supported by the device");
        if (isOpen()) applyspeed(baudrate);
        baudrate_ = baudrate;
    }

    void close() override {
        failed_.clear();
        if (!isOpen()) return;
        look_.stop();
        const bool closed = CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        if (!closed) fail("close", GetLastError());
    }

    bool hasinput() override {
        if (!isOpen() || !failed_.empty()) return false;
        DWORD errors = 0;
        COMSTAT status{};
        return ClearCommError(handle_, &errors, &status) && status.cbInQue > 0;
    }

    std::size_t waiting() override {
        if (!isOpen() || !failed_.empty()) return 0;
        DWORD errors = 0;
        COMSTAT status{};
        return ClearCommError(handle_, &errors, &status) ? status.cbInQue : 0;
    }

private:
    struct Cause {
        std::string kind;
        DWORD error;
        PortFault fault = PortFault::other;
    };

    static Cause opencause(DWORD error) {
        switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return {"not found", error, PortFault::missing};
        // Windows refuses a COM port that another program holds with "access denied".
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION: return {"busy (open in another program)", error, PortFault::busy};
        default: return {"unknown error", error};
        }
    }

    void applyspeed(int baudrate) {
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (!GetCommState(handle_, &dcb)) fail("baudrate " + std::to_string(baudrate), GetLastError());
        static_assert(comsettings.bytesize == 8 && comsettings.parity == 'N' && comsettings.stopbits == 1);
        dcb.BaudRate = static_cast<DWORD>(baudrate);
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.fBinary = TRUE;
        dcb.fParity = FALSE;
        // No flow control: the link has no handshake lines to wait for.
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fDsrSensitivity = FALSE;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.fNull = FALSE;
        dcb.fAbortOnError = FALSE;
        if (!SetCommState(handle_, &dcb))
            fail("baudrate " + std::to_string(baudrate), {"not supported by the device", GetLastError()});
    }

    void checkusable(const char* operation) const {
        if (!isOpen()) throw PortError(std::string(operation) + ": port not open");
        if (!failed_.empty()) throw PortError(std::string(operation) + ": " + failed_, PortFault::gone);
    }

    // Nothing went out in the time the bytes need many times over.
    [[noreturn]] static void timedout(const char* operation) {
        throw PortError(std::string(operation) + ": timed out (the device takes nothing)", PortFault::gone);
    }

    [[noreturn]] void failio(const char* operation, const char* kind) {
        const DWORD error = GetLastError();
        if (!vanished(error)) fail(operation, {kind, error});
        failed_ = "device unavailable (" + systemtext(error) + ")";
        throw PortError(std::string(operation) + ": " + failed_, PortFault::gone);
    }

    [[noreturn]] static void fail(const std::string& operation, DWORD error) {
        fail(operation, {"unknown error", error});
    }
    [[noreturn]] static void fail(const std::string& operation, const Cause& cause) {
        throw PortError(operation + ": " + cause.kind + " (" + systemtext(cause.error) + ")", cause.fault);
    }

    void release() {
        look_.stop();
        if (isOpen()) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

    const std::string name_;
    int baudrate_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    std::string failed_;
    // Only its timer events matter: they end the event wait.
    QTimer look_;
};

}  // namespace

std::unique_ptr<Port> makewinport(const std::string& name, int baudrate) {
    return std::make_unique<WinPort>(name, baudrate);
}

}  // namespace qan
