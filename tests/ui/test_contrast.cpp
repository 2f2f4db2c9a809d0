// The window's texts as they are drawn, on the platform's own palettes (the
// offscreen one here, Windows' under Wine): every text against what lies
// behind it, with the WCAG contrast ratio an operator needs to read it.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/state.h"
#include "tests/support/qt_widgets.h"
#include "ui/qtwindow.h"

namespace qan {
namespace {

using test::application;
using test::whenmodal;

double luminance(QRgb pixel) {
    const auto linear = [](int value) {
        const double share = value / 255.0;
        return share <= 0.04045 ? share / 12.92 : std::pow((share + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(pixel)) + 0.7152 * linear(qGreen(pixel)) + 0.0722 * linear(qBlue(pixel));
}

double contrast(QRgb one, QRgb other) {
    const double first = luminance(one), second = luminance(other);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// Where a text is, and how to take it away and give it back.
struct Text {
    QWidget* widget;
    QRect area;
    std::function<void(bool shown)> show;
};

// The contrast of a text as drawn: each pixel the text changes against what
// shows there without it. The strongest is a glyph's core (anti-aliased edges
// only lower it); a text drawn in its background's colour changes none: 1.
double drawncontrast(const Text& text) {
    const QImage with = text.widget->grab(text.area).toImage().convertToFormat(QImage::Format_RGB32);
    text.show(false);
    const QImage without = text.widget->grab(text.area).toImage().convertToFormat(QImage::Format_RGB32);
    text.show(true);
    double strongest = 1;
    for (int y = 0; y < std::min(with.height(), without.height()); ++y)
        for (int x = 0; x < std::min(with.width(), without.width()); ++x)
            strongest = std::max(strongest, contrast(with.pixel(x, y), without.pixel(x, y)));
    return strongest;
}

// A button's, a label's or a field's.
template <typename Widget>
Text textof(Widget* widget) {
    return {widget, widget->rect(),
            [widget, was = widget->text()](bool shown) { widget->setText(shown ? was : QString()); }};
}

Text item(QComboBox* list, int row) {
    QAbstractItemView* view = list->view();
    return {view->viewport(), view->visualRect(view->model()->index(row, 0)),
            [list, row, was = list->itemText(row)](bool shown) { list->setItemText(row, shown ? was : QString()); }};
}

// The entries after it would move into its place: their texts go too.
Text barentry(QMenuBar* bar, int index) {
    const QList<QAction*> entries = bar->actions().mid(index);
    QStringList texts;
    for (QAction* entry : entries) texts << entry->text();
    return {bar, bar->actionGeometry(entries.first()), [entries, texts](bool shown) {
                for (int i = 0; i < entries.size(); ++i) entries[i]->setText(shown ? texts[i] : QString());
            }};
}

// The open menu would narrow to its other entries.
Text menuentry(QMenu* menu, QAction* entry) {
    return {menu, menu->actionGeometry(entry), [menu, entry, was = entry->text(), size = menu->size()](bool shown) {
                if (shown) {
                    entry->setText(was);
                    menu->setMinimumSize(0, 0);
                    menu->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
                } else {
                    menu->setFixedSize(size);
                    entry->setText(QString());
                }
            }};
}

// The window starts on the style the platform gives, Fusion on Linux and a
// Windows style on Windows, and sets its own.
class ContrastTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        application();
        QApplication::setStyle(GetParam());
        s.settings["comport"] = "COM7";
        s.settings["channel"] = "05";
        s.settings["folder"] = std::filesystem::temp_directory_path().string();
        s.ports = {"COM1 - Serial", "COM3 - USB Serial Port"};
        s.startupmessage = "settings loaded";
        window = makeqtwindow(s);
        s.window = window.get();
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible() && widget->windowTitle().startsWith("QAN-Setup-Tool")) top = widget;
        ASSERT_NE(top, nullptr);
        // A text cursor would move with the text taken away.
        if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    }

    template <typename Widget = QWidget>
    Widget* element(const char* key) {
        auto* widget = top->findChild<Widget*>(key);
        EXPECT_NE(widget, nullptr) << key;
        return widget;
    }

    void expectreadable(const std::string& what, const Text& text) {
        const double ratio = drawncontrast(text);
        EXPECT_GE(ratio, 4.5) << what << ": contrast " << ratio;
    }

    // Each entry of the open list, the chosen one (or the first) as it is
    // marked. An entry that cannot be chosen is dimmed on purpose.
    void expectreadablelist(const std::string& what, QComboBox* list) {
        list->showPopup();
        QApplication::processEvents();
        ASSERT_TRUE(list->view()->isVisible()) << what;
        const int current = std::max(list->currentIndex(), 0);
        for (int row = 0; row < list->count(); ++row)
            if (list->model()->flags(list->model()->index(row, 0)) & Qt::ItemIsEnabled)
                expectreadable(what + " row " + std::to_string(row) + (row == current ? ", chosen" : ""),
                               item(list, row));
        list->hidePopup();
    }

    State s;
    std::unique_ptr<Window> window;
    QWidget* top = nullptr;
};

TEST_P(ContrastTest, EveryTextOfTheWindowIsReadable) {
    window->settext("weight", "12.34kg");
    window->repaint();
    auto* log = element<QPlainTextEdit>("message");
    const Text logtext{log->viewport(), log->viewport()->rect(),
                       [log, was = log->toPlainText()](bool shown) { log->setPlainText(shown ? was : QString()); }};
    auto* channel = element<QComboBox>("-channel-");
    const Text chosen{channel, channel->rect(), [channel, row = channel->currentIndex()](bool shown) {
                          channel->setItemText(row, shown ? "05" : QString());
                      }};
    auto* frame = static_cast<QGroupBox*>(channel->parentWidget());
    const Text title{frame, frame->rect(),
                     [frame, was = frame->title()](bool shown) { frame->setTitle(shown ? was : QString()); }};

    const std::pair<std::string, Text> texts[] = {
        {"the weight", textof(element<QLabel>("weight"))},
        {"Connect", textof(element<QPushButton>("-connect-"))},
        {"Browse", textof(element<QPushButton>("browser"))},
        {"the port field", textof(element<QComboBox>("comport")->lineEdit())},
        {"the chosen channel", chosen},
        {"the channel's label", textof(frame->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly))},
        {"the folder field", textof(element<QLineEdit>("folder"))},
        {"the log", logtext},
        {"a frame's title", title},
    };
    for (const auto& [what, text] : texts) expectreadable(what, text);

