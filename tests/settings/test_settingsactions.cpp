#include "link/connection.h"
#include "settings/settings.h"
#include "tests/support/workfolder.h"
#include "typing/wedge.h"

namespace qan::test {
namespace {

class SettingsActionsTest : public WorkFolderTest {};

TEST_F(SettingsActionsTest, ChangeUnitTogglesKgAndTAndTurnsAnyOtherUnitIntoKg) {
    const std::vector<std::vector<std::string>> cases = {
        {"kg", "t", "kg"},
        {"t", "kg", "t"},
        {"lb", "kg", "t"},
        {"KG", "kg", "t"},
    };
    for (const auto& units : cases) {
        s.settings["unit"] = units[0];
        changeunit(s);
        EXPECT_EQ(s.settings.get("unit"), units[1]) << units[0];
        changeunit(s);
        EXPECT_EQ(s.settings.get("unit"), units[2]) << units[0];
    }
    EXPECT_EQ(debuglines(), std::vector<std::string>(2 * cases.size(), "Unit changed"));
    // Not saved by itself.
    EXPECT_FALSE(std::filesystem::exists(settingsfile));
}

// The typing switch is kept in a key of its own in basic, behind the six,
// once the settings are saved; it is not saved by itself.
TEST_F(SettingsActionsTest, TheTypingSwitchIsSavedWithTheSettingsAndReadBack) {
    switchtyping(s);
    EXPECT_FALSE(std::filesystem::exists(settingsfile));
    ASSERT_TRUE(savesettings(s));
    EXPECT_NE(readback().find("<folder>.</folder>\n    <typeweights>yes</typeweights>\n  </basic>"), std::string::npos)
        << readback();
    s.settings.clear();
    loadsettings(s);
    EXPECT_EQ(s.settings.get("typeweights"), "yes");
    switchtyping(s);
    EXPECT_EQ(s.settings.get("typeweights"), "no");
}

// A port that was saved is reset, and the log says so: a scheduled run that
// relied on it needs --port from now on.
TEST_F(SettingsActionsTest, ALanguageChangeSavesThePlaceholderAsksAndRestartsOnlyOnYes) {
    struct Case {
        std::string language;
        bool yes;
        std::string placeholder;
        std::string port = "COM3 - USB Serial Port (COM3)";
        std::string reset = "COM3";  // the device the log names; empty: no word of it
    };
    const std::vector<Case> cases = {
        {"de", false, "<bitte wählen>"},
        {"de", true, "<bitte wählen>"},
        // The language already active still stores the placeholder, saves and asks.
        {"en", false, "<please choose>"},
        {"en", true, "<please choose>"},
        {"de", false, "<bitte wählen>", "/dev/ttyUSB0", "/dev/ttyUSB0"},
        // No port was saved: nothing was reset.
        {"en", false, "<please choose>", "<bitte wählen>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language + (c.yes ? " yes " : " no ") + c.port);
        int restarts = 0;
        s.restart = [&restarts] { ++restarts; };
        s.settings["comport"] = c.port;
        s.messages.clear();
        window.questions.clear();
        window.answers = {c.yes};

        changelanguage(s, c.language);
        EXPECT_EQ(s.settings.get("language"), c.language);
        EXPECT_EQ(s.settings.get("comport"), c.placeholder);
        std::vector<std::string> lines{"Settings saved"};
        if (!c.reset.empty())
            lines.push_back(
                "The saved port was reset: runs without a window need --port until a port is saved again (" + c.reset +
                ")");
        EXPECT_EQ(loglines(), lines);
        EXPECT_EQ(window.questions,
                  std::vector<std::string>{"Restart recommended|The language change will take effect on next start of "
                                           "setup-tool. Restart now?"});
        EXPECT_EQ(restarts, c.yes ? 1 : 0);

        // What the next run reads: no connect by itself.
        State next;
        loadsettings(next);
        EXPECT_EQ(next.settings.get("language"), c.language);
        EXPECT_EQ(next.settings.get("comport"), c.placeholder);
        EXPECT_FALSE(next.quickstart);
    }
}

// The new run keeps the process id, so a port left open stays locked to it.
TEST_F(SettingsActionsTest, ARestartClosesAndReleasesAnOpenPortFirst) {
    window.inputs["comport"] = "COM3";
    connectdisconnect(s, window.inputs);
    ASSERT_TRUE(s.isRun);
    bool open = true;
    int released = 0;
    s.restart = [&] {
        open = port->open;
        released = port->released;
    };
    window.answers = {true};
    changelanguage(s, "de");
    EXPECT_FALSE(open);
    EXPECT_EQ(released, 1);
    EXPECT_FALSE(s.isRun);
}

TEST_F(SettingsActionsTest, ALanguageChangeThatCannotBeSavedOffersNoRestart) {
    std::filesystem::create_directory(settingsfile);
    bool restarted = false;
    s.restart = [&restarted] { restarted = true; };
    window.answers = {true};
    changelanguage(s, "de");
    EXPECT_EQ(loglines(), std::vector<std::string>{"Error: Save Settings failed"});
    EXPECT_TRUE(window.questions.empty());
    EXPECT_FALSE(restarted);
}

}  // namespace
}  // namespace qan::test
