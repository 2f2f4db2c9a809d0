// The link's own procedures (connect, readData, the supervision, the event
// loop) on the real Qt port over a pty, with the simulator as the scale.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "app/loop.h"
#include "link/connection.h"
#include "link/exchange.h"
#include "link/qtport.h"
#include "link/reader.h"
#include "platform/qtclock.h"
#include "tests/port/qt_application.h"
#include "tests/port/scalesim_process.h"
#include "tests/support/core_fixture.h"

namespace qan::test {
namespace {

// A fake window whose inputs can change between two events.
class SteeredWindow : public FakeWindow {
public:
    std::function<void(int read)> beforeread;
    std::optional<Event> read(std::chrono::milliseconds timeout, const std::function<bool()>& wake) override {
        if (beforeread) beforeread(reads);
        return FakeWindow::read(timeout, wake);
    }
};

class PtyLinkTest : public CoreTest {
protected:
    static void SetUpTestSuite() { qtapplication(); }
    PtyLinkTest() {
        s.window = &steered;
        s.makeport = makeqtport;
    }
    void connectto(const ScaleSim& sim, const std::string& channel = "01") {
        s.settings["folder"] = sim.folder().string();  // where a key's journal goes
        steered.inputs["comport"] = sim.path() + " - simulated scale";
        steered.inputs["-channel-"] = channel;
        connectdisconnect(s, steered.inputs);
        ASSERT_TRUE(s.isRun);
    }
    // The weight display shows `weight`; each reader call takes at most a
    // frame or a 0.1 s silence.
    std::function<bool()> shows(const std::string& weight) {
        return [this, weight] { return steered.text["weight"] == weight; };
    }

