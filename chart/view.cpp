#include "chart/view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "i18n/translate.h"

namespace qan {

using namespace std::chrono_literals;

int Axis::decimals() const {
    if (step >= 1) return 0;
    // 0.2 needs one digit, 0.05 two; the nudge keeps 0.1 from reading as 0.0999….
    return static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
}

std::vector<double> Axis::ticks() const {
    std::vector<double> ticks;
    const long long count = std::llround((high - low) / step);
    for (long long i = 0; i <= count; ++i) ticks.push_back(low + static_cast<double>(i) * step);
    return ticks;
}

double nicestep(double raw) {
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double factor : {1.0, 2.0, 5.0, 10.0})
        // A little slack: 0.3 / 3 is 0.09999….
        if (factor * power >= raw * (1 - 1e-9)) return factor * power;
    return 10 * power;
}

Axis niceaxis(double min, double max, int most) {
    most = std::max(most, 1);
    if (max < min) std::swap(min, max);
    if (max == min) {
        min -= 0.5;
        max += 0.5;
    }
    for (double step = nicestep((max - min) / most);; step = nicestep(step * 1.5)) {
        const double low = std::floor(min / step + 1e-9) * step;
        const double high = std::ceil(max / step - 1e-9) * step;
        if (std::llround((high - low) / step) <= most) return {low, high, step};
    }
}

std::chrono::milliseconds timestep(std::chrono::milliseconds span, int most) {
    static constexpr std::chrono::milliseconds steps[] = {1s,   2s,   5s,   10s,   15s,   30s,
                                                          1min, 2min, 5min, 10min, 15min, 30min};
    most = std::max(most, 1);
    for (const auto step : steps)
        if (span <= step * most) return step;
    return 1h;
}

std::chrono::milliseconds viewend(const ChartView& view) {
    if (view.end) return *view.end;
    const LivePoint* latest = view.series ? view.series->latest() : nullptr;
    return latest ? latest->at : 0ms;
}

std::chrono::milliseconds viewstart(const ChartView& view) { return viewend(view) - view.span; }

std::size_t firstpoint(const Series& series, std::chrono::milliseconds at) {
    std::size_t low = 0, high = series.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (series[middle].at < at)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

Axis weightaxis(const ChartView& view, int most) {
    if (!view.series) return niceaxis(0, 1, most);
    const Series& series = *view.series;
    const auto end = viewend(view);
    bool any = false;
    double min = 0, max = 0, resolution = 1;
    for (std::size_t i = firstpoint(series, viewstart(view)); i < series.size() && series[i].at <= end; ++i) {
        const double value = series[i].value();
        min = any ? std::min(min, value) : value;
        max = any ? std::max(max, value) : value;
        resolution = std::min(resolution, std::pow(10.0, -series[i].decimals));
        any = true;
    }
    if (!any) return niceaxis(0, 1, most);
    // Ticks finer than what the scale can tell would be noise.
    if (const double least = 10 * resolution; max - min < least) {
        const double middle = (min + max) / 2;
        min = middle - least / 2;
        max = middle + least / 2;
    }
    return niceaxis(min, max, most);
}

std::string spantext(std::chrono::milliseconds span) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span).count();
    if (seconds >= 60 && seconds % 60 == 0) return std::to_string(seconds / 60) + " min";
    return std::to_string(seconds) + " s";
}

std::string clocktext(std::int64_t localms) {
    const std::int64_t day = 86'400'000;
    const std::int64_t ms = ((localms % day) + day) % day;
    const std::int64_t seconds = ms / 1000;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    return text;
}

std::string describechart(const ChartView& view) {
    const std::string span = translate("the last") + " " + spantext(view.span);
    const Series* series = view.series;
    const LivePoint* latest = series ? series->latest() : nullptr;
    if (!latest || latest->at < viewstart(view)) return translate("No live weight yet") + "; " + span;
    std::string text = translate("Live weight of scale #") + series->scalenumber() + ": " + latest->text() + " " +
                       series->unit() + ", " + translate(latest->ready ? "ready" : "not ready");
    if (latest->tared) text += ", " + translate("net");
    if (view.band) {
        const double value = latest->value();
        text += ", " + translate(value < view.band->lower   ? "below the tolerance"
                                 : value > view.band->upper ? "above the tolerance"
                                                            : "within the tolerance");
    }
    return text + "; " + span;
}

}  // namespace qan
