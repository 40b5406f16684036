// Parameter reads kept between evaluations. A controller that reads the same entries of its block at every time
// takes them once (KeptParam::Take) and answers from the copies while the block's change stamp stays
// (BlockReads::Current); entries with a controller, and entries an accessor or the owner supplies, are read
// through the block at each call, so every answer equals a fresh typed read of the block. An entry whose accessor
// only holds its stored value (HeldRange) is kept as it reads, held.
//
// Use: `reads.Update(pblock, [&] { take every KeptParam; })`, then Get / Value.
#pragma once

#include <orvane/paramblock.h>

#include "paramholds.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Veltrik {

// The block, and its change stamp, that a set of kept reads was taken from.
class BlockReads {
public:
    bool Current(IParamBlock2* pb) const { return pb && pb == block && pb->ChangeStamp() == stamp; }
    void Taken(IParamBlock2* pb)
    {
        block = pb;
        stamp = pb ? pb->ChangeStamp() : 0;
    }
    // Runs take (which takes every kept read again) when the block is another one or changed since, then marks the
    // reads current.
    template <class F>
    void Update(IParamBlock2* pb, F&& take)
    {
        if (!Current(pb)) {
            take();
            Taken(pb);
        }
    }

private:
    IParamBlock2* block = nullptr;
    std::uint64_t stamp = 0;
};

// One entry of a parameter, read as IParamBlock2::GetValue reads a T (float, int, INode*, Matrix3 ...).
template <class T>
class KeptParam {
public:
    void Take(IParamBlock2* pb, ParamID paramId, int tabIndex = 0)
    {
        id = paramId;
        tab = tabIndex;
        const PB2Value* e = pb ? pb->PlainEntry(paramId, tabIndex) : nullptr;
        if ((e && !e->control) || (!e && HeldRange::HoldsStoredValue(pb, paramId, tabIndex))) {
            Interval iv = FOREVER;
            how = pb->GetValue(paramId, 0, value, iv, tabIndex) ? kKept : kFailed;
        } else {
            how = pb ? kThroughBlock : kFailed;
        }
    }
    // As pb->GetValue(id, t, v, valid, tab): false, leaving v, where that read fails.
    bool Get(IParamBlock2* pb, TimeValue t, T& v, Interval& valid) const
    {
        if (how == kKept) {
            v = value;
            return true;
        }
        return how == kThroughBlock && pb->GetValue(id, t, v, valid, tab) != FALSE;
    }
    // True when the entry was taken as a stored value: every read answers it, whatever the time.
    bool IsKept() const { return how == kKept; }
    // The value at t, or fallback where the read fails (validity not reported).
    T Value(IParamBlock2* pb, TimeValue t, T fallback) const
    {
        Interval iv = FOREVER;
        T v = fallback;
        return Get(pb, t, v, iv) ? v : fallback;
    }

private:
    enum How : std::uint8_t { kFailed, kKept, kThroughBlock };
    T value{};
    int tab = 0;
    ParamID id = 0;
    How how = kFailed;
};

// Every entry of a tab parameter, kept (one KeptParam per entry, as many as the tab has).
template <class T>
void TakeTab(std::vector<KeptParam<T>>& kept, IParamBlock2* pb, ParamID id)
{
    kept.resize(static_cast<size_t>(std::max(0, pb->Count(id))));
    for (size_t i = 0; i < kept.size(); ++i)
        kept[i].Take(pb, id, static_cast<int>(i));
}

}  // namespace Veltrik
