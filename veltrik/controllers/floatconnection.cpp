/*
 * Registers a float controller with the host and carries values between the track it drives and
 * its source track, in both directions. A read enters at GetValue, which reuses a value already
 * worked out or calls ChainValue; that walks down through linked connections, reads the last
 * source and runs Transform on the way back up. A write enters at SetValue, which runs Inverse
 * link by link on the way down and ends in ConnectionTarget::WriteFloat. Transform and ReadSource
 * work from members that TakeReads fills from the parameter block, so TakeReads has to run first
 * and needs pblock set. NotifyRefChanged calls ForgetLastRead on each message before anything
 * else, so that later reads do not rest on an outdated value.
 */
#include "controllers/floatconnection.h"

#include "controllers/connectiontarget.h"
#include "maths.h"
#include "paramholds.h"
#include "registry.h"
#include "stringtable.h"

#include <orvane/bitarray.h>
#include <orvane/classdir.h>
#include <orvane/color.h>
#include <orvane/hold.h>
#include <orvane/hostui.h>
#include <orvane/iosave.h>
#include <orvane/scriptbridge.h>
#include <orvane/scriptengine.h>
#include <orvane/scriptvalue.h>

#include <algorithm>
#include <cmath>

using OrvaneSDK::Script::Value;
namespace Bridge = OrvaneSDK::ScriptBridge;

namespace {

constexpr ULONG kResMakerInterface = 0x2474334A;
constexpr DWORD kCurveFlags = 0xFF9FF;
constexpr int kPointFlags = 0x202;
constexpr float kSmall = 0.001f;

// Gives an empty WStr when GetString returns null, so no string is ever built from a null pointer.
WStr Text(UINT id) {
    const MCHAR* s = GetString(id);
    return s ? WStr(s) : WStr();
}

// Null until SetDialogMaker is called; EditTrackParamsFor then opens no dialog. A function-local
// static exists from its first use, so the maker can be set from another source file's static
// initialisation.
FloatConnectionDialogMaker& DialogMaker() {
    static FloatConnectionDialogMaker maker = nullptr;
    return maker;
}

// Keeps a divisor away from zero: anything within 0.001 of zero, negative values included, becomes
// +0.001. Transform uses it for the width of the input range, Inverse for the weight and the width
// of the output range, so a range of 5 to 5 divides by 0.001 rather than by 0.
float NonZero(float d) { return std::fabs(d) <= kSmall ? kSmall : d; }

class FloatConnectionClassDesc : public Veltrik::RegistryClassDesc {
public:
    FloatConnectionClassDesc() : RegistryClassDesc(6) {}
    Animatable* Create(BOOL loading) override { return new FloatConnection(loading); }
};

ParamBlockDesc2& BlockDesc() {
    using F = FloatConnection;
    // Offsets, the weight, the range ends and the time offset read held at +-kConnectionLimit shown (the weight is
    // a fraction: a hundredth of it).
    constexpr float kLimit = ConnectionTarget::kConnectionLimit;
    // Function statics initialise in order, so both accessors exist before the builder below
    // attaches them to the parameters. Each one is shared by all the parameters it is given to.
    static PBAccessor* const held = Veltrik::HeldRange::Floats(-kLimit, kLimit);
    static PBAccessor* const heldFraction = Veltrik::HeldRange::Floats(-kLimit / 100.0f, kLimit / 100.0f);
    static ParamBlockDesc2 desc(
        PBBuilder(0, L"params", 42, GetFloatConnectionDesc(), P_AUTO_CONSTRUCT)
            .RefNo(F::kRefParams)
            .Strings([](int id) { return GetString(static_cast<UINT>(id)); })
            .Param(F::fc_track_subanim, L"", TYPE_INT, P_RESET_DEFAULT, 119).Default(0)
            .Param(F::fc_two_way, L"two_way", TYPE_BOOL, P_RESET_DEFAULT, 120).Default(FALSE)
            .Param(F::fc_clamp, L"clamp", TYPE_BOOL, P_RESET_DEFAULT, 126).Default(FALSE)
            .Param(F::fc_transform, L"transform", TYPE_INT, 0, 495).Default(0).Range(0, 4)
            .Param(F::fc_offset, L"offset", TYPE_FLOAT, P_ANIMATABLE | P_RESET_DEFAULT, 154)
            .Default(0.0f).Range(-kLimit, kLimit).Accessor(held)
            .Param(F::fc_weight, L"weight", TYPE_PCNT_FRAC, P_ANIMATABLE | P_RESET_DEFAULT, 110)
            .Default(1.0f).Range(-kLimit, kLimit).Accessor(heldFraction)
            .Param(F::fc_input_min, L"input_min", TYPE_FLOAT, P_ANIMATABLE | P_RESET_DEFAULT, 122)
            .Default(0.0f).Range(-kLimit, kLimit).Accessor(held)
            .Param(F::fc_input_max, L"input_max", TYPE_FLOAT, P_ANIMATABLE | P_RESET_DEFAULT, 123)
            .Default(100.0f).Range(-kLimit, kLimit).Accessor(held)
            .Param(F::fc_output_min, L"output_min", TYPE_FLOAT, P_ANIMATABLE | P_RESET_DEFAULT, 124)
            .Default(0.0f).Range(-kLimit, kLimit).Accessor(held)
            .Param(F::fc_output_max, L"output_max", TYPE_FLOAT, P_ANIMATABLE | P_RESET_DEFAULT, 125)
            .Default(100.0f).Range(-kLimit, kLimit).Accessor(held)
            .Param(F::fc_curve_ctrl, L"curve_ctrl", TYPE_REFTARG, 0, 128)
            .Param(F::fc_use_time_offset, L"use_time_offset", TYPE_BOOL, P_RESET_DEFAULT, 675).Default(FALSE)
            .Param(F::fc_time_offset, L"time_offset", TYPE_FLOAT, P_ANIMATABLE | P_RESET_DEFAULT, 676)
            .Default(0.0f).Range(-kLimit, kLimit).Accessor(held));
    return desc;
}

FPInterfaceDesc& InterfaceDesc() {
    // The order of the parameters is a contract with _dispatch_fn, which fetches them by position:
    // target is 0 and owner is 1 for SetTarget, asController is 0 for GetTarget.
    static FPInterfaceDesc desc(FPInterfaceBuilder(FLOATCONNECTION_INTERFACE_ID, L"interface", 0,
                                                   GetFloatConnectionDesc(), 0)
                                    .Function(IFloatConnection::kSetTarget, L"SetTarget", TYPE_BOOL)
                                    .Param(L"target", TYPE_VALUE)
                                    .KeyParam(L"owner", TYPE_REFTARG)
                                    .Function(IFloatConnection::kGetTarget, L"GetTarget", TYPE_VALUE)
                                    .KeyParam(L"asController", TYPE_BOOL, FALSE));
    return desc;
}

// The global below runs this constructor during static initialisation, which builds both
// descriptors at load time; their function-local statics would otherwise wait until something
// first called them.
struct RegisterDescriptors {
    RegisterDescriptors() {
        BlockDesc();
        InterfaceDesc();
    }
} registerDescriptors;

// The tracks a float connection reads: float controllers (a picked track may also be a user type).
const ConnectionControl::SourceKind& FloatSourceKind() {
    // Static because kind is built with its address and lives until the program ends.
    static ConnectionTarget::FloatFilter filter;
    static const ConnectionControl::SourceKind kind{
        [](SClass_ID sc) { return sc == CTRL_FLOAT_CLASS_ID; },
        [](SClass_ID sc) { return sc == CTRL_FLOAT_CLASS_ID || sc == CTRL_USERTYPE_CLASS_ID; },
        &filter, 313, 315, 700};
    return kind;
}

}  // namespace

