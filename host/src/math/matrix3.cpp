// Matrix3 operations.
#include <orvane/matrix3.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "linalg.h"

using namespace orvane_math;

const Matrix3 Matrix3::Identity;

namespace {

// An entry as the float arithmetic gave it (f), or, where that left the floats although the same arithmetic in double
// (x) stays finite, x held at the largest float of its sign. An entry made of a factor that is not finite keeps f.
float Held(float f, double x) {
    if (std::isfinite(f) || !std::isfinite(x)) return f;
    constexpr double kMax = std::numeric_limits<float>::max();
    return static_cast<float>(x > kMax ? kMax : (x < -kMax ? -kMax : x));
}

// p times the factors, each product held.
Point3 HeldTimes(const Point3& p, float fx, float fy, float fz) {
    return {Held(p.x * fx, double(p.x) * fx), Held(p.y * fy, double(p.y) * fy), Held(p.z * fz, double(p.z) * fz)};
}

}  // namespace

void Matrix3::HoldProduct(Matrix3& r, const Matrix3& a, const Matrix3& b) {
    for (int i = 0; i < 4; ++i) {
        const Point3& ar = a.m[i];
        for (int c = 0; c < 3; ++c) {
            double x = double(ar.x) * b.m[0][c] + double(ar.y) * b.m[1][c] + double(ar.z) * b.m[2][c];
            if (i == 3) x += b.m[3][c];
            r.m[i][c] = Held(r.m[i][c], x);
        }
    }
}

Point3 Matrix3::HeldTranslation(Point3 was, Point3 p, Point3 x, Point3 y, Point3 z) {
    Point3 r;
    for (int c = 0; c < 3; ++c) {
        const float f = was[c] + ((p.x * x[c] + p.y * y[c]) + p.z * z[c]);
        r[c] = Held(f, double(was[c]) + (double(p.x) * x[c] + double(p.y) * y[c] + double(p.z) * z[c]));
    }
    return r;
}

Matrix3::Matrix3(const float (*fp)[3]) {
    for (int i = 0; i < 4; ++i) m[i] = Point3(fp[i][0], fp[i][1], fp[i][2]);
    ValidateFlags();
}

void Matrix3::ValidateFlags() {
    flags = 0;
    if (m[3].x == 0.0f && m[3].y == 0.0f && m[3].z == 0.0f) flags |= POS_IDENT;
    const bool diagonal = m[0].y == 0.0f && m[0].z == 0.0f && m[1].x == 0.0f && m[1].z == 0.0f && m[2].x == 0.0f &&
                          m[2].y == 0.0f;
    if (diagonal && m[0].x == 1.0f && m[1].y == 1.0f && m[2].z == 1.0f) {
        flags |= ROT_IDENT | SCL_IDENT;
        return;
    }
    if (diagonal) {
        if (m[0].x > 0.0f && m[1].y > 0.0f && m[2].z > 0.0f) flags |= ROT_IDENT;
        return;
    }
    constexpr float eps = 1e-6f;
    bool ortho = true;
    for (int i = 0; i < 3 && ortho; ++i) {
        if (std::fabs(m[i].LengthSquared() - 1.0f) > 2 * eps) ortho = false;
        for (int j = i + 1; j < 3 && ortho; ++j)
            if (std::fabs(DotProd(m[i], m[j])) > eps) ortho = false;
    }
    if (ortho && Det() > 0.0f) flags |= SCL_IDENT;
}

bool Matrix3::IsIdentity() const {
    return m[0] == Point3(1, 0, 0) && m[1] == Point3(0, 1, 0) && m[2] == Point3(0, 0, 1) && m[3] == Point3(0, 0, 0);
}

bool Matrix3::Equals(const Matrix3& b, float eps) const {
    for (int i = 0; i < 4; ++i)
        if (!m[i].Equals(b.m[i], eps)) return false;
    return true;
}

void Matrix3::NoRot() {
    const float sx = m[0].Length(), sy = m[1].Length(), sz = m[2].Length();
    m[0] = {sx, 0, 0};
    m[1] = {0, sy, 0};
    m[2] = {0, 0, sz};
    const DWORD pos = flags & POS_IDENT;
    ValidateFlags();
    flags = (flags & ~POS_IDENT) | pos;
}

void Matrix3::NoScale() {
    for (int i = 0; i < 3; ++i) m[i] = m[i].Normalize();
    const DWORD pos = flags & POS_IDENT;
    ValidateFlags();
    flags = (flags & ~POS_IDENT) | pos;
}

