// Switching animation layers on and off for whole rigs, and finding the layer set a node, a node list or the
// selection uses.
//
// Enabling gives every layerable track of the nodes (the animatable float, angle, percentage and world parameters
// of custom attributes on the modifiers and base object, then the transform's position, rotation and scale) a layer
// controller on one shared set; the existing controller, with its keys, becomes the base layer (a list keeps its
// list and its active entry is layered). Each node gets its own local weights, kept with the set on its animation
// manager modifier. Disabling puts each track's base layer back and drops the layers above it. Both are one undo
// step "Animation Layers Change" that rebuilds the layers rollout on undo and redo. UI thread only.
#pragma once

#include <orvane/node.h>

class AnimationLayers;
class AnimLayersLocalWeights;
class Control;
class IParamBlock2;
class Modifier;
class ReferenceTarget;

// The selected rigs (whole), then EnableLayersOnNodes / DisableLayersOnNodes.
void EnableLayers();
void DisableLayers();
void EnableLayersOnNodes(INodeTab& nodes);
void DisableLayersOnNodes(INodeTab& nodes);
// Removes layering from one node; records into the caller's hold, opens none.
void DisableLayersOnNode(INode* node);
void SetLayersOnNodeCustAttribs(INode* node, AnimationLayers* set, AnimLayersLocalWeights* weights, bool disable);
void SetLayersOnCustAttribs(Animatable* owner, AnimationLayers* set, AnimLayersLocalWeights* weights, bool disable);
// track: 1 position, 2 rotation, 3 scale; any other number does nothing.
void EnableLayersOnTrack(Control* tm, AnimationLayers* set, AnimLayersLocalWeights* weights, int track);
void DisableLayersOnTrack(Control* tm, int track);
void EnableLayersOnParam(IParamBlock2* pb, int paramIndex, AnimationLayers* set, AnimLayersLocalWeights* weights);
void DisableLayersOnParam(IParamBlock2* pb, int paramIndex);
void EnableLayersOnList(Control* list, AnimationLayers* set, AnimLayersLocalWeights* weights);
void DisableLayersOnList(Control* list);

// The set of the node's first layered track (position, rotation, scale, then custom-attribute parameters of its
// modifiers and base object), with that track's local weights; null when none.
AnimationLayers* GetNodeAnimationLayers(INode* node, AnimLayersLocalWeights** weights = nullptr);
AnimationLayers* FindAnimationLayersInNodes(INodeTab& nodes, AnimLayersLocalWeights*& weights);
AnimationLayers* GetSelectionAnimationLayers(AnimLayersLocalWeights** weights = nullptr);
// The last set found among the nodes; several is true when they use two or more sets; weights are the single
// node's (null for two or more nodes, unchanged for none).
AnimationLayers* CheckAnimationLayersInNodes(INodeTab& nodes, bool& several, AnimLayersLocalWeights*& weights);
AnimationLayers* CheckSelectionAnimationLayers(bool& several, AnimLayersLocalWeights*& weights);

// ---------------------------------------------------------------- services of the animation manager
// What the layers use of the animation manager's rig-marking modifier: reference 1 holds the rig's layer set,
// reference 2 the node's local weights. Weak stand-ins work on any modifier with those references until the
// animation manager defines them.
namespace Veltrik::AnimManagerServices {
void SetAnimationLayers(Modifier* mod, ReferenceTarget* set);
void SetAnimLayersLocalWeights(Modifier* mod, ReferenceTarget* weights);
ReferenceTarget* GetAnimLayersLocalWeights(Modifier* mod);
// With flag 0x8 and a selection: the nodes of the whole rigs of the selection that carry the modifier (each rig
// root in selection order, then its descendants depth first). With an empty selection the list stays as it was.
inline constexpr DWORD kGetNodesWholeRig = 0x8;
void GetNodes(INodeTab& nodes, DWORD flags);
}  // namespace Veltrik::AnimManagerServices
