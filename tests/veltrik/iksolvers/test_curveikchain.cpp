// The curve IK chain object and its joint control: identity, the joint hook (controls given and taken back, the
// node's own controller set to the identity on joining), hand edits, scene files, clones and the point-list
// interface with undo.
#include "test_curveik_fixture.h"
#include "controllers/transformconstraint.h"

#include "chunk_fixture.h"
#include "maths.h"
#include "nodehelpers.h"
#include "registry.h"
#include "scene_placements.h"
#include "scene_round_trip.h"

#include <orvane/classdir.h>
#include <orvane/fpublish.h>
#include <orvane/hold.h>
#include <orvane/viewport.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <sstream>
#include <string>

namespace curveiktest {
namespace {

using rigtest::MatrixNear;
using rigtest::PointNear;

class CurveChainObjectTest : public CurveTest {};

Matrix3 LocalTM(Control* c, TimeValue t = 0)
{
    Matrix3 m;
    Interval iv = FOREVER;
    c->GetValue(t, &m, iv, CTRL_RELATIVE);
    return m;
}

TEST_F(CurveChainObjectTest, DescriptorsAnswerTheirIdentity)
{
    ClassDesc2* cd = GetCurveIKChainDesc();
    EXPECT_EQ(cd, Veltrik::RegistryDescGetter(14)());
    EXPECT_FALSE(cd->IsPublic());
    EXPECT_EQ(cd->SuperClassID(), CTRL_MATRIX3_CLASS_ID);
    EXPECT_EQ(cd->ClassID(), CURVEIKCHAIN_CLASS_ID);
    EXPECT_EQ(std::wstring(cd->ClassName()), L"CurveIK Chain");
    EXPECT_EQ(std::wstring(cd->InternalName()), L"CurveIKChain");
    ClassDesc2* kd = GetCurveIKControlDesc();
    EXPECT_EQ(kd, Veltrik::RegistryDescGetter(13)());
    EXPECT_EQ(kd->ClassID(), CURVEIKCONTROL_CLASS_ID);
    EXPECT_EQ(std::wstring(kd->ClassName()), L"CurveIK Control");

    Animatable* a = ip->CreateInstance(CTRL_MATRIX3_CLASS_ID, CURVEIKCHAIN_CLASS_ID);
    auto* chain = AsCurveIKChain(a);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->pblock->GetFloat(CurveIKChain::ci_manual_stretch, 0), 1.0f);
    EXPECT_EQ(chain->pblock->GetInt(CurveIKChain::ci_steps, 0), 16);
    EXPECT_EQ(chain->pblock->GetInt(CurveIKChain::ci_follow_type, 0), 2);
    EXPECT_EQ(chain->pblock->GetInt(CurveIKChain::ci_parent_space, 0), 1);
    EXPECT_NE(chain->GetInterface(CURVEIKCHAIN_INTERFACE_ID), nullptr);
    EXPECT_NE(chain->GetInterface(I_LOCKED), nullptr);
    a->DeleteThis();

    auto* control = new CurveIKControl(FALSE);
    EXPECT_NE(control->GetSubControl(), nullptr);  // a fresh default controller
    EXPECT_FLOAT_EQ(control->pblock->GetFloat(CurveIKControl::cc_squash, 0), 1.0f);
    EXPECT_EQ(control->GetCurveIKChain(), nullptr);
    control->DeleteThis();
}

// The node's own controller becomes the kept controller, set to the identity (no key in animate mode), and goes
// back to the node with the joint's pose relative to the curve.
TEST_F(CurveChainObjectTest, JointsOwnControllerIsSetToIdentityAndGivenBackWithItsPose)
{
    Curve c = MakeCurve({Point3(), Point3(10, 0, 0), Point3(20, 0, 0)}, 0);
    INode* joint = MakeNode(Point3(5, 5, 5));
    Control* own = joint->GetTMController();
    ip->AnimateOn();
    ip->SetTime(4800);
    c.joints = {joint};
    SetJoints(c, c.joints);
    ip->AnimateOff();
    ip->SetTime(0);

    CurveIKControl* control = GetCurveIKControlOfNode(joint);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->GetCurveIKChain(), c.chain);
    EXPECT_EQ(control->GetIndex(), 0);
    EXPECT_EQ(control->GetSubControl(), own);
    EXPECT_FALSE(own->IsAnimated());
    EXPECT_TRUE(MatrixNear(LocalTM(own), Matrix3()));
    EXPECT_TRUE(MatrixNear(LocalTM(own, 4800), Matrix3()));
    // On the curve: one joint without a spread sits at the start.
    EXPECT_TRUE(PointNear(JointPos(c, 0), Point3(0, 0, 0), 1e-3f));
    EXPECT_TRUE(MatrixNear(c.chainNode->GetNodeTM(0), joint->GetNodeTM(0), 1e-4f));

    // Setting the same node again releases and wraps it anew: a new control with percent and squash at their
    // defaults, around its own controller set to the identity again (a hand pose is dropped).
    const float percentDefault = control->pblock->GetFloat(CurveIKControl::cc_percent, 0);
    const float squashDefault = control->pblock->GetFloat(CurveIKControl::cc_squash, 0);
    control->pblock->SetValue(CurveIKControl::cc_percent, 0, 0.5f);
    control->pblock->SetValue(CurveIKControl::cc_squash, 0, 0.25f);
    joint->SetNodeTM(0, TransMatrix(Point3(0, 4, 0)));
    c.chain->pblock->SetValue(CurveIKChain::ci_joints, 0, joint, 0);
    CurveIKControl* rewrapped = GetCurveIKControlOfNode(joint);
    ASSERT_NE(rewrapped, nullptr);
    EXPECT_EQ(rewrapped->GetSubControl(), own);
    EXPECT_EQ(rewrapped->GetIndex(), 0);
    EXPECT_FLOAT_EQ(rewrapped->pblock->GetFloat(CurveIKControl::cc_percent, 0), percentDefault);
    EXPECT_FLOAT_EQ(rewrapped->pblock->GetFloat(CurveIKControl::cc_squash, 0), squashDefault);
    EXPECT_TRUE(MatrixNear(LocalTM(own), Matrix3()));
    EXPECT_TRUE(PointNear(JointPos(c, 0), Point3(0, 0, 0), 1e-3f));
    control = rewrapped;
    control->pblock->SetValue(CurveIKControl::cc_percent, 0, 0.5f);
    control->pblock->SetValue(CurveIKControl::cc_squash, 0, 0.25f);
    EXPECT_TRUE(PointNear(JointPos(c, 0), Point3(10, 0, 0), 1e-3f));

    // Posed off the curve by hand, then another node in its place: the first gets its controller back holding the
    // pose relative to the curve, which it now takes in its own parent space.
    joint->SetNodeTM(0, TransMatrix(Point3(10, 3, 0)));
    const Matrix3 relative = joint->GetNodeTM(0) * Inverse(control->cachedTM);
    EXPECT_TRUE(PointNear(relative.GetTrans(), Point3(0, 3, 0), 1e-3f));
    INode* other = MakeNode(Point3(1, 2, 3));
    c.chain->pblock->SetValue(CurveIKChain::ci_joints, 0, other, 0);
    EXPECT_EQ(joint->GetTMController(), own);
    EXPECT_TRUE(MatrixNear(LocalTM(own), relative, 1e-4f));
    EXPECT_TRUE(MatrixNear(joint->GetNodeTM(0), relative, 1e-4f));
    ASSERT_NE(GetCurveIKControlOfNode(other), nullptr);
    EXPECT_TRUE(MatrixNear(LocalTM(GetCurveIKControlOfNode(other)->GetSubControl()), Matrix3()));

    // Shortening the list releases the removed node, with the identity it was given.
    Control* otherOwn = GetCurveIKControlOfNode(other)->GetSubControl();
    c.chain->pblock->SetCount(CurveIKChain::ci_joints, 0);
    EXPECT_EQ(other->GetTMController(), otherOwn);
    EXPECT_TRUE(PointNear(other->GetNodeTM(0).GetTrans(), Point3()));
}

