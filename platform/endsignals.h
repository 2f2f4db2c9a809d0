// The ways the system ends the program from outside, brought onto the
// window-close path, so a running download is rescued and the port closed.
#pragma once

#include <functional>

namespace qan {

// Descriptors 0 to 2 that are closed are opened on the null device, so the
// first files the program opens (the X11 socket) do not take their numbers
// and receive the diagnostic lines. On Windows, where the program has no
// console of its own, a run started from a console attaches to it and writes
// there what is not redirected. Call first in the process entry.
void openstandardstreams();

// SIGTERM, SIGHUP and SIGINT run `stop` from Qt's event dispatch, once the
// application object exists; SIGPIPE is ignored, so a closed output fails
// writes instead of ending the program. False when the signals could not be
// caught (they keep their default action then).
// On Windows the runs without a window take Ctrl+C, Ctrl+Break, the closing
// of their console and the session end; for the last two the system waits
// a few seconds, in which the run ends by itself. The window's run leaves
// the console it was started from and takes the session end alone.
bool onendsignals(std::function<void()> stop);

// The window's run on Windows: the session end may end the process as soon
// as it is answered, so `save` runs before the answer, then `stop`. Nothing
// elsewhere, where the session end comes as a signal.
void onsessionend(std::function<void()> save);

}  // namespace qan
