// The whole program on the real window (offscreen) and the real port: it
// connects by itself and shows the scale's live weight.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "app/loop.h"
#include "core/state.h"
#include "link/adapter.h"
#include "platform/files.h"
#include "tests/port/qt_application.h"
#include "tests/port/scalesim_process.h"
#include "tests/support/fake_clock.h"
#include "tests/support/qt_window.h"
#include "ui/log.h"

namespace qan::test {
namespace {

using namespace std::chrono_literals;

QString text(const char* key) {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* element = top->findChild<QWidget*>(key)) return element->property("text").toString();
    return "<no " + QString(key) + ">";
}

// The program as it starts on `sim`'s port, or on the saved `comport`,
// connecting by itself.
struct Program {
    explicit Program(const ScaleSim& sim, const std::string& comport = {}, const std::string& adapter = {}) {
        qtapplication();
        window = startwindow(s, clock,
                             {.comport = comport.empty() ? sim.path() + " - simulated scale" : comport,
                              .folder = sim.folder(),
                              .adapter = adapter});
    }
    State s;
    FakeClock clock;
    std::unique_ptr<Window> window;
};

TEST(PtyWindow, ConnectsAtStartAndShowsTheLiveWeight) {
    ScaleSim sim({"--rate", "50", "--weight", "2505", "--decimals", "1", "--scale", "12"});
    Program program(sim);
    State& s = program.s;

    QString shown, button;
    rununtil(s, 5ms, 5000ms, [&] {
        if (text("weight") != "250.5kg") return;
        shown = text("weight");
        button = text("-connect-");
        closewindow();
    });

    EXPECT_EQ(shown.toStdString(), "250.5kg");
    EXPECT_EQ(button.toStdString(), "Disconnect");
    EXPECT_EQ(s.scalenumber, "12");
    EXPECT_TRUE(s.isRun);
}

// The adapter was plugged into another socket and has another name now: the
// program opens it there, and the drop-down shows the port in use.
TEST(PtyWindow, TheSavedAdapterUnderANewNameIsConnectedAtStartAndShown) {
    ScaleSim sim({"--rate", "50", "--weight", "2505", "--decimals", "1"});
    const std::string unplugged = "/dev/qan-unplugged-" + std::to_string(::getpid());
    Program program(sim, unplugged + " - USB Serial", "0403:6001");
    State& s = program.s;
    s.listportnames = [&sim] { return std::vector<PortName>{{sim.path(), "USB Serial", "0403:6001"}}; };
    QComboBox* comport = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* found = top->findChild<QComboBox*>("comport")) comport = found;
    ASSERT_NE(comport, nullptr);

    QString shown;
    rununtil(s, 5ms, 5000ms, [&] {
        if (text("weight") != "250.5kg") return;
        shown = comport->currentText();
        closewindow();
    });

    const std::string entry = sim.path() + " - USB Serial";
    EXPECT_EQ(shown.toStdString(), entry);
    EXPECT_EQ(s.settings.get("comport"), entry);
    EXPECT_EQ(s.settings.get(adapterkey), "0403:6001");
    EXPECT_NE(s.messages.find(unplugged + " not found; the same adapter is now " + sim.path()), std::string::npos)
        << s.messages;
    EXPECT_EQ(sim.count("line opened by the tool"), 1);
}

// Read Data through the window: the file, its checksum file that the
// standard tool accepts, both read-only, the log row; then the menu's check.
TEST(PtyWindow, ReadDataArchivesTheFileAndTheMenuChecksIt) {
    ScaleSim sim({"--rate", "50", "--records", "3"});
    Program program(sim);
    State& s = program.s;

    bool read = false, checked = false;
    rununtil(s, 20ms, 10000ms, [&] {
        QWidget* top = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible() && widget->findChild<QPushButton*>("-read-")) top = widget;
        if (!top || text("-connect-") != "Disconnect") return;
        if (!read) {
            read = true;
            top->findChild<QPushButton*>("-read-")->click();
        } else if (s.download.logged && !checked) {
            checked = true;
            for (QAction* action : top->findChildren<QAction*>())
                if (action->text() == "Check the archive") action->trigger();
        } else if (s.archivecheck.done) {
            closewindow();
        }
    });

    const std::string name = "2021-03-04-15-06-07.csv";
    ASSERT_EQ(s.download.file, (sim.folder() / name).string());
    EXPECT_EQ(s.download.rows, 3u);
    EXPECT_EQ(s.download.checksumfile, s.download.file + ".sha256");
    for (const std::string& file : {s.download.file, s.download.checksumfile})
        EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                      std::filesystem::perms::others_read)
            << file;
    const std::string command =
        "cd '" + sim.folder().string() + "' && sha256sum --check --strict --quiet " + name + ".sha256";
    EXPECT_EQ(std::system(command.c_str()), 0);
    ASSERT_TRUE(s.archivecheck.done);
    ASSERT_EQ(s.archivecheck.files.size(), 1u);
    EXPECT_EQ(s.archivecheck.files[0].name, name);
    EXPECT_EQ(s.archivecheck.files[0].result, FileCheck::intact);
    EXPECT_EQ(s.archivecheck.logrows, 1u);
    EXPECT_EQ(s.archivecheck.brokenfrom, 0u);
    const std::string log = s.messages;
    EXPECT_NE(log.find("intact: " + name), std::string::npos) << log;
    EXPECT_NE(log.find("archive intact"), std::string::npos) << log;
}

