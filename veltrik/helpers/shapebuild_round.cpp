// Control-shape builders computed from rules: CircleHalf, Sphere, SphereHalf, SphereGeo, SphereIcosa, Rectangle,
// Triangle, Star, StarSmooth, Peanut and Gear.
#include "helpers/shapebuild_internal.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ControlShapeSplines {

namespace {
// Computes closed and open outlines from formulas and appends them to the shape passed in. Each
// builder turns its parameters into radii or half extents, places knots by angle or by corner, and
// hands anchor points to the finishing step for an optional offset line. Bending needs a strict
// order: extra knots first, then the warp of the positions, then the handles, and the change of
// knot type after that. The finishing step comes last because earlier steps address the newest
// spline by its index.
const Point3 kX(1, 0, 0), kY(0, 1, 0), kZ(0, 0, 1);

}  // namespace

// ================================================================ half circle
void BuildCircleHalf(const ShapeParams& p, const Point3& pivot, BezierShape& shape)
{
    const Point3 h = HalfExtents(p);
    const float hx = h.x, hy = h.y;
    // With uniform on, the half extents are equal and the mean would be the same value. Otherwise
    // width 10 and length 20 give m = 7.5, and a warp of 0.2 gives a lift of 1.5.
    const float m = p.uniform ? h.x : (hx + hy) / 2.0f;
    const float lift = m * p.warpAmount;
    // z = -(2 (x / hx)^2 - 1) * lift with x / hx = -1, 0, 1, 0 for the four knots (taken as such, so that a zero
    // width still lifts its knots).
    const float zEnd = -(2.0f - 1.0f) * lift;
    const float zMid = lift;
    const float k = kHandle;
    Spline3D* s = shape.NewSpline();
    // The outline runs from the left end over the arc to the right end and back along the
    // diameter. At the two ends the handle on the diameter side lies on the knot, so the arc's
    // upright tangent does not carry over into the flat edge.
    s->AddKnot(HandleKnot(KTYPE_BEZIER_CORNER, Point3(-hx, 0, zEnd), Point3(-hx, 0, zEnd), Point3(-hx, k * hy, zEnd)));
    s->AddKnot(HandleKnot(KTYPE_BEZIER, Point3(0, hy, zMid), Point3(-k * hx, hy, zMid), Point3(k * hx, hy, zMid)));
    s->AddKnot(HandleKnot(KTYPE_BEZIER_CORNER, Point3(hx, 0, zEnd), Point3(hx, k * hy, zEnd), Point3(hx, 0, zEnd)));
    // This knot splits the diameter in two, which lets the flat edge follow the lift: it rises to
    // zMid here while its ends stay at zEnd. Its handles run toward -X, in the direction of
    // travel.
    s->AddKnot(HandleKnot(KTYPE_BEZIER, Point3(0, 0, zMid), Point3(k * hx, 0, zMid), Point3(-k * hx, 0, zMid)));
    s->SetClosed(1);
    s->ComputeBezPoints();
    FinishWithAnchors(p, pivot, shape,
                      {s->GetKnotPoint(0), s->GetKnotPoint(1), s->GetKnotPoint(2), Point3(0, 0, -lift), Point3()});
}

// ================================================================ spheres
void BuildSphere(const ShapeParams& p, const Point3& pivot, BezierShape& shape)
{
    const Point3 h = HalfExtents(p);
    // EllipseHandle returns a nonzero length even for a radius of 0, so an ellipse flattened by a
    // zero extent still has handles that are off its knots along that axis.
    AddEllipse(shape, kX, kY, h.x, h.y, EllipseHandle(h.x), EllipseHandle(h.y), Point3(), KTYPE_BEZIER, true);
    AddEllipse(shape, kX, kZ, h.x, h.z, EllipseHandle(h.x), EllipseHandle(h.z), Point3(), KTYPE_BEZIER, true);
    AddEllipse(shape, kY, kZ, h.y, h.z, EllipseHandle(h.y), EllipseHandle(h.z), Point3(), KTYPE_BEZIER, true);
    FinishWithAnchors(p, pivot, shape,
                      {Point3(h.x, 0, 0), Point3(0, h.y, 0), Point3(-h.x, 0, 0), Point3(0, -h.y, 0), Point3(0, 0, h.z),
                       Point3(0, 0, -h.z)});
}

