// Rotation conventions tying Matrix3, Quat and AngAxis together.
#include "math_test_util.h"

#include <algorithm>

using namespace mathtest;

namespace {

Matrix3 AxisMatrix(int axis, float a) {
    return axis == 0 ? RotateXMatrix(a) : axis == 1 ? RotateYMatrix(a) : RotateZMatrix(a);
}
Point3 Axis(int axis) { return axis == 0 ? Point3(1, 0, 0) : axis == 1 ? Point3(0, 1, 0) : Point3(0, 0, 1); }

}  // namespace

// Positive angles turn counter-clockwise seen from the tip of the axis: X -> Y about Z, Y -> Z about X, Z -> X about Y.
TEST(RotationConventions, AxisMatricesTurnCounterClockwise) {
    struct Case {
        int axis;
        float angle;
        Point3 in, out;
    };
    const Case cases[] = {
        {2, HALFPI, {1, 0, 0}, {0, 1, 0}},  {2, -HALFPI, {0, 1, 0}, {1, 0, 0}}, {0, HALFPI, {0, 1, 0}, {0, 0, 1}},
        {1, HALFPI, {0, 0, 1}, {1, 0, 0}},  {1, HALFPI, {1, 0, 0}, {0, 0, -1}}, {0, PI, {0, 1, 0}, {0, -1, 0}},
        {2, 0.3f, {2, 1, 5}, {2 * std::cos(0.3f) - std::sin(0.3f), 2 * std::sin(0.3f) + std::cos(0.3f), 5}},
    };
    for (const Case& c : cases) {
        const Matrix3 m = AxisMatrix(c.axis, c.angle);
        EXPECT_TRUE(Near(c.in * m, c.out, 1e-6f)) << "axis " << c.axis << " angle " << c.angle;
        // The in-place forms agree with the matrix constructors.
        Matrix3 post, pre;
        post.SetTrans({1, 2, 3});
        pre.SetTrans({1, 2, 3});
        if (c.axis == 0) { post.RotateX(c.angle); pre.PreRotateX(c.angle); }
        if (c.axis == 1) { post.RotateY(c.angle); pre.PreRotateY(c.angle); }
        if (c.axis == 2) { post.RotateZ(c.angle); pre.PreRotateZ(c.angle); }
        EXPECT_TRUE(Near(post, TransMatrix({1, 2, 3}) * m, 1e-6f));
        EXPECT_TRUE(Near(pre, m * TransMatrix({1, 2, 3}), 1e-6f));
    }
}

// The quaternion of an axis rotation by a is (-sin(a/2) e, cos(a/2)); an AngAxis by a turns the other way.
TEST(RotationConventions, QuatMatrixAngAxisAgree) {
    Rng rng(11);
    for (int axis = 0; axis < 3; ++axis) {
        for (int i = 0; i < 20; ++i) {
            const float a = rng.Uniform(-3.0f, 3.0f);
            Quat expected(0, 0, 0, std::cos(a / 2));
            expected[axis] = -std::sin(a / 2);
            EXPECT_TRUE(SameRotation(Quat(AxisMatrix(axis, a)), expected, 1e-6f));
            EXPECT_TRUE(Near(RotateMatrix(expected), AxisMatrix(axis, a), 1e-6f));
            // AngAxis(e, a) is the rotation by -a.
            const Quat fromAA(AngAxis(Axis(axis), a));
            EXPECT_TRUE(fromAA.Equals(expected.Conjugate(), 1e-6f));
            EXPECT_TRUE(Near(RotateMatrix(AngAxis(Axis(axis), a)), AxisMatrix(axis, -a), 1e-6f));
            EXPECT_TRUE(Near(RotAngleAxisMatrix(Axis(axis), a), AxisMatrix(axis, -a), 1e-6f));
        }
    }
}

// Quat(AngAxis(normalize(d x X), angle(X, d))) takes +X onto d: the angle-axis rotation turns a onto b about b x a.
TEST(RotationConventions, AngAxisAboutBCrossATakesAOntoB) {
    Rng rng(12);
    for (int i = 0; i < 50; ++i) {
        const Point3 a = rng.UnitVec(), b = rng.UnitVec();
        const float angle = SafeAcos(DotProd(a, b));
        const Quat q(AngAxis(Normalize(CrossProd(b, a)), angle));
        EXPECT_TRUE(Near(a * RotateMatrix(q), b, 2e-5f));
    }
}

