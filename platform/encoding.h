// The platform's default text encoding: the ANSI code page on Windows, UTF-8
// elsewhere (as Qt takes it). The program works in UTF-8; files go through these.
#pragma once

#include <string>
#include <string_view>

namespace qan {

// Throws std::runtime_error for text that the encoding cannot hold, which
// would otherwise be written as "?".
std::string tonative(std::string_view utf8);
std::string fromnative(std::string_view native);

// Puts the encoding Qt knows by `name` (such as "windows-1252") in the place
// of the platform's, as another ANSI code page would stand there; empty: the
// platform's again.
void usenativeencoding(const std::string& name);

}  // namespace qan
