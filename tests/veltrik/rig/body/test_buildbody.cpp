// The body builders on default guides: the two-legged rig's node counts by part, its IK hand and IK/FK blend seen in
// renders, files and undo; every limb rig type building from its own default guides; foot roll on both sides.
#include "rigsystem_fixture.h"

#include "nodehelpers.h"
#include "rig/body/rigattribs.h"
#include "rig/body/rigbuildlimbs.h"

#include <orvane/custattrib.h>
#include <orvane/derivedobj.h>
#include <orvane/layer.h>
#include <orvane/modifier.h>
#include <orvane/render.h>
#include <orvane/scriptbridge.h>
#include <orvane/viewport.h>

#include <QImage>

#include <map>
#include <set>

using namespace rigsys;

namespace {

std::vector<INode*> SceneNodes()
{
    INodeTab nodes;
    CollectAllSceneNodes(nodes);
    std::vector<INode*> out;
    for (int i = 0; i < nodes.Count(); ++i)
        out.push_back(nodes[i]);
    return out;
}

class BuildBody : public Fixture {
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
    QImage Render(ViewExp& vpt)
    {
        return RedrawViewport(vpt, [](ViewExp& v) { OrvaneSDK::DisplayScene(v, 0); });
    }
};

// What the parts of the default two-legged rig make (five fingers of three bones, one toe of one bone, reverse
// feet, three twist bones per segment, IK/FK solvers on, one neck control and bone, no tails):
// per arm: clavicle, upper arm, forearm, hand, 15 finger controls, IK hand, IK elbow, switch = 22 controls;
// clavicle, hand, 15 finger bones and 3 + 3 twist bones = 23 bones; the hand_rot helper and two chain helpers;
// per leg: thigh, calf, foot, toe, IK foot, knee, switch = 7 controls; foot, toe and 3 + 3 twist bones = 8 bones;
// the IK goal, five pivots, the toe-roll helper, thigh_rot and two chain helpers = 10 helpers;
// neck and head: neck_1, head, head_end = 3 controls; a neck bone and the head bone.
TEST_F(BuildBody, TwoLeggedRigNodeCountsByPart)
{
    Build(RigType_Biped);
    const std::vector<std::pair<const wchar_t*, std::vector<std::wstring>>> parts = {
        {L"arms", {L"clavicle", L"upper_arm", L"forearm", L"hand", L"finger", L"ik_elbow", L"ikfk_arm"}},
        {L"legs", {L"thigh", L"calf", L"foot", L"toe", L"knee", L"ikfk_leg"}},
        {L"head", {L"neck", L"head"}},
    };
    std::map<std::wstring, std::array<int, 3>> counts;  // controls, bones, helpers
    for (INode* n : SceneNodes()) {
        const std::wstring name = n->GetName();
        for (const auto& [part, words] : parts) {
            bool hit = false;
            for (const auto& w : words)
                hit = hit || name.find(w) != std::wstring::npos;
            if (!hit)
                continue;
            const int kind = name.rfind(L"Rig_bone_", 0) == 0 ? 1 : name.rfind(L"Rig_helper_", 0) == 0 ? 2 : 0;
            ++counts[part][static_cast<size_t>(kind)];
            break;
        }
    }
    EXPECT_EQ(counts[L"arms"], (std::array<int, 3>{44, 46, 6}));
    EXPECT_EQ(counts[L"legs"], (std::array<int, 3>{14, 16, 20}));
    EXPECT_EQ(counts[L"head"], (std::array<int, 3>{3, 2, 0}));
    // The hand bone hangs under the last forearm twist bone, the foot bone under the last calf twist bone.
    INode* hand = Find(L"Rig_bone_l_hand");
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(std::wstring(hand->GetParentNode()->GetName()), L"Rig_bone_l_forearm_twist_3");
    EXPECT_EQ(std::wstring(Find(L"Rig_bone_r_foot")->GetParentNode()->GetName()), L"Rig_bone_r_calf_twist_3");
    // The head bone is a link target of the IK goals.
    LinkAttrib* link = FindAttrib<LinkAttrib>(Find(L"Rig_r_ik_hand"));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->pblock->GetINode(lk_link1), Find(L"Rig_bone_head"));
}

