// Key-frame controllers: keying in and out of animate mode, Bezier and TCB interpolation, out-of-range types, key
// access, time edits, locks and undo, reads stepping from key to key, scale tracks applied to matrices.
#include "ctrl_fixture.h"

#include <orvane/decomp.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

using namespace ct;

namespace {

IBezFloatKey BezKey(TimeValue t, float v, int inType, int outType) {
    IBezFloatKey k;
    k.time = t;
    k.val = v;
    SetInTanType(k.flags, inType);
    SetOutTanType(k.flags, outType);
    return k;
}

}  // namespace

TEST_F(ControllerTest, AnimateModeKeysAndOutsideItValuesMove) {
    Control* c = BezFloat();
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->IsLeaf());
    EXPECT_TRUE(c->IsKeyable());

    // Without keys and outside animate mode the value simply changes.
    Set(c, 5 * kFrame, 3.0f);
    EXPECT_EQ(c->NumKeys(), 0);
    EXPECT_FLOAT_EQ(F(c, 0), 3.0f);

    // In animate mode a key is set at the time, none elsewhere.
    KeyF(c, 0, 1.0f);
    KeyF(c, 10 * kFrame, 5.0f);
    ASSERT_EQ(c->NumKeys(), 2);
    EXPECT_EQ(c->GetKeyTime(1), 10 * kFrame);
    EXPECT_FLOAT_EQ(F(c, 0), 1.0f);
    EXPECT_FLOAT_EQ(F(c, 10 * kFrame), 5.0f);
    EXPECT_TRUE(c->IsKeyAtTime(10 * kFrame, 0));
    KeyF(c, 10 * kFrame, 6.0f);  // the same time again: the key changes, no second key
    EXPECT_EQ(c->NumKeys(), 2);
    EXPECT_FLOAT_EQ(F(c, 10 * kFrame), 6.0f);

    // Outside animate mode: at a key the key changes; between keys the whole track moves by the difference.
    Set(c, 0, 2.0f);
    EXPECT_FLOAT_EQ(F(c, 0), 2.0f);
    EXPECT_FLOAT_EQ(F(c, 10 * kFrame), 6.0f);
    const float mid = F(c, 5 * kFrame);
    Set(c, 5 * kFrame, mid + 1.0f);
    EXPECT_EQ(c->NumKeys(), 2);
    EXPECT_NEAR(F(c, 0), 3.0f, 1e-5f);
    EXPECT_NEAR(F(c, 10 * kFrame), 7.0f, 1e-5f);

    // Relative set adds.
    Set(c, 0, 0.5f, CTRL_RELATIVE);
    EXPECT_NEAR(F(c, 0), 3.5f, 1e-5f);

    // A value that is not a number never reaches the keys.
    Set(c, 0, std::nanf(""));
    EXPECT_NEAR(F(c, 0), 3.5f, 1e-5f);
}

TEST_F(ControllerTest, BezierTangentTypes) {
    Control* c = BezFloat();
    IKeyControl* ik = GetKeyControlInterface(c);
    ASSERT_TRUE(ik);
    EXPECT_EQ(ik->GetKeySize(), static_cast<int>(sizeof(IBezFloatKey)));

    // Linear: straight between the keys.
    IBezFloatKey a = BezKey(0, 0.0f, BEZKEY_LINEAR, BEZKEY_LINEAR), b = BezKey(100, 10.0f, BEZKEY_LINEAR, BEZKEY_LINEAR);
    ik->AppendKey(&a);
    ik->AppendKey(&b);
    EXPECT_NEAR(F(c, 25), 2.5f, 1e-4f);
    EXPECT_NEAR(F(c, 50), 5.0f, 1e-4f);
    IBezFloatKey got;
    ik->GetKey(0, &got);
    EXPECT_NEAR(got.outtan, 0.1f, 1e-6f);  // value per tick
    ik->GetKey(1, &got);
    EXPECT_NEAR(got.intan, -0.1f, 1e-6f);  // the in tangent points back in time

    // Step: the value holds until the next key; the validity spans the step.
    a = BezKey(0, 0.0f, BEZKEY_STEP, BEZKEY_STEP);
    ik->SetKey(0, &a);
    Interval iv;
    EXPECT_FLOAT_EQ(F(c, 99, &iv), 0.0f);
    EXPECT_EQ(iv, Interval(0, 99));
    EXPECT_FLOAT_EQ(F(c, 100), 10.0f);

    // Flat and slow ease in and out symmetrically: the midpoint is half way, the quarter below a straight line.
    a = BezKey(0, 0.0f, BEZKEY_FLAT, BEZKEY_FLAT);
    b = BezKey(100, 10.0f, BEZKEY_SLOW, BEZKEY_SLOW);
    ik->SetKey(0, &a);
    ik->SetKey(1, &b);
    EXPECT_NEAR(F(c, 50), 5.0f, 1e-4f);
    EXPECT_LT(F(c, 25), 2.5f);

    // Custom tangents are kept as given: value of the cubic with handles at a third.
    a = BezKey(0, 0.0f, BEZKEY_USER, BEZKEY_USER);
    a.outtan = 0.3f;  // handle value 0 + 0.3 * 100/3 = 10
    b = BezKey(100, 10.0f, BEZKEY_USER, BEZKEY_USER);
    b.intan = 0.0f;  // handle value 10
    ik->SetKey(0, &a);
    ik->SetKey(1, &b);
    // Bezier (0, 10, 10, 10) at u = 0.5: 0.125*0 + 0.375*10 + 0.375*10 + 0.125*10 = 8.75
    EXPECT_NEAR(F(c, 50), 8.75f, 1e-3f);
    ik->GetKey(0, &got);
    EXPECT_FLOAT_EQ(got.outtan, 0.3f);

    // Longer handle lengths change the timing, not the end values.
    a.outLength = 0.9f;
    ik->SetKey(0, &a);
    EXPECT_FLOAT_EQ(F(c, 0), 0.0f);
    EXPECT_FLOAT_EQ(F(c, 100), 10.0f);
    const float v = F(c, 50);
    EXPECT_TRUE(std::isfinite(v));
    EXPECT_GT(std::fabs(v - 8.75f), 0.1f);

    // A negative length (the first key of a baked track) is clamped and harmless.
    a.inLength = -1.0f;
    ik->SetKey(0, &a);
    EXPECT_TRUE(std::isfinite(F(c, -50)));
}

