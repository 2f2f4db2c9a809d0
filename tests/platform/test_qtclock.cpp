// The real clock against the system's: file names and journal dates come
// from its fields.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include <QTimer>

#include "platform/qtclock.h"
#include "tests/support/qt_core.h"

namespace qan::test {
namespace {

std::tm systemnow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    ::localtime_s(&local, &now);
#else
    ::localtime_r(&now, &local);
#endif
    return local;
}

std::string stamp(const std::tm& time) { return formattime(time, "%Y-%m-%d %H:%M:%S"); }

TEST(QtClockTest, TheLocalTimeIsTheSystemsToTheSecond) {
    QtClock clock;
    // A second may turn between the readings: then the clock's is one of the two.
    const std::tm before = systemnow();
    const std::tm read = clock.localtime();
    const std::tm after = systemnow();
    EXPECT_TRUE(stamp(read) == stamp(before) || stamp(read) == stamp(after))
        << stamp(before) << " / " << stamp(read) << " / " << stamp(after);
    EXPECT_EQ(formattime(read, "%d.%m.%Y").size(), 10u);
}

TEST(QtClockTest, ASleepLastsAtLeastItsTime) {
    QtClock clock;
    const auto start = std::chrono::steady_clock::now();
    clock.sleep(std::chrono::milliseconds(30));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

// A request to the live weight endpoint that comes during a handler's wait is
// answered in it: what the event loop has due runs before the wait ends.
TEST(QtClockTest, ASleepRunsWhatTheEventLoopHasDue) {
    coreapplication();
    QtClock clock;
    std::chrono::steady_clock::time_point fired{};
    QTimer::singleShot(20, Qt::PreciseTimer, [&fired] { fired = std::chrono::steady_clock::now(); });
    const auto start = std::chrono::steady_clock::now();
    clock.sleep(std::chrono::milliseconds(200));
    const auto end = std::chrono::steady_clock::now();
    EXPECT_NE(fired, std::chrono::steady_clock::time_point{}) << "nothing ran during the sleep";
    EXPECT_LT(fired, end);
    EXPECT_GE(end - start, std::chrono::milliseconds(200));
}

}  // namespace
}  // namespace qan::test
