#include "ui/weightdisplay.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <algorithm>

namespace qan {

namespace {

// Room beside the advance for strokes that reach past it.
int overhang(const QFontMetrics& metrics) { return metrics.height() / 4; }

// Characters that shape as they stand: no joining, marks or surrogates.
bool plain(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x250; });
}

}  // namespace

int WeightDisplay::textwidth(const QString& text) const {
    if (!plain(text)) return fontMetrics().horizontalAdvance(text);
    const QFontMetrics metrics(font());
    int width = 0;
    for (QChar character : text) width += metrics.horizontalAdvance(character);
    return width;
}

void WeightDisplay::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) pictures_.clear();
    QLabel::changeEvent(event);
}

// A character whose strokes stay within its advance is drawn on the
// background as one opaque cell, which is copied rather than blended; one
// that reaches past it is drawn on transparency with room on both sides.
const WeightDisplay::Picture& WeightDisplay::picture(QChar character) {
    const auto found = pictures_.constFind(character);
    if (found != pictures_.constEnd()) return *found;
    const QFontMetrics metrics(font());
    const int advance = metrics.horizontalAdvance(character);
    const QRect strokes = metrics.boundingRect(character);
    const bool opaque = strokes.left() >= 0 && strokes.right() < advance;
    const int margin = opaque ? 0 : overhang(metrics);
    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap(QSize(advance + 2 * margin, metrics.height()) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(opaque ? palette().color(backgroundRole()) : QColor(Qt::transparent));
    QPainter painter(&pixmap);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(QPointF(margin, metrics.ascent()), QString(character));
    return *pictures_.insert(character, Picture{pixmap, margin, opaque});
}

void WeightDisplay::paintEvent(QPaintEvent* event) {
    const QString shown = text();
    if (!plain(shown)) {
        QLabel::paintEvent(event);
        return;
    }
    const QFontMetrics metrics(font());
    const QSize size(textwidth(shown), metrics.height());
    const QRect line = QStyle::alignedRect(layoutDirection(), alignment(), size, contentsRect());
    QPainter painter(this);
    drawFrame(&painter);
    // The opaque cells first, so that no cell covers a neighbour's overhang.
    for (const bool opaque : {true, false}) {
        int x = line.left();
        for (QChar character : shown) {
            const Picture& cell = picture(character);
            if (cell.opaque == opaque) painter.drawPixmap(x - cell.margin, line.top(), cell.pixmap);
            x += metrics.horizontalAdvance(character);
        }
    }
}

}  // namespace qan
