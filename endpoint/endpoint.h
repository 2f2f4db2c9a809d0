// The live weight for other programs on this PC: a local HTTP and WebSocket
// server. One implementation on Qt's network modules; the core tests use a
// fake. The core starts and stops it and tells it when the state may have
// changed: what it serves it reads from the state record itself.
#pragma once

#include <cstdint>
#include <string>

namespace qan {

// Why the server could not listen: `cause` is a catalogue key, shown
// translated; `detail`, from the system, is shown as it is. No cause: no problem.
struct ListenProblem {
    std::string cause;
    std::string detail;
    explicit operator bool() const { return !cause.empty(); }
};

class Endpoint {
public:
    virtual ~Endpoint() = default;

    // Listens on `port` of the loopback addresses, 127.0.0.1 and ::1, and on
    // no other interface; a server already listening is closed first.
    virtual ListenProblem listen(std::uint16_t port) = 0;
    // Closes the server and every connection it has.
    virtual void close() = 0;
    // The state may have changed: the live clients get what is new.
    virtual void changed() = 0;
};

}  // namespace qan
