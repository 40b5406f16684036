// Aim and frame matrices, blends of matrices, quaternions and stretches, curve handles and colours.
#include "maths.h"

#include <cmath>

namespace {

// Flags cleared, then the four rows written with SetRow.
Matrix3 FromRows(const Point3& x, const Point3& y, const Point3& z, const Point3& t) {
    Matrix3 m;
    m.SetIdentFlags(0);
    m.SetRow(0, x);
    m.SetRow(1, y);
    m.SetRow(2, z);
    m.SetRow(3, t);
    return m;
}

// Unlike FromRows, which leaves the flags cleared, this has the host work them out from the rows.
// It suits the axis rotations here, whose entries are exactly 0, 1 or -1, so the unturned case can
// be recognised as an identity.
Matrix3 RotationRows(const Point3& x, const Point3& y, const Point3& z) {
    Matrix3 m(x, y, z, Point3());
    m.ValidateFlags();
    return m;
}

}  // namespace

// ---------------------------------------------------------------- axis alignment

Matrix3 AlignXToAxisTM(int axis, int flip) {
    switch (axis) {
    case 0:
        if (flip) return RotationRows({-1, 0, 0}, {0, -1, 0}, {0, 0, 1});
        break;
    case 1:
        // Row 0 is the image of +X, so it holds the target axis. Row 1 takes the sign that keeps
        // the determinant at +1: a turn, not a mirror.
        return flip ? RotationRows({0, -1, 0}, {1, 0, 0}, {0, 0, 1}) : RotationRows({0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
    case 2:
        return flip ? RotationRows({0, 0, -1}, {0, 1, 0}, {1, 0, 0}) : RotationRows({0, 0, 1}, {0, 1, 0}, {-1, 0, 0});
    default: break;
    }
    return RotationRows({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
}

Matrix3 AlignAxisToXTM(int axis, int flip) {
    const Matrix3 a = AlignXToAxisTM(axis, flip);
    // Columns become rows. This transpose is the inverse only because the rows are perpendicular
    // unit vectors and there is no translation.
    return RotationRows(a.GetColumn3(0), a.GetColumn3(1), a.GetColumn3(2));
}

// ---------------------------------------------------------------- frame builders

Matrix3 BuildPlaneTM(const Point3& p0, const Point3& p1, const Point3& p2) {
    const Point3 x = Normalize(p1 - p0);
    // p2 only picks the side of the line p0-p1 on which Y lies. If the three points are collinear,
    // the cross product vanishes and Y and Z have no defined direction.
    const Point3 z = Normalize(CrossProd(x, Normalize(p2 - p0)));
    const Point3 y = Normalize(CrossProd(z, x));
    return FromRows(x, y, z, p0);
}

Matrix3 BuildFrameTM(const Point3& d, const Point3& u) {
    const Point3 x = Normalize(d);
    const Point3 z = Normalize(CrossProd(x, Normalize(u)));
    const Point3 y = Normalize(CrossProd(z, x));
    return FromRows(x, y, z, Point3());
}

Matrix3 BuildAimFrameTM(const Point3& d, const Point3& u, int axis, int flip) {
    const Point3 a = Normalize(d);
    // The up vector need not be perpendicular to the aim: d = (1, 0, 0) and u = (1, 1, 0) give n =
    // (0, 0, 1) and up = (0, 1, 0). It must not be parallel to it, though.
    const Point3 n = Normalize(CrossProd(a, Normalize(u)));
    const Point3 up = Normalize(CrossProd(n, a));
    const Point3 zero;
    switch (axis) {
    // For the X aim only flip 1 lays the up vector on Y, so that the fourth argument read as the up axis (1 or 2)
    // gives the same frame as read as a flip.
    case 0: return flip == 1 ? FromRows(a, up, n, zero) : FromRows(a, -n, up, zero);
    // The negated n keeps the frame right-handed, since up x a = -n. Any nonzero flip puts up on
    // Z, so an up axis of 2 works here as well as a flip of 1.
    case 1: return flip ? FromRows(n, a, up, zero) : FromRows(up, a, -n, zero);
    case 2: return flip ? FromRows(-n, up, a, zero) : FromRows(up, n, a, zero);
    default: return FromRows(zero, zero, zero, zero);
    }
}

Matrix3 BuildAimTM(const Point3& p0, const Point3& p1, const Point3& p2, int axis, int flip) {
    Matrix3 m = BuildAimFrameTM(p1 - p0, p2 - p0, axis, flip);
    m.SetRow(3, p0);
    return m;
}

// ---------------------------------------------------------------- interpolation

Quat SlerpClosest(const Quat& a, const Quat& b, float t) {
    // q and -q are the same rotation, but slerping to the farther one would take the long way
    // round. At t = 1 the result may therefore be -b.
    Quat closest(b);
    closest.MakeClosest(a);
    return Slerp(a, closest, t);
}

ScaleValue InterpolateScaleValue(const ScaleValue& a, const ScaleValue& b, float t) {
    // Factors are paired by index, and t is not clamped, so values outside 0 to 1 extrapolate
    // them.
    return ScaleValue((b.s - a.s) * t + a.s, SlerpClosest(a.q, b.q, t));
}

Matrix3 InterpolateTM(const Matrix3& a, const Matrix3& b, float t) {
    const Quat qa = OrthoMatrixToQuat(a);
    const Quat r = SlerpClosest(qa, OrthoMatrixToQuat(b), t);
    Matrix3 m = QuatToTM(r);
    // m is still a pure rotation here, so the stretch goes in front of it, as in ComposeTM. The
    // stretches carry no determinant sign, so a mirrored input is not restored even at t = 0.
    ApplyScaleValue(InterpolateScaleValue(GetTMScaleValue(a), GetTMScaleValue(b), t), m);
    m.SetTrans((b.GetRow(3) - a.GetRow(3)) * t + a.GetRow(3));
    return m;
}

// ---------------------------------------------------------------- curve handles

Point3 ThirdPoint(const Point3& a, const Point3& b) { return a + (b - a) * 0.333f; }

Point3 EndTangentFromThreePoints(const Point3& a, const Point3& b, const Point3& c) {
    // Evenly spaced points give the same handle as ThirdPoint: 0, 1, 2 on a line give (1 - 0.5) *
    // 0.666 = 0.333.
    return a + (b - (a * 0.75f + c * 0.25f)) * 0.666f;
}

// c - a spans two segments, so 0.165 of it is about a third of one: 0, 1, 2 give 1.33. Swapping a
// and c gives the handle on the other side of b.
Point3 CatmullRomTangent(const Point3& a, const Point3& b, const Point3& c) { return b + (c - a) * 0.165f; }

Point3 ChordTangent(const Point3& a, const Point3& b, const Point3& c) {
    // The direction comes from the chord a-c but the length from the segment b-c alone, so a
    // distant a does not lengthen the handle.
    return b + Normalize(c - a) * Length(c - b) * 0.4f;
}

Point3 ReflectedEndTangent(const Point3& a, const Point3& b, const Point3& c) {
    const Point3 d = Normalize(b - a);
    const Point3 e = c - b;
    // The mirroring needs d at unit length. For a = (0, 0, 0), b = (1, 0, 0), c = (1, 1, 0), r is
    // (0, 1, 0) and the handle (0.283, -0.283, 0), bending away from c.
    const Point3 r = e - d * (2.0f * DotProd(e, d));
    return a + Normalize((b - a) - r) * Length(b - a) * 0.4f;
}

// ---------------------------------------------------------------- colours

Point3 HSVToRGB(float h, float s, float v) {
    if (s <= 0.0f) return Point3(v, v, v);
    float hue = static_cast<float>(static_cast<double>(h) * 360.0);
    // A full turn (or a hue that is no number at all) is red.
    if (hue >= 360.0f || !std::isfinite(hue)) hue = 0.0f;
    const float x = static_cast<float>(static_cast<double>(hue) / 60.0);
    // x < 6 here; far negative hues fall in the last sector without converting an out-of-range float to int.
    const int i = x > -2.0f ? static_cast<int>(x) : -1;
    const float f = x - std::trunc(x);
    // p is the lowest channel, q falls across odd sectors and w rises across even ones. Hue 0.25
    // with s = v = 1 gives x = 1.5, sector 1, f = 0.5 and the colour (0.5, 1, 0).
    const float p = static_cast<float>((1.0 - static_cast<double>(s)) * v);
    const float q = static_cast<float>((1.0 - static_cast<double>(s) * f) * v);
    const float w = static_cast<float>((1.0 - static_cast<double>(s) * (1.0 - static_cast<double>(f))) * v);
    switch (i) {
    case 0: return Point3(v, w, p);
    case 1: return Point3(q, v, p);
    case 2: return Point3(p, v, w);
    case 3: return Point3(p, q, v);
    case 4: return Point3(w, p, v);
    default: return Point3(v, p, q);
    }
}

void ApplyGammaToColor(Point3& out, const Point3& color, float gamma) {
    const float e = static_cast<float>(1.0 / static_cast<double>(gamma));
    // All three powers are computed before Set runs, so out may be the same object as color. With
    // gamma 2, a channel of 0.25 becomes 0.5.
    out.Set(std::pow(color.x, e), std::pow(color.y, e), std::pow(color.z, e));
}
