// Quaternion and angle-axis operations.
#include <orvane/matrix3.h>
#include <orvane/quat.h>
#include <orvane/polarparts.h>

#include <algorithm>
#include <cmath>

#include "linalg.h"

namespace {

// The rotation rows of quaternion (x, y, z, w) whose squared length is 2 / s, computed in R; no translation.
template <class R>
void SetRotationRows(Matrix3& mat, R x, R y, R z, R w, R s) {
    const R xs = x * s, ys = y * s, zs = z * s;
    const R wx = w * xs, wy = w * ys, wz = w * zs;
    const R xx = x * xs, xy = x * ys, xz = x * zs;
    const R yy = y * ys, yz = y * zs, zz = z * zs;
    auto row = [](R a, R b, R c) { return Point3(float(a), float(b), float(c)); };
    mat.SetRow(0, row(R(1) - (yy + zz), xy - wz, xz + wy));
    mat.SetRow(1, row(xy + wz, R(1) - (xx + zz), yz - wx));
    mat.SetRow(2, row(xz - wy, yz + wx, R(1) - (xx + yy)));
    mat.SetTrans(Point3());
}

}  // namespace

float Quat::Length() const { return std::sqrt(LengthSquared()); }

Quat& Quat::Normalize() {
    const float l2 = LengthSquared();
    // A unit quaternion to float precision stays as it is (its length is 1 within half a float step).
    if (std::fabs(l2 - 1.0f) <= 2.5e-7f) return *this;
    if (l2 > 1e-30f && l2 < 1e30f) {
        const float inv = 1.0f / std::sqrt(l2);
        x *= inv;
        y *= inv;
        z *= inv;
        w *= inv;
        return *this;
    }
    // Very small or very large components: their squares leave the float range.
    const double d2 = static_cast<double>(x) * x + static_cast<double>(y) * y + static_cast<double>(z) * z +
                      static_cast<double>(w) * w;
    if (!(d2 > 0.0) || !std::isfinite(d2)) {
        Identity();
        return *this;
    }
    const double inv = 1.0 / std::sqrt(d2);
    x = static_cast<float>(x * inv);
    y = static_cast<float>(y * inv);
    z = static_cast<float>(z * inv);
    w = static_cast<float>(w * inv);
    return *this;
}

Quat& Quat::Invert() {
    const double l2 = static_cast<double>(x) * x + static_cast<double>(y) * y + static_cast<double>(z) * z +
                      static_cast<double>(w) * w;
    if (!(l2 > 0.0) || !std::isfinite(l2)) {
        Identity();
        return *this;
    }
    const double inv = 1.0 / l2;
    x = static_cast<float>(-x * inv);
    y = static_cast<float>(-y * inv);
    z = static_cast<float>(-z * inv);
    w = static_cast<float>(w * inv);
    return *this;
}

bool Quat::Equals(const Quat& q, float eps) const {
    return std::fabs(x - q.x) <= eps && std::fabs(y - q.y) <= eps && std::fabs(z - q.z) <= eps &&
           std::fabs(w - q.w) <= eps;
}

void Quat::MakeMatrix(Matrix3& mat, bool keepTrans) const {
    const Point3 trans = mat.GetTrans();
    const DWORD posFlag = mat.GetIdentFlags() & POS_IDENT;
    const float n = LengthSquared();
    if (!(n > 1e-30f) || !(n < 1e30f)) {
        // Out of the float range (or zero): the exact path.
        const double dn = static_cast<double>(x) * x + static_cast<double>(y) * y + static_cast<double>(z) * z +
                          static_cast<double>(w) * w;
        if (!(dn > 0.0) || !std::isfinite(dn)) {
            mat.IdentityMatrix();
        } else {
            SetRotationRows<double>(mat, x, y, z, w, 2.0 / dn);
            mat.SetIdentFlags(IsIdentity() ? MAT_IDENT : (POS_IDENT | SCL_IDENT));
        }
    } else {
        SetRotationRows<float>(mat, x, y, z, w, 2.0f / n);
        mat.SetIdentFlags(IsIdentity() ? MAT_IDENT : (POS_IDENT | SCL_IDENT));
    }
    if (keepTrans) {
        mat.SetTrans(trans);
        mat.SetIdentFlags((mat.GetIdentFlags() & ~POS_IDENT) | posFlag);
    }
}

Quat::Quat(const AngAxis& aa) { *this = QFromAngAxis(aa.angle, aa.axis); }

