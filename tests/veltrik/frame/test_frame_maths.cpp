// Axis alignment, aim frames, blends, curve handles and colours.
#include <cmath>

#include "maths_test_util.h"

namespace {

// Checks the frame builders, interpolators, curve handles and colour conversions against values
// worked out by hand or rebuilt from cross products. Most frame tests pass their result to
// OrthonormalRightHanded, which relies on Det: the triple product of the first three rows, 1 for a
// right-handed unit frame and -1 for a mirrored one.
float Det(const Matrix3& m) { return DotProd(CrossProd(m.GetRow(0), m.GetRow(1)), m.GetRow(2)); }

::testing::AssertionResult OrthonormalRightHanded(const Matrix3& m) {
    // Only the three axis rows are tested. Row 3 is the translation and may hold anything.
    for (int i = 0; i < 3; ++i)
        if (std::fabs(Length(m.GetRow(i)) - 1.0f) > 1e-5f) return ::testing::AssertionFailure() << Show(m);
    // Unit, mutually perpendicular rows already force the determinant to 1 or -1, so the last
    // condition is there to reject mirrored frames.
    if (std::fabs(DotProd(m.GetRow(0), m.GetRow(1))) > 1e-5f || std::fabs(DotProd(m.GetRow(1), m.GetRow(2))) > 1e-5f ||
        std::fabs(DotProd(m.GetRow(0), m.GetRow(2))) > 1e-5f || std::fabs(Det(m) - 1.0f) > 1e-5f)
        return ::testing::AssertionFailure() << Show(m);
    return ::testing::AssertionSuccess();
}

// Row 0 of each expected matrix is the direction X is sent to: axis 1 gives (0, 1, 0), and with
// flip (0, -1, 0). An axis outside 0..2 gives the identity, even with flip set.
TEST(AlignXToAxisTM, TableAndTranspose) {
    const struct {
        int axis, flip;
        Matrix3 m;
    } cases[] = {
        {0, 0, Rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1})},   {0, 1, Rows({-1, 0, 0}, {0, -1, 0}, {0, 0, 1})},
        {1, 0, Rows({0, 1, 0}, {-1, 0, 0}, {0, 0, 1})},  {1, 1, Rows({0, -1, 0}, {1, 0, 0}, {0, 0, 1})},
        {2, 0, Rows({0, 0, 1}, {0, 1, 0}, {-1, 0, 0})},  {2, 1, Rows({0, 0, -1}, {0, 1, 0}, {1, 0, 0})},
        {3, 1, Rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1})},   {-2, 0, Rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1})},
    };
    for (const auto& c : cases) {
        const Matrix3 m = AlignXToAxisTM(c.axis, c.flip);
        EXPECT_EQ(m, c.m) << c.axis << " " << c.flip;
        const Matrix3 back = AlignAxisToXTM(c.axis, c.flip);
        // Undoing the alignment must give the identity. The entries are 0, 1 and -1, so no
        // rounding gets in the way.
        EXPECT_TRUE((m * back).IsIdentity()) << c.axis << " " << c.flip;
        // The flags are validated: they describe the values.
        Matrix3 validated = m;
        validated.ValidateFlags();
        EXPECT_EQ(m.GetIdentFlags(), validated.GetIdentFlags());
        validated = back;
        validated.ValidateFlags();
        EXPECT_EQ(back.GetIdentFlags(), validated.GetIdentFlags());
    }
    EXPECT_EQ(AlignXToAxisTM(0, 0).GetIdentFlags(), MAT_IDENT);
}

