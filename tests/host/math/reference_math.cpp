// The frozen reference (see reference_math.h). Copied from the host's maths as they were; do not tidy.
#include "reference_math.h"

#include <algorithm>
#include <cmath>

namespace reference {

namespace {

// Matrix decomposition, inversion, quaternion and scale arithmetic on Matrix3, with the delicate
// steps carried out in double. FromMatrix3 lifts the upper three rows into Mat3d, a row-major 3x3
// that starts at zero; the helpers work on that, and results are narrowed to float when written
// back. Decompositions go through PolarRotation, then SymmetricEigen by way of Spectral, and
// finally QuatOfMatrix; near-singular input falls back on SVD. Vectors are rows, so in a product
// the left factor acts first and the translation sits in row 3. Results also carry identity flags,
// which are either derived again from the values or combined from the inputs, so a change to
// matrix entries has to keep the flags in step.
struct Mat3d {
    double a[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    double* operator[](int i) { return a[i]; }
    const double* operator[](int i) const { return a[i]; }
};

}  // namespace

namespace {


// Takes only the rotation and scale rows; a caller that needs the translation in row 3 must read
// it separately.
Mat3d FromMatrix3(const Matrix3& m) {
    Mat3d x;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) x[i][j] = m[i][j];
    return x;
}

void ToMatrix3Rows(const Mat3d& x, Matrix3& m) {
    for (int i = 0; i < 3; ++i) m.SetRow(i, Point3(x[i][0], x[i][1], x[i][2]));
}

Mat3d Identity3d() {
    Mat3d x;
    x[0][0] = x[1][1] = x[2][2] = 1.0;
    return x;
}

Mat3d Mul(const Mat3d& x, const Mat3d& y) {
    Mat3d r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i][j] = x[i][0] * y[0][j] + x[i][1] * y[1][j] + x[i][2] * y[2][j];
    return r;
}

Mat3d Transpose(const Mat3d& x) {
    Mat3d r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i][j] = x[j][i];
    return r;
}

// The sign matters as much as the size: callers read a negative determinant as a mirrored set of
// axes.
double Det(const Mat3d& x) {
    return x[0][0] * (x[1][1] * x[2][2] - x[1][2] * x[2][1]) - x[0][1] * (x[1][0] * x[2][2] - x[1][2] * x[2][0]) +
           x[0][2] * (x[1][0] * x[2][1] - x[1][1] * x[2][0]);
}

double FrobeniusSq(const Mat3d& x) {
    double s = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) s += x[i][j] * x[i][j];
    return s;
}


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
// On failure v keeps its old values, so the caller must check the result or supply a replacement.
// The negated test also turns away a length that is not a number.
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
    // Crossing with the axis a leans on least keeps the product well away from zero. For a = (0,
    // 0, 1) the choice is axis 0, and the cross product is (0, 1, 0).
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


// Cyclic Jacobi: each rotation J replaces a by J^T a J and v by v J until a is practically
// diagonal. Column i of v then belongs to evals[i], and s = v diag(evals) v^T. The eigenvalues
// come out in no particular order, so callers must sort or permute them together with the columns.
void SymmetricEigen(const Mat3d& s, double evals[3], Mat3d& v) {
    Mat3d a = s;
    v = Identity3d();
    // Squared size of the input, which makes the stopping test relative. The floor keeps it
    // positive for a zero matrix.
    const double scale = std::max(1e-300, FrobeniusSq(s));
    for (int sweep = 0; sweep < 50; ++sweep) {
        const double off = a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2];
        // Both sides are squares, so this stops when the off-diagonal part is about 1e-15 of the
        // whole. The sweep limit ends the loop for input that never passes the test, such as
        // values that are not numbers.
        if (off <= 1e-30 * scale) break;
        for (int p = 0; p < 2; ++p) {
            for (int q = p + 1; q < 3; ++q) {
                // Already zero: there is nothing to rotate, and theta below would divide by zero.
                if (a[p][q] == 0.0) continue;
                // Jacobi rotation that zeroes a[p][q].
                const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
                // The smaller root of t^2 + 2 theta t - 1 = 0, so the rotation is at most 45
                // degrees, which keeps the iteration stable. For the block {2, 1; 1, 2}, theta is
                // 0 and t is 1, and the diagonal becomes 1 and 3.
                const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0);
                const double sn = t * c;
                // Columns first (a J), then rows (J^T times that result). The row loop must read
                // the entries this loop has already updated.
                for (int k = 0; k < 3; ++k) {
                    const double akp = a[k][p], akq = a[k][q];
                    a[k][p] = c * akp - sn * akq;
                    a[k][q] = sn * akp + c * akq;
                }
                for (int k = 0; k < 3; ++k) {
                    const double apk = a[p][k], aqk = a[q][k];
                    a[p][k] = c * apk - sn * aqk;
                    a[q][k] = sn * apk + c * aqk;
                }
                // Gathers the same column rotation into v, so that its columns end up as the
                // eigenvectors.
                for (int k = 0; k < 3; ++k) {
                    const double vkp = v[k][p], vkq = v[k][q];
                    v[k][p] = c * vkp - sn * vkq;
                    v[k][q] = sn * vkp + c * vkq;
                }
            }
        }
    }
    evals[0] = a[0][0];
    evals[1] = a[1][1];
    evals[2] = a[2][2];
}

