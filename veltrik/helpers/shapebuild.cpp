// Control-shape building: parameter reading, the shape transform, the dispatch to the builders, the spline
// primitives, the offset lines and the bend.
#include "helpers/shapebuild_internal.h"

#include <orvane/paramblock.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace ControlShapeSplines {

namespace {

// What a builder reads besides the values every build reads.
enum ParamUse : unsigned {
    // The flags are single bits, so a row of kParamUse joins them with |. ReadShapeParams tests
    // them separately, and a new flag needs both a free bit here and a read there.
    kUseSize = 1u << 0,        // size alone
    kUseExtent2 = 1u << 1,     // size with uniform on, else width and length
    kUseExtent3 = 1u << 2,     // size with uniform on, else width, length and height
    kUseThickness = 1u << 3,
    kUseCorner = 1u << 4,
    kUseWarp = 1u << 5,        // warp_amount
};

// Indexed by type number, in step with kBuilders. A builder whose row lacks a flag still runs, but
// on the ShapeParams default (thickness 0.5, for instance), and the animation of that parameter
// does not narrow the validity. Leaving out a row shifts the types after it and zero-fills the
// tail without a compile error.
constexpr std::array<unsigned, kControlShapeTypeCount> kParamUse = {
    0,                                       // 0 None
    kUseExtent3,                             // 1 Cross
    kUseExtent3,                             // 2 CrossDiagonal
    kUseExtent3,                             // 3 CrossAsterisk
    kUseExtent3 | kUseThickness,             // 4 AxisTripod
    kUseExtent2 | kUseWarp,                  // 5 Circle
    kUseExtent2 | kUseWarp,                  // 6 CircleHalf
    kUseSize | kUseThickness,                // 7 CirclePointy
    kUseExtent2 | kUseThickness | kUseWarp,  // 8 Donut
    kUseExtent3,                             // 9 Sphere
    kUseExtent3,                             // 10 SphereHalf
    kUseExtent2 | kUseCorner | kUseWarp,     // 11 Rectangle
    kUseExtent3 | kUseWarp,                  // 12 Box
    kUseExtent2 | kUseCorner,                // 13 Triangle
    kUseExtent3,                             // 14 Cone
    kUseExtent3 | kUseWarp,                  // 15 Cylinder
    kUseSize | kUseThickness | kUseWarp,     // 16 Arrow
    kUseSize | kUseThickness | kUseWarp,     // 17 ArrowDouble
    kUseSize | kUseThickness,                // 18 ArrowCircle
    kUseSize | kUseThickness,                // 19 ArrowCylinder
    kUseSize | kUseThickness | kUseWarp,     // 20 ArrowCross
    kUseSize | kUseThickness | kUseWarp,     // 21 ArrowMixed
    kUseSize | kUseThickness | kUseWarp,     // 22 CrossFlat
    kUseSize | kUseWarp,                     // 23 Drop
    kUseSize | kUseThickness,                // 24 Star
    kUseSize | kUseThickness,                // 25 StarSmooth
    kUseSize | kUseThickness,                // 26 Peanut
    kUseSize | kUseThickness,                // 27 Gear
    kUseSize,                                // 28 Character
    kUseSize,                                // 29 Eye
    kUseSize,                                // 30 Lips
    kUseSize,                                // 31 Hand
    kUseSize,                                // 32 Foot
    kUseSize,                                // 33 Shoe
    kUseSize | kUseThickness,                // 34 FourArrows
    kUseSize | kUseThickness,                // 35 FourPyramids
    kUseSize | kUseThickness,                // 36 FourTriangles
    0,                                       // 37 IKFK
    kUseExtent3,                             // 38 SphereIcosa
    kUseExtent3,                             // 39 SphereGeo
    kUseSize,                                // 40 Face
    kUseSize,                                // 41 Nose
    kUseExtent3,                             // 42 Diamond
};

// The slot is the type number, so the nullptr at 37 (IKFK) has to stay for SphereIcosa to remain
// at 38. A list that is too short still compiles and leaves null builders at the end.
constexpr std::array<ShapeBuilder, kControlShapeTypeCount> kBuilders = {
    BuildNone,         BuildCross,         BuildCrossDiagonal, BuildCrossAsterisk, BuildAxisTripod,
    BuildCircle,       BuildCircleHalf,    BuildCirclePointy,  BuildDonut,         BuildSphere,
    BuildSphereHalf,   BuildRectangle,     BuildBox,           BuildTriangle,      BuildCone,
    BuildCylinder,     BuildArrow,         BuildArrowDouble,   BuildArrowCircle,   BuildArrowCylinder,
    BuildArrowCross,   BuildArrowMixed,    BuildCrossFlat,     BuildDrop,          BuildStar,
    BuildStarSmooth,   BuildPeanut,        BuildGear,          BuildCharacter,     BuildEye,
    BuildLips,         BuildHand,          BuildFoot,          BuildShoe,          BuildFourArrows,
    BuildFourPyramids, BuildFourTriangles, nullptr,            BuildSphereIcosa,   BuildSphereGeo,
    BuildFace,         BuildNose,          BuildDiamond,
};

// Reads one animatable float at t. GetValue gets the caller's interval itself, so successive calls
// gather the validity of the values read into one interval.
void ReadFloat(IParamBlock2* pb, int id, TimeValue t, float& v, Interval& valid)
{
    // The read goes through a copy, so v keeps its default when GetValue reports failure.
    float x = v;
    if (pb->GetValue(id, t, x, valid))
        v = x;
}

}  // namespace

