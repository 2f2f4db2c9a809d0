#include "chart/paint.h"

#include <QFontMetricsF>
#include <QLineF>
#include <QPaintEngine>
#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "i18n/translate.h"

namespace qan {

namespace {

using namespace std::chrono_literals;

constexpr double ticklength = 4;
constexpr double linewidth = 2;

QString qtext(const std::string& text) { return QString::fromStdString(text); }

// -0.0 would read as a negative zero.
QString number(double value, const Axis& axis) {
    if (std::abs(value) < axis.step / 2) value = 0;
    return QString::number(value, 'f', axis.decimals());
}

// The plot's top and bottom margins hold the legend and the time labels;
// the left one is as wide as the widest weight label.
struct Frame {
    double top, bottom, right;
};
Frame margins(const QFontMetricsF& metrics) {
    return {metrics.height() * 1.6, ticklength + metrics.height() * 1.6,
            metrics.horizontalAdvance(QStringLiteral("00:00:00")) / 2 + 4};
}

// Up the axis, a label every two and a half lines at most.
int mostupsteps(const QFontMetricsF& metrics, double height) {
    return std::max(2, static_cast<int>(height / (metrics.height() * 2.5)));
}

double labelswidth(const QFontMetricsF& metrics, const Axis& axis) {
    double widest = 0;
    for (const double tick : axis.ticks()) widest = std::max(widest, metrics.horizontalAdvance(number(tick, axis)));
    return widest + ticklength + 6;
}

QRectF plotarea(const QRectF& bounds, const QFontMetricsF& metrics, const Axis& up) {
    const Frame frame = margins(metrics);
    return bounds.adjusted(labelswidth(metrics, up), frame.top, -frame.right, -frame.bottom);
}

// A line one pixel wide on a pixel's middle stays sharp instead of
// smearing over two at half strength.
double crisp(double at) { return std::floor(at) + 0.5; }

double ratio(double value, double low, double high) { return high > low ? (value - low) / (high - low) : 0; }

void drawweightlabels(QPainter& painter, const QFontMetricsF& metrics, const QRectF& plot, const Axis& axis,
                      const std::vector<double>& ys) {
    const ChartColors& colors = chartcolors();
    const std::vector<double> ticks = axis.ticks();
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        const double y = crisp(ys[i]);
        painter.setPen(QPen(colors.grid, 1));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(QPen(colors.axis, 1));
        painter.drawLine(QPointF(plot.left() - ticklength, y), QPointF(plot.left(), y));
        const QString label = number(ticks[i], axis);
        painter.setPen(colors.text);
        painter.drawText(QPointF(plot.left() - ticklength - 3 - metrics.horizontalAdvance(label),
                                 y + metrics.ascent() / 2 - metrics.descent() / 2),
                         label);
    }
}

void drawaxes(QPainter& painter, const QRectF& plot) {
    painter.setPen(QPen(chartcolors().axis, 1));
    const double left = crisp(plot.left()), bottom = crisp(plot.bottom());
    painter.drawLine(QPointF(left, bottom), QPointF(left, plot.top()));
    painter.drawLine(QPointF(left, bottom), QPointF(plot.right(), bottom));
}

void drawbottomlabel(QPainter& painter, const QFontMetricsF& metrics, const QRectF& bounds, const QRectF& plot,
                     double at, const QString& label) {
    const double x = crisp(at);
    painter.setPen(QPen(chartcolors().axis, 1));
    painter.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + ticklength));
    const double width = metrics.horizontalAdvance(label);
    const double left = std::clamp(x - width / 2, bounds.left(), bounds.right() - width);
    painter.setPen(chartcolors().text);
    painter.drawText(QPointF(left, plot.bottom() + ticklength + metrics.ascent() + 2), label);
}

void drawtimeaxis(QPainter& painter, const QFontMetricsF& metrics, const QRectF& bounds, const ChartMapping& map,
                  const ChartView& view) {
    const auto span = map.to - map.from;
    const double labelwidth = metrics.horizontalAdvance(QStringLiteral("00:00:00"));
    const auto step = timestep(span, std::max(1, static_cast<int>(map.plot.width() / (labelwidth * 1.6))));
    const bool labelled = view.series && view.series->size() > 0;
    // The ticks fall on whole seconds and minutes of the operator's clock.
    const std::int64_t offset = labelled ? view.series->localms(map.from) : map.from.count();
    const std::int64_t first = (offset / step.count() + (offset % step.count() > 0 ? 1 : 0)) * step.count();
    for (std::int64_t local = first; local <= offset + span.count(); local += step.count()) {
        const double x = crisp(map.x(map.from + std::chrono::milliseconds(local - offset)));
        painter.setPen(QPen(chartcolors().grid, 1));
        painter.drawLine(QPointF(x, map.plot.top()), QPointF(x, map.plot.bottom()));
        if (labelled) drawbottomlabel(painter, metrics, bounds, map.plot, x, qtext(clocktext(local)));
    }
}

