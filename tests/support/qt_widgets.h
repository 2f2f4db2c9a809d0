// The one Qt application of a widget test program, and a hand on the modal
// dialogs it opens.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace qan::test {

inline QApplication& application() {
    static int argc = 1;
    static char name[] = "qan-widget-tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Acts on the next modal dialog from inside its own event loop.
inline void whenmodal(std::function<void(QWidget*)> act) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            poll->stop();
            poll->deleteLater();
            act(dialog);
        }
    });
    poll->start(0);
}

}  // namespace qan::test
