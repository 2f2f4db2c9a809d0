// The fake clock's day at a time of the tests' choice: the local clock the
// series reads beside its uptime.
#pragma once

#include <ctime>

#include "tests/support/fake_clock.h"

namespace qan::test {

inline std::tm clockat(int hour = 15, int minute = 6, int second = 7) {
    std::tm time = FakeClock{}.now;
    time.tm_hour = hour;
    time.tm_min = minute;
    time.tm_sec = second;
    return time;
}

}  // namespace qan::test
