// Matrix3 operations, identity flags and singular-matrix safety.
#include "math_test_util.h"

#include <limits>

using namespace mathtest;

namespace {

Matrix3 RandomAffine(Rng& rng) {
    Matrix3 m = RotateMatrix(rng.Rotation());
    m.PreScale({rng.Uniform(0.2f, 3.0f), rng.Uniform(0.2f, 3.0f), rng.Uniform(0.2f, 3.0f)});
    m = m * RotateMatrix(rng.Rotation());  // adds shear-like stretch
    m.SetTrans(rng.Vec());
    return m;
}

}  // namespace

TEST(Matrix3Ops, TranslateScaleAndRowsFollowTheRowVectorConvention) {
    Matrix3 m = RotateZMatrix(HALFPI);
    m.Translate({1, 2, 3});  // after the rotation
    EXPECT_TRUE(Near(Point3(1, 0, 0) * m, Point3(1, 3, 3), 1e-6f));
    Matrix3 n = RotateZMatrix(HALFPI);
    n.PreTranslate({1, 2, 3});  // before the rotation
    EXPECT_TRUE(Near(Point3(0, 0, 0) * n, Point3(-2, 1, 3), 1e-6f));
    EXPECT_TRUE(Near(VectorTransform(Point3(1, 0, 0), n), Point3(0, 1, 0), 1e-6f));

    // Scale / PreScale: the translation is scaled only with the flag.
    struct Case {
        bool pre;
        BOOL trans;
        Point3 row0, row3;
    };
    const Case cases[] = {
        {false, FALSE, {2, 0, 0}, {1, 1, 1}},
        {false, TRUE, {2, 0, 0}, {2, 3, 4}},
        {true, FALSE, {2, 0, 0}, {1, 1, 1}},
        {true, TRUE, {2, 0, 0}, {2, 3, 4}},
    };
    for (const Case& c : cases) {
        Matrix3 s = TransMatrix({1, 1, 1});
        if (c.pre)
            s.PreScale({2, 3, 4}, c.trans);
        else
            s.Scale({2, 3, 4}, c.trans);
        EXPECT_EQ(s.GetRow(0), c.row0);
        EXPECT_EQ(s.GetRow(3), c.row3);
    }
    // Post-scaling scales columns, pre-scaling rows.
    Matrix3 r = RotateZMatrix(HALFPI);
    Matrix3 post = r, pre = r;
    post.Scale({2, 3, 4});
    pre.PreScale({2, 3, 4});
    EXPECT_TRUE(Near(post, r * ScaleMatrix({2, 3, 4}), 1e-6f));
    EXPECT_TRUE(Near(pre, ScaleMatrix({2, 3, 4}) * r, 1e-6f));
}

TEST(Matrix3Ops, IdentityFlags) {
    Matrix3 m;
    EXPECT_EQ(m.GetIdentFlags(), MAT_IDENT);
    EXPECT_TRUE(m.IsIdentity());
    m.SetTrans({1, 0, 0});
    EXPECT_EQ(m.GetIdentFlags(), ROT_IDENT | SCL_IDENT);
    m.NoTrans();
    EXPECT_EQ(m.GetIdentFlags(), MAT_IDENT);
    m.SetRow(1, {0, 1, 0});
    EXPECT_EQ(m.GetIdentFlags(), POS_IDENT);
    m.ValidateFlags();
    EXPECT_EQ(m.GetIdentFlags(), MAT_IDENT);

    struct Case {
        const char* name;
        Matrix3 m;
        DWORD flags;
    };
    const Case cases[] = {
        {"rotation", RotateXMatrix(0.5f), POS_IDENT | SCL_IDENT},
        {"scale", ScaleMatrix({1, 2, 3}), POS_IDENT | ROT_IDENT},
        {"mirror", ScaleMatrix({-1, 1, 1}), POS_IDENT},
        {"translation", TransMatrix({0, 0, 5}), ROT_IDENT | SCL_IDENT},
        {"zero", Matrix3(0), POS_IDENT},
        {"rotation x translation", RotateXMatrix(0.5f) * TransMatrix({1, 0, 0}), SCL_IDENT},
        {"scale x rotation", ScaleMatrix({1, 2, 3}) * RotateXMatrix(0.5f), POS_IDENT},
        {"translation x translation", TransMatrix({1, 0, 0}) * TransMatrix({-1, 0, 0}), ROT_IDENT | SCL_IDENT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.m.GetIdentFlags(), c.flags) << c.name;
        Matrix3 v = c.m;
        v.ValidateFlags();
        // ValidateFlags agrees, except that it sees the zero translation of the cancelled pair.
        const DWORD expected = std::string(c.name) == "translation x translation" ? MAT_IDENT : c.flags;
        EXPECT_EQ(v.GetIdentFlags(), expected) << c.name;
    }
    Matrix3 cleared = RotateXMatrix(1.0f);
    cleared.ClearIdentFlag(SCL_IDENT);
    EXPECT_EQ(cleared.GetIdentFlags(), POS_IDENT);
}

