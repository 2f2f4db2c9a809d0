// The real window on Qt's offscreen platform: keys, labels, states, colours,
// and the event wait.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <filesystem>
#include <future>
#include <stdexcept>

#include "core/buildinfo.h"
#include "core/state.h"
#include "endpoint/live.h"
#include "ui/log.h"
#include "typing/wedge.h"
#include "tests/support/qt_widgets.h"
#include "ui/qtwindow.h"

namespace qan {
namespace {

using test::application;
using test::whenmodal;

using namespace std::chrono_literals;

void press(QWidget* dialog, const QString& label) {
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
        if (button->text() == label) return button->click();
    ADD_FAILURE() << "no button " << label.toStdString();
}

class QtWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        s.settings["comport"] = "/dev/ttyUSB7 - not listed";
        s.settings["channel"] = "05";
        s.settings["folder"] = folder;
        s.ports = {"/dev/ttyS0 - Serial", "/dev/ttyUSB0 - Adapter"};
        s.startupmessage = "settings loaded";
        relisted = s.ports;
        window = makeqtwindow(s, [this] { return relisted; });
        s.window = window.get();
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible() && widget->windowTitle().startsWith("QAN-Setup-Tool")) top = widget;
        ASSERT_NE(top, nullptr);
    }

    template <typename Widget = QWidget>
    Widget* element(const char* key) {
        auto* widget = top->findChild<Widget*>(key);
        EXPECT_NE(widget, nullptr) << key;
        return widget;
    }

    std::string readnow() { return window->read(0ms, {})->key; }

    const std::string folder = std::filesystem::temp_directory_path().string();
    State s;
    // What the port list says when the drop-down opens.
    std::vector<std::string> relisted;
    std::unique_ptr<Window> window;
    QWidget* top = nullptr;
};

TEST_F(QtWindowTest, StartsWithTitleMenusFramesAndPresets) {
    EXPECT_EQ(top->windowTitle(), QString("QAN-Setup-Tool v") +
                                      QString::fromLatin1(qan::programversion.data(), qan::programversion.size()));

    QStringList menus;
    for (QAction* menu : top->findChild<QMenuBar*>()->actions()) {
        QStringList items;
        for (QAction* item : menu->menu()->actions()) items << item->text();
        menus << menu->text() + ": " + items.join(", ");
    }
    EXPECT_EQ(menus, QStringList({"Settings: Save Current Settings as default, Change Unit, Type printed weights into "
                                  "the active program, Serve the live weight on this PC, Publish to the site's broker, "
                                  "Broker password..., Find scales, Exit",
                                  "View: Chart and statistics", "Help: About...", "Language: English, German", "Archive: Check the archive"}));
    // A check item, off as the settings are.
    QAction* typing = top->findChild<QMenuBar*>()->actions().front()->menu()->actions().at(2);
    EXPECT_TRUE(typing->isCheckable());
    EXPECT_FALSE(typing->isChecked());

    QStringList frames;
    for (QGroupBox* frame : top->findChildren<QGroupBox*>()) frames << frame->title();
    EXPECT_EQ(frames, QStringList({"weight", "connection - port", "channel - data", "path", "remote control", "log"}));

    auto* comport = element<QComboBox>("comport");
    EXPECT_EQ(comport->currentText(), "/dev/ttyUSB7 - not listed");
    EXPECT_EQ(comport->count(), 2);
    EXPECT_TRUE(comport->isEditable());
    auto* channel = element<QComboBox>("-channel-");
    EXPECT_EQ(channel->currentText(), "05");
    EXPECT_EQ(channel->count(), 28);
    EXPECT_EQ(element<QLineEdit>("folder")->text().toStdString(), folder);
    EXPECT_EQ(element<QPlainTextEdit>("message")->toPlainText(), "settings loaded");
    EXPECT_TRUE(element<QPlainTextEdit>("message")->isReadOnly());

    auto* weight = element<QLabel>("weight");
    EXPECT_EQ(weight->text(), "");
    EXPECT_EQ(weight->font().pointSize(), 80);
    const QString face = QFontInfo(weight->font()).family();
    EXPECT_TRUE(face == "Arial" || face == "Liberation Sans") << face.toStdString();
    EXPECT_TRUE(weight->alignment() & Qt::AlignRight);
    EXPECT_EQ(weight->palette().color(QPalette::WindowText), QColor("red"));
    EXPECT_EQ(weight->palette().color(QPalette::Window), QColor("black"));
}

