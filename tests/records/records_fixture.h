// The core fixture with a real output folder of its own, removed afterwards.
#pragma once

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "platform/files.h"
#include "tests/support/core_fixture.h"

namespace qan::test {

class RecordsTest : public CoreTest {
protected:
    RecordsTest() {
        static std::atomic<int> serial{0};
        folder = std::filesystem::temp_directory_path() /
                 ("qan-records-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        std::filesystem::create_directories(folder);
        s.settings["folder"] = utf8text(folder);
        window.inputs["folder"] = utf8text(folder);
    }
    ~RecordsTest() override { std::filesystem::remove_all(folder); }

    // The output folder made unwritable: it no longer exists.
    void losefolder() { std::filesystem::remove_all(folder); }

    // The names of the files in the output folder, sorted.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        if (!std::filesystem::exists(folder)) return names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(utf8text(entry.path().filename()));
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string content(const std::string& name) const { return readfile(folder / name); }
    std::string pathof(const std::string& name) const { return utf8text(folder / name); }

    std::filesystem::path folder;
};

}  // namespace qan::test
