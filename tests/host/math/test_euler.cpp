// Euler angles in the nine orders.
#include "math_test_util.h"

using namespace mathtest;

namespace {

Matrix3 AxisMatrix(int axis, float a) {
    return axis == 0 ? RotateXMatrix(a) : axis == 1 ? RotateYMatrix(a) : RotateZMatrix(a);
}

// Random angles away from gimbal lock and from the +-pi seams.
void RandomAngles(Rng& rng, int type, float e[3]) {
    e[0] = rng.Uniform(-3.0f, 3.0f);
    e[1] = type >= EULERTYPE_XYX ? rng.Uniform(0.1f, 3.0f) : rng.Uniform(-1.45f, 1.45f);
    e[2] = rng.Uniform(-3.0f, 3.0f);
}

}  // namespace

TEST(EulerAngles, OrderTable) {
    const wchar_t* names[] = {L"XYZ", L"XZY", L"YZX", L"YXZ", L"ZXY", L"ZYX", L"XYX", L"YZY", L"ZXZ"};
    const int axes[][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1},
                           {2, 1, 0}, {0, 1, 0}, {1, 2, 1}, {2, 0, 2}};
    for (int t = 0; t < EULERTYPE_COUNT; ++t) {
        EXPECT_STREQ(GetEulerOrderName(t), names[t]);
        int a[3];
        GetEulerOrderAxes(t, a);
        EXPECT_EQ(a[0], axes[t][0]);
        EXPECT_EQ(a[1], axes[t][1]);
        EXPECT_EQ(a[2], axes[t][2]);
    }
    EXPECT_STREQ(GetEulerOrderName(42), L"XYZ");
}

// The angles are by position; the 1st axis of the order is applied first.
TEST(EulerAngles, MatrixOfAnglesIsTheProductInOrder) {
    Rng rng(41);
    for (int t = 0; t < EULERTYPE_COUNT; ++t) {
        int ax[3];
        GetEulerOrderAxes(t, ax);
        for (int i = 0; i < 20; ++i) {
            float e[3];
            RandomAngles(rng, t, e);
            const Matrix3 expected = AxisMatrix(ax[0], e[0]) * AxisMatrix(ax[1], e[1]) * AxisMatrix(ax[2], e[2]);
            Matrix3 m;
            m.SetTrans({1, 2, 3});
            EulerToMatrix(e, m, t);
            EXPECT_TRUE(Near(m, expected, 1e-5f)) << "order " << t;
            Quat q;
            EulerToQuat(e, q, t);
            EXPECT_TRUE(Near(RotateMatrix(q), expected, 1e-5f)) << "order " << t;
        }
    }
    // The two-argument forms are XYZ.
    const float e[3] = {0.1f, 0.2f, 0.3f};
    Quat q2, q3;
    EulerToQuat(e, q2);
    EulerToQuat(e, q3, EULERTYPE_XYZ);
    EXPECT_EQ(q2, q3);
    // A single X angle a is the quaternion (-sin(a/2), 0, 0, cos(a/2)) and comes back as +a.
    const float x[3] = {0.5f, 0, 0};
    EulerToQuat(x, q2);
    EXPECT_TRUE(q2.Equals(Quat(-std::sin(0.25f), 0, 0, std::cos(0.25f)), 1e-7f));
    float back[3];
    QuatToEuler(q2, back);
    EXPECT_NEAR(back[0], 0.5f, 1e-6f);
    EXPECT_NEAR(back[1], 0.0f, 1e-6f);
    EXPECT_NEAR(back[2], 0.0f, 1e-6f);
}

TEST(EulerAngles, RoundTripsInAllOrders) {
    Rng rng(42);
    for (int t = 0; t < EULERTYPE_COUNT; ++t) {
        for (int i = 0; i < 100; ++i) {
            float e[3];
            RandomAngles(rng, t, e);
            Matrix3 m;
            EulerToMatrix(e, m, t);
            m.PreScale({2.0f, 0.5f, 1.5f});  // scale does not disturb the angles
            m.SetTrans({4, 5, 6});
            float back[3];
            MatrixToEuler(m, back, t);
            for (int a = 0; a < 3; ++a) EXPECT_NEAR(back[a], e[a], 2e-4f) << "order " << t << " angle " << a;
            Quat q;
            EulerToQuat(e, q, t);
            QuatToEuler(q, back, t, false);
            for (int a = 0; a < 3; ++a) EXPECT_NEAR(back[a], e[a], 2e-4f) << "order " << t << " angle " << a;
        }
    }
}

TEST(EulerAngles, GimbalLockStillReproducesTheRotation) {
    for (int t = 0; t < EULERTYPE_COUNT; ++t) {
        const float mid = t >= EULERTYPE_XYX ? 0.0f : HALFPI;
        for (float second : {mid, -mid, t >= EULERTYPE_XYX ? PI : -HALFPI}) {
            const float e[3] = {0.4f, second, 0.9f};
            Matrix3 m;
            EulerToMatrix(e, m, t);
            float back[3];
            MatrixToEuler(m, back, t);
            for (float v : back) EXPECT_TRUE(std::isfinite(v));
            Matrix3 again;
            EulerToMatrix(back, again, t);
            EXPECT_TRUE(Near(again, m, 2e-5f)) << "order " << t << " second " << second;
        }
    }
    float z[3];
    MatrixToEuler(Matrix3(0), z, EULERTYPE_ZYX);
    for (float v : z) EXPECT_TRUE(std::isfinite(v));
}

