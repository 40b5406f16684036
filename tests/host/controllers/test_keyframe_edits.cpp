// Key edits on the key-frame controllers update only what the edited key reaches (its neighbours' tangents, the
// rotations after it). Each controller kind gets the same random edits twice: once as usual, once rebuilding the
// whole track at each edit; every key record and the values at many times must match bit for bit.
#include "ctrl_fixture.h"

#include <cstring>
#include <random>

namespace ctrl {
// The switch takes no controller, so it governs whichever track is edited while it is on; Edit
// sets it before an edit and clears it afterwards.
void SetFullKeyRebuild(bool on);
}

using namespace ct;

namespace {

// Comparing the bit pattern is stricter than comparing floats: 0.0 and -0.0 count as different,
// while two NaNs with the same bits count as equal.
void Bits(std::vector<std::uint32_t>& o, float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    o.push_back(u);
}
void Bits(std::vector<std::uint32_t>& o, const Point3& p) {
    for (int c = 0; c < 3; ++c) Bits(o, p[c]);
}
void Bits(std::vector<std::uint32_t>& o, const Quat& q) {
    for (int c = 0; c < 4; ++c) Bits(o, q[c]);
}
void Bits(std::vector<std::uint32_t>& o, const ScaleValue& s) {
    Bits(o, s.s);
    Bits(o, s.q);
}
void Bits(std::vector<std::uint32_t>& o, const AngAxis& a) {
    Bits(o, a.axis);
    Bits(o, a.angle);
}

template <class K>
std::vector<std::uint32_t> KeyBits(const K& k) {
    // The casts are needed because brace initialisation rejects narrowing. A negative time wraps
    // to a distinct unsigned value, so equality is unaffected.
    std::vector<std::uint32_t> o{static_cast<std::uint32_t>(k.time), static_cast<std::uint32_t>(k.flags)};
    Bits(o, k.val);
    // TCB records have no tangent fields and Bezier records no tension, so the choice must be made
    // at compile time.
    if constexpr (std::is_base_of_v<ITCBKey, K>) {
        for (float f : {k.tens, k.cont, k.bias, k.easeIn, k.easeOut}) Bits(o, f);
    } else {
        Bits(o, k.intan);
        Bits(o, k.outtan);
        Bits(o, k.inLength);
        Bits(o, k.outLength);
    }
    return o;
}

template <class V>
V RandomValue(std::mt19937& rng) {
    return RandomKeyValue<V>(rng, 10.0f, 3.0f);
}

// Changes a key record the way an importer or a key editor would: its value, tangent types or TCB parameters,
// sometimes its time.
template <class K>
void Disturb(K& k, std::mt19937& rng, bool moveTime) {
    if constexpr (std::is_same_v<K, ITCBRotKey>) {
        // The z part is at least 0.1, so the axis never has zero length when it is normalized.
        // Angles reach 4 radians either way, which is more than half a turn.
        k.val = AngAxis(Normalize(Point3(Uni(rng, -1, 1), Uni(rng, -1, 1), Uni(rng, 0.1f, 1))), Uni(rng, -4, 4));
    } else if constexpr (std::is_same_v<decltype(k.val), float>) {
        k.val = Uni(rng, -10, 10);
    } else if constexpr (std::is_same_v<decltype(k.val), ScaleValue>) {
        // Factors from 0.2 to 3 keep the scale away from zero and from mirroring.
        k.val = ScaleValue(Point3(Uni(rng, 0.2f, 3), Uni(rng, 0.2f, 3), Uni(rng, 0.2f, 3)));
    } else {
        k.val = Point3(Uni(rng, -10, 10), Uni(rng, -10, 10), Uni(rng, -10, 10));
    }
    if constexpr (std::is_base_of_v<ITCBKey, K>) {
        k.tens = Uni(rng, -1, 1);
        k.cont = Uni(rng, -1, 1);
        k.bias = Uni(rng, -1, 1);
        // With each ease at 0.5 or less, their sum cannot exceed 1.
        k.easeIn = Uni(rng, 0, 0.5f);
        k.easeOut = Uni(rng, 0, 0.5f);
    } else {
        SetInTanType(k.flags, static_cast<int>(rng() % 8));
        SetOutTanType(k.flags, static_cast<int>(rng() % 8));
        // This tests the tangent's type, not the value's: a Bezier scale key holds a ScaleValue
        // but has Point3 tangents.
        if constexpr (std::is_same_v<decltype(k.intan), float>) {
            k.intan = Uni(rng, -1, 1);
            k.outtan = Uni(rng, -1, 1);
        } else {
            k.intan = Point3(Uni(rng, -1, 1), Uni(rng, -1, 1), Uni(rng, -1, 1));
            k.outtan = Point3(Uni(rng, -1, 1), Uni(rng, -1, 1), Uni(rng, -1, 1));
        }
    }
    // The shift is -2 to +2 whole frames: a remainder of 0 gives -2, 2 leaves the time alone and 4
    // gives +2. The key may land on a neighbour or pass it.
    if (moveTime) k.time += static_cast<TimeValue>(rng() % 5) * kFrame - 2 * kFrame;
}

// Compare drives a pair of controllers through the same edits with Edit, and Same checks that
// their keys and values agree.
class KeyEditTest : public ControllerTest {
protected:
    void TearDown() override {
        // The switch outlives the fixture, so it is cleared here too; left on, it would carry over
        // into later tests.
        ctrl::SetFullKeyRebuild(false);
        ControllerTest::TearDown();
    }

