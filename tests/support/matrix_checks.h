// Checks of transforms for tests: matrices and points within a tolerance per component, quaternions that are the
// same rotation (q and -q alike), and matrices without NaN or infinity. A failure prints the values compared.
#pragma once

#include <orvane/math.h>
#include <orvane/node.h>

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

namespace matrixcheck {

// The same matrix to the bit.
inline bool SameBits(const Matrix3& a, const Matrix3& b)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            if (a.GetRow(r)[c] != b.GetRow(r)[c])
                return false;
    return true;
}

// The world transform computed afresh, without any node's cache: the parent's, then the node's controller relative
// to it.
inline Matrix3 FreshNodeTM(INode* n, TimeValue t)
{
    if (!n || n->IsRootNode())
        return Matrix3();
    Matrix3 tm = FreshNodeTM(n->GetParentNode(), t);
    Interval iv = FOREVER;
    if (Control* c = n->GetTMController())
        c->GetValue(t, &tm, iv, CTRL_RELATIVE);
    return tm;
}

inline std::string Describe(const Matrix3& m)
{
    std::ostringstream s;
    for (int r = 0; r < 4; ++r) {
        const Point3 p = m.GetRow(r);
        s << "[" << p.x << ", " << p.y << ", " << p.z << "]";
    }
    return s.str();
}

inline ::testing::AssertionResult MatrixNear(const Matrix3& a, const Matrix3& b, float tol = 1e-4f)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            if (!(std::fabs(a.GetRow(r)[c] - b.GetRow(r)[c]) <= tol))
                return ::testing::AssertionFailure() << Describe(a) << " differs from " << Describe(b);
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult PointNear(const Point3& a, const Point3& b, float tol = 1e-4f)
{
    if (!(std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol))
        return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") differs from ("
                                             << b.x << ", " << b.y << ", " << b.z << ")";
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult QuatNear(const Quat& a, const Quat& b, float tol = 1e-4f)
{
    const float d = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
    if (!(std::fabs(d - 1.0f) <= tol))
        return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w
                                             << ") differs from (" << b.x << ", " << b.y << ", " << b.z << ", "
                                             << b.w << ")";
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult AllFinite(const Matrix3& m)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            if (!std::isfinite(m.GetRow(r)[c]))
                return ::testing::AssertionFailure() << Describe(m) << " is not finite";
    return ::testing::AssertionSuccess();
}

}  // namespace matrixcheck
