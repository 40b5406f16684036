// A rig built afresh from a rig's values alone, to compare a rig that went through a history of undo, redo and edits
// outside undo with what a rig given the values it now holds lays out. Nothing of the rig's points, template or
// layout reaches the fresh rig: only its type and side, its int and bool parameters, its size, its extras and the
// guides the history moved by hand, which the caller lists from its own script.
#pragma once

#include "rig/rigsystem.h"

#include <string>
#include <vector>

namespace testsupport {

// A guide moved by hand (SetPointPos: the point's full name and its place in the rig object's space), in history
// order.
struct GuideMove {
    std::wstring point;
    Point3 pos;
};

// Prints the guides (name, kind, resolved place, reference, parent, mirror, control and bone names) and extras of a
// rig built afresh, outside undo, from `rig`'s values alone: its type and side, every int and bool parameter (each
// set as a script line would, in the block's order), its size, its extras (name, parent, side, counts, flags) added
// in order, then the hand moves applied in order (a move of a point the fresh rig does not have is skipped). Never
// reads the rig's points, template or layout.
std::string FreshRigGuides(RigSystem* rig, const std::vector<GuideMove>& handMoves);

// The same print of `rig` itself.
std::string RigGuides(RigSystem* rig);

}  // namespace testsupport
