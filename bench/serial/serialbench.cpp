// Speed of the link over a pty, measured on the program itself: the event
// loop, the real Qt port and the real window (offscreen), with the simulator
// as the scale in a child process.
//
//   qan-bench-serial live --baud 9600 --rate 10|max --seconds 60
//     lag from the simulator writing a live frame's ETX to the "Weight:"
//     line for that frame, backlog over the run, CPU of the program.
//   qan-bench-serial download --baud 9600 --records 1000 --runs 10
//     time from Read Data to the file written, against the wire time of
//     what the simulator sent, and the program's memory after each run.
#include <sys/resource.h>
#include <time.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <streambuf>
#include <string>
#include <vector>

#include "app/loop.h"
#include "app/state.h"
#include "i18n/catalogue.h"
#include "link/qtport.h"
#include "platform/qtclock.h"
#include "tests/port/scalesim_process.h"
#include "tools/scalesim/scale.h"
#include "ui/qtwindow.h"

namespace {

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

// The program's diagnostic lines, each stamped when its newline is written.
class StampedLines : public std::streambuf {
public:
    std::function<void(const std::string&, Nanos)> online;

protected:
    int overflow(int c) override {
        if (c == EOF) return 0;
        if (c == '\n') {
            online(line_, monotonic());
            line_.clear();
        } else {
            line_ += static_cast<char>(c);
        }
        return c;
    }

private:
    std::string line_;
};

// Rows of a CSV file: each ends in CR LF.
int rows(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    int count = 0;
    for (std::string line; std::getline(file, line);) count += !line.empty() && line.back() == '\r';
    return count;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p / 100 * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

struct Arguments {
    std::string mode;
    int baud = 9600;
    std::string rate = "10";
    double seconds = 60;
    int records = 1000;
    int runs = 10;
};

Arguments parse(int argc, char** argv) {
    Arguments arguments;
    if (argc > 1) arguments.mode = argv[1];
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string name = argv[i], value = argv[i + 1];
        if (name == "--baud") arguments.baud = std::stoi(value);
        else if (name == "--rate") arguments.rate = value;
        else if (name == "--seconds") arguments.seconds = std::stod(value);
        else if (name == "--records") arguments.records = std::stoi(value);
        else if (name == "--runs") arguments.runs = std::stoi(value);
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
    std::vector<std::pair<Nanos, std::string>> shown;
    lines.online = [&](const std::string& line, Nanos at) {
        if (line.rfind("Weight: ", 0) == 0) shown.emplace_back(at, line.substr(8, line.size() - 8 - 2));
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
    double cpu = 0, wall = 0;
    Nanos measureto = 0;
    QTimer::singleShot(static_cast<int>(1000 + arguments.seconds * 1000), [&] {
        cpu = cpuseconds() - cpu0;
        measureto = monotonic();
        wall = static_cast<double>(measureto - wall0) / 1e9;
        closewindow();
    });
    qan::main(program.s);

    std::map<std::string, Nanos> sent;
    std::ifstream file(stamps);
    Nanos at = 0;
    std::size_t sentcount = 0;
    // Frames whose ETX went out in the measured time; the last few
    // milliseconds are left out, their display may come after the close.
    for (std::string weight; file >> at >> weight;)
        if (at >= measurefrom && at < measureto - 50'000'000) sent[weight] = at, ++sentcount;
    std::vector<double> lags, firstpart, lastpart;
    const Nanos tenth = static_cast<Nanos>(arguments.seconds * 1e8);
    std::size_t matched = 0;
    for (const auto& [time, weight] : shown) {
        const auto found = sent.find(weight);
        if (found == sent.end()) continue;
        ++matched;
        const double lag = static_cast<double>(time - found->second) / 1e6;
        lags.push_back(lag);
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
    return matched > 0 && matched == sentcount ? 0 : 1;
}

int download(const Arguments& arguments, StampedLines& lines) {
    const auto folder = std::filesystem::temp_directory_path() / ("qan-bench-download-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    qan::test::ScaleSim sim({"--baud", std::to_string(arguments.baud), "--rate", "10", "--records",
                             std::to_string(arguments.records)});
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

}  // namespace

int main(int argc, char** argv) {
    const Arguments arguments = parse(argc, argv);
    if (arguments.mode != "live" && arguments.mode != "download") {
        std::fprintf(stderr,
                     "usage: qan-bench-serial live [--baud N] [--rate R|max] [--seconds S]\n"
                     "       qan-bench-serial download [--baud N] [--records N] [--runs N]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // The program's diagnostic lines go to the measurement, not the terminal.
    StampedLines lines;
    std::streambuf* terminal = std::cout.rdbuf(&lines);
    const int status = arguments.mode == "live" ? live(arguments, lines) : download(arguments, lines);
    std::cout.rdbuf(terminal);
    return status;
}