// ================================================================ parameters and transform
bool ReadShapeParams(IParamBlock2* pb, TimeValue t, ShapeParams& out, Interval& valid)
{
    if (!pb)
        return false;
    // The values gather in a local that starts from the defaults of a new control shape;
    // parameters skipped below therefore hold usable numbers.
    ShapeParams p;
    p.type = pb->GetInt(ParamId::type, 0);
    p.gizmo = pb->GetMatrix3(ParamId::gizmo, 0);
    p.uniform = pb->GetInt(ParamId::uniform, 0) != 0;
    p.axis = pb->GetInt(ParamId::axis, 0);
    p.warpAxis = pb->GetInt(ParamId::warp_axis, 0);
    p.offsetLine = pb->GetInt(ParamId::offset_line, 0) != 0;
    ReadFloat(pb, ParamId::scale, t, p.scale, valid);

    // The range test comes before the table access. A type outside the table uses no flags, so of
    // the floats it reads scale alone.
    const unsigned use = IsControlShapeType(p.type) ? kParamUse[static_cast<size_t>(p.type)] : 0u;
    const bool extent = (use & (kUseExtent2 | kUseExtent3)) != 0;
    // Circle with uniform on reads size; with uniform off it reads width and length, and Box reads
    // height as well. Types flagged kUseSize, such as Arrow, read size whatever uniform says.
    if ((use & kUseSize) || (extent && p.uniform))
        ReadFloat(pb, ParamId::size, t, p.size, valid);
    if (extent && !p.uniform) {
        ReadFloat(pb, ParamId::width, t, p.width, valid);
        ReadFloat(pb, ParamId::length, t, p.length, valid);
        if (use & kUseExtent3)
            ReadFloat(pb, ParamId::height, t, p.height, valid);
    }
    if (use & kUseThickness)
        ReadFloat(pb, ParamId::thickness, t, p.thickness, valid);
    if (use & kUseCorner)
        ReadFloat(pb, ParamId::corner, t, p.corner, valid);
    if (use & kUseWarp)
        ReadFloat(pb, ParamId::warp_amount, t, p.warpAmount, valid);
    out = p;
    return true;
}

// Points are row vectors here (p * tm), so the leftmost factor acts first: scale, then axis frame,
// then gizmo. Both frames are pure rotations and do not mirror the shape. With axis 0 the tip of
// an arrow at (0, 10, 0) goes to (0, 0, 10) before the gizmo, and local Z goes to X.
Matrix3 GetShapeTM(const ShapeParams& p)
{
    Matrix3 tm = p.gizmo;
    if (p.axis == 0)
        tm = Matrix3(Point3(0, 1, 0), Point3(0, 0, 1), Point3(1, 0, 0), Point3(0, 0, 0)) * p.gizmo;
    else if (p.axis == 1)
        tm = Matrix3(Point3(-1, 0, 0), Point3(0, 0, 1), Point3(0, 1, 0), Point3(0, 0, 0)) * p.gizmo;
    tm.PreScale(Point3(p.scale, p.scale, p.scale));
    return tm;
}

// Carrying this point through shapeTM gives the object origin again. A gizmo moved by (0, 0, 5),
// with axis 2 and scale 1, puts the pivot at (0, 0, -5); with scale 2 it is at (0, 0, -2.5).
Point3 ShapePivot(const Matrix3& shapeTM) { return Inverse(shapeTM).GetTrans(); }

