// A built rig in a user's history of script steps: every undo gives back the rig as it stood before its step, and the
// head bone read first reads the same as after the rest of the scene, live and loaded.
#include "history_fixture.h"
#include "rig_fixture.h"

#include <orvane/core.h>
#include <orvane/node.h>
#include <orvane/scriptbridge.h>
#include <orvane/scriptengine.h>

#include <string>
#include <vector>

namespace {

// A two-legged rig with a root bone and without fingers, toes, twist and extra bones, built.
const wchar_t* const kBiped =
    L"r = Rig name:\"R\"; r.root_bone = true; r.fingers = 0; r.toes = 0; r.upper_arm_twist_bones = 0; "
    L"r.forearm_twist_bones = 0; r.thigh_twist_bones = 0; r.calf_twist_bones = 0; r.corrective_bones = false; "
    L"r.end_bones = false; r.sub_controls = false; r.bendy_controls = false; r.spine_controls = 2; "
    L"r.neck_controls = 1; r.CreateRig()\n";

class BuiltRigHistory : public testsupport::ScriptHistoryTest {};

const auto& Outside = testsupport::OutsideUndo;
const auto& Step = testsupport::UndoStep;

// The spine's first FK joint linked under the left arm's chain node in a step: the arm's chain would then hang from
// the place it makes itself, so the link is refused as a loop. The head bone reads the same in any order, and the
// undo and redo give the rig back as it stood before and after the step.
TEST_F(BuiltRigHistory, ALinkUnderAChainNodeReadsTheSameInAnyOrder)
{
    const std::vector<std::wstring> lines = {
        Outside(kBiped),
        Step(L"try ($Rig_fk_spine_1.parent = $Rig_l_ikfk_arm) catch ()"),
        L"orvaneOps.undo()",
        L"orvaneOps.redo()",
    };
    testsupport::CheckScriptHistory(lines, []() { return testsupport::WorldPlace(L"Rig_bone_head", 0); });
    INode* joint = GetCOREInterface()->GetINodeByName(L"Rig_fk_spine_1");
    ASSERT_NE(joint, nullptr);
    ASSERT_NE(joint->GetParentNode(), nullptr);
    EXPECT_STRNE(joint->GetParentNode()->GetName(), L"Rig_l_ikfk_arm");
}

}  // namespace
