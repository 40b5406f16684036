// Runs of keys (orvane/keyrun.h): a run written at once gives the keys, tangents and values of the same values set
// key by key in animate mode; it merges with the keys already there, makes one undo record per track and one change
// message, and writes nothing for an empty, unordered or locked run.
#include "ctrl_fixture.h"
#include "keyrun_checks.h"

#include <orvane/euler.h>
#include <orvane/keyrun.h>

#include <cstring>
#include <random>
#include <string>

using namespace ct;

namespace {

template <class V>
V RandomValue(std::mt19937& rng) {
    if constexpr (!std::is_same_v<V, SetXFormPacket>) {
        return RandomKeyValue<V>(rng, 3.0f, 2.0f);
    } else {
        // A world matrix under an identity parent.
        Matrix3 m = RandomValue<ScaleValue>(rng).s.x > 1.0f ? ScaleMatrix(Point3(1.5f, 0.8f, 1.0f)) : Matrix3(1);
        PreRotateMatrix(m, RandomValue<Quat>(rng));
        m.SetTrans(RandomValue<Point3>(rng));
        return SetXFormPacket(m, Matrix3(1));
    }
}

// A value of a smooth motion at a frame (a baked animation's): rotations turn steadily about one axis, with a
// small wobble drawn from rng; other values are drawn freely.
template <class V>
V PathValue(std::mt19937& rng, const Point3& axis, int frame) {
    if constexpr (std::is_same_v<V, Quat>) {
        return Quat(AngAxis(axis, 0.12f * float(frame) + Uni(rng, -0.02f, 0.02f)));
    } else if constexpr (std::is_same_v<V, SetXFormPacket>) {
        Matrix3 m = ScaleMatrix(Point3(1.0f, 1.0f + 0.01f * float(frame), 1.0f));
        PreRotateMatrix(m, PathValue<Quat>(rng, axis, frame));
        m.SetTrans(RandomValue<Point3>(rng));
        return SetXFormPacket(m, Matrix3(1));
    } else {
        return RandomValue<V>(rng);
    }
}

// Every float of every key record below c (tangent types and times included), in track order.
void KeyFloats(Animatable* a, std::vector<double>& out) {
    if (!a) return;
    for (int i = 0; i < a->NumSubs(); ++i) KeyFloats(a->SubAnim(i), out);
    IKeyControl* kc = GetKeyControlInterface(a);
    if (!kc) return;
    auto add = [&](auto... v) { (out.push_back(double(v)), ...); };
    auto p3 = [&](const Point3& p) { add(p.x, p.y, p.z); };
    const Class_ID id = a->ClassID();
    for (int k = 0; k < kc->GetNumKeys(); ++k) {
        if (id == BEZIER_FLOAT_CLASS_ID) {
            IBezFloatKey x;
            kc->GetKey(k, &x);
            add(x.time, x.flags, x.val, x.intan, x.outtan, x.inLength, x.outLength);
        } else if (id == BEZIER_POSITION_CLASS_ID) {
            IBezPoint3Key x;
            kc->GetKey(k, &x);
            add(x.time, x.flags);
            for (const Point3* p : {&x.val, &x.intan, &x.outtan, &x.inLength, &x.outLength}) p3(*p);
        } else if (id == BEZIER_SCALE_CLASS_ID) {
            IBezScaleKey x;
            kc->GetKey(k, &x);
            add(x.time, x.flags, x.val.q.x, x.val.q.y, x.val.q.z, x.val.q.w);
            for (const Point3* p : {&x.val.s, &x.intan, &x.outtan, &x.inLength, &x.outLength}) p3(*p);
        } else if (id == TCB_ROTATION_CLASS_ID) {
            ITCBRotKey x;
            kc->GetKey(k, &x);
            add(x.time, x.flags, x.val.angle, x.tens, x.cont, x.bias, x.easeIn, x.easeOut);
            p3(x.val.axis);
        } else {
            ADD_FAILURE() << "a track of another class";
        }
    }
}

// Counts the change messages of the track it references.
class ChangeCounter : public ReferenceMaker {
public:
    explicit ChangeCounter(ReferenceTarget* t) { ReplaceReference(0, t); }
    ~ChangeCounter() override { DeleteAllRefsFromMe(); }
    void GetClassName(WStr& s) override { s = L"ChangeCounter"; }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int) override { return target; }
    void SetReference(int, RefTargetHandle t) override { target = t; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage msg, BOOL) override {
        if (msg == REFMSG_CHANGE) ++changes;
        return REF_SUCCEED;
    }
    ReferenceTarget* target = nullptr;
    int changes = 0;
};

