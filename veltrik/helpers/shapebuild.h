// Shape building of the control-shape spline object: the parameter values a build reads, the shape transform, the
// builders of the shape types as Bezier splines, the spline primitives they share and the offset lines.
//
// The builders work on plain values (ShapeParams), so that the spline object and the tests share them:
// - ReadShapeParams takes the values from the object's block "params" with the time rules of building: `type`,
//   `gizmo`, `uniform`, `axis`, `warp_axis` and `offset_line` at time 0 without narrowing the validity; `scale` and
//   the float parameters the chosen type's builder uses at the build time, each narrowing the validity;
// - GetShapeTM gives the shape transform (axis frame, gizmo, uniform scale);
// - BuildShape empties a BezierShape and fills it: the builder of the type appends its splines in the shape's local
//   space, then the whole shape is carried by the shape transform.
//
// Local space: flat shapes lie in the XY plane, arrows point along +Y; width runs along X, length along Y, height
// along Z. Knot handles are absolute positions. The splines of a type, their order and the order of their knots are
// part of the result (first knot, direction of travel, closing segment).
//
// Offset lines start at the pivot: the node's object-space origin seen from local space, the translation of the
// inverse shape transform (a singular transform, scale 0, gives the pivot of its pseudo-inverse).
#pragma once

#include "helpers/shapecatalog.h"

#include <orvane/math.h>
#include <orvane/spline.h>

class IParamBlock2;

