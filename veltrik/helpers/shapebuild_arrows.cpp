// Control-shape builders of arrows and markers: Arrow, ArrowDouble, ArrowCircle, ArrowCylinder, ArrowCross,
// ArrowMixed, CrossFlat, FourArrows, FourPyramids and FourTriangles.
#include "helpers/shapebuild_internal.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ControlShapeSplines {

namespace {

// One knot of an arm that points along +Y, before AddFourArms bends and turns it. The type is kept
// beside the point because corners and automatic in-between knots mix within an arm.
struct OutlineKnot {
    Point3 p;
    int type;
};

// The bend frames of the straight arrows by axis: 0 along the length out of the plane, 1 across the width, 2 along
// the length within the plane.
Matrix3 ArrowBendFrame(int axis)
{
    // The frames match those of WarpPointOnAxis, but the callers choose the range. Axis 1 lays
    // local X on the frame's Y; axis 2 lays local X on the frame's Z, so the curl stays within the
    // XY plane.
    switch (AxisIndex(axis)) {
    case 0:
        return Matrix3();
    case 1:
        return Matrix3(Point3(0, 1, 0), Point3(-1, 0, 0), Point3(0, 0, 1), Point3(0, 0, 0));
    default:
        return Matrix3(Point3(0, 0, 1), Point3(0, 1, 0), Point3(-1, 0, 0), Point3(0, 0, 0));
    }
}

// Four arms of a cross-like outline, +Y, +X, -Y, -X: each arm's points taken through M, M turned by -pi/2 after
// each arm. Bent outlines bend each point over [0, R] in the frame shifted by (0, -0.2 w, 0) before turning it.
void AddFourArms(Spline3D* s, const std::vector<OutlineKnot>& arm, int ltype, bool bend, float angle, float R,
                 float w)
{
    Matrix3 m;
    // The shift puts the arm's y = 0.2 w at the start of the bend, a little nearer the centre than
    // the first knot. With R = 10 and w = 5 the tip has y = 9 in the frame, so it turns by 0.9 of
    // the angle.
    const Matrix3 frame = TransMatrix(Point3(0, -0.2f * w, 0));
    for (int j = 0; j < 4; ++j) {
        for (const OutlineKnot& k : arm) {
            // Bending comes before turning: in its own +Y position each arm meets the same bend,
            // and the turn about Z then keeps all four curling to the same side.
            Point3 q = bend ? WarpPoint(k.p, angle, 0.0f, R, frame) : k.p;
            q = q * m;
            s->AddKnot(PointKnot(k.type, q, ltype));
        }
        m.RotateZ(-kHalfPi);
    }
}

// The weights are used as given and not normalised. A pair of 0.66 and 0.33 adds up to 0.99, so
// the point comes out one percent nearer the origin than the point on the line.
Point3 Mix(const Point3& a, const Point3& b, float wa, float wb) { return a * wa + b * wb; }

}  // namespace

