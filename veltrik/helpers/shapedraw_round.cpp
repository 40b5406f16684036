// Circles, donut and spheres: loops of points on the unit circle whose number follows the steps parameter, scaled to
// the shape's extents. Circle, CircleHalf and Donut lift their loop into a saddle by the warp amount.
#include "helpers/shapedraw_internal.h"

#include "helperdisplay.h"

#include <algorithm>
#include <cmath>

namespace ShapeBuild {

namespace {

// Scale of the flat loops: size / 2 in x, y and z with uniform on; else width / 2, length / 2 and (length + width) / 4.
Point3 FlatScale(const ControlShapeParams& p)
{
    if (p.uniform)
        return Point3(p.size, p.size, p.size) * 0.5f;
    return Point3(p.width * 0.5f, p.length * 0.5f, (p.length + p.width) * 0.25f);
}

// Component by component, so a shape can have a different extent along each axis.
Point3 Scaled(const Point3& q, const Point3& s)
{
    return Point3(q.x * s.x, q.y * s.y, q.z * s.z);
}

// On the unit circle this is -(x² - y²) times w: -w at x = 1 and x = -1, +w at x = 0, and zero
// where x² is 0.5. A w of zero leaves the loop flat.
float Saddle(float x, float w)
{
    return -(2.0f * x * x - 1.0f) * w;
}

// A flat loop of n points at the given radius of the unit circle, saddle-lifted and scaled.
std::vector<Point3> FlatLoop(const ControlShapeParams& p, int n, float radius, bool halfFlat)
{
    const Point3 s = FlatScale(p);
    std::vector<Point3> pts;
    pts.reserve(static_cast<std::size_t>(n));
    // i / n stays below 1, so the last point does not repeat the first; the closing flag given to
    // AddLine draws the remaining edge.
    for (int i = 0; i < n; ++i) {
        Point3 q = CirclePoint(static_cast<float>(i) / static_cast<float>(n) * kTwoPi) * radius;
        // Presses the second half onto the x axis: with n = 8, points 5, 6 and 7. Point 4 is
        // already there, half a turn from point 0.
        if (halfFlat && i > n / 2)
            q.y = 0.0f;
        // The lift reads x after the radius is applied, and nothing else, so the pressed half and
        // a donut's inner ring follow the same saddle as the outer circle.
        q.z = Saddle(q.x, p.warpAmount);
        pts.push_back(Scaled(q, s));
    }
    return pts;
}

void QuarterAnchors(ControlShapeGeometry& g, const std::vector<Point3>& loop)
{
    // The loop must not be empty. LoopCount gives a multiple of 4, so the anchors fall exactly on
    // the quarter points: 0, 2, 4 and 6 for n = 8. The fifth anchor is the centre.
    const std::size_t n = loop.size();
    SetAnchors(g, {loop[0], loop[n / 4], loop[2 * n / 4], loop[3 * n / 4], Point3(0, 0, 0)});
}

int LoopCount(const ControlShapeParams& p)
{
    // Keep this a multiple of 4 for QuarterAnchors; steps 1 gives 8 points.
    return 4 * Steps(p) + 4;
}

}  // namespace

void BuildCircle(const ControlShapeParams& p, ControlShapeGeometry& g)
{
    std::vector<Point3> loop = FlatLoop(p, LoopCount(p), 1.0f, false);
    // The anchors are copied before the move, which leaves the loop's contents unspecified.
    QuarterAnchors(g, loop);
    AddLine(g, std::move(loop), true);
}

void BuildCircleHalf(const ControlShapeParams& p, ControlShapeGeometry& g)
{
    std::vector<Point3> loop = FlatLoop(p, LoopCount(p), 1.0f, true);
    QuarterAnchors(g, loop);
    AddLine(g, std::move(loop), true);
}

void BuildDonut(const ControlShapeParams& p, ControlShapeGeometry& g)
{
    // Both rings use the same n, so their points lie on the same rays. With donutThickness 0.25
    // the inner radius is 0.75, and the anchors sit on that inner ring.
    const int n = LoopCount(p);
    AddLine(g, FlatLoop(p, n, 1.0f, false), true);
    std::vector<Point3> inner = FlatLoop(p, n, 1.0f - p.donutThickness, false);
    QuarterAnchors(g, inner);
    AddLine(g, std::move(inner), true);
}

void BuildSphere(const ControlShapeParams& p, ControlShapeGeometry& g)
{
    const int n = LoopCount(p);
    const Point3 h = HalfExtents(p);
    for (int ring = 0; ring < 3; ++ring) {
        std::vector<Point3> pts;
        pts.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            Point3 q = -CirclePoint(static_cast<float>(i) / static_cast<float>(n) * kTwoPi);
            // Oriented before scaling, so h applies to the axes of the finished ring and not to
            // those of the flat circle.
            OrientShapePoint(q, ring);
            pts.push_back(Scaled(q, h));
        }
        AddLine(g, std::move(pts), true);
    }
    SetAnchors(g, {Point3(h.x, 0, 0), Point3(0, h.y, 0), Point3(-h.x, 0, 0), Point3(0, -h.y, 0), Point3(0, 0, h.z),
                   Point3(0, 0, -h.z)});
}

