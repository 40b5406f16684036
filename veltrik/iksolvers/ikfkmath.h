// Small maths of the IK/FK chain.
#pragma once

#include "maths.h"

#include <cmath>

// True when m's axes are unit length, at right angles and right-handed within float rounding.
inline bool IsRotationTM(const Matrix3& m)
{
    const Point3 x = m.GetRow(0), y = m.GetRow(1), z = m.GetRow(2);
    constexpr float kTol = 1.0e-5f;
    return std::fabs(DotProd(x, x) - 1.0f) < kTol && std::fabs(DotProd(y, y) - 1.0f) < kTol &&
           std::fabs(DotProd(z, z) - 1.0f) < kTol && std::fabs(DotProd(x, y)) < kTol &&
           std::fabs(DotProd(y, z)) < kTol && std::fabs(DotProd(x, z)) < kTol && DotProd(CrossProd(x, y), z) > 0.0f;
}

// p in the frame of m (p times the inverse of m): for a rotation with a translation (the frames of a solve) through
// the transpose, otherwise through the general inverse. rigid: IsRotationTM(m), when the caller has it.
inline Point3 IntoFrame(const Point3& p, const Matrix3& m, bool rigid)
{
    if (!rigid)
        return p * Inverse(m);
    const Point3 v = p - m.GetTrans();
    return Point3(DotProd(v, m.GetRow(0)), DotProd(v, m.GetRow(1)), DotProd(v, m.GetRow(2)));
}
inline Point3 IntoFrame(const Point3& p, const Matrix3& m) { return IntoFrame(p, m, IsRotationTM(m)); }

// The inverse of a rotation with a translation (IsRotationTM): the transposed rotation, the translation carried back.
inline Matrix3 InverseRigid(const Matrix3& m)
{
    const Point3 x = m.GetRow(0), y = m.GetRow(1), z = m.GetRow(2), t = m.GetTrans();
    Matrix3 r(Point3(x.x, y.x, z.x), Point3(x.y, y.y, z.y), Point3(x.z, y.z, z.z), Point3());
    r.SetTrans(-Point3(DotProd(t, x), DotProd(t, y), DotProd(t, z)));
    return r;
}

// The rotation of m as a quaternion: read straight from m when its axes are already unit length, at right angles
// and right-handed (the usual case of joint and frame matrices); otherwise through OrthoMatrixToQuat, which
// orthogonalises a copy first. rigid: IsRotationTM(m), when the caller has it.
inline Quat RotationOfTM(const Matrix3& m, bool rigid)
{
    if (rigid) {
        Quat q(m);
        q.Normalize();
        return q;
    }
    return OrthoMatrixToQuat(m);
}
inline Quat RotationOfTM(const Matrix3& m) { return RotationOfTM(m, IsRotationTM(m)); }
