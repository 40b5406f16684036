// Inside the control-shape drawing: the builders of the shape families and the small steps they share. Every builder
// appends the polylines of its shape, in shape space and drawing order, to the geometry it is given, and sets the
// shape's offset-line anchors.
#pragma once

#include "helpers/shapedraw.h"

#include <initializer_list>
#include <vector>

namespace ShapeBuild {

inline constexpr float kPi = 3.1415927f;
inline constexpr float kHalfPi = 1.5707964f;
inline constexpr float kTwoPi = 6.2831855f;
inline constexpr float kSqrtHalf = 0.70710677f;

// The steps parameter as the shapes use it: 0 to 999.
int Steps(const ControlShapeParams& p);

// Half extents of the shapes that follow uniform: (size, size, size) / 2, or (width, length, height) / 2.
Point3 HalfExtents(const ControlShapeParams& p);

// Appends a polyline (points taken over).
void AddLine(ControlShapeGeometry& g, std::vector<Point3> points, bool closed, bool singleCall = false);
// Appends an open two-point line.
void AddSegment(ControlShapeGeometry& g, const Point3& a, const Point3& b);
// Appends a table of unit coordinates multiplied by size * 0.5, as the scaled polyline drawing does.
void AddScaledTable(ControlShapeGeometry& g, const Point3* table, int count, float size, bool closed);
// Appends a label, drawn before the next line appended.
void AddLabel(ControlShapeGeometry& g, const Point3& at, const wchar_t* text);
void SetAnchors(ControlShapeGeometry& g, std::initializer_list<Point3> anchors);

// The corners c[0..m] as m * k points: for every edge c[i] -> c[i+1], k points LerpPoint3ByT(j / k); the last corner
// is not appended (the outline is drawn closed).
std::vector<Point3> Subdivide(const std::vector<Point3>& corners, int k);

// asin limited to its domain, so that degenerate proportions give a flat angle rather than no number.
float SafeAsin(float x);

// ---------------------------------------------------------------- the families
void BuildCross(const ControlShapeParams& p, ControlShapeGeometry& g);
void BuildCrossDiagonal(const ControlShapeParams& p, ControlShapeGeometry& g);
void BuildCrossAsterisk(const ControlShapeParams& p, ControlShapeGeometry& g);
void BuildAxisTripod(const ControlShapeParams& p, ControlShapeGeometry& g);

void BuildCircle(const ControlShapeParams& p, ControlShapeGeometry& g);
void BuildCircleHalf(const ControlShapeParams& p, ControlShapeGeometry& g);
void BuildCirclePointy(const ControlShapeParams& p, ControlShapeGeometry& g);
void BuildDonut(const ControlShapeParams& p, ControlShapeGeometry& g);
void BuildSphere(const ControlShapeParams& p, ControlShapeGeometry& g);
void BuildSphereHalf(const ControlShapeParams& p, ControlShapeGeometry& g);

void BuildRectangle(const ControlShapeParams& p, ControlShapeGeometry& g);
void BuildBox(const ControlShapeParams& p, ControlShapeGeometry& g);
void BuildTriangle(const ControlShapeParams& p, ControlShapeGeometry& g);
void BuildCone(const ControlShapeParams& p, ControlShapeGeometry& g);
void BuildCylinder(const ControlShapeParams& p, ControlShapeGeometry& g);

void BuildArrow(const ControlShapeParams& p, ControlShapeGeometry& g);
void BuildArrowDouble(const ControlShapeParams& p, ControlShapeGeometry& g);
void BuildArrowCross(const ControlShapeParams& p, ControlShapeGeometry& g);
void BuildCrossFlat(const ControlShapeParams& p, ControlShapeGeometry& g);

void BuildArrowCircle(const ControlShapeParams& p, ControlShapeGeometry& g);
void BuildArrowCylinder(const ControlShapeParams& p, ControlShapeGeometry& g);
void BuildArrowMixed(const ControlShapeParams& p, ControlShapeGeometry& g);

void BuildDrop(const ControlShapeParams& p, ControlShapeGeometry& g);
void BuildStar(const ControlShapeParams& p, ControlShapeGeometry& g);
void BuildStarSmooth(const ControlShapeParams& p, ControlShapeGeometry& g);
void BuildPeanut(const ControlShapeParams& p, ControlShapeGeometry& g);
void BuildGear(const ControlShapeParams& p, ControlShapeGeometry& g);
void BuildCharacter(const ControlShapeParams& p, ControlShapeGeometry& g);

void BuildEye(const ControlShapeParams& p, ControlShapeGeometry& g);
void BuildLips(const ControlShapeParams& p, ControlShapeGeometry& g);
void BuildFace(const ControlShapeParams& p, ControlShapeGeometry& g);
void BuildNose(const ControlShapeParams& p, ControlShapeGeometry& g);
void BuildHand(const ControlShapeParams& p, ControlShapeGeometry& g);
void BuildFoot(const ControlShapeParams& p, ControlShapeGeometry& g);
void BuildShoe(const ControlShapeParams& p, ControlShapeGeometry& g);

void BuildFourArrows(const ControlShapeParams& p, ControlShapeGeometry& g);
void BuildFourPyramids(const ControlShapeParams& p, ControlShapeGeometry& g);
void BuildFourTriangles(const ControlShapeParams& p, ControlShapeGeometry& g);
void BuildSphereIcosa(const ControlShapeParams& p, ControlShapeGeometry& g);
void BuildSphereGeo(const ControlShapeParams& p, ControlShapeGeometry& g);
void BuildDiamond(const ControlShapeParams& p, ControlShapeGeometry& g);

void BuildIKFK(const ControlShapeParams& p, bool showFK, ControlShapeGeometry& g);

}  // namespace ShapeBuild
