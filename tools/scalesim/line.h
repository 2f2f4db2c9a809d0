// The simulator's end of the serial line: the master side of a pseudo-terminal
// (or a given device), with bytes paced at the line speed.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace qan::sim {

using Nanos = std::int64_t;
Nanos monotonicnow();

class Line {
public:
    // A new pseudo-terminal in raw mode at `baudrate`; the tool opens slavepath().
    static Line pty(int baudrate);
    // An existing device, set to raw mode at `baudrate`.
    static Line device(const std::string& path, int baudrate);

    Line(Line&& other) noexcept;
    Line& operator=(Line&&) = delete;
    ~Line();

    const std::string& slavepath() const { return path_; }
    int fd() const { return fd_; }
    bool vanished() const { return fd_ < 0; }
    // Closes our end for good: the tool's reads fail from now on.
    void vanish();

    // No one has the other end open (a pty without the tool on it).
    bool hungup();
    // The speed the other end set on the line; our own on a plain device.
    int toolspeed();
    int baudrate() const { return baudrate_; }
    void setbaudrate(int baudrate) { baudrate_ = baudrate; }

    // Received bytes, empty when none are waiting.
    std::vector<std::uint8_t> receive();

    // Bytes wait here and go out at the line speed.
    void queue(const std::string& bytes);
    std::size_t pending() const { return out_.size(); }
    void discard() { out_.clear(); }
    // Writes what is due by `now`; returns the number of bytes written. Each
    // written byte is reported to `sent` with the time its write began. `garble` sets the top
    // bit of every byte, which is what the other end makes of a wrong speed.
    template <typename Sent>
    std::size_t pump(Nanos now, bool garble, Sent&& sent);
    // When the next byte is due; meaningless while nothing is queued.
    Nanos nextdue() const { return due_; }
    Nanos bytetime() const { return 10'000'000'000LL / baudrate_; }
    // Bytes the kernel did not take (nobody reading): they are lost, as on a wire.
    std::uint64_t lost = 0;

private:
    Line(int fd, std::string path, int baudrate);
    bool writebyte(std::uint8_t byte);

    int fd_;
    std::string path_;
    int baudrate_;
    bool pty_ = false;
    Nanos due_ = 0;
    std::deque<std::uint8_t> out_;
};

template <typename Sent>
std::size_t Line::pump(Nanos now, bool garble, Sent&& sent) {
    std::size_t written = 0;
    while (!out_.empty() && due_ <= now && fd_ >= 0) {
        const std::uint8_t byte = garble ? static_cast<std::uint8_t>(out_.front() | 0x80) : out_.front();
        out_.pop_front();
        // Taken before the write: the woken reader may run before write() returns.
        const Nanos at = monotonicnow();
        if (!writebyte(byte)) ++lost;
        due_ += bytetime();
        ++written;
        sent(byte, at);
    }
    return written;
}

}  // namespace qan::sim
