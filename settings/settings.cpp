#include "settings/settings.h"

#include <algorithm>
#include <array>
#include <exception>
#include <filesystem>
#include <system_error>

#include "core/state.h"
#include "i18n/catalogue.h"
#include "i18n/translate.h"
#include "link/adapter.h"
#include "link/connection.h"
#include "link/portnames.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "settings/settingsfile.h"
#include "ui/fileerror.h"
#include "ui/log.h"
#include "ui/window.h"

namespace qan {

namespace {

const std::filesystem::path& filepath() {
    static const std::filesystem::path path = utf8path(settingsfile);
    return path;
}

// The six keys in the order a fresh table gets them.
constexpr std::array<const char*, 6> keys = {"language", "unit", "comport", "channel", "baudrate", "folder"};

// The unit and the port placeholder are translated, so the catalogue has to
// be chosen first.
std::string defaultvalue(const std::string& key) {
    if (key == "language") return "en";
    if (key == "unit") return translate("kg");
    if (key == "comport") return translate("<please choose>");
    if (key == "channel") return "01";
    if (key == "baudrate") return "9600";
    return utf8text(std::filesystem::current_path());
}

void filldefaults(Table& settings) {
    for (const char* key : keys)
        if (!settings.find(key)) settings[key] = defaultvalue(key);
}

bool complete(const Table& settings) {
    return std::all_of(keys.begin(), keys.end(), [&settings](const char* key) { return settings.find(key); });
}

// A device path on Linux and macOS stands where Windows has a COM name.
bool portname(const std::string& comport) { return comport.starts_with("COM") || comport.starts_with("/dev/"); }

}  // namespace

void loadsettings(State& s) {
    std::error_code unused;
    if (!std::filesystem::exists(filepath(), unused)) {
        selectcatalogue("en", debug);
        s.startupmessage = translate("Setting-File not found, using defaultsettings");
        s.settings.clear();
        filldefaults(s.settings);
        s.extendedsettings.clear();
        s.quickstart = false;
        return;
    }
    SettingsContent content;
    try {
        content = parsesettings(fromnative(readfile(filepath())));
    } catch (const std::exception& error) {
        content.problem = error.what();
    }
    s.settings = content.basic;
    s.extendedsettings = content.extended;
    s.startupmessage.clear();
    std::string problem = content.problem;
    const auto note = [&problem](const std::string& what) { problem += (problem.empty() ? "" : "; ") + what; };
    if (!complete(s.settings)) note("keys missing");
    // A channel the link does not have counts as missing: the selector would
    // show none and the link would be sent an empty one.
    const std::string* channel = s.settings.find("channel");
    const bool strangechannel = channel && !ischannel(*channel);
    if (strangechannel) note("no channel '" + *channel + "'");
    if (!problem.empty()) {
        // The file stays as it is until the operator saves.
        debug(std::string(settingsfile) + " not read whole: " + problem);
        if (strangechannel) s.settings["channel"] = defaultvalue("channel");
        if (!s.settings.find("language")) s.settings["language"] = defaultvalue("language");
        selectcatalogue(s.settings.get("language"), debug);
        filldefaults(s.settings);
        s.startupmessage = translate("Setting-File could not be read, using defaultsettings for missing values");
    }
    s.quickstart = portname(s.settings.get("comport"));
}

bool savesettings(State& s) {
    noteadapter(s);
    try {
        replacefile(filepath(), tonative(settingsdocument(s.settings, s.extendedsettings, nativeencodingname())));
    } catch (const std::exception& error) {
        debug(std::string("Save Settings failed: ") + error.what());
        log(s, withcause(translate("Error: Save Settings failed"), error));
        return false;
    }
    log(s, translate("Settings saved"));
    return true;
}

void changeunit(State& s) {
    debug("Unit changed");
    std::string& unit = s.settings["unit"];
    unit = unit == "kg" ? "t" : "kg";
}

void changelanguage(State& s, const std::string& language) {
    s.settings["language"] = language;
    const std::string port = s.settings.get("comport");
    // Stored as written: the new run shows them in its own language.
    setport(s, language == "de" ? "<bitte wählen>" : "<please choose>");
    // A run restarted on an unsaved file would come back in the old language
    // and without the settings of this one.
    if (!savesettings(s)) return;
    // A scheduled --read-data that relied on the saved port fails from now on.
    if (portname(port)) {
        debug("saved port reset: " + port);
        log(s, translate("The saved port was reset: runs without a window need --port until a port is saved again") +
                   " (" + entrydevice(port) + ")");
    }
    if (!s.window->askyesno(
            translate("Restart recommended"),
            translate("The language change will take effect on next start of setup-tool. Restart now?")) ||
        !s.restart)
        return;
    // The new run keeps this process's id, and a port still open here stays
    // locked to it: it could not open the port again.
    releaseport(s);
    s.restart();
}

}  // namespace qan