ClassDesc2* GetFloatConnectionDesc() {
    // Built on the first call, so BlockDesc and InterfaceDesc can use it during static
    // initialisation whatever order the globals are constructed in.
    static FloatConnectionClassDesc desc;
    return &desc;
}

// ---------------------------------------------------------------- the script interface
FPStatus IFloatConnection::_dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams* p) {
    switch (fid) {
        case kSetTarget: {
            // Both arguments may be absent, so the count is tested before each is fetched. A
            // missing or null target becomes Undefined and a missing owner stays null; SetTrack is
            // called either way and its result goes back to the script.
            const Value* v = p && p->Count() > 0 ? p->GetParam(0).GetScriptValue() : nullptr;
            const Value target = v ? *v : Value::Undefined();
            ReferenceTarget* from = p && p->Count() > 1 ? p->GetRefTarg(1) : nullptr;
            result.Load(TYPE_BOOL, SetTrack(target, from));
            return FPS_OK;
        }
        case kGetTarget:
            result.Load(TYPE_VALUE, GetTarget(p && p->Count() > 0 ? (p->GetBool(0) ? TRUE : FALSE) : FALSE));
            return FPS_OK;
        default:
            return FPS_NO_SUCH_FUNCTION;
    }
}

// ---------------------------------------------------------------- construction
FloatConnection::FloatConnection(BOOL loading) {
    // Only a controller made new starts a source pick at its first edit (EditTrackParamsFor). A
    // loading one gets neither block nor curve control here, so pblock can be null for a while,
    // which is why the methods below test it.
    firstEdit = !loading;
    if (!loading) {
        // Undo recording is suspended to the end of this scope, so making the default block and
        // curve leaves no undo steps of its own.
        OrvaneSDK::HoldSuspend noUndo;
        GetFloatConnectionDesc()->MakeAutoParamBlocks(this);
        InitCurveControl();
    }
}

FloatConnection::~FloatConnection() {
    // The dialog goes first, while the block it was made with is still referenced; only then are
    // the references dropped.
    CloseDialog();
    DeleteAllRefsFromMe();
}

void FloatConnection::SetDialogMaker(FloatConnectionDialogMaker maker) { DialogMaker() = maker; }

