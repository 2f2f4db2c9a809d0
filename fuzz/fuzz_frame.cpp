// Arbitrary bytes as WebSocket frames, a client's (masked) and a server's.
// A whole frame lies within the bytes and the bound, holds a known opcode,
// a control frame is final and short, and more bytes after it change
// nothing; one byte fewer is incomplete; a refusal is 1002, 1007 (only for a
// close) or 1009, 1009 only for a length beyond the bound; what the server's
// side sends is read back as it was. Put together as a client's messages,
// each is within the bound, final, and in UTF-8 when it is a text.
#include <cstdint>
#include <string>
#include <string_view>

#include "endpoint/utf8.h"
#include "endpoint/websocket.h"
#include "fuzz/harness.h"

namespace {

using namespace qan;
using fuzz::require;

constexpr std::size_t maxpayload = 1024;

void check(std::string_view bytes, bool masked) {
    const ParsedFrame frame = parseframe(bytes, masked, maxpayload);
    if (frame.end == FrameEnd::incomplete) return;
    const ParsedFrame longer = parseframe(std::string(bytes) + "\x81\x00", masked, maxpayload);
    require(longer.end == frame.end && longer.closecode == frame.closecode && longer.length == frame.length &&
                longer.payload == frame.payload,
            "bytes after the frame change it");
    if (frame.end == FrameEnd::bad) {
        require(frame.closecode == 1002 || frame.closecode == 1009 ||
                    (frame.closecode == 1007 && (static_cast<unsigned char>(bytes[0]) & 0x0F) == 8),
                "a refusal other than 1002, 1009, or 1007 for a close");
        if (frame.closecode == 1009)
            require(parseframe(bytes, masked, SIZE_MAX).end != FrameEnd::bad, "1009 for a frame bad anyway");
        return;
    }
    require(frame.length <= bytes.size() && frame.payload.size() <= maxpayload, "a frame beyond the bytes or bound");
    require(frame.length >= frame.payload.size() + (masked ? 6 : 2), "a frame shorter than its header and payload");
    require(parseframe(bytes.substr(0, frame.length - 1), masked, maxpayload).end == FrameEnd::incomplete,
            "whole one byte early");
    const auto opcode = static_cast<unsigned>(frame.opcode);
    require(opcode <= 2 || (opcode >= 8 && opcode <= 10), "an unknown opcode taken");
    if (opcode >= 8) require(frame.final && frame.payload.size() <= 125, "a fragmented or long control frame");
    const ParsedFrame again = parseframe(websocketframe(frame.opcode, frame.payload), false, maxpayload);
    require(again.end == FrameEnd::complete && again.opcode == frame.opcode && again.final &&
                again.payload == frame.payload,
            "a sent frame not read back");
}

void checkmessages(std::string_view bytes) {
    MessageReader reader(maxpayload);
    for (;;) {
        const ParsedFrame frame = reader.take(bytes);
        if (frame.end != FrameEnd::complete) return;
        require(frame.length > 0 && frame.length <= bytes.size(), "a frame beyond the bytes");
        bytes.remove_prefix(frame.length);
        if (frame.opcode == Opcode::continuation) {
            require(!frame.final && frame.payload.empty(), "a fragment taken as a message");
            continue;
        }
        require(frame.final && frame.payload.size() <= maxpayload, "a message unfinished or beyond the bound");
        if (frame.opcode == Opcode::text) require(validutf8(frame.payload), "a text not in UTF-8");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    check(bytes, true);
    check(bytes, false);
    checkmessages(bytes);
    return 0;
}
