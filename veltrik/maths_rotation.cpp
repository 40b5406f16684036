// Rotation maths: quaternions from axes and vectors, angles between vectors, twist, single Euler angles, XYZ Euler
// conversions and angle unwrapping.
#include "maths.h"

#include <cmath>

namespace {

// Below this length (or product of lengths) a vector counts as degenerate in the angle functions.
constexpr float kDegenerateLength = 0.01f;

// |a| |b| as sqrt((a.a)(b.b)), taken in double precision.
float LengthProduct(const Point3& a, const Point3& b) {
    return static_cast<float>(std::sqrt(static_cast<double>(DotProd(a, a)) * static_cast<double>(DotProd(b, b))));
}

// The angle between a and b (not degenerate) from the length of their cross product and their dot product, taken in
// double precision: good to float rounding at every angle. The arc cosine of the cosine loses half the digits near 0
// and near half a turn (a turn of 1e-4 reads as 0), which nearly straight chains feel as joints that jump by far more
// than their inputs moved.
float AngleOf(const Point3& a, const Point3& b) {
    const double ax = a.x, ay = a.y, az = a.z, bx = b.x, by = b.y, bz = b.z;
    const double cx = ay * bz - az * by, cy = az * bx - ax * bz, cz = ax * by - ay * bx;
    return static_cast<float>(std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz), ax * bx + ay * by + az * bz));
}

// A unit vector perpendicular to v (v not zero): v crossed with the world axis it is least aligned with.
Point3 AnyPerpendicular(const Point3& v) {
    Point3 axis;
    axis[v.MinComponent()] = 1.0f;
    return Normalize(CrossProd(v, axis));
}

// The quaternion of AngAxis(axis, angle): turning by angle clockwise seen from the tip of the axis, that is
// counter-clockwise about -axis. Built here rather than through the AngAxis type so that the turning sense the
// aim functions rely on is stated in one place.
Quat AngAxisQuat(const Point3& unitAxis, float angle) {
    const float half = 0.5f * angle;
    const float s = std::sin(half);
    return Quat(unitAxis.x * s, unitAxis.y * s, unitAxis.z * s, std::cos(half));
}

// The rotation by angle about normalize(axis), for an axis that may be zero: a zero axis means the two vectors of
// QuatBetweenVectors are parallel (angle 0, the identity) or opposite (half a turn about any perpendicular of from).
Quat TurnAbout(const Point3& axis, float angle, const Point3& from) {
    const double len2 = static_cast<double>(axis.x) * axis.x + static_cast<double>(axis.y) * axis.y +
                        static_cast<double>(axis.z) * axis.z;
    if (len2 > 0.0) {
        const double len = std::sqrt(len2);
        const Point3 n(axis.x / len, axis.y / len, axis.z / len);
        return AngAxisQuat(n, angle);
    }
    if (angle == 0.0f || DotProd(from, from) == 0.0f) return Quat();
    return AngAxisQuat(AnyPerpendicular(from), angle);
}

// The rotation turning a onto b (QuatBetweenVectors) from their cross and dot products, without an angle: with
// c = b x a, |c| = |a||b| sin(angle) and |a||b| + a.b = 2 |a||b| cos^2(angle / 2), so (c, |a||b| + a.b) is the rotation
// (sin(angle / 2) c / |c|, cos(angle / 2)) times 2 |a||b| cos(angle / 2), which is never negative: normalising it gives
// the rotation. Taken in double (the products of floats are exact there); past a quarter turn |a||b| + a.b is taken
// as |c|^2 / (|a||b| - a.b), so nearly opposite vectors keep every digit. False, out untouched, when c is zero
// (parallel or opposite vectors, whose axis TurnAbout chooses).
// m: |a| |b|, as the caller has it for its test of degenerate vectors.
bool TurnBetween(const Point3& a, const Point3& b, double m, Quat& out) {
    const double ax = a.x, ay = a.y, az = a.z, bx = b.x, by = b.y, bz = b.z;
    const double cx = by * az - bz * ay, cy = bz * ax - bx * az, cz = bx * ay - by * ax;
    const double cc = cx * cx + cy * cy + cz * cz;
    if (!(cc > 0.0)) return false;
    const double d = ax * bx + ay * by + az * bz;
    const double w = d >= 0.0 ? m + d : cc / (m - d);
    const double inv = 1.0 / std::sqrt(cc + w * w);
    out = Quat(static_cast<float>(cx * inv), static_cast<float>(cy * inv), static_cast<float>(cz * inv),
               static_cast<float>(w * inv));
    return true;
}

// Steps 2-5 of the twist: the twist part (d on the axis, w) normalized, 2 acos(w) (taken as 2 atan2(|d|, w), which
// keeps small twists exact), signed and wrapped into [-pi, pi].
float TwistAngle(float d, float w) {
    Quat twist(d, 0.0f, 0.0f, w);
    twist.Normalize();  // the zero quaternion (no twist defined) becomes the identity: angle 0
    const float a = 2.0f * std::atan2(std::fabs(twist.x), twist.w);
    float r = twist.x >= 0.0f ? -a : a;
    if (r > kVeltrikPi)
        r -= kVeltrikTwoPi;
    else if (r < -kVeltrikPi)
        r += kVeltrikTwoPi;
    return r;
}

}  // namespace

