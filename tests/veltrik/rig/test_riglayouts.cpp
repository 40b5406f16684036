// Default guide layouts: point counts of every rig type, worked positions, names and links, and how a rebuild
// keeps the rigger's edits.
#include "rigsystem_fixture.h"

#include "rig/body/rigbuildkit.h"

#include <limits>

using namespace rigsys;

namespace {

class RigLayouts : public Fixture {};

TEST_F(RigLayouts, DefaultPointCountOfEveryRigType)
{
    RigSystem* rig = MakeRig();
    const struct {
        int type;
        int count;
    } cases[] = {{0, 112}, {1, 42},  {2, 14},  {3, 64},  {4, 34},  {5, 11},  {6, 3},   {7, 4},  {8, 0},  {9, 47},
                 {10, 45}, {11, 108}, {12, 126}, {13, 183}, {14, 14}, {15, 14}, {16, 12}, {17, 70}, {18, 74}, {19, 0},
                 {27, 0}};
    for (const auto& c : cases) {
        rig->SetType(c.type);
        EXPECT_EQ(rig->GetNumPoints(), c.count) << "type " << c.type;
    }
}

TEST_F(RigLayouts, NewRigIsABipedWithDefaults)
{
    RigSystem* rig = MakeRig();
    EXPECT_EQ(rig->GetType(), 0);
    EXPECT_FLOAT_EQ(rig->GetHelperSize(), 100.0f);
    EXPECT_EQ(rig->GetParamInt(rig_side), 2);
    EXPECT_STREQ(rig->pblock->GetStr(rig_name, 0), L"Rig");
    EXPECT_EQ(rig->GetParamInt(rig_active), 1);
    EXPECT_EQ(rig->selectedComponent, 0);
    EXPECT_EQ(rig->GetNumPoints(), 112);
    // The biped's links.
    EXPECT_EQ(rig->GetPointParent(Pt(rig, L"r_clavicle")), Pt(rig, L"spine_bone_7"));
    EXPECT_EQ(rig->GetPointChild(Pt(rig, L"r_hand")), Pt(rig, L"r_finger_4_1"));
    EXPECT_EQ(rig->GetPointChild(Pt(rig, L"r_foot")), Pt(rig, L"r_toe_1_1"));
    EXPECT_EQ(rig->FindPointByName(L"tail_1"), -1);
    EXPECT_EQ(rig->GetPointMirror(Pt(rig, L"r_thigh")), Pt(rig, L"l_thigh"));
}

TEST_F(RigLayouts, SpineType)
{
    RigSystem* rig = MakeRig();
    rig->SetType(RigType_Spine);
    EXPECT_TRUE(Near(rig->ResolvePointPos(Pt(rig, L"pelvis")), Point3(0, 0, 0)));
    EXPECT_TRUE(Near(rig->ResolvePointPos(Pt(rig, L"spine_1")), Point3(0, -0.0038f, 0.3333f)));
    EXPECT_TRUE(Near(rig->ResolvePointPos(Pt(rig, L"spine_2")), Point3(0, 0.0333f, 0.6667f)));
    EXPECT_TRUE(Near(rig->ResolvePointPos(Pt(rig, L"spine_3")), Point3(0, 0, 1)));
    const float blends[7] = {1, 0.5f, 1, 0.5f, 1, 0.5f, 1};
    const wchar_t* parents[7] = {L"pelvis", L"spine_1", L"spine_1", L"spine_2", L"spine_2", L"spine_3", L"spine_3"};
    for (int j = 0; j < 7; ++j) {
        const int b = Pt(rig, L"spine_bone_" + std::to_wstring(j + 1));
        EXPECT_FLOAT_EQ(rig->GetPointBlend(b), blends[j]);
        EXPECT_EQ(rig->GetPointParent(b), Pt(rig, parents[j]));
    }
    // Overrides: FK controls and bones along the spine.
    EXPECT_EQ(rig->points[Pt(rig, L"spine_1")].controlName, L"fk_spine_1");
    EXPECT_EQ(rig->points[Pt(rig, L"spine_3")].controlName, L"fk_spine_2");
    EXPECT_EQ(rig->points[Pt(rig, L"spine_1")].boneName, L"spine_3");
    EXPECT_EQ(rig->points[Pt(rig, L"spine_2")].boneName, L"spine_5");
    EXPECT_EQ(rig->points[Pt(rig, L"spine_3")].boneName, L"spine_6");
}

TEST_F(RigLayouts, HandFootPawTailPositions)
{
    RigSystem* rig = MakeRig();
    rig->pblock->SetValue(rig_side, 0, 0);
    rig->SetType(RigType_Hands);
    EXPECT_TRUE(Near(rig->ResolvePointPos(Pt(rig, L"r_finger_1_1")), Point3(-0.1f, -0.2f, -0.04f)));
    const Point3 firsts[4] = {{-0.484f, -0.134f, -0.016f}, {-0.4996f, -0.0007f, -0.0004f},
                              {-0.4929f, 0.1327f, -0.0071f}, {-0.464f, 0.266f, -0.036f}};
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(Near(rig->ResolvePointPos(Pt(rig, L"r_finger_" + std::to_wstring(k + 2) + L"_1")), firsts[k]))
            << k;
    EXPECT_EQ(rig->GetPointChild(Pt(rig, L"r_hand")), Pt(rig, L"r_finger_4_1"));

    rig->SetType(RigType_Feet);
    EXPECT_TRUE(Near(rig->ResolvePointPos(Pt(rig, L"r_toe_1_1")), Point3(0, -0.725f, 0.07f)));
    EXPECT_TRUE(Near(rig->ResolvePointPos(Pt(rig, L"r_toe_1_2")), Point3(0, -0.995f, 0.043f)));

    rig->SetType(RigType_BackPaws);
    EXPECT_TRUE(Near(rig->ResolvePointPos(Pt(rig, L"r_foot")), Point3(0, 0, 0.4f)));
    EXPECT_TRUE(Near(rig->ResolvePointPos(Pt(rig, L"r_toe_1_1")), Point3(0, -0.4f, 0.1f)));
    EXPECT_TRUE(Near(rig->ResolvePointPos(Pt(rig, L"r_toe_1_2")), Point3(0, -0.7f, 0.07f)));

    rig->SetType(RigType_FrontPaws);
    EXPECT_TRUE(Near(rig->ResolvePointPos(Pt(rig, L"r_front_toe_1_2")), Point3(0, -0.7f, 0.07f)));

    rig->SetType(RigType_Tail);
    const Point3 tail[4] = {{0, 0.03f, 0}, {0, 0.14f, 0.0214f}, {0, 0.25f, 0.0214f}, {0, 0.36f, 0}};
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(Near(rig->ResolvePointPos(Pt(rig, L"tail_" + std::to_wstring(k + 1))), tail[k])) << k;

    rig->SetType(RigType_Head);
    EXPECT_TRUE(Near(rig->ResolvePointPos(Pt(rig, L"head")), Point3(0, 0, 0.45f)));
    EXPECT_TRUE(Near(rig->ResolvePointPos(Pt(rig, L"head_end")), Point3(0, 0, 1)));
}

TEST_F(RigLayouts, ArmPairsHangDownTheSpine)
{
    RigSystem* rig = MakeRig();
    rig->pblock->SetValue(rig_arm_pairs, 0, 3);
    EXPECT_EQ(rig->GetPointParent(Pt(rig, L"r_clavicle")), Pt(rig, L"spine_bone_7"));
    EXPECT_EQ(rig->GetPointParent(Pt(rig, L"l_clavicle_2")), Pt(rig, L"spine_bone_5"));
    EXPECT_EQ(rig->GetPointParent(Pt(rig, L"r_clavicle_3")), Pt(rig, L"spine_bone_3"));
    // The arm frames sit at heights 0.86, 0.7567, 0.6533: the clavicle is 0.39 x (-0.02) below.
    EXPECT_NEAR(rig->ResolvePointPos(Pt(rig, L"r_clavicle_2")).z, 0.7567f - 0.0078f, 1e-4f);
    EXPECT_GE(rig->FindPointByName(L"r_upper_arm_twist_3_4"), 0);
    rig->pblock->SetValue(rig_use_spine_bones, 0, 0);
    EXPECT_EQ(rig->GetPointParent(Pt(rig, L"r_clavicle_2")), -1);
}

TEST_F(RigLayouts, TwistCountsAndTheirOverrides)
{
    RigSystem* rig = MakeRig();
    rig->pblock->SetValue(rig_upper_arm_twist_bones, 0, 1);
    EXPECT_EQ(rig->FindPointByName(L"r_upper_arm_twist_1"), -1);
    EXPECT_EQ(rig->points[Pt(rig, L"r_upper_arm")].boneName, L"");
    rig->pblock->SetValue(rig_upper_arm_twist_bones, 0, 2);
    const float blends[3] = {0, 0.5f, 1};
    for (int j = 0; j < 3; ++j) {
        const int t = Pt(rig, L"r_upper_arm_twist_" + std::to_wstring(j + 1));
        EXPECT_FLOAT_EQ(rig->GetPointBlend(t), blends[j]);
        EXPECT_EQ(rig->GetPointFlags(t), RP_MARK_B | RP_BLEND | RP_RIGHT);
    }
    EXPECT_EQ(rig->points[Pt(rig, L"r_upper_arm")].boneName, L"r_upper_arm_twist_1");
}

TEST_F(RigLayouts, DigitsAndToes)
{
    RigSystem* rig = MakeRig();
    rig->pblock->SetValue(rig_side, 0, 0);
    rig->SetType(RigType_Hands);
    rig->pblock->SetValue(rig_fingers, 0, 2);
    EXPECT_GE(rig->FindPointByName(L"r_finger_1_4"), 0);
    EXPECT_EQ(rig->GetPointChild(Pt(rig, L"r_hand")), Pt(rig, L"r_finger_2_1"));
    EXPECT_EQ(rig->FindPointByName(L"r_finger_3_1"), -1);

    rig->SetType(RigType_Feet);
    rig->pblock->SetValue(rig_toes, 0, 3);
    rig->pblock->SetValue(rig_toe_bones, 0, 2);
    EXPECT_GE(rig->FindPointByName(L"r_toe_1_2"), 0);
    EXPECT_EQ(rig->FindPointByName(L"r_toe_1_3"), -1);
    EXPECT_GE(rig->FindPointByName(L"r_toe_3_3"), 0);
    EXPECT_EQ(rig->GetPointChild(Pt(rig, L"r_foot")), Pt(rig, L"r_toe_2_1"));
    rig->pblock->SetValue(rig_reverse_foot, 0, 0);
    EXPECT_EQ(rig->FindPointByName(L"r_foot_heel"), -1);
    rig->pblock->SetValue(rig_toes, 0, 0);
    EXPECT_EQ(rig->GetPointChild(Pt(rig, L"r_foot")), Pt(rig, L"r_foot_end"));

    rig->SetType(RigType_BackPaws);
    rig->pblock->SetValue(rig_toes, 0, 2);
    rig->pblock->SetValue(rig_toe_bones, 0, 2);
    EXPECT_GE(rig->FindPointByName(L"r_toe_1_3"), 0);
    EXPECT_GE(rig->FindPointByName(L"r_toe_2_3"), 0);
    EXPECT_EQ(rig->GetPointChild(Pt(rig, L"r_foot")), Pt(rig, L"r_toe_2_1"));
}

TEST_F(RigLayouts, TailSetsAndHeadNeck)
{
    RigSystem* rig = MakeRig();
    rig->SetType(RigType_Tail);
    rig->pblock->SetValue(rig_tails, 0, 4);
    EXPECT_EQ(rig->FindPointByName(L"tail_1"), -1);
    EXPECT_GE(rig->FindPointByName(L"r_tail_1"), 0);
    EXPECT_GE(rig->FindPointByName(L"l_tail_2_4"), 0);
    EXPECT_EQ(rig->points[Pt(rig, L"r_tail_2_1")].boneName, L"r_tail_2_1");
    rig->pblock->SetValue(rig_tails, 0, 3);
    EXPECT_GE(rig->FindPointByName(L"tail_1"), 0);
    EXPECT_GE(rig->FindPointByName(L"r_tail_1"), 0);
    EXPECT_EQ(rig->FindPointByName(L"r_tail_2_1"), -1);

    rig->SetType(RigType_Head);
    rig->pblock->SetValue(rig_neck_controls, 0, 2);
    EXPECT_NEAR(rig->ResolvePointPos(Pt(rig, L"neck_2")).z, 0.225f, 1e-4f);
    EXPECT_EQ(rig->GetPointChild(Pt(rig, L"head")), Pt(rig, L"head_end"));
}

TEST_F(RigLayouts, FourLeggedAndInsect)
{
    RigSystem* rig = MakeRig();
    rig->SetType(RigType_Quadruped);
    EXPECT_EQ(rig->quadrupedMode, 1);
    EXPECT_EQ(rig->GetPointKind(Pt(rig, L"r_upper_arm")), RigComp_Arms);
    EXPECT_EQ(rig->GetPointKind(Pt(rig, L"r_finger_1_2")), RigComp_Toes);
    EXPECT_EQ(rig->GetPointParent(Pt(rig, L"r_clavicle")), Pt(rig, L"spine_bone_7"));
    EXPECT_GE(rig->FindPointByName(L"r_hand_heel"), 0);
    EXPECT_EQ(rig->GetPointParent(Pt(rig, L"r_thigh")), Pt(rig, L"pelvis"));
    rig->pblock->SetValue(rig_arm_pairs, 0, 2);
    EXPECT_EQ(rig->GetPointParent(Pt(rig, L"r_clavicle_2")), Pt(rig, L"spine_bone_4"));
    EXPECT_GE(rig->FindPointByName(L"r_upper_arm_twist_2_4"), 0);

    rig->SetType(RigType_Centaur);
    EXPECT_EQ(rig->quadrupedMode, 0);
    EXPECT_EQ(rig->GetPointParent(Pt(rig, L"r_leg_clavicle")), Pt(rig, L"spine_1_bone_7"));
    EXPECT_EQ(rig->GetPointParent(Pt(rig, L"r_clavicle")), Pt(rig, L"spine_2_bone_7"));
    EXPECT_EQ(rig->GetPointReference(Pt(rig, L"pelvis_2")), Pt(rig, L"spine_1_3"));

    rig->SetType(RigType_FrontLegs);
    EXPECT_TRUE(Near(rig->ResolvePointPos(Pt(rig, L"pelvis")), Point3(0, 0, 1)));
    EXPECT_TRUE(Near(rig->ResolvePointPos(Pt(rig, L"r_leg_clavicle")), Point3(-0.05f, 0.025f, 1)));
    EXPECT_GE(rig->FindPointByName(L"r_front_cannon_twist_4"), 0);

    rig->SetType(RigType_Insect);
    EXPECT_EQ(rig->GetParamInt(rig_arm_pairs), 0);
    EXPECT_EQ(rig->GetParamInt(rig_leg_pairs), 3);
    EXPECT_EQ(rig->GetParamInt(rig_ponytails), 2);
    EXPECT_EQ(rig->GetParamInt(rig_fangs), 1);
    EXPECT_EQ(rig->GetPointParent(Pt(rig, L"r_coxa_1")), Pt(rig, L"spine_bone_1"));
    EXPECT_EQ(rig->GetPointParent(Pt(rig, L"r_coxa_2")), Pt(rig, L"spine_bone_3"));
    EXPECT_EQ(rig->GetPointParent(Pt(rig, L"l_coxa_3")), Pt(rig, L"spine_bone_6"));
    EXPECT_EQ(rig->GetPointParent(Pt(rig, L"r_fang_1")), Pt(rig, L"head_end"));
    EXPECT_TRUE(Near(rig->ResolvePointPos(Pt(rig, L"r_fang_1")), Point3(-0.02f, -0.25f, 0.15f), 2e-3f));
    rig->pblock->SetValue(rig_heads, 0, 0);
    EXPECT_EQ(rig->GetPointParent(Pt(rig, L"r_fang_1")), Pt(rig, L"spine_3"));
    rig->pblock->SetValue(rig_leg_pairs, 0, 4);
    EXPECT_EQ(rig->GetPointParent(Pt(rig, L"r_coxa_2")), Pt(rig, L"spine_bone_2"));
    EXPECT_EQ(rig->GetPointParent(Pt(rig, L"r_coxa_3")), Pt(rig, L"spine_bone_4"));
}

// A rebuild keeps a part's edited points only while the stored values it was laid out with stay: heads 1, 2 and 3
// are three values (only 1 lays out a head), so each change lays the fangs out afresh.
TEST_F(RigLayouts, ARebuildComparesTheStoredValues)
{
    RigSystem* rig = MakeRig();
    rig->SetType(RigType_Insect);
    const Point3 moved(0.3f, -0.4f, 0.5f);
    const auto moveFang = [&] { rig->points[static_cast<size_t>(Pt(rig, L"r_fang_1"))].pos = moved; };
    const Point3 onSpine(-0.02f, -0.1f, 0.15f), onHead(-0.02f, -0.25f, 0.15f);

    moveFang();
    rig->pblock->SetValue(rig_color_1, 0, Point3(1.0f, 0.0f, 0.0f));  // a change of no structure keeps the edit
    EXPECT_TRUE(Near(rig->ResolvePointPos(Pt(rig, L"r_fang_1")), moved));
    const struct {
        int heads;
        Point3 fang;
    } steps[] = {{2, onSpine}, {3, onSpine}, {1, onHead}, {0, onSpine}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.heads);
        moveFang();
        PB2Value v;
        v.i = step.heads;
        ASSERT_TRUE(rig->pblock->SetValueChecked(rig_heads, 0, v));
        EXPECT_TRUE(Near(rig->ResolvePointPos(Pt(rig, L"r_fang_1")), step.fang, 2e-3f));
    }
}

