#include "app/loop.h"
#include "i18n/catalogue.h"
#include "settings/settings.h"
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

}  // namespace
}  // namespace qan::test
