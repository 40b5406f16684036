// ScaleConstraint, "Scale Constraint": a scale controller whose value is the weighted blend of the scales of its
// target nodes.
//
// World mode (local_world 0) blends the targets' world scales and applies the blend to the node's incoming matrix
// after orthogonalising it; Local mode (1) makes the node's own scale the blend of the targets' scales relative to
// their parents. With "Keep Initial Offset" (chk_relative) the node keeps the scale it had when the constraint was
// assigned and follows only the change of the blend since the number of targets last changed.
//
// Stored values: the local stored value is the scale of the controller this one replaced (Copy); the world stored
// value is that scale placed under the node's incoming matrix at the first evaluation after Copy. Without targets,
// or without any positive weight, the node takes the stored value of the current mode. A constraint that was never
// copied onto a controller stores the unit scale, so it leaves the node's scale as it is.
#pragma once

#include "controllers/capturedconstraint.h"

#include <orvane/decomp.h>

namespace Ui {
class ScaleConstraintRollout;
}

inline constexpr Class_ID SCALECONSTRAINT_CLASS_ID(0x45596D56, 0x1E847B44);
inline constexpr Interface_ID SCALECONSTRAINT_INTERFACE_ID(0x45596D56, 0x1E847B44);

class IScaleConstraint : public MultiTargetConstraint {};

class ScaleConstraint : public CapturedValueConstraint<ScaleConstraint, IScaleConstraint, ScaleValue> {
public:
    enum ParamIDs : ParamID { kChkRelative = kRelative, kLocalWorld = kParam3 };

    // Unless loading: the parameter block. When loading the block comes from the scene file.
    explicit ScaleConstraint(BOOL loading = FALSE);
    ~ScaleConstraint() override;

    // chk_relative at the current time (0 without a block).
    int GetRelative();

    // ---- MultiTargetConstraint
    const MultiTargetTraits& Traits() const override;
    ClassDesc2* GetClassDesc2() const override;
    MultiTargetPickNode& PickMode() override;
    FPInterfaceDesc* GetDesc() override;

    // ---- Animatable / references
    void GetClassName(WStr& s) override;
    SClass_ID SuperClassID() override { return CTRL_SCALE_CLASS_ID; }
    Class_ID ClassID() override { return SCALECONSTRAINT_CLASS_ID; }

    // ---- Control
    void GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE) override;
    void SetValue(TimeValue, void*, int = 1, GetSetMethod = CTRL_ABSOLUTE) override {}
    // Copy from another kind of controller: its value becomes the local stored value (then captured in the world)
    // when it answers one of this kind.
    void CopyReplacedValue(Control* from);
};

// The rollup of the scale constraint (form ScaleConstraintRollout).
class ScaleConstraintRollup : public MultiTargetRollup {
    Q_OBJECT

public:
    explicit ScaleConstraintRollup(ScaleConstraint* owner, QWidget* parent = nullptr);
    ~ScaleConstraintRollup() override;

private:
    Ui::ScaleConstraintRollout* ui = nullptr;
};

ClassDesc2* GetScaleConstraintDesc();
