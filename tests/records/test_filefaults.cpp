// A full disk and a folder nobody may write in, for each file the program
// writes: the operator sees the failure line, the rows and the open series
// are kept, the files already there are left as they were, and nothing is
// reported as saved.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <functional>
#include <optional>

#include "core/constants.h"
#include "records/csv.h"
#include "records/download.h"
#include "records/journal.h"
#include "settings/settings.h"
#include "tests/records/records_fixture.h"
#include "tests/support/file_limit.h"
#include "tests/support/private_disk.h"

namespace qan::test {
namespace {

// No file of this process may grow past `bytes` while it lives; a write
// beyond fails (EFBIG) instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    rlimit saved_{};
};

enum class Fault { diskfull, unwritable };

class FileFaultTest : public RecordsTest, public ::testing::WithParamInterface<Fault> {
protected:
    FileFaultTest() {
        s.weightcurrent = true;  // as when the display shows a live weight
        // Journal rows and settings written before the fault.
        writefile("QAN.csv", "\"2021-03-04\";\"15:06:07\";\"01\";\"12\";\"0\"\r\n");
        writefile("qan-com.xml", "<settings><basic/><extended/></settings>\n");
        std::filesystem::current_path(folder);
    }
    ~FileFaultTest() override { std::filesystem::current_path(std::filesystem::temp_directory_path()); }

    void writefile(const std::string& name, const std::string& text) { replacefile(folder / name, text); }

    // What the log line adds: a size limit is a cause the tool has no words
    // for; /proc says there is no such entry.
    std::string cause() const { return GetParam() == Fault::unwritable ? ": the folder does not exist" : ""; }

    // Runs `write` under the fault; the files already there are unchanged
    // afterwards and no new one is left.
    template <typename Write>
    void underfault(Write write) {
        const std::vector<std::string> before = files();
        const std::string journal = content("QAN.csv"), settings = content("qan-com.xml");
        {
            std::optional<FileSizeLimit> limit;
            if (GetParam() == Fault::diskfull) limit.emplace(journal.size());
            if (GetParam() == Fault::unwritable) {
                // Even root cannot create files in /proc.
                s.settings["folder"] = "/proc";
                std::filesystem::current_path("/proc");
            }
            write();
            std::filesystem::current_path(folder);
            s.settings["folder"] = utf8text(folder);
        }
        EXPECT_EQ(files(), before);
        EXPECT_EQ(content("QAN.csv"), journal);
        EXPECT_EQ(content("qan-com.xml"), settings);
        for (const std::string& line : loglines()) EXPECT_EQ(line.find("saved"), std::string::npos) << line;
    }
};

TEST_P(FileFaultTest, TheDownloadFileKeepsTheRows) {
    s.isRun = true;
    s.mode = "read";
    std::string record = plainrecord();
    readmodehandler(s, record);
    underfault([&] {
        std::string ok = "OK";
        readmodehandler(s, ok);
    });
    EXPECT_EQ(loglines().back(), "File-Error" + cause());
    EXPECT_EQ(s.received_dataset, std::vector<Row>{plainrow});
}

TEST_P(FileFaultTest, TheRescueFileKeepsTheRows) {
    s.mode = "read";
    std::string record = plainrecord();
    readmodehandler(s, record);
    underfault([&] { EXPECT_THROW(rescue(s), std::runtime_error); });
    EXPECT_EQ(s.received_dataset, std::vector<Row>{plainrow});
}

TEST_P(FileFaultTest, AJournalRowIsNotWrittenAndTheSeriesStaysOpen) {
    underfault([&] { action_print(s); });
    EXPECT_EQ(loglines().back(), "File-Error" + cause());
    s.weight = "250";
    action_add(s);
    underfault([&] { action_total(s); });
    EXPECT_EQ(loglines().back(), "File-Error" + cause());
    EXPECT_EQ(s.total, 250);
    EXPECT_EQ(s.add, std::vector<std::string>{"250"});
}

TEST_P(FileFaultTest, TheSettingsFileStaysAsItWas) {
    underfault([&] { EXPECT_FALSE(savesettings(s)); });
    EXPECT_EQ(loglines().back(), "Error: Save Settings failed" + cause());
}

INSTANTIATE_TEST_SUITE_P(Faults, FileFaultTest, ::testing::Values(Fault::diskfull, Fault::unwritable),
                         [](const auto& info) { return info.param == Fault::diskfull ? "DiskFull" : "Unwritable"; });

// A full disk during the archive's own writes, after the download file: its
// checksum file or its log row does not fit. The download is a file error,
// no file of it stays, the log is as it was and the rows are kept.
class ArchiveFaultTest : public RecordsTest {};

TEST_F(ArchiveFaultTest, AFullDiskDuringTheArchivesWritesLeavesNoFileOfTheDownload) {
    const std::string csv = csvtext({plainrow});
    const std::size_t checksum = std::string("  2021-03-04-15-06-07.csv\n").size() + 64;
    ASSERT_LT(csv.size(), checksum);
    struct Case {
        const char* what;
        rlim_t limit;
    };
    const Case cases[] = {{"the checksum file", csv.size()}, {"the log row", checksum}};
    s.isRun = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An earlier download, archived whole.
        clock.now.tm_sec = 6;
        s.mode = "read";
        for (std::string frame : {plainrecord(), std::string("OK")}) readmodehandler(s, frame);
        ASSERT_TRUE(s.download.logged);
        const std::vector<std::string> before = files();
        const std::string log = content(std::string(archivelog));
        clock.now.tm_sec = 7;
        s.mode = "read";
        std::string record = plainrecord();
        readmodehandler(s, record);
        s.messages.clear();
        {
            FileSizeLimit limit(c.limit);
            std::string ok = "OK";
            readmodehandler(s, ok);
        }
        EXPECT_EQ(files(), before);
        EXPECT_EQ(content(std::string(archivelog)), log);
        EXPECT_EQ(loglines().back(), "File-Error");
        for (const std::string& line : loglines()) EXPECT_EQ(line.find("saved"), std::string::npos) << line;
        EXPECT_TRUE(s.download.writefailed);
        EXPECT_EQ(s.received_dataset, std::vector<Row>{plainrow});
        clearfolder();
    }
}

