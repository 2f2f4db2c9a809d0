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
    int closecode = 0;       // for bad: 1002 (protocol), 1007 (not UTF-8) or 1009 (too big)
};

// The frame at the start of `bytes`. `masked`: a client's frame, which must be
// masked; false for a server's, which must not be.
ParsedFrame parseframe(std::string_view bytes, bool masked, std::size_t maxpayload);

// A client's frames put together: the fragments of a message in their order
// and within one bound for the whole message, a text message in UTF-8, the
// control frames between the fragments taken as they come.
class MessageReader {
public:
    explicit MessageReader(std::size_t maxmessage) : maxmessage_(maxmessage) {}
    // What the frame at the start of `bytes` comes to: a control frame; a
    // whole message, its fragments joined (text or binary, final); a
    // fragment taken (a continuation, not final); incomplete; or bad.
    ParsedFrame take(std::string_view bytes);

private:
    std::size_t maxmessage_;
    bool open_ = false;
    Opcode opcode_ = Opcode::text;
    std::string message_;
};

}  // namespace qan
