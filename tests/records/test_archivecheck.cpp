// The check of the output folder: each way a file or the log can change is
// reported as exactly that.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "platform/hash.h"
#include "records/archive.h"
#include "records/archivecheck.h"
#include "records/csv.h"
#include "records/download.h"
#include "tests/records/records_fixture.h"

namespace qan::test {
namespace {

// These are the names writearchive produces at seconds 7 and 8 of the fake clock.
const std::string a = "2021-03-04-15-06-07.csv", b = "2021-03-04-15-06-08-rescued.csv";
const std::string log(archivelog);

// Public: the table's changes are lambdas on the fixture.
class ArchiveCheckTest : public RecordsTest {
public:
    using RecordsTest::content;
    using RecordsTest::folder;

    // A download of two rows, then a rescue of one.
    void writearchive() {
        // The clock must stand at second 7 on entry, or the first file is not named as `a`
        // expects.
        s.isRun = true;
        s.mode = "read";
        for (std::string record : {plainrecord(), plainrecord("ABCD2"), std::string("OK")}) readmodehandler(s, record);
        clock.now.tm_sec = 8;
        // The mode is set anew because the "OK" has ended the first download. The second gets no
        // "OK" and is written by the rescue.
        s.mode = "read";
        std::string record = plainrecord("ABCD3");
        readmodehandler(s, record);
        rescue(s);
    }
    // The files are read-only: a program that changes one writes it anew.
    void rewrite(const std::string& name, const std::string& text) {
        removefile(folder / name);
        replacefile(folder / name, text);
    }
    // The checksum file and the log are left alone, so both still hold the hash of the old
    // content.
    void edit(const std::string& name, const std::function<void(std::string&)>& change) {
        std::string text = content(name);
        change(text);
        rewrite(name, text);
    }
    // Rows keep their CR LF, so joining them gives back the log's text. No chain hash is
    // recomputed, so a changed row no longer matches the hash in the row after it.
    void editlog(const std::function<void(std::vector<std::string>&)>& change) {
        std::vector<std::string> rows;
        const std::string before = content(log);
        for (std::string_view row : logrows(before)) rows.emplace_back(row);
        change(rows);
        std::string text;
        for (const std::string& row : rows) text += row;
        rewrite(log, text);
    }
};

TEST_F(ArchiveCheckTest, ReportsEachChangeAsWhatItIs) {
    using Results = std::map<std::string, FileCheck>;
    constexpr auto intact = FileCheck::intact, changed = FileCheck::changed, missing = FileCheck::missing,
                   unlisted = FileCheck::unlisted, nochecksum = FileCheck::nochecksum;
    struct Case {
        const char* what;
        std::function<void(ArchiveCheckTest&)> change;
        Results results;
        // The row, counted from 1, where the chain first fails, or 0 when it is whole.
        std::size_t brokenfrom;
    };
    // Files and chain are judged apart. With the first log row removed, the row now in front still
    // carries the hash of the lost one, so the chain fails at 1 and `a` has no row. A log without
    // its last CR LF fails at row 2, though both rows can still be read. With no log there is no
    // chain to fail, and both files are unlisted.
    const Case cases[] = {
        {"nothing", [](ArchiveCheckTest&) {}, {{a, intact}, {b, intact}}, 0},
        {"a byte",
         [](ArchiveCheckTest& t) { t.edit(a, [](std::string& x) { x[10] = 'Z'; }); },
         {{a, changed}, {b, intact}},
         0},
        {"a row removed",
         [](ArchiveCheckTest& t) { t.edit(a, [](std::string& x) { x.erase(x.find("\r\n") + 2); }); },
         {{a, changed}, {b, intact}},
         0},
        {"line ends turned into LF",
         [](ArchiveCheckTest& t) {
             // Only the CR of each pair is erased, and the search starts again until no pair is
             // left.
             t.edit(a, [](std::string& x) {
                 for (std::size_t at; (at = x.find("\r\n")) != std::string::npos;) x.erase(at, 1);
             });
         },
         {{a, changed}, {b, intact}},
         0},
        {"cut short",
         [](ArchiveCheckTest& t) { t.edit(b, [](std::string& x) { x.resize(x.size() - 5); }); },
         {{a, intact}, {b, changed}},
         0},
        {"a file removed", [](ArchiveCheckTest& t) { removefile(t.folder / a); }, {{a, missing}, {b, intact}}, 0},
        {"a file and its checksum file removed",
         [](ArchiveCheckTest& t) {
             // With both gone, the log row is the one trace of the file, and it is enough to
             // report it missing.
             removefile(t.folder / a);
             removefile(t.folder / (a + ".sha256"));
         },
         {{a, missing}, {b, intact}},
         0},
        {"a checksum file removed",
         [](ArchiveCheckTest& t) { removefile(t.folder / (b + ".sha256")); },
         {{a, intact}, {b, nochecksum}},
         0},
        {"a file and its checksum file written anew",
         [](ArchiveCheckTest& t) {
             // The new file and its new checksum file agree with each other, so only the hash in
             // the log shows the change.
             const std::string text = csvtext({plainrow});
             t.rewrite(a, text);
             t.rewrite(a + ".sha256", checksumtext(sha256hex(text), a));
         },
         {{a, changed}, {b, intact}},
         0},
        {"the first log row removed",
         [](ArchiveCheckTest& t) { t.editlog([](std::vector<std::string>& rows) { rows.erase(rows.begin()); }); },
         {{a, unlisted}, {b, intact}},
         1},
        {"the log's rows swapped",
         [](ArchiveCheckTest& t) { t.editlog([](std::vector<std::string>& rows) { std::swap(rows[0], rows[1]); }); },
         {{a, intact}, {b, intact}},
         1},
        {"a log row edited",
         [](ArchiveCheckTest& t) {
             // The first "2" in quotes is the row count, since the date opens with "2021. Name and
             // hash stay, so the file is intact, but row 2 holds the hash of the old row 1: broken
             // from 2.
             t.editlog([](std::vector<std::string>& rows) { rows[0].replace(rows[0].find("\"2\""), 3, "\"3\""); });
         },
         {{a, intact}, {b, intact}},
         2},
        {"the last log row's hash of its file edited",
         [](ArchiveCheckTest& t) {
             // No later row covers the last one, so the chain stays whole. The edit shows only
             // because the logged hash no longer fits the file.
             t.editlog([](std::vector<std::string>& rows) {
                 const Row row = *parserow(rows[1].substr(0, rows[1].size() - 2));
                 // The first digit of the hash is swapped for one that surely differs: "0" becomes
                 // "1", anything else "0".
                 rows[1].replace(rows[1].find(row[6]), 1, row[6][0] == '0' ? "1" : "0");
             });
         },
         {{a, intact}, {b, changed}},
         0},
        {"the log cut short",
         [](ArchiveCheckTest& t) { t.edit(log, [](std::string& x) { x.resize(x.size() - 2); }); },
         {{a, intact}, {b, intact}},
         2},
        {"the log removed", [](ArchiveCheckTest& t) { removefile(t.folder / log); }, {{a, unlisted}, {b, unlisted}}, 0},
        {"a foreign row naming a path outside the folder",
         [](ArchiveCheckTest& t) {
             // The row chains correctly to the last one, so its path alone makes it fail as row 3.
             // The path must not be followed or listed: reading /dev/zero never ends.
             t.edit(log, [](std::string& x) {
                 x += csvtext({{"", "", "download", "/dev/zero", "", "", "", sha256hex(logrows(x).back())}});
             });
         },
         {{a, intact}, {b, intact}},
         3},
        {"an unlisted CSV",
         [](ArchiveCheckTest& t) { replacefile(t.folder / "copy of a.csv", t.content(a)); },
         {{a, intact}, {b, intact}, {"copy of a.csv", unlisted}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a fresh archive: files left over would change the new names, and the
        // clock still stands at 8 from the case before.
        clearfolder();
        s.download = Download{};
        clock.now.tm_sec = 7;
        writearchive();
        c.change(*this);
        const ArchiveCheck check = checkarchive(utf8text(folder));
        Results results;
        // Keyed by name, the results compare in any order.
        for (const CheckedFile& file : check.files) results[file.name] = file.result;
        EXPECT_EQ(results, c.results);
        EXPECT_EQ(check.brokenfrom, c.brokenfrom);
        // Every case but the first must fail the verdict, even one that merely adds a file or
        // lacks a checksum file.
        const bool whole = std::string(c.what) == "nothing";
        EXPECT_EQ(allintact(check), whole);
        EXPECT_EQ(checkreport(check).back(), whole ? "archive intact" : "archive not intact");
    }
}

TEST_F(ArchiveCheckTest, TheReportNamesEachFileAndTheLogsLastHash) {
    writearchive();
    removefile(folder / b);
    const std::string text = content(log);
    // The report gives this hash because no row in the log covers the last one.
    const std::string last = sha256hex(logrows(text).back());
    EXPECT_EQ(checkreport(checkarchive(utf8text(folder))),
              (std::vector<std::string>{"intact: " + a, "missing: " + b,
                                        log + ": 2 rows, the chain is whole; last row SHA-256 " + last,
                                        "archive not intact"}));
    // An empty folder counts as intact although its log is missing, because no file is left
    // unlisted.
    clearfolder();
    EXPECT_EQ(checkreport(checkarchive(utf8text(folder))),
              (std::vector<std::string>{log + ": missing", "archive intact"}));
    // A folder that is not there holds no intact archive.
    const ArchiveCheck gone = checkarchive(utf8text(folder / "gone"));
    EXPECT_EQ(checkreport(gone), std::vector<std::string>{"folder error"});
    EXPECT_FALSE(allintact(gone));
}

}  // namespace
}  // namespace qan::test
