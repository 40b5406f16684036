// Whether an animatable has left the scene with its node: the answer the readers of weak references ask.
//
// A node deleted in a step (or whose creation an undo took back, or whose deletion a redo made again) is kept by the
// undo list, and so is everything only it holds: its controllers, object, modifiers and their blocks. Those are not
// deleted and send no deletion, so a weak reference to one of them hears nothing; its reader asks this instead.
#pragma once

class Animatable;
class INode;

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

// What the walk of LeftSceneWithNode found: something of the scene (a node of the scene, the scene's root, the scene
// object, the track-view root), nodes out of the scene only, or nothing (null, or what no node holds).
enum class SceneHold { kScene, kLeftWithNode, kNothing };
// The same walk, with the kind of holder it found. When node is given, it is set to the node of the scene the walk
// reached (anim itself for a node of the scene) when the answer is kScene through such a node, null otherwise: a
// reader can remember which node held a target, and read it as gone once an undo took it off a node that left the
// scene in the same step (the undo of a creation that gave the node the target).
SceneHold SceneHoldOf(Animatable* anim, INode** node = nullptr);
}  // namespace OrvaneSDK
