// The statistics of weighings, per scale number and unit: exact sums and
// means on the weights' decimal texts, the spread, check-weighing against a
// target and a histogram's bins. What the chart window shows and exports.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "core/row.h"

namespace qan {

struct State;

// What a set of rows turned out to be.
enum class SampleKind {
    empty,     // no row fits either layout
    journal,   // QAN.csv: Print rows, and each Total's added weights
    download,  // a download or a rescue file: memory records (the same rows)
};

struct Weighing {
    std::string scalenumber;  // empty for a download's: a memory record names no scale
    std::string unit;
    std::string weight;  // decimal text as the file has it: "-12.50", "1234"
};

struct Sample {
    SampleKind kind = SampleKind::empty;
    std::vector<Weighing> weighings;
    std::size_t rows = 0;     // rows read, damaged ones included
    std::size_t skipped = 0;  // damaged rows: not in the file's layout, or a weight that is no number
};

// The weighings of `rows`, their kind found from the first row that fits a
// layout. A journal row holds no unit: its weighings get `unit`, the one
// shown beside the weights now.
Sample sampleofrows(const std::vector<Row>& rows, const std::string& unit);
// The same from a file's text; each line that is no CSV row is a damaged row.
Sample sampleoftext(const std::string& text, const std::string& unit);
// The journal rows this run wrote.
Sample runsample(const State& s);
// The rows of the journal in the output folder dated today by the state's
// clock. No journal yet is an empty sample; a file that cannot be read
// throws std::system_error.
Sample todaysample(State& s);
// A journal, download or rescue file the operator chose; throws
// std::system_error when it cannot be read.
Sample filesample(const State& s, const std::filesystem::path& path);

// Check-weighing, from the settings file's extended section: `checktarget`,
// and the tolerances `checklower` and `checkupper` as weights below and
// above it. Off without a target.
struct CheckSettings {
    bool on = false;
    std::string target;
    std::string lower;  // the lowest weight that is in: target - checklower
    std::string upper;  // the highest: target + checkupper
    std::string problem;  // a bad setting, for the log; check-weighing is off then
};
CheckSettings checksettings(const State& s);
CheckSettings checksettings(const std::string& extended);

struct CheckCounts {
    std::size_t under = 0;
    std::size_t in = 0;
    std::size_t over = 0;
    // Percent of the group's count with one decimal: "33.3".
    std::string undershare;
    std::string inshare;
    std::string overshare;
};

struct GroupStatistics {
    std::string scalenumber;
    std::string unit;
    std::size_t count = 0;
    int decimals = 0;  // the most of the group's weights have; every text below has them
    std::string sum;
    std::string mean;       // rounded half away from zero
    // The sample's (n - 1): the weighings stand for all that is produced, and a
    // spreadsheet's STDEV gives the same. One decimal more; "–" for one weighing.
    std::string deviation;
    std::string minimum;
    std::string maximum;
    std::string range;
    bool checked = false;  // check-weighing was on
    CheckCounts check;
};

struct Statistics {
    SampleKind kind = SampleKind::empty;
    std::size_t rows = 0;
    std::size_t skipped = 0;
    std::vector<GroupStatistics> groups;  // by scale number, then unit
};

// Throws std::overflow_error only where exact 128-bit sums could not hold a
// group: millions of weighings of billions each.
Statistics statistics(const Sample& sample, const CheckSettings& check = {});

// Bins of equal width, 1, 2 or 5 × 10^k of the weights' unit, at most
// `most` of them, edges on multiples of the width. Each bin holds the
// weights from `from` up to, not including, `to`.
struct Bin {
    std::string from;
    std::string to;
    std::size_t count = 0;
};
std::vector<Bin> histogram(const Sample& sample, const GroupStatistics& group, std::size_t most = 10);

// The groups as rows of the program's CSV form, a header row first.
std::vector<Row> statisticsrows(const Statistics& statistics);
// Those rows written to `path` in the system's text encoding, replacing it
// whole and flushed to disk; throws std::system_error when the write fails,
// std::runtime_error for text the encoding cannot hold.
void exportstatistics(const std::filesystem::path& path, const Statistics& statistics);

}  // namespace qan