// Splits x as U diag(sig) W^T with the singular vectors in columns. U comes from the eigenvectors
// of x x^T and W is derived from U. The singular values are not sorted, and directions too weak to
// trust get exactly 0, which callers use as the mark of a missing direction.
void SVD(const Mat3d& x, Mat3d& u, double sig[3], Mat3d& w) {
    // Left singular vectors: eigenvectors of x x^T.
    double lam[3];
    SymmetricEigen(Mul(x, Transpose(x)), lam, u);
    // An eigenvector may point either way, so turning one column round keeps U valid and makes it
    // a proper rotation.
    if (Det(u) < 0) {
        for (int i = 0; i < 3; ++i) u[i][2] = -u[i][2];
    }
    double smax = 0;
    for (int i = 0; i < 3; ++i) {
        // The eigenvalues are squared singular values; rounding can push a zero one slightly
        // negative, which the square root must not see.
        sig[i] = std::sqrt(std::max(0.0, lam[i]));
        smax = std::max(smax, sig[i]);
    }
    // Squaring x costs half the digits: an error of 1e-16 in an eigenvalue becomes about 1e-8 in
    // its root. Anything at or below 1e-7 of the largest value is therefore treated as zero.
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
    // With no surviving direction, W = U makes U W^T the identity, so PolarRotation still gets a
    // rotation out of a zero matrix.
    if (count == 0) {
        w = u;
        return;
    }
    // Make the surviving ones orthonormal (Gram-Schmidt, largest first) and complete the rest.
    int order[3] = {0, 1, 2};
    // The strongest directions are the most accurate, so they are fixed first and weaker ones are
    // corrected against them.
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
    // Fills the missing columns of W so that it is a full orthonormal basis. With one direction
    // known, the second follows u_i where it can; with two known, the third is their cross
    // product.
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
        // Turning round a column whose singular value is 0 leaves U diag(sig) W^T unchanged but
        // flips the sign of Det(w). Only one column may be turned, since a second would undo the
        // flip.
        for (int i = 0; i < 3; ++i) {
            if (sig[i] == 0.0) {
                for (int k = 0; k < 3; ++k) w[k][i] = -w[k][i];
                break;
            }
        }
    }
}

