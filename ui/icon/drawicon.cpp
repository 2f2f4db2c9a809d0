// Draws the program's icon, a platform scale with its red weight display:
//   drawicon <path/qan.ico>          the Windows icon file, 64 pixels
//   drawicon <path/icon.png> SIZE    a PNG of SIZE pixels, for the desktop menu
#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <cstdlib>

namespace {

QImage draw(int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 64.0, size / 64.0);

    painter.setPen(QPen(QColor("#1E1E1E"), 2));
    painter.setBrush(QColor("#404040"));
    painter.drawRoundedRect(QRectF(1, 1, 62, 62), 10, 10);

    // The weighing platform on its foot.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor("#C8C8C8"));
    QPainterPath platform;
    platform.moveTo(8, 46);
    platform.lineTo(56, 46);
    platform.lineTo(52, 54);
    platform.lineTo(12, 54);
    platform.closeSubpath();
    painter.drawPath(platform);
    painter.drawRect(QRectF(29, 36, 6, 10));

    // The display: black, with red segments and the green ready lamp.
    painter.setBrush(Qt::black);
    painter.drawRoundedRect(QRectF(7, 9, 50, 27), 4, 4);
    painter.setBrush(QColor("#FF2020"));
    for (int digit = 0; digit < 3; ++digit) {
        const qreal x = 11 + digit * 12;
        painter.drawRect(QRectF(x, 13, 8, 2.5));
        painter.drawRect(QRectF(x, 20.75, 8, 2.5));
        painter.drawRect(QRectF(x, 28.5, 8, 2.5));
        painter.drawRect(QRectF(x + 8, 13, 2.5, 18));
    }
    painter.setBrush(QColor("#00E000"));
    painter.drawEllipse(QRectF(48, 13, 5, 5));
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int size = argc == 3 ? std::atoi(argv[2]) : 64;
    if (argc < 2 || argc > 3 || size < 16 || size > 1024) {
        std::fprintf(stderr, "usage: drawicon <file.ico> | drawicon <file.png> SIZE\n");
        return 2;
    }
    QImageWriter writer(QString::fromLocal8Bit(argv[1]), argc == 3 ? "png" : "ico");
    if (!writer.write(draw(size))) {
        std::fprintf(stderr, "drawicon: %s\n", qPrintable(writer.errorString()));
        return 1;
    }
    return 0;
}
