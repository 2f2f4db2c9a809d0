#include "ui/log.h"

#include <iostream>

#include "app/state.h"
#include "ui/window.h"

namespace qan {

void log(State& s, const std::string& text) {
    s.messages = text + "\n" + s.messages;
    s.window->settext("message", s.messages);
}

// No flush of our own: standard output flushes each line on a terminal and
// takes whole blocks when it goes to a file or a pipe.
void debug(const std::string& text) { std::cout << text << '\n'; }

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
