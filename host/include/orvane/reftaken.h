// Listening for references taken and released.
//
// A listener hears every reference a maker takes (ReplaceReference, and the links undo, redo and loading put back),
// once the link is made: what keeps track of whether a node of the scene holds a target learns of each new holder (a
// controller assigned into a node's tracks, a list entry), which no message tells, since messages go from a target
// to its dependents, not down to what the target holds. Listeners are called in the order added; adding one twice
// adds it once. A listener costs every reference made a call, so it answers at once when it has nothing to look at.
// A release listener hears every reference a maker lets go of (replaced or cleared, and the links undo and redo take
// away), once the link is gone: what keeps track of whether a node of the scene holds a target learns that one of its
// holders let it go (the last node of the scene may have held it through that link). Not told: the references to a
// target being deleted, and those of a maker being deleted that it left standing.
#pragma once

class ReferenceMaker;
class ReferenceTarget;

namespace OrvaneSDK {

using RefTakenProc = void (*)(ReferenceMaker* maker, ReferenceTarget* target);
void AddRefTakenListener(RefTakenProc proc);
void RemoveRefTakenListener(RefTakenProc proc);

using RefReleasedProc = void (*)(ReferenceMaker* maker, ReferenceTarget* target);
void AddRefReleasedListener(RefReleasedProc proc);
void RemoveRefReleasedListener(RefReleasedProc proc);

}  // namespace OrvaneSDK
