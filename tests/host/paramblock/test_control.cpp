// The controller base: out-of-range types of StdControl, relative values, locked tracks, IK joint parameters,
// key flags, transform packets and the animate mode.
#include "pb_fixture.h"

#include <orvane/scenefile.h>

using namespace pbt;

namespace {
// Exercises controllers through their public calls, comparing results with values worked out by
// hand. The Keyed tests share one keyed float controller, which the fixture holds with a
// keep-alive from set-up to tear-down. The remaining tests build what they need: a small lockable
// controller that owns its joint parameters serves the lock and IK tests, and plain values serve
// the rest. The lock override and the animate mode outlive a single object, so the tests that
// switch them also switch them back.
struct Keyed : ::testing::Test {
    void SetUp() override {
        RegisterClasses();
        c = new KeyedFloat;
        c->IncKeepAlive();
        // Between these keys the value is 1 + t / 10, so time 5 gives 1.5.
        c->keys = {{0, 1.0f}, {10, 2.0f}};
    }
    void TearDown() override {
        // The release comes before the flush, so a deletion it defers is carried out before the
        // next test.
        c->DecKeepAlive();
        OrvaneSDK::FlushDeferredDeletions();
    }
    float At(TimeValue t, Interval* validOut = nullptr) {
        float f = 0.0f;
        // Starting from FOREVER, the interval handed back shows just what GetValue narrowed it to.
        Interval iv = FOREVER;
        c->GetValue(t, &f, iv);
        if (validOut) *validOut = iv;
        return f;
    }
    KeyedFloat* c = nullptr;
};
}  // namespace

TEST_F(Keyed, OutOfRangeTypesShapeTheValueOutsideTheKeys) {
    struct Case {
        int ort;
        TimeValue t;
        float want;
    };
    // Cycle and loop take off whole range lengths of 10: 15 and 35 both land on 5, hence 1.5.
    // Linear carries on the slope of 0.1 per tick: 2 + 10 x 0.1 = 3. Identity gives 0 here, not a
    // value continued from the last key.
    const Case after[] = {
        {ORT_CONSTANT, 25, 2.0f},
        {ORT_CYCLE, 15, 1.5f},
        {ORT_LOOP, 35, 1.5f},
        {ORT_OSCILLATE, 15, 1.5f},  // runs back: 15 -> 5
        {ORT_OSCILLATE, 28, 1.8f},  // forward again from 20: 28 -> 8
        {ORT_LINEAR, 20, 3.0f},
        {ORT_IDENTITY, 20, 0.0f},
        {ORT_RELATIVE_REPEAT, 25, 3.5f},  // tm 5, n 2: 2 x (2 - 1) + 1.5
    };
    for (const auto& k : after) {
        c->SetORT(k.ort, ORT_AFTER);
        EXPECT_NEAR(At(k.t), k.want, 1e-5f) << "ort " << k.ort << " t " << k.t;
    }
    c->SetORT(ORT_CYCLE, ORT_BEFORE);
    // One range length is added: -5 + 10 = 5, hence 1.5; holding the first key would give 1.
    EXPECT_NEAR(At(-5), 1.5f, 1e-5f);
    EXPECT_EQ(c->GetORT(ORT_BEFORE), ORT_CYCLE);
    // Inside the range the types change nothing; switched off they do not apply.
    EXPECT_NEAR(At(5), 1.5f, 1e-5f);
    // Switching off keeps the stored type: -5 now reads the first key, yet ORT_CYCLE is still
    // reported at the end of the test.
    c->EnableORTs(FALSE);
    EXPECT_NEAR(At(-5), 1.0f, 1e-5f);
    // Unknown types and ends are ignored.
    c->EnableORTs(TRUE);
    c->SetORT(42, ORT_BEFORE);
    c->SetORT(ORT_LINEAR, 9);
    EXPECT_EQ(c->GetORT(ORT_BEFORE), ORT_CYCLE);
}

TEST_F(Keyed, CyclingNarrowsValidityToTheInstant) {
    c->SetORT(ORT_CYCLE, ORT_AFTER);
    Interval iv;
    At(15, &iv);
    // Time 15 reads the keys at 5, and the next tick reads another value, so a wider interval
    // would let a caller reuse a stale result.
    EXPECT_EQ(iv, Interval(15, 15));
}

