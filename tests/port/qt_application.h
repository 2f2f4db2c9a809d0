// The one Qt application of a port test program: widgets on the offscreen
// platform, so the real window can run beside the real port.
#pragma once

#include <QApplication>

namespace qan::test {

inline void qtapplication() {
    static int argc = 1;
    static char name[] = "port_tests";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(argc, argv);
}

}  // namespace qan::test
