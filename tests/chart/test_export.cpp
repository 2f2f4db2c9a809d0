// The chart's export: a known drawing read back from both formats, and the
// targets that cannot be written, which leave nothing behind.
#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainterPath>
#include <QXmlStreamReader>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "chart/export.h"
#include "i18n/catalogue.h"
#include "tests/support/qt_gui.h"
#include "tests/support/workfolder.h"
#ifndef _WIN32
#include "tests/support/private_disk.h"
#endif

namespace qan::test {
namespace {

// A red bar in the top left quarter and a blue line across the whole chart.
void known(QPainter& painter, const QRectF& area) {
    painter.fillRect(QRectF(area.left(), area.top(), area.width() / 2, area.height() / 2), QColor(255, 0, 0));
    QPainterPath line;
    line.moveTo(area.left() + 10, area.bottom() - 10);
    line.lineTo(area.right() - 10, area.top() + 30);
    painter.setPen(QPen(QColor(0, 0, 255), 2));
    painter.drawPath(line);
}

std::string contents(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::string> names(const std::filesystem::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

class ChartExportTest : public WorkFolderTest {
protected:
    ChartExportTest() { guiapplication(); }
};

TEST_F(ChartExportTest, PngHoldsTheDrawingOnWhiteAtTheWindowsPixelRatio) {
    struct Case {
        const char* name;
        double ratio;
        int width, height, dotspermetre;
    } cases[] = {{"chart.png", 1, 200, 100, 3780},
                 {"Chart.PNG", 2, 400, 200, 7559},
                 {"sharp.png", 1.5, 300, 150, 5669},
                 {"noratio.png", std::numeric_limits<double>::quiet_NaN(), 200, 100, 3780},
                 {"zeroratio.png", 0, 200, 100, 3780}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChartExport options;
        options.pixelratio = c.ratio;
        ASSERT_EQ(exportchart(c.name, QSizeF(200, 100), known, options), "");
        QImage image;
        ASSERT_TRUE(image.loadFromData(QByteArray::fromStdString(contents(c.name)), "PNG"));
        EXPECT_EQ(image.size(), QSize(c.width, c.height));
        EXPECT_EQ(image.dotsPerMeterX(), c.dotspermetre);
        EXPECT_EQ(image.dotsPerMeterY(), c.dotspermetre);
        // The bar is drawn in the window's units, whatever the ratio.
        EXPECT_EQ(image.pixelColor(c.width / 4, c.height / 4), QColor(255, 0, 0));
        // Undrawn is white, not transparent.
        EXPECT_EQ(image.pixelColor(c.width - 2, c.height - 2), QColor(255, 255, 255));
        EXPECT_EQ(image.pixelColor(c.width * 3 / 4, c.height / 4).alpha(), 255);
    }
    EXPECT_EQ(names("."),
              (std::vector<std::string>{"Chart.PNG", "chart.png", "noratio.png", "sharp.png", "zeroratio.png"}))
        << "no temporary file left";
}

TEST_F(ChartExportTest, SvgIsXmlWithTitleDescriptionAndTheDrawnPath) {
    ChartExport options;
    options.title = "Weights of Müller & Co";
    options.description = "12 weighings <today>";
    ASSERT_EQ(exportchart("chart.svg", QSizeF(200, 100), known, options), "");
    const std::string svg = contents("chart.svg");
    QXmlStreamReader xml(QByteArray::fromStdString(svg));
    std::string title, description, root, viewbox;
    std::vector<std::string> paths;
    while (!xml.atEnd()) {
        if (!xml.readNext() || !xml.isStartElement()) continue;
        const QString name = xml.name().toString();
        if (root.empty()) {
            root = name.toStdString();
            viewbox = xml.attributes().value("viewBox").toString().toStdString();
        } else if (name == "title") {
            title = xml.readElementText().toStdString();
        } else if (name == "desc") {
            description = xml.readElementText().toStdString();
        } else if (name == "path") {
            paths.push_back(xml.attributes().value("d").toString().toStdString());
        }
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString() << "\n" << svg;
    EXPECT_EQ(root, "svg");
    EXPECT_EQ(viewbox, "0 0 200 100");
    EXPECT_EQ(title, "Weights of Müller & Co");
    EXPECT_EQ(description, "12 weighings <today>");
    bool line = false;
    for (const std::string& d : paths)
        line = line || (d.find("M10,90") != std::string::npos && d.find("L190,30") != std::string::npos);
    EXPECT_TRUE(line) << svg;
    EXPECT_EQ(names("."), std::vector<std::string>{"chart.svg"}) << "no temporary file left";
}

TEST_F(ChartExportTest, ReplacesAnExistingFileWhole) {
    std::ofstream("chart.svg", std::ios::binary) << std::string(100000, 'x');
    ASSERT_EQ(exportchart("chart.svg", QSizeF(50, 50), known), "");
    const std::string svg = contents("chart.svg");
    EXPECT_EQ(svg.find('x' + std::string(10, 'x')), std::string::npos);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
}

// The cause in the operator's language, and nothing left in the folder: no
// chart, no temporary file.
TEST_F(ChartExportTest, WhatCannotBeWrittenSaysWhyAndLeavesNothing) {
    installcatalogues();
    const double infinity = std::numeric_limits<double>::infinity();
    const double notanumber = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* path;
        QSizeF size;
        const char* english;
        const char* german;
    } cases[] = {
        {"missing/chart.png",
         {200, 100},
         "The chart could not be exported: the folder does not exist",
         "Das Diagramm konnte nicht exportiert werden: der Ordner existiert nicht"},
        {"missing/chart.svg",
         {200, 100},
         "The chart could not be exported: the folder does not exist",
         "Das Diagramm konnte nicht exportiert werden: der Ordner existiert nicht"},
        {"chart.pdf",
         {200, 100},
         "The chart could not be exported: the file name ends in neither .png nor .svg",
         "Das Diagramm konnte nicht exportiert werden: der Dateiname endet weder auf .png noch auf .svg"},
        {"chart",
         {200, 100},
         "The chart could not be exported: the file name ends in neither .png nor .svg",
         "Das Diagramm konnte nicht exportiert werden: der Dateiname endet weder auf .png noch auf .svg"},
        {"chart.png",
         {0, 100},
         "The chart could not be exported: the picture could not be drawn",
         "Das Diagramm konnte nicht exportiert werden: das Bild konnte nicht gezeichnet werden"},
        {"chart.png",
         {100000, 100},
         "The chart could not be exported: the picture could not be drawn",
         "Das Diagramm konnte nicht exportiert werden: das Bild konnte nicht gezeichnet werden"},
        {"chart.svg",
         {200, 0},
         "The chart could not be exported: the picture could not be drawn",
         "Das Diagramm konnte nicht exportiert werden: das Bild konnte nicht gezeichnet werden"},
        {"chart.svg",
         {1e12, 100},
         "The chart could not be exported: the picture could not be drawn",
         "Das Diagramm konnte nicht exportiert werden: das Bild konnte nicht gezeichnet werden"},
        {"chart.png",
         {infinity, 100},
         "The chart could not be exported: the picture could not be drawn",
         "Das Diagramm konnte nicht exportiert werden: das Bild konnte nicht gezeichnet werden"},
        {"chart.svg",
         {200, notanumber},
         "The chart could not be exported: the picture could not be drawn",
         "Das Diagramm konnte nicht exportiert werden: das Bild konnte nicht gezeichnet werden"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        for (const char* language : {"en", "de"}) {
            selectcatalogue(language);
            EXPECT_EQ(exportchart(c.path, c.size, known), std::string(language) == "de" ? c.german : c.english);
        }
        EXPECT_EQ(names("."), std::vector<std::string>{"locale"});
    }
}

#ifndef _WIN32
TEST_F(ChartExportTest, AReadOnlyOrFullDiskSaysWhyAndLeavesNothing) {
    const std::filesystem::path disk = folder / "disk";
    std::filesystem::create_directory(disk);
    struct Case {
        Disk kind;
        const char* path;
        const char* said;
    } cases[] = {
        {Disk::readonly, "chart.png", "The chart could not be exported: the folder or the file is read-only"},
        {Disk::readonly, "chart.svg", "The chart could not be exported: the folder or the file is read-only"},
        {Disk::full, "chart.png", "The chart could not be exported: the disk is full"},
        {Disk::full, "chart.svg", "The chart could not be exported: the disk is full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto result = withprivatedisk(disk, c.kind, [&] {
            std::string said = exportchart(c.path, QSizeF(400, 300), known);
            for (const std::string& name : names(".")) said += "\n" + name;
            return said;
        });
        if (!result) GTEST_SKIP() << "no mounts of its own here";
        // The full disk holds only the filler it was filled with.
        EXPECT_EQ(*result, std::string(c.said) + (c.kind == Disk::full ? "\nfiller" : ""));
    }
}
#endif

}  // namespace
}  // namespace qan::test
