// The Win32 serial port under Wine: the port's contract (port_contract.cpp)
// and the port list, against simulators on the Linux side of ptys that Wine
// maps to COM ports (tests/windows/withsims.sh), COM1 to COM4 those of the
// contract's Sim in its order.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "link/qtport.h"
#include "link/winport.h"
#include "tests/port/port_contract.h"
#include "tests/windows/withsims.h"

namespace qan::test {
namespace {

constexpr int sims = static_cast<int>(Sim::vanishing) + 1;

// The simulators run through the whole program: a case sees what they log
// from its start on.
class ComBench : public Bench {
public:
    ComBench() {
        // The program has one, and the port's event wait is the application's.
        static int argc = 1;
        static char name[] = "test_winport";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
        for (int n = 1; n <= sims; ++n) logged_[n - 1] = loglines(n).size();
    }

    std::unique_ptr<Port> makeport(const std::string& name, int baudrate) override {
        return makewinport(name, baudrate);
    }
    std::string port(Sim sim) override { return "COM" + std::to_string(number(sim)); }
    std::string missingport() const override { return "COM9"; }

    void command(Sim sim, const std::string& line) override {
        std::FILE* pipe = std::fopen(simfile("QAN_SIMIN", number(sim)).c_str(), "a");
        if (!pipe) throw std::runtime_error("the simulator's commands do not open");
        const bool written = std::fputs((line + "\n").c_str(), pipe) >= 0;
        if (std::fclose(pipe) != 0 || !written) throw std::runtime_error("the simulator's command was not written");
    }

    bool awaitlog(Sim sim, const std::string& text) override {
        return test::awaitlog(number(sim), text, logged_[number(sim) - 1]);
    }

private:
    static int number(Sim sim) { return static_cast<int>(sim) + 1; }

    std::array<std::size_t, sims> logged_{};
};

const Platform wine{
    .name = "WinPortUnderWine",
    .bench = [] { return std::make_unique<ComBench>(); },
    .busyunseen = "Wine lets a second handle open a COM port",
    .vanishedreadunseen = "under Wine a pty whose other side is gone reads as silence until a write fails",
    // WriteFile's own time-out: the driver takes nothing, so the device is gone.
    .stalled = {"write: timed out (the device takes nothing)", PortFault::gone},
};
INSTANTIATE_TEST_SUITE_P(Port, PortContract, ::testing::Values(&wine), contractname);

// The drop-down's list: the ports Wine maps, each by its COM name first.
TEST(WinPortTest, TheMappedPortsAreListedByTheirComNames) {
    const std::vector<std::string> entries = listports();
    for (const std::string name : {"COM1", "COM2"}) {
        const bool listed = std::any_of(entries.begin(), entries.end(), [&](const std::string& entry) {
            return entry == name || entry.starts_with(name + " - ");
        });
        EXPECT_TRUE(listed) << name << " not among " << ::testing::PrintToString(entries);
    }
}

}  // namespace
}  // namespace qan::test
