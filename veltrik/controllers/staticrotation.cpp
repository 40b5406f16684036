// StaticRotation: a constant rotation track.
#include "controllers/staticrotation.h"

#include "controllers/staticrollups.h"
#include "maths.h"
#include "registry.h"

// Serves one quaternion that reads the same at every time, so the time and validity arguments go
// unused. A read either copies it out or pre-rotates the caller's matrix. A set builds the new
// quaternion first and passes it to SetStaticValue only if the track is unlocked and the result is
// finite.
void StaticRotation::GetValueLocalTime(TimeValue, void* val, Interval&, GetSetMethod method)
{
    if (!val)
        return;
    if (method == CTRL_ABSOLUTE)
        *static_cast<Quat*>(val) = value;
    else
        PreRotateMatrix(*static_cast<Matrix3*>(val), value);
}

void StaticRotation::SetValueLocalTime(TimeValue, void* val, int, GetSetMethod method)
{
    if (!val || GetLocked(true))
        return;
    // The type behind val depends on method: a Quat for an absolute set, an AngAxis for a relative
    // one. Passing the wrong one would misread memory.
    const Quat nv = method == CTRL_ABSOLUTE ? *static_cast<Quat*>(val) : value * Quat(*static_cast<AngAxis*>(val));
    if (!Traits::Finite(nv))
        return;
    SetStaticValue(nv, TRUE);
}

void* StaticRotation::CreateTempValue() { return new Quat(); }
void StaticRotation::DeleteTempValue(void* val) { delete static_cast<Quat*>(val); }

void StaticRotation::ApplyValue(void* val, void* delta)
{
    if (val && delta)
        PreRotateMatrix(*static_cast<Matrix3*>(val), *static_cast<Quat*>(delta));
}

void StaticRotation::MultiplyValue(void* val, float m)
{
    if (val) {
        Quat& q = *static_cast<Quat*>(val);
        // The strength m is a position on the arc from Quat() to q, so the result stays a
        // rotation, which scaling the components would not ensure.
        q = SlerpClosest(Quat(), q, m);
    }
}

StaticRollupBase* StaticRotation::CreateRollup() { return new StaticRotationRollup(this, nullptr); }

namespace {

class StaticRotationClassDesc : public Veltrik::RegistryClassDesc {
public:
    StaticRotationClassDesc() : RegistryClassDesc(10) {}
    Animatable* Create(BOOL loading) override { return new StaticRotation(loading); }
};

}  // namespace

ClassDesc2* GetStaticRotationDesc()
{
    static StaticRotationClassDesc desc;
    return &desc;
}
