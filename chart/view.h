// What a chart shows, and the choices of its axes: plain values, no Qt, so
// the window, the export and the tests take the same.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chart/series.h"

namespace qan {

// Check-weighing: the weight aimed at and the tolerated ends, in the unit shown.
struct Band {
    double target = 0;
    double lower = 0;
    double upper = 0;
};

// The spans the window offers.
inline constexpr std::chrono::seconds chartspans[] = {std::chrono::seconds(10), std::chrono::seconds(60),
                                                      std::chrono::seconds(600)};

struct ChartView {
    const Series* series = nullptr;
    std::chrono::milliseconds span = std::chrono::seconds(60);
    std::optional<Band> band;
    // The right edge, as uptime; by default the latest point's.
    std::optional<std::chrono::milliseconds> end;
};

// Bins given by their edges (one more than the counts), lowest first.
struct HistogramView {
    std::vector<double> edges;
    std::vector<std::size_t> counts;
    std::optional<double> mean;
    std::optional<Band> band;
    std::string unit;
};

// An axis from `low` to `high` with a tick at every multiple of `step`
// between them; both ends are ticks.
struct Axis {
    double low = 0;
    double high = 1;
    double step = 1;
    // Digits behind the point the labels need.
    int decimals() const;
    std::vector<double> ticks() const;
};

// The smallest 1, 2 or 5 × 10^k that is at least `raw` (> 0).
double nicestep(double raw);
// Round ends around [min, max] with at most `most` steps (at least 1).
Axis niceaxis(double min, double max, int most);
// The smallest whole number of seconds or minutes from 1 s to 1 h that
// divides `span` into at most `most` steps.
std::chrono::milliseconds timestep(std::chrono::milliseconds span, int most);

// The right edge of the view, and the span's left one.
std::chrono::milliseconds viewend(const ChartView& view);
std::chrono::milliseconds viewstart(const ChartView& view);
// The first point at or after `at`; size() when none.
std::size_t firstpoint(const Series& series, std::chrono::milliseconds at);
// The weight axis from the points inside the view: never narrower than ten
// steps of their last decimal; 0 to 1 when there are none.
Axis weightaxis(const ChartView& view, int most);

// "10 s", "1 min", "10 min".
std::string spantext(std::chrono::milliseconds span);
// "hh:mm:ss" of a local clock in milliseconds since 1970 (Series::localms).
std::string clocktext(std::int64_t localms);
// One line for a screen reader: the latest value, its state, the span.
std::string describechart(const ChartView& view);

}  // namespace qan
