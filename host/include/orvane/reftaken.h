// Listening for references taken.
//
// A listener hears every reference a maker takes (ReplaceReference, and the links undo, redo and loading put back),
// once the link is made: what keeps track of whether a node of the scene holds a target learns of each new holder (a
// controller assigned into a node's tracks, a list entry), which no message tells, since messages go from a target
// to its dependents, not down to what the target holds. Listeners are called in the order added; adding one twice
// adds it once. A listener costs every reference made a call, so it answers at once when it has nothing to look at.
#pragma once

class ReferenceMaker;
class ReferenceTarget;

namespace OrvaneSDK {

using RefTakenProc = void (*)(ReferenceMaker* maker, ReferenceTarget* target);
void AddRefTakenListener(RefTakenProc proc);
void RemoveRefTakenListener(RefTakenProc proc);

}  // namespace OrvaneSDK