// A keyed controller is set to the identity without a new key; the joint lands on the curve.
TEST_F(CurveChainObjectTest, KeyedControllerJoinsWithoutANewKey)
{
    Curve c = MakeCurve({Point3(), Point3(10, 0, 0)}, 0);
    INode* joint = MakeNode(Point3());
    ip->AnimateOn();
    ip->SetTime(0);
    joint->SetNodeTM(0, TransMatrix(Point3(1, 1, 1)));
    ip->SetTime(1600);
    joint->SetNodeTM(1600, TransMatrix(Point3(2, 2, 2)));
    ip->SetTime(800);
    Control* own = joint->GetTMController();
    Control* pos = own->GetPositionController();
    ASSERT_NE(pos, nullptr);
    ASSERT_TRUE(pos->IsAnimated());
    const int keys = pos->NumKeys();
    c.joints = {joint};
    SetJoints(c, c.joints);
    ip->AnimateOff();
    EXPECT_EQ(pos->NumKeys(), keys);
    EXPECT_TRUE(PointNear(LocalTM(own, 800).GetTrans(), Point3(), 1e-4f));
    EXPECT_TRUE(PointNear(JointPos(c, 0, 800), Point3(), 1e-3f));
}

// Without its chain node a joint falls back to its kept controller, which holds the pose relative to the curve, in
// its own parent space.
TEST_F(CurveChainObjectTest, DeletedChainNodeLeavesJointsWithTheirPoses)
{
    Curve c = MakeCurve({Point3(), Point3(10, 0, 0), Point3(20, 0, 0)}, 2);
    INode* parent = MakeNode(Point3(0, 0, 100));
    parent->AttachChild(c.joints[1], 0);
    c.joints[0]->SetNodeTM(0, TransMatrix(Point3(1, 2, 0)));
    c.joints[1]->SetNodeTM(0, TransMatrix(Point3(20, -4, 0)));
    const Matrix3 relative0 = LocalTM(GetCurveIKControlOfNode(c.joints[0])->GetSubControl());
    const Matrix3 relative1 = LocalTM(GetCurveIKControlOfNode(c.joints[1])->GetSubControl());
    EXPECT_TRUE(PointNear(relative0.GetTrans(), Point3(1, 2, 0), 1e-3f));
    EXPECT_TRUE(PointNear(relative1.GetTrans(), Point3(0, -4, 0), 1e-3f));

    ip->DeleteNode(c.chainNode);
    EXPECT_EQ(GetCurveIKControlOfNode(c.joints[0])->GetCurveIKChain(), nullptr);
    EXPECT_TRUE(MatrixNear(c.joints[0]->GetNodeTM(0), relative0, 1e-4f));
    EXPECT_TRUE(MatrixNear(c.joints[1]->GetNodeTM(0), relative1 * parent->GetNodeTM(0), 1e-4f));
}

TEST_F(CurveChainObjectTest, UndoOfAddingAJointRestoresTheController)
{
    Curve c = MakeCurve({Point3(), Point3(10, 0, 0)}, 0);
    INode* joint = MakeNode(Point3(0, 7, 0));
    Control* own = joint->GetTMController();
    theHold.Begin();
    c.joints = {joint};
    SetJoints(c, c.joints);
    theHold.Accept(L"Joints");
    ASSERT_NE(GetCurveIKControlOfNode(joint), nullptr);
    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(joint->GetTMController(), own);
    EXPECT_TRUE(PointNear(joint->GetNodeTM(0).GetTrans(), Point3(0, 7, 0)));
    EXPECT_EQ(c.chain->NumJoints(), 0);
    ASSERT_TRUE(theHold.Redo());
    EXPECT_NE(GetCurveIKControlOfNode(joint), nullptr);
    EXPECT_TRUE(PointNear(JointPos(c, 0), Point3(), 1e-3f));
}

// A joint added in an undo step, then replaced outside undo (no record of the swap): after every undo and redo the
// joints table decides which nodes the chain drives. A node it no longer lists has its own controller back, a listed
// joint has its control at its index, and the scene keeps no node driven by a chain that does not list it.
TEST_F(CurveChainObjectTest, JointsSwappedOutsideUndoFollowTheTableAfterUndoAndRedo)
{
    Curve c = MakeCurve({Point3(), Point3(10, 0, 0), Point3(20, 0, 0)}, 2);
    INode* x = MakeNode(Point3(5, 7, 3));
    INode* y = MakeNode(Point3(1, 1, 1));
    Control* yOwn = y->GetTMController();
    IParamBlock2* pb = c.chain->pblock;
    theHold.Begin();
    pb->SetCount(CurveIKChain::ci_joints, 3);
    pb->SetValue(CurveIKChain::ci_joints, 0, x, 2);
    theHold.Accept(L"Add");
    pb->SetValue(CurveIKChain::ci_joints, 0, y, 2);  // outside undo
    ASSERT_EQ(GetCurveIKControlOfNode(x), nullptr);

    auto drivenAsListed = [&](const char* step) {
        SCOPED_TRACE(step);
        for (INode* n : {c.joints[0], c.joints[1], x, y}) {
            CurveIKControl* control = GetCurveIKControlOfNode(n);
            int listedAt = -1;
            for (int i = 0; i < c.chain->NumJoints(); ++i)
                if (c.chain->GetJoint(i) == n)
                    listedAt = i;
            if (listedAt < 0) {
                EXPECT_TRUE(!control || control->GetCurveIKChain() != c.chain) << "a node the chain does not list";
            } else {
                ASSERT_NE(control, nullptr) << "listed at " << listedAt;
                EXPECT_EQ(control->GetCurveIKChain(), c.chain);
                EXPECT_EQ(control->GetIndex(), listedAt);
            }
        }
    };
    ASSERT_TRUE(ip->Undo());
    EXPECT_EQ(c.chain->NumJoints(), 2);
    drivenAsListed("undo");
    EXPECT_EQ(y->GetTMController(), yOwn);
    ASSERT_TRUE(ip->Redo());
    drivenAsListed("redo");
    ASSERT_TRUE(ip->Undo());
    drivenAsListed("undo again");
    EXPECT_EQ(y->GetTMController(), yOwn);
    EXPECT_TRUE(testsupport::SceneRoundTrip());
}

// The joints reordered in one undo step: the hook leaves the node that moves to an index still holding it (the
// second joint, released when its old index takes the first) on its own controller. Undo and redo put back what
// their records hold: the redo gives back that state, not a wrapped joint.
TEST_F(CurveChainObjectTest, RedoOfAJointsEditGivesBackWhatTheEditLeft)
{
    Curve c = MakeCurve({Point3(0, 0, 10), Point3(20, 0, 10), Point3(40, 0, 10)}, 3);
    // Which chain index drives each joint (-1 none) and where it stands.
    auto state = [&] {
        std::vector<std::pair<int, Point3>> s;
        for (INode* j : c.joints) {
            CurveIKControl* control = GetCurveIKControlOfNode(j);
            s.emplace_back(control && control->GetCurveIKChain() == c.chain ? control->GetIndex() : -1,
                           j->GetNodeTM(0).GetTrans());
        }
        return s;
    };
    auto same = [](const std::vector<std::pair<int, Point3>>& a, const std::vector<std::pair<int, Point3>>& b) {
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].first != b[i].first || !PointNear(a[i].second, b[i].second, 1e-3f))
                return ::testing::AssertionFailure() << "joint " << i + 1 << ": index " << a[i].first << " vs "
                                                     << b[i].first;
        return ::testing::AssertionSuccess();
    };
    const auto before = state();
    theHold.Begin();
    SetJoints(c, {c.joints[1], c.joints[0], c.joints[2]});
    theHold.Accept(L"Swap");
    const auto swapped = state();
    ASSERT_EQ(swapped[1].first, -1);
    ASSERT_TRUE(ip->Undo());
    EXPECT_TRUE(same(state(), before));
    ASSERT_TRUE(ip->Redo());
    EXPECT_TRUE(same(state(), swapped));
    ASSERT_TRUE(ip->Undo());
    EXPECT_TRUE(same(state(), before));
    EXPECT_TRUE(testsupport::SceneRoundTrip());
}

