// The scene's node list as scripts see it (`objects`): within one statement, asked again and again, it answers
// the scene as it is at each moment, and no array a script holds or has changed is handed out again.
#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/scriptbridge.h>
#include <orvane/scriptengine.h>

#include <gtest/gtest.h>

#include "bridge_fixture.h"

#include <QString>

using OrvaneSDK::Script::Engine;

namespace {

class ObjectsGlobalTest : public BridgeScriptTest {};

}  // namespace

// Each case is one statement (a block), so that every `objects` in it runs while the statement's node values are
// shared; the scene has $A, $B and $C, made in that order.
TEST_F(ObjectsGlobalTest, EveryCallAnswersTheSceneOfThatMoment)
{
    Run(L"Point name:\"A\"; Point name:\"B\"; Point name:\"C\"");
    struct Case {
        const wchar_t* script;
        const wchar_t* output;
    };
    const Case cases[] = {
        // Asked again unchanged: the same nodes, the same values.
        {L"(x = objects as string; for i = 1 to 3 do (objects; x == (objects as string)))", L""},
        {L"(for i = 1 to 3 do objects; print (objects[2] == $B))", L"true\n"},
        // A held array is not handed out again: changing one leaves the other alone.
        {L"(a = objects; b = objects; append a 7; print (a == b); print b.count)", L"false\n3\n"},
        // An array that was changed and let go is not handed out again: grown, shortened, reordered, item replaced.
        {L"(a = objects; append a 7; a = undefined; print objects)", L"#($A, $B, $C)\n"},
        {L"(a = objects; deleteItem a 1; a = undefined; print objects)", L"#($A, $B, $C)\n"},
        {L"(a = objects; t = a[1]; a[1] = a[3]; a[3] = t; a = t = undefined; print objects)", L"#($A, $B, $C)\n"},
        {L"(a = objects; a[2] = $A; a = undefined; print objects)", L"#($A, $B, $C)\n"},
        {L"(a = objects; a[2] = 0; a = undefined; print objects)", L"#($A, $B, $C)\n"},
        // The scene changing within the statement: linked (depth first below the root), deleted, made.
        {L"(objects; $C.parent = $A; print objects; $C.parent = undefined; print objects)",
         L"#($A, $C, $B)\n#($A, $B, $C)\n"},
        {L"(objects; delete $B; print objects; Point name:\"D\"; print objects)", L"#($A, $C)\n#($A, $C, $D)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromWCharArray(c.script).toStdString());
        EXPECT_EQ(Run(c.script), c.output);
    }
    // The next statement sees the last one's changes too.
    EXPECT_EQ(Run(L"print objects"), L"#($A, $C, $D)\n");
}

// Nodes deleted, or brought back by undo, while one statement walks the scene's nodes again and again: every
// `objects` answers the scene of that moment, and a value of a deleted node says so wherever it is read (in a kept
// array, as the loop's variable). Each case starts from a scene with $A, $B and $C.
TEST_F(ObjectsGlobalTest, DeletionsAndUndoWithinOneStatementAreSeen)
{
    struct Case {
        const wchar_t* script;
        const wchar_t* output;
    };
    const Case cases[] = {
        // Read at many times, then a node goes: the next arrays leave it out.
        {L"(for t = 1 to 3 do at time t (for n in objects do n.transform); delete $B;"
         L" for t = 1 to 2 do at time t (print objects))",
         L"#($A, $C)\n#($A, $C)\n"},
        // A node deleted while the loop walks an array that holds it: its turn tells it is deleted.
        {L"(for n in objects do try (if n == $A do delete $B; n.transform; print \"read\") catch (print \"deleted\"))",
         L"\"read\"\n\"deleted\"\n\"read\"\n"},
        // A kept array, read after a deletion.
        {L"(a = objects; delete $C; print (for n in a collect (isDeleted n)))", L"#(false, false, true)\n"},
        // Deleted and brought back by undo: the same node value, valid again, in the array again.
        {L"(b = $B; objects; undo on (delete $B); print objects; print (isDeleted b); undo();"
         L" print objects; print (isDeleted b); print (objects[2] == b); print b.transform.row4)",
         L"#($A, $C)\ntrue\n#($A, $B, $C)\nfalse\ntrue\n[0,0,0]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromWCharArray(c.script).toStdString());
        GetCOREInterface()->ResetScene();
        theHold.ClearUndoBuffer();
        Run(L"Point name:\"A\"; Point name:\"B\"; Point name:\"C\"");
        EXPECT_EQ(Run(c.script), c.output);
    }
}

// A long statement that makes and deletes nodes again and again (a loop building and deleting rigs) holds none of
// the nodes it deleted: each goes, with what it owns, when it is deleted, not when the statement ends. Values the
// script still holds keep their node, deleted, as before.
TEST_F(ObjectsGlobalTest, NodesDeletedWithinOneStatementGoAtOnce)
{
    std::vector<std::shared_ptr<ReferenceMaker*>> tokens;
    OrvaneSDK::ScriptBridge::RegisterPrimitive(L"trackNodeLife", [&tokens](Engine&, OrvaneSDK::Script::Args& a) {
        INode* n = OrvaneSDK::ScriptBridge::ToNode(a[0]);
        tokens.push_back(n ? n->LifeToken() : nullptr);
        return OrvaneSDK::Script::Value::Ok();
    });
    OrvaneSDK::ScriptBridge::RegisterPrimitive(L"trackedAlive", [&tokens](Engine&, OrvaneSDK::Script::Args&) {
        int alive = 0;
        for (const auto& t : tokens)
            alive += t && *t ? 1 : 0;
        return OrvaneSDK::Script::Value::Integer(alive);
    });
    struct Case {
        const wchar_t* script;
        const wchar_t* output;
    };
    // Each case checks the most nodes it made that were alive at the end of a turn: at most the one the loop's
    // variable holds (deleted), none before it.
    const Case cases[] = {
        // Every node read through `objects`, by name and as a variable, then deleted with the rest.
        {L"(m = 0; for i = 1 to 20 do (p = Point(); trackNodeLife p; for n in objects do n.transform; $Point001;"
         L" delete objects; m = amax m (trackedAlive())); print (m <= 1))",
         L"true\n"},
        // Deleted one by one.
        {L"(m = 0; for i = 1 to 20 do (p = Point(); trackNodeLife p; delete p; m = amax m (trackedAlive())); print (m <= 1))",
         L"true\n"},
        // Taken out of the scene by an undo, not deleted: gone as well once nothing holds it (the next undo step
        // drops the redo step that held the last one).
        {L"(m = 0; for i = 1 to 20 do (undo on (p = Point()); trackNodeLife p; objects; undo(); objects;"
         L" undo on (Point()); m = amax m (trackedAlive())); print (m <= 1))",
         L"true\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromWCharArray(c.script).toStdString());
        GetCOREInterface()->ResetScene();
        theHold.ClearUndoBuffer();
        tokens.clear();
        EXPECT_EQ(Run(c.script), c.output);
    }
}
