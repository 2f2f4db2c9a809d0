#include <pugixml.hpp>

#include <cstdlib>
#include <functional>
#include <iterator>

#include "platform/encoding.h"
#include "settings/settings.h"
#include "settings/settingsfile.h"
#include "tests/support/workfolder.h"
#include "tests/support/file_limit.h"

namespace qan::test {
namespace {

using Items = std::vector<Table::Item>;

const std::string notread = "Setting-File could not be read, using defaultsettings for missing values";

class SettingsFileTest : public WorkFolderTest {
protected:
    std::string cwd() const { return std::filesystem::current_path().string(); }

    Items defaults() const {
        return {{"language", "en"}, {"unit", "kg"},       {"comport", "<please choose>"},
                {"channel", "01"},  {"baudrate", "9600"}, {"folder", cwd()}};
    }

    void expectsavefails(const std::function<std::string(const std::function<std::string()>&)>& attempt);
};

TEST_F(SettingsFileTest, FirstRunUsesTheDefaultsThenSavingWritesTheSixKeysAndAnEmptyExtended) {
    s.extendedsettings = "<left>over</left>";
    loadsettings(s);
    EXPECT_EQ(s.startupmessage, "Setting-File not found, using defaultsettings");
    EXPECT_EQ(s.settings.items(), defaults());
    EXPECT_EQ(s.extendedsettings, "");
    EXPECT_FALSE(s.quickstart);
    EXPECT_FALSE(std::filesystem::exists(settingsfile));

    EXPECT_TRUE(savesettings(s));
    EXPECT_EQ(loglines(), std::vector<std::string>{"Settings saved"});
    const std::string text = readback();
    EXPECT_NE(text.find("<comport>&lt;please choose&gt;</comport>"), std::string::npos) << text;
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(text.c_str()));
    const pugi::xml_node root = document.document_element();
    EXPECT_STREQ(root.name(), "settings");
    Items written;
    for (const pugi::xml_node& element : root.child("basic").children()) {
        EXPECT_FALSE(element.first_attribute());
        written.emplace_back(element.name(), element.text().get());
    }
    EXPECT_EQ(written, defaults());
    const pugi::xml_node extended = root.child("extended");
    ASSERT_TRUE(extended);
    EXPECT_FALSE(extended.first_child());
    EXPECT_EQ(std::string(root.last_child().name()), "extended");
}

std::string basic(const std::string& comport) {
    return "<language>de</language><unit>t</unit><comport>" + comport +
           "</comport><channel>05</channel><baudrate>19200</baudrate><folder>/data/scale</folder>";
}

const Items saved = {{"language", "de"}, {"unit", "t"},         {"comport", "<please choose>"},
                     {"channel", "05"},  {"baudrate", "19200"}, {"folder", "/data/scale"}};

// Loads `file`, checks what was read and that the file was left alone, then
// saves and loads again: the second reading must give the same.
TEST_F(SettingsFileTest, FilesRoundTripOrFallBackToTheDefaultsForWhatCannotBeRead) {
    const std::string full = "<?xml version=\"1.0\"?>\n<settings>\n  <basic>" + basic("&lt;please choose&gt;") +
                             "</basic>\n  <extended />\n</settings>\n";
    struct Case {
        std::string name;
        std::string file;
        Items settings;  // "." stands for the working folder
        std::string extended;
        bool complete;
    };
    std::vector<Case> cases = {
        {"extra keys and extended elements keep order and text",
         "<settings>\n <basic>\n  <language>en</language>\n  <printer>left tray</printer>\n  <unit>kg</unit>\n"
         "  <comport>COM3 - USB Serial Port (COM3)</comport>\n  <channel>12</channel>\n  <baudrate>9600</baudrate>\n"
         "  <folder>C:\\Waage &amp; Co</folder>\n  <zzz>last &lt;one&gt;</zzz>\n </basic>\n"
         " <extended>\n  <beta>two  words</beta>\n  <alpha>1 &lt; 2</alpha>\n  <empty/>\n </extended>\n</settings>",
         {{"language", "en"},
          {"printer", "left tray"},
          {"unit", "kg"},
          {"comport", "COM3 - USB Serial Port (COM3)"},
          {"channel", "12"},
          {"baudrate", "9600"},
          {"folder", "C:\\Waage & Co"},
          {"zzz", "last <one>"}},
         "<beta>two  words</beta><alpha>1 &lt; 2</alpha><empty/>",
         true},
        {"the escaped placeholder", full, saved, "", true},
        {"an extended section of one blank",
         "<settings><basic>" + basic("COM1") + "</basic><extended> </extended></settings>",
         {{"language", "de"},
          {"unit", "t"},
          {"comport", "COM1"},
          {"channel", "05"},
          {"baudrate", "19200"},
          {"folder", "/data/scale"}},
         " ",
         true},
        {"an instruction without a value",
         "<settings><basic>" + basic("COM1") + "</basic><extended><?mark ?><a/></extended></settings>",
         {{"language", "de"},
          {"unit", "t"},
          {"comport", "COM1"},
          {"channel", "05"},
          {"baudrate", "19200"},
          {"folder", "/data/scale"}},
         "<?mark ?><a/>",
         true},
        // The declaration names another encoding; the platform's is what counts.
        {"German placeholder in the platform encoding",
         tonative("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><settings><basic>" + basic("&lt;bitte wählen&gt;") +
                  "</basic><extended><ort>Köln</ort></extended></settings>"),
         {{"language", "de"},
          {"unit", "t"},
          {"comport", "<bitte wählen>"},
          {"channel", "05"},
          {"baudrate", "19200"},
          {"folder", "/data/scale"}},
         "<ort>Köln</ort>",
         true},
        {"malformed",
         "<settings><basic><language>de</basic></settings>",
         {{"language", "en"},
          {"unit", "kg"},
          {"comport", "<please choose>"},
          {"channel", "01"},
          {"baudrate", "9600"},
          {"folder", "."}},
         "",
         false},
        {"truncated",
         full.substr(0, full.size() / 2),
         {{"language", "en"},
          {"unit", "kg"},
          {"comport", "<please choose>"},
          {"channel", "01"},
          {"baudrate", "9600"},
          {"folder", "."}},
         "",
         false},
        {"empty",
         "",
         {{"language", "en"},
          {"unit", "kg"},
          {"comport", "<please choose>"},
          {"channel", "01"},
          {"baudrate", "9600"},
          {"folder", "."}},
         "",
         false},
        {"without extended",
         "<settings><basic>" + basic("COM1") + "</basic></settings>",
         {{"language", "de"},
          {"unit", "t"},
          {"comport", "COM1"},
          {"channel", "05"},
          {"baudrate", "19200"},
          {"folder", "/data/scale"}},
         "",
         false},
        // Nested elements in extended are passed through; in basic they are no value.
        {"repeated, nested and missing keys",
         "<settings><basic><language>en</language><channel>07</channel><unit><x>t</x></unit>"
         "<channel>09</channel><comport>COM2</comport></basic>"
         "<extended><group><a>1</a><a>2</a></group><!-- kept --></extended></settings>",
         {{"language", "en"},
          {"channel", "07"},
          {"comport", "COM2"},
          {"unit", "kg"},
          {"baudrate", "9600"},
          {"folder", "."}},
         "<group><a>1</a><a>2</a></group><!-- kept -->",
         false},
    };
    // A channel the link does not have counts as a missing one.
    for (const std::string channel : {"5", "29", "", "00", " 05"}) {
        std::string file = full;
        file.replace(file.find("<language>de"), 12, "<language>en");
        file.replace(file.find("<channel>05"), 11, "<channel>" + channel);
        Items settings = saved;
        settings[0].second = "en";
        settings[3].second = "01";
        cases.push_back({"channel '" + channel + "'", file, settings, "", false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writefile(c.file);
        State first;
        loadsettings(first);
        Items expected = c.settings;
        for (auto& [key, value] : expected)
            if (key == "folder" && value == ".") value = cwd();
        EXPECT_EQ(first.settings.items(), expected);
        EXPECT_EQ(first.extendedsettings, c.extended);
        EXPECT_EQ(first.startupmessage, c.complete ? "" : notread);
        EXPECT_EQ(readback(), c.file);

        first.window = &window;
        ASSERT_TRUE(savesettings(first));
        const std::string once = readback();
        State second;
        loadsettings(second);
        EXPECT_EQ(second.settings.items(), expected);
        EXPECT_EQ(second.extendedsettings, c.extended);
        EXPECT_EQ(second.startupmessage, "");
        second.window = &window;
        ASSERT_TRUE(savesettings(second));
        EXPECT_EQ(readback(), once);
    }
}

TEST_F(SettingsFileTest, OnlyAPortNameStartsConnected) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"COM3 - USB Serial Port (COM3)", true},
        {"/dev/ttyUSB0 - FT232R USB UART", true},
        {"/dev/pts/4", true},
        {"&lt;please choose&gt;", false},
        {"&lt;bitte wählen&gt;", false},
        {"", false},
        {"com3", false},
    };
    for (const auto& [comport, quickstart] : cases) {
        writefile("<settings><basic>" + basic(comport) + "</basic><extended/></settings>");
        State loaded;
        loadsettings(loaded);
        EXPECT_EQ(loaded.quickstart, quickstart) << comport;
    }
}