QPen linepen(bool ready, double width) {
    const ChartColors& colors = chartcolors();
    QPen pen(ready ? colors.ready : colors.notready, width);
    if (!ready) pen.setStyle(Qt::DashLine);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// Qt's raster engine strokes a wide anti-aliased polyline in a time that
// grows faster than its length: 2,200 points took 33 ms, in pieces of 32
// segments 2.3 ms. Each piece begins one segment back, so that every join
// is drawn, with its dashes where the whole line has them. Other engines
// (the SVG writer) take the line whole.
void strokeline(QPainter& painter, QPen pen, const QPolygonF& line) {
    constexpr qsizetype piece = 32;
    if (line.size() <= piece + 1 || painter.paintEngine()->type() != QPaintEngine::Raster) {
        painter.setPen(pen);
        painter.drawPolyline(line);
        return;
    }
    double along = 0;
    for (qsizetype from = 0;;) {
        const qsizetype end = std::min(from + piece, line.size() - 1);
        if (pen.style() != Qt::SolidLine) pen.setDashOffset(along / pen.widthF());
        painter.setPen(pen);
        painter.drawPolyline(line.constData() + from, static_cast<int>(end - from + 1));
        if (end == line.size() - 1) return;
        for (; from < end - 1; ++from) along += QLineF(line[from], line[from + 1]).length();
    }
}

// One polyline per stretch of one state. Of the points that fall on one
// pixel column only the first, the lowest, the highest and the last are
// drawn: the line looks the same, and ten minutes of frames cost about as
// much as the plot is wide even where every point moves the line on.
void drawline(QPainter& painter, const ChartMapping& map, const Series& series) {
    const std::size_t start = firstpoint(series, map.from);
    std::size_t from = start > 0 ? start - 1 : 0;
    std::size_t to = firstpoint(series, map.to + 1ms);
    if (to < series.size()) ++to;
    if (to - from < 2) return;
    // A trace denser than the plot's pixels is drawn one pixel wide: at ten
    // frames a second the wide stroke of ten full minutes cost a point and
    // a half of a core over the window closed, the thin one half a point.
    const double width = static_cast<double>(to - from) > map.plot.width() ? 1.0 : linewidth;
    QPolygonF stretch;
    bool stretchready = true, begun = false;
    long long column = 0;
    // The column's points after its first, which is in the stretch already.
    struct Kept {
        std::size_t index;
        QPointF at;
    };
    std::optional<Kept> low, high, last;
    const auto endcolumn = [&] {
        std::array<Kept, 3> kept{};
        std::size_t count = 0;
        for (const std::optional<Kept>& point : {low, high, last})
            if (point && std::none_of(kept.begin(), kept.begin() + count,
                                      [&](const Kept& k) { return k.index == point->index; }))
                kept[count++] = *point;
        // In their order along the line; three at most.
        for (std::size_t a = 1; a < count; ++a)
            for (std::size_t b = a; b > 0 && kept[b].index < kept[b - 1].index; --b) std::swap(kept[b], kept[b - 1]);
        for (std::size_t k = 0; k < count; ++k) stretch << kept[k].at;
        low.reset();
        high.reset();
        last.reset();
    };
    const auto flush = [&] {
        if (stretch.size() > 1) strokeline(painter, linepen(stretchready, width), stretch);
    };
    for (std::size_t i = from; i < to; ++i) {
        const LivePoint& point = series[i];
        const QPointF at(map.x(point.at), map.y(point.value()));
        const long long here = std::llround(at.x());
        if (i == from) {
            stretch << at;
            column = here;
            continue;
        }
        // A segment is ready when both its ends are.
        const bool ready = point.ready && series[i - 1].ready;
        if (!begun) {
            stretchready = ready;
            begun = true;
        } else if (ready != stretchready) {
            // The new stretch starts where the old one ends, at the point before.
            endcolumn();
            flush();
            const QPointF end = stretch.back();
            stretch.clear();
            stretch << end;
            stretchready = ready;
            column = std::llround(end.x());
        }
        if (here != column) {
            endcolumn();
            stretch << at;
            column = here;
            continue;
        }
        const Kept kept{i, at};
        if (!low || at.y() < low->at.y()) low = kept;
        if (!high || at.y() > high->at.y()) high = kept;
        last = kept;
    }
    endcolumn();
    flush();
}

void drawtaremarks(QPainter& painter, const ChartMapping& map, const Series& series) {
    QPen pen(chartcolors().tare, 1, Qt::DotLine);
    for (std::size_t i = firstpoint(series, map.from); i < series.size() && series[i].at <= map.to; ++i) {
        if (!series[i].tarechanged) continue;
        const double x = crisp(map.x(series[i].at));
        painter.setPen(pen);
        painter.drawLine(QPointF(x, map.plot.top()), QPointF(x, map.plot.bottom()));
        QPolygonF triangle;
        triangle << QPointF(x - 4, map.plot.bottom()) << QPointF(x + 4, map.plot.bottom())
                 << QPointF(x, map.plot.bottom() - 6);
        painter.setPen(Qt::NoPen);
        painter.setBrush(chartcolors().tare);
        painter.drawPolygon(triangle);
        painter.setBrush(Qt::NoBrush);
    }
}

QString markletter(MarkKind kind) {
    switch (kind) {
    case MarkKind::print: return QStringLiteral("P");
    case MarkKind::add: return QStringLiteral("A");
    case MarkKind::total: return QStringLiteral("T");
    }
    return {};
}

void drawkeymarks(QPainter& painter, const QFontMetricsF& metrics, const ChartMapping& map, const Series& series) {
    for (std::size_t i = 0; i < series.markcount(); ++i) {
        const Mark& mark = series.mark(i);
        if (mark.at < map.from || mark.at > map.to) continue;
        const double x = crisp(map.x(mark.at));
        painter.setPen(QPen(chartcolors().mark, 1));
        painter.drawLine(QPointF(x, map.plot.top()), QPointF(x, map.plot.bottom()));
        painter.drawText(QPointF(x + 3, map.plot.top() + metrics.ascent() + 1), markletter(mark.kind));
    }
}

// The tolerance band: the area first, under the grid; the target's line over it.
QRectF bandarea(const QRectF& plot, double lower, double upper, bool across) {
    const QRectF area =
        across ? QRectF(QPointF(plot.left(), std::min(lower, upper)), QPointF(plot.right(), std::max(lower, upper)))
               : QRectF(QPointF(std::min(lower, upper), plot.top()), QPointF(std::max(lower, upper), plot.bottom()));
    return area.intersected(plot);
}

void drawtarget(QPainter& painter, const QRectF& plot, double target, bool across) {
    painter.setPen(QPen(chartcolors().target, 1));
    if (across)
        painter.drawLine(QPointF(plot.left(), crisp(target)), QPointF(plot.right(), crisp(target)));
    else
        painter.drawLine(QPointF(crisp(target), plot.top()), QPointF(crisp(target), plot.bottom()));
}

// Swatches and their words, right-aligned in the top margin.
struct LegendItem {
    enum Kind { line, dashed, letters, dotted, area, vertical } kind;
    QColor color;
    QString text;
};
void drawlegend(QPainter& painter, const QFontMetricsF& metrics, const QRectF& bounds, const QRectF& plot,
                const std::vector<LegendItem>& items) {
    const double swatch = metrics.height() * 1.2, gap = metrics.height() * 0.8;
    double width = 0;
    for (const LegendItem& item : items) width += swatch + 4 + metrics.horizontalAdvance(item.text) + gap;
    double x = std::max(plot.left(), plot.right() - width + gap);
    const double y = bounds.top() + metrics.height() * 0.8;
    for (const LegendItem& item : items) {
        switch (item.kind) {
        case LegendItem::line:
        case LegendItem::dashed: {
            QPen pen(item.color, linewidth, item.kind == LegendItem::dashed ? Qt::DashLine : Qt::SolidLine);
            pen.setCapStyle(Qt::FlatCap);
            painter.setPen(pen);
            painter.drawLine(QPointF(x, y), QPointF(x + swatch, y));
            break;
        }
        case LegendItem::letters:
            painter.setPen(item.color);
            painter.drawText(QPointF(x, y + metrics.ascent() / 2 - metrics.descent() / 2), QStringLiteral("P A T"));
            break;
        case LegendItem::dotted:
        case LegendItem::vertical:
            painter.setPen(QPen(item.color, 1, item.kind == LegendItem::dotted ? Qt::DotLine : Qt::SolidLine));
            painter.drawLine(QPointF(x + swatch / 2, y - metrics.height() / 2),
                             QPointF(x + swatch / 2, y + metrics.height() / 2));
            break;
        case LegendItem::area:
            painter.fillRect(QRectF(x, y - metrics.height() / 3, swatch, metrics.height() * 2 / 3), item.color);
            break;
        }
        const double swatchwidth = item.kind == LegendItem::letters
                                       ? std::max(swatch, metrics.horizontalAdvance(QStringLiteral("P A T")))
                                       : swatch;
        painter.setPen(chartcolors().text);
        painter.drawText(QPointF(x + swatchwidth + 4, y + metrics.ascent() / 2 - metrics.descent() / 2), item.text);
        x += swatchwidth + 4 + metrics.horizontalAdvance(item.text) + gap;
    }
}

void drawnotice(QPainter& painter, const QRectF& plot, const std::string& text) {
    painter.setPen(chartcolors().text);
    painter.drawText(plot, Qt::AlignCenter, qtext(translate(text)));
}

}  // namespace

