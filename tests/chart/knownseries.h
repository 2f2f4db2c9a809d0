// The series the chart's tests paint: a minute at ten frames a second, 10.00
// up to 20.00; not ready from the 200th frame to the 300th; tared from the
// 450th on; a Print and an Add in view and a Total before it. And the
// histogram they paint: ten bins, seven of them full, the mean and a band.
#pragma once

#include <chrono>

#include "chart/series.h"
#include "chart/view.h"
#include "tests/chart/clockat.h"

namespace qan::test {

inline void addknownseries(Series& series) {
    using namespace std::chrono_literals;
    for (int i = 0; i <= 600; ++i) {
        LivePoint p;
        p.at = 100s + std::chrono::milliseconds(i * 100);
        p.weight = 1000 + i * 1000 / 600;
        p.decimals = 2;
        p.ready = i < 200 || i > 300;
        p.tared = i >= 450;
        p.tare = p.tared ? 500 : 0;
        series.add(p, "01", "kg", clockat());
    }
    series.addmark(MarkKind::print, 115s);
    series.addmark(MarkKind::add, 140s);
    series.addmark(MarkKind::total, 99s);
}

inline HistogramView knownhistogram() {
    HistogramView view;
    for (int i = 0; i <= 10; ++i) view.edges.push_back(i);
    view.counts = {0, 1, 3, 6, 9, 6, 3, 1, 0, 0};
    view.mean = 4.5;
    view.band = Band{4.5, 2, 7};
    view.unit = "kg";
    return view;
}

}  // namespace qan::test
