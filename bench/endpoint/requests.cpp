#include "bench/endpoint/requests.h"

#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace qan::bench {

namespace {

constexpr Nanos replytime = 5'000'000'000LL;
constexpr Nanos grace = 1'000'000'000LL;

struct Request {
    int fd = -1;
    Nanos start = 0;
    bool sent = false;
    std::string reply;
};

// The status of a whole reply, 0 while it is not whole yet.
int whole(const std::string& reply) {
    const std::size_t end = reply.find("\r\n\r\n");
    if (end == std::string::npos) return 0;
    std::size_t length = 0;
    std::string head = reply.substr(0, end);
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
    if (const std::size_t at = head.find("\r\ncontent-length:"); at != std::string::npos)
        length = std::stoul(head.substr(at + 17));
    if (reply.size() < end + 4 + length) return 0;
    return reply.size() > 12 ? std::atoi(reply.c_str() + 9) : -1;
}

void finish(Request& request, RequestsDone& done, int status) {
    ::close(request.fd);
    request.fd = -1;
    if (status <= 0) {
        ++done.failed;
        return;
    }
    ++done.statuses[status];
    if (status == 200 || status == 101) done.times.push_back(static_cast<double>(monotonic() - request.start) / 1e6);
}

}  // namespace

std::string weightrequest(std::uint16_t port) {
    return "GET /weight HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nUser-Agent: qan-bench-endpoint\r\nAccept: */*\r\n\r\n";
}

std::string liverequest(std::uint16_t port) {
    return "GET /live HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
           "Sec-WebSocket-Version: 13\r\n\r\n";
}

RequestsDone ask(std::uint16_t port, const std::string& text, double persecond, Nanos until) {
    RequestsDone done;
    const auto interval = static_cast<Nanos>(1e9 / persecond);
    std::vector<Request> open;
    Nanos next = monotonic();
    for (;;) {
        const Nanos now = monotonic();
        if (now >= until + grace) break;
        if (now >= until && open.empty()) break;
        if (now >= next && now < until) {
            next += interval;
            ++done.started;
            Request request{connectto(port, false), now, false, {}};
            if (request.fd < 0)
                ++done.failed;
            else
                open.push_back(std::move(request));
        }
        std::vector<pollfd> polls;
        for (const Request& request : open)
            polls.push_back({request.fd, static_cast<short>(request.sent ? POLLIN : POLLOUT), 0});
        const Nanos wake = now < until ? next : until + grace;
        const int milliseconds = static_cast<int>(std::clamp<Nanos>((wake - now) / 1'000'000, 0, 100));
        if (::poll(polls.data(), polls.size(), milliseconds) < 0 && errno != EINTR) break;
        for (std::size_t i = 0; i < open.size(); ++i) {
            Request& request = open[i];
            const short events = polls[i].revents;
            if (!request.sent && events & (POLLOUT | POLLERR | POLLHUP)) {
                int error = 0;
                socklen_t length = sizeof error;
                getsockopt(request.fd, SOL_SOCKET, SO_ERROR, &error, &length);
                if (error != 0 || !sendall(request.fd, text))
                    finish(request, done, -1);
                else
                    request.sent = true;
            } else if (request.sent && events & (POLLIN | POLLERR | POLLHUP)) {
                char buffer[4096];
                const ssize_t count = ::recv(request.fd, buffer, sizeof buffer, 0);
                if (count > 0) request.reply.append(buffer, static_cast<std::size_t>(count));
                if (const int status = whole(request.reply); status != 0)
                    finish(request, done, status);
                else if (count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR))
                    finish(request, done, -1);
            }
            if (request.fd >= 0 && monotonic() - request.start > replytime) finish(request, done, -1);
        }
        std::erase_if(open, [](const Request& request) { return request.fd < 0; });
    }
    for (Request& request : open) finish(request, done, -1);
    return done;
}

}  // namespace qan::bench