TEST_F(RigLayouts, FaceLayout)
{
    RigSystem* rig = MakeRig();
    rig->SetType(RigType_Face);
    const struct {
        const wchar_t* name;
        Point3 pos;
    } cases[] = {{L"r_eye", {-0.12f, -0.29f, 0.63f}},          {L"r_eyelid", {-0.06f, -0.33f, 0.63f}},
                 {L"r_eyelid_top_1", {-0.12f, -0.3564f, 0.6564f}}, {L"r_eyelid_bottom_1", {-0.12f, -0.3564f, 0.6036f}},
                 {L"eyebrow", {0, -0.4019f, 0.653f}},            {L"r_eyebrow_3", {-0.2066f, -0.3506f, 0.6854f}},
                 {L"r_eyebrow_corner", {-0.2363f, -0.2831f, 0.6329f}}, {L"cheekbone", {0, -0.4238f, 0.5855f}},
                 {L"r_cheekbone_3", {-0.2066f, -0.3304f, 0.5803f}}, {L"nose_1", {0, 0, 0}},
                 {L"r_nose_1", {-0.055f, -0.4015f, 0.4818f}},    {L"r_nasolabial_1", {-0.0942f, -0.3586f, 0.4792f}},
                 {L"chin", {0, -0.3712f, 0.2565f}},              {L"r_chin_1", {-0.0919f, -0.3504f, 0.2927f}},
                 {L"lip_top", {0, -0.394f, 0.4067f}},            {L"r_lip_bottom_1", {-0.05f, -0.3733f, 0.3567f}},
                 {L"jaw_2", {0, -0.33f, 0.25f}},                 {L"tongue_2", {0, -0.33f, 0.3327f}},
                 {L"l_lip_corner", {0.1f, -0.35f, 0.38f}}};
    for (const auto& c : cases) {
        if (std::wstring(c.name) == L"nose_1") {
            EXPECT_EQ(rig->FindPointByName(c.name), -1);
            continue;
        }
        EXPECT_TRUE(Near(rig->ResolvePointPos(Pt(rig, c.name)), c.pos)) << N(c.name);
    }
    EXPECT_EQ(rig->GetPointReference(Pt(rig, L"r_cheekbone_corner")), Pt(rig, L"r_eyebrow_corner"));
    EXPECT_EQ(rig->GetPointChild(Pt(rig, L"r_cheekbone_corner")), Pt(rig, L"r_eyebrow_3"));
    EXPECT_EQ(rig->GetPointChild(Pt(rig, L"r_eyebrow_corner")), Pt(rig, L"r_cheekbone_3"));
    EXPECT_EQ(rig->GetPointReference(Pt(rig, L"r_eyelid_bottom")), Pt(rig, L"r_eyelid"));
    EXPECT_EQ(rig->GetPointFlags(Pt(rig, L"cheekbone")), 0x64u);
    rig->pblock->SetValue(rig_morpher_based, 0, 1);
    EXPECT_EQ(rig->GetNumPoints(), 4);
    EXPECT_EQ(rig->GetPointChild(Pt(rig, L"r_eye")), -1);
}

