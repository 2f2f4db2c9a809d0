#include <gtest/gtest.h>

#include "chart/series.h"
#include "link/reader.h"
#include "records/journal.h"
#include "tests/chart/clockat.h"
#include "tests/records/records_fixture.h"
#include "tests/support/frames.h"

namespace qan::test {
namespace {

using namespace std::chrono_literals;

LivePoint point(std::chrono::milliseconds at, std::int32_t weight = 1234, bool ready = true) {
    LivePoint p;
    p.at = at;
    p.weight = weight;
    p.decimals = 2;
    p.ready = ready;
    return p;
}

TEST(Series, HoldsTenMinutesAtTheLineMaximumInRingsAllocatedOnce) {
    // 19200 baud carries 1920 bytes a second, 68.6 frames of 28 bytes.
    EXPECT_EQ(framesasecond, 69u);
    EXPECT_EQ(Series::capacity, 41'400u);
    Series series;
    const std::size_t bytes = series.bytes();
    EXPECT_GE(bytes, Series::capacity * sizeof(LivePoint));
    // About a megabyte, whatever the series holds.
    EXPECT_LE(bytes, 1'100'000u) << bytes;
    const std::size_t extra = 5;
    for (std::size_t i = 0; i < Series::capacity + extra; ++i)
        series.add(point(std::chrono::milliseconds(i), static_cast<std::int32_t>(i % 100000)), "01", "kg",
                   clockat(15, 6, 7));
    EXPECT_EQ(series.size(), Series::capacity);
    EXPECT_EQ(series[0].at, std::chrono::milliseconds(extra));
    EXPECT_EQ(series.latest()->at, std::chrono::milliseconds(Series::capacity + extra - 1));
    for (std::size_t i = 1; i < series.size(); ++i) ASSERT_EQ(series[i].at - series[i - 1].at, 1ms) << i;
    EXPECT_EQ(series.bytes(), bytes);

    for (std::size_t i = 0; i < Series::markcapacity + 3; ++i)
        series.addmark(i % 2 ? MarkKind::add : MarkKind::print, std::chrono::milliseconds(i));
    EXPECT_EQ(series.markcount(), Series::markcapacity);
    EXPECT_EQ(series.mark(0).at, 3ms);
    EXPECT_EQ(series.mark(0).kind, MarkKind::add);
    EXPECT_EQ(series.mark(Series::markcapacity - 1).at, std::chrono::milliseconds(Series::markcapacity + 2));
    EXPECT_EQ(series.bytes(), bytes);

    const auto generation = series.generation();
    series.clear();
    EXPECT_EQ(series.size(), 0u);
    EXPECT_EQ(series.markcount(), 0u);
    EXPECT_EQ(series.latest(), nullptr);
    EXPECT_EQ(series.generation(), generation + 1);
    EXPECT_EQ(series.bytes(), bytes);
}

TEST(Series, AnotherScaleOrUnitStartsItAnew) {
    struct Case {
        const char* scale;
        const char* unit;
        std::size_t size;  // after the point
    };
    const Case cases[] = {
        {"01", "kg", 1}, {"01", "kg", 2}, {"02", "kg", 1}, {"02", "kg", 2}, {"02", "lb", 1}, {"01", "lb", 1},
    };
    Series series;
    std::chrono::milliseconds at{0};
    for (const Case& c : cases) {
        series.add(point(at += 100ms), c.scale, c.unit, clockat(15, 6, 7));
        series.addmark(MarkKind::print, at);
        EXPECT_EQ(series.size(), c.size) << c.scale << c.unit;
        EXPECT_EQ(series.scalenumber(), c.scale);
        EXPECT_EQ(series.unit(), c.unit);
        // A new line forgets the old one's marks too.
        EXPECT_EQ(series.markcount(), c.size) << c.scale << c.unit;
    }
}

TEST(Series, TheLocalClockFollowsTheSecondsAsTheyTurn) {
    Series series;
    EXPECT_EQ(series.localms(5s), 0);
    const std::int64_t base = wallseconds(clockat(15, 6, 7)) * 1000;
    series.add(point(1000ms), "01", "kg", clockat(15, 6, 7));
    EXPECT_EQ(series.localms(1000ms), base);
    EXPECT_EQ(series.localms(1500ms), base + 500);
    // Within the same second nothing moves.
    series.add(point(1300ms), "01", "kg", clockat(15, 6, 7));
    EXPECT_EQ(series.localms(1000ms), base);
    // The next second was first seen at 1.7 s: it began no earlier than the
    // frame before, no later than this one.
    series.add(point(1700ms), "01", "kg", clockat(15, 6, 8));
    EXPECT_EQ(series.localms(1700ms), base + 1000);
    EXPECT_EQ(series.localms(700ms), base);
    // A clock set back an hour: the labels go with it.
    series.add(point(1800ms), "01", "kg", clockat(14, 6, 8));
    EXPECT_EQ(series.localms(1800ms), base + 1000 - 3'600'000);
}

TEST(Series, WallSecondsCountTheCivilCalendar) {
    struct Case {
        int year, month, day, hour, minute, second;
        std::int64_t seconds;
    };
    const Case cases[] = {
        {1970, 1, 1, 0, 0, 0, 0},
        {2021, 3, 4, 15, 6, 7, 1'614'870'367},
        {2000, 2, 29, 0, 0, 0, 951'782'400},
        {2000, 3, 1, 0, 0, 0, 951'868'800},
        {1969, 12, 31, 23, 59, 59, -1},
        {2100, 3, 1, 12, 0, 0, 4'107'585'600},
    };
    for (const Case& c : cases) {
        std::tm time{};
        time.tm_year = c.year - 1900;
        time.tm_mon = c.month - 1;
        time.tm_mday = c.day;
        time.tm_hour = c.hour;
        time.tm_min = c.minute;
        time.tm_sec = c.second;
        EXPECT_EQ(wallseconds(time), c.seconds) << c.year << "-" << c.month << "-" << c.day;
    }
}

TEST(Series, PointsKeepTheExactWeightAndSayWhereTheTareChanged) {
    struct Case {
        std::int32_t weight, tare;
        int decimals;
        bool tared;
        bool changed;
        const char* text;
        double value;
    };
    const Case cases[] = {
        {1234, 0, 2, false, false, "12.34", 12.34},
        {-7, 0, 3, false, false, "-0.007", -0.007},
        {500, 100, 2, true, true, "5.00", 5.0},
        {50, 10, 1, true, false, "5.0", 5.0},
        {50, 20, 1, true, true, "5.0", 5.0},
        {50, 20, 1, false, true, "5.0", 5.0},
        // 2 is 2.0.
        {123456, 2, 0, false, false, "123456", 123456},
    };
    Series series;
    std::chrono::milliseconds at{0};
    for (const Case& c : cases) {
        LivePoint p = point(at += 100ms, c.weight);
        p.tare = c.tare;
        p.decimals = static_cast<std::int8_t>(c.decimals);
        p.tared = c.tared;
        series.add(p, "01", "kg", clockat(15, 6, 7));
        const LivePoint& kept = *series.latest();
        EXPECT_EQ(kept.tarechanged, c.changed) << c.text;
        EXPECT_EQ(kept.text(), c.text);
        EXPECT_DOUBLE_EQ(kept.value(), c.value);
        EXPECT_EQ(kept.weight, c.weight);
    }
}

// The hooks in the live display, the channel switch and the journal.
class SeriesHookTest : public RecordsTest {
protected:
    SeriesHookTest() { s.series = &series; }
    void SetUp() override { connect(); }
    void feed(const Live& frame) {
        port->feedframe(frame.text());
        readData(s);
    }
    using Marks = std::vector<std::pair<MarkKind, std::chrono::milliseconds>>;
    Marks marks() const {
        Marks marks;
        for (std::size_t i = 0; i < series.markcount(); ++i) marks.emplace_back(series.mark(i).kind, series.mark(i).at);
        return marks;
    }
    Series series;
};

TEST_F(SeriesHookTest, LiveFramesBecomePointsOfOneScaleAtATime) {
    clock.elapsed = 10s;
    feed(Live{"001234", '2', ' ', '1', "01", "000000"});
    clock.elapsed = 10100ms;
    clock.now = clockat(15, 6, 8);
    feed(Live{"-00050", '1', 'N', '0', "01", "000120"});
    ASSERT_EQ(series.size(), 2u);
    EXPECT_EQ(series.scalenumber(), "01");
    EXPECT_EQ(series.unit(), "kg");
    const LivePoint& first = series[0];
    const LivePoint& second = series[1];
    EXPECT_EQ(first.at, 10s);
    EXPECT_EQ(first.weight, 1234);
    EXPECT_EQ(first.decimals, 2);
    EXPECT_TRUE(first.ready);
    EXPECT_FALSE(first.tared);
    EXPECT_EQ(second.at, 10100ms);
    EXPECT_EQ(second.text(), s.weight);
    EXPECT_EQ(second.tare, 120);
    EXPECT_FALSE(second.ready);
    EXPECT_TRUE(second.tared);
    EXPECT_TRUE(second.tarechanged);
    EXPECT_EQ(series.localms(10100ms), wallseconds(clockat(15, 6, 8)) * 1000);

    // Another scale on the same channel.
    feed(Live{"000700", '2', ' ', '1', "02", "000000"});
    ASSERT_EQ(series.size(), 1u);
    EXPECT_EQ(series.scalenumber(), "02");
    EXPECT_EQ(series.latest()->weight, 700);

    // A channel switch: the next frames may be any scale's.
    switchchannel(s, "05");
    EXPECT_EQ(series.size(), 0u);
    EXPECT_EQ(series.scalenumber(), "");
    feed(Live{"000700", '2', ' ', '1', "02", "000000"});
    EXPECT_EQ(series.size(), 1u);
}

TEST_F(SeriesHookTest, PrintAddAndTotalAreMarkedWhenTheyAreDone) {
    feed(Live{});
    const auto press = [&](void (*act)(State&), std::chrono::milliseconds at) {
        clock.elapsed = at;
        act(s);
    };
    press(action_print, 20s);
    press(action_add, 30s);
    // Written after its second on the display, as the journal's row is.
    press(action_total, 40s);
    EXPECT_EQ(marks(), (Marks{{MarkKind::print, 20s}, {MarkKind::add, 30s}, {MarkKind::total, 41s}}));
    // Refused: no current weight after a switch.
    switchchannel(s, "01");
    feed(Live{});
    s.weightcurrent = false;
    press(action_print, 50s);
    press(action_add, 51s);
    EXPECT_EQ(marks(), Marks{});
    s.weightcurrent = true;
    press(action_print, 60s);
    // Refused: a total is open.
    press(action_add, 70s);
    press(action_print, 80s);
    // Not written: the folder is gone.
    losefolder();
    press(action_total, 90s);
    EXPECT_EQ(marks(), (Marks{{MarkKind::print, 60s}, {MarkKind::add, 70s}}));
}

}  // namespace
}  // namespace qan::test
