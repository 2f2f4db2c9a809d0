// Downloads as the frame reader drives them, and every way they end.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "app/loop.h"
#include "link/exchange.h"
#include "records/csv.h"
#include "records/journal.h"
#include "tests/records/records_fixture.h"
#include "tests/support/frames.h"

namespace qan::test {
namespace {

// Both names carry the same moment. The suffix alone tells a download that counts as ended from
// rows rescued out of one that broke off.
constexpr const char* downloadname = "2021-03-04-15-06-07.csv";
constexpr const char* rescuename = "2021-03-04-15-06-07-rescued.csv";
// Each literal is split after \x02 because a hex escape takes in all hex digits that follow:
// "\x0266" would be one escape, not the byte 0x02 and the text "66".
const std::string totalkey =
    "\x02"
    "66\x02"
    "66";
const std::string addkey =
    "\x02"
    "44\x02"
    "44";

class DownloadFlowTest : public ConnectedTest {
protected:
    // The request alone does not start the download; the mode turns to "read" when the scale's
    // "OK" has been handled. A failed ASSERT here leaves only this helper, so the calling test
    // would carry on.
    void startdownload() {
        readrequest(s, window.inputs);
        port->feedframe("OK");
        drain();
        ASSERT_EQ(s.mode, "read");
    }
    // Failures join the same queue as the frames, so they strike after the frames that were fed
    // before them.
    void feedfailures(int count) {
        for (int i = 0; i < count; ++i) port->reads.emplace_back(ReadFailure{});
    }
};

struct End {
    const char* name;
    std::vector<std::string> frames;
    int failures = 0;  // failed reads after the frames
    int silent = 0;    // silent passes after the frames
    bool losefolder = false;
    // The device is gone: reopening it at the other speed fails, and so does the flush after.
    bool vanish = false;
    // The window fails to show what the next frame is.
    bool windowfails = false;
    // Pressed after the frames: "-connect-" (Disconnect) or "Exit".
    std::string pressed = "";
    // The state the end leaves; by default that of a plain download's end.
    bool open = true;
    std::string mode = "show";
    bool enabled = true;
    int activetimeout = 120, trials = 0, waitforok = 0;
    std::size_t rows = 0, trash = 0;
    bool received_ok = false;
    std::vector<std::string> files = {downloadname};
};

// GoogleTest finds this by its name and uses it to print the parameter; without it a failure would
// show the bytes of the struct.
void PrintTo(const End& end, std::ostream* os) { *os << end.name; }

const End ends[] = {
    {.name = "DownloadEnd", .frames = {plainrecord(), plainrecord("ABCDX"), plainrecord("ABCD2"), "OK"}},
    {.name = "DownloadEndWriteFails",
     .frames = {plainrecord(), plainrecord("ABCDX"), plainrecord("ABCD2"), "OK"},
     .losefolder = true,
     .rows = 2,
     .trash = 1,
     .files = {}},
    // The rows before a scale error are rescued.
    {.name = "ScaleError",
     .frames = {plainrecord(), plainrecord("ABCDX"), plainrecord("ABCD2"), "E123456"},
     .files = {rescuename}},
    {.name = "ScaleErrorThenGivingUp",
     .frames = {plainrecord(), plainrecord("ABCDX"), plainrecord("ABCD2"), "E123456"},
     .failures = errormax,
     .open = false,
     .files = {rescuename}},
    {.name = "GivingUpWithRows",
     .frames = {plainrecord(), plainrecord("ABCDX"), plainrecord("ABCD2") + "OK"},
     .failures = errormax,
     .open = false,
     .enabled = false,
     .activetimeout = 200,
     .trials = 1,
     .received_ok = true,
     .files = {rescuename}},
    // The failed rescue write ends in the reader's failure path.
    {.name = "GivingUpRescueFails",
     .frames = {plainrecord(), plainrecord("ABCD2")},
     .failures = errormax,
     .losefolder = true,
     .open = false,
     .trials = 1,
     .rows = 2,
     .files = {}},
    {.name = "GivingUpWithoutRows",
     .frames = {plainrecord("ABCDX")},
     .failures = errormax,
     .open = false,
     .mode = "read",
     .enabled = false,
     .activetimeout = 200,
     .trials = 1,
     .trash = 1,
     .files = {}},
    // Every record had come: the download ends as if the scale's closing frame had come.
    {.name = "IdleTimeoutAfterTheLastRecord",
     .frames = {plainrecord(), plainrecord("ABCD2") + "OK"},
     .silent = 210,
     .open = false},
    {.name = "IdleTimeoutBeforeTheLastRecord",
     .frames = {plainrecord(), plainrecord("ABCD2")},
     .silent = 210,
     .open = false,
     .enabled = false,
     .activetimeout = 200,
     .trials = 1,
     .files = {rescuename}},
    // A record is never one: the window fails on the next frame.
    {.name = "FailurePath",
     .frames = {plainrecord(), plainrecord("ABCD2")},
     .windowfails = true,
     .open = false,
     .trials = 1,
     .files = {rescuename}},
    // The failed speed change rescues the rows before its flush ends in the failure path.
    {.name = "DeviceVanishes",
     .frames = {plainrecord(), plainrecord("ABCD2") + "OK"},
     .failures = errortreshold,
     .vanish = true,
     .open = false,
     .trials = 1,
     .received_ok = true,
     .files = {rescuename}},
    {.name = "Disconnect",
     .frames = {plainrecord(), plainrecord("ABCDX"), plainrecord("ABCD2")},
     .pressed = "-connect-",
     .open = false,
     .enabled = false,
     .activetimeout = 200,
     .trials = 1,
     .files = {rescuename}},
    {.name = "Exit",
     .frames = {plainrecord(), plainrecord("ABCDX"), plainrecord("ABCD2")},
     .pressed = "Exit",
     .mode = "exit",
     .enabled = false,
     .activetimeout = 200,
     .trials = 1,
     .files = {rescuename}},
};

// Takes the connected port and the helpers from the one base and the table entry from the other.
class DownloadEndTest : public DownloadFlowTest, public ::testing::WithParamInterface<End> {};

TEST_P(DownloadEndTest, LeavesTheStateOfItsKind) {
    const End& end = GetParam();
    startdownload();
    if (end.losefolder) losefolder();
    for (const std::string& frame : end.frames) port->feedframe(frame);
    feedfailures(end.failures);
    port->silence(end.silent);
    if (end.vanish) port->failing = {"open", "flush"};
    drain();
    port->failing.clear();
    if (end.windowfails) {
        window.failingtext = "reading";
        port->feedframe(plainrecord("ABCD3"));
        drain();
        window.failingtext.clear();
    }
    if (end.pressed == "-connect-") connectdisconnect(s, window.inputs);
    if (end.pressed == "Exit") {
        window.events = {end.pressed};
        main(s);
    }

    EXPECT_EQ(s.isRun, end.open);
    EXPECT_EQ(port->open, end.open);
    EXPECT_EQ(s.mode, end.mode);
    EXPECT_EQ(window.disabled.at("-read-"), !end.enabled);
    EXPECT_EQ(window.disabled.at("-print-"), !end.enabled);
    EXPECT_TRUE(window.disabled.at("-total-"));
    EXPECT_EQ(s.activetimeout, end.activetimeout);
    EXPECT_EQ(s.trials, end.trials);
    EXPECT_EQ(s.waitforok, end.waitforok);
    EXPECT_EQ(s.received_dataset.size(), end.rows);
    EXPECT_EQ(s.received_trash.size(), end.trash);
    EXPECT_EQ(s.received_ok, end.received_ok);
    EXPECT_EQ(files(), witharchive(end.files));
    if (!end.files.empty()) {
        Row second = plainrow;
        second[0] = "'ABCD2";
        EXPECT_EQ(content(end.files[0]), csvtext({plainrow, second}));
    }
    if (end.open) return;

    // The next connect returns to show mode and keeps the rest.
    connect();
    EXPECT_EQ(s.mode, "show");
    EXPECT_EQ(s.trials, 0);
    EXPECT_FALSE(window.disabled.at("-read-"));
    EXPECT_EQ(s.activetimeout, end.activetimeout);
    EXPECT_EQ(s.received_ok, end.received_ok);
    EXPECT_EQ(s.received_dataset.size(), end.rows);
    EXPECT_EQ(s.received_trash.size(), end.trash);
}

// The names become part of the test names, so they must be unique and consist of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Ends, DownloadEndTest, ::testing::ValuesIn(ends),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadFlowTest, ASilentLineEndsADownloadWithTheMessagesOfItsKind) {
    struct Case {
        std::string last, file;
        std::vector<std::string> log;
    };
    // The two cases differ only in the "OK" behind the last record. With it, silence counts as the
    // end and the usual file is written; without it, the rows are rescued and no count line is
    // logged.
    const Case cases[] = {
        {plainrecord("ABCD2") + "OK",
         downloadname,
         {"switch to show-mode", "2 dataset(s) received, + 0 trash ", "data saved in " + pathof(downloadname),
          "COM Timeout: Port closed"}},
        {plainrecord("ABCD2"), rescuename, {"broken data saved in " + pathof(rescuename), "COM Timeout: Port closed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The timeout of the pass before has closed the port.
        connect();
        startdownload();
        // Drops the lines of the connect and the request, since the log is compared as a whole.
        s.messages.clear();
        port->feedframe(plainrecord());
        port->feedframe(c.last);
        port->silence(200);
        drain();
        EXPECT_EQ(loglines(), c.log);
        EXPECT_EQ(files(), witharchive({c.file}));
        clearfolder();
    }
}

// An exact "OK" starts every exchange afresh: the marker of a last record,
// left by a download that was cut off, no longer ends the next one at once.
TEST_F(DownloadFlowTest, AMarkerLeftByACutDownloadDoesNotEndTheNextOne) {
    struct Cut {
        const char* what;
        std::string last;
        int failures, silent;
    };
    // In the second case the record is trash, yet its "OK" still sets the marker. With no valid
    // row to go with it, the silence leaves the marker standing.
    const Cut cuts[] = {
        {"giving up after the last record", plainrecord("ABCD2") + "OK", errormax, 0},
        {"idle timeout after a last record that is trash", plainrecord("ABCDX") + "OK", 0, 200},
    };
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.what);
        startdownload();
        port->feedframe(cut.last);
        feedfailures(cut.failures);
        port->silence(cut.silent);
        drain();
        // Both must hold before the second half means anything: the first download was cut off,
        // and its marker is still set.
        ASSERT_FALSE(s.isRun);
        ASSERT_TRUE(s.received_ok);
        for (const std::string& name : files()) removefile(folder / name);

        connect();
        // The "OK" that acknowledges this request is what clears the old marker.
        startdownload();
        port->feedframe(plainrecord());
        port->feedframe("OK");
        drain();
        EXPECT_EQ(files(), witharchive({downloadname}));
        // Exactly the one new row: nothing of the download that was cut off gets into this file.
        EXPECT_EQ(content(downloadname), csvtext({plainrow}));
        EXPECT_FALSE(s.received_ok);
        clearfolder();
    }
}

// The expected row for plainrecord(id): only the first field differs, and it carries the quote
// that the conversion puts in front.
Row rowof(const std::string& id) {
    Row row = plainrow;
    row[0] = "'" + id;
    return row;
}

// An article text ending in "OK", as the scale's mark on its last record.
const std::string notebook =
    record("ABCD2", "0123456789", "20210304", ' ', "001234", "kg", "00042", "abcde", "A4 GRID NOTEBOOK");
// "A4 GRID NOTEBOOK" fills its 16 characters exactly and is split at its blanks, so the row has
// ten fields instead of eight, with the quote on the first piece only.
const Row notebookrow = {"'ABCD2", "0123456789", "20210304", "1234", "kg", "42", "abcde", "'A4", "GRID", "NOTEBOOK"};

// What the line loses shows in the count line, and every record that came
// through whole is kept.
TEST_F(DownloadFlowTest, RecordsAroundALineFaultAreKeptAndTheLossIsCounted) {
    struct Case {
        const char* what;
        std::vector<std::string> frames;  // each fed with its ETX
        std::vector<Row> rows;
        std::size_t trash;
    };
    const std::string second = plainrecord("ABCD2");
    const std::string shortsecond = std::string(second).erase(40, 1);
    const Case cases[] = {
        {"a record one character short",
         {plainrecord(), shortsecond, plainrecord("ABCD3"), plainrecord("ABCD4"), "OK"},
         {plainrow, rowof("ABCD3"), rowof("ABCD4")},
         1},
        // Both came through whole, but the download is not clean.
        {"a record without its ETX",
         {plainrecord(), second + plainrecord("ABCD3"), plainrecord("ABCD4"), "OK"},
         {plainrow, rowof("ABCD2"), rowof("ABCD3"), rowof("ABCD4")},
         0},
        {"a record that gained a character in its first group",
         {plainrecord(), std::string(second).insert(2, "Z"), plainrecord("ABCD3"), "OK"},
         {plainrow, rowof("ABCD3")},
         1},
        {"a short record before the marked last one",
         {plainrecord(), shortsecond, plainrecord("ABCD3") + "OK", "OK"},
         {plainrow, rowof("ABCD3")},
         1},
        // Two characters lost: the run ends in a record that is not whole.
        {"a record without its ETX before a short one",
         {plainrecord(), second + std::string(plainrecord("ABCD3")).erase(40, 1), plainrecord("ABCD4"), "OK"},
         {plainrow, rowof("ABCD4")},
         1},
        // Its two gained characters make the run read as a 68-character
        // record and a whole one behind it: "CDz03", a number never sent.
        {"a record without its ETX before one that gained two characters in its first group",
         {plainrecord(), second + std::string(plainrecord("ABCD3")).insert(4, "z0"), plainrecord("ABCD4"), "OK"},
         {plainrow, rowof("ABCD4")},
         1},
        {"a record whose first character is lost",
         {plainrecord(), second.substr(1), plainrecord("ABCD3"), "OK"},
         {plainrow, rowof("ABCD3")},
         1},
        {"an article text ending in OK",
         {plainrecord(), notebook, plainrecord("ABCD3"), plainrecord("ABCD4"), "OK"},
         {plainrow, notebookrow, rowof("ABCD3"), rowof("ABCD4")},
         0},
        {"two of them in a row",
         {notebook, notebook, plainrecord("ABCD3") + "OK", "OK"},
         {notebookrow, notebookrow, rowof("ABCD3")},
         0},
        {"an article text ending in OK on the last record",
         {plainrecord(), notebook, "OK"},
         {plainrow, notebookrow},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startdownload();
        s.messages.clear();
        for (const std::string& frame : c.frames) port->feedframe(frame);
        drain();
        EXPECT_EQ(s.mode, "show");
        EXPECT_TRUE(s.isRun);
        EXPECT_TRUE(port->reads.empty());
        const auto lines = loglines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "receive-string not valid"), static_cast<long>(c.trash));
        EXPECT_NE(
            std::find(lines.begin(), lines.end(),
                      std::to_string(c.rows.size()) + " dataset(s) received, + " + std::to_string(c.trash) + " trash "),
            lines.end());
        EXPECT_EQ(files(), witharchive({downloadname}));
        EXPECT_EQ(content(downloadname), csvtext(c.rows));
        clearfolder();
    }
}