namespace {
// Post-rotation of every row in the plane of columns a and b: (ra, rb) -> (c ra - s rb, s ra + c rb).
// The sine and cosine in float (one call, no rounding-mode switch); the rows are mixed in double.
inline void PostRotate(Point3* m, int a, int b, float angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    for (int i = 0; i < 4; ++i) {
        const double va = m[i][a], vb = m[i][b];
        m[i][a] = static_cast<float>(c * va - s * vb);
        m[i][b] = static_cast<float>(s * va + c * vb);
    }
}
// Pre-rotation of rows a and b: (Ra, Rb) -> (c Ra + s Rb, -s Ra + c Rb).
inline void PreRotate(Point3* m, int a, int b, float angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    for (int k = 0; k < 3; ++k) {
        const double va = m[a][k], vb = m[b][k];
        m[a][k] = static_cast<float>(c * va + s * vb);
        m[b][k] = static_cast<float>(-s * va + c * vb);
    }
}
}  // namespace

// RotX: Y -> (0, c, s); RotY: Z -> (s, 0, c); RotZ: X -> (c, s, 0).
void Matrix3::RotateX(float angle) { PostRotate(m, 1, 2, angle); flags &= ~ROT_IDENT; }
void Matrix3::RotateY(float angle) { PostRotate(m, 2, 0, angle); flags &= ~ROT_IDENT; }
void Matrix3::RotateZ(float angle) { PostRotate(m, 0, 1, angle); flags &= ~ROT_IDENT; }
void Matrix3::PreRotateX(float angle) { PreRotate(m, 1, 2, angle); flags &= ~ROT_IDENT; }
void Matrix3::PreRotateY(float angle) { PreRotate(m, 2, 0, angle); flags &= ~ROT_IDENT; }
void Matrix3::PreRotateZ(float angle) { PreRotate(m, 0, 1, angle); flags &= ~ROT_IDENT; }

void Matrix3::SetRotateX(float angle) {
    IdentityMatrix();
    RotateX(angle);
    flags = POS_IDENT | SCL_IDENT;
}
void Matrix3::SetRotateY(float angle) {
    IdentityMatrix();
    RotateY(angle);
    flags = POS_IDENT | SCL_IDENT;
}
void Matrix3::SetRotateZ(float angle) {
    IdentityMatrix();
    RotateZ(angle);
    flags = POS_IDENT | SCL_IDENT;
}

void Matrix3::Scale(const Point3& s, BOOL trans) {
    // A product that leaves the floats is held at the largest float, as operator* holds it.
    for (int i = 0; i < (trans ? 4 : 3); ++i) {
        const Point3 r = m[i] * s;
        m[i] = std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z) ? r : HeldTimes(m[i], s.x, s.y, s.z);
    }
    flags &= ~SCL_IDENT;
    if (flags & ROT_IDENT) {
        // Still diagonal; keep ROT_IDENT only while the diagonal stays positive.
        if (!(m[0].x > 0.0f && m[1].y > 0.0f && m[2].z > 0.0f)) flags &= ~ROT_IDENT;
    }
}

void Matrix3::PreScale(const Point3& s, BOOL trans) {
    // A product that leaves the floats is held at the largest float, as operator* holds it.
    for (int i = 0; i < 3; ++i) {
        const Point3 r = m[i] * s[i];
        m[i] = std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z) ? r : HeldTimes(m[i], s[i], s[i], s[i]);
    }
    if (trans) {
        const Point3 r = m[3] * s;
        m[3] = std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z) ? r : HeldTimes(m[3], s.x, s.y, s.z);
    }
    flags &= ~SCL_IDENT;
    if (flags & ROT_IDENT) {
        if (!(m[0].x > 0.0f && m[1].y > 0.0f && m[2].z > 0.0f)) flags &= ~ROT_IDENT;
    }
}

void Matrix3::SetScale(const Point3& s) {
    m[0] = {s.x, 0, 0};
    m[1] = {0, s.y, 0};
    m[2] = {0, 0, s.z};
    m[3] = {0, 0, 0};
    flags = DiagonalFlags(s);
}

void Matrix3::Orthogonalize() {
    const Mat3d q = PolarRotation(FromMatrix3(*this));
    const DWORD pos = flags & POS_IDENT;
    for (int i = 0; i < 3; ++i) m[i] = Point3(q[i][0], q[i][1], q[i][2]);
    ValidateFlags();
    flags = (flags & ~POS_IDENT) | pos;
}