TEST_F(QtWindowTest, PortDropDownListsThePortsAgainAsItOpensAndKeepsTheTypedName) {
    auto* comport = element<QComboBox>("comport");
    relisted = {"/dev/ttyACM0 - Plugged in", "/dev/ttyS0 - Serial"};
    comport->setEditText("/dev/ttyUSB3");
    EXPECT_EQ(readnow(), timeoutevent);  // typing is no event
    comport->showPopup();
    QStringList items;
    for (int i = 0; i < comport->count(); ++i) items << comport->itemText(i);
    EXPECT_EQ(items.join(", ").toStdString(), "/dev/ttyACM0 - Plugged in, /dev/ttyS0 - Serial");
    EXPECT_EQ(comport->currentText(), "/dev/ttyUSB3");
    comport->hidePopup();
    EXPECT_EQ(readnow(), timeoutevent);
    EXPECT_EQ(window->read(0ms, {})->values.at("comport"), "/dev/ttyUSB3");
}

// The window shows while the ports are still being listed; the entries come
// in at the first event wait after the list is ready. What the operator was
// doing in the field goes on: the whole text selected, the next key replaces it.
TEST(QtWindowListing, ShowsBeforeThePortListAndTakesItWhenReady) {
    application();
    State s;
    s.settings["comport"] = "/dev/ttyUSB7 - saved";
    std::promise<std::vector<std::string>> listing;
    const std::unique_ptr<Window> window = makeqtwindow(s, {}, listing.get_future());
    QComboBox* comport = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->windowTitle().startsWith("QAN-Setup-Tool"))
            comport = widget->findChild<QComboBox*>("comport");
    ASSERT_NE(comport, nullptr);
    EXPECT_EQ(window->read(0ms, {})->key, timeoutevent);
    EXPECT_EQ(comport->count(), 0);
    EXPECT_EQ(comport->currentText(), "/dev/ttyUSB7 - saved");
    comport->lineEdit()->selectAll();

    listing.set_value({"/dev/ttyS0 - Serial", "/dev/ttyUSB0 - Adapter"});
    EXPECT_EQ(window->read(0ms, {})->key, timeoutevent);  // filling the list is no event
    ASSERT_EQ(comport->count(), 2);
    EXPECT_EQ(comport->itemText(1), "/dev/ttyUSB0 - Adapter");
    EXPECT_EQ(comport->currentText(), "/dev/ttyUSB7 - saved");
    EXPECT_EQ(comport->lineEdit()->selectedText(), "/dev/ttyUSB7 - saved");
    QTest::keyClicks(comport->lineEdit(), "/dev/pts/3");
    EXPECT_EQ(comport->currentText(), "/dev/pts/3");
}

TEST_F(QtWindowTest, StartsWithOnlyConnectAndBrowseEnabled) {
    const std::pair<const char*, bool> states[] = {{"-connect-", true}, {"browser", true}, {"-read-", false},
                                                   {"-del-", false},    {"-tara-", false}, {"-null-", false},
                                                   {"-print-", false},  {"-add-", false},  {"-total-", false}};
    for (const auto& [key, enabled] : states) EXPECT_EQ(element(key)->isEnabled(), enabled) << key;
    EXPECT_EQ(element<QPushButton>("-connect-")->text(), "Connect");
}

TEST_F(QtWindowTest, LampsStartWithTheirFacesAndColours) {
    struct Lamp {
        const char* key;
        const char* face;
        const char* text;
        const char* background;
    };
    for (const Lamp& lamp : {Lamp{"ready", "  ", "#000", "#FFF"}, Lamp{"pulsegraph", "  ", "#000", "#FFF"},
                             Lamp{"-flag-tara-", "T", "#000", "#000"}, Lamp{"-flag-add-", "A", "#000", "#000"}}) {
        auto* label = element<QLabel>(lamp.key);
        EXPECT_EQ(label->text(), lamp.face) << lamp.key;
        EXPECT_TRUE(label->autoFillBackground()) << lamp.key;
        EXPECT_EQ(label->palette().color(QPalette::Window), QColor(lamp.background)) << lamp.key;
        EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(lamp.text)) << lamp.key;
    }
}

