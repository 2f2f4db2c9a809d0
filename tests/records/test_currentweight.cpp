// Print and Add take only a weight the display shows from the open line:
// every way the port closes, a silent line, a scan, a channel switch, a
// download and a delete leave the window without one.
#include <gtest/gtest.h>

#include "link/exchange.h"
#include "link/findscales.h"
#include "records/journal.h"
#include "tests/records/records_fixture.h"
#include "tests/support/frames.h"

namespace qan::test {
namespace {

using Strings = std::vector<std::string>;
const std::string refused = "refused: no current weight from the scale";

struct Loss {
    const char* what;
    std::function<void(ConnectedTest&, State&, PortScript&)> make;
    bool connected;       // the port is still open afterwards
    std::string display;  // what the weight display shows then
    // What ends the exchange that `make` began, so that live frames count again.
    std::function<void(State&, PortScript&)> finish = {};
};

// Runs a whole scan as the loop does.
void scanall(State& s) {
    findscales(s);
    for (int steps = 0; s.scan.running && steps < 100000; ++steps) findscalesstep(s);
}

// The scale's answer "OK", taken by the reader.
void answerok(State& s, PortScript& port) {
    port.feedframe("OK");
    readData(s);
}

void PrintTo(const Loss& loss, std::ostream* os) { *os << loss.what; }

const Loss losses[] = {
    {"Disconnect", [](ConnectedTest&, State& s, PortScript&) { connectdisconnect(s, {}); }, false, ""},
    {"idle warning",
     [](ConnectedTest&, State& s, PortScript&) {
         for (int pass = 0; pass < comtimeoutwarning; ++pass) readData(s);
     },
     true, ""},
    {"idle timeout",
     [](ConnectedTest&, State& s, PortScript&) {
         for (int pass = 0; pass < comtimeout; ++pass) readData(s);
     },
     false, ""},
    {"giving up",
     [](ConnectedTest&, State& s, PortScript& port) {
         for (int i = 0; i < errormax; ++i) {
             port.reads.emplace_back(std::uint8_t{0xB5});
             readData(s);
         }
     },
     false, "Error"},
    {"failed speed change",
     [](ConnectedTest&, State& s, PortScript& port) {
         s.errorcount = errortreshold - 1;
         port.failing = {"open"};
         port.reads.emplace_back(ReadFailure{});
         readData(s);
         port.failing.clear();
     },
     false, ""},
    {"failure path",
     [](ConnectedTest&, State& s, PortScript& port) {
         Live bad;
         bad.ready = '2';
         port.feedframe(bad.text());
         readData(s);
     },
     false, ""},
    {"device gone",
     [](ConnectedTest&, State& s, PortScript& port) {
         port.reads.emplace_back(ReadFailure{PortFault::gone});
         readData(s);
     },
     false, "Error"},
    // The link is moved to other channels, or the scale is busy with its memory.
    {"Find scales", [](ConnectedTest&, State& s, PortScript&) { scanall(s); }, true, ""},
    {"port failure during a scan",
     [](ConnectedTest&, State& s, PortScript& port) {
         findscales(s);
         findscalesstep(s);
         port.reads.emplace_back(ReadFailure{});
         scanall(s);
     },
     false, ""},
    {"channel switch", [](ConnectedTest&, State& s, PortScript&) { switchchannel(s, "02"); }, true, ""},
    {"download",
     [](ConnectedTest&, State& s, PortScript& port) {
         readrequest(s, {{"folder", s.settings.get("folder")}});
         answerok(s, port);
     },
     true, "reading", answerok},
    {"delete",
     [](ConnectedTest&, State& s, PortScript& port) {
         deleterequest(s);
         answerok(s, port);
     },
     true, "", answerok},
};

class CurrentWeightTest : public ConnectedTest, public ::testing::WithParamInterface<Loss> {
protected:
    // A scan's channel passes after 100 looks at the time.
    CurrentWeightTest() { clock.tick = std::chrono::milliseconds(10); }
    void showlive(const std::string& weight) {
        Live live;
        live.weight = weight;
        port->feedframe(live.text());
        readData(s);
    }
};

TEST_P(CurrentWeightTest, NoWeightShownAndPrintAndAddRefuseUntilTheNextLiveFrame) {
    const Loss& loss = GetParam();
    showlive("001234");
    ASSERT_EQ(window.text["weight"], "12.34kg");
    ASSERT_EQ(window.background["ready"], "#0F0");
    s.messages.clear();

    loss.make(*this, s, *port);
    EXPECT_EQ(s.isRun, loss.connected);
    EXPECT_EQ(window.label["-connect-"], loss.connected ? "Disconnect" : "Connect");
    EXPECT_EQ(window.text["weight"], loss.display);
    EXPECT_EQ(window.background["ready"], "#F00");

    s.messages.clear();
    action_print(s);
    action_add(s);
    EXPECT_EQ(loglines(), (Strings{refused, refused}));
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(s.total, 0);
    EXPECT_TRUE(s.add.empty());
    EXPECT_EQ(window.text["weight"], loss.display);

    // A live frame of the line, open again, makes its weight current.
    if (loss.finish) loss.finish(s, *port);
    connect();
    showlive("000500");
    action_print(s);
    // A delete leaves its row in the archive log.
    const Strings written =
        std::string(loss.what) == "delete" ? Strings{"QAN-archive.csv", "QAN.csv"} : Strings{"QAN.csv"};
    EXPECT_EQ(files(), written);
    EXPECT_NE(content("QAN.csv").find("\"5.00\";\"0.00\""), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Losses, CurrentWeightTest, ::testing::ValuesIn(losses), [](const auto& info) {
    std::string name = info.param.what;
    for (char& c : name)
        if (c == ' ') c = '_';
    return name;
});

TEST_F(ConnectedTest, NoWeightBeforeTheFirstLiveFrameButAnOpenSeriesCanBeTotalledAfterADisconnect) {
    action_print(s);
    EXPECT_EQ(loglines(), Strings{refused});
    EXPECT_TRUE(files().empty());

    port->feedframe(Live{}.text());
    readData(s);
    s.messages.clear();
    action_add(s);
    ASSERT_EQ(s.add, Strings{"12.34"});
    connectdisconnect(s, {});
    // The scale's total key arrives on no line now; the button is what is left.
    action_total(s);
    EXPECT_TRUE(s.add.empty());
    EXPECT_NE(content("QAN.csv").find("\"1\";\"12.34\""), std::string::npos);
}

}  // namespace
}  // namespace qan::test
