// The parent constraint: the blended parent, the offsets kept per target, the Sub-Control and its re-parenting,
// undo of the first target, editing through the constraint and the gimbal proxy.
#include "multitarget_fixture.h"

#include "controllers/constraintcommon.h"
#include "controllers/rigcontrol.h"
#include "gimbalproxy.h"
#include "maths.h"

#include <orvane/decomp.h>
#include <orvane/stdctrl.h>

using namespace constest;

namespace {

class ParentTest : public MultiTargetTest {};

constexpr float kPi = 3.14159265f;

Matrix3 Sheared(const Point3& pos)
{
    return Matrix3(Point3(1.0f, 0.4f, 0.0f), Point3(0.0f, 1.5f, 0.0f), Point3(0.2f, 0.0f, 0.8f), pos);
}

TEST_F(ParentTest, AssigningKeepsTheNodeAndMovesTheOldControllerBelow)
{
    INode* parent = MakeNodeAt(L"P", Point3(0.0f, 0.0f, 5.0f));
    INode* node = MakeNodeAt(L"N", Point3(1.0f, 2.0f, 8.0f), parent);
    Control* old = node->GetTMController();
    auto* pc = Constrain<ParentConstraint>(node);
    EXPECT_EQ(pc->subControl, old);
    EXPECT_EQ(pc->SubAnim(1), old);
    EXPECT_EQ(pc->SubAnimName(0), WStr(L"Weights"));
    EXPECT_EQ(pc->SubAnimName(1), WStr(L"Sub-Control"));
    EXPECT_EQ(pc->SubAnim(2), nullptr);
    EXPECT_TRUE(PointNear(node->GetNodeTM(0).GetTrans(), Point3(1.0f, 2.0f, 8.0f)));
    EXPECT_FALSE(pc->captureParent);
    // Without targets the cached parent stands in: the parent moving no longer moves the node.
    parent->SetNodeTM(0, TransMatrix(Point3(0.0f, 0.0f, 50.0f)));
    EXPECT_TRUE(PointNear(node->GetNodeTM(0).GetTrans(), Point3(1.0f, 2.0f, 8.0f)));

    // Only a transform controller can be the Sub-Control.
    Control* bezier = NewDefaultFloatController();
    OrvaneSDK::KeepAliveRef keep(bezier);
    EXPECT_FALSE(pc->AssignController(bezier, 1));
    EXPECT_EQ(pc->subControl, old);
}

TEST_F(ParentTest, KeepInitialOffsetHoldsThePlacementThenFollowsRigidly)
{
    INode* target = MakeNode(L"T", Sheared(Point3(10.0f, 0.0f, 0.0f)));
    INode* node = MakeNodeAt(L"N", Point3(0.0f, 4.0f, 0.0f));
    auto* pc = Constrain<ParentConstraint>(node);
    pc->SetRelative(TRUE);
    const Matrix3 before = node->GetNodeTM(0);
    ASSERT_TRUE(pc->AppendTarget(target, 50.0f));
    EXPECT_TRUE(MatrixNear(node->GetNodeTM(0), before));
    // The Sub-Control holds the identity now, the offset the placement against the target.
    Interval iv = FOREVER;
    EXPECT_TRUE(MatrixNear(Veltrik::Constraints::SubControlLocalTM(pc->subControl, 0, iv), Matrix3()));
    EXPECT_TRUE(MatrixNear(pc->GetTargetOffset(0) * target->GetNodeTM(0), before));

    const Matrix3 moved = Sheared(Point3(10.0f, 0.0f, 7.0f)) * RotateZMatrix(0.5f);
    target->SetNodeTM(0, moved);
    EXPECT_TRUE(MatrixNear(node->GetNodeTM(0), pc->GetTargetOffset(0) * moved));

    // Switching the offset off later uses the target as it is; SetRelative recomputes no offset.
    const Matrix3 offset = pc->GetTargetOffset(0);
    pc->SetRelative(FALSE);
    EXPECT_TRUE(MatrixNear(node->GetNodeTM(0), moved));
    pc->SetRelative(TRUE);
    EXPECT_TRUE(MatrixNear(pc->GetTargetOffset(0), offset));
}

TEST_F(ParentTest, WithoutTheOffsetTheNodeMovesOntoItsSingleTargetWhateverItsWeight)
{
    INode* target = MakeNode(L"T", Sheared(Point3(10.0f, 0.0f, 0.0f)));
    INode* node = MakeNodeAt(L"N", Point3(0.0f, 4.0f, 0.0f));
    auto* pc = Constrain<ParentConstraint>(node);
    ASSERT_TRUE(pc->AppendTarget(target, 0.0f));
    EXPECT_TRUE(MatrixNear(node->GetNodeTM(0), target->GetNodeTM(0)));
}

TEST_F(ParentTest, TwoTargetsBlendByTheirShareOfTheWeights)
{
    Matrix3 ta = Scaled(Point3(1.0f, 1.0f, 1.0f), Point3(0.0f, 0.0f, 0.0f));
    Matrix3 tb = Scaled(Point3(5.0f, 5.0f, 5.0f)) * RotateZMatrix(kPi / 2.0f);
    tb.SetTrans(Point3(8.0f, 4.0f, 0.0f));
    INode* a = MakeNode(L"A", ta);
    INode* b = MakeNode(L"B", tb);
    INode* node = MakeNode(L"N");
    auto* pc = Constrain<ParentConstraint>(node);
    pc->AppendTarget(a, 30.0f);
    pc->AppendTarget(b, 90.0f);
    const Matrix3 tm = node->GetNodeTM(0);
    EXPECT_TRUE(PointNear(tm.GetTrans(), Point3(6.0f, 3.0f, 0.0f)));
    EXPECT_TRUE(PointNear(RowLengths(tm), Point3(4.0f, 4.0f, 4.0f)));
    // Rotation: slerp from target 0 toward target 1 by 0.75, a turn of 67.5 degrees about Z.
    const float angle = 0.75f * kPi / 2.0f;
    EXPECT_TRUE(PointNear(Normalize(tm.GetRow(0)), Point3(std::cos(angle), std::sin(angle), 0.0f)));

    // Weights are taken as given, only their ratios count: -30 and 90 reach past target 1, the rotation by the
    // factor 90 / 60 (135 degrees).
    ASSERT_TRUE(pc->SetWeight(0, -30.0f));
    EXPECT_EQ(pc->GetWeight(0), -30.0f);
    const Matrix3 past = node->GetNodeTM(0);
    EXPECT_TRUE(PointNear(past.GetTrans(), Point3(12.0f, 6.0f, 0.0f)));
    EXPECT_TRUE(PointNear(RowLengths(past), Point3(7.0f, 7.0f, 7.0f)));
    const float beyond = 1.5f * kPi / 2.0f;
    EXPECT_TRUE(PointNear(Normalize(past.GetRow(0)), Point3(std::cos(beyond), std::sin(beyond), 0.0f)));
    ASSERT_TRUE(pc->SetWeight(1, 300.0f));
    EXPECT_EQ(pc->GetWeight(1), 300.0f);
    EXPECT_TRUE(PointNear(node->GetNodeTM(0).GetTrans(), Point3(2400.0f / 270.0f, 1200.0f / 270.0f, 0.0f)));

    // A weight sum of 0 or below, and every weight 0: the cached parent matrix, the node's world matrix when the
    // first target was added.
    for (float w0 : {-300.0f, -400.0f, 0.0f}) {
        pc->SetWeight(0, w0);
        pc->SetWeight(1, w0 == 0.0f ? 0.0f : 300.0f);
        EXPECT_TRUE(MatrixNear(node->GetNodeTM(0), pc->cachedParent)) << w0;
    }
}

TEST_F(ParentTest, DeletingTheLastTargetFallsBackOnTheCachedParent)
{
    INode* target = MakeNodeAt(L"T", Point3(10.0f, 0.0f, 0.0f));
    INode* node = MakeNodeAt(L"N", Point3(0.0f, 4.0f, 0.0f));
    auto* pc = Constrain<ParentConstraint>(node);
    pc->AppendTarget(target, 50.0f);
    EXPECT_TRUE(PointNear(node->GetNodeTM(0).GetTrans(), Point3(10.0f, 0.0f, 0.0f)));
    pc->DeleteTarget(0);
    EXPECT_TRUE(PointNear(node->GetNodeTM(0).GetTrans(), Point3(0.0f, 4.0f, 0.0f)));
}

TEST_F(ParentTest, AShortOffsetTabLeavesTargetsWithoutOffset)
{
    // The node tab edited outside AppendTarget: one target, no offset entry. The target is followed as it is.
    INode* target = MakeNode(L"T", Sheared(Point3(3.0f, 0.0f, 0.0f)));
    INode* node = MakeNode(L"N");
    auto* pc = Constrain<ParentConstraint>(node);
    pc->SetRelative(TRUE);
    pc->pblock->Append(MultiTargetConstraint::kTargetList, 1, &target);
    ASSERT_EQ(pc->pblock->Count(ParentConstraint::kOffset), 0);
    Interval iv = FOREVER;
    EXPECT_TRUE(MatrixNear(pc->ComputeBlendedParent(0, iv, true), target->GetNodeTM(0)));
    // Two targets, one offset: the second has none.
    INode* other = MakeNodeAt(L"O", Point3(0.0f, 6.0f, 0.0f));
    ASSERT_TRUE(pc->AppendTarget(other, 50.0f));
    EXPECT_EQ(pc->pblock->Count(ParentConstraint::kOffset), 2);
    EXPECT_TRUE(MatrixNear(pc->GetTargetOffset(0), Matrix3()));
}

TEST_F(ParentTest, UndoOfTheFirstTargetPutsTheNodeBack)
{
    INode* target = MakeNodeAt(L"T", Point3(10.0f, 0.0f, 0.0f));
    INode* node = MakeNode(L"N", Scaled(Point3(2.0f, 2.0f, 2.0f), Point3(0.0f, 4.0f, 0.0f)));
    auto* pc = Constrain<ParentConstraint>(node);
    const Matrix3 before = node->GetNodeTM(0);
    theHold.ClearUndoBuffer();
    theHold.Begin();
    pc->AppendTarget(target, 50.0f);
    theHold.Accept(L"Parent Constraint Change");
    EXPECT_TRUE(PointNear(node->GetNodeTM(0).GetTrans(), Point3(10.0f, 0.0f, 0.0f)));
    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(pc->GetNumTargets(), 0);
    EXPECT_TRUE(MatrixNear(node->GetNodeTM(0), before));
    ASSERT_TRUE(theHold.Redo());
    EXPECT_EQ(pc->GetNumTargets(), 1);
    EXPECT_TRUE(PointNear(node->GetNodeTM(0).GetTrans(), Point3(10.0f, 0.0f, 0.0f)));
}

TEST_F(ParentTest, MovingTheNodeEditsTheSubControlAgainstTheBlendedParent)
{
    INode* target = MakeNode(L"T", RotateZMatrix(kPi / 2.0f) * TransMatrix(Point3(10.0f, 0.0f, 0.0f)));
    INode* node = MakeNode(L"N");
    auto* pc = Constrain<ParentConstraint>(node);
    pc->AppendTarget(target, 50.0f);
    const Matrix3 wanted = TransMatrix(Point3(10.0f, 3.0f, 1.0f));
    node->SetNodeTM(0, wanted);
    EXPECT_TRUE(MatrixNear(node->GetNodeTM(0), wanted));
    // The local edit lives in the Sub-Control, in the target's frame.
    Interval iv = FOREVER;
    EXPECT_TRUE(PointNear(Veltrik::Constraints::SubControlLocalTM(pc->subControl, 0, iv).GetTrans(),
                          Point3(3.0f, 0.0f, 1.0f)));
    EXPECT_EQ(pc->GetPositionController(), pc->subControl->GetPositionController());
    EXPECT_EQ(pc->GetScaleController(), pc->subControl->GetScaleController());
}

// A rig control under the constraint evaluates and writes under the same blended parent: with one turned and
// unevenly scaled target (passed on sheared) and with two (blended with a stretch along turned axes), a rotation
// write keeps the control's own scale and gives the node the written rotation, and its own rotation written back
// moves nothing.
TEST_F(ParentTest, ARigControlBelowKeepsItsOwnScaleUnderAnUnevenBlendedParent)
{
    INode* a = MakeNode(L"A", RotateXMatrix(0.6f) * RotateZMatrix(0.4f) * ScaleMatrix(Point3(0.9f, 1.1f, 1.2f)) *
                                  TransMatrix(Point3(2.0f, 0.0f, 1.0f)));
    INode* b = MakeNode(L"B", RotateYMatrix(-0.8f) * ScaleMatrix(Point3(1.0f, 1.0f, 1.3f)) *
                                  TransMatrix(Point3(-3.0f, 4.0f, 0.0f)));
    INode* node = MakeNodeAt(L"N", Point3(1.0f, 2.0f, 3.0f));
    auto* rc = new RigControl(FALSE);
    ASSERT_TRUE(node->SetTMController(rc));
    auto* pc = Constrain<ParentConstraint>(node);
    ASSERT_EQ(pc->subControl, rc);
    auto rotationOf = [](const Matrix3& m) {
        Point3 p;
        Quat q;
        ScaleValue s;
        DecomposeTM(m, p, q, s);
        return q;
    };
    auto rotationWrite = [&](const Quat& q) {
        const Matrix3 now = node->GetNodeTM(0);
        Matrix3 m;
        ComposeTMWithScale(now.GetTrans(), q, RowLengths(now), m);
        node->SetNodeTM(0, m);
    };
    auto ownScale = [&] {
        ScaleValue s;
        Interval iv = FOREVER;
        rc->scale->GetValue(0, &s, iv, CTRL_ABSOLUTE);
        return s.s;
    };
    for (int targets : {1, 2}) {
        ASSERT_TRUE(pc->AppendTarget(targets == 1 ? a : b, 50.0f));
        const Matrix3 world = node->GetNodeTM(0);
        rotationWrite(rotationOf(world));
        EXPECT_TRUE(MatrixNear(node->GetNodeTM(0), world)) << targets << " target(s)";
        const Quat turned = EulerPoint3ToQuat(Point3(-0.3f, 0.1f, 0.4f));
        rotationWrite(turned);
        EXPECT_TRUE(MatrixNear(QuatToTM(rotationOf(node->GetNodeTM(0))), QuatToTM(turned))) << targets;
        EXPECT_TRUE(PointNear(ownScale(), Point3(1.0f, 1.0f, 1.0f), 1e-5f)) << targets << " target(s)";
    }
}

TEST_F(ParentTest, GimbalModeHandsTheProxyInTheBlendedParent)
{
    INode* target = MakeNode(L"T", RotateZMatrix(kPi / 2.0f));
    INode* node = MakeNode(L"N");
    auto* pc = Constrain<ParentConstraint>(node);
    pc->AppendTarget(target, 50.0f);
    Control* real = pc->subControl->GetRotationController();
    EXPECT_EQ(pc->GetRotationController(), real);
    ip->SetRefCoordSys(COORDS_GIMBAL);
    Control* proxy = pc->GetRotationController();
    EXPECT_NE(proxy, real);
    EXPECT_EQ(proxy, Veltrik::GimbalProxy::ProxyList());
    EXPECT_EQ(GetRotationControllerNoProxy(pc), real);
}

TEST_F(ParentTest, ACloneCapturesItsParentAnew)
{
    INode* target = MakeNodeAt(L"T", Point3(10.0f, 0.0f, 0.0f));
    INode* node = MakeNode(L"N");
    auto* pc = Constrain<ParentConstraint>(node);
    pc->AppendTarget(target, 40.0f);
    pc->SetLocked(true);
    DefaultRemapDir remap;
    auto* copy = static_cast<ParentConstraint*>(remap.CloneRef(pc));
    OrvaneSDK::KeepAliveRef keep(copy);
    EXPECT_TRUE(copy->captureParent);
    EXPECT_TRUE(MatrixNear(copy->cachedParent, Matrix3()));
    EXPECT_EQ(copy->GetNumTargets(), 1);
    EXPECT_EQ(copy->GetNode(0), target);
    EXPECT_NE(copy->subControl, pc->subControl);
    EXPECT_TRUE(copy->GetLocked());
}

}  // namespace
