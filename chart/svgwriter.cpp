#include "chart/svgwriter.h"

#include <QBrush>
#include <QFont>
#include <QFontInfo>
#include <QLineF>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QRegion>
#include <QStringList>
#include <QTransform>
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

namespace qan {

namespace {

constexpr double dpi = 96;

// SVG reads a point before the decimals whatever the operator's locale:
// to_chars knows no locale. Four decimals are a ten-thousandth of a pixel.
void appendnumber(QByteArray& out, double value) {
    if (!std::isfinite(value)) value = 0;
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
    if (error != std::errc()) {
        out += '0';
        return;
    }
    const char* last = end;
    while (last[-1] == '0') --last;
    if (last[-1] == '.') --last;
    const std::string_view text(buffer, static_cast<std::size_t>(last - buffer));
    if (text == "-0")
        out += '0';
    else
        out.append(text.data(), static_cast<qsizetype>(text.size()));
}

void appendpoint(QByteArray& out, const QPointF& point) {
    appendnumber(out, point.x());
    out += ',';
    appendnumber(out, point.y());
}

void appendattribute(QByteArray& out, const char* name, double value) {
    out += ' ';
    out += name;
    out += "=\"";
    appendnumber(out, value);
    out += '"';
}

// Text as XML holds it, in attributes (in double quotes) and between tags:
// the markup characters as entities, the line ends as references (a parser would make
// spaces of them), and what XML 1.0 cannot hold at all (other control
// characters, lone surrogates, U+FFFE and U+FFFF) left out.
QByteArray escaped(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += c;
            out += text[++i];
            continue;
        }
        if (c.isSurrogate() || u == 0xFFFE || u == 0xFFFF) continue;
        switch (u) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\t': out += QLatin1String("&#9;"); break;
        case '\n': out += QLatin1String("&#10;"); break;
        case '\r': out += QLatin1String("&#13;"); break;
        default:
            if (u >= 0x20) out += c;
        }
    }
    return out.toUtf8();
}

void appendcolour(QByteArray& out, const char* name, const char* opacityname, const QColor& colour, double opacity) {
    out += ' ';
    out += name;
    out += "=\"";
    out += colour.name(QColor::HexRgb).toLatin1();
    out += '"';
    const double alpha = colour.alphaF() * std::clamp(opacity, 0.0, 1.0);
    if (alpha < 1) appendattribute(out, opacityname, alpha);
}

void appendpathdata(QByteArray& out, const QPainterPath& path) {
    const int count = path.elementCount();
    QPointF start;
    int subpath = 0;
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element& element = path.elementAt(i);
        if (i > 0) out += ' ';
        if (element.isMoveTo()) {
            out += 'M';
            appendpoint(out, element);
            start = element;
            subpath = i;
            continue;
        }
        if (element.isCurveTo() && i + 2 < count && path.elementAt(i + 1).type == QPainterPath::CurveToDataElement &&
            path.elementAt(i + 2).type == QPainterPath::CurveToDataElement) {
            out += 'C';
            appendpoint(out, element);
            out += ' ';
            appendpoint(out, path.elementAt(i + 1));
            out += ' ';
            appendpoint(out, path.elementAt(i + 2));
            i += 2;
            continue;
        }
        // Qt strokes a subpath that ends where it began as closed, with a
        // join there instead of two caps; SVG does so only for Z.
        const bool last = i + 1 == count || path.elementAt(i + 1).isMoveTo();
        if (last && i - subpath >= 2 && QPointF(element) == start) {
            out += 'Z';
        } else {
            out += 'L';
            appendpoint(out, element);
        }
    }
}

const char* fillrule(Qt::FillRule rule) { return rule == Qt::OddEvenFill ? "evenodd" : "nonzero"; }

}  // namespace

class SvgPaintEngine : public QPaintEngine {
public:
    explicit SvgPaintEngine(const QSizeF& size) : QPaintEngine(AllFeatures), size(size) {}

    QString title, description;
    QByteArray document;

