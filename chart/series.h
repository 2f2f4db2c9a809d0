// The live weight as the chart draws it: a bounded ring of the live frames
// of one scale, and the marks of the journal's actions. Made only in the
// window's run; the state record holds none in the runs without a window.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "link/wire.h"

namespace qan {

struct State;

// The fastest the line carries live frames: 19200 baud (the speed change goes
// between 9600 and 19200), ten bits a byte, each frame with its ETX.
inline constexpr std::size_t fastestbaud = 19200;
inline constexpr std::size_t framesasecond = (fastestbaud / 10 + livelength) / (livelength + 1);
inline constexpr std::chrono::seconds serieslength{600};

struct LivePoint {
    std::chrono::milliseconds at{0};  // the program's uptime
    // The weight and the tare in units of 10^-decimals, exactly as the frame had them.
    std::int32_t weight = 0;
    std::int32_t tare = 0;
    std::int8_t decimals = 0;
    bool ready = false;
    bool tared = false;
    // The tare flag or the tare weight differs from the point before.
    bool tarechanged = false;

    double value() const;
    // As the display shows it, without the unit.
    std::string text() const;
};

enum class MarkKind : std::uint8_t { print, add, total };

struct Mark {
    std::chrono::milliseconds at{0};
    MarkKind kind = MarkKind::print;
};

// A ring of a fixed capacity, allocated once; when full, the oldest goes.
template <typename T>
class Ring {
public:
    // Reserved, not filled: the pages are the system's until points arrive,
    // so a window whose chart is never opened does not hold them.
    explicit Ring(std::size_t capacity) : capacity_(capacity) { items_.reserve(capacity); }
    std::size_t size() const { return size_; }
    // Oldest first.
    const T& operator[](std::size_t i) const { return items_[(first_ + i) % capacity_]; }
    // Until the first wrap the items are appended; `first_` stays 0 till then.
    void push(const T& item) {
        const std::size_t at = (first_ + size_) % capacity_;
        if (at == items_.size())
            items_.push_back(item);
        else
            items_[at] = item;
        if (size_ < capacity_)
            ++size_;
        else
            first_ = (first_ + 1) % capacity_;
    }
    void clear() { first_ = size_ = 0; }
    std::size_t bytes() const { return items_.capacity() * sizeof(T); }

private:
    std::size_t capacity_;
    std::vector<T> items_;
    std::size_t first_ = 0, size_ = 0;
};

class Series {
public:
    static constexpr std::size_t capacity = serieslength.count() * framesasecond;
    // Beyond this the oldest marks go first, even inside the points' time.
    static constexpr std::size_t markcapacity = 1024;

    // Allocates both rings, once.
    Series();

    // Oldest first.
    std::size_t size() const { return points_.size(); }
    const LivePoint& operator[](std::size_t i) const { return points_[i]; }
    const LivePoint* latest() const { return size() ? &points_[size() - 1] : nullptr; }
    std::size_t markcount() const { return marks_.size(); }
    const Mark& mark(std::size_t i) const { return marks_[i]; }
    // Of the points; empty before the first.
    const std::string& scalenumber() const { return scalenumber_; }
    const std::string& unit() const { return unit_; }
    // Counts every start anew, for a window that keeps things of the old line.
    std::uint64_t generation() const { return generation_; }
    // What the two rings hold allocated, in bytes.
    std::size_t bytes() const;

    // Starts anew: no points, no marks, no scale.
    void clear();
    // A point of `scalenumber` in `unit` at the operator's local time `local`;
    // another scale or unit starts the series anew first.
    void add(LivePoint point, std::string_view scalenumber, std::string_view unit, const std::tm& local);
    void addmark(MarkKind kind, std::chrono::milliseconds at);

    // The operator's clock at uptime `at`, in milliseconds since 1970-01-01
    // 00:00 of the local wall clock; 0 before the first point.
    std::int64_t localms(std::chrono::milliseconds at) const;

private:
    Ring<LivePoint> points_{capacity};
    Ring<Mark> marks_{markcapacity};
    std::string scalenumber_, unit_;
    std::uint64_t generation_ = 0;
    // The local second last seen and the uptime at which it was first seen:
    // with frames a tenth of a second apart, the labels are that close to the clock.
    std::int64_t localsecond_ = 0;
    std::chrono::milliseconds localfrom_{0};
    bool haslocal_ = false;
};

// The local wall clock of `time` in seconds since 1970-01-01 00:00, as if it were UTC.
std::int64_t wallseconds(const std::tm& time);

// The hooks, each doing nothing when the state holds no series.
// The live frame just shown: weight, decimals and tare weight as decoded;
// the rest from the state.
void serieslive(State& s, long long weight, int decimals, long long tare);
void seriesmark(State& s, MarkKind kind);
// The link's channel changes.
void seriesrestart(State& s);

}  // namespace qan
