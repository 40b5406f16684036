// Applying animation: verifying a buffer, matching its node records to scene nodes, and writing values, keys,
// transforms, layer sets and local weights into the matched tracks.
#include "animationmanager/layers/animationlayers.h"
#include "animationmanager/animationmanagerimpl.h"
#include "animationmanager/animationmanagermod.h"
#include "animationmanager/worldcache.h"
#include "animationmanager/layers/layercontrol.h"
#include "animationmanager/layers/layerenable.h"
#include "animationmanager/layers/layersrollout.h"
#include "animationmanager/import/skeletonpresets.h"
#include "controllers/parentconstraint.h"
#include "controllers/rigcontrol.h"
#include "controllers/staticfloat.h"
#include "controllers/staticposition.h"
#include "controllers/staticrotation.h"
#include "controllers/staticscale.h"
#include "iksolvers/ikfkchain.h"
#include "iksolvers/ikfkcontrol.h"
#include "iksolvers/ikfklink.h"
#include "keyhelpers.h"
#include "maths.h"
#include "nodehelpers.h"
#include "stringtable.h"
#include "uipanel/uipanel.h"

#include <orvane/afternotifications.h>
#include <orvane/assertreport.h>
#include <orvane/classdir.h>
#include <orvane/core.h>
#include <orvane/custattrib.h>
#include <orvane/hold.h>
#include <orvane/hostui.h>
#include <orvane/keyrun.h>
#include <orvane/modifier.h>
#include <orvane/paramblock.h>
#include <orvane/stdctrl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace Veltrik {

using namespace AnimManagerImpl;
using AnimManagerServices::GetAnimationManagerMod;

