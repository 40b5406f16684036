// Scale values and the polar decomposition of affine matrices.
//
// Conventions (shared by the whole system):
// - A ScaleValue (s, q) stands for the stretch inverse(R(q)) * S(s) * R(q): scale factors s applied along the axes
//   of the frame q. ScaleValueMatrix builds it.
// - decomp_affine(M) gives parts with M == inverse(R(u)) * S(k) * R(u) * R(q) * S(f, f, f) * T(t): t translation,
//   q rotation, (k, u) stretch (k >= 0; u is the choice of stretch axes closest to the identity), f = -1 for a
//   mirroring matrix (negative determinant), else 1. R(x) is Quat::MakeMatrix. AffinePartsMatrix composes them.
#pragma once

#include <orvane/matrix3.h>
#include <orvane/quat.h>

class ScaleValue {
public:
    Point3 s{1.0f, 1.0f, 1.0f};
    Quat q;

    constexpr ScaleValue() = default;
    constexpr ScaleValue(const Point3& as) : s(as) {}
    constexpr ScaleValue(const Point3& as, const Quat& aq) : s(as), q(aq) {}
    constexpr explicit ScaleValue(float f) : s(f, f, f) {}

    float& operator[](int i) { return s[i]; }
    const float& operator[](int i) const { return s[i]; }
    // Sums and differences act on the factors; the orientation of the left operand is kept.
    ScaleValue operator+(const ScaleValue& b) const { return {s + b.s, q}; }
    ScaleValue operator-(const ScaleValue& b) const { return {s - b.s, q}; }
    ScaleValue operator*(float f) const { return {s * f, q}; }
    ScaleValue operator+(float f) const { return {s + f, q}; }
    ScaleValue& operator+=(const ScaleValue& b) { s += b.s; return *this; }
    ScaleValue& operator*=(float f) { s *= f; return *this; }
    bool operator==(const ScaleValue& b) const { return s == b.s && q == b.q; }
};

struct AffineParts {
    Point3 t;          // translation
    Quat q;            // essential rotation
    Quat u;            // stretch rotation
    Point3 k{1, 1, 1}; // stretch factors
    float f = 1.0f;    // sign of the determinant
};

// Polar decomposition of the affine matrix A (see above). Never fails: a singular matrix gives zero stretch factors
// on its collapsed axes and a completed rotation.
void decomp_affine(const Matrix3& A, AffineParts* parts);
// Composition of the parts: inverse(R(u)) * S(k) * R(u) * R(q) * S(f, f, f) * T(t).
Matrix3 AffinePartsMatrix(const AffineParts& parts);
// inverse(R(q)) * S(s) * R(q) (S(s) alone when q is the identity).
Matrix3 ScaleValueMatrix(const ScaleValue& sv);
// m = ScaleValueMatrix(sv) * m: the stretch applied ahead of the matrix.
void ApplyScaling(Matrix3& m, const ScaleValue& sv);
// Eigen decomposition of the symmetric 3x3 part of m: m == inverse(R(q)) * S(s) * R(q), with q chosen closest to the
// identity.
void SpectralDecomp(const Matrix3& m, Point3& s, Quat& q);
