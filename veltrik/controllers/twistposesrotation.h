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

class TwistPosesRotation
    : public Veltrik::TwistPoses::Controller<TwistPosesRotation, Control, ITwistPosesRotation,
                                             ITWISTPOSESROTATION_INTERFACE_ID> {
public:
    explicit TwistPosesRotation(BOOL loading = FALSE);

    // ---- Animatable
    void GetClassName(WStr& s) override;
    SClass_ID SuperClassID() override { return CTRL_ROTATION_CLASS_ID; }
    Class_ID ClassID() override { return TWISTPOSESROTATION_CLASS_ID; }

    // ---- Control
    // Absolute: val is a Quat. Relative: val is a Matrix3 whose rotation is replaced (translation, mirror sign
    // and scale stay).
    void GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE) override;
    // The value cannot be set.
    void SetValue(TimeValue, void*, int = 1, GetSetMethod = CTRL_ABSOLUTE) override {}

    // The rotation at t.
    Quat Evaluate(TimeValue t, Interval& valid);
};

ClassDesc2* GetTwistPosesRotationDesc();
