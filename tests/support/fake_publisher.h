// A publisher for core tests: what it was asked to send is recorded, and
// the test plays the broker: connects, loses, acknowledges.
#pragma once

#include <string>
#include <vector>

#include "mqtt/publisher.h"

namespace qan::test {

class FakePublisher : public Publisher {
public:
    struct Sent {
        std::string topic, payload;
        int qos;
        bool retain;
        int number;
    };
    std::vector<BrokerSettings> connects;
    std::vector<Sent> sent;
    int disconnects = 0;
    bool up = false;

    void connect(const BrokerSettings& settings) override { connects.push_back(settings); }
    void disconnect() override {
        ++disconnects;
        up = false;
    }
    std::optional<int> publish(const std::string& topic, const std::string& payload, int qos, bool retain) override {
        if (!up) return std::nullopt;
        sent.push_back({topic, payload, qos, retain, next});
        return next++;
    }

    // The broker's side.
    void accept() {
        up = true;
        connected();
    }
    void drop(const std::string& cause = "the connection was lost") {
        up = false;
        lost({cause, ""});
    }
    // Acknowledges every QoS 1 message sent so far, in one run.
    void acknowledgeall() {
        std::vector<int> numbers;
        for (const Sent& message : sent)
            if (message.qos == 1 && message.number > acknowledgedto) numbers.push_back(message.number);
        if (!sent.empty()) acknowledgedto = sent.back().number;
        if (!numbers.empty()) acknowledged(numbers);
    }
    // The payloads sent on topics ending in `kind`, in order.
    std::vector<std::string> payloads(const std::string& kind) const {
        std::vector<std::string> found;
        for (const Sent& message : sent)
            if (message.topic.ends_with("/" + kind)) found.push_back(message.payload);
        return found;
    }

private:
    int next = 1;
    int acknowledgedto = 0;
};

}  // namespace qan::test