// The adapter is saved as the port list shows it now; an unplugged one is
// remembered, and one the list says the port lacks is forgotten.
TEST_F(SettingsFileTest, ASaveKeepsTheAdapterThePortListGivesForTheSavedPort) {
    struct Case {
        const char* what;
        std::vector<PortName> listed;
        bool lister = true;
        std::string saved;  // the adapter in the file afterwards; "" for no key
    };
    const Case cases[] = {
        {"listed with its adapter",
         {{"COM1", "", ""}, {"COM5", "USB Serial Port", "0403:6001 A10K"}},
         true,
         "0403:6001 A10K"},
        {"listed without one", {{"COM5", "Bluetooth link", ""}}, true, ""},
        {"not listed: unplugged", {{"COM1", "", "067b:2303"}}, true, "0403:6001"},
        {"no port list", {}, false, "0403:6001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writefile("<settings><basic>" + basic("COM5 - USB Serial Port") +
                  "<adapter>0403:6001</adapter><extra>kept</extra></basic><extended/></settings>");
        State loaded;
        loaded.window = &window;
        loadsettings(loaded);
        if (c.lister) loaded.listportnames = [&c] { return c.listed; };
        ASSERT_TRUE(savesettings(loaded));
        const std::string text = readback();
        EXPECT_EQ(text.find("<adapter>") != std::string::npos, !c.saved.empty()) << text;
        EXPECT_NE(text.find("<extra>kept</extra>"), std::string::npos) << text;
        State again;
        loadsettings(again);
        EXPECT_EQ(again.settings.get("adapter"), c.saved);
        EXPECT_EQ(again.settings.get("comport"), "COM5 - USB Serial Port");
    }

    // The placeholder of a language change names no port, and so no adapter.
    State loaded;
    loaded.window = &window;
    loadsettings(loaded);
    changelanguage(loaded, "de");
    EXPECT_EQ(readback().find("adapter"), std::string::npos) << readback();
}

