// Transform composition and decomposition, mirror helpers and scalar helpers.
#include "maths.h"

#include <orvane/polarparts.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

bool IsUnitScale(const Point3& s) { return s.x == 1.0f && s.y == 1.0f && s.z == 1.0f; }

// M = stretch * M, where the stretch is S(s) in the frame q.
void PreApplyStretch(Matrix3& m, const Point3& s, const Quat& q) {
    Matrix3 stretch;
    ScaleValueToTM(stretch, ScaleValue(s, q));
    m = stretch * m;
}

// The shared composition: identity, translation, then rotation, then stretch, each multiplied in on the left.
void Compose(const Point3& pos, const Quat& rot, const Point3& s, const Quat& stretchRot, Matrix3& out) {
    const bool stretch = !IsUnitScale(s);
    if (stretch && !stretchRot.IsIdentity()) {
        MakeIdentityTM(out);
        out.SetTrans(pos);
        if (!rot.IsIdentity()) PreRotateMatrix(out, rot);
        PreApplyStretch(out, s, stretchRot);
        return;
    }
    // No stretch, or one along the axes: the rotation's rows scaled and the position below them, the very products
    // (and identity flags) the multiplications above give, without multiplying.
    Matrix3 r;
    if (!rot.IsIdentity()) rot.MakeMatrix(r);
    if (stretch) {
        // Rows set one by one: flags computed by the constructor would be dropped at once.
        out[0] = r.GetRow(0) * s.x;
        out[1] = r.GetRow(1) * s.y;
        out[2] = r.GetRow(2) * s.z;
        out[3] = pos;
        out.SetIdentFlags(0);
    } else {
        const DWORD flags = r.GetIdentFlags() & ~POS_IDENT;
        out = r;
        out.SetTrans(pos);
        out.SetIdentFlags(flags);
    }
}

// True when the rows of m are perpendicular (the cosine of the angle between two rows within a few float
// roundings) and its determinant positive: a rotation with a scale along its own axes, whose polar rotation is its
// normalised rows. len gets the row lengths.
bool IsRotationWithScale(const Matrix3& m, double len[3], double r[3][3]) {
    // Rows in double: the test must not be spoiled by its own rounding.
    for (int i = 0; i < 3; ++i) {
        const Point3 row = m.GetRow(i);
        r[i][0] = row.x;
        r[i][1] = row.y;
        r[i][2] = row.z;
        len[i] = std::sqrt(r[i][0] * r[i][0] + r[i][1] * r[i][1] + r[i][2] * r[i][2]);
    }
    constexpr double kTolerance = 2e-6;
    if (!(len[0] > 1e-18 && len[1] > 1e-18 && len[2] > 1e-18 && std::isfinite(len[0] + len[1] + len[2])))
        return false;
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j)
            if (!(std::fabs(r[i][0] * r[j][0] + r[i][1] * r[j][1] + r[i][2] * r[j][2]) <= kTolerance * len[i] * len[j]))
                return false;
    const double det = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) -
                       r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                       r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
    return det > 0.0;
}