TEST_F(ControllerTest, SmoothAndAutoTangents) {
    Control* c = BezFloat();
    IKeyControl* ik = GetKeyControlInterface(c);
    IBezFloatKey k0 = BezKey(0, 0.0f, BEZKEY_SMOOTH, BEZKEY_SMOOTH), k1 = BezKey(100, 10.0f, BEZKEY_SMOOTH, BEZKEY_SMOOTH),
                 k2 = BezKey(200, 0.0f, BEZKEY_SMOOTH, BEZKEY_SMOOTH), k3 = BezKey(300, 30.0f, BEZKEY_SMOOTH, BEZKEY_SMOOTH);
    for (IBezFloatKey* k : {&k0, &k1, &k2, &k3}) ik->AppendKey(k);
    IBezFloatKey got;
    ik->GetKey(2, &got);
    // Smooth: the slope of the neighbours' chord, the same on both sides.
    EXPECT_NEAR(got.outtan, (30.0f - 10.0f) / 200.0f, 1e-6f);
    EXPECT_NEAR(got.intan, -got.outtan, 1e-6f);

    // Auto flattens an extreme and never overshoots past its neighbours.
    for (int i = 0; i < 4; ++i) {
        ik->GetKey(i, &got);
        SetInTanType(got.flags, BEZKEY_AUTO);
        SetOutTanType(got.flags, BEZKEY_AUTO);
        ik->SetKey(i, &got);
    }
    ik->GetKey(1, &got);
    EXPECT_FLOAT_EQ(got.outtan, 0.0f);
    for (TimeValue t = 100; t <= 200; t += 5) {
        EXPECT_LE(F(c, t), 10.0f + 1e-4f);
        EXPECT_GE(F(c, t), -1e-4f);
    }

    // The middle key of three auto keys (at 0, 100, 200): flat beside a level neighbour, and the chord's slope
    // limited by three times the smaller of the two neighbouring slopes.
    struct AutoCase {
        float v0, v1, v2;
        float slope;
    };
    const AutoCase cases[] = {
        {0.0f, 10.0f, 10.0f, 0.0f},        // level with the next key
        {10.0f, 10.0f, 20.0f, 0.0f},       // level with the previous key
        {0.0f, 1.0f, 100.0f, 0.03f},       // chord 0.5, limited by 3 x 0.01
        {100.0f, 99.0f, 0.0f, -0.03f},     // the same falling
        {0.0f, 10.0f, 20.0f, 0.1f},        // an even rise keeps the chord
    };
    for (const AutoCase& ac : cases) {
        Control* a = BezFloat();
        IKeyControl* ak = GetKeyControlInterface(a);
        IBezFloatKey a0 = BezKey(0, ac.v0, BEZKEY_AUTO, BEZKEY_AUTO), a1 = BezKey(100, ac.v1, BEZKEY_AUTO, BEZKEY_AUTO),
                     a2 = BezKey(200, ac.v2, BEZKEY_AUTO, BEZKEY_AUTO);
        for (IBezFloatKey* k : {&a0, &a1, &a2}) ak->AppendKey(k);
        ak->GetKey(1, &got);
        EXPECT_NEAR(got.outtan, ac.slope, 1e-6f) << ac.v0 << " " << ac.v1 << " " << ac.v2;
        EXPECT_NEAR(got.intan, -ac.slope, 1e-6f);
    }
}

TEST_F(ControllerTest, ValidityNarrowsBetweenKeys) {
    Control* c = BezFloat();
    Interval iv;
    F(c, 7, &iv);
    EXPECT_EQ(iv, FOREVER);  // no keys: constant
    KeyF(c, 100, 1.0f);
    KeyF(c, 200, 2.0f);
    F(c, 50, &iv);
    EXPECT_EQ(iv, Interval(TIME_NegInfinity, 100));
    F(c, 150, &iv);
    EXPECT_EQ(iv, Interval(150, 150));
    F(c, 300, &iv);
    EXPECT_EQ(iv, Interval(200, TIME_PosInfinity));
}

