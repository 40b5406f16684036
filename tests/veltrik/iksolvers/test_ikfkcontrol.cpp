// The per-element control and the display modifier: helper weights by blend, notifications, the fallback without a
// chain, clones, sub-animatable names, the services of the control helpers, and the modifier's shrinking.
#include "ikfk_fixture.h"

#include "helpers/controlhelper.h"
#include "helpers/controlshape.h"
#include "helpers/shapecatalog.h"
#include "iksolvers/ikfkdisplaymod.h"
#include "nodehelpers.h"

#include <orvane/derivedobj.h>
#include <orvane/node.h>
#include <orvane/polymesh.h>
#include <orvane/spline.h>
#include <orvane/stdobjects.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace ikfktest {
namespace {

using ControlTest = ChainTest;

// The goal side's chain matrix without a solve, its lookups made once for many times (ElementParentReads), against
// the function that makes them at every call and the chain's own answer, bit for bit: for the goal and the target, at
// times where the root's parent, the rotation-space node and the first joint's FK position are keyed, and after
// each change of what the lookups hold (the rotation space switched on, its initial offset kept, its node replaced,
// the first joint replaced in the block, the first joint given another controller). Each change moves the answer;
// the reads made just before it must see it, and reads made after it answer from their own lookups.
TEST_F(ControlTest, ElementParentReadsAnswerAsFreshLookups)
{
    INode* root = MakeNode(Point3(1, 2, 3));
    Chain c = MakeChain({Point3(10, 4, 0), Point3(20, 4, 0), Point3(30, 4, 0)}, true);
    root->AttachChild(c.joints[0], 1);
    IParamBlock2* pb = c.chain->pblock;
    INode* space = MakeNode(Point3());
    INode* otherSpace = MakeNode(Point3(4, 0, 0));
    otherSpace->SetNodeTM(0, RotateYMatrix(-0.8f));
    {
        OrvaneSDK::AnimateScope on(true);
        root->SetNodeTM(1600, RotateYMatrix(0.3f) * TransMatrix(Point3(1, 2, 3)));
        space->SetNodeTM(1600, RotateZMatrix(1.2f) * RotateXMatrix(0.4f));
        Point3 p(12, 5, 1);
        GetIKFKControlOfNode(c.joints[0])->subControl->GetPositionController()->SetValue(800, &p, 1, CTRL_ABSOLUTE);
    }
    pb->SetValue(IKFKChain::ik_rotation_space_node, 0, space);
    pb->SetValue(IKFKChain::ik_rotation_space, 0, 0.7f);
    pb->SetValue(IKFKChain::ik_use_rotation_space, 0, FALSE);
    const std::vector<IKFKControl*> elements = {GetIKFKControlOfNode(c.goal), GetIKFKControlOfNode(c.target)};
    ASSERT_TRUE(elements[0] && elements[1]);
    auto makeReads = [&] {
        std::vector<ElementParentReads> r;
        for (IKFKControl* e : elements)
            r.emplace_back(e);
        return r;
    };
    std::vector<ElementParentReads> before = makeReads();
    Matrix3 last;
    auto expectAnswers = [&](const char* what) {
        SCOPED_TRACE(what);
        std::vector<ElementParentReads> after = makeReads();
        for (size_t e = 0; e < elements.size(); ++e)
            for (TimeValue t : {0, 800, 1200, 1600}) {
                const Matrix3 rootParent = c.chain->GetRootParentTM(t);
                Matrix3 want, oldReads, newReads;
                ASSERT_TRUE(GetElementParentTMWithoutSolve(elements[e], t, rootParent, want));
                ASSERT_TRUE(before[e].At(t, rootParent, oldReads));
                ASSERT_TRUE(after[e].At(t, rootParent, newReads));
                const Matrix3 solved = elements[e]->GetChainTM(t);
                EXPECT_EQ(std::memcmp(&oldReads, &want, sizeof(Matrix3)), 0) << "element " << e << " at " << t;
                EXPECT_EQ(std::memcmp(&newReads, &want, sizeof(Matrix3)), 0) << "element " << e << " at " << t;
                EXPECT_EQ(std::memcmp(&solved, &want, sizeof(Matrix3)), 0) << "element " << e << " at " << t;
            }
        Matrix3 now;
        ASSERT_TRUE(before[0].At(1200, c.chain->GetRootParentTM(1200), now));
        EXPECT_FALSE(now.Equals(last, 1e-4f));
        last = now;
        before = std::move(after);
    };
    expectAnswers("no rotation space");
    pb->SetValue(IKFKChain::ik_use_rotation_space, 0, TRUE);
    expectAnswers("rotation space on");
    pb->SetValue(IKFKChain::ik_keep_initial_rot_space, 0, TRUE);
    pb->SetValue(IKFKChain::ik_initial_rot_space_offset, 0, RotateZMatrix(-1.0f));
    expectAnswers("initial offset kept");
    pb->SetValue(IKFKChain::ik_rotation_space_node, 0, otherSpace);
    expectAnswers("another space node");
    INode* firstJoint = MakeNode(Point3(6, -3, 2), root);
    pb->SetValue(IKFKChain::ik_joints, 0, firstJoint, 0);
    expectAnswers("another first joint");
    Control* prs = NewDefaultMatrix3Controller();
    ASSERT_TRUE(prs);
    firstJoint->SetTMController(prs);
    Matrix3 moved = TransMatrix(Point3(-5, 7, 1));
    firstJoint->SetNodeTM(0, moved);
    expectAnswers("the first joint under another controller");
}

TEST_F(ControlTest, HelperWeightsFollowTheBlend)
{
    Chain c = MakeChain({Point3(), Point3(10, 0, 0), Point3(20, 0, 0)});
    IKFKControl* joint = GetIKFKControlOfNode(c.joints[1]);
    IKFKControl* goal = GetIKFKControlOfNode(c.goal);
    c.chain->pblock->SetValue(IKFKChain::ik_ikfk_blend, 0, 0.25f);
    EXPECT_FLOAT_EQ(joint->GetHelperDisplayWeight(0), 0.75f);
    EXPECT_FLOAT_EQ(goal->GetHelperDisplayWeight(0), 0.25f);
    // The control helper reaches the same through its services.
    EXPECT_FLOAT_EQ(Veltrik::IKFKServices::GetHelperDisplayWeight(joint, 0), 0.75f);
    EXPECT_EQ(Veltrik::IKFKServices::GetChain(goal), static_cast<Control*>(c.chain));
    Interval iv = FOREVER;
    EXPECT_FLOAT_EQ(Veltrik::IKFKServices::GetIKFKBlend(c.chain, 0, iv), 0.25f);

    c.chain->forceFK = 1;
    EXPECT_FLOAT_EQ(goal->GetHelperDisplayWeight(0), 0.0f);
    EXPECT_FLOAT_EQ(joint->GetHelperDisplayWeight(0), 1.0f);
    c.chain->forceFK = 0;

    c.chain->pblock->SetValue(IKFKChain::ik_auto_ikfk_match, 0, TRUE);
    EXPECT_FLOAT_EQ(joint->GetHelperDisplayWeight(0), 1.0f);
    EXPECT_FLOAT_EQ(goal->GetHelperDisplayWeight(0), 1.0f);
    c.chain->pblock->SetValue(IKFKChain::ik_auto_ikfk_match, 0, FALSE);
    c.chain->pblock->SetValue(IKFKChain::ik_affect_helpers_display, 0, FALSE);
    EXPECT_FLOAT_EQ(goal->GetHelperDisplayWeight(0), 1.0f);
}

TEST_F(ControlTest, InnerJointsStopTheirBlockMessages)
{
    Chain c = MakeChain({Point3(), Point3(10, 0, 0), Point3(20, 0, 0)});
    IKFKControl* joint = GetIKFKControlOfNode(c.joints[2]);
    IKFKControl* goal = GetIKFKControlOfNode(c.goal);
    PartID part = PART_ALL;
    EXPECT_EQ(joint->NotifyRefChanged(FOREVER, joint->pblock, part, REFMSG_CHANGE, TRUE), REF_STOP);
    EXPECT_EQ(goal->NotifyRefChanged(FOREVER, goal->pblock, part, REFMSG_CHANGE, TRUE), REF_SUCCEED);
    EXPECT_EQ(GetIKFKControlOfNode(c.joints[0])->NotifyRefChanged(FOREVER, joint->pblock, part, REFMSG_CHANGE, TRUE),
              REF_SUCCEED);
}

TEST_F(ControlTest, WithoutItsChainAControlIsItsKeptController)
{
    Chain c = MakeChain({Point3(), Point3(10, 0, 0), Point3(20, 0, 0)});
    MoveGoal(c, Point3(5, 12, 0));
    IKFKControl* ctl = GetIKFKControlOfNode(c.joints[2]);
    EXPECT_FALSE(rigtest::PointNear(JointPos(c, 2), Point3(20, 0, 0), 1e-2f));
    ip->DeleteNode(c.chainNode);
    EXPECT_EQ(ctl->GetChain(), nullptr);
    // Every joint is back on its own (FK) controller.
    EXPECT_TRUE(rigtest::PointNear(JointPos(c, 1), Point3(10, 0, 0), 1e-3f));
    EXPECT_TRUE(rigtest::PointNear(JointPos(c, 2), Point3(20, 0, 0), 1e-3f));
    EXPECT_FALSE(ctl->UsesLinks());
    EXPECT_TRUE(rigtest::MatrixNear(ctl->GetChainTM(0), Matrix3()));
}

TEST_F(ControlTest, SubAnimNamesAndLinks)
{
    Chain c = MakeChain({Point3(), Point3(10, 0, 0)}, true);
    IKFKControl* joint = GetIKFKControlOfNode(c.joints[0]);
    IKFKControl* goal = GetIKFKControlOfNode(c.goal);
    IKFKControl* target = GetIKFKControlOfNode(c.target);
    EXPECT_EQ(joint->SubAnimName(2), WStr(L"FK Sub-Control"));
    EXPECT_EQ(goal->SubAnimName(2), WStr(L"IK Goal"));
    EXPECT_EQ(target->SubAnimName(2), WStr(L"IK Target"));
    EXPECT_EQ(goal->SubAnimName(3), WStr(L"Links"));
    EXPECT_NE(goal->SubAnim(3), nullptr);
    EXPECT_EQ(joint->SubAnim(3), nullptr);
    goal->SetType(7);
    EXPECT_EQ(goal->SubAnimName(2), WStr());
    goal->SetType(kIKFKGoal);
    // With a goal parent in use the goal's links are hidden.
    INode* gp = MakeNode(Point3());
    gp->AttachChild(c.goal, 1);
    c.chain->pblock->SetValue(IKFKChain::ik_goal_parent, 0, gp);
    EXPECT_FALSE(goal->UsesLinks());
    EXPECT_EQ(goal->SubAnim(3), nullptr);
    EXPECT_TRUE(GetIKFKControlOfNode(gp)->UsesLinks());
    EXPECT_EQ(goal->NumRefs(), 5);
    EXPECT_EQ(goal->GetReference(4), nullptr);
    EXPECT_FALSE(goal->AssignController(nullptr, 0));
}

TEST_F(ControlTest, GimbalModeHandsOutTheProxy)
{
    Chain c = MakeChain({Point3(), Point3(10, 0, 0)});
    IKFKControl* joint = GetIKFKControlOfNode(c.joints[1]);
    Control* own = joint->GetSubControl()->GetRotationController();
    EXPECT_EQ(joint->GetRotationController(), own);
    ip->SetRefCoordSys(COORDS_GIMBAL);
    Control* proxy = joint->GetRotationController();
    ip->SetRefCoordSys(COORDS_LOCAL);
    ASSERT_NE(proxy, nullptr);
    EXPECT_NE(proxy, own);
}

TEST_F(ControlTest, ClonedElementAloneForgetsItsChain)
{
    Chain c = MakeChain({Point3(), Point3(10, 0, 0)});
    IKFKControl* goal = GetIKFKControlOfNode(c.goal);
    ASSERT_TRUE(AsIKFKLink(goal->GetLinks())->AddTarget(nullptr, 5, FALSE));
    DefaultRemapDir remap;
    auto* copy = static_cast<IKFKControl*>(remap.CloneRef(static_cast<Control*>(goal)));
    remap.Backpatch();
    INode* holder = MakeNode(Point3());
    holder->SetTMController(copy);
    EXPECT_EQ(copy->pblock->GetINode(IKFKControl::kc_ikfkchain_node, 0), nullptr);
    EXPECT_EQ(copy->GetType(), kIKFKGoal);
    ASSERT_NE(AsIKFKLink(copy->GetLinks()), nullptr);
    EXPECT_NE(copy->GetLinks(), goal->GetLinks());
    // The clone of the link keeps its entries.
    EXPECT_EQ(AsIKFKLink(copy->GetLinks())->GetNumTargets(), 1);
    EXPECT_EQ(AsIKFKLink(copy->GetLinks())->GetFrameNo(0), 5);
}

// An object of four points that modifiers may move.
class PointsObject : public GeomObject {
public:
    std::vector<Point3> pts;
    void DeleteThis() override { delete this; }
    Class_ID ClassID() override { return Class_ID(0x7E571010, 0x10); }
    int IsDeformable() override { return TRUE; }
    int NumPoints() override { return static_cast<int>(pts.size()); }
    Point3 GetPoint(int i) override { return pts[static_cast<size_t>(i)]; }
    void SetPoint(int i, const Point3& p) override { pts[static_cast<size_t>(i)] = p; }
    Object* MakeShallowCopy(ChannelMask) override
    {
        auto* o = new PointsObject();
        o->pts = pts;
        return o;
    }
};

// A node with a square of side 10 centred at (5, 5, 0) under the display modifier.
struct Square {
    INode* node = nullptr;
    Object* Evaluated(TimeValue t) { return node->EvalWorldState(t).obj; }
    float Side(TimeValue t)
    {
        Object* o = Evaluated(t);
        float lo = 1e9f, hi = -1e9f;
        for (int i = 0; i < o->NumPoints(); ++i) {
            lo = std::min(lo, o->GetPoint(i).x);
            hi = std::max(hi, o->GetPoint(i).x);
        }
        return hi - lo;
    }
};

Square MakeSquare(INode* node)
{
    auto* square = new PointsObject();
    square->pts = {Point3(0, 0, 0), Point3(10, 0, 0), Point3(10, 10, 0), Point3(0, 10, 0)};
    node->SetObjectRef(square);
    AddDisplayModifier(node);
    return Square{node};
}

TEST_F(ControlTest, DisplayModifierShrinksByTheWeight)
{
    // A node without an IKFKControl shows at half size about the same centre.
    Square plain = MakeSquare(MakeNode(Point3()));
    EXPECT_NEAR(plain.Side(0), 5.0f, 1e-4f);
    EXPECT_NEAR(plain.Evaluated(0)->GetPoint(0).x, 2.5f, 1e-4f);

    Chain c = MakeChain({Point3(), Point3(10, 0, 0)});
    Square goal = MakeSquare(c.goal);
    EXPECT_NEAR(goal.Side(0), 10.0f, 1e-4f);
    c.chain->pblock->SetValue(IKFKChain::ik_ikfk_blend, 0, 0.0f);
    EXPECT_NEAR(goal.Side(0), 0.0f, 1e-4f);
    c.chain->pblock->SetValue(IKFKChain::ik_affect_helpers_display, 0, FALSE);
    EXPECT_NEAR(goal.Side(0), 10.0f, 1e-4f);
    c.chain->pblock->SetValue(IKFKChain::ik_affect_helpers_display, 0, TRUE);
    {
        OrvaneSDK::AnimateScope animate(true);
        c.chain->pblock->SetValue(IKFKChain::ik_ikfk_blend, 0, 0.0f);
        c.chain->pblock->SetValue(IKFKChain::ik_ikfk_blend, 1600, 1.0f);
    }
    EXPECT_NEAR(goal.Side(0), 0.0f, 1e-4f);
    EXPECT_GT(goal.Side(800), 0.5f);
    EXPECT_LT(goal.Side(800), 9.5f);
    EXPECT_NEAR(goal.Side(1600), 10.0f, 1e-4f);
    auto* mod = dynamic_cast<IKFKDisplayMod*>(
        static_cast<IDerivedObject*>(c.goal->GetObjectRef())->GetModifier(0));
    ASSERT_NE(mod, nullptr);
    EXPECT_FALSE(mod->LocalValidity(800).InInterval(1600));
}

// The extent along x, y and z of an object's points (knots and handles of a shape).
Point3 Extent(Object* o)
{
    Box3 box;
    for (int i = 0; i < o->NumPoints(); ++i)
        box += o->GetPoint(i);
    return box.Width();
}
// What the node shows at t, and the control shape itself before any modifier.
Point3 PointExtent(INode* node, TimeValue t) { return Extent(node->EvalWorldState(t).obj); }
Point3 ShapeExtent(INode* node, TimeValue t)
{
    Object* base = node->GetObjectRef()->FindBaseObject();
    return Extent(base->Eval(t).obj);
}

TEST_F(ControlTest, DisplayModifierShrinksControlShapes)
{
    // A plain 40 x 16 rectangle (no IK/FK control) shows at half size.
    INode* rect = CreateControlShapeNode(static_cast<int>(ControlShapeType::Rectangle), L"Rect", 10.0f, 0, false,
                                         Point3(1, 0, 0), Point3());
    ASSERT_NE(rect, nullptr);
    auto* shape = dynamic_cast<ControlShape*>(rect->GetObjectRef());
    ASSERT_NE(shape, nullptr);
    shape->pblock->SetValue(cs_uniform, 0, FALSE);
    shape->pblock->SetValue(cs_length, 0, 40.0f);
    shape->pblock->SetValue(cs_width, 0, 16.0f);
    const Point3 full = PointExtent(rect, 0);
    const float big = std::max({full.x, full.y, full.z});
    const float mid = full.x + full.y + full.z - big - std::min({full.x, full.y, full.z});
    ASSERT_NEAR(big, 40.0f, 1e-3f);
    ASSERT_NEAR(mid, 16.0f, 1e-3f);
    AddDisplayModifier(rect);
    const Point3 half = PointExtent(rect, 0);
    EXPECT_NEAR(half.x, full.x * 0.5f, 1e-3f);
    EXPECT_NEAR(half.y, full.y * 0.5f, 1e-3f);
    EXPECT_NEAR(half.z, full.z * 0.5f, 1e-3f);
    // Its drawn lines follow the points; the control shape itself is untouched.
    Object* shown = rect->EvalWorldState(0).obj;
    ASSERT_NE(shown, static_cast<Object*>(shape));
    Box3 drawn;
    shown->GetLocalBoundBox(0, rect, nullptr, drawn);
    EXPECT_NEAR(std::max({drawn.Width().x, drawn.Width().y, drawn.Width().z}), 20.0f, 1e-3f);
    EXPECT_NEAR(std::max({ShapeExtent(rect, 0).x, ShapeExtent(rect, 0).y, ShapeExtent(rect, 0).z}), 40.0f, 1e-3f);

    // The controls CreateIKFKSolver makes fade: the goal with the blend, a joint control against it.
    INode* a = MakeNode(Point3());
    INode* b = MakeNode(Point3(10, 0, 5), a);
    INode* d = MakeNode(Point3(20, 0, 0), b);
    INode* chainNode = CreateIKFKSolver(a, d);
    ASSERT_NE(chainNode, nullptr);
    IKFKChain* chain = AsIKFKChain(chainNode->GetTMController());
    ASSERT_NE(chain, nullptr);
    INode* goal = chain->GetGoalNode();
    INode* control = chain->GetJoint(1);
    const Point3 goalFull = ShapeExtent(goal, 0);
    const Point3 controlFull = ShapeExtent(control, 0);
    ASSERT_GT(Length(goalFull), 1.0f);
    ASSERT_GT(Length(controlFull), 1.0f);
    struct Case {
        float blend, goalScale, controlScale;
    };
    for (const Case& k : {Case{0.0f, 0.0f, 1.0f}, Case{0.25f, 0.25f, 0.75f}, Case{1.0f, 1.0f, 0.0f}}) {
        chain->pblock->SetValue(IKFKChain::ik_ikfk_blend, 0, k.blend);
        EXPECT_NEAR(Length(PointExtent(goal, 0)), Length(goalFull) * k.goalScale, 1e-3f) << k.blend;
        EXPECT_NEAR(Length(PointExtent(control, 0)), Length(controlFull) * k.controlScale, 1e-3f) << k.blend;
    }
    // At blend 0 the goal is its centre: every point on one place.
    chain->pblock->SetValue(IKFKChain::ik_ikfk_blend, 0, 0.0f);
    Object* collapsed = goal->EvalWorldState(0).obj;
    ASSERT_GT(collapsed->NumPoints(), 0);
    const Point3 centre = collapsed->GetPoint(0);
    for (int i = 1; i < collapsed->NumPoints(); ++i)
        EXPECT_LT(Length(collapsed->GetPoint(i) - centre), 1e-4f);
}

}  // namespace
}  // namespace ikfktest
