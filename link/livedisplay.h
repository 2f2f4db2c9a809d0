// The live weight display, fed with show-mode frames that are no acknowledgement.
#pragma once

#include <string>

namespace qan {

struct State;

// The live-frame and over-length tests on the finished frame in `receivestring`.
void livedisplay(State& s, std::string& receivestring);

}  // namespace qan