void BuildShape(const ShapeParams& p, BezierShape& shape, Matrix3* shapeTM)
{
    // One matrix serves both the pivot and the final transform. If they differed, the start of the
    // offset line would no longer land on the object origin.
    const Matrix3 tm = GetShapeTM(p);
    if (shapeTM)
        *shapeTM = tm;
    shape.NewShape();
    BuildShapeSplines(p.type, p, ShapePivot(tm), shape);
    // The offset line is already among the splines and is carried along with them. The selections
    // and the cache follow last, since they have to match the finished splines.
    shape.Transform(tm);
    shape.UpdateSels();
    shape.InvalidateGeomCache();
}

ShapeBuilder GetShapeBuilder(int type)
{
    // The index is used only after the range test; IKFK passes the test and still yields null, so
    // callers have to check the result.
    return IsControlShapeType(type) ? kBuilders[static_cast<size_t>(type)] : nullptr;
}

// The builder is chosen by the type argument, not by p.type. ReadShapeParams fills only what
// p.type uses, so a different type here works on defaults for the rest.
void BuildShapeSplines(int type, const ShapeParams& p, const Point3& pivot, BezierShape& shape)
{
    // With a null builder nothing is appended, the offset line included. None differs: it has a
    // builder, which adds the line when it is asked for.
    if (ShapeBuilder b = GetShapeBuilder(type))
        b(p, pivot, shape);
}

// ================================================================ spline primitives
Spline3D* AddAxisLine(BezierShape& shape, const Point3& p1, const Point3& p2)
{
    Spline3D* s = shape.NewSpline();
    s->AddKnot(PointKnot(KTYPE_CORNER, p1));
    s->AddKnot(PointKnot(KTYPE_CORNER, Point3(0, 0, 0)));
    s->AddKnot(PointKnot(KTYPE_CORNER, p2));
    s->SetClosed(0);
    return s;
}

Spline3D* AddCornerLine(BezierShape& shape, const Point3& p1, const Point3& p2, bool computeBezPoints)
{
    Spline3D* s = shape.NewSpline();
    s->AddKnot(PointKnot(KTYPE_CORNER, p1));
    s->AddKnot(PointKnot(KTYPE_CORNER, p2));
    s->SetClosed(0);
    if (computeBezPoints)
        s->ComputeBezPoints();
    return s;
}

Spline3D* AddStraightLine(BezierShape& shape, const Point3& p1, const Point3& p2)
{
    Spline3D* s = shape.NewSpline();
    s->AddKnot(PointKnot(KTYPE_BEZIER_CORNER, p1, LTYPE_LINE));
    s->AddKnot(PointKnot(KTYPE_BEZIER_CORNER, p2, LTYPE_LINE));
    s->SetClosed(0);
    s->ComputeBezPoints();
    return s;
}

Spline3D* AddRectangle(BezierShape& shape, float x, float y, float z)
{
    Spline3D* s = shape.NewSpline();
    s->AddKnot(PointKnot(KTYPE_CORNER, Point3(x, y, z)));
    s->AddKnot(PointKnot(KTYPE_CORNER, Point3(-x, y, z)));
    s->AddKnot(PointKnot(KTYPE_CORNER, Point3(-x, -y, z)));
    s->AddKnot(PointKnot(KTYPE_CORNER, Point3(x, -y, z)));
    s->SetClosed(1);
    s->ComputeBezPoints();
    return s;
}

Spline3D* AddArc(BezierShape& shape, float r, float halfSpan, float L, float a, float b, float z)
{
    Spline3D* s = shape.NewSpline();
    // The last angle is b as given, not a + 2 * halfSpan. Callers have to pass matching values, or
    // the middle knot is off centre and L no longer fits both segments.
    const float angles[3] = {a, a + halfSpan, b};
    for (int i = 0; i < 3; ++i) {
        const float ang = angles[i];
        const Point3 p = CirclePoint(ang) * r + Point3(0, 0, z);
        // The tangent of a circle at ang points along ang + pi/2. L is the handle length for one
        // of the two segments; a circular arc needs (4/3) * tan(halfSpan / 4) * r, about 5.52 for
        // r = 10 and a halfSpan of pi/2.
        const Point3 toward = p + CirclePoint(ang + kHalfPi) * L;  // toward larger angles
        const Point3 back = p + CirclePoint(ang - kHalfPi) * L;    // toward smaller angles
        s->AddKnot(HandleKnot(KTYPE_BEZIER_CORNER, p, i == 0 ? p : back, i == 2 ? p : toward));
    }
    s->SetClosed(0);
    s->ComputeBezPoints();
    return s;
}

