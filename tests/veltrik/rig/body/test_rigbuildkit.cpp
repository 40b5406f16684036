// The builder kit: names, node makers (colours, mirrored offsets, locks), constraint weights, the curve chain's
// bones and squash, segment frames, panel adders without a panel.
#include "rigsystem_fixture.h"
#include "rig_fixture.h"

#include "controllers/parentconstraint.h"
#include "controllers/rigcontrol.h"
#include "controllers/statictransform.h"
#include "helpers/controlshape.h"
#include "iksolvers/curveikchain.h"
#include "iksolvers/curveikcontrol.h"
#include "nodehelpers.h"
#include "rig/body/rigbuildkit.h"

#include <cmath>

using namespace rigsys;
using namespace Veltrik::RigBuilders;

namespace {

// Builds nodes through the kit on a new rig and compares their names, colours, offsets, locks,
// weights and transforms with values worked out by hand. Naming and matrix functions that need no
// scene are tested without the fixture. The other tests share rig, whose build tables collect the
// nodes as they are made, so an expected count depends on how many nodes the test has created up
// to that point. Side colours, the current panel and the panel cursors are also rig state, and
// have to be set before the call that reads them.
class BuildKit : public Fixture {
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        rig = MakeRig();
        // The kit runs inside a build: the hold begun and suspended.
        theHold.Begin();
        theHold.Suspend();
    }
    void TearDown() override
    {
        // Resume has to pair with the Suspend of SetUp before the hold is accepted.
        theHold.Resume();
        theHold.Accept(L"kit");
        Fixture::TearDown();
    }
    // Makes a control called "arm" with index 0, varying just what the tests look at: primary
    // picks the first or second side colour, and mirrorPosAxis the axis a right control is drawn
    // mirrored across. The size 2 comes back later as the shape's width.
    INode* Control(const Matrix3& tm, int side, int primary = 1, int mirrorPosAxis = 2)
    {
        return CreateControlNode(rig, tm, nullptr, kShapeCircle, 2.0f, primary, L"arm", side, 0, -1, 0,
                                 Point3(0.0f, 0.0f, 0.0f), 0, mirrorPosAxis, 2);
    }
    RigSystem* rig = nullptr;
};