namespace {

// The body of QuatOfRows, local so that the constructor has it inline (an exported function is called through the
// symbol table, even from its own file).
[[gnu::always_inline]] inline Quat RowsToQuat(const Point3 rows[3]) {
    // Rotation rows, normalized so that a scaled matrix gives its rotation.
    double r[3][3];
    bool missing = false;
    for (int i = 0; i < 3; ++i) {
        const Point3 row = rows[i];
        const double l = std::sqrt(static_cast<double>(row.x) * row.x + static_cast<double>(row.y) * row.y +
                                   static_cast<double>(row.z) * row.z);
        const double inv = l > 0.0 ? 1.0 / l : 0.0;
        missing = missing || !(l > 0.0);
        r[i][0] = row.x * inv;
        r[i][1] = row.y * inv;
        r[i][2] = row.z * inv;
    }
    if (missing) {
        // Collapsed axes: complete the rotation from the remaining rows (the identity for the zero matrix).
        orvane_math::Mat3d x;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) x[i][j] = r[i][j];
        const orvane_math::Mat3d q = orvane_math::PolarRotation(x);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) r[i][j] = q[i][j];
    }
    // Inverse of MakeMatrix: r[0][1] = 2(xy - wz), r[1][0] = 2(xy + wz), ...
    const double tr = r[0][0] + r[1][1] + r[2][2];
    double qx, qy, qz, qw;
    if (tr > 0.0) {
        const double s = std::sqrt(tr + 1.0) * 2.0;  // 4w
        const double is = 1.0 / s;
        qw = 0.25 * s;
        qx = (r[2][1] - r[1][2]) * is;
        qy = (r[0][2] - r[2][0]) * is;
        qz = (r[1][0] - r[0][1]) * is;
    } else if (r[0][0] >= r[1][1] && r[0][0] >= r[2][2]) {
        const double s = std::sqrt(std::max(0.0, 1.0 + r[0][0] - r[1][1] - r[2][2])) * 2.0;  // 4x
        if (s <= 0.0) return Quat();
        const double is = 1.0 / s;
        qx = 0.25 * s;
        qw = (r[2][1] - r[1][2]) * is;
        qy = (r[0][1] + r[1][0]) * is;
        qz = (r[0][2] + r[2][0]) * is;
    } else if (r[1][1] >= r[2][2]) {
        const double s = std::sqrt(std::max(0.0, 1.0 + r[1][1] - r[0][0] - r[2][2])) * 2.0;  // 4y
        if (s <= 0.0) return Quat();
        const double is = 1.0 / s;
        qy = 0.25 * s;
        qw = (r[0][2] - r[2][0]) * is;
        qx = (r[0][1] + r[1][0]) * is;
        qz = (r[1][2] + r[2][1]) * is;
    } else {
        const double s = std::sqrt(std::max(0.0, 1.0 + r[2][2] - r[0][0] - r[1][1])) * 2.0;  // 4z
        if (s <= 0.0) return Quat();
        const double is = 1.0 / s;
        qz = 0.25 * s;
        qw = (r[1][0] - r[0][1]) * is;
        qx = (r[0][2] + r[2][0]) * is;
        qy = (r[1][2] + r[2][1]) * is;
    }
    Quat q(static_cast<float>(qx), static_cast<float>(qy), static_cast<float>(qz), static_cast<float>(qw));
    return q.Normalize();
}

}  // namespace

Quat orvane_math::QuatOfRows(const Point3 rows[3]) { return RowsToQuat(rows); }

Quat::Quat(const Matrix3& mat) { *this = RowsToQuat(mat.GetAddr()); }

Quat QuatOfOrthogonalized(const Matrix3& m) {
    // Matrix3::Orthogonalize's rows, rounded to float as it stores them, without its identity flags. They go through
    // the exported QuatOfRows, not its inline body: with the body inlined here the optimizer was seen to use some of
    // the rows' double values unrounded (the same quaternion only within float rounding).
    const orvane_math::Mat3d q = orvane_math::PolarRotation(orvane_math::FromMatrix3(m));
    const Point3 rows[3] = {Point3(q[0][0], q[0][1], q[0][2]), Point3(q[1][0], q[1][1], q[1][2]),
                            Point3(q[2][0], q[2][1], q[2][2])};
    return orvane_math::QuatOfRows(rows);
}

