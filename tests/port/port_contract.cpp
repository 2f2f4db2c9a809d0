// The port's contract, against the platform's real port and the simulator.
#include "tests/port/port_contract.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "core/constants.h"
#include "link/wire.h"

namespace qan::test {

using namespace std::chrono_literals;

void PrintTo(const Failure& failure, std::ostream* os) {
    *os << '"' << failure.text << "\" (fault " << static_cast<int>(failure.fault) << ")";
}

void PrintTo(const Platform* platform, std::ostream* os) { *os << platform->name; }

Failure failure(const std::function<void()>& call, const std::string& expected) {
    try {
        call();
    } catch (const PortError& error) {
        return {std::string(error.what()).substr(0, expected.size()), error.fault};
    }
    return {"succeeded"};
}

namespace {

// Reads until an ETX, at most `limit` reads; the frame without its ETX.
std::string readframe(Port& port, int limit = 200) {
    std::string frame;
    for (int i = 0; i < limit; ++i) {
        const auto byte = port.readbyte();
        if (!byte) continue;
        if (*byte == etx) return frame;
        frame += static_cast<char>(*byte);
    }
    return "no frame: " + frame;
}

// Reads what has come until the line is quiet for one read timeout.
void drain(Port& port) {
    while (port.readbyte()) {
    }
}

// Waits a few seconds at most until `done`; true when it came.
bool await(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST_P(PortContract, ReadsLiveFramesByteByByte) {
    auto port = make(Sim::live);
    EXPECT_FALSE(port->isOpen());
    port->open();
    ASSERT_TRUE(port->isOpen());
    EXPECT_EQ(port->baudrate(), 9600);
    readframe(*port);  // the first may have begun before the port opened
    for (int i = 0; i < 2; ++i) {
        const std::string frame = readframe(*port);
        ASSERT_EQ(frame.size(), 27u) << frame;
        EXPECT_EQ(frame[0], stx);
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

// Between two frames a read comes back empty, after the read timeout.
TEST_P(PortContract, AReadWaitsItsTimeoutForAByteThatDoesNotCome) {
    auto port = make(Sim::live);
    port->open();
    readframe(*port);
    const auto start = std::chrono::steady_clock::now();
    drain(*port);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(comsettings.timeoutms - 10));
}

TEST_P(PortContract, WritesReachTheLineAndTheSpeedChangesOpenOrClosed) {
    auto port = make(Sim::live);
    port->open();
    port->write({'0', '0', '#', 'f', '1', '2', etx});
    port->flush();
    port->flush();  // nothing left to write is no failure
    EXPECT_TRUE(bench->awaitlog(Sim::live, "received channel select 00#f12"));

    port->setbaudrate(19200);
    EXPECT_EQ(port->baudrate(), 19200);
    EXPECT_TRUE(bench->awaitlog(Sim::live, "line speed set to 19200"));
    // The simulator stays at 9600, so what arrives now is garbage.
    int garbled = 0;
    for (int i = 0; i < 100 && garbled < 10; ++i) {
        const auto byte = port->readbyte();
        if (byte) garbled += *byte >= 0x80;
    }
    EXPECT_EQ(garbled, 10);

    // Set on the closed port, the speed holds from the next open on.
    port->close();
    port->setbaudrate(9600);
    port->open();
    EXPECT_EQ(port->baudrate(), 9600);
    readframe(*port);
    EXPECT_EQ(readframe(*port).size(), 27u);
}

// hasinput() lets the event wait end: true once bytes have come and the
// program's events have run. waiting() counts every unread byte, the
// driver's as well as the port's own.
TEST_P(PortContract, HasInputAndWaitingCountTheBytesNotRead) {
    auto port = make(Sim::quiet);
    EXPECT_FALSE(port->hasinput());
    EXPECT_EQ(port->waiting(), 0u);
    port->open();
    drain(*port);
    EXPECT_EQ(port->waiting(), 0u);

    bench->command(Sim::quiet, "garbage 10");
    EXPECT_TRUE(await([&] { return port->waiting() == 10; })) << port->waiting();
    QCoreApplication::processEvents();
    EXPECT_EQ(port->waiting(), 10u);
    EXPECT_TRUE(port->hasinput());
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(port->readbyte().has_value());
    EXPECT_EQ(port->waiting(), 7u);
    EXPECT_TRUE(port->hasinput());

    port->close();
    EXPECT_FALSE(port->hasinput());
    EXPECT_EQ(port->waiting(), 0u);
}

// What arrived before the port was opened (at another speed, for another
// program) is not this opening's: the first byte read is one sent after it.
TEST_P(PortContract, BytesOnTheLineBeforeTheOpenAreDropped) {
    auto port = make(Sim::quiet);
    port->open();
    drain(*port);
    bench->command(Sim::quiet, "garbage 20");
    ASSERT_TRUE(await([&] { return port->waiting() == 20; })) << port->waiting();
    port->close();

    port->open();
    bench->command(Sim::quiet, "key print");
    std::optional<std::uint8_t> first;
    for (int i = 0; i < 20 && !first; ++i) first = port->readbyte();
    EXPECT_EQ(first, std::optional<std::uint8_t>{stx});
    EXPECT_EQ(port->readbyte(), std::optional<std::uint8_t>{'2'});
}

TEST_P(PortContract, FailuresNameTheirCause) {
    EXPECT_THROW(make(Sim::live, 0), PortError);
    const std::string notfound = "open: not found";
    auto missing = bench->makeport(bench->missingport(), 9600);
    EXPECT_EQ(failure([&] { missing->open(); }, notfound), (Failure{notfound, PortFault::missing}));
    EXPECT_FALSE(missing->isOpen());

    auto port = make(Sim::live);
    port->open();
    const std::string again = "open: already open";
    EXPECT_EQ(failure([&] { port->open(); }, again), (Failure{again}));
    EXPECT_TRUE(port->isOpen());
    port->close();

    // Never opened, and closed.
    auto unopened = make(Sim::live);
    for (auto* closed : {unopened.get(), port.get()}) {
        EXPECT_THROW(closed->readbyte(), PortError);
        EXPECT_THROW(closed->write({etx}), PortError);
        EXPECT_THROW(closed->flush(), PortError);
    }
}

TEST_P(PortContract, APortHeldByAnotherProgramIsBusy) {
    if (!platform().busyunseen.empty()) GTEST_SKIP() << platform().busyunseen;
    auto first = make(Sim::live);
    first->open();
    auto second = make(Sim::live);
    const std::string busy = "open: busy (open in another program)";
    EXPECT_EQ(failure([&] { second->open(); }, busy), (Failure{busy, PortFault::busy}));
    EXPECT_FALSE(second->isOpen());
    first->close();
    second->open();
    EXPECT_TRUE(second->isOpen());
}

// A pulled adapter, once the port sees it, fails every call until the port
// is closed: it never shows as a port that went quiet.
TEST_P(PortContract, AVanishedDeviceFailsEveryCallUntilClosed) {
    auto port = make(Sim::vanishing);
    port->open();
    readframe(*port);
    bench->command(Sim::vanishing, "vanish");
    ASSERT_TRUE(bench->awaitlog(Sim::vanishing, "vanished"));

    const Failure gone{"", PortFault::gone};
    EXPECT_EQ(failure([&] { port->write({etx}); }, ""), gone);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(failure([&] { port->readbyte(); }, ""), gone);
    EXPECT_EQ(failure([&] { port->write({etx}); }, ""), gone);
    EXPECT_EQ(failure([&] { port->flush(); }, ""), gone);
    EXPECT_FALSE(port->hasinput());
    EXPECT_EQ(port->waiting(), 0u);
    // Opened again while this object still holds it: once it is closed, the
    // system may hand the device's name to another line.
    EXPECT_THROW(make(Sim::vanishing)->open(), PortError);
    port->close();
    EXPECT_EQ(failure([&] { port->readbyte(); }, "read: port not open"), (Failure{"read: port not open"}));
}

// The live display only reads: reads alone must show the device gone.
TEST_P(PortContract, AVanishedDeviceFailsTheReads) {
    if (!platform().vanishedreadunseen.empty()) GTEST_SKIP() << platform().vanishedreadunseen;
    auto port = make(Sim::vanishing);
    port->open();
    readframe(*port);
    bench->command(Sim::vanishing, "vanish");
    ASSERT_TRUE(bench->awaitlog(Sim::vanishing, "vanished"));
    int failures = 0, silent = 0;
    for (int i = 0; i < 200 && failures < 3; ++i) {
        try {
            if (!port->readbyte()) ++silent;
        } catch (const PortError& error) {
            EXPECT_EQ(error.fault, PortFault::gone) << error.what();
            ++failures;
        }
    }
    EXPECT_EQ(failures, 3) << silent << " silent reads";
    EXPECT_THROW(port->write({etx}), PortError);
}

// A port that takes nothing (a Bluetooth port whose far side went away)
// holds some kilobytes and then no more: the sending fails in bounded time.
TEST_P(PortContract, SendingToAPortThatTakesNothingFails) {
    auto port = make(Sim::stopped);
    port->open();
    std::promise<void> sent;
    std::thread watchdog([ended = sent.get_future()] {
        if (ended.wait_for(30s) == std::future_status::ready) return;
        // Stuck in the system's write for good: nothing else can end it.
        std::fputs("FAIL: the sending still blocks after 30 s\n", stderr);
        std::_Exit(1);
    });
    const Failure failed = failure(
        [&] {
            port->write(Bytes(1 << 20, 0x55));
            port->flush();
        },
        platform().stalled.text);
    sent.set_value();
    watchdog.join();
    EXPECT_EQ(failed, platform().stalled);
    port->close();
}

}  // namespace
}  // namespace qan::test
