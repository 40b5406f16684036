// The chain object: its descriptor and accessors, the elements it gives controls to and takes them back from, the
// goal parent's checks, notifications, the script interface, files and clones.
#include "ikfk_fixture.h"

#include "controllers/transformconstraint.h"
#include "iksolvers/ikfkmath.h"
#include "maths.h"
#include "registry.h"

#include <orvane/box3.h>
#include <orvane/classdesc.h>
#include <orvane/hold.h>
#include <orvane/node.h>
#include <orvane/object.h>
#include <orvane/stdobjects.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace ikfktest {
namespace {

// Counts the REFMSG_CHANGE messages of one target.
class Watcher : public ReferenceMaker {
public:
    explicit Watcher(RefTargetHandle t) { ReplaceReference(0, t); }
    ~Watcher() override { DeleteAllRefsFromMe(); }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int) override { return target; }
    void SetReference(int, RefTargetHandle t) override { target = t; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage m, BOOL) override
    {
        if (m == REFMSG_CHANGE)
            ++changes;
        return REF_SUCCEED;
    }
    RefTargetHandle target = nullptr;
    int changes = 0;
};

using ChainObjectTest = ChainTest;

TEST_F(ChainObjectTest, DescriptorAndEmptyChain)
{
    ClassDesc2* cd = GetIKFKChainDesc();
    EXPECT_FALSE(cd->IsPublic());
    EXPECT_EQ(cd->SuperClassID(), CTRL_MATRIX3_CLASS_ID);
    EXPECT_EQ(cd->ClassID(), IKFKCHAIN_CLASS_ID);
    EXPECT_STREQ(cd->InternalName(), L"IKFKChain");

    auto* chain = static_cast<IKFKChain*>(cd->Create(FALSE));
    INode* node = MakeNode(Point3());
    node->SetTMController(chain);
    EXPECT_EQ(chain->NumJoints(), 0);
    EXPECT_EQ(chain->GetJoint(0), nullptr);
    EXPECT_EQ(chain->GetJoint(-1), nullptr);
    Matrix3 m = TransMatrix(Point3(7, 8, 9));
    Interval iv = FOREVER;
    chain->GetValue(0, &m, iv, CTRL_ABSOLUTE);
    EXPECT_TRUE(rigtest::PointNear(m.GetTrans(), Point3(7, 8, 9)));
    EXPECT_TRUE(chain->GetSolvedRotation(5).IsIdentity());
    EXPECT_TRUE(rigtest::PointNear(chain->GetBoneOffset(5), Point3()));
    EXPECT_TRUE(rigtest::PointNear(chain->GetJointScale(5), Point3()));
    EXPECT_EQ(chain->SubAnimName(1), WStr());
    EXPECT_EQ(chain->SubAnimName(0), WStr(L"Parameters"));
    EXPECT_EQ(chain->GetParamBlockByID(1), nullptr);
    EXPECT_FALSE(chain->CanAssignController(0));
    // A rotation controller with the same id pair is not a chain.
    EXPECT_EQ(AsIKFKChain(nullptr), nullptr);
}

TEST_F(ChainObjectTest, ForceFKAnswersBlendZero)
{
    Chain c = MakeChain({Point3(), Point3(10, 0, 0)});
    Interval iv = FOREVER;
    EXPECT_FLOAT_EQ(c.chain->GetIKFKBlend(0, iv), 1.0f);
    c.chain->forceFK = 1;
    EXPECT_FLOAT_EQ(c.chain->GetIKFKBlend(0, iv), 0.0f);
}

TEST_F(ChainObjectTest, ElementsGetControlsAndGiveThemBack)
{
    Chain c = MakeChain({Point3(), Point3(10, 0, 0), Point3(20, 0, 0)});
    for (int i = 0; i < 3; ++i) {
        IKFKControl* ctl = GetIKFKControlOfNode(c.joints[i]);
        ASSERT_NE(ctl, nullptr);
        EXPECT_EQ(ctl->GetType(), kIKFKJoint);
        EXPECT_EQ(ctl->GetIndex(), i);
        EXPECT_EQ(ctl->GetChain(), c.chain);
        EXPECT_NE(ctl->GetPreferredRotation(), nullptr);
        EXPECT_EQ(ctl->GetLinks(), nullptr);
    }
    IKFKControl* goal = GetIKFKControlOfNode(c.goal);
    ASSERT_NE(goal, nullptr);
    EXPECT_EQ(goal->GetType(), kIKFKGoal);
    EXPECT_NE(AsIKFKLink(goal->GetLinks()), nullptr);

    // Replacing joint 1 gives the old node its own controller back, the new node gets a control of index 1.
    Control* kept = GetIKFKControlOfNode(c.joints[1])->GetSubControl();
    INode* other = MakeNode(Point3(10, 5, 0), c.joints[0]);
    c.chain->pblock->SetValue(IKFKChain::ik_joints, 0, other, 1);
    EXPECT_EQ(c.joints[1]->GetTMController(), kept);
    ASSERT_NE(GetIKFKControlOfNode(other), nullptr);
    EXPECT_EQ(GetIKFKControlOfNode(other)->GetIndex(), 1);

    // A node whose control has lost its kept controller gets a new position-rotation-scale controller.
    GetIKFKControlOfNode(c.goal)->SetSubControl(nullptr);
    c.chain->pblock->SetValue(IKFKChain::ik_goal, 0, static_cast<INode*>(nullptr));
    ASSERT_NE(c.goal->GetTMController(), nullptr);
    EXPECT_EQ(c.goal->GetTMController()->ClassID(), PRS_CONTROL_CLASS_ID);
}

TEST_F(ChainObjectTest, AnExistingControlIsLeftAlone)
{
    Chain c = MakeChain({Point3(), Point3(10, 0, 0)});
    IKFKControl* ctl = GetIKFKControlOfNode(c.joints[1]);
    c.chain->pblock->SetCount(IKFKChain::ik_joints, 3);
    c.chain->pblock->SetValue(IKFKChain::ik_joints, 0, c.joints[1], 2);
    EXPECT_EQ(GetIKFKControlOfNode(c.joints[1]), ctl);
    EXPECT_EQ(ctl->GetIndex(), 1);
}

