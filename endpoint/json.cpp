#include "endpoint/json.h"

#include <cstdio>
#include <string_view>

#include "core/state.h"
#include "endpoint/utf8.h"

namespace qan {

// A page never reads what the line did not say.
std::string jsonstring(const std::string& text) {
    std::string out = "\"";
    for (std::string_view rest = text; !rest.empty();) {
        const char c = rest.front();
        const std::size_t count = utf8sequence(rest);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (count == 0) {
            out += "\\ufffd";
        } else if (count > 1 || (c >= 0x20 && c != 0x7F)) {
            out.append(rest.substr(0, count));
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned char>(c));
            out += code;
        }
        rest.remove_prefix(count == 0 ? 1 : count);
    }
    return out + "\"";
}

namespace {

const char* flag(bool on) { return on ? "true" : "false"; }

}  // namespace

std::string weightjson(const State& s) {
    return "{\"weight\":" + jsonstring(s.weight) + ",\"tare\":" + jsonstring(s.taraweight) +
           ",\"unit\":" + jsonstring(s.settings.get("unit")) + ",\"tared\":" + flag(s.tared) +
           ",\"ready\":" + flag(s.ready) + ",\"scale\":" + jsonstring(s.scalenumber) +
           ",\"channel\":" + jsonstring(s.settings.get("channel")) + ",\"connected\":" + flag(s.isRun) +
           ",\"current\":" + flag(s.weightcurrent) + "}";
}

std::string journalrowjson(const State& s, std::size_t number) {
    std::string out = "{\"row\":" + std::to_string(number) + ",\"fields\":[";
    const Row& row = s.journalrows.at(number - 1);
    for (std::size_t i = 0; i < row.size(); ++i) out += (i ? "," : "") + jsonstring(row[i]);
    return out + "]}";
}

std::string journaljson(const State& s, std::size_t after) {
    std::string out = "{\"rows\":[";
    for (std::size_t number = after + 1; number <= s.journalrows.size(); ++number)
        out += (number > after + 1 ? "," : "") + journalrowjson(s, number);
    return out + "],\"last\":" + std::to_string(s.journalrows.size()) + "}";
}

}  // namespace qan