    // Runs one random edit on c (with the full rebuild on or off), drawing from a copy of the same generator so
    // that both controllers get the same edit.
    template <class V, class K>
    void Edit(Control* c, std::mt19937 rng, bool full) {
        ctrl::SetFullKeyRebuild(full);
        IKeyControl* kc = GetKeyControlInterface(c);
        const int n = kc->GetNumKeys();
        // Times fall on quarter frames from 0 to 49.75; a draw of 10 gives frame 2.5. Multiplying
        // before dividing keeps the fraction.
        const TimeValue t = static_cast<TimeValue>(rng() % 200) * kFrame / 4;
        // The draw weights the edits: 0-3 set a value in animate mode, 4-5 rewrite a key, 6-7
        // append one, 8 adds one by time alone and 9 sets a value at a key. On an empty track 4
        // and 5 fall through to appending, and 9 does nothing.
        const unsigned op = rng() % 10;
        if (op < 4) {
            OrvaneSDK::AnimateScope on(true);
            V v = RandomValue<V>(rng);
            c->SetValue(t, &v, 1, CTRL_ABSOLUTE);
        } else if (op < 6 && n > 0) {
            K k{};
            const int i = static_cast<int>(rng() % n);
            kc->GetKey(i, &k);
            Disturb(k, rng, rng() % 4 == 0);
            kc->SetKey(i, &k);
        } else if (op < 8) {
            K k{};
            // Starting from an existing key carries over the fields Disturb leaves alone, such as
            // the tangent lengths. On an empty track the record stays zeroed.
            if (n > 0) kc->GetKey(static_cast<int>(rng() % n), &k);
            Disturb(k, rng, false);
            k.time = t;
            kc->AppendKey(&k);
        } else if (op == 8) {
            c->AddNewKey(t, 0);
        } else if (n > 0) {
            // Outside animate mode, at a key: that key changes.
            V v = RandomValue<V>(rng);
            c->SetValue(c->GetKeyTime(static_cast<int>(rng() % n)), &v, 1, CTRL_ABSOLUTE);
        }
        ctrl::SetFullKeyRebuild(false);
    }

    // The assertions return from this function only, so a caller that must stop has to check
    // HasFatalFailure. Key counts are compared first, so each index below is valid in both tracks.
    template <class V, class K>
    void Same(Control* a, Control* b) {
        IKeyControl* ka = GetKeyControlInterface(a);
        IKeyControl* kb = GetKeyControlInterface(b);
        ASSERT_EQ(ka->GetNumKeys(), kb->GetNumKeys());
        for (int i = 0; i < ka->GetNumKeys(); ++i) {
            K x{}, y{};
            ka->GetKey(i, &x);
            kb->GetKey(i, &y);
            ASSERT_EQ(KeyBits(x), KeyBits(y)) << "key " << i;
        }
        // The range starts before frame 0 and runs past 49.75, the latest time Edit draws for a
        // new key, so times outside the keys are sampled as well.
        for (TimeValue t = -10 * kFrame; t <= 60 * kFrame; t += kFrame / 7) {
            V va{}, vb{};
            Interval ia = FOREVER, ib = FOREVER;
            a->GetValue(t, &va, ia, CTRL_ABSOLUTE);
            b->GetValue(t, &vb, ib, CTRL_ABSOLUTE);
            std::vector<std::uint32_t> ba, bb;
            Bits(ba, va);
            Bits(bb, vb);
            // For rotations this also tells q from -q, although both describe the same rotation.
            ASSERT_EQ(ba, bb) << "at " << t;
            ASSERT_TRUE(ia == ib) << "validity at " << t;
        }
    }

