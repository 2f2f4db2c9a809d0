#include "endpoint/websocket.h"

#include <utility>

#include "endpoint/utf8.h"
#include "platform/base64.h"
#include "platform/hash.h"

namespace qan {

namespace {

constexpr unsigned char finbit = 0x80;
constexpr unsigned char reservedbits = 0x70;
constexpr unsigned char maskbit = 0x80;
constexpr std::size_t maxcontrol = 125;

ParsedFrame bad(int code) { return {FrameEnd::bad, Opcode::continuation, false, {}, 0, code}; }

bool known(unsigned opcode) { return opcode <= 2 || (opcode >= 8 && opcode <= 10); }

// The codes a close may carry on the wire; 1005, 1006 and 1015 stand only in
// an endpoint's own reports.
bool sendablecode(unsigned code) {
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

// The big-endian number in `count` bytes from `at`.
std::uint64_t number(std::string_view bytes, std::size_t at, std::size_t count) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

}  // namespace

std::string websocketaccept(std::string_view key) {
    return tobase64(sha1(std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"));
}

std::string websocketframe(Opcode opcode, std::string_view payload) {
    std::string frame(1, static_cast<char>(finbit | static_cast<unsigned char>(opcode)));
    const std::uint64_t size = payload.size();
    std::size_t count = 0;
    if (size < 126) {
        frame += static_cast<char>(size);
    } else if (size <= 0xFFFF) {
        frame += static_cast<char>(126);
        count = 2;
    } else {
        frame += static_cast<char>(127);
        count = 8;
    }
    for (std::size_t i = count; i-- > 0;) frame += static_cast<char>(size >> (8 * i) & 0xFF);
    return frame.append(payload);
}

// Whatever can be judged is judged as soon as its bytes are there, so that a
// bad or oversized frame is refused before its payload comes.
ParsedFrame parseframe(std::string_view bytes, bool masked, std::size_t maxpayload) {
    if (bytes.empty()) return {};
    const auto first = static_cast<unsigned char>(bytes[0]);
    const unsigned opcode = first & 0x0F;
    const bool final = (first & finbit) != 0;
    const bool control = opcode >= 8;
    if ((first & reservedbits) != 0 || !known(opcode) || (control && !final)) return bad(1002);
    if (bytes.size() < 2) return {};
    const auto second = static_cast<unsigned char>(bytes[1]);
    if (((second & maskbit) != 0) != masked) return bad(1002);
    const unsigned short7 = second & 0x7F;
    if (control && short7 > maxcontrol) return bad(1002);
    const std::size_t count = short7 == 126 ? 2 : short7 == 127 ? 8 : 0;
    if (bytes.size() < 2 + count) return {};
    const std::uint64_t size = count == 0 ? short7 : number(bytes, 2, count);
    if (size >> 63 != 0) return bad(1002);
    if (size > maxpayload) return bad(1009);
    const std::size_t header = 2 + count + (masked ? 4 : 0);
    if (bytes.size() < header || bytes.size() - header < size) return {};

    ParsedFrame frame{FrameEnd::complete,
                      static_cast<Opcode>(opcode),
                      final,
                      std::string(bytes.substr(header, size)),
                      header + static_cast<std::size_t>(size),
                      0};
    if (masked)
        for (std::size_t i = 0; i < frame.payload.size(); ++i) frame.payload[i] ^= bytes[2 + count + i % 4];
    if (frame.opcode == Opcode::close &&
        (frame.payload.size() == 1 || (frame.payload.size() >= 2 && !sendablecode(number(frame.payload, 0, 2)))))
        return bad(1002);
    if (frame.opcode == Opcode::close && frame.payload.size() > 2 &&
        !validutf8(std::string_view(frame.payload).substr(2)))
        return bad(1007);
    return frame;
}

ParsedFrame MessageReader::take(std::string_view bytes) {
    const bool control = !bytes.empty() && (static_cast<unsigned char>(bytes[0]) & 0x08) != 0;
    // A fragment may bring the message only up to its bound.
    ParsedFrame frame = parseframe(bytes, true, control ? maxmessage_ : maxmessage_ - message_.size());
    if (frame.end != FrameEnd::complete || control) return frame;
    if (open_ != (frame.opcode == Opcode::continuation)) return bad(1002);
    if (!open_) {
        opcode_ = frame.opcode;
        message_.clear();
    }
    message_ += frame.payload;
    open_ = !frame.final;
    if (open_) {
        frame.opcode = Opcode::continuation;
        frame.payload.clear();
        return frame;
    }
    if (opcode_ == Opcode::text && !validutf8(message_)) return bad(1007);
    frame.opcode = opcode_;
    frame.payload = std::move(message_);
    message_.clear();
    return frame;
}

}  // namespace qan
