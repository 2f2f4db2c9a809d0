// Arbitrary weight texts, one a line, through Add; a line "=" is a Total.
// Every total shown matches an exact decimal sum of the weights Add took,
// and a series of whole numbers totals to a whole number.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/state.h"
#include "fuzz/harness.h"
#include "fuzz/workfolder.h"
#include "records/journal.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_window.h"

namespace {

using namespace qan;
using fuzz::require;
using Wide = __int128;

// The sum kept apart from the program's: units of 10^-9, in 128 bits.
constexpr int scale = 9;

struct Decimal {
    Wide units = 0;  // of 10^-scale
    int decimals = 0;
};

constexpr Wide limit = Wide{1'000'000'000'000'000'000} * 10'000'000'000;  // 10^28

// A weight Add took, read as plain decimal text: blanks, a sign, digits,
// maybe a point and at most `scale` digits after it.
bool decimal(std::string_view text, Decimal& out) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) negative = text[0] == '-', text.remove_prefix(1);
    Wide units = 0;
    int decimals = -1;
    int digits = 0;
    for (char c : text) {
        if (c == '.' && decimals < 0 && digits > 0) {
            decimals = 0;
            continue;
        }
        if (c < '0' || c > '9') return false;
        units = units * 10 + (c - '0');
        ++digits;
        if (decimals >= 0) ++decimals;
        // Leading zeros count as digits but add nothing; past this no total
        // of 64 bits could take the weight, and 128 bits still hold it scaled.
        if (units > limit) return false;
    }
    if (digits == 0 || decimals == 0 || decimals > scale) return false;
    if (decimals < 0) decimals = 0;
    for (int i = decimals; i < scale; ++i) units *= 10;
    out = {negative ? -units : units, decimals};
    return true;
}

std::string text(Decimal sum) {
    const bool negative = sum.units < 0;
    Wide value = negative ? -sum.units : sum.units;
    for (int i = sum.decimals; i < scale; ++i) value /= 10;
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value != 0);
    if (sum.decimals > 0) {
        if (digits.size() <= static_cast<std::size_t>(sum.decimals))
            digits.insert(0, static_cast<std::size_t>(sum.decimals) + 1 - digits.size(), '0');
        digits.insert(digits.size() - static_cast<std::size_t>(sum.decimals), 1, '.');
    }
    return (negative ? "-" : "") + digits;
}

// The total as Total's "Total: <sum>kg" log line shows it.
std::string showntotal(const std::string& messages) {
    const std::string lines = "\n" + messages;
    const std::size_t at = lines.find("\nTotal: ");
    require(at != std::string::npos, "Total logs its sum");
    const std::size_t end = lines.find("kg\n", at);
    require(end != std::string::npos, "the sum in kg");
    return lines.substr(at + 8, end - at - 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::catchlines();
    const std::filesystem::path folder = fuzz::workfolder();
    std::filesystem::remove(folder / "QAN.csv");
    test::FakeWindow window;
    test::FakeClock clock;
    State s;
    s.window = &window;
    s.clock = &clock;
    s.settings["unit"] = "kg";
    s.settings["folder"] = folder.string();
    // Each line stands for a weight the live display has just shown.
    s.weightcurrent = true;
    Decimal sum;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    for (std::size_t start = 0, lines = 0; start <= input.size() && lines < 2000; ++lines) {
        std::size_t end = input.find('\n', start);
        if (end == std::string_view::npos) end = input.size();
        const std::string line(input.substr(start, end - start));
        start = end + 1;
        if (line == "=") {
            s.messages.clear();
            action_total(s);
            require(showntotal(s.messages) == text(sum), "the total is the exact sum");
            if (s.add.empty()) sum = {};  // saved: a new series starts
            continue;
        }
        s.weight = line;
        const std::size_t added = s.add.size();
        const std::int64_t total = s.total;
        s.messages.clear();
        try {
            action_add(s);
        } catch (const std::exception&) {
            require(s.add.size() == added && s.total == total, "a failed Add changes nothing");
            continue;
        }
        require(s.add.size() == added + 1, "Add keeps the weight");
        Decimal weight;
        require(decimal(line, weight), "Add takes only decimal numbers");
        sum.units += weight.units;
        if (weight.decimals > sum.decimals) sum.decimals = weight.decimals;
        require(s.totaldecimals == sum.decimals, "the total has the most decimals of its weights");
        const std::size_t shown = s.messages.find("(Total: ");
        require(shown != std::string::npos, "Add logs the running total");
        require(s.messages.compare(shown + 8, text(sum).size() + 3, text(sum) + "kg)") == 0,
                "the running total is the exact sum");
    }
    return 0;
}