TEST_F(QtWindowTest, LogPutsTheNewestLineOnTop) {
    log(s, "first");
    log(s, "second");
    EXPECT_EQ(element<QPlainTextEdit>("message")->toPlainText(), "second\nfirst\n");
}

TEST_F(QtWindowTest, EnablebuttonsLeavesTotalAsItWas) {
    for (const bool totalenabled : {false, true}) {
        disablebuttons(s);
        window->setdisabled("-total-", !totalenabled);
        enablebuttons(s);
        for (const char* key : {"-read-", "-del-", "-tara-", "-null-", "-print-", "-add-"})
            EXPECT_TRUE(element(key)->isEnabled()) << key;
        EXPECT_EQ(element("-total-")->isEnabled(), totalenabled);
    }
}

// The operator presses Read Data or Delete all Data from the keyboard, the
// request disables the buttons, and the next key press goes astray.
TEST_F(QtWindowTest, DisablingTheFocusedButtonLeavesThePathFieldAlone) {
    top->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(top));
    auto* path = element<QLineEdit>("folder");
    for (const char* key : {"-read-", "-del-"}) {
        SCOPED_TRACE(key);
        enablebuttons(s);
        for (int tab = 0; tab < 20 && QApplication::focusWidget() != element(key); ++tab)
            QTest::keyClick(top->windowHandle(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), element(key));
        QTest::keyClick(top->windowHandle(), Qt::Key_Space);
        EXPECT_EQ(readnow(), key);
        disablebuttons(s);
        EXPECT_FALSE(path->hasFocus());
        EXPECT_FALSE(path->hasSelectedText());
        QTest::keyClick(top->windowHandle(), Qt::Key_X);
        EXPECT_EQ(path->text().toStdString(), folder);
        EXPECT_EQ(readnow(), timeoutevent);
    }
}

// The widest texts of both units, the words, and nothing at all.
TEST_F(QtWindowTest, TheWeightDisplayAndItsLampsKeepTheirPlaceWhateverItShows) {
    auto* weight = element("weight");
    const QRect place = weight->geometry();
    const QPoint lamps = element("ready")->mapTo(top, QPoint());
    const QSize size = top->size();
    for (const char* shown : {"-0.99999kg", "-0.000099999kg", "0.000999999t", "999999t", "1kg", "Error", "wait 70",
                              "reading", "PRINT", "ADD", "TOTAL", ""}) {
        window->settext("weight", shown);
        window->repaint();
        QApplication::processEvents();
        EXPECT_EQ(weight->geometry(), place) << shown;
        EXPECT_EQ(element("ready")->mapTo(top, QPoint()), lamps) << shown;
        EXPECT_EQ(top->size(), size) << shown;
        EXPECT_LE(QFontMetrics(weight->font()).horizontalAdvance(shown), weight->contentsRect().width()) << shown;
    }
}

TEST_F(QtWindowTest, SettersChangeTheElements) {
    window->settext("weight", "12.5 kg");
    window->settextcolor("weight", "#0F0");
    window->setbackground("folder", "#F00");
    window->setbackground("-flag-tara-", "#FFF");
    window->setlabel("-connect-", "Disconnect");
    window->setdisabled("-read-", false);
    window->repaint();
    EXPECT_EQ(element<QLabel>("weight")->text(), "12.5 kg");
    EXPECT_EQ(element("weight")->palette().color(QPalette::WindowText), QColor("#0F0"));
    EXPECT_EQ(element("folder")->palette().color(QPalette::Base), QColor("#F00"));
    EXPECT_EQ(element("-flag-tara-")->palette().color(QPalette::Window), QColor("#FFF"));
    EXPECT_EQ(element<QPushButton>("-connect-")->text(), "Disconnect");
    EXPECT_TRUE(element("-read-")->isEnabled());

    EXPECT_THROW(window->settext("nosuch", "x"), std::out_of_range);
    EXPECT_THROW(window->setbackground("nosuch", "#FFF"), std::out_of_range);
    EXPECT_THROW(window->settextcolor("nosuch", "#FFF"), std::out_of_range);
    EXPECT_THROW(window->setdisabled("nosuch", true), std::out_of_range);
    EXPECT_THROW(window->setlabel("nosuch", "x"), std::out_of_range);
}

