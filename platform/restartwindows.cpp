// Windows has no exec that keeps the process: the new run is started, then
// this one ends. The caller has closed the port, which the new run opens.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "platform/restart.h"

namespace qan {

namespace {

std::wstring executablepath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) throw std::runtime_error("cannot start a new run: own path unknown");
        if (length < path.size()) return path.substr(0, length);
        path.resize(path.size() * 2);
    }
}

}  // namespace

// `arguments` came through argv, in the ANSI code page, which may not hold
// them; the wide command line this run got is passed on unchanged instead.
void restartprocess(const std::vector<std::string>&) {
    std::fflush(stdout);
    const std::wstring self = executablepath();
    std::wstring commandline = GetCommandLineW();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // No folder given: the new run starts in this run's working folder.
    if (!CreateProcessW(self.c_str(), commandline.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        throw std::runtime_error("cannot start a new run: error " + std::to_string(GetLastError()));
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    std::exit(0);
}

}  // namespace qan
