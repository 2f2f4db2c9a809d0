// The frame reader: assembles frames from the port and hands them to the
// handlers of the current reception mode.
#pragma once

#include <cstddef>
#include <string>

namespace qan {

struct State;

// A line that never sends ETX would otherwise grow the buffer without end.
inline constexpr std::size_t framecap = 4096;

void readData(State& s);

// While a call holds up the loop (a frame cut off, a scan on a line that
// never pauses), Exit, the window's close and the Connect button are taken
// between its reads; a running scan ends first. True when the call has to
// end; after Exit the exit pass follows.
bool pressedmeanwhile(State& s);
// A key frame of the scale acts as its button, in every mode, and is then
// consumed; any other frame is left as it is.
void scalekey(State& s, std::string& frame);

}  // namespace qan
