// A full disk and a folder nobody may write in, for each file the program
// writes: the operator sees the failure line, the rows and the open series
// are kept, the files already there are left as they were, and nothing is
// reported as saved.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <optional>

#include "records/csv.h"
#include "records/download.h"
#include "records/journal.h"
#include "settings/settings.h"
#include "tests/records/records_fixture.h"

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
    EXPECT_EQ(loglines().back(), "File-Error");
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
    EXPECT_EQ(loglines().back(), "File-Error");
    s.weight = "250";
    action_add(s);
    underfault([&] { action_total(s); });
    EXPECT_EQ(loglines().back(), "File-Error");
    EXPECT_EQ(s.total, 250);
    EXPECT_EQ(s.add, std::vector<std::string>{"250"});
}

TEST_P(FileFaultTest, TheSettingsFileStaysAsItWas) {
    underfault([&] { EXPECT_FALSE(savesettings(s)); });
    EXPECT_EQ(loglines().back(), "Error: Save Settings failed");
}

INSTANTIATE_TEST_SUITE_P(Faults, FileFaultTest, ::testing::Values(Fault::diskfull, Fault::unwritable),
                         [](const auto& info) { return info.param == Fault::diskfull ? "DiskFull" : "Unwritable"; });

}  // namespace
}  // namespace qan::test
