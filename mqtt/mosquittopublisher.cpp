// The publisher on libmosquitto, driven from the Qt loop the window waits
// in: the library has no thread of its own. Notifiers watch its socket (for
// writing only while it has something to send), a timer its keep-alive; Qt
// looks the name up first, so a name server that does not answer never
// holds the window. What the library reports from inside its calls reaches
// the core after them, never from within. The same on Windows, where the
// notifiers watch a Winsock socket and the system's certificates are its
// "ROOT" store, handed to OpenSSL in a TLS context of the publisher's own.
#ifdef _WIN32
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <wincrypt.h>
// clang-format on
#include <io.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#else
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <QHostAddress>
#include <QHostInfo>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mqtt/mosquittolibrary.h"
#include "mqtt/systempublisher.h"
#include "platform/files.h"
#include "platform/systemerror.h"
#include "ui/log.h"

namespace qan {

namespace {

using namespace std::chrono_literals;

constexpr int keepalive = 30;  // seconds
constexpr auto misctime = 1s;
// For the CONNACK, the name's lookup included.
constexpr auto answertime = 10s;
// The goodbye's bound: what is queued goes out first, within this.
constexpr auto flushtime = 200ms;
// Packets read in one go at most, so the window is not held up.
constexpr int maxread = 1000;
#ifndef _WIN32
// Debian's folder of the trusted certificates, hashed.
constexpr const char* systemcertificates = "/etc/ssl/certs";
#endif
// CONNACK codes of MQTT 3.1.1 that speak of the user.
constexpr int badcredentials = 4;
constexpr int notauthorised = 5;

// Whether `socket` is ready for `events` within `ms`.
bool waitfor(int socket, short events, int ms) {
    if (socket < 0) return false;
#ifdef _WIN32
    WSAPOLLFD polled{static_cast<SOCKET>(socket), events, 0};
    return WSAPoll(&polled, 1, ms) > 0 && (polled.revents & events);
#else
    pollfd polled{socket, events, 0};
    return poll(&polled, 1, ms) > 0 && (polled.revents & events);
#endif
}

bool says(const std::string& text, const char* words) { return text.find(words) != std::string::npos; }

class MosquittoPublisher : public Publisher {
public:
    MosquittoPublisher() {
        misc.setInterval(misctime);
        QObject::connect(&misc, &QTimer::timeout, &guard, [this] {
            if (m) step(mosquitto_loop_misc(m));
        });
        answer.setSingleShot(true);
        answer.setInterval(answertime);
        QObject::connect(&answer, &QTimer::timeout, &guard, [this] { noanswer(); });
    }
    ~MosquittoPublisher() override {
        close(false);
        if (initialised) mosquitto_lib_cleanup();
    }

    void connect(const BrokerSettings& settings) override {
        close(true);
        const int mine = attempt;
        if (const std::optional<std::string> missing = loadmosquitto()) {
            // Told after this call, as every failure is.
            QTimer::singleShot(0, &guard, [this, mine, problem = BrokerProblem{"the MQTT library cannot be loaded",
                                                                               *missing}] {
                if (mine == attempt) fail(problem);
            });
            return;
        }
        // OpenSSL's start is the library's: a run that publishes nothing is spared it.
        if (!initialised) initialised = mosquitto_lib_init() == MOSQ_ERR_SUCCESS;
        wanted = settings;
        answer.start();
        lookup =
            QHostInfo::lookupHost(QString::fromStdString(settings.host), &guard, [this, mine](const QHostInfo& info) {
                if (mine == attempt) found(info);
            });
    }

    void disconnect() override { close(true); }

    std::optional<int> publish(const std::string& topic, const std::string& payload, int qos, bool retain) override {
        if (!m || !up) return std::nullopt;
        int number = 0;
        const int rc =
            mosquitto_publish(m, &number, topic.c_str(), static_cast<int>(payload.size()), payload.data(), qos, retain);
        if (rc != MOSQ_ERR_SUCCESS) return std::nullopt;
        watchwriting();
        return number;
    }

private:
    struct Drop {
        int rc;
        int error;
    };

