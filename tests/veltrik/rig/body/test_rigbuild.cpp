// The rig build: CreateRig of the spine type from its default guides (nodes, drive chain, panel), its undo step,
// a second call, reset after undo and redo, the root control, failure and scene files.
#include "rigsystem_fixture.h"

#include "controllers/multitarget.h"
#include "controllers/rootconstraint.h"
#include "controllers/transformconstraint.h"
#include "iksolvers/curveikchain.h"
#include "nodehelpers.h"
#include "rig/body/rigattribs.h"
#include "rig/body/rigbuildkit.h"
#include "uipanel/uicontrol.h"
#include "uipanel/uipanel.h"

#include <orvane/custattrib.h>
#include <orvane/derivedobj.h>
#include <orvane/layer.h>
#include <orvane/scriptvalue.h>

#include <algorithm>
#include <set>
#include <stdexcept>

using namespace rigsys;
using namespace Veltrik::RigBuilders;

namespace {

const std::set<std::wstring> kSpineNodes = {
    L"Rig_main", L"Rig_UIPanel", L"Rig_PoseKit", L"Rig_torso", L"Rig_fk_spine_1", L"Rig_fk_spine_2", L"Rig_ik_spine_1",
    L"Rig_ik_spine_2", L"Rig_ik_chest", L"Rig_ik_hip", L"Rig_pelvis", L"Rig_helper_ik_hip",
    L"Rig_helper_spine_curveikchain", L"Rig_bone_torso", L"Rig_bone_spine_1", L"Rig_bone_spine_2",
    L"Rig_bone_spine_3", L"Rig_bone_spine_4", L"Rig_bone_spine_5", L"Rig_bone_spine_6", L"Rig_bone_spine_7",
    L"Rig_bone_pelvis"};

class RigBuild : public Fixture {
protected:
    RigSystem* MakeSpineRig()
    {
        RigSystem* rig = MakeRig();
        rig->SetType(RigType_Spine);
        return rig;
    }
    // Names of every scene node but the root and the rig itself.
    std::set<std::wstring> BuiltNames()
    {
        INodeTab nodes;
        CollectAllSceneNodes(nodes);
        std::set<std::wstring> names;
        for (int i = 0; i < nodes.Count(); ++i)
            if (!nodes[i]->IsRootNode() && !dynamic_cast<RigSystem*>(GetNodeBaseObject(nodes[i])))
                names.insert(nodes[i]->GetName());
        return names;
    }
    INode* Node(const wchar_t* name)
    {
        INode* n = core()->GetINodeByName(name);
        EXPECT_NE(n, nullptr) << N(name);
        return n;
    }
    UIPanel* Panel() { return dynamic_cast<UIPanel*>(GetNodeBaseObject(Node(L"Rig_UIPanel"))); }
    // The panel control that picks exactly this node.
    IParamBlock2* PickerOf(INode* node)
    {
        UIPanel* panel = Panel();
        for (int i = 0; panel && i < panel->NumControls(); ++i) {
            UIControl* c = panel->GetControl(i);
            IParamBlock2* pb = c ? c->pblock : nullptr;
            if (pb && c->ClassID() == UIPICKER_CLASS_ID && pb->Count(uic_nodes) == 1 && pb->GetINode(uic_nodes, 0) == node)
                return pb;
        }
        ADD_FAILURE() << "no picker for " << (node ? N(node->GetName()) : "null");
        return nullptr;
    }
    std::vector<IParamBlock2*> ControlsOfClass(const Class_ID& id)
    {
        std::vector<IParamBlock2*> out;
        UIPanel* panel = Panel();
        for (int i = 0; panel && i < panel->NumControls(); ++i)
            if (UIControl* c = panel->GetControl(i); c && c->ClassID() == id && c->pblock)
                out.push_back(c->pblock);
        return out;
    }
    Point3 Pos(const wchar_t* name) { return Node(name)->GetNodeTM(0).GetTrans(); }
};

TEST_F(RigBuild, SpineFromDefaultGuides)
{
    RigSystem* rig = MakeSpineRig();
    ASSERT_TRUE(rig->CreateRig());
    EXPECT_EQ(BuiltNames(), kSpineNodes);
    EXPECT_EQ(rig->GetParamInt(rig_active), 0);
    EXPECT_EQ(rig->pblock->Count(rig_nodes), static_cast<int>(kSpineNodes.size()));
    EXPECT_EQ(theHold.NumUndoEntries(), 1);
    EXPECT_EQ(theHold.UndoLabel(), L"Create Rig");
    // The panel and the pose kit hang from the main control, the pose kit on its left.
    EXPECT_EQ(Node(L"Rig_PoseKit")->GetParentNode(), Node(L"Rig_main"));
    EXPECT_LT(Pos(L"Rig_PoseKit").x, Pos(L"Rig_UIPanel").x);
    // The build state is cleared at the end.
    EXPECT_EQ(rig->build.rigControls.Count(), 0);
    EXPECT_EQ(rig->build.mainControl, nullptr);

    // Hierarchy: the torso hangs from main, the FK chain from the torso, the end IK controls from chest and hip.
    EXPECT_EQ(Node(L"Rig_torso")->GetParentNode(), Node(L"Rig_main"));
    EXPECT_EQ(Node(L"Rig_fk_spine_2")->GetParentNode(), Node(L"Rig_fk_spine_1"));
    EXPECT_EQ(Node(L"Rig_ik_spine_2")->GetParentNode(), Node(L"Rig_ik_chest"));
    EXPECT_EQ(Node(L"Rig_ik_spine_1")->GetParentNode(), Node(L"Rig_ik_hip"));
    EXPECT_EQ(Node(L"Rig_ik_chest")->GetParentNode(), Node(L"Rig_fk_spine_2"));
    EXPECT_EQ(Node(L"Rig_helper_spine_curveikchain")->GetParentNode(), Node(L"Rig_main"));
    EXPECT_EQ(Node(L"Rig_bone_spine_1")->GetParentNode(), Node(L"Rig_bone_torso"));
    EXPECT_EQ(Node(L"Rig_bone_pelvis")->GetParentNode(), Node(L"Rig_bone_torso"));

    // Guides: the torso at the pelvis guide, ik_chest at the last spine guide, the tip bone at the curve's end.
    EXPECT_TRUE(Near(Pos(L"Rig_torso"), rig->GetPointPos(L"pelvis", RigSide_Center, -1, -1), 1e-3f));
    EXPECT_TRUE(Near(Pos(L"Rig_ik_chest"), rig->GetPointPos(L"spine", RigSide_Center, -1, 2), 1e-3f));
    EXPECT_TRUE(Near(Pos(L"Rig_bone_spine_7"), Pos(L"Rig_ik_chest"), 1e-2f));
    EXPECT_TRUE(Near(Pos(L"Rig_bone_torso"), Pos(L"Rig_helper_ik_hip"), 1e-2f));

    // The chain carries the torso bone first and the curve attribute drives its stretch.
    auto* chain = dynamic_cast<CurveIKChain*>(Node(L"Rig_helper_spine_curveikchain")->GetTMController());
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->NumJoints(), 8);
    EXPECT_EQ(chain->GetJoint(0), Node(L"Rig_bone_torso"));
    EXPECT_EQ(chain->pblock->Count(CurveIKChain::ci_points), 4);

