// Small 3x3 linear algebra in double precision.
#include "linalg.h"

#include <algorithm>
#include <cmath>

namespace orvane_math {

void ToMatrix3Rows(const Mat3d& x, Matrix3& m) {
    for (int i = 0; i < 3; ++i) m.SetRow(i, Point3(x[i][0], x[i][1], x[i][2]));
}

namespace {

Mat3d Adjugate(const Mat3d& x) {
    // Transposed cofactors: inverse = Adjugate / Det.
    Mat3d r;
    r[0][0] = x[1][1] * x[2][2] - x[1][2] * x[2][1];
    r[0][1] = x[0][2] * x[2][1] - x[0][1] * x[2][2];
    r[0][2] = x[0][1] * x[1][2] - x[0][2] * x[1][1];
    r[1][0] = x[1][2] * x[2][0] - x[1][0] * x[2][2];
    r[1][1] = x[0][0] * x[2][2] - x[0][2] * x[2][0];
    r[1][2] = x[0][2] * x[1][0] - x[0][0] * x[1][2];
    r[2][0] = x[1][0] * x[2][1] - x[1][1] * x[2][0];
    r[2][1] = x[0][1] * x[2][0] - x[0][0] * x[2][1];
    r[2][2] = x[0][0] * x[1][1] - x[0][1] * x[1][0];
    return r;
}

void Col(const Mat3d& m, int c, double v[3]) {
    v[0] = m[0][c];
    v[1] = m[1][c];
    v[2] = m[2][c];
}
void SetCol(Mat3d& m, int c, const double v[3]) {
    m[0][c] = v[0];
    m[1][c] = v[1];
    m[2][c] = v[2];
}
double Dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void Cross(const double a[3], const double b[3], double r[3]) {
    r[0] = a[1] * b[2] - a[2] * b[1];
    r[1] = a[2] * b[0] - a[0] * b[2];
    r[2] = a[0] * b[1] - a[1] * b[0];
}
bool Unit(double v[3]) {
    const double l = std::sqrt(Dot(v, v));
    if (!(l > 1e-300)) return false;
    v[0] /= l;
    v[1] /= l;
    v[2] /= l;
    return true;
}
// A unit vector perpendicular to a (a unit).
void Perpendicular(const double a[3], double r[3]) {
    const int minAxis = (std::fabs(a[0]) <= std::fabs(a[1]) && std::fabs(a[0]) <= std::fabs(a[2])) ? 0
                        : (std::fabs(a[1]) <= std::fabs(a[2]))                                   ? 1
                                                                                                 : 2;
    double e[3] = {0, 0, 0};
    e[minAxis] = 1.0;
    double c[3];
    Cross(a, e, c);
    Unit(c);
    r[0] = c[0];
    r[1] = c[1];
    r[2] = c[2];
}

}  // namespace

namespace {

// One Jacobi rotation that zeroes a[P][Q] (none when it is zero already), applied to the columns and rows of a and to
// the columns of v. The plane is fixed at compile time so that the whole rotation is straight-line code; the
// operations and their order are those of the general loop.
template <int P, int Q>
inline bool JacobiRotation(double (&a)[3][3], double (&v)[3][3]) {
    if (a[P][Q] == 0.0) return false;
    const double theta = (a[Q][Q] - a[P][P]) / (2.0 * a[P][Q]);
    const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
    const double c = 1.0 / std::sqrt(t * t + 1.0);
    const double sn = t * c;
    for (int k = 0; k < 3; ++k) {
        const double akp = a[k][P], akq = a[k][Q];
        a[k][P] = c * akp - sn * akq;
        a[k][Q] = sn * akp + c * akq;
    }
    for (int k = 0; k < 3; ++k) {
        const double apk = a[P][k], aqk = a[Q][k];
        a[P][k] = c * apk - sn * aqk;
        a[Q][k] = sn * apk + c * aqk;
    }
    for (int k = 0; k < 3; ++k) {
        const double vkp = v[k][P], vkq = v[k][Q];
        v[k][P] = c * vkp - sn * vkq;
        v[k][Q] = sn * vkp + c * vkq;
    }
    return true;
}

}  // namespace

bool SymmetricEigen(const Mat3d& s, double evals[3], Mat3d& v) {
    Mat3d a = s;
    v = Identity3d();
    const double scale = std::max(1e-300, FrobeniusSq(s));
    bool rotated = false;
    for (int sweep = 0; sweep < 50; ++sweep) {
        const double off = a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2];
        if (off <= 1e-30 * scale) break;
        rotated |= JacobiRotation<0, 1>(a.a, v.a);
        rotated |= JacobiRotation<0, 2>(a.a, v.a);
        rotated |= JacobiRotation<1, 2>(a.a, v.a);
    }
    evals[0] = a[0][0];
    evals[1] = a[1][1];
    evals[2] = a[2][2];
    return rotated;
}

