// The endpoint on Qt Network, in the Qt event loop the window waits in:
// requests are answered while the loop waits for events, and /live goes on
// as a WebSocket on the same socket. Every connection is bounded in what it
// may send, how long it may take and how much it may leave unread; beyond
// that it is dropped. No one can keep the places: when they are full, a new
// connection takes the place of the oldest that is not being answered, a
// new live client that of the oldest that has not answered its ping, and a
// live client refused for want of a place has them all pinged.
#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/ioctl.h>
#include <sys/socket.h>
#endif

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "core/state.h"
#include "endpoint/json.h"
#include "endpoint/reply.h"
#include "endpoint/request.h"
#include "endpoint/systemendpoint.h"
#include "endpoint/websocket.h"
#include "ui/log.h"

namespace qan {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t maxconnections = 16;
constexpr std::size_t maxclients = 8;
// The whole head within this.
constexpr auto headtime = 2s;
// A reply's time without progress, and after it the client's to close.
constexpr auto lingertime = 1s;
// A live client not heard from in this time is pinged; one that has not
// answered in pongtime more is dropped.
constexpr auto quiettime = 10s;
constexpr auto pongtime = 5s;
// A ping unanswered for this long gives its client's place to a new one: a
// client that is there answers well within it.
constexpr auto answertime = 1s;
// A live client that leaves more than this unread is dropped.
constexpr qint64 maxunread = 64 * 1024;
// What a live client may send in one message; it is read and dropped.
constexpr std::size_t maxmessage = 1024;
// The close code this side sends.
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

// Our side is done: the client's read ends here, the connection stays open
// for what it still sends. Qt has no half close.
void shutsending(QTcpSocket* socket) {
#ifdef _WIN32
    ::shutdown(static_cast<SOCKET>(socket->socketDescriptor()), SD_SEND);
#else
    ::shutdown(static_cast<int>(socket->socketDescriptor()), SHUT_WR);
#endif
}

// Bytes the system holds for the socket that Qt has not read yet: its
// client is sending, and its head may be whole.
bool sending(QTcpSocket* socket) {
#ifdef _WIN32
    u_long count = 0;
    return ::ioctlsocket(static_cast<SOCKET>(socket->socketDescriptor()), FIONREAD, &count) == 0 && count > 0;
#else
    int count = 0;
    return ::ioctl(static_cast<int>(socket->socketDescriptor()), FIONREAD, &count) == 0 && count > 0;
#endif
}

class QtEndpoint : public Endpoint {
public:
    explicit QtEndpoint(const State& s) : s_(s) {}
    ~QtEndpoint() override {
        close();
        // Deleted while what their signals reach is still here.
        qDeleteAll(owner_.findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly));
    }

