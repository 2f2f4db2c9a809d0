#include "platform/endsignals.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <cstdio>
#include <windows.h>

namespace qan {

namespace {

std::function<void()> stopper;

// Runs on a thread the system starts for it.
BOOL WINAPI onconsole(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { stopper(); }, Qt::QueuedConnection);
    return TRUE;
}

}  // namespace

void openstandardstreams() {
    // Redirected outputs are kept; without any, a console that started the
    // program gets its lines.
    if (GetStdHandle(STD_ERROR_HANDLE) != nullptr) return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (!std::freopen("CONOUT$", "w", stdout) || !std::freopen("CONOUT$", "w", stderr)) FreeConsole();
}

bool onendsignals(std::function<void()> stop) {
    stopper = std::move(stop);
    // Windows asks before a logoff or a shutdown ends the process; the answer
    // returns at once and the loop then takes the close path before the
    // session ends. (X11 session managers ask the same at mere checkpoints.)
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QObject::connect(
            gui, &QGuiApplication::commitDataRequest, gui, [](QSessionManager&) { stopper(); }, Qt::DirectConnection);
    return SetConsoleCtrlHandler(onconsole, TRUE) != 0;
}

}  // namespace qan
