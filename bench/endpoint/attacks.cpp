#include "bench/endpoint/attacks.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "bench/endpoint/requests.h"

namespace qan::bench {

namespace {

constexpr Nanos preconnectevery = 1'500'000'000LL;
constexpr int preconnects = 40;

struct Held {
    int fd;
    bool sent;
};

// What a held connection sends once it is connected; nothing for a preconnect.
std::string opening(Attack attack, std::uint16_t port) {
    switch (attack) {
    case Attack::preconnects: return {};
    case Attack::slowheads: return "GET /weight HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    case Attack::silentlive: return liverequest(port);
    }
    return {};
}

}  // namespace

const char* attackname(Attack attack) {
    switch (attack) {
    case Attack::preconnects: return "40 preconnects every 1.5 s";
    case Attack::slowheads: return "16 heads that never end";
    case Attack::silentlive: return "8 live clients that never read";
    }
    return "";
}

void runattack(Attack attack, std::uint16_t port, Nanos until) {
    const std::string text = opening(attack, port);
    // When each connection that is renewed is made again: a page's
    // WebSocket a second after its close, a head at once.
    const Nanos renewal = attack == Attack::silentlive ? 1'000'000'000LL : 0;
    std::vector<Nanos> due(attack == Attack::slowheads ? 16 : attack == Attack::silentlive ? 8 : 0, monotonic());
    std::vector<Held> held;
    Nanos nextbatch = monotonic();
    while (monotonic() < until) {
        if (attack == Attack::preconnects && monotonic() >= nextbatch) {
            nextbatch += preconnectevery;
            for (int i = 0; i < preconnects; ++i)
                if (const int fd = connectto(port, false); fd >= 0) held.push_back({fd, false});
        }
        for (auto at = due.begin(); at != due.end();)
            if (*at > monotonic()) {
                ++at;
            } else if (const int fd = connectto(port, false); fd >= 0) {
                held.push_back({fd, false});
                at = due.erase(at);
            } else {
                break;
            }
        std::vector<pollfd> polls;
        // A silent client never reads: only the end of the connection is watched.
        const short watched = attack == Attack::silentlive ? POLLRDHUP : POLLIN;
        for (const Held& h : held) polls.push_back({h.fd, static_cast<short>(h.sent ? watched : POLLOUT), 0});
        if (::poll(polls.data(), polls.size(), 50) < 0 && errno != EINTR) break;
        for (std::size_t i = 0; i < held.size(); ++i) {
            Held& h = held[i];
            const short events = polls[i].revents;
            if (events == 0) continue;
            if (!h.sent && (events & POLLOUT) && !(events & (POLLERR | POLLHUP))) {
                h.sent = text.empty() || sendall(h.fd, text);
                if (h.sent) continue;
            } else if (h.sent && attack != Attack::silentlive && (events & POLLIN)) {
                // Its 408, or the end: it goes, and is renewed.
                char buffer[4096];
                if (::recv(h.fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0 && attack == Attack::preconnects) continue;
            }
            ::close(h.fd);
            h.fd = -1;
            if (attack != Attack::preconnects) due.push_back(monotonic() + renewal);
        }
        std::erase_if(held, [](const Held& h) { return h.fd < 0; });
    }
    for (const Held& h : held) ::close(h.fd);
}

}  // namespace qan::bench