// Reads in any order give the same values and validity as reads of a fresh track (the segment read last is only a
// hint), and so do reads right after keys are added, deleted or moved inside the segment read last.
TEST_F(ControllerTest, ReadOrderAndKeyEditsBetweenReadsDoNotChangeValues) {
    const std::vector<std::pair<TimeValue, float>> keys = {{0, 0.0f}, {100, 5.0f}, {200, -3.0f}, {300, 2.0f}};
    auto track = [&](const std::vector<std::pair<TimeValue, float>>& ks) {
        Control* c = BezFloat();
        for (const auto& [t, v] : ks) KeyF(c, t, v);
        return c;
    };
    // What a track without any earlier read answers at t.
    auto fresh = [&](const std::vector<std::pair<TimeValue, float>>& ks, TimeValue t, Interval* iv) {
        return F(track(ks), t, iv);
    };
    Control* c = track(keys);
    std::vector<TimeValue> times;
    for (TimeValue t = -20; t <= 320; t += 7) times.push_back(t);
    for (TimeValue t : {0, 100, 199, 200, 201, 300}) times.push_back(t);
    std::vector<TimeValue> order = times;
    order.insert(order.end(), times.rbegin(), times.rend());
    for (size_t i = 0; i < times.size(); ++i) order.push_back(times[(i * 17) % times.size()]);
    for (TimeValue t : order) {
        Interval got, want;
        EXPECT_EQ(F(c, t, &got), fresh(keys, t, &want)) << t;
        EXPECT_EQ(got, want) << t;
    }

    // Edits inside the segment read last: a key added in it, then moved, then the segment's end deleted. The
    // reference is a copy of the edited track that was never read.
    auto unread = [&](TimeValue t) {
        DefaultRemapDir remap;
        auto* copy = static_cast<Control*>(remap.CloneRef(c));
        remap.Backpatch();
        Keep(copy);
        return F(copy, t);
    };
    F(c, 150);
    KeyF(c, 150, 9.0f);
    for (TimeValue t : {140, 150, 160, 250})
        EXPECT_EQ(F(c, t), unread(t)) << t;
    IKeyControl* ik = GetKeyControlInterface(c);
    ASSERT_TRUE(ik);
    F(c, 170);
    IBezFloatKey k;
    ik->GetKey(2, &k);
    k.time = 180;
    ik->SetKey(2, &k);
    for (TimeValue t : {170, 179, 181, 190})
        EXPECT_EQ(F(c, t), unread(t)) << t;
    F(c, 250);
    c->DeleteKeyAtTime(300);
    for (TimeValue t : {250, 290, 310})
        EXPECT_EQ(F(c, t), unread(t)) << t;
    // The track's own values changed where the edits were.
    EXPECT_NE(F(c, 160), fresh(keys, 160, nullptr));

    // Edits that keep every key time, each read at the time read just before it: the value of the segment's end
    // key, its tangent and handle length, and the start key's out-tangent type.
    const int end = ik->GetNumKeys() - 1;
    const float before = F(c, 190);
    KeyF(c, 200, 7.0f);
    EXPECT_EQ(F(c, 190), unread(190));
    EXPECT_NE(F(c, 190), before);
    F(c, 190);
    ik->GetKey(end, &k);
    k.intan = 0.5f;
    k.inLength = 0.6f;
    SetInTanType(k.flags, BEZKEY_USER);
    ik->SetKey(end, &k);
    EXPECT_EQ(F(c, 190), unread(190));
    F(c, 190);
    ik->GetKey(end - 1, &k);
    SetOutTanType(k.flags, BEZKEY_STEP);
    ik->SetKey(end - 1, &k);
    EXPECT_EQ(F(c, 190), unread(190));
    EXPECT_EQ(F(c, 190), F(c, 180));
}

TEST_F(ControllerTest, OutOfRangeTypes) {
    // Linear keys 0 at 0 and 10 at 100.
    auto make = [&]() {
        Control* c = BezFloat();
        IKeyControl* ik = GetKeyControlInterface(c);
        IBezFloatKey a = BezKey(0, 0.0f, BEZKEY_LINEAR, BEZKEY_LINEAR), b = BezKey(100, 10.0f, BEZKEY_LINEAR, BEZKEY_LINEAR);
        ik->AppendKey(&a);
        ik->AppendKey(&b);
        return c;
    };
    struct Case {
        int ort;
        TimeValue t;
        float expect;
    };
    const Case cases[] = {
        {ORT_CONSTANT, 150, 10.0f},        {ORT_CONSTANT, -50, 0.0f},
        {ORT_CYCLE, 150, 5.0f},            {ORT_CYCLE, -25, 7.5f},
        {ORT_LOOP, 130, 3.0f},             {ORT_OSCILLATE, 130, 7.0f},
        {ORT_OSCILLATE, -30, 3.0f},        {ORT_LINEAR, 150, 15.0f},
        {ORT_LINEAR, -50, -5.0f},          {ORT_RELATIVE_REPEAT, 150, 15.0f},
        {ORT_RELATIVE_REPEAT, 250, 25.0f}, {ORT_RELATIVE_REPEAT, -30, -3.0f},
    };
    for (const Case& k : cases) {
        Control* c = make();
        c->SetORT(k.ort, ORT_BEFORE);
        c->SetORT(k.ort, ORT_AFTER);
        EXPECT_NEAR(F(c, k.t), k.expect, 1e-3f) << "type " << k.ort << " at " << k.t;
        // A relative read adds the same value to what it is given, in range and out of it, with the same validity.
        for (TimeValue t : {k.t, TimeValue(40)}) {
            float absolute = 0.0f, relative = 2.5f;
            Interval ia = FOREVER, ir = FOREVER;
            c->GetValue(t, &absolute, ia, CTRL_ABSOLUTE);
            c->GetValue(t, &relative, ir, CTRL_RELATIVE);
            EXPECT_NEAR(relative, absolute + 2.5f, 1e-5f) << "type " << k.ort << " at " << t;
            EXPECT_EQ(ir, ia) << "type " << k.ort << " at " << t;
        }
    }
    // Switched off, the types do not apply.
    Control* c = make();
    c->SetORT(ORT_CYCLE, ORT_AFTER);
    c->EnableORTs(FALSE);
    EXPECT_NEAR(F(c, 150), 10.0f, 1e-4f);
}

