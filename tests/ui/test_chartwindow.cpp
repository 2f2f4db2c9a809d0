// The real chart window on Qt's offscreen platform, driven by the core's
// handlers: it opens, draws, holds the statistics as text, exports, and
// draws a burst of frames a few times, not once each.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QTableWidget>
#include <chrono>
#include <filesystem>
#include <random>

#include "app/chart.h"
#include "chart/series.h"
#include "chart/view.h"
#include "core/row.h"
#include "core/state.h"
#include "tests/support/qt_widgets.h"
#include "ui/chartwindow.h"
#include "ui/qtwindow.h"

namespace qan {
namespace {

using namespace std::chrono_literals;

Row printrow(const std::string& scale, const std::string& weight) {
    return {"2026-12-17", "09:30:05", scale, weight, "0.00"};
}

void settle(std::chrono::milliseconds time) {
    QElapsedTimer clock;
    clock.start();
    while (!clock.hasExpired(time.count())) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

class ChartWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::application();
        std::random_device random;
        do folder = std::filesystem::temp_directory_path() / ("qan-chartwindow-" + std::to_string(random()));
        while (!std::filesystem::create_directory(folder));
        s.settings["language"] = "en";
        s.settings["unit"] = "kg";
        s.settings["folder"] = folder.string();
        window = makeqtwindow(s);
        s.window = window.get();
        s.series = &series;
    }
    void TearDown() override {
        if (window && window->chart()) window->chart()->close();
        window.reset();
        std::filesystem::remove_all(folder);
    }