// Finds the orthogonal Q in x = H Q, with H symmetric. It tries the cheap perpendicular-row case,
// then a Newton iteration, and uses the SVD only near singularity. For an invertible x, Q has the
// sign of Det(x), so a caller that needs a proper rotation must remove a mirror first, as
// DecompAffine does.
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
        // Here H is just diag(len). Rows (2, 0, 0), (0, 3, 0), (0, 0, 4) give the identity.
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
    // Dividing by ref makes the test independent of overall scale: for twice the identity, fro is
    // 12, mean 4, ref 8 and det 8, a ratio of 1. Nearly flat matrices fail, because the iteration
    // below divides by the determinant.
    if (std::isfinite(det) && std::fabs(det) > 1e-9 * ref) {
        // Scaled Newton iteration Q <- (g Q + Q^-T / g) / 2, which converges to the polar factor.
        Mat3d q = x;
        for (int it = 0; it < 40; ++it) {
            const double d = Det(q);
            if (!(std::fabs(d) > 0)) break;
            const Mat3d adj = Adjugate(q);
            Mat3d invT;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) invT[i][j] = adj[j][i] / d;
            // Balances the sizes of Q and its inverse transpose to speed up the early steps. For q
            // = twice the identity the squared norms are 12 and 0.75, so g = (1/16)^(1/4) = 0.5
            // and the next q is exactly the identity.
            const double g = std::sqrt(std::sqrt(FrobeniusSq(invT) / std::max(1e-300, FrobeniusSq(q))));
            // Near the answer plain Newton converges quadratically by itself, so the scaling is
            // dropped after six steps.
            const double gs = (it < 6) ? g : 1.0;
            Mat3d next;
            double change = 0;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) {
                    next[i][j] = 0.5 * (gs * q[i][j] + invT[i][j] / gs);
                    change += (next[i][j] - q[i][j]) * (next[i][j] - q[i][j]);
                }
            q = next;
            // A sum of squares, so this means a total change of about 1e-13.
            if (change < 1e-26) break;
        }
        return q;
    }
    Mat3d u, w;
    double sig[3];
    SVD(x, u, sig, w);
    // With x = U S W^T the stretch is U S U^T, which leaves U W^T as the rotation.
    return Mul(u, Transpose(w));
}

// The ordinary inverse where x is well conditioned; otherwise the inverse over the surviving
// directions only, with zero along the lost ones. For diag(2, 4, 0) that gives diag(0.5, 0.25, 0).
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
            // Directions with sig 0 are skipped, so they add nothing instead of an infinity.
            for (int k = 0; k < 3; ++k)
                if (sig[k] > 0) s += w[i][k] * u[j][k] / sig[k];
            r[i][j] = s;
        }
    return r;
}


}  // namespace

namespace {


// Eigen decomposition of the symmetric s as s = R^T diag(k) R with R a proper rotation chosen, among the equivalent
// orderings and signs of the eigenvectors, closest to the identity (largest trace).
void Spectral(const Mat3d& s, double k[3], Mat3d& rBest) {
    double lam[3];
    Mat3d v;
    SymmetricEigen(s, lam, v);
    // Every assignment of the three eigenvectors to the rows of R is tried, since SymmetricEigen
    // gives them no order.
    static const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    double bestTrace = -1e300;
    for (const auto& p : perms) {
        Mat3d r;
        for (int i = 0; i < 3; ++i) {
            const int e = p[i];
            const double sign = v[i][e] < 0 ? -1.0 : 1.0;  // row i = eigenvector e, pointing along +axis i
            for (int c = 0; c < 3; ++c) r[i][c] = sign * v[c][e];
        }
        // Turning one row round restores a proper rotation. The row with the smallest diagonal
        // entry costs the trace least.
        if (Det(r) < 0) {
            int flip = 0;
            for (int i = 1; i < 3; ++i)
                if (std::fabs(r[i][i]) < std::fabs(r[flip][flip])) flip = i;
            for (int c = 0; c < 3; ++c) r[flip][c] = -r[flip][c];
        }
        // The first ordering stands until another beats it, also when nothing compares (a matrix that is not a
        // number), so that the answer is always defined.
        const double tr = r[0][0] + r[1][1] + r[2][2];
        // The margin lets the earlier ordering win a near tie, so rounding noise does not swap
        // axes when eigenvalues are equal.
        if (&p == &perms[0] || tr > bestTrace + 1e-12) {
            bestTrace = tr;
            rBest = r;
            // The eigenvalues must follow the same permutation as the rows, or k and R would no
            // longer describe s.
            for (int i = 0; i < 3; ++i) k[i] = lam[p[i]];
        }
    }
}

// The translation of m is left alone because QuatOfMatrix reads only the first three rows.
Quat QuatOfRows(const Mat3d& r) {
    Matrix3 m;
    ToMatrix3Rows(r, m);
    return QuatOfMatrix(m);
}

}  // namespace

