// The whole program on the real window (offscreen) and the real port: it
// connects by itself and shows the scale's live weight.
#include <gtest/gtest.h>

#include <QTimer>
#include <QVariant>
#include <QWidget>

#include "app/loop.h"
#include "app/state.h"
#include "link/qtport.h"
#include "tests/port/qt_application.h"
#include "tests/port/scalesim_process.h"
#include "tests/support/fake_clock.h"
#include "ui/qtwindow.h"

namespace qan::test {
namespace {

QString text(const char* key) {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* element = top->findChild<QWidget*>(key)) return element->property("text").toString();
    return "<no " + QString(key) + ">";
}

void closewindow() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible()) top->close();
}

TEST(PtyWindow, ConnectsAtStartAndShowsTheLiveWeight) {
    qtapplication();
    ScaleSim sim({"--rate", "50", "--weight", "2505", "--decimals", "1", "--scale", "12"});
    State s;
    FakeClock clock;
    s.settings["language"] = "en";
    s.settings["unit"] = "kg";
    s.settings["comport"] = sim.path() + " - simulated scale";
    s.settings["channel"] = "01";
    s.settings["baudrate"] = "9600";
    s.settings["folder"] = sim.folder().string();
    s.quickstart = true;
    const auto window = makeqtwindow(s);
    s.window = window.get();
    s.clock = &clock;
    s.makeport = makeqtport;

    QString shown, button;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (text("weight") != "250.5kg") return;
        shown = text("weight");
        button = text("-connect-");
        closewindow();
    });
    watch.start(5);
    // A program that never shows it fails, not hangs; the guard dies with the
    // test, so it cannot close the window of a later test in this process.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, closewindow);
    guard.start(5000);
    qan::main(s);

    EXPECT_EQ(shown.toStdString(), "250.5kg");
    EXPECT_EQ(button.toStdString(), "Disconnect");
    EXPECT_EQ(s.scalenumber, "12");
    EXPECT_TRUE(s.isRun);
}

}  // namespace
}  // namespace qan::test
