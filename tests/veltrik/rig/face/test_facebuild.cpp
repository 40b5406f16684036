// The face build: a face rig from the default face guides (names and counts by part, picker places, weights), the
// face centre example, the jaw's one-way upper jaw, undo of the whole build, the scene-file round trip, and guide
// sets the part builders cannot index as they expect.
#include "rigsystem_fixture.h"

#include "controllers/floatconnection.h"
#include "controllers/parentconstraint.h"
#include "helpers/controlshape.h"
#include "iksolvers/curveikcontrol.h"
#include "nodehelpers.h"
#include "rig/face/facekit.h"
#include "uipanel/uicontrol.h"
#include "uipanel/uipanel.h"

#include <functional>
#include <map>
#include <string>
#include <optional>

using namespace rigsys;
using namespace Veltrik::RigBuilders;

namespace {

class FaceBuild : public Fixture {
protected:
    std::map<std::wstring, INode*> SceneNodes()
    {
        INodeTab nodes;
        CollectAllSceneNodes(nodes);
        std::map<std::wstring, INode*> m;
        for (int i = 0; i < nodes.Count(); ++i)
            m[nodes[i]->GetName()] = nodes[i];
        return m;
    }
    RigSystem* BuildFaceRig()
    {
        rig = MakeRig();
        rig->SetType(RigType_Face);
        return rig;
    }
    INode* Node(const std::wstring& name)
    {
        auto m = SceneNodes();
        auto it = m.find(name);
        EXPECT_NE(it, m.end()) << "no node " << N(name);
        return it == m.end() ? nullptr : it->second;
    }
    // Target weights of the node's parent constraint, in percent (empty without one).
    std::vector<float> Weights(INode* node)
    {
        std::vector<float> w;
        auto* pc = node ? dynamic_cast<ParentConstraint*>(node->GetTMController()) : nullptr;
        for (int i = 0; pc && i < pc->GetNumTargets(); ++i)
            w.push_back(pc->GetWeight(i));
        return w;
    }
    // The face panel picker of exactly this node.
    std::optional<Point2> PickerAt(INode* node)
    {
        UIPanel* panel = rig->build.faceUIPanel;
        for (int i = 0; panel && i < panel->NumControls(); ++i) {
            IParamBlock2* pb = panel->GetControlPBlock(i);
            if (pb && pb->Count(uic_nodes) == 1 && pb->GetINode(uic_nodes, 0, 0) == node)
                return pb->GetPoint2(uic_position);
        }
        return std::nullopt;
    }
    void ExpectPicker(const std::wstring& name, float x, float y)
    {
        const auto p = PickerAt(Node(name));
        ASSERT_TRUE(p.has_value()) << N(name);
        EXPECT_NEAR(p->x, x, 0.02f) << N(name);
        EXPECT_NEAR(p->y, y, 0.02f) << N(name);
    }
    static bool Finite(const Matrix3& m)
    {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c)
                if (!std::isfinite(m.GetRow(r)[c]))
                    return false;
        return true;
    }
    void ErasePoint(const std::wstring& name)
    {
        const int i = rig->FindPointByName(name);
        ASSERT_GE(i, 0) << N(name);
        rig->points.erase(rig->points.begin() + i);
    }
    RigSystem* rig = nullptr;
};

void ExpectWeights(const std::vector<float>& got, const std::vector<float>& want, const char* what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 0.02f) << what << " target " << i;
}

