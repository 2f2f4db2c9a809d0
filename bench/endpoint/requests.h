// Requests at a steady rate, each on a new connection, as a page's fetch, a
// script's curl or a page opening /live makes them: one is started on time
// whether or not the ones before have been answered.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "bench/endpoint/socket.h"

namespace qan::bench {

struct RequestsDone {
    int started = 0;
    // Answered in full, by status.
    std::map<int, int> statuses;
    // No connection, closed before the whole reply, or no reply in time.
    int failed = 0;
    // Milliseconds from the connect to the last byte of a 200, or of a 101's head.
    std::vector<double> times;
};

std::string weightrequest(std::uint16_t port);
// A WebSocket handshake; the connection is closed once it is answered.
std::string liverequest(std::uint16_t port);

// `persecond` times `text` a second from now until `until`; those still
// open then are given a second more.
RequestsDone ask(std::uint16_t port, const std::string& text, double persecond, Nanos until);

}  // namespace qan::bench
