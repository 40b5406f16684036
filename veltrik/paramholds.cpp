/*
 * Clamps what a parameter reads to a range while leaving writes unclamped, by standing between the
 * parameter block and the parameter's own accessor. Ints and Floats make such an accessor and keep
 * it in one shared list; Get then clamps each value after the inner accessor has had its turn, and
 * the other callbacks are only forwarded. HoldsStoredValue tells a caller when the clamped read
 * depends on the stored value alone.
 */
#include "paramholds.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace Veltrik {

namespace {

// The accessors made, kept for the library's life (parameter descriptors are statics that point at them).
std::vector<std::unique_ptr<HeldRange>>& Made()
{
    // Each object has its own heap allocation, so pointers handed out earlier stay valid when the
    // vector grows.
    static std::vector<std::unique_ptr<HeldRange>> made;
    return made;
}

}  // namespace

PBAccessor* HeldRange::Ints(int lo, int hi, PBAccessor* inner)
{
    // std::clamp requires low <= high, so swapped bounds are put in order: 10, 0 becomes [0, 10].
    return Made().emplace_back(std::make_unique<HeldRange>(std::min(lo, hi), std::max(lo, hi), inner)).get();
}

PBAccessor* HeldRange::Floats(float lo, float hi, PBAccessor* inner)
{
    return Made().emplace_back(std::make_unique<HeldRange>(std::min(lo, hi), std::max(lo, hi), inner)).get();
}

bool HeldRange::HoldsStoredValue(IParamBlock2* pb, ParamID id, int tabIndex)
{
    if (!pb || pb->IDtoIndex(id) < 0 || tabIndex < 0 || tabIndex >= pb->Count(id))
        return false;
    const ParamDef& d = pb->GetParamDef(id);
    const auto* held = dynamic_cast<const HeldRange*>(d.accessor);
    return held && !(held->inner && held->inner->GetChangesValues()) && !(d.flags & P_OWNERS_REF) &&
           !pb->GetControllerByID(id, tabIndex);
}

int HeldRange::Hold(int i) const { return std::clamp(i, intLow, intHigh); }

float HeldRange::Hold(float f) const
{
    // NaN compares false with both bounds, so std::clamp would return it unchanged; 0 is clamped
    // instead, giving 2 for [2, 5].
    if (std::isnan(f))
        return std::clamp(0.0f, low, high);
    return std::clamp(f, low, high);
}

void HeldRange::Get(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t, Interval& valid)
{
    if (inner && inner->GetChangesValues())
        inner->Get(v, owner, id, tabIndex, t, valid);
    if (kind == kInt)
        v.i = Hold(v.i);
    else
        v.f = Hold(v.f);
}

void HeldRange::Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t)
{
    if (inner)
        inner->Set(v, owner, id, tabIndex, t);
}

void HeldRange::TabChanged(tab_changes changeCode, Tab<PB2Value>* tab, ReferenceMaker* owner, ParamID id,
                           int tabIndex, int count)
{
    if (inner)
        inner->TabChanged(changeCode, tab, owner, id, tabIndex, count);
}

BOOL HeldRange::KeyFrameAtTime(ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t)
{
    return inner ? inner->KeyFrameAtTime(owner, id, tabIndex, t) : FALSE;
}

WStr HeldRange::GetLocalName(ReferenceMaker* owner, ParamID id, int tabIndex, bool localized)
{
    return inner ? inner->GetLocalName(owner, id, tabIndex, localized) : WStr();
}

}  // namespace Veltrik
