// IK/FK matching: FK and IK switches leave the pose where it was, MatchFK toward the pure IK pose, partial FK
// matching, the goal's rotation, the target's placement, swivel unwrapping, undo, and the automatic matching of
// element edits.
#include "ikfk_fixture.h"

#include "maths.h"

#include <orvane/hold.h>
#include <orvane/node.h>

#include <cmath>

namespace ikfktest {
namespace {

// Builds short chains, poses them by moving the goal or writing the parameter block, and compares
// joint positions recorded before a switch or match with those read after it. Spine supplies joint
// positions, Pose takes a snapshot and ExpectPose compares one with the current joints, so a
// snapshot must be taken before the call under test. Writing the blend directly is how the tests
// look at one side alone: 0 shows the FK controls, 1 the IK solution. Tests that build more than
// one chain reset the scene between them.
constexpr float kDeg = 3.14159265f / 180.0f;

// The heading turns after each bone is placed, so the first bone has no bend: Spine(3, 30) gives
// (0,0,0), (10,0,2) and about (18.66,5,4). The 0.2 rise makes every bone about 10.198 long rather
// than 10, and lifts the chain out of the XY plane. Any n below 2 yields just the origin.
std::vector<Point3> Spine(int n, float bendDeg)
{
    std::vector<Point3> p{Point3()};
    float a = 0.0f;
    for (int i = 1; i < n; ++i) {
        p.push_back(p.back() + Point3(std::cos(a), std::sin(a), 0.2f) * 10.0f);
        a += bendDeg * kDeg;
    }
    return p;
}

class MatchTest : public ChainTest {
protected:
    std::vector<Point3> Pose(const Chain& c, TimeValue t = 0)
    {
        std::vector<Point3> p;
        for (size_t i = 0; i < c.joints.size(); ++i)
            p.push_back(JointPos(c, static_cast<int>(i), t));
        return p;
    }
    // Compares at time 0 only, and walks the recorded pose, so that pose must not hold more points
    // than the chain has joints.
    void ExpectPose(const Chain& c, const std::vector<Point3>& pose, float tol = 2e-3f)
    {
        const std::vector<Point3> now = Pose(c);
        for (size_t i = 0; i < pose.size(); ++i)
            EXPECT_TRUE(rigtest::PointNear(now[i], pose[i], tol)) << "joint " << i;
    }
    float Blend(const Chain& c) { return c.chain->pblock->GetFloat(IKFKChain::ik_ikfk_blend, 0); }
};

TEST_F(MatchTest, SwitchingBothWaysKeepsEveryJoint)
{
    struct Case {
        int joints;
        float blend;
    };
    // Joint counts of two, three and five take the chain through its different solvers. The 0.4
    // blends start from a mix that is neither the FK nor the IK pose, and the 0 blends start from
    // FK itself.
    const Case cases[] = {{2, 1.0f}, {2, 0.4f}, {3, 1.0f}, {3, 0.4f}, {3, 0.0f}, {5, 1.0f}, {5, 0.0f}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.joints << " joints at blend " << k.blend);
        ip->ResetScene();
        Chain c = MakeChain(Spine(k.joints, 25.0f));
        // Pulls the goal inside the reach and off the rest pose. With three joints the end near
        // (19.06,4.23,4) becomes about (15.25,5.38,2.2), some 16.3 from the root against a reach
        // of 20.4, so the limb has to bend.
        MoveGoal(c, Spine(k.joints, 25.0f).back() * 0.8f + Point3(0, 2, -1));
        c.chain->pblock->SetValue(IKFKChain::ik_swivel_angle, 0, 15 * kDeg);
        c.chain->pblock->SetValue(IKFKChain::ik_ikfk_blend, 0, k.blend);
        const std::vector<Point3> shown = Pose(c);

        EXPECT_TRUE(c.chain->FK());
        EXPECT_FLOAT_EQ(Blend(c), 0.0f);
        ExpectPose(c, shown);

        EXPECT_TRUE(c.chain->IK());
        EXPECT_FLOAT_EQ(Blend(c), 1.0f);
        ExpectPose(c, shown);

        // This second FK starts from blend 1, so the cases that began at 0 also go through a real
        // change from IK to FK.
        EXPECT_TRUE(c.chain->FK());
        ExpectPose(c, shown);
    }
}

TEST_F(MatchTest, MatchFKToIKTakesThePureIKPose)
{
    Chain c = MakeChain(Spine(3, 30.0f));
    MoveGoal(c, Point3(5, 14, 2));
    const std::vector<Point3> ik = Pose(c);
    // At half blend the displayed pose is a mix, so a match that copied what is displayed, instead
    // of the pure IK pose, would fail the comparison below.
    c.chain->pblock->SetValue(IKFKChain::ik_ikfk_blend, 0, 0.5f);
    EXPECT_TRUE(c.chain->MatchFK(true));
    c.chain->pblock->SetValue(IKFKChain::ik_ikfk_blend, 0, 0.0f);
    ExpectPose(c, ik);
}

TEST_F(MatchTest, PartialFKMatching)
{
    Chain c = MakeChain(Spine(3, 30.0f));
    MoveGoal(c, Point3(5, 14, 2));
    // Reads a joint's FK control relative to a fresh matrix, which gives its own value without the
    // parent's. The chain is captured by reference, so after c is reassigned below the same lambda
    // reads the new chain.
    auto fkValue = [&](int i) {
        Matrix3 m;
        Interval iv = FOREVER;
        c.chain->GetJointFKControl(i)->GetValue(0, &m, iv, CTRL_RELATIVE);
        return m;
    };
    const Matrix3 before[3] = {fkValue(0), fkValue(1), fkValue(2)};
    theHold.Begin();
    // With -1 as the joint and false as the third argument, joints 0 and 1 are rewritten and the
    // last joint keeps its FK value.
    c.chain->MatchFKAtTime(0, false, false, -1);
    theHold.Accept(L"match");
    EXPECT_FALSE(rigtest::MatrixNear(fkValue(0), before[0]));
    EXPECT_FALSE(rigtest::MatrixNear(fkValue(1), before[1]));
    EXPECT_TRUE(rigtest::MatrixNear(fkValue(2), before[2]));

    ip->ResetScene();
    c = MakeChain(Spine(3, 30.0f));
    MoveGoal(c, Point3(5, 14, 2));
    const Matrix3 again[3] = {fkValue(0), fkValue(1), fkValue(2)};
    // Naming joint 1 limits the match to that joint: its neighbours keep their values even though
    // the third argument is now true.
    c.chain->MatchFKAtTime(0, false, true, 1);
    EXPECT_TRUE(rigtest::MatrixNear(fkValue(0), again[0]));
    EXPECT_FALSE(rigtest::MatrixNear(fkValue(1), again[1]));
    EXPECT_TRUE(rigtest::MatrixNear(fkValue(2), again[2]));
}

TEST_F(MatchTest, IKPutsTheGoalOnTheLastJoint)
{
    Chain c = MakeChain(Spine(3, 30.0f));
    c.chain->pblock->SetValue(IKFKChain::ik_ikfk_blend, 0, 0.0f);
    // The goal starts away from the chain and turned.
    Matrix3 g = RotateZMatrix(0.7f);
    g.SetTrans(Point3(-5, -5, 0));
    // Blend 0 is already set, so moving the goal away does not disturb the FK pose recorded next.
    c.goal->SetNodeTM(0, g);
    const std::vector<Point3> fk = Pose(c);

    // With this option off, IK() moves the goal to the last joint but leaves its axes alone, hence
    // the check of row 0 against the turned matrix.
    c.chain->pblock->SetValue(IKFKChain::ik_last_joint_ik_rotation, 0, FALSE);
    c.chain->IK();
    EXPECT_TRUE(rigtest::PointNear(c.goal->GetNodeTM(0).GetTrans(), fk[2], 1e-3f));
    EXPECT_TRUE(rigtest::PointNear(c.goal->GetNodeTM(0).GetRow(0), g.GetRow(0), 1e-4f));
    ExpectPose(c, fk);

    c.chain->pblock->SetValue(IKFKChain::ik_last_joint_ik_rotation, 0, TRUE);
    // The earlier IK() left the blend at 1, so it goes back to 0 to make the next call a switch
    // from FK again.
    c.chain->pblock->SetValue(IKFKChain::ik_ikfk_blend, 0, 0.0f);
    const Matrix3 last = c.joints[2]->GetNodeTM(0);
    c.chain->IK();
    EXPECT_TRUE(rigtest::MatrixNear(c.goal->GetNodeTM(0), last, 1e-3f));
}

TEST_F(MatchTest, IKPlacesTheTargetAndKeepsTheSwivel)
{
    Chain c = MakeChain(Spine(3, 40.0f), true);
    c.chain->pblock->SetValue(IKFKChain::ik_swivel_angle, 0, 0.3f);
    c.chain->pblock->SetValue(IKFKChain::ik_ikfk_blend, 0, 0.0f);
    const std::vector<Point3> fk = Pose(c);
    c.chain->IK();
    // The target fixes the bend plane here, so the switch has no need to write the swivel, and the
    // stored 0.3 must survive.
    EXPECT_FLOAT_EQ(c.chain->pblock->GetFloat(IKFKChain::ik_swivel_angle, 0), 0.3f);
    const Point3 target = c.target->GetNodeTM(0).GetTrans();
    const float S = Length(fk[1] - fk[0]) + Length(fk[2] - fk[1]);
    // The target stands half the limb's length from the middle joint: two bones of about 10.198
    // give S near 20.396 and a distance near 10.198.
    EXPECT_NEAR(Length(target - fk[1]), 0.5f * S, 1e-3f);
    ExpectPose(c, fk);
}

TEST_F(MatchTest, AStraightLimbGetsItsTargetOffTheLimb)
{
    // Limbs built straight (the rest pose straight too): the target stands beside the middle joint, across the limb,
    // and the pose does not move; bending a two-bone limb then bends it toward the target (longer chains bend
    // in the target's plane to the side their rest pose gives).
    for (int n : {3, 4}) {
        SCOPED_TRACE(testing::Message() << n << " joints");
        ip->ResetScene();
        std::vector<INode*> joints;
        for (int i = 0; i < n; ++i)
            joints.push_back(MakeNode(Point3(10.0f * i, 0, 0), i ? joints.back() : nullptr));
        std::vector<Point3> before;
        // Positions are read before the solver exists, since creating it must not shift the
        // joints.
        for (INode* j : joints)
            before.push_back(j->GetNodeTM(0).GetTrans());
        INode* chainNode = CreateIKFKSolver(joints.front(), joints.back());
        ASSERT_NE(chainNode, nullptr);
        IKFKChain* chain = AsIKFKChain(chainNode->GetTMController());
        const Point3 target = chain->GetTargetNode()->GetNodeTM(0).GetTrans();
        const Point3 middle = chain->GetJoint(1)->GetNodeTM(0).GetTrans();
        // Bones are 10 long, so S is 20 for three joints and 30 for four, which puts the target 10
        // or 15 from joint 1.
        const float S = 10.0f * (n - 1);
        EXPECT_NEAR(Length(target - middle), 0.5f * S, 1e-3f);
        EXPECT_NEAR(std::fabs(DotProd(target - middle, Point3(1, 0, 0))), 0.0f, 1e-3f);
        for (int i = 0; i < n; ++i)
            EXPECT_TRUE(rigtest::PointNear(joints[i]->GetNodeTM(0).GetTrans(), before[i], 1e-3f)) << i;
        if (n != 3)
            continue;
        // The goal a little closer to the root: the middle joint leaves the line toward the target.
        INode* goal = chain->GetGoalNode();
        Matrix3 g = goal->GetNodeTM(0);
        // Moving the goal from x = 20 to 18 puts the elbow at x = 9 and sqrt(100 - 81), about
        // 4.36, off the line, well above the 0.5 asked for below.
        g.SetTrans(g.GetTrans() - Point3(2.0f, 0, 0));
        goal->SetNodeTM(0, g);
        const Point3 bent = chain->GetJoint(1)->GetNodeTM(0).GetTrans() - middle;
        EXPECT_GT(DotProd(bent, Normalize(target - middle)), 0.5f);
    }
}

TEST_F(MatchTest, SwivelUnwrapsNearItsCurrentValue)
{
    // The first argument is the reference and the second the angle to shift by full turns: of -20,
    // 340 and 700 degrees, 340 is nearest to 350.
    EXPECT_NEAR(UnwrapAngleNear(350 * kDeg, -20 * kDeg), 340 * kDeg, 1e-4f);

    Chain c = MakeChain(Spine(3, 30.0f));
    MoveGoal(c, Point3(5, 14, 2));
    c.chain->pblock->SetValue(IKFKChain::ik_swivel_angle, 0, -20 * kDeg);
    c.chain->FK();
    // Written while the chain is in FK, so the pose still corresponds to a swivel of -20 degrees.
    // IK() must recover that angle but store it as 340, the equivalent closest to the value now in
    // the block.
    c.chain->pblock->SetValue(IKFKChain::ik_swivel_angle, 0, 350 * kDeg);
    c.chain->IK();
    EXPECT_NEAR(c.chain->pblock->GetFloat(IKFKChain::ik_swivel_angle, 0), 340 * kDeg, 1e-3f);
}

TEST_F(MatchTest, OneUndoStepPerSwitch)
{
    Chain c = MakeChain(Spine(3, 30.0f));
    MoveGoal(c, Point3(5, 14, 2));
    const std::vector<Point3> ik = Pose(c);
    c.chain->pblock->SetValue(IKFKChain::ik_ikfk_blend, 0, 0.0f);
    const std::vector<Point3> fk = Pose(c);
    c.chain->pblock->SetValue(IKFKChain::ik_ikfk_blend, 0, 1.0f);
    // Counted after the direct blend writes, so the difference measures FK() alone, covering both
    // the rewritten FK controls and the blend.
    const int steps = theHold.NumUndoEntries();
    c.chain->FK();
    EXPECT_EQ(theHold.NumUndoEntries(), steps + 1);
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"IKFK Change"));
    theHold.Undo();
    EXPECT_FLOAT_EQ(Blend(c), 1.0f);
    ExpectPose(c, ik);
    // The FK controls are back where they were: the FK pose is the old one.
    c.chain->pblock->SetValue(IKFKChain::ik_ikfk_blend, 0, 0.0f);
    ExpectPose(c, fk);
    // Returns the blend to what the undo left, so the 0 read after Redo comes from the redo and
    // not from the test's own write.
    c.chain->pblock->SetValue(IKFKChain::ik_ikfk_blend, 0, 1.0f);
    theHold.Redo();
    EXPECT_FLOAT_EQ(Blend(c), 0.0f);
    ExpectPose(c, ik);
}

