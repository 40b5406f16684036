// The limb, head and tail builders' worked examples: leg sizes and panel groups, back-leg sub-control pickers, arm
// pair names, hand picks and spread, head sizes and neck pickers, tails, the picker rows of long spines and tails,
// and the counts that once divided by zero; knee and elbow targets of rigs built away from the origin.
#include "rigsystem_fixture.h"

#include "helpers/controlshape.h"
#include "iksolvers/ikfkchain.h"
#include "nodehelpers.h"
#include "rig/body/rigattribs.h"
#include "rig/body/rigbuildlimbs.h"
#include "uipanel/uicontrol.h"
#include "uipanel/uipanel.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

using namespace rigsys;
using namespace Veltrik::RigBuilders;

namespace {

struct PanelItem {
    std::wstring label;
    Point2 pos, size;
    int type = 0;
    std::vector<INode*> nodes;
};

class BuildLimbs : public Fixture {
protected:
    INode* Find(const std::wstring& name) { return core()->GetINodeByName(name.c_str()); }
    RigSystem* Build(int type, const std::map<ParamID, int>& params = {},
                     const std::vector<std::pair<std::tuple<const wchar_t*, int>, Point3>>& points = {})
    {
        RigSystem* rig = MakeRig();
        rig->SetType(type);
        for (const auto& [id, v] : params)
            rig->pblock->SetValue(id, 0, v);
        for (const auto& [key, p] : points)
            rig->SetPointPos(std::get<0>(key), p, std::get<1>(key), -1, -1);
        EXPECT_TRUE(rig->CreateRig());
        return rig;
    }
    std::vector<PanelItem> Panel()
    {
        std::vector<PanelItem> out;
        INode* node = Find(L"Rig_UIPanel");
        auto* panel = node ? dynamic_cast<UIPanel*>(GetNodeBaseObject(node)) : nullptr;
        if (!panel)
            return out;
        for (int i = 0; i < panel->NumControls(); ++i) {
            IParamBlock2* pb = panel->GetControl(i) ? panel->GetControl(i)->GetParamBlock(0) : nullptr;
            if (!pb)
                continue;
            PanelItem item;
            const MCHAR* label = pb->GetStr(uic_label);
            item.label = label ? label : L"";
            item.pos = pb->GetPoint2(uic_position);
            item.size = pb->GetPoint2(uic_size);
            item.type = pb->GetInt(uic_type);
            for (int k = 0; k < pb->Count(uic_nodes); ++k)
                item.nodes.push_back(pb->GetINode(uic_nodes, 0, k));
            out.push_back(item);
        }
        return out;
    }
    const PanelItem* PickerOf(const std::vector<PanelItem>& items, INode* n)
    {
        for (const auto& it : items)
            if (it.nodes.size() == 1 && it.nodes[0] == n)
                return &it;
        return nullptr;
    }
    float Shape(const wchar_t* name, ParamID id) { return GetObjectFloatParam(Find(name), id); }
};

TEST_F(BuildLimbs, LegSizesFromTheGuides)
{
    Build(RigType_Legs, {{rig_side, 0}},
          {{{L"thigh", 0}, Point3(-10, 0, 100)}, {{L"calf", 0}, Point3(-10, 0, 60)}, {{L"foot", 0}, Point3(-10, 0, 18)}});
    // u = (40 + 42) x 0.5 x 0.075 = 3.075.
    EXPECT_NEAR(Shape(L"Rig_r_thigh", cs_size), 18.45f, 1e-4f);
    EXPECT_NEAR(Shape(L"Rig_r_calf", cs_size), 18.45f, 1e-4f);
    EXPECT_NEAR(Shape(L"Rig_r_ik_knee", cs_size), 1.5f * 3.075f, 1e-4f);
    Matrix3 gizmo;
    IParamBlock2* pb = GetNodeBaseObject(Find(L"Rig_r_thigh"))->GetParamBlock(0);
    Interval valid = FOREVER;
    pb->GetValue(cs_gizmo, 0, gizmo, valid);
    EXPECT_TRUE(Near(gizmo.GetTrans(), Point3(9.0f, 0.0f, 0.0f), 1e-4f));
    EXPECT_EQ(Find(L"Rig_l_thigh"), nullptr);  // side 0 builds the right leg only
    // A straight leg bends about world -X: that is the Z axis of its FK frames.
    EXPECT_TRUE(Near(Find(L"Rig_r_thigh")->GetNodeTM(0).GetRow(2).Normalize(), Point3(-1, 0, 0), 1e-4f));
}

TEST_F(BuildLimbs, LegPanelGroupHeights)
{
    const struct { int ikfk, bendy; float height; int sliders; } rows[] = {{1, 0, 213, 6}, {1, 1, 240, 7}, {0, 1, 40, 1}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.height);
        core()->ResetScene();
        Build(RigType_Legs, {{rig_side, 0}, {rig_ikfk_solvers, r.ikfk}, {rig_bendy_controls, r.bendy}});
        int groups = 0, sliders = 0;
        for (const auto& it : Panel()) {
            if (it.label == L"Right Leg") {
                ++groups;
                EXPECT_EQ(it.size, Point2(120.0f, r.height));
                EXPECT_EQ(it.pos, Point2(44.0f, 409.0f));
            }
            if (it.size == Point2(100.0f, 20.0f))
                ++sliders;
        }
        EXPECT_EQ(groups, 1);
        EXPECT_EQ(sliders, r.sliders);
        // Without a switch the leg's attribute (which the Bendy slider drives) lives on the first bendy (tangent) control.
        std::vector<INode*> holders;
        std::vector<INode*> stack{core()->GetRootNode()};
        while (!stack.empty()) {
            INode* n = stack.back();
            stack.pop_back();
            if (FindAttrib<LimbAttrib>(n))
                holders.push_back(n);
            for (int c = 0; c < n->NumberOfChildren(); ++c)
                stack.push_back(n->GetChildNode(c));
        }
        ASSERT_EQ(holders.size(), 1u);
        if (r.ikfk)
            EXPECT_EQ(holders[0], Find(L"Rig_r_ikfk_leg"));
        else
            EXPECT_NE(N(holders[0]->GetName()).find("_tangent"), std::string::npos) << N(holders[0]->GetName());
    }
}