class KeyRunTest : public ControllerTest {
protected:
    // A track with keys at frames 0, 10, 20 and 30; the key at 20 has linear and custom tangents.
    template <class V>
    Control* Keyed(SClass_ID sclass, const Class_ID& cid, unsigned seed) {
        Control* c = Make(sclass, cid);
        std::mt19937 rng(seed);
        const Point3 axis = Axis(seed);
        OrvaneSDK::AnimateScope on(true);
        for (int f = 0; f <= 30; f += 10) {
            V v = PathValue<V>(rng, axis, f);
            c->SetValue(f * kFrame, &v, 1, CTRL_ABSOLUTE);
        }
        if (IKeyControl* kc = GetKeyControlInterface(c); kc && cid == BEZIER_FLOAT_CLASS_ID) {
            IBezFloatKey k;
            kc->GetKey(2, &k);
            SetInTanType(k.flags, BEZKEY_LINEAR);
            SetOutTanType(k.flags, BEZKEY_USER);
            k.outtan = 0.25f;
            kc->SetKey(2, &k);
        }
        return c;
    }

    static Point3 Axis(unsigned seed) {
        std::mt19937 rng(seed * 31);
        return Normalize(Point3(Uni(rng, -1, 1), Uni(rng, -1, 1), Uni(rng, 0.2f, 1)));
    }

    static std::vector<double> Keys(Control* c) {
        std::vector<double> out;
        KeyFloats(c, out);
        return out;
    }

    // A baked run, a key at every frame: over the existing keys at 0, 10 and 20, around the one at 30, and new
    // keys before and after them.
    static std::vector<TimeValue> RunTimes() {
        std::vector<TimeValue> t;
        for (int f = -3; f <= 41; ++f)
            if (f != 30) t.push_back(f * kFrame);
        return t;
    }

    template <class V>
    void ExpectRunEqualsKeyByKey(SClass_ID sclass, const Class_ID& cid, double tolerance) {
        for (unsigned seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE(seed);
            Control* byKey = Keyed<V>(sclass, cid, seed);
            Control* byRun = Keyed<V>(sclass, cid, seed);
            const std::vector<TimeValue> times = RunTimes();
            std::mt19937 rng(seed + 100);
            // The run onto the old keys, then again onto its own keys (the values change in place).
            for (int pass = 0; pass < 2; ++pass) {
                SCOPED_TRACE(pass);
                std::vector<V> values;
                for (TimeValue t : times) values.push_back(PathValue<V>(rng, Axis(seed), t / kFrame));
                {
                    OrvaneSDK::AnimateScope on(true);
                    for (size_t i = 0; i < times.size(); ++i) {
                        V v = values[i];
                        byKey->SetValue(times[i], &v, 1, CTRL_ABSOLUTE);
                    }
                }
                ASSERT_NE(GetKeyRunInterface(byRun), nullptr);
                ASSERT_TRUE(GetKeyRunInterface(byRun)->SetKeyRun(times.data(), values.data(), int(times.size())));
                const std::vector<double> a = Keys(byKey), b = Keys(byRun);
                ASSERT_EQ(a.size(), b.size());
                ASSERT_GT(a.size(), 0u);
                for (size_t i = 0; i < a.size(); ++i)
                    if (tolerance == 0.0)
                        ASSERT_EQ(a[i], b[i]) << "key float " << i;
                    else
                        ASSERT_NEAR(a[i], b[i], tolerance) << "key float " << i;
                for (TimeValue t = -8 * kFrame; t <= 45 * kFrame; t += kFrame / 3) {
                    if constexpr (std::is_same_v<V, SetXFormPacket>) {
                        const Matrix3 ma = M(byKey, t), mb = M(byRun, t);
                        for (int r = 0; r < 4; ++r) ASSERT_TRUE(Near(ma.GetRow(r), mb.GetRow(r), 1e-4f)) << "at " << t;
                    } else if constexpr (std::is_same_v<V, Quat>) {
                        ASSERT_TRUE(SameRot(Q(byKey, t), Q(byRun, t), 1e-6f)) << "at " << t;
                    } else if constexpr (std::is_same_v<V, float>) {
                        ASSERT_EQ(F(byKey, t), F(byRun, t)) << "at " << t;
                    } else if constexpr (std::is_same_v<V, Point3>) {
                        ASSERT_TRUE(P(byKey, t) == P(byRun, t)) << "at " << t;
                    } else {
                        ASSERT_TRUE(S(byKey, t).s == S(byRun, t).s) << "at " << t;
                    }
                }
            }
        }
    }
};

