// The command line: a run without a window and its options, or the window
// with only the options Qt itself takes.
#pragma once

#include <optional>
#include <string>

#include "app/unattended.h"

namespace qan {

// The run the command line asks for; nothing for the window. A usage error
// (an unknown argument, a bad value) is reported on standard error with the
// usage and given as `status`.
std::optional<RunOptions> parserun(int argc, char** argv, std::optional<int>& status);

// The NAME of "--set-password NAME", the whole command line then; nothing
// for any other. A usage error as for parserun.
std::optional<std::string> parsesetpassword(int argc, char** argv, std::optional<int>& status);

}  // namespace qan