namespace {

namespace fb = flatbuffers;
// The type byte of a record's controller member.
using ControllerDataType = AF::ControllerData;
using CD = ControllerDataType;

// A reference maker that only keeps what it references alive until it is deleted.
class RefsStorage : public ReferenceMaker {
public:
    ~RefsStorage() override { DeleteAllRefsFromMe(); }
    void GetClassName(WStr& s) override { s = L"ReferenceMaker"; }
    int NumRefs() override { return static_cast<int>(refs.size()); }
    RefTargetHandle GetReference(int i) override
    {
        return i >= 0 && i < NumRefs() ? refs[static_cast<size_t>(i)] : nullptr;
    }
    void SetReference(int i, RefTargetHandle t) override
    {
        if (i >= 0 && i < NumRefs())
            refs[static_cast<size_t>(i)] = t;
    }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override
    {
        return REF_STOP;
    }
    void Append(ReferenceTarget* t)
    {
        refs.push_back(nullptr);
        ReplaceReference(NumRefs() - 1, t);
    }
    // The entry at i, null for a negative or out-of-range index.
    template <class T>
    T* Get(int i)
    {
        return dynamic_cast<T*>(GetReference(i));
    }

private:
    std::vector<ReferenceTarget*> refs;
};

void NotifyChanged(Animatable* a)
{
    if (auto* r = dynamic_cast<ReferenceTarget*>(a))
        r->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

struct ApplyState {
    int layerBase = 0;
    RefsStorage* sets = nullptr;
    RefsStorage* weights = nullptr;
    Interval range;
    float retarget = -1.0f;
    Quat rotOffset;
    std::wstring source;
};

ApplyState st;

WorldCache worldCache;
TimeValue importStartOffset = 0;
std::wstring lastError;

constexpr int kMaxDepth = kMaxAnimTrackDepth;

void ExtendAppliedRange(TimeValue t)
{
    const TimeValue tt = t + importStartOffset;
    if (st.range.Start() == TIME_NegInfinity && st.range.End() == TIME_NegInfinity)
        st.range.Set(tt, tt);
    else
        st.range.Set(std::min(st.range.Start(), tt), std::max(st.range.End(), tt));
}

template <class K>
void ExtendAppliedRangeByKeys(const fb::Vector<fb::Offset<K>>* keys)
{
    if (!keys || keys->size() == 0)
        return;
    if (const K* first = keys->Get(0))
        ExtendAppliedRange(first->time());
    if (keys->size() >= 2)
        if (const K* last = keys->Get(keys->size() - 1))
            ExtendAppliedRange(last->time());
}

void ApplyToAnim(const AF::AnimData* rec, Animatable* target, Animatable* owner, int sub, DWORD flags, int depth);

// ---------------------------------------------------------------- single values
// v times a retarget factor (and sign), held at the float range: a value stored past a control's range, near the
// largest float, would otherwise come back infinite on a larger rig.
float Scaled(float v, float factor)
{
    return FiniteFloatOf(static_cast<double>(v) * factor);
}

Point3 Scaled(const Point3& p, float factor)
{
    return Point3(Scaled(p.x, factor), Scaled(p.y, factor), Scaled(p.z, factor));
}

// v truncated towards 0 as an int, saturating at the int range (NaN as 0): a float past the ints is never cast.
int TruncatedInt(float v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 2147483648.0f)
        return std::numeric_limits<int>::max();
    if (v <= -2147483648.0f)
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

// Writes v into a number parameter at t (int, bool and index parameters truncated, saturating). A parameter without controller
// takes it as its value: animate mode makes no controller and no key for it (a value without keys stays one).
void SetParamNumber(IParamBlock2* pb, ParamID id, int type, TimeValue t, float v, int tab)
{
    OrvaneSDK::AnimateScope animate(Animating() && pb->GetControllerByID(id, tab) != nullptr);
    if (type == TYPE_INT || type == TYPE_BOOL || type == TYPE_INDEX)
        pb->SetValue(id, t, TruncatedInt(v), tab);
    else
        pb->SetValue(id, t, v, tab);
}

// Writes v into the parameter (a block owner) or the controller; may create a float controller of class cid for a
// parameter without one, and answers the controller that holds the value afterwards.
Control* SetSubAnimValue(float v, bool create, Control* c, Animatable* parent, int sub, bool negate,
                         const Class_ID& cid)
{
    const TimeValue t = OperationTime();
    if (auto* pb = dynamic_cast<IParamBlock2*>(parent)) {
        int tab = 0;
        const int pi = pb->AnimNumToParamNum(sub, tab);
        if (pi < 0)
            return c;
        tab = std::max(tab, 0);
        const ParamID id = pb->IndextoID(pi);
        const int type = base_type(pb->GetParameterType(id));
        if (create && !pb->GetController(pi, tab))
            if (auto* nc = dynamic_cast<Control*>(CreateInstance(CTRL_FLOAT_CLASS_ID, cid))) {
                pb->SetController(pi, tab, nc);
                c = nc;
            }
        if (negate && type != TYPE_PCNT_FRAC)
            v = -v;
        SetParamNumber(pb, id, type, t, v, tab);
        return c;
    }
    if (negate)
        v = -v;
    if (c)
        c->SetValue(t, &v, 1, CTRL_ABSOLUTE);
    return c;
}

bool ClassIs(Control* c, const Class_ID& id) { return c && c->ClassID() == id; }

// Common tail of the keyed appliers: with 0x1 the track's keys are replaced by the record's; keyed through the
// controller's key interface when it is of the recorded class (useInterface: makeKey makes the key of a record, and
// the keys go to the track as one run, OrvaneSDK::AppendKeyRun, or with KeyRecordRunsEnabled off key after key),
// else as values set at the key times (makeKey may then be nullptr).
// held: the caller's messages-off span (HoldFloatTrackMessages, HoldTrackMessages), ended here before the one change
// message.
template <class K, class MakeKey, class ViaValue>
void ReplaceKeys(Control* c, const fb::Vector<fb::Offset<K>>* keys, DWORD flags, bool useInterface,
                 MakeKey makeKey, ViaValue setValue, std::optional<RefMsgsOff>* held = nullptr)
{
    if (!(flags & kAnimOverTime) || !c)
        return;
    ExtendAppliedRangeByKeys(keys);
    c->DeleteKeys(TRACK_DOALL);
    if (!keys)
        return;
    {
        RefMsgsOff off;
        IKeyControl* kc = nullptr;
        if constexpr (!std::is_same_v<MakeKey, std::nullptr_t>)
            kc = useInterface ? GetKeyControlInterface(c) : nullptr;
        if (kc) {
            if constexpr (!std::is_same_v<MakeKey, std::nullptr_t>) {
                using Key = decltype(makeKey(std::declval<const K*>()));
                std::vector<Key> run;
                run.reserve(keys->size());
                for (const K* k : *keys)
                    if (k)
                        run.push_back(makeKey(k));
                if (KeyRecordRunsEnabled())
                    OrvaneSDK::AppendKeyRun(c, kc, run.data(), static_cast<int>(run.size()),
                                            static_cast<int>(sizeof(Key)));
                else
                    for (Key& key : run)
                        kc->AppendKey(&key);
            }
        } else {
            for (const K* k : *keys)
                if (k)
                    setValue(k);
        }
    }
    if (held)
        held->reset();
    NotifyChanged(c);
}

// A position, rotation or scale track of the host's key-frame class cls that the record keys over time (with
// enabled, TransformTrackMessagesHeld): its value set at the operation time, the deletion of its old keys and its
// new keys change that track alone and are one change: messages stay off from the first of them until ReplaceKeys
// has written the keys, which then sends the track's change message. Call before the value is set.
void HoldTrackMessages(std::optional<RefMsgsOff>& held, Control* c, const Class_ID& cls, bool keyed, DWORD flags,
                       bool enabled)
{
    if (held || !keyed || !(flags & kAnimOverTime) || !ClassIs(c, cls) || !enabled)
        return;
    held.emplace();
}

// The same for a float track (with FloatTrackMessagesHeld), where setting its value only sets the track: a controller
// below another, or a block parameter without an accessor, which would hear of the value and may change other things
// (a parameter block forwards the track's message to its owner as its own change of that parameter). Other
// controllers (a connection writes its source) and a parameter without a controller (the set makes one) keep their
// messages. Call with valueToo before the value is set, without it after.
void HoldFloatTrackMessages(std::optional<RefMsgsOff>& held, Control* c, const Class_ID& cls, bool keyed,
                            DWORD flags, Animatable* parent, int sub, bool valueToo)
{
    if (valueToo)
        if (auto* pb = dynamic_cast<IParamBlock2*>(parent)) {
            int tab = 0;
            const int pi = pb->AnimNumToParamNum(sub, tab);
            if (pi >= 0 && pb->GetParamDef(pb->IndextoID(pi)).accessor)
                return;
        }
    HoldTrackMessages(held, c, cls, keyed, flags, FloatTrackMessagesHeld());
}

// Ends a span that ReplaceKeys did not end (it wrote nothing), with the track's change message.
void EndTrackMessages(std::optional<RefMsgsOff>& held, Control* c)
{
    if (!held)
        return;
    held.reset();
    NotifyChanged(c);
}

void ApplyFloatMember(const void* table, CD type, Control* c, Animatable* owner, int sub, DWORD flags)
{
    const float factor = (st.retarget > 0.0f && (flags & kAnimSubPosition)) ? st.retarget : 1.0f;
    const bool negate = MirrorNegatesComponent(flags);
    const float sign = negate ? -1.0f : 1.0f;
    auto setAt = [&](TimeValue t, float v) {
        v = Scaled(v, factor * sign);
        c->SetValue(t, &v, 1, CTRL_ABSOLUTE);
    };
    switch (type) {
    case CD::FloatData: {
        auto* d = static_cast<const AF::FloatData*>(table);
        c = SetSubAnimValue(Scaled(d->value(), factor), d->keys() != nullptr, c, owner, sub, negate, BEZIER_FLOAT_CLASS_ID);
        ReplaceKeys(c, d->keys(), flags, false, nullptr,
                    [&](const AF::FloatKeyData* k) { setAt(k->time(), k->value()); });
        break;
    }
    case CD::BezierFloatData: {
        auto* d = static_cast<const AF::BezierFloatData*>(table);
        std::optional<RefMsgsOff> held;
        HoldFloatTrackMessages(held, c, BEZIER_FLOAT_CLASS_ID, d->keys() != nullptr, flags, owner, sub, true);
        c = SetSubAnimValue(Scaled(d->value(), factor), d->keys() != nullptr, c, owner, sub, negate, BEZIER_FLOAT_CLASS_ID);
        HoldFloatTrackMessages(held, c, BEZIER_FLOAT_CLASS_ID, d->keys() != nullptr, flags, owner, sub, false);
        ReplaceKeys(c, d->keys(), flags, ClassIs(c, BEZIER_FLOAT_CLASS_ID),
                    [&](const AF::BezierFloatKeyData* k) {
                        IBezFloatKey key;
                        key.time = k->time();
                        key.flags = k->flags() & 0xBFFFFFF0u;
                        key.intan = Scaled(k->in_tangent(), factor * sign);
                        key.outtan = Scaled(k->out_tangent(), factor * sign);
                        key.val = Scaled(k->value(), factor * sign);
                        key.inLength = k->in_length();
                        key.outLength = k->out_length();
                        return key;
                    },
                    [&](const AF::BezierFloatKeyData* k) { setAt(k->time(), k->value()); }, &held);
        EndTrackMessages(held, c);
        break;
    }
    case CD::TCBFloatData: {
        auto* d = static_cast<const AF::TCBFloatData*>(table);
        std::optional<RefMsgsOff> held;
        HoldFloatTrackMessages(held, c, TCB_FLOAT_CLASS_ID, d->keys() != nullptr, flags, owner, sub, true);
        c = SetSubAnimValue(Scaled(d->value(), factor), d->keys() != nullptr, c, owner, sub, negate, TCB_FLOAT_CLASS_ID);
        HoldFloatTrackMessages(held, c, TCB_FLOAT_CLASS_ID, d->keys() != nullptr, flags, owner, sub, false);
        ReplaceKeys(c, d->keys(), flags, ClassIs(c, TCB_FLOAT_CLASS_ID),
                    [&](const AF::TCBFloatKeyData* k) {
                        ITCBFloatKey key;
                        key.time = k->time();
                        key.tens = k->tension();
                        key.cont = k->continuity();
                        key.bias = k->bias();
                        key.easeIn = k->ease_in();
                        key.easeOut = k->ease_out();
                        key.val = Scaled(k->value(), factor * sign);
                        return key;
                    },
                    [&](const AF::TCBFloatKeyData* k) { setAt(k->time(), k->value()); }, &held);
        EndTrackMessages(held, c);
        break;
    }
    default:
        break;
    }
}

void ApplyParamValue(const AF::ParamValueData* d, Animatable* owner, int sub, DWORD flags)
{
    auto* pb = dynamic_cast<IParamBlock2*>(owner);
    if (!pb)
        return;
    int tab = 0;
    const int pi = pb->AnimNumToParamNum(sub, tab);
    if (pi < 0)
        return;
    tab = std::max(tab, 0);
    const ParamID id = pb->IndextoID(pi);
    const int type = base_type(pb->GetParameterType(id));
    float v = d->value();
    if (type != TYPE_PCNT_FRAC) {
        if (st.retarget > 0.0f && (flags & kAnimSubPosition))
            v = Scaled(v, st.retarget);
        if (MirrorNegatesComponent(flags))
            v = -v;
    }
    SetParamNumber(pb, id, type, OperationTime(), v, tab);
}

void ApplyIKFKLinkTargets(const AF::IKFKLinkData* d, Control* c, DWORD flags)
{
    auto* link = dynamic_cast<IKFKLink*>(c);
    if (!link || c->ClassID() != IKFKLINK_CLASS_ID || !(flags & kAnimOverTime))
        return;
    ExtendAppliedRangeByKeys(d->keys());
    c->DeleteKeys(TRACK_DOALL);
    if (!d->keys())
        return;
    Interface* ip = GetCOREInterface();
    {
        RefMsgsOff off;
        for (const AF::IKFKLinkKeyData* k : *d->keys()) {
            if (!k)
                continue;
            const std::wstring name = FromUtf8(k->target());
            INode* node = (!name.empty() && ip) ? ip->GetINodeByName(name.c_str()) : nullptr;
            link->AddTargetAtTime(node, k->time(), FALSE);
        }
    }
    NotifyChanged(c);
}

Point3 PosOut(Point3 p, DWORD flags)
{
    if (st.retarget > 0.0f)
        p = Scaled(p, st.retarget);
    return (flags & kAnimMirror) ? MirrorPosition(p, flags) : p;
}

void ApplyPositionMember(const void* table, CD type, Control* c, DWORD flags)
{
    auto setAt = [&](TimeValue t, const AF::Point3Data* v) {
        Point3 p = PosOut(FromData(v), flags);
        c->SetValue(t, &p, 1, CTRL_ABSOLUTE);
    };
    switch (type) {
    case CD::PositionData: {
        auto* d = static_cast<const AF::PositionData*>(table);
        setAt(OperationTime(), d->value());
        ReplaceKeys(c, d->keys(), flags, false, nullptr,
                    [&](const AF::PositionKeyData* k) { setAt(k->time(), k->value()); });
        break;
    }
    case CD::BezierPositionData: {
        auto* d = static_cast<const AF::BezierPositionData*>(table);
        std::optional<RefMsgsOff> held;
        HoldTrackMessages(held, c, BEZIER_POSITION_CLASS_ID, d->keys() != nullptr, flags,
                          TransformTrackMessagesHeld());
        setAt(OperationTime(), d->value());
        ReplaceKeys(c, d->keys(), flags, ClassIs(c, BEZIER_POSITION_CLASS_ID),
                    [&](const AF::BezierPositionKeyData* k) {
                        IBezPoint3Key key;
                        key.time = k->time();
                        key.flags = k->flags() & 0xBFFFFFF0u;
                        key.val = PosOut(FromData(k->value()), flags);
                        key.intan = PosOut(FromData(k->in_tangent()), flags);
                        key.outtan = PosOut(FromData(k->out_tangent()), flags);
                        key.inLength = FromData(k->in_length());
                        key.outLength = FromData(k->out_length());
                        return key;
                    },
                    [&](const AF::BezierPositionKeyData* k) { setAt(k->time(), k->value()); }, &held);
        EndTrackMessages(held, c);
        break;
    }
    case CD::TCBPositionData: {
        auto* d = static_cast<const AF::TCBPositionData*>(table);
        std::optional<RefMsgsOff> held;
        HoldTrackMessages(held, c, TCB_POSITION_CLASS_ID, d->keys() != nullptr, flags,
                          TransformTrackMessagesHeld());
        setAt(OperationTime(), d->value());
        ReplaceKeys(c, d->keys(), flags, ClassIs(c, TCB_POSITION_CLASS_ID),
                    [&](const AF::TCBPositionKeyData* k) {
                        ITCBPoint3Key key;
                        key.time = k->time();
                        key.tens = k->tension();
                        key.cont = k->continuity();
                        key.bias = k->bias();
                        key.easeIn = k->ease_in();
                        key.easeOut = k->ease_out();
                        key.val = PosOut(FromData(k->value()), flags);
                        return key;
                    },
                    [&](const AF::TCBPositionKeyData* k) { setAt(k->time(), k->value()); }, &held);
        EndTrackMessages(held, c);
        break;
    }
    default:
        break;
    }
}

void ApplyRotationMember(const void* table, CD type, Control* c, DWORD flags)
{
    Quat prev;
    {
        Interval iv = FOREVER;
        c->GetValue(OperationTime(), &prev, iv, CTRL_ABSOLUTE);
    }
    auto setAt = [&](TimeValue t, Quat q) {
        if (flags & kAnimMirror)
            q = MirrorQuat(q, flags);
        q.MakeClosest(prev);
        c->SetValue(t, &q, 1, CTRL_ABSOLUTE);
        prev = q;
    };
    const Quat start = prev;
    if (type == CD::RotationData) {
        auto* d = static_cast<const AF::RotationData*>(table);
        setAt(OperationTime(), FromData(d->value()));
        prev = start;
        ReplaceKeys(c, d->keys(), flags, false, nullptr,
                    [&](const AF::RotationKeyData* k) { setAt(k->time(), FromData(k->value())); });
    } else if (type == CD::TCBRotationData) {
        auto* d = static_cast<const AF::TCBRotationData*>(table);
        std::optional<RefMsgsOff> held;
        HoldTrackMessages(held, c, TCB_ROTATION_CLASS_ID, d->keys() != nullptr, flags,
                          TransformTrackMessagesHeld());
        setAt(OperationTime(), FromData(d->value()));
        prev = start;
        ReplaceKeys(c, d->keys(), flags, ClassIs(c, TCB_ROTATION_CLASS_ID),
                    [&](const AF::TCBRotationKeyData* k) {
                        ITCBRotKey key;
                        key.time = k->time();
                        key.tens = k->tension();
                        key.cont = k->continuity();
                        key.bias = k->bias();
                        key.easeIn = k->ease_in();
                        key.easeOut = k->ease_out();
                        key.val = AngAxis(FromData(k->axis()), k->angle());
                        if (flags & kAnimMirror)
                            key.val = MirrorAngAxis(key.val, flags);
                        return key;
                    },
                    [&](const AF::TCBRotationKeyData* k) {
                        setAt(k->time(), Quat(AngAxis(FromData(k->axis()), k->angle())));
                    }, &held);
        EndTrackMessages(held, c);
    }
}

void ApplyScaleMember(const void* table, CD type, Control* c, DWORD flags)
{
    auto setAt = [&](TimeValue t, const AF::Point3Data* s, const AF::QuatData* q) {
        ScaleValue v = ScaleFromData(s, q);
        c->SetValue(t, &v, 1, CTRL_ABSOLUTE);
    };
    switch (type) {
    case CD::ScaleData: {
        auto* d = static_cast<const AF::ScaleData*>(table);
        setAt(OperationTime(), d->scale(), d->axis());
        ReplaceKeys(c, d->keys(), flags, false, nullptr,
                    [&](const AF::ScaleKeyData* k) { setAt(k->time(), k->scale(), k->axis()); });
        break;
    }
    case CD::BezierScaleData: {
        auto* d = static_cast<const AF::BezierScaleData*>(table);
        std::optional<RefMsgsOff> held;
        HoldTrackMessages(held, c, BEZIER_SCALE_CLASS_ID, d->keys() != nullptr, flags,
                          TransformTrackMessagesHeld());
        setAt(OperationTime(), d->scale(), d->axis());
        ReplaceKeys(c, d->keys(), flags, ClassIs(c, BEZIER_SCALE_CLASS_ID),
                    [&](const AF::BezierScaleKeyData* k) {
                        IBezScaleKey key;
                        key.time = k->time();
                        key.flags = k->flags() & 0xBFFFFFF0u;
                        key.val = ScaleFromData(k->scale(), k->axis());
                        key.intan = FromData(k->in_tangent());
                        key.outtan = FromData(k->out_tangent());
                        key.inLength = FromData(k->in_length());
                        key.outLength = FromData(k->out_length());
                        return key;
                    },
                    [&](const AF::BezierScaleKeyData* k) { setAt(k->time(), k->scale(), k->axis()); }, &held);
        EndTrackMessages(held, c);
        break;
    }
    case CD::TCBScaleData: {
        auto* d = static_cast<const AF::TCBScaleData*>(table);
        std::optional<RefMsgsOff> held;
        HoldTrackMessages(held, c, TCB_SCALE_CLASS_ID, d->keys() != nullptr, flags,
                          TransformTrackMessagesHeld());
        setAt(OperationTime(), d->scale(), d->axis());
        ReplaceKeys(c, d->keys(), flags, ClassIs(c, TCB_SCALE_CLASS_ID),
                    [&](const AF::TCBScaleKeyData* k) {
                        ITCBScaleKey key;
                        key.time = k->time();
                        key.tens = k->tension();
                        key.cont = k->continuity();
                        key.bias = k->bias();
                        key.easeIn = k->ease_in();
                        key.easeOut = k->ease_out();
                        key.val = ScaleFromData(k->scale(), k->axis());
                        return key;
                    },
                    [&](const AF::TCBScaleKeyData* k) { setAt(k->time(), k->scale(), k->axis()); }, &held);
        EndTrackMessages(held, c);
        break;
    }
    default:
        break;
    }
}

// The appliers of the members one by one (float 1-3, position 5-7, rotation 8 and 10, scale 11-13), each the shared
// member applier of its kind.
void ApplyFloat(const AF::FloatData* d, Control* c, Animatable* owner, int sub, DWORD flags)
{
    ApplyFloatMember(d, CD::FloatData, c, owner, sub, flags);
}
void ApplyBezierFloat(const AF::BezierFloatData* d, Control* c, Animatable* owner, int sub, DWORD flags)
{
    ApplyFloatMember(d, CD::BezierFloatData, c, owner, sub, flags);
}
void ApplyTCBFloat(const AF::TCBFloatData* d, Control* c, Animatable* owner, int sub, DWORD flags)
{
    ApplyFloatMember(d, CD::TCBFloatData, c, owner, sub, flags);
}
void ApplyPosition(const AF::PositionData* d, Control* c, DWORD flags)
{
    ApplyPositionMember(d, CD::PositionData, c, flags);
}
void ApplyBezierPosition(const AF::BezierPositionData* d, Control* c, DWORD flags)
{
    ApplyPositionMember(d, CD::BezierPositionData, c, flags);
}
void ApplyTCBPosition(const AF::TCBPositionData* d, Control* c, DWORD flags)
{
    ApplyPositionMember(d, CD::TCBPositionData, c, flags);
}
void ApplyRotation(const AF::RotationData* d, Control* c, DWORD flags)
{
    ApplyRotationMember(d, CD::RotationData, c, flags);
}
void ApplyTCBRotation(const AF::TCBRotationData* d, Control* c, DWORD flags)
{
    ApplyRotationMember(d, CD::TCBRotationData, c, flags);
}
void ApplyScale(const AF::ScaleData* d, Control* c, DWORD flags) { ApplyScaleMember(d, CD::ScaleData, c, flags); }
void ApplyBezierScale(const AF::BezierScaleData* d, Control* c, DWORD flags)
{
    ApplyScaleMember(d, CD::BezierScaleData, c, flags);
}
void ApplyTCBScale(const AF::TCBScaleData* d, Control* c, DWORD flags)
{
    ApplyScaleMember(d, CD::TCBScaleData, c, flags);
}

// Member 18: the marker modifier's layer set and local weights, by their indices among the sets the apply made.
void ApplyModLayerRefs(const AF::AnimationManagerModData* d, Modifier* mod)
{
    if (!d || !mod || !st.sets)
        return;
    AnimManagerServices::SetAnimationLayers(mod, st.sets->Get<ReferenceTarget>(d->layer_set()));
    AnimManagerServices::SetAnimLayersLocalWeights(
        mod, st.weights ? st.weights->Get<ReferenceTarget>(d->local_weights()) : nullptr);
}

// ---------------------------------------------------------------- transforms
using TKeys = fb::Vector<fb::Offset<AF::TransformKeyData>>;
using TLayers = fb::Vector<fb::Offset<AF::TransformLayerData>>;

// Runs write once per recorded layer with that layer (from the layer base) active; restores the set afterwards.
template <class Write>
bool ForEachRecordedLayer(INode* node, const TLayers* layers, Write write)
{
    AnimationLayers* set = GetNodeAnimationLayers(node);
    IParamBlock2* pb = set ? set->GetParamBlock(0) : nullptr;
    if (!set || !pb || !layers)
        return false;
    const int active = pb->GetInt(AnimationLayers::al_active_layer, 0);
    const bool ignoreAbove = pb->GetInt(AnimationLayers::al_ignore_above_active, 0) != 0;
    // The layers are switched without messages: no kept matrix holds across, and none is kept meanwhile.
    WorldCache::Silence silence(worldCache);
    worldCache.Clear();
    struct ClearAfter {
        ~ClearAfter() { worldCache.Clear(); }
    } clearAfter;
    pb->EnableNotifications(FALSE);
    try {
        if (!ignoreAbove)
            pb->SetValue(AnimationLayers::al_ignore_above_active, 0, TRUE);
        for (fb::uoffset_t i = 0; i < layers->size(); ++i) {
            const AF::TransformLayerData* l = layers->Get(i);
            const int layer = st.layerBase + static_cast<int>(i);
            if (!l || layer >= set->GetLayerCount())
                continue;
            pb->SetValue(AnimationLayers::al_active_layer, 0, layer);
            InvalidateAllNodeTMs();
            write(l->keys(), l->local());
        }
        if (!ignoreAbove)
            pb->SetValue(AnimationLayers::al_ignore_above_active, 0, FALSE);
        pb->SetValue(AnimationLayers::al_active_layer, 0, active);
        InvalidateAllNodeTMs();
    } catch (...) {
        pb->EnableNotifications(TRUE);
        if (!ignoreAbove)
            pb->SetValue(AnimationLayers::al_ignore_above_active, 0, FALSE);
        pb->SetValue(AnimationLayers::al_active_layer, 0, active);
        InvalidateAllNodeTMs();
        lastError = L"Error Applying Transformations.";
        OrvaneSDK::ReportAssertion(lastError);
        return true;
    }
    pb->EnableNotifications(TRUE);
    return true;
}

// The world matrix at t of a node whose parent's matrix is pm and whose transform controller is c.
Matrix3 NodeMatrixUnder(TimeValue t, Control* c, const Matrix3& pm)
{
    Matrix3 cur = pm;
    Interval iv = FOREVER;
    c->GetValue(t, &cur, iv, CTRL_RELATIVE);
    return cur;
}

// The rotation of the world matrix w with the position and scale of the node's world matrix cur, both taken apart
// under the parent's matrix pm (arithmetic alone): the node's own parts, whatever scale pm carries.
Matrix3 RotationWithPartsOf(const Matrix3& w, const Matrix3& cur, const Matrix3& pm)
{
    return TMPartsUnder(w, cur, pm, 0x10);
}

// NodeTMPartsUnder(t, node, m, pm, 0x10) for a node whose parent's matrix at t is pm and whose transform controller
// is c: the world matrix of the local m's rotation with the node's own position and scale at t.
Matrix3 LocalRotationUnder(TimeValue t, Control* c, const Matrix3& m, const Matrix3& pm)
{
    return RotationWithPartsOf(m * pm, NodeMatrixUnder(t, c, pm), pm);
}

// A node's world matrix to be written at a key time, with its parent's matrix then.
struct PendingTM {
    TimeValue t;
    Matrix3 tm;
    Matrix3 parent;
};

// The parts a PRS's tracks take for the local rotation m at t under the parent's matrix pm, with the node's own
// position and scale at t: what setting LocalRotationUnder(t, c, m, pm) through the controller gives. Under a
// rigid parent, with m a rotation with row scales and an axis-aligned scale on the node, those are the position
// and scale tracks' values and the rotation of m's rows (equal to the general path within float rounding, without
// its evaluation of the node and its two polar decompositions). False for a matrix whose parts are not finite.
bool PRSPartsUnder(TimeValue t, Control* c, const Matrix3& m, const Matrix3& pm, Point3& pos, Quat& rot,
                   ScaleValue& scl)
{
    Point3 mp;
    Quat mq;
    ScaleValue ms;
    if (RigidTM(pm) && DecomposeTMSimple(m, mp, mq, ms)) {
        Interval iv = FOREVER;
        c->GetPositionController()->GetValue(t, &pos, iv, CTRL_ABSOLUTE);
        c->GetScaleController()->GetValue(t, &scl, iv, CTRL_ABSOLUTE);
        if (scl.q.IsIdentity()) {
            rot = mq;
            return true;
        }
    }
    const Matrix3 r = LocalRotationUnder(t, c, m, pm);
    AffineParts ap;
    decomp_affine(r * Inverse(pm), &ap);
    pos = ap.t;
    rot = ap.q;
    scl = ScaleValue(ap.k * ap.f, ap.u);
    return std::isfinite(pos.x) && std::isfinite(pos.y) && std::isfinite(pos.z) && std::isfinite(rot.x) &&
           std::isfinite(rot.y) && std::isfinite(rot.z) && std::isfinite(rot.w) && std::isfinite(scl.s.x) &&
           std::isfinite(scl.s.y) && std::isfinite(scl.s.z) && std::isfinite(scl.q.x) && std::isfinite(scl.q.y) &&
           std::isfinite(scl.q.z) && std::isfinite(scl.q.w);
}

// The world matrix of n at t (the identity for none): what GetNodeTM answers, through the apply's kept matrices.
Matrix3 WorldTM(INode* n, TimeValue t) { return n ? n->GetNodeTM(t) : Matrix3(); }

// A parent matrix under which a rig control's key takes its rotation alone: its rows perpendicular unit vectors
// within 2e-5 (their dot products within 2e-5 of the identity's: a scale within 1e-5 of one, as RigidTM allows, and
// what a chain of evaluations leaves of a rotation), the determinant positive.
bool NearRigidTM(const Matrix3& m)
{
    constexpr float kNear = 2e-5f;
    for (int a = 0; a < 3; ++a)
        for (int b = a; b < 3; ++b) {
            const float d = DotProd(m.GetRow(a), m.GetRow(b)) - (a == b ? 1.0f : 0.0f);
            if (!(std::fabs(d) <= kNear))
                return false;
        }
    return DotProd(CrossProd(m.GetRow(0), m.GetRow(1)), m.GetRow(2)) > 0.0f;
}

// The keys of a rig control for the local rotations locals at times under the parent (c a RigControl, or a
// ParentConstraint whose Sub-Control is one), as writing LocalRotationUnder's world matrices through c gives them:
// a key whose parent matrices are rigid (the node's parent's; for the constraint its blended parent's too) by its
// rotation relative to the packets' parent alone (RigControl::SetRotationKeys: the tracks' own position and scale,
// within float rounding), any other by its packet (the same bytes), the constraint's blended parent computed once
// per key. As a run (runs, times increasing) or key after key. False, having written nothing, where the rig
// control does not take them: the caller then writes the world matrices.
bool WriteRigRotationKeys(Control* c, INode* parent, const std::vector<TimeValue>& times,
                          const std::vector<Matrix3>& locals, bool runs)
{
    if (!RigRotationKeysEnabled())
        return false;
    RigControl* rc = nullptr;
    ParentConstraint* pc = nullptr;
    if (c->ClassID() == RIGCONTROL_CLASS_ID) {
        rc = dynamic_cast<RigControl*>(c);
    } else if (c->ClassID() == PARENTCONSTRAINT_CLASS_ID) {
        // A constraint still to capture its parent takes it at its first evaluation: the world matrices' path.
        pc = dynamic_cast<ParentConstraint*>(c);
        if (pc && !pc->captureParent && pc->subControl && pc->subControl->ClassID() == RIGCONTROL_CLASS_ID)
            rc = dynamic_cast<RigControl*>(pc->subControl);
    }
    if (!rc)
        return false;
    const bool relative = pc && pc->GetRelative() != 0;
    const size_t n = times.size();
    std::vector<RigControl::RotationKey> keys(n);
    // Evaluations key after key, in the file's order; a packet's arithmetic afterwards.
    std::vector<Matrix3> worlds(n);   // the world matrix of a key not rigid
    std::vector<Matrix3> parents(n);  // and its parent's matrix, under which its parts are taken
    bool packets = false;
    for (size_t i = 0; i < n; ++i) {
        const TimeValue t = times[i];
        const Matrix3 pm = WorldTM(parent, t);
        RigControl::RotationKey& k = keys[i];
        // The constraint's packets carry its blended parent; its evaluation is the Sub-Control's under that.
        Matrix3 under = pm;
        if (pc) {
            Interval iv = FOREVER;
            under = pc->ComputeBlendedParent(t, iv, relative);
        }
        k.rigid = NearRigidTM(pm) && (!pc || NearRigidTM(under));
        if (k.rigid) {
            k.rotation = pc ? locals[i] * pm * Inverse(under) : locals[i];
            continue;
        }
        // The rotation of locals[i] * pm with the node's own parts under pm (as LocalRotationUnder takes them): the
        // node's matrix now, taken apart below (RotationWithPartsOf).
        worlds[i] = locals[i] * pm;
        parents[i] = pm;
        k.packet = SetXFormPacket(NodeMatrixUnder(t, rc, under), under);
        packets = true;
    }
    if (packets)
        for (size_t i = 0; i < n; ++i)
            if (!keys[i].rigid)
                keys[i].packet.tmAxis = RotationWithPartsOf(worlds[i], keys[i].packet.tmAxis, parents[i]);
    return rc->SetRotationKeys(times.data(), keys.data(), static_cast<int>(n), runs);
}

// Writes a node's transform keys: the local rotations locals at times (in the file's order) under the parent's
// matrices kept by the apply, with the node's own positions and scales at those times. Every key's values are
// taken before the first is written (the parent's matrix and the node's own at a time one after the other, so that
// what both read is evaluated once). A PRS whose tracks take runs gets one run per track, a rig control under rigid
// parents its rotation keys (WriteRigRotationKeys), another controller that takes runs one run of world matrices;
// otherwise, or for times out of order, key after key.
void WriteTransformKeys(Control* c, INode* parent, const std::vector<TimeValue>& times,
                        const std::vector<Matrix3>& locals)
{
    const int n = static_cast<int>(times.size());
    const bool inOrder = std::adjacent_find(times.begin(), times.end(), std::greater_equal<TimeValue>()) ==
                         times.end();
    const bool runs = TransformKeyRunsEnabled() && inOrder;
    if (runs && c->ClassID() == PRS_CONTROL_CLASS_ID && GetKeyRunInterface(c->GetPositionController()) &&
        GetKeyRunInterface(c->GetRotationController()) && GetKeyRunInterface(c->GetScaleController())) {
        std::vector<TimeValue> kt;
        std::vector<Point3> pos;
        std::vector<Quat> rot;
        std::vector<ScaleValue> scl;
        kt.reserve(times.size());
        pos.reserve(times.size());
        rot.reserve(times.size());
        scl.reserve(times.size());
        for (int i = 0; i < n; ++i) {
            Point3 p;
            Quat q;
            ScaleValue s;
            if (!PRSPartsUnder(times[i], c, locals[i], WorldTM(parent, times[i]), p, q, s))
                continue;
            kt.push_back(times[i]);
            pos.push_back(p);
            rot.push_back(q);
            scl.push_back(s);
        }
        const int m = static_cast<int>(kt.size());
        OrvaneSDK::SetKeyRun(c->GetPositionController(), kt.data(), pos.data(), m);
        OrvaneSDK::SetKeyRun(c->GetRotationController(), kt.data(), rot.data(), m);
        OrvaneSDK::SetKeyRun(c->GetScaleController(), kt.data(), scl.data(), m);
        return;
    }
    if (WriteRigRotationKeys(c, parent, times, locals, runs))
        return;
    std::vector<SetXFormPacket> packets;
    packets.reserve(times.size());
    for (int i = 0; i < n; ++i) {
        const Matrix3 pm = WorldTM(parent, times[i]);
        packets.emplace_back(LocalRotationUnder(times[i], c, locals[i], pm), pm);
    }
    if (IKeyRun* run = runs ? GetKeyRunInterface(c) : nullptr;
        run && run->SetKeyRun(times.data(), packets.data(), n))
        return;
    for (int i = 0; i < n; ++i)
        c->SetValue(times[i], &packets[i], 1, CTRL_RELATIVE);
}

void ApplyToTMControl(const AF::TransformData* d, Control* c, INode* node, DWORD flags)
{
    if (!d || !c || !node)
        return;
    if (flags & kAnimMotionImport) {
        // Bones take the imported rotation and scale and keep the rig's positions; the torso and the IK goals and
        // goal parents take the imported positions too, scaled to the rig's legs and re-centred on its hips.
        const bool torso = CompareTags(GetNodeTags(node), L"torso");
        auto* ik = dynamic_cast<IKFKControl*>(c);
        const bool goal = ik && c->ClassID() == IKFKCONTROL_CLASS_ID && (ik->GetType() == 1 || ik->GetType() == 2);
        const DWORD parts = (torso || goal) ? 0x38 : 0x30;
        const ImportMeasures& im = ImportMeasuresState();
        const Matrix3 offset = QuatToTM(st.rotOffset);
        auto build = [&](const AF::Matrix3Data* world) {
            Matrix3 m = MatrixFromData(world);
            if (torso)
                m = TransMatrix(im.sourceHipCenter) * m;
            Matrix3 w = offset * m;
            if (parts & 0x8) {
                if (im.legRatio > 0.0f) {
                    w.SetTrans(w.GetTrans() * im.legRatio);
                    w.ClearIdentFlag(POS_IDENT);
                }
                if (flags & kAnimRelativePos)
                    w.SetTrans(w.GetTrans() - im.relativeOffset);
            }
            if (torso)
                w = TransMatrix(-im.targetHipCenter) * w;
            return w;
        };
        if ((flags & kAnimOverTime) && d->keys()) {
            ExtendAppliedRangeByKeys(d->keys());
            {
                RefMsgsOff off;
                bool first = true;
                for (const AF::TransformKeyData* k : *d->keys()) {
                    if (!k)
                        continue;
                    const TimeValue t = importStartOffset + k->time();
                    SetNodeTMParts(t, node, build(k->world()), parts);
                    if (first && t != 0)
                        DeleteKeyAtTimeRecursive(node, 0);
                    first = false;
                }
            }
            NotifyChanged(c);
        } else {
            SetNodeTMParts(OperationTime(), node, build(d->world()), parts);
        }
        return;
    }
    if (!(flags & kAnimFromFile))
        return;
    bool layered = true;
    auto write = [&](const TKeys* keys, const AF::Matrix3Data* local) {
        if ((flags & kAnimOverTime) && keys && !layered && c == node->GetTMController() &&
            worldCache.Installed()) {
            // The parent's matrices come from the apply's kept matrices; the node's own is computed under them and
            // written through its controller, as the node would, without evaluating the ancestors again for every
            // key. Every key's matrix is taken before the first is written: the node's position and scale at a key
            // time are those of its tracks as the file set them, not an interpolation towards the keys just
            // written. The writes are declared to the kept matrices: what the controller reads while it writes (a
            // constraint's targets) is answered from them unless it moves with the node.
            ExtendAppliedRangeByKeys(keys);
            {
                WorldCache::Writes writes(worldCache, c);
                INode* parent = node->GetParentNode();
                std::vector<TimeValue> times;
                std::vector<Matrix3> locals;
                times.reserve(keys->size());
                locals.reserve(keys->size());
                for (const AF::TransformKeyData* k : *keys) {
                    if (!k || !(k->flags() & 0x10))
                        continue;
                    Matrix3 m = MatrixFromData(k->local());
                    if (flags & kAnimMirror)
                        m = MirrorMatrix(m, flags);
                    times.push_back(k->time());
                    locals.push_back(m);
                }
                WriteTransformKeys(c, parent, times, locals);
                node->InvalidateTreeTM();
            }
            NotifyChanged(c);
        } else if ((flags & kAnimOverTime) && keys) {
            ExtendAppliedRangeByKeys(keys);
            {
                RefMsgsOff off;
                std::vector<PendingTM> pending;
                pending.reserve(keys->size());
                for (const AF::TransformKeyData* k : *keys) {
                    if (!k || !(k->flags() & 0x10))
                        continue;
                    const TimeValue t = k->time();
                    Matrix3 m = MatrixFromData(k->local());
                    if (flags & kAnimMirror)
                        m = MirrorMatrix(m, flags);
                    const Matrix3 pm = node->GetParentTM(t);
                    pending.push_back({t, NodeTMPartsUnder(t, node, m, pm, 0x10), pm});
                }
                for (const PendingTM& p : pending)
                    node->SetNodeTM(p.t, p.tm);
            }
            NotifyChanged(c);
        } else if (!(flags & kAnimMirror)) {
            SetNodeTMFromData(local, nullptr, -1.0f, node, OperationTime(), 0x10);
        } else {
            const Matrix3 m = MirrorMatrix(MatrixFromData(local), flags);
            SetNodeTMPartsUnder(OperationTime(), node, m, node->GetParentTM(OperationTime()), 0x10);
        }
    };
    if (d->layers() && ForEachRecordedLayer(node, d->layers(), write))
        return;
    layered = false;
    write(d->keys(), d->local());
}

// True when the matrix a record would write (w, taken through the element's reference matrix ref) is the node's
// present matrix cur within what float rounding of that product leaves: a part in 100,000 of each axis row and of
// the largest position involved.
bool SameUnderRounding(const Matrix3& w, const Matrix3& cur, const Matrix3& ref)
{
    constexpr float kPart = 1e-5f;
    for (int r = 0; r < 3; ++r) {
        const Point3 a = w.GetRow(r), b = cur.GetRow(r);
        const float tol = kPart * std::max({1.0f, Length(a), Length(b)});
        for (int i = 0; i < 3; ++i)
            if (!(std::fabs(a[i] - b[i]) <= tol))
                return false;
    }
    const Point3 a = w.GetTrans(), b = cur.GetTrans(), o = ref.GetTrans();
    const float reach = std::max({1.0f, std::fabs(a.x), std::fabs(a.y), std::fabs(a.z), std::fabs(o.x), std::fabs(o.y),
                                  std::fabs(o.z)});
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(a[i] - b[i]) <= kPart * reach))
            return false;
    return true;
}

