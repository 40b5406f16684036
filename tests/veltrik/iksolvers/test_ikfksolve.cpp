// The chain's evaluation and its three solvers: reach, soft IK, stretch, the triangle cases, the bend search,
// swivel, the blend and the cache.
#include "ikfk_fixture.h"

#include "maths.h"

#include <orvane/control.h>
#include <orvane/hold.h>
#include <orvane/stdctrl.h>
#include <orvane/node.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

namespace ikfktest {
namespace {

constexpr float kDeg = 3.14159265f / 180.0f;

// Distance of p from the line through a and b.
float DistanceFromLine(const Point3& p, const Point3& a, const Point3& b)
{
    const Point3 d = Normalize(b - a);
    const Point3 v = p - a;
    return Length(v - d * DotProd(v, d));
}

bool Finite(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// An arm of two 10-unit bones bent 30 degrees at the elbow.
std::vector<Point3> Arm()
{
    return {Point3(0, 0, 0), Point3(10, 0, 0), Point3(10 + 10 * std::cos(30 * kDeg), 10 * std::sin(30 * kDeg), 0)};
}

using SolveTest = ChainTest;

Control* NewController(SClass_ID sclass, Class_ID cid)
{
    return dynamic_cast<Control*>(GetCOREInterface()->CreateInstance(sclass, cid));
}

TEST_F(SolveTest, ThreeJointsReachAGoalInsideTheTriangle)
{
    Chain c = MakeChain(Arm());
    const Point3 goal(9, 12, 0);  // D = 15
    MoveGoal(c, goal);
    EXPECT_TRUE(rigtest::PointNear(JointPos(c, 2), goal, 1e-3f));
    const Point3 elbow = JointPos(c, 1);
    // x = (L1^2 - L2^2 + D^2) / 2D along the root-goal line, y = sqrt(L1^2 - x^2) off it.
    EXPECT_NEAR(DotProd(elbow, Normalize(goal)), 7.5f, 1e-3f);
    EXPECT_NEAR(DistanceFromLine(elbow, Point3(), goal), std::sqrt(100.0f - 56.25f), 1e-3f);
    EXPECT_NEAR(Length(elbow), 10.0f, 1e-3f);
}

TEST_F(SolveTest, TriangleEdgeCases)
{
    struct Case {
        const char* name;
        std::vector<Point3> joints;
        Point3 goal;
        Point3 elbow;     // expected elbow (when checkElbow)
        float elbowOff;   // expected distance of the elbow from the root-goal line (-1: not checked)
        bool checkElbow;
    };
    const Case cases[] = {
        // Equal bones, goal at the root: x = 0 (the small divisor), the elbow stands off the aim axis by L1.
        {"goal at root", Arm(), Point3(0, 0, 0), Point3(), 10.0f, false},
        // A longer lower bone and a goal closer than L2 - L1: the upper bone folds back along the aim axis.
        {"fold back", {Point3(0, 0, 0), Point3(5, 0, 0), Point3(5 + 10 * std::cos(30 * kDeg), 10 * std::sin(30 * kDeg), 0)},
         Point3(3, 0, 0), Point3(-5, 0, 0), -1.0f, true},
        // A longer upper bone and a goal closer than L1 - L2: the upper bone points at the goal.
        {"long upper", {Point3(0, 0, 0), Point3(10, 0, 0), Point3(10 + 5 * std::cos(30 * kDeg), 5 * std::sin(30 * kDeg), 0)},
         Point3(0, 3, 0), Point3(0, 10, 0), -1.0f, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ip->ResetScene();
        Chain c = MakeChain(k.joints);
        MoveGoal(c, k.goal);
        const Point3 elbow = JointPos(c, 1);
        EXPECT_TRUE(Finite(elbow));
        EXPECT_TRUE(Finite(JointPos(c, 2)));
        if (k.checkElbow) {
            EXPECT_TRUE(rigtest::PointNear(elbow, k.elbow, 1e-3f));
        }
        if (k.elbowOff >= 0.0f) {
            EXPECT_NEAR(Length(elbow), k.elbowOff, 1e-3f);
        }
    }
}

TEST_F(SolveTest, OutOfReachStraightensOrStretches)
{
    Chain c = MakeChain(Arm());
    const Point3 goal(24, 18, 0);  // D = 30, reach 20
    MoveGoal(c, goal);
    const Point3 dir = Normalize(goal);
    EXPECT_TRUE(rigtest::PointNear(JointPos(c, 1), dir * 10.0f, 1e-3f));
    EXPECT_TRUE(rigtest::PointNear(JointPos(c, 2), dir * 20.0f, 1e-3f));
    EXPECT_FLOAT_EQ(c.chain->stretchFactor, 1.0f);

    c.chain->pblock->SetValue(IKFKChain::ik_auto_stretch, 0, 1.0f);
    EXPECT_TRUE(rigtest::PointNear(JointPos(c, 2), goal, 1e-3f));
    EXPECT_NEAR(c.chain->stretchFactor, 1.5f, 1e-4f);
}

TEST_F(SolveTest, SoftIKLagsNearFullReach)
{
    Chain c = MakeChain(Arm());
    c.chain->pblock->SetValue(IKFKChain::ik_soft_ik, 0, 0.1f);
    // Outside the soft zone (below 90 % of the reach) the end is on the goal.
    MoveGoal(c, Point3(17, 0, 0));
    EXPECT_TRUE(rigtest::PointNear(JointPos(c, 2), Point3(17, 0, 0), 1e-3f));
    // At full reach the end stops at L (1 - 0.1 / e).
    MoveGoal(c, Point3(20, 0, 0));
    EXPECT_NEAR(Length(JointPos(c, 2)), 20.0f * (1.0f - 0.1f / std::exp(1.0f)), 1e-3f);
    // Without soft IK the same goal straightens the limb exactly.
    c.chain->pblock->SetValue(IKFKChain::ik_soft_ik, 0, 0.0f);
    EXPECT_TRUE(rigtest::PointNear(JointPos(c, 2), Point3(20, 0, 0), 1e-3f));
}

// Four or more joints: a bent spine of 10-unit bones turning bendDeg degrees at each inner joint.
std::vector<Point3> Spine(int n, float bendDeg);

// Auto stretch and softness far past their range (as a script, a wire or a rig's slider may set them) read back held
// at 100 %, and the limb takes the pose it takes at 100 %: before the hold, both together pushed the soft stretch
// out of the floats. Two-, three- and five-joint chains, full and half blend, goals past the reach, at it, inside
// it and at the root, each value alone and both together.
TEST_F(SolveTest, AutoStretchAndSoftnessPastTheirRangeSolveAsAtTheirTop)
{
    const float values[] = {1.0e9f, 1.0e30f, 3.4e38f, std::numeric_limits<float>::max()};
    for (int n : {2, 3, 5}) {
        ip->ResetScene();
        Chain c = MakeChain(n == 3 ? Arm() : Spine(n, 20.0f));
        IParamBlock2* pb = c.chain->pblock;
        const float reach = 10.0f * static_cast<float>(n - 1);
        for (float blend : {1.0f, 0.5f}) {
            pb->SetValue(IKFKChain::ik_ikfk_blend, 0, blend);
            for (const Point3& goal : {Point3(reach * 1.6f, reach * 0.8f, 2.0f), Point3(0.0f, reach, 0.0f),
                                       Point3(reach * 0.3f, reach * 0.4f, 1.0f), Point3()}) {
                MoveGoal(c, goal);
                for (int which : {0, 1, 2}) {  // auto stretch, softness, both
                    const bool autoOn = which != 1, softOn = which != 0;
                    auto pose = [&](float v) {
                        pb->SetValue(IKFKChain::ik_auto_stretch, 0, autoOn ? v : 0.0f);
                        pb->SetValue(IKFKChain::ik_soft_ik, 0, softOn ? v : 0.0f);
                        std::vector<Point3> p;
                        for (int i = 0; i < n; ++i)
                            p.push_back(JointPos(c, i));
                        return p;
                    };
                    const std::vector<Point3> top = pose(1.0f);
                    for (float v : values) {
                        SCOPED_TRACE(testing::Message() << n << " joints, blend " << blend << ", goal " << goal.x
                                                        << " " << goal.y << ", case " << which << ", value " << v);
                        const std::vector<Point3> p = pose(v);
                        EXPECT_FLOAT_EQ(pb->GetFloat(IKFKChain::ik_auto_stretch, 0), autoOn ? 1.0f : 0.0f);
                        EXPECT_FLOAT_EQ(pb->GetFloat(IKFKChain::ik_soft_ik, 0), softOn ? 1.0f : 0.0f);
                        for (int i = 0; i < n; ++i) {
                            EXPECT_TRUE(Finite(p[i])) << "joint " << i;
                            EXPECT_TRUE(rigtest::PointNear(p[i], top[i], 1e-4f)) << "joint " << i;
                        }
                    }
                }
            }
        }
    }
}

// Through a controller (a key, as a wire drives it) the value is held the same way.
TEST_F(SolveTest, KeyedSoftnessPastItsRangeIsHeld)
{
    Chain c = MakeChain(Arm());
    IParamBlock2* pb = c.chain->pblock;
    pb->SetValue(IKFKChain::ik_auto_stretch, 0, 1.0f);
    MoveGoal(c, Point3(30, 10, 0));
    {
        OrvaneSDK::AnimateScope on(true);
        pb->SetValue(IKFKChain::ik_soft_ik, 0, 0.5f);
        pb->SetValue(IKFKChain::ik_soft_ik, 1600, 1.0e30f);
    }
    ASSERT_NE(pb->GetControllerByID(IKFKChain::ik_soft_ik), nullptr);
    for (TimeValue t : {0, 800, 1600, 3200}) {
        SCOPED_TRACE(t);
        const float soft = pb->GetFloat(IKFKChain::ik_soft_ik, t);
        EXPECT_GE(soft, 0.0f);
        EXPECT_LE(soft, 1.0f);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(Finite(JointPos(c, i, t))) << i;
    }
    EXPECT_FLOAT_EQ(pb->GetFloat(IKFKChain::ik_soft_ik, 1600), 1.0f);
}

TEST_F(SolveTest, SwivelTurnsTheBendPlaneOnly)
{
    Chain c = MakeChain(Arm());
    const Point3 goal(9, 12, 0);
    MoveGoal(c, goal);
    const Point3 before = JointPos(c, 1);
    c.chain->pblock->SetValue(IKFKChain::ik_swivel_angle, 0, 90 * kDeg);
    const Point3 after = JointPos(c, 1);
    EXPECT_TRUE(rigtest::PointNear(JointPos(c, 2), goal, 1e-3f));
    EXPECT_NEAR(DistanceFromLine(after, Point3(), goal), DistanceFromLine(before, Point3(), goal), 1e-3f);
    EXPECT_GT(Length(after - before), 5.0f);
    EXPECT_NEAR(std::fabs(after.z), DistanceFromLine(before, Point3(), goal), 1e-3f);
}

TEST_F(SolveTest, TargetHoldsTheBendPlaneAndSwivelIsIgnored)
{
    Chain c = MakeChain(Arm(), true);
    c.target->SetNodeTM(0, TransMatrix(Point3(5, 0, 10)));
    const Point3 goal(15, 0, 0);
    MoveGoal(c, goal);
    const Point3 elbow = JointPos(c, 1);
    EXPECT_TRUE(rigtest::PointNear(JointPos(c, 2), goal, 1e-3f));
    EXPECT_NEAR(elbow.y, 0.0f, 1e-3f);
    EXPECT_GT(elbow.z, 0.0f);
    c.chain->pblock->SetValue(IKFKChain::ik_swivel_angle, 0, 90 * kDeg);
    EXPECT_TRUE(rigtest::PointNear(JointPos(c, 1), elbow, 1e-4f));
}

TEST_F(SolveTest, BlendZeroIsTheFKPoseAndForceFKToo)
{
    Chain c = MakeChain(Arm());
    const std::vector<Point3> rest = Arm();
    MoveGoal(c, Point3(5, 12, 0));
    c.chain->pblock->SetValue(IKFKChain::ik_ikfk_blend, 0, 0.0f);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(rigtest::PointNear(JointPos(c, i), rest[i], 1e-4f)) << i;

    c.chain->pblock->SetValue(IKFKChain::ik_ikfk_blend, 0, 1.0f);
    EXPECT_FALSE(rigtest::PointNear(JointPos(c, 2), rest[2], 1e-2f));
    c.chain->forceFK = 1;
    c.chain->cacheDirty = 1;
    Interval iv = FOREVER;
    EXPECT_EQ(c.chain->GetIKFKBlend(0, iv), 0.0f);
    EXPECT_TRUE(rigtest::PointNear(c.chain->GetJointTM(2, 0, iv).GetTrans(), rest[2], 1e-4f));
}

TEST_F(SolveTest, HalfBlendLiesBetweenThePoses)
{
    Chain c = MakeChain(Arm());
    MoveGoal(c, Point3(5, 12, 0));
    const Point3 ik = JointPos(c, 2);
    c.chain->pblock->SetValue(IKFKChain::ik_ikfk_blend, 0, 0.5f);
    const Point3 half = JointPos(c, 2);
    const Point3 fk = Arm()[2];
    EXPECT_LT(Length(half - fk), Length(ik - fk));
    EXPECT_LT(Length(half - ik), Length(ik - fk));
}

TEST_F(SolveTest, EvaluateSolvesOncePerTime)
{
    Chain c = MakeChain(Arm());
    c.chain->Evaluate(0);
    const Matrix3 marker = TransMatrix(Point3(123, 0, 0));
    c.chain->jointTMs[0] = marker;
    c.chain->Evaluate(0);
    EXPECT_TRUE(rigtest::MatrixNear(c.chain->jointTMs[0], marker));
    c.chain->pblock->SetValue(IKFKChain::ik_swivel_angle, 0, 0.1f);
    c.chain->Evaluate(0);
    EXPECT_FALSE(rigtest::MatrixNear(c.chain->jointTMs[0], marker));
    c.chain->jointTMs[0] = marker;
    c.chain->Evaluate(160);
    EXPECT_FALSE(rigtest::MatrixNear(c.chain->jointTMs[0], marker));
}

TEST_F(SolveTest, KeptReadsFollowEveryChange)
{
    // A chain keeps its lookups and constant reads from one time to the next; after each kind of change the joints
    // at a new time are what a solve that reads everything afresh gives.
    Chain c = MakeChain(Arm(), true);
    MoveGoal(c, Point3(9, 12, 0));
    c.chain->pblock->SetValue(IKFKChain::ik_ikfk_blend, 0, 0.5f);
    INode* otherGoal = MakeNode(Point3(4, 14, 3));
    TimeValue t = 0;
    auto expectFresh = [&](const char* what) {
        t += 160;
        const Point3 kept = JointPos(c, 2, t);
        const Point3 middle = JointPos(c, 1, t);
        c.chain->cacheDirty = 1;
        c.chain->Evaluate(t);
        EXPECT_TRUE(rigtest::PointNear(c.chain->jointTMs[2].GetTrans(), kept, 1e-4f)) << what;
        EXPECT_TRUE(rigtest::PointNear(c.chain->jointTMs[1].GetTrans(), middle, 1e-4f)) << what;
        return kept;
    };
    Point3 before = expectFresh("first solve");
    struct Edit {
        const char* what;
        std::function<void()> apply;
    };
    const Edit edits[] = {
        {"FK rotation edited in its controller",
         [&] {
             Quat q(AngAxis(Point3(0, 0, 1), 0.4f));
             GetIKFKControlOfNode(c.joints[1])->subControl->GetRotationController()->SetValue(0, &q, 1, CTRL_ABSOLUTE);
         }},
        {"preferred rotation edited",
         [&] {
             Quat q(AngAxis(Point3(1, 0, 0), 0.7f));
             c.chain->GetPreferredRotationControl(1)->SetValue(0, &q, 1, CTRL_ABSOLUTE);
         }},
        {"swivel keyed",
         [&] {
             OrvaneSDK::AnimateScope on(true);
             c.chain->pblock->SetValue(IKFKChain::ik_use_target, 0, FALSE);
             c.chain->pblock->SetValue(IKFKChain::ik_swivel_angle, 0, 0.0f);
             c.chain->pblock->SetValue(IKFKChain::ik_swivel_angle, 4800, 1.0f);
         }},
        {"another goal", [&] { c.chain->pblock->SetValue(IKFKChain::ik_goal, 0, otherGoal); }},
        {"goal moved", [&] { otherGoal->SetNodeTM(0, TransMatrix(Point3(2, 15, -2))); }},
        {"root linked under a moved node",
         [&] {
             INode* hip = MakeNode(Point3(0, -3, 0));
             hip->AttachChild(c.joints[0], 1);
             hip->SetNodeTM(0, TransMatrix(Point3(1, -3, 2)));
         }},
        {"undo", [&] { GetCOREInterface()->Undo(); }},
        // Held entries are kept as they read, held, until the block changes or a controller drives them.
        {"manual stretch set past its range",
         [&] { c.chain->pblock->SetValue(IKFKChain::ik_manual_stretch, 0, 1.0e30f); }},
        {"manual stretch set", [&] { c.chain->pblock->SetValue(IKFKChain::ik_manual_stretch, 0, 1.1f); }},
        {"softness keyed",
         [&] {
             OrvaneSDK::AnimateScope on(true);
             c.chain->pblock->SetValue(IKFKChain::ik_soft_ik, 0, 0.0f);
             c.chain->pblock->SetValue(IKFKChain::ik_soft_ik, t + 160, 1.0e30f);
         }},
    };
    for (const Edit& e : edits) {
        theHold.Begin();
        e.apply();
        theHold.Accept(L"Edit");
        const Point3 after = expectFresh(e.what);
        EXPECT_FALSE(rigtest::PointNear(after, before, 1e-3f)) << e.what << " changed nothing";
        before = after;
    }
}

// Within a span, a chain keeps its solves by time and answers a kept time from them; after each kind of change (told
// by its message, or by cacheDirty for a write made with messages off) every kept time is what a fresh solve gives,
// and for another blend, after the span or where the span's judge says no nothing kept is answered.
TEST_F(SolveTest, KeptSolvesFollowEveryChange)
{
    Chain c = MakeChain(Arm(), true);
    MoveGoal(c, Point3(9, 12, 0));
    c.chain->pblock->SetValue(IKFKChain::ik_ikfk_blend, 0, 0.5f);
    const TimeValue times[] = {0, 160, 320};
    std::vector<Matrix3> before;
    // The joints at t as the chain answers them, then as a fresh solve gives them: the same bits.
    auto expectFresh = [&](TimeValue t, const std::string& what) {
        c.chain->Evaluate(t);
        const Tab<Matrix3> answered = c.chain->jointTMs;
        c.chain->cacheDirty = 1;
        c.chain->Evaluate(t);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(std::memcmp(&answered[i], &c.chain->jointTMs[i], sizeof(Matrix3)) == 0)
                << what << ", joint " << i << " at " << t;
        return c.chain->jointTMs[2];
    };
    {
        IKFKChain::KeptSolvesSpan span;
        for (TimeValue t : times)
            c.chain->Evaluate(t);
        EXPECT_EQ(c.chain->NumKeptSolves(), 3);
        for (TimeValue t : times)
            before.push_back(expectFresh(t, "unchanged"));

        struct Edit {
            const char* what;
            std::function<void()> apply;
        };
        INode* otherGoal = MakeNode(Point3(4, 14, 3));
        const Edit edits[] = {
            {"FK rotation edited in its controller",
             [&] {
                 Quat q(AngAxis(Point3(0, 0, 1), 0.4f));
                 GetIKFKControlOfNode(c.joints[1])->subControl->GetRotationController()->SetValue(0, &q, 1,
                                                                                                 CTRL_ABSOLUTE);
             }},
            {"FK rotation written with messages off, the chain marked dirty",
             [&] {
                 DisableRefMsgs();
                 Quat q(AngAxis(Point3(0, 0, 1), -0.3f));
                 GetIKFKControlOfNode(c.joints[0])->subControl->GetRotationController()->SetValue(0, &q, 1,
                                                                                                 CTRL_ABSOLUTE);
                 EnableRefMsgs();
                 c.chain->cacheDirty = 1;
             }},
            {"preferred rotation edited",
             [&] {
                 Quat q(AngAxis(Point3(1, 0, 0), 0.7f));
                 c.chain->GetPreferredRotationControl(1)->SetValue(0, &q, 1, CTRL_ABSOLUTE);
             }},
            {"blend set", [&] { c.chain->pblock->SetValue(IKFKChain::ik_ikfk_blend, 0, 0.8f); }},
            {"another goal", [&] { c.chain->pblock->SetValue(IKFKChain::ik_goal, 0, otherGoal); }},
            {"goal moved", [&] { otherGoal->SetNodeTM(0, TransMatrix(Point3(2, 15, -2))); }},
            {"root linked under a moved node",
             [&] {
                 INode* hip = MakeNode(Point3(0, -3, 0));
                 hip->AttachChild(c.joints[0], 1);
                 hip->SetNodeTM(0, TransMatrix(Point3(1, -3, 2)));
             }},
        };
        for (const Edit& e : edits) {
            // Every time kept again, the last one asked last.
            for (TimeValue t : times)
                c.chain->Evaluate(t);
            e.apply();
            for (size_t i = 0; i < 2; ++i) {
                const Matrix3 after = expectFresh(times[i], e.what);
                EXPECT_FALSE(rigtest::MatrixNear(after, before[i], 1e-3f)) << e.what << " changed nothing";
                before[i] = after;
            }
            before[2] = expectFresh(times[2], e.what);
        }

        // Another blend (forceFK) is solved, not answered from a solve of the chain's own blend.
        for (TimeValue t : times)
            c.chain->Evaluate(t);
        c.chain->forceFK = 1;
        c.chain->Evaluate(times[0]);
        const Matrix3 fk = c.chain->jointTMs[2];
        EXPECT_FALSE(rigtest::MatrixNear(fk, before[0], 1e-3f));
        c.chain->forceFK = 0;
        c.chain->Evaluate(times[1]);
        EXPECT_TRUE(rigtest::MatrixNear(c.chain->jointTMs[2], before[1], 0.0f));
    }
    // The span's end frees them; where its judge says no, nothing is kept.
    EXPECT_EQ(c.chain->NumKeptSolves(), 0);
    struct Never : IKFKChain::KeptSolvesJudge {
        bool Answers(IKFKChain*) override { return false; }
    } never;
    IKFKChain::KeptSolvesSpan span(&never);
    for (TimeValue t : times)
        c.chain->Evaluate(t);
    EXPECT_EQ(c.chain->NumKeptSolves(), 0);
}

TEST_F(SolveTest, GoalTracksReadAsTheirControllerAppliesThem)
{
    // The chain reads a stock position/rotation/scale goal from its tracks and keeps their values while they hold.
    // At every step its goal matrix is exactly the goal's controller applied onto the goal's space, solved again at
    // one time (the kept values) and at a new time, after each kind of change to the goal's tracks.
    Chain c = MakeChain(Arm());
    INode* hip = MakeNode(Point3());
    hip->SetNodeTM(0, RotateZMatrix(0.3f) * TransMatrix(Point3(1, 2, 0)));
    hip->AttachChild(c.goal, 1);
    {
        OrvaneSDK::AnimateScope on(true);
        Matrix3 a = RotateXMatrix(0.4f) * RotateYMatrix(-0.2f);
        a.SetTrans(Point3(9, 10, 2));
        c.goal->SetNodeTM(0, a);
        Matrix3 b = ScaleMatrix(Point3(1.0f, 1.2f, 0.9f)) * RotateZMatrix(0.7f);
        b.SetTrans(Point3(6, 12, -3));
        c.goal->SetNodeTM(1600, b);
    }
    Control* prs = GetIKFKControlOfNode(c.goal)->subControl;
    ASSERT_TRUE(prs && prs->ClassID() == PRS_CONTROL_CLASS_ID);
    const TimeValue t = 800;
    auto expectGoalRead = [&](const char* what) {
        for (TimeValue at : {t, t, t + 160, t}) {
            c.chain->Solve(at, 1.0f, -1);
            Interval iv = FOREVER;
            Matrix3 expected = c.chain->GetGoalSpaceTM(at, iv);
            if (Control* gc = GetIKFKControlOfNode(c.goal)->subControl)
                gc->GetValue(at, &expected, iv, CTRL_RELATIVE);
            EXPECT_EQ(c.chain->goalDisplayTM, expected) << what << " at " << at;
        }
    };
    expectGoalRead("keyed goal");
    struct Edit {
        const char* what;
        std::function<void()> apply;
    };
    const Edit edits[] = {
        {"a rotation track's key edited",
         [&] {
             OrvaneSDK::AnimateScope on(true);
             float y = 0.9f;
             prs->GetRotationController()->GetYController()->SetValue(t, &y, 1, CTRL_ABSOLUTE);
         }},
        {"Euler order changed", [&] { GetEulerControlInterface(prs->GetRotationController())->SetOrder(EULERTYPE_ZXY); }},
        {"undo", [&] { GetCOREInterface()->Undo(); }},
        {"redo", [&] { GetCOREInterface()->Redo(); }},
        {"scale keyed along a turned axis",
         [&] {
             OrvaneSDK::AnimateScope on(true);
             ScaleValue sv(Point3(1.5f, 0.8f, 1.1f), Quat(AngAxis(Normalize(Point3(1, 1, 0)), 0.5f)));
             prs->GetScaleController()->SetValue(t, &sv, 1, CTRL_ABSOLUTE);
         }},
        {"TCB rotation assigned",
         [&] {
             Control* tcb = NewController(CTRL_ROTATION_CLASS_ID, TCB_ROTATION_CLASS_ID);
             ASSERT_TRUE(prs->SetRotationController(tcb));
             OrvaneSDK::AnimateScope on(true);
             Quat q(AngAxis(Normalize(Point3(0, 1, 1)), 0.6f));
             tcb->SetValue(t, &q, 1, CTRL_ABSOLUTE);
         }},
        {"a position controller of another kind",
         [&] { ASSERT_TRUE(prs->SetPositionController(NewController(CTRL_POSITION_CLASS_ID, POSITION_CONSTRAINT_CLASS_ID))); }},
        {"undo", [&] { GetCOREInterface()->Undo(); }},
        {"another transform controller copied in",
         [&] {
             Control* other = NewDefaultMatrix3Controller();
             Matrix3 m = RotateYMatrix(1.1f);
             m.SetTrans(Point3(8, 9, 4));
             SetXFormPacket set(m);
             other->SetValue(0, &set, 1, CTRL_ABSOLUTE);
             GetIKFKControlOfNode(c.goal)->Copy(other);
             prs = GetIKFKControlOfNode(c.goal)->subControl;
         }},
    };
    for (const Edit& e : edits) {
        const Matrix3 before = c.chain->goalDisplayTM;
        const bool undoRedo = std::string(e.what) == "undo" || std::string(e.what) == "redo";
        if (!undoRedo)
            theHold.Begin();
        e.apply();
        if (!undoRedo)
            theHold.Accept(L"Edit");
        expectGoalRead(e.what);
        EXPECT_FALSE(c.chain->goalDisplayTM == before) << e.what << " changed nothing";
    }
}

TEST_F(SolveTest, ElementParentMatrices)
{
    Chain c = MakeChain(Arm());
    MoveGoal(c, Point3(9, 12, 0));
    Interval iv = FOREVER;
    EXPECT_TRUE(rigtest::MatrixNear(c.chain->GetElementParentTM(kIKFKJoint, 2, 0), c.chain->GetJointTM(1, 0, iv)));
    EXPECT_TRUE(rigtest::MatrixNear(c.chain->GetElementParentTM(kIKFKJoint, 5, 0), Matrix3()));
    Matrix3 atRoot;
    atRoot.SetTrans(JointPos(c, 0));
    EXPECT_TRUE(rigtest::MatrixNear(c.chain->GetElementParentTM(kIKFKGoal, 0, 0), atRoot));
}

TEST_F(SolveTest, ShortChainsFillTwoEntries)
{
    Chain c = MakeChain({Point3(1, 2, 3)});
    c.chain->Evaluate(0);
    EXPECT_EQ(c.chain->jointTMs.Count(), 2);
    EXPECT_EQ(c.chain->boneOffsets.Count(), 2);
    EXPECT_EQ(c.chain->solvedRotations.Count(), 2);
    EXPECT_TRUE(rigtest::PointNear(JointPos(c, 0), Point3(1, 2, 3), 1e-4f));
}

TEST_F(SolveTest, TwoJointsAimAndStretch)
{
    Chain c = MakeChain({Point3(0, 0, 0), Point3(10, 0, 0)});
    MoveGoal(c, Point3(0, 20, 0));
    EXPECT_TRUE(rigtest::PointNear(JointPos(c, 1), Point3(0, 10, 0), 1e-3f));
    c.chain->pblock->SetValue(IKFKChain::ik_auto_stretch, 0, 1.0f);
    EXPECT_TRUE(rigtest::PointNear(JointPos(c, 1), Point3(0, 20, 0), 1e-3f));
    EXPECT_NEAR(c.chain->stretchFactor, 2.0f, 1e-4f);
    // Keeping joint 0 on FK leaves the bone as it was, without stretch.
    c.chain->EvaluateKeepingFK(0, 0);
    EXPECT_TRUE(rigtest::PointNear(c.chain->jointTMs[1].GetTrans(), Point3(10, 0, 0), 1e-3f));
}

std::vector<Point3> Spine(int n, float bendDeg)
{
    std::vector<Point3> p{Point3()};
    float a = 0.0f;
    for (int i = 1; i < n; ++i) {
        p.push_back(p.back() + Point3(std::cos(a), std::sin(a), 0) * 10.0f);
        a += bendDeg * kDeg;
    }
    return p;
}

float Bend(const std::vector<Point3>& p, int k)
{
    return AngleBetweenVectors(p[k] - p[k - 1], p[k + 1] - p[k]);
}

TEST_F(SolveTest, ChainSolverReachesGoalsWithinReach)
{
    for (int n : {4, 5, 7}) {
        SCOPED_TRACE(n);
        ip->ResetScene();
        Chain c = MakeChain(Spine(n, 20.0f));
        const float reach = 10.0f * (n - 1);
        for (const Point3& goal : {Point3(reach * 0.5f, reach * 0.3f, 0), Point3(reach * 0.2f, -reach * 0.4f, 3),
                                   Point3(reach * 0.9f, 0, 0)}) {
            MoveGoal(c, goal);
            EXPECT_LT(Length(JointPos(c, n - 1) - goal), 0.05f) << goal.x << " " << goal.y;
            for (int i = 1; i < n; ++i)
                EXPECT_NEAR(Length(JointPos(c, i) - JointPos(c, i - 1)), 10.0f, 1e-3f);
        }
    }
}

TEST_F(SolveTest, ChainSolverStraightensTowardAFarGoal)
{
    Chain c = MakeChain(Spine(4, 20.0f));
    const Point3 goal(0, 50, 0);
    MoveGoal(c, goal);
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE(rigtest::PointNear(JointPos(c, i), Point3(0, 10.0f * i, 0), 1e-2f)) << i;
}

TEST_F(SolveTest, FlexionBiasShiftsTheBendBetweenJoints)
{
    Chain c = MakeChain(Spine(4, 20.0f));
    c.chain->pblock->SetValue(IKFKChain::ik_iterations, 0, 0);
    c.chain->pblock->SetValue(IKFKChain::ik_flexion_bias, 0, 10 * kDeg);
    MoveGoal(c, Point3(20, 10, 0));
    std::vector<Point3> p;
    for (int i = 0; i < 4; ++i)
        p.push_back(JointPos(c, i));
    EXPECT_NEAR(Bend(p, 1), 30 * kDeg, 1e-3f);
    EXPECT_NEAR(Bend(p, 2), 10 * kDeg, 1e-3f);
}

TEST_F(SolveTest, StraightChainBendsWithoutNaN)
{
    Chain c = MakeChain(Spine(5, 0.0f));
    const Point3 goal(25, 5, 0);
    MoveGoal(c, goal);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(Finite(JointPos(c, i))) << i;
    EXPECT_LT(Length(JointPos(c, 4) - goal), 0.05f);
}

// A straight limb bends its inner joints toward the side the three-joint limb's elbow takes: the target's side, or
// without a target the +Y of joint 0's frame (joints whose bones lie along their Y: the side the aim turns it to).
TEST_F(SolveTest, StraightLimbsBendTowardTheTargetSideAtEveryJointCount)
{
    struct Case {
        int joints;
        Point3 along;   // the limb's direction (joint frames stay the world's)
        bool withTarget;
        Point3 target;  // unused without a target
        Point3 side;    // where the inner joints must lie off the root-goal line
    };
    const Point3 X(1, 0, 0), Y(0, 1, 0), Z(0, 0, 1);
    std::vector<Case> cases;
    for (int n : {3, 4, 5}) {
        cases.push_back({n, X, true, Point3(10, 10, 0), Y});
        cases.push_back({n, X, true, Point3(10, 0, -10), -Z});
        cases.push_back({n, Y, true, Point3(0, 10, 10), Z});
        cases.push_back({n, X, false, Point3(), Y});
        cases.push_back({n, Y, false, Point3(), -X});
    }
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.joints << " joints along " << k.along.x << k.along.y << ", target "
                                        << k.withTarget << ", side " << k.side.x << k.side.y << k.side.z);
        ip->ResetScene();
        std::vector<Point3> positions;
        for (int i = 0; i < k.joints; ++i)
            positions.push_back(k.along * (10.0f * static_cast<float>(i)));
        Chain c = MakeChain(positions, k.withTarget);
        if (k.withTarget)
            c.target->SetNodeTM(0, TransMatrix(k.target));
        const Point3 goal = k.along * (10.0f * static_cast<float>(k.joints - 1) * 0.7f);
        MoveGoal(c, goal);
        EXPECT_LT(Length(JointPos(c, k.joints - 1) - goal), 0.05f);
        for (int i = 1; i < k.joints - 1; ++i) {
            const Point3 p = JointPos(c, i);
            const Point3 off = p - k.along * DotProd(p, k.along);  // off the root-goal line
            EXPECT_GT(Length(off), 1.0f) << "joint " << i;
            EXPECT_GT(DotProd(off, k.side), 0.8f * Length(off)) << "joint " << i;
        }
    }
}

TEST_F(SolveTest, ChainSolverStretchesWithAutoStretch)
{
    Chain c = MakeChain(Spine(4, 20.0f));
    c.chain->pblock->SetValue(IKFKChain::ik_auto_stretch, 0, 1.0f);
    const Point3 goal(45, 0, 0);
    MoveGoal(c, goal);
    EXPECT_TRUE(rigtest::PointNear(JointPos(c, 3), goal, 1e-2f));
    EXPECT_NEAR(c.chain->stretchFactor, 1.5f, 1e-3f);
}

}  // namespace
}  // namespace ikfktest
