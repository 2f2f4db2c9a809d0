// How a failed file write is told: the log line names the cause when it is
// one the operator can act on.
#pragma once

#include <exception>
#include <string>

namespace qan {

struct State;

// `text`, then ": " and the cause of `error` in the operator's language
// ("File-Error: the disk is full"); other causes leave `text` alone.
std::string withcause(const std::string& text, const std::exception& error);
// The log line translate("File-Error") with its cause; the diagnostic lines
// name the file and the system's own words.
void fileerror(State& s, const std::exception& error);

}  // namespace qan
