// The memory record's layout, the one description of it: what makes a frame
// a record, its groups for the row, and a record built from its groups (for
// the simulator and the tests). Pure functions, no I/O.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qan {

inline constexpr std::size_t recordlength = 66;
inline constexpr std::size_t longrecordlength = 68;

// The groups of a record, as received.
struct RecordGroups {
    std::string number;   // 5 characters, a digit last
    std::string date;     // 10
    std::string time;     // 8
    char sign = ' ';      // a blank, "+" or "-"
    std::string weight;   // 6 characters of integer text
    std::string unit;     // 2
    std::string ignored;  // 2, not interpreted
    std::string second;   // 5 characters of integer text
    std::string id;       // 5
    std::string article;  // 16
    char separator = ' ';
};

// Why `frame` is no whole memory record, or empty when it is one: 66 or 68
// printable characters; in the first 66 a digit at the end of the number,
// the same separator (neither letter nor digit) at all six places, date and
// time of digits and their marks, a sign or a blank before the weight,
// integer text in both number fields.
std::string recordfault(std::string_view frame);
inline bool iswholerecord(std::string_view frame) { return recordfault(frame).empty(); }

// The groups of the first 66 characters (recordfault must be empty).
RecordGroups recordgroups(std::string_view frame);
// The 66 characters of a record; each group is cut or filled with blanks to
// its width.
std::string recordtext(const RecordGroups& groups);

}  // namespace qan
