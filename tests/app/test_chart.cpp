// The chart window's handlers on the fake window: what the core shows, the
// operator's choices coming back, the exports, the place kept in the file.
#include <filesystem>
#include <string>
#include <vector>

#include "app/chart.h"
#include "app/loop.h"
#include "chart/series.h"
#include "i18n/catalogue.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "records/csv.h"
#include "settings/settingsfile.h"
#include "tests/support/workfolder.h"
#include "ui/chartwindow.h"
#include "ui/textwindow.h"

namespace qan::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* check = "<checktarget>10</checktarget><checklower>0.5</checklower><checkupper>0.5</checkupper>";

Row printrow(const std::string& date, const std::string& scale, const std::string& weight) {
    return {date, "09:30:05", scale, weight, "0.00"};
}

class ChartTest : public WorkFolderTest {
protected:
    FakeChartWindow& chart = window.chartwindow;

    void run(std::deque<Queued> events) {
        window.events = std::move(events);
        main(s);
    }
    const StatisticsShown& shown() const { return chart.statistics.back(); }
    std::string today() { return formattime(clock.localtime(), "%Y-%m-%d"); }
    static std::string settingstext(const std::string& basic, const std::string& extended) {
        return "<?xml version=\"1.0\"?>\n<settings><basic>" + basic + "</basic><extended>" + extended +
               "</extended></settings>\n";
    }
};

TEST_F(ChartTest, TheMenuOpensTheWindowOnceAndRaisesItAfter) {
    run({chartmenuitem, timeoutevent, chartmenuitem});
    ASSERT_EQ(chart.opens.size(), 2u);
    EXPECT_EQ(chart.views, 1);
    EXPECT_EQ(chart.view.span, 60s);
    EXPECT_FALSE(chart.view.band);
    ASSERT_EQ(chart.statistics.size(), 1u);
    EXPECT_EQ(shown().source, "This run");
    EXPECT_EQ(shown().summary, "No weighings");
    EXPECT_TRUE(shown().rows.empty());
}

TEST_F(ChartTest, NothingOfItWithoutAChartWindow) {
    window.haschart = false;
    s.journalrows = {printrow("2021-03-04", "01", "1")};
    run({chartmenuitem, {chartspanevent, "10"}, chartrecomputeevent, {chartclosedevent, "1,2,300,400"}});
    EXPECT_TRUE(chart.opens.empty());
    EXPECT_TRUE(chart.statistics.empty());
    EXPECT_EQ(chart.views, 0);
    EXPECT_FALSE(std::filesystem::exists(std::string(settingsfile)));
    // The runs without a screen have none at all.
    TextWindow text([] { return std::nullopt; }, {}, [](std::chrono::milliseconds) {}, stderr, false);
    EXPECT_EQ(text.chart(), nullptr);
}

TEST_F(ChartTest, ASpanPressedIsTheSpanShownAndAnUnknownOneChangesNothing) {
    const std::vector<std::pair<std::string, std::chrono::milliseconds>> cases = {
        {"10", 10s}, {"600", 600s}, {"7", 600s}, {"", 600s}, {"60", 60s}};
    for (const auto& [pressed, span] : cases) {
        SCOPED_TRACE(pressed);
        run({chartmenuitem, {chartspanevent, pressed}});
        EXPECT_EQ(chart.view.span, span);
    }
}

