// Euler angle conversions of the host SDK.
//
// Conventions (shared by the whole system):
// - Angles are radians. An order gives the axes of the 1st, 2nd and 3rd rotation; the angle array holds the angles
//   by position in the order: ang[0] turns about the 1st axis, ang[1] about the 2nd, ang[2] about the 3rd.
//   For EULERTYPE_XYZ that is simply (x, y, z).
// - The matrix of angles e in order (a, b, c) is RotA(e[0]) * RotB(e[1]) * RotC(e[2]) with the Matrix3 rotations
//   (RotateXMatrix ...): the 1st axis is applied first. EulerToQuat gives the quaternion of that matrix.
// - Orders: 0 XYZ, 1 XZY, 2 YZX, 3 YXZ, 4 ZXY, 5 ZYX, 6 XYX, 7 YZY, 8 ZXZ.
// - Extraction answers the 2nd angle in [-pi/2, pi/2] (orders 0-5) or [0, pi] (orders 6-8) and the others in
//   [-pi, pi]; in gimbal lock the 3rd angle is 0.
#pragma once

#include <orvane/matrix3.h>
#include <orvane/quat.h>

inline constexpr int EULERTYPE_XYZ = 0;
inline constexpr int EULERTYPE_XZY = 1;
inline constexpr int EULERTYPE_YZX = 2;
inline constexpr int EULERTYPE_YXZ = 3;
inline constexpr int EULERTYPE_ZXY = 4;
inline constexpr int EULERTYPE_ZYX = 5;
inline constexpr int EULERTYPE_XYX = 6;
inline constexpr int EULERTYPE_YZY = 7;
inline constexpr int EULERTYPE_ZXZ = 8;
inline constexpr int EULERTYPE_COUNT = 9;

// Axes (0 X, 1 Y, 2 Z) of the 1st, 2nd and 3rd rotation of an order; orders outside 0-8 count as XYZ.
void GetEulerOrderAxes(int type, int axes[3]);
// "XYZ", "XZY", ... for orders 0-8; "XYZ" for any other value.
const wchar_t* GetEulerOrderName(int type);

// Angles to rotation. The two-argument forms are XYZ.
void EulerToQuat(const float* ang, Quat& q, int type = EULERTYPE_XYZ);
void EulerToMatrix(const float* ang, Matrix3& mat, int type = EULERTYPE_XYZ);
// Rotation to angles. The rotation rows of the matrix are normalized first; the translation is ignored.
// flag is accepted for callers that pass it and changes nothing.
void QuatToEuler(const Quat& q, float* ang, int type = EULERTYPE_XYZ, bool flag = false);
void MatrixToEuler(const Matrix3& mat, float* ang, int type = EULERTYPE_XYZ, bool flag = false);
// Angles of q that lie closest to the angles given in ang (both solutions of the order and every whole-turn offset of
// each angle are considered); ang is the reference on entry and the result on return.
void ContinuousQuatToEuler(const Quat& q, float* ang, int type = EULERTYPE_XYZ);
// Euler angles of both matrices (into euler1 and euler2, as MatrixToEuler) and the sum over the first dim angles of
// |euler2[i] - euler1[i]|: a large value tells a jump of the extracted angles between two nearby rotations.
float GetEulerMatAngleRatio(const Matrix3& mat1, const Matrix3& mat2, float* euler1, float* euler2,
                            int type = EULERTYPE_XYZ, int dim = 3);
