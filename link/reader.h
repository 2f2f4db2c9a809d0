// The frame reader: assembles frames from the port and hands them to the
// handlers of the current reception mode.
#pragma once

#include <cstddef>

namespace qan {

struct State;

// A line that never sends ETX would otherwise grow the buffer without end.
inline constexpr std::size_t framecap = 4096;

void readData(State& s);

}  // namespace qan
