#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdlib>

#include "chart/paint.h"
#include "tests/chart/clockat.h"
#include "tests/chart/knownseries.h"
#include "tests/support/qt_widgets.h"

namespace qan::test {
namespace {

using namespace std::chrono_literals;

// Anti-aliased edges blend into the background; a pixel counts when it is
// this close to the colour.
bool near(QRgb pixel, const QColor& color, int tolerance = 60) {
    return std::abs(qRed(pixel) - color.red()) + std::abs(qGreen(pixel) - color.green()) +
               std::abs(qBlue(pixel) - color.blue()) <=
           tolerance;
}

// Some pixel within `radius` of (x, y) has the colour.
bool around(const QImage& image, double x, double y, const QColor& color, int radius = 1) {
    const int cx = static_cast<int>(x), cy = static_cast<int>(y);
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
            if (image.valid(cx + dx, cy + dy) && near(image.pixel(cx + dx, cy + dy), color)) return true;
    return false;
}

int countin(const QImage& image, const QRectF& area, const QColor& color) {
    int count = 0;
    const QRect rect = area.toRect().intersected(image.rect());
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) count += near(image.pixel(x, y), color) ? 1 : 0;
    return count;
}

class ChartPaint : public ::testing::Test {
protected:
    ChartPaint() {
        application();
        // The Total is before the view: not drawn.
        addknownseries(series);
    }

