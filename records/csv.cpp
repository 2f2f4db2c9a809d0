#include "records/csv.h"

#include "platform/encoding.h"

namespace qan {

Row splitfields(std::string_view text) {
    Row fields;
    for (;;) {
        const std::size_t blank = text.find(' ');
        fields.emplace_back(text.substr(0, blank));
        if (blank == std::string_view::npos) return fields;
        text.remove_prefix(blank + 1);
    }
}

std::string csvtext(const std::vector<Row>& rows) {
    std::string text;
    for (const Row& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0) text += ';';
            text += '"';
            for (char c : row[i]) {
                if (c == '"') text += '"';
                text += c;
            }
            text += '"';
        }
        text += "\r\n";
    }
    return tonative(text);
}

}  // namespace qan
