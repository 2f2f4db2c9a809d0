// The Win32 serial port under Wine: the port's contract (port_contract.cpp)
// and the port list, against simulators on the Linux side of ptys that Wine
// maps to COM ports (tests/windows/withsims.sh), COM1 to COM4 those of the
// contract's Sim in its order.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "link/qtport.h"
#include "link/winport.h"
#include "tests/port/port_contract.h"

namespace qan::test {
namespace {

using namespace std::chrono_literals;

constexpr int sims = static_cast<int>(Sim::vanishing) + 1;

// What withsims.sh tells about the simulator on COM`n`: its log, and the
// pipe to its commands.
std::string simfile(const char* what, int n) {
    const std::string name = what + std::to_string(n);
    const char* path = std::getenv(name.c_str());
    if (!path) throw std::runtime_error(name + " is not set: run under tests/windows/withsims.sh");
    return path;
}

std::vector<std::string> loglines(int n) {
    std::vector<std::string> lines;
    std::ifstream log(simfile("QAN_SIMLOG", n));
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    return lines;
}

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
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < until) {
            const auto lines = loglines(number(sim));
            if (std::any_of(lines.begin() + static_cast<std::ptrdiff_t>(logged_[number(sim) - 1]), lines.end(),
                            [&](const std::string& line) { return line.find(text) != std::string::npos; }))
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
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
