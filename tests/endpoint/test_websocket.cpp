// The WebSocket frames both ways: the length at each border of its three
// encodings, masked and not, incomplete at every cut, and the frames a
// server must refuse, with the close code it refuses them with; a client's
// frames put together as the conformance cases for a server that only sends
// have them (framing, pings, reserved bits and opcodes, fragments, UTF-8,
// closes and the message's bound).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "endpoint/utf8.h"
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

// What a reader makes of `bytes`: "text:...", "binary:...", "ping:...",
// "pong:...", "close:..." (the payload) for each thing taken, and at the end
// "bad:CODE" or nothing, all bytes taken or waiting for more.
std::string heard(const std::string& bytes) {
    MessageReader reader(1024);
    std::string out;
    for (std::string_view rest = bytes;;) {
        const ParsedFrame frame = reader.take(rest);
        if (frame.end == FrameEnd::bad) return out + "bad:" + std::to_string(frame.closecode);
        if (frame.end == FrameEnd::incomplete) return out;
        rest.remove_prefix(frame.length);
        static const char* const names[] = {"", "text", "binary", "", "", "", "", "", "close", "ping", "pong"};
        if (frame.opcode != Opcode::continuation)
            out += std::string(names[static_cast<int>(frame.opcode)]) + ":" + frame.payload + " ";
    }
}

