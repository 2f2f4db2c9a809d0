// A chart window for core tests: what the core told it, recorded.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "ui/chartwindow.h"

namespace qan::test {

class FakeChartWindow : public ChartWindow {
public:
    // The place each open was given.
    std::vector<std::string> opens;
    bool shown = false;
    std::string at = "40,50,700,500";
    ChartView view;
    int views = 0;
    int changes = 0;
    std::vector<StatisticsShown> statistics;
    std::vector<std::filesystem::path> exports;
    // What exportchart answers.
    std::string exportproblem;
    int closes = 0;

    void open(const std::string& place) override {
        opens.push_back(place);
        shown = true;
    }
    bool isopen() const override { return shown; }
    std::string place() const override { return at; }
    void setview(const ChartView& shownview) override {
        view = shownview;
        ++views;
    }
    void changed() override { ++changes; }
    void setstatistics(const StatisticsShown& shownstatistics) override { statistics.push_back(shownstatistics); }
    std::string exportchart(const std::filesystem::path& path) override {
        exports.push_back(path);
        return exportproblem;
    }
    void close() override {
        ++closes;
        shown = false;
    }
};

}  // namespace qan::test