void FloatConnection::CloseDialog() {
    // Both members are cleared before LinkClose, so a call that comes back into the controller
    // during the close finds no dialog and cannot close it a second time.
    if (FloatConnectionDialogLink* d = dialog) {
        dialog = nullptr;
        curveWindow = nullptr;
        d->LinkClose();
    }
}

void FloatConnection::GetClassName(WStr& s) { s = Text(117); }

FPInterfaceDesc* FloatConnection::GetDesc() { return &InterfaceDesc(); }

BaseInterface* FloatConnection::GetInterface(Interface_ID id) {
    if (id == FLOATCONNECTION_INTERFACE_ID) return static_cast<IFloatConnection*>(this);
    if (BaseInterface* mixin = IFloatConnection::FPMixinInterface::GetInterface(id)) return mixin;
    return Control::GetInterface(id);
}

void* FloatConnection::GetInterface(ULONG id) {
    // The cast matters: the result is a void pointer, so with several base classes the address has
    // to be moved to the ResourceMakerCallback part before the type is lost.
    if (id == kResMakerInterface) return static_cast<ResourceMakerCallback*>(this);
    return ConnectionControl::GetInterface(id);
}

// ---------------------------------------------------------------- parameters
float FloatConnection::ParamFloat(ParamID id, TimeValue t, Interval& valid) {
    // Reads as 0 without a block. The caller's interval goes on to the block's read, so one
    // interval can gather the spans of several parameters in turn.
    float v = 0.0f;
    if (pblock) pblock->GetValue(id, t, v, valid);
    return v;
}

int FloatConnection::Mode() {
    if (!pblock) return kNone;
    TakeReads();
    return keptMode;
}

void FloatConnection::TakeReads() {
    const std::uint64_t stamp = pblock->ChangeStamp();
    // The usual path costs one stamp comparison. The stamp alone is not enough: a block newly set
    // as the reference could carry the same stamp as the old one, so SetReference clears keptTaken
    // to force a fresh read.
    if (keptTaken && keptStamp == stamp) return;
    Interval iv = FOREVER;
    int m = 0;
    pblock->GetValue(fc_transform, 0, m, iv);
    keptStamp = stamp;
    // keptMode is a two-bit field, so a stored 5 would wrap to 1 and read as offset and weight.
    // Values outside the list are turned into kNone before they are stored.
    keptMode = m == kOffsetWeight || m == kRange || m == kCurve ? m : kNone;
    keptSubNum = GetSourceIndex();
    keptClamp = ParamOn(fc_clamp);
    keptUseTimeOffset = ParamOn(fc_use_time_offset);
    keptTwoWay = ParamOn(fc_two_way);
    // The index may have changed with the block, so an entry resolved for the old index must not
    // be used again.
    keptSource = kUnresolved;
    keptTaken = true;
    // A change the connection did not hear (its block silent) reaches the readers' count here.
    Reindex();
}

// Requires a non-null owner and a preceding TakeReads, which supplies keptSubNum. The first read
// after a change settles whether the owner is a parameter block (kBlock, with its entry resolved)
// or anything else (kGeneric); later reads go straight to that route.
bool FloatConnection::ReadSource(TimeValue t, float& s, Interval& valid, FloatConnection** next) {
    // The owner changes only through SetReference, which drops the kept reads; a parameter block owner is read
    // through the entry its index resolved to while its stamp stays.
    if (keptSource == kBlock && static_cast<IParamBlock2*>(owner)->ChangeStamp() != keptSourceStamp)
        keptSource = kUnresolved;
    if (keptSource == kUnresolved) {
        if (owner->SuperClassID() == PARAMETER_BLOCK2_CLASS_ID) {
            auto* pb = static_cast<IParamBlock2*>(owner);
            keptSource = kBlock;
            keptSourceStamp = pb->ChangeStamp();
            keptEntry = ConnectionTarget::ResolveBlockFloat(pb, keptSubNum);
        } else {
            keptSource = kGeneric;
        }
    }
    if (keptSource == kBlock)
        return ConnectionTarget::ReadBlockFloat(static_cast<IParamBlock2*>(owner), keptEntry, t, s, valid);
    // Owners of the older parameter block class and indices outside the owner's range are left to
    // ConnectionTarget::ReadFloat; only an index that passed the check reaches SubAnim.
    if (owner->SuperClassID() == PARAMETER_BLOCK_CLASS_ID || !ConnectionTarget::IsValidSubNum(owner, keptSubNum))
        return ConnectionTarget::ReadFloat(owner, keptSubNum, t, s, valid);
    Animatable* track = owner->SubAnim(keptSubNum);
    if (!track || track->SuperClassID() != CTRL_FLOAT_CLASS_ID) return false;
    // For a chained connection, true means only that next was set: s and valid are untouched, and
    // ChainValue carries on from there. A connection without a block is not handed back; it falls
    // through to its own GetValue, which writes nothing and leaves f at 0.
    if (next && track->ClassID() == FLOATCONNECTION_CLASS_ID) {
        auto* link = dynamic_cast<FloatConnection*>(track);
        if (link && link->pblock) {
            *next = link;
            return true;
        }
    }
    float f = 0.0f;
    static_cast<Control*>(track)->GetValue(t, &f, valid, CTRL_ABSOLUTE);
    s = f;
    return true;
}

