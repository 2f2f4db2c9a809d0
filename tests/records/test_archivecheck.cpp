// The check of the output folder: each way a file or the log can change is
// reported as exactly that.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "tests/support/symlinks.h"

#include "platform/hash.h"
#include "records/archive.h"
#include "records/archivecheck.h"
#include "records/csv.h"
#include "records/download.h"
#include "tests/records/records_fixture.h"

namespace qan::test {
namespace {

const std::string a = "2021-03-04-15-06-07.csv", b = "2021-03-04-15-06-08-rescued.csv";
const std::string log(archivelog);

// Public: the table's changes are lambdas on the fixture.
class ArchiveCheckTest : public RecordsTest {
public:
    using RecordsTest::clearfolder;
    using RecordsTest::content;
    using RecordsTest::folder;

    // A download of two rows, then a rescue of one.
    void writearchive() {
        s.isRun = true;
        s.mode = "read";
        for (std::string record : {plainrecord(), plainrecord("ABCD2"), std::string("OK")}) readmodehandler(s, record);
        clock.now.tm_sec = 8;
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
    void edit(const std::string& name, const std::function<void(std::string&)>& change) {
        std::string text = content(name);
        change(text);
        rewrite(name, text);
    }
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

// Something else than a file at `name`: a FIFO where there can be one, else a folder.
void fifo(const std::filesystem::path& path) {
#ifndef _WIN32
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
#else
    std::filesystem::create_directory(path);
#endif
}

TEST_F(ArchiveCheckTest, ReportsEachChangeAsWhatItIs) {
    using Results = std::map<std::string, FileCheck>;
    constexpr auto intact = FileCheck::intact, changed = FileCheck::changed, missing = FileCheck::missing,
                   unlisted = FileCheck::unlisted, nochecksum = FileCheck::nochecksum,
                   unreadable = FileCheck::unreadable, unfinished = FileCheck::unfinished;
    const bool links = cansymlink(folder);
    struct Case {
        const char* what;
        std::function<void(ArchiveCheckTest&)> change;
        Results results;
        std::size_t brokenfrom;
        bool whole = false;
        bool needslinks = false;
    };
    // The text of a's checksum file with `change`.
    const auto checksumfile = [](const std::function<void(std::string&)>& change) {
        return [change](ArchiveCheckTest& t) { t.edit(a + ".sha256", change); };
    };
    const Case cases[] = {
        {"nothing", [](ArchiveCheckTest&) {}, {{a, intact}, {b, intact}}, 0, true},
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
             t.editlog([](std::vector<std::string>& rows) { rows[0].replace(rows[0].find("\"2\""), 3, "\"3\""); });
         },
         {{a, intact}, {b, intact}},
         2},
        {"the last log row's hash of its file edited",
         [](ArchiveCheckTest& t) {
             t.editlog([](std::vector<std::string>& rows) {
                 const Row row = *parserow(rows[1].substr(0, rows[1].size() - 2));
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
        {"every file and the log removed", [](ArchiveCheckTest& t) { t.clearfolder(); }, {}, 0},
        {"a FIFO at a checksum file's name",
         [](ArchiveCheckTest& t) {
             removefile(t.folder / (a + ".sha256"));
             fifo(t.folder / (a + ".sha256"));
         },
         {{a, unreadable}, {b, intact}},
         0},
        {"a folder at a checksum file's name",
         [](ArchiveCheckTest& t) {
             removefile(t.folder / (a + ".sha256"));
             std::filesystem::create_directory(t.folder / (a + ".sha256"));
         },
         {{a, unreadable}, {b, intact}},
         0},
        {"a FIFO at the log's name",
         [](ArchiveCheckTest& t) {
             removefile(t.folder / log);
             fifo(t.folder / log);
         },
         {{a, unlisted}, {b, unlisted}},
         0},
        {"the log a link to a device without end",
         [](ArchiveCheckTest& t) {
             removefile(t.folder / log);
             std::filesystem::create_symlink("/dev/zero", t.folder / log);
         },
         {{a, unlisted}, {b, unlisted}},
         0,
         false,
         true},
        {"a CSV renamed with its checksum file",
         [](ArchiveCheckTest& t) {
             std::filesystem::rename(t.folder / a, t.folder / "renamed.csv");
             std::filesystem::rename(t.folder / (a + ".sha256"), t.folder / "renamed.csv.sha256");
         },
         {{a, missing}, {b, intact}, {"renamed.csv", unlisted}},
         0},
        {"the checksum in upper case",
         checksumfile([](std::string& x) {
             for (std::size_t i = 0; i < 64; ++i) x[i] = static_cast<char>(std::toupper(x[i]));
         }),
         {{a, intact}, {b, intact}},
         0,
         true},
        {"the checksum in sha256sum's binary form",
         checksumfile([](std::string& x) { x[65] = '*'; }),
         {{a, intact}, {b, intact}},
         0,
         true},
        {"a checksum line without its two blanks",
         checksumfile([](std::string& x) { x[65] = 'x'; }),
         {{a, changed}, {b, intact}},
         0},
        {"a checksum line that is not hex",
         checksumfile([](std::string& x) { x[3] = 'g'; }),
         {{a, changed}, {b, intact}},
         0},
        {"a folder named as a CSV",
         [](ArchiveCheckTest& t) { std::filesystem::create_directory(t.folder / "x.csv"); },
         {{a, intact}, {b, intact}, {"x.csv", unreadable}},
         0},
        {"a FIFO named as a CSV",
         [](ArchiveCheckTest& t) { fifo(t.folder / "x.csv"); },
         {{a, intact}, {b, intact}, {"x.csv", unreadable}},
         0},
        {"a link to nowhere named as a CSV",
         [](ArchiveCheckTest& t) { std::filesystem::create_symlink("nowhere", t.folder / "x.csv"); },
         {{a, intact}, {b, intact}, {"x.csv", unreadable}},
         0,
         false,
         true},
        {"a CSV in upper case",
         [](ArchiveCheckTest& t) { replacefile(t.folder / "COPY.CSV", t.content(a)); },
#ifdef _WIN32
         // Windows takes it for a .csv file as every program there does.
         {{a, intact}, {b, intact}, {"COPY.CSV", unlisted}},
         0},
#else
         {{a, intact}, {b, intact}},
         0,
         true},
#endif
        {"a log whose rows were written before the channel was recorded",
         [](ArchiveCheckTest& t) {
             const std::string log = t.content(std::string(archivelog));
             std::string older, before;
             for (std::string_view row : logrows(log)) {
                 Row fields = *parserow(row.substr(0, row.size() - 2));
                 fields.pop_back();
                 fields.back() = sha256hex(before);
                 before = csvtext({fields});
                 older += before;
             }
             replacefile(t.folder / std::string(archivelog), older);
         },
         {{a, intact}, {b, intact}},
         0,
         true},
        {"the temporary file of a download killed before its rename",
         [](ArchiveCheckTest& t) { replacefile(t.folder / ".2021-03-04-15-06-09.csv.123456.tmp", t.content(a)); },
         {{a, intact}, {b, intact}, {".2021-03-04-15-06-09.csv.123456.tmp", unfinished}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needslinks && !links) continue;
        clearfolder();
        s.download = Download{};
        clock.now.tm_sec = 7;
        writearchive();
        c.change(*this);
        const ArchiveCheck check = checkarchive(utf8text(folder));
        Results results;
        for (const CheckedFile& file : check.files) results[file.name] = file.result;
        EXPECT_EQ(results, c.results);
        EXPECT_EQ(check.brokenfrom, c.brokenfrom);
        EXPECT_EQ(allintact(check), c.whole);
        EXPECT_EQ(checkreport(check).back(), c.whole ? "archive intact" : "archive not intact");
    }
}

TEST_F(ArchiveCheckTest, TheReportNamesEachFileAndTheLogsLastHash) {
    writearchive();
    removefile(folder / b);
    const std::string text = content(log);
    const std::string last = sha256hex(logrows(text).back());
    EXPECT_EQ(checkreport(checkarchive(utf8text(folder))),
              (std::vector<std::string>{"intact: " + a, "missing: " + b,
                                        log + ": 2 rows, the chain is whole; last row SHA-256 " + last,
                                        "archive not intact"}));
    // Without a log there is no archive to call intact.
    clearfolder();
    EXPECT_EQ(checkreport(checkarchive(utf8text(folder))),
              (std::vector<std::string>{"no archive log in this folder", "archive not intact"}));
    clock.now.tm_sec = 9;
    s.mode = "read";
    std::string record = plainrecord(), ok = "OK";
    readmodehandler(s, record);
    readmodehandler(s, ok);
    const std::string one = "2021-03-04-15-06-09.csv";
    EXPECT_EQ(checkreport(checkarchive(utf8text(folder))),
              (std::vector<std::string>{
                  "intact: " + one, log + ": 1 row, the chain is whole; last row SHA-256 " + sha256hex(content(log)),
                  "archive intact"}));
    // A folder that is not there holds no intact archive.
    const ArchiveCheck gone = checkarchive(utf8text(folder / "gone"));
    EXPECT_EQ(checkreport(gone), std::vector<std::string>{"folder error"});
    EXPECT_FALSE(allintact(gone));
}

// The check is asked whether to stop between the pieces of a file it
// hashes, never more than a piece in memory, and ends there.
TEST_F(ArchiveCheckTest, AStopEndsTheCheckBetweenThePiecesOfAFile) {
    writearchive();
    const std::string large = "2021-03-04-15-06-09.csv";
    replacefile(folder / large, std::string(std::size_t{5} << 20, 'x'));
    int asked = 0;
    const ArchiveCheck whole = checkarchive(utf8text(folder), [&asked] { return ++asked < 0; });
    EXPECT_FALSE(whole.stopped);
    EXPECT_GE(asked, 7);
    for (const int at : {1, 6}) {
        SCOPED_TRACE(at);
        asked = 0;
        const ArchiveCheck check = checkarchive(utf8text(folder), [&asked, at] { return ++asked >= at; });
        EXPECT_TRUE(check.stopped);
        EXPECT_EQ(asked, at);
        EXPECT_FALSE(allintact(check));
        EXPECT_EQ(checkreport(check).back(), "the check was stopped");
    }
    // The window's check ends so when the window is closed (a signal, a logout).
    window.events.push_back(closedevent);
    action_checkarchive(s);
    EXPECT_TRUE(s.archivecheck.stopped);
    EXPECT_EQ(loglines().back(), "the check was stopped");
}

#ifndef _WIN32
// The report of a check of `folder` by a user who may search the folder but
// not list it: root may list any, so the check runs as nobody then.
std::string reportunlisted(const std::filesystem::path& folder) {
    using std::filesystem::perms;
    std::filesystem::permissions(folder, perms::owner_exec | perms::group_exec | perms::others_exec);
    int pipe[2];
    if (::pipe(pipe) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(1);
        const ArchiveCheck check = checkarchive(utf8text(folder));
        std::string text = allintact(check) ? "intact\n" : "not intact\n";
        for (const std::string& line : checkreport(check)) text += line + "\n";
        const bool written = ::write(pipe[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(pipe[1]);
    std::string text;
    char bytes[4096];
    for (ssize_t got; (got = ::read(pipe[0], bytes, sizeof bytes)) > 0;)
        text.append(bytes, static_cast<std::size_t>(got));
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::filesystem::permissions(folder, perms::owner_all);
    return text;
}

// A folder that cannot be listed cannot be read: no intact archive, though
// every file its log names is found by name and intact.
TEST_F(ArchiveCheckTest, AFolderThatCannotBeListedIsNotIntact) {
    writearchive();
    const std::string text = reportunlisted(folder);
    EXPECT_TRUE(text.starts_with("not intact\ncannot be read: " + utf8text(folder) + ": ")) << text;
    EXPECT_NE(text.find("\nintact: " + a + "\nintact: " + b + "\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\narchive not intact\n")) << text;
}

// On Linux a name is bytes: one that is not UTF-8 is checked as any other
// and shown with a replacement character.
TEST_F(ArchiveCheckTest, ANameThatIsNotUtf8IsCheckedAndShown) {
    writearchive();
    const std::string name = "caf\xe9.csv";
    replacefile(folder / name, content(a));
    const ArchiveCheck check = checkarchive(utf8text(folder));
    ASSERT_EQ(check.files.size(), 3u);
    EXPECT_EQ(check.files[2].name, name);
    EXPECT_EQ(check.files[2].result, FileCheck::unlisted);
    EXPECT_EQ(checkreport(check)[2], "not in the archive log: caf\xef\xbf\xbd.csv");
}
#endif

}  // namespace
}  // namespace qan::test