const ChartColors& chartcolors() {
    static const ChartColors colors;
    return colors;
}

double ChartMapping::x(std::chrono::milliseconds at) const {
    return plot.left() +
           ratio(static_cast<double>(at.count()), static_cast<double>(from.count()), static_cast<double>(to.count())) *
               plot.width();
}

double ChartMapping::y(double value) const {
    return plot.bottom() - ratio(value, weight.low, weight.high) * plot.height();
}

ChartMapping chartmapping(const QRectF& bounds, const ChartView& view, const QFont& font) {
    const QFontMetricsF metrics(font);
    const Frame frame = margins(metrics);
    ChartMapping map;
    map.to = viewend(view);
    map.from = viewstart(view);
    map.weight = weightaxis(view, mostupsteps(metrics, bounds.height() - frame.top - frame.bottom));
    map.plot = plotarea(bounds, metrics, map.weight);
    return map;
}

void paintchart(QPainter& painter, const QRectF& bounds, const ChartView& view) {
    const ChartColors& colors = chartcolors();
    const QFontMetricsF metrics(painter.font());
    const ChartMapping map = chartmapping(bounds, view, painter.font());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(bounds);
    painter.fillRect(bounds, colors.background);
    const Series* series = view.series;
    if (view.band)
        painter.fillRect(bandarea(map.plot, map.y(view.band->lower), map.y(view.band->upper), true), colors.band);
    std::vector<double> ys;
    for (const double tick : map.weight.ticks()) ys.push_back(map.y(tick));
    drawweightlabels(painter, metrics, map.plot, map.weight, ys);
    drawtimeaxis(painter, metrics, bounds, map, view);
    if (view.band) drawtarget(painter, map.plot, map.y(view.band->target), true);
    drawaxes(painter, map.plot);
    if (series && !series->unit().empty()) {
        painter.setPen(colors.text);
        painter.drawText(QPointF(bounds.left() + 2, bounds.top() + metrics.ascent() + 2), qtext(series->unit()));
    }
    const bool any = series && firstpoint(*series, map.from) < firstpoint(*series, map.to + 1ms);
    painter.save();
    painter.setClipRect(map.plot.adjusted(-linewidth, -linewidth, linewidth, linewidth), Qt::IntersectClip);
    if (series) {
        drawtaremarks(painter, map, *series);
        drawkeymarks(painter, metrics, map, *series);
        drawline(painter, map, *series);
    }
    painter.restore();
    std::vector<LegendItem> legend = {{LegendItem::line, colors.ready, qtext(translate("ready"))},
                                      {LegendItem::dashed, colors.notready, qtext(translate("not ready"))},
                                      {LegendItem::letters, colors.mark, qtext(translate("Print, Add, Total"))},
                                      {LegendItem::dotted, colors.tare, qtext(translate("tare"))}};
    if (view.band) legend.push_back({LegendItem::area, colors.band, qtext(translate("tolerance"))});
    drawlegend(painter, metrics, bounds, map.plot, legend);
    if (!any) drawnotice(painter, map.plot, "No live weight yet");
    painter.restore();
}

