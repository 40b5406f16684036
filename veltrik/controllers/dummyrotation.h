// DummyRotation: the rotation that lies above the Euler angles in the gimbal rotation proxy ("Parent Rot"). It
// holds one quaternion; it keeps no references, no parameter block and no saved state, and it is not offered to
// users. Its class id is also that of a reference-target class of the animation layers: recognise it by superclass
// and class id together.
#pragma once

#include "controllers/dummycontrol.h"

#include <orvane/classdesc.h>
#include <orvane/control.h>

inline constexpr Class_ID DUMMYROTATION_CLASS_ID(0x45596D56, 0x1E847B68);

class DummyRotation : public DummyControl {
public:
    DummyRotation() = default;
    ~DummyRotation() override = default;

    // How a relative evaluation applies the rotation: on top of the incoming matrix (true) or in its place.
    bool relative = true;
    // The rotation held.
    Quat rotation{0.0f, 0.0f, 0.0f, 1.0f};

    // ---- Animatable
    void GetClassName(WStr& s) override;
    SClass_ID SuperClassID() override { return CTRL_ROTATION_CLASS_ID; }
    Class_ID ClassID() override { return DUMMYROTATION_CLASS_ID; }
    // A new dummy with the same rotation (relative stays true).
    RefTargetHandle Clone(RemapDir& remap) override;

    // ---- Control
    // Absolute: the quaternion. Relative: the rotation matrix pre-multiplied onto the Matrix3 handed in (relative
    // on), or replacing it, translation included (relative off).
    void GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE) override;
    // Absolute: a Quat that becomes the rotation. Relative: an AngAxis applied after it. No undo record.
    void SetValue(TimeValue t, void* val, int commit = 1, GetSetMethod method = CTRL_ABSOLUTE) override;
};

ClassDesc2* GetDummyRotationDesc();