TEST(Matrix3Ops, InverseOfRandomAffineMatrices) {
    Rng rng(21);
    for (int i = 0; i < 100; ++i) {
        const Matrix3 m = RandomAffine(rng);
        EXPECT_TRUE(Near(m * Inverse(m), Matrix3(), 2e-5f));
        EXPECT_TRUE(Near(Inverse(m) * m, Matrix3(), 2e-5f));
        const Point3 p = rng.Vec();
        EXPECT_TRUE(Near(p * m * Inverse(m), p, 1e-4f));
    }
    // Tiny but regular matrices are inverted, not treated as singular.
    const Matrix3 tiny = ScaleMatrix({1e-4f, 1e-4f, 1e-4f});
    EXPECT_TRUE(Near(Inverse(tiny), ScaleMatrix({1e4f, 1e4f, 1e4f}), 1e-1f));
}

TEST(Matrix3Ops, SingularMatricesGiveDefinedResults) {
    // Zero matrix: inverse zero, orthogonalized identity, no NaN anywhere.
    Matrix3 zero(0);
    zero.SetTrans({1, 2, 3});
    const Matrix3 zi = Inverse(zero);
    EXPECT_TRUE(FiniteMatrix(zi));
    EXPECT_TRUE(Near(zi, Matrix3(0), 0.0f));
    Matrix3 zo = zero;
    zo.Orthogonalize();
    EXPECT_TRUE(Near(zo, TransMatrix({1, 2, 3}), 1e-6f));
    EXPECT_EQ(zero.Parity(), 0);

    // Collapsed axis: the pseudo-inverse keeps the other axes exact.
    const Matrix3 flat = ScaleMatrix({2, 4, 0}) * RotateZMatrix(0.3f);
    const Matrix3 fi = Inverse(flat);
    EXPECT_TRUE(FiniteMatrix(fi));
    const Point3 inPlane(3, -1, 0);
    EXPECT_TRUE(Near(inPlane * flat * fi, inPlane, 1e-5f));
    Matrix3 fo = flat;
    fo.Orthogonalize();
    EXPECT_TRUE(Near(fo, RotateZMatrix(0.3f), 1e-5f));

    // Rank one and NaN-free products.
    Matrix3 line(Point3(1, 1, 0), Point3(2, 2, 0), Point3(0, 0, 0), Point3(0, 0, 0));
    EXPECT_TRUE(FiniteMatrix(Inverse(line)));
    Matrix3 lo = line;
    lo.Orthogonalize();
    EXPECT_TRUE(FiniteMatrix(lo));
    EXPECT_NEAR(lo.Det(), 1.0f, 1e-5f);
}

TEST(Matrix3Ops, OrthogonalizeRemovesStretchAndKeepsMirror) {
    Rng rng(22);
    for (int i = 0; i < 50; ++i) {
        const Quat q = rng.Rotation();
        Matrix3 m = RotateMatrix(q);
        m.PreScale({rng.Uniform(0.1f, 5.0f), rng.Uniform(0.1f, 5.0f), rng.Uniform(0.1f, 5.0f)});
        m.SetTrans({1, 2, 3});
        Matrix3 o = m;
        o.Orthogonalize();
        Matrix3 expected = RotateMatrix(q);
        expected.SetTrans({1, 2, 3});
        EXPECT_TRUE(Near(o, expected, 2e-5f));
        EXPECT_TRUE(o.GetIdentFlags() & SCL_IDENT);
    }
    Matrix3 mirror = ScaleMatrix({-2, 1, 1}) * RotateYMatrix(0.4f);
    EXPECT_EQ(mirror.Parity(), 1);
    mirror.Orthogonalize();
    EXPECT_EQ(mirror.Parity(), 1);
    EXPECT_TRUE(Near(mirror, ScaleMatrix({-1, 1, 1}) * RotateYMatrix(0.4f), 1e-5f));
}

