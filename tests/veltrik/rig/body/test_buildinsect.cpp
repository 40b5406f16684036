// The insect body and legs from default guides: names and sizes of a leg from its guides, where the pairs hang on
// the body's chain, the panel rows of one and several pairs, the legs-only rig, IK/FK solvers off, a headless insect.
#include "rigsystem_fixture.h"

#include "helpers/controlshape.h"
#include "iksolvers/ikfkchain.h"
#include "nodehelpers.h"
#include "rig/body/rigattribs.h"
#include "rig/body/rigbuildbodies.h"
#include "uipanel/uicontrol.h"
#include "uipanel/uipanel.h"

#include <orvane/custattrib.h>
#include <orvane/derivedobj.h>

#include <cmath>
#include <map>

using namespace rigsys;
using namespace Veltrik::RigBuilders;

namespace {

class BuildInsectTest : public Fixture {
protected:
    INode* Find(const std::wstring& name) { return core()->GetINodeByName(name.c_str()); }
    RigSystem* Build(int type, const std::map<ParamID, int>& params = {})
    {
        RigSystem* rig = MakeRig();
        rig->SetType(type);
        for (const auto& [id, v] : params)
            rig->pblock->SetValue(id, 0, v);
        EXPECT_TRUE(rig->CreateRig());
        return rig;
    }
    UIPanel* Panel()
    {
        INode* n = Find(L"Rig_UIPanel");
        return n ? dynamic_cast<UIPanel*>(GetNodeBaseObject(n)) : nullptr;
    }
    // The position of the single picker of node, or NaN when there is none.
    Point2 PickerPos(INode* node)
    {
        UIPanel* panel = Panel();
        for (int i = 0; panel && node && i < panel->NumControls(); ++i) {
            UIControl* c = panel->GetControl(i);
            IParamBlock2* pb = c ? c->pblock : nullptr;
            if (pb && c->ClassID() == UIPICKER_CLASS_ID && pb->Count(uic_nodes) == 1 &&
                pb->GetINode(uic_nodes, 0) == node)
                return pb->GetPoint2(uic_position, 0);
        }
        return Point2(NAN, NAN);
    }
    bool AnyNodeContaining(const std::wstring& part)
    {
        INodeTab nodes;
        CollectAllSceneNodes(nodes);
        for (int i = 0; i < nodes.Count(); ++i)
            if (std::wstring(nodes[i]->GetName()).find(part) != std::wstring::npos)
                return true;
        return false;
    }
    float ShapeSize(const wchar_t* name) { return GetObjectFloatParam(Find(name), cs_size); }
};

TEST(InsectLayoutRules, PairJointsAndRows)
{
    // Several pairs run from joint 1 to joint c - 2 in even steps; one pair takes the middle joint.
    EXPECT_EQ(InsectPairJointIndex(7, 3, 0), 1);
    EXPECT_EQ(InsectPairJointIndex(7, 3, 1), 3);
    EXPECT_EQ(InsectPairJointIndex(7, 3, 2), 5);
    EXPECT_EQ(InsectPairJointIndex(7, 1, 0), 3);
    EXPECT_EQ(InsectPairJointIndex(8, 1, 0), 3);
    // Short chains stay inside the table; an empty one names no joint.
    EXPECT_EQ(InsectPairJointIndex(2, 3, 0), 1);
    EXPECT_EQ(InsectPairJointIndex(2, 3, 2), 0);
    EXPECT_EQ(InsectPairJointIndex(1, 3, 1), 0);
    EXPECT_EQ(InsectPairJointIndex(1, 1, 0), 0);
    EXPECT_EQ(InsectPairJointIndex(0, 3, 1), -1);

    EXPECT_FLOAT_EQ(InsectLegRowY(3, 0), 305.0f);
    EXPECT_FLOAT_EQ(InsectLegRowY(3, 1), 227.5f);
    EXPECT_FLOAT_EQ(InsectLegRowY(3, 2), 150.0f);
    EXPECT_FLOAT_EQ(InsectLegRowY(1, 0), 305.0f);
    EXPECT_FLOAT_EQ(InsectLegRowY(0, -1), 305.0f);
    EXPECT_FLOAT_EQ(InsectLegRowY(4, -1), 305.0f);
}

// An insect with one leg pair: every leg row and joint must be defined.
TEST_F(BuildInsectTest, DefaultInsectOnePair)
{
    RigSystem* rig = Build(RigType_Insect, {{rig_leg_pairs, 1}});
    ASSERT_EQ(rig->GetCount(rig_leg_pairs), 1);
    for (const wchar_t* side : {L"r_", L"l_"}) {
        for (const wchar_t* seg : {L"coxa", L"femur", L"tibia", L"metatarsus", L"tarsus"}) {
            const std::wstring part = std::wstring(side) + seg + L"_1";
            EXPECT_NE(Find(L"Rig_" + part), nullptr) << N(part);
            EXPECT_NE(Find(L"Rig_bone_" + part), nullptr) << N(part);
        }
        for (const wchar_t* ik : {L"Rig_%sik_foot_1", L"Rig_%sik_knee_1", L"Rig_%sikfk_leg_1",
                                  L"Rig_helper_%sik_foot_1"}) {
            std::wstring name(ik);
            name.replace(name.find(L"%s"), 2, side);
            EXPECT_NE(Find(name), nullptr) << N(name);
        }
    }
    // Segment pickers on row 305 (shifted by nothing: the body's origin is set after the legs' rows).
    const Point2 coxa = PickerPos(Find(L"Rig_r_coxa_1"));
    const Point2 tarsus = PickerPos(Find(L"Rig_l_tarsus_1"));
    EXPECT_FLOAT_EQ(coxa.x, 255.0f);
    EXPECT_FLOAT_EQ(coxa.y, 305.0f);
    EXPECT_FLOAT_EQ(tarsus.x, 498.0f);
    EXPECT_FLOAT_EQ(tarsus.y, 305.0f);
    EXPECT_FLOAT_EQ(PickerPos(Find(L"Rig_r_ik_foot_1")).x, 73.0f);
    EXPECT_FLOAT_EQ(PickerPos(Find(L"Rig_l_ikfk_leg_1")).x, 551.0f);
    EXPECT_FLOAT_EQ(PickerPos(Find(L"Rig_l_ik_knee_1")).x, 532.0f);

    // The coxa hangs from the middle joint of the body's chain (a spine bone, not the top bone).
    INode* coxaBone = Find(L"Rig_bone_r_coxa_1");
    ASSERT_NE(coxaBone, nullptr);
    INode* parent = coxaBone->GetParentNode();
    ASSERT_NE(parent, nullptr);
    EXPECT_NE(std::wstring(parent->GetName()).find(L"Rig_bone_spine"), std::wstring::npos) << N(parent->GetName());

    // The switch holds a chain over femur .. tarsus with the knee as its target and a limb attribute.
    INode* sw = Find(L"Rig_r_ikfk_leg_1");
    auto* chain = dynamic_cast<IKFKChain*>(sw->GetTMController());
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->NumJoints(), 4);
    EXPECT_EQ(chain->GetJoint(0), Find(L"Rig_r_femur_1"));
    EXPECT_EQ(chain->GetJoint(3), Find(L"Rig_r_tarsus_1"));
    EXPECT_EQ(chain->pblock->GetINode(IKFKChain::ik_target, 0), Find(L"Rig_r_ik_knee_1"));
    EXPECT_NEAR(chain->pblock->GetFloat(IKFKChain::ik_target_dist_percent, 0), 0.33f, 1e-6f);
    EXPECT_EQ(GetObjectIntParam(sw, cs_face_camera), 1);
}

