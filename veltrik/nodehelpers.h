// Node helpers: keys on a node's transform and custom attributes, object and modifier chains, nodes of
// controllers and objects, node walks, transforms, selection, the rest pose, and the makers of bone and
// control-shape nodes.
//
// Every function takes null for its node, object or controller and then does nothing, or answers null, false, the
// identity or zero. Walks follow the host's order of dependents, children and modifiers. Host UI thread only.
#pragma once

#include <orvane/base.h>
#include <orvane/math.h>
#include <orvane/node.h>

#include <functional>
#include <vector>

class IParamBlock2;

struct NotifyInfo;

class Control;
class IDerivedObject;
class Modifier;
class Object;
class ReferenceTarget;

// The class id of the UI panel objects (superclass HELPER_CLASS_ID).
inline constexpr Class_ID UIPANEL_OBJECT_CLASS_ID(0x45596D56, 0x1E847F00);

// ---------------------------------------------------------------- keys
// A key at t on the node's position, rotation and scale controllers (the active entries of lists), on the custom
// attributes of its modifiers and base object, and on a UI panel base object itself.
void AddNodeKeys(INode* node, TimeValue t);

// ---------------------------------------------------------------- objects and modifiers
// The object reference followed down through derived objects to the first object that is not one.
Object* GetNodeBaseObject(INode* node);
// The same; derived gets the last derived object passed (null when there is none).
Object* GetNodeBaseObjectAndDerived(INode* node, IDerivedObject*& derived);
// Puts mod on top of the node's modifier stack (making a derived object over the object when there is none).
void AddModifierToNode(INode* node, Modifier* mod);
// The first modifier from the top of the node's stacks whose name is name; null when none.
Modifier* FindNodeModifierByName(INode* node, const MCHAR* name);
// The modifier's own name (empty for null).
MSTR GetModifierName(Modifier* mod);
// Every modifier of the node's stacks, from the top.
void CollectNodeModifiers(INode* node, Tab<Modifier*>& mods);
// While obj is a derived object: its modifiers 0..n-1, then on with the object below.
void CollectDerivedModifiers(Object* obj, Tab<Modifier*>& mods);

// ---------------------------------------------------------------- nodes of controllers and objects
// The node whose transform controller is ctrl, searching through the transform controllers that hold it (a
// constraint's sub-controller finds the constraint's node); null when none.
INode* FindNodeOfTMController(Control* ctrl);
// What follows node besides its own controller: its children, and every target that names it through a real
// reference (a constraint, a link entry), appended when not yet in out; a parameter block for which
// `onlyFindsHolder` answers true (an IK element's block, which names its chain's node only to find the chain) is
// passed over.
void AppendNodeFollowers(INode* node, const std::function<bool(IParamBlock2* block)>& onlyFindsHolder,
                         std::vector<ReferenceTarget*>& out);
// The first node among obj's dependents (searching through derived objects); null when none.
INode* FindFirstNodeOfObject(ReferenceTarget* obj);
// Every such node, appended when not yet in nodes.
void CollectNodesOfObject(ReferenceTarget* obj, INodeTab& nodes);
// The first of them that stands in the scene; null when none does (a node deleted, or whose creation an undo took
// back, is out of the scene).
INode* FindSceneNodeOfObject(ReferenceTarget* obj);
// What holds target, climbing what really depends on it (its controllers, parameter blocks, objects, derived
// objects ...; a custom-attribute container through its owner) without passing a node: something of the scene (a node
// of the scene, the scene object, the track-view root), nodes out of the scene only (deleted, or their creation
// undone, and kept by the undo list), or nothing.
enum class TargetHolder { kScene, kNodesOutOfTheScene, kNothing };
TargetHolder HolderOfTarget(ReferenceTarget* target);
// True while every node that holds target stands out of the scene (HolderOfTarget). False when something of the
// scene holds it, and for a target no node holds.
// A holder out of the scene takes no new nodes from scripts or rollouts: the scene would come back holding nodes
// that an undo took out of it.
bool HolderNodesOutOfScene(ReferenceTarget* target);
// Calls visit with what holds x through a real reference: its real dependents, and the owner of a custom attribute
// container (which holds it otherwise).
void ForEachRealHolder(ReferenceTarget* x, const std::function<void(ReferenceMaker*)>& visit);
// Calls proc at the end of every undo and every redo from now on; registered once however often asked (a listener
// per object made every broadcast look at more than it needs).
void CallAfterEveryUndoAndRedo(void (*proc)(void* param, NotifyInfo* info));

// ---------------------------------------------------------------- node walks
// The node's children and their descendants (not the node itself), depth first, each once.
void CollectDescendantNodes(INode* node, INodeTab& nodes);
// The node, then each child's tree in order (pre-order); each once.
void CollectNodeTree(INode* node, INodeTab& nodes);
// CollectNodeTree of the scene's root (the root included).
void CollectAllSceneNodes(INodeTab& nodes);
void InvalidateAllNodeTMs();
void InvalidateNodeTMs(const INodeTab& nodes);

// ---------------------------------------------------------------- transforms and selection
Matrix3 GetNodeTMOrIdentity(INode* node, TimeValue t);
Point3 GetNodePosOrZero(INode* node, TimeValue t);
// Selects nodes (without redrawing); exclusive deselects the rest of the selection; redraw redraws the views.
void SelectNodes(INodeTab nodes, bool exclusive, bool redraw);

// ---------------------------------------------------------------- rest pose
// Puts the node back to its rest pose, leaving locked axes alone: positions and rotations 0, scales 1 (per axis
// track when the controller has them, else on the whole value, else on the whole transform), custom attributes of
// its modifiers and base object to their defaults, and the controls of a UI panel base object to theirs.
void ResetNodeToDefaults(INode* node, TimeValue t);

// ---------------------------------------------------------------- node makers
// A bone node ("Bone" made unique) with the given transform, length, width (= height) and taper, no fins, the
// bone wire colour and bone behaviour on. Null when the host makes no node.
INode* CreateBoneNode(const Matrix3& tm, float length, float width, float taper);
// A control-shape node: name made unique, wire colour from colour (0..1), the shape's parameters (type, gizmo at
// position, size, face camera ...), not renderable. steps is not used (the shape keeps its own). Null while the
// control shapes are not available (their class descriptor creates nothing) or when the host makes no node.
INode* CreateControlShapeNode(int type, const MCHAR* name, float size, int steps, bool faceCamera,
                              const Point3& colour, const Point3& position);

namespace Veltrik {
// Resets the controls of a UI panel object (selectedOnly: only the selected ones; resetNodes: picker controls also
// reset their nodes). Defined by the UI panel subsystem; until it is built, this does nothing.
void ResetUIPanelControls(Object* panel, bool selectedOnly, bool resetNodes);
}  // namespace Veltrik