TEST_F(QtWindowTest, ReadReturnsTheOperatorsEventsWithTheInputValues) {
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[] {}, timeoutevent},
        {[this] { element<QPushButton>("-connect-")->click(); }, "-connect-"},
        // A disabled button raises nothing.
        {[this] { element<QPushButton>("-add-")->click(); }, timeoutevent},
        {[this] { element<QLineEdit>("folder")->setText("/nowhere"); }, "folder"},
        {[this] {
             auto* channel = element<QComboBox>("-channel-");
             channel->setCurrentIndex(11);
             emit channel->activated(11);
         },
         "-channel-"},
        {[this] { top->findChild<QMenuBar*>()->actions()[1]->menu()->actions()[0]->trigger(); },
         "Chart and statistics"},
        {[this] { top->findChild<QMenuBar*>()->actions()[2]->menu()->actions()[0]->trigger(); }, "About..."},
        // What the program writes itself raises nothing.
        {[this] { window->settext("folder", "/written/by/the/program"); }, timeoutevent},
    };
    for (const auto& [act, key] : cases) {
        act();
        EXPECT_EQ(readnow(), key);
    }
    const auto values = window->read(0ms, {})->values;
    EXPECT_EQ(values.at("comport"), "/dev/ttyUSB7 - not listed");
    EXPECT_EQ(values.at("-channel-"), "12");
    EXPECT_EQ(values.at("folder"), "/written/by/the/program");

    window->close();
    EXPECT_FALSE(window->read(0ms, {}).has_value());
}

// The check item shows the setting as the window starts and raises its
// event. Whether another program's window is active instead is seen
// against xterm (tests/e2e/typing.sh).
TEST_F(QtWindowTest, TheTypingItemIsTickedAsTheSettingAndTheWindowKnowsWhenItIsActive) {
    window->close();
    s.settings["typeweights"] = "yes";
    window = makeqtwindow(s);
    QWidget* shown = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->windowTitle().startsWith("QAN-Setup-Tool")) shown = widget;
    ASSERT_NE(shown, nullptr);
    QAction* typing = shown->findChild<QMenuBar*>()->actions().front()->menu()->actions().at(2);
    EXPECT_TRUE(typing->isChecked());
    typing->trigger();
    EXPECT_FALSE(typing->isChecked());
    EXPECT_EQ(window->read(0ms, {})->key, typingmenuitem);

    shown->activateWindow();
    QApplication::processEvents();
    EXPECT_TRUE(window->active());
}

// Ticked when the settings file names a port; without one there is no
// number to switch on with, and the item cannot be chosen.
TEST_F(QtWindowTest, TheLiveItemIsTickedAndOfferedOnlyWhenTheSettingNamesAPort) {
    for (const std::string port : {"8765", ""}) {
        SCOPED_TRACE("liveport '" + port + "'");
        window->close();
        s.settings["liveport"] = port;
        window = makeqtwindow(s);
        QWidget* shown = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible() && widget->windowTitle().startsWith("QAN-Setup-Tool")) shown = widget;
        ASSERT_NE(shown, nullptr);
        QAction* live = shown->findChild<QMenuBar*>()->actions().front()->menu()->actions().at(3);
        EXPECT_EQ(live->text().toStdString(), livemenuitem);
        EXPECT_TRUE(live->isCheckable());
        EXPECT_EQ(live->isChecked(), !port.empty());
        EXPECT_EQ(live->isEnabled(), !port.empty());
        if (port.empty()) continue;
        live->trigger();
        EXPECT_FALSE(live->isChecked());
        EXPECT_EQ(window->read(0ms, {})->key, livemenuitem);
    }
}

TEST_F(QtWindowTest, ClosingByTheOperatorEndsTheReads) {
    top->close();
    EXPECT_FALSE(window->read(100ms, {}).has_value());
}

TEST_F(QtWindowTest, WakeEndsTheWaitAtOnce) {
    // A steady stream of dispatcher wake-ups; the wait has to stop at the
    // first one after wake turns true, long before its deadline.
    QTimer ticks;
    ticks.start(0);
    int calls = 0;
    const auto event = window->read(2s, [&calls] { return ++calls >= 3; });
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->key, timeoutevent);
    EXPECT_EQ(calls, 3);
}

TEST_F(QtWindowTest, RepaintDeliversNoInput) {
    // A click waiting in Qt's queue must come after what was queued before it.
    QMetaObject::invokeMethod(element<QPushButton>("-connect-"), "click", Qt::QueuedConnection);
    window->settext("weight", "1 kg");
    window->repaint();
    top->findChild<QMenuBar*>()->actions()[2]->menu()->actions()[0]->trigger();
    EXPECT_EQ(readnow(), "About...");
    EXPECT_EQ(readnow(), "-connect-");
}