void SVD(const Mat3d& x, Mat3d& u, double sig[3], Mat3d& w) {
    // Left singular vectors: eigenvectors of x x^T.
    double lam[3];
    SymmetricEigen(Mul(x, Transpose(x)), lam, u);
    if (Det(u) < 0) {
        for (int i = 0; i < 3; ++i) u[i][2] = -u[i][2];
    }
    double smax = 0;
    for (int i = 0; i < 3; ++i) {
        sig[i] = std::sqrt(std::max(0.0, lam[i]));
        smax = std::max(smax, sig[i]);
    }
    const double tol = std::max(1e-300, smax * 1e-7);
    // Right singular vectors: w_i = x^T u_i / sig_i for the directions that survive.
    bool have[3] = {false, false, false};
    double wc[3][3];
    for (int i = 0; i < 3; ++i) {
        double ui[3];
        Col(u, i, ui);
        if (sig[i] > tol) {
            for (int k = 0; k < 3; ++k) wc[i][k] = (x[0][k] * ui[0] + x[1][k] * ui[1] + x[2][k] * ui[2]) / sig[i];
            have[i] = Unit(wc[i]);
        }
        if (!have[i]) sig[i] = 0.0;
    }
    const int count = have[0] + have[1] + have[2];
    if (count == 0) {
        w = u;
        return;
    }
    // Make the surviving ones orthonormal (Gram-Schmidt, largest first) and complete the rest.
    int order[3] = {0, 1, 2};
    std::sort(order, order + 3, [&](int a, int b) { return sig[a] > sig[b]; });
    int done[3];
    int nd = 0;
    for (int oi = 0; oi < 3; ++oi) {
        const int i = order[oi];
        if (!have[i]) continue;
        for (int d = 0; d < nd; ++d) {
            const double p = Dot(wc[i], wc[done[d]]);
            for (int k = 0; k < 3; ++k) wc[i][k] -= p * wc[done[d]][k];
        }
        if (!Unit(wc[i])) {
            have[i] = false;
            sig[i] = 0.0;
            continue;
        }
        done[nd++] = i;
    }
    for (int oi = 0; oi < 3; ++oi) {
        const int i = order[oi];
        if (have[i]) continue;
        if (nd == 0) {
            Col(u, i, wc[i]);
        } else if (nd == 1) {
            // Prefer the direction of u_i made perpendicular to the one surviving direction.
            double ui[3];
            Col(u, i, ui);
            const double p = Dot(ui, wc[done[0]]);
            for (int k = 0; k < 3; ++k) wc[i][k] = ui[k] - p * wc[done[0]][k];
            if (!Unit(wc[i])) Perpendicular(wc[done[0]], wc[i]);
        } else {
            Cross(wc[done[0]], wc[done[1]], wc[i]);
            Unit(wc[i]);
        }
        have[i] = true;
        done[nd++] = i;
    }
    for (int i = 0; i < 3; ++i) SetCol(w, i, wc[i]);
    // A singular x: pick the completion that makes U W^T a proper rotation.
    if (count < 3 && Det(u) * Det(w) < 0) {
        for (int i = 0; i < 3; ++i) {
            if (sig[i] == 0.0) {
                for (int k = 0; k < 3; ++k) w[k][i] = -w[k][i];
                break;
            }
        }
    }
}