// ================================================================ straight arrows
void BuildArrow(const ShapeParams& p, const Point3& pivot, BezierShape& shape)
{
    const float s = p.size;
    // Keeping the thickness below 1 leaves the head shorter than the arrow, so for a positive size
    // yh stays above -R and the shaft has some length.
    const float th = ClampFloat(p.thickness, 0.0f, 0.999f);
    const float g = p.warpAmount * kTwoPi;
    // hw is the width of the head, and half of it is the head's length. Size 20 and thickness 0.5
    // give hw = 10, R = 10 and yh = 5: a shaft 4 wide from y = -10 to 5, and a head 10 wide with
    // its tip at y = 10.
    const float hw = s * th;
    const float R = s / 2.0f;
    const float yh = (s - hw) / 2.0f;
    // The outline goes up the left side, over the tip and down the right side. The bent branch
    // relies on this numbering for its in-between points.
    const Point3 P[7] = {{-0.2f * hw, -R, 0}, {-0.2f * hw, yh, 0}, {-0.5f * hw, yh, 0}, {0, R, 0},
                         {0.5f * hw, yh, 0},  {0.2f * hw, yh, 0},  {0.2f * hw, -R, 0}};
    Spline3D* sp = shape.NewSpline();
    // A straight arrow needs only its 7 corners with line segments. Bending moves knots and
    // nothing between them, so the other branch first splits the edges.
    if (std::fabs(g) <= kBendThreshold) {
        for (const Point3& q : P)
            sp->AddKnot(PointKnot(KTYPE_CORNER, q, LTYPE_LINE));
        sp->SetClosed(1);
    } else {
        // The long shaft sides are cut into quarters, the head edges and the bottom into halves.
        // The 7 corners land at 0, 4, 6, 8, 10, 12 and 16, the indices restored to corner type
        // below; adding a point means renumbering both index lists.
        const Point3 Q[18] = {P[0],
                              Mix(P[0], P[1], 0.75f, 0.25f),
                              Mix(P[0], P[1], 0.5f, 0.5f),
                              Mix(P[0], P[1], 0.25f, 0.75f),
                              P[1],
                              (P[1] + P[2]) / 2.0f,
                              P[2],
                              (P[2] + P[3]) / 2.0f,
                              P[3],
                              (P[3] + P[4]) / 2.0f,
                              P[4],
                              (P[4] + P[5]) / 2.0f,
                              P[5],
                              Mix(P[5], P[6], 0.75f, 0.25f),
                              (P[5] + P[6]) / 2.0f,
                              Mix(P[5], P[6], 0.25f, 0.75f),
                              P[6],
                              (P[6] + P[0]) / 2.0f};
        for (const Point3& q : Q)
            sp->AddKnot(PointKnot(KTYPE_AUTO, q));
        for (int i : {0, 4, 6, 8, 10, 12, 16})
            sp->SetKnotType(i, KTYPE_CORNER);
        sp->SetClosed(1);
        const int axis = AxisIndex(p.warpAxis);
        const Matrix3 frame = ArrowBendFrame(axis);
        // Axis 0 bends the whole length and axis 1 the head's width. Axis 2 stops at yh, so the
        // head lies beyond the range, turns rigidly with the end of the shaft and keeps its
        // outline.
        const float from = axis == 1 ? -hw / 2.0f : -R;
        const float to = axis == 0 ? R : (axis == 1 ? hw / 2.0f : yh);
        // Only the points bend; ComputeBezPoints then puts every handle.
        for (int i = 0; i < sp->KnotCount(); ++i)
            sp->SetKnotPoint(i, WarpPoint(sp->GetKnotPoint(i), g, from, to, frame));
        sp->ComputeBezPoints();
        // This has to follow ComputeBezPoints: the in-between knots are automatic while their
        // handles are worked out, then become Bezier knots with those handles.
        for (int i : {1, 2, 3, 5, 7, 9, 11, 13, 14, 15, 17})
            sp->SetKnotType(i, KTYPE_BEZIER);
    }
    // The anchors come from the unbent outline: the shaft edges at y = 0, the tip, the tail and
    // the origin.
    FinishWithAnchors(p, pivot, shape,
                      {Point3(0.2f * hw, 0, 0), Point3(0, R, 0), Point3(-0.2f * hw, 0, 0), Point3(0, -R, 0), Point3()});
}

