// Rectangle, box, triangle, cone and cylinder: flat outlines with rounded corners (the rectangle can be bent) and wire
// solids (box and cylinder can be tapered).
#include "helpers/shapedraw_internal.h"

#include "helperdisplay.h"
#include "maths.h"

#include <algorithm>
#include <cmath>

namespace ShapeBuild {

void BuildRectangle(const ControlShapeParams& p, ControlShapeGeometry& g)
{
    const Point3 h = HalfExtents(p);
    const float hx = h.x, hy = h.y;
    // The radius cannot exceed either half extent, or neighbouring arcs would overlap: half
    // extents 10 and 5 with corner 8 give 5, and the two upright sides shrink to nothing.
    const float r = std::min({p.corner, hy, hx});
    const int steps = Steps(p);
    const float bend = p.warpAmount * kTwoPi;
    // The bend is in radians, a warp of 1 being a full turn. A straight side needs points along it
    // to follow a curve, so it is divided once the bend passes 0.1.
    const int e = std::fabs(bend) <= 0.1f ? 1 : steps + 1;
    const int a = r <= 0.001f ? 1 : steps + 1;

    struct Side {
        Point3 s, e, c;
        float phi;
    };
    // The sides run clockwise from the top left. Each holds its start, its end, the centre of the
    // corner arc that follows, and that arc's final angle.
    const Side sides[4] = {
        {Point3(r - hx, hy, 0), Point3(hx - r, hy, 0), Point3(hx - r, hy - r, 0), 0.0f},
        {Point3(hx, hy - r, 0), Point3(hx, r - hy, 0), Point3(hx - r, r - hy, 0), -kHalfPi},
        {Point3(hx - r, -hy, 0), Point3(r - hx, -hy, 0), Point3(r - hx, r - hy, 0), -kPi},
        {Point3(-hx, r - hy, 0), Point3(-hx, hy - r, 0), Point3(r - hx, hy - r, 0), -3.0f * kHalfPi},
    };
    std::vector<Point3> pts;
    pts.reserve(static_cast<std::size_t>(4 * (e + a)));
    for (const Side& side : sides) {
        // The side leaves out its end, which is the arc's first point, and the arc leaves out its
        // last, which is the next side's start. With 6 steps, bent and rounded, that makes 4 * (7
        // + 7) = 56 points; with corner 0 and no bend it is 8, each corner twice.
        for (int i = 0; i < e; ++i)
            pts.push_back(LerpPoint3ByT(static_cast<float>(i) / static_cast<float>(e), side.s, side.e));
        for (int i = 0; i < a; ++i) {
            const float angle = (1.0f - static_cast<float>(i) / static_cast<float>(a)) * kHalfPi + side.phi;
            pts.push_back(side.c + CirclePoint(angle) * r);
        }
    }
    const float length = p.uniform ? p.size : p.length;
    const float width = p.uniform ? p.size : p.width;
    for (Point3& q : pts)
        WarpPointOnAxis(q, bend, length, width, p.warpAxis);
    AddLine(g, std::move(pts), true);
    SetAnchors(g, {Point3(hx, 0, 0), Point3(0, hy, 0), Point3(-hx, 0, 0), Point3(0, -hy, 0), Point3(0, 0, 0)});
}

void BuildBox(const ControlShapeParams& p, ControlShapeGeometry& g)
{
    // Up to 0.1 the taper still moves the corners, but the edges stay straight between them.
    // Beyond that, extra points trace the sine curve of the taper.
    const int k = std::fabs(p.warpAmount) <= 0.1f ? 1 : Steps(p) + 1;
    const Point3 scale = p.uniform ? Point3(p.size, p.size, p.size) : Point3(p.width, p.length, p.height);
    // The fifth point repeats the first, so the loop is closed by its points and is drawn as an
    // open polyline.
    const Point3 top[5] = {Point3(0.5f, 0.5f, 0.5f), Point3(0.5f, -0.5f, 0.5f), Point3(-0.5f, -0.5f, 0.5f),
                           Point3(-0.5f, 0.5f, 0.5f), Point3(0.5f, 0.5f, 0.5f)};
    Point3 bottom[5];
    for (int i = 0; i < 5; ++i)
        bottom[i] = Point3(top[i].x, top[i].y, -0.5f);
    AddLine(g, TaperedPolylinePoints(top, 5, k, scale, p.warpAmount, p.warpAxis), false, true);
    AddLine(g, TaperedPolylinePoints(bottom, 5, k, scale, p.warpAmount, p.warpAxis), false, true);
    for (int j = 0; j < 4; ++j) {
        const Point3 edge[2] = {top[j], bottom[j]};
        AddLine(g, TaperedPolylinePoints(edge, 2, k, scale, p.warpAmount, p.warpAxis), false, true);
    }
    const Point3 h = scale * 0.5f;
    SetAnchors(g, {Point3(h.x, 0, 0), Point3(0, h.y, 0), Point3(-h.x, 0, 0), Point3(0, -h.y, 0), Point3(0, 0, h.z),
                   Point3(0, 0, -h.z), Point3(0, 0, 0)});
}

void BuildTriangle(const ControlShapeParams& p, ControlShapeGeometry& g)
{
    const Point3 h = HalfExtents(p);
    const float hx = h.x, hy = h.y;
    const float r = std::min({p.corner, hx, hy});
    if (r <= 0.001f) {
        const Point3 p0(-hx, -hy, 0), p1(0, hy, 0), p2(hx, -hy, 0);
        AddLine(g, {p0, p1, p2}, true);
        SetAnchors(g, {p0, p1, p2, (p0 + p1) * 0.5f, (p1 + p2) * 0.5f, (p2 + p0) * 0.5f, Point3(0, 0, 0)});
        return;
    }
    const int m = std::max(2, Steps(p) + 2);
    // This is the slope of the left side, taken between the centres of its two corner arcs. Half
    // extents of 10 with radius 2 give atan2(16, 8), about 63.4 degrees, so the arcs run from
    // 153.4 to 270, 26.6 to 153.4 and 270 to 386.6 degrees.
    const float alpha = std::atan2(2.0f * hy - 2.0f * r, hx - r);
    const std::vector<Point3> arc1 =
        MakeOffsetArcPoints(m, r, alpha + kHalfPi, 4.712389f, Point3(r - hx, r - hy, 0));
    const std::vector<Point3> arc2 = MakeOffsetArcPoints(m, r, kHalfPi - alpha, alpha + kHalfPi, Point3(0, hy - r, 0));
    const std::vector<Point3> arc3 =
        MakeOffsetArcPoints(m, r, 4.712389f, 7.853982f - alpha, Point3(hx - r, r - hy, 0));
    AddLine(g, arc1, false);
    AddLine(g, arc2, false);
    AddLine(g, arc3, false);
    // Each side joins two arc ends that share the same outward angle, so it meets both arcs as a
    // tangent. Changing an arc's direction would cross the sides.
    AddSegment(g, arc1.front(), arc2.back());
    AddSegment(g, arc2.front(), arc3.back());
    AddSegment(g, arc3.front(), arc1.back());

    // An even count has no central point, so the two inner ones are averaged: m = 7 takes index 3,
    // m = 8 the mean of indices 3 and 4.
    auto middle = [m](const std::vector<Point3>& arc) {
        if (m % 2 == 1)
            return arc[static_cast<std::size_t>(m / 2)];
        return (arc[static_cast<std::size_t>(m / 2 - 1)] + arc[static_cast<std::size_t>(m / 2)]) * 0.5f;
    };
    SetAnchors(g, {middle(arc1), middle(arc2), middle(arc3), (arc1.front() + arc2.back()) * 0.5f,
                   (arc2.front() + arc3.back()) * 0.5f, (arc3.front() + arc1.back()) * 0.5f, Point3(0, 0, 0)});
}

void BuildCone(const ControlShapeParams& p, ControlShapeGeometry& g)
{
    const Point3 h = HalfExtents(p);
    // Fewer than three points would not enclose a base. The same count sets the number of lines to
    // the apex, so 6 steps give the ring and 6 segments.
    const int n = std::max(3, Steps(p));
    std::vector<Point3> ring;
    ring.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const float a = kTwoPi * static_cast<float>(i) / static_cast<float>(n);
        ring.push_back(Point3(h.x * std::cos(a), h.y * std::sin(a), -h.z));
    }
    const Point3 apex(0, 0, h.z);
    AddLine(g, ring, true);
    for (const Point3& q : ring)
        AddSegment(g, apex, q);
    SetAnchors(g, {Point3(0, 0, h.z), Point3(0, 0, -h.z), Point3(0, 0, 0)});
}