// The world matrices of the chain root's parent at the times of keys (every key that is not null, in order), for
// the goal, goal parent or target ik, whose chain matrix then needs no solve (GetElementParentTMWithoutSolve). Asked
// inside the element's declared writes, before the first: they are the apply's kept matrices and hold across the
// writes when the root's parent does not move with them. Empty for a joint, a chain without joints, or a root
// parent that moves with the element.
std::vector<Matrix3> KeptRootParentTMs(IKFKControl* ik, const TKeys* keys)
{
    std::vector<Matrix3> out;
    IKFKChain* chain = ik->GetChain();
    INode* j0 = chain && chain->NumJoints() >= 1 ? chain->GetJoint(0) : nullptr;
    if (!j0 || ik->GetType() == kIKFKJoint)
        return out;
    INode* rp = j0->GetParentNode();
    if (rp && rp->IsRootNode())
        rp = nullptr;
    if (rp && worldCache.MovesWithWrites(rp))
        return out;
    out.reserve(keys->size());
    for (const AF::TransformKeyData* k : *keys)
        if (k)
            out.push_back(WorldTM(rp, k->time()));
    return out;
}

// Appends the value of c, a track whose value is one for every time (a key-frame track without keys, a constant
// track); false for a kind of value not known here.
bool AppendConstantValue(Control* c, std::vector<unsigned char>& out)
{
    auto put = [&out](const auto& v) {
        const auto* p = reinterpret_cast<const unsigned char*>(&v);
        out.insert(out.end(), p, p + sizeof(v));
    };
    auto value = [&]<class V>(V v) {
        Interval iv = FOREVER;
        c->GetValue(0, &v, iv, CTRL_ABSOLUTE);
        put(v);
        return true;
    };
    switch (c->SuperClassID()) {
    case CTRL_FLOAT_CLASS_ID:
        return value(0.0f);
    case CTRL_POSITION_CLASS_ID:
        return value(Point3());
    case CTRL_ROTATION_CLASS_ID:
        return value(Quat());
    case CTRL_SCALE_CLASS_ID:
        return value(ScaleValue());
    default:
        return false;
    }
}