// A few millionths of a radian from the lock the entries that fix the 1st and 3rd angles apart are mostly rounding:
// whatever split of the two the conversions take, the angles still make the rotation they were given.
TEST(EulerAngles, NearGimbalLockTheAnglesStillMakeTheRotation) {
    Rng rng(44);
    for (int t = 0; t < EULERTYPE_COUNT; ++t) {
        const bool repeats = t >= EULERTYPE_XYX;
        const float locks[2] = {repeats ? 0.0f : HALFPI, repeats ? PI : -HALFPI};
        for (float lock : locks)
            for (float off : {2e-6f, -3e-6f, 5e-6f, 1e-5f, -3e-5f, 1e-4f, 1e-3f, 0.2f}) {
                const float e[3] = {rng.Uniform(-3.0f, 3.0f), lock + (repeats && lock == 0.0f ? std::fabs(off) : off),
                                    rng.Uniform(-3.0f, 3.0f)};
                Quat q;
                EulerToQuat(e, q, t);
                const Matrix3 m = RotateMatrix(q);
                float back[3];
                Matrix3 again;
                QuatToEuler(q, back, t, false);
                EulerToMatrix(back, again, t);
                EXPECT_TRUE(Near(again, m, 2e-6f)) << "order " << t << " lock " << lock << " off " << off;
                MatrixToEuler(m, back, t);
                EulerToMatrix(back, again, t);
                EXPECT_TRUE(Near(again, m, 2e-6f)) << "order " << t << " lock " << lock << " off " << off;
                float cont[3] = {e[0] + 0.3f, e[1], e[2] - 0.2f};
                ContinuousQuatToEuler(q, cont, t);
                EulerToMatrix(cont, again, t);
                EXPECT_TRUE(Near(again, m, 2e-6f)) << "order " << t << " lock " << lock << " off " << off;
            }
    }
}

TEST(EulerAngles, ContinuousConversionStaysNearTheReference) {
    Rng rng(43);
    for (int t = 0; t < EULERTYPE_COUNT; ++t) {
        for (int i = 0; i < 50; ++i) {
            float e[3];
            RandomAngles(rng, t, e);
            // The reference is the same rotation written with whole turns added, nudged a little.
            const float turns[3] = {TWOPI * static_cast<float>(i % 3 - 1), TWOPI * static_cast<float>(i % 2),
                                    -TWOPI * static_cast<float>(i % 4 == 0)};
            float ref[3];
            for (int a = 0; a < 3; ++a) ref[a] = e[a] + turns[a] + rng.Uniform(-0.05f, 0.05f);
            Quat q;
            EulerToQuat(e, q, t);
            float out[3] = {ref[0], ref[1], ref[2]};
            ContinuousQuatToEuler(q, out, t);
            for (int a = 0; a < 3; ++a) EXPECT_NEAR(out[a], e[a] + turns[a], 5e-4f) << "order " << t;
        }
    }
    // The other solution of the order is taken when it lies closer: XYZ (pi, pi - b, pi) against a reference there.
    const float e[3] = {0.2f, 0.3f, 0.4f};
    Quat q;
    EulerToQuat(e, q);
    float out[3] = {0.2f + PI, PI - 0.3f, 0.4f + PI};
    ContinuousQuatToEuler(q, out);
    EXPECT_NEAR(out[0], 0.2f + PI, 1e-4f);
    EXPECT_NEAR(out[1], PI - 0.3f, 1e-4f);
    EXPECT_NEAR(out[2], 0.4f + PI, 1e-4f);
    Matrix3 m1, m2;
    EulerToMatrix(out, m1);
    EulerToMatrix(e, m2);
    EXPECT_TRUE(Near(m1, m2, 1e-5f));
    // In gimbal lock the 3rd angle keeps its reference value.
    const float locked[3] = {0.7f, HALFPI, 0.0f};
    EulerToQuat(locked, q);
    float lo[3] = {0.2f, HALFPI, 0.5f};
    ContinuousQuatToEuler(q, lo);
    EXPECT_NEAR(lo[2], 0.5f, 1e-3f);
    EulerToMatrix(lo, m1);
    EulerToMatrix(locked, m2);
    EXPECT_TRUE(Near(m1, m2, 1e-4f));
}

TEST(EulerAngles, AngleRatioSumsTheAngleChanges) {
    const float a[3] = {0.1f, 0.2f, 0.3f}, b[3] = {0.4f, -0.2f, 0.3f};
    Matrix3 ma, mb;
    EulerToMatrix(a, ma, EULERTYPE_YXZ);
    EulerToMatrix(b, mb, EULERTYPE_YXZ);
    float ea[3], eb[3];
    EXPECT_NEAR(GetEulerMatAngleRatio(ma, mb, ea, eb, EULERTYPE_YXZ), 0.7f, 1e-5f);
    EXPECT_NEAR(GetEulerMatAngleRatio(ma, mb, ea, eb, EULERTYPE_YXZ, 1), 0.3f, 1e-5f);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(ea[i], a[i], 1e-5f);
        EXPECT_NEAR(eb[i], b[i], 1e-5f);
    }
}
