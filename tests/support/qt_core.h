// The one Qt core application of a test program that needs an event loop
// without widgets.
#pragma once

#include <QCoreApplication>

namespace qan::test {

inline QCoreApplication& coreapplication() {
    static int argc = 1;
    static char name[] = "qan-tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

}  // namespace qan::test
