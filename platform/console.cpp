#include "platform/console.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <string>
#endif

namespace qan {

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

#else

bool puttext(std::FILE* stream, std::string_view utf8) {
    return std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size();
}

#endif

}  // namespace qan
