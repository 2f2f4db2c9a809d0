#include <gtest/gtest.h>

#include <stdexcept>

#include "link/wire.h"

namespace qan::test {
namespace {

// Runs raw bytes through the character rules the reader applies and
// returns the frame that ETX finishes (or what is collected without one).
struct Assembled {
    std::string frame;
    int errors = 0;
    bool finished = false;
};
Assembled assemble(const Bytes& bytes) {
    Assembled out;
    for (std::uint8_t byte : bytes) {
        const std::optional<char> c = tocharacter(byte);
        if (!c) {
            ++out.errors;
        } else if (*c == etx) {
            out.finished = true;
            break;
        } else if (!isdropped(*c)) {
            out.frame += *c;
        }
    }
    return out;
}

TEST(Wire, BytesBecomeFramesAndAreClassified) {
    struct Case {
        Bytes bytes;
        KeyFrame key;
        bool acknowledgement;
        int errors;
    };
    const std::vector<Case> cases = {
        {{0x02, '2', '2', 0x02, '2', '2', 0x03}, KeyFrame::print, false, 0},
        {{0x0D, 0x02, '2', 0x0A, '2', 0x02, 0x0D, 0x0A, '2', '2', 0x0A, 0x03}, KeyFrame::print, false, 0},
        {{0x02, '4', '4', 0x02, '4', '4', 0x03}, KeyFrame::add, false, 0},
        {{0x02, '6', '6', 0x02, '6', '6', 0x03}, KeyFrame::total, false, 0},
        {{0x02, '6', '6', 0x02, '6', 0x03}, KeyFrame::none, false, 0},
        {{'2', '2', 0x02, '2', '2', 0x03}, KeyFrame::none, false, 0},
        {{'O', 'K', 0x03}, KeyFrame::none, true, 0},
        {{'O', 0x00, 'K', 0x03}, KeyFrame::none, true, 0},
        {{'O', 0xB5, 'K', 0x03}, KeyFrame::none, true, 1},
        {{'O', 'K', 'K', 0x03}, KeyFrame::none, false, 0},
    };
    for (const Case& c : cases) {
        const Assembled a = assemble(c.bytes);
        EXPECT_TRUE(a.finished);
        EXPECT_EQ(keyframe(a.frame), c.key) << a.frame;
        EXPECT_EQ(isacknowledgement(a.frame), c.acknowledgement) << a.frame;
        EXPECT_EQ(a.errors, c.errors) << a.frame;
    }
    // Only the bytes from 0x80 up are no characters.
    for (int byte = 0; byte < 256; ++byte)
        EXPECT_EQ(tocharacter(static_cast<std::uint8_t>(byte)).has_value(), byte < 0x80);
}

TEST(Wire, FrameLengthsAndGluedAcknowledgement) {
    const std::string live(27, '0');
    EXPECT_TRUE(islive(live));
    EXPECT_FALSE(islive(live + "OK"));
    EXPECT_TRUE(hasliveacknowledgement(live + "OK"));
    EXPECT_TRUE(hasliveacknowledgement(live + "OK" + live));
    EXPECT_FALSE(hasliveacknowledgement(live + "O"));
    EXPECT_FALSE(hasliveacknowledgement("OK"));
    EXPECT_TRUE(isscaleerror("E-00012"));
    EXPECT_TRUE(ismemoryrecord(std::string(66, 'x')));
    EXPECT_TRUE(ismemoryrecord(std::string(68, 'x')));
    EXPECT_FALSE(ismemoryrecord(std::string(67, 'x')));
    EXPECT_TRUE(endswithok(std::string(64, 'x') + "OK"));
    EXPECT_FALSE(endswithok("K"));
}

TEST(Wire, LiveFrameFieldsAndTheirFailures) {
    //                    0123456789012345678901234567
    const std::string frame = "S2-01234N 1xx07xxxxxx  0050";
    ASSERT_EQ(frame.size(), 27u);
    EXPECT_EQ(livedecimals(frame), 2);
    EXPECT_EQ(liveweight(frame), -1234);
    EXPECT_TRUE(livetareflag(frame));
    EXPECT_EQ(liveready(frame), 1);
    EXPECT_EQ(livescalenumber(frame), "07");
    EXPECT_EQ(livetaraweight(frame), 50);

    auto with = [&](std::size_t position, std::string_view text) {
        std::string changed = frame;
        changed.replace(position, text.size(), text);
        return changed;
    };
    EXPECT_FALSE(livetareflag(with(8, "n")));
    EXPECT_EQ(liveready(with(10, "0")), 0);
    EXPECT_THROW(livedecimals(with(1, "x")), std::runtime_error);
    EXPECT_THROW(liveweight(with(2, "      ")), std::runtime_error);
    EXPECT_THROW(liveready(with(10, "2")), std::runtime_error);
    EXPECT_THROW(livetaraweight(with(21, "12 345")), std::runtime_error);
}

TEST(Wire, IntegerTextAndItsPlainAndDecimalForms) {
    struct Case {
        std::string text;
        int decimals;
        std::string formatted;
        std::string plain;
    };
    const std::vector<Case> cases = {
        {"001234", 2, "12.34", "1234"}, {"001234", 0, "1234", "1234"},        {"-00050", 1, "-5.0", "-50"},
        {"000007", 3, "0.007", "7"},    {"-00000", 2, "0.00", "0"},           {"+01234", 2, "12.34", "1234"},
        {"  1234", 2, "12.34", "1234"}, {"-00007", 3, "-0.007", "-7"},        {"1234  ", 1, "123.4", "1234"},
        {"000000", 0, "0", "0"},        {"99999", 9, "0.000099999", "99999"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(withdecimals(parseinteger(c.text), c.decimals), c.formatted) << c.text << " d=" << c.decimals;
        EXPECT_EQ(plaindecimal(c.text), c.plain) << c.text;
    }
    for (const char* bad :
         {"", "      ", "+", "-", "- 12", "+-12", "12-", "1 2", "12a", "0x12", "99999999999999999999"})
        EXPECT_THROW(parseinteger(bad), std::runtime_error) << "'" << bad << "'";
}

TEST(Wire, CommandBytes) {
    struct Case {
        std::string scalenumber;
        std::string command;
        Bytes bytes;
    };
    const std::vector<Case> cases = {
        {"0A", "31 CE 03", {0x0A, 0x31, 0xCE, 0x03}}, {"0a", "31 CE 03", {0x0A, 0x31, 0xCE, 0x03}},
        {"12", "33 CC 03", {0x12, 0x33, 0xCC, 0x03}}, {"00", "31 CE 03", {0x00, 0x31, 0xCE, 0x03}},
        {"fF", "33 CC 03", {0xFF, 0x33, 0xCC, 0x03}}, {"  ", "31 CE 03", {0x31, 0xCE, 0x03}},
    };
    for (const Case& c : cases) EXPECT_EQ(controlbytes(c.scalenumber, c.command), c.bytes) << c.scalenumber;
    for (const char* bad : {"1G", "G1", "1 ", " 1", "-1", "\x02\x02"})
        EXPECT_THROW(controlbytes(bad, "31 CE 03"), std::runtime_error) << "'" << bad << "'";

    EXPECT_EQ(channelbytes("05"), (Bytes{0x30, 0x30, 0x23, 0x66, 0x30, 0x35, 0x03}));
    EXPECT_EQ(channelbytes("12"), (Bytes{'0', '0', '#', 'f', '1', '2', 0x03}));
}

}  // namespace
}  // namespace qan::test
