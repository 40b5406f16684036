// Collapsing: each layer controller bakes its blended animation into one controller with keys at the union of its
// layers' key times and custom tangents measured half a frame either side of each key.
#include "animationmanager/layers/layercontrol.h"
#include "maths.h"

#include <orvane/classdir.h>
#include <orvane/stdctrl.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr DWORD kBakedKeyFlags = 0x1680;   // in and out tangents custom
constexpr float kThird = 0.33333299f;

// Null covers both a failed creation and an object that is not a Control, so callers need one
// test.
Control* NewController(SClass_ID sclass, const Class_ID& cid)
{
    return dynamic_cast<Control*>(CreateInstance(sclass, cid));
}

// A linear search, because the times are still unsorted while they are being gathered.
bool HasTime(const Tab<TimeValue>& times, TimeValue t)
{
    for (int i = 0; i < times.Count(); ++i)
        if (times[i] == t)
            return true;
    return false;
}


// Samples the layer controller every frame over [first, last] into n (animate mode on, so every frame is keyed).
template <class Value>
void SampleFrames(AnimationLayersControl& layers, Control* n, TimeValue first, TimeValue last, const Value& start)
{
    // Each axis has to be a Bezier float before sampling, so that the SetValue calls below key
    // curves of that kind. Empty subs are left empty.
    for (int j = 0; j < n->NumSubs(); ++j) {
        auto* sub = dynamic_cast<Control*>(n->SubAnim(j));
        if (sub && !(sub->SuperClassID() == CTRL_FLOAT_CLASS_ID && sub->ClassID() == BEZIER_FLOAT_CLASS_ID))
            n->AssignController(NewController(CTRL_FLOAT_CLASS_ID, BEZIER_FLOAT_CLASS_ID), j);
    }
    OrvaneSDK::AnimateScope on(true);
    const int tpf = std::max(1, GetTicksPerFrame());
    // The start is moved onto a frame boundary: with 160 ticks per frame, a first key at 500 gives
    // 500 - 20 = 480.
    for (TimeValue t = first - first % tpf; t <= last; t += tpf) {
        // Value is both passed in and written by GetValue, so it restarts from the same value on
        // each frame and no frame feeds the next.
        Value v = start;
        Interval valid = FOREVER;
        layers.GetValue(t, &v, valid, CTRL_ABSOLUTE);
        n->SetValue(t, &v, 1, CTRL_ABSOLUTE);
    }
}

// Replaces every controller sub-animation of n by its bake at the key times.
void BakeAxes(Control* n, const Tab<TimeValue>& times)
{
    // The bake is finished before AssignController swaps it in, since BakeFloatController reads
    // the very axis that is being replaced. An axis whose bake fails stays as it was.
    for (int j = 0; j < n->NumSubs(); ++j) {
        auto* axis = dynamic_cast<Control*>(n->SubAnim(j));
        if (axis && axis->GetInterface(I_CONTROL))
            if (Control* baked = BakeFloatController(axis, times))
                n->AssignController(baked, j);
    }
}

}  // namespace

