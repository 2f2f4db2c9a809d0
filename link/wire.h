// The byte-level formats of the scale link, both ways: received bytes to
// characters, the kinds of finished frames, the fields of a live frame, and
// the bytes of the commands built at run time. Pure functions, no I/O.
// Every decoding failure throws std::runtime_error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/port.h"
#include "link/record.h"

namespace qan {

inline constexpr char etx = '\x03';
inline constexpr char stx = '\x02';

// Received bytes

// The character a received byte stands for; nothing for 0x80 to 0xFF, which
// are reception errors.
std::optional<char> tocharacter(std::uint8_t byte);
// CR, LF and NUL are received but never become part of a frame.
bool isdropped(char c);

// Finished frames

enum class KeyFrame { none, print, add, total };
KeyFrame keyframe(std::string_view frame);

inline constexpr std::size_t livelength = 27;
inline constexpr std::size_t scaleerrorlength = 7;

bool isacknowledgement(std::string_view frame);
bool islive(std::string_view frame);
// A live frame whose fields all decode.
bool iswholelive(std::string_view frame);
// A live frame with "OK" right behind it (characters 27 and 28).
bool hasliveacknowledgement(std::string_view frame);
bool isscaleerror(std::string_view frame);
// 66 or 68 characters.
bool ismemoryrecord(std::string_view frame);
// The last two characters are "OK".
bool endswithok(std::string_view frame);

// Fields of a live frame (islive must hold).

int livedecimals(std::string_view frame);
long long liveweight(std::string_view frame);
// "N" at position 8.
bool livetareflag(std::string_view frame);
// 0 or 1.
int liveready(std::string_view frame);
std::string livescalenumber(std::string_view frame);
long long livetaraweight(std::string_view frame);

// Numbers

// Integer text: digits, a sign directly before them allowed, leading zeros
// and surrounding blanks allowed. Blanks alone, or anything else, throw.
long long parseinteger(std::string_view text);
bool isintegertext(std::string_view text);
// Integer text written plainly: zeros, blanks and "+" dropped, "-" kept,
// zero as "0".
std::string plaindecimal(std::string_view text);
// `value` × 10^-decimals with exactly `decimals` digits behind the point.
std::string withdecimals(long long value, int decimals);

// Commands

// Bytes from hexadecimal text, two digits a byte (either case), blanks
// between bytes skipped.
Bytes hexbytes(std::string_view text);
// The scale number as one byte, then `command` ("31 CE 03"); a scale number
// of two blanks sends the command alone.
Bytes controlbytes(std::string_view scalenumber, std::string_view command);
// "00#f", the channel text unchanged, ETX.
Bytes channelbytes(std::string_view channel);

}  // namespace qan