Quat Slerp(const Quat& p, const Quat& q, float t) {
    // The cosine in double: near-opposite rotations divide by the sine, which needs every bit of it.
    double cosom = static_cast<double>(p.x) * q.x + static_cast<double>(p.y) * q.y +
                   static_cast<double>(p.z) * q.z + static_cast<double>(p.w) * q.w;
    const float pl = p.LengthSquared(), ql = q.LengthSquared();
    // Unit inputs within a quarter turn (the usual case) need no division by their lengths; nearly opposite ones
    // do, since their sine comes from 1 + cos.
    if (cosom < 0.0 || !(std::fabs(pl - 1.0f) <= 2.5e-7f && std::fabs(ql - 1.0f) <= 2.5e-7f)) {
        const double la = std::sqrt(static_cast<double>(p.LengthSquared()) * q.LengthSquared());
        if (la > 0.0) cosom /= la;
    }
    cosom = std::clamp(cosom, -1.0, 1.0);
    double sp, sq;
    if (1.0 - std::fabs(cosom) > 1e-6) {
        // sin((1 - t) w) = sin w cos tw - cos w sin tw: one sine and cosine of tw, and sin w from cos w.
        const double sinom = std::sqrt((1.0 - cosom) * (1.0 + cosom));
        double stw, ctw;
        if (cosom >= 0.0) {
            // Up to a quarter turn the angle's own rounding moves the ratios only to second order: float will do.
            const float omega = std::acos(static_cast<float>(cosom));
            stw = std::sin(t * omega);
            ctw = std::cos(t * omega);
        } else {
            const double omega = std::acos(cosom);
            stw = std::sin(t * omega);
            ctw = std::cos(t * omega);
        }
        sq = stw / sinom;
        sp = ctw - cosom * sq;
    } else {
        // Nearly the same (or opposite) rotation: linear blend.
        sp = 1.0 - t;
        sq = t;
    }
    Quat r(static_cast<float>(sp * p.x + sq * q.x), static_cast<float>(sp * p.y + sq * q.y),
           static_cast<float>(sp * p.z + sq * q.z), static_cast<float>(sp * p.w + sq * q.w));
    if (r.LengthSquared() == 0.0f) return t < 0.5f ? Normalize(p) : Normalize(q);
    return r.Normalize();
}

Quat QFromAngAxis(float ang, const Point3& axis) {
    // A zero axis has no direction: turn about X so that the result is still a unit rotation by the angle.
    const Point3 n = axis.LengthSquared() > 0.0f ? axis.Normalize() : Point3(1.0f, 0.0f, 0.0f);
    const double half = 0.5 * static_cast<double>(ang);
    const double s = std::sin(half);
    return {static_cast<float>(n.x * s), static_cast<float>(n.y * s), static_cast<float>(n.z * s),
            static_cast<float>(std::cos(half))};
}

void AngAxisFromQ(const Quat& q, float* ang, Point3& axis) {
    const Quat u = Normalize(q);
    const double vl = std::sqrt(static_cast<double>(u.x) * u.x + static_cast<double>(u.y) * u.y +
                                static_cast<double>(u.z) * u.z);
    if (vl <= 0.0) {
        *ang = 0.0f;
        axis = Point3(1.0f, 0.0f, 0.0f);
        return;
    }
    *ang = static_cast<float>(2.0 * std::atan2(vl, static_cast<double>(u.w)));
    axis = Point3(u.x / vl, u.y / vl, u.z / vl);
}

AngAxis::AngAxis(const Matrix3& m) { AngAxisFromQ(Quat(m), &angle, axis); }

Quat QLog(const Quat& q) {
    const Quat u = Normalize(q);
    const double vl = std::sqrt(static_cast<double>(u.x) * u.x + static_cast<double>(u.y) * u.y +
                                static_cast<double>(u.z) * u.z);
    if (vl <= 0.0) return {0.0f, 0.0f, 0.0f, 0.0f};
    const double theta = std::atan2(vl, static_cast<double>(u.w));
    const double f = theta / vl;
    return {static_cast<float>(u.x * f), static_cast<float>(u.y * f), static_cast<float>(u.z * f), 0.0f};
}

Quat QExp(const Quat& q) {
    const double theta = std::sqrt(static_cast<double>(q.x) * q.x + static_cast<double>(q.y) * q.y +
                                   static_cast<double>(q.z) * q.z);
    if (theta <= 0.0) return {};
    const double f = std::sin(theta) / theta;
    return {static_cast<float>(q.x * f), static_cast<float>(q.y * f), static_cast<float>(q.z * f),
            static_cast<float>(std::cos(theta))};
}
