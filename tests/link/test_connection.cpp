#include <map>
#include <optional>

#include "link/wire.h"
#include "tests/link/link_fixture.h"

namespace qan::test {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

TEST_F(LinkTest, ConnectOpensThePortNamedBeforeTheDashAndKeepsTheWholeEntry) {
    struct Case {
        std::string entry;
        std::string opened;  // "" when nothing may be opened
    };
    const std::vector<Case> cases = {
        {"COM7 - Bluetooth link (COM7)", "COM7"},
        {"/dev/ttyUSB0 - FT232R USB UART - x", "/dev/ttyUSB0"},
        {"COM3", "COM3"},
        {"COM 9 - blank in the name", "COM 9"},
        {"<please choose>", ""},
        {"ttyS0 - serial", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        State fresh;
        fresh.window = &window;
        fresh.clock = &clock;
        fresh.makeport = scriptedports(port, &made);
        fresh.settings = s.settings;
        fresh.mode = "read";
        fresh.trials = 2;
        fresh.waitforok = 3;
        fresh.timeoutcount = 50;
        fresh.errorcount = 4;
        made.clear();
        window.label.clear();
        window.inputs["comport"] = c.entry;
        connectdisconnect(fresh, window.inputs);

        EXPECT_EQ(fresh.settings.get("comport"), c.entry);
        EXPECT_EQ(fresh.errorcount, 0);
        if (c.opened.empty()) {
            EXPECT_TRUE(made.empty()) << c.entry;
            EXPECT_FALSE(fresh.isRun);
            EXPECT_EQ(fresh.messages, "please choose COM-Port first\n");
            continue;
        }
        EXPECT_EQ(made, Strings{c.opened + " 9600"});
        EXPECT_TRUE(fresh.isRun);
        EXPECT_TRUE(port->open);
        EXPECT_EQ(fresh.messages, "switching to channel 01\nopening " + c.opened + "\n");
        EXPECT_EQ(window.label["-connect-"], "Disconnect");
        EXPECT_EQ(fresh.mode, "show");
        EXPECT_EQ(fresh.newmode, "show");
        EXPECT_EQ(fresh.trials, 0);
        EXPECT_EQ(fresh.waitforok, 0);
        EXPECT_EQ(fresh.timeoutcount, 0);
        EXPECT_FALSE(window.disabled["-read-"]);
        EXPECT_EQ(port->writes, std::vector<Bytes>(3, channelbytes("01")));
        port->writes.clear();
    }
}

// A link that lost its channel (power cycle, re-plug) would carry another
// scale's data: every open sends the selector's channel, also an unchanged one.
TEST_F(LinkTest, EveryOpenSendsTheChannelThreeTimes) {
    struct Case {
        const char* what;
        bool quickstart;
        std::optional<std::string> selector;
        std::string sent;
    };
    const Case cases[] = {
        {"Connect, selector as saved", false, "05", "05"},
        {"start-up connect, selector as saved", true, "05", "05"},
        {"Connect, selector changed", false, "12", "12"},
        {"no selector value: the saved channel", true, std::nullopt, "05"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s.settings["channel"] = "05";
        s.quickstart = c.quickstart;
        port->writes.clear();
        port->calls.clear();
        std::map<std::string, std::string> values = {{"comport", "COM1 - x"}};
        if (c.selector) values["-channel-"] = *c.selector;
        connectdisconnect(s, values);
        ASSERT_TRUE(s.isRun);
        EXPECT_EQ(port->writes, std::vector<Bytes>(3, channelbytes(c.sent)));
        EXPECT_EQ(port->calls, (Strings{"open", "write", "flush", "write", "flush", "write", "flush"}));
        EXPECT_EQ(s.settings.get("channel"), c.sent);
        connectdisconnect(s, values);
    }
}

TEST_F(LinkTest, FailedConnectsReportComErrorAndLeaveTheLinkDisconnected) {
    struct Case {
        std::string what;
        std::string baudrate;
        std::vector<std::string> failing;
        bool rejectspeed;
        std::string log;
    };
    const std::vector<Case> cases = {
        {"open fails", "9600", {"open"}, false, "COM error\nopening COM2\n"},
        {"speed rejected when the port is made", "9600", {}, true, "COM error\nopening COM2\n"},
        {"speed setting not a number", "fast", {}, false, "COM error\nopening COM2\n"},
        {"channel switch fails after the open",
         "9600",
         {"flush"},
         false,
         "COM error\nswitching to channel 09\nopening COM2\n"},
    };
    for (const Case& c : cases) {
        State fresh;
        fresh.window = &window;
        fresh.clock = &clock;
        fresh.settings = s.settings;
        fresh.settings["baudrate"] = c.baudrate;
        fresh.quickstart = true;
        fresh.makeport = [&](const std::string& name, int speed) -> std::unique_ptr<Port> {
            if (c.rejectspeed) throw PortError("speed " + std::to_string(speed) + " rejected");
            return scriptedports(port)(name, speed);
        };
        port->failing = c.failing;
        port->open = false;
        out.str("");
        window.inputs["comport"] = "COM2 - USB";
        window.inputs["-channel-"] = "09";
        connectdisconnect(fresh, window.inputs);

        EXPECT_FALSE(fresh.isRun) << c.what;
        EXPECT_FALSE(fresh.quickstart) << c.what;
        EXPECT_EQ(fresh.messages, c.log) << c.what;
        // A port that opened stays open until the next connect replaces it.
        EXPECT_EQ(port->open, c.failing == Strings{"flush"}) << c.what;
        EXPECT_EQ(window.label["-connect-"], "Connect") << c.what;
        EXPECT_EQ(fresh.timeoutcount, 0);
        // The stored channel changes only after all three sendings.
        EXPECT_EQ(fresh.settings.get("channel"), "01") << c.what;
        const Strings lines = debuglines();
        EXPECT_EQ(lines.front(), "Starting up, opening port");
        EXPECT_GE(lines.size(), 2u) << c.what;  // the error's own text
    }
}

// The operator sees why, in the window: the diagnostic output is not where
// an operator who starts from the menu looks.
TEST_F(LinkTest, ComErrorsNameTheirCause) {
    struct Case {
        PortFault fault;
        std::string log;
    };
    const Case cases[] = {
        {PortFault::missing, "COM error: the port does not exist"},
        {PortFault::busy, "COM error: the port is open in another program"},
        {PortFault::permission, "COM error: no permission (dialout group)"},
        {PortFault::gone, "COM error: the device was removed or failed"},
        {PortFault::other, "COM error"},
    };
    for (const Case& c : cases) {
        port->fault = c.fault;
        port->failing = {"open"};
        s.messages.clear();
        connectdisconnect(s, {{"comport", "COM4"}});
        EXPECT_EQ(loglines(), (Strings{"opening COM4", c.log}));

        // A failing close on Disconnect names its cause the same way.
        port->failing.clear();
        connect("COM4");
        port->failing = {"close"};
        connectdisconnect(s, {});
        EXPECT_EQ(loglines(), Strings{c.log});
        port->failing.clear();
        connectdisconnect(s, {});
        ASSERT_FALSE(s.isRun);
    }
}

// The old object may still hold the device: it has to go first, even when
// no new one can be made.
TEST_F(LinkTest, AConnectReleasesTheOldPortObjectBeforeMakingTheNewOne) {
    connect();
    connectdisconnect(s, window.inputs);
    std::vector<int> releasedbefore;
    s.makeport = [&](const std::string& name, int speed) -> std::unique_ptr<Port> {
        releasedbefore.push_back(port->released);
        if (releasedbefore.size() == 1) throw PortError("no such device");
        return scriptedports(port)(name, speed);
    };
    connectdisconnect(s, window.inputs);
    EXPECT_FALSE(s.isRun);
    EXPECT_EQ(s.serialport, nullptr);
    EXPECT_EQ(loglines(), (Strings{"port closed", "opening COM1", "COM error"}));

    connectdisconnect(s, window.inputs);
    EXPECT_TRUE(s.isRun);
    EXPECT_EQ(releasedbefore, (std::vector<int>{1, 1}));
}

TEST_F(LinkTest, AChannelChosenWhileDisconnectedIsSentRightAfterTheOpen) {
    window.inputs["comport"] = "COM1 - x";
    window.inputs["-channel-"] = "05";
    connectdisconnect(s, window.inputs);
    const Bytes select = {0x30, 0x30, 0x23, 0x66, 0x30, 0x35, 0x03};
    EXPECT_EQ(port->writes, (std::vector<Bytes>{select, select, select}));
    EXPECT_EQ(port->calls, (Strings{"open", "write", "flush", "write", "flush", "write", "flush"}));
    EXPECT_EQ(clock.sleeps, (std::vector<std::chrono::milliseconds>{100ms, 100ms}));
    EXPECT_EQ(s.settings.get("channel"), "05");
    EXPECT_EQ(loglines(), (Strings{"opening COM1", "switching to channel 05"}));
    EXPECT_TRUE(s.isRun);
}

TEST_F(LinkTest, OnlyTheLinksChannelsAreEverSent) {
    window.inputs["comport"] = "COM1";
    window.inputs["-channel-"] = "";
    connectdisconnect(s, window.inputs);
    EXPECT_TRUE(s.isRun);
    for (const char* channel : {"", "5", "29", "00", "1 ", "012"}) switchchannel(s, channel);
    EXPECT_TRUE(port->writes.empty());
    EXPECT_EQ(s.settings.get("channel"), "01");
    EXPECT_EQ(loglines(), Strings{"opening COM1"});

    switchchannel(s, "28");
    EXPECT_EQ(port->writes, (std::vector<Bytes>(3, channelbytes("28"))));
    EXPECT_EQ(s.settings.get("channel"), "28");
}

// The button may have changed since the press: the port closed or opened by
// itself. A press does what its label said, or nothing.
TEST_F(LinkTest, APressActsOnlyOnTheStateItWasMadeIn) {
    struct Case {
        bool connected;
        std::string pressed;
        bool afterwards;
        Strings log;
    };
    const Case cases[] = {
        {true, "Disconnect", false, {"port closed"}},
        {false, "Connect", true, {"opening COM1", "switching to channel 01"}},
        {false, "Disconnect", false, {}},
        {true, "Connect", true, {}},
        // Not a press of the button: the start-up connect.
        {false, "", true, {"opening COM1", "switching to channel 01"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.connected ? "connected, " : "disconnected, ") + c.pressed);
        if (c.connected) connect();
        if (!c.connected && s.isRun) connectdisconnect(s, window.inputs);
        s.messages.clear();
        window.label["-connect-"] = "-";
        connectdisconnect(s, window.inputs, c.pressed);
        EXPECT_EQ(s.isRun, c.afterwards);
        EXPECT_EQ(port->open, c.afterwards);
        EXPECT_EQ(loglines(), c.log);
        EXPECT_EQ(window.label["-connect-"], c.afterwards ? "Disconnect" : "Connect");
    }
}

TEST_F(LinkTest, DisconnectClosesOrReportsAFailedClose) {
    for (const bool closefails : {false, true}) {
        connect();
        window.text["weight"] = "12.34kg";
        out.str("");
        port->failing = closefails ? Strings{"close"} : Strings{};
        connectdisconnect(s, window.inputs);
        EXPECT_EQ(port->calls, Strings{"close"});
        if (closefails) {
            EXPECT_TRUE(s.isRun);
            EXPECT_EQ(s.messages, "COM error\n");
            EXPECT_EQ(debuglines(), (Strings{"Connect/Disconnect pressed", "strange things happening"}));
            EXPECT_EQ(window.text["weight"], "12.34kg");
            port->failing.clear();
            connectdisconnect(s, window.inputs);
        } else {
            EXPECT_FALSE(s.isRun);
            EXPECT_EQ(s.messages, "port closed\n");
            EXPECT_EQ(window.label["-connect-"], "Connect");
            EXPECT_EQ(window.text["weight"], "");
            EXPECT_TRUE(window.disabled["-read-"]);
            EXPECT_TRUE(window.disabled["-total-"]);
        }
    }
}

// Each undecodable byte ends its reader call at once (nothing was added),
// so the loop's calls are made one by one here.
TEST_F(LinkTest, ReceptionErrorsChangeTheSpeedFromTheSixthAndGiveUpAtTheEighth) {
    connect();
    // Five errors, then CR: a received character restarts the count.
    for (int i = 0; i < 5; ++i) port->reads.emplace_back(std::uint8_t{0xB5});
    port->feed("\r");
    EXPECT_EQ(drain(), 6);
    EXPECT_EQ(s.errorcount, 0);
    EXPECT_TRUE(port->calls.empty());

    struct Start {
        int speed;
        std::vector<int> tried;  // at the 6th, 7th and 8th error
    };
    // Any speed other than 19200 becomes 19200.
    const Start starts[] = {{9600, {19200, 9600, 19200}}, {4800, {19200, 9600, 19200}}, {19200, {9600, 19200, 9600}}};
    struct Step {
        ReadResult read;
        int changes;  // speed changes after this error
        bool running;
    };
    const std::vector<Step> steps = {
        {std::uint8_t{0x80}, 0, true},  {ReadFailure{}, 0, true},      {std::uint8_t{0xFF}, 0, true},
        {ReadFailure{}, 0, true},       {std::uint8_t{0xB5}, 1, true}, {ReadFailure{}, 2, true},
        {std::uint8_t{0xC3}, 3, false},
    };
    for (const Start& start : starts) {
        SCOPED_TRACE(start.speed);
        s.settings["baudrate"] = std::to_string(start.speed);
        connect();
        ASSERT_EQ(made.back(), "COM1 " + std::to_string(start.speed));
        clock.sleeps.clear();
        out.str("");
        // The first of the run comes before the steps.
        port->reads.emplace_back(ReadFailure{});
        readData(s);
        for (const Step& step : steps) {
            port->reads.push_back(step.read);
            readData(s);
            const int speed = step.changes == 0 ? start.speed : start.tried[static_cast<std::size_t>(step.changes - 1)];
            EXPECT_EQ(port->baudrate, speed) << s.errorcount;
            EXPECT_EQ(s.isRun, step.running) << s.errorcount;
        }
        Strings calls, lines;
        for (const int speed : start.tried) {
            calls.insert(calls.end(), {"close", "baudrate " + std::to_string(speed), "open", "write", "flush", "write",
                                       "flush", "write", "flush"});
            lines.insert(lines.end(),
                         {"auto-changing baudrate to: " + std::to_string(speed), "switching to channel 01"});
        }
        calls.push_back("close");
        lines.insert(lines.end(), {"connection-errors", "Port closed"});
        EXPECT_EQ(port->calls, calls);
        EXPECT_EQ(loglines(), lines);
        EXPECT_EQ(s.settings.get("baudrate"), std::to_string(start.tried.back()));
        EXPECT_EQ(window.text["weight"], "Error");
        EXPECT_EQ(window.label["-connect-"], "Connect");
        EXPECT_EQ(s.errorcount, 0);
        EXPECT_FALSE(port->open);
        // Each change: the pause with the port closed, then the channel's three sendings.
        EXPECT_EQ(clock.sleeps, std::vector<std::chrono::milliseconds>(9, 100ms));
        const Strings debugged = debuglines();
        EXPECT_EQ(std::count(debugged.begin(), debugged.end(), "COM-Port-Errors: 8"), 1);
        // Giving up leaves the buttons as they were.
        EXPECT_FALSE(window.disabled["-read-"]);
    }
}

// The link took the channel sent at the old speed for noise: the reopen at
// the new one sends it again, or the weights, keys and commands would be
// another scale's.
TEST_F(LinkTest, TheSpeedChangesReopenSendsTheChannelAgain) {
    s.settings["channel"] = "05";
    connect();
    for (int i = 0; i < errortreshold; ++i) port->reads.emplace_back(std::uint8_t{0xB5});
    drain();
    ASSERT_EQ(port->baudrate, 19200);
    EXPECT_TRUE(s.isRun);
    EXPECT_EQ(port->calls,
              (Strings{"close", "baudrate 19200", "open", "write", "flush", "write", "flush", "write", "flush"}));
    EXPECT_EQ(port->writes, std::vector<Bytes>(3, channelbytes("05")));
    EXPECT_EQ(loglines(), (Strings{"auto-changing baudrate to: 19200", "switching to channel 05"}));
    EXPECT_EQ(window.label["-connect-"], "Disconnect");
}

// A reopen whose channel cannot be sent is no working link.
TEST_F(LinkTest, ASpeedChangeWhoseChannelCannotBeSentFallsBack) {
    connect();
    s.errorcount = errortreshold - 1;
    port->failing = {"write"};
    port->reads.emplace_back(std::uint8_t{0xB5});
    readData(s);
    port->failing.clear();
    EXPECT_FALSE(s.isRun);
    EXPECT_EQ(window.label["-connect-"], "Connect");
    EXPECT_EQ(loglines(), (Strings{"auto-changing baudrate to: 19200", "switching to channel 01",
                                   "auto baudrate-changing failed"}));
}

TEST_F(LinkTest, AFailedSpeedChangeFallsBackAndAFailingFlushEndsInTheFailurePath) {
    for (const bool flushfails : {false, true}) {
        s.settings["baudrate"] = "9600";
        connect();
        s.errorcount = 5;
        port->failing = flushfails ? Strings{"open", "flush"} : Strings{"open"};
        port->reads.emplace_back(ReadFailure{});
        readData(s);
        EXPECT_FALSE(s.isRun);
        // The failure path closes once more.
        Strings calls = {"close", "baudrate 19200", "open", "flush"};
        if (flushfails) calls.push_back("close");
        EXPECT_EQ(port->calls, calls);
        EXPECT_EQ(window.label["-connect-"], "Connect");
        EXPECT_EQ(window.text["weight"], "");
        Strings expected = {"auto-changing baudrate to: 19200", "auto baudrate-changing failed"};
        if (flushfails) expected.push_back("COM Timeout: Port closed");
        EXPECT_EQ(loglines(), expected);
        // Only a speed the port opened at is kept, so a save cannot store a guess.
        EXPECT_EQ(s.settings.get("baudrate"), "9600");
        port->failing.clear();
    }
}

// A pulled adapter is no speed problem: the link gives up at once.
TEST_F(LinkTest, AGoneDeviceGivesUpAtOnceAndKeepsTheSpeed) {
    struct Case {
        const char* what;
        int errorsbefore;
        ReadFailure read;
        std::vector<std::string> failing;  // with the fault "missing"
        Strings log;
        Strings calls;
    };
    const Case cases[] = {
        {"read: device unavailable", 0, {PortFault::gone}, {}, {"connection-errors", "Port closed"}, {"close"}},
        {"read: no such device", 3, {PortFault::missing}, {}, {"connection-errors", "Port closed"}, {"close"}},
        {"reopen at the other speed: no such device",
         errortreshold - 1,
         {},
         {"open"},
         {"auto-changing baudrate to: 19200", "connection-errors", "Port closed"},
         {"close", "baudrate 19200", "open", "close"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        connect();
        window.text["weight"] = "12.34kg";
        out.str("");
        s.errorcount = c.errorsbefore;
        port->failing = c.failing;
        port->fault = PortFault::missing;
        port->reads.emplace_back(c.read);
        port->feedframe(Live{}.text());  // never read: the reader stops
        readData(s);

        EXPECT_FALSE(s.isRun);
        EXPECT_EQ(loglines(), c.log);
        EXPECT_EQ(port->calls, c.calls);
        EXPECT_EQ(s.settings.get("baudrate"), "9600");
        EXPECT_EQ(window.text["weight"], "Error");
        EXPECT_EQ(window.label["-connect-"], "Connect");
        EXPECT_EQ(s.errorcount, 0);
        const std::string debugged = out.str();
        EXPECT_NE(debugged.find("device gone"), std::string::npos) << debugged;
        EXPECT_EQ(debugged.find("COM-Port-Errors: "), c.errorsbefore == errortreshold - 1 ? 0u : std::string::npos)
            << debugged;
        port->failing.clear();
        port->fault = PortFault::other;
        port->reads.clear();
    }
}

// A silent line: every reader call is one pass. The pass that received the
// last character counts as the first.
TEST_F(LinkTest, ASilentLineWarnsAtSixtyPassesAndClosesAtTheLimit) {
    connect();
    port->feed("\r");
    port->silence(300);
    window.text["weight"] = "1.00kg";
    window.background["ready"] = "#0F0";
    const auto passes = [&](int count) {
        for (int i = 0; i < count; ++i) readData(s);
        return s.timeoutcount;
    };
    EXPECT_EQ(passes(59), 59);
    EXPECT_EQ(window.text["weight"], "1.00kg");
    EXPECT_EQ(window.background["ready"], "#0F0");
    EXPECT_EQ(passes(1), 60);
    EXPECT_EQ(window.text["weight"], "");
    EXPECT_EQ(window.background["ready"], "#F00");

    // One character restarts both counts.
    port->reads.push_front(std::uint8_t{'\n'});
    s.errorcount = 3;
    EXPECT_EQ(passes(1), 1);
    EXPECT_EQ(s.errorcount, 0);
    EXPECT_EQ(passes(118), 119);
    EXPECT_TRUE(s.isRun);
    EXPECT_TRUE(s.messages.empty());
    EXPECT_EQ(passes(1), 120);
    EXPECT_FALSE(s.isRun);
    EXPECT_FALSE(port->open);
    EXPECT_EQ(loglines(), Strings{"COM Timeout: Port closed"});
    EXPECT_EQ(window.label["-connect-"], "Connect");
    EXPECT_FALSE(window.disabled["-read-"]);
}

}  // namespace
}  // namespace qan::test
