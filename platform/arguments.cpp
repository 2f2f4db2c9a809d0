#include "platform/arguments.h"

#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
// clang-format off
#include <shellapi.h>
// clang-format on
#include <cwchar>
#include <memory>
#endif

namespace qan {

#ifdef _WIN32

std::vector<std::string> commandline(const wchar_t* line) {
    int count = 0;
    const std::unique_ptr<wchar_t*, decltype(&LocalFree)> arguments(CommandLineToArgvW(line, &count), &LocalFree);
    if (!arguments) throw std::runtime_error("the command line cannot be read");
    std::vector<std::string> utf8;
    for (int i = 0; i < count; ++i) {
        const wchar_t* argument = arguments.get()[i];
        const int length = static_cast<int>(std::wcslen(argument));
        std::string text;
        if (length > 0) {
            // A lone surrogate has no UTF-8 form; without the flag it would become U+FFFD.
            const int size =
                WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, argument, length, nullptr, 0, nullptr, nullptr);
            if (size <= 0) throw std::runtime_error("argument " + std::to_string(i) + " is not text (Unicode)");
            text.resize(static_cast<std::size_t>(size));
            WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, argument, length, text.data(), size, nullptr, nullptr);
        }
        utf8.push_back(std::move(text));
    }
    return utf8;
}

std::vector<std::string> commandline(int, char**) { return commandline(GetCommandLineW()); }

#else

// The bytes as given: a Linux file name is bytes, whatever the locale says.
std::vector<std::string> commandline(int argc, char** argv) { return {argv, argv + argc}; }

#endif

}  // namespace qan