// The log line of a failed write names the cause the operator can act on;
// one the tool has no words for leaves the line as it was.
class FileCauseTest : public RecordsTest {
protected:
    FileCauseTest() { s.weightcurrent = true; }
    ~FileCauseTest() override { std::filesystem::current_path(std::filesystem::temp_directory_path()); }

    // A download file, a journal row and the settings file, each written into
    // the output folder, which is the working folder; their last log lines.
    std::string writeall() {
        std::string lines;
        s.mode = "read";
        for (std::string frame : {plainrecord(), std::string("OK")}) readmodehandler(s, frame);
        lines += loglines().back() + "\n";
        action_print(s);
        lines += loglines().back() + "\n";
        savesettings(s);
        return lines + loglines().back();
    }
};

TEST_F(FileCauseTest, TheLogLineNamesTheCause) {
    struct Case {
        const char* what;
        std::function<std::optional<std::string>()> fault;
        std::string cause;
    };
    const Case cases[] = {
        {"the folder is gone",
         [&]() -> std::optional<std::string> {
             std::filesystem::current_path(folder);
             losefolder();
             return writeall();
         },
         ": the folder does not exist"},
        {"the disk is full", [&] { return withprivatedisk(folder, Disk::full, [&] { return writeall(); }); },
         ": the disk is full"},
        {"the disk is read-only", [&] { return withprivatedisk(folder, Disk::readonly, [&] { return writeall(); }); },
         ": the folder or the file is read-only"},
        {"a file size limit",
         [&]() -> std::optional<std::string> {
             std::filesystem::current_path(folder);
             return withfilelimit(0, [&] { return writeall(); });
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::create_directories(folder);
        const std::optional<std::string> lines = c.fault();
        if (!lines) {
            ADD_FAILURE() << "this system gives a test process no mounts of its own";
            continue;
        }
        EXPECT_EQ(*lines,
                  "File-Error" + c.cause + "\nFile-Error" + c.cause + "\nError: Save Settings failed" + c.cause);
    }
}

}  // namespace
}  // namespace qan::test
