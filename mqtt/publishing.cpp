#include "mqtt/publishing.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <random>

#include "core/state.h"
#include "endpoint/json.h"
#include "endpoint/live.h"
#include "i18n/translate.h"
#include "mqtt/messages.h"
#include "mqtt/outbox.h"
#include "mqtt/publisher.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/secret.h"
#include "ui/fileerror.h"
#include "ui/log.h"
#include "ui/window.h"

namespace qan {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t defaultoutbox = 100000;
constexpr auto firstdelay = 1000ms;
constexpr auto lastdelay = 60000ms;
// At most ten live weights a second: each moves the next one's time on by
// the gap, and one may come this much early, so that a line of ten frames a
// second, with the scheduling's jitter, has every frame's weight go out.
constexpr auto weightgap = 100ms;
constexpr auto weightearly = 10ms;

bool thispc(const std::string& host) { return host == "localhost" || host == "127.0.0.1" || host == "::1"; }

std::string waitingtext(const State& s) {
    return std::to_string(s.broker.outbox.waiting.size()) + " " + translate("message(s) waiting");
}

std::string where(const BrokerSettings& settings) { return settings.host + ":" + std::to_string(settings.port); }

// The settings as the publisher takes them, or the cause why they cannot be used.
struct Reading {
    BrokerSettings settings;
    std::string cause;
    std::string detail;
};

Reading readsettings(const State& s) {
    Reading r;
    BrokerSettings& b = r.settings;
    b.host = s.settings.get("mqtthost");
    const std::string tls = s.settings.get("mqtttls");
    b.tls = tls.empty() ? !thispc(b.host) : tls != "0";
    const std::string port = s.settings.get("mqttport");
    if (port.empty()) {
        b.port = b.tls ? 8883 : 1883;
    } else if (const auto number = liveportnumber(port)) {
        b.port = *number;
    } else {
        r.cause = "the port number is not one from 1 to 65535";
        r.detail = port;
    }
    b.cafile = s.settings.get("mqttca");
    b.certfile = s.settings.get("mqttcert");
    b.keyfile = s.settings.get("mqttkey");
    if (r.cause.empty() && b.certfile.empty() != b.keyfile.empty())
        r.cause = "the certificate and its key come together";
    b.user = s.settings.get("mqttuser");
    b.password = s.broker.password;
    b.clientid = "qan-" + s.broker.run;
    if (!s.broker.messagesonly) {
        b.willtopic = s.broker.prefix + "/status";
        b.willpayload = "offline";
    }
    if (r.cause.empty() && !prefixfault(s.broker.prefix).empty()) {
        r.cause = prefixfault(s.broker.prefix);
        r.detail = s.broker.prefix;
    }
    return r;
}

void hand(State& s, OutboxMessage& message) {
    if (const auto number = s.publisher->publish(message.topic, message.payload, 1, false)) {
        message.handed = true;
        s.broker.inflight[*number] = message.id;
    }
}

// Before the weight it tells of, so that Home Assistant has the sensor when
// the weight arrives; again when the unit changed.
void announce(State& s) {
    const std::string config = discoverymessage(s.broker.prefix, s.scalenumber, s.settings.get("unit"));
    std::string& sent = s.broker.announced[s.scalenumber];
    if (sent == config) return;
    if (s.publisher->publish(discoverytopic(s.broker.prefix, s.scalenumber), config, 1, true)) sent = config;
}

void publishweight(State& s) {
    if (!s.scaleknown) return;
    const std::string json = weightjson(s);
    s.broker.weightdue = false;
    if (json == s.broker.weightsent) return;
    const auto now = s.clock->uptime();
    if (now + weightearly < s.broker.weightat) {
        s.broker.weightdue = true;
        return;
    }
    if (s.settings.get("mqttdiscovery") == "1") announce(s);
    s.publisher->publish(topic(s.broker.prefix, s.scalenumber, "weight"), json, 0, true);
    s.broker.weightsent = json;
    s.broker.weightat = std::max(now, s.broker.weightat) + weightgap;
}

void connected(State& s) {
    Broker& b = s.broker;
    b.end = BrokerEnd::connected;
    b.delay = 0ms;
    b.cause.clear();
    b.detail.clear();
    const Reading r = readsettings(s);
    debug("broker reached: " + where(r.settings));
    log(s, translate("The broker is reached:") + " " + where(r.settings) + ", " + waitingtext(s));
    if (!b.messagesonly) {
        s.publisher->publish(r.settings.willtopic, "online", 1, true);
        b.weightsent.clear();
        b.announced.clear();
        publishweight(s);
    }
    sendwaiting(s);
}

// A connection gone takes what it was handed with it: the next one sends
// again whatever it did not acknowledge.
void forgethanded(Broker& b) {
    b.inflight.clear();
    for (OutboxMessage& message : b.outbox.waiting) message.handed = false;
}

void lost(State& s, const BrokerProblem& problem) {
    Broker& b = s.broker;
    const bool reached = b.end == BrokerEnd::connected;
    // A broker away for a day is told once, not at every try: again only
    // when the cause changes.
    const bool told = !reached && b.end == BrokerEnd::connecting && b.cause == problem.cause;
    b.end = BrokerEnd::waiting;
    b.cause = problem.cause;
    b.detail = problem.detail;
    forgethanded(b);
    b.delay = b.delay == 0ms ? firstdelay : std::min<std::chrono::milliseconds>(lastdelay, 2 * b.delay);
    // A site's PCs that lost the broker together do not come back together.
    static std::minstd_rand jitter{std::random_device{}()};
    const auto spread = std::uniform_int_distribution<long long>(-b.delay.count() / 5, b.delay.count() / 5)(jitter);
    b.retryat = s.clock->uptime() + b.delay + std::chrono::milliseconds(spread);
    debug("broker " + std::string(reached ? "lost" : "not reached") + ": " + problem.cause +
          (problem.detail.empty() ? "" : ": " + problem.detail));
    if (told) return;
    log(s, translate(reached ? "The broker is lost:" : "The broker cannot be reached:") + " " +
               translate(problem.cause) + (problem.detail.empty() ? "" : " (" + problem.detail + ")") + "; " +
               translate("tried again in") + " " + std::to_string((b.delay.count() + 999) / 1000) + " s, " +
               waitingtext(s));
}

void acknowledged(State& s, const std::vector<int>& numbers) {
    std::vector<std::string> ids;
    for (const int number : numbers) {
        const auto found = s.broker.inflight.find(number);
        if (found == s.broker.inflight.end()) continue;
        ids.push_back(found->second);
        s.broker.inflight.erase(found);
    }
    try {
        settlemessages(s.broker.outbox, ids, true);
    } catch (const std::exception& error) {
        // It waits again at the next start and goes out twice, under its id.
        debug(std::string("outbox not written: ") + error.what());
    }
}

void tryconnect(State& s) {
    const Reading r = readsettings(s);
    s.broker.end = BrokerEnd::connecting;
    s.publisher->connected = [&s] { connected(s); };
    s.publisher->lost = [&s](const BrokerProblem& problem) { lost(s, problem); };
    s.publisher->acknowledged = [&s](const std::vector<int>& numbers) { acknowledged(s, numbers); };
    s.publisher->connect(r.settings);
}

// Publishes with the host the setting holds now.
void begin(State& s) {
    Broker& b = s.broker;
    const Reading r = readsettings(s);
    b.cause = r.cause;
    b.detail = r.detail;
    if (!r.cause.empty()) {
        b.end = BrokerEnd::failed;
        debug("not publishing: " + r.cause + (r.detail.empty() ? "" : ": " + r.detail));
        log(s, translate("The broker cannot be used:") + " " + translate(r.cause) +
                   (r.detail.empty() ? "" : " (" + r.detail + ")"));
        return;
    }
    if (!s.publisher) {
        b.end = BrokerEnd::nopublisher;
        debug("nothing published: this run has no publisher");
        return;
    }
    b.delay = 0ms;
    log(s, translate("Publishing to the broker") + " " + where(r.settings) + ", " + waitingtext(s));
    tryconnect(s);
}

}  // namespace

