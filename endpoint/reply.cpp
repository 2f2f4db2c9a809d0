#include "endpoint/reply.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <sstream>

#include "core/state.h"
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
    case 204: return "No Content";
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

constexpr const char* allowedmethods = "GET, HEAD, OPTIONS";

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

Reply notupgraded() {
    Reply reply = refused(426, "/live is a WebSocket");
    reply.headers.emplace_back("Upgrade", "websocket");
    return reply;
}

// Only version 13 over HTTP/1.1, with no extension and no subprotocol.
Reply handshake(const Head& head) {
    if (head.websocket && head.http10) return refused(400, "a WebSocket handshake is HTTP/1.1");
    if (!head.websocket || !head.connectionupgrade) return notupgraded();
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

// A listed origin's preflight: it may GET with whatever headers its page's
// HTTP layer adds, none of which changes what is served.
Reply preflight(const Head& head) {
    Reply reply{204, {{"Allow", allowedmethods}}, "", false};
    if (head.origin.empty() || head.requestmethod.empty()) return reply;
    reply.headers.emplace_back("Access-Control-Allow-Methods", "GET");
    if (!head.requestheaders.empty()) reply.headers.emplace_back("Access-Control-Allow-Headers", head.requestheaders);
    reply.headers.emplace_back("Access-Control-Max-Age", "600");
    return reply;
}

Reply route(const State& s, const Head& head) {
    const bool get = head.method == "GET" || head.method == "HEAD";
    if (!get && head.method != "OPTIONS") {
        Reply reply = refused(405, "only GET is served");
        reply.headers.emplace_back("Allow", allowedmethods);
        return reply;
    }
    if (head.body) return refused(413, "a request takes no body");
    const std::size_t question = head.target.find('?');
    const std::string path = head.target.substr(0, question);
    const std::string query = question == std::string::npos ? "" : head.target.substr(question + 1);
    if (path != "/weight" && path != "/journal" && path != "/live")
        return refused(404, "served: /weight, /journal?after=N, /live");
    if (!get) return preflight(head);
    if (path == "/weight") return json(weightjson(s));
    if (path == "/journal") {
        std::size_t after = 0;
        if (!afterrow(query, after)) return refused(400, "the query is after=N, N a row number");
        return json(journaljson(s, after));
    }
    return head.method == "HEAD" ? notupgraded() : handshake(head);
}

}  // namespace

bool hostallowed(const std::string& host, int port) {
    const std::string low = lowered(host);
    const std::size_t colon = low.rfind(':');
    std::string name = low, number = port == 80 ? "80" : "";
    if (colon != std::string::npos && (!low.starts_with('[') || colon > low.find(']'))) {
        name = low.substr(0, colon);
        number = low.substr(colon + 1);
    }
    return port > 0 && number == std::to_string(port) &&
           (name == "127.0.0.1" || name == "localhost" || name == "[::1]");
}

bool originallowed(const std::string& origin, const std::string& allowed) {
    if (origin.empty()) return true;
    if (origin == "null") return false;
    std::istringstream list(allowed);
    for (std::string entry; list >> entry;)
        if (entry == origin) return true;
    return false;
}

namespace {

Reply served(const State& s, const Head& head) {
    if (!hostallowed(head.host, s.live.port)) return refused(403, "not a name of this PC with this port");
    if (!originallowed(head.origin, s.settings.get("liveorigins")))
        return refused(403, "this origin is not in the setting liveorigins");
    // A page of another site that sent no Origin: an <img>, a <script>, a
    // no-cors fetch. The browser would keep the reply from it; nothing is
    // left to that.
    if (head.origin.empty() && head.fetchsite == "cross-site") return {403, {}, "", false};
    Reply reply = route(s, head);
    if (!head.origin.empty()) {
        reply.headers.emplace_back("Access-Control-Allow-Origin", head.origin);
        reply.headers.emplace_back("Vary", "Origin");
    }
    return reply;
}

}  // namespace

Reply answer(const State& s, const Head& head) {
    Reply reply = served(s, head);
    reply.headonly = head.method == "HEAD";
    return reply;
}

Reply refusal(int status) { return refused(status, reason(status)); }

std::string replytext(const Reply& reply) {
    std::string text = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers) text += name + ": " + value + "\r\n";
    // The connection goes on as a WebSocket.
    if (reply.live) return text + "\r\n";
    // A 204 has no body, and so no length.
    if (reply.status != 204) text += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    text += "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n";
    return reply.headonly ? text : text + reply.body;
}

}  // namespace qan