TEST(BuildAimFrameTM, RowsByAxisAndFlip) {
    // A is the aim, N is perpendicular to both the aim and the up hint, and U is the up hint made
    // perpendicular to A. Since A x U = N, the order A, U, N is right-handed, and the table
    // negates N wherever another order would mirror the frame: for axis 0 without flip, A x -N =
    // U.
    const Point3 d(2, 1, -1), u(0.3f, 2, 0.5f);
    const Point3 A = Normalize(d);
    const Point3 N = Normalize(CrossProd(A, Normalize(u)));
    const Point3 U = Normalize(CrossProd(N, A));
    const struct {
        int axis, flip;
        Point3 x, y, z;
    } cases[] = {
        {0, 0, A, -N, U}, {0, 1, A, U, N}, {1, 0, U, A, -N}, {1, 1, N, A, U}, {2, 0, U, N, A}, {2, 1, -N, U, A},
    };
    for (const auto& c : cases) {
        const Matrix3 m = BuildAimFrameTM(d, u, c.axis, c.flip);
        EXPECT_TRUE(Near(m, Rows(c.x, c.y, c.z))) << c.axis << " " << c.flip;
        EXPECT_TRUE(OrthonormalRightHanded(m)) << c.axis << " " << c.flip;
        EXPECT_TRUE(Near(m.GetRow(c.axis), A));
        EXPECT_EQ(m.GetIdentFlags(), 0u);
    }
    EXPECT_EQ(BuildAimFrameTM(d, u, 3, 0), Matrix3(0));
    // Without an axis argument the aim goes on X and the up on Y, which is axis 0 with flip 1.
    EXPECT_TRUE(Near(BuildFrameTM(d, u), BuildAimFrameTM(d, u, 0, 1)));
}

// Read as (aim axis, up axis), every pair of distinct axes puts the aim and the up where asked.
TEST(BuildAimFrameTM, FourthArgumentAsUpAxis) {
    const Point3 d(0.2f, -1, 3), u(1, 1, 0);
    const Point3 A = Normalize(d);
    const Point3 U = Normalize(CrossProd(Normalize(CrossProd(A, Normalize(u))), A));
    for (int axis = 0; axis < 3; ++axis)
        for (int up = 0; up < 3; ++up) {
            // The up cannot share the aim's axis. The remaining pairs agree with the flip table
            // above: with the aim on Y, 0 puts the up on X and a nonzero value, here 2, puts it on
            // Z; with the aim on X, 1 means Y and 2 lands on Z just as 0 does.
            if (up == axis) continue;
            const Matrix3 m = BuildAimFrameTM(d, u, axis, up);
            EXPECT_TRUE(Near(m.GetRow(axis), A)) << axis << " " << up;
            EXPECT_TRUE(Near(m.GetRow(up), U)) << axis << " " << up;
            EXPECT_TRUE(OrthonormalRightHanded(m)) << axis << " " << up;
        }
}

TEST(BuildAimTM, FromThreePoints) {
    // From p0 the aim is (0, 0, 5) and the up is (0, 5, 0). With the aim on Z and the up on Y the
    // axes come out as the world axes, and p0 becomes the translation.
    const Point3 p0(1, 2, 3), p1(1, 2, 8), p2(1, 7, 3);
    // Aim Z at p1 with the up (toward p2) on Y.
    const Matrix3 m = BuildAimTM(p0, p1, p2, 2, 1);
    EXPECT_TRUE(Near(m, Rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, p0)));

    // An axis of 3 selects no layout, so the axis rows are zero, yet the translation is still set.
    const Matrix3 none = BuildAimTM(p0, p1, p2, 3, 0);
    EXPECT_EQ(none.GetRow(0), Point3());
    EXPECT_EQ(none.GetRow(1), Point3());
    EXPECT_EQ(none.GetRow(2), Point3());
    EXPECT_EQ(none.GetRow(3), p0);

    // Up point on the aim line, or everything on one spot: no guard, but nothing breaks.
    EXPECT_TRUE(Finite(BuildAimTM(p0, p1, Point3(1, 2, 20), 0, 0)));
    EXPECT_TRUE(Finite(BuildAimTM(p0, p0, p0, 1, 1)));
    EXPECT_TRUE(Finite(BuildFrameTM(Point3(), Point3())));
    EXPECT_TRUE(Finite(BuildPlaneTM(p0, p0, p0)));
}

