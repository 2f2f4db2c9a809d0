// The chart window on the program itself: the real loop, the real Qt port and
// the real windows on the offscreen platform, the simulator as the scale,
// each frame with a weight of its own (a ramp), its ETX stamped by the
// simulator on CLOCK_MONOTONIC.
//
//   qan-bench-chart [--seconds S] [--turns N] [--max S]
//     N turns (3) of S seconds (30) each at 10 frames/s, 9600 baud, of the
//     chart window closed, open with the 1 min span, and open with the
//     10 min span full (six thousand points put into the series before the
//     measured time, as ten minutes at 10 frames/s leave it); each a new run
//     of the loop and a new window. Then S seconds (30) at the line's
//     maximum with the window open (0: none).
//
// The figures: the program's CPU (this process, all threads) open against
// closed; frames missed by the display ("Weight:" lines) and by the series;
// a frame's ETX to the end of the first paint of the chart that draws it.
// The paints are seen by an event filter of the benchmark's on the chart's
// widget; the point is in the series in the pass that writes the "Weight:"
// line, so ETX to that line is also ETX to the series point.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/loop.h"
#include "bench/figures.h"
#include "chart/series.h"
#include "core/state.h"
#include "i18n/catalogue.h"
#include "link/qtport.h"
#include "platform/qtclock.h"
#include "tests/port/scalesim_process.h"
#include "ui/chartwindow.h"
#include "ui/log.h"
#include "ui/qtwindow.h"

namespace {

using qan::bench::loadaverage;
using qan::bench::percentile;
using Nanos = long long;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr Nanos second = 1'000'000'000LL;
// One repaint interval of the chart: it draws at most 30 times a second.
constexpr double repaintms = 1000.0 / 30;

Nanos monotonic() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<Nanos>(now.tv_sec) * second + now.tv_nsec;
}

double cpuseconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Arguments {
    double seconds = 30;
    int turns = 3;
    double maxrate = 30;
};

Arguments parse(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc) throw std::runtime_error("no value for " + name);
        const std::string value = argv[++i];
        if (name == "--seconds")
            arguments.seconds = std::stod(value);
        else if (name == "--turns")
            arguments.turns = std::stoi(value);
        else if (name == "--max")
            arguments.maxrate = std::stod(value);
        else
            throw std::runtime_error("unknown option " + name);
    }
    return arguments;
}

// Ten minutes on, so that ten minutes of points can lie before the first live one.
class LaterClock : public qan::QtClock {
public:
    std::chrono::milliseconds uptime() override { return QtClock::uptime() + qan::serieslength; }
};

enum class Case { closed, open60, open600 };

const char* nameof(Case c) {
    switch (c) {
    case Case::open60: return "open, 1 min";
    case Case::open600: return "open, 10 min full";
    case Case::closed: break;
    }
    return "closed";
}

// A paint of the chart: when it began and ended, and the latest weight it drew.
struct Paint {
    Nanos from, to;
    long long latest;
};

// Stamps each paint of the chart's widget around the widget's own handling.
class PaintWatch : public QObject {
public:
    PaintWatch(const qan::Series& series, std::vector<Paint>& paints) : series_(series), paints_(paints) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        const Nanos from = monotonic();
        watched->event(event);
        const qan::LivePoint* latest = series_.latest();
        if (paints_.size() < paints_.capacity())
            paints_.push_back({from, monotonic(), latest ? static_cast<long long>(latest->weight) : -1});
        return true;
    }

private:
    const qan::Series& series_;
    std::vector<Paint>& paints_;
};

QWidget* mainwindow() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->windowTitle().startsWith("QAN-Setup-Tool")) return top;
    return nullptr;
}

QWidget* chartwidget() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == "chartwindow") return top->findChild<QWidget*>("chart");
    return nullptr;
}

// As the operator opens it: the View menu's item.
bool openchart() {
    QWidget* main = mainwindow();
    if (!main) return false;
    for (QAction* action : main->findChildren<QAction*>())
        if (action->text() == qan::chartmenuitem) {
            action->trigger();
            return true;
        }
    return false;
}

bool clickspan(int seconds) {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == "chartwindow")
            if (auto* button = top->findChild<QAbstractButton*>("span-" + QString::number(seconds))) {
                button->click();
                return true;
            }
    return false;
}

// Ten minutes of points at 10 a second up to now, of weights the ramp never
// has, in place of what the series held.
void fillseries(qan::State& s) {
    const std::size_t count = static_cast<std::size_t>(qan::serieslength.count()) * 10;
    const auto now = s.clock->uptime();
    const std::tm local = s.clock->localtime();
    const std::string unit = s.settings.get("unit");
    s.series->clear();
    for (std::size_t i = 0; i < count; ++i) {
        qan::LivePoint point;
        point.at = now - 100ms * static_cast<long long>(count - i);
        point.weight = -1 - static_cast<std::int32_t>(i % 200);
        point.ready = true;
        s.series->add(point, s.scalenumber, unit, local);
    }
}

