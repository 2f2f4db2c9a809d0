// The acknowledged exchanges as the frame reader drives them.
#include <gtest/gtest.h>

#include "link/exchange.h"
#include "records/csv.h"
#include "tests/records/records_fixture.h"
#include "tests/support/frames.h"

namespace qan::test {
namespace {

const std::string live = Live{}.text();
const std::string printkey =
    "\x02"
    "22\x02"
    "22";

class ExchangeFlowTest : public ConnectedTest {};

TEST_F(ExchangeFlowTest, AnOkAfterTheSecondSendingStartsTheDownload) {
    readrequest(s, window.inputs);
    for (int frame = 0; frame < 10; ++frame) port->feedframe(live);
    drain();
    EXPECT_EQ(port->writes, (std::vector<Bytes>{readbytes, readbytes}));
    s.received_dataset = {{"left over"}};
    s.received_trash = {"left over"};
    port->feedframe("OK");
    drain();
    EXPECT_EQ(s.mode, "read");
    EXPECT_EQ(s.trials, 2);
    EXPECT_EQ(s.waitforok, 0);
    EXPECT_EQ(s.activetimeout, 200);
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

// Read Data and Delete all Data, with the command each sends and the idle
// limit it raises.
struct Request {
    const char* name;
    bool read;
    Bytes command;
    int timeout;
    const char* button;  // enabled again when the exchange ends
};
const Request requests[] = {
    {"read", true, readbytes, 200, "-read-"},
    {"delete", false, deletebytes, 700, "-del-"},
};

void PrintTo(const Request& request, std::ostream* os) { *os << request.name; }

class ExchangeRequestTest : public ExchangeFlowTest, public ::testing::WithParamInterface<Request> {
protected:
    void press() { GetParam().read ? readrequest(s, window.inputs) : deleterequest(s); }
};

TEST_P(ExchangeRequestTest, EveryFrameCountsAndThreeSendingsWithoutOkGiveUp) {
    const Request& request = GetParam();
    press();
    EXPECT_EQ(s.activetimeout, request.timeout);
    // Ten frames of every kind: live, empty, a key, over-long, one that
    // waits in the buffer and the one joined to it.
    for (const std::string& frame :
         {live, std::string(), printkey, live + "OK", std::string("0123456789"), live, live, std::string(), live, live})
        port->feedframe(frame);
    drain();
    EXPECT_EQ(port->writes.size(), 2u);
    EXPECT_EQ(s.waitforok, 1);
    for (int frame = 0; frame < 9; ++frame) port->feedframe(live);
    drain();
    EXPECT_EQ(port->writes.size(), 2u);
    EXPECT_EQ(s.waitforok, 10);
    port->feedframe(live);
    drain();
    EXPECT_EQ(port->writes, (std::vector<Bytes>{request.command, request.command, request.command}));
    EXPECT_EQ(loglines().back(), "no ACK received");
    EXPECT_EQ(s.trials, 0);
    EXPECT_EQ(s.waitforok, 0);
    EXPECT_EQ(s.newmode, "show");
    EXPECT_EQ(s.mode, "show");
    EXPECT_EQ(s.activetimeout, 120);
    EXPECT_FALSE(window.disabled.at(request.button));
    EXPECT_TRUE(s.isRun);
}

TEST_P(ExchangeRequestTest, ASilentLineResendsNothingAndClosesAtTheRaisedLimit) {
    const Request& request = GetParam();
    press();
    port->silence(request.timeout + 50);
    EXPECT_EQ(drain(), request.timeout);
    EXPECT_FALSE(s.isRun);
    EXPECT_EQ(port->writes, std::vector<Bytes>{request.command});
    EXPECT_EQ(loglines().back(), "COM Timeout: Port closed");
    EXPECT_EQ(s.activetimeout, request.timeout);
    EXPECT_EQ(s.waitforok, 1);
    EXPECT_TRUE(window.disabled.at(request.button));
    // The raised limit outlasts the connection until an exchange ends.
    connect();
    EXPECT_EQ(s.activetimeout, request.timeout);
    EXPECT_EQ(s.trials, 0);
}

INSTANTIATE_TEST_SUITE_P(Requests, ExchangeRequestTest, ::testing::ValuesIn(requests),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExchangeFlowTest, AFailedResendEndsInTheReadersFailurePath) {
    readrequest(s, window.inputs);
    port->failing = {"write"};
    for (int frame = 0; frame < 10; ++frame) port->feedframe(live);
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
    for (int pass = 1; pass < 700; ++pass) {
        history.weights.clear();
        port->silence(1);
        readData(s);
        std::vector<std::string> shown;
        if (pass % 10 == 0) shown.push_back("wait " + std::to_string((700 - pass) / 10));
        if (pass + 1 >= comtimeoutwarning) shown.push_back("");
        if (pass + 1 == deletetimeout) shown.push_back("");  // the closed port shows none either
        ASSERT_EQ(history.weights, shown) << pass;
        ASSERT_EQ(s.isRun, pass + 1 < 700) << pass;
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
        {{live, "OK"}, "delete OK"},
        {{live, live}, "no delete-confirmation received"},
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