    // Layers: "Rig Controls" holds the controls, "Rig Bones" the bones.
    ILayerManager* lm = core()->GetLayerManager();
    ASSERT_NE(lm, nullptr);
    ASSERT_NE(lm->GetLayer(MSTR(L"Rig Bones")), nullptr);
    EXPECT_EQ(lm->GetLayerOfNode(Node(L"Rig_bone_spine_3")), lm->GetLayer(MSTR(L"Rig Bones")));
    EXPECT_EQ(lm->GetLayerOfNode(Node(L"Rig_ik_hip")), lm->GetLayer(MSTR(L"Rig Controls")));
    EXPECT_EQ(lm->GetLayerOfNode(Node(L"Rig_helper_ik_hip")), lm->GetLayer(MSTR(L"Rig Helpers")));
    EXPECT_EQ(lm->GetLayer(MSTR(L"Rig Helpers"))->GetParentLayer(), lm->GetLayer(MSTR(L"Rig")));
}

TEST_F(RigBuild, SpinePickerRows)
{
    RigSystem* rig = MakeSpineRig();
    ASSERT_TRUE(rig->CreateRig());
    const struct { const wchar_t* node; float x, y, w, h; } rows[] = {
        {L"Rig_torso", 300.0f, 300.0f, 38.5f, 20.0f},     {L"Rig_pelvis", 341.5f, 300.0f, 38.5f, 20.0f},
        {L"Rig_ik_hip", 320.0f, 262.5f, 40.0f, 34.5f},    {L"Rig_ik_chest", 320.0f, 150.0f, 40.0f, 34.5f},
        {L"Rig_ik_spine_1", 320.0f, 225.0f, 18.5f, 34.5f}, {L"Rig_fk_spine_1", 341.5f, 225.0f, 18.5f, 34.5f},
        {L"Rig_ik_spine_2", 320.0f, 187.5f, 18.5f, 34.5f}, {L"Rig_fk_spine_2", 341.5f, 187.5f, 18.5f, 34.5f},
        {L"Rig_main", 300.0f, 565.0f, 80.0f, 20.0f},
    };
    for (const auto& r : rows) {
        IParamBlock2* pb = PickerOf(Node(r.node));
        ASSERT_NE(pb, nullptr);
        const Point2 p = pb->GetPoint2(uic_position, 0), s = pb->GetPoint2(uic_size, 0);
        EXPECT_NEAR(p.x, r.x, 1e-3f) << N(r.node);
        EXPECT_NEAR(p.y, r.y, 1e-3f) << N(r.node);
        EXPECT_NEAR(s.x, r.w, 1e-3f) << N(r.node);
        EXPECT_NEAR(s.y, r.h, 1e-3f) << N(r.node);
    }
    EXPECT_EQ(std::wstring(PickerOf(Node(L"Rig_torso"))->GetStr(uic_label, 0)), L"T");
    EXPECT_EQ(std::wstring(PickerOf(Node(L"Rig_pelvis"))->GetStr(uic_label, 0)), L"P");

    // The all-spine picker selects the torso and every control the spine made after it.
    bool allSpine = false;
    for (IParamBlock2* pb : ControlsOfClass(UIPICKER_CLASS_ID)) {
        const Point2 p = pb->GetPoint2(uic_position, 0);
        if (std::fabs(p.x - 290.0f) < 1e-3f && std::fabs(p.y - 225.0f) < 1e-3f) {
            allSpine = true;
            EXPECT_EQ(pb->Count(uic_nodes), 8);
            EXPECT_EQ(pb->GetINode(uic_nodes, 0), Node(L"Rig_torso"));
            EXPECT_EQ(pb->GetInt(uic_type, 0), 1);
        }
    }
    EXPECT_TRUE(allSpine);

    // Visibility toggles from the cursor down: Controls, Bones, Helpers.
    const auto vis = ControlsOfClass(UIVISIBILITY_CLASS_ID);
    ASSERT_EQ(vis.size(), 3u);
    const float ys[3] = {300.0f, 321.0f, 342.0f};
    const wchar_t* labels[3] = {L"Controls", L"Bones", L"Helpers"};
    const int counts[3] = {11, 9, 2};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(vis[static_cast<size_t>(i)]->GetPoint2(uic_position, 0).x, 676.0f);
        EXPECT_EQ(vis[static_cast<size_t>(i)]->GetPoint2(uic_position, 0).y, ys[i]);
        EXPECT_EQ(std::wstring(vis[static_cast<size_t>(i)]->GetStr(uic_label, 0)), labels[i]);
        EXPECT_EQ(vis[static_cast<size_t>(i)]->Count(uic_nodes), counts[i]);
    }

    // The five stretch sliders move with the torso's curve attribute, both ways.
    auto sliders = ControlsOfClass(UISLIDER_CLASS_ID);
    ASSERT_EQ(sliders.size(), 5u);
    IParamBlock2* squash = nullptr;
    for (IParamBlock2* pb : sliders)
        if (std::wstring(pb->GetStr(uic_label, 0)) == L"Squash")
            squash = pb;
    ASSERT_NE(squash, nullptr);
    CurveAttrib* attrib = nullptr;
    IDerivedObject* derived = nullptr;
    GetNodeBaseObjectAndDerived(Node(L"Rig_torso"), derived);
    ASSERT_NE(derived, nullptr);
    ICustAttribContainer* cc = derived->GetModifier(0)->GetCustAttribContainer();
    ASSERT_NE(cc, nullptr);
    attrib = dynamic_cast<CurveAttrib*>(cc->GetCustAttrib(0));
    ASSERT_NE(attrib, nullptr);
    squash->SetValue(uic_value, 0, 0.75f);
    EXPECT_NEAR(attrib->pblock->GetFloat(ca_squash, 0), 0.75f, 1e-5f);
    auto* chain = dynamic_cast<CurveIKChain*>(Node(L"Rig_helper_spine_curveikchain")->GetTMController());
    ASSERT_NE(chain, nullptr);
    EXPECT_NEAR(chain->pblock->GetFloat(CurveIKChain::ci_squash, 0), 0.75f, 1e-5f);
}