// Which chain index drives each node (-1 none) and where it stands.
using DriveState = std::vector<std::pair<int, Point3>>;
DriveState Driven(const Curve& c, const std::vector<INode*>& nodes)
{
    DriveState s;
    for (INode* j : nodes) {
        CurveIKControl* control = GetCurveIKControlOfNode(j);
        s.emplace_back(control && control->GetCurveIKChain() == c.chain ? control->GetIndex() : -1,
                       j->GetNodeTM(0).GetTrans());
    }
    return s;
}
::testing::AssertionResult SameDrive(const DriveState& a, const DriveState& b)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].first != b[i].first || !PointNear(a[i].second, b[i].second, 1e-3f))
            return ::testing::AssertionFailure() << "node " << i + 1 << ": index " << a[i].first << " vs "
                                                 << b[i].first;
    return ::testing::AssertionSuccess();
}

// A step that shortens the joints table, undone: every joint is listed again and driven at its index where it stood,
// through a redo and a second undo, whichever joints the step kept and however it shortened the table.
TEST_F(CurveChainObjectTest, UndoOfAShortenedJointsTableGivesEveryJointBack)
{
    struct Case {
        const char* name;
        std::vector<int> kept;  // empty: the count set to 2
    };
    for (const Case& k : {Case{"first and last", {0, 2}}, Case{"last two", {1, 2}}, Case{"first two", {0, 1}},
                          Case{"count 2", {}}}) {
        SCOPED_TRACE(k.name);
        Curve c = MakeCurve({Point3(0, 0, 10), Point3(20, 0, 10), Point3(40, 0, 10)}, 3);
        const DriveState before = Driven(c, c.joints);
        theHold.Begin();
        if (k.kept.empty()) {
            c.chain->pblock->SetCount(CurveIKChain::ci_joints, 2);
        } else {
            std::vector<INode*> kept;
            for (int i : k.kept)
                kept.push_back(c.joints[static_cast<size_t>(i)]);
            SetJoints(c, kept);
        }
        theHold.Accept(L"Shorten");
        ASSERT_EQ(c.chain->NumJoints(), 2);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            ASSERT_TRUE(ip->Undo());
            ASSERT_EQ(c.chain->NumJoints(), 3);
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(c.chain->GetJoint(i), c.joints[static_cast<size_t>(i)]);
            EXPECT_TRUE(SameDrive(Driven(c, c.joints), before));
            ASSERT_TRUE(ip->Redo());
            EXPECT_EQ(c.chain->NumJoints(), 2);
        }
        ASSERT_TRUE(ip->Undo());
        EXPECT_TRUE(testsupport::SceneRoundTrip());
    }
}

// A joint released outside undo and given its control back by an undo record is no longer marked as released
// outside undo: a later reorder that leaves it on its own controller, undone and redone, leaves it so. And a joint
// left on its own controller by a reorder outside undo stays so through the undo and redo of a later step, whether
// that step lists it before and after or takes it out: the reorder left it listed, so it is not marked, and only a
// marked joint the restored table lists anew is wrapped.
TEST_F(CurveChainObjectTest, UndoAndRedoWrapOnlyJointsTheTableListsAnew)
{
    const std::vector<Point3> curve{Point3(0, 0, 10), Point3(20, 0, 10), Point3(40, 0, 10)};
    {
        SCOPED_TRACE("released, then given back by undo");
        Curve c = MakeCurve(curve, 3);
        INode* spare = MakeNode(Point3(0, 0, 4));
        std::vector<INode*> all = c.joints;
        all.push_back(spare);
        theHold.Begin();
        SetJoints(c, c.joints);
        theHold.Accept(L"Set");
        c.chain->pblock->SetValue(CurveIKChain::ci_joints, 0, spare, 1);  // outside undo
        ASSERT_TRUE(ip->Undo());
        ASSERT_NE(GetCurveIKControlOfNode(c.joints[1]), nullptr);
        theHold.Begin();
        SetJoints(c, {c.joints[1], c.joints[0], c.joints[2]});
        theHold.Accept(L"Swap");
        const DriveState swapped = Driven(c, all);
        ASSERT_EQ(swapped[1].first, -1);
        ASSERT_TRUE(ip->Undo());
        ASSERT_TRUE(ip->Redo());
        EXPECT_TRUE(SameDrive(Driven(c, all), swapped));
    }
    {
        SCOPED_TRACE("reordered outside undo, then a step on another joint");
        Curve c = MakeCurve(curve, 3);
        SetJoints(c, {c.joints[1], c.joints[0], c.joints[2]});  // outside undo: the second joint stays unwrapped
        const DriveState reordered = Driven(c, c.joints);
        ASSERT_EQ(reordered[1].first, -1);
        theHold.Begin();
        c.chain->pblock->SetValue(CurveIKChain::ci_joints, 0, c.joints[2], 2);
        theHold.Accept(L"Set");
        const DriveState stepped = Driven(c, c.joints);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            ASSERT_TRUE(ip->Undo());
            EXPECT_TRUE(SameDrive(Driven(c, c.joints), reordered));
            ASSERT_TRUE(ip->Redo());
            EXPECT_TRUE(SameDrive(Driven(c, c.joints), stepped));
        }
    }
    {
        SCOPED_TRACE("reordered outside undo, then a step that takes the moved joint out");
        Curve c = MakeCurve(curve, 3);
        INode* spare = MakeNode(Point3(0, 0, 4));
        std::vector<INode*> all = c.joints;
        all.push_back(spare);
        SetJoints(c, {c.joints[1], c.joints[0], c.joints[2]});  // outside undo: the second joint stays unwrapped
        const DriveState reordered = Driven(c, all);
        ASSERT_EQ(reordered[1].first, -1);
        theHold.Begin();
        c.chain->pblock->SetValue(CurveIKChain::ci_joints, 0, spare, 0);
        theHold.Accept(L"Set");
        const DriveState stepped = Driven(c, all);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            ASSERT_TRUE(ip->Undo());
            EXPECT_TRUE(SameDrive(Driven(c, all), reordered));
            ASSERT_TRUE(ip->Redo());
            EXPECT_TRUE(SameDrive(Driven(c, all), stepped));
        }
    }
}

// A step's controller records give its joints their controls back whatever the table holds by then: after edits
// made outside undo that left the table shorter than the step's records, the undo or redo still ends with every node
// this chain drives listed at its control's index, and nothing else driven.
::testing::AssertionResult DrivenOnlyAsListed(const Curve& c, const std::vector<INode*>& nodes)
{
    for (INode* n : nodes) {
        CurveIKControl* control = GetCurveIKControlOfNode(n);
        if (!control || control->GetCurveIKChain() != c.chain)
            continue;
        if (c.chain->GetJoint(control->GetIndex()) != n)
            return ::testing::AssertionFailure() << n->GetName() << " driven at " << control->GetIndex()
                                                 << " and not listed there";
    }
    return ::testing::AssertionSuccess();
}