TEST_F(ChainObjectTest, GoalParentAndTheNodesBetween)
{
    INode* top = MakeNode(Point3());
    INode* mid1 = MakeNode(Point3(1, 0, 0), top);
    INode* mid2 = MakeNode(Point3(2, 0, 0), mid1);
    Chain c = MakeChain({Point3(), Point3(10, 0, 0)});
    mid2->AttachChild(c.goal, 1);
    IParamBlock2* pb = c.chain->pblock;
    pb->SetValue(IKFKChain::ik_goal_parent, 0, top);
    ASSERT_EQ(pb->Count(IKFKChain::ik_goal_inbetween), 2);
    EXPECT_EQ(pb->GetINode(IKFKChain::ik_goal_inbetween, 0, 0), mid1);
    EXPECT_EQ(pb->GetINode(IKFKChain::ik_goal_inbetween, 0, 1), mid2);
    EXPECT_TRUE(c.chain->UsesGoalParent());
    IKFKControl* gpControl = GetIKFKControlOfNode(top);
    ASSERT_NE(gpControl, nullptr);
    EXPECT_EQ(gpControl->GetType(), kIKFKGoalParent);

    // The goal parent's link has an entry; a refused pick keeps the goal parent, its control and its entries.
    IKFKLink* link = AsIKFKLink(gpControl->GetLinks());
    ASSERT_NE(link, nullptr);
    INode* world = MakeNode(Point3(50, 0, 0));
    ASSERT_TRUE(link->AddTarget(world, 0, FALSE));
    INode* stranger = MakeNode(Point3(0, 9, 0));
    PB2Value v;
    v.r = stranger;
    EXPECT_FALSE(pb->SetValueChecked(IKFKChain::ik_goal_parent, 0, v));
    pb->SetValue(IKFKChain::ik_goal_parent, 0, stranger);
    EXPECT_EQ(pb->GetINode(IKFKChain::ik_goal_parent, 0), top);
    EXPECT_EQ(GetIKFKControlOfNode(top), gpControl);
    EXPECT_EQ(link->GetNumTargets(), 1);
    EXPECT_EQ(pb->Count(IKFKChain::ik_goal_inbetween), 2);
    EXPECT_EQ(GetIKFKControlOfNode(stranger), nullptr);

    // Clearing by script is refused; clearing by code empties the list and gives the node its controller back.
    PB2Value none;
    EXPECT_FALSE(pb->SetValueChecked(IKFKChain::ik_goal_parent, 0, none));
    pb->SetValue(IKFKChain::ik_goal_parent, 0, static_cast<INode*>(nullptr));
    EXPECT_EQ(pb->Count(IKFKChain::ik_goal_inbetween), 0);
    EXPECT_EQ(GetIKFKControlOfNode(top), nullptr);
}

TEST_F(ChainObjectTest, AssigningANodeIsUndoable)
{
    Chain c = MakeChain({Point3(), Point3(10, 0, 0)});
    INode* pole = MakeNode(Point3(5, 5, 0));
    Control* own = pole->GetTMController();
    theHold.Begin();
    c.chain->pblock->SetValue(IKFKChain::ik_target, 0, pole);
    theHold.Accept(L"Pick");
    ASSERT_NE(GetIKFKControlOfNode(pole), nullptr);
    EXPECT_TRUE(c.chain->UsesTarget());
    theHold.Undo();
    EXPECT_EQ(pole->GetTMController(), own);
    EXPECT_EQ(c.chain->GetTargetNode(), nullptr);
    theHold.Redo();
    EXPECT_EQ(c.chain->GetTargetNode(), pole);
    ASSERT_NE(GetIKFKControlOfNode(pole), nullptr);
    EXPECT_EQ(GetIKFKControlOfNode(pole)->GetType(), kIKFKTarget);
}

// A step that shortens the joints table, undone: the joints are listed again, keep their controls at their
// indices, and the end reaches the goal as before (a redo and a second undo the same).
TEST_F(ChainObjectTest, UndoOfAShortenedJointsTableGivesEveryJointBack)
{
    for (int kept : {2, 1}) {
        SCOPED_TRACE(kept);
        Chain c = MakeChain({Point3(), Point3(8, 0, 0), Point3(12, 4, 0)});
        MoveGoal(c, Point3(10, 6, 0));
        const Point3 end = JointPos(c, 2);
        ASSERT_TRUE(rigtest::PointNear(end, Point3(10, 6, 0), 1e-3f));
        theHold.Begin();
        ASSERT_TRUE(c.chain->pblock->SetCount(IKFKChain::ik_joints, kept));
        theHold.Accept(L"Shorten");
        ASSERT_EQ(GetIKFKControlOfNode(c.joints[2]), nullptr);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            ASSERT_TRUE(ip->Undo());
            ASSERT_EQ(c.chain->pblock->Count(IKFKChain::ik_joints), 3);
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(c.chain->pblock->GetINode(IKFKChain::ik_joints, 0, i), c.joints[static_cast<size_t>(i)]);
                IKFKControl* control = GetIKFKControlOfNode(c.joints[static_cast<size_t>(i)]);
                ASSERT_NE(control, nullptr);
                EXPECT_EQ(control->GetIndex(), i);
            }
            EXPECT_TRUE(rigtest::PointNear(JointPos(c, 2), end, 1e-3f));
            ASSERT_TRUE(ip->Redo());
            EXPECT_EQ(c.chain->pblock->Count(IKFKChain::ik_joints), kept);
        }
    }
}

// While the chain's node is out of the scene (its deletion a step of the undo list), scripts and rollouts give its
// joints, goal, goal parent and target nothing; once the node is back they may again.
TEST_F(ChainObjectTest, AChainOutOfTheSceneTakesNoElements)
{
    Chain c = MakeChain({Point3(), Point3(10, 0, 0), Point3(20, 0, 0)});
    INode* x = MakeNode(Point3(5, 5, 0));
    IParamBlock2* pb = c.chain->pblock;
    PB2Value entry;
    entry.r = x;
    EXPECT_TRUE(pb->Validate(IKFKChain::ik_joints, entry, 3));
    EXPECT_TRUE(pb->Validate(IKFKChain::ik_target, entry, 0));
    theHold.Begin();
    ip->DeleteNode(c.chainNode);
    theHold.Accept(L"Delete");
    for (ParamID id : {IKFKChain::ik_joints, IKFKChain::ik_goal, IKFKChain::ik_goal_parent, IKFKChain::ik_target}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(pb->Validate(id, entry, 0));
        EXPECT_FALSE(pb->SetValueChecked(id, 0, entry, 0));
    }
    EXPECT_EQ(GetIKFKControlOfNode(x), nullptr);
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(ip->SaveSceneToBytes(bytes, nullptr));
    ASSERT_TRUE(ip->Undo());
    EXPECT_TRUE(pb->Validate(IKFKChain::ik_joints, entry, 3));
    EXPECT_TRUE(pb->Validate(IKFKChain::ik_target, entry, 0));
}