TEST(BuildKitNames, PartAndNodeNames)
{
    // Sides 0 and 1 give the prefixes r_ and l_, while 2 and 3 give none. Index and sub-index
    // count from 0 but are written from 1, and -1 leaves the number out: side 1, index 1, sub 2
    // becomes l_finger_2_3. An empty base keeps its separators, hence the double underscore in
    // r__1.
    const struct { const wchar_t* base; int side, index, sub; const wchar_t* part; } cases[] = {
        {L"upper_arm", 0, 0, -1, L"r_upper_arm_1"}, {L"pelvis", 3, -1, -1, L"pelvis"},
        {L"finger", 1, 1, 2, L"l_finger_2_3"},      {L"spine", 2, 2, -1, L"spine_3"},
        {L"toe", 1, -1, 0, L"l_toe_1"},             {L"", 0, 0, -1, L"r__1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakePartName(c.base, c.side, c.index, c.sub), c.part) << N(c.part);
}

TEST_F(BuildKit, NodeNamesFollowTheRigName)
{
    // An empty middle word is dropped together with its underscore, so the result is Rig_main and
    // not Rig__main.
    EXPECT_EQ(MakeNodeName(rig, L"main", L""), L"Rig_main");
    EXPECT_EQ(MakeNodeName(rig, L"root", L"bone"), L"Rig_bone_root");
    EXPECT_EQ(MakeNodeName(rig, L"l_finger_2_3", L"helper"), L"Rig_helper_l_finger_2_3");
    // The underscore between rig name and part stays even when both are empty.
    rig->pblock->SetValue(rig_name, 0, L"");
    EXPECT_EQ(MakeNodeName(rig, L"", L""), L"_");
}

TEST_F(BuildKit, ControlsBySide)
{
    // Red goes into the lowest byte and blue into the third. 0.5 becomes 0x80, so channels are
    // rounded; cutting off 127.5 would give 0x7F.
    EXPECT_EQ(ColorToWire(Point3(1.0f, 0.5f, 0.0f)), 0x0080FFu);
    // The two right controls differ in both colour variant and mirror axis, so together they cover
    // both branches of each choice.
    INode* r = Control(Matrix3(), RigSide_Right, 0, 0);
    INode* r2 = Control(Matrix3(), RigSide_Right, 1, 1);
    INode* l = Control(Matrix3(), RigSide_Left);
    INode* c = Control(Matrix3(), RigSide_Center, 0);
    ASSERT_TRUE(r && r2 && l && c);
    EXPECT_EQ(std::wstring(r->GetName()), L"Rig_r_arm_1");
    EXPECT_EQ(std::wstring(l->GetName()), L"Rig_l_arm_1");
    EXPECT_EQ(std::wstring(c->GetName()), L"Rig_arm_1");
    // Right controls are drawn mirrored: across X for mirror axis 0, else across Z.
    EXPECT_TRUE(Near(r->GetObjOffsetScale().s, Point3(-1.0f, 1.0f, 1.0f)));
    EXPECT_TRUE(Near(r2->GetObjOffsetScale().s, Point3(1.0f, 1.0f, -1.0f)));
    EXPECT_TRUE(Near(l->GetObjOffsetScale().s, Point3(1.0f, 1.0f, 1.0f)));
    // Colours: right second colour (color_2) for variant 0, right first (color_1), left first, centre second.
    EXPECT_EQ(r->GetWireColor(), ColorToWire(Point3(1.0f, 0.25f, 0.0f)));
    EXPECT_EQ(r2->GetWireColor(), ColorToWire(Point3(0.75f, 0.0f, 0.0f)));
    EXPECT_EQ(l->GetWireColor(), ColorToWire(Point3(0.0f, 0.0f, 0.75f)));
    EXPECT_EQ(c->GetWireColor(), ColorToWire(Point3(1.0f, 1.0f, 0.0f)));
    // Side tables and the created-nodes table.
    EXPECT_EQ(rig->build.rightControls.Count(), 2);
    // The centre control enters neither side table, but it does count among the four entries of
    // rigControls and rig_nodes.
    EXPECT_EQ(rig->build.leftControls.Count(), 1);
    EXPECT_EQ(rig->build.rigControls.Count(), 4);
    EXPECT_EQ(rig->pblock->Count(rig_nodes), 4);
    // The shape as the kit sets it.
    auto* shape = dynamic_cast<ControlShape*>(GetNodeBaseObject(c));
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->pblock->GetInt(cs_type, 0), kShapeCircle);
    EXPECT_FLOAT_EQ(shape->pblock->GetFloat(cs_width, 0), 2.0f);
    EXPECT_FLOAT_EQ(shape->pblock->GetFloat(cs_thickness, 0), 0.5f);
    EXPECT_EQ(shape->pblock->GetInt(cs_steps, 0), 6);
    // A colour far past the range (a script or a template can set any float) saturates each channel.
    EXPECT_EQ(ColorToWire(Point3(1e30f, -1e30f, 1.5f)), 0xFF00FFu);
    // The channels have to be limited before they become integers, because converting a float
    // outside the integer's range is undefined in C++. Here 1e30 ends as 0xFF and -1e30 as 0.
    rig->pblock->SetValue(rig_color_1, 0, Point3(1e30f, -1e30f, 1e30f));
    // Has to run between changing the parameter and making the control, so that the control takes
    // its colour from the new value.
    rig->UpdateSideColors();
    INode* far = Control(Matrix3(), RigSide_Right, 1, 1);
    ASSERT_TRUE(far);
    EXPECT_EQ(far->GetWireColor(), 0xFF00FFu);
}

TEST_F(BuildKit, BonesAndHelpers)
{
    Matrix3 tm = TransMatrix(Point3(1.0f, 2.0f, 3.0f));
    // The sixth argument decides bone object parameter 2: 0 gives 90 and 1 gives 0. The last
    // argument decides the transform locks. The two bones take opposite values for both, so each
    // setting is seen on and off.
    INode* bone = CreateRigBone(rig, tm, nullptr, 0.5f, 4.0f, 0, L"thigh", RigSide_Left, 0, -1, 1);
    INode* stiff = CreateRigBone(rig, tm, nullptr, 0.5f, 4.0f, 1, L"thigh", RigSide_Left, 1, -1, 0);
    INode* help = CreateHelperNode(rig, tm, bone, 2.0f, L"aim", RigSide_Right, -1, 0, 1);
    ASSERT_TRUE(bone && stiff && help);
    EXPECT_EQ(std::wstring(bone->GetName()), L"Rig_bone_l_thigh_1");
    EXPECT_EQ(std::wstring(help->GetName()), L"Rig_helper_r_aim_1");
    EXPECT_EQ(bone->GetWireColor(), 0xCAB9ADu);
    EXPECT_FLOAT_EQ(GetObjectFloatParam(bone, 2), 90.0f);
    EXPECT_FLOAT_EQ(GetObjectFloatParam(stiff, 2), 0.0f);
    EXPECT_FLOAT_EQ(GetObjectFloatParam(bone, 3), 4.0f);
    EXPECT_TRUE(bone->GetBoneNodeOnOff());
    // Relies on the position, rotation and scale lock types being consecutive values: three types
    // by three axes, nine locks per bone.
    for (int type = INODE_LOCKPOS; type <= INODE_LOCKSCL; ++type)
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_TRUE(bone->GetTransformLock(type, axis));
            EXPECT_FALSE(stiff->GetTransformLock(type, axis));
        }
    EXPECT_EQ(help->GetParentNode(), bone);
    // The matrix passed in is a world transform. The helper's parent already stands at (1, 2, 3),
    // so reading it as local to the parent would put the helper at (2, 4, 6).
    EXPECT_TRUE(Near(help->GetNodeTM(0).GetTrans(), Point3(1.0f, 2.0f, 3.0f)));
    EXPECT_NE(dynamic_cast<StaticTransform*>(bone->GetTMController()), nullptr);
    EXPECT_EQ(rig->build.rigBones.Count(), 2);
    EXPECT_EQ(rig->build.rigHelpers.Count(), 1);
}

