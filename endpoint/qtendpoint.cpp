// The endpoint on Qt Network, in the Qt event loop the window waits in:
// requests are answered while the loop waits for events, and /live goes on
// as a WebSocket on the same socket. Every connection is bounded in what it
// may send, how long it may take and how much it may leave unread; beyond
// that it is dropped.
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QVariant>
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "app/state.h"
#include "endpoint/json.h"
#include "endpoint/reply.h"
#include "endpoint/request.h"
#include "endpoint/systemendpoint.h"
#include "endpoint/websocket.h"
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
// What a live client may send in one frame; it is read and dropped.
constexpr std::size_t maxmessage = 1024;
// The close codes this side sends.
constexpr int goingaway = 1001;

ListenProblem problem(const QTcpServer& server) {
    const std::string detail = server.errorString().toStdString();
    switch (server.serverError()) {
    case QAbstractSocket::AddressInUseError: return {"another program uses the port", detail};
    case QAbstractSocket::SocketAccessError: return {"the system does not allow this port", detail};
    default: return {"the system refused to listen", detail};
    }
}

// Qt takes the bytes into its buffer or, the socket no longer open, none.
bool put(QTcpSocket* socket, const std::string& bytes) {
    return socket->write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
}

class QtEndpoint : public Endpoint {
public:
    explicit QtEndpoint(const State& s) : s_(s) {}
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
        for (QTcpSocket* socket : livesockets()) end(socket, goingaway);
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
        for (QTcpSocket* socket : livesockets())
            for (const std::string& message : messages)
                if (!sendframe(socket, websocketframe(Opcode::text, message))) break;
    }

private:
    // A live client, and what it has sent of a frame not yet whole.
    struct Client {
        QTcpSocket* socket;
        std::string unread;
    };

    void accept(QTcpServer& server) {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            if (connections_ >= maxconnections) {
                debug("connection refused: too many");
                reply(socket, refusal(503));
                QTimer::singleShot(lingertime, socket, [socket] { socket->abort(); });
                continue;
            }
            // Its place among the connections, given back when it goes or becomes a live client.
            ++connections_;
            auto* counted = new QObject(socket);
            counted->setObjectName(QStringLiteral("counted"));
            QObject::connect(counted, &QObject::destroyed, &owner_, [this] { --connections_; });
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
        if (!put(socket, replytext(reply))) socket->abort();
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
        // The switch: no head time and no place among the connections from now on.
        delete socket->findChild<QTimer*>();
        delete socket->findChild<QObject*>(QStringLiteral("counted"), Qt::FindDirectChildrenOnly);
        QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
        socket->read(static_cast<qint64>(parsed.head.length));
        clients_.push_back({socket, {}});
        QObject::connect(socket, &QTcpSocket::disconnected, &owner_, [this, socket] { forget(socket); });
        QObject::connect(socket, &QTcpSocket::readyRead, &owner_, [this, socket] { hear(socket); });
        if (!put(socket, replytext(reply))) {
            forget(socket);
            socket->abort();
            return;
        }
        if (sendframe(socket, websocketframe(Opcode::text, weightjson(s_)))) hear(socket);
    }

    // The live clients as they are now: what is done to one may end it.
    std::vector<QTcpSocket*> livesockets() const {
        std::vector<QTcpSocket*> sockets;
        for (const Client& client : clients_) sockets.push_back(client.socket);
        return sockets;
    }

    void forget(QTcpSocket* socket) {
        std::erase_if(clients_, [socket](const Client& client) { return client.socket == socket; });
    }

    // A frame to a live client; one that leaves too much unread is dropped.
    bool sendframe(QTcpSocket* socket, const std::string& frame) {
        const bool slow = socket->bytesToWrite() > maxunread;
        if (!slow && put(socket, frame)) return true;
        if (slow) debug("live client dropped: it reads too slowly");
        forget(socket);
        socket->abort();
        return false;
    }

    // The client's frames: a ping is answered, a close ends the connection,
    // what else it sends is read and dropped, the weight being read-only.
    void hear(QTcpSocket* socket) {
        const auto found =
            std::find_if(clients_.begin(), clients_.end(), [socket](const Client& c) { return c.socket == socket; });
        if (found == clients_.end()) return;
        std::string& unread = found->unread;
        const QByteArray bytes = socket->readAll();
        unread.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        for (;;) {
            const ParsedFrame frame = parseframe(unread, true, maxmessage);
            if (frame.end == FrameEnd::incomplete) return;
            if (frame.end == FrameEnd::bad) {
                debug("live client dropped: close " + std::to_string(frame.closecode));
                end(socket, frame.closecode);
                return;
            }
            unread.erase(0, frame.length);
            if (frame.opcode == Opcode::close) {
                end(socket, frame.payload.empty() ? 0
                                                  : (static_cast<unsigned char>(frame.payload[0]) << 8 |
                                                     static_cast<unsigned char>(frame.payload[1])));
                return;
            }
            if (frame.opcode == Opcode::ping && !sendframe(socket, websocketframe(Opcode::pong, frame.payload))) return;
        }
    }

    // Our close, with `code` (0: none, answering a close that had none), and
    // the connection ended once it is written; a client that does not take
    // it is cut off. At the program's end the loop does not run again: the
    // frame goes to the system at once, or the connection is cut off.
    void end(QTcpSocket* socket, int code) {
        forget(socket);
        std::string payload;
        if (code != 0) payload = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
        const bool sent = socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() <= maxunread &&
                          put(socket, websocketframe(Opcode::close, payload)) && socket->flush();
        if (!sent) {
            socket->abort();
            return;
        }
        socket->readAll();
        QTimer::singleShot(lingertime, socket, [socket] { socket->abort(); });
        socket->disconnectFromHost();
    }

    const State& s_;
    // The context of the sockets' connections to this endpoint: it outlives them.
    QObject owner_;
    std::vector<std::unique_ptr<QTcpServer>> servers_;
    std::vector<Client> clients_;
    int connections_ = 0;
    std::string lastweight_;
    std::size_t lastrow_ = 0;
};

}  // namespace

std::unique_ptr<Endpoint> makesystemendpoint(const State& s) { return std::make_unique<QtEndpoint>(s); }

}  // namespace qan
