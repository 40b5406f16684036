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

#include "controllers/capturedconstraint.h"

namespace Ui {
class TransformConstraintRollout;
}

inline constexpr Class_ID TRANSFORMCONSTRAINT_CLASS_ID(0x45596D56, 0x1E847B45);
inline constexpr Interface_ID TRANSFORMCONSTRAINT_INTERFACE_ID(0x45596D56, 0x1E847B45);

class ITransformConstraint : public MultiTargetConstraint {};

class TransformConstraint : public CapturedValueConstraint<TransformConstraint, ITransformConstraint, Matrix3> {
public:
    enum ParamIDs : ParamID { kLocalWorld = kParam3 };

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
    void GetClassName(WStr& s) override;
    SClass_ID SuperClassID() override { return CTRL_MATRIX3_CLASS_ID; }
    Class_ID ClassID() override { return TRANSFORMCONSTRAINT_CLASS_ID; }

    // ---- Control
    void GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE) override;
    void SetValue(TimeValue, void*, int = 1, GetSetMethod = CTRL_ABSOLUTE) override {}
    // Copy from another kind of controller: its value becomes the local stored value (then captured in the world)
    // when it answers one of this kind.
    void CopyReplacedValue(Control* from);

protected:
    // local_world is kept as the family's option.
    void TakeMoreReads() override
    {
        CapturedValueConstraint::TakeMoreReads();
        OptionRead().Take(pblock, kLocalWorld);
    }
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
