#include "app/chart.h"

#include <charconv>
#include <chrono>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "chart/series.h"
#include "chart/view.h"
#include "core/constants.h"
#include "core/state.h"
#include "i18n/translate.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "settings/settingsfile.h"
#include "statistics/statistics.h"
#include "ui/chartwindow.h"
#include "ui/fileerror.h"
#include "ui/log.h"
#include "ui/window.h"

namespace qan {

namespace {

constexpr const char* placekey = "chartwindow";

ChartWindow* chartwindow(State& s) { return s.window ? s.window->chart() : nullptr; }

std::optional<double> number(const std::string& text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || at != end) return std::nullopt;
    return value;
}

// The band of check-weighing in the unit shown; none when it is off.
std::optional<Band> bandof(const CheckSettings& check) {
    if (!check.on) return std::nullopt;
    const auto target = number(check.target), lower = number(check.lower), upper = number(check.upper);
    if (!target || !lower || !upper) return std::nullopt;
    return Band{*target, *lower, *upper};
}

// A bad check-weighing setting is said once, until it changes.
CheckSettings checkof(State& s) {
    CheckSettings check = checksettings(s);
    if (check.problem != s.chart.checktold && !check.problem.empty())
        log(s, translate("Check-weighing is off:") + " " + check.problem);
    s.chart.checktold = check.problem;
    return check;
}

void showview(State& s, ChartWindow& window, const CheckSettings& check) {
    ChartView view;
    view.series = s.series;
    view.span = s.chart.span;
    view.band = bandof(check);
    window.setview(view);
}

Sample sampleof(State& s) {
    switch (s.chart.source) {
        case StatisticsSource::today:
            return todaysample(s);
        case StatisticsSource::file:
            return filesample(s, utf8path(s.chart.file));
        case StatisticsSource::run:
            break;
    }
    return runsample(s);
}

std::string sourcetext(const State& s) {
    switch (s.chart.source) {
        case StatisticsSource::today:
            return translate("Today");
        case StatisticsSource::file:
            return utf8text(utf8path(s.chart.file).filename());
        case StatisticsSource::run:
            break;
    }
    return translate("This run");
}

std::string withshare(std::size_t count, const std::string& share) {
    return std::to_string(count) + " (" + share + " %)";
}

std::string summaryof(const Statistics& result) {
    std::size_t weighings = 0;
    for (const GroupStatistics& group : result.groups) weighings += group.count;
    std::string text = weighings == 0 ? translate("No weighings")
                                      : std::to_string(weighings) + " " +
                                            translate(weighings == 1 ? "weighing" : "weighings") + ", " +
                                            std::to_string(result.groups.size()) + " " +
                                            translate(result.groups.size() == 1 ? "group" : "groups");
    if (result.skipped > 0)
        text += "; " + std::to_string(result.skipped) + " " +
                translate(result.skipped == 1 ? "row skipped" : "rows skipped");
    return text;
}

HistogramView histogramof(const Sample& sample, const GroupStatistics& group, const CheckSettings& check) {
    HistogramView view;
    view.unit = group.unit;
    for (const Bin& bin : histogram(sample, group)) {
        if (view.edges.empty()) view.edges.push_back(number(bin.from).value_or(0));
        view.edges.push_back(number(bin.to).value_or(0));
        view.counts.push_back(bin.count);
    }
    view.mean = number(group.mean);
    view.band = bandof(check);
    return view;
}

StatisticsShown shownof(const Sample& sample, const Statistics& result, const CheckSettings& check,
                        std::size_t group) {
    StatisticsShown shown;
    shown.summary = summaryof(result);
    for (const char* title : {"Scale", "Unit", "Count", "Sum", "Mean", "Deviation", "Minimum", "Maximum", "Range"})
        shown.header.push_back(translate(title));
    if (check.on)
        for (const char* title : {"Under", "In", "Over"}) shown.header.push_back(translate(title));
    for (const GroupStatistics& g : result.groups) {
        std::vector<std::string> row = {g.scalenumber, g.unit,    std::to_string(g.count), g.sum,  g.mean,
                                        g.deviation,   g.minimum, g.maximum,               g.range};
        if (g.checked) {
            row.push_back(withshare(g.check.under, g.check.undershare));
            row.push_back(withshare(g.check.in, g.check.inshare));
            row.push_back(withshare(g.check.over, g.check.overshare));
        }
        shown.rows.push_back(std::move(row));
    }
    shown.group = group < result.groups.size() ? group : 0;
    if (!result.groups.empty()) shown.histogram = histogramof(sample, result.groups[shown.group], check);
    return shown;
}

// Made anew from the source; a source that cannot be read shows why.
void showstatistics(State& s, ChartWindow& window, const CheckSettings& check) {
    s.chart.journalrows = s.journalrows.size();
    StatisticsShown shown;
    try {
        const Sample sample = sampleof(s);
        shown = shownof(sample, statistics(sample, check), check, s.chart.group);
    } catch (const std::exception& error) {
        debug(std::string("statistics not made: ") + error.what());
        shown = {};
        shown.summary = withcause(translate("The statistics could not be made"), error);
    }
    shown.source = sourcetext(s);
    window.setstatistics(shown);
}

void showall(State& s, ChartWindow& window) {
    const CheckSettings check = checkof(s);
    showview(s, window, check);
    showstatistics(s, window, check);
}

void exportstatisticsto(State& s, const std::string& path) {
    try {
        exportstatistics(utf8path(path), statistics(sampleof(s), checkof(s)));
    } catch (const std::exception& error) {
        debug("statistics export to " + path + " failed: " + error.what());
        log(s, withcause(translate("The statistics could not be exported"), error));
        return;
    }
    log(s, translate("The statistics were exported:") + " " + path);
}

void exportchartto(State& s, ChartWindow& window, const std::string& path) {
    const std::string problem = window.exportchart(utf8path(path));
    if (!problem.empty()) {
        debug("chart export to " + path + " failed");
        log(s, problem);
        return;
    }
    log(s, translate("The chart was exported:") + " " + path);
}

std::optional<long long> whole(const std::string& text) {
    long long value = 0;
    const auto [at, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || at != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

}  // namespace

bool goodplace(const std::string& place) {
    std::vector<long long> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = place.find(',', from);
        const auto part = whole(place.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (!part) return false;
        parts.push_back(*part);
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    if (parts.size() != 4) return false;
    const auto within = [](long long value, long long low, long long high) { return value >= low && value <= high; };
    return within(parts[0], -100000, 100000) && within(parts[1], -100000, 100000) && within(parts[2], 100, 10000) &&
           within(parts[3], 100, 10000);
}

void savechartplace(State& s, const std::string& place) {
    if (!goodplace(place)) return;
    try {
        s.extendedsettings = withextendedsetting(s.extendedsettings, placekey, place);
    } catch (const std::exception& error) {
        debug(std::string("chart window's place not kept in memory: ") + error.what());
    }
    const std::filesystem::path path = utf8path(settingsfile);
    try {
        std::error_code unused;
        // Without a file there is no basic section to keep: a file of the
        // place alone would read as one with its keys missing.
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, unused))) {
            debug("chart window's place not saved: no settings file");
            return;
        }
        const SettingsContent disk = parsesettings(fromnative(readfile(path)));
        // What cannot be read whole would be written back without what was lost.
        if (!disk.problem.empty()) throw std::runtime_error("the settings file is not read whole: " + disk.problem);
        replacefile(path, tonative(settingsdocument(disk.basic, withextendedsetting(disk.extended, placekey, place),
                                                    nativeencodingname())));
    } catch (const std::exception& error) {
        debug(std::string("chart window's place not saved: ") + error.what());
        if (!s.chart.placetold) log(s, withcause(translate("The chart window's place could not be saved"), error));
        s.chart.placetold = true;
        return;
    }
    s.chart.placetold = false;
}

