// Presses made while a record cut off half-way holds the reader in one call:
// Exit, the window's close and Disconnect do not wait for the idle timeout.
#include "app/loop.h"
#include "link/exchange.h"
#include "records/csv.h"
#include "tests/records/records_fixture.h"

namespace qan::test {
namespace {

using Strings = std::vector<std::string>;

constexpr const char* rescuename = "2021-03-04-15-06-07-rescued.csv";
constexpr std::size_t cutat = 30;
constexpr int silentpasses = 300;

struct Press {
    const char* name;
    Queued press;
    bool exits;
};

void PrintTo(const Press& press, std::ostream* os) { *os << press.name; }

class PressDuringCallTest : public ConnectedTest, public ::testing::WithParamInterface<Press> {
protected:
    // A download with one row so far, then half a record and a silent line.
    void cutdownload() {
        readrequest(s, window.inputs);
        port->feedframe("OK");
        port->feedframe(plainrecord());
        drain();
        ASSERT_EQ(s.received_dataset.size(), 1u);
        port->feed(plainrecord("ABCD2").substr(0, cutat));
        port->silence(silentpasses);
        port->calls.clear();
        s.messages.clear();
    }
};

TEST_P(PressDuringCallTest, IsTakenOnTheNextPassAfterTheRowsAreRescued) {
    const Press& press = GetParam();
    cutdownload();
    window.events = {press.press};
    readData(s);

    // Only the call's first pass read.
    EXPECT_EQ(port->reads.size(), cutat - 1 + silentpasses);
    EXPECT_EQ(files(), witharchive({rescuename}));
    EXPECT_EQ(content(rescuename), csvtext({plainrow}));
    const std::string rescued = "broken data saved in " + pathof(rescuename);
    EXPECT_EQ(made.size(), 1u);
    EXPECT_FALSE(port->open);
    if (press.exits) {
        EXPECT_EQ(loglines(), Strings{rescued});
        EXPECT_EQ(port->calls, (Strings{"flush", "close"}));
        EXPECT_EQ(s.mode, "exit");
        EXPECT_TRUE(window.closed);
        return;
    }
    EXPECT_EQ(loglines(), (Strings{rescued, "port closed"}));
    EXPECT_EQ(port->calls, Strings{"close"});
    EXPECT_FALSE(s.isRun);
    EXPECT_EQ(s.mode, "show");
    EXPECT_EQ(window.label["-connect-"], "Connect");
    EXPECT_FALSE(window.closed);
}

INSTANTIATE_TEST_SUITE_P(Presses, PressDuringCallTest,
                         ::testing::Values(Press{"Exit", "Exit", true}, Press{"Close", closedevent, true},
                                           Press{"Disconnect", "-connect-", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qan::test