// The Bezier tracks give the same bytes. TCB rotations agree within float rounding (key by key, every insertion
// recomputes the rotations after it); so do the Euler rotation and the transform, whose angles' continuity comes
// from the key written before instead of the track's value at the key's time (the same angles for a smooth motion).
TEST_F(KeyRunTest, RunGivesTheKeysOfKeyByKeyWrites) {
    {
        SCOPED_TRACE("Bezier float");
        ExpectRunEqualsKeyByKey<float>(CTRL_FLOAT_CLASS_ID, BEZIER_FLOAT_CLASS_ID, 0.0);
    }
    {
        SCOPED_TRACE("Bezier position");
        ExpectRunEqualsKeyByKey<Point3>(CTRL_POSITION_CLASS_ID, BEZIER_POSITION_CLASS_ID, 0.0);
    }
    {
        SCOPED_TRACE("Bezier scale");
        ExpectRunEqualsKeyByKey<ScaleValue>(CTRL_SCALE_CLASS_ID, BEZIER_SCALE_CLASS_ID, 0.0);
    }
    {
        SCOPED_TRACE("TCB rotation");
        ExpectRunEqualsKeyByKey<Quat>(CTRL_ROTATION_CLASS_ID, TCB_ROTATION_CLASS_ID, 1e-5);
    }
    {
        SCOPED_TRACE("Euler XYZ");
        ExpectRunEqualsKeyByKey<Quat>(CTRL_ROTATION_CLASS_ID, EULER_XYZ_CLASS_ID, 1e-5);
    }
    {
        SCOPED_TRACE("PRS");
        ExpectRunEqualsKeyByKey<SetXFormPacket>(CTRL_MATRIX3_CLASS_ID, PRS_CONTROL_CLASS_ID, 1e-5);
    }
}

// Keys outside the run stay as they were; a key the run lands on keeps its tangent types; a cycling track, whose
// out-of-range times map into its keys, still gets what key-by-key writes give.
TEST_F(KeyRunTest, RunMergesWithTheKeysThere) {
    Control* c = Keyed<float>(CTRL_FLOAT_CLASS_ID, BEZIER_FLOAT_CLASS_ID, 3);
    IKeyControl* kc = GetKeyControlInterface(c);
    IBezFloatKey first, last, atTwenty;
    kc->GetKey(0, &first);
    kc->GetKey(3, &last);
    const std::vector<TimeValue> times{12 * kFrame, 20 * kFrame, 22 * kFrame};
    const std::vector<float> values{1.0f, 2.0f, 3.0f};
    OrvaneSDK::SetKeyRun(c, times.data(), values.data(), 3);
    ASSERT_EQ(kc->GetNumKeys(), 6);
    IBezFloatKey k;
    kc->GetKey(0, &k);
    EXPECT_EQ(std::memcmp(&k.time, &first.time, sizeof(TimeValue)), 0);
    EXPECT_EQ(k.val, first.val);
    kc->GetKey(5, &k);
    EXPECT_EQ(k.val, last.val);
    EXPECT_EQ(k.outtan, last.outtan);  // two keys away from the run: its tangents did not move
    kc->GetKey(3, &atTwenty);
    EXPECT_EQ(atTwenty.time, 20 * kFrame);
    EXPECT_EQ(atTwenty.val, 2.0f);
    EXPECT_EQ(GetInTanType(atTwenty.flags), BEZKEY_LINEAR);
    EXPECT_EQ(GetOutTanType(atTwenty.flags), BEZKEY_USER);
    EXPECT_EQ(atTwenty.outtan, 0.25f);
    EXPECT_EQ(F(c, 12 * kFrame), 1.0f);
    EXPECT_EQ(F(c, 22 * kFrame), 3.0f);

    Control* byKey = Keyed<float>(CTRL_FLOAT_CLASS_ID, BEZIER_FLOAT_CLASS_ID, 5);
    Control* byRun = Keyed<float>(CTRL_FLOAT_CLASS_ID, BEZIER_FLOAT_CLASS_ID, 5);
    for (Control* x : {byKey, byRun}) x->SetORT(ORT_CYCLE, ORT_AFTER);
    const std::vector<TimeValue> outside{35 * kFrame, 45 * kFrame};
    const std::vector<float> ov{7.0f, 8.0f};
    {
        OrvaneSDK::AnimateScope on(true);
        for (int i = 0; i < 2; ++i) Set(byKey, outside[i], ov[i]);
    }
    OrvaneSDK::SetKeyRun(byRun, outside.data(), ov.data(), 2);
    EXPECT_EQ(Keys(byKey), Keys(byRun));
}

