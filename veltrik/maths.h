// Veltrik maths: the free functions every controller, constraint, solver, builder and display routine uses to build,
// split, mirror, aim and blend transforms.
//
// Conventions (those of the host's maths library):
// - Points are row vectors, p' = p * M. Rows 0-2 of a Matrix3 are the images of X, Y and Z, row 3 the translation;
//   A * B applies A first.
// - A ScaleValue (s, q) stands for the stretch ScaleValueToTM(s, q) = inverse(R(q)) * S(s) * R(q), S(s) alone when q
//   is the identity.
// - Decomposition drops the sign of the determinant: DecomposeTM and GetTMScaleValue give (t, q, (k, u)) only, so a
//   mirrored matrix composes back without its mirror. Only AffinePartsToTM and SetTMRotation keep the sign.
// - Angles are radians in single precision. The quaternion of a rotation by a about the unit axis n
//   (counter-clockwise seen from the tip of n, as Matrix3::RotateX) is (-sin(a/2) n, cos(a/2)); QuatRotationX/Y/Z
//   build it and the twist and single-angle functions answer +a for it.
// - Euler angles here are always in XYZ order.
//
// Nothing here holds state or allocates.
#pragma once

#include <orvane/math.h>

// Single-precision constants of the angle functions.
inline constexpr float kVeltrikPi = 3.1415927f;
inline constexpr float kVeltrikTwoPi = 6.2831855f;
inline constexpr float kVeltrikSqrtHalf = 0.70710677f;

// ================================================================ construction and decomposition

// Clears the flags and sets the identity (the host's identity flags describe it). Returns m.
Matrix3& MakeIdentityTM(Matrix3& m);

// M = ScaleValueToTM(sv) * R(rot) * T(pos). An identity rotation and unit scale factors cost no product.
void ComposeTM(const Point3& pos, const Quat& rot, const ScaleValue& sv, Matrix3& out);
// M = S(scale) * R(rot) * T(pos).
void ComposeTMWithScale(const Point3& pos, const Quat& rot, const Point3& scale, Matrix3& out);
// As ComposeTM with the rotation given as XYZ Euler angles (radians).
void ComposeTMFromEuler(const Point3& pos, const float angles[3], const ScaleValue& sv, Matrix3& out);
// M = ScaleValueToTM(k, u) * R(q) * S(f, f, f) * T(t): the only composition that restores a mirror.
void AffinePartsToTM(const AffineParts& parts, Matrix3& out);

// Polar decomposition: pos = t, rot = q, sv = (k, u); the determinant sign is dropped.
void DecomposeTM(const Matrix3& m, Point3& pos, Quat& rot, ScaleValue& sv);
// DecomposeTM without the polar decomposition in the common case: when the rows of m are perpendicular (within a
// few float roundings) and its determinant positive, a rotation with a scale along its own axes, pos = row 3,
// rot = the rotation of the normalised rows and sv = (row lengths, identity axes). Any other matrix (shear, mirror,
// collapsed axis) goes through DecomposeTM. The two agree within float tolerance; for a scale with equal factors,
// whose stretch axes may be any, this one always gives the identity axes.
void DecomposeTMFast(const Matrix3& m, Point3& pos, Quat& rot, ScaleValue& sv);
// The common case of DecomposeTMFast alone: false, the outputs untouched, for a matrix that needs DecomposeTM.
bool DecomposeTMSimple(const Matrix3& m, Point3& pos, Quat& rot, ScaleValue& sv);
// A rotation (DecomposeTMSimple's common case) with every row's length within 1e-5 of one, and any translation.
bool RigidTM(const Matrix3& m);
// Rows 0-2 perpendicular and of one length, within 1e-5 of that length squared (a rotation with one scale factor,
// mirrored or not, and any translation): a matrix that carries no shear and no unequal scale onto what lies under
// it. False for collapsed or non-finite rows.
bool UniformScaleTM(const Matrix3& m);
// Every component finite (no NaN, no infinity); a matrix's four rows.
bool IsFinite(const Point3& p);
bool IsFinite(const Matrix3& m);
// As DecomposeTM with the rotation as XYZ Euler angles.
void DecomposeTMToEuler(const Matrix3& m, Point3& pos, float angles[3], ScaleValue& sv);
// pos = row 3, scale = the lengths of rows 0-2, rot = the quaternion of the orthogonalized matrix.
void DecomposeTMRowScale(Matrix3 m, Point3& pos, Quat& rot, Point3& scale);

