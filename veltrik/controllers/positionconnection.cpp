#include "controllers/positionconnection.h"

#include "controllers/connectiontarget.h"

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

constexpr USHORT kLockChunk = 0x0000;

WStr Text(UINT id)
{
    const MCHAR* s = GetString(id);
    return s ? WStr(s) : WStr();
}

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
    auto* desc = new ParamBlockDesc2(
        PBBuilder(0, L"params", 42, cd, P_AUTO_CONSTRUCT)
            .RefNo(VectorConnection::kRefParams)
            .Strings([](int id) { return GetString(static_cast<UINT>(id)); })
            .Param(VectorConnection::vc_track_subanim, L"", TYPE_INT, P_RESET_DEFAULT, 119).Default(0)
            .Param(VectorConnection::vc_two_way, L"two_way", TYPE_BOOL, P_RESET_DEFAULT, 120).Default(FALSE)
            .Param(VectorConnection::vc_use_weight, L"use_weight", TYPE_BOOL, P_RESET_DEFAULT, 805).Default(FALSE)
            .Param(VectorConnection::vc_weight_x, L"weight_x", TYPE_PCNT_FRAC, P_ANIMATABLE | P_RESET_DEFAULT, 810)
            .Default(1.0f).Range(-1e30f, 1e30f)
            .Param(VectorConnection::vc_weight_y, L"weight_y", TYPE_PCNT_FRAC, P_ANIMATABLE | P_RESET_DEFAULT, 811)
            .Default(1.0f).Range(-1e30f, 1e30f)
            .Param(VectorConnection::vc_weight_z, L"weight_z", TYPE_PCNT_FRAC, P_ANIMATABLE | P_RESET_DEFAULT, 812)
            .Default(1.0f).Range(-1e30f, 1e30f)
            .Param(VectorConnection::vc_use_time_offset, L"use_time_offset", TYPE_BOOL, P_RESET_DEFAULT, 675)
            .Default(FALSE)
            .Param(VectorConnection::vc_time_offset, L"time_offset", TYPE_FLOAT, P_ANIMATABLE | P_RESET_DEFAULT, 676)
            .Default(0.0f).Range(-1e30f, 1e30f));
    made.emplace_back(desc);
    return *desc;
}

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
        const Value target = v ? *v : Value::Undefined();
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

VectorConnection::~VectorConnection()
{
    CloseDialog();
    DeleteAllRefsFromMe();
}

void VectorConnection::SetDialogMaker(VectorConnectionDialogMaker maker) { DialogMaker() = maker; }