TEST_F(RigBuild, PosedControlsCarryTheBones)
{
    RigSystem* rig = MakeSpineRig();
    ASSERT_TRUE(rig->CreateRig());
    const Point3 tip = Pos(L"Rig_bone_spine_7");
    const Point3 mid = Pos(L"Rig_bone_spine_4");
    // Moving the chest control drags the top of the chain along.
    INode* chest = Node(L"Rig_ik_chest");
    Matrix3 tm = chest->GetNodeTM(0);
    tm.SetTrans(tm.GetTrans() + Point3(0.1f, 0.0f, 0.0f));
    chest->SetNodeTM(0, tm);
    EXPECT_TRUE(Near(Pos(L"Rig_bone_spine_7"), tip + Point3(0.1f, 0.0f, 0.0f), 0.02f));
    EXPECT_GT(Pos(L"Rig_bone_spine_4").x, mid.x + 1e-4f);
    // Moving the torso moves everything, the pelvis bone included.
    const Point3 pelvis = Pos(L"Rig_bone_pelvis");
    INode* torso = Node(L"Rig_torso");
    tm = torso->GetNodeTM(0);
    tm.SetTrans(tm.GetTrans() + Point3(0.0f, 0.5f, 0.0f));
    torso->SetNodeTM(0, tm);
    EXPECT_TRUE(Near(Pos(L"Rig_bone_pelvis"), pelvis + Point3(0.0f, 0.5f, 0.0f), 1e-3f));
}

