// Symbolic links need a privilege on Windows, and Wine makes none at all:
// a test that needs one is skipped where none can be made.
#pragma once

#include <filesystem>
#include <system_error>

namespace qan::test {

inline bool cansymlink(const std::filesystem::path& folder) {
    const auto probe = folder / ".qan-link-probe";
    std::error_code error;
    std::filesystem::create_symlink("nowhere", probe, error);
    if (error) return false;
    std::filesystem::remove(probe, error);
    return true;
}

}  // namespace qan::test

#define SKIP_WITHOUT_SYMLINKS(folder) \
    if (!::qan::test::cansymlink(folder)) GTEST_SKIP() << "no symbolic links can be made here"