    bool begin(QPaintDevice*) override {
        body.clear();
        document.clear();
        pen = QPen();
        brush = QBrush();
        transform = QTransform();
        opacity = 1;
        clip.reset();
        clipenabled = true;
        clipchanges = 0;
        group.reset();
        clipids = 0;
        return true;
    }

    bool end() override {
        QByteArray out;
        out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n";
        out += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\"";
        appendattribute(out, "width", size.width());
        appendattribute(out, "height", size.height());
        out += " viewBox=\"0 0 ";
        appendnumber(out, size.width());
        out += ' ';
        appendnumber(out, size.height());
        out += "\">\n";
        if (!title.isEmpty()) out += "<title>" + escaped(title) + "</title>\n";
        if (!description.isEmpty()) out += "<desc>" + escaped(description) + "</desc>\n";
        out += body;
        if (group) out += "</g>\n";
        out += "</svg>\n";
        document = std::move(out);
        body.clear();
        return true;
    }

    void updateState(const QPaintEngineState& state) override {
        const DirtyFlags flags = state.state();
        if (flags & DirtyPen) pen = state.pen();
        if (flags & DirtyBrush) brush = state.brush();
        if (flags & DirtyTransform) transform = state.transform();
        if (flags & DirtyOpacity) opacity = state.opacity();
        // A clip comes in the coordinates of its own time's transform, which
        // the state carries with it (also when a restore replays the clips).
        if (flags & DirtyClipRegion) {
            QPainterPath path;
            path.addRegion(state.clipRegion());
            updateclip(state.clipOperation(), state.transform().map(path));
        }
        if (flags & DirtyClipPath) updateclip(state.clipOperation(), state.transform().map(state.clipPath()));
        if ((flags & DirtyClipEnabled) && clipenabled != state.isClipEnabled()) {
            clipenabled = state.isClipEnabled();
            ++clipchanges;
        }
    }

    void drawRects(const QRectF* rects, int count) override {
        for (int i = 0; i < count; ++i) {
            const QRectF rect = rects[i].normalized();
            if (mapped()) {
                QPainterPath path;
                path.addRect(rect);
                writemapped(path);
                continue;
            }
            QByteArray& out = element("rect");
            appendattribute(out, "x", rect.x());
            appendattribute(out, "y", rect.y());
            appendattribute(out, "width", rect.width());
            appendattribute(out, "height", rect.height());
            appendstyle(out, true);
            out += "/>\n";
        }
    }

    void drawRects(const QRect* rects, int count) override {
        for (int i = 0; i < count; ++i) {
            const QRectF rect(rects[i]);
            drawRects(&rect, 1);
        }
    }

    void drawLines(const QLineF* lines, int count) override {
        if (!visiblepen()) return;
        for (int i = 0; i < count; ++i) {
            if (mapped()) {
                QPainterPath path(lines[i].p1());
                path.lineTo(lines[i].p2());
                writemapped(path, false);
                continue;
            }
            QByteArray& out = element("line");
            appendattribute(out, "x1", lines[i].x1());
            appendattribute(out, "y1", lines[i].y1());
            appendattribute(out, "x2", lines[i].x2());
            appendattribute(out, "y2", lines[i].y2());
            appendstyle(out, false);
            out += "/>\n";
        }
    }

    void drawLines(const QLine* lines, int count) override {
        for (int i = 0; i < count; ++i) {
            const QLineF line(lines[i]);
            drawLines(&line, 1);
        }
    }

    void drawEllipse(const QRectF& rect) override {
        const QRectF r = rect.normalized();
        if (mapped()) {
            QPainterPath path;
            path.addEllipse(r);
            writemapped(path);
            return;
        }
        QByteArray& out = element("ellipse");
        appendattribute(out, "cx", r.center().x());
        appendattribute(out, "cy", r.center().y());
        appendattribute(out, "rx", r.width() / 2);
        appendattribute(out, "ry", r.height() / 2);
        appendstyle(out, true);
        out += "/>\n";
    }

