// The CSV form of every file the program writes: each field in double quotes,
// quotes inside doubled, ";" between fields, CR LF after each row, no header.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/row.h"

namespace qan {

// Splits `text` at every single blank; runs of blanks give empty fields.
Row splitfields(std::string_view text);

// `rows` in CSV form, in the platform's default text encoding.
std::string csvtext(const std::vector<Row>& rows);
// The same with the fields' bytes as they are.
std::string csvbytes(const std::vector<Row>& rows);

// The fields of one row in this form, without its line end, as bytes;
// nothing when it is not in this form.
std::optional<Row> parserow(std::string_view line);

}  // namespace qan
