#include "ui/lamp.h"

#include <QPainter>
#include <QStyle>

namespace qan {

Lamp::Lamp(const QString& face) : QLabel(face) { face_.setPerformanceHint(QStaticText::AggressiveCaching); }

void Lamp::paintEvent(QPaintEvent*) {
    if (face_.text() != text()) face_.setText(text());
    QPainter painter(this);
    drawFrame(&painter);
    painter.setPen(palette().color(foregroundRole()));
    const QSize size = face_.size().toSize();
    painter.drawStaticText(QStyle::alignedRect(layoutDirection(), alignment(), size, contentsRect()).topLeft(), face_);
}

}  // namespace qan
