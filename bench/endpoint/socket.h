// Loopback TCP for the benchmark's clients.
#pragma once

#include <cstdint>
#include <string>

namespace qan::bench {

using Nanos = long long;

Nanos monotonic();

// A connection to 127.0.0.1:`port`; blocking or not. -1 when the socket
// cannot be made or a blocking connect fails.
int connectto(std::uint16_t port, bool blocking);

// A port nothing listens on now.
std::uint16_t freeport();

// `text` whole, on a blocking socket.
bool sendall(int fd, const std::string& text);

}  // namespace qan::bench