void BuildArrowDouble(const ShapeParams& p, const Point3& pivot, BezierShape& shape)
{
    const float s = p.size;
    const float t = ClampFloat(p.thickness, 0.0f, 0.999f);
    const float hw = std::min(s, s * t);
    // Size 20 and thickness 0.5 give hw = 10 and top = 5: the shaft runs from y = -5 to 5 and the
    // heads end at y = 10 and -10.
    const float top = s / 2.0f - hw / 2.0f;
    // Starts at the upper left end of the shaft, goes over the upper head, down the right side and
    // around the lower head. The closing edge from 9 to 0 is the left side of the shaft.
    const Point3 Q[10] = {{-0.2f * hw, top, 0},  {-hw / 2.0f, top, 0}, {0, s / 2.0f, 0},    {hw / 2.0f, top, 0},
                          {0.2f * hw, top, 0},   {0.2f * hw, -top, 0}, {hw / 2.0f, -top, 0}, {0, -s / 2.0f, 0},
                          {-hw / 2.0f, -top, 0}, {-0.2f * hw, -top, 0}};
    const float angle = p.warpAmount * kTwoPi;
    Spline3D* sp = shape.NewSpline();
    // Written as a negated test so that an angle that is not a number takes the straight branch.
    if (!(std::fabs(angle) > kBendThreshold)) {
        for (const Point3& q : Q)
            sp->AddKnot(PointKnot(KTYPE_CORNER, q, LTYPE_LINE));
        sp->SetClosed(1);
        sp->ComputeBezPoints();
    } else {
        // The three helpers append to sp straight away, so the order of the calls below is the
        // knot order. Corners, middles and quarter points make 24 knots: 10 + 8 + 6.
        auto corner = [&](int i) { sp->AddKnot(PointKnot(KTYPE_CORNER, Q[i])); };
        auto mid = [&](int a, int b) { sp->AddKnot(PointKnot(KTYPE_AUTO, (Q[a] + Q[b]) / 2.0f)); };
        auto quarters = [&](int a, int b) {
            for (float f : {0.25f, 0.5f, 0.75f})
                sp->AddKnot(PointKnot(KTYPE_AUTO, Q[a] + (Q[b] - Q[a]) * f));
        };
        corner(0), mid(0, 1), corner(1), mid(1, 2), corner(2), mid(2, 3), corner(3), mid(3, 4), corner(4);
        quarters(4, 5);
        corner(5), mid(5, 6), corner(6), mid(6, 7), corner(7), mid(7, 8), corner(8), mid(8, 9), corner(9);
        quarters(9, 0);
        sp->SetClosed(1);
        const int axis = AxisIndex(p.warpAxis);
        const Matrix3 frame = ArrowBendFrame(axis);
        // For axis 2 the half range equals top, so only the shaft bends and both heads follow
        // rigidly. Axis 0 takes in the heads too, and axis 1 spans their width.
        const float half = axis == 0 ? s / 2.0f : (axis == 1 ? hw / 2.0f : (s - hw) / 2.0f);
        for (int i = 0; i < sp->KnotCount(); ++i)
            sp->SetKnotPoint(i, WarpPoint(sp->GetKnotPoint(i), angle, -half, half, frame));
        sp->ComputeBezPoints();
        // The last spline is the outline just built. Once the offset line is added that index
        // would mean the line, so the retyping comes first.
        RetypeKnots(shape, shape.SplineCount() - 1, KTYPE_AUTO, KTYPE_BEZIER);
    }
    FinishWithAnchors(p, pivot, shape,
                      {Point3(0.2f * hw, 0, 0), Point3(0, s / 2.0f, 0), Point3(-0.2f * hw, 0, 0),
                       Point3(0, -s / 2.0f, 0), Point3()});
}

