// ScriptHistory: a user's history as script lines (steps in `undo "..." on (...)`, edits outside undo,
// orvaneOps.undo() and orvaneOps.redo()), run one after the other and checked after each line:
// - one value (a node's place, say) read first, before anything else, agrees with the same value read again after the
//   whole scene was read (SceneFingerprint);
// - an undo gives the scene before its step and a redo the one after it, as long as no edit outside undo came since
//   the step was made;
// - every state, saved then and loaded afresh at the end, reads the same value first and prints the same scene.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// Runs the lines from the scene at hand (the undo list cleared first); `read` prints the value read first. Failures
// are test failures naming the line; answers whether every check held.
bool CheckScriptHistory(const std::vector<std::wstring>& lines, const std::function<std::string()>& read);

// A node's world place at time t, as the scene fingerprint prints it ("no node" when the scene has none by that name).
std::string WorldPlace(const wchar_t* node, int t);

}  // namespace testsupport
