// SceneFingerprint: the whole state of the scene as readable lines, for tests that compare a scene before and after
// undo, redo or a save and load. Nodes by name, in name order: parent, object, world matrix at frames 0, 10 and 20,
// then every sub-animatable down the tree (controllers and their sub-controllers with their classes, values of
// float and position controllers at the three frames), every parameter block's values and table entries (nodes
// by name, "dead" for a node out of the scene), custom attributes and modifiers. An animatable reached a second
// time prints as "= PATH" of its first place, so instancing shows. A rig object adds its guide points and extras.
// Handles and pointers never show: a reloaded scene prints the same text.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

std::string SceneFingerprint();

// Equal texts, or a failure naming `what` with the first differing lines of each side (and a few around them).
::testing::AssertionResult SameFingerprint(const std::string& want, const std::string& got, const std::string& what);

}  // namespace testsupport