TEST(MessageReaderTest, TheConformanceCasesOfAServerThatOnlySends) {
    const std::string utf8 = "Hello-\xC2\xB5@\xC3\x9F\xC3\xB6\xC3\xA4\xC3\xBC\xC3\xA0\xC3\xA1-UTF-8!!";
    // A valid text, then one with the surrogate U+D800.
    const std::string kosme = "\xCE\xBA\xE1\xBD\xB9\xCF\x83\xCE\xBC\xCE\xB5";
    struct Case {
        std::string name;
        std::string bytes;
        std::string heard;
    };
    const std::vector<Case> cases = {
        // Framing.
        {"an empty text", clientframe(0x81, ""), "text: "},
        {"a text of 125 bytes", clientframe(0x81, std::string(125, '*')), "text:" + std::string(125, '*') + " "},
        {"a text of 126 bytes", clientframe(0x81, std::string(126, '*')), "text:" + std::string(126, '*') + " "},
        {"a binary of 1024 bytes", clientframe(0x82, payloadof(1024)), "binary:" + payloadof(1024) + " "},
        {"a text of 1025 bytes", clientframe(0x81, std::string(1025, '*')), "bad:1009"},
        // Pings and pongs.
        {"an empty ping", clientframe(0x89, ""), "ping: "},
        {"a ping with text", clientframe(0x89, "Hello, world!"), "ping:Hello, world! "},
        {"a ping of binary bytes", clientframe(0x89, std::string("\x00\xFF\xFE\xFD\xFC\xFB\x00\xFF", 8)),
         std::string("ping:\x00\xFF\xFE\xFD\xFC\xFB\x00\xFF ", 14)},
        {"a ping of 125 bytes", clientframe(0x89, payloadof(125)), "ping:" + payloadof(125) + " "},
        {"a ping of 126 bytes", clientframe(0x89, payloadof(126)), "bad:1002"},
        {"a pong no ping asked for", clientframe(0x8A, "unsolicited"), "pong:unsolicited "},
        {"a pong, then a ping", clientframe(0x8A, "a") + clientframe(0x89, "b"), "pong:a ping:b "},
        {"three pings in one read", clientframe(0x89, "1") + clientframe(0x89, "2") + clientframe(0x89, "3"),
         "ping:1 ping:2 ping:3 "},
        // Reserved bits and opcodes, after a good message.
        {"reserved bit 1 on a text", clientframe(0x81, "ok") + clientframe(0xC1, "x"), "text:ok bad:1002"},
        {"reserved bits 1 and 2 on a ping", clientframe(0xE9, ""), "bad:1002"},
        {"reserved bit 3 on a continuation", clientframe(0x01, "a") + clientframe(0x90, "b"), "bad:1002"},
        {"opcode 3", clientframe(0x81, "ok") + clientframe(0x83, ""), "text:ok bad:1002"},
        {"opcode 7", clientframe(0x87, "x"), "bad:1002"},
        {"opcode 11", clientframe(0x8B, ""), "bad:1002"},
        {"opcode 15", clientframe(0x8F, "x"), "bad:1002"},
        // Fragments.
        {"a fragmented ping", clientframe(0x09, "a") + clientframe(0x80, "b"), "bad:1002"},
        {"a fragmented pong", clientframe(0x0A, "a") + clientframe(0x80, "b"), "bad:1002"},
        {"a text in two fragments", clientframe(0x01, "frag") + clientframe(0x80, "ment"), "text:fragment "},
        {"a binary in three", clientframe(0x02, "a") + clientframe(0x00, "b") + clientframe(0x80, "c"), "binary:abc "},
        {"a ping between fragments", clientframe(0x01, "frag") + clientframe(0x89, "p") + clientframe(0x80, "ment"),
         "ping:p text:fragment "},
        {"a pong between fragments",
         clientframe(0x01, "a") + clientframe(0x8A, "p") + clientframe(0x00, "b") + clientframe(0x80, "c"),
         "pong:p text:abc "},
        {"a close between fragments", clientframe(0x01, "a") + clientframe(0x88, "\x03\xE8"), "close:\x03\xE8 "},
        {"empty fragments", clientframe(0x01, "") + clientframe(0x00, "") + clientframe(0x80, ""), "text: "},
        {"a final continuation, no message begun", clientframe(0x80, "x"), "bad:1002"},
        {"a continuation, no message begun", clientframe(0x00, "x"), "bad:1002"},
        {"a continuation after a whole message", clientframe(0x81, "a") + clientframe(0x80, "b"), "text:a bad:1002"},
        {"a text while a text is open", clientframe(0x01, "a") + clientframe(0x81, "b"), "bad:1002"},
        {"a binary while a text is open", clientframe(0x01, "a") + clientframe(0x02, "b"), "bad:1002"},
        {"a second message after the first", clientframe(0x01, "a") + clientframe(0x80, "b") + clientframe(0x81, "c"),
         "text:ab text:c "},
        // The bound is the whole message's, and is judged by the fragment's header.
        {"1024 bytes in two fragments",
         clientframe(0x01, std::string(512, 'a')) + clientframe(0x80, std::string(512, 'b')),
         "text:" + std::string(512, 'a') + std::string(512, 'b') + " "},
        {"1025 bytes in two fragments",
         clientframe(0x01, std::string(512, 'a')) + clientframe(0x80, std::string(513, 'b')), "bad:1009"},
        {"the second fragment's header alone",
         clientframe(0x01, std::string(1000, 'a')) + clientframe(0x80, std::string(100, 'b')).substr(0, 2), "bad:1009"},
        {"many small fragments over the bound",
         [] {
             std::string bytes = clientframe(0x02, std::string(100, 'a'));
             for (int i = 0; i < 10; ++i) bytes += clientframe(0x00, std::string(100, 'a'));
             return bytes;
         }(),
         "bad:1009"},
        // UTF-8.
        {"a text in UTF-8", clientframe(0x81, utf8), "text:" + utf8 + " "},
        {"kosme", clientframe(0x81, kosme), "text:" + kosme + " "},
        {"kosme, then a surrogate",
         clientframe(0x81, kosme + "\xED\xA0\x80"
                                   "edited"),
         "bad:1007"},
        {"a code point cut between fragments", clientframe(0x01, "\xCE") + clientframe(0x80, "\xBA"), "text:\xCE\xBA "},
        {"each byte a fragment",
         clientframe(0x01, "\xF0") + clientframe(0x00, "\x90") + clientframe(0x00, "\x80") + clientframe(0x80, "\x80"),
         "text:\xF0\x90\x80\x80 "},
        {"not UTF-8 in a fragment", clientframe(0x01, "ok") + clientframe(0x80, "\xFF"), "bad:1007"},
        {"a code point cut at the message's end", clientframe(0x81, "\xE2\x82"), "bad:1007"},
        {"an overlong slash", clientframe(0x81, "\xC0\xAF"), "bad:1007"},
        {"an overlong NUL in three bytes", clientframe(0x81, "\xE0\x80\x80"), "bad:1007"},
        {"above U+10FFFF", clientframe(0x81, "\xF4\x90\x80\x80"), "bad:1007"},
        {"a lone continuation byte", clientframe(0x81, "\x80"), "bad:1007"},
        {"U+FFFF and U+10FFFF", clientframe(0x81, "\xEF\xBF\xBF\xF4\x8F\xBF\xBF"),
         "text:\xEF\xBF\xBF\xF4\x8F\xBF\xBF "},
        {"a binary is no text", clientframe(0x82, "\xFF\xFE"), "binary:\xFF\xFE "},
        // Closes.
        {"a close without a code", clientframe(0x88, ""), "close: "},
        {"a close with a code", clientframe(0x88, "\x03\xE8"), "close:\x03\xE8 "},
        {"a close with a reason",
         clientframe(0x88,
                     "\x03\xE8"
                     "Hello World!"),
         "close:\x03\xE8Hello World! "},
        {"a close with a reason of 123 bytes", clientframe(0x88, "\x03\xE8" + std::string(123, '*')),
         "close:\x03\xE8" + std::string(123, '*') + " "},
        {"a close with a reason in UTF-8", clientframe(0x88, "\x03\xE8" + utf8), "close:\x03\xE8" + utf8 + " "},
        {"a close with a reason not UTF-8",
         clientframe(0x88,
                     "\x03\xE8"
                     "\xCE\xBA\xED\xA0\x80"),
         "bad:1007"},
        {"a close of one byte", clientframe(0x88, "\x03"), "bad:1002"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(heard(c.bytes), c.heard);
    }
    // The codes a close may carry, and those it may not.
    for (const unsigned code :
         {1000u, 1001u, 1002u, 1003u, 1007u, 1008u, 1009u, 1010u, 1011u, 3000u, 3999u, 4000u, 4999u}) {
        SCOPED_TRACE(code);
        const std::string payload{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
        EXPECT_EQ(heard(clientframe(0x88, payload)), "close:" + payload + " ");
    }
    for (const unsigned code : {0u, 999u, 1004u, 1005u, 1006u, 1016u, 1100u, 2000u, 2999u, 5000u, 65535u}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(heard(clientframe(0x88, std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)})),
                  "bad:1002");
    }
}

