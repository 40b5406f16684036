// CurveIKControl, "CurveIK Control": the transform controller on every joint of a curve IK chain. It finds its
// chain through the node in `curveikchain_node`, fetches the chain's cached matrix for its `index`, and lets the
// joint's earlier controller (reference 1, "FK Sub-Control", the kept controller) apply its own value on top, so a
// joint moved by hand is moved relative to the curve. `percent` (where the joint sits along the chain) and `squash`
// (its share of the chain's squash) are read by the chain's evaluation.
//
// The chain sets the kept controller to the identity when the joint joins (CurveIKChain::SetWeakNode), so the
// joint then sits exactly on the curve; what the kept controller holds later is the joint's pose relative to the
// curve, and it keeps that pose when it is given back to the node. A kept controller given later (AssignController
// on "FK Sub-Control", Copy) is applied as it stands: the host hands the old controller's value over to a new one,
// which keeps the joint where it was. Without a chain the joint is driven by the kept controller alone. Lock flag:
// chunk 0 (one byte); other chunks are skipped on loading (chunk 0x10 of older files held a base the control no
// longer uses).
#pragma once

#include "paramreads.h"

#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/paramblock.h>
#include <orvane/paramblockwidget.h>

class CurveIKChain;
class CurveIKControlRollup;
class ClassDesc2;
class ReferenceTarget;

inline constexpr Class_ID CURVEIKCONTROL_CLASS_ID(0x45596D56, 0x1E847B51);

class CurveIKControl : public Control, public ILockedTrackImp {
public:
    enum ParamIDs : ParamID { cc_curveikchain_node = 0, cc_index = 1, cc_percent = 2, cc_squash = 3 };
    enum Refs { kRefParams = 0, kRefSubControl = 1, kNumRefs = 2 };

    explicit CurveIKControl(BOOL loading = FALSE);
    ~CurveIKControl() override;

    // ---- Animatable
    void DeleteThis() override { delete this; }
    void GetClassName(WStr& s) override;
    SClass_ID SuperClassID() override { return CTRL_MATRIX3_CLASS_ID; }
    Class_ID ClassID() override { return CURVEIKCONTROL_CLASS_ID; }
    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev = nullptr) override;
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next = nullptr) override;
    void* GetInterface(ULONG id) override;
    BaseInterface* GetInterface(Interface_ID id) override { return Control::GetInterface(id); }
    int NumSubs() override { return kNumRefs; }
    Animatable* SubAnim(int i) override { return GetReference(i); }
    WStr SubAnimName(int i) override;
    BOOL AssignController(Animatable* control, int subAnim) override;
    BOOL CanAssignController(int subAnim) override { return subAnim == kRefSubControl; }
    int SubNumToRefNum(int subNum) override { return subNum; }
    BOOL CanCopyAnim() override { return FALSE; }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int) override { return pblock; }
    IParamBlock2* GetParamBlockByID(BlockID id) override;

    // ---- references
    int NumRefs() override { return kNumRefs; }
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle rtarg) override;
    // The sub-controller is a transform controller (from a file and through AssignController).
    SClass_ID LoadedRefSuperClass(int i) override { return i == kRefSubControl ? CTRL_MATRIX3_CLASS_ID : 0; }
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID, RefMessage message,
                               BOOL propagate) override;
    void RefAdded(RefMakerHandle rm) override;
    void RefAddedUndoRedo(RefMakerHandle rm) override { RefAdded(rm); }
    void RefDeleted() override;
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;
    RefTargetHandle Clone(RemapDir& remap) override;

    // ---- Control
    void Copy(Control* from) override;
    Control* GetPositionController() override;
    Control* GetRotationController() override;
    Control* GetScaleController() override;
    BOOL SetPositionController(Control* c) override;
    BOOL SetRotationController(Control* c) override;
    BOOL SetScaleController(Control* c) override;
    BOOL ChangeParents(TimeValue, const Matrix3&, const Matrix3&, const Matrix3&) override { return TRUE; }
    void GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE) override;
    void SetValue(TimeValue t, void* val, int commit = 1, GetSetMethod method = CTRL_ABSOLUTE) override;

    // ---- own operations
    // The chain behind curveikchain_node (class id test only), or null.
    CurveIKChain* GetCurveIKChain();
    // The chain's matrix for this joint at t (kept as cachedTM); false, out untouched, without block or chain.
    bool GetChainTM(TimeValue t, Matrix3* out, Interval* valid);
    float GetPercent(TimeValue t, Interval& valid);
    float GetSquash(TimeValue t, Interval& valid);
    void SetChainNode(ReferenceTarget* chain);
    void SetIndex(int i);
    int GetIndex();
    Control* GetSubControl() { return subControl; }

    IObjParam* editInterface = nullptr;
    CurveIKControlRollup* rollup = nullptr;
    // What an evaluation reads is laid out by cache line, three lines: the block, the kept controller and the kept
    // reads of the chain node and the index (every GetValue); the kept percent; the kept squash with cachedTM (the
    // chain's update reads percent and squash, every GetValue writes cachedTM).
    alignas(64) IParamBlock2* pblock = nullptr;
    Control* subControl = nullptr;

private:
    // The block's four entries, kept while its change stamp stays (paramreads.h).
    void KeepReads();
    Veltrik::BlockReads reads;
    Veltrik::KeptParam<INode*> keptChainNode;
    Veltrik::KeptParam<int> keptIndex;
    alignas(64) Veltrik::KeptParam<float> keptPercent;
    alignas(64) Veltrik::KeptParam<float> keptSquash;

public:
    Matrix3 cachedTM;
    INode* node = nullptr;
};

// The rollup "Curve Constraint": percent and squash, bound by name.
class CurveIKControlRollup : public OrvaneSDK::QOrvaneParamBlockWidget {
public:
    explicit CurveIKControlRollup(QWidget* parent = nullptr);
    ~CurveIKControlRollup() override;
    void SetParamBlock(ReferenceMaker* owner, IParamBlock2* paramBlock) override;

    CurveIKControl* owner = nullptr;
};

// The CurveIKControl of a node's transform controller, or null.
CurveIKControl* GetCurveIKControlOfNode(INode* node);
CurveIKControl* AsCurveIKControl(Animatable* anim);

ClassDesc2* GetCurveIKControlDesc();