TEST_F(CurveChainObjectTest, ControllerRecordsLeaveNoNodeDrivenUnlistedAfterTheTableShrankOutsideUndo)
{
    struct Case {
        const char* name;
        std::function<void(Curve&, INode* spare)> step;  // in the undo step
        int countOutside;                                // the table's count set outside undo afterwards
    };
    const Case cases[] = {
        {"listed joints set again, table emptied", [&](Curve& c, INode*) { SetJoints(c, c.joints); }, 0},
        {"joint appended, table shortened",
         [&](Curve& c, INode* spare) {
             c.chain->pblock->SetCount(CurveIKChain::ci_joints, 4);
             c.chain->pblock->SetValue(CurveIKChain::ci_joints, 0, spare, 3);
         },
         3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Curve c = MakeCurve({Point3(0, 0, 10), Point3(20, 0, 10), Point3(40, 0, 10)}, 3);
        INode* spare = MakeNode(Point3(0, 0, 4));
        std::vector<INode*> all = c.joints;
        all.push_back(spare);
        theHold.Begin();
        k.step(c, spare);
        theHold.Accept(L"Step");
        c.chain->pblock->SetCount(CurveIKChain::ci_joints, k.countOutside);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            ASSERT_TRUE(ip->Undo());
            EXPECT_TRUE(DrivenOnlyAsListed(c, all));
            ASSERT_TRUE(ip->Redo());
            EXPECT_TRUE(DrivenOnlyAsListed(c, all));
        }
        EXPECT_TRUE(testsupport::SceneRoundTrip());
    }
}

// While the chain's node is out of the scene (its deletion a step of the undo list), scripts and rollouts give the
// joints table nothing: no entry and no count; once the node is back they may again.
TEST_F(CurveChainObjectTest, AChainOutOfTheSceneTakesNoJoints)
{
    Curve c = MakeCurve({Point3(), Point3(10, 0, 0), Point3(20, 0, 0)}, 2);
    INode* x = MakeNode(Point3(5, 5, 5));
    IParamBlock2* pb = c.chain->pblock;
    PB2Value entry;
    entry.r = x;
    EXPECT_TRUE(pb->Validate(CurveIKChain::ci_joints, entry, 2));
    theHold.Begin();
    ip->DeleteNode(c.chainNode);
    theHold.Accept(L"Delete");
    EXPECT_FALSE(pb->Validate(CurveIKChain::ci_joints, entry, 2));
    PB2Value empty;
    EXPECT_FALSE(pb->Validate(CurveIKChain::ci_joints, empty, 1));
    EXPECT_FALSE(pb->SetValueChecked(CurveIKChain::ci_joints, 0, entry, 1));
    EXPECT_EQ(c.chain->GetJoint(1), c.joints[1]);
    EXPECT_EQ(GetCurveIKControlOfNode(x), nullptr);
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(ip->SaveSceneToBytes(bytes, nullptr));
    ASSERT_TRUE(ip->Undo());
    EXPECT_TRUE(pb->Validate(CurveIKChain::ci_joints, entry, 2));
}

TEST_F(CurveChainObjectTest, HandEditsLandRelativeToTheCurveAndLockedOrBoneJointsIgnoreThem)
{
    Curve c = MakeCurve({Point3(), Point3(10, 0, 0), Point3(20, 0, 0)}, 3);
    c.joints[1]->SetNodeTM(0, TransMatrix(Point3(10, 3, 0)));
    EXPECT_TRUE(PointNear(JointPos(c, 1), Point3(10, 3, 0), 1e-3f));
    // Moving the points carries the offset along.
    c.points[1]->SetNodeTM(0, TransMatrix(Point3(10, 0, 4)));
    c.points[0]->SetNodeTM(0, TransMatrix(Point3(0, 0, 4)));
    c.points[2]->SetNodeTM(0, TransMatrix(Point3(20, 0, 4)));
    EXPECT_TRUE(PointNear(JointPos(c, 1), Point3(10, 3, 4), 1e-3f));

    CurveIKControl* control = GetCurveIKControlOfNode(c.joints[2]);
    control->SetLocked(true);
    c.joints[2]->SetNodeTM(0, TransMatrix(Point3(0, 9, 9)));
    EXPECT_TRUE(PointNear(JointPos(c, 2), Point3(20, 0, 4), 1e-3f));
    control->SetLocked(false);
    c.joints[0]->SetBoneNodeOnOff(TRUE, 0);
    c.joints[0]->SetNodeTM(0, TransMatrix(Point3(0, 9, 9)));
    EXPECT_TRUE(PointNear(JointPos(c, 0), Point3(0, 0, 4), 1e-3f));
}

TEST_F(CurveChainObjectTest, SceneFileKeepsChainJointsAndTheirPoses)
{
    Curve c = MakeCurve({Point3(), Point3(10, 0, 0), Point3(20, 5, 0)}, 0, kSmooth);
    INode* joint = MakeNode(Point3(4, 4, 4));
    joint->SetName(L"Joint");
    c.chainNode->SetName(L"Chain");
    c.joints = {joint};
    SetJoints(c, c.joints);
    SetPercent(c, 0, 0.5f);
    c.chain->SetTwist(1, 0.3f);
    // Posed off the curve by hand.
    joint->SetNodeTM(0, joint->GetNodeTM(0) * TransMatrix(Point3(0, 0, 2)));
    const Matrix3 relative = LocalTM(GetCurveIKControlOfNode(joint)->GetSubControl());
    c.chain->SetLocked(true);
    GetCurveIKControlOfNode(joint)->SetLocked(true);
    const Matrix3 before = joint->GetNodeTM(0);

    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(ip->SaveSceneToBytes(bytes));
    ip->ResetScene();
    ASSERT_TRUE(ip->LoadSceneFromBytes(bytes));
    INode* chainNode = ip->GetINodeByName(L"Chain");
    ASSERT_NE(chainNode, nullptr);
    CurveIKChain* chain = AsCurveIKChain(chainNode->GetTMController());
    ASSERT_NE(chain, nullptr);
    EXPECT_TRUE(chain->GetLocked());
    EXPECT_EQ(chain->NumPoints(), 3);
    EXPECT_NEAR(chain->GetTwist(1), 0.3f, 1e-6f);
    INode* j = ip->GetINodeByName(L"Joint");
    ASSERT_EQ(chain->GetJoint(0), j);
    CurveIKControl* control = GetCurveIKControlOfNode(j);
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(control->GetLocked());
    EXPECT_TRUE(MatrixNear(j->GetNodeTM(0), before, 1e-3f));
    // Leaving the chain gives the joint its pose relative to the curve.
    chain->pblock->SetCount(CurveIKChain::ci_joints, 0);
    EXPECT_TRUE(MatrixNear(j->GetNodeTM(0), relative, 1e-4f));
}

// Files of older versions can hold a chunk 0x10 in a joint control (a base its kept controller was applied
// relative to): it is skipped, and the joint is placed by the curve and its kept controller alone.
TEST_F(CurveChainObjectTest, OlderControlChunkIsSkippedOnLoading)
{
    Curve c = MakeCurve({Point3(), Point3(10, 0, 0)}, 1);
    CurveIKControl* control = GetCurveIKControlOfNode(c.joints[0]);
    const Matrix3 onCurve = c.joints[0]->GetNodeTM(0);
    const float base[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 7, 8, 9};
    EXPECT_EQ(chunktest::LoadChunks(control, {chunktest::DataChunk(0, std::uint8_t{1}), chunktest::DataChunk(0x10, base)}), IO_OK);
    EXPECT_TRUE(control->GetLocked());
    control->NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
    EXPECT_TRUE(MatrixNear(c.joints[0]->GetNodeTM(0), onCurve, 1e-5f));
    // Saving writes the lock flag alone.
    IOResult saved = IO_ERROR;
    const std::vector<chunktest::Chunk> chunks = chunktest::SaveChunks(control, &saved);
    EXPECT_EQ(saved, IO_OK);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].id, 0);
    EXPECT_EQ(chunks[0].data, std::vector<std::uint8_t>{1});
    // A damaged lock chunk is still refused.
    EXPECT_NE(chunktest::LoadChunks(control, {chunktest::Chunk{}}), IO_OK);  // no byte
}