    ListenProblem listen(std::uint16_t port) override {
        close();
        for (const QHostAddress& address :
             {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)}) {
            auto server = std::make_unique<QTcpServer>();
            server->setMaxPendingConnections(static_cast<int>(maxconnections));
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
            // Once for each spell of it: the system takes no more
            // connections now (no descriptors left), and Qt tries again.
            QObject::connect(listening, &QTcpServer::acceptError, listening, [this, listening] {
                if (!std::exchange(refusing_, true))
                    debug("connections not accepted for now: " + listening->errorString().toStdString());
            });
            servers_.push_back(std::move(server));
        }
        lastweight_ = weightjson(s_);
        lastrow_ = s_.journalrows.size();
        return {};
    }

    // The replies on their way and the live clients' closes go on until they
    // end; only what was not answered is cut off.
    void close() override {
        for (QTcpSocket* socket : livesockets()) end(socket, goingaway);
        for (const Place& place : std::vector<Place>(places_))
            if (!place.socket->property("answered").toBool()) place.socket->abort();
        places_.clear();
        servers_.clear();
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
    // A connection among the 16, in the order they came: the head not yet
    // whole, the reply being written (`answering`), or lingering after it.
    struct Place {
        QTcpSocket* socket;
        bool answering = false;
    };

    // A live client: its frames, and whether it owes us a pong.
    struct Client {
        QTcpSocket* socket;
        QTimer* quiet;
        std::string unread;
        MessageReader reader{maxmessage};
        bool pinged = false;
        std::chrono::steady_clock::time_point pingedat;
    };

    void accept(QTcpServer& server) {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            refusing_ = false;
            // It may outlive the server: a switch-off lets its reply end.
            socket->setParent(&owner_);
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            auto* timer = new QTimer(socket);
            timer->setSingleShot(true);
            QObject::connect(timer, &QTimer::timeout, socket, [this, socket] { late(socket); });
            if (places_.size() >= maxconnections && !makeroom()) {
                debug("connection refused: too many");
                send(socket, refusal(503));
                continue;
            }
            places_.push_back({socket, false});
            QObject::connect(socket, &QTcpSocket::disconnected, &owner_, [this, socket] { release(socket); });
            QObject::connect(socket, &QObject::destroyed, &owner_, [this, socket] { release(socket); });
            socket->setReadBufferSize(maxhead);
            timer->start(headtime);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { take(socket); });
        }
    }

    // The oldest connection that is not being answered gives its place; one
    // whose bytes are on their way only when all are such. A burst of new
    // connections comes in one go, before what the one just before it sent
    // has been read.
    bool makeroom() {
        auto oldest = std::find_if(places_.begin(), places_.end(),
                                   [](const Place& place) { return !place.answering && !sending(place.socket); });
        if (oldest == places_.end())
            oldest = std::find_if(places_.begin(), places_.end(), [](const Place& place) { return !place.answering; });
        if (oldest == places_.end()) return false;
        QTcpSocket* socket = oldest->socket;
        places_.erase(oldest);
        debug("connection dropped for a new one: it sent no whole head, or lingered");
        // Nothing unread, so that the close takes the reply on its way along.
        socket->readAll();
        socket->abort();
        return true;
    }

    void release(QTcpSocket* socket) {
        std::erase_if(places_, [socket](const Place& place) { return place.socket == socket; });
    }

    // A client that has not sent its head in time gets a 408; one that has
    // not taken its reply, or not closed after it, is cut off.
    void late(QTcpSocket* socket) {
        if (socket->property("answered").toBool()) {
            socket->readAll();
            socket->abort();
            return;
        }
        debug("request refused: its head came too slowly");
        send(socket, refusal(408));
    }

    // The reply, then the connection's end: a client that reads to the end
    // has it whole at once.
    void send(QTcpSocket* socket, const Reply& answer) {
        socket->setProperty("answered", true);
        if (!put(socket, replytext(answer))) {
            socket->abort();
            return;
        }
        setanswering(socket, true);
        socket->flush();
        finish(socket);
    }

    // Our side shut as soon as what is written has gone, and what the client
    // still sends read and dropped until it closes or its time runs out: a
    // close with bytes unread would reset the connection and could lose what
    // is on its way.
    void finish(QTcpSocket* socket) {
        QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
        socket->readAll();
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket] { written(socket); });
        written(socket);
    }

    // A reply's time runs from its last progress: a long one to a client
    // that takes it is not cut off, one that it does not take is.
    void written(QTcpSocket* socket) {
        if (socket->state() != QAbstractSocket::ConnectedState || socket->property("shut").toBool()) return;
        auto* timer = socket->property("answered").toBool() ? socket->findChild<QTimer*>() : nullptr;
        if (timer) timer->start(lingertime);
        if (socket->bytesToWrite() > 0) return;
        socket->setProperty("shut", true);
        shutsending(socket);
        setanswering(socket, false);
    }

    void setanswering(QTcpSocket* socket, bool answering) {
        for (Place& place : places_)
            if (place.socket == socket) place.answering = answering;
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
        if (reply.live && clients_.size() >= maxclients && !makeclientroom()) {
            // Those that are gone are found out by the time it asks again.
            for (QTcpSocket* socket : livesockets())
                if (Client* client = find(socket); client && !client->pinged) ping(*client);
            reply = refusal(503);
        }
        if (!reply.live) {
            send(socket, reply);
            return;
        }
        // The switch: no head time and no place among the connections from now on.
        delete socket->findChild<QTimer*>();
        release(socket);
        QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
        socket->read(static_cast<qint64>(parsed.head.length));
        auto* quiet = new QTimer(socket);
        quiet->setSingleShot(true);
        QObject::connect(quiet, &QTimer::timeout, socket, [this, socket] { silent(socket); });
        quiet->start(quiettime);
        clients_.push_back({socket, quiet, {}, MessageReader(maxmessage), false, {}});
        QObject::connect(socket, &QTcpSocket::disconnected, &owner_, [this, socket] { forget(socket); });
        QObject::connect(socket, &QTcpSocket::readyRead, &owner_, [this, socket] { hear(socket); });
        if (!put(socket, replytext(reply))) {
            forget(socket);
            socket->abort();
            return;
        }
        if (sendframe(socket, websocketframe(Opcode::text, weightjson(s_)))) hear(socket);
    }

    // The oldest live client that owes a pong, for a while now, gives its place.
    bool makeclientroom() {
        const auto oldest =
            std::find_if(clients_.begin(), clients_.end(), [now = std::chrono::steady_clock::now()](const Client& c) {
                return c.pinged && now - c.pingedat >= answertime;
            });
        if (oldest == clients_.end()) return false;
        debug("live client dropped for a new one: it did not answer its ping");
        end(oldest->socket, goingaway);
        return true;
    }

    // Quiet for a while: a ping; quiet still after it: dropped.
    void silent(QTcpSocket* socket) {
        Client* client = find(socket);
        if (!client) return;
        if (!client->pinged) {
            ping(*client);
            return;
        }
        debug("live client dropped: it did not answer its ping");
        end(socket, goingaway);
    }

    // It owes a pong from now on; what it sends next pays it. The ping may
    // end it: `client` is gone then.
    void ping(Client& client) {
        client.pinged = true;
        client.pingedat = std::chrono::steady_clock::now();
        client.quiet->start(pongtime);
        sendframe(client.socket, websocketframe(Opcode::ping, ""));
    }

    Client* find(QTcpSocket* socket) {
        const auto found =
            std::find_if(clients_.begin(), clients_.end(), [socket](const Client& c) { return c.socket == socket; });
        return found == clients_.end() ? nullptr : &*found;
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
    // its messages are read and dropped, the weight being read-only. Whatever
    // it sends shows it is there.
    void hear(QTcpSocket* socket) {
        Client* client = find(socket);
        if (!client) return;
        const QByteArray bytes = socket->readAll();
        if (bytes.isEmpty()) return;
        client->pinged = false;
        client->quiet->start(quiettime);
        std::string& unread = client->unread;
        unread.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        for (;;) {
            const ParsedFrame frame = client->reader.take(unread);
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
    // the connection's end, so that the client's own close meets no reset; a
    // client that does not take it is cut off. At the program's end the loop
    // does not run again: the frame goes to the system at once, or the
    // connection is cut off.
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
        QTimer::singleShot(lingertime, socket, [socket] {
            socket->readAll();
            socket->abort();
        });
        finish(socket);
    }

    const State& s_;
    // The sockets' parent, and the context of their connections to this
    // endpoint: it outlives them.
    QObject owner_;
    std::vector<std::unique_ptr<QTcpServer>> servers_;
    std::vector<Place> places_;
    std::vector<Client> clients_;
    bool refusing_ = false;
    std::string lastweight_;
    std::size_t lastrow_ = 0;
};

}  // namespace

std::unique_ptr<Endpoint> makesystemendpoint(const State& s) { return std::make_unique<QtEndpoint>(s); }

}  // namespace qan
