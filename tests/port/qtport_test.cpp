// The real serial port over a pseudo-terminal, with the simulator on the
// other end.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include <QCoreApplication>
#include <array>
#include <thread>

#include "link/qtport.h"
#include "tests/port/qt_application.h"
#include "tests/port/scalesim_process.h"

namespace qan::test {
namespace {

using namespace std::chrono_literals;

class QtPortTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qtapplication(); }
    // Reads until an ETX, at most `limit` reads; the frame without its ETX.
    static std::string readframe(Port& port, int limit = 200) {
        std::string frame;
        for (int i = 0; i < limit; ++i) {
            const auto byte = port.readbyte();
            if (!byte) continue;
            if (*byte == 0x03) return frame;
            frame += static_cast<char>(*byte);
        }
        return "no frame: " + frame;
    }
};

// A built-in port often has no description: no dash dangles behind its name.
TEST(PortEntry, NamesThePortAndItsDescriptionWhenThereIsOne) {
    const std::vector<std::array<std::string, 3>> cases = {
        {"/dev/ttyUSB0", "FT232R USB UART", "/dev/ttyUSB0 - FT232R USB UART"},
        {"/dev/ttyS0", "", "/dev/ttyS0"},
        {"COM3", "USB Serial Port", "COM3 - USB Serial Port"},
    };
    for (const auto& [name, description, entry] : cases) EXPECT_EQ(portentry(name, description), entry);
}

TEST_F(QtPortTest, ReadsLiveFramesByteByByte) {
    ScaleSim sim({"--weight", "-50", "--decimals", "1", "--scale", "07", "--tare", "on"});
    auto port = makeqtport(sim.path(), 9600);
    EXPECT_FALSE(port->isOpen());
    port->open();
    ASSERT_TRUE(port->isOpen());
    EXPECT_EQ(port->baudrate(), 9600);
    readframe(*port);  // the first may have begun before the port opened
    for (int i = 0; i < 2; ++i) {
        const std::string frame = readframe(*port);
        ASSERT_EQ(frame.size(), 27u) << frame;
        EXPECT_EQ(frame[0], '\x02');
        EXPECT_EQ(frame.substr(1, 8), "1-00050N");
        EXPECT_EQ(frame.substr(13, 2), "07");
    }
    port->close();
    EXPECT_FALSE(port->isOpen());
    // The same object opens again, also after a second close, and reads on.
    port->close();
    port->open();
    readframe(*port);
    EXPECT_EQ(readframe(*port).size(), 27u);
}

TEST_F(QtPortTest, WritesReachTheLineAndTheSpeedChangesOnTheOpenPort) {
    ScaleSim sim;
    auto port = makeqtport(sim.path(), 9600);
    port->open();
    port->write({'0', '0', '#', 'f', '1', '2', 0x03});
    port->flush();
    port->flush();  // nothing left to write is no failure
    EXPECT_TRUE(sim.awaitlog("received channel select 00#f12"));

    port->setbaudrate(19200);
    EXPECT_EQ(port->baudrate(), 19200);
    EXPECT_TRUE(sim.awaitlog("line speed set to 19200"));
    // The simulator stays at 9600, so what arrives now is garbage.
    std::this_thread::sleep_for(150ms);
    while (port->hasinput()) port->readbyte();
    int garbled = 0;
    for (int i = 0; i < 100 && garbled < 10; ++i) {
        const auto byte = port->readbyte();
        if (byte) garbled += *byte >= 0x80;
    }
    EXPECT_EQ(garbled, 10);
}

TEST_F(QtPortTest, HasInputOnceQtHasBufferedBytes) {
    ScaleSim sim({"--rate", "0"});
    auto port = makeqtport(sim.path(), 9600);
    port->open();
    EXPECT_TRUE(port->readbyte().has_value() || port->readbyte().has_value());
    std::this_thread::sleep_for(50ms);
    QCoreApplication::processEvents();
    EXPECT_TRUE(port->hasinput());
    port->close();
    EXPECT_FALSE(port->hasinput());
}

