// The restart under Wine: the new run gets this run's arguments and working
// folder, also where their names are not ASCII. The test program plays both
// runs: started with "--record FILE", it restarts once, and the new run
// writes what it got into FILE. Both runs are in one job, so the test can wait
// until the last has ended: a folder that a run works in cannot be removed.
#include <gtest/gtest.h>

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/restart.h"

namespace qan::test {
namespace {

std::string utf8(const std::wstring& text) {
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
    return bytes;
}

std::vector<std::wstring> ownarguments() {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> list(arguments + 1, arguments + count);
    LocalFree(arguments);
    return list;
}

// Both runs: the first restarts, the second writes its arguments and its
// working folder, one a line, to the file.
int recordrun(int argc, char** argv) {
    if (!GetEnvironmentVariableW(L"QAN_RESTARTED", nullptr, 0)) {
        SetEnvironmentVariableW(L"QAN_RESTARTED", L"1");
        restartprocess(std::vector<std::string>(argv, argv + argc));  // as the program's main does
    }
    const std::vector<std::wstring> arguments = ownarguments();
    std::ofstream file(std::filesystem::path(arguments.at(1)), std::ios::binary);
    for (const auto& argument : arguments) file << utf8(argument) << "\n";
    file << utf8(std::filesystem::current_path().wstring()) << "\n";
    return file.close(), file ? 0 : 1;
}

// Waits up to 30 s for every process of the job to end.
bool allended(HANDLE job) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
        if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info, nullptr))
            return false;
        if (info.ActiveProcesses == 0) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

TEST(RestartTest, TheNewRunGetsTheArgumentsAndTheWorkingFolder) {
    wchar_t self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    const auto folder = std::filesystem::temp_directory_path() / L"Müller Zürich";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const auto record = folder / L"läuft.txt";
    std::wstring commandline =
        L"\"" + std::wstring(self) + L"\" --record \"" + record.wstring() + L"\" Grüße \"two words\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION first{};
    const HANDLE runs = CreateJobObjectW(nullptr, nullptr);
    ASSERT_NE(runs, nullptr);
    ASSERT_TRUE(CreateProcessW(self, commandline.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                               folder.c_str(), &startup, &first));
    ASSERT_TRUE(AssignProcessToJobObject(runs, first.hProcess));
    ResumeThread(first.hThread);
    ASSERT_EQ(WaitForSingleObject(first.hProcess, 30000), WAIT_OBJECT_0);
    DWORD status = 1;
    GetExitCodeProcess(first.hProcess, &status);
    CloseHandle(first.hThread);
    CloseHandle(first.hProcess);
    EXPECT_EQ(status, 0u);  // the first run ended once the new one had started

    const std::vector<std::string> expected = {"--record", utf8(record.wstring()), "Grüße", "two words",
                                               utf8(folder.wstring())};
    std::vector<std::string> lines;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (lines.size() < expected.size() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream file(record, std::ios::binary);
        lines.clear();
        for (std::string line; std::getline(file, line);) lines.push_back(line);
    }
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(allended(runs));
    CloseHandle(runs);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace qan::test

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--record") return qan::test::recordrun(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
