// Comparing a transform controller written by a run of keys with a twin written key by key: every key of every
// key-frame track below them byte for byte, and the evaluated matrices at and between the key times bit for bit.
#pragma once

#include <orvane/control.h>
#include <orvane/matrix3.h>
#include <orvane/stdctrl.h>

#include <gtest/gtest.h>

#include "matrix_checks.h"

#include <cstring>
#include <string>
#include <vector>

namespace keyruncheck {

using matrixcheck::SameBits;

// The key-frame tracks below c (c itself included), depth first in sub-animatable order.
inline void CollectTracks(Animatable* a, std::vector<Control*>& out)
{
    if (!a)
        return;
    if (auto* c = dynamic_cast<Control*>(a); c && GetKeyControlInterface(c))
        out.push_back(c);
    for (int i = 0; i < a->NumSubs(); ++i)
        CollectTracks(a->SubAnim(i), out);
}

// Reads key i of both tracks as K (their fields over zeroed bytes, so that padding compares too) and answers
// whether every byte after the key's table pointer is equal.
template <class K>
bool SameKeyBytes(IKeyControl* a, IKeyControl* b, int i, TimeValue& time)
{
    K x, y;
    constexpr size_t skip = sizeof(void*);
    std::memset(reinterpret_cast<unsigned char*>(&x) + skip, 0, sizeof(K) - skip);
    std::memset(reinterpret_cast<unsigned char*>(&y) + skip, 0, sizeof(K) - skip);
    a->GetKey(i, &x);
    b->GetKey(i, &y);
    time = x.time;
    return std::memcmp(reinterpret_cast<unsigned char*>(&x) + skip, reinterpret_cast<unsigned char*>(&y) + skip,
                       sizeof(K) - skip) == 0;
}

// Appends the bytes (after the table pointer, padding zeroed) of every key of every key-frame track below c.
inline void AppendKeyBytes(Control* c, std::vector<unsigned char>& out)
{
    std::vector<Control*> tracks;
    CollectTracks(c, tracks);
    auto put = [&]<class K>(IKeyControl* kc, int i) {
        K k;
        constexpr size_t skip = sizeof(void*);
        std::memset(reinterpret_cast<unsigned char*>(&k) + skip, 0, sizeof(K) - skip);
        kc->GetKey(i, &k);
        const unsigned char* p = reinterpret_cast<const unsigned char*>(&k) + skip;
        out.insert(out.end(), p, p + (sizeof(K) - skip));
    };
    for (Control* t : tracks) {
        IKeyControl* kc = GetKeyControlInterface(t);
        const Class_ID id = t->ClassID();
        out.push_back(static_cast<unsigned char>(id.PartA()));
        for (int i = 0; i < kc->GetNumKeys(); ++i) {
            if (id == BEZIER_FLOAT_CLASS_ID)
                put.template operator()<IBezFloatKey>(kc, i);
            else if (id == BEZIER_POSITION_CLASS_ID)
                put.template operator()<IBezPoint3Key>(kc, i);
            else if (id == BEZIER_SCALE_CLASS_ID)
                put.template operator()<IBezScaleKey>(kc, i);
            else if (id == TCB_FLOAT_CLASS_ID)
                put.template operator()<ITCBFloatKey>(kc, i);
            else if (id == TCB_POSITION_CLASS_ID)
                put.template operator()<ITCBPoint3Key>(kc, i);
            else if (id == TCB_ROTATION_CLASS_ID)
                put.template operator()<ITCBRotKey>(kc, i);
            else if (id == TCB_SCALE_CLASS_ID)
                put.template operator()<ITCBScaleKey>(kc, i);
            else
                out.push_back(0xFF);
        }
    }
}

// Every key of every track of a equals the one of b in all its bytes (time, value, tangents, flags).
inline void ExpectSameKeys(Control* a, Control* b, const std::string& what)
{
    std::vector<Control*> ta, tb;
    CollectTracks(a, ta);
    CollectTracks(b, tb);
    ASSERT_EQ(ta.size(), tb.size()) << what;
    ASSERT_FALSE(ta.empty()) << what;
    for (size_t i = 0; i < ta.size(); ++i) {
        IKeyControl* ka = GetKeyControlInterface(ta[i]);
        IKeyControl* kb = GetKeyControlInterface(tb[i]);
        const Class_ID id = ta[i]->ClassID();
        ASSERT_EQ(id, tb[i]->ClassID()) << what << ", track " << i;
        ASSERT_EQ(ka->GetNumKeys(), kb->GetNumKeys()) << what << ", track " << i;
        for (int k = 0; k < ka->GetNumKeys(); ++k) {
            TimeValue t = 0;
            bool same = false;
            if (id == BEZIER_FLOAT_CLASS_ID)
                same = SameKeyBytes<IBezFloatKey>(ka, kb, k, t);
            else if (id == BEZIER_POSITION_CLASS_ID)
                same = SameKeyBytes<IBezPoint3Key>(ka, kb, k, t);
            else if (id == BEZIER_SCALE_CLASS_ID)
                same = SameKeyBytes<IBezScaleKey>(ka, kb, k, t);
            else if (id == TCB_FLOAT_CLASS_ID)
                same = SameKeyBytes<ITCBFloatKey>(ka, kb, k, t);
            else if (id == TCB_POSITION_CLASS_ID)
                same = SameKeyBytes<ITCBPoint3Key>(ka, kb, k, t);
            else if (id == TCB_ROTATION_CLASS_ID)
                same = SameKeyBytes<ITCBRotKey>(ka, kb, k, t);
            else if (id == TCB_SCALE_CLASS_ID)
                same = SameKeyBytes<ITCBScaleKey>(ka, kb, k, t);
            else
                FAIL() << what << ": no key record known for track " << i;
            EXPECT_TRUE(same) << what << ", track " << i << ", key " << k << " at " << t;
        }
    }
}


// The two controllers evaluate to the same bits under parent at every time of times and halfway to the next.
inline void ExpectSameValues(Control* a, Control* b, const Matrix3& parent, const std::vector<TimeValue>& times,
                             const std::string& what)
{
    auto at = [&](Control* c, TimeValue t) {
        Matrix3 m = parent;
        Interval iv = FOREVER;
        c->GetValue(t, &m, iv, CTRL_RELATIVE);
        return m;
    };
    for (size_t i = 0; i < times.size(); ++i) {
        const TimeValue t = times[i];
        EXPECT_TRUE(SameBits(at(a, t), at(b, t))) << what << ", at " << t;
        const TimeValue mid = i + 1 < times.size() ? (t + times[i + 1]) / 2 : t + 80;
        EXPECT_TRUE(SameBits(at(a, mid), at(b, mid))) << what << ", at " << mid;
    }
}

}  // namespace keyruncheck