TEST_F(QtPortTest, AVanishedDeviceFailsEveryReadUntilClosed) {
    ScaleSim sim;
    auto port = makeqtport(sim.path(), 9600);
    port->open();
    readframe(*port);
    sim.command("vanish");
    ASSERT_TRUE(sim.awaitlog("vanished"));
    int failures = 0, silent = 0;
    for (int i = 0; i < 200 && failures < 3; ++i) {
        try {
            if (!port->readbyte()) ++silent;
        } catch (const PortError&) {
            ++failures;
        }
    }
    EXPECT_EQ(failures, 3) << silent << " silent reads";
    EXPECT_THROW(port->write({0x03}), PortError);
    // Opened again while this object still holds it: once it is closed the
    // kernel hands its number to the next pseudo-terminal made, another
    // test's line, which an open would take over.
    EXPECT_THROW(makeqtport(sim.path(), 9600)->open(), PortError);
    port->close();
    EXPECT_THROW(port->readbyte(), PortError);
}

// The start of the text of the failure of open(), as long as `expected`,
// and the fault it names.
struct OpenFailure {
    std::string text;
    PortFault fault = PortFault::other;
    bool operator==(const OpenFailure&) const = default;
};
void PrintTo(const OpenFailure& failure, std::ostream* os) {
    *os << failure.text << " (fault " << static_cast<int>(failure.fault) << ")";
}

OpenFailure openfailure(Port& port, const std::string& expected) {
    try {
        port.open();
    } catch (const PortError& error) {
        EXPECT_FALSE(port.isOpen());
        return {std::string(error.what()).substr(0, expected.size()), error.fault};
    }
    return {"opened"};
}

// In a child of its own as an ordinary user (root may open any device):
// opening `path` is refused for lack of permission.
void expectpermissionrefused(const std::string& path) {
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0))
            ::_exit(3);
        const std::string denied = "open: permission denied (the user needs to be in the dialout group)";
        const OpenFailure failure = openfailure(*makeqtport(path, 9600), denied);
        ::_exit(failure == OpenFailure{denied, PortFault::permission} ? 0 : failure.text == "opened" ? 2 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // 1: another failure, 2: opened, 3: could not become an ordinary user
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(QtPortTest, OpenFailuresNameTheirCause) {
    EXPECT_THROW(makeqtport("/dev/null-no-such-port", 0), PortError);
    const std::string notfound = "open: not found";
    EXPECT_EQ(openfailure(*makeqtport("/dev/no-such-port", 9600), notfound),
              (OpenFailure{notfound, PortFault::missing}));

    ScaleSim sim;
    auto first = makeqtport(sim.path(), 9600);
    first->open();
    const std::string busy = "open: busy (open in another program)";
    EXPECT_EQ(openfailure(*makeqtport(sim.path(), 9600), busy), (OpenFailure{busy, PortFault::busy}));
    first->close();

    ASSERT_EQ(::chmod(sim.path().c_str(), 0), 0);
    expectpermissionrefused(sim.path());
}

// What arrived before the port was opened (at another speed, for another
// program) is not this opening's: the first byte read is one sent after it.
TEST_F(QtPortTest, BytesOnTheLineBeforeTheOpenAreDropped) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slave = ::ptsname(master);
    termios raw{};
    ASSERT_EQ(::tcgetattr(master, &raw), 0);
    ::cfmakeraw(&raw);
    ASSERT_EQ(::tcsetattr(master, TCSANOW, &raw), 0);
    // A slave once opened keeps its input queue while nobody holds it.
    ::close(::open(slave.c_str(), O_RDWR | O_NOCTTY));
    const std::string before = "stale bytes\x03";
    ASSERT_EQ(::write(master, before.data(), before.size()), static_cast<ssize_t>(before.size()));
    std::this_thread::sleep_for(50ms);

    auto port = makeqtport(slave, 9600);
    port->open();
    ASSERT_EQ(::write(master, "N", 1), 1);
    std::optional<std::uint8_t> first;
    for (int i = 0; i < 20 && !first; ++i) first = port->readbyte();
    EXPECT_EQ(first, std::optional<std::uint8_t>{'N'});
    port->close();
    ::close(master);
}

}  // namespace
}  // namespace qan::test