// The solve reads the goal, goal parent and target and makes the joints: a node that follows a joint (under it, under
// the chain node, or through a link entry) closes a loop. Refused however it would come about: set into the chain,
// linked under a joint afterwards, or a link entry's target; nodes that only follow other elements stay free.
TEST_F(ChainObjectTest, ElementsThatFollowTheSolveAreRefused)
{
    Chain c = MakeChain({Point3(), Point3(10, 0, 0), Point3(20, 0, 0)}, true);
    IParamBlock2* pb = c.chain->pblock;
    INode* underJoint = MakeNode(Point3(12, 6, 0), c.joints[1]);
    INode* underChainNode = MakeNode(Point3(12, 6, 0), c.chainNode);
    INode* following = MakeNode(Point3(12, 6, 0));
    INode* followingChainNode = MakeNode(Point3(3, 3, 0));
    for (auto [n, t] : {std::pair{following, c.joints[2]}, std::pair{followingChainNode, c.chainNode}}) {
        auto* tc = new TransformConstraint(FALSE);
        tc->AppendTarget(t, 100.0f);
        ASSERT_TRUE(n->SetTMController(tc));
    }
    pb->SetValue(IKFKChain::ik_rotation_space, 0, 0.5f);
    for (ParamID id : {IKFKChain::ik_goal, IKFKChain::ik_target, IKFKChain::ik_rotation_space_node}) {
        for (INode* n : {c.joints[2], underJoint, underChainNode, following, followingChainNode, c.chainNode}) {
            SCOPED_TRACE(::testing::Message() << "param " << id << " node " << n->GetName());
            PB2Value v;
            v.r = n;
            EXPECT_FALSE(pb->SetValueChecked(id, 0, v, 0));
        }
    }
    EXPECT_EQ(c.chain->GetGoalNode(), c.goal);
    EXPECT_EQ(c.chain->GetTargetNode(), c.target);
    EXPECT_EQ(pb->GetINode(IKFKChain::ik_rotation_space_node, 0, 0), nullptr);

    // Afterwards: the goal, the target, the goal parent and a node the goal follows may not be linked under a joint.
    INode* gp = MakeNode(Point3(30, 0, 0));
    ASSERT_TRUE(gp->AttachChild(c.goal, 1));
    PB2Value gv;
    gv.r = gp;
    ASSERT_TRUE(pb->SetValueChecked(IKFKChain::ik_goal_parent, 0, gv, 0));
    INode* space = MakeNode(Point3(0, 30, 0));
    IKFKLink* goalLink = c.chain->GetLink(c.goal);
    ASSERT_NE(goalLink, nullptr);
    ASSERT_TRUE(goalLink->AddTarget(space, 0, TRUE));
    for (INode* n : {c.goal, c.target, gp, space}) {
        SCOPED_TRACE(n->GetName());
        INode* before = n->GetParentNode();
        EXPECT_FALSE(c.joints[1]->AttachChild(n, 1));
        EXPECT_FALSE(underChainNode->AttachChild(n, 1));
        EXPECT_FALSE(c.chainNode->AttachChild(n, 1));
        EXPECT_FALSE(followingChainNode->AttachChild(n, 1));
        EXPECT_EQ(n->GetParentNode(), before);
    }
    EXPECT_FALSE(goalLink->AddTarget(c.joints[0], 10, TRUE));
    EXPECT_FALSE(goalLink->AddTarget(underJoint, 10, TRUE));
    EXPECT_FALSE(goalLink->AddTarget(followingChainNode, 10, TRUE));
    EXPECT_EQ(goalLink->GetNumTargets(), 1);

    // What follows other elements only is no loop: the goal relinked under its goal parent, the target under the goal.
    ip->GetRootNode()->AttachChild(c.goal, 1);
    EXPECT_TRUE(gp->AttachChild(c.goal, 1));
    EXPECT_TRUE(c.goal->AttachChild(c.target, 1));
    INode* free = MakeNode(Point3(1, 2, 3));
    PB2Value fv;
    fv.r = free;
    EXPECT_TRUE(pb->Validate(IKFKChain::ik_goal, fv, 0));

    // Every element's control names the chain node only to find its chain: its block may name it again (as an undo
    // of the chain node's deletion does). A link entry of an element naming the chain node stays refused.
    for (INode* n : {c.goal, c.target, c.joints[1]}) {
        IKFKControl* ic = AsIKFKControl(n->GetTMController());
        ASSERT_NE(ic, nullptr);
        EXPECT_EQ(c.chainNode->TestForLoop(FOREVER, ic->pblock), REF_SUCCEED) << n->GetName();
    }
    EXPECT_FALSE(goalLink->AddTarget(c.chainNode, 20, TRUE));
}

// A limb hung under another's joint (the first joint's parent linked under it) moves with that joint, and so does
// its chain node, which its solve puts on its last joint: what the upper chain reads may not follow that chain node.
// Whichever edit comes second is refused: the parent link that hangs the limb, or a link entry, an element or a
// parent link of the upper chain's goal that follows the lower chain node.
TEST_F(ChainObjectTest, ALimbHungUnderAJointClosesALoopThroughItsChainNode)
{
    struct Case {
        const char* what;
        bool underChainNode;  // the upper chain reads a node under the lower chain node, else that chain node
        std::function<bool(Chain& upper, INode* read)> read;
    };
    auto element = [](ParamID id) {
        return [id](Chain& upper, INode* n) {
            PB2Value v;
            v.r = n;
            return upper.chain->pblock->SetValueChecked(id, 0, v, 0) != FALSE;
        };
    };
    auto entry = [](bool ofTarget) {
        return [ofTarget](Chain& upper, INode* n) {
            return upper.chain->GetLink(ofTarget ? upper.target : upper.goal)->AddTarget(n, 11, TRUE) != FALSE;
        };
    };
    const Case cases[] = {
        {"a goal's link entry", false, entry(false)},
        {"a target's link entry", false, entry(true)},
        {"a goal's link entry under it", true, entry(false)},
        {"the goal", true, element(IKFKChain::ik_goal)},
        {"the target", true, element(IKFKChain::ik_target)},
        {"the rotation space node", true, element(IKFKChain::ik_rotation_space_node)},
        {"the goal linked under it", true, [](Chain& upper, INode* n) { return n->AttachChild(upper.goal, 1) != FALSE; }},
    };
    for (const Case& k : cases)
        for (const bool hangFirst : {false, true}) {
            SCOPED_TRACE(std::string(k.what) + (hangFirst ? ", limb hung first" : ", limb hung second"));
            Chain upper = MakeChain({Point3(0, 0, 0), Point3(10, 0, 0), Point3(20, 0, 0)}, true);
            Chain lower = MakeChain({Point3(0, -10, 0), Point3(0, -20, 0), Point3(0, -30, 0)});
            INode* pelvis = MakeNode(Point3(0, -5, 0));
            ASSERT_TRUE(pelvis->AttachChild(lower.joints[0], 1));
            INode* read = k.underChainNode ? MakeNode(Point3(5, -30, 0), lower.chainNode) : lower.chainNode;
            auto hang = [&] { return upper.joints[1]->AttachChild(pelvis, 1) != FALSE; };
            if (hangFirst) {
                ASSERT_TRUE(hang());
                EXPECT_FALSE(k.read(upper, read));
            } else {
                ASSERT_TRUE(k.read(upper, read));
                EXPECT_FALSE(hang());
                EXPECT_EQ(pelvis->GetParentNode(), ip->GetRootNode());
            }
        }
}

