// The script objects of the bridge and what its sources share.
#pragma once

#include <orvane/fpublish.h>
#include <orvane/node.h>
#include <orvane/paramblock.h>
#include <orvane/ref.h>
#include <orvane/scriptbridge.h>
#include <orvane/scriptvalue.h>

#include "../paramblock/finitenumbers.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class INode;
class INodeTab;
class Control;
class CustAttrib;

namespace OrvaneSDK::ScriptBridge::Impl {

using namespace OrvaneSDK::Script;
using namespace std::literals;

// A pointer to an animatable that a script value holds. A reference target is kept alive while held (so a value
// made by a script, e.g. a new controller, lives as long as the script keeps it) and its life token tells when it
// was deleted all the same. Other animatables are held as they are.
class AnimRef {
public:
    AnimRef() = default;
    explicit AnimRef(Animatable* anim);
    // The same for a target known as one (no type test).
    explicit AnimRef(ReferenceTarget* target);
    ~AnimRef();
    AnimRef(const AnimRef&) = delete;
    AnimRef& operator=(const AnimRef&) = delete;

    // The animatable, or null once it was deleted.
    Animatable* get() const { return target_ && (!token_ || !*token_) ? nullptr : anim_; }
    ReferenceTarget* target() const { return get() ? target_ : nullptr; }

private:
    Animatable* anim_ = nullptr;
    ReferenceTarget* target_ = nullptr;
    std::shared_ptr<ReferenceMaker*> token_;
};

// True when the animatable was deleted (gone, or flagged deleted, as nodes taken out of the scene are).
bool IsDeletedAnim(Animatable* anim);

// Names: case-insensitive, blanks and underscores alike ("Z Rotation" is Z_Rotation).
bool SameScriptName(const std::wstring& a, const std::wstring& b);
// A property name against one of the kind's own names (a literal, "pos"sv): the lengths first, so a name of
// another length costs no call, then the name as written (scripts mostly spell it as the kind does).
bool SameLengthName(const std::wstring& name, std::wstring_view own);
[[gnu::always_inline]] inline bool IsName(const std::wstring& name, std::wstring_view own)
{
    return name.size() == own.size() && SameLengthName(name, own);
}

// The script class name of an animatable's class ("Point", "Bezier_Float" ...) and of its superclass.
std::wstring ClassNameOf(Animatable* anim);
std::wstring SuperClassNameOf(SClass_ID sclass);
bool IsControllerSuperClass(SClass_ID sclass);
bool IsObjectSuperClass(SClass_ID sclass);

// ---------------------------------------------------------------- objects
// Any animatable (controllers, objects, modifiers, parameter blocks ...).
class AnimObject : public ScriptObject {
public:
    explicit AnimObject(Animatable* anim) : ref_(anim) {}
    explicit AnimObject(ReferenceTarget* target) : ref_(target) {}
    Animatable* anim() const { return ref_.get(); }

    std::wstring ClassName() const override;
    std::wstring SuperClassName() const override;
    std::wstring PrintForm() const override;
    bool IsDeleted() const override;
    bool GetProperty(Engine& engine, const std::wstring& name, Value& out) override;
    bool SetProperty(Engine& engine, const std::wstring& name, const Value& value) override;
    bool CallMethod(Engine& engine, const std::wstring& name, Args& args, Value& out) override;
    bool GetIndex(Engine& engine, const Value& index, Value& out) override;
    bool GetTrack(Engine& engine, const std::wstring& name, Value& out) override;
    bool Equals(const ScriptObject& other) const override;
    std::wstring ScriptPath() const override;

protected:
    AnimRef ref_;
};

class NodeObject : public AnimObject {
public:
    explicit NodeObject(INode* node);
    INode* node() const { return static_cast<INode*>(anim()); }

