// The message catalogue: every operator-facing text goes through translate.
#pragma once

#include <string>

namespace qan {

// The active catalogue's translation of `text`, or `text` itself.
std::string translate(const std::string& text);

}  // namespace qan