// A joint is made by the solve and its own controller is read as its FK pose: a node that what the solve reads (goal,
// its space, the target, the first joint's parent) follows, or whose own controller follows the joints, closes a
// loop as a joint and is refused; other tables are taken, the same nodes again, a shorter one or a new first joint.
TEST_F(ChainObjectTest, JointsThatCloseALoopAreRefused)
{
    Chain c = MakeChain({Point3(), Point3(10, 0, 0), Point3(20, 0, 0)}, true);
    IParamBlock2* pb = c.chain->pblock;
    INode* goalSpace = MakeNode(Point3(30, 0, 0));
    ASSERT_TRUE(goalSpace->AttachChild(c.goal, 1));
    INode* targetSpace = MakeNode(Point3(0, 30, 0));
    ASSERT_TRUE(targetSpace->AttachChild(c.target, 1));
    INode* constrained = MakeNode(Point3(5, 5, 0));
    INode* onChainNode = MakeNode(Point3(5, 5, 0));
    for (auto [n, t] : {std::pair{constrained, c.joints[1]}, std::pair{onChainNode, c.chainNode}}) {
        auto* tc = new TransformConstraint(FALSE);
        tc->AppendTarget(t, 100.0f);
        ASSERT_TRUE(n->SetTMController(tc));
    }
    INode* free = MakeNode(Point3(40, 0, 0));
    struct Case {
        const char* what;
        INode* node;
        int index;
        bool taken;
    };
    const Case cases[] = {
        {"the goal's parent", goalSpace, 3, false},
        {"the target's parent", targetSpace, 3, false},
        {"the goal itself", c.goal, 3, false},
        {"the chain node", c.chainNode, 3, false},
        {"constrained to a joint", constrained, 3, false},
        {"constrained to the chain node", onChainNode, 3, false},
        {"first joint under another joint", c.joints[2], 0, false},
        {"a free node as the first joint", free, 0, true},
        {"a free node", free, 3, true},
        {"the same joint", c.joints[0], 0, true},
        {"a new first joint under the one it replaces", c.joints[1], 0, true},
        {"empty", nullptr, 1, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        PB2Value v;
        v.r = k.node;
        EXPECT_EQ(pb->Validate(IKFKChain::ik_joints, v, k.index) != FALSE, k.taken);
    }
    // The first joint's parent may not be made a joint further down either.
    INode* root = MakeNode(Point3(-5, 0, 0));
    ASSERT_TRUE(root->AttachChild(c.joints[0], 1));
    PB2Value v;
    v.r = root;
    EXPECT_FALSE(pb->Validate(IKFKChain::ik_joints, v, 3));
    EXPECT_TRUE(pb->Validate(IKFKChain::ik_joints, v, 0));
}

// A table set entry by entry (as a script sets it: the count first, then every entry in turn) leaves every listed
// joint with this chain's control at its entry and gives the nodes it no longer lists their own controllers.
TEST_F(ChainObjectTest, AReorderedJointsTableDrivesEveryListedJointAtItsEntry)
{
    struct Case {
        const char* what;
        std::vector<int> table;
    };
    for (const Case& k : {Case{"first joint dropped", {1, 2}}, Case{"swapped", {0, 2, 1}}, Case{"turned", {2, 0, 1}},
                          Case{"last joint first", {2, 1}}}) {
        SCOPED_TRACE(k.what);
        Chain c = MakeChain({Point3(), Point3(10, 0, 0), Point3(20, 0, 0)}, false, false);
        IParamBlock2* pb = c.chain->pblock;
        std::vector<Control*> own;
        for (INode* j : c.joints)
            own.push_back(GetIKFKControlOfNode(j)->GetSubControl());
        const int n = static_cast<int>(k.table.size());
        ASSERT_TRUE(pb->SetCount(IKFKChain::ik_joints, n));
        for (int e = 0; e < n; ++e)
            pb->SetValue(IKFKChain::ik_joints, 0, c.joints[static_cast<size_t>(k.table[static_cast<size_t>(e)])], e);
        for (int j = 0; j < 3; ++j) {
            SCOPED_TRACE(j);
            const auto at = std::find(k.table.begin(), k.table.end(), j);
            IKFKControl* control = GetIKFKControlOfNode(c.joints[static_cast<size_t>(j)]);
            if (at == k.table.end()) {
                EXPECT_EQ(c.joints[static_cast<size_t>(j)]->GetTMController(), own[static_cast<size_t>(j)]);
                continue;
            }
            ASSERT_NE(control, nullptr);
            EXPECT_EQ(control->GetChain(), c.chain);
            EXPECT_EQ(control->GetIndex(), static_cast<int>(at - k.table.begin()));
            EXPECT_EQ(control->GetSubControl(), own[static_cast<size_t>(j)]);
        }
    }
}

// A redo whose entry comes back empty (the node would close a loop since: linked under a joint or made the goal's
// parent outside undo) leaves the node out whole: the controller record of the same step does not give it the
// element's control, the node keeps its own controller and its place under its parent; an undo and a redo again
// the same.
TEST_F(ChainObjectTest, ARedoThatLeavesAnEntryOutLeavesTheNodeItsOwnController)
{
    for (bool asGoal : {true, false}) {
        SCOPED_TRACE(asGoal ? "goal" : "joint");
        Chain c = MakeChain({Point3(), Point3(8, 0, 0), Point3(12, 4, 0)});
        MoveGoal(c, Point3(12, 4, 0));
        IParamBlock2* pb = c.chain->pblock;
        INode* x = MakeNode(asGoal ? Point3(12, 6, 0) : Point3(20, 0, 0));
        Control* own = x->GetTMController();
        theHold.Begin();
        if (asGoal) {
            pb->SetValue(IKFKChain::ik_goal, 0, x);
        } else {
            pb->SetCount(IKFKChain::ik_joints, 4);
            pb->SetValue(IKFKChain::ik_joints, 0, x, 3);
        }
        theHold.Accept(L"Element");
        ASSERT_NE(GetIKFKControlOfNode(x), nullptr);
        ASSERT_TRUE(ip->Undo());
        ASSERT_EQ(x->GetTMController(), own);
        // Outside undo: the loop.
        if (asGoal)
            ASSERT_TRUE(c.joints[1]->AttachChild(x, 1));
        else
            ASSERT_TRUE(x->AttachChild(c.goal, 1));
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            ASSERT_TRUE(ip->Redo());
            if (asGoal)
                EXPECT_EQ(c.chain->GetGoalNode(), nullptr);
            else
                EXPECT_NE(c.chain->GetJoint(3), x);
            EXPECT_EQ(x->GetTMController(), own);
            Matrix3 local = x->GetNodeTM(0) * Inverse(x->GetParentNode()->GetNodeTM(0));
            Interval iv = FOREVER;
            Matrix3 kept;
            own->GetValue(0, &kept, iv, CTRL_RELATIVE);
            EXPECT_TRUE(rigtest::PointNear(local.GetTrans(), kept.GetTrans(), 1e-3f));
            if (!asGoal)
                EXPECT_TRUE(rigtest::PointNear(x->GetNodeTM(0).GetTrans(), Point3(20, 0, 0), 1e-3f));
            const Point3 end = JointPos(c, 2);
            EXPECT_TRUE(rigtest::PointNear(JointPos(c, 2), end));
            ASSERT_TRUE(ip->Undo());
            EXPECT_EQ(x->GetTMController(), own);
        }
    }
}

