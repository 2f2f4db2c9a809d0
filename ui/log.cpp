#include "ui/log.h"

#include <cstdio>
#include <utility>

#include "core/state.h"
#include "platform/console.h"
#include "platform/files.h"
#include "ui/window.h"

namespace qan {

void log(State& s, const std::string& text) {
    // A path's bytes are shown as far as they are text.
    s.messages = displaytext(text) + "\n" + s.messages;
    s.window->settext("message", s.messages);
}

namespace {

DebugLines& debuglines() {
    static DebugLines lines;
    return lines;
}

}  // namespace

// No flush of our own: standard output flushes each line on a terminal and
// takes whole blocks when it goes to a file or a pipe. Plain stdio: the
// iostreams would set up every locale facet at start-up for this alone.
void debug(const std::string& text) {
    if (const DebugLines& lines = debuglines()) return lines(text);
    puttext(stdout, text + "\n");
}

DebugLines takedebuglines(DebugLines lines) { return std::exchange(debuglines(), std::move(lines)); }

// -total- is left alone: only the journal opens and closes a series.
void enablebuttons(State& s) {
    for (const char* key : {"-read-", "-del-", "-tara-", "-null-", "-print-", "-add-"})
        s.window->setdisabled(key, false);
    s.window->repaint();
}

void disablebuttons(State& s) {
    for (const char* key : {"-read-", "-del-", "-tara-", "-null-", "-print-", "-add-", "-total-"})
        s.window->setdisabled(key, true);
    s.window->repaint();
}

}  // namespace qan
