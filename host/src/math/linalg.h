// Small 3x3 linear algebra in double precision, shared by the matrix and decomposition code.
#pragma once

#include <orvane/matrix3.h>

namespace orvane_math {

struct Mat3d {
    double a[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    double* operator[](int i) { return a[i]; }
    const double* operator[](int i) const { return a[i]; }
};

// The small helpers are inline: they sit in the inner loops of the decompositions. Their operations and their order
// are part of the results (no fast-math here), so every caller that writes them out by hand keeps the same order.
inline Mat3d FromMatrix3(const Matrix3& m) {
    Mat3d x;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) x[i][j] = m[i][j];
    return x;
}
void ToMatrix3Rows(const Mat3d& x, Matrix3& m);  // sets rows 0-2 with SetRow
// The identity flags Matrix3::ValidateFlags gives the diagonal matrix of s without translation, without its tests
// of the zeros: POS_IDENT; with ROT_IDENT and SCL_IDENT for the unit scale, ROT_IDENT alone for a positive one.
inline DWORD DiagonalFlags(const Point3& s) {
    if (s.x == 1.0f && s.y == 1.0f && s.z == 1.0f) return POS_IDENT | ROT_IDENT | SCL_IDENT;
    if (s.x > 0.0f && s.y > 0.0f && s.z > 0.0f) return POS_IDENT | ROT_IDENT;
    return POS_IDENT;
}
inline Mat3d Identity3d() {
    Mat3d x;
    x[0][0] = x[1][1] = x[2][2] = 1.0;
    return x;
}
inline Mat3d Mul(const Mat3d& x, const Mat3d& y) {
    Mat3d r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i][j] = x[i][0] * y[0][j] + x[i][1] * y[1][j] + x[i][2] * y[2][j];
    return r;
}
inline Mat3d Transpose(const Mat3d& x) {
    Mat3d r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i][j] = x[j][i];
    return r;
}
inline double Det(const Mat3d& x) {
    return x[0][0] * (x[1][1] * x[2][2] - x[1][2] * x[2][1]) - x[0][1] * (x[1][0] * x[2][2] - x[1][2] * x[2][0]) +
           x[0][2] * (x[1][0] * x[2][1] - x[1][1] * x[2][0]);
}
// Sum of the squared entries, row by row.
inline double FrobeniusSq(const Mat3d& x) {
    double s = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) s += x[i][j] * x[i][j];
    return s;
}

// Eigen decomposition of a symmetric matrix: s = V diag(evals) V^T, eigenvectors in the columns of V. Returns false
// when no Jacobi rotation was needed (s already diagonal to the working precision): V is then exactly the identity
// and evals the diagonal of s.
bool SymmetricEigen(const Mat3d& s, double evals[3], Mat3d& v);

// Singular value decomposition x = U diag(sig) W^T with sig >= 0; U and W are proper rotations when det(x) >= 0
// (for det(x) < 0 W carries the reflection). Missing directions of a singular x are completed.
void SVD(const Mat3d& x, Mat3d& u, double sig[3], Mat3d& w);

// Orthogonal factor Q of the polar decomposition x = H Q (H symmetric positive semi-definite). det(Q) has the sign
// of det(x); a singular x gets a proper rotation completed from its remaining directions (identity for zero).
Mat3d PolarRotation(const Mat3d& x);

// Pseudo-inverse (the inverse when x is regular).
Mat3d PseudoInverse(const Mat3d& x);

// The rotation of the rows of a 3x3 matrix (rows normalized first; collapsed rows completed by PolarRotation), as
// Quat(const Matrix3&) gives it.
Quat QuatOfRows(const Point3 rows[3]);

}  // namespace orvane_math
