// A rig built afresh from a rig's values alone, to compare a rig that went through a history of undo, redo and edits
// outside undo with what a rig given the values it now holds lays out. Nothing of the rig's points, template or
// layout reaches the fresh rig: only its type and side, its int and bool parameters, its size, its extras and the
// guides the history moved by hand, which the caller lists from its own script.
//
// A layout keeps what it can of the guides as they stand, so a rig's places depend on the path its values took, and
// the comparison holds only for histories whose places a rig given the values alone has: a joint count of a chain
// that a layout fits along its previous shape (toe, finger, tail, ponytail and neck joints) goes from its default
// to one other value (and back only by undo); the type changes only while those counts are at their defaults (a
// type lays every chain out afresh at the counts it finds); a chain's count of chains and its joint count do not both
// change; extras hang from a point whose frame none of the drawn counts turns (an extra keeps the places it was laid
// out at); and the guides moved by hand are moved outside undo, on points no later layout reads (the head with the
// neck's count drawn is not one: the neck's layout lays the head out again).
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
