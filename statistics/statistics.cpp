#include "statistics/statistics.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "core/constants.h"
#include "core/state.h"
#include "i18n/translate.h"
#include "platform/clock.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "records/csv.h"
#include "records/outputfiles.h"
#include "settings/settingsfile.h"

namespace qan {

namespace {

using Wide = __int128;

// A weight as a whole number of its smallest decimal.
struct Amount {
    std::int64_t value = 0;
    int decimals = 0;
};

// Scales show three decimals at most; nine digits before the point keep
// every scaled weight below 10^12, which the 128-bit sums below can square
// and add up for any file the program reads whole.
constexpr int mostdecimals = 3;
constexpr std::size_t mostintegerdigits = 9;

bool isdigitchar(char c) { return c >= '0' && c <= '9'; }

std::optional<Amount> parseamount(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view part = point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    if (whole.empty() || whole.size() > mostintegerdigits) return std::nullopt;
    if (point != std::string_view::npos && (part.empty() || part.size() > mostdecimals)) return std::nullopt;
    Amount amount;
    for (std::string_view digits : {whole, part})
        for (char c : digits) {
            if (!isdigitchar(c)) return std::nullopt;
            amount.value = amount.value * 10 + (c - '0');
        }
    amount.decimals = static_cast<int>(part.size());
    if (negative) amount.value = -amount.value;
    return amount;
}

std::int64_t power10(int exponent) {
    std::int64_t value = 1;
    for (; exponent > 0; --exponent) value *= 10;
    return value;
}

std::int64_t scaledto(const Amount& amount, int decimals) { return amount.value * power10(decimals - amount.decimals); }

std::string widetext(Wide value, int decimals) {
    const bool negative = value < 0;
    unsigned __int128 magnitude = negative ? -static_cast<unsigned __int128>(value) : value;
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    if (decimals > 0) {
        const std::size_t width = static_cast<std::size_t>(decimals) + 1;
        if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
        digits.insert(digits.size() - static_cast<std::size_t>(decimals), 1, '.');
    }
    return negative ? "-" + digits : digits;
}

// numerator / denominator (denominator > 0), rounded half away from zero.
Wide roundedquotient(Wide numerator, Wide denominator) {
    const Wide magnitude = numerator < 0 ? -numerator : numerator;
    const Wide quotient = (2 * magnitude + denominator) / (2 * denominator);
    return numerator < 0 ? -quotient : quotient;
}

Wide checkedproduct(Wide a, Wide b) {
    Wide product;
    if (__builtin_mul_overflow(a, b, &product)) throw std::overflow_error("too many weighings for exact sums");
    return product;
}

Wide checkedsum(Wide a, Wide b) {
    Wide sum;
    if (__builtin_add_overflow(a, b, &sum)) throw std::overflow_error("too many weighings for exact sums");
    return sum;
}

// The largest integer whose square is at most `value` (0 or more), by
// Newton's steps from above: exact, where a double's root may be off by one.
Wide squareroot(Wide value) {
    if (value < 2) return value;
    int bits = 0;
    for (Wide rest = value; rest != 0; rest >>= 1) ++bits;
    Wide root = static_cast<Wide>(1) << ((bits + 1) / 2);
    for (Wide next = (root + value / root) / 2; next < root; next = (root + value / root) / 2) root = next;
    return root;
}

// The sample's standard deviation in units of a tenth of the weights'
// smallest decimal, from n, the sum and the sum of squares: sqrt(N / D) with
// N = n·Σx² − (Σx)² and D = n(n − 1), rounded half away from zero. r is the
// rounded value when (2r − 1)² ≤ 400·N / D, and since the left side is whole,
// when it is at most the floor of the right: all in integers.
Wide deviationtenths(Wide n, Wide sum, Wide squares) {
    const Wide numerator = checkedsum(checkedproduct(n, squares), -checkedproduct(sum, sum));
    const Wide denominator = n * (n - 1);
    const Wide quotient = numerator / denominator;
    const Wide remainder = numerator % denominator;
    const Wide bound = checkedsum(checkedproduct(400, quotient), checkedproduct(400, remainder) / denominator);
    return (squareroot(bound) + 1) / 2;
}

// k of n in tenths of a percent, rounded half away from zero.
std::string share(std::size_t k, std::size_t n) {
    return widetext(roundedquotient(static_cast<Wide>(k) * 1000, static_cast<Wide>(n)), 1);
}

// Fields put together with single blanks again, so a value that spread over
// several fields reads as it was written.
std::string joined(const Row& row) {
    std::string text;
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i > 0) text += ' ';
        text += row[i];
    }
    return text;
}

