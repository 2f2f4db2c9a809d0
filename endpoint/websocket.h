// The frames of a WebSocket (RFC 6455), both sides: what the endpoint sends
// its live clients and reads from them, and what a client reads from it.
// No extensions: the reserved bits are always 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qan {

enum class Opcode : std::uint8_t { continuation = 0, text = 1, binary = 2, close = 8, ping = 9, pong = 10 };

// Sec-WebSocket-Accept for a handshake's Sec-WebSocket-Key.
std::string websocketaccept(std::string_view key);

// One final frame, unmasked, as a server sends it.
std::string websocketframe(Opcode opcode, std::string_view payload);

enum class FrameEnd { incomplete, complete, bad };

struct ParsedFrame {
    FrameEnd end = FrameEnd::incomplete;
    Opcode opcode = Opcode::continuation;
    bool final = false;
    std::string payload;     // unmasked
    std::size_t length = 0;  // bytes of the whole frame
    int closecode = 0;       // for bad: 1002 (protocol) or 1009 (too big)
};

// The frame at the start of `bytes`. `masked`: a client's frame, which must be
// masked; false for a server's, which must not be.
ParsedFrame parseframe(std::string_view bytes, bool masked, std::size_t maxpayload);

}  // namespace qan