void startbroker(State& s) {
    Broker& b = s.broker;
    b.host = s.settings.get("mqtthost");
    const std::string prefix = s.settings.get("mqttprefix");
    b.prefix = prefix.empty() ? "qan/" + s.pcname : prefix;
    std::random_device random;
    char run[17];
    std::snprintf(run, sizeof run, "%08x%08x", random(), random());
    b.run = run;
    b.outbox.path = utf8path(std::string(outboxfile));
    const std::string limit = s.settings.get("mqttoutbox");
    b.outbox.limit = defaultoutbox;
    if (!limit.empty() && limit.size() <= 9 &&
        std::all_of(limit.begin(), limit.end(), [](char c) { return c >= '0' && c <= '9'; }))
        b.outbox.limit = std::stoul(limit);
    // What an earlier run left waits whether or not this one publishes.
    try {
        const OutboxLoad load = loadoutbox(b.outbox);
        if (load.damaged > 0)
            log(s, translate("The outbox was damaged:") + " " + std::to_string(load.damaged) + " " +
                       translate("line(s) kept in") + " " + displaytext(utf8text(load.kept)));
    } catch (const std::exception& error) {
        b.end = BrokerEnd::failed;
        b.cause = "the outbox cannot be read";
        log(s, withcause(translate("The broker cannot be used:") + " " + translate(b.cause), error));
        return;
    }
    if (!b.host.empty() && !s.settings.get("mqttuser").empty()) {
        // Kept where `--set-password mqtt` put it; without it the broker
        // decides, and its refusal is told as any other.
        std::string problem;
        if (const auto password = readsecret("mqtt", problem, s.settings.get("mqttpasswordfile")))
            b.password = *password;
        else if (!problem.empty())
            log(s, translate("The broker's password cannot be read:") + " " + problem);
    }
    if (!b.host.empty()) begin(s);
}

