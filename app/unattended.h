// The runs without a window, --read-data and --find-scales: the loop and
// the handlers of the window, driven by a script instead of an operator;
// and --verify, the check of the archive.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "ui/textwindow.h"

namespace qan {

struct State;

// Exit status of a run, one for each outcome.
enum class Outcome {
    saved = 0,          // the download file was written (and the memory cleared when asked); scales found
    failed = 1,         // standard output could not be written
    usage = 2,          // bad arguments
    empty = 3,          // the scale's memory was empty; no scale answered
    port = 4,           // the port could not be opened
    noack = 5,          // the scale did not acknowledge the read command
    cutoff = 6,         // cut off; a rescue file holds what had come
    file = 7,           // the download file, its checksum file or its log row could not be written
    notdeleted = 8,     // the scale did not confirm the delete
    deleterefused = 9,  // saved, but not deleted: the download was not clean
    notintact = 11,     // the check found a file changed, missing or not in the log, or the log's chain broken
};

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
