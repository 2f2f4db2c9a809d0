// GET /weight at a steady rate, each on a new connection, as a page's fetch
// or a script's curl makes them: one is started on time whether or not the
// ones before have been answered.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "bench/endpoint/socket.h"

namespace qan::bench {

struct RequestsDone {
    int started = 0;
    // Answered in full, by status.
    std::map<int, int> statuses;
    // No connection, closed before the whole reply, or no reply in time.
    int failed = 0;
    // Milliseconds from the connect to the last byte of a 200.
    std::vector<double> times;
};

// `persecond` requests a second from now until `until`; those still open
// then are given a second more.
RequestsDone askweight(std::uint16_t port, double persecond, Nanos until);

}  // namespace qan::bench