bool AppendAttribsState(Animatable* a, std::vector<unsigned char>& out, int depth);

// Appends to out what the values of the tracks below a (its sub-animatables and custom attributes, depth first)
// follow from: each one's address and class, a parameter block's change stamp, a key-frame track's out-of-range
// types and keys (the bytes after a key's table pointer, padding zeroed) or, without keys, its value. Compound
// controls (a rig control, an Euler rotation, a list) add their parts. False where something below is none of these
// (a leaf whose value may change without showing here: a constraint, a link, a script).
bool AppendTrackState(Animatable* a, std::vector<unsigned char>& out, int depth)
{
    if (!a)
        return true;
    if (depth > kMaxDepth)
        return false;
    auto put = [&out](const auto& v) {
        const auto* p = reinterpret_cast<const unsigned char*>(&v);
        out.insert(out.end(), p, p + sizeof(v));
    };
    put(a);
    const Class_ID id = a->ClassID();
    put(id.PartA());
    put(id.PartB());
    if (auto* pb = dynamic_cast<IParamBlock2*>(a)) {
        put(pb->ChangeStamp());
    } else if (auto* c = dynamic_cast<Control*>(a)) {
        if (IKeyControl* kc = GetKeyControlInterface(c)) {
            auto keys = [&]<class K>() {
                const int n = kc->GetNumKeys();
                put(n);
                for (int i = 0; i < n; ++i) {
                    K k;
                    constexpr size_t skip = sizeof(void*);
                    std::memset(reinterpret_cast<unsigned char*>(&k) + skip, 0, sizeof(K) - skip);
                    kc->GetKey(i, &k);
                    const unsigned char* p = reinterpret_cast<const unsigned char*>(&k) + skip;
                    out.insert(out.end(), p, p + (sizeof(K) - skip));
                }
                return n;
            };
            int n = 0;
            if (id == BEZIER_FLOAT_CLASS_ID)
                n = keys.template operator()<IBezFloatKey>();
            else if (id == BEZIER_POSITION_CLASS_ID)
                n = keys.template operator()<IBezPoint3Key>();
            else if (id == BEZIER_SCALE_CLASS_ID)
                n = keys.template operator()<IBezScaleKey>();
            else if (id == TCB_FLOAT_CLASS_ID)
                n = keys.template operator()<ITCBFloatKey>();
            else if (id == TCB_POSITION_CLASS_ID)
                n = keys.template operator()<ITCBPoint3Key>();
            else if (id == TCB_ROTATION_CLASS_ID)
                n = keys.template operator()<ITCBRotKey>();
            else if (id == TCB_SCALE_CLASS_ID)
                n = keys.template operator()<ITCBScaleKey>();
            else
                return false;
            put(c->GetORT(ORT_BEFORE));
            put(c->GetORT(ORT_AFTER));
            if (n == 0 && !AppendConstantValue(c, out))
                return false;
        } else if (id == STATICFLOAT_CLASS_ID || id == STATICPOSITION_CLASS_ID || id == STATICROTATION_CLASS_ID ||
                   id == STATICSCALE_CLASS_ID) {
            if (!AppendConstantValue(c, out))
                return false;
        } else if (a->NumSubs() == 0) {
            return false;
        }
    } else if (a->NumSubs() == 0) {
        return false;
    }
    for (int i = 0; i < a->NumSubs(); ++i)
        if (!AppendTrackState(a->SubAnim(i), out, depth + 1))
            return false;
    return AppendAttribsState(a, out, depth + 1);
}

