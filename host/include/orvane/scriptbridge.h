// The bridge between OrvaneScript and host objects: script values for animatables, nodes, sub-animatables and
// published interfaces; conversions between script values and FPValues; script paths of objects; class
// constructors by script name; and the scene primitives (delete, select, undo, renderViewport ...).
//
// Property access on a host object (obj.name) looks, in this order, at
//   1. the properties of its kind (a node's name, pos, rotation, scale, transform, parent, children, controller,
//      baseObject, modifiers, wirecolor, isSelected, isHidden, handle; a controller's value and keys; a
//      sub-animatable's value, controller, object, keys, name),
//   2. its published interfaces (by interface name, then their properties and functions),
//   3. the parameters of its parameter blocks by internal name (angles in degrees, percentages x100, indices
//      1-based, tabs as indexable arrays),
//   4. its sub-animatables by name (blanks and underscores alike),
//   5. for a node, then its base object, its modifiers by name and its transform controller.
// An unknown name is the engine's "-- Unknown property" error.
#pragma once

#include <orvane/fpublish.h>
#include <orvane/scriptengine.h>

#include <string>

class INode;
class ClassDesc;

namespace OrvaneSDK::ScriptBridge {

using Script::Args;
using Script::Engine;
using Script::Value;

// ---------------------------------------------------------------- installation
// Makes an engine work with the scene: the scene's time, animate mode and undo (InstallSceneScriptHost), $name
// paths, deferred deletions flushed after each statement, a script class for each class of the class directory,
// and the orvane command's --scene / --save hooks when nobody set them. Safe to call again (after loading a
// plug-in, to name its classes).
void Install(Engine& engine);
// Registers a script class for each class of the directory that has none yet (called by Install and whenever the
// bridge notices the directory grew).
void SyncClasses();

// ---------------------------------------------------------------- values
// A script value for an animatable: a node value for INode, else an object value; undefined for null. The value
// keeps a reference target alive while a script holds it.
Value FromAnimatable(Animatable* anim);
Value FromNode(INode* node);
// A sub-animatable of owner (0-based index): .value, .controller, .object, .keys, .name.
Value FromSubAnim(Animatable* owner, int index);
// A published interface; owner is the object carrying a mixin (null for core and static interfaces).
Value FromInterface(FPInterface* fpi, Animatable* owner = nullptr);

// The animatable of an object, node or sub-animatable value (its animatable); null for anything else and for
// deleted objects.
Animatable* ToAnimatable(const Value& v);
// The node of a node value; null for anything else and for a deleted node.
INode* ToNode(const Value& v);
// True for a node value, deleted or not (primitives that tell "not a node" from "a deleted node").
bool IsNodeValue(const Value& v);
FPInterface* ToInterface(const Value& v);
// True for a sub-animatable value (deleted or not): owner gets its owner (null once the owner is deleted), index its
// 0-based sub-animatable number and deleted whether the value stands for a deleted object.
bool ToSubAnim(const Value& v, Animatable*& owner, int& index, bool& deleted);

// ---------------------------------------------------------------- conversions
// A script value to an FPValue of a published type (the tab, _BR, _BV and _BP forms too). Indices become 0-based,
// angles radians, percentages fractions, names of enumeration enumID (of desc) codes. Raises the engine's
// conversion error ("-- Unable to convert: <value> to type: <type>") when the value does not fit.
FPValue ToFPValue(const Value& v, int type, const FPInterfaceDesc* desc = nullptr, int enumID = -1);
// An FPValue to a script value, by the value's own type (an index becomes 1-based, an angle degrees ...);
// enumeration codes become names when desc has enumeration enumID and it names the code.
Value FromFPValue(const FPValue& v, const FPInterfaceDesc* desc = nullptr, int enumID = -1);
// The converter ExecuteOrvaneScriptScript uses for its result (installed when the host library loads).
void FillFPValue(const Value& v, FPValue* out);

// ---------------------------------------------------------------- calls
// Calls a published function with script arguments: checks the count of positional arguments ("-- Argument
// count error: <fn> wanted N, got M"), converts each argument (keyword ones take their defaults), invokes and
// converts the result (OK for a void function). A dispatcher that does not know the function id is a runtime
// error naming the interface and the function.
Value CallFunction(Engine& engine, FPInterface* fpi, const FPFunctionDef& fn, Args& args);
Value GetFPProperty(Engine& engine, FPInterface* fpi, const FPPropDef& prop);
void SetFPProperty(Engine& engine, FPInterface* fpi, const FPPropDef& prop, const Value& v);

// ---------------------------------------------------------------- script paths
// The text a script uses to reach an object, which the engine reads back: "$Box01" or "$'my box'" for nodes,
// "$Box01.controller" for a transform controller, "$Box01.controller.Position.controller" for a controller
// below it, "$Box01.baseObject", "$Box01.modifiers[1]" ...; names are quoted with Script::QuoteName so that no
// character of a name can end the path early. "undefined" when the object is not reachable from the scene.
WStr ScriptPathOf(Animatable* anim);
// The path of sub-animatable i of owner (the sub-animatable value): ScriptPathOf(owner) + "." + its quoted name.
WStr SubAnimScriptPath(Animatable* owner, int index);
// A node named by a $ path: exact name, a/b hierarchy, * and ? patterns (an array then), "" the selection.
Value ResolvePath(Engine& engine, const std::wstring& path);

// ---------------------------------------------------------------- primitives of plug-ins
// Adds a global function to every engine (CreateIKFKSolver, OpenPoseManager ...). Raise errors with
// Script::RuntimeError / Args::CheckCount.
void RegisterPrimitive(const MCHAR* name, Script::PrimitiveFn fn);

}  // namespace OrvaneSDK::ScriptBridge
