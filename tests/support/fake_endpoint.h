// An endpoint for core tests: the ports it was asked to listen on and its
// closes and the changes it was told of are recorded; the problem it reports is set by the test.
#pragma once

#include <cstdint>
#include <vector>

#include "endpoint/endpoint.h"

namespace qan::test {

class FakeEndpoint : public Endpoint {
public:
    std::vector<std::uint16_t> listened;
    int closes = 0;
    int changes = 0;
    bool listening = false;
    ListenProblem refusal;  // what listen() reports

    ListenProblem listen(std::uint16_t port) override {
        listened.push_back(port);
        listening = !refusal;
        return refusal;
    }
    void close() override {
        ++closes;
        listening = false;
    }
    void changed() override { ++changes; }
};

}  // namespace qan::test
