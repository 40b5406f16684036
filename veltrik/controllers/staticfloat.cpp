// StaticFloat: a constant float track, shown by its rollup under the dimension its owner gives the track.
#include "controllers/staticfloat.h"

#include "controllers/staticrollups.h"
#include "registry.h"
#include "stringtable.h"

// Supplies the float arithmetic that the StaticControl frame leaves to its derived class. Reads
// replace the caller's float or add to it; sets are checked here and then go through
// SetStaticValue, which records undo, notifies dependents and refreshes the rollup. The stored
// number is never converted: the dimension found through the dependents only serves the rollup.
WStr Veltrik::StaticText(UINT id)
{
    const MCHAR* s = GetString(id);
    return s ? WStr(s) : WStr();
}

void StaticFloat::GetValueLocalTime(TimeValue, void* val, Interval&, GetSetMethod method)
{
    if (!val)
        return;
    float& out = *static_cast<float*>(val);
    if (method == CTRL_ABSOLUTE)
        out = value;
    else
        out += value;
}

void StaticFloat::SetValueLocalTime(TimeValue, void* val, int, GetSetMethod method)
{
    if (!val || GetLocked(true))
        return;
    const float v = *static_cast<float*>(val);
    // With 2 stored, a relative set of 3 stores 5.
    const float nv = method == CTRL_ABSOLUTE ? v : v + value;
    // Tested after the addition, so a sum that overflows is refused too. Load rejects a file whose
    // value is not finite.
    if (!std::isfinite(nv))
        return;
    SetStaticValue(nv, TRUE);
}

void* StaticFloat::CreateTempValue() { return new float(0.0f); }
void StaticFloat::DeleteTempValue(void* val) { delete static_cast<float*>(val); }

void StaticFloat::ApplyValue(void* val, void* delta)
{
    if (val && delta)
        *static_cast<float*>(val) += *static_cast<float*>(delta);
}

void StaticFloat::MultiplyValue(void* val, float m)
{
    if (val)
        *static_cast<float*>(val) *= m;
}

ParamDimension* StaticFloat::FindParamDimension()
{
    DependentIterator it(this);
    while (ReferenceMaker* dep = it.Next()) {
        const int n = dep->NumSubs();
        // A dependent that refers to this track without holding it as a sub-animatable is passed
        // over.
        for (int i = 0; i < n; ++i)
            if (dep->SubAnim(i) == this)
                return dep->GetParamDimension(i);
    }
    return nullptr;
}

StaticRollupBase* StaticFloat::CreateRollup() { return new StaticFloatRollup(this, nullptr); }

namespace {

class StaticFloatClassDesc : public Veltrik::RegistryClassDesc {
public:
    StaticFloatClassDesc() : RegistryClassDesc(0) {}
    Animatable* Create(BOOL loading) override { return new StaticFloat(loading); }
};

}  // namespace

ClassDesc2* GetStaticFloatDesc()
{
    static StaticFloatClassDesc desc;
    return &desc;
}
