// Polar decomposition and scale values.
#include "math_test_util.h"
#include <cstring>
#include <limits>

using namespace mathtest;

TEST(Decomposition, RandomProductsRecompose) {
    Rng rng(31);
    for (int i = 0; i < 300; ++i) {
        const bool mirror = i % 3 == 0;
        const ScaleValue stretch({rng.Uniform(0.1f, 4.0f), rng.Uniform(0.1f, 4.0f), rng.Uniform(0.1f, 4.0f)},
                                 i % 2 ? rng.Rotation() : Quat());
        const Quat q = rng.Rotation();
        const Point3 t = rng.Vec();
        Matrix3 m = ScaleValueMatrix(stretch) * RotateMatrix(q);
        if (mirror) m.Scale({-1, -1, -1});
        m.SetTrans(t);

        AffineParts parts;
        decomp_affine(m, &parts);
        EXPECT_EQ(parts.f, mirror ? -1.0f : 1.0f);
        EXPECT_EQ(parts.t, t);
        EXPECT_TRUE(SameRotation(parts.q, q, 5e-5f)) << i;
        EXPECT_NEAR(parts.q.Length(), 1.0f, 1e-6f);
        EXPECT_NEAR(parts.u.Length(), 1.0f, 1e-6f);
        EXPECT_TRUE(Near(AffinePartsMatrix(parts), m, 5e-5f * 4)) << i;
        // The stretch factors are the given ones in some order.
        float sum = 0, want = 0;
        for (int a = 0; a < 3; ++a) {
            EXPECT_GE(parts.k[a], 0.0f);
            sum += parts.k[a];
            want += stretch.s[a];
        }
        EXPECT_NEAR(sum, want, 1e-4f);
    }
}

// A stretch along the axes comes back as its factors with the identity stretch rotation.
TEST(Decomposition, AxisScaleTimesRotation) {
    Rng rng(32);
    for (int i = 0; i < 50; ++i) {
        const Point3 s(rng.Uniform(0.2f, 3.0f), rng.Uniform(0.2f, 3.0f), rng.Uniform(0.2f, 3.0f));
        const Quat q = rng.Rotation();
        Matrix3 m = ScaleMatrix(s) * RotateMatrix(q);
        m.SetTrans({1, 2, 3});
        AffineParts parts;
        decomp_affine(m, &parts);
        EXPECT_TRUE(Near(parts.k, s, 2e-5f));
        EXPECT_TRUE(SameRotation(parts.u, Quat(), 2e-5f));
        EXPECT_TRUE(SameRotation(parts.q, q, 2e-5f));
    }
    // A mirror on one axis: positive factors and f = -1.
    AffineParts parts;
    decomp_affine(ScaleMatrix({-1, 1, 1}), &parts);
    EXPECT_EQ(parts.f, -1.0f);
    EXPECT_TRUE(Near(parts.k, Point3(1, 1, 1), 1e-6f));
    EXPECT_TRUE(Near(AffinePartsMatrix(parts), ScaleMatrix({-1, 1, 1}), 1e-6f));
    // Composing without f drops the mirror.
    parts.f = 1.0f;
    EXPECT_EQ(AffinePartsMatrix(parts).Parity(), 0);
    // Identity stays exact.
    decomp_affine(Matrix3(), &parts);
    EXPECT_EQ(parts.k, Point3(1, 1, 1));
    EXPECT_TRUE(parts.q.IsIdentity());
    EXPECT_TRUE(parts.u.IsIdentity());
}

TEST(Decomposition, SingularMatricesStayFinite) {
    const Matrix3 cases[] = {
        Matrix3(0),
        ScaleMatrix({0, 1, 1}),
        ScaleMatrix({2, 0, 0}) * RotateXMatrix(1.0f),
        Matrix3(Point3(1, 1, 0), Point3(1, 1, 0), Point3(0, 0, 0), Point3(4, 5, 6)),
    };
    for (const Matrix3& m : cases) {
        AffineParts parts;
        decomp_affine(m, &parts);
        for (int a = 0; a < 3; ++a) {
            EXPECT_TRUE(std::isfinite(parts.k[a]));
            EXPECT_GE(parts.k[a], 0.0f);
        }
        EXPECT_NEAR(parts.q.Length(), 1.0f, 1e-5f);
        EXPECT_NEAR(parts.u.Length(), 1.0f, 1e-5f);
        EXPECT_EQ(parts.f, 1.0f);
        EXPECT_TRUE(Near(AffinePartsMatrix(parts), m, 1e-5f));
    }
}

TEST(Decomposition, ScaleValuesAndSpectralDecomp) {
    Rng rng(33);
    for (int i = 0; i < 50; ++i) {
        const ScaleValue sv({rng.Uniform(0.2f, 3.0f), rng.Uniform(0.2f, 3.0f), rng.Uniform(0.2f, 3.0f)},
                            rng.Rotation());
        const Matrix3 s = ScaleValueMatrix(sv);
        // inverse(R(q)) * S * R(q): symmetric, and its eigen decomposition gives it back.
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) EXPECT_NEAR(s[a][b], s[b][a], 1e-5f);
        Point3 k;
        Quat u;
        SpectralDecomp(s, k, u);
        EXPECT_TRUE(Near(ScaleValueMatrix(ScaleValue(k, u)), s, 2e-5f));
        // ApplyScaling puts the stretch ahead of the matrix.
        Matrix3 m = RotateMatrix(rng.Rotation());
        m.SetTrans({1, 2, 3});
        Matrix3 applied = m;
        ApplyScaling(applied, sv);
        EXPECT_TRUE(Near(applied, s * m, 1e-6f));
        EXPECT_EQ(applied.GetTrans(), Point3(1, 2, 3));
    }
    EXPECT_EQ(ScaleValueMatrix(ScaleValue(Point3(2, 3, 4))), ScaleMatrix({2, 3, 4}));
}

namespace {
// Leaves a pattern on the stack below the caller, where the next call's locals will lie.
[[gnu::noinline]] void ScribbleStack(unsigned char pattern)
{
    volatile unsigned char buf[4096];
    for (auto& b : buf)
        b = pattern;
}

AffineParts DecomposeAfter(unsigned char pattern, const Matrix3& m)
{
    ScribbleStack(pattern);
    AffineParts parts;
    decomp_affine(m, &parts);
    return parts;
}
}  // namespace

// A matrix that is not a number has no best eigenvector ordering; the answer must still be the same from call to
// call, whatever lay in memory before (a writer that compares two decompositions of one matrix relies on it).
TEST(Decomposition, NotANumberGivesTheSameAnswerEveryTime) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Matrix3& m : {Matrix3(Point3(nan, 0, 0), Point3(0, 1, 0), Point3(0, 0, 1), Point3(0, 0, 0)),
                             Matrix3(Point3(nan, nan, nan), Point3(nan, nan, nan), Point3(nan, nan, nan),
                                     Point3(1, 2, 3))}) {
        const AffineParts a = DecomposeAfter(0x3f, m);
        const AffineParts b = DecomposeAfter(0x40, m);
        EXPECT_EQ(std::memcmp(&a.k, &b.k, sizeof a.k), 0);
        EXPECT_EQ(std::memcmp(&a.u, &b.u, sizeof a.u), 0);
        EXPECT_EQ(std::memcmp(&a.q, &b.q, sizeof a.q), 0);
        EXPECT_EQ(a.f, b.f);
    }
}