TEST_F(FaceBuild, DefaultGuidesGiveEveryPartItsNodes)
{
    BuildFaceRig();
    ASSERT_TRUE(rig->CreateRig());
    int controls = 0, bones = 0, helpers = 0;
    for (const auto& [name, node] : SceneNodes()) {
        if (name.rfind(L"Rig_bone_", 0) == 0)
            ++bones;
        else if (name.rfind(L"Rig_helper_", 0) == 0)
            ++helpers;
        else if (dynamic_cast<ControlShape*>(GetNodeBaseObject(node)))
            ++controls;
    }
    // Nodes by part (default counts), controls / helpers / bones:
    //   face 1/0/1 (and the main control), jaw 1/1/2, tongue 3/0/3, eyes 13/10/10 (per eye main, target, four lid
    //   controls; eye helper, two aim helpers and two tips; eye bone and four lid bones), mouth 13/7/8, brows and
    //   cheekbones 17/3/16, cheeks 2/0/2, nose 4/0/3, folds and chin 7/5/12.
    EXPECT_EQ(controls, 1 + 1 + 1 + 3 + 13 + 13 + 17 + 2 + 4 + 7);
    EXPECT_EQ(helpers, 0 + 1 + 0 + 10 + 7 + 3 + 0 + 0 + 5);
    EXPECT_EQ(bones, 1 + 2 + 3 + 10 + 8 + 16 + 2 + 3 + 12);
    for (const wchar_t* name :
         {L"Rig_face", L"Rig_bone_face", L"Rig_Face_UIPanel", L"Rig_eyes", L"Rig_r_eye_main", L"Rig_helper_r_eye",
          L"Rig_bone_r_eye", L"Rig_r_eye_target", L"Rig_jaw", L"Rig_bone_jaw_1", L"Rig_bone_upper_jaw_1",
          L"Rig_helper_upper_jaw", L"Rig_mouth", L"Rig_l_lip_corner_main", L"Rig_helper_l_lip_corner_main",
          L"Rig_lip_top_main", L"Rig_lip_bottom_main", L"Rig_helper_r_mouth_jaw", L"Rig_l_eyebrow_main",
          L"Rig_r_cheekbone_main", L"Rig_r_cheek", L"Rig_bone_r_cheek", L"Rig_nose_main", L"Rig_nose",
          L"Rig_helper_chin", L"Rig_helper_l_nasolabial_corner", L"Rig_helper_nasolabial_curveikchain",
          L"Rig_tongue", L"Rig_tongue_2", L"Rig_helper_r_eyelid_top_aim_1", L"Rig_helper_r_eyelid_top_1"})
        EXPECT_NE(Node(name), nullptr);
    // The root pair: the control follows the main control, the bone the face control; same place.
    INode* face = Node(L"Rig_face");
    INode* faceBone = Node(L"Rig_bone_face");
    EXPECT_TRUE(Near(face->GetNodeTM(0).GetTrans(), faceBone->GetNodeTM(0).GetTrans()));
    EXPECT_EQ(Weights(faceBone).size(), 1u);
    EXPECT_EQ(rig->build.buildingFace, 0);
    EXPECT_NE(rig->build.faceUIPanel, nullptr);
    for (const auto& [name, node] : SceneNodes())
        EXPECT_TRUE(Finite(node->GetNodeTM(0))) << N(name);
}

TEST_F(FaceBuild, FaceCentreSizeAndShapeOffset)
{
    BuildFaceRig();
    rig->pblock->SetValue(rig_helper_size, 0, 1.0f);
    rig->SetPointPos(L"head", Point3(0.0f, 0.0f, 160.0f), RigSide_Center, -1, -1);
    rig->SetPointPos(L"head_end", Point3(0.0f, 0.0f, 180.0f), RigSide_Center, -1, -1);
    rig->SetPointPos(L"chin", Point3(0.0f, -8.0f, 150.0f), RigSide_Center, -1, -1);
    rig->SetPointPos(L"eyebrow", Point3(0.0f, -9.0f, 168.0f), RigSide_Center, -1, -1);
    ASSERT_TRUE(Near(rig->GetPointPos(L"chin", RigSide_Center, -1, -1), Point3(0.0f, -8.0f, 150.0f)));
    EXPECT_NEAR(FaceUnit(rig), 1.8028f, 1e-3f);
    ASSERT_TRUE(rig->CreateRig());
    INode* face = Node(L"Rig_face");
    EXPECT_TRUE(Near(face->GetNodeTM(0).GetTrans(), Point3(0.0f, -4.25f, 164.5f), 1e-3f));
    IParamBlock2* pb = GetNodeBaseObject(face)->GetParamBlock(0);
    EXPECT_TRUE(Near(pb->GetMatrix3(cs_gizmo, 0).GetTrans(), Point3(0.0f, -5.8122f, 6.7187f), 1e-3f));
    EXPECT_NEAR(pb->GetFloat(cs_size, 0), 0.66f * 1.6093f, 1e-3f);
    EXPECT_EQ(pb->GetInt(cs_type, 0), kShapeFace);
}

