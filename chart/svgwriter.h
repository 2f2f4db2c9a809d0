// A paint device whose painter writes SVG 1.1: what the chart's painters use
// (paths, polygons, lines, rectangles, ellipses, text, pens, solid brushes,
// transforms, clips) becomes SVG elements; pixmaps and gradients are left out.
#pragma once

#include <QByteArray>
#include <QPaintDevice>
#include <QSizeF>
#include <QString>
#include <memory>

namespace qan {

class SvgPaintEngine;

class SvgWriter : public QPaintDevice {
public:
    // The drawing's user units are pixels at 96 dpi; `size` is its viewBox.
    explicit SvgWriter(const QSizeF& size);
    ~SvgWriter() override;
    SvgWriter(const SvgWriter&) = delete;
    SvgWriter& operator=(const SvgWriter&) = delete;

    // Plain text, escaped as written; set before the painter begins.
    void settitle(const QString& title);
    void setdescription(const QString& description);

    // The whole document once a painter has ended on it; empty before.
    QByteArray svg() const;

    QPaintEngine* paintEngine() const override;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    QSizeF size;
    std::unique_ptr<SvgPaintEngine> engine;
};

}  // namespace qan
