// The contract every real Port keeps, written once (port_contract.cpp) and
// run by each platform's port test program against its own port and the
// simulator. What differs per platform is behind Bench and Platform; the
// platform's file instantiates the suite:
//   INSTANTIATE_TEST_SUITE_P(Port, PortContract, ::testing::Values(&platform), contractname);
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "core/port.h"

namespace qan::test {

// The simulators a case needs, by what they do; each platform starts them
// with these arguments of qan-scalesim.
enum class Sim {
    live,       // --weight -50 --decimals 1 --scale 07 --tare on --rate 2: a frame every half second
    stopped,    // --rate 0, its process stopped: it takes nothing
    quiet,      // --rate 0.001: it sends what it is told to and nothing else
    vanishing,  // --rate 2, whose device a case ends
};

// A platform's ports and simulators as one case sees them.
class Bench {
public:
    virtual ~Bench() = default;
    virtual std::unique_ptr<Port> makeport(const std::string& name, int baudrate) = 0;
    // The port the simulator is on.
    virtual std::string port(Sim sim) = 0;
    // A name that no port has.
    virtual std::string missingport() const = 0;
    // A command to the simulator, as on its standard input (qan-scalesim --help).
    virtual void command(Sim sim, const std::string& line) = 0;
    // Waits a few seconds at most until a line that the simulator logged
    // since the case began holds `text`; true when one does.
    virtual bool awaitlog(Sim sim, const std::string& text) = 0;
};

// The start of a failure's text, as long as the one expected, and its fault.
struct Failure {
    std::string text;
    PortFault fault = PortFault::other;
    bool operator==(const Failure&) const = default;
};
void PrintTo(const Failure& failure, std::ostream* os);

// What a failed call threw, cut to the length of `expected`; "succeeded"
// when it threw nothing.
Failure failure(const std::function<void()>& call, const std::string& expected);

struct Platform {
    std::string name;
    std::function<std::unique_ptr<Bench>()> bench;
    // Why a port held by another program is not refused here; empty where it is.
    std::string busyunseen = {};
    // Why reads alone do not show a vanished device here; empty where they do.
    std::string vanishedreadunseen = {};
    // How sending to a port that takes nothing fails.
    Failure stalled;
};

class PortContract : public ::testing::TestWithParam<const Platform*> {
protected:
    PortContract() : bench(GetParam()->bench()) {}
    const Platform& platform() const { return *GetParam(); }
    std::unique_ptr<Port> make(Sim sim, int baudrate = 9600) { return bench->makeport(bench->port(sim), baudrate); }

    std::unique_ptr<Bench> bench;
};

void PrintTo(const Platform* platform, std::ostream* os);
inline std::string contractname(const ::testing::TestParamInfo<const Platform*>& info) { return info.param->name; }

}  // namespace qan::test