    // The folder that does not exist.
    window->setbackground("folder", "#F00");
    window->repaint();
    expectreadable("the red folder field", textof(element<QLineEdit>("folder")));
}

TEST_P(ContrastTest, TheOpenDropDownsAreReadable) {
    for (const char* key : {"comport", "-channel-"}) expectreadablelist(key, element<QComboBox>(key));
}

// Qt's own folder chooser, on every system, with the window's colours.
TEST_P(ContrastTest, TheFolderChoosersDropDownsAreReadable) {
    int checked = 0;
    whenmodal([&](QWidget* chooser) {
        for (QComboBox* list : chooser->findChildren<QComboBox*>()) {
            if (!list->isEnabled() || list->count() == 0) continue;
            ++checked;
            expectreadablelist(list->objectName().toStdString(), list);
        }
        static_cast<QDialog*>(chooser)->reject();
    });
    element<QPushButton>("browser")->click();
    EXPECT_GT(checked, 0);
}

TEST_P(ContrastTest, TheMenuBarAndItsOpenMenusAreReadable) {
    auto* bar = top->findChild<QMenuBar*>();
    for (int index = 0; index < bar->actions().size(); ++index)
        expectreadable("the menu bar's " + bar->actions()[index]->text().toStdString(), barentry(bar, index));
    for (QAction* entry : bar->actions()) {
        QMenu* menu = entry->menu();
        menu->popup(bar->mapToGlobal(bar->actionGeometry(entry).bottomLeft()));
        QApplication::processEvents();
        ASSERT_TRUE(menu->isVisible());
        const QList<QAction*> items = menu->actions();
        for (QAction* each : items) {
            // The first item as the pointer or the arrow keys mark it, the others as they stand.
            menu->setActiveAction(each == items.first() ? each : nullptr);
            expectreadable(entry->text().toStdString() + ", " + each->text().toStdString() +
                               (each == items.first() ? ", marked" : ""),
                           menuentry(menu, each));
        }
        menu->hide();
    }
}

INSTANTIATE_TEST_SUITE_P(StartingStyles, ContrastTest, ::testing::Values("fusion", "windows"));

}  // namespace
}  // namespace qan
