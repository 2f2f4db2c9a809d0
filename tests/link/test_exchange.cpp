#include <gtest/gtest.h>

#include "link/exchange.h"
#include "ui/log.h"
#include "tests/records/records_fixture.h"
#include "tests/support/frames.h"

namespace qan::test {
namespace {

using namespace std::chrono_literals;

const std::string live = Live{}.text();

class ExchangeTest : public RecordsTest {
protected:
    ExchangeTest() {
        s.serialport = s.makeport("COM1", 9600);
        s.serialport->open();
        port->calls.clear();
        s.isRun = true;
    }
    // One finished frame in show mode, as the frame reader hands it on.
    void showframe(std::string frame) {
        acknowledgementtest(s, frame);
        acknowledgementwait(s);
    }
};

TEST_F(ExchangeTest, RequestsCheckFolderConnectionAndPendingExchange) {
    struct Case {
        const char* name;
        bool read;
        bool folderexists, connected, pending, sendfails;
        std::string logline;
        bool sent;
    };
    const Case cases[] = {
        {"read", true, true, true, false, false, "", true},
        {"read, no folder", true, false, true, false, false, "folder error", false},
        {"read, disconnected", true, true, false, false, false, "read failed: no connection", false},
        {"read, pending", true, true, true, true, false, "", false},
        {"read, send fails", true, true, true, false, true, "error read data", true},
        {"delete", false, true, true, false, false, "", true},
        {"delete, disconnected", false, true, false, false, false, "delete failed: no connection", false},
        {"delete, pending", false, true, true, true, false, "", false},
        {"delete, send fails", false, true, true, false, true, "error delete data", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.messages.clear();
        port->writes.clear();
        port->failing.clear();
        s.settings["folder"] = "elsewhere";
        s.isRun = c.connected;
        s.trials = c.pending ? 1 : 0;
        s.waitforok = c.pending ? 4 : 0;
        s.activetimeout = comtimeout;
        s.newmode = "show";
        s.lastcommand.clear();
        if (c.sendfails) port->failing = {"write"};
        std::map<std::string, std::string> values{
            {"folder", c.folderexists ? utf8text(folder) : utf8text(folder / "x")}};
        // An open series: Print refused, Total enabled.
        enablebuttons(s);
        window.setdisabled("-print-", true);
        window.setdisabled("-total-", false);
        const auto before = window.disabled;

        c.read ? readrequest(s, values) : deleterequest(s);

        EXPECT_EQ(s.messages, c.logline.empty() ? "" : c.logline + "\n");
        // A request stopped at a check leaves nothing pending, and the buttons as they were.
        const bool stopped = !c.folderexists || !c.connected;
        for (const auto& [key, wasdisabled] : before)
            EXPECT_EQ(window.disabled.at(key), stopped ? wasdisabled : true) << key;
        if (c.read) {
            EXPECT_EQ(s.settings.get("folder"), c.folderexists ? utf8text(folder) : "elsewhere");
        }
        const Bytes& command = c.read ? readbytes : deletebytes;
        if (!c.sent) {
            EXPECT_TRUE(port->writes.empty());
            EXPECT_EQ(s.activetimeout, comtimeout);
            EXPECT_EQ(s.trials, c.pending ? 1 : 0);
            EXPECT_EQ(s.waitforok, c.pending ? 4 : 0);
            continue;
        }
        EXPECT_EQ(port->writes, c.sendfails ? std::vector<Bytes>{} : std::vector<Bytes>{command});
        EXPECT_EQ(s.lastcommand, command);
        EXPECT_EQ(s.activetimeout, c.read ? 200 : 700);
        EXPECT_EQ(s.waitforok, 1);
        EXPECT_EQ(s.trials, c.sendfails ? 0 : 1);
        EXPECT_EQ(s.newmode, c.sendfails ? "show" : (c.read ? "read" : "delete"));
        EXPECT_TRUE(s.isRun);
    }
}

TEST_F(ExchangeTest, OnlyAnExactOkIsTheAcknowledgement) {
    for (std::string frame : {std::string("OK "), std::string("xOK"), live + "OK", std::string("ok")}) {
        EXPECT_FALSE(acknowledgementtest(s, frame));
        EXPECT_FALSE(frame.empty());
    }
    // An OK while idle only reports the switch to show mode.
    std::string ok = "OK";
    EXPECT_TRUE(acknowledgementtest(s, ok));
    EXPECT_EQ(s.mode, "show");
    EXPECT_EQ(s.messages, "switch to show-mode\n");
}

TEST_F(ExchangeTest, AFailedSendingCountsTrialsFromZero) {
    for (const bool read : {true, false}) {
        SCOPED_TRACE(read ? "read" : "delete");
        s.messages.clear();
        port->writes.clear();
        port->failing = {"write"};
        read ? readrequest(s, window.inputs) : deleterequest(s);
        port->failing.clear();
        for (int frame = 1; frame <= 30; ++frame) showframe(live);
        const Bytes& command = read ? readbytes : deletebytes;
        EXPECT_EQ(port->writes, (std::vector<Bytes>{command, command, command}));
        EXPECT_EQ(loglines(),
                  (std::vector<std::string>{read ? "error read data" : "error delete data", "no ACK received"}));
        EXPECT_EQ(s.trials, 0);
        EXPECT_EQ(s.activetimeout, 120);
    }
}

TEST_F(ExchangeTest, DeleteModeEndsOnConfirmationOrLiveData) {
    struct Case {
        std::string frame;
        std::string logline;  // empty: the frame waits for more
    };
    const Case cases[] = {
        {"OK", "delete OK"},
        {live + "OK", "delete OK"},
        {live + "OKxyz", "delete OK"},
        {live, ""},
        {"AB", ""},
        {live + "O", "no delete-confirmation received"},
        {live + live, "no delete-confirmation received"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        s.messages.clear();
        window.disabled.clear();
        s.mode = "delete";
        s.newmode = "delete";
        s.trials = 1;
        s.activetimeout = deletetimeout;
        std::string frame = c.frame;
        deletemodehandler(s, frame);
        if (c.logline.empty()) {
            EXPECT_EQ(frame, c.frame);
            EXPECT_EQ(s.mode, "delete");
            EXPECT_TRUE(s.messages.empty());
            continue;
        }
        EXPECT_EQ(frame, "");
        EXPECT_EQ(s.messages, c.logline + "\n");
        EXPECT_EQ(s.mode, "show");
        EXPECT_EQ(s.newmode, "show");
        EXPECT_EQ(s.trials, 0);
        EXPECT_EQ(s.waitforok, 0);
        EXPECT_EQ(s.activetimeout, comtimeout);
        EXPECT_FALSE(window.disabled.at("-del-"));
        EXPECT_EQ(window.disabled.count("-total-"), 0u);
    }
}

TEST_F(ExchangeTest, DeleteCountdownShowsTheTenthsLeft) {
    for (auto [count, text] : {std::pair{10, "wait 69"}, {20, "wait 68"}, {600, "wait 10"}, {690, "wait 1"}}) {
        s.timeoutcount = count;
        deletecountdown(s);
        EXPECT_EQ(window.text["weight"], text);
    }
}

TEST_F(ExchangeTest, TareAndZeroAreSentThreeTimesWhenConnected) {
    struct Case {
        bool tare;
        std::string scalenumber;
        bool connected;
        Bytes bytes;       // sent three times; empty: nothing sent
        std::string logs;  // the log panel afterwards
    };
    const Case cases[] = {
        {true, "00", true, {0x00, 0x31, 0xCE, 0x03}, "Tara\n"},
        {false, "12", true, {0x12, 0x33, 0xCC, 0x03}, "Null\n"},
        {true, "0a", true, {0x0A, 0x31, 0xCE, 0x03}, "Tara\n"},
        {true, "  ", true, {0x31, 0xCE, 0x03}, "Tara\n"},
        {true, "00", false, {}, "tara not sent: no connection\nTara\n"},
        {false, "00", false, {}, "null not sent: no connection\nNull\n"},
        {true, "1G", true, {}, "error send tara\nTara\n"},
        {false, "1G", true, {}, "error send null\nNull\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scalenumber);
        s.messages.clear();
        port->writes.clear();
        port->calls.clear();
        clock.sleeps.clear();
        s.scalenumber = c.scalenumber;
        s.isRun = c.connected;
        c.tare ? tara(s) : null(s);
        EXPECT_EQ(s.messages, c.logs);
        if (c.bytes.empty()) {
            EXPECT_TRUE(port->writes.empty());
            continue;
        }
        EXPECT_EQ(port->writes, (std::vector<Bytes>{c.bytes, c.bytes, c.bytes}));
        EXPECT_EQ(port->calls, (std::vector<std::string>{"write", "write", "write"}));
        EXPECT_EQ(clock.sleeps, (std::vector<std::chrono::milliseconds>{100ms, 100ms, 100ms}));
        EXPECT_TRUE(s.lastcommand.empty());
    }
}

TEST_F(ExchangeTest, AFailedControlIsReported) {
    port->failing = {"write"};
    tara(s);
    EXPECT_EQ(loglines(), (std::vector<std::string>{"Tara", "error send tara"}));
    EXPECT_TRUE(s.isRun);
}

}  // namespace
}  // namespace qan::test
