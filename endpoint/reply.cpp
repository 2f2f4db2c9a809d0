#include "endpoint/reply.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <sstream>

#include "app/state.h"
#include "endpoint/json.h"
#include "endpoint/request.h"
#include "endpoint/websocket.h"
#include "platform/base64.h"

namespace qan {

namespace {

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

const char* reason(int status) {
    switch (status) {
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 426: return "Upgrade Required";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Error";
    }
}

Reply refused(int status, const std::string& why) {
    return {status, {{"Content-Type", "text/plain; charset=utf-8"}}, why + "\n"};
}

Reply json(std::string body) { return {200, {{"Content-Type", "application/json"}}, std::move(body)}; }

// "after=N", or nothing for all rows.
bool afterrow(const std::string& query, std::size_t& after) {
    after = 0;
    if (query.empty()) return true;
    if (!query.starts_with("after=")) return false;
    const std::string digits = query.substr(6);
    if (digits.empty() || digits.size() > 18 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    after = std::stoull(digits);
    return true;
}

// The key is 16 random bytes; anything else is no client of this protocol.
bool fitkey(const std::string& key) {
    const std::optional<std::string> bytes = frombase64(key);
    return key.size() == 24 && bytes && bytes->size() == 16;
}

// Only version 13, with no extension and no subprotocol.
Reply handshake(const Head& head) {
    if (!head.websocket || !head.connectionupgrade) {
        Reply reply = refused(426, "/live is a WebSocket");
        reply.headers.emplace_back("Upgrade", "websocket");
        return reply;
    }
    if (head.websocketversion != "13") {
        Reply reply = refused(426, "the WebSocket version served is 13");
        reply.headers.emplace_back("Sec-WebSocket-Version", "13");
        return reply;
    }
    if (!fitkey(head.websocketkey)) return refused(400, "Sec-WebSocket-Key is not 16 bytes in base64");
    return {101,
            {{"Upgrade", "websocket"},
             {"Connection", "Upgrade"},
             {"Sec-WebSocket-Accept", websocketaccept(head.websocketkey)}},
            "",
            true};
}

Reply route(const State& s, const Head& head) {
    if (head.method != "GET") {
        Reply reply = refused(405, "only GET is served");
        reply.headers.emplace_back("Allow", "GET");
        return reply;
    }
    if (head.body) return refused(413, "a GET takes no body");
    const std::size_t question = head.target.find('?');
    const std::string path = head.target.substr(0, question);
    const std::string query = question == std::string::npos ? "" : head.target.substr(question + 1);
    if (path == "/weight") return json(weightjson(s));
    if (path == "/journal") {
        std::size_t after = 0;
        if (!afterrow(query, after)) return refused(400, "the query is after=N, N a row number");
        return json(journaljson(s, after));
    }
    if (path == "/live") return handshake(head);
    return refused(404, "served: /weight, /journal?after=N, /live");
}

}  // namespace

bool hostallowed(const std::string& host, int port) {
    const std::string suffix = ":" + std::to_string(port);
    const std::string low = lowered(host);
    return port > 0 && (low == "127.0.0.1" + suffix || low == "localhost" + suffix || low == "[::1]" + suffix);
}

bool originallowed(const std::string& origin, const std::string& allowed) {
    if (origin.empty()) return true;
    if (origin == "null") return false;
    std::istringstream list(allowed);
    for (std::string entry; list >> entry;)
        if (entry == origin) return true;
    return false;
}

Reply answer(const State& s, const Head& head) {
    if (!hostallowed(head.host, s.live.port)) return refused(403, "not a name of this PC with this port");
    if (!originallowed(head.origin, s.settings.get("liveorigins")))
        return refused(403, "this origin is not in the setting liveorigins");
    Reply reply = route(s, head);
    if (!head.origin.empty()) {
        reply.headers.emplace_back("Access-Control-Allow-Origin", head.origin);
        reply.headers.emplace_back("Vary", "Origin");
    }
    return reply;
}

Reply refusal(int status) { return refused(status, reason(status)); }

std::string replytext(const Reply& reply) {
    std::string text = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers) text += name + ": " + value + "\r\n";
    // The connection goes on as a WebSocket.
    if (reply.live) return text + "\r\n";
    text += "Content-Length: " + std::to_string(reply.body.size()) +
            "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n";
    return text + reply.body;
}

}  // namespace qan