    void found(const QHostInfo& info) {
        lookup = -1;
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
            return fail({"host not found", info.errorString().toStdString()});
        // Without TLS the address found is taken, with no second lookup; TLS
        // checks the certificate against the name, so the library gets the
        // name, which the resolver answered a moment ago.
        const std::string address = wanted.tls ? wanted.host : info.addresses().front().toString().toStdString();
        m = mosquitto_new(wanted.clientid.c_str(), true, this);
        if (!m) return fail({"the connection was lost", systemerror(errno)});
        mosquitto_connect_callback_set(m, [](mosquitto*, void* self, int rc) { of(self).connack(rc); });
        mosquitto_disconnect_callback_set(m, [](mosquitto*, void* self, int rc) { of(self).dropped(rc); });
        mosquitto_publish_callback_set(m, [](mosquitto*, void* self, int number) { of(self).published(number); });
        mosquitto_log_callback_set(m, [](mosquitto*, void* self, int level, const char* text) {
            if (level & (MOSQ_LOG_ERR | MOSQ_LOG_WARNING)) of(self).said = text;
        });
        if (const auto problem = configure()) return fail(*problem);
        errno = 0;
        const int rc = mosquitto_connect_async(m, address.c_str(), wanted.port, keepalive);
        const int error = errno;
        // Winsock (Wine's, to the loopback address) tells of a refusal at
        // once, as a reset of the CONNECT the library sends right after its
        // connect(): nothing came from the broker, so it was refused.
        if (rc == MOSQ_ERR_CONN_LOST && connectionreset(error)) return fail({"connection refused", systemerror(error)});
        if (rc != MOSQ_ERR_SUCCESS) return fail(problem(rc, error));
        watch();
        misc.start();
        deliver();
    }