// Follows two_way, the same switch SetValue demands before it writes anything.
BOOL FloatConnection::IsKeyable() { return ParamOn(fc_two_way) ? TRUE : FALSE; }

bool FloatConnection::TwoWay() {
    if (!pblock) return false;
    TakeReads();
    return keptTwoWay;
}

// ---------------------------------------------------------------- the source
ParamDimension* FloatConnection::GetSourceDim() {
    if (!pblock || !owner) return nullptr;
    return ConnectionTarget::SourceDim(owner, GetSourceIndex());
}

ParamDimension* FloatConnection::GetOwnDim() {
    Animatable* drivenOwner = nullptr;
    int slot = -1;
    if (!ConnectionTarget::FindControlOwner(this, nullptr, drivenOwner, slot) || !drivenOwner) return nullptr;
    return ConnectionTarget::SourceDim(drivenOwner, slot);
}

void FloatConnection::GetSourceValue(TimeValue t, float* val, Interval& valid, GetSetMethod method) {
    if (!pblock || !owner || !val) return;
    TakeReads();
    // The time offset can be animated, so it is read at the unshifted time, before t is moved to
    // the time the source is read at.
    if (keptUseTimeOffset)
        t = ConnectionTarget::ShiftTime(t, true, ParamFloat(fc_time_offset, t, valid));
    // No next is passed, so a source that is itself a connection is read through its own GetValue.
    float s = 0.0f;
    if (!ReadSource(t, s, valid)) return;
    if (method == CTRL_RELATIVE)
        *val += s;
    else
        *val = s;
}

// Writes v to the source as given: neither the transform nor the two_way switch is applied here,
// unlike in SetValue. The span of the time offset goes into a throwaway interval, because a write
// has no validity to report.
void FloatConnection::SetSourceValue(TimeValue t, float* val, int commit, GetSetMethod method) {
    if (!pblock || !owner || !val) return;
    if (ParamOn(fc_use_time_offset)) {
        Interval iv = FOREVER;
        t = ConnectionTarget::ShiftTime(t, true, ParamFloat(fc_time_offset, t, iv));
    }
    ConnectionTarget::WriteFloat(owner, GetSourceIndex(), t, *val, commit, method);
}

BOOL FloatConnection::SetTrack(const Value& target, ReferenceTarget* from) {
    return BindScriptTarget(target, from, FloatSourceKind());
}

Value FloatConnection::GetTarget(BOOL asController) { return ScriptTarget(asController); }

void FloatConnection::PickSourceTrack() { PickSource(dialog ? dialog->LinkWindow() : nullptr, FloatSourceKind()); }

// ---------------------------------------------------------------- the curve
ICurveCtl* FloatConnection::GetCurveControl() {
    if (!pblock) return nullptr;
    ReferenceTarget* r = pblock->GetReferenceTarget(fc_curve_ctrl, 0, 0);
    // A reference to an object of another class counts as no curve control. Transform and Inverse
    // take the null as a curve that cannot be used.
    if (!r || r->ClassID() != CURVE_CONTROL_CLASS_ID) return nullptr;
    return dynamic_cast<ICurveCtl*>(r);
}

// Creates the curve control if the block holds none, then in either case puts curve 0 back to two
// points, (0, 0) and (100, 100). Calling it on an existing control therefore discards the user's
// curve, which is what ResetCallback relies on.
void FloatConnection::InitCurveControl() {
    if (!pblock) return;
    ICurveCtl* cc = GetCurveControl();
    if (!cc) {
        cc = dynamic_cast<ICurveCtl*>(CreateInstance(REF_TARGET_CLASS_ID, CURVE_CONTROL_CLASS_ID));
        if (!cc) return;
        pblock->SetValue(fc_curve_ctrl, 0, static_cast<ReferenceTarget*>(cc));
        cc->RegisterResourceMaker(this);
        WStr name;
        GetClassName(name);
        cc->SetTitle(name.c_str());
        cc->SetCCFlags(kCurveFlags);
        // Set only when the control was created here, not on a reset, and stays up until
        // ClearCurveFresh is called.
        curveFresh = true;
    }
    cc->SetXRange(0.0f, 100.0f, TRUE);
    cc->SetYRange(0.0f, 100.0f);
    cc->SetNumCurves(1);
    BitArray mode(1);
    mode.SetAll();
    cc->SetDisplayMode(mode);
    if (ICurve* curve = cc->GetControlCurve(0)) {
        curve->SetPenProperty(RGB(255, 0, 0), 0, PS_SOLID);
        curve->SetCanBeAnimated(FALSE);
        // The count is set first so that points 0 and 1 both exist. Each point is then fetched,
        // changed and stored back, which keeps its other fields as the curve had them.
        curve->SetNumPts(2);
        CurvePoint p0 = curve->GetPoint(0, 0);
        p0.p = Point2(0.0f, 0.0f);
        p0.flags = kPointFlags;
        curve->SetPoint(0, 0, &p0, FALSE, TRUE);
        CurvePoint p1 = curve->GetPoint(0, 1);
        p1.p = Point2(100.0f, 100.0f);
        p1.flags = kPointFlags;
        curve->SetPoint(0, 1, &p1, FALSE, TRUE);
    }
}

