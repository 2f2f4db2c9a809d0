// The core fixture with a connected scripted port and live frames to feed it.
#pragma once

#include <string>

#include "link/connection.h"
#include "link/reader.h"
#include "tests/support/core_fixture.h"

namespace qan::test {

// A 27-character live frame.
struct Live {
    std::string weight = "001234";
    char decimals = '2';
    char tare = ' ';
    char ready = '1';
    std::string scale = "00";
    std::string tara = "000000";

    std::string text() const {
        return std::string("S") + decimals + weight + tare + " " + ready + "xx" + scale + "xxxxxx" + tara;
    }
};

class LinkTest : public CoreTest {
protected:
    // Connects through the Connect button on "COM1", channel unchanged, unless
    // still connected; then forgets what the connect did to the port and the log.
    void connect() {
        if (!s.isRun) {
            window.inputs["comport"] = "COM1";
            window.inputs["-channel-"] = s.settings.get("channel");
            connectdisconnect(s, window.inputs);
            ASSERT_TRUE(s.isRun);
        }
        port->calls.clear();
        s.messages.clear();
    }
    // Calls the reader as the loop does while connected; returns the calls made.
    int readuntilquiet(int limit = 1000) {
        int calls = 0;
        while (s.isRun && !port->reads.empty() && calls < limit) {
            readData(s);
            ++calls;
        }
        return calls;
    }
    bool logged(const std::string& line) const {
        for (const auto& l : loglines())
            if (l == line) return true;
        return false;
    }
};

}  // namespace qan::test