// AppendTrackState of each custom attribute of a (none for null).
bool AppendAttribsState(Animatable* a, std::vector<unsigned char>& out, int depth)
{
    ICustAttribContainer* cc = a ? a->GetCustAttribContainer() : nullptr;
    for (int i = 0; cc && i < cc->GetNumCustAttribs(); ++i)
        if (!AppendTrackState(cc->GetCustAttrib(i), out, depth))
            return false;
    return true;
}

// Appends what the values of the tracks of node's own that the walk may touch before its transform record follow
// from (AppendTrackState): its transform controller, its visibility track, the custom attributes of its modifiers
// and base object.
bool AppendNodeTrackState(INode* node, Control* tm, std::vector<unsigned char>& out)
{
    if (!AppendTrackState(tm, out, 0) || !AppendTrackState(node->GetVisController(), out, 0))
        return false;
    Tab<Modifier*> mods;
    CollectNodeModifiers(node, mods);
    for (Modifier* m : mods)
        if (!AppendAttribsState(m, out, 0))
            return false;
    return AppendAttribsState(GetNodeBaseObject(node), out, 0);
}

// Around what the walk does to an IK/FK element's node before its transform record (the layers disabled on it, its
// visibility record, the records of its own tracks: its FK sub-controller's, preferred rotation's): where the tracks
// that may touch (AppendNodeTrackState) end as they were (a load writing back what the rig holds), the chain keeps
// what it had solved. The change messages of those steps mark the chain changed (cacheDirty) though
// nothing it reads from the element changed, and the element's transform record, and every later one of the chain,
// would solve again at every key. Taken where the chains keep their solves over the apply (ChainSolvesKept, kept
// matrices), for a chain not marked changed before, and left where the chain was solved between (the one-time cache
// then holds a solve of tracks half written).
class OwnTracksRewrite;
// The watch of the node the walk is at (ApplyToNode), ended by ApplyToAnim after its transform's own tracks.
OwnTracksRewrite* ownTracksRewrite = nullptr;

class OwnTracksRewrite {
public:
    OwnTracksRewrite(INode* target, DWORD flags) : node(target)
    {
        Control* tm = node ? node->GetTMController() : nullptr;
        if (!(flags & kAnimOverTime) || (flags & kAnimMotionImport) || !ChainSolvesKept() ||
            !worldCache.Installed() || !tm || tm->ClassID() != IKFKCONTROL_CLASS_ID)
            return;
        ik = AsIKFKControl(tm);
        chain = ik ? ik->GetChain() : nullptr;
        if (!chain || chain->cacheDirty)
            return;
        solves = chain->solveCount;
        Before().clear();
        if (!AppendNodeTrackState(node, ik, Before()))
            chain = nullptr;
    }
    // The element's transform controller watched (null when none is).
    Animatable* Watched() const { return chain ? ik : nullptr; }
    // Called once the own tracks' records are applied (at most once).
    void End()
    {
        if (!chain || chain->solveCount != solves || node->GetTMController() != ik || ik->GetChain() != chain)
            return;
        After().clear();
        if (AppendNodeTrackState(node, ik, After()) && After() == Before())
            chain->cacheDirty = 0;
        chain = nullptr;
    }

private:
    static std::vector<unsigned char>& Before()
    {
        static std::vector<unsigned char> v;
        return v;
    }
    static std::vector<unsigned char>& After()
    {
        static std::vector<unsigned char> v;
        return v;
    }
    INode* node = nullptr;
    IKFKControl* ik = nullptr;
    IKFKChain* chain = nullptr;
    unsigned long long solves = 0;
};

// The chain whose element's keys the apply writes now (each of its writes marks the chain dirty), or null.
IKFKChain* writingChain = nullptr;

// True when a node the chain watches (a joint, the goal, goal parent, target or rotation-space node) moves with the
// declared loop's writes: the chain then reads what the loop writes, unheard.
bool ChainMovesWithWrites(IKFKChain* chain)
{
    for (int i = 0; i < chain->NumJoints(); ++i)
        if (worldCache.MovesWithWrites(chain->GetJoint(i)))
            return true;
    INode* space = chain->pblock ? chain->pblock->GetINode(IKFKChain::ik_rotation_space_node, 0) : nullptr;
    for (INode* n : {chain->GetGoalNode(), chain->GetGoalParentNode(), chain->GetTargetNode(), space})
        if (n && worldCache.MovesWithWrites(n))
            return true;
    return false;
}

// Where the chains may answer and keep solves over the apply (IKFKChain::KeptSolvesSpan): wherever a change to
// what a chain reads reaches it. With messages on, every write tells the chains it concerns. With messages off,
// only inside a declared loop (WorldCache::Writes), for a chain that does not read what the loop writes, or for the
// chain whose element the loop writes (its writes mark it dirty one by one, see ApplyToTMIKFKControl); never while
// the kept matrices are silenced (the layers' loop switches layers without a message), nor in a stretch of writes
// with messages off that is not declared.
class ChainSolvesJudge final : public IKFKChain::KeptSolvesJudge {
public:
    bool Answers(IKFKChain* chain) override
    {
        if (worldCache.Silenced())
            return false;
        if (RefMsgsEnabled())
            return true;
        if (!worldCache.Writing())
            return false;
        if (chain == writingChain)
            return true;
        // The marks stay for the loop: each chain is looked at once per loop.
        if (serial != worldCache.WritesSerial()) {
            serial = worldCache.WritesSerial();
            seen.clear();
        }
        for (const auto& [c, moves] : seen)
            if (c == chain)
                return !moves;
        const bool moves = ChainMovesWithWrites(chain);
        seen.emplace_back(chain, moves);
        return !moves;
    }

private:
    unsigned long long serial = 0;
    std::vector<std::pair<IKFKChain*, bool>> seen;
};
ChainSolvesJudge chainSolvesJudge;

// True when joint index of chain shows no FK rotation at t: the chain is wholly in IK there (blend 1, not forced to
// FK), and the joint is not the last one, or the last one takes the goal's rotation. Its world matrix is then the
// solve's alone, and a write of its record through the chain could only change its FK rotation keys (to the
// rotation it shows), never move it: the FK keys the file's own records set would be lost for nothing.
bool JointRotationHiddenByIK(IKFKChain* chain, int index, TimeValue t)
{
    const int n = chain ? chain->NumJoints() : 0;
    if (n < 2 || index < 0 || index >= n || !chain->pblock)
        return false;
    Interval iv = FOREVER;
    if (!(chain->GetIKFKBlend(t, iv) >= 1.0f))
        return false;
    return index < n - 1 || chain->pblock->GetInt(IKFKChain::ik_last_joint_ik_rotation, t) != 0;
}