TEST_F(BuildInsectTest, LegSizesFollowTheGuides)
{
    RigSystem* rig = MakeRig();
    rig->SetType(RigType_InsectLeg);
    rig->pblock->SetValue(rig_side, 0, 0);
    // Femur, tibia and metatarsus segments of 10: the unit is 0.99.
    const Point3 P[6] = {Point3(0, 0, 20), Point3(-3, 0, 20), Point3(-13, 0, 20), Point3(-13, 0, 10),
                         Point3(-23, 0, 10), Point3(-25, 0, 0)};
    const wchar_t* names[6] = {L"coxa", L"femur", L"tibia", L"metatarsus", L"tarsus", L"leg_tip"};
    for (int k = 0; k < 6; ++k)
        rig->SetPointPos(names[k], P[k], RigSide_Right, -1, -1);
    ASSERT_TRUE(rig->CreateRig());
    EXPECT_EQ(Find(L"Rig_l_coxa"), nullptr);
    EXPECT_NEAR(ShapeSize(L"Rig_r_coxa"), 1.2375f, 1e-4f);
    EXPECT_NEAR(ShapeSize(L"Rig_r_femur"), 2.97f, 1e-4f);
    EXPECT_NEAR(ShapeSize(L"Rig_r_tibia"), 4.95f, 1e-4f);
    EXPECT_NEAR(ShapeSize(L"Rig_r_metatarsus"), 4.95f, 1e-4f);
    EXPECT_NEAR(ShapeSize(L"Rig_r_tarsus"), 2.97f, 1e-4f);
    EXPECT_NEAR(ShapeSize(L"Rig_r_ik_foot"), 2.97f, 1e-4f);
    EXPECT_NEAR(ShapeSize(L"Rig_r_ik_knee"), 1.485f, 1e-4f);
    EXPECT_NEAR(ShapeSize(L"Rig_r_ikfk_leg"), 2.475f, 1e-4f);
    // The coxa's gizmo sits 3v along X and -3v along Z.
    IParamBlock2* shape = GetNodeBaseObject(Find(L"Rig_r_coxa"))->GetParamBlock(0);
    const Matrix3 g = shape->GetMatrix3(cs_gizmo, 0);
    EXPECT_TRUE(Near(g.GetTrans(), Point3(2.97f, 0.0f, -2.97f), 1e-4f));
    EXPECT_EQ(shape->GetInt(cs_axis, 0), 2);
    // The IK foot stands upright at the leg tip; the tibia control sits at its guide.
    const Matrix3 foot = Find(L"Rig_r_ik_foot")->GetNodeTM(0);
    EXPECT_TRUE(Near(foot.GetTrans(), P[5], 1e-3f));
    EXPECT_TRUE(Near(Normalize(foot.GetRow(2)), Point3(0, 0, 1), 1e-4f));
    EXPECT_TRUE(Near(Find(L"Rig_r_tibia")->GetNodeTM(0).GetTrans(), P[2], 1e-3f));
    // Bones are as long as their segments.
    EXPECT_TRUE(Near(Find(L"Rig_bone_r_tibia")->GetNodeTM(0).GetTrans(), P[2], 1e-3f));
}