TEST(BuildPlaneTM, XTowardP1YOnP2Side) {
    // p1 - p0 = (3, 0, 0) gives X. p2 - p0 = (1, 0, -6) loses its part along X and leaves (0, 0,
    // -6), so Y is (0, 0, -1) and Z = X x Y = (0, 1, 0).
    const Point3 p0(1, 1, 1), p1(4, 1, 1), p2(2, 1, -5);
    const Matrix3 m = BuildPlaneTM(p0, p1, p2);
    EXPECT_TRUE(Near(m.GetRow(0), Point3(1, 0, 0)));
    EXPECT_TRUE(Near(m.GetRow(1), Point3(0, 0, -1)));
    EXPECT_TRUE(Near(m.GetRow(2), Point3(0, 1, 0)));
    EXPECT_EQ(m.GetRow(3), p0);
    EXPECT_TRUE(OrthonormalRightHanded(m));
}

TEST(Lerp, FloatsAndPoints) {
    // The plain form extrapolates: 2 + 1.5 * (4 - 2) = 5. The clamped form stops at the end
    // values.
    EXPECT_FLOAT_EQ(LerpFloat(2, 4, 1.5f), 5.0f);
    EXPECT_FLOAT_EQ(LerpFloatClamped(2, 4, 1.5f), 4.0f);
    EXPECT_FLOAT_EQ(LerpFloatClamped(2, 4, -1.0f), 2.0f);
    EXPECT_FLOAT_EQ(LerpFloatClamped(2, 4, 0.25f), 2.5f);
    EXPECT_EQ(LerpPoint3(Point3(0, 2, 4), Point3(2, 4, 0), 0.5f), Point3(1, 3, 2));
    EXPECT_EQ(LerpPoint3ByT(0.5f, Point3(0, 2, 4), Point3(2, 4, 0)), Point3(1, 3, 2));
}

TEST(SlerpClosest, TakesTheShortArc) {
    // The dot product of a and b is -cos(0.2), about -0.98, so interpolating without a sign change
    // would take the long way round. The short arc passes through 0.4 at its middle.
    const Quat a = QuatRotationZ(0.2f);
    const Quat b = -QuatRotationZ(0.6f);  // same rotation, other hemisphere
    EXPECT_TRUE(SameRotation(SlerpClosest(a, b, 0.5f), QuatRotationZ(0.4f)));
    EXPECT_TRUE(SameRotation(SlerpClosest(a, b, 0.0f), a));
    EXPECT_TRUE(SameRotation(SlerpClosest(a, b, 1.0f), b));

    const ScaleValue s = InterpolateScaleValue(ScaleValue(Point3(1, 2, 3), a), ScaleValue(Point3(3, 2, 1), b), 0.5f);
    EXPECT_TRUE(Near(s.s, Point3(2, 2, 2)));
    EXPECT_TRUE(SameRotation(s.q, QuatRotationZ(0.4f)));
}

TEST(InterpolateTM, EndsRotationStretchAndTranslation) {
    Matrix3 a, b;
    ComposeTMWithScale(Point3(0, 0, 0), QuatRotationZ(DegToRad(170)), Point3(1, 2, 1), a);
    ComposeTMWithScale(Point3(4, 2, 0), QuatRotationZ(DegToRad(-170)), Point3(3, 2, 1), b);
    EXPECT_TRUE(Near(InterpolateTM(a, b, 0.0f), a));
    EXPECT_TRUE(Near(InterpolateTM(a, b, 1.0f), b));
    // Across the half turn the short way: 180 degrees, not 0.
    Matrix3 expected;
    // The parts are interpolated separately: translation (0, 0, 0) to (4, 2, 0) gives (2, 1, 0),
    // and stretch (1, 2, 1) to (3, 2, 1) gives (2, 2, 1).
    ComposeTMWithScale(Point3(2, 1, 0), QuatRotationZ(kVeltrikPi), Point3(2, 2, 1), expected);
    const Matrix3 mid = InterpolateTM(a, b, 0.5f);
    EXPECT_TRUE(Near(mid, expected));
    // The translation is not zero here. A POS_IDENT flag left set would tell flag-aware matrix
    // code to ignore it.
    EXPECT_EQ(mid.GetIdentFlags() & POS_IDENT, 0u);
}

