// The JSON the endpoint serves, from the state record.
#pragma once

#include <cstddef>
#include <string>

namespace qan {

struct State;

// `text` as a JSON string: UTF-8 as it is, a byte of no valid sequence as
// U+FFFD, control characters escaped.
std::string jsonstring(const std::string& text);
// The scale as the display shows it: texts as shown, no number rounded.
std::string weightjson(const State& s);
// The journal rows this run wrote after row `after` (counted from 1).
std::string journaljson(const State& s, std::size_t after);
// One row of them, as /live sends it.
std::string journalrowjson(const State& s, std::size_t number);

}  // namespace qan
