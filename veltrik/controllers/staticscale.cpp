// StaticScale: a constant scale track.
#include "controllers/staticscale.h"

#include "controllers/staticrollups.h"
#include "maths.h"
#include "registry.h"

// Serves one ScaleValue, the factors plus the orientation of their axes, that reads the same at
// every time and leaves the validity interval alone. A relative read scales the caller's matrix,
// while a relative set merges the incoming scale into the stored one. Locked tracks and results
// that are not finite are left out before SetStaticValue is reached.
void StaticScale::GetValueLocalTime(TimeValue, void* val, Interval&, GetSetMethod method)
{
    if (!val)
        return;
    if (method == CTRL_ABSOLUTE)
        *static_cast<ScaleValue*>(val) = value;
    else
        ApplyScaling(*static_cast<Matrix3*>(val), value);
}

void StaticScale::SetValueLocalTime(TimeValue, void* val, int, GetSetMethod method)
{
    if (!val || GetLocked(true))
        return;
    const ScaleValue& v = *static_cast<ScaleValue*>(val);
    ScaleValue nv = v;
    // An absolute set keeps the plain copy. A relative one multiplies factor by factor, so a
    // stored 2 and an incoming 1.5 give 3.
    if (method == CTRL_RELATIVE) {
        nv.s = v.s * value.s;
        nv.q = value.q * v.q;
    }
    if (!Traits::Finite(nv))
        return;
    SetStaticValue(nv, TRUE);
}

// The factors start at zero, which is not a neutral scale, so fill the temporary before applying
// it.
void* StaticScale::CreateTempValue() { return new ScaleValue(Point3(0.0f, 0.0f, 0.0f), Quat()); }
void StaticScale::DeleteTempValue(void* val) { delete static_cast<ScaleValue*>(val); }

void StaticScale::ApplyValue(void* val, void* delta)
{
    if (val && delta)
        ApplyScaling(*static_cast<Matrix3*>(val), *static_cast<ScaleValue*>(delta));
}

void StaticScale::MultiplyValue(void* val, float m)
{
    if (val) {
        ScaleValue& s = *static_cast<ScaleValue*>(val);
        // Blending starts from factors of 1, so m = 0 means no scaling; multiplying the factors by
        // m would flatten the object instead.
        s = InterpolateScaleValue(ScaleValue(Point3(1.0f, 1.0f, 1.0f), Quat()), s, m);
    }
}

StaticRollupBase* StaticScale::CreateRollup() { return new StaticScaleRollup(this, nullptr); }

namespace {

class StaticScaleClassDesc : public Veltrik::RegistryClassDesc {
public:
    StaticScaleClassDesc() : RegistryClassDesc(11) {}
    Animatable* Create(BOOL loading) override { return new StaticScale(loading); }
};

}  // namespace

ClassDesc2* GetStaticScaleDesc()
{
    static StaticScaleClassDesc desc;
    return &desc;
}