TEST(StdControlTime, MapOutOfRangeTime) {
    const Interval r(100, 200);
    EXPECT_EQ(StdControl::MapOutOfRangeTime(r, 150, ORT_CYCLE), 150);
    EXPECT_EQ(StdControl::MapOutOfRangeTime(r, 250, ORT_CYCLE), 150);
    EXPECT_EQ(StdControl::MapOutOfRangeTime(r, 50, ORT_CYCLE), 150);
    // At 250 oscillating and cycling agree on 150; 220 tells them apart, since running back from
    // 200 gives 180 where a cycle would give 120.
    EXPECT_EQ(StdControl::MapOutOfRangeTime(r, 250, ORT_OSCILLATE), 150);
    EXPECT_EQ(StdControl::MapOutOfRangeTime(r, 220, ORT_OSCILLATE), 180);
    // Linear leaves the time as it is, because the value is extrapolated, not read at another
    // time.
    EXPECT_EQ(StdControl::MapOutOfRangeTime(r, 250, ORT_LINEAR), 250);
    // Extreme times and an empty-length range neither overflow nor divide by zero.
    EXPECT_EQ(StdControl::MapOutOfRangeTime(r, TIME_NegInfinity, ORT_CYCLE) >= 100, true);
    EXPECT_EQ(StdControl::MapOutOfRangeTime(r, TIME_PosInfinity, ORT_OSCILLATE) <= 200, true);
    EXPECT_EQ(StdControl::MapOutOfRangeTime(Interval(5, 5), 9, ORT_CYCLE), 5);
}

TEST_F(Keyed, RelativeGetAddsTheValueToWhatItIsGiven) {
    float f = 10.0f;
    Interval iv = FOREVER;
    c->GetValue(5, &f, iv, CTRL_RELATIVE);
    // 10 given plus 1.5 at time 5.
    EXPECT_FLOAT_EQ(f, 11.5f);
    // The void pointer must be the address of the Control part: a caller casts it back to Control,
    // and with several bases that address can differ from the object's own.
    EXPECT_EQ(c->GetInterface(I_CONTROL), static_cast<void*>(static_cast<Control*>(c)));
    EXPECT_EQ(c->GetInterface(I_KEYCONTROL), nullptr);
}

TEST_F(Keyed, OutOfRangeTypesSurviveASceneRoundTripAndAClone) {
    c->SetORT(ORT_OSCILLATE, ORT_BEFORE);
    c->SetORT(ORT_RELATIVE_REPEAT, ORT_AFTER);
    std::vector<std::uint8_t> bytes;
    std::wstring error;
    ASSERT_TRUE(OrvaneSDK::SaveSceneToBytes({c}, bytes, error));
    OrvaneSDK::SceneLoadResult result;
    ASSERT_TRUE(OrvaneSDK::LoadSceneFromBytes(bytes.data(), bytes.size(), result, error));
    auto* l = dynamic_cast<KeyedFloat*>(result.roots.at(0));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->GetORT(ORT_BEFORE), ORT_OSCILLATE);
    EXPECT_EQ(l->GetORT(ORT_AFTER), ORT_RELATIVE_REPEAT);
    EXPECT_EQ(l->keys.size(), 2u);
    // l belongs to the loaded scene, so it must not be used after this.
    OrvaneSDK::DiscardLoadedScene(result);

    DefaultRemapDir remap;
    auto* k = static_cast<KeyedFloat*>(remap.CloneRef(c));
    remap.Backpatch();
    EXPECT_EQ(k->GetORT(ORT_AFTER), ORT_RELATIVE_REPEAT);
    // Nothing holds the clone, so it is disposed of here.
    k->MaybeAutoDelete();
}

namespace {
class LockedFloat : public LockableControl {
public:
    void Copy(Control*) override {}
    SClass_ID SuperClassID() override { return CTRL_FLOAT_CLASS_ID; }
    void GetValue(TimeValue, void* v, Interval&, GetSetMethod) override { *static_cast<float*>(v) = 0.0f; }
    void SetValue(TimeValue, void*, int, GetSetMethod) override {}
    // Hands out the held object itself, not a copy; it stays owned here, and is null until one is
    // set.
    void* GetProperty(ULONG id) override { return id == PROPID_JOINTPARAMS ? joint : nullptr; }
    // Takes ownership of data and deletes the previous object first, so data must not be the
    // pointer already held. Null clears it; 0 means the id is not handled.
    int SetProperty(ULONG id, void* data) override {
        if (id != PROPID_JOINTPARAMS) return 0;
        delete joint;
        joint = static_cast<JointParams*>(data);
        return 1;
    }
    ~LockedFloat() override { delete joint; }
    JointParams* joint = nullptr;
};
}  // namespace