// Keys near the largest float, of either sign and a tick apart, as a file can hold them: every curve, its tangents
// and its out-of-range values stay finite, held at the largest float where they would pass it.
TEST_F(ControllerTest, KeysNearTheFloatLimitGiveFiniteValues) {
    constexpr float kMax = std::numeric_limits<float>::max();
    const float vals[] = {kMax, -kMax, kMax, 3.0e38f, -kMax};
    const TimeValue times[] = {0, 1, 2, 200, 201};
    const struct {
        SClass_ID sclass;
        Class_ID cid;
    } kinds[] = {
        {CTRL_FLOAT_CLASS_ID, BEZIER_FLOAT_CLASS_ID},       {CTRL_FLOAT_CLASS_ID, TCB_FLOAT_CLASS_ID},
        {CTRL_POSITION_CLASS_ID, BEZIER_POSITION_CLASS_ID}, {CTRL_POSITION_CLASS_ID, TCB_POSITION_CLASS_ID},
        {CTRL_POINT3_CLASS_ID, BEZIER_POINT3_CLASS_ID},     {CTRL_SCALE_CLASS_ID, BEZIER_SCALE_CLASS_ID},
        {CTRL_SCALE_CLASS_ID, TCB_SCALE_CLASS_ID},
    };
    const int tangents[] = {BEZKEY_SMOOTH, BEZKEY_AUTO, BEZKEY_LINEAR, BEZKEY_FAST, BEZKEY_SLOW};
    const int orts[] = {ORT_CONSTANT, ORT_LINEAR, ORT_RELATIVE_REPEAT, ORT_CYCLE};
    auto finite = [](float v) { return std::isfinite(v) && std::fabs(v) <= kMax; };
    for (const auto& kind : kinds) {
        for (int tangent : tangents) {
            const int saved = OrvaneSDK::GetDefaultTangentType();
            OrvaneSDK::SetDefaultTangentType(tangent);
            Control* c = Make(kind.sclass, kind.cid);
            OrvaneSDK::SetDefaultTangentType(saved);
            ASSERT_TRUE(c);
            {
                OrvaneSDK::AnimateScope on(true);
                for (size_t i = 0; i < std::size(vals); ++i) {
                    if (kind.sclass == CTRL_FLOAT_CLASS_ID)
                        Set(c, times[i], vals[i]);
                    else if (kind.sclass == CTRL_SCALE_CLASS_ID)
                        Set(c, times[i], ScaleValue(Point3(vals[i], -vals[i], 1.0f)));
                    else
                        Set(c, times[i], Point3(vals[i], -vals[i], 1.0f));
                }
            }
            ASSERT_EQ(c->NumKeys(), 5);
            for (int ort : orts) {
                c->SetORT(ort, ORT_BEFORE);
                c->SetORT(ort, ORT_AFTER);
                for (TimeValue t : {-700, -1, 0, 1, 2, 3, 50, 100, 199, 200, 201, 202, 5000}) {
                    SCOPED_TRACE("class " + std::to_string(kind.cid.PartA()) + " tangent " + std::to_string(tangent) +
                                 " ort " + std::to_string(ort) + " at " + std::to_string(t));
                    if (kind.sclass == CTRL_FLOAT_CLASS_ID) {
                        EXPECT_TRUE(finite(F(c, t))) << F(c, t);
                    } else if (kind.sclass == CTRL_SCALE_CLASS_ID) {
                        const ScaleValue s = S(c, t);
                        EXPECT_TRUE(finite(s.s.x) && finite(s.s.y) && finite(s.s.z)) << s.s.x << " " << s.s.y;
                    } else {
                        const Point3 p = P(c, t);
                        EXPECT_TRUE(finite(p.x) && finite(p.y) && finite(p.z)) << p.x << " " << p.y;
                    }
                }
            }
            // The keys' own values come back as they were, and a straight line past the last key holds at the
            // largest float.
            if (kind.sclass == CTRL_FLOAT_CLASS_ID) {
                c->SetORT(ORT_LINEAR, ORT_AFTER);
                EXPECT_EQ(F(c, 0), kMax);
                EXPECT_EQ(F(c, 200), 3.0e38f);
                EXPECT_EQ(F(c, 100000), -kMax);
            }
        }
    }
}

TEST_F(ControllerTest, TCBInterpolation) {
    Control* c = Make(CTRL_FLOAT_CLASS_ID, TCB_FLOAT_CLASS_ID);
    IKeyControl* ik = GetKeyControlInterface(c);
    ASSERT_TRUE(ik);
    auto key = [](TimeValue t, float v) {
        ITCBFloatKey k;
        k.time = t;
        k.val = v;
        return k;
    };
    ITCBFloatKey k0 = key(0, 0.0f), k1 = key(100, 10.0f);
    ik->AppendKey(&k0);
    ik->AppendKey(&k1);
    // Two keys with default parameters: a straight line.
    EXPECT_NEAR(F(c, 25), 2.5f, 1e-4f);
    // A third key: Catmull-Rom through the keys, overshooting the middle key's plateau.
    ITCBFloatKey k2 = key(200, 10.0f);
    ik->AppendKey(&k2);
    EXPECT_FLOAT_EQ(F(c, 100), 10.0f);
    EXPECT_GT(F(c, 150), 10.0f);
    // Full tension at the middle key: no tangent there, so the curve stays flat at the key.
    ik->GetKey(1, &k1);
    k1.tens = 1.0f;
    ik->SetKey(1, &k1);
    EXPECT_NEAR(F(c, 101), 10.0f, 1e-3f);
    // Ease out of the first key slows the start.
    const float plain = F(c, 10);
    ik->GetKey(0, &k0);
    k0.easeOut = 1.0f;
    ik->SetKey(0, &k0);
    EXPECT_LT(F(c, 10), plain);

    // TCB keys made by animate mode.
    Control* p = Make(CTRL_POSITION_CLASS_ID, TCB_POSITION_CLASS_ID);
    {
        OrvaneSDK::AnimateScope on(true);
        Set(p, 0, Point3(0, 0, 0));
        Set(p, 100, Point3(10, 20, 30));
    }
    EXPECT_TRUE(Near(P(p, 50), Point3(5, 10, 15), 1e-3f));
}