void AddRoundCorner(Spline3D& spline, float r, const Point3& c, const Point3& a, const Point3& b)
{
    // Both directions follow the travel from a over c to b, so a and b must differ from c to have
    // a direction. With a = (-10, 0, 0), c at the origin, b = (0, 10, 0) and r = 2, the knots are
    // (-2, 0, 0) and (0, 2, 0).
    const Point3 d1 = (c - a).Normalize();
    const Point3 d2 = (b - c).Normalize();
    const Point3 k1 = c - d1 * r;
    const Point3 k2 = c + d2 * r;
    // The handles facing away from the corner sit on their knots, which keeps the stretches
    // between neighbouring rounded corners straight. Only the two inner handles shape the
    // rounding.
    spline.AddKnot(HandleKnot(KTYPE_BEZIER, k1, k1, k1 + d1 * (kHandle * r)));
    spline.AddKnot(HandleKnot(KTYPE_BEZIER, k2, k2 - d2 * (kHandle * r), k2));
}

Spline3D* AddPolygon(BezierShape& shape, const Point3* points, int n)
{
    Spline3D* s = shape.NewSpline();
    // Null points are treated like n = 0: the caller still gets a closed spline, without knots.
    for (int i = 0; points && i < n; ++i)
        s->AddKnot(PointKnot(KTYPE_CORNER, points[i]));
    s->SetClosed(1);
    s->ComputeBezPoints();
    return s;
}

Spline3D* AddOffsetLine(BezierShape& shape, const Point3& pivot)
{
    return AddCornerLine(shape, pivot, Point3(0, 0, 0), false);
}

Spline3D* AddOffsetLineToNearest(BezierShape& shape, const Point3& pivot, const Point3* anchors, int n)
{
    if (!anchors || n <= 0)
        return nullptr;
    int best = 0;
    // Anything nearer than this start value replaces it. A distance that is not a number fails the
    // comparison, so best then stays at an earlier anchor, or at 0.
    float bestDist = 1e30f;
    for (int i = 0; i < n; ++i) {
        const float d = (anchors[i] - pivot).Length();
        if (d < bestDist) {
            bestDist = d;
            best = i;
        }
    }
    return AddCornerLine(shape, pivot, anchors[best], false);
}

// ================================================================ point services
Point3 CirclePoint(float a) { return Point3(std::cos(a), std::sin(a), 0.0f); }

Point3 WarpPoint(const Point3& p, float angle, float from, float to, const Matrix3& frame)
{
    if (std::fabs(angle) < 0.01f)
        return p;
    const float lo = std::min(from, to);
    const float hi = std::max(from, to);
    // A range of no length has no radius to bend on.
    if (!(hi - lo > 0.0f))
        return p;
    // The radius takes the sign of the angle, so a negative angle curls toward -Z. The arc is
    // measured from y = 0 of the frame, which stays in place, and not from lo. For the range 0 to
    // 10 and the angle pi, r is about 3.18 and the point y = 10, z = 0 goes to y = 0, z = 6.37.
    const float r = (hi - lo) / angle;
    const Point3 q = p * frame;
    Point3 bent;
    if (q.y >= lo - 0.0001f && q.y <= hi + 0.0001f) {
        const float a = q.y / r;
        bent = Point3(q.x, (r - q.z) * std::sin(a), r - (r - q.z) * std::cos(a));
    } else {
        // Beyond the range the point turns rigidly with the end of the arc.
        const float c = q.y > hi + 0.0001f ? hi + 0.0001f : lo - 0.0001f;
        const float a = c / r;
        // The point is turned by a about the end of the range, then shifted to where that end lies
        // on the arc, so both branches agree at the border. With the range 0 to 10 and the angle
        // pi/2, y = 12 overshoots by 2 and goes to about y = 6.37, z = 8.37.
        Matrix3 m = TransMatrix(Point3(0, -c, 0));
        m.RotateX(a);
        m.Translate(Point3(0, c, 0));
        m.Translate(Point3(0, r * std::sin(a) - c, r - r * std::cos(a)));
        bent = q * m;
    }
    return bent * Inverse(frame);
}

// The frame decides which local direction lies on its Y and gets bent. Axis 0 bends the length
// toward +Z, axis 1 bends the width toward +Z, and axis 2 bends the length toward +X, within the
// plane of flat shapes.
Point3 WarpPointOnAxis(const Point3& p, float angle, float length, float width, int axis)
{
    switch (AxisIndex(axis)) {
    case 0:
        return WarpPoint(p, angle, -length / 2.0f, length / 2.0f, Matrix3());
    case 1:
        return WarpPoint(p, angle, -width / 2.0f, width / 2.0f,
                         Matrix3(Point3(0, 1, 0), Point3(-1, 0, 0), Point3(0, 0, 1), Point3(0, 0, 0)));
    default:
        return WarpPoint(p, angle, -length / 2.0f, length / 2.0f,
                         Matrix3(Point3(0, 0, 1), Point3(0, 1, 0), Point3(-1, 0, 0), Point3(0, 0, 0)));
    }
}

