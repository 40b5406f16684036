// Arrows: the flat, bendable outlines (Arrow, ArrowDouble, ArrowCross, CrossFlat), built from corner lists subdivided
// along their edges and bent point by point, and the round arrows (ArrowCircle, ArrowCylinder, ArrowMixed).
#include "helpers/shapedraw_internal.h"

#include "helperdisplay.h"
#include "maths.h"

#include <algorithm>
#include <cmath>

namespace ShapeBuild {

namespace {

// Points per edge of the bendable outlines: one segment while the bend is too small to show.
int EdgeSubdivision(const ControlShapeParams& p)
{
    return std::fabs(p.warpAmount * kTwoPi) <= 0.1f ? 1 : Steps(p) + 1;
}

// Head width of Arrow and ArrowDouble; arm width of ArrowCross and CrossFlat.
float ArrowHeadWidth(const ControlShapeParams& p)
{
    return std::min(p.size, ClampFloat(p.thickness, 0.0f, 0.999f) * p.size);
}
float ArmWidth(const ControlShapeParams& p)
{
    return std::min(p.size, std::max(0.001f, p.thickness * p.size * 0.5f));
}

// Bends the straight arrows by warp_axis: along Y over the whole length, along X over the head width, or within the
// plane over the length without the heads.
void BendStraightArrow(const ControlShapeParams& p, std::vector<Point3>& pts, float R, float w, float h)
{
    const float angle = p.warpAmount * kTwoPi;
    float lo, hi;
    switch (p.warpAxis) {
    case 0: lo = -R; hi = R; break;
    case 1: lo = -0.5f * w; hi = 0.5f * w; break;
    case 2: lo = -h; hi = h; break;
    default: return;
    }
    const Matrix3 frame = WarpAxisGizmo(p.warpAxis);
    for (Point3& q : pts)
        WarpPoint(q, angle, lo, hi, frame);
}

// The four arms of ArrowCross and CrossFlat: each subdivided, bent along its length from 0.2w outwards, and turned
// clockwise after the previous one.
std::vector<Point3> FourArms(const ControlShapeParams& p, const std::vector<Point3>& arm, float R, float w)
{
    const int k = EdgeSubdivision(p);
    const float angle = p.warpAmount * kTwoPi;
    const Matrix3 frame = TransMatrix(Point3(0.0f, -0.2f * w, 0.0f));
    std::vector<Point3> out;
    Matrix3 m;
    for (int a = 0; a < 4; ++a) {
        std::vector<Point3> pts = Subdivide(arm, k);
        for (Point3& q : pts) {
            WarpPoint(q, angle, 0.0f, R, frame);
            out.push_back(q * m);
        }
        m.RotateZ(-kHalfPi);
    }
    return out;
}

// The tip angle of the round arrows: just above +X for every size.
constexpr float kRoundArrowTip = kHalfPi - 1.5f;

}  // namespace

void BuildArrow(const ControlShapeParams& p, ControlShapeGeometry& g)
{
    const float S = p.size, R = S * 0.5f;
    const float w = ArrowHeadWidth(p);
    const float h = (S - w) * 0.5f;
    const std::vector<Point3> corners = {
        Point3(-0.2f * w, 0, 0), Point3(-0.2f * w, h, 0), Point3(-0.5f * w, h, 0), Point3(0, R, 0),
        Point3(0.5f * w, h, 0),  Point3(0.2f * w, h, 0),  Point3(0.2f * w, 0, 0),  Point3(0.2f * w, -R, 0),
        Point3(-0.2f * w, -R, 0), Point3(-0.2f * w, 0, 0)};
    std::vector<Point3> pts = Subdivide(corners, EdgeSubdivision(p));
    BendStraightArrow(p, pts, R, w, h);
    AddLine(g, std::move(pts), true);
    SetAnchors(g, {Point3(0.2f * w, 0, 0), Point3(0, R, 0), Point3(-0.2f * w, 0, 0), Point3(0, -R, 0), Point3(0, 0, 0)});
}

void BuildArrowDouble(const ControlShapeParams& p, ControlShapeGeometry& g)
{
    const float S = p.size, R = S * 0.5f;
    const float w = ArrowHeadWidth(p);
    const float h = (S - w) * 0.5f;
    const std::vector<Point3> corners = {
        Point3(-0.2f * w, 0, 0),  Point3(-0.2f * w, h, 0), Point3(-0.5f * w, h, 0),  Point3(0, R, 0),
        Point3(0.5f * w, h, 0),   Point3(0.2f * w, h, 0),  Point3(0.2f * w, 0, 0),   Point3(0.2f * w, -h, 0),
        Point3(0.5f * w, -h, 0),  Point3(0, -R, 0),        Point3(-0.5f * w, -h, 0), Point3(-0.2f * w, -h, 0),
        Point3(-0.2f * w, 0, 0)};
    std::vector<Point3> pts = Subdivide(corners, EdgeSubdivision(p));
    BendStraightArrow(p, pts, R, w, h);
    AddLine(g, std::move(pts), true);
    SetAnchors(g, {Point3(0.2f * w, 0, 0), Point3(0, R, 0), Point3(-0.2f * w, 0, 0), Point3(0, -R, 0), Point3(0, 0, 0)});
}

void BuildArrowCross(const ControlShapeParams& p, ControlShapeGeometry& g)
{
    const float R = p.size * 0.5f;
    const float w = ArmWidth(p);
    const std::vector<Point3> arm = {
        Point3(-0.25f * w, 0.25f * w, 0), Point3(-0.25f * w, R - 0.5f * w, 0), Point3(-0.5f * w, R - 0.5f * w, 0),
        Point3(0, R, 0),                  Point3(0.5f * w, R - 0.5f * w, 0),   Point3(0.25f * w, R - 0.5f * w, 0),
        Point3(0.25f * w, 0.25f * w, 0)};
    AddLine(g, FourArms(p, arm, R, w), true);
    SetAnchors(g, {Point3(R, 0, 0), Point3(0, R, 0), Point3(-R, 0, 0), Point3(0, -R, 0), Point3(0, 0, 0)});
}

void BuildCrossFlat(const ControlShapeParams& p, ControlShapeGeometry& g)
{
    const float R = p.size * 0.5f;
    const float w = ArmWidth(p);
    const std::vector<Point3> arm = {Point3(-0.5f * w, 0.5f * w, 0), Point3(-0.5f * w, R, 0), Point3(0.5f * w, R, 0),
                                     Point3(0.5f * w, 0.5f * w, 0)};
    AddLine(g, FourArms(p, arm, R, w), true);
    SetAnchors(g, {Point3(R, 0, 0), Point3(0, R, 0), Point3(-R, 0, 0), Point3(0, -R, 0), Point3(0, 0, 0)});
}

void BuildArrowCircle(const ControlShapeParams& p, ControlShapeGeometry& g)
{
    const float R = p.size * 0.5f;
    const float t = p.thickness * R;
    const float rso = R - 0.3f * t, rm = R - 0.5f * t, rsi = R - 0.7f * t, rin = R - t;
    const float a0 = kRoundArrowTip;
    // The tips' radius is 0 only at a thickness of exactly 2 (or a shape of no size): the heads then get no length
    // in angle, as the shape object builds them. Any other radius, negative past a thickness of 2, is divided by.
    const float a1 = rm != 0.0f ? t / (2.0f * rm) + a0 : a0;
    const int n = 2 * Steps(p) + 3;

    AddLine(g, MakeArcPoints(n, rsi, a1, kPi - a1), false);
    AddLine(g, MakeArcPoints(n, rso, a1, kPi - a1), false);
    AddLine(g, MakeArcPoints(n, rso, a1 + kPi, kTwoPi - a1), false);
    AddLine(g, MakeArcPoints(n, rsi, a1 + kPi, kTwoPi - a1), false);

    const float heads[4][2] = {{a1, a0}, {kPi - a1, kPi - a0}, {a1 + kPi, a0 + kPi}, {kTwoPi - a1, kTwoPi - a0}};
    for (const auto& hd : heads) {
        const float b = hd[0], c = hd[1];
        AddLine(g, {CirclePoint(b) * rso, CirclePoint(b) * R, CirclePoint(c) * rm, CirclePoint(b) * rin,
                    CirclePoint(b) * rsi},
                false);
    }
    SetAnchors(g, {Point3(rm, 0, 0), Point3(0, rso, 0), Point3(-rm, 0, 0), Point3(0, -rso, 0), Point3(0, 0, 0)});
}

namespace {

// An arc of the cylinder of the given radius about Z at height z, drawn open (segments + 1 points).
void CylinderArc(ControlShapeGeometry& g, int segments, float r, float a0, float a1, float z)
{
    std::vector<Point3> pts = MakeArcPoints(segments + 1, r, a0, a1);
    for (Point3& q : pts)
        q.z = z;
    AddLine(g, std::move(pts), false);
}

// An arrow head lying on the cylinder of radius r about Z: its two sides from the tip (angle b0, z 0) to the outer
// barbs (angle b1, z +-h), then its backs at b1 from the shaft edges (+-z0) to the barbs.
void CylinderArrowHead(ControlShapeGeometry& g, int n, float r, float b0, float b1, float z0, float h)
{
    const std::vector<Point3> arc = MakeArcPoints(n, r, b0, b1);
    for (int side = 0; side < 2; ++side) {
        const float sign = side == 0 ? 1.0f : -1.0f;
        std::vector<Point3> pts = arc;
        for (int i = 0; i < n; ++i) {
            const float f = n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 0.0f;
            pts[static_cast<std::size_t>(i)].z = sign * f * h;
        }
        AddLine(g, std::move(pts), false);
    }
    const Point3 back = arc.back();
    AddSegment(g, Point3(back.x, back.y, z0), Point3(back.x, back.y, h));
    AddSegment(g, Point3(back.x, back.y, -z0), Point3(back.x, back.y, -h));
}

}  // namespace

void BuildArrowCylinder(const ControlShapeParams& p, ControlShapeGeometry& g)
{
    const int steps = Steps(p);
    const float R = p.size * 0.5f;
    const float t = p.thickness * p.size;
    const float zs = 0.2f * t, zh = 0.5f * t;
    const float a0 = kRoundArrowTip;
    // t / (2R) is the thickness itself; taken directly it needs no division by the radius.
    const float a1 = a0 + p.thickness;
    const int segments = 2 * steps + 2;

    CylinderArc(g, segments, R, a1, kPi - a1, zs);
    CylinderArc(g, segments, R, a1 + kPi, kTwoPi - a1, zs);
    CylinderArc(g, segments, R, a1, kPi - a1, -zs);
    CylinderArc(g, segments, R, a1 + kPi, kTwoPi - a1, -zs);

    const float heads[4][2] = {{a0, a1}, {kPi - a0, kPi - a1}, {a0 + kPi, a1 + kPi}, {kTwoPi - a0, kTwoPi - a1}};
    for (const auto& hd : heads)
        CylinderArrowHead(g, steps + 2, R, hd[0], hd[1], zs, zh);
    SetAnchors(g, {Point3(R, 0, 0), Point3(0, R, 0), Point3(-R, 0, 0), Point3(0, -R, 0), Point3(0, 0, 0)});
}

void BuildArrowMixed(const ControlShapeParams& p, ControlShapeGeometry& g)
{
    const float R = p.size * 0.5f;
    const int steps = Steps(p);
    const float w = std::max(0.001f, p.thickness * R);
    const float q = 0.6f * w;
    const float c = 0.2f * w;
    const float d = std::sqrt(2.0f * c * c);
    float r = R - q;
    int a = steps + 1;
    if (d > R - q) {
        r = d;
        a = 1;
    }
    const int e = EdgeSubdivision(p);
    const float phi = SafeAsin(0.25f * w / r);
    const float top = r + q;
    const std::vector<Point3> arrow = {
        CirclePoint(kHalfPi + phi) * r,      Point3(-0.25f * w, top - 0.5f * w, 0), Point3(-0.5f * w, top - 0.5f * w, 0),
        Point3(0, top, 0),                    Point3(0.5f * w, top - 0.5f * w, 0),   Point3(0.25f * w, top - 0.5f * w, 0),
        CirclePoint(kHalfPi - phi) * r};
    const float angle = p.warpAmount * kTwoPi;
    const Matrix3 frame = TransMatrix(Point3(0.0f, -r, 0.0f));

    std::vector<Point3> pts;
    pts.reserve(static_cast<std::size_t>(4 * (6 * e + a)));
    Matrix3 m;
    for (int quarter = 0; quarter < 4; ++quarter) {
        for (Point3 v : Subdivide(arrow, e)) {
            WarpPoint(v, angle, 0.0f, q, frame);
            pts.push_back(v * m);
        }
        for (int i = 0; i < a; ++i) {
            const float ang =
                kHalfPi - (static_cast<float>(i) * (kHalfPi - 2.0f * phi) / static_cast<float>(a) + phi);
            pts.push_back((CirclePoint(ang) * r) * m);
        }
        m.RotateZ(-kHalfPi);
    }
    AddLine(g, std::move(pts), true);
    SetAnchors(g, {Point3(top, 0, 0), Point3(0, top, 0), Point3(-top, 0, 0), Point3(0, -top, 0), Point3(0, 0, 0)});
}

}  // namespace ShapeBuild
