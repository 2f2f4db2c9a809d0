// A --read-data run without a window, its output and log lines thrown away
// and its pauses taken at once; its exit status.
#pragma once

#include <chrono>
#include <cstdio>

#include "app/unattended.h"

namespace qan::test {

inline int quietreaddata(State& s) {
    std::FILE* output = std::tmpfile();
    std::FILE* errors = std::tmpfile();
    RunPlatform platform;
    platform.pause = [](std::chrono::milliseconds) {};
    platform.output = output;
    platform.errors = errors;
    RunOptions options;
    options.readdata = true;
    const int status = rununattended(s, options, platform);
    std::fclose(output);
    std::fclose(errors);
    return status;
}

}  // namespace qan::test
