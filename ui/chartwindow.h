// The "Chart and statistics" window as the core sees it: the core tells it
// what to show; the operator's choices come back as events of the main
// window, in its queue, each a key below with its choice as the label.
// The real one is Qt Widgets (ui/qtchartwindow.*), opened from the main
// window's menu; tests use a fake. The runs without a window have none.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "chart/view.h"

namespace qan {

// The View menu's item that opens it.
inline constexpr const char* chartmenuitem = "Chart and statistics";

// The span button pressed: its seconds, "10", "60" or "600".
inline constexpr const char* chartspanevent = "-chart-span-";
// The source of the statistics: this run's journal rows, today's journal, a
// file (its path, UTF-8, chosen in the window's file dialog).
inline constexpr const char* chartrunevent = "-chart-run-";
inline constexpr const char* charttodayevent = "-chart-today-";
inline constexpr const char* chartfileevent = "-chart-file-";
inline constexpr const char* chartrecomputeevent = "-chart-recompute-";
// A row of the table chosen for the histogram: its number from 0.
inline constexpr const char* chartgroupevent = "-chart-group-";
// The name chosen in the save dialogs: the chart (".png" or ".svg"), the statistics (".csv").
inline constexpr const char* chartexportevent = "-chart-export-";
inline constexpr const char* statisticsexportevent = "-chart-csv-";
// The operator closed the window; the label is its place, "x,y,w,h".
inline constexpr const char* chartclosedevent = "-chart-closed-";

// The statistics as the window shows them: all of it text, read out as shown.
struct StatisticsShown {
    std::string source;   // "This run", "Today", the file's name
    std::string summary;  // the weighings and groups, the rows skipped, or why nothing could be read
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;  // one a group
    std::size_t group = 0;                       // the row whose histogram is drawn
    HistogramView histogram;
};

class ChartWindow {
public:
    virtual ~ChartWindow() = default;

    // Shows it, or raises it when it is open; at `place` ("x,y,w,h") when
    // that is on a screen, else where the system puts it.
    virtual void open(const std::string& place) = 0;
    virtual bool isopen() const = 0;
    // Its place now, "x,y,w,h".
    virtual std::string place() const = 0;
    // What the chart draws; the series it points to outlives the window.
    virtual void setview(const ChartView& view) = 0;
    // The series has new points: the chart is drawn again soon, not once each.
    virtual void changed() = 0;
    virtual void setstatistics(const StatisticsShown& shown) = 0;
    // Writes the chart as it is drawn now into `path`; empty when written,
    // else the operator's line why not.
    virtual std::string exportchart(const std::filesystem::path& path) = 0;
    // Closes it without a chartclosedevent.
    virtual void close() = 0;
};

}  // namespace qan
