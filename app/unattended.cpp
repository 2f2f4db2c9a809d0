#include "app/unattended.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/constants.h"
#include "app/loop.h"
#include "app/state.h"
#include "i18n/translate.h"
#include "link/connection.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "ui/log.h"

namespace qan {

namespace {

const char* const usage =
    "Usage: qan-setup-tool --read-data [--delete-after] [--port NAME] [--channel NN] [--speed 9600|19200] "
    "[--folder DIR]\n"
    "       qan-setup-tool --find-scales [--port NAME] [--channel NN] [--speed 9600|19200]\n"
    "See qan-setup-tool --help for the exit status of each outcome.\n";

bool badusage(std::optional<int>& status, const std::string& why) {
    puttext(stderr, "qan-setup-tool: " + why + "\n" + usage);
    status = static_cast<int>(Outcome::usage);
    return false;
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
        options.folder = value;
    } else {
        return badusage(status, "unknown option " + name);
    }
    return true;
}

// The script of a run, the operator's part: connect, then Read Data (and
// Delete all Data) or Find scales, each once its predecessor has ended.
class Run {
public:
    Run(State& s, const RunOptions& options, const RunPlatform& platform, TextWindow& window)
        : s_(s), options_(options), platform_(platform), window_(window) {}

    Outcome outcome = Outcome::cutoff;
    bool printfailed = false;
    std::string lastdebug;

    std::optional<std::string> next() {
        if (platform_.stop && platform_.stop()) {
            outcome = Outcome::cutoff;
            return std::nullopt;
        }
        switch (phase_) {
        case Phase::connect: phase_ = Phase::connected; return "-connect-";
        case Phase::connected: return connected();
        case Phase::reading: return reading();
        case Phase::deleting:
            if (pending()) return "";
            outcome = deleted_ ? Outcome::saved : Outcome::notdeleted;
            return std::nullopt;
        case Phase::finding: return finding();
        }
        return std::nullopt;
    }

    void heard(const std::string& line) {
        // What went wrong with the port is the last diagnostic line after this one.
        if (line.starts_with(translate("opening") + " ")) {
            opening_ = true;
            lastdebug.clear();
        }
        if (line == translate("switching to channel") + " " + channel()) switched_ = true;
        if (line == translate("no ACK received")) noack_ = true;
        if (line == translate("no data received")) empty_ = true;
        if (line == translate("File-Error") || line == translate("folder error")) fileerror_ = true;
        if (line == translate("delete OK")) deleted_ = true;
    }

    void written(const std::string& path) {
        (path.ends_with("-rescued.csv") ? rescued_ : saved_) = true;
        if (!puttext(platform_.output, path + "\n") || std::fflush(platform_.output) != 0) printfailed = true;
    }

private:
    enum class Phase { connect, connected, reading, deleting, finding };

    std::string channel() const { return options_.channel ? *options_.channel : s_.settings.get("channel"); }

    // An exchange is on, or the scale is still being heard.
    bool pending() const { return s_.isRun && !(s_.mode == "show" && s_.trials == 0 && s_.waitforok == 0); }

    std::optional<std::string> connected() {
        if (s_.isRun && !switched_) {
            // The link may be on any channel, even when the settings name this one.
            try {
                switchchannel(s_, channel());
            } catch (const std::exception& error) {
                lastdebug = error.what();
                log(s_, translate("COM error"));
                s_.isRun = false;
            }
        }
        if (!s_.isRun) {
            if (opening_ && !lastdebug.empty()) log(s_, translate("port cannot be opened:") + " " + lastdebug);
            outcome = Outcome::port;
            return std::nullopt;
        }
        if (!options_.readdata) {
            phase_ = Phase::finding;
            return translate("Find scales");
        }
        phase_ = Phase::reading;
        started_ = s_.clock->uptime();
        return "-read-";
    }

    std::optional<std::string> reading() {
        if (s_.mode == "read") {
            heardread_ = true;
            trash_ = s_.received_trash.size();
            showprogress();
        }
        if (pending()) return "";
        window_.progress("");
        outcome = saved_                  ? Outcome::saved
                  : rescued_              ? Outcome::cutoff
                  : fileerror_            ? Outcome::file
                  : empty_                ? Outcome::empty
                  : noack_ || !heardread_ ? Outcome::noack
                                          : Outcome::cutoff;
        if (!options_.deleteafter) return std::nullopt;
        const std::string why = refusal();
        if (!why.empty()) {
            log(s_, translate("memory not deleted:") + " " + why);
            if (outcome == Outcome::saved) outcome = Outcome::deleterefused;
            return std::nullopt;
        }
        phase_ = Phase::deleting;
        return "-del-";
    }