void VectorConnection::CloseDialog()
{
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

BaseInterface* VectorConnection::GetInterface(Interface_ID id)
{
    const Class_ID cid = ClassID();
    if (id == Interface_ID(cid.PartA(), cid.PartB()))
        return static_cast<IVectorConnection*>(this);
    if (BaseInterface* mixin = IVectorConnection::FPMixinInterface::GetInterface(id))
        return mixin;
    return Control::GetInterface(id);
}

void* VectorConnection::GetInterface(ULONG id)
{
    if (id == I_KEYCONTROL || id == I_KEYCONTROL2) {
        if (Animatable* src = GetSourceTrack())
            return src->GetInterface(id);
        return Control::GetInterface(id);
    }
    if (id == I_LOCKED)
        return static_cast<ILockedTrackImp*>(this);
    return Control::GetInterface(id);
}

// ---------------------------------------------------------------- parameters
bool VectorConnection::ParamOn(ParamID id)
{
    if (!pblock)
        return false;
    Interval iv = FOREVER;
    int v = 0;
    pblock->GetValue(id, 0, v, iv);
    return v != 0;
}

int VectorConnection::GetSourceIndex()
{
    if (!pblock)
        return -1;
    Interval iv = FOREVER;
    int v = 0;
    pblock->GetValue(vc_track_subanim, 0, v, iv);
    return v;
}

TimeValue VectorConnection::SourceTime(TimeValue t, Interval& valid)
{
    if (!pblock || !ParamOn(vc_use_time_offset))
        return t;
    float secs = 0.0f;
    pblock->GetValue(vc_time_offset, t, secs, valid);
    const double ticks = static_cast<double>(secs) * TIME_TICKSPERSEC;
    // Truncated toward zero; an offset beyond the range of time values is held at its end.
    if (!std::isfinite(ticks))
        return t;
    const double shifted = static_cast<double>(t) + std::trunc(ticks);
    if (shifted > 2147483000.0)
        return 2147483000;
    if (shifted < -2147483000.0)
        return -2147483000;
    return static_cast<TimeValue>(shifted);
}

float VectorConnection::Weight(int axis, TimeValue t, Interval* valid)
{
    if (!pblock || axis < 0 || axis > 2)
        return 1.0f;
    Interval scratch = FOREVER;
    float w = 1.0f;
    pblock->GetValue(static_cast<ParamID>(vc_weight_x + axis), t, w, valid ? *valid : scratch);
    return w;
}

// ---------------------------------------------------------------- the source
Animatable* VectorConnection::SourceSub(SClass_ID sclass, SClass_ID sclass2)
{
    return ConnectionTarget::TrackControl(owner, GetSourceIndex(), sclass, sclass2);
}

bool VectorConnection::SetSourceTrack(ReferenceTarget* o, int subNum)
{
    if (o && (!ConnectionTarget::IsValidSubNum(o, subNum) || WouldLoop(o, subNum)))
        return false;
    ReplaceReference(kRefOwner, o);
    if (pblock)
        pblock->SetValue(vc_track_subanim, 0, o ? subNum : 0);
    return true;
}

Animatable* VectorConnection::GetSourceTrack()
{
    if (!pblock || !owner || !ParamOn(vc_two_way))
        return nullptr;
    const int i = GetSourceIndex();
    if (!ConnectionTarget::IsValidSubNum(owner, i))
        return nullptr;
    return owner->SubAnim(i);
}

bool VectorConnection::WouldLoop(ReferenceTarget* o, int subNum)
{
    return ConnectionTarget::ChainLoops(this, o, subNum, [](Animatable* track, ReferenceTarget*& owner, int& index) {
        auto* next = dynamic_cast<VectorConnection*>(track);
        if (!next)
            return false;
        owner = next->owner;
        index = next->GetSourceIndex();
        return true;
    });
}

BOOL VectorConnection::SetTrack(const Value& target, ReferenceTarget* from)
{
    using OrvaneSDK::Script::RuntimeError;
    if (!pblock)
        return FALSE;
    ReferenceTarget* newOwner = nullptr;
    int index = -1;
    const bool isObject = target.IsObject();
    const bool isSubAnim = isObject && target.AsObject()->ClassName() == L"SubAnim";
    if (isObject && !isSubAnim && dynamic_cast<Control*>(Bridge::ToAnimatable(target))) {
        auto* c = dynamic_cast<Control*>(Bridge::ToAnimatable(target));
        if (!AcceptsController(c->SuperClassID()))
            throw RuntimeError(Text(WrongControllerString()), target);
        Animatable* found = nullptr;
        if (!ConnectionTarget::FindControlOwner(c, from, found, index))
            throw RuntimeError(Text(314), target);
        if (!found->IsRefMaker() || !found->IsRefTarget())
            return FALSE;
        newOwner = dynamic_cast<ReferenceTarget*>(found);
        if (!newOwner)
            return FALSE;
    } else if (isSubAnim) {
        if (target.AsObject()->IsDeleted())
            throw OrvaneSDK::Script::DeletedObjectError(target);
        OrvaneSDK::Script::Engine& engine = OrvaneSDK::Script::Engine::Current();
        Value parent, idx;
        target.AsObject()->GetProperty(engine, L"parent", parent);
        target.AsObject()->GetProperty(engine, L"index", idx);
        Animatable* p = Bridge::ToAnimatable(parent);
        if (!p || !idx.IsNumber())
            throw RuntimeError(Text(WrongSubAnimString()), target);
        index = idx.ToInt() - 1;
        Animatable* track = ConnectionTarget::IsValidSubNum(p, index) ? p->SubAnim(index) : nullptr;
        if (!Filter().proc(track, p, index))
            throw RuntimeError(Text(WrongSubAnimString()), target);
        newOwner = dynamic_cast<ReferenceTarget*>(p);
        if (!newOwner)
            return FALSE;
    } else {
        throw RuntimeError(Text(316), target);
    }
    if (WouldLoop(newOwner, index))
        throw RuntimeError(Text(317), target);
    theHold.Begin();
    ReplaceReference(kRefOwner, newOwner);
    pblock->SetValue(vc_track_subanim, 0, index);
    theHold.Accept(Text(UndoLabelString()));
    return TRUE;
}

Value VectorConnection::GetTarget(BOOL asController)
{
    if (!pblock || !owner)
        return Value::Undefined();
    const int i = GetSourceIndex();
    if (!ConnectionTarget::IsValidSubNum(owner, i) || !owner->SubAnim(i))
        return Value::Undefined();
    return asController ? Bridge::FromAnimatable(owner->SubAnim(i)) : Bridge::FromSubAnim(owner, i);
}

void VectorConnection::PickSourceTrack()
{
    if (!pblock)
        return;
    Interface* ip = GetCOREInterface();
    HWND parent = dialog ? dialog->LinkWindow() : 0;
    TrackViewPick pick;
    if (!ip->TrackViewPickDlg(parent, &pick, &Filter()))
        return;
    if (!pick.anim || !AcceptsController(pick.anim->SuperClassID()))
        return;
    if (WouldLoop(pick.client, pick.subNum)) {
        const WStr text = Text(496), caption = Text(497);
        ::MessageBoxW(parent, text.c_str(), caption.c_str(), 0x1030);
        return;
    }
    theHold.Begin();
    ReplaceReference(kRefOwner, pick.client);
    pblock->SetValue(vc_track_subanim, ip->GetTime(), pick.subNum);
    theHold.Accept(Text(UndoLabelString()));
    ip->RedrawViews(ip->GetTime());
}

// ---------------------------------------------------------------- sub-animatables: standing in for the source
Animatable* VectorConnection::SubAnim(int i)
{
    if (i == 0)
        return GetSourceTrack();
    if (i == 1 && pblock && (ParamOn(vc_use_weight) || ParamOn(vc_use_time_offset)))
        return pblock;
    return nullptr;
}

WStr VectorConnection::SubAnimName(int i)
{
    if (i == 0)
        return Text(129);
    if (i == 1)
        return Text(42);
    return WStr();
}

BOOL VectorConnection::AssignController(Animatable* control, int subAnim)
{
    if (subAnim == 0 && owner && ParamOn(vc_two_way))
        return owner->AssignController(control, GetSourceIndex());
    return FALSE;
}

BOOL VectorConnection::CanAssignController(int subAnim)
{
    if (subAnim == 0 && owner && ParamOn(vc_two_way))
        return owner->CanAssignController(GetSourceIndex());
    return FALSE;
}

BOOL VectorConnection::IsLeaf()
{
    if (Animatable* src = GetSourceTrack())
        if (auto* c = static_cast<Control*>(src->GetInterface(I_CONTROL)))
            return c->IsLeaf();
    return TRUE;
}

int VectorConnection::GetORT(int type)
{
    if (Animatable* src = GetSourceTrack())
        if (auto* c = static_cast<Control*>(src->GetInterface(I_CONTROL)))
            return c->GetORT(type);
    return ORT_CONSTANT;
}

void VectorConnection::SetORT(int ort, int type)
{
    if (Animatable* src = GetSourceTrack())
        if (auto* c = static_cast<Control*>(src->GetInterface(I_CONTROL)))
            c->SetORT(ort, type);
}

void VectorConnection::EnableORTs(BOOL enable)
{
    if (Animatable* src = GetSourceTrack())
        if (auto* c = static_cast<Control*>(src->GetInterface(I_CONTROL)))
            c->EnableORTs(enable);
}

// ---------------------------------------------------------------- references
RefTargetHandle VectorConnection::GetReference(int i)
{
    if (i == kRefParams)
        return pblock;
    if (i == kRefOwner)
        return owner;
    return nullptr;
}

void VectorConnection::SetReference(int i, RefTargetHandle rtarg)
{
    if (i == kRefParams) {
        auto* pb = dynamic_cast<IParamBlock2*>(rtarg);
        if (!pb)
            CloseDialog();
        pblock = pb;
    } else if (i == kRefOwner) {
        owner = rtarg;
    }
}

BOOL VectorConnection::IsRealDependency(ReferenceTarget* rtarg)
{
    return rtarg && rtarg == owner && rtarg != pblock ? FALSE : TRUE;
}

BOOL VectorConnection::ShouldPersistWeakRef(RefTargetHandle rtarg) { return rtarg && rtarg == owner ? TRUE : FALSE; }

IOResult VectorConnection::Save(ISave* isave)
{
    ULONG written = 0;
    const unsigned char locked = mLocked ? 1 : 0;
    isave->BeginChunk(kLockChunk);
    const IOResult res = isave->Write(&locked, 1, &written);
    isave->EndChunk();
    return res;
}

IOResult VectorConnection::Load(ILoad* iload)
{
    IOResult res = IO_OK;
    while ((res = iload->OpenChunk()) == IO_OK) {
        if (iload->CurChunkID() == kLockChunk) {
            unsigned char locked = 0;
            ULONG read = 0;
            res = iload->Read(&locked, 1, &read);
            if (res != IO_OK || read != 1 || locked > 1)
                return IO_ERROR;
            mLocked = locked != 0;
        }
        res = iload->CloseChunk();
        if (res != IO_OK)
            return res;
    }
    return res == IO_END ? IO_OK : res;
}

RefResult VectorConnection::NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID& partID,
                                             RefMessage message, BOOL)
{
    if (!hTarget || hTarget != pblock)
        return REF_SUCCEED;
    switch (message) {
    case REFMSG_CHANGE:
        if (dialog) {
            const ParamID id = pblock->LastNotifyParamID();
            dialog->LinkUpdateParam(id);
            if (id == vc_track_subanim || id == vc_two_way || id == vc_use_weight || id == vc_use_time_offset) {
                UpdateDialog();
                NotifyDependents(FOREVER, 0, REFMSG_SUBANIM_STRUCTURE_CHANGED);
            }
        }
        return REF_SUCCEED;
    case REFMSG_REF_DELETED:
        if (dialog && dialog->LinkIsSender(partID)) {
            dialog->LinkDetach();
            dialog = nullptr;
            return REF_STOP;
        }
        return REF_SUCCEED;
    case REFMSG_WANT_SHOWPARAMLEVEL:
        if (partID)
            *reinterpret_cast<BOOL*>(partID) = GetSourceTrack() ? TRUE : FALSE;
        return REF_FAIL;
    default:
        return REF_SUCCEED;
    }
}

