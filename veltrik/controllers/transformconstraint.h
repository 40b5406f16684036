// TransformConstraint, "Transform Constraint": a transform controller that gives its node the weighted blend of
// the transforms of its target nodes.
//
// World mode (local_world 0): the node's world matrix is the blend of the targets' world matrices; its own parent
// plays no part. Local mode (1): the node's local matrix is the blend of the targets' matrices relative to their
// own parents. With "Keep Initial Offset" (relative) the node keeps the transform it had when the constraint was
// assigned and follows only the change of the blend since the number of targets last changed: translation by
// difference, rotations by quotient, scale factors by ratio.
//
// One target without the offset is followed exactly, shear and non-uniform scale included, whatever its weight.
// Without targets, or without any positive weight, the node takes the stored value of the current mode: the local
// matrix of the controller this one replaced (Copy), or that matrix placed under the node's parent at the first
// evaluation after Copy.
#pragma once

#include "controllers/multitarget.h"

namespace Ui {
class TransformConstraintRollout;
}

inline constexpr Class_ID TRANSFORMCONSTRAINT_CLASS_ID(0x45596D56, 0x1E847B45);
inline constexpr Interface_ID TRANSFORMCONSTRAINT_INTERFACE_ID(0x45596D56, 0x1E847B45);

class ITransformConstraint : public MultiTargetConstraint {};

class TransformConstraint : public ITransformConstraint {
public:
    enum ParamIDs : ParamID { kLocalWorld = kParam3 };
    // Chunks of the scene file.
    enum : USHORT {
        kLocalValueChunk = 0x1001,
        kWorldValueChunk = 0x1002,
        kCapturedChunk = 0x1003,
        kCountChunk = 0x1004,
        kLockChunk = 0x2535,
    };

    // Unless loading: the parameter block. When loading the block comes from the scene file.
    explicit TransformConstraint(BOOL loading = FALSE);
    ~TransformConstraint() override;

    // Sets local_world at time 0 (0 World, 1 Local); nothing without a block.
    void SetLocalWorld(int mode);
    void SetSelectedTarget(int index) { selectedTarget = index; }

    // ---- MultiTargetConstraint
    const MultiTargetTraits& Traits() const override;
    ClassDesc2* GetClassDesc2() const override;
    MultiTargetPickNode& PickMode() override;
    FPInterfaceDesc* GetDesc() override;

    // ---- Animatable / references
    void DeleteThis() override { delete this; }
    void GetClassName(WStr& s) override;
    SClass_ID SuperClassID() override { return CTRL_MATRIX3_CLASS_ID; }
    Class_ID ClassID() override { return TRANSFORMCONSTRAINT_CLASS_ID; }
    int NumSubs() override { return 1; }
    Animatable* SubAnim(int) override { return pblock; }
    WStr SubAnimName(int) override;
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int) override { return pblock; }
    void SetReference(int, RefTargetHandle rtarg) override;
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;
    RefTargetHandle Clone(RemapDir& remap) override;

    // ---- Control
    void Copy(Control* from) override;
    void GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE) override;
    void SetValue(TimeValue, void*, int = 1, GetSetMethod = CTRL_ABSOLUTE) override {}

    // ---- state (public for the rest of the system and its tests)
    Matrix3 localValue;      // the local stored value
    Matrix3 worldValue;      // the world stored value
    bool capture = false;    // set by Copy: the next GetValue derives worldValue
    Matrix3 capturedBlend;   // the blend captured when the number of targets changed
    int recordedCount = 0;   // the number of targets seen by the last evaluation of the general path

private:
    const Matrix3& StoredValue(bool local) const { return local ? localValue : worldValue; }
};

// The rollup of the transform constraint (form TransformConstraintRollout).
class TransformConstraintRollup : public MultiTargetRollup {
    Q_OBJECT

public:
    explicit TransformConstraintRollup(TransformConstraint* owner, QWidget* parent = nullptr);
    ~TransformConstraintRollup() override;

private:
    Ui::TransformConstraintRollout* ui = nullptr;
};

ClassDesc2* GetTransformConstraintDesc();