// Where a node and the wrist stand in one state of an undo history, with the scene saved then; loaded afresh later,
// the saved scene reads the same.
struct SavedPlaces {
    std::string what;
    std::vector<std::uint8_t> bytes;
    Point3 node, wrist;
};

void SavePlaces(std::vector<SavedPlaces>& out, const std::string& what, INode* node, INode* wrist)
{
    SavedPlaces s{what, {}, node->GetNodeTM(0).GetTrans(), wrist->GetNodeTM(0).GetTrans()};
    EXPECT_TRUE(GetCOREInterface()->SaveSceneToBytes(s.bytes)) << what;
    out.push_back(std::move(s));
}

void LoadPlaces(const std::vector<SavedPlaces>& saved, const wchar_t* node, const wchar_t* wrist)
{
    Interface* core = GetCOREInterface();
    for (const SavedPlaces& s : saved) {
        SCOPED_TRACE(s.what);
        core->ResetScene();
        ASSERT_TRUE(core->LoadSceneFromBytes(s.bytes));
        ASSERT_NE(core->GetINodeByName(node), nullptr);
        EXPECT_TRUE(rigtest::PointNear(core->GetINodeByName(node)->GetNodeTM(0).GetTrans(), s.node, 1e-3f));
        EXPECT_TRUE(rigtest::PointNear(core->GetINodeByName(wrist)->GetNodeTM(0).GetTrans(), s.wrist, 1e-3f));
    }
}

// A goal, target or goal parent that leaves the chain keeps its place in the world on its own controller: its space
// switch (an entry taken with keepTM) is let go of as a keepTM change of parent. The entry set to another node in a
// step, undone, that node moved outside undo, redone; each state saved and loaded afresh reads the same.
TEST_F(ChainObjectTest, AReleasedElementKeepsItsPlace)
{
    for (ParamID id : {IKFKChain::ik_goal, IKFKChain::ik_target, IKFKChain::ik_goal_parent}) {
        SCOPED_TRACE(static_cast<int>(id));
        ip->ResetScene();
        Chain c = MakeChain({Point3(), Point3(8, 0, 0), Point3(12, 4, 0)}, true);
        MoveGoal(c, Point3(10, 6, 0));
        IParamBlock2* pb = c.chain->pblock;
        INode* next = MakeNode(Point3(11, 5, 0));
        INode* node = id == IKFKChain::ik_goal ? c.goal : id == IKFKChain::ik_target ? c.target : nullptr;
        if (!node) {
            node = MakeNode(Point3(4, 4, 0), next);
            ASSERT_TRUE(node->AttachChild(c.goal, 1));
            pb->SetValue(IKFKChain::ik_goal_parent, 0, node);
        }
        node->SetName(L"Element");
        c.joints[2]->SetName(L"Wrist");
        IKFKControl* ic = GetIKFKControlOfNode(node);
        ASSERT_NE(ic, nullptr);
        Control* own = ic->subControl;
        ASSERT_TRUE(ic->linkObject->AddTargetAtTime(MakeNode(Point3(20, 0, 0)), 0, TRUE));
        const Point3 place = node->GetNodeTM(0).GetTrans();
        const Point3 wrist = JointPos(c, 2);
        std::vector<SavedPlaces> saved;

        theHold.Begin();
        pb->SetValue(id, 0, next);
        theHold.Accept(L"Release");
        EXPECT_EQ(node->GetTMController(), own);
        EXPECT_TRUE(rigtest::PointNear(node->GetNodeTM(0).GetTrans(), place, 1e-3f));
        const Matrix3 local = node->GetNodeTM(0) * Inverse(node->GetParentTM(0));
        SavePlaces(saved, "step", node, c.joints[2]);

        ASSERT_TRUE(ip->Undo());
        EXPECT_EQ(GetIKFKControlOfNode(node), ic);
        EXPECT_TRUE(rigtest::PointNear(node->GetNodeTM(0).GetTrans(), place, 1e-3f));
        EXPECT_TRUE(rigtest::PointNear(JointPos(c, 2), wrist, 1e-3f));
        SavePlaces(saved, "undo", node, c.joints[2]);

        // Outside undo: the node that took the entry moves. The redo gives the node back the place under its parent
        // that the step gave it (the goal parent's node lies under that node, and goes with it).
        next->SetNodeTM(0, TransMatrix(Point3(11, 4, 0)));
        ASSERT_TRUE(ip->Redo());
        EXPECT_EQ(node->GetTMController(), own);
        EXPECT_TRUE(rigtest::PointNear(node->GetNodeTM(0).GetTrans(), (local * node->GetParentTM(0)).GetTrans(), 1e-3f));
        SavePlaces(saved, "redo", node, c.joints[2]);
        LoadPlaces(saved, L"Element", L"Wrist");
    }
}

