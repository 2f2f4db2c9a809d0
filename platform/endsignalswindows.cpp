#include <QGuiApplication>
#include <QSessionManager>
#include <cstdio>
#include <future>
#include <io.h>
#include <thread>
#include <windows.h>

#include "platform/endsignals.h"

namespace qan {

namespace {

std::function<void()> stopper;
std::function<void()> saver;
// A program with windows has a console only by attaching to one.
bool attached = false;

// The system ends the process when a handler of a console's closing, a
// logoff or a shutdown returns, and at the latest some 5 s after the event.
// The handler waits for the run to rescue and end by itself: the process
// ends with the run, and this thread with it.
constexpr DWORD endinggrace = 4500;

// From a thread of the system's: the stop goes to the loop's thread.
void stopfromoutside() {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { stopper(); }, Qt::QueuedConnection);
}

BOOL WINAPI onconsole(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: stopfromoutside(); return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        stopfromoutside();
        Sleep(endinggrace);
        return TRUE;
    default: return FALSE;
    }
}

// A program that uses windows gets no console event for a logoff or a
// shutdown, only the session-end messages to its top-level windows; a run
// without a window has one, hidden, on a thread of its own, so the loop's
// thread is free to rescue while it waits.
LRESULT CALLBACK onsessionmessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_QUERYENDSESSION) return TRUE;
    if (message == WM_ENDSESSION) {
        if (wparam) {
            stopfromoutside();
            Sleep(endinggrace);
        }
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

bool watchsession() {
    WNDCLASSW kind{};
    kind.lpfnWndProc = onsessionmessage;
    kind.hInstance = GetModuleHandleW(nullptr);
    kind.lpszClassName = L"qan-session-end";
    if (!RegisterClassW(&kind)) return false;
    std::promise<bool> made;
    std::future<bool> watching = made.get_future();
    std::thread([instance = kind.hInstance, made = std::move(made)]() mutable {
        // Top-level, never shown: a message-only window hears no session end.
        const HWND window =
            CreateWindowExW(0, L"qan-session-end", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
        made.set_value(window != nullptr);
        if (!window) return;
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    }).detach();
    return watching.get();
}

bool isconsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// A console that started a window's run returns to its prompt at once;
// a Ctrl+C typed there later, or its closing, must not end the window.
void leaveconsole() {
    if (!attached) return;
    for (std::FILE* stream : {stdout, stderr})
        if (isconsole(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))))) std::freopen("NUL", "w", stream);
    FreeConsole();
    attached = false;
}

bool missing(DWORD stream) {
    const HANDLE handle = GetStdHandle(stream);
    return handle == nullptr || handle == INVALID_HANDLE_VALUE;
}

}  // namespace

void openstandardstreams() {
    // Attached also when both are redirected: the console's Ctrl+C and its
    // closing reach the run, and its code page is the one its output is read in.
    const bool out = missing(STD_OUTPUT_HANDLE), err = missing(STD_ERROR_HANDLE);
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    attached = true;
    if (out && !std::freopen("CONOUT$", "w", stdout)) std::freopen("NUL", "w", stdout);
    if (err && !std::freopen("CONOUT$", "w", stderr)) std::freopen("NUL", "w", stderr);
}

bool onendsignals(std::function<void()> stop) {
    stopper = std::move(stop);
    // Windows asks the window before a logoff or a shutdown and ends the
    // process soon after the answer: what must be kept is saved before it.
    // (X11 session managers ask the same at mere checkpoints.)
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QObject::connect(
            gui, &QGuiApplication::commitDataRequest, gui,
            [](QSessionManager&) {
                if (saver) saver();
                stopper();
            },
            Qt::DirectConnection);
        leaveconsole();
        return true;
    }
    const bool console = SetConsoleCtrlHandler(onconsole, TRUE) != 0;
    return watchsession() && console;
}

void onsessionend(std::function<void()> save) { saver = std::move(save); }

}  // namespace qan
