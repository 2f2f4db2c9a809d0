// The runs without a window against a scripted scale: every exit status,
// read from what happened, never from the words of the log.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <set>

#include "app/unattended.h"
#include "link/adapter.h"
#include "link/wire.h"
#include "records/archivecheck.h"
#include "records/csv.h"
#include "tests/records/records_fixture.h"
#include "tests/support/frames.h"

namespace qan::test {
namespace {

const Bytes readbytes(readcommand.begin(), readcommand.end());
const Bytes deletebytes(deletecommand.begin(), deletecommand.end());

// How the scripted scale answers the read and the delete command.
struct Scale {
    std::vector<std::string> download;  // frames after the command, each with its ETX
    int failures = 0;                   // then failed reads of a gone device
    std::vector<std::string> deletion = {"OK", "OK"};
    std::vector<std::string> late = {};  // after the download, once the line was silent a moment
};

struct Case {
    const char* name;
    Scale scale = {};
    Outcome outcome;
    bool deleteafter = false;
    bool deletesent = false;
    bool nofolder = false;     // the saved folder is gone
    bool portmissing = false;  // the port cannot be opened
    // The saved port is gone; this many other ports have its adapter.
    int adapterports = 0;
    bool outputfull = false;   // standard output cannot be written
    const char* printed = "";  // "download" or "rescue": the file on standard output
    bool folderlost = false;   // the folder goes while the records come
    bool loglost = false;      // the archive log cannot be written once the delete is sent
    // A signal: "saved" once the download file is written, "delete" once the delete command went out.
    std::string stop = "";
    // --find-scales, with a scale answering on these channels.
    bool find = false;
    std::vector<std::string> channels = {};
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::string live = Live{}.text();
const std::string notebook =
    record("ABCD2", "0123456789", "20210304", ' ', "001234", "kg", "00042", "abcde", "A4 GRID NOTEBOOK");
const std::string shortrecord = plainrecord("ABCD3").erase(40, 1);
const std::vector<std::string> lives(30, live);
// The scale's end, then its live frames again.
const std::vector<std::string> saved = {"OK", plainrecord(), "OK", live, live, live};

const Case cases[] = {
    {.name = "Saved", .scale = {{"OK", plainrecord(), "OK"}}, .outcome = Outcome::saved, .printed = "download"},
    {.name = "SavedAndDeleted",
     .scale = {saved},
     .outcome = Outcome::saved,
     .deleteafter = true,
     .deletesent = true,
     .printed = "download"},
    {.name = "StandardOutputFails",
     .scale = {{"OK", plainrecord(), "OK"}},
     .outcome = Outcome::failed,
     .outputfull = true},
    {.name = "PortMissing", .outcome = Outcome::port, .portmissing = true},
    {.name = "AdapterFoundUnderAnotherName",
     .scale = {{"OK", plainrecord(), "OK"}},
     .outcome = Outcome::saved,
     .adapterports = 1,
     .printed = "download"},
    {.name = "AdapterOnTwoOtherPorts", .outcome = Outcome::port, .adapterports = 2},
    {.name = "NoAcknowledgement", .scale = {lives}, .outcome = Outcome::noack},
    {.name = "Empty", .scale = {{"OK", "OK", live, live, live}}, .outcome = Outcome::empty, .deleteafter = true},
    // Not known to be empty: the line was lost before the scale was back at its live weight.
    {.name = "EmptyThenLinkLost", .scale = {{"OK", "OK"}, errormax}, .outcome = Outcome::cutoff, .deleteafter = true},
    {.name = "LinkLost",
     .scale = {{"OK", plainrecord(), plainrecord("ABCD2")}, errormax},
     .outcome = Outcome::cutoff,
     .deleteafter = true,
     .printed = "rescue"},
    {.name = "ScaleError",
     .scale = {{"OK", plainrecord(), "E123456"}},
     .outcome = Outcome::cutoff,
     .deleteafter = true,
     .printed = "rescue"},
    {.name = "FolderGone",
     .scale = {{"OK", plainrecord(), "OK"}},
     .outcome = Outcome::file,
     .deleteafter = true,
     .nofolder = true},
    {.name = "DownloadFileFails",
     .scale = {{"OK", plainrecord(), "OK"}},
     .outcome = Outcome::file,
     .deleteafter = true,
     .folderlost = true},
    {.name = "DeleteNotConfirmed",
     .scale = {saved, 0, {"OK", live, live}},
     .outcome = Outcome::notdeleted,
     .deleteafter = true,
     .deletesent = true,
     .printed = "download"},
    {.name = "DeleteNeverAcknowledged",
     .scale = {saved, 0, lives},
     .outcome = Outcome::notdeleted,
     .deleteafter = true,
     .deletesent = true,
     .printed = "download"},
    {.name = "DeleteNotLogged",
     .scale = {saved},
     .outcome = Outcome::file,
     .deleteafter = true,
     .deletesent = true,
     .printed = "download",
     .loglost = true},
    {.name = "NotCleanNotDeleted",
     .scale = {{"OK", plainrecord(), plainrecord("ABCDX"), "OK"}},
     .outcome = Outcome::deleterefused,
     .deleteafter = true,
     .printed = "download"},
    // The article text ends in "OK"; the record after it lost a character.
    {.name = "ALossAfterAnArticleEndingInOk",
     .scale = {{"OK", notebook, shortrecord, plainrecord("ABCD4"), "OK"}},
     .outcome = Outcome::deleterefused,
     .deleteafter = true,
     .printed = "download"},
    // The memory is cleared only once the scale is back at its live frames,
    // and not at all when records came after the download's end.
    {.name = "RecordsAfterAnEndMarkInTheMiddle",
     .scale = {{"OK", plainrecord(), plainrecord("ABCD2"), "OK", plainrecord("ABCD3"), plainrecord("ABCD4"), "OK", live,
                live, live}},
     .outcome = Outcome::deleterefused,
     .deleteafter = true,
     .printed = "download"},
    {.name = "RecordsAfterTheLiveFrameThatEndedTheDownload",
     .scale = {{"OK", plainrecord(), notebook, live, plainrecord("ABCD3"), shortrecord, live, live, live}},
     .outcome = Outcome::deleterefused,
     .deleteafter = true,
     .printed = "download"},
    {.name = "TheScaleNeverBackAtItsLiveFrames",
     .scale = {{"OK", plainrecord(), "OK"}},
     .outcome = Outcome::deleterefused,
     .deleteafter = true,
     .printed = "download"},
    // An "OK" that came late from the read is no acknowledgement of the
    // delete, and the scale's acknowledgement no confirmation.
    {.name = "ALateOkFromTheRead",
     .scale = {{"OK", plainrecord(), "OK"}, 0, {"OK", "OK"}, {"OK", live, live, live}},
     .outcome = Outcome::saved,
     .deleteafter = true,
     .deletesent = true,
     .printed = "download"},
    {.name = "LineLostBeforeTheDelete",
     .scale = {{"OK", plainrecord(), "OK"}, errormax},
     .outcome = Outcome::deleterefused,
     .deleteafter = true,
     .printed = "download"},
    {.name = "StoppedBeforeTheDelete",
     .scale = {{"OK", plainrecord(), "OK"}},
     .outcome = Outcome::deleterefused,
     .deleteafter = true,
     .printed = "download",
     .stop = "saved"},
    {.name = "StoppedAfterTheDeleteCommand",
     .scale = {saved, 0, {}},
     .outcome = Outcome::notdeleted,
     .deleteafter = true,
     .deletesent = true,
     .printed = "download",
     .stop = "delete"},
    {.name = "EveryRecordLost",
     .scale = {{"OK", shortrecord, plainrecord("ABCDX"), "OK", live, live, live}},
     .outcome = Outcome::cutoff,
     .deleteafter = true},
    {.name = "ScalesFound", .outcome = Outcome::saved, .find = true, .channels = {"03", "12"}},
    {.name = "NoScaleFound", .outcome = Outcome::empty, .find = true},
    {.name = "FindWithoutPort", .outcome = Outcome::port, .portmissing = true, .find = true},
    {.name = "FindOnTheAdapterUnderAnotherName",
     .outcome = Outcome::saved,
     .adapterports = 1,
     .find = true,
     .channels = {"03"}},
    {.name = "FindOutputFails", .outcome = Outcome::failed, .outputfull = true, .find = true, .channels = {"03"}},
    // The last record lost a character; the scale goes back to its live frames.
    {.name = "TheScaleLeftItsMemoryOutput",
     .scale = {{"OK", plainrecord(), shortrecord + "OK", live, live, live, live}},
     .outcome = Outcome::cutoff,
     .deleteafter = true,
     .printed = "rescue"},
};

class UnattendedTest : public RecordsTest, public ::testing::WithParamInterface<Case> {
protected:
    UnattendedTest() {
        s.settings["comport"] = "COM1 - scripted";
        platform.pause = [](std::chrono::milliseconds) {};
        platform.output = output;
        platform.errors = errors;
    }
    ~UnattendedTest() override {
        std::fclose(output);
        std::fclose(errors);
    }