TEST_F(BuildLimbs, BackLegSubControlPickers)
{
    Build(RigType_BackLegs, {{rig_side, 0}, {rig_sub_controls, 1}});
    const auto items = Panel();
    // Three sub-controls per segment: 52 / 3 - 3 = 14 high (integer division), the thigh column from y 331.
    const float ys[] = {331.0f, 348.0f, 365.0f};
    for (int j = 0; j < 3; ++j) {
        const PanelItem* p = PickerOf(items, Find(L"Rig_r_thigh_twist_" + std::to_wstring(j + 1)));
        ASSERT_NE(p, nullptr) << j;
        EXPECT_EQ(p->pos, Point2(322.0f, ys[j]));
        EXPECT_EQ(p->size, Point2(12.0f, 14.0f));
    }
    const PanelItem* cannon = PickerOf(items, Find(L"Rig_r_cannon_twist_1"));
    ASSERT_NE(cannon, nullptr);
    EXPECT_EQ(cannon->pos, Point2(322.0f, 456.0f));
    // The last thigh bone stretches to the first calf sub-control.
    Control* stretch = Find(L"Rig_bone_r_thigh_twist_3")->GetTMController();
    ASSERT_NE(stretch, nullptr);
    ASSERT_NE(stretch->GetParamBlock(0), nullptr);
    EXPECT_EQ(stretch->GetParamBlock(0)->GetINode(2), Find(L"Rig_r_calf_twist_1"));
}

TEST_F(BuildLimbs, ArmPairsAreNamedAndBuiltRightBeforeLeft)
{
    Build(RigType_Arms, {{rig_arm_pairs, 2}});
    std::vector<std::pair<ULONG, std::wstring>> order;
    for (const wchar_t* n : {L"Rig_r_clavicle", L"Rig_l_clavicle", L"Rig_r_clavicle_2", L"Rig_l_clavicle_2"}) {
        INode* node = Find(n);
        ASSERT_NE(node, nullptr) << N(n);
        order.emplace_back(node->GetHandle(), n);
    }
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    // Only the first pair gets the panel's arm pickers; both hands use their own finger families.
    const auto items = Panel();
    EXPECT_NE(PickerOf(items, Find(L"Rig_r_clavicle")), nullptr);
    EXPECT_EQ(PickerOf(items, Find(L"Rig_r_clavicle_2")), nullptr);
    EXPECT_NE(Find(L"Rig_l_finger_2_5_3"), nullptr);
    // An arms-only rig has no torso: the ik_elbow hangs from the main control, so it moves with the rig.
    EXPECT_EQ(Find(L"Rig_r_ik_elbow")->GetParentNode(), Find(L"Rig_main"));
}

