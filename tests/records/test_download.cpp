/*
 * Feeds finished frames straight into the download handler, with no port reader in between, and
 * checks what becomes of each: a row, trash, the end of the download, or a rescue. The fixture
 * starts in the middle of a download, and each test then drives the shared state `s` through
 * `frame`. Rows and trash gather in `s` until an end frame or a rescue writes the rows to a file.
 * The tests then compare the files in the folder, the log lines and the mode left behind. Order
 * matters throughout, since a record ending in "OK" changes how the following frames are judged.
 */
#include <gtest/gtest.h>

#include "records/csv.h"
#include "link/wire.h"
#include "records/download.h"
#include "ui/log.h"
#include "tests/records/records_fixture.h"
#include "tests/support/file_limit.h"
#include "tests/support/frames.h"
#include "tests/support/symlinks.h"

namespace qan::test {
namespace {

// The name carries the date and time to the second, and the expected names stay the same through a
// whole test. A second save therefore meets a taken name unless the folder is emptied first.
constexpr const char* downloadname = "2021-03-04-15-06-07.csv";

// Sets up the acknowledged state by hand, so that a test can begin with its first record.
class DownloadTest : public RecordsTest {
protected:
    DownloadTest() {
        // As the acknowledged read request leaves it.
        s.isRun = true;
        // Mode, new mode, trials and timeout all start at values other than those `expectshowmode`
        // wants, so its checks cannot pass on a download that never ended.
        s.mode = "read";
        s.newmode = "read";
        s.trials = 2;
        s.activetimeout = readtimeout;
        disablebuttons(s);
    }
    // One finished frame; returns what stays in the buffer.
    std::string frame(std::string text) {
        // The handler works on the string it is given, so an empty result means that nothing is
        // held back to be joined with a later frame.
        readmodehandler(s, text);
        return text;
    }
    // The full return to show mode. A rescue on its own does less: it changes the mode but leaves
    // the trials and the timeout as they were.
    void expectshowmode() {
        EXPECT_EQ(s.mode, "show");
        EXPECT_EQ(s.newmode, "show");
        EXPECT_EQ(s.trials, 0);
        EXPECT_EQ(s.waitforok, 0);
        EXPECT_EQ(s.activetimeout, comtimeout);
        EXPECT_FALSE(window.disabled.at("-read-"));
        EXPECT_TRUE(window.disabled.at("-total-"));
    }
};

TEST_F(DownloadTest, RowsFromRecords) {
    struct Case {
        std::string frame;
        Row row;
    };
    // A weight drops its leading zeros and takes its sign in front: '-' with "001234" gives
    // "-1234", and '+' with "  0012" gives "+12". The second number loses a plus sign, so "+0007"
    // gives "7". The first field and the start of the article get an apostrophe. Blanks split only
    // the text groups, and the pieces keep their zeros, as in "01".
    const Case cases[] = {
        {plainrecord(), plainrow},
        {record("ABCD1", "0123456789", "20210304", '-', "001234", "kg", "00042", "abcde", "ABCDEFGHIJKLMNOP"),
         {"'ABCD1", "0123456789", "20210304", "-1234", "kg", "42", "abcde", "'ABCDEFGHIJKLMNOP"}},
        {record("ABCD1", "0123456789", "20210304", '+', "  0012", "kg", "+0007", "abcde", "ABCDEFGHIJKLMNOP"),
         {"'ABCD1", "0123456789", "20210304", "+12", "kg", "7", "abcde", "'ABCDEFGHIJKLMNOP"}},
        {record("ABCD1", "0123456789", "20210304", ' ', "000000", "kg", "-0005", "abcde", "ABCDEFGHIJKLMNOP"),
         {"'ABCD1", "0123456789", "20210304", "0", "kg", "-5", "abcde", "'ABCDEFGHIJKLMNOP"}},
        // Blanks inside the groups give further fields, runs of them empty ones.
        {record(" BC 1", "01 34  789", "2021 304", ' ', "001234", "k ", "00042", "ab de", "ABCDEFGH  KLMN  "),
         {"'", "BC", "1",  "01", "34", "",          "789", "2021", "304", "1234",
          "k", "",   "42", "ab", "de", "'ABCDEFGH", "",    "KLMN", "",    ""}},
        // A record ending in "OK" is converted like any other.
        {record("ABCD1", "0123456789", "20210304", ' ', "001234", "kg", "00042", "abcde", "ABCDEFGHIJKLMNOK"),
         {"'ABCD1", "0123456789", "20210304", "1234", "kg", "42", "abcde", "'ABCDEFGHIJKLMNOK"}},
        // Of 68 characters only the first 66 count.
        {plainrecord() + "OK", plainrow},
        {plainrecord() + "XY", plainrow},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.frame.size() == 66 || c.frame.size() == 68) << c.frame;
        s.received_dataset.clear();
        // A 68-character record ending in "OK" sets this marker, so it is cleared to keep the
        // cases independent of their order.
        s.received_ok = false;
        EXPECT_EQ(frame(c.frame), "");
        ASSERT_EQ(s.received_dataset.size(), 1u) << c.frame;
        EXPECT_EQ(s.received_dataset[0], c.row) << c.frame;
    }
    // Neither an "OK" inside the article nor one behind the record has ended the download; that
    // takes a frame of its own.
    EXPECT_EQ(s.mode, "read");
}

TEST_F(DownloadTest, ThreeRecordsAndOkWriteOneFile) {
    for (const char* id : {"ABCD1", "ABCD2", "ABCD3"}) frame(plainrecord(id));
    EXPECT_EQ(window.text["weight"], "reading");
    EXPECT_EQ(frame("OK"), "");

    // The expected file is the rows' texts one after another, which also shows that no heading
    // line is written.
    std::string expected;
    for (const char* id : {"'ABCD1", "'ABCD2", "'ABCD3"}) {
        Row row = plainrow;
        row[0] = id;
        expected += csvtext({row});
    }
    EXPECT_EQ(files(), witharchive({downloadname}));
    EXPECT_EQ(content(downloadname), expected);
    // The order is fixed: the mode switch is logged first, then the counts, then the file.
    EXPECT_EQ(loglines(), (std::vector<std::string>{"switch to show-mode", "3 dataset(s) received, + 0 trash ",
                                                    "data saved in " + pathof(downloadname)}));
    expectshowmode();
    // Rows and trash are dropped once the file is written. When the write fails they stay, as a
    // later test shows.
    EXPECT_TRUE(s.received_dataset.empty());
    EXPECT_TRUE(s.received_trash.empty());
    EXPECT_FALSE(s.received_ok);
}

TEST_F(DownloadTest, ARecordWithALetterAtPositionFourIsTrash) {
    frame(plainrecord("ABCDX"));
    frame(plainrecord());
    // Position four counts from zero: it is the last character of the first group, where "ABCD1"
    // has a digit and "ABCDX" a letter. The frame is kept unchanged in the trash list.
    EXPECT_EQ(s.received_trash, std::vector<std::string>{plainrecord("ABCDX")});
    frame("OK");
    EXPECT_EQ(loglines().at(0), "receive-string not valid");
    // Index 1 is the switch to show mode, so the count line comes third.
    EXPECT_EQ(loglines().at(2), "1 dataset(s) received, + 1 trash ");
    EXPECT_EQ(content(downloadname), csvtext({plainrow}));
}

// Records that all came as trash are no empty memory.
TEST_F(DownloadTest, ADownloadOfTrashOnlyIsNoEmptyMemory) {
    frame(plainrecord("ABCDX"));
    frame("OK");
    // The count line appears here in place of "no data received", which is logged only when there
    // is neither a row nor trash.
    EXPECT_EQ(loglines(), (std::vector<std::string>{"receive-string not valid", "switch to show-mode",
                                                    "0 dataset(s) received, + 1 trash "}));
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(s.download.trash, 1u);
    expectshowmode();
}

// After a record ending in "OK" only the scale's own end ends the download
// as clean; anything else that is no record is a loss, and the records after
// it are still taken.
TEST_F(DownloadTest, AfterARecordEndingInOkOnlyTheScalesEndEndsTheDownload) {
    struct Case {
        const char* what;
        std::string next;
        bool ends;
        std::size_t trash;
    };
    const std::string live = Live{}.text();
    // The short record has 65 characters. The run of 'x' has the length of a live frame but not
    // its content, so length alone must not end the download.
    const Case cases[] = {
        {"the scale's OK", "OK", true, 0},
        {"a live frame", live, true, 0},
        {"an empty frame holds nothing", "", false, 0},
        {"a record that lost a character", plainrecord("ABCD2").erase(40, 1), false, 1},
        {"a live frame that does not decode", std::string(livelength, 'x'), false, 1},
        {"a short fragment", "ABC", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case expects the plain file name. A file left from the case before would push the
        // next one to a name with "-2".
        for (const std::string& name : files()) removefile(folder / name);
        s.received_trash.clear();
        s.mode = "read";
        frame(plainrecord() + "OK");
        EXPECT_TRUE(s.received_ok);
        EXPECT_TRUE(files().empty());
        EXPECT_EQ(frame(c.next), "");
        EXPECT_EQ(s.mode, c.ends ? "show" : "read");
        EXPECT_EQ(s.received_trash.size(), c.trash);
        if (!c.ends) {
            // Trash leaves the marker standing, so the download still waits for the scale's end.
            // The next good record clears it, because the marked record was evidently not the
            // last.
            EXPECT_TRUE(s.received_ok);
            frame(plainrecord("ABCD3"));
            EXPECT_FALSE(s.received_ok);
            frame("OK");
        }
        EXPECT_EQ(s.mode, "show");
        // Where the download ended at once, the file holds only the marked record. Otherwise
        // "ABCD3" follows it, and the trash between them leaves no line in the file.
        EXPECT_EQ(content(downloadname),
                  csvtext(c.ends ? std::vector<Row>{plainrow}
                                 : std::vector<Row>{plainrow,
                                                    {"'ABCD3", "0123456789", "20210304", "1234", "kg", "42", "abcde",
                                                     "'ABCDEFGHIJKLMNOP"}}));
    }
}

TEST_F(DownloadTest, OkWithNoRecordWritesNothing) {
    frame("OK");
    EXPECT_EQ(loglines(), (std::vector<std::string>{"switch to show-mode", "no data received"}));
    EXPECT_TRUE(files().empty());
    expectshowmode();
}

TEST_F(DownloadTest, AScaleErrorReturnsToShowModeAndRescuesTheRows) {
    frame(plainrecord());
    EXPECT_EQ(frame("E123456"), "");
    const std::string rescued = "2021-03-04-15-06-07-rescued.csv";
    // A scale error logs neither the mode switch nor a count line, and the rows go to a file with
    // the rescue ending.
    EXPECT_EQ(loglines(),
              (std::vector<std::string>{"Scale-Error: E123456", "broken data saved in " + pathof(rescued)}));
    expectshowmode();
    EXPECT_TRUE(s.received_dataset.empty());
    EXPECT_EQ(files(), witharchive({rescued}));
    EXPECT_EQ(content(rescued), csvtext({plainrow}));
    EXPECT_EQ(s.download.end, ReadEnd::scaleerror);
    // The display is not reset by the error; it keeps the text set by the last record.
    EXPECT_EQ(window.text["weight"], "reading");
}

// Nothing waits to be joined: a record that lost a character would take the
// next one with it.
TEST_F(DownloadTest, FramesOfNoKindAreTrashAtOnce) {
    EXPECT_EQ(frame("0123456789"), "");
    EXPECT_EQ(frame(plainrecord().erase(40, 1)), "");
    // 67 lies between the two record lengths, 66 and 68, and fits neither.
    EXPECT_EQ(frame(std::string(67, '1')), "");
    EXPECT_EQ(frame(std::string(100, '1')), "");
    EXPECT_EQ(loglines(), std::vector<std::string>(4, "receive-string not valid"));
    EXPECT_EQ(s.received_trash.size(), 4u);
    EXPECT_TRUE(s.received_dataset.empty());
    EXPECT_EQ(s.mode, "read");
}

// A frame is a record only when its whole layout holds; one that only has a
// record's length is trash, and the download goes on.
TEST_F(DownloadTest, FramesThatOnlyLookLikeRecordsAreTrash) {
    struct Case {
        const char* what;
        std::string frame;
    };
    const std::string r = plainrecord("ABCD2");
    // Two characters gained turn 66 into 68, the length of a record with a two-character ending,
    // so the length check alone would let these through.
    const auto with = [](std::string text, std::size_t at, const std::string& gained) {
        return text.insert(at, gained);
    };
    // The plain record with the characters from `at` on written over.
    const auto over = [&r](std::size_t at, const std::string& written) {
        // Overwriting keeps the length at 66, so only the check of the character or group at that
        // place can reject the frame.
        return r.substr(0, at) + written + r.substr(at + written.size());
    };
    // From position 38 the layout reads: five characters of the second number, a separator at 43,
    // five of text, a separator at 49, then the article from 50 to 65. The last case differs from
    // the accepted ending "XY" only in its control character.
    const Case cases[] = {
        {"two characters gained in the weight", with(r, 29, "00")},
        {"two characters gained in the record number", with(r, 2, "zz")},
        {"two characters gained in the date", with(r, 8, "12")},
        {"a marked record that lost two characters", (r + "OK").erase(20, 2)},
        {"a blank weight", over(27, "      ")},
        {"a letter in the weight", over(27, "00x234")},
        {"a sign inside the weight", over(27, "00-234")},
        {"a blank second number", over(38, "     ")},
        {"a letter before the weight", over(26, "x")},
        {"a letter in the date", over(14, "A")},
        {"a letter in the time", over(21, "O")},
        {"a separator out of place", over(43, "x")},
        {"two kinds of separator", over(49, ";")},
        {"an STX in the article", over(53, "\x02")},
        {"a DEL in the article", over(53, "\x7F")},
        {"a control character behind a long record", r + "O\x01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Guards the table itself: a frame of another length would be trash for its length and
        // prove nothing about the layout.
        ASSERT_TRUE(c.frame.size() == 66 || c.frame.size() == 68) << c.frame.size();
        clearfolder();
        s.mode = "read";
        s.received_dataset.clear();
        s.received_trash.clear();
        frame(plainrecord());
        EXPECT_EQ(frame(c.frame), "");
        EXPECT_EQ(s.mode, "read");
        frame(plainrecord("ABCD3"));
        frame("OK");
        EXPECT_EQ(s.download.rows, 2u);
        EXPECT_EQ(s.download.trash, 1u);
        // One trash frame is enough to make the download not clean, even though the scale ended it
        // properly and both good rows were saved.
        EXPECT_FALSE(s.download.clean);
        EXPECT_EQ(content(downloadname),
                  csvtext({plainrow,
                           {"'ABCD3", "0123456789", "20210304", "1234", "kg", "42", "abcde", "'ABCDEFGHIJKLMNOP"}}));
    }
}

// Records whose ETX was lost: two whole records are both kept; of any
// other run nothing is, though its tail may look like a whole record.
TEST_F(DownloadTest, OfRecordsRunTogetherOnlyTwoWholeOnesAreKept) {
    struct Case {
        const char* what;
        std::string run;
        std::vector<Row> rows;
        std::size_t trash;
    };
    const Row row2 = {"'ABCD2", "0123456789", "20210304", "1234", "kg", "42", "abcde", "'ABCDEFGHIJKLMNOP"};
    // The kept runs are 66 + 66 = 132 and 68 + 66 = 134 characters long. The record with twenty
    // gained digits has 86, and its last 66 begin with "1BCD2" and look whole, so taking the tail
    // would invent a record number.
    const Case cases[] = {
        {"two whole records", plainrecord() + plainrecord("ABCD2"), {plainrow, row2}, 0},
        {"a marked record and a whole one", plainrecord() + "OK" + plainrecord("ABCD2"), {plainrow, row2}, 0},
        {"a record cut short, then a whole one", plainrecord().substr(0, 40) + plainrecord("ABCD2"), {}, 1},
        {"a record that gained characters in its number", plainrecord("ABCD2").insert(1, std::string(20, '1')), {}, 1},
        // The tail looks whole: "NOPA1" and the rest of the second record.
        {"a whole record, then one that lost characters", plainrecord() + plainrecord("ABCD2").erase(2, 3), {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s.received_dataset.clear();
        s.received_trash.clear();
        s.received_ok = false;
        EXPECT_EQ(frame(c.run), "");
        EXPECT_EQ(s.received_dataset, c.rows);
        EXPECT_EQ(s.received_trash.size(), c.trash);
    }
}

TEST_F(DownloadTest, AnEarlierFileIsNeverReplaced) {
    replacefile(folder / downloadname, "earlier");
    // With the plain name and "-2" both taken, the download has to go on to "-3".
    replacefile(folder / "2021-03-04-15-06-07-2.csv", "earlier too");
    frame(plainrecord());
    frame("OK");
    EXPECT_EQ(content(downloadname), "earlier");
    EXPECT_EQ(content("2021-03-04-15-06-07-3.csv"), csvtext({plainrow}));
    EXPECT_EQ(loglines().back(), "data saved in " + pathof("2021-03-04-15-06-07-3.csv"));

    // Rescue files are numbered on their own: the first gets no number although the plain name is
    // taken, and the second gets "-2" before the rescue ending.
    s.received_dataset = {plainrow};
    rescue(s);
    // The rows are set again because a successful rescue empties them.
    s.received_dataset = {plainrow};
    rescue(s);
    EXPECT_EQ(content("2021-03-04-15-06-07-rescued.csv"), csvtext({plainrow}));
    EXPECT_EQ(content("2021-03-04-15-06-07-2-rescued.csv"), csvtext({plainrow}));
    EXPECT_EQ(loglines().back(), "broken data saved in " + pathof("2021-03-04-15-06-07-2-rescued.csv"));
}

// Names that cannot be looked at, or that point nowhere, are taken all the same.
TEST_F(DownloadTest, NoEntryStandingAtTheNameIsReplaced) {
    SKIP_WITHOUT_SYMLINKS(folder);
    // A link to itself cannot be resolved, and one to a missing target looks absent when followed.
    // The search for a free name must therefore count the entry itself, not what it points to.
    std::filesystem::create_symlink(downloadname, folder / downloadname);
    std::filesystem::create_symlink("nowhere", folder / "2021-03-04-15-06-07-2.csv");
    frame(plainrecord());
    frame("OK");
    // Both links still have their old targets, so they were neither replaced nor written through.
    EXPECT_EQ(std::filesystem::read_symlink(folder / downloadname), downloadname);
    EXPECT_EQ(std::filesystem::read_symlink(folder / "2021-03-04-15-06-07-2.csv"), "nowhere");
    EXPECT_EQ(content("2021-03-04-15-06-07-3.csv"), csvtext({plainrow}));
    EXPECT_EQ(loglines().back(), "data saved in " + pathof("2021-03-04-15-06-07-3.csv"));
}

TEST_F(DownloadTest, ADownloadFileCutShortByAFullDiskIsAFileErrorAndKeepsTheRows) {
    SKIP_WITHOUT_FILE_LIMIT();
    frame(plainrecord());
    frame(plainrecord("ABCD2"));
    // One row takes 77 characters before its line end: 54 of text, 16 quotes and 7 separators. The
    // limit of 100 bytes thus lets the first row fit and cuts the second.
    const std::string result = withfilelimit(100, [this] {
        frame("OK");
        return loglines().back() + " " + std::to_string(s.received_dataset.size());
    });
    // The 2 is the number of rows still held, added by the test; the log line itself is just
    // "File-Error".
    EXPECT_EQ(result, "File-Error 2");
    // The part already written must not stay behind, where it could pass for a whole download.
    EXPECT_TRUE(files().empty());
}

TEST_F(DownloadTest, AFailedWriteReportsFileErrorAndKeepsTheRows) {
    frame(plainrecord("ABCDX"));
    frame(plainrecord());
    // The folder goes only after the records are in, so it is the final write that fails.
    losefolder();
    frame("OK");
    EXPECT_EQ(loglines().back(), "File-Error: the folder does not exist");
    // The rows stay in memory after the failure although the mode returns to show, so the mode
    // alone does not tell whether rows are waiting.
    EXPECT_EQ(s.received_dataset, std::vector<Row>{plainrow});
    EXPECT_EQ(s.received_trash.size(), 1u);
    expectshowmode();
    EXPECT_TRUE(files().empty());
}

TEST_F(DownloadTest, RescueWritesTheRowsCollectedSoFar) {
    frame(plainrecord());
    frame(plainrecord("ABCDX"));
    frame(plainrecord("ABCD2"));
    rescue(s);
    Row second = plainrow;
    second[0] = "'ABCD2";
    EXPECT_EQ(files(), witharchive({"2021-03-04-15-06-07-rescued.csv"}));
    // The trash frame between the two records is left out, and the rows keep the order in which
    // they came.
    EXPECT_EQ(content("2021-03-04-15-06-07-rescued.csv"), csvtext({plainrow, second}));
    EXPECT_EQ(loglines().back(), "broken data saved in " + pathof("2021-03-04-15-06-07-rescued.csv"));
    EXPECT_EQ(s.mode, "show");
    EXPECT_TRUE(s.received_dataset.empty());
    EXPECT_TRUE(s.received_trash.empty());
    // The rescue leaves timeout and trials at their download values; resetting them is up to the
    // path that called it.
    EXPECT_EQ(s.activetimeout, readtimeout);
    EXPECT_EQ(s.trials, 2);
}

TEST_F(DownloadTest, AFailedRescueThrowsAndKeepsTheRows) {
    frame(plainrecord());
    losefolder();
    // Unlike the "OK" path, which logs a file error and goes on, a failed rescue throws, so a
    // caller has to expect it.
    EXPECT_THROW(rescue(s), std::runtime_error);
    EXPECT_EQ(s.received_dataset, std::vector<Row>{plainrow});
    // The mode changes only after a successful write, so after the throw the state is still that
    // of a running download.
    EXPECT_EQ(s.mode, "read");
}

}  // namespace
}  // namespace qan::test