TEST_F(RigLayouts, RebuildKeepsEditsByName)
{
    RigSystem* rig = MakeRig();
    const int hand = Pt(rig, L"r_hand");
    rig->points[hand].pos = Point3(-0.5f, -0.2f, 0.8f);
    rig->points[Pt(rig, L"l_hand")].pos = Point3(0.5f, -0.2f, 0.8f);
    // A colour change lays out again with every edit kept.
    rig->pblock->SetValue(rig_color_1, 0, Point3(1, 0, 0));
    EXPECT_TRUE(Near(rig->ResolvePointPos(Pt(rig, L"r_hand")), Point3(-0.5f, -0.2f, 0.8f)));
    EXPECT_TRUE(Near(rig->sideColors[0], Point3(1, 0, 0)));
    // A new finger count lays the fingers out around the moved hands, on both sides.
    const Point3 before = rig->ResolvePointPos(Pt(rig, L"r_finger_2_1")) - rig->ResolvePointPos(Pt(rig, L"r_hand"));
    rig->pblock->SetValue(rig_fingers, 0, 3);
    EXPECT_TRUE(Near(rig->ResolvePointPos(Pt(rig, L"r_hand")), Point3(-0.5f, -0.2f, 0.8f)));
    const Point3 rFinger = rig->ResolvePointPos(Pt(rig, L"r_finger_2_1"));
    const Point3 lFinger = rig->ResolvePointPos(Pt(rig, L"l_finger_2_1"));
    EXPECT_NEAR(rFinger.x, -lFinger.x, 1e-4f);
    EXPECT_LT(Length(rFinger - Point3(-0.5f, -0.2f, 0.8f)), Length(before) * 2.0f);
    // A type change discards the edits.
    rig->SetType(RigType_Arms);
    rig->SetType(RigType_Biped);
    EXPECT_FALSE(Near(rig->ResolvePointPos(Pt(rig, L"r_hand")), Point3(-0.5f, -0.2f, 0.8f)));
}