TEST_F(FaceBuild, WeightsOfTheDefaultFace)
{
    BuildFaceRig();
    ASSERT_TRUE(rig->CreateRig());
    // Eyelids of one control per lid: the top follows the eye 40 %, the bottom 20 %.
    ExpectWeights(Weights(Node(L"Rig_r_eyelid_top_1")), {60, 40}, "top lid");
    ExpectWeights(Weights(Node(L"Rig_r_eyelid_bottom_1")), {80, 20}, "bottom lid");
    // Brows (three per side): sine-root weights; the centre follows both mains.
    ExpectWeights(Weights(Node(L"Rig_l_eyebrow_1")), {15.91f, 84.09f}, "brow 1");
    ExpectWeights(Weights(Node(L"Rig_l_eyebrow_2")), {0, 100}, "brow 2");
    ExpectWeights(Weights(Node(L"Rig_eyebrow")), {44.50f, 27.75f, 27.75f}, "brow centre");
    ExpectWeights(Weights(Node(L"Rig_r_cheekbone_1")), {50, 50}, "cheekbone 1");
    ExpectWeights(Weights(Node(L"Rig_l_cheekbone_main")), {100, 2, 7.5f}, "cheekbone main");
    // Cheeks, nose, mouth mains.
    ExpectWeights(Weights(Node(L"Rig_r_cheek")), {33, 13, 13, 16, 25}, "cheek");
    ExpectWeights(Weights(Node(L"Rig_nose_main")), {60, 40}, "nose main");
    ExpectWeights(Weights(Node(L"Rig_r_nose_1")), {92, 8}, "nose wing");
    ExpectWeights(Weights(Node(L"Rig_lip_top_main")), {90, 10}, "top main");
    ExpectWeights(Weights(Node(L"Rig_lip_bottom_main")), {0, 100}, "bottom main");
    ExpectWeights(Weights(Node(L"Rig_l_lip_corner_main")), {45, 55}, "corner main");
    // k = 2: the ring control between centre and corner takes 1 - 0.5^2.8 of its centre main.
    ExpectWeights(Weights(Node(L"Rig_l_lip_top_1")), {14.36f, 85.64f}, "lip ring");
    // Folds and chin (K = Q = 1).
    ExpectWeights(Weights(Node(L"Rig_l_nasolabial_corner")), {0, 100}, "fold corner");
    ExpectWeights(Weights(Node(L"Rig_l_chin_1")), {75, 25}, "chin run");
    ExpectWeights(Weights(Node(L"Rig_helper_chin")), {0, 100}, "chin helper");
    ExpectWeights(Weights(Node(L"Rig_helper_l_nasolabial_corner")), {5, 5, 90}, "fold helper");
    ExpectWeights(Weights(Node(L"Rig_helper_nasolabial")), {67, 33}, "fold centre");
}

TEST_F(FaceBuild, PickersOfTheDefaultFace)
{
    BuildFaceRig();
    ASSERT_TRUE(rig->CreateRig());
    const struct { const wchar_t* node; float x, y; } table[] = {
        {L"Rig_eyes", 410, 237}, {L"Rig_r_eye_target", 410, 211}, {L"Rig_l_eye_target", 445, 211},
        {L"Rig_r_eyelid", 387.5f, 339}, {L"Rig_r_eyelid_corner", 312.5f, 339}, {L"Rig_r_eyelid_top_1", 350, 322.5f},
        {L"Rig_r_eyelid_bottom_1", 350, 355.5f}, {L"Rig_l_eyelid", 470.5f, 339},
        {L"Rig_eyebrow", 428, 312.4f}, {L"Rig_l_eyebrow_2", 513, 275.6f}, {L"Rig_r_eyebrow_2", 343, 275.6f},
        {L"Rig_r_eyebrow_main", 334, 256}, {L"Rig_l_cheekbone_main", 505, 406},
        {L"Rig_r_cheek", 292, 437}, {L"Rig_l_cheek", 560, 437}, {L"Rig_jaw", 411, 608},
        {L"Rig_nose", 428, 421}, {L"Rig_r_nose_1", 393, 432.55f}, {L"Rig_l_nose_1", 463, 432.55f},
        {L"Rig_lip_top_main", 419, 463}, {L"Rig_r_lip_corner_main", 352, 491}, {L"Rig_lip_bottom", 428, 519.8f},
        {L"Rig_l_nasolabial_corner", 526.77f, 496}, {L"Rig_r_nasolabial_corner", 329.23f, 496},
        {L"Rig_chin", 428, 567.25f}, {L"Rig_tongue", 175, 445}, {L"Rig_tongue_1", 175, 480},
        {L"Rig_tongue_2", 175, 515},
    };
    for (const auto& row : table)
        ExpectPicker(row.node, row.x, row.y);
    // The background picture is the panel's first control: an image of the picture file, at (127, 40).
    UIPanel* panel = rig->build.faceUIPanel;
    ASSERT_TRUE(panel && panel->NumControls() > 0);
    IParamBlock2* image = panel->GetControlPBlock(0);
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(Near(Point3(image->GetPoint2(uic_position).x, image->GetPoint2(uic_position).y, 0), Point3(127, 40, 0)));
    EXPECT_TRUE(Near(Point3(image->GetPoint2(uic_size).x, image->GetPoint2(uic_size).y, 0), Point3(614, 612, 0)));
    const std::wstring path = image->GetStr(uic_image) ? image->GetStr(uic_image) : L"";
    EXPECT_EQ(path.substr(path.size() >= 20 ? path.size() - 20 : 0), L"face_neutral_001.png");
}

