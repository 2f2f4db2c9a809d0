// The small operations every handler uses on the window.
#pragma once

#include <functional>
#include <string>

namespace qan {

struct State;

// Puts `text` on top of the log panel; the panel is never trimmed.
void log(State& s, const std::string& text);
// One diagnostic line on standard output.
void debug(const std::string& text);
using DebugLines = std::function<void(const std::string&)>;
// Where the diagnostic lines go instead of standard output, for tests and
// benchmarks; an empty function gives them back. Returns the one before.
DebugLines takedebuglines(DebugLines lines);
void enablebuttons(State& s);
void disablebuttons(State& s);

}  // namespace qan
