// A client of the program's /live WebSocket, as a page would hold one: the
// weights it is sent, each with the time its message arrived; its pings
// answered.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "bench/endpoint/socket.h"

namespace qan::bench {

class LiveClient {
public:
    // Connected and past the handshake, whose accept key is checked; throws
    // when the program does not serve it.
    explicit LiveClient(std::uint16_t port);
    ~LiveClient();
    LiveClient(const LiveClient&) = delete;
    LiveClient& operator=(const LiveClient&) = delete;

    // Takes the messages that come before `until`; throws when the program
    // closes the connection or sends a frame no server may send.
    void readuntil(Nanos until);
    // Each weight sent, at its first arrival: a weight comes again when only
    // another field changed.
    const std::unordered_map<std::string, Nanos>& arrivals() const { return arrivals_; }

private:
    void take(Nanos at);

    int fd_ = -1;
    std::string unread_;
    std::unordered_map<std::string, Nanos> arrivals_;
};

}  // namespace qan::bench