TEST_F(BuildKit, ParentConstraintWeightsByBlend)
{
    INode* a = CreateHelperNode(rig, TransMatrix(Point3(0, 0, 0)), nullptr, 1.0f, L"a", 3, -1, -1, 0);
    INode* b = CreateHelperNode(rig, TransMatrix(Point3(10, 0, 0)), nullptr, 1.0f, L"b", 3, -1, -1, 0);
    INode* n = CreateHelperNode(rig, TransMatrix(Point3(5, 5, 0)), nullptr, 1.0f, L"n", 3, -1, -1, 0);
    // The second round assigns to a node that is already constrained and must again end with two
    // targets, not four. Blend 0.25 gives weights 75 and 25. Blend 0 keeps the second target, with
    // weight 0.
    for (float blend : {0.25f, 0.0f}) {
        AssignParentConstraintBlend(n, a, b, blend);
        auto* pc = dynamic_cast<ParentConstraint*>(n->GetTMController());
        ASSERT_NE(pc, nullptr);
        ASSERT_EQ(pc->GetNumTargets(), 2);
        EXPECT_NEAR(pc->GetWeight(0), 100.0f - 100.0f * blend, 1e-4f);
        EXPECT_NEAR(pc->GetWeight(1), 100.0f * blend, 1e-4f);
    }
    // A single-target constraint leaves the node where it was.
    INode* m = CreateHelperNode(rig, TransMatrix(Point3(3, 4, 5)), nullptr, 1.0f, L"m", 3, -1, -1, 0);
    // m stands at (3, 4, 5) and its target at (10, 0, 0), so staying put means that the offset
    // between them is kept.
    AssignParentConstraint(m, b, 0);
    EXPECT_TRUE(Near(m->GetNodeTM(0).GetTrans(), Point3(3, 4, 5), 1e-3f));
    INodeTab three;
    three.Append(1, &a);
    three.Append(1, &b);
    three.Append(1, &m);
    // Weights are passed as fractions in the order of the targets and stored as percentages: 0.5
    // becomes 50.
    AssignMultiParentConstraint(n, three, {0.5f, 0.25f, 0.25f});
    auto* multi = dynamic_cast<ParentConstraint*>(n->GetTMController());
    ASSERT_NE(multi, nullptr);
    ASSERT_EQ(multi->GetNumTargets(), 3);
    EXPECT_NEAR(multi->GetWeight(0), 50.0f, 1e-4f);
    EXPECT_NEAR(multi->GetWeight(2), 25.0f, 1e-4f);
}