// ================================================================ four-armed outlines
void BuildArrowCross(const ShapeParams& p, const Point3& pivot, BezierShape& shape)
{
    const float s = p.size;
    const float g = p.warpAmount * kTwoPi;
    // Size 20 and thickness 0.5 give w = 5 and R = 10: heads 5 wide from y = 7.5 to the tip at 10,
    // on shafts 2.5 wide.
    const float w = p.thickness * s / 2.0f;
    const float R = s / 2.0f;
    const Point3 P[7] = {{-w / 4.0f, w / 4.0f, 0}, {-w / 4.0f, R - w / 2.0f, 0}, {-w / 2.0f, R - w / 2.0f, 0},
                         {0, R, 0},                {w / 2.0f, R - w / 2.0f, 0},  {w / 4.0f, R - w / 2.0f, 0},
                         {w / 4.0f, w / 4.0f, 0}};
    Spline3D* sp = shape.NewSpline();
    if (std::fabs(g) <= kBendThreshold) {
        std::vector<OutlineKnot> arm;
        // P[6] is left out because it is the next arm's first knot: P[0] turned by -pi/2 is (w/4,
        // w/4). Adding it would double the knot in each inner corner.
        for (int i = 0; i < 6; ++i)
            arm.push_back({P[i], KTYPE_CORNER});
        AddFourArms(sp, arm, LTYPE_LINE, false, 0.0f, R, w);
        sp->SetClosed(1);
    } else {
        // P[6] serves here only to place the two knots on the right side of the shaft; the corner
        // itself again comes from the next arm.
        const std::vector<OutlineKnot> arm = {
            {P[0], KTYPE_CORNER},
            {Mix(P[0], P[1], 0.66f, 0.33f), KTYPE_AUTO},
            {Mix(P[0], P[1], 0.33f, 0.66f), KTYPE_AUTO},
            {P[1], KTYPE_CORNER},
            {P[2], KTYPE_CORNER},
            {(P[2] + P[3]) / 2.0f, KTYPE_AUTO},
            {P[3], KTYPE_CORNER},
            {(P[3] + P[4]) / 2.0f, KTYPE_AUTO},
            {P[4], KTYPE_CORNER},
            {P[5], KTYPE_CORNER},
            {Mix(P[5], P[6], 0.66f, 0.33f), KTYPE_AUTO},
            {Mix(P[5], P[6], 0.33f, 0.66f), KTYPE_AUTO},
        };
        AddFourArms(sp, arm, LTYPE_CURVE, true, g, R, w);
        sp->SetClosed(1);
        sp->ComputeBezPoints();
        RetypeKnots(shape, shape.SplineCount() - 1, KTYPE_AUTO, KTYPE_BEZIER);
    }
    FinishWithAnchors(p, pivot, shape, {Point3(R, 0, 0), Point3(0, R, 0), Point3(-R, 0, 0), Point3(0, -R, 0), Point3()});
}

void BuildCrossFlat(const ShapeParams& p, const Point3& pivot, BezierShape& shape)
{
    const float s = p.size;
    const float th = ClampFloat(p.thickness, 0.0f, 0.999f);
    const float g = p.warpAmount * kTwoPi;
    float w = s * th / 2.0f;
    // The floor keeps the arms from collapsing into lines at thickness 0. The limit after it
    // matters for tiny shapes: with s = 0.0005 the floor would give arms wider than the whole
    // shape, so w falls back to s.
    if (w < 0.001f)
        w = 0.001f;
    if (w > s)
        w = s;
    const float R = s / 2.0f;
    // Size 20 and thickness 0.5 give w = 5, so an arm is 5 wide and reaches y = 10. P[3] is where
    // the next arm's P[0] lands, hence it is not added as a knot in either branch.
    const Point3 P[4] = {{-w / 2.0f, w / 2.0f, 0}, {-w / 2.0f, R, 0}, {w / 2.0f, R, 0}, {w / 2.0f, w / 2.0f, 0}};
    Spline3D* sp = shape.NewSpline();
    if (std::fabs(g) <= kBendThreshold) {
        const std::vector<OutlineKnot> arm = {{P[0], KTYPE_CORNER}, {P[1], KTYPE_CORNER}, {P[2], KTYPE_CORNER}};
        AddFourArms(sp, arm, LTYPE_LINE, false, 0.0f, R, w);
        sp->SetClosed(1);
    } else {
        const std::vector<OutlineKnot> arm = {
            {P[0], KTYPE_CORNER},
            {Mix(P[0], P[1], 0.66f, 0.33f), KTYPE_AUTO},
            {Mix(P[0], P[1], 0.33f, 0.66f), KTYPE_AUTO},
            {P[1], KTYPE_CORNER},
            {P[2], KTYPE_CORNER},
            {Mix(P[2], P[3], 0.66f, 0.33f), KTYPE_AUTO},
            {Mix(P[2], P[3], 0.33f, 0.66f), KTYPE_AUTO},
        };
        AddFourArms(sp, arm, LTYPE_CURVE, true, g, R, w);
        sp->SetClosed(1);
        sp->ComputeBezPoints();
        RetypeKnots(shape, shape.SplineCount() - 1, KTYPE_AUTO, KTYPE_BEZIER);
    }
    FinishWithAnchors(p, pivot, shape, {Point3(R, 0, 0), Point3(0, R, 0), Point3(-R, 0, 0), Point3(0, -R, 0), Point3()});
}

