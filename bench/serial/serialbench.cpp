// Speed of the link over a pty, measured on the program itself: the event
// loop, the real Qt port and the real window (offscreen), with the simulator
// as the scale in a child process.
//
//   qan-bench-serial live --baud 9600 --rate 10|max --seconds 60 [--table 10]
//     lag from the simulator writing a live frame's ETX to the "Weight:"
//     line for that frame, backlog over the run, CPU of the program; with
//     --table N also frames, lag and resident memory in N slices of the run.
//   qan-bench-serial floor --baud 9600 --rate 10 --seconds 60
//     the CPU of waiting for the same bytes one by one on the same port,
//     with nothing done with them: what the live figure cannot go below.
//   qan-bench-serial download --baud 9600 --records 1000 --runs 10
//     time from Read Data to the file written, against the wire time of
//     what the simulator sent, and the program's memory after each run.
//   qan-bench-serial flood --megabytes 10
//     that many bytes without ETX as fast as the program takes them, then
//     live frames: resident memory over the flood, the weight shown again,
//     and the time Exit takes.
//   qan-bench-serial noise --seconds 120
//     random bytes of every value at 9600 baud, then live frames: the
//     weight shown again (Connect pressed whenever the link gave up).
//   With --exit-after S, either presses Exit S seconds into the bad line
//   and reports how long the program took to end.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/loop.h"
#include "bench/figures.h"
#include "core/state.h"
#include "i18n/catalogue.h"
#include "link/qtport.h"
#include "platform/qtclock.h"
#include "tests/port/scalesim_process.h"
#include "tools/scalesim/scale.h"
#include "ui/log.h"
#include "ui/qtwindow.h"

namespace {

using qan::bench::percentile;
using Nanos = long long;

Nanos monotonic() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<Nanos>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

double cpuseconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long residentkib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// The program's diagnostic lines, each stamped as it is written.
struct StampedLines {
    std::function<void(const std::string&, Nanos)> online;
};

// Rows of a CSV file: each ends in CR LF.
int rows(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    int count = 0;
    for (std::string line; std::getline(file, line);) count += !line.empty() && line.back() == '\r';
    return count;
}

struct Arguments {
    std::string mode;
    int baud = 9600;
    std::string rate = "10";
    double seconds = 60;
    int records = 1000;
    int runs = 10;
    int table = 0;
    int megabytes = 10;
    double exitafter = 0;
};

Arguments parse(int argc, char** argv) {
    Arguments arguments;
    if (argc > 1) arguments.mode = argv[1];
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string name = argv[i], value = argv[i + 1];
        if (name == "--baud")
            arguments.baud = std::stoi(value);
        else if (name == "--rate")
            arguments.rate = value;
        else if (name == "--seconds")
            arguments.seconds = std::stod(value);
        else if (name == "--records")
            arguments.records = std::stoi(value);
        else if (name == "--runs")
            arguments.runs = std::stoi(value);
        else if (name == "--table")
            arguments.table = std::stoi(value);
        else if (name == "--megabytes")
            arguments.megabytes = std::stoi(value);
        else if (name == "--exit-after")
            arguments.exitafter = std::stod(value);
    }
    return arguments;
}

// The window names its elements by their keys.
QPushButton* button(const char* key) {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* found = top->findChild<QPushButton*>(key)) return found;
    return nullptr;
}

void closewindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible()) widget->close();
}

// The program as its entry sets it up, connecting on the first pass.
struct Program {
    qan::State s;
    qan::QtClock clock;
    std::unique_ptr<qan::Window> window;

    Program(const std::string& port, int baud, const std::filesystem::path& folder) {
        qan::selectcatalogue("en");
        s.settings["language"] = "en";
        s.settings["unit"] = "kg";
        s.settings["comport"] = port + " - simulated scale";
        s.settings["channel"] = "01";
        s.settings["baudrate"] = std::to_string(baud);
        s.settings["folder"] = folder.string();
        s.quickstart = true;
        s.ports = qan::listports();
        window = qan::makeqtwindow(s);
        s.window = window.get();
        s.clock = &clock;
        s.makeport = qan::makeqtport;
    }
};

