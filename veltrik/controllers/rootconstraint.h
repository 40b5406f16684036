// RootConstraint, "Root Constraint": the transform controller of a rig's root control. The node follows a target node
// of the rig across the ground: horizontally, vertically and in its turning about the vertical axis, each by its own
// percentage, with a height offset and an optional ground floor.
//
// The result is a root frame built on the node's parent (Local) or on the world origin (World), onto which an owned
// transform controller, the Sub-Control, applies the node's own animation. Choosing a target captures the target's
// present placement (initial_target_tm) and clears the Sub-Control, so the node stays where the target put it.
#pragma once

#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/paramblock.h>
#include <orvane/paramblockwidget.h>

#include "controllers/subcontrolconstraint.h"

class RootConstraintRollup;

namespace Ui {
class RootConstraintRollout;
}

inline constexpr Class_ID ROOTCONSTRAINT_CLASS_ID(0x45596D56, 0x1E847B64);

class RootConstraint : public SubControlConstraint {
public:
    // Parameters of block 0 ("params"); no parameter has id 2.
    enum ParamIDs : ParamID {
        rt_target = 0,
        rt_vertical_axis = 1,  // 0 X, 1 Y, 2 Z
        rt_follow_horizontal = 3,
        rt_follow_turning = 4,
        rt_vertical_offset = 5,
        rt_ground_offset = 6,
        rt_initial_target_offset = 7,
        rt_initial_target_tm = 8,
        rt_local_world = 9,  // 0 Local (on the parent), 1 World
        rt_follow_vertical = 10,
        rt_use_ground = 11,
    };
    // Unless loading: the parameter block and a default transform controller as the Sub-Control. When loading the
    // references come from the scene file.
    explicit RootConstraint(BOOL loading = FALSE);
    ~RootConstraint() override;

    // ---- Animatable
    void DeleteThis() override { delete this; }
    void GetClassName(WStr& s) override;
    Class_ID ClassID() override { return ROOTCONSTRAINT_CLASS_ID; }
    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev = nullptr) override;
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next = nullptr) override;
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message, BOOL propagate) override;
    RefTargetHandle Clone(RemapDir& remap) override;

    // ---- Control
    Control* GetRotationController() override;
    // The value (the parent's world matrix) becomes the root frame with the Sub-Control applied on it.
    void GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE) override;
    // The packet goes to the Sub-Control with its parent matrix turned into the root frame.
    void SetValue(TimeValue t, void* val, int commit = 1, GetSetMethod method = CTRL_ABSOLUTE) override;

    // Turns m (a parent matrix) into the root frame at t, narrowing valid.
    void ApplyRootFollow(TimeValue t, Matrix3& m, Interval& valid);

    IObjParam* ip = nullptr;
    RootConstraintRollup* rollup = nullptr;
    // The parent matrix of the last evaluation (identity before any); the Local capture of a new target and the
    // gimbal frame use it. Not saved.
    Matrix3 storedParent;

protected:
    int ParamsNameString() const override { return 884; }
};

class RootConstraintRollup : public OrvaneSDK::QOrvaneParamBlockWidget {
    Q_OBJECT

public:
    explicit RootConstraintRollup(RootConstraint* owner, QWidget* parent = nullptr);
    ~RootConstraintRollup() override;

    void SetParamBlock(ReferenceMaker* owner, IParamBlock2* paramBlock) override;
    void UpdateUI(TimeValue t) override;
    void UpdateParameterUI(TimeValue t, ParamID paramId, int tabIndex) override;
    // initial_target_offset follows the target, ground_offset use_ground.
    void RefreshEnabled(TimeValue t);
    void DetachOwner() { owner = nullptr; }
    RootConstraint* Owner() const { return owner; }
    Ui::RootConstraintRollout* Form() const { return ui; }

private:
    Ui::RootConstraintRollout* ui = nullptr;
    RootConstraint* owner = nullptr;
};

ClassDesc2* GetRootConstraintDesc();
