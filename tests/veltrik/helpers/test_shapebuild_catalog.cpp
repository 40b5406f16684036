// The shape catalogue: every type builds the splines it should (count, knots, open or closed, finite) for many
// parameter sets; the knot coordinates the catalogue states; the edges of the rules (clamps, thresholds, tapers,
// lifts) and degenerate input.
#include "shapebuild_test_util.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

using namespace sbtest;

namespace {

using T = ControlShapeType;

// One spline: 'c' closed or 'o' open, and its knot count.
struct SplineForm {
    char kind;
    int knots;
};

// n must not be negative, as the cast would turn it into an enormous count. The round brackets
// matter as well: they pick the constructor that makes n copies.
std::vector<SplineForm> Rep(int n, SplineForm f) { return std::vector<SplineForm>(static_cast<size_t>(n), f); }

// Joins the parts in the order given. That order counts, because spline i of a shape is compared
// with entry i of the result.
std::vector<SplineForm> Cat(std::initializer_list<std::vector<SplineForm>> parts)
{
    std::vector<SplineForm> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The splines each type builds with the parameters of a new control shape (offset line off).
std::vector<SplineForm> ExpectedForms(int type)
{
    const SplineForm c4{'c', 4};
    // The compact entries follow the shapes' build order. Box is two closed ends and then four
    // open edges, and SphereIcosa is two pentagons and twenty lines, 5 + 5 + 20 = 30, the number
    // of edges of an icosahedron. IKFK expects nothing, like None.
    switch (static_cast<T>(type)) {
    case T::None: return {};
    case T::Cross: return Rep(3, {'o', 3});
    case T::CrossDiagonal: return Rep(4, {'o', 3});
    case T::CrossAsterisk: return Rep(7, {'o', 3});
    case T::AxisTripod: return Rep(9, {'o', 2});
    case T::Circle: return {c4};
    case T::CircleHalf: return {c4};
    case T::CirclePointy: return {{'c', 12}};
    case T::Donut: return {c4, c4};
    case T::Sphere: return {c4, c4, c4};
    case T::SphereHalf: return {c4, {'o', 3}, {'o', 3}};
    case T::Rectangle: return {c4};
    case T::Box: return Cat({{c4, c4}, Rep(4, {'o', 2})});
    case T::Triangle: return {{'c', 3}};
    case T::Cone: return Cat({{c4}, Rep(4, {'o', 2})});
    case T::Cylinder: return Cat({{c4, c4}, Rep(4, {'o', 2})});
    case T::Arrow: return {{'c', 7}};
    case T::ArrowDouble: return {{'c', 10}};
    case T::ArrowCircle: return {{'c', 12}, {'c', 12}};
    case T::ArrowCylinder: return Cat({Rep(4, {'o', 3}), Rep(16, {'o', 2})});
    case T::ArrowCross: return {{'c', 24}};
    case T::ArrowMixed: return {{'c', 28}};
    case T::CrossFlat: return {{'c', 12}};
    case T::Drop: return {c4};
    case T::Star: return {{'c', 16}};
    case T::StarSmooth: return {{'c', 8}};
    case T::Peanut: return {{'c', 8}};
    case T::Gear: return {{'c', 40}, c4};
    case T::Character: return {{'c', 27}, c4};
    case T::Eye: return {c4, c4};
    case T::Lips: return {{'c', 6}};
    case T::Hand: return {{'c', 27}};
    case T::Foot: return Cat({{{'c', 13}}, Rep(5, c4)});
    case T::Shoe: return {{'c', 7}, {'c', 5}};
    case T::FourArrows: return Rep(4, {'c', 7});
    case T::FourPyramids: return Cat({{c4}, Rep(4, {'o', 2}), {c4}, Rep(4, {'o', 2}), {c4}, Rep(4, {'o', 2}), {c4},
                                      Rep(4, {'o', 2})});
    case T::FourTriangles: return Rep(4, {'c', 3});
    case T::IKFK: return {};
    case T::SphereIcosa: return Cat({{{'c', 5}, {'c', 5}}, Rep(20, {'o', 2})});
    case T::SphereGeo: return Rep(7, c4);
    case T::Face: return {{'c', 8}, c4, c4, c4};
    case T::Nose: return {{'c', 12}};
    case T::Diamond: return {c4, c4, c4};
    }
    // Reached by a type without a case of its own. It expects no splines, so a new type that
    // builds some fails the test until its form is entered above.
    return {};
}

// Starts from the default parameters of the type and lets the caller change them afterwards, so
// each test names only what differs. The check is needed because calling an empty std::function
// throws.
BezierShape Build(T type, const std::function<void(ShapeParams&)>& set = {})
{
    ShapeParams p = Params(type);
    if (set)
        set(p);
    return BuildLocal(p);
}

Point3 KnotOf(const BezierShape& s, int spline, int knot) { return s.GetSpline(spline)->GetKnotPoint(knot); }

}  // namespace

TEST(ShapeCatalog, EveryTypeBuildsItsSplines)
{
    for (int type = 0; type < kControlShapeTypeCount; ++type) {
        SCOPED_TRACE(TypeName(type));
        const BezierShape shape = BuildLocal(Params(type));
        const std::vector<SplineForm> want = ExpectedForms(type);
        // This has to stop the test on a mismatch, since the loop below indexes want by the
        // shape's spline number and would read past its end.
        ASSERT_EQ(shape.SplineCount(), static_cast<int>(want.size()));
        for (int i = 0; i < shape.SplineCount(); ++i) {
            const Spline3D* s = shape.GetSpline(i);
            EXPECT_EQ(s->Closed() != 0, want[static_cast<size_t>(i)].kind == 'c') << "spline " << i;
            EXPECT_EQ(s->KnotCount(), want[static_cast<size_t>(i)].knots) << "spline " << i;
        }
        EXPECT_TRUE(shape.IsFinite());
    }
}

TEST(ShapeCatalog, EveryTypeStaysFiniteAndGainsOneOffsetLine)
{
    // Parameter sets from ordinary to degenerate; none may give a NaN, and the offset line, when on, is one more
    // open two-knot spline from the pivot, after the shape's own splines.
    const std::vector<std::pair<const char*, std::function<void(ShapeParams&)>>> sets = {
        {"defaults", [](ShapeParams&) {}},
        {"non-uniform", [](ShapeParams& p) { p.uniform = false; p.width = 7; p.length = 31; p.height = 3; }},
        {"bent", [](ShapeParams& p) { p.warpAmount = 0.3f; p.corner = 4; }},
        {"bent the other way, axis 1", [](ShapeParams& p) { p.warpAmount = -0.45f; p.warpAxis = 1; p.corner = 2; }},
        {"bent along axis 2", [](ShapeParams& p) { p.warpAmount = 0.2f; p.warpAxis = 2; }},
        {"axis out of range", [](ShapeParams& p) { p.warpAmount = 0.2f; p.warpAxis = 7; }},
        {"thin", [](ShapeParams& p) { p.thickness = 0.0f; }},
        {"thick", [](ShapeParams& p) { p.thickness = 1.0f; p.corner = 100; }},
        {"thicker than the range", [](ShapeParams& p) { p.thickness = 2.5f; p.warpAmount = 0.1f; }},
        {"negative thickness", [](ShapeParams& p) { p.thickness = -0.5f; }},
        {"zero size", [](ShapeParams& p) { p.size = 0; p.warpAmount = 0.3f; }},
        {"zero width", [](ShapeParams& p) { p.uniform = false; p.width = 0; p.warpAmount = 0.3f; p.corner = 1; }},
        {"zero extents", [](ShapeParams& p) { p.uniform = false; p.width = p.length = p.height = 0; p.warpAmount = 1; }},
    };
    // Each parameter set is tried on every type, including types that ignore the setting, so a
    // degenerate value cannot slip through where it seems irrelevant.
    for (const auto& [name, set] : sets) {
        for (int type = 0; type < kControlShapeTypeCount; ++type) {
            SCOPED_TRACE(std::string(name) + " / " + TypeName(type));
            // The parameters are made anew for each type, so nothing carries over from the round
            // before.
            ShapeParams p = Params(type);
            set(p);
            const BezierShape plain = BuildLocal(p);
            EXPECT_TRUE(plain.IsFinite());
            // The same parameters are built a second time with only the line added. The count
            // without it is the measure, because some of the sets change what a type builds.
            p.offsetLine = true;
            const Point3 pivot(3, -40, 2);
            const BezierShape withLine = BuildLocal(p, pivot);
            EXPECT_TRUE(withLine.IsFinite());
            // None is the exception: it has no splines of its own but still gets the line, so it
            // goes on to the check for one spline more.
            if (plain.SplineCount() == 0 && type != static_cast<int>(T::None))
                continue;  // nothing built: no offset line either
            // A pointy circle normally has twelve knots, so four mark the fallback rhombus.
            if (type == static_cast<int>(T::CirclePointy) && plain.GetSpline(0)->KnotCount() == 4) {
                EXPECT_EQ(withLine.SplineCount(), 1);  // the rhombus of a pointy circle that does not fit: no line
                continue;
            }
            EXPECT_EQ(withLine.SplineCount(), plain.SplineCount() + 1);
            // The check above does not stop the test, so a wrong count skips to the next
            // combination here instead of taking some other spline for the line.
            if (withLine.SplineCount() != plain.SplineCount() + 1)
                continue;
            const Spline3D* line = withLine.GetSpline(withLine.SplineCount() - 1);
            EXPECT_FALSE(line->Closed());
            EXPECT_EQ(line->KnotCount(), 2);
            // The tolerance is 0: the line's first knot is the pivot itself, taken over without
            // any arithmetic. The other end depends on the shape and is not checked here.
            EXPECT_TRUE(Near(line->GetKnotPoint(0), pivot, 0));
        }
    }
}

TEST(ShapeCatalog, StatedKnotCoordinates)
{
    // The length of a curve handle on a ring of radius 1. A ring of radius 10 gets handles of 10 *
    // k, as in the circle rows below.
    const float k = kK;
    // The sine and cosine of 45 degrees, so a point at radius 10 on a diagonal meridian is
    // (7.0711, 7.0711, 0).
    const float h = std::sqrt(0.5f);
    // One knot to compare, picked by spline and knot index. The handle positions in and out are
    // absolute points, not offsets from the knot, and count only when checkHandles is set.
    struct Case {
        const char* name;
        BezierShape shape;
        int spline, knot;
        Point3 point;
        bool checkHandles;
        Point3 in, out;
    };
    // For a row that states the knot alone. Its handles stay at zero and are not compared, so a
    // row made this way says nothing about them.
    auto pt = [](const char* name, BezierShape s, int sp, int kn, Point3 p) {
        return Case{name, std::move(s), sp, kn, p, false, {}, {}};
    };
    // For a row that also states the incoming and outgoing handles. Where both equal the knot
    // itself, the handles have no length.
    auto hd = [](const char* name, BezierShape s, int sp, int kn, Point3 p, Point3 in, Point3 out) {
        return Case{name, std::move(s), sp, kn, p, true, in, out};
    };
    // At size 1 the coordinates are the table's own factors, so these rows can be compared with
    // the table directly.
    const auto size1 = [](ShapeParams& p) { p.size = 1; };
    // How the numbers arise: the sides of a 10 by 4 rectangle with corner 1 meet its arcs one unit
    // from each corner, so knot 0 is (5, 2 - 1). A circle of radius 10 bent by 0.25 moves 2.5 down
    // on X and up on Y. A box taper of -0.5 halves the +X face from 10 to 5 and leaves -X alone. A
    // 4 by 10 triangle holds its corner of 5 to 2, so its first and last knots meet at (0, -5).
    const std::vector<Case> cases = {
        // Knot tables (multiples of size).
        hd("Eye iris, size 2", Build(T::Eye, [](ShapeParams& p) { p.size = 2; }), 1, 0, {0.4f, 0, 0},
           {0.4f, -0.220714f, 0}, {0.4f, 0.220714f, 0}),
        hd("Eye outline corner", Build(T::Eye, size1), 0, 1, {0.49998f, 0, 0}, {0.362051f, -0.0743764f, 0},
           {0.362051f, 0.0743764f, 0}),
        hd("Lips dip, a corner", Build(T::Lips, size1), 0, 3, {0, 0.161027f, 0}, {0, 0.161027f, 0},
           {0, 0.161027f, 0}),
        hd("Hand thumb tip", Build(T::Hand, size1), 0, 4, {0.279064f, 0.0910525f, 0}, {0.308803f, 0.0910525f, 0},
           {0.249324f, 0.0910525f, 0}),
        pt("Hand last knot", Build(T::Hand, size1), 0, 26, {-0.313603f, -0.212467f, 0}),
        hd("Foot toe 3 knot 3", Build(T::Foot, size1), 3, 3, {-0.00071182f, 0.407124f, 0},
           {0.0000984345f, 0.395189f, 0}, {-0.00237909f, 0.431684f, 0}),
        pt("Foot sole knot 12", Build(T::Foot, size1), 0, 12, {0.126625f, -0.449567f, 0}),
        pt("Shoe heel knot 3", Build(T::Shoe, size1), 1, 3, {0.00574563f, -0.488476f, 0}),
        hd("Face head", Build(T::Face, [](ShapeParams& p) { p.size = 10; }), 2, 1, {0, 5, 0}, {2.75893f, 5, 0},
           {-2.75893f, 5, 0}),
        pt("Face eye on -X", Build(T::Face, size1), 3, 2, {-0.299767f, 0.0633859f, 0}),
        hd("Nose bottom", Build(T::Nose, size1), 0, 6, {0, -0.499482f, 0}, {0.132812f, -0.496727f, 0},
           {-0.132812f, -0.496727f, 0}),
        // Character: the right half as tabled, the left half mirrored with swapped handles.
        hd("Character knot 0", Build(T::Character, size1), 0, 0, {0.0865349f, 0.2972f, 0},
           {0.0576899f, 0.297213f, 0}, {0.138961f, 0.297177f, 0}),
        hd("Character knot 26", Build(T::Character, size1), 0, 26, {-0.0865349f, 0.2972f, 0},
           {-0.138961f, 0.297177f, 0}, {-0.0576899f, 0.297213f, 0}),
        pt("Character knot 16", Build(T::Character, size1), 0, 16, {-0.0528288f, -0.497988f, 0}),
        hd("Character head top", Build(T::Character, size1), 1, 1, {0, 0.499217f, 0},
           {0.0447968f, 0.499217f, 0}, {-0.0447968f, 0.499217f, 0}),
        // Drop: the lift is wa itself, not scaled by the size.
        hd("Drop tip", Build(T::Drop, [](ShapeParams& p) { p.size = 2; p.warpAmount = 0.5f; }), 0, 0,
           {0, 1, 0.5f}, {0, 1 - 0.1485f, 0.5f}, {0, 1 - 0.1485f, 0.5f}),
        pt("Drop side", Build(T::Drop, [](ShapeParams& p) { p.size = 2; p.warpAmount = 0.5f; }), 0, 1,
           {-0.702f, -0.434f, 0.007196f}),
        pt("Drop bottom at -1", Build(T::Drop, [](ShapeParams& p) { p.size = 300; p.warpAmount = -1; }), 0, 2,
           {0, -150, -1}),
        // Rectangle 10 by 4 with corner 1.
        hd("Rectangle knot 0", Build(T::Rectangle, [](ShapeParams& p) { p.uniform = false; p.width = 10; p.length = 4; p.corner = 1; }),
           0, 0, {5, 1, 0}, {5, 2 - 1.5522848f, 0}, {5, 2 - 0.4477152f, 0}),
        hd("Rectangle knot 5", Build(T::Rectangle, [](ShapeParams& p) { p.uniform = false; p.width = 10; p.length = 4; p.corner = 1; }),
           0, 5, {-4, -2, 0}, {-5 + 0.4477152f, -2, 0}, {-5 + 1.5522848f, -2, 0}),
        pt("Rectangle plain starts top right", Build(T::Rectangle, [](ShapeParams& p) { p.uniform = false; p.width = 10; p.length = 4; }),
           0, 0, {5, 2, 0}),
        pt("Rectangle plain runs counter-clockwise", Build(T::Rectangle, [](ShapeParams& p) { p.uniform = false; p.width = 10; p.length = 4; }),
           0, 1, {-5, 2, 0}),
        // Rings and their lifts.
        hd("Circle saddle +X", Build(T::Circle, [](ShapeParams& p) { p.warpAmount = 0.25f; }), 0, 0, {10, 0, -2.5f},
           {10, -10 * k, -2.5f}, {10, 10 * k, -2.5f}),
        pt("Circle saddle +Y", Build(T::Circle, [](ShapeParams& p) { p.warpAmount = 0.25f; }), 0, 1, {0, 10, 2.5f}),
        pt("Circle saddle -X", Build(T::Circle, [](ShapeParams& p) { p.warpAmount = 0.25f; }), 0, 2, {-10, 0, -2.5f}),
        hd("CircleHalf end", Build(T::CircleHalf, [](ShapeParams& p) { p.size = 10; p.warpAmount = 0.5f; }), 0, 0,
           {-5, 0, -2.5f}, {-5, 0, -2.5f}, {-5, 5 * k, -2.5f}),
        hd("CircleHalf centre", Build(T::CircleHalf, [](ShapeParams& p) { p.size = 10; p.warpAmount = 0.5f; }), 0, 3,
           {0, 0, 2.5f}, {5 * k, 0, 2.5f}, {-5 * k, 0, 2.5f}),
        pt("Donut thickness 1 collapses", Build(T::Donut, [](ShapeParams& p) { p.thickness = 1; p.warpAmount = 0.3f; }),
           1, 1, {0, 0, 3}),
        pt("Donut thickness 0 coincides", Build(T::Donut, [](ShapeParams& p) { p.thickness = 0; p.warpAmount = 0.3f; }),
           1, 2, {-10, 0, -3}),
        // Solids.
        pt("Box taper -0.5 on X: +X face", Build(T::Box, [](ShapeParams& p) { p.warpAmount = -0.5f; }), 0, 0,
           {10, 5, 5}),
        pt("Box taper -0.5 on X: -X face", Build(T::Box, [](ShapeParams& p) { p.warpAmount = -0.5f; }), 0, 1,
           {-10, 10, 10}),
        pt("Box untapered at 0.01", Build(T::Box, [](ShapeParams& p) { p.warpAmount = 0.01f; }), 1, 0,
           {10, 10, -10}),
        pt("Cylinder taper 0.5: bottom", Build(T::Cylinder, [](ShapeParams& p) { p.warpAmount = 0.5f; p.warpAxis = 0; }),
           1, 0, {5, 0, -10}),
        pt("Cylinder taper 0.5: top", Build(T::Cylinder, [](ShapeParams& p) { p.warpAmount = 0.5f; p.warpAxis = 0; }),
           0, 0, {10, 0, 10}),
        pt("Cone apex", Build(T::Cone), 1, 1, {0, 0, 10}),
        // A zero half extent still gets handles of length k (not 0).
        hd("Cone base with zero width", Build(T::Cone, [](ShapeParams& p) { p.uniform = false; p.width = 0; }), 0, 1,
           {0, 10, -10}, {k, 10, -10}, {-k, 10, -10}),
        pt("Diamond XZ", Build(T::Diamond), 1, 1, {0, 0, 10}),
        pt("SphereIcosa U0", Build(T::SphereIcosa, size1), 0, 0, {0.447214f, 0, 0.223607f}),
        pt("SphereIcosa D4", Build(T::SphereIcosa, size1), 1, 4, {0.361803f, -0.262866f, -0.223607f}),
        pt("SphereGeo fourth meridian", Build(T::SphereGeo), 3, 0, {0, -10, 0}),
        pt("SphereGeo second meridian", Build(T::SphereGeo), 1, 0, {10 * h, 10 * h, 0}),
        hd("Sphere with zero width keeps handles", Build(T::Sphere, [](ShapeParams& p) { p.uniform = false; p.width = 0; }),
           0, 1, {0, 10, 0}, {k, 10, 0}, {-k, 10, 0}),
        hd("SphereGeo with zero width has none", Build(T::SphereGeo, [](ShapeParams& p) { p.uniform = false; p.width = 0; }),
           4, 1, {0, 10, 0}, {0, 10, 0}, {0, 10, 0}),
        // Rule shapes.
        pt("Star tip", Build(T::Star, [](ShapeParams& p) { p.size = 2; }), 0, 0, {0, 1, 0}),
        pt("Star notch", Build(T::Star, [](ShapeParams& p) { p.size = 2; }), 0, 1, {-0.191342f, 0.461940f, 0}),
        pt("Gear first rim point", Build(T::Gear, [](ShapeParams& p) { p.size = 2; }), 0, 0,
           {-0.996917f, 0.0784591f, 0}),
        pt("Gear root", Build(T::Gear, [](ShapeParams& p) { p.size = 2; p.thickness = 1; }), 0, 2,
           {-0.5f * std::cos(3.1415927f / 40.0f * 3.0f), -0.5f * std::sin(3.1415927f / 40.0f * 3.0f), 0}),
        hd("Peanut waist", Build(T::Peanut, [](ShapeParams& p) { p.size = 2; p.thickness = 0; }), 0, 2, {0, 0.6f, 0},
           {0.169f * k, 0.6f, 0}, {-0.169f * k, 0.6f, 0}),
        pt("Peanut thick waist", Build(T::Peanut, [](ShapeParams& p) { p.size = 2; p.thickness = 1; }), 0, 6,
           {0, 0, 0}),
        hd("StarSmooth tip", Build(T::StarSmooth, [](ShapeParams& p) { p.size = 2; }), 0, 0, {1, 0, 0},
           {1, -0.115f, 0}, {1, 0.115f, 0}),
        pt("Arrow shaft top", Build(T::Arrow, [](ShapeParams& p) { p.size = 10; }), 0, 1, {-1, 2.5f, 0}),
        pt("Arrow tip", Build(T::Arrow, [](ShapeParams& p) { p.size = 10; }), 0, 3, {0, 5, 0}),
        pt("Arrow thickness 1 head", Build(T::Arrow, [](ShapeParams& p) { p.size = 10; p.thickness = 1; }), 0, 2,
           {-0.5f * 9.99f, 0.5f * (10 - 9.99f), 0}),
        pt("ArrowDouble bottom tip", Build(T::ArrowDouble, [](ShapeParams& p) { p.size = 10; }), 0, 7, {0, -5, 0}),
        pt("ArrowCross first knot", Build(T::ArrowCross, [](ShapeParams& p) { p.size = 4; }), 0, 0,
           {-0.25f, 0.25f, 0}),
        pt("ArrowCross +X arm starts where +Y ends", Build(T::ArrowCross, [](ShapeParams& p) { p.size = 4; }), 0, 6,
           {0.25f, 0.25f, 0}),
        pt("ArrowCross +X tip", Build(T::ArrowCross, [](ShapeParams& p) { p.size = 4; }), 0, 9, {2, 0, 0}),
        pt("CrossFlat thickness 0 arms 0.001 wide", Build(T::CrossFlat, [](ShapeParams& p) { p.thickness = 0; }), 0, 0,
           {-0.0005f, 0.0005f, 0}),
        pt("Triangle plain", Build(T::Triangle, [](ShapeParams& p) { p.uniform = false; p.width = 10; p.length = 4; }),
           0, 1, {0, 2, 0}),
        pt("Triangle corner clamped: first knot", Build(T::Triangle, [](ShapeParams& p) { p.uniform = false; p.width = 4; p.length = 10; p.corner = 5; }),
           0, 0, {0, -5, 0}),
        pt("Triangle corner clamped: last knot", Build(T::Triangle, [](ShapeParams& p) { p.uniform = false; p.width = 4; p.length = 10; p.corner = 5; }),
           0, 5, {0, -5, 0}),
        pt("FourTriangles +X tip", Build(T::FourTriangles), 1, 1, {10, 0, 0}),
        pt("FourPyramids apex", Build(T::FourPyramids), 1, 0, {0, 10, 0}),
        pt("AxisTripod Z head", Build(T::AxisTripod), 7, 1, {0, -2.5f, 7.5f}),
        pt("CrossAsterisk diagonal", Build(T::CrossAsterisk), 3, 0, {-10 * h, -10 * h, -10 * h}),
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both indices are checked before use, because a type that builds fewer splines or knots
        // than a row expects would otherwise be read out of range.
        ASSERT_LT(c.spline, c.shape.SplineCount());
        const Spline3D* s = c.shape.GetSpline(c.spline);
        ASSERT_LT(c.knot, s->KnotCount());
        // The tolerance grows with the distance from the origin, as float rounding does: 0.00002
        // up to length 1, and about 0.003 for the Drop row at 150.
        EXPECT_TRUE(Near(s->GetKnotPoint(c.knot), c.point, 2e-5f * std::max(1.0f, c.point.Length())));
        if (c.checkHandles) {
            EXPECT_TRUE(Near(s->GetInVec(c.knot), c.in, 2e-5f * std::max(1.0f, c.in.Length()))) << "in-vector";
            EXPECT_TRUE(Near(s->GetOutVec(c.knot), c.out, 2e-5f * std::max(1.0f, c.out.Length()))) << "out-vector";
        }
    }
}

// Checks when a bend starts to add knots and which type the old and the inserted knots have
// afterwards.
TEST(ShapeCatalog, BendThresholdsAndKnotTypesAfterTheBend)
{
    struct Case {
        T type;
        float warp;
        int knots;
    };
    // Each type is tried just below and just above its limit. Below it the knot count is the
    // unbent one, for instance 7 for Arrow, and above it 18. The ArrowMixed row at 0.005 tells the
    // two rules apart: as an angle that would be 0.0314 and would bend. The row at -0.3 shows that
    // the sign does not matter.
    const Case cases[] = {
        // The angle warp * 2 pi against 0.01: 0.0015 gives 0.0094, 0.002 gives 0.0126.
        {T::Arrow, 0.0015f, 7},        {T::Arrow, 0.002f, 18},         {T::ArrowCross, 0.0015f, 24},
        {T::ArrowCross, 0.002f, 48},   {T::CrossFlat, 0.0015f, 12},    {T::CrossFlat, 0.002f, 28},
        {T::ArrowDouble, 0.001f, 10},  {T::ArrowDouble, 0.01f, 24},    {T::ArrowDouble, -0.3f, 24},
        // ArrowMixed compares the amount itself with 0.01.
        {T::ArrowMixed, 0.005f, 28},   {T::ArrowMixed, 0.0101f, 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(TypeName(static_cast<int>(c.type))) + " " + std::to_string(c.warp));
        // Capturing the row by reference is fine here, since Build calls the function before it
        // returns and does not keep it.
        const BezierShape s = Build(c.type, [&](ShapeParams& p) { p.warpAmount = c.warp; });
        EXPECT_EQ(s.GetSpline(0)->KnotCount(), c.knots);
    }

    auto types = [](const Spline3D* s) {
        std::vector<int> t;
        for (int i = 0; i < s->KnotCount(); ++i)
            t.push_back(s->GetKnotType(i));
        return t;
    };
    auto count = [](const std::vector<int>& t, int type) { return std::count(t.begin(), t.end(), type); };

    // Rectangle: 20 knots with rounded corners and 16 without; the inserted knots end as Bezier knots.
    const BezierShape round = Build(T::Rectangle, [](ShapeParams& p) { p.warpAmount = 0.01f; p.corner = 3; });
    // Eight knots of the rounded outline and twelve inserted ones make 20. The plain outline has
    // four, so it ends with 16, of which the four originals stay corners.
    EXPECT_EQ(round.GetSpline(0)->KnotCount(), 20);
    EXPECT_EQ(count(types(round.GetSpline(0)), KTYPE_AUTO), 0);
    EXPECT_EQ(count(types(round.GetSpline(0)), KTYPE_BEZIER), 20);
    const BezierShape sharp = Build(T::Rectangle, [](ShapeParams& p) { p.warpAmount = 0.2f; });
    EXPECT_EQ(sharp.GetSpline(0)->KnotCount(), 16);
    EXPECT_EQ(count(types(sharp.GetSpline(0)), KTYPE_CORNER), 4);
    EXPECT_EQ(count(types(sharp.GetSpline(0)), KTYPE_BEZIER), 12);
    // An amount of 0.001 is an angle of 0.0063, below the limit of 0.01, so no knots are inserted.
    EXPECT_EQ(Build(T::Rectangle, [](ShapeParams& p) { p.warpAmount = 0.001f; }).GetSpline(0)->KnotCount(), 4);

    // ArrowDouble: corners stay corners, the inserted knots become Bezier; ArrowMixed keeps its auto knots.
    const auto dbl = types(Build(T::ArrowDouble, [](ShapeParams& p) { p.warpAmount = 0.2f; }).GetSpline(0));
    // The ten corners of the unbent outline are all still there, and 10 + 14 gives the 24 knots of
    // the threshold table.
    EXPECT_EQ(count(dbl, KTYPE_CORNER), 10);
    EXPECT_EQ(count(dbl, KTYPE_BEZIER), 14);
    const auto mixed = types(Build(T::ArrowMixed, [](ShapeParams& p) { p.warpAmount = 0.2f; }).GetSpline(0));
    // These eight are the knots that the bend adds, 28 + 8 = 36. They are left for the spline to
    // smooth, unlike in the other arrows.
    EXPECT_EQ(count(mixed, KTYPE_AUTO), 8);
    // Arrow: the seven corners stay corners, the rest is Bezier.
    const auto arrow = types(Build(T::Arrow, [](ShapeParams& p) { p.warpAmount = 0.2f; }).GetSpline(0));
    // Again 7 + 11 = 18, the count from the threshold table.
    EXPECT_EQ(count(arrow, KTYPE_CORNER), 7);
    EXPECT_EQ(count(arrow, KTYPE_BEZIER), 11);
}

TEST(ShapeCatalog, BendsGoWhereTheirAxisSays)
{
    // The largest distance of a knot from the plane z = 0. Near 0 means the shape stayed flat, and
    // a clear value means it was bent out of its plane.
    auto maxAbsZ = [](const BezierShape& s) {
        float m = 0;
        for (int i = 0; i < s.SplineCount(); ++i)
            for (int k = 0; k < s.GetSpline(i)->KnotCount(); ++k)
                m = std::max(m, std::fabs(s.GetSpline(i)->GetKnotPoint(k).z));
        return m;
    };
    // Arrow: axis 2 bends within the plane and keeps the head straight; axes 0 and 1 leave the plane.
    const BezierShape inPlane = Build(T::Arrow, [](ShapeParams& p) { p.warpAmount = 0.2f; p.warpAxis = 2; });
    EXPECT_NEAR(maxAbsZ(inPlane), 0.0f, 1e-4f);
    const Spline3D* s = inPlane.GetSpline(0);
    // The bend inserts knots ahead of the head, so the tip moves from knot 3 to knot 8 and the
    // head's two corners from 2 and 4 to 6 and 10.
    const Point3 tip = s->GetKnotPoint(8), left = s->GetKnotPoint(6), right = s->GetKnotPoint(10);
    // The depth is half the size of 20 times the thickness of 0.5, which is 5. It is measured from
    // the middle between the head's corners to the tip, so it holds whichever way the head points.
    EXPECT_NEAR(((left + right) / 2.0f - tip).Length(), 0.5f * 20 * 0.5f, 1e-3f);  // the head keeps its depth
    // An unbent arrow has its tip at x = 0, so this shows that the head was carried along and
    // turned as one rigid piece.
    EXPECT_GT(std::fabs(tip.x), 0.5f);                                            // but the arrow is bent
    for (int axis : {0, 1})
        EXPECT_GT(maxAbsZ(Build(T::Arrow, [&](ShapeParams& p) { p.warpAmount = 0.2f; p.warpAxis = axis; })), 0.5f)
            << axis;
    // Box taper follows warp_axis; Cylinder ignores it.
    const BezierShape box = Build(T::Box, [](ShapeParams& p) { p.warpAmount = 0.5f; p.warpAxis = 2; });
    // With axis 2 an amount of 0.5 halves the bottom face from 10 to 5, while the top face below
    // keeps its full 10.
    EXPECT_TRUE(Near(box.GetSpline(1)->GetKnotPoint(0), Point3(5, 5, -10), 1e-5f));
    EXPECT_TRUE(Near(box.GetSpline(0)->GetKnotPoint(0), Point3(10, 10, 10), 1e-5f));
    const BezierShape cylA = Build(T::Cylinder, [](ShapeParams& p) { p.warpAmount = 0.5f; p.warpAxis = 0; });
    const BezierShape cylB = Build(T::Cylinder, [](ShapeParams& p) { p.warpAmount = 0.5f; p.warpAxis = 1; });
    // The splines are compared exactly, knots and handles included, because an ignored axis may
    // not even cause a rounding difference.
    for (int i = 0; i < cylA.SplineCount(); ++i)
        EXPECT_TRUE(*cylA.GetSpline(i) == *cylB.GetSpline(i)) << i;
    // Tapered cylinder lines turn into Bezier corners; untapered they stay corners.
    EXPECT_EQ(cylA.GetSpline(2)->GetKnotType(0), KTYPE_BEZIER_CORNER);
    // The cylinder's two rings are splines 0 and 1, so spline 2 is the first of its side lines.
    EXPECT_EQ(Build(T::Cylinder).GetSpline(2)->GetKnotType(0), KTYPE_CORNER);
}

TEST(ShapeCatalog, RulesAtTheirEdges)
{
    // SphereIcosa of size 1: all twelve vertices half a unit from the origin.
    const BezierShape ico = Build(T::SphereIcosa, [](ShapeParams& p) { p.size = 1; });
    for (int i = 0; i < ico.SplineCount(); ++i)
        for (int k = 0; k < ico.GetSpline(i)->KnotCount(); ++k)
            EXPECT_NEAR(ico.GetSpline(i)->GetKnotPoint(k).Length(), 0.5f, 1e-5f) << i << "/" << k;

    // Star of thickness 1: a regular sixteen-gon; of thickness 0 the notches meet at the centre.
    const BezierShape star = Build(T::Star, [](ShapeParams& p) { p.thickness = 1; });
    // Even knots are tips at radius 10 and odd ones are notches, whose radius is that of the tips
    // times the thickness. At size 2 and the default thickness the notch lies at 0.5 of 1. At
    // thickness 1 the two radii agree.
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(star.GetSpline(0)->GetKnotPoint(k).Length(), 10.0f, 1e-4f);
    EXPECT_TRUE(Near(Build(T::Star, [](ShapeParams& p) { p.thickness = 0; }).GetSpline(0)->GetKnotPoint(3),
                     Point3(0, 0, 0), 1e-6f));

    // Gear of thickness 0: forty points on one circle.
    const BezierShape gear = Build(T::Gear, [](ShapeParams& p) { p.thickness = 0; });
    // Thickness cuts the roots inward: at 1 they lie at half the rim radius, as the stated
    // coordinates show, and at 0 they stay on the rim, so all forty points are 10 from the centre.
    for (int k = 0; k < 40; ++k)
        EXPECT_NEAR(gear.GetSpline(0)->GetKnotPoint(k).Length(), 10.0f, 1e-4f);

    // Rectangle: a corner larger than the short side is clamped to it, and the short sides vanish.
    const BezierShape rect =
        Build(T::Rectangle, [](ShapeParams& p) { p.uniform = false; p.width = 10; p.length = 4; p.corner = 5; });
    // The corner of 5 is held to half the short side, 2. Knots 3 and 4 then both fall on (-5, 0),
    // and knots 7 and 0 on (5, 0), while knot 1 is (5 - 2, 2) = (3, 2).
    EXPECT_TRUE(Near(rect.GetSpline(0)->GetKnotPoint(3), rect.GetSpline(0)->GetKnotPoint(4), 1e-6f));
    EXPECT_TRUE(Near(rect.GetSpline(0)->GetKnotPoint(7), rect.GetSpline(0)->GetKnotPoint(0), 1e-6f));
    EXPECT_TRUE(Near(rect.GetSpline(0)->GetKnotPoint(1), Point3(3, 2, 0), 1e-6f));

    // Triangle with rounded corners: the first anchors are the arcs' midpoints, so the offset line to a pivot
    // near the tip ends on the tip's arc.
    ShapeParams tp = Params(T::Triangle);
    tp.corner = 2;
    tp.offsetLine = true;
    const BezierShape tri = BuildLocal(tp, Point3(0, 30, 0));
    // Segment 2 is the arc that rounds the tip, and 0.5 is its middle. Spline 1 is the offset
    // line, whose second knot is the end on the shape.
    const Point3 tipArc = tri.GetSpline(0)->InterpBezier3D(2, 0.5f);
    EXPECT_TRUE(Near(tri.GetSpline(1)->GetKnotPoint(1), tipArc, 1e-6f));
    // Rounding cuts the tip off, so the arc's middle lies below the sharp tip at y = 10.
    EXPECT_LT(tipArc.y, 10.0f);

    // Diamond's anchors have no origin: its offset line always ends on an axis point.
    ShapeParams dp = Params(T::Diamond);
    dp.offsetLine = true;
    // The pivot is almost at the centre on purpose. If the origin were an anchor it would be the
    // nearest by far and the line would end at length 0, while an axis point of the diamond lies
    // at 10.
    const BezierShape dia = BuildLocal(dp, Point3(0.1f, 0.1f, 0.1f));
    EXPECT_NEAR(dia.GetSpline(3)->GetKnotPoint(1).Length(), 10.0f, 1e-5f);

    // Shapes that ignore the extents and thickness do not change with them.
    for (T type : {T::Character, T::Star, T::Gear, T::Eye, T::Face, T::ArrowCylinder}) {
        SCOPED_TRACE(TypeName(static_cast<int>(type)));
        const BezierShape a = Build(type);
        const BezierShape b = Build(type, [&](ShapeParams& p) {
            p.uniform = false;
            p.width = 3;
            p.length = 90;
            p.height = 7;
            // The thickness is changed only for the types that ignore it. Star and Gear follow it,
            // as checked above, so for them and for ArrowCylinder just the extents vary.
            if (type == T::Character || type == T::Eye || type == T::Face)
                p.thickness = 0.9f;
        });
        // Stops on unequal counts, as the loop below reads the same index from both shapes.
        ASSERT_EQ(a.SplineCount(), b.SplineCount());
        for (int i = 0; i < a.SplineCount(); ++i)
            EXPECT_TRUE(*a.GetSpline(i) == *b.GetSpline(i)) << i;
    }
}

TEST(ShapeCatalog, DegenerateInputBuildsSafely)
{
    // ArrowCircle builds nothing at all when its band does not fit (R - 0.3 w <= 0, past about 333 %). Up to there
    // the shape is finite, also at exactly 200 % (the tips' radius 0) and past it (the heads turn back): two arrows of
    // twelve knots and the offset line, 26 knots at size 20.
    struct ArrowRow {
        float thickness;
        int knots;
    };
    // The last rows bracket the limit: 0.3 * 3.3 is 0.99 of the radius and still fits, while 0.3 *
    // 3.34 is 1.002 and does not. The rows around 2.0 cover the point where the tips' radius
    // passes through 0.
    for (const ArrowRow& row : {ArrowRow{1.99f, 26}, ArrowRow{2.0f, 26}, ArrowRow{2.01f, 26}, ArrowRow{2.5f, 26},
                                ArrowRow{3.3f, 26}, ArrowRow{3.34f, 0}, ArrowRow{4.0f, 0}}) {
        SCOPED_TRACE(row.thickness);
        const BezierShape s = Build(T::ArrowCircle, [&](ShapeParams& p) {
            p.size = 20;
            p.thickness = row.thickness;
            p.offsetLine = true;
        });
        // The sum includes the two knots of the offset line, so a total of 0 also proves that no
        // line is added to a shape that was not built.
        int knots = 0;
        for (int i = 0; i < s.SplineCount(); ++i)
            knots += s.GetSpline(i)->KnotCount();
        EXPECT_EQ(knots, row.knots);
        EXPECT_TRUE(s.IsFinite());
    }
    // With size 0 the radius is 0, so the band does not fit at any thickness and the requested
    // line is left out as well.
    EXPECT_EQ(Build(T::ArrowCircle, [](ShapeParams& p) { p.size = 0; p.offsetLine = true; }).SplineCount(), 0);
    // ArrowCylinder needs a radius.
    EXPECT_EQ(Build(T::ArrowCylinder, [](ShapeParams& p) { p.size = 0; p.offsetLine = true; }).SplineCount(), 0);

    // CirclePointy falls back to its rhombus, without an offset line, when the spikes do not fit the circle.
    for (float th : {2.0f, 1.3f}) {
        const BezierShape s = Build(T::CirclePointy, [&](ShapeParams& p) { p.thickness = th; p.offsetLine = true; });
        // The offset line is asked for but must not appear. Stopping here also keeps the checks
        // below from reading a spline that does not exist.
        ASSERT_EQ(s.SplineCount(), 1) << th;
        EXPECT_EQ(s.GetSpline(0)->KnotCount(), 4);
        // The rhombus starts at the top of the circle of radius 10, compared with tolerance 0
        // because the point is placed there directly.
        EXPECT_TRUE(Near(s.GetSpline(0)->GetKnotPoint(0), Point3(0, 10, 0), 0));
        EXPECT_EQ(s.GetSpline(0)->GetLineType(0), LTYPE_LINE);
    }

    // Zero-width rings lift their knots from their angles: all of them at x = 0, z finite.
    const BezierShape circle = Build(T::Circle, [](ShapeParams& p) { p.uniform = false; p.width = 0; p.warpAmount = 1; });
    // r = (0 + 10) / 2 lifts the knots by 5.
    EXPECT_NEAR(KnotOf(circle, 0, 0).z, -5.0f, 1e-4f);
    // With a width of 0, knot 0 lies on the z axis, so its position no longer tells which side of
    // the ring it belongs to. Its -5 and the +5 of knot 1 can come only from the angles at which
    // the knots were placed.
    EXPECT_NEAR(KnotOf(circle, 0, 1).z, 5.0f, 1e-4f);
    EXPECT_NEAR(KnotOf(circle, 0, 0).x, 0.0f, 1e-6f);
    // The half circle uses the same mean radius of 5, with its end knot lowered and the knot
    // halfway round raised.
    const BezierShape half = Build(T::CircleHalf, [](ShapeParams& p) { p.uniform = false; p.width = 0; p.warpAmount = 1; });
    EXPECT_NEAR(KnotOf(half, 0, 0).z, -5.0f, 1e-4f);
    EXPECT_NEAR(KnotOf(half, 0, 1).z, 5.0f, 1e-4f);

    // Size 0 puts the knots on the origin; Drop then lifts them all to warp_amount.
    const BezierShape drop = Build(T::Drop, [](ShapeParams& p) { p.size = 0; p.warpAmount = 0.7f; });
    // All four knots share one point here, so neither the size nor a knot's place along the
    // outline may enter the lift.
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(Near(KnotOf(drop, 0, k), Point3(0, 0, 0.7f), 1e-6f));
    const BezierShape hand = Build(T::Hand, [](ShapeParams& p) { p.size = 0; });
    // Multiplying the table by a size of 0 has to give exactly the origin, hence the tolerance of
    // 0.
    EXPECT_TRUE(Near(KnotOf(hand, 0, 9), Point3(0, 0, 0), 0));

    // FourArrows, FourTriangles and FourPyramids keep a head of at least 0.001.
    const BezierShape fa = Build(T::FourArrows, [](ShapeParams& p) { p.thickness = 0; });
    // Knots 2 and 4 are the head's corners on either side of the tip, so their distance along X is
    // the head's full width. At thickness 0 that would be 0 without the lower limit.
    EXPECT_NEAR(KnotOf(fa, 0, 4).x - KnotOf(fa, 0, 2).x, 0.001f, 1e-6f);
}