// Works the flags out from the values alone, ignoring those stored in mat. Diagonal matrices are
// judged by exact comparison and others with a tolerance: diag(2, 1, 1) gets ROT_IDENT but not
// SCL_IDENT, and a negative diagonal entry gets neither.
DWORD ValidFlags(const Matrix3& mat) {
    const Point3* m = mat.GetAddr();
    DWORD flags = 0;
    if (m[3].x == 0.0f && m[3].y == 0.0f && m[3].z == 0.0f) flags |= POS_IDENT;
    const bool diagonal = m[0].y == 0.0f && m[0].z == 0.0f && m[1].x == 0.0f && m[1].z == 0.0f && m[2].x == 0.0f &&
                          m[2].y == 0.0f;
    if (diagonal && m[0].x == 1.0f && m[1].y == 1.0f && m[2].z == 1.0f) {
        flags |= ROT_IDENT | SCL_IDENT;
        return flags;
    }
    if (diagonal) {
        if (m[0].x > 0.0f && m[1].y > 0.0f && m[2].z > 0.0f) flags |= ROT_IDENT;
        return flags;
    }
    constexpr float eps = 1e-6f;
    bool ortho = true;
    for (int i = 0; i < 3 && ortho; ++i) {
        // The squared length of a row that is off by e differs from 1 by about 2e, hence the
        // doubled tolerance.
        if (std::fabs(m[i].LengthSquared() - 1.0f) > 2 * eps) ortho = false;
        for (int j = i + 1; j < 3 && ortho; ++j)
            if (std::fabs(DotProd(m[i], m[j])) > eps) ortho = false;
    }
    // Unit, perpendicular rows may still form a mirror; only a positive determinant counts as free
    // of scale.
    if (ortho && static_cast<float>(Det(FromMatrix3(mat))) > 0.0f) flags |= SCL_IDENT;
    return flags;
}

Matrix3 Validated(Matrix3 m) {
    m.SetIdentFlags(ValidFlags(m));
    return m;
}

// Splits A into translation t, sign f, rotation q and a stretch with factors k along the axes u.
// The linear part equals f times (u^T diag(k) u) times q, with u and q taken as matrices. A null
// parts is ignored.
void DecompAffine(const Matrix3& A, AffineParts* parts) {
    if (!parts) return;
    parts->t = A.GetTrans();
    Mat3d x = FromMatrix3(A);
    const double det = Det(x);
    parts->f = det < 0.0 ? -1.0f : 1.0f;
    // Negating all nine entries of a 3x3 flips its determinant. diag(-1, 1, 1) gives f = -1 and x
    // = diag(1, -1, -1), which is a pure rotation with k = (1, 1, 1).
    if (det < 0.0)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) x[i][j] = -x[i][j];
    const Mat3d q = PolarRotation(x);
    // From x = H Q with Q orthogonal, H = x Q^T. It is symmetric only up to rounding, so the two
    // halves are averaged before the eigen step.
    Mat3d h = Mul(x, Transpose(q));
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j) h[i][j] = h[j][i] = 0.5 * (h[i][j] + h[j][i]);
    double k[3];
    Mat3d u;
    Spectral(h, k, u);
    // A stretch has no negative factors once the sign is in f; the clamp removes rounding below
    // zero.
    parts->k = Point3(std::max(0.0, k[0]), std::max(0.0, k[1]), std::max(0.0, k[2]));
    parts->u = QuatOfRows(u);
    parts->q = QuatOfRows(q);
}

// Uses the symmetric part of m. Unlike DecompAffine it does not clamp, so negative factors are
// kept in s.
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

Matrix3 Orthogonalized(Matrix3 mat) {
    const Mat3d q = PolarRotation(FromMatrix3(mat));
    // The translation is not touched, so its flag is carried over from the input instead of being
    // derived again.
    const DWORD pos = mat.GetIdentFlags() & POS_IDENT;
    for (int i = 0; i < 3; ++i) mat[i] = Point3(q[i][0], q[i][1], q[i][2]);
    const DWORD flags = ValidFlags(mat);
    mat.SetIdentFlags((flags & ~POS_IDENT) | pos);
    return mat;
}

