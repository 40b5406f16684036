#include "controllers/twistposesrotation.h"

#include "maths.h"
#include "registry.h"
#include "stringtable.h"

#include <orvane/hold.h>

using namespace Veltrik::TwistPoses;

namespace {

class TwistPosesRotationClassDesc : public Veltrik::RegistryClassDesc {
public:
    TwistPosesRotationClassDesc() : RegistryClassDesc(55) {}
    Animatable* Create(BOOL loading) override { return new TwistPosesRotation(loading); }
};

NodeValidator& RotationValidator()
{
    static NodeValidator validator;
    return validator;
}

ParamBlockDesc2& RotationBlockDesc()
{
    static ParamBlockDesc2 desc(BlockBuilder(GetTwistPosesRotationDesc(), &RotationValidator()));
    return desc;
}

FPInterfaceDesc& RotationInterfaceDesc()
{
    static FPInterfaceDesc desc(InterfaceBuilder(ITWISTPOSESROTATION_INTERFACE_ID, GetTwistPosesRotationDesc()));
    return desc;
}

struct RegisterDescriptors {
    RegisterDescriptors()
    {
        RotationBlockDesc();
        RotationInterfaceDesc();
    }
} registerDescriptors;

}  // namespace

ClassDesc2* GetTwistPosesRotationDesc()
{
    static TwistPosesRotationClassDesc desc;
    return &desc;
}

FPInterfaceDesc* ITwistPosesRotation::GetDesc() { return &RotationInterfaceDesc(); }

TwistPosesRotation::TwistPosesRotation(BOOL loading)
{
    RotationBlockDesc();
    RotationInterfaceDesc();
    if (loading)
        return;
    OrvaneSDK::HoldSuspend noUndo;
    GetTwistPosesRotationDesc()->MakeAutoParamBlocks(this);
}

TwistPosesRotation::~TwistPosesRotation()
{
    CloseDialog(dlg);
    DeleteAllRefsFromMe();
}

bool TwistPosesRotation::AddPose() { return Veltrik::TwistPoses::AddPose(pblock, dlg); }
bool TwistPosesRotation::SetPose(int index) { return Veltrik::TwistPoses::SetPose(pblock, index); }
bool TwistPosesRotation::DeletePose(int index) { return Veltrik::TwistPoses::DeletePose(pblock, index, dlg); }
bool TwistPosesRotation::SelectPose(int index) { return Veltrik::TwistPoses::SelectPose(pblock, index, dlg); }
bool TwistPosesRotation::NextPose() { return Veltrik::TwistPoses::NextPose(pblock, dlg); }
bool TwistPosesRotation::PrevPose() { return Veltrik::TwistPoses::PrevPose(pblock, dlg); }
void TwistPosesRotation::SetPoseOnTarget(int index) { Veltrik::TwistPoses::SetPoseOnTarget(pblock, index); }
Matrix3 TwistPosesRotation::GetTargetTM(TimeValue t, Interval& valid)
{
    return Veltrik::TwistPoses::GetTargetTM(pblock, t, valid);
}
Matrix3 TwistPosesRotation::GetPoseTM(int index) { return Veltrik::TwistPoses::GetPoseTM(pblock, index); }
void TwistPosesRotation::SetTargetTM(TimeValue t, const Matrix3& relative)
{
    Veltrik::TwistPoses::SetTargetTM(pblock, t, relative);
}
void TwistPosesRotation::UpdateTrackDlg()
{
    if (pblock && dlg)
        dlg->UpdateWidgets();
}
void TwistPosesRotation::DialogGone(DialogLink* d)
{
    if (dlg == d)
        dlg = nullptr;
}

BaseInterface* TwistPosesRotation::GetInterface(Interface_ID id)
{
    if (id == ITWISTPOSESROTATION_INTERFACE_ID)
        return static_cast<ITwistPosesRotation*>(this);
    if (BaseInterface* mixin = ITwistPosesRotation::FPMixinInterface::GetInterface(id))
        return mixin;
    return Control::GetInterface(id);
}

void* TwistPosesRotation::GetInterface(ULONG id)
{
    if (id == I_LOCKED)
        return static_cast<ILockedTrackImp*>(this);
    return Control::GetInterface(id);
}

void TwistPosesRotation::GetClassName(WStr& s)
{
    const MCHAR* name = GetString(906);
    s = name ? name : L"Twist Poses Rotation";
}

WStr TwistPosesRotation::SubAnimName(int)
{
    const MCHAR* s = GetString(42);
    return s ? WStr(s) : WStr();
}

void TwistPosesRotation::EditTrackParams(TimeValue, ParamDimensionBase*, const MCHAR* pname, HWND hParent,
                                         IObjParam*, DWORD)
{
    Veltrik::TwistPoses::EditTrackParams(this, this, pblock, GetLocked(true), dlg, hParent, pname);
}

int TwistPosesRotation::TrackParamsType() { return GetLocked(true) ? kTrackParamsNone : kTrackParamsWhole; }

IParamBlock2* TwistPosesRotation::GetParamBlockByID(BlockID id)
{
    return pblock && pblock->ID() == id ? pblock : nullptr;
}

void TwistPosesRotation::SetReference(int, RefTargetHandle rtarg)
{
    pblock = dynamic_cast<IParamBlock2*>(rtarg);
    if (!pblock)
        CloseDialog(dlg);
}

IOResult TwistPosesRotation::Save(ISave* isave) { return SaveLock(isave, mLocked); }
IOResult TwistPosesRotation::Load(ILoad* iload) { return LoadLock(iload, mLocked); }

RefResult TwistPosesRotation::NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID& partID,
                                               RefMessage message, BOOL)
{
    return Veltrik::TwistPoses::NotifyRefChanged(pblock, dlg, hTarget, partID, message);
}

RefTargetHandle TwistPosesRotation::Clone(RemapDir& remap)
{
    auto* c = new TwistPosesRotation(TRUE);
    c->ReplaceReference(0, remap.CloneRef(pblock));
    CloneControl(c, remap);
    BaseClone(this, c, remap);
    return c;
}

Quat TwistPosesRotation::Evaluate(TimeValue t, Interval& valid)
{
    int axis = pblock->GetInt(tp_axis, t);
    if (axis < 0 || axis > 2)
        axis = 0;  // outside the range (a damaged block): X
    const Matrix3 R = Veltrik::TwistPoses::GetTargetTM(pblock, t, valid);
    const Quat own = OrthoMatrixToQuat(R);
    Quat q = own;
    if (pblock->Count(tp_poses) > 0) {
        const PoseBlend blend = BlendPoses(pblock, R, axis);
        // The target's rotation with its own twist removed; a degenerate frame (up along the axis) keeps the
        // target's rotation as it is.
        Matrix3 frame;
        if (BuildPoseFrame(R, blend.up, axis, frame))
            q = Quat(frame);
        q = AxisRotation(axis, blend.twist) * q;
        float weight = 1.0f;
        pblock->GetValue(tp_weight, t, weight, valid);
        q = SlerpClosest(own, q, weight);
    }
    float offset = 0.0f;
    pblock->GetValue(tp_offset, t, offset, valid);
    return AxisRotation(axis, offset) * q;
}

void TwistPosesRotation::GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method)
{
    if (!pblock || !val)
        return;
    const Quat q = Evaluate(t, valid);
    if (method == CTRL_RELATIVE)
        SetTMRotation(q, *static_cast<Matrix3*>(val));
    else
        *static_cast<Quat*>(val) = q;
}
