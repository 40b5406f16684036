// Whether an animatable has left the scene with its node: the answer the readers of weak references ask.
//
// A node deleted in a step (or whose creation an undo took back, or whose deletion a redo made again) is kept by the
// undo list, and so is everything only it holds: its controllers, object, modifiers and their blocks. Those are not
// deleted and send no deletion, so a weak reference to one of them hears nothing; its reader asks this instead.
#pragma once

class Animatable;

namespace OrvaneSDK {
// Whether anim has left the scene with its node: a node out of the scene (deleted, its creation undone, its deletion
// redone, and kept by the undo list), or an animatable that only such nodes hold. Climbs what really holds anim
// (its real dependents, a custom-attribute container's owner) without passing a node, and answers true when it
// reaches nodes and every one of them is out of the scene; false as soon as it reaches a node of the scene, the
// scene's root, the scene object or the track-view root, and false for null and for what no node holds (an object
// not given to a node yet). Weak references (monitors, a connection's source) hold nothing. The cost is the walk
// up from anim to the first holder of the scene (its controller's node, mostly: a few steps); nothing is kept, so
// the answer is the scene's as it stands. For the readers of weak references: a track, controller or object whose
// node left the scene reads as gone until an undo or redo brings the node back, as a saved and loaded scene reads it.
bool LeftSceneWithNode(Animatable* anim);
}  // namespace OrvaneSDK
