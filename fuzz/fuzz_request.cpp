// Arbitrary bytes as a request head, and what is answered to it. A complete
// head lies within the bytes and the bound; a refusal is a 4xx or 5xx; a
// reply passes on no byte of the request but an allowed Origin, and its
// text carries exactly its body's length (a HEAD's without the body); a
// WebSocket handshake is switched only for an allowed Host and Origin, with
// the accept of its key.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/state.h"
#include "endpoint/reply.h"
#include "endpoint/request.h"
#include "endpoint/websocket.h"
#include "fuzz/harness.h"

namespace {

using namespace qan;
using fuzz::require;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static State s = [] {
        State state;
        state.live.port = 8765;
        state.settings["liveorigins"] = "http://localhost:8069";
        state.journalrows = {{"2026-12-17", "20:41:00", "03", "12.34", "0.00"}};
        return state;
    }();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const ParsedHead parsed = parsehead(bytes);
    if (parsed.end == HeadEnd::incomplete) {
        require(size < maxhead, "an unended head beyond the bound is not refused");
        return 0;
    }
    if (parsed.end == HeadEnd::bad) {
        require(parsed.status >= 400 && parsed.status < 600, "a refusal that is no 4xx or 5xx");
        require(refusal(parsed.status).status == parsed.status, "the refusal's status");
        return 0;
    }
    require(parsed.head.length <= size && parsed.head.length <= maxhead, "a head beyond the bytes or the bound");
    require(bytes.substr(parsed.head.length - 4, 4) == "\r\n\r\n", "a head not ended by its blank line");
    const Reply reply = answer(s, parsed.head);
    require(reply.status == 200 || reply.status == 101 || reply.status == 204 ||
                (reply.status >= 400 && reply.status < 500),
            "a status other than 101, 200, 204 or a 4xx");
    require(reply.live == (reply.status == 101), "a switch without its 101, or a 101 without the switch");
    if (reply.status == 200 || reply.status == 204 || reply.live)
        require(hostallowed(parsed.head.host, 8765) && originallowed(parsed.head.origin, "http://localhost:8069"),
                "served to a Host or an Origin not allowed");
    for (const auto& [name, value] : reply.headers) {
        if (name == "Access-Control-Allow-Origin") require(value == "http://localhost:8069", "another origin allowed");
        if (name == "Sec-WebSocket-Accept")
            require(reply.live && value == websocketaccept(parsed.head.websocketkey), "an accept not of the key");
    }
    const std::string text = replytext(reply);
    require(reply.headonly == (parsed.head.method == "HEAD"), "a HEAD's body sent, or another's kept back");
    require(text.ends_with("\r\n\r\n" + (reply.headonly ? "" : reply.body)), "the body after the head");
    if (reply.live || reply.status == 204) {
        require(reply.body.empty() && text.find("Content-Length") == std::string::npos, "a 101 or 204 with a body");
        return 0;
    }
    require(text.find("Content-Length: " + std::to_string(reply.body.size()) + "\r\n") != std::string::npos,
            "the body's length");
    return 0;
}
