// TwistPosesRotation: the rotation counterpart of TwistPosesFloat. It shares the parameter block, the stored poses
// and their twists, the pose operations, the script interface and the track dialog, but yields a rotation: the
// target's relative rotation with its own twist about the chosen axis replaced by the blended stored twist, blended
// back toward the target's own rotation by weight, and turned by offset about the same axis.
#pragma once

#include "controllers/twistposesfloat.h"

class ITwistPosesRotation : public ITwistPoses {
public:
    FPInterfaceDesc* GetDesc() override;
};

class TwistPosesRotation : public Control, public ITwistPosesRotation, public ILockedTrackImp {
public:
    explicit TwistPosesRotation(BOOL loading = FALSE);
    ~TwistPosesRotation() override;

    // ---- ITwistPoses
    bool AddPose() override;
    bool SetPose(int index) override;
    bool DeletePose(int index) override;
    bool SelectPose(int index) override;
    bool NextPose() override;
    bool PrevPose() override;
    void SetPoseOnTarget(int index) override;
    Matrix3 GetTargetTM(TimeValue t, Interval& valid) override;
    Matrix3 GetPoseTM(int index) override;
    void SetTargetTM(TimeValue t, const Matrix3& relative) override;
    void UpdateTrackDlg() override;
    IParamBlock2* GetPoseBlock() override { return pblock; }
    void DialogGone(Veltrik::TwistPoses::DialogLink* d) override;

    // ---- Animatable
    BaseInterface* GetInterface(Interface_ID id) override;
    void* GetInterface(ULONG id) override;
    void DeleteThis() override { delete this; }
    void GetClassName(WStr& s) override;
    SClass_ID SuperClassID() override { return CTRL_ROTATION_CLASS_ID; }
    Class_ID ClassID() override { return TWISTPOSESROTATION_CLASS_ID; }
    void BeginEditParams(IObjParam*, ULONG, Animatable* = nullptr) override {}
    void EndEditParams(IObjParam*, ULONG, Animatable* = nullptr) override {}
    int NumSubs() override { return 1; }
    Animatable* SubAnim(int) override { return pblock; }
    WStr SubAnimName(int) override;
    int SubNumToRefNum(int subNum) override { return subNum; }
    void EditTrackParams(TimeValue t, ParamDimensionBase* dim, const MCHAR* pname, HWND hParent, IObjParam* ip,
                         DWORD flags) override;
    int TrackParamsType() override;
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int) override { return pblock; }
    IParamBlock2* GetParamBlockByID(BlockID id) override;

    // ---- references
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int) override { return pblock; }
    void SetReference(int, RefTargetHandle rtarg) override;
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message, BOOL propagate) override;
    RefTargetHandle Clone(RemapDir& remap) override;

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
    // Absolute: val is a Quat. Relative: val is a Matrix3 whose rotation is replaced (translation, mirror sign
    // and scale stay).
    void GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE) override;
    // The value cannot be set.
    void SetValue(TimeValue, void*, int = 1, GetSetMethod = CTRL_ABSOLUTE) override {}
    BOOL InheritsParentTransform() override { return TRUE; }
    BOOL CanApplyEaseMultCurves() override { return GetLocked(true) ? FALSE : TRUE; }

    // The rotation at t.
    Quat Evaluate(TimeValue t, Interval& valid);

    IParamBlock2* pblock = nullptr;
    // The open track dialog or null (not a reference, not owned).
    Veltrik::TwistPoses::DialogLink* dlg = nullptr;
};

ClassDesc2* GetTwistPosesRotationDesc();
