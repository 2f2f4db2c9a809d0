/*
 * Splits a stream of bytes into messages. Bytes collect in one buffer through add, and next
 * compares the front of that buffer with the known patterns and removes what it returns, so the
 * caller repeats next until it yields nothing. A message may arrive in pieces: an incomplete one
 * stays buffered until its rest comes or the caller reports a pause.
 */
#include "tools/scalesim/listener.h"

#include <cstdio>

namespace qan::sim {

namespace {

constexpr std::uint8_t ETX = 0x03;
const std::vector<std::uint8_t> readbytes{0xA5, 0x5A, 0xC7, 0x00, 0x00, 0x38, 0x03};
const std::vector<std::uint8_t> deletebytes{0xA5, 0x5A, 0xC8, 0x00, 0x00, 0x37, 0x03};

enum class Match { no, partial, full };

// `pattern` bytes; -1 matches any byte.
Match match(const std::vector<std::uint8_t>& buffer, const std::vector<int>& pattern) {
    // The length test comes before the read, so a buffer that ends while it still agrees is
    // partial and is not read past its end.
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (i == buffer.size()) return Match::partial;
        if (pattern[i] >= 0 && buffer[i] != pattern[i]) return Match::no;
    }
    return Match::full;
}

// Widened to int, so a fixed command can stand in the same table as patterns with -1, which no
// byte value equals.
std::vector<int> pattern(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

std::string scalebyte(std::uint8_t byte) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", byte);
    return text;
}

}  // namespace

std::string hex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    for (std::uint8_t byte : bytes) text += (text.empty() ? "" : " ") + scalebyte(byte);
    return text;
}

void Listener::add(const std::vector<std::uint8_t>& bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::optional<Received> Listener::next(bool gap) {
    if (buffer_.empty()) return std::nullopt;
    struct Candidate {
        std::vector<int> bytes;
        Received::Kind kind;
    };
    // Tare and zero may begin with any byte, so a single byte is at least partial. 05 31 CE 03 is
    // a tare with detail "05"; 31 CE 03 fails the longer form at its second byte and matches the
    // shorter one.
    const Candidate candidates[] = {
        {pattern(readbytes), Received::read},    {pattern(deletebytes), Received::erase},
        {{-1, 0x31, 0xCE, ETX}, Received::tare}, {{0x31, 0xCE, ETX}, Received::tare},
        {{-1, 0x33, 0xCC, ETX}, Received::zero}, {{0x33, 0xCC, ETX}, Received::zero},
    };
    bool partial = false;
    for (const auto& candidate : candidates) {
        const Match result = match(buffer_, candidate.bytes);
        if (result == Match::partial) partial = true;
        if (result != Match::full) continue;
        const std::size_t length = candidate.bytes.size();
        std::string detail;
        if (candidate.kind == Received::tare || candidate.kind == Received::zero)
            detail = length == 4 ? scalebyte(buffer_[0]) : "no scale number";
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(length));
        return Received{candidate.kind, detail};
    }
    // "00#f", the channel text, ETX.
    const Match channel = match(buffer_, {'0', '0', '#', 'f'});
    std::size_t etx = 0;
    while (etx < buffer_.size() && buffer_[etx] != ETX) ++etx;
    if (channel == Match::full && etx < buffer_.size()) {
        // The detail ends before the ETX, but the ETX is removed from the buffer with it.
        Received received{Received::channel, std::string(buffer_.begin(), buffer_.begin() + static_cast<long>(etx))};
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(etx) + 1);
        return received;
    }
    if (channel != Match::no) partial = true;
    // After a pause a started message is given up and falls through to unknown.
    if (partial && !gap) return std::nullopt;
    // Nothing known starts here: everything up to the next ETX is unknown.
    if (etx == buffer_.size() && !gap) return std::nullopt;
    // The ETX belongs to the unknown bytes; without one the whole buffer goes. At least one byte
    // is removed, so repeated calls come to an end.
    const std::size_t end = etx < buffer_.size() ? etx + 1 : buffer_.size();
    std::vector<std::uint8_t> bytes(buffer_.begin(), buffer_.begin() + static_cast<long>(end));
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(end));
    return Received{Received::unknown, hex(bytes)};
}

}  // namespace qan::sim