void BuildSphereHalf(const ShapeParams& p, const Point3& pivot, BezierShape& shape)
{
    const Point3 h = HalfExtents(p);
    AddEllipse(shape, kX, kY, h.x, h.y, EllipseHandle(h.x), EllipseHandle(h.y), Point3(), KTYPE_BEZIER, true);
    // Draws the upper half of an ellipse that stands on the XY plane. The knots at 0, 90 and 180
    // degrees run from +u over the top to -u, and the spline stays open because the base ellipse
    // already closes the figure below.
    auto halfEllipse = [&](const Point3& u, float a, float b) {
        Spline3D* s = shape.NewSpline();
        for (int i = 0; i < 3; ++i)
            s->AddKnot(EllipseKnot(KTYPE_BEZIER, u, kZ, a, b, static_cast<float>(i) * kTwoPi / 4.0f, EllipseHandle(a),
                                   EllipseHandle(b)));
        s->SetOpen();
        s->ComputeBezPoints();
    };
    halfEllipse(kX, h.x, h.z);
    halfEllipse(kY, h.y, h.z);
    FinishWithAnchors(p, pivot, shape,
                      {Point3(h.x, 0, 0), Point3(0, h.y, 0), Point3(-h.x, 0, 0), Point3(0, -h.y, 0), Point3(0, 0, h.z),
                       Point3()});
}

void BuildSphereGeo(const ShapeParams& p, const Point3& pivot, BezierShape& shape)
{
    const Point3 h = HalfExtents(p);
    const float k = kHandle;
    // Meridians: the XZ ellipse turned about Z by 0, pi/4, 3 pi/4 and 3 pi/2 (the turn grows by j pi/4 before
    // meridian j); every one keeps hx as its horizontal semi-axis.
    Matrix3 m;
    for (int j = 0; j < 4; ++j) {
        // The turns add up to 0, 45, 135 and 270 degrees. A meridian at 270 degrees lies in the
        // same plane as one at 90, so the four planes are still evenly spaced by 45 degrees.
        m.RotateZ(static_cast<float>(j) * kPi / 4.0f);
        Spline3D* s = shape.NewSpline();
        for (int i = 0; i < 4; ++i) {
            const float a = static_cast<float>(i) * kHalfPi;
            const SplineKnot kn = EllipseKnot(KTYPE_BEZIER, kX, kZ, h.x, h.z, a, k * h.x, k * h.z);
            // Knot and handles go through the same matrix, which holds rotations about Z alone, so
            // the heights and the handle lengths are kept.
            s->AddKnot(HandleKnot(KTYPE_BEZIER, kn.Knot() * m, kn.InVec() * m, kn.OutVec() * m));
        }
        s->SetClosed(1);
        s->ComputeBezPoints();
    }
    AddEllipse(shape, kX, kY, h.x, h.y, k * h.x, k * h.y, Point3(), KTYPE_BEZIER, true);
    // The two parallels lie at 45 degrees of latitude: radius and height both shrink to 0.7071,
    // and 0.5 + 0.5 = 1 keeps them on the ellipsoid. For half extents of 10 that is radius 7.07 at
    // z = 7.07 and -7.07.
    const float q = kSqrtHalf;
    AddEllipse(shape, kX, kY, q * h.x, q * h.y, k * q * h.x, k * q * h.y, Point3(0, 0, q * h.z), KTYPE_BEZIER, true);
    AddEllipse(shape, kX, kY, q * h.x, q * h.y, k * q * h.x, k * q * h.y, Point3(0, 0, -q * h.z), KTYPE_BEZIER, true);
    FinishWithAnchors(p, pivot, shape,
                      {Point3(h.x, 0, 0), Point3(0, h.y, 0), Point3(-h.x, 0, 0), Point3(0, -h.y, 0), Point3(0, 0, h.z),
                       Point3(0, 0, -h.z)});
}

