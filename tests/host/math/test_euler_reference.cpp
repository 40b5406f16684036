// The host's Euler matrices (EulerToMatrix) against a frozen copy of the composition they replace: the identity turned
// by Matrix3::RotateX/Y/Z about the order's axes in turn. Compared bit for bit (rows and identity flags) over a table
// of angles (zeros of both signs, multiples of pi, denormals, huge values, infinities, values that are not numbers
// with several payloads) in every combination, for every order, and over random angles. Built with and without
// optimization alike: the optimizer may fold only exact identities.
#include <gtest/gtest.h>
#include <orvane/euler.h>
#include <orvane/matrix3.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "math_test_util.h"

namespace {

// ---- the frozen composition
void RefPostRotate(Matrix3& mat, int a, int b, float angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    for (int i = 0; i < 4; ++i) {
        const double va = mat[i][a], vb = mat[i][b];
        mat[i][a] = static_cast<float>(c * va - s * vb);
        mat[i][b] = static_cast<float>(s * va + c * vb);
    }
    mat.ClearIdentFlag(ROT_IDENT);
}

void RefAxisRotate(Matrix3& mat, int axis, float angle) {
    if (axis == 0)
        RefPostRotate(mat, 1, 2, angle);
    else if (axis == 1)
        RefPostRotate(mat, 2, 0, angle);
    else
        RefPostRotate(mat, 0, 1, angle);
}

Matrix3 RefEulerToMatrix(const float* ang, int type) {
    constexpr int kAxes[EULERTYPE_COUNT][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1},
                                               {2, 1, 0}, {0, 1, 0}, {1, 2, 1}, {2, 0, 2}};
    const int* ax = kAxes[(type >= 0 && type < EULERTYPE_COUNT) ? type : EULERTYPE_XYZ];
    Matrix3 m;
    for (int p = 0; p < 3; ++p) RefAxisRotate(m, ax[p], ang[p]);
    return m;
}
// ----

bool SameMatrix(const Matrix3& a, const Matrix3& b) {
    return std::memcmp(a.GetAddr(), b.GetAddr(), 4 * sizeof(Point3)) == 0 && a.GetIdentFlags() == b.GetIdentFlags();
}

bool HasNonFiniteAngle(const float* ang) {
    for (int p = 0; p < 3; ++p)
        if (!std::isfinite(ang[p])) return true;
    return false;
}

std::string Describe(const float* ang, int type, const Matrix3& got, const Matrix3& want) {
    std::string s = "order " + std::to_string(type) + " angles";
    for (int p = 0; p < 3; ++p) s += " " + std::to_string(std::bit_cast<std::uint32_t>(ang[p]));
    s += "\n";
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            s += std::to_string(std::bit_cast<std::uint32_t>(got[i][j])) + "/" +
                 std::to_string(std::bit_cast<std::uint32_t>(want[i][j])) + (j == 2 ? "\n" : " ");
    s += "flags " + std::to_string(got.GetIdentFlags()) + "/" + std::to_string(want.GetIdentFlags());
    return s;
}

std::vector<float> AngleTable() {
    constexpr float kPi = 3.14159265f;
    std::vector<float> t = {0.0f, -0.0f, 1.0f, -1.0f, 0.25f, -2.5f};
    for (int k = -8; k <= 8; ++k)
        if (k != 0) t.push_back(static_cast<float>(k) * kPi / 2.0f);
    t.push_back(std::nextafter(kPi, 4.0f));
    t.push_back(std::nextafter(kPi / 2.0f, 0.0f));
    t.push_back(std::numeric_limits<float>::denorm_min());
    t.push_back(-std::numeric_limits<float>::denorm_min());
    t.push_back(1e-40f);
    t.push_back(-3e-39f);
    t.push_back(FLT_MIN);
    t.push_back(1e-20f);
    t.push_back(1e6f);
    t.push_back(-12345.678f);
    t.push_back(1e20f);
    t.push_back(FLT_MAX);
    t.push_back(-FLT_MAX);
    t.push_back(std::numeric_limits<float>::infinity());
    t.push_back(-std::numeric_limits<float>::infinity());
    t.push_back(std::numeric_limits<float>::quiet_NaN());
    t.push_back(std::bit_cast<float>(0xffc00000u));  // negative
    t.push_back(std::bit_cast<float>(0x7fc12345u));  // with a payload
    t.push_back(std::bit_cast<float>(0x7fa00001u));  // signalling
    return t;
}

int CompareOver(const std::vector<float>& angles) {
    int failures = 0;
    for (int type = -1; type <= EULERTYPE_COUNT; ++type)
        for (float a0 : angles)
            for (float a1 : angles)
                for (float a2 : angles) {
                    const float ang[3] = {a0, a1, a2};
                    Matrix3 got(0);
                    EulerToMatrix(ang, got, type);
                    const Matrix3 want = RefEulerToMatrix(ang, type);
                    const bool same = HasNonFiniteAngle(ang) ? mathtest::SameUpToNaNPayloads(got, want) : SameMatrix(got, want);
                    if (!same && ++failures <= 5) ADD_FAILURE() << Describe(ang, type, got, want);
                }
    return failures;
}

TEST(EulerReference, MatricesMatchTheFrozenCompositionOverTheTable) {
    // Every order, and the out-of-range orders (read as XYZ), over every combination of the table.
    EXPECT_EQ(CompareOver(AngleTable()), 0);
}

TEST(EulerReference, MatricesMatchTheFrozenCompositionOverRandomAngles) {
    mathtest::Rng rng(20261214);
    for (int round = 0; round < 400; ++round) {
        std::vector<float> angles;
        for (int k = 0; k < 3; ++k) angles.push_back(rng.Uniform(-20.0f, 20.0f));
        EXPECT_EQ(CompareOver(angles), 0);
    }
}

TEST(EulerReference, AnEarlierMatrixIsOverwrittenWhole) {
    // The output's former rows and flags play no part.
    const float ang[3] = {0.3f, -1.2f, 2.0f};
    Matrix3 got(Point3(2, 0, 0), Point3(0, 3, 0), Point3(0, 0, -1), Point3(5, 6, 7));
    EulerToMatrix(ang, got, EULERTYPE_ZXY);
    EXPECT_TRUE(SameMatrix(got, RefEulerToMatrix(ang, EULERTYPE_ZXY)));
}

}  // namespace