TEST_F(FaceBuild, JawTurnsTheUpperJawOneWayOnly)
{
    BuildFaceRig();
    ASSERT_TRUE(rig->CreateRig());
    INode* jaw = Node(L"Rig_jaw");
    INode* jawBone = Node(L"Rig_bone_jaw_1");
    INode* upper = Node(L"Rig_bone_upper_jaw_1");
    const Point3 jawX0 = Normalize(jawBone->GetNodeTM(0).GetRow(0));
    const Point3 upperX0 = Normalize(upper->GetNodeTM(0).GetRow(0));
    auto* x = dynamic_cast<Control*>(jaw->GetTMController()->GetRotationController()->SubAnim(0));
    ASSERT_NE(x, nullptr);
    auto angle = [](const Point3& a, const Point3& b) {
        return std::acos(std::clamp(DotProd(Normalize(a), Normalize(b)), -1.0f, 1.0f)) * 180.0f / 3.1415927f;
    };
    for (float deg : {20.0f, -20.0f}) {
        float v = deg * 3.1415927f / 180.0f;
        x->SetValue(0, &v, 1, CTRL_ABSOLUTE);
        EXPECT_NEAR(angle(jawBone->GetNodeTM(0).GetRow(0), jawX0), 20.0f, 0.1f) << deg;
        EXPECT_NEAR(angle(upper->GetNodeTM(0).GetRow(0), upperX0), deg > 0 ? 0.0f : 20.0f, 0.1f) << deg;
    }
}

TEST_F(FaceBuild, CurveRingJointPercents)
{
    // Folds with bone guides (default): K = Q = 1, N = 8, three fold bones a side, one chin bone a side.
    BuildFaceRig();
    ASSERT_TRUE(rig->CreateRig());
    auto percent = [&](const wchar_t* name) {
        Control* c = Node(name)->GetTMController();
        EXPECT_EQ(c->ClassID(), CURVEIKCONTROL_CLASS_ID) << N(name);
        return c->GetParamBlock(0)->GetFloat(CurveIKControl::cc_percent, 0);
    };
    EXPECT_NEAR(percent(L"Rig_bone_nasolabial"), 0.0f, 1e-6f);
    EXPECT_NEAR(percent(L"Rig_bone_l_nasolabial_1"), 1.0f / 16.0f, 1e-6f);
    EXPECT_NEAR(percent(L"Rig_bone_l_nasolabial_corner"), 0.25f, 1e-6f);
    EXPECT_NEAR(percent(L"Rig_bone_chin"), 0.5f, 1e-6f);
    EXPECT_NEAR(percent(L"Rig_bone_r_nasolabial_corner"), 0.75f, 1e-6f);
    EXPECT_NEAR(percent(L"Rig_bone_r_nasolabial_1"), 0.75f + 3.0f / 16.0f, 1e-6f);
}

TEST_F(FaceBuild, SurvivesAFileRoundTrip)
{
    BuildFaceRig();
    const size_t before = SceneNodes().size();
    ASSERT_TRUE(rig->CreateRig());
    const size_t built = SceneNodes().size();
    ASSERT_GT(built, before + 140);
    ASSERT_TRUE(RoundTrip());
    EXPECT_EQ(SceneNodes().size(), built);
    EXPECT_NE(SceneNodes().count(L"Rig_l_lip_corner_main"), 0u);
}

TEST_F(FaceBuild, WholeBuildUndoesInOneStep)
{
    BuildFaceRig();
    const size_t before = SceneNodes().size();
    ASSERT_TRUE(rig->CreateRig());
    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(SceneNodes().size(), before);
}

// A two-legged rig with its face on: the head builder hands the face its head bone and head control, and the face
// makes the same nodes as a face rig, hung from the head.
TEST_F(FaceBuild, TwoLeggedRigWithItsFace)
{
    rig = MakeRig();
    rig->SetType(RigType_Biped);
    rig->pblock->SetValue(rig_face, 0, TRUE);
    ASSERT_GE(rig->FindPointByName(L"l_lip_corner"), 0);
    ASSERT_TRUE(rig->CreateRig());
    const auto nodes = SceneNodes();
    int found = 0;
    for (const wchar_t* name : {L"Rig_face", L"Rig_bone_face", L"Rig_jaw", L"Rig_mouth", L"Rig_eyes",
                                L"Rig_l_eyebrow_main", L"Rig_nose_main", L"Rig_helper_chin", L"Rig_Face_UIPanel",
                                L"Rig_head", L"Rig_UIPanel"})
        found += nodes.count(name) ? 1 : 0;
    EXPECT_EQ(found, 11);
    EXPECT_EQ(Node(L"Rig_face")->GetParentNode(), Node(L"Rig_head"));
    EXPECT_EQ(Node(L"Rig_bone_face")->GetParentNode(), Node(L"Rig_bone_head"));
    int faceControls = 0;
    for (const auto& [name, node] : nodes) {
        EXPECT_TRUE(Finite(node->GetNodeTM(0))) << N(name);
        for (INode* p = node; p; p = p->GetParentNode())
            if (p == Node(L"Rig_face")) {
                faceControls += dynamic_cast<ControlShape*>(GetNodeBaseObject(node)) ? 1 : 0;
                break;
            }
    }
    // Every face control but the face control itself hangs below it (the main control is the body's).
    EXPECT_EQ(faceControls, 62 - 1);
    // The face's pickers land on the face panel.
    EXPECT_TRUE(PickerAt(Node(L"Rig_jaw")).has_value());
    EXPECT_EQ(rig->build.buildingFace, 0);
}

