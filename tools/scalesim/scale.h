// The scale's side of the frames: live frames from a weight pattern, key
// frames, scale errors and the memory records of a download.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qan::sim {

inline constexpr char STX = 0x02;
inline constexpr char ETX = 0x03;

enum class Pattern { fixed, ramp, step };

struct Scale {
    Pattern pattern = Pattern::fixed;
    long weight = 1234;  // in units of the last decimal
    long step = 10;
    long span = 10000;
    int period = 20;  // frames between the two levels of the step pattern
    int decimals = 2;
    std::string number = "01";
    bool tare = false;
    bool ready = true;
    long tareweight = 0;
    long zero = 0;
    std::uint64_t frames = 0;

    // The gross weight of the next live frame (before zero and tare).
    long gross() const;
    // Net weight shown by the next frame.
    long net() const { return gross() - zero - (tare ? tareweight : 0); }
    // The next live frame, 27 characters without ETX; advances the pattern.
    std::string liveframe();
    // The weight text of a frame as the tool shows it: exactly `decimals` decimals.
    static std::string weighttext(long value, int decimals);

    void dotare();
    void dozero();
};

// `width` characters of integer text: a minus sign and width - 1 digits, or
// width digits.
std::string integertext(long value, int width = 6);

// Key frames without ETX.
std::string keyframe(const std::string& key);  // "print", "add", "total"; empty when unknown
inline const std::string scaleerror = "E-MEM01";

// N well-formed records, numbered from 1.
std::vector<std::string> generatedrecords(int count);
// The awkward cases a scale can send: signs, blanks inside groups, an invalid
// record, a 68-character one, and a last one whose text ends in "OK".
std::vector<std::string> mixedrecords();

}  // namespace qan::sim