TEST_F(ControllerTest, TCBRotationKeysAreRelativeAndMaySpin) {
    Control* c = Make(CTRL_ROTATION_CLASS_ID, TCB_ROTATION_CLASS_ID);
    IKeyControl* ik = GetKeyControlInterface(c);
    ASSERT_TRUE(ik);
    const Quat qz90 = Quat(AngAxis(Point3(0, 0, 1), HALFPI));
    {
        OrvaneSDK::AnimateScope on(true);
        Set(c, 0, Quat());
        Set(c, 100, qz90);
    }
    EXPECT_TRUE(SameRot(Q(c, 100), qz90));
    EXPECT_TRUE(SameRot(Q(c, 50), Quat(AngAxis(Point3(0, 0, 1), HALFPI / 2))));
    ITCBRotKey k;
    ik->GetKey(1, &k);
    EXPECT_NEAR(k.val.angle, HALFPI, 1e-4f);

    // A key of one and a half turns from the previous one spins through it.
    ITCBRotKey spin;
    spin.time = 200;
    spin.val = AngAxis(Point3(0, 0, 1), 3.0f * PI);
    ik->AppendKey(&spin);
    EXPECT_TRUE(SameRot(Q(c, 150), qz90 * Quat(AngAxis(Point3(0, 0, 1), 1.5f * PI))));
    // Moving the middle key keeps the later key where it was.
    const Quat last = Q(c, 200);
    {
        OrvaneSDK::AnimateScope on(true);
        Set(c, 100, Quat(AngAxis(Point3(1, 0, 0), 0.3f)));
    }
    EXPECT_TRUE(SameRot(Q(c, 200), last));

    // A key set to a rotation a twentieth of a degree away takes it (not the one its old relative value gives).
    const Quat near = Normalize(Q(c, 100) * Quat(AngAxis(Point3(0, 1, 0), 0.001f)));
    {
        OrvaneSDK::AnimateScope on(true);
        Set(c, 100, near);
    }
    const Quat got = Q(c, 100);
    EXPECT_GT(std::fabs(DotProd(got, near)), 1.0f - 1e-7f);
    EXPECT_LT(Length(Point3((got.Inverse() * near).x, (got.Inverse() * near).y, (got.Inverse() * near).z)), 1e-5f);
}

TEST_F(ControllerTest, KeyControlAppendSetSort) {
    Control* c = BezFloat();
    IKeyControl* ik = GetKeyControlInterface(c);
    // Appending out of order, then sorting.
    IBezFloatKey k = BezKey(200, 2.0f, BEZKEY_LINEAR, BEZKEY_LINEAR);
    EXPECT_EQ(ik->AppendKey(&k), 0);
    k = BezKey(100, 1.0f, BEZKEY_LINEAR, BEZKEY_LINEAR);
    EXPECT_EQ(ik->AppendKey(&k), 1);
    k = BezKey(200, 3.0f, BEZKEY_LINEAR, BEZKEY_LINEAR);
    EXPECT_EQ(ik->AppendKey(&k), 0);  // same time: replaced
    ik->SortKeys();
    ASSERT_EQ(ik->GetNumKeys(), 2);
    IBezFloatKey got;
    ik->GetKey(0, &got);
    EXPECT_EQ(got.time, 100);
    ik->GetKey(1, &got);
    EXPECT_FLOAT_EQ(got.val, 3.0f);

    // SetNumKeys then SetKey per index, as bakes write keys.
    ik->SetNumKeys(3);
    for (int i = 0; i < 3; ++i) {
        IBezFloatKey w = BezKey(i * 100, float(i), BEZKEY_LINEAR, BEZKEY_LINEAR);
        ik->SetKey(i, &w);
    }
    EXPECT_NEAR(F(c, 150), 1.5f, 1e-4f);

    // A key record of the wrong kind, or an index out of range, changes nothing.
    ITCBFloatKey wrong;
    wrong.time = 50;
    ik->SetKey(0, &wrong);
    EXPECT_EQ(ik->AppendKey(&wrong), -1);
    ik->SetKey(7, &got);
    ik->GetKey(-1, &got);
    EXPECT_EQ(ik->GetNumKeys(), 3);
}