    SteeredWindow steered;
};

TEST_F(PtyLinkTest, ConnectShowsTheLiveWeightAndTheScaleNumber) {
    ScaleSim sim({"--rate", "50", "--weight", "-7", "--decimals", "3", "--scale", "03"});
    connectto(sim);
    drain(shows("-0.007kg"), 200);
    EXPECT_EQ(steered.text["weight"], "-0.007kg");
    EXPECT_EQ(s.scalenumber, "03");
    EXPECT_TRUE(logged("Receiving from Scale #03"));
    EXPECT_EQ(steered.background["ready"], "#0F0");
    EXPECT_EQ(steered.label["-connect-"], "Disconnect");
    EXPECT_EQ(s.errorcount, 0);
}

// Through the event loop: the channel chosen while connected goes out three
// times, and the passes after it send nothing more.
TEST_F(PtyLinkTest, AChannelChosenWhileConnectedReachesTheLinkThreeTimes) {
    ScaleSim sim({"--rate", "50"});
    steered.inputs["comport"] = sim.path() + " - simulated scale";
    steered.events = {"-connect-"};
    for (int i = 0; i < 10; ++i) steered.events.push_back(timeoutevent);
    steered.beforeread = [&](int read) {
        if (read == 3) steered.inputs["-channel-"] = "12";
    };
    qan::main(s);
    EXPECT_EQ(s.settings.get("channel"), "12");
    ASSERT_TRUE(sim.awaitlog("received channel select 00#f12", 3));
    sim.command("silence 0.2");  // anything still on its way is in the log after this
    ASSERT_TRUE(sim.awaitlog("command: silence"));
    // The connect's own three sendings of the selector's 01, then the switch's.
    EXPECT_EQ(sim.count("received channel select"), 6);
    EXPECT_EQ(sim.count("received channel select 00#f01"), 3);
    EXPECT_EQ(sim.count("received unknown"), 0);
}

// The simulator runs at 19200; the tool starts at 9600, sees garbage, changes
// speed at the sixth error and shows the weight again.
TEST_F(PtyLinkTest, ASpeedMismatchRecoversToTheScalesSpeed) {
    // The speed change's real 100 ms with the port closed is what lets the
    // scale's bytes at the old speed die away; an instant pause left some
    // on the line to count as errors at the new speed.
    QtClock realclock;
    s.clock = &realclock;
    ScaleSim sim({"--rate", "50", "--baud", "19200", "--weight", "500", "--decimals", "0"});
    connectto(sim);
    drain(shows("500kg"), 200);
    EXPECT_EQ(steered.text["weight"], "500kg");
    EXPECT_EQ(s.settings.get("baudrate"), "19200");
    EXPECT_EQ(s.serialport->baudrate(), 19200);
    EXPECT_TRUE(logged("auto-changing baudrate to: 19200"));
    EXPECT_FALSE(logged("connection-errors"));
    EXPECT_TRUE(s.isRun);
    EXPECT_TRUE(sim.awaitlog("line speed set to 19200 (matches)"));
}

// The link was left on channel 01, where scale 11 is; the tool asks for 05
// at 9600, which the link at 19200 takes for noise. Once the speed has
// changed, the scale heard is the one on channel 05.
TEST_F(PtyLinkTest, AfterTheSpeedChangeTheScaleOfTheSelectedChannelIsHeard) {
    QtClock realclock;
    s.clock = &realclock;
    ScaleSim sim({"--rate", "50", "--baud", "19200", "--channels", "01:11,05:05"});
    connectto(sim, "05");
    drain([this] { return logged("Receiving from Scale #05"); }, 300);
    EXPECT_TRUE(logged("auto-changing baudrate to: 19200"));
    EXPECT_TRUE(logged("Receiving from Scale #05"));
    EXPECT_EQ(s.scalenumber, "05");
    EXPECT_TRUE(s.isRun);
    EXPECT_TRUE(sim.awaitlog("channel 05 reaches scale 05"));
}

// Line faults from the simulator, each followed by good frames: the display
// shows "Error" for a frame too long, never gives up, and shows the weight again.
TEST_F(PtyLinkTest, LineFaultsPassAndTheWeightComesBack) {
    // A print shows its text for a second of the clock's while frames go on.
    static QtClock realclock;
    s.clock = &realclock;
    struct Fault {
        const char* command;
        bool showserror;
        const char* debugline;
    };
    const Fault faults[] = {
        {"garbage 3", false, "COM-Port-Errors: 3"},
        {"overlong 40", true, "receive-string in show-mode >27"},
        {"unterminated 0.3", true, "receive-string in show-mode >27"},
        {"silence 0.5", false, nullptr},
        {"key print", false, "print pressed on scale"},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.command);
        ScaleSim sim({"--rate", "50"});
        connectto(sim);
        drain(shows("12.34kg"), 200);
        ASSERT_EQ(steered.text["weight"], "12.34kg");
        steered.text["weight"] = "";
        sim.command(fault.command);
        ASSERT_TRUE(sim.awaitlog(std::string("command: ") + fault.command));
        const auto seen = [&] { return !fault.debugline || out.str().find(fault.debugline) != std::string::npos; };
        bool error = false;
        const auto back = [&] {
            error = error || steered.text["weight"] == "Error";
            return steered.text["weight"] == "12.34kg" && seen() && (error || !fault.showserror);
        };
        drain(back, 200);
        EXPECT_TRUE(back());
        EXPECT_EQ(error, fault.showserror);
        EXPECT_TRUE(s.isRun);
        EXPECT_FALSE(logged("auto-changing baudrate to: 19200"));
        connectdisconnect(s, steered.inputs);
        out.str("");
    }
}

// A device that disappears shows as a failed read that names it gone: the
// link gives up at once, no other speed is tried, and the window shows no
// weight; the program runs on.
TEST_F(PtyLinkTest, AVanishedDeviceEndsTheConnection) {
    ScaleSim sim({"--rate", "50"});
    connectto(sim);
    drain(shows("12.34kg"), 200);
    ASSERT_EQ(steered.text["weight"], "12.34kg");
    s.messages.clear();
    sim.command("vanish");
    ASSERT_TRUE(sim.awaitlog("vanished"));
    drain([] { return false; }, 50);
    EXPECT_FALSE(s.isRun);
    EXPECT_FALSE(s.serialport->isOpen());
    EXPECT_EQ(steered.label["-connect-"], "Connect");
    EXPECT_EQ(loglines(), (std::vector<std::string>{"connection-errors", "Port closed"}));
    EXPECT_EQ(s.settings.get("baudrate"), "9600");
    EXPECT_EQ(steered.text["weight"], "Error");
    EXPECT_EQ(steered.background["ready"], "#F00");
    EXPECT_NE(out.str().find("device gone"), std::string::npos);
    // Nothing is read from a closed port any more.
    readData(s);
    EXPECT_FALSE(s.isRun);
}

// A USB adapter pulled in the middle of something and plugged in again:
// the device comes back under the same name (as a udev link does), and
// Connect takes it up again without a restart of the program.
TEST_F(PtyLinkTest, ADeviceThatVanishesAndComesBackUnderItsNameIsConnectedAgain) {
    struct Moment {
        const char* name;
        std::vector<std::string> options;
        std::function<void(ScaleSim&)> start;
    };
    const Moment moments[] = {
        {"mid-frame", {}, [](ScaleSim& sim) { sim.command("unterminated 1"); }},
        {"mid-download", {"--records", "200"}, [&](ScaleSim&) { readrequest(s, steered.inputs); }},
        {"mid-delete", {"--delete-delay", "3"}, [&](ScaleSim&) { deleterequest(s); }},
        {"mid-tare", {}, [&](ScaleSim&) { tara(s); }},
    };
    // Port names are device paths; a link there needs a writable /dev.
    const std::filesystem::path link = "/dev/qan-ttyUSB-" + std::to_string(::getpid());
    if (::access("/dev", W_OK) != 0) GTEST_SKIP() << "/dev is not writable";
    for (const Moment& moment : moments) {
        SCOPED_TRACE(moment.name);
        std::vector<std::string> options = {"--rate", "50"};
        options.insert(options.end(), moment.options.begin(), moment.options.end());
        auto first = std::make_unique<ScaleSim>(options);
        std::filesystem::remove(link);
        std::filesystem::create_symlink(first->path(), link);
        s.settings["folder"] = first->folder().string();
        steered.inputs["folder"] = first->folder().string();
        steered.inputs["comport"] = link.string();
        steered.inputs["-channel-"] = "01";
        connectdisconnect(s, steered.inputs);
        ASSERT_TRUE(s.isRun);
        drain(shows("12.34kg"), 200);
        ASSERT_EQ(steered.text["weight"], "12.34kg");
        moment.start(*first);
        drain([] { return false; }, 3);
        s.messages.clear();
        first->command("vanish");
        ASSERT_TRUE(first->awaitlog("vanished"));
        drain([] { return false; }, 100);
        EXPECT_FALSE(s.isRun);
        // Given up at once: no other speed was tried, none is stored.
        EXPECT_TRUE(logged("connection-errors"));
        EXPECT_FALSE(logged("auto-changing baudrate to: 19200"));
        EXPECT_EQ(s.settings.get("baudrate"), "9600");
        if (std::string(moment.name) == "mid-download") {
            EXPECT_EQ(s.mode, "show");
            EXPECT_TRUE(std::filesystem::exists(first->folder() / "2021-03-04-15-06-07-rescued.csv"));
        }
        first.reset();

        ScaleSim second({"--rate", "50", "--weight", "777", "--decimals", "0"});
        std::filesystem::remove(link);
        std::filesystem::create_symlink(second.path(), link);
        // One press: the speed is the one the line works at.
        connectdisconnect(s, steered.inputs);
        ASSERT_TRUE(s.isRun);
        EXPECT_EQ(s.mode, "show");
        EXPECT_FALSE(steered.disabled["-read-"]);
        drain(shows("777kg"), 200);
        EXPECT_EQ(steered.text["weight"], "777kg");
        EXPECT_TRUE(s.isRun);
        connectdisconnect(s, steered.inputs);
        EXPECT_FALSE(s.isRun);
    }
    std::filesystem::remove(link);
}

}  // namespace
}  // namespace qan::test