void openchart(State& s) {
    ChartWindow* window = chartwindow(s);
    if (!window) return;
    s.chart.opened = true;
    if (window->isopen()) {
        window->open({});
        return;
    }
    const std::optional<std::string> place = extendedsetting(s.extendedsettings, placekey);
    if (s.series) {
        const LivePoint* latest = s.series->latest();
        s.chart.generation = s.series->generation();
        s.chart.latest = latest ? latest->at : std::chrono::milliseconds(-1);
    }
    showall(s, *window);
    window->open(place && goodplace(*place) ? *place : std::string());
}

bool chartevent(State& s, const Event& event) {
    const std::string& key = event.key;
    if (!key.starts_with("-chart-")) return false;
    ChartWindow* window = chartwindow(s);
    if (!window) return true;
    if (key == chartclosedevent) {
        savechartplace(s, event.label);
    } else if (key == chartspanevent) {
        for (const auto span : chartspans)
            if (std::to_string(span.count()) == event.label) s.chart.span = span;
        showview(s, *window, checkof(s));
    } else if (key == chartrunevent || key == charttodayevent || key == chartfileevent) {
        s.chart.source = key == chartrunevent     ? StatisticsSource::run
                         : key == charttodayevent ? StatisticsSource::today
                                                  : StatisticsSource::file;
        if (key == chartfileevent) s.chart.file = event.label;
        s.chart.group = 0;
        showall(s, *window);
    } else if (key == chartrecomputeevent) {
        showall(s, *window);
    } else if (key == chartgroupevent) {
        if (const auto group = whole(event.label); group && *group >= 0) s.chart.group = static_cast<std::size_t>(*group);
        showstatistics(s, *window, checkof(s));
    } else if (key == chartexportevent) {
        exportchartto(s, *window, event.label);
    } else if (key == statisticsexportevent) {
        exportstatisticsto(s, event.label);
    }
    return true;
}

void chartpass(State& s) {
    if (!s.chart.opened) return;
    ChartWindow* window = chartwindow(s);
    if (!window || !window->isopen()) return;
    if (s.series) {
        const LivePoint* latest = s.series->latest();
        const auto at = latest ? latest->at : std::chrono::milliseconds(-1);
        if (at != s.chart.latest || s.series->generation() != s.chart.generation) {
            s.chart.latest = at;
            s.chart.generation = s.series->generation();
            window->changed();
        }
    }
    if (s.chart.source != StatisticsSource::file && s.journalrows.size() != s.chart.journalrows)
        showstatistics(s, *window, checkof(s));
}

void closechart(State& s) {
    if (!s.chart.opened) return;
    ChartWindow* window = chartwindow(s);
    if (!window || !window->isopen()) return;
    savechartplace(s, window->place());
    window->close();
}

}  // namespace qan