void BuildArrowMixed(const ShapeParams& p, const Point3& pivot, BezierShape& shape)
{
    const float r = p.size / 2.0f;
    const float w = std::max(0.0001f, r * p.thickness);
    const float q = w / 4.0f;
    // R is the circle that joins the four arrows. The lower bound keeps q / R at or below 0.7071,
    // so the asin is defined, delta is at most pi/4 and span does not go negative when thick
    // arrows crowd the circle.
    const float R = std::max(std::sqrt(2.0f * q * q), r - 0.6f * w);
    const float delta = std::asin(q / R);
    const float span = kHalfPi - 2.0f * delta;
    // Handle length for a circular arc of angle span. With size 20 and thickness 0.5: w = 5, q =
    // 1.25, R = 7, delta about 0.18, span about 1.21 and hA about 2.92.
    const float hA = std::tan(span / 4.0f) * 1.3333334f * R;
    // The test is on the amount in turns, not on the angle: 0.01 of a turn is about 0.063 radians,
    // well above the limit below which WarpPoint leaves points alone.
    const bool bend = std::fabs(p.warpAmount) > 0.01f;
    const float angle = p.warpAmount * kTwoPi;
    // The shift puts y = r - 0.6 w at the frame's origin, so the range 0 to 0.6 w ends exactly at
    // the tip, which turns by the full angle.
    const Matrix3 frame = TransMatrix(Point3(0, -(r - 0.6f * w), 0));
    auto warp = [&](const Point3& v) { return bend ? WarpPoint(v, angle, 0.0f, 0.6f * w, frame) : v; };

    // The arrow along +Y, bent when asked.
    const Point3 e0 = CirclePoint(kHalfPi + delta) * R;
    const Point3 e6 = CirclePoint(kHalfPi - delta) * R;
    const Point3 a1(-q, r - w / 2.0f, 0), a2(-w / 2.0f, r - w / 2.0f, 0), a3(0, r, 0), a4(w / 2.0f, r - w / 2.0f, 0),
        a5(q, r - w / 2.0f, 0);
    std::vector<SplineKnot> arrow;
    // The incoming handle follows the circle back to the arrow before, at larger angles; the
    // outgoing handle of e6 leads on to the next one. The handles are warped along with their
    // knots so that the arcs meet the bent arrows.
    arrow.push_back(HandleKnot(KTYPE_BEZIER_CORNER, warp(e0), warp(e0 + CirclePoint(kPi + delta) * hA), warp(e0)));
    arrow.push_back(PointKnot(KTYPE_CORNER, warp(a1)));
    arrow.push_back(PointKnot(KTYPE_CORNER, warp(a2)));
    if (bend)
        arrow.push_back(PointKnot(KTYPE_AUTO, warp((a2 + a3) / 2.0f)));
    arrow.push_back(PointKnot(KTYPE_CORNER, warp(a3)));
    if (bend)
        arrow.push_back(PointKnot(KTYPE_AUTO, warp((a3 + a4) / 2.0f)));
    arrow.push_back(PointKnot(KTYPE_CORNER, warp(a4)));
    arrow.push_back(PointKnot(KTYPE_CORNER, warp(a5)));
    arrow.push_back(HandleKnot(KTYPE_BEZIER_CORNER, warp(e6), warp(e6), warp(e6 + CirclePoint(-delta) * hA)));

    Spline3D* sp = shape.NewSpline();
    // The four copies go clockwise, +Y, +X, -Y, -X, so the end of one faces the start of the next
    // and the arcs between them close the outline. Handles are absolute and turn about the same
    // origin as the knots.
    for (int j = 0; j < 4; ++j) {
        const float phi = -static_cast<float>(j) * kHalfPi;
        for (const SplineKnot& k : arrow)
            sp->AddKnot(HandleKnot(k.Ktype(), RotZ(k.Knot(), phi), RotZ(k.InVec(), phi), RotZ(k.OutVec(), phi)));
    }
    sp->SetClosed(1);
    sp->ComputeBezPoints();
    FinishWithAnchors(p, pivot, shape, {Point3(r, 0, 0), Point3(0, r, 0), Point3(-r, 0, 0), Point3(0, -r, 0), Point3()});
}

