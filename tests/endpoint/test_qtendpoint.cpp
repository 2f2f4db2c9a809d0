// The real server's listen on real sockets: a port another program holds is
// refused with its cause in words; a close gives the port back.
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>

#include "app/state.h"
#include "endpoint/systemendpoint.h"
#include "tests/support/qt_core.h"

namespace qan::test {
namespace {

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

}  // namespace
}  // namespace qan::test
