// A memory download over the pty: the simulator's awkward records through
// the real port, the reader and the download into the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "link/connection.h"
#include "link/exchange.h"
#include "link/qtport.h"
#include "link/reader.h"
#include "tests/port/qt_application.h"
#include "tests/port/scalesim_process.h"
#include "tests/support/core_fixture.h"

namespace qan::test {
namespace {

class PtyDownloadTest : public CoreTest {
protected:
    static void SetUpTestSuite() { qtapplication(); }

    // Read Data from a simulator that plays these lines as its memory; the
    // record numbers of the file's rows.
    std::vector<std::string> recordnumbers(const std::vector<std::string>& lines) {
        const std::string records =
            (std::filesystem::temp_directory_path() / ("qan-records-" + std::to_string(::getpid()) + ".txt")).string();
        {
            std::ofstream file(records);
            for (const std::string& line : lines) file << line << "\n";
            EXPECT_TRUE(file.flush());
        }
        ScaleSim sim({"--rate", "50", "--record-file", records});
        s.makeport = makeqtport;
        window.inputs["comport"] = sim.path();
        window.inputs["folder"] = sim.folder().string();
        connectdisconnect(s, window.inputs);
        EXPECT_TRUE(s.isRun);
        readrequest(s, window.inputs);
        drain([&] { return s.mode == "show" && s.trials == 0; }, 200);
        std::filesystem::remove(records);
        std::ifstream file(sim.folder() / "2021-03-04-15-06-07.csv", std::ios::binary);
        std::vector<std::string> numbers;
        for (std::string row; std::getline(file, row);) numbers.push_back(row.substr(0, row.find(';')));
        return numbers;
    }
};

TEST_F(PtyDownloadTest, TheMixedRecordsBecomeTheRowsOfTheFile) {
    ScaleSim sim({"--rate", "50", "--records", "0", "--mixed", "on"});
    s.makeport = makeqtport;
    window.inputs["comport"] = sim.path() + " - simulated scale";
    window.inputs["folder"] = sim.folder().string();
    connectdisconnect(s, window.inputs);
    ASSERT_TRUE(s.isRun);
    readrequest(s, window.inputs);
    drain([&] { return s.mode == "show" && s.trials == 0; }, 200);

    const auto lines = loglines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "5 dataset(s) received, + 1 trash "), lines.end());
    std::ifstream file(sim.folder() / "2021-03-04-15-06-07.csv", std::ios::binary);
    const std::string csv((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The first record, split at every blank of its text; its 16-character
    // group ends in two blanks, so two empty fields.
    const std::string first =
        "\"'00001\";\"04.03.2021\";\"15:06:07\";\"1234\";\"kg\";\"12\";\"ID001\";\"'FLOUR\";\"TYPE\";\"405\";\"\";\"\"\r\n";
    EXPECT_EQ(csv.substr(0, first.size()), first);
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 5);
    EXPECT_NE(csv.find("\"-50\""), std::string::npos);    // the minus sign kept
    EXPECT_NE(csv.find("\"+1234\""), std::string::npos);  // the plus sign put in front unchanged
    EXPECT_EQ(csv.find("0000X"), std::string::npos);      // the invalid record is trash
    EXPECT_NE(csv.find("\"'LAST\""), std::string::npos);  // the record ending in "OK" is a row too
    EXPECT_EQ(csv.find("XY"), std::string::npos);         // only 66 characters of a 68-character record
}

// A record one character short on the line, and an article text ending in
// "OK": the loss is counted and every other record is a row.
TEST_F(PtyDownloadTest, ARecordShortOfACharacterAndAnArticleEndingInOkLoseNoOtherRecord) {
    const auto record = [](const std::string& number, const std::string& article) {
        return number + " 04.03.2021 15:06:07  001234 kg  00012 ID001 " + article;
    };
    const auto numbers =
        recordnumbers({record("00001", "FIRST           "), record("00002", "SECOND          ").erase(40, 1),
                       record("00003", "A4 GRID NOTEBOOK"), record("00004", "FOURTH          ")});

    const auto lines = loglines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "3 dataset(s) received, + 1 trash "), lines.end());
    EXPECT_EQ(numbers, (std::vector<std::string>{"\"'00001\"", "\"'00003\"", "\"'00004\""}));
}

// Records of a legal length whose layout does not hold, from the
// simulator's record file: trash, and the download goes on.
TEST_F(PtyDownloadTest, RecordsThatOnlyHaveARecordsLengthAreTrash) {
    const auto record = [](const std::string& number, const std::string& weight) {
        return number + " 04.03.2021 15:06:07  " + weight + " kg  00012 ID001 ARTICLE         ";
    };
    const auto numbers = recordnumbers({record("00001", "001234"), record("00002", "001234").insert(29, "00"),
                                        record("00003", "001234").insert(2, "zz"), record("00004", "      "),
                                        record("00005", "00x234"), record("00006", "001234")});

    EXPECT_TRUE(s.isRun);
    EXPECT_EQ(s.download.end, ReadEnd::scale);
    EXPECT_EQ(s.download.trash, 4u);
    EXPECT_EQ(numbers, (std::vector<std::string>{"\"'00001\"", "\"'00006\""}));
}

TEST_F(PtyDownloadTest, ADeviceThatVanishesMidDownloadLeavesTheRowsInARescueFile) {
    ScaleSim sim({"--rate", "50", "--records", "20", "--vanish-after", "8"});
    s.makeport = makeqtport;
    window.inputs["comport"] = sim.path();
    window.inputs["folder"] = sim.folder().string();
    connectdisconnect(s, window.inputs);
    ASSERT_TRUE(s.isRun);
    readrequest(s, window.inputs);
    drain([] { return false; }, 400);

    EXPECT_FALSE(s.isRun);
    EXPECT_EQ(s.mode, "show");
    EXPECT_TRUE(s.received_dataset.empty());
    std::ifstream file(sim.folder() / "2021-03-04-15-06-07-rescued.csv", std::ios::binary);
    ASSERT_TRUE(file.is_open());
    const std::string csv((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 8);
    const auto lines = loglines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "broken data saved in " + (sim.folder() / "2021-03-04-15-06-07-rescued.csv").string()),
              lines.end());
}

TEST_F(PtyDownloadTest, DeleteAllDataIsConfirmedByTheScale) {
    for (const char* answer : {"ok", "glued"}) {
        SCOPED_TRACE(answer);
        ScaleSim sim({"--rate", "50", "--delete-delay", "0.3", "--delete-answer", answer});
        s.makeport = makeqtport;
        s.messages.clear();
        s.settings["folder"] = sim.folder().string();
        window.inputs["comport"] = sim.path();
        connectdisconnect(s, window.inputs);
        ASSERT_TRUE(s.isRun);
        deleterequest(s);
        drain([&] { return s.mode == "show" && s.trials == 0; }, 300);
        const auto lines = loglines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "delete OK"), lines.end());
        // The archive log has its row, naming no download: none came before.
        EXPECT_TRUE(s.deletelogged);
        std::ifstream log(sim.folder() / "QAN-archive.csv", std::ios::binary);
        std::string row;
        std::getline(log, row);
        EXPECT_TRUE(row.find(";\"delete-confirmed\";\"\";") != std::string::npos) << row;
        EXPECT_FALSE(window.disabled.at("-del-"));
        connectdisconnect(s, window.inputs);
    }
}

}  // namespace
}  // namespace qan::test
