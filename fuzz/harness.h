// Shared by the fuzz targets: a broken invariant aborts with its name, and
// the program's diagnostic lines are caught instead of printed.
#pragma once

#include <cstdlib>
#include <iostream>
#include <string>
#include <utility>

#include "ui/log.h"

namespace qan::fuzz {

inline void require(bool condition, const char* what) {
    if (condition) return;
    std::cerr << "broken: " << what << "\n";
    std::abort();
}

// The program's diagnostic lines go to `online`, by default nowhere, instead
// of standard output, where they would drown the fuzzer's own.
inline void catchlines(DebugLines online = [](const std::string&) {}) { takedebuglines(std::move(online)); }

}  // namespace qan::fuzz