void switchbroker(State& s) {
    Broker& b = s.broker;
    if (!s.settings.get("mqtthost").empty()) {
        stopbroker(s);
        s.settings["mqtthost"] = "";
        b.end = BrokerEnd::off;
        debug("publishing off");
        log(s, translate("Publishing to the broker is off"));
        return;
    }
    if (b.host.empty() || b.end == BrokerEnd::failed) {
        debug("nothing published: no host is set");
        return;
    }
    s.settings["mqtthost"] = b.host;
    begin(s);
}

void askbrokerpassword(State& s) {
    const std::string user = s.settings.get("mqttuser");
    debug("broker password asked");
    s.window->askpassword(translate("Broker password"),
                          user.empty() ? translate("No user is set for the broker (mqttuser in the settings file): "
                                                   "the password is used once one is.")
                                       : translate("The password of the broker's user") + " " + user);
}

void storebrokerpassword(State& s, const std::string& password) {
    // The dialog takes no empty one: removing it is the command line's.
    if (password.empty()) return;
    try {
        writesecret("mqtt", password, s.settings.get("mqttpasswordfile"));
    } catch (const std::exception& error) {
        debug(std::string("broker password not stored: ") + error.what());
        log(s, translate("The broker's password is not stored:") + " " + error.what());
        return;
    }
    Broker& b = s.broker;
    b.password = password;
    debug("broker password stored");
    log(s, translate("The broker's password is stored"));
    if (b.end != BrokerEnd::connected && b.end != BrokerEnd::connecting && b.end != BrokerEnd::waiting) return;
    stopbroker(s);
    begin(s);
}

void brokerpass(State& s) {
    Broker& b = s.broker;
    if (b.end == BrokerEnd::waiting && s.clock->uptime() >= b.retryat) tryconnect(s);
    if (b.end == BrokerEnd::connected && !b.messagesonly) publishweight(s);
}

void stopbroker(State& s) {
    if (s.broker.end == BrokerEnd::connected && !s.broker.messagesonly)
        s.publisher->publish(s.broker.prefix + "/status", "offline", 1, true);
    if (s.publisher && (s.broker.end == BrokerEnd::connected || s.broker.end == BrokerEnd::connecting ||
                        s.broker.end == BrokerEnd::waiting))
        s.publisher->disconnect();
    forgethanded(s.broker);
}

std::optional<std::string> queuebroker(State& s, std::string_view kind,
                                       const std::function<std::string(const std::string& id)>& payload) {
    Broker& b = s.broker;
    if (b.end == BrokerEnd::off || b.end == BrokerEnd::failed || b.end == BrokerEnd::nopublisher) return std::nullopt;
    const std::string id = messageid(b.run, ++b.count);
    try {
        if (!queuemessage(b.outbox, {id, topic(b.prefix, s.scalenumber, kind), payload(id)})) {
            if (!b.fulltold) log(s, translate("The outbox is full: new messages wait in the CSV files only"));
            b.fulltold = true;
            return std::nullopt;
        }
    } catch (const std::exception& error) {
        log(s, withcause(translate("The outbox cannot be written"), error));
        return std::nullopt;
    }
    b.fulltold = false;
    return id;
}

void voidbroker(State& s, const std::string& id) {
    try {
        settlemessage(s.broker.outbox, id, false);
    } catch (const std::exception& error) {
        debug(std::string("outbox not written: ") + error.what());
    }
}

void sendwaiting(State& s) {
    if (s.broker.end != BrokerEnd::connected) return;
    for (OutboxMessage& message : s.broker.outbox.waiting)
        if (!message.handed) hand(s, message);
}

}  // namespace qan