    // Why the memory may not be cleared; empty when it may.
    std::string refusal() const {
        if (outcome != Outcome::saved) return translate("nothing was saved");
        if (!s_.isRun) return translate("no connection");
        if (trash_ == 0) return "";
        return translate("the download was not clean") + " (" + std::to_string(trash_) + " " + translate("trash") + ")";
    }

    void showprogress() {
        const double seconds = static_cast<double>((s_.clock->uptime() - started_).count()) / 1000;
        char elapsed[32];
        std::snprintf(elapsed, sizeof elapsed, "%.1f s", seconds);
        window_.progress(std::to_string(s_.received_dataset.size()) + " " + translate("dataset(s) received") + ", " +
                         elapsed);
    }

    std::optional<std::string> finding() {
        if (s_.scan.running) return "";
        for (const FoundScale& found : s_.scan.found) {
            const std::string line = found.channel + " " + found.scalenumber + " " + found.weight + "\n";
            if (!puttext(platform_.output, line)) printfailed = true;
        }
        if (std::fflush(platform_.output) != 0) printfailed = true;
        outcome = !s_.isRun ? Outcome::cutoff : s_.scan.found.empty() ? Outcome::empty : Outcome::saved;
        return std::nullopt;
    }

    State& s_;
    const RunOptions& options_;
    const RunPlatform& platform_;
    TextWindow& window_;
    Phase phase_ = Phase::connect;
    bool opening_ = false, switched_ = false, noack_ = false, empty_ = false, fileerror_ = false, deleted_ = false;
    bool saved_ = false, rescued_ = false, heardread_ = false;
    std::size_t trash_ = 0;
    std::chrono::milliseconds started_{0};
};

}  // namespace

std::optional<RunOptions> parserun(int argc, char** argv, std::optional<int>& status) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto named = [&arguments](std::string_view name) {
        for (const auto& argument : arguments)
            if (argument == name) return true;
        return false;
    };
    if (!named("--read-data") && !named("--find-scales") && !named("--delete-after")) return std::nullopt;
    RunOptions options;
    int runs = 0;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--read-data" || argument == "--find-scales") {
            options.readdata = argument == "--read-data";
            ++runs;
        } else if (argument == "--delete-after") {
            options.deleteafter = true;
        } else if (i + 1 == arguments.size()) {
            badusage(status,
                     argument.starts_with("--") ? argument + " without its value" : "unknown argument " + argument);
            return std::nullopt;
        } else if (!takeoption(options, argument, arguments[++i], status)) {
            return std::nullopt;
        }
    }
    if (runs != 1) {
        badusage(status, "one of --read-data and --find-scales");
        return std::nullopt;
    }
    if (options.deleteafter && !options.readdata) {
        badusage(status, "--delete-after goes with --read-data");
        return std::nullopt;
    }
    return options;
}

int rununattended(State& s, const RunOptions& options, const RunPlatform& platform) {
    if (options.speed) s.settings["baudrate"] = *options.speed;
    if (options.port) s.settings["comport"] = *options.port;
    if (options.folder) s.settings["folder"] = *options.folder;
    const std::map<std::string, std::string> values{
        {"comport", s.settings.get("comport")},
        {"-channel-", options.channel ? *options.channel : s.settings.get("channel")},
        {"folder", s.settings.get("folder")}};
    // Only a start-up connect of the window's own.
    s.quickstart = false;

    Run* run = nullptr;
    TextWindow window([&run] { return run->next(); }, values, platform.pause, platform.errors, platform.terminal);
    Run script(s, options, platform, window);
    run = &script;
    window.heard = [&script](const std::string& line) { script.heard(line); };
    s.filewritten = [&script](const std::string& path) { script.written(path); };
    // Standard output carries the paths; a failure's own words are kept for the port's cause.
    const DebugLines saved = takedebuglines([&script](const std::string& line) { script.lastdebug = line; });
    s.window = &window;

    if (!s.startupmessage.empty()) log(s, s.startupmessage);
    qan::main(s);

    takedebuglines(saved);
    s.window = nullptr;
    s.filewritten = nullptr;
    return static_cast<int>(script.printfailed ? Outcome::failed : script.outcome);
}

}  // namespace qan
