// The live endpoint of the real program (its window on the offscreen
// platform) against the simulator with a new weight in every frame, read by
// a WebSocket client on /live as a page would read it:
//  - lag from the simulator's write of a frame's ETX to the arrival of the
//    message with that frame's weight (CLOCK_MONOTONIC on both sides);
//  - frames missed by the display (its "Weight:" diagnostic lines) and by
//    /live, and the program's CPU, in turns of quiet and of GET /weight at a
//    steady rate, each on a new connection;
//  - then under each attack in turn (held connections, heads that never
//    end, live clients that never read) the share of legitimate requests
//    answered and their time: GET /weight, or for the live clients' attack
//    a new /live client's handshake.
//
//   qan-bench-endpoint [--seconds S] [--turns N] [--requests R] [--attack A] [--baud B] [--tool PATH]
//     N turns (3) of S seconds (60) quiet, then S seconds with R (100)
//     requests a second; then A seconds (30) of each attack with 20
//     legitimate requests a second; the simulator at B baud (9600), 10
//     frames a second; PATH: another build of the program to measure
//     (default this build's).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "bench/endpoint/attacks.h"
#include "bench/endpoint/liveclient.h"
#include "bench/endpoint/requests.h"
#include "bench/endpoint/socket.h"
#include "bench/figures.h"
#include "tests/port/scalesim_process.h"

namespace {

using qan::bench::cpuseconds;
using qan::bench::monotonic;
using qan::bench::Nanos;
using qan::bench::percentile;
namespace fs = std::filesystem;

constexpr Nanos second = 1'000'000'000LL;

struct Arguments {
    double seconds = 60;
    int turns = 3;
    double requests = 100;
    double attack = 30;
    int baud = 9600;
    std::string tool = QAN_TOOL;
};

Arguments parse(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i], value = argv[i + 1];
        if (name == "--seconds")
            arguments.seconds = std::stod(value);
        else if (name == "--turns")
            arguments.turns = std::stoi(value);
        else if (name == "--requests")
            arguments.requests = std::stod(value);
        else if (name == "--attack")
            arguments.attack = std::stod(value);
        else if (name == "--baud")
            arguments.baud = std::stoi(value);
        else if (name == "--tool")
            // The program is started in a folder of its own.
            arguments.tool = fs::absolute(value).string();
        else
            throw std::runtime_error("unknown option " + name);
    }
    return arguments;
}

std::string loadaverage() {
    std::ifstream file("/proc/loadavg");
    double one = 0, five = 0, fifteen = 0;
    file >> one >> five >> fifteen;
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", one, five, fifteen);
    return text;
}

// The program in a working folder of its own, its window offscreen, its
// settings naming the simulator's port and the endpoint's.
class Program {
public:
    Program(const std::string& tool, const std::string& device, int baud, std::uint16_t liveport) {
        folder_ = fs::temp_directory_path() / ("qan-bench-endpoint-" + std::to_string(getpid()));
        fs::create_directories(folder_);
        fs::copy_file(fs::path(QAN_RUNDIR) / "qan.ico", folder_ / "qan.ico");
        std::ofstream settings(folder_ / "qan-com.xml");
        settings << "<settings><basic><language>en</language><unit>kg</unit><comport>" << device
                 << "</comport><channel>01</channel><baudrate>" << baud << "</baudrate><folder>" << folder_.string()
                 << "</folder><liveport>" << liveport << "</liveport></basic><extended/></settings>\n";
        settings.close();
        if (!settings) throw std::runtime_error("the settings file could not be written");
        output_ = folder_ / "stdout";
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(folder_.c_str()) != 0) _exit(127);
            std::FILE* out = std::freopen(output_.c_str(), "w", stdout);
            if (!out || dup2(STDOUT_FILENO, STDERR_FILENO) < 0) _exit(127);
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            close_range(3, ~0U, 0);
            execl(tool.c_str(), tool.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid_ < 0) throw std::runtime_error("fork");
    }
    ~Program() {
        if (pid_ > 0) stop();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }

    bool ended() {
        int status = 0;
        if (pid_ <= 0 || waitpid(pid_, &status, WNOHANG) != pid_) return false;
        pid_ = -1;
        return true;
    }

    // SIGTERM takes the window's close path, which writes out the
    // diagnostic lines; true when the program ended by itself in time.
    bool stop() {
        kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) && WEXITSTATUS(status) == 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return false;
    }

    // The weights of the display's "Weight: 123kg" lines.
    std::set<std::string> shown() const {
        std::set<std::string> weights;
        std::ifstream file(output_);
        for (std::string line; std::getline(file, line);)
            if (line.rfind("Weight: ", 0) == 0 && line.size() > 10) weights.insert(line.substr(8, line.size() - 10));
        return weights;
    }