TEST_F(RigLayouts, RecountedChainsFollowTheirPreviousShape)
{
    RigSystem* rig = MakeRig();
    rig->SetType(RigType_Spine);
    rig->points[Pt(rig, L"pelvis")].pos = Point3(0.2f, 0, 0);
    rig->points[Pt(rig, L"spine_3")].pos = Point3(0.2f, 0, 2);
    rig->pblock->SetValue(rig_spine_controls, 0, 4);
    EXPECT_TRUE(Near(rig->ResolvePointPos(Pt(rig, L"pelvis")), Point3(0.2f, 0, 0)));
    EXPECT_TRUE(Near(rig->ResolvePointPos(Pt(rig, L"spine_4")), Point3(0.2f, 0, 2), 1e-3f));

    // A finger whose bone count grows lies on the previous curve and ends on the moved tip.
    rig->pblock->SetValue(rig_side, 0, 0);
    rig->SetType(RigType_Hands);
    rig->pblock->SetValue(rig_finger_bones, 0, 2);
    const Point3 tip(-0.2f, 0.1f, 0.3f);
    const int t = Pt(rig, L"r_finger_3_3");
    rig->points[t].pos = tip;
    const Point3 root = rig->ResolvePointPos(Pt(rig, L"r_finger_3_1"));
    rig->pblock->SetValue(rig_finger_bones, 0, 4);
    EXPECT_TRUE(Near(rig->ResolvePointPos(Pt(rig, L"r_finger_3_5")), tip));
    EXPECT_TRUE(Near(rig->ResolvePointPos(Pt(rig, L"r_finger_3_1")), root));
}