// One undo record restores the old keys exactly, redo the run's; one change message for the run.
TEST_F(KeyRunTest, RunIsOneUndoStepAndOneChangeMessage) {
    Control* c = Make(CTRL_MATRIX3_CLASS_ID, PRS_CONTROL_CLASS_ID);
    {
        OrvaneSDK::AnimateScope on(true);
        for (int f = 0; f <= 30; f += 10) {
            Matrix3 m(1);
            m.RotateZ(0.1f * f);
            m.SetTrans(Point3(float(f), 0, 0));
            SetXFormPacket pk(m, Matrix3(1));
            c->SetValue(f * kFrame, &pk, 1, CTRL_ABSOLUTE);
        }
    }
    const std::vector<double> before = Keys(c);
    std::vector<TimeValue> times;
    std::vector<SetXFormPacket> packets;
    for (int f = 0; f <= 35; ++f) {
        Matrix3 m(1);
        m.RotateX(0.05f * f);
        m.SetTrans(Point3(0, float(f), 0));
        times.push_back(f * kFrame);
        packets.emplace_back(m, Matrix3(1));
    }
    {
        ChangeCounter counter(c);
        theHold.Begin();
        OrvaneSDK::SetKeyRun(c, times.data(), packets.data(), int(times.size()));
        theHold.Accept(L"Run");
        EXPECT_LE(counter.changes, 5);  // one per track (position, three angles, scale), not per key
    }
    const std::vector<double> after = Keys(c);
    ASSERT_NE(after, before);
    Control* x = c->GetRotationController()->GetXController();
    EXPECT_EQ(x->NumKeys(), 36);
    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(Keys(c), before);
    EXPECT_FALSE(theHold.Undo());  // the run was a single entry
    ASSERT_TRUE(theHold.Redo());
    EXPECT_EQ(Keys(c), after);
}

TEST_F(KeyRunTest, EmptyUnorderedLockedAndNonFiniteRuns) {
    Control* c = Keyed<float>(CTRL_FLOAT_CLASS_ID, BEZIER_FLOAT_CLASS_ID, 9);
    IKeyRun* run = GetKeyRunInterface(c);
    const std::vector<double> before = Keys(c);
    theHold.Begin();
    EXPECT_TRUE(run->SetKeyRun(nullptr, nullptr, 0));
    const TimeValue unordered[2] = {5 * kFrame, 5 * kFrame};
    const float v[2] = {1.0f, 2.0f};
    EXPECT_FALSE(run->SetKeyRun(unordered, v, 2));
    const TimeValue ordered[2] = {5 * kFrame, 6 * kFrame};
    const float nan[2] = {std::nanf(""), INFINITY};
    EXPECT_TRUE(run->SetKeyRun(ordered, nan, 2));
    theHold.Accept(L"Nothing");
    EXPECT_EQ(Keys(c), before);
    EXPECT_FALSE(theHold.Undo());  // no record was made

    // The fallback keys an unordered run value after value: the later value at a time wins.
    OrvaneSDK::SetKeyRun(c, unordered, v, 2);
    EXPECT_EQ(F(c, 5 * kFrame), 2.0f);
    const float mixed[2] = {std::nanf(""), 4.0f};
    EXPECT_TRUE(run->SetKeyRun(ordered, mixed, 2));
    EXPECT_EQ(F(c, 5 * kFrame), 2.0f);
    EXPECT_EQ(F(c, 6 * kFrame), 4.0f);

    auto* lock = static_cast<ILockedTrackImp*>(c->GetInterface(I_LOCKED));
    ASSERT_NE(lock, nullptr);
    lock->SetLocked(true);
    const std::vector<double> locked = Keys(c);
    const float w[2] = {9.0f, 9.0f};
    EXPECT_TRUE(run->SetKeyRun(ordered, w, 2));
    EXPECT_EQ(Keys(c), locked);
    lock->SetLocked(false);

    ChangeCounter counter(c);
    const std::vector<TimeValue> many{1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<float> mv(8, 1.5f);
    EXPECT_TRUE(run->SetKeyRun(many.data(), mv.data(), 8));
    EXPECT_EQ(counter.changes, 1);
}

}  // namespace

