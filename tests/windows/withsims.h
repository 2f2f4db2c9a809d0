// What tests/windows/withsims.sh tells a program about its simulators.
#pragma once

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qan::test {

// The simulator on COM`n`'s log ("QAN_SIMLOG") or the pipe to its commands
// ("QAN_SIMIN").
inline std::string simfile(const char* what, int n) {
    const std::string name = what + std::to_string(n);
    const char* path = std::getenv(name.c_str());
    if (!path) throw std::runtime_error(name + " is not set: run under tests/windows/withsims.sh");
    return path;
}

inline std::vector<std::string> loglines(int n) {
    std::vector<std::string> lines;
    std::ifstream log(simfile("QAN_SIMLOG", n));
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    return lines;
}

// Waits a few seconds at most until a line after the first `from` of that
// log holds `text`. Only what came after: a close and an opening right after
// it may be one change the simulator never saw, so counts of older lines
// mean nothing.
inline bool awaitlog(int n, const std::string& text, std::size_t from) {
    using namespace std::chrono_literals;
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < until) {
        const auto lines = loglines(n);
        for (std::size_t i = from; i < lines.size(); ++i)
            if (lines[i].find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

}  // namespace qan::test