// A tail's control count changed around what the layout reads: 150 to 200, 150 to 99 and 99 to 150 lay out the 100
// links the last layout made, so the edited chain stays, every point where the rigger put it; 150 to 98 (99 links)
// is refitted along the edited chain, its ends where the rigger moved them.
TEST_F(RigLayouts, ATailCountPastItsRangeKeepsTheEditedShapeWhenItChanges)
{
    RigSystem* rig = MakeRig();
    rig->SetType(RigType_Tail);
    const auto setControls = [&](int v) {
        PB2Value pv;
        pv.i = v;
        return rig->pblock->SetValueChecked(rig_tail_controls, 0, pv);
    };
    const Point3 root(0.1f, 0.0f, 0.2f), tip(0.1f, 0.9f, 0.5f), middle(0.4f, 0.5f, -0.3f);
    const struct {
        int from, to;
    } steps[] = {{150, 200}, {150, 99}, {99, 150}, {150, 98}};  // 98: refitted along the edited chain, ends kept
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << step.from << " to " << step.to);
        ASSERT_TRUE(setControls(step.from));
        ASSERT_GE(rig->FindPointByName(L"tail_100"), 0);
        ASSERT_EQ(rig->FindPointByName(L"tail_101"), -1);
        rig->SetPointUnscaledPos(Pt(rig, L"tail_1"), root);
        rig->SetPointUnscaledPos(Pt(rig, L"tail_100"), tip);
        rig->SetPointUnscaledPos(Pt(rig, L"tail_50"), middle);
        ASSERT_TRUE(setControls(step.to));
        EXPECT_EQ(rig->GetParamInt(rig_tail_controls), step.to);
        EXPECT_EQ(rig->FindPointByName(L"tail_101"), -1);
        const Point3 first = rig->ResolvePointPos(Pt(rig, L"tail_1"));
        const Point3 last = rig->ResolvePointPos(Pt(rig, step.to >= kMaxRigCount ? L"tail_100" : L"tail_99"));
        EXPECT_TRUE(Near(first, root));
        EXPECT_TRUE(Near(last, tip));
        if (step.to >= kMaxRigCount) {
            // The same links: every edited point stays where it was put, not only the ends.
            EXPECT_TRUE(Near(rig->ResolvePointPos(Pt(rig, L"tail_50")), middle));
        }
    }
}