// Every arm option on: corrective bones, sub-controls stretching the bones, bendy tangents driven by the attribute.
TEST_F(BuildLimbs, ArmWithEveryOption)
{
    Build(RigType_Arms, {{rig_side, 1}, {rig_corrective_bones, 1}, {rig_sub_controls, 1}, {rig_bendy_controls, 1}});
    for (const wchar_t* n : {L"Rig_bone_l_shoulder", L"Rig_bone_l_elbow", L"Rig_helper_l_elbow_rot",
                             L"Rig_l_upper_arm_twist_3", L"Rig_l_upper_arm_tangent_start", L"Rig_l_forearm_tangent_end",
                             L"Rig_helper_l_hand_rot"})
        EXPECT_NE(Find(n), nullptr) << N(n);
    EXPECT_EQ(Find(L"Rig_r_clavicle"), nullptr);
    // The upper chain's end tangent rides on the elbow helper; the forearm's start tangent too.
    EXPECT_EQ(Find(L"Rig_l_upper_arm_tangent_end")->GetParentNode(), Find(L"Rig_helper_l_elbow_rot"));
    EXPECT_EQ(Find(L"Rig_l_forearm_tangent_start")->GetParentNode(), Find(L"Rig_helper_l_elbow_rot"));
    // The clavicle bone stretches to the first upper-arm sub-control.
    Control* stretch = Find(L"Rig_bone_l_clavicle")->GetTMController();
    ASSERT_NE(stretch->GetParamBlock(0), nullptr);
    EXPECT_EQ(stretch->GetParamBlock(0)->GetINode(2), Find(L"Rig_l_upper_arm_twist_1"));
    // Panel: the Bendy slider below the five IK/FK sliders and the group around all of them.
    bool bendy = false, group = false;
    for (const auto& it : Panel()) {
        bendy = bendy || (it.label == L"Bendy" && it.pos == Point2(516.0f, 207.0f));
        group = group || (it.label == L"Left Arm" && it.size == Point2(120.0f, 213.0f));
    }
    EXPECT_TRUE(bendy);
    EXPECT_TRUE(group);
}

TEST_F(BuildLimbs, HandPicksAndSpread)
{
    Build(RigType_Hands, {{rig_metacarpals, 1}});
    int fingers = 0, metacarpals = 0;
    for (int k = 1; k <= 5; ++k) {
        metacarpals += Find(L"Rig_l_metacarpal_" + std::to_wstring(k)) ? 1 : 0;
        for (int j = 1; j <= 3; ++j)
            fingers += Find(L"Rig_l_finger_" + std::to_wstring(k) + L"_" + std::to_wstring(j)) ? 1 : 0;
    }
    EXPECT_EQ(fingers, 15);
    EXPECT_EQ(metacarpals, 4);
    EXPECT_EQ(Find(L"Rig_l_metacarpal_1"), nullptr);  // the thumb has none
    int groupSizes = 0;
    for (const auto& it : Panel())
        if (it.type == 1 && it.size == Point2(15.0f, 15.0f) && it.nodes.size() == 19)
            ++groupSizes;
    EXPECT_EQ(groupSizes, 2);  // one controls picker per hand
    const auto items = Panel();
    const PanelItem* hand = PickerOf(items, Find(L"Rig_r_hand"));
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(hand->label, L"Hand");
    EXPECT_EQ(hand->pos, Point2(83.0f, 274.0f));

    const float deg = 3.14159265f / 180.0f;
    const float left[] = {0.0f, 5.0f, 5.0f / 3.0f, -5.0f / 3.0f, -5.0f};
    for (int k = 0; k < 5; ++k) {
        EXPECT_NEAR(FingerSpread(k, 5, RigSide_Left), left[k] * deg, 1e-5f) << k;
        EXPECT_NEAR(FingerSpread(k, 5, RigSide_Right), -left[k] * deg, 1e-5f) << k;
    }
    EXPECT_EQ(FingerSpread(1, 2, RigSide_Left), 0.0f);  // two fingers: nothing to spread from
}