Mat3d PolarRotation(const Mat3d& x) {
    // Common case: rows already perpendicular (a scale ahead of a rotation). The polar factor is then the rows made
    // unit length.
    {
        double len[3];
        bool ok = true;
        for (int i = 0; i < 3 && ok; ++i) {
            len[i] = std::sqrt(x[i][0] * x[i][0] + x[i][1] * x[i][1] + x[i][2] * x[i][2]);
            ok = len[i] > 1e-30;
        }
        for (int i = 0; i < 3 && ok; ++i)
            for (int j = i + 1; j < 3 && ok; ++j)
                ok = std::fabs(x[i][0] * x[j][0] + x[i][1] * x[j][1] + x[i][2] * x[j][2]) <= 1e-7 * len[i] * len[j];
        if (ok) {
            Mat3d q;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) q[i][j] = x[i][j] / len[i];
            return q;
        }
    }
    const double fro = FrobeniusSq(x);
    const double det = Det(x);
    const double mean = std::max(fro, 1e-300) / 3.0;  // squared size of a typical row
    const double ref = mean * std::sqrt(mean);         // determinant of that size
    if (std::isfinite(det) && std::fabs(det) > 1e-9 * ref) {
        // Scaled Newton iteration Q <- (g Q + Q^-T / g) / 2, which converges to the polar factor. Written out: the
        // determinant and the adjugate share their cofactors, |Q|^2 of the next step is summed while it is made, and
        // the scale g (used in the first six steps only) is not computed after them.
        Mat3d q = x;
        double froQ = fro;  // FrobeniusSq(q)
        for (int it = 0; it < 40; ++it) {
            const double q00 = q[0][0], q01 = q[0][1], q02 = q[0][2];
            const double q10 = q[1][0], q11 = q[1][1], q12 = q[1][2];
            const double q20 = q[2][0], q21 = q[2][1], q22 = q[2][2];
            const double c00 = q11 * q22 - q12 * q21;
            const double c20 = q10 * q21 - q11 * q20;
            const double d = q00 * c00 - q01 * (q10 * q22 - q12 * q20) + q02 * c20;
            if (!(std::fabs(d) > 0)) break;
            // The inverse transposed: invT[i][j] = adjugate[j][i] / d.
            double invT[3][3];
            invT[0][0] = c00 / d;
            invT[0][1] = (q12 * q20 - q10 * q22) / d;
            invT[0][2] = c20 / d;
            invT[1][0] = (q02 * q21 - q01 * q22) / d;
            invT[1][1] = (q00 * q22 - q02 * q20) / d;
            invT[1][2] = (q01 * q20 - q00 * q21) / d;
            invT[2][0] = (q01 * q12 - q02 * q11) / d;
            invT[2][1] = (q02 * q10 - q00 * q12) / d;
            invT[2][2] = (q00 * q11 - q01 * q10) / d;
            double gs = 1.0;
            if (it < 6) {
                double froInv = 0;
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j) froInv += invT[i][j] * invT[i][j];
                gs = std::sqrt(std::sqrt(froInv / std::max(1e-300, froQ)));
            }
            double change = 0, froNext = 0;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) {
                    const double next = 0.5 * (gs * q[i][j] + invT[i][j] / gs);
                    change += (next - q[i][j]) * (next - q[i][j]);
                    froNext += next * next;
                    q[i][j] = next;
                }
            froQ = froNext;
            if (change < 1e-26) break;
        }
        return q;
    }
    Mat3d u, w;
    double sig[3];
    SVD(x, u, sig, w);
    return Mul(u, Transpose(w));
}

Mat3d PseudoInverse(const Mat3d& x) {
    const double fro = FrobeniusSq(x);
    const double det = Det(x);
    const double mean = std::max(fro, 1e-300) / 3.0;  // squared size of a typical row
    const double ref = mean * std::sqrt(mean);         // determinant of that size
    if (std::isfinite(det) && std::fabs(det) > 1e-12 * ref) {
        Mat3d r = Adjugate(x);
        const double inv = 1.0 / det;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) r[i][j] *= inv;
        return r;
    }
    Mat3d u, w;
    double sig[3];
    SVD(x, u, sig, w);
    // x+ = W diag(1/sig) U^T over the surviving directions.
    Mat3d r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 0; k < 3; ++k)
                if (sig[k] > 0) s += w[i][k] * u[j][k] / sig[k];
            r[i][j] = s;
        }
    return r;
}

}  // namespace orvane_math