// ================================================================ curved arrows
void BuildArrowCircle(const ShapeParams& p, const Point3& pivot, BezierShape& shape)
{
    const float R = p.size / 2.0f;
    const float w = p.thickness * R;
    // Nothing at all (not even the offset line) for a band that does not fit. Past a thickness of 2 the tips' radius
    // R - w/2 is negative and the heads turn back, which stays a finite shape; at exactly 2 it is 0, and the heads
    // get no length in angle (as the control helper draws them).
    if (!(R - 0.3f * w > 0.0f))
        return;
    // The tips stop about 0.071 radians short of the X axis, which leaves a gap of about 0.142
    // between the two arrows on each side.
    const float a0 = kHalfPi - 1.5f;
    const float tipR = R - 0.5f * w;
    // The angle at which the head's base lies: a head is w / 2 long, measured along the tips'
    // radius. With size 20 and thickness 0.5, R = 10, w = 5 and tipR = 7.5, so a1 is about 0.071 +
    // 0.333 = 0.404.
    const float a1 = tipR != 0.0f ? a0 + w / (2.0f * tipR) : a0;
    const float a2 = kPi - a1;
    const float d = (a2 - a1) / 2.0f;
    const float m = a1 + d;
    const float f = (4.0f / 3.0f) * std::tan(std::fabs(d) / 4.0f);
    // The band is 0.4 w wide and centred on tipR, while the heads reach from R - w to R. For R =
    // 10 and w = 5 the band lies between 6.5 and 8.5 and the heads between 5 and 10.
    const float rIn = R - 0.7f * w, rOut = R - 0.3f * w;
    const float Li = f * rIn, Lo = f * rOut;
    for (int half = 0; half < 2; ++half) {
        // The second arrow is the first turned by half a turn.
        const float o = half == 0 ? 0.0f : kPi;
        const float b1 = a1 + o, bm = m + o, b2 = a2 + o;
        const float tip4 = half == 0 ? kPi - a0 : kTwoPi - a0;
        const float tip10 = half == 0 ? a0 : kPi + a0;
        Spline3D* sp = shape.NewSpline();
        auto add = [&](const Point3& pt, const Point3& in, const Point3& out, int ltype) {
            sp->AddKnot(HandleKnot(KTYPE_BEZIER_CORNER, pt, in, out, ltype));
        };
        const Point3 k0 = CirclePoint(b1) * rIn, k1 = CirclePoint(bm) * rIn, k2 = CirclePoint(b2) * rIn;
        const Point3 k6 = CirclePoint(b2) * rOut, k7 = CirclePoint(bm) * rOut, k8 = CirclePoint(b1) * rOut;
        // The knots run along the inner edge from b1 to b2, around the head there, back along the
        // outer edge and around the head at b1. The handles of the outer edge are therefore
        // swapped, with the incoming one toward larger angles.
        add(k0, k0, k0 + CirclePoint(b1 + kHalfPi) * Li, LTYPE_CURVE);
        add(k1, k1 + CirclePoint(bm - kHalfPi) * Li, k1 + CirclePoint(bm + kHalfPi) * Li, LTYPE_CURVE);
        add(k2, k2 + CirclePoint(b2 - kHalfPi) * Li, k2, LTYPE_LINE);
        const Point3 k3 = CirclePoint(b2) * (R - w);
        add(k3, k3, k3, LTYPE_LINE);
        const Point3 k4 = CirclePoint(tip4) * (R - 0.5f * w);
        add(k4, k4, k4, LTYPE_LINE);
        const Point3 k5 = CirclePoint(b2) * R;
        add(k5, k5, k5, LTYPE_LINE);
        add(k6, k6, k6 + CirclePoint(b2 - kHalfPi) * Lo, LTYPE_CURVE);
        add(k7, k7 + CirclePoint(bm + kHalfPi) * Lo, k7 + CirclePoint(bm - kHalfPi) * Lo, LTYPE_CURVE);
        add(k8, k8 + CirclePoint(b1 + kHalfPi) * Lo, k8, LTYPE_LINE);
        const Point3 k9 = CirclePoint(b1) * R;
        add(k9, k9, k9, LTYPE_LINE);
        const Point3 k10 = CirclePoint(tip10) * (R - 0.5f * w);
        add(k10, k10, k10, LTYPE_LINE);
        const Point3 k11 = CirclePoint(b1) * (R - w);
        add(k11, k11, k11, LTYPE_LINE);
        sp->SetClosed(1);
        sp->ComputeBezPoints();
    }
    // On the X axis the anchors sit in the gaps, at the tips' radius; on the Y axis they sit on
    // the outer edge of the band.
    const float bandR = R - 0.3f * w;
    FinishWithAnchors(p, pivot, shape,
                      {Point3(tipR, 0, 0), Point3(0, bandR, 0), Point3(-tipR, 0, 0), Point3(0, -bandR, 0), Point3()});
}

