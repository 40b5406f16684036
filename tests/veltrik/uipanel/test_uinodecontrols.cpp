// Pickers following the selection and keys of their nodes; visibility switches hiding, showing and following nodes.
#include "uipanel_fixture.h"

#include "controllers/parentconstraint.h"
#include "keyhelpers.h"
#include "nodehelpers.h"

#include <orvane/classdir.h>
#include <orvane/control.h>

namespace uitest {
namespace {

using NodeControls = Fixture;

// Replaces the whole node list of a control: the count goes to zero first, so entries from an
// earlier call never stay behind. The edits run with the hold suspended and so leave no record in
// an undo step, which matters to the tests that count on one Undo reversing just the step they
// made.
void SetNodes(UIControl* c, std::initializer_list<INode*> nodes)
{
    OrvaneSDK::HoldSuspend suspend;
    c->pblock->ZeroCount(uic_nodes);
    // Append reads its items through a pointer, so each node is passed as the address of the loop
    // variable with a count of 1.
    for (INode* n : nodes)
        c->pblock->Append(uic_nodes, 1, &n);
}

TEST_F(NodeControls, PickerIsSelectedWhenAllItsNodesAre)
{
    INode* a = MakePointNode(L"A");
    INode* b = MakePointNode(L"B");
    UIControl* picker = Make(UIPICKER_CLASS_ID);
    SetNodes(picker, {a, b});
    // The second argument of SelectNode decides what happens to the earlier selection: 1 replaces
    // it, 0 adds to it. So the picker sees A alone (0), then A and B (1), then B alone (0).
    core()->SelectNode(a, 1);
    EXPECT_EQ(picker->pblock->GetInt(uic_selected, 0), 0);
    core()->SelectNode(b, 0);
    EXPECT_EQ(picker->pblock->GetInt(uic_selected, 0), 1);
    core()->DeSelectNode(a);
    EXPECT_EQ(picker->pblock->GetInt(uic_selected, 0), 0);

    // While the view transforms controls, the selection is left alone.
    SetUIPanelTransforming(TRUE);
    // B is still selected from above, so this call makes both nodes selected. A picker that still
    // followed would read 1 here; the 0 shows that the message was passed over.
    core()->SelectNode(a, 0);
    EXPECT_EQ(picker->pblock->GetInt(uic_selected, 0), 0);
}

TEST_F(NodeControls, PickerPassesOverADeletedNode)
{
    INode* a = MakePointNode(L"A");
    INode* b = MakePointNode(L"B");
    UIControl* picker = Make(UIPICKER_CLASS_ID);
    SetNodes(picker, {a, b});
    core()->DeleteNode(a);
    // The deferred deletions are run before the list is read, so that entry 0 is seen in its final
    // state: the entry stays in the table as null and B keeps index 1.
    OrvaneSDK::FlushDeferredDeletions();
    EXPECT_EQ(picker->pblock->GetINode(uic_nodes, 0, 0), nullptr);
    // The null entry neither counts as unselected nor blocks the rest, so B alone is enough to
    // switch the picker on.
    core()->SelectNode(b, 1);
    EXPECT_EQ(picker->pblock->GetInt(uic_selected, 0), 1);
    // A picker whose first entry is empty has no key mark.
    AddNodeKeys(b, core()->GetTime());
    // B does carry a key at this very time, so the 0 can only come from the empty entry in front
    // of it.
    EXPECT_EQ(picker->pblock->GetInt(uic_has_key, core()->GetTime()), 0);
}

// A deletion leaves "selected" as it was: the host deselects a node as it deletes it (and again as it redoes the
// deletion), which is no change of the selection, and the nodes left are judged only at the next selection message.
// Undo brings the nodes back into the selection they had, which the picker follows.
TEST_F(NodeControls, PickerKeepsItsStateThroughTheDeletionOfItsNodes)
{
    // AsOneSet hands all doomed nodes to one DeleteNodes call, NodeByNode deletes them one after
    // another. In the second way the picker lives through states in which only some of the nodes
    // are gone.
    enum Way { AsOneSet, NodeByNode };
    // The last three fields are the values of "selected" expected after the deletion, after its
    // undo and after its redo. Take "the only unselected one deleted": A is off, B and C are on,
    // so the picker is off. Once A is gone the nodes left are all selected, yet the row expects
    // false throughout, because a deletion does not make the picker judge its nodes again.
    const struct {
        const char* what;
        bool selected[3];  // A, B, C before the deletion
        int written;       // "selected" as a script then writes it, -1 none
        bool deleted[3];
        Way way;
        bool after, undone, redone;
    } cases[] = {
        {"all selected, two deleted", {true, true, true}, -1, {true, true, false}, AsOneSet, true, true, true},
        {"all selected, all deleted", {true, true, true}, -1, {true, true, true}, AsOneSet, true, true, true},
        {"the only unselected one deleted", {false, true, true}, -1, {true, false, false}, AsOneSet, false, false,
         false},
        {"a selected one deleted, an unselected one stays", {true, true, false}, -1, {true, false, false}, AsOneSet,
         false, false, false},
        {"none selected, all deleted", {false, false, false}, -1, {true, true, true}, AsOneSet, false, false, false},
        {"written on, none selected, all deleted", {false, false, false}, 1, {true, true, true}, AsOneSet, true, true,
         true},
        {"written on, unselected ones stay", {false, false, false}, 1, {true, true, false}, AsOneSet, true, true,
         true},
        {"node by node: all selected, all deleted", {true, true, true}, -1, {true, true, true}, NodeByNode, true,
         true, true},
        {"node by node: the only unselected one deleted", {true, false, true}, -1, {false, true, false}, NodeByNode,
         false, false, false},
        {"node by node: written on, all deleted", {false, false, false}, 1, {true, true, true}, NodeByNode, true,
         true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts without undo records and in an empty scene, so the Undo below can only
        // reach the deletion made by the same row.
        theHold.ClearUndoBuffer();
        OrvaneSDK::ResetScene();
        INode* nodes[3] = {MakePointNode(L"A"), MakePointNode(L"B"), MakePointNode(L"C")};
        UIControl* picker = Make(UIPICKER_CLASS_ID);
        SetNodes(picker, {nodes[0], nodes[1], nodes[2]});
        // The SelectNode calls that follow only add, so the selection has to be empty first to end
        // up as exactly the set the row names.
        core()->ClearNodeSelection();
        for (int k = 0; k < 3; ++k)
            if (c.selected[k])
                core()->SelectNode(nodes[k], 0);
        // Checks the starting point: with three live nodes the flag is the AND of their
        // selections. If this fails, the rest of the row proves nothing, hence an assert.
        ASSERT_EQ(picker->pblock->GetInt(uic_selected, 0) != 0, c.selected[0] && c.selected[1] && c.selected[2]);
        // Written after the nodes were selected, so that it overrides what the picker worked out
        // itself. In the "written on" rows the flag is 1 with no node selected, and any fresh
        // judging of the nodes would show as a drop to 0. The write lies before the step, so undo
        // does not take it back.
        if (c.written >= 0)
            picker->pblock->SetValue(uic_selected, 0, c.written);
        // The doomed nodes are gathered before the step begins, so both ways of deleting work from
        // the same list in the same order.
        INodeTab gone;
        for (int k = 0; k < 3; ++k)
            if (c.deleted[k])
                gone.Append(1, &nodes[k]);
        // One hold step surrounds both ways, so a single Undo brings back all nodes even when they
        // were deleted one by one.
        theHold.Begin();
        if (c.way == AsOneSet)
            core()->DeleteNodes(gone);
        else
            for (INode* n : gone)
                core()->DeleteNode(n, FALSE);
        theHold.Accept(L"Delete");
        EXPECT_EQ(picker->pblock->GetInt(uic_selected, 0) != 0, c.after);
        theHold.Undo();
        EXPECT_EQ(picker->pblock->GetInt(uic_selected, 0) != 0, c.undone);
        theHold.Redo();
        EXPECT_EQ(picker->pblock->GetInt(uic_selected, 0) != 0, c.redone);
        // The next selection messages judge the nodes left, passing over the deleted ones.
        core()->ClearNodeSelection();
        // Every surviving node is selected again, so the flag must end at 1 if at least one
        // survives. With no survivor, no node is left to be judged and the value after the redo
        // stays: "all selected, all deleted" ends at 1, "none selected, all deleted" at 0.
        bool anyLeft = false;
        for (int k = 0; k < 3; ++k)
            if (!c.deleted[k]) {
                core()->SelectNode(nodes[k], 0);
                anyLeft = true;
            }
        EXPECT_EQ(picker->pblock->GetInt(uic_selected, 0) != 0, anyLeft || c.redone);
    }
}

// While a node leaves the scene, no selection message writes "selected", whichever node it comes through: the
// leaving node's deselection reaches a picker through a node constrained to it too. The same when an undo (of its
// creation) or a redo (of its deletion) takes the node out, through a second undo and redo, whether the picker was
// made before the step or after it.
TEST_F(NodeControls, PickerPassesOverEverySelectionMessageWhileANodeLeaves)
{
    // The four ways in which A can leave the scene. They differ in whether the step is recorded
    // before the picker exists (CreationUndone, DeletionRedone) or after it (DeletedInAStep), or
    // whether there is no step at all (Deleted).
    enum Way { Deleted, DeletedInAStep, CreationUndone, DeletionRedone };
    const struct {
        const char* what;
        Way way;
    } cases[] = {
        {"deleted", Deleted},
        {"deleted in a step, undone and redone", DeletedInAStep},
        {"creation undone, redone and undone", CreationUndone},
        {"deletion redone, undone and redone", DeletionRedone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        theHold.ClearUndoBuffer();
        OrvaneSDK::ResetScene();
        INode* a = nullptr;
        // Only here is the creation of A put into a step, so that a later Undo removes the node.
        // In the other rows it is made outside a step and no Undo can reach it.
        if (c.way == CreationUndone) {
            theHold.Begin();
            a = MakePointNode(L"A");
            theHold.Accept(L"Create");
        } else {
            a = MakePointNode(L"A");
        }
        // The deletion is recorded and undone before the constraint and the picker are made. The
        // later Redo therefore takes out a node with dependents that did not exist when the step
        // was recorded.
        if (c.way == DeletionRedone) {
            theHold.Begin();
            core()->DeleteNode(a);
            theHold.Accept(L"Delete");
            ASSERT_TRUE(theHold.Undo());
        }
        // A is still asked for its state at the end of the row, when it has left the scene, so
        // this reference has to keep the object alive until then.
        OrvaneSDK::KeepAliveRef keep(a);
        INode* b = MakePointNode(L"B");
        // B takes its transform from A, which makes B a dependent of A. Messages of A thus reach
        // the picker twice: directly from its own list, and through B.
        auto* follow = new ParentConstraint(FALSE);
        ASSERT_TRUE(b->SetTMController(follow));
        ASSERT_TRUE(follow->AppendTarget(a, 100.0f));
        UIControl* picker = Make(UIPICKER_CLASS_ID);
        SetNodes(picker, {a, b});
        core()->SelectNode(a, 1);
        core()->SelectNode(b, 0);
        ASSERT_EQ(picker->pblock->GetInt(uic_selected, 0), 1);
        // Reads the block anew at each call, so one lambda serves before and after every undo and
        // redo.
        auto selected = [&] { return picker->pblock->GetInt(uic_selected, 0) != 0; };
        switch (c.way) {
        case Deleted:
            core()->DeleteNode(a);
            EXPECT_TRUE(selected());
            // B was never deselected, so the picker's entry that is left really is selected as
            // well.
            EXPECT_TRUE(b->Selected());
            break;
        case DeletedInAStep:
            theHold.Begin();
            core()->DeleteNode(a);
            theHold.Accept(L"Delete");
            EXPECT_TRUE(selected());
            ASSERT_TRUE(theHold.Undo());
            EXPECT_TRUE(selected());
            ASSERT_TRUE(theHold.Redo());
            EXPECT_TRUE(selected());
            break;
        // Undo is what removes A in this row, so the sequence is out, back, out, and the checks
        // stand after the two undos.
        case CreationUndone:
            ASSERT_TRUE(theHold.Undo());
            EXPECT_TRUE(selected());
            ASSERT_TRUE(theHold.Redo());
            ASSERT_TRUE(theHold.Undo());
            EXPECT_TRUE(selected());
            break;
        case DeletionRedone:
            ASSERT_TRUE(theHold.Redo());
            EXPECT_TRUE(selected());
            ASSERT_TRUE(theHold.Undo());
            EXPECT_TRUE(selected());
            ASSERT_TRUE(theHold.Redo());
            EXPECT_TRUE(selected());
            break;
        }
        // Every way ends with A outside the scene: by the deletion, by the last redo or by the
        // last undo. The constraint must have dropped A as its target too.
        EXPECT_FALSE(a->IsInScene());
        EXPECT_EQ(follow->GetNumTargets(), 0);
        // The next selection message judges the nodes left.
        core()->DeSelectNode(b);
        EXPECT_FALSE(selected());
        core()->SelectNode(b, 0);
        EXPECT_TRUE(selected());
    }
}

TEST_F(NodeControls, PickerReportsAChangedKeyMarkOnce)
{
    INode* a = MakePointNode(L"A");
    UIControl* picker = Make(UIPICKER_CLASS_ID);
    SetNodes(picker, {a});
    // The recorder is attached after the node list is set, so it holds only what the key changes
    // cause. Its list is cleared between the steps to count the reports of each one alone.
    Recorder rec(picker);
    AddNodeKeys(a, core()->GetTime());
    EXPECT_EQ(rec.ControlParts(), (std::vector<PartID>{uic_has_key}));
    EXPECT_EQ(picker->pblock->GetInt(uic_has_key, core()->GetTime()), 1);
    rec.got.clear();
    // A second key at the same time leaves the mark at 1. The report depends on the mark changing,
    // not on keys being written, so nothing is sent.
    AddNodeKeys(a, core()->GetTime());
    EXPECT_TRUE(rec.ControlParts().empty());

    // During a mouse cycle the mark waits for the cycle's end.
    a->NotifyDependents(FOREVER, PART_ALL, REFMSG_MOUSE_CYCLE_STARTED);
    // The key goes at once, but the change of the mark from 1 to 0 is reported only when the
    // completed message arrives.
    DeleteKeysRecursive(a, core()->GetTime(), true);
    EXPECT_TRUE(rec.ControlParts().empty());
    a->NotifyDependents(FOREVER, PART_ALL, REFMSG_MOUSE_CYCLE_COMPLETED);
    EXPECT_EQ(rec.ControlParts(), (std::vector<PartID>{uic_has_key}));

    // While the looks are held (a rig build), the mark waits for the last holder's end and is reported once.
    rec.got.clear();
    {
        // The holders nest: the end of the inner one must not report while the outer one is alive.
        // The key was deleted above, so the mark starts at 0; add, delete and add again leave it
        // at 1, and the three edits come out as one report.
        PickerKeyLooksHeld outer;
        {
            PickerKeyLooksHeld inner;
            AddNodeKeys(a, core()->GetTime());
            DeleteKeysRecursive(a, core()->GetTime(), true);
            AddNodeKeys(a, core()->GetTime());
        }
        EXPECT_TRUE(rec.ControlParts().empty());
    }
    EXPECT_EQ(rec.ControlParts(), (std::vector<PartID>{uic_has_key}));
    EXPECT_EQ(picker->pblock->GetInt(uic_has_key, core()->GetTime()), 1);
}

TEST_F(NodeControls, PickerKeyMarkFollowsAKeyThroughUndoAndRedo)
{
    INode* a = MakePointNode(L"A");
    INode* b = MakePointNode(L"B");
    UIControl* picker = Make(UIPICKER_CLASS_ID);
    // The second picker watches a node that gets no key. It shows that a key message only touches
    // the pickers that list the node.
    UIControl* other = Make(UIPICKER_CLASS_ID);
    SetNodes(picker, {a});
    SetNodes(other, {b});
    Recorder rec(picker);
    Recorder otherRec(other);
    const TimeValue now = core()->GetTime();

    theHold.Begin();
    // Two keys are set in one step, at the current time and one frame later. Only the first bears
    // on the mark at the current time, so one report is expected for the step, and again one for
    // its undo and one for its redo.
    AddNodeKeys(a, now);
    AddNodeKeys(a, now + GetTicksPerFrame());
    theHold.Accept(L"Key");
    EXPECT_EQ(rec.ControlParts(), (std::vector<PartID>{uic_has_key}));
    EXPECT_EQ(picker->pblock->GetInt(uic_has_key, now), 1);
    EXPECT_TRUE(otherRec.ControlParts().empty());
    EXPECT_EQ(other->pblock->GetInt(uic_has_key, now), 0);

    rec.got.clear();
    theHold.Undo();
    EXPECT_EQ(rec.ControlParts(), (std::vector<PartID>{uic_has_key}));
    EXPECT_EQ(picker->pblock->GetInt(uic_has_key, now), 0);
    // Checks the node itself, so that the mark is known to agree with the real keys and not just
    // with the undone step.
    EXPECT_FALSE(IsKeyAtTimeRecursive(a, now));

    rec.got.clear();
    theHold.Redo();
    EXPECT_EQ(rec.ControlParts(), (std::vector<PartID>{uic_has_key}));
    EXPECT_EQ(picker->pblock->GetInt(uic_has_key, now), 1);
    EXPECT_TRUE(otherRec.ControlParts().empty());
}

TEST_F(NodeControls, VisibilityHidesAndShowsWithUndoAndRedo)
{
    INode* a = MakePointNode(L"A");
    INode* b = MakePointNode(L"B");
    UIControl* vis = Make(UIVISIBILITY_CLASS_ID);
    SetNodes(vis, {a, b});
    theHold.Begin();
    // State 0 hides the nodes, 1 shows them. Writing it inside the step records the hiding along
    // with the value, so one Undo brings back both.
    vis->pblock->SetValue(uic_state, 0, 0);
    theHold.Accept(L"Hide");
    EXPECT_TRUE(a->IsHidden() && b->IsHidden());
    theHold.Undo();
    EXPECT_FALSE(a->IsHidden() || b->IsHidden());
    EXPECT_EQ(vis->pblock->GetInt(uic_state, 0), 1);
    theHold.Redo();
    EXPECT_TRUE(a->IsHidden() && b->IsHidden());
}

// "state" written while an undo or redo replays (by a record of the step) leaves the nodes to their own records.
TEST_F(NodeControls, VisibilityLeavesTheNodesAloneWhileUndoReplays)
{
    // A record that writes 0, the hiding value, in both directions. If the switch acted on a write
    // made during a replay, A would be hidden after the Undo and again after the Redo.
    struct WriteStateRestore : RestoreObj {
        explicit WriteStateRestore(UIControl* c) : control(c) {}
        void Restore(int) override { control->pblock->SetValue(uic_state, 0, 0); }
        void Redo() override { control->pblock->SetValue(uic_state, 0, 0); }
        UIControl* control;
    };
    INode* a = MakePointNode(L"A");
    UIControl* vis = Make(UIVISIBILITY_CLASS_ID);
    SetNodes(vis, {a});
    theHold.Begin();
    theHold.Put(new WriteStateRestore(vis));
    theHold.Accept(L"Step");
    theHold.Undo();
    EXPECT_FALSE(a->IsHidden());
    theHold.Redo();
    EXPECT_FALSE(a->IsHidden());
}

TEST_F(NodeControls, VisibilityFollowsTheHiddenFlagsOfItsNodes)
{
    INode* a = MakePointNode(L"A");
    INode* b = MakePointNode(L"B");
    UIControl* vis = Make(UIVISIBILITY_CLASS_ID);
    SetNodes(vis, {a, b});
    a->Hide(TRUE);
    // The state falls to 0 only when all nodes are hidden. One hidden out of two leaves it at 1,
    // and showing either of them again lifts it back to 1.
    EXPECT_EQ(vis->pblock->GetInt(uic_state, 0), 1);
    b->Hide(TRUE);
    EXPECT_EQ(vis->pblock->GetInt(uic_state, 0), 0);
    a->Hide(FALSE);
    EXPECT_EQ(vis->pblock->GetInt(uic_state, 0), 1);
}

TEST_F(NodeControls, VisibilityPicksAndNodesSurviveASceneFile)
{
    INode* a = MakePointNode(L"A");
    UIPanel* panel = MakePanel();
    UIControl* vis = AsUIControl(panel->AddControl(kUICVisibility, Point2(0, 0), false));
    UIControl* picker = AsUIControl(panel->AddControl(kUICPicker, Point2(0, 0), false));
    SetNodes(vis, {a});
    SetNodes(picker, {a});
    ASSERT_TRUE(RoundTrip());
    // The load brings new objects, so the node is looked up by name and the pointers taken before
    // the round trip are not used again.
    INode* loaded = core()->GetINodeByName(L"A");
    ASSERT_NE(loaded, nullptr);
    Object* base = nullptr;
    // The panel has no known name here, so it is found by the class of its base object among the
    // direct children of the root. The search stops at the first match, and that class check is
    // what makes the static_cast below valid.
    for (int i = 0; i < core()->GetRootNode()->NumberOfChildren() && !base; ++i)
        if (Object* o = GetNodeBaseObject(core()->GetRootNode()->GetChildNode(i)); o && o->ClassID() == UIPANEL_CLASS_ID)
            base = o;
    ASSERT_NE(base, nullptr);
    auto* p = static_cast<UIPanel*>(base);
    ASSERT_EQ(p->NumControls(), 2);
    // Controls keep the order in which they were added, 0 being the visibility switch and 1 the
    // picker. Both have to point to the one loaded node, not to a copy each.
    EXPECT_EQ(PB(p, 0)->GetINode(uic_nodes, 0, 0), loaded);
    EXPECT_EQ(PB(p, 1)->GetINode(uic_nodes, 0, 0), loaded);
}

}  // namespace
}  // namespace uitest