// The guides grow with the nodes a build makes, and the counts multiply: a value that takes the rig past the node
// cap is refused on the checked path (scripts, widgets) and keeps the old one; lowering is taken also while the rig
// stands past the cap. A rig brought past the cap unchecked (from code, a file) keeps its guides as they were laid
// out until its counts come back within the cap. (A cap of 2,000 keeps the cases small.)
TEST_F(RigLayouts, CountsPastTheNodeCapAreRefusedOrHeld)
{
    struct Cap {
        Cap() { Veltrik::RigBuilders::SetBuildNodeLimit(2000); }
        ~Cap() { Veltrik::RigBuilders::SetBuildNodeLimit(0); }
    } cap;
    RigSystem* rig = MakeRig();
    const auto set = [rig](ParamID id, int value) {
        PB2Value v;
        v.i = value;
        return rig->pblock->SetValueChecked(id, 0, v) != FALSE;
    };
    const int most = std::numeric_limits<int>::max();
    const struct {
        ParamID id;
        int value;
        bool taken;
    } rows[] = {
        {rig_arm_pairs, 99, false},   // about 7,000 nodes
        {rig_arm_pairs, 10, true},    // about 700
        {rig_fingers, most, false},   // 20 hands of 99 fingers
        {rig_leg_pairs, most, true},  // a two-legged rig lays out one pair of legs
        {rig_type, RigType_Arms, true},
        {rig_toes, 40, true},  // an arms rig has no feet
        {rig_toe_bones, 40, true},
        {rig_type, RigType_Legs, false},  // two feet of 40 toes of 40 bones
        {rig_type, RigType_Tail, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "parameter " << row.id << " = " << row.value);
        const int before = rig->GetParamInt(row.id);
        const int points = rig->GetNumPoints();
        EXPECT_EQ(set(row.id, row.value), row.taken);
        EXPECT_EQ(rig->GetParamInt(row.id), row.taken ? row.value : before);
        if (!row.taken)
            EXPECT_EQ(rig->GetNumPoints(), points);
        EXPECT_TRUE(rig->WithinNodeCap());
    }

    // Past the cap from code: the guides are held; a lower value still past the cap is taken and held too, a higher
    // one refused; within the cap the guides are laid out again.
    RigSystem* held = MakeRig();
    const int biped = held->GetNumPoints();
    held->pblock->SetValue(rig_fingers, 0, 99);  // within the cap: laid out
    const int laidOut = held->GetNumPoints();
    ASSERT_GT(laidOut, biped);
    held->pblock->SetValue(rig_finger_bones, 0, 20);
    EXPECT_EQ(held->GetParamInt(rig_finger_bones), 20);
    EXPECT_FALSE(held->WithinNodeCap());
    EXPECT_EQ(held->GetNumPoints(), laidOut);
    PB2Value v;
    v.i = 15;
    EXPECT_TRUE(held->pblock->SetValueChecked(rig_finger_bones, 0, v));
    EXPECT_EQ(held->GetNumPoints(), laidOut);
    v.i = 16;
    EXPECT_FALSE(held->pblock->SetValueChecked(rig_finger_bones, 0, v));
    v.i = 4;
    EXPECT_TRUE(held->pblock->SetValueChecked(rig_finger_bones, 0, v));
    EXPECT_GT(held->GetNumPoints(), laidOut);
    EXPECT_GE(held->FindPointByName(L"r_finger_99_1"), 0);
}

TEST_F(RigLayouts, HugeCountsAreBounded)
{
    RigSystem* rig = MakeRig();
    // Every count is stored as given through the block's checked path (scripts, widgets) too, past 99 as a
    // template stores it, and read held at 99.
    ParamBlockDesc2* desc = GetRigParamBlockDesc();
    int counts = 0;
    for (const ParamDef& d : desc->paramdefs) {
        if (d.type != TYPE_INT || d.range_high.i != kMaxRigCount)
            continue;
        SCOPED_TRACE(testing::Message() << "parameter " << d.ID);
        PB2Value v;
        v.i = 150;
        EXPECT_TRUE(rig->pblock->SetValueChecked(d.ID, 0, v));
        EXPECT_EQ(rig->GetParamInt(d.ID), 150);
        EXPECT_EQ(rig->GetCount(d.ID), kMaxRigCount);
        EXPECT_EQ(rig->GetCountAtMost(d.ID), kMaxRigCount);
        rig->pblock->SetValue(d.ID, 0, d.def.i);
        ++counts;
    }
    EXPECT_GE(counts, 30);
    PB2Value v;
    v.i = 2000000000;
    rig->SetType(RigType_Spine);
    ASSERT_TRUE(rig->pblock->SetValueChecked(rig_spine_controls, 0, v));
    EXPECT_EQ(rig->GetParamInt(rig_spine_controls), 2000000000);
    // The layout only uses the largest count a part may have.
    EXPECT_EQ(rig->GetNumPoints(), kMaxRigCount + 1 + 7);
    EXPECT_GE(rig->FindPointByName(L"spine_99"), 0);
    EXPECT_EQ(rig->FindPointByName(L"spine_100"), -1);
}