std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> found;
    for (;;) {
        const std::size_t blank = text.find(' ');
        found.push_back(text.substr(0, blank));
        if (blank == std::string_view::npos) return found;
        text.remove_prefix(blank + 1);
    }
}

bool isnumber(std::string_view text) { return parseamount(text).has_value(); }

// A sum or a tare: decimal text of any length, since it is not computed with.
bool isdecimaltext(std::string_view text) {
    if (text.starts_with('-')) text.remove_prefix(1);
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view part = point == std::string_view::npos ? "0" : text.substr(point + 1);
    return !whole.empty() && !part.empty() && std::all_of(whole.begin(), whole.end(), isdigitchar) &&
           std::all_of(part.begin(), part.end(), isdigitchar);
}

bool isjournaldate(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!isdigitchar(text[i])) return false;
    return true;
}

// A journal row, rejoined: the date, time and scale number have fixed
// widths, so a blank scale number ("  ") that spread over fields reads back.
struct JournalRow {
    enum { print, total, added } kind;
    std::string date;
    std::string scalenumber;
    std::string weight;
};

std::optional<JournalRow> journalrow(const Row& row) {
    const std::string text = joined(row);
    const std::string_view line = text;
    if (line.starts_with("  ")) {
        // An added weight: two empty fields, its number, the weight.
        const std::vector<std::string_view> rest = words(line.substr(2));
        if (rest.size() != 2 || rest[0].empty() || !std::all_of(rest[0].begin(), rest[0].end(), isdigitchar) ||
            !isnumber(rest[1]))
            return std::nullopt;
        return JournalRow{JournalRow::added, "", "", std::string(rest[1])};
    }
    if (line.size() < 24 || !isjournaldate(line.substr(0, 10)) || line[10] != ' ' || line[19] != ' ' ||
        line[22] != ' ')
        return std::nullopt;
    const std::vector<std::string_view> rest = words(line.substr(23));
    if (rest.size() > 2 || (rest.size() == 2 ? !isnumber(rest[0]) || !isdecimaltext(rest[1]) : !isdecimaltext(rest[0])))
        return std::nullopt;
    return JournalRow{rest.size() == 2 ? JournalRow::print : JournalRow::total, std::string(line.substr(0, 10)),
                      std::string(line.substr(20, 2)), std::string(rest[0])};
}

// A memory record's row, rejoined: "'" and the number (5), date (10) and
// time (8), then the weight with its sign, the unit (2 characters, maybe a
// blank among them), the second number, the ID and "'" with the article.
std::optional<Weighing> downloadrow(const Row& row) {
    const std::string text = joined(row);
    const std::string_view line = text;
    if (line.size() < 28 || line[0] != '\'' || line[6] != ' ' || line[17] != ' ' || line[26] != ' ')
        return std::nullopt;
    const std::size_t end = line.find(' ', 27);
    if (end == std::string_view::npos || end + 4 > line.size() || line[end + 3] != ' ') return std::nullopt;
    const std::string_view weight = line.substr(27, end - 27);
    const std::optional<Amount> amount = parseamount(weight);
    // The record's weight is integer text: it says nothing of decimals.
    if (!amount || amount->decimals != 0 || line.find('\'', end + 4) == std::string_view::npos) return std::nullopt;
    std::string_view unit = line.substr(end + 1, 2);
    while (unit.starts_with(' ')) unit.remove_prefix(1);
    while (unit.ends_with(' ')) unit.remove_suffix(1);
    return Weighing{"", std::string(unit), std::string(weight)};
}

// Rows dated `day` only, when it is given; damaged rows count whatever
// their date, which they may not even show.
Sample takerows(const std::vector<Row>& rows, const std::string& unit, const std::optional<std::string>& day) {
    Sample sample;
    std::optional<JournalRow> series;  // the Total whose added weights follow
    for (const Row& row : rows) {
        const std::optional<JournalRow> journal =
            sample.kind == SampleKind::download ? std::nullopt : journalrow(row);
        const std::optional<Weighing> download =
            sample.kind == SampleKind::journal || journal ? std::nullopt : downloadrow(row);
        if (sample.kind == SampleKind::empty && journal) sample.kind = SampleKind::journal;
        if (sample.kind == SampleKind::empty && download) sample.kind = SampleKind::download;
        if (download) {
            ++sample.rows;
            sample.weighings.push_back(*download);
            continue;
        }
        if (!journal || (journal->kind == JournalRow::added && !series)) {
            ++sample.rows;
            ++sample.skipped;
            continue;
        }
        if (journal->kind == JournalRow::total) {
            // The sum is no weighing of its own: its added weights are.
            series = journal;
            if (!day || journal->date == *day) ++sample.rows;
            continue;
        }
        const JournalRow& dated = journal->kind == JournalRow::added ? *series : *journal;
        if (journal->kind == JournalRow::print) series.reset();
        if (day && dated.date != *day) continue;
        ++sample.rows;
        sample.weighings.push_back({dated.scalenumber, unit, journal->weight});
    }
    return sample;
}

