/*
 * A position connection yields the value of another track, its source, read at a time that can be
 * shifted and scaled by a weight per axis. VectorConnection holds the part that does not depend on
 * the kind of value: GetValue answers from a kept value or has ChainValue walk the chain of
 * sources, and SetValue sends a value the other way when two-way is on. PositionConnection
 * supplies the Point3 steps they call: UnboundValue, ReadSourceAt, Weigh and Output for reading,
 * Inverse and WriteSourceAt for writing. The evaluating and writing flags stop rings of
 * connections, and a change notification drops the last read. The descriptors are built at load,
 * before the constructor asks for its parameter block.
 */
#include "controllers/positionconnection.h"

#include "controllers/connectiontarget.h"

#include "maths.h"
#include "paramholds.h"
#include "registry.h"
#include "stringtable.h"

#include <orvane/hold.h>
#include <orvane/hostui.h>
#include <orvane/iosave.h>
#include <orvane/scriptbridge.h>
#include <orvane/scriptengine.h>
#include <orvane/scriptvalue.h>

#include <cmath>
#include <memory>
#include <vector>

using OrvaneSDK::Script::Value;
namespace Bridge = OrvaneSDK::ScriptBridge;

namespace {


// An id the string table does not know gives an empty string, so callers need no null check.
WStr Text(UINT id)
{
    const MCHAR* s = GetString(id);
    return s ? WStr(s) : WStr();
}

// The pointer sits in a function so that it is initialised on first use, whichever source file
// asks first. It is null until SetDialogMaker is called, and EditTrackParamsFor then opens no
// dialog.
VectorConnectionDialogMaker& DialogMaker()
{
    static VectorConnectionDialogMaker maker = nullptr;
    return maker;
}

}  // namespace

SClass_ID GetVectorTrackControlSuperClass(Animatable* anim, Animatable* client, int subNum)
{
    return ConnectionTarget::GetTrackControlSuperClass(anim, client, subNum);
}

// The filters are shared static objects. Every class other than rotation and scale gets the
// position filter, so a caller must not count on null for an unsupported class.
TrackViewFilter& VectorConnectionFilter(SClass_ID sclass)
{
    static ConnectionTarget::PositionFilter position;
    static ConnectionTarget::RotationFilter rotation;
    static ConnectionTarget::ScaleFilter scale;
    if (sclass == CTRL_ROTATION_CLASS_ID)
        return rotation;
    if (sclass == CTRL_SCALE_CLASS_ID)
        return scale;
    return position;
}