TEST(RotationConventions, ProductAppliesLeftOperandFirst) {
    Rng rng(13);
    for (int i = 0; i < 50; ++i) {
        const Quat p = rng.Rotation(), q = rng.Rotation();
        EXPECT_TRUE(Near(RotateMatrix(p * q), RotateMatrix(p) * RotateMatrix(q), 2e-6f));
        // The quotient undoes the product.
        EXPECT_TRUE(SameRotation((p / q) * q, p, 2e-6f));
        EXPECT_TRUE(SameRotation(p * Inverse(p), Quat(), 2e-6f));
        EXPECT_TRUE(Near(RotateMatrix(Inverse(p)), Inverse(RotateMatrix(p)), 2e-6f));
    }
}

TEST(RotationConventions, RoundTripsOnRandomRotations) {
    Rng rng(14);
    for (int i = 0; i < 200; ++i) {
        const Quat q = rng.Rotation();
        const Matrix3 m = RotateMatrix(q);
        EXPECT_TRUE(SameRotation(Quat(m), q, 2e-6f));
        // A scaled matrix gives the quaternion of its rotation.
        Matrix3 scaled = m;
        scaled.PreScale({2.0f, 0.5f, 3.0f});
        EXPECT_TRUE(SameRotation(Quat(scaled), q, 4e-6f));
        // AngAxis round trip reproduces q exactly (not -q).
        const AngAxis aa(q);
        EXPECT_NEAR(aa.axis.Length(), 1.0f, 1e-6f);
        EXPECT_GE(aa.angle, 0.0f);
        EXPECT_LE(aa.angle, TWOPI);
        EXPECT_TRUE(Quat(aa).Equals(q, 2e-6f));
        EXPECT_TRUE(SameRotation(Quat(AngAxis(m)), q, 2e-6f));
        // MakeMatrix leaves the translation alone only when asked.
        Matrix3 withTrans = TransMatrix({4, 5, 6});
        q.MakeMatrix(withTrans, true);
        EXPECT_EQ(withTrans.GetTrans(), Point3(4, 5, 6));
        EXPECT_FALSE(withTrans.GetIdentFlags() & POS_IDENT);
        q.MakeMatrix(withTrans);
        EXPECT_EQ(withTrans.GetTrans(), Point3());
    }
}

TEST(RotationConventions, SlerpEndpointsAndMidpoint) {
    Rng rng(15);
    for (int i = 0; i < 50; ++i) {
        const Quat p = rng.Rotation();
        const Point3 n = rng.UnitVec();
        const float a = rng.Uniform(0.1f, 3.0f);
        const Quat q = p * Quat(AngAxis(n, a));
        EXPECT_TRUE(Slerp(p, q, 0.0f).Equals(p, 2e-6f));
        EXPECT_TRUE(Slerp(p, q, 1.0f).Equals(q, 2e-6f));
        EXPECT_TRUE(SameRotation(Slerp(p, q, 0.5f), p * Quat(AngAxis(n, a / 2)), 2e-5f));
        EXPECT_TRUE(SameRotation(Slerp(p, q, 0.25f), p * Quat(AngAxis(n, a / 4)), 2e-5f));
    }
    // Equal and nearly equal quaternions blend without NaN.
    const Quat p = rng.Rotation();
    const Quat s = Slerp(p, p, 0.3f);
    EXPECT_TRUE(s.Equals(p, 1e-6f));
    // MakeClosest flips to the hemisphere of the target.
    Quat far = -p;
    far.MakeClosest(p);
    EXPECT_TRUE(far.Equals(p, 0.0f));
}