// Merges the keys of three axes index by index. This needs axes with keys at the same times, which
// BakeAxes provides by baking them all from one list. Returns null when xyz is null, an axis is
// missing or the creation fails.
Control* ScaleXYZToBezierScale(Control* xyz)
{
    if (!xyz)
        return nullptr;
    Control* n = NewController(CTRL_SCALE_CLASS_ID, BEZIER_SCALE_CLASS_ID);
    if (!n)
        return nullptr;
    Control* axes[3];
    for (int k = 0; k < 3; ++k) {
        axes[k] = k < xyz->NumSubs() ? dynamic_cast<Control*>(xyz->SubAnim(k)) : nullptr;
        if (!axes[k]) {
            // Nothing references the new controller yet, so it has to be deleted here.
            n->DeleteThis();
            return nullptr;
        }
    }
    IKeyControl* kc[3] = {GetKeyControlInterface(axes[0]), GetKeyControlInterface(axes[1]),
                          GetKeyControlInterface(axes[2])};
    IKeyControl* out = GetKeyControlInterface(n);
    if (!kc[0] || !kc[1] || !kc[2] || !out)
        return n;
    // The smallest count keeps GetKey in range on all three axes.
    const int count = std::min({kc[0]->GetNumKeys(), kc[1]->GetNumKeys(), kc[2]->GetNumKeys()});
    out->SetNumKeys(count);
    for (int k = 0; k < count; ++k) {
        IBezFloatKey f[3];
        for (int a = 0; a < 3; ++a)
            kc[a]->GetKey(k, &f[a]);
        IBezScaleKey key;
        key.time = f[0].time;
        key.flags = kBakedKeyFlags;
        key.intan = Point3(f[0].intan, f[1].intan, f[2].intan);
        key.outtan = Point3(f[0].outtan, f[1].outtan, f[2].outtan);
        key.val = ScaleValue(Point3(f[0].val, f[1].val, f[2].val), Quat());
        key.inLength = Point3(f[0].inLength, f[1].inLength, f[2].inLength);
        key.outLength = Point3(f[0].outLength, f[1].outLength, f[2].outLength);
        out->SetKey(k, &key);
    }
    out->SortKeys();
    if (count == 0) {
        // No key times: the bake holds the value sampled at time 0, as a float or position bake without keys does
        // (a new Bezier scale alone would hold the unit scale).
        ScaleValue held(Point3(1.0f, 1.0f, 1.0f), Quat());
        Interval valid = FOREVER;
        xyz->GetValue(0, &held, valid, CTRL_ABSOLUTE);
        // The sampled axis rotation is dropped so that this value matches the keyed ones, which
        // are written with Quat().
        held.q = Quat();
        // With animate mode off the value is held without adding a key at time 0.
        OrvaneSDK::AnimateScope off(false);
        n->SetValue(0, &held, 1, CTRL_ABSOLUTE);
    }
    n->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    return n;
}

// Takes its controller from CreateLayerController(0), so the bake keeps the class and Euler order
// of the base layer where that layer can serve as a model.
Control* SampleRotationLayers(RotationLayers* layers, TimeValue first, TimeValue last)
{
    Control* n = layers ? layers->CreateLayerController(0) : nullptr;
    if (n)
        SampleFrames(*layers, n, first, last, Quat());
    return n;
}

// Samples into an XYZ scale because BakeAxes works on separate float axes; ScaleXYZToBezierScale
// joins them again afterwards.
Control* SampleScaleToXYZ(ScaleLayers* layers, TimeValue first, TimeValue last)
{
    Control* n = layers ? NewController(CTRL_SCALE_CLASS_ID, ISCALE_CONTROL_CLASS_ID) : nullptr;
    if (n)
        SampleFrames(*layers, n, first, last, ScaleValue(Point3(0.0f, 0.0f, 0.0f), Quat()));
    return n;
}

Control* SamplePositionToXYZ(PositionLayers* layers, TimeValue first, TimeValue last)
{
    Control* n = layers ? NewController(CTRL_POSITION_CLASS_ID, IPOS_CONTROL_CLASS_ID) : nullptr;
    if (n)
        SampleFrames(*layers, n, first, last, Point3(0.0f, 0.0f, 0.0f));
    return n;
}