TEST_F(RigBuild, SecondCallUndoRedoAndReset)
{
    RigSystem* rig = MakeSpineRig();
    ASSERT_TRUE(rig->CreateRig());
    // Built: a second call does nothing.
    EXPECT_FALSE(rig->CreateRig());
    EXPECT_EQ(theHold.NumUndoEntries(), 1);
    EXPECT_EQ(BuiltNames(), kSpineNodes);

    // One undo takes the whole rig down and makes the guides live again.
    ASSERT_TRUE(theHold.Undo());
    EXPECT_TRUE(BuiltNames().empty());
    EXPECT_EQ(rig->GetParamInt(rig_active), 1);
    EXPECT_EQ(rig->pblock->Count(rig_nodes), 0);

    // Redo brings it back, with its table of created nodes, so that reset removes every node.
    ASSERT_TRUE(theHold.Redo());
    EXPECT_EQ(BuiltNames(), kSpineNodes);
    EXPECT_EQ(rig->GetParamInt(rig_active), 0);
    EXPECT_EQ(rig->pblock->Count(rig_nodes), static_cast<int>(kSpineNodes.size()));
    EXPECT_EQ(Node(L"Rig_torso")->GetParentNode(), Node(L"Rig_main"));
    EXPECT_EQ(Node(L"Rig_ik_spine_2")->GetParentNode(), Node(L"Rig_ik_chest"));
    EXPECT_TRUE(Near(Pos(L"Rig_bone_spine_7"), Pos(L"Rig_ik_chest"), 1e-2f));
    rig->ResetRig();
    EXPECT_TRUE(BuiltNames().empty());
    EXPECT_EQ(rig->GetParamInt(rig_active), 1);

    // A build after the reset starts from the same state.
    ASSERT_TRUE(rig->CreateRig());
    EXPECT_EQ(BuiltNames(), kSpineNodes);
}

// With the hold suspended by the caller (a script's "undo off"), the build records nothing: no step, so an undo
// afterwards leaves the rig built with every node. A build that fails so takes back what it made all the same, the
// layers it added too.
TEST_F(RigBuild, ABuildWithTheHoldSuspendedRecordsNothing)
{
    RigSystem* rig = MakeSpineRig();
    ILayerManager* layers = core()->GetLayerManager();
    const int layerCount = layers->GetLayerCount();
    {
        OrvaneSDK::HoldSuspend undoOff;
        SetBuildStepObserver([](const char* step) {
            if (std::string(step) == "body")
                throw std::runtime_error("builder failed");
        });
        EXPECT_FALSE(rig->CreateRig());
        SetBuildStepObserver(nullptr);
        EXPECT_EQ(theHold.IsSuspended(), TRUE);
    }
    EXPECT_TRUE(BuiltNames().empty());
    EXPECT_EQ(rig->pblock->Count(rig_nodes), 0);
    EXPECT_EQ(layers->GetLayerCount(), layerCount);
    EXPECT_EQ(theHold.NumUndoEntries(), 0);

    {
        OrvaneSDK::HoldSuspend undoOff;
        ASSERT_TRUE(rig->CreateRig());
        EXPECT_EQ(theHold.IsSuspended(), TRUE);
    }
    EXPECT_EQ(theHold.NumUndoEntries(), 0);
    EXPECT_EQ(theHold.HoldLevel(), 0);
    EXPECT_FALSE(theHold.IsSuspended());
    theHold.Begin();
    core()->CreateObjectNode(nullptr);
    theHold.Accept(L"Another step");
    ASSERT_TRUE(theHold.Undo());
    EXPECT_FALSE(theHold.Undo());
    EXPECT_EQ(BuiltNames(), kSpineNodes);
    EXPECT_EQ(rig->GetParamInt(rig_active), 0);
    EXPECT_EQ(rig->pblock->Count(rig_nodes), static_cast<int>(kSpineNodes.size()));
}

TEST_F(RigBuild, HostStateRestored)
{
    RigSystem* rig = MakeSpineRig();
    core()->SetRefCoordSys(6);
    MacroRecorder* recorder = core()->GetMacroRecorder();
    ASSERT_NE(recorder, nullptr);
    recorder->Enable();
    ASSERT_TRUE(rig->CreateRig());
    EXPECT_EQ(core()->GetRefCoordSys(), 6);
    EXPECT_TRUE(recorder->Enabled());
    EXPECT_FALSE(theHold.IsSuspended());
    EXPECT_EQ(theHold.HoldLevel(), 0);
}

TEST_F(RigBuild, FailedBuildLeavesNothing)
{
    RigSystem* rig = MakeSpineRig();
    core()->SetRefCoordSys(6);
    SetBuildStepObserver([](const char* step) {
        if (std::string(step) == "body")
            throw std::runtime_error("builder failed");
    });
    EXPECT_FALSE(rig->CreateRig());
    SetBuildStepObserver(nullptr);
    EXPECT_TRUE(rig->build.failure.empty());  // no reason to give
    EXPECT_TRUE(BuiltNames().empty());
    EXPECT_EQ(rig->GetParamInt(rig_active), 1);
    EXPECT_EQ(rig->pblock->Count(rig_nodes), 0);
    EXPECT_EQ(core()->GetRefCoordSys(), 6);
    EXPECT_FALSE(theHold.IsSuspended());
    EXPECT_EQ(theHold.HoldLevel(), 0);
    EXPECT_EQ(theHold.NumUndoEntries(), 0);
    // The rig can be built afterwards.
    ASSERT_TRUE(rig->CreateRig());
    EXPECT_EQ(BuiltNames(), kSpineNodes);
}