TEST_F(FaceBuild, JawOpeningSlidesTheMouthCorners)
{
    BuildFaceRig();
    ASSERT_TRUE(rig->CreateRig());
    INode* jaw = Node(L"Rig_jaw");
    INode* rSlide = Node(L"Rig_helper_r_mouth_jaw");
    INode* lSlide = Node(L"Rig_helper_l_mouth_jaw");
    INode* slideParent = Node(L"Rig_helper_mouth_jaw");
    const float W = Length(Node(L"Rig_helper_l_lip_corner_main")->GetNodeTM(0).GetTrans() -
                           Node(L"Rig_helper_r_lip_corner_main")->GetNodeTM(0).GetTrans());
    ASSERT_GT(W, 0.0f);
    auto* x = dynamic_cast<Control*>(jaw->GetTMController()->GetRotationController()->SubAnim(0));
    ASSERT_NE(x, nullptr);
    auto local = [&](INode* n) {
        return (n->GetNodeTM(0) * Inverse(slideParent->GetNodeTM(0))).GetTrans().x;
    };
    const struct { float deg, slide; } cases[] = {{0, 0}, {30, 0.33f * 30.0f / 45.0f}, {60, 0.33f}, {-20, 0}};
    for (const auto& c : cases) {
        float v = c.deg * 3.1415927f / 180.0f;
        x->SetValue(0, &v, 1, CTRL_ABSOLUTE);
        EXPECT_NEAR(local(rSlide), c.slide * W, 1e-3f * W) << c.deg;
        EXPECT_NEAR(local(lSlide), -c.slide * W, 1e-3f * W) << c.deg;
    }
}

TEST_F(FaceBuild, LargerRingsNoseAndStarSizes)
{
    BuildFaceRig();
    rig->pblock->SetValue(rig_eyelids_controls, 0, 3);
    rig->pblock->SetValue(rig_nose_controls, 0, 3);
    rig->pblock->SetValue(rig_eyebrows_controls, 0, 2);
    rig->RebuildGuides(false);
    ASSERT_GE(rig->FindPointByName(L"r_eyelid_top_3"), 0);
    ASSERT_GE(rig->FindPointByName(L"l_nose_3"), 0);
    const float s = FaceUnit(rig);
    ASSERT_TRUE(rig->CreateRig());
    // Eyelid ring of 8: the lid controls sit on ring[2] and ring[6]; sine weights 0.7071, 1, 0.7071.
    EXPECT_TRUE(Near(Node(L"Rig_r_eyelid_top")->GetNodeTM(0).GetTrans(),
                     Node(L"Rig_r_eyelid_top_2")->GetNodeTM(0).GetTrans()));
    ExpectWeights(Weights(Node(L"Rig_r_eyelid_top_1")), {29.29f, 70.71f}, "lid 1");
    ExpectWeights(Weights(Node(L"Rig_r_eyelid_top_2")), {0, 100}, "lid 2");
    ExpectWeights(Weights(Node(L"Rig_r_eyelid_top")), {60, 40}, "top lid control");
    // Brows of two: the mains sit halfway between their two brow controls.
    EXPECT_TRUE(Near(Node(L"Rig_l_eyebrow_main")->GetNodeTM(0).GetTrans(),
                     (Node(L"Rig_l_eyebrow_1")->GetNodeTM(0).GetTrans() +
                      Node(L"Rig_l_eyebrow_2")->GetNodeTM(0).GetTrans()) * 0.5f, 1e-3f));
    // Nose of three a side: tip weights 0.75 and 0.25, pickers on the curve.
    ExpectWeights(Weights(Node(L"Rig_r_nose_1")), {25, 75}, "nose 1");
    ExpectWeights(Weights(Node(L"Rig_l_nose_2")), {75, 25}, "nose 2");
    ExpectPicker(L"Rig_r_nose_1", 416.33f, 422.28f);
    ExpectPicker(L"Rig_l_nose_2", 451.33f, 426.13f);
    ExpectPicker(L"Rig_l_nose_3", 463, 432.55f);
    // A star control of size s is drawn 1.4 s large, its gizmo lowered by 0.33 s.
    IParamBlock2* pb = GetNodeBaseObject(Node(L"Rig_r_cheek"))->GetParamBlock(0);
    EXPECT_NEAR(pb->GetFloat(cs_size, 0), 1.4f * s, 1e-4f);
    EXPECT_NEAR(pb->GetMatrix3(cs_gizmo, 0).GetTrans().y, -0.33f * s, 1e-4f);
    EXPECT_NEAR(pb->GetFloat(cs_thickness, 0), 0.8f, 1e-6f);
}

