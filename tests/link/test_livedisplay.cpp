#include "tests/link/link_fixture.h"

namespace qan::test {
namespace {

using Strings = std::vector<std::string>;

class LiveDisplayTest : public LinkTest {
protected:
    void SetUp() override { connect(); }
};

TEST_F(LiveDisplayTest, LiveFramesDriveTheDisplayTheLampsAndTheScaleNumber) {
    struct Step {
        Live frame;
        std::string unit;
        std::string display;
        std::string weight;
        std::string taraweight;
        std::string ready;
        std::string tareflag;
        Strings log;  // new lines
    };
    const auto frame = [](std::string weight, char decimals, char tare, char ready, std::string scale,
                          std::string tara) { return Live{weight, decimals, tare, ready, scale, tara}; };
    const std::vector<Step> steps = {
        {frame("001234", '2', 'N', '1', "00", "000000"), "kg", "12.34kg", "12.34", "0.00", "#0F0", "#FFF", {}},
        {frame("-00050", '1', ' ', '0', "03", "000120"),
         "kg",
         "-5.0kg",
         "-5.0",
         "12.0",
         "#FF0",
         "#000",
         {"Receiving from Scale #03"}},
        {frame("  1234", '2', 'n', '1', "03", "-00050"), "t", "12.34t", "12.34", "-0.50", "#0F0", "#000", {}},
        {frame("-00000", '2', 'N', '1', "03", "+00007"), "kg", "0.00kg", "0.00", "0.07", "#0F0", "#FFF", {}},
        {frame("-00007", '3', 'N', '0', "0A", "000007"),
         "kg",
         "-0.007kg",
         "-0.007",
         "0.007",
         "#FF0",
         "#FFF",
         {"Receiving from Scale #0A"}},
        {frame("001234", '0', ' ', '1', "0A", "000000"), "kg", "1234kg", "1234", "0", "#0F0", "#000", {}},
    };
    Strings expectedlog;
    int pulse = 0;
    for (const Step& step : steps) {
        s.settings["unit"] = step.unit;
        port->feedframe(step.frame.text());
        readData(s);
        // The lamp is painted at the start of each pass, before the frame turned the pulse.
        EXPECT_EQ(window.background["pulsegraph"], pulse == 0 ? "#900" : "#F00");
        pulse = 1 - pulse;
        EXPECT_EQ(s.pulse, pulse);
        EXPECT_EQ(window.text["weight"], step.display);
        EXPECT_EQ(s.weight, step.weight);
        EXPECT_EQ(s.taraweight, step.taraweight);
        EXPECT_EQ(window.background["ready"], step.ready) << step.display;
        EXPECT_EQ(window.background["-flag-tara-"], step.tareflag) << step.display;
        // What the endpoint serves: the flags as the lamps show them.
        EXPECT_EQ(s.ready, step.ready == "#0F0") << step.display;
        EXPECT_EQ(s.tared, step.tareflag == "#FFF") << step.display;
        expectedlog.insert(expectedlog.end(), step.log.begin(), step.log.end());
        EXPECT_EQ(loglines(), expectedlog);
    }
    EXPECT_EQ(s.scalenumber, "0A");
}

TEST_F(LiveDisplayTest, OverlongFramesShowErrorCountOneErrorAndAreDropped) {
    for (const std::string& tail : Strings{"x", "OK", std::string(30, 'y')}) {
        s.weight = "7";
        port->feedframe(Live{}.text() + tail);
        port->feed("z");
        readData(s);
        EXPECT_EQ(window.text["weight"], "Error") << tail;
        EXPECT_EQ(s.errorcount, 1) << tail;
        EXPECT_EQ(s.weight, "7") << tail;
        EXPECT_EQ(port->reads.size(), 1u) << tail;
        // The next character received clears the count again.
        port->reads.clear();
        port->feed("\r");
        readData(s);
        EXPECT_EQ(s.errorcount, 0);
    }
}

}  // namespace
}  // namespace qan::test