TEST_F(MatchTest, AutoMatchReadsTheBlendAtTheEditTime)
{
    Chain c = MakeChain(Spine(3, 30.0f));
    MoveGoal(c, Point3(5, 14, 2));
    IParamBlock2* pb = c.chain->pblock;
    pb->SetValue(IKFKChain::ik_auto_ikfk_match, 0, TRUE);
    {
        OrvaneSDK::AnimateScope animate(true);
        // The blend is keyed from pure FK at time 0 to pure IK at 1600. An edit at 1600 that
        // looked at the blend of time 0 would take the chain for FK and leave the goal behind.
        pb->SetValue(IKFKChain::ik_ikfk_blend, 0, 0.0f);
        pb->SetValue(IKFKChain::ik_ikfk_blend, 1600, 1.0f);
    }
    const TimeValue t = 1600;
    const Point3 goalBefore = c.goal->GetNodeTM(t).GetTrans();
    // Rotating the first joint at a time where the chain is pure IK makes the goal follow the new pose.
    SetXFormPacket turn(QuatRotationZ(0.3f), TRUE, Matrix3(), c.joints[0]->GetNodeTM(t));
    // The edit goes through the joint's controller, not through a match call, so any goal movement
    // comes from the automatic matching.
    c.joints[0]->GetTMController()->SetValue(t, &turn, 1, CTRL_RELATIVE);
    const Point3 goalAfter = c.goal->GetNodeTM(t).GetTrans();
    EXPECT_GT(Length(goalAfter - goalBefore), 1.0f);
    EXPECT_TRUE(rigtest::PointNear(goalAfter, JointPos(c, 2, t), 2e-3f));
}

