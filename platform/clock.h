// Time as the core sees it: waits and the local clock. Tests use a fake
// whose waits are instant and recorded.
#pragma once

#include <chrono>
#include <ctime>
#include <string>

namespace qan {

class Clock {
public:
    virtual ~Clock() = default;
    virtual void sleep(std::chrono::milliseconds duration) = 0;
    virtual std::tm localtime() = 0;
    // Time since a fixed moment; bounds the waits that are not counted in passes.
    virtual std::chrono::milliseconds uptime() = 0;
};

// strftime of `time` with `format`, e.g. "%Y-%m-%d".
std::string formattime(const std::tm& time, const char* format);

}  // namespace qan