// What the reader asks between its passes: it must never wait, and it must
// not open the folder chooser, which would hold it until the chooser closes.
TEST_F(QtWindowTest, TakeeventTakesAPressAheadOfTheOthersWithTheLabelItWasMadeOn) {
    const auto connectbutton = [](const std::string& key) { return key == "-connect-"; };
    QMetaObject::invokeMethod(element<QPushButton>("browser"), "click", Qt::QueuedConnection);
    QMetaObject::invokeMethod(element<QLineEdit>("folder"), "setText", Qt::QueuedConnection, Q_ARG(QString, "/x"));
    QMetaObject::invokeMethod(element<QPushButton>("-connect-"), "click", Qt::QueuedConnection);
    const auto taken = window->takeevent(connectbutton);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(taken->key, "-connect-");
    EXPECT_EQ(taken->label, "Connect");
    EXPECT_EQ(taken->values.at("folder"), "/x");
    window->setlabel("-connect-", "Disconnect");
    EXPECT_FALSE(window->takeevent(connectbutton).has_value());

    // The chooser opens at the next read.
    bool chose = false;
    whenmodal([&chose](QWidget* dialog) {
        chose = true;
        static_cast<QFileDialog*>(dialog)->reject();
    });
    EXPECT_EQ(readnow(), "folder");
    EXPECT_TRUE(chose);
    EXPECT_EQ(readnow(), timeoutevent);

    top->close();
    const auto closed = window->takeevent(connectbutton);
    ASSERT_TRUE(closed.has_value());
    EXPECT_EQ(closed->key, closedevent);
}

TEST_F(QtWindowTest, PopupsShowTheirTextAndReturnTheAnswer) {
    QString shown;
    whenmodal([&shown](QWidget* dialog) {
        shown = static_cast<QMessageBox*>(dialog)->text();
        press(dialog, "OK");
    });
    window->popup("QAN-Setup-Tool\nservice");
    EXPECT_EQ(shown, "QAN-Setup-Tool\nservice");

    for (const auto& [label, answer] : {std::pair{"Yes", true}, std::pair{"No", false}}) {
        bool ontop = false;
        whenmodal([&ontop, label = label](QWidget* dialog) {
            ontop = dialog->windowFlags() & Qt::WindowStaysOnTopHint;
            press(dialog, label);
        });
        EXPECT_EQ(window->askyesno("Restart", "Restart now?"), answer) << label;
        EXPECT_TRUE(ontop);
    }
}

// A signal or the session end closes the window while a question waits.
TEST_F(QtWindowTest, ClosingWhileAPopupWaitsEndsThePopupAsNoAndThenTheReads) {
    whenmodal([this](QWidget*) { window->close(); });
    // Had the close left the question open, this answers it the other way.
    QTimer::singleShot(3s, [] {
        if (QWidget* dialog = QApplication::activeModalWidget()) press(dialog, "Yes");
    });
    EXPECT_FALSE(window->askyesno("Restart", "Restart now?"));
    EXPECT_FALSE(window->read(0ms, {}).has_value());
}

TEST_F(QtWindowTest, BrowseWritesTheChosenFolderIntoTheInputAndAlwaysRaisesItsEvent) {
    const QString chosen = QString::fromStdString((std::filesystem::temp_directory_path() / "qan-browse").string());
    std::filesystem::create_directories(chosen.toStdString());
    // The second choice is the text already in the field, typed before the folder existed.
    for (int choice = 0; choice < 2; ++choice) {
        whenmodal([&chosen](QWidget* dialog) {
            auto* chooser = static_cast<QFileDialog*>(dialog);
            chooser->setDirectory(chosen);
            QMetaObject::invokeMethod(chooser, "accept");
        });
        element<QPushButton>("browser")->click();
        EXPECT_EQ(element<QLineEdit>("folder")->text(), chosen);
        EXPECT_EQ(readnow(), "folder") << choice;
        EXPECT_EQ(readnow(), timeoutevent) << choice;
    }
    std::filesystem::remove(chosen.toStdString());
}

