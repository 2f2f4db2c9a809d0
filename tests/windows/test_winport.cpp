// The Win32 serial port under Wine, against simulators on the Linux side of
// ptys that Wine maps to COM ports (tests/windows/withsims.sh): COM1 a scale
// with a fixed weight sending two frames a second, COM2 one that sends
// without pause, COM3 one that is stopped and so takes nothing. Under Wine a
// pty whose other side is gone reads as silence, so the failure of a vanished
// device is not seen here.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "app/constants.h"
#include "link/qtport.h"
#include "link/winport.h"

namespace qan::test {
namespace {

using namespace std::chrono_literals;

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

// Waits a few seconds at most until the log of the simulator on COM`n` holds `text`.
bool awaitlog(int n, const std::string& text) {
    const char* path = std::getenv(("QAN_SIMLOG" + std::to_string(n)).c_str());
    if (!path) return false;
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < until) {
        std::ifstream log(path);
        for (std::string line; std::getline(log, line);)
            if (line.find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(WinPortTest, ReadsLiveFramesByteByByte) {
    auto port = makewinport("COM1", 9600);
    EXPECT_FALSE(port->isOpen());
    port->open();
    ASSERT_TRUE(port->isOpen());
    EXPECT_EQ(port->baudrate(), 9600);
    readframe(*port);  // the first may have begun before the port opened
    for (int i = 0; i < 2; ++i) {
        const std::string frame = readframe(*port);
        ASSERT_EQ(frame.size(), 27u) << frame;
        EXPECT_EQ(frame.substr(1, 8), "1-00050N");
        EXPECT_EQ(frame.substr(13, 2), "07");
    }
    port->close();
    EXPECT_FALSE(port->isOpen());
    port->close();
    port->open();
    readframe(*port);
    EXPECT_EQ(readframe(*port).size(), 27u);
}

TEST(WinPortTest, AReadWaitsItsTimeoutForAByteThatDoesNotCome) {
    // COM1 sends two frames a second: between two a read comes back empty,
    // after the read timeout.
    auto port = makewinport("COM1", 9600);
    port->open();
    readframe(*port);
    const auto start = std::chrono::steady_clock::now();
    while (port->readbyte()) {
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(comsettings.timeoutms - 10));
}

TEST(WinPortTest, WritesReachTheLineAndTheSpeedChangesOnTheOpenPort) {
    auto port = makewinport("COM1", 9600);
    port->open();
    port->write({'0', '0', '#', 'f', '1', '2', 0x03});
    port->flush();
    port->flush();
    EXPECT_TRUE(awaitlog(1, "received channel select 00#f12"));
    port->setbaudrate(19200);
    EXPECT_EQ(port->baudrate(), 19200);
    EXPECT_TRUE(awaitlog(1, "line speed set to 19200"));
    port->close();
}

TEST(WinPortTest, HasInputWhenTheDriverHoldsBytes) {
    auto port = makewinport("COM2", 9600);
    EXPECT_FALSE(port->hasinput());
    port->open();
    EXPECT_TRUE(port->readbyte().has_value() || port->readbyte().has_value());
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(port->hasinput());
    port->close();
    EXPECT_FALSE(port->hasinput());
}

// The start of the text of the failure of open(), as long as `expected`.
std::string openfailure(Port& port, const std::string& expected, PortFault fault) {
    try {
        port.open();
    } catch (const PortError& error) {
        EXPECT_FALSE(port.isOpen());
        EXPECT_EQ(error.fault, fault);
        return std::string(error.what()).substr(0, expected.size());
    }
    return "opened";
}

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

TEST(WinPortTest, FailuresNameTheirCause) {
    EXPECT_THROW(makewinport("COM1", 0), PortError);
    const std::string notfound = "open: not found";
    EXPECT_EQ(openfailure(*makewinport("COM9", 9600), notfound, PortFault::missing), notfound);

    // Wine lets a second handle open a COM port, so the refusal of a port
    // that another program holds is not seen here.
    auto first = makewinport("COM1", 9600);
    first->open();
    EXPECT_THROW(first->open(), PortError);  // already open, and stays so
    EXPECT_TRUE(first->isOpen());
    first->close();

    auto closed = makewinport("COM1", 9600);
    EXPECT_THROW(closed->readbyte(), PortError);
    EXPECT_THROW(closed->write({0x03}), PortError);
    EXPECT_THROW(closed->flush(), PortError);
}

// A pty holds some kilobytes for a reader that does not come, then takes
// no more. (A pty's driver reports no output queue, so a flush that waits
// for the line is not seen here.)
TEST(WinPortTest, AWriteToAPortThatTakesNothingFailsAsTheDeviceGone) {
    auto port = makewinport("COM3", 9600);
    port->open();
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
    port->close();
}

}  // namespace
}  // namespace qan::test
