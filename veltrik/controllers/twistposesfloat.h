// Twist poses: controllers that measure (TwistPosesFloat) or correct (TwistPosesRotation) the twist of a target node
// about one of its own axes in pose space.
//
// A table of stored poses, each the target's transform relative to a reference (its parent, a reference node or the
// world) plus a twist value of its own, says what an untwisted target looks like for every direction its axis can
// point in. The poses whose axis lies within 90 degrees of the target's axis are blended (weight 1 at 0 degrees,
// falling to 0 at 90) into a reference frame; when none does, the closest pose alone counts (the lower index of
// equally close ones). TwistPosesFloat answers the target's rotation about its axis measured from that frame plus the
// blended stored twist, times weight, plus offset (radians).
//
// This header holds what both controllers share: the parameter ids, the pose maths, the pose operations (each one
// undo step "Parameter Change"), the script interface ITwistPoses ("interface": AddPose, SetPose, DeletePose) and the
// link to the track dialog, which the dialog's own file provides, and the controller base Controller with all the
// host virtuals the two answer alike.
#pragma once

#include "paramreads.h"

#include <orvane/control.h>
#include <orvane/fpublish.h>
#include <orvane/paramblock.h>

#include <vector>

class INode;
class ITwistPoses;

inline constexpr Class_ID TWISTPOSESFLOAT_CLASS_ID(0x45596D56, 0x1E847B65);
inline constexpr Class_ID TWISTPOSESROTATION_CLASS_ID(0x45596D56, 0x1E847B66);
// The ids of the script interfaces equal the class ids.
inline constexpr Interface_ID ITWISTPOSESFLOAT_INTERFACE_ID(0x45596D56, 0x1E847B65);
inline constexpr Interface_ID ITWISTPOSESROTATION_INTERFACE_ID(0x45596D56, 0x1E847B66);