    std::optional<BrokerProblem> configure() {
        const auto library = [](int rc) { return std::string(mosquitto_strerror(rc)); };
        int rc = MOSQ_ERR_SUCCESS;
        if (!wanted.willtopic.empty())
            rc = mosquitto_will_set(m, wanted.willtopic.c_str(), static_cast<int>(wanted.willpayload.size()),
                                    wanted.willpayload.data(), 1, true);
        if (rc != MOSQ_ERR_SUCCESS) return BrokerProblem{"the broker refused the connection", library(rc)};
        if (!wanted.user.empty()) {
            rc = mosquitto_username_pw_set(m, wanted.user.c_str(),
                                           wanted.password.empty() ? nullptr : wanted.password.c_str());
            if (rc != MOSQ_ERR_SUCCESS) return BrokerProblem{"user or password refused", library(rc)};
        }
        if (!wanted.tls) return std::nullopt;
        // The library only says its arguments are invalid: the file is named here.
        for (const std::string* path : {&wanted.cafile, &wanted.certfile, &wanted.keyfile}) {
            if (path->empty()) continue;
#ifdef _WIN32
            const bool readable = _waccess(utf8path(*path).c_str(), 4 /* read */) == 0;
#else
            const bool readable = access(path->c_str(), R_OK) == 0;
#endif
            if (!readable) return BrokerProblem{"the TLS settings cannot be used", *path + ": " + systemerror(errno)};
        }
#ifdef _WIN32
        return owncontext();
#else
        const auto file = [](const std::string& path) { return path.empty() ? nullptr : path.c_str(); };
        // The system's store alone turns TLS on; mosquitto_tls_set, needed
        // only for a CA file or this PC's certificate, takes no call without
        // a CA file or folder, so it gets the system's folder then.
        if (wanted.cafile.empty()) rc = mosquitto_int_option(m, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        if (rc == MOSQ_ERR_SUCCESS && (!wanted.cafile.empty() || !wanted.certfile.empty()))
            rc = mosquitto_tls_set(m, file(wanted.cafile), wanted.cafile.empty() ? systemcertificates : nullptr,
                                   file(wanted.certfile), file(wanted.keyfile), nullptr);
        if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_tls_opts_set(m, 1 /* SSL_VERIFY_PEER */, "tlsv1.2", nullptr);
        if (rc != MOSQ_ERR_SUCCESS) return BrokerProblem{"the TLS settings cannot be used", library(rc)};
        return std::nullopt;
#endif
    }

#ifdef _WIN32
    // The library's own context would look for the system's certificates in
    // OpenSSL's default folder, which Windows does not fill, and opens files
    // by the ANSI code page. So the context is made here, with what the
    // library would have set: TLS 1.2 at least, the peer verified, the name
    // checked (by OpenSSL here, not by the library's callback, which it sets
    // only on a context of its own). It still sends the name for SNI.
    std::optional<BrokerProblem> owncontext() {
        const auto unusable = [](const std::string& what) {
            std::string detail = what;
            if (const unsigned long error = ERR_get_error()) {
                char text[256];
                ERR_error_string_n(error, text, sizeof text);
                detail += ": " + std::string(text);
            }
            ERR_clear_error();
            return BrokerProblem{"the TLS settings cannot be used", detail};
        };
        ERR_clear_error();
        const std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
        if (!context) return unusable("no TLS context");
        SSL_CTX* c = context.get();
        SSL_CTX_set_options(c, SSL_OP_NO_COMPRESSION);
        if (SSL_CTX_set_min_proto_version(c, TLS1_2_VERSION) != 1) return unusable("no TLS 1.2");
        SSL_CTX_set_verify(c, SSL_VERIFY_PEER, nullptr);
        // An encrypted key is refused, not asked for at a console there is none of.
        SSL_CTX_set_default_passwd_cb(c, [](char*, int, int, void*) { return 0; });
        X509_VERIFY_PARAM* check = SSL_CTX_get0_param(c);
        X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        // An address is looked for among the certificate's addresses, a name among its names.
        if (X509_VERIFY_PARAM_set1_ip_asc(check, wanted.host.c_str()) != 1) {
            ERR_clear_error();
            if (X509_VERIFY_PARAM_set1_host(check, wanted.host.c_str(), wanted.host.size()) != 1)
                return unusable(wanted.host);
        }
        if (!wanted.cafile.empty()) {
            if (SSL_CTX_load_verify_file(c, wanted.cafile.c_str()) != 1) return unusable(wanted.cafile);
        } else if (const auto problem = systemroots(SSL_CTX_get_cert_store(c))) {
            return problem;
        }
        if (!wanted.certfile.empty()) {
            if (SSL_CTX_use_certificate_chain_file(c, wanted.certfile.c_str()) != 1) return unusable(wanted.certfile);
            if (SSL_CTX_use_PrivateKey_file(c, wanted.keyfile.c_str(), SSL_FILETYPE_PEM) != 1)
                return unusable(wanted.keyfile);
            if (SSL_CTX_check_private_key(c) != 1) return unusable(wanted.keyfile);
        }
        // Without this the library asks for a CA file beside the context;
        // it takes a reference of its own to the context.
        int rc = mosquitto_int_option(m, MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, 0);
        if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_void_option(m, MOSQ_OPT_SSL_CTX, c);
        if (rc != MOSQ_ERR_SUCCESS) return BrokerProblem{"the TLS settings cannot be used", mosquitto_strerror(rc)};
        return std::nullopt;
    }

    // Windows' trusted roots, which OpenSSL does not read by itself.
    static std::optional<BrokerProblem> systemroots(X509_STORE* store) {
        HCERTSTORE roots = CertOpenSystemStoreW(0, L"ROOT");
        if (!roots)
            return BrokerProblem{"the TLS settings cannot be used",
                                 "the system's trusted certificates: " + systemerror(static_cast<int>(GetLastError()))};
        int added = 0;
        for (PCCERT_CONTEXT certificate = CertEnumCertificatesInStore(roots, nullptr); certificate;
             certificate = CertEnumCertificatesInStore(roots, certificate)) {
            const unsigned char* der = certificate->pbCertEncoded;
            if (X509* x509 = d2i_X509(nullptr, &der, static_cast<long>(certificate->cbCertEncoded))) {
                if (X509_STORE_add_cert(store, x509) == 1) ++added;
                X509_free(x509);
            }
        }
        CertCloseStore(roots, 0);
        // One OpenSSL cannot read leaves a complaint that is not the connection's.
        ERR_clear_error();
        debug("the system's trusted certificates: " + std::to_string(added));
        return std::nullopt;
    }
#endif

    // Why a call failed or the connection ended, from what the library
    // returned, the system's error and the library's last complaint.
    BrokerProblem problem(int rc, int error) const {
        if (rc == MOSQ_ERR_EAI) return {"host not found", mosquitto_strerror(rc)};
        if (says(said, "certificate verify failed")) return {"the certificate is not trusted", said};
        if (rc == MOSQ_ERR_TLS && !up && (says(said, "Unable to load") || says(said, "Unable to set")))
            return {"the TLS settings cannot be used", said};
        if (rc == MOSQ_ERR_ERRNO && connectionrefused(error)) return {"connection refused", systemerror(error)};
        if (rc == MOSQ_ERR_TLS && !said.empty()) return {"the connection was lost", said};
        return {"the connection was lost", rc == MOSQ_ERR_ERRNO && error ? systemerror(error) : mosquitto_strerror(rc)};
    }

    void connack(int rc) {
        if (rc == 0) {
            up = true;
            answer.stop();
            events.push_back([this] {
                if (connected) connected();
            });
            return;
        }
        refused = BrokerProblem{rc == badcredentials || rc == notauthorised ? "user or password refused"
                                                                            : "the broker refused the connection",
                                mosquitto_connack_string(rc)};
    }
    void dropped(int rc) {
        if (rc != MOSQ_ERR_SUCCESS && !drop) drop = Drop{rc, errno};
    }
    void published(int number) {
        if (acks.empty())
            events.push_back([this] {
                const std::vector<int> numbers = std::move(acks);
                acks.clear();
                if (acknowledged) acknowledged(numbers);
            });
        acks.push_back(number);
    }

    // After each call into the library: a failure closes, and the core
    // hears what happened.
    void step(int rc) {
        const int error = errno;
        if (!m) return;
        std::optional<BrokerProblem> ended = refused;
        if (!ended && drop) ended = problem(drop->rc, drop->error);
        if (!ended && rc != MOSQ_ERR_SUCCESS) ended = problem(rc, error);
        if (!ended && mosquitto_socket(m) < 0) ended = problem(MOSQ_ERR_CONN_LOST, 0);
        if (ended) return fail(*ended);
        watchwriting();
        deliver();
    }

    void ready() {
        if (!m) return;
        // A connect that failed leaves its cause as the socket's error;
        // Winsock's read after it tells only of a connection lost.
        if (!up) {
            int pending = 0;
            socklen_t size = sizeof pending;
            if (getsockopt(mosquitto_socket(m), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&pending), &size) == 0 &&
                pending != 0)
                return fail(problem(MOSQ_ERR_ERRNO, pending));
        }
        // A TLS handshake goes on in the reading call, whichever way the
        // socket is ready; one with nothing to read returns at once.
        int rc = mosquitto_loop_read(m, 1);
        // All that waits is read before the core hears of it, so a run of
        // PUBACKs is settled in one write of the outbox.
        for (int more = 0; rc == MOSQ_ERR_SUCCESS && m && more < maxread && readable(); ++more)
            rc = mosquitto_loop_read(m, 1);
        if (rc == MOSQ_ERR_SUCCESS && m && mosquitto_socket(m) >= 0 && mosquitto_want_write(m))
            rc = mosquitto_loop_write(m, 1);
        step(rc);
    }