// ---------------------------------------------------------------- descriptors
ParamBlockDesc2& MakeVectorConnectionBlockDesc(ClassDesc2* cd)
{
    // The blocks are built once per class descriptor and live as long as the library, which owns them.
    static std::vector<std::unique_ptr<ParamBlockDesc2>> made;
    // Weights and the time offset read held at +-kConnectionLimit shown (weights are fractions: a hundredth).
    constexpr float kLimit = ConnectionTarget::kConnectionLimit;
    // The accessors are static because the block descriptors keep using them after this function
    // returns; the blocks of all vector connection classes share them.
    static PBAccessor* const held = Veltrik::HeldRange::Floats(-kLimit, kLimit);
    static PBAccessor* const heldFraction = Veltrik::HeldRange::Floats(-kLimit / 100.0f, kLimit / 100.0f);
    auto* desc = new ParamBlockDesc2(
        PBBuilder(0, L"params", 42, cd, P_AUTO_CONSTRUCT)
            .RefNo(VectorConnection::kRefParams)
            .Strings([](int id) { return GetString(static_cast<UINT>(id)); })
            .Param(VectorConnection::vc_track_subanim, L"", TYPE_INT, P_RESET_DEFAULT, 119).Default(0)
            .Param(VectorConnection::vc_two_way, L"two_way", TYPE_BOOL, P_RESET_DEFAULT, 120).Default(FALSE)
            .Param(VectorConnection::vc_use_weight, L"use_weight", TYPE_BOOL, P_RESET_DEFAULT, 805).Default(FALSE)
            .Param(VectorConnection::vc_weight_x, L"weight_x", TYPE_PCNT_FRAC, P_ANIMATABLE | P_RESET_DEFAULT, 810)
            .Default(1.0f).Range(-kLimit, kLimit).Accessor(heldFraction)
            .Param(VectorConnection::vc_weight_y, L"weight_y", TYPE_PCNT_FRAC, P_ANIMATABLE | P_RESET_DEFAULT, 811)
            .Default(1.0f).Range(-kLimit, kLimit).Accessor(heldFraction)
            .Param(VectorConnection::vc_weight_z, L"weight_z", TYPE_PCNT_FRAC, P_ANIMATABLE | P_RESET_DEFAULT, 812)
            .Default(1.0f).Range(-kLimit, kLimit).Accessor(heldFraction)
            .Param(VectorConnection::vc_use_time_offset, L"use_time_offset", TYPE_BOOL, P_RESET_DEFAULT, 675)
            .Default(FALSE)
            .Param(VectorConnection::vc_time_offset, L"time_offset", TYPE_FLOAT, P_ANIMATABLE | P_RESET_DEFAULT, 676)
            .Default(0.0f).Range(-kLimit, kLimit).Accessor(held));
    // The vector stores pointers, so its growth moves no descriptor and the reference returned
    // here stays good for later calls.
    made.emplace_back(desc);
    return *desc;
}

// The id must be built from the two parts of the class id, because GetDesc and GetInterface look
// the interface up by that pair. Ownership works as for the block descriptors.
FPInterfaceDesc& MakeVectorConnectionInterfaceDesc(const Interface_ID& id, ClassDesc2* cd)
{
    static std::vector<std::unique_ptr<FPInterfaceDesc>> made;
    auto* desc = new FPInterfaceDesc(
        FPInterfaceBuilder(id, L"interface", 0, cd, 0)
            .Function(IVectorConnection::kSetTarget, L"SetTarget", TYPE_BOOL)
            .Param(L"target", TYPE_VALUE)
            .KeyParam(L"owner", TYPE_REFTARG)
            .Function(IVectorConnection::kGetTarget, L"GetTarget", TYPE_VALUE)
            .KeyParam(L"asController", TYPE_BOOL, FALSE));
    made.emplace_back(desc);
    return *desc;
}

namespace {

class PositionConnectionClassDesc : public Veltrik::RegistryClassDesc {
public:
    PositionConnectionClassDesc() : RegistryClassDesc(45) {}
    Animatable* Create(BOOL loading) override { return new PositionConnection(loading); }
};

// The constructor runs while the library loads. GetPositionConnectionDesc can be called this early
// because its descriptor is a function-local static, built on the first call.
struct RegisterPositionDescriptors {
    RegisterPositionDescriptors()
    {
        MakeVectorConnectionBlockDesc(GetPositionConnectionDesc());
        MakeVectorConnectionInterfaceDesc(Interface_ID(POSITIONCONNECTION_CLASS_ID.PartA(),
                                                       POSITIONCONNECTION_CLASS_ID.PartB()),
                                          GetPositionConnectionDesc());
    }
} registerPositionDescriptors;

}  // namespace

ClassDesc2* GetPositionConnectionDesc()
{
    static PositionConnectionClassDesc desc;
    return &desc;
}