namespace Veltrik::TwistPoses {

// TrackParamsType answers: no dialog, or a dialog of its own for the whole track.
inline constexpr int kTrackParamsNone = 0;
inline constexpr int kTrackParamsWhole = 2;

// Parameters of block 0 ("params"), the same for both controllers.
enum ParamIDs : ParamID {
    tp_target_node = 0,
    tp_local_reference_node = 1,
    tp_use_parent = 2,
    tp_axis = 3,         // 0 X, 1 Y, 2 Z
    tp_local_world = 4,  // 0 Local, 1 World
    tp_poses = 5,        // Matrix3 table: the relative transforms of the poses
    tp_twists = 6,       // angle table: the twist stored with each pose (missing entries count as 0)
    tp_offset = 7,
    tp_weight = 8,
    tp_selpose = 9,  // the pose selected in the dialog
};

// The axis whose row carries the up direction of a pose: X -> Z, Y -> X, Z -> Y.
int ReferenceAxis(int axis);

// The blended reference of a relative transform R measured about axis a.
struct PoseBlend {
    Point3 up;           // the blended row of the reference axis (zero without poses)
    float twist = 0.0f;  // the blended stored twist
    int poses = 0;       // the number of poses
};
PoseBlend BlendPoses(IParamBlock2* pb, const Matrix3& R, int axis);
// What one pose gives the blend: its up row, its twist, its angle to the target's axis and its weight.
struct PoseWork {
    Point3 up;
    float twist = 0.0f;
    float angle = 0.0f;
    float weight = 0.0f;
};
// The rotation frame of R's axis a with the blended up direction on the reference axis; false (and the identity)
// when the frame is degenerate: no up direction, or one parallel to the axis, or a zero axis.
bool BuildPoseFrame(const Matrix3& R, const Point3& up, int axis, Matrix3& frame);
// The rotation of R about its axis a measured from frame (radians in (-pi, pi]).
float MeasureTwist(const Matrix3& R, const Matrix3& frame, int axis);
// The quaternion of a rotation by angle about axis a (QuatRotationX/Y/Z).
Quat AxisRotation(int axis, float angle);

// The target's transform relative to the reference at t (identity without a target), narrowing valid.
Matrix3 GetTargetTM(IParamBlock2* pb, TimeValue t, Interval& valid);

// What an evaluation reads of the block, kept while the block's change stamp stays (paramreads.h): the nodes, the
// switches, offset and weight, and every pose and twist. Each read answers what the block's typed read of the
// same entry answers (entries with a controller are read through the block), so an evaluation from the kept reads
// equals one from the block. Update takes them again when the block is another one or changed; the blend's work
// tables are kept too, so that an evaluation allocates nothing.
class PoseReads {
public:
    void Update(IParamBlock2* pb);
    // As GetTargetTM, BlendPoses and the block's axis, offset and weight reads, from the kept reads of pb.
    Matrix3 TargetTM(IParamBlock2* pb, TimeValue t, Interval& valid) const;
    PoseBlend Blend(IParamBlock2* pb, const Matrix3& R, int axis) const;
    int Axis(IParamBlock2* pb, TimeValue t) const { return axis.Value(pb, t, 0); }
    int PoseCount() const { return static_cast<int>(poses.size()); }
    void Offset(IParamBlock2* pb, TimeValue t, float& v, Interval& valid) const { offset.Get(pb, t, v, valid); }
    void Weight(IParamBlock2* pb, TimeValue t, float& v, Interval& valid) const { weight.Get(pb, t, v, valid); }

private:
    BlockReads block;
    KeptParam<INode*> target, reference;
    KeptParam<int> useParent, axis, localWorld;
    KeptParam<float> offset, weight;
    std::vector<KeptParam<Matrix3>> poses;
    std::vector<KeptParam<float>> twists;
    mutable std::vector<PoseWork> work;
};
// Pose index, or the identity when index is not that of a pose.
Matrix3 GetPoseTM(IParamBlock2* pb, int index);
// Turns the target so that its relative transform takes the rotation of relative (its position stays).
void SetTargetTM(IParamBlock2* pb, TimeValue t, const Matrix3& relative);

// The validators of the node parameters: a node that depends on the controller would close a loop.
class NodeValidator : public PBValidator {
public:
    BOOL Validate(PB2Value&) override { return FALSE; }
    BOOL Validate(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex) override;
};

// Builds block 0 for a controller class.
PBBuilder BlockBuilder(ClassDesc2* cd, PBValidator* validator);
// Builds the script interface descriptor for a controller class.
FPInterfaceBuilder InterfaceBuilder(Interface_ID id, ClassDesc2* cd);

// ---------------------------------------------------------------- the track dialog link
// What a controller needs of its open track dialog. The dialog's file installs the factory that opens one; without
// it EditTrackParams opens nothing.
class DialogLink {
public:
    virtual ~DialogLink() = default;
    virtual void UpdateWidgets() = 0;
    virtual void UpdateParam(ParamID id) = 0;
    virtual void ShowDlg() = 0;
    // Closes the dialog without telling the controller (it forgets the link itself).
    virtual void CloseDlg() = 0;
    // The part id of the REFMSG_REF_DELETED notice the dialog sends when the user closes it.
    virtual PartID ClosingPartID() const = 0;
};
// controller: the controller's pose operations; owner: the controller as an animatable (class name, ini keys).
using DialogFactory = DialogLink* (*)(ITwistPoses* controller, ReferenceTarget* owner, IParamBlock2* pb,
                                      HWND parent, const MCHAR* title);
void SetDialogFactory(DialogFactory factory);
DialogFactory GetDialogFactory();

// The shared parts of the host virtuals; dlg is the controller's link field.
void EditTrackParams(ITwistPoses* controller, ReferenceTarget* owner, IParamBlock2* pb, bool locked,
                     DialogLink*& dlg, HWND parent, const MCHAR* title);
RefResult NotifyRefChanged(IParamBlock2* pb, DialogLink*& dlg, RefTargetHandle hTarget, PartID partID,
                           RefMessage message);
// Reference 0 is gone: close the dialog and forget it.
void CloseDialog(DialogLink*& dlg);
IOResult SaveLock(ISave* isave, bool locked);
IOResult LoadLock(ILoad* iload, bool& locked);

}  // namespace Veltrik::TwistPoses

// ---------------------------------------------------------------- the script interface and the pose operations
// The script functions answer true when they did what was asked. AddPose needs a parameter block; SetPose and
// DeletePose also an index of a pose: for a bad index they answer false, change nothing, make no undo step and
// raise no script error.
class ITwistPoses : public FPMixinInterface {
public:
    enum : FunctionID { kAddPose = 0, kSetPose = 1, kDeletePose = 2 };

