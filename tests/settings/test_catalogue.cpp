#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>

#include "i18n/catalogue.h"
#include "i18n/translate.h"
#include "tests/settings/workfolder.h"

namespace qan::test {
namespace {

// Every text the program looks up, exactly as it is written in the code.
const std::vector<std::string> keys = {
    "Setting-File not found, using defaultsettings", "kg", "<please choose>", "Settings",
    "Save Current Settings as default", "Change Unit", "Exit", "Help", "About...", "Language", "English", "German",
    "Connect", "Channel:", "Read Data", "Delete all Data", "Browse", "Tara", "Null", "Print", "Add", "Total", "weight",
    "connection - port", "channel - data", "path", "remote control", "log", "wait ", "COM-Port-Errors: ",
    "auto-changing baudrate to: ", "Disconnect", "auto baudrate-changing failed", "connection-errors", "Error",
    "Port closed", "broken data saved in ", "print pressed on scale #", "add pressed on scale #",
    "total pressed on scale #", "switch to ", "-mode", "Weight: ", "Receiving from Scale #", "no ACK received",
    "reading", "dataset(s) received", "trash", "data saved in", "File-Error", "no data received", "Scale-Error:",
    "receive-string not valid", "delete OK", "no delete-confirmation received", "COM Timeout: Port closed",
    "switching to channel", "Settings saved", "Error: Save Settings failed", "Error: save total-weight first",
    "opening", "COM error", "please choose COM-Port first", "port closed", "error read data",
    "read failed: no connection", "folder error", "error delete data", "delete failed: no connection",
    "error send tara", "error send null",
    "The language change will take effect on next start of setup-tool. Restart now?", "Restart recommended",
    "Setting-File could not be read, using defaultsettings for missing values", "Yes", "No",
    "Add failed: weight is not a number", "the port does not exist", "the port is open in another program",
    "no permission (dialout group)", "the device was removed or failed", "refused: no current weight from the scale"};

// The text of a quoted .po string, escapes undone.
std::string unquote(const std::string& line) {
    std::string text;
    const std::size_t start = line.find('"') + 1;
    for (std::size_t i = start; i + 1 < line.size(); ++i) {
        if (line[i] == '\\' && i + 2 < line.size()) {
            const char c = line[++i];
            text += c == 'n' ? '\n' : c == 't' ? '\t' : c;
        } else {
            text += line[i];
        }
    }
    return text;
}

// The entries of a compiled catalogue, read back by gettext's own tool.
std::map<std::string, std::string> entries(const std::string& language) {
    const std::string command = std::string(QAN_MSGUNFMT) + " --no-wrap " + QAN_LOCALE_DIR + "/" + language +
                                "/LC_MESSAGES/qan-com.mo";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run msgunfmt");
    std::map<std::string, std::string> found;
    std::string id, str, line;
    std::string* current = nullptr;
    const auto finish = [&] {
        if (!id.empty()) found[id] = str;
        id.clear();
        str.clear();
    };
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        line = buffer;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (line.starts_with("msgid ")) {
            finish();
            current = &id;
        } else if (line.starts_with("msgstr ")) {
            current = &str;
        } else if (!line.starts_with("\"")) {
            continue;
        }
        if (current) *current += unquote(line);
    }
    finish();
    EXPECT_EQ(::pclose(pipe), 0) << command;
    return found;
}

class CatalogueTest : public WorkFolderTest {};

TEST_F(CatalogueTest, EveryKeyIsInBothBuiltCatalogues) {
    EXPECT_EQ(keys.size(), 82u);
    for (const std::string language : {"de", "en"}) {
        const auto found = entries(language);
        EXPECT_EQ(found.size(), keys.size()) << language;
        for (const std::string& key : keys) {
            const auto entry = found.find(key);
            ASSERT_NE(entry, found.end()) << language << ": " << key;
            EXPECT_FALSE(entry->second.empty()) << language << ": " << key;
            EXPECT_EQ(entry->second.ends_with(' '), key.ends_with(' ')) << language << ": " << key;
            if (language == std::string("en")) {
                EXPECT_EQ(entry->second, key);
            }
        }
    }
}

TEST_F(CatalogueTest, GermanLabelsWithEnglishForMissingKeysAndTheKeysWithoutACatalogue) {
    const std::vector<std::pair<std::string, std::string>> german = {
        {"Settings", "Einstellungen"},
        {"Save Current Settings as default", "Aktuelle Einstellungen als Standard speichern"},
        {"Change Unit", "Einheit wechseln"},
        {"Exit", "Beenden"},
        {"German", "Deutsch"},
        {"connection - port", "Verbindung - Port"},
        {"remote control", "Fernbedienung"},
        {"Connect", "Verbinden"},
        {"Delete all Data", "Alle Daten löschen"},
        {"Tara", "Tara"},
        {"<please choose>", "<bitte wählen>"},
        {"wait ", "warte "},
        {"A text no catalogue holds", "A text no catalogue holds"},
        {"", ""},
    };
    installcatalogues();
    selectcatalogue("de");
    for (const auto& [key, text] : german) EXPECT_EQ(translate(key), text) << key;

    selectcatalogue("en");
    for (const auto& [key, text] : german) EXPECT_EQ(translate(key), key);

    // Without a readable catalogue the keys are shown, and nothing fails:
    // neither at the selection nor at a lookup the library reads lazily.
    const std::string built = [] {
        std::ifstream file("locale/de/LC_MESSAGES/qan-com.mo", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }();
    ASSERT_GT(built.size(), 28u);
    std::string badhash = built;  // every slot of the hash table names an entry past the last
    std::uint32_t slots = 0, at = 0;
    std::memcpy(&slots, built.data() + 20, 4);
    std::memcpy(&at, built.data() + 24, 4);
    ASSERT_GT(slots, 0u);
    for (std::uint32_t slot = 0; slot < slots; ++slot) std::memset(badhash.data() + at + slot * 4, 0x7f, 4);
    std::filesystem::remove_all("locale/de");
    const std::vector<std::string> broken = {"", "garbage", "nocharset", "truncated", "badhash"};
    for (const std::string& kind : broken) {
        SCOPED_TRACE(kind);
        std::filesystem::create_directories("locale/de/LC_MESSAGES");
        if (kind == "garbage") std::ofstream("locale/de/LC_MESSAGES/qan-com.mo") << "not a catalogue";
        if (kind == "truncated")
            std::ofstream("locale/de/LC_MESSAGES/qan-com.mo", std::ios::binary) << built.substr(0, built.size() * 2 / 3);
        if (kind == "badhash") std::ofstream("locale/de/LC_MESSAGES/qan-com.mo", std::ios::binary) << badhash;
        if (kind == "nocharset") {
            std::ofstream("plain.po") << "msgid \"Exit\"\nmsgstr \"Beenden\"\n";
            ASSERT_EQ(std::system((std::string(QAN_MSGFMT) + " -o locale/de/LC_MESSAGES/qan-com.mo plain.po").c_str()),
                      0);
        }
        selectcatalogue("en");
        selectcatalogue("de");
        for (const auto& [key, text] : german) EXPECT_EQ(translate(key), key);
        std::filesystem::remove_all("locale/de");
    }
}

}  // namespace
}  // namespace qan::test
