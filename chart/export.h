// The chart as a file the operator takes elsewhere: a PNG picture or an SVG
// drawing, by the name's ending.
#pragma once

#include <QPainter>
#include <QRectF>
#include <QSizeF>
#include <filesystem>
#include <functional>
#include <string>

namespace qan {

// Paints the chart into the rectangle given, in the window's own units.
using ChartDrawing = std::function<void(QPainter&, const QRectF&)>;

struct ChartExport {
    // Kept in the SVG's <title> and <desc>.
    std::string title = "QAN-Setup-Tool";
    std::string description;
    // The window's device pixel ratio: a PNG holds that many pixels for each
    // unit of `size` and says so in its resolution, so it is as sharp as the
    // chart on the screen and shows at the same size.
    double pixelratio = 1.0;
};

// Writes the chart `draw` paints on `size` into `path` (".png" or ".svg",
// any case): on a white ground for the PNG, through a temporary file beside
// it renamed over it. Empty when written, else the operator's line saying why
// not ("The chart could not be exported: the folder does not exist"); a
// failure leaves no file behind and an existing one as it was.
std::string exportchart(const std::filesystem::path& path, const QSizeF& size, const ChartDrawing& draw,
                        const ChartExport& options = {});

}  // namespace qan
