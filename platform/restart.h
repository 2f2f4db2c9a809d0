// Replaces the running process with a new run of the same executable, in the
// same working folder (on Windows: starts it, then ends this one).
#pragma once

#include <string>
#include <vector>

namespace qan {

// `arguments` are the ones the program was started with, its own path first.
// Returns only when the new run could not be started (throws then).
[[noreturn]] void restartprocess(const std::vector<std::string>& arguments);

}  // namespace qan
