/*
 * Holds one quaternion that does not vary with time, so reads ignore t and leave the validity
 * interval as it came. The method passed decides both how the rotation is applied and what type
 * the untyped value pointer must have.
 */
#include "controllers/dummyrotation.h"

#include "registry.h"
#include "stringtable.h"

namespace {

class DummyRotationClassDesc : public Veltrik::RegistryClassDesc {
public:
    DummyRotationClassDesc() : RegistryClassDesc(58) {}
    Animatable* Create(BOOL) override { return new DummyRotation; }
};

}  // namespace

ClassDesc2* GetDummyRotationDesc()
{
    static DummyRotationClassDesc desc;
    return &desc;
}

void DummyRotation::GetClassName(WStr& s)
{
    const MCHAR* name = GetString(937);
    s = name ? name : L"Dummy Rotation";
}

RefTargetHandle DummyRotation::Clone(RemapDir& remap)
{
    auto* copy = new DummyRotation;
    copy->rotation = rotation;
    CloneControl(copy, remap);
    BaseClone(this, copy, remap);
    return copy;
}

void DummyRotation::GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method)
{
    if (!val)
        return;
    if (method == CTRL_ABSOLUTE) {
        *static_cast<Quat*>(val) = rotation;
        return;
    }
    Matrix3 r;
    rotation.MakeMatrix(r);
    auto* m = static_cast<Matrix3*>(val);
    // r carries no translation, so pre-multiplying turns the axes within m's own frame and keeps
    // m's position.
    if (relative)
        *m = r * *m;
    else
        *m = r;
}

void DummyRotation::SetValue(TimeValue t, void* val, int commit, GetSetMethod method)
{
    if (!val)
        return;
    // The pointer is a Quat here but an AngAxis below; mixing them up would misread the caller's
    // memory.
    if (method == CTRL_ABSOLUTE)
        rotation = *static_cast<Quat*>(val);
    else
        rotation = rotation * Quat(*static_cast<AngAxis*>(val));
}
