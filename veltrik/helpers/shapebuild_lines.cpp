// Control-shape builders of crosses, rings, solids and the character: Cross, CrossDiagonal, CrossAsterisk,
// AxisTripod, Circle, CirclePointy, Donut, Box, Cone, Cylinder, Character and Diamond.
#include "helpers/shapebuild_internal.h"

#include <cmath>

namespace ControlShapeSplines {

namespace {

// Turns shape parameters into spline outlines appended to the shape the caller passes in, which is
// the only state the steps share. Dimensions become half extents, or the plain size for the
// pointed circle and the character, and the knots are laid out around the origin. Handles are set
// together with the knots or left to the spline to derive, and a taper then moves finished knots
// and handles in place. The offset line comes after that, so the taper does not move it.
const Point3 kX(1, 0, 0), kY(0, 1, 0), kZ(0, 0, 1);

// The saddle lift of the rings: z = -(2 (x / rx)^2 - 1) * lift. With a zero radius every knot sits at x = 0, and the
// ratio is taken from the knot's angle instead (cos^2 a), which is what it is for any other radius.
float SaddleZ(float x, float rx, float cosA, float lift)
{
    // The ratio is 1 at the ends of the X axis and 0 on the Y axis, so the height swings between
    // -lift and +lift. With lift 2, x = rx gives -2 and x = 0 gives +2. The exact test against 0
    // avoids 0 / 0.
    const float ratio2 = rx != 0.0f ? Square(x / rx) : Square(cosA);
    return -(2.0f * ratio2 - 1.0f) * lift;
}

// A closed ring of four Bezier knots in the XY plane lifted into a saddle. ringScale shrinks the ring (inner ring of
// the Donut) while rx stays the outer radius of the lift.
Spline3D* AddSaddleRing(BezierShape& shape, float rx, float ry, float ringScale, float lift)
{
    Spline3D* s = shape.NewSpline();
    for (int i = 0; i < 4; ++i) {
        const float a = static_cast<float>(i) * kTwoPi / 4.0f;
        // The knots start on +X and run toward +Y a quarter turn apart. The handles shrink with
        // ringScale just as the radii do, which keeps an inner ring the same curve at a smaller
        // size.
        SplineKnot k = EllipseKnot(KTYPE_BEZIER, kX, kY, ringScale * rx, ringScale * ry, a, kHandle * ringScale * rx,
                                   kHandle * ringScale * ry);
        // The lift divides by the unscaled rx, so a ring at scale 0.75 gets the ratio 0.5625 on
        // the X axis and sits at -0.125 * lift there instead of -lift. The cosine carries the same
        // scale, so the zero-radius path yields the same ratio.
        const float z = SaddleZ(k.Knot().x, rx, ringScale * std::cos(a), lift);
        const Point3 dz(0, 0, z);
        k.SetKnot(k.Knot() + dz);
        // Both handles take the knot's own lift, which keeps the tangent level at the knot. Moving
        // the knot alone would bend the ring there.
        k.SetInVec(k.InVec() + dz);
        k.SetOutVec(k.OutVec() + dz);
        s->AddKnot(k);
    }
    s->SetClosed(1);
    return s;
}

// Scales the two coordinates across `axis` of v by f when its coordinate along the axis lies on the tapered side.
Point3 TaperPoint(const Point3& v, float wa, int axis)
{
    // The factor is a step and not a ramp: it depends on which side the point lies, not on how far
    // out. With wa = -0.3 the positive side shrinks to 0.7, with wa = 0.3 the negative side does,
    // and a point at exactly 0 stays put. At -1 or 1 the tapered side collapses onto the axis.
    const float c = v[axis];
    float f = 1.0f;
    if (wa < 0.0f && c > 0.0f)
        f = 1.0f + wa;
    else if (wa > 0.0f && c < 0.0f)
        f = 1.0f - wa;
    Point3 out = v;
    for (int i = 0; i < 3; ++i)
        if (i != axis)
            out[i] *= f;
    return out;
}

// Runs knots and both handles through TaperPoint in place, from firstSpline on, so splines that
// were in the shape before stay as they are. The handles are tapered as stored and must hold their
// final untapered values before the call.
void TaperSplines(BezierShape& shape, int firstSpline, float wa, int axis)
{
    for (int i = firstSpline; i < shape.SplineCount(); ++i) {
        Spline3D* s = shape.GetSpline(i);
        for (int k = 0; k < s->KnotCount(); ++k) {
            s->SetKnotPoint(k, TaperPoint(s->GetKnotPoint(k), wa, axis));
            s->SetInVec(k, TaperPoint(s->GetInVec(k), wa, axis));
            s->SetOutVec(k, TaperPoint(s->GetOutVec(k), wa, axis));
        }
    }
}

}  // namespace

// ================================================================ crosses
void BuildCross(const ShapeParams& p, const Point3& pivot, BezierShape& shape)
{
    const Point3 h = HalfExtents(p);
    AddAxisLine(shape, Point3(-h.x, 0, 0), Point3(h.x, 0, 0));
    AddAxisLine(shape, Point3(0, -h.y, 0), Point3(0, h.y, 0));
    AddAxisLine(shape, Point3(0, 0, -h.z), Point3(0, 0, h.z));
    // The lines cross at the origin, so the offset line can end there and no anchor has to be
    // chosen.
    FinishWithOffsetLine(p, pivot, shape);
}

namespace {
// Draws the four space diagonals of the box with half extents h. X runs from -h.x to h.x in each
// line while the signs of y and z at the start take their four combinations, so no diagonal comes
// twice.
void AddDiagonals(BezierShape& shape, const Point3& h)
{
    AddAxisLine(shape, Point3(-h.x, -h.y, -h.z), Point3(h.x, h.y, h.z));
    AddAxisLine(shape, Point3(-h.x, h.y, -h.z), Point3(h.x, -h.y, h.z));
    AddAxisLine(shape, Point3(-h.x, -h.y, h.z), Point3(h.x, h.y, -h.z));
    AddAxisLine(shape, Point3(-h.x, h.y, h.z), Point3(h.x, -h.y, -h.z));
}
}  // namespace

void BuildCrossDiagonal(const ShapeParams& p, const Point3& pivot, BezierShape& shape)
{
    AddDiagonals(shape, HalfExtents(p));
    FinishWithOffsetLine(p, pivot, shape);
}

void BuildCrossAsterisk(const ShapeParams& p, const Point3& pivot, BezierShape& shape)
{
    const Point3 h = HalfExtents(p);
    AddAxisLine(shape, Point3(-h.x, 0, 0), Point3(h.x, 0, 0));
    AddAxisLine(shape, Point3(0, -h.y, 0), Point3(0, h.y, 0));
    AddAxisLine(shape, Point3(0, 0, -h.z), Point3(0, 0, h.z));
    // The factor keeps the diagonals from dwarfing the axis lines. With half extents of 5 their
    // ends sit at 3.54 on each axis, about 6.12 from the centre, against 8.66 for the full box
    // corner.
    AddDiagonals(shape, h * kSqrtHalf);
    FinishWithOffsetLine(p, pivot, shape);
}

// Draws three arrows from the origin along the positive half axes. The half extents serve as arm
// lengths, so a uniform size of 10 gives arms of 5, and nothing reaches the negative side except
// the barbs.
void BuildAxisTripod(const ShapeParams& p, const Point3& pivot, BezierShape& shape)
{
    const Point3 h = HalfExtents(p);
    const float f = p.thickness / 2.0f;
    const Point3 o(0, 0, 0);
    const Point3 x(h.x, 0, 0), y(0, h.y, 0), z(0, 0, h.z);
    AddCornerLine(shape, o, x, false);
    // The barbs go back from the tip and sideways by the same f * h.x, so they stand at 45
    // degrees. With h.x = 5 and thickness 0.2, f is 0.1 and they end at (4.5, -0.5, 0) and (4.5,
    // 0.5, 0). Thickness 0 folds them into the tip.
    AddCornerLine(shape, x, Point3(h.x - f * h.x, -f * h.x, 0), false);
    AddCornerLine(shape, x, Point3(h.x - f * h.x, f * h.x, 0), false);
    AddCornerLine(shape, o, y, false);
    AddCornerLine(shape, y, Point3(-f * h.y, h.y - f * h.y, 0), false);
    AddCornerLine(shape, y, Point3(f * h.y, h.y - f * h.y, 0), false);
    AddCornerLine(shape, o, z, false);
    // This head opens along Y in the YZ plane, because the XY plane of the other two heads does
    // not contain the Z axis.
    AddCornerLine(shape, z, Point3(0, -f * h.z, h.z - f * h.z), false);
    AddCornerLine(shape, z, Point3(0, f * h.z, h.z - f * h.z), false);
    FinishWithOffsetLine(p, pivot, shape);
}

// ================================================================ rings
void BuildCircle(const ShapeParams& p, const Point3& pivot, BezierShape& shape)
{
    const Point3 h = HalfExtents(p);
    const float rx = h.x, ry = h.y;
    // The lift scales with the mean radius. Width 10 and length 20 give rx = 5, ry = 10 and r =
    // 7.5, so a warp of 0.5 lifts by 3.75: the knots on X drop to -3.75 and those on Y rise to
    // 3.75.
    const float r = p.uniform ? h.x : (rx + ry) / 2.0f;
    Spline3D* s = AddSaddleRing(shape, rx, ry, 1.0f, r * p.warpAmount);
    s->ComputeBezPoints();
    // The anchors are read back from the lifted knots, so the offset line can end on the warped
    // outline. The last one is the centre at height 0.
    FinishWithAnchors(p, pivot, shape,
                      {s->GetKnotPoint(0), s->GetKnotPoint(1), s->GetKnotPoint(2), s->GetKnotPoint(3), Point3()});
}

void BuildDonut(const ShapeParams& p, const Point3& pivot, BezierShape& shape)
{
    const Point3 h = HalfExtents(p);
    const float rx = h.x, ry = h.y;
    const float r = p.uniform ? h.x : (rx + ry) / 2.0f;
    const float lift = r * p.warpAmount;
    Spline3D* outer = AddSaddleRing(shape, rx, ry, 1.0f, lift);
    // Thickness is the share of the radius between the rings: 0.25 puts the inner ring at 0.75 of
    // the outer one, 0 makes them coincide and 1 shrinks the inner ring to a point.
    AddSaddleRing(shape, rx, ry, 1.0f - p.thickness, lift);
    // The pointer to the outer ring is used after another spline was added, which relies on the
    // shape keeping its splines at fixed addresses.
    FinishWithAnchors(p, pivot, shape,
                      {outer->GetKnotPoint(0), outer->GetKnotPoint(1), outer->GetKnotPoint(2), outer->GetKnotPoint(3),
                       Point3()});
}

// Draws a circle with four spikes as one closed outline of 12 knots: a tip, then the start and the
// end of the arc that leads to the next tip. It is sized by p.size alone; width, length and the
// uniform switch are not read here.
void BuildCirclePointy(const ShapeParams& p, const Point3& pivot, BezierShape& shape)
{
    const float R = p.size / 2.0f;
    const float spike = 0.7f * p.thickness * R;
    // Thicker spikes also pull the circle in. With size 20 and thickness 0.5, R is 10, the spike
    // 3.5 and r = 10 - 2.45 = 7.55. The test on r below also rules out a division by zero when the
    // size is 0.
    const float r = R - 0.7f * spike;
    const float c = 0.2f * spike * std::sqrt(2.0f);
    // The rhombus also stands in where the spike would be wider than the circle (asin has no angle for it).
    if (c > r || r <= 0.0f || 0.5f * spike > r) {
        Spline3D* s = shape.NewSpline();
        const Point3 pts[4] = {{0, R, 0}, {R, 0, 0}, {0, -R, 0}, {-R, 0, 0}};
        for (const Point3& q : pts)
            s->AddKnot(PointKnot(KTYPE_CORNER, q, LTYPE_LINE));
        s->SetClosed(1);
        s->ComputeBezPoints();
        return;
    }
    // b is half the angle a spike covers on the circle, chosen so that the chord between its two
    // feet is as long as spike. For 1.75 / 7.55 it is about 0.234 rad.
    const float b = std::asin(0.5f * spike / r);
    // Standard Bezier handle length for an arc, here the quarter turn less one half spike at each
    // end. In the same example the arc spans 1.103 rad and the handle is about 2.85.
    const float hl = (4.0f / 3.0f) * std::tan((kHalfPi - 2.0f * b) / 4.0f) * r;
    Spline3D* s = shape.NewSpline();
    for (int i = 0; i < 4; ++i) {
        const float q = kHalfPi - static_cast<float>(i) * kHalfPi;
        // The wrap to tip 0 makes this angle jump by a full turn in the last pass. That does no
        // harm, because q and q2 are never subtracted and only pass through CirclePoint.
        const float q2 = kHalfPi - static_cast<float>((i + 1) % 4) * kHalfPi;
        const Point3 tip = CirclePoint(q) * R;
        s->AddKnot(PointKnot(KTYPE_BEZIER_CORNER, tip, LTYPE_LINE));
        // The foot sits b past the tip in the running direction, and its out-handle follows the
        // tangent, a quarter turn behind the radius angle. The in-handle stays on the knot because
        // the spike side is straight.
        const Point3 k1 = CirclePoint(q - b) * r;
        s->AddKnot(HandleKnot(KTYPE_BEZIER_CORNER, k1, k1, k1 + CirclePoint(q - b - kHalfPi) * hl, LTYPE_CURVE));
        const Point3 k2 = CirclePoint(q2 + b) * r;
        s->AddKnot(HandleKnot(KTYPE_BEZIER_CORNER, k2, k2 - CirclePoint(q2 + b - kHalfPi) * hl, k2, LTYPE_LINE));
    }
    s->SetClosed(1);
    s->ComputeBezPoints();
    FinishWithAnchors(p, pivot, shape, {Point3(R, 0, 0), Point3(0, R, 0), Point3(-R, 0, 0), Point3(0, -R, 0), Point3()});
}

// ================================================================ solids
void BuildBox(const ShapeParams& p, const Point3& pivot, BezierShape& shape)
{
    const Point3 h = HalfExtents(p);
    // Remembers where this box starts, so the loops below leave splines already in the shape
    // alone.
    const int first = shape.SplineCount();
    AddRectangle(shape, h.x, h.y, h.z);
    AddRectangle(shape, h.x, h.y, -h.z);
    const float corners[4][2] = {{h.x, h.y}, {-h.x, h.y}, {-h.x, -h.y}, {h.x, -h.y}};
    for (const auto& c : corners)
        AddCornerLine(shape, Point3(c[0], c[1], h.z), Point3(c[0], c[1], -h.z), true);
    const float wa = p.warpAmount;
    // Bezier corner knots hold handles of their own, while those of corner knots are derived from
    // the neighbours. The types therefore change before the taper writes its handles. A warp of
    // 0.01 or less either way skips this and keeps the corner knots.
    if (std::fabs(wa) > 0.01f) {
        const int axis = AxisIndex(p.warpAxis);
        for (int i = first; i < shape.SplineCount(); ++i) {
            Spline3D* s = shape.GetSpline(i);
            for (int k = 0; k < s->KnotCount(); ++k)
                s->SetKnotType(k, KTYPE_BEZIER_CORNER);
            s->ComputeBezPoints();
        }
        TaperSplines(shape, first, wa, axis);
    }
    // These face centres need no taper: a point on a coordinate axis either has 0 along the taper
    // axis or 0 across it, so TaperPoint would return it unchanged.
    FinishWithAnchors(p, pivot, shape,
                      {Point3(h.x, 0, 0), Point3(0, h.y, 0), Point3(-h.x, 0, 0), Point3(0, -h.y, 0), Point3(0, 0, h.z),
                       Point3(0, 0, -h.z), Point3()});
}

void BuildCone(const ShapeParams& p, const Point3& pivot, BezierShape& shape)
{
    const Point3 h = HalfExtents(p);
    Spline3D* base = AddEllipse(shape, kX, kY, h.x, h.y, EllipseHandle(h.x), EllipseHandle(h.y), Point3(0, 0, -h.z),
                                KTYPE_BEZIER, true);
    // The edges start at the knots of the base itself, so they meet the ellipse exactly and follow
    // its radii and height.
    for (int i = 0; i < 4; ++i)
        AddCornerLine(shape, base->GetKnotPoint(i), Point3(0, 0, h.z), true);
    FinishWithAnchors(p, pivot, shape, {Point3(0, 0, h.z), Point3(0, 0, -h.z), Point3()});
}

void BuildCylinder(const ShapeParams& p, const Point3& pivot, BezierShape& shape)
{
    const Point3 h = HalfExtents(p);
    const int first = shape.SplineCount();
    const float wa = p.warpAmount;
    const bool taper = std::fabs(wa) > 0.01f;
    AddEllipse(shape, kX, kY, h.x, h.y, EllipseHandle(h.x), EllipseHandle(h.y), Point3(0, 0, h.z), KTYPE_BEZIER, true);
    AddEllipse(shape, kX, kY, h.x, h.y, EllipseHandle(h.x), EllipseHandle(h.y), Point3(0, 0, -h.z), KTYPE_BEZIER,
               true);
    for (int i = 0; i < 4; ++i) {
        const float a = static_cast<float>(i) * kTwoPi / 4.0f;
        // The angles match those of the ellipse knots, so each side line joins the two rings at
        // their knots.
        const float x = h.x * std::cos(a), y = h.y * std::sin(a);
        Spline3D* s = AddCornerLine(shape, Point3(x, y, -h.z), Point3(x, y, h.z), true);
        if (taper) {
            s->SetKnotType(0, KTYPE_BEZIER_CORNER);
            s->SetKnotType(1, KTYPE_BEZIER_CORNER);
        }
    }
    // The taper is always along local Z.
    if (taper)
        TaperSplines(shape, first, wa, 2);
    FinishWithAnchors(p, pivot, shape,
                      {Point3(h.x, 0, 0), Point3(0, h.y, 0), Point3(-h.x, 0, 0), Point3(0, -h.y, 0), Point3(0, 0, h.z),
                       Point3(0, 0, -h.z), Point3()});
}

// Draws three four-knot outlines in the XY, XZ and YZ planes. They share their tips at plus and
// minus h on the axes, which together gives the twelve edges of an octahedron.
void BuildDiamond(const ShapeParams& p, const Point3& pivot, BezierShape& shape)
{
    const Point3 h = HalfExtents(p);
    AddEllipse(shape, kX, kY, h.x, h.y, EllipseHandle(h.x), EllipseHandle(h.y), Point3(), KTYPE_CORNER, false);
    AddEllipse(shape, kX, kZ, h.x, h.z, EllipseHandle(h.x), EllipseHandle(h.z), Point3(), KTYPE_CORNER, false);
    AddEllipse(shape, kY, kZ, h.y, h.z, EllipseHandle(h.y), EllipseHandle(h.z), Point3(), KTYPE_CORNER, false);
    FinishWithAnchors(p, pivot, shape,
                      {Point3(h.x, 0, 0), Point3(0, h.y, 0), Point3(-h.x, 0, 0), Point3(0, -h.y, 0), Point3(0, 0, h.z),
                       Point3(0, 0, -h.z)});
}

// ================================================================ character
namespace {

// One row of the body table: the point and its handles as absolute positions, not as offsets from
// the point.
struct CharacterKnot {
    Point2 p, in, out;
};

// The right half of the body and the knot on the axis (knot 13), in units of size; the left half mirrors it.
const CharacterKnot kCharacterBody[] = {
    {{0.0865349f, 0.2972f}, {0.0576899f, 0.297213f}, {0.138961f, 0.297177f}},
    {{0.181535f, 0.202158f}, {0.181535f, 0.254585f}, {0.181535f, 0.123318f}},
    {{0.181535f, -0.0570294f}, {0.181535f, 0.0337085f}, {0.181535f, -0.0746239f}},
    {{0.151043f, -0.0889227f}, {0.16787f, -0.0889177f}, {0.150838f, -0.0889227f}},
    {{0.150427f, -0.0889229f}, {0.150632f, -0.0889228f}, {0.133604f, -0.0889281f}},
    {{0.119935f, -0.0584403f}, {0.119935f, -0.0752638f}, {0.119935f, -0.0267227f}},
    {{0.119935f, 0.165926f}, {0.119935f, 0.122855f}, {0.119935f, 0.172804f}},
    {{0.107344f, 0.178391f}, {0.114222f, 0.178391f}, {0.100467f, 0.178391f}},
    {{0.0947597f, 0.165926f}, {0.0947579f, 0.172803f}, {0.0948066f, -0.0150781f}},
    {{0.0947535f, -0.456483f}, {0.0947538f, -0.430017f}, {0.0947533f, -0.479385f}},
    {{0.0528288f, -0.497988f}, {0.0757307f, -0.497988f}, {0.0299262f, -0.497988f}},
    {{0.0109005f, -0.456483f}, {0.0109027f, -0.479385f}, {0.0108979f, -0.429284f}},
    {{0.0108661f, -0.0952752f}, {0.0108363f, -0.188479f}, {0.010868f, -0.0893364f}},
    {{0.0f, -0.0845099f}, {0.00593884f, -0.0845099f}, {-0.00593884f, -0.0845099f}},
};
// Must equal the number of table rows. The full outline has 2 * 14 - 1 = 27 knots because the row
// on the axis is used once.
constexpr int kCharacterHalf = 14;
constexpr int kCharacterKnots = 27;

Point3 At(const Point2& q, float s, float mirror = 1.0f) { return Point3(mirror * q.x * s, q.y * s, 0.0f); }

}  // namespace

void BuildCharacter(const ShapeParams& p, const Point3& pivot, BezierShape& shape)
{
    const float s = p.size;
    Spline3D* body = shape.NewSpline();
    for (int i = 0; i < kCharacterKnots; ++i) {
        // Knot 26 - i is knot i mirrored in the Y axis, its handles swapped.
        const bool mirrored = i >= kCharacterHalf;
        // Index 13 is the last one read directly; 14 reads row 12, and 26 reads row 0. The handles
        // swap because the mirrored half is walked backwards, so what led into a knot now leads
        // out of it.
        const CharacterKnot& k = kCharacterBody[mirrored ? kCharacterKnots - 1 - i : i];
        const int src = mirrored ? kCharacterKnots - 1 - i : i;
        // The type goes by the source row, so a knot and its mirror image get the same one.
        const int type = (src == 7 || src == 10) ? KTYPE_BEZIER_CORNER : KTYPE_BEZIER;
        if (mirrored)
            body->AddKnot(HandleKnot(type, At(k.p, s, -1.0f), At(k.out, s, -1.0f), At(k.in, s, -1.0f)));
        else
            body->AddKnot(HandleKnot(type, At(k.p, s), At(k.in, s), At(k.out, s)));
    }
    body->SetClosed(1);
    body->ComputeBezPoints();

    // The head: a circle run counter-clockwise from its right, handles along the tangent.
    const float cy = 0.418032f * s, rad = 0.081185f * s, hl = 0.0447968f * s;
    // The top is cy + rad = 0.499217 and the bottom cy - rad = 0.336847, in units of size. These
    // numbers are written out, so a change to the centre or radius must be made here too.
    const Point3 points[4] = {{rad, cy, 0}, {0, 0.499217f * s, 0}, {-rad, cy, 0}, {0, 0.336847f * s, 0}};
    const Point3 tangents[4] = {{0, hl, 0}, {-hl, 0, 0}, {0, -hl, 0}, {hl, 0, 0}};
    Spline3D* head = shape.NewSpline();
    for (int i = 0; i < 4; ++i)
        head->AddKnot(TangentKnot(KTYPE_BEZIER, points[i], tangents[i]));
    head->SetClosed(1);
    head->ComputeBezPoints();

    FinishWithAnchors(p, pivot, shape,
                      {Point3(0.18155f * s, 0, 0), Point3(0, 0.5f * s, 0), Point3(-0.18155f * s, 0, 0),
                       Point3(0, -0.5f * s, 0), Point3()});
}

}  // namespace ControlShapeSplines