RefTargetHandle VectorConnection::Clone(RemapDir& remap)
{
    VectorConnection* c = MakeEmpty();
    c->firstEdit = 0;
    c->ReplaceReference(kRefParams, remap.CloneRef(pblock));
    if (owner) {
        c->ReplaceReference(kRefOwner, owner);
        remap.AddPostPatchProc(new ConnectionTarget::ConnectionPostPatch(c, kRefOwner), true);
    }
    c->mLocked = mLocked;
    CloneControl(c, remap);
    BaseClone(this, c, remap);
    return c;
}

// ---------------------------------------------------------------- values
void VectorConnection::GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method)
{
    if (!pblock || !val)
        return;
    if (evaluating) {
        // Read again while reading: a ring of connections reading each other. The ring contributes no source
        // value this time round, so the evaluation ends instead of recursing.
        ringPass = true;
        EvalValue(t, val, valid, method);
        ringPass = false;
        return;
    }
    evaluating = true;
    try {
        EvalValue(t, val, valid, method);
    } catch (...) {
        evaluating = false;
        throw;
    }
    evaluating = false;
}

void VectorConnection::SetValue(TimeValue t, void* val, int commit, GetSetMethod method)
{
    if (mLocked || !pblock || !val || !ParamOn(vc_two_way) || writing)
        return;
    writing = true;
    try {
        WriteBack(t, val, commit, method);
    } catch (...) {
        writing = false;
        throw;
    }
    writing = false;
}