    void drawEllipse(const QRect& rect) override { drawEllipse(QRectF(rect)); }

    void drawPath(const QPainterPath& path) override {
        if (path.isEmpty()) return;
        if (mapped()) {
            writemapped(path);
            return;
        }
        QByteArray& out = element("path");
        out += " d=\"";
        appendpathdata(out, path);
        out += '"';
        appendstyle(out, true, path.fillRule());
        out += "/>\n";
    }

    // A point is a dot of the pen's width in the pen's colour.
    void drawPoints(const QPointF* points, int count) override {
        if (!visiblepen()) return;
        const double width = penwidth();
        const QBrush fill = brush;
        const QPen stroke = pen;
        brush = QBrush(pen.color());
        pen = QPen(Qt::NoPen);
        for (int i = 0; i < count; ++i) {
            const QPointF at = stroke.isCosmetic() ? transform.map(points[i]) : points[i];
            const QTransform kept = transform;
            if (stroke.isCosmetic()) transform = QTransform();
            const QRectF dot(at.x() - width / 2, at.y() - width / 2, width, width);
            if (stroke.capStyle() == Qt::RoundCap)
                drawEllipse(dot);
            else
                drawRects(&dot, 1);
            transform = kept;
        }
        pen = stroke;
        brush = fill;
    }

    void drawPoints(const QPoint* points, int count) override {
        for (int i = 0; i < count; ++i) {
            const QPointF point(points[i]);
            drawPoints(&point, 1);
        }
    }

    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
        if (count < 1) return;
        const bool polyline = mode == PolylineMode;
        const Qt::FillRule rule = mode == OddEvenMode ? Qt::OddEvenFill : Qt::WindingFill;
        if (mapped()) {
            QPainterPath path;
            path.setFillRule(rule);
            path.addPolygon(QPolygonF(QList<QPointF>(points, points + count)));
            if (!polyline) path.closeSubpath();
            writemapped(path, !polyline);
            return;
        }
        QByteArray& out = element(polyline ? "polyline" : "polygon");
        out += " points=\"";
        for (int i = 0; i < count; ++i) {
            if (i > 0) out += ' ';
            appendpoint(out, points[i]);
        }
        out += '"';
        appendstyle(out, !polyline, rule);
        out += "/>\n";
    }

    void drawPolygon(const QPoint* points, int count, PolygonDrawMode mode) override {
        std::vector<QPointF> converted(points, points + std::max(count, 0));
        drawPolygon(converted.data(), count, mode);
    }

    // Text is drawn in the pen's colour, as QPainter draws it.
    void drawTextItem(const QPointF& at, const QTextItem& item) override {
        const QString text = item.text();
        if (text.isEmpty() || !visiblepen()) return;
        const QFont itemfont = item.font();
        const bool righttoleft = item.renderFlags() & QTextItem::RightToLeft;
        const QPointF start = transform.isAffine() ? at : transform.map(at);
        QByteArray& out = element("text");
        appendattribute(out, "x", righttoleft ? start.x() + item.width() : start.x());
        appendattribute(out, "y", start.y());
        out += " font-family=\"" + escaped(familylist(itemfont)) + '"';
        appendattribute(out, "font-size",
                        itemfont.pixelSize() > 0 ? itemfont.pixelSize() : itemfont.pointSizeF() * dpi / 72);
        out += " font-weight=\"" + QByteArray::number(std::clamp((itemfont.weight() + 50) / 100 * 100, 100, 900)) + '"';
        if (itemfont.style() != QFont::StyleNormal) out += " font-style=\"italic\"";
        QByteArray decoration;
        if (itemfont.underline() || (item.renderFlags() & QTextItem::Underline)) decoration += " underline";
        if (itemfont.overline() || (item.renderFlags() & QTextItem::Overline)) decoration += " overline";
        if (itemfont.strikeOut() || (item.renderFlags() & QTextItem::StrikeOut)) decoration += " line-through";
        if (!decoration.isEmpty()) out += " text-decoration=\"" + decoration.mid(1) + '"';
        if (righttoleft) out += " direction=\"rtl\" unicode-bidi=\"embed\"";
        if (pen.brush().style() == Qt::SolidPattern)
            appendcolour(out, "fill", "fill-opacity", pen.color(), opacity);
        else
            out += " fill=\"none\"";
        if (transform.isAffine()) appendtransform(out);
        out += " xml:space=\"preserve\">" + escaped(text) + "</text>\n";
    }

    // Pixmaps and images are not part of the drawing.
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}

    Type type() const override { return User; }