TEST_F(SettingsFileTest, AFolderInTheFilesPlaceIsNeitherReadNorReplaced) {
    std::filesystem::create_directory(settingsfile);
    State loaded;
    loadsettings(loaded);
    EXPECT_EQ(loaded.settings.items(), defaults());
    EXPECT_EQ(loaded.startupmessage, notread);

    s.settings["comport"] = "COM4 - Prolific";
    const Table before = s.settings;
    EXPECT_FALSE(savesettings(s));
    EXPECT_EQ(loglines(), std::vector<std::string>{"Error: Save Settings failed"});
    EXPECT_EQ(s.settings, before);
    EXPECT_TRUE(std::filesystem::is_directory(settingsfile));
}

// A save that cannot reach the disk whole is no save: the old file stays.
std::string oldsettings() { return "<settings><basic>" + basic("COM1") + "</basic><extended/></settings>"; }

// A save that fails says so and leaves the old file, with no temporary file beside it.
void SettingsFileTest::expectsavefails(const std::function<std::string(const std::function<std::string()>&)>& attempt) {
    const std::string old = oldsettings();
    writefile(old);
    const auto save = [this] {
        s.messages.clear();
        return std::to_string(savesettings(s)) + " " + s.messages;
    };
    EXPECT_EQ(attempt(save), "0 Error: Save Settings failed\n");
    EXPECT_EQ(readback(), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 1);
}

