#include "endpoint/request.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace qan {

namespace {

bool tokenchar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool token(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), tokenchar); }

// Printable ASCII only: whatever the header carried is compared, never decoded.
bool plain(std::string_view text, bool blanks) {
    return std::all_of(text.begin(), text.end(),
                       [blanks](char c) { return (c > 0x20 && c < 0x7F) || (blanks && (c == ' ' || c == '\t')); });
}

std::string lowered(std::string_view text) {
    std::string low(text);
    std::transform(low.begin(), low.end(), low.begin(), [](unsigned char c) { return std::tolower(c); });
    return low;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

ParsedHead bad(int status) { return {HeadEnd::bad, status, {}}; }

// A CR not before an LF, or an LF not after a CR: the head would never end
// for us, however long its client waited.
bool barelineend(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        if (bytes[at] == '\n' && (at == 0 || bytes[at - 1] != '\r')) return true;
        if (bytes[at] == '\r' && at + 1 < bytes.size() && bytes[at + 1] != '\n') return true;
    }
    return false;
}

// The request line: method, target from the root, HTTP/1.0 or 1.1.
bool requestline(std::string_view line, Head& head, int& status) {
    const std::size_t first = line.find(' ');
    const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    status = 400;
    if (second == std::string_view::npos) return false;
    const std::string_view method = line.substr(0, first);
    const std::string_view target = line.substr(first + 1, second - first - 1);
    const std::string_view version = line.substr(second + 1);
    if (!token(method) || target.empty() || target.front() != '/' || !plain(target, false)) return false;
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        if (version.starts_with("HTTP/") && plain(version, false)) status = 505;
        return false;
    }
    head.method = method;
    head.target = target;
    head.http10 = version == "HTTP/1.0";
    return true;
}

// "upgrade" among a Connection's comma-separated tokens.
bool namesupgrade(std::string_view value) {
    for (std::size_t at = 0; at <= value.size();) {
        const std::size_t comma = std::min(value.find(',', at), value.size());
        if (lowered(trimmed(value.substr(at, comma - at))) == "upgrade") return true;
        at = comma + 1;
    }
    return false;
}

// Comma-separated tokens, written again as "a, b"; empty items are left out.
bool tokenlist(std::string_view value, std::string& list) {
    for (std::size_t at = 0; at <= value.size();) {
        const std::size_t comma = std::min(value.find(',', at), value.size());
        const std::string_view item = trimmed(value.substr(at, comma - at));
        if (!item.empty() && !token(item)) return false;
        if (!item.empty()) list.append(list.empty() ? "" : ", ").append(item);
        at = comma + 1;
    }
    return true;
}

// The fields that may come once.
struct Seen {
    bool host = false, origin = false, key = false, version = false, fetchsite = false, requestmethod = false,
         requestheaders = false;
};

// One "name: value" line; a name seen twice where one is all there may be
// is refused, so that no two parts of the program read different ones.
bool headerline(std::string_view line, Head& head, Seen& seen) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || !token(line.substr(0, colon))) return false;
    const std::string name = lowered(line.substr(0, colon));
    const std::string_view value = trimmed(line.substr(colon + 1));
    if (!plain(value, true)) return false;
    if (name == "host") {
        if (std::exchange(seen.host, true)) return false;
        head.host = value;
    } else if (name == "origin") {
        if (std::exchange(seen.origin, true)) return false;
        head.origin = value;
    } else if (name == "sec-websocket-key") {
        if (std::exchange(seen.key, true)) return false;
        head.websocketkey = value;
    } else if (name == "sec-websocket-version") {
        if (std::exchange(seen.version, true)) return false;
        head.websocketversion = value;
    } else if (name == "sec-fetch-site") {
        if (std::exchange(seen.fetchsite, true)) return false;
        head.fetchsite = lowered(value);
    } else if (name == "access-control-request-method") {
        if (std::exchange(seen.requestmethod, true)) return false;
        head.requestmethod = value;
    } else if (name == "access-control-request-headers") {
        if (std::exchange(seen.requestheaders, true) || !tokenlist(value, head.requestheaders)) return false;
    } else if (name == "connection") {
        head.connectionupgrade = head.connectionupgrade || namesupgrade(value);
    } else if (name == "upgrade") {
        head.websocket = lowered(value) == "websocket";
    } else if (name == "content-length") {
        if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        head.body = head.body || value.find_first_not_of('0') != std::string_view::npos;
    } else if (name == "transfer-encoding") {
        head.body = true;
    }
    return true;
}

}  // namespace

ParsedHead parsehead(std::string_view bytes) {
    const std::size_t end = bytes.substr(0, maxhead).find("\r\n\r\n");
    if (barelineend(bytes.substr(0, end == std::string_view::npos ? maxhead : end + 4))) return bad(400);
    const std::size_t lineend = bytes.find("\r\n");
    if (std::min(lineend, bytes.size()) > maxrequestline) return bad(414);
    if (end == std::string_view::npos) return bytes.size() >= maxhead ? bad(431) : ParsedHead{};

    ParsedHead parsed{HeadEnd::complete, 0, {}};
    Head& head = parsed.head;
    head.length = end + 4;
    int status = 400;
    if (!requestline(bytes.substr(0, lineend), head, status)) return bad(status);
    Seen seen;
    std::size_t count = 0;
    for (std::size_t at = lineend + 2; at < end + 2;) {
        const std::size_t next = bytes.find("\r\n", at);
        const std::string_view line = bytes.substr(at, next - at);
        if (++count > maxheaders) return bad(431);
        if (!headerline(line, head, seen)) return bad(400);
        at = next + 2;
    }
    return parsed;
}

}  // namespace qan
