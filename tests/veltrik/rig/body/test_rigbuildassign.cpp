// Controller assignment of the builder kit: slots, host constraints, float operations, frozen transforms, and
// chains from guide points.
#include "rigsystem_fixture.h"

#include "controllers/aimconstraint.h"
#include "controllers/floatoperation.h"
#include "nodehelpers.h"
#include "rig/body/rigbuildkit.h"

#include <orvane/classdir.h>
#include <orvane/stdctrl.h>
#include <orvane/stdobjects.h>

using namespace rigsys;
using namespace Veltrik::RigBuilders;

namespace {

// Runs the kit's assignment functions on point helpers, then reads the result back from the
// controllers the node carries or from its world transform. Each test gets a new rig from MakeRig
// and runs with a hold that is begun and suspended. Tests that depend on guide points clear
// rig->points first, so the lookup meets just the points they append. The tables in rig->build are
// shared state: a control or bone made earlier in a test is what a later lookup or padding call
// works on.
class BuildAssign : public Fixture {
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        rig = MakeRig();
        theHold.Begin();
        theHold.Suspend();
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the suspended hold has to be resumed before Accept can close
        // it, and the base tear-down comes last.
        theHold.Resume();
        theHold.Accept(L"kit");
        Fixture::TearDown();
    }
    // Makes a point helper with no rotation at p. The tests below rely on this unrotated start
    // when they compare positions.
    INode* Point(const wchar_t* name, const Point3& p)
    {
        INode* n = core()->CreateObjectNode(static_cast<Object*>(CreateInstance(HELPER_CLASS_ID, POINTHELP_CLASS_ID)));
        n->SetName(name);
        n->SetNodeTM(0, TransMatrix(p));
        return n;
    }
    RigSystem* rig = nullptr;
};

TEST_F(BuildAssign, FreezeKeepsThePoseUnderZeroedLayers)
{
    INode* n = Point(L"foot", Point3(1, 2, 3));
    // Point leaves the node unrotated, so half a radian about Z is added to give the rotation
    // freeze something to preserve.
    Matrix3 tm = RotateZMatrix(0.5f);
    tm.SetTrans(Point3(1, 2, 3));
    n->SetNodeTM(0, tm);
    Control* before = n->GetTMController()->GetPositionController();
    // With both switches at 0 nothing may be replaced, which is checked by comparing controller
    // pointers, not values.
    FreezeTransform(n, 0, 0);
    EXPECT_EQ(n->GetTMController()->GetPositionController(), before);
    // The second switch covers rotation alone: position keeps the same controller object while
    // rotation becomes a list.
    FreezeTransform(n, 0, 1);
    EXPECT_EQ(n->GetTMController()->GetPositionController(), before);
    Control* rot = n->GetTMController()->GetRotationController();
    ASSERT_NE(rot, nullptr);
    EXPECT_EQ(rot->ClassID(), ROTLIST_CONTROL_CLASS_ID);
    FreezeTransform(n, 1, 0);
    Control* pos = n->GetTMController()->GetPositionController();
    ASSERT_EQ(pos->ClassID(), POSLIST_CONTROL_CLASS_ID);
    IListControl* li = GetIListControlInterface(pos);
    ASSERT_NE(li, nullptr);
    // The frozen pose sits in entry 0 and the zeroed layer in entry 1. The zeroed layer is the
    // active one, so later edits leave the frozen values alone.
    EXPECT_EQ(li->GetCount(), 2);
    EXPECT_EQ(std::wstring(li->GetName(0)), L"Frozen Position");
    EXPECT_EQ(std::wstring(li->GetName(1)), L"Zero Pos XYZ");
    EXPECT_EQ(li->GetActive(), 1);
    EXPECT_EQ(std::wstring(GetIListControlInterface(rot)->GetName(1)), L"Zero Euler XYZ");
    // The node does not move.
    const Matrix3 after = n->GetNodeTM(0);
    // Rows 0 to 2 are the axes and row 3 is the position, so this covers the rotation as well as
    // the point (1, 2, 3).
    for (int r = 0; r < 4; ++r)
        EXPECT_TRUE(Near(after.GetRow(r), tm.GetRow(r), 1e-4f)) << r;
}

