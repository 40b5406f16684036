// Composition, decomposition, mirror helpers and scalar helpers.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "maths_test_util.h"

namespace {

// Turned about all three axes by different amounts, so that a swapped row, a wrong sign or a wrong
// order of factors shows up when matrices are compared.
const Quat kTilt = QuatRotationX(0.3f) * QuatRotationY(-0.7f) * QuatRotationZ(1.1f);
// Unequal factors along turned axes: as a matrix this has off-diagonal terms, so it is more than a
// scale of each row. The factors are all positive, so nothing here mirrors.
const ScaleValue kStretch(Point3(2.0f, 0.5f, 3.0f), QuatRotationZ(0.4f) * QuatRotationX(0.2f));

// Triple product of the first three rows; the translation row is not read. The sign is what the
// tests use: a mirror makes it negative. Rows (-1,0,0), (0,-1,0), (0,0,-1) give a cross product of
// (0,0,1) and so -1.
float Det(const Matrix3& m) { return DotProd(CrossProd(m.GetRow(0), m.GetRow(1)), m.GetRow(2)); }

TEST(ComposeTM, PositionOnlyIsIdentityWithTranslation) {
    // Starts from all zeros rather than identity, so a row that ComposeTM failed to write would
    // show.
    Matrix3 m(0);
    ComposeTM(Point3(1, 2, 3), Quat(), ScaleValue(Point3(1, 1, 1)), m);
    EXPECT_EQ(m.GetRow(0), Point3(1, 0, 0));
    EXPECT_EQ(m.GetRow(1), Point3(0, 1, 0));
    EXPECT_EQ(m.GetRow(2), Point3(0, 0, 1));
    EXPECT_EQ(m.GetRow(3), Point3(1, 2, 3));
    // With the bit left set the matrix would claim to have no translation while row 3 holds (1, 2,
    // 3).
    EXPECT_EQ(m.GetIdentFlags() & POS_IDENT, 0u);

    // Even a zero position is written, so the position-identity bit is clear.
    ComposeTM(Point3(), Quat(), ScaleValue(), m);
    EXPECT_EQ(m.GetIdentFlags() & POS_IDENT, 0u);
}

TEST(ComposeTM, StretchThenRotationThenTranslation) {
    const Point3 pos(4, -5, 6);
    Matrix3 m;
    ComposeTM(pos, kTilt, kStretch, m);
    // Points are row vectors, multiplied from the left, so the leftmost factor acts first:
    // stretch, then rotation, then translation. Reversing the product would stretch and turn the
    // position as well.
    const Matrix3 expected = ScaleValueMatrix(kStretch) * RotateMatrix(kTilt) * TransMatrix(pos);
    EXPECT_TRUE(Near(m, expected));

    ComposeTMWithScale(pos, kTilt, Point3(2, 3, 4), m);
    EXPECT_TRUE(Near(m, ScaleMatrix(Point3(2, 3, 4)) * RotateMatrix(kTilt) * TransMatrix(pos)));

    // The X axis is stretched by 2, turned a quarter counter-clockwise about Z onto Y, then moved.
    const float angles[3] = {0.0f, 0.0f, kVeltrikPi / 2};
    ComposeTMFromEuler(Point3(1, 0, 0), angles, ScaleValue(Point3(2, 1, 1)), m);
    // Traced: (1, 0, 0) stretches to (2, 0, 0), turns to (0, 2, 0) and moves by (1, 0, 0) to (1,
    // 2, 0). Turning before stretching would give (1, 1, 0) instead.
    EXPECT_TRUE(Near(Point3(1, 0, 0) * m, Point3(1, 2, 0)));
}

TEST(DecomposeTM, RoundTripsThroughComposeTM) {
    Matrix3 m;
    ComposeTM(Point3(4, -5, 6), kTilt, kStretch, m);
    Point3 pos;
    Quat rot;
    ScaleValue sv;
    DecomposeTM(m, pos, rot, sv);
    EXPECT_TRUE(Near(pos, Point3(4, -5, 6)));
    // A quaternion and its negation are the same rotation, so the components themselves are not
    // compared.
    EXPECT_TRUE(SameRotation(rot, kTilt));
    // One stretch can be written with its factors in another order and its frame turned to match;
    // only the matrix it makes is unique.
    EXPECT_TRUE(Near(ScaleValueToTM(sv), ScaleValueToTM(kStretch)));
    Matrix3 back;
    ComposeTM(pos, rot, sv, back);
    EXPECT_TRUE(Near(back, m));

    float angles[3];
    // The middle angle is well inside a quarter turn, away from the position where the first and
    // last angles merge, so the same three angles can be expected back.
    const float in[3] = {0.2f, -0.4f, 1.3f};
    ComposeTMFromEuler(Point3(1, 2, 3), in, ScaleValue(Point3(1, 2, 1)), m);
    DecomposeTMToEuler(m, pos, angles, sv);
    EXPECT_TRUE(Near(Point3(angles), Point3(in)));
    // Compared factor by factor, so the 2 has to come back on Y and not merely as one of three
    // factors in some turned frame.
    EXPECT_TRUE(Near(sv.s, Point3(1, 2, 1)));
    EXPECT_TRUE(Near(pos, Point3(1, 2, 3)));
}

TEST(DecomposeTM, DropsTheMirror) {
    // The determinant is -1. Neither a rotation nor factors of zero or more can express that, so
    // the round trip below can't return this matrix; the test pins down what is kept and what is
    // lost.
    const Matrix3 mirrored = ScaleMatrix(Point3(-1, 1, 1)) * RotateZMatrix(0.3f) * TransMatrix(Point3(1, 2, 3));
    Point3 pos;
    Quat rot;
    ScaleValue sv;
    DecomposeTM(mirrored, pos, rot, sv);
    EXPECT_GE(sv.s.x, 0.0f);
    EXPECT_GE(sv.s.y, 0.0f);
    EXPECT_GE(sv.s.z, 0.0f);
    Matrix3 back;
    ComposeTM(pos, rot, sv, back);
    EXPECT_GT(Det(back), 0.0f);
    EXPECT_TRUE(Near(back.GetRow(3), Point3(1, 2, 3)));
    // Turning an axis over leaves its length at 1, so the rows keep their lengths although the
    // handedness changes.
    EXPECT_TRUE(Near(GetTMRowLengths(back), Point3(1, 1, 1)));

    ScaleValue only;
    GetTMScaleValue(only, mirrored);
    EXPECT_TRUE(Near(only.s, sv.s));
}

TEST(AffinePartsToTM, KeepsTheMirror) {
    Matrix3 mirrored;
    ComposeTM(Point3(1, 2, 3), kTilt, kStretch, mirrored);
    // A factor on the left acts on the rows: row 1 is negated, the translation stays, and the
    // determinant changes sign.
    mirrored = ScaleMatrix(Point3(1, -1, 1)) * mirrored;
    AffineParts parts;
    decomp_affine(mirrored, &parts);
    // The mirror is held as a sign apart from the rotation and the stretch. AffinePartsToTM has
    // that sign to work with, which a position, rotation and ScaleValue alone do not carry.
    EXPECT_EQ(parts.f, -1.0f);
    Matrix3 back(0);
    AffinePartsToTM(parts, back);
    EXPECT_TRUE(Near(back, mirrored, 2e-5f));
}

TEST(SetTMRotation, ReplacesRotationKeepsTranslationStretchAndMirror) {
    Matrix3 m;
    ComposeTM(Point3(7, 8, 9), kTilt, kStretch, m);
    const Quat q = QuatRotationY(0.9f);
    SetTMRotation(q, m);
    Matrix3 expected;
    ComposeTM(Point3(7, 8, 9), q, kStretch, expected);
    EXPECT_TRUE(Near(m, expected, 2e-5f));

    // A uniform mirror survives: R(q) * S(-1, -1, -1) * T.
    Matrix3 mirrored = ScaleMatrix(Point3(-1, -1, -1)) * TransMatrix(Point3(1, 2, 3));
    SetTMRotation(q, mirrored);
    const Matrix3 r = QuatToTM(q);
    // Negating all three axes commutes with every rotation, so the expected rows are simply those
    // of R(q) negated, while row 3 stays as it was.
    EXPECT_TRUE(Near(mirrored, Rows(-r.GetRow(0), -r.GetRow(1), -r.GetRow(2), Point3(1, 2, 3))));
    EXPECT_LT(Det(mirrored), 0.0f);
}

TEST(ApplyScaleValue, UnitFactorsOnlyOrthogonalize) {
    const Matrix3 rot = RotateZMatrix(0.5f);
    // The factor 3 is there to be removed: ApplyScaleValue replaces the stretch a matrix has
    // instead of multiplying onto it.
    Matrix3 m = ScaleMatrix(Point3(3, 3, 3)) * rot * TransMatrix(Point3(1, 2, 3));
    // Unit factors in a turned frame change nothing beyond removing the stretch.
    ApplyScaleValue(ScaleValue(Point3(1, 1, 1), QuatRotationX(0.3f)), m);
    EXPECT_TRUE(Near(m, rot * TransMatrix(Point3(1, 2, 3))));

    // The previous call left a pure rotation and translation, so only row 0 doubles; the position
    // stays at (1, 2, 3).
    ApplyScaleValue(ScaleValue(Point3(2, 1, 1)), m);
    EXPECT_TRUE(Near(m, ScaleMatrix(Point3(2, 1, 1)) * rot * TransMatrix(Point3(1, 2, 3))));
}

TEST(ScaleValueToTM, IdentityFrameIsPlainScale) {
    Matrix3 m;
    ScaleValueToTM(m, ScaleValue(Point3(2, 3, 4)));
    EXPECT_EQ(m, ScaleMatrix(Point3(2, 3, 4)));
    // In a frame turned a quarter about Z the X and Y factors trade places.
    ScaleValueToTM(m, ScaleValue(Point3(2, 3, 4), QuatRotationZ(kVeltrikPi / 2)));
    // Traced for X: the inverse turn takes (1, 0, 0) onto the Y axis, the Y factor makes it 3
    // long, and the turn brings it back as (3, 0, 0).
    EXPECT_TRUE(Near(m, ScaleMatrix(Point3(3, 2, 4))));
}

// With the scale ahead of the rotation each row is a unit row of the rotation times its own
// factor. The row lengths are therefore 2, 3 and 4, and the rows divided by them are the rotation;
// this holds only without shear.
TEST(DecomposeTMRowScale, RowsGiveScaleRotationAndPosition) {
    Matrix3 m;
    ComposeTMWithScale(Point3(1, 2, 3), kTilt, Point3(2, 3, 4), m);
    const Matrix3 before = m;
    Point3 pos, scale;
    Quat rot;
    DecomposeTMRowScale(m, pos, rot, scale);
    EXPECT_EQ(m, before);
    EXPECT_TRUE(Near(pos, Point3(1, 2, 3)));
    EXPECT_TRUE(Near(scale, Point3(2, 3, 4)));
    EXPECT_TRUE(SameRotation(rot, kTilt));
    // The scale is still in the matrix here, so the conversion has to remove it itself before
    // reading the rotation.
    EXPECT_TRUE(SameRotation(OrthoMatrixToQuat(m), kTilt));
}

TEST(NegateTMPos, NegatesOneComponent) {
    const struct {
        void (*fn)(Matrix3&);
        Point3 expected;
    } cases[] = {{NegateTMPosX, {-1, 2, 3}}, {NegateTMPosY, {1, -2, 3}}, {NegateTMPosZ, {1, 2, -3}}};
    for (const auto& c : cases) {
        Matrix3 m = RotateYMatrix(0.2f) * TransMatrix(Point3(1, 2, 3));
        const Matrix3 before = m;
        c.fn(m);
        // Compared exactly, since changing a sign involves no rounding.
        EXPECT_EQ(m.GetRow(3), c.expected);
        EXPECT_EQ(m.GetRow(0), before.GetRow(0));
        EXPECT_EQ(m.GetIdentFlags() & POS_IDENT, 0u);
    }
}

TEST(NegateTMEuler, NegatesOneAngleKeepsStretchAndTranslation) {
    const float a = DegToRad(30.0f);
    Matrix3 m = RotateYMatrix(a) * TransMatrix(Point3(1, 2, 3));
    NegateTMEulerY(m);
    EXPECT_TRUE(Near(m, RotateYMatrix(-a) * TransMatrix(Point3(1, 2, 3))));
    EXPECT_EQ(m.GetIdentFlags() & POS_IDENT, 0u);

    // Three different angles, none of them zero, so negating the wrong one gives a visibly
    // different matrix.
    const float in[3] = {0.1f, 0.2f, 0.3f};
    const struct {
        void (*fn)(Matrix3&);
        int axis;
    } cases[] = {{NegateTMEulerX, 0}, {NegateTMEulerY, 1}, {NegateTMEulerZ, 2}};
    for (const auto& c : cases) {
        Matrix3 s;
        // A uniform scale commutes with the rotation, so the same stretch is expected whichever
        // angle is negated.
        ComposeTMFromEuler(Point3(4, 5, 6), in, ScaleValue(Point3(2, 2, 2)), s);
        c.fn(s);
        float out[3] = {in[0], in[1], in[2]};
        out[c.axis] = -out[c.axis];
        Matrix3 expected;
        ComposeTMFromEuler(Point3(4, 5, 6), out, ScaleValue(Point3(2, 2, 2)), expected);
        EXPECT_TRUE(Near(s, expected)) << "axis " << c.axis;
    }

    // An axis outside 0-2 negates nothing and writes nothing out of bounds.
    Matrix3 r = RotateXMatrix(0.4f) * TransMatrix(Point3(1, 1, 1));
    NegateTMEulerAxis(r, 7);
    NegateTMEulerAxis(r, -1);
    EXPECT_TRUE(Near(r, RotateXMatrix(0.4f) * TransMatrix(Point3(1, 1, 1))));
}

TEST(NegateTMScale, NegatesOneFactorKeepsRotationAndTranslation) {
    const struct {
        void (*fn)(Matrix3&);
        Point3 expected;
    } cases[] = {{NegateTMScaleX, {-2, 3, 4}}, {NegateTMScaleY, {2, -3, 4}}, {NegateTMScaleZ, {2, 3, -4}}};
    for (const auto& c : cases) {
        Matrix3 m, expected;
        ComposeTMWithScale(Point3(1, 2, 3), kTilt, Point3(2, 3, 4), m);
        c.fn(m);
        ComposeTMWithScale(Point3(1, 2, 3), kTilt, c.expected, expected);
        EXPECT_TRUE(Near(m, expected, 2e-5f)) << Show(c.expected);
        // Starting from factors 2, 3 and 4 the determinant is 24; one negated factor makes it -24.
        // Near alone compares the elements, this confirms the handedness.
        EXPECT_LT(Det(m), 0.0f);
    }
}

TEST(MakeIdentityTM, ResetsAnyMatrix) {
    Matrix3 m = ScaleMatrix(Point3(2, 3, 4)) * TransMatrix(Point3(1, 2, 3));
    // The returned reference is the argument itself, not a copy, so calls can be chained.
    EXPECT_EQ(&MakeIdentityTM(m), &m);
    EXPECT_TRUE(m.IsIdentity());
}

// Every function that reads a matrix stays finite on a zero (fully collapsed) matrix.
TEST(DegenerateMatrices, ZeroMatrixNeverBreaks) {
    const Matrix3 zero(0);
    Point3 pos, scale;
    Quat rot;
    ScaleValue sv;
    float angles[3];
    // No row has a direction to normalize, so no particular rotation is expected, only finite
    // numbers.
    DecomposeTM(zero, pos, rot, sv);
    EXPECT_TRUE(Finite(pos) && Finite(rot) && Finite(sv.s) && Finite(sv.q));
    DecomposeTMToEuler(zero, pos, angles, sv);
    EXPECT_TRUE(Finite(Point3(angles)) && Finite(sv.s));
    DecomposeTMRowScale(zero, pos, rot, scale);
    EXPECT_TRUE(Finite(rot));
    EXPECT_EQ(scale, Point3(0, 0, 0));
    EXPECT_TRUE(Finite(GetTMScaleValue(zero).s));
    EXPECT_TRUE(Finite(OrthoMatrixToQuat(zero)));
    EXPECT_TRUE(Finite(TMToEulerPoint3(zero)));
    EXPECT_TRUE(Finite(InterpolateTM(zero, zero, 0.5f)));
    EXPECT_TRUE(Finite(InterpolateTM(zero, RotateZMatrix(1.0f), 0.5f)));

    void (*inPlace[])(Matrix3&) = {NegateTMEulerX, NegateTMEulerY, NegateTMEulerZ, NegateTMScaleX, NegateTMScaleY,
                                   NegateTMScaleZ, NegateTMPosX,   NegateTMPosY,   NegateTMPosZ};
    for (auto fn : inPlace) {
        // A fresh zero matrix for each function, so that one function's result can't hide the
        // failure of the next.
        Matrix3 m(0);
        fn(m);
        EXPECT_TRUE(Finite(m)) << Show(m);
    }
    Matrix3 m(0);
    SetTMRotation(QuatRotationX(1.0f), m);
    EXPECT_TRUE(Finite(m));
    m = zero;
    ApplyScaleValue(ScaleValue(Point3(2, 2, 2)), m);
    EXPECT_TRUE(Finite(m));

    // A matrix with one collapsed row (a flattened scale) decomposes too.
    const Matrix3 flat = ScaleMatrix(Point3(1, 0, 2)) * RotateZMatrix(0.3f);
    DecomposeTM(flat, pos, rot, sv);
    EXPECT_TRUE(Finite(rot) && Finite(sv.s));
    EXPECT_TRUE(Finite(OrthoMatrixToQuat(flat)));
}

TEST(ScalarHelpers, WorkedValues) {
    // A denominator smaller in size than eps is replaced by eps itself, which is positive: the
    // result is 1000, not -1000.
    EXPECT_FLOAT_EQ(SafeDivide(1.0f, -0.0001f, 0.001f), 1000.0f);
    EXPECT_FLOAT_EQ(SafeDivide(1.0f, 0.001f, 0.001f), 1000.0f);  // eps is not greater: divides by den itself
    EXPECT_FLOAT_EQ(SafeDivide(1.0f, 0.0f, 0.0001f), 10000.0f);
    EXPECT_FLOAT_EQ(SafeDivide(3.0f, -2.0f, 0.001f), -1.5f);
    // No comparison with NaN is true, so eps does not take its place and the NaN passes through to
    // the result.
    EXPECT_TRUE(std::isnan(SafeDivide(1.0f, NAN, 0.001f)));

    // A plain fmod keeps the sign of the dividend and gives -1 here; one period added makes 359.
    // For -720 the remainder is zero, and the result must be 0 rather than a full 360.
    EXPECT_FLOAT_EQ(FModPositive(-1.0f, 360.0f), 359.0f);
    EXPECT_FLOAT_EQ(FModPositive(725.0f, 360.0f), 5.0f);
    EXPECT_FLOAT_EQ(FModPositive(-720.0f, 360.0f), 0.0f);

    EXPECT_EQ(ModPositive(-1, 5), 4);
    EXPECT_EQ(ModPositive(7, 5), 2);
    EXPECT_EQ(ModPositive(-10, 5), 0);
    EXPECT_EQ(ModPositive(1, -5), -4);  // the formula as it stands for a negative count

    // The bounds are crossed here, low 10 and high 0, and the low one wins.
    EXPECT_FLOAT_EQ(ClampFloat(5.0f, 10.0f, 0.0f), 10.0f);
    EXPECT_FLOAT_EQ(ClampFloat(-1.0f, 0.0f, 1.0f), 0.0f);
    EXPECT_FLOAT_EQ(ClampFloat(2.0f, 0.0f, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(ClampFloat(0.5f, 0.0f, 1.0f), 0.5f);
    EXPECT_FLOAT_EQ(Square(-3.0f), 9.0f);
    EXPECT_EQ(MinInt(2, 3), 2);
    EXPECT_EQ(GreaterInt(2, 3), 3);
    EXPECT_FLOAT_EQ(MinOfFloats(2, 1), 1.0f);
    EXPECT_FLOAT_EQ(MinFloat(2, 1), 1.0f);
    EXPECT_FLOAT_EQ(GreaterFloat(1, 2), 2.0f);
}

// Ties are told apart with +0 and -0, which compare equal.
// Colour channels to bytes: rounded with the bias, held to a byte past either end of the range.
TEST(ScalarHelpers, ColorChannelsSaturate) {
    // Worked rows: 0.5 * 255 is 127.5, which gives 128 with a bias of 0.5 and 127 with none.
    // 3.4e38 * 255 overflows a float to infinity and still has to end at 255. Converting such a
    // value, or NaN, straight to an integer is undefined, so the limits must apply first.
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float c, bias;
        unsigned byte;
    } rows[] = {
        {0.0f, 0.5f, 0},      {1.0f, 0.5f, 255},  {0.5f, 0.5f, 128}, {0.5f, 0.0f, 127}, {0.999f, 0.0f, 254},
        {1.5f, 0.5f, 255},    {-0.5f, 0.5f, 0},   {1e30f, 0.5f, 255}, {-1e30f, 0.5f, 0},
        {3.4e38f, 0.0f, 255}, {inf, 0.5f, 255},   {-inf, 0.5f, 0},    {std::nanf(""), 0.5f, 0},
    };
    for (const auto& r : rows)
        EXPECT_EQ(ColorChannelToByte(r.c, r.bias), r.byte) << r.c << " + " << r.bias;
}

TEST(ScalarHelpers, TieGoesToTheDocumentedArgument) {
    EXPECT_FALSE(std::signbit(MinOfFloats(0.0f, -0.0f)));  // first
    EXPECT_TRUE(std::signbit(MinFloat(0.0f, -0.0f)));      // second
    EXPECT_TRUE(std::signbit(GreaterFloat(0.0f, -0.0f)));  // second
}

TEST(ScalarHelpers, ModPositiveNeverTraps) {
    EXPECT_EQ(ModPositive(5, 0), 0);
    // The quotient would be one more than INT_MAX, which traps on some processors even though the
    // remainder is 0.
    EXPECT_EQ(ModPositive(INT_MIN, -1), 0);
    EXPECT_EQ(ModPositive(INT_MAX - 1, INT_MAX), INT_MAX - 1);  // (a mod b) + b would overflow 32 bits
    // INT_MIN is -INT_MAX - 1, so its remainder is -1, and adding INT_MAX gives INT_MAX - 1.
    EXPECT_EQ(ModPositive(INT_MIN, INT_MAX), INT_MAX - 1);
}

TEST(Point3Helpers, FillZeroCopy) {
    Point3 p;
    EXPECT_EQ(MakePoint3(1, 2, 3), Point3(1, 2, 3));
    EXPECT_EQ(&MakePoint3(p, 4, 5, 6), &p);
    EXPECT_EQ(p, Point3(4, 5, 6));
    ZeroPoint3(p);
    EXPECT_EQ(p, Point3(0, 0, 0));
    const float a[4] = {7, 8, 9, 10};
    // Starts inside the array: exactly three floats are read, and the 7 and 10 around them must
    // not appear.
    CopyPoint3FromArray(p, a + 1);
    EXPECT_EQ(p, Point3(8, 9, 10));
}

}  // namespace

// ---------------------------------------------------------------- the shortcut of DecomposeTMFast
namespace {

// The first three flags steer RandomMatrix; simple is the answer expected of DecomposeTMSimple,
// true just for the kinds with neither shear nor mirror.
struct FastCase {
    const char* what;
    bool shear;   // off-diagonal terms ahead of the rotation
    bool mirror;  // one axis turned over
    bool uniform; // the same factor on every axis
    bool simple;  // DecomposeTMSimple takes it
};

// A random rotation with a scale of the case's kind, then moved.
Matrix3 RandomMatrix(std::mt19937& rng, const FastCase& c) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f), factor(0.2f, 5.0f);
    Point3 axis(unit(rng), unit(rng), unit(rng));
    // A very short axis has no reliable direction to normalize, so a fixed one takes its place.
    if (Length(axis) < 0.1f) axis = Point3(0.3f, 0.4f, 0.5f);
    const Quat q = QFromAngAxis(3.0f * unit(rng), Normalize(axis));
    Point3 k(factor(rng), factor(rng), factor(rng));
    if (c.uniform) k = Point3(k.x, k.x, k.x);
    Matrix3 m = ScaleMatrix(k);
    if (c.shear) {
        // Row 0 gains some Y and row 2 some X, so the rows stop being perpendicular. The
        // determinant remains k.x * k.y * k.z, above zero, so shear by itself never mirrors.
        m.SetRow(0, m.GetRow(0) + Point3(0.0f, 0.6f * unit(rng), 0.0f));
        m.SetRow(2, m.GetRow(2) + Point3(0.5f * unit(rng), 0.0f, 0.0f));
    }
    if (c.mirror) m.SetRow(1, -m.GetRow(1));
    m = m * RotateMatrix(q);
    // Set after the product, so the rotation does not turn the position.
    m.SetTrans(Point3(10.0f * unit(rng), 10.0f * unit(rng), 10.0f * unit(rng)));
    return m;
}

}  // namespace

