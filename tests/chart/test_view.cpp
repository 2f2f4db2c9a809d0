#include <gtest/gtest.h>

#include "chart/view.h"
#include "tests/chart/clockat.h"

namespace qan::test {
namespace {

using namespace std::chrono_literals;

TEST(ChartAxes, WeightStepsAreOneTwoOrFiveTimesAPowerOfTen) {
    struct Case {
        double raw, step;
    };
    const Case cases[] = {{0.7, 1},       {1, 1},       {1.1, 2},        {2, 2},     {2.5, 5},
                          {7, 10},        {0.03, 0.05}, {0.0012, 0.002}, {150, 200}, {0.1 / 3 * 3, 0.1},
                          {0.3 / 3, 0.1}, {5001, 10000}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(nicestep(c.raw), c.step) << c.raw;
}

TEST(ChartAxes, WeightAxesEndOnRoundTicksAroundTheValues) {
    struct Case {
        double min, max;
        int most;
        double low, high, step;
        int decimals;
    };
    const Case cases[] = {
        {12.3, 12.4, 5, 12.3, 12.4, 0.02, 2},
        {0, 97, 5, 0, 100, 20, 0},
        {-3, 7, 4, -5, 10, 5, 0},
        // Equal ends: half a unit either side.
        {5, 5, 4, 4.5, 5.5, 0.5, 1},
        // 0.2 would take four steps: the next round step.
        {0.1, 0.7, 3, 0, 1, 0.5, 1},
        {-0.007, -0.001, 6, -0.007, -0.001, 0.001, 3},
        {1234, 1250, 1, 1200, 1250, 50, 0},
        {7, 3, 2, 0, 10, 5, 0},
    };
    for (const Case& c : cases) {
        const Axis axis = niceaxis(c.min, c.max, c.most);
        EXPECT_NEAR(axis.low, c.low, 1e-9) << c.min << ".." << c.max;
        EXPECT_NEAR(axis.high, c.high, 1e-9) << c.min << ".." << c.max;
        EXPECT_DOUBLE_EQ(axis.step, c.step) << c.min << ".." << c.max;
        EXPECT_EQ(axis.decimals(), c.decimals) << c.min << ".." << c.max;
        const std::vector<double> ticks = axis.ticks();
        EXPECT_LE(ticks.size(), static_cast<std::size_t>(c.most) + 1);
        EXPECT_NEAR(ticks.front(), c.low, 1e-9);
        EXPECT_NEAR(ticks.back(), c.high, 1e-9);
    }
}

TEST(ChartAxes, TimeStepsAreWholeSecondsOrMinutes) {
    struct Case {
        std::chrono::milliseconds span;
        int most;
        std::chrono::milliseconds step;
    };
    const Case cases[] = {
        {10s, 10, 1s},    {10s, 4, 5s},    {10s, 1, 10s},    {60s, 6, 10s},    {60s, 5, 15s},  {60s, 0, 1min},
        {600s, 10, 1min}, {600s, 3, 5min}, {600s, 1, 10min}, {600s, 100, 10s}, {7200s, 1, 1h},
    };
    for (const Case& c : cases) EXPECT_EQ(timestep(c.span, c.most), c.step) << c.span.count() << " ms, " << c.most;
}

LivePoint point(std::chrono::milliseconds at, std::int32_t weight, int decimals = 2, bool ready = true) {
    LivePoint p;
    p.at = at;
    p.weight = weight;
    p.decimals = static_cast<std::int8_t>(decimals);
    p.ready = ready;
    return p;
}

TEST(ChartAxes, TheWeightAxisComesFromThePointsInSight) {
    Series series;
    ChartView view{&series, 10s, {}, {}};
    EXPECT_EQ(weightaxis(view, 5).low, 0);
    EXPECT_EQ(weightaxis(view, 5).high, 1);
    // Out of sight by the end of the view: 100 s before it.
    series.add(point(0s, 99900), "01", "kg", clockat());
    for (int i = 0; i < 5; ++i) series.add(point(std::chrono::seconds(100 + i), 1234), "01", "kg", clockat());
    Axis axis = weightaxis(view, 5);
    // All equal: ten steps of the last decimal around them.
    EXPECT_LE(axis.low, 12.29 + 1e-9);
    EXPECT_GE(axis.high, 12.39 - 1e-9);
    EXPECT_LE(axis.high - axis.low, 0.2 + 1e-9);
    series.add(point(105s, 1300), "01", "kg", clockat());
    axis = weightaxis(view, 5);
    EXPECT_NEAR(axis.low, 12.2, 1e-9);
    EXPECT_NEAR(axis.high, 13.0, 1e-9);
    // An end given: only the old point is in sight.
    view.end = 5s;
    axis = weightaxis(view, 5);
    EXPECT_LE(axis.low, 999.0);
    EXPECT_GE(axis.high, 999.0);
    EXPECT_EQ(firstpoint(series, 100s), 1u);
    EXPECT_EQ(firstpoint(series, 101500ms), 3u);
    EXPECT_EQ(firstpoint(series, 200s), series.size());
}

TEST(ChartText, ClockSpanAndDescription) {
    EXPECT_EQ(clocktext(wallseconds(clockat()) * 1000 + 999), "15:06:07");
    EXPECT_EQ(clocktext(-1000), "23:59:59");
    EXPECT_EQ(spantext(10s), "10 s");
    EXPECT_EQ(spantext(60s), "1 min");
    EXPECT_EQ(spantext(600s), "10 min");

    Series series;
    ChartView view{&series, 60s, {}, {}};
    EXPECT_EQ(describechart(ChartView{}), "No live weight yet; the last 1 min");
    EXPECT_EQ(describechart(view), "No live weight yet; the last 1 min");
    struct Case {
        LivePoint point;
        bool tared;
        std::optional<Band> band;
        std::chrono::milliseconds span;
        std::string text;
    };
    const Band band{12.0, 11.5, 12.5};
    const Case cases[] = {
        {point(1s, 1234), false, {}, 10s, "Live weight of scale #03: 12.34 kg, ready; the last 10 s"},
        {point(2s, -5, 1, false), false, {}, 600s, "Live weight of scale #03: -0.5 kg, not ready; the last 10 min"},
        {point(3s, 1234), true, band, 60s,
         "Live weight of scale #03: 12.34 kg, ready, net, within the tolerance; the last 1 min"},
        {point(4s, 1251), false, band, 60s,
         "Live weight of scale #03: 12.51 kg, ready, above the tolerance; the last 1 min"},
        {point(5s, 1149), false, band, 60s,
         "Live weight of scale #03: 11.49 kg, ready, below the tolerance; the last 1 min"},
    };
    for (const Case& c : cases) {
        LivePoint p = c.point;
        p.tared = c.tared;
        series.add(p, "03", "kg", clockat());
        view.span = c.span;
        view.band = c.band;
        EXPECT_EQ(describechart(view), c.text);
    }
    // The latest point is older than the view.
    view.end = 100s;
    EXPECT_EQ(describechart(view), "No live weight yet; the last 1 min");
}

}  // namespace
}  // namespace qan::test
