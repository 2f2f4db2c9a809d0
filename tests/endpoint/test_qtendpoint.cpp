// The real server on real sockets: a port another program holds is refused
// with its cause in words; a close gives the port back, tells its live
// clients with a close frame and lets a reply on its way end; no one keeps
// the places, of the connections or of the live clients; a reply's end is
// the connection's.
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "core/state.h"
#include "endpoint/systemendpoint.h"
#include "endpoint/websocket.h"
#include "tests/support/qt_core.h"

namespace qan::test {
namespace {

// The client and the endpoint share this thread: it runs the events until `done`.
bool rununtil(const std::function<bool()>& done, std::chrono::steady_clock::duration within = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + within;
    while (!done() && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// The endpoint listening on a free port.
class Served {
public:
    Served() {
        coreapplication();
        QTcpServer free;
        EXPECT_TRUE(free.listen(QHostAddress::LocalHost));
        s.live.port = free.serverPort();
        free.close();
        endpoint = makesystemendpoint(s);
        EXPECT_FALSE(endpoint->listen(static_cast<std::uint16_t>(s.live.port)));
    }
    // A connection, with what it sends; its received bytes gathered as they come.
    std::unique_ptr<QTcpSocket> connect(const QByteArray& bytes = {}) {
        auto socket = std::make_unique<QTcpSocket>();
        QTcpSocket* raw = socket.get();
        QObject::connect(raw, &QTcpSocket::readyRead, raw, [raw] {
            raw->setProperty("received", raw->property("received").toByteArray() + raw->readAll());
        });
        raw->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(s.live.port));
        // Connected, or already answered and closed.
        EXPECT_TRUE(rununtil(
            [raw] { return raw->state() == QAbstractSocket::ConnectedState || !raw->property("received").isNull(); }));
        if (!bytes.isEmpty()) raw->write(bytes);
        return socket;
    }
    QByteArray get(const QByteArray& target) const {
        return "GET " + target + " HTTP/1.1\r\nHost: localhost:" + QByteArray::number(s.live.port) + "\r\n\r\n";
    }
    QByteArray handshake() const {
        return "GET /live HTTP/1.1\r\nHost: localhost:" + QByteArray::number(s.live.port) +
               "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
               "Sec-WebSocket-Version: 13\r\n\r\n";
    }
    State s;
    std::unique_ptr<Endpoint> endpoint;
};

QByteArray received(const std::unique_ptr<QTcpSocket>& socket) { return socket->property("received").toByteArray(); }

bool ended(const std::unique_ptr<QTcpSocket>& socket) { return socket->state() == QAbstractSocket::UnconnectedState; }

// The frames after a 101's head.
std::string frames(const std::unique_ptr<QTcpSocket>& socket) {
    const QByteArray bytes = received(socket);
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    return end < 0 ? std::string() : bytes.mid(end + 4).toStdString();
}

// Sixteen connections that send no whole head, renewed as a page's
// preconnects or a slow client renew them: each request takes the place of
// the oldest, and is answered.
TEST(QtEndpointTest, WhenThePlacesAreFullTheOldestWithoutAWholeHeadGivesItsPlace) {
    Served served;
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    const auto hold = [&] { idle.push_back(served.connect(idle.size() % 2 ? "GET /weight HTTP/1.1\r\n" : "")); };
    for (int i = 0; i < 16; ++i) hold();
    for (std::size_t i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        rununtil([] { return false; }, std::chrono::milliseconds(100));
        const auto asking = served.connect(served.get("/weight"));
        EXPECT_TRUE(rununtil([&] { return ended(asking); }));
        EXPECT_TRUE(received(asking).startsWith("HTTP/1.1 200 ")) << received(asking).toStdString();
        EXPECT_TRUE(rununtil([&] { return ended(idle[i]); }));
        EXPECT_FALSE(ended(idle[i + 1]));
        hold();
    }
}

// Its reply whole, the client that reads to the end of the stream has the
// end at once, not when the connection's time runs out.
TEST(QtEndpointTest, TheServerEndsItsSideRightAfterTheReply) {
    Served served;
    for (const QByteArray& bytes : {served.get("/weight"), served.get("/nothing"), QByteArray("GARBAGE\r\n\r\n")}) {
        SCOPED_TRACE(bytes.toStdString());
        const auto client = served.connect(bytes);
        EXPECT_TRUE(rununtil([&] { return ended(client); }, std::chrono::milliseconds(500)));
        EXPECT_TRUE(received(client).startsWith("HTTP/1.1 "));
    }
}

// A switch-off while a long reply is still on its way, much of it in the
// endpoint's buffer (the client takes nothing until then): the client gets
// it whole.
TEST(QtEndpointTest, TheSwitchOffLetsAReplyOnItsWayEnd) {
    Served served;
    served.s.journalrows.assign(100000, {"2026-12-17", "20:41:00", "01", "12.34", "0.00"});
    QTcpSocket client;
    client.setReadBufferSize(1);
    client.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(served.s.live.port));
    client.write(served.get("/journal"));
    ASSERT_TRUE(rununtil([&] { return client.bytesAvailable() > 0; }));
    rununtil([] { return false; }, std::chrono::milliseconds(100));
    served.endpoint->close();
    QByteArray bytes;
    QObject::connect(&client, &QTcpSocket::readyRead, [&] { bytes += client.readAll(); });
    client.setReadBufferSize(0);
    bytes += client.readAll();
    EXPECT_TRUE(rununtil([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
    bytes += client.readAll();
    EXPECT_TRUE(bytes.startsWith("HTTP/1.1 200 "));
    EXPECT_TRUE(bytes.endsWith("\"last\":100000}")) << bytes.size() << " bytes";
}

// Live clients that never answer, as frozen tabs of a page: pinged after a
// quiet spell, each gives its place to a new client once it owes a pong,
// and is dropped when it does not answer in time; one that answers stays. A
// new client refused for want of a place has them pinged at once.
TEST(QtEndpointTest, LiveClientsThatDoNotAnswerTheirPingGiveWay) {
    Served served;
    const auto answering = served.connect(served.handshake());
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int i = 0; i < 7; ++i) silent.push_back(served.connect(served.handshake()));
    ASSERT_TRUE(rununtil([&] { return !frames(silent.back()).empty(); }));
    const std::string ping("\x89\x00", 2), pong("\x8A\x80\x00\x00\x00\x00", 6);

    // The ping, after the first weight; the pong masked with the key 0.
    const std::string weight = frames(answering);
    ASSERT_TRUE(rununtil([&] { return frames(answering).size() > weight.size(); }, std::chrono::seconds(12)));
    EXPECT_EQ(frames(answering).substr(weight.size()), ping);
    answering->write(QByteArray::fromStdString(pong));
    // A pong just sent may be on its way yet: a place is given up only by a
    // ping unanswered for a second.
    rununtil([] { return false; }, std::chrono::milliseconds(200));
    const auto early = served.connect(served.handshake());
    EXPECT_TRUE(rununtil([&] { return ended(early); }));
    EXPECT_TRUE(received(early).startsWith("HTTP/1.1 503 ")) << received(early).toStdString();
    answering->write(QByteArray::fromStdString(pong));
    rununtil([] { return false; }, std::chrono::milliseconds(1000));

    const auto newcomer = served.connect(served.handshake());
    ASSERT_TRUE(rununtil([&] { return !frames(newcomer).empty(); }));
    EXPECT_TRUE(received(newcomer).startsWith("HTTP/1.1 101 "));
    // The oldest silent one gave way, with a close 1001 after its ping.
    EXPECT_TRUE(rununtil([&] { return ended(silent[0]); }, std::chrono::seconds(2)));
    EXPECT_TRUE(frames(silent[0]).ends_with(ping + "\x88\x02\x03\xE9"));
    EXPECT_FALSE(ended(silent[1]));
    // Not answering in time: dropped, the answering one not.
    EXPECT_TRUE(rununtil([&] { return ended(silent[6]); }, std::chrono::seconds(8)));
    EXPECT_FALSE(ended(answering));

    // Full again with new clients: the next one is refused, and every one pinged.
    std::vector<std::unique_ptr<QTcpSocket>> fresh;
    for (int i = 0; i < 6; ++i) fresh.push_back(served.connect(served.handshake()));
    ASSERT_TRUE(rununtil([&] { return !frames(fresh.back()).empty(); }));
    const std::size_t before = frames(answering).size();
    const auto refused = served.connect(served.handshake());
    EXPECT_TRUE(rununtil([&] { return ended(refused); }));
    EXPECT_TRUE(received(refused).startsWith("HTTP/1.1 503 ")) << received(refused).toStdString();
    EXPECT_TRUE(rununtil([&] { return frames(answering).size() > before; }, std::chrono::seconds(1)));
    EXPECT_EQ(frames(answering).substr(before), ping);
    answering->write(QByteArray::fromStdString(pong));
    rununtil([] { return false; }, std::chrono::milliseconds(1200));
    const auto again = served.connect(served.handshake());
    ASSERT_TRUE(rununtil([&] { return !frames(again).empty(); }));
    EXPECT_TRUE(received(again).startsWith("HTTP/1.1 101 "));
    EXPECT_TRUE(rununtil([&] { return ended(newcomer); }, std::chrono::seconds(2)));
    EXPECT_FALSE(ended(answering));
}

TEST(QtEndpointTest, APortInUseIsRefusedWithItsCauseAndACloseGivesThePortBack) {
    coreapplication();
    State s;
    const std::unique_ptr<Endpoint> endpoint = makesystemendpoint(s);

    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost));
    const ListenProblem problem = endpoint->listen(other.serverPort());
    EXPECT_EQ(problem.cause, "another program uses the port");
    EXPECT_FALSE(problem.detail.empty());

    const quint16 port = other.serverPort();
    other.close();
    EXPECT_FALSE(endpoint->listen(port));
    QTcpServer again;
    EXPECT_FALSE(again.listen(QHostAddress::LocalHost, port));
    endpoint->close();
    EXPECT_TRUE(again.listen(QHostAddress::LocalHost, port)) << again.errorString().toStdString();
}

TEST(QtEndpointTest, TheSwitchOffClosesALiveClientWithGoingAway) {
    coreapplication();
    QTcpServer free;
    ASSERT_TRUE(free.listen(QHostAddress::LocalHost));
    State s;
    s.live.port = free.serverPort();
    free.close();
    const std::unique_ptr<Endpoint> endpoint = makesystemendpoint(s);
    ASSERT_FALSE(endpoint->listen(static_cast<std::uint16_t>(s.live.port)));

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(s.live.port));
    client.write("GET /live HTTP/1.1\r\nHost: localhost:" + QByteArray::number(s.live.port) +
                 "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                 "Sec-WebSocket-Version: 13\r\n\r\n");
    QByteArray received;
    QObject::connect(&client, &QTcpSocket::readyRead, [&] { received += client.readAll(); });
    const auto frames = [&] {
        const qsizetype end = received.indexOf("\r\n\r\n");
        return end < 0 ? std::string() : received.mid(end + 4).toStdString();
    };
    ASSERT_TRUE(rununtil([&] { return parseframe(frames(), false, 4096).end == FrameEnd::complete; }))
        << received.toStdString();
    EXPECT_TRUE(received.startsWith("HTTP/1.1 101 "));
    const ParsedFrame weight = parseframe(frames(), false, 4096);
    EXPECT_EQ(weight.opcode, Opcode::text);
    EXPECT_TRUE(weight.payload.starts_with("{\"weight\":"));

    endpoint->close();
    EXPECT_TRUE(rununtil([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
    const ParsedFrame closing = parseframe(frames().substr(weight.length), false, 4096);
    EXPECT_EQ(closing.end, FrameEnd::complete);
    EXPECT_EQ(closing.opcode, Opcode::close);
    EXPECT_EQ(closing.payload, std::string("\x03\xE9"));
}

}  // namespace
}  // namespace qan::test