// A build that reaches the most nodes a build may make stops and leaves nothing, like a failed one, and says why:
// the script function stops the script with the reason and the button shows it. (The limit is lowered here; at its
// real value, 20,000, the two-legged rig with every hand count at 99 reaches it.)
TEST_F(RigBuild, ABuildOfTooManyNodesIsRefusedWithItsReason)
{
    RigSystem* rig = MakeSpineRig();
    struct Limit {
        explicit Limit(int n) { SetBuildNodeLimit(n); }
        ~Limit() { SetBuildNodeLimit(0); }
    } limit(5);
    EXPECT_FALSE(rig->CreateRig());
    EXPECT_EQ(rig->build.failure, L"The rig would have more than 5 nodes: lower its counts. Nothing was built.");
    EXPECT_TRUE(BuiltNames().empty());
    EXPECT_EQ(rig->GetParamInt(rig_active), 1);
    EXPECT_EQ(rig->pblock->Count(rig_nodes), 0);
    EXPECT_EQ(theHold.HoldLevel(), 0);
    EXPECT_EQ(theHold.NumUndoEntries(), 0);
    try {
        rig->Invoke(IRigSystem::fnCreateRig, nullptr);
        ADD_FAILURE() << "no script error";
    } catch (const OrvaneSDK::Script::ScriptError& e) {
        EXPECT_NE(e.text().find(rig->build.failure), std::wstring::npos);
    }
    EXPECT_TRUE(BuiltNames().empty());
    // A limit the rig just fits in builds it.
    SetBuildNodeLimit(static_cast<int>(kSpineNodes.size()));
    ASSERT_TRUE(rig->CreateRig());
    EXPECT_TRUE(rig->build.failure.empty());
    EXPECT_EQ(BuiltNames(), kSpineNodes);
    SetBuildNodeLimit(0);
    EXPECT_EQ(BuildNodeLimit(), kMaxRigBuildNodes);
}

// A rig whose counts alone pass the limit is refused before anything is built: no step of the build runs, and the
// reason is the one a build that reaches the limit gives. Two hands of 99 fingers of 99 bones make more than 39,000
// nodes.
TEST_F(RigBuild, ARigWhoseCountsPassTheLimitIsRefusedAtOnce)
{
    RigSystem* rig = MakeRig();
    rig->SetType(RigType_Hands);
    rig->pblock->SetValue(rig_fingers, 0, 99);
    rig->pblock->SetValue(rig_finger_bones, 0, 99);
    EXPECT_GE(MostRigBuildNodes(rig), 3 + 2 * (2 + 99 * 2 * 99));
    std::vector<std::string> steps;
    SetBuildStepObserver([&steps](const char* step) { steps.push_back(step); });
    EXPECT_FALSE(rig->CreateRig());
    SetBuildStepObserver(nullptr);
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(rig->build.failure,
              L"The rig would have more than 20000 nodes: lower its counts. Nothing was built.");
    EXPECT_TRUE(BuiltNames().empty());
    EXPECT_EQ(rig->GetParamInt(rig_active), 1);
    EXPECT_EQ(theHold.NumUndoEntries(), 0);
}