// Every cut of a message in fragments, whatever the bytes, is taken as the
// whole message or waits: none is taken early or twice.
TEST(MessageReaderTest, AMessageCutAnywhereIsTakenOnceWhenWhole) {
    const std::string bytes =
        clientframe(0x01, "\xCE\xBA\xE1") + clientframe(0x89, "p") + clientframe(0x80, "\xBD\xB9");
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        MessageReader reader(1024);
        std::string out, pending = bytes.substr(0, cut);
        for (const std::string& more : {std::string(), bytes.substr(cut)}) {
            pending += more;
            for (ParsedFrame frame = reader.take(pending); frame.end == FrameEnd::complete;
                 frame = reader.take(pending)) {
                pending.erase(0, frame.length);
                if (frame.opcode != Opcode::continuation) out += frame.payload + "|";
            }
        }
        EXPECT_EQ(out, "p|\xCE\xBA\xE1\xBD\xB9|");
    }
}

TEST(Utf8Test, OnlyWholeShortestSequencesOfCodePointsAreValid) {
    struct Case {
        std::string bytes;
        std::size_t sequence;  // of the first code point
    };
    const std::vector<Case> cases = {
        {"a", 1},
        {"\x7F", 1},
        {"\xC2\x80", 2},
        {"\xDF\xBF", 2},
        {"\xE0\xA0\x80", 3},
        {"\xED\x9F\xBF", 3},
        {"\xEE\x80\x80", 3},
        {"\xF0\x90\x80\x80", 4},
        {"\xF4\x8F\xBF\xBF", 4},
        {"\xC0\x80", 0},
        {"\xC1\xBF", 0},
        {"\xE0\x9F\xBF", 0},
        {"\xED\xA0\x80", 0},
        {"\xED\xBF\xBF", 0},
        {"\xF0\x8F\xBF\xBF", 0},
        {"\xF4\x90\x80\x80", 0},
        {"\xF5\x80\x80\x80", 0},
        {"\xFF", 0},
        {"\x80", 0},
        {"\xC2", 0},
        {"\xE2\x82", 0},
        {"\xC2\x41", 0},
        {"\xE2\x28\xA1", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(utf8sequence(c.bytes), c.sequence);
        EXPECT_EQ(validutf8(c.bytes), c.sequence == c.bytes.size());
    }
}

}  // namespace
}  // namespace qan::test
