/*
 * Passes float reads and writes through to another track, shifted by a constant: reading adds the
 * offset after the wrapped track has answered, and an absolute write removes it before forwarding,
 * so the two directions cancel.
 */
#include "controllers/dummyfloat.h"

#include "registry.h"
#include "stringtable.h"

namespace {

class DummyFloatClassDesc : public Veltrik::RegistryClassDesc {
public:
    DummyFloatClassDesc() : RegistryClassDesc(57) {}
    Animatable* Create(BOOL) override { return new DummyFloat; }
};

}  // namespace

ClassDesc2* GetDummyFloatDesc()
{
    static DummyFloatClassDesc desc;
    return &desc;
}

void DummyFloat::GetClassName(WStr& s)
{
    const MCHAR* name = GetString(936);
    s = name ? name : L"Dummy Float";
}

RefTargetHandle DummyFloat::Clone(RemapDir& remap)
{
    auto* copy = new DummyFloat;
    CloneControl(copy, remap);
    BaseClone(this, copy, remap);
    return copy;
}

void DummyFloat::GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method)
{
    if (!val)
        return;
    if (Control* w = Wrapped())
        w->GetValue(t, val, valid, method);
    *static_cast<float*>(val) += offset;
}

void DummyFloat::SetValue(TimeValue t, void* val, int commit, GetSetMethod method)
{
    if (!val)
        return;
    // With offset 0.5, an absolute 2.0 is forwarded as 1.5, which GetValue turns back into 2.0. A
    // relative change is a difference, so the offset drops out.
    if (method == CTRL_ABSOLUTE)
        *static_cast<float*>(val) -= offset;
    if (Control* w = Wrapped())
        w->SetValue(t, val, commit, method);
}
