#include <filesystem>

#include "core/buildinfo.h"
#include "app/loop.h"
#include "tests/support/core_fixture.h"
#include "tests/support/frames.h"

namespace qan::test {
namespace {

using namespace std::chrono_literals;

class LoopTest : public CoreTest {};

TEST_F(LoopTest, ExitMenuAndClosedWindowEndTheLoopAfterTheExitWait) {
    for (const bool menu : {true, false}) {
        State fresh;
        fresh.window = &window;
        fresh.clock = &clock;
        window.closed = false;
        clock.sleeps.clear();
        window.events.clear();
        if (menu) window.events = {timeoutevent, "Exit", "-connect-"};
        main(fresh);
        EXPECT_EQ(fresh.mode, "exit");
        EXPECT_EQ(fresh.newmode, "exit");
        EXPECT_EQ(clock.sleeps, std::vector<std::chrono::milliseconds>{200ms});
        EXPECT_TRUE(window.closed);
        // The pass after Exit never runs.
        EXPECT_EQ(window.events.size(), menu ? 1u : 0u);
    }
    EXPECT_EQ(debuglines(), (std::vector<std::string>{"Exit", "Exit"}));
}

TEST_F(LoopTest, FolderFieldTurnsRedAndWhiteAsItIsTypedAndOnlyADirectoryIsKept) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "qan-loop-folder";
    std::filesystem::create_directories(dir);
    const std::string good = dir.string();
    struct Step {
        std::string typed;
        std::string background;
        std::string kept;
    };
    const std::vector<Step> steps = {
        {good + "x", "#F00", "."},
        {good, "#FFF", good},
        {good + "/missing", "#F00", good},
        {"", "#F00", good},
    };
    for (const Step& step : steps) {
        window.inputs["folder"] = step.typed;
        window.events = {"folder"};
        main(s);
        EXPECT_EQ(window.background["folder"], step.background) << step.typed;
        EXPECT_EQ(s.settings.get("folder"), step.kept) << step.typed;
    }
    std::filesystem::remove_all(dir);
}

TEST_F(LoopTest, AboutShowsTheProgramAndTheContactAddress) {
    window.events = {"About..."};
    main(s);
    ASSERT_EQ(window.popups.size(), 1u);
    EXPECT_EQ(window.popups[0], std::string("QAN-Setup-Tool\n") + contactemail);
}

TEST_F(LoopTest, APassWithoutAnEventWaitsOnceAndDoesNothingElse) {
    window.events = {timeoutevent, timeoutevent};
    main(s);
    EXPECT_EQ(window.reads, 3);
    EXPECT_EQ(window.timeouts, (std::vector<std::chrono::milliseconds>{100ms, 100ms, 100ms}));
    EXPECT_TRUE(window.popups.empty());
    EXPECT_EQ(s.messages, "");
    EXPECT_EQ(window.repaints, 0);
}

TEST_F(LoopTest, StepsOfOnePassRunInOrder) {
    // Start-up connect, then the reader, then the Read Data handler, all in the first pass:
    // the request already finds the port connected and sends the read command.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "qan-loop-order";
    std::filesystem::create_directories(dir);
    s.quickstart = true;
    window.inputs["comport"] = "COM3 - USB Serial Port (COM3)";
    window.inputs["folder"] = dir.string();
    window.events = {"-read-"};
    main(s);
    EXPECT_EQ(made, std::vector<std::string>{"COM3 9600"});
    // The channel the start-up connect sends, then the request.
    const Bytes channel = {'0', '0', '#', 'f', '0', '1', 0x03};
    EXPECT_EQ(port->writes, (std::vector<Bytes>{channel, channel, channel, readbytes}));
    EXPECT_EQ(s.waitforok, 1);
    std::filesystem::remove_all(dir);
}

TEST_F(LoopTest, AChannelChosenWithExitIsSwitchedBeforeTheLoopEnds) {
    s.quickstart = true;
    window.inputs["comport"] = "COM3";
    window.events = {timeoutevent};
    main(s);
    ASSERT_TRUE(s.isRun);
    port->writes.clear();
    window.inputs["-channel-"] = "12";
    window.events = {"Exit"};
    main(s);
    EXPECT_EQ(port->writes.size(), 3u);
    EXPECT_EQ(s.settings.get("channel"), "12");
    EXPECT_EQ(s.mode, "exit");
}

}  // namespace
}  // namespace qan::test