// ---------------------------------------------------------------- the script interface
FPStatus IVectorConnection::_dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams* p)
{
    switch (fid) {
    case kSetTarget: {
        const Value* v = p->GetParam(0).GetScriptValue();
        // A missing value is handed on as undefined, so SetTrack gets a real Value in either case.
        const Value target = v ? *v : Value::Undefined();
        // The owner is a key parameter and may be left out, hence the count test before it is
        // read.
        ReferenceTarget* from = p->Count() > 1 ? p->GetRefTarg(1) : nullptr;
        result.Load(TYPE_BOOL, SetTrack(target, from));
        return FPS_OK;
    }
    case kGetTarget:
        result.Load(TYPE_VALUE, GetTarget(p->Count() > 0 ? (p->GetBool(0) ? TRUE : FALSE) : FALSE));
        return FPS_OK;
    default:
        return FPS_NO_SUCH_FUNCTION;
    }
}

// ---------------------------------------------------------------- construction
VectorConnection::VectorConnection(BOOL loading) { firstEdit = loading ? 0 : 1; }

// The dialog goes first, while the parameter block it was made with is still referenced; only then
// are the references dropped.
VectorConnection::~VectorConnection()
{
    CloseDialog();
    DeleteAllRefsFromMe();
}

void VectorConnection::SetDialogMaker(VectorConnectionDialogMaker maker) { DialogMaker() = maker; }

void VectorConnection::CloseDialog()
{
    // The member is cleared before LinkClose, so anything that comes back to this controller
    // during the closing finds no dialog and cannot close it twice.
    if (VectorConnectionDialogLink* d = dialog) {
        dialog = nullptr;
        d->LinkClose();
    }
}

void VectorConnection::GetClassName(WStr& s) { s = Text(ClassNameString()); }

FPInterfaceDesc* VectorConnection::GetDesc()
{
    const Class_ID cid = ClassID();
    return dynamic_cast<FPInterfaceDesc*>(Descriptor()->GetInterface(Interface_ID(cid.PartA(), cid.PartB())));
}

// The connection's own id is tried first, then the interfaces of the mixin, and Control's last.
BaseInterface* VectorConnection::GetInterface(Interface_ID id)
{
    const Class_ID cid = ClassID();
    if (id == Interface_ID(cid.PartA(), cid.PartB()))
        return static_cast<IVectorConnection*>(this);
    if (BaseInterface* mixin = IVectorConnection::FPMixinInterface::GetInterface(id))
        return mixin;
    return Control::GetInterface(id);
}

// ---------------------------------------------------------------- parameters
TimeValue VectorConnection::SourceTime(TimeValue t, Interval& valid)
{
    // With the offset off, t comes back unchanged and valid is not touched. With it on, the offset
    // is itself read at t, so an animated offset narrows valid in the time of this connection, not
    // in that of the source.
    if (!pblock || !ParamOn(vc_use_time_offset))
        return t;
    float secs = 0.0f;
    pblock->GetValue(vc_time_offset, t, secs, valid);
    return ConnectionTarget::ShiftTime(t, true, secs);
}

float VectorConnection::Weight(int axis, TimeValue t, Interval* valid)
{
    // A weight of 1 leaves a coordinate as it is, which makes it the neutral answer without a
    // block or for an axis outside 0 to 2.
    if (!pblock || axis < 0 || axis > 2)
        return 1.0f;
    Interval scratch = FOREVER;
    float w = 1.0f;
    // The id is computed, so vc_weight_x, vc_weight_y and vc_weight_z must stay consecutive: axis
    // 2 reads vc_weight_x + 2.
    pblock->GetValue(static_cast<ParamID>(vc_weight_x + axis), t, w, valid ? *valid : scratch);
    return w;
}

// ---------------------------------------------------------------- the source
Animatable* VectorConnection::SourceSub(SClass_ID sclass, SClass_ID sclass2)
{
    return ConnectionTarget::TrackControl(owner, GetSourceIndex(), sclass, sclass2);
}

BOOL VectorConnection::SetTrack(const Value& target, ReferenceTarget* from)
{
    return BindScriptTarget(target, from, Kind());
}

Value VectorConnection::GetTarget(BOOL asController) { return ScriptTarget(asController); }

void VectorConnection::PickSourceTrack() { PickSource(dialog ? dialog->LinkWindow() : 0, Kind()); }