TEST_F(CurveChainObjectTest, ClonesShareJointsAndKeepTheKeptController)
{
    Curve c = MakeCurve({Point3(), Point3(10, 0, 0)}, 0);
    INode* joint = MakeNode(Point3(2, 3, 4));
    c.joints = {joint};
    SetJoints(c, c.joints);
    joint->SetNodeTM(0, TransMatrix(Point3(2, 3, 4)));  // posed off the curve (at the origin)
    CurveIKControl* control = GetCurveIKControlOfNode(joint);
    {
        DefaultRemapDir remap;
        auto* copy = static_cast<CurveIKControl*>(remap.CloneRef(static_cast<Control*>(control)));
        remap.Backpatch();
        ASSERT_NE(copy, nullptr);
        ASSERT_NE(copy->GetSubControl(), nullptr);
        EXPECT_NE(copy->GetSubControl(), control->GetSubControl());
        EXPECT_TRUE(MatrixNear(LocalTM(copy->GetSubControl()), LocalTM(control->GetSubControl())));
        EXPECT_FALSE(MatrixNear(LocalTM(copy->GetSubControl()), Matrix3()));
        EXPECT_EQ(copy->GetCurveIKChain(), c.chain);
        copy->DeleteThis();
    }
    {
        DefaultRemapDir remap;
        auto* copy = static_cast<CurveIKChain*>(remap.CloneRef(static_cast<Control*>(c.chain)));
        remap.Backpatch();
        INode* holder = MakeNode(Point3());
        holder->SetTMController(copy);
        EXPECT_EQ(copy->GetJoint(0), joint);
        EXPECT_EQ(copy->NumPoints(), 2);
        EXPECT_EQ(GetCurveIKControlOfNode(joint)->GetCurveIKChain(), c.chain);
    }
}

// ================================================================ what is shown after an edit
using testsupport::Placements;

Placements Shown(TimeValue t) { return testsupport::PlacementsAt(t); }

// What the same scene gives with every cache dropped, as after a reload: each chain evaluates anew and each node
// asks its controller again.
Placements Fresh(TimeValue t)
{
    INodeTab nodes;
    CollectAllSceneNodes(nodes);
    for (int i = 0; i < nodes.Count(); ++i)
        if (CurveIKChain* chain = AsCurveIKChain(nodes[i]->GetTMController()))
            chain->cacheDirty = 1;
    for (int i = 0; i < nodes.Count(); ++i)
        nodes[i]->InvalidateTM();
    return Shown(t);
}

::testing::AssertionResult Same(const Placements& shown, const Placements& other, float tol = 1e-3f)
{
    return testsupport::SamePlacements(shown, other, tol);
}

class CurveChainFollowTest : public CurveTest {
protected:
    // Five joints on a straight curve of 40 units through three corner points, percents 0, 25, 50, 75 and 100;
    // the first joint under a node R (the chain space), the joints not linked to each other.
    Curve MakeSpine()
    {
        Curve c = MakeCurve({Point3(), Point3(20, 0, 0), Point3(40, 0, 0)}, 5);
        R = MakeNode(Point3(0, 0, 0));
        R->SetName(L"R");
        R->AttachChild(c.joints[0], 1);
        c.chainNode->SetName(L"Chain");
        for (size_t i = 0; i < c.points.size(); ++i)
            c.points[i]->SetName((L"P" + std::to_wstring(i)).c_str());
        for (size_t j = 0; j < c.joints.size(); ++j)
            c.joints[j]->SetName((L"J" + std::to_wstring(j)).c_str());
        return c;
    }
    static void InOneStep(const std::function<void()>& edit)
    {
        theHold.Begin();
        edit();
        theHold.Accept(L"Edit");
        OrvaneSDK::FlushDeferredDeletions();
    }
    static void Delete(INode* node)
    {
        InOneStep([&] {
            INodeTab nodes;
            nodes.Append(1, &node);
            GetCOREInterface()->DeleteNodes(nodes, true, false);
        });
    }
    INode* R = nullptr;
};

// The chain node stands on the last joint: a new percent of that joint takes it along at once.
TEST_F(CurveChainFollowTest, ChainNodeStaysOnTheLastJoint)
{
    Curve c = MakeSpine();
    Shown(0);
    EXPECT_TRUE(PointNear(c.chainNode->GetNodeTM(0).GetTrans(), Point3(40, 0, 0), 1e-3f));
    SetPercent(c, 4, 0.5f);
    EXPECT_TRUE(PointNear(JointPos(c, 4), Point3(20, 0, 0), 1e-3f));
    EXPECT_TRUE(MatrixNear(c.chainNode->GetNodeTM(0), c.joints[4]->GetNodeTM(0), 1e-4f));
    // Each joint in turn, read after every edit as a viewport reads them.
    for (int j = 0; j < 5; ++j) {
        SetPercent(c, j, 0.1f * static_cast<float>(j) + 0.05f);
        EXPECT_TRUE(Same(Shown(0), Fresh(0))) << "joint " << j;
        EXPECT_TRUE(MatrixNear(c.chainNode->GetNodeTM(0), c.joints[4]->GetNodeTM(0), 1e-4f)) << "joint " << j;
    }
}

// With the point rotations off the joints take the chain space's rotation: the first joint's parent's. Turning that
// parent, or deleting it (and undoing and redoing that), turns every joint and the chain node at once.
TEST_F(CurveChainFollowTest, JointsFollowTheFirstJointsParent)
{
    Curve c = MakeSpine();
    c.chain->pblock->SetValue(CurveIKChain::ci_use_points_rotation, 0, FALSE);
    Shown(0);
    const Matrix3 before = c.joints[2]->GetNodeTM(0);
    // A quarter turn about the curve's line (X) rolls every joint (about Z alone the joints, which aim along the
    // line, would stand as before).
    InOneStep([&] { R->SetNodeTM(0, RotateXMatrix(kVeltrikPi / 2.0f)); });
    const Placements turned = Shown(0);
    EXPECT_FALSE(MatrixNear(c.joints[2]->GetNodeTM(0), before, 1e-3f));
    EXPECT_TRUE(Same(turned, Fresh(0))) << "turned";
    Delete(R);
    EXPECT_TRUE(Same(Shown(0), Fresh(0))) << "deleted";
    EXPECT_TRUE(MatrixNear(c.joints[2]->GetNodeTM(0), before, 1e-3f));
    ASSERT_TRUE(theHold.Undo());
    EXPECT_TRUE(Same(Shown(0), Fresh(0))) << "undone";
    EXPECT_TRUE(Same(Shown(0), turned)) << "undone";
    ASSERT_TRUE(theHold.Redo());
    EXPECT_TRUE(Same(Shown(0), Fresh(0))) << "redone";
    ASSERT_TRUE(theHold.Undo());
    const Placements shown = Shown(0);
    ASSERT_TRUE(testsupport::SceneRoundTrip());
    EXPECT_TRUE(Same(shown, Shown(0))) << "reloaded";
}