TEST(LockedTrack, InterfaceAndGlobalOverride) {
    auto* c = new LockedFloat;
    c->IncKeepAlive();
    EXPECT_FALSE(IsTrackLocked(c));
    c->SetLocked(true);
    EXPECT_TRUE(c->mLocked);
    ILockedTrack* lt = GetLockedTrackInterface(c);
    ASSERT_NE(lt, nullptr);
    EXPECT_TRUE(lt->GetLocked(true));
    EXPECT_TRUE(IsTrackLocked(c));
    // The override is static, so it reaches every lockable track: GetLocked(true) heeds it, while
    // GetLocked(false) reports the track's own lock. Left on, it would affect later tests.
    ILockedTrackImp::SetLockOverride(true);
    EXPECT_FALSE(lt->GetLocked(true));
    EXPECT_TRUE(lt->GetLocked(false));
    ILockedTrackImp::SetLockOverride(false);
    // A controller without the interface is never locked.
    auto* k = new KeyedFloat;
    EXPECT_EQ(GetLockedTrackInterface(k), nullptr);
    EXPECT_FALSE(IsTrackLocked(k));
    k->MaybeAutoDelete();
    c->DecKeepAlive();
    OrvaneSDK::FlushDeferredDeletions();
}

TEST(JointParameters, ConstrainIncKeepsLimitsAndDamping) {
    JointParams jp(JNT_ROT, 3, 1.0f);
    EXPECT_EQ(jp.Type(), JNT_ROT);
    EXPECT_TRUE(jp.IsActive(0) && jp.IsActive(1) && jp.IsActive(2));
    // The arguments are the axis, its current value and the wanted increment; the result is the
    // increment allowed, not the new value.
    EXPECT_FLOAT_EQ(jp.ConstrainInc(0, 0.0f, 0.5f), 0.5f);  // free axis: unchanged
    jp.SetLimited(1, TRUE);
    jp.min[1] = -0.2f;
    jp.max[1] = 0.3f;
    // 0.1 + 0.5 would pass 0.3, so 0.2 is left; downwards, from 0.1 to -0.2 leaves -0.3.
    EXPECT_FLOAT_EQ(jp.ConstrainInc(1, 0.1f, 0.5f), 0.2f);    // stops at the maximum
    EXPECT_FLOAT_EQ(jp.ConstrainInc(1, 0.1f, -1.0f), -0.3f);  // stops at the minimum
    jp.damping[2] = 0.5f;
    // Damping of 0.5 halves the step of 0.4, even on an axis without limits.
    EXPECT_FLOAT_EQ(jp.ConstrainInc(2, 0.0f, 0.4f), 0.2f);
    EXPECT_FLOAT_EQ(jp.ConstrainInc(7, 0.0f, 0.4f), 0.4f);  // no such axis
    // Copies are deep.
    JointParams copy(jp);
    copy.min[1] = 5.0f;
    EXPECT_FLOAT_EQ(jp.min[1], -0.2f);
    EXPECT_EQ(copy.flags, jp.flags);
    JointParams assigned;
    assigned = jp;
    EXPECT_EQ(assigned.dofs, 3);
    EXPECT_FLOAT_EQ(assigned.max[1], 0.3f);
}

TEST(JointParameters, CopyAndPasteBetweenControllers) {
    auto* a = new LockedFloat;
    auto* b = new LockedFloat;
    a->IncKeepAlive();
    b->IncKeepAlive();
    // a has no joint parameters yet, so there is nothing to copy.
    EXPECT_FALSE(OrvaneSDK::CanCopyIKParams(a, 1));
    a->SetProperty(PROPID_JOINTPARAMS, new JointParams(JNT_ROT));
    a->joint->SetLimited(0, TRUE);
    a->joint->max[0] = 1.25f;
    ASSERT_TRUE(OrvaneSDK::CanCopyIKParams(a, 1));
    IKClipObject* clip = OrvaneSDK::CopyIKParams(a, 1);
    ASSERT_NE(clip, nullptr);
    EXPECT_FALSE(OrvaneSDK::CanPasteIKParams(b, clip, 0));  // copied as rotation, pasted as position
    EXPECT_FALSE(OrvaneSDK::CanPasteIKParams(b, nullptr, 1));
    ASSERT_TRUE(OrvaneSDK::CanPasteIKParams(b, clip, 1));
    OrvaneSDK::PasteIKParams(b, clip, 1);
    ASSERT_NE(b->joint, nullptr);
    // Each controller deletes its own joint object, so a shared pointer would be deleted twice.
    EXPECT_NE(b->joint, a->joint);
    EXPECT_TRUE(b->joint->IsLimited(0));
    EXPECT_FLOAT_EQ(b->joint->max[0], 1.25f);
    clip->DeleteThis();
    a->DecKeepAlive();
    b->DecKeepAlive();
    OrvaneSDK::FlushDeferredDeletions();
}