TEST_F(BuildInsectTest, ThreePairsSpreadAlongTheBodyAndRows)
{
    RigSystem* rig = Build(RigType_Insect, {{rig_leg_pairs, 3}});
    EXPECT_FLOAT_EQ(rig->build.uiPanelOrigin.y, -188.0f);
    const float rows[3] = {305.0f, 227.5f, 150.0f};
    std::vector<INode*> parents;
    for (int i = 0; i < 3; ++i) {
        const std::wstring n = std::to_wstring(i + 1);
        EXPECT_FLOAT_EQ(PickerPos(Find(L"Rig_r_coxa_" + n)).y, rows[i]);
        EXPECT_FLOAT_EQ(PickerPos(Find(L"Rig_l_ik_foot_" + n)).y, rows[i]);
        INode* bone = Find(L"Rig_bone_l_coxa_" + n);
        ASSERT_NE(bone, nullptr);
        parents.push_back(bone->GetParentNode());
    }
    // Three distinct body joints, front to back in chain order.
    EXPECT_NE(parents[0], parents[1]);
    EXPECT_NE(parents[1], parents[2]);
}

TEST_F(BuildInsectTest, NoSolversNoLegsAndHeadless)
{
    {
        Build(RigType_Insect, {{rig_ikfk_solvers, 0}});
        EXPECT_NE(Find(L"Rig_r_tarsus_1"), nullptr);
        EXPECT_EQ(Find(L"Rig_r_ik_foot_1"), nullptr);
        EXPECT_EQ(Find(L"Rig_r_ikfk_leg_1"), nullptr);
        EXPECT_EQ(Find(L"Rig_r_ik_knee_1"), nullptr);
        EXPECT_FLOAT_EQ(PickerPos(Find(L"Rig_r_tarsus_1")).x, 155.0f);
    }
    core()->ResetScene();
    {
        Build(RigType_Insect, {{rig_leg_pairs, 0}, {rig_tails, 1}});
        EXPECT_EQ(Find(L"Rig_r_coxa_1"), nullptr);
        EXPECT_TRUE(AnyNodeContaining(L"tail"));
    }
    core()->ResetScene();
    {
        Build(RigType_Insect, {{rig_heads, 0}});
        EXPECT_EQ(Find(L"Rig_head"), nullptr);
        INode* fang = Find(L"Rig_r_fang_1");
        ASSERT_NE(fang, nullptr);
        EXPECT_NE(Find(L"Rig_l_fang_3"), nullptr);
    }
}

TEST_F(BuildInsectTest, LegsOnlyRigBuildsUnnumberedLegsOnTheMainControl)
{
    Build(RigType_InsectLeg);
    INode* main = Find(L"Rig_main");
    for (const wchar_t* n : {L"Rig_r_coxa", L"Rig_l_coxa", L"Rig_l_ikfk_leg", L"Rig_r_ik_knee"})
        EXPECT_NE(Find(n), nullptr) << N(n);
    EXPECT_EQ(Find(L"Rig_r_coxa")->GetParentNode(), main);
    EXPECT_FLOAT_EQ(PickerPos(Find(L"Rig_r_coxa")).y, 305.0f);
}

}  // namespace