// With the first joint's parent as the chain space, the solve reads that parent: a link or constraint that would make
// it follow what the chain makes (the chain node, a node under it, a joint) is refused, whether the first joint or its
// parent is linked. Without that space the first joint may hang under the chain node; switching the space on then
// reads such a parent as none, so every node reads the same whatever was read first, and after a save and load.
TEST_F(CurveChainFollowTest, AChainSpaceThatWouldFollowTheChainIsRefusedOrReadAsNone)
{
    struct Case {
        const char* what;
        std::function<bool(Curve& c, INode* underChain)> edit;
    };
    const Case cases[] = {
        {"first joint under the chain node", [](Curve& c, INode*) { return c.chainNode->AttachChild(c.joints[0], 1) != FALSE; }},
        {"first joint under a node under it", [](Curve& c, INode* u) { return u->AttachChild(c.joints[0], 1) != FALSE; }},
        {"first joint under another joint", [](Curve& c, INode*) { return c.joints[3]->AttachChild(c.joints[0], 1) != FALSE; }},
        {"its parent under the chain node", [this](Curve& c, INode*) { return c.chainNode->AttachChild(R, 1) != FALSE; }},
        {"its parent constrained to the chain node",
         [this](Curve& c, INode*) {
             auto* tc = new TransformConstraint(FALSE);
             EXPECT_TRUE(R->SetTMController(tc));
             return tc->AppendTarget(c.chainNode, 100.0f) != FALSE;
         }},
        {"its parent constrained to a joint",
         [this](Curve& c, INode*) {
             auto* tc = new TransformConstraint(FALSE);
             EXPECT_TRUE(R->SetTMController(tc));
             return tc->AppendTarget(c.joints[2], 100.0f) != FALSE;
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Curve c = MakeSpine();
        INode* under = MakeNode(Point3(3, 3, 0), c.chainNode);
        const Placements before = Shown(0);
        EXPECT_FALSE(k.edit(c, under));
        EXPECT_EQ(c.joints[0]->GetParentNode(), R);
        EXPECT_TRUE(Same(Fresh(0), before));
    }
    // Without the parent's space the link is taken; the space switched on afterwards reads that parent as none.
    Curve c = MakeSpine();
    c.chain->pblock->SetValue(CurveIKChain::ci_use_points_rotation, 0, FALSE);
    c.chain->pblock->SetValue(CurveIKChain::ci_parent_space, 0, 0);
    InOneStep([&] { c.chainNode->SetNodeTM(0, RotateZMatrix(0.7f) * TransMatrix(Point3(4, 5, 0))); });
    const Placements worldSpace = Fresh(0);
    ASSERT_TRUE(c.chainNode->AttachChild(c.joints[0], 1));
    EXPECT_TRUE(Same(Fresh(0), worldSpace));
    c.chain->pblock->SetValue(CurveIKChain::ci_parent_space, 0, 1);
    // Read from the chain node first, and from the last joint first: the same places, those of no parent.
    const Matrix3 chainFirst = c.chainNode->GetNodeTM(0);
    const Placements shown = Shown(0);
    EXPECT_TRUE(Same(shown, worldSpace));
    c.chain->cacheDirty = 1;
    for (INode* n : c.joints)
        n->InvalidateTM();
    c.chainNode->InvalidateTM();
    EXPECT_TRUE(MatrixNear(c.joints[4]->GetNodeTM(0), chainFirst, 1e-4f));
    EXPECT_TRUE(Same(Shown(0), shown));
    EXPECT_TRUE(PointNear(c.chainNode->GetNodeTM(0).GetTrans(), Point3(40, 0, 0), 1e-3f));
    ASSERT_TRUE(testsupport::SceneRoundTrip());
    EXPECT_TRUE(Same(Shown(0), shown)) << "reloaded";
}

// A step that tries to link the first joint under the chain node (refused: the chain reads that joint's parent) and
// then deletes nodes the curve is made of. Undoing it brings the nodes back and puts the first joint back where it
// stood as the step began; the chain must place it against the curve those nodes give again, not against the one the
// step left. Each row: after the undo every node stands as read before the step (live, read anew, after a redo and a
// second undo, after a save and load), after the redo as read after the step; a row may change the last joint's
// percent outside undo between the step and the undo (the chain evaluates anew with it) and set it back after the
// undo.
TEST_F(CurveChainFollowTest, UndoOfAStepThatDeletedCurveNodesGivesBackTheStateBeforeIt)
{
    struct Row {
        const char* what;
        std::function<std::vector<INode*>(const Curve&, INode* tangent)> deleted;
        bool percentBetween;
    };
    const Row rows[] = {
        {"one curve point", [](const Curve& c, INode*) { return std::vector<INode*>{c.points[1]}; }, false},
        {"two curve points", [](const Curve& c, INode*) { return std::vector<INode*>{c.points[2], c.points[0]}; },
         false},
        {"every curve point", [](const Curve& c, INode*) { return c.points; }, false},
        {"a tangent node", [](const Curve&, INode* t) { return std::vector<INode*>{t}; }, false},
        {"a curve point and its tangent node",
         [](const Curve& c, INode* t) { return std::vector<INode*>{c.points[1], t}; }, false},
        {"the chain node", [](const Curve& c, INode*) { return std::vector<INode*>{c.chainNode}; }, false},
        {"one curve point, a percent set outside undo between",
         [](const Curve& c, INode*) { return std::vector<INode*>{c.points[1]}; }, true},
    };
    const TimeValue frames[] = {0, 20};
    auto read = [&](bool fresh) {
        std::vector<Placements> at;
        for (TimeValue t : frames)
            at.push_back(fresh ? Fresh(t) : Shown(t));
        return at;
    };
    auto same = [&](const std::vector<Placements>& a, const std::vector<Placements>& b) {
        for (size_t i = 0; i < a.size(); ++i)
            if (::testing::AssertionResult r = Same(a[i], b[i]); !r)
                return r << " (frame " << frames[i] << ")";
        return ::testing::AssertionSuccess();
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        OrvaneSDK::ResetScene();
        theHold.Reset();
        theHold.ClearUndoBuffer();
        // Four joints on a bent curve; the middle point a Bezier corner with tangent nodes. The first joint stands
        // off the origin and turned, so a placement against another curve shows.
        Curve c = MakeCurve({Point3(6, 2, 0), Point3(20, 8, 0), Point3(36, -3, 4)}, 4);
        INode* in = MakeNode(Point3(14, 12, 0));
        INode* out = MakeNode(Point3(27, 11, 2));
        c.chain->SetPointType(1, kBezierCorner);
        c.chain->SetInTangent(1, in);
        c.chain->SetOutTangent(1, out);
        theHold.ClearUndoBuffer();
        INode* j0 = c.joints[0];
        const std::vector<Placements> before = read(false);
        const Matrix3 kept = LocalTM(GetCurveIKControlOfNode(j0)->GetSubControl());

        const std::vector<INode*> deleted = row.deleted(c, out);
        InOneStep([&] {
            EXPECT_FALSE(c.chainNode->AttachChild(j0, 1));
            INodeTab nodes;
            for (INode* n : deleted)
                nodes.Append(1, &n);
            ip->DeleteNodes(nodes, true, false);
        });
        EXPECT_EQ(j0->GetParentNode(), ip->GetRootNode());
        const std::vector<Placements> after = read(false);
        if (row.percentBetween) {
            SetPercent(c, 3, 0.8f);
            read(false);
        }

        ASSERT_TRUE(theHold.Undo());
        if (row.percentBetween)
            SetPercent(c, 3, 1.0f);
        EXPECT_TRUE(same(read(false), before)) << "undone";
        EXPECT_TRUE(same(read(true), before)) << "undone, read anew";
        EXPECT_TRUE(MatrixNear(LocalTM(GetCurveIKControlOfNode(j0)->GetSubControl()), kept, 1e-4f)) << "kept pose";
        ASSERT_TRUE(theHold.Redo());
        EXPECT_TRUE(same(read(false), after)) << "redone";
        EXPECT_TRUE(same(read(true), after)) << "redone, read anew";
        ASSERT_TRUE(theHold.Undo());
        EXPECT_TRUE(same(read(false), before)) << "undone again";
        ASSERT_TRUE(testsupport::SceneRoundTrip());
        EXPECT_TRUE(same(read(false), before)) << "undone, saved and loaded";
    }
}

// A small generator of its own: the same steps on every platform.
struct Steps {
    std::uint32_t state;
    explicit Steps(std::uint32_t seed) : state(seed * 2654435761u + 12345u) {}
    int Below(int n)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return n > 0 ? static_cast<int>(state % static_cast<std::uint32_t>(n)) : 0;
    }
    float Between(float lo, float hi) { return lo + (hi - lo) * static_cast<float>(Below(1001)) / 1000.0f; }
};

// Random edits of percents (the joints' and the chain's), of the curve, of the chain space (the first joint's
// parent turned, another parent space), deletions of any node, undos and redos; every node read after each step
// as a viewport reads them. What is shown is what the scene gives with every cache dropped, after each step, and
// at the end what it gives after undoing and redoing everything and after a save and load.
TEST_F(CurveChainFollowTest, ShownMatchesAFreshEvaluationThroughEditsDeletionsUndoAndRedo)
{
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        OrvaneSDK::ResetScene();
        theHold.Reset();
        theHold.ClearUndoBuffer();
        Curve c = MakeSpine();
        INode* other = MakeNode(Point3(5, 5, 0));
        other->SetName(L"Space");
        c.chain->pblock->SetValue(CurveIKChain::ci_use_points_rotation, 0, seed % 2 ? FALSE : TRUE);
        theHold.ClearUndoBuffer();
        Steps random(seed);
        Shown(0);
        auto find = [](const std::wstring& name) { return GetCOREInterface()->GetINodeByName(name.c_str()); };
        for (int s = 0; s < 40; ++s) {
            const int op = random.Below(9);
            const int which = random.Below(5);
            std::string what;
            if (op == 0) {
                what = "joint percent";
                if (INode* j = find(L"J" + std::to_wstring(which)))
                    if (CurveIKControl* control = GetCurveIKControlOfNode(j))
                        InOneStep([&] {
                            control->pblock->SetValue(CurveIKControl::cc_percent, 0, random.Between(-0.2f, 1.2f));
                        });
            } else if (op == 1) {
                what = "point moved";
                if (INode* p = find(L"P" + std::to_wstring(which % 3))) {
                    const Point3 to(random.Between(-5, 45), random.Between(-10, 10), random.Between(-10, 10));
                    InOneStep([&] { p->SetNodeTM(0, TransMatrix(to)); });
                }
            } else if (op == 2) {
                what = "chain space turned";
                if (INode* r = find(L"R")) {
                    Matrix3 m = RotateZMatrix(random.Between(-3, 3)) * RotateXMatrix(random.Between(-1, 1));
                    m.SetTrans(Point3(random.Between(-5, 5), 0, random.Between(-5, 5)));
                    InOneStep([&] { r->SetNodeTM(0, m); });
                }
            } else if (op == 3) {
                what = "chain parameters";
                if (INode* n = find(L"Chain"))
                    if (CurveIKChain* chain = AsCurveIKChain(n->GetTMController()))
                        InOneStep([&] {
                            IParamBlock2* pb = chain->pblock;
                            pb->SetValue(CurveIKChain::ci_percent, 0, random.Between(-0.3f, 0.3f));
                            pb->SetValue(CurveIKChain::ci_parent_space, 0, which % 3);
                            pb->SetValue(CurveIKChain::ci_parent_space_node, 0, find(L"Space"));
                        });
            } else if (op < 7) {
                what = "deletion";
                INodeTab all;
                CollectAllSceneNodes(all);
                std::vector<INode*> nodes;
                for (int i = 0; i < all.Count(); ++i)
                    if (!all[i]->IsRootNode())
                        nodes.push_back(all[i]);
                if (!nodes.empty())
                    Delete(nodes[static_cast<size_t>(random.Below(static_cast<int>(nodes.size())))]);
            } else if (op == 7) {
                what = "undo";
                theHold.Undo();
            } else {
                what = "redo";
                theHold.Redo();
            }
            EXPECT_TRUE(Same(Shown(0), Fresh(0))) << "step " << s << ", " << what;
        }
        const Placements shown = Shown(0);
        int undone = 0;
        while (theHold.CanUndo() && theHold.Undo())
            ++undone;
        Shown(0);
        for (int i = 0; i < undone; ++i)
            theHold.Redo();
        EXPECT_TRUE(Same(shown, Shown(0))) << "after undoing and redoing everything";
        ASSERT_TRUE(testsupport::SceneRoundTrip());
        EXPECT_TRUE(Same(shown, Shown(0))) << "after a save and load";
    }
}

