// Four-fold and solid control shapes: one element at the +Y rim drawn four times turned clockwise (FourArrows,
// FourPyramids, FourTriangles), and the wire solids SphereIcosa, SphereGeo and Diamond.
#include "helpers/shapedraw_internal.h"

#include "helperdisplay.h"

#include <algorithm>

namespace ShapeBuild {

namespace {

// Element width of the four-fold shapes.
float FourFoldWidth(const ControlShapeParams& p, float factor)
{
    // Size 10 and thickness 0.2 give a width of 1 at factor 1 and 1.33 at factor 1.33. The floor
    // keeps the elements from collapsing to a point at zero thickness.
    return std::max(0.001f, p.thickness * p.size * 0.5f * factor);
}

std::vector<Point3> Transformed(std::initializer_list<Point3> pts, const Matrix3& m)
{
    std::vector<Point3> out;
    out.reserve(pts.size());
    // The point stands left of the matrix, so in m a Pre call acts before what is already there
    // and a plain call after it.
    for (const Point3& q : pts)
        out.push_back(q * m);
    return out;
}

void SetRimAnchors(ControlShapeGeometry& g, float s)
{
    // Four points at distance s on the x and y axes, then the centre.
    SetAnchors(g, {Point3(s, 0, 0), Point3(0, s, 0), Point3(-s, 0, 0), Point3(0, -s, 0), Point3(0, 0, 0)});
}

void SetSolidAnchors(ControlShapeGeometry& g, const Point3& h)
{
    // The six ends of the axes, each at its own half extent, with no centre.
    SetAnchors(g, {Point3(h.x, 0, 0), Point3(0, h.y, 0), Point3(-h.x, 0, 0), Point3(0, -h.y, 0), Point3(0, 0, h.z),
                   Point3(0, 0, -h.z)});
}

Point3 Scaled(const Point3& q, const Point3& s)
{
    return Point3(q.x * s.x, q.y * s.y, q.z * s.z);
}

}  // namespace

void BuildFourArrows(const ControlShapeParams& p, ControlShapeGeometry& g)
{
    const float s = p.size * 0.5f;
    // With size 10 and thickness 0.2, s is 5 and w is 1: the tip is at y = 5, the head's corners
    // at x = 0.5 either side and y = 4.5, and the shaft, half as wide as the head, ends at y =
    // 4.25.
    const float w = FourFoldWidth(p, 1.0f);
    Matrix3 m;
    for (int k = 0; k < 4; ++k) {
        AddLine(g,
                Transformed({Point3(-0.25f * w, s - 0.75f * w, 0), Point3(-0.25f * w, s - 0.5f * w, 0),
                             Point3(-0.5f * w, s - 0.5f * w, 0), Point3(0, s, 0), Point3(0.5f * w, s - 0.5f * w, 0),
                             Point3(0.25f * w, s - 0.5f * w, 0), Point3(0.25f * w, s - 0.75f * w, 0)},
                            m),
                true);
        // The turn accumulates, so the element drawn at +Y comes next at +X, then -Y, then -X.
        m.RotateZ(-kHalfPi);
    }
    SetRimAnchors(g, s);
}

void BuildFourPyramids(const ControlShapeParams& p, ControlShapeGeometry& g)
{
    const float s = p.size * 0.5f;
    const float w = FourFoldWidth(p, 1.33f);
    // The base lies half a width below the apex and is half a width on each side, centred on the y
    // axis.
    const float yb = s - 0.5f * w;
    const Point3 apex(0, s, 0);
    const Point3 c1(-0.25f * w, yb, 0.25f * w), c2(0.25f * w, yb, 0.25f * w), c3(0.25f * w, yb, -0.25f * w),
        c4(-0.25f * w, yb, -0.25f * w);
    Matrix3 m;
    for (int k = 0; k < 4; ++k) {
        AddLine(g, Transformed({c1, c2, c3, c4}, m), true);
        // The base is a closed loop; the four edges to the apex are separate open lines, which
        // makes five lines a pyramid and twenty in all.
        for (const Point3& c : {c1, c2, c3, c4})
            AddLine(g, Transformed({apex, c}, m), false);
        m.RotateZ(-kHalfPi);
    }
    SetRimAnchors(g, s);
}

void BuildFourTriangles(const ControlShapeParams& p, ControlShapeGeometry& g)
{
    const float s = p.size * 0.5f;
    const float w = FourFoldWidth(p, 1.0f);
    Matrix3 m;
    for (int k = 0; k < 4; ++k) {
        // The arrow head without its shaft: a base of width w, half a width below the tip.
        AddLine(g, Transformed({Point3(-0.5f * w, s - 0.5f * w, 0), Point3(0, s, 0), Point3(0.5f * w, s - 0.5f * w, 0)}, m),
                true);
        m.RotateZ(-kHalfPi);
    }
    SetRimAnchors(g, s);
}

void BuildDiamond(const ControlShapeParams& p, ControlShapeGeometry& g)
{
    const Point3 h = HalfExtents(p);
    for (int k = 0; k < 3; ++k) {
        std::vector<Point3> loop;
        loop.reserve(4);
        for (int j = 0; j < 4; ++j) {
            // Quarter turns put the four points on the axes, so a loop is a rhombus between axis
            // ends and the three loops give the twelve edges of an octahedron.
            Point3 q = -CirclePoint(static_cast<float>(j) * 0.25f * kTwoPi);
            OrientShapePoint(q, k);
            // Scaled after orienting, so each corner lands at the half extent of the axis it
            // points along.
            loop.push_back(Scaled(q, h));
        }
        AddLine(g, std::move(loop), true);
    }
    SetSolidAnchors(g, h);
}

void BuildSphereIcosa(const ControlShapeParams& p, ControlShapeGeometry& g)
{
    const Point3 h = HalfExtents(p);
    const Point3 top = Scaled(Point3(0, 0, 1), h);
    const Point3 bottom = Scaled(Point3(0, 0, -1), h);
    // Unit vertices of an icosahedron standing on a vertex. The upper ring starts at 0 degrees and
    // the lower at 36, both in steps of 72, so lower[i] lies 36 degrees past upper[i].
    const Point3 upperUnit[5] = {Point3(0.894428f, 0.0f, 0.447214f), Point3(0.276394f, 0.850650f, 0.447214f),
                                 Point3(-0.723606f, 0.525731f, 0.447214f), Point3(-0.723606f, -0.525731f, 0.447214f),
                                 Point3(0.276394f, -0.850650f, 0.447214f)};
    const Point3 lowerUnit[5] = {Point3(0.723606f, 0.525731f, -0.447214f), Point3(-0.276394f, 0.850650f, -0.447214f),
                                 Point3(-0.894428f, 0.0f, -0.447214f), Point3(-0.276394f, -0.850650f, -0.447214f),
                                 Point3(0.723606f, -0.525731f, -0.447214f)};
    std::vector<Point3> upper, lower;
    for (int i = 0; i < 5; ++i) {
        upper.push_back(Scaled(upperUnit[i], h));
        lower.push_back(Scaled(lowerUnit[i], h));
    }
    AddLine(g, upper, true);
    AddLine(g, lower, true);
    for (int i = 0; i < 5; ++i) {
        // Gives three edges: pole to upper ring, upper to lower ring, lower ring to pole.
        AddLine(g, {top, upper[static_cast<std::size_t>(i)], lower[static_cast<std::size_t>(i)], bottom}, false);
        // The other neighbour of upper[i] is the lower vertex 36 degrees behind it: for i = 0 that
        // is lower[4]. With the two rings this completes the thirty edges, none drawn twice.
        AddSegment(g, upper[static_cast<std::size_t>(i)], lower[static_cast<std::size_t>((i + 4) % 5)]);
    }
    // 0.809 of the half extent, the x of the middle of the edge from upper[0] to lower[0]:
    // (0.894428 + 0.723606) / 2. The y anchors use the rings' largest y, 0.85065.
    const float x = 1.618034f * 0.5f * h.x;
    SetAnchors(g, {Point3(x, 0, 0), Point3(0, 0.85065f * h.y, 0), Point3(-x, 0, 0), Point3(0, -0.85065f * h.y, 0),
                   Point3(0, 0, h.z), Point3(0, 0, -h.z)});
}

void BuildSphereGeo(const ControlShapeParams& p, ControlShapeGeometry& g)
{
    const Point3 h = HalfExtents(p);
    // A multiple of 4, so the circle has points exactly on both axes and the meridians meet at the
    // poles.
    const int n = 4 * Steps(p) + 8;
    std::vector<Point3> unit;
    unit.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        unit.push_back(-CirclePoint(static_cast<float>(i) / static_cast<float>(n) * kTwoPi));

    Matrix3 m;
    // Takes the circle's x axis to z. The turns about x made in the loop act before this one, so
    // they become turns about the z axis, and the scale stays last.
    m.PreRotateY(kHalfPi);
    m.Scale(h);
    for (int j = 0; j < 4; ++j) {
        // The turns add up: 0, 45, 135 and 270 degrees for j = 0 to 3. A circle looks the same
        // after half a turn, so these are four different meridians 45 degrees apart.
        m.PreRotateX(static_cast<float>(j) * 0.7853982f);
        std::vector<Point3> loop;
        loop.reserve(unit.size());
        for (const Point3& q : unit)
            loop.push_back(q * m);
        AddLine(g, std::move(loop), true);
    }
    std::vector<Point3> equator;
    equator.reserve(unit.size());
    for (const Point3& q : unit)
        equator.push_back(Scaled(q, h));
    // Latitudes at 45 degrees: height and radius are both kSqrtHalf of the full extent, which
    // keeps the points on the ellipsoid.
    for (float z : {kSqrtHalf * h.z, -kSqrtHalf * h.z}) {
        std::vector<Point3> latitude;
        latitude.reserve(equator.size());
        for (const Point3& q : equator)
            latitude.push_back(Point3(q.x * kSqrtHalf, q.y * kSqrtHalf, z));
        // Adds the equator in the first pass, after the meridians and before both latitudes.
        if (z == kSqrtHalf * h.z)
            AddLine(g, equator, true);
        AddLine(g, std::move(latitude), true);
    }
    SetSolidAnchors(g, h);
}

}  // namespace ShapeBuild