TEST_F(BuildKit, CurveChainBonesAndSquash)
{
    rig->build.mainControl = nullptr;
    INodeTab controls;
    // The gaps are uneven on purpose, 10 and then 20, so evenly spaced bones can't come from
    // copying the control positions. The height doubles as sub-index, which keeps the names apart.
    for (float z : {0.0f, 10.0f, 30.0f}) {
        INode* c = CreateControlNode(rig, TransMatrix(Point3(0, 0, z)), nullptr, kShapeCircle, 1.0f, 0, L"c",
                                     RigSide_Center, -1, static_cast<int>(z), 0, Point3(0, 0, 0), 0, 2, 2);
        controls.Append(1, &c);
    }
    INode* chainNode = nullptr;
    INodeTab bones, subs;
    // Four segments need five bones, one at each end of every segment.
    BuildCurveIKChain(rig, controls, 4, 1, L"tail", RigSide_Center, nullptr, nullptr, 1.0f, &chainNode, &bones,
                      &subs, 0, -1);
    ASSERT_NE(chainNode, nullptr);
    ASSERT_EQ(bones.Count(), 5);
    EXPECT_EQ(subs.Count(), 0);
    EXPECT_EQ(std::wstring(bones[0]->GetName()), L"Rig_bone_tail_1");
    EXPECT_EQ(std::wstring(bones[4]->GetName()), L"Rig_bone_tail_5");
    EXPECT_EQ(std::wstring(chainNode->GetName()), L"Rig_helper_tail_curveikchain");
    // The values follow 1 - (1 - 2u)^4 with u = (i + 1) / 5. For i = 0, u is 0.2 and the result 1
    // - 0.6^4 = 0.8704; for the last bone u is 1 and the result 0. This u is not the curve percent
    // checked in the loop, which is i / 4.
    const float squash[5] = {0.8704f, 0.9984f, 0.9984f, 0.8704f, 0.0f};
    for (int i = 0; i < 5; ++i) {
        CurveIKControl* c = GetCurveIKControlOfNode(bones[i]);
        ASSERT_NE(c, nullptr) << i;
        EXPECT_NEAR(c->pblock->GetFloat(CurveIKControl::cc_percent, 0), 0.25f * static_cast<float>(i), 1e-5f);
        EXPECT_NEAR(c->pblock->GetFloat(CurveIKControl::cc_squash, 0), squash[i], 1e-4f);
    }
    // The bones lie along the curve through the controls, 7.5 apart.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(Near(bones[i]->GetNodeTM(0).GetTrans(), Point3(0, 0, 7.5f * static_cast<float>(i)), 0.05f)) << i;
    // Four segments over a curve 30 long: each bone is as long as the gap to the next, 30 / 4 =
    // 7.5.
    EXPECT_NEAR(GetObjectFloatParam(bones[0], 3), 7.5f, 1e-4f);

    // One bone per control: stretched between neighbours, the last one as long as the size.
    INodeTab plain;
    // With the chain switch at 0 the segment count 4 has no effect and each of the three controls
    // gets one bone. chainNode still holds the first chain here, so the null below shows that the
    // result is overwritten.
    BuildCurveIKChain(rig, controls, 4, 0, L"neck", RigSide_Center, nullptr, nullptr, 2.0f, &chainNode, &plain,
                      nullptr, 0, -1);
    EXPECT_EQ(chainNode, nullptr);
    ASSERT_EQ(plain.Count(), 3);
    // The first bone spans the gap from z = 0 to z = 10. The last has no neighbour to reach and
    // takes the size argument, 2.
    EXPECT_NEAR(GetObjectFloatParam(plain[0], 3), 10.0f, 1e-4f);
    EXPECT_NEAR(GetObjectFloatParam(plain[2], 3), 2.0f, 1e-4f);
}