// ================================================================ the point-list interface
class CurvePointListTest : public CurveTest {};

TEST_F(CurvePointListTest, AddPointDefaultsAndUndoSteps)
{
    Curve c = MakeCurve({}, 0);
    INode* p = MakeNode(Point3(1, 0, 0));
    auto* fpi = dynamic_cast<FPInterface*>(c.chain->GetInterface(CURVEIKCHAIN_INTERFACE_ID));
    ASSERT_NE(fpi, nullptr);
    FPValue result;
    FPParams args{FPValue(TYPE_INODE, p)};
    FPInterfaceDesc* desc = c.chain->GetDesc();
    ASSERT_NE(desc, nullptr);
    // Keyword defaults come from the description: Smooth, no tangents, no twist, 100 %, tangent nodes on.
    const FPFunctionDef* def = desc->GetFunction(ICurveIKChain::kAddPoint);
    ASSERT_NE(def, nullptr);
    for (size_t k = 1; k < def->params.size(); ++k)
        args.Add(def->params[k].defaultValue);
    EXPECT_EQ(fpi->Invoke(ICurveIKChain::kAddPoint, 0, result, &args), FPS_OK);
    EXPECT_TRUE(result.GetBool());
    EXPECT_EQ(c.chain->NumPoints(), 1);
    EXPECT_EQ(c.chain->GetPointType(0), kSmooth);
    EXPECT_EQ(c.chain->GetInTangent(0), nullptr);
    EXPECT_FLOAT_EQ(c.chain->GetAmplitude(0), 1.0f);
    EXPECT_TRUE(c.chain->GetUseTangentNodes(0));
    EXPECT_TRUE(PointNear(c.chain->pblock->GetPoint3(CurveIKChain::ci_inner_out_tangents, 0, 0), Point3()));
    EXPECT_EQ(std::wstring(theHold.UndoLabel()), L"Curve IK Change");
    EXPECT_EQ(fpi->Invoke(99, 0, result, &args), FPS_NO_SUCH_FUNCTION);

    // Every point-list edit is one undo step.
    const int steps = theHold.NumUndoEntries();
    c.chain->AddPoint(MakeNode(Point3(5, 0, 0)), kBezierCorner, nullptr, nullptr, 0.0f, 1.0f, false);
    c.chain->MovePointUp(1);
    c.chain->RemovePoint(0);
    EXPECT_EQ(theHold.NumUndoEntries(), steps + 3);
    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(c.chain->NumPoints(), 2);
    EXPECT_EQ(c.chain->GetPoint(1), p);
    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(c.chain->GetPoint(0), p);
    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(c.chain->NumPoints(), 1);

    // Tangent edits and the reset of all tangents are steps of their own too.
    INode* out = MakeNode(Point3(2, 0, 0));
    EXPECT_TRUE(c.chain->SetOutTangent(0, out));
    EXPECT_EQ(std::wstring(theHold.UndoLabel()), L"Curve IK Change");
    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(c.chain->GetOutTangent(0), nullptr);
    c.chain->AddPoint(MakeNode(Point3(8, 6, 0)), kBezierCorner, nullptr, nullptr, 0.0f, 1.0f, false);
    SetJoints(c, {MakeNode(Point3())});  // tangents are computed only while the chain has joints
    c.chain->pblock->SetValue(CurveIKChain::ci_inner_out_tangents, 0, Point3(0, 0, 9), 1);
    c.chain->ResetTangents();
    EXPECT_EQ(std::wstring(theHold.UndoLabel()), L"Curve IK Change");
    EXPECT_FALSE(PointNear(c.chain->pblock->GetPoint3(CurveIKChain::ci_inner_out_tangents, 0, 1), Point3(0, 0, 9)));
    ASSERT_TRUE(theHold.Undo());
    EXPECT_TRUE(PointNear(c.chain->pblock->GetPoint3(CurveIKChain::ci_inner_out_tangents, 0, 1), Point3(0, 0, 9)));
}

