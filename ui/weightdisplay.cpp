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

const QPixmap& WeightDisplay::picture(QChar character) {
    const auto found = pictures_.constFind(character);
    if (found != pictures_.constEnd()) return *found;
    const QFontMetrics metrics(font());
    const int margin = overhang(metrics);
    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap(QSize(metrics.horizontalAdvance(character) + 2 * margin, metrics.height()) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(QPointF(margin, metrics.ascent()), QString(character));
    return *pictures_.insert(character, pixmap);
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
    int x = line.left() - overhang(metrics);
    for (QChar character : shown) {
        painter.drawPixmap(x, line.top(), picture(character));
        x += metrics.horizontalAdvance(character);
    }
}

}  // namespace qan