// The figure worked out before a build is never below the nodes the build makes, so a rig the check takes builds
// within the cap: built with the limit at its figure, every rig here builds; for every part but the face (whose
// figure bounds its guides from its counts) it is the build's own count. Each builder with each switch that adds
// nodes, on small counts.
TEST_F(RigBuild, TheFigureBeforeABuildIsWhatItMakesAndNeverLess)
{
    const std::vector<std::pair<ParamID, int>> allSwitches = {
        {rig_sub_controls, 1}, {rig_bendy_controls, 1}, {rig_corrective_bones, 1}, {rig_end_bones, 1},
        {rig_ikfk_solvers, 1}, {rig_root_bone, 1}, {rig_metacarpals, 1}, {rig_metatarsals, 1},
        {rig_reverse_foot, 1}};
    const auto with = [&allSwitches](std::vector<std::pair<ParamID, int>> values) {
        values.insert(values.begin(), allSwitches.begin(), allSwitches.end());
        return values;
    };
    const struct {
        int type;
        std::vector<std::pair<ParamID, int>> values;
        bool extra;
        bool exact;
    } rigs[] = {
        {RigType_Hands, {{rig_metacarpals, 1}, {rig_end_bones, 1}, {rig_fingers, 4}, {rig_finger_bones, 4}}, false, true},
        {RigType_Hands, {{rig_end_bones, 1}, {rig_fingers, 0}, {rig_side, 1}}, false, true},
        {RigType_Feet, {{rig_side, 0}, {rig_toes, 3}, {rig_toe_bones, 2}, {rig_metatarsals, 1}}, false, true},
        {RigType_Feet, with({{rig_toes, 0}}), false, true},
        {RigType_Arms, {{rig_upper_arm_twist_bones, 4}, {rig_forearm_twist_bones, 0}, {rig_sub_controls, 1}}, false, true},
        {RigType_Arms, with({{rig_upper_arm_twist_bones, 3}, {rig_forearm_twist_bones, 2}, {rig_arm_pairs, 2}}), false,
         true},
        {RigType_Arms, with({}), false, true},
        {RigType_Legs, with({{rig_thigh_twist_bones, 3}, {rig_calf_twist_bones, 2}}), false, true},
        {RigType_Legs, with({{rig_toes, 2}}), false, true},
        {RigType_BackLegs, with({{rig_cannon_twist_bones, 3}}), false, true},
        {RigType_BackLegs, with({{rig_thigh_twist_bones, 2}, {rig_cannon_twist_bones, 1}}), false, true},
        {RigType_FrontLegs, with({{rig_calf_twist_bones, 2}, {rig_cannon_twist_bones, 2}}), false, true},
        {RigType_FrontLegs, {{rig_corrective_bones, 1}}, false, true},
        {RigType_FrontPaws, {{rig_side, 1}, {rig_end_bones, 1}}, false, true},
        {RigType_BackPaws, with({}), false, true},
        {RigType_Tail, {{rig_tails, 3}, {rig_use_tail_bones, 1}, {rig_tail_bones, 4}, {rig_sub_controls, 1}}, true, true},
        {RigType_Spine, {{rig_ik_spine, 0}, {rig_spine_controls, 3}}, false, true},
        {RigType_Spine, {{rig_use_spine_bones, 1}, {rig_sub_controls, 1}, {rig_spine_bones, 3}}, false, true},
        {RigType_Head, with({{rig_use_neck_bones, 1}, {rig_neck_controls, 2}, {rig_ponytails, 2}, {rig_fangs, 1}}),
         false, true},
        {RigType_InsectLeg, with({}), false, true},
        {RigType_Insect, {{rig_heads, 0}, {rig_fangs, 1}, {rig_ponytails, 1}, {rig_leg_pairs, 2}}, false, true},
        {RigType_Insect, with({{rig_heads, 1}, {rig_fangs, 1}, {rig_ponytails, 1}, {rig_tails, 1}}), false, true},
        {RigType_Quadruped, {}, false, true},
        {RigType_Quadruped, with({{rig_upper_arm_twist_bones, 2}, {rig_front_cannon_twist_bones, 2}}), false, true},
        {RigType_Biped, {{rig_fingers, 2}, {rig_ikfk_solvers, 0}}, true, true},
        {RigType_Biped, with({{rig_arm_pairs, 2}, {rig_thigh_twist_bones, 2}, {rig_tails, 1}}), true, true},
        {RigType_Minotaur, with({}), false, true},
        {RigType_Centaur, with({{rig_leg_pairs, 2}, {rig_forearm_twist_bones, 2}}), false, true},
        {RigType_Face, {}, false, false},
        {RigType_Face, {{rig_eyelids_controls, 9}, {rig_lips_controls, 7}, {rig_tongue_controls, 6}}, false, false},
        {RigType_Face, with({{rig_use_eyelid_bones, 1}, {rig_use_lips_bones, 1}, {rig_use_tongue_bones, 1},
                             {rig_lips_controls, 3}, {rig_eyelids_bones, 2}}),
         false, false},
        {RigType_Face, {{rig_morpher_based, 1}, {rig_nose_controls, 3}}, false, false},
        {RigType_Biped, {{rig_face, 1}, {rig_use_eyebrow_bones, 1}, {rig_eyebrows_controls, 4}}, false, false},
    };
    for (const auto& row : rigs) {
        SCOPED_TRACE(row.type);
        RigSystem* rig = MakeRig();
        rig->SetType(row.type);
        for (const auto& [id, value] : row.values)
            rig->pblock->SetValue(id, 0, value);
        if (row.extra)
            rig->AddExtra(L"fin", L"", RigSide_Both, 3, 2, true);
        const long long figure = MostRigBuildNodes(rig);
        SetBuildNodeLimit(static_cast<int>(figure));
        EXPECT_TRUE(rig->CreateRig()) << N(rig->build.failure);
        SetBuildNodeLimit(0);
        const int made = rig->pblock->Count(rig_nodes);
        if (row.exact)
            EXPECT_EQ(figure, made);
        else
            EXPECT_GE(figure, made);
        rig->ResetRig();
        theHold.ClearUndoBuffer();
    }
}

TEST_F(RigBuild, RootControlFollowsTheHipBothWays)
{
    RigSystem* rig = MakeSpineRig();
    rig->pblock->SetValue(rig_root_bone, 0, TRUE);
    ASSERT_TRUE(rig->CreateRig());
    INode* root = Node(L"Rig_root");
    INode* rootBone = Node(L"Rig_bone_root");
    ASSERT_TRUE(root && rootBone);
    EXPECT_EQ(root->GetParentNode(), Node(L"Rig_main"));
    EXPECT_EQ(Node(L"Rig_bone_torso")->GetParentNode(), rootBone);
    auto* rc = dynamic_cast<RootConstraint*>(root->GetTMController());
    ASSERT_NE(rc, nullptr);
    EXPECT_EQ(rc->pblock->GetINode(RootConstraint::rt_target, 0), Node(L"Rig_helper_ik_hip"));
    auto* tc = dynamic_cast<TransformConstraint*>(rootBone->GetTMController());
    ASSERT_NE(tc, nullptr);
    EXPECT_EQ(tc->GetNode(0), root);

    // The attribute sits on the control's top modifier and is wired to the constraint both ways.
    IDerivedObject* derived = nullptr;
    GetNodeBaseObjectAndDerived(root, derived);
    ASSERT_NE(derived, nullptr);
    ICustAttribContainer* cc = derived->GetModifier(0)->GetCustAttribContainer();
    ASSERT_TRUE(cc && cc->GetNumCustAttribs() == 1);
    auto* attrib = dynamic_cast<RootAttrib*>(cc->GetCustAttrib(0));
    ASSERT_NE(attrib, nullptr);
    attrib->pblock->SetValue(ra_follow_turning, 0, 0.25f);
    EXPECT_NEAR(rc->pblock->GetFloat(RootConstraint::rt_follow_turning, 0), 0.25f, 1e-5f);
    rc->pblock->SetValue(RootConstraint::rt_vertical_offset, 0, 3.0f);
    EXPECT_NEAR(attrib->pblock->GetFloat(ra_vertical_offset, 0), 3.0f, 1e-5f);

    // The "RB" picker, and the root's sizes from the guide box.
    IParamBlock2* rb = PickerOf(root);
    ASSERT_NE(rb, nullptr);
    EXPECT_EQ(std::wstring(rb->GetStr(uic_label, 0)), L"RB");
    rig->selectionDirty = 1;
    rig->UpdateSelectionCache();
    const float D = Length(rig->pointsBox.pmax - rig->pointsBox.pmin);
    EXPECT_NEAR(GetObjectFloatParam(Node(L"Rig_main"), 3), 0.5f * D, 1e-4f);
    EXPECT_NEAR(GetObjectFloatParam(root, 3), 0.1f * D, 1e-4f);
    EXPECT_NEAR(GetObjectFloatParam(rootBone, 0), 0.02f * D, 1e-4f);
    EXPECT_NEAR(GetObjectFloatParam(rootBone, 3), 0.02f * D, 1e-4f);
}