struct Turn {
    Case what = Case::closed;
    std::string load;
    double cpu = 0, seconds = 0;
    std::size_t frames = 0, missedshown = 0, missedseries = 0, undrawn = 0, paints = 0, pointsinview = 0;
    std::vector<double> paintlags, linelags;
};

// One run of the loop: settled for 2 s (the chart opened at 1 s), then
// `seconds` measured.
Turn runturn(Case what, const std::string& rate, double seconds) {
    Turn turn;
    turn.what = what;
    turn.load = loadaverage();
    const fs::path folder = fs::temp_directory_path() / ("qan-bench-chart-" + std::to_string(getpid()));
    fs::create_directories(folder);
    // The chart window keeps its place in the settings file of the working folder.
    const fs::path before = fs::current_path();
    fs::current_path(folder);
    const fs::path stamps = folder / "etx.txt";
    fs::remove(stamps);
    qan::test::ScaleSim sim({"--baud", "9600", "--rate", rate, "--pattern", "ramp", "--weight", "0", "--step", "1",
                             "--span", "900000", "--decimals", "0", "--timestamps", stamps.string()});

    // Laid out before the run, so that nothing grows while it is measured.
    struct Shown {
        Nanos at;
        long long weight;
    };
    std::vector<Shown> shown;
    shown.reserve(static_cast<std::size_t>(seconds * 100) + 1000);
    std::vector<Paint> paints;
    paints.reserve(static_cast<std::size_t>(seconds * 40) + 1000);
    qan::takedebuglines([&shown](const std::string& line) {
        if (line.rfind("Weight: ", 0) == 0 && shown.size() < shown.capacity())
            shown.push_back({monotonic(), std::stoll(line.substr(8, line.size() - 8 - 2))});
    });

    qan::State s;
    LaterClock clock;
    qan::Series series;
    qan::selectcatalogue("en");
    s.settings["language"] = "en";
    s.settings["unit"] = "kg";
    s.settings["comport"] = sim.path() + " - simulated scale";
    s.settings["channel"] = "01";
    s.settings["baudrate"] = "9600";
    s.settings["folder"] = folder.string();
    s.quickstart = true;
    s.ports = qan::listports();
    const std::unique_ptr<qan::Window> window = qan::makeqtwindow(s);
    s.window = window.get();
    s.clock = &clock;
    s.makeport = qan::makeqtport;
    s.series = &series;

    PaintWatch watch(series, paints);
    bool failed = false;
    if (what != Case::closed) {
        QTimer::singleShot(1000, [&] { failed = !openchart(); });
        QTimer::singleShot(1500, [&] {
            QWidget* chart = chartwidget();
            if (!chart) {
                failed = true;
                return;
            }
            chart->installEventFilter(&watch);
            if (what == Case::open600) fillseries(s);
            failed = !clickspan(what == Case::open600 ? 600 : 60);
        });
    }
    double cpu0 = 0;
    Nanos from = 0, to = 0;
    QTimer::singleShot(2000, [&] {
        cpu0 = cpuseconds();
        from = monotonic();
    });
    QTimer::singleShot(static_cast<int>(2000 + seconds * 1000), [&] {
        to = monotonic();
        turn.cpu = 100 * (cpuseconds() - cpu0) / (static_cast<double>(to - from) / 1e9);
        turn.seconds = static_cast<double>(to - from) / 1e9;
        // What the 10 min span holds now.
        if (series.size() > 0) {
            const auto end = series.latest()->at;
            for (std::size_t i = 0; i < series.size(); ++i) turn.pointsinview += series[i].at > end - 600s;
        }
        if (QWidget* main = mainwindow()) main->close();
    });
    qan::main(s);
    qan::takedebuglines({});
    if (failed) throw std::runtime_error("the chart window did not open as the menu opens it");

    std::set<long long> inseries, onshow;
    for (std::size_t i = 0; i < series.size(); ++i) inseries.insert(series[i].weight);
    std::map<long long, Nanos> shownat;
    for (const Shown& line : shown) {
        onshow.insert(line.weight);
        shownat.emplace(line.weight, line.at);
    }
    for (const Paint& paint : paints)
        if (paint.to >= from && paint.to < to) ++turn.paints;
    std::ifstream file(stamps);
    Nanos at = 0;
    // The last 50 ms are left out: their display may come after the close.
    for (long long weight = 0; file >> at >> weight;) {
        if (at < from || at >= to - 50'000'000) continue;
        ++turn.frames;
        turn.missedshown += !onshow.contains(weight);
        turn.missedseries += !inseries.contains(weight);
        if (const auto line = shownat.find(weight); line != shownat.end())
            turn.linelags.push_back(static_cast<double>(line->second - at) / 1e6);
        if (what == Case::closed) continue;
        const auto drawn = std::find_if(paints.begin(), paints.end(),
                                        [&](const Paint& paint) { return paint.from >= at && paint.latest >= weight; });
        if (drawn == paints.end())
            ++turn.undrawn;
        else
            turn.paintlags.push_back(static_cast<double>(drawn->to - at) / 1e6);
    }
    fs::current_path(before);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return turn;
}