namespace {
// The inverse of a well-conditioned 3x3 part (adjugate over determinant, as PseudoInverse computes it, here without
// its calls); false when the determinant is too small for it, which PseudoInverse then handles.
bool AdjugateInverse(const Point3* m, Mat3d& r) {
    const double x00 = m[0].x, x01 = m[0].y, x02 = m[0].z;
    const double x10 = m[1].x, x11 = m[1].y, x12 = m[1].z;
    const double x20 = m[2].x, x21 = m[2].y, x22 = m[2].z;
    const double fro = x00 * x00 + x01 * x01 + x02 * x02 + x10 * x10 + x11 * x11 + x12 * x12 + x20 * x20 +
                       x21 * x21 + x22 * x22;
    const double det = x00 * (x11 * x22 - x12 * x21) - x01 * (x10 * x22 - x12 * x20) + x02 * (x10 * x21 - x11 * x20);
    const double mean = std::max(fro, 1e-300) / 3.0;
    const double ref = mean * std::sqrt(mean);
    if (!(std::isfinite(det) && std::fabs(det) > 1e-12 * ref)) return false;
    const double inv = 1.0 / det;
    r[0][0] = (x11 * x22 - x12 * x21) * inv;
    r[0][1] = (x02 * x21 - x01 * x22) * inv;
    r[0][2] = (x01 * x12 - x02 * x11) * inv;
    r[1][0] = (x12 * x20 - x10 * x22) * inv;
    r[1][1] = (x00 * x22 - x02 * x20) * inv;
    r[1][2] = (x02 * x10 - x00 * x12) * inv;
    r[2][0] = (x10 * x21 - x11 * x20) * inv;
    r[2][1] = (x01 * x20 - x00 * x21) * inv;
    r[2][2] = (x00 * x11 - x01 * x10) * inv;
    return true;
}

// The pseudo-inverse of a singular 3x3 part; out of line, so that the common path keeps its registers to itself.
[[gnu::noinline]] void SingularInverse(const Point3* m, Mat3d& inv) {
    Mat3d x;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) x[i][j] = m[i][j];
    inv = PseudoInverse(x);
}
}  // namespace

void Matrix3::Invert() {
    Mat3d inv;
    if (!AdjugateInverse(m, inv)) SingularInverse(m, inv);
    const Point3 t = m[3];
    const DWORD f = flags;
    for (int i = 0; i < 3; ++i) m[i] = Point3(inv[i][0], inv[i][1], inv[i][2]);
    // Translation: -t * inv.
    double r[3];
    for (int k = 0; k < 3; ++k) r[k] = -(t.x * inv[0][k] + t.y * inv[1][k] + t.z * inv[2][k]);
    m[3] = Point3(r[0], r[1], r[2]);
    if (m[3].x == 0.0f) m[3].x = 0.0f;  // no negative zeros from -0 * x
    if (m[3].y == 0.0f) m[3].y = 0.0f;
    if (m[3].z == 0.0f) m[3].z = 0.0f;
    // The inverse of a pure rotation is a rotation, of a positive scale a positive scale.
    flags = f;
    if ((f & (ROT_IDENT | SCL_IDENT)) == (ROT_IDENT | SCL_IDENT)) {
        // exact identity 3x3 stays exact
        m[0] = {1, 0, 0};
        m[1] = {0, 1, 0};
        m[2] = {0, 0, 1};
    }
}

int Matrix3::Parity() const { return Det() < 0.0f ? 1 : 0; }

float Matrix3::Det() const { return static_cast<float>(orvane_math::Det(FromMatrix3(*this))); }

Matrix3 Matrix3::operator+(const Matrix3& b) const {
    Matrix3 r;
    for (int i = 0; i < 4; ++i) r.m[i] = m[i] + b.m[i];
    r.ValidateFlags();
    return r;
}

Matrix3 Matrix3::operator-(const Matrix3& b) const {
    Matrix3 r;
    for (int i = 0; i < 4; ++i) r.m[i] = m[i] - b.m[i];
    r.ValidateFlags();
    return r;
}

Matrix3 Matrix3::operator*(float f) const {
    Matrix3 r;
    for (int i = 0; i < 4; ++i) r.m[i] = m[i] * f;
    r.ValidateFlags();
    return r;
}

Matrix3 Inverse(const Matrix3& m) {
    Matrix3 r(m);
    r.Invert();
    return r;
}

Matrix3 RotateXMatrix(float angle) {
    Matrix3 r;
    r.SetRotateX(angle);
    return r;
}
Matrix3 RotateYMatrix(float angle) {
    Matrix3 r;
    r.SetRotateY(angle);
    return r;
}
Matrix3 RotateZMatrix(float angle) {
    Matrix3 r;
    r.SetRotateZ(angle);
    return r;
}
Matrix3 TransMatrix(const Point3& p) {
    Matrix3 r;
    r.SetTrans(p);
    return r;
}
Matrix3 ScaleMatrix(const Point3& s) {
    Matrix3 r;
    r.SetScale(s);
    return r;
}
Matrix3 RotateMatrix(const Quat& q) {
    Matrix3 r;
    q.MakeMatrix(r);
    return r;
}
Matrix3 RotateMatrix(const AngAxis& aa) { return RotateMatrix(Quat(aa)); }
Matrix3 RotAngleAxisMatrix(const Point3& axis, float angle) { return RotateMatrix(QFromAngAxis(angle, axis)); }

void PreRotateMatrix(Matrix3& mat, const Quat& q) { mat = RotateMatrix(q) * mat; }
void RotateMatrix(Matrix3& mat, const Quat& q) { mat = mat * RotateMatrix(q); }

Matrix3 TransposeRot(const Matrix3& m) {
    Matrix3 r(0);
    for (int i = 0; i < 3; ++i) r.SetRow(i, m.GetColumn3(i));
    r.SetTrans(Point3());
    r.ValidateFlags();
    return r;
}