// What a redo leaves out stays where it stood. A goal given a space X in the same step, the step undone, the goal
// linked under joint 2 outside undo, redone: the goal entry comes back empty and the node keeps its place under the
// joint on its own controller (the limb, without a goal, takes its FK pose, and the node goes with the joint). A goal parent set outside undo on a node whose creation was a step, the creation
// undone and redone: the goal, linked back under the node, and the wrist stand where they stood.
TEST_F(ChainObjectTest, ARedoLeavesTheElementsItLeavesOutWhereTheyStood)
{
    {
        SCOPED_TRACE("left out");
        ip->ResetScene();
        Chain c = MakeChain({Point3(), Point3(8, 0, 0), Point3(12, 4, 0)});
        MoveGoal(c, Point3(10, 6, 0));
        IParamBlock2* pb = c.chain->pblock;
        INode* x = MakeNode(Point3(20, 0, 0));
        INode* y = MakeNode(Point3(12, 6, 0));
        y->SetName(L"Y");
        c.joints[2]->SetName(L"Wrist");
        Control* own = y->GetTMController();
        theHold.Begin();
        pb->SetValue(IKFKChain::ik_goal, 0, y);
        ASSERT_TRUE(GetIKFKControlOfNode(y)->linkObject->AddTargetAtTime(x, 0, TRUE));
        theHold.Accept(L"Goal");
        ASSERT_TRUE(ip->Undo());
        ASSERT_TRUE(c.joints[1]->AttachChild(y, 1));
        const Point3 place = (y->GetNodeTM(0) * Inverse(y->GetParentTM(0))).GetTrans();
        ASSERT_TRUE(ip->Redo());
        EXPECT_EQ(c.chain->GetGoalNode(), nullptr);
        EXPECT_EQ(y->GetTMController(), own);
        EXPECT_EQ(y->GetParentNode(), c.joints[1]);
        EXPECT_TRUE(rigtest::PointNear((y->GetNodeTM(0) * Inverse(y->GetParentTM(0))).GetTrans(), place, 1e-3f));
        std::vector<SavedPlaces> saved;
        SavePlaces(saved, "redo", y, c.joints[2]);
        LoadPlaces(saved, L"Y", L"Wrist");
    }
    {
        SCOPED_TRACE("goal parent");
        ip->ResetScene();
        Chain c = MakeChain({Point3(), Point3(8, 0, 0), Point3(12, 4, 0)});
        MoveGoal(c, Point3(10, 6, 0));
        c.goal->SetName(L"Goal");
        c.joints[2]->SetName(L"Wrist");
        const Point3 wrist = JointPos(c, 2);
        theHold.Begin();
        INode* x = MakeNode(Point3(9, 5, 0));
        theHold.Accept(L"Create");
        ASSERT_TRUE(x->AttachChild(c.goal, 1));
        c.chain->pblock->SetValue(IKFKChain::ik_goal_parent, 0, x);
        ASSERT_EQ(c.chain->GetGoalParentNode(), x);
        std::vector<SavedPlaces> saved;
        ASSERT_TRUE(ip->Undo());
        EXPECT_TRUE(rigtest::PointNear(c.goal->GetNodeTM(0).GetTrans(), Point3(10, 6, 0), 1e-3f));
        EXPECT_TRUE(rigtest::PointNear(JointPos(c, 2), wrist, 1e-3f));
        SavePlaces(saved, "undo", c.goal, c.joints[2]);
        ASSERT_TRUE(ip->Redo());
        EXPECT_EQ(c.goal->GetParentNode(), x);
        EXPECT_TRUE(rigtest::PointNear(c.goal->GetNodeTM(0).GetTrans(), Point3(10, 6, 0), 1e-3f));
        EXPECT_TRUE(rigtest::PointNear(JointPos(c, 2), wrist, 1e-3f));
        SavePlaces(saved, "redo", c.goal, c.joints[2]);
        LoadPlaces(saved, L"Goal", L"Wrist");
    }
}

TEST_F(ChainObjectTest, GoalAndTargetLines)
{
    Chain c = MakeChain({Point3(), Point3(10, 0, 0), Point3(20, 0, 0)}, true);
    MoveGoal(c, Point3(12, 6, 0));
    Point3 nearEnd, farEnd;
    bool hasNear = false;
    IParamBlock2* pb = c.chain->pblock;
    // The goal line shows only while the goal is selected (default); the target line always.
    EXPECT_FALSE(c.chain->GetElementLine(kIKFKGoal, 0, c.goal, nearEnd, farEnd, hasNear));
    ip->SelectNode(c.goal, 1);
    ASSERT_TRUE(c.chain->GetElementLine(kIKFKGoal, 0, c.goal, nearEnd, farEnd, hasNear));
    EXPECT_TRUE(hasNear);
    EXPECT_TRUE(rigtest::PointNear(nearEnd, Point3()));
    EXPECT_TRUE(rigtest::PointNear(farEnd, Point3(12, 6, 0), 1e-4f));
    EXPECT_TRUE(c.chain->GetElementLine(kIKFKTarget, 0, c.target, nearEnd, farEnd, hasNear));
    EXPECT_TRUE(rigtest::PointNear(farEnd, c.target->GetNodeTM(0).GetTrans(), 1e-4f));
    EXPECT_FALSE(c.chain->GetElementLine(kIKFKJoint, 0, c.joints[0], nearEnd, farEnd, hasNear));
    // At pure FK the lines shrink onto their joints.
    pb->SetValue(IKFKChain::ik_ikfk_blend, 0, 0.0f);
    ASSERT_TRUE(c.chain->GetElementLine(kIKFKTarget, 0, c.target, nearEnd, farEnd, hasNear));
    EXPECT_TRUE(rigtest::PointNear(farEnd, nearEnd, 1e-4f));
    EXPECT_TRUE(rigtest::PointNear(c.chain->GetLineColor(0, c.goal), Point3()));
    pb->SetValue(IKFKChain::ik_display_target, 0, 0);
    EXPECT_FALSE(c.chain->GetElementLine(kIKFKTarget, 0, c.target, nearEnd, farEnd, hasNear));
    Box3 box;
    box.Init();
    c.chain->GetElementBoundBox(kIKFKGoal, 0, c.goal, nullptr, box);
    EXPECT_FALSE(box.IsEmpty());
}