void BuildSphereIcosa(const ShapeParams& p, const Point3& pivot, BezierShape& shape)
{
    const Point3 h = HalfExtents(p);
    // The rings of five lie at 0.447214 of the half height with radius 0.894428. The squares 0.2
    // and 0.8 add up to 1, so the vertices lie on the ellipsoid that the half extents describe.
    const float zr = 0.447214f * h.z;
    const float upper[5][2] = {{0.894428f, 0.0f},
                               {0.276394f, 0.85065f},
                               {-0.723606f, 0.525732f},
                               {-0.723606f, -0.525732f},
                               {0.276394f, -0.85065f}};
    // The upper ring starts at 0 degrees and the lower one at 36, both in steps of 72. This
    // half-step offset and the matching order are what the edge loop relies on when it pairs
    // vertices by index.
    const float lower[5][2] = {{0.723606f, 0.525732f},
                               {-0.276394f, 0.85065f},
                               {-0.894428f, 0.0f},
                               {-0.276394f, -0.85065f},
                               {0.723606f, -0.525732f}};
    Point3 U[5], D[5];
    for (int i = 0; i < 5; ++i) {
        U[i] = Point3(upper[i][0] * h.x, upper[i][1] * h.y, zr);
        D[i] = Point3(lower[i][0] * h.x, lower[i][1] * h.y, -zr);
    }
    const Point3 top(0, 0, h.z), bottom(0, 0, -h.z);
    AddPolygon(shape, U, 5);
    AddPolygon(shape, D, 5);
    for (int i = 0; i < 5; ++i) {
        AddCornerLine(shape, top, U[i], true);
        AddCornerLine(shape, U[i], D[i], true);
        AddCornerLine(shape, D[i], bottom, true);
        // The second lower neighbour of U[i] is the one before D[i]. Adding 4 instead of
        // subtracting 1 keeps the index from going negative: U[0] joins D[0] and D[4], at 36 and
        // -36 degrees. With the two pentagons this makes 10 + 20 = 30 edges.
        AddCornerLine(shape, U[i], D[(i + 4) % 5], true);
    }
    // The side anchors come from the slanted edges where they cross z = 0. The middle of U[1] and
    // D[1] is exactly (0, 0.85065), while the middles of the edges at U[0] have x = 0.809017.
    FinishWithAnchors(p, pivot, shape,
                      {Point3(0.809017f * h.x, 0, 0), Point3(0, 0.85065f * h.y, 0), Point3(-0.809017f * h.x, 0, 0),
                       Point3(0, -0.85065f * h.y, 0), Point3(0, 0, h.z), Point3(0, 0, -h.z)});
}

