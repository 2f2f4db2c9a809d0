#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>
#include <system_error>

#include "platform/files.h"
#include "tests/support/file_limit.h"
#include "tests/support/notafile.h"
#include "tests/support/symlinks.h"

namespace qan::test {
namespace {

class FilesTest : public ::testing::Test {
public:
    FilesTest() {
        static std::atomic<int> serial{0};
        folder = std::filesystem::temp_directory_path() /
                 ("qan-files-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        std::filesystem::create_directories(folder);
    }
    ~FilesTest() override { std::filesystem::remove_all(folder); }

    void make(const std::string& name, const std::string& text) const {
        std::ofstream(folder / name, std::ios::binary) << text;
    }
    std::string content(const std::string& name) const { return readfile(folder / name); }
    // Every name in the folder, hidden ones included, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }
    // "failed" when `write` throws, else "written".
    static std::string outcome(const std::function<void()>& write) {
        try {
            write();
            return "written";
        } catch (const std::runtime_error&) {
            return "failed";
        }
    }

    std::filesystem::path folder;
};

TEST_F(FilesTest, AnAppendCutShortByAFullDiskFailsAndLeavesTheFileAsItWas) {
    SKIP_WITHOUT_FILE_LIMIT();
    make("QAN.csv", "earlier\r\n");
    const std::string result =
        withfilelimit(20, [&] { return outcome([&] { appendfile(folder / "QAN.csv", std::string(30, 'x')); }); });
    EXPECT_EQ(result, "failed");
    EXPECT_EQ(content("QAN.csv"), "earlier\r\n");
    appendfile(folder / "QAN.csv", "next\r\n");
    EXPECT_EQ(content("QAN.csv"), "earlier\r\nnext\r\n");
}

TEST_F(FilesTest, AWholeFileCutShortByAFullDiskFailsAndLeavesNothingNew) {
    SKIP_WITHOUT_FILE_LIMIT();
    make("qan-com.xml", "old");
    const std::string result = withfilelimit(20, [&] {
        const std::string bytes(30, 'x');
        return outcome([&] { replacefile(folder / "qan-com.xml", bytes); }) + " " +
               outcome([&] { createfile(bytes, [&](int) { return folder / "new.csv"; }); });
    });
    EXPECT_EQ(result, "failed failed");
    EXPECT_EQ(names(), std::vector<std::string>{"qan-com.xml"});
    EXPECT_EQ(content("qan-com.xml"), "old");
}

// Whatever stands at the first name stays as it was; the new file takes the next.
TEST_F(FilesTest, ANewFileNeverReplacesWhatStandsAtItsName) {
    struct Case {
        const char* what;
        std::function<void(FilesTest&)> before;     // before the write starts
        std::function<void(FilesTest&)> meanwhile;  // as the first name is taken, after any check
        bool link = false;
    };
    const auto earlier = [](FilesTest& t) { t.make("a.csv", "earlier"); };
    const auto loop = [](FilesTest& t) { std::filesystem::create_symlink("a.csv", t.folder / "a.csv"); };
    const auto none = [](FilesTest&) {};
    const Case cases[] = {
        {"an earlier file", earlier, none},
        {"a file that appears meanwhile", none, earlier},
        // Looking at it fails (too many levels of links); that is no free name.
        {"a link that cannot be looked at", loop, none, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.link && !cansymlink(folder)) continue;
        for (const std::string& name : names()) std::filesystem::remove(folder / name);
        c.before(*this);
        const auto taken = createfile("new", [&](int number) {
            if (number == 1) c.meanwhile(*this);
            return folder / (number == 1 ? std::string("a.csv") : "a-" + std::to_string(number) + ".csv");
        });
        EXPECT_EQ(taken, folder / "a-2.csv");
        EXPECT_EQ(content("a-2.csv"), "new");
        EXPECT_EQ(names(), (std::vector<std::string>{"a-2.csv", "a.csv"}));
        if (std::filesystem::is_symlink(folder / "a.csv"))
            EXPECT_EQ(std::filesystem::read_symlink(folder / "a.csv"), "a.csv");
        else
            EXPECT_EQ(content("a.csv"), "earlier");
    }
}

TEST_F(FilesTest, ReplaceFileReplacesAndAFolderThatIsGoneFailsEveryWrite) {
    make("qan-com.xml", "old");
    replacefile(folder / "qan-com.xml", "new");
    EXPECT_EQ(content("qan-com.xml"), "new");
    EXPECT_EQ(names(), std::vector<std::string>{"qan-com.xml"});

    const std::filesystem::path gone = folder / "gone";
    EXPECT_EQ(outcome([&] { replacefile(gone / "a.xml", "x"); }), "failed");
    EXPECT_EQ(outcome([&] { appendfile(gone / "a.csv", "x"); }), "failed");
    EXPECT_EQ(outcome([&] { createfile("x", [&](int) { return gone / "a.csv"; }); }), "failed");
}

// A save killed before its rename leaves its hidden temporary file behind.
TEST_F(FilesTest, ASaveSweepsTheTemporaryFilesOfEarlierSavesOfThatFileAlone) {
    const std::vector<std::pair<std::string, bool>> leftovers = {
        {".qan-com.xml.1234567890123456789.tmp", true},
        {".qan-com.xml.7.tmp", true},
        {".qan-com.xml.abc.tmp", false},
        {".qan-com.xml..tmp", false},
        {".qan-com.xml.7.tmp.keep", false},
        {"qan-com.xml.7.tmp", false},
        {".other.xml.7.tmp", false},
        {".2026-12-16-09-30-05.csv.7.tmp", false},
    };
    make("qan-com.xml", "old");
    std::vector<std::string> kept = {"qan-com.xml"};
    for (const auto& [name, swept] : leftovers) {
        make(name, "left");
        if (!swept) kept.push_back(name);
    }
    std::sort(kept.begin(), kept.end());
    replacefile(folder / "qan-com.xml", "new");
    EXPECT_EQ(names(), kept);
    EXPECT_EQ(content("qan-com.xml"), "new");
}

// What is read or appended to is a regular file, found so on the handle;
// anything else at the name fails at once, never waits for a writer nor
// reads without end.
TEST_F(FilesTest, OnlyRegularFilesAreReadOrAppendedTo) {
    using namespace std::chrono_literals;
    const std::filesystem::path path = folder / "x.csv";
    const auto refused = [](const std::function<void()>& use) {
        try {
            use();
        } catch (const std::system_error&) {
            return true;
        }
        return false;
    };
    for (const NotAFile& c : notafiles()) {
        SCOPED_TRACE(c.what);
        if (c.needslinks && !cansymlink(folder)) continue;
        std::filesystem::remove(path);
        c.make(path);
        EXPECT_TRUE(refused([&] { readfile(path); }));
        EXPECT_TRUE(refused([&] { readchunks(path, [](std::string_view) { return true; }); }));
        EXPECT_TRUE(refused([&] { appendfile(path, "row\r\n"); }));
        EXPECT_TRUE(refused([&] { appendfile(path, 64, 0ms, [](const FileEnd&) { return "row\r\n"; }); }));
    }
    // What is read whole has its bound.
    std::filesystem::remove(path);
    make("x.csv", "12345");
    EXPECT_EQ(readfile(path, 5), "12345");
    EXPECT_TRUE(refused([&] { readfile(path, 4); }));
}

TEST_F(FilesTest, AFileIsReadInPiecesAndItsEndIsWhatTheAppendSees) {
    const std::string text = std::string(3 << 20, 'a') + "end";
    make("big.csv", text);
    std::string joined;
    int pieces = 0;
    EXPECT_TRUE(readchunks(folder / "big.csv", [&](std::string_view piece) {
        joined += piece;
        return ++pieces > 0;
    }));
    EXPECT_EQ(joined, text);
    EXPECT_GT(pieces, 1);
    EXPECT_FALSE(readchunks(folder / "big.csv", [](std::string_view) { return false; }));

    using namespace std::chrono_literals;
    std::vector<FileEnd> seen;
    const auto append = [&](const std::string& name, std::size_t bound) {
        appendfile(folder / name, bound, 0ms, [&](const FileEnd& end) {
            seen.push_back(end);
            return std::string("row\r\n");
        });
    };
    append("new.csv", 4);
    append("new.csv", 4);
    append("new.csv", 100);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].bytes, "");
    EXPECT_TRUE(seen[0].whole);
    EXPECT_EQ(seen[1].bytes, "ow\r\n");
    EXPECT_FALSE(seen[1].whole);
    EXPECT_EQ(seen[2].bytes, "row\r\nrow\r\n");
    EXPECT_TRUE(seen[2].whole);
    EXPECT_EQ(content("new.csv"), "row\r\nrow\r\nrow\r\n");
}

// A second appender waits while the first holds the file, from its look
// at the end to its synced append, and then sees that append; it gives up
// after its wait as a file held by another program.
TEST_F(FilesTest, ALockedAppendWaitsForTheOneBeforeOrGivesUp) {
    using namespace std::chrono_literals;
    const std::filesystem::path path = folder / "log.csv";
    std::promise<void> holding, release;
    std::thread first([&] {
        appendfile(path, 64, 0ms, [&](const FileEnd&) {
            holding.set_value();
            release.get_future().wait();
            return std::string("first\r\n");
        });
    });
    holding.get_future().wait();
    std::error_code busy;
    try {
        appendfile(path, 64, 50ms, [](const FileEnd&) { return std::string("never\r\n"); });
    } catch (const std::system_error& error) {
        busy = error.code();
    }
    EXPECT_EQ(busy, std::errc::device_or_resource_busy);
    std::string before = "none";
    std::thread second([&] {
        appendfile(path, 64, 5000ms, [&](const FileEnd& end) {
            before = end.bytes;
            return std::string("second\r\n");
        });
    });
    std::this_thread::sleep_for(100ms);
    release.set_value();
    first.join();
    second.join();
    EXPECT_EQ(before, "first\r\n");
    EXPECT_EQ(content("log.csv"), "first\r\nsecond\r\n");
}

}  // namespace
}  // namespace qan::test