Quat AxisAlignQuat(int axis, int flip) {
    const float h = kVeltrikSqrtHalf;
    switch (axis) {
    case 0: return flip ? Quat(0.0f, 0.0f, 1.0f, 0.0f) : Quat(0.0f, 0.0f, 0.0f, 1.0f);
    case 1: return flip ? Quat(0.0f, 0.0f, -h, h) : Quat(0.0f, 0.0f, h, h);
    case 2: return flip ? Quat(0.0f, h, 0.0f, h) : Quat(0.0f, -h, 0.0f, h);
    default: return Quat();
    }
}

Quat QuatBetweenVectors(const Point3& a, const Point3& b) {
    const double m = std::sqrt(static_cast<double>(DotProd(a, a)) * static_cast<double>(DotProd(b, b)));
    if (static_cast<float>(m) < kDegenerateLength) return Quat();
    Quat q;
    if (TurnBetween(a, b, m, q)) return q;
    return TurnAbout(CrossProd(b, a), AngleOf(a, b), a);
}

Quat QuatFromDirection(const Point3& d) {
    const float len = Length(d);
    if (len < kDegenerateLength) return Quat();
    Quat q;
    if (TurnBetween(Point3::XAxis, d, len, q)) return q;
    return TurnAbout(Point3(0.0f, d.z, -d.y), AngleOf(Point3::XAxis, d), Point3::XAxis);
}

float AngleBetweenVectors(const Point3& a, const Point3& b) {
    const float len = LengthProduct(a, b);
    if (len < kDegenerateLength) return 0.0f;
    return AngleOf(a, b);
}

float AngleFromXAxis(const Point3& v) {
    const float len = Length(v);
    if (len < kDegenerateLength) return 0.0f;
    return AngleOf(Point3::XAxis, v);
}

float GetTwistAngleX(const Quat& q) { return TwistAngle(q.x, q.w); }
float GetTwistAngleY(const Quat& q) { return TwistAngle(q.y, q.w); }
float GetTwistAngleZ(const Quat& q) { return TwistAngle(q.z, q.w); }

float QuatEulerAngleX(const Quat& q) {
    return -std::atan2(2.0f * (q.x * q.w + q.y * q.z), 1.0f - 2.0f * (q.x * q.x + q.y * q.y));
}
float QuatEulerAngleY(const Quat& q) {
    return -std::atan2(2.0f * (q.y * q.w + q.z * q.x), 1.0f - 2.0f * (q.y * q.y + q.z * q.z));
}
float QuatEulerAngleZ(const Quat& q) {
    return -std::atan2(2.0f * (q.z * q.w + q.x * q.y), 1.0f - 2.0f * (q.z * q.z + q.x * q.x));
}

Quat QuatRotationX(float a) { return Quat(std::sin(-a / 2.0f), 0.0f, 0.0f, std::cos(-a / 2.0f)); }
Quat QuatRotationY(float a) { return Quat(0.0f, std::sin(-a / 2.0f), 0.0f, std::cos(-a / 2.0f)); }
Quat QuatRotationZ(float a) { return Quat(0.0f, 0.0f, std::sin(-a / 2.0f), std::cos(-a / 2.0f)); }

void EulerPoint3ToQuat(const Point3& angles, Quat& out) {
    out.Identity();
    EulerToQuat(angles.data(), out);
}

Quat EulerPoint3ToQuat(const Point3& angles) {
    Quat q;
    EulerPoint3ToQuat(angles, q);
    return q;
}

void EulerAnglesToQuat(Quat& out, float x, float y, float z) { EulerPoint3ToQuat(Point3(x, y, z), out); }

Point3 QuatToEulerPoint3(const Quat& q) {
    Point3 angles;
    QuatToEuler(q, angles.data(), EULERTYPE_XYZ, false);
    return angles;
}

Point3 TMToEulerPoint3(const Matrix3& m) { return QuatToEulerPoint3(Quat(m)); }

Matrix3 QuatToTM(const Quat& q) {
    Matrix3 m;
    m.SetIdentFlags(0);
    q.MakeMatrix(m);
    return m;
}

float UnwrapAngleNear(float x, float target) {
    float r = std::fmod(x, kVeltrikTwoPi);
    if (r < 0.0f) r += kVeltrikTwoPi;
    float d = target - r;
    if (d > kVeltrikPi)
        d -= kVeltrikTwoPi;
    else if (d < -kVeltrikPi)
        d += kVeltrikTwoPi;
    // One full turn is all a target within (-pi, 3 pi) needs; a target further out is reduced the rest of the way.
    if (d > kVeltrikPi || d < -kVeltrikPi) {
        d = std::fmod(d, kVeltrikTwoPi);
        if (d > kVeltrikPi)
            d -= kVeltrikTwoPi;
        else if (d < -kVeltrikPi)
            d += kVeltrikTwoPi;
    }
    return x + d;
}
