// The printed weight typed into the focused program, on the fake typer:
// which Print outcomes type, and exactly what.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/constants.h"
#include "app/loop.h"
#include "records/journal.h"
#include "tests/records/records_fixture.h"
#include "tests/support/fake_typer.h"
#include "tests/support/frames.h"
#include "tests/support/quiet_run.h"
#include "typing/wedge.h"

namespace qan::test {
namespace {

using Typed = FakeTyper::Typed;

class WedgeTest : public RecordsTest {
protected:
    WedgeTest() {
        s.typer = &typer;
        s.settings["typeweights"] = "yes";
        s.settings["typeseparator"] = ".";
        s.weight = "12.34";
        s.weightcurrent = true;
    }
    std::string journal() const { return files().empty() ? "" : content("QAN.csv"); }

    FakeTyper typer;
};

// What stands in the way of the Print, if anything.
enum class Before { nothing, settingoff, settingempty, seriesopen, stale, folderlost };

struct OutcomeCase {
    const char* name;
    Before before;
    bool typed;
};

void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }

class PrintOutcomeTest : public WedgeTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(PrintOutcomeTest, OnlyAPrintThatWroteItsRowTypes) {
    const OutcomeCase& c = GetParam();
    switch (c.before) {
    case Before::nothing: break;
    case Before::settingoff: s.settings["typeweights"] = "no"; break;
    case Before::settingempty: s.settings["typeweights"] = ""; break;
    case Before::seriesopen: s.total = 5; break;
    case Before::stale: s.weightcurrent = false; break;
    case Before::folderlost: losefolder(); break;
    }
    // The row is on disk by the time the keys go.
    std::string rowthen;
    typer.ontype = [this, &rowthen] { rowthen = journal(); };
    action_print(s);
    EXPECT_EQ(typer.typed.size(), c.typed ? 1u : 0u);
    EXPECT_EQ(!rowthen.empty(), c.typed);
    EXPECT_EQ(s.typing.end == TypeEnd::typed, c.typed);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, PrintOutcomeTest,
                         ::testing::Values(OutcomeCase{"Written", Before::nothing, true},
                                           OutcomeCase{"SettingOff", Before::settingoff, false},
                                           OutcomeCase{"SettingEmpty", Before::settingempty, false},
                                           OutcomeCase{"SeriesOpen", Before::seriesopen, false},
                                           OutcomeCase{"NoCurrentWeight", Before::stale, false},
                                           OutcomeCase{"WriteFailed", Before::folderlost, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WedgeTest, AddAndTotalNeverType) {
    s.weight = "500";
    action_add(s);
    action_total(s);
    EXPECT_TRUE(typer.typed.empty());
    EXPECT_FALSE(journal().empty());
}

struct TypedCase {
    std::string weight, separator, unit, typeunit, ending;
    Typed typed;
};

void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.weight << " " << c.separator << " " << c.unit; }

class TypedTextTest : public WedgeTest, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(TypedTextTest, IsTheJournalsWeightWithTheChosenSeparatorUnitAndEnding) {
    const TypedCase& c = GetParam();
    s.weight = c.weight;
    s.settings["typeseparator"] = c.separator;
    s.settings["unit"] = c.unit;
    s.settings["typeunit"] = c.typeunit;
    s.settings["typeending"] = c.ending;
    action_print(s);
    EXPECT_EQ(typer.typed, std::vector<Typed>{c.typed});
    EXPECT_EQ(s.typing.text, c.typed.text);
    // The journal keeps the weight as it came.
    EXPECT_NE(journal().find("\"" + c.weight + "\""), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Texts, TypedTextTest,
                         ::testing::Values(TypedCase{"12.34", ".", "kg", "", "", {"12.34", Ending::enter}},
                                           TypedCase{"12.34", ",", "kg", "", "enter", {"12,34", Ending::enter}},
                                           TypedCase{"-0.5", ",", "kg", "no", "tab", {"-0,5", Ending::tab}},
                                           TypedCase{"1234", ",", "kg", "", "none", {"1234", Ending::none}},
                                           TypedCase{"12.34", ".", "kg", "yes", "bogus", {"12.34kg", Ending::enter}},
                                           TypedCase{"12.34", ",", "t", "yes", "", {"12,34t", Ending::enter}},
                                           // A unit from the settings file other than the two is not typed.
                                           TypedCase{"12.34", ".", "lb\n", "yes", "", {"12.34", Ending::enter}}));

// Nothing but the number reaches the keys, whatever the weight came to hold.
TEST_F(WedgeTest, AWeightThatIsNoPlainNumberTypesNothing) {
    for (const std::string weight : {"12.34\x1b[A", "1 2", "12;rm"}) {
        s.weight = weight;
        s.messages.clear();
        s.typing = {};
        action_print(s);
        EXPECT_TRUE(typer.typed.empty()) << weight;
        EXPECT_EQ(s.typing.end, TypeEnd::failed);
        EXPECT_TRUE(logged("Weights cannot be typed: the weight is not a number (" + weight + ")")) << weight;
    }
}

TEST_F(WedgeTest, OurOwnWindowActiveTypesNothingAndIsToldOnce) {
    window.isactive = true;
    action_print(s);
    action_print(s);
    EXPECT_TRUE(typer.typed.empty());
    EXPECT_EQ(s.typing.end, TypeEnd::ownwindow);
    const auto told = [this] {
        const auto lines = loglines();
        return std::count(lines.begin(), lines.end(), "Nothing typed: the active window is this one");
    };
    EXPECT_EQ(told(), 1);
    // Another program active again: it types.
    window.isactive = false;
    action_print(s);
    EXPECT_EQ(typer.typed.size(), 1u);
    // Switched off and on, the operator is told again.
    switchtyping(s);
    switchtyping(s);
    window.isactive = true;
    action_print(s);
    EXPECT_EQ(told(), 2);
}

// A Print shows its text for a second without holding up the loop: a Print
// that comes within that second is written and typed as it comes, and live
// frames meanwhile leave "PRINT" on the display until the second is over.
TEST_F(WedgeTest, APrintWithinTheSecondOfTheLastIsTypedAsItComes) {
    const std::string printkey =
        "\x02"
        "22\x02"
        "22";
    connect();
    port->feedframe(Live{}.text());
    drain();
    std::vector<std::chrono::milliseconds> typedat;
    typer.ontype = [&] { typedat.push_back(clock.uptime()); };
    for (const std::string& frame : {printkey, Live{}.text(), printkey, Live{}.text()}) port->feedframe(frame);
    drain();
    ASSERT_EQ(typedat.size(), 2u);
    EXPECT_EQ(typedat[1] - typedat[0], std::chrono::milliseconds(0));
    EXPECT_EQ(std::count(clock.sleeps.begin(), clock.sleeps.end(), std::chrono::milliseconds(1000)), 0);
    EXPECT_EQ(window.text["weight"], "PRINT");
    clock.sleep(std::chrono::milliseconds(1000));
    port->feedframe(Live{}.text());
    drain();
    EXPECT_EQ(window.text["weight"], "12.34kg");
}

// A key the operator holds (Ctrl, Alt) would turn the weight into shortcuts:
// each Print waits, within its bound, for them to be let go.
struct HeldCase {
    const char* name;
    int heldlooks;  // looks at the keyboard that find keys held; -1: all of them
    bool typed;
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

class HeldKeysTest : public WedgeTest, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HeldKeysTest, APrintTypesOnceTheyAreLetGoOrNotAtAll) {
    const HeldCase& c = GetParam();
    int left = 0;
    typer.holding = [&left]() -> std::string {
        if (left == 0) return "";
        if (left > 0) --left;
        return "Control_L";
    };
    const auto waited = [this] {
        return heldkeyslook * std::count(clock.sleeps.begin(), clock.sleeps.end(), heldkeyslook);
    };
    for (int print = 0; print < 2; ++print) {
        left = c.heldlooks;
        clock.sleeps.clear();
        action_print(s);
        EXPECT_EQ(typer.typed.size(), c.typed ? print + 1u : 0u);
        EXPECT_EQ(s.typing.end, c.typed ? TypeEnd::typed : TypeEnd::keysheld);
        if (c.heldlooks >= 0)
            EXPECT_EQ(waited(), c.heldlooks * heldkeyslook);
        else
            EXPECT_TRUE(waited() >= heldkeyswait && waited() < heldkeyswait + heldkeyslook) << waited().count();
    }
    const std::vector<std::string> lines = loglines();
    // Told on every Print it stops; the rows are written all the same.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Nothing typed: keys were held down on the keyboard (Control_L)"),
              c.typed ? 0 : 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "data saved in " + pathof("QAN.csv")), 2);
}

INSTANTIATE_TEST_SUITE_P(Keys, HeldKeysTest,
                         ::testing::Values(HeldCase{"NoneHeld", 0, true}, HeldCase{"LetGoInTime", 30, true},
                                           HeldCase{"HeldPastTheBound", -1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WedgeTest, WhereNoKeysCanBeMadeTheCauseIsLoggedOnSwitchingOnAndOnTheFirstPrint) {
    typer.unusable = {"no X server in this Wayland session", ""};
    const std::string line = "Weights cannot be typed: no X server in this Wayland session";
    s.settings["typeweights"] = "no";
    switchtyping(s);
    EXPECT_EQ(s.settings.get("typeweights"), "yes");
    EXPECT_EQ(loglines(), (std::vector<std::string>{"Printed weights are typed into the active program", line}));

    // A run that starts with the setting on is told on its first Print.
    s.messages.clear();
    s.typing = {};
    action_print(s);
    action_print(s);
    const std::vector<std::string> lines = loglines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1);
    EXPECT_EQ(s.typing.end, TypeEnd::failed);
    EXPECT_EQ(s.typing.cause, "no X server in this Wayland session");
    const auto debugs = debuglines();
    // Each time in the diagnostic lines: on switching on and on both Prints.
    EXPECT_EQ(std::count(debugs.begin(), debugs.end(), "typing failed: no X server in this Wayland session"), 3);

    // Another cause is told as it comes, with the system's detail.
    typer.unusable = {};
    typer.refusal = {"the system refused the keys", "X error 2"};
    action_print(s);
    EXPECT_EQ(loglines().back(), "data saved in " + pathof("QAN.csv"));
    EXPECT_TRUE(logged("Weights cannot be typed: the system refused the keys (X error 2)"));

    switchtyping(s);
    EXPECT_EQ(s.settings.get("typeweights"), "no");
    EXPECT_EQ(loglines().back(), "Printed weights are no longer typed");
}

// The check item's event, as the window sends it.
TEST_F(WedgeTest, TheMenuItemSwitchesTheSetting) {
    s.settings["typeweights"] = "no";
    window.events = {typingmenuitem};
    main(s);
    EXPECT_EQ(s.settings.get("typeweights"), "yes");
    EXPECT_TRUE(logged("Printed weights are typed into the active program"));
}

// The scale's print key reaches the runs without a window as well; they
// write its row and type nothing.
TEST_F(WedgeTest, TheRunsWithoutAWindowNeverType) {
    s.settings["comport"] = "COM1 - scripted";
    port->feedframe(Live{}.text());
    port->feedframe(
        "\x02"
        "22"
        "\x02"
        "22");
    port->answer = [](PortScript& line, const Bytes& bytes) {
        if (bytes == readbytes) line.feedframe("OK"), line.feedframe("OK");
    };
    quietreaddata(s);
    EXPECT_NE(journal().find("\"12.34\";\"0.00\""), std::string::npos);
    EXPECT_TRUE(typer.typed.empty());
    EXPECT_EQ(s.typing.end, TypeEnd::notyper);
}

}  // namespace
}  // namespace qan::test
