// Key, controller and parameter helpers: keys over whole sub-animatable trees, parameter blocks and custom
// attributes; animatable properties; list controllers, locks and parameter visibility; parameter defaults; script
// paths of tracks. The animation manager, the rig builders, the IK chains, the UI panel and the pose kit share them.
//
// The tree of an animatable is the animatable, its sub-animatables (recursively) and its custom attributes. Every
// function takes null for its animatable (or block) and then does nothing, or answers null, false or empty.
// Host UI thread only; nothing here keeps state.
#pragma once

#include <orvane/animatable.h>
#include <orvane/base.h>
#include <orvane/paramblock.h>

class Control;
namespace OrvaneSDK::Script {
class Value;
}

// ---------------------------------------------------------------- keys
// A key at t on the parameter's controller (flags as AddNewKey takes them). A parameter without a controller gets
// a default one first when it is animatable and of a type that takes one: point3 (and point3 tabs) a point3
// controller; float, int, bool, angle, percentage, world distance and index (and their tabs) a float controller.
// Colours and other types get none, and no key.
void AddParamKey(IParamBlock2* pb, ParamID id, int tabIndex, TimeValue t, DWORD flags);
// AddParamKey (flags 0) on every parameter of every block of anim (every entry of a tab, entry 0 otherwise), with
// animate mode on for the call.
void AddParamBlockKeys(Animatable* anim, TimeValue t);
// AddParamBlockKeys on every custom attribute of anim.
void AddCustAttribKeys(Animatable* anim, TimeValue t);

// True when a sub-animatable (recursively) or a custom attribute has a key at t, or anim itself has keys and one
// of them (position, rotation or scale) is at t.
bool IsKeyAtTimeRecursive(Animatable* anim, TimeValue t);
// True when the controller of some parameter (entry 0) of some block of anim has a key at t.
bool IsParamBlockKeyAtTime(Animatable* anim, TimeValue t);
// The same over the custom attributes of anim.
bool IsCustAttribKeyAtTime(Animatable* anim, TimeValue t);

// Over the tree, depth first (sub-animatables, custom attributes, then anim itself when it has keys): with all,
// every key; otherwise the key at t.
void DeleteKeysRecursive(Animatable* anim, TimeValue t, bool all);
// The same on the controller (entry 0) of every parameter of every block of anim.
void DeleteParamBlockKeys(Animatable* anim, TimeValue t, bool all);
// The same over the custom attributes of anim.
void DeleteCustAttribKeys(Animatable* anim, TimeValue t, bool all);
// DeleteKeyAtTime(t) / DeleteKeys(flags) on the parameter's controller when it has one.
void DeleteParamKeyAtTime(IParamBlock2* pb, ParamID id, int tabIndex, TimeValue t);
void DeleteParamKeys(IParamBlock2* pb, ParamID id, int tabIndex, DWORD flags);

// ---------------------------------------------------------------- properties
void AppendAnimProperty(Animatable* anim, AnimProperty* prop);
// Removes every entry equal to prop (scanning from the end); prop is deleted once when an entry goes, unless it
// says DontDelete. True when an entry was removed.
bool RemoveAnimProperty(Animatable* anim, AnimProperty* prop);
// Removes the first property with that id, deleting it unless DontDelete. True when found.
bool DeleteAnimPropertyById(Animatable* anim, DWORD id);
// The first property with that id, or null.
AnimProperty* FindAnimProperty(Animatable* anim, DWORD id);
// Appends every property with that id, in list order.
void CollectAnimPropertiesById(Animatable* anim, DWORD id, Tab<AnimProperty*>& props);

// ---------------------------------------------------------------- controllers and parameters
// The active entry of a list controller (when its index is valid), else the controller itself; null for null.
Control* GetActiveListController(Control* ctrl);
bool IsListController(Animatable* anim);
// True when anim is a controller (answers GetInterface(I_CONTROL)).
bool IsControlAnim(Animatable* anim);
// The lock of its locked-track interface (the host's override honoured); false without one.
bool IsAnimLocked(Animatable* anim);
// Shows or hides a parameter in the track view (the definition's invisible flag, shared by every block of the
// descriptor).
void SetParamVisible(IParamBlock2* pb, ParamID id, bool visible);

// ---------------------------------------------------------------- defaults
// Every parameter of every block of anim back to its default at t: float, angle, percentage, world; int, bool,
// index; point3 when it has a default; every entry of their tabs. Colours and other types are left alone.
void ResetParamBlockDefaults(Animatable* anim, TimeValue t);
// ResetParamBlockDefaults on every custom attribute of anim.
void ResetCustAttribDefaults(Animatable* anim, TimeValue t);

// ---------------------------------------------------------------- scripts and undo
// The script path of sub-animatable i of owner: the owner's path, "." and the track's name (quoted when it is not
// a plain identifier, with any quote inside escaped so that no name can change the statement). With i < 0 the
// owner's path alone; the empty text for a null owner.
MSTR GetSubAnimScriptPath(Animatable* owner, int i);
// True for an integer or float script value.
bool IsNumber(const OrvaneSDK::Script::Value& v);
// True while the host's undo system restores or redoes.
bool IsHoldRestoring();
