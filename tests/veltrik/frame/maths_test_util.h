// Comparison helpers for the maths tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "maths.h"

// Prints points, quaternions and matrices and compares them within a tolerance, so that a failed
// check shows both values. The matrix overloads work row by row through the point ones,
// translation row included.
inline std::string Show(const Point3& p) {
    std::ostringstream s;
    s << "(" << p.x << ", " << p.y << ", " << p.z << ")";
    return s.str();
}
inline std::string Show(const Quat& q) {
    std::ostringstream s;
    s << "(" << q.x << ", " << q.y << ", " << q.z << ", " << q.w << ")";
    return s.str();
}
inline std::string Show(const Matrix3& m) {
    return "[" + Show(m.GetRow(0)) + " " + Show(m.GetRow(1)) + " " + Show(m.GetRow(2)) + " " + Show(m.GetRow(3)) + "]";
}

// The tolerance applies to each component, not to the distance, and a difference equal to eps
// passes. A NaN component fails, because every comparison with NaN is false.
inline ::testing::AssertionResult Near(const Point3& a, const Point3& b, float eps = 1e-5f) {
    if (std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps && std::fabs(a.z - b.z) <= eps)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << Show(a) << " vs " << Show(b);
}

inline ::testing::AssertionResult Near(const Matrix3& a, const Matrix3& b, float eps = 1e-5f) {
    for (int i = 0; i < 4; ++i)
        if (!Near(a.GetRow(i), b.GetRow(i), eps)) return ::testing::AssertionFailure() << Show(a) << " vs " << Show(b);
    return ::testing::AssertionSuccess();
}

// The same rotation: q or -q.
inline ::testing::AssertionResult SameRotation(const Quat& a, const Quat& b, float eps = 1e-5f) {
    // The absolute dot product reaches the product of the two lengths just when the quaternions
    // are parallel, whatever their sign: (0, 0, 0, 1) and (0, 0, 0, -1) give 1 against 1. The
    // second test compares the squared lengths, so a scaled copy of a quaternion fails.
    const float d = std::fabs(DotProd(a, b));
    if (std::fabs(d - std::sqrt(a.LengthSquared() * b.LengthSquared())) <= eps &&
        std::fabs(a.LengthSquared() - b.LengthSquared()) <= 2 * eps)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << Show(a) << " vs " << Show(b);
}

inline bool Finite(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }
inline bool Finite(const Quat& q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}
inline bool Finite(const Matrix3& m) {
    return Finite(m.GetRow(0)) && Finite(m.GetRow(1)) && Finite(m.GetRow(2)) && Finite(m.GetRow(3));
}

inline Matrix3 Rows(const Point3& x, const Point3& y, const Point3& z, const Point3& t = Point3()) {
    return Matrix3(x, y, z, t);
}
