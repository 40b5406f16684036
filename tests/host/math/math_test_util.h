// Shared helpers of the maths tests: seeded random values and tolerant comparisons.
#pragma once

#include <gtest/gtest.h>
#include <orvane/math.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

namespace mathtest {

class Rng {
public:
    explicit Rng(unsigned seed) : gen(seed) {}
    float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(gen); }
    Point3 Vec(float lo = -10.0f, float hi = 10.0f) { return {Uniform(lo, hi), Uniform(lo, hi), Uniform(lo, hi)}; }
    Point3 UnitVec() {
        for (;;) {
            const Point3 p = Vec(-1.0f, 1.0f);
            const float l = p.Length();
            if (l > 0.1f && l <= 1.0f) return p / l;
        }
    }
    // Uniformly distributed unit quaternion.
    Quat Rotation() {
        for (;;) {
            Quat q(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1));
            const float l = q.Length();
            if (l > 0.1f && l <= 1.0f) return q / l;
        }
    }

private:
    std::mt19937 gen;
};

inline bool FiniteMatrix(const Matrix3& m) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            if (!std::isfinite(m[i][j])) return false;
    return true;
}

inline ::testing::AssertionResult Near(const Point3& a, const Point3& b, float eps) {
    if (a.Equals(b, eps)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                         << b.y << ", " << b.z << ")";
}

inline ::testing::AssertionResult Near(const Matrix3& a, const Matrix3& b, float eps) {
    if (a.Equals(b, eps)) return ::testing::AssertionSuccess();
    auto r = ::testing::AssertionFailure();
    for (int i = 0; i < 4; ++i)
        r << "\n  row " << i << ": (" << a[i].x << ", " << a[i].y << ", " << a[i].z << ") vs (" << b[i].x << ", "
          << b[i].y << ", " << b[i].z << ")";
    return r;
}

// The sign and payload of a value that is not a number are not the formula's: where two of them meet, which one
// comes out is the operand order the compiler picked, and a not-a-number made from an infinity (sin of infinity,
// infinity times zero) takes its sign from the compiler's choice of instructions (clang's unoptimized builds and
// GCC's differ). So where the inputs are not all finite an entry that is not a number must only stay one. Everything
// else (every other entry, signs of zeros included, and the flags) is compared bit for bit.
inline bool SameUpToNaNPayloads(const Matrix3& a, const Matrix3& b) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) {
            const float x = a[i][j], y = b[i][j];
            if (std::isnan(x) && std::isnan(y)) continue;
            if (std::bit_cast<std::uint32_t>(x) != std::bit_cast<std::uint32_t>(y)) return false;
        }
    return a.GetIdentFlags() == b.GetIdentFlags();
}

// Same rotation: q and -q count as equal.
inline ::testing::AssertionResult SameRotation(const Quat& a, const Quat& b, float eps) {
    if (a.Equals(b, eps) || a.Equals(-b, eps)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") vs ("
                                         << b.x << ", " << b.y << ", " << b.z << ", " << b.w << ")";
}

}  // namespace mathtest
