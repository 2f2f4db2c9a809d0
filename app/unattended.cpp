#include "app/unattended.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <chrono>
#include <map>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/constants.h"
#include "app/loop.h"
#include "core/state.h"
#include "i18n/translate.h"
#include "link/adapter.h"
#include "link/connection.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "records/archivecheck.h"
#include "ui/log.h"

namespace qan {

namespace {

using namespace std::chrono_literals;

// The wait for the broker's confirmations once a download's run is over:
// enough for a broker on the site's network, short enough that a script
// that runs the download is not held up by one that is away. What it has
// not confirmed by then waits in the outbox for the next run.
constexpr auto publishwait = 5000ms;

// The script of a run, the operator's part: connect, then Read Data (and
// Delete all Data) or Find scales, each once its predecessor has ended. The
// outcome is read from the state once the loop has ended.
class Run {
public:
    Run(State& s, const RunOptions& options, const RunPlatform& platform, TextWindow& window)
        : s_(s), options_(options), platform_(platform), window_(window) {}

    // A stop (a signal) ends the run as the window's close does; what it
    // leaves of the delete is told. Once the run is over it ends the wait
    // for the broker alone.
    bool stopped() {
        if (!platform_.stop || !platform_.stop()) return false;
        if (over_) return true;
        if (!stopped_ && phase_ == Phase::deleting && s_.deletesent && !deleteended())
            log(s_, translate("stopped after the delete command: the scale did not confirm it"));
        else if (!stopped_ && options_.deleteafter && !s_.deletesent && readoutcome() == Outcome::saved)
            log(s_, translate("memory not deleted:") + " " + translate("stopped"));
        stopped_ = true;
        return true;
    }

    std::optional<std::string> next() {
        if (stopped()) return std::nullopt;
        if (!over_) {
            if (const auto key = step()) return key;
            over_ = true;
        }
        if (!publishing()) return std::nullopt;
        // Late frames or a line lost while the broker is waited for change
        // nothing of what the run did.
        if (!held_) held_ = result();
        return "";
    }

    Outcome outcome() const { return held_ ? *held_ : result(); }

private:
    enum class Phase { connect, connected, reading, deleting, finding };

    std::optional<std::string> step() {
        switch (phase_) {
        case Phase::connect: phase_ = Phase::connected; return "-connect-";
        case Phase::connected: return connected();
        case Phase::reading: return reading();
        case Phase::deleting: return pending() ? std::optional<std::string>("") : std::nullopt;
        case Phase::finding: return s_.scan.running ? std::optional<std::string>("") : std::nullopt;
        }
        return std::nullopt;
    }

    // Messages wait for a broker that is reached or being tried, and the
    // wait has not run out.
    bool publishing() {
        const Broker& b = s_.broker;
        const bool trying =
            b.end == BrokerEnd::connecting || b.end == BrokerEnd::waiting || b.end == BrokerEnd::connected;
        if (!trying || b.outbox.waiting.empty()) return false;
        if (!publishfrom_) publishfrom_ = s_.clock->uptime();
        return s_.clock->uptime() - *publishfrom_ < publishwait;
    }

    Outcome result() const {
        switch (phase_) {
        case Phase::connect:
        case Phase::connected: return stopped_ ? Outcome::cutoff : Outcome::port;
        case Phase::reading:
            // A stop after the download was saved leaves it saved.
            if (readoutcome() == Outcome::saved)
                return refused_ || (stopped_ && options_.deleteafter) ? Outcome::deleterefused : Outcome::saved;
            return stopped_ ? Outcome::cutoff : readoutcome();
        case Phase::deleting:
            if (!s_.deletesent) return Outcome::deleterefused;
            if (deleteended() && !s_.deletelogged) return Outcome::file;
            return s_.deleted == DeleteEnd::confirmed ? Outcome::saved : Outcome::notdeleted;
        case Phase::finding:
            return stopped_ || !s_.isRun ? Outcome::cutoff : s_.scan.found.empty() ? Outcome::empty : Outcome::saved;
        }
        return Outcome::cutoff;
    }

    std::string channel() const { return options_.channel ? *options_.channel : s_.settings.get("channel"); }

    // An exchange is on, or the scale is still being heard.
    bool pending() const { return s_.isRun && !(s_.mode == "show" && s_.trials == 0 && s_.waitforok == 0); }

    bool deleteended() const { return s_.deleted == DeleteEnd::confirmed || s_.deleted == DeleteEnd::unconfirmed; }

    // The scale ended its download and may still be sending its memory: the
    // delete waits for it to be back at its live frames, for a while.
    bool backtolivepending() const {
        const Download& d = s_.download;
        return s_.isRun && d.end == ReadEnd::scale && d.livesafterend < livesafterdownload &&
               s_.clock->uptime() - d.endedat <= recordgap;
    }

