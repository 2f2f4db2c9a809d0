#include "tools/scalesim/simulator.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>

namespace qan::sim {

namespace {

constexpr Nanos millisecond = 1'000'000;
constexpr Nanos second = 1'000 * millisecond;
// Bytes from the tool that stop this long before a message is complete are
// logged as unknown.
constexpr Nanos receivegap = 50 * millisecond;
// How often a line nobody has open is looked at again.
constexpr Nanos hungupcheck = 20 * millisecond;

Nanos seconds(double value) { return static_cast<Nanos>(value * second); }

std::vector<std::string> readlines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

Simulator::Simulator(const Options& options, Line line, std::FILE* log, std::FILE* timestamps)
    : line_(std::move(line)),
      log_(log),
      timestamps_(timestamps),
      commandsonstdin_(options.commandsonstdin),
      start_(monotonicnow()),
      rate_(options.rate) {
    toolspeed_ = line_.baudrate();
}

void Simulator::log(const std::string& text) {
    if (!log_) return;
    std::fprintf(log_, "%9.3f %s\n", static_cast<double>(monotonicnow() - start_) / second, text.c_str());
    std::fflush(log_);
}

void Simulator::send(std::string text, bool record) {
    text += ETX;
    outbox_.push_back(Unit{Unit::bytes, std::move(text), 0, record});
}

void Simulator::selectchannel(const std::string& channel) {
    if (scales_.empty()) return;
    if (channel != channel_) {
        // The link has switched: what the old channel's scale still sends reaches nobody.
        outbox_.clear();
        line_.discard();
        liveleft_ = 0;
    }
    channel_ = channel;
    if (silent()) return log("channel " + channel_ + " has no scale");
    scale_.number = scales_.at(channel_);
    log("channel " + channel_ + " reaches scale " + scale_.number);
}

void Simulator::handle(const Received& received) {
    if (received.kind == Received::channel) {
        log("received channel select " + received.detail);
        // "00#f" and the channel text; it comes three times.
        const std::string channel = received.detail.substr(4);
        if (channel != channel_) selectchannel(channel);
        return;
    }
    if (silent()) {
        log("received on channel " + channel_ + ", which has no scale: not answered");
        return;
    }
    switch (received.kind) {
    case Received::read:
        log("received read command" + std::string(ignored_.count("read") ? " (ignored)" : ""));
        if (!ignored_.count("read")) startdownload();
        break;
    case Received::erase:
        log("received delete command" + std::string(ignored_.count("delete") ? " (ignored)" : ""));
        if (!ignored_.count("delete")) startdelete();
        break;
    case Received::tare:
        log("received tare " + received.detail);
        scale_.dotare();
        break;
    case Received::zero:
        log("received zero " + received.detail);
        scale_.dozero();
        break;
    case Received::channel: break;
    case Received::unknown: log("received unknown bytes " + received.detail); break;
    }
}

void Simulator::startdownload() {
    std::vector<std::string> records;
    if (!recordfile_.empty()) {
        records = readlines(recordfile_);
    } else {
        records = generatedrecords(records_);
        if (mixed_)
            for (auto& record : mixedrecords()) records.push_back(record);
    }
    // The scale's own mark on its last record.
    if (lastok_ && !records.empty()) records.back() += "OK";
    log("download of " + std::to_string(records.size()) + " records");
    send("OK");
    // A fault asked for after more records than there are comes after the
    // last one, before the closing "OK".
    const auto faultat = [&records](int after) {
        return after < 0 ? records.size() + 1 : std::min(static_cast<std::size_t>(after), records.size());
    };
    const std::size_t vanishat = faultat(vanishafter_), errorat = faultat(errorafter_), cutat = faultat(cutafter_);
    for (std::size_t i = 0;; ++i) {
        if (i == vanishat) {
            // A moment for the other end to take what is on its way: a pty
            // drops unread bytes when its master closes.
            outbox_.push_back(Unit{Unit::pause, "", 0.2, false});
            outbox_.push_back(Unit{Unit::vanish, "", 0, false});
            vanishafter_ = -1;
            return;
        }
        if (i == errorat) {
            send(scaleerror);
            errorafter_ = -1;
            return;
        }
        if (i == cutat) {
            const std::string next = i < records.size() ? records[i] : "OK";
            outbox_.push_back(Unit{Unit::bytes, next.substr(0, (next.size() + 1) / 2), 0, false});
            outbox_.push_back(Unit{Unit::cut, "", 0, false});
            cutafter_ = -1;
            return;
        }
        if (i == records.size()) break;
        send(records[i], true);
    }
    if (closingok_) send("OK");
    outbox_.back().last = true;
}

void Simulator::startdelete() {
    // The command is taken at once; the confirmation follows the clearing.
    send("OK");
    if (deleteanswer_ == "live") return;
    // Busy clearing its memory: no live frames until it confirms.
    outbox_.push_back(Unit{Unit::pause, "", deletedelay_, false});
    if (deleteanswer_ == "glued")
        outbox_.push_back(Unit{Unit::bytes, scale_.liveframe() + "OK" + ETX, 0, false});
    else
        send("OK");
}

// Hands the next unit to the line once the line is idle and the tool is on
// it; what was asked for before the tool opened the line waits for it.
void Simulator::feed(Nanos now) {
    while (!outbox_.empty() && !hungup_ && !cut_ && line_.pending() == 0 && now >= pauseuntil_) {
        Unit unit = std::move(outbox_.front());
        outbox_.pop_front();
        if (unit.kind == Unit::pause) {
            pauseuntil_ = now + seconds(unit.seconds);
        } else if (unit.kind == Unit::cut) {
            log("cut off");
            cut_ = true;
        } else if (unit.kind == Unit::vanish) {
            log("vanished");
            line_.vanish();
            outbox_.clear();
        } else {
            if (unit.record) log("sent record " + unit.text.substr(0, unit.text.size() - 1));
            if (unit.last) answerleft_ = unit.text.size();
            line_.queue(unit.text);
        }
    }
}

void Simulator::livetick(Nanos now) {
    if (now < nextframe_) return;
    const Nanos period = rate_ > 0 ? static_cast<Nanos>(second / rate_) : 0;
    nextframe_ = std::max(nextframe_ + period, now);
    if (liveskips(now)) return;
    std::string frame = scale_.liveframe();
    if (now < unterminateduntil_) {
        line_.queue(frame);
        return;
    }
    liveweight_ = Scale::weighttext(std::stol(frame.substr(2, 6)), scale_.decimals);
    frame += ETX;
    liveleft_ = frame.size();
    line_.queue(frame);
}

void Simulator::sent(std::uint8_t, Nanos at) {
    if (answerleft_ > 0 && --answerleft_ == 0) log("answer sent");
    if (liveleft_ == 0 || --liveleft_ > 0) return;
    if (timestamps_ && toolspeed_ == line_.baudrate()) {
        std::fprintf(timestamps_, "%lld %s\n", static_cast<long long>(at), liveweight_.c_str());
        std::fflush(timestamps_);
    }
}

void Simulator::watchline() {
    if (line_.vanished()) return;
    const bool hungup = line_.hungup();
    if (hungup != hungup_) log(hungup ? "line closed by the tool" : "line opened by the tool");
    if (hungup && !hungup_) {
        // Nobody listens: what the scale sends now is lost on the wire.
        outbox_.clear();
        line_.discard();
        liveleft_ = 0;
        cut_ = false;
    }
    hungup_ = hungup;
    const int speed = line_.toolspeed();
    if (speed != toolspeed_) {
        log("line speed set to " + std::to_string(speed) +
            (speed == line_.baudrate() ? " (matches)" : " (differs from " + std::to_string(line_.baudrate()) + ")"));
        toolspeed_ = speed;
    }
}

void Simulator::readcommands() {
    char buffer[4096];
    const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) return;
    if (count <= 0) {
        log("standard input closed");
        quit_ = true;
        return;
    }
    stdinbuffer_.append(buffer, static_cast<std::size_t>(count));
    for (std::size_t end; (end = stdinbuffer_.find('\n')) != std::string::npos;) {
        const std::string line = stdinbuffer_.substr(0, end);
        stdinbuffer_.erase(0, end + 1);
        if (!line.empty()) command(line);
    }
}

// A scale that is busy with an answer, or still sending, skips the frame.
bool Simulator::liveskips(Nanos now) const {
    return !outbox_.empty() || now < pauseuntil_ || line_.pending() > 0 || hungup_ || silent() || cut_;
}

Nanos Simulator::deadline(Nanos now) const {
    Nanos until = now + second;
    if (line_.pending() > 0) until = std::min(until, line_.nextdue());
    // At the highest rate the next frame is always due; while it would be
    // skipped, what ends the skip is among the other deadlines.
    if (rate_ > 0 || !liveskips(now)) until = std::min(until, std::max(nextframe_, now));
    if (!outbox_.empty() && line_.pending() == 0) until = std::min(until, std::max(pauseuntil_, now));
    if (!listener_.empty()) until = std::min(until, lastreceived_ + receivegap);
    if (hungup_) until = std::min(until, now + hungupcheck);
    return std::max(until, now);
}

void Simulator::run(const volatile std::sig_atomic_t& stop) {
    sigset_t unblocked;
    sigemptyset(&unblocked);
    while (!stop && !quit_) {
        Nanos now = monotonicnow();
        watchline();
        const bool mismatch = toolspeed_ != line_.baudrate();
        const auto bytes = line_.receive();
        if (!bytes.empty()) {
            lastreceived_ = now;
            if (mismatch)
                log("received at a different speed: " + hex(bytes));
            else
                listener_.add(bytes);
        }
        while (auto received = listener_.next(now - lastreceived_ >= receivegap)) handle(*received);
        feed(now);
        livetick(now);
        line_.pump(now, mismatch, [this](std::uint8_t byte, Nanos at) { sent(byte, at); });

        now = monotonicnow();
        const Nanos wait = deadline(now) - now;
        timespec timeout{static_cast<time_t>(wait / second), static_cast<long>(wait % second)};
        pollfd fds[2];
        nfds_t count = 0;
        if (!line_.vanished() && !hungup_) fds[count++] = pollfd{line_.fd(), POLLIN, 0};
        const nfds_t input = count;
        if (commandsonstdin_) fds[count++] = pollfd{STDIN_FILENO, POLLIN, 0};
        if (ppoll(fds, count, &timeout, &unblocked) < 0) continue;
        if (commandsonstdin_ && (fds[input].revents & (POLLIN | POLLHUP | POLLERR))) readcommands();
    }
    log("stopped");
}

}  // namespace qan::sim
