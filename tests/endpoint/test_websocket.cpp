// The WebSocket frames both ways: the length at each border of its three
// encodings, masked and not, incomplete at every cut, and the frames a
// server must refuse, with the close code it refuses them with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "endpoint/websocket.h"

namespace qan::test {
namespace {

// A client's frame: `first` is the byte of the final bit, reserved bits and
// opcode; `size` the length it claims, `payload` what follows, masked.
std::string clientframe(unsigned char first, std::uint64_t size, const std::string& payload) {
    const std::string key = "\x12\x34\xAB\xCD";
    std::string frame(1, static_cast<char>(first));
    if (size < 126) {
        frame += static_cast<char>(0x80 | size);
    } else if (size <= 0xFFFF) {
        frame += static_cast<char>(0x80 | 126);
        for (int i = 1; i >= 0; --i) frame += static_cast<char>(size >> (8 * i) & 0xFF);
    } else {
        frame += static_cast<char>(0x80 | 127);
        for (int i = 7; i >= 0; --i) frame += static_cast<char>(size >> (8 * i) & 0xFF);
    }
    frame += key;
    for (std::size_t i = 0; i < payload.size(); ++i) frame += static_cast<char>(payload[i] ^ key[i % 4]);
    return frame;
}

std::string clientframe(unsigned char first, const std::string& payload) {
    return clientframe(first, payload.size(), payload);
}

std::string payloadof(std::size_t size) {
    std::string payload(size, '\0');
    for (std::size_t i = 0; i < size; ++i) payload[i] = static_cast<char>(i * 7 + 1);
    return payload;
}

TEST(WebSocketTest, TheAcceptKeyIsTheOneOfTheRFCsExample) {
    EXPECT_EQ(websocketaccept("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WebSocketTest, EveryLengthIsReadBackWholeAndNotBeforeItsLastByte) {
    struct Case {
        std::size_t size;
        std::size_t header;  // unmasked
    };
    const std::vector<Case> cases = {{0, 2}, {125, 2}, {126, 4}, {65535, 4}, {65536, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string payload = payloadof(c.size);
        const std::string server = websocketframe(Opcode::text, payload);
        ASSERT_EQ(server.size(), c.header + c.size);
        EXPECT_EQ(static_cast<unsigned char>(server[0]), 0x81);
        EXPECT_EQ(server.substr(c.header), payload);
        const std::string client = clientframe(0x82, payload);
        for (const auto& [bytes, masked, opcode] :
             {std::tuple{server, false, Opcode::text}, std::tuple{client, true, Opcode::binary}}) {
            SCOPED_TRACE(masked ? "masked" : "unmasked");
            const ParsedFrame whole = parseframe(bytes + "next", masked, 65536);
            EXPECT_EQ(whole.end, FrameEnd::complete);
            EXPECT_EQ(whole.opcode, opcode);
            EXPECT_TRUE(whole.final);
            EXPECT_EQ(whole.payload, payload);
            EXPECT_EQ(whole.length, bytes.size());
            for (std::size_t cut = 0; cut < bytes.size(); ++cut)
                if (parseframe(std::string_view(bytes).substr(0, cut), masked, 65536).end != FrameEnd::incomplete)
                    ADD_FAILURE() << "not incomplete when cut at " << cut;
        }
    }
}

TEST(WebSocketTest, TheControlFramesAndTheFragmentsOfAMessageAreRead) {
    struct Case {
        std::string name;
        std::string bytes;
        Opcode opcode;
        bool final;
        std::string payload;
    };
    const std::vector<Case> cases = {
        {"a message's first fragment", clientframe(0x01, "ab"), Opcode::text, false, "ab"},
        {"its continuation", clientframe(0x00, "c"), Opcode::continuation, false, "c"},
        {"its last", clientframe(0x80, "d"), Opcode::continuation, true, "d"},
        {"ping of 125 bytes", clientframe(0x89, payloadof(125)), Opcode::ping, true, payloadof(125)},
        {"pong", clientframe(0x8A, ""), Opcode::pong, true, ""},
        {"close without a code", clientframe(0x88, ""), Opcode::close, true, ""},
        {"close 1000 with a reason",
         clientframe(0x88,
                     "\x03\xE8"
                     "bye"),
         Opcode::close, true,
         "\x03\xE8"
         "bye"},
        {"close 4999", clientframe(0x88, "\x13\x87"), Opcode::close, true, "\x13\x87"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParsedFrame frame = parseframe(c.bytes, true, 1024);
        EXPECT_EQ(frame.end, FrameEnd::complete);
        EXPECT_EQ(frame.opcode, c.opcode);
        EXPECT_EQ(frame.final, c.final);
        EXPECT_EQ(frame.payload, c.payload);
    }
    EXPECT_EQ(websocketframe(Opcode::close, "\x03\xE9"), std::string("\x88\x02\x03\xE9"));
    EXPECT_EQ(websocketframe(Opcode::pong, "x"), std::string("\x8A\x01x"));
}

// Judged from the first bytes that show it: an oversized frame is refused
// before its payload comes.
TEST(WebSocketTest, ABadOrOversizedFrameIsRefusedWithItsCloseCode) {
    struct Case {
        std::string name;
        std::string bytes;
        bool masked;
        int closecode;
    };
    std::string unmasked = websocketframe(Opcode::text, "hi");
    std::string maskedbyserver = clientframe(0x81, "hi");
    const std::string longsize = clientframe(0x82, 1ULL << 63, "").substr(0, 10);
    const std::vector<Case> cases = {
        {"a client's frame unmasked", unmasked, true, 1002},
        {"a server's frame masked", maskedbyserver, false, 1002},
        {"reserved bit 1", clientframe(0xC1, "hi"), true, 1002},
        {"reserved bit 2", clientframe(0xA1, "hi"), true, 1002},
        {"reserved bit 3", clientframe(0x91, "hi"), true, 1002},
        {"opcode 3", clientframe(0x83, "hi"), true, 1002},
        {"opcode 7", clientframe(0x87, "hi"), true, 1002},
        {"opcode 11", clientframe(0x8B, ""), true, 1002},
        {"opcode 15", clientframe(0x8F, ""), true, 1002},
        {"a fragmented ping", clientframe(0x09, "hi"), true, 1002},
        {"a fragmented close, its first byte alone", clientframe(0x08, "").substr(0, 1), true, 1002},
        {"a ping of 126 bytes", clientframe(0x89, payloadof(126)), true, 1002},
        {"a close of 126 bytes, its header alone", clientframe(0x88, payloadof(126)).substr(0, 2), true, 1002},
        {"a close of one byte", clientframe(0x88, "\x03"), true, 1002},
        {"close code 999", clientframe(0x88, "\x03\xE7"), true, 1002},
        {"close code 1005", clientframe(0x88, "\x03\xED"), true, 1002},
        {"close code 1006", clientframe(0x88, "\x03\xEE"), true, 1002},
        {"close code 1015", clientframe(0x88, "\x03\xF7"), true, 1002},
        {"close code 5000", clientframe(0x88, "\x13\x88"), true, 1002},
        {"a length with its top bit set", longsize, true, 1002},
        {"1025 bytes, whole", clientframe(0x81, payloadof(1025)), true, 1009},
        {"1025 bytes, its header alone", clientframe(0x81, payloadof(1025)).substr(0, 4), true, 1009},
        {"a continuation of 1025 bytes", clientframe(0x80, payloadof(1025)).substr(0, 4), true, 1009},
        {"2^32 bytes, its header alone", clientframe(0x82, 1ULL << 32, "").substr(0, 10), true, 1009},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParsedFrame frame = parseframe(c.bytes, c.masked, 1024);
        EXPECT_EQ(frame.end, FrameEnd::bad);
        EXPECT_EQ(frame.closecode, c.closecode);
    }
    EXPECT_EQ(parseframe(clientframe(0x81, payloadof(1024)), true, 1024).end, FrameEnd::complete);
}

}  // namespace
}  // namespace qan::test