private:
    bool visiblepen() const { return pen.style() != Qt::NoPen; }

    double penwidth() const { return pen.widthF() > 0 ? pen.widthF() : 1; }

    // A cosmetic pen keeps its width in pixels under any transform, and SVG
    // 1.1 has no transform of its own for perspective: such a drawing's
    // geometry goes into the file already transformed.
    bool mapped() const {
        return !transform.isAffine() || (visiblepen() && pen.isCosmetic() && !transform.isIdentity());
    }

    void writemapped(const QPainterPath& path, bool filled = true) {
        const QTransform kept = transform;
        const QPainterPath shape = transform.map(path);
        transform = QTransform();
        QByteArray& out = element("path");
        out += " d=\"";
        appendpathdata(out, shape);
        out += '"';
        appendstyle(out, filled, path.fillRule());
        out += "/>\n";
        transform = kept;
    }

    void updateclip(Qt::ClipOperation operation, const QPainterPath& path) {
        switch (operation) {
        case Qt::NoClip: clip.reset(); break;
        case Qt::ReplaceClip: clip = path; break;
        case Qt::IntersectClip: clip = clip ? clip->intersected(path) : path; break;
        }
        ++clipchanges;
    }

    // Elements go into a group clipped as the painter is at the time; a
    // change of the clip ends the group and begins the next.
    QByteArray& element(const char* name) {
        const std::optional<int> wanted = clip && clipenabled ? std::optional<int>(clipchanges) : std::optional<int>();
        if (wanted != group) {
            if (group) body += "</g>\n";
            group = wanted;
            if (group) {
                const QByteArray id = "clip" + QByteArray::number(++clipids);
                body += "<clipPath id=\"" + id + "\"><path d=\"";
                appendpathdata(body, *clip);
                body += "\" clip-rule=\"";
                body += fillrule(clip->fillRule());
                body += "\"/></clipPath>\n<g clip-path=\"url(#" + id + ")\">\n";
            }
        }
        body += '<';
        body += name;
        return body;
    }

    void appendtransform(QByteArray& out) const {
        if (transform.isIdentity()) return;
        out += " transform=\"matrix(";
        const double values[] = {transform.m11(), transform.m12(), transform.m21(),
                                 transform.m22(), transform.dx(),  transform.dy()};
        for (std::size_t i = 0; i < std::size(values); ++i) {
            if (i > 0) out += ' ';
            appendnumber(out, values[i]);
        }
        out += ")\"";
    }

    void appendstyle(QByteArray& out, bool filled, std::optional<Qt::FillRule> rule = std::nullopt) const {
        if (!filled || brush.style() != Qt::SolidPattern) {
            // Gradients and patterns are left out, not painted black.
            out += " fill=\"none\"";
        } else {
            appendcolour(out, "fill", "fill-opacity", brush.color(), opacity);
            if (rule) out += QByteArray(" fill-rule=\"") + fillrule(*rule) + '"';
        }
        if (!visiblepen() || pen.brush().style() != Qt::SolidPattern) {
            out += " stroke=\"none\"";
        } else {
            appendcolour(out, "stroke", "stroke-opacity", pen.color(), opacity);
            const double width = penwidth();
            appendattribute(out, "stroke-width", width);
            const bool dashed = pen.style() != Qt::SolidLine && !pen.dashPattern().isEmpty();
            // Qt dashes a pen of a pixel or less without caps on the dashes:
            // a dot is one pixel, not two.
            const double pixels = pen.isCosmetic() ? width : width * std::sqrt(std::abs(transform.determinant()));
            const Qt::PenCapStyle cap = dashed && pixels <= 1 ? Qt::FlatCap : pen.capStyle();
            switch (cap) {
            case Qt::FlatCap: out += " stroke-linecap=\"butt\""; break;
            case Qt::RoundCap: out += " stroke-linecap=\"round\""; break;
            default: out += " stroke-linecap=\"square\""; break;
            }
            switch (pen.joinStyle()) {
            case Qt::RoundJoin: out += " stroke-linejoin=\"round\""; break;
            case Qt::BevelJoin: out += " stroke-linejoin=\"bevel\""; break;
            default:
                out += " stroke-linejoin=\"miter\"";
                // Qt measures the miter from the join's point, SVG across the
                // whole miter: twice as long.
                appendattribute(out, "stroke-miterlimit", std::max(1.0, pen.miterLimit() * 2));
            }
            if (dashed) {
                // Qt's dashes are in pen widths, SVG's in user units.
                const QList<qreal> pattern = pen.dashPattern();
                out += " stroke-dasharray=\"";
                for (qsizetype i = 0; i < pattern.size(); ++i) {
                    if (i > 0) out += ',';
                    appendnumber(out, pattern[i] * width);
                }
                out += '"';
                if (pen.dashOffset() != 0) appendattribute(out, "stroke-dashoffset", pen.dashOffset() * width);
            }
        }
        appendtransform(out);
    }

    // The font's family, the one Qt drew it with when that is another (a
    // fontconfig alias names no font of its own), then the generic one its
    // hint asks for: a viewer takes the first it has.
    static QString familylist(const QFont& font) {
        QStringList families;
        for (QString family : {font.family(), QFontInfo(font).family()}) {
            if (family.isEmpty()) continue;
            family.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\''), QLatin1String("\\'"));
            family = QLatin1Char('\'') + family + QLatin1Char('\'');
            if (!families.contains(family)) families << family;
        }
        if (font.styleHint() == QFont::TypeWriter || font.styleHint() == QFont::Monospace || font.fixedPitch())
            families << QStringLiteral("monospace");
        else if (font.styleHint() == QFont::Serif)
            families << QStringLiteral("serif");
        else
            families << QStringLiteral("sans-serif");
        return families.join(QLatin1String(", "));
    }

    QSizeF size;
    QByteArray body;
    QPen pen;
    QBrush brush;
    QTransform transform;
    double opacity = 1;
    // In the device's coordinates.
    std::optional<QPainterPath> clip;
    bool clipenabled = true;
    int clipchanges = 0;
    // The clip of the group open in the body, by the change it came with.
    std::optional<int> group;
    int clipids = 0;
};

SvgWriter::SvgWriter(const QSizeF& size) : size(size), engine(std::make_unique<SvgPaintEngine>(size)) {}

SvgWriter::~SvgWriter() = default;

void SvgWriter::settitle(const QString& title) { engine->title = title; }

void SvgWriter::setdescription(const QString& description) { engine->description = description; }

QByteArray SvgWriter::svg() const { return engine->document; }

QPaintEngine* SvgWriter::paintEngine() const { return engine.get(); }

namespace {

int pixels(double side) {
    if (!(side > 0)) return 0;
    return static_cast<int>(std::min(std::ceil(side), static_cast<double>(INT_MAX)));
}

}  // namespace

int SvgWriter::metric(PaintDeviceMetric metric) const {
    switch (metric) {
    case PdmWidth: return pixels(size.width());
    case PdmHeight: return pixels(size.height());
    case PdmWidthMM: return pixels(size.width() * 25.4 / dpi);
    case PdmHeightMM: return pixels(size.height() * 25.4 / dpi);
    case PdmNumColors: return INT_MAX;
    case PdmDepth: return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY: return static_cast<int>(dpi);
    case PdmDevicePixelRatio: return 1;
    case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
    default: return QPaintDevice::metric(metric);
    }
}

}  // namespace qan
