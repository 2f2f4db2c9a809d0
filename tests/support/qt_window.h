// The whole program on the real window (offscreen) and the real port, and the
// operator's hand on that window: its elements, its menu, its close.
#pragma once

#include <QAction>
#include <QApplication>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/loop.h"
#include "core/state.h"
#include "link/adapter.h"
#include "link/qtport.h"
#include "platform/clock.h"
#include "ui/qtwindow.h"

namespace qan::test {

// What the program starts with: the scale on `comport` at 9600 baud.
struct Start {
    std::string comport;
    std::string channel = "01";
    std::filesystem::path folder;
    std::string adapter = {};  // the USB adapter saved with the port, if any
};

// Sets `s` up as the program starts, connecting by itself, on the real window
// and port; the window returned is s.window and must outlive the run.
inline std::unique_ptr<Window> startwindow(State& s, Clock& clock, const Start& start) {
    s.settings["language"] = "en";
    s.settings["unit"] = "kg";
    s.settings["comport"] = start.comport;
    if (!start.adapter.empty()) s.settings[adapterkey] = start.adapter;
    s.settings["channel"] = start.channel;
    s.settings["baudrate"] = "9600";
    s.settings["folder"] = start.folder.string();
    s.quickstart = true;
    auto window = makeqtwindow(s);
    s.window = window.get();
    s.clock = &clock;
    s.makeport = makeqtport;
    return window;
}

// The window names its elements by their keys.
template <typename Element = QWidget>
Element* element(const QString& key) {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* found = top->findChild<Element*>(key)) return found;
    return nullptr;
}

inline void menuitem(const QString& label) {
    for (QWidget* top : QApplication::topLevelWidgets())
        for (QAction* action : top->findChildren<QAction*>())
            if (action->text() == label) return action->trigger();
}

inline void closewindow() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible()) top->close();
}

// Runs the program until `look`, asked every `every` ms, closes its window.
// A program that never gets there fails, not hangs: the guard closes it after
// `within` ms, and dies with the call, so it cannot close a later run's window.
inline void rununtil(State& s, std::chrono::milliseconds every, std::chrono::milliseconds within,
                     const std::function<void()>& look) {
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, look);
    watch.start(every);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, closewindow);
    guard.start(within);
    qan::main(s);
}

}  // namespace qan::test
