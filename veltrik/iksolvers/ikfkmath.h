// Small maths of the IK/FK chain.
#pragma once

#include "maths.h"

#include <cmath>

// The rotation of m as a quaternion: read straight from m when its axes are already unit length, at right angles
// and right-handed (the usual case of joint and frame matrices); otherwise through OrthoMatrixToQuat, which
// orthogonalises a copy first.
inline Quat RotationOfTM(const Matrix3& m)
{
    const Point3 x = m.GetRow(0), y = m.GetRow(1), z = m.GetRow(2);
    constexpr float kTol = 1.0e-5f;
    if (std::fabs(DotProd(x, x) - 1.0f) < kTol && std::fabs(DotProd(y, y) - 1.0f) < kTol &&
        std::fabs(DotProd(z, z) - 1.0f) < kTol && std::fabs(DotProd(x, y)) < kTol && std::fabs(DotProd(y, z)) < kTol &&
        std::fabs(DotProd(x, z)) < kTol && DotProd(CrossProd(x, y), z) > 0.0f) {
        Quat q(m);
        q.Normalize();
        return q;
    }
    return OrthoMatrixToQuat(m);
}