ConnectionControl::SourceKind VectorConnection::Kind()
{
    // The lambda holds this, so a SourceKind must not outlive the controller it came from.
    auto accepts = [this](SClass_ID sc) { return AcceptsController(sc); };
    return SourceKind{accepts, accepts, &Filter(), WrongControllerString(), WrongSubAnimString(), UndoLabelString()};
}

// ---------------------------------------------------------------- sub-animatables: standing in for the source
Animatable* VectorConnection::SubAnim(int i)
{
    // Slot 0 shows the source's own track in place of one of this controller. The block appears in
    // slot 1 only while weights or the time offset are in use, so callers must expect null there.
    if (i == 0)
        return GetSourceTrack();
    if (i == 1 && pblock && (ParamOn(vc_use_weight) || ParamOn(vc_use_time_offset)))
        return pblock;
    return nullptr;
}

// ---------------------------------------------------------------- references
RefResult VectorConnection::NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID& partID,
                                             RefMessage message, BOOL)
{
    // Whatever the message, the value may have changed: its source, its block or what either reads.
    ForgetLastRead();
    if (StopsSourceChange(hTarget, message))
        return REF_STOP;
    // From here on, messages that do not come from the block, such as those of the source's owner,
    // matter only when they report a change.
    if (!hTarget || hTarget != pblock)
        return message == REFMSG_CHANGE ? PassChange(partID) : REF_SUCCEED;
    switch (message) {
    case REFMSG_CHANGE:
        Reindex();
        if (dialog) {
            const ParamID id = pblock->LastNotifyParamID();
            dialog->LinkUpdateParam(id);
            if (id == vc_track_subanim || id == vc_two_way || id == vc_use_weight || id == vc_use_time_offset) {
                UpdateDialog();
                NotifyDependents(FOREVER, 0, REFMSG_SUBANIM_STRUCTURE_CHANGED);
            }
        }
        return PassChange(partID);
    case REFMSG_REF_DELETED:
        // The dialog may be the one that caused this deletion. It is then detached and forgotten
        // without LinkClose, since it is already on its way out.
        if (dialog && dialog->LinkIsSender(partID)) {
            dialog->LinkDetach();
            dialog = nullptr;
            return REF_STOP;
        }
        return REF_SUCCEED;
    case REFMSG_WANT_SHOWPARAMLEVEL:
        // For this message partID carries the address of a BOOL that takes the answer.
        if (partID)
            *reinterpret_cast<BOOL*>(partID) = GetSourceTrack() ? TRUE : FALSE;
        return REF_FAIL;
    default:
        return REF_SUCCEED;
    }
}

RefTargetHandle VectorConnection::Clone(RemapDir& remap)
{
    // A new controller, not loaded: like any new one, its first dialog starts a pick while it has no source.
    return CloneInto(MakeEmpty(), remap);
}

// ---------------------------------------------------------------- values
VectorConnection* VectorConnection::SourceConnection()
{
    // Non-null only if the source is a connection of this same class with a block, which the chain
    // loops can step into. On null they treat the source as the end of the chain and use
    // ReadSourceAt or WriteSourceAt.
    if (!owner)
        return nullptr;
    const SClass_ID sc = owner->SuperClassID();
    if (sc == PARAMETER_BLOCK_CLASS_ID || sc == PARAMETER_BLOCK2_CLASS_ID)
        return nullptr;
    const int i = GetSourceIndex();
    if (!ConnectionTarget::IsValidSubNum(owner, i))
        return nullptr;
    Animatable* track = owner->SubAnim(i);
    if (!track || track->ClassID() != ClassID() || track->SuperClassID() != SuperClassID())
        return nullptr;
    auto* next = dynamic_cast<VectorConnection*>(track);
    return next && next->pblock ? next : nullptr;
}

