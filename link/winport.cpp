// Principles of operation
//
// The same contract as the Qt port (link/qtport.cpp), on the Win32 serial API.
//
// - The port handle is opened without sharing, for overlapped I/O: reads,
//   writes and the watch for input each have an OVERLAPPED of their own. A
//   write, and a read unless it is the watch, is waited for in the call.
// - A read takes in what the driver holds, else waits at most 100 ms for one
//   byte, and hands the bytes out one a call: the reader's "one byte, 0.1 s".
//   A write has 2 s in all (the driver's write timeout), as on Linux: a port
//   that takes nothing (a Bluetooth port whose far side went away) would
//   hold it for ever. A write that times out fails as a device gone.
// - Input ends the event wait by itself. When hasinput() finds nothing
//   waiting, it arms a watch whose event handle is in a QWinEventNotifier:
//   the wait sleeps until a byte comes and costs nothing while none does.
//   The watch is WaitCommEvent for a received character. A port whose
//   WaitCommEvent ends without input three times in a row (Wine's, on a
//   pty, ends it at once) is watched instead by a read of one byte without
//   a read timeout; readbyte() waits for that read at most 100 ms and
//   leaves it waiting. Without a Qt event loop there is no wait to end, and
//   no watch.
// - flush() waits, at most 2 s as well, until the driver's output queue is
//   empty (ClearCommError). FlushFileBuffers would wait for the same but
//   has no timeout of its own.
// - A failed call names its cause in the words the Qt port uses, with the
//   system's own text behind. A device that went away (a pulled USB adapter)
//   fails every read and write until the port is closed. The watch read's
//   failure is kept for the next readbyte().
#include "link/winport.h"

#include <QCoreApplication>
#include <QWinEventNotifier>
#include <algorithm>
#include <array>
#include <utility>
#include <windows.h>

#include "core/constants.h"
#include "platform/systemerror.h"

namespace qan {

namespace {

// Generous for one command at the slowest speed, which takes milliseconds.
constexpr DWORD writetimeoutms = 2000;
// WaitCommEvent ending so often without input does not work on this port.
constexpr int emptyendlimit = 3;

std::string systemtext(DWORD error) { return windowsmessage(error); }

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

// Windows ends a timed-out request with success and fewer bytes, Wine with one of these.
bool istimeout(DWORD error) { return error == ERROR_TIMEOUT || error == ERROR_SEM_TIMEOUT; }

// An OVERLAPPED with its own manual-reset event.
struct Overlapped {
    Overlapped() { io.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    ~Overlapped() {
        if (io.hEvent) CloseHandle(io.hEvent);
    }
    Overlapped(const Overlapped&) = delete;
    Overlapped& operator=(const Overlapped&) = delete;
    OVERLAPPED io{};
};

class WinPort : public Port {
public:
    WinPort(const std::string& name, int baudrate) : name_(name), baudrate_(baudrate) {
        if (baudrate <= 0) throw PortError("baudrate not supported: " + std::to_string(baudrate));
        if (!rx_.io.hEvent || !tx_.io.hEvent || !event_.io.hEvent)
            throw PortError("port events: " + systemtext(GetLastError()));
        QObject::connect(&notifier_, &QWinEventNotifier::activated, &notifier_, [this] { settle(); });
    }
    ~WinPort() override { release(); }
    WinPort(const WinPort&) = delete;
    WinPort& operator=(const WinPort&) = delete;

    void open() override {
        if (isOpen()) throw PortError("open: already open");
        failed_.clear();
        const std::string device = R"(\\.\)" + name_;
        std::wstring path(device.begin(), device.end());
        handle_ = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
        if (handle_ == INVALID_HANDLE_VALUE) fail("open", opencause(GetLastError()));
        try {
            applyspeed(baudrate_);
            // A program without an event loop has no wait to end.
            watch_ = QCoreApplication::instance() ? InputWatch::commevent : InputWatch::none;
            if (!settimeouts()) fail("open", GetLastError());
            if (watch_ == InputWatch::commevent && !SetCommMask(handle_, EV_RXCHAR)) fail("open", GetLastError());
            notifier_.setHandle(event_.io.hEvent);
            // What arrived before the open is not this opening's.
            if (!PurgeComm(handle_, PURGE_RXCLEAR | PURGE_RXABORT)) fail("open", GetLastError());
        } catch (const PortError&) {
            release();
            throw;
        }
    }