// The ends are put in order because std::clamp in Transform needs lo no greater than hi. A null
// curve or one without points gives 0 and 0, so clamping then sends every input to 0.
void FloatConnection::CurveEnds(ICurve* curve, float& lo, float& hi) {
    lo = hi = 0.0f;
    const int n = curve ? curve->GetNumPts() : 0;
    if (n < 1) return;
    const float x0 = curve->GetPoint(0, 0).p.x;
    const float xn = curve->GetPoint(0, n - 1).p.x;
    lo = std::min(x0, xn);
    hi = std::max(x0, xn);
}

void FloatConnection::SyncCurveRange() {
    ICurveCtl* cc = GetCurveControl();
    if (!cc || cc->GetNumCurves() < 1) return;
    ICurve* curve = cc->GetControlCurve(0);
    if (!curve || curve->GetNumPts() < 2) return;
    const float x0 = curve->GetPoint(0, 0).p.x;
    const float xn = curve->GetPoint(0, curve->GetNumPts() - 1).p.x;
    const Point2 range = cc->GetXRange();
    // Set only on a difference, so a call made for a block change that left the curve's ends alone
    // does not touch the control.
    if (range.x != x0 || range.y != xn) cc->SetXRange(x0, xn, FALSE);
}

void FloatConnection::ResetCallback(int, ICurveCtl*) {
    // The curve is reset before dependents are told, so those that read at once already see the
    // new shape.
    InitCurveControl();
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    if (Interface* ip = GetCOREInterface()) ip->RedrawViews(ip->GetTime(), REDRAW_NORMAL);
}

// ---------------------------------------------------------------- values
bool FloatConnection::Transform(TimeValue t, float s, float& r, Interval& valid) {
    // A weight, a range end or a narrow range far out can take a finite source past the floats: such a result is
    // worked again in double and held to the floats (NaN, which 0 x inf would give, reads 0).
    switch (keptMode) {
        case kOffsetWeight: {
            const float w = ParamFloat(fc_weight, t, valid);
            const float offset = ParamFloat(fc_offset, t, valid);
            // With weight 0.5 and offset 10, a source of 40 gives 30.
            r = w * s + offset;
            if (!std::isfinite(r)) r = FiniteFloatOf(static_cast<double>(w) * s + offset);
            return true;
        }
        case kRange: {
            const float inMin = ParamFloat(fc_input_min, t, valid);
            const float inMax = ParamFloat(fc_input_max, t, valid);
            const float outMin = ParamFloat(fc_output_min, t, valid);
            const float outMax = ParamFloat(fc_output_max, t, valid);
            float x = s;
            // The ends are sorted because the input range may run backwards, as in 100 to 0, and
            // std::clamp needs its bounds in order.
            if (keptClamp) x = std::clamp(x, std::min(inMin, inMax), std::max(inMin, inMax));
            const float d = NonZero(inMax - inMin);
            // With input 0 to 100 and output 0 to 10, a source of 25 gives 2.5. A source of 150
            // gives 15, or 10 with clamp on, since x is then held to 100.
            r = (x - inMin) / d * (outMax - outMin) + outMin;
            if (!std::isfinite(r))
                r = FiniteFloatOf((static_cast<double>(x) - inMin) / d * (static_cast<double>(outMax) - outMin) +
                                  outMin);
            return true;
        }
        case kCurve: {
            ICurveCtl* cc = GetCurveControl();
            // Returning false here means nothing is written, which ChainValue and GetValue pass
            // on; it is not a result of 0.
            if (!cc || cc->GetNumCurves() < 1) return false;
            ICurve* curve = cc->GetControlCurve(0);
            if (!curve) return false;
            float x = s;
            if (keptClamp) {
                float lo = 0.0f, hi = 0.0f;
                CurveEnds(curve, lo, hi);
                x = std::clamp(x, lo, hi);
            }
            r = curve->GetValue(t, x, valid, FALSE);
            if (!std::isfinite(r)) r = FiniteFloatOf(r);
            return true;
        }
        default:
            r = s;
            return true;
    }
}