// Counts below their range are stored as given on the checked path as on every other, and the face layout bounds
// them itself: a curve part keeps its start point and its corner,
// a count part two points; bones below 0 give one segment (curve parts) or none (the nose), the tongue at least one.
TEST_F(RigLayouts, CountsBelowTheirRangeAreStoredAndTheFaceLayoutBoundsThem)
{
    RigSystem* rig = MakeRig();
    rig->SetType(RigType_Face);
    const auto set = [rig](ParamID id, int value) {
        PB2Value v;
        v.i = value;
        return rig->pblock->SetValueChecked(id, 0, v) != FALSE;
    };
    EXPECT_TRUE(set(rig_eyebrows_controls, kMaxRigCount + 1));
    EXPECT_EQ(rig->GetParamInt(rig_eyebrows_controls), kMaxRigCount + 1);

    // eyebrows_controls 0 (its worked case): "eyebrow" and the two corners only; the cheekbone corners then take
    // the centre "eyebrow" as their child.
    ASSERT_TRUE(set(rig_eyebrows_controls, 0));
    EXPECT_EQ(rig->GetParamInt(rig_eyebrows_controls), 0);
    for (const wchar_t* name : {L"eyebrow", L"r_eyebrow_corner", L"l_eyebrow_corner"})
        EXPECT_GE(rig->FindPointByName(name), 0) << name;
    EXPECT_EQ(rig->FindPointByName(L"r_eyebrow_1"), -1);
    EXPECT_EQ(rig->GetPointChild(Pt(rig, L"r_cheekbone_corner")), Pt(rig, L"eyebrow"));
    EXPECT_EQ(rig->GetPointChild(Pt(rig, L"l_cheekbone_corner")), Pt(rig, L"eyebrow"));
    EXPECT_EQ(rig->GetPointChild(Pt(rig, L"eyebrow")), Pt(rig, L"r_eyebrow_corner"));

    // The other curve-part and count controls, below their range: each part at its fewest points.
    const struct {
        ParamID id;
        int value;
        std::vector<const wchar_t*> present, absent;
    } parts[] = {
        {rig_eyelids_controls, 0, {L"r_eyelid", L"r_eyelid_corner", L"l_eyelid_bottom_corner"}, {L"r_eyelid_top_1"}},
        {rig_cheekbone_controls, -5, {L"cheekbone", L"r_cheekbone_corner"}, {L"r_cheekbone_1"}},
        {rig_nose_controls, 0, {L"nose", L"r_nose_1", L"l_nose_1"}, {L"r_nose_2"}},
        {rig_nasolabial_controls, -1, {L"nasolabial", L"r_nasolabial_corner"}, {L"r_nasolabial_1"}},
        {rig_chin_controls, 0, {L"chin", L"r_chin_corner"}, {L"r_chin_1"}},
        {rig_lips_controls, 0, {L"lip_top", L"r_lip_corner", L"lip_bottom", L"r_lip_bottom_corner"},
         {L"r_lip_top_1", L"r_lip_bottom_1"}},
        {rig_tongue_controls, -2, {L"tongue", L"tongue_1"}, {L"tongue_2"}},
    };
    for (const auto& part : parts) {
        ASSERT_TRUE(set(part.id, part.value));
        EXPECT_EQ(rig->GetParamInt(part.id), part.value);
        for (const wchar_t* name : part.present)
            EXPECT_GE(rig->FindPointByName(name), 0) << name;
        for (const wchar_t* name : part.absent)
            EXPECT_EQ(rig->FindPointByName(name), -1) << name;
    }
    // With cheekbone_controls below its range too, "eyebrow_corner" takes the centre "cheekbone" as its child.
    EXPECT_EQ(rig->GetPointChild(Pt(rig, L"r_eyebrow_corner")), Pt(rig, L"cheekbone"));

    // Bones below 0: one segment of the brow (two bone points a side), none of the nose (one point), one of the
    // tongue (two points).
    for (ParamID use : {rig_use_eyebrow_bones, rig_use_nose_bones, rig_use_tongue_bones})
        EXPECT_TRUE(set(use, 1));
    for (ParamID bones : {rig_eyebrows_bones, rig_nose_bones, rig_tongue_bones}) {
        ASSERT_TRUE(set(bones, -4));
        EXPECT_EQ(rig->GetParamInt(bones), -4);
    }
    for (const wchar_t* name : {L"r_eyebrow_bone_2", L"l_eyebrow_bone_2", L"r_nose_bone_1", L"tongue_bone_2"})
        EXPECT_GE(rig->FindPointByName(name), 0) << name;
    for (const wchar_t* name : {L"r_eyebrow_bone_3", L"r_nose_bone_2", L"tongue_bone_3"})
        EXPECT_EQ(rig->FindPointByName(name), -1) << name;

}

