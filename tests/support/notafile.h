// What can stand at a file's name and is no regular file, as a folder's
// content may change under the program: each case makes one at a path.
#pragma once

#include <cerrno>
#include <filesystem>
#include <functional>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace qan::test {

struct NotAFile {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
    bool needslinks = false;
};

inline std::vector<NotAFile> notafiles() {
    return {
        {"a folder", [](const std::filesystem::path& path) { std::filesystem::create_directory(path); }},
#ifndef _WIN32
        {"a FIFO",
         [](const std::filesystem::path& path) {
             if (::mkfifo(path.c_str(), 0644) != 0) throw std::system_error(errno, std::generic_category(), "mkfifo");
         }},
#endif
        {"a link to a device without end",
         [](const std::filesystem::path& path) { std::filesystem::create_symlink("/dev/zero", path); }, true},
    };
}

}  // namespace qan::test
