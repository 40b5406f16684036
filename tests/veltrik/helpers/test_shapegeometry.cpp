// The geometry of the 43 control shapes: polyline counts, boxes that hold what is drawn, and the shapes' own worked
// examples and edge cases.
#include "helpers/shapebuild.h"
#include "helpers/shapedraw.h"
#include "shapes_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace shapetest;

namespace {

using Counts = std::vector<int>;

Counts Repeat(const Counts& part, int times)
{
    Counts out;
    for (int i = 0; i < times; ++i)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

Counts Concat(std::initializer_list<Counts> parts)
{
    Counts out;
    for (const Counts& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

ControlShapeParams Shape(int type, const std::function<void(ControlShapeParams&)>& tweak = {})
{
    ControlShapeParams p;
    p.type = type;
    if (tweak)
        tweak(p);
    return p;
}

// The polyline counts of every type at the defaults of a new helper (size 20, steps 6, thickness 0.5, corner 0, no
// warp).
const std::vector<Counts>& DefaultCounts()
{
    static const std::vector<Counts> counts = {
        {},                                                    // 0 None
        Repeat({2}, 3),                                        // 1 Cross
        Repeat({2}, 4),                                        // 2 CrossDiagonal
        Repeat({2}, 7),                                        // 3 CrossAsterisk
        Repeat({2}, 9),                                        // 4 AxisTripod
        {28},                                                  // 5 Circle
        {28},                                                  // 6 CircleHalf
        {36},                                                  // 7 CirclePointy: 4 (s + 1) + 8
        {28, 28},                                              // 8 Donut
        {28, 28, 28},                                          // 9 Sphere
        Repeat({15}, 4),                                       // 10 SphereHalf
        {8},                                                   // 11 Rectangle: 4 (1 + 1)
        Concat({{5, 5}, Repeat({2}, 4)}),                      // 12 Box
        {3},                                                   // 13 Triangle
        Concat({{6}, Repeat({2}, 6)}),                         // 14 Cone
        Concat({{28, 28}, Repeat({2}, 4)}),                    // 15 Cylinder
        {9},                                                   // 16 Arrow
        {12},                                                  // 17 ArrowDouble
        Concat({Repeat({15}, 4), Repeat({5}, 4)}),             // 18 ArrowCircle
        Concat({Repeat({15}, 4), Repeat({8, 8, 2, 2}, 4)}),    // 19 ArrowCylinder
        {24},                                                  // 20 ArrowCross
        {52},                                                  // 21 ArrowMixed: 4 (7 + 6)
        {12},                                                  // 22 CrossFlat
        {28},                                                  // 23 Drop
        {12},                                                  // 24 Star
        {56},                                                  // 25 StarSmooth
        {56},                                                  // 26 Peanut
        {56, 28},                                              // 27 Gear
        {82, 22},                                              // 28 Character
        {28, 24},                                              // 29 Eye
        {28},                                                  // 30 Lips
        {75},                                                  // 31 Hand
        Concat({{36}, Repeat({11}, 5)}),                       // 32 Foot
        {33, 19},                                              // 33 Shoe
        Repeat({7}, 4),                                        // 34 FourArrows
        Repeat({4, 2, 2, 2, 2}, 4),                            // 35 FourPyramids
        Repeat({3}, 4),                                        // 36 FourTriangles
        {4, 12},                                               // 37 IKFK (no chain: IK)
        Concat({{5, 5}, Repeat({4, 2}, 5)}),                   // 38 SphereIcosa
        Repeat({32}, 7),                                       // 39 SphereGeo
        {16, 16, 28, 8},                                       // 40 Face
        {50},                                                  // 41 Nose
        Repeat({4}, 3),                                        // 42 Diamond
    };
    return counts;
}

// Draws a shape with an identity object transform into a fresh top-view window.
GraphicsWindow DrawShape(const ControlShapeParams& p, const ControlShapeDrawState& state = {})
{
    GraphicsWindow gw = TopWindow(400, 400, 400.0f);
    DrawControlShape(&gw, p, state);
    return gw;
}

// The recorded points of a drawing taken back into shape space.
std::vector<Point3> ShapeSpacePoints(const GraphicsWindow& gw, const ControlShapeParams& p)
{
    Matrix3 objTM;
    const Matrix3 inv = Inverse(GetControlShapeTM(p, objTM, const_cast<GraphicsWindow*>(&gw)));
    std::vector<Point3> out;
    for (const GWPrimitive& prim : gw.getRecording())
        for (const Point3& w : prim.world)
            out.push_back(w * inv);
    return out;
}

// The points of a shape's first polyline.
std::vector<Point3> FirstLine(const ControlShapeParams& p)
{
    return BuildControlShapeGeometry(p).lines.at(0).points;
}

bool Finite(const Point3& q)
{
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}

// Parameter variants that reach the corners of the shapes' behaviour.
std::vector<std::pair<std::string, std::function<void(ControlShapeParams&)>>> Variants()
{
    return {
        {"defaults", {}},
        {"steps 0", [](ControlShapeParams& p) { p.steps = 0; }},
        {"steps 20, thick", [](ControlShapeParams& p) { p.steps = 20; p.thickness = 1.0f; p.donutThickness = 1.0f; }},
        {"thin", [](ControlShapeParams& p) { p.thickness = 0.0f; p.donutThickness = 0.0f; }},
        {"non-uniform", [](ControlShapeParams& p) {
             p.uniform = false; p.width = 100.0f; p.length = 10.0f; p.height = 30.0f; }},
        {"non-uniform narrow", [](ControlShapeParams& p) {
             p.uniform = false; p.width = 5.0f; p.length = 60.0f; p.height = 1.0f; }},
        {"warp +1 axis 0", [](ControlShapeParams& p) { p.warpAmount = 1.0f; p.warpAxis = 0; p.corner = 3.0f; }},
        {"warp 0.3 axis 1", [](ControlShapeParams& p) { p.warpAmount = 0.3f; p.warpAxis = 1; }},
        {"warp 0.25 axis 2", [](ControlShapeParams& p) { p.warpAmount = 0.25f; p.warpAxis = 2; p.thickness = 0.9f; }},
        {"warp -0.6 axis 2 non-uniform", [](ControlShapeParams& p) {
             p.warpAmount = -0.6f; p.warpAxis = 2; p.uniform = false; p.width = 100.0f; p.length = 10.0f; }},
        {"rounded corner", [](ControlShapeParams& p) { p.corner = 4.0f; p.steps = 3; }},
        {"offset line", [](ControlShapeParams& p) {
             p.offsetLine = true; p.gizmo = TransMatrix(Point3(3.0f, -2.0f, 1.0f)); }},
        {"axis 0, offset line far", [](ControlShapeParams& p) {
             p.axis = 0; p.offsetLine = true; p.gizmo = TransMatrix(Point3(80.0f, 5.0f, 0.0f)); }},
    };
}

}  // namespace

TEST(ShapeGeometry, PolylineCountsOfEveryTypeAndTheirChunks)
{
    ASSERT_EQ(DefaultCounts().size(), 43u);
    for (int type = 0; type < kControlShapeTypeCount; ++type) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        const ControlShapeParams p = Shape(type);
        const ControlShapeGeometry g = BuildControlShapeGeometry(p);
        EXPECT_EQ(ControlShapePolylineCounts(g), DefaultCounts()[static_cast<std::size_t>(type)]);

        // What reaches the window: each polyline in DrawPolyline's chunks (the tapered lines in one call).
        Counts calls;
        for (const ShapePolyline& line : g.lines) {
            const Counts c = line.singleCall ? Counts{static_cast<int>(line.points.size())}
                                             : ChunkSizes(static_cast<int>(line.points.size()), line.closed);
            calls.insert(calls.end(), c.begin(), c.end());
        }
        const GraphicsWindow gw = DrawShape(p);
        EXPECT_EQ(PolylineSizes(gw), calls);
    }
}

TEST(ShapeGeometry, PolylineCountsFollowStepsWarpAndCorner)
{
    struct Case {
        const char* name;
        ControlShapeParams params;
        Counts counts;
    };
    const Case cases[] = {
        {"circle steps 0", Shape(5, [](auto& p) { p.steps = 0; }), {4}},
        {"sphere steps 0", Shape(9, [](auto& p) { p.steps = 0; }), {4, 4, 4}},
        {"hemisphere steps 0", Shape(10, [](auto& p) { p.steps = 0; }), Repeat({3}, 4)},
        {"pointy circle steps 0", Shape(7, [](auto& p) { p.steps = 0; }), {12}},
        {"rectangle bent and rounded", Shape(11, [](auto& p) { p.corner = 5; p.warpAmount = 0.5f; }), {56}},
        {"rectangle just below the bend", Shape(11, [](auto& p) { p.warpAmount = 0.0159f; }), {8}},
        {"box tapered", Shape(12, [](auto& p) { p.warpAmount = 0.5f; }), Concat({{29, 29}, Repeat({8}, 4)})},
        {"box below the taper", Shape(12, [](auto& p) { p.warpAmount = 0.1f; }), Concat({{5, 5}, Repeat({2}, 4)})},
        {"triangle rounded", Shape(13, [](auto& p) { p.corner = 2; }), {8, 8, 8, 2, 2, 2}},
        {"triangle rounded steps 0", Shape(13, [](auto& p) { p.corner = 2; p.steps = 0; }), {2, 2, 2, 2, 2, 2}},
        {"cone steps 2", Shape(14, [](auto& p) { p.steps = 2; }), Concat({{3}, Repeat({2}, 3)})},
        {"cylinder tapered", Shape(15, [](auto& p) { p.warpAmount = 0.5f; }), Concat({{28, 28}, Repeat({8}, 4)})},
        {"arrow bent", Shape(16, [](auto& p) { p.warpAmount = 0.5f; }), {63}},
        {"double arrow bent", Shape(17, [](auto& p) { p.warpAmount = 0.5f; }), {84}},
        {"circle arrows steps 0", Shape(18, [](auto& p) { p.steps = 0; }), Concat({Repeat({3}, 4), Repeat({5}, 4)})},
        {"cylinder arrows steps 0", Shape(19, [](auto& p) { p.steps = 0; }),
         Concat({Repeat({3}, 4), Repeat({2, 2, 2, 2}, 4)})},
        {"arrow cross bent", Shape(20, [](auto& p) { p.warpAmount = 0.5f; }), {168}},
        {"mixed arrows steps 0", Shape(21, [](auto& p) { p.steps = 0; }), {28}},
        {"mixed arrows bent", Shape(21, [](auto& p) { p.warpAmount = 0.5f; }), {196}},
        {"flat cross bent", Shape(22, [](auto& p) { p.warpAmount = 0.5f; }), {84}},
        {"star steps 1", Shape(24, [](auto& p) { p.steps = 1; }), {4}},
        {"gear steps 0", Shape(27, [](auto& p) { p.steps = 0; }), {8, 4}},
        {"geo sphere steps 0", Shape(39, [](auto& p) { p.steps = 0; }), Repeat({8}, 7)},
        {"geo sphere steps 999", Shape(39, [](auto& p) { p.steps = 999; }), Repeat({4004}, 7)},
        {"negative steps count as 0", Shape(5, [](auto& p) { p.steps = -7; }), {4}},
        {"huge steps count as 999", Shape(5, [](auto& p) { p.steps = 1 << 30; }), {4000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ControlShapePolylineCounts(BuildControlShapeGeometry(c.params)), c.counts);
    }
    // 4004 points go to the window in 130 chunks plus the closing line, for each of the seven loops.
    const GraphicsWindow gw = DrawShape(Shape(39, [](auto& p) { p.steps = 999; }));
    EXPECT_EQ(PolylineSizes(gw), Repeat(ChunkSizes(4004, true), 7));
}

TEST(ShapeGeometry, EverythingDrawnLiesInTheShapeBox)
{
    for (int type = 1; type < kControlShapeTypeCount; ++type) {
        for (const auto& [name, tweak] : Variants()) {
            SCOPED_TRACE(testing::Message() << "type " << type << ", " << name);
            const ControlShapeParams p = Shape(type, tweak);
            const Box3 box = GetControlShapeBox(p);
            ASSERT_FALSE(box.IsEmpty());
            const GraphicsWindow gw = DrawShape(p);
            ASSERT_FALSE(gw.getRecording().empty());
            // The helper's own box adds the node's pivot, where the offset line starts.
            Matrix3 objTM;
            const Point3 pivot =
                Point3(0, 0, 0) * Inverse(GetControlShapeTM(p, objTM, const_cast<GraphicsWindow*>(&gw)));
            const float tol = 1e-3f * std::max(1.0f, Length(box.Width()));
            int outside = 0;
            for (const Point3& q : ShapeSpacePoints(gw, p)) {
                ASSERT_TRUE(Finite(q));
                const bool in = q.x >= box.pmin.x - tol && q.x <= box.pmax.x + tol && q.y >= box.pmin.y - tol &&
                                q.y <= box.pmax.y + tol && q.z >= box.pmin.z - tol && q.z <= box.pmax.z + tol;
                if (!in && Length(q - pivot) > tol)
                    ++outside;
            }
            EXPECT_EQ(outside, 0);
        }
    }
}

TEST(ShapeGeometry, BoxesFollowTheTypeExtents)
{
    // At the defaults the drawn lines stay within the type's extents, so the box is exactly those.
    struct Case {
        std::vector<int> types;
        Point3 corner;
    };
    const Case cases[] = {
        {{1, 2, 3, 4, 9, 10, 12, 14, 15, 38, 39, 42, 16, 17, 18, 19, 20, 21, 22, 35}, Point3(10, 10, 10)},
        {{5, 6, 8}, Point3(10, 10, 0)},
        {{11}, Point3(20, 20, 20)},
        {{7, 23, 24, 25, 26, 27, 28, 29, 30, 32, 33, 34, 36, 37, 40, 41}, Point3(10, 10, 0)},
    };
    for (const Case& c : cases) {
        for (int type : c.types) {
            SCOPED_TRACE(testing::Message() << "type " << type);
            const Box3 box = GetControlShapeBox(Shape(type));
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR(box.pmax[i], c.corner[i], 1e-4f);
                EXPECT_NEAR(box.pmin[i], -c.corner[i], 1e-4f);
            }
        }
    }
    const Box3 tri = GetControlShapeBox(Shape(13));
    EXPECT_EQ(tri.pmin, Point3(-20, -20, 0));
    EXPECT_EQ(tri.pmax, Point3(20, 20, 0));

    // Circles lift by the saddle: (width + length) * warp / 4, either sign.
    const Box3 saddle = GetControlShapeBox(Shape(5, [](auto& p) {
        p.uniform = false; p.width = 40; p.length = 20; p.warpAmount = -1.0f; }));
    EXPECT_NEAR(saddle.pmax.z, 15.0f, 1e-4f);
    EXPECT_NEAR(saddle.pmin.z, -15.0f, 1e-4f);

    // The rectangle's box depends on the warp axis: out of the plane for 0 and 1, flat for 2.
    const Box3 r1 = GetControlShapeBox(Shape(11, [](auto& p) { p.warpAxis = 1; p.warpAmount = 0.2f; }));
    EXPECT_EQ(r1.pmin, Point3(-20, -20, -20));
    EXPECT_EQ(r1.pmax, Point3(20, 20, 20));
    const Box3 r2 = GetControlShapeBox(Shape(11, [](auto& p) { p.warpAxis = 2; p.warpAmount = 0.2f; }));
    EXPECT_EQ(r2.pmin.z, 0.0f);
    EXPECT_EQ(r2.pmax.z, 0.0f);

    for (int bad : {0, 43, -1, 50})
        EXPECT_TRUE(GetControlShapeBox(Shape(bad)).IsEmpty()) << bad;
}

TEST(ShapeGeometry, BoxesGrowWhereTheShapeReachesFurther)
{
    // A narrow tripod's X barbs reach beyond its length.
    const Box3 tripod = GetControlShapeBox(Shape(4, [](auto& p) {
        p.uniform = false; p.width = 100; p.length = 10; p.height = 10; p.thickness = 1.0f; }));
    EXPECT_NEAR(tripod.pmax.y, 25.0f, 1e-4f);
    // A wide rectangle bent within its plane over a short length swings its sides past the length.
    const Box3 bent = GetControlShapeBox(Shape(11, [](auto& p) {
        p.uniform = false; p.width = 100; p.length = 10; p.warpAxis = 2; p.warpAmount = 0.25f; }));
    EXPECT_GT(bent.pmax.y, 10.0f);
    // The hand's middle finger reaches 1.00228 of half the size.
    EXPECT_NEAR(GetControlShapeBox(Shape(31)).pmax.y, 10.0228f, 1e-4f);
    // The Face's offset line ends at anchors a whole size from the centre.
    const Box3 face = GetControlShapeBox(Shape(40, [](auto& p) { p.offsetLine = true; }));
    EXPECT_NEAR(face.pmax.x, 20.0f, 1e-4f);
    EXPECT_NEAR(GetControlShapeBox(Shape(40)).pmax.x, 10.0f, 1e-4f);
}

TEST(ShapeGeometry, ArrowCircleHeadsAgreeWithTheShapeObject)
{
    // The drawn heads and the shape object's knots lie on the same points at any thickness the object builds: at
    // exactly 200 % (the tips' radius 0, heads of no length in angle) and past it (the heads turn back). The first
    // head's five points are the first arrow's knots 8, 9, 10, 11 and 0.
    for (float thickness : {0.5f, 1.99f, 2.0f, 2.01f, 2.5f, 3.3f}) {
        SCOPED_TRACE(thickness);
        const ControlShapeGeometry g = BuildControlShapeGeometry(Shape(18, [&](auto& p) { p.thickness = thickness; }));
        ASSERT_EQ(g.lines.size(), 8u);
        for (const ShapePolyline& line : g.lines)
            for (const Point3& q : line.points)
                ASSERT_TRUE(Finite(q));
        ControlShapeSplines::ShapeParams sp;
        sp.type = 18;
        sp.thickness = thickness;
        BezierShape shape;
        ControlShapeSplines::BuildShapeSplines(18, sp, Point3(0, 0, 0), shape);
        ASSERT_EQ(shape.SplineCount(), 2);
        const std::vector<Point3>& head = g.lines[4].points;
        ASSERT_EQ(head.size(), 5u);
        const int knots[5] = {8, 9, 10, 11, 0};
        for (int i = 0; i < 5; ++i)
            EXPECT_LT(Length(head[static_cast<size_t>(i)] - shape.GetSpline(0)->GetKnotPoint(knots[i])), 1e-4f) << i;
    }
}

TEST(ShapeGeometry, DegenerateSizesGiveFiniteShapes)
{
    for (int type = 1; type < kControlShapeTypeCount; ++type) {
        for (float size : {0.0f, 1e-6f}) {
            for (float thickness : {0.0f, 1.0f}) {
                SCOPED_TRACE(testing::Message() << "type " << type << " size " << size << " thickness " << thickness);
                const ControlShapeParams p = Shape(type, [&](auto& q) {
                    q.size = size; q.thickness = thickness; q.corner = 5.0f; q.warpAmount = 0.5f; });
                for (const ShapePolyline& line : BuildControlShapeGeometry(p).lines)
                    for (const Point3& q : line.points)
                        ASSERT_TRUE(Finite(q));
                const Box3 box = GetControlShapeBox(p);
                EXPECT_TRUE(Finite(box.pmin) && Finite(box.pmax));
            }
        }
    }
}

// ---------------------------------------------------------------- worked examples of the shape families

TEST(ShapeGeometry, CrossesAndTripod)
{
    const ControlShapeGeometry cross = BuildControlShapeGeometry(Shape(1, [](auto& p) {
        p.uniform = false; p.width = 10; p.length = 20; p.height = 0; }));
    EXPECT_EQ(cross.lines[0].points, (std::vector<Point3>{Point3(-5, 0, 0), Point3(5, 0, 0)}));
    EXPECT_EQ(cross.lines[1].points, (std::vector<Point3>{Point3(0, -10, 0), Point3(0, 10, 0)}));
    EXPECT_EQ(cross.lines[2].points, (std::vector<Point3>{Point3(0, 0, 0), Point3(0, 0, 0)}));
    EXPECT_TRUE(cross.offsetToCentre);

    const ControlShapeGeometry diag = BuildControlShapeGeometry(Shape(2));
    const ControlShapeGeometry star = BuildControlShapeGeometry(Shape(3));
    EXPECT_EQ(diag.lines[0].points[1], Point3(10, 10, 10));
    EXPECT_NEAR(star.lines[3].points[1].x, 7.0710677f, 1e-5f);
    EXPECT_NEAR(star.lines[3].points[0].z, -7.0710677f, 1e-5f);

    const ControlShapeGeometry tripod = BuildControlShapeGeometry(Shape(4, [](auto& p) { p.thickness = 0; }));
    ASSERT_EQ(tripod.labels.size(), 3u);
    const wchar_t* letters[3] = {L"x", L"y", L"z"};
    const Point3 tips[3] = {Point3(10, 0, 0), Point3(0, 10, 0), Point3(0, 0, 10)};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(tripod.labels[static_cast<std::size_t>(i)].text, letters[i]);
        EXPECT_EQ(tripod.labels[static_cast<std::size_t>(i)].position, tips[i]);
        EXPECT_EQ(tripod.labelBefore[static_cast<std::size_t>(i)], 3 * i);  // each label before its axis line
        // Thickness 0: zero-length barbs at the tip.
        EXPECT_EQ(tripod.lines[static_cast<std::size_t>(3 * i + 1)].points[0], tips[i]);
    }
    // The labels reach the window as texts at the tips, in the text colour.
    const GraphicsWindow gw = DrawShape(Shape(4));
    int texts = 0;
    for (const GWPrimitive& prim : gw.getRecording())
        if (prim.kind == GWPrimKind::Text)
            ++texts;
    EXPECT_EQ(texts, 3);
}

TEST(ShapeGeometry, RoundShapes)
{
    // A flat ellipse lifted by the saddle: +-Y up by (20 + 40) / 4, +-X down as much.
    const ControlShapeGeometry circle = BuildControlShapeGeometry(Shape(5, [](auto& p) {
        p.uniform = false; p.width = 40; p.length = 20; p.warpAmount = 1.0f; }));
    const auto& c = circle.lines[0].points;
    EXPECT_NEAR(c[0].x, 20.0f, 1e-4f);
    EXPECT_NEAR(c[0].z, -15.0f, 1e-4f);
    EXPECT_NEAR(c[7].y, 10.0f, 1e-4f);
    EXPECT_NEAR(c[7].z, 15.0f, 1e-3f);
    ASSERT_EQ(circle.anchors.size(), 5u);
    EXPECT_EQ(circle.anchors[1], c[7]);

    // The half circle's lower half lies on the X axis but keeps its saddle height.
    const ControlShapeGeometry half = BuildControlShapeGeometry(Shape(6, [](auto& p) { p.warpAmount = 0.5f; }));
    for (int i = 15; i < 28; ++i) {
        const Point3& q = half.lines[0].points[static_cast<std::size_t>(i)];
        EXPECT_EQ(q.y, 0.0f);
        const float x = q.x / 10.0f;
        EXPECT_NEAR(q.z, -(2 * x * x - 1) * 0.5f * 10.0f, 1e-4f);
    }

    // The donut takes its own thickness (read at time 0): 1 collapses the inner loop, 0 lays it on the outer one.
    const ControlShapeGeometry closed = BuildControlShapeGeometry(Shape(8, [](auto& p) {
        p.thickness = 0.0f; p.donutThickness = 1.0f; }));
    for (const Point3& q : closed.lines[1].points)
        EXPECT_NEAR(Length(q), 0.0f, 1e-5f);
    const ControlShapeGeometry thin = BuildControlShapeGeometry(Shape(8, [](auto& p) { p.donutThickness = 0.0f; }));
    EXPECT_EQ(thin.lines[0].points, thin.lines[1].points);

    // Sphere rings: YZ, XZ, XY.
    const ControlShapeGeometry sphere = BuildControlShapeGeometry(Shape(9));
    for (int ring = 0; ring < 3; ++ring)
        for (const Point3& q : sphere.lines[static_cast<std::size_t>(ring)].points) {
            EXPECT_NEAR(q[ring == 0 ? 0 : (ring == 1 ? 1 : 2)], 0.0f, 1e-5f);
            EXPECT_NEAR(Length(q), 10.0f, 1e-4f);
        }
    EXPECT_NEAR(sphere.lines[0].points[0].z, 10.0f, 1e-5f);

    // Hemisphere: the YZ meridian runs from +Y over +Z to -Y.
    const auto meridian = FirstLine(Shape(10));
    EXPECT_NEAR(meridian.front().y, 10.0f, 1e-4f);
    EXPECT_NEAR(meridian[7].z, 10.0f, 1e-4f);
    EXPECT_NEAR(meridian.back().y, -10.0f, 1e-4f);

    // Pointy circle: tips on the axes at the radius.
    const auto pointy = FirstLine(Shape(7));
    EXPECT_NEAR(pointy[0].y, 10.0f, 1e-5f);
    EXPECT_NEAR(pointy[9].x, 10.0f, 1e-4f);
}

TEST(ShapeGeometry, AngularShapes)
{
    // A square of size 20 with corner 10 is a circle of four arcs.
    for (const Point3& q : FirstLine(Shape(11, [](auto& p) { p.corner = 10; })))
        EXPECT_NEAR(Length(q), 10.0f, 1e-4f);
    // A larger corner is limited to the smaller half extent.
    const auto limited = FirstLine(Shape(11, [](auto& p) {
        p.uniform = false; p.width = 40; p.length = 10; p.corner = 50; }));
    for (const Point3& q : limited)
        EXPECT_LE(std::fabs(q.y), 5.0f + 1e-4f);

    // Box tapered along Z by 1: the bottom face shrinks to a point, the top keeps its size.
    const ControlShapeGeometry box = BuildControlShapeGeometry(Shape(12, [](auto& p) {
        p.warpAmount = 1.0f; p.warpAxis = 2; }));
    for (const Point3& q : box.lines[1].points) {
        EXPECT_NEAR(q.x, 0.0f, 1e-5f);
        EXPECT_NEAR(q.y, 0.0f, 1e-5f);
    }
    EXPECT_NEAR(box.lines[0].points[0].x, 10.0f, 1e-5f);
    EXPECT_TRUE(box.lines[0].singleCall);

    // Sharp triangle and its apex.
    const ControlShapeGeometry tri = BuildControlShapeGeometry(Shape(13));
    EXPECT_EQ(tri.lines[0].points, (std::vector<Point3>{Point3(-10, -10, 0), Point3(0, 10, 0), Point3(10, -10, 0)}));
    EXPECT_EQ(tri.anchors.size(), 7u);
    // Rounded triangle: the sides join the arcs' ends.
    const ControlShapeGeometry round = BuildControlShapeGeometry(Shape(13, [](auto& p) { p.corner = 3; }));
    EXPECT_EQ(round.lines[3].points[0], round.lines[0].points.front());
    EXPECT_EQ(round.lines[3].points[1], round.lines[1].points.back());

    // Cylinder warp 1 collapses the bottom ring, -1 the top one.
    for (float w : {1.0f, -1.0f}) {
        const ControlShapeGeometry cyl = BuildControlShapeGeometry(Shape(15, [&](auto& p) { p.warpAmount = w; }));
        const auto& collapsed = cyl.lines[w > 0 ? 1 : 0].points;
        const auto& kept = cyl.lines[w > 0 ? 0 : 1].points;
        for (const Point3& q : collapsed)
            EXPECT_NEAR(std::hypot(q.x, q.y), 0.0f, 1e-5f);
        EXPECT_NEAR(std::hypot(kept[0].x, kept[0].y), 10.0f, 1e-4f);
        // The tapered edges end on the rings.
        EXPECT_NEAR(std::hypot(cyl.lines[2].points.back().x, cyl.lines[2].points.back().y),
                    w > 0 ? 0.0f : 10.0f, 1e-4f);
    }
}

TEST(ShapeGeometry, ArrowsAndOutlines)
{
    // Thickness 1 is limited to 0.999: the head stays just narrower than the size.
    const auto arrow = FirstLine(Shape(16, [](auto& p) { p.thickness = 1.0f; }));
    float maxX = 0;
    for (const Point3& q : arrow)
        maxX = std::max(maxX, q.x);
    EXPECT_NEAR(maxX, 0.5f * 0.999f * 20.0f, 1e-4f);
    // Without warp no point moves out of the plane.
    for (const Point3& q : arrow)
        EXPECT_EQ(q.z, 0.0f);

    // ArrowCross and CrossFlat ignore warp_axis; their centre never bends.
    const auto cross0 = BuildControlShapeGeometry(Shape(20, [](auto& p) { p.warpAmount = 0.5f; p.warpAxis = 0; }));
    const auto cross2 = BuildControlShapeGeometry(Shape(20, [](auto& p) { p.warpAmount = 0.5f; p.warpAxis = 2; }));
    EXPECT_EQ(cross0.lines[0].points, cross2.lines[0].points);
    // The bend starts 0.2w out from the centre: the centre square's corner at 0.25w lifts only by the arc over 0.05w.
    const float w = 5.0f, r = 10.0f / 3.1415927f;
    EXPECT_NEAR(cross0.lines[0].points[0].z, r * (1.0f - std::cos(0.05f * w / r)), 1e-5f);

    // Star with thickness 1 is a regular polygon; Peanut with thickness 1 pinches to the centre on +-Y.
    for (const Point3& q : FirstLine(Shape(24, [](auto& p) { p.thickness = 1.0f; })))
        EXPECT_NEAR(Length(q), 10.0f, 1e-4f);
    const auto peanut = FirstLine(Shape(26, [](auto& p) { p.thickness = 1.0f; }));
    EXPECT_NEAR(Length(peanut[14]), 0.0f, 1e-4f);
    EXPECT_NEAR(peanut[0].x, -10.0f, 1e-4f);
    // Gear with thickness 0 has no teeth.
    for (const Point3& q : FirstLine(Shape(27, [](auto& p) { p.thickness = 0.0f; })))
        EXPECT_NEAR(Length(q), 10.0f, 1e-4f);
    // StarSmooth with thickness 0 pulls its inner points to the centre.
    EXPECT_NEAR(Length(FirstLine(Shape(25, [](auto& p) { p.thickness = 0; }))[7]),
                0.0f, 1e-5f);
    // Drop: the point on +Y, width 0.594604 R at the middle.
    const auto drop = FirstLine(Shape(23));
    EXPECT_NEAR(drop[0].y, 10.0f, 1e-5f);
    EXPECT_NEAR(drop[0].x, 0.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(drop[7].x), 5.94604f, 1e-4f);
}

TEST(ShapeGeometry, TablesKeepTheirLandmarks)
{
    // Extents and first points of the stored outlines, drawn at size 2 so that unit coordinates show as they are.
    struct Case {
        int type;
        int line;
        float xmin, xmax, ymin, ymax;
        Point3 first;
    };
    const Case cases[] = {
        {28, 0, -0.363070f, 0.363070f, -0.995976f, 0.594476f, Point3(0, -0.169020f, 0)},
        {28, 1, -0.160716f, 0.160716f, 0.673701f, 0.998282f, Point3(0, 0.998282f, 0)},
        {29, 0, -0.999961f, 0.999961f, -0.497318f, 0.497318f, Point3(0, -0.497318f, 0)},
        {29, 1, -0.4f, 0.4f, -0.4f, 0.4f, Point3(0.4f, 0, 0)},
        {30, 0, -0.999961f, 0.999961f, -0.497118f, 0.434817f, Point3(0, -0.497118f, 0)},
        {40, 0, -0.602684f, -0.147538f, -0.100450f, 0.354696f, Point3(-0.147538f, 0.127123f, 0)},
        {40, 1, 0.147527f, 0.602673f, -0.100450f, 0.354696f, Point3(0.602673f, 0.127123f, 0)},
        {40, 2, -1, 1, -1, 1, Point3(1, 0, 0)},
        {41, 0, -0.825721f, 0.825721f, -0.998964f, 0.99338f, Point3(0, -0.998964f, 0)},
        {31, 0, -0.627872f, 0.667009f, -0.989095f, 1.00228f, Point3(-0.626919f, -0.572202f, 0)},
        {32, 0, -0.358284f, 0.411702f, -0.993475f, 0.687138f, Point3(0.0692013f, -0.993475f, 0)},
        {32, 1, 0.201913f, 0.392663f, 0.727106f, 0.983401f, Point3(0.283128f, 0.983401f, 0)},
        {32, 5, -0.385624f, -0.268019f, 0.564185f, 0.724207f, Point3(-0.2031135f - 0.123708f, 0.828099f - 0.103892f, 0)},
        {33, 0, -0.362001f, 0.327092f, -0.301227f, 0.986226f, Point3(-0.267354f, -0.301227f, 0)},
        {33, 1, -0.269791f, 0.220395f, -0.981936f, -0.413077f, Point3(-0.269791f, -0.432613f, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " line " << c.line);
        const ControlShapeGeometry g = BuildControlShapeGeometry(Shape(c.type, [](auto& p) { p.size = 2.0f; }));
        const auto pts = g.lines[static_cast<std::size_t>(c.line)].points;
        float xmin = 1e9f, xmax = -1e9f, ymin = 1e9f, ymax = -1e9f;
        for (const Point3& q : pts) {
            xmin = std::min(xmin, q.x);
            xmax = std::max(xmax, q.x);
            ymin = std::min(ymin, q.y);
            ymax = std::max(ymax, q.y);
            EXPECT_EQ(q.z, 0.0f);
        }
        EXPECT_NEAR(xmin, c.xmin, 2e-5f);
        EXPECT_NEAR(xmax, c.xmax, 2e-5f);
        EXPECT_NEAR(ymin, c.ymin, 2e-5f);
        EXPECT_NEAR(ymax, c.ymax, 2e-5f);
        EXPECT_NEAR(pts[0].x, c.first.x, 2e-5f);
        EXPECT_NEAR(pts[0].y, c.first.y, 2e-5f);
    }
    // Landmarks by index: the hand's slits and finger tips, the nose's wing and bridge.
    const auto hand = FirstLine(Shape(31, [](auto& p) { p.size = 2; }));
    EXPECT_EQ(hand[29], Point3(0.449218f, -0.221063f, 0));
    EXPECT_EQ(hand[30], Point3(0.405162f, -0.221063f, 0));
    EXPECT_EQ(hand[46], Point3(0.0436076f, 1.00228f, 0));
    EXPECT_EQ(hand[69], Point3(-0.503197f, 0.639532f, 0));
    EXPECT_EQ(hand[74], Point3(-0.627872f, 0.401856f, 0));
    const auto nose = FirstLine(Shape(41, [](auto& p) { p.size = 2; }));
    EXPECT_EQ(nose[12], Point3(-0.825721f, -0.465461f, 0));
    EXPECT_EQ(nose[20], Point3(-0.310938f, 0.724743f, 0));
    EXPECT_EQ(nose[25], Point3(0, 0.99338f, 0));
    // Symmetric outlines: point n/2 + k mirrors n/2 - k.
    for (int type : {28, 30, 41}) {
        const auto pts = FirstLine(Shape(type, [](auto& p) { p.size = 2; }));
        const std::size_t half = pts.size() / 2;
        for (std::size_t k = 1; k < half; ++k) {
            EXPECT_NEAR(pts[half + k].x, -pts[half - k].x, 1e-6f) << type << " " << k;
            EXPECT_NEAR(pts[half + k].y, pts[half - k].y, 1e-6f) << type << " " << k;
        }
    }
    // Size 0 collapses every outline and anchor.
    const ControlShapeGeometry zero = BuildControlShapeGeometry(Shape(31, [](auto& p) { p.size = 0; }));
    for (const Point3& q : zero.lines[0].points)
        EXPECT_EQ(q, Point3(0, 0, 0));
    for (const Point3& q : zero.anchors)
        EXPECT_EQ(q, Point3(0, 0, 0));
}

TEST(ShapeGeometry, SolidShapes)
{
    // Diamond loops in the YZ, XZ and XY planes.
    const ControlShapeGeometry diamond = BuildControlShapeGeometry(Shape(42));
    EXPECT_NEAR(diamond.lines[0].points[0].z, 10.0f, 1e-5f);
    EXPECT_NEAR(diamond.lines[1].points[0].x, -10.0f, 1e-5f);
    EXPECT_NEAR(diamond.lines[2].points[1].y, -10.0f, 1e-5f);

    // Every icosahedron vertex lies on the sphere; every one of the 30 edges is drawn once.
    const ControlShapeGeometry icosa = BuildControlShapeGeometry(Shape(38));
    int edges = 0;
    for (const ShapePolyline& line : icosa.lines) {
        for (const Point3& q : line.points)
            EXPECT_NEAR(Length(q), 10.0f, 1e-3f);
        edges += static_cast<int>(line.points.size()) - (line.closed ? 0 : 1);
    }
    EXPECT_EQ(edges, 30);

    // Geodesic sphere: four meridians through both poles, equator and two latitudes.
    const ControlShapeGeometry geo = BuildControlShapeGeometry(Shape(39));
    for (int m = 0; m < 4; ++m) {
        float top = -1e9f;
        for (const Point3& q : geo.lines[static_cast<std::size_t>(m)].points) {
            EXPECT_NEAR(Length(q), 10.0f, 1e-3f);
            top = std::max(top, q.z);
        }
        EXPECT_NEAR(top, 10.0f, 1e-3f);
    }
    EXPECT_NEAR(geo.lines[5].points[0].z, 7.0710677f, 1e-5f);
    EXPECT_NEAR(geo.lines[6].points[0].z, -7.0710677f, 1e-5f);

    // Four-fold elements keep a width of at least 0.001; FourPyramids is 1.33 times wider.
    const auto tiny = FirstLine(Shape(36, [](auto& p) { p.thickness = 0; }));
    EXPECT_NEAR(tiny[2].x - tiny[0].x, 0.001f, 1e-6f);
    const auto pyr = FirstLine(Shape(35));
    EXPECT_NEAR(pyr[1].x - pyr[0].x, 0.5f * 0.665f * 10.0f, 1e-4f);
    // Copies point along +Y, +X, -Y, -X.
    const ControlShapeGeometry four = BuildControlShapeGeometry(Shape(34));
    EXPECT_NEAR(four.lines[0].points[3].y, 10.0f, 1e-5f);
    EXPECT_NEAR(four.lines[1].points[3].x, 10.0f, 1e-5f);
    EXPECT_NEAR(four.lines[2].points[3].y, -10.0f, 1e-5f);
    EXPECT_NEAR(four.lines[3].points[3].x, -10.0f, 1e-5f);
}

TEST(ShapeGeometry, IKFKLettersFollowTheChainBlend)
{
    struct Case {
        const char* name;
        bool chain;
        float blend;
        Counts counts;
    };
    const Case cases[] = {
        {"no chain", false, 0.0f, {4, 12}},
        {"pure FK", true, 0.0f, {10, 12}},
        {"blend 0.5", true, 0.5f, {10, 12}},
        {"blend 0.5001", true, 0.5001f, {4, 12}},
        {"pure IK", true, 1.0f, {4, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ControlShapeGeometry g = BuildControlShapeGeometry(Shape(37), c.chain, c.blend);
        EXPECT_EQ(ControlShapePolylineCounts(g), c.counts);
        EXPECT_TRUE(g.offsetToCentre);
        ControlShapeDrawState state;
        state.hasIKFKChain = c.chain;
        state.ikfkBlend = c.blend;
        EXPECT_EQ(PolylineSizes(DrawShape(Shape(37), state)), c.counts);
    }
    // The state of a node without a chain: weight 1, no chain, so IK.
    const ControlShapeDrawState plain = GetControlShapeDrawState(0, nullptr);
    EXPECT_FALSE(plain.hasIKFKChain);
    EXPECT_FALSE(plain.drivenByIKFKControl);
    EXPECT_EQ(plain.ikfkDisplayWeight, 1.0f);
    EXPECT_EQ(PolylineSizes(DrawShape(Shape(37), plain)), (Counts{4, 12}));
    // The letters span about the size (FK) and 0.71 size (IK) across, 0.63 size high.
    auto span = [](const ControlShapeGeometry& g) {
        Box3 b;
        for (const ShapePolyline& line : g.lines)
            for (const Point3& q : line.points)
                b += q;
        return b.Width();
    };
    const Point3 fk = span(BuildControlShapeGeometry(Shape(37), true, 0.0f));
    const Point3 ik = span(BuildControlShapeGeometry(Shape(37), true, 1.0f));
    EXPECT_NEAR(fk.x / 20.0f, 1.0f, 0.01f);
    EXPECT_NEAR(ik.x / 20.0f, 0.71f, 0.01f);
    EXPECT_NEAR(fk.y / 20.0f, 0.63f, 0.01f);
}
