// The ways the system ends the program from outside, brought onto the
// window-close path, so a running download is rescued and the port closed.
#pragma once

#include <functional>

namespace qan {

// Descriptors 0 to 2 that are closed are opened on the null device, so the
// first files the program opens (the X11 socket) do not take their numbers
// and receive the diagnostic lines. Call first in the process entry.
void openstandardstreams();

// SIGTERM, SIGHUP and SIGINT run `stop` from Qt's event dispatch, once the
// application object exists; SIGPIPE is ignored, so a closed output fails
// writes instead of ending the program. False when the signals could not
// be caught (they keep their default action then). Windows has none of
// these: the session end reaches the window there.
bool onendsignals(std::function<void()> stop);

}  // namespace qan
