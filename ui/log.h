// The small operations every handler uses on the window.
#pragma once

#include <string>

namespace qan {

struct State;

// Puts `text` on top of the log panel; the panel is never trimmed.
void log(State& s, const std::string& text);
// One diagnostic line on standard output.
void debug(const std::string& text);
void enablebuttons(State& s);
void disablebuttons(State& s);

}  // namespace qan
