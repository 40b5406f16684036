// Layer blending: how the four layer controllers turn their layers into the track's value, how an edit of the
// track's value reaches the active layer, and the Euler blend of rotation layers.
//
// A layer contributes when it is not ignored (the base layer never is), its effective weight is not exactly 0 and it
// has a controller. Override layers (type 1) blend from what lies below towards their own value; every other type
// adds its value weighted. Evaluation allocates nothing.
//
// A weight may be any finite float, so a blend can pass the floats: blends run in double and are held at the float
// range, a blended rotation stays a unit quaternion, and a layer whose own result on the matrix so far leaves the
// floats adds nothing. Results inside the floats are computed as before.
#include "animationmanager/layers/layercontrol.h"

#include "maths.h"

#include <orvane/euler.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr float kMaxEulerStep = 2.3561945f;  // 3 pi / 4

int ClampOrder(int order) { return order >= 0 && order <= 8 ? order : 0; }

// A number as a blend takes it: NaN as 0, an infinity as the largest float of its sign.
double FiniteIn(double x)
{
    if (std::isfinite(x))
        return x;
    constexpr double kMax = std::numeric_limits<float>::max();
    return std::isnan(x) ? 0.0 : (x > 0.0 ? kMax : -kMax);
}

// A blend computed in double as a float, held at the float range.
float HeldOut(double x)
{
    return FiniteFloatOf(x);
}

// a + (b - a) * w: in float as always, again in double, held, when that leaves the floats.
float BlendFloat(float a, float b, float w)
{
    const float r = (b - a) * w + a;
    if (std::isfinite(r))
        return r;
    const double da = FiniteIn(a);
    return HeldOut(da + (FiniteIn(b) - da) * FiniteIn(w));
}

// x + d * w for the Euler sums, the same way.
float AddWeighted(float x, float d, float w)
{
    const float r = x + d * w;
    return std::isfinite(r) ? r : HeldOut(FiniteIn(x) + FiniteIn(d) * FiniteIn(w));
}

Point3 BlendPoint(const Point3& a, const Point3& b, float w)
{
    return Point3(BlendFloat(a.x, b.x, w), BlendFloat(a.y, b.y, w), BlendFloat(a.z, b.z, w));
}

// q as a rotation: scaled to unit length when it strays from it (a slerp far past its ends), fallback when it has no
// direction or is not finite.
Quat HeldRotation(const Quat& q, const Quat& fallback)
{
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    const double len2 = x * x + y * y + z * z + w * w;
    if (std::fabs(len2 - 1.0) <= 1e-6)
        return q;
    if (!(len2 > 0.0) || !std::isfinite(len2))
        return fallback;
    const double len = std::sqrt(len2);
    return Quat(static_cast<float>(x / len), static_cast<float>(y / len), static_cast<float>(z / len),
                static_cast<float>(w / len));
}

Quat BlendRotation(const Quat& a, const Quat& b, float w) { return HeldRotation(SlerpClosest(a, b, w), a); }

// b's factor where it differs from a's by more than the rounding of a decomposition (a few float steps), else a's.
// A scale read back from a matrix that holds no change (a key of unit scale about turned axes, the value so far
// put back into the matrix) differs from the one put in by that rounding, and a large weight would multiply it
// into a real scale: 1e8 made 1e-7 a scale of 10, mirrored.
float ReadBackFactor(float a, float b)
{
    constexpr float kRounding = 1e-6f;  // relative: about eight float steps
    return std::fabs(b - a) <= kRounding * std::max(std::fabs(a), std::fabs(b)) ? a : b;
}

ScaleValue BlendScale(const ScaleValue& a, const ScaleValue& b, float w)
{
    const Point3 s(ReadBackFactor(a.s.x, b.s.x), ReadBackFactor(a.s.y, b.s.y), ReadBackFactor(a.s.z, b.s.z));
    return ScaleValue(BlendPoint(a.s, s, w), BlendRotation(a.q, b.q, w));
}

// An angle for the matrix: past 10,000 radians (where a float angle no longer tells a thousandth of a turn; a
// weight near the float limit takes the blend there) the whole turns are taken off in double, so the sine and
// cosine stay those of a rotation. Smaller angles are used as they are.
float MatrixAngle(float a)
{
    constexpr double kTurn = 6.283185307179586;
    return std::fabs(a) > 1e4f ? static_cast<float>(std::remainder(static_cast<double>(a), kTurn)) : a;
}