void printturn(const Turn& turn) {
    std::printf("  %-18s load %s: frames %zu, missed by the display %zu, by the series %zu", nameof(turn.what),
                turn.load.c_str(), turn.frames, turn.missedshown, turn.missedseries);
    if (turn.what != Case::closed)
        std::printf("; paints %zu (%.1f/s), ETX -> drawn median %.2f ms, 95 %% %.2f ms, worst %.2f ms, undrawn %zu",
                    turn.paints, static_cast<double>(turn.paints) / turn.seconds, percentile(turn.paintlags, 50),
                    percentile(turn.paintlags, 95), percentile(turn.paintlags, 100), turn.undrawn);
    if (turn.what == Case::open600) std::printf("; points in the 10 min span %zu", turn.pointsinview);
    std::printf("; cpu %.2f %%\n", turn.cpu);
    std::fflush(stdout);
}

int run(const Arguments& arguments) {
    std::printf("the chart window of the program, simulator at 9600 baud, %d turns of %.0f s at 10 frames/s:\n",
                arguments.turns, arguments.seconds);
    std::fflush(stdout);
    std::map<Case, std::vector<double>> cpu;
    std::vector<double> paintlags, linelags;
    std::size_t missed = 0, undrawn = 0, frames = 0;
    double paintrate = 0;
    for (int t = 0; t < arguments.turns; ++t)
        for (const Case what : {Case::closed, Case::open60, Case::open600}) {
            const Turn turn = runturn(what, "10", arguments.seconds);
            printturn(turn);
            cpu[what].push_back(turn.cpu);
            missed += turn.missedshown + turn.missedseries;
            frames += turn.frames;
            linelags.insert(linelags.end(), turn.linelags.begin(), turn.linelags.end());
            if (what == Case::closed) continue;
            undrawn += turn.undrawn;
            paintlags.insert(paintlags.end(), turn.paintlags.begin(), turn.paintlags.end());
            paintrate = std::max(paintrate, static_cast<double>(turn.paints) / turn.seconds);
        }
    bool met = missed == 0 && undrawn == 0;
    std::printf("  frames %zu, missed by the display or the series %zu, never drawn %zu  [%s: none]\n", frames, missed,
                undrawn, missed + undrawn == 0 ? "met" : "MISSED");
    std::printf("  ETX -> Weight line and series point: median %.2f ms, 95 %% %.2f ms\n", percentile(linelags, 50),
                percentile(linelags, 95));
    const double p95 = percentile(paintlags, 95);
    std::printf(
        "  ETX -> the chart's paint drawing it, %zu: median %.2f ms, 95 %% %.2f ms, worst %.2f ms  [%s: 95 %% "
        "within %.1f ms]\n",
        paintlags.size(), percentile(paintlags, 50), p95, percentile(paintlags, 100),
        p95 <= repaintms ? "met" : "MISSED", repaintms);
    met = met && p95 <= repaintms;
    const double closed = percentile(cpu[Case::closed], 50);
    for (const Case what : {Case::open60, Case::open600}) {
        double more = 0;
        for (std::size_t i = 0; i < cpu[what].size(); ++i) more += cpu[what][i] - cpu[Case::closed][i];
        more /= static_cast<double>(std::max<std::size_t>(cpu[what].size(), 1));
        std::printf(
            "  cpu %s %.2f %%, closed %.2f %% (medians); open - closed, mean of the turns' pairs: %+.2f "
            "points  [%s: within 1]\n",
            nameof(what), percentile(cpu[what], 50), closed, more, std::abs(more) <= 1 ? "met" : "MISSED");
        met = met && std::abs(more) <= 1;
    }
    std::printf("  paints at most %.1f a second in a turn\n", paintrate);

    if (arguments.maxrate > 0) {
        const Turn fast = runturn(Case::open60, "max", arguments.maxrate);
        std::printf(
            "line maximum, %.0f s, chart open (1 min), load %s: frames %zu (%.1f/s), missed by the display %zu, by "
            "the series %zu  [%s: none]; paints %zu (%.1f/s), ETX -> drawn median %.2f ms, 95 %% %.2f ms, worst "
            "%.2f ms; cpu %.2f %%\n",
            arguments.maxrate, fast.load.c_str(), fast.frames, static_cast<double>(fast.frames) / fast.seconds,
            fast.missedshown, fast.missedseries, fast.missedshown + fast.missedseries == 0 ? "met" : "MISSED",
            fast.paints, static_cast<double>(fast.paints) / fast.seconds, percentile(fast.paintlags, 50),
            percentile(fast.paintlags, 95), percentile(fast.paintlags, 100), fast.cpu);
        met = met && fast.frames > 0 && fast.missedshown + fast.missedseries == 0;
    }
    return met ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Arguments arguments = parse(argc, argv);
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication application(argc, argv);
        return run(arguments);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "qan-bench-chart: %s\n", error.what());
        return 1;
    }
}
