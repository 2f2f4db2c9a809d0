// Base64 (RFC 4648, the standard alphabet with its padding), as the
// WebSocket handshake carries its key and its answer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qan {

std::string tobase64(std::string_view bytes);
// Nothing for text that is not base64 throughout.
std::optional<std::string> frombase64(std::string_view text);

}  // namespace qan