void ApplyToTMIKFKControl(const AF::IKFKControlData* d, Control* c, INode* node, DWORD flags)
{
    auto* ik = dynamic_cast<IKFKControl*>(c);
    if (!d || !ik || !node || c->ClassID() != IKFKCONTROL_CLASS_ID)
        return;
    const bool joint = ik->GetType() == 0;
    if (joint && !(flags & kAnimFromFile))
        return;
    // The record's matrix at t goes to the node (its parts, or whole), unless the node already stands there: the
    // element's own tracks were just set from their own records, exactly, and writing the same matrix again through
    // the chain would only put the rounding of local x reference into them, and for a joint the position and scale
    // the chain shows (its stretch and its scales carried down the limb) into the joint's FK tracks. A limb near
    // full reach or with uneven scales turns that rounding into a visible move. A joint whose rotation the chain's
    // IK hides there is not written either (JointRotationHiddenByIK): the write could not move it.
    bool wrote = false;
    auto writeAt = [&](const AF::Matrix3Data* local, TimeValue t, DWORD parts, bool whole,
                       const Matrix3* known = nullptr) {
        if (joint && JointRotationHiddenByIK(ik->GetChain(), ik->GetIndex(), t))
            return;
        Matrix3 m = MatrixFromData(local);
        if (st.retarget > 0.0f) {
            m.SetTrans(Scaled(m.GetTrans(), st.retarget));
            m.ClearIdentFlag(POS_IDENT);
        }
        if (flags & kAnimMirror)
            m = MirrorMatrix(m, flags);
        const Matrix3 ref = known ? *known : ik->GetChainTM(t);
        const Matrix3 w = m * ref;
        if (SameUnderRounding(w, node->GetNodeTM(t), ref))
            return;
        wrote = true;
        if (whole) {
            node->SetNodeTM(t, w);
        } else if (!joint) {
            SetNodeTMPartsUnder(t, node, m, ref, parts);
        } else {
            // A joint takes the rotation only: the chain writes a whole matrix into its FK tracks, so their position
            // and scale at t are put back as they were.
            Control* fk = ik->GetSubControl();
            Control* pc = fk ? fk->GetPositionController() : nullptr;
            Control* sc = fk ? fk->GetScaleController() : nullptr;
            Point3 pos;
            ScaleValue scl;
            Interval iv = FOREVER;
            if (pc)
                pc->GetValue(t, &pos, iv, CTRL_ABSOLUTE);
            if (sc)
                sc->GetValue(t, &scl, iv, CTRL_ABSOLUTE);
            SetNodeTMPartsUnder(t, node, m, ref, parts);
            if (pc)
                pc->SetValue(t, &pos, 1, CTRL_ABSOLUTE);
            if (sc)
                sc->SetValue(t, &scl, 1, CTRL_ABSOLUTE);
            if (IKFKChain* chain = ik->GetChain())
                chain->cacheDirty = 1;
            node->InvalidateTreeTM();
        }
    };
    bool layered = true;
    auto write = [&](const TKeys* keys, const AF::Matrix3Data* local) {
        if ((flags & kAnimOverTime) && keys) {
            ExtendAppliedRangeByKeys(keys);
            // The writes are declared to the apply's kept matrices: a joint's solve reads the chain's root parent
            // and goal from them unless they move with the element. The goal, goal parent and target take the
            // chain's root-parent matrix at the first joint's position: that needs no solve, only the root's parent
            // at each key time; the rest (the first joint's position, the rotation space) is read at each key as the
            // solve reads it. The chain answers a time it solved for an earlier record of this apply from that
            // solve (IKFKChain::KeptSolvesSpan) unless it changed since; this loop is its own writer (every write
            // below marks it dirty: the joint's explicitly, the goal's, goal parent's and target's through the
            // chain). The loop's messages before and after, which tell of writes that may come, leave the chain as
            // they found it where nothing was written.
            std::vector<Matrix3> rootParents;
            IKFKChain* chain = ik->GetChain();
            const bool clean = chain && !chain->cacheDirty;
            {
                std::optional<WorldCache::Writes> writes;
                std::optional<RefMsgsOff> off;
                struct Writer {
                    IKFKChain* before = writingChain;
                    ~Writer() { writingChain = before; }
                } writer;
                if (!layered && worldCache.Installed()) {
                    writes.emplace(worldCache, c);
                    if (clean)
                        chain->cacheDirty = 0;
                    writingChain = chain;
                    if (!joint)
                        rootParents = KeptRootParentTMs(ik, keys);
                } else {
                    off.emplace();
                }
                // The chain matrix's lookups are made once for the loop (its writes delete no node and assign no
                // controller; a block change is seen at each key).
                std::optional<ElementParentReads> parents;
                if (!rootParents.empty())
                    parents.emplace(ik);
                size_t i = 0;
                for (const AF::TransformKeyData* k : *keys) {
                    if (!k)
                        continue;
                    Matrix3 ref;
                    const bool known = i < rootParents.size() && parents->At(k->time(), rootParents[i], ref);
                    ++i;
                    if (!joint)
                        writeAt(k->local(), k->time(), k->flags(), false, known ? &ref : nullptr);
                    else if (k->flags() & 0x10)
                        writeAt(k->local(), k->time(), 0x10, false);
                }
            }
            const bool unchanged = !layered && !wrote && chain && chain == ik->GetChain() && !chain->cacheDirty;
            NotifyChanged(c);
            if (unchanged)
                chain->cacheDirty = 0;
        } else {
            writeAt(local, OperationTime(), 0x10, !joint);
        }
    };
    if (d->layers() && ForEachRecordedLayer(node, d->layers(), write))
        return;
    layered = false;
    write(d->keys(), d->local());
}

// ---------------------------------------------------------------- dispatch
void ApplyControllerData(const AF::AnimData* rec, Animatable* target, Animatable* owner, int sub, DWORD flags)
{
    auto* c = dynamic_cast<Control*>(target);
    const CD type = rec->controller_type();
    const void* table = rec->controller();
    if (!target || !table)
        return;
    switch (target->SuperClassID()) {
    case CTRL_FLOAT_CLASS_ID:
    case kParamTrackSuperClass:
        if (target->SuperClassID() == CTRL_FLOAT_CLASS_ID && !IsKeyableLeaf(target))
            return;
        if (type == CD::FloatData)
            ApplyFloat(rec->controller_as_FloatData(), c, owner, sub, flags);
        else if (type == CD::BezierFloatData)
            ApplyBezierFloat(rec->controller_as_BezierFloatData(), c, owner, sub, flags);
        else if (type == CD::TCBFloatData)
            ApplyTCBFloat(rec->controller_as_TCBFloatData(), c, owner, sub, flags);
        else if (type == CD::IKFKLinkData)
            ApplyIKFKLinkTargets(rec->controller_as_IKFKLinkData(), c, flags);
        else if (type == CD::ParamValueData)
            ApplyParamValue(rec->controller_as_ParamValueData(), owner, sub, flags);
        return;
    case CTRL_POSITION_CLASS_ID:
        if (!c || !IsKeyableLeaf(c))
            return;
        if (type == CD::PositionData)
            ApplyPosition(rec->controller_as_PositionData(), c, flags);
        else if (type == CD::BezierPositionData)
            ApplyBezierPosition(rec->controller_as_BezierPositionData(), c, flags);
        else if (type == CD::TCBPositionData)
            ApplyTCBPosition(rec->controller_as_TCBPositionData(), c, flags);
        return;
    case CTRL_ROTATION_CLASS_ID:
        if (!c || !IsKeyableLeaf(c))
            return;
        if (type == CD::RotationData)
            ApplyRotation(rec->controller_as_RotationData(), c, flags);
        else if (type == CD::TCBRotationData)
            ApplyTCBRotation(rec->controller_as_TCBRotationData(), c, flags);
        return;
    case CTRL_SCALE_CLASS_ID:
        if (!c || !IsKeyableLeaf(c))
            return;
        if (type == CD::ScaleData)
            ApplyScale(rec->controller_as_ScaleData(), c, flags);
        else if (type == CD::BezierScaleData)
            ApplyBezierScale(rec->controller_as_BezierScaleData(), c, flags);
        else if (type == CD::TCBScaleData)
            ApplyTCBScale(rec->controller_as_TCBScaleData(), c, flags);
        return;
    case CTRL_MATRIX3_CLASS_ID:
        if (auto* node = dynamic_cast<INode*>(owner)) {
            if (type == CD::TransformData)
                ApplyToTMControl(rec->controller_as_TransformData(), c, node, flags);
            else if (type == CD::IKFKControlData)
                ApplyToTMIKFKControl(rec->controller_as_IKFKControlData(), c, node, flags);
        }
        return;
    case OSM_CLASS_ID:
        if (type == CD::AnimationManagerModData && target->ClassID() == ANIMATIONMANAGERMOD_CLASS_ID)
            ApplyModLayerRefs(rec->controller_as_AnimationManagerModData(), dynamic_cast<Modifier*>(target));
        return;
    default:
        return;
    }
}

// ---------------------------------------------------------------- layers
void SetBlended(Control* c, TimeValue t, const void* valueF, const AF::Point3Data* p, const AF::QuatData* q,
                const AF::Point3Data* s, const AF::QuatData* sq, Quat& prev, DWORD flags)
{
    switch (c->SuperClassID()) {
    case CTRL_FLOAT_CLASS_ID: {
        float v = valueF ? *static_cast<const float*>(valueF) : 0.0f;
        c->SetValue(t, &v, 1, CTRL_ABSOLUTE);
        break;
    }
    case CTRL_POSITION_CLASS_ID: {
        Point3 v = PosOut(FromData(p), flags);
        c->SetValue(t, &v, 1, CTRL_ABSOLUTE);
        break;
    }
    case CTRL_ROTATION_CLASS_ID: {
        Quat v = FromData(q);
        if (flags & kAnimMirror)
            v = MirrorQuat(v, flags);
        v.MakeClosest(prev);
        c->SetValue(t, &v, 1, CTRL_ABSOLUTE);
        prev = v;
        break;
    }
    case CTRL_SCALE_CLASS_ID: {
        ScaleValue v = ScaleFromData(s, sq);
        c->SetValue(t, &v, 1, CTRL_ABSOLUTE);
        break;
    }
    default:
        break;
    }
}

void ApplyToLayeredAnim(const AF::AnimData* rec, Animatable* target, Animatable* owner, int sub, DWORD flags,
                        int depth)
{
    auto* c = dynamic_cast<Control*>(target);
    const AF::LayersControlData* L = rec->controller_as_LayersControlData();
    IAnimationLayers* il = GetAnimationLayersInterface(target);
    if (!c)
        return;
    if ((flags & (kAnimOverTime | kAnimSingleTrack)) == kAnimOverTime && L) {
        if (!st.sets)
            return;
        auto* set = st.sets->Get<AnimationLayers>(L->layer_set());
        if (!set)
            return;
        auto* w = st.weights ? st.weights->Get<AnimLayersLocalWeights>(L->local_weights()) : nullptr;
        Control* layered = c;
        if (!il) {
            Control* made = nullptr;
            switch (c->SuperClassID()) {
            case CTRL_FLOAT_CLASS_ID: made = CreateFloatLayers(set, w, c); break;
            case CTRL_POSITION_CLASS_ID: made = CreatePositionLayers(set, w, c); break;
            case CTRL_ROTATION_CLASS_ID: made = CreateRotationLayers(set, w, c); break;
            case CTRL_SCALE_CLASS_ID: made = CreateScaleLayers(set, w, c); break;
            default: break;
            }
            if (!made || !owner)
                return;
            if (auto* lc = dynamic_cast<AnimationLayersControl*>(made))
                lc->SyncLayerCount(false);
            owner->AssignController(made, sub);
            layered = made;
            il = GetAnimationLayersInterface(made);
            if (!il)
                return;
        }
        if (!rec->subanims())
            return;
        int k = 0;
        for (const AF::AnimData* e : *rec->subanims()) {
            if (!e)
                continue;
            const int layer = st.layerBase + k++;
            if (layer >= il->GetLayerCount())
                continue;
            if (Control* lcs = il->GetLayerControl(layer))
                ApplyToAnim(e, lcs, layered, layer, flags | GetSubAnimDataFlags(layered, lcs), depth + 1);
        }
        return;
    }
    // The record's own data into one layer, then the blended value through the controller.
    if (il) {
        const int a = il->GetActiveLayer();
        if (Control* s = il->GetLayerControl(a)) {
            const AF::AnimData* e = rec;
            if (L)
                e = (rec->subanims() && rec->subanims()->size() > 0) ? rec->subanims()->Get(0) : nullptr;
            if (e) {
                // A layered record's first layer, or the plain record, goes to the active layer's controller.
                ApplyToAnim(e, s, c, a, flags | GetSubAnimDataFlags(c, s), depth + 1);
            }
        }
    } else if (L && rec->subanims() && rec->subanims()->size() > 0 && rec->subanims()->Get(0)) {
        ApplyToAnim(rec->subanims()->Get(0), c, owner, sub, flags, depth + 1);
    }
    Quat prev;
    {
        Interval iv = FOREVER;
        if (c->SuperClassID() == CTRL_ROTATION_CLASS_ID)
            c->GetValue(OperationTime(), &prev, iv, CTRL_ABSOLUTE);
    }
    if (!L) {
        if (!il)
            return;
        Control* s = il->GetLayerControl(il->GetActiveLayer());
        if (!s)
            return;
        Tab<AMKey> times;
        if (flags & kAnimOverTime)
            CollectKeyTimes(s, times, 0, true);
        auto copyAt = [&](TimeValue t) {
            BYTE buf[sizeof(ScaleValue) + sizeof(Quat) + 16] = {};
            Interval iv = FOREVER;
            s->GetValue(t, buf, iv, CTRL_ABSOLUTE);
            c->SetValue(t, buf, 1, CTRL_ABSOLUTE);
        };
        if (times.Count() > 0) {
            {
                RefMsgsOff off;
                for (const AMKey& k : times)
                    copyAt(k.time);
            }
            NotifyChanged(s);
        } else {
            copyAt(OperationTime());
        }
        return;
    }
    bool keyed = false;
    if (flags & kAnimOverTime) {
        auto run = [&](auto* keys, auto set) {
            if (!keys)
                return;
            ExtendAppliedRangeByKeys(keys);
            {
                RefMsgsOff off;
                for (auto* k : *keys)
                    if (k) {
                        set(k);
                        keyed = true;
                    }
            }
            NotifyChanged(c);
        };
        switch (c->SuperClassID()) {
        case CTRL_FLOAT_CLASS_ID:
            run(L->float_keys(), [&](const AF::FloatKeyData* k) {
                const float v = k->value();
                SetBlended(c, k->time(), &v, nullptr, nullptr, nullptr, nullptr, prev, flags);
            });
            break;
        case CTRL_POSITION_CLASS_ID:
            run(L->position_keys(), [&](const AF::PositionKeyData* k) {
                SetBlended(c, k->time(), nullptr, k->value(), nullptr, nullptr, nullptr, prev, flags);
            });
            break;
        case CTRL_ROTATION_CLASS_ID:
            run(L->rotation_keys(), [&](const AF::RotationKeyData* k) {
                SetBlended(c, k->time(), nullptr, nullptr, k->value(), nullptr, nullptr, prev, flags);
            });
            break;
        case CTRL_SCALE_CLASS_ID:
            run(L->scale_keys(), [&](const AF::ScaleKeyData* k) {
                SetBlended(c, k->time(), nullptr, nullptr, nullptr, k->scale(), k->axis(), prev, flags);
            });
            break;
        default:
            break;
        }
    }
    if (!keyed) {
        const float fv = L->float_value();
        SetBlended(c, OperationTime(), &fv, L->position_value(), L->rotation_value(), L->scale_value(),
                   L->scale_axis(), prev, flags);
    }
}

