// Single results of the polar decomposition, each the same bytes as the full computation it is part of, without
// working out the rest: for callers that need one of them for many matrices.
#pragma once

#include <orvane/decomp.h>
#include <orvane/matrix3.h>
#include <orvane/quat.h>

// The stretch (k, u) of decomp_affine(A).
void decomp_stretch(const Matrix3& A, ScaleValue& stretch);
// Quat(m') of m' a copy of m orthogonalized (Matrix3::Orthogonalize), without building m'.
Quat QuatOfOrthogonalized(const Matrix3& m);
