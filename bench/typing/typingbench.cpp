// The printed weight typed into another window: Print with typing on, on the
// real journal and the platform's real typer, into a window of this program
// that has the focus and that the typer knows nothing of. Timed from the
// journal row written (the typer is called right after the append) to the
// release of the ending key arriving in that window. Then the scale's print
// key twice, 0.3 s apart, through the frame reader on the real clock: timed
// from the second key frame's arrival on the line to its last key delivered.
//
//   qan-bench-typing [RUNS]     RUNS Prints of "12.34" and Enter (default 50),
//                               RUNS / 5 pairs of Prints (at least 5)
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/state.h"
#include "core/port.h"
#include "link/reader.h"
#include "platform/files.h"
#include "platform/qtclock.h"
#include "records/journal.h"
#include "typing/systemtyper.h"
#include "ui/log.h"
#include "ui/window.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

// What the receiving window got of one weight.
struct Received {
    std::mutex mutex;
    std::condition_variable done;
    std::string text;
    std::vector<Clock::time_point> ends;

    void character(char c) {
        const std::lock_guard lock(mutex);
        text += c;
    }
    void ending() {
        const std::lock_guard lock(mutex);
        ends.push_back(Clock::now());
        done.notify_all();
    }
    void clear() {
        const std::lock_guard lock(mutex);
        text.clear();
        ends.clear();
    }
    // Until `count` endings have come; false after 5 s without.
    bool waitfor(std::size_t count) {
        std::unique_lock lock(mutex);
        return done.wait_for(lock, std::chrono::seconds(5), [&] { return ends.size() >= count; });
    }
};

#ifdef _WIN32
Received* receiving = nullptr;

LRESULT CALLBACK receive(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_CHAR && wparam >= 0x20) receiving->character(static_cast<char>(wparam));
    if (message == WM_KEYUP && wparam == VK_RETURN) receiving->ending();
    return DefWindowProcW(window, message, wparam, lparam);
}

// A window of its own thread, in front, with the focus.
void receiver(Received& received, std::promise<void>& ready) {
    receiving = &received;
    WNDCLASSW type{};
    type.lpfnWndProc = receive;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = L"qan-bench-typing";
    RegisterClassW(&type);
    HWND window = CreateWindowW(type.lpszClassName, L"typed into", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 100,
                                nullptr, nullptr, type.hInstance, nullptr);
    SetForegroundWindow(window);
    SetFocus(window);
    ready.set_value();
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}
#else
// An X window on a connection of its own, with the input focus.
void receiver(Received& received, std::promise<void>& ready) {
    XInitThreads();
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fputs("qan-bench-typing: no X display\n", stderr);
        std::exit(1);
    }
    const ::Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 300, 100, 0, 0, 0xffffff);
    XSelectInput(display, window, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    XMapWindow(display, window);
    for (XEvent event; XNextEvent(display, &event), event.type != MapNotify;) {
    }
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    ready.set_value();
    for (XEvent event;;) {
        XNextEvent(display, &event);
        char text[8];
        KeySym key = 0;
        const int length = XLookupString(&event.xkey, text, sizeof text, &key, nullptr);
        if (event.type == KeyPress && key != XK_Return && length == 1) received.character(text[0]);
        if (event.type == KeyRelease && key == XK_Return) received.ending();
    }
}
#endif

class NoWindow : public qan::Window {
public:
    std::optional<qan::Event> read(std::chrono::milliseconds, const std::function<bool()>&) override { return {}; }
    std::optional<qan::Event> takeevent(const std::function<bool(const std::string&)>&) override { return {}; }
    void settext(const std::string&, const std::string&) override {}
    void setbackground(const std::string&, const std::string&) override {}
    void settextcolor(const std::string&, const std::string&) override {}
    void setdisabled(const std::string&, bool) override {}
    void setlabel(const std::string&, const std::string&) override {}
    void repaint() override {}
    void popup(const std::string&) override {}
    bool askyesno(const std::string&, const std::string&) override { return false; }
    void askpassword(const std::string&, const std::string&) override {}
    bool active() override { return false; }
    void close() override {}
};

// The display's pause after a Print is the operator's, not the typing's.
class NoPause : public qan::QtClock {
public:
    void sleep(std::chrono::milliseconds) override {}
};

// Notes when it is handed the text: the journal row is on disk by then.
class Timed : public qan::Typer {
public:
    explicit Timed(qan::Typer& typer) : typer_(typer) {}
    Clock::time_point called;
    qan::TypingProblem unavailable() override { return typer_.unavailable(); }
    std::string heldkeys() override { return typer_.heldkeys(); }
    qan::TypingProblem type(const std::string& text, qan::Ending ending) override {
        called = Clock::now();
        return typer_.type(text, ending);
    }

private:
    qan::Typer& typer_;
};

