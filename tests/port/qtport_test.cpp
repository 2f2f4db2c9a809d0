// The real serial port over a pseudo-terminal, with the simulator on the
// other end: the port's contract (port_contract.cpp) and what only Linux has.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <map>

#include "link/qtport.h"
#include "tests/port/port_contract.h"
#include "tests/port/qt_application.h"
#include "tests/port/scalesim_process.h"

namespace qan::test {
namespace {

// Each case starts the simulators it asks for, each on a pty of its own,
// and ends them with the case.
class PtyBench : public Bench {
public:
    PtyBench() { qtapplication(); }
    ~PtyBench() override {
        // A stopped process takes the end signal only once it runs on.
        if (const auto stopped = sims_.find(Sim::stopped); stopped != sims_.end())
            ::kill(stopped->second->pid(), SIGCONT);
    }

    std::unique_ptr<Port> makeport(const std::string& name, int baudrate) override {
        return makeqtport(name, baudrate);
    }
    std::string port(Sim sim) override { return started(sim).path(); }
    std::string missingport() const override { return "/dev/no-such-port"; }
    void command(Sim sim, const std::string& line) override { started(sim).command(line); }
    bool awaitlog(Sim sim, const std::string& text) override { return started(sim).awaitlog(text); }

private:
    static std::vector<std::string> arguments(Sim sim) {
        switch (sim) {
        case Sim::live: return {"--weight", "-50", "--decimals", "1", "--scale", "07", "--tare", "on", "--rate", "2"};
        case Sim::stopped: return {"--rate", "0"};
        case Sim::quiet: return {"--rate", "0.001"};
        case Sim::vanishing: return {"--rate", "2"};
        }
        return {};
    }

    ScaleSim& started(Sim sim) {
        auto& made = sims_[sim];
        if (!made) {
            made = std::make_unique<ScaleSim>(arguments(sim));
            if (sim == Sim::stopped) ::kill(made->pid(), SIGSTOP);
        }
        return *made;
    }

    std::map<Sim, std::unique_ptr<ScaleSim>> sims_;
};

const Platform pty{
    .name = "QtPortOnPty",
    .bench = [] { return std::make_unique<PtyBench>(); },
    // Qt takes everything into its own buffer and fails the flush that
    // waits for it.
    .stalled = {"flush: timed out", PortFault::other},
};
INSTANTIATE_TEST_SUITE_P(Port, PortContract, ::testing::Values(&pty), contractname);

// A built-in port often has no description: no dash dangles behind its name.
TEST(PortEntry, NamesThePortAndItsDescriptionWhenThereIsOne) {
    const std::vector<std::array<std::string, 3>> cases = {
        {"/dev/ttyUSB0", "FT232R USB UART", "/dev/ttyUSB0 - FT232R USB UART"},
        {"/dev/ttyS0", "", "/dev/ttyS0"},
        {"COM3", "USB Serial Port", "COM3 - USB Serial Port"},
    };
    for (const auto& [name, description, entry] : cases) EXPECT_EQ(portentry(name, description), entry);
}

// In a child of its own as an ordinary user (root may open any device):
// a device the user may not open is refused for lack of permission, which
// Qt tells apart from a busy one only by the device's access rights.
TEST(QtPortTest, OpeningWithoutPermissionNamesTheGroup) {
    qtapplication();
    ScaleSim sim;
    ASSERT_EQ(::chmod(sim.path().c_str(), 0), 0);
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0))
            ::_exit(3);
        const std::string denied = "open: permission denied (the user needs to be in the dialout group)";
        auto port = makeqtport(sim.path(), 9600);
        const Failure refused = failure([&] { port->open(); }, denied);
        ::_exit(refused == Failure{denied, PortFault::permission} && !port->isOpen() ? 0
                : refused.text == "succeeded"                                        ? 2
                                                                                     : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // 1: another failure, 2: opened, 3: could not become an ordinary user
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace qan::test
