// Quaternions and angle-axis rotations of the host SDK.
//
// Conventions (shared by the whole system):
// - A Quat is (x, y, z, w) with w the scalar part. The quaternion of a rotation by angle a about unit axis n, in the
//   sense of RotateX/RotateY/RotateZ and of Euler angles (counter-clockwise seen from the tip of the axis), is
//   (-sin(a/2) n, cos(a/2)). Quat(RotateXMatrix(a)) == (-sin(a/2), 0, 0, cos(a/2)) and MakeMatrix gives it back.
// - An AngAxis (axis n, angle a) turns the other way: Quat(AngAxis(n, a)) == (sin(a/2) n, cos(a/2)), which is the
//   rotation by -a in the sense above (clockwise seen from the tip of the axis). AngAxis(Quat) inverts it exactly.
// - The product p * q applies p first, then q: (p * q).MakeMatrix == p.MakeMatrix * q.MakeMatrix.
//   The quotient p / q is p * Inverse(q).
#pragma once

#include <orvane/point.h>

class Matrix3;
class AngAxis;

class Quat {
public:
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;

    // The identity rotation.
    constexpr Quat() = default;
    template <OrvaneArithmetic A, OrvaneArithmetic B, OrvaneArithmetic C, OrvaneArithmetic D>
    constexpr Quat(A ax, B ay, C az, D aw)
        : x(static_cast<float>(ax)), y(static_cast<float>(ay)), z(static_cast<float>(az)),
          w(static_cast<float>(aw)) {}
    constexpr Quat(const Point3& v, float aw) : x(v.x), y(v.y), z(v.z), w(aw) {}
    explicit Quat(const float* af) : x(af[0]), y(af[1]), z(af[2]), w(af[3]) {}
    // Rotation of an angle-axis value: (sin(a/2) n, cos(a/2)) with n the normalized axis (X for a zero axis).
    Quat(const AngAxis& aa);
    // Rotation of the matrix's upper 3x3 part (rows are normalized first, so a scaled matrix gives its rotation).
    Quat(const Matrix3& m);

    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }
    float* data() { return &x; }
    const float* data() const { return &x; }

    Quat& Set(float ax, float ay, float az, float aw) { x = ax; y = ay; z = az; w = aw; return *this; }
    Quat& Set(const Point3& v, float aw) { x = v.x; y = v.y; z = v.z; w = aw; return *this; }
    Quat& Set(const AngAxis& aa) { return *this = Quat(aa); }
    Quat& Set(const Matrix3& m) { return *this = Quat(m); }
    void Identity() { x = y = z = 0.0f; w = 1.0f; }
    // True for (0, 0, 0, 1) and (0, 0, 0, -1) exactly.
    bool IsIdentity() const { return x == 0.0f && y == 0.0f && z == 0.0f && (w == 1.0f || w == -1.0f); }

    Point3 Vector() const { return {x, y, z}; }
    float Scalar() const { return w; }
    float LengthSquared() const { return x * x + y * y + z * z + w * w; }
    float Length() const;

    // Scales to unit length in place; the zero quaternion becomes the identity.
    Quat& Normalize();
    // Inverts in place (conjugate over squared length); the zero quaternion becomes the identity.
    Quat& Invert();
    Quat Inverse() const { Quat r(*this); return r.Invert(); }
    Quat Conjugate() const { return {-x, -y, -z, w}; }
    // Negates this quaternion when it lies on the other hemisphere from qto (negative dot product).
    void MakeClosest(const Quat& qto) {
        if (x * qto.x + y * qto.y + z * qto.z + w * qto.w < 0.0f) *this = -*this;
    }
    // Writes the rotation matrix. Rows 0-2 get the rotation; row 3 is zeroed unless keepTrans is true.
    // A non-unit quaternion gives the matrix of its normalized rotation.
    void MakeMatrix(Matrix3& mat, bool keepTrans = false) const;
    bool Equals(const Quat& q, float eps = 1e-6f) const;

    constexpr Quat operator-() const { return {-x, -y, -z, -w}; }
    constexpr Quat operator+() const { return *this; }
    constexpr Quat operator+(const Quat& q) const { return {x + q.x, y + q.y, z + q.z, w + q.w}; }
    constexpr Quat operator-(const Quat& q) const { return {x - q.x, y - q.y, z - q.z, w - q.w}; }
    // Rotation product: p * q applies p first, then q.
    constexpr Quat operator*(const Quat& q) const {
        return {w * q.x + x * q.w + y * q.z - z * q.y, w * q.y + y * q.w + z * q.x - x * q.z,
                w * q.z + z * q.w + x * q.y - y * q.x, w * q.w - x * q.x - y * q.y - z * q.z};
    }
    // Rotation quotient: p / q = p * Inverse(q), so (p / q) * q == p.
    Quat operator/(const Quat& q) const { return *this * q.Inverse(); }
    constexpr Quat operator*(float f) const { return {x * f, y * f, z * f, w * f}; }
    constexpr Quat operator/(float f) const { return {x / f, y / f, z / f, w / f}; }
    Quat& operator+=(const Quat& q) { return *this = *this + q; }
    Quat& operator-=(const Quat& q) { return *this = *this - q; }
    Quat& operator*=(const Quat& q) { return *this = *this * q; }
    Quat& operator/=(const Quat& q) { return *this = *this / q; }
    Quat& operator*=(float f) { return *this = *this * f; }
    Quat& operator/=(float f) { return *this = *this / f; }
    constexpr bool operator==(const Quat&) const = default;
};
inline constexpr Quat operator*(float f, const Quat& q) { return q * f; }

inline constexpr float DotProd(const Quat& a, const Quat& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
inline float QuatDot(const Quat& a, const Quat& b) { return DotProd(a, b); }
inline Quat Inverse(const Quat& q) { return q.Inverse(); }
inline Quat Conjugate(const Quat& q) { return q.Conjugate(); }
inline Quat Normalize(const Quat& q) { Quat r(q); return r.Normalize(); }
// Spherical interpolation from p (t = 0) to q (t = 1) along the arc between the two as given (make q the closest
// to p first for the shorter arc). Nearly equal quaternions are blended linearly; the result is normalized.
Quat Slerp(const Quat& p, const Quat& q, float t);
// (sin(ang/2) n, cos(ang/2)) with n the normalized axis: the angle-axis rotation. A zero axis counts as X.
Quat QFromAngAxis(float ang, const Point3& axis);
// Inverse of QFromAngAxis: angle in [0, 2 pi], unit axis ((1, 0, 0) for the identity).
void AngAxisFromQ(const Quat& q, float* ang, Point3& axis);
// Natural logarithm and exponential of unit quaternions (for squad-style blends).
Quat QLog(const Quat& q);
Quat QExp(const Quat& q);

class AngAxis {
public:
    Point3 axis{0.0f, 0.0f, 1.0f};
    float angle = 0.0f;

    constexpr AngAxis() = default;
    constexpr AngAxis(const Point3& ax, float ang) : axis(ax), angle(ang) {}
    constexpr AngAxis(float ax, float ay, float az, float ang) : axis(ax, ay, az), angle(ang) {}
    explicit AngAxis(const Quat& q) { AngAxisFromQ(q, &angle, axis); }
    explicit AngAxis(const Matrix3& m);

    AngAxis& Set(const Point3& ax, float ang) { axis = ax; angle = ang; return *this; }
    AngAxis& Set(const Quat& q) { AngAxisFromQ(q, &angle, axis); return *this; }
    constexpr bool operator==(const AngAxis&) const = default;
};
