// The head of one HTTP request, as far as the endpoint takes it: bounded,
// strict, and only the few fields it answers by. Pages and scripts on this
// PC send it; any web site can make a browser send one too.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qan {

// The request line and the headers together, their blank line included.
inline constexpr std::size_t maxhead = 8192;
inline constexpr std::size_t maxrequestline = 2048;
inline constexpr std::size_t maxheaders = 40;

struct Head {
    std::string method;
    std::string target;              // as sent: the path and the query
    bool http10 = false;             // HTTP/1.0, not 1.1
    std::string host;                // empty when absent
    std::string origin;              // empty when absent
    bool websocket = false;          // an Upgrade to "websocket"
    bool connectionupgrade = false;  // a Connection that names "upgrade"
    std::string websocketkey;        // Sec-WebSocket-Key, empty when absent
    std::string websocketversion;    // Sec-WebSocket-Version, empty when absent
    std::string fetchsite;           // Sec-Fetch-Site, empty when absent
    std::string requestmethod;       // a preflight's Access-Control-Request-Method
    std::string requestheaders;      // a preflight's Access-Control-Request-Headers, as "a, b"
    bool body = false;               // a Content-Length other than 0, or a Transfer-Encoding
    std::size_t length = 0;          // bytes of the head
};

enum class HeadEnd { incomplete, complete, bad };

struct ParsedHead {
    HeadEnd end = HeadEnd::incomplete;
    int status = 0;  // for bad: the 4xx or 5xx to answer with
    Head head;
};

// The head at the start of `bytes`, which may hold more after it.
ParsedHead parsehead(std::string_view bytes);

}  // namespace qan