    std::optional<std::string> connected() {
        if (!s_.isRun) {
            if (s_.portfailure.failed) log(s_, translate("port cannot be opened:") + " " + s_.portfailure.what);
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
        if (s_.mode == "read") showprogress();
        if (pending()) return "";
        window_.progress("");
        if (!options_.deleteafter) return std::nullopt;
        if (backtolivepending()) return "";
        const std::string why = refusal();
        if (!why.empty()) {
            log(s_, translate("memory not deleted:") + " " + why);
            refused_ = true;
            return std::nullopt;
        }
        phase_ = Phase::deleting;
        return "-del-";
    }

    Outcome readoutcome() const {
        const Download& d = s_.download;
        switch (d.end) {
        case ReadEnd::none:
        case ReadEnd::requested:
        case ReadEnd::noack: return Outcome::noack;
        case ReadEnd::nofolder: return Outcome::file;
        case ReadEnd::scale:
        case ReadEnd::silence:
            if (d.writefailed) return Outcome::file;
            // Records lost, or come after the end, are no empty memory; nor is
            // an end before which the delete would wait, unless the scale came
            // back to its live weight.
            if (d.rows == 0)
                return d.trash == 0 && d.late == 0 &&
                               (!options_.deleteafter || d.end != ReadEnd::scale ||
                                d.livesafterend >= livesafterdownload)
                           ? Outcome::empty
                           : Outcome::cutoff;
            return Outcome::saved;
        case ReadEnd::reading:
        case ReadEnd::scaleerror:
        case ReadEnd::cutoff: return d.writefailed ? Outcome::file : Outcome::cutoff;
        }
        return Outcome::cutoff;
    }

    // Why the memory may not be cleared; empty when it may: the scale ended
    // the download, every frame of it was a whole record and the file is on disk.
    std::string refusal() const {
        const Download& d = s_.download;
        switch (readoutcome()) {
        case Outcome::saved: break;
        case Outcome::empty: return translate("no data received");
        case Outcome::noack: return translate("no ACK received");
        case Outcome::file: return translate("the download file could not be written");
        default: return translate("the download was cut off");
        }
        if (!s_.isRun) return translate("no connection");
        if (d.end != ReadEnd::scale) return translate("the download did not end with the scale's end");
        if (d.late > 0) return translate("records came after the download's end") + " (" + std::to_string(d.late) + ")";
        if (d.livesafterend < livesafterdownload) return translate("the scale did not return to its live weight");
        if (d.trash == 0 && d.clean) return "";
        return translate("the download was not clean") + " (" + std::to_string(d.trash) + " " + translate("trash") +
               ")";
    }

    void showprogress() {
        const double seconds = static_cast<double>((s_.clock->uptime() - started_).count()) / 1000;
        char elapsed[32];
        std::snprintf(elapsed, sizeof elapsed, "%.1f s", seconds);
        window_.progress(std::to_string(s_.received_dataset.size()) + " " + translate("dataset(s) received") + ", " +
                         elapsed);
    }

    State& s_;
    const RunOptions& options_;
    const RunPlatform& platform_;
    TextWindow& window_;
    Phase phase_ = Phase::connect;
    bool stopped_ = false, refused_ = false;
    std::chrono::milliseconds started_{0};
    bool over_ = false;            // only the wait for the broker is left
    std::optional<Outcome> held_;  // the outcome when that wait began
    std::optional<std::chrono::milliseconds> publishfrom_;
};

// What the run leaves on standard output: the full path of the file written,
// or the scales found. False when that failed.
bool report(const State& s, const RunOptions& options, std::FILE* output) {
    std::string text;
    if (options.readdata && !s.download.file.empty())
        text = utf8text(std::filesystem::absolute(utf8path(s.download.file))) + "\n";
    if (!options.readdata)
        for (const FoundScale& found : s.scan.found)
            text += found.channel + " " + found.scalenumber + " " + found.weight + "\n";
    return puttext(output, text) && std::fflush(output) == 0;
}

// The check of the folder, file by file on standard output; a stop ends
// it cut off, with what it had found.
int verify(State& s, const RunPlatform& platform) {
    s.archivecheck = checkarchive(s.settings.get("folder"), platform.stop);
    std::string text;
    for (const std::string& line : checkreport(s.archivecheck)) text += line + "\n";
    if (!puttext(platform.output, text) || std::fflush(platform.output) != 0) return static_cast<int>(Outcome::failed);
    if (!s.archivecheck.folderfound) return static_cast<int>(Outcome::file);
    if (s.archivecheck.stopped) return static_cast<int>(Outcome::cutoff);
    return static_cast<int>(allintact(s.archivecheck) ? Outcome::saved : Outcome::notintact);
}

}  // namespace

int rununattended(State& s, const RunOptions& options, const RunPlatform& platform) {
    if (options.speed) s.settings["baudrate"] = *options.speed;
    if (options.port) setport(s, *options.port);
    if (options.folder) s.settings["folder"] = *options.folder;
    if (options.verify) return verify(s, platform);
    const std::map<std::string, std::string> values{
        {"comport", s.settings.get("comport")},
        {"-channel-", options.channel ? *options.channel : s.settings.get("channel")},
        {"folder", s.settings.get("folder")}};
    // Only a start-up connect of the window's own.
    s.quickstart = false;
    // A scale's print key reaches the run too, but keys typed by a run that
    // nobody watches would land in whatever has the focus.
    s.typer = nullptr;
    // Nor do they serve the live weight: nobody is there to switch it off.
    s.endpoint = nullptr;
    // A download's run publishes its download and delete; a scan has
    // nothing to publish.
    s.broker.messagesonly = true;
    if (!options.readdata) {
        s.publisher = nullptr;
        s.settings["mqtthost"] = "";
    }

    Run* run = nullptr;
    TextWindow window([&run] { return run->next(); }, values, platform.pause, platform.errors, platform.terminal);
    Run script(s, options, platform, window);
    run = &script;
    window.stopped = [&script] { return script.stopped(); };
    s.window = &window;

    if (!s.startupmessage.empty()) log(s, s.startupmessage);
    qan::main(s);

    s.window = nullptr;
    const bool printed = report(s, options, platform.output);
    return static_cast<int>(printed ? script.outcome() : Outcome::failed);
}

}  // namespace qan