namespace {

// count key records of class K with every value and tangent field drawn from rng, at times: Bezier records get
// tangent types drawn from all of them (custom ones included).
template <class K>
std::vector<K> RandomRecords(std::mt19937& rng, const std::vector<TimeValue>& times) {
    std::vector<K> out(times.size());
    constexpr size_t head = sizeof(IKey);
    static_assert((sizeof(K) - head) % sizeof(float) == 0);
    for (size_t i = 0; i < times.size(); ++i) {
        K& k = out[i];
        for (size_t b = head; b < sizeof(K); b += sizeof(float)) {
            const float v = Uni(rng, -2.0f, 2.0f);
            std::memcpy(reinterpret_cast<unsigned char*>(&k) + b, &v, sizeof(float));
        }
        k.time = times[i];
        k.flags = 0;
        if constexpr (std::is_base_of_v<ITCBKey, K>) {
            k.tens = Uni(rng, -0.5f, 0.5f);  // within the TCB ranges
            k.easeIn = Uni(rng, 0.0f, 1.0f);
            k.easeOut = Uni(rng, 0.0f, 1.0f);
        } else {
            const int types[] = {BEZKEY_SMOOTH, BEZKEY_LINEAR, BEZKEY_STEP, BEZKEY_FAST, BEZKEY_SLOW, BEZKEY_USER,
                                 BEZKEY_FLAT, BEZKEY_AUTO};
            SetInTanType(k.flags, types[rng() % 8]);
            SetOutTanType(k.flags, types[rng() % 8]);
        }
    }
    return out;
}

// The bytes of c's value at t (its superclass's value type).
std::vector<unsigned char> ValueBytes(Control* c, TimeValue t) {
    unsigned char buf[sizeof(ScaleValue)] = {};
    Interval iv = FOREVER;
    c->GetValue(t, buf, iv, CTRL_ABSOLUTE);
    size_t n = sizeof(float);
    switch (c->SuperClassID()) {
        case CTRL_POSITION_CLASS_ID: n = sizeof(Point3); break;
        case CTRL_ROTATION_CLASS_ID: n = sizeof(Quat); break;
        case CTRL_SCALE_CLASS_ID: n = sizeof(ScaleValue); break;
        default: break;
    }
    return std::vector<unsigned char>(buf, buf + n);
}

}  // namespace

