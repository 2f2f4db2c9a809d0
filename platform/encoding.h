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

// The name of that encoding as XML and IANA know it: "UTF-8", or the ANSI
// code page's ("windows-1252").
std::string nativeencodingname();

// Puts the encoding Qt knows by `name` (such as "windows-1252") in the place
// of the platform's, as another ANSI code page would stand there; empty: the
// platform's again.
void usenativeencoding(const std::string& name);

}  // namespace qan
