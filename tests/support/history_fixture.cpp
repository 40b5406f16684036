/*
 * Checks that a scene keeps its content through undo, redo, saving and loading. Script lines run
 * one by one from an empty undo buffer, and after an undo or redo the scene's fingerprint is
 * compared with the one known for that undo depth. Each state is also saved to memory. The loads
 * wait until the lines are done, because loading replaces the scene that the script works on.
 */
#include "history_fixture.h"

#include "scene_fingerprint.h"

#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/node.h>

#include <gtest/gtest.h>

#include <QString>

#include <optional>

namespace testsupport {

namespace {

std::string Narrow(const std::wstring& s) { return QString::fromStdWString(s).toStdString(); }

struct State {
    std::string what;
    std::vector<std::uint8_t> bytes;
    std::string value;
    std::string fingerprint;
};

}  // namespace

std::string WorldPlace(const wchar_t* node, int t)
{
    INode* n = GetCOREInterface()->GetINodeByName(node);
    // A missing node gives a text too, so a deleted node can be compared like any other reading.
    return n ? FingerprintPoint(n->GetNodeTM(t).GetTrans()) : std::string("no node");
}

bool CheckScriptHistory(const std::vector<std::wstring>& lines, const std::function<std::string()>& read)
{
    theHold.Reset();
    theHold.ClearUndoBuffer();
    bool ok = true;
    std::vector<State> states;
    // By number of undo entries: the scene each state is known to hold (forgotten at an edit outside undo).
    std::vector<std::optional<std::string>> known(1);
    // Always the scene as it was before the next line, needed to fill in the depth an edit starts
    // from.
    std::string last = SceneFingerprint();
    for (size_t i = 0; i < lines.size() && ok; ++i) {
        const std::wstring& line = lines[i];
        const std::string what = "line " + std::to_string(i + 1) + ": " + Narrow(line);
        const int before = theHold.NumUndoEntries();
        if (!RunScript(line, what))
            return false;
        const int now = theHold.NumUndoEntries();
        // The line must begin with the call: with a leading space it would count as an edit.
        const bool undoOrRedo = line.find(L"orvaneOps.undo") == 0 || line.find(L"orvaneOps.redo") == 0;

        const std::string value = read();
        const std::string fingerprint = SceneFingerprint();
        // Reads again because taking the fingerprint evaluates the scene, which must not change
        // the value.
        const std::string again = read();
        if (again != value) {
            ADD_FAILURE() << what << ": read " << value << " first, " << again << " after the scene";
            ok = false;
        }
        // Covers every depth that undo and redo can reach: 1 undo and 2 redo entries need 4 slots,
        // for depths 0 to 3.
        if (known.size() < static_cast<size_t>(now + 1 + theHold.NumRedoEntries()))
            known.resize(static_cast<size_t>(now + 1 + theHold.NumRedoEntries()));
        // An edit with one new entry ends the old redo states. Going from 2 entries to 3 cuts the
        // list to 4 slots, then sets depth 2 to the scene before and depth 3 to the scene after.
        if (!undoOrRedo && now == before + 1) {
            known.resize(static_cast<size_t>(now + 1));
            known[static_cast<size_t>(before)] = last;
            known[static_cast<size_t>(now)] = fingerprint;
        } else if (!undoOrRedo) {
            // An edit that did not add exactly one entry leaves no depth certain, so undo and redo
            // go unchecked until new edits fill the slots.
            for (std::optional<std::string>& k : known)
                k.reset();
        } else if (const std::optional<std::string>& want = known[static_cast<size_t>(now)]) {
            const ::testing::AssertionResult same = SameFingerprint(*want, fingerprint, what);
            EXPECT_TRUE(same);
            ok = ok && same;
        }
        State s{what, {}, value, fingerprint};
        if (!GetCOREInterface()->SaveSceneToBytes(s.bytes)) {
            ADD_FAILURE() << what << ": save";
            return false;
        }
        states.push_back(std::move(s));
        last = fingerprint;
    }
    // Also runs after a failed comparison above, for the states saved up to then.
    for (const State& s : states) {
        if (!GetCOREInterface()->LoadSceneFromBytes(s.bytes)) {
            ADD_FAILURE() << s.what << ": load";
            return false;
        }
        const std::string value = read();
        if (value != s.value) {
            ADD_FAILURE() << s.what << ", saved and loaded: read " << value << " first, live " << s.value;
            ok = false;
        }
        const ::testing::AssertionResult same =
            SameFingerprint(s.fingerprint, SceneFingerprint(), s.what + ", saved and loaded");
        EXPECT_TRUE(same);
        ok = ok && same;
    }
    return ok;
}

}  // namespace testsupport
