// The SVG writer: what a painter draws, read back from the XML it wrote, and
// the real chart drawn through it.
#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <locale>
#include <ostream>
#include <sstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "chart/paint.h"
#include "chart/svgwriter.h"
#include "tests/chart/knownseries.h"
#include "tests/support/qt_widgets.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QRectF& rect, std::ostream* out) {
    *out << rect.x() << "," << rect.y() << " " << rect.width() << "x" << rect.height();
}
QT_END_NAMESPACE

namespace qan::test {
namespace {

using namespace std::chrono_literals;

// One element of the document with the clip of the group it is in.
struct Element {
    QString name;
    QXmlStreamAttributes attributes;
    QString text;
    QString clip;

    QString operator[](const char* attribute) const { return attributes.value(attribute).toString(); }
    double number(const char* attribute) const { return (*this)[attribute].toDouble(); }
};

struct Drawing {
    std::string raw;
    QString root, viewbox, title, description;
    std::vector<Element> elements;
    // Each clip's id and the corners of its path.
    std::map<QString, QRectF> clips;

    std::vector<Element> all(const QString& name) const {
        std::vector<Element> found;
        for (const Element& e : elements)
            if (e.name == name) found.push_back(e);
        return found;
    }
};

std::vector<double> numbers(const QString& text) {
    std::vector<double> found;
    const QRegularExpression number(QStringLiteral("-?[0-9]+(\\.[0-9]+)?"));
    for (auto it = number.globalMatch(text); it.hasNext();) found.push_back(it.next().captured().toDouble());
    return found;
}

QRectF bounds(const QString& d) {
    const std::vector<double> values = numbers(d);
    if (values.size() < 2) return {};
    double left = values[0], right = values[0], top = values[1], bottom = values[1];
    for (std::size_t i = 0; i + 1 < values.size(); i += 2) {
        left = std::min(left, values[i]);
        right = std::max(right, values[i]);
        top = std::min(top, values[i + 1]);
        bottom = std::max(bottom, values[i + 1]);
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

// The file holds four decimals.
::testing::AssertionResult samerect(const QRectF& found, const QRectF& expected) {
    const bool same =
        std::abs(found.left() - expected.left()) < 1e-3 && std::abs(found.top() - expected.top()) < 1e-3 &&
        std::abs(found.right() - expected.right()) < 1e-3 && std::abs(found.bottom() - expected.bottom()) < 1e-3;
    if (same) return ::testing::AssertionSuccess();
    std::ostringstream said;
    PrintTo(found, &said);
    said << " is not ";
    PrintTo(expected, &said);
    return ::testing::AssertionFailure() << said.str();
}

// The element's attributes hold these values, as written.
void has(const Element& element, std::initializer_list<std::pair<const char*, const char*>> expected) {
    for (const auto& [name, value] : expected)
        EXPECT_EQ(element[name], QString::fromUtf8(value)) << element.name.toStdString() << " " << name;
}

// Parses the document as XML; a failure is the test's.
Drawing parse(const QByteArray& svg) {
    Drawing drawing;
    drawing.raw = svg.toStdString();
    QXmlStreamReader xml(svg);
    std::vector<QString> groups;
    QString clipid;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement() && xml.name() == QLatin1String("g")) groups.pop_back();
        if (!xml.isStartElement()) continue;
        const QString name = xml.name().toString();
        if (drawing.root.isEmpty()) {
            drawing.root = name;
            drawing.viewbox = xml.attributes().value("viewBox").toString();
        } else if (name == "title") {
            drawing.title = xml.readElementText();
        } else if (name == "desc") {
            drawing.description = xml.readElementText();
        } else if (name == "g") {
            groups.push_back(xml.attributes().value("clip-path").toString());
        } else if (name == "clipPath") {
            clipid = xml.attributes().value("id").toString();
        } else if (!clipid.isEmpty() && name == "path") {
            drawing.clips[clipid] = bounds(xml.attributes().value("d").toString());
            clipid.clear();
        } else {
            Element element{name, xml.attributes(), {}, {}};
            for (auto g = groups.rbegin(); g != groups.rend() && element.clip.isEmpty(); ++g) element.clip = *g;
            element.clip.remove(QStringLiteral("url(#")).remove(QLatin1Char(')'));
            if (name == "text") element.text = xml.readElementText();
            drawing.elements.push_back(element);
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString() << "\n" << drawing.raw;
    return drawing;
}

Drawing draw(const std::function<void(QPainter&)>& paint, const QSizeF& size = QSizeF(200, 100),
             const QString& title = {}) {
    SvgWriter writer(size);
    writer.settitle(title);
    QPainter painter;
    EXPECT_TRUE(painter.begin(&writer));
    paint(painter);
    EXPECT_TRUE(painter.end());
    return parse(writer.svg());
}

// A German locale in the C++ library and in Qt, and in C where the machine
// has one, for as long as it lives.
struct NumpunctDe : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};
class GermanLocale {
public:
    GermanLocale() : cpp(std::locale::global(std::locale(std::locale::classic(), new NumpunctDe))) {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    }
    ~GermanLocale() {
        std::setlocale(LC_NUMERIC, "C");
        QLocale::setDefault(QLocale::c());
        std::locale::global(cpp);
    }

private:
    std::locale cpp;
};

TEST(SvgWriter, WritesWhatThePainterDraws) {
    application();
    struct Case {
        const char* name;
        std::function<void(QPainter&)> paint;
        std::function<void(const Drawing&)> check;
        bool german = false;
    } cases[] = {
        {"a dashed pen, half transparent, flat and round",
         [](QPainter& p) {
             QPen pen(QColor(255, 128, 0, 128), 2, Qt::DashLine, Qt::FlatCap, Qt::RoundJoin);
             p.setPen(pen);
             p.drawLine(QPointF(10, 20), QPointF(190, 20));
             pen = QPen(QColor(0, 0, 255), 1.5, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
             pen.setDashPattern({3, 1, 1, 1});
             pen.setDashOffset(2);
             p.setPen(pen);
             p.drawLine(QPointF(10, 40), QPointF(190, 40));
             p.setPen(QPen(QColor(0, 0, 0), 1, Qt::DotLine));
             p.drawLine(QPointF(10, 60), QPointF(190, 60));
         },
         [](const Drawing& d) {
             const auto lines = d.all("line");
             ASSERT_EQ(lines.size(), 3u);
             has(lines[0], {{"x1", "10"},
                            {"y1", "20"},
                            {"x2", "190"},
                            {"y2", "20"},
                            {"stroke", "#ff8000"},
                            {"stroke-width", "2"},
                            // Qt's dash of four widths and gap of two, in pixels.
                            {"stroke-dasharray", "8,4"},
                            {"stroke-linecap", "butt"},
                            {"stroke-linejoin", "round"}});
             EXPECT_NEAR(lines[0].number("stroke-opacity"), 128 / 255.0, 1e-3);
             has(lines[1], {{"stroke", "#0000ff"},
                            {"stroke-opacity", ""},
                            {"stroke-dasharray", "4.5,1.5,1.5,1.5"},
                            {"stroke-dashoffset", "3"},
                            {"stroke-linecap", "square"},
                            {"stroke-linejoin", "miter"}});
             // Qt draws a thin pen's dots a pixel long, with no caps.
             has(lines[2], {{"stroke-dasharray", "1,2"}, {"stroke-linecap", "butt"}});
         }},
        {"a transformed painter: shapes carry the matrix, a cosmetic pen is mapped",
         [](QPainter& p) {
             p.translate(50, 20);
             p.scale(2, 3);
             p.setPen(Qt::NoPen);
             p.setBrush(QColor(0, 0, 255));
             p.drawRect(QRectF(1, 2, 10, 5));
             QPen cosmetic(QColor(255, 0, 0), 0);
             p.setPen(cosmetic);
             p.drawLine(QPointF(0, 0), QPointF(10, 1));
             p.resetTransform();
             p.rotate(90);
             p.setPen(QColor(0, 0, 0));
             p.drawText(QPointF(10, -20), QStringLiteral("up"));
         },
         [](const Drawing& d) {
             const auto rects = d.all("rect");
             ASSERT_EQ(rects.size(), 1u);
             has(rects[0], {{"x", "1"},
                            {"y", "2"},
                            {"width", "10"},
                            {"height", "5"},
                            {"transform", "matrix(2 0 0 3 50 20)"},
                            {"fill", "#0000ff"},
                            {"stroke", "none"}});
             const auto paths = d.all("path");
             ASSERT_EQ(paths.size(), 1u);
             has(paths[0], {{"d", "M50,20 L70,23"}, {"transform", ""}, {"stroke-width", "1"}});
             const auto texts = d.all("text");
             ASSERT_EQ(texts.size(), 1u);
             EXPECT_EQ(texts[0]["transform"], "matrix(0 1 -1 0 0 0)");
         }},
        {"clips: a rectangle, one within it, a restore, a transformed one, none",
         [](QPainter& p) {
             p.setClipRect(QRectF(10, 10, 50, 40));
             p.fillRect(QRectF(0, 0, 200, 100), QColor(255, 0, 0));
             p.save();
             p.setClipRect(QRectF(30.5, 0, 100, 100), Qt::IntersectClip);
             p.fillRect(QRectF(0, 0, 200, 100), QColor(0, 255, 0));
             p.restore();
             p.fillRect(QRectF(0, 0, 200, 100), QColor(0, 0, 255));
             p.setClipping(false);
             p.fillRect(QRectF(0, 0, 200, 100), QColor(1, 1, 1));
             p.translate(100, 0);
             p.setClipRect(QRectF(0, 0, 10, 10));
             p.fillRect(QRectF(0, 0, 20, 20), QColor(2, 2, 2));
         },
         [](const Drawing& d) {
             const auto rects = d.all("rect");
             ASSERT_EQ(rects.size(), 5u);
             const std::vector<std::pair<QString, QRectF>> expected = {{"#ff0000", QRectF(10, 10, 50, 40)},
                                                                       {"#00ff00", QRectF(30.5, 10, 29.5, 40)},
                                                                       {"#0000ff", QRectF(10, 10, 50, 40)},
                                                                       {"#010101", QRectF()},
                                                                       {"#020202", QRectF(100, 0, 10, 10)}};
             for (std::size_t i = 0; i < expected.size(); ++i) {
                 SCOPED_TRACE(i);
                 EXPECT_EQ(rects[i]["fill"], expected[i].first);
                 if (expected[i].second.isNull()) {
                     EXPECT_EQ(rects[i].clip, "") << "not clipped";
                     continue;
                 }
                 ASSERT_TRUE(d.clips.count(rects[i].clip)) << rects[i].clip.toStdString();
                 EXPECT_TRUE(samerect(d.clips.at(rects[i].clip), expected[i].second));
             }
         }},
        {"text with markup characters, non-ASCII and a control character",
         [](QPainter& p) {
             QFont font(QStringLiteral("Liberation Sans"));
             font.setPixelSize(12);
             font.setBold(true);
             p.setFont(font);
             p.setPen(QColor(0, 128, 0));
             p.drawText(QPointF(5, 50), QStringLiteral("Müller & Co <1\"2'> Łódź €"));
             font.setPointSizeF(7.5);
             font.setWeight(QFont::Normal);
             font.setItalic(true);
             p.setFont(font);
             p.drawText(QPointF(5, 80), QStringLiteral("kg"));
             p.setPen(QColor(0, 0, 0));
             p.drawText(QPointF(100, 90), QStringLiteral("\u05E9\u05DC\u05D5\u05DD"));
             p.setPen(Qt::NoPen);
             p.drawText(QPointF(5, 90), QStringLiteral("unseen"));
         },
         [](const Drawing& d) {
             const auto texts = d.all("text");
             ASSERT_GE(texts.size(), 3u);
             QString all;
             for (std::size_t i = 0; i + 2 < texts.size(); ++i) all += texts[i].text;
             EXPECT_EQ(all, QStringLiteral("Müller & Co <1\"2'> Łódź €"));
             EXPECT_NE(d.raw.find("M\xC3\xBCller &amp; Co &lt;1&quot;2'&gt;"), std::string::npos) << d.raw;
             has(texts[0], {{"font-family", "'Liberation Sans', sans-serif"},
                            {"font-size", "12"},
                            {"font-weight", "700"},
                            {"fill", "#008000"},
                            {"x", "5"},
                            {"y", "50"}});
             const Element& small = texts[texts.size() - 2];
             EXPECT_EQ(small.text, "kg");
             has(small, {{"font-size", "10"}, {"font-weight", "400"}, {"font-style", "italic"}});
             // Right to left: anchored at its right end, where it starts.
             const Element& hebrew = texts.back();
             EXPECT_EQ(hebrew.text, QStringLiteral("\u05E9\u05DC\u05D5\u05DD"));
             EXPECT_EQ(hebrew["direction"], "rtl");
             EXPECT_GT(hebrew.number("x"), 110);
         }},
        {"a German locale: points before the decimals",
         [](QPainter& p) {
             p.setPen(QPen(QColor(0, 0, 0), 1.5));
             p.drawLine(QPointF(10.25, 20.5), QPointF(1234.75, 30));
             p.setPen(Qt::NoPen);
             p.setBrush(QColor(0, 0, 0, 51));
             p.drawEllipse(QRectF(0.5, 1.5, 3, 5));
         },
         [](const Drawing& d) {
             EXPECT_EQ(d.viewbox, "0 0 2000.5 100");
             const auto lines = d.all("line");
             ASSERT_EQ(lines.size(), 1u);
             has(lines[0], {{"x1", "10.25"}, {"y1", "20.5"}, {"x2", "1234.75"}, {"stroke-width", "1.5"}});
             const auto ellipses = d.all("ellipse");
             ASSERT_EQ(ellipses.size(), 1u);
             has(ellipses[0], {{"cx", "2"}, {"ry", "2.5"}, {"fill-opacity", "0.2"}});
             EXPECT_EQ(d.raw.find("10,25"), std::string::npos) << d.raw;
         },
         true},
        {"shapes: polygon, polyline, curve, closed path, points, opacity",
         [](QPainter& p) {
             p.setPen(QPen(QColor(0, 0, 0), 1));
             p.setBrush(QColor(10, 20, 30));
             p.drawPolygon(QPolygonF({QPointF(0, 0), QPointF(10, 0), QPointF(5, 8)}), Qt::OddEvenFill);
             p.drawPolyline(QPolygonF({QPointF(0, 50), QPointF(20, 60), QPointF(40, 50)}));
             QPainterPath path;
             path.setFillRule(Qt::WindingFill);
             path.moveTo(100, 10);
             path.cubicTo(110, 0, 120, 20, 130, 10);
             path.lineTo(130, 30);
             path.closeSubpath();
             p.drawPath(path);
             p.setPen(QPen(QColor(255, 0, 0), 4));
             p.drawPoint(QPointF(150, 50));
             p.setOpacity(0.5);
             p.setPen(Qt::NoPen);
             p.drawRect(QRectF(20, 20, 5, 5));
         },
         [](const Drawing& d) {
             const auto polygons = d.all("polygon"), polylines = d.all("polyline"), paths = d.all("path");
             ASSERT_EQ(polygons.size(), 1u);
             has(polygons[0], {{"points", "0,0 10,0 5,8"}, {"fill", "#0a141e"}, {"fill-rule", "evenodd"}});
             ASSERT_EQ(polylines.size(), 1u);
             EXPECT_EQ(polylines[0]["points"], "0,50 20,60 40,50");
             EXPECT_EQ(polylines[0]["fill"], "none") << "a polyline is not filled";
             ASSERT_EQ(paths.size(), 1u);
             EXPECT_EQ(paths[0]["d"], "M100,10 C110,0 120,20 130,10 L130,30 Z");
             EXPECT_EQ(paths[0]["fill-rule"], "nonzero");
             const auto rects = d.all("rect");
             ASSERT_EQ(rects.size(), 2u);
             // The point: a square of the pen's width in its colour.
             has(rects[0], {{"x", "148"}, {"width", "4"}, {"fill", "#ff0000"}});
             EXPECT_EQ(rects[1]["fill-opacity"], "0.5");
         }},
        {"what it cannot write: a gradient, a pixmap, an image",
         [](QPainter& p) {
             QLinearGradient gradient(0, 0, 100, 0);
             gradient.setColorAt(0, Qt::red);
             gradient.setColorAt(1, Qt::blue);
             p.fillRect(QRectF(0, 0, 100, 50), gradient);
             QImage image(10, 10, QImage::Format_ARGB32);
             image.fill(Qt::red);
             p.drawImage(QPointF(0, 0), image);
             p.drawPixmap(QPointF(0, 0), QPixmap::fromImage(image));
             p.drawTiledPixmap(QRectF(0, 0, 50, 50), QPixmap::fromImage(image));
             p.fillRect(QRectF(1, 2, 3, 4), QColor(0, 0, 255));
         },
         [](const Drawing& d) {
             ASSERT_EQ(d.elements.size(), 2u) << d.raw;
             EXPECT_EQ(d.elements[0]["fill"], "none") << "not painted black";
             EXPECT_EQ(d.elements[1]["fill"], "#0000ff");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<GermanLocale> german;
        if (c.german) german.emplace();
        const Drawing d =
            draw(c.paint, c.german ? QSizeF(2000.5, 100) : QSizeF(200, 100), QStringLiteral("Line\x01 1 <A&B>"));
        EXPECT_EQ(d.root, "svg");
        EXPECT_EQ(d.title, "Line 1 <A&B>") << "the control character left out";
        if (!c.german) {
            EXPECT_EQ(d.viewbox, "0 0 200 100");
        }
        c.check(d);
    }
}

// QAN_CHART_IMAGES=FOLDER keeps the drawing to look at, NAME.svg, beside
// the same painted on an image, NAME.png.
void keep(const char* name, const SvgWriter& writer, const QRectF& bounds,
          const std::function<void(QPainter&)>& paint) {
    const char* folder = std::getenv("QAN_CHART_IMAGES");
    if (!folder) return;
    const std::string path = std::string(folder) + "/" + name;
    std::ofstream file(path + ".svg", std::ios::binary);
    file << writer.svg().toStdString();
    file.close();
    EXPECT_TRUE(file) << path;
    QImage image(bounds.size().toSize(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    paint(painter);
    EXPECT_TRUE(painter.end());
    EXPECT_TRUE(image.save(QString::fromStdString(path + ".png"))) << path;
}

class SvgChart : public ::testing::Test {
protected:
    SvgChart() {
        application();
        addknownseries(series);
    }

    Series series;
};

TEST_F(SvgChart, TheChartIsWrittenAsItIsPainted) {
    const QRectF bounds(0, 0, 800, 400);
    const ChartView view{&series, 60s, Band{15, 14, 16}, {}};
    SvgWriter writer(bounds.size());
    QPainter painter;
    ASSERT_TRUE(painter.begin(&writer));
    paintchart(painter, bounds, view);
    const ChartMapping map = chartmapping(bounds, view, painter.font());
    ASSERT_TRUE(painter.end());
    keep("chart", writer, bounds, [&](QPainter& p) { paintchart(p, bounds, view); });
    const Drawing d = parse(writer.svg());
    const ChartColors& colors = chartcolors();
    // The ground fills the whole chart, clipped to it.
    const auto rects = d.all("rect");
    ASSERT_FALSE(rects.empty());
    EXPECT_EQ(rects[0]["fill"], colors.background.name());
    EXPECT_EQ(QRectF(rects[0].number("x"), rects[0].number("y"), rects[0].number("width"), rects[0].number("height")),
              bounds);
    ASSERT_TRUE(d.clips.count(rects[0].clip));
    EXPECT_TRUE(samerect(d.clips.at(rects[0].clip), bounds));
    // The band, half transparent.
    bool band = false;
    for (const Element& r : rects)
        band = band || (r["fill"] == colors.band.name() && std::abs(r.number("fill-opacity") - 60 / 255.0) < 1e-3);
    EXPECT_TRUE(band) << d.raw;
    // The line: ready stretches solid, the not-ready one dashed, all within
    // the plot's clip, through the points.
    std::vector<Element> ready, notready;
    for (const Element& line : d.all("polyline")) {
        (line["stroke"] == colors.ready.name() ? ready : notready).push_back(line);
        ASSERT_TRUE(d.clips.count(line.clip));
        EXPECT_TRUE(samerect(d.clips.at(line.clip), map.plot.adjusted(-2, -2, 2, 2)));
    }
    ASSERT_EQ(ready.size(), 2u);
    ASSERT_EQ(notready.size(), 1u);
    EXPECT_EQ(notready[0]["stroke"], colors.notready.name());
    EXPECT_EQ(notready[0]["stroke-dasharray"], "8,4");
    EXPECT_EQ(ready[0]["stroke-dasharray"], "");
    EXPECT_EQ(ready[0]["stroke-width"], "2");
    const std::vector<double> first = numbers(ready[0]["points"]);
    ASSERT_GE(first.size(), 4u);
    EXPECT_NEAR(first[0], map.x(series[0].at), 1e-3);
    EXPECT_NEAR(first[1], map.y(series[0].value()), 1e-3);
    const std::vector<double> last = numbers(ready[1]["points"]);
    EXPECT_NEAR(last[last.size() - 2], map.x(series[600].at), 1e-3);
    EXPECT_NEAR(last.back(), map.y(series[600].value()), 1e-3);
    // The words: the unit, the marks' letters, the legend, the time labels.
    std::vector<QString> words;
    int times = 0;
    for (const Element& t : d.all("text")) {
        words.push_back(t.text);
        times += QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$")).match(t.text).hasMatch() ? 1 : 0;
        EXPECT_FALSE(t["font-family"].isEmpty());
        EXPECT_GT(t.number("font-size"), 5);
    }
    for (const QString& word : {QStringLiteral("kg"), QStringLiteral("P"), QStringLiteral("A"), QStringLiteral("ready"),
                                QStringLiteral("not ready"), QStringLiteral("tare"), QStringLiteral("tolerance")})
        EXPECT_NE(std::find(words.begin(), words.end(), word), words.end()) << word.toStdString() << "\n" << d.raw;
    EXPECT_GE(times, 3) << d.raw;
}

// Ten minutes at ten frames a second in the 10 min span: some eight points
// to a pixel column. Whatever their shape, the line keeps at most four of a
// column and still reaches the lowest and the highest of each.
TEST(SvgChartLine, TenMinutesOfFramesDrawAboutAsManyPointsAsThePlotIsWide) {
    application();
    const struct {
        const char* name;
        std::function<int(int)> weight;
    } cases[] = {
        {"a ramp up", [](int i) { return i; }},
        {"a sawtooth down", [](int i) { return -(i % 200); }},
        {"noise", [](int i) { return static_cast<int>((i * 7919L) % 101) - 50; }},
        {"steps", [](int i) { return (i / 40) % 2 ? 500 : 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Series series;
        for (int i = 0; i <= 6000; ++i) {
            LivePoint p;
            p.at = 100s + std::chrono::milliseconds(i * 100);
            p.weight = c.weight(i);
            p.ready = true;
            series.add(p, "01", "kg", clockat());
        }
        const QRectF bounds(0, 0, 800, 400);
        const ChartView view{&series, 600s, {}, {}};
        SvgWriter writer(bounds.size());
        QPainter painter;
        ASSERT_TRUE(painter.begin(&writer));
        paintchart(painter, bounds, view);
        const ChartMapping map = chartmapping(bounds, view, painter.font());
        ASSERT_TRUE(painter.end());
        const Drawing d = parse(writer.svg());
        std::vector<QPointF> drawn;
        for (const Element& line : d.all("polyline")) {
            ASSERT_EQ(line["stroke"], chartcolors().ready.name());
            // Denser than the pixels: one pixel wide, which costs a fraction of the wide stroke.
            ASSERT_EQ(line["stroke-width"], "1");
            const std::vector<double> xy = numbers(line["points"]);
            for (std::size_t i = 0; i + 1 < xy.size(); i += 2) drawn.emplace_back(xy[i], xy[i + 1]);
        }
        ASSERT_FALSE(drawn.empty());
        EXPECT_LE(drawn.size(), static_cast<std::size_t>(4 * (map.plot.width() + 2))) << map.plot.width();
        const auto point = [&](std::size_t i) { return QPointF(map.x(series[i].at), map.y(series[i].value())); };
        const auto isdrawn = [&](const QPointF& p) {
            return std::any_of(drawn.begin(), drawn.end(), [&](const QPointF& q) {
                return std::abs(q.x() - p.x()) < 1e-2 && std::abs(q.y() - p.y()) < 1e-2;
            });
        };
        EXPECT_TRUE(isdrawn(point(0)));
        EXPECT_TRUE(isdrawn(point(series.size() - 1)));
        // Each column's lowest and highest point.
        std::map<long long, std::pair<std::size_t, std::size_t>> columns;
        for (std::size_t i = 0; i < series.size(); ++i) {
            const QPointF p = point(i);
            const auto [it, made] = columns.try_emplace(std::llround(p.x()), i, i);
            if (p.y() < point(it->second.first).y()) it->second.first = i;
            if (p.y() > point(it->second.second).y()) it->second.second = i;
        }
        std::size_t missed = 0;
        for (const auto& [column, extremes] : columns)
            missed += !isdrawn(point(extremes.first)) + !isdrawn(point(extremes.second));
        EXPECT_EQ(missed, 0u) << columns.size() << " columns";
    }
}

TEST(SvgHistogram, BarsAreRectanglesOfTheirCounts) {
    application();
    const HistogramView view = knownhistogram();
    const QRectF bounds(0, 0, 600, 300);
    SvgWriter writer(bounds.size());
    QPainter painter;
    ASSERT_TRUE(painter.begin(&writer));
    painthistogram(painter, bounds, view);
    const HistogramMapping map = histogrammapping(bounds, view, painter.font());
    ASSERT_TRUE(painter.end());
    keep("histogram", writer, bounds, [&](QPainter& p) { painthistogram(p, bounds, view); });
    const Drawing d = parse(writer.svg());
    std::vector<QRectF> bars;
    for (const Element& r : d.all("rect"))
        if (r["fill"] == chartcolors().bar.name())
            bars.emplace_back(r.number("x"), r.number("y"), r.number("width"), r.number("height"));
    ASSERT_EQ(bars.size(), 7u) << d.raw;
    const std::size_t bins[] = {1, 2, 3, 4, 5, 6, 7};
    for (std::size_t i = 0; i < bars.size(); ++i) {
        SCOPED_TRACE(i);
        const std::size_t bin = bins[i];
        EXPECT_TRUE(samerect(
            bars[i], QRectF(QPointF(map.x(static_cast<double>(bin)), map.y(static_cast<double>(view.counts[bin]))),
                            QPointF(map.x(static_cast<double>(bin + 1)), map.y(0)))));
    }
    // The mean's line, two wide, across the plot.
    bool mean = false;
    for (const Element& line : d.all("line"))
        mean = mean || (line["stroke"] == chartcolors().mean.name() && line["stroke-width"] == "2" &&
                        std::abs(line.number("x1") - map.x(4.5)) < 1e-3);
    EXPECT_TRUE(mean) << d.raw;
}

}  // namespace
}  // namespace qan::test
