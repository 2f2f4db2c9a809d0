// The Win32 port ending the event wait by itself, under Wine, against
// simulators on ptys that Wine maps to COM ports (tests/windows/withsims.sh):
// COM1 a slow line (1200 baud) with a frame every 2 s, COM2 ten frames a
// second at 9600 baud, COM3 a simulator that is stopped and so takes nothing.
// Wine's WaitCommEvent on a pty ends at once without input, so these ports
// end up watched by a waiting read; what a port that keeps WaitCommEvent
// does (real Windows) is not seen here.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <ostream>
#include <future>
#include <string>

#include "core/constants.h"
#include "link/winport.h"
#include "tests/windows/withsims.h"

namespace qan {

void PrintTo(InputWatch watch, std::ostream* out) {
    *out << (watch == InputWatch::none ? "none" : watch == InputWatch::commevent ? "commevent" : "read");
}

namespace test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Waits in the event dispatcher as the window does, until the port has
// input or `limit` has passed; how often the wait woke.
int waitforinput(Port& port, std::chrono::milliseconds limit) {
    bool expired = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&expired] { expired = true; });
    guard.start(limit);
    int wakes = 0;
    while (!port.hasinput() && !expired) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ++wakes;
    }
    return wakes;
}

// Reads until an ETX, at most `limit` reads; the frame without its ETX.
std::string readframe(Port& port, int limit = 200) {
    std::string frame;
    for (int i = 0; i < limit; ++i) {
        const auto byte = port.readbyte();
        if (!byte) continue;
        if (*byte == 0x03) return frame;
        frame += static_cast<char>(*byte);
    }
    return "no frame: " + frame;
}

// Waits for input and reads the frame, again and again, until the port is
// watched by a read. The empty ends that take it there come in the gaps
// between frames; a busy machine fits fewer of them into one.
void awaitreadwatch(Port& port) {
    for (int i = 0; i < 50 && inputwatch(port) != InputWatch::read; ++i) {
        waitforinput(port, 3s);
        if (port.hasinput()) readframe(port);
    }
}

std::unique_ptr<Port> watchedbyread(const std::string& name, int baudrate) {
    auto port = makewinport(name, baudrate);
    port->open();
    awaitreadwatch(*port);
    return port;
}

// At 1200 baud a byte takes 8.3 ms and a frame some 230 ms: the wait ends
// while the frame is still coming in, and between two frames (2 s) it
// sleeps. A timer that looks every few milliseconds wakes it hundreds of
// times; a wait that nothing ends finds the whole frame at its deadline.
// Counted once the watch has settled: the empty ends that make a port
// watched by a read wake the wait too, and a byte among them starts their
// count again.
TEST(WinWaitTest, TheWaitEndsWhenAByteArrivesAndNothingWakesItOnAQuietLine) {
    auto port = watchedbyread("COM1", 1200);
    ASSERT_EQ(inputwatch(*port), InputWatch::read);
    waitforinput(*port, 3s);
    readframe(*port);  // what is left of a frame begun while the watch settled
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        const int wakes = waitforinput(*port, 3s);
        const auto waited = Clock::now() - start;
        const std::size_t waiting = port->waiting();
        EXPECT_GT(waited, 1s) << "frame " << i;
        EXPECT_LE(wakes, 2) << "frame " << i;
        EXPECT_LE(waiting, 4u) << "frame " << i;
        EXPECT_EQ(readframe(*port).size(), 27u);
    }
    port->close();
}

TEST(WinWaitTest, APortWhoseWaitCommEventEndsWithoutInputIsWatchedByAWaitingRead) {
    auto port = makewinport("COM2", 9600);
    EXPECT_EQ(inputwatch(*port), InputWatch::none);
    port->open();
    EXPECT_EQ(inputwatch(*port), InputWatch::commevent);
    awaitreadwatch(*port);
    EXPECT_EQ(inputwatch(*port), InputWatch::read);
    port->close();
    EXPECT_EQ(inputwatch(*port), InputWatch::none);
    // Each opening finds out again: the port behind the name may be another.
    port->open();
    EXPECT_EQ(inputwatch(*port), InputWatch::commevent);
    port->close();
}

TEST(WinWaitTest, AWaitingReadKeepsThePromisesOfThePort) {
    {
        // Bytes in order and whole frames, with waits between them.
        auto port = watchedbyread("COM2", 9600);
        ASSERT_EQ(inputwatch(*port), InputWatch::read);
        readframe(*port);
        for (int i = 0; i < 20; ++i) {
            waitforinput(*port, 1s);
            ASSERT_EQ(readframe(*port).size(), 27u) << "frame " << i;
        }
        // A write and a speed change while the read waits.
        auto from = loglines(2).size();
        port->write({'0', '0', '#', 'f', '1', '2', 0x03});
        port->flush();
        EXPECT_TRUE(awaitlog(2, "received channel select 00#f12", from));
        from = loglines(2).size();
        port->setbaudrate(19200);
        EXPECT_TRUE(awaitlog(2, "line speed set to 19200", from));
        from = loglines(2).size();
        port->setbaudrate(9600);
        EXPECT_TRUE(awaitlog(2, "line speed set to 9600", from));
        readframe(*port);
        EXPECT_EQ(readframe(*port).size(), 27u);
        // Closed while the read waits, the port is released and opens again.
        EXPECT_FALSE(port->hasinput());
        from = loglines(2).size();
        port->close();
        EXPECT_TRUE(awaitlog(2, "line closed by the tool", from));
        port->open();
        readframe(*port);
        EXPECT_EQ(readframe(*port).size(), 27u);
    }
    {
        // Between two frames a read comes back empty after the read timeout,
        // and the read it waited for still takes the next byte.
        auto port = watchedbyread("COM1", 1200);
        ASSERT_EQ(inputwatch(*port), InputWatch::read);
        readframe(*port);
        const auto start = Clock::now();
        EXPECT_FALSE(port->readbyte());
        const auto waited = Clock::now() - start;
        EXPECT_GE(waited, std::chrono::milliseconds(comsettings.timeoutms - 10));
        EXPECT_LT(waited, 1s);
        waitforinput(*port, 3s);
        EXPECT_EQ(readframe(*port).size(), 27u);
    }
}

TEST(WinWaitTest, AWriteToAPortThatTakesNothingFailsAsTheDeviceGoneWhileTheReadWaits) {
    auto port = watchedbyread("COM3", 9600);
    ASSERT_EQ(inputwatch(*port), InputWatch::read);
    const auto start = Clock::now();
    auto writing = std::async(std::launch::async, [&port] {
        try {
            port->write(Bytes(1 << 20, 0x55));
            return std::string("written");
        } catch (const PortError& error) {
            return std::string(error.what()) + (error.fault == PortFault::gone ? " [gone]" : " [other]");
        }
    });
    if (writing.wait_for(30s) != std::future_status::ready) {
        // The thread is stuck in WriteFile for good: nothing else can end it.
        std::fputs("FAIL: the write still blocks after 30 s\n", stderr);
        std::_Exit(1);
    }
    EXPECT_EQ(writing.get(), "write: timed out (the device takes nothing) [gone]");
    EXPECT_LT(Clock::now() - start, 5s);
    port->close();
}

}  // namespace
}  // namespace test
}  // namespace qan

// The port's watch wakes Qt's event dispatcher, which needs the application.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