TEST(DecomposeTMFast, AgreesWithTheFullDecompositionOnRandomMatrices) {
    const FastCase cases[] = {
        {"rotation with a scale", false, false, false, true},
        {"rotation with a uniform scale", false, false, true, true},
        {"sheared", true, false, false, false},
        {"mirrored", false, true, false, false},
        {"sheared and mirrored", true, true, false, false},
    };
    // A fixed seed: the case and number in a failure's trace lead to the same matrix on the next
    // run.
    std::mt19937 rng(1234);
    for (const FastCase& c : cases) {
        for (int i = 0; i < 200; ++i) {
            SCOPED_TRACE(std::string(c.what) + " #" + std::to_string(i));
            const Matrix3 m = RandomMatrix(rng, c);
            Point3 p0, p1;
            Quat q0, q1;
            ScaleValue k0, k1;
            DecomposeTM(m, p0, q0, k0);
            DecomposeTMFast(m, p1, q1, k1);
            Point3 ps;
            Quat qs;
            ScaleValue ks;
            // Agreement alone would not tell whether the shortcut was used or the full
            // decomposition did the work, so the choice is checked too.
            EXPECT_EQ(DecomposeTMSimple(m, ps, qs, ks), c.simple);
            EXPECT_TRUE(Near(p1, p0));
            EXPECT_TRUE(SameRotation(q1, q0, 2e-5f));
            // The stretch as a matrix: equal factors leave the axes free, the matrix is the same.
            const float size = std::max({k0.s.x, k0.s.y, k0.s.z});
            EXPECT_TRUE(Near(ScaleValueToTM(k1), ScaleValueToTM(k0), 2e-5f * size));
            if (!c.uniform) {
                EXPECT_TRUE(Near(k1.s, k0.s, 2e-5f * size));
                // The looser tolerance is for the axes: when two factors lie close together, a
                // tiny change in the matrix turns them noticeably.
                EXPECT_TRUE(SameRotation(k1.q, k0.q, 2e-4f));
            }
            Matrix3 back0, back1;
            ComposeTM(p0, q0, k0, back0);
            ComposeTM(p1, q1, k1, back1);
            EXPECT_TRUE(Near(back1, back0, 5e-5f * size));
        }
    }
}