int live(const Arguments& arguments, StampedLines& lines) {
    const auto folder = std::filesystem::temp_directory_path() / ("qan-bench-live-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const auto stamps = folder / "stamps.txt";
    // Every frame has its own weight, so each "Weight:" line names its frame.
    qan::test::ScaleSim sim({"--baud", std::to_string(arguments.baud), "--rate", arguments.rate, "--pattern", "ramp",
                             "--weight", "0", "--step", "1", "--span", "900000", "--decimals", "0", "--timestamps",
                             stamps.string()});
    // Laid out whole before the run (more than the fastest line can bring),
    // so that the resident memory over the run is the program's alone.
    struct Shown {
        Nanos at;
        long long weight;
    };
    std::vector<Shown> shown(static_cast<std::size_t>(arguments.seconds * 100) + 1000);
    std::size_t shows = 0;
    lines.online = [&](const std::string& line, Nanos at) {
        if (line.rfind("Weight: ", 0) == 0 && shows < shown.size())
            shown[shows++] = {at, std::stoll(line.substr(8, line.size() - 8 - 2))};
    };
    Program program(sim.path(), arguments.baud, folder);
    // The first second settles the connection; the clock runs from then on.
    double cpu0 = 0;
    Nanos wall0 = 0, measurefrom = 0;
    QTimer::singleShot(1000, [&] {
        cpu0 = cpuseconds();
        wall0 = monotonic();
        measurefrom = wall0;
    });
    // Resident memory at the end of each slice of the run.
    std::vector<long> rss;
    QTimer slices;
    QObject::connect(&slices, &QTimer::timeout, [&] { rss.push_back(residentkib()); });
    if (arguments.table > 0)
        QTimer::singleShot(1000, [&] {
            rss.push_back(residentkib());
            slices.start(static_cast<int>(arguments.seconds * 1000 / arguments.table));
        });
    double cpu = 0, wall = 0;
    Nanos measureto = 0;
    QTimer::singleShot(static_cast<int>(1000 + arguments.seconds * 1000), [&] {
        slices.stop();
        // The last slice ends here, when its timer has not come first.
        if (arguments.table > 0 && rss.size() < static_cast<std::size_t>(arguments.table) + 1)
            rss.push_back(residentkib());
        cpu = cpuseconds() - cpu0;
        measureto = monotonic();
        wall = static_cast<double>(measureto - wall0) / 1e9;
        closewindow();
    });
    qan::main(program.s);

    shown.resize(shows);
    std::map<long long, Nanos> sent;
    std::ifstream file(stamps);
    Nanos at = 0;
    std::size_t sentcount = 0;
    // Frames whose ETX went out in the measured time; the last few
    // milliseconds are left out, their display may come after the close.
    for (std::string weight; file >> at >> weight;)
        if (at >= measurefrom && at < measureto - 50'000'000) sent[std::stoll(weight)] = at, ++sentcount;
    std::vector<double> lags, firstpart, lastpart;
    const Nanos tenth = static_cast<Nanos>(arguments.seconds * 1e8);
    const int slicecount = std::max(arguments.table, 1);
    const Nanos slice = static_cast<Nanos>(arguments.seconds * 1e9 / slicecount);
    const auto sliceof = [&](Nanos at) {
        return std::min(static_cast<int>((at - measurefrom) / slice), slicecount - 1);
    };
    std::vector<std::size_t> slicesent(slicecount), sliceshown(slicecount);
    std::vector<std::vector<double>> slicelags(slicecount);
    for (const auto& [weight, at] : sent) ++slicesent[sliceof(at)];
    std::size_t matched = 0;
    for (const auto& [time, weight] : shown) {
        const auto found = sent.find(weight);
        if (found == sent.end()) continue;
        ++matched;
        const double lag = static_cast<double>(time - found->second) / 1e6;
        lags.push_back(lag);
        ++sliceshown[sliceof(found->second)];
        slicelags[sliceof(found->second)].push_back(lag);
        if (found->second < measurefrom + tenth) firstpart.push_back(lag);
        if (found->second > measurefrom + 9 * tenth) lastpart.push_back(lag);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::printf("live %d baud, rate %s, %.0f s: frames sent %zu (%.1f/s), shown %zu, missed %zu%s\n", arguments.baud,
                arguments.rate.c_str(), arguments.seconds, sentcount,
                static_cast<double>(sentcount) / arguments.seconds, matched, sentcount - matched,
                sentcount == matched ? "  [met: none missed]" : "  [MISSED: none missed]");
    const double median = percentile(lags, 50), p99 = percentile(lags, 99);
    std::printf("  lag ETX -> Weight line: median %.2f ms, p99 %.2f ms, max %.2f ms  [%s: median < 1]\n", median, p99,
                percentile(lags, 100), median < 1 ? "met" : "MISSED");
    std::printf("  backlog: median lag first tenth %.2f ms, last tenth %.2f ms\n", percentile(firstpart, 50),
                percentile(lastpart, 50));
    const double load = wall > 0 ? 100 * cpu / wall : 0;
    if (arguments.rate == "10")
        std::printf("  cpu: %.2f%% of one core  [%s: at most 1%%]\n", load, load <= 1 ? "met" : "MISSED");
    else
        std::printf("  cpu: %.2f%% of one core\n", load);
    if (arguments.table > 0) {
        std::printf("  | minute | frames sent | missed | median lag ms | p99 lag ms | rss KiB |\n");
        std::printf("  |---|---|---|---|---|---|\n");
        std::printf("  | 0 | | | | | %ld |\n", rss.empty() ? 0L : rss.front());
        for (int i = 0; i < slicecount; ++i)
            std::printf("  | %.1f | %zu | %zu | %.2f | %.2f | %ld |\n", static_cast<double>(slice) * (i + 1) / 60e9,
                        slicesent[i], slicesent[i] - sliceshown[i], percentile(slicelags[i], 50),
                        percentile(slicelags[i], 99),
                        static_cast<std::size_t>(i) + 1 < rss.size() ? rss[static_cast<std::size_t>(i) + 1] : 0L);
    }
    return matched > 0 && matched == sentcount ? 0 : 1;
}

// The floor under the live CPU figure: the same frames through the same Qt
// serial port, each byte waited for as the reader waits, and nothing done
// with them.
int floor(const Arguments& arguments) {
    qan::test::ScaleSim sim({"--baud", std::to_string(arguments.baud), "--rate", arguments.rate});
    const std::unique_ptr<qan::Port> port = qan::makeqtport(sim.path(), arguments.baud);
    port->open();
    const Nanos settle = monotonic() + 1'000'000'000LL;
    while (monotonic() < settle) port->readbyte();
    const double cpu0 = cpuseconds();
    const Nanos wall0 = monotonic(), until = wall0 + static_cast<Nanos>(arguments.seconds * 1e9);
    std::size_t bytes = 0;
    while (monotonic() < until)
        if (port->readbyte()) ++bytes;
    const double wall = static_cast<double>(monotonic() - wall0) / 1e9;
    std::printf("floor %d baud, rate %s, %.0f s: %zu bytes waited for one by one, cpu %.2f%% of one core\n",
                arguments.baud, arguments.rate.c_str(), wall, bytes, 100 * (cpuseconds() - cpu0) / wall);
    return 0;
}

int download(const Arguments& arguments, StampedLines& lines) {
    const auto folder = std::filesystem::temp_directory_path() / ("qan-bench-download-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    qan::test::ScaleSim sim(
        {"--baud", std::to_string(arguments.baud), "--rate", "10", "--records", std::to_string(arguments.records)});
    bool weightseen = false;
    Nanos savedat = 0, clicked = 0;
    std::string savedfile;
    lines.online = [&](const std::string& line, Nanos at) {
        if (line.rfind("Weight: ", 0) == 0) weightseen = true;
        if (line.rfind("data saved in ", 0) == 0) savedat = at, savedfile = line.substr(14);
    };
    Program program(sim.path(), arguments.baud, folder);

    // What the simulator sends for one download: "OK", the records, "OK",
    // each with its ETX, at 10 bits a byte.
    std::size_t records = 0;
    for (const auto& record : qan::sim::generatedrecords(arguments.records)) records += record.size() + 1;
    const double wiretime = static_cast<double>(3 + records + 3) * 10 / arguments.baud;
    std::vector<double> ratios;
    std::vector<long> memory;
    bool rowsok = true;
    int run = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!weightseen) return;
        if (clicked && savedat) {
            ratios.push_back(static_cast<double>(savedat - clicked) / 1e9 / wiretime);
            memory.push_back(residentkib());
            rowsok = rowsok && rows(savedfile) == arguments.records;
            std::printf("  run %d: %.2f s, ratio %.3f, %d rows, rss %ld KiB\n", run,
                        static_cast<double>(savedat - clicked) / 1e9, ratios.back(), rows(savedfile), memory.back());
            std::fflush(stdout);
            clicked = savedat = 0;
            weightseen = false;  // the next run starts from a live frame, as an operator would
            if (run == arguments.runs) closewindow();
            return;
        }
        if (clicked || run == arguments.runs) return;
        QPushButton* read = button("-read-");
        if (!read || !read->isEnabled()) return;
        ++run;
        clicked = monotonic();
        read->click();
    });
    poll.start(5);
    std::printf("download %d baud, %d records (%zu bytes, wire time %.2f s), %d runs\n", arguments.baud,
                arguments.records, records + 6, wiretime, arguments.runs);
    std::fflush(stdout);
    qan::main(program.s);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (ratios.empty()) {
        std::printf("  no download finished\n");
        return 1;
    }
    const double worst = percentile(ratios, 100);
    std::printf("  ratio to wire time: median %.3f, worst %.3f  [%s: at most 1.01]\n", percentile(ratios, 50), worst,
                worst <= 1.01 ? "met" : "MISSED");
    std::printf("  rss after run 1: %ld KiB, after run %zu: %ld KiB (%+ld KiB)\n", memory.front(), memory.size(),
                memory.back(), memory.back() - memory.front());
    if (!rowsok) std::printf("  a download file did not hold one row per record\n");
    return rowsok ? 0 : 1;
}