// ================================================================ key times
int CompareTimes(const void* a, const void* b)
{
    const TimeValue x = *static_cast<const TimeValue*>(a);
    const TimeValue y = *static_cast<const TimeValue*>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Appends to what the list already holds and skips times already there, so calls for several
// layers build their union. The result is unsorted.
void GetKeyTimesRecursive(Animatable* anim, Tab<TimeValue>& times)
{
    if (!anim)
        return;
    for (int j = 0; j < anim->NumSubs(); ++j)
        GetKeyTimesRecursive(anim->SubAnim(j), times);
    for (int k = 0; k < anim->NumKeys(); ++k) {
        const TimeValue t = anim->GetKeyTime(k);
        if (!HasTime(times, t))
            times.Append(1, &t);
    }
}

void GetSortedKeyTimes(Animatable* anim, Tab<TimeValue>& times)
{
    GetKeyTimesRecursive(anim, times);
    times.Sort(CompareTimes);
}

// Layer 0 counts even when flagged as ignored, as in Contributes; other ignored layers add no
// times. Without a set, all layers count.
void AnimationLayersControl::GetLayerKeyTimes(Tab<TimeValue>& times)
{
    for (int i = 0; i < NumLayers(); ++i)
        if (i == 0 || !layers || !layers->GetLayerIgnore(i))
            GetKeyTimesRecursive(Layer(i), times);
    times.Sort(CompareTimes);
}

// Relies on the sorted list for its ends. With no keys both ends are 0, and SampleFrames then
// samples the single frame at 0.
void AnimationLayersControl::GetLayerKeyRange(Tab<TimeValue>& times, TimeValue& first, TimeValue& last)
{
    GetLayerKeyTimes(times);
    first = times.Count() > 0 ? times[0] : 0;
    last = times.Count() > 0 ? times[times.Count() - 1] : 0;
}

// ================================================================ baking
namespace {

// (b - a) / h, held at the float range: two values near the float limit have a difference past it.
float Slope(float a, float b, int h)
{
    const float s = (b - a) / static_cast<float>(h);
    if (std::isfinite(s))
        return s;
    // For a = -3e38 and b = 3e38 the float difference is infinite, while in double it is 6e38;
    // divided by h = 80 that is 7.5e36, which fits a float.
    return FiniteFloatOf((static_cast<double>(b) - a) / h);
}

}  // namespace

Control* BakeFloatController(Control* c, const Tab<TimeValue>& times)
{
    if (!c)
        return nullptr;
    Control* n = NewController(CTRL_FLOAT_CLASS_ID, BEZIER_FLOAT_CLASS_ID);
    if (!n)
        return nullptr;
    Interval valid = FOREVER;
    float v0 = 0.0f;
    c->GetValue(0, &v0, valid, CTRL_ABSOLUTE);
    // Set before the keys, so that an empty time list still yields a controller holding the value
    // at time 0.
    n->SetValue(0, &v0, 1, CTRL_ABSOLUTE);
    IKeyControl* kc = GetKeyControlInterface(n);
    if (!kc)
        return n;
    // Half of 160 ticks is 80. The lower bound of 1 matters at one tick per frame, where the
    // halving gives 0 and Slope would divide by it.
    const int h = std::max(1, GetTicksPerFrame() / 2);
    for (int k = 0; k < times.Count(); ++k) {
        const TimeValue t = times[k];
        float v = 0.0f, vp = 0.0f, vn = 0.0f;
        c->GetValue(t, &v, valid, CTRL_ABSOLUTE);
        c->GetValue(t - h, &vp, valid, CTRL_ABSOLUTE);
        c->GetValue(t + h, &vn, valid, CTRL_ABSOLUTE);
        IBezFloatKey key;
        key.time = t;
        key.flags = kBakedKeyFlags;
        // Both slopes are measured outwards from the key: v = 10, vp = 6, vn = 14 and h = 80 give
        // -0.05 in and 0.05 out for a straight rise.
        key.intan = Slope(v, vp, h);
        key.outtan = Slope(v, vn, h);
        key.val = v;
        key.inLength = k == 0 ? -1.0f : kThird;
        key.outLength = kThird;
        kc->AppendKey(&key);
    }
    kc->SortKeys();
    return n;
}

// A float needs no frame sampling: the bake reads this controller's own blended value. It must
// finish before ReplaceLayersBy releases the layers it reads.
void FloatLayers::CollapseLayerEntries()
{
    Tab<TimeValue> times;
    GetLayerKeyTimes(times);
    if (Control* n = BakeFloatController(this, times))
        ReplaceLayersBy(n);
}

// Works in two passes: the blend is sampled on every frame into XYZ axes, then each axis is
// reduced to the key times. If no controller can be made, the layers stay untouched.
void PositionLayers::CollapseLayerEntries()
{
    Tab<TimeValue> times;
    TimeValue first = 0, last = 0;
    GetLayerKeyRange(times, first, last);
    Control* n = SamplePositionToXYZ(this, first, last);
    if (!n)
        return;
    BakeAxes(n, times);
    ReplaceLayersBy(n);
}

void RotationLayers::CollapseLayerEntries()
{
    Tab<TimeValue> times;
    TimeValue first = 0, last = 0;
    GetLayerKeyRange(times, first, last);
    Control* n = SampleRotationLayers(this, first, last);
    if (!n)
        return;
    BakeAxes(n, times);
    ReplaceLayersBy(n);
}

// Like the position collapse, with a third pass that joins the baked axes into one Bezier scale.
// The layers are kept if that pass returns null.
void ScaleLayers::CollapseLayerEntries()
{
    Tab<TimeValue> times;
    TimeValue first = 0, last = 0;
    GetLayerKeyRange(times, first, last);
    Control* xyz = SampleScaleToXYZ(this, first, last);
    if (!xyz)
        return;
    BakeAxes(xyz, times);
    Control* n = ScaleXYZToBezierScale(xyz);
    // The intermediate goes with the host's clean-up of unreferenced objects.
    xyz->MaybeAutoDelete();
    if (n)
        ReplaceLayersBy(n);
}