private:
    fs::path folder_, output_;
    pid_t pid_ = -1;
};

// A file of the run, gone however the run ends.
struct Removed {
    fs::path path;
    ~Removed() {
        std::error_code ignored;
        fs::remove(path, ignored);
    }
};

// The live client connected once the program serves.
std::unique_ptr<qan::bench::LiveClient> connectlive(std::uint16_t port, Program& program) {
    const Nanos until = monotonic() + 20 * second;
    for (;;) {
        if (const int fd = qan::bench::connectto(port, true); fd >= 0) {
            ::close(fd);
            return std::make_unique<qan::bench::LiveClient>(port);
        }
        if (program.ended()) throw std::runtime_error("the program ended before it served");
        if (monotonic() > until) throw std::runtime_error("the program does not serve on port " + std::to_string(port));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

constexpr double attackrequests = 20;
// Every legitimate request answered, each within this.
constexpr double attackgoal = 50;

struct Part {
    bool loaded = false;
    std::optional<qan::bench::Attack> attack;
    std::string load;
    Nanos from = 0, to = 0;
    double cpu = 0;
    qan::bench::RequestsDone requests;
};

struct Figures {
    std::size_t sent = 0, missedlive = 0, missedshown = 0;
    std::vector<double> lags;
};

// The frames whose ETX went out in the part; the last 50 ms are left out,
// their message may come after the part.
Figures figures(const Part& part, const std::multimap<Nanos, std::string>& etx,
                const std::unordered_map<std::string, Nanos>& arrivals, const std::set<std::string>& shown) {
    Figures out;
    for (auto it = etx.lower_bound(part.from); it != etx.end() && it->first < part.to - second / 20; ++it) {
        ++out.sent;
        out.missedshown += !shown.contains(it->second);
        const auto arrived = arrivals.find(it->second);
        if (arrived == arrivals.end())
            ++out.missedlive;
        else
            out.lags.push_back(static_cast<double>(arrived->second - it->first) / 1e6);
    }
    return out;
}

void printlags(const char* what, const std::vector<double>& lags) {
    const double median = percentile(lags, 50);
    std::printf(
        "  %s: ETX -> /live message, %zu frames: median %.2f ms, 95 %% %.2f ms, worst %.2f ms  [%s: median at most 5 ms]\n",
        what, lags.size(), median, percentile(lags, 95), percentile(lags, 100), median <= 5 ? "met" : "MISSED");
}

int run(const Arguments& arguments) {
    const fs::path stamps = fs::temp_directory_path() / ("qan-bench-endpoint-" + std::to_string(getpid()) + ".etx");
    const Removed removed{stamps};
    // Every frame has its own weight, so each message names its frame.
    qan::test::ScaleSim sim({"--baud", std::to_string(arguments.baud), "--rate", "10", "--pattern", "ramp", "--weight",
                             "0", "--step", "1", "--span", "900000", "--decimals", "0", "--timestamps",
                             stamps.string()});
    const std::uint16_t port = qan::bench::freeport();
    Program program(arguments.tool, sim.path(), arguments.baud, port);
    const auto live = connectlive(port, program);
    // The connection settles first.
    live->readuntil(monotonic() + 2 * second);

    const auto length = static_cast<Nanos>(arguments.seconds * 1e9);
    std::vector<Part> parts;
    for (int turn = 0; turn < arguments.turns; ++turn)
        for (const bool loaded : {false, true}) {
            Part part{loaded, {}, loadaverage(), monotonic(), 0, cpuseconds(program.pid()), {}};
            part.to = part.from + length;
            std::thread requests;
            if (loaded)
                requests = std::thread([&] {
                    part.requests = qan::bench::ask(port, qan::bench::weightrequest(port), arguments.requests, part.to);
                });
            live->readuntil(part.to);
            if (requests.joinable()) requests.join();
            part.cpu = cpuseconds(program.pid()) - part.cpu;
            parts.push_back(std::move(part));
        }
    for (const qan::bench::Attack attack :
         {qan::bench::Attack::preconnects, qan::bench::Attack::slowheads, qan::bench::Attack::silentlive}) {
        Part part{true, attack, loadaverage(), monotonic(), 0, cpuseconds(program.pid()), {}};
        part.to = part.from + static_cast<Nanos>(arguments.attack * 1e9);
        // Joined however the part ends.
        std::jthread attacker([&] { qan::bench::runattack(attack, port, part.to); });
        // The attack is under way when the first request comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const std::string request =
            attack == qan::bench::Attack::silentlive ? qan::bench::liverequest(port) : qan::bench::weightrequest(port);
        std::jthread requests([&] { part.requests = qan::bench::ask(port, request, attackrequests, part.to); });
        live->readuntil(part.to);
        requests.join();
        attacker.join();
        part.cpu = cpuseconds(program.pid()) - part.cpu;
        parts.push_back(std::move(part));
        // Its connections let go before the next.
        live->readuntil(monotonic() + 2 * second);
    }
    // The last requests' replies are let in before the end.
    live->readuntil(monotonic() + second / 2);
    const bool ended = program.stop();
    const std::set<std::string> shown = program.shown();

    std::multimap<Nanos, std::string> etx;
    {
        std::ifstream file(stamps);
        Nanos at = 0;
        for (std::string weight; file >> at >> weight;) etx.emplace(at, weight);
    }

    std::printf(
        "live endpoint of %s, simulator at %d baud, 10 frames/s; %d turns of %.0f s quiet and %.0f s with %.0f GET /weight/s (new connections)\n",
        arguments.tool.c_str(), arguments.baud, arguments.turns, arguments.seconds, arguments.seconds,
        arguments.requests);
    std::vector<double> quietlags, loadedlags;
    std::size_t missed = 0;
    bool attacksmet = true;
    for (const Part& part : parts) {
        if (part.attack) {
            const Figures f = figures(part, etx, live->arrivals(), shown);
            missed += f.missedlive + f.missedshown;
            const qan::bench::RequestsDone& r = part.requests;
            const auto answered = static_cast<int>(r.times.size());
            const double worst = percentile(r.times, 100);
            const bool met = answered == r.started && worst <= attackgoal;
            attacksmet = attacksmet && met;
            std::printf("  attack: %s, %.0f s, load %s: %s %d, answered %d (%.1f %%), failed %d",
                        qan::bench::attackname(*part.attack), arguments.attack, part.load.c_str(),
                        *part.attack == qan::bench::Attack::silentlive ? "new /live clients" : "GET /weight", r.started,
                        answered, r.started ? 100.0 * answered / r.started : 0.0, r.failed);
            for (const auto& [status, count] : r.statuses)
                if (status != 200 && status != 101) std::printf(", %d %d", status, count);
            std::printf(
                "; time median %.2f ms, 95 %% %.2f ms, worst %.2f ms; frames missed by the display %zu, by /live %zu; "
                "cpu %.2f %%  [%s: all answered, each within %.0f ms]\n",
                percentile(r.times, 50), percentile(r.times, 95), worst, f.missedshown, f.missedlive,
                100 * part.cpu / arguments.attack, met ? "met" : "MISSED", attackgoal);
            continue;
        }
        const Figures f = figures(part, etx, live->arrivals(), shown);
        missed += f.missedlive + f.missedshown;
        std::vector<double>& lags = part.loaded ? loadedlags : quietlags;
        lags.insert(lags.end(), f.lags.begin(), f.lags.end());
        std::printf(
            "  %-6s load %s: frames %zu, missed by the display %zu, by /live %zu; lag median %.2f ms, 95 %% %.2f ms, worst %.2f ms; cpu %.2f %%",
            part.loaded ? "loaded" : "quiet", part.load.c_str(), f.sent, f.missedshown, f.missedlive,
            percentile(f.lags, 50), percentile(f.lags, 95), percentile(f.lags, 100),
            100 * part.cpu / arguments.seconds);
        if (part.loaded) {
            const qan::bench::RequestsDone& r = part.requests;
            std::printf("; requests %d: 200 %d, failed %d", r.started, r.statuses.count(200) ? r.statuses.at(200) : 0,
                        r.failed);
            for (const auto& [status, count] : r.statuses)
                if (status != 200) std::printf(", %d %d", status, count);
            std::printf(", time median %.2f ms, worst %.2f ms", percentile(r.times, 50), percentile(r.times, 100));
        }
        std::printf("\n");
    }
    printlags("quiet", quietlags);
    printlags("loaded", loadedlags);
    std::printf("  frames missed, display and /live, all turns: %zu  [%s: none]\n", missed,
                missed == 0 ? "met" : "MISSED");
    if (!ended) std::printf("  the program did not end by itself on SIGTERM\n");
    return missed == 0 && ended && attacksmet ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(parse(argc, argv));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "qan-bench-endpoint: %s\n", error.what());
        return 1;
    }
}
