// Built rigs taken apart: nodes deleted one by one or with their subtrees, with undo and redo between and every node
// evaluated after each step (as a viewport would). What every node then stands at must be what the same scene gives
// after undoing and redoing everything, and after a save and load: no solver, constraint or node keeps a result
// from before a deletion, an undo or a redo.
#include "rigsystem_fixture.h"

#include "nodehelpers.h"
#include "scene_placements.h"

#include <orvane/interval.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <sstream>

using namespace rigsys;

namespace {

using testsupport::Placements;
using testsupport::SamePlacements;

Placements EvaluateAll(TimeValue t) { return testsupport::PlacementsAt(t); }

// A small generator of its own: the same steps on every platform.
struct Steps {
    std::uint32_t state;
    explicit Steps(std::uint32_t seed) : state(seed * 2654435761u + 12345u) {}
    int Below(int n)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return n > 0 ? static_cast<int>(state % static_cast<std::uint32_t>(n)) : 0;
    }
};

void CollectSubtree(INode* node, INodeTab& out)
{
    out.Append(1, &node);
    for (int i = 0; i < node->NumberOfChildren(); ++i)
        CollectSubtree(node->GetChildNode(i), out);
}

void DeleteInOneStep(INodeTab& nodes)
{
    theHold.Begin();
    GetCOREInterface()->DeleteNodes(nodes, true, false);
    theHold.Accept(L"Delete");
    OrvaneSDK::FlushDeferredDeletions();
}

class RigBuildDeletion : public Fixture {
protected:
    INode* Find(const wchar_t* name)
    {
        INode* n = core()->GetINodeByName(name);
        EXPECT_NE(n, nullptr) << N(name);
        return n;
    }
    void DeleteSubtree(INode* node)
    {
        INodeTab nodes;
        CollectSubtree(node, nodes);
        DeleteInOneStep(nodes);
    }
    void DeleteOne(INode* node)
    {
        INodeTab nodes;
        nodes.Append(1, &node);
        DeleteInOneStep(nodes);
    }
    // Random deletions (a node or its subtree), undos and redos, every node evaluated after each; then what is
    // shown is compared with the scene after undo-all/redo-all, and with the scene saved and loaded.
    void Shake(int type, std::uint32_t seed, int steps)
    {
        SCOPED_TRACE(std::string("rig type ") + N(GetRigTypeScriptName(type)) + ", seed " + std::to_string(seed));
        OrvaneSDK::ResetScene();
        theHold.Reset();
        theHold.ClearUndoBuffer();
        RigSystem* rig = MakeRig();
        rig->SetType(type);
        ASSERT_TRUE(rig->CreateRig());
        theHold.ClearUndoBuffer();
        Steps random(seed);
        const TimeValue t = 0;
        EvaluateAll(t);
        for (int s = 0; s < steps; ++s) {
            const int op = random.Below(8);
            if (op < 5) {
                INodeTab all;
                CollectAllSceneNodes(all);
                std::vector<INode*> nodes;
                for (int i = 0; i < all.Count(); ++i)
                    if (!all[i]->IsRootNode())
                        nodes.push_back(all[i]);
                if (nodes.empty())
                    continue;
                INode* pick = nodes[static_cast<size_t>(random.Below(static_cast<int>(nodes.size())))];
                if (op < 3)
                    DeleteOne(pick);
                else
                    DeleteSubtree(pick);
            } else if (op < 7) {
                theHold.Undo();
            } else {
                theHold.Redo();
            }
            EvaluateAll(t);
        }
        const Placements shown = EvaluateAll(t);
        const float tol = 1e-3f;
        // Everything undone and redone gives what was shown.
        int undone = 0;
        while (theHold.CanUndo() && theHold.Undo())
            ++undone;
        EvaluateAll(t);
        for (int i = 0; i < undone; ++i)
            theHold.Redo();
        EXPECT_TRUE(SamePlacements(shown, EvaluateAll(t), tol)) << "after undoing and redoing everything";
        // And so does the scene saved and loaded.
        ASSERT_TRUE(RoundTrip());
        EXPECT_TRUE(SamePlacements(shown, EvaluateAll(t), tol)) << "after a save and load";
    }
};

// The insect's right leg of pair 2 without its lower leg (the chain keeps its first joint, the femur): deleting the
// chest control above the femur moves the femur, and the chain node that stands on the chain's last joint, as a
// reload of the scene does.
TEST_F(RigBuildDeletion, InsectLegChainAfterAnAncestorOfItsFirstJointGoes)
{
    RigSystem* rig = MakeRig();
    rig->SetType(RigType_Insect);
    ASSERT_TRUE(rig->CreateRig());
    INode* tibia = Find(L"Rig_r_tibia_2");
    ASSERT_NE(tibia, nullptr);
    DeleteSubtree(tibia);
    EvaluateAll(0);
    INode* chest = Find(L"Rig_ik_chest");
    ASSERT_NE(chest, nullptr);
    DeleteOne(chest);
    const Placements shown = EvaluateAll(0);
    EXPECT_TRUE(Near(Find(L"Rig_r_ikfk_leg_2")->GetNodeTM(0).GetTrans(), Point3(-10.0f, -1.8461f, 10.0f), 1e-3f));
    ASSERT_TRUE(RoundTrip());
    EXPECT_TRUE(SamePlacements(shown, EvaluateAll(0), 1e-3f));
}

// The face's left lip corner helper follows the corner control by a position constraint: deleting the control takes
// the constraint's only target, and the helper (with the cheek bones that follow it) goes back to the place the
// constraint took over, as after a reload.
TEST_F(RigBuildDeletion, FaceHelperAfterItsConstraintTargetGoes)
{
    RigSystem* rig = MakeRig();
    rig->SetType(RigType_Face);
    ASSERT_TRUE(rig->CreateRig());
    DeleteOne(Find(L"Rig_face"));
    EvaluateAll(0);
    DeleteOne(Find(L"Rig_l_lip_corner_main"));
    const Placements shown = EvaluateAll(0);
    ASSERT_TRUE(RoundTrip());
    EXPECT_TRUE(SamePlacements(shown, EvaluateAll(0), 1e-3f));
}

// Every rig type the rig builds (those with a guide layout), a few seeds each.
class RigBuildDeletionByType : public RigBuildDeletion, public ::testing::WithParamInterface<int> {};

TEST_P(RigBuildDeletionByType, ShownMatchesUndoRedoAndReload)
{
    for (std::uint32_t seed = 1; seed <= 4; ++seed)
        Shake(GetParam(), seed, 12);
}

INSTANTIATE_TEST_SUITE_P(RigTypes, RigBuildDeletionByType, ::testing::Range(0, static_cast<int>(RigType_Ant)),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return N(GetRigTypeScriptName(info.param));
                         });

}  // namespace