// The rotation of Euler angles about X, Y and Z composed in the order's sequence.
Matrix3 EulerMatrix(int order, float x, float y, float z)
{
    order = ClampOrder(order);
    x = MatrixAngle(x);
    y = MatrixAngle(y);
    z = MatrixAngle(z);
    float a[3];
    a[kEulerAxisPosition[order][0]] = x;
    a[kEulerAxisPosition[order][1]] = y;
    a[kEulerAxisPosition[order][2]] = z;
    Matrix3 r;
    EulerToMatrix(a, r, order);
    return r;
}

Matrix3 StartMatrix(void* val, GetSetMethod method)
{
    Matrix3 m;
    if (method == CTRL_RELATIVE)
        m = *static_cast<Matrix3*>(val);
    else
        MakeIdentityTM(m);
    return m;
}

// Layers first .. end-1 of a position, rotation or scale controller, each evaluated onto the matrix so far (an
// override layer onto the incoming matrix again): the running value (part of the incoming matrix at first) is
// blended towards part of each layer's result by the layer's weight with blend, then put back into the matrix with
// put. *val gets the matrix (relative) or the value (absolute). Allocates nothing.
template <class V, class Part, class Blend, class Put>
void BlendOnMatrix(AnimationLayersControl& c, TimeValue t, void* val, Interval& valid, GetSetMethod method, int first,
                   int end, Part part, Blend blend, Put put)
{
    AnimationLayers* layers = c.GetLayers();
    if (!layers)
        return;
    end = std::min(end, c.NumLayers());
    const Matrix3 m0 = StartMatrix(val, method);
    Matrix3 m = m0;
    V value = part(m0);
    for (int i = std::max(first, 0); i < end; ++i) {
        float w = 0.0f;
        if (!c.Contributes(i, t, valid, w))
            continue;
        if (layers->GetLayerType(i) == 1)
            m = m0;
        const Matrix3 onto = m;
        c.Layer(i)->GetValue(t, &m, valid, CTRL_RELATIVE);
        if (!IsFinite(m)) {
            m = onto;
            continue;
        }
        value = blend(value, part(m), w);
        put(value, m);
    }
    if (method == CTRL_RELATIVE)
        *static_cast<Matrix3*>(val) = m;
    else
        *static_cast<V*>(val) = value;
}

}  // namespace

// ================================================================ evaluation
void FloatLayers::EvaluateLayers(TimeValue t, void* val, Interval& valid, GetSetMethod method, int first, int end)
{
    if (!layers)
        return;
    end = std::min(end, NumLayers());
    const float s = method == CTRL_RELATIVE ? *static_cast<float*>(val) : 0.0f;
    float acc = s;
    for (int i = std::max(first, 0); i < end; ++i) {
        float w = 0.0f;
        if (!Contributes(i, t, valid, w))
            continue;
        float c = layers->GetLayerType(i) == 1 ? s : acc;
        Layer(i)->GetValue(t, &c, valid, CTRL_RELATIVE);
        acc = BlendFloat(acc, c, w);
    }
    *static_cast<float*>(val) = acc;
}

void PositionLayers::EvaluateLayers(TimeValue t, void* val, Interval& valid, GetSetMethod method, int first, int end)
{
    BlendOnMatrix<Point3>(
        *this, t, val, valid, method, first, end, [](const Matrix3& m) { return m.GetTrans(); }, BlendPoint,
        [](const Point3& p, Matrix3& m) {
            m.SetTrans(p);
            m.ClearIdentFlag(POS_IDENT);
        });
}

void RotationLayers::EvaluateLayers(TimeValue t, void* val, Interval& valid, GetSetMethod method, int first, int end)
{
    if (!layers)
        return;
    end = std::min(end, NumLayers());
    if (layers->GetEulerBlending()) {
        float x = 0.0f, y = 0.0f, z = 0.0f;
        int order = 0;
        BlendEulerAngles(t, x, y, z, order, valid, first, end);
        const Matrix3 r = EulerMatrix(order, x, y, z);
        if (method == CTRL_RELATIVE)
            *static_cast<Matrix3*>(val) = r * *static_cast<Matrix3*>(val);
        else
            *static_cast<Quat*>(val) = OrthoMatrixToQuat(r);
        return;
    }
    BlendOnMatrix<Quat>(
        *this, t, val, valid, method, first, end, [](const Matrix3& m) { return OrthoMatrixToQuat(m); }, BlendRotation,
        [](const Quat& q, Matrix3& m) { SetTMRotation(q, m); });
}