TEST_F(ControllerTest, KeyQueriesAndTimeEdits) {
    Control* c = BezFloat();
    for (int f : {0, 10, 20, 30}) KeyF(c, f * kFrame, float(f));
    TimeValue nt = 0;
    EXPECT_TRUE(c->GetNextKeyTime(15 * kFrame, NEXTKEY_RIGHT, nt));
    EXPECT_EQ(nt, 20 * kFrame);
    EXPECT_TRUE(c->GetNextKeyTime(15 * kFrame, NEXTKEY_LEFT, nt));
    EXPECT_EQ(nt, 10 * kFrame);
    EXPECT_TRUE(c->GetNextKeyTime(30 * kFrame, NEXTKEY_RIGHT, nt));  // wraps round
    EXPECT_EQ(nt, 0);
    Tab<TimeValue> times;
    EXPECT_EQ(c->GetKeyTimes(times, Interval(5 * kFrame, 25 * kFrame), 0), 2);
    EXPECT_EQ(c->GetTimeRange(TIMERANGE_ALL), Interval(0, 30 * kFrame));

    // Deleting frames 10-20 with both ends excluded deletes no key, but the later keys slide back: the key at
    // 20 lands on the one at 10 and takes its place.
    c->DeleteTime(Interval(10 * kFrame, 20 * kFrame), 0);
    EXPECT_EQ(c->NumKeys(), 3);
    EXPECT_EQ(c->GetKeyTime(2), 20 * kFrame);
    EXPECT_FLOAT_EQ(F(c, 10 * kFrame), 20.0f);
    // With both ends included the keys there go too.
    c->DeleteTime(Interval(10 * kFrame, 20 * kFrame), TIME_INCLEFT | TIME_INCRIGHT);
    EXPECT_EQ(c->NumKeys(), 1);

    Control* r = BezFloat();
    for (int f : {0, 10, 30}) KeyF(r, f * kFrame, float(f));
    r->ReverseTime(Interval(0, 30 * kFrame), TIME_INCLEFT | TIME_INCRIGHT);
    EXPECT_FLOAT_EQ(F(r, 0), 30.0f);
    EXPECT_FLOAT_EQ(F(r, 20 * kFrame), 10.0f);
    r->ScaleTime(Interval(0, 30 * kFrame), 2.0f);
    EXPECT_EQ(r->GetKeyTime(2), 60 * kFrame);

    struct Shift : TimeMap {
        TimeValue map(TimeValue t) override { return t + 5; }
        TimeValue prevmap(TimeValue t) override { return t - 5; }
    } shift;
    r->MapKeys(&shift, TRACK_DOALL);
    EXPECT_EQ(r->GetKeyTime(0), 5);
    r->SelectKeyByIndex(0, TRUE);
    EXPECT_EQ(r->NumSelKeys(), 1);
    r->DeleteKeys(TRACK_DOSEL);
    EXPECT_EQ(r->NumKeys(), 2);
    r->DeleteKeys(TRACK_DOALL);
    EXPECT_EQ(r->NumKeys(), 0);
    EXPECT_FLOAT_EQ(F(r, 0), 10.0f);  // the value at 0 is kept

    // AddNewKey takes the value the track has there.
    Control* a = BezFloat();
    KeyF(a, 0, 0.0f);
    KeyF(a, 100, 10.0f);
    const float v = F(a, 40);
    a->AddNewKey(40, ADDKEY_SELECT);
    EXPECT_EQ(a->NumKeys(), 3);
    EXPECT_TRUE(a->IsKeySelected(1));
    EXPECT_NEAR(F(a, 40), v, 1e-5f);
}

TEST_F(ControllerTest, UndoAndRedoOfKeyEdits) {
    Control* c = BezFloat();
    KeyF(c, 0, 1.0f);
    theHold.Begin();
    KeyF(c, 100, 5.0f);
    KeyF(c, 200, 7.0f);
    Set(c, 0, 2.0f);
    theHold.Accept(L"Keys");
    EXPECT_EQ(c->NumKeys(), 3);
    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(c->NumKeys(), 1);
    EXPECT_FLOAT_EQ(F(c, 0), 1.0f);
    ASSERT_TRUE(theHold.Redo());
    EXPECT_EQ(c->NumKeys(), 3);
    EXPECT_FLOAT_EQ(F(c, 0), 2.0f);

    // A cancelled hold leaves the track as it was.
    theHold.Begin();
    c->DeleteKeys(TRACK_DOALL);
    theHold.Cancel();
    EXPECT_EQ(c->NumKeys(), 3);

    // Commit / restore of interactive edits.
    c->CommitValue(0);
    Set(c, 0, 9.0f);
    c->RestoreValue(0);
    EXPECT_FLOAT_EQ(F(c, 0), 2.0f);
}

TEST_F(ControllerTest, LockedTracksRefuseEdits) {
    Control* c = BezFloat();
    ILockedTrack* lt = GetLockedTrackInterface(c);
    ASSERT_TRUE(lt);
    Set(c, 0, 1.0f);
    lt->SetLocked(true);
    EXPECT_TRUE(IsTrackLocked(c));
    Set(c, 0, 2.0f);
    KeyF(c, 100, 3.0f);
    c->AddNewKey(50, 0);
    EXPECT_FLOAT_EQ(F(c, 0), 1.0f);
    EXPECT_EQ(c->NumKeys(), 0);
    // The host's lock override lets edits through.
    ILockedTrackImp::SetLockOverride(true);
    Set(c, 0, 2.0f);
    EXPECT_FLOAT_EQ(F(c, 0), 2.0f);
}