// Works in two passes: down the chain to find the value at its end, then back up through the
// transforms. If the top link has weight 1 and offset 5, the link below weight 2 and offset 0, and
// the source is 10, the lower link gives 20 and the top link 25.
bool FloatConnection::ChainValue(TimeValue t, float& r, Interval& valid) {
    // The links from this controller down its chain of sources, each read at its own (shifted) time. A link met
    // while it is being read already (a ring of connections reading each other) reads no source: its transform of
    // 0 is where the ring stops. The walk ends at a link whose value is known (its last read holds, or a read
    // further up keeps it).
    const ReadMarks since = MarksNow();
    ConnectionTarget::ChainLinks<FloatConnection> links;
    float s = 0.0f;
    Interval below = FOREVER;  // what s holds over, in the time the last link's source is read at
    FloatConnection* c = this;
    TimeValue tc = t;
    for (;;) {
        // Sampled before Add, which is given the same flag to raise; tested afterwards, every link
        // would look as if it were already being read.
        const bool busy = c->evaluating;
        links.Add(c, tc, c->evaluating);
        auto& link = links.Back();
        c->TakeReads();
        if (busy) {
            MetRing();
            break;
        }
        // Without an owner s stays 0 and below stays FOREVER, so the link yields its transform of
        // 0.
        if (!c->owner) break;
        if (!c->SourceHeld()) {
            // Read as no source only for now: the node may come back without a word to the connection.
            MetSleep();
            link.own = Interval(tc, tc);
            break;
        }
        if (c->keptUseTimeOffset)
            link.ts = ConnectionTarget::ShiftTime(tc, true, c->ParamFloat(fc_time_offset, tc, link.own));
        FloatConnection* next = nullptr;
        if (!c->ReadSource(link.ts, s, below, &next)) s = 0.0f;
        if (!next) break;
        if (next->KeptAt(link.ts)) {
            // Worked out already by a read further up (NestedRead): the chain is read no further down.
            MetRing();
            next->MarkRead();
            below = next->ahead.valid;
            s = next->ahead.written ? next->ahead.value : 0.0f;
            break;
        }
        // A last read is the link's finished output with its transform already applied, so the
        // link is not added to the chain and the walk stops here. One that is being evaluated is
        // excluded: it closes a ring and must be met by the busy test above.
        if (!next->evaluating && next->LastReadHolds(link.ts)) {
            next->UseLastRead();
            next->MarkRead();
            below = next->lastRead.valid;
            s = next->lastRead.written ? next->lastRead.value : 0.0f;
            break;
        }
        next->MarkRead();
        c = next;
        // The next link is read at the shifted time, so the offsets along a chain build on one
        // another.
        tc = link.ts;
    }
    // Back up the chain: each link's transform of what its source gave, over the span its own time sees of the
    // source's. A link that writes nothing (no usable curve) gives the link above 0, as a read of it would.
    for (size_t i = links.Size(); i-- > 0;) {
        auto& link = links[i];
        // A link's read of its source is over when its transform runs: what the transform's parameters read may
        // read it again.
        if (link.mark) {
            *link.mark = false;
            link.mark = nullptr;
        }
        // Transform relies on the kept mode and clamp, and the reads made further down may have
        // led to a change in this link's block; if nothing changed, this is a single comparison.
        link.connection->TakeReads();
        // The span in below is in the time the source was read at. It is moved back to this link's
        // own time and then cut to link.own, which carries the span of the time offset, or the
        // single instant t for a source that is not held.
        Interval iv = ConnectionTarget::ShiftBack(below, link.ts, link.t) & link.own;
        float out = 0.0f;
        const bool written = link.connection->Transform(link.t, s, out, iv);
        // NoteLastRead decides, from the span and the marks taken before the walk, whether this
        // read may be reused. A read that wrote nothing is stored too, with written false, so
        // reusing it also writes nothing.
        if (link.connection->NoteLastRead(iv, since))
            link.connection->lastRead = Ahead{link.t, out, written, iv};
        below = iv;
        if (!written) {
            if (i == 0) {
                // Even with nothing written, the caller's span is narrowed, so it does not take
                // that outcome to hold for longer than it does.
                valid &= below;
                return false;
            }
            out = 0.0f;
        }
        s = out;
    }
    valid &= below;
    r = s;
    return true;
}

// Tries three routes in order: the value a read further up keeps for this exact time, the last
// read if it still holds, and a full walk through ChainValue. When the chosen route wrote nothing,
// val is left as the caller had it.
void FloatConnection::GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method) {
    MarkRead();
    if (!pblock || !val) return;
    float r = 0.0f;
    if (KeptAt(t)) {
        MetRing();
        valid &= ahead.valid;
        if (!ahead.written) return;
        r = ahead.value;
    } else if (!evaluating && LastReadHolds(t)) {
        UseLastRead();
        valid &= lastRead.valid;
        if (!lastRead.written) return;
        r = lastRead.value;
    } else {
        NestedRead nested(this, t);
        if (!ChainValue(t, r, valid)) return;
    }
    float* out = static_cast<float*>(val);
    // A relative read adds to what the caller already holds: 10 with a result of 5 becomes 15. The
    // sum is made in double and held to the float range, so two large values cannot produce an
    // infinity.
    if (method == CTRL_RELATIVE)
        *out = FiniteFloatOf(static_cast<double>(*out) + r);
    else
        *out = r;
}