void RotationLayers::BlendEulerAngles(TimeValue t, float& x, float& y, float& z, int& order, Interval& valid,
                                      int first, int end)
{
    x = y = z = 0.0f;
    IEulerControl* baseEuler = GetEulerControlInterface(Layer(0));
    order = baseEuler ? ClampOrder(baseEuler->GetOrder()) : 0;
    if (!layers)
        return;
    end = std::min(end, NumLayers());
    for (int i = std::max(first, 0); i < end; ++i) {
        float w = 0.0f;
        if (!Contributes(i, t, valid, w))
            continue;
        Control* c = Layer(i);
        float ax = 0.0f, ay = 0.0f, az = 0.0f;
        if (GetEulerControlInterface(c)) {
            ax = Veltrik::Layers::EvalFloat(c->GetXController(), t, valid);
            ay = Veltrik::Layers::EvalFloat(c->GetYController(), t, valid);
            az = Veltrik::Layers::EvalFloat(c->GetZController(), t, valid);
        } else {
            Quat q;
            c->GetValue(t, &q, valid, CTRL_ABSOLUTE);
            float a[3] = {0.0f, 0.0f, 0.0f};
            QuatToEuler(q, a, order);
            ax = a[kEulerAxisPosition[order][0]];
            ay = a[kEulerAxisPosition[order][1]];
            az = a[kEulerAxisPosition[order][2]];
        }
        if (layers->GetLayerType(i) == 1) {
            x = BlendFloat(x, ax, w);
            y = BlendFloat(y, ay, w);
            z = BlendFloat(z, az, w);
        } else {
            x = AddWeighted(x, ax, w);
            y = AddWeighted(y, ay, w);
            z = AddWeighted(z, az, w);
        }
    }
}

void ScaleLayers::EvaluateLayers(TimeValue t, void* val, Interval& valid, GetSetMethod method, int first, int end)
{
    BlendOnMatrix<ScaleValue>(
        *this, t, val, valid, method, first, end, [](const Matrix3& m) { return GetTMScaleValue(m); },
        BlendScale, [](const ScaleValue& s, Matrix3& m) { ApplyScaleValue(s, m); });
}

// ================================================================ edits
namespace {

// The active layer that takes an edit, or null when the edit goes nowhere.
Control* EditTarget(AnimationLayersControl& c, AnimationLayers*& set, int& active)
{
    set = c.GetLayers();
    if (!set || c.Locked())
        return nullptr;
    const int end = std::min(set->GetEvalLayerEnd(), c.NumLayers());
    active = set->GetActiveLayer();
    if (active < 0 || active >= end || (active > 0 && set->GetLayerIgnore(active)))
        return nullptr;
    return c.Layer(active);
}

Matrix3 Below(AnimationLayersControl& c, TimeValue t, int active)
{
    Matrix3 below;
    MakeIdentityTM(below);
    Interval valid = FOREVER;
    c.EvaluateLayers(t, &below, valid, CTRL_RELATIVE, 0, active);
    return below;
}

}  // namespace

void FloatLayers::SetLayersValue(TimeValue t, void* val, int commit, GetSetMethod method)
{
    AnimationLayers* set = nullptr;
    int a = 0;
    Control* target = EditTarget(*this, set, a);
    if (!target)
        return;
    if (method == CTRL_RELATIVE) {
        target->SetValue(t, val, commit, CTRL_RELATIVE);
        return;
    }
    float v = *static_cast<float*>(val);
    if (set->GetLayerType(a) == 0) {
        float below = 0.0f;
        Interval valid = FOREVER;
        EvaluateLayers(t, &below, valid, CTRL_RELATIVE, 0, a);
        v = HeldOut(FiniteIn(v) - FiniteIn(below));
    }
    target->SetValue(t, &v, commit, CTRL_ABSOLUTE);
}

void PositionLayers::SetLayersValue(TimeValue t, void* val, int commit, GetSetMethod method)
{
    AnimationLayers* set = nullptr;
    int a = 0;
    Control* target = EditTarget(*this, set, a);
    if (!target)
        return;
    Point3 p = *static_cast<Point3*>(val);
    if (set->GetLayerType(a) == 0) {
        const Matrix3 inv = Inverse(Below(*this, t, a));
        p = method == CTRL_RELATIVE ? VectorTransform(inv, p) : p * inv;
    }
    target->SetValue(t, &p, commit, method);
}