    // Appends the current relative transform as a new pose (twist 0) and selects it.
    virtual bool AddPose() = 0;
    // Replaces pose index by the current relative transform.
    virtual bool SetPose(int index) = 0;
    // Removes pose index and its twist; selects the pose before it (or 0).
    virtual bool DeletePose(int index) = 0;
    // Change selpose and put the target on the selected pose; false (and nothing done) without such a pose.
    virtual bool SelectPose(int index) = 0;
    virtual bool NextPose() = 0;
    virtual bool PrevPose() = 0;
    virtual void SetPoseOnTarget(int index) = 0;
    virtual Matrix3 GetTargetTM(TimeValue t, Interval& valid) = 0;
    virtual Matrix3 GetPoseTM(int index) = 0;
    virtual void SetTargetTM(TimeValue t, const Matrix3& relative) = 0;
    // Refreshes the open dialog.
    virtual void UpdateTrackDlg() = 0;
    virtual IParamBlock2* GetPoseBlock() = 0;
    // Called by the dialog when it goes away on its own (destroyed without the closing notice).
    virtual void DialogGone(Veltrik::TwistPoses::DialogLink* dlg) = 0;

protected:
    FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) override;
};

class ITwistPosesFloat : public ITwistPoses {
public:
    FPInterfaceDesc* GetDesc() override;
};

namespace Veltrik::TwistPoses {
// The pose operations on a block (no block: nothing, false). Each is one undo step "Parameter Change"; dlg (may be
// null) is refreshed afterwards.
bool AddPose(IParamBlock2* pb, DialogLink* dlg);
bool SetPose(IParamBlock2* pb, int index);
bool DeletePose(IParamBlock2* pb, int index, DialogLink* dlg);
bool SelectPose(IParamBlock2* pb, int index, DialogLink* dlg);
bool NextPose(IParamBlock2* pb, DialogLink* dlg);
bool PrevPose(IParamBlock2* pb, DialogLink* dlg);
void SetPoseOnTarget(IParamBlock2* pb, int index);
}  // namespace Veltrik::TwistPoses

namespace Veltrik::TwistPoses {
// The name of the block's sub-animatable ("Parameters").
WStr BlockSubAnimName();

// What both controllers are alike in: reference 0 is the block, the pose operations work on it, the track dialog is
// linked by dlg, the lock is the only data saved, and the value cannot be set. Derived (the final class) gives its
// constructor (which builds the block), its class ids and name, and the evaluation; ControlBase is the host class it
// derives from, Iface its script interface with id kIfaceId.
template <class Derived, class ControlBase, class Iface, const Interface_ID& kIfaceId>
class Controller : public ControlBase, public Iface, public ILockedTrackImp {
public:
    ~Controller() override
    {
        CloseDialog(dlg);
        this->DeleteAllRefsFromMe();
    }

    // ---- ITwistPoses
    bool AddPose() override { return TwistPoses::AddPose(pblock, dlg); }
    bool SetPose(int index) override { return TwistPoses::SetPose(pblock, index); }
    bool DeletePose(int index) override { return TwistPoses::DeletePose(pblock, index, dlg); }
    bool SelectPose(int index) override { return TwistPoses::SelectPose(pblock, index, dlg); }
    bool NextPose() override { return TwistPoses::NextPose(pblock, dlg); }
    bool PrevPose() override { return TwistPoses::PrevPose(pblock, dlg); }
    void SetPoseOnTarget(int index) override { TwistPoses::SetPoseOnTarget(pblock, index); }
    Matrix3 GetTargetTM(TimeValue t, Interval& valid) override { return TwistPoses::GetTargetTM(pblock, t, valid); }
    Matrix3 GetPoseTM(int index) override { return TwistPoses::GetPoseTM(pblock, index); }
    void SetTargetTM(TimeValue t, const Matrix3& relative) override { TwistPoses::SetTargetTM(pblock, t, relative); }
    void UpdateTrackDlg() override
    {
        if (pblock && dlg)
            dlg->UpdateWidgets();
    }
    IParamBlock2* GetPoseBlock() override { return pblock; }
    void DialogGone(DialogLink* d) override
    {
        if (dlg == d)
            dlg = nullptr;
    }

