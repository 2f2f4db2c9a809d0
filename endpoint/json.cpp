#include "endpoint/json.h"

#include <cstdio>

#include "app/state.h"

namespace qan {

namespace {

// A byte outside printable ASCII is written as its code: the line's bytes
// are no UTF-8 the page could rely on.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7F) {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", byte);
            out += code;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

const char* flag(bool on) { return on ? "true" : "false"; }

}  // namespace

std::string weightjson(const State& s) {
    return "{\"weight\":" + quoted(s.weight) + ",\"tare\":" + quoted(s.taraweight) +
           ",\"unit\":" + quoted(s.settings.get("unit")) + ",\"tared\":" + flag(s.tared) +
           ",\"ready\":" + flag(s.ready) + ",\"scale\":" + quoted(s.scalenumber) +
           ",\"channel\":" + quoted(s.settings.get("channel")) + ",\"connected\":" + flag(s.isRun) +
           ",\"current\":" + flag(s.weightcurrent) + "}";
}

std::string journalrowjson(const State& s, std::size_t number) {
    std::string out = "{\"row\":" + std::to_string(number) + ",\"fields\":[";
    const Row& row = s.journalrows.at(number - 1);
    for (std::size_t i = 0; i < row.size(); ++i) out += (i ? "," : "") + quoted(row[i]);
    return out + "]}";
}

std::string journaljson(const State& s, std::size_t after) {
    std::string out = "{\"rows\":[";
    for (std::size_t number = after + 1; number <= s.journalrows.size(); ++number)
        out += (number > after + 1 ? "," : "") + journalrowjson(s, number);
    return out + "],\"last\":" + std::to_string(s.journalrows.size()) + "}";
}

}  // namespace qan
