#include "chart/export.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QSvgGenerator>
#include <cmath>
#include <exception>
#include <optional>

#include "i18n/translate.h"
#include "platform/files.h"
#include "ui/fileerror.h"
#include "ui/log.h"

namespace qan {

namespace {

constexpr double screendpi = 96;
constexpr double inchesametre = 1 / 0.0254;

// Past this side QImage gives a null image and QSvgGenerator's size no
// longer fits its int; NaN and the infinities fail here too.
bool fits(double side) { return side >= 1 && side <= 32767; }

std::optional<QByteArray> png(const QSizeF& size, const ChartDrawing& draw, double ratio) {
    const double width = std::ceil(size.width() * ratio), height = std::ceil(size.height() * ratio);
    if (!fits(width) || !fits(height)) return std::nullopt;
    const QSize pixels(static_cast<int>(width), static_cast<int>(height));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return std::nullopt;
    image.setDevicePixelRatio(ratio);
    const int dotspermetre = static_cast<int>(std::lround(screendpi * ratio * inchesametre));
    image.setDotsPerMeterX(dotspermetre);
    image.setDotsPerMeterY(dotspermetre);
    image.fill(Qt::white);
    QPainter painter;
    if (!painter.begin(&image)) return std::nullopt;
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter, QRectF(QPointF(0, 0), size));
    if (!painter.end()) return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return std::nullopt;
    buffer.close();
    return bytes;
}

std::optional<QByteArray> svg(const QSizeF& size, const ChartDrawing& draw, const ChartExport& options) {
    if (!fits(size.width()) || !fits(size.height())) return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly)) return std::nullopt;
    {
        QSvgGenerator generator;
        generator.setOutputDevice(&buffer);
        generator.setSize(size.toSize());
        generator.setViewBox(QRectF(QPointF(0, 0), size));
        generator.setResolution(static_cast<int>(screendpi));
        // Qt 6.4's generator writes both as they are: a title with "&" or "<"
        // (a scale's or a customer's name) would make the file no XML.
        generator.setTitle(QString::fromStdString(options.title).toHtmlEscaped());
        generator.setDescription(QString::fromStdString(options.description).toHtmlEscaped());
        QPainter painter;
        if (!painter.begin(&generator)) return std::nullopt;
        draw(painter, QRectF(QPointF(0, 0), size));
        // The generator writes the closing tags here.
        if (!painter.end()) return std::nullopt;
    }
    buffer.close();
    return bytes;
}

std::string lowered(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

std::string exportchart(const std::filesystem::path& path, const QSizeF& size, const ChartDrawing& draw,
                        const ChartExport& options) {
    const std::string failed = translate("The chart could not be exported");
    const std::string ending = lowered(utf8text(path.extension()));
    if (ending != ".png" && ending != ".svg")
        return failed + ": " + translate("the file name ends in neither .png nor .svg");
    const std::optional<QByteArray> bytes =
        ending == ".png"
            ? png(size, draw, std::isfinite(options.pixelratio) && options.pixelratio > 0 ? options.pixelratio : 1.0)
            : svg(size, draw, options);
    if (!bytes) return failed + ": " + translate("the picture could not be drawn");
    try {
        replacefile(path, std::string_view(bytes->constData(), static_cast<std::size_t>(bytes->size())));
    } catch (const std::exception& error) {
        debug(error.what());
        return withcause(failed, error);
    }
    return {};
}

}  // namespace qan