TEST_F(BuildLimbs, ZeroAndTwoDigitsBuildWithoutDividingByZero)
{
    Build(RigType_Hands, {{rig_fingers, 0}, {rig_end_bones, 1}});
    EXPECT_NE(Find(L"Rig_bone_r_hand_end"), nullptr);
    EXPECT_EQ(Find(L"Rig_r_finger_1_1"), nullptr);
    EXPECT_EQ(PickerOf(Panel(), Find(L"Rig_r_hand")), nullptr);

    core()->ResetScene();
    Build(RigType_Hands, {{rig_fingers, 2}});
    EXPECT_NE(Find(L"Rig_l_finger_2_3"), nullptr);

    core()->ResetScene();
    Build(RigType_Feet, {{rig_toes, 0}});
    EXPECT_NE(Find(L"Rig_bone_r_foot_end"), nullptr);
    EXPECT_NE(Find(L"Rig_r_ik_foot"), nullptr);
}

TEST_F(BuildLimbs, HeadSizesAndNeckPickers)
{
    Build(RigType_Head, {{rig_neck_controls, 4}},
          {{{L"head", RigSide_Center}, Point3(0, 0, 150)}, {{L"head_end", RigSide_Center}, Point3(0, 0, 170)}});
    // hl = 20: s = 4.
    EXPECT_NEAR(Shape(L"Rig_neck_1", cs_size), 16.0f, 1e-4f);
    EXPECT_NEAR(Shape(L"Rig_head", cs_size), 32.0f, 1e-4f);
    EXPECT_NEAR(Shape(L"Rig_head_end", cs_size), 4.0f, 1e-4f);
    Matrix3 gizmo;
    Interval valid = FOREVER;
    GetNodeBaseObject(Find(L"Rig_head"))->GetParamBlock(0)->GetValue(cs_gizmo, 0, gizmo, valid);
    EXPECT_TRUE(Near(gizmo.GetTrans(), Point3(15.0f, 0.0f, 0.0f), 1e-4f));
    const auto items = Panel();
    const float ys[] = {141, 133, 125, 117};
    for (int i = 0; i < 4; ++i) {
        const PanelItem* p = PickerOf(items, Find(L"Rig_neck_" + std::to_wstring(i + 1)));
        ASSERT_NE(p, nullptr) << i;
        EXPECT_EQ(p->pos, Point2(332.0f, ys[i]));
        EXPECT_EQ(p->size, Point2(16.0f, 6.0f));
    }
    INode* headBone = Find(L"Rig_bone_head");
    ASSERT_NE(headBone, nullptr);
    EXPECT_NEAR(GetObjectFloatParam(headBone, 0), 4.0f, 1e-4f);
}

TEST_F(BuildLimbs, TailsAndTheirPickers)
{
    Build(RigType_Tail, {{rig_tails, 1}});
    for (int i = 1; i <= 4; ++i) {
        EXPECT_NE(Find(L"Rig_tail_" + std::to_wstring(i)), nullptr) << i;
        EXPECT_NE(Find(L"Rig_bone_tail_" + std::to_wstring(i)), nullptr) << i;
    }
    EXPECT_EQ(Find(L"Rig_tail_5"), nullptr);
    EXPECT_EQ(Find(L"Rig_helper_tail_curveikchain"), nullptr);
    const auto items = Panel();
    float y = 382.0f;
    for (int i = 1; i <= 4; ++i) {
        const PanelItem* p = PickerOf(items, Find(L"Rig_tail_" + std::to_wstring(i)));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->pos, Point2(470.0f, y));
        EXPECT_EQ(p->size, Point2(15.0f, 24.5f));
        y += 27.5f;
    }

    core()->ResetScene();
    Build(RigType_Tail, {{rig_tails, 5}});
    for (const wchar_t* n : {L"Rig_tail_1", L"Rig_r_tail_1", L"Rig_l_tail_1", L"Rig_r_tail_2_1", L"Rig_l_tail_2_4"})
        EXPECT_NE(Find(n), nullptr) << N(n);
    EXPECT_EQ(Find(L"Rig_tail_2_1"), nullptr);
}