// Key records appended as one run (IKeyRun::AppendKeyRun) give every key-frame class the keys and values of the same
// records appended one by one, to the byte: onto an empty track, onto keys at some of the run's times and between
// them, onto keys in the middle or at the end of the track (whose neighbours' tangents follow), records out of order
// (the track sorts them later) and twice at one time (the later wins), a record with a non-finite field (skipped).
// The run is one undo record and one change message; a locked track or records of another class take nothing.
TEST_F(KeyRunTest, AppendedRecordRunGivesTheKeysOfAppendingOneByOne) {
    auto check = [&]<class K>(SClass_ID sclass, const Class_ID& cid, const char* name) {
        SCOPED_TRACE(name);
        struct Case {
            const char* what;
            std::vector<int> oldFrames;  // keys the track has before
            std::vector<int> frames;     // the records' frames, in record order
            int nonFinite;               // index of a record with a NaN field, or -1
        };
        const Case cases[] = {
            {"empty track", {}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, -1},
            {"onto keys", {0, 4, 7, 20}, {-2, 0, 1, 2, 4, 5, 7, 9}, -1},
            {"onto the middle keys", {0, 4, 7, 20}, {4, 7}, -1},
            {"onto the last key and after it", {0, 4, 7}, {7, 9, 12, 15}, -1},
            {"out of order", {3, 10}, {5, 1, 3, 8, 2, 8, 12}, -1},
            {"non-finite record", {}, {0, 2, 4, 6}, 2},
        };
        for (const Case& cs : cases) {
            SCOPED_TRACE(cs.what);
            std::mt19937 rng(7);
            std::vector<TimeValue> times;
            for (int f : cs.frames) times.push_back(f * kFrame);
            std::vector<K> recs = RandomRecords<K>(rng, times);
            if (cs.nonFinite >= 0) {
                const float nan = std::nanf("");
                std::memcpy(reinterpret_cast<unsigned char*>(&recs[size_t(cs.nonFinite)]) + sizeof(IKey), &nan,
                            sizeof(float));
            }
            std::vector<TimeValue> oldTimes;
            for (int f : cs.oldFrames) oldTimes.push_back(f * kFrame);
            const std::vector<K> old = RandomRecords<K>(rng, oldTimes);
            Control* byKey = Make(sclass, cid);
            Control* byRun = Make(sclass, cid);
            for (Control* c : {byKey, byRun})
                for (K k : old) GetKeyControlInterface(c)->AppendKey(&k);
            for (K k : recs) GetKeyControlInterface(byKey)->AppendKey(&k);
            ChangeCounter counter(byRun);
            theHold.Begin();
            ASSERT_TRUE(GetKeyRunInterface(byRun)->AppendKeyRun(recs.data(), int(recs.size()), int(sizeof(K))));
            theHold.Accept(L"Run");
            EXPECT_EQ(counter.changes, 1);
            keyruncheck::ExpectSameKeys(byKey, byRun, name);
            for (TimeValue t = -4 * kFrame; t <= 24 * kFrame; t += kFrame / 4)
                ASSERT_EQ(ValueBytes(byKey, t), ValueBytes(byRun, t)) << "at " << t;
            std::vector<unsigned char> oldBytes, now;
            Control* fresh = Make(sclass, cid);
            for (K k : old) GetKeyControlInterface(fresh)->AppendKey(&k);
            keyruncheck::AppendKeyBytes(fresh, oldBytes);
            ASSERT_TRUE(theHold.Undo());
            keyruncheck::AppendKeyBytes(byRun, now);
            EXPECT_EQ(now, oldBytes) << "undone in one step";
        }
        Control* c = Make(sclass, cid);
        std::mt19937 rng(3);
        std::vector<K> recs = RandomRecords<K>(rng, {0, kFrame});
        auto* lock = static_cast<ILockedTrackImp*>(c->GetInterface(I_LOCKED));
        ASSERT_NE(lock, nullptr);
        lock->SetLocked(true);
        EXPECT_TRUE(GetKeyRunInterface(c)->AppendKeyRun(recs.data(), 2, int(sizeof(K))));
        EXPECT_EQ(c->NumKeys(), 0);
        lock->SetLocked(false);
        EXPECT_FALSE(GetKeyRunInterface(c)->AppendKeyRun(recs.data(), 2, int(sizeof(K)) + 4));
        IKey plain;
        EXPECT_FALSE(GetKeyRunInterface(c)->AppendKeyRun(&plain, 1, int(sizeof(K))));
        EXPECT_EQ(c->NumKeys(), 0);
    };
    check.template operator()<IBezFloatKey>(CTRL_FLOAT_CLASS_ID, BEZIER_FLOAT_CLASS_ID, "Bezier float");
    check.template operator()<IBezPoint3Key>(CTRL_POSITION_CLASS_ID, BEZIER_POSITION_CLASS_ID, "Bezier position");
    check.template operator()<IBezScaleKey>(CTRL_SCALE_CLASS_ID, BEZIER_SCALE_CLASS_ID, "Bezier scale");
    check.template operator()<ITCBFloatKey>(CTRL_FLOAT_CLASS_ID, TCB_FLOAT_CLASS_ID, "TCB float");
    check.template operator()<ITCBPoint3Key>(CTRL_POSITION_CLASS_ID, TCB_POSITION_CLASS_ID, "TCB position");
    check.template operator()<ITCBRotKey>(CTRL_ROTATION_CLASS_ID, TCB_ROTATION_CLASS_ID, "TCB rotation");
    check.template operator()<ITCBScaleKey>(CTRL_SCALE_CLASS_ID, TCB_SCALE_CLASS_ID, "TCB scale");
}
