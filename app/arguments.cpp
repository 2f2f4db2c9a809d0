#include "app/arguments.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/constants.h"
#include "platform/console.h"
#include "platform/files.h"

namespace qan {

namespace {

const char* const usage =
    "Usage: qan-setup-tool [--help | --version]\n"
    "       qan-setup-tool --read-data [--delete-after] [--port NAME] [--channel NN] [--speed 9600|19200] "
    "[--folder DIR]\n"
    "       qan-setup-tool --find-scales [--port NAME] [--channel NN] [--speed 9600|19200]\n"
    "       qan-setup-tool --verify [--folder DIR]\n"
    "       qan-setup-tool --set-password NAME\n"
    "See qan-setup-tool --help for the exit status of each outcome.\n";

constexpr std::array<std::string_view, 4> runflags = {"--read-data", "--find-scales", "--verify", "--delete-after"};
constexpr std::array<std::string_view, 4> runoptions = {"--port", "--channel", "--speed", "--folder"};

// What Qt's application objects take from the command line themselves; with
// one dash or two, a value behind a blank or an "=".
constexpr std::array<std::string_view, 14> qtvalued = {
    "platform",    "platformpluginpath", "platformtheme", "plugin",    "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",       "display",   "geometry",
    "style",       "stylesheet",         "qmljsdebugger", "fontengine"};
constexpr std::array<std::string_view, 5> qtflags = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& names, std::string_view name) {
    for (std::string_view known : names)
        if (known == name) return true;
    return false;
}

bool badusage(std::optional<int>& status, const std::string& why) {
    puttext(stderr, "qan-setup-tool: " + why + "\n" + usage);
    status = static_cast<int>(Outcome::usage);
    return false;
}

// The arguments of a window run: each must be one Qt takes.
bool windowarguments(const std::vector<std::string>& arguments, std::optional<int>& status) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view name = arguments[i];
        if (!name.starts_with("-")) return badusage(status, "unknown argument " + arguments[i]);
        name.remove_prefix(name.starts_with("--") ? 2 : 1);
        const bool withvalue = name.find('=') != std::string_view::npos;
        name = name.substr(0, name.find('='));
        if (among(qtflags, name) && !withvalue) continue;
        if (!among(qtvalued, name)) return badusage(status, "unknown option " + arguments[i]);
        if (!withvalue && ++i == arguments.size()) return badusage(status, arguments[i - 1] + " without its value");
    }
    return true;
}

bool takeoption(RunOptions& options, const std::string& name, const std::string& value, std::optional<int>& status) {
    if (name == "--port") {
        options.port = value;
    } else if (name == "--channel") {
        if (!ischannel(value)) return badusage(status, "no channel '" + value + "': 01 to 28");
        options.channel = value;
    } else if (name == "--speed") {
        if (value != "9600" && value != "19200") return badusage(status, "no speed '" + value + "': 9600 or 19200");
        options.speed = value;
    } else if (name == "--folder") {
        std::error_code error;
        if (!std::filesystem::is_directory(utf8path(value), error))
            return badusage(status, "no folder '" + value + "'");
        // The paths the run prints name the files wherever it was started.
        std::filesystem::path whole = std::filesystem::absolute(utf8path(value), error).lexically_normal();
        if (error) return badusage(status, "no folder '" + value + "': " + error.message());
        if (whole.has_relative_path() && whole.filename().empty()) whole = whole.parent_path();
        options.folder = utf8text(whole);
    }
    return true;
}

}  // namespace

std::optional<std::string> parsesetpassword(int argc, char** argv, std::optional<int>& status) {
    if (argc < 2 || std::string_view(argv[1]) != "--set-password") return std::nullopt;
    if (argc == 2) {
        badusage(status, "--set-password without its NAME");
    } else if (argc > 3) {
        badusage(status, "--set-password takes only its NAME");
    } else if (const std::string name = argv[2]; name.empty() || name.starts_with("-")) {
        badusage(status, "no NAME '" + name + "' for --set-password");
    } else {
        return name;
    }
    return std::nullopt;
}

std::optional<RunOptions> parserun(int argc, char** argv, std::optional<int>& status) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    bool ours = false;
    for (const std::string& argument : arguments)
        ours = ours || among(runflags, argument) || among(runoptions, argument);
    if (!ours) {
        windowarguments(arguments, status);
        return std::nullopt;
    }
    RunOptions options;
    int runs = 0;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--read-data" || argument == "--find-scales" || argument == "--verify") {
            options.readdata = argument == "--read-data";
            options.verify = argument == "--verify";
            ++runs;
        } else if (argument == "--delete-after") {
            options.deleteafter = true;
        } else if (!among(runoptions, argument)) {
            badusage(status, (argument.starts_with("-") ? "unknown option " : "unknown argument ") + argument);
            return std::nullopt;
        } else if (i + 1 == arguments.size()) {
            badusage(status, argument + " without its value");
            return std::nullopt;
        } else if (!takeoption(options, argument, arguments[++i], status)) {
            return std::nullopt;
        }
    }
    if (runs != 1) {
        badusage(status, "one of --read-data, --find-scales and --verify");
        return std::nullopt;
    }
    if (options.verify && (options.deleteafter || options.port || options.channel || options.speed)) {
        badusage(status, "--verify takes only --folder");
        return std::nullopt;
    }
    if (options.deleteafter && !options.readdata) {
        badusage(status, "--delete-after goes with --read-data");
        return std::nullopt;
    }
    return options;
}

}  // namespace qan