// Other XML tools go by the declaration, so it names the encoding the bytes are in.
TEST_F(SettingsFileTest, TheDeclarationNamesTheEncodingTheFileIsWrittenIn) {
    struct Case {
        std::string chosen, declared;
    };
    const Case cases[] = {
#ifdef _WIN32
        // The ANSI code page of an English or German Wine.
        {"", "windows-1252"},
#else
        {"", "UTF-8"},
        {"windows-1252", "windows-1252"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declared);
        usenativeencoding(c.chosen);
        loadsettings(s);
        s.settings["folder"] = "C:\\Daten\\M\u00fcller";
        const bool saved = savesettings(s);
        const std::string text = readback();
        usenativeencoding("");
        ASSERT_TRUE(saved);
        EXPECT_EQ(text.substr(0, text.find('\n')), "<?xml version=\"1.0\" encoding=\"" + c.declared + "\"?>");
#ifndef _WIN32
        if (std::system("xmllint --version >/dev/null 2>&1") == 0) {
            EXPECT_EQ(std::system(("xmllint --noout " + std::string(settingsfile)).c_str()), 0) << text;
        }
#endif
        State again;
        usenativeencoding(c.chosen);
        loadsettings(again);
        usenativeencoding("");
        EXPECT_EQ(again.settings.get("folder"), "C:\\Daten\\M\u00fcller");
    }
}

TEST_F(SettingsFileTest, ASaveCutShortByAFullDiskFailsAndLeavesTheOldFile) {
    SKIP_WITHOUT_FILE_LIMIT();
    expectsavefails(
        [](const std::function<std::string()>& save) { return withfilelimit(oldsettings().size() + 10, save); });
}

TEST_F(SettingsFileTest, ASaveOfAFolderTheEncodingCannotHoldFailsAndLeavesTheOldFile) {
    expectsavefails([this](const std::function<std::string()>& save) {
        usenativeencoding("windows-1252");
        s.settings["folder"] = "C:\\Daten\\\u0141\u00f3d\u017a";
        const std::string result = save();
        usenativeencoding("");
        return result;
    });
}

TEST(ExtendedSetting, IsTheFirstPlainTextElementOfItsName) {
    const struct {
        const char* extended;
        std::optional<std::string> value;
    } cases[] = {
        {"<a>1</a><key> 12.5 </key><key>2</key>", " 12.5 "},
        {"<!-- a note --><key><![CDATA[7]]></key>", "7"},
        {"<key/>", ""},
        {"<key><inner>1</inner></key>", std::nullopt},
        {"<other>1</other>", std::nullopt},
        {"<key>1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(extendedsetting(c.extended, "key"), c.value) << c.extended;
}

TEST(ExtendedSetting, IsWrittenInThePlaceOfTheFirstOfItsNameOrAtTheEnd) {
    const struct {
        const char* extended;
        const char* written;
    } cases[] = {
        {"", "<key>1,2,300,400</key>"},
        {"<a>1</a><!-- a note -->", "<a>1</a><!-- a note --><key>1,2,300,400</key>"},
        {"<key>old</key><b/><key>second</key>", "<key>1,2,300,400</key><b/><key>second</key>"},
        {"<key><inner>1</inner></key>", "<key>1,2,300,400</key>"},
        {"<key/>", "<key>1,2,300,400</key>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extended);
        const std::string written = withextendedsetting(c.extended, "key", "1,2,300,400");
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(extendedsetting(written, "key"), "1,2,300,400");
    }
    EXPECT_THROW(withextendedsetting("<key>1", "key", "2"), std::runtime_error);
    EXPECT_THROW(withextendedsetting("</extended><x>", "key", "2"), std::runtime_error);
}

}  // namespace
}  // namespace qan::test