// Opened without a loop of its own: a read after the ask takes what is
// typed, and the dialog is found open after the ask returns. Had it waited
// in exec(), the guard would have closed it first.
class PasswordDialogTest : public QtWindowTest {
protected:
    // Dies with the test, so it cannot close a later test's dialog.
    QTimer guard;

    QDialog* ask(const std::string& about = "The password of the broker's user scale7") {
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [this] {
            for (QDialog* open : top->findChildren<QDialog*>()) open->reject();
        });
        guard.start(3s);
        window->askpassword("Broker password", about);
        auto* dialog = top->findChild<QDialog*>("password-dialog");
        EXPECT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog && dialog->isVisible());
        return dialog;
    }
    static QLineEdit* field(QDialog* dialog) { return dialog->findChild<QLineEdit*>("password"); }
    static QPushButton* ok(QDialog* dialog) {
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == "OK") return button;
        return nullptr;
    }
    // Closed and gone once Qt deletes what closed.
    static bool gone(const QPointer<QDialog>& dialog) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return dialog.isNull();
    }
};

TEST_F(PasswordDialogTest, OpensModalOverTheWindowShowingWhoseAndHidingWhatIsTyped) {
    QDialog* dialog = ask("The password of the broker's user <b>scale7</b>");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->parentWidget(), top);
    EXPECT_EQ(dialog->windowTitle(), "Broker password");
    auto* about = dialog->findChild<QLabel*>("password-about");
    ASSERT_NE(about, nullptr);
    // The user's name is the settings file's text, not markup.
    EXPECT_EQ(about->text(), "The password of the broker's user <b>scale7</b>");
    EXPECT_EQ(about->textFormat(), Qt::PlainText);
    ASSERT_NE(field(dialog), nullptr);
    EXPECT_EQ(field(dialog)->echoMode(), QLineEdit::Password);
    ASSERT_NE(ok(dialog), nullptr);
    // Nothing typed, nothing to store: OK and the Enter key do nothing.
    EXPECT_FALSE(ok(dialog)->isEnabled());
    QTest::keyClick(field(dialog), Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(readnow(), timeoutevent);
    // A second ask brings up the one that is open.
    window->askpassword("Broker password", "another");
    EXPECT_EQ(top->findChildren<QDialog*>().size(), 1);
    EXPECT_EQ(about->text(), "The password of the broker's user <b>scale7</b>");

    // The window's close takes the dialog with it, also from a popup
    // that came up above it.
    const QPointer<QDialog> open = dialog;
    QTimer::singleShot(0, [this] { window->close(); });
    window->popup("Download finished");
    EXPECT_TRUE(gone(open));
    EXPECT_FALSE(window->read(0ms, {}).has_value());
}

TEST_F(PasswordDialogTest, OKRaisesItsEventWithWhatWasTypedAndCancelRaisesNothing) {
    struct Case {
        const char* name;
        std::function<void(QDialog*)> end;
        bool raised;
    };
    const Case cases[] = {
        {"OK", [](QDialog* dialog) { ok(dialog)->click(); }, true},
        {"Enter", [](QDialog* dialog) { QTest::keyClick(field(dialog), Qt::Key_Return); }, true},
        {"Cancel", [](QDialog* dialog) { press(dialog, "Cancel"); }, false},
        {"Escape", [](QDialog* dialog) { QTest::keyClick(field(dialog), Qt::Key_Escape); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDialog* dialog = ask();
        ASSERT_NE(dialog, nullptr);
        const QPointer<QDialog> open = dialog;
        QTest::keyClicks(field(dialog), "s3cret pass");
        EXPECT_TRUE(ok(dialog)->isEnabled());
        // The reads go on while it is open; typing raises nothing.
        EXPECT_EQ(readnow(), timeoutevent);
        EXPECT_TRUE(dialog->isVisible());
        c.end(dialog);
        EXPECT_TRUE(gone(open));
        const Event event = *window->read(0ms, {});
        if (!c.raised) {
            EXPECT_EQ(event.key, timeoutevent);
            continue;
        }
        EXPECT_EQ(event.key, passwordevent);
        EXPECT_EQ(event.secret, "s3cret pass");
        for (const auto& [key, value] : event.values) EXPECT_EQ(value.find("s3cret"), std::string::npos) << key;
        const Event next = *window->read(0ms, {});
        EXPECT_EQ(next.key, timeoutevent);
        EXPECT_EQ(next.secret, "");
    }
}

}  // namespace
}  // namespace qan
