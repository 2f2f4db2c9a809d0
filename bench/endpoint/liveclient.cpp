#include "bench/endpoint/liveclient.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "endpoint/websocket.h"

namespace qan::bench {

namespace {

// The sample nonce of the WebSocket protocol: any 16 bytes will do.
constexpr const char* key = "dGhlIHNhbXBsZSBub25jZQ==";
constexpr std::size_t maxpayload = 64 * 1024;
constexpr Nanos handshaketime = 5'000'000'000LL;

// Appends what the socket has; false when the other end has closed.
bool receive(int fd, std::string& into) {
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        into.append(buffer, static_cast<std::size_t>(count));
        return true;
    }
}

// Waits until the socket has something or `until` is past.
bool readable(int fd, Nanos until) {
    const Nanos left = until - monotonic();
    if (left <= 0) return false;
    pollfd poll{fd, POLLIN, 0};
    const int milliseconds = static_cast<int>(std::min<Nanos>((left + 999'999) / 1'000'000, 100));
    return ::poll(&poll, 1, milliseconds) > 0;
}

std::string headerline(const std::string& head, const std::string& name) {
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const std::size_t at = lower.find("\r\n" + name + ":");
    if (at == std::string::npos) return {};
    std::size_t from = at + 3 + name.size();
    while (from < head.size() && head[from] == ' ') ++from;
    return head.substr(from, head.find("\r\n", from) - from);
}

}  // namespace

LiveClient::LiveClient(std::uint16_t port) {
    fd_ = connectto(port, true);
    if (fd_ < 0) throw std::runtime_error("/live: no connection");
    const std::string request = "GET /live HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                                "\r\nSec-WebSocket-Version: 13\r\n\r\n";
    if (!sendall(fd_, request)) throw std::runtime_error("/live: the handshake could not be sent");
    const Nanos until = monotonic() + handshaketime;
    std::size_t end;
    while ((end = unread_.find("\r\n\r\n")) == std::string::npos) {
        if (monotonic() >= until) throw std::runtime_error("/live: no answer to the handshake");
        if (readable(fd_, until) && !receive(fd_, unread_))
            throw std::runtime_error("/live: closed during the handshake");
    }
    const std::string head = unread_.substr(0, end + 2);
    unread_.erase(0, end + 4);
    if (head.rfind("HTTP/1.1 101 ", 0) != 0) throw std::runtime_error("/live: " + head.substr(0, head.find('\r')));
    if (headerline(head, "sec-websocket-accept") != websocketaccept(key))
        throw std::runtime_error("/live: a wrong Sec-WebSocket-Accept");
    take(monotonic());
}

LiveClient::~LiveClient() {
    if (fd_ >= 0) ::close(fd_);
}

void LiveClient::readuntil(Nanos until) {
    while (monotonic() < until) {
        if (!readable(fd_, until)) continue;
        const Nanos at = monotonic();
        if (!receive(fd_, unread_)) throw std::runtime_error("/live: closed by the program");
        take(at);
    }
}

void LiveClient::take(Nanos at) {
    for (;;) {
        const ParsedFrame frame = parseframe(unread_, false, maxpayload);
        if (frame.end == FrameEnd::incomplete) return;
        if (frame.end == FrameEnd::bad)
            throw std::runtime_error("/live: a bad frame (" + std::to_string(frame.closecode) + ")");
        unread_.erase(0, frame.length);
        if (frame.opcode == Opcode::close) throw std::runtime_error("/live: closed by the program");
        // A page's browser answers a ping at once; masked with the key 0.
        if (frame.opcode == Opcode::ping) {
            std::string pong = {'\x8A', static_cast<char>(0x80 | frame.payload.size()), 0, 0, 0, 0};
            if (!sendall(fd_, pong + frame.payload)) throw std::runtime_error("/live: the pong could not be sent");
            continue;
        }
        // A weight message opens with its weight; journal rows are let be.
        static const std::string opening = "{\"weight\":\"";
        if (frame.opcode != Opcode::text || frame.payload.rfind(opening, 0) != 0) continue;
        const std::size_t end = frame.payload.find('"', opening.size());
        arrivals_.emplace(frame.payload.substr(opening.size(), end - opening.size()), at);
    }
}

}  // namespace qan::bench