TEST_F(BuildBody, IKHandAndBlendShowInTheRender)
{
    Build(RigType_Biped);
    ViewExp vpt(VIEW_FRONT, 320, 320);
    OrvaneSDK::InstallSceneHooks(vpt);
    Render(vpt);
    vpt.ZoomExtentsRecording();
    const QImage fk = Render(vpt);

    INode* ikHand = Find(L"Rig_l_ik_hand");
    INode* handBone = Find(L"Rig_bone_l_hand");
    ASSERT_NE(ikHand, nullptr);
    const Point3 before = handBone->GetNodeTM(0).GetTrans();
    Matrix3 tm = ikHand->GetNodeTM(0);
    tm.SetTrans(tm.GetTrans() + Point3(0.0f, 0.0f, 25.0f));
    ikHand->SetNodeTM(0, tm);
    const QImage moved = Render(vpt);
    // In FK (blend 0) the goal's display modifier shrinks it to its centre: moving it changes neither the arm nor
    // the picture.
    EXPECT_EQ(fk, moved);
    EXPECT_TRUE(Near(handBone->GetNodeTM(0).GetTrans(), before, 1e-3f));

    LimbAttrib* limb = FindAttrib<LimbAttrib>(Find(L"Rig_l_ikfk_arm"));
    ASSERT_NE(limb, nullptr);
    EXPECT_FLOAT_EQ(limb->pblock->GetFloat(la_ikfk_blend, 0), 0.0f);
    limb->pblock->SetValue(la_ikfk_blend, 0, 1.0f);
    const QImage ik = Render(vpt);
    EXPECT_NE(moved, ik);
    EXPECT_GT(Length(handBone->GetNodeTM(0).GetTrans() - before), 1.0f);
}

TEST_F(BuildBody, SaveLoadAndOneUndo)
{
    RigSystem* rig = Build(RigType_Biped);
    std::set<std::wstring> names;
    for (INode* n : SceneNodes())
        names.insert(n->GetName());
    EXPECT_GT(names.size(), 150u);
    (void)rig;
    ASSERT_TRUE(RoundTrip());
    std::set<std::wstring> loaded;
    for (INode* n : SceneNodes())
        loaded.insert(n->GetName());
    EXPECT_EQ(names, loaded);
    // The wiring survives: the loaded limb attribute still drives its chain.
    LimbAttrib* limb = FindAttrib<LimbAttrib>(Find(L"Rig_r_ikfk_leg"));
    ASSERT_NE(limb, nullptr);
    EXPECT_FLOAT_EQ(limb->pblock->GetFloat(la_ikfk_blend, 0), 1.0f);

    core()->ResetScene();
    RigSystem* again = MakeRig();
    again->SetType(RigType_Biped);
    const size_t empty = SceneNodes().size();
    ASSERT_TRUE(again->CreateRig());
    EXPECT_GT(SceneNodes().size(), empty + 150);
    INode* hand = Find(L"Rig_bone_r_hand");
    ASSERT_NE(hand, nullptr);
    const std::wstring handParent = hand->GetParentNode()->GetName();
    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(SceneNodes().size(), empty);
    EXPECT_TRUE(again->pblock->GetInt(rig_active, 0));
    // Redo brings the rig back with the links the build made, and a reset takes it down again.
    ASSERT_TRUE(theHold.Redo());
    EXPECT_GT(SceneNodes().size(), empty + 150);
    EXPECT_EQ(std::wstring(hand->GetParentNode()->GetName()), handParent);
    again->ResetRig();
    EXPECT_EQ(SceneNodes().size(), empty);
}