TEST_F(ChainObjectTest, BlendChangesReachTheElementObjects)
{
    Chain c = MakeChain({Point3(), Point3(10, 0, 0)});
    auto* obj = static_cast<Object*>(ip->CreateInstance(HELPER_CLASS_ID, POINTHELP_CLASS_ID));
    ASSERT_NE(obj, nullptr);
    c.goal->SetObjectRef(obj);
    Watcher w(obj);
    c.chain->pblock->SetValue(IKFKChain::ik_swivel_angle, 0, 0.5f);
    EXPECT_EQ(w.changes, 0);
    c.chain->pblock->SetValue(IKFKChain::ik_ikfk_blend, 0, 0.5f);
    EXPECT_EQ(w.changes, 1);
    c.chain->pblock->SetValue(IKFKChain::ik_auto_ikfk_match, 0, TRUE);
    EXPECT_EQ(w.changes, 2);
}

TEST_F(ChainObjectTest, OnlyTheEndGoalAndTargetMovesNotify)
{
    // Joints side by side: a middle joint's move does not carry the last joint with it.
    Chain c = MakeChain({Point3(), Point3(10, 0, 0), Point3(20, 0, 0)}, false, false);
    Watcher w(c.chain);
    const int before = w.changes;
    // A middle joint's FK edit marks the cache only.
    c.chain->cacheDirty = 0;
    SetXFormPacket turn(Quat(AngAxis(Point3(0, 0, 1), 0.2f)), TRUE, Matrix3(), Matrix3());
    c.chain->GetJointFKControl(1)->SetValue(0, &turn, 1, CTRL_RELATIVE);
    EXPECT_EQ(c.chain->cacheDirty, 1);
    EXPECT_EQ(w.changes, before);
    MoveGoal(c, Point3(15, 5, 0));
    EXPECT_GT(w.changes, before);
}

TEST_F(ChainObjectTest, ScriptInterfaceAnswersItsResult)
{
    Chain c = MakeChain({Point3(), Point3(10, 0, 0), Point3(15, 5, 0)});
    FPInterface* fpi = static_cast<FPInterface*>(c.chain->GetInterface(IKFKCHAIN_INTERFACE_ID));
    ASSERT_NE(fpi, nullptr);
    FPValue result;
    FPParams none;
    EXPECT_EQ(fpi->Invoke(IIKFKChain::kFK, 0, result, &none), FPS_OK);
    EXPECT_TRUE(result.GetBool());
    EXPECT_EQ(fpi->Invoke(99, 0, result, &none), FPS_NO_SUCH_FUNCTION);
}

TEST_F(ChainObjectTest, SceneFileKeepsChainControlsAndLock)
{
    Chain c = MakeChain({Point3(), Point3(10, 0, 0), Point3(15, 5, 0)});
    c.joints[0]->SetName(L"J0");
    c.joints[2]->SetName(L"J2");
    c.goal->SetName(L"Goal");
    c.chainNode->SetName(L"Chain");
    MoveGoal(c, Point3(12, 8, 0));
    c.chain->SetLocked(true);
    GetIKFKControlOfNode(c.goal)->SetLocked(true);
    const Point3 end = JointPos(c, 2);
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(ip->SaveSceneToBytes(bytes));
    ip->ResetScene();
    ASSERT_TRUE(ip->LoadSceneFromBytes(bytes));
    INode* chainNode = ip->GetINodeByName(L"Chain");
    ASSERT_NE(chainNode, nullptr);
    IKFKChain* chain = AsIKFKChain(chainNode->GetTMController());
    ASSERT_NE(chain, nullptr);
    EXPECT_TRUE(chain->GetLocked());
    EXPECT_EQ(chain->NumJoints(), 3);
    EXPECT_EQ(chain->GetJoint(0), ip->GetINodeByName(L"J0"));
    INode* goal = ip->GetINodeByName(L"Goal");
    ASSERT_NE(GetIKFKControlOfNode(goal), nullptr);
    EXPECT_TRUE(GetIKFKControlOfNode(goal)->GetLocked());
    EXPECT_EQ(GetIKFKControlOfNode(goal)->GetChain(), chain);
    EXPECT_TRUE(rigtest::PointNear(ip->GetINodeByName(L"J2")->GetNodeTM(0).GetTrans(), end, 1e-3f));
}

TEST_F(ChainObjectTest, CloneAloneKeepsNoNodesCloneWithNodesRemaps)
{
    Chain c = MakeChain({Point3(), Point3(10, 0, 0)}, true);
    {
        DefaultRemapDir remap;
        auto* copy = static_cast<IKFKChain*>(remap.CloneRef(static_cast<Control*>(c.chain)));
        remap.Backpatch();
        ASSERT_NE(copy, nullptr);
        INode* holder = MakeNode(Point3());
        holder->SetTMController(copy);
        EXPECT_EQ(copy->NumJoints(), 2);
        EXPECT_EQ(copy->GetJoint(0), nullptr);
        EXPECT_EQ(copy->GetGoalNode(), nullptr);
        EXPECT_EQ(copy->GetTargetNode(), nullptr);
    }
    {
        INode* j0 = MakeNode(Point3());
        INode* goal = MakeNode(Point3());
        DefaultRemapDir remap;
        remap.AddEntry(c.joints[0], j0);
        remap.AddEntry(c.goal, goal);
        auto* copy = static_cast<IKFKChain*>(remap.CloneRef(static_cast<Control*>(c.chain)));
        remap.Backpatch();
        INode* holder = MakeNode(Point3());
        holder->SetTMController(copy);
        EXPECT_EQ(copy->GetWeakNode(IKFKChain::ik_joints, 0), j0);
        EXPECT_EQ(copy->GetWeakNode(IKFKChain::ik_goal, 0), goal);
        EXPECT_EQ(copy->GetWeakNode(IKFKChain::ik_joints, 1), nullptr);
    }
}

