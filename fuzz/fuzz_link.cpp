// Arbitrary bytes through the wire decoding and through the frame reader
// on a scripted port, in every reception mode. Decoding may throw
// std::runtime_error and nothing else; the reader keeps its buffer within
// the cap and its counters in range, makes rows only from memory records
// and takes a delete as confirmed only from the scale's "OK".
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/constants.h"
#include "core/state.h"
#include "fuzz/harness.h"
#include "link/connection.h"
#include "link/reader.h"
#include "link/wire.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_window.h"
#include "tests/support/scripted_port.h"

namespace {

using namespace qan;
using fuzz::require;

template <typename F>
void decodes(F&& decode) {
    try {
        decode();
    } catch (const std::runtime_error&) {
    }
}

void wire(std::string_view text) {
    decodes([&] {
        const long long value = parseinteger(text);
        require(plaindecimal(text) == std::to_string(value), "plain decimal");
        for (int decimals = 0; decimals <= 9; ++decimals) {
            std::string formatted = withdecimals(value, decimals);
            if (decimals > 0) {
                const std::size_t point = formatted.find('.');
                require(formatted.size() - point - 1 == static_cast<std::size_t>(decimals), "decimals");
                formatted.erase(point, 1);
            }
            require(parseinteger(formatted) == value, "decimal form keeps the value");
        }
    });
    if (text.size() >= 2) decodes([&] { require(controlbytes(text.substr(0, 2), "31 CE 03").size() <= 4, "tare"); });
    decodes([&] { hexbytes(text); });
    if (islive(text)) {
        decodes([&] { withdecimals(liveweight(text), livedecimals(text)); });
        decodes([&] { liveready(text); });
        decodes([&] { livetaraweight(text); });
        livetareflag(text);
        livescalenumber(text);
    }
    keyframe(text);
}

// What the reader reports while it runs: the frames it dispatched.
struct Watch {
    std::vector<std::string> frames;
    bool deleteconfirmed = false;
};
Watch* watching = nullptr;

void watchline(const std::string& line) {
    if (!watching) return;
    static const std::string received = "Received: ", voided = "Received: void frame";
    if (line.rfind(voided, 0) == 0) {
        watching->frames.emplace_back(framecap, '-');
        return;
    }
    if (line.rfind(received, 0) == 0) {
        const std::size_t length = line.rfind(" (LEN:");
        require(length != std::string::npos, "frame length shown");
        watching->frames.push_back(line.substr(received.size(), length - received.size()));
    }
}

// A window whose log shows when a delete was confirmed.
class LogWindow : public test::FakeWindow {
public:
    void settext(const std::string& key, const std::string& value) override {
        if (key == "message" && value.rfind("delete OK\n", 0) == 0 && watching) watching->deleteconfirmed = true;
        FakeWindow::settext(key, value);
    }
};

bool confirmsdelete(const std::string& frame) {
    return frame == "OK" || (frame.size() >= 29 && frame.compare(27, 2, "OK") == 0);
}

// A row from a memory record starts with its quoted record number.
bool recordrow(const Row& row) { return !row.empty() && row[0].size() >= 1 && row[0][0] == '\''; }

// The first byte picks the reception mode: show, show with a read or a
// delete pending, read, delete. The rest arrive on the line, a byte 0xFE
// standing for a failed read and 0xFD for a silent pass.
void reader(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    LogWindow window;
    test::FakeClock clock;
    auto script = std::make_shared<test::PortScript>();
    State s;
    s.window = &window;
    s.clock = &clock;
    s.makeport = test::scriptedports(script);
    s.settings["unit"] = "kg";
    s.settings["channel"] = "01";
    s.settings["baudrate"] = "9600";
    // Downloads and journal rows go nowhere: the folder is missing.
    s.settings["folder"] = "/nonexistent/qan-fuzz";
    window.inputs["comport"] = "COM1";
    for (std::size_t i = 1; i < size; ++i) {
        if (data[i] == 0xFE)
            script->reads.emplace_back(test::ReadFailure{});
        else if (data[i] == 0xFD)
            script->reads.emplace_back(test::Silence{});
        else
            script->reads.emplace_back(data[i]);
    }
    Watch watch;
    watching = &watch;
    const int mode = data[0] % 5;
    for (int calls = 0; !script->reads.empty() && calls < 100000; ++calls) {
        if (!s.isRun) connectdisconnect(s, window.inputs);
        if (calls == 0) {
            if (mode == 1 || mode == 2) {
                s.waitforok = 1;
                s.trials = 1;
                s.lastcommand.assign(mode == 1 ? readcommand.begin() : deletecommand.begin(),
                                     mode == 1 ? readcommand.end() : deletecommand.end());
                s.newmode = mode == 1 ? "read" : "delete";
            }
            if (mode == 3) s.mode = "read", s.activetimeout = readtimeout;
            if (mode == 4) s.mode = "delete", s.activetimeout = deletetimeout;
        }
        const std::size_t rowsbefore = s.received_dataset.size();
        watch.frames.clear();
        watch.deleteconfirmed = false;
        try {
            readData(s);
        } catch (...) {
            require(false, "an exception escaped the reader");
        }
        require(s.errorcount >= 0 && s.errorcount < errormax, "error count");
        require(s.pulse == 0 || s.pulse == 1, "pulse");
        // A silent line is closed at its mode's limit, and the closing lowers the
        // limit to the show mode's; the count stays as it was until the next connect.
        require(s.timeoutcount >= 0 && s.timeoutcount <= (s.isRun ? s.activetimeout : deletetimeout), "idle count");
        require(s.waitforok >= 0 && s.waitforok <= waitmax, "acknowledgement wait");
        require(s.trials >= 0 && s.trials < maxtrials, "trials");
        std::size_t records = 0;
        for (const std::string& frame : watch.frames) {
            require(frame.size() <= framecap, "frame buffer within the cap");
            // A longer one may end in a whole record, which is kept.
            records += frame.size() >= 66;
        }
        // The rows may have been saved and emptied; new ones come from records only.
        if (s.received_dataset.size() > rowsbefore) {
            require(s.received_dataset.size() - rowsbefore <= records,
                    "rows only from frames of 66 characters or more");
            for (std::size_t i = rowsbefore; i < s.received_dataset.size(); ++i)
                require(recordrow(s.received_dataset[i]), "a row starts with its record number");
        }
        if (watch.deleteconfirmed)
            require(std::any_of(watch.frames.begin(), watch.frames.end(), confirmsdelete),
                    "a delete confirmed only by OK or a live frame with OK");
    }
    watching = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::catchlines(watchline);
    wire(std::string_view(reinterpret_cast<const char*>(data), size));
    reader(data, size);
    return 0;
}
