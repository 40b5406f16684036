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
    Matrix3 r;
    r[0] = Point3(x.x, y.x, z.x);
    r[1] = Point3(x.y, y.y, z.y);
    r[2] = Point3(x.z, y.z, z.z);
    r[3] = -Point3(DotProd(t, x), DotProd(t, y), DotProd(t, z));
    // The inverse of a rotation is the same kind of rotation: m's rotation flags hold for it.
    r.SetIdentFlags((m.GetIdentFlags() & (ROT_IDENT | SCL_IDENT)) | (r[3] == Point3() ? POS_IDENT : 0));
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

// The rotation matrix of q, the same to the bit as QuatToTM(q) (Quat::MakeMatrix), built inline: the solves make
// several at each time.
inline Matrix3 RotationTM(const Quat& q)
{
    const float n = q.LengthSquared();
    if (!(n > 1.0e-30f) || !(n < 1.0e30f))
        return QuatToTM(q);
    const float s = 2.0f / n;
    const float xs = q.x * s, ys = q.y * s, zs = q.z * s;
    const float wx = q.w * xs, wy = q.w * ys, wz = q.w * zs;
    const float xx = q.x * xs, xy = q.x * ys, xz = q.x * zs;
    const float yy = q.y * ys, yz = q.y * zs, zz = q.z * zs;
    Matrix3 m;
    m[0] = Point3(1.0f - (yy + zz), xy - wz, xz + wy);
    m[1] = Point3(xy + wz, 1.0f - (xx + zz), yz - wx);
    m[2] = Point3(xz - wy, yz + wx, 1.0f - (xx + yy));
    m[3] = Point3();
    m.SetIdentFlags(q.IsIdentity() ? MAT_IDENT : (POS_IDENT | SCL_IDENT));
    return m;
}

// p times the transpose of m's rotation rows: p in the frame of a rotation matrix, without its translation.
inline Point3 IntoRotation(const Point3& p, const Matrix3& m)
{
    return Point3(DotProd(p, m.GetRow(0)), DotProd(p, m.GetRow(1)), DotProd(p, m.GetRow(2)));
}

// q or -q, with the sign the rotation's matrix gives when it is read back (Quat(Matrix3)): w positive when the
// matrix's trace is, else the component of the largest diagonal entry. So a rotation built as a product of
// quaternions is stored as the same four numbers as one read from the product of their matrices.
inline Quat SignOfMatrixRead(const Quat& q)
{
    const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z, ww = q.w * q.w;
    float lead;
    if (3.0f * ww > xx + yy + zz) {  // trace 3 - 4 (x^2 + y^2 + z^2) / |q|^2 > 0
        lead = q.w;
    } else if (xx >= yy && xx >= zz) {
        lead = q.x;
    } else if (yy >= zz) {
        lead = q.y;
    } else {
        lead = q.z;
    }
    return lead < 0.0f ? -q : q;
}