TEST(DecomposeTMFast, RowsPerpendicularWithinRoundingStillTakeTheShortcut) {
    // A chain of float products keeps its rows perpendicular only to a few roundings.
    Matrix3 m;
    for (int i = 0; i < 50; ++i)
        m = m * RotateMatrix(QFromAngAxis(0.37f, Normalize(Point3(1.0f, 2.0f, float(i % 3)))));
    // Scaling ahead of the rotation changes the lengths of the rows but not their directions, so
    // they stay as perpendicular as the chain left them.
    m.PreScale(Point3(1.5f, 0.5f, 2.0f));
    Point3 p;
    Quat q;
    ScaleValue k;
    EXPECT_TRUE(DecomposeTMSimple(m, p, q, k));
    Point3 p0;
    Quat q0;
    ScaleValue k0;
    DecomposeTM(m, p0, q0, k0);
    EXPECT_TRUE(SameRotation(q, q0));
    EXPECT_TRUE(Near(k.s, k0.s));

    // Collapsed axes and numbers that are not finite are never taken.
    EXPECT_FALSE(DecomposeTMSimple(ScaleMatrix(Point3(1.0f, 0.0f, 1.0f)), p, q, k));
    Matrix3 bad;
    bad.SetRow(0, Point3(std::nanf(""), 0.0f, 0.0f));
    EXPECT_FALSE(DecomposeTMSimple(bad, p, q, k));
}

