// StaticPosition: a constant position track.
#include "controllers/staticposition.h"

#include "controllers/staticrollups.h"
#include "registry.h"

// Gives the StaticControl frame its position arithmetic. What val points to depends on the call: a
// Point3 for absolute reads and for both kinds of set, but a Matrix3 for relative reads and for
// the target of ApplyValue. Accepted sets end in SetStaticValue, which handles undo, notification
// and the rollup.
void StaticPosition::GetValueLocalTime(TimeValue, void* val, Interval&, GetSetMethod method)
{
    if (!val)
        return;
    if (method == CTRL_ABSOLUTE)
        *static_cast<Point3*>(val) = value;
    else
        static_cast<Matrix3*>(val)->PreTranslate(value);
}

void StaticPosition::SetValueLocalTime(TimeValue, void* val, int, GetSetMethod method)
{
    if (!val || GetLocked(true))
        return;
    const Point3 v = *static_cast<Point3*>(val);
    // With (1, 0, 0) stored, a relative set of (0, 2, 0) stores (1, 2, 0).
    const Point3 nv = method == CTRL_ABSOLUTE ? v : v + value;
    if (!Traits::Finite(nv))
        return;
    SetStaticValue(nv, TRUE);
}

void* StaticPosition::CreateTempValue() { return new Point3(0.0f, 0.0f, 0.0f); }
void StaticPosition::DeleteTempValue(void* val) { delete static_cast<Point3*>(val); }

void StaticPosition::ApplyValue(void* val, void* delta)
{
    // The delta is a Point3, the type CreateTempValue makes, while val is the matrix being built
    // up.
    if (val && delta)
        static_cast<Matrix3*>(val)->PreTranslate(*static_cast<Point3*>(delta));
}

void StaticPosition::MultiplyValue(void* val, float m)
{
    if (val)
        *static_cast<Point3*>(val) *= m;
}

StaticRollupBase* StaticPosition::CreateRollup() { return new StaticPositionRollup(this, nullptr); }

namespace {

class StaticPositionClassDesc : public Veltrik::RegistryClassDesc {
public:
    StaticPositionClassDesc() : RegistryClassDesc(9) {}
    Animatable* Create(BOOL loading) override { return new StaticPosition(loading); }
};

}  // namespace

ClassDesc2* GetStaticPositionDesc()
{
    static StaticPositionClassDesc desc;
    return &desc;
}
