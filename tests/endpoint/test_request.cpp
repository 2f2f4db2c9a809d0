// The request heads the endpoint takes apart, and what it answers to them:
// the bounds, the Host and Origin rules, the routes and their JSON.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/state.h"
#include "endpoint/reply.h"
#include "endpoint/request.h"

namespace qan::test {
namespace {

const std::string get = "GET /weight HTTP/1.1\r\nHost: localhost:8765\r\n";

TEST(RequestHeadTest, AHeadIsTakenWhenWholeAndWithinItsBounds) {
    struct Case {
        std::string name;
        std::string bytes;
        HeadEnd end;
        int status;
    };
    const std::string many(maxheaders, 'x');
    std::string toomany = "GET / HTTP/1.1\r\n";
    for (std::size_t i = 0; i <= maxheaders; ++i) toomany += "X-" + std::to_string(i) + ": 1\r\n";
    const std::vector<Case> cases = {
        {"whole", get + "\r\n", HeadEnd::complete, 0},
        {"not yet ended", get, HeadEnd::incomplete, 0},
        {"nothing yet", "", HeadEnd::incomplete, 0},
        {"HTTP/1.0", "GET / HTTP/1.0\r\n\r\n", HeadEnd::complete, 0},
        {"a body follows", get + "\r\nxyz", HeadEnd::complete, 0},
        {"long request line", "GET /" + std::string(maxrequestline, 'a') + " HTTP/1.1\r\n\r\n", HeadEnd::bad, 414},
        {"long request line, unended", "GET /" + std::string(maxrequestline, 'a'), HeadEnd::bad, 414},
        {"long head, unended", get + "X: " + std::string(maxhead, 'a'), HeadEnd::bad, 431},
        {"long head, ended late", get + "X: " + std::string(maxhead, 'a') + "\r\n\r\n", HeadEnd::bad, 431},
        {"too many headers", toomany + "\r\n", HeadEnd::bad, 431},
        {"HTTP/2.0", "GET / HTTP/2.0\r\n\r\n", HeadEnd::bad, 505},
        {"no version", "GET /\r\n\r\n", HeadEnd::bad, 400},
        {"a target not from the root", "GET http://evil/ HTTP/1.1\r\n\r\n", HeadEnd::bad, 400},
        {"two blanks", "GET  / HTTP/1.1\r\n\r\n", HeadEnd::bad, 400},
        {"control byte in the target", std::string("GET /\x01 HTTP/1.1\r\n\r\n"), HeadEnd::bad, 400},
        {"byte above ASCII in a value", get + "X: \xC3\xA4\r\n\r\n", HeadEnd::bad, 400},
        {"byte above ASCII in the target", "GET /M\xC3\xBCller HTTP/1.1\r\n\r\n", HeadEnd::bad, 400},
        {"byte above ASCII in a name", get + "\xC3\xA4: 1\r\n\r\n", HeadEnd::bad, 400},
        {"bare LF in a header", get + "X: a\nHost: evil:8765\r\n\r\n", HeadEnd::bad, 400},
        {"bare LF line ends, not yet ended", "GET /weight HTTP/1.1\nHost: localhost:8765\n", HeadEnd::bad, 400},
        {"bare LF line ends, ended", "GET /weight HTTP/1.1\nHost: localhost:8765\n\n", HeadEnd::bad, 400},
        {"bare LF after the request line", "GET /weight HTTP/1.1\n", HeadEnd::bad, 400},
        {"bare CR", "GET /weight HTTP/1.1\rHost: localhost:8765\r", HeadEnd::bad, 400},
        {"a CR last so far", get + "\r", HeadEnd::incomplete, 0},
        {"bare LF after the head", get + "\r\n\nbody", HeadEnd::complete, 0},
        {"folded header", get + " folded\r\n\r\n", HeadEnd::bad, 400},
        {"blank before the colon", "GET / HTTP/1.1\r\nHost : localhost:8765\r\n\r\n", HeadEnd::bad, 400},
        {"no colon", get + "Origin\r\n\r\n", HeadEnd::bad, 400},
        {"two Hosts", get + "Host: evil:8765\r\n\r\n", HeadEnd::bad, 400},
        {"two Origins", get + "Origin: http://a\r\norigin: http://b\r\n\r\n", HeadEnd::bad, 400},
        {"Content-Length not a number", get + "Content-Length: 1x\r\n\r\n", HeadEnd::bad, 400},
        {"two WebSocket keys", get + "Sec-WebSocket-Key: a\r\nSec-WebSocket-Key: b\r\n\r\n", HeadEnd::bad, 400},
        {"two WebSocket versions", get + "Sec-WebSocket-Version: 13\r\nsec-websocket-version: 13\r\n\r\n", HeadEnd::bad,
         400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParsedHead parsed = parsehead(c.bytes);
        EXPECT_EQ(parsed.end, c.end);
        EXPECT_EQ(parsed.status, c.status);
    }
}

TEST(RequestHeadTest, TheFieldsTheEndpointAnswersByAreTaken) {
    const std::string bytes =
        "GET /live?x=1 HTTP/1.1\r\nhOsT:  LocalHost:8765 \r\nOrigin:http://localhost:8069\r\n"
        "Upgrade: WebSocket\r\nContent-Length: 000\r\nX-Other: a b\tc\r\n\r\nrest";
    const ParsedHead parsed = parsehead(bytes);
    ASSERT_EQ(parsed.end, HeadEnd::complete);
    EXPECT_EQ(parsed.head.method, "GET");
    EXPECT_EQ(parsed.head.target, "/live?x=1");
    EXPECT_EQ(parsed.head.host, "LocalHost:8765");
    EXPECT_EQ(parsed.head.origin, "http://localhost:8069");
    EXPECT_TRUE(parsed.head.websocket);
    EXPECT_FALSE(parsed.head.body);
    EXPECT_EQ(parsed.head.length, bytes.size() - 4);
    for (const std::string body : {"Content-Length: 5", "Transfer-Encoding: chunked"}) {
        SCOPED_TRACE(body);
        EXPECT_TRUE(parsehead(get + body + "\r\n\r\n").head.body);
    }
}

TEST(RequestHeadTest, TheWebSocketFieldsAreTakenAndConnectionIsATokenList) {
    const ParsedHead parsed =
        parsehead(get + "Sec-WebSocket-Key:  dGhlIHNhbXBsZSBub25jZQ== \r\nSec-WebSocket-Version: 13\r\n\r\n");
    EXPECT_EQ(parsed.head.websocketkey, "dGhlIHNhbXBsZSBub25jZQ==");
    EXPECT_EQ(parsed.head.websocketversion, "13");
    EXPECT_FALSE(parsed.head.connectionupgrade);
    struct Case {
        std::string connection;
        bool upgrade;
    };
    const std::vector<Case> cases = {
        {"Connection: Upgrade\r\n", true},
        {"Connection: keep-alive, UPGRADE\r\n", true},
        {"Connection: upgrade,keep-alive\r\n", true},
        {"Connection: keep-alive\r\nConnection: upgrade\r\n", true},
        {"Connection: keep-alive\r\n", false},
        {"Connection: upgraded\r\n", false},
        {"Connection: up grade\r\n", false},
        {"Connection:\r\n", false},
        {"X-Connection: upgrade\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connection);
        EXPECT_EQ(parsehead(get + c.connection + "\r\n").head.connectionupgrade, c.upgrade);
    }
}

class ReplyTest : public ::testing::Test {
protected:
    ReplyTest() {
        s.live.port = 8765;
        s.settings["unit"] = "kg";
        s.settings["channel"] = "05";
        s.settings["liveorigins"] = "http://localhost:8069  https://pos.example";
    }
    Reply ask(const std::string& target, const std::string& headers = "Host: localhost:8765\r\n") {
        const ParsedHead parsed = parsehead("GET " + target + " HTTP/1.1\r\n" + headers + "\r\n");
        EXPECT_EQ(parsed.end, HeadEnd::complete);
        return answer(s, parsed.head);
    }
    static std::string header(const Reply& reply, const std::string& name) {
        for (const auto& [key, value] : reply.headers)
            if (key == name) return value;
        return "";
    }
    State s;
};

// A rebinding page sends its own site's name; a browser from another site
// sends its Origin: both get a 403 and nothing of the state.
TEST_F(ReplyTest, OnlyThisPCsNamesWithThePortAndTheListedOriginsAreServed) {
    struct Case {
        std::string headers;
        int status;
        std::string alloworigin;
    };
    const std::vector<Case> cases = {
        {"Host: localhost:8765\r\n", 200, ""},
        {"Host: 127.0.0.1:8765\r\n", 200, ""},
        {"Host: [::1]:8765\r\n", 200, ""},
        {"Host: LOCALHOST:8765\r\n", 200, ""},
        {"Host: localhost:8765\r\nOrigin: http://localhost:8069\r\n", 200, "http://localhost:8069"},
        {"Host: localhost:8765\r\nOrigin: https://pos.example\r\n", 200, "https://pos.example"},
        {"", 403, ""},
        {"Host: localhost\r\n", 403, ""},
        {"Host: localhost:8766\r\n", 403, ""},
        {"Host: evil.example:8765\r\n", 403, ""},
        {"Host: localhost.evil.example:8765\r\n", 403, ""},
        {"Host: 127.0.0.2:8765\r\n", 403, ""},
        {"Host: 0.0.0.0:8765\r\n", 403, ""},
        {"Host: localhost:8765\r\nOrigin: https://evil.example\r\n", 403, ""},
        {"Host: localhost:8765\r\nOrigin: http://localhost:8069/\r\n", 403, ""},
        {"Host: localhost:8765\r\nOrigin: http://localhost\r\n", 403, ""},
        {"Host: localhost:8765\r\nOrigin: null\r\n", 403, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers);
        const Reply reply = ask("/weight", c.headers);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(header(reply, "Access-Control-Allow-Origin"), c.alloworigin);
        EXPECT_EQ(reply.body.find("weight") != std::string::npos, c.status == 200) << reply.body;
    }
    s.settings["liveorigins"] = "null";
    EXPECT_EQ(ask("/weight", "Host: localhost:8765\r\nOrigin: null\r\n").status, 403);
    // Port 80 is the one clients leave out.
    s.live.port = 80;
    for (const auto& [host, status] : std::vector<std::pair<std::string, int>>{{"localhost", 200},
                                                                               {"localhost:80", 200},
                                                                               {"127.0.0.1", 200},
                                                                               {"[::1]", 200},
                                                                               {"[::1]:80", 200},
                                                                               {"localhost:", 403},
                                                                               {"localhost:080", 403},
                                                                               {"localhost:8765", 403},
                                                                               {"evil.example", 403},
                                                                               {"[::1]:", 403}}) {
        SCOPED_TRACE(host);
        EXPECT_EQ(ask("/weight", "Host: " + host + "\r\n").status, status);
    }
    s.live.port = 0;
    EXPECT_EQ(ask("/weight", "Host: localhost:0\r\n").status, 403);
}

TEST_F(ReplyTest, TheRoutesAnswerTheirJSONAndAnythingElseA4xx) {
    s.weight = "-12.34";
    s.taraweight = "1.00";
    s.tared = true;
    s.ready = true;
    s.scalenumber = "03";
    s.isRun = true;
    s.weightcurrent = false;
    s.journalrows = {{"2026-12-17", "20:41:00", "03", "12.34", "0.00"},
                     {"x\"y", "\\", "\x01\x7F", "M\xC3\xBCller \xE2\x82\xAC \xF0\x9F\x98\x80",
                      "\xE4|\xC0\xAF|\xED\xA0\x80|\xF0\x9F"}};
    struct Case {
        std::string target;
        int status;
        std::string body;
    };
    const std::string row1 = R"({"row":1,"fields":["2026-12-17","20:41:00","03","12.34","0.00"]})";
    // UTF-8 as it is; a byte of no valid sequence (Latin-1, overlong, a
    // surrogate, cut short) as U+FFFD.
    const std::string row2 = R"({"row":2,"fields":["x\"y","\\","\u0001\u007f",)"
                             "\"M\xC3\xBCller \xE2\x82\xAC \xF0\x9F\x98\x80\","
                             R"("\ufffd|\ufffd\ufffd|\ufffd\ufffd\ufffd|\ufffd\ufffd"]})";
    const std::vector<Case> cases = {
        {"/weight", 200,
         R"({"weight":"-12.34","tare":"1.00","unit":"kg","tared":true,"ready":true,"scale":"03","channel":"05",)"
         R"("connected":true,"current":false})"},
        {"/journal", 200, R"({"rows":[)" + row1 + "," + row2 + R"(],"last":2})"},
        {"/journal?after=0", 200, R"({"rows":[)" + row1 + "," + row2 + R"(],"last":2})"},
        {"/journal?after=1", 200, R"({"rows":[)" + row2 + R"(],"last":2})"},
        {"/journal?after=2", 200, R"({"rows":[],"last":2})"},
        {"/journal?after=999999999999999999", 200, R"({"rows":[],"last":2})"},
        {"/journal?after=", 400, ""},
        {"/journal?after=-1", 400, ""},
        {"/journal?after=1&x=2", 400, ""},
        {"/journal?after=9999999999999999999", 400, ""},
        {"/live", 426, ""},
        {"/", 404, ""},
        {"/weight/", 404, ""},
        {"/Weight", 404, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const Reply reply = ask(c.target);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_FALSE(reply.live);
        if (c.status == 200) {
            EXPECT_EQ(reply.body, c.body);
        }
        EXPECT_EQ(header(reply, "Content-Type"), c.status == 200 ? "application/json" : "text/plain; charset=utf-8");
    }
}

// The handshake is answered only where the Host and Origin rules let a request
// be: a page of another site never gets a WebSocket either.
TEST_F(ReplyTest, TheWebSocketHandshakeIsAnsweredOnlyWhenWholeAndAllowed) {
    const std::string host = "Host: localhost:8765\r\n";
    const std::string upgrade = "Upgrade: websocket\r\nConnection: Upgrade\r\n";
    const std::string key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    const std::string version = "Sec-WebSocket-Version: 13\r\n";
    struct Case {
        std::string name;
        std::string headers;
        int status;
        std::string header;  // the one it must carry, "Name: value"
    };
    const std::vector<Case> cases = {
        {"whole", host + upgrade + key + version, 101, "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo="},
        {"from a listed origin", host + upgrade + key + version + "Origin: https://pos.example\r\n", 101,
         "Upgrade: websocket"},
        {"no Upgrade", host + "Connection: Upgrade\r\n" + key + version, 426, "Upgrade: websocket"},
        {"no Connection", host + "Upgrade: websocket\r\n" + key + version, 426, "Upgrade: websocket"},
        {"another protocol", host + "Upgrade: h2c\r\nConnection: Upgrade\r\n" + key + version, 426,
         "Upgrade: websocket"},
        {"no version", host + upgrade + key, 426, "Sec-WebSocket-Version: 13"},
        {"version 8", host + upgrade + key + "Sec-WebSocket-Version: 8\r\n", 426, "Sec-WebSocket-Version: 13"},
        {"no key", host + upgrade + version, 400, ""},
        {"a key of 15 bytes", host + upgrade + "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ=\r\n" + version, 400, ""},
        {"a key of 17 bytes", host + upgrade + "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZSE=\r\n" + version, 400, ""},
        {"a key of 18 bytes", host + upgrade + "Sec-WebSocket-Key: AAAAAAAAAAAAAAAAAAAAAAAA\r\n" + version, 400, ""},
        {"a key without its padding", host + upgrade + "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ\r\n" + version, 400,
         ""},
        {"a key not base64", host + upgrade + "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZ*==\r\n" + version, 400, ""},
        {"a foreign Host", "Host: evil.example:8765\r\n" + upgrade + key + version, 403, ""},
        {"a foreign Origin", host + upgrade + key + version + "Origin: https://evil.example\r\n", 403, ""},
        {"Origin null", host + upgrade + key + version + "Origin: null\r\n", 403, ""},
        {"a body", host + upgrade + key + version + "Content-Length: 1\r\n", 413, ""},
    };
    const ParsedHead http10 = parsehead("GET /live HTTP/1.0\r\n" + host + upgrade + key + version + "\r\n");
    EXPECT_EQ(answer(s, http10.head).status, 400);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply reply = ask("/live", c.headers);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.live, c.status == 101);
        if (!c.header.empty()) {
            const std::size_t colon = c.header.find(": ");
            EXPECT_EQ(header(reply, c.header.substr(0, colon)), c.header.substr(colon + 2));
        }
    }
    const std::string text = replytext(ask("/live", host + upgrade + key + version));
    EXPECT_EQ(text,
              "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
    EXPECT_EQ(replytext(ask("/live", host)).find("Sec-WebSocket-Accept"), std::string::npos);
}

// Read-only: nothing but GET, its HEAD and a listed origin's preflight, and no body.
TEST_F(ReplyTest, OtherMethodsAndBodiesAreRefused) {
    for (const std::string method : {"POST", "PUT", "DELETE", "PATCH", "get", "head"}) {
        SCOPED_TRACE(method);
        const ParsedHead parsed = parsehead(method + " /weight HTTP/1.1\r\nHost: localhost:8765\r\n\r\n");
        const Reply reply = answer(s, parsed.head);
        EXPECT_EQ(reply.status, 405);
        EXPECT_EQ(header(reply, "Allow"), "GET, HEAD, OPTIONS");
    }
    EXPECT_EQ(ask("/weight", "Host: localhost:8765\r\nContent-Length: 3\r\n").status, 413);
}

// A HEAD is its GET's head: the same status and length, no body.
TEST_F(ReplyTest, AHeadIsAnsweredAsItsGetWithoutTheBody) {
    for (const std::string target : {"/weight", "/journal?after=0", "/journal?after=x", "/live", "/nothing"}) {
        SCOPED_TRACE(target);
        const std::string gettext = replytext(ask(target));
        const ParsedHead parsed = parsehead("HEAD " + target + " HTTP/1.1\r\nHost: localhost:8765\r\n\r\n");
        const Reply head = answer(s, parsed.head);
        EXPECT_FALSE(head.live);
        EXPECT_EQ(replytext(head), gettext.substr(0, gettext.find("\r\n\r\n") + 4));
    }
}

TEST_F(ReplyTest, AListedOriginsPreflightIsAllowedToGetWithItsHeaders) {
    const std::string host = "Host: localhost:8765\r\n";
    const std::string listed = host + "Origin: https://pos.example\r\nAccess-Control-Request-Method: GET\r\n";
    struct Case {
        std::string name;
        std::string target;
        std::string headers;
        int status;
        std::string allowheaders;  // Access-Control-Allow-Headers
    };
    const std::vector<Case> cases = {
        {"with headers", "/weight", listed + "Access-Control-Request-Headers: x-requested-with,Content-Type\r\n", 204,
         "x-requested-with, Content-Type"},
        {"without headers", "/journal?after=3", listed, 204, ""},
        {"an empty list", "/live", listed + "Access-Control-Request-Headers: , \r\n", 204, ""},
        {"an unknown path", "/nothing", listed, 404, ""},
        {"an unlisted origin", "/weight",
         host + "Origin: https://evil.example\r\nAccess-Control-Request-Method: GET\r\n", 403, ""},
        {"a rebinding name", "/weight", "Host: evil.example:8765\r\nOrigin: https://pos.example\r\n", 403, ""},
        {"no Origin", "/weight", host, 204, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParsedHead parsed = parsehead("OPTIONS " + c.target + " HTTP/1.1\r\n" + c.headers + "\r\n");
        ASSERT_EQ(parsed.end, HeadEnd::complete);
        const Reply reply = answer(s, parsed.head);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(header(reply, "Access-Control-Allow-Headers"), c.allowheaders);
        const bool preflight = c.status == 204 && c.headers.find("Origin") != std::string::npos;
        EXPECT_EQ(header(reply, "Access-Control-Allow-Methods"), preflight ? "GET" : "");
        EXPECT_EQ(header(reply, "Access-Control-Max-Age"), preflight ? "600" : "");
        const bool listed = c.status != 403 && c.headers.find("pos.example") != std::string::npos;
        EXPECT_EQ(header(reply, "Access-Control-Allow-Origin"), listed ? "https://pos.example" : "");
        if (c.status == 204) {
            EXPECT_EQ(header(reply, "Allow"), "GET, HEAD, OPTIONS");
            // No body and no length.
            const std::string text = replytext(reply);
            EXPECT_EQ(text.find("Content-Length"), std::string::npos);
            EXPECT_TRUE(text.ends_with("\r\n\r\n"));
        }
    }
    EXPECT_EQ(parsehead("OPTIONS /weight HTTP/1.1\r\n" + listed + "Access-Control-Request-Headers: a b\r\n\r\n").status,
              400);
}

// What a page of another site makes its browser fetch without an Origin (an
// <img>, a <script>, a no-cors fetch) gets nothing, whatever the browser
// would have let it read.
TEST_F(ReplyTest, ACrossSiteRequestWithoutAListedOriginGetsA403AndNoBody) {
    const std::string host = "Host: localhost:8765\r\n";
    struct Case {
        std::string headers;
        int status;
    };
    const std::vector<Case> cases = {
        {host + "Sec-Fetch-Site: cross-site\r\n", 403},
        {host + "Sec-Fetch-Site: Cross-Site\r\n", 403},
        {host + "Sec-Fetch-Site: cross-site\r\nOrigin: https://evil.example\r\n", 403},
        {host + "Sec-Fetch-Site: cross-site\r\nOrigin: https://pos.example\r\n", 200},
        {host + "Sec-Fetch-Site: same-site\r\n", 200},
        {host + "Sec-Fetch-Site: same-origin\r\n", 200},
        {host + "Sec-Fetch-Site: none\r\n", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers);
        const Reply reply = ask("/weight", c.headers);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body.find("weight") != std::string::npos, c.status == 200);
        if (c.headers.find("Origin") == std::string::npos && c.status == 403) {
            EXPECT_EQ(reply.body, "");
        }
    }
    EXPECT_EQ(parsehead("GET / HTTP/1.1\r\nSec-Fetch-Site: none\r\nSec-Fetch-Site: none\r\n\r\n").status, 400);
}

TEST_F(ReplyTest, TheReplyEndsItsConnectionAndCarriesItsLength) {
    const Reply reply = ask("/nothing");
    EXPECT_EQ(replytext(reply),
              "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\n"
              "Content-Length: " +
                  std::to_string(reply.body.size()) +
                  "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: "
                  "close\r\n\r\n" +
                  reply.body);
}

}  // namespace
}  // namespace qan::test
