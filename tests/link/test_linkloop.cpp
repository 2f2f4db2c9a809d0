// The link as the event loop drives it.
#include "app/loop.h"
#include "link/wire.h"
#include "tests/link/link_fixture.h"

namespace qan::test {
namespace {

using Strings = std::vector<std::string>;

class LinkLoopTest : public LinkTest {};

TEST_F(LinkLoopTest, AChannelChosenWhileConnectedIsSentThreeTimesAndOnlyOnce) {
    connect();
    window.inputs["-channel-"] = "12";
    window.events = {"-channel-", timeoutevent, timeoutevent};
    main(s);
    const Bytes select = channelbytes("12");
    EXPECT_EQ(select, (Bytes{'0', '0', '#', 'f', '1', '2', 0x03}));
    EXPECT_EQ(port->writes, (std::vector<Bytes>{select, select, select}));
    EXPECT_EQ(s.settings.get("channel"), "12");
    const Strings lines = debuglines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "send 00#f12"), 3);
}

TEST_F(LinkLoopTest, AFailedSwitchIsTriedAgainOnEveryPassAndReportedOnce) {
    connect();
    port->failing = {"write"};
    window.inputs["-channel-"] = "12";
    window.events = {"-channel-", timeoutevent, timeoutevent};
    main(s);
    EXPECT_EQ(std::count(port->calls.begin(), port->calls.end(), "write"), 3);
    EXPECT_EQ(s.settings.get("channel"), "01");
    EXPECT_EQ(loglines(), (Strings{"switching to channel 12", "COM error"}));

    // The retry that gets through adds nothing; a new failure is a new report.
    port->failing.clear();
    window.events = {timeoutevent};
    main(s);
    EXPECT_EQ(s.settings.get("channel"), "12");
    EXPECT_EQ(port->writes.size(), 3u);
    port->failing = {"write"};
    window.inputs["-channel-"] = "13";
    window.events = {"-channel-", timeoutevent};
    main(s);
    EXPECT_EQ(loglines(), (Strings{"switching to channel 12", "COM error", "switching to channel 13", "COM error"}));
}

TEST_F(LinkLoopTest, WhileDisconnectedNothingIsReadOrSentUntilConnectSendsTheChosenChannel) {
    port->feedframe(Live{}.text());
    window.inputs["comport"] = "COM4 - USB serial";
    window.inputs["-channel-"] = "05";
    window.events = {timeoutevent, "-channel-", timeoutevent};
    main(s);
    EXPECT_TRUE(made.empty());
    EXPECT_EQ(port->reads.size(), 28u);
    EXPECT_EQ(s.settings.get("channel"), "01");

    // The connect pass opens, switches and then reads at once.
    window.events = {"-connect-", timeoutevent};
    main(s);
    EXPECT_EQ(made, Strings{"COM4 9600"});
    EXPECT_EQ(port->writes, (std::vector<Bytes>(3, channelbytes("05"))));
    EXPECT_EQ(s.settings.get("channel"), "05");
    EXPECT_EQ(window.text["weight"], "12.34kg");
}

TEST_F(LinkLoopTest, QuickstartConnectsOnTheFirstPass) {
    s.quickstart = true;
    window.inputs["comport"] = "/dev/ttyUSB1 - adapter";
    window.events = {timeoutevent};
    main(s);
    EXPECT_EQ(made, Strings{"/dev/ttyUSB1 9600"});
    EXPECT_TRUE(s.isRun);
    EXPECT_FALSE(s.quickstart);
    EXPECT_EQ(debuglines().front(), "Starting up, opening port");
}

// The idle timeout closed the port before the loop got to the press.
TEST_F(LinkLoopTest, ADisconnectPressedBeforeThePortClosedByItselfConnectsNothing) {
    connect();
    s.timeoutcount = comtimeout - 1;
    window.events = {timeoutevent, Queued("-connect-", "Disconnect"), timeoutevent};
    main(s);
    EXPECT_EQ(made.size(), 1u);
    EXPECT_FALSE(s.isRun);
    EXPECT_EQ(loglines(), Strings{"COM Timeout: Port closed"});
    EXPECT_EQ(window.label["-connect-"], "Connect");
}

// Only Exit, the close and the Connect button are taken while a call holds
// up the loop; the rest wait until the frame is whole.
TEST_F(LinkLoopTest, OtherPressesWaitForTheLoop) {
    connect();
    const std::string frame = Live{}.text();
    port->feed(frame.substr(0, 10));
    port->silence(5);
    port->feedframe(frame.substr(10));
    window.events = {timeoutevent, "-tara-", "About..."};
    main(s);
    const Strings lines = debuglines();
    const auto shown = std::find(lines.begin(), lines.end(), "Weight: 12.34kg");
    const auto tara = std::find(lines.begin(), lines.end(), "Tara pressed");
    ASSERT_NE(tara, lines.end());
    EXPECT_LT(shown, tara);
    EXPECT_EQ(port->writes.size(), 3u);
    EXPECT_EQ(window.popups.size(), 1u);
    EXPECT_TRUE(s.isRun);
}

}  // namespace
}  // namespace qan::test
