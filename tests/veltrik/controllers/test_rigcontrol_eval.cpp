// The rig transform's evaluation when it answers from what its tracks answered before: after every kind of change
// to the tracks (messages on or off, undo and redo, keys moved or deleted, out-of-range types, the Euler order, a
// track or sub-controller replaced), under every option, at key times, between keys and out of range, it gives to the
// bit what an evaluation through the sub-controllers themselves gives.
#include "rig_fixture.h"

#include "controllers/rigcontrol.h"
#include "controllers/rotationxyz.h"
#include "maths.h"

#include <orvane/classdir.h>
#include <orvane/euler.h>
#include <orvane/ref.h>
#include <orvane/stdctrl.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>

using namespace rigtest;

namespace {

// Out of range after the keys first and last: each edit is first read at the time read last before it, where what
// was kept before the edit would still answer if the edit went unnoticed (the validity there is long).
constexpr TimeValue kTimes[] = {400, -40, 0, 37, 50, 80, 100, 120, 160, 400};

// The bytes of a matrix's values and its identity flags (a zero's sign counts).
bool SameBytes(const Matrix3& a, const Matrix3& b)
{
    return std::memcmp(a.GetAddr(), b.GetAddr(), 12 * sizeof(float)) == 0 && a.GetIdentFlags() == b.GetIdentFlags();
}

std::string Show(const Matrix3& m)
{
    std::ostringstream s;
    s.precision(9);
    for (int r = 0; r < 4; ++r)
        s << "(" << m.GetRow(r).x << " " << m.GetRow(r).y << " " << m.GetRow(r).z << ") ";
    return s.str();
}

// The rig transform's value at t through its sub-controllers' own relative evaluations and its block read as it
// stands: what the controller answers without anything kept.
Matrix3 Fresh(RigControl* rc, const Matrix3& parent, TimeValue t, Interval& valid)
{
    IParamBlock2* pb = rc->pblock;
    Matrix3 m = parent;
    const Matrix3 off = pb->GetMatrix3(RigControl::rc_offset_tm, 0);
    if (pb->GetInt(RigControl::rc_figure_mode, 0))
        return off * m;
    const bool independent = pb->GetInt(RigControl::rc_independent_offset, 0) != 0;
    const bool straight = pb->GetInt(RigControl::rc_straight_scale, 0) != 0;
    Point3 op;
    Quat oq;
    ScaleValue os;
    if (independent) {
        DecomposeTMFast(off, op, oq, os);
        m.PreTranslate(op);
    } else {
        m = off * m;
    }
    if (rc->position)
        rc->position->GetValue(t, &m, valid, CTRL_RELATIVE);
    Point3 s1(1.0f, 1.0f, 1.0f);
    if (straight) {
        s1 = GetTMRowLengths(m);
        m.Orthogonalize();
    }
    if (independent)
        m = QuatToTM(oq) * m;
    if (rc->rotation)
        rc->rotation->GetValue(t, &m, valid, CTRL_RELATIVE);
    if (independent)
        m = ScaleValueToTM(os) * m;
    if (rc->scale)
        rc->scale->GetValue(t, &m, valid, CTRL_RELATIVE);
    if (straight) {
        const Point3 s2 = GetTMRowLengths(m);
        m.Orthogonalize();
        m.PreScale(Point3(s1.x * s2.x, s1.y * s2.y, s1.z * s2.z), FALSE);
    }
    return m;
}

Control* NewTrack(const Class_ID& cid, SClass_ID sclass)
{
    return static_cast<Control*>(GetCOREInterface()->CreateInstance(sclass, cid));
}

struct Quiet {
    Quiet() { DisableRefMsgs(); }
    ~Quiet() { EnableRefMsgs(); }
};

using RigControlEvalTest = SceneTest;

TEST_F(RigControlEvalTest, KeptAnswersEqualFreshEvaluationsAfterEveryChange)
{
    auto* rc = new RigControl(FALSE);
    OrvaneSDK::KeepAliveRef keep(rc);
    IParamBlock2* pb = rc->pblock;
    Matrix3 offset = RotateZMatrix(0.3f) * RotateXMatrix(-0.7f);
    offset.PreScale(Point3(1.5f, 0.5f, 2.0f));
    offset.SetTrans(Point3(4.0f, -2.0f, 7.0f));
    pb->SetValue(RigControl::rc_offset_tm, 0, offset);
    {
        OrvaneSDK::AnimateScope animate(true);
        for (auto [t, p] : {std::pair{0, Point3(1.0f, 2.0f, 3.0f)}, std::pair{100, Point3(4.0f, -5.0f, 6.0f)}}) {
            Point3 v = p;
            rc->position->SetValue(t, &v, TRUE, CTRL_ABSOLUTE);
        }
        for (auto [t, a] : {std::pair{0, 0.2f}, std::pair{100, 1.1f}}) {
            Quat q(AngAxis(Normalize(Point3(1.0f, 0.5f, -0.3f)), a));
            rc->rotation->SetValue(t, &q, TRUE, CTRL_ABSOLUTE);
        }
        // A stretch along a turned axis, then none: both ways a scale track applies its value.
        ScaleValue turned(Point3(1.5f, 1.0f, 0.5f), Quat(AngAxis(Normalize(Point3(0.0f, 1.0f, 1.0f)), 0.4f)));
        rc->scale->SetValue(50, &turned, TRUE, CTRL_ABSOLUTE);
        ScaleValue plain(Point3(1.0f, 1.0f, 1.0f));
        rc->scale->SetValue(150, &plain, TRUE, CTRL_ABSOLUTE);
    }
    auto* euler = dynamic_cast<RotationXYZ*>(rc->rotation);
    ASSERT_TRUE(euler);
    Matrix3 parent = RotateYMatrix(0.4f);
    parent.SetTrans(Point3(1.0f, 2.0f, 3.0f));
    parent.PreScale(Point3(1.0f, 2.0f, 1.0f));

    auto check = [&](const char* when) {
        for (TimeValue t : kTimes) {
            for (int pass = 0; pass < 2; ++pass) {  // read anew, then answered from what was kept
                Matrix3 got = parent;
                Interval gotValid = FOREVER;
                rc->GetValue(t, &got, gotValid, CTRL_RELATIVE);
                Interval wantValid = FOREVER;
                const Matrix3 want = Fresh(rc, parent, t, wantValid);
                EXPECT_TRUE(SameBytes(got, want)) << when << " at " << t << " pass " << pass << "\n  got  "
                                                  << Show(got) << "\n  want " << Show(want);
                EXPECT_EQ(gotValid, wantValid) << when << " at " << t;
            }
        }
    };
    auto track = [&](int axis) { return static_cast<Control*>(euler->SubAnim(axis)); };
    auto keyOf = [](Control* c) { return GetKeyControlInterface(c); };

    struct Edit {
        const char* what;
        std::function<void()> run;
    };
    const Edit edits[] = {
        {"nothing", [] {}},
        {"a position key moved, messages off",
         [&] {
             Quiet quiet;
             IBezPoint3Key k;
             keyOf(rc->position)->GetKey(1, &k);
             k.time = 120;
             keyOf(rc->position)->SetKey(1, &k);
         }},
        {"an angle key deleted, messages off",
         [&] {
             Quiet quiet;
             track(0)->DeleteKeyAtTime(100);
         }},
        {"an angle track's keys all deleted and its value set, messages off",
         [&] {
             Quiet quiet;
             track(1)->DeleteKeys(TRACK_DOALL);
             float v = 0.25f;
             track(1)->SetValue(0, &v, TRUE, CTRL_ABSOLUTE);
         }},
        {"a scale key set, undone",
         [&] {
             theHold.Begin();
             OrvaneSDK::AnimateScope animate(true);
             ScaleValue s(Point3(2.0f, 2.0f, 1.0f), Quat(AngAxis(Point3(1.0f, 0.0f, 0.0f), 0.9f)));
             rc->scale->SetValue(50, &s, TRUE, CTRL_ABSOLUTE);
             theHold.Accept(L"scale");
             check("the scale key set");
             Quiet quiet;  // undo with messages off: the tracks' stamp alone tells
             theHold.Undo();
         }},
        {"and redone", [&] { theHold.Redo(); }},
        {"the position's out-of-range type, messages off",
         [&] {
             Quiet quiet;
             rc->position->SetORT(ORT_CYCLE, ORT_AFTER);
             rc->position->SetORT(ORT_LINEAR, ORT_BEFORE);
         }},
        {"out-of-range types switched off", [&] { rc->position->EnableORTs(FALSE); }},
        {"the Euler order", [&] { euler->SetOrder(EULERTYPE_ZXY); }},
        {"an angle track replaced",
         [&] {
             Control* c = NewTrack(BEZIER_FLOAT_CLASS_ID, CTRL_FLOAT_CLASS_ID);
             float v = -0.6f;
             c->SetValue(0, &v, TRUE, CTRL_ABSOLUTE);
             euler->AssignController(c, 2);
         }},
        {"an angle track of another class",
         [&] { euler->AssignController(NewTrack(FLOATLIST_CONTROL_CLASS_ID, CTRL_FLOAT_CLASS_ID), 1); }},
        {"and a key-frame one again",
         [&] { euler->AssignController(NewTrack(TCB_FLOAT_CLASS_ID, CTRL_FLOAT_CLASS_ID), 1); }},
        {"the position replaced by a TCB track",
         [&] {
             Control* c = NewTrack(TCB_POSITION_CLASS_ID, CTRL_POSITION_CLASS_ID);
             Point3 p(-1.0f, 0.5f, 2.0f);
             c->SetValue(0, &p, TRUE, CTRL_ABSOLUTE);
             rc->AssignController(c, RigControl::kRefPosition);
         }},
        {"the rotation replaced by the host's Euler rotation",
         [&] {
             Control* c = NewTrack(EULER_XYZ_CLASS_ID, CTRL_ROTATION_CLASS_ID);
             Quat q(AngAxis(Point3(0.0f, 0.0f, 1.0f), 0.5f));
             c->SetValue(0, &q, TRUE, CTRL_ABSOLUTE);
             rc->AssignController(c, RigControl::kRefRotation);
         }},
        {"and the RotationXYZ back, its keys changed meanwhile with messages off",
         [&] {
             rc->AssignController(euler, RigControl::kRefRotation);
             check("the RotationXYZ back");
             Quiet quiet;
             OrvaneSDK::AnimateScope animate(true);
             float v = 0.9f;
             track(0)->SetValue(80, &v, TRUE, CTRL_ABSOLUTE);
         }},
        {"the scale removed", [&] { rc->AssignController(nullptr, RigControl::kRefScale); }},
        {"a new scale track",
         [&] { rc->AssignController(NewTrack(BEZIER_SCALE_CLASS_ID, CTRL_SCALE_CLASS_ID), RigControl::kRefScale); }},
        {"locked controller and track, edits refused",
         [&] {
             rc->SetLocked(true);
             if (auto* lt = GetLockedTrackInterface(rc->position))
                 lt->SetLocked(true);
             Point3 p(9.0f, 9.0f, 9.0f);
             rc->position->SetValue(0, &p, TRUE, CTRL_ABSOLUTE);
         }},
        {"independent offset", [&] { pb->SetValue(RigControl::rc_independent_offset, 0, 1); }},
        // The independent offset's rotation and stretch are kept with the block: made again on its change.
        {"another offset while independent",
         [&] {
             Matrix3 other = RotateYMatrix(-1.2f) * RotateZMatrix(0.8f);
             other.PreScale(Point3(0.7f, 1.3f, 1.0f));
             other.SetTrans(Point3(-3.0f, 1.0f, 0.5f));
             pb->SetValue(RigControl::rc_offset_tm, 0, other);
         }},
        {"the first offset back, messages off",
         [&] {
             Quiet quiet;
             pb->SetValue(RigControl::rc_offset_tm, 0, offset);
         }},
        // An offset whose stretch has a turned axis (rows not perpendicular): its stretch is not the diagonal of
        // its factors.
        {"a sheared offset while independent, messages off",
         [&] {
             Matrix3 sheared = RotateXMatrix(0.5f) * RotateYMatrix(0.3f);
             sheared.SetRow(0, sheared.GetRow(0) + sheared.GetRow(1) * 0.4f);
             sheared.SetTrans(Point3(2.0f, 0.0f, -1.0f));
             Point3 p;
             Quat q;
             ScaleValue sv;
             DecomposeTMFast(sheared, p, q, sv);
             EXPECT_FALSE(sv.q.IsIdentity());
             Quiet quiet;
             pb->SetValue(RigControl::rc_offset_tm, 0, sheared);
         }},
        {"the first offset back again", [&] { pb->SetValue(RigControl::rc_offset_tm, 0, offset); }},
        {"straight scale", [&] { pb->SetValue(RigControl::rc_straight_scale, 0, 1); }},
        {"a position key moved back, messages off, independent and straight",
         [&] {
             if (auto* lt = GetLockedTrackInterface(rc->position))
                 lt->SetLocked(false);
             Quiet quiet;
             OrvaneSDK::AnimateScope animate(true);
             Point3 p(0.5f, 0.5f, -0.5f);
             rc->position->SetValue(37, &p, TRUE, CTRL_ABSOLUTE);
         }},
        {"figure mode", [&] { pb->SetValue(RigControl::rc_figure_mode, 0, 1); }},
        {"figure mode off, an angle changed meanwhile with messages off",
         [&] {
             pb->SetValue(RigControl::rc_figure_mode, 0, 0);
             Quiet quiet;
             float v = 0.1f;
             track(2)->SetValue(0, &v, TRUE, CTRL_ABSOLUTE);
         }},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.what);
        check("before");
        e.run();
        check("after");
    }
}

}  // namespace
