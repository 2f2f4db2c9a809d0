// The command buttons as the event loop hands them to their handlers.
#include <gtest/gtest.h>

#include "app/loop.h"
#include "tests/records/records_fixture.h"
#include "tests/support/frames.h"

namespace qan::test {
namespace {

using namespace std::chrono_literals;

struct Button {
    const char* name;
    const char* event;
    std::vector<Bytes> writes;  // on the port
    const char* debug;          // the first diagnostic line of the pass
    std::vector<std::string> log;
    bool saved;           // the log ends with the journal's "data saved in"
    std::string journal;  // the row behind the date and the time
    // Without a journal row: the files written. The window closed on a delete
    // that went out unconfirmed, which the archive log records.
    std::vector<std::string> files = {};
};

void PrintTo(const Button& button, std::ostream* os) { *os << button.name; }

const Bytes tare = {0x07, 0x31, 0xCE, 0x03};
const Bytes zero = {0x07, 0x33, 0xCC, 0x03};

const Button buttons[] = {
    {"Delete", "-del-", {deletebytes}, "Delete pressed", {}, false, "", {"QAN-archive.csv"}},
    {"Tare", "-tara-", {tare, tare, tare}, "Tara pressed", {"Tara"}, false, ""},
    {"Zero", "-null-", {zero, zero, zero}, "Null pressed", {"Null"}, false, ""},
    {"Print", "-print-", {}, "Print pressed", {}, true, "\"07\";\"500\";\"0.0\"\r\n"},
    {"Add", "-add-", {}, "Add pressed", {"Add 500kg (Total: 500kg)"}, false, ""},
    {"Total", "-total-", {}, "Total pressed", {"Total: 0kg"}, true, "\"07\";\"0\"\r\n"},
};

class ButtonLoopTest : public ConnectedTest, public ::testing::WithParamInterface<Button> {};

TEST_P(ButtonLoopTest, ReachesItsHandlerThroughTheLoop) {
    const Button& button = GetParam();
    s.scalenumber = "07";
    s.weight = "500";
    s.taraweight = "0.0";
    s.weightcurrent = true;  // as a live frame leaves it
    out.str("");
    window.events = {button.event};
    main(s);

    EXPECT_EQ(port->writes, button.writes);
    EXPECT_EQ(debuglines().front(), button.debug);
    std::vector<std::string> log = button.log;
    if (button.saved) log.push_back("data saved in " + pathof("QAN.csv"));
    EXPECT_EQ(loglines(), log);
    if (button.journal.empty()) {
        EXPECT_EQ(files(), button.files);
    } else {
        EXPECT_EQ(content("QAN.csv"), "\"2021-03-04\";\"15:06:07\";" + button.journal);
    }
    // The pass and the closed window after it each waited at most 100 ms.
    EXPECT_EQ(window.timeouts, (std::vector<std::chrono::milliseconds>{100ms, 100ms}));
}

INSTANTIATE_TEST_SUITE_P(Buttons, ButtonLoopTest, ::testing::ValuesIn(buttons),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qan::test