TEST_F(BuildAssign, HostConstraintsAndSlots)
{
    INode* n = Point(L"n", Point3(0, 0, 0));
    INodeTab four;
    for (int i = 0; i < 4; ++i) {
        INode* t = Point(L"t", Point3(static_cast<float>(i), 0, 0));
        four.Append(1, &t);
    }
    // Slot -1 makes the constraint the rotation controller itself, which is why its interface can
    // be fetched straight from that controller below. Four targets share 100 percent equally, 25
    // each.
    AssignOrientationConstraint(n, four, 0, -1);
    auto* t = static_cast<IConstraintTargets*>(
        n->GetTMController()->GetRotationController()->GetInterface(ORIENT_CONSTRAINT_INTERFACE));
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->GetNumTargets(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(t->GetTargetWeight(i), 25.0f, 1e-4f);
    // Slot 1 of a rotation that is not a list: nothing changes.
    Control* rotation = n->GetTMController()->GetRotationController();
    AssignRotationController(n, new AimConstraint(FALSE), 1);
    EXPECT_EQ(n->GetTMController()->GetRotationController(), rotation);
    // An aim without align node keeps the default alignment (Parent).
    AssignAimConstraint(n, four[0], nullptr, 1, -1);
    Control* aim = n->GetTMController()->GetRotationController();
    // The temporary constraint exists just to supply the class ID for the comparison.
    ASSERT_EQ(aim->ClassID(), AimConstraint(FALSE).ClassID());
    EXPECT_EQ(aim->GetParamBlock(0)->GetInt(AimConstraint::ac_align, 0), AimConstraint::kAlignParent);
    EXPECT_FLOAT_EQ(aim->GetParamBlock(0)->GetFloat(AimConstraint::ac_viewline_length, 0), 1.0f);
    // Target 3 stands at x = 3 and the node at the origin. The node has to jump to the target, so
    // the constraint keeps no initial offset.
    AssignPositionConstraint(n, four[3], -1);
    EXPECT_TRUE(Near(n->GetNodeTM(0).GetTrans(), Point3(3, 0, 0), 1e-4f));
}

TEST_F(BuildAssign, FloatOperationTakesControllersOrConstants)
{
    Control* a = NewDefaultFloatController();
    float v = 2.0f;
    a->SetValue(0, &v);
    // Operand a comes from the controller (2), so its constant 0 is ignored; operand b has no
    // controller and uses its constant 3. The argument 1 negates the sum: -(2 + 3) = -5.
    Control* op = CreateFloatOperation(a, nullptr, FloatOperation::kAdd, 1, 0.0f, 3.0f);
    float out = 0.0f;
    Interval iv = FOREVER;
    op->GetValue(0, &out, iv);
    EXPECT_NEAR(out, -5.0f, 1e-5f);
    EXPECT_EQ(op->GetParamBlock(0)->GetControllerByID(FloatOperation::fo_b), nullptr);
    // The operation was not assigned to a node, so the test has to delete it itself.
    op->DeleteThis();
}

TEST_F(BuildAssign, PositionFollowsAnotherNode)
{
    INode* src = Point(L"src", Point3(1, 0, 0));
    INode* n = Point(L"n", Point3(0, 0, 5));
    ConnectPositionToNode(n, src, nullptr);
    Control* pos = n->GetTMController()->GetPositionController();
    ASSERT_EQ(pos->ClassID(), POSLIST_CONTROL_CLASS_ID);
    EXPECT_EQ(std::wstring(GetIListControlInterface(pos)->GetName(0)), L"Connection");
    EXPECT_EQ(GetIListControlInterface(pos)->GetActive(), 1);
    // Taken after the connection is made, so the check below measures just the movement that
    // follows: src goes from x = 1 to x = 4, and n must shift by the same 3 units from wherever it
    // stood.
    const Point3 before = n->GetNodeTM(0).GetTrans();
    src->SetNodeTM(0, TransMatrix(Point3(4, 0, 0)));
    EXPECT_TRUE(Near(n->GetNodeTM(0).GetTrans(), before + Point3(3, 0, 0), 1e-4f));
}

TEST_F(BuildAssign, ChainFromVerticalGuides)
{
    // tongue, tongue_1, tongue_2 straight up, and three bone guides.
    rig->points.clear();
    const wchar_t* names[] = {L"tongue", L"tongue_1", L"tongue_2", L"tongue_bone_1", L"tongue_bone_2",
                              L"tongue_bone_3"};
    // i % 3 gives the control guides and the bone guides the same heights, 0, 0.1 and 0.2, so both
    // sets lie on one vertical line.
    for (int i = 0; i < 6; ++i)
        rig->AppendPoint(RigComp_Tongue, names[i], 0, Point3(0.0f, 0.0f, 0.1f * static_cast<float>(i % 3)), 0.0f,
                         -1, -1, -1, -1);
    rig->build.mainControl = nullptr;
    INodeTab controls;
    BuildCurveChainFromGuides(rig, &controls, L"tongue", RigSide_Center, nullptr, nullptr, 1.0f, 1);
    ASSERT_EQ(controls.Count(), 3);
    EXPECT_EQ(std::wstring(controls[0]->GetName()), L"Rig_tongue");
    EXPECT_EQ(std::wstring(controls[2]->GetName()), L"Rig_tongue_2");
    // Each control hangs from the one before it, so moving a lower control carries the rest of the
    // chain.
    EXPECT_EQ(controls[1]->GetParentNode(), controls[0]);
    // The frames stay square although the chain runs along world Z.
    for (int i = 0; i < 3; ++i) {
        const Matrix3 m = controls[i]->GetNodeTM(0);
        EXPECT_NEAR(Length(m.GetRow(2)), 1.0f, 1e-4f) << i;
        // The triple product is 1 for a right-handed frame of unit axes. It would be 0 for a
        // collapsed frame and -1 for a mirrored one.
        EXPECT_NEAR(DotProd(m.GetRow(0) ^ m.GetRow(1), m.GetRow(2)), 1.0f, 1e-4f) << i;
    }
    // Three bone guides yield four bones, numbered from 1, so the last is called tongue_4.
    EXPECT_EQ(rig->build.rigBones.Count(), 4);
    EXPECT_NE(core()->GetINodeByName(L"Rig_bone_tongue_4"), nullptr);
}

TEST_F(BuildAssign, ExtraParentsFromTheBuildTables)
{
    rig->points.clear();
    // AppendPoint returns the index of the new point. The fin point stores it as its parent, and
    // that link is what leads from "fin" to "chest".
    const int parent = rig->AppendPoint(RigComp_Spine, L"chest", RP_GREY, Point3(0, 0, 1), 0.0f, -1, -1, -1, -1);
    rig->AppendPoint(RigComp_Extra, L"r_fin_1", 0, Point3(0, 0, 1), 0.0f, parent, -1, -1, -1);
    INode *ctrl = nullptr, *bone = nullptr;
    int flags = -1;
    // The chest point exists but no node has been built for it yet, so both results are null.
    FindExtraParentNodes(rig, L"fin", RigSide_Right, &ctrl, &bone, &flags);
    EXPECT_EQ(ctrl, nullptr);
    EXPECT_EQ(bone, nullptr);
    INode* c = CreateControlNode(rig, Matrix3(), nullptr, kShapeCircle, 1.0f, 0, L"chest", RigSide_Center, -1, -1, 0,
                                 Point3(0, 0, 0), 0, 2, 2);
    INode* b = CreateRigBone(rig, Matrix3(), nullptr, 1.0f, 1.0f, 0, L"chest", RigSide_Center, -1, -1, 0);
    FindExtraParentNodes(rig, L"fin", RigSide_Right, &ctrl, &bone, &flags);
    EXPECT_EQ(ctrl, c);
    EXPECT_EQ(bone, b);
    EXPECT_EQ(flags, static_cast<int>(RP_GREY));
    // There is no centre fin point. ctrl still holds c from the call before, so the null shows
    // that the result is overwritten even when nothing is found.
    FindExtraParentNodes(rig, L"fin", RigSide_Center, &ctrl, &bone, &flags);
    EXPECT_EQ(ctrl, nullptr);
    // Padding the side tables: a right-only chain of three gives the left three gaps.
    for (int i = 0; i < 3; ++i)
        CreateControlNode(rig, Matrix3(), nullptr, kShapeCircle, 1.0f, 0, L"fin", RigSide_Right, i, -1, 0,
                          Point3(0, 0, 0), 0, 2, 2);
    // The chest control is a centre control and stands in neither side table, so the left count of
    // 3 comes from null padding alone. Code that walks the side tables has to expect null entries.
    PadSideControlLists(rig);
    ASSERT_EQ(rig->build.leftControls.Count(), 3);
    EXPECT_EQ(rig->build.leftControls[2], nullptr);
}

}  // namespace