void BuildCylinder(const ControlShapeParams& p, ControlShapeGeometry& g)
{
    const Point3 h = HalfExtents(p);
    const int steps = Steps(p);
    // A multiple of four, together with the start at 45 degrees, puts a ring point exactly on each
    // of the four upright edges at any step count.
    const int n = 4 * steps + 4;
    const float w = p.warpAmount;
    const int k = std::fabs(w) <= 0.1f ? 1 : steps + 1;

    auto ring = [&](float f, float z) {
        std::vector<Point3> pts;
        pts.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            const float theta = static_cast<float>(i) / static_cast<float>(n) * kTwoPi + 0.7853982f;
            pts.push_back(Point3(f * h.x * std::cos(theta), f * h.y * std::sin(theta), z));
        }
        return pts;
    };
    // These factors equal the taper formula at its two ends, so the rings meet the edges: a warp
    // of 0.5 gives 1 at the top and 0.5 at the bottom. The taper runs along Z whatever the warp
    // axis.
    AddLine(g, ring(std::min(w + 1.0f, 1.0f), h.z), true);
    AddLine(g, ring(std::min(1.0f - w, 1.0f), -h.z), true);

    // The edges lie on a unit circle in X and Y, which half extents scale, but span -0.5 to 0.5 in
    // Z, which needs the full height.
    const Point3 scale(h.x, h.y, h.z * 2.0f);
    const float signs[4][2] = {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}};
    for (const auto& sg : signs) {
        const Point3 edge[2] = {Point3(sg[0] * kSqrtHalf, sg[1] * kSqrtHalf, 0.5f),
                                Point3(sg[0] * kSqrtHalf, sg[1] * kSqrtHalf, -0.5f)};
        AddLine(g, TaperedPolylinePoints(edge, 2, k, scale, w, 2), false, true);
    }
    SetAnchors(g, {Point3(h.x, 0, 0), Point3(0, h.y, 0), Point3(-h.x, 0, 0), Point3(0, -h.y, 0), Point3(0, 0, h.z),
                   Point3(0, 0, -h.z), Point3(0, 0, 0)});
}

}  // namespace ShapeBuild