    bool isOpen() const override { return handle_ != INVALID_HANDLE_VALUE; }

    std::optional<std::uint8_t> readbyte() override {
        checkusable("read");
        if (next_ == end_) fill();
        if (readerror_) failio("read", "read error", std::exchange(readerror_, 0));
        if (next_ == end_) return std::nullopt;
        ++taken_;
        return buffer_[next_++];
    }

    void write(const Bytes& bytes) override {
        checkusable("write");
        if (bytes.empty()) return;
        DWORD written = 0;
        if (!WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &tx_.io) &&
            GetLastError() != ERROR_IO_PENDING)
            writefailed(GetLastError());
        if (!GetOverlappedResult(handle_, &tx_.io, &written, TRUE)) writefailed(GetLastError());
        if (written < bytes.size()) timedout("write");
    }

    void flush() override {
        checkusable("flush");
        const ULONGLONG deadline = GetTickCount64() + writetimeoutms;
        for (;;) {
            DWORD errors = 0;
            COMSTAT status{};
            if (!ClearCommError(handle_, &errors, &status)) failio("flush", "write error", GetLastError());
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
        stopwatch();
        const bool closed = CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        if (!closed) fail("close", GetLastError());
    }

    // Called before the event wait sleeps: with nothing waiting, the watch is armed.
    bool hasinput() override {
        if (!isOpen() || !failed_.empty()) return false;
        settle();
        if (next_ < end_ || readerror_ || queued() > 0) return true;
        arm();
        return false;
    }

    std::size_t waiting() override {
        if (!isOpen() || !failed_.empty()) return 0;
        settle();
        return end_ - next_ + queued();
    }

    InputWatch watch() const { return watch_; }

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

    // No interval timeout: a read waits the total for its first byte, the
    // watch read without end.
    bool settimeouts() {
        COMMTIMEOUTS timeouts{};
        timeouts.ReadTotalTimeoutConstant = watch_ == InputWatch::read ? 0 : static_cast<DWORD>(comsettings.timeoutms);
        timeouts.WriteTotalTimeoutConstant = writetimeoutms;
        return SetCommTimeouts(handle_, &timeouts);
    }

    DWORD queued() {
        DWORD errors = 0;
        COMSTAT status{};
        return ClearCommError(handle_, &errors, &status) ? status.cbInQue : 0;
    }

    void startread() {
        next_ = end_ = 0;
        // What the driver holds comes in one read, else one byte is waited for.
        const DWORD want = std::clamp<DWORD>(queued(), 1, static_cast<DWORD>(buffer_.size()));
        if (!ReadFile(handle_, buffer_.data(), want, nullptr, &rx_.io) && GetLastError() != ERROR_IO_PENDING) {
            readerror_ = GetLastError();
            return;
        }
        reading_ = true;
    }

    // The watch read is left waiting when no byte came in time; the others
    // end by the driver's read timeout.
    void fill() {
        if (!reading_) startread();
        if (!reading_) return;
        WaitForSingleObject(rx_.io.hEvent, watch_ == InputWatch::read ? comsettings.timeoutms : INFINITE);
        collect();
    }

    // Takes in the read if it has ended.
    void collect() {
        DWORD got = 0;
        if (!GetOverlappedResult(handle_, &rx_.io, &got, FALSE)) {
            const DWORD error = GetLastError();
            if (error == ERROR_IO_INCOMPLETE) return;
            if (!istimeout(error)) readerror_ = error;
        }
        reading_ = false;
        next_ = 0;
        end_ = got;
    }

    // Lets the next byte end the event wait.
    void arm() {
        if (watch_ == InputWatch::commevent && !waitingevent_) {
            takenatarm_ = taken_;
            if (WaitCommEvent(handle_, &mask_, &event_.io) || GetLastError() == ERROR_IO_PENDING)
                waitingevent_ = true;
            else
                ended(false);
        }
        if (watch_ == InputWatch::read && !reading_) startread();
        notifier_.setEnabled(waitingevent_ || reading_);
    }

    // Takes in what the watch saw, if it has ended; also the notifier's slot.
    void settle() {
        if (waitingevent_) {
            DWORD ignored = 0;
            if (!GetOverlappedResult(handle_, &event_.io, &ignored, FALSE) && GetLastError() == ERROR_IO_INCOMPLETE)
                return;
            waitingevent_ = false;
            ended(taken_ != takenatarm_ || queued() > 0);
        }
        if (reading_) collect();
        if (!waitingevent_ && !reading_) notifier_.setEnabled(false);
    }

    void ended(bool input) {
        emptyends_ = input ? 0 : emptyends_ + 1;
        if (emptyends_ == emptyendlimit) watchbyread();
    }

    void watchbyread() {
        watch_ = InputWatch::read;
        notifier_.setEnabled(false);
        notifier_.setHandle(rx_.io.hEvent);
        if (!SetCommMask(handle_, 0) || !settimeouts()) readerror_ = GetLastError();
    }

    // The requests that outlive a call end before their buffers and handle do.
    void stopwatch() {
        notifier_.setEnabled(false);
        if (waitingevent_ || reading_) {
            CancelIoEx(handle_, nullptr);
            DWORD ignored = 0;
            if (waitingevent_) GetOverlappedResult(handle_, &event_.io, &ignored, TRUE);
            if (reading_) GetOverlappedResult(handle_, &rx_.io, &ignored, TRUE);
        }
        waitingevent_ = reading_ = false;
        next_ = end_ = 0;
        readerror_ = 0;
        emptyends_ = 0;
        watch_ = InputWatch::none;
    }

    void checkusable(const char* operation) const {
        if (!isOpen()) throw PortError(std::string(operation) + ": port not open");
        if (!failed_.empty()) throw PortError(std::string(operation) + ": " + failed_, PortFault::gone);
    }

    // Nothing went out in the time the bytes need many times over.
    [[noreturn]] static void timedout(const char* operation) {
        throw PortError(std::string(operation) + ": timed out (the device takes nothing)", PortFault::gone);
    }

    [[noreturn]] void writefailed(DWORD error) {
        if (istimeout(error)) timedout("write");
        failio("write", "write error", error);
    }

    [[noreturn]] void failio(const char* operation, const char* kind, DWORD error) {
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
        if (!isOpen()) return;
        stopwatch();
        CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

    const std::string name_;
    int baudrate_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    std::string failed_;
    Overlapped rx_, tx_, event_;
    // The last read's bytes, handed out from next_.
    std::array<std::uint8_t, 256> buffer_{};
    DWORD next_ = 0, end_ = 0;
    bool reading_ = false;
    DWORD readerror_ = 0;
    InputWatch watch_ = InputWatch::none;
    bool waitingevent_ = false;
    DWORD mask_ = 0;
    // Bytes handed out: a WaitCommEvent that ended on a byte read since is not an empty end.
    unsigned long long taken_ = 0, takenatarm_ = 0;
    int emptyends_ = 0;
    QWinEventNotifier notifier_;
};

}  // namespace

std::unique_ptr<Port> makewinport(const std::string& name, int baudrate) {
    return std::make_unique<WinPort>(name, baudrate);
}

InputWatch inputwatch(const Port& port) {
    const auto* winport = dynamic_cast<const WinPort*>(&port);
    return winport && winport->isOpen() ? winport->watch() : InputWatch::none;
}

}  // namespace qan