TEST_F(ChartTest, TheStatisticsOfTheChosenSourceAreShownAsText) {
    s.extendedsettings = check;
    s.journalrows = {printrow("2020-01-01", "01", "10.2"), printrow("2020-01-01", "01", "9.4"),
                     printrow("2020-01-01", "02", "11")};
    replacefile("QAN.csv", csvtext({printrow(today(), "03", "10"), printrow("2020-01-01", "03", "99")}) + "damaged\r\n");
    replacefile("chosen.csv", csvtext({printrow("2020-01-01", "04", "1.5"), printrow("2020-01-01", "04", "2.5")}) +
                                "bad\r\nbad\r\nbad\r\n");
    struct Case {
        Queued event;
        std::string source, summary;
        std::vector<std::vector<std::string>> rows;
    };
    const std::vector<Case> cases = {
        {chartmenuitem,
         "This run",
         "3 weighings, 2 groups",
         {{"01", "kg", "2", "19.6", "9.8", "0.57", "9.4", "10.2", "0.8", "1 (50.0 %)", "1 (50.0 %)", "0 (0.0 %)"},
          {"02", "kg", "1", "11", "11", "\u2013", "11", "11", "0", "0 (0.0 %)", "0 (0.0 %)", "1 (100.0 %)"}}},
        {charttodayevent,
         "Today",
         "1 weighing, 1 group; 1 row skipped",
         {{"03", "kg", "1", "10", "10", "\u2013", "10", "10", "0", "0 (0.0 %)", "1 (100.0 %)", "0 (0.0 %)"}}},
        {{chartfileevent, (folder / "chosen.csv").string()},
         "chosen.csv",
         "2 weighings, 1 group; 3 rows skipped",
         {{"04", "kg", "2", "4.0", "2.0", "0.71", "1.5", "2.5", "1.0", "2 (100.0 %)", "0 (0.0 %)", "0 (0.0 %)"}}},
        {{chartfileevent, (folder / "missing.csv").string()}, "missing.csv", "", {}},
        {chartrunevent, "This run", "3 weighings, 2 groups", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event.key);
        // The program's end closes the window: each run opens it first.
        run({chartmenuitem, c.event});
        EXPECT_EQ(shown().source, c.source);
        if (c.source == "missing.csv") {
            EXPECT_TRUE(shown().summary.starts_with("The statistics could not be made")) << shown().summary;
            EXPECT_TRUE(shown().rows.empty());
            continue;
        }
        EXPECT_EQ(shown().summary, c.summary);
        if (!c.rows.empty()) {
            EXPECT_EQ(shown().rows, c.rows);
        }
        EXPECT_EQ(shown().header.back(), "Over");
    }
    // Check-weighing's band in the chart and the histogram, the mean beside it.
    ASSERT_TRUE(chart.view.band);
    EXPECT_DOUBLE_EQ(chart.view.band->lower, 9.5);
    EXPECT_DOUBLE_EQ(chart.view.band->upper, 10.5);
    ASSERT_TRUE(shown().histogram.band);
    EXPECT_DOUBLE_EQ(*shown().histogram.mean, 9.8);
    std::size_t counted = 0;
    for (std::size_t count : shown().histogram.counts) counted += count;
    EXPECT_EQ(counted, 2u);
    EXPECT_EQ(shown().histogram.edges.size(), shown().histogram.counts.size() + 1);
    // The second group's histogram on its choice; a row that is not there shows the first.
    run({chartmenuitem, {chartgroupevent, "1"}});
    EXPECT_EQ(shown().group, 1u);
    EXPECT_DOUBLE_EQ(*shown().histogram.mean, 11);
    run({chartmenuitem, {chartgroupevent, "5"}});
    EXPECT_EQ(shown().group, 0u);
}

TEST_F(ChartTest, AJournalRowWrittenMakesTheStatisticsOfThisRunOrTodayAnewButNotOfAFile) {
    replacefile("chosen.csv", csvtext({printrow("2020-01-01", "04", "1.5")}));
    s.weightcurrent = true;
    s.weight = "3.5";
    for (const Queued& source : {Queued(chartrunevent), Queued(charttodayevent),
                                 Queued(chartfileevent, (folder / "chosen.csv").string())}) {
        SCOPED_TRACE(source.key);
        chart.statistics.clear();
        // Made at the open, at the choice, and after the Print only for the journal's.
        run({chartmenuitem, source, timeoutevent, "-print-", timeoutevent});
        const bool anew = source.key != chartfileevent;
        ASSERT_EQ(chart.statistics.size(), anew ? 3u : 2u);
        if (anew) {
            EXPECT_NE(chart.statistics[2].summary, chart.statistics[1].summary);
        }
    }
}

TEST_F(ChartTest, ANewLivePointAsksForARepaintOnceAndOnlyWhileOpen) {
    Series series;
    s.series = &series;
    const std::tm local = clock.localtime();
    series.add(LivePoint{1000ms, 100, 0, 1}, "01", "kg", local);
    chartpass(s);
    EXPECT_EQ(chart.changes, 0) << "closed";
    openchart(s);
    chartpass(s);
    EXPECT_EQ(chart.changes, 0) << "the point it opened with";
    series.add(LivePoint{1100ms, 101, 0, 1}, "01", "kg", local);
    chartpass(s);
    chartpass(s);
    EXPECT_EQ(chart.changes, 1);
    EXPECT_EQ(chart.view.series, &series);
    // A new line starts the series anew: its first point is new too.
    series.clear();
    series.add(LivePoint{1100ms, 5, 0, 1}, "02", "kg", local);
    chartpass(s);
    EXPECT_EQ(chart.changes, 2);
    closechart(s);
    series.add(LivePoint{1200ms, 6, 0, 1}, "02", "kg", local);
    chartpass(s);
    EXPECT_EQ(chart.changes, 2);
}

TEST_F(ChartTest, ExportsSayTheirResultInTheLog) {
    s.journalrows = {printrow("2020-01-01", "01", "10.2")};
    run({chartmenuitem, {chartexportevent, "chart.svg"}});
    EXPECT_EQ(chart.exports, std::vector<std::filesystem::path>{"chart.svg"});
    EXPECT_TRUE(logged("The chart was exported: chart.svg")) << s.messages;
    chart.exportproblem = "The chart could not be exported: the folder does not exist";
    run({chartmenuitem, {chartexportevent, "missing/chart.png"}});
    EXPECT_TRUE(logged(chart.exportproblem)) << s.messages;
    EXPECT_FALSE(logged("The chart was exported: missing/chart.png"));

    run({chartmenuitem, {statisticsexportevent, "statistics.csv"}});
    EXPECT_TRUE(logged("The statistics were exported: statistics.csv")) << s.messages;
    EXPECT_NE(readfile("statistics.csv").find("10.2"), std::string::npos);
    run({chartmenuitem, {statisticsexportevent, "missing/statistics.csv"}});
    EXPECT_TRUE(logged("The statistics could not be exported: the folder does not exist")) << s.messages;
    EXPECT_FALSE(std::filesystem::exists("missing"));
}