double HistogramMapping::x(double value) const {
    return plot.left() + ratio(value, weight.low, weight.high) * plot.width();
}

double HistogramMapping::y(double value) const {
    return plot.bottom() - ratio(value, count.low, count.high) * plot.height();
}

namespace {

bool hasbins(const HistogramView& view) {
    return view.edges.size() >= 2 && view.counts.size() + 1 == view.edges.size() &&
           std::is_sorted(view.edges.begin(), view.edges.end());
}

}  // namespace

HistogramMapping histogrammapping(const QRectF& bounds, const HistogramView& view, const QFont& font) {
    const QFontMetricsF metrics(font);
    const Frame frame = margins(metrics);
    HistogramMapping map;
    std::vector<double> across;
    if (hasbins(view)) across = {view.edges.front(), view.edges.back()};
    // The lines are what the histogram is looked at for: they stay in sight.
    if (view.mean) across.push_back(*view.mean);
    if (view.band) across.insert(across.end(), {view.band->lower, view.band->upper, view.band->target});
    const double labelwidth = metrics.horizontalAdvance(QStringLiteral("-00000.00"));
    const double height = bounds.height() - frame.top - frame.bottom;
    std::size_t highest = 0;
    if (hasbins(view)) highest = *std::max_element(view.counts.begin(), view.counts.end());
    map.count = niceaxis(0, static_cast<double>(std::max<std::size_t>(highest, 1)), mostupsteps(metrics, height));
    if (map.count.step < 1) map.count = {0, std::ceil(map.count.high), 1};
    map.plot = plotarea(bounds, metrics, map.count);
    const int most = std::max(1, static_cast<int>(map.plot.width() / (labelwidth * 1.4)));
    if (across.empty())
        map.weight = niceaxis(0, 1, most);
    else
        map.weight = niceaxis(*std::min_element(across.begin(), across.end()),
                              *std::max_element(across.begin(), across.end()), most);
    return map;
}