std::vector<Row> rowsoftext(const std::string& text, std::size_t& damaged) {
    std::vector<Row> rows;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (std::optional<Row> row = parserow(line))
            rows.push_back(std::move(*row));
        else
            ++damaged;
    }
    return rows;
}

Sample sampleoftext(const std::string& text, const std::string& unit, const std::optional<std::string>& day) {
    std::size_t damaged = 0;
    const std::vector<Row> rows = rowsoftext(text, damaged);
    Sample sample = takerows(rows, unit, day);
    sample.rows += damaged;
    sample.skipped += damaged;
    return sample;
}

std::string readtext(const std::filesystem::path& path) {
    const std::string bytes = readfile(path);
    try {
        return fromnative(bytes);
    } catch (const std::runtime_error&) {
        // A byte the encoding has no character for stays a byte: the row
        // holding it is damaged anyway if it is in a weight.
        return bytes;
    }
}

struct Group {
    std::vector<Amount> amounts;
    int decimals = 0;
};

std::map<std::pair<std::string, std::string>, Group> groupsof(const Sample& sample) {
    std::map<std::pair<std::string, std::string>, Group> groups;
    for (const Weighing& weighing : sample.weighings) {
        const std::optional<Amount> amount = parseamount(weighing.weight);
        if (!amount) continue;
        Group& group = groups[{weighing.scalenumber, weighing.unit}];
        group.amounts.push_back(*amount);
        group.decimals = std::max(group.decimals, amount->decimals);
    }
    return groups;
}

struct Limits {
    std::int64_t lower = 0;
    std::int64_t upper = 0;
    int decimals = 0;
};

Limits checklimits(const CheckSettings& check) {
    const Amount lower = *parseamount(check.lower);
    const Amount upper = *parseamount(check.upper);
    const int decimals = std::max(lower.decimals, upper.decimals);
    return {scaledto(lower, decimals), scaledto(upper, decimals), decimals};
}

}  // namespace

Sample sampleofrows(const std::vector<Row>& rows, const std::string& unit) { return takerows(rows, unit, {}); }

Sample sampleoftext(const std::string& text, const std::string& unit) { return sampleoftext(text, unit, {}); }

Sample runsample(const State& s) { return sampleofrows(s.journalrows, s.settings.get("unit")); }

Sample todaysample(State& s) {
    const std::filesystem::path path = outputpath(s.settings.get("folder"), std::string(journalfile));
    std::error_code unused;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, unused))) return {};
    return sampleoftext(readtext(path), s.settings.get("unit"), formattime(s.clock->localtime(), "%Y-%m-%d"));
}

Sample filesample(const State& s, const std::filesystem::path& path) {
    return sampleoftext(readtext(path), s.settings.get("unit"), {});
}

CheckSettings checksettings(const State& s) { return checksettings(s.extendedsettings); }

CheckSettings checksettings(const std::string& extended) {
    CheckSettings check;
    const std::optional<std::string> target = extendedsetting(extended, "checktarget");
    if (!target || target->empty()) return check;
    std::optional<Amount> values[3];
    const char* names[3] = {"checktarget", "checklower", "checkupper"};
    for (int i = 0; i < 3; ++i) {
        const std::optional<std::string> text = extendedsetting(extended, names[i]);
        if (!text) {
            check.problem = std::string(names[i]) + " " + translate("is not set");
            return check;
        }
        values[i] = parseamount(*text);
        if (!values[i] || (i > 0 && values[i]->value < 0)) {
            check.problem = std::string(names[i]) + " " +
                            translate(i > 0 ? "is not a weight of 0 or more" : "is not a weight") + ": \"" + *text +
                            "\"";
            return check;
        }
    }
    const int decimals = std::max({values[0]->decimals, values[1]->decimals, values[2]->decimals});
    const std::int64_t middle = scaledto(*values[0], decimals);
    check.on = true;
    check.target = widetext(values[0]->value, values[0]->decimals);
    check.lower = widetext(middle - scaledto(*values[1], decimals), decimals);
    check.upper = widetext(middle + scaledto(*values[2], decimals), decimals);
    return check;
}