    std::wstring ClassName() const override;
    std::wstring SuperClassName() const override;
    std::wstring PrintForm() const override;
    bool IsDeleted() const override;
    bool IsNode() const override { return true; }
    bool GetProperty(Engine& engine, const std::wstring& name, Value& out) override;
    // Readers of the transform properties (transform, pos, rotation, scale).
    PropertyReader FindPropertyReader(const std::wstring& name) const override;
    bool SetProperty(Engine& engine, const std::wstring& name, const Value& value) override;
    bool CallMethod(Engine& engine, const std::wstring& name, Args& args, Value& out) override;
    bool GetTrack(Engine& engine, const std::wstring& name, Value& out) override;
};

// The values of nodes made while the current engine runs a statement: every value of a node FromNode gives until
// the statement ends shares one NodeObject, so a script that visits the same nodes again and again (`for n in
// objects do ...` at many times) makes each node's object once. The bridge's host drops them when a top-level
// statement ends, before deferred deletions are flushed: a node deleted meanwhile is held no longer than the
// statement that saw it (as a variable holding it would). Outside a run of the current engine (C++ code asking for
// a node's value), or when that engine's host is not the bridge's, every value has an object of its own, held only
// as long as the value.
void DropNodeValues();
// Lets go of the shared values of nodes that have left the scene (deleted, or taken out by an undo), so that a long
// statement (a loop that builds and deletes rigs) does not keep every node it deleted alive until it ends; values a
// script still holds keep their node as before. Called when a node is deleted and after undo, redo and reset.
void DropValuesOfRemovedNodes(INode* node = nullptr);
// Whether the engine's host is the bridge's (which ends statements with DropNodeValues).
bool EndsStatements(Engine& engine);
// The array of the values of every node of the scene below the root, depth first (`objects`). The walk is kept
// while the hierarchy stays as it was (INode::HierarchyStamp). While node values are shared, the array made last is
// handed out again when nothing holds it any more and it still is what would be made (the hierarchy unchanged since,
// the array unchanged: the same objects in the same places), so that a statement that asks for all the scene's
// nodes at many times builds the array once; it goes with the node values.
Value SceneNodes();

// Sub-animatable index of owner.
class SubAnimObject : public ScriptObject {
public:
    SubAnimObject(Animatable* owner, int index) : owner_(owner), index_(index) {}
    Animatable* owner() const { return owner_.get(); }
    int index() const { return index_; }
    // The sub-animatable itself (null when it has none, or when the owner is gone or has fewer subs now).
    Animatable* sub() const;

    std::wstring ClassName() const override { return L"SubAnim"; }
    std::wstring PrintForm() const override;
    bool IsDeleted() const override;
    bool GetProperty(Engine& engine, const std::wstring& name, Value& out) override;
    bool SetProperty(Engine& engine, const std::wstring& name, const Value& value) override;
    bool CallMethod(Engine& engine, const std::wstring& name, Args& args, Value& out) override;
    bool GetIndex(Engine& engine, const Value& index, Value& out) override;
    bool GetTrack(Engine& engine, const std::wstring& name, Value& out) override;
    bool Equals(const ScriptObject& other) const override;
    bool ConvertTo(Engine& engine, const std::wstring& className, Value& out) override;
    std::wstring ScriptPath() const override;

private:
    AnimRef owner_;
    int index_;
};

// A published interface, with the object that carries it (mixins).
class InterfaceObject : public ScriptObject {
public:
    // node: the node through which a script reached the owner (its base object's mixins); the interface goes
    // with the node when the node is deleted.
    InterfaceObject(FPInterface* fpi, Animatable* owner, INode* node = nullptr);
    FPInterface* fpi() const { return IsDeleted() ? nullptr : fpi_; }
    Animatable* owner() const { return owner_.get(); }
    INode* viaNode() const;

