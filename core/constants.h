// Fixed values of the program, under the names the operator's documentation uses.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <string_view>

namespace qan {

inline constexpr std::string_view settingsfile = "qan-com.xml";
// In the output folder, beside the download files and the journal.
inline constexpr std::string_view journalfile = "QAN.csv";
inline constexpr std::string_view archivelog = "QAN-archive.csv";
// Beside each download and rescue file: <name>.sha256.
inline constexpr std::string_view checksumtail = ".sha256";

inline constexpr std::array<std::string_view, 28> channels = {
    "01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11", "12", "13", "14",
    "15", "16", "17", "18", "19", "20", "21", "22", "23", "24", "25", "26", "27", "28"};

inline bool ischannel(std::string_view text) {
    return std::find(channels.begin(), channels.end(), text) != channels.end();
}

struct ComSettings {
    int timeoutms;  // read timeout of one byte
    char parity;
    int bytesize;
    int stopbits;
};
inline constexpr ComSettings comsettings{100, 'N', 8, 1};

// Counted in reader passes.
inline constexpr int comtimeoutwarning = 60;
inline constexpr int comtimeout = 120;
inline constexpr int readtimeout = 200;
inline constexpr int deletetimeout = 700;

// Counted in reception errors.
inline constexpr int errortreshold = 6;
inline constexpr int errormax = 8;

// The scale has left its memory output without its end: it is sending live
// frames again, this many in a row, or no record has come for this long
// while frames still come.
inline constexpr int livesafterdownload = 3;
inline constexpr std::chrono::milliseconds recordgap{10000};

// Keys the operator holds down (Ctrl, Alt, Shift) would change what a Print
// types: it waits this long for them to be let go, looking this often.
inline constexpr std::chrono::milliseconds heldkeyswait{2000};
inline constexpr std::chrono::milliseconds heldkeyslook{20};

// Counted in frames and sendings.
inline constexpr int waitmax = 10;
inline constexpr int maxtrials = 3;
// The channel switch, tare and zero go out this often, unacknowledged.
inline constexpr int sendings = 3;

inline constexpr std::array<std::string_view, 2> pulsecolors = {"#900", "#F00"};
inline constexpr std::array<std::string_view, 2> readycolors = {"#FF0", "#0F0"};

inline constexpr std::array<std::uint8_t, 7> readcommand = {0xA5, 0x5A, 0xC7, 0x00, 0x00, 0x38, 0x03};
inline constexpr std::array<std::uint8_t, 7> deletecommand = {0xA5, 0x5A, 0xC8, 0x00, 0x00, 0x37, 0x03};
// Sent behind the scale number byte.
inline constexpr std::string_view taracommand = "31 CE 03";
inline constexpr std::string_view nullcommand = "33 CC 03";

}  // namespace qan