// ================================================================ rectangle and triangle
void BuildRectangle(const ShapeParams& p, const Point3& pivot, BezierShape& shape)
{
    const Point3 h = HalfExtents(p);
    const float hx = h.x, hy = h.y;
    // The radius is held to half the shorter side, so opposite corners can meet but not overlap.
    // Zero or a negative value selects the sharp branch.
    const float cr = std::min(std::min(hx, p.corner), hy);
    // A warp of 1 is a full turn and 0.25 a quarter turn. The threshold is in radians, so warps up
    // to about 0.0016 either way count as flat.
    const float angle = p.warpAmount * kTwoPi;
    const bool bend = std::fabs(angle) > kBendThreshold;
    const float L = 2.0f * hy, W = 2.0f * hx;
    const int axis = AxisIndex(p.warpAxis);
    Spline3D* s = shape.NewSpline();
    // Adds knots at a quarter, half and three quarters of a side, without its ends. A straight
    // side has no knots between its corners, so without these the warp would move the corners and
    // leave the side nothing to bend at.
    auto autoKnots = [&](const Point3& a, const Point3& b) {
        for (float f : {0.25f, 0.5f, 0.75f})
            s->AddKnot(PointKnot(KTYPE_AUTO, a + (b - a) * f));
    };
    if (cr > 0.0f) {
        // Handle positions measured from the corner: e is the handle on the arc side and f the one
        // on the straight side, both kHandle * cr from the knot. With cr = 2 the knot is 2 from
        // the corner, e is about 0.895 and f about 3.105.
        const float e = cr * (1.0f - kHandle);
        const float f = cr * (1.0f + kHandle);
        const SplineKnot R[8] = {
            HandleKnot(KTYPE_BEZIER, Point3(hx, hy - cr, 0), Point3(hx, hy - f, 0), Point3(hx, hy - e, 0)),
            HandleKnot(KTYPE_BEZIER, Point3(hx - cr, hy, 0), Point3(hx - e, hy, 0), Point3(hx - f, hy, 0)),
            HandleKnot(KTYPE_BEZIER, Point3(-hx + cr, hy, 0), Point3(-hx + f, hy, 0), Point3(-hx + e, hy, 0)),
            HandleKnot(KTYPE_BEZIER, Point3(-hx, hy - cr, 0), Point3(-hx, hy - e, 0), Point3(-hx, hy - f, 0)),
            HandleKnot(KTYPE_BEZIER, Point3(-hx, -hy + cr, 0), Point3(-hx, -hy + f, 0), Point3(-hx, -hy + e, 0)),
            HandleKnot(KTYPE_BEZIER, Point3(-hx + cr, -hy, 0), Point3(-hx + e, -hy, 0), Point3(-hx + f, -hy, 0)),
            HandleKnot(KTYPE_BEZIER, Point3(hx - cr, -hy, 0), Point3(hx - f, -hy, 0), Point3(hx - e, -hy, 0)),
            HandleKnot(KTYPE_BEZIER, Point3(hx, -hy + cr, 0), Point3(hx, -hy + e, 0), Point3(hx, -hy + f, 0)),
        };
        if (!bend) {
            for (const SplineKnot& k : R)
                s->AddKnot(k);
            s->SetClosed(1);
            s->ComputeBezPoints();
        } else {
            for (int side = 0; side < 4; ++side) {
                // The eight knots come in pairs, one pair for each corner arc, and the straight
                // side runs from the second knot of a pair to the first of the next. The remainder
                // by 8 leads the last side back to R[0]. With three added knots on each side this
                // gives 20 knots.
                const SplineKnot& a = R[2 * side];
                const SplineKnot& b = R[2 * side + 1];
                const SplineKnot& next = R[(2 * side + 2) % 8];
                s->AddKnot(a);
                s->AddKnot(b);
                autoKnots(b.Knot(), next.Knot());
            }
            s->SetClosed(1);
            for (int i = 0; i < s->KnotCount(); ++i) {
                // The arc handles are bent as points along with their knots, since a Bezier knot
                // holds its handles and would otherwise keep the flat ones.
                s->SetKnotPoint(i, WarpPointOnAxis(s->GetKnotPoint(i), angle, L, W, axis));
                s->SetInVec(i, WarpPointOnAxis(s->GetInVec(i), angle, L, W, axis));
                s->SetOutVec(i, WarpPointOnAxis(s->GetOutVec(i), angle, L, W, axis));
            }
            s->ComputeBezPoints();
            // The auto knots have just received handles from their bent neighbours, and as Bezier
            // knots they keep them. The last index is this spline only as long as nothing else has
            // been added, so this must come before the finishing step.
            RetypeKnots(shape, shape.SplineCount() - 1, KTYPE_AUTO, KTYPE_BEZIER);
        }
    } else {
        const Point3 C[4] = {{hx, hy, 0}, {-hx, hy, 0}, {-hx, -hy, 0}, {hx, -hy, 0}};
        if (!bend) {
            for (const Point3& c : C)
                s->AddKnot(PointKnot(KTYPE_CORNER, c));
            s->SetClosed(1);
            s->ComputeBezPoints();
        } else {
            for (int i = 0; i < 4; ++i) {
                s->AddKnot(PointKnot(KTYPE_CORNER, C[i]));
                autoKnots(C[i], C[(i + 1) % 4]);
            }
            s->SetClosed(1);
            // Only the points are bent here. This branch holds corner and auto knots alone, whose
            // handles are derived from the bent points in the next step.
            for (int i = 0; i < s->KnotCount(); ++i)
                s->SetKnotPoint(i, WarpPointOnAxis(s->GetKnotPoint(i), angle, L, W, axis));
            s->ComputeBezPoints();
            // The auto handles must be computed before this. The knots were created with handles
            // on the point, and a Bezier knot would keep them there.
            RetypeKnots(shape, shape.SplineCount() - 1, KTYPE_AUTO, KTYPE_BEZIER);
            s->ComputeBezPoints();
        }
    }
    FinishWithAnchors(p, pivot, shape, {Point3(hx, 0, 0), Point3(0, hy, 0), Point3(-hx, 0, 0), Point3(0, -hy, 0), Point3()});
}