namespace {
// The adjugate formula with the same singularity limit as PseudoInverse, read straight from the
// float rows. It returns false and leaves r untouched when the determinant is too small or not
// finite.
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
}  // namespace

// Inverts the 3x3 part, then sends the old translation through it with the sign reversed. A scale
// of 2 with translation (4, 0, 0) becomes a scale of 0.5 with translation (-2, 0, 0).
Matrix3 Inverted(Matrix3 mat) {
    Point3* m = &mat[0];
    Mat3d inv;
    if (!AdjugateInverse(m, inv)) inv = PseudoInverse(FromMatrix3(mat));
    const Point3 t = m[3];
    const DWORD f = mat.GetIdentFlags();
    for (int i = 0; i < 3; ++i) m[i] = Point3(inv[i][0], inv[i][1], inv[i][2]);
    double r[3];
    for (int k = 0; k < 3; ++k) r[k] = -(t.x * inv[0][k] + t.y * inv[1][k] + t.z * inv[2][k]);
    m[3] = Point3(r[0], r[1], r[2]);
    // Negative zero compares equal to zero, so this turns -0 into +0. The negation above makes -0
    // from a zero translation.
    if (m[3].x == 0.0f) m[3].x = 0.0f;
    if (m[3].y == 0.0f) m[3].y = 0.0f;
    if (m[3].z == 0.0f) m[3].z = 0.0f;
    mat.SetIdentFlags(f);
    // If the flags promise no rotation and no scale, the rows are written as the exact identity so
    // that values and flags agree.
    if ((f & (ROT_IDENT | SCL_IDENT)) == (ROT_IDENT | SCL_IDENT)) {
        m[0] = {1, 0, 0};
        m[1] = {0, 1, 0};
        m[2] = {0, 0, 1};
    }
    return mat;
}

// Normalizes the rows to drop scale, then reads the quaternion off the diagonal and the
// off-diagonal sums and differences. It uses the same sign convention as SetRotationRows, and the
// two must change together.
Quat QuatOfMatrix(const Matrix3& mat) {
    Quat out;
    double r[3][3];
    bool missing = false;
    for (int i = 0; i < 3; ++i) {
        const Point3 row = mat.GetRow(i);
        const double l = std::sqrt(static_cast<double>(row.x) * row.x + static_cast<double>(row.y) * row.y +
                                   static_cast<double>(row.z) * row.z);
        const double inv = l > 0.0 ? 1.0 / l : 0.0;
        missing = missing || !(l > 0.0);
        r[i][0] = row.x * inv;
        r[i][1] = row.y * inv;
        r[i][2] = row.z * inv;
    }
    // A zero row has no direction, so PolarRotation completes the frame. Rows (1, 0, 0), (0, 1,
    // 0), (0, 0, 0) become the identity.
    if (missing) {
        Mat3d x;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) x[i][j] = r[i][j];
        const Mat3d q = PolarRotation(x);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) r[i][j] = q[i][j];
    }
    const double tr = r[0][0] + r[1][1] + r[2][2];
    double qx, qy, qz, qw;
    // The branch picks a component that is safely large to divide by. For a rotation the trace is
    // 4w^2 - 1, so a positive trace makes s greater than 2; otherwise the largest diagonal entry
    // marks the largest of x, y and z. A half turn about x has trace -1, takes the next branch
    // with s = 4 and gives qx = 1.
    if (tr > 0.0) {
        const double s = std::sqrt(tr + 1.0) * 2.0;
        const double is = 1.0 / s;
        qw = 0.25 * s;
        qx = (r[2][1] - r[1][2]) * is;
        qy = (r[0][2] - r[2][0]) * is;
        qz = (r[1][0] - r[0][1]) * is;
    } else if (r[0][0] >= r[1][1] && r[0][0] >= r[2][2]) {
        const double s = std::sqrt(std::max(0.0, 1.0 + r[0][0] - r[1][1] - r[2][2])) * 2.0;
        // Rows that do not form a rotation can bring the root to zero; the default quaternion is
        // returned instead of dividing by it.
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
    out.x = static_cast<float>(qx);
    out.y = static_cast<float>(qy);
    out.z = static_cast<float>(qz);
    out.w = static_cast<float>(qw);
    // Rows that are unit length but not perpendicular give a quaternion that is not of unit
    // length.
    out.Normalize();
    return out;
}

