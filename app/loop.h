// The event loop, the only driver of the program.
#pragma once

namespace qan {

struct State;

// Returns when the operator exits or closes the window.
void main(State& s);

}  // namespace qan