void VectorConnection::GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method)
{
    MarkRead();
    // Without a block val is left as the caller set it, so callers should initialise it.
    if (!pblock || !val)
        return;
    if (KeptAt(t)) {
        MetRing();
        valid &= aheadValid;
        Output(aheadValue, val, method);
        return;
    }
    // While this connection is being evaluated the last read is passed over, and the call goes on
    // to ChainValue, which recognises the ring by the same flag.
    if (!evaluating && LastReadHolds(t)) {
        UseLastRead();
        valid &= lastValid;
        Output(lastValue, val, method);
        return;
    }
    NestedRead nested(this, t);
    VectorValue v;
    ChainValue(t, v, valid);
    Output(v, val, method);
}

bool VectorConnection::TwoWay()
{
    if (!pblock)
        return false;
    // The parameter is read again only if the block or its change stamp differs. The three kept
    // fields are set before Reindex, so a call to TwoWay from inside it finds them current and
    // does not recurse.
    if (twoWayBlock != pblock || twoWayStamp != pblock->ChangeStamp()) {
        twoWayBlock = pblock;
        twoWayStamp = pblock->ChangeStamp();
        twoWayKept = ParamOn(vc_two_way);
        // A change the connection did not hear (its block silent) reaches the readers' count here.
        Reindex();
    }
    return twoWayKept;
}

TimeValue VectorConnection::SourceReadTime(TimeValue t)
{
    Interval iv = FOREVER;
    return SourceTime(t, iv);
}

bool VectorConnection::KeepValue(TimeValue t)
{
    MarkRead();
    VectorValue v;
    Interval iv = FOREVER;
    ChainValue(t, v, iv);
    // ChainValue may already have stored this result as the last read; a second copy is then not
    // needed, and false says that the ahead fields were not filled.
    if (LastReadHolds(t))
        return false;  // kept as the last read
    aheadTime = t;
    aheadValid = iv;
    aheadValue = v;
    keptAhead = true;
    return true;
}

void VectorConnection::ChainValue(TimeValue t, VectorValue& v, Interval& valid)
{
    // The links from this controller down its chain of sources (connections of this class reading each other),
    // walked in a loop rather than a call per link, each read at its own shifted time. A link met while it is being
    // read already (a ring) reads no source: its weights on the unbound value are where the ring stops. The walk
    // ends at a link whose value is known (its last read holds, or a read further up keeps it).
    const ReadMarks since = MarksNow();
    ConnectionTarget::ChainLinks<VectorConnection> links;
    // The unbound value is set before the walk, so a link that ends it without a source still has
    // something defined to weigh, valid forever unless the link says otherwise.
    UnboundValue(v);
    Interval below = FOREVER;  // what v holds over, in the time the last link's source is read at
    VectorConnection* c = this;
    TimeValue tc = t;
    for (;;) {
        // The flag has to be sampled before links.Add, which is given the same flag to mark the
        // link as being read.
        const bool busy = c->evaluating;
        links.Add(c, tc, c->evaluating);
        auto& link = links.Back();
        if (busy) {
            MetRing();
            break;
        }
        if (!c->owner)
            break;
        if (!c->SourceHeld()) {
            // Read as no source only for now: the node may come back without a word to the connection.
            MetSleep();
            // A single instant is the narrowest span, so the result is not taken as good for any
            // other time.
            link.own = Interval(tc, tc);
            break;
        }
        link.ts = c->SourceTime(tc, link.own);
        if (VectorConnection* next = c->SourceConnection()) {
            if (next->KeptAt(link.ts)) {
                // Worked out already by a read further up (NestedRead): the chain is read no further down.
                MetRing();
                next->MarkRead();
                below = next->aheadValid;
                v = next->aheadValue;
                break;
            }
            if (!next->evaluating && next->LastReadHolds(link.ts)) {
                next->UseLastRead();
                next->MarkRead();
                below = next->lastValid;
                v = next->lastValue;
                break;
            }
            next->MarkRead();
            c = next;
            tc = link.ts;
            continue;
        }
        c->ReadSourceAt(link.ts, v, below);
        break;
    }
    // Back up the chain: each link weighs what its source gave, over the span its own time sees of the source's.
    for (size_t i = links.Size(); i-- > 0;) {
        auto& link = links[i];
        // The span is in the source's time and is moved by the link's shift before its own limits
        // are applied. For a link at time 100 that reads its source at 60, a source span of 50 to
        // 80 becomes 90 to 120.
        Interval iv = ConnectionTarget::ShiftBack(below, link.ts, link.t) & link.own;
        // Weigh comes before the value is noted, so that animated weights have narrowed iv by the
        // time it is stored as lastValid.
        link.connection->Weigh(link.t, v, iv);
        if (link.mark) {
            *link.mark = false;
            link.mark = nullptr;
        }
        // The marks in since were taken before the walk began. If NoteLastRead declines, lastValue
        // and lastValid keep what they held.
        if (link.connection->NoteLastRead(iv, since)) {
            link.connection->lastValue = v;
            link.connection->lastValid = iv;
        }
        below = iv;
    }
    valid &= below;
}