TEST_F(BuildKit, RightControlsShareTheLeftShapes)
{
    INodeTab right, left;
    for (int i = 0; i < 5; ++i) {
        INode* r = Control(Matrix3(), RigSide_Right);
        right.Append(1, &r);
        // The right list gets one control more than the left, so that its last entry has no
        // partner.
        if (i < 4) {
            INode* l = Control(Matrix3(), RigSide_Left);
            left.Append(1, &l);
        }
    }
    // Remembered before the call, since afterwards there would be nothing to compare the unpaired
    // control's shape with.
    Object* lastOwn = GetNodeBaseObject(right[4]);
    // Pairs the lists by index. Afterwards both nodes of a pair refer to one object, so a change
    // to that shape shows on both sides.
    ShareControlShapes(right, left);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(GetNodeBaseObject(right[i]), GetNodeBaseObject(left[i])) << i;
    EXPECT_EQ(GetNodeBaseObject(right[4]), lastOwn);
}

TEST_F(BuildKit, MirrorPartnersAndFlags)
{
    INode* r = Control(Matrix3(), RigSide_Right);
    INode* l = Control(Matrix3(), RigSide_Left);
    INode* c = Control(Matrix3(), RigSide_Center);
    // Only the left control carries the marker modifier: only its half of the link is made.
    IParamBlock2* lpb = rigtest::AddAnimMod(l, L"l_arm_1");
    LinkMirrorNodes(r, l);
    EXPECT_EQ(lpb->GetINode(Veltrik::AnimManagerServices::kAMMirrorNode, 0), r);
    // The right control now has its modifier too, and its mirror entry was not filled by the
    // earlier call, so the list version has to write it.
    IParamBlock2* rpb = rigtest::AddAnimMod(r, L"r_arm_1");
    INodeTab right, left;
    right.Append(1, &r);
    left.Append(1, &c);
    left[0] = l;
    LinkMirrorControls(right, left);
    EXPECT_EQ(rpb->GetINode(Veltrik::AnimManagerServices::kAMMirrorNode, 0), l);
    // Position and rotation get different values, so flags written to each other's parameter would
    // show.
    SetMirrorFlags(r, 0, 1);
    EXPECT_EQ(rpb->GetInt(Veltrik::AnimManagerServices::kAMUseMirrorPos, 0), 0);
    EXPECT_EQ(rpb->GetInt(Veltrik::AnimManagerServices::kAMUseMirrorRot, 0), 1);
    SetRootFlag(r);
    EXPECT_EQ(rpb->GetInt(Veltrik::AnimManagerServices::kAMRoot, 0), 1);
    // Nodes without the modifier are left alone.
    SetRootFlag(c);
    // A null node is accepted as well. Neither of these last two calls has a result to compare;
    // they just have to return.
    SetMirrorNode(nullptr, r);
}

TEST(BuildKitFrames, SegmentFramesAreNeverSingular)
{
    // Up the spine, and along world X where the side axis from X vanishes.
    for (const Point3& d : {Point3(0, 0, 1), Point3(1, 0, 0), Point3(-3, 0, 0), Point3(0, 0, 0), Point3(1, 1, 0)}) {
        // The directions include ones that are not unit length and a zero vector, and even these
        // must give a complete orthonormal frame at the given position.
        const Matrix3 m = SegmentFrame(d, Point3(1, 2, 3));
        const Point3 x = m.GetRow(0), y = m.GetRow(1), z = m.GetRow(2);
        EXPECT_NEAR(Length(x), 1.0f, 1e-5f);
        EXPECT_NEAR(Length(y), 1.0f, 1e-5f);
        EXPECT_NEAR(DotProd(x, y), 0.0f, 1e-5f);
        // Together with the unit lengths and the right angle above, a triple product of 1 fixes Z
        // as exactly X cross Y, so the frame is not mirrored.
        EXPECT_NEAR(DotProd(x ^ y, z), 1.0f, 1e-5f);
        EXPECT_TRUE(Near(m.GetTrans(), Point3(1, 2, 3)));
    }
    // Up Z: X along the spine, Y toward -Y, Z toward +X.
    const Matrix3 up = SegmentFrame(Point3(0, 0, 2), Point3(0, 0, 0));
    // X is (0, 0, 1) here, and crossed with Y = (0, -1, 0) it gives Z = (1, 0, 0).
    EXPECT_TRUE(Near(up.GetRow(1), Point3(0, -1, 0)));
    EXPECT_TRUE(Near(up.GetRow(2), Point3(1, 0, 0)));
}