// What the line does to a download, and what the download makes of it: no
// record lost without a trace, and a clean end only from the scale itself.
TEST_F(DownloadFlowTest, LineFaultsNeverPassForACleanDownload) {
    struct Case {
        const char* what;
        std::vector<std::string> frames;  // each fed with its ETX
        std::vector<Row> rows;            // in the download or rescue file
        ReadEnd end;
        std::size_t trash;
        bool clean;
        bool open = true;  // the download ended by itself, the port still open
    };
    const std::string live = Live{}.text();
    const std::string second = plainrecord("ABCD2");
    const std::string shortsecond = std::string(second).erase(40, 1);
    // A scale set to Latin-1: the two 0xDC bytes are reception errors.
    const std::string muesli =
        record("ABCD2", "0123456789", "20210304", ' ', "001234", "kg", "00042", "abcde", "M\xDCSLI GR\xDCN      ");
    // An end by the scale gives the usual file even with trash in it; clean also needs that
    // nothing was lost. After a scale error the later record no longer belongs to the download.
    // Live frames show that the scale has moved on: behind a valid marked record a single one is a
    // regular end, while behind a damaged one they lead to a cutoff. They do not count as trash
    // themselves. The bytes above 0x7F spoil a record although its length is right.
    const Case cases[] = {
        {"an article text ending in OK, then a record one character short",
         {notebook, shortsecond, plainrecord("ABCD3"), plainrecord("ABCD4"), "OK"},
         {notebookrow, rowof("ABCD3"), rowof("ABCD4")},
         ReadEnd::scale,
         1,
         false},
        {"an article text ending in OK, then a scale error",
         {plainrecord(), notebook, "E123456", plainrecord("ABCD3"), "OK"},
         {plainrow, notebookrow},
         ReadEnd::scaleerror,
         0,
         false},
        {"five records, then a scale error",
         {plainrecord("ABCD1"), plainrecord("ABCD2"), plainrecord("ABCD3"), plainrecord("ABCD4"), plainrecord("ABCD5"),
          "E123456"},
         {rowof("ABCD1"), rowof("ABCD2"), rowof("ABCD3"), rowof("ABCD4"), rowof("ABCD5")},
         ReadEnd::scaleerror,
         0,
         false},
        {"the last record one character short, then the live frames",
         {plainrecord(), shortsecond + "OK", live, live, live, live, live},
         {plainrow},
         ReadEnd::cutoff,
         1,
         false},
        {"bytes above 0x7F in a record", {plainrecord(), muesli, "OK"}, {plainrow}, ReadEnd::scale, 1, false},
        {"bytes above 0x7F in the marked last record",
         {plainrecord(), muesli + "OK", live, live, live},
         {plainrow},
         ReadEnd::cutoff,
         1,
         false},
        {"the marked last record, then the live frames",
         {plainrecord(), second + "OK", live},
         {plainrow, rowof("ABCD2")},
         ReadEnd::scale,
         0,
         true},
        {"a clean download", {plainrecord(), second, "OK"}, {plainrow, rowof("ABCD2")}, ReadEnd::scale, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startdownload();
        for (const std::string& frame : c.frames) port->feedframe(frame);
        drain();
        EXPECT_EQ(s.mode, "show");
        EXPECT_EQ(s.isRun, c.open);
        EXPECT_EQ(s.download.end, c.end);
        // The summary in s.download outlives the rows, which are cleared from s once the file is
        // written.
        EXPECT_EQ(s.download.rows, c.rows.size());
        EXPECT_EQ(s.download.trash, c.trash);
        EXPECT_EQ(s.download.clean, c.clean);
        // The name follows from who ended the download, not from clean: a lossy download that the
        // scale closed still gets the plain name.
        const std::string name = c.end == ReadEnd::scale ? downloadname : rescuename;
        EXPECT_EQ(files(), witharchive({name}));
        EXPECT_EQ(s.download.file, pathof(name));
        EXPECT_EQ(content(name), csvtext(c.rows));
        clearfolder();
        // Frames left unread by a download that ended early would otherwise run into the next
        // case.
        port->reads.clear();
    }
}

// An "OK" that was on its way before the command went out answers nothing.
TEST_F(DownloadFlowTest, AnOkFromBeforeTheDeleteDoesNotAcknowledgeIt) {
    // Already waiting when the command goes out, so it must be passed over: the mode stays "show"
    // and the delete stays merely requested.
    port->feedframe("OK");
    deleterequest(s);
    drain();
    EXPECT_EQ(s.mode, "show");
    EXPECT_EQ(s.deleted, DeleteEnd::requested);
    // The first "OK" after the command only acknowledges it and switches the mode. The second one,
    // below, confirms that the delete is done.
    port->feedframe("OK");
    drain();
    EXPECT_EQ(s.mode, "delete");
    port->feedframe("OK");
    drain();
    EXPECT_EQ(s.deleted, DeleteEnd::confirmed);
    const auto lines = loglines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "delete OK"), 1);
}