TEST_F(ChartTest, ThePlaceIsWrittenToTheFileOnDiskAtTheCloseAndTakenAtTheNextOpen) {
    writefile(settingstext("<language>en</language><unit>kg</unit>", "<keep>this</keep><!-- a note -->"));
    // Unsaved settings in memory stay unsaved.
    s.settings["unit"] = "t";
    s.extendedsettings = "<keep>this</keep><!-- a note -->";
    // The place the close sent, not one the fake gives at the program's end.
    chart.at = "none";
    run({chartmenuitem, {chartclosedevent, "10,20,800,600"}});
    const SettingsContent disk = parsesettings(readback());
    EXPECT_EQ(disk.problem, "");
    EXPECT_EQ(disk.basic.get("unit"), "kg");
    EXPECT_EQ(disk.extended, "<keep>this</keep><!-- a note --><chartwindow>10,20,800,600</chartwindow>");
    // A later save keeps it.
    EXPECT_EQ(extendedsetting(s.extendedsettings, "chartwindow"), "10,20,800,600");
    // The key is replaced, not repeated; bad places are not written.
    for (const char* bad : {"1,2,3", "a,b,c,d", "0,0,50,50", "0,0,800,600,1", "0,0,800,", "", "1e3,0,800,600"}) {
        SCOPED_TRACE(bad);
        savechartplace(s, bad);
        EXPECT_EQ(parsesettings(readback()).extended, disk.extended);
    }
    openchart(s);
    EXPECT_EQ(chart.opens.back(), "10,20,800,600");
    // The program's exit with the window open keeps its place too.
    chart.at = "30,40,900,700";
    run({"Exit"});
    EXPECT_FALSE(chart.shown);
    EXPECT_EQ(chart.closes, 2);
    EXPECT_EQ(parsesettings(readback()).basic.get("unit"), "kg");
    EXPECT_EQ(extendedsetting(parsesettings(readback()).extended, "chartwindow"), "30,40,900,700");
    // A bad place in the file is not given to the window.
    s.extendedsettings = "<chartwindow>0,0,5,5</chartwindow>";
    openchart(s);
    EXPECT_EQ(chart.opens.back(), "");
}

TEST_F(ChartTest, AFileThatCannotBeWrittenBackIsLeftAsItIsAndSaidOnce) {
    const std::string damaged = "<settings><basic><unit>kg</basic></settings>";
    writefile(damaged);
    run({chartmenuitem, {chartclosedevent, "10,20,800,600"}, chartmenuitem});
    EXPECT_EQ(readback(), damaged);
    EXPECT_EQ(readback(), damaged);
    std::size_t told = 0;
    for (const std::string& line : loglines()) told += line.starts_with("The chart window's place could not be saved");
    EXPECT_EQ(told, 1u);
    // No file: nothing written, nothing said.
    std::filesystem::remove(std::string(settingsfile));
    savechartplace(s, "10,20,800,600");
    EXPECT_FALSE(std::filesystem::exists(std::string(settingsfile)));
    EXPECT_EQ(told, 1u);
}

TEST_F(ChartTest, ABadCheckWeighingSettingIsSaidOnceAndLeavesItOff) {
    s.extendedsettings = "<checktarget>10</checktarget><checklower>1</checklower>";
    s.journalrows = {printrow("2020-01-01", "01", "10")};
    run({chartmenuitem, chartrecomputeevent, chartrecomputeevent});
    EXPECT_EQ(loglines(), std::vector<std::string>{"Check-weighing is off: checkupper is not set"});
    EXPECT_FALSE(chart.view.band);
    EXPECT_EQ(shown().header.back(), "Range");
}

// The menu item and check-weighing's problems in the operator's language.
TEST_F(ChartTest, InGermanTheMenuItemOpensItAndTheProblemsAreGerman) {
    installcatalogues();
    selectcatalogue("de");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<checktarget>10</checktarget><checklower>1</checklower>",
         "Die Kontrollwägung ist aus: checkupper ist nicht gesetzt"},
        {"<checktarget>zehn</checktarget><checklower>1</checklower><checkupper>1</checkupper>",
         "Die Kontrollwägung ist aus: checktarget ist kein Gewicht: \"zehn\""},
        {"<checktarget>10</checktarget><checklower>-1</checklower><checkupper>1</checkupper>",
         "Die Kontrollwägung ist aus: checklower ist kein Gewicht von 0 oder mehr: \"-1\""},
    };
    for (const auto& [extended, line] : cases) {
        SCOPED_TRACE(line);
        s.extendedsettings = extended;
        run({"Diagramm und Statistik"});
        EXPECT_TRUE(logged(line)) << s.messages;
    }
    EXPECT_EQ(chart.opens.size(), cases.size());
    EXPECT_EQ(shown().source, "Dieser Lauf");
    EXPECT_EQ(shown().summary, "Keine Wägungen");
}

}  // namespace
}  // namespace qan::test
