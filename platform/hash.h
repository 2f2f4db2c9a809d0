// The SHA-256 of the archive's files and rows, and the SHA-1 of the
// WebSocket handshake.
#pragma once

#include <string>
#include <string_view>

namespace qan {

// The SHA-256 of `bytes` as 64 lower-case hex digits, the form sha256sum
// and Get-FileHash (after lower-casing) print.
std::string sha256hex(std::string_view bytes);

// The SHA-1 of `bytes`, its 20 bytes as they are.
std::string sha1(std::string_view bytes);

}  // namespace qan
