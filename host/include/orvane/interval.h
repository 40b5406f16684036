// Time and validity intervals of the host.
//
// Time is counted in ticks, 4800 per second (160 ticks per frame at 30 frames per second).
// The empty interval has both ends at TIME_NegInfinity (NEVER); FOREVER spans from TIME_NegInfinity to
// TIME_PosInfinity.
#pragma once

#include <climits>

using TimeValue = int;

inline constexpr TimeValue TIME_TICKSPERSEC = 4800;
inline constexpr TimeValue TIME_NegInfinity = INT_MIN;
inline constexpr TimeValue TIME_PosInfinity = INT_MAX;
inline constexpr int TIME_DEFAULT_FRAMERATE = 30;
inline constexpr TimeValue TIME_DEFAULT_TICKSPERFRAME = TIME_TICKSPERSEC / TIME_DEFAULT_FRAMERATE;  // 160

inline constexpr TimeValue SecToTicks(double secs) {
    const double t = secs * TIME_TICKSPERSEC;
    return static_cast<TimeValue>(t < 0 ? t - 0.5 : t + 0.5);
}
inline constexpr double TicksToSec(TimeValue ticks) { return static_cast<double>(ticks) / TIME_TICKSPERSEC; }

class Interval {
public:
    // The empty interval.
    constexpr Interval() = default;
    constexpr Interval(TimeValue s, TimeValue e) : start(s), end(e) {}

    constexpr TimeValue Start() const { return start; }
    constexpr TimeValue End() const { return end; }
    // Length in ticks (end - start); 0 for an empty interval.
    constexpr long long Duration() const { return Empty() ? 0 : static_cast<long long>(end) - start; }
    void Set(TimeValue s, TimeValue e) { start = s; end = e; }
    void SetStart(TimeValue s) { start = s; }
    void SetEnd(TimeValue e) { end = e; }
    void SetInfinite() { start = TIME_NegInfinity; end = TIME_PosInfinity; }
    void SetEmpty() { start = TIME_NegInfinity; end = TIME_NegInfinity; }
    void SetInstant(TimeValue t) { start = end = t; }

    // Empty: both ends at TIME_NegInfinity, or the start after the end.
    constexpr bool Empty() const { return (start == TIME_NegInfinity && end == TIME_NegInfinity) || start > end; }
    constexpr bool IsInfinite() const { return start == TIME_NegInfinity && end == TIME_PosInfinity; }
    constexpr bool InInterval(TimeValue t) const { return !Empty() && start <= t && t <= end; }
    // True when i lies wholly inside this interval (an empty i lies in every interval).
    constexpr bool InInterval(const Interval& i) const {
        return i.Empty() || (!Empty() && start <= i.start && i.end <= end);
    }

    // Intersection; an empty operand or disjoint intervals give the empty interval.
    Interval& operator&=(const Interval& i) {
        if (Empty() || i.Empty()) {
            SetEmpty();
            return *this;
        }
        start = start > i.start ? start : i.start;
        end = end < i.end ? end : i.end;
        if (start > end) SetEmpty();
        return *this;
    }
    Interval operator&(const Interval& i) const {
        Interval r(*this);
        return r &= i;
    }
    // Extends the interval to include t (an empty interval becomes [t, t]).
    Interval& operator+=(TimeValue t) {
        if (Empty()) {
            start = end = t;
        } else {
            if (t < start) start = t;
            if (t > end) end = t;
        }
        return *this;
    }
    // Equal when both are empty, or when both ends match.
    constexpr bool operator==(const Interval& i) const {
        return (Empty() && i.Empty()) || (start == i.start && end == i.end);
    }
    constexpr bool operator!=(const Interval& i) const { return !(*this == i); }

private:
    TimeValue start = TIME_NegInfinity;
    TimeValue end = TIME_NegInfinity;
};

inline constexpr Interval FOREVER{TIME_NegInfinity, TIME_PosInfinity};
inline constexpr Interval NEVER{TIME_NegInfinity, TIME_NegInfinity};
