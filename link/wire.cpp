#include "link/wire.h"

#include <charconv>
#include <stdexcept>
#include <utility>

namespace qan {

namespace {

// STX "22" STX "22" and so on; split so the digits stay out of the escapes.
constexpr std::string_view printkey =
    "\x02"
    "22"
    "\x02"
    "22";
constexpr std::string_view addkey =
    "\x02"
    "44"
    "\x02"
    "44";
constexpr std::string_view totalkey =
    "\x02"
    "66"
    "\x02"
    "66";

bool isdigit(char c) { return c >= '0' && c <= '9'; }

int hexdigit(char c) {
    if (isdigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string_view field(std::string_view frame, std::size_t position, std::size_t length) {
    if (frame.size() < position + length) throw std::runtime_error("frame too short");
    return frame.substr(position, length);
}

}  // namespace

std::optional<char> tocharacter(std::uint8_t byte) {
    if (byte >= 0x80) return std::nullopt;
    return static_cast<char>(byte);
}

bool isdropped(char c) { return c == '\r' || c == '\n' || c == '\0'; }

KeyFrame keyframe(std::string_view frame) {
    if (frame == printkey) return KeyFrame::print;
    if (frame == addkey) return KeyFrame::add;
    if (frame == totalkey) return KeyFrame::total;
    return KeyFrame::none;
}

bool isacknowledgement(std::string_view frame) { return frame == "OK"; }
bool islive(std::string_view frame) { return frame.size() == livelength; }
bool hasliveacknowledgement(std::string_view frame) {
    return frame.size() >= livelength + 2 && frame.substr(livelength, 2) == "OK";
}
bool iswholelive(std::string_view frame) {
    if (!islive(frame)) return false;
    try {
        livedecimals(frame);
        liveweight(frame);
        livetaraweight(frame);
        liveready(frame);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}
bool isscaleerror(std::string_view frame) { return frame.size() == scaleerrorlength; }
bool ismemoryrecord(std::string_view frame) { return frame.size() == recordlength || frame.size() == longrecordlength; }
bool endswithok(std::string_view frame) { return frame.ends_with("OK"); }

int livedecimals(std::string_view frame) {
    const char d = field(frame, 1, 1)[0];
    if (!isdigit(d)) throw std::runtime_error("decimals not a digit: " + std::string(1, d));
    return d - '0';
}

long long liveweight(std::string_view frame) { return parseinteger(field(frame, 2, 6)); }

bool livetareflag(std::string_view frame) { return field(frame, 8, 1) == "N"; }

int liveready(std::string_view frame) {
    const char ready = field(frame, 10, 1)[0];
    if (ready != '0' && ready != '1') throw std::runtime_error("ready digit not 0 or 1: " + std::string(1, ready));
    return ready - '0';
}

std::string livescalenumber(std::string_view frame) { return std::string(field(frame, 13, 2)); }

long long livetaraweight(std::string_view frame) { return parseinteger(field(frame, 21, 6)); }

namespace {

// The digits of integer text and its sign; nothing when it is none.
std::optional<std::pair<std::string_view, bool>> integerdigits(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return std::nullopt;
    std::string_view digits = text.substr(first, text.find_last_not_of(' ') - first + 1);
    bool negative = false;
    if (digits[0] == '+' || digits[0] == '-') {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (!isdigit(c)) return std::nullopt;
    return std::pair{digits, negative};
}

}  // namespace

bool isintegertext(std::string_view text) { return integerdigits(text).has_value(); }

long long parseinteger(std::string_view text) {
    const auto digits = integerdigits(text);
    long long value = 0;
    if (!digits ||
        std::from_chars(digits->first.data(), digits->first.data() + digits->first.size(), value).ec != std::errc{})
        throw std::runtime_error("not integer text: '" + std::string(text) + "'");
    return digits->second ? -value : value;
}

std::string plaindecimal(std::string_view text) { return std::to_string(parseinteger(text)); }

std::string withdecimals(long long value, int decimals) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    if (decimals > 0) {
        const std::size_t width = static_cast<std::size_t>(decimals) + 1;
        if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
        digits.insert(digits.size() - static_cast<std::size_t>(decimals), 1, '.');
    }
    return value < 0 ? "-" + digits : digits;
}

Bytes hexbytes(std::string_view text) {
    Bytes bytes;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        const int high = hexdigit(text[i]);
        const int low = i + 1 < text.size() ? hexdigit(text[i + 1]) : -1;
        if (high < 0 || low < 0) throw std::runtime_error("not hexadecimal text: '" + std::string(text) + "'");
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
        i += 2;
    }
    return bytes;
}

Bytes controlbytes(std::string_view scalenumber, std::string_view command) {
    std::string text(scalenumber);
    text += ' ';
    text += command;
    return hexbytes(text);
}

Bytes channelbytes(std::string_view channel) {
    std::string text = "00#f";
    text += channel;
    text += etx;
    return Bytes(text.begin(), text.end());
}

}  // namespace qan