void RotationLayers::SetLayersValue(TimeValue t, void* val, int commit, GetSetMethod method)
{
    AnimationLayers* set = nullptr;
    int a = 0;
    Control* target = EditTarget(*this, set, a);
    if (!target)
        return;
    if (!set->GetEulerBlending()) {
        const bool adjustment = set->GetLayerType(a) == 0;
        if (method == CTRL_RELATIVE) {
            AngAxis aa = *static_cast<AngAxis*>(val);
            if (adjustment) {
                const Point3 axis = VectorTransform(Inverse(Below(*this, t, a)), aa.axis);
                if (Length(axis) > 0.0f)
                    aa.axis = Normalize(axis);
            }
            target->SetValue(t, &aa, commit, CTRL_RELATIVE);
        } else {
            Quat q = *static_cast<Quat*>(val);
            if (adjustment)
                q = q * Inverse(OrthoMatrixToQuat(Below(*this, t, a)));
            target->SetValue(t, &q, commit, CTRL_ABSOLUTE);
        }
        return;
    }

    // Euler blending: the angles the track should have, unblended for the active layer as the top layer.
    Interval valid = FOREVER;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    int order = 0;
    BlendEulerAngles(t, x, y, z, order, valid, 0, a + 1);
    const int* pos = kEulerAxisPosition[order];
    float ang[3];
    ang[pos[0]] = x;
    ang[pos[1]] = y;
    ang[pos[2]] = z;
    if (method == CTRL_RELATIVE) {
        const AngAxis aa = *static_cast<AngAxis*>(val);
        Quat q = OrthoMatrixToQuat(EulerMatrix(order, x, y, z));
        float rest = aa.angle;
        // Steps of at most 3/4 of a half turn keep the continuous conversion on the intended branch.
        do {
            const float step = std::fabs(rest) > kMaxEulerStep ? std::copysign(kMaxEulerStep, rest) : rest;
            q = q * Quat(AngAxis(aa.axis, step));
            ContinuousQuatToEuler(q, ang, order);
            rest -= step;
        } while (rest != 0.0f);
    } else {
        ContinuousQuatToEuler(*static_cast<Quat*>(val), ang, order);
    }
    float bx = 0.0f, by = 0.0f, bz = 0.0f;
    int belowOrder = 0;
    BlendEulerAngles(t, bx, by, bz, belowOrder, valid, 0, a);
    const float w = EvalLayerWeight(a, t, valid);
    if (w == 0.0f)
        return;
    const bool overrides = set->GetLayerType(a) == 1;
    const float below[3] = {bx, by, bz};
    float l[3];
    for (int k = 0; k < 3; ++k) {
        const float b = overrides ? below[k] * (1.0f - w) : below[k];
        l[k] = (ang[pos[k]] - b) / w;
        // A weight near 0 or near the float limit passes the floats: the same in double, held.
        if (!std::isfinite(l[k])) {
            const double dw = FiniteIn(w);
            const double db = FiniteIn(below[k]) * (overrides ? 1.0 - dw : 1.0);
            l[k] = HeldOut((FiniteIn(ang[pos[k]]) - db) / dw);
        }
    }
    if (GetEulerControlInterface(target)) {
        Control* axes[3] = {target->GetXController(), target->GetYController(), target->GetZController()};
        for (int k = 0; k < 3; ++k)
            if (axes[k]) {
                float v = l[k];
                axes[k]->SetValue(t, &v, commit, CTRL_ABSOLUTE);
            }
    } else {
        Quat q = OrthoMatrixToQuat(EulerMatrix(order, l[0], l[1], l[2]));
        target->SetValue(t, &q, commit, CTRL_ABSOLUTE);
    }
}

void ScaleLayers::SetLayersValue(TimeValue t, void* val, int commit, GetSetMethod method)
{
    AnimationLayers* set = nullptr;
    int a = 0;
    Control* target = EditTarget(*this, set, a);
    if (!target)
        return;
    if (method == CTRL_RELATIVE) {
        target->SetValue(t, val, commit, CTRL_RELATIVE);
        return;
    }
    ScaleValue s = *static_cast<ScaleValue*>(val);
    if (set->GetLayerType(a) == 0) {
        const ScaleValue b = GetTMScaleValue(Below(*this, t, a));
        s.q = Inverse(b.q) * s.q;
        // An axis scaled to nothing below cannot be divided out: it keeps the value given, so no key becomes
        // infinite or not a number.
        for (int k = 0; k < 3; ++k)
            if (b.s[k] != 0.0f)
                s.s[k] = HeldOut(FiniteIn(s.s[k]) / FiniteIn(b.s[k]));
    }
    target->SetValue(t, &s, commit, CTRL_ABSOLUTE);
}
