#include <gtest/gtest.h>

#include <algorithm>

#include "platform/encoding.h"
#include "records/journal.h"
#include "tests/records/records_fixture.h"
#include "tests/support/file_limit.h"
#include "tests/support/frames.h"

namespace qan::test {
namespace {

using namespace std::chrono_literals;

class JournalTest : public RecordsTest {
protected:
    // As when the display shows a live weight.
    JournalTest() { s.weightcurrent = true; }
    void addweight(const std::string& weight) {
        s.weight = weight;
        action_add(s);
    }
    std::string journal() const { return content("QAN.csv"); }
    std::string lastlog() const { return loglines().back(); }
};

constexpr const char* stamp = "\"2021-03-04\";\"15:06:07\";";

TEST_F(JournalTest, PrintAppendsOneRowPerPress) {
    struct Case {
        std::string weight, taraweight, scalenumber, row;
    };
    const Case cases[] = {
        {"12.34", "0.00", "01", "\"01\";\"12.34\";\"0.00\"\r\n"},
        // Before any live frame.
        {"0", "0", "00", "\"00\";\"0\";\"0\"\r\n"},
    };
    std::string expected;
    for (const Case& c : cases) {
        s.messages.clear();
        s.weight = c.weight;
        s.taraweight = c.taraweight;
        s.scalenumber = c.scalenumber;
        action_print(s);
        expected += stamp + c.row;
        EXPECT_EQ(journal(), expected);
        EXPECT_EQ(loglines(), std::vector<std::string>{"data saved in " + pathof("QAN.csv")});
    }
    EXPECT_EQ(window.text["weight"], "PRINT");
    // Shown without a pause of the loop.
    EXPECT_TRUE(clock.sleeps.empty());
    EXPECT_EQ(s.weightheld, clock.uptime() + 1s);
}

TEST_F(JournalTest, AddAddTotalWritesTheSeriesAndSwitchesTheButtons) {
    addweight("500");
    EXPECT_EQ(window.background["-flag-add-"], "#FF0");
    EXPECT_FALSE(window.disabled.at("-total-"));
    EXPECT_TRUE(window.disabled.at("-print-"));
    addweight("250");
    EXPECT_EQ(window.text["weight"], "ADD");
    EXPECT_EQ(loglines(), (std::vector<std::string>{"Add 500kg (Total: 500kg)", "Add 250kg (Total: 750kg)"}));
    EXPECT_TRUE(files().empty());

    action_total(s);
    EXPECT_EQ(journal(), std::string(stamp) + "\"00\";\"750\"\r\n" + "\"\";\"\";\"1\";\"500\"\r\n" +
                             "\"\";\"\";\"2\";\"250\"\r\n");
    EXPECT_EQ(loglines(), (std::vector<std::string>{"Add 500kg (Total: 500kg)", "Add 250kg (Total: 750kg)",
                                                    "Total: 750kg", "data saved in " + pathof("QAN.csv")}));
    EXPECT_EQ(window.text["weight"], "TOTAL");
    EXPECT_EQ(window.background["-flag-add-"], "#000");
    EXPECT_FALSE(window.disabled.at("-print-"));
    EXPECT_TRUE(window.disabled.at("-total-"));
    EXPECT_EQ(s.total, 0);
    EXPECT_TRUE(s.add.empty());
}

TEST_F(JournalTest, AddOfZeroFirstLeavesTheButtonsAndTotalStillWritesIt) {
    addweight("0");
    EXPECT_EQ(s.add, std::vector<std::string>{"0"});
    EXPECT_EQ(window.disabled.count("-total-"), 0u);
    EXPECT_EQ(window.disabled.count("-print-"), 0u);
    EXPECT_EQ(lastlog(), "Add 0kg (Total: 0kg)");
    action_total(s);
    EXPECT_EQ(journal(), std::string(stamp) + "\"00\";\"0\"\r\n\"\";\"\";\"1\";\"0\"\r\n");
}

TEST_F(JournalTest, SumBackToZeroKeepsTheButtonsAndAllowsPrint) {
    addweight("500");
    addweight("-500");
    EXPECT_EQ(s.total, 0);
    EXPECT_TRUE(window.disabled.at("-print-"));
    EXPECT_FALSE(window.disabled.at("-total-"));
    action_print(s);
    EXPECT_EQ(journal(), std::string(stamp) + "\"00\";\"-500\";\"0\"\r\n");
    action_total(s);
    EXPECT_EQ(journal(), std::string(stamp) + "\"00\";\"-500\";\"0\"\r\n" + stamp + "\"00\";\"0\"\r\n" +
                             "\"\";\"\";\"1\";\"500\"\r\n\"\";\"\";\"2\";\"-500\"\r\n");
}

TEST_F(JournalTest, PrintIsRefusedWhileASeriesIsOpen) {
    addweight("500");
    action_print(s);
    EXPECT_EQ(lastlog(), "Error: save total-weight first");
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(window.text["weight"], "ADD");
}

TEST_F(JournalTest, WeightsWithDecimalsAreSummedExactly) {
    struct Case {
        std::vector<std::string> weights;
        std::string total;
    };
    const Case cases[] = {
        {{"0.1", "0.2"}, "0.3"},  {{"500", "0.25"}, "500.25"}, {{"0.10", "1"}, "1.10"},
        {{"1.5", "-1.5"}, "0.0"}, {{"-0.007"}, "-0.007"},      {{"0.1", "0.02", "0.003"}, "0.123"},
    };
    for (const Case& c : cases) {
        s.messages.clear();
        for (const std::string& weight : c.weights) addweight(weight);
        EXPECT_EQ(lastlog(), "Add " + c.weights.back() + "kg (Total: " + c.total + "kg)");
        s.messages.clear();
        action_total(s);
        EXPECT_EQ(loglines(),
                  (std::vector<std::string>{"Total: " + c.total + "kg", "data saved in " + pathof("QAN.csv")}));
        EXPECT_NE(journal().find("\"00\";\"" + c.total + "\"\r\n"), std::string::npos) << c.total;
        EXPECT_EQ(s.total, 0);
    }
}

TEST_F(JournalTest, AWeightThatIsNoNumberChangesNothing) {
    for (const std::string weight : {"Error", "", "1.", ".5", "-.5", "1.2.3", "--1", "12a", "1.5 ", "0.0000000001"}) {
        s.messages.clear();
        s.weight = weight;
        EXPECT_THROW(action_add(s), std::runtime_error) << weight;
        EXPECT_EQ(loglines(), std::vector<std::string>{"Add failed: weight is not a number"}) << weight;
    }
    EXPECT_EQ(s.total, 0);
    EXPECT_TRUE(s.add.empty());
    EXPECT_EQ(window.background.count("-flag-add-"), 0u);
}

// The total is kept exactly in 64 bits; an Add whose sum would not fit is
// refused like a weight that is no number, and the series stays as it was.
TEST_F(JournalTest, AnAddBeyondWhatTheTotalHoldsChangesNothing) {
    const std::vector<std::vector<std::string>> series = {
        {"9000000000000000000", "900000000000000000"},  // the sum
        {"0.000000001", "9300000000"},                  // the second weight scaled to nine decimals
        {"9300000000", "0.000000001"},                  // the total scaled to nine decimals
        {"-9000000000000000000", "-900000000000000000"},
    };
    for (const auto& weights : series) {
        SCOPED_TRACE(weights.back());
        addweight(weights.front());
        const std::int64_t total = s.total;
        const int decimals = s.totaldecimals;
        s.weight = weights.back();
        EXPECT_THROW(action_add(s), std::runtime_error);
        EXPECT_EQ(lastlog(), "Add failed: weight is not a number");
        EXPECT_EQ(s.total, total);
        EXPECT_EQ(s.totaldecimals, decimals);
        EXPECT_EQ(s.add, std::vector<std::string>{weights.front()});
        action_total(s);
    }
}

TEST_F(JournalTest, AFailedWriteReportsFileErrorAndKeepsTheSeries) {
    addweight("500");
    losefolder();
    action_total(s);
    EXPECT_EQ(lastlog(), "File-Error: the folder does not exist");
    EXPECT_EQ(s.total, 500);
    EXPECT_EQ(s.add, std::vector<std::string>{"500"});
    EXPECT_TRUE(window.disabled.at("-print-"));
    EXPECT_FALSE(window.disabled.at("-total-"));
    EXPECT_EQ(window.background["-flag-add-"], "#000");
    EXPECT_EQ(window.text["weight"], "TOTAL");

    // The endpoint serves only rows the file holds.
    EXPECT_TRUE(s.journalrows.empty());

    std::filesystem::create_directories(folder);
    action_total(s);
    EXPECT_EQ(journal(), std::string(stamp) + "\"00\";\"500\"\r\n\"\";\"\";\"1\";\"500\"\r\n");
    const std::vector<Row> written = {{"2021-03-04", "15:06:07", "00", "500"}, {"", "", "1", "500"}};
    EXPECT_EQ(s.journalrows, written);

    losefolder();
    action_print(s);
    EXPECT_EQ(lastlog(), "File-Error: the folder does not exist");
    EXPECT_EQ(s.journalrows, written);
}

// On a full disk the append is cut short: no partial row may stay, and the
// series stays open, so the Total repeated once there is room writes it once.
TEST_F(JournalTest, ATotalCutShortByAFullDiskLeavesNoPartialRowAndIsWrittenOnceWhenRepeated) {
    SKIP_WITHOUT_FILE_LIMIT();
    s.weight = "12.34";
    action_print(s);
    const std::string printed = journal();
    addweight("500");
    addweight("250");
    s.messages.clear();
    const std::string result = withfilelimit(printed.size() + 20, [this] {
        action_total(s);
        const std::string first = s.messages;
        const std::string stillopen = std::to_string(s.total) + " " + std::to_string(s.add.size());
        liftfilelimit();
        action_total(s);
        return first + stillopen + "\n" + journal();
    });
    const std::string series =
        std::string(stamp) + "\"00\";\"750\"\r\n" + "\"\";\"\";\"1\";\"500\"\r\n" + "\"\";\"\";\"2\";\"250\"\r\n";
    EXPECT_EQ(result, "File-Error\nTotal: 750kg\n750 2\n" + printed + series);
    EXPECT_EQ(journal(), printed + series);
}

TEST_F(JournalTest, ARowThePlatformEncodingCannotHoldIsAFileError) {
    usenativeencoding("windows-1252");
    s.scalenumber = "\u0141\u00f3";
    action_print(s);
    usenativeencoding("");
    EXPECT_EQ(lastlog(), "File-Error");
    EXPECT_TRUE(files().empty());
}

class WeightLinesTest : public ConnectedTest {};

// Every line that carries a weight carries the unit the operator chose, the
// diagnostic line of a live frame included.
TEST_F(WeightLinesTest, CarryTheChosenUnit) {
    for (const std::string unit : {"kg", "t"}) {
        SCOPED_TRACE(unit);
        s.settings["unit"] = unit;
        out.str("");
        port->feedframe(Live{.weight = "001234", .decimals = '2', .scale = "01"}.text());
        drain();
        EXPECT_EQ(window.text["weight"], "12.34" + unit);
        s.messages.clear();
        action_add(s);
        action_add(s);
        action_total(s);
        const auto debug = debuglines();
        EXPECT_NE(std::find(debug.begin(), debug.end(), "Weight: 12.34" + unit), debug.end());
        EXPECT_EQ(loglines(), (std::vector<std::string>{"Add 12.34" + unit + " (Total: 12.34" + unit + ")",
                                                        "Add 12.34" + unit + " (Total: 24.68" + unit + ")",
                                                        "Total: 24.68" + unit, "data saved in " + pathof("QAN.csv")}));
    }
}

}  // namespace
}  // namespace qan::test
