// The two conventional options, answered before anything else starts.
#pragma once

#include <optional>
#include <string>

#include "app/exitstatus.h"

namespace qan {

// For --help or --version as the first argument: prints the answer and
// gives the exit status. Nothing for any other command line: the window
// starts, and the arguments are only passed on at a restart.
std::optional<int> answeroption(int argc, char** argv);

// The list as --help prints it, each meaning wrapped to the width.
std::string exitstatustext();

}  // namespace qan
