// Crosses and the axis tripod: shapes of separate straight lines through or from the centre. Each line is its own
// open two-point polyline; the offset line of these shapes always runs to the centre.
#include "helpers/shapedraw_internal.h"

namespace ShapeBuild {

namespace {

// The extents of the line shapes: size in every direction with uniform on, else width, length and height.
Point3 LineHalfExtents(const ControlShapeParams& p)
{
    return HalfExtents(p);
}

void AddDiagonals(ControlShapeGeometry& g, const Point3& h)
{
    AddSegment(g, Point3(-h.x, -h.y, -h.z), Point3(h.x, h.y, h.z));
    AddSegment(g, Point3(-h.x, h.y, -h.z), Point3(h.x, -h.y, h.z));
    AddSegment(g, Point3(-h.x, -h.y, h.z), Point3(h.x, h.y, -h.z));
    AddSegment(g, Point3(-h.x, h.y, h.z), Point3(h.x, -h.y, -h.z));
}

void AddAxes(ControlShapeGeometry& g, const Point3& h)
{
    AddSegment(g, Point3(-h.x, 0, 0), Point3(h.x, 0, 0));
    AddSegment(g, Point3(0, -h.y, 0), Point3(0, h.y, 0));
    AddSegment(g, Point3(0, 0, -h.z), Point3(0, 0, h.z));
}

}  // namespace

void BuildCross(const ControlShapeParams& p, ControlShapeGeometry& g)
{
    AddAxes(g, LineHalfExtents(p));
    g.offsetToCentre = true;
}

void BuildCrossDiagonal(const ControlShapeParams& p, ControlShapeGeometry& g)
{
    AddDiagonals(g, LineHalfExtents(p));
    g.offsetToCentre = true;
}

void BuildCrossAsterisk(const ControlShapeParams& p, ControlShapeGeometry& g)
{
    const Point3 h = LineHalfExtents(p);
    AddAxes(g, h);
    AddDiagonals(g, h * kSqrtHalf);
    g.offsetToCentre = true;
}

void BuildAxisTripod(const ControlShapeParams& p, ControlShapeGeometry& g)
{
    const Point3 h = LineHalfExtents(p);
    const float k = p.thickness * 0.5f;
    struct Axis {
        Point3 tip;
        float barb;
        const wchar_t* label;
    };
    const Axis axes[3] = {
        {Point3(h.x, 0, 0), h.x * k, L"x"},
        {Point3(0, h.y, 0), h.y * k, L"y"},
        {Point3(0, 0, h.z), h.z * k, L"z"},
    };
    for (int i = 0; i < 3; ++i) {
        const Point3& e = axes[i].tip;
        const float b = axes[i].barb;
        Point3 d1, d2;
        if (i == 0) {
            d1 = Point3(-b, -b, 0);
            d2 = Point3(-b, b, 0);
        } else if (i == 1) {
            d1 = Point3(-b, -b, 0);
            d2 = Point3(b, -b, 0);
        } else {
            d1 = Point3(0, -b, -b);
            d2 = Point3(0, b, -b);
        }
        AddLabel(g, e, axes[i].label);
        AddSegment(g, Point3(0, 0, 0), e);
        AddSegment(g, e + d1, e);
        AddSegment(g, e + d2, e);
    }
    g.offsetToCentre = true;
}

}  // namespace ShapeBuild
