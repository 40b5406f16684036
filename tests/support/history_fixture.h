// ScriptHistory: a user's history as script lines (steps in `undo "..." on (...)`, edits outside undo,
// orvaneOps.undo() and orvaneOps.redo()), run one after the other and checked after each line:
// - one value (a node's place, say) read first, before anything else, agrees with the same value read again after the
//   whole scene was read (SceneFingerprint);
// - an undo gives the scene before its step and a redo the one after it, as long as no edit outside undo came since
//   the step was made;
// - every state, saved then and loaded afresh at the end, reads the same value first and prints the same scene.
#pragma once

#include "rig_fixture.h"

#include <orvane/scriptbridge.h>
#include <orvane/scriptengine.h>

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// Runs the lines from the scene at hand (the undo list cleared first); `read` prints the value read first. Failures
// are test failures naming the line; answers whether every check held.
bool CheckScriptHistory(const std::vector<std::wstring>& lines, const std::function<std::string()>& read);

// A node's world place at time t, as the scene fingerprint prints it ("no node" when the scene has none by that name).
std::string WorldPlace(const wchar_t* node, int t);

// A line of a history: `s` as an edit outside undo, or as one undo step.
inline std::wstring OutsideUndo(const std::wstring& s) { return L"undo off (" + s + L")"; }
inline std::wstring UndoStep(const std::wstring& s) { return L"undo \"step\" on (" + s + L")"; }

// A scene with the script engine's bridge installed, for histories written as script lines.
class ScriptHistoryTest : public rigtest::SceneTest {
protected:
    void SetUp() override
    {
        rigtest::SceneTest::SetUp();
        OrvaneSDK::ScriptBridge::Install(OrvaneSDK::Script::Engine::Current());
    }
};

}  // namespace testsupport