void BuildArrowCylinder(const ShapeParams& p, const Point3& pivot, BezierShape& shape)
{
    const float R = p.size / 2.0f;
    // Checked before the division by R below. A shape without a positive size gets no splines, and
    // no offset line either.
    if (!(R > 0.0f))
        return;
    const float w = p.thickness * p.size;
    const float a0 = kHalfPi - 1.5f;
    // Size 20 and thickness 0.5 give w = 10 and R = 10, so a1 is about 0.071 + 0.5 = 0.571. That
    // leaves d = 1 and L about 3.4, with the band's edges at z = 2 and -2 and the barbs at 5 and
    // -5.
    const float a1 = a0 + w / (2.0f * R);
    const float a2 = kPi - a1;
    const float a3 = kPi + a1;
    const float a4 = kTwoPi - a1;
    const float d = (a2 - a1) / 2.0f;
    const float L = (4.0f / 3.0f) * std::tan(std::fabs(d) / 4.0f) * R;
    const float hz = 0.2f * w;
    const float hh = 0.5f * w;
    // d is exactly half of a2 - a1, and of a4 - a3 as well, which AddArc needs for its middle
    // knot. The two edges of the band are separate open arcs, two for each half of the circle.
    AddArc(shape, R, d, L, a1, a2, hz);
    AddArc(shape, R, d, L, a3, a4, hz);
    AddArc(shape, R, d, L, a1, a2, -hz);
    AddArc(shape, R, d, L, a3, a4, -hz);
    // Pairs of tip angle and base angle. At 0 and pi the tips of neighbouring heads face each
    // other across the gap.
    const float heads[4][2] = {{a0, a1}, {kPi - a0, a2}, {kPi + a0, a3}, {kTwoPi - a0, a4}};
    for (const auto& h : heads) {
        const Point3 T = CirclePoint(h[0]) * R;
        const Point3 base = CirclePoint(h[1]) * R;
        const Point3 bUp = base + Point3(0, 0, hh), bDown = base + Point3(0, 0, -hh);
        const Point3 cUp = base + Point3(0, 0, hz), cDown = base + Point3(0, 0, -hz);
        // A head is drawn as four open lines: from the tip to both barbs, then from each edge of
        // the band out to its barb. The tip lies at z = 0, midway between the edges.
        AddStraightLine(shape, T, bUp);
        AddStraightLine(shape, T, bDown);
        AddStraightLine(shape, cUp, bUp);
        AddStraightLine(shape, cDown, bDown);
    }
    FinishWithAnchors(p, pivot, shape, {Point3(R, 0, 0), Point3(0, R, 0), Point3(-R, 0, 0), Point3(0, -R, 0), Point3()});
}

