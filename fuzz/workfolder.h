// A fresh working folder on tmpfs for the whole fuzz run, so the files the
// program writes cost no disk.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace qan::fuzz {

inline const std::filesystem::path& workfolder() {
    static const std::filesystem::path folder = [] {
        const std::filesystem::path base =
            std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        std::string name = (base / "qan-fuzz-XXXXXX").string();
        if (!::mkdtemp(name.data())) std::abort();
        std::filesystem::current_path(name);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(workfolder(), ignored);
        });
        return std::filesystem::path(name);
    }();
    return folder;
}

}  // namespace qan::fuzz