TEST_F(BuildLimbs, PickerRowsOfLongChainsKeepAHeight)
{
    // Columns of one-node pickers, told apart by their x and width: rows laid out as length / count - 3 that come
    // out below 1 unit are 1 unit high, at the places the layout gives them (one step of length / count apart).
    struct Column {
        float x, w;
        int count;
        float step;  // 0: not one column of steps (the IK spine's hip and chest)
    };
    const struct {
        const char* what;
        int type;
        std::map<ParamID, int> params;
        std::vector<Column> columns;
    } rows[] = {
        {"IK spine of 60 controls, 100 sub controls",
         RigType_Spine,
         {{rig_spine_controls, 60}, {rig_sub_controls, 1}, {rig_spine_bones, 99}},
         {{320.0f, 40.0f, 2, 0.0f}, {320.0f, 18.5f, 59, 150.0f / 61}, {341.5f, 18.5f, 59, 150.0f / 61},
          {366.0f, 12.0f, 100, 0.85f * 150.0f / 100}}},
        {"FK spine of 99 controls, 61 sub controls",
         RigType_Spine,
         {{rig_ik_spine, 0}, {rig_spine_controls, 99}, {rig_sub_controls, 1}, {rig_spine_bones, 60}},
         {{326.8f, 26.4f, 100, 150.0f / 100}, {368.0f, 12.0f, 61, 150.0f / 61}}},
        {"tail of 40 controls, 100 sub controls",
         RigType_Tail,
         {{rig_tails, 1},
          {rig_tail_controls, 40},
          {rig_use_tail_bones, 1},
          {rig_tail_bones, 99},
          {rig_sub_controls, 1}},
         {{470.0f, 15.0f, 41, 110.0f / 41}, {454.0f, 12.0f, 100, 110.0f / 100}}},
        {"arms of 40 upper-arm twist sub controls",
         RigType_Arms,
         {{rig_upper_arm_twist_bones, 40}, {rig_forearm_twist_bones, 0}, {rig_sub_controls, 1}},
         {{266.0f, 12.0f, 40, 64.0f / 40}, {394.0f, 12.0f, 40, 64.0f / 40}}},
    };
    for (const auto& row : rows) {
        core()->ResetScene();
        Build(row.type, row.params);
        const auto items = Panel();
        for (const Column& col : row.columns) {
            std::vector<float> ys;
            for (const PanelItem& it : items)
                if (it.nodes.size() == 1 && std::fabs(it.pos.x - col.x) < 1e-3f &&
                    std::fabs(it.size.x - col.w) < 1e-3f) {
                    EXPECT_EQ(it.size.y, 1.0f) << row.what << ", column at x " << col.x;
                    ys.push_back(it.pos.y);
                }
            EXPECT_EQ(static_cast<int>(ys.size()), col.count) << row.what << ", column at x " << col.x;
            std::sort(ys.begin(), ys.end());
            for (size_t i = 1; col.step > 0 && i < ys.size(); ++i)
                EXPECT_NEAR(ys[i] - ys[i - 1], col.step, 1e-3f)
                    << row.what << ", column at x " << col.x << ", row " << i;
        }
    }
}

TEST(AppendageFrames, VerticalSegmentsKeepAProperFrame)
{
    for (const Point3& d : {Point3(0, 0, 10), Point3(0, 0, -4), Point3(3, 1, 0)}) {
        const Matrix3 m = AppendageFrame(Point3(1, 2, 3), Point3(1, 2, 3) + d);
        EXPECT_NEAR(Length(m.GetRow(2)), 1.0f, 1e-5f);
        EXPECT_NEAR(DotProd(CrossProd(m.GetRow(0), m.GetRow(1)), m.GetRow(2)), 1.0f, 1e-5f);
        EXPECT_TRUE(Near(m.GetRow(0), d.Normalize(), 1e-5f));
    }
}

// Rigs built with their guides away from the world origin: every IK knee and elbow target sits where it sits for
// the same rig built at the origin, carried by the rig object's offset, and switching the built IK legs between FK
// and IK there moves nothing.
struct OffsetCase {
    const char* label;
    int type;
};

class BuildAtOffset : public Fixture {
protected:
    // Builds a rig of type with its object at pos; answers the world position of every node whose name holds one
    // of the target parts.
    std::map<std::wstring, Point3> BuildTargets(int type, const Point3& pos)
    {
        INode* node = nullptr;
        RigSystem* rig = MakeRig(&node);
        rig->SetType(type);
        Matrix3 tm;
        tm.SetTrans(pos);
        node->SetNodeTM(0, tm);
        EXPECT_TRUE(rig->CreateRig());
        std::map<std::wstring, Point3> out;
        INodeTab nodes;
        CollectAllSceneNodes(nodes);
        for (int i = 0; i < nodes.Count(); ++i) {
            const std::wstring name = nodes[i]->GetName();
            for (const wchar_t* part : {L"ik_knee", L"ik_front_knee", L"ik_elbow"})
                if (name.find(part) != std::wstring::npos)
                    out[name] = nodes[i]->GetNodeTM(0).GetTrans();
        }
        return out;
    }
    void Clear()
    {
        theHold.Reset();
        theHold.ClearUndoBuffer();
        OrvaneSDK::ResetScene();
        OrvaneSDK::FlushDeferredDeletions();
    }
};