void BuildSphereHalf(const ControlShapeParams& p, ControlShapeGeometry& g)
{
    // An odd count puts a point at the middle of each arc: steps 1 gives 5 points, at 0, 45, 90,
    // 135 and 180 degrees.
    const int n = 2 * Steps(p) + 3;
    const Point3 h = HalfExtents(p);
    for (int arc = 0; arc < 4; ++arc) {
        std::vector<Point3> pts;
        pts.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            // Divides by n - 1 because an open arc needs both of its end points.
            const float a = static_cast<float>(i) / static_cast<float>(n - 1) * kPi;
            Point3 q;
            switch (arc) {
            case 0: q = CirclePoint(a + kHalfPi); OrientShapePoint(q, 0); break;
            case 1: q = CirclePoint(a); OrientShapePoint(q, 1); break;
            // Arcs 2 and 3 are opposite halves of one full rim; arcs 0 and 1 are half circles
            // turned out of its plane.
            case 2: q = CirclePoint(a); break;
            default: q = -CirclePoint(a); break;
            }
            pts.push_back(Scaled(q, h));
        }
        AddLine(g, std::move(pts), false);
    }
    // The last anchor is the centre, where the full sphere has its lower pole.
    SetAnchors(g, {Point3(h.x, 0, 0), Point3(0, h.y, 0), Point3(-h.x, 0, 0), Point3(0, -h.y, 0), Point3(0, 0, h.z),
                   Point3(0, 0, 0)});
}

void BuildCirclePointy(const ControlShapeParams& p, ControlShapeGeometry& g)
{
    // With size 2 and thickness 0.5, R is 1, the tip width pw 0.35, the tip height q 0.245 and the
    // arc radius r 0.755. The floor on pw keeps a tip from vanishing at zero thickness.
    const float R = p.size * 0.5f;
    const int s = Steps(p);
    const float pw = std::max(0.001f, p.thickness * R * 0.7f);
    const float q = pw * 0.7f;
    const float c = std::min(2.0f * q, pw) * 0.2f;
    const float d = std::sqrt(2.0f * c * c);
    const float r = std::max(R - q, d);
    // Once the tips are so tall that r is held at d, one straight piece joins neighbouring tips. k
    // divides below, so it must stay above zero.
    const int k = d <= R - q ? s + 1 : 1;
    // Half the angle a tip's base takes up at radius r: half of pw is r times the sine of phi,
    // about 0.234 radians for the numbers above.
    const float phi = SafeAsin(pw * 0.5f / r);

    std::vector<Point3> pts;
    pts.reserve(static_cast<std::size_t>(4 * (k + 2)));
    Matrix3 m;
    for (int tip = 0; tip < 4; ++tip) {
        pts.push_back(Point3(0, R, 0) * m);
        for (int j = 0; j <= k; ++j) {
            // Runs from kHalfPi - phi at j = 0 down to phi at j = k, clockwise from beside this
            // tip to beside the next, which leaves a gap of phi at both ends for the tip bases.
            const float angle =
                kHalfPi - (static_cast<float>(j) * (kHalfPi - 2.0f * phi) / static_cast<float>(k) + phi);
            pts.push_back((CirclePoint(angle) * r) * m);
        }
        m.RotateZ(-kHalfPi);
    }
    AddLine(g, std::move(pts), true);
    // Equals R unless r was held at d.
    const float e = r + q;
    SetAnchors(g, {Point3(e, 0, 0), Point3(0, e, 0), Point3(-e, 0, 0), Point3(0, -e, 0), Point3(0, 0, 0)});
}

}  // namespace ShapeBuild
