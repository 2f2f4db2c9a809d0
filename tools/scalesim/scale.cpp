#include "tools/scalesim/scale.h"

#include <cstdio>
#include <cstdlib>

#include "link/record.h"

namespace qan::sim {

std::string integertext(long value, int width) {
    char text[32];
    if (value < 0)
        std::snprintf(text, sizeof text, "-%0*ld", width - 1, std::labs(value));
    else
        std::snprintf(text, sizeof text, "%0*ld", width, value);
    return text;
}

long Scale::gross() const {
    switch (pattern) {
    case Pattern::ramp:
        return weight + static_cast<long>(frames % static_cast<std::uint64_t>(span > 0 ? span : 1)) * step;
    case Pattern::step: return weight + ((frames / static_cast<std::uint64_t>(period > 0 ? period : 1)) % 2 ? step : 0);
    case Pattern::fixed: break;
    }
    return weight;
}

namespace {
long clamp(long value) { return value > 999999 ? 999999 : value < -99999 ? -99999 : value; }
}  // namespace

std::string Scale::liveframe() {
    const long shown = clamp(net());
    std::string frame;
    frame += STX;
    frame += static_cast<char>('0' + decimals);
    frame += integertext(shown);
    frame += tare ? 'N' : 'B';
    frame += ' ';
    frame += ready ? '1' : '0';
    frame += "kg";
    frame += number.substr(0, 2);
    frame += " TARA ";
    frame += integertext(clamp(tare ? tareweight : 0));
    ++frames;
    return frame;
}

std::string Scale::weighttext(long value, int decimals) {
    std::string digits = std::to_string(std::labs(value));
    if (decimals > 0) {
        if (digits.size() <= static_cast<std::size_t>(decimals))
            digits.insert(0, static_cast<std::size_t>(decimals) + 1 - digits.size(), '0');
        digits.insert(digits.size() - static_cast<std::size_t>(decimals), ".");
    }
    return (value < 0 ? "-" : "") + digits;
}

void Scale::dotare() {
    tareweight = gross() - zero;
    tare = true;
}

void Scale::dozero() {
    zero = gross();
    tare = false;
    tareweight = 0;
}

std::string keyframe(const std::string& key) {
    const std::string digits = key == "print" ? "22" : key == "add" ? "44" : key == "total" ? "66" : "";
    if (digits.empty()) return "";
    return std::string(1, STX) + digits + STX + digits;
}

namespace {

// A 66-character record in the layout the tool reads.
std::string record(const std::string& number, const std::string& date, const std::string& time, char sign,
                   const std::string& weight, const std::string& unit, const std::string& second, const std::string& id,
                   const std::string& article) {
    return recordtext({.number = number,
                       .date = date,
                       .time = time,
                       .sign = sign,
                       .weight = weight,
                       .unit = unit,
                       .ignored = "",
                       .second = second,
                       .id = id,
                       .article = article});
}

}  // namespace

std::vector<std::string> generatedrecords(int count) {
    std::vector<std::string> records;
    for (int i = 1; i <= count; ++i) {
        char date[16], time[16], text[24];
        std::snprintf(date, sizeof date, "%02d.%02d.2021", 1 + i % 28, 1 + i % 12);
        std::snprintf(time, sizeof time, "%02d:%02d:%02d", i / 3600 % 24, i / 60 % 60, i % 60);
        std::snprintf(text, sizeof text, "ARTICLE%09d", i);
        records.push_back(record(integertext(i % 100000, 5), date, time, ' ', integertext((i * 37) % 1000000), "kg",
                                 integertext(i % 100000, 5), "ID" + integertext(i % 1000, 3), text));
    }
    return records;
}

std::vector<std::string> mixedrecords() {
    return {
        record("00001", "04.03.2021", "15:06:07", ' ', "001234", "kg", "00012", "ID001", "FLOUR TYPE 405"),
        record("00002", "04.03.2021", "15:07:00", '-', "000050", "kg", "00001", "ID002", "RETURN"),
        record("00003", "04.03.2021", "15:08:00", '+', "  1234", "kg", "   07", "ID003", "PLUS SIGN"),
        record("0000X", "04.03.2021", "15:09:00", ' ', "000001", "kg", "00001", "ID004", "INVALID"),
        record("00005", "04.03.2021", "15:10:00", ' ', "000000", "t ", "00000", "A  B ", "TWO  BLANKS") + "XY",
        record("00006", "04 03 2021", "15:11:00", ' ', "999999", "kg", "99999", "ID006", "LAST RECORD   OK"),
    };
}

}  // namespace qan::sim
