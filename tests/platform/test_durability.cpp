// A file reported saved must survive a power cut: its bytes and its name,
// which lives in the folder, must both be synced before the call returns.
// This binary puts its own fsync, rename, renameat2 and link in front of
// the C library's, notes each call and passes it on to the kernel.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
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

// The errno a sync of a file (resp. a folder) fails with; 0: it succeeds.
int filesyncfault = 0, foldersyncfault = 0;

extern "C" int fsync(int fd) {
    calls().push_back("sync " + pathof(fd));
    const int fault = std::filesystem::is_directory(pathof(fd)) ? foldersyncfault : filesyncfault;
    if (fault == 0) return static_cast<int>(::syscall(SYS_fsync, fd));
    errno = fault;
    return -1;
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
    ~DurabilityTest() override {
        filesyncfault = foldersyncfault = 0;
        std::filesystem::remove_all(folder);
    }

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

// Every outcome of the syncs, for each kind of write: a failing sync fails
// the write and leaves no new name and no partial row behind (a replaced
// file whose folder fails keeps its new content: the old one is gone); a
// file system that cannot sync a folder (EINVAL) has nothing more to write.
TEST_F(DurabilityTest, EverySyncResultOfEveryWrite) {
    struct Case {
        const char* name;
        int file, folder;
        bool written;
    };
    const std::vector<Case> cases = {
        {"all synced", 0, 0, true},
        {"the file fails", EIO, 0, false},
        {"the folder fails", 0, EIO, false},
        {"the folder cannot be synced", 0, EINVAL, true},
    };
    const auto names = [this] {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) found.push_back(entry.path().filename());
        std::sort(found.begin(), found.end());
        return found;
    };
    const auto outcome = [](const std::function<void()>& write) {
        try {
            write();
            return true;
        } catch (const std::runtime_error&) {
            return false;
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directory(folder);
        std::ofstream(folder / "qan-com.xml") << "old";
        std::ofstream(folder / "QAN.csv") << "row 1\r\n";
        filesyncfault = c.file;
        foldersyncfault = c.folder;

        // The settings file: replaced whole, or (a failing file sync) kept.
        EXPECT_EQ(outcome([&] { replacefile(folder / "qan-com.xml", "new"); }), c.written);
        // A download file: there only when reported written.
        EXPECT_EQ(outcome([&] { createfile("rows", [&](int) { return folder / "download.csv"; }); }), c.written);
        // A row of a journal that has rows: its folder holds its name already.
        const bool appended = c.file == 0;
        EXPECT_EQ(outcome([&] { appendfile(folder / "QAN.csv", "row 2\r\n"); }), appended);
        filesyncfault = foldersyncfault = 0;

        std::vector<std::string> expected = {"QAN.csv", "qan-com.xml"};
        if (c.written) expected.insert(expected.begin() + 1, "download.csv");
        EXPECT_EQ(names(), expected);
        EXPECT_EQ(readfile(folder / "QAN.csv"), appended ? "row 1\r\nrow 2\r\n" : "row 1\r\n");
        // A failing file sync keeps the old settings; past the rename they are the new ones.
        EXPECT_EQ(readfile(folder / "qan-com.xml"), c.file != 0 ? "old" : "new");
    }
}

}  // namespace
}  // namespace qan::test