TEST_F(RigBuild, FKSpineAndOneControl)
{
    RigSystem* rig = MakeSpineRig();
    rig->pblock->SetValue(rig_ik_spine, 0, FALSE);
    ASSERT_TRUE(rig->CreateRig());
    const auto names = BuiltNames();
    for (const wchar_t* n : {L"Rig_spine_1", L"Rig_spine_2", L"Rig_spine_3", L"Rig_shoulders"})
        EXPECT_TRUE(names.count(n)) << N(n);
    EXPECT_FALSE(names.count(L"Rig_ik_chest"));
    EXPECT_TRUE(Near(Pos(L"Rig_spine_1"), rig->GetPointPos(L"pelvis", RigSide_Center, -1, -1), 1e-3f));
    IParamBlock2* shoulders = PickerOf(Node(L"Rig_shoulders"));
    ASSERT_NE(shoulders, nullptr);
    EXPECT_NEAR(shoulders->GetPoint2(uic_position, 0).y, 150.0f, 1e-3f);
    EXPECT_NEAR(PickerOf(Node(L"Rig_spine_1"))->GetPoint2(uic_position, 0).y, 262.5f, 1e-3f);

    // One spine control, IK layout: no FK or IK row, the chest on the torso.
    ASSERT_TRUE(theHold.Undo());
    rig->pblock->SetValue(rig_ik_spine, 0, TRUE);
    rig->pblock->SetValue(rig_spine_controls, 0, 1);
    ASSERT_TRUE(rig->CreateRig());
    const auto one = BuiltNames();
    EXPECT_FALSE(one.count(L"Rig_fk_spine_1"));
    EXPECT_EQ(Node(L"Rig_ik_chest")->GetParentNode(), Node(L"Rig_torso"));
    EXPECT_NEAR(PickerOf(Node(L"Rig_ik_hip"))->GetPoint2(uic_position, 0).y, 225.0f, 1e-3f);
    EXPECT_NEAR(PickerOf(Node(L"Rig_ik_hip"))->GetPoint2(uic_size, 0).y, 72.0f, 1e-3f);
}

TEST_F(RigBuild, SubControlsAndNoSpineBones)
{
    RigSystem* rig = MakeSpineRig();
    rig->pblock->SetValue(rig_sub_controls, 0, TRUE);
    ASSERT_TRUE(rig->CreateRig());
    const auto names = BuiltNames();
    for (int i = 1; i <= 7; ++i)
        EXPECT_TRUE(names.count(L"Rig_spine_sub_" + std::to_wstring(i))) << i;
    IParamBlock2* first = PickerOf(Node(L"Rig_spine_sub_1"));
    ASSERT_NE(first, nullptr);
    EXPECT_NEAR(first->GetPoint2(uic_position, 0).y, 290.0f - (0.85f * 150.0f / 7.0f), 1e-3f);

    // Without spine bones there is no chain node and the torso bone follows the hip helper.
    ASSERT_TRUE(theHold.Undo());
    rig->pblock->SetValue(rig_use_spine_bones, 0, FALSE);
    ASSERT_TRUE(rig->CreateRig());
    const auto plain = BuiltNames();
    EXPECT_FALSE(plain.count(L"Rig_helper_spine_curveikchain"));
    EXPECT_NE(dynamic_cast<TransformConstraint*>(Node(L"Rig_bone_torso")->GetTMController()), nullptr);
}

TEST_F(RigBuild, TypesWithoutBodyStillOrganise)
{
    RigSystem* rig = MakeRig();
    rig->SetType(RigType_Ears);
    ASSERT_TRUE(rig->CreateRig());
    EXPECT_EQ(BuiltNames(), (std::set<std::wstring>{L"Rig_main", L"Rig_UIPanel", L"Rig_PoseKit"}));
    EXPECT_EQ(rig->GetParamInt(rig_active), 0);
    EXPECT_EQ(theHold.UndoLabel(), L"Create Rig");
}

