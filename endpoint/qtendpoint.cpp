// The endpoint on Qt Network and Qt WebSockets, in the Qt event loop the
// window waits in: requests are answered while the loop waits for events.
// Every connection is bounded in what it may send, how long it may take and
// how much it may leave unread; beyond that it is dropped.
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QVariant>
#include <QWebSocket>
#include <QWebSocketServer>
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "app/state.h"
#include "endpoint/json.h"
#include "endpoint/reply.h"
#include "endpoint/request.h"
#include "endpoint/systemendpoint.h"
#include "ui/log.h"

namespace qan {

namespace {

using namespace std::chrono_literals;

constexpr int maxconnections = 16;
constexpr std::size_t maxclients = 8;
// The whole head within this.
constexpr auto headtime = 2s;
// After the reply, for the client to close.
constexpr auto lingertime = 1s;
// A live client that leaves more than this unread is dropped.
constexpr qint64 maxunread = 64 * 1024;
constexpr qint64 maxmessage = 1024;

ListenProblem problem(const QTcpServer& server) {
    const std::string detail = server.errorString().toStdString();
    switch (server.serverError()) {
    case QAbstractSocket::AddressInUseError: return {"another program uses the port", detail};
    case QAbstractSocket::SocketAccessError: return {"the system does not allow this port", detail};
    default: return {"the system refused to listen", detail};
    }
}

class QtEndpoint : public Endpoint {
public:
    explicit QtEndpoint(const State& s) : s_(s) {
        websockets_.setHandshakeTimeout(headtime);
        QObject::connect(&websockets_, &QWebSocketServer::newConnection, &websockets_, [this] { takeclients(); });
    }
    ~QtEndpoint() override { close(); }

    ListenProblem listen(std::uint16_t port) override {
        close();
        for (const QHostAddress& address :
             {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)}) {
            auto server = std::make_unique<QTcpServer>();
            server->setMaxPendingConnections(maxconnections);
            if (!server->listen(address, port)) {
                // A PC without IPv6 is served on 127.0.0.1 alone.
                if (address.protocol() == QAbstractSocket::IPv6Protocol &&
                    (server->serverError() == QAbstractSocket::UnsupportedSocketOperationError ||
                     server->serverError() == QAbstractSocket::SocketAddressNotAvailableError)) {
                    debug("not serving on ::1: " + server->errorString().toStdString());
                    continue;
                }
                const ListenProblem failed = problem(*server);
                close();
                return failed;
            }
            QTcpServer* listening = server.get();
            QObject::connect(listening, &QTcpServer::newConnection, listening,
                             [this, listening] { accept(*listening); });
            servers_.push_back(std::move(server));
        }
        lastweight_ = weightjson(s_);
        lastrow_ = s_.journalrows.size();
        return {};
    }

    void close() override {
        for (QWebSocket* client : std::vector<QWebSocket*>(clients_)) {
            client->abort();
            client->deleteLater();
        }
        clients_.clear();
        // The sockets are the servers' children.
        servers_.clear();
        connections_ = 0;
    }

    void changed() override {
        std::vector<std::string> messages;
        if (std::string weight = weightjson(s_); weight != lastweight_)
            messages.push_back(lastweight_ = std::move(weight));
        for (; lastrow_ < s_.journalrows.size(); ++lastrow_) messages.push_back(journalrowjson(s_, lastrow_ + 1));
        if (messages.empty()) return;
        for (QWebSocket* client : std::vector<QWebSocket*>(clients_)) {
            if (client->bytesToWrite() > maxunread) {
                debug("live client dropped: it reads too slowly");
                client->abort();
                continue;
            }
            for (const std::string& message : messages) client->sendTextMessage(QString::fromStdString(message));
        }
    }

private:
    void accept(QTcpServer& server) {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            if (connections_ >= maxconnections) {
                debug("connection refused: too many");
                reply(socket, refusal(503));
                QTimer::singleShot(lingertime, socket, [socket] { socket->abort(); });
                continue;
            }
            ++connections_;
            QObject::connect(socket, &QObject::destroyed, &websockets_, [this] { --connections_; });
            socket->setReadBufferSize(maxhead);
            auto* timer = new QTimer(socket);
            timer->setSingleShot(true);
            QObject::connect(timer, &QTimer::timeout, socket, [this, socket] { late(socket); });
            timer->start(headtime);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { take(socket); });
        }
    }

    // A client that has not sent its head in time gets a 408; one that has
    // not taken its reply either is cut off.
    void late(QTcpSocket* socket) {
        if (socket->property("answered").toBool()) {
            socket->abort();
            return;
        }
        debug("request refused: its head came too slowly");
        send(socket, refusal(408));
    }

    // A close with bytes unread would reset the connection and could lose the
    // reply on its way: what comes is read and dropped until the client,
    // which the reply tells to, closes, or its time runs out.
    static void reply(QTcpSocket* socket, const Reply& reply) {
        QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
        socket->readAll();
        const std::string text = replytext(reply);
        socket->write(text.data(), static_cast<qint64>(text.size()));
    }

    void send(QTcpSocket* socket, const Reply& answer) {
        socket->setProperty("answered", true);
        reply(socket, answer);
        if (auto* timer = socket->findChild<QTimer*>()) timer->start(lingertime);
    }

    void take(QTcpSocket* socket) {
        const QByteArray bytes = socket->peek(maxhead);
        const ParsedHead parsed =
            parsehead(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        if (parsed.end == HeadEnd::incomplete) return;
        if (parsed.end == HeadEnd::bad) {
            debug("request refused: " + std::to_string(parsed.status));
            send(socket, refusal(parsed.status));
            return;
        }
        Reply reply = answer(s_, parsed.head);
        if (reply.live && clients_.size() >= maxclients) reply = refusal(503);
        if (!reply.live) {
            send(socket, reply);
            return;
        }
        // The WebSocket server reads the handshake itself: the head is still unread.
        delete socket->findChild<QTimer*>();
        QObject::disconnect(socket, nullptr, nullptr, nullptr);
        --connections_;
        socket->setParent(nullptr);
        websockets_.handleConnection(socket);
        emit socket->readyRead();
    }

    void takeclients() {
        while (QWebSocket* client = websockets_.nextPendingConnection()) {
            // A handshake that ended after the switch off finds nothing served.
            if (servers_.empty()) {
                client->abort();
                client->deleteLater();
                continue;
            }
            client->setMaxAllowedIncomingFrameSize(maxmessage);
            client->setMaxAllowedIncomingMessageSize(maxmessage);
            clients_.push_back(client);
            QObject::connect(client, &QWebSocket::disconnected, client, [this, client] {
                std::erase(clients_, client);
                client->deleteLater();
            });
            client->sendTextMessage(QString::fromStdString(weightjson(s_)));
        }
    }

    const State& s_;
    QWebSocketServer websockets_{QStringLiteral("qan-setup-tool"), QWebSocketServer::NonSecureMode};
    std::vector<std::unique_ptr<QTcpServer>> servers_;
    std::vector<QWebSocket*> clients_;
    int connections_ = 0;
    std::string lastweight_;
    std::size_t lastrow_ = 0;
};

}  // namespace

std::unique_ptr<Endpoint> makesystemendpoint(const State& s) { return std::make_unique<QtEndpoint>(s); }

}  // namespace qan