void painthistogram(QPainter& painter, const QRectF& bounds, const HistogramView& view) {
    const ChartColors& colors = chartcolors();
    const QFontMetricsF metrics(painter.font());
    const HistogramMapping map = histogrammapping(bounds, view, painter.font());
    painter.save();
    painter.setClipRect(bounds);
    painter.fillRect(bounds, colors.background);
    std::vector<double> ys;
    for (const double tick : map.count.ticks()) ys.push_back(map.y(tick));
    drawweightlabels(painter, metrics, map.plot, map.count, ys);
    for (const double tick : map.weight.ticks())
        drawbottomlabel(painter, metrics, bounds, map.plot, map.x(tick), number(tick, map.weight));
    if (!view.unit.empty()) {
        painter.setPen(colors.text);
        painter.drawText(QPointF(bounds.right() - metrics.horizontalAdvance(qtext(view.unit)) - 2,
                                 bounds.bottom() - metrics.descent() - 1),
                         qtext(view.unit));
    }
    const bool any =
        hasbins(view) && std::any_of(view.counts.begin(), view.counts.end(), [](std::size_t c) { return c > 0; });
    if (view.band)
        painter.fillRect(bandarea(map.plot, map.x(view.band->lower), map.x(view.band->upper), false), colors.band);
    if (any) {
        for (std::size_t i = 0; i < view.counts.size(); ++i) {
            if (view.counts[i] == 0) continue;
            const QRectF bar(QPointF(map.x(view.edges[i]), map.y(static_cast<double>(view.counts[i]))),
                             QPointF(map.x(view.edges[i + 1]), map.y(0)));
            painter.fillRect(bar, colors.bar);
            painter.setPen(QPen(colors.background, 1));
            painter.drawLine(bar.topLeft(), bar.bottomLeft());
        }
    }
    drawaxes(painter, map.plot);
    if (view.mean) {
        painter.setPen(QPen(colors.mean, 2));
        const double x = map.x(*view.mean);
        painter.drawLine(QPointF(x, map.plot.top()), QPointF(x, map.plot.bottom()));
    }
    if (view.band) {
        drawtarget(painter, map.plot, map.x(view.band->target), false);
        QPen pen(colors.target, 1, Qt::DashLine);
        painter.setPen(pen);
        for (const double edge : {view.band->lower, view.band->upper}) {
            const double x = crisp(map.x(edge));
            painter.drawLine(QPointF(x, map.plot.top()), QPointF(x, map.plot.bottom()));
        }
    }
    std::vector<LegendItem> legend;
    if (view.mean) legend.push_back({LegendItem::vertical, colors.mean, qtext(translate("mean"))});
    if (view.band) legend.push_back({LegendItem::area, colors.band, qtext(translate("tolerance"))});
    drawlegend(painter, metrics, bounds, map.plot, legend);
    if (!any) drawnotice(painter, map.plot, "No weighings yet");
    painter.restore();
}

}  // namespace qan