    // ---- Animatable
    BaseInterface* GetInterface(Interface_ID id) override
    {
        if (id == kIfaceId)
            return static_cast<Iface*>(this);
        if (BaseInterface* mixin = Iface::FPMixinInterface::GetInterface(id))
            return mixin;
        return ControlBase::GetInterface(id);
    }
    void* GetInterface(ULONG id) override
    {
        if (id == I_LOCKED)
            return static_cast<ILockedTrackImp*>(this);
        return ControlBase::GetInterface(id);
    }
    void DeleteThis() override { delete this; }
    void BeginEditParams(IObjParam*, ULONG, Animatable* = nullptr) override {}
    void EndEditParams(IObjParam*, ULONG, Animatable* = nullptr) override {}
    int NumSubs() override { return 1; }
    Animatable* SubAnim(int) override { return pblock; }
    WStr SubAnimName(int) override { return BlockSubAnimName(); }
    int SubNumToRefNum(int subNum) override { return subNum; }
    void EditTrackParams(TimeValue, ParamDimensionBase*, const MCHAR* pname, HWND hParent, IObjParam*,
                         DWORD) override
    {
        TwistPoses::EditTrackParams(this, this, pblock, GetLocked(true), dlg, hParent, pname);
    }
    int TrackParamsType() override { return GetLocked(true) ? kTrackParamsNone : kTrackParamsWhole; }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int) override { return pblock; }
    IParamBlock2* GetParamBlockByID(BlockID id) override { return pblock && pblock->ID() == id ? pblock : nullptr; }

    // ---- references
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int) override { return pblock; }
    void SetReference(int, RefTargetHandle rtarg) override
    {
        pblock = dynamic_cast<IParamBlock2*>(rtarg);
        if (!pblock)
            CloseDialog(dlg);
    }
    IOResult Save(ISave* isave) override { return SaveLock(isave, mLocked); }
    IOResult Load(ILoad* iload) override { return LoadLock(iload, mLocked); }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID& partID, RefMessage message,
                               BOOL) override
    {
        return TwistPoses::NotifyRefChanged(pblock, dlg, hTarget, partID, message);
    }
    RefTargetHandle Clone(RemapDir& remap) override
    {
        auto* c = new Derived(TRUE);
        c->ReplaceReference(0, remap.CloneRef(pblock));
        this->CloneControl(c, remap);
        this->BaseClone(this, c, remap);
        return c;
    }

    // ---- Control
    void Copy(Control*) override {}
    void CommitValue(TimeValue) override {}
    void RestoreValue(TimeValue) override {}
    Control* GetPositionController() override { return nullptr; }
    Control* GetRotationController() override { return nullptr; }
    Control* GetScaleController() override { return nullptr; }
    BOOL SetPositionController(Control*) override { return FALSE; }
    BOOL SetRotationController(Control*) override { return FALSE; }
    BOOL SetScaleController(Control*) override { return FALSE; }
    BOOL IsLeaf() override { return TRUE; }
    BOOL IsKeyable() override { return FALSE; }
    BOOL IsReplaceable() override { return GetLocked(true) ? FALSE : TRUE; }
    BOOL ChangeParents(TimeValue, const Matrix3&, const Matrix3&, const Matrix3&) override { return TRUE; }
    BOOL InheritsParentTransform() override { return TRUE; }
    BOOL CanApplyEaseMultCurves() override { return GetLocked(true) ? FALSE : TRUE; }

    IParamBlock2* pblock = nullptr;
    // The open track dialog or null (not a reference, not owned).
    DialogLink* dlg = nullptr;

protected:
    // The block's reads for an evaluation, taken again when the block changed. Needs the block.
    const PoseReads& Reads()
    {
        reads.Update(pblock);
        return reads;
    }

private:
    PoseReads reads;
};
}  // namespace Veltrik::TwistPoses

// ---------------------------------------------------------------- the float controller
class TwistPosesFloat : public Veltrik::TwistPoses::Controller<TwistPosesFloat, StdControl, ITwistPosesFloat,
                                                               ITWISTPOSESFLOAT_INTERFACE_ID> {
public:
    explicit TwistPosesFloat(BOOL loading = FALSE);

    // ---- Animatable
    void GetClassName(WStr& s) override;
    SClass_ID SuperClassID() override { return CTRL_FLOAT_CLASS_ID; }
    Class_ID ClassID() override { return TWISTPOSESFLOAT_CLASS_ID; }

    // ---- StdControl
    void GetValueLocalTime(TimeValue t, void* val, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE) override;
    void SetValueLocalTime(TimeValue, void*, int = 1, GetSetMethod = CTRL_ABSOLUTE) override {}
    void Extrapolate(Interval range, TimeValue t, void* val, Interval& valid, int type) override;
    void* CreateTempValue() override { return new float(0.0f); }
    void DeleteTempValue(void* val) override { delete static_cast<float*>(val); }
    void ApplyValue(void* val, void* delta) override;
    void MultiplyValue(void* val, float m) override;

    // The evaluation in radians (before the relative method adds it), for tests and the dialog.
    float Evaluate(TimeValue t, Interval& valid);
};

ClassDesc2* GetTwistPosesFloatDesc();