TEST_F(FaceBuild, CurveNoseAndEyelidJointPercents)
{
    BuildFaceRig();
    rig->pblock->SetValue(rig_use_nose_bones, 0, TRUE);
    rig->pblock->SetValue(rig_use_eyelid_bones, 0, TRUE);
    rig->RebuildGuides(false);
    ASSERT_TRUE(rig->CreateRig());
    auto percent = [&](const wchar_t* name) {
        Control* c = Node(name)->GetTMController();
        EXPECT_EQ(c->ClassID(), CURVEIKCONTROL_CLASS_ID) << N(name);
        return c->GetParamBlock(0)->GetFloat(CurveIKControl::cc_percent, 0);
    };
    // Nose: two bones a side, five joints at j / 4 (the right bones reversed).
    const struct { const wchar_t* name; float p; } nose[] = {{L"Rig_bone_r_nose_2", 0}, {L"Rig_bone_r_nose_1", 0.25f},
                                                            {L"Rig_bone_nose", 0.5f}, {L"Rig_bone_l_nose_2", 1}};
    for (const auto& j : nose)
        EXPECT_NEAR(percent(j.name), j.p, 1e-6f) << N(j.name);
    // Eyelid: one control and three bones a lid, N = 4; the outer corner halfway, the bottom bones reversed.
    const struct { const wchar_t* name; float p; } lid[] = {
        {L"Rig_bone_r_eyelid", 0}, {L"Rig_bone_r_eyelid_top_1", 0.125f}, {L"Rig_bone_r_eyelid_corner", 0.5f},
        {L"Rig_bone_r_eyelid_bottom_3", 0.625f}, {L"Rig_bone_r_eyelid_bottom_1", 0.875f}};
    for (const auto& j : lid)
        EXPECT_NEAR(percent(j.name), j.p, 1e-6f) << N(j.name);
    EXPECT_NE(SceneNodes().count(L"Rig_helper_r_eyelid_curveikchain"), 0u);
}

// Guide sets the builders cannot index as laid out: the build completes with finite transforms and leaves out
// what it cannot hang.
TEST_F(FaceBuild, DamagedGuidesBuildADefinedFace)
{
    const struct { const char* what; std::vector<const wchar_t*> erase; const wchar_t* absent; } cases[] = {
        {"missing lip corner", {L"r_lip_corner"}, L"Rig_lip_top_main"},
        {"uneven brow runs", {L"l_eyebrow_3"}, L"Rig_r_eyebrow_3"},
        {"single tongue control", {L"tongue_1", L"tongue_2"}, L"Rig_tongue_1"},
        {"nose without sides", {L"r_nose_1", L"l_nose_1"}, L"Rig_r_nose_1"},
        {"missing eyelid corner", {L"l_eyelid_corner"}, L"Rig_l_eyelid"},
        {"missing chin", {L"chin"}, L"Rig_helper_chin"},
    };
    for (const auto& c : cases) {
        OrvaneSDK::ResetScene();
        theHold.ClearUndoBuffer();
        BuildFaceRig();
        for (const wchar_t* p : c.erase)
            ErasePoint(p);
        ASSERT_TRUE(rig->CreateRig()) << c.what;
        const auto nodes = SceneNodes();
        EXPECT_EQ(nodes.count(c.absent), 0u) << c.what;
        for (const auto& [name, node] : nodes)
            EXPECT_TRUE(Finite(node->GetNodeTM(0))) << c.what << " " << N(name);
        // A single tongue control's picker stands at the top of the column; a lone nose tip in the middle.
        if (nodes.count(L"Rig_tongue") && !nodes.count(L"Rig_tongue_1"))
            ExpectPicker(L"Rig_tongue", 175, 445);
        if (nodes.count(L"Rig_nose") && !nodes.count(L"Rig_r_nose_1"))
            ExpectPicker(L"Rig_nose", 428, 421);
    }
}

// Counts a script sets below their range are stored as given; the layout lays each part out at its fewest points
// (a curve part its start and its corner, a count part two points) and they build a defined face.
TEST_F(FaceBuild, SmallestCountsBuildADefinedFace)
{
    BuildFaceRig();
    for (ParamID id : {rig_eyebrows_controls, rig_cheekbone_controls, rig_lips_controls, rig_nasolabial_controls,
                       rig_chin_controls, rig_eyelids_controls, rig_nose_controls, rig_tongue_controls}) {
        PB2Value v;
        v.i = 0;
        ASSERT_TRUE(rig->pblock->SetValueChecked(id, 0, v));
        EXPECT_EQ(rig->pblock->GetInt(id), 0);
    }
    ASSERT_TRUE(rig->CreateRig());
    const auto nodes = SceneNodes();
    EXPECT_NE(nodes.count(L"Rig_eyebrow"), 0u);
    EXPECT_EQ(nodes.count(L"Rig_r_eyebrow_1"), 0u);
    for (const auto& [name, node] : nodes)
        EXPECT_TRUE(Finite(node->GetNodeTM(0))) << N(name);
}