TEST(CurveHandles, Values) {
    EXPECT_TRUE(Near(CatmullRomTangent(Point3(0, 0, 0), Point3(1, 0, 0), Point3(2, 0, 0)), Point3(1.33f, 0, 0)));
    // The factor is 0.333 and not 1/3: 3 becomes 0.999, which the tolerance tells apart from 1.
    // The next check likewise scales (4, 0, -1) by 0.666.
    EXPECT_TRUE(Near(ThirdPoint(Point3(0, 0, 0), Point3(3, 0, 6)), Point3(0.999f, 0, 1.998f)));
    // b - (0.75 a + 0.25 c) = (4, 0, 0) - (0, 0, 1) = (4, 0, -1)
    EXPECT_TRUE(Near(EndTangentFromThreePoints(Point3(0, 0, 0), Point3(4, 0, 0), Point3(0, 0, 4)),
                     Point3(2.664f, 0, -0.666f)));
    // norm(c - a) = X, |c - b| = 5
    EXPECT_TRUE(Near(ChordTangent(Point3(0, 0, 0), Point3(1, 3, 0), Point3(5, 0, 0)), Point3(3, 3, 0)));
    // d = X, e = (0, 2, 0) mirrored stays (0, 2, 0): a + norm((2, -2, 0)) * 2 * 0.4
    const float k = 0.8f * kVeltrikSqrtHalf;
    EXPECT_TRUE(Near(ReflectedEndTangent(Point3(0, 0, 0), Point3(2, 0, 0), Point3(2, 2, 0)), Point3(k, -k, 0)));
    // e along d is reflected back: e = (1, 0, 0) gives r = (-1, 0, 0), handle straight along b - a
    EXPECT_TRUE(Near(ReflectedEndTangent(Point3(0, 0, 0), Point3(2, 0, 0), Point3(3, 0, 0)), Point3(0.8f, 0, 0)));
}

TEST(HSVToRGB, Values) {
    const struct {
        float h, s, v;
        Point3 rgb;
    } cases[] = {
        {1.0f, 1, 1, {1, 0, 0}},          {0.5f, 0, 0.3f, {0.3f, 0.3f, 0.3f}}, {0.0f, 1, 1, {1, 0, 0}},
        {1.0f / 6, 1, 1, {1, 1, 0}},      {2.0f / 6, 1, 1, {0, 1, 0}},         {0.5f, 1, 1, {0, 1, 1}},
        {4.0f / 6, 1, 1, {0, 0, 1}},      {5.0f / 6, 1, 1, {1, 0, 1}},         {1.0f / 12, 1, 1, {1, 0.5f, 0}},
        {0.75f, 0.5f, 0.8f, {0.6f, 0.4f, 0.8f}}, {0.2f, -1, 0.6f, {0.6f, 0.6f, 0.6f}}, {1.5f, 1, 1, {1, 0, 0}},
    };
    for (const auto& c : cases) {
        Point3 out;
        HSVToRGB(out, c.h, c.s, c.v);
        EXPECT_TRUE(Near(out, c.rgb)) << c.h << " " << c.s << " " << c.v;
    }
    // Hues that are no hue at all still give a colour.
    for (float bad : {-0.4f, -1e30f, NAN, INFINITY, -INFINITY}) EXPECT_TRUE(Finite(HSVToRGB(bad, 1, 1))) << bad;
}

TEST(ApplyGammaToColor, RaisesToOneOverGamma) {
    Point3 c(0.25f, 0.5f, 1.0f);
    // Source and destination are the same object, so a component must be read before it is
    // overwritten. Gamma 2 takes square roots, 0.25 to 0.5; gamma 0.5 below squares, 0.25 to
    // 0.0625.
    ApplyGammaToColor(c, c, 2.0f);  // in place
    EXPECT_TRUE(Near(c, Point3(0.5f, kVeltrikSqrtHalf, 1.0f)));
    Point3 out;
    ApplyGammaToColor(out, Point3(0.25f, 0.5f, 0.0f), 0.5f);
    EXPECT_TRUE(Near(out, Point3(0.0625f, 0.25f, 0.0f)));
}

}  // namespace