// The stretch (k, u) of the polar decomposition.
// The matrix's four rows as twelve floats, row by row (a key for remembering results by matrix value).
void TMRowsToFloats(const Matrix3& m, float out[12]);

void GetTMScaleValue(ScaleValue& out, const Matrix3& m);
ScaleValue GetTMScaleValue(const Matrix3& m);
// (|row 0|, |row 1|, |row 2|).
void GetTMRowLengths(Point3& out, const Matrix3& m);
Point3 GetTMRowLengths(const Matrix3& m);
// The rotation of the orthogonalized matrix (the caller's matrix is not changed).
void OrthoMatrixToQuat(Quat& out, Matrix3 m);
Quat OrthoMatrixToQuat(Matrix3 m);
// S(s) when q is the identity, else inverse(R(q)) * S(s) * R(q).
void ScaleValueToTM(Matrix3& out, const ScaleValue& sv);
Matrix3 ScaleValueToTM(const ScaleValue& sv);
// Orthogonalizes m, then (unless s is exactly (1, 1, 1)) m = ScaleValueToTM(sv) * m. The translation stays.
void ApplyScaleValue(const ScaleValue& sv, Matrix3& m);
// Replaces the rotation of m by q; translation, mirror sign and stretch stay.
void SetTMRotation(const Quat& q, Matrix3& m);

// ================================================================ mirror helpers (in place)

void NegateTMPosX(Matrix3& m);
void NegateTMPosY(Matrix3& m);
void NegateTMPosZ(Matrix3& m);
// Rebuilds m from its XYZ Euler angles with the angle of one axis (0 X, 1 Y, 2 Z) negated; stretch and translation
// stay, the mirror sign is dropped. Any other axis negates nothing (m is still rebuilt).
void NegateTMEulerAxis(Matrix3& m, int axis);
void NegateTMEulerX(Matrix3& m);
void NegateTMEulerY(Matrix3& m);
void NegateTMEulerZ(Matrix3& m);
// Negates one stretch factor; rotation and translation stay.
void NegateTMScaleX(Matrix3& m);
void NegateTMScaleY(Matrix3& m);
void NegateTMScaleZ(Matrix3& m);

// ================================================================ Point3 helpers

inline Point3 MakePoint3(float x, float y, float z) { return Point3(x, y, z); }
inline Point3& MakePoint3(Point3& p, float x, float y, float z) { return p.Set(x, y, z); }
inline void ZeroPoint3(Point3& p) { p.Set(0.0f, 0.0f, 0.0f); }
inline void CopyPoint3FromArray(Point3& p, const float* a) { p.Set(a[0], a[1], a[2]); }

// ================================================================ scalar helpers

