// The runs without a window, --read-data and --find-scales: the loop and
// the handlers of the window, driven by a script instead of an operator;
// and --verify, the check of the archive.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "app/exitstatus.h"
#include "ui/textwindow.h"

namespace qan {

struct State;

struct RunOptions {
    bool readdata = false;  // else find scales
    bool verify = false;    // neither: check the archive
    bool deleteafter = false;
    std::optional<std::string> port, channel, speed, folder;
};

// What a run needs from the platform besides the state record's own.
struct RunPlatform {
    TextWindow::Pause pause;
    std::FILE* output = stdout;  // the paths of the files written, one a line
    std::FILE* errors = stderr;  // the log lines
    bool terminal = false;       // errors go to a terminal: progress is shown
    std::function<bool()> stop;  // a stop was asked for (a signal)
};

// The settings are loaded and the clock and the port maker are in `s`; the
// settings file is never written. Returns the exit status.
int rununattended(State& s, const RunOptions& options, const RunPlatform& platform);

}  // namespace qan
