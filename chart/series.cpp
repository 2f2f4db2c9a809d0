#include "chart/series.h"

#include "core/state.h"
#include "platform/clock.h"

namespace qan {

namespace {

std::int64_t power10(int decimals) {
    std::int64_t scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    return scale;
}

// 12.0 and 12.00 are one tare.
bool sametare(const LivePoint& a, const LivePoint& b) {
    return a.tare * power10(b.decimals) == b.tare * power10(a.decimals);
}

}  // namespace

double LivePoint::value() const { return static_cast<double>(weight) / static_cast<double>(power10(decimals)); }

std::string LivePoint::text() const { return withdecimals(weight, decimals); }

Series::Series() = default;

std::size_t Series::bytes() const { return points_.bytes() + marks_.bytes() + sizeof(*this); }

void Series::clear() {
    points_.clear();
    marks_.clear();
    scalenumber_.clear();
    unit_.clear();
    haslocal_ = false;
    ++generation_;
}

void Series::add(LivePoint point, std::string_view scalenumber, std::string_view unit, const std::tm& local) {
    if (size() > 0 && (scalenumber != scalenumber_ || unit != unit_)) clear();
    if (size() == 0) {
        scalenumber_ = scalenumber;
        unit_ = unit;
    }
    const LivePoint* before = latest();
    point.tarechanged = before && (before->tared != point.tared || !sametare(*before, point));
    points_.push(point);
    const std::int64_t second = wallseconds(local);
    if (!haslocal_ || second != localsecond_) {
        localsecond_ = second;
        localfrom_ = point.at;
        haslocal_ = true;
    }
}

void Series::addmark(MarkKind kind, std::chrono::milliseconds at) { marks_.push({at, kind}); }

std::int64_t Series::localms(std::chrono::milliseconds at) const {
    if (!haslocal_) return 0;
    return localsecond_ * 1000 + (at - localfrom_).count();
}

// Days from the civil date (H. Hinnant's algorithm), so the local clock
// needs no time zone to become a number.
std::int64_t wallseconds(const std::tm& time) {
    std::int64_t year = time.tm_year + 1900LL;
    const std::int64_t month = time.tm_mon + 1;
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yoe = year - era * 400;
    const std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + time.tm_mday - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const std::int64_t days = era * 146097 + doe - 719468;
    return days * 86400 + time.tm_hour * 3600 + time.tm_min * 60 + time.tm_sec;
}

void serieslive(State& s, long long weight, int decimals, long long tare) {
    if (!s.series) return;
    LivePoint point;
    point.at = s.clock->uptime();
    point.weight = static_cast<std::int32_t>(weight);
    point.tare = static_cast<std::int32_t>(tare);
    point.decimals = static_cast<std::int8_t>(decimals);
    point.ready = s.ready;
    point.tared = s.tared;
    s.series->add(point, s.scalenumber, s.settings.get("unit"), s.clock->localtime());
}

void seriesmark(State& s, MarkKind kind) {
    if (s.series) s.series->addmark(kind, s.clock->uptime());
}

void seriesrestart(State& s) {
    if (s.series) s.series->clear();
}

}  // namespace qan
