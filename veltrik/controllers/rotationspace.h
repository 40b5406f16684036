// RotationSpace, "Rotation Space": a transform controller whose node keeps its position with its hierarchy parent
// while its rotation follows another node.
//
// An owned transform controller, the Sub-Control, holds the node's own animation. Its position is placed in the
// parent's frame; its rotation and scale act in a rotation frame that is turned from the parent's orientation toward
// the target's by the weight (0: the parent's space, 1: the target's). "Keep Initial Offset" keeps the rotation the
// target had against the node's frame when it was chosen (initial_offset, captured when the target is set).
#pragma once

#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/paramblock.h>
#include <orvane/paramblockwidget.h>

#include "controllers/subcontrolconstraint.h"

class RotationSpaceRollup;

namespace Ui {
class RotationSpaceRollout;
}

inline constexpr Class_ID ROTATIONSPACE_CLASS_ID(0x45596D56, 0x1E847B55);

class RotationSpace : public SubControlConstraint {
public:
    // Parameters of block 0 ("params").
    enum ParamIDs : ParamID {
        rs_target = 0,
        rs_weight = 1,  // the slerp factor toward the target (shown as percent)
        rs_keep_initial_offset = 2,
        rs_initial_offset = 3,  // rotation only
    };
    // Unless loading: the parameter block and a default transform controller as the Sub-Control. When loading the
    // references come from the scene file.
    explicit RotationSpace(BOOL loading = FALSE);
    ~RotationSpace() override;

    // ---- Animatable
    void DeleteThis() override { delete this; }
    void GetClassName(WStr& s) override;
    Class_ID ClassID() override { return ROTATIONSPACE_CLASS_ID; }
    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev = nullptr) override;
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next = nullptr) override;
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override
    {
        return REF_SUCCEED;
    }
    RefTargetHandle Clone(RemapDir& remap) override;

    // ---- Control
    Control* GetRotationController() override;
    // The value (the parent's world matrix) becomes the Sub-Control's position in the parent's frame with its
    // rotation and scale in the rotation frame.
    void GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE) override;
    // Moves edit the Sub-Control in the parent's frame; rotations and scales turn it in the rotation frame (a pivot
    // away from the node moves its position first); a set places the pivot in the parent's frame and the
    // orientation in the rotation frame.
    void SetValue(TimeValue t, void* val, int commit = 1, GetSetMethod method = CTRL_ABSOLUTE) override;

    // Turns m toward the target's orientation by the weight at t (about m's origin), narrowing valid; remembers
    // the matrix it was given and the frame it made.
    void ApplyRotationSpace(TimeValue t, Matrix3& m, Interval& valid);

    IObjParam* ip = nullptr;
    RotationSpaceRollup* rollup = nullptr;
    // The matrix the last rotation-space step was given and the frame it made (identity before any). The target
    // capture reads the frame; the gimbal proxy runs the step again from the input at the current time. Not saved.
    Matrix3 storedInput;
    Matrix3 storedFrame;

protected:
    int ParamsNameString() const override { return 42; }
};

class RotationSpaceRollup : public OrvaneSDK::QOrvaneParamBlockWidget {
    Q_OBJECT

public:
    explicit RotationSpaceRollup(RotationSpace* owner, QWidget* parent = nullptr);
    ~RotationSpaceRollup() override;

    void SetParamBlock(ReferenceMaker* owner, IParamBlock2* paramBlock) override;
    void UpdateUI(TimeValue) override {}
    void UpdateParameterUI(TimeValue, ParamID, int) override {}
    void DetachOwner() { owner = nullptr; }
    RotationSpace* Owner() const { return owner; }
    Ui::RotationSpaceRollout* Form() const { return ui; }

private:
    Ui::RotationSpaceRollout* ui = nullptr;
    RotationSpace* owner = nullptr;
};

ClassDesc2* GetRotationSpaceDesc();