void BuildTriangle(const ShapeParams& p, const Point3& pivot, BezierShape& shape)
{
    const Point3 h = HalfExtents(p);
    const float W = 2.0f * h.x, L = 2.0f * h.y;
    // The radius is limited to half the width and half the length. A value of 0 or less passes
    // through and gives sharp corners.
    float radius = p.corner;
    if (radius > W / 2.0f)
        radius = W / 2.0f;
    if (radius > L / 2.0f)
        radius = L / 2.0f;
    const Point3 A(-W / 2.0f, -L / 2.0f, 0), B(0, L / 2.0f, 0), C(W / 2.0f, -L / 2.0f, 0);
    Spline3D* s = shape.NewSpline();
    Point3 corners[3] = {A, B, C};
    if (radius > 0.0f) {
        // Each call names the corner, then the point the outline comes from, then the one it goes
        // to, so the three calls must follow the running order A, B, C.
        AddRoundCorner(*s, radius, A, C, B);
        AddRoundCorner(*s, radius, B, A, C);
        AddRoundCorner(*s, radius, C, B, A);
        s->SetClosed(1);
        s->ComputeBezPoints();
        // Segment 2 * i is the arc of corner i, which holds because each rounded corner
        // contributes two knots. Its middle replaces the sharp corner as an anchor, so the offset
        // line ends on the rounded outline and not in front of it.
        for (int i = 0; i < 3; ++i)
            corners[i] = s->InterpBezier3D(2 * i, 0.5f);
    } else {
        for (const Point3& c : corners)
            s->AddKnot(PointKnot(KTYPE_CORNER, c));
        s->SetClosed(1);
        s->ComputeBezPoints();
    }
    // The anchors at plus and minus W / 4 are the middles of the slanted sides, halfway between a
    // base corner at W / 2 and the apex at 0, at height 0.
    FinishWithAnchors(p, pivot, shape,
                      {corners[0], corners[1], corners[2], Point3(-W / 4.0f, 0, 0), Point3(W / 4.0f, 0, 0),
                       Point3(0, -L / 2.0f, 0), Point3()});
}

// ================================================================ stars, gear, peanut
void BuildStar(const ShapeParams& p, const Point3& pivot, BezierShape& shape)
{
    const float r = p.size / 2.0f;
    Spline3D* s = shape.NewSpline();
    for (int i = 0; i < 16; ++i) {
        // Even knots are tips and odd ones notches, which gives eight points. With size 20 the
        // tips lie at 10, and thickness 0.4 puts the notches at 4. A thickness of 1 makes a
        // regular 16-sided outline, and 0 puts the notches in the centre.
        const float radius = (i % 2 == 0) ? r : p.thickness * r;
        const Point3 pt = -CirclePoint(static_cast<float>(i) / 16.0f * kTwoPi - kHalfPi) * radius;
        s->AddKnot(PointKnot(KTYPE_CORNER, pt, LTYPE_LINE));
    }
    s->SetClosed(1);
    FinishWithAnchors(p, pivot, shape, {Point3(r, 0, 0), Point3(0, r, 0), Point3(-r, 0, 0), Point3(0, -r, 0), Point3()});
}

void BuildStarSmooth(const ShapeParams& p, const Point3& pivot, BezierShape& shape)
{
    const float r = p.size / 2.0f;
    const float th = p.thickness;
    // The tip handles shrink in proportion to the thickness and the waist handles with its square
    // root, so thin stars keep a rounder waist. With size 20 and thickness 0.25, e is 0.575, g is
    // 1.15 and the waist lies at radius 2.5.
    const float e = 0.23f * th * r;
    // A negative thickness has no square root: its waist handles lie on the knots.
    const float g = 0.23f * std::sqrt(std::max(th, 0.0f)) * r;
    Spline3D* s = shape.NewSpline();
    for (int i = 0; i < 8; ++i) {
        const float a = static_cast<float>(i) * kTwoPi * 0.125f;
        if (i % 2 == 0) {
            // Tips sit at multiples of 90 degrees. The handles are written for the tip at angle 0
            // and turned by a, so they stay at right angles to the radius.
            const Point3 pt = CirclePoint(a) * r;
            s->AddKnot(HandleKnot(KTYPE_BEZIER_CORNER, pt, pt + RotZ(Point3(0, -e, 0), a), pt + RotZ(Point3(0, e, 0), a)));
        } else {
            const Point3 pt = CirclePoint(a) * (th * r);
            // The waist handles are written for the knot at 45 degrees, where (g, -g) is already
            // at right angles to the radius, so only the angle beyond 45 degrees is turned. The
            // knot at 135 degrees gets a turn of 90.
            const float phi = a - 0.7853982f;
            s->AddKnot(HandleKnot(KTYPE_BEZIER, pt, pt + RotZ(Point3(g, -g, 0), phi), pt + RotZ(Point3(-g, g, 0), phi)));
        }
    }
    s->SetClosed(1);
    s->ComputeBezPoints();
    FinishWithAnchors(p, pivot, shape, {Point3(r, 0, 0), Point3(0, r, 0), Point3(-r, 0, 0), Point3(0, -r, 0), Point3()});
}