// Ties: MinOfFloats and GreaterInt answer the first argument; MinFloat, GreaterFloat and MinInt the second.
inline float MinOfFloats(float a, float b) { return a > b ? b : a; }
inline float MinFloat(float a, float b) { return a < b ? a : b; }
inline float GreaterFloat(float a, float b) { return a > b ? a : b; }
inline int MinInt(int a, int b) { return a < b ? a : b; }
inline int GreaterInt(int a, int b) { return a < b ? b : a; }
// lo when lo > x (tested first, so the low bound wins when lo > hi), else hi when x > hi, else x.
inline float ClampFloat(float x, float lo, float hi) { return lo > x ? lo : (x > hi ? hi : x); }
inline float Square(float x) { return x * x; }
// num / den, or num / eps when |den| is below eps (a tiny denominator of either sign divides by +eps).
inline float SafeDivide(float num, float den, float eps) { return eps > std::fabs(den) ? num / eps : num / den; }
// The floating remainder of x moved into [0, y) for positive y.
inline float FModPositive(float x, float y) { return std::fmod(std::fmod(x, y) + y, y); }
// A double as a finite float: NaN as 0, past the floats at +-the largest float (a result that overflowed stays a
// number).
inline float FiniteFloatOf(double v)
{
    constexpr double kMax = 3.4028234663852886e38;  // the largest float
    return v != v ? 0.0f : static_cast<float>(v > kMax ? kMax : (v < -kMax ? -kMax : v));
}
// A colour channel (0 to 1) as a byte: trunc(c * 255 + bias) held to 0 to 255. A channel past the range saturates
// (1e30 gives 255, -1e30 gives 0) and NaN gives 0, so no value converts out of the integer's range.
inline unsigned ColorChannelToByte(float c, float bias = 0.0f)
{
    const float v = c * 255.0f + bias;
    return v >= 255.0f ? 255u : (v > 0.0f ? static_cast<unsigned>(v) : 0u);
}
// ((a mod b) + b) mod b with truncating remainders: a moved into [0, b) for positive b. Never traps: b = 0 answers 0
// and no intermediate overflows.
int ModPositive(int a, int b);

// ================================================================ rotations

// The rotation that takes the given axis (0 X, 1 Y, 2 Z; negated for Y and Z when flipped) onto +X, as used ahead of
// QuatFromDirection to aim that axis; for X the flip is half a turn about Z. Any other axis: the identity.
Quat AxisAlignQuat(int axis, int flip);
// The rotation turning a onto b: angle between them about normalize(b x a) as an AngAxis, built from the cross and
// dot products (no angle is taken, so it is good to float rounding at every angle). Identity when |a| |b| < 0.01;
// opposite vectors turn half a turn about an axis perpendicular to a.
Quat QuatBetweenVectors(const Point3& a, const Point3& b);
// QuatBetweenVectors((1, 0, 0), d): the rotation turning +X onto d; identity when |d| < 0.01.
Quat QuatFromDirection(const Point3& d);
// In [0, pi]; 0 when |a| |b| < 0.01. Good to float rounding at every angle, also near 0 and half a turn (the
// angle functions take it from the sine and cosine parts, not an arc cosine).
float AngleBetweenVectors(const Point3& a, const Point3& b);
// The angle between v and +X; 0 when |v| < 0.01.
float AngleFromXAxis(const Point3& v);
// Twist of q about one axis (swing-twist split), in [-pi, pi].
float GetTwistAngleX(const Quat& q);
float GetTwistAngleY(const Quat& q);
float GetTwistAngleZ(const Quat& q);
// Single Euler angle of q about one axis.
float QuatEulerAngleX(const Quat& q);
float QuatEulerAngleY(const Quat& q);
float QuatEulerAngleZ(const Quat& q);
// The quaternion of a rotation by a about one axis.
Quat QuatRotationX(float a);
Quat QuatRotationY(float a);
Quat QuatRotationZ(float a);
// XYZ Euler angles to a quaternion.
void EulerPoint3ToQuat(const Point3& angles, Quat& out);
Quat EulerPoint3ToQuat(const Point3& angles);
void EulerAnglesToQuat(Quat& out, float x, float y, float z);
// XYZ Euler angles of a quaternion / of the rotation of a matrix.
Point3 QuatToEulerPoint3(const Quat& q);
Point3 TMToEulerPoint3(const Matrix3& m);
// The rotation matrix of q, translation zero.
Matrix3 QuatToTM(const Quat& q);
// The angle equal to target modulo 2 pi that lies within pi of x.
float UnwrapAngleNear(float x, float target);

// ================================================================ aim and frames

