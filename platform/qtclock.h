// The real clock: waits that serve the event loop but not the operator's
// input, and the local time.
#pragma once

#include "platform/clock.h"

namespace qan {

class QtClock : public Clock {
public:
    void sleep(std::chrono::milliseconds duration) override;
    std::tm localtime() override;
    std::chrono::milliseconds uptime() override;
};

}  // namespace qan
