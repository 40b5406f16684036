// The chain in a user's history of script steps: the chain node's place read first agrees with the place read after
// the rest of the scene, in every state, live and loaded afresh.
#include "history_fixture.h"
#include "rig_fixture.h"

#include <orvane/scriptbridge.h>
#include <orvane/scriptengine.h>

#include <string>
#include <vector>

namespace {

// Three linked points, a chain over them with a goal that switches between two targets, keyed.
const wchar_t* const kChain =
    L"a = Point name:\"A\"; b = Point name:\"B\" pos:[8,0,0]; c = Point name:\"C\" pos:[12,4,0]; b.parent = a; "
    L"c.parent = b\n"
    L"X = Point name:\"X\" pos:[20,0,0]; Y = Point name:\"Y\" pos:[0,20,0]\n"
    L"CreateIKFKSolver a c; l = $IKFKGoal.controller.Links.controller; l.AddTarget X 0; l.AddTarget Y 10; "
    L"at time 0 $IKFKGoal.pos = [10,6,0]\n";

class ChainHistory : public testsupport::ScriptHistoryTest {};

const auto& Outside = testsupport::OutsideUndo;
const auto& Step = testsupport::UndoStep;

struct History {
    const char* name;
    std::vector<std::wstring> lines;
    int frame;
};

// The first joint linked under the chain node, whose place the solve makes: a solve that read the root parent's place
// would read it while making it, and answer whatever was read last. The link is refused as a loop through the chain
// node; the histories read the same in any order with it refused.
TEST_F(ChainHistory, TheChainNodeReadsTheSameInAnyOrder)
{
    const std::wstring root = L"try ((getNodeByName \"IKFKControl\").parent = (getNodeByName \"IKFKChain\")) catch ()";
    const std::vector<History> histories = {
        {"the first joint under the chain node, outside undo",
         {Outside(kChain), Outside(root), Outside(L"$IKFKChain.controller.display_goal = 0")},
         24},
        {"a goal deleted, the first joint linked in a step",
         {Step(kChain),
          Step(L"$IKFKChain.controller.soft_ik = 10; delete $A"),
          L"orvaneOps.undo()", L"orvaneOps.undo()", L"orvaneOps.redo()", L"orvaneOps.redo()",
          Outside(L"delete $IKFKGoal"),
          Step(L"$Y.parent = $IKFKTarget; " + root),
          Outside(L"$IKFKChain.controller.display_goal = 0")},
         24},
        {"the first joint linked outside undo, between an undo and its redo",
         {Outside(kChain),
          Step(L"$IKFKChain.pos = [-14,-5,11]"),
          Outside(L"$IKFKControl001.pos = [-25,-27,19]"),
          Step(L"delete $A"),
          L"orvaneOps.undo()", L"orvaneOps.redo()",
          Step(L"$B.rotation = eulerangles 0 0 49; $IKFKGoal.controller.Links.controller.AddTarget $IKFKControl 2"),
          L"orvaneOps.undo()",
          Outside(L"delete $X"),
          L"orvaneOps.undo()",
          Outside(root),
          L"orvaneOps.redo()",
          Step(L"Point name:\"S1\" pos:[-20,27,27]"),
          Step(L"$IKFKGoal.controller.Links.controller.DeleteTarget 1"),
          L"orvaneOps.undo()"},
         15},
    };
    for (const History& h : histories) {
        SCOPED_TRACE(h.name);
        ip->ResetScene();
        testsupport::CheckScriptHistory(h.lines,
                                        [&h]() { return testsupport::WorldPlace(L"IKFKChain", h.frame * 160); });
    }
}

}  // namespace