TEST_F(ControllerTest, VectorKeyControllers) {
    Control* pos = Make(CTRL_POSITION_CLASS_ID, BEZIER_POSITION_CLASS_ID);
    Control* scl = Make(CTRL_SCALE_CLASS_ID, BEZIER_SCALE_CLASS_ID);
    Control* p3 = Make(CTRL_POINT3_CLASS_ID, BEZIER_POINT3_CLASS_ID);
    Control* tscl = Make(CTRL_SCALE_CLASS_ID, TCB_SCALE_CLASS_ID);
    ASSERT_TRUE(pos && scl && p3 && tscl);
    EXPECT_TRUE(Near(S(scl, 0).s, Point3(1, 1, 1)));
    {
        OrvaneSDK::AnimateScope on(true);
        Set(pos, 0, Point3(0, 0, 0));
        Set(pos, 100, Point3(10, 0, -10));
        Set(scl, 0, ScaleValue(Point3(1, 1, 1)));
        Set(scl, 100, ScaleValue(Point3(3, 1, 1)));
        Set(tscl, 0, ScaleValue(Point3(1, 1, 1)));
        Set(tscl, 100, ScaleValue(Point3(1, 2, 1)));
    }
    EXPECT_TRUE(Near(P(pos, 100), Point3(10, 0, -10)));
    EXPECT_NEAR(S(scl, 50).s.x, 2.0f, 1e-3f);  // symmetric ease: half way at the middle
    EXPECT_NEAR(S(tscl, 50).s.y, 1.5f, 1e-3f);

    // Relative evaluation applies the value to the matrix handed in.
    Matrix3 m = M(pos, 100, TransMatrix(Point3(1, 2, 3)));
    EXPECT_TRUE(Near(m.GetTrans(), Point3(11, 2, -7)));
    m = M(scl, 100);
    EXPECT_NEAR(Length(m.GetRow(0)), 3.0f, 1e-4f);

    // A point3 controller adds to the value handed in.
    Set(p3, 0, Point3(1, 2, 3));
    Point3 acc(1, 1, 1);
    Interval iv = FOREVER;
    p3->GetValue(0, &acc, iv, CTRL_RELATIVE);
    EXPECT_TRUE(Near(acc, Point3(2, 3, 4)));

    IBezPoint3Key k;
    IKeyControl* ik = GetKeyControlInterface(pos);
    ik->GetKey(1, &k);
    EXPECT_TRUE(Near(k.val, Point3(10, 0, -10)));
}

TEST_F(ControllerTest, CopyAndClone) {
    Control* a = BezFloat();
    KeyF(a, 0, 1.0f);
    KeyF(a, 100, 2.0f);
    a->SetORT(ORT_CYCLE, ORT_AFTER);
    Control* b = BezFloat();
    b->Copy(a);
    EXPECT_EQ(b->NumKeys(), 2);
    EXPECT_EQ(b->GetORT(ORT_AFTER), ORT_CYCLE);
    EXPECT_FLOAT_EQ(F(b, 100), 2.0f);

    // From another class: its values at its key times.
    Control* t = Make(CTRL_FLOAT_CLASS_ID, TCB_FLOAT_CLASS_ID);
    t->Copy(a);
    EXPECT_EQ(t->NumKeys(), 2);
    EXPECT_FLOAT_EQ(F(t, 100), 2.0f);

    DefaultRemapDir remap;
    auto* c = static_cast<Control*>(remap.CloneRef(a));
    remap.Backpatch();
    ASSERT_TRUE(c);
    Keep(c);
    EXPECT_NE(c, a);
    EXPECT_EQ(c->NumKeys(), 2);
    EXPECT_EQ(c->GetORT(ORT_AFTER), ORT_CYCLE);
    KeyF(c, 50, 9.0f);
    EXPECT_EQ(a->NumKeys(), 2);  // a real copy
}

// A Bezier segment between two keys of one value with level handles stays at that value (exactly what its cubic
// gives: the value in double rounds back to the key's float) and holds it between the keys; a handle that is not
// level, or a scale axis that turns between the keys, makes it an ordinary segment read at its time alone.
TEST_F(ControllerTest, FlatBezierSegmentsHoldTheirKeysValue) {
    const float third = 1.0f / 3.0f;
    auto cubic = [](double v0, double v1, double v2, double v3, double u) {
        const double w = 1.0 - u;
        return static_cast<float>(w * w * w * v0 + 3 * u * w * w * v1 + 3 * u * u * w * v2 + u * u * u * v3);
    };
    Control* f = BezFloat();
    IKeyControl* ik = GetKeyControlInterface(f);
    ASSERT_TRUE(ik);
    IBezFloatKey a = BezKey(0, 0.3f, BEZKEY_USER, BEZKEY_USER), b = BezKey(300, 0.3f, BEZKEY_USER, BEZKEY_USER);
    a.outLength = b.inLength = third;
    ik->AppendKey(&a);
    ik->AppendKey(&b);
    for (TimeValue t : {1, 37, 150, 299}) {
        Interval iv;
        EXPECT_EQ(F(f, t, &iv), 0.3f) << t;
        EXPECT_EQ(F(f, t), cubic(0.3f, 0.3f, 0.3f, 0.3f, t / 300.0)) << t;
        EXPECT_EQ(iv, Interval(1, 299)) << t;
    }
    b.intan = 1e-4f;  // one handle tilted: the value moves
    ik->SetKey(1, &b);
    Interval iv;
    const float moved = F(f, 150, &iv);
    EXPECT_NE(moved, 0.3f);
    EXPECT_EQ(moved, cubic(0.3f, 0.3f, 0.3f + 1e-4 * third * 300, 0.3f, 0.5));
    EXPECT_EQ(iv, Interval(150, 150));

    Control* p = Make(CTRL_POSITION_CLASS_ID, BEZIER_POSITION_CLASS_ID);
    IKeyControl* pk = GetKeyControlInterface(p);
    IBezPoint3Key pa, pb;
    pa.time = 0;
    pb.time = 300;
    pa.val = pb.val = Point3(1.7f, -2.3f, 1e-3f);
    pa.inLength = pa.outLength = pb.inLength = pb.outLength = Point3(third, third, third);
    SetInTanType(pa.flags, BEZKEY_USER);
    SetOutTanType(pa.flags, BEZKEY_USER);
    pb.flags = pa.flags;
    pk->AppendKey(&pa);
    pk->AppendKey(&pb);
    Point3 pv;
    iv = FOREVER;
    p->GetValue(120, &pv, iv, CTRL_ABSOLUTE);
    EXPECT_EQ(pv, pa.val);
    EXPECT_EQ(iv, Interval(1, 299));

    Control* s = Make(CTRL_SCALE_CLASS_ID, BEZIER_SCALE_CLASS_ID);
    IKeyControl* sk = GetKeyControlInterface(s);
    IBezScaleKey sa, sb;
    sa.time = 0;
    sb.time = 300;
    sa.val = ScaleValue(Point3(1.2f, 0.7f, 3.1f), Quat(AngAxis(Point3(0, 0, 1), 0.4f)));
    sb.val = ScaleValue(sa.val.s, Quat(AngAxis(Point3(0, 0, 1), 0.9f)));
    sa.inLength = sa.outLength = sb.inLength = sb.outLength = Point3(third, third, third);
    SetInTanType(sa.flags, BEZKEY_USER);
    SetOutTanType(sa.flags, BEZKEY_USER);
    sb.flags = sa.flags;
    sk->AppendKey(&sa);
    sk->AppendKey(&sb);
    ScaleValue sv;
    iv = FOREVER;
    s->GetValue(150, &sv, iv, CTRL_ABSOLUTE);
    EXPECT_EQ(sv.s, sa.val.s);
    EXPECT_FALSE(sv.q == sa.val.q);  // the axis turns half way
    EXPECT_EQ(iv, Interval(150, 150));
    sb.val.q = sa.val.q;
    sk->SetKey(1, &sb);
    iv = FOREVER;
    s->GetValue(150, &sv, iv, CTRL_ABSOLUTE);
    EXPECT_EQ(sv.s, sa.val.s);
    EXPECT_EQ(sv.q, sa.val.q);
    EXPECT_EQ(iv, Interval(1, 299));
}

