// ParentConstraint, "Parent Constraint": a transform controller that takes the place of a node's hierarchy parent.
//
// The world matrices of the weighted targets are blended into one parent matrix; an owned transform controller,
// the Sub-Control, applies the node's own local transform on top of it. With "Keep Initial Offset" (relative) each
// target carries the offset it had when it was added (offset x target = the blended parent of that moment), so
// adding a target never makes the node jump; without it the targets' world matrices are blended as they are.
//
// One target is followed fully whatever its weight, shear and non-uniform scale included; two or more are blended
// by weight (positions and stretch factors averaged, rotations slerped). Without targets, or with every weight 0,
// the cached parent matrix stands in: the node's parent at the first evaluation, and from the first appended
// target on, the node's world matrix at that moment (the Sub-Control is then re-parented onto it).
//
// Scripts reach the target list through the mixin "constraints"; GetTargetOffset and SetTargetOffset are
// dispatched (ids 6 and 7) but not published.
//
// Runs of world matrices (IKeyRun, orvane/keyrun.h) give the keys SetValue would give packet after packet in
// animate mode: the blended parent is computed at every key time (the targets evaluated there), then a Sub-Control
// that is a RigControl takes the packets as one run; any other Sub-Control takes them key by key.
#pragma once

#include "controllers/multitarget.h"

#include <orvane/keyrun.h>

namespace Ui {
class ParentConstraintRollout;
}

inline constexpr Class_ID PARENTCONSTRAINT_CLASS_ID(0x45596D56, 0x1E847B54);
inline constexpr Interface_ID PARENTCONSTRAINT_INTERFACE_ID(0x45596D56, 0x1E847B54);

class IParentConstraint : public MultiTargetConstraint {
public:
    enum : FunctionID { kGetTargetOffset = 6, kSetTargetOffset = 7 };

    // offset entry i at time 0; the identity without a block or out of range.
    virtual Matrix3 GetTargetOffset(int i) = 0;
    // Stores m as offset entry i at time 0; FALSE (nothing stored) without a block or out of range.
    virtual BOOL SetTargetOffset(int i, const Matrix3& m) = 0;

    FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) override;
};

class ParentConstraint : public IParentConstraint, public IKeyRun {
public:
    enum ParamIDs : ParamID { kOffset = kParam3 };
    enum Refs { kRefParams = 0, kRefSubControl = 1, kNumRefs = 2 };
    // Chunks of the scene file.
    enum : USHORT { kLockChunk = 0, kParentChunk = 1 };

    // Unless loading: the parameter block and a default Sub-Control, and the parent is captured at the first
    // evaluation. When loading both references come from the scene file.
    explicit ParentConstraint(BOOL loading = FALSE);
    ~ParentConstraint() override;

    // ---- IParentConstraint
    Matrix3 GetTargetOffset(int i) override;
    BOOL SetTargetOffset(int i, const Matrix3& m) override;

    // relative at time 0 (0 without a block).
    int GetRelative();
    // Sets relative at time 0; the stored offsets stay as they are.
    void SetRelative(BOOL on);
    // The cached parent matrix becomes m and is not captured any more (the builders' step after assigning the
    // constraint). Recorded for undo while a hold is open.
    void SetCachedParent(const Matrix3& m);

    // The blend of the targets at t: the cached parent without targets or weight; one target fully (with its
    // offset when useOffsets); else the weighted blend. valid is narrowed by what is read.
    Matrix3 ComputeBlendedParent(TimeValue t, Interval& valid, bool useOffsets);

    // ---- MultiTargetConstraint
    BOOL AppendTarget(INode* node, float weight) override;
    const MultiTargetTraits& Traits() const override;
    ClassDesc2* GetClassDesc2() const override;
    MultiTargetPickNode& PickMode() override;
    FPInterfaceDesc* GetDesc() override;

    // ---- Animatable / references
    void DeleteThis() override { delete this; }
    void GetClassName(WStr& s) override;
    SClass_ID SuperClassID() override { return CTRL_MATRIX3_CLASS_ID; }
    Class_ID ClassID() override { return PARENTCONSTRAINT_CLASS_ID; }
    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev = nullptr) override;
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next = nullptr) override;
    int NumSubs() override { return kNumRefs; }
    Animatable* SubAnim(int i) override;
    WStr SubAnimName(int i) override;
    BOOL AssignController(Animatable* control, int subAnim) override;
    BOOL CanAssignController(int) override { return TRUE; }
    int SubNumToRefNum(int subNum) override { return subNum; }
    int NumRefs() override { return kNumRefs; }
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle rtarg) override;
    SClass_ID LoadedRefSuperClass(int i) override { return i == kRefSubControl ? CTRL_MATRIX3_CLASS_ID : 0; }
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message, BOOL propagate) override;
    RefTargetHandle Clone(RemapDir& remap) override;

    // ---- Control
    void Copy(Control* from) override;
    Control* GetPositionController() override;
    Control* GetRotationController() override;
    Control* GetScaleController() override;
    BOOL SetPositionController(Control* c) override;
    BOOL SetRotationController(Control* c) override;
    BOOL SetScaleController(Control* c) override;
    void GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE) override;
    void SetValue(TimeValue t, void* val, int commit = 1, GetSetMethod method = CTRL_ABSOLUTE) override;
    using IParentConstraint::GetInterface;
    void* GetInterface(ULONG id) override;

    // ---- IKeyRun: see the top of this file. False, having written nothing, for times not strictly increasing.
    bool SetKeyRun(const TimeValue* times, const void* values, int count) override;

    // ---- state
    Control* subControl = nullptr;
    // Set when created anew; the first GetValue (or SetCachedParent) clears it.
    bool captureParent = false;
    Matrix3 cachedParent;

protected:
    void DeleteExtraEntries(int i) override;
    void TakeMoreReads() override;

private:
    friend class ParentCacheRestore;
    // The offsets as the last evaluation read them (with the family's kept reads).
    std::vector<Veltrik::KeptParam<Matrix3>> keptOffsets;
    void PutCacheRestore();
};

// The rollup of the parent constraint (form ParentConstraintRollout).
class ParentConstraintRollup : public MultiTargetRollup {
    Q_OBJECT

public:
    explicit ParentConstraintRollup(ParentConstraint* owner, QWidget* parent = nullptr);
    ~ParentConstraintRollup() override;

private:
    Ui::ParentConstraintRollout* ui = nullptr;
};

ClassDesc2* GetParentConstraintDesc();
