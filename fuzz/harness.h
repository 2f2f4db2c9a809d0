// Shared by the fuzz targets: a broken invariant aborts with its name, and
// the program's diagnostic lines are caught instead of printed.
#pragma once

#include <cstdlib>
#include <functional>
#include <iostream>
#include <streambuf>
#include <string>

namespace qan::fuzz {

inline void require(bool condition, const char* what) {
    if (condition) return;
    std::cerr << "broken: " << what << "\n";
    std::abort();
}

// Takes std::cout for the whole run; each finished line goes to `online`.
class DebugLines : public std::streambuf {
public:
    std::function<void(const std::string&)> online = [](const std::string&) {};
    DebugLines() { std::cout.rdbuf(this); }

protected:
    int overflow(int c) override {
        if (c == EOF) return 0;
        if (c == '\n') {
            online(line_);
            line_.clear();
        } else {
            line_ += static_cast<char>(c);
        }
        return c;
    }

private:
    std::string line_;
};

}  // namespace qan::fuzz
