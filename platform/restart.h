// Replaces the running process with a new run of the same executable, in the
// same working folder (on Windows: starts it, then ends this one).
#pragma once

#include <string>
#include <vector>

namespace qan {

// `arguments` are the ones the program was started with, its own path first.
// Never returns: the new run takes over, or an exception says it could not start.
[[noreturn]] void restartprocess(const std::vector<std::string>& arguments);

}  // namespace qan
