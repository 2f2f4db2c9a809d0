#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "core/state.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "records/csv.h"
#include "statistics/statistics.h"
#include "tests/records/records_fixture.h"

namespace qan::test {
namespace {

// A Print row as the journal writes it: the values put together with blanks
// and cut at each blank, so a blank scale number spreads over fields.
Row printrow(const std::string& scale, const std::string& weight, const std::string& date = "2021-03-04") {
    return splitfields(date + " 09:30:05 " + scale + " " + weight + " 0.00");
}
Row totalrow(const std::string& scale, const std::string& sum, const std::string& date = "2021-03-04") {
    return splitfields(date + " 09:31:00 " + scale + " " + sum);
}
Row addedrow(int number, const std::string& weight) {
    return splitfields("  " + std::to_string(number) + " " + weight);
}
// A download row as a memory record becomes one: "'" and the record number,
// date, time, the signed weight, the unit, the second number, the ID, "'"
// and the article, cut at each blank.
Row downloadrow(const std::string& weight, const std::string& unit, const std::string& number = "00001") {
    return splitfields("'" + number + " 16.12.2026 09:30:05 " + weight + " " + unit + " 42 ID001 'FLOUR TYPE 405");
}

std::vector<Row> prints(const std::vector<std::string>& weights, const std::string& scale = "01") {
    std::vector<Row> rows;
    for (const std::string& weight : weights) rows.push_back(printrow(scale, weight));
    return rows;
}

std::vector<std::string> repeated(std::size_t count, const std::string& weight) {
    return std::vector<std::string>(count, weight);
}

struct GroupCase {
    const char* name;
    std::vector<std::string> weights;
    int decimals;
    std::string sum, mean, deviation, minimum, maximum, range;
};

TEST(Statistics, OneGroupIsExactOnTheDecimalTexts) {
    std::vector<std::string> tie = repeated(15, "0");
    tie.push_back("1");
    // Its square is no binary fraction: 0.45 exactly.
    std::vector<std::string> ninetwentieths = repeated(63, "1");
    const std::vector<std::string> twos = repeated(162, "2");
    ninetwentieths.insert(ninetwentieths.end(), twos.begin(), twos.end());
    std::vector<std::string> opposite = repeated(50000, "999999.999");
    const std::vector<std::string> negative = repeated(50000, "-999999.999");
    opposite.insert(opposite.end(), negative.begin(), negative.end());
    const std::vector<GroupCase> cases = {
        {"negative", {"-12.50", "-12.40", "-12.70"}, 2, "-37.60", "-12.53", "0.153", "-12.70", "-12.40", "0.30"},
        {"whole numbers, the mean's half away from zero", {"3", "5", "4", "6"}, 0, "18", "5", "1.3", "3", "6", "3"},
        {"three decimals", {"1.234", "1.236"}, 3, "2.470", "1.235", "0.0014", "1.234", "1.236", "0.002"},
        {"mixed decimals scale to the most",
         {"10", "10.5", "10.25"},
         2,
         "30.75",
         "10.25",
         "0.250",
         "10.00",
         "10.50",
         "0.50"},
        {"one weighing", {"7.5"}, 1, "7.5", "7.5", "\u2013", "7.5", "7.5", "0.0"},
        {"a negative mean's half away from zero", {"-0.1", "-0.2"}, 1, "-0.3", "-0.2", "0.07", "-0.2", "-0.1", "0.1"},
        {"a mean below half is no negative zero", {"-1", "0", "0"}, 0, "-1", "0", "0.6", "-1", "0", "1"},
        {"a deviation exactly on a half rounds up", tie, 0, "1", "0", "0.3", "0", "1", "1"},
        {"a deviation of 0.45 exactly rounds up", ninetwentieths, 0, "387", "2", "0.5", "1", "2", "1"},
        {"no spread", repeated(100000, "999999.999"), 3, "99999999900.000", "999999.999", "0.0000", "999999.999",
         "999999.999", "0.000"},
        {"100 000 of the largest weights, half of them negative", opposite, 3, "0.000", "0.000", "1000004.9990",
         "-999999.999", "999999.999", "1999999.998"},
    };
    for (const GroupCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Statistics result = statistics(sampleofrows(prints(c.weights), "kg"));
        ASSERT_EQ(result.groups.size(), 1u);
        const GroupStatistics& g = result.groups[0];
        EXPECT_EQ(g.scalenumber, "01");
        EXPECT_EQ(g.unit, "kg");
        EXPECT_EQ(g.count, c.weights.size());
        EXPECT_EQ(g.decimals, c.decimals);
        EXPECT_EQ(g.sum, c.sum);
        EXPECT_EQ(g.mean, c.mean);
        EXPECT_EQ(g.deviation, c.deviation);
        EXPECT_EQ(g.minimum, c.minimum);
        EXPECT_EQ(g.maximum, c.maximum);
        EXPECT_EQ(g.range, c.range);
        EXPECT_FALSE(g.checked);
    }
}

TEST(Statistics, NoWeighingIsNoGroup) {
    const Statistics result = statistics(sampleofrows({}, "kg"));
    EXPECT_EQ(result.kind, SampleKind::empty);
    EXPECT_EQ(result.rows, 0u);
    EXPECT_TRUE(result.groups.empty());
}

TEST(Statistics, EachScaleAndUnitIsAGroupOfItsOwn) {
    // A blank scale number spreads the row over three more fields.
    std::vector<Row> rows = {printrow("02", "5"), printrow("01", "1.5"), printrow("  ", "3"), printrow("02", "7")};
    Statistics journal = statistics(sampleofrows(rows, "t"));
    ASSERT_EQ(journal.groups.size(), 3u);
    EXPECT_EQ(journal.groups[0].scalenumber, "  ");
    EXPECT_EQ(journal.groups[0].sum, "3");
    EXPECT_EQ(journal.groups[1].scalenumber, "01");
    EXPECT_EQ(journal.groups[1].sum, "1.5");
    EXPECT_EQ(journal.groups[2].scalenumber, "02");
    EXPECT_EQ(journal.groups[2].count, 2u);
    EXPECT_EQ(journal.groups[2].mean, "6");
    for (const GroupStatistics& g : journal.groups) EXPECT_EQ(g.unit, "t");
    // A download's rows say their unit; " t" spreads over two fields.
    const Statistics download =
        statistics(sampleofrows({downloadrow("1234", "kg"), downloadrow("-50", " t"), downloadrow("+66", "kg")}, ""));
    EXPECT_EQ(download.kind, SampleKind::download);
    ASSERT_EQ(download.groups.size(), 2u);
    EXPECT_EQ(download.groups[0].unit, "kg");
    EXPECT_EQ(download.groups[0].sum, "1300");
    EXPECT_EQ(download.groups[1].unit, "t");
    EXPECT_EQ(download.groups[1].sum, "-50");
}

TEST(Statistics, TheAddedWeightsOfATotalAreItsWeighingsNotTheSum) {
    const std::vector<Row> rows = {printrow("01", "1.00"), totalrow("02", "5.50"), addedrow(1, "2.25"),
                                   addedrow(2, "3.25"), printrow("01", "3.00")};
    const Sample sample = sampleofrows(rows, "kg");
    EXPECT_EQ(sample.kind, SampleKind::journal);
    EXPECT_EQ(sample.rows, 5u);
    EXPECT_EQ(sample.skipped, 0u);
    const Statistics result = statistics(sample);
    ASSERT_EQ(result.groups.size(), 2u);
    EXPECT_EQ(result.groups[0].sum, "4.00");
    EXPECT_EQ(result.groups[1].scalenumber, "02");
    EXPECT_EQ(result.groups[1].count, 2u);
    EXPECT_EQ(result.groups[1].sum, "5.50");
}

TEST(Statistics, DamagedRowsAreCountedAndSkipped) {
    struct Case {
        const char* name;
        std::string text;
        SampleKind kind;
        std::size_t rows, skipped, weighings;
    };
    const std::string print = csvbytes({printrow("01", "2.5")});
    const std::string download = csvbytes({downloadrow("1234", "kg")});
    const std::vector<Case> cases = {
        {"a journal",
         print +
             "garbage\r\n"
             "\"2021-03-04\";\"09:30:05\";\"01\";\"abc\";\"0\"\r\n"
             "\"unterminated\r\n"
             "\r\n" +
             csvbytes({printrow("01", "1.2345"), printrow("01", "1234567890"), addedrow(1, "2")}) + print +
             csvbytes({downloadrow("5", "kg")}),
         SampleKind::journal, 10, 8, 2},
        {"a download, its first row damaged", "\"x\"\r\n" + download + csvbytes({printrow("01", "2.5")}) + download,
         SampleKind::download, 4, 2, 2},
        {"the line ends of a spreadsheet's save, the last row without one",
         "\"2021-03-04\";\"09:30:05\";\"01\";\"1.5\";\"0\"\n\"2021-03-04\";\"09:30:05\";\"01\";\"2.5\";\"0\"",
         SampleKind::journal, 2, 0, 2},
        {"nothing but damage", "a\r\nb\r\n", SampleKind::empty, 2, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Sample sample = sampleoftext(c.text, "kg");
        EXPECT_EQ(sample.kind, c.kind);
        EXPECT_EQ(sample.rows, c.rows);
        EXPECT_EQ(sample.skipped, c.skipped);
        EXPECT_EQ(sample.weighings.size(), c.weighings);
        const Statistics result = statistics(sample);
        EXPECT_EQ(result.skipped, c.skipped);
        EXPECT_EQ(result.rows, c.rows);
    }
}

struct CheckCase {
    const char* name;
    std::string extended;
    bool on;
    std::string problem;
};

TEST(Statistics, CheckSettingsAreReadOrRefusedWithAMessage) {
    const std::vector<CheckCase> cases = {
        {"none", "", false, ""},
        {"an empty target", "<checktarget/><checklower>x</checklower>", false, ""},
        {"a whole setting", "<checktarget>10.00</checktarget><checklower>0.5</checklower><checkupper>0.25</checkupper>",
         true, ""},
        {"a target that is no number",
         "<checktarget>ten</checktarget><checklower>0</checklower><checkupper>0</checkupper>", false,
         "checktarget is not a weight: \"ten\""},
        {"a tolerance missing", "<checktarget>10</checktarget><checklower>1</checklower>", false,
         "checkupper is not set"},
        {"a negative tolerance", "<checktarget>10</checktarget><checklower>-1</checklower><checkupper>1</checkupper>",
         false, "checklower is not a weight of 0 or more: \"-1\""},
        {"a decimal comma", "<checktarget>10,5</checktarget><checklower>1</checklower><checkupper>1</checkupper>",
         false, "checktarget is not a weight: \"10,5\""},
        {"a section that is not well-formed", "<checktarget>10", false, ""},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CheckSettings check = checksettings(c.extended);
        EXPECT_EQ(check.on, c.on);
        EXPECT_EQ(check.problem, c.problem);
    }
    const CheckSettings check = checksettings(cases[2].extended);
    EXPECT_EQ(check.target, "10.00");
    EXPECT_EQ(check.lower, "9.50");
    EXPECT_EQ(check.upper, "10.25");
}

TEST(Statistics, CheckWeighingCountsWeighingsOnATolerancesEdgeAsIn) {
    const CheckSettings check =
        checksettings("<checktarget>10</checktarget><checklower>0.5</checklower><checkupper>0.005</checkupper>");
    ASSERT_TRUE(check.on);
    struct Case {
        const char* name;
        std::vector<std::string> weights;
        std::size_t under, in, over;
        std::string undershare, inshare, overshare;
    };
    std::vector<std::string> sixteen = repeated(15, "10");
    sixteen.push_back("9.4");
    const std::vector<Case> cases = {
        {"both edges and beyond", {"9.49", "9.50", "10.005", "10.006", "10"}, 1, 3, 1, "20.0", "60.0", "20.0"},
        {"fewer decimals than the limits", {"9.4", "9.5", "10.0", "10.1"}, 1, 2, 1, "25.0", "50.0", "25.0"},
        {"thirds", {"9", "10", "10"}, 1, 2, 0, "33.3", "66.7", "0.0"},
        {"a share exactly on a half", sixteen, 1, 15, 0, "6.3", "93.8", "0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Statistics result = statistics(sampleofrows(prints(c.weights), "kg"), check);
        ASSERT_EQ(result.groups.size(), 1u);
        const GroupStatistics& g = result.groups[0];
        EXPECT_TRUE(g.checked);
        EXPECT_EQ(g.check.under, c.under);
        EXPECT_EQ(g.check.in, c.in);
        EXPECT_EQ(g.check.over, c.over);
        EXPECT_EQ(g.check.undershare, c.undershare);
        EXPECT_EQ(g.check.inshare, c.inshare);
        EXPECT_EQ(g.check.overshare, c.overshare);
    }
}

TEST(Statistics, HistogramBinsHaveRoundEdges) {
    struct Case {
        const char* name;
        std::vector<std::string> weights;
        std::size_t most;
        std::vector<Bin> bins;
    };
    const std::vector<Case> cases = {
        {"tenths for weights of hundredths",
         {"9.50", "9.59", "9.60", "10.26", "10.2"},
         10,
         {{"9.50", "9.60", 2},
          {"9.60", "9.70", 1},
          {"9.70", "9.80", 0},
          {"9.80", "9.90", 0},
          {"9.90", "10.00", 0},
          {"10.00", "10.10", 0},
          {"10.10", "10.20", 0},
          {"10.20", "10.30", 2}}},
        {"negative weights start their bin below them",
         {"-1.5", "-0.5", "0.4"},
         10,
         {{"-1.5", "-1.0", 1}, {"-1.0", "-0.5", 0}, {"-0.5", "0.0", 1}, {"0.0", "0.5", 1}}},
        {"a width of two", {"0", "3"}, 2, {{"0", "2", 1}, {"2", "4", 1}}},
        {"one weighing", {"7.5"}, 10, {{"7.5", "7.6", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Sample sample = sampleofrows(prints(c.weights), "kg");
        const std::vector<Bin> bins = histogram(sample, statistics(sample).groups.at(0), c.most);
        ASSERT_EQ(bins.size(), c.bins.size());
        for (std::size_t i = 0; i < bins.size(); ++i) {
            EXPECT_EQ(bins[i].from, c.bins[i].from) << i;
            EXPECT_EQ(bins[i].to, c.bins[i].to) << i;
            EXPECT_EQ(bins[i].count, c.bins[i].count) << i;
        }
    }
}

// A real output folder of its own; the clock says 2021-03-04.
using StatisticsFiles = RecordsTest;

TEST_F(StatisticsFiles, TodayIsTheJournalsRowsOfTheClocksDate) {
    EXPECT_EQ(todaysample(s).kind, SampleKind::empty);
    const std::vector<Row> rows = {printrow("01", "1", "2021-03-03"),
                                   totalrow("01", "5", "2021-03-03"),
                                   addedrow(1, "5"),
                                   printrow("01", "2"),
                                   totalrow("01", "7"),
                                   addedrow(1, "3"),
                                   addedrow(2, "4"),
                                   printrow("01", "9", "2021-03-05")};
    appendfile(folder / "QAN.csv", csvtext(rows) + "damaged\r\n");
    const Sample today = todaysample(s);
    EXPECT_EQ(today.kind, SampleKind::journal);
    EXPECT_EQ(today.rows, 5u);
    EXPECT_EQ(today.skipped, 1u);
    const Statistics result = statistics(today);
    ASSERT_EQ(result.groups.size(), 1u);
    EXPECT_EQ(result.groups[0].count, 3u);
    EXPECT_EQ(result.groups[0].sum, "9");
    // This run's rows, whatever their date.
    s.journalrows = rows;
    EXPECT_EQ(statistics(runsample(s)).groups.at(0).count, 6u);
}

TEST_F(StatisticsFiles, AChosenFileIsAJournalOrADownload) {
    appendfile(folder / "journal.csv", csvtext({printrow("01", "1.5"), printrow("01", "2.5")}));
    appendfile(folder / "download.csv", csvtext({downloadrow("1234", "kg"), downloadrow("-34", "kg", "    2")}));
    const Sample journal = filesample(s, folder / "journal.csv");
    EXPECT_EQ(journal.kind, SampleKind::journal);
    EXPECT_EQ(statistics(journal).groups.at(0).sum, "4.0");
    const Sample download = filesample(s, folder / "download.csv");
    EXPECT_EQ(download.kind, SampleKind::download);
    EXPECT_EQ(download.skipped, 0u);
    const Statistics result = statistics(download);
    ASSERT_EQ(result.groups.size(), 1u);
    EXPECT_EQ(result.groups[0].scalenumber, "");
    EXPECT_EQ(result.groups[0].sum, "1200");
    EXPECT_THROW(filesample(s, folder / "none.csv"), std::system_error);
    EXPECT_THROW(filesample(s, folder), std::system_error);
}

// In the system's encoding, as the journal and the downloads: "–" is the
// ANSI code page's byte on Windows.
TEST_F(StatisticsFiles, TheExportIsInTheFormOfTheOtherFiles) {
    const CheckSettings check =
        checksettings("<checktarget>2</checktarget><checklower>0.5</checklower><checkupper>0.5</checkupper>");
    std::vector<Row> rows = prints({"1.5", "2.5", "3"});
    rows.push_back(printrow("02", "-4"));
    const Statistics result = statistics(sampleofrows(rows, "kg"), check);
    exportstatistics(folder / "statistics.csv", result);
    EXPECT_EQ(
        readfile(folder / "statistics.csv"),
        tonative(
            "\"scale\";\"unit\";\"count\";\"sum\";\"mean\";\"deviation\";\"minimum\";\"maximum\";\"range\";"
            "\"under\";\"in\";\"over\";\"under %\";\"in %\";\"over %\"\r\n"
            "\"01\";\"kg\";\"3\";\"7.0\";\"2.3\";\"0.76\";\"1.5\";\"3.0\";\"1.5\";\"0\";\"2\";\"1\";\"0.0\";\"66.7\";"
            "\"33.3\"\r\n"
            "\"02\";\"kg\";\"1\";\"-4\";\"-4\";\"\xE2\x80\x93\";\"-4\";\"-4\";\"0\";\"1\";\"0\";\"0\";\"100.0\";"
            "\"0.0\";\"0.0\"\r\n"));
    // Without check-weighing its columns stay, empty.
    const Statistics unchecked = statistics(sampleofrows({printrow("01", "1")}, "kg"));
    const std::string uncheckedrow =
        "\"01\";\"kg\";\"1\";\"1\";\"1\";\"\xE2\x80\x93\";\"1\";\"1\";\"0\";\"\";\"\";\"\";\"\";\"\";\"\"\r\n";
    exportstatistics(folder / "statistics.csv", unchecked);
    EXPECT_EQ(readfile(folder / "statistics.csv").substr(123), tonative(uncheckedrow));
#ifndef _WIN32
    // Windows' ANSI code page on Linux too (the Windows build's Qt has no
    // code page by name, and there tonative is that code page already).
    usenativeencoding("windows-1252");
    exportstatistics(folder / "statistics.csv", unchecked);
    usenativeencoding("");
    EXPECT_EQ(readfile(folder / "statistics.csv").substr(123),
              "\"01\";\"kg\";\"1\";\"1\";\"1\";\"\x96\";\"1\";\"1\";\"0\";\"\";\"\";\"\";\"\";\"\";\"\"\r\n");
#endif
    EXPECT_THROW(exportstatistics(folder / "gone" / "statistics.csv", result), std::system_error);
}

}  // namespace
}  // namespace qan::test