TEST(BuildKitMatrices, ScaledAndMirrored)
{
    const Matrix3 a = MakeScaledPosTM(Point3(1, 2, 3), 2.0f);
    // With all three angles at zero the rotating version has to reduce to the plain scaled one,
    // row for row.
    const Matrix3 b = MakeScaledRotatedPosTM(Point3(1, 2, 3), 0.0f, 0.0f, 0.0f, 2.0f);
    for (int r = 0; r < 4; ++r)
        EXPECT_TRUE(Near(a.GetRow(r), b.GetRow(r)));
    const Matrix3 m = MirrorTMX(Matrix3());
    EXPECT_TRUE(Near(m.GetRow(0), Point3(-1, 0, 0)));
    // Mirroring is its own inverse. The matrix used has a scale of 2 and an offset, so both have
    // to survive the round trip.
    const Matrix3 twice = MirrorTMX(MirrorTMX(a));
    for (int r = 0; r < 4; ++r)
        EXPECT_TRUE(Near(twice.GetRow(r), a.GetRow(r)));
}

TEST_F(BuildKit, AddersWithoutPanelMakeNothingButTheCursorMoves)
{
    Point2 pos(10.0f, 10.0f);
    INodeTab none;
    // The cursor advances even though no node is made, so later entries get the same places with
    // or without a panel.
    EXPECT_EQ(AddUIPanelVisibility(rig, none, L"Bones"), nullptr);
    EXPECT_EQ(rig->build.visibilityCursor.y, 321.0f);
    EXPECT_EQ(AddUIPanelPicker(rig, nullptr, pos, Point2(1, 1), L""), nullptr);
    EXPECT_EQ(AddUIPanelGroup(rig, pos, Point2(1, 1), L"G"), nullptr);
    // The face panel is the current one while a face is built; without it nothing is made either.
    rig->build.mainUIPanel = CreateUIPanelNode(rig, nullptr);
    ASSERT_NE(rig->build.mainUIPanel, nullptr);
    rig->build.buildingFace = 1;
    // While buildingFace is set, the main panel is not used as a substitute, although it exists.
    EXPECT_EQ(AddUIPanelGroup(rig, pos, Point2(1, 1), L"G"), nullptr);
    EXPECT_EQ(rig->build.faceVisibilityCursor.y, 306.0f);
    AddUIPanelVisibility(rig, none, L"Face");
    // One visibility entry moves the face cursor by 21, from 306 to 327, again without a panel to
    // put it on.
    EXPECT_EQ(rig->build.faceVisibilityCursor.y, 327.0f);
    rig->build.buildingFace = 0;
    // Adders write the panel position into the caller's variable: the origin added, held inside the panel. A
    // second call with the same variable adds the origin again and is held at the panel's top edge.
    rig->build.uiPanelOrigin = Point2(0.0f, -194.0f);
    pos = Point2(10.0f, 200.0f);
    ASSERT_NE(AddUIPanelGroup(rig, pos, Point2(1, 1), L"G"), nullptr);
    EXPECT_EQ(pos.y, 200.0f - 194.0f);
    // pos.y is now 6, and adding the origin again gives 6 - 194 = -188, which is raised to 0.
    // Callers that want the same place twice have to set the variable again before each call.
    ASSERT_NE(AddUIPanelGroup(rig, pos, Point2(1, 1), L"G"), nullptr);
    EXPECT_EQ(pos.y, 0.0f);
    // A negative size reaches above the position: its far edge is held at the top.
    pos = Point2(-5.0f, 150.0f);
    ASSERT_NE(AddUIPanelGroup(rig, pos, Point2(-8.0f, -20.0f), L"G"), nullptr);
    // The box reaches 8 to the left of its position, so x is held at 8 to bring that edge to 0. In
    // the same way y = 150 - 194 = -44 is raised to 20, the height that reaches upwards.
    EXPECT_EQ(pos.x, 8.0f);
    EXPECT_EQ(pos.y, 20.0f);
}

}  // namespace
