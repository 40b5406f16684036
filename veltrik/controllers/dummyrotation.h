// DummyRotation: the rotation that lies above the Euler angles in the gimbal rotation proxy ("Parent Rot"). It
// holds one quaternion; it keeps no references, no parameter block and no saved state, and it is not offered to
// users. Its class id is also that of a reference-target class of the animation layers: recognise it by superclass
// and class id together.
#pragma once

#include <orvane/classdesc.h>
#include <orvane/control.h>

inline constexpr Class_ID DUMMYROTATION_CLASS_ID(0x45596D56, 0x1E847B68);

class DummyRotation : public Control {
public:
    DummyRotation() = default;
    ~DummyRotation() override = default;

    // How a relative evaluation applies the rotation: on top of the incoming matrix (true) or in its place.
    bool relative = true;
    // The rotation held.
    Quat rotation{0.0f, 0.0f, 0.0f, 1.0f};

    // ---- Animatable
    void DeleteThis() override { delete this; }
    void GetClassName(WStr& s) override;
    SClass_ID SuperClassID() override { return CTRL_ROTATION_CLASS_ID; }
    Class_ID ClassID() override { return DUMMYROTATION_CLASS_ID; }
    void BeginEditParams(IObjParam*, ULONG, Animatable*) override {}
    void EndEditParams(IObjParam*, ULONG, Animatable*) override {}
    int NumSubs() override { return 0; }
    Animatable* SubAnim(int) override { return nullptr; }
    WStr SubAnimName(int) override { return WStr(); }
    int NumParamBlocks() override { return 0; }
    IParamBlock2* GetParamBlock(int) override { return nullptr; }
    IParamBlock2* GetParamBlockByID(BlockID) override { return nullptr; }

    // ---- references: none
    int NumRefs() override { return 0; }
    RefTargetHandle GetReference(int) override { return nullptr; }
    void SetReference(int, RefTargetHandle) override {}
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override {
        return REF_SUCCEED;
    }
    // A new dummy with the same rotation (relative stays true).
    RefTargetHandle Clone(RemapDir& remap) override;

    // ---- Control
    void Copy(Control*) override {}
    Control* GetPositionController() override { return nullptr; }
    Control* GetRotationController() override { return nullptr; }
    Control* GetScaleController() override { return nullptr; }
    BOOL SetPositionController(Control*) override { return FALSE; }
    BOOL SetRotationController(Control*) override { return FALSE; }
    BOOL SetScaleController(Control*) override { return FALSE; }
    BOOL IsLeaf() override { return TRUE; }
    BOOL IsKeyable() override { return FALSE; }
    BOOL IsReplaceable() override { return FALSE; }
    BOOL ChangeParents(TimeValue, const Matrix3&, const Matrix3&, const Matrix3&) override { return FALSE; }
    // Absolute: the quaternion. Relative: the rotation matrix pre-multiplied onto the Matrix3 handed in (relative
    // on), or replacing it, translation included (relative off).
    void GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE) override;
    // Absolute: a Quat that becomes the rotation. Relative: an AngAxis applied after it. No undo record.
    void SetValue(TimeValue t, void* val, int commit = 1, GetSetMethod method = CTRL_ABSOLUTE) override;
    BOOL InheritsParentTransform() override { return TRUE; }
    BOOL CanApplyEaseMultCurves() override { return FALSE; }
};

ClassDesc2* GetDummyRotationDesc();
