// The acknowledged exchanges as the frame reader drives them.
#include <gtest/gtest.h>

#include "link/exchange.h"
#include "records/csv.h"
#include "tests/records/records_fixture.h"

namespace qan::test {
namespace {

const Bytes readbytes(readcommand.begin(), readcommand.end());
const std::string printkey = "\x02" "22\x02" "22";

class ExchangeFlowTest : public ConnectedTest {};

TEST_F(ExchangeFlowTest, AnOkAfterTheSecondSendingStartsTheDownload) {
    readrequest(s, window.inputs);
    for (int frame = 0; frame < 10; ++frame) port->feedframe(live());
    drain();
    EXPECT_EQ(port->writes, (std::vector<Bytes>{readbytes, readbytes}));
    s.received_dataset = {{"left over"}};
    s.received_trash = {"left over"};
    port->feedframe("OK");
    drain();
    EXPECT_EQ(s.mode, "read");
    EXPECT_EQ(s.trials, 2);
    EXPECT_EQ(s.waitforok, 0);
    EXPECT_EQ(s.activetimeout, readtimeout);
    EXPECT_TRUE(s.received_dataset.empty());
    EXPECT_TRUE(s.received_trash.empty());
    EXPECT_EQ(loglines().back(), "switch to read-mode");
    EXPECT_TRUE(window.disabled.at("-read-"));
    port->feedframe(plainrecord());
    port->feedframe("OK");
    drain();
    EXPECT_EQ(s.trials, 0);
    EXPECT_EQ(content("2021-03-04-15-06-07.csv"), csvtext({plainrow}));
}

TEST_F(ExchangeFlowTest, EveryFrameCountsAndThreeSendingsWithoutOkGiveUp) {
    readrequest(s, window.inputs);
    // Ten frames of every kind: live, empty, a key, over-long, one that
    // waits in the buffer and the one joined to it.
    for (const std::string& frame : {live(), std::string(), printkey, live() + "OK", std::string("0123456789"), live(),
                                     live(), std::string(), live(), live()})
        port->feedframe(frame);
    drain();
    EXPECT_EQ(port->writes.size(), 2u);
    EXPECT_EQ(s.waitforok, 1);
    for (int frame = 0; frame < 9; ++frame) port->feedframe(live());
    drain();
    EXPECT_EQ(port->writes.size(), 2u);
    EXPECT_EQ(s.waitforok, 10);
    port->feedframe(live());
    drain();
    EXPECT_EQ(port->writes, (std::vector<Bytes>{readbytes, readbytes, readbytes}));
    EXPECT_EQ(loglines().back(), "no ACK received");
    EXPECT_EQ(s.trials, 0);
    EXPECT_EQ(s.waitforok, 0);
    EXPECT_EQ(s.newmode, "show");
    EXPECT_EQ(s.activetimeout, comtimeout);
    EXPECT_FALSE(window.disabled.at("-read-"));
    EXPECT_TRUE(s.isRun);
}

TEST_F(ExchangeFlowTest, ASilentLineResendsNothingAndClosesAtTheRaisedLimit) {
    readrequest(s, window.inputs);
    port->silence(readtimeout + 50);
    EXPECT_EQ(drain(), readtimeout);
    EXPECT_FALSE(s.isRun);
    EXPECT_EQ(port->writes.size(), 1u);
    EXPECT_EQ(loglines().back(), "COM Timeout: Port closed");
    EXPECT_EQ(s.activetimeout, readtimeout);
    EXPECT_EQ(s.waitforok, 1);
    EXPECT_TRUE(window.disabled.at("-read-"));
    // The raised limit outlasts the connection until an exchange ends.
    connect();
    EXPECT_EQ(s.activetimeout, readtimeout);
    EXPECT_EQ(s.trials, 0);
}

TEST_F(ExchangeFlowTest, AFailedResendEndsInTheReadersFailurePath) {
    readrequest(s, window.inputs);
    port->failing = {"write"};
    for (int frame = 0; frame < 10; ++frame) port->feedframe(live());
    drain();
    EXPECT_FALSE(s.isRun);
    EXPECT_EQ(loglines().back(), "COM Timeout: Port closed");
    EXPECT_EQ(s.waitforok, 0);
    EXPECT_EQ(s.newmode, "show");
    EXPECT_EQ(s.activetimeout, comtimeout);
    EXPECT_FALSE(window.disabled.at("-read-"));
}

// Keeps every text the weight display was given.
class WeightHistory : public FakeWindow {
public:
    std::vector<std::string> weights;
    void settext(const std::string& key, const std::string& value) override {
        if (key == "weight") weights.push_back(value);
        FakeWindow::settext(key, value);
    }
};

TEST_F(ExchangeFlowTest, TheDeleteCountdownRunsDownOnASilentLine) {
    WeightHistory history;
    s.window = &history;
    deleterequest(s);
    port->feedframe("OK");
    drain();
    ASSERT_EQ(s.mode, "delete");
    // Silent pass k begins with timeoutcount k; the idle warning clears the
    // display at the end of every pass from the 59th on.
    for (int pass = 1; pass < deletetimeout; ++pass) {
        history.weights.clear();
        port->silence(1);
        readData(s);
        std::vector<std::string> shown;
        if (pass % 10 == 0) shown.push_back("wait " + std::to_string((deletetimeout - pass) / 10));
        if (pass + 1 >= comtimeoutwarning) shown.push_back("");
        ASSERT_EQ(history.weights, shown) << pass;
        ASSERT_EQ(s.isRun, pass + 1 < deletetimeout) << pass;
    }
    EXPECT_EQ(s.messages.substr(0, s.messages.find('\n')), "COM Timeout: Port closed");
    EXPECT_EQ(s.mode, "delete");
}

TEST_F(ExchangeFlowTest, ALiveFrameInDeleteModeWaitsForWhatFollows) {
    struct Case {
        std::vector<std::string> frames;
        std::string logline;
    };
    const Case cases[] = {
        // A live frame waits in the buffer for what follows it.
        {{live(), "OK"}, "delete OK"},
        {{live(), live()}, "no delete-confirmation received"},
    };
    for (const Case& c : cases) {
        deleterequest(s);
        port->feedframe("OK");
        for (const std::string& frame : c.frames) port->feedframe(frame);
        drain();
        EXPECT_EQ(loglines().back(), c.logline);
        EXPECT_EQ(s.mode, "show");
        EXPECT_EQ(s.trials, 0);
        EXPECT_EQ(s.activetimeout, comtimeout);
        EXPECT_FALSE(window.disabled.at("-del-"));
    }
}

}  // namespace
}  // namespace qan::test