// A pseudo-terminal of the bench's own: any byte at any pace, from a
// thread, while the program runs its loop on the other end.
class RawLine {
public:
    RawLine() : master_(posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK)) {
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) throw std::runtime_error("no pty");
        path_ = ptsname(master_);
    }
    ~RawLine() {
        stop = true;
        if (writer_.joinable()) writer_.join();
        close(master_);
    }
    const std::string& path() const { return path_; }
    // Sends all of `bytes` unless stopped first.
    void send(std::string_view bytes) {
        while (!bytes.empty() && !stop) {
            const ssize_t written = ::write(master_, bytes.data(), bytes.size());
            if (written > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(written));
                sent += static_cast<std::size_t>(written);
                continue;
            }
            pollfd out{master_, POLLOUT, 0};
            poll(&out, 1, 100);
            // Nothing read on the other end: what is waiting goes.
            std::string drain(4096, '\0');
            while (::read(master_, drain.data(), drain.size()) > 0) {
            }
        }
    }
    void run(std::function<void(RawLine&)> script) {
        writer_ = std::thread([this, script] { script(*this); });
    }

    std::atomic<bool> stop{false};
    std::atomic<std::size_t> sent{0};
    std::atomic<bool> framesbegun{false};

private:
    int master_;
    std::string path_;
    std::thread writer_;
};

