// The site's broker as the core sees it: one MQTT connection that publishes
// and tells what became of it. One implementation on libmosquitto, driven
// from the Qt loop (mqtt/mosquittopublisher.cpp); the core tests use a fake.
// Nothing is ever received: what the broker sends reaches no scale.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qan {

// How to reach the broker, from the settings.
struct BrokerSettings {
    std::string host;
    std::uint16_t port = 0;
    bool tls = true;
    std::string cafile;    // empty: the system's trusted certificates
    std::string certfile;  // the client's certificate and key, both or neither
    std::string keyfile;
    std::string user;  // empty: none
    std::string password;
    std::string clientid;
    // Published retained by the broker when the connection ends without a
    // goodbye; empty: none.
    std::string willtopic;
    std::string willpayload;
};

// Why a connection failed or was lost: `cause` a catalogue key, shown
// translated; `detail`, from the library or the system, shown as it is.
struct BrokerProblem {
    std::string cause;
    std::string detail;
};

class Publisher {
public:
    virtual ~Publisher() = default;

    // Starts connecting; the answer comes as `connected` or `lost`. A
    // connection already there is closed first, without its will.
    virtual void connect(const BrokerSettings& settings) = 0;
    // Closes the connection with a goodbye, so the will is not published.
    virtual void disconnect() = 0;
    // Hands a message over while connected: its number, which `acknowledged`
    // names once the broker has it (QoS 1); nothing when it cannot be sent.
    virtual std::optional<int> publish(const std::string& topic, const std::string& payload, int qos, bool retain) = 0;

    // Set by the core before connect.
    std::function<void()> connected;
    std::function<void(const BrokerProblem&)> lost;
    // The numbers of the acknowledgements read together, so that a run of
    // them costs the outbox one write.
    std::function<void(const std::vector<int>& numbers)> acknowledged;
};

}  // namespace qan