namespace {
// Writes the rotation of a quaternion and clears the translation. With s = 2 / |q|^2 the
// quaternion need not be normalized. For (0, 0, 0.7071, 0.7071), s is 2 and the rows are (0, -1,
// 0), (1, 0, 0), (0, 0, 1). R sets the precision of the products.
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

void MakeMatrix(const Quat& q, Matrix3& mat, bool keepTrans) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    // Both are saved now because the calls below overwrite the translation and the flags.
    const Point3 trans = mat.GetTrans();
    const DWORD posFlag = mat.GetIdentFlags() & POS_IDENT;
    const float n = q.LengthSquared();
    // Outside this range the float squares or 2 / n could underflow or overflow, so the length is
    // taken again in double. Components of 1e-20 have squares near 1e-40, below the normal float
    // range. The negated tests also send values that are not numbers this way.
    if (!(n > 1e-30f) || !(n < 1e30f)) {
        const double dn = static_cast<double>(x) * x + static_cast<double>(y) * y + static_cast<double>(z) * z +
                          static_cast<double>(w) * w;
        // A zero, infinite or undefined length describes no rotation, so the result is the
        // identity.
        if (!(dn > 0.0) || !std::isfinite(dn)) {
            mat.IdentityMatrix();
        } else {
            SetRotationRows<double>(mat, x, y, z, w, 2.0 / dn);
            mat.SetIdentFlags(q.IsIdentity() ? MAT_IDENT : (POS_IDENT | SCL_IDENT));
        }
    } else {
        SetRotationRows<float>(mat, x, y, z, w, 2.0f / n);
        mat.SetIdentFlags(q.IsIdentity() ? MAT_IDENT : (POS_IDENT | SCL_IDENT));
    }
    if (keepTrans) {
        mat.SetTrans(trans);
        mat.SetIdentFlags((mat.GetIdentFlags() & ~POS_IDENT) | posFlag);
    }
}

// For a pure rotation this is the inverse. The translation is dropped, not carried over.
Matrix3 TransposeRot(const Matrix3& m) {
    Matrix3 r(0);
    for (int i = 0; i < 3; ++i) r.SetRow(i, m.GetColumn3(i));
    r.SetTrans(Point3());
    return Validated(r);
}

Matrix3 ScaleMatrix(const Point3& s) {
    Matrix3 r(0);
    r[0] = {s.x, 0, 0};
    r[1] = {0, s.y, 0};
    r[2] = {0, 0, s.z};
    r[3] = {0, 0, 0};
    return Validated(r);
}

// Applies a first and then b; only row 3 adds the translation of b. The sums keep a fixed order
// because float addition is not associative, and regrouping them can change the last bits.
Matrix3 Product(const Matrix3& a, const Matrix3& b) {
    Matrix3 r(0);
    for (int i = 0; i < 4; ++i) {
        float row[3];
        for (int k = 0; k < 3; ++k) {
            const float x = b[0][k] * a[i].x;
            const float y = b[1][k] * a[i].y;
            const float z = b[2][k] * a[i].z;
            row[k] = (x + y) + z;
            if (i == 3) row[k] = row[k] + b[3][k];
        }
        r[i] = Point3(row[0], row[1], row[2]);
    }
    // An identity property survives only if both factors have it.
    r.SetIdentFlags(a.GetIdentFlags() & b.GetIdentFlags());
    return r;
}

// Turns into the axes of the scale, scales there and turns back: R^T S R. With an identity q the
// turns would cancel, so the plain scale is returned.
Matrix3 ScaleValueMatrix(const ScaleValue& sv) {
    Matrix3 s = reference::ScaleMatrix(sv.s);
    if (sv.q.IsIdentity()) return s;
    Matrix3 r;
    MakeMatrix(sv.q, r);
    return Product(Product(reference::TransposeRot(r), s), r);
}

// The scale is the left factor, so it acts before the rotation and translation in m.
void ApplyScaling(Matrix3& m, const ScaleValue& sv) { m = Product(reference::ScaleValueMatrix(sv), m); }

}  // namespace reference
