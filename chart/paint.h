// The chart and the histogram drawn with QPainter on any paint device: the
// same code paints the window, a QImage and an SVG.
#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <chrono>

#include "chart/view.h"

class QPainter;

namespace qan {

struct ChartColors {
    QColor background{"#404040"};
    QColor text{"#FFFFFF"};
    QColor axis{"#C0C0C0"};
    QColor grid{"#555555"};
    // The ready lamp's colours: the line reads as the lamp does.
    QColor ready{"#00FF00"};
    QColor notready{"#FFFF00"};
    QColor mark{"#4FC3F7"};
    QColor tare{"#FF79C6"};
    QColor band{0, 160, 255, 60};
    QColor target{"#00A0FF"};
    QColor bar{"#3FA33F"};
    QColor mean{"#FFFFFF"};
};
const ChartColors& chartcolors();

// Where the chart puts uptime and weight: the plot area inside the axes,
// the visible times and the weight axis.
struct ChartMapping {
    QRectF plot;
    std::chrono::milliseconds from{0}, to{0};
    Axis weight;

    double x(std::chrono::milliseconds at) const;
    double y(double weight) const;
};
// The mapping paintchart uses for `view` in `bounds` with `font`.
ChartMapping chartmapping(const QRectF& bounds, const ChartView& view, const QFont& font);
// Draws with the painter's font; the painter's state is left as it was.
void paintchart(QPainter& painter, const QRectF& bounds, const ChartView& view);

struct HistogramMapping {
    QRectF plot;
    Axis weight;  // across
    Axis count;   // up

    double x(double weight) const;
    double y(double count) const;
};
HistogramMapping histogrammapping(const QRectF& bounds, const HistogramView& view, const QFont& font);
void painthistogram(QPainter& painter, const QRectF& bounds, const HistogramView& view);

}  // namespace qan