TimeValue FloatConnection::SourceReadTime(TimeValue t) {
    if (!pblock) return t;
    TakeReads();
    if (!keptUseTimeOffset) return t;
    Interval iv = FOREVER;
    // The same shift ChainValue applies before it reads the source, with the offset's span dropped
    // because only the time is wanted.
    return ConnectionTarget::ShiftTime(t, true, ParamFloat(fc_time_offset, t, iv));
}

bool FloatConnection::KeepValue(TimeValue t) {
    MarkRead();
    // Worked out in a local first, since ChainValue can come back to this controller; ahead is
    // filled and keptAhead raised only once the value is complete. Without a block, the kept entry
    // says that nothing was written.
    Ahead a;
    a.t = t;
    a.valid = FOREVER;
    a.written = pblock && ChainValue(t, a.value, a.valid);
    if (pblock && LastReadHolds(t)) return false;  // kept as the last read
    ahead = a;
    keptAhead = true;
    return true;
}

bool FloatConnection::Inverse(TimeValue t, float& v, GetSetMethod& method) {
    const int m = Mode();
    Interval iv = FOREVER;
    // The transform's inverse needs a full value, not a difference. GetValue in relative mode adds
    // the current value to v: at 30, a change of 5 becomes 35, which weight 0.5 and offset 10 map
    // back to a source of 50. In kNone mode this is not called and a relative set stays relative.
    auto toAbsolute = [&] {
        if (method == CTRL_RELATIVE) {
            GetValue(t, &v, iv, CTRL_RELATIVE);
            method = CTRL_ABSOLUTE;
        }
    };
    if (m == kOffsetWeight) {
        toAbsolute();
        const float w = NonZero(ParamFloat(fc_weight, t, iv));
        v = (v - ParamFloat(fc_offset, t, iv)) / w;
    } else if (m == kRange) {
        toAbsolute();
        const float inMin = ParamFloat(fc_input_min, t, iv);
        const float inMax = ParamFloat(fc_input_max, t, iv);
        const float outMin = ParamFloat(fc_output_min, t, iv);
        const float outMax = ParamFloat(fc_output_max, t, iv);
        const float e = NonZero(outMax - outMin);
        // Transform's remap run the other way: with input 0 to 100 and output 0 to 10, a set of
        // 2.5 writes 25. A set of 15 comes to 150, which clamp holds to 100.
        v = (v - outMin) / e * (inMax - inMin) + inMin;
        if (ParamOn(fc_clamp)) v = std::clamp(v, std::min(inMin, inMax), std::max(inMin, inMax));
    } else if (m == kCurve) {
        ICurveCtl* cc = GetCurveControl();
        if (!cc || cc->GetNumCurves() < 1) return false;
        ICurve* curve = cc->GetControlCurve(0);
        if (!curve) return false;
        float s = 0.0f;
        Interval siv = FOREVER;
        GetSourceValue(t, &s, siv, CTRL_ABSOLUTE);
        Interval local = FOREVER;
        // Two samples 0.1 apart around the current source value; only the sign of the difference
        // is used. On a rising or flat curve the set goes to the source as it is. On a falling one
        // it is mirrored about s: with s at 40, an absolute 45 becomes 35, and a relative 5 also
        // ends at 35.
        const float slope = curve->GetValue(t, s + 0.1f, local, FALSE) - curve->GetValue(t, s, local, FALSE);
        if (method == CTRL_ABSOLUTE) {
            if (slope < 0.0f) v = 2.0f * s - v;
        } else {
            if (slope < 0.0f) v = -v;
            v = s + v;
            method = CTRL_ABSOLUTE;
        }
        if (ParamOn(fc_clamp)) {
            // Between the first point's X and the last point's X; the lower bound wins when they cross.
            const int n = curve->GetNumPts();
            const float x0 = n > 0 ? curve->GetPoint(0, 0).p.x : 0.0f;
            const float xn = n > 0 ? curve->GetPoint(0, n - 1).p.x : 0.0f;
            v = std::max(x0, std::min(v, xn));
        }
    }
    // An infinite or NaN result stops the write in SetValue before it reaches the source.
    return std::isfinite(v);
}