    bool readable() const { return waitfor(mosquitto_socket(m), POLLIN, 0); }

    void noanswer() {
        if (up) return;
        if (lookup >= 0) return fail({"host not found", "no answer from the name server within 10 s"});
        fail({"no answer from the broker", "no CONNACK within 10 s"});
    }

    void fail(const BrokerProblem& problem) {
        close(false);
        events.push_back([this, problem] {
            if (lost) lost(problem);
        });
        deliver();
    }

    void deliver() {
        if (delivering) return;
        delivering = true;
        while (!events.empty()) {
            const std::function<void()> event = std::move(events.front());
            events.pop_front();
            event();
        }
        delivering = false;
    }

    void watch() {
        const int socket = mosquitto_socket(m);
        if (socket < 0) return;
        reader = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
        writer = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Write);
        QObject::connect(reader.get(), &QSocketNotifier::activated, &guard, [this] { ready(); });
        QObject::connect(writer.get(), &QSocketNotifier::activated, &guard, [this] { ready(); });
        watchwriting();
    }
    void watchwriting() {
        if (writer) writer->setEnabled(m && mosquitto_want_write(m));
    }
    // A notifier may be the one whose signal runs now: it goes once that is over.
    static void unwatch(std::unique_ptr<QSocketNotifier>& notifier) {
        if (!notifier) return;
        notifier->setEnabled(false);
        notifier.release()->deleteLater();
    }

    // With a goodbye, what is queued goes out, then the DISCONNECT that
    // keeps the broker from publishing the will; all within the bound.
    void close(bool goodbye) {
        ++attempt;
        if (lookup >= 0) QHostInfo::abortHostLookup(lookup);
        lookup = -1;
        answer.stop();
        misc.stop();
        if (!m) return;
        if (goodbye && mosquitto_socket(m) >= 0 && mosquitto_disconnect(m) == MOSQ_ERR_SUCCESS) flush();
        unwatch(reader);
        unwatch(writer);
        mosquitto_destroy(m);
        m = nullptr;
        up = false;
        refused.reset();
        drop.reset();
        said.clear();
    }
    void flush() {
        const auto end = std::chrono::steady_clock::now() + flushtime;
        while (mosquitto_socket(m) >= 0 && mosquitto_want_write(m)) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left <= 0ms) return;
            if (!waitfor(mosquitto_socket(m), POLLOUT, static_cast<int>(left.count()))) return;
            if (mosquitto_loop_write(m, 1) != MOSQ_ERR_SUCCESS) return;
        }
    }

    static MosquittoPublisher& of(void* self) { return *static_cast<MosquittoPublisher*>(self); }

    QObject guard;  // the context of every Qt connection: first made, last gone
    QTimer misc;
    QTimer answer;
    std::unique_ptr<QSocketNotifier> reader;
    std::unique_ptr<QSocketNotifier> writer;
    BrokerSettings wanted;
    mosquitto* m = nullptr;
    int lookup = -1;
    int attempt = 0;  // a lookup's answer for an attempt given up is not heard
    bool initialised = false;
    bool up = false;  // the broker's CONNACK accepted
    bool delivering = false;
    std::optional<BrokerProblem> refused;
    std::optional<Drop> drop;
    std::string said;  // the library's last error or warning
    std::deque<std::function<void()>> events;
    std::vector<int> acks;  // read, the core not yet told
};

}  // namespace

std::unique_ptr<Publisher> makesystempublisher() { return std::make_unique<MosquittoPublisher>(); }

}  // namespace qan
