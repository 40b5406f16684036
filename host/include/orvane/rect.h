// Rect: a window rectangle in pixels (left, top, right, bottom; right and bottom exclusive), as the track view and
// the curve editor hand it to HitTestTrack, PaintTrack, HitTestFCurves and PaintFCurves.
#pragma once

#include <orvane/base.h>

class Rect {
public:
    LONG left = 0, top = 0, right = 0, bottom = 0;
    Rect() = default;
    Rect(LONG l, LONG t, LONG r, LONG b) : left(l), top(t), right(r), bottom(b) {}
    LONG w() const { return right - left; }
    LONG h() const { return bottom - top; }
};
