// UTF-8 as RFC 3629 has it, for what the endpoint writes in its JSON and
// what a live client sends as text.
#pragma once

#include <cstddef>
#include <string_view>

namespace qan {

// The bytes of the one code point at the start of `text`; 0 when they are no
// whole and valid sequence (overlong, a surrogate, above U+10FFFF, cut short).
std::size_t utf8sequence(std::string_view text);

bool validutf8(std::string_view text);

}  // namespace qan