// A live frame of scale 01 weighing 777 kg, with its ETX.
std::string liveframe() {
    return "\x02"
           "0000777B 1kg01 TARA 000000\x03";
}

// Live frames at 9600 baud (about 34 a second) until stopped.
void liveframes(RawLine& line) {
    line.framesbegun = true;
    while (!line.stop) {
        line.send(liveframe());
        std::this_thread::sleep_for(std::chrono::milliseconds(29));
    }
}

int badline(const Arguments& arguments, StampedLines& lines) {
    const bool flood = arguments.mode == "flood";
    const auto folder = std::filesystem::temp_directory_path() / ("qan-bench-line-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    RawLine line;
    Nanos weightback = 0;
    lines.online = [&](const std::string& text, Nanos at) {
        if (line.framesbegun && !weightback && text == "Weight: 777kg") weightback = at;
    };
    Program program(line.path(), 9600, folder);
    const std::size_t floodbytes = static_cast<std::size_t>(arguments.megabytes) << 20;
    Nanos framesfrom = 0;
    // The first second settles the connection.
    QTimer::singleShot(1000, [&] {
        line.run([&](RawLine& raw) {
            if (flood) {
                const std::string chunk(4096, 'A');
                while (raw.sent < floodbytes && !raw.stop) raw.send(chunk);
            } else {
                std::mt19937 random(12345);
                const Nanos until = monotonic() + static_cast<Nanos>(arguments.seconds * 1e9);
                std::string bytes(96, '\0');
                while (monotonic() < until && !raw.stop) {
                    for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
                    raw.send(bytes);
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
            }
            framesfrom = monotonic();
            liveframes(raw);
        });
    });
    const long rssbefore = residentkib();
    long rssmax = rssbefore;
    int presses = 0;
    Nanos closed = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        rssmax = std::max(rssmax, residentkib());
        // An operator presses Connect again when the link gave up.
        if (!program.s.isRun && !closed) {
            if (QPushButton* connect = button("-connect-")) connect->click(), ++presses;
        }
        if (weightback && !closed && arguments.exitafter <= 0) {
            closed = monotonic();
            closewindow();
        }
    });
    poll.start(100);
    // Exit pressed in the middle of the bad line, from outside the program's
    // loop as a click comes: the wait until the loop takes it is measured too.
    std::atomic<Nanos> pressed{0};
    std::atomic<std::size_t> sentatpress{0};
    std::thread presser;
    if (arguments.exitafter > 0)
        presser = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::duration<double>(1 + arguments.exitafter));
            sentatpress = line.sent.load();
            pressed = monotonic();
            QMetaObject::invokeMethod(
                qApp, [&] { closed = monotonic(), closewindow(); }, Qt::QueuedConnection);
        });
    const Nanos started = monotonic();
    qan::main(program.s);
    const Nanos ended = monotonic();
    if (presser.joinable()) presser.join();
    line.stop = true;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (pressed)
        std::printf("%s, Exit pressed during it\n", flood ? "flood" : "noise");
    else if (flood)
        std::printf("flood: %zu bytes without ETX in %.1f s\n", static_cast<std::size_t>(line.sent),
                    static_cast<double>(framesfrom - started) / 1e9 - 1);
    else
        std::printf("noise: %.0f s of random bytes (%zu bytes)\n", arguments.seconds,
                    static_cast<std::size_t>(line.sent));
    std::printf("  rss: %ld KiB before, at most %ld KiB during (%+ld KiB)\n", rssbefore, rssmax, rssmax - rssbefore);
    std::printf("  Connect pressed again %d times\n", presses);
    if (pressed) {
        std::printf(
            "  Exit pressed %.1f s into the bad line, %zu bytes sent by then%s: the program ended %.3f s later\n",
            arguments.exitafter, sentatpress.load(),
            !flood || sentatpress < floodbytes ? ", the line still going" : ", after the flood",
            static_cast<double>(ended - pressed) / 1e9);
        return 0;
    }
    if (!weightback) {
        std::printf("  the weight did not come back\n");
        return 1;
    }
    std::printf("  weight shown %.2f s after the line was good again; Exit took %.3f s\n",
                static_cast<double>(weightback - framesfrom) / 1e9, static_cast<double>(ended - closed) / 1e9);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const Arguments arguments = parse(argc, argv);
    if (arguments.mode != "live" && arguments.mode != "floor" && arguments.mode != "download" &&
        arguments.mode != "flood" && arguments.mode != "noise") {
        std::fprintf(stderr,
                     "usage: qan-bench-serial live [--baud N] [--rate R|max] [--seconds S] [--table N]\n"
                     "       qan-bench-serial floor [--baud N] [--rate R|max] [--seconds S]\n"
                     "       qan-bench-serial download [--baud N] [--records N] [--runs N]\n"
                     "       qan-bench-serial flood [--megabytes N] [--exit-after S]\n"
                     "       qan-bench-serial noise [--seconds S] [--exit-after S]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // The program's diagnostic lines go to the measurement, not the terminal.
    StampedLines lines;
    qan::takedebuglines([&lines](const std::string& line) { lines.online(line, monotonic()); });
    const int status = arguments.mode == "live"       ? live(arguments, lines)
                       : arguments.mode == "floor"    ? floor(arguments)
                       : arguments.mode == "download" ? download(arguments, lines)
                                                      : badline(arguments, lines);
    qan::takedebuglines({});
    return status;
}
