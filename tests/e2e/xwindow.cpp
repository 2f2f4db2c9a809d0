// A small X11 helper for the end-to-end tests, the benchmarks and the demo,
// which run the real program on an X server without a window manager:
//   qan-xwindow wait TITLE SECONDS    waits until a window titled TITLE is mapped
//   qan-xwindow close TITLE           asks that window to close, as a window
//                                     manager's close button does (WM_DELETE_WINDOW)
//   qan-xwindow time TITLE PROGRAM... starts PROGRAM, prints the milliseconds
//                                     until its window is mapped, then closes it
//                                     and waits for the process to end; the
//                                     program's output goes to standard error
//   qan-xwindow firstweight TITLE PROGRAM...
//                                     the same, with the program's output on a
//                                     terminal; prints the milliseconds until
//                                     the window is mapped and until the first
//                                     "Weight: " line, then closes the window
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <pty.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

bool named(Display* display, Window window, const std::string& title) {
    char* name = nullptr;
    if (!XFetchName(display, window, &name) || !name) return false;
    const bool same = title == name;
    XFree(name);
    return same;
}

bool mapped(Display* display, Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// The mapped top-level window titled `title`, or 0.
Window find(Display* display, const std::string& title) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i)
        if (named(display, children[i], title) && mapped(display, children[i])) found = children[i];
    if (children) XFree(children);
    return found;
}

// Waits for the window, woken by map and name changes rather than polling.
Window waitfor(Display* display, const std::string& title, Clock::time_point deadline) {
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    for (;;) {
        if (Window window = find(display, title)) return window;
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
        }
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) return 0;
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
        timeval timeout{static_cast<time_t>(micros / 1000000), static_cast<suseconds_t>(micros % 1000000)};
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(ConnectionNumber(display), &readable);
        select(ConnectionNumber(display) + 1, &readable, nullptr, nullptr, &timeout);
    }
}

void askclose(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

// Waits up to `seconds` for the child; kills it when it does not end.
int reap(pid_t child, int seconds) {
    for (int i = 0; i < seconds * 100; ++i) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return 124;
}

int usage() {
    std::fprintf(stderr,
                 "usage: qan-xwindow wait TITLE SECONDS | close TITLE | time TITLE PROGRAM [ARGS...]\n"
                 "       qan-xwindow firstweight TITLE PROGRAM [ARGS...]\n");
    return 2;
}

// Reads the terminal's lines until one begins with `prefix`; false at the
// deadline or when the program's side is closed.
bool readuntil(int terminal, const std::string& prefix, Clock::time_point deadline, std::string& seen) {
    std::string line;
    for (;;) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) return false;
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
        timeval timeout{static_cast<time_t>(micros / 1000000), static_cast<suseconds_t>(micros % 1000000)};
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(terminal, &readable);
        if (select(terminal + 1, &readable, nullptr, nullptr, &timeout) <= 0) continue;
        char buffer[512];
        const ssize_t got = read(terminal, buffer, sizeof buffer);
        if (got <= 0) return false;
        for (ssize_t i = 0; i < got; ++i) {
            if (buffer[i] == '\r' || buffer[i] == '\n') {
                if (line.rfind(prefix, 0) == 0) return true;
                if (!line.empty()) seen += line + "\n";
                line.clear();
            } else {
                line += buffer[i];
            }
        }
    }
}

// The program's output stays in the terminal's buffer until it is read.
int firstweight(Display* display, const std::string& title, char** program) {
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    int terminal = -1;
    const auto start = Clock::now();
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child < 0) {
        std::perror("qan-xwindow: forkpty");
        return 1;
    }
    if (child == 0) {
        execvp(program[0], program);
        _exit(127);
    }
    const Window window = waitfor(display, title, start + std::chrono::seconds(30));
    const auto shown = Clock::now();
    std::string seen;
    const bool weighed = window && readuntil(terminal, "Weight: ", start + std::chrono::seconds(30), seen);
    const auto weight = Clock::now();
    if (!weighed) {
        if (window)
            std::fprintf(stderr, "qan-xwindow: no \"Weight: \" line; the program wrote:\n%s", seen.c_str());
        else
            std::fprintf(stderr, "qan-xwindow: no window titled \"%s\"\n", title.c_str());
        reap(child, 0);
        return 1;
    }
    using Millis = std::chrono::duration<double, std::milli>;
    std::printf("%.1f %.1f\n", Millis(shown - start).count(), Millis(weight - start).count());
    std::fflush(stdout);
    askclose(display, window);
    // The program's last lines go to the terminal; a full one would hold it up.
    std::thread([terminal] {
        char buffer[512];
        while (read(terminal, buffer, sizeof buffer) > 0) {
        }
    }).detach();
    return reap(child, 10);
}

int run(Display* display, int argc, char** argv) {
    const std::string command = argv[1], title = argv[2];
    if (command == "wait" && argc == 4) {
        const Window window = waitfor(display, title, Clock::now() + std::chrono::seconds(std::atoi(argv[3])));
        if (!window) std::fprintf(stderr, "qan-xwindow: no window titled \"%s\"\n", title.c_str());
        return window ? 0 : 1;
    }
    if (command == "close" && argc == 3) {
        const Window window = find(display, title);
        if (!window) {
            std::fprintf(stderr, "qan-xwindow: no window titled \"%s\"\n", title.c_str());
            return 1;
        }
        askclose(display, window);
        return 0;
    }
    if (command == "time" && argc >= 4) {
        XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
        XSync(display, False);
        const auto start = Clock::now();
        const pid_t child = fork();
        if (child == 0) {
            // The helper's own output is the figure alone.
            dup2(STDERR_FILENO, STDOUT_FILENO);
            execvp(argv[3], argv + 3);
            _exit(127);
        }
        const Window window = waitfor(display, title, start + std::chrono::seconds(30));
        const auto shown = Clock::now();
        if (!window) {
            std::fprintf(stderr, "qan-xwindow: no window titled \"%s\"\n", title.c_str());
            reap(child, 0);
            return 1;
        }
        std::printf("%.1f\n", std::chrono::duration<double, std::milli>(shown - start).count());
        std::fflush(stdout);
        askclose(display, window);
        return reap(child, 10);
    }
    if (command == "firstweight" && argc >= 4) return firstweight(display, title, argv + 3);
    return usage();
}

// Windows come and go while the tree is walked (Wine makes and drops many):
// a request about one that is gone just finds nothing.
int ignoregone(Display*, XErrorEvent* error) {
    if (error->error_code == BadWindow) return 0;
    char text[256];
    XGetErrorText(error->display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "qan-xwindow: X error: %s\n", text);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    XSetErrorHandler(ignoregone);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "qan-xwindow: cannot open the display\n");
        return 1;
    }
    const int status = run(display, argc, argv);
    XCloseDisplay(display);
    return status;
}