// ---------------------------------------------------------------- the dialog
void VectorConnection::EditTrackParams(TimeValue, ParamDimensionBase*, const MCHAR* pname, HWND hParent, IObjParam*,
                                       DWORD)
{
    if (GetLocked(true))
        return;
    EditTrackParamsFor(hParent, pname);
}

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
    if (!loading) {
        OrvaneSDK::HoldSuspend noUndo;
        GetPositionConnectionDesc()->MakeAutoParamBlocks(this);
    }
}

ClassDesc2* PositionConnection::Descriptor() { return GetPositionConnectionDesc(); }

bool PositionConnection::AcceptsController(SClass_ID s)
{
    return s == CTRL_POSITION_CLASS_ID || s == CTRL_POINT3_CLASS_ID;
}

TrackViewFilter& PositionConnection::Filter() { return VectorConnectionFilter(CTRL_POSITION_CLASS_ID); }

void PositionConnection::GetSourceValue(TimeValue t, void* val, Interval& valid)
{
    if (!pblock || !owner)
        return;
    const TimeValue ts = SourceTime(t, valid);
    ConnectionTarget::ReadPoint3(owner, GetSourceIndex(), ts, *static_cast<Point3*>(val), valid);
}

void PositionConnection::SetSourceValue(TimeValue t, void* val, int commit, GetSetMethod method)
{
    if (!pblock || !owner)
        return;
    Interval scratch = FOREVER;
    const TimeValue ts = SourceTime(t, scratch);
    ConnectionTarget::WritePoint3(owner, GetSourceIndex(), ts, *static_cast<Point3*>(val), commit, method);
}

