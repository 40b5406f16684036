// Building a curve IK setup over a joint hierarchy: points and tangents, new bones with their percents and squash,
// joint controls with stretch constraints, refusals that change nothing, undo, and the dialog offscreen.
#include "test_curveik_fixture.h"

#include "iksolvers/curveikcreate.h"

#include "controllers/stretchconstraint.h"
#include "nodehelpers.h"

#include <orvane/hold.h>
#include <orvane/hostui.h>
#include <orvane/spinbox.h>
#include <orvane/stdobjects.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <functional>

namespace curveiktest {
namespace {

using rigtest::PointNear;

// Fixture for building curve IK setups: every test starts from joint J0 at the origin with its
// child J1 ten units along X. The tests pass the pair to BuildCurveIKSolver or to the dialog that
// wraps it, then read the result back through the returned node's chain controller and the
// controls on its joints. The joint pointers hold only until a build replaces the joints or the
// scene is reset, after which nodes are found again by name.
class CurveCreateTest : public CurveTest {
protected:
    void SetUp() override
    {
        CurveTest::SetUp();
        // The settings are shared state that the dialog writes when it builds. Without this reset
        // the dialog tests would see whatever an earlier test left behind.
        GetCurveIKSolverSettings() = CurveIKSolverSettings();
        start = MakeNode(Point3());
        start->SetName(L"J0");
        end = MakeNode(Point3(10, 0, 0), start);
        end->SetName(L"J1");
    }
    // The count takes in the scene root, so the bare fixture gives 3.
    int CountNodes()
    {
        INodeTab all;
        CollectAllSceneNodes(all);
        return all.Count();
    }
    INode* start = nullptr;
    INode* end = nullptr;
};

TEST_F(CurveCreateTest, TwoJointsGiveThreePointsWithTheirTangents)
{
    // A bone count of -1 keeps the existing joints and puts the chain's controls on them, which is
    // why joint 0 is still start further down.
    INode* chainNode = BuildCurveIKSolver(start, end, kBezierCorner, 3, -1, false, true);
    ASSERT_NE(chainNode, nullptr);
    EXPECT_TRUE(chainNode->Selected());
    CurveIKChain* chain = AsCurveIKChain(chainNode->GetTMController());
    ASSERT_NE(chain, nullptr);
    ASSERT_EQ(chain->NumPoints(), 3);
    // Points are spread evenly from start to end: 10 / (3 - 1) = 5 units apart.
    const Point3 expected[] = {Point3(0, 0, 0), Point3(5, 0, 0), Point3(10, 0, 0)};
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(PointNear(chain->GetPoint(i)->GetNodeTM(0).GetTrans(), expected[i], 1e-4f)) << i;
    // An open curve has no segment before its first point or after its last, so those two outer
    // tangents are not made.
    EXPECT_EQ(chain->GetInTangent(0), nullptr);
    EXPECT_NE(chain->GetOutTangent(0), nullptr);
    EXPECT_NE(chain->GetInTangent(1), nullptr);
    EXPECT_NE(chain->GetOutTangent(1), nullptr);
    EXPECT_NE(chain->GetInTangent(2), nullptr);
    EXPECT_EQ(chain->GetOutTangent(2), nullptr);
    // Tangents are children of their point, 0.4 L / (points - 1) along its X axis.
    EXPECT_EQ(chain->GetOutTangent(1)->GetParentNode(), chain->GetPoint(1));
    // 0.4 * 10 / 2 = 2 units, so the out-tangent of the point at 5 lands at 7 and the in-tangent
    // of the point at 10 lands at 8.
    EXPECT_TRUE(PointNear(chain->GetOutTangent(1)->GetNodeTM(0).GetTrans(), Point3(7, 0, 0), 1e-4f));
    EXPECT_TRUE(PointNear(chain->GetInTangent(2)->GetNodeTM(0).GetTrans(), Point3(8, 0, 0), 1e-4f));
    // The joints are the chain's, at percents 0 and 1, and stay where they were.
    ASSERT_EQ(chain->NumJoints(), 2);
    EXPECT_EQ(chain->GetJoint(0), start);
    CurveIKControl* c1 = GetCurveIKControlOfNode(end);
    ASSERT_NE(c1, nullptr);
    EXPECT_FLOAT_EQ(c1->pblock->GetFloat(CurveIKControl::cc_percent, 0), 1.0f);
    EXPECT_FLOAT_EQ(c1->pblock->GetFloat(CurveIKControl::cc_squash, 0), 0.0f);
    EXPECT_TRUE(PointNear(end->GetNodeTM(0).GetTrans(), Point3(10, 0, 0), 1e-3f));
    // The rest length starts as the length of the curve just built, so the new setup begins
    // unstretched.
    EXPECT_FLOAT_EQ(chain->pblock->GetFloat(CurveIKChain::ci_chain_length, 0), chain->curveLength);
    EXPECT_EQ(std::wstring(theHold.UndoLabel()), L"Create Curve IK Solver");

    // Bezier: one out-tangent per point; Corner and Smooth: none.
    INode* a = MakeNode(Point3(0, 20, 0));
    INode* b = MakeNode(Point3(0, 30, 0), a);
    // With Bezier even the last point gets an out-tangent, although no segment follows it; compare
    // the null one at the last Bezier corner point above.
    CurveIKChain* bez = AsCurveIKChain(BuildCurveIKSolver(a, b, kBezier, 2, -1, false, true)->GetTMController());
    EXPECT_NE(bez->GetOutTangent(1), nullptr);
    EXPECT_EQ(bez->GetInTangent(1), nullptr);
    INode* s = MakeNode(Point3(0, 40, 0));
    INode* e = MakeNode(Point3(0, 50, 0), s);
    CurveIKChain* smooth = AsCurveIKChain(BuildCurveIKSolver(s, e, kSmooth, 1, -1, false, true)->GetTMController());
    EXPECT_EQ(smooth->NumPoints(), 2);  // raised to 2
    EXPECT_EQ(smooth->GetOutTangent(0), nullptr);
}

TEST_F(CurveCreateTest, FourBonesReplaceTheJoints)
{
    // Four bones need five joints: four bones of 10 / 4 = 2.5 units and a short one that closes
    // the chain at the end.
    INode* chainNode = BuildCurveIKSolver(start, end, kSmooth, 3, 4, false, true);
    ASSERT_NE(chainNode, nullptr);
    // The old joints leave the scene, so from here on start and end must not be used; the check
    // after the undo looks them up by name for the same reason.
    EXPECT_EQ(ip->GetINodeByName(L"J0"), nullptr);
    EXPECT_EQ(ip->GetINodeByName(L"J1"), nullptr);
    CurveIKChain* chain = AsCurveIKChain(chainNode->GetTMController());
    ASSERT_EQ(chain->NumJoints(), 5);
    const float percents[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    // These values lie on 1 - (2p - 1)^4: p = 0.25 gives 1 - 0.5^4 = 0.9375, p = 0.5 gives 1, and
    // both ends give 0, so the ends keep their size while the middle squashes most.
    const float squash[] = {0.0f, 0.9375f, 1.0f, 0.9375f, 0.0f};
    for (int i = 0; i < 5; ++i) {
        INode* bone = chain->GetJoint(i);
        ASSERT_NE(bone, nullptr);
        CurveIKControl* c = GetCurveIKControlOfNode(bone);
        ASSERT_NE(c, nullptr);
        EXPECT_NEAR(c->pblock->GetFloat(CurveIKControl::cc_percent, 0), percents[i], 1e-5f) << i;
        EXPECT_NEAR(c->pblock->GetFloat(CurveIKControl::cc_squash, 0), squash[i], 1e-5f) << i;
        IParamBlock2* bpb = bone->GetObjectRef()->GetParamBlockByID(0);
        ASSERT_NE(bpb, nullptr);
        // The closing bone has no next joint to reach, so it gets a length of 10 / 16 = 0.625 and
        // a taper of 0.9 instead of the 2.5 and 0 of the others.
        EXPECT_NEAR(bpb->GetFloat(boneobj_length, 0), i < 4 ? 2.5f : 10.0f / 16.0f, 1e-5f) << i;
        EXPECT_NEAR(bpb->GetFloat(boneobj_taper, 0), i < 4 ? 0.0f : 0.9f, 1e-5f) << i;
        if (i > 0)
            EXPECT_EQ(bone->GetParentNode(), chain->GetJoint(i - 1));
        EXPECT_TRUE(PointNear(bone->GetNodeTM(0).GetTrans(), Point3(2.5f * i, 0, 0), 1e-3f)) << i;
    }

    // One undo puts the scene back as it was.
    ASSERT_TRUE(theHold.Undo());
    INode* j0 = ip->GetINodeByName(L"J0");
    INode* j1 = ip->GetINodeByName(L"J1");
    ASSERT_NE(j0, nullptr);
    ASSERT_NE(j1, nullptr);
    EXPECT_EQ(j1->GetParentNode(), j0);
    // The node count alone would not show a control left behind on a restored joint, so the
    // controller is checked too.
    EXPECT_EQ(GetCurveIKControlOfNode(j1), nullptr);
    EXPECT_EQ(CountNodes(), 3);  // the root and the two joints
}

TEST_F(CurveCreateTest, RefusalsChangeNothing)
{
    const int nodes = CountNodes();
    // Comparing the number of undo entries also catches a refused build that leaves an empty step
    // on the undo stack.
    const int steps = theHold.NumUndoEntries();
    EXPECT_EQ(BuildCurveIKSolver(start, end, kCorner, 3, 0, false, true), nullptr);  // no bones at all
    EXPECT_EQ(BuildCurveIKSolver(end, start, kCorner, 3, -1, false, true), nullptr);  // not below
    EXPECT_EQ(BuildCurveIKSolver(start, start, kCorner, 3, -1, false, true), nullptr);
    EXPECT_EQ(CountNodes(), nodes);
    EXPECT_EQ(theHold.NumUndoEntries(), steps);
    EXPECT_NE(ip->GetINodeByName(L"J1"), nullptr);
    EXPECT_EQ(GetCurveIKControlOfNode(end), nullptr);
}

TEST_F(CurveCreateTest, BonesControlsDriveTheJointsThroughStretchConstraints)
{
    // With the sixth argument true the chain drives separate control nodes, and the original
    // joints follow those through constraints instead of carrying the curve controls themselves.
    INode* chainNode = BuildCurveIKSolver(start, end, kCorner, 2, -1, true, false);
    ASSERT_NE(chainNode, nullptr);
    CurveIKChain* chain = AsCurveIKChain(chainNode->GetTMController());
    ASSERT_EQ(chain->NumJoints(), 2);
    INode* control0 = chain->GetJoint(0);
    ASSERT_NE(control0, start);
    ASSERT_NE(GetCurveIKControlOfNode(control0), nullptr);
    auto* sc = dynamic_cast<StretchConstraint*>(start->GetTMController());
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(sc->pblock->GetINode(StretchConstraint::sc_start, 0), control0);
    // Each joint stretches from its own control to the next one; the last joint starts at the last
    // control.
    EXPECT_EQ(sc->pblock->GetINode(StretchConstraint::sc_end, 0), chain->GetJoint(1));
    auto* last = dynamic_cast<StretchConstraint*>(end->GetTMController());
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->pblock->GetINode(StretchConstraint::sc_start, 0), chain->GetJoint(1));
    EXPECT_TRUE(PointNear(control0->GetNodeTM(0).GetTrans(), Point3(), 1e-3f));
    EXPECT_TRUE(PointNear(chain->GetJoint(1)->GetNodeTM(0).GetTrans(), Point3(10, 0, 0), 1e-3f));
}

// A kept joint posed off the curve whose "FK Sub-Control" is given another controller. Handed the old value over (as
// scripts assign), the new controller keeps the joint where it was; one with a value of its own places the joint by
// that value, relative to the curve. Either way through undo, redo and a scene file.
TEST_F(CurveCreateTest, KeptJointStaysOnTheCurveWhenItsSubControlIsReplaced)
{
    // Makes a controller that already holds a position, so that assigning it without a hand-over
    // brings in a value of its own.
    auto prsAt = [](const Point3& pos) {
        Control* c = NewDefaultMatrix3Controller();
        SetXFormPacket move(TransMatrix(pos));
        c->SetValue(0, &move);
        return c;
    };
    struct Case {
        const char* what;
        std::function<void(CurveIKControl*, Control* old)> replace;
        bool keepsPose;     // the joint stays at (12,2,0)
        Point3 ownValue;    // otherwise: the new controller's position, relative to the curve
    };
    const Case cases[] = {
        {"assigned, taking the old value over (as scripts assign)",
         [](CurveIKControl* c, Control* old) {
             Control* fresh = NewDefaultMatrix3Controller();
             // The scope has to be alive during the assignment below, as it is what links the
             // fresh controller to the old one whose value it takes over.
             OrvaneSDK::HandOverScope handOver(fresh, old);
             EXPECT_TRUE(c->AssignController(fresh, CurveIKControl::kRefSubControl));
         },
         true, Point3()},
        {"assigned at a value of its own",
         [&](CurveIKControl* c, Control*) {
             EXPECT_TRUE(c->AssignController(prsAt(Point3(3, 4, 5)), CurveIKControl::kRefSubControl));
         },
         false, Point3(3, 4, 5)},
        {"copied", [&](CurveIKControl* c, Control*) { c->Copy(prsAt(Point3(-2, 7, 1))); }, false, Point3(-2, 7, 1)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Each case needs a clean scene, because J1 and Chain are looked up by name after loading.
        // The reset also drops the fixture's joints, hence the new pair.
        ip->ResetScene();
        start = MakeNode(Point3());
        end = MakeNode(Point3(12, 0, 0), start);
        end->SetName(L"J1");
        INode* chainNode = BuildCurveIKSolver(start, end, kSmooth, 3, -1, false, false);
        ASSERT_NE(chainNode, nullptr);
        chainNode->SetName(L"Chain");
        CurveIKControl* control = GetCurveIKControlOfNode(end);
        ASSERT_NE(control, nullptr);
        Control* old = control->GetSubControl();
        // Joined: the kept controller is the identity and the joint sits on the curve.
        Matrix3 local;
        Interval iv = FOREVER;
        // A relative read applies the controller on top of the matrix passed in, so starting from
        // the identity leaves just the controller's own part.
        old->GetValue(0, &local, iv, CTRL_RELATIVE);
        EXPECT_TRUE(rigtest::MatrixNear(local, Matrix3(), 1e-5f));
        const Matrix3 onCurve = end->GetNodeTM(0);
        ASSERT_TRUE(PointNear(onCurve.GetTrans(), Point3(12, 0, 0), 1e-3f));
        // The curve does not move here, so the two units off it have to be stored in the
        // sub-controller.
        end->SetNodeTM(0, TransMatrix(Point3(12, 2, 0)));
        ASSERT_TRUE(PointNear(end->GetNodeTM(0).GetTrans(), Point3(12, 2, 0), 1e-3f));
        // The local part multiplies from the left, so an own value is measured in the curve's
        // frame: (3,4,5) on an unrotated frame at (12,0,0) gives (15,4,5).
        const Point3 expected =
            k.keepsPose ? Point3(12, 2, 0) : (TransMatrix(k.ownValue) * onCurve).GetTrans();

        theHold.Begin();
        k.replace(control, old);
        theHold.Accept(L"Replace");
        Control* replaced = control->GetSubControl();
        EXPECT_NE(replaced, old);
        EXPECT_TRUE(PointNear(end->GetNodeTM(0).GetTrans(), expected, 1e-3f)) << "replaced";
        ASSERT_TRUE(theHold.Undo());
        // Undo and redo must bring back the very same controller objects, not copies with equal
        // values.
        EXPECT_EQ(control->GetSubControl(), old);
        EXPECT_TRUE(PointNear(end->GetNodeTM(0).GetTrans(), Point3(12, 2, 0), 1e-3f)) << "undone";
        ASSERT_TRUE(theHold.Redo());
        EXPECT_EQ(control->GetSubControl(), replaced);
        EXPECT_TRUE(PointNear(end->GetNodeTM(0).GetTrans(), expected, 1e-3f)) << "redone";

        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(ip->SaveSceneToBytes(bytes));
        ip->ResetScene();
        ASSERT_TRUE(ip->LoadSceneFromBytes(bytes));
        // Loading creates new nodes, so the pointers from before the reset are replaced before
        // anything is read.
        end = ip->GetINodeByName(L"J1");
        chainNode = ip->GetINodeByName(L"Chain");
        ASSERT_NE(end, nullptr);
        ASSERT_NE(chainNode, nullptr);
        EXPECT_TRUE(PointNear(end->GetNodeTM(0).GetTrans(), expected, 1e-3f)) << "loaded";
        // The curve still carries the joint, with its kept controller on top.
        AsCurveIKChain(chainNode->GetTMController())->GetPoint(2)->SetNodeTM(0, TransMatrix(Point3(12, 5, 0)));
        // The joint is read first so that it is evaluated with the moved point before cachedTM is
        // looked at.
        const Matrix3 world = end->GetNodeTM(0);
        control = GetCurveIKControlOfNode(end);
        ASSERT_NE(control, nullptr);
        EXPECT_TRUE(PointNear(control->cachedTM.GetTrans(), Point3(12, 5, 0), 1e-3f)) << "curve moved";
        // Back to the identity, or the earlier reading would be multiplied into the new one.
        local = Matrix3();
        control->GetSubControl()->GetValue(0, &local, iv, CTRL_RELATIVE);
        EXPECT_TRUE(rigtest::MatrixNear(world, local * control->cachedTM, 1e-3f)) << "curve moved";
    }
}

TEST_F(CurveCreateTest, DialogKeepsSettingsEnablesAndBuilds)
{
    {
        // The dialog lives in its own block, so the settings checked afterwards must have
        // outlasted it.
        CurveIKSolverDlg dlg(start, end);
        EXPECT_EQ(dlg.objectName(), QString("CurveIKSolverDlg"));
        EXPECT_EQ(dlg.num_points->value(), 3.0);
        EXPECT_TRUE(dlg.tangent_controls->isEnabled());
        EXPECT_FALSE(dlg.num_bones->isEnabled());
        EXPECT_FALSE(dlg.lblBones->isEnabled());
        dlg.point_type->setCurrentIndex(2);
        EXPECT_FALSE(dlg.tangent_controls->isEnabled());
        dlg.point_type->setCurrentIndex(1);
        EXPECT_TRUE(dlg.tangent_controls->isEnabled());
        dlg.change_number_bones->setChecked(true);
        EXPECT_TRUE(dlg.num_bones->isEnabled());
        dlg.num_bones->setValue(3);
        dlg.num_points->setValue(4);
        dlg.findChild<QPushButton*>("btnOK")->click();
        EXPECT_EQ(dlg.QDialog::result(), QDialog::Accepted);
        ASSERT_NE(dlg.resultNode, nullptr);
        CurveIKChain* chain = AsCurveIKChain(dlg.resultNode->GetTMController());
        ASSERT_NE(chain, nullptr);
        EXPECT_EQ(chain->NumPoints(), 4);
        // Three bones give four joints, counting the closing one.
        EXPECT_EQ(chain->NumJoints(), 4);
    }
    const CurveIKSolverSettings& s = GetCurveIKSolverSettings();
    EXPECT_EQ(s.numPoints, 4);
    EXPECT_EQ(s.numBones, 3);
    EXPECT_EQ(s.pointType, 1);
    EXPECT_TRUE(s.changeNumberBones);
    // The next dialog shows the kept settings.
    INode* a = MakeNode(Point3(0, 20, 0));
    INode* b = MakeNode(Point3(0, 30, 0), a);
    // A new pair of joints is needed, since the first build replaced start and end with bones.
    CurveIKSolverDlg again(a, b);
    EXPECT_EQ(again.point_type->currentIndex(), 1);
    EXPECT_TRUE(again.num_bones->isEnabled());
    again.findChild<QPushButton*>("btnCancel")->click();
    EXPECT_EQ(again.resultNode, nullptr);
    EXPECT_EQ(GetCurveIKControlOfNode(b), nullptr);
}

TEST_F(CurveCreateTest, DialogClosesWithoutResultWhenTheBuildFails)
{
    OrvaneSDK::GetHostUI().ClearLog();
    const int nodes = GetCOREInterface()->GetRootNode()->NumberOfChildren();
    // The joints are passed in reverse, which the builder refuses because the second is not below
    // the first.
    CurveIKSolverDlg dlg(end, start);
    dlg.findChild<QPushButton*>("btnOK")->click();
    EXPECT_EQ(dlg.resultNode, nullptr);
    // The dialog is accepted even though nothing was built, so a caller has to test resultNode
    // rather than the dialog result.
    EXPECT_EQ(dlg.QDialog::result(), QDialog::Accepted);
    EXPECT_TRUE(OrvaneSDK::GetHostUI().Messages().empty());
    EXPECT_EQ(GetCOREInterface()->GetRootNode()->NumberOfChildren(), nodes);
}

}  // namespace
}  // namespace curveiktest
