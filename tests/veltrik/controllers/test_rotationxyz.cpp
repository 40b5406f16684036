// RotationXYZ: compositions of the nine orders, absolute and incremental sets, the block-update guard with undo,
// merged keys, copying, files and the track-bar filter.
#include "euler_fixture.h"

#include "controllers/rotationxyz.h"

#include <orvane/euler.h>
#include <orvane/notify.h>
#include <orvane/stdctrl.h>
#include <orvane/trackview.h>

#include <cmath>

using namespace eulertest;

namespace {

class RotationXYZTest : public Fixture {
protected:
    // Order 0 is XYZ. The order is set before any angle, and a later change of order leaves the
    // track values alone.
    RotationXYZ* NewRot(int order = 0)
    {
        auto* r = Make<RotationXYZ>(CTRL_ROTATION_CLASS_ID, ROTATIONXYZ_CLASS_ID);
        r->SetOrder(order);
        return r;
    }
    // Fills the tracks by axis, whatever the order. Tests that need the n-th rotation go through
    // TrackOfPosition instead.
    static void SetTracks(RotationXYZ* r, float x, float y, float z)
    {
        SetF(r->GetXController(), 0, x);
        SetF(r->GetYController(), 0, y);
        SetF(r->GetZController(), 0, z);
    }
    // Gives the raw track values by axis, so two angle sets that describe the same rotation still
    // compare as different.
    static Point3 Tracks(RotationXYZ* r, TimeValue t = 0)
    {
        return Point3(F(r->GetXController(), t), F(r->GetYController(), t), F(r->GetZController(), t));
    }
};

TEST_F(RotationXYZTest, ComposesTheTracksInTheOrderGiven)
{
    RotationXYZ* r = NewRot(EULERTYPE_XZY);
    SetTracks(r, 0.1f, 0.2f, 0.3f);
    // Row vectors put the first rotation of the order leftmost: XZY is X by 0.1, then Z by 0.3,
    // then Y by 0.2.
    const Matrix3 xzy = Rot(0, 0.1f) * Rot(2, 0.3f) * Rot(1, 0.2f);
    EXPECT_TRUE(NearM(M(r, 0), xzy));
    EXPECT_TRUE(SameRot(Q(r, 0), Quat(xzy)));

    // A repeated-axis order takes the tracks by position: ZXZ turns about Z by X, about X by Y, about Z by Z.
    r->SetOrder(EULERTYPE_ZXZ);
    EXPECT_TRUE(NearM(M(r, 0), Rot(2, 0.1f) * Rot(0, 0.2f) * Rot(2, 0.3f)));

    // Relative reads apply the rotation ahead of the matrix given.
    const Matrix3 parent = TransMatrix(Point3(1, 2, 3));
    EXPECT_TRUE(NearM(M(r, 0, parent), Rot(2, 0.1f) * Rot(0, 0.2f) * Rot(2, 0.3f) * parent));
}

// An absolute set has to split the quaternion into three angles for the order at hand. The check
// compares rotations and not angles, because several angle sets give the same rotation. Each later
// target starts from the angles the one before left behind.
TEST_F(RotationXYZTest, AbsoluteSetGivesTheSameRotationBackForEveryOrder)
{
    const Quat targets[] = {Quat(AngAxis(Point3(1, 2, 3).Normalize(), 1.2f)),
                            Quat(AngAxis(Point3(0, 1, 0), -2.9f)), Quat(AngAxis(Point3(-1, 0, 1).Normalize(), 0.4f))};
    for (int order = 0; order < EULERTYPE_COUNT; ++order) {
        RotationXYZ* r = NewRot(order);
        for (const Quat& q : targets) {
            Quat v = q;
            r->SetValue(0, &v, 1, CTRL_ABSOLUTE);
            EXPECT_TRUE(SameRot(Q(r, 0), q)) << "order " << order;
        }
    }
}

// An incremental turn about the axis of the middle rotation has to end up in that angle alone,
// with no drift in the other two. One of the orders repeats an axis, so the tracks are addressed
// by position and not by axis.
TEST_F(RotationXYZTest, RotationAboutAGimbalAxisChangesThatAngleOnly)
{
    for (int order : {EULERTYPE_XYZ, EULERTYPE_YZX, EULERTYPE_ZXZ}) {
        RotationXYZ* r = NewRot(order);
        const float e[3] = {0.3f, -0.4f, 0.5f};
        // Tracks by position.
        for (int n = 0; n < 3; ++n)
            SetF(static_cast<Control*>(r->SubAnim(r->TrackOfPosition(n))), 0, e[n]);
        // Holds the axis of the first, second and third rotation; for YZX that is 1, 2, 0.
        int axes[3];
        GetEulerOrderAxes(order, axes);
        // The world direction about which the middle angle turns.
        const Matrix3 g = Rot(axes[2], e[2]);
        // Only the last rotation is applied after the middle one, so the middle axis in world
        // space is its unit vector carried through that last rotation, which is the matching row
        // of g.
        const Point3 g1 = g.GetRow(axes[1]);
        const int track = r->TrackOfPosition(1);

        AngAxis along(g1, 0.25f);
        r->SetValue(0, &along, 1, CTRL_RELATIVE);
        float now[3];
        r->GetAngles(0, now);
        EXPECT_NEAR(now[0], e[0], 1e-5f);
        // A positive AngAxis angle lowers the track value, so 0.25 takes the middle angle from
        // -0.4 to -0.65.
        EXPECT_NEAR(now[1], e[1] - 0.25f, 1e-5f) << "order " << order;
        EXPECT_NEAR(now[2], e[2], 1e-5f);

        // The same angle about the reversed axis is the opposite turn and brings the track back to
        // -0.4.
        AngAxis against(-g1, 0.25f);
        r->SetValue(0, &against, 1, CTRL_RELATIVE);
        EXPECT_NEAR(F(static_cast<Control*>(r->SubAnim(track)), 0), e[1], 1e-5f);
    }
}

// Five radians is more than half a turn, so a quaternion alone would describe the shorter way
// round. The test checks the final rotation and also that the angles stay near where they began.
TEST_F(RotationXYZTest, LargeIncrementalRotationsLandWhereTheRotationSays)
{
    for (int order = 0; order < EULERTYPE_COUNT; ++order) {
        RotationXYZ* r = NewRot(order);
        SetTracks(r, 0.2f, 0.1f, -0.3f);
        const Quat before = Q(r, 0);
        const Point3 axis = Point3(1, 1, 0.5f).Normalize();
        AngAxis aa(axis, 5.0f);
        r->SetValue(0, &aa, 1, CTRL_RELATIVE);
        // The increment is multiplied on the right, which applies it in world space after the
        // present rotation.
        EXPECT_TRUE(SameRot(Q(r, 0), before * Quat(AngAxis(axis, 5.0f)), 1e-4f)) << "order " << order;
        // The angles stay continuous: no track jumps by a whole turn or more.
        const Point3 t = Tracks(r);
        // The tracks start within 0.3 of zero, so a value beyond about 6.78 would mean that a
        // needless whole turn was added.
        for (int k = 0; k < 3; ++k)
            EXPECT_LT(std::fabs(t[k]), 2.0f * PI + 0.5f) << "order " << order;
    }
}

TEST_F(RotationXYZTest, GimbalToolRotationTurnsOneTrack)
{
    RotationXYZ* r = NewRot(EULERTYPE_XYZ);
    SetTracks(r, 0.7f, 0.2f, -0.4f);
    // The axis is Y for practical purposes. The tiny x component is too small to affect the turn,
    // yet it is not zero, and together with gimbal coordinates it tells the controller to turn one
    // track directly.
    const Point3 marked(1.1754944e-38f, 1.0f, 0.0f);

    GetCOREInterface()->SetRefCoordSys(COORDS_GIMBAL);
    AngAxis aa(marked, 0.3f);
    r->SetValue(0, &aa, 1, CTRL_RELATIVE);
    // The marked turn goes straight to the track with the usual sign: Y goes from 0.2 to -0.1,
    // while X and Z are untouched.
    EXPECT_TRUE(Near(Tracks(r), Point3(0.7f, 0.2f - 0.3f, -0.4f), 1e-6f));

    // In every order of three different axes the marked axis turns the track of that axis, and only it.
    for (int order = EULERTYPE_XYZ; order <= EULERTYPE_ZYX; ++order) {
        for (int axis = 0; axis < 3; ++axis) {
            RotationXYZ* o = NewRot(order);
            SetTracks(o, 0.7f, 0.2f, -0.4f);
            Point3 v(0.0f, 0.0f, 0.0f);
            v[axis] = 1.0f;
            // The mark sits on the component just before the axis, counted cyclically: on z for X,
            // on x for Y and on y for Z.
            v[(axis + 2) % 3] = 1.1754944e-38f;
            AngAxis turn(v, 0.3f);
            o->SetValue(0, &turn, 1, CTRL_RELATIVE);
            Point3 want(0.7f, 0.2f, -0.4f);
            // The track is picked by axis, so the expected result is the same in all six orders.
            want[axis] -= 0.3f;
            EXPECT_TRUE(Near(Tracks(o), want, 1e-6f)) << "order " << order << " axis " << axis;
        }
    }

    // Elsewhere the same axis is an ordinary world rotation about Y, which moves the other tracks too.
    GetCOREInterface()->SetRefCoordSys(COORDS_WORLD);
    const Quat before = Q(r, 0);
    r->SetValue(0, &aa, 1, CTRL_RELATIVE);
    EXPECT_TRUE(SameRot(Q(r, 0), before * Quat(AngAxis(Point3(0, 1, 0), 0.3f)), 1e-4f));
    // The gimbal turn above left X at 0.7. A world turn has to be shared out among the three
    // angles, so X must have moved by now.
    EXPECT_GT(std::fabs(F(r->GetXController(), 0) - 0.7f), 1e-3f);
}

// An angle is fixed only up to whole turns, so a set has to choose one near some reference. By
// default that is the track's present value; with the switch on it is the previous key.
TEST_F(RotationXYZTest, KeyReferenceSwitchKeepsAnglesNearThePreviousKey)
{
    // X keys: a whole turn at frame 10, zero at frame 40. At frame 30 the track is somewhere in between.
    auto keyed = [&] {
        RotationXYZ* r = NewRot(EULERTYPE_XYZ);
        KeyF(r->GetXController(), 10 * kFrame, 2.0f * PI);
        KeyF(r->GetXController(), 40 * kFrame, 0.0f);
        return r;
    };
    const Quat q(AngAxis(Point3(1, 0, 0), -0.2f));  // X angle 0.2 (and every whole turn from it)

    RotationXYZ* byValue = keyed();
    {
        OrvaneSDK::AnimateScope on(true);
        Quat v = q;
        byValue->SetValue(30 * kFrame, &v, 1, CTRL_ABSOLUTE);
    }
    // The candidates are 0.2 and about 6.48. On its way down to zero the track is already below
    // their midpoint of about 3.34 at frame 30, so 0.2 is nearer.
    EXPECT_NEAR(F(byValue->GetXController(), 30 * kFrame), 0.2f, 1e-4f);

    // With the switch the previous key (a whole turn) is the reference.
    GetCOREInterface()->SetKeyReferenceSwitch(TRUE);
    RotationXYZ* byKey = keyed();
    {
        OrvaneSDK::AnimateScope on(true);
        Quat v = q;
        byKey->SetValue(30 * kFrame, &v, 1, CTRL_ABSOLUTE);
    }
    // The key at frame 10 holds about 6.28, which is nearer to 6.48 than to 0.2. The rotation is
    // the same in both cases; only the number of turns differs.
    EXPECT_NEAR(F(byKey->GetXController(), 30 * kFrame), 2.0f * PI + 0.2f, 1e-4f);
    EXPECT_TRUE(SameRot(Q(byKey, 30 * kFrame), q));
}

// One set writes three tracks, yet undo and redo must each reach the dependents as a single change
// message.
TEST_F(RotationXYZTest, OneSetValueIsOneUndoStepHeardOnce)
{
    RotationXYZ* r = NewRot(EULERTYPE_YXZ);
    SetTracks(r, 0.1f, 0.2f, 0.3f);
    const Quat before = Q(r, 0);
    Listener* listener = new Listener(r);
    // Taken before the edits, to show at the end that the count did not move through set, undo and
    // redo.
    const int assertions = Veltrik::RotationXYZAssertionCount();

    Quat q(AngAxis(Point3(0, 0, 1), 1.0f));
    theHold.Begin();
    r->SetValue(0, &q, 1, CTRL_ABSOLUTE);
    r->SetValue(0, &q, 1, CTRL_ABSOLUTE);  // a second set in the same hold adds no records of its own
    theHold.Accept(L"Rotate");
    // The flag marks that a record was already made in the current hold. It has to be cleared once
    // the hold closes, or the next edit would go unrecorded.
    EXPECT_FALSE(r->TestAFlag(A_HELD));
    EXPECT_TRUE(SameRot(Q(r, 0), q));

    listener->Clear();
    ASSERT_TRUE(theHold.Undo());
    // The tracks' own restores do not reach the dependents; the controller tells them once.
    EXPECT_EQ(listener->Count(REFMSG_CHANGE), 1);
    EXPECT_TRUE(SameRot(Q(r, 0), before));
    EXPECT_TRUE(Near(Tracks(r), Point3(0.1f, 0.2f, 0.3f), 1e-6f));

    listener->Clear();
    ASSERT_TRUE(theHold.Redo());
    EXPECT_EQ(listener->Count(REFMSG_CHANGE), 1);
    EXPECT_TRUE(SameRot(Q(r, 0), q));
    EXPECT_EQ(Veltrik::RotationXYZAssertionCount(), assertions);
    listener->DeleteMe();
}

// Changing the order keeps the three numbers and lets the rotation change; the angles are not
// solved again to preserve the pose.
TEST_F(RotationXYZTest, OrderChangeKeepsTheTracksAndUndoes)
{
    RotationXYZ* r = NewRot();
    SetTracks(r, 0.1f, 0.2f, 0.3f);
    Listener* listener = new Listener(r);
    const Quat xyz = Q(r, 0);

    theHold.Begin();
    r->SetOrder(EULERTYPE_ZYX);
    theHold.Accept(L"Order");
    EXPECT_EQ(r->GetOrder(), EULERTYPE_ZYX);
    EXPECT_TRUE(Near(Tracks(r), Point3(0.1f, 0.2f, 0.3f), 1e-7f));
    EXPECT_FALSE(SameRot(Q(r, 0), xyz));
    EXPECT_EQ(listener->Count(REFMSG_SUBANIM_STRUCTURE_CHANGED), 1);

    // The same order and orders that do not exist change nothing.
    r->SetOrder(EULERTYPE_ZYX);
    r->SetOrder(-1);
    r->SetOrder(9);
    EXPECT_EQ(r->GetOrder(), EULERTYPE_ZYX);

    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(r->GetOrder(), EULERTYPE_XYZ);
    EXPECT_TRUE(SameRot(Q(r, 0), xyz));
    ASSERT_TRUE(theHold.Redo());
    EXPECT_EQ(r->GetOrder(), EULERTYPE_ZYX);
    listener->DeleteMe();
}

// The controller shows one key table made of the times of its tracks. X has keys at 0 and 10, Y at
// 10 and 20, so the shared time 10 counts once and the table holds 0, 10 and 20.
TEST_F(RotationXYZTest, KeysOfTheThreeTracksAreMerged)
{
    RotationXYZ* r = NewRot();
    KeyF(r->GetXController(), 0, 1.0f);
    KeyF(r->GetXController(), 10, 1.0f);
    KeyF(r->GetYController(), 10, 1.0f);
    KeyF(r->GetYController(), 20, 1.0f);
    ASSERT_EQ(r->NumKeys(), 3);
    EXPECT_EQ(r->GetKeyTime(0), 0);
    EXPECT_EQ(r->GetKeyTime(1), 10);
    EXPECT_EQ(r->GetKeyTime(2), 20);
    EXPECT_EQ(r->GetKeyTime(7), 0);  // outside the table
    EXPECT_TRUE(r->IsKeyAtTime(20, 0));
    EXPECT_FALSE(r->IsKeyAtTime(15, 0));
    Tab<TimeValue> times;
    EXPECT_EQ(r->GetKeyTimes(times, FOREVER, 0), 3);

    // Selecting key 1 selects the keys at 10 of both tracks that have one.
    r->SelectKeyByIndex(1, TRUE);
    EXPECT_TRUE(r->IsKeySelected(1));
    EXPECT_FALSE(r->IsKeySelected(0));
    // Merged index 1 maps to a different index in each track: the second key of X but the first
    // key of Y.
    EXPECT_TRUE(r->GetXController()->IsKeySelected(1));
    EXPECT_TRUE(r->GetYController()->IsKeySelected(0));
    // Index 3 is one past the end of the table and reads as not selected.
    EXPECT_FALSE(r->IsKeySelected(3));

    // Removes the key at 10 from both tracks. A key left behind in either one would keep that time
    // in the merged table.
    r->DeleteKeyByIndex(1);
    ASSERT_EQ(r->NumKeys(), 2);
    EXPECT_EQ(r->GetKeyTime(1), 20);
    // Indices outside the table are ignored.
    r->DeleteKeyByIndex(-1);
    r->DeleteKeyByIndex(5);
    EXPECT_EQ(r->NumKeys(), 2);
}

TEST_F(RotationXYZTest, NextKeyTimeTakesTheNearestTrackAndXOnATie)
{
    RotationXYZ* r = NewRot();
    KeyF(r->GetXController(), 40, 1.0f);
    KeyF(r->GetZController(), 60, 1.0f);
    TimeValue nt = 0;
    // Seen from 50, the X key at 40 and the Z key at 60 are both 10 ticks away, and the tie goes
    // to X.
    ASSERT_TRUE(r->GetNextKeyTime(50, NEXTKEY_RIGHT | NEXTKEY_LEFT, nt));
    EXPECT_EQ(nt, 40);
    // From 55 with only the right side allowed, the X key at 40 is out and Z's 60 is the answer.
    ASSERT_TRUE(r->GetNextKeyTime(55, NEXTKEY_RIGHT, nt));
    EXPECT_EQ(nt, 60);
    r->DeleteKeys(TRACK_DOALL);
    EXPECT_FALSE(r->GetNextKeyTime(55, NEXTKEY_RIGHT, nt));
}

TEST_F(RotationXYZTest, MissingTracksCountAsZeroAndNeverCrash)
{
    RotationXYZ* r = NewRot(EULERTYPE_XYZ);
    SetTracks(r, 0.1f, 0.2f, 0.3f);
    KeyF(r->GetXController(), 10, 0.5f);
    KeyF(r->GetYController(), 20, 0.5f);
    // A deleted track leaves its slot empty.
    r->GetZController()->DeleteMe();
    // DeleteMe may only queue the deletion, so the queue is flushed before the slot is expected to
    // be empty.
    OrvaneSDK::FlushDeferredDeletions();
    ASSERT_EQ(r->GetZController(), nullptr);

    // X and Y hold one key each (0.5 at every time); the missing Z counts as 0.
    EXPECT_TRUE(NearM(M(r, 0), Rot(0, 0.5f) * Rot(1, 0.5f)));
    EXPECT_EQ(r->NumKeys(), 2);
    EXPECT_FALSE(r->IsKeySelected(2));
    r->SelectKeyByIndex(0, TRUE);
    // A turn purely about Z belongs to the missing track. The set has to get through without it.
    Quat q(AngAxis(Point3(0, 0, 1), 0.5f));
    r->SetValue(0, &q, 1, CTRL_ABSOLUTE);
    EXPECT_EQ(r->GetORT(ORT_AFTER), ORT_CONSTANT);

    // Copy with a missing track keys the tracks that are there.
    Control* tcb = Make(CTRL_ROTATION_CLASS_ID, TCB_ROTATION_CLASS_ID);
    {
        OrvaneSDK::AnimateScope on(true);
        Quat a(AngAxis(Point3(1, 0, 0), 0.4f));
        tcb->SetValue(5, &a, 1, CTRL_ABSOLUTE);
        Quat b(AngAxis(Point3(0, 1, 0), 0.4f));
        tcb->SetValue(90, &b, 1, CTRL_ABSOLUTE);
    }
    r->Copy(tcb);
    EXPECT_TRUE(r->GetXController()->IsKeyAtTime(90, 0));
    Interval iv = FOREVER;
    TMComponentsArg cmpts;
    // Filled with 9 so that the 0 read for the missing Z is known to have been written by the
    // call.
    float rot[3] = {9, 9, 9};
    cmpts.rotation = rot;
    cmpts.rotValidity = &iv;
    Matrix3Indirect parent;
    // The components are still reported as three Euler angles in XYZ order, even though one track
    // is gone.
    EXPECT_TRUE(r->GetLocalTMComponents(0, cmpts, parent));
    EXPECT_EQ(rot[2], 0.0f);
    EXPECT_EQ(cmpts.rotRep, kXYZ);

    // Without any track the rotation is the identity.
    r->GetXController()->DeleteMe();
    r->GetYController()->DeleteMe();
    OrvaneSDK::FlushDeferredDeletions();
    EXPECT_EQ(r->NumKeys(), 0);
    EXPECT_TRUE(SameRot(Q(r, 0), Quat()));
    EXPECT_EQ(r->GetORT(ORT_AFTER), 0);
}

// Copying from a rotation controller of another class has to key exactly the source's own times
// and keep the winding of the angle, which a single quaternion does not hold.
TEST_F(RotationXYZTest, CopyFromAnotherClassKeysEveryKeyOfTheSource)
{
    Control* tcb = Make(CTRL_ROTATION_CLASS_ID, TCB_ROTATION_CLASS_ID);
    // Keys over more than 8000 ticks, off any sampling grid (odd times).
    const TimeValue times[] = {101, 2003, 5555, 9001, 12347};
    // Neighbouring angles differ by at most 1.8, less than half a turn, so the nearest equivalent
    // of each key is the right one.
    const float angles[] = {0.1f, 1.9f, 3.5f, 5.2f, 6.9f};  // winding on past a whole turn
    {
        OrvaneSDK::AnimateScope on(true);
        for (int i = 0; i < 5; ++i) {
            Quat q(AngAxis(Point3(0, 0, 1), -angles[i]));  // Z angle +angles[i]
            tcb->SetValue(times[i], &q, 1, CTRL_ABSOLUTE);
        }
    }
    ASSERT_EQ(tcb->NumKeys(), 5);

    RotationXYZ* r = NewRot(EULERTYPE_XYZ);
    r->Copy(tcb);
    Control* z = r->GetZController();
    // Exactly five keys: no sampling times may be left among them.
    ASSERT_EQ(z->NumKeys(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(z->IsKeyAtTime(times[i], 0)) << times[i];
        EXPECT_TRUE(SameRot(Q(r, times[i]), Q(tcb, times[i]), 1e-4f)) << times[i];
    }
    // The angle follows the source through the whole turn instead of jumping back.
    EXPECT_NEAR(F(z, 12347), 6.9f, 1e-3f);
    // No key at 0 was made (the source has none there).
    EXPECT_FALSE(z->IsKeyAtTime(0, 0));
}

TEST_F(RotationXYZTest, CopyWithoutKeysTakesTheValueAndALockedSourceStillGivesIt)
{
    RotationXYZ* src = NewRot(EULERTYPE_ZXY);
    Control* tcb = Make(CTRL_ROTATION_CLASS_ID, TCB_ROTATION_CLASS_ID);
    Quat q(AngAxis(Point3(1, 1, 0).Normalize(), 0.8f));
    tcb->SetValue(0, &q, 1, CTRL_ABSOLUTE);
    // The lock protects the source from edits only, so its value can still be read, and the copy
    // takes over the lock as well.
    static_cast<ILockedTrackImp*>(tcb->GetInterface(I_LOCKED))->SetLocked(true);

    RotationXYZ* r = NewRot(EULERTYPE_YZX);
    r->Copy(tcb);
    EXPECT_TRUE(SameRot(Q(r, 0), q));
    EXPECT_TRUE(r->GetLocked());
    EXPECT_EQ(r->GetXController()->NumKeys(), 0);

    // A locked controller takes nothing.
    r->Copy(src);
    // Still YZX, although the source is ZXY: the refused copy must not change even the order.
    EXPECT_EQ(r->GetOrder(), EULERTYPE_YZX);
    r->SetLocked(false);

    // From the same class: the same tracks, the order and the lock.
    SetF(src->GetXController(), 0, 0.4f);
    r->Copy(src);
    // The tracks are shared with the source and not cloned, so an edit of a track shows in both
    // controllers.
    EXPECT_EQ(r->GetXController(), src->GetXController());
    EXPECT_EQ(r->GetOrder(), EULERTYPE_ZXY);
    EXPECT_TRUE(SameRot(Q(r, 0), Q(src, 0)));

    // Controllers of other kinds are not read into a rotation.
    Control* pos = Make(CTRL_POSITION_CLASS_ID, BEZIER_POSITION_CLASS_ID);
    const Quat before = Q(r, 0);
    // A position controller has no rotation to give, so the present value stays.
    r->Copy(pos);
    EXPECT_TRUE(SameRot(Q(r, 0), before));
}

// The lock has to stop each way of editing tried here: setting a value, adding keys and replacing
// a track. The refused calls must leave the angles exactly as they were.
TEST_F(RotationXYZTest, LockRefusesEditsButNotReading)
{
    RotationXYZ* r = NewRot();
    SetTracks(r, 0.1f, 0.2f, 0.3f);
    r->SetLocked(true);
    EXPECT_FALSE(r->IsReplaceable());
    EXPECT_FALSE(r->CanApplyEaseMultCurves());
    EXPECT_EQ(r->GetInterface(I_LOCKED), static_cast<ILockedTrackImp*>(r));
    EXPECT_EQ(r->GetInterface(I_EULERCTRL), static_cast<IEulerControl*>(r));

    Quat q(AngAxis(Point3(0, 0, 1), 1.0f));
    r->SetValue(0, &q, 1, CTRL_ABSOLUTE);
    r->AddNewKey(10, 0);
    EXPECT_EQ(r->NumKeys(), 0);
    EXPECT_FALSE(r->AssignController(BezFloat(), 0));
    EXPECT_FALSE(r->CreateLockKey(0, 0));
    EXPECT_TRUE(Near(Tracks(r), Point3(0.1f, 0.2f, 0.3f), 1e-7f));

    // The host's lock override lifts it.
    ILockedTrackImp::SetLockOverride(true);
    r->SetValue(0, &q, 1, CTRL_ABSOLUTE);
    EXPECT_TRUE(SameRot(Q(r, 0), q));
}

TEST_F(RotationXYZTest, OnlyFloatControllersBecomeAngleTracks)
{
    RotationXYZ* r = NewRot();
    Listener* listener = new Listener(r);
    Control* f = BezFloat();
    SetF(f, 0, 0.5f);
    ASSERT_TRUE(r->AssignController(f, 1));
    EXPECT_EQ(r->GetYController(), f);
    EXPECT_EQ(listener->Count(REFMSG_CONTROLREF_CHANGE), 1);
    // X and Z are still at zero, so the whole matrix is the turn of the new Y track.
    EXPECT_TRUE(NearM(M(r, 0), Rot(1, 0.5f)));

    EXPECT_FALSE(r->AssignController(Make(CTRL_POSITION_CLASS_ID, BEZIER_POSITION_CLASS_ID), 0));
    EXPECT_NE(r->GetXController(), nullptr);
    // A locked track is not replaced.
    static_cast<ILockedTrackImp*>(f->GetInterface(I_LOCKED))->SetLocked(true);
    EXPECT_FALSE(r->AssignController(BezFloat(), 1));
    EXPECT_EQ(r->GetYController(), f);
    listener->DeleteMe();
}

TEST_F(RotationXYZTest, SubAnimsNamesColoursAndDimension)
{
    RotationXYZ* r = NewRot();
    EXPECT_EQ(r->NumSubs(), 3);
    EXPECT_EQ(r->SubAnimName(0), WStr(L"X Rotation"));
    EXPECT_EQ(r->SubAnimName(2), WStr(L"Z Rotation"));
    // There are three tracks, so index 3 gives an empty name and a null sub-animation.
    EXPECT_EQ(r->SubAnimName(3), WStr());
    EXPECT_EQ(r->SubAnim(3), nullptr);
    EXPECT_EQ(r->GetSubAnimCurveColor(0), 32u);
    EXPECT_EQ(r->GetSubAnimCurveColor(1), 64u);
    EXPECT_EQ(r->GetSubAnimCurveColor(2), 128u);
    EXPECT_EQ(r->GetParamDimension(1), stdAngleDim);
    WStr name;
    r->GetClassName(name);
    EXPECT_EQ(name, WStr(L"Rotation XYZ"));

    ParamDimension* dim = nullptr;
    // The message returns its answer through the part argument: it carries the address of dim, and
    // the controller writes the dimension there.
    PartID part = reinterpret_cast<PartID>(&dim);
    r->NotifyRefChanged(FOREVER, r->GetXController(), part, REFMSG_GET_CONTROL_DIM, TRUE);
    EXPECT_EQ(dim, stdAngleDim);
}

// A clone has to stand on its own: it gets new tracks and its own joint parameters with equal
// values, so an edit of one controller leaves the other alone.
TEST_F(RotationXYZTest, CloneCopiesTracksOrderLockAndJointParameters)
{
    RotationXYZ* r = NewRot(EULERTYPE_YZY);
    SetTracks(r, 0.3f, 0.6f, 0.9f);
    r->SetLocked(true);
    auto* jp = new JointParamsEuler;
    jp->preferredAngle[1] = 0.25f;
    jp->preferredAngleSet = 1;
    r->SetProperty(PROPID_JOINTPARAMS, jp);

    DefaultRemapDir remap;
    auto* c = Keep(static_cast<RotationXYZ*>(remap.CloneRef(r)));
    // Fills in the references that could not be resolved until the whole clone was done, so it
    // comes before any check.
    remap.Backpatch();
    EXPECT_EQ(c->GetOrder(), EULERTYPE_YZY);
    EXPECT_TRUE(c->GetLocked());
    EXPECT_NE(c->GetXController(), r->GetXController());
    EXPECT_TRUE(SameRot(Q(c, 0), Q(r, 0)));
    ASSERT_NE(c->GetJointParams(), nullptr);
    EXPECT_NE(c->GetJointParams(), r->GetJointParams());
    EXPECT_EQ(c->GetJointParams()->preferredAngle[1], 0.25f);
}

// ---------------------------------------------------------------- files
TEST_F(RotationXYZTest, SavesOrderCodesAndTheLock)
{
    struct Case {
        int order;
        std::int32_t code;
    };
    for (const Case& c : {Case{0, 0}, Case{5, 105}, Case{8, 108}}) {
        RotationXYZ* r = NewRot(c.order);
        const auto chunks = SaveChunks(r);
        ASSERT_NE(FindChunk(chunks, 0x1003), nullptr);
        EXPECT_EQ(FindChunk(chunks, 0x1003)->data.size(), 4u);
        EXPECT_EQ(FindChunk(chunks, 0x1003)->As<std::int32_t>(), c.code);
        EXPECT_EQ(FindChunk(chunks, 0x2535)->As<std::int32_t>(), 0);
        EXPECT_EQ(FindChunk(chunks, 0x1002), nullptr);  // no joint parameters, no chunk
    }

    // Codes read back: current coding, old coding (with the reference remap), and codes of no order.
    struct Load {
        std::int32_t code;
        int order;
        // The old coding stored tracks by position, so entry i names the axis of the i-th
        // rotation. Code 3 is YXZ, which gives 1, 0, 2; the present coding stores them by axis and
        // needs no remap.
        int remap[3];
    };
    // Codes that match no order, such as 109, 12 or -7, fall back to XYZ without an error, so the
    // rest of the chunks still load.
    for (const Load& l : {Load{105, 5, {0, 1, 2}}, Load{3, 3, {1, 0, 2}}, Load{2, 2, {1, 2, 0}}, Load{0, 0, {0, 1, 2}},
                          Load{109, 0, {0, 1, 2}}, Load{-7, 0, {0, 1, 2}}, Load{12, 0, {0, 1, 2}},
                          Load{2000000000, 0, {0, 1, 2}}}) {
        RotationXYZ* r = Keep(new RotationXYZ(TRUE));
        std::vector<Chunk> data(2);
        data[0].id = 0x1003;
        data[0].Set<std::int32_t>(l.code);
        data[1].id = 0x2535;
        // Any value but zero counts as locked. The 7 is not kept: the next save writes 1.
        data[1].Set<std::int32_t>(7);
        ASSERT_EQ(LoadChunks(r, data), IO_OK) << l.code;
        EXPECT_EQ(r->GetOrder(), l.order) << l.code;
        EXPECT_TRUE(r->GetLocked());
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(r->RemapRefOnLoad(i), l.remap[i]) << l.code;
        EXPECT_EQ(FindChunk(SaveChunks(r), 0x2535)->As<std::int32_t>(), 1);
    }

    // A short chunk is a read error.
    RotationXYZ* r = Keep(new RotationXYZ(TRUE));
    std::vector<Chunk> bad(1);
    bad[0].id = 0x1003;
    // Two bytes where the order code needs four.
    bad[0].data = {1, 0};
    EXPECT_EQ(LoadChunks(r, bad), IO_ERROR);
}

// Follows the old coding through a whole scene file, where the remap has to act while the
// references are being resolved.
TEST_F(RotationXYZTest, OldOrderCodingMovesTheTracksOfASceneFile)
{
    INode* node = MakeNode(L"Joint");
    auto* r = static_cast<RotationXYZ*>(ClassDirectory::GetInstance().CreateInstance(
        CTRL_ROTATION_CLASS_ID, ROTATIONXYZ_CLASS_ID, FALSE));
    ASSERT_TRUE(node->GetTMController()->SetRotationController(r));
    r->SetOrder(EULERTYPE_YXZ);
    SetTracks(r, 0.1f, 0.2f, 0.3f);
    // First the present coding has to survive a round trip, so that a failure further down points
    // at the old one.
    ExpectSceneRoundTrip();

    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(GetCOREInterface()->SaveSceneToBytes(bytes));
    // The file of the old coding kept the track of the i-th rotation in reference i: code 3 instead of 103.
    ASSERT_TRUE(PatchBytes(bytes, {0x03, 0x10, 4, 0, 0, 0, 103, 0, 0, 0}, {0x03, 0x10, 4, 0, 0, 0, 3, 0, 0, 0}));
    // The bytes have changed, so the checksum has to be brought into line before the file is
    // loaded.
    FixSceneChecksum(bytes);
    ASSERT_TRUE(GetCOREInterface()->LoadSceneFromBytes(bytes));
    INode* loaded = GetCOREInterface()->GetINodeByName(L"Joint");
    ASSERT_NE(loaded, nullptr);
    auto* lr = dynamic_cast<RotationXYZ*>(loaded->GetTMController()->GetRotationController());
    ASSERT_NE(lr, nullptr);
    EXPECT_EQ(lr->GetOrder(), EULERTYPE_YXZ);
    // In the old reading the first reference belongs to the first rotation, which is Y in YXZ. So
    // 0.1 goes to Y and 0.2 to X, while Z keeps its 0.3.
    EXPECT_TRUE(Near(Tracks(lr), Point3(0.2f, 0.1f, 0.3f), 1e-7f));
}

TEST_F(RotationXYZTest, TrackBarShowsTheTracksKeysButNotTheController)
{
    RotationXYZ* r = NewRot();
    // The filter is put in place by the startup notification, so this has to be sent before the
    // manager is searched.
    BroadcastNotification(NOTIFY_SYSTEM_STARTUP);
    auto* filters = dynamic_cast<ITrackBarFilterManager*>(
        GetCOREInterface()->GetTrackBar()->GetInterface(TRACKBAR_FILTER_MANAGER_INTERFACE));
    ASSERT_NE(filters, nullptr);
    int index = -1;
    for (int i = 0; i < filters->FilterCount(); ++i)
        if (filters->GetFilterID(i) == Veltrik::kRotationXYZTrackBarFilterID)
            index = i;
    ASSERT_GE(index, 0);
    EXPECT_TRUE(filters->IsFilterActive(index));
    // Hiding the controller must not stop the walk, or its tracks below would never be reached.
    EXPECT_FALSE(filters->GetStopTraversal(index));
    EXPECT_FALSE(filters->ShowsTrack(r, nullptr, 0, nullptr, nullptr));
    EXPECT_TRUE(filters->ShowsTrack(r->GetXController(), r, 0, nullptr, nullptr));
    // Only this class is filtered out: a different rotation controller still shows.
    EXPECT_TRUE(filters->ShowsTrack(Make(CTRL_ROTATION_CLASS_ID, EULER_XYZ_CLASS_ID), nullptr, 0, nullptr, nullptr));
    // With a null animatable there is nothing to hide, so the filter lets it pass.
    EXPECT_TRUE(Veltrik::RotationXYZTrackBarFilter(nullptr, nullptr, 0, nullptr, nullptr));
    // Installing again keeps one entry.
    const int count = filters->FilterCount();
    Veltrik::InstallRotationXYZTrackBarFilter();
    EXPECT_EQ(filters->FilterCount(), count);
}

}  // namespace
