// The program's command line in UTF-8, as the rest of the program takes text.
#pragma once

#include <string>
#include <vector>

namespace qan {

// The arguments, the program's own name first. On Windows argv is in the
// ANSI code page, which may not hold a folder's name ("Łódź" under
// windows-1252), so they come from the wide command line instead. Throws
// std::runtime_error for an argument that is not text.
std::vector<std::string> commandline(int argc, char** argv);

#ifdef _WIN32
// The same from a wide command line as GetCommandLineW gives it.
std::vector<std::string> commandline(const wchar_t* line);
#endif

}  // namespace qan
