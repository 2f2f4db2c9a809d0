// Scheduling of the program's own helper threads.
#pragma once

namespace qan {

// The calling thread yields the processor to the rest of the program and to
// the display server whenever both want it: for work done alongside the
// start-up that the window does not wait for. Best effort; nothing on
// systems without per-thread priorities.
void runinbackground();

}  // namespace qan