void FloatConnection::SetValue(TimeValue t, void* val, int commit, GetSetMethod method) {
    if (mLocked || !pblock || !val || !ParamOn(fc_two_way) || writing) return;
    // Down a chain of two-way connections (each one's source the next), each link's inverse is worked in a loop
    // rather than a call per link, at its own shifted time; the last link writes its source. A link that takes no
    // value (locked, one-way, or being written already: a ring) ends the write with nothing written.
    ConnectionTarget::ChainLinks<FloatConnection> links;
    // A copy, so the inverses applied on the way down never alter the caller's value.
    float v = *static_cast<float*>(val);
    FloatConnection* c = this;
    TimeValue tc = t;
    for (;;) {
        links.Add(c, tc, c->writing);
        // Inverse takes v and method by reference, so a link that turned a relative set into an
        // absolute one passes it on as absolute. In the chain described at ChainValue, a set of 25
        // becomes 20 after the top link and 10 after the lower one. The time is shifted only
        // afterwards, because Inverse reads the link's own parameters at unshifted time.
        if (!c->Inverse(tc, v, method) || !c->owner || !c->SourceHeld()) return;
        if (c->ParamOn(fc_use_time_offset)) {
            Interval iv = FOREVER;
            tc = ConnectionTarget::ShiftTime(tc, true, c->ParamFloat(fc_time_offset, tc, iv));
        }
        const int index = c->GetSourceIndex();
        const SClass_ID sc = c->owner->SuperClassID();
        Animatable* track = sc != PARAMETER_BLOCK_CLASS_ID && sc != PARAMETER_BLOCK2_CLASS_ID
                                ? ConnectionTarget::SourceTrack(c->owner, index)
                                : nullptr;
        auto* next = track && track->ClassID() == FLOATCONNECTION_CLASS_ID &&
                             track->SuperClassID() == CTRL_FLOAT_CLASS_ID
                         ? dynamic_cast<FloatConnection*>(track)
                         : nullptr;
        if (!next) {
            ConnectionTarget::WriteFloat(c->owner, index, tc, v, commit, method);
            return;
        }
        // The loop bypasses the next link's SetValue, so the conditions tested on entry there have
        // to be tested here as well.
        if (next->mLocked || !next->pblock || !next->ParamOn(fc_two_way) || next->writing) return;
        c = next;
    }
}

// ---------------------------------------------------------------- sub-animatables: standing in for the source
Animatable* FloatConnection::SubAnim(int i) {
    if (i == 0) return GetSourceTrack();
    if (i == 1 && pblock) {
        const int m = Mode();
        // The block is shown only when the settings in use include parameters that can be
        // animated: offset and weight, the range ends, or the time offset.
        if (m == kOffsetWeight || m == kRange || ParamOn(fc_use_time_offset)) return pblock;
    }
    return nullptr;
}

// ---------------------------------------------------------------- references
RefResult FloatConnection::NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID& partID,
                                            RefMessage message, BOOL) {
    // Whatever the message, the value may have changed: its source, its block or what either reads.
    ForgetLastRead();
    if (StopsSourceChange(hTarget, message)) return REF_STOP;
    // From anything but the block, only a change is passed on to dependents; other messages are
    // accepted without further action.
    if (!hTarget || hTarget != pblock) return message == REFMSG_CHANGE ? PassChange(partID) : REF_SUCCEED;
    switch (message) {
        case REFMSG_CHANGE:
            Reindex();
            if (dialog) {
                const ParamID id = pblock->LastNotifyParamID();
                dialog->LinkUpdateParam(id);
                // These settings decide which sub-animatables SubAnim offers, whether the track
                // can be keyed, or which controls apply, so one changed value calls for a full
                // refresh.
                if (id == fc_track_subanim || id == fc_two_way || id == fc_transform || id == fc_use_time_offset) {
                    dialog->LinkUpdateAllParams();
                    NotifyDependents(FOREVER, 0, REFMSG_SUBANIM_STRUCTURE_CHANGED);
                } else if (id == fc_curve_ctrl) {
                    SyncCurveRange();
                }
            }
            return PassChange(partID);
        case REFMSG_REF_DELETED:
            // The dialog itself is going away, so the pointers are just dropped; calling LinkClose
            // on it here would close it twice.
            if (dialog && dialog->LinkIsSender(partID)) {
                dialog = nullptr;
                curveWindow = nullptr;
                return REF_STOP;
            }
            return REF_SUCCEED;
        case REFMSG_WANT_SHOWPARAMLEVEL:
            // For this message partID carries the address of a BOOL that receives the answer:
            // whether there is a source track to show.
            if (partID) *reinterpret_cast<BOOL*>(partID) = GetSourceTrack() ? TRUE : FALSE;
            return REF_FAIL;
        default:
            return REF_SUCCEED;
    }
}

void FloatConnection::SetReference(int i, RefTargetHandle rtarg) {
    // The kept reads go first: the base tells the dependents when the source is lost, and they may read at once.
    keptTaken = false;
    keptSource = kUnresolved;
    ConnectionControl::SetReference(i, rtarg);
}

RefTargetHandle FloatConnection::Clone(RemapDir& remap) {
    // A new controller, not loaded: like any new one, its first dialog starts a pick while it has no source.
    return CloneInto(new FloatConnection(FALSE), remap);
}

// ---------------------------------------------------------------- the dialog
void FloatConnection::EditTrackParamsFor(HWND parent, const MCHAR* title) {
    if (!pblock) return;
    if (dialog) {
        dialog->LinkShow();
    } else if (FloatConnectionDialogMaker maker = DialogMaker()) {
        dialog = maker(this, pblock, parent, title ? title : L"");
        if (dialog) {
            dialog->LinkUpdateAllParams();
            dialog->LinkShow();
        }
    }
    if (firstEdit) {
        // Cleared before the pick starts, so the prompt comes at most once, even if the pick is
        // cancelled or leads to another edit call. It also runs when no dialog could be made; the
        // pick then gets a null parent window.
        firstEdit = false;
        if (!owner) PickSourceTrack();
    }
}
