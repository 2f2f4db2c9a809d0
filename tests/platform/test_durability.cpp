// A file reported saved must survive a power cut: its bytes and its name,
// which lives in the folder, must both be synced before the call returns.
// This binary puts its own fsync, rename, renameat2 and link in front of
// the C library's, notes each call and passes it on to the kernel.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace {

std::vector<std::string>& calls() {
    static std::vector<std::string> made;
    return made;
}

std::string pathof(int fd) {
    char target[4096] = {};
    const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : "?";
}

std::string absolute(const char* path) { return std::filesystem::absolute(path).lexically_normal().string(); }

}  // namespace

extern "C" int fsync(int fd) {
    calls().push_back("sync " + pathof(fd));
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int renameat2(int fromdir, const char* from, int todir, const char* to, unsigned flags) {
    calls().push_back("name " + absolute(to));
    return static_cast<int>(::syscall(SYS_renameat2, fromdir, from, todir, to, flags));
}

extern "C" int rename(const char* from, const char* to) { return renameat2(AT_FDCWD, from, AT_FDCWD, to, 0); }

extern "C" int link(const char* from, const char* to) {
    calls().push_back("name " + absolute(to));
    return static_cast<int>(::syscall(SYS_linkat, AT_FDCWD, from, AT_FDCWD, to, 0));
}

namespace qan::test {
namespace {

class DurabilityTest : public ::testing::Test {
protected:
    DurabilityTest() {
        std::string name = (std::filesystem::temp_directory_path() / "qan-durable-XXXXXX").string();
        if (!::mkdtemp(name.data())) throw std::runtime_error("cannot make a folder");
        folder = std::filesystem::canonical(name);
    }
    ~DurabilityTest() override { std::filesystem::remove_all(folder); }

    // The calls `save` made, from the one that gave `file` its name on.
    std::vector<std::string> fromnaming(const std::filesystem::path& file, const std::function<void()>& save) {
        calls().clear();
        save();
        std::vector<std::string> made = calls();
        const auto named = std::find(made.begin(), made.end(), "name " + file.string());
        made.erase(made.begin(), named);
        return made;
    }

    std::filesystem::path folder;
};

TEST_F(DurabilityTest, TheFolderIsSyncedAfterAFileGetsItsName) {
    const std::filesystem::path file = folder / "QAN.csv";
    EXPECT_EQ(fromnaming(file, [&] { replacefile(file, "first"); }),
              (std::vector<std::string>{"name " + file.string(), "sync " + folder.string()}));
    EXPECT_EQ(fromnaming(file, [&] { replacefile(file, "second"); }),
              (std::vector<std::string>{"name " + file.string(), "sync " + folder.string()}));

    const std::filesystem::path taken = folder / "QAN_2.csv";
    const auto name = [&](int number) { return number == 1 ? file : taken; };
    const std::vector<std::string> created = fromnaming(taken, [&] { EXPECT_EQ(createfile("third", name), taken); });
    ASSERT_FALSE(created.empty());
    EXPECT_EQ(created.front(), "name " + taken.string());
    EXPECT_EQ(created.back(), "sync " + folder.string());
    EXPECT_EQ(readfile(taken), "third");
}

// A journal's first row creates its file; the folder holds the new name
// before the row is written, and later rows need no folder sync.
TEST_F(DurabilityTest, AnAppendThatCreatesTheFileSyncsTheFolderFirst) {
    const std::filesystem::path file = folder / "journal.csv";
    calls().clear();
    appendfile(file, "row 1\r\n");
    EXPECT_EQ(calls(), (std::vector<std::string>{"sync " + folder.string(), "sync " + file.string()}));
    calls().clear();
    appendfile(file, "row 2\r\n");
    EXPECT_EQ(calls(), (std::vector<std::string>{"sync " + file.string()}));
    EXPECT_EQ(readfile(file), "row 1\r\nrow 2\r\n");
}

}  // namespace
}  // namespace qan::test