// ================================================================ shared steps
Point3 HalfExtents(const ShapeParams& p)
{
    // A uniform size of 20 gives (10, 10, 10). For types that read only width and length, height
    // keeps its default, so their builders should not rely on z.
    if (p.uniform)
        return Point3(p.size, p.size, p.size) / 2.0f;
    return Point3(p.width, p.length, p.height) / 2.0f;
}

// A zero extent gets the handle of a unit radius, so the knots of a flattened ellipse keep a
// tangent direction. The sign is dropped, which stops a negative extent from reversing the
// handles.
float EllipseHandle(float h) { return h == 0.0f ? kHandle : kHandle * std::fabs(h); }

// The tangent is the derivative of the ellipse with ka and kb in place of the radii: at a = 0 the
// knot is u * ra with tangent v * kb, at pi/2 it is v * rb with tangent -u * ka.
SplineKnot EllipseKnot(int ktype, const Point3& u, const Point3& v, float ra, float rb, float a, float ka, float kb)
{
    const float c = std::cos(a);
    const float s = std::sin(a);
    const Point3 p = u * (ra * c) + v * (rb * s);
    const Point3 t = u * (-ka * s) + v * (kb * c);
    return TangentKnot(ktype, p, t);
}

Spline3D* AddEllipse(BezierShape& shape, const Point3& u, const Point3& v, float ra, float rb, float ka, float kb,
                     const Point3& offset, int ktype, bool computeBezPoints)
{
    Spline3D* s = shape.NewSpline();
    for (int i = 0; i < 4; ++i) {
        SplineKnot k = EllipseKnot(ktype, u, v, ra, rb, static_cast<float>(i) * kTwoPi / 4.0f, ka, kb);
        // Handles are absolute positions, so the offset goes to all three points; moving the knot
        // alone would bend the curve.
        k.SetKnot(k.Knot() + offset);
        k.SetInVec(k.InVec() + offset);
        k.SetOutVec(k.OutVec() + offset);
        s->AddKnot(k);
    }
    s->SetClosed(1);
    if (computeBezPoints)
        s->ComputeBezPoints();
    return s;
}

// Builders call this last, which makes the offset line the final spline of the shape. The anchors
// are local-space points like the pivot, and an empty list adds nothing.
void FinishWithAnchors(const ShapeParams& p, const Point3& pivot, BezierShape& shape,
                       std::initializer_list<Point3> anchors)
{
    if (p.offsetLine)
        AddOffsetLineToNearest(shape, pivot, anchors.begin(), static_cast<int>(anchors.size()));
}

void FinishWithOffsetLine(const ShapeParams& p, const Point3& pivot, BezierShape& shape)
{
    if (p.offsetLine)
        AddOffsetLine(shape, pivot);
}

// Runs from firstSpline to the end of the shape, so it belongs before the offset line is added.
// Builders use it after ComputeBezPoints to turn automatic knots into Bezier knots that hold the
// handles just computed.
void RetypeKnots(BezierShape& shape, int firstSpline, int fromType, int toType)
{
    for (int i = std::max(0, firstSpline); i < shape.SplineCount(); ++i) {
        Spline3D* s = shape.GetSpline(i);
        for (int k = 0; k < s->KnotCount(); ++k)
            if (s->GetKnotType(k) == fromType)
                s->SetKnotType(k, toType);
    }
}

// Counterclockwise seen from +Z: (1, 0, 0) turned by pi/2 is (0, 1, 0). z passes through.
Point3 RotZ(const Point3& v, float phi)
{
    const float c = std::cos(phi);
    const float s = std::sin(phi);
    return Point3(v.x * c - v.y * s, v.x * s + v.y * c, v.z);
}

// Out-of-range values go to the nearer end: -1 becomes 0 and 7 becomes 2.
int AxisIndex(int axis) { return std::clamp(axis, 0, 2); }

// ================================================================ None
void BuildNone(const ShapeParams& p, const Point3& pivot, BezierShape& shape) { FinishWithOffsetLine(p, pivot, shape); }

}  // namespace ControlShapeSplines
