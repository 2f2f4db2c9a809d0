#include "tools/scalesim/line.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace qan::sim {

Nanos monotonicnow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<Nanos>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

namespace {

[[noreturn]] void systemfailure(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

speed_t speedcode(int baudrate) {
    switch (baudrate) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: throw std::runtime_error("unsupported speed " + std::to_string(baudrate));
    }
}

int speedvalue(speed_t code) {
    for (int baudrate : {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200})
        if (speedcode(baudrate) == code) return baudrate;
    return 0;
}

// Raw: no echo, no line editing, no translation of CR and LF, 8N1. Without
// it the pty would echo what we send back to us once the tool lets go.
void makeraw(int fd, int baudrate) {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) systemfailure("tcgetattr");
    cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&settings, speedcode(baudrate));
    cfsetospeed(&settings, speedcode(baudrate));
    if (tcsetattr(fd, TCSANOW, &settings) != 0) systemfailure("tcsetattr");
}

}  // namespace

Line::Line(int fd, std::string path, int baudrate) : fd_(fd), path_(std::move(path)), baudrate_(baudrate) {}

Line::Line(Line&& other) noexcept
    : lost(other.lost),
      fd_(other.fd_),
      path_(std::move(other.path_)),
      baudrate_(other.baudrate_),
      pty_(other.pty_),
      due_(other.due_),
      out_(std::move(other.out_)) {
    other.fd_ = -1;
}

Line::~Line() { vanish(); }

Line Line::pty(int baudrate) {
    speedcode(baudrate);
    const int fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) systemfailure("posix_openpt");
    if (grantpt(fd) != 0 || unlockpt(fd) != 0) systemfailure("grantpt");
    const char* name = ptsname(fd);
    if (!name) systemfailure("ptsname");
    Line line(fd, name, baudrate);
    line.pty_ = true;
    makeraw(fd, baudrate);
    // A slave that was never opened does not read as hung up; once opened
    // and closed it does, until the tool opens it.
    const int slave = ::open(name, O_RDWR | O_NOCTTY);
    if (slave < 0) systemfailure(std::string("open ") + name);
    ::close(slave);
    return line;
}

Line Line::device(const std::string& path, int baudrate) {
    speedcode(baudrate);
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) systemfailure("open " + path);
    Line line(fd, path, baudrate);
    makeraw(fd, baudrate);
    return line;
}

void Line::vanish() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    out_.clear();
}

bool Line::hungup() {
    if (fd_ < 0) return true;
    if (!pty_) return false;
    pollfd entry{fd_, POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & POLLHUP);
}

int Line::toolspeed() {
    termios settings{};
    if (fd_ < 0 || !pty_ || tcgetattr(fd_, &settings) != 0) return baudrate_;
    return speedvalue(cfgetospeed(&settings));
}

std::vector<std::uint8_t> Line::receive() {
    std::vector<std::uint8_t> bytes;
    if (fd_ < 0) return bytes;
    std::uint8_t buffer[512];
    for (;;) {
        const ssize_t count = ::read(fd_, buffer, sizeof buffer);
        if (count <= 0) break;
        bytes.insert(bytes.end(), buffer, buffer + count);
    }
    return bytes;
}

void Line::queue(const std::string& bytes) {
    if (fd_ < 0) return;
    if (out_.empty()) due_ = std::max(due_, monotonicnow());
    for (char c : bytes) out_.push_back(static_cast<std::uint8_t>(c));
}

bool Line::writebyte(std::uint8_t byte) {
    for (;;) {
        if (::write(fd_, &byte, 1) == 1) return true;
        if (errno != EINTR) return false;
    }
}

}  // namespace qan::sim