    template <class V, class K>
    void Compare(SClass_ID sclass, const Class_ID& cid) {
        for (unsigned seed = 1; seed <= 12; ++seed) {
            Control* a = Make(sclass, cid);
            Control* b = Make(sclass, cid);
            ASSERT_TRUE(a && b);
            std::mt19937 rng(seed);
            for (int step = 0; step < 120; ++step) {
                // Each edit gets its own generator from a single draw, so however many numbers an
                // edit consumes, the seeds of later steps stay the same.
                const std::mt19937 editRng(static_cast<unsigned>(rng()));
                Edit<V, K>(a, editRng, false);
                Edit<V, K>(b, editRng, true);
                // Steps 0 to 5 are each checked while the track has few keys; after that 9, 19 and
                // so on, so several edits build up between checks.
                if (step % 10 == 9 || step < 6) {
                    Same<V, K>(a, b);
                    if (HasFatalFailure()) {
                        ADD_FAILURE() << "seed " << seed << " step " << step;
                        return;
                    }
                }
            }
            Same<V, K>(a, b);
        }
    }
};

TEST_F(KeyEditTest, BezierKeysMatchAFullRebuild) {
    Compare<float, IBezFloatKey>(CTRL_FLOAT_CLASS_ID, BEZIER_FLOAT_CLASS_ID);
    Compare<Point3, IBezPoint3Key>(CTRL_POSITION_CLASS_ID, BEZIER_POSITION_CLASS_ID);
    Compare<Point3, IBezPoint3Key>(CTRL_POINT3_CLASS_ID, BEZIER_POINT3_CLASS_ID);
    Compare<ScaleValue, IBezScaleKey>(CTRL_SCALE_CLASS_ID, BEZIER_SCALE_CLASS_ID);
}

TEST_F(KeyEditTest, TCBKeysMatchAFullRebuild) {
    Compare<float, ITCBFloatKey>(CTRL_FLOAT_CLASS_ID, TCB_FLOAT_CLASS_ID);
    Compare<Point3, ITCBPoint3Key>(CTRL_POSITION_CLASS_ID, TCB_POSITION_CLASS_ID);
    // Values are set and read as Quat, while the key records hold an AngAxis.
    Compare<Quat, ITCBRotKey>(CTRL_ROTATION_CLASS_ID, TCB_ROTATION_CLASS_ID);
    Compare<ScaleValue, ITCBScaleKey>(CTRL_SCALE_CLASS_ID, TCB_SCALE_CLASS_ID);
}

// Keys set in time order (an import) and in reverse order, each frame once and then again with new values.
TEST_F(KeyEditTest, OrderedAndRepeatedKeyingMatchesAFullRebuild) {
    Control* a = Make(CTRL_ROTATION_CLASS_ID, TCB_ROTATION_CLASS_ID);
    Control* b = Make(CTRL_ROTATION_CLASS_ID, TCB_ROTATION_CLASS_ID);
    Control* c = Make(CTRL_POSITION_CLASS_ID, BEZIER_POSITION_CLASS_ID);
    Control* d = Make(CTRL_POSITION_CLASS_ID, BEZIER_POSITION_CLASS_ID);
    std::mt19937 rng(7);
    OrvaneSDK::AnimateScope on(true);
    for (int pass = 0; pass < 2; ++pass)
        for (int f = 0; f < 60; ++f) {
            // The first pass inserts frames 0 to 59 in order. The second runs from 59 down to 0
            // and meets a key at each time, so it changes values instead of inserting.
            const TimeValue t = (pass == 0 ? f : 59 - f) * kFrame;
            Quat q = RandomValue<Quat>(rng);
            Point3 p = RandomValue<Point3>(rng);
            a->SetValue(t, &q, 1, CTRL_ABSOLUTE);
            c->SetValue(t, &p, 1, CTRL_ABSOLUTE);
            ctrl::SetFullKeyRebuild(true);
            b->SetValue(t, &q, 1, CTRL_ABSOLUTE);
            d->SetValue(t, &p, 1, CTRL_ABSOLUTE);
            ctrl::SetFullKeyRebuild(false);
        }
    Same<Quat, ITCBRotKey>(a, b);
    Same<Point3, IBezPoint3Key>(c, d);
}

}  // namespace

namespace {

// Undoing an edit made while the track still awaited sorting brings back that state, order check included.
TEST_F(KeyEditTest, UndoKeepsATrackAwaitingSortUnsorted) {
    Control* c = BezFloat();
    IKeyControl* kc = GetKeyControlInterface(c);
    for (int f = 0; f < 3; ++f) KeyF(c, f * kFrame, float(f));
    IBezFloatKey k;
    kc->GetKey(0, &k);
    k.time = 5 * kFrame;  // now after the others, not yet sorted
    kc->SetKey(0, &k);
    // The move to frame 5 was made before the hold began, so the undo reverts only the value 7 and
    // leaves the move in place.
    theHold.Begin();
    kc->GetKey(1, &k);
    k.val = 7.0f;
    kc->SetKey(1, &k);
    theHold.Accept(L"Key");
    ASSERT_TRUE(theHold.Undo());
    // Sorted, the keys lie at frames 1, 2 and 5 with values 1, 2 and 0: the moved key took its
    // value along and is now last.
    EXPECT_EQ(c->GetKeyTime(0), kFrame);
    EXPECT_EQ(c->GetKeyTime(2), 5 * kFrame);
    EXPECT_FLOAT_EQ(F(c, 5 * kFrame), 0.0f);
    EXPECT_FLOAT_EQ(F(c, 2 * kFrame), 2.0f);
}

}  // namespace