Statistics statistics(const Sample& sample, const CheckSettings& check) {
    Statistics result;
    result.kind = sample.kind;
    result.rows = sample.rows;
    result.skipped = sample.skipped;
    const Limits limits = check.on ? checklimits(check) : Limits{};
    for (const auto& [key, group] : groupsof(sample)) {
        GroupStatistics g;
        g.scalenumber = key.first;
        g.unit = key.second;
        g.count = group.amounts.size();
        g.decimals = group.decimals;
        g.checked = check.on;
        // The weights and the limits compared at the decimals of both.
        const int common = std::max(group.decimals, limits.decimals);
        const Wide lower = static_cast<Wide>(limits.lower) * power10(common - limits.decimals);
        const Wide upper = static_cast<Wide>(limits.upper) * power10(common - limits.decimals);
        // Squares of the weights less the first keep the numbers small for
        // weighings of one product; the spread does not change.
        const std::int64_t origin = scaledto(group.amounts.front(), group.decimals);
        Wide sum = 0, shiftedsum = 0, squares = 0;
        std::int64_t least = origin, most = origin;
        for (const Amount& amount : group.amounts) {
            const std::int64_t value = scaledto(amount, group.decimals);
            sum += value;
            shiftedsum += value - origin;
            squares = checkedsum(squares, static_cast<Wide>(value - origin) * (value - origin));
            least = std::min(least, value);
            most = std::max(most, value);
            if (!g.checked) continue;
            const Wide weight = static_cast<Wide>(value) * power10(common - group.decimals);
            if (weight < lower)
                ++g.check.under;
            else if (weight > upper)
                ++g.check.over;
            else
                ++g.check.in;
        }
        const Wide n = static_cast<Wide>(g.count);
        g.sum = widetext(sum, g.decimals);
        g.mean = widetext(roundedquotient(sum, n), g.decimals);
        g.deviation = g.count < 2 ? "\u2013" : widetext(deviationtenths(n, shiftedsum, squares), g.decimals + 1);
        g.minimum = widetext(least, g.decimals);
        g.maximum = widetext(most, g.decimals);
        g.range = widetext(static_cast<Wide>(most) - least, g.decimals);
        if (g.checked) {
            g.check.undershare = share(g.check.under, g.count);
            g.check.inshare = share(g.check.in, g.count);
            g.check.overshare = share(g.check.over, g.count);
        }
        result.groups.push_back(std::move(g));
    }
    return result;
}

std::vector<Bin> histogram(const Sample& sample, const GroupStatistics& group, std::size_t most) {
    std::vector<std::int64_t> values;
    for (const Weighing& weighing : sample.weighings) {
        if (weighing.scalenumber != group.scalenumber || weighing.unit != group.unit) continue;
        if (const std::optional<Amount> amount = parseamount(weighing.weight); amount && amount->decimals <= group.decimals)
            values.push_back(scaledto(*amount, group.decimals));
    }
    if (values.empty()) return {};
    if (most == 0) most = 1;
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    // Floor division: a negative weight's bin starts below it.
    const auto floored = [](std::int64_t value, std::int64_t width) {
        return (value >= 0 ? value / width : -((-value + width - 1) / width)) * width;
    };
    // The narrowest width of 1, 2 or 5 × 10^k that needs no more bins than
    // `most`, in the group's smallest decimal.
    std::int64_t width = 1;
    for (std::int64_t decade = 1;; decade *= 10) {
        bool found = false;
        for (std::int64_t step : {1, 2, 5}) {
            width = step * decade;
            if (static_cast<std::size_t>((floored(*high, width) - floored(*low, width)) / width + 1) <= most) {
                found = true;
                break;
            }
        }
        if (found) break;
    }
    const std::int64_t first = floored(*low, width);
    const std::size_t count = static_cast<std::size_t>((floored(*high, width) - first) / width + 1);
    std::vector<Bin> bins(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t from = first + static_cast<std::int64_t>(i) * width;
        bins[i].from = widetext(from, group.decimals);
        bins[i].to = widetext(from + width, group.decimals);
    }
    for (std::int64_t value : values) ++bins[static_cast<std::size_t>((value - first) / width)].count;
    return bins;
}

std::vector<Row> statisticsrows(const Statistics& statistics) {
    std::vector<Row> rows{{"scale", "unit", "count", "sum", "mean", "deviation", "minimum", "maximum", "range",
                           "under", "in", "over", "under %", "in %", "over %"}};
    for (const GroupStatistics& g : statistics.groups) {
        Row row{g.scalenumber, g.unit, std::to_string(g.count), g.sum, g.mean, g.deviation, g.minimum, g.maximum,
                g.range};
        if (g.checked) {
            for (const std::string& field :
                 {std::to_string(g.check.under), std::to_string(g.check.in), std::to_string(g.check.over),
                  g.check.undershare, g.check.inshare, g.check.overshare})
                row.push_back(field);
        } else {
            row.resize(rows.front().size());
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

void exportstatistics(const std::filesystem::path& path, const Statistics& statistics) {
    replacefile(path, csvtext(statisticsrows(statistics)));
}

}  // namespace qan
