// The archive's writes: a checksum file and a log row with every download
// and rescue file, both files read-only, a row for every delete, and the
// chain of the log's rows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include "link/exchange.h"
#include "link/wire.h"
#include "platform/hash.h"
#include "records/archive.h"
#include "records/archivecheck.h"
#include "records/csv.h"
#include "records/download.h"
#include "tests/records/records_fixture.h"
#include "tests/support/notafile.h"
#include "tests/support/symlinks.h"

namespace qan::test {
namespace {

// The stem comes from the fake clock's date and time, so a test that sets the seconds to 8 gets a
// name ending in 08.
constexpr const char* downloadname = "2021-03-04-15-06-07.csv";
constexpr const char* rescuename = "2021-03-04-15-06-07-rescued.csv";
// The first row of a log has no row before it to chain to and carries this hash in its last field.
const std::string nothing = sha256hex("");

// The mode handlers are called directly, with no port or event loop between, so the helpers set
// the mode that each handler expects.
class ArchiveTest : public RecordsTest {
protected:
    // Rows of `records`, ended by the scale's "OK", or rescued.
    void download(const std::vector<std::string>& records, bool rescued = false) {
        s.isRun = true;
        s.mode = "read";
        s.newmode = "read";
        // The loop copies each record, so the caller's list stays as it was whatever the handler
        // does with its string.
        for (std::string record : records) readmodehandler(s, record);
        // A rescue takes the place of the closing "OK": the rows received so far are written
        // although the scale never ended the transfer.
        if (rescued) return rescue(s);
        std::string ok = "OK";
        readmodehandler(s, ok);
    }
    void deleted(bool confirmed) {
        s.mode = "delete";
        // The unconfirmed answer is one character longer than a live frame, so its length cannot
        // pass for one.
        std::string answer = confirmed ? "OK" : std::string(livelength + 1, '0');
        deletemodehandler(s, answer);
    }
    std::vector<std::string> logged() const {
        std::vector<std::string> rows;
        // The rows are views into this text, which must outlive the loop that copies them. Each
        // row keeps its CR LF.
        const std::string text = content(std::string(archivelog));
        for (std::string_view row : logrows(text)) rows.emplace_back(row);
        return rows;
    }
    bool writable(const std::string& name) const {
        using std::filesystem::perms;
        // The permission bit is read instead of trying to open the file, because root may write to
        // a read-only file.
        return (std::filesystem::status(folder / name).permissions() & perms::owner_write) != perms::none;
    }
};

// The other tests compute their expected hashes with sha256hex itself, so these two known values
// are what ties it to the standard.
TEST_F(ArchiveTest, TheHashIsSha256) {
    EXPECT_EQ(nothing, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(ArchiveTest, ADownloadGetsItsChecksumFileAndLogRowAndIsReadOnly) {
    download({plainrecord(), plainrecord("ABCDX"), "x"});
    ASSERT_EQ(files(), witharchive({downloadname}));
    const std::string hash = sha256hex(content(downloadname));
    EXPECT_EQ(content(std::string(downloadname) + ".sha256"), hash + "  " + downloadname + "\n");
    EXPECT_EQ(content(std::string(archivelog)),
              csvtext({{"2021-03-04", "15:06:07", "download", downloadname, "1", "2", hash, nothing, "01"}}));
    EXPECT_FALSE(writable(downloadname));
    EXPECT_FALSE(writable(std::string(downloadname) + ".sha256"));
    EXPECT_TRUE(writable(std::string(archivelog)));
    EXPECT_EQ(s.download.sha256, hash);
    EXPECT_EQ(s.download.checksumfile, pathof(std::string(downloadname) + ".sha256"));
    EXPECT_TRUE(s.download.logged);
    EXPECT_EQ(loglines().back(), "data saved in " + pathof(downloadname));
#ifndef _WIN32
    // The standard tool accepts the checksum file as written.
    const std::string command =
        "cd '" + utf8text(folder) + "' && sha256sum --check --strict --quiet " + downloadname + ".sha256";
    EXPECT_EQ(std::system(command.c_str()), 0);
#endif
}

// A delete names the download only when it directly follows it on its channel.
TEST_F(ArchiveTest, ASecondDeleteOrOneOnAnotherChannelNamesNoDownload) {
    struct Case {
        const char* what;
        std::vector<std::string> steps;  // "download", "delete", "channel 02"
        std::vector<bool> named;         // for each delete's row
        std::vector<std::string> channels;
    };
    const Case cases[] = {
        {"one delete", {"download", "delete"}, {true}, {"01"}},
        {"two deletes", {"download", "delete", "delete"}, {true, false}, {"01", "01"}},
        {"a delete on another channel", {"download", "channel 02", "delete"}, {false}, {"02"}},
        {"back on its channel",
         {"download", "channel 02", "delete", "channel 01", "delete"},
         {false, true},
         {"02", "01"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearfolder();
        s.download = Download{};
        s.settings["channel"] = "01";
        for (const std::string& step : c.steps) {
            if (step == "download") download({plainrecord()});
            if (step == "delete") deleted(true);
            if (step.starts_with("channel ")) s.settings["channel"] = step.substr(8);
        }
        const std::vector<std::string> rows = logged();
        ASSERT_EQ(rows.size(), 1 + c.named.size());
        EXPECT_TRUE(rows[0].ends_with(";\"01\"\r\n")) << rows[0];
        for (std::size_t i = 0; i < c.named.size(); ++i) {
            EXPECT_EQ(rows[1 + i].find(downloadname) != std::string::npos, c.named[i]) << rows[1 + i];
            EXPECT_TRUE(rows[1 + i].ends_with(";\"" + c.channels[i] + "\"\r\n")) << rows[1 + i];
        }
    }
}

TEST_F(ArchiveTest, EveryRowChainsToTheOneBeforeAndADeleteNamesTheDownloadItFollowed) {
    deleted(false);
    download({plainrecord()});
    deleted(true);
    clock.now.tm_sec = 8;
    download({plainrecord(), plainrecord("ABCD2")}, true);
    deleted(false);
    EXPECT_TRUE(s.deletelogged);
    const std::vector<std::string> rows = logged();
    ASSERT_EQ(rows.size(), 5u);
    const std::string first = sha256hex(content(downloadname));
    const std::string second = sha256hex(content("2021-03-04-15-06-08-rescued.csv"));
    const std::vector<Row> expected = {
        {"2021-03-04", "15:06:07", "delete-unconfirmed", "", "", "", "", nothing, "01"},
        {"2021-03-04", "15:06:07", "download", downloadname, "1", "0", first, sha256hex(rows[0]), "01"},
        {"2021-03-04", "15:06:07", "delete-confirmed", downloadname, "", "", first, sha256hex(rows[1]), "01"},
        {"2021-03-04", "15:06:08", "rescue", "2021-03-04-15-06-08-rescued.csv", "2", "0", second, sha256hex(rows[2]),
         "01"},
        {"2021-03-04", "15:06:08", "delete-unconfirmed", "2021-03-04-15-06-08-rescued.csv", "", "", second,
         sha256hex(rows[3]), "01"},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], csvtext({expected[i]})) << i;
    EXPECT_TRUE(allintact(checkarchive(utf8text(folder))));
}

// The log is appended to as it is; after a row cut short the new one starts
// a line of its own and chains to that row as it now reads.
TEST_F(ArchiveTest, ADamagedLogIsAppendedToNeverRewritten) {
    const std::string damaged = "not a row of ours\r\n\"2021\";\"cut";
    replacefile(folder / std::string(archivelog), damaged);
    download({plainrecord()});
    const std::string text = content(std::string(archivelog));
    ASSERT_TRUE(text.starts_with(damaged + "\r\n"));
    const Row row = *parserow(logged().back().substr(0, logged().back().size() - 2));
    EXPECT_EQ(row[7], sha256hex("\"2021\";\"cut\r\n"));
    const ArchiveCheck check = checkarchive(utf8text(folder));
    EXPECT_EQ(check.brokenfrom, 1u);
    ASSERT_EQ(check.files.size(), 1u);
    EXPECT_EQ(check.files[0].result, FileCheck::intact);
}

TEST_F(ArchiveTest, AChecksumFileLeftByAFileSinceRemovedKeepsItsName) {
    // There is no CSV of that name, but the checksum file alone makes the name taken, so the
    // download moves on to "-2" and the old file is not overwritten.
    replacefile(folder / (std::string(downloadname) + ".sha256"), "left behind\n");
    download({plainrecord()});
    EXPECT_EQ(s.download.file, pathof("2021-03-04-15-06-07-2.csv"));
    EXPECT_EQ(content(std::string(downloadname) + ".sha256"), "left behind\n");
    EXPECT_TRUE(s.download.logged);
}

// A write of the archive that fails leaves neither file: the download is
// a file error as any other, its rows kept, the memory not to be cleared.
// What stands at the log's name is never waited for nor read without end.
TEST_F(ArchiveTest, AFailedLogRowTakesTheFilesBack) {
    const std::filesystem::path path = folder / std::string(archivelog);
    for (const NotAFile& c : notafiles()) {
        if (c.needslinks && !cansymlink(folder)) continue;
        clearfolder();
        c.make(path);
        for (bool rescued : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (rescued ? ", rescue" : ", download"));
            s.download = Download{};
            if (rescued) {
                EXPECT_THROW(download({plainrecord()}, true), std::exception);
            } else {
                download({plainrecord()});
                EXPECT_TRUE(loglines().back().starts_with("File-Error")) << loglines().back();
                EXPECT_TRUE(s.download.writefailed);
            }
            EXPECT_EQ(files(), std::vector<std::string>{std::string(archivelog)});
            EXPECT_EQ(s.received_dataset, std::vector<Row>{plainrow});
            EXPECT_TRUE(s.download.file.empty());
            EXPECT_FALSE(s.download.logged);
            s.received_dataset.clear();
        }
        s.messages.clear();
        deleted(true);
        EXPECT_TRUE(loglines().back().starts_with("File-Error")) << loglines().back();
        EXPECT_FALSE(s.deletelogged);
    }
}

// The log's last row as the append finds it, from the end of the log alone.
TEST_F(ArchiveTest, TheLastRowIsFoundFromTheLogsEnd) {
    for (const std::string text :
         {"a\r\n", "a\r\nb\r\n", "a\r\nb", "a\r\n\r\n", "\r\n", "\r\r\n", "a\rb\n\r\n", "a\r\nb\r", "\"cut"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(lastrow({text, true}), logrows(text).back());
        // Cut to where the last row begins, or further.
        const std::string last(logrows(text).back());
        if (logrows(text).size() > 1) {
            EXPECT_EQ(lastrow({text.substr(1), false}), last);
        }
        EXPECT_THROW(lastrow({last.substr(1), false}), std::exception);
    }
}

#ifndef _WIN32
// On Linux a name is bytes; a folder whose name is not UTF-8 is written
// into as any other.
TEST_F(ArchiveTest, AFolderWhoseNameIsNotUtf8IsWrittenInto) {
    // The fixture's own folder goes at the end with the one inside it.
    struct Restore {
        std::filesystem::path& folder;
        const std::filesystem::path outer;
        ~Restore() { folder = outer; }
    } restore{folder, folder};
    folder /= "caf\xe9";
    std::filesystem::create_directory(folder);
    s.settings["folder"] = utf8text(folder);
    download({plainrecord()});
    deleted(true);
    ASSERT_EQ(files(), witharchive({downloadname}));
    EXPECT_TRUE(s.download.logged);
    EXPECT_TRUE(s.deletelogged);
    EXPECT_TRUE(allintact(checkarchive(utf8text(folder))));
    // The log shows the name as far as it is text.
    EXPECT_EQ(s.messages.find('\xe9'), std::string::npos);
    EXPECT_NE(s.messages.find("data saved in " + displaytext(pathof(downloadname))), std::string::npos) << s.messages;
    EXPECT_NE(displaytext(pathof(downloadname)).find("caf\xef\xbf\xbd"), std::string::npos);
}
#endif

// Two runs writing into one folder at once (the window and a --read-data on
// another port): each row chains to the row written before it.
TEST_F(ArchiveTest, TwoWritersKeepTheChain) {
    FakeClock otherclock;
    FakeWindow otherwindow;
    State other;
    other.settings = s.settings;
    other.clock = &otherclock;
    other.window = &otherwindow;
    s.deleted = other.deleted = DeleteEnd::confirmed;
    constexpr int rows = 150;
    const auto write = [](State& state) {
        for (int i = 0; i < rows; ++i) archivedelete(state);
    };
    std::thread second(write, std::ref(other));
    write(s);
    second.join();
    EXPECT_EQ(logged().size(), 2u * rows);
    const ArchiveCheck check = checkarchive(utf8text(folder));
    EXPECT_EQ(check.brokenfrom, 0u);
}

}  // namespace
}  // namespace qan::test