TEST(KeyFlags, TangentTypesPackIntoTheirBits) {
    DWORD f = IKEY_SELECTED;
    SetInTanType(f, BEZKEY_USER);
    SetOutTanType(f, BEZKEY_USER);
    // 5 << 7 is 0x280 and 5 << 10 is 0x1400, together 0x1680.
    EXPECT_EQ(f & ~IKEY_SELECTED, 0x1680u);  // in type 5 at bit 7, out type 5 at bit 10
    EXPECT_EQ(GetInTanType(f), BEZKEY_USER);
    EXPECT_EQ(GetOutTanType(f), BEZKEY_USER);
    // The setter must clear the old type before writing the new one, and leave the in type and the
    // selection bit alone.
    SetOutTanType(f, BEZKEY_LINEAR);
    EXPECT_EQ(GetInTanType(f), BEZKEY_USER);
    EXPECT_EQ(GetOutTanType(f), BEZKEY_LINEAR);
    EXPECT_TRUE(f & IKEY_SELECTED);
}

TEST(XFormPacket, ConstructorsSetTheirCommand) {
    const Matrix3 par = TransMatrix(Point3(1, 0, 0));
    const Matrix3 axis = RotateZMatrix(0.5f);
    // This constructor takes the axis before the parent; the ones below are given the parent
    // first.
    SetXFormPacket set(axis, par);
    EXPECT_EQ(set.command, XFORM_SET);
    EXPECT_TRUE(set.tmAxis.Equals(axis));
    EXPECT_TRUE(set.tmParent.Equals(par));
    SetXFormPacket move(Point3(1, 2, 3), par, axis);
    EXPECT_EQ(move.command, XFORM_MOVE);
    EXPECT_EQ(move.p, Point3(1, 2, 3));
    SetXFormPacket rot(AngAxis(Point3(0, 0, 1), 4.0f), TRUE, par, axis);
    EXPECT_EQ(rot.command, XFORM_ROTATE);
    // Going through a quaternion or a matrix would lose this: 4 radians would come back as about
    // 2.28 the other way round.
    EXPECT_FLOAT_EQ(rot.aa.angle, 4.0f);  // more than half a turn kept
    EXPECT_TRUE(rot.localOrigin);
    SetXFormPacket scl(Point3(2, 2, 2), FALSE, par, axis);
    EXPECT_EQ(scl.command, XFORM_SCALE);
}

TEST(AnimateMode, SwitchesNestAndSuspend) {
    // The mode is global, so the test first puts it in a known state.
    AnimateOff();
    EXPECT_FALSE(Animating());
    AnimateOn();
    EXPECT_TRUE(Animating());
    SuspendAnimate();
    // Suspensions are counted: after two, one resume is not enough, and the mode that was on
    // returns with the second.
    SuspendAnimate();
    EXPECT_FALSE(Animating());
    EXPECT_TRUE(AnimateSuspended());
    ResumeAnimate();
    EXPECT_FALSE(Animating());
    ResumeAnimate();
    ResumeAnimate();  // an extra resume is harmless
    EXPECT_TRUE(Animating());
    {
        OrvaneSDK::AnimateScope off(false);
        EXPECT_FALSE(Animating());
    }
    EXPECT_TRUE(Animating());
    AnimateOff();
    // A scope that turns the mode on holds inside a suspension (a Copy keying in a hand-over), nested scopes
    // included, and gives the suspension back.
    SuspendAnimate();
    {
        OrvaneSDK::AnimateScope on(true);
        EXPECT_TRUE(Animating());
        {
            OrvaneSDK::AnimateScope off(false);
            EXPECT_FALSE(Animating());
        }
        EXPECT_TRUE(Animating());
    }
    EXPECT_FALSE(Animating());
    EXPECT_TRUE(AnimateSuspended());
    // A single resume ends it, so the scopes gave back exactly the one suspension they found.
    ResumeAnimate();
    EXPECT_FALSE(AnimateSuspended());
    // With no default controller to be had for this id, the answer is null.
    EXPECT_EQ(NewDefaultController(0x1234), nullptr);
}