    QWidget* chartframe() {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == "chartwindow") return top;
        return nullptr;
    }
    template <typename Widget = QWidget>
    Widget* part(const char* name) {
        QWidget* frame = chartframe();
        Widget* found = frame ? frame->findChild<Widget*>(name) : nullptr;
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    int paints() { return part("chart")->property("paints").toInt(); }

    // The next event of the window's queue, after Qt has delivered what is waiting.
    std::optional<Event> next() {
        QApplication::processEvents();
        return window->takeevent([](const std::string& key) { return key.starts_with("-chart-"); });
    }

    // Chooses `path` in the file dialog the button opens and hands its event to the core.
    void choose(const char* button, const std::filesystem::path& path) {
        part<QAbstractButton>(button)->click();
        QFileDialog* dialog = chartframe()->findChild<QFileDialog*>("chart-file-dialog");
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(dialog->isVisible());
        dialog->selectFile(QString::fromStdString(path.string()));
        QMetaObject::invokeMethod(dialog, "accept");
        const std::optional<Event> event = next();
        ASSERT_TRUE(event);
        EXPECT_EQ(event->label, path.string());
        chartevent(s, *event);
    }

    void addpoints(int count) {
        const std::tm local{};
        for (int i = 0; i < count; ++i) {  // the weight climbs a tenth each
            at += 100ms;
            series.add(LivePoint{at, static_cast<std::int32_t>(999 + at.count() / 100), 0, 1, true}, "01", "kg", local);
            chartpass(s);
        }
    }

    std::filesystem::path folder;
    State s;
    Series series;
    std::chrono::milliseconds at{0};
    std::unique_ptr<Window> window;
};

TEST_F(ChartWindowTest, TheMenuOpensItAndItDrawsTheLiveWeightAndSaysIt) {
    // Not made before it is opened, live frames or not.
    addpoints(5);
    EXPECT_EQ(chartframe(), nullptr);
    openchart(s);
    ASSERT_TRUE(chartframe()->isVisible());
    EXPECT_EQ(chartframe()->windowTitle(), "Chart and statistics");
    settle(100ms);
    EXPECT_GT(paints(), 0);
    ChartView view;
    view.series = &series;
    const QString said = part("chart")->accessibleDescription();
    EXPECT_EQ(said.toStdString(), describechart(view));
    EXPECT_TRUE(said.contains("100.4")) << said.toStdString();
    // Newer values are said as they are drawn.
    addpoints(1);
    settle(100ms);
    EXPECT_TRUE(part("chart")->accessibleDescription().contains("100.5"));
    // A span pressed comes back as its event.
    part<QAbstractButton>("span-10")->click();
    const std::optional<Event> span = next();
    ASSERT_TRUE(span);
    EXPECT_EQ(span->key, chartspanevent);
    EXPECT_EQ(span->label, "10");
    chartevent(s, *span);
    EXPECT_TRUE(part<QAbstractButton>("span-10")->isChecked());
    EXPECT_FALSE(part<QAbstractButton>("span-60")->isChecked());
}

TEST_F(ChartWindowTest, TheTableHoldsTheStatisticsAsText) {
    s.extendedsettings = "<checktarget>10</checktarget><checklower>0.5</checklower><checkupper>0.5</checkupper>";
    s.journalrows = {printrow("01", "10.2"), printrow("01", "9.4"), printrow("02", "11")};
    openchart(s);
    // What the core shows raises no event of its own.
    EXPECT_FALSE(next());
    auto* table = part<QTableWidget>("statistics");
    EXPECT_EQ(table->accessibleName(), "Statistics");
    ASSERT_EQ(table->rowCount(), 2);
    ASSERT_EQ(table->columnCount(), 12);
    QStringList header, first;
    for (int column = 0; column < table->columnCount(); ++column) {
        header << table->horizontalHeaderItem(column)->text();
        first << table->item(0, column)->text();
    }
    EXPECT_EQ(header, QStringList({"Scale", "Unit", "Count", "Sum", "Mean", "Deviation", "Minimum", "Maximum", "Range",
                                   "Under", "In", "Over"}));
    EXPECT_EQ(first, QStringList({"01", "kg", "2", "19.6", "9.8", "0.57", "9.4", "10.2", "0.8", "1 (50.0 %)",
                                  "1 (50.0 %)", "0 (0.0 %)"}));
    EXPECT_EQ(table->item(1, 5)->text(), QString::fromUtf8("\u2013"));
    EXPECT_EQ(part<QLabel>("summary")->text(), "3 weighings, 2 groups");
    EXPECT_EQ(part<QLabel>("source")->text(), "Source: This run");
    // The second row chosen draws its histogram.
    table->setCurrentCell(1, 0);
    const std::optional<Event> group = next();
    ASSERT_TRUE(group);
    EXPECT_EQ(group->key, chartgroupevent);
    EXPECT_EQ(group->label, "1");
    chartevent(s, *group);
    EXPECT_EQ(part("histogram")->accessibleDescription(), "02 kg");
    EXPECT_EQ(table->currentRow(), 1);
    EXPECT_FALSE(next());
    // Made anew with fewer groups, the table shows the first.
    s.journalrows = {printrow("03", "1")};
    chartevent(s, Event{chartrecomputeevent, {}, {}, {}});
    EXPECT_EQ(table->rowCount(), 1);
    EXPECT_EQ(part("histogram")->accessibleDescription(), "03 kg");
    EXPECT_FALSE(next());
}

TEST_F(ChartWindowTest, ExportsWriteThePictureTheDrawingAndTheTable) {
    s.journalrows = {printrow("01", "10.2")};
    addpoints(20);
    openchart(s);
    settle(50ms);
    for (const char* name : {"chart.png", "chart.svg"}) choose("export-chart", folder / name);
    choose("export-statistics", folder / "statistics.csv");
    for (const char* name : {"chart.png", "chart.svg", "statistics.csv"}) {
        SCOPED_TRACE(name);
        EXPECT_GT(std::filesystem::file_size(folder / name), 100u);
    }
    EXPECT_NE(s.messages.find("The chart was exported: " + (folder / "chart.svg").string()), std::string::npos)
        << s.messages;
    EXPECT_NE(s.messages.find("The statistics were exported: " + (folder / "statistics.csv").string()),
              std::string::npos);
}

TEST_F(ChartWindowTest, ABurstOfFramesIsDrawnAFewTimesAndNotAtAllWhenClosed) {
    openchart(s);
    settle(100ms);
    const int before = paints();
    // Each frame as it comes from the line, Qt let to work between them.
    QElapsedTimer burst;
    burst.start();
    for (int frame = 0; frame < 100; ++frame) {
        addpoints(1);
        QApplication::processEvents();
    }
    const qint64 took = burst.elapsed();
    settle(150ms);
    const int drawn = paints() - before;
    EXPECT_GE(drawn, 1);
    // At most one each thirtieth of a second the burst took, and the last.
    EXPECT_LE(drawn, 3 + took / 33) << took << " ms";
    // Closed by the operator: its place comes back, and frames draw nothing.
    chartframe()->close();
    const std::optional<Event> closed = next();
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->key, chartclosedevent);
    EXPECT_TRUE(goodplace(closed->label)) << closed->label;
    const int shut = paints();
    window->chart()->changed();
    addpoints(100);
    settle(100ms);
    EXPECT_EQ(paints(), shut);
}

// At ten frames a second each frame comes after a quiet interval: it is
// drawn at once, not an interval later; one right after it waits for the
// interval's end.
TEST_F(ChartWindowTest, AFrameAfterAQuietIntervalIsDrawnAtOnce) {
    openchart(s);
    settle(100ms);
    const int before = paints();
    addpoints(1);
    settle(10ms);
    EXPECT_EQ(paints(), before + 1);
    addpoints(1);
    settle(5ms);
    EXPECT_EQ(paints(), before + 1);
    settle(60ms);
    EXPECT_EQ(paints(), before + 2);
}

TEST_F(ChartWindowTest, APlaceOnAScreenIsTakenAndOneOffItIsNot) {
    window->chart()->open("30,40,900,800");
    EXPECT_EQ(window->chart()->place(), "30,40,900,800");
    window->chart()->close();
    window->chart()->open("50000,50000,900,800");
    EXPECT_EQ(window->chart()->place(), "30,40,900,800");
    // The program's close sends no event.
    window->chart()->close();
    EXPECT_FALSE(next());
}

}  // namespace
}  // namespace qan