// Undo then redo of a build gives back exactly what undo took: every node's world transform at a few times, every
// node in one layer (the layer the build put it in), and a scene file that loads. The two-legged rig with and
// without its face, and the four-legged and insect bodies.
TEST_F(BuildBody, UndoRedoRestoresPoseAndLayers)
{
    const struct { int type; std::map<ParamID, int> params; } rigs[] = {
        {RigType_Biped, {}},
        {RigType_Biped, {{rig_face, 1}}},
        {RigType_Biped,
         {{rig_sub_controls, 1}, {rig_bendy_controls, 1}, {rig_root_bone, 1}, {rig_corrective_bones, 1},
          {rig_end_bones, 1}, {rig_tails, 1}, {rig_ponytails, 1}}},
        {RigType_Quadruped, {}},
        {RigType_Centaur, {}},
        {RigType_Insect, {}},
        {RigType_Face, {{rig_morpher_based, 1}}}};
    for (const auto& r : rigs) {
        SCOPED_TRACE(::testing::Message() << "type " << r.type << ", " << r.params.size() << " options");
        core()->ResetScene();
        Build(r.type, r.params);
        const TimeValue times[] = {0, 10 * GetTicksPerFrame(), 25 * GetTicksPerFrame()};
        std::map<INode*, std::vector<Matrix3>> pose;
        std::map<INode*, ILayer*> layerOf;
        for (INode* n : SceneNodes()) {
            for (TimeValue t : times)
                pose[n].push_back(n->GetNodeTM(t));
            layerOf[n] = n->GetLayer();
        }
        ASSERT_TRUE(theHold.Undo());
        ASSERT_TRUE(theHold.Redo());
        ASSERT_EQ(SceneNodes().size(), pose.size());
        int moved = 0;
        for (INode* n : SceneNodes()) {
            ASSERT_TRUE(pose.count(n)) << N(n->GetName());
            for (size_t i = 0; i < std::size(times); ++i) {
                const Matrix3 m = n->GetNodeTM(times[i]);
                bool same = true;
                for (int row = 0; row < 4; ++row)
                    same = same && Near(m.GetRow(row), pose[n][i].GetRow(row), 1e-3f);
                if (!same) {
                    ++moved;
                    ADD_FAILURE() << N(n->GetName()) << " moved at " << times[i];
                    break;
                }
            }
            EXPECT_EQ(n->GetLayer(), layerOf[n]) << N(n->GetName());
        }
        EXPECT_EQ(moved, 0);
        // Each node is listed by exactly one layer, its own.
        ILayerManager* lm = core()->GetLayerManager();
        std::map<INode*, int> listed;
        for (int i = 0; i < lm->GetLayerCount(); ++i)
            for (int k = 0; k < lm->GetLayer(i)->NumNodes(); ++k) {
                INode* n = lm->GetLayer(i)->GetNode(k);
                ++listed[n];
                EXPECT_EQ(n->GetLayer(), lm->GetLayer(i)) << N(n->GetName());
            }
        for (INode* n : SceneNodes())
            if (!n->IsRootNode())
                EXPECT_EQ(listed[n], 1) << N(n->GetName());
        EXPECT_TRUE(RoundTrip());
    }
}