// A frame with a reception error in it answers nothing, in any mode: the
// exchange waits on for the scale's own answer.
TEST_F(DownloadFlowTest, ADamagedFrameIsNeverAnAnswer) {
    const std::string damagedok = "O\xFFK";
    const std::string live = Live{}.text();
    struct Case {
        const char* what;
        bool read;
        std::vector<std::string> frames;
        std::string mode;  // after the frames
        DeleteEnd deleted;
    };
    const Case cases[] = {
        {"before the read's acknowledgement", true, {damagedok}, "show", DeleteEnd::none},
        {"in the download", true, {"OK", plainrecord(), damagedok}, "read", DeleteEnd::none},
        {"before the delete's acknowledgement", false, {damagedok}, "show", DeleteEnd::requested},
        {"as the delete's confirmation", false, {"OK", damagedok}, "delete", DeleteEnd::deleting},
        {"glued to a live frame as the confirmation", false, {"OK", live + damagedok}, "delete", DeleteEnd::deleting},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        connect();
        if (c.read)
            readrequest(s, window.inputs);
        else
            deleterequest(s);
        for (const std::string& frame : c.frames) port->feedframe(frame);
        drain();
        EXPECT_EQ(s.mode, c.mode);
        EXPECT_EQ(s.deleted, c.deleted);
        if (c.read) {
            EXPECT_EQ(s.download.rows, 0u);
        }
        // The scale's own answers still count.
        if (c.mode == "show") port->feedframe("OK");
        if (c.read) port->feedframe(plainrecord());
        port->feedframe("OK");
        drain();
        EXPECT_EQ(s.mode, "show");
        if (c.read) {
            EXPECT_EQ(s.download.end, ReadEnd::scale);
            EXPECT_EQ(s.download.rows, c.frames.size() == 1 ? 1u : 2u);
        } else {
            EXPECT_EQ(s.deleted, DeleteEnd::confirmed);
        }
        clearfolder();
    }
}

