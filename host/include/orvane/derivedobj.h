// Derived objects: an object (the object reference, possibly another derived object) with a stack of modifiers
// over it. Superclass GEN_DERIVOB_CLASS_ID.
//
// Modifier index 0 is the top of the stack, the last one applied; index NumModifiers() - 1 sits just above the
// object. Eval(t) evaluates the object, then applies each enabled modifier from the bottom up: when a modifier
// changes channels the state's object is first converted to the modifier's input type (the modifier is passed
// over when it cannot be) and, when it is still an object outside the pipeline, replaced by a working copy
// (Object::MakeShallowCopy) that the derived object owns. The validity of the result is the object's validity
// intersected with each applied modifier's LocalValidity. The result is cached until its validity runs out or
// anything in the stack changes.
//
// References: 0 is the object, 1 + i modifier i. Sub-animatables: the modifiers in stack order, then the object.
// Adding, deleting and replacing modifiers and the object are undoable.
#pragma once

#include <orvane/modifier.h>
#include <orvane/object.h>

class IDerivedObject : public Object {
public:
    SClass_ID SuperClassID() override { return GEN_DERIVOB_CLASS_ID; }

    // Inserts mod before index `before` (0: at the top; NumModifiers(): at the bottom, just above the object;
    // other values are clamped). The context is taken over (a fresh one when null). A null modifier, or one
    // already in this stack, is refused (FALSE).
    virtual BOOL AddModifier(Modifier* mod, ModContext* mc = nullptr, int before = 0) = 0;
    // Removes modifier `index` (nothing for an index out of range).
    virtual void DeleteModifier(int index = 0) = 0;
    virtual int NumModifiers() = 0;
    // Modifier `index`, or null out of range.
    virtual Modifier* GetModifier(int index) = 0;
    // Puts mod in place of modifier `index` (its context stays). FALSE out of range or for a null modifier.
    virtual BOOL SetModifier(int index, Modifier* mod) = 0;
    virtual ModContext* GetModContext(int index) = 0;
    // The index of mod in this stack, or -1.
    virtual int FindModifier(Modifier* mod) = 0;

    // The object the modifiers work on (may itself be a derived object).
    virtual Object* GetObjRef() = 0;
    // Replaces the object the modifiers work on. REF_FAIL for an object that would close a loop.
    virtual RefResult ReferenceObject(Object* pob) = 0;

    // The state with the modifiers from the bottom up to and including modIndex applied (modIndex 0: the
    // whole stack; NumModifiers(): none). node is the node being evaluated, handed to ModifyObject.
    virtual ObjectState Eval(TimeValue t, int modIndex, INode* node) = 0;
    ObjectState Eval(TimeValue t) override { return Eval(t, 0, nullptr); }
    // Drops the cached result (the next Eval runs the stack again).
    virtual void InvalidateCache() = 0;
};

// A new derived object over pob (which may be null, to be set with ReferenceObject).
IDerivedObject* CreateDerivedObject(Object* pob = nullptr);
// The derived object's class id (superclass GEN_DERIVOB_CLASS_ID).
inline constexpr Class_ID DERIVOB_CLASS_ID_PAIR{0x4F52564B, 0x44455230};

// The object at the bottom of obj's pipeline (obj itself when it is not a derived object; null for null).
Object* GetPipelineBaseObject(Object* obj);