void VectorConnection::SetValue(TimeValue t, void* val, int commit, GetSetMethod method)
{
    if (mLocked || !pblock || !val || !ParamOn(vc_two_way) || writing)
        return;
    // Down a chain of two-way connections of this class (each one's source the next), each link's inverse is
    // worked in a loop rather than a call per link, at its own shifted time; the last link writes its source. A
    // link that takes no value (locked, one-way, or being written already: a ring) ends the write with nothing
    // written.
    ConnectionTarget::ChainLinks<VectorConnection> links;
    // From the first Inverse on, v points into this buffer, so later links read and write the same
    // storage. An Inverse must therefore copy its input before it fills out.
    VectorValue buffer;
    void* v = val;
    VectorConnection* c = this;
    TimeValue tc = t;
    for (;;) {
        links.Add(c, tc, c->writing);
        // The method goes in by reference: once a weighted link has turned a relative move into an
        // absolute position, all further links and the final write treat it as absolute.
        v = c->Inverse(tc, v, buffer, method);
        if (!c->owner || !c->SourceHeld())
            return;
        Interval scratch = FOREVER;
        tc = c->SourceTime(tc, scratch);
        VectorConnection* next = c->SourceConnection();
        if (!next) {
            c->WriteSourceAt(tc, v, commit, method);
            return;
        }
        // The next link's SetValue is not called, so its refusals are tested here. Its block needs
        // no test, as SourceConnection returns only connections that have one.
        if (next->mLocked || !next->ParamOn(vc_two_way) || next->writing)
            return;
        c = next;
    }
}

// ---------------------------------------------------------------- the dialog
void VectorConnection::EditTrackParamsFor(HWND parent, const MCHAR* title)
{
    if (!pblock)
        return;
    if (dialog) {
        dialog->LinkShow();
    } else if (VectorConnectionDialogMaker maker = DialogMaker()) {
        dialog = maker(this, pblock, parent, title ? title : L"");
        if (dialog) {
            dialog->LinkRefreshTarget();
            dialog->LinkShow();
        }
    }
    // The pick comes after the dialog is shown, so that the dialog's window can serve as its
    // parent. The flag is cleared even when a source exists, so this automatic pick is offered
    // once at most.
    if (firstEdit) {
        firstEdit = 0;
        if (!owner)
            PickSourceTrack();
    }
}

void VectorConnection::UpdateDialog()
{
    if (pblock && dialog) {
        dialog->LinkUpdateAllParams();
        dialog->LinkRefreshTarget();
    }
}

// ---------------------------------------------------------------- PositionConnection
PositionConnection::PositionConnection(BOOL loading) : VectorConnection(loading)
{
    // A loading controller gets no block here. For a new one undo recording is suspended until the
    // end of these braces, so making the block leaves no undo step of its own.
    if (!loading) {
        OrvaneSDK::HoldSuspend noUndo;
        GetPositionConnectionDesc()->MakeAutoParamBlocks(this);
    }
}

