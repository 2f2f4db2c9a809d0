// Arbitrary bytes through the wire decoding and through the frame reader
// on a scripted port. Decoding may throw std::runtime_error and nothing
// else; the reader must keep its counters in range whatever arrives.
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/state.h"
#include "link/connection.h"
#include "link/reader.h"
#include "link/wire.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_window.h"
#include "tests/support/scripted_port.h"

namespace {

using namespace qan;

void require(bool condition, const char* what) {
    if (condition) return;
    std::cerr << "broken: " << what << "\n";
    std::abort();
}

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

// The first byte picks the reception mode; the rest arrive on the line, a
// byte 0xFE standing for a failed read and 0xFD for a silent pass.
void reader(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    static const char* modes[] = {"show", "read", "delete", "show"};
    test::FakeWindow window;
    test::FakeClock clock;
    auto script = std::make_shared<test::PortScript>();
    State s;
    s.window = &window;
    s.clock = &clock;
    s.makeport = test::scriptedports(script);
    s.settings["unit"] = "kg";
    s.settings["channel"] = "01";
    s.settings["baudrate"] = "9600";
    window.inputs["comport"] = "COM1";
    for (std::size_t i = 1; i < size; ++i) {
        if (data[i] == 0xFE)
            script->reads.emplace_back(test::ReadFailure{});
        else if (data[i] == 0xFD)
            script->reads.emplace_back(test::Silence{});
        else
            script->reads.emplace_back(data[i]);
    }
    for (int calls = 0; !script->reads.empty() && calls < 100000; ++calls) {
        if (!s.isRun) connectdisconnect(s, window.inputs);
        if (calls == 0) s.mode = modes[data[0] % 4];
        readData(s);
        require(s.errorcount >= 0 && s.errorcount < errormax, "error count");
        require(s.pulse == 0 || s.pulse == 1, "pulse");
        require(s.timeoutcount >= 0 && s.timeoutcount <= s.activetimeout, "idle count");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The program's diagnostic lines would drown the fuzzer's own.
    static std::ostringstream sink;
    static std::streambuf* const saved = std::cout.rdbuf(sink.rdbuf());
    (void)saved;
    sink.str("");
    wire(std::string_view(reinterpret_cast<const char*>(data), size));
    reader(data, size);
    return 0;
}