// The scale's line: each frame's bytes come in from the moment it is due,
// as a port's read with its timeout gives them.
class TimedLine : public qan::Port {
public:
    void send(const std::string& frame, Clock::time_point due) {
        for (const char c : frame + "\x03") bytes_.push_back({static_cast<std::uint8_t>(c), due});
    }
    void open() override {}
    bool isOpen() const override { return true; }
    std::optional<std::uint8_t> readbyte() override {
        const Clock::time_point timeout = Clock::now() + std::chrono::milliseconds(100);
        if (bytes_.empty() || bytes_.front().due > timeout) {
            std::this_thread::sleep_until(timeout);
            return std::nullopt;
        }
        std::this_thread::sleep_until(bytes_.front().due);
        const std::uint8_t byte = bytes_.front().byte;
        bytes_.pop_front();
        return byte;
    }
    void write(const qan::Bytes&) override {}
    void flush() override {}
    int baudrate() const override { return 9600; }
    void setbaudrate(int) override {}
    void close() override {}
    bool hasinput() override { return waiting() > 0; }
    std::size_t waiting() override {
        std::size_t due = 0;
        while (due < bytes_.size() && bytes_[due].due <= Clock::now()) ++due;
        return due;
    }

private:
    struct Due {
        std::uint8_t byte;
        Clock::time_point due;
    };
    std::deque<Due> bytes_;
};

// The value below which `share` of them lie.
double quantile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 50;
    qan::takedebuglines([](const std::string&) {});
    Received received;
    std::promise<void> ready;
    std::thread(receiver, std::ref(received), std::ref(ready)).detach();
    ready.get_future().wait();

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("qan-bench-typing-" + std::to_string(Clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(folder);
    const std::unique_ptr<qan::Typer> system = qan::makesystemtyper();
    Timed typer(*system);
    NoWindow window;
    NoPause clock;
    qan::State s;
    s.window = &window;
    s.clock = &clock;
    s.typer = &typer;
    s.settings["unit"] = "kg";
    s.settings["folder"] = qan::utf8text(folder);
    s.settings["typeweights"] = "yes";
    s.settings["typeseparator"] = ".";
    s.weight = "12.34";
    s.taraweight = "0.00";
    s.weightcurrent = true;

    const auto ms = [](Clock::duration duration) {
        return std::chrono::duration<double, std::milli>(duration).count();
    };
    std::vector<double> times;
    int wrong = 0;
    for (int run = 0; run < runs; ++run) {
        received.clear();
        qan::action_print(s);
        if (s.typing.end != qan::TypeEnd::typed) {
            std::fprintf(stderr, "qan-bench-typing: not typed: %s\n", s.typing.cause.c_str());
            return 1;
        }
        if (!received.waitfor(1)) {
            std::fputs("qan-bench-typing: the window got no Enter\n", stderr);
            return 1;
        }
        const std::lock_guard lock(received.mutex);
        if (received.text != "12.34") ++wrong;
        times.push_back(ms(received.ends[0] - typer.called));
    }
    std::printf(
        "typing \"12.34\" and Enter, journal row to the last key delivered, %d Prints: median %.2f ms, "
        "95 %% %.2f ms, worst %.2f ms (target under 50 ms)%s\n",
        runs, quantile(times, 0.5), quantile(times, 0.95), *std::max_element(times.begin(), times.end()),
        wrong ? (", " + std::to_string(wrong) + " with other text").c_str() : "");

    // The scale's print key twice, through the reader on the real clock.
    qan::QtClock realclock;
    s.clock = &realclock;
    auto owned = std::make_unique<TimedLine>();
    TimedLine& line = *owned;
    s.serialport = std::move(owned);
    s.isRun = true;
    const std::string printkey =
        "\x02"
        "22\x02"
        "22";
    const int pairs = std::max(5, runs / 5);
    std::vector<double> seconds;
    for (int pair = 0; pair < pairs; ++pair) {
        received.clear();
        const Clock::time_point first = Clock::now() + std::chrono::milliseconds(50);
        const Clock::time_point second = first + std::chrono::milliseconds(300);
        line.send(printkey, first);
        line.send(printkey, second);
        while (s.isRun && [&] {
            const std::lock_guard lock(received.mutex);
            return received.ends.size() < 2 && Clock::now() < second + std::chrono::seconds(5);
        }())
            qan::readData(s);
        if (!received.waitfor(2)) {
            std::fputs("qan-bench-typing: the second Print got no Enter\n", stderr);
            return 1;
        }
        const std::lock_guard lock(received.mutex);
        if (received.text != "12.3412.34") ++wrong;
        seconds.push_back(ms(received.ends[1] - second));
        // The display's second of the last Print is over before the next pair.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    }
    std::filesystem::remove_all(folder);
    std::printf(
        "two Prints 0.3 s apart, the second key frame to its last key delivered, %d pairs: median %.2f ms, "
        "95 %% %.2f ms, worst %.2f ms (target under 50 ms)%s\n",
        pairs, quantile(seconds, 0.5), quantile(seconds, 0.95), *std::max_element(seconds.begin(), seconds.end()),
        wrong ? (", " + std::to_string(wrong) + " with other text").c_str() : "");
    return wrong ? 1 : 0;
}
