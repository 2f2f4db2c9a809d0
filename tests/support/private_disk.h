// A small file system for one piece of a test: it runs in a child process
// with a mount namespace of its own, in which a tmpfs covers a folder, so
// nothing outside the child ever sees it.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "tests/support/file_limit.h"

namespace qan::test {

enum class Disk { full, readonly };

namespace detail {

inline bool writeprocfile(const char* path, const std::string& text) {
    std::ofstream file(path);
    file << text;
    file.close();
    return static_cast<bool>(file);
}

// Mount rights of its own for this process: as root a mount namespace, else
// a user namespace in which it is root.
inline bool ownmounts() {
    if (geteuid() == 0) return ::unshare(CLONE_NEWNS) == 0;
    const std::string uid = std::to_string(geteuid()), gid = std::to_string(getegid());
    return ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && writeprocfile("/proc/self/setgroups", "deny") &&
           writeprocfile("/proc/self/uid_map", "0 " + uid + " 1") &&
           writeprocfile("/proc/self/gid_map", "0 " + gid + " 1");
}

inline void fill(const std::filesystem::path& folder) {
    const int fd = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
    const std::string block(4096, 'x');
    while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
    }
    if (fd >= 0) ::close(fd);
}

}  // namespace detail

// Runs `body` in a child whose working folder `folder` is an empty tmpfs,
// full or read-only; returns the text `body` returned, or nothing when the
// system gives the child no mounts of its own.
inline std::optional<std::string> withprivatedisk(const std::filesystem::path& folder, Disk disk,
                                                  const std::function<std::string()>& body) {
    const std::string none = "\x01no mounts of its own";
    const std::string result = inchild([&]() -> std::string {
        if (!detail::ownmounts() || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("qan-test", folder.c_str(), "tmpfs", disk == Disk::readonly ? MS_RDONLY : 0, "size=4k") != 0 ||
            ::chdir(folder.c_str()) != 0)
            return none;
        if (disk == Disk::full) detail::fill(folder);
        return body();
    });
    if (result == none) return std::nullopt;
    return result;
}

}  // namespace qan::test