// The centre brow control blends the face root and both brow mains at every brow count a script can store: with no
// brow control between centre and corner the mains' share is 0 and the face root takes it all. Whatever the
// weights, the centre control moves and turns with the face control.
TEST_F(FaceBuild, BrowCentreFollowsTheFaceAtEveryBrowCount)
{
    const struct { int E; std::vector<float> weights; } cases[] = {
        {1, {34, 33, 33}}, {0, {100, 0, 0}}, {-4, {100, 0, 0}}};
    for (const auto& c : cases) {
        OrvaneSDK::ResetScene();
        theHold.ClearUndoBuffer();
        BuildFaceRig();
        PB2Value v;
        v.i = c.E;
        ASSERT_TRUE(rig->pblock->SetValueChecked(rig_eyebrows_controls, 0, v));
        rig->RebuildGuides(false);
        ASSERT_TRUE(rig->CreateRig()) << c.E;
        INode* centre = Node(L"Rig_eyebrow");
        INode* face = Node(L"Rig_face");
        ASSERT_TRUE(centre && face);
        const std::string what = "E = " + std::to_string(c.E);
        ExpectWeights(Weights(centre), c.weights, what.c_str());
        const Matrix3 centre0 = centre->GetNodeTM(0), face0 = face->GetNodeTM(0);
        // Up 10 and turned 20 degrees about world Z, in place.
        Matrix3 face1 = face0;
        face1.SetTrans(Point3(0.0f, 0.0f, 0.0f));
        face1 = face1 * RotateZMatrix(20.0f * 3.1415927f / 180.0f);
        face1.SetTrans(face0.GetTrans() + Point3(0.0f, 0.0f, 10.0f));
        face->SetNodeTM(0, face1);
        ASSERT_TRUE(Near(face->GetNodeTM(0).GetTrans(), face1.GetTrans(), 1e-3f)) << what;
        const Matrix3 want = centre0 * Inverse(face0) * face1;
        const Matrix3 got = centre->GetNodeTM(0);
        for (int r = 0; r < 4; ++r)
            EXPECT_TRUE(Near(got.GetRow(r), want.GetRow(r), r == 3 ? 1e-3f : 1e-4f)) << what << " row " << r;
        EXPECT_NEAR(got.GetTrans().z - centre0.GetTrans().z, 10.0f, 1e-3f) << what;
    }
}

// An eyelid ring of its two corners alone (no lid control between them): the outer corner, ring[1] and ring[n - 1]
// at once, takes the top's and then the bottom's blend towards the eye bone and turns part of the way with the eye.
TEST_F(FaceBuild, EyelidRingOfTwoCornersFollowsTheEye)
{
    BuildFaceRig();
    PB2Value v;
    v.i = 0;
    ASSERT_TRUE(rig->pblock->SetValueChecked(rig_eyelids_controls, 0, v));
    rig->RebuildGuides(false);
    ASSERT_TRUE(rig->CreateRig());
    const auto nodes = SceneNodes();
    EXPECT_EQ(nodes.count(L"Rig_r_eyelid_top_1"), 0u);
    EXPECT_EQ(nodes.count(L"Rig_r_eyelid_top"), 0u);
    INode* inner = Node(L"Rig_r_eyelid");
    INode* outer = Node(L"Rig_r_eyelid_corner");
    ASSERT_TRUE(inner && outer);
    EXPECT_TRUE(Weights(inner).empty());
    ExpectWeights(Weights(outer), {80, 20}, "outer corner");
    ExpectPicker(L"Rig_r_eyelid", 387.5f, 339);
    ExpectPicker(L"Rig_r_eyelid_corner", 312.5f, 339);
    // The corner stays where it was built, and follows the eye when the target moves aside.
    const Point3 at = rig->GetPointPos(L"eyelid_corner", RigSide_Right, -1, -1);
    const Point3 before = outer->GetNodeTM(0).GetTrans();
    EXPECT_TRUE(Near(before, at, 1e-3f));
    INode* target = Node(L"Rig_r_eye_target");
    Matrix3 moved = target->GetNodeTM(0);
    moved.SetTrans(moved.GetTrans() + Point3(0.0f, 0.0f, 30.0f));
    target->SetNodeTM(0, moved);
    const Point3 after = outer->GetNodeTM(0).GetTrans();
    EXPECT_TRUE(std::isfinite(after.x) && std::isfinite(after.y) && std::isfinite(after.z));
    EXPECT_GT(Length(after - before), 1e-3f);
    EXPECT_TRUE(Near(inner->GetNodeTM(0).GetTrans(), rig->GetPointPos(L"eyelid", RigSide_Right, -1, -1), 1e-3f));
}