// ================================================================ four markers at the rim
namespace {
// Calls add at once with a turn of 0, -pi/2, -pi and -3 pi/2, so a marker drawn at +Y is repeated
// at +X, -Y and -X. The matrix is made anew for each turn, and rounding does not build up.
template <class AddElement>
void RepeatFourTimes(AddElement add)
{
    for (int j = 0; j < 4; ++j) {
        Matrix3 m;
        m.RotateZ(static_cast<float>(j) * -kHalfPi);
        add(m);
    }
}

// The points are turned by m while they are added, so callers describe only the marker at +Y. An
// open result is used for single edges, a closed one for outlines.
void AddLinePolygon(BezierShape& shape, std::initializer_list<Point3> pts, const Matrix3& m, bool closed,
                    bool computeBezPoints)
{
    Spline3D* s = shape.NewSpline();
    for (const Point3& q : pts)
        s->AddKnot(PointKnot(KTYPE_CORNER, q * m, LTYPE_LINE));
    s->SetClosed(closed ? 1 : 0);
    if (computeBezPoints)
        s->ComputeBezPoints();
}
}  // namespace

void BuildFourArrows(const ShapeParams& p, const Point3& pivot, BezierShape& shape)
{
    const float r = p.size / 2.0f;
    // The floor keeps the arrows from shrinking to points at thickness 0. Size 20 and thickness
    // 0.5 give w = 5: tail at y = 6.25, head from 7.5 to the tip at 10.
    const float w = std::max(0.001f, r * p.thickness);
    RepeatFourTimes([&](const Matrix3& m) {
        AddLinePolygon(shape,
                       {Point3(-w / 4.0f, r - 3.0f * w / 4.0f, 0), Point3(-w / 4.0f, r - w / 2.0f, 0),
                        Point3(-w / 2.0f, r - w / 2.0f, 0), Point3(0, r, 0), Point3(w / 2.0f, r - w / 2.0f, 0),
                        Point3(w / 4.0f, r - w / 2.0f, 0), Point3(w / 4.0f, r - 3.0f * w / 4.0f, 0)},
                       m, true, false);
    });
    FinishWithAnchors(p, pivot, shape, {Point3(r, 0, 0), Point3(0, r, 0), Point3(-r, 0, 0), Point3(0, -r, 0), Point3()});
}

void BuildFourPyramids(const ShapeParams& p, const Point3& pivot, BezierShape& shape)
{
    const float r = p.size / 2.0f;
    // Size 20 and thickness 0.5 give w = 6.65, so the base is a square of side 3.325 at y = 6.675
    // and the apex lies at y = 10.
    const float w = std::max(0.001f, 1.33f * r * p.thickness);
    const float e = w / 4.0f;
    const float b = r - w / 2.0f;
    RepeatFourTimes([&](const Matrix3& m) {
        const Point3 base[4] = {{-e, b, e}, {e, b, e}, {e, b, -e}, {-e, b, -e}};
        // A pyramid takes five splines, the closed base first and then one open line from the apex
        // to each base corner, which makes 20 before the offset line.
        AddLinePolygon(shape, {base[0], base[1], base[2], base[3]}, m, true, true);
        for (const Point3& c : base)
            AddLinePolygon(shape, {Point3(0, r, 0), c}, m, false, false);
    });
    FinishWithAnchors(p, pivot, shape, {Point3(r, 0, 0), Point3(0, r, 0), Point3(-r, 0, 0), Point3(0, -r, 0), Point3()});
}

void BuildFourTriangles(const ShapeParams& p, const Point3& pivot, BezierShape& shape)
{
    const float r = p.size / 2.0f;
    const float w = std::max(0.001f, r * p.thickness);
    RepeatFourTimes([&](const Matrix3& m) {
        // With size 20 and thickness 0.5 the base runs from x = -2.5 to 2.5 at y = 7.5 and the tip
        // is at y = 10. The closing segment is the base.
        AddLinePolygon(shape, {Point3(-w / 2.0f, r - w / 2.0f, 0), Point3(0, r, 0), Point3(w / 2.0f, r - w / 2.0f, 0)},
                       m, true, false);
    });
    FinishWithAnchors(p, pivot, shape, {Point3(r, 0, 0), Point3(0, r, 0), Point3(-r, 0, 0), Point3(0, -r, 0), Point3()});
}

}  // namespace ControlShapeSplines