// Reads stepping from key time to key time answer the last key at each time, as a track read there first does: also
// where two keys share a time, and after the keys around the segment read last went.
TEST_F(ControllerTest, KeyTimesReadInStepsAnswerTheLastKeyAtTheTime) {
    Control* c = BezFloat();
    IKeyControl* ik = GetKeyControlInterface(c);
    ASSERT_TRUE(ik);
    const std::pair<TimeValue, float> keys[] = {{0, 1.0f}, {100, 5.0f}, {100, 7.0f}, {200, -2.0f}, {300, 4.0f}};
    ik->SetNumKeys(5);
    for (int i = 0; i < 5; ++i) {
        IBezFloatKey k = BezKey(keys[i].first, keys[i].second, BEZKEY_SMOOTH, BEZKEY_SMOOTH);
        ik->SetKey(i, &k);
    }
    auto unread = [&](TimeValue t, Interval* iv) {
        DefaultRemapDir remap;
        auto* copy = static_cast<Control*>(remap.CloneRef(c));
        remap.Backpatch();
        Keep(copy);
        return F(copy, t, iv);
    };
    auto same = [&](const char* when, std::initializer_list<TimeValue> times) {
        for (TimeValue t : times) {
            Interval got, want;
            EXPECT_EQ(F(c, t, &got), unread(t, &want)) << when << " at " << t;
            EXPECT_EQ(got, want) << when << " at " << t;
        }
    };
    same("forward", {0, 50, 100, 150, 200, 250, 300});
    EXPECT_EQ(F(c, 100), 7.0f);
    same("backward and again", {300, 200, 200, 100, 100, 0, 100, 200});
    c->DeleteKeyAtTime(200);  // the segment read last loses its end
    same("a key gone", {100, 200, 300, 100});
    ik->SetNumKeys(2);
    same("the keys cut", {100, 0, 100, 300});
}

// A scale track applies a stretch along a turned axis as ApplyScaling does and one along the local axes as PreScale
// does, to the bit, whatever it applied before: the rule a reader that applies a kept scale value itself repeats.
TEST_F(ControllerTest, ScaleTracksApplyTheirStretchAsTheScalingFunctions) {
    Control* s = Make(CTRL_SCALE_CLASS_ID, BEZIER_SCALE_CLASS_ID);
    AnimateOn();
    Set(s, 0, ScaleValue(Point3(1.5f, 1.0f, 0.5f), Quat(AngAxis(Normalize(Point3(0.0f, 1.0f, 1.0f)), 0.4f))));
    Set(s, 100, ScaleValue(Point3(2.0f, 0.5f, 1.0f), Quat(AngAxis(Normalize(Point3(1.0f, 0.0f, 1.0f)), -0.9f))));
    Set(s, 200, ScaleValue(Point3(1.0f, 3.0f, 1.0f)));
    AnimateOff();
    Matrix3 parent = RotateYMatrix(0.4f) * TransMatrix(Point3(1.0f, -2.0f, 3.0f));
    parent.PreScale(Point3(1.0f, 2.0f, 0.5f));
    for (TimeValue t : {0, 0, 100, 0, 50, 50, 100, 200, 150, 200, 0, 300, -10}) {
        const ScaleValue v = S(s, t);
        Matrix3 want = parent;
        if (v.q.IsIdentity())
            want.PreScale(v.s, FALSE);
        else
            ApplyScaling(want, v);
        const Matrix3 got = M(s, t, parent);
        EXPECT_EQ(std::memcmp(got.GetAddr(), want.GetAddr(), 12 * sizeof(float)), 0) << t;
        EXPECT_EQ(got.GetIdentFlags(), want.GetIdentFlags()) << t;
    }
}
