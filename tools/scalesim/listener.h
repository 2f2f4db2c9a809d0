// Tells apart what the tool sends: the read and delete commands, tare and
// zero with their scale number byte, channel selects, and anything else.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qan::sim {

struct Received {
    enum Kind { read, erase, tare, zero, channel, unknown } kind;
    std::string detail;  // scale number, channel text, or the bytes in hex
};

class Listener {
public:
    void add(const std::vector<std::uint8_t>& bytes);
    // The next complete message, if any. With `gap` set, bytes that cannot
    // be completed any more (the sender paused) come out as unknown.
    std::optional<Received> next(bool gap);
    bool empty() const { return buffer_.empty(); }

private:
    std::vector<std::uint8_t> buffer_;
};

std::string hex(const std::vector<std::uint8_t>& bytes);

}  // namespace qan::sim
