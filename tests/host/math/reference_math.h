// A frozen copy of the host's decomposition, inverse and quaternion code as it stood before it was made faster: the
// reference the live code must match bit for bit. Written against the public matrix and quaternion types only (rows,
// SetRow, SetIdentFlags), so that a change to the live code cannot leak into it. Never edit it to follow the live
// code: a difference is a fault of the live code.
#pragma once

#include <orvane/math.h>

namespace reference {

// The identity flags ValidateFlags computes for m.
DWORD ValidFlags(const Matrix3& m);
// m with its flags recomputed.
Matrix3 Validated(Matrix3 m);
void DecompAffine(const Matrix3& a, AffineParts* parts);
void SpectralDecomp(const Matrix3& m, Point3& s, Quat& q);
// Matrix3::Orthogonalize and Matrix3::Invert applied to a copy.
Matrix3 Orthogonalized(Matrix3 m);
Matrix3 Inverted(Matrix3 m);
Quat QuatOfMatrix(const Matrix3& m);
void MakeMatrix(const Quat& q, Matrix3& mat, bool keepTrans = false);
Matrix3 TransposeRot(const Matrix3& m);
Matrix3 ScaleMatrix(const Point3& s);
Matrix3 ScaleValueMatrix(const ScaleValue& sv);
// a * b: each row ((a.x * b0 + a.y * b1) + a.z * b2), plus b3 for the translation, in float; the flags both have.
Matrix3 Product(const Matrix3& a, const Matrix3& b);
void ApplyScaling(Matrix3& m, const ScaleValue& sv);

}  // namespace reference
