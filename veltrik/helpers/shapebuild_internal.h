// Inside the control-shape builders: constants, knot makers and the small steps the builders share.
#pragma once

#include "helpers/shapebuild.h"
#include "maths.h"

#include <initializer_list>

namespace ControlShapeSplines {

inline constexpr float kPi = 3.1415927f;
inline constexpr float kHalfPi = 1.5707964f;
inline constexpr float kTwoPi = 6.2831855f;
inline constexpr float kSqrtHalf = 0.70710677f;
// The handle factor of a quarter ellipse.
inline constexpr float kHandle = 0.5522848f;
// Below this the bend angle of a bending builder leaves the outline unbent.
inline constexpr float kBendThreshold = 0.01f;

// A knot with its handles on the point.
inline SplineKnot PointKnot(int ktype, const Point3& p, int ltype = LTYPE_CURVE)
{
    return SplineKnot(ktype, ltype, p, p, p);
}
inline SplineKnot HandleKnot(int ktype, const Point3& p, const Point3& in, const Point3& out, int ltype = LTYPE_CURVE)
{
    return SplineKnot(ktype, ltype, p, in, out);
}
// A Bezier knot with the tangent t: in-vector p - t, out-vector p + t.
inline SplineKnot TangentKnot(int ktype, const Point3& p, const Point3& t, int ltype = LTYPE_CURVE)
{
    return SplineKnot(ktype, ltype, p, p - t, p + t);
}

// Half extents: (size, size, size) / 2 with uniform on, else (width, length, height) / 2.
Point3 HalfExtents(const ShapeParams& p);

// The handle factor of an ellipse radius: kHandle * |h|, or kHandle itself for a radius of exactly 0.
float EllipseHandle(float h);

// The knot of an ellipse at angle a: radii ra along u and rb along v, handle lengths ka and kb.
SplineKnot EllipseKnot(int ktype, const Point3& u, const Point3& v, float ra, float rb, float a, float ka, float kb);

// A closed spline of four ellipse knots at the angles i * 2 pi / 4.
Spline3D* AddEllipse(BezierShape& shape, const Point3& u, const Point3& v, float ra, float rb, float ka, float kb,
                     const Point3& offset, int ktype, bool computeBezPoints);

// The offset line to the nearest anchor when p.offsetLine is on.
void FinishWithAnchors(const ShapeParams& p, const Point3& pivot, BezierShape& shape,
                       std::initializer_list<Point3> anchors);
// The offset line to the origin when p.offsetLine is on.
void FinishWithOffsetLine(const ShapeParams& p, const Point3& pivot, BezierShape& shape);

// Turns every knot of the splines [from, shape.SplineCount()) whose type is `from` into type `to`.
void RetypeKnots(BezierShape& shape, int firstSpline, int fromType, int toType);

// Rot(phi) about local Z, counter-clockwise seen from +Z, applied to a vector.
Point3 RotZ(const Point3& v, float phi);

// Clamped 0..2 (the axis parameters of the bending builders).
int AxisIndex(int axis);

}  // namespace ControlShapeSplines
