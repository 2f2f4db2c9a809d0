// Serving the live weight switched by its setting and the menu's check item,
// on the fake endpoint: where it listens, what the log says, what is saved.
#include <gtest/gtest.h>

#include "app/loop.h"
#include "endpoint/live.h"
#include "settings/settings.h"
#include "tests/support/fake_endpoint.h"
#include "tests/support/quiet_run.h"
#include "tests/support/workfolder.h"

namespace qan::test {
namespace {

class LiveTest : public WorkFolderTest {
protected:
    LiveTest() { s.endpoint = &endpoint; }
    FakeEndpoint endpoint;
};

TEST_F(LiveTest, TheSettingNamesThePortOrServesNothing) {
    struct Case {
        std::string setting;
        std::vector<std::uint16_t> listened;
        LiveEnd end;
        std::vector<std::string> log;
    };
    const std::string served = "The live weight is served on this PC only: http://localhost:";
    const std::string notaport = ": the port number is not one from 1 to 65535 (";
    const std::vector<Case> cases = {
        {"", {}, LiveEnd::off, {}},
        {"8765", {8765}, LiveEnd::listening, {served + "8765/weight"}},
        {"1", {1}, LiveEnd::listening, {served + "1/weight"}},
        {"65535", {65535}, LiveEnd::listening, {served + "65535/weight"}},
        {"0", {}, LiveEnd::failed, {"The live weight cannot be served on port 0" + notaport + "0)"}},
        {"65536", {}, LiveEnd::failed, {"The live weight cannot be served on port 65536" + notaport + "65536)"}},
        {"000008765",
         {},
         LiveEnd::failed,
         {"The live weight cannot be served on port 000008765" + notaport + "000008765)"}},
        {" 8765", {}, LiveEnd::failed, {"The live weight cannot be served on port  8765" + notaport + " 8765)"}},
        {"-8765", {}, LiveEnd::failed, {"The live weight cannot be served on port -8765" + notaport + "-8765)"}},
        {"87a5", {}, LiveEnd::failed, {"The live weight cannot be served on port 87a5" + notaport + "87a5)"}},
        {"８７６５",
         {},
         LiveEnd::failed,
         {"The live weight cannot be served on port ８７６５" + notaport + "８７６５)"}},
        {std::string(100000, '8'),
         {},
         LiveEnd::failed,
         {"The live weight cannot be served on port " + std::string(100000, '8') + notaport + std::string(100000, '8') +
          ")"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("liveport '" + c.setting + "'");
        endpoint.listened.clear();
        s.messages.clear();
        s.live = {};
        s.settings["liveport"] = c.setting;
        startlive(s);
        EXPECT_EQ(endpoint.listened, c.listened);
        EXPECT_EQ(s.live.end, c.end);
        EXPECT_EQ(s.live.port, c.end == LiveEnd::listening ? c.listened.at(0) : 0);
        EXPECT_EQ(loglines(), c.log);
    }
}

// Port in use: the cause in words, and nothing is said to listen.
TEST_F(LiveTest, APortTheSystemRefusesIsReportedWithItsCause) {
    endpoint.refusal = {"another program uses the port", "The bound address is already in use"};
    s.settings["liveport"] = "8765";
    startlive(s);
    EXPECT_EQ(s.live.end, LiveEnd::failed);
    EXPECT_EQ(s.live.port, 0);
    EXPECT_EQ(s.live.cause, "another program uses the port");
    EXPECT_EQ(loglines(), std::vector<std::string>{"The live weight cannot be served on port 8765: another program "
                                                   "uses the port (The bound address is already in use)"});

    // Switched off and on again once the port is free.
    endpoint.refusal = {};
    switchlive(s);
    switchlive(s);
    EXPECT_EQ(s.live.end, LiveEnd::listening);
    EXPECT_EQ(s.live.port, 8765);
    EXPECT_TRUE(s.live.cause.empty());
    EXPECT_TRUE(endpoint.listening);
}

// Off empties the setting, so that saving keeps it off; on takes the number
// the settings file named back, until the program ends.
TEST_F(LiveTest, TheCheckItemSwitchesOffAndBackOnWithTheNumberOfTheSettingsFile) {
    s.settings["liveport"] = "8765";
    ASSERT_TRUE(savesettings(s));
    s.messages.clear();
    window.events = {livemenuitem, livemenuitem, livemenuitem, "Save Current Settings as default"};
    main(s);
    EXPECT_EQ(endpoint.listened, (std::vector<std::uint16_t>{8765, 8765}));
    EXPECT_EQ(endpoint.closes, 2);
    EXPECT_FALSE(endpoint.listening);
    // Told after every pass, so that the live clients hear what it changed.
    EXPECT_EQ(endpoint.changes, 4);
    EXPECT_EQ(s.live.end, LiveEnd::off);
    EXPECT_EQ(loglines(), (std::vector<std::string>{
                              "The live weight is served on this PC only: http://localhost:8765/weight",
                              "The live weight is no longer served",
                              "The live weight is served on this PC only: http://localhost:8765/weight",
                              "The live weight is no longer served",
                              "Settings saved",
                          }));
    State next;
    next.endpoint = &endpoint;
    loadsettings(next);
    EXPECT_EQ(next.settings.get("liveport"), "");
    startlive(next);
    EXPECT_EQ(endpoint.listened.size(), 2u);
}

// The origins are the user's own list: kept as written and saved back.
TEST_F(LiveTest, TheKeysAreSavedInBasicAndReadBack) {
    s.settings["liveport"] = "8765";
    s.settings["liveorigins"] = "http://localhost:8069 https://pos.example";
    ASSERT_TRUE(savesettings(s));
    EXPECT_NE(readback().find("<liveport>8765</liveport>\n    <liveorigins>http://localhost:8069 "
                              "https://pos.example</liveorigins>\n  </basic>"),
              std::string::npos)
        << readback();
    State next;
    loadsettings(next);
    EXPECT_EQ(next.settings.get("liveport"), "8765");
    EXPECT_EQ(next.settings.get("liveorigins"), "http://localhost:8069 https://pos.example");
}

// The runs without a window have no server: the setting says nothing there.
TEST_F(LiveTest, ARunWithoutAnEndpointServesNothingAndSaysNothing) {
    s.endpoint = nullptr;
    s.settings["liveport"] = "8765";
    startlive(s);
    EXPECT_EQ(s.live.end, LiveEnd::noendpoint);
    EXPECT_TRUE(loglines().empty());
}

// Whatever state they are handed, the runs without a window listen on nothing:
// nobody is there to switch it off.
TEST_F(LiveTest, TheRunsWithoutAWindowListenOnNothing) {
    s.settings["liveport"] = "8765";
    quietreaddata(s);
    EXPECT_TRUE(endpoint.listened.empty());
    EXPECT_EQ(s.live.end, LiveEnd::noendpoint);
}

}  // namespace
}  // namespace qan::test
