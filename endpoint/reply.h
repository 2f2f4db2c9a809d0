// What the endpoint answers to one request head, read from the state record:
// the Host and Origin rules, the routes, the CORS headers.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qan {

struct State;
struct Head;

struct Reply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The WebSocket handshake's 101: the head was a fit upgrade to /live.
    bool live = false;
    // A HEAD's: the length of the body, but not the body.
    bool headonly = false;
};

// Only the port of this PC's own names: a page whose site's name was made to
// point at 127.0.0.1 (DNS rebinding) sends its own name. Port 80, the
// scheme's default, may be left out, as clients do.
bool hostallowed(const std::string& host, int port);
// No Origin (a script, curl, a page's own address typed in), or one the
// setting lists; "null", which any sandboxed page can send, never.
bool originallowed(const std::string& origin, const std::string& allowed);

Reply answer(const State& s, const Head& head);
// A head that was not taken, or a connection refused.
Reply refusal(int status);
// The bytes of a reply: one that ends its connection, or the 101.
std::string replytext(const Reply& reply);

}  // namespace qan