void BuildGear(const ShapeParams& p, const Point3& pivot, BezierShape& shape)
{
    const float r = p.size / 2.0f;
    // Depth of the gaps: thickness 0.4 leaves them at 0.8 of the outer radius, and 0 levels them
    // with the teeth. Above 1.4 they would reach inside the hub, which stays at 0.3 of the radius.
    const float root = (1.0f - p.thickness * 0.5f) * r;
    Spline3D* rim = shape.NewSpline();
    for (int i = 0; i < 40; ++i) {
        // The integer division groups the knots in twos, first two on a tooth and then two in a
        // gap, so 40 knots make ten teeth. The steps are 9 degrees, and the shift by half a step
        // centres the first tooth on the X axis.
        const float radius = ((i / 2) % 2 == 0) ? r : root;
        rim->AddKnot(PointKnot(KTYPE_CORNER, -CirclePoint(static_cast<float>(i) / 40.0f * kTwoPi - 0.07853982f) * radius));
    }
    rim->SetClosed(1);
    rim->ComputeBezPoints();
    const float hub = 0.3f * r;
    AddEllipse(shape, kX, kY, hub, hub, hub * kHandle, hub * kHandle, Point3(), KTYPE_BEZIER, true);
    FinishWithAnchors(p, pivot, shape, {Point3(r, 0, 0), Point3(0, r, 0), Point3(-r, 0, 0), Point3(0, -r, 0), Point3()});
}

void BuildPeanut(const ShapeParams& p, const Point3& pivot, BezierShape& shape)
{
    const float r = p.size / 2.0f;
    // Sets how far the waist is drawn in. Thickness 0 gives 0.2 and thickness 1 gives 0.5, the
    // value at which the waist closes to a point.
    const float m = p.thickness * 0.3f + 0.2f;
    // Directions and factors belong to the knots by index, in steps of 45 degrees. The directions
    // follow the counter-clockwise run, and the factors repeat after four knots because the
    // outline looks the same after half a turn.
    const Point3 dirs[8] = {{0, 1, 0}, {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}, {0, -1, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
    const float factors[8] = {0.525f, 0.464f, 0.169f, 0.464f, 0.525f, 0.464f, 0.169f, 0.464f};
    Spline3D* s = shape.NewSpline();
    for (int i = 0; i < 8; ++i) {
        const float a = static_cast<float>(i) * 0.125f * kTwoPi;
        // The cosine is -1 at the two ends on X, 0 on the diagonals and 1 at the waist, so the
        // radius is r, (1 - m) * r and (1 - 2m) * r. With thickness 0.5, m is 0.35 and these are
        // r, 0.65 r and 0.3 r.
        const float rho = (1.0f - (std::cos(2.0f * (a + kHalfPi)) + 1.0f) * m) * r;
        // The handles scale with r and not with rho, so the thickness moves the knots but leaves
        // the handle lengths alone. The waist has the shortest ones, about 0.093 r.
        s->AddKnot(TangentKnot(KTYPE_BEZIER, CirclePoint(a) * rho, dirs[i] * (kHandle * r * factors[i])));
    }
    s->SetClosed(1);
    s->ComputeBezPoints();
    // The even knots 0 and 4 are the two ends and 2 and 6 the waist points. Reading them back
    // makes the anchors follow the thickness.
    FinishWithAnchors(p, pivot, shape,
                      {s->GetKnotPoint(0), s->GetKnotPoint(2), s->GetKnotPoint(4), s->GetKnotPoint(6), Point3()});
}

}  // namespace ControlShapeSplines
