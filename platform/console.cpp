#include "platform/console.h"

#include <stdexcept>

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <string>
#else
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <system_error>
#endif

namespace qan {

namespace {

// Far more than a password or any line the program asks for.
constexpr std::size_t linelimit = 64 << 10;

[[noreturn]] void toolong() { throw std::runtime_error("the line on standard input is too long"); }

}  // namespace

#ifdef _WIN32

namespace {

// Invalid UTF-8 becomes U+FFFD: the text is shown, not dropped.
std::wstring widened(std::string_view utf8) {
    const int length = static_cast<int>(utf8.size());
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(size, 0)), L'\0');
    if (size > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), size);
    return wide;
}

std::string incodepage(const std::wstring& wide, UINT codepage) {
    const int length = static_cast<int>(wide.size());
    // Some code pages take no flags; best fit would print another name than the file's.
    for (const DWORD flags : {static_cast<DWORD>(WC_NO_BEST_FIT_CHARS), static_cast<DWORD>(0)}) {
        const int size = WideCharToMultiByte(codepage, flags, wide.data(), length, nullptr, 0, nullptr, nullptr);
        if (size <= 0) continue;
        std::string bytes(static_cast<std::size_t>(size), '\0');
        WideCharToMultiByte(codepage, flags, wide.data(), length, bytes.data(), size, nullptr, nullptr);
        return bytes;
    }
    return {};
}

bool writeconsole(HANDLE console, const std::wstring& wide) {
    for (std::size_t done = 0; done < wide.size();) {
        // Large writes fail on older consoles.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
        DWORD written = 0;
        if (!WriteConsoleW(console, wide.data() + done, chunk, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

}  // namespace

bool puttext(std::FILE* stream, std::string_view utf8) {
    if (utf8.empty()) return true;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    const std::wstring wide = widened(utf8);
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode))
        return std::fflush(stream) == 0 && writeconsole(handle, wide);
    const UINT console = GetConsoleOutputCP();
    const UINT codepage = console != 0 ? console : GetOEMCP();
    const std::string bytes = codepage == CP_UTF8 ? std::string(utf8) : incodepage(wide, codepage);
    // Each text at once: a program here is often ended from outside
    // (TerminateProcess), which drops what a buffer holds.
    return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size() && std::fflush(stream) == 0;
}

namespace {

std::string utf8of(const std::wstring& wide) { return wide.empty() ? std::string() : incodepage(wide, CP_UTF8); }

[[noreturn]] void cannotread() {
    throw std::runtime_error("standard input cannot be read: error " + std::to_string(GetLastError()));
}

// The console's own line editing, its echo off; the Enter that is not
// echoed is given back on the console's screen.
bool readconsoleline(HANDLE console, DWORD mode, std::string& line) {
    if (!SetConsoleMode(console, (mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT)) cannotread();
    std::wstring wide;
    bool ended = false;
    wchar_t buffer[256];
    for (;;) {
        DWORD got = 0;
        if (!ReadConsoleW(console, buffer, 256, &got, nullptr)) {
            SetConsoleMode(console, mode);
            cannotread();
        }
        if (got == 0) break;
        wide.append(buffer, got);
        if (wide.find(L'\n') != std::wstring::npos) {
            ended = true;
            break;
        }
        if (wide.size() > linelimit) {
            SetConsoleMode(console, mode);
            toolong();
        }
    }
    SetConsoleMode(console, mode);
    const HANDLE screen = GetStdHandle(STD_ERROR_HANDLE);
    DWORD screenmode = 0;
    if (ended && GetConsoleMode(screen, &screenmode)) writeconsole(screen, L"\r\n");
    if (!ended && wide.empty()) return false;
    wide = wide.substr(0, wide.find(L'\n'));
    if (!wide.empty() && wide.back() == L'\r') wide.pop_back();
    line = utf8of(wide);
    return true;
}

}  // namespace

bool readhiddenline(std::string& line) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (input != INVALID_HANDLE_VALUE && input != nullptr && GetConsoleMode(input, &mode))
        return readconsoleline(input, mode, line);
    std::string bytes;
    bool any = false;
    for (int c; (c = std::fgetc(stdin)) != EOF;) {
        any = true;
        if (c == '\n') break;
        bytes.push_back(static_cast<char>(c));
        if (bytes.size() > linelimit) toolong();
    }
    if (std::ferror(stdin)) throw std::runtime_error("standard input cannot be read");
    if (!any) return false;
    if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
    const UINT console = GetConsoleCP();
    const UINT codepage = console != 0 ? console : GetOEMCP();
    if (codepage == CP_UTF8 || bytes.empty()) {
        line = bytes;
        return true;
    }
    const int size = MultiByteToWideChar(codepage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (size <= 0) cannotread();
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(codepage, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), size);
    line = utf8of(wide);
    return true;
}

#else

bool puttext(std::FILE* stream, std::string_view utf8) {
    return std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size();
}

namespace {

// The terminal as it was, for a signal that ends the run while the echo is off.
struct termios echoing {};

void restoreandend(int signal) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &echoing);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

bool readhiddenline(std::string& line) {
    const bool terminal = ::isatty(STDIN_FILENO) != 0 && ::tcgetattr(STDIN_FILENO, &echoing) == 0;
    using Handler = void (*)(int);
    Handler previous[3] = {};
    constexpr int signals[3] = {SIGINT, SIGTERM, SIGHUP};
    if (terminal) {
        for (int i = 0; i < 3; ++i) previous[i] = std::signal(signals[i], restoreandend);
        struct termios hidden = echoing;
        // The Enter is still echoed, so what follows starts on a line of its own.
        hidden.c_lflag = (hidden.c_lflag & ~static_cast<tcflag_t>(ECHO)) | ECHONL;
        if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden) != 0)
            throw std::system_error(errno, std::generic_category(), "the terminal's echo cannot be turned off");
    }
    const auto restore = [&] {
        if (!terminal) return;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &echoing);
        for (int i = 0; i < 3; ++i) std::signal(signals[i], previous[i]);
    };
    std::string bytes;
    bool any = false, ended = false;
    while (!ended) {
        char c = 0;
        const ssize_t got = ::read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int error = errno;
            restore();
            throw std::system_error(error, std::generic_category(), "standard input cannot be read");
        }
        if (got == 0) break;
        any = true;
        ended = c == '\n';
        if (!ended) bytes.push_back(c);
        if (bytes.size() > linelimit) {
            restore();
            toolong();
        }
    }
    restore();
    if (!any) return false;
    if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
    line = bytes;
    return true;
}

#endif

}  // namespace qan