ClassDesc2* PositionConnection::Descriptor() { return GetPositionConnectionDesc(); }

// Point3 controllers are accepted too, as they carry the same three floats as a position.
bool PositionConnection::AcceptsController(SClass_ID s)
{
    return s == CTRL_POSITION_CLASS_ID || s == CTRL_POINT3_CLASS_ID;
}

TrackViewFilter& PositionConnection::Filter() { return VectorConnectionFilter(CTRL_POSITION_CLASS_ID); }

void PositionConnection::UnboundValue(VectorValue& v) { v.p = Point3(0.0f, 0.0f, 0.0f); }

void PositionConnection::ReadSourceAt(TimeValue ts, VectorValue& v, Interval& valid)
{
    // On return without a source v keeps what the caller put there, which in ChainValue is the
    // unbound value.
    if (!pblock || !owner)
        return;
    ConnectionTarget::ReadPoint3(owner, GetSourceIndex(), ts, v.p, valid);
}

void PositionConnection::WriteSourceAt(TimeValue ts, void* val, int commit, GetSetMethod method)
{
    if (!pblock || !owner)
        return;
    // Here val is a Point3 for both methods; for a relative write it is the move. In Output, by
    // contrast, a relative val is a Matrix3.
    ConnectionTarget::WritePoint3(owner, GetSourceIndex(), ts, *static_cast<Point3*>(val), commit, method);
}

void PositionConnection::Weigh(TimeValue t, VectorValue& v, Interval& valid)
{
    if (!ParamOn(vc_use_weight))
        return;
    // Each axis is scaled alone and each weight read narrows valid. For example (10, 20, 30) with
    // weights 0.5, 1 and 2 gives (5, 20, 60).
    for (int a = 0; a < 3; ++a) {
        const float w = Weight(a, t, &valid);
        const float p = v.p[a] * w;
        // A weight far out can take a finite coordinate past the floats: held at the largest float.
        v.p[a] = std::isfinite(p) ? p : FiniteFloatOf(static_cast<double>(v.p[a]) * w);
    }
}

void PositionConnection::Output(const VectorValue& v, void* val, GetSetMethod method)
{
    // A relative read is handed the parent matrix and applies the position inside that space; an
    // absolute read overwrites a Point3.
    if (method == CTRL_RELATIVE)
        static_cast<Matrix3*>(val)->PreTranslate(v.p);
    else
        *static_cast<Point3*>(val) = v.p;
}

void* PositionConnection::Inverse(TimeValue t, void* val, VectorValue& out, GetSetMethod& method)
{
    Point3 p = *static_cast<Point3*>(val);
    // With weights off the value and the method pass through unchanged, so a relative move stays a
    // relative move.
    if (ParamOn(vc_use_weight)) {
        // The weighted value at t plus the move gives the position wanted, which is then divided
        // like an absolute one. With a current value of 4, a move of 2 and a weight of 0.5, the
        // wanted 6 becomes 12 for the source, and 12 * 0.5 reads back as 6.
        if (method == CTRL_RELATIVE) {
            Point3 cur(0.0f, 0.0f, 0.0f);
            Interval iv = FOREVER;
            GetValue(t, &cur, iv, CTRL_ABSOLUTE);
            p += cur;
            method = CTRL_ABSOLUTE;
        }
        for (int a = 0; a < 3; ++a) {
            float w = Weight(a, t, nullptr);
            // This keeps a weight of 0 from dividing by zero: a wanted 2 becomes 2000 for the
            // source. Such an axis does not read back what was written, since Weigh still uses the
            // real weight.
            if (std::fabs(w) <= 0.001f)
                w = 0.001f;
            p[a] /= w;
        }
    }
    out.p = p;
    return &out.p;
}
