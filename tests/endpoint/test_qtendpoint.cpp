// The real server on real sockets: a port another program holds is refused
// with its cause in words; a close gives the port back, and tells its live
// clients with a close frame.
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <chrono>
#include <functional>

#include "app/state.h"
#include "endpoint/systemendpoint.h"
#include "endpoint/websocket.h"
#include "tests/support/qt_core.h"

namespace qan::test {
namespace {

// The client and the endpoint share this thread: it runs the events until `done`.
bool rununtil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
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