// Every limb rig type builds from its own default guides; the table holds nodes each must make.
TEST_F(BuildBody, EveryLimbTypeBuildsFromItsDefaultGuides)
{
    const struct { int type; std::vector<const wchar_t*> nodes; } rows[] = {
        {RigType_Hands, {L"Rig_r_hand", L"Rig_l_finger_5_3", L"Rig_bone_l_hand"}},
        {RigType_Feet, {L"Rig_r_foot", L"Rig_l_ik_foot", L"Rig_helper_l_foot_heel", L"Rig_bone_r_toe_1_1"}},
        {RigType_Arms, {L"Rig_r_clavicle", L"Rig_l_ikfk_arm", L"Rig_bone_l_forearm_twist_3"}},
        {RigType_Legs, {L"Rig_r_thigh", L"Rig_l_ikfk_leg", L"Rig_helper_l_ik_foot"}},
        {RigType_Head, {L"Rig_neck_1", L"Rig_head", L"Rig_head_end", L"Rig_bone_head"}},
        {RigType_Tail, {}},
        {RigType_FrontLegs, {L"Rig_r_leg_clavicle", L"Rig_l_front_cannon", L"Rig_l_ikfk_front_leg"}},
        {RigType_BackLegs, {L"Rig_r_cannon", L"Rig_bone_l_cannon_twist_1", L"Rig_l_ikfk_leg"}},
        {RigType_FrontPaws, {L"Rig_r_front_foot", L"Rig_l_ik_front_foot"}},
        {RigType_BackPaws, {L"Rig_r_foot", L"Rig_l_ik_foot"}},
        {RigType_Quadruped, {L"Rig_r_upper_arm", L"Rig_l_ik_hand", L"Rig_r_cannon", L"Rig_head"}},
        {RigType_Minotaur, {L"Rig_r_upper_arm", L"Rig_l_cannon", L"Rig_head"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.type);
        core()->ResetScene();
        const size_t empty = SceneNodes().size();
        Build(r.type);
        EXPECT_GT(SceneNodes().size(), empty + 2);
        for (const wchar_t* n : r.nodes)
            EXPECT_NE(Find(n), nullptr) << N(n);
    }
}

// Foot roll of -90 degrees turns each heel pivot so that the left foot is the mirror image of the right one.
TEST_F(BuildBody, FootRollIsMirroredOnBothSides)
{
    for (const auto& [type, foot, ik] : {std::tuple{RigType_Feet, L"foot", L"ik_foot"},
                                         std::tuple{RigType_FrontPaws, L"front_foot", L"ik_front_foot"}}) {
        SCOPED_TRACE(N(foot));
        core()->ResetScene();
        Build(type);
        const wchar_t* footName = foot;  // clang 14 cannot capture a structured binding
        auto node = [&](const wchar_t* side, const std::wstring& part) {
            return Find(std::wstring(L"Rig_helper_") + side + footName + part);
        };
        INode *rb = node(L"r_", L"_ball"), *lb = node(L"l_", L"_ball");
        ASSERT_NE(rb, nullptr);
        ASSERT_NE(lb, nullptr);
        const Point3 r0 = rb->GetNodeTM(0).GetTrans(), l0 = lb->GetNodeTM(0).GetTrans();
        ASSERT_TRUE(Near(l0, Point3(-r0.x, r0.y, r0.z), 1e-3f));  // the default guides are symmetric
        for (const wchar_t* side : {L"r_", L"l_"}) {
            FootAttrib* a = FindAttrib<FootAttrib>(Find(std::wstring(L"Rig_") + side + ik));
            ASSERT_NE(a, nullptr);
            a->pblock->SetValue(fa_foot_roll, 0, -1.5707964f);
        }
        const Point3 r1 = rb->GetNodeTM(0).GetTrans(), l1 = lb->GetNodeTM(0).GetTrans();
        EXPECT_GT(Length(r1 - r0), 1e-2f);
        EXPECT_TRUE(Near(l1, Point3(-r1.x, r1.y, r1.z), 1e-3f));
        // The heel pivot's turn itself is mirrored: the same world turn about the side axis.
        INode *rh = node(L"r_", L"_heel"), *lh = node(L"l_", L"_heel");
        const Point3 rz = rh->GetNodeTM(0).GetRow(1), lz = lh->GetNodeTM(0).GetRow(1);
        EXPECT_TRUE(Near(lz, Point3(-rz.x, rz.y, rz.z), 1e-3f));
    }
}

}  // namespace
