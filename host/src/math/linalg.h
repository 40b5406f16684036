// Small 3x3 linear algebra in double precision, shared by the matrix and decomposition code.
#pragma once

#include <orvane/matrix3.h>

namespace orvane_math {

struct Mat3d {
    double a[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    double* operator[](int i) { return a[i]; }
    const double* operator[](int i) const { return a[i]; }
};

Mat3d FromMatrix3(const Matrix3& m);
void ToMatrix3Rows(const Mat3d& x, Matrix3& m);  // sets rows 0-2 with SetRow
Mat3d Identity3d();
Mat3d Mul(const Mat3d& x, const Mat3d& y);
Mat3d Transpose(const Mat3d& x);
double Det(const Mat3d& x);
double FrobeniusSq(const Mat3d& x);

// Eigen decomposition of a symmetric matrix: s = V diag(evals) V^T, eigenvectors in the columns of V.
void SymmetricEigen(const Mat3d& s, double evals[3], Mat3d& v);

// Singular value decomposition x = U diag(sig) W^T with sig >= 0; U and W are proper rotations when det(x) >= 0
// (for det(x) < 0 W carries the reflection). Missing directions of a singular x are completed.
void SVD(const Mat3d& x, Mat3d& u, double sig[3], Mat3d& w);

// Orthogonal factor Q of the polar decomposition x = H Q (H symmetric positive semi-definite). det(Q) has the sign
// of det(x); a singular x gets a proper rotation completed from its remaining directions (identity for zero).
Mat3d PolarRotation(const Mat3d& x);

// Pseudo-inverse (the inverse when x is regular).
Mat3d PseudoInverse(const Mat3d& x);

}  // namespace orvane_math