TEST_F(MatchTest, MovingTheGoalWithAutoMatchMatchesFKUnlessForced)
{
    Chain c = MakeChain(Spine(3, 30.0f));
    c.chain->pblock->SetValue(IKFKChain::ik_auto_ikfk_match, 0, TRUE);
    auto fk0 = [&] {
        Matrix3 m;
        Interval iv = FOREVER;
        c.chain->GetJointFKControl(0)->GetValue(0, &m, iv, CTRL_RELATIVE);
        return m;
    };
    const Matrix3 before = fk0();
    auto moveGoal = [&](const Point3& d) {
        SetXFormPacket move(d, c.goal->GetParentTM(0), Matrix3());
        c.goal->GetTMController()->SetValue(0, &move, 1, CTRL_RELATIVE);
    };
    // While forceFK is raised, moving the goal must not write the FK controls, even with automatic
    // matching on.
    c.chain->forceFK = 1;
    moveGoal(Point3(-5, 3, 1));
    EXPECT_TRUE(rigtest::MatrixNear(fk0(), before));
    c.chain->forceFK = 0;
    moveGoal(Point3(-1, 1, 0));
    EXPECT_FALSE(rigtest::MatrixNear(fk0(), before));
    // The FK joints now show the IK pose (all but the last joint).
    const Point3 ikElbow = JointPos(c, 1);
    c.chain->pblock->SetValue(IKFKChain::ik_ikfk_blend, 0, 0.0f);
    EXPECT_TRUE(rigtest::PointNear(JointPos(c, 1), ikElbow, 1e-3f));
}

TEST_F(MatchTest, MatchIKWithoutJointsLeavesTheGoal)
{
    Chain c = MakeChain({});
    MoveGoal(c, Point3(3, 4, 5));
    // There is no last joint to take a position from, so the goal has to stay where it was put.
    c.chain->MatchIK(false);
    EXPECT_TRUE(rigtest::PointNear(c.goal->GetNodeTM(0).GetTrans(), Point3(3, 4, 5)));
}

}  // namespace
}  // namespace ikfktest