// The keys act in the middle of a download. The scale sends no weight then,
// so Add refuses the one from before it, and Total closes the series as it stood.
TEST_F(DownloadFlowTest, TheScalesKeysWorkInTheMiddleOfADownload) {
    port->feedframe(Live{.weight = "000500", .decimals = '0', .scale = "01"}.text());
    drain();
    // Needs the live frame above, which supplies the current weight of 500 for the one entry of
    // the series.
    action_add(s);
    startdownload();
    port->feedframe(plainrecord());
    // Comes after a record, when the weight from before the download no longer counts as current.
    port->feedframe(addkey);
    port->feedframe(totalkey);
    port->feedframe(plainrecord("ABCD2"));
    port->feedframe("OK");
    drain();
    EXPECT_TRUE(logged("refused: no current weight from the scale"));
    // One entry and a closing row with count 1 and sum 500. Had the key's Add gone through, the
    // closing row would show 2 and 1000.
    EXPECT_EQ(content("QAN.csv"), csvtext({{"2021-03-04", "15:06:07", "01", "500"}, {"", "", "1", "500"}}));
    Row second = plainrow;
    second[0] = "'ABCD2";
    // The key frames between the records neither end the download nor turn up in its rows.
    EXPECT_EQ(content(downloadname), csvtext({plainrow, second}));
    EXPECT_EQ(s.total, 0);
    EXPECT_TRUE(s.isRun);
}

TEST_F(DownloadFlowTest, KeyActionFailures) {
    // A journal that cannot be written is reported and the line stays up.
    s.weightcurrent = true;
    action_add(s);
    losefolder();
    port->feedframe(totalkey);
    drain();
    EXPECT_EQ(loglines().back(), "File-Error: the folder does not exist");
    EXPECT_TRUE(s.isRun);
    // The series survives the failed write, as the rows of a download do.
    EXPECT_EQ(s.add.size(), 1u);
    // A weight that is no number ends in the reader's failure path.
    s.weight = "Error";
    // Reaches the conversion because the weight still counts as current; otherwise the Add would
    // be refused and the line would stay up.
    port->feedframe(addkey);
    drain();
    const auto lines = loglines();
    // Only the last two lines matter, as the failed Total has logged before them. The order shows
    // that the cause is reported before the port is closed.
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (std::vector<std::string>{"Add failed: weight is not a number", "COM Timeout: Port closed"}));
    EXPECT_FALSE(s.isRun);
    // The count is still that of the first Add, so the failed one left no half-made entry behind.
    EXPECT_EQ(s.add.size(), 1u);
}

}  // namespace
}  // namespace qan::test
