#include "platform/systemerror.h"

#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#endif

#include <cerrno>
#include <cstring>

namespace qan {

#ifdef _WIN32
std::string windowsmessage(unsigned long error) {
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string utf8;
    if (length > 0) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
        utf8.resize(static_cast<std::size_t>(size > 0 ? size : 0));
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8.data(), size, nullptr, nullptr);
    }
    LocalFree(text);
    while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r' || utf8.back() == ' ' || utf8.back() == '.'))
        utf8.pop_back();
    return utf8.empty() ? "error " + std::to_string(error) : utf8;
}
#endif

std::string systemerror(int error) {
#ifdef _WIN32
    // The C library knows only its own numbers; Winsock's start at WSABASEERR.
    if (error >= WSABASEERR) return windowsmessage(static_cast<unsigned long>(error));
#endif
    return std::strerror(error);
}

bool connectionrefused(int error) {
#ifdef _WIN32
    if (error == WSAECONNREFUSED) return true;
#endif
    return error == ECONNREFUSED;
}

bool connectionreset(int error) {
#ifdef _WIN32
    if (error == WSAECONNRESET) return true;
#endif
    return error == ECONNRESET;
}

}  // namespace qan
