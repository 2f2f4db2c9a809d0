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

std::string csvtext(const std::vector<Row>& rows) { return tonative(csvbytes(rows)); }

std::string csvbytes(const std::vector<Row>& rows) {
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
    return text;
}

std::optional<Row> parserow(std::string_view line) {
    Row fields;
    for (std::size_t at = 0;;) {
        if (at >= line.size() || line[at] != '"') return std::nullopt;
        std::string field;
        for (++at;; ++at) {
            if (at >= line.size()) return std::nullopt;
            if (line[at] != '"') {
                field += line[at];
            } else if (at + 1 < line.size() && line[at + 1] == '"') {
                field += '"';
                ++at;
            } else {
                break;
            }
        }
        fields.push_back(field);
        if (++at == line.size()) return fields;
        if (line[at++] != ';') return std::nullopt;
    }
}

}  // namespace qan
