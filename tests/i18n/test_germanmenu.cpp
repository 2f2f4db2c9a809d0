#include "app/loop.h"
#include "i18n/catalogue.h"
#include "mqtt/publishing.h"
#include "settings/settings.h"
#include "ui/window.h"
#include "tests/support/fake_endpoint.h"
#include "tests/support/fake_typer.h"
#include "tests/support/workfolder.h"

namespace qan::test {
namespace {

class GermanMenuTest : public WorkFolderTest {
protected:
    GermanMenuTest() {
        installcatalogues();
        selectcatalogue("de");
        out.str("");
    }
};

// The window sends the translated item texts; the loop must compare with them.
TEST_F(GermanMenuTest, MenuItemsActOnTheirGermanTexts) {
    window.events = {"Change Unit", "Einheit wechseln", "Aktuelle Einstellungen als Standard speichern", "Deutsch"};
    window.answers = {false};
    main(s);
    EXPECT_EQ(s.settings.get("unit"), "t");
    EXPECT_EQ(debuglines(), (std::vector<std::string>{"Unit changed", "Exit"}));
    EXPECT_EQ(loglines(), (std::vector<std::string>{"Einstellungen gespeichert", "Einstellungen gespeichert"}));
    EXPECT_EQ(window.questions,
              std::vector<std::string>{"Neustart empfohlen|Die neue Sprache gilt ab dem nächsten Start des "
                                       "Setup-Tools. Jetzt neu starten?"});
    State next;
    loadsettings(next);
    EXPECT_EQ(next.settings.get("unit"), "t");
    EXPECT_EQ(next.settings.get("language"), "de");
    EXPECT_EQ(next.settings.get("comport"), "<bitte wählen>");
}

// Switched on where no keys can be made: the cause in the operator's language.
TEST_F(GermanMenuTest, TypingSwitchedOnTellsWhyItCannotTypeInGerman) {
    FakeTyper typer;
    typer.unusable = {"no X server in this Wayland session", ""};
    s.typer = &typer;
    window.events = {"Gedruckte Gewichte in das aktive Programm tippen"};
    main(s);
    EXPECT_EQ(s.settings.get("typeweights"), "yes");
    EXPECT_EQ(loglines(), (std::vector<std::string>{"Gedruckte Gewichte werden in das aktive Programm getippt",
                                                    "Gewichte können nicht getippt werden: kein X-Server in dieser "
                                                    "Wayland-Sitzung"}));
}

// The endpoint's lines and its cause in the operator's language.
TEST_F(GermanMenuTest, TheLiveItemSaysWhereItServesAndWhyNotInGerman) {
    FakeEndpoint endpoint;
    endpoint.refusal = {"another program uses the port", ""};
    s.endpoint = &endpoint;
    s.settings["liveport"] = "8765";
    window.events = {"Live-Gewicht auf diesem PC bereitstellen", "Live-Gewicht auf diesem PC bereitstellen"};
    main(s);
    EXPECT_EQ(loglines(), (std::vector<std::string>{
                              "Das Live-Gewicht kann nicht bereitgestellt werden auf Port 8765: ein anderes Programm "
                              "belegt den Port",
                              "Das Live-Gewicht wird nicht mehr bereitgestellt",
                              "Das Live-Gewicht kann nicht bereitgestellt werden auf Port 8765: ein anderes Programm "
                              "belegt den Port",
                          }));
    endpoint.refusal = {};
    s.messages.clear();
    window.events = {"Live-Gewicht auf diesem PC bereitstellen", "Live-Gewicht auf diesem PC bereitstellen"};
    main(s);
    const std::string served = "Das Live-Gewicht wird nur auf diesem PC bereitgestellt: http://localhost:8765/weight";
    EXPECT_EQ(loglines(),
              (std::vector<std::string>{served, "Das Live-Gewicht wird nicht mehr bereitgestellt", served}));
}

// The dialog's texts and a store's failure in the operator's language; the
// cause is the system's.
TEST_F(GermanMenuTest, ThePasswordItemAsksAndTellsAFailureInGerman) {
#ifdef _WIN32
    GTEST_SKIP() << "the Credential Manager takes any password";
#else
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qan-test-bus", 1);
#endif
    s.settings["mqttuser"] = "scale7";
    window.events = {"Passwort für den Broker...", Queued(passwordevent, "", "geheim")};
    main(s);
    EXPECT_EQ(window.passwordasks,
              std::vector<std::string>{"Passwort für den Broker|Das Passwort des Broker-Benutzers scale7"});
    const std::vector<std::string> lines = loglines();
    ASSERT_EQ(lines.size(), 1u) << s.messages;
    EXPECT_TRUE(lines[0].starts_with("Das Passwort für den Broker ist nicht gespeichert: ")) << lines[0];
    EXPECT_EQ(s.messages.find("geheim"), std::string::npos);
}

}  // namespace
}  // namespace qan::test