// Slerp and Normalize keep float accuracy against a double-precision reference over the whole range of angles:
// close rotations (where the angle itself is poorly known), a quarter turn, and nearly opposite ones (where the sine
// divides by a small number).
TEST(RotationConventions, SlerpAndNormalizeMatchDoubleReference) {
    auto reference = [](const Quat& a, const Quat& b, double t) {
        double p[4] = {a.x, a.y, a.z, a.w}, q[4] = {b.x, b.y, b.z, b.w};
        double lp = 0, lq = 0;
        for (int k = 0; k < 4; ++k) lp += p[k] * p[k], lq += q[k] * q[k];
        double c = 0;
        for (int k = 0; k < 4; ++k) p[k] /= std::sqrt(lp), q[k] /= std::sqrt(lq), c += p[k] * q[k];
        const double w = std::acos(std::clamp(c, -1.0, 1.0));
        const double sp = w > 1e-9 ? std::sin((1 - t) * w) / std::sin(w) : 1 - t;
        const double sq = w > 1e-9 ? std::sin(t * w) / std::sin(w) : t;
        double r[4], l = 0;
        for (int k = 0; k < 4; ++k) r[k] = sp * p[k] + sq * q[k], l += r[k] * r[k];
        return Quat(r[0] / std::sqrt(l), r[1] / std::sqrt(l), r[2] / std::sqrt(l), r[3] / std::sqrt(l));
    };
    Rng rng(23);
    const float angles[] = {1e-5f, 1e-3f, 0.05f, 1.0f, 1.5707963f, 2.5f, 3.1f, 3.13f};
    for (float a : angles)
        for (int i = 0; i < 20; ++i) {
            const Quat p = rng.Rotation();
            // The angle between the quaternions is half the turn between the rotations.
            const Quat q = p * Quat(AngAxis(rng.UnitVec(), 2.0f * a));
            for (float t : {0.1f, 0.5f, 0.9f}) {
                const Quat got = Slerp(p, q, t), want = reference(p, q, t);
                // Nearly opposite inputs cancel: their own float rounding grows by 1 / sin of the angle.
                const float tolerance = 2e-6f * std::max(1.0f, 1.0f / std::sin(a));
                EXPECT_TRUE(got.Equals(want, tolerance)) << "angle " << a << " t " << t;
                EXPECT_NEAR(got.LengthSquared(), 1.0f, 1e-6f);
            }
        }
    // Normalize: unit within float rounding for lengths from tiny to huge, and the direction kept.
    for (float scale : {1e-20f, 1e-3f, 0.9999999f, 1.0f, 1.0000001f, 7.0f, 1e18f}) {
        const Quat u = rng.Rotation();
        const Quat n = Normalize(u * scale);
        EXPECT_NEAR(n.LengthSquared(), 1.0f, 1e-6f) << scale;
        EXPECT_TRUE(n.Equals(u, 1e-6f)) << scale;
    }
}

TEST(RotationConventions, DegenerateValuesStayFinite) {
    EXPECT_EQ(Normalize(Point3(0, 0, 0)), Point3(0, 0, 0));
    EXPECT_EQ(Point3(0, 0, 0).Normalize(), Point3(0, 0, 0));
    Point3 z;
    EXPECT_EQ(z.LengthUnify(), 0.0f);
    EXPECT_EQ(Normalize(Quat(0, 0, 0, 0)), Quat());
    EXPECT_EQ(Inverse(Quat(0, 0, 0, 0)), Quat());
    EXPECT_TRUE(RotateMatrix(Quat(0, 0, 0, 0)).IsIdentity());
    EXPECT_TRUE(Quat(Matrix3(0)).Equals(Quat(), 0.0f));
    const AngAxis aa(Quat(0, 0, 0, 0));
    EXPECT_EQ(aa.angle, 0.0f);
    // A zero axis still gives a unit rotation by the angle (about X).
    EXPECT_TRUE(Quat(AngAxis(Point3(0, 0, 0), 1.0f)).Equals(Quat(std::sin(0.5f), 0, 0, std::cos(0.5f)), 1e-6f));
    EXPECT_TRUE(Quat().IsIdentity());
    EXPECT_TRUE(Quat(0, 0, 0, -1).IsIdentity());
    EXPECT_FALSE(Quat(0, 0, 1e-7f, 1).IsIdentity());
}