// A mouth slide helper taken far out, by its static Y or by its slide range: every face node stays finite at three
// frames, and so does the scene read back from its file.
TEST_F(FaceBuild, FarSlideHelperKeepsTheFaceFinite)
{
    enum How { kStaticY, kOutputMin };
    const struct { const char* what; How how; float value; } cases[] = {
        {"static Y 1e20", kStaticY, 1e20f},
        {"static Y 1e25", kStaticY, 1e25f},
        {"static Y 1e30", kStaticY, 1e30f},
        {"static Y -3.4e38", kStaticY, -3.4e38f},
        {"output_min 1e30", kOutputMin, 1e30f},
    };
    const TimeValue frames[] = {0, 10 * GetTicksPerFrame(), 50 * GetTicksPerFrame()};
    auto expectFinite = [&](const char* what, const char* when) {
        for (const auto& [name, node] : SceneNodes())
            for (TimeValue t : frames)
                EXPECT_TRUE(Finite(node->GetNodeTM(t))) << what << " " << when << " " << N(name) << " at " << t;
    };
    for (const auto& c : cases) {
        OrvaneSDK::ResetScene();
        theHold.ClearUndoBuffer();
        BuildFaceRig();
        ASSERT_TRUE(rig->CreateRig()) << c.what;
        INode* slide = Node(L"Rig_helper_l_mouth_jaw");
        ASSERT_NE(slide, nullptr);
        Control* pos = slide->GetTMController()->GetPositionController();
        ASSERT_NE(pos, nullptr);
        if (c.how == kStaticY) {
            auto* y = dynamic_cast<Control*>(pos->SubAnim(1));
            ASSERT_NE(y, nullptr) << c.what;
            float v = c.value;
            y->SetValue(0, &v, 1, CTRL_ABSOLUTE);
            float back = 0.0f;
            Interval iv = FOREVER;
            y->GetValue(0, &back, iv, CTRL_ABSOLUTE);
            EXPECT_EQ(back, c.value) << c.what;
        } else {
            auto* fc = dynamic_cast<FloatConnection*>(pos->SubAnim(0));
            ASSERT_NE(fc, nullptr) << c.what;
            fc->GetParamBlock(0)->SetValue(FloatConnection::fc_output_min, 0, c.value);
        }
        expectFinite(c.what, "built");
        ASSERT_TRUE(RoundTrip()) << c.what;
        expectFinite(c.what, "loaded");
    }
}

TEST(FaceChains, OrientationTurnsEachNodeTowardsTheCentre)
{
    // Nodes are only needed for their transforms: a bare ring of four nodes around a centre above them.
    OrvaneSDK::ResetScene();
    INodeTab nodes;
    const Point3 at[4] = {{0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
    for (const Point3& p : at) {
        INode* n = GetCOREInterface()->CreateObjectNode(nullptr);
        ASSERT_NE(n, nullptr);
        n->SetNodeTM(0, TransMatrix(p));
        nodes.Append(1, &n);
    }
    OrientChainToCentre(nodes, Point3(0, 0, 0), true);
    for (int i = 0; i < 4; ++i) {
        const Matrix3 tm = nodes[i]->GetNodeTM(0);
        EXPECT_TRUE(Near(tm.GetTrans(), at[i]));
        EXPECT_TRUE(Near(Normalize(tm.GetRow(1)), Normalize(-at[i])));
        EXPECT_NEAR(tm.GetRow(0).z, 0.0f, 1e-5f);
        EXPECT_GT(tm.GetRow(2).z, 0.99f);
    }
    // A node straight above the centre (Y along world up) still gets a frame without NaN.
    INodeTab two;
    two.Append(1, &nodes[0]);
    two.Append(1, &nodes[1]);
    nodes[0]->SetNodeTM(0, TransMatrix(Point3(0, 0, -1)));
    nodes[1]->SetNodeTM(0, TransMatrix(Point3(0, 0, -1)));
    OrientChainToCentre(two, Point3(0, 0, 0), true);
    for (int r = 0; r < 3; ++r)
        EXPECT_TRUE(std::isfinite(nodes[0]->GetNodeTM(0).GetRow(r).x));
    // An open chain of two: both ends take the one segment as tangent.
    nodes[0]->SetNodeTM(0, TransMatrix(Point3(-1, 0, 0)));
    nodes[1]->SetNodeTM(0, TransMatrix(Point3(1, 0, 0)));
    OrientChainToCentre(two, Point3(0, 1, 0), false);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(Near(Normalize(nodes[i]->GetNodeTM(0).GetRow(1)), Point3(0, 1, 0)));
        EXPECT_TRUE(Near(Normalize(nodes[i]->GetNodeTM(0).GetRow(0)), Point3(1, 0, 0)));
    }
    OrvaneSDK::ResetScene();
}

}  // namespace