    static std::string contents(std::FILE* file) {
        std::fflush(file);
        std::rewind(file);
        std::string text;
        for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
        return text;
    }

    std::FILE* output = std::tmpfile();
    std::FILE* errors = std::tmpfile();
    RunPlatform platform;
};

TEST_P(UnattendedTest, ExitsWithTheStatusOfWhatHappened) {
    const Case& c = GetParam();
    bool deletesent = false;
    std::set<std::string> heard;
    port->answer = [&](PortScript& line, const Bytes& bytes) {
        const std::vector<std::string>* frames = nullptr;
        if (bytes == readbytes && line.reads.empty()) frames = &c.scale.download;
        if (bytes == deletebytes && !deletesent) {
            deletesent = true;
            frames = &c.scale.deletion;
            if (c.loglost) {
                removefile(folder / std::string(archivelog));
                std::filesystem::create_directory(folder / std::string(archivelog));
            }
        }
        for (const std::string& channel : c.channels) {
            // Once for the three sendings of its select, after what the switch throws away.
            if (bytes != channelbytes(channel) || !heard.insert(channel).second) continue;
            line.silence(1);
            line.feedframe(Live{.scale = channel}.text());
        }
        if (!frames) return;
        if (c.folderlost) losefolder();
        for (const std::string& frame : *frames) line.feedframe(frame);
        for (int i = 0; i < c.scale.failures; ++i) line.reads.emplace_back(ReadFailure{PortFault::other});
        if (frames != &c.scale.download || c.scale.late.empty()) return;
        line.silence(3);
        for (const std::string& frame : c.scale.late) line.feedframe(frame);
    };
    platform.stop = [&] { return c.stop == "saved" ? !s.download.file.empty() : c.stop == "delete" && deletesent; };
    if (c.portmissing) port->failing = {"open"};
    if (c.adapterports) {
        s.settings[adapterkey] = "0403:6001";
        s.listportnames = [&c] {
            std::vector<PortName> listed = {{"COM1", "scripted", "0403:6001"}};
            for (int n = 0; n < c.adapterports; ++n)
                listed.push_back({"COM" + std::to_string(7 + n), "USB", "0403:6001"});
            return listed;
        };
        const auto gone = std::make_shared<PortScript>();
        gone->failing = {"open"};
        gone->fault = PortFault::missing;
        s.makeport = [gone, this](const std::string& name, int speed) -> std::unique_ptr<Port> {
            if (name == "COM1") return std::make_unique<ScriptedPort>(gone);
            return scriptedports(port)(name, speed);
        };
    }
    if (c.nofolder) losefolder();
    if (c.outputfull) {
#ifdef _WIN32
        GTEST_SKIP() << "no /dev/full here";
#endif
        std::fclose(output);
        output = std::fopen("/dev/full", "w");
        platform.output = output;
    }
    clock.tick = std::chrono::milliseconds(10);
    RunOptions options;
    options.readdata = !c.find;
    options.deleteafter = c.deleteafter;

    EXPECT_EQ(rununattended(s, options, platform), static_cast<int>(c.outcome)) << contents(errors);
    EXPECT_EQ(deletesent, c.deletesent);
    const std::string printed = c.outputfull ? "" : contents(output);
    const std::string name =
        std::string(c.printed) == "rescue" ? "2021-03-04-15-06-07-rescued.csv" : "2021-03-04-15-06-07.csv";
    std::string expected = *c.printed ? utf8text(folder / name) + "\n" : "";
    for (const std::string& channel : c.channels) expected += channel + " " + channel + " 12.34kg\n";
    if (!c.outputfull) {
        EXPECT_EQ(printed, expected);
    }
    if (c.adapterports == 1) {
        EXPECT_NE(contents(errors).find("COM1 not found; the same adapter is now COM7"), std::string::npos)
            << contents(errors);
    }
    // Whatever happened, the archive holds: each file written has its
    // checksum file and its row, and each delete ended has its row. A run
    // that wrote nothing leaves no log: no archive to call intact.
    if (c.find || c.nofolder || c.folderlost || c.loglost) return;
    const ArchiveCheck check = checkarchive(utf8text(folder));
    const std::size_t written = s.download.file.empty() ? 0 : 1;
    EXPECT_EQ(allintact(check), written == 1 || s.deletelogged) << ::testing::PrintToString(checkreport(check));
    EXPECT_EQ(check.logfound, written == 1 || s.deletelogged);
    EXPECT_EQ(written, *c.printed || c.outputfull ? 1u : 0u);
    EXPECT_EQ(check.files.size(), written);
    EXPECT_EQ(check.logrows, written + (s.deletelogged ? 1u : 0u));
    // Every delete command that went out has its row, unconfirmed unless the scale confirmed it.
    EXPECT_EQ(s.deletelogged, c.deletesent);
    if (c.deletesent) {
        const std::string log = content(std::string(archivelog));
        const std::string what = c.outcome == Outcome::saved ? "\"delete-confirmed\"" : "\"delete-unconfirmed\"";
        EXPECT_NE(log.find(what), std::string::npos) << log;
    }
}

// --verify: file by file on standard output, status 0 only when all is intact.
TEST_F(UnattendedTest, VerifyReportsTheFolderAndExitsWithWhatItFound) {
    port->answer = [&](PortScript& line, const Bytes& bytes) {
        if (bytes == readbytes)
            for (const std::string& frame : {std::string("OK"), plainrecord(), std::string("OK")})
                line.feedframe(frame);
    };
    RunOptions download;
    download.readdata = true;
    ASSERT_EQ(rununattended(s, download, platform), static_cast<int>(Outcome::saved));
    const std::string name = "2021-03-04-15-06-07.csv";
    RunOptions verify;
    verify.verify = true;
    verify.folder = utf8text(folder);
    struct Step {
        const char* what;
        std::function<void()> change;
        Outcome outcome;
        std::string first;  // the first line printed
        std::string last = "archive not intact";
    };
    const Step steps[] = {
        {"intact", [] {}, Outcome::saved, "intact: " + name, "archive intact"},
        {"a byte changed",
         [&] {
             std::string text = content(name);
             text[3] = 'x';
             removefile(folder / name);
             replacefile(folder / name, text);
         },
         Outcome::notintact, "changed: " + name},
        {"removed", [&] { removefile(folder / name); }, Outcome::notintact, "missing: " + name},
        // Without a log there is no archive to call intact.
        {"the log removed too", [&] { removefile(folder / std::string(archivelog)); }, Outcome::notintact,
         "missing: " + name + "\nno archive log in this folder"},
        // A signal stops the check as it stops the other runs.
        {"stopped",
         [&] {
             replacefile(folder / "other.csv", "x");
             platform.stop = [] { return true; };
         },
         Outcome::cutoff, "missing: " + name + "\nthe check was stopped", "the check was stopped"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        std::fclose(output);
        output = std::tmpfile();
        platform.output = output;
        EXPECT_EQ(rununattended(s, verify, platform), static_cast<int>(step.outcome));
        EXPECT_TRUE(s.archivecheck.done);
        const std::string printed = contents(output);
        EXPECT_TRUE(printed.starts_with(step.first + "\n")) << printed;
        EXPECT_TRUE(printed.ends_with(step.last + "\n")) << printed;
    }
    platform.stop = nullptr;
    // A saved folder that has gone is no intact archive.
    verify.folder.reset();
    s.settings["folder"] = utf8text(folder / "gone");
    EXPECT_EQ(rununattended(s, verify, platform), static_cast<int>(Outcome::file));
    EXPECT_FALSE(s.archivecheck.folderfound);
    verify.folder = utf8text(folder);
#ifndef _WIN32
    std::fclose(output);
    output = std::fopen("/dev/full", "w");
    platform.output = output;
    EXPECT_EQ(rununattended(s, verify, platform), static_cast<int>(Outcome::failed));
#endif
}

INSTANTIATE_TEST_SUITE_P(Outcomes, UnattendedTest, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qan::test