    std::wstring ClassName() const override { return L"Interface"; }
    std::wstring PrintForm() const override;
    bool IsDeleted() const override;
    bool GetProperty(Engine& engine, const std::wstring& name, Value& out) override;
    bool SetProperty(Engine& engine, const std::wstring& name, const Value& value) override;
    bool CallMethod(Engine& engine, const std::wstring& name, Args& args, Value& out) override;
    bool Equals(const ScriptObject& other) const override;

private:
    FPInterface* fpi_;
    AnimRef owner_;
    bool hasOwner_;
    AnimRef node_;
};

// A tab parameter of a block: indexable (1-based), walkable, with a settable count.
class ParamTabObject : public ScriptObject {
public:
    ParamTabObject(IParamBlock2* block, ParamID id) : block_(block), id_(id) {}
    std::wstring ClassName() const override { return L"ArrayParameter"; }
    std::wstring PrintForm() const override;
    bool IsDeleted() const override;
    bool GetProperty(Engine& engine, const std::wstring& name, Value& out) override;
    bool SetProperty(Engine& engine, const std::wstring& name, const Value& value) override;
    bool GetIndex(Engine& engine, const Value& index, Value& out) override;
    bool SetIndex(Engine& engine, const Value& index, const Value& value) override;
    bool Items(Engine& engine, std::vector<Value>& out) override;
    bool ConvertTo(Engine& engine, const std::wstring& className, Value& out) override;

private:
    IParamBlock2* block() const;
    AnimRef block_;
    ParamID id_;
};

// ---------------------------------------------------------------- custom attributes and sub-animatables
// Sub-animatables as scripts see them: the animatable's own (NumSubs, SubAnim, SubAnimName), then the attributes of
// its custom-attribute container, each named by its GetName. The host's own walks (NumSubs) do not see the
// attributes; code that walks both reaches them through the container.
int ScriptNumSubs(Animatable* anim);
Animatable* ScriptSubAnim(Animatable* anim, int index);
WStr ScriptSubAnimName(Animatable* anim, int index);
// Attribute i of the animatable's custom-attribute container; null without one.
CustAttrib* CustAttribOf(Animatable* anim, int index);
// The parameter of that internal name in the animatable's blocks, else in its custom attributes' blocks, with the
// block it is in; null when none has it.
const ParamDef* FindParam(Animatable* anim, const std::wstring& name, IParamBlock2*& block);
// The track of an animatable parameter found by FindParam (its block's sub-animatable), for `obj.param.controller`
// and the like; false for tab and non-animatable parameters.
bool GetParamTrack(Animatable* anim, const std::wstring& name, Value& out);

// ---------------------------------------------------------------- resolution (objects.cpp)
// The generic steps 2 to 4 of property access on an animatable: interfaces, block parameters, sub-animatables.
// via: the node through which the script reached anim (interfaces then go with the node).
bool GetGenericProperty(Engine& engine, Animatable* anim, const std::wstring& name, Value& out,
                        INode* via = nullptr);
bool SetGenericProperty(Engine& engine, Animatable* anim, const std::wstring& name, const Value& value);
bool CallGenericMethod(Engine& engine, Animatable* anim, const std::wstring& name, Args& args, Value& out);

// Controller values by superclass (float, Point3, Quat, scale as Point3, Matrix3 local). A value with an infinity or
// NaN raises "Property value takes finite numbers only: VALUE"; finite numbers past the float range are held at the
// largest float (FiniteFloat and its kin).
Value GetControllerValue(Engine& engine, Control* c);
void SetControllerValue(Engine& engine, Control* c, const Value& v);

// The numbers a script writes to a node's or a controller's property (name): an infinity or NaN raises "Property
// NAME takes finite numbers only: VALUE", as a parameter's does; a finite number past the float range is held at
// the largest float. The value's kind is checked by the caller.
[[noreturn]] void NotFiniteProperty(const std::wstring& name, const Value& v);
float FiniteFloat(const std::wstring& name, const Value& v);      // a number
::Point3 FinitePoint3(const std::wstring& name, const Value& v);  // a Point3 (or Point2, Color) value
::Quat FiniteQuat(const std::wstring& name, const Value& v);      // a Quat or EulerAngles value
void CheckFiniteMatrix(const std::wstring& name, const Value& v);  // a Matrix3 value
// x held at the float range (a double that overflows a float).
using OrvaneSDK::ParamNumbers::HeldFloat;
// a * b computed in double, each element held at the float range: the product of two finite matrices stays finite.
Matrix3 HeldProduct(const Matrix3& a, const Matrix3& b);
// Key times of an animatable as an array of times.
Value KeyTimes(Animatable* anim);

// ---------------------------------------------------------------- tracks and keys (tracks.cpp)
// The keys of a track as key objects (.time, .value, .selected, .index).
Value KeysOf(Animatable* anim);
// The track behind a node's pos/position, rotation, scale (its transform controller's sub-animatable of that
// name) and transform (the node's transform sub-animatable); false when there is none.
bool TrackOfNode(INode* n, const std::wstring& name, Value& out);
// A node's transform in the script's `in coordsys` system (world, or relative to its parent), read and set.
Matrix3 NodeTMIn(Engine& engine, INode* n, TimeValue t);
void SetNodeTMIn(Engine& engine, INode* n, TimeValue t, const Matrix3& tm);
// A sub-animatable index (0-based) from a 1-based number or a sub-animatable name (#transform).
int SubIndexOf(Animatable* anim, const Value& index);
void RegisterTrackPrimitives();

// Parameters of blocks.
Value GetParamValue(Engine& engine, IParamBlock2* pb, const ParamDef& def, int tabIndex);
void SetParamValue(Engine& engine, IParamBlock2* pb, const ParamDef& def, int tabIndex, const Value& v);
// The entry a script value makes for the parameter (a script error when it cannot be one).
PB2Value ParamValueOf(const ParamDef& def, const Value& v);
// A script error when the parameter's validator refuses a count of n: each entry the change takes out or adds is
// asked for as an empty entry; the error says what the validator takes, when it can.
void CheckTabCount(IParamBlock2* pb, const ParamDef& def, int n);
// Throws the refusal of a value pv (script value v) at tabIndex: a validator that can say what it takes has its
// rule in the message.
[[noreturn]] void Refused(IParamBlock2* pb, const ParamDef& def, int tabIndex, const PB2Value& pv, const Value& v);
Value GetParam(Engine& engine, IParamBlock2* pb, const ParamDef& def);  // a tab gives a ParamTabObject
void SetParam(Engine& engine, IParamBlock2* pb, const ParamDef& def, const Value& v);

// The base object of a node (below derived objects) and its modifiers, top first.
Animatable* BaseObjectOf(INode* node);
std::vector<Animatable*> ModifiersOf(INode* node);

// ---------------------------------------------------------------- the rest
void RegisterPrimitives();          // primitives.cpp
void RegisterClassConstructors();   // classes.cpp (SyncClasses)
void RegisterCoreInterfaceGlobals();  // install.cpp

}  // namespace OrvaneSDK::ScriptBridge::Impl