    // Paints `view` into a new image and returns the mapping the painter used.
    ChartMapping paint(const ChartView& view, QImage& image) {
        image = QImage(800, 400, QImage::Format_ARGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        const QPen pen = painter.pen();
        paintchart(painter, QRectF(image.rect()), view);
        // The painter is handed back as it came.
        EXPECT_EQ(painter.pen(), pen);
        EXPECT_FALSE(painter.hasClipping());
        const ChartMapping map = chartmapping(QRectF(image.rect()), view, painter.font());
        EXPECT_TRUE(painter.end());
        // QAN_CHART_IMAGES=FOLDER keeps the pictures to look at.
        if (const char* keep = std::getenv("QAN_CHART_IMAGES")) {
            const QString name = QString::fromUtf8(keep) + "/" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                                 QString::number(painted++) + ".png";
            EXPECT_TRUE(image.save(name)) << name.toStdString();
        }
        return map;
    }

    QPointF at(const ChartMapping& map, std::size_t i) const { return {map.x(series[i].at), map.y(series[i].value())}; }

    Series series;
    int painted = 0;
    const ChartColors& colors = chartcolors();
};

TEST_F(ChartPaint, TheLinePassesThroughItsPointsInTheStateTheyWereIn) {
    QImage image;
    const ChartMapping map = paint(ChartView{&series, 60s, {}, {}}, image);
    ASSERT_EQ(map.from, 100s);
    ASSERT_EQ(map.to, 160s);
    EXPECT_NEAR(map.x(100s), map.plot.left(), 1e-9);
    EXPECT_NEAR(map.x(160s), map.plot.right(), 1e-9);
    EXPECT_LE(map.weight.low, 10.0);
    EXPECT_GE(map.weight.high, 20.0);
    EXPECT_GT(map.plot.width(), 600);
    EXPECT_GT(map.plot.height(), 250);
    for (const std::size_t i : {20u, 100u, 330u, 380u, 520u, 590u}) {
        const QPointF p = at(map, i);
        EXPECT_TRUE(around(image, p.x(), p.y(), colors.ready)) << i;
        EXPECT_FALSE(around(image, p.x(), p.y(), colors.notready)) << i;
    }
    // Dashed: along the stretch most samples hit a dash, none is the ready colour.
    int dashes = 0, samples = 0;
    for (std::size_t i = 202; i < 298; i += 4) {
        const QPointF a = at(map, i), b = at(map, i + 1);
        for (const double t : {0.0, 0.5}) {
            const QPointF p = a + (b - a) * t;
            ++samples;
            dashes += around(image, p.x(), p.y(), colors.notready) ? 1 : 0;
            EXPECT_FALSE(around(image, p.x(), p.y(), colors.ready)) << i;
        }
    }
    EXPECT_GE(dashes, samples / 2) << samples;
    EXPECT_LT(dashes, samples) << "not dashed";
}

TEST_F(ChartPaint, MarksStandAtTheirTimes) {
    QImage image;
    const ChartMapping map = paint(ChartView{&series, 60s, {}, {}}, image);
    const double middle = map.plot.center().y();
    for (const auto time : {115s, 140s}) {
        const double x = map.x(time);
        EXPECT_TRUE(near(image.pixel(static_cast<int>(x), static_cast<int>(middle)), colors.mark) ||
                    near(image.pixel(static_cast<int>(x) + 1, static_cast<int>(middle)), colors.mark))
            << time.count();
        EXPECT_FALSE(around(image, x - 6, middle, colors.mark, 2)) << time.count();
        EXPECT_FALSE(around(image, x + 6, middle, colors.mark, 2)) << time.count();
        // Its letter beside it at the top.
        EXPECT_GT(countin(image, QRectF(x + 2, map.plot.top(), 14, 20), colors.mark), 3) << time.count();
    }
    // The Total before the view: no line at the plot's left edge but the axis.
    EXPECT_FALSE(around(image, map.plot.left() + 3, middle, colors.mark, 1));
    // The tare change: a triangle on the bottom edge.
    const double tare = map.x(series[450].at);
    EXPECT_TRUE(around(image, tare, map.plot.bottom() - 2, colors.tare));
    EXPECT_FALSE(around(image, tare - 10, map.plot.bottom() - 2, colors.tare));
}

TEST_F(ChartPaint, TheBandIsShadedAndItsTargetDrawn) {
    QImage plain, banded;
    const ChartMapping without = paint(ChartView{&series, 60s, {}, {}}, plain);
    const ChartMapping map = paint(ChartView{&series, 60s, Band{15, 14, 16}, {}}, banded);
    EXPECT_EQ(map.plot, without.plot);
    // Early on the line is far below the band.
    const double x = map.x(series[80].at);
    const QRgb inside = banded.pixel(static_cast<int>(x), static_cast<int>(map.y(15.5)));
    EXPECT_FALSE(near(inside, colors.background, 10));
    EXPECT_GT(qBlue(inside), qRed(inside) + 20);
    EXPECT_EQ(plain.pixel(static_cast<int>(x), static_cast<int>(map.y(15.5))), colors.background.rgb());
    EXPECT_TRUE(near(banded.pixel(static_cast<int>(x), static_cast<int>(map.y(17.5))), colors.background, 10));
    EXPECT_TRUE(around(banded, x, map.y(15), colors.target));
}

TEST_F(ChartPaint, AnEmptyOrFlatSeriesStillGetsAnAxis) {
    Series empty;
    QImage image;
    ChartMapping map = paint(ChartView{&empty, 60s, {}, {}}, image);
    EXPECT_EQ(map.weight.low, 0);
    EXPECT_EQ(map.weight.high, 1);
    // "No live weight yet" in the middle; no line anywhere.
    QRectF centre(map.plot.center() - QPointF(120, 15), QSizeF(240, 30));
    EXPECT_GT(countin(image, centre, colors.text), 20);
    EXPECT_EQ(countin(image, map.plot, colors.ready), 0);

    // The same with points out of sight.
    map = paint(ChartView{&series, 10s, {}, 500s}, image);
    EXPECT_GT(countin(image, centre, colors.text), 20);

    Series flat;
    for (int i = 0; i < 50; ++i) {
        LivePoint p;
        p.at = std::chrono::milliseconds(i * 100);
        p.weight = 1234;
        p.decimals = 2;
        p.ready = true;
        flat.add(p, "01", "kg", clockat());
    }
    map = paint(ChartView{&flat, 10s, {}, {}}, image);
    EXPECT_LT(map.weight.low, 12.34);
    EXPECT_GT(map.weight.high, 12.34);
    EXPECT_GT(map.y(12.34), map.plot.top() + 10);
    EXPECT_LT(map.y(12.34), map.plot.bottom() - 10);
    EXPECT_TRUE(around(image, map.x(2s), map.y(12.34), colors.ready));
    EXPECT_EQ(countin(image, centre.translated(0, -60), colors.text), 0);
}

// Ten minutes at ten frames a second in the 10 min span, a trace that moves
// in every frame (a sawtooth): the raster engine gets the long line in
// pieces, and no piece may leave a column of the plot without its line.
TEST(ChartPaintPieces, TenMinutesOfAMovingTraceLeaveNoColumnWithoutTheLine) {
    application();
    Series moving;
    for (int i = 0; i <= 6000; ++i) {
        LivePoint p;
        p.at = 100s + std::chrono::milliseconds(i * 100);
        p.ready = true;
        p.weight = -(i % 200);
        moving.add(p, "01", "kg", clockat());
    }
    QImage image(800, 330, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    const ChartView view{&moving, 600s, {}, {}};
    paintchart(painter, QRectF(image.rect()), view);
    const ChartMapping map = chartmapping(QRectF(image.rect()), view, painter.font());
    ASSERT_TRUE(painter.end());
    const int first = static_cast<int>(std::ceil(map.x(moving[0].at))) + 1;
    const int last = static_cast<int>(map.x(moving[moving.size() - 1].at)) - 1;
    ASSERT_GT(last - first, 400);
    int bare = 0;
    for (int x = first; x <= last; ++x)
        bare += countin(image, QRectF(x, map.plot.top(), 1, map.plot.height()), chartcolors().ready) == 0 ? 1 : 0;
    EXPECT_EQ(bare, 0);
}

TEST(HistogramPaint, BarsMeanAndBand) {
    application();
    const HistogramView view = knownhistogram();
    const ChartColors& colors = chartcolors();
    QImage image(600, 300, QImage::Format_ARGB32);
    QPainter painter(&image);
    painthistogram(painter, QRectF(image.rect()), view);
    const HistogramMapping map = histogrammapping(QRectF(image.rect()), view, painter.font());
    ASSERT_TRUE(painter.end());
    EXPECT_LE(map.weight.low, 0);
    EXPECT_GE(map.weight.high, 10);
    EXPECT_GE(map.count.high, 9);
    EXPECT_EQ(map.count.low, 0);
    EXPECT_GE(map.count.step, 1);
    const auto pixel = [&](double weight, double count) {
        return image.pixel(static_cast<int>(map.x(weight)), static_cast<int>(map.y(count)));
    };
    EXPECT_TRUE(near(pixel(3.5, 3), colors.bar));
    EXPECT_TRUE(near(pixel(8.5, 0.5), colors.background, 10)) << "an empty bin";
    // The bin of 9 ends below its tenth.
    EXPECT_TRUE(near(pixel(4.2, 8.5), colors.bar));
    EXPECT_FALSE(near(pixel(4.2, 9.5), colors.bar));
    // The mean's line crosses the plot from top to bottom.
    EXPECT_TRUE(around(image, map.x(4.5), map.y(map.count.high) + 3, colors.mean));
    EXPECT_TRUE(around(image, map.x(4.5), map.y(4), colors.mean));
    // Above the bars: the band shades inside, not outside.
    EXPECT_FALSE(near(pixel(6.5, 7.5), colors.background, 10));
    EXPECT_TRUE(near(pixel(8.5, 7.5), colors.background, 10));
    EXPECT_TRUE(around(image, map.x(7), map.y(8), colors.target, 1) ||
                around(image, map.x(7), map.y(7.7), colors.target, 1));

    HistogramView empty;
    QImage blank(600, 300, QImage::Format_ARGB32);
    QPainter second(&blank);
    painthistogram(second, QRectF(blank.rect()), empty);
    const HistogramMapping none = histogrammapping(QRectF(blank.rect()), empty, second.font());
    ASSERT_TRUE(second.end());
    EXPECT_GT(countin(blank, QRectF(none.plot.center() - QPointF(120, 15), QSizeF(240, 30)), colors.text), 20);
}

}  // namespace
}  // namespace qan::test
