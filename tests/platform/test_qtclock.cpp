// The real clock against the system's: file names and journal dates come
// from its fields.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "platform/qtclock.h"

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

}  // namespace
}  // namespace qan::test
