// The serial port as the program sees it. The real one sits on QSerialPort
// (link/qtport.*); tests drive a scripted one or a pseudo-terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qan {

using Bytes = std::vector<std::uint8_t>;

// What an operator can do something about; `other` for everything else.
enum class PortFault {
    other,
    missing,     // no such device
    busy,        // another program holds it
    permission,  // the user may not open it
    gone,        // the device failed or vanished while in use
};

// Every failure of a port operation: open, read, write, flush, speed, close.
struct PortError : std::runtime_error {
    explicit PortError(const std::string& what, PortFault fault = PortFault::other)
        : std::runtime_error(what), fault(fault) {}
    PortFault fault;
};

// The device itself is not there (any more): no other speed can help.
inline bool devicegone(const PortError& error) {
    return error.fault == PortFault::missing || error.fault == PortFault::gone;
}

class Port {
public:
    virtual ~Port() = default;

    virtual void open() = 0;
    virtual bool isOpen() const = 0;
    // One byte, waiting at most the read timeout the port was made with;
    // nothing when none came in time. A failed read throws.
    virtual std::optional<std::uint8_t> readbyte() = 0;
    virtual void write(const Bytes& bytes) = 0;
    // Waits until everything written has gone out.
    virtual void flush() = 0;
    virtual int baudrate() const = 0;
    virtual void setbaudrate(int baudrate) = 0;
    virtual void close() = 0;
    // Unread bytes are waiting; lets the event wait end early.
    virtual bool hasinput() = 0;
    // How many bytes have come in and are not read yet, the driver's included.
    virtual std::size_t waiting() = 0;
};

// Creates a port object, configured with the speed and the fixed line
// settings but not opened. Throws PortError when the speed is rejected.
using PortMaker = std::function<std::unique_ptr<Port>(const std::string& name, int baudrate)>;

}  // namespace qan
