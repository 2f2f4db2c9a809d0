// A clock for core tests: waits are instant and recorded, the time is fixed.
// Uptime moves by the waits and by `tick` on every look at it.
#pragma once

#include <vector>

#include "platform/clock.h"

namespace qan::test {

class FakeClock : public Clock {
public:
    std::vector<std::chrono::milliseconds> sleeps;
    // 2021-03-04 15:06:07
    std::tm now = [] {
        std::tm time{};
        time.tm_year = 121;
        time.tm_mon = 2;
        time.tm_mday = 4;
        time.tm_hour = 15;
        time.tm_min = 6;
        time.tm_sec = 7;
        return time;
    }();

    std::chrono::milliseconds elapsed{0};
    std::chrono::milliseconds tick{0};

    void sleep(std::chrono::milliseconds duration) override {
        sleeps.push_back(duration);
        elapsed += duration;
    }
    std::chrono::milliseconds uptime() override { return elapsed += tick; }
    std::tm localtime() override { return now; }
};

}  // namespace qan::test