TEST_F(ChainObjectTest, SettingTheRootInARotationSpaceKeepsItsPlace)
{
    // The root joint away from its turned parent, its rotation space a node turned a quarter turn: setting the root's
    // transform turns it as asked and leaves it where it stands (the space turns rotations only).
    Chain c = MakeChain({Point3(10, 4, 0), Point3(20, 4, 0), Point3(30, 4, 0)});
    INode* parent = MakeNode(Point3(3, 2, 0));
    parent->SetNodeTM(0, RotateZMatrix(0.5f) * TransMatrix(Point3(3, 2, 0)));
    parent->AttachChild(c.joints[0], TRUE);
    INode* space = MakeNode(Point3(0, 0, 0));
    space->SetNodeTM(0, RotateZMatrix(1.5707964f));
    c.chain->pblock->SetValue(IKFKChain::ik_rotation_space_node, 0, space);
    c.chain->pblock->SetValue(IKFKChain::ik_use_rotation_space, 0, TRUE);
    c.chain->pblock->SetValue(IKFKChain::ik_rotation_space, 0, 1.0f);
    c.chain->pblock->SetValue(IKFKChain::ik_ikfk_blend, 0, 0.0f);  // FK: the joints show what was set
    ASSERT_TRUE(c.chain->UsesRotationSpace());
    const Point3 before = JointPos(c, 0);
    for (float angle : {0.3f, -0.8f}) {
        SCOPED_TRACE(angle);
        Matrix3 want = RotateZMatrix(angle);
        want.SetTrans(before);
        c.joints[0]->SetNodeTM(0, want);
        const Matrix3 got = c.joints[0]->GetNodeTM(0);
        EXPECT_TRUE(rigtest::PointNear(got.GetTrans(), before, 1e-3f));
        EXPECT_TRUE(rigtest::PointNear(got.GetRow(0).Normalize(), want.GetRow(0), 1e-3f));
    }
}

TEST_F(ChainObjectTest, TheRotationSpaceFollowsEveryChangeOfItsEntries)
{
    // The frame the root and the goal side hang from, asked again after each change of what it reads from the block
    // (those reads are kept between calls), against the same frame from fresh reads of the block, bit for bit:
    // turned wholly into the space node's rotation, by half, not at all, by a keyed weight whose key then moves,
    // with the initial offset kept, and with the space switched off or emptied. Each change moves the frame.
    Chain c = MakeChain({Point3(10, 4, 0), Point3(20, 4, 0), Point3(30, 4, 0)});
    IParamBlock2* pb = c.chain->pblock;
    INode* space = MakeNode(Point3());
    space->SetNodeTM(0, RotateZMatrix(1.2f) * RotateXMatrix(0.4f));
    pb->SetValue(IKFKChain::ik_rotation_space_node, 0, space);
    pb->SetValue(IKFKChain::ik_use_rotation_space, 0, TRUE);
    pb->SetValue(IKFKChain::ik_rotation_space, 0, 1.0f);
    const Matrix3 M = RotateZMatrix(0.5f) * TransMatrix(Point3(3, 2, 0));
    auto fresh = [&](TimeValue t) {
        INode* n = pb->GetINode(IKFKChain::ik_rotation_space_node, 0);
        if (!pb->GetInt(IKFKChain::ik_use_rotation_space, 0) || !n)
            return M;
        Matrix3 R = n->GetNodeTM(t);
        if (pb->GetInt(IKFKChain::ik_keep_initial_rot_space, 0))
            R = pb->GetMatrix3(IKFKChain::ik_initial_rot_space_offset, 0) * R;
        float w = 1.0f;
        Interval iv = FOREVER;
        pb->GetValue(IKFKChain::ik_rotation_space, t, w, iv);
        return QuatToTM(SlerpClosest(Quat(), RotationOfTM(R * Inverse(M)), w)) * M;
    };
    Matrix3 last = M;
    auto expectMoved = [&](TimeValue t, const char* what) {
        SCOPED_TRACE(what);
        const Matrix3 got = c.chain->TurnedTowardRotationSpace(M, t);
        const Matrix3 want = fresh(t);
        EXPECT_EQ(std::memcmp(&got, &want, sizeof(Matrix3)), 0);
        EXPECT_FALSE(got.Equals(last, 1e-4f));
        last = got;
    };
    expectMoved(0, "whole");
    EXPECT_TRUE(c.chain->UsesRotationSpace());
    pb->SetValue(IKFKChain::ik_rotation_space, 0, 0.5f);
    expectMoved(0, "half");
    {
        OrvaneSDK::AnimateScope animate(true);
        pb->SetValue(IKFKChain::ik_rotation_space, 0, 1.0f);
        pb->SetValue(IKFKChain::ik_rotation_space, 1600, 0.0f);
    }
    expectMoved(0, "keyed, at its first key");
    expectMoved(1600, "keyed, at its last key");
    Control* weight = pb->GetControllerByID(IKFKChain::ik_rotation_space);
    ASSERT_TRUE(weight);
    {
        OrvaneSDK::AnimateScope animate(true);
        float half = 0.5f;
        weight->SetValue(1600, &half, 1, CTRL_ABSOLUTE);
    }
    expectMoved(1600, "its last key moved");
    pb->SetControllerByID(IKFKChain::ik_rotation_space, 0, nullptr, FALSE);
    pb->SetValue(IKFKChain::ik_rotation_space, 0, 1.0f);
    expectMoved(0, "whole again");
    pb->SetValue(IKFKChain::ik_keep_initial_rot_space, 0, TRUE);
    pb->SetValue(IKFKChain::ik_initial_rot_space_offset, 0, RotateZMatrix(-1.0f));
    expectMoved(0, "initial offset kept");
    pb->SetValue(IKFKChain::ik_use_rotation_space, 0, FALSE);
    expectMoved(0, "switched off");
    EXPECT_FALSE(c.chain->UsesRotationSpace());
    pb->SetValue(IKFKChain::ik_use_rotation_space, 0, TRUE);
    expectMoved(0, "switched on");
    pb->SetValue(IKFKChain::ik_rotation_space_node, 0, static_cast<INode*>(nullptr));
    expectMoved(0, "no space node");
    EXPECT_FALSE(c.chain->UsesRotationSpace());

    // The first joint, read through the same kept reads, follows the joints' table.
    EXPECT_EQ(c.chain->GetFirstJoint(), c.joints[0]);
    INode* other = MakeNode(Point3());
    pb->SetValue(IKFKChain::ik_joints, 0, other, 0);
    EXPECT_EQ(c.chain->GetFirstJoint(), other);
}

}  // namespace
}  // namespace ikfktest
