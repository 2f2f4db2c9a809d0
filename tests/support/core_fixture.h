// The state record wired to the fakes, with default settings and the
// diagnostic output captured.
#pragma once

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "app/state.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_window.h"
#include "tests/support/scripted_port.h"

namespace qan::test {

class CoreTest : public ::testing::Test {
protected:
    CoreTest() : saved_(std::cout.rdbuf(out.rdbuf())) {
        s.window = &window;
        s.clock = &clock;
        s.makeport = scriptedports(port, &made);
        s.settings["language"] = "en";
        s.settings["unit"] = "kg";
        s.settings["comport"] = "<please choose>";
        s.settings["channel"] = "01";
        s.settings["baudrate"] = "9600";
        s.settings["folder"] = ".";
    }
    ~CoreTest() override { std::cout.rdbuf(saved_); }

    // The diagnostic lines written so far.
    std::vector<std::string> debuglines() const {
        std::vector<std::string> lines;
        std::istringstream text(out.str());
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        return lines;
    }
    // The log panel's lines, oldest first.
    std::vector<std::string> loglines() const {
        std::vector<std::string> lines;
        std::istringstream text(s.messages);
        for (std::string line; std::getline(text, line);) lines.insert(lines.begin(), line);
        return lines;
    }

    std::ostringstream out;
    FakeWindow window;
    FakeClock clock;
    std::shared_ptr<PortScript> port = std::make_shared<PortScript>();
    std::vector<std::string> made;  // "name speed" of every port object made
    State s;

private:
    std::streambuf* saved_;
};

}  // namespace qan::test
