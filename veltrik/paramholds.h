// Parameters whose declared range is a hold.
//
// A parameter block stores every finite value as given: a declared range is what a rollout offers. A few
// parameters would fault past their range where their owner uses them (a loop or an allocation without bound, a
// result that leaves the floats). Their owner declares them with a HeldRange accessor: every read of the entry (a
// typed read, GetValue, a controller's value read through the block, a script's, a rollout's, the owner's kept
// reads) answers the value held to [lo, hi], while the block keeps and saves what was written. Call once per
// parameter; the accessor lives as long as the library. Host UI thread only.
#pragma once

#include <orvane/paramblock.h>

namespace Veltrik {

class HeldRange : public PBAccessor {
public:
    enum Kind { kInt, kFloat };
    // inner: the parameter's own accessor (or null); it is called first, and the hold applies to what it answers.
    HeldRange(int lo, int hi, PBAccessor* in) : kind(kInt), intLow(lo), intHigh(hi), inner(in) {}
    HeldRange(float lo, float hi, PBAccessor* in) : kind(kFloat), low(lo), high(hi), inner(in) {}

    // An int parameter held to [lo, hi].
    static PBAccessor* Ints(int lo, int hi, PBAccessor* inner = nullptr);
    // A float parameter held to [lo, hi] (stored units: radians, fractions); NaN reads lo's side of 0 (as the
    // block keeps it).
    static PBAccessor* Floats(float lo, float hi, PBAccessor* inner = nullptr);

    // The hold itself, for code that holds a value it reads another way.
    int Hold(int i) const;
    float Hold(float f) const;

    // True when every read of the entry answers its stored value held by a HeldRange alone (no controller on the
    // entry, no inner accessor that changes values, no owner's reference): such a read is the same at every time
    // while the block stays unchanged, so it may be kept like a plain entry's (paramreads.h).
    static bool HoldsStoredValue(IParamBlock2* pb, ParamID id, int tabIndex);

    void Get(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t, Interval& valid) override;
    void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t) override;
    void TabChanged(tab_changes changeCode, Tab<PB2Value>* tab, ReferenceMaker* owner, ParamID id, int tabIndex,
                    int count) override;
    BOOL KeyFrameAtTime(ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t) override;
    WStr GetLocalName(ReferenceMaker* owner, ParamID id, int tabIndex, bool localized = true) override;
    bool GetChangesValues() const override { return true; }

private:
    Kind kind;
    int intLow = 0, intHigh = 0;
    float low = 0.0f, high = 0.0f;
    PBAccessor* inner;
};

}  // namespace Veltrik
