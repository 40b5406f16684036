// Axis quaternions, vectors to rotations, twist, single Euler angles, XYZ conversions and unwrapping.
#include <cmath>

#include "maths_test_util.h"

namespace {

const float h = kVeltrikSqrtHalf;

// The axis that AxisAlignQuat(axis, flip) brings onto +X.
Point3 AlignedAxis(int axis, int flip) {
    Point3 v;
    v[axis] = flip ? -1.0f : 1.0f;
    return v;
}

TEST(AxisAlignQuat, Table) {
    const struct {
        int axis, flip;
        Quat q;
    } cases[] = {
        {0, 0, {0, 0, 0, 1}}, {0, 1, {0, 0, 1, 0}},  {1, 0, {0, 0, h, h}},  {1, 1, {0, 0, -h, h}},
        {2, 0, {0, -h, 0, h}}, {2, 1, {0, h, 0, h}}, {5, 1, {0, 0, 0, 1}}, {-1, 0, {0, 0, 0, 1}},
        {2, 7, {0, h, 0, h}},
    };
    for (const auto& c : cases) EXPECT_EQ(AxisAlignQuat(c.axis, c.flip), c.q) << c.axis << " " << c.flip;
}

// The aim constraints turn the chosen axis onto +X with AxisAlignQuat, then +X onto the target direction.
TEST(AxisAlignQuat, AgreesWithAlignmentMatricesAndAims) {
    const Point3 d(1, 2, -2);
    for (int axis = 0; axis < 3; ++axis)
        for (int flip = 0; flip < 2; ++flip) {
            EXPECT_TRUE(Near(QuatToTM(AxisAlignQuat(axis, flip)), AlignAxisToXTM(axis, flip)))
                << axis << " " << flip;
            const Matrix3 aim = QuatToTM(AxisAlignQuat(axis, flip) * QuatFromDirection(d));
            EXPECT_TRUE(Near(AlignedAxis(axis, flip) * aim, Normalize(d))) << axis << " " << flip;
        }
}

TEST(QuatFromDirection, TurnsXOntoTheDirection) {
    const Point3 dirs[] = {{0, 1, 0},  {0, 0, 1},   {0, 0, -3},   {1, 1, 1},         {-1, 0.001f, 0},
                           {5, 0, 0}, {-2, -3, 4}, {-1, 0, 0},   {-1, 1e-20f, 0}};
    for (const Point3& d : dirs) {
        const Quat q = QuatFromDirection(d);
        EXPECT_TRUE(Finite(q));
        EXPECT_NEAR(q.Length(), 1.0f, 1e-5f) << Show(d);
        EXPECT_TRUE(Near(Point3(1, 0, 0) * QuatToTM(q), Normalize(d), 1e-6f)) << Show(d);
        EXPECT_TRUE(SameRotation(q, QuatBetweenVectors(Point3(1, 0, 0), d))) << Show(d);
    }
    // Shorter than 0.01: no turn.
    EXPECT_TRUE(QuatFromDirection(Point3(0, 0.009f, 0)).IsIdentity());
    EXPECT_TRUE(QuatFromDirection(Point3()).IsIdentity());
}

TEST(QuatBetweenVectors, TurnsAOntoB) {
    const struct {
        Point3 a, b;
    } cases[] = {{{1, 0, 0}, {0, 1, 0}},  {{0, 2, 0}, {0, 0, 5}},   {{1, 2, 3}, {-3, 1, 0.5f}},
                 {{0, 0, 1}, {0, 0, -1}}, {{1, 1, 0}, {-2, -2, 0}}, {{3, 0, 0}, {1, 0, 0}}};
    for (const auto& c : cases) {
        const Quat q = QuatBetweenVectors(c.a, c.b);
        EXPECT_NEAR(q.Length(), 1.0f, 1e-5f);
        EXPECT_TRUE(Near(Normalize(c.a) * QuatToTM(q), Normalize(c.b))) << Show(c.a) << " " << Show(c.b);
    }
    // Length product 0.005 (below 0.01): a zero angle.
    const Quat q = QuatBetweenVectors(Point3(0.05f, 0, 0), Point3(0, 0.1f, 0));
    EXPECT_TRUE(SameRotation(q, Quat()));
}

// The rotation between two vectors is the turn by their angle about normalize(b x a) with w >= 0, at every angle
// (compared with that form taken in double precision), and QuatFromDirection is its case a = +X.
TEST(QuatBetweenVectors, IsTheTurnAboutTheirNormal) {
    const struct {
        Point3 a, b;
    } cases[] = {{{1, 2, 3}, {-3, 1, 0.5f}},     {{0.3f, -0.2f, 0.9f}, {5, 1, -2}}, {{1, 0, 0}, {1, 1e-4f, 2e-5f}},
                 {{1, 0, 0}, {-1, 1e-4f, 0}},    {{24.6f, 0.012f, 0}, {-24.6f, 0.0122f, 0.003f}},
                 {{0, 0.02f, 0}, {0.5f, 0.5f, 0}}, {{-2, -3, 4}, {-2.0001f, -3, 4}}};
    auto expected = [](const Point3& a, const Point3& b) {
        const double cx = double(b.y) * a.z - double(b.z) * a.y, cy = double(b.z) * a.x - double(b.x) * a.z,
                     cz = double(b.x) * a.y - double(b.y) * a.x;
        const double cl = std::sqrt(cx * cx + cy * cy + cz * cz);
        const double angle = std::atan2(cl, double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z);
        const double s = std::sin(angle / 2) / cl;
        return Quat(float(cx * s), float(cy * s), float(cz * s), float(std::cos(angle / 2)));
    };
    for (const auto& c : cases) {
        const Quat want = expected(c.a, c.b);
        EXPECT_TRUE(QuatBetweenVectors(c.a, c.b).Equals(want, 2e-7f)) << Show(c.a) << " " << Show(c.b);
        EXPECT_TRUE(QuatFromDirection(c.b).Equals(expected(Point3(1, 0, 0), c.b), 2e-7f)) << Show(c.b);
    }
}

TEST(AngleBetweenVectors, Values) {
    EXPECT_FLOAT_EQ(AngleBetweenVectors(Point3(1, 0, 0), Point3(-2, 0, 0)), kVeltrikPi);
    EXPECT_FLOAT_EQ(AngleBetweenVectors(Point3(1, 0, 0), Point3(0, 0, 3)), kVeltrikPi / 2);
    EXPECT_EQ(AngleBetweenVectors(Point3(1, 0, 0), Point3()), 0.0f);
    EXPECT_EQ(AngleBetweenVectors(Point3(0.05f, 0, 0), Point3(0, 0.1f, 0)), 0.0f);
    // Parallel vectors (up to the rounding of v * 3) give 0 within that rounding, not NaN.
    const Point3 v(0.1f, 0.7f, 0.3f);
    EXPECT_NEAR(AngleBetweenVectors(v, v * 3.0f), 0.0f, 1e-7f);
    EXPECT_FLOAT_EQ(AngleBetweenVectors(v, -v), kVeltrikPi);

    EXPECT_FLOAT_EQ(AngleFromXAxis(Point3(0, -4, 0)), kVeltrikPi / 2);
    EXPECT_FLOAT_EQ(AngleFromXAxis(Point3(-1, 0, 0)), kVeltrikPi);
    EXPECT_EQ(AngleFromXAxis(Point3(0.005f, 0.005f, 0)), 0.0f);
}

// Small angles and angles near half a turn are good to float rounding: their cosine rounds to +-1 in floats, and an
// arc cosine of it would give 0 or pi (a nearly straight IK chain then jumps between poses its inputs do not tell).
TEST(AngleBetweenVectors, NearlyParallelAndNearlyOpposite) {
    const struct {
        Point3 a, b;
        float angle;
    } cases[] = {{{1, 0, 0}, {1, 1e-4f, 0}, 1e-4f},       {{2, 0, 0}, {3, 0, -3e-5f}, 1e-5f},
                 {{0, 5, 0}, {2e-6f, 1, 0}, 2e-6f},       {{1, 0, 0}, {-1, 1e-4f, 0}, kVeltrikPi - 1e-4f},
                 {{24.6f, 0.012f, 0}, {24.6f, 0.0122f, 0}, 0.0002f / 24.6f}};
    for (const auto& c : cases) {
        EXPECT_NEAR(AngleBetweenVectors(c.a, c.b), c.angle, 1e-5f * c.angle) << Show(c.a) << " " << Show(c.b);
        const Quat q = QuatBetweenVectors(c.a, c.b);
        EXPECT_TRUE(Near(Normalize(c.a) * QuatToTM(q), Normalize(c.b), 1e-7f)) << Show(c.a) << " " << Show(c.b);
    }
    EXPECT_NEAR(AngleFromXAxis(Point3(3, 0, 3e-4f)), 1e-4f, 1e-10f);
    const Quat q = QuatFromDirection(Point3(2, -2e-4f, 0));
    EXPECT_TRUE(Near(Point3(1, 0, 0) * QuatToTM(q), Normalize(Point3(2, -2e-4f, 0)), 1e-7f));
    EXPECT_NEAR(GetTwistAngleX(QuatRotationX(1e-4f)), 1e-4f, 1e-10f);
}

TEST(QuatRotation, MatchesTheHostRotations) {
    EXPECT_TRUE(Near(QuatToTM(QuatRotationX(0.8f)), RotateXMatrix(0.8f)));
    EXPECT_TRUE(Near(QuatToTM(QuatRotationY(0.8f)), RotateYMatrix(0.8f)));
    EXPECT_TRUE(Near(QuatToTM(QuatRotationZ(0.8f)), RotateZMatrix(0.8f)));
    EXPECT_FLOAT_EQ(QuatRotationX(1.0f).x, std::sin(-0.5f));
    EXPECT_FLOAT_EQ(QuatRotationX(1.0f).w, std::cos(-0.5f));
}

TEST(Twist, AboutEachAxis) {
    EXPECT_FLOAT_EQ(GetTwistAngleX(QuatRotationX(1.0f)), 1.0f);
    EXPECT_EQ(GetTwistAngleZ(QuatRotationX(1.0f)), 0.0f);
    EXPECT_FLOAT_EQ(GetTwistAngleY(QuatRotationY(-2.0f)), -2.0f);
    EXPECT_FLOAT_EQ(GetTwistAngleZ(QuatRotationZ(3.0f)), 3.0f);
    // q and -q are the same rotation with the same twist.
    EXPECT_FLOAT_EQ(GetTwistAngleX(-QuatRotationX(1.0f)), 1.0f);
    EXPECT_FLOAT_EQ(GetTwistAngleX(-QuatRotationX(-2.5f)), -2.5f);
    // Beyond half a turn the twist wraps into [-pi, pi].
    EXPECT_NEAR(GetTwistAngleX(QuatRotationX(4.0f)), 4.0f - kVeltrikTwoPi, 1e-5f);

    // A swing about an axis perpendicular to the twist axis does not count, whichever side it is applied on.
    EXPECT_NEAR(GetTwistAngleX(QuatRotationX(0.7f) * QuatRotationY(0.4f)), 0.7f, 1e-5f);
    EXPECT_NEAR(GetTwistAngleX(QuatRotationZ(0.4f) * QuatRotationX(0.7f)), 0.7f, 1e-5f);
    EXPECT_NEAR(GetTwistAngleY(QuatRotationY(-0.7f) * QuatRotationX(1.2f)), -0.7f, 1e-5f);
    EXPECT_NEAR(GetTwistAngleZ(QuatRotationY(0.9f) * QuatRotationZ(2.0f)), 2.0f, 1e-5f);
}

TEST(Twist, HalfTurnAndDegenerateQuaternions) {
    // Exactly half a turn keeps the sign rule's answer and is not wrapped.
    EXPECT_FLOAT_EQ(GetTwistAngleX(Quat(-1, 0, 0, 0)), kVeltrikPi);
    EXPECT_FLOAT_EQ(GetTwistAngleX(Quat(1, 0, 0, 0)), -kVeltrikPi);
    // No component on the axis and no scalar part: no twist is defined; the answer is 0, not NaN.
    EXPECT_EQ(GetTwistAngleX(Quat(0, 1, 0, 0)), 0.0f);
    EXPECT_EQ(GetTwistAngleY(Quat(0, 0, 0, 0)), 0.0f);
    // A w that normalizes to just above 1 must not reach acos unclamped.
    for (float d : {1e-4f, 3e-4f, -2e-4f, 1e-20f}) EXPECT_TRUE(std::isfinite(GetTwistAngleZ(Quat(0, 0, d, 1.0f))));
}

TEST(QuatEulerAngle, SingleAxisRotations) {
    EXPECT_FLOAT_EQ(QuatEulerAngleX(QuatRotationX(0.5f)), 0.5f);
    EXPECT_FLOAT_EQ(QuatEulerAngleY(QuatRotationY(0.5f)), 0.5f);
    EXPECT_FLOAT_EQ(QuatEulerAngleZ(QuatRotationZ(0.5f)), 0.5f);
    EXPECT_FLOAT_EQ(QuatEulerAngleX(QuatRotationX(-2.0f)), -2.0f);
    EXPECT_NEAR(QuatEulerAngleX(QuatRotationY(0.5f)), 0.0f, 1e-7f);
}

TEST(EulerConversions, XYZRoundTrips) {
    const Point3 angles(0.3f, -0.6f, 1.2f);
    Quat q(1, 2, 3, 4);
    EulerPoint3ToQuat(angles, q);
    Quat fromHost;
    EulerToQuat(angles.data(), fromHost);
    EXPECT_TRUE(SameRotation(q, fromHost));
    EXPECT_TRUE(Near(QuatToTM(q), RotateXMatrix(0.3f) * RotateYMatrix(-0.6f) * RotateZMatrix(1.2f)));
    Quat q2;
    EulerAnglesToQuat(q2, 0.3f, -0.6f, 1.2f);
    EXPECT_EQ(q2, q);
    EXPECT_EQ(EulerPoint3ToQuat(angles), q);
    EXPECT_TRUE(Near(QuatToEulerPoint3(q), angles));
    // The matrix's rotation only: stretch and translation do not enter the angles.
    Matrix3 m;
    ComposeTMWithScale(Point3(5, 6, 7), q, Point3(2, 2, 2), m);
    EXPECT_TRUE(Near(TMToEulerPoint3(m), angles));
}

TEST(QuatToTM, RotationOnly) {
    const Matrix3 m = QuatToTM(QuatRotationZ(kVeltrikPi / 2));
    EXPECT_TRUE(Near(m, Rows({0, 1, 0}, {-1, 0, 0}, {0, 0, 1})));
    EXPECT_EQ(m.GetRow(3), Point3(0, 0, 0));
}

TEST(UnwrapAngleNear, LandsWithinHalfATurn) {
    EXPECT_FLOAT_EQ(UnwrapAngleNear(10.0f, 0.0f), 12.566371f);
    EXPECT_FLOAT_EQ(UnwrapAngleNear(0.0f, 3.5f), 3.5f - kVeltrikTwoPi);
    EXPECT_FLOAT_EQ(UnwrapAngleNear(0.0f, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(UnwrapAngleNear(-10.0f, 0.5f), 0.5f - 2.0f * kVeltrikTwoPi);
    EXPECT_FLOAT_EQ(UnwrapAngleNear(7.0f, -3.0f), -3.0f + 2.0f * kVeltrikTwoPi);
    // Targets several turns away are still brought next to the reference.
    for (float target : {100.0f, -100.0f, 25.0f}) {
        const float r = UnwrapAngleNear(1.0f, target);
        EXPECT_LE(std::fabs(r - 1.0f), kVeltrikPi + 1e-4f) << target;
        const float turns = (r - target) / kVeltrikTwoPi;
        EXPECT_NEAR(turns, std::round(turns), 1e-4f) << target;
    }
}

}  // namespace