namespace ControlShapeSplines {

// Parameter ids of the control shape's block "params" that building reads.
namespace ParamId {
inline constexpr int type = 0;
inline constexpr int gizmo = 1;
inline constexpr int uniform = 2;
inline constexpr int size = 3;
inline constexpr int length = 4;
inline constexpr int width = 5;
inline constexpr int height = 6;
inline constexpr int axis = 7;
inline constexpr int thickness = 8;
inline constexpr int corner = 9;
inline constexpr int warp_amount = 11;
inline constexpr int warp_axis = 12;
inline constexpr int offset_line = 13;
inline constexpr int scale = 25;
}  // namespace ParamId

// The values a shape is built from (defaults: those of a new control shape).
struct ShapeParams {
    int type = kDefaultControlShapeType;
    Matrix3 gizmo;
    bool uniform = true;
    float size = 20.0f;
    float length = 20.0f;   // along Y
    float width = 20.0f;    // along X
    float height = 20.0f;   // along Z
    int axis = 2;           // the direction local Z takes: 0 X, 1 Y, 2 Z
    float thickness = 0.5f;
    float corner = 0.0f;
    float warpAmount = 0.0f;
    int warpAxis = 0;
    bool offsetLine = false;
    float scale = 1.0f;
};

// Reads the values of a build at t (see the head of this file); the float parameters the type does not use keep
// their defaults. False, with out and valid untouched, without a block.
bool ReadShapeParams(IParamBlock2* pblock, TimeValue t, ShapeParams& out, Interval& valid);

// The shape transform: A * gizmo pre-scaled by (scale, scale, scale), A the axis frame (axis 0 turns local Z onto
// object X, axis 1 onto object Y; 2 and any other value: no frame).
Matrix3 GetShapeTM(const ShapeParams& p);
// The pivot seen from local space: the translation of the inverse of the shape transform.
Point3 ShapePivot(const Matrix3& shapeTM);

// Empties the shape (steps and optimize stay), appends the splines of p.type (none for IKFK and for a value outside
// 0 to 42), carries everything by the shape transform, and updates the selections and the geometry cache. The
// shape transform used is stored in *shapeTM when given.
void BuildShape(const ShapeParams& p, BezierShape& shape, Matrix3* shapeTM = nullptr);

// Appends the splines of one type in local space, with its offset line from pivot when p.offsetLine is on.
void BuildShapeSplines(int type, const ShapeParams& p, const Point3& pivot, BezierShape& shape);

// The builder of a type: appends its splines (and offset line) in local space.
using ShapeBuilder = void (*)(const ShapeParams& p, const Point3& pivot, BezierShape& shape);
// Null for IKFK (its shape stays empty) and for a value outside 0 to 42.
ShapeBuilder GetShapeBuilder(int type);

// ================================================================ spline primitives
// Corner knots are KTYPE_CORNER knots with both handles on the knot. Each primitive appends a new spline to the
// shape and returns it (AddRoundCorner appends knots to the spline it is given).

// Open: corner knots p1, (0, 0, 0), p2; curve segments; Bezier points not computed.
Spline3D* AddAxisLine(BezierShape& shape, const Point3& p1, const Point3& p2);
// Open: corner knots p1, p2; curve segments; Bezier points computed when asked.
Spline3D* AddCornerLine(BezierShape& shape, const Point3& p1, const Point3& p2, bool computeBezPoints);
// Open: two KTYPE_BEZIER_CORNER knots with their handles on the knot; line segments.
Spline3D* AddStraightLine(BezierShape& shape, const Point3& p1, const Point3& p2);
// Closed: corner knots (x, y, z), (-x, y, z), (-x, -y, z), (x, -y, z); curve segments.
Spline3D* AddRectangle(BezierShape& shape, float x, float y, float z);
// Open: three KTYPE_BEZIER_CORNER knots at the angles a, a + halfSpan and b on the circle of radius r at height z,
// curve segments; handles of length L along the circle; the first in-vector and the last out-vector on the knot.
Spline3D* AddArc(BezierShape& shape, float r, float halfSpan, float L, float a, float b, float z);
// Appends two KTYPE_BEZIER knots rounding the corner c between the previous point a and the next point b with
// radius r (handles k * r long along the sides).
void AddRoundCorner(Spline3D& spline, float r, const Point3& c, const Point3& a, const Point3& b);
// Closed: n corner knots at the points; curve segments; Bezier points computed. Made even for n = 0.
Spline3D* AddPolygon(BezierShape& shape, const Point3* points, int n);
// Open: corner knots pivot, (0, 0, 0).
Spline3D* AddOffsetLine(BezierShape& shape, const Point3& pivot);
// Open: corner knots pivot and the anchor nearest to it (the first of equal distances). Nothing for n <= 0.
Spline3D* AddOffsetLineToNearest(BezierShape& shape, const Point3& pivot, const Point3* anchors, int n);

// ================================================================ point services
// (cos a, sin a, 0) in single precision.
Point3 CirclePoint(float a);
// The bend: p is taken into frame (p * frame); the frame's Y range [min(from, to), max(from, to)] is bent about
// the frame's X axis into an arc of total angle `angle` curling toward +Z (radius r = range / angle); points beyond
// the range (by more than 0.0001) move rigidly with the end of the arc; the result is taken back out of the frame.
// |angle| < 0.01, and a range of no length, leave p as it is.
Point3 WarpPoint(const Point3& p, float angle, float from, float to, const Matrix3& frame);
// WarpPoint with the frame and range of an axis: 0 the identity and -length/2..length/2; 1 the frame with rows
// (0, 1, 0), (-1, 0, 0), (0, 0, 1) and -width/2..width/2; 2 the frame with rows (0, 0, 1), (0, 1, 0), (-1, 0, 0)
// and -length/2..length/2. Any other axis is taken as the nearest of these.
Point3 WarpPointOnAxis(const Point3& p, float angle, float length, float width, int axis);

// ================================================================ the builders
void BuildNone(const ShapeParams& p, const Point3& pivot, BezierShape& shape);
void BuildCross(const ShapeParams& p, const Point3& pivot, BezierShape& shape);
void BuildCrossDiagonal(const ShapeParams& p, const Point3& pivot, BezierShape& shape);
void BuildCrossAsterisk(const ShapeParams& p, const Point3& pivot, BezierShape& shape);
void BuildAxisTripod(const ShapeParams& p, const Point3& pivot, BezierShape& shape);
void BuildCircle(const ShapeParams& p, const Point3& pivot, BezierShape& shape);
void BuildCircleHalf(const ShapeParams& p, const Point3& pivot, BezierShape& shape);
void BuildCirclePointy(const ShapeParams& p, const Point3& pivot, BezierShape& shape);
void BuildDonut(const ShapeParams& p, const Point3& pivot, BezierShape& shape);
void BuildSphere(const ShapeParams& p, const Point3& pivot, BezierShape& shape);
void BuildSphereHalf(const ShapeParams& p, const Point3& pivot, BezierShape& shape);
void BuildRectangle(const ShapeParams& p, const Point3& pivot, BezierShape& shape);
void BuildBox(const ShapeParams& p, const Point3& pivot, BezierShape& shape);
void BuildTriangle(const ShapeParams& p, const Point3& pivot, BezierShape& shape);
void BuildCone(const ShapeParams& p, const Point3& pivot, BezierShape& shape);
void BuildCylinder(const ShapeParams& p, const Point3& pivot, BezierShape& shape);
void BuildArrow(const ShapeParams& p, const Point3& pivot, BezierShape& shape);
void BuildArrowDouble(const ShapeParams& p, const Point3& pivot, BezierShape& shape);
void BuildArrowCircle(const ShapeParams& p, const Point3& pivot, BezierShape& shape);
void BuildArrowCylinder(const ShapeParams& p, const Point3& pivot, BezierShape& shape);
void BuildArrowCross(const ShapeParams& p, const Point3& pivot, BezierShape& shape);
void BuildArrowMixed(const ShapeParams& p, const Point3& pivot, BezierShape& shape);
void BuildCrossFlat(const ShapeParams& p, const Point3& pivot, BezierShape& shape);
void BuildDrop(const ShapeParams& p, const Point3& pivot, BezierShape& shape);
void BuildStar(const ShapeParams& p, const Point3& pivot, BezierShape& shape);
void BuildStarSmooth(const ShapeParams& p, const Point3& pivot, BezierShape& shape);
void BuildPeanut(const ShapeParams& p, const Point3& pivot, BezierShape& shape);
void BuildGear(const ShapeParams& p, const Point3& pivot, BezierShape& shape);
void BuildCharacter(const ShapeParams& p, const Point3& pivot, BezierShape& shape);
void BuildEye(const ShapeParams& p, const Point3& pivot, BezierShape& shape);
void BuildLips(const ShapeParams& p, const Point3& pivot, BezierShape& shape);
void BuildHand(const ShapeParams& p, const Point3& pivot, BezierShape& shape);
void BuildFoot(const ShapeParams& p, const Point3& pivot, BezierShape& shape);
void BuildShoe(const ShapeParams& p, const Point3& pivot, BezierShape& shape);
void BuildFourArrows(const ShapeParams& p, const Point3& pivot, BezierShape& shape);
void BuildFourPyramids(const ShapeParams& p, const Point3& pivot, BezierShape& shape);
void BuildFourTriangles(const ShapeParams& p, const Point3& pivot, BezierShape& shape);
void BuildSphereIcosa(const ShapeParams& p, const Point3& pivot, BezierShape& shape);
void BuildSphereGeo(const ShapeParams& p, const Point3& pivot, BezierShape& shape);
void BuildFace(const ShapeParams& p, const Point3& pivot, BezierShape& shape);
void BuildNose(const ShapeParams& p, const Point3& pivot, BezierShape& shape);
void BuildDiamond(const ShapeParams& p, const Point3& pivot, BezierShape& shape);

}  // namespace ControlShapeSplines
