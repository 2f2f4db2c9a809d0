// A port for core tests: what a read returns is scripted, what is written
// and done to the port is recorded.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "core/port.h"

namespace qan::test {

// One scripted read: a byte, nothing within the timeout, or a failed read.
struct Silence {};
struct ReadFailure {
    PortFault fault = PortFault::other;
};
using ReadResult = std::variant<std::uint8_t, Silence, ReadFailure>;

// What the tests can see and steer; shared with the port object so it
// outlives the port the program replaces or drops.
struct PortScript {
    std::deque<ReadResult> reads;  // silence once they run out
    std::vector<Bytes> writes;
    std::vector<std::string> calls;  // "open", "close", "flush", "baudrate 19200", ...
    int baudrate = 9600;
    bool open = false;
    // Operations that throw PortError: "open", "write", "flush", "close", "baudrate".
    std::vector<std::string> failing;
    PortFault fault = PortFault::other;  // of what `failing` throws
    int released = 0;                    // port objects destroyed
    // The scale's side: called with every write, it may feed an answer.
    std::function<void(PortScript&, const Bytes&)> answer;

    void feed(std::string_view text) {
        for (char c : text) reads.emplace_back(static_cast<std::uint8_t>(c));
    }
    void feedframe(std::string_view frame) {
        feed(frame);
        reads.emplace_back(std::uint8_t{0x03});
    }
    void silence(int passes) {
        for (int i = 0; i < passes; ++i) reads.emplace_back(Silence{});
    }
    bool fails(const std::string& operation) const {
        for (const auto& name : failing)
            if (name == operation) return true;
        return false;
    }
};

class ScriptedPort : public Port {
public:
    explicit ScriptedPort(std::shared_ptr<PortScript> script) : script_(std::move(script)) {}
    ~ScriptedPort() override { ++script_->released; }

    void open() override {
        act("open");
        script_->open = true;
    }
    bool isOpen() const override { return script_->open; }
    std::optional<std::uint8_t> readbyte() override {
        if (script_->reads.empty()) return std::nullopt;
        const ReadResult next = script_->reads.front();
        script_->reads.pop_front();
        if (const auto* failure = std::get_if<ReadFailure>(&next)) throw PortError("read failed", failure->fault);
        if (std::holds_alternative<Silence>(next)) return std::nullopt;
        return std::get<std::uint8_t>(next);
    }
    void write(const Bytes& bytes) override {
        act("write");
        script_->writes.push_back(bytes);
        if (script_->answer) script_->answer(*script_, bytes);
    }
    void flush() override { act("flush"); }
    int baudrate() const override { return script_->baudrate; }
    void setbaudrate(int baudrate) override {
        act("baudrate " + std::to_string(baudrate));
        script_->baudrate = baudrate;
    }
    void close() override {
        act("close");
        script_->open = false;
    }
    bool hasinput() override { return !script_->reads.empty(); }
    // Every scripted byte up to the first silence has come in.
    std::size_t waiting() override {
        std::size_t count = 0;
        for (const ReadResult& next : script_->reads) {
            if (!std::holds_alternative<std::uint8_t>(next)) break;
            ++count;
        }
        return count;
    }

private:
    void act(const std::string& call) {
        script_->calls.push_back(call);
        const std::string operation = call.substr(0, call.find(' '));
        if (script_->fails(operation)) throw PortError(operation + " failed", script_->fault);
    }
    std::shared_ptr<PortScript> script_;
};

// A PortMaker handing out ScriptedPorts on `script`; records the names and speeds asked for.
inline PortMaker scriptedports(std::shared_ptr<PortScript> script, std::vector<std::string>* made = nullptr) {
    return [script, made](const std::string& name, int baudrate) -> std::unique_ptr<Port> {
        if (made) made->push_back(name + " " + std::to_string(baudrate));
        script->baudrate = baudrate;
        return std::make_unique<ScriptedPort>(script);
    };
}

}  // namespace qan::test