// A rotation with one scale factor, mirrored or not, carries no shear or unequal scale onto what lies under it.
TEST(UniformScaleTM, RotationsWithOneScaleFactorOnly) {
    Matrix3 turned = RotateXMatrix(0.4f) * RotateZMatrix(-1.1f);
    turned.SetTrans(Point3(5.0f, -3.0f, 2.0f));
    EXPECT_TRUE(UniformScaleTM(turned));
    // A uniform scale keeps the rows perpendicular and equally long on either side of the
    // rotation. It scales the translation as well, which has no bearing on the answer.
    EXPECT_TRUE(UniformScaleTM(turned * ScaleMatrix(Point3(2.0f, 2.0f, 2.0f))));
    EXPECT_TRUE(UniformScaleTM(turned * ScaleMatrix(Point3(-0.5f, -0.5f, -0.5f))));
    // Unequal scale along the rows' own axes, and a turned child of it (sheared).
    EXPECT_FALSE(UniformScaleTM(ScaleMatrix(Point3(1.0f, 1.0f, 1.05f))));
    // Here the scale follows the rotation, so it stretches along world Z and tilts the rows out of
    // perpendicular; in the line above they only differ in length.
    EXPECT_FALSE(UniformScaleTM(turned * ScaleMatrix(Point3(1.0f, 1.0f, 1.05f))));
    // The three lengths are equal, but zero rows hold no rotation.
    EXPECT_FALSE(UniformScaleTM(ScaleMatrix(Point3(0.0f, 0.0f, 0.0f))));
    Matrix3 bad;
    bad.SetRow(1, Point3(0.0f, std::nanf(""), 0.0f));
    EXPECT_FALSE(UniformScaleTM(bad));
}

