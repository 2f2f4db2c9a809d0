#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <cstring>
#include <iterator>
#include <map>

#include "i18n/catalogue.h"
#include "i18n/translate.h"
#include "tests/support/workfolder.h"

namespace qan::test {
namespace {

// Every text the program looks up, exactly as it is written in the code.
const std::vector<std::string> keys = {"Setting-File not found, using defaultsettings",
                                       "kg",
                                       "<please choose>",
                                       "Settings",
                                       "Save Current Settings as default",
                                       "Change Unit",
                                       "Exit",
                                       "Help",
                                       "About...",
                                       "Language",
                                       "English",
                                       "German",
                                       "Connect",
                                       "Channel:",
                                       "Read Data",
                                       "Delete all Data",
                                       "Browse",
                                       "Tara",
                                       "Null",
                                       "Print",
                                       "Add",
                                       "Total",
                                       "weight",
                                       "connection - port",
                                       "channel - data",
                                       "path",
                                       "remote control",
                                       "log",
                                       "wait ",
                                       "COM-Port-Errors: ",
                                       "auto-changing baudrate to: ",
                                       "Disconnect",
                                       "auto baudrate-changing failed",
                                       "connection-errors",
                                       "Error",
                                       "Port closed",
                                       "broken data saved in ",
                                       "print pressed on scale #",
                                       "add pressed on scale #",
                                       "total pressed on scale #",
                                       "switch to ",
                                       "-mode",
                                       "Weight: ",
                                       "Receiving from Scale #",
                                       "no ACK received",
                                       "reading",
                                       "dataset(s) received",
                                       "trash",
                                       "data saved in",
                                       "File-Error",
                                       "no data received",
                                       "Scale-Error:",
                                       "receive-string not valid",
                                       "delete OK",
                                       "no delete-confirmation received",
                                       "COM Timeout: Port closed",
                                       "switching to channel",
                                       "Settings saved",
                                       "Error: Save Settings failed",
                                       "Error: save total-weight first",
                                       "opening",
                                       "COM error",
                                       "please choose COM-Port first",
                                       "port closed",
                                       "error read data",
                                       "read failed: no connection",
                                       "folder error",
                                       "error delete data",
                                       "delete failed: no connection",
                                       "error send tara",
                                       "error send null",
                                       "tara not sent: no connection",
                                       "null not sent: no connection",
                                       "The language change will take effect on next start of setup-tool. Restart now?",
                                       "The saved port was reset: runs without a window need --port until a "
                                       "port is saved again",
                                       "Restart recommended",
                                       "Setting-File could not be read, using defaultsettings for missing values",
                                       "Yes",
                                       "No",
                                       "Add failed: weight is not a number",
                                       "the disk is full",
                                       "the folder or the file is read-only",
                                       "the folder does not exist",
                                       "the file is open in another program",
                                       "Find scales",
                                       "finding scales on channels 01 to 28",
                                       "found on channel",
                                       "Scale #",
                                       "scale(s) found",
                                       "Find scales stopped",
                                       "find scales failed: no connection",
                                       "find scales: wait until the exchange with the scale has ended",
                                       "port cannot be opened:",
                                       "memory not deleted:",
                                       "no connection",
                                       "the download was not clean",
                                       "the port does not exist",
                                       "the port is open in another program",
                                       "no permission (dialout group)",
                                       "the device was removed or failed",
                                       "refused: no current weight from the scale",
                                       "download cut off: the scale sent no end",
                                       "the download was cut off",
                                       "the download file could not be written",
                                       "the download did not end with the scale's end",
                                       "records came after the download's end",
                                       "the scale did not return to its live weight",
                                       "a record after the download's end is lost",
                                       "stopped",
                                       "stopped after the delete command: the scale did not confirm it",
                                       "not found; the same adapter is now",
                                       "Type printed weights into the active program",
                                       "Printed weights are typed into the active program",
                                       "Printed weights are no longer typed",
                                       "Nothing typed: the active window is this one",
                                       "Nothing typed: keys were held down on the keyboard",
                                       "Weights cannot be typed:",
                                       "no X server in this Wayland session",
                                       "no X display",
                                       "the X server cannot be reached",
                                       "the X server has no XTest extension",
                                       "the keyboard layout cannot be read",
                                       "the keyboard layout has no key for",
                                       "the system refused the keys",
                                       "the weight is not a number",

                                       "Serve the live weight on this PC",
                                       "The live weight is served on this PC only:",
                                       "The live weight is no longer served",
                                       "The live weight cannot be served on port",
                                       "the port number is not one from 1 to 65535",
                                       "another program uses the port",
                                       "the system does not allow this port",
                                       "the system refused to listen",

                                       "Archive",
                                       "Check the archive",
                                       "intact:",
                                       "changed:",
                                       "missing:",
                                       "not in the archive log:",
                                       "no checksum file:",
                                       "cannot be read:",
                                       "no archive log in this folder",
                                       "an unfinished download:",
                                       "the check was stopped",
                                       "the chain does not hold from row",
                                       "row, the chain is whole",
                                       "rows, the chain is whole",
                                       "last row",
                                       "archive intact",
                                       "archive not intact",

                                       "Publish to the site's broker",
                                       "Publishing to the broker",
                                       "Publishing to the broker is off",
                                       "message(s) waiting",
                                       "The broker is reached:",
                                       "The broker is lost:",
                                       "The broker cannot be reached:",
                                       "tried again in",
                                       "The broker cannot be used:",
                                       "The outbox was damaged:",
                                       "line(s) kept in",
                                       "the outbox cannot be read",
                                       "The outbox is full: new messages wait in the CSV files only",
                                       "The outbox cannot be written",
                                       "the certificate and its key come together",
                                       "the topic prefix is empty",
                                       "the topic prefix holds \"+\", \"#\" or a NUL character",
                                       "the topic prefix begins with \"$\"",
                                       "the topic prefix is no UTF-8 text",
                                       "host not found",
                                       "connection refused",
                                       "the certificate is not trusted",
                                       "user or password refused",
                                       "the connection was lost",
                                       "the broker refused the connection",
                                       "no answer from the broker",
                                       "the TLS settings cannot be used",
                                       "The broker's password cannot be read:",
                                       "the MQTT library cannot be loaded",
                                       "Broker password...",
                                       "Broker password",
                                       "No user is set for the broker (mqttuser in the settings file): the "
                                       "password is used once one is.",
                                       "The password of the broker's user",
                                       "Password:",
                                       "OK",
                                       "Cancel",
                                       "The broker's password is stored",
                                       "The broker's password is not stored:",
                                       "The chart could not be exported",
                                       "the file name ends in neither .png nor .svg",
                                       "the picture could not be drawn",
                                       "View",
                                       "Chart and statistics",
                                       "Span:",
                                       "Export chart...",
                                       "Export chart",
                                       "PNG picture (*.png)",
                                       "SVG drawing (*.svg)",
                                       "Live weight",
                                       "Histogram",
                                       "Statistics",
                                       "Source:",
                                       "This run",
                                       "Today",
                                       "File...",
                                       "Statistics of a file",
                                       "Journal and download files (*.csv)",
                                       "All files (*)",
                                       "Recompute",
                                       "Export statistics...",
                                       "Export statistics",
                                       "CSV file (*.csv)",
                                       "Summary",
                                       "Scale",
                                       "Unit",
                                       "Count",
                                       "Sum",
                                       "Mean",
                                       "Deviation",
                                       "Minimum",
                                       "Maximum",
                                       "Range",
                                       "Under",
                                       "In",
                                       "Over",
                                       "No weighings",
                                       "weighing",
                                       "weighings",
                                       "group",
                                       "groups",
                                       "row skipped",
                                       "rows skipped",
                                       "The statistics could not be made",
                                       "The statistics were exported:",
                                       "The statistics could not be exported",
                                       "The chart was exported:",
                                       "The chart window's place could not be saved",
                                       "Check-weighing is off:",
                                       "is not set",
                                       "is not a weight",
                                       "is not a weight of 0 or more"};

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
    const std::string command =
        std::string(QAN_MSGUNFMT) + " --no-wrap " + QAN_LOCALE_DIR + "/" + language + "/LC_MESSAGES/qan-com.mo";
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

// msgfmt and msgunfmt are programs of the build machine, which a Windows
// test program under Wine cannot start.
#ifdef _WIN32
constexpr bool catalogueprograms = false;
#else
constexpr bool catalogueprograms = true;
#endif

TEST_F(CatalogueTest, EveryKeyIsInBothBuiltCatalogues) {
    if (!catalogueprograms) GTEST_SKIP() << "no msgunfmt here";
    EXPECT_EQ(keys.size(), 241u);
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
        if (kind == "nocharset" && !catalogueprograms) continue;
        std::filesystem::create_directories("locale/de/LC_MESSAGES");
        if (kind == "garbage") std::ofstream("locale/de/LC_MESSAGES/qan-com.mo") << "not a catalogue";
        if (kind == "truncated")
            std::ofstream("locale/de/LC_MESSAGES/qan-com.mo", std::ios::binary)
                << built.substr(0, built.size() * 2 / 3);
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

// A little-endian catalogue with a UTF-8 header and "Exit" -> "Beenden"
// as its first two entries; `more` entries follow, each a (length, offset)
// pair for the original and for the translation, offsets counted from
// `block`, a run of `blocksize` letters at the end of the file.
std::string craftedcatalogue(std::uint32_t more, std::uint32_t blocksize,
                             const std::function<std::array<std::uint32_t, 4>(std::uint32_t)>& entry) {
    const std::uint32_t count = 2 + more, originals = 28, translations = originals + 8 * count;
    std::string strings;
    std::vector<std::array<std::uint32_t, 4>> table;
    const auto string = [&](const std::string& text) {
        const auto at = static_cast<std::uint32_t>(translations + 8 * count + strings.size());
        strings += text + '\0';
        return std::array<std::uint32_t, 2>{static_cast<std::uint32_t>(text.size()), at};
    };
    for (const auto& [key, text] : {std::pair{"", "Content-Type: text/plain; charset=UTF-8\n"}, {"Exit", "Beenden"}}) {
        const auto k = string(key), t = string(text);
        table.push_back({k[0], k[1], t[0], t[1]});
    }
    const std::uint32_t block = string(std::string(blocksize, 'x'))[1];
    for (std::uint32_t i = 0; i < more; ++i) {
        const auto [keylength, keyat, textlength, textat] = entry(i);
        table.push_back({keylength, block + keyat, textlength, block + textat});
    }
    std::string file;
    const auto put = [&file](std::uint32_t value) { file.append(reinterpret_cast<const char*>(&value), 4); };
    for (const std::uint32_t value : {0x950412deu, 0u, count, originals, translations, 0u, 0u}) put(value);
    for (const auto& row : table) put(row[0]), put(row[1]);
    for (const auto& row : table) put(row[2]), put(row[3]);
    return file + strings;
}

// Entries may share and overlap strings; copied one by one they made the
// square of the file's size (a 256 KiB file took 2 GB).
TEST_F(CatalogueTest, ACatalogueThatWouldMakeMoreThanTwiceItsSizeIsRefused) {
    using Entry = std::array<std::uint32_t, 4>;
    struct Case {
        const char* name;
        std::uint32_t more, blocksize;
        std::function<Entry(std::uint32_t)> entry;
        bool taken;
    };
    const std::vector<Case> cases = {
        // Distinct keys, each a suffix of the block, all translated by the whole block.
        {"overlapping", 1000, 4000,
         [](std::uint32_t i) {
             return Entry{4000 - i, i, 4000, 0};
         },
         false},
        // Each key and its translation are strings of their own: an honest file.
        {"disjoint", 1000, 4000,
         [](std::uint32_t i) {
             return Entry{1, 4 * i, 1, 4 * i + 2};
         },
         true},
        // A count the two tables cannot hold without overlapping each other.
        {"more entries than bytes", 0, 0, {}, false},
    };
    std::filesystem::create_directories("locale/de/LC_MESSAGES");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = craftedcatalogue(c.more, c.blocksize, c.entry);
        if (!c.entry) file.replace(8, 4, "\xff\xff\x00\x00", 4);
        std::ofstream("locale/de/LC_MESSAGES/qan-com.mo", std::ios::binary) << file;
        activecatalogue() = {};
        std::vector<std::string> report;
        selectcatalogue("de", [&report](const std::string& line) { report.push_back(line); });
        EXPECT_EQ(translate("Exit"), c.taken ? "Beenden" : "Exit");
        ASSERT_EQ(report.size(), 1u);
        EXPECT_EQ(report[0].starts_with("catalogue for de unreadable: "), !c.taken) << report[0];
    }
}

}  // namespace
}  // namespace qan::test