TEST_F(CurvePointListTest, BezierCornerWithoutNodesGetsTangentsFromItsNeighbours)
{
    Curve c = MakeCurve({Point3(), Point3(10, 0, 0)}, 2);
    INode* p = MakeNode(Point3(20, 10, 0));
    c.chain->AddPoint(p, kBezierCorner, nullptr, nullptr, 0.0f, 1.0f, false);
    // The last point: its in handle is the end handle toward the point before, bent by the one before that; its
    // out handle one unit along X. Both are stored in the point's frame.
    const Point3 in = c.chain->pblock->GetPoint3(CurveIKChain::ci_inner_in_tangents, 0, 2);
    const Point3 expected = EndTangentFromThreePoints(Point3(20, 10, 0), Point3(10, 0, 0), Point3()) -
                            Point3(20, 10, 0);
    EXPECT_TRUE(PointNear(in, expected, 1e-3f));
    EXPECT_TRUE(PointNear(c.chain->pblock->GetPoint3(CurveIKChain::ci_inner_out_tangents, 0, 2), Point3(1, 0, 0)));
}

// SetTwist takes an angle (scripts give degrees); GetTwist answers the stored radians as a plain float, so a script
// reads back radians (tests/scripts/curveik.ms).
TEST_F(CurvePointListTest, TwistIsGivenAsAnAngleAndReadBackInRadians)
{
    Curve c = MakeCurve({Point3(), Point3(10, 0, 0)}, 0);
    EXPECT_TRUE(c.chain->SetTwist(0, 45.0f * 0.017453292f));
    EXPECT_NEAR(c.chain->GetTwist(0), 0.785398f, 1e-5f);
    EXPECT_FALSE(c.chain->SetTwist(2, 1.0f));
    EXPECT_FLOAT_EQ(c.chain->GetTwist(-1), 0.0f);
    FPInterfaceDesc* desc = c.chain->GetDesc();
    EXPECT_EQ(desc->GetFunction(ICurveIKChain::kSetTwist)->params[1].type, TYPE_ANGLE);
    const FPFunctionDef* def = desc->GetFunction(ICurveIKChain::kGetTwist);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->result_type, TYPE_FLOAT);
    auto* fpi = dynamic_cast<FPInterface*>(c.chain->GetInterface(CURVEIKCHAIN_INTERFACE_ID));
    ASSERT_NE(fpi, nullptr);
    FPValue result;
    FPParams args{FPValue(TYPE_INDEX, 0)};
    EXPECT_EQ(fpi->Invoke(ICurveIKChain::kGetTwist, 0, result, &args), FPS_OK);
    EXPECT_EQ(result.type, TYPE_FLOAT);
    EXPECT_NEAR(result.GetFloat(), 0.785398f, 1e-5f);
}

// Moving points keeps animated items whole: an animated twist swaps with a plain one and both keep their values.
TEST_F(CurvePointListTest, MovingPointsKeepsAnimatedAndPlainValues)
{
    Curve c = MakeCurve({Point3(), Point3(10, 0, 0), Point3(20, 0, 0)}, 0);
    c.chain->SetTwist(1, 0.5f);
    ip->AnimateOn();
    ip->SetTime(4800);
    c.chain->SetTwist(0, 1.0f);
    ip->AnimateOff();
    ip->SetTime(0);
    const int twistIndex = c.chain->pblock->IDtoIndex(CurveIKChain::ci_points_twist);
    ASSERT_NE(c.chain->pblock->GetController(twistIndex, 0), nullptr);
    const float animatedAt1s = c.chain->pblock->GetFloat(CurveIKChain::ci_points_twist, 4800, 0);

    ASSERT_TRUE(c.chain->MovePointDown(0));
    EXPECT_EQ(c.chain->GetPoint(0), c.points[1]);
    EXPECT_EQ(c.chain->GetPoint(1), c.points[0]);
    EXPECT_EQ(c.chain->currentPoint, 1);
    EXPECT_FLOAT_EQ(c.chain->pblock->GetFloat(CurveIKChain::ci_points_twist, 0, 0), 0.5f);
    EXPECT_EQ(c.chain->pblock->GetController(twistIndex, 0), nullptr);
    EXPECT_NE(c.chain->pblock->GetController(twistIndex, 1), nullptr);
    EXPECT_FLOAT_EQ(c.chain->pblock->GetFloat(CurveIKChain::ci_points_twist, 4800, 1), animatedAt1s);

    ASSERT_TRUE(c.chain->MovePointUp(1));
    EXPECT_EQ(c.chain->GetPoint(0), c.points[0]);
    EXPECT_FLOAT_EQ(c.chain->pblock->GetFloat(CurveIKChain::ci_points_twist, 0, 1), 0.5f);
    EXPECT_FLOAT_EQ(c.chain->pblock->GetFloat(CurveIKChain::ci_points_twist, 4800, 0), animatedAt1s);
    EXPECT_FALSE(c.chain->MovePointUp(0));
    EXPECT_FALSE(c.chain->MovePointDown(2));
}

TEST_F(CurvePointListTest, InvalidIndicesAndClosedChains)
{
    Curve c = MakeCurve({Point3(), Point3(10, 0, 0), Point3(10, 10, 0)}, 1);
    c.chain->SetPointType(0, kBezier);
    EXPECT_EQ(c.chain->GetPointType(3), -1);
    EXPECT_TRUE(c.chain->GetUseTangentNodes(7));
    EXPECT_EQ(c.chain->GetPoint(3), nullptr);
    EXPECT_FALSE(c.chain->RemovePoint(3));
    c.chain->pblock->SetValue(CurveIKChain::ci_closed_loop, 0, TRUE);
    c.chain->Update(0);
    EXPECT_EQ(c.chain->GetPointType(3), kBezier);
    EXPECT_EQ(c.chain->GetPointType(-1), kCorner);
    EXPECT_EQ(c.chain->GetPoint(3), nullptr);

    // An empty closed chain answers without wrapping by zero.
    Curve empty = MakeCurve({}, 2);
    empty.chain->pblock->SetValue(CurveIKChain::ci_closed_loop, 0, TRUE);
    empty.chain->Update(0);
    EXPECT_EQ(empty.chain->GetPointType(0), -1);
    EXPECT_TRUE(empty.chain->GetUseTangentNodes(4));
    EXPECT_FALSE(empty.chain->RemovePoint(0));
    EXPECT_TRUE(Finite(empty.joints[1]->GetNodeTM(0)));

    // Removing the last point leaves the current point at the removed index.
    ASSERT_TRUE(c.chain->RemovePoint(2));
    EXPECT_EQ(c.chain->currentPoint, 2);
}

TEST_F(CurvePointListTest, DisplayDrawsTheCurveAndSelectedTangents)
{
    Curve c = MakeCurve({Point3(), Point3(10, 0, 0), Point3(20, 0, 0)}, 0, kBezierCorner);
    INode* out = MakeNode(Point3(3, 3, 0));
    c.chain->SetOutTangent(0, out);
    ViewExp vpt;
    GraphicsWindow* gw = vpt.getGW();
    // display_curve 1: only while the chain node or a point is selected; tangents 2: always.
    gw->clearRecording();
    c.chain->Display(0, c.chainNode, &vpt, 0);
    ASSERT_EQ(gw->getRecording().size(), 1u);
    EXPECT_EQ(gw->getRecording()[0].world.size(), 2u);
    ip->SelectNode(c.points[1], 1);
    gw->clearRecording();
    c.chain->Display(0, c.chainNode, &vpt, 0);
    ASSERT_EQ(gw->getRecording().size(), 2u);
    EXPECT_GT(gw->getRecording()[0].world.size(), 3u);
    // Tangent lines when selected only.
    c.chain->pblock->SetValue(CurveIKChain::ci_display_tangents, 0, 1);
    gw->clearRecording();
    c.chain->Display(0, c.chainNode, &vpt, 0);
    EXPECT_EQ(gw->getRecording().size(), 1u);
    Box3 box;
    c.chain->GetWorldBoundBox(0, c.chainNode, &vpt, box);
    EXPECT_TRUE(box.Contains(Point3(20, 0, 0)));
    EXPECT_TRUE(box.Contains(Point3(3, 3, 0)));
}

}  // namespace
}  // namespace curveiktest
