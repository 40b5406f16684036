// SceneFingerprint: the whole state of the scene as readable lines, for tests that compare a scene before and after
// undo, redo or a save and load. Nodes by name, in name order: parent, object, world matrix at frames 0, 10 and 20,
// then every sub-animatable and reference down the tree (controllers and their sub-controllers with their classes,
// values of float, position and rotation controllers at the three frames), every parameter block's values and
// table entries (nodes by name, "dead" for a node out of the scene), custom attributes and modifiers. An animatable
// reached a second time prints as "= PATH" of its first place, so instancing shows. A rig object adds its guide
// points (where they stand, as the display and the builds read them) and extras, a pose kit its poses.
// Handles and pointers never show: a reloaded scene prints the same text (nodes that share a name go in the order of
// what each prints alone).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

class Matrix3;
class Point3;

namespace testsupport {

std::string SceneFingerprint();

// How the fingerprint prints a number (three decimals, no negative zero), a point and a matrix (its four rows).
std::string FingerprintNumber(float v);
std::string FingerprintPoint(const Point3& p);
std::string FingerprintMatrix(const Matrix3& m);

// Equal texts, or a failure naming `what` with the first differing lines of each side (and a few around them).
::testing::AssertionResult SameFingerprint(const std::string& want, const std::string& got, const std::string& what);
// The same, but for numbers, each within `slack` of its fellow (a place a hair either side of a rounding boundary
// prints a unit apart in the last decimal).
bool SamePrintsWithin(const std::string& a, const std::string& b, double slack);
::testing::AssertionResult SameFingerprintWithin(const std::string& want, const std::string& got, double slack,
                                                 const std::string& what);

// Runs script text in the current engine (the scene's script host installed); a failure names `what`.
bool RunScript(const std::wstring& text, const std::string& what);

// A scene saved in some state, with its fingerprint, to be loaded back later (LoadSavedStates).
struct SavedState {
    std::string what;
    std::vector<std::uint8_t> bytes;
    std::string fingerprint;
};

// Runs `script` as one undo step from the state at hand (the undo list cleared first), then undo, redo, undo and
// redo, each compared with the state before or after the step; saves both states into `saved`, and leaves the state
// before the step (a third undo). Answers whether every comparison held.
bool CheckUndoStep(const std::string& label, const std::wstring& script, std::vector<SavedState>& saved);

// Loads each saved state (replacing the scene) and compares it with the fingerprint it was saved with.
void LoadSavedStates(std::vector<SavedState>& saved);

}  // namespace testsupport