class KneeTargetAtOffset : public BuildAtOffset, public ::testing::WithParamInterface<OffsetCase> {};

TEST_P(KneeTargetAtOffset, FollowsTheRigObject)
{
    const Point3 offset(200.0f, -150.0f, 0.0f);
    const auto atOrigin = BuildTargets(GetParam().type, Point3());
    Clear();
    const auto moved = BuildTargets(GetParam().type, offset);
    ASSERT_FALSE(atOrigin.empty());
    ASSERT_EQ(atOrigin.size(), moved.size());
    for (const auto& [name, p] : atOrigin) {
        ASSERT_TRUE(moved.count(name)) << N(name);
        EXPECT_TRUE(Near(moved.at(name), p + offset, 1e-2f)) << N(name);
    }
}

// The joints of every IK/FK chain of a rig built at an offset stay put when the chain goes from FK to IK and back.
TEST_F(BuildAtOffset, SwitchingFKAndIKMovesNoJoint)
{
    for (const auto& [type, turn] : {std::pair{RigType_Legs, 0.0f}, std::pair{RigType_BackLegs, 0.0f},
                                     std::pair{RigType_InsectLeg, 0.0f}, std::pair{RigType_Biped, 0.0f},
                                     std::pair{RigType_Legs, 1.2f}, std::pair{RigType_Arms, 1.2f}}) {
        SCOPED_TRACE(testing::Message() << "type " << type << " turn " << turn);
        INode* node = nullptr;
        RigSystem* rig = MakeRig(&node);
        rig->SetType(type);
        Matrix3 tm = RotateZMatrix(turn);
        tm.SetTrans(Point3(200.0f, -150.0f, 0.0f));
        node->SetNodeTM(0, tm);
        ASSERT_TRUE(rig->CreateRig());
        INodeTab nodes;
        CollectAllSceneNodes(nodes);
        int chains = 0;
        for (int i = 0; i < nodes.Count(); ++i) {
            auto* chain = dynamic_cast<IKFKChain*>(nodes[i]->GetTMController());
            if (!chain || !chain->pblock)
                continue;
            ++chains;
            const int n = chain->pblock->Count(IKFKChain::ik_joints);
            const float start = chain->pblock->GetFloat(IKFKChain::ik_ikfk_blend, 0);
            std::vector<Matrix3> before;
            for (int j = 0; j < n; ++j)
                before.push_back(chain->pblock->GetINode(IKFKChain::ik_joints, 0, j)->GetNodeTM(0));
            for (float blend : {1.0f - start, start}) {
                chain->pblock->SetValue(IKFKChain::ik_ikfk_blend, 0, blend);
                for (int j = 0; j < n; ++j) {
                    INode* joint = chain->pblock->GetINode(IKFKChain::ik_joints, 0, j);
                    EXPECT_TRUE(Near(joint->GetNodeTM(0).GetTrans(), before[j].GetTrans(), 1e-2f))
                        << N(joint->GetName()) << " blend " << blend;
                    for (int r = 0; r < 3; ++r)
                        EXPECT_TRUE(Near(joint->GetNodeTM(0).GetRow(r), before[j].GetRow(r), 1e-3f))
                            << N(joint->GetName()) << " row " << r << " blend " << blend;
                }
            }
        }
        EXPECT_GE(chains, 2);
        Clear();
    }
}

INSTANTIATE_TEST_SUITE_P(Types, KneeTargetAtOffset,
                         ::testing::Values(OffsetCase{"Biped", RigType_Biped}, OffsetCase{"Arms", RigType_Arms},
                                           OffsetCase{"Legs", RigType_Legs},
                                           OffsetCase{"FrontLegs", RigType_FrontLegs},
                                           OffsetCase{"BackLegs", RigType_BackLegs},
                                           OffsetCase{"Quadruped", RigType_Quadruped},
                                           OffsetCase{"Centaur", RigType_Centaur},
                                           OffsetCase{"InsectLeg", RigType_InsectLeg},
                                           OffsetCase{"Insect", RigType_Insect}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
