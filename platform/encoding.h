// The platform's default text encoding: the ANSI code page on Windows, the
// locale's (UTF-8) on Linux. The program works in UTF-8; files go through these.
#pragma once

#include <string>
#include <string_view>

namespace qan {

std::string tonative(std::string_view utf8);
std::string fromnative(std::string_view native);

}  // namespace qan
