// Polar decomposition of affine matrices and scale values.
#include <orvane/decomp.h>
#include <orvane/polarparts.h>

#include <cmath>

#include "linalg.h"

using namespace orvane_math;

namespace {

// Eigen decomposition of the symmetric s as s = R^T diag(k) R with R a proper rotation chosen, among the equivalent
// orderings and signs of the eigenvectors, closest to the identity (largest trace).
void Spectral(const Mat3d& s, double k[3], Mat3d& rBest) {
    double lam[3];
    Mat3d v;
    if (!SymmetricEigen(s, lam, v)) {
        // Already diagonal: v is the identity, whose first ordering is the identity with trace 3, which no other
        // ordering (a permutation, trace at most 1) beats.
        rBest = Identity3d();
        for (int i = 0; i < 3; ++i) k[i] = lam[i];
        return;
    }
    static const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    double bestTrace = -1e300;
    for (const auto& p : perms) {
        // The trace before the sign fix-up below bounds the trace after it from above (the fix-up negates a
        // non-negative diagonal entry, and rounded sums are monotonic): an ordering whose bound does not beat the
        // best cannot win, and is passed over without building it.
        if (&p != &perms[0]) {
            double d[3];
            for (int i = 0; i < 3; ++i) {
                const int e = p[i];
                d[i] = (v[i][e] < 0 ? -1.0 : 1.0) * v[i][e];
            }
            if (!(d[0] + d[1] + d[2] > bestTrace + 1e-12)) continue;
        }
        Mat3d r;
        for (int i = 0; i < 3; ++i) {
            const int e = p[i];
            const double sign = v[i][e] < 0 ? -1.0 : 1.0;  // row i = eigenvector e, pointing along +axis i
            for (int c = 0; c < 3; ++c) r[i][c] = sign * v[c][e];
        }
        if (Det(r) < 0) {
            int flip = 0;
            for (int i = 1; i < 3; ++i)
                if (std::fabs(r[i][i]) < std::fabs(r[flip][flip])) flip = i;
            for (int c = 0; c < 3; ++c) r[flip][c] = -r[flip][c];
        }
        // The first ordering stands until another beats it, also when nothing compares (a matrix that is not a
        // number), so that the answer is always defined.
        const double tr = r[0][0] + r[1][1] + r[2][2];
        if (&p == &perms[0] || tr > bestTrace + 1e-12) {
            bestTrace = tr;
            rBest = r;
            for (int i = 0; i < 3; ++i) k[i] = lam[p[i]];
        }
    }
}

// The quaternion of the rows rounded to float, as Quat(Matrix3) of those rows gives it.
Quat QuatOfRows(const Mat3d& r) {
    const Point3 rows[3] = {Point3(r[0][0], r[0][1], r[0][2]), Point3(r[1][0], r[1][1], r[1][2]),
                            Point3(r[2][0], r[2][1], r[2][2])};
    return orvane_math::QuatOfRows(rows);
}

}  // namespace

namespace {

// The polar decomposition's factors of A's 3x3 part as decomp_affine takes them: the sign f of the determinant, the
// rotation q of the mirrored-back x = f A and the stretch H = x q^T's eigen decomposition (k, u).
[[gnu::always_inline]] inline void PolarParts(const Matrix3& A, float& f, Mat3d& q, double k[3], Mat3d& u) {
    Mat3d x = FromMatrix3(A);
    const double det = Det(x);
    f = det < 0.0 ? -1.0f : 1.0f;
    if (det < 0.0)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) x[i][j] = -x[i][j];
    q = PolarRotation(x);
    // Stretch H = x q^T (x = H q), made exactly symmetric.
    Mat3d h;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) h[i][j] = x[i][0] * q[j][0] + x[i][1] * q[j][1] + x[i][2] * q[j][2];
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j) h[i][j] = h[j][i] = 0.5 * (h[i][j] + h[j][i]);
    Spectral(h, k, u);
}

}  // namespace

void decomp_affine(const Matrix3& A, AffineParts* parts) {
    if (!parts) return;
    parts->t = A.GetTrans();
    Mat3d q, u;
    double k[3];
    PolarParts(A, parts->f, q, k, u);
    parts->k = Point3(std::max(0.0, k[0]), std::max(0.0, k[1]), std::max(0.0, k[2]));
    parts->u = QuatOfRows(u);
    parts->q = QuatOfRows(q);
}

void decomp_stretch(const Matrix3& A, ScaleValue& stretch) {
    float f;
    Mat3d q, u;
    double k[3];
    PolarParts(A, f, q, k, u);
    stretch.s = Point3(std::max(0.0, k[0]), std::max(0.0, k[1]), std::max(0.0, k[2]));
    stretch.q = QuatOfRows(u);
}

namespace {

// ScaleMatrix(s) without its calls.
[[gnu::always_inline]] inline Matrix3 DiagonalMatrix(const Point3& s) {
    Matrix3 d(0);
    d[0].x = s.x;
    d[1].y = s.y;
    d[2].z = s.z;
    d.SetIdentFlags(DiagonalFlags(s));
    return d;
}

// The body of ScaleValueMatrix, inline for ApplyScaling (an exported function is called through the symbol table,
// even from its own file).
[[gnu::always_inline]] inline Matrix3 StretchMatrix(const ScaleValue& sv) {
    const Matrix3 s = DiagonalMatrix(sv.s);
    if (sv.q.IsIdentity()) return s;
    Matrix3 r(0);
    sv.q.MakeMatrix(r);
    // TransposeRot(r), whose identity flags are worked out only when the product can keep one of them: a product
    // keeps the flags all its factors have, and the transposed rotation always has POS_IDENT.
    Matrix3 t(0);
    for (int i = 0; i < 3; ++i) t[i] = r.GetColumn3(i);
    if (s.GetIdentFlags() & r.GetIdentFlags() & (ROT_IDENT | SCL_IDENT))
        t.ValidateFlags();
    else
        t.SetIdentFlags(POS_IDENT);
    return t * s * r;
}

}  // namespace

Matrix3 ScaleValueMatrix(const ScaleValue& sv) { return StretchMatrix(sv); }

Matrix3 AffinePartsMatrix(const AffineParts& parts) {
    Matrix3 m = ScaleValueMatrix(ScaleValue(parts.k, parts.u)) * RotateMatrix(parts.q);
    if (parts.f != 1.0f) m.Scale(Point3(parts.f, parts.f, parts.f));
    m.SetTrans(parts.t);
    return m;
}

void ApplyScaling(Matrix3& m, const ScaleValue& sv) { m = StretchMatrix(sv) * m; }

void SpectralDecomp(const Matrix3& m, Point3& s, Quat& q) {
    Mat3d h = FromMatrix3(m);
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j) h[i][j] = h[j][i] = 0.5 * (h[i][j] + h[j][i]);
    double k[3];
    Mat3d u;
    Spectral(h, k, u);
    s = Point3(k[0], k[1], k[2]);
    q = QuatOfRows(u);
}
