// Find scales on the scripted port: what counts as a scale heard, what the
// scan sends, and where it leaves the link.
#include <gtest/gtest.h>

#include "link/findscales.h"
#include "link/wire.h"
#include "tests/support/core_fixture.h"
#include "tests/support/frames.h"

namespace qan::test {
namespace {

using namespace std::chrono_literals;

class FindScalesTest : public CoreTest {
protected:
    FindScalesTest() {
        // Every look at the time is 10 ms on: a channel's second is 100 reads.
        clock.tick = 10ms;
        s.settings["channel"] = "05";
    }
    // Runs a whole scan as the loop does, step by step.
    void scan() {
        findscales(s);
        for (int steps = 0; s.scan.running && steps < 100000; ++steps) findscalesstep(s);
        ASSERT_FALSE(s.scan.running);
    }
    Bytes channel(const std::string& text) const { return channelbytes(text); }
};

// Only a whole live frame that decodes is a scale; its channel is the one
// selected when it arrived, not the one before.
TEST_F(FindScalesTest, OnlyAWholeLiveFrameThatDecodesIsAScale) {
    Live scale07;
    scale07.scale = "07";
    Live letters = scale07, badready = scale07;
    letters.weight = "00A234";
    badready.ready = '2';
    const std::string live = scale07.text();
    struct Case {
        const char* name;
        std::string beforeselect, afterselect;
        std::size_t found;
    };
    const Case cases[] = {
        {"a live frame", "", live + '\x03', 1},
        {"the tail of a frame, then a whole one", "", live.substr(10) + '\x03' + live + '\x03', 1},
        {"CR LF inside", "", live.substr(0, 5) + "\r\n" + live.substr(5) + '\x03', 1},
        {"26 characters", "", live.substr(1) + '\x03', 0},
        {"28 characters", "", live + "x\x03", 0},
        {"a byte 0x80 inside", "", live.substr(0, 5) + '\x80' + live.substr(5) + '\x03', 0},
        {"a weight that is no number", "", letters.text() + '\x03', 0},
        {"a ready digit 2", "", badready.text() + '\x03', 0},
        {"no ETX", "", live, 0},
        {"sent before the select", live + '\x03', "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.scan = ScaleScan{};
        connect();
        port->reads.clear();
        port->feed(c.beforeselect);
        port->silence(1);  // the end of what the drain finds
        port->feed(c.afterselect);
        scan();
        ASSERT_EQ(s.scan.found.size(), c.found);
        if (c.found == 0) continue;
        EXPECT_EQ(s.scan.found[0].channel, "01");
        EXPECT_EQ(s.scan.found[0].scalenumber, "07");
        EXPECT_EQ(s.scan.found[0].weight, "12.34kg");
        EXPECT_TRUE(logged("found on channel 01: Scale #07, 12.34kg"));
    }
}

// All 28 channels, each three times, then the selector's channel again;
// buttons greyed out at the start and back at the end; the settings unchanged.
TEST_F(FindScalesTest, SelectsEveryChannelThenTheSelectorsAgain) {
    connect();
    findscales(s);
    EXPECT_TRUE(window.disabled.at("-read-"));
    EXPECT_TRUE(window.disabled.at("-tara-"));
    findscalesstep(s);
    EXPECT_EQ(window.text.at("weight"), "01/28");
    for (int steps = 0; s.scan.running && steps < 100000; ++steps) findscalesstep(s);
    std::vector<Bytes> expected;
    for (std::string_view c : channels)
        for (int sending = 0; sending < 3; ++sending) expected.push_back(channel(std::string(c)));
    for (int sending = 0; sending < 3; ++sending) expected.push_back(channel("05"));
    EXPECT_EQ(port->writes, expected);
    EXPECT_EQ(s.settings.get("channel"), "05");
    EXPECT_FALSE(window.disabled.at("-read-"));
    EXPECT_EQ(window.text.at("weight"), "");
    EXPECT_TRUE(logged("0 scale(s) found"));
    // A scale that stays silent costs the listening time and no more.
    EXPECT_LE(clock.elapsed, 28 * (findlisten + 200ms + 20ms) + 200ms);
}

TEST_F(FindScalesTest, IsRefusedWithoutALinkAndDuringAnExchange) {
    findscales(s);
    EXPECT_FALSE(s.scan.running);
    EXPECT_TRUE(logged("find scales failed: no connection"));
    connect();
    s.trials = 1;
    s.waitforok = 1;
    findscales(s);
    EXPECT_FALSE(s.scan.running);
    EXPECT_TRUE(logged("find scales: wait until the exchange with the scale has ended"));
    EXPECT_TRUE(port->writes.empty());
}

// A line at the wrong speed brings garbage without a pause, which keeps a
// channel listening its whole second: Disconnect, Exit and the window's
// close are taken between the reads, and the link goes back to the
// selector's channel first.
TEST_F(FindScalesTest, DisconnectAndExitStopAScanOnALineThatNeverPauses) {
    struct Case {
        Queued press;
        bool connected;
        std::string mode;
    };
    const Case cases[] = {{"-connect-", false, "show"}, {"Exit", true, "exit"}, {closedevent, true, "exit"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.press.key);
        connect();
        s.mode = "show";
        findscales(s);
        findscalesstep(s);  // channel 01 selected
        ASSERT_TRUE(s.scan.listening);
        for (int i = 0; i < 1000; ++i) port->reads.emplace_back(std::uint8_t{0xB5});
        port->writes.clear();
        window.events = {c.press};
        findscalesstep(s);
        EXPECT_FALSE(s.scan.running);
        EXPECT_EQ(port->reads.size(), 1000u);
        EXPECT_EQ(port->writes, std::vector<Bytes>(3, channel("05")));
        EXPECT_TRUE(logged("Find scales stopped"));
        EXPECT_EQ(s.isRun, c.connected);
        EXPECT_EQ(s.mode, c.mode);
        window.events.clear();
        if (s.isRun) connectdisconnect(s, {});
    }
}

// The scale's keys act during a scan as in any other mode (the weight shown
// before the scan is no weighing of now, so Print and Add refuse), and the
// scale that sent them is still found.
TEST_F(FindScalesTest, TheScalesKeysActDuringAScan) {
    connect();
    port->silence(1);  // the end of what the drain finds
    port->feedframe(std::string("\x02") + "22\x02" + "22");
    port->feedframe(Live{}.text());
    findscales(s);
    for (int steps = 0; s.scan.found.empty() && steps < 1000; ++steps) findscalesstep(s);
    ASSERT_EQ(s.scan.found.size(), 1u);
    EXPECT_EQ(s.scan.found[0].channel, "01");
    EXPECT_TRUE(logged("print pressed on scale #00"));
    EXPECT_TRUE(logged("refused: no current weight from the scale"));
}

// A port that fails under the scan is closed and the scan ends.
TEST_F(FindScalesTest, APortThatFailsEndsTheScanDisconnected) {
    connect();
    findscales(s);
    findscalesstep(s);
    port->reads.emplace_back(ReadFailure{});
    for (int steps = 0; s.scan.running && steps < 1000; ++steps) findscalesstep(s);
    EXPECT_FALSE(s.scan.running);
    EXPECT_FALSE(s.isRun);
    EXPECT_EQ(window.label.at("-connect-"), "Connect");
    EXPECT_TRUE(logged("COM error"));
    EXPECT_TRUE(logged("Find scales stopped"));
}

}  // namespace
}  // namespace qan::test
