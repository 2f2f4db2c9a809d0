// Text for standard output and standard error. The program's text is UTF-8;
// on Linux it goes out as it is. On Windows a console is written as text
// (WriteConsoleW), whatever its code page; a file or a pipe gets both
// streams in one encoding, the console's output code page (the OEM code page
// without a console): the one cmd and PowerShell decode a program's output
// with, so a script that reads a printed path finds the file.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace qan {

// False when the write failed. A character the code page lacks is written
// as "?". On Windows the text is out when this returns.
bool puttext(std::FILE* stream, std::string_view utf8);

// One line of standard input in UTF-8, without its line end, not echoed when
// typed at a terminal (a console); from a file or a pipe on Windows in the
// encoding puttext writes there. False at the end of input before any
// character; throws std::runtime_error when it cannot be read.
bool readhiddenline(std::string& line);

}  // namespace qan