TEST(Matrix3Ops, NoRotNoScaleAndSetters) {
    Matrix3 m = ScaleMatrix({2, 3, 4}) * RotateXMatrix(0.7f);
    m.SetTrans({5, 6, 7});
    Matrix3 nr = m;
    nr.NoRot();
    EXPECT_TRUE(Near(nr, ScaleMatrix({2, 3, 4}) * TransMatrix({5, 6, 7}), 1e-5f));
    Matrix3 ns = m;
    ns.NoScale();
    EXPECT_TRUE(Near(ns, RotateXMatrix(0.7f) * TransMatrix({5, 6, 7}), 1e-6f));
    Matrix3 s;
    s.SetScale({1, 2, 3});
    EXPECT_EQ(s, ScaleMatrix({1, 2, 3}));
    s.SetRotateY(0.2f);
    EXPECT_EQ(s, RotateYMatrix(0.2f));
    EXPECT_EQ(s.GetColumn3(1), Point3(0, 1, 0));
    EXPECT_EQ(TransposeRot(s), RotateYMatrix(-0.2f));
}

// Products that leave the floats: a place far out in a parent scaled far up, two far scales, a far rotation. Each
// entry is what the product in double gives, held at the largest float, so nothing turns infinite or NaN; a product
// that stays in the floats keeps every bit it had.
TEST(Matrix3Ops, ProductsThatLeaveTheFloatsAreHeldAtTheLargestFloat) {
    constexpr float kMax = std::numeric_limits<float>::max();
    auto finite = [](const Matrix3& m) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c)
                if (!std::isfinite(m[r][c])) return false;
        return true;
    };
    for (float v : {1e20f, 1e30f, -1e30f, kMax, -kMax}) {
        SCOPED_TRACE(v);
        const float a = std::fabs(v);
        const Matrix3 parent = ScaleMatrix({v, v, v});
        // A child at [v, v, v] in the parent: the translation row v * v.
        Matrix3 child = parent;
        child.PreTranslate({v, v, v});
        EXPECT_EQ(child.GetRow(3), Point3(kMax, kMax, kMax));
        EXPECT_EQ(TransMatrix({v, v, v}) * parent, child);
        // A grandchild at [1, 2, 3] in it: the translation adds to the held one and stays held.
        Matrix3 grandchild = child;
        grandchild.PreTranslate({1, 2, 3});
        EXPECT_TRUE(finite(grandchild));
        EXPECT_EQ(TransMatrix({1, 2, 3}) * child, grandchild);
        // Two far scales, before and after, and a rotation turning far rows into one another (a sum of two).
        Matrix3 scaled = parent;
        scaled.PreScale({v, v, v}, TRUE);
        EXPECT_EQ(scaled.GetRow(0), Point3(kMax, 0, 0));
        Matrix3 post = child;
        post.Scale({v, 2, -v}, TRUE);
        EXPECT_EQ(post.GetRow(3), Point3(v > 0 ? kMax : -kMax, kMax, v > 0 ? -kMax : kMax));
        const Matrix3 turned = ScaleMatrix({a, a, a}) * RotateZMatrix(PI / 4) * ScaleMatrix({a, a, a});
        EXPECT_TRUE(finite(turned));
        EXPECT_EQ(turned.GetRow(0), Point3(kMax, kMax, 0));
        EXPECT_TRUE(finite(RotateMatrix(Quat(0.3f, 0.4f, 0.5f, 0.7f)) * grandchild));
        EXPECT_TRUE(finite(Inverse(grandchild) * grandchild));
    }
    // Within the floats every bit is the float product's.
    Matrix3 m = RotateXMatrix(0.3f) * ScaleMatrix({1e18f, 2, 3});
    m.SetTrans({1e19f, -4, 5});
    const Matrix3 n = RotateYMatrix(-1.1f) * TransMatrix({7, 8, 9});
    const Matrix3 p = m * n;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) {
            float x = m[r].x * n[0][c] + m[r].y * n[1][c];
            x = x + m[r].z * n[2][c];
            if (r == 3) x += n[3][c];
            EXPECT_EQ(p[r][c], x) << r << " " << c;
        }
    // A factor that is not finite gives what it gave: NaN stays NaN, infinity the largest float or NaN.
    Matrix3 bad;
    bad.SetRow(0, {std::numeric_limits<float>::quiet_NaN(), 0, 0});
    EXPECT_TRUE(std::isnan((bad * Matrix3())[0].x));
}
