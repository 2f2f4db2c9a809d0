// Find scales and Read Data in the real window (offscreen) on the real port,
// against the simulator with scales on some of the link's channels.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "core/state.h"
#include "platform/qtclock.h"
#include "tests/port/qt_application.h"
#include "tests/port/scalesim_process.h"
#include "tests/support/fake_clock.h"
#include "tests/support/qt_window.h"

    namespace qan::test {
    namespace {

    using namespace std::chrono_literals;

    QString text(const char* key) { return element(key)->property("text").toString(); }
    bool enabled(const char* key) { return element(key)->isEnabled(); }

    class PtyFindScales : public ::testing::Test {
    protected:
        static void SetUpTestSuite() { qtapplication(); }

        void start(ScaleSim& sim) {
            window = startwindow(
                s, clock, {.comport = sim.path() + " - simulated scale", .channel = "05", .folder = sim.folder()});
        }
        bool logged(const std::string& line) const { return s.messages.find(line + "\n") != std::string::npos; }

        State s;
        QtClock clock;
        std::unique_ptr<Window> window;
    };

    // Disconnect and Exit stop a running scan; the link is back on the selector's
    // channel, and the scale found before the stop is in the log.
    TEST_F(PtyFindScales, DisconnectAndExitStopTheScanOnTheSelectorsChannel) {
        for (const char* stop : {"Disconnect", "Exit"}) {
            SCOPED_TRACE(stop);
            ScaleSim sim({"--rate", "20", "--channels", "02:31"});
            s = State{};
            start(sim);
            bool pressed = false, disabledwhilerunning = false;
            QString progress;
            // After Disconnect the run ends once the port is closed.
            QTimer after;
            QObject::connect(&after, &QTimer::timeout, [&] {
                if (progress.isEmpty() || s.isRun) return;
                after.stop();
                closewindow();
            });
            after.start(5);
            rununtil(s, 2ms, 15000ms, [&] {
                if (!progress.isEmpty()) return;  // stopped once
                if (!pressed && text("-connect-") == "Disconnect") {
                    pressed = true;
                    menuitem("Find scales");
                }
                if (text("weight") != "04/28") return;
                progress = text("weight");
                disabledwhilerunning = !enabled("-read-") && !enabled("-del-") && !enabled("-tara-");
                if (std::string(stop) == "Exit")
                    closewindow();
                else
                    element<QPushButton>("-connect-")->click();
            });
            EXPECT_EQ(progress.toStdString(), "04/28");
            EXPECT_TRUE(disabledwhilerunning);
            EXPECT_FALSE(s.scan.running);
            EXPECT_TRUE(logged("found on channel 02: Scale #31, 12.34kg")) << s.messages;
            EXPECT_TRUE(logged("Find scales stopped")) << s.messages;
            EXPECT_FALSE(logged("1 scale(s) found"));
            EXPECT_TRUE(sim.awaitlog("channel 05 has no scale"));
            const auto lines = sim.log();
            std::string last;
            for (const auto& line : lines)
                if (line.starts_with("received channel select")) last = line;
            EXPECT_EQ(last, "received channel select 00#f05");
            window.reset();
        }
    }

    // On a line at the wrong speed garbage comes without a pause, which keeps a
    // channel listening its whole second. A press made 0.3 s into that second
    // (posted from another thread, as the window system delivers it) still
    // stops the scan before the second is over.
    TEST_F(PtyFindScales, DisconnectAndExitStopAScanOnALineAtTheWrongSpeed) {
        for (const char* stop : {"Disconnect", "Exit"}) {
            SCOPED_TRACE(stop);
            ScaleSim sim({"--rate", "max", "--baud", "19200"});
            s = State{};
            start(sim);
            const bool exit = std::string(stop) == "Exit";
            bool started = false;
            std::atomic<bool> armed = false;
            std::chrono::milliseconds until{0}, stopped{0};
            std::thread presser([&] {
                while (!armed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                QMetaObject::invokeMethod(
                    qApp, [exit] { exit ? closewindow() : element<QPushButton>("-connect-")->click(); },
                    Qt::QueuedConnection);
            });
            rununtil(s, 2ms, 15000ms, [&] {
                if (!started && text("-connect-") == "Disconnect") {
                    started = true;
                    menuitem("Find scales");
                }
                if (!armed && s.scan.listening && s.scan.channel == 1) {
                    until = s.scan.until;
                    armed = true;
                }
                if (armed && stopped == std::chrono::milliseconds{0} && logged("Find scales stopped")) {
                    stopped = clock.uptime();
                    if (!exit) closewindow();
                }
            });
            presser.join();
            if (stopped == std::chrono::milliseconds{0} && logged("Find scales stopped")) stopped = clock.uptime();
            EXPECT_FALSE(s.scan.running);
            EXPECT_TRUE(logged("Find scales stopped")) << s.messages;
            EXPECT_NE(stopped, std::chrono::milliseconds{0});
            EXPECT_LT(stopped, until) << "the scan went on listening after the press";
            EXPECT_EQ(s.isRun, exit);
            window.reset();
        }
    }

    // What the run without a window writes is what Read Data in the window writes.
    TEST_F(PtyFindScales, ReadDataInTheWindowAndWithoutOneWriteTheSameFile) {
        const std::vector<std::string> scale = {"--rate", "20", "--records", "4", "--mixed", "on"};
        ScaleSim sim(scale);
        start(sim);
        s.settings["channel"] = "01";
        FakeClock stamp;  // the file's name from a fixed time
        s.clock = &stamp;
        bool pressed = false;
        rununtil(s, 5ms, 15000ms, [&] {
            if (!pressed && text("-connect-") == "Disconnect" && enabled("-read-")) {
                pressed = true;
                element<QPushButton>("-read-")->click();
            }
            if (logged("data saved in " + (sim.folder() / "2021-03-04-15-06-07.csv").string())) closewindow();
        });
        std::ifstream windowfile(sim.folder() / "2021-03-04-15-06-07.csv", std::ios::binary);
        const std::string fromwindow((std::istreambuf_iterator<char>(windowfile)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(fromwindow.empty()) << s.messages;

        ScaleSim again(scale);
        const auto folder = again.folder() / "files";
        std::filesystem::create_directories(folder);
        const std::string command = "cd '" + again.folder().string() + "' && '" QAN_TOOL "' --read-data --port '" +
                                    again.path() + "' --folder '" + folder.string() + "' > '" +
                                    (again.folder() / "out").string() + "' 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::ifstream out(again.folder() / "out");
        std::string path;
        std::getline(out, path);
        std::ifstream runfile(path, std::ios::binary);
        const std::string fromrun((std::istreambuf_iterator<char>(runfile)), std::istreambuf_iterator<char>());
        EXPECT_EQ(fromrun, fromwindow);
    }

    }  // namespace
}  // namespace qan::test