namespace {

// Stricter than ==: +0 and -0 differ, and a NaN matches a NaN of the same bits. The identity flags
// are compared too, since equal rows can carry different flags. Overload resolution prefers this
// to the template below for a Matrix3.
bool SameBytes(const Matrix3& a, const Matrix3& b) {
    return std::memcmp(a.GetAddr(), b.GetAddr(), 4 * sizeof(Point3)) == 0 && a.GetIdentFlags() == b.GetIdentFlags();
}
template <class T>
bool SameBytes(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

}  // namespace

// The stretch, the rotation of an orthogonalized matrix and the stretch as a matrix are the bytes of the host's
// decomposition, of Orthogonalize then Quat, and of R(conjugate) * S * R, which they take apart without building
// all of them; over stretched, sheared, mirrored and collapsed matrices and quaternions not of unit length, zero,
// huge or not numbers.
TEST(DecompositionShortcuts, AreTheBytesOfTheFullComputations) {
    const FastCase cases[] = {
        {"rotation with a scale", false, false, false, true},
        {"sheared", true, false, false, false},
        {"mirrored", false, true, false, false},
        {"sheared and mirrored", true, true, false, false},
    };
    std::vector<Matrix3> matrices = {Matrix3(), ScaleMatrix(Point3(1.0f, 0.0f, 1.0f)), Matrix3(0)};
    std::mt19937 rng(99);
    for (const FastCase& c : cases)
        for (int i = 0; i < 100; ++i) matrices.push_back(RandomMatrix(rng, c));
    Matrix3 notNumber;
    notNumber.SetRow(1, Point3(0.0f, std::nanf(""), 1.0f));
    matrices.push_back(notNumber);
    for (size_t i = 0; i < matrices.size(); ++i) {
        SCOPED_TRACE("matrix #" + std::to_string(i));
        const Matrix3& m = matrices[i];
        AffineParts parts;
        decomp_affine(m, &parts);
        const ScaleValue sv = GetTMScaleValue(m);
        EXPECT_TRUE(SameBytes(sv.s, parts.k) && SameBytes(sv.q, parts.u));
        // Orthogonalize works in place, so it gets a copy and m stays as it was for the calls that
        // follow.
        Matrix3 ortho = m;
        ortho.Orthogonalize();
        const Quat full(ortho);
        const Quat q = OrthoMatrixToQuat(m);
        Point3 p;
        Quat r;
        ScaleValue k;
        // When the shortcut applies, the quaternion comes from the rows directly and may differ in
        // its last bits, so equal bytes are demanded only when it declines.
        if (!DecomposeTMSimple(m, p, r, k))  // the other path is the rows' own quaternion
            EXPECT_TRUE(SameBytes(q, full)) << Show(q) << " vs " << Show(full);
    }
    // The extremes aim at the squares in a length: 1e-20 squared falls below the normal float
    // range, and 1e20 squared overflows to infinity. The negative zeros matter because bytes are
    // compared.
    std::vector<Quat> quats = {Quat(), Quat(0.0f, 0.0f, 0.0f, -1.0f), Quat(0.0f, 0.0f, 0.0f, 0.0f),
                               Quat(-0.0f, 0.0f, 0.6f, 0.8f), Quat(2.0f, 0.0f, 0.0f, 0.0f),
                               Quat(1e-20f, 0.0f, 0.0f, 1e-20f), Quat(1e20f, 1e20f, 0.0f, 0.0f),
                               Quat(std::nanf(""), 0.0f, 0.0f, 1.0f), Quat(0.0f, -0.0f, 0.0f, -0.5f)};
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int i = 0; i < 200; ++i) quats.emplace_back(unit(rng), unit(rng), unit(rng), 1.5f * unit(rng));
    for (const Quat& q : quats)
        for (const Point3& s : {Point3(2.0f, 0.5f, 3.0f), Point3(-1.0f, 1.0f, 0.0f), Point3(1.0f, 1.0f, 1.0f)}) {
            SCOPED_TRACE(Show(q) + " " + Show(s));
            Matrix3 full;
            full.SetScale(s);
            // An identity quaternion skips the products, so the reference keeps the exact bytes
            // and flags of a plain scale; multiplying by identity matrices could change a zero's
            // sign or the flags.
            if (!q.IsIdentity()) {
                Matrix3 rot, invRot;
                q.MakeMatrix(rot);
                q.Conjugate().MakeMatrix(invRot);
                full = invRot * full * rot;
            }
            EXPECT_TRUE(SameBytes(ScaleValueToTM(ScaleValue(s, q)), full));
        }
}