// Layer types are 0 (adjustment) and 1 (override).
int LayerType(int t) { return t == 1 ? 1 : 0; }
// The most layers an apply leaves in one set: as many as a set holds.
constexpr int kMaxLoadedLayers = kMaxAnimationLayers;

// The active layer a layer-set record gives: its recorded index from the layer base on, stored as the set stores any
// index (the set answers it within its layers; keys go to the layer it answers). Only the sum is held at the int
// range.
int RecordedActiveLayer(int base, int recorded)
{
    const long long i = static_cast<long long>(base) + recorded;
    return static_cast<int>(std::clamp<long long>(i, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

void ApplyLayerSet(const AF::AnimationLayersData* rec, DWORD flags)
{
    AnimationLayers* set = nullptr;
    if (rec) {
        if (st.layerBase > 0) {
            INodeTab nodes;
            GetNodes(nodes, flags);
            AnimLayersLocalWeights* w = nullptr;
            set = FindAnimationLayersInNodes(nodes, w);
        }
        auto applyLayer = [&](const AF::AnimLayerData* e, int i) {
            set->SetLayerIgnore(i, e->ignore());
            set->SetLayerGlobalWeight(i, 0, e->global_weight_value());
            if (e->global_weight())
                ApplyToAnim(e->global_weight(), set->GetLayerGlobalWeightControl(i), set, i, flags, 1);
        };
        if (set) {
            const std::wstring base = GetLayerNameFromPath(st.source);
            int k = 0;
            if (rec->layers())
                for (const AF::AnimLayerData* e : *rec->layers()) {
                    if (!e)
                        continue;
                    const int i = st.layerBase + k;
                    const std::wstring name = k == 0 ? base : FromUtf8(e->name());
                    set->AddLayer(LayerType(e->type()), name.c_str(), i);
                    applyLayer(e, i);
                    ++k;
                }
            set->SetDisplayAllLayersKeysTracks(rec->display_all_layers_keys_tracks());
            set->SetIgnoreAboveActive(rec->ignore_above_active());
            set->SetActiveLayer(RecordedActiveLayer(st.layerBase, rec->active_layer()));
        } else {
            set = new AnimationLayers(FALSE);
            int k = 0;
            if (rec->layers())
                for (const AF::AnimLayerData* e : *rec->layers()) {
                    if (!e)
                        continue;
                    const std::wstring name = FromUtf8(e->name());
                    if (k == 0) {
                        set->SetLayerName(0, name.c_str());
                        set->SetLayerType(0, LayerType(e->type()));
                    } else {
                        set->AddLayer(LayerType(e->type()), name.c_str(), -1);
                    }
                    if (k < set->GetLayerCount())
                        applyLayer(e, k);
                    ++k;
                }
            set->SetDisplayAllLayersKeysTracks(rec->display_all_layers_keys_tracks());
            set->SetIgnoreAboveActive(rec->ignore_above_active());
            set->SetActiveLayer(RecordedActiveLayer(0, rec->active_layer()));
        }
    }
    st.sets->Append(set);
}

void ApplyLocalWeights(const AF::AnimLayersLocalWeightsData* rec, DWORD flags)
{
    AnimLayersLocalWeights* w = nullptr;
    if (rec && rec->layer_set() >= 0)
        if (auto* set = st.sets->Get<AnimationLayers>(rec->layer_set())) {
            w = new AnimLayersLocalWeights(set);
            w->SyncLayerCount(true);
            if (rec->weights()) {
                int k = 0;
                for (const AF::AnimData* e : *rec->weights()) {
                    const int layer = st.layerBase + k++;
                    if (e && layer < w->NumWeights())
                        ApplyToAnim(e, w->GetLayerLocalWeightControl(layer), w, layer, flags, 1);
                }
            }
        }
    st.weights->Append(w);
}

// ---------------------------------------------------------------- the walk
void ApplyToCustAttribs(const AF::AnimData* rec, Animatable* target, DWORD flags, int depth)
{
    flags &= ~DWORD(kAnimCustAttribsOnly);
    ICustAttribContainer* cc = target->GetCustAttribContainer();
    if (!cc || !rec->custom_attributes())
        return;
    // Every record that finds its attribute is applied: capture writes one per attribute.
    for (const AF::AnimData* e : *rec->custom_attributes()) {
        if (!e)
            continue;
        int i = -1;
        if (CustAttrib* ca = FindCustAttribByName(cc, FromUtf8(e->name()), i))
            ApplyToAnim(e, ca, cc, i, flags, depth + 1);
    }
}

// Each record goes to the sub-animatable of its name that stands where the record stands among the records of that
// name: the capture writes one record per sub-animatable in order, and names repeat (a panel's sliders are named by
// their labels, one "IKFK Blend" per limb). The k-th record of a name finds the k-th existing sub-animatable of that
// name, none when there are fewer.
void ApplyToSubAnims(const AF::AnimData* rec, Animatable* target, DWORD flags, int depth)
{
    if (!rec->subanims())
        return;
    std::vector<std::pair<std::wstring, int>> seen;
    for (const AF::AnimData* e : *rec->subanims()) {
        if (!e)
            continue;
        std::wstring name = FromUtf8(e->name());
        int nth = 0;
        for (auto& [n, count] : seen)
            if (n == name) {
                nth = ++count;
                break;
            }
        int i = -1;
        Animatable* s = FindSubAnimByName(target, name, i, nth);
        if (nth == 0)
            seen.emplace_back(std::move(name), 0);
        if (s)
            ApplyToAnim(e, s, target, i, flags | GetSubAnimDataFlags(target, s), depth + 1);
    }
}

void ApplyToAnim(const AF::AnimData* rec, Animatable* target, Animatable* owner, int sub, DWORD flags, int depth)
{
    if (!rec || !target || depth > kMaxDepth)
        return;
    if (flags & kAnimCustAttribsOnly) {
        ApplyToCustAttribs(rec, target, flags, depth);
        return;
    }
    if (rec->controller_type() == CD::LayersControlData || GetAnimationLayersInterface(target)) {
        ApplyToLayeredAnim(rec, target, owner, sub, flags, depth);
        return;
    }
    ApplyToSubAnims(rec, target, flags, depth);
    if (ownTracksRewrite && depth == 0 && ownTracksRewrite->Watched() == target)
        ownTracksRewrite->End();
    if (rec->controller() && rec->controller_type() != CD::NONE)
        ApplyControllerData(rec, target, owner, sub, flags);
    ApplyToCustAttribs(rec, target, flags, depth);
}

DWORD PlusCustAttribsOnlyUnless(Animatable* a, const Class_ID& keep, DWORD flags)
{
    return a && a->ClassID() == keep ? flags : flags | kAnimCustAttribsOnly;
}

void ApplyToNode(const AF::NodeData* rec, INode* node, DWORD flags)
{
    INode* target = node;
    if (flags & kAnimMirror)
        if (INode* mirror = GetMirrorSettings(node, flags))
            target = mirror;
    st.retarget = -1.0f;
    if (rec->retarget_size() > 0.0f) {
        const float size = GetNodeRetargetSize(target);
        if (size > 0.0f)
            st.retarget = size / rec->retarget_size();
    }
    // The rotation offset between the rig bone and the loaded bone of a motion import (identity between imports:
    // no skeleton map is active then).
    st.rotOffset = Quat();
    Point3 rigOffset;
    if (GetSkeletonMapOffset(target, rigOffset)) {
        const Point3 sourceOffset = rec->rotation_offset() ? FromData(rec->rotation_offset()) : Point3(0, 0, 0);
        st.rotOffset = EulerPoint3ToQuat(rigOffset) * EulerPoint3ToQuat(sourceOffset).Inverse();
    }
    OwnTracksRewrite rewrite(target, flags);
    struct Watch {
        OwnTracksRewrite* before = ownTracksRewrite;
        ~Watch() { ownTracksRewrite = before; }
    } watch;
    ownTracksRewrite = &rewrite;
    if ((flags & (kAnimOverTime | kAnimSingleTrack)) == kAnimOverTime && !(flags & kAnimMotionImport) &&
        st.layerBase == 0)
        DisableLayersOnNode(target);
    worldCache.Drop(target);
    if (flags & kAnimMotionImport)
        ClearAnimationRecursive(target);
    ApplyToAnim(rec->visibility(), target->GetVisController(), target, 0, flags, 0);
    ApplyToAnim(rec->transform(), target->GetTMController(), target, 2, flags, 0);
    if (Object* base = GetNodeBaseObject(target))
        ApplyToAnim(rec->base_object(), base, target, 3,
                    PlusCustAttribsOnlyUnless(base, UIPANEL_OBJECT_CLASS_ID, flags), 0);
    if (rec->modifiers())
        for (const AF::AnimData* e : *rec->modifiers()) {
            if (!e || !e->name())
                continue;
            Modifier* mod = FindNodeModifierByName(target, FromUtf8(e->name()).c_str());
            if (mod)
                ApplyToAnim(e, mod, target, 3, PlusCustAttribsOnlyUnless(mod, ANIMATIONMANAGERMOD_CLASS_ID, flags),
                            0);
        }
}

const AF::NodeData* FindNodeDataByName(const fb::Vector<fb::Offset<AF::NodeData>>* nodes, const std::wstring& name)
{
    for (const AF::NodeData* n : *nodes)
        if (n && FromUtf8(n->name()) == name)
            return n;
    return nullptr;
}

const AF::NodeData* FindNodeDataByTags(const fb::Vector<fb::Offset<AF::NodeData>>* nodes, const std::wstring& name,
                                       const std::wstring& tags)
{
    const auto mine = SplitTags(name, tags);
    for (const AF::NodeData* n : *nodes) {
        if (!n)
            continue;
        const auto theirs = SplitTags(FromUtf8(n->name()), FromUtf8(n->tags()));
        for (const auto& t : theirs)
            if (std::find(mine.begin(), mine.end(), t) != mine.end())
                return n;
    }
    return nullptr;
}

const AF::NodeData* FindRecord(const fb::Vector<fb::Offset<AF::NodeData>>* nodes, INode* node, DWORD flags)
{
    const std::wstring name = node->GetName();
    const AF::NodeData* rec = FindNodeDataByName(nodes, name);
    if (!rec && !(flags & kAnimByNameOnly))
        rec = FindNodeDataByTags(nodes, name, GetNodeTags(node));
    return rec;
}

// Ends an apply however the walk left it: holders released, base index reset, animate mode restored.
struct ApplyRootGuard {
    bool animateSwitched = false;
    const INodeTab* import = nullptr;  // the targets of an import whose chains are still forced to FK
    ~ApplyRootGuard()
    {
        if (import)
            EndImportRetarget(*import);
        if (st.sets)
            st.sets->DeleteMe();
        if (st.weights)
            st.weights->DeleteMe();
        st.sets = st.weights = nullptr;
        st.layerBase = 0;
        worldCache.Clear();
        if (animateSwitched)
            AnimateOff();
    }
};

void ApplyAnimationRoot(const AF::AnimationDataRoot* root, DWORD flags)
{
    if (!root->nodes())
        return;
    INodeTab targets;
    GetNodes(targets, flags);
    Interface* ip = GetCOREInterface();
    ApplyRootGuard guard;
    // Keys written over time keep the nodes' world matrices for the whole apply (an import's retargeting moves the
    // rig in ways of its own: it asks the nodes).
    std::optional<NodeTMKeeperScope> keeper;
    std::optional<IKFKChain::KeptSolvesSpan> keptSolves;
    if ((flags & kAnimOverTime) && !(flags & kAnimMotionImport) && TransformWorldCacheEnabled() && RefMsgsEnabled())
        keeper.emplace(&worldCache);
    if (keeper && ChainSolvesKept())
        keptSolves.emplace(&chainSolvesJudge);
    if (flags & kAnimOverTime) {
        if (!Animating()) {
            AnimateOn();
            guard.animateSwitched = true;
        }
        OperationTime() = 0;
        st.range.SetEmpty();
    } else {
        OperationTime() = ip ? ip->GetTime() : 0;
    }
    st.layerBase = 0;
    if ((flags & (kAnimOverTime | kAnimSingleTrack)) == kAnimOverTime) {
        const bool hasSets = root->layer_sets() && root->layer_sets()->size() > 0;
        AnimLayersLocalWeights* w = nullptr;
        AnimationLayers* set = FindAnimationLayersInNodes(targets, w);
        if (set && set->GetLayerCount() > 0) {
            const int n = set->GetLayerCount();
            st.layerBase = n;
            if (!hasSets) {
                set->AddOverrideLayer(GetLayerNameFromPath(st.source).c_str(), n);
                set->SetActiveLayer(n);
            }
        }
        st.sets = new RefsStorage;
        if (hasSets)
            for (const AF::AnimationLayersData* s : *root->layer_sets())
                ApplyLayerSet(s, flags);
        st.weights = new RefsStorage;
        if (root->local_weights())
            for (const AF::AnimLayersLocalWeightsData* lw : *root->local_weights())
                ApplyLocalWeights(lw, flags);
    }
    if (flags & kAnimMotionImport) {
        guard.import = &targets;
        PrepareImportRetarget(targets);
    }
    for (INode* node : targets)
        if (node)
            if (const AF::NodeData* rec = FindRecord(root->nodes(), node, flags))
                ApplyToNode(rec, node, flags);
    if (flags & kAnimMotionImport) {
        guard.import = nullptr;
        MatchImportedIKFK(targets);
    }
    if ((flags & kAnimOverTime) && !st.range.Empty() && ip) {
        const Interval r = ip->GetAnimRange();
        const Interval n(std::min(r.Start(), st.range.Start()), std::max(r.End(), st.range.End()));
        if (n.Start() != r.Start() || n.End() != r.End())
            ip->SetAnimRange(n);
    }
}

// Every layer a buffer records is applied. The layers that an animation apply would put into one set (on top of
// the targets' own set, or into a new set per record; a buffer without layer sets applied to a layered rig adds one
// override layer) must fit kMaxLoadedLayers; the layer count of the set otherwise, or 0 when they fit. A buffer
// that breaks the bound is refused whole: each layer costs a controller per layered track and its undo records
// grow with the layers already there.
int LayersBeyondBound(const AF::AnimationDataRoot* root, DWORD flags)
{
    if ((flags & (kAnimOverTime | kAnimSingleTrack)) != kAnimOverTime || !root || !root->nodes())
        return 0;
    INodeTab targets;
    GetNodes(targets, flags);
    AnimLayersLocalWeights* w = nullptr;
    AnimationLayers* set = FindAnimationLayersInNodes(targets, w);
    const long long base = set ? set->GetLayerCount() : 0;
    if (!root->layer_sets() || root->layer_sets()->size() == 0)
        return base > 0 && base + 1 > kMaxLoadedLayers ? static_cast<int>(base + 1) : 0;
    long long total = base;
    for (const AF::AnimationLayersData* rec : *root->layer_sets()) {
        long long n = 0;
        if (rec && rec->layers())
            for (const AF::AnimLayerData* e : *rec->layers())
                n += e ? 1 : 0;
        // On top of the targets' set every record adds to that one set; otherwise each record makes its own.
        total = base > 0 ? total + n : std::max(total, n);
        if (total > kMaxLoadedLayers)
            return static_cast<int>(std::min<long long>(total, 0x7FFFFFFF));
    }
    return 0;
}

}  // namespace

bool ApplyAnimation(const AnimationData& data, DWORD flags, BOOL ownUndo, const std::wstring& sourceName)
{
    if (!VerifyAnimationData(data)) {
        lastError = L"The animation data is damaged.";
        if (flags & kAnimMotionImport) {
            importStartOffset = 0;
            ImportMeasuresState().sourceLegLength = -1.0f;
            ImportMeasuresState().legRatio = -1.0f;
        }
        return false;
    }
    return AnimManagerImpl::ApplyVerifiedAnimation(data, flags, ownUndo, sourceName);
}

bool AnimManagerImpl::ApplyVerifiedAnimation(const AnimationData& data, DWORD flags, BOOL ownUndo,
                                             const std::wstring& sourceName)
{
    lastError.clear();
    if (!data.empty())
        if (const int n = LayersBeyondBound(AF::GetAnimationDataRoot(data.data()), flags)) {
            lastError = L"The animation has " + std::to_wstring(n) + L" animation layers; a layer set takes at most " +
                        std::to_wstring(kMaxLoadedLayers) + L". Nothing was loaded.";
            return false;
        }
    if (ownUndo)
        theHold.Begin();
    if (theHold.Holding())
        AnimationLayersUIRestore::Put(true, true);
    if (flags & (kAnimAllNodes | kAnimWholeRigs))
        uiPanelAllSubAnims = true;
    st.source = sourceName;
    if (!data.empty())
        if (const AF::AnimationDataRoot* root = AF::GetAnimationDataRoot(data.data())) {
            // What waits for the messages to be delivered (the panels' pickers looking at their nodes' keys) runs
            // once after the whole apply, on its result, instead of after each of its messages.
            std::optional<OrvaneSDK::AfterNotificationsHold> after;
            if (AfterNotificationsHeld())
                after.emplace();
            try {
                ApplyAnimationRoot(root, flags);
            } catch (...) {
                lastError = L"The animation could not be applied completely.";
            }
        }
    // The start offset and the source measures of a motion import belong to that import's apply only.
    if (flags & kAnimMotionImport) {
        importStartOffset = 0;
        ImportMeasuresState().sourceLegLength = -1.0f;
        ImportMeasuresState().legRatio = -1.0f;
    }
    uiPanelAllSubAnims = false;
    if (Interface* ip = GetCOREInterface())
        ip->RedrawViews(ip->GetTime(), REDRAW_NORMAL);
    UpdateAnimationLayersRollup();
    if (theHold.Holding())
        AnimationLayersUIRestore::Put(false, true);
    if (ownUndo)
        theHold.Accept(GetString((flags & kAnimOverTime) ? 853 : 581));
    return true;
}

void GetNodesInData(const AnimationData& data, INodeTab& nodes, DWORD flags)
{
    if (data.empty() || !VerifyAnimationData(data))
        return;
    const AF::AnimationDataRoot* root = AF::GetAnimationDataRoot(data.data());
    if (!root || !root->nodes())
        return;
    INodeTab all;
    GetNodes(all, flags);
    for (INode* n : all)
        if (n && FindRecord(root->nodes(), n, flags))
            nodes.Append(1, &n);
}

Animatable* FindSubAnimByName(Animatable* anim, const std::wstring& name, int& index, int nth)
{
    index = -1;
    if (!anim)
        return nullptr;
    for (int i = 0, found = 0; i < anim->NumSubs(); ++i) {
        Animatable* s = anim->SubAnim(i);
        if (s && name == anim->SubAnimName(i).c_str() && found++ == nth) {
            index = i;
            return s;
        }
    }
    return nullptr;
}

CustAttrib* FindCustAttribByName(ICustAttribContainer* cc, const std::wstring& name, int& index)
{
    index = -1;
    for (int i = 0; cc && i < cc->GetNumCustAttribs(); ++i) {
        CustAttrib* ca = cc->GetCustAttrib(i);
        if (ca && name == ca->GetName()) {
            index = i;
            return ca;
        }
    }
    return nullptr;
}

INode* GetMirrorSettings(INode* node, DWORD& flags)
{
    if (!GetAnimationManagerMod(node))
        return nullptr;
    INode* mirror = nullptr;
    flags |= GetModMirrorFlags(node, &mirror);
    return mirror;
}

void SetNodeTMFromData(const AnimFormat::Matrix3Data* local, const AnimFormat::Matrix3Data* world, float factor,
                       INode* node, TimeValue t, BYTE flags)
{
    if (!node || !(flags & 0x10))
        return;
    if (world) {
        Matrix3 w = QuatToTM(st.rotOffset) * MatrixFromData(world);
        if (factor > 0.0f) {
            w.SetTrans(Scaled(w.GetTrans(), factor));
            w.ClearIdentFlag(POS_IDENT);
        }
        SetNodeTMParts(t, node, w, flags);
        return;
    }
    // A local matrix's parts are taken under the parent's matrix, where they are the node's own.
    const Matrix3 pm = node->GetParentTM(t);
    Matrix3 m = MatrixFromData(local);
    if (factor > 0.0f) {
        Matrix3 w = m * pm;
        w.SetTrans(Scaled(w.GetTrans(), factor));
        m = w * Inverse(pm);
    }
    SetNodeTMPartsUnder(t, node, m, pm, flags);
}

void SetImportStartOffset(TimeValue offset) { importStartOffset = offset; }
TimeValue GetImportStartOffset() { return importStartOffset; }
const std::wstring& GetAnimationManagerError() { return lastError; }

namespace AnimManagerImpl {
bool& TransformWorldCacheEnabled()
{
    static bool on = true;
    return on;
}
bool& TransformKeyRunsEnabled()
{
    static bool on = true;
    return on;
}
bool& FloatTrackMessagesHeld()
{
    static bool on = true;
    return on;
}
bool& KeyRecordRunsEnabled()
{
    static bool on = true;
    return on;
}
bool& TransformTrackMessagesHeld()
{
    static bool on = true;
    return on;
}
bool& RigRotationKeysEnabled()
{
    static bool on = true;
    return on;
}
bool& ChainSolvesKept()
{
    static bool on = true;
    return on;
}

bool& AfterNotificationsHeld()
{
    static bool on = true;
    return on;
}

void SetLastError(const std::wstring& e) { lastError = e; }
}

}  // namespace Veltrik
