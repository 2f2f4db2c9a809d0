// The commands that steer the simulator, from standard input or --do.
#include <cctype>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>

#include "tools/scalesim/simulator.h"

namespace qan::sim {

namespace {

// "03,07:21,12": channel to scale number; nothing when a part is no two-digit
// channel or scale number.
std::optional<std::map<std::string, std::string>> channellist(const std::string& text) {
    std::map<std::string, std::string> scales;
    std::istringstream parts(text);
    for (std::string part; std::getline(parts, part, ',');) {
        const std::string channel = part.substr(0, part.find(':'));
        const std::string number = part.size() > 2 && part[2] == ':' ? part.substr(3) : channel;
        const bool digits = channel.size() == 2 && std::isdigit(static_cast<unsigned char>(channel[0])) &&
                            std::isdigit(static_cast<unsigned char>(channel[1]));
        if (!digits || channel < "01" || channel > "28" || number.size() != 2) return std::nullopt;
        scales[channel] = number;
    }
    if (scales.empty()) return std::nullopt;
    return scales;
}

}  // namespace

bool Simulator::command(const std::string& line) {
    std::istringstream words(line);
    std::string name, value;
    words >> name >> value;
    const long number = std::atol(value.c_str());
    const double real = std::atof(value.c_str());
    const Nanos now = monotonicnow();
    log("command: " + line);

    if (name == "weight") {
        scale_.weight = number;
    } else if (name == "pattern" && (value == "fixed" || value == "ramp" || value == "step")) {
        scale_.pattern = value == "ramp" ? Pattern::ramp : value == "step" ? Pattern::step : Pattern::fixed;
    } else if (name == "step") {
        scale_.step = number;
    } else if (name == "span" && number > 0) {
        scale_.span = number;
    } else if (name == "period" && number > 0) {
        scale_.period = static_cast<int>(number);
    } else if (name == "decimals" && value.size() == 1 && value[0] >= '0' && value[0] <= '9') {
        scale_.decimals = value[0] - '0';
    } else if (name == "scale" && value.size() == 2) {
        scale_.number = value;
    } else if (name == "tare" && (value == "on" || value == "off")) {
        scale_.tare = value == "on";
    } else if (name == "ready" && (value == "0" || value == "1")) {
        scale_.ready = value == "1";
    } else if (name == "rate") {
        rate_ = value == "max" ? 0 : real;
        nextframe_ = now;
    } else if (name == "baud" && (number == 9600 || number == 19200 || number == 4800 || number == 38400)) {
        line_.setbaudrate(static_cast<int>(number));
    } else if (name == "records" && number >= 0) {
        records_ = static_cast<int>(number);
    } else if (name == "mixed" && (value == "on" || value == "off")) {
        mixed_ = value == "on";
    } else if (name == "last-ok" && (value == "on" || value == "off")) {
        lastok_ = value == "on";
    } else if (name == "closing-ok" && (value == "on" || value == "off")) {
        closingok_ = value == "on";
    } else if (name == "record-file") {
        recordfile_ = value;
    } else if (name == "delete-answer" && (value == "ok" || value == "glued" || value == "live")) {
        deleteanswer_ = value;
    } else if (name == "delete-delay" && real >= 0) {
        deletedelay_ = real;
    } else if (name == "ignore" && (value == "read" || value == "delete" || value == "all" || value == "none")) {
        if (value == "none") ignored_.clear();
        if (value == "read" || value == "all") ignored_.insert("read");
        if (value == "delete" || value == "all") ignored_.insert("delete");
    } else if (name == "vanish-after" && number >= 0) {
        vanishafter_ = static_cast<int>(number);
    } else if (name == "error-after" && number >= 0) {
        errorafter_ = static_cast<int>(number);
    } else if (name == "cut-after" && number >= 0) {
        cutafter_ = static_cast<int>(number);
    } else if (name == "channels" && channellist(value)) {
        scales_ = *channellist(value);
        selectchannel(channel_);
    } else if (name == "key" && !keyframe(value).empty()) {
        send(keyframe(value));
    } else if (name == "scaleerror") {
        send(scaleerror);
    } else if (name == "garbage" && number > 0) {
        std::string bytes;
        for (long i = 0; i < number; ++i) bytes += static_cast<char>(0x80 + (i * 37) % 0x80);
        outbox_.push_back(Unit{Unit::bytes, bytes, 0, false});
    } else if (name == "silence" && real > 0) {
        outbox_.push_back(Unit{Unit::pause, "", real, false});
    } else if (name == "overlong") {
        const long length = value.empty() ? 40 : number;
        std::string frame = scale_.liveframe();
        frame.resize(static_cast<std::size_t>(length > 0 ? length : 40), '0');
        send(frame);
    } else if (name == "cut" && number > 0) {
        // What a pulled cable leaves: the start of a live frame, then nothing.
        const std::string frame = scale_.liveframe();
        outbox_.push_back(Unit{Unit::bytes, frame.substr(0, static_cast<std::size_t>(number)), 0, false});
        outbox_.push_back(Unit{Unit::cut, "", 0, false});
    } else if (name == "unterminated" && real > 0) {
        unterminateduntil_ = now + static_cast<Nanos>(real * 1e9);
    } else if (name == "vanish") {
        outbox_.clear();
        outbox_.push_back(Unit{Unit::vanish, "", 0, false});
        line_.discard();
    } else if (name == "quit") {
        quit_ = true;
    } else {
        log("command not understood: " + line);
        return false;
    }
    return true;
}

}  // namespace qan::sim