// A cable pulled in the middle of a frame holds the reader in one call until
// the idle timeout; the operator's Disconnect is taken in that call all the same.
TEST(PtyWindow, ADisconnectPressedDuringACutOffFrameDisconnectsAtOnce) {
    using Clock = std::chrono::steady_clock;
    ScaleSim sim({"--rate", "20"});
    Program program(sim);
    auto* button = element<QPushButton>("-connect-");
    ASSERT_NE(button, nullptr);

    std::atomic<bool> live{false};
    std::atomic<Clock::rep> pressed{0};
    Clock::time_point disconnected{};
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (text("weight") == "12.34kg") live = true;
        if (pressed == 0 || text("-connect-") != "Connect") return;
        disconnected = Clock::now();
        closewindow();
    });
    watch.start(5);
    // The operator, who does not wait for the program: the press is queued
    // as a real click is, and taken whenever the program looks.
    std::thread operatorhand([&] {
        while (!live) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        sim.command("cut 10");
        sim.awaitlog("cut off");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pressed = Clock::now().time_since_epoch().count();
        QMetaObject::invokeMethod(button, &QPushButton::click, Qt::QueuedConnection);
    });
    QTimer::singleShot(20000, closewindow);  // a program that never disconnects fails, not hangs
    qan::main(program.s);
    operatorhand.join();

    ASSERT_NE(pressed, 0);
    ASSERT_NE(disconnected, Clock::time_point{});
    const auto took = disconnected - Clock::time_point(Clock::duration(pressed.load()));
    EXPECT_LT(took, std::chrono::milliseconds(500));
    EXPECT_FALSE(program.s.isRun);
    const std::string& log = program.s.messages;
    EXPECT_NE(log.find("port closed"), std::string::npos) << log;
    EXPECT_EQ(log.find("COM Timeout"), std::string::npos) << log;
    EXPECT_EQ(sim.count("line opened by the tool"), 1);
}

// The dialog holds neither the port nor the weight: a new weight shows while
// it is open. What is typed is stored in the owner-only file where no
// Secret Service runs, and shows nowhere.
TEST(PtyWindow, ThePasswordDialogLeavesTheWeightLiveAndItsOKStoresWhatWasTyped) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qan-test-bus", 1);
    ScaleSim sim({"--rate", "50", "--weight", "2505", "--decimals", "1"});
    Program program(sim);
    State& s = program.s;
    const std::filesystem::path file = sim.folder() / "broker.pass";
    s.settings["mqttuser"] = "scale7";
    s.settings["mqttpasswordfile"] = file.string();
    std::string debugged;
    const DebugLines saved = takedebuglines([&debugged](const std::string& line) { debugged += line + "\n"; });

    enum { connecting, asked, changed, typed } step = connecting;
    bool livewhileopen = false;
    rununtil(s, 5ms, 10000ms, [&] {
        auto* dialog = element<QDialog>("password-dialog");
        if (step == connecting && text("weight") == "250.5kg") {
            menuitem("Broker password...");
            step = asked;
        } else if (step == asked && dialog && dialog->isVisible()) {
            sim.command("weight 3000");
            step = changed;
        } else if (step == changed && dialog && text("weight") == "300.0kg") {
            livewhileopen = dialog->isVisible();
            QTest::keyClicks(dialog->findChild<QLineEdit*>("password"), "s3cret pass");
            for (QPushButton* button : dialog->findChildren<QPushButton*>())
                if (button->text() == "OK") button->click();
            step = typed;
        } else if (step == typed && s.messages.find("The broker's password is stored") != std::string::npos) {
            closewindow();
        }
    });
    takedebuglines(saved);

    EXPECT_EQ(step, typed);
    EXPECT_TRUE(livewhileopen);
    ASSERT_TRUE(std::filesystem::exists(file)) << s.messages;
    EXPECT_EQ(readfile(file), "s3cret pass");
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_NE(s.messages.find("The broker's password is stored"), std::string::npos) << s.messages;
    EXPECT_EQ(s.messages.find("s3cret"), std::string::npos) << s.messages;
    EXPECT_EQ(debugged.find("s3cret"), std::string::npos) << debugged;
    EXPECT_NE(debugged.find("broker password stored"), std::string::npos) << debugged;
}

}  // namespace
}  // namespace qan::test
