// The state record wired to the fakes, with default settings and the
// diagnostic output captured.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "core/state.h"
#include "link/connection.h"
#include "link/reader.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_window.h"
#include "tests/support/scripted_port.h"
#include "ui/log.h"

namespace qan::test {

class CoreTest : public ::testing::Test {
protected:
    CoreTest() : saved_(takedebuglines([this](const std::string& line) { out << line << '\n'; })) {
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
    ~CoreTest() override { takedebuglines(saved_); }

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
    bool logged(const std::string& line) const {
        const std::vector<std::string> lines = loglines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // Connects through the Connect button on `entry`, channel unchanged, unless
    // still connected; then forgets what the connect did to the port (the
    // channel it sent, its pauses) and the log.
    void connect(const std::string& entry = "COM1") {
        if (!s.isRun) {
            window.inputs["comport"] = entry;
            window.inputs["-channel-"] = s.settings.get("channel");
            connectdisconnect(s, window.inputs);
            ASSERT_TRUE(s.isRun);
        }
        port->calls.clear();
        port->writes.clear();
        clock.sleeps.clear();
        s.messages.clear();
    }
    // Calls the reader once per loop pass, as the loop does while connected,
    // until `done` holds (by default: the scripted reads are used up), the
    // link is down or `limit` calls are made; returns the calls made.
    int drain(const std::function<bool()>& done = {}, int limit = 1000) {
        int calls = 0;
        for (; s.isRun && calls < limit && !(done ? done() : port->reads.empty()); ++calls) readData(s);
        return calls;
    }

    std::ostringstream out;
    FakeWindow window;
    FakeClock clock;
    std::shared_ptr<PortScript> port = std::make_shared<PortScript>();
    std::vector<std::string> made;  // "name speed" of every port object made
    State s;

private:
    DebugLines saved_;
};

}  // namespace qan::test