void PositionConnection::EvalValue(TimeValue t, void* val, Interval& valid, GetSetMethod method)
{
    Point3 p(0.0f, 0.0f, 0.0f);
    if (!ringPass)
        GetSourceValue(t, &p, valid);
    if (ParamOn(vc_use_weight)) {
        p.x *= Weight(0, t, &valid);
        p.y *= Weight(1, t, &valid);
        p.z *= Weight(2, t, &valid);
    }
    if (method == CTRL_RELATIVE)
        static_cast<Matrix3*>(val)->PreTranslate(p);
    else
        *static_cast<Point3*>(val) = p;
}

void PositionConnection::WriteBack(TimeValue t, void* val, int commit, GetSetMethod method)
{
    Point3 p = *static_cast<Point3*>(val);
    if (ParamOn(vc_use_weight)) {
        if (method == CTRL_RELATIVE) {
            Point3 cur(0.0f, 0.0f, 0.0f);
            Interval iv = FOREVER;
            GetValue(t, &cur, iv, CTRL_ABSOLUTE);
            p += cur;
            method = CTRL_ABSOLUTE;
        }
        for (int a = 0; a < 3; ++a) {
            float w = Weight(a, t, nullptr);
            if (std::fabs(w) <= 0.001f)
                w = 0.001f;
            p[a] /= w;
        }
    }
    SetSourceValue(t, &p, commit, method);
}
