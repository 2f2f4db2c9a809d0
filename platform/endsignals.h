// The ways the system ends the program from outside, brought onto the
// window-close path, so a running download is rescued and the port closed.
#pragma once

#include <functional>

namespace qan {

// Descriptors 0 to 2 that are closed are opened on the null device, so the
// first files the program opens (the X11 socket) do not take their numbers
// and receive the diagnostic lines. On Windows, where the program has no
// console of its own, a run started from a console writes to that one.
// Call first in the process entry.
void openstandardstreams();

// SIGTERM, SIGHUP and SIGINT (on Windows Ctrl+C and Ctrl+Break in the
// console) run `stop` from Qt's event dispatch, once the application object
// exists; SIGPIPE is ignored, so a closed output fails writes instead of
// ending the program. False when the signals could not be caught (they keep
// their default action then). A Windows logoff reaches the window itself.
bool onendsignals(std::function<void()> stop);

}  // namespace qan
