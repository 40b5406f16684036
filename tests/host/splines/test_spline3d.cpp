// Bezier splines: interpolation at and between knots, handles put by ComputeBezPoints, lengths, arc-length reading,
// bounds and the drawn polyline.
#include "splines_test_util.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace splinetest;

namespace {

Spline3D Circle(float r)
{
    BezierShape shape;
    AddCircle(shape, r);
    return *shape.GetSpline(0);
}

Spline3D Corners(std::initializer_list<Point3> pts, bool closed, int ltype = LTYPE_CURVE)
{
    Spline3D s;
    for (const Point3& p : pts)
        s.AddKnot(SplineKnot(KTYPE_CORNER, ltype, p, p, p));
    s.SetClosed(closed ? 1 : 0);
    s.ComputeBezPoints();
    return s;
}

}  // namespace

TEST(Spline3D, InterpolatesAtAndBetweenKnots)
{
    const float h = std::sqrt(0.5f);
    struct Case {
        const char* name;
        Spline3D spline;
        int segment;
        float t;
        Point3 want;
    };
    const Case cases[] = {
        // A Bezier circle passes through its knots and lies on the circle halfway along each quarter.
        {"circle start", Circle(2), 0, 0.0f, {2, 0, 0}},
        {"circle end of first", Circle(2), 0, 1.0f, {0, 2, 0}},
        {"circle middle", Circle(2), 1, 0.5f, {-2 * h, 2 * h, 0}},
        // The closing segment of a closed spline runs from the last knot back to the first.
        {"closing segment start", Circle(2), 3, 0.0f, {0, -2, 0}},
        {"closing segment end", Circle(2), 3, 1.0f, {2, 0, 0}},
        {"closing middle", Circle(2), 3, 0.5f, {2 * h, -2 * h, 0}},
        // Corner knots: straight segments between the points.
        {"open corner middle", Corners({{0, 0, 0}, {4, 0, 0}, {4, 6, 0}}, false), 1, 0.5f, {4, 3, 0}},
        {"closed corner closing", Corners({{0, 0, 0}, {4, 0, 0}, {4, 6, 0}}, true), 2, 0.5f, {2, 3, 0}},
        // Parameters outside 0..1 are clamped.
        {"clamped below", Corners({{0, 0, 0}, {4, 0, 0}}, false), 0, -3.0f, {0, 0, 0}},
        {"clamped above", Corners({{0, 0, 0}, {4, 0, 0}}, false), 0, 7.0f, {4, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectNear(c.spline.InterpBezier3D(c.segment, c.t), c.want, 2e-4f);
    }

    // Corner knots are sharp even while their vectors point elsewhere (before ComputeBezPoints puts them).
    Spline3D sharp;
    sharp.AddKnot(SplineKnot(KTYPE_CORNER, LTYPE_CURVE, {0, 0, 0}, {0, -5, 0}, {0, 5, 0}));
    sharp.AddKnot(SplineKnot(KTYPE_CORNER, LTYPE_CURVE, {4, 0, 0}, {4, 5, 0}, {4, -5, 0}));
    ExpectNear(sharp.InterpBezier3D(0, 0.5f), Point3(2, 0, 0));
    EXPECT_NEAR(sharp.GetBBox().pmax.y, 0.0f, 1e-6f);
    // A Bezier corner uses its handles.
    sharp.SetKnotType(0, KTYPE_BEZIER_CORNER);
    EXPECT_GT(sharp.InterpBezier3D(0, 0.5f).y, 0.5f);

    // A mixed spline: a corner knot, then a Bezier knot with free handles, open.
    Spline3D s;
    s.AddKnot(SplineKnot(KTYPE_CORNER, LTYPE_CURVE, {0, 0, 0}, {9, 9, 9}, {9, 9, 9}));
    s.AddKnot(SplineKnot(KTYPE_BEZIER, LTYPE_CURVE, {3, 0, 0}, {3, 3, 0}, {3, 3, 0}));
    s.ComputeBezPoints();
    // The corner's handles went onto its point; the Bezier knot kept its own.
    ExpectNear(s.GetOutVec(0), Point3(0, 0, 0));
    ExpectNear(s.GetInVec(1), Point3(3, 3, 0));
    // (1/8) (p0 + 3 p1 + 3 p2 + p3) with p1 = p0 and p2 = (3, 3, 0).
    ExpectNear(s.InterpBezier3D(0, 0.5f), Point3((0 + 0 + 9 + 3) / 8.0f, 9 / 8.0f, 0));
}

TEST(Spline3D, LineSegmentsIgnoreTheirHandlesAndBadIndicesAnswerZero)
{
    Spline3D s;
    s.AddKnot(SplineKnot(KTYPE_BEZIER, LTYPE_LINE, {0, 0, 0}, {0, 5, 0}, {0, 5, 0}));
    s.AddKnot(SplineKnot(KTYPE_BEZIER, LTYPE_CURVE, {6, 0, 0}, {6, -5, 0}, {6, -5, 0}));
    ExpectNear(s.InterpBezier3D(0, 0.25f), Point3(1.5f, 0, 0));
    EXPECT_FLOAT_EQ(s.SegmentLength(0), 6.0f);

    EXPECT_EQ(s.Segments(), 1);
    EXPECT_EQ(s.InterpBezier3D(1, 0.5f), Point3());
    EXPECT_EQ(s.InterpBezier3D(-1, 0.5f), Point3());
    EXPECT_EQ(s.GetKnotPoint(5), Point3());
    EXPECT_EQ(s.GetKnotType(-2), -1);
    s.SetKnotPoint(9, Point3(1, 1, 1));  // ignored
    EXPECT_EQ(s.KnotCount(), 2);
    EXPECT_FALSE(s.DeleteKnot(2));

    // Empty and single-knot splines have no segments; reading along them gives the knot or nothing.
    Spline3D empty;
    EXPECT_EQ(empty.Segments(), 0);
    EXPECT_EQ(empty.InterpCurve3D(0.5f), Point3());
    empty.SetClosed();
    EXPECT_EQ(empty.Segments(), 0);
    Spline3D one;
    one.AddKnot(SplineKnot(KTYPE_AUTO, LTYPE_CURVE, {1, 2, 3}, {}, {}));
    one.SetClosed();
    one.ComputeBezPoints();
    EXPECT_EQ(one.Segments(), 1);
    ExpectNear(one.InterpCurve3D(0.3f), Point3(1, 2, 3));
    EXPECT_TRUE(one.IsFinite());
}

TEST(Spline3D, AutoKnotsAreSmoothThroughTheirNeighbours)
{
    // Open spline: start, a bend, end.
    Spline3D s;
    const Point3 a(0, 0, 0), b(3, 4, 0), c(9, 4, 0);
    for (const Point3& p : {a, b, c})
        s.AddKnot(SplineKnot(KTYPE_AUTO, LTYPE_CURVE, p, p, p));
    s.ComputeBezPoints();

    // The middle knot's handles lie along (next - previous), a third of the distance to each neighbour.
    const Point3 dir = (c - a).Normalize();
    ExpectNear(s.GetOutVec(1), b + dir * ((c - b).Length() / 3.0f));
    ExpectNear(s.GetInVec(1), b - dir * ((b - a).Length() / 3.0f));
    // The ends point a third of the way to their only neighbour; the unused handle mirrors it.
    ExpectNear(s.GetOutVec(0), a + (b - a) / 3.0f);
    ExpectNear(s.GetInVec(0), a - (b - a) / 3.0f);
    ExpectNear(s.GetInVec(2), c + (b - c) / 3.0f);
    // The curve passes through the knots and is smooth (one tangent direction) at the middle knot.
    ExpectNear(s.InterpCurve3D(0.5f), b);
    const Point3 tIn = s.TangentBezier3D(0, 1.0f).Normalize();
    const Point3 tOut = s.TangentBezier3D(1, 0.0f).Normalize();
    ExpectNear(tIn, tOut);

    // Closed: the neighbours wrap around, so four auto knots on a square make a round loop symmetric about the axes.
    Spline3D loop;
    for (const Point3& p : {Point3(1, 0, 0), Point3(0, 1, 0), Point3(-1, 0, 0), Point3(0, -1, 0)})
        loop.AddKnot(SplineKnot(KTYPE_AUTO, LTYPE_CURVE, p, p, p));
    loop.SetClosed();
    loop.ComputeBezPoints();
    ExpectNear(loop.GetOutVec(0), Point3(1, std::sqrt(2.0f) / 3.0f, 0));
    ExpectNear(loop.GetInVec(0), Point3(1, -std::sqrt(2.0f) / 3.0f, 0));
    const Point3 m = loop.InterpBezier3D(0, 0.5f);
    EXPECT_NEAR(m.x, m.y, 1e-6f);
    EXPECT_GT(m.Length(), std::sqrt(0.5f));  // bulges outward past the chord

    // Collinear auto knots make a straight line; coincident neighbours leave the handles on the knot (no NaN).
    Spline3D line;
    for (float x : {0.0f, 1.0f, 5.0f})
        line.AddKnot(SplineKnot(KTYPE_AUTO, LTYPE_CURVE, {x, 0, 0}, {}, {}));
    line.ComputeBezPoints();
    for (float u : {0.1f, 0.4f, 0.8f})
        EXPECT_NEAR(line.InterpCurve3D(u).y, 0.0f, 1e-6f);
    Spline3D pair;
    pair.AddKnot(SplineKnot(KTYPE_AUTO, LTYPE_CURVE, {0, 0, 0}, {}, {}));
    pair.AddKnot(SplineKnot(KTYPE_AUTO, LTYPE_CURVE, {2, 0, 0}, {}, {}));
    pair.SetClosed();
    pair.ComputeBezPoints();
    ExpectNear(pair.GetInVec(0), Point3(0, 0, 0));
    ExpectNear(pair.GetOutVec(1), Point3(2, 0, 0));
    EXPECT_TRUE(pair.IsFinite());
}

TEST(Spline3D, LengthsAndArcLengthReading)
{
    // A quarter-handle Bezier circle is within 0.03 % of the true circumference.
    EXPECT_NEAR(Circle(3).SplineLength(), 2.0f * 3.1415927f * 3.0f, 2e-3f * 3.0f);

    // Segments of lengths 2 and 6: uniform reading gives each half of u, arc length reads by distance.
    const Spline3D s = Corners({{0, 0, 0}, {2, 0, 0}, {8, 0, 0}}, false);
    EXPECT_NEAR(s.SplineLength(), 8.0f, 1e-5f);
    ExpectNear(s.InterpCurve3D(0.5f, PARM_UNIFORM), Point3(2, 0, 0));
    ExpectNear(s.InterpCurve3D(0.75f, PARM_UNIFORM), Point3(5, 0, 0));
    ExpectNear(s.InterpCurve3D(0.5f, PARM_ARCLENGTH), Point3(4, 0, 0), 1e-4f);
    ExpectNear(s.InterpCurve3D(1.0f, PARM_ARCLENGTH), Point3(8, 0, 0), 1e-4f);
    ExpectNear(s.InterpCurve3D(0.0f, PARM_ARCLENGTH), Point3(0, 0, 0), 1e-4f);

    // Within a curved segment of uneven speed, arc-length halves split the length in two.
    Spline3D c;
    c.AddKnot(SplineKnot(KTYPE_BEZIER, LTYPE_CURVE, {0, 0, 0}, {0, 0, 0}, {0.1f, 0, 0}));
    c.AddKnot(SplineKnot(KTYPE_BEZIER, LTYPE_CURVE, {10, 0, 0}, {2, 0, 0}, {10, 0, 0}));
    const Point3 half = c.InterpBezier3D(0, 0.5f, PARM_ARCLENGTH);
    EXPECT_NEAR(half.x, 5.0f, 1e-3f);
    EXPECT_GT(std::fabs(c.InterpBezier3D(0, 0.5f).x - 5.0f), 0.5f);  // the uniform parameter is far from it
}

TEST(Spline3D, BoundsFollowTheCurveNotItsHandles)
{
    // An S-shaped segment whose handles reach well beyond the curve.
    Spline3D s;
    s.AddKnot(SplineKnot(KTYPE_BEZIER, LTYPE_CURVE, {0, 0, 0}, {0, 0, 0}, {0, 6, 0}));
    s.AddKnot(SplineKnot(KTYPE_BEZIER, LTYPE_CURVE, {4, 0, 0}, {4, -6, 0}, {4, 0, 0}));
    Box3 sampled;
    for (int i = 0; i <= 2000; ++i)
        sampled += s.InterpBezier3D(0, static_cast<float>(i) / 2000.0f);
    const Box3 box = s.GetBBox();
    ExpectNear(box.pmin, sampled.pmin, 1e-3f, "min");
    ExpectNear(box.pmax, sampled.pmax, 1e-3f, "max");
    EXPECT_LT(box.pmax.y, 6.0f * 0.5f);

    // Carried by a transform, the box is that of the moved curve.
    const Matrix3 tm = TransMatrix(Point3(10, 20, 30));
    const Box3 moved = s.GetBBox(&tm);
    ExpectNear(moved.pmin, sampled.pmin + Point3(10, 20, 30), 1e-3f);
    EXPECT_TRUE(Spline3D().GetBBox().IsEmpty());
}

TEST(Spline3D, PolylineCutsSegmentsBySteps)
{
    const Spline3D circle = Circle(1);
    const Spline3D open = Corners({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, false);
    std::vector<Point3> pts;
    struct Case {
        const char* name;
        const Spline3D* spline;
        int steps;
        BOOL optimize;
        size_t count;
    };
    const Case cases[] = {
        {"closed, no steps: the knots", &circle, 0, FALSE, 4},
        {"closed, 2 steps: 3 pieces a segment", &circle, 2, FALSE, 12},
        {"open, 2 steps", &open, 2, FALSE, 7},
        // Straight segments need no intermediate points when optimizing.
        {"open straight, optimized", &open, 5, TRUE, 3},
        {"closed curve, optimized keeps its steps", &circle, 1, TRUE, 8},
        {"steps clamped to 1000", &open, 1000000, FALSE, 2 * 1001 + 1},
        {"negative steps are adaptive", &circle, -1, FALSE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.spline->Polyline(c.steps, c.optimize, pts);
        if (c.count) {
            EXPECT_EQ(pts.size(), c.count);
        }
        ExpectNear(pts.front(), c.spline->GetKnotPoint(0));
    }
    // Adaptive cutting: within a small chord error of the circle, and bounded.
    circle.Polyline(-1, FALSE, pts);
    EXPECT_GT(pts.size(), 8u);
    EXPECT_LE(pts.size(), 4u * 100u);
    for (size_t i = 0; i < pts.size(); ++i) {
        const Point3 mid = (pts[i] + pts[(i + 1) % pts.size()]) / 2.0f;
        EXPECT_GT(mid.Length(), 0.99f);
    }
    // A line segment is never cut.
    Spline3D line = Corners({{0, 0, 0}, {1, 0, 0}}, false, LTYPE_LINE);
    line.Polyline(10, FALSE, pts);
    EXPECT_EQ(pts.size(), 2u);
}

TEST(Spline3D, TransformMovesPointsAndHandles)
{
    Spline3D s = Circle(1);
    s.Transform(ScaleMatrix(Point3(2, 3, 1)) * TransMatrix(Point3(0, 0, 5)));
    ExpectNear(s.GetKnotPoint(1), Point3(0, 3, 5));
    ExpectNear(s.GetOutVec(0), Point3(2, 3 * kK, 5));
    ExpectNear(s.GetInVec(2), Point3(-2, 3 * kK, 5));
}
