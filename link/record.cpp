#include "link/record.h"

#include "link/wire.h"

namespace qan {

namespace {

enum class Kind { number, text, date, separator, sign, integer, ignored };

struct Place {
    std::size_t at, width;
    Kind kind;
    std::string RecordGroups::*group;  // none for the sign and the separators
};

constexpr Place layout[] = {
    {0, 5, Kind::number, &RecordGroups::number},
    {5, 1, Kind::separator, nullptr},
    {6, 10, Kind::date, &RecordGroups::date},
    {16, 1, Kind::separator, nullptr},
    {17, 8, Kind::date, &RecordGroups::time},
    {25, 1, Kind::separator, nullptr},
    {26, 1, Kind::sign, nullptr},
    {27, 6, Kind::integer, &RecordGroups::weight},
    {33, 1, Kind::separator, nullptr},
    {34, 2, Kind::text, &RecordGroups::unit},
    {36, 2, Kind::ignored, &RecordGroups::ignored},
    {38, 5, Kind::integer, &RecordGroups::second},
    {43, 1, Kind::separator, nullptr},
    {44, 5, Kind::text, &RecordGroups::id},
    {49, 1, Kind::separator, nullptr},
    {50, 16, Kind::text, &RecordGroups::article},
};

bool isdigit(char c) { return c >= '0' && c <= '9'; }
bool isprintable(char c) { return c >= ' ' && c <= '~'; }
bool isletterordigit(char c) { return isdigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Dates and times are digits with their marks, as scales write them.
bool isdatecharacter(char c) { return isdigit(c) || c == ' ' || c == '.' || c == '-' || c == '/' || c == ':'; }

// Why the 66 characters of `f` break the layout, or empty.
std::string layoutfault(std::string_view f) {
    for (std::size_t at = 0; at < f.size(); ++at)
        if (!isprintable(f[at])) return "a control character at " + std::to_string(at);
    for (const Place& place : layout) {
        const std::string_view group = f.substr(place.at, place.width);
        const std::string where = " at " + std::to_string(place.at);
        switch (place.kind) {
        case Kind::number:
            if (!isdigit(group.back())) return "no digit" + where;
            break;
        case Kind::date:
            for (char c : group)
                if (!isdatecharacter(c)) return "no date or time" + where;
            break;
        case Kind::separator:
            if (isletterordigit(group[0]) || group[0] != f[layout[1].at]) return "no separator" + where;
            break;
        case Kind::sign:
            if (group[0] != ' ' && group[0] != '+' && group[0] != '-') return "no sign" + where;
            break;
        case Kind::integer:
            if (!isintegertext(group)) return "no number" + where;
            break;
        case Kind::text:
        case Kind::ignored: break;
        }
    }
    return "";
}

}  // namespace

std::string recordfault(std::string_view frame) {
    if (frame.size() != recordlength && frame.size() != longrecordlength)
        return "a frame of " + std::to_string(frame.size()) + " characters";
    const std::string fault = layoutfault(frame.substr(0, recordlength));
    if (!fault.empty()) return fault;
    for (char c : frame.substr(recordlength))
        if (!isprintable(c)) return "a control character at the end";
    return "";
}

RecordGroups recordgroups(std::string_view frame) {
    RecordGroups groups;
    for (const Place& place : layout)
        if (place.group) groups.*place.group = std::string(frame.substr(place.at, place.width));
    groups.sign = frame[26];
    groups.separator = frame[5];
    return groups;
}

std::string recordtext(const RecordGroups& groups) {
    std::string text(recordlength, ' ');
    for (const Place& place : layout) {
        if (place.kind == Kind::separator) text[place.at] = groups.separator;
        if (place.kind == Kind::sign) text[place.at] = groups.sign;
        if (!place.group) continue;
        std::string group = groups.*place.group;
        group.resize(place.width, ' ');
        text.replace(place.at, place.width, group);
    }
    return text;
}

}  // namespace qan