// Rotation that takes +X onto the axis (0 X, 1 Y, 2 Z); onto the negative axis for Y and Z when flipped, half a turn
// about Z for X. Any other axis: the identity. Translation zero.
Matrix3 AlignXToAxisTM(int axis, int flip);
// The transpose (inverse) of AlignXToAxisTM: takes the axis back onto +X.
Matrix3 AlignAxisToXTM(int axis, int flip);

// X = norm(p1 - p0), Z = norm(X x norm(p2 - p0)), Y = norm(Z x X), row 3 = p0.
Matrix3 BuildPlaneTM(const Point3& p0, const Point3& p1, const Point3& p2);
// X = norm(d), Z = norm(X x norm(u)), Y = norm(Z x X), row 3 zero. Equals BuildAimFrameTM(d, u, 0, 1).
Matrix3 BuildFrameTM(const Point3& d, const Point3& u);
// Aim frame of d = p1 - p0 and up u = p2 - p0 with the aim on the given axis; row 3 = p0.
Matrix3 BuildAimTM(const Point3& p0, const Point3& p1, const Point3& p2, int axis, int flip);
// Aim frame with A = norm(d), N = norm(A x norm(u)), U = norm(N x A); rows X, Y, Z:
//   axis 0: flip 1 (A, U, N), otherwise (A, -N, U)
//   axis 1: flip 0 (U, A, -N), otherwise (N, A, U)
//   axis 2: flip 0 (U, N, A), otherwise (-N, U, A)
//   any other axis: zero rows. Row 3 zero.
// The fourth argument can also be read as the axis that carries the up direction: (axis, upAxis) gives the same
// frames for every pair of distinct axes.
Matrix3 BuildAimFrameTM(const Point3& d, const Point3& u, int axis, int flip);

// ================================================================ interpolation

inline float LerpFloat(float a, float b, float t) { return (b - a) * t + a; }
inline float LerpFloatClamped(float a, float b, float t) {
    if (t <= 0.0f) return a;
    if (t >= 1.0f) return b;
    return (b - a) * t + a;
}
inline Point3 LerpPoint3(const Point3& a, const Point3& b, float t) { return (b - a) * t + a; }
inline Point3 LerpPoint3ByT(float t, const Point3& a, const Point3& b) { return (b - a) * t + a; }
// Slerp from a to the form of b (b or -b) closest to a: always the short arc.
Quat SlerpClosest(const Quat& a, const Quat& b, float t);
// Factors blended linearly, frame rotations by SlerpClosest.
ScaleValue InterpolateScaleValue(const ScaleValue& a, const ScaleValue& b, float t);
// Rotations slerped on the short arc, stretches blended, translations lerped.
Matrix3 InterpolateTM(const Matrix3& a, const Matrix3& b, float t);

// ================================================================ curve handles

// a + (b - a) * 0.333
Point3 ThirdPoint(const Point3& a, const Point3& b);
// a + (b - (0.75 a + 0.25 c)) * 0.666: the handle at the end a toward b, bent by c.
Point3 EndTangentFromThreePoints(const Point3& a, const Point3& b, const Point3& c);
// b + (c - a) * 0.165
Point3 CatmullRomTangent(const Point3& a, const Point3& b, const Point3& c);
// b + norm(c - a) * |c - b| * 0.4
Point3 ChordTangent(const Point3& a, const Point3& b, const Point3& c);
// a + norm((b - a) - r) * |b - a| * 0.4, r being c - b mirrored across the plane normal to b - a.
Point3 ReflectedEndTangent(const Point3& a, const Point3& b, const Point3& c);

// ================================================================ colours

// RGB of hue h (0 to 1, a hue of 1 or more counts as 0), saturation s and value v.
Point3 HSVToRGB(float h, float s, float v);
inline void HSVToRGB(Point3& out, float h, float s, float v) { out = HSVToRGB(h, s, v); }
// Each component raised to the power 1 / gamma.
void ApplyGammaToColor(Point3& out, const Point3& color, float gamma);