// side and heads are stored as given. Side 3 lays a one-limb type out as centre points without a side prefix, any
// other value outside 0 to 2 lays out nothing; a head is laid out for heads 1 only.
TEST_F(RigLayouts, SideAndHeadsAreStoredAsGiven)
{
    RigSystem* rig = MakeRig();
    const auto set = [rig](ParamID id, int value) {
        PB2Value v;
        v.i = value;
        return rig->pblock->SetValueChecked(id, 0, v) != FALSE;
    };
    rig->SetType(RigType_Hands);
    const int both = rig->GetNumPoints();
    ASSERT_TRUE(set(rig_side, 3));
    EXPECT_EQ(rig->GetParamInt(rig_side), 3);
    EXPECT_EQ(rig->GetNumPoints(), both / 2);
    for (const wchar_t* name : {L"hand", L"finger_1_1", L"finger_5_4"})
        EXPECT_GE(rig->FindPointByName(name), 0) << name;
    for (int i = 0; i < rig->GetNumPoints(); ++i) {
        EXPECT_EQ(rig->points[static_cast<size_t>(i)].flags & (RP_RIGHT | RP_LEFT), 0u) << i;
        EXPECT_EQ(rig->points[static_cast<size_t>(i)].mirror, -1) << i;
    }
    // Side 3 of every one-limb type lays out centre points; -1 and 7 lay out nothing (and nothing fails).
    for (int type : {RigType_Feet, RigType_Arms, RigType_Legs, RigType_FrontLegs, RigType_BackLegs,
                     RigType_FrontPaws, RigType_BackPaws, RigType_InsectLeg}) {
        rig->SetType(type);
        ASSERT_TRUE(set(rig_side, 3));
        EXPECT_GT(rig->GetNumPoints(), 0) << type;
        EXPECT_EQ(rig->FindPointByName(L"r_foot"), -1) << type;
        const int pelvis = type == RigType_FrontLegs || type == RigType_BackLegs ? 1 : 0;
        for (int side : {-1, 7}) {
            ASSERT_TRUE(set(rig_side, side));
            EXPECT_EQ(rig->GetNumPoints(), pelvis) << type << " " << side;
        }
        ASSERT_TRUE(set(rig_side, 2));
    }

    rig->SetType(RigType_Biped);
    for (int heads : {2, -1, 0}) {
        ASSERT_TRUE(set(rig_heads, heads));
        EXPECT_EQ(rig->GetParamInt(rig_heads), heads);
        EXPECT_EQ(rig->FindPointByName(L"head"), -1) << heads;
    }
    ASSERT_TRUE(set(rig_heads, 1));
    EXPECT_GE(rig->FindPointByName(L"head"), 0);
}

// helper_size is stored as given (a negative size mirrors the guides through the rig's origin, not a number is
// stored as 0) and read within +-1e30.
TEST_F(RigLayouts, HelperSizeIsStoredAsGivenAndReadFinite)
{
    RigSystem* rig = MakeRig();
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float value, stored, read;
    } sizes[] = {{-5.0f, -5.0f, -5.0f},
                 {nan, 0.0f, 0.0f},
                 {2.0e30f, 2.0e30f, kMaxHelperSize},
                 {-3.0e38f, -3.0e38f, -kMaxHelperSize},
                 {50.0f, 50.0f, 50.0f}};
    for (const auto& row : sizes) {
        PB2Value size;
        size.f = row.value;
        EXPECT_TRUE(rig->pblock->SetValueChecked(rig_helper_size, 0, size));
        EXPECT_EQ(rig->pblock->GetFloat(rig_helper_size, 0), row.stored) << row.value;
        EXPECT_EQ(rig->GetHelperSize(), row.read) << row.value;
    }
    // Set unchecked, infinity reads as the largest size.
    rig->pblock->SetValue(rig_helper_size, 0, inf);
    EXPECT_EQ(rig->GetHelperSize(), kMaxHelperSize);

    // A negative size: every guide at its unscaled position times the size, the box around them, SetPointPos
    // unscaled by it.
    rig->pblock->SetValue(rig_helper_size, 0, -50.0f);
    const int hand = Pt(rig, L"r_hand");
    const Point3 unscaled = rig->ResolvePointPos(hand);
    EXPECT_TRUE(Near(rig->GetScaledPointPos(hand), unscaled * -50.0f));
    rig->SetPointScaledPosUndoable(hand, Point3(10.0f, 20.0f, -30.0f));
    EXPECT_TRUE(Near(rig->GetScaledPointPos(hand), Point3(10.0f, 20.0f, -30.0f)));
    EXPECT_TRUE(Near(rig->points[static_cast<size_t>(hand)].pos, Point3(-0.2f, -0.4f, 0.6f)));
    rig->selectionDirty = 1;
    rig->UpdateSelectionCache();
    EXPECT_FALSE(rig->pointsBox.IsEmpty());
    EXPECT_TRUE(rig->pointsBox.Contains(Point3(10.0f, 20.0f, -30.0f)));
}

}  // namespace
