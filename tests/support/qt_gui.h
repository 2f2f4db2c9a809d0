// The one Qt GUI application of a test program that paints without widgets.
#pragma once

#include <QGuiApplication>

namespace qan::test {

inline QGuiApplication& guiapplication() {
    static int argc = 1;
    static char name[] = "qan-gui-tests";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    return *app;
}

}  // namespace qan::test