// The quaternion of a matrix whose rows r have the lengths len, as Quat(Matrix3) computes it (rows made unit length,
// the largest of the trace and the diagonal chosen), from what IsRotationWithScale already has.
Quat QuatOfRows(double r[3][3], const double len[3]) {
    for (int i = 0; i < 3; ++i) {
        const double inv = 1.0 / len[i];
        for (int j = 0; j < 3; ++j) r[i][j] *= inv;
    }
    const double tr = r[0][0] + r[1][1] + r[2][2];
    double qx, qy, qz, qw;
    if (tr > 0.0) {
        const double s = std::sqrt(tr + 1.0) * 2.0;
        const double is = 1.0 / s;
        qw = 0.25 * s;
        qx = (r[2][1] - r[1][2]) * is;
        qy = (r[0][2] - r[2][0]) * is;
        qz = (r[1][0] - r[0][1]) * is;
    } else if (r[0][0] >= r[1][1] && r[0][0] >= r[2][2]) {
        const double s = std::sqrt(std::max(0.0, 1.0 + r[0][0] - r[1][1] - r[2][2])) * 2.0;
        if (s <= 0.0) return Quat();
        const double is = 1.0 / s;
        qx = 0.25 * s;
        qw = (r[2][1] - r[1][2]) * is;
        qy = (r[0][1] + r[1][0]) * is;
        qz = (r[0][2] + r[2][0]) * is;
    } else if (r[1][1] >= r[2][2]) {
        const double s = std::sqrt(std::max(0.0, 1.0 + r[1][1] - r[0][0] - r[2][2])) * 2.0;
        if (s <= 0.0) return Quat();
        const double is = 1.0 / s;
        qy = 0.25 * s;
        qw = (r[0][2] - r[2][0]) * is;
        qx = (r[0][1] + r[1][0]) * is;
        qz = (r[1][2] + r[2][1]) * is;
    } else {
        const double s = std::sqrt(std::max(0.0, 1.0 + r[2][2] - r[0][0] - r[1][1])) * 2.0;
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

AffineParts Decompose(const Matrix3& m) {
    AffineParts parts;
    decomp_affine(m, &parts);
    return parts;
}

}  // namespace

// ---------------------------------------------------------------- construction and decomposition

Matrix3& MakeIdentityTM(Matrix3& m) {
    m.SetIdentFlags(0);
    m.IdentityMatrix();
    return m;
}

void ComposeTM(const Point3& pos, const Quat& rot, const ScaleValue& sv, Matrix3& out) {
    Compose(pos, rot, sv.s, sv.q, out);
}

void ComposeTMWithScale(const Point3& pos, const Quat& rot, const Point3& scale, Matrix3& out) {
    Compose(pos, rot, scale, Quat(), out);
}

void ComposeTMFromEuler(const Point3& pos, const float angles[3], const ScaleValue& sv, Matrix3& out) {
    Quat q;
    EulerToQuat(angles, q);
    Compose(pos, q, sv.s, sv.q, out);
}

void AffinePartsToTM(const AffineParts& parts, Matrix3& out) {
    MakeIdentityTM(out);
    out.SetTrans(parts.t);
    if (parts.f != 1.0f) {
        Matrix3 sign;
        sign.SetScale(Point3(parts.f, parts.f, parts.f));
        out = sign * out;
    }
    if (!parts.q.IsIdentity()) PreRotateMatrix(out, parts.q);
    if (!IsUnitScale(parts.k)) PreApplyStretch(out, parts.k, parts.u);
}

void DecomposeTM(const Matrix3& m, Point3& pos, Quat& rot, ScaleValue& sv) {
    const AffineParts parts = Decompose(m);
    pos = parts.t;
    rot = parts.q;
    sv = ScaleValue(parts.k, parts.u);
}

bool DecomposeTMSimple(const Matrix3& m, Point3& pos, Quat& rot, ScaleValue& sv) {
    double len[3], r[3][3];
    if (!IsRotationWithScale(m, len, r))
        return false;
    pos = m.GetTrans();
    rot = QuatOfRows(r, len);
    sv = ScaleValue(Point3(static_cast<float>(len[0]), static_cast<float>(len[1]), static_cast<float>(len[2])));
    return true;
}

bool RigidTM(const Matrix3& m) {
    Point3 p;
    Quat q;
    ScaleValue s;
    constexpr float kRigid = 1e-5f;
    return DecomposeTMSimple(m, p, q, s) && std::fabs(s.s.x - 1.0f) <= kRigid && std::fabs(s.s.y - 1.0f) <= kRigid &&
           std::fabs(s.s.z - 1.0f) <= kRigid;
}

bool IsFinite(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

bool IsFinite(const Matrix3& m) {
    for (int r = 0; r < 4; ++r)
        if (!IsFinite(m.GetRow(r)))
            return false;
    return true;
}

bool UniformScaleTM(const Matrix3& m) {
    const Point3 r[3] = {m.GetRow(0), m.GetRow(1), m.GetRow(2)};
    const float l2 = (DotProd(r[0], r[0]) + DotProd(r[1], r[1]) + DotProd(r[2], r[2])) / 3.0f;
    if (!(l2 > 0.0f) || !std::isfinite(l2))
        return false;
    const float tol = 1e-5f * l2;
    for (int a = 0; a < 3; ++a)
        for (int b = a; b < 3; ++b) {
            const float d = DotProd(r[a], r[b]) - (a == b ? l2 : 0.0f);
            if (!(std::fabs(d) <= tol))
                return false;
        }
    return true;
}

void DecomposeTMFast(const Matrix3& m, Point3& pos, Quat& rot, ScaleValue& sv) {
    if (!DecomposeTMSimple(m, pos, rot, sv))
        DecomposeTM(m, pos, rot, sv);
}

void DecomposeTMToEuler(const Matrix3& m, Point3& pos, float angles[3], ScaleValue& sv) {
    Quat q;
    DecomposeTM(m, pos, q, sv);
    QuatToEuler(q, angles);
}

void DecomposeTMRowScale(Matrix3 m, Point3& pos, Quat& rot, Point3& scale) {
    pos = m.GetRow(3);
    GetTMRowLengths(scale, m);
    m.Orthogonalize();
    rot = Quat(m);
}

void GetTMScaleValue(ScaleValue& out, const Matrix3& m) { decomp_stretch(m, out); }

ScaleValue GetTMScaleValue(const Matrix3& m) {
    ScaleValue sv;
    decomp_stretch(m, sv);
    return sv;
}

void GetTMRowLengths(Point3& out, const Matrix3& m) {
    out.Set(Length(m.GetRow(0)), Length(m.GetRow(1)), Length(m.GetRow(2)));
    for (int i = 0; i < 3; ++i)
        if (std::isinf(out[i])) {
            // A row longer than the square root of the largest float: its length in double, held at the largest.
            const Point3 r = m.GetRow(i);
            const double l = std::sqrt(double(r.x) * r.x + double(r.y) * r.y + double(r.z) * r.z);
            out[i] = static_cast<float>(std::min(l, double(std::numeric_limits<float>::max())));
        }
}

Point3 GetTMRowLengths(const Matrix3& m) {
    Point3 p;
    GetTMRowLengths(p, m);
    return p;
}

void OrthoMatrixToQuat(Quat& out, Matrix3 m) {
    // A rotation with a scale is already orthogonal but for its row lengths, which Quat drops itself.
    double len[3], r[3][3];
    if (IsRotationWithScale(m, len, r)) {
        out = QuatOfRows(r, len);  // what Quat(m) gives, from the rows already read
        return;
    }
    out = QuatOfOrthogonalized(m);
}

Quat OrthoMatrixToQuat(Matrix3 m) {
    Quat q;
    OrthoMatrixToQuat(q, m);
    return q;
}

void ScaleValueToTM(Matrix3& out, const ScaleValue& sv) {
    out.SetScale(sv.s);
    if (sv.q.IsIdentity()) return;
    // inverse(R(q)) is R of the conjugate: exact, and MakeMatrix normalizes a non-unit q. The conjugate's matrix is
    // R(q) transposed to the bit (its products are R(q)'s, negated where R(q)'s are added and the reverse, and
    // a - b is a + (-b)), with R(q)'s flags.
    Matrix3 rot;
    sv.q.MakeMatrix(rot);
    Matrix3 invRot(0);
    for (int i = 0; i < 3; ++i) invRot[i] = rot.GetColumn3(i);
    invRot.SetIdentFlags(rot.GetIdentFlags());
    out = invRot * out * rot;
}

Matrix3 ScaleValueToTM(const ScaleValue& sv) {
    Matrix3 m;
    ScaleValueToTM(m, sv);
    return m;
}

void ApplyScaleValue(const ScaleValue& sv, Matrix3& m) {
    m.Orthogonalize();
    if (!IsUnitScale(sv.s)) PreApplyStretch(m, sv.s, sv.q);
}

void SetTMRotation(const Quat& q, Matrix3& m) {
    AffineParts parts = Decompose(m);
    parts.q = q;
    AffinePartsToTM(parts, m);
}

// ---------------------------------------------------------------- mirror helpers

namespace {

void NegateTrans(Matrix3& m, int i) { m.SetTrans(i, -m.GetRow(3)[i]); }

void NegateStretchFactor(Matrix3& m, int i) {
    const AffineParts parts = Decompose(m);
    ScaleValue sv(parts.k, parts.u);
    sv.s[i] = -sv.s[i];
    ApplyScaleValue(sv, m);
}

}  // namespace

void NegateTMPosX(Matrix3& m) { NegateTrans(m, 0); }
void NegateTMPosY(Matrix3& m) { NegateTrans(m, 1); }
void NegateTMPosZ(Matrix3& m) { NegateTrans(m, 2); }

void NegateTMEulerAxis(Matrix3& m, int axis) {
    const AffineParts parts = Decompose(m);
    const Point3 trans = m.GetRow(3);
    float angles[3];
    MatrixToEuler(m, angles, EULERTYPE_XYZ, false);
    if (axis >= 0 && axis < 3) angles[axis] = -angles[axis];
    MakeIdentityTM(m);
    EulerToMatrix(angles, m, EULERTYPE_XYZ);
    m = ScaleValueToTM(ScaleValue(parts.k, parts.u)) * m;
    m.SetTrans(trans);
}

void NegateTMEulerX(Matrix3& m) { NegateTMEulerAxis(m, 0); }
void NegateTMEulerY(Matrix3& m) { NegateTMEulerAxis(m, 1); }
void NegateTMEulerZ(Matrix3& m) { NegateTMEulerAxis(m, 2); }

void NegateTMScaleX(Matrix3& m) { NegateStretchFactor(m, 0); }
void NegateTMScaleY(Matrix3& m) { NegateStretchFactor(m, 1); }
void NegateTMScaleZ(Matrix3& m) { NegateStretchFactor(m, 2); }

// ---------------------------------------------------------------- scalars

int ModPositive(int a, int b) {
    if (b == 0) return 0;
    // In 64 bits, INT_MIN % -1 and (a % b) + b cannot overflow; the result always fits back into 32 bits.
    const std::int64_t a64 = a, b64 = b;
    return static_cast<int>(((a64 % b64) + b64) % b64);
}

void TMRowsToFloats(const Matrix3& m, float out[12])
{
    for (int r = 0; r < 4; ++r) {
        const Point3 row = m.GetRow(r);
        out[3 * r] = row.x;
        out[3 * r + 1] = row.y;
        out[3 * r + 2] = row.z;
    }
}
