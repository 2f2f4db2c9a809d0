// Find scales over a pty, on the program itself: the event loop, the real
// Qt port and the real window (offscreen), with the simulator as the link.
//
//   qan-bench-findscales scan --channels 03,07,12 [--runs 3]
//     time from the menu item to the summary line, per run
//   qan-bench-findscales stop --trials 10
//     Disconnect or Exit pressed at a random moment of a scan: the time
//     until the scan has ended and the port is closed (Disconnect) or the
//     loop has returned (Exit)
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QVariant>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/state.h"
#include "platform/qtclock.h"
#include "tests/port/scalesim_process.h"
#include "tests/support/qt_window.h"
#include "ui/log.h"

    namespace {

    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    using qan::test::closewindow;
    using qan::test::element;
    using qan::test::menuitem;
    using qan::test::rununtil;

    double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

    struct Program {
        qan::State s;
        qan::QtClock clock;
        std::unique_ptr<qan::Window> window;

        explicit Program(const qan::test::ScaleSim& sim)
            : window(qan::test::startwindow(s, clock, {.comport = sim.path(), .folder = sim.folder()})) {}
    };

    // Seconds from the menu item to the end of the scan, and the scales found.
    std::pair<double, std::size_t> scan(const std::string& channels) {
        qan::test::ScaleSim sim({"--rate", "10", "--channels", channels});
        Program program(sim);
        Clock::time_point started{};
        double took = -1;
        rununtil(program.s, 1ms, 60000ms, [&] {
            if (started == Clock::time_point{} && element("-connect-")->property("text").toString() == "Disconnect") {
                started = Clock::now();
                menuitem("Find scales");
            }
            if (started != Clock::time_point{} && !program.s.scan.running &&
                program.s.messages.find("scale(s) found") != std::string::npos) {
                took = seconds(Clock::now() - started);
                closewindow();
            }
        });
        return {took, program.s.scan.found.size()};
    }

    // Seconds from the press to the scan's end with the port closed (or the loop returned).
    double stop(bool exit, int after) {
        qan::test::ScaleSim sim({"--rate", "10", "--channels", "02,05"});
        Program program(sim);
        bool started = false;
        Clock::time_point pressed{};
        double took = -1;
        rununtil(program.s, 1ms, 60000ms, [&] {
            if (!started && element("-connect-")->property("text").toString() == "Disconnect") {
                started = true;
                menuitem("Find scales");
                QTimer::singleShot(after, [&] {
                    pressed = Clock::now();
                    if (exit)
                        closewindow();
                    else
                        static_cast<QPushButton*>(element("-connect-"))->click();
                });
            }
            if (!exit && pressed != Clock::time_point{} && !program.s.scan.running && !program.s.isRun) {
                took = seconds(Clock::now() - pressed);
                closewindow();
            }
        });
        if (exit) took = seconds(Clock::now() - pressed);
        return took;
    }

    int option(int argc, char** argv, const char* name, int fallback) {
        for (int i = 2; i + 1 < argc; ++i)
            if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
        return fallback;
    }

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    qan::takedebuglines([](const std::string&) {});
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "scan") {
        std::string channels = "03,07,12";
        for (int i = 2; i + 1 < argc; ++i)
            if (std::strcmp(argv[i], "--channels") == 0) channels = argv[i + 1];
        for (int run = 0, runs = option(argc, argv, "--runs", 3); run < runs; ++run) {
            const auto [took, found] = scan(channels);
            std::printf("scan --channels %s: %.2f s, %zu scale(s) found\n", channels.c_str(), took, found);
        }
        return 0;
    }
    if (what == "stop") {
        std::mt19937 random(7);
        std::uniform_int_distribution<int> moment(300, 6000);
        for (const bool exit : {false, true}) {
            std::vector<double> times;
            for (int trial = 0, trials = option(argc, argv, "--trials", 10); trial < trials; ++trial)
                times.push_back(stop(exit, moment(random)));
            std::sort(times.begin(), times.end());
            std::printf("%s during a scan, %zu trials: median %.3f s, worst %.3f s\n", exit ? "Exit" : "Disconnect",
                        times.size(), times[times.size() / 2], times.back());
        }
        return 0;
    }
    std::fprintf(stderr, "usage: qan-bench-findscales scan [--channels LIST] [--runs N] | stop [--trials N]\n");
    return 2;
}
