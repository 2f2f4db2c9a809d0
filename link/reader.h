// The frame reader: assembles frames from the port and hands them to the
// handlers of the current reception mode.
#pragma once

namespace qan {

struct State;

void readData(State& s);

}  // namespace qan
