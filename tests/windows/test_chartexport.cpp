// The chart's export from the Windows build, under Wine: both formats into a
// folder whose name the ANSI code page may not hold, through the wide file
// calls, and a target another program holds open, which stays as it was.
#include <gtest/gtest.h>
#include <windows.h>

#include <QColor>
#include <QImage>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "chart/export.h"
#include "platform/files.h"
#include "tests/support/qt_gui.h"

namespace qan::test {
namespace {

void bar(QPainter& painter, const QRectF& area) {
    painter.fillRect(QRectF(area.left(), area.top(), area.width() / 2, area.height()), QColor(0, 128, 0));
    painter.setPen(QPen(QColor(0, 0, 255), 2));
    painter.drawLine(QPointF(area.left() + 10, area.bottom() - 10), QPointF(area.right() - 10, area.top() + 10));
}

std::string contents(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class ChartExportWine : public ::testing::Test {
protected:
    void SetUp() override {
        guiapplication();
        folder = std::filesystem::temp_directory_path() / utf8path("qan-chart Łódź Müller");
        std::filesystem::remove_all(folder);
        ASSERT_TRUE(std::filesystem::create_directory(folder));
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::size_t files() const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
    }

    std::filesystem::path folder;
};

TEST_F(ChartExportWine, WritesBothFormatsIntoAFolderOfAnyName) {
    ASSERT_EQ(exportchart(folder / "Wägungen.png", QSizeF(120, 80), bar), "");
    QImage image;
    ASSERT_TRUE(image.loadFromData(QByteArray::fromStdString(contents(folder / "Wägungen.png")), "PNG"));
    EXPECT_EQ(image.size(), QSize(120, 80));
    EXPECT_EQ(image.pixelColor(20, 40), QColor(0, 128, 0));
    EXPECT_EQ(image.pixelColor(118, 78), QColor(255, 255, 255));

    ASSERT_EQ(exportchart(folder / "Wägungen.svg", QSizeF(120, 80), bar), "");
    const std::string svg = contents(folder / "Wägungen.svg");
    EXPECT_NE(svg.find("<line x1=\"10\" y1=\"70\" x2=\"110\" y2=\"10\""), std::string::npos) << svg;
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
    EXPECT_EQ(files(), 2u) << "no temporary file left";
}

// Windows refuses to replace a file another program has open, with the same
// "access denied" as for a read-only file; the operator is told it is open,
// and the file keeps its bytes, whatever the other handle shares. (Wine
// replaces a read-only file, where Windows refuses, so that is not shown
// here.)
TEST_F(ChartExportWine, ATargetHeldOpenStaysAsItWas) {
    struct Case {
        const char* name;
        DWORD sharing;  // the other program's
    };
    const Case cases[] = {
        {"held.png", 0},
        {"held.svg", 0},
        {"shared.png", FILE_SHARE_READ | FILE_SHARE_WRITE},
        {"sharedelete.png", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path target = folder / c.name;
        std::ofstream(target, std::ios::binary) << "before";
        const HANDLE held = CreateFileW(target.c_str(), GENERIC_READ, c.sharing, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        EXPECT_EQ(exportchart(target, QSizeF(120, 80), bar),
                  "The chart could not be exported: the file is open in another program");
        CloseHandle(held);
        EXPECT_EQ(contents(target), "before");
    }
    EXPECT_EQ(files(), std::size(cases)) << "no temporary file left";
}

}  // namespace
}  // namespace qan::test