TEST_F(RigBuild, WithoutLegsTheBodiesShiftThePanel)
{
    // Without legs the organisation's pickers of the biped, the minotaur and the four-legged body land 194 units
    // higher.
    const struct {
        int type;
        float mainY;
    } rows[] = {{RigType_Biped, 565.0f - 194.0f},
                {RigType_Minotaur, 565.0f - 194.0f},
                {RigType_Quadruped, 565.0f - 194.0f}};
    for (const auto& row : rows) {
        OrvaneSDK::ResetScene();
        theHold.Reset();
        RigSystem* rig = MakeRig();
        rig->SetType(row.type);
        rig->pblock->SetValue(rig_leg_pairs, 0, 0);
        ASSERT_TRUE(rig->CreateRig());
        IParamBlock2* main = PickerOf(Node(L"Rig_main"));
        ASSERT_NE(main, nullptr);
        EXPECT_TRUE(Near(Point3(main->GetPoint2(uic_position, 0), 0.0f), Point3(300.0f, row.mainY, 0.0f)))
            << N(GetRigTypeScriptName(row.type));
        // The spine's own pickers do not move.
        EXPECT_NEAR(PickerOf(Node(L"Rig_torso"))->GetPoint2(uic_position, 0).y, 300.0f, 1e-3f);
    }
}

TEST_F(RigBuild, BuiltAwayFromTheOriginAndFourLegged)
{
    INode* holder = nullptr;
    RigSystem* rig = MakeRig(&holder);
    rig->SetType(RigType_Spine);
    holder->SetNodeTM(0, TransMatrix(Point3(50.0f, 0.0f, 0.0f)));
    const Point3 pelvis = rig->GetPointPos(L"pelvis", RigSide_Center, -1, -1);
    ASSERT_TRUE(rig->CreateRig());
    EXPECT_TRUE(Near(Pos(L"Rig_main"), Point3(50.0f, 0.0f, 0.0f)));
    EXPECT_TRUE(Near(Pos(L"Rig_torso"), pelvis + Point3(50.0f, 0.0f, 0.0f), 1e-3f));

    // The four-legged trunk lies along the ground: the torso's X runs down world Z.
    RigSystem* four = MakeRig();
    four->SetType(RigType_Quadruped);
    four->pblock->SetValue(rig_name, 0, L"Dog");
    ASSERT_TRUE(four->CreateRig());
    const Matrix3 torso = Node(L"Dog_torso")->GetNodeTM(0);
    EXPECT_TRUE(Near(Normalize(torso.GetRow(0)), Point3(0.0f, 0.0f, -1.0f), 1e-4f));
    EXPECT_EQ(four->quadrupedMode, 1);
    EXPECT_NE(core()->GetINodeByName(L"Dog_pelvis"), nullptr);
}

TEST_F(RigBuild, CollapsedGuidesStillBuild)
{
    // Every guide at one place: zero lengths everywhere, frames from the fallback axes, nothing infinite.
    RigSystem* rig = MakeSpineRig();
    rig->pblock->SetValue(rig_helper_size, 0, 0.0f);
    rig->pblock->SetValue(rig_sub_controls, 0, TRUE);
    ASSERT_TRUE(rig->CreateRig());
    EXPECT_EQ(BuiltNames().count(L"Rig_bone_spine_7"), 1u);
    for (const wchar_t* n : {L"Rig_torso", L"Rig_ik_chest", L"Rig_bone_spine_4", L"Rig_spine_sub_3"}) {
        const Matrix3 m = Node(n)->GetNodeTM(0);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_TRUE(std::isfinite(m.GetRow(r)[c])) << N(n);
    }
}

TEST_F(RigBuild, SceneRoundTrip)
{
    RigSystem* rig = MakeSpineRig();
    rig->pblock->SetValue(rig_root_bone, 0, TRUE);
    ASSERT_TRUE(rig->CreateRig());
    const auto before = BuiltNames();
    const Point3 tip = Pos(L"Rig_bone_spine_7");
    ASSERT_TRUE(RoundTrip());
    EXPECT_EQ(BuiltNames(), before);
    RigSystem* loaded = FirstRig();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetParamInt(rig_active), 0);
    EXPECT_EQ(loaded->pblock->Count(rig_nodes), static_cast<int>(before.size()));
    EXPECT_TRUE(Near(Pos(L"Rig_bone_spine_7"), tip, 1e-3f));
    // The attribute comes back with its wiring.
    IDerivedObject* derived = nullptr;
    GetNodeBaseObjectAndDerived(Node(L"Rig_root"), derived);
    ASSERT_NE(derived, nullptr);
    ICustAttribContainer* cc = derived->GetModifier(0)->GetCustAttribContainer();
    ASSERT_TRUE(cc && cc->GetNumCustAttribs() == 1);
    auto* attrib = dynamic_cast<RootAttrib*>(cc->GetCustAttrib(0));
    ASSERT_NE(attrib, nullptr);
    attrib->pblock->SetValue(ra_follow_horizontal, 0, 0.5f);
    auto* rc = dynamic_cast<RootConstraint*>(Node(L"Rig_root")->GetTMController());
    ASSERT_NE(rc, nullptr);
    EXPECT_NEAR(rc->pblock->GetFloat(RootConstraint::rt_follow_horizontal, 0), 0.5f, 1e-5f);
    loaded->ResetRig();
    EXPECT_TRUE(BuiltNames().empty());
}

}  // namespace
