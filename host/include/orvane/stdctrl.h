// The stock controllers of the host: key-frame controllers (Bezier and TCB), Euler XYZ rotation, Position XYZ and
// Scale XYZ, the position/rotation/scale (PRS) transform controller, the float/position/rotation/scale list
// controllers and the position and orientation constraints. Plug-ins create them through the class directory by
// superclass and class id (or with the NewDefault*Controller functions of control.h) and reach them through the
// interfaces declared here and in control.h (IKeyControl, IEulerControl, ILockedTrack).
//
// Conventions of the key-frame controllers (see docs/controllers.md):
// - Bezier tangents are slopes in value units per tick. The out tangent points forward in time, the in tangent
//   backward: a key whose curve passes smoothly through it has intan == -outtan. The handles sit at
//   (t + outLength * dt, v + outtan * outLength * dt) and (t - inLength * dt, v + intan * inLength * dt), dt being
//   the time to the neighbouring key; lengths are fractions of dt (clamped to 0..1 when evaluated).
// - Tangent types other than BEZKEY_USER are recomputed whenever keys change; GetKey reports the computed values.
// - TCB keys: tension, continuity and bias in -1..1 (0 = Catmull-Rom), ease in/out in 0..1.
// - TCB rotation keys hold the rotation from the previous key (the first key: from the identity) as an angle-axis
//   value, so a key may turn more than half a revolution.
#pragma once

#include <orvane/control.h>

class INode;
class IParamBlock2;

// ---------------------------------------------------------------- class ids
inline constexpr Class_ID TCB_FLOAT_CLASS_ID(0x442311, 0);
inline constexpr Class_ID TCB_POSITION_CLASS_ID(0x442312, 0);
inline constexpr Class_ID TCB_ROTATION_CLASS_ID(0x442313, 0);
inline constexpr Class_ID TCB_SCALE_CLASS_ID(0x442315, 0);
inline constexpr Class_ID IPOS_CONTROL_CLASS_ID(0x118F7E02, 0xFFEE238A);    // Position XYZ
inline constexpr Class_ID ISCALE_CONTROL_CLASS_ID(0x118F7C01, 0xFEEE238B);  // Scale XYZ
inline constexpr Class_ID FLOATLIST_CONTROL_CLASS_ID(0x4B4B1000, 0);
inline constexpr Class_ID POSLIST_CONTROL_CLASS_ID(0x4B4B1002, 0);
inline constexpr Class_ID ROTLIST_CONTROL_CLASS_ID(0x4B4B1003, 0);
inline constexpr Class_ID SCALELIST_CONTROL_CLASS_ID(0x4B4B1004, 0);
inline constexpr Class_ID POSITION_CONSTRAINT_CLASS_ID(0x2019, 0);
inline constexpr Class_ID ORIENTATION_CONSTRAINT_CLASS_ID(0x2020, 0);

// ---------------------------------------------------------------- list controllers
inline constexpr Interface_ID LIST_CONTROLLER_INTERFACE(0x444E7687, 0x722E6E36);

// The list interface of the list controllers (GetInterface(LIST_CONTROLLER_INTERFACE)).
//
// A list holds entries 0..count-1, each a controller of the list's superclass with a name and a weight (the list's
// parameter block 0, parameter 0 "weights", one float per entry, 1.0 = full weight; animatable). The entries are
// the list's sub-animatables 0..count-1; sub-animatable count is the empty "Available" slot (assigning a controller
// to it appends an entry) and count + 1 the weights block.
//
// Blending: a float list is the weighted sum of its entries. Position, rotation and scale lists apply their entries
// one after the other, each scaled by its weight, entry 0 first (outermost): a later rotation entry turns in the
// frame the earlier ones leave. SetValue goes to the active entry, solved so that the list as a whole takes the
// value given (absolute) or passed through (relative).
//
// Every edit is undoable and notifies dependents; indices out of range are refused (FALSE, -1 or nothing).
class IListControl : public BaseInterface {
public:
    Interface_ID GetID() override { return LIST_CONTROLLER_INTERFACE; }

    virtual int GetCount() = 0;
    virtual int GetActive() = 0;
    virtual void SetActive(int index) = 0;
    virtual MSTR GetName(int index) = 0;
    virtual void SetName(int index, const MSTR& name) = 0;
    virtual Control* GetSubCtrl(int index) = 0;
    // Replaces entry index (index == count appends). The controller must be of the list's superclass.
    virtual BOOL SetSubCtrl(int index, Control* ctrl) = 0;
    // Appends an entry (weight 1.0); answers its index, or -1 when refused.
    virtual int AppendItem(Control* ctrl, const MSTR& name = MSTR()) = 0;
    // Deletes an entry; the last entry of a list is never deleted.
    virtual BOOL DeleteItem(int index) = 0;
    virtual float GetSubCtrlWeight(int index, TimeValue t = 0) = 0;
    virtual void SetSubCtrlWeight(int index, TimeValue t, float weight) = 0;
};

inline IListControl* GetIListControlInterface(Animatable* anim) {
    return anim ? static_cast<IListControl*>(anim->GetInterface(LIST_CONTROLLER_INTERFACE)) : nullptr;
}

// ---------------------------------------------------------------- constraints
inline constexpr Interface_ID POS_CONSTRAINT_INTERFACE(0x32040779, 0x794A1278);
inline constexpr Interface_ID ORIENT_CONSTRAINT_INTERFACE(0x71E2231B, 0x72522AB2);

// The targets of a position or orientation constraint. Weights are percentages as the user sees them; the blend
// uses them normalised by their sum (a sum of zero leaves the controlled object where its parent puts it).
class IConstraintTargets : public BaseInterface {
public:
    virtual int GetNumTargets() = 0;
    virtual INode* GetNode(int index) = 0;
    virtual float GetTargetWeight(int index, TimeValue t = 0) = 0;
    virtual BOOL SetTargetWeight(int index, float weight, TimeValue t = 0) = 0;
    // Adds a target; refused (FALSE) for null, for a node already among the targets and for one whose transform
    // depends on the constrained object (a dependency loop).
    virtual BOOL AppendTarget(INode* target, float weight = 50.0f) = 0;
    virtual BOOL DeleteTarget(int index) = 0;
    // Relative: the controlled object keeps the offset it had from the blend of its targets when it was set.
    virtual BOOL GetRelative() = 0;
    virtual void SetRelative(BOOL relative) = 0;
};

class IPosConstraint : public IConstraintTargets {
public:
    Interface_ID GetID() override { return POS_CONSTRAINT_INTERFACE; }
};

class IOrientConstraint : public IConstraintTargets {
public:
    Interface_ID GetID() override { return ORIENT_CONSTRAINT_INTERFACE; }
};

inline IPosConstraint* GetPosConstraintInterface(Animatable* anim) {
    return anim ? static_cast<IPosConstraint*>(anim->GetInterface(POS_CONSTRAINT_INTERFACE)) : nullptr;
}
inline IOrientConstraint* GetOrientConstraintInterface(Animatable* anim) {
    return anim ? static_cast<IOrientConstraint*>(anim->GetInterface(ORIENT_CONSTRAINT_INTERFACE)) : nullptr;
}

namespace OrvaneSDK {
// The tangent type new keys of Bezier controllers get (in and out); BEZKEY_AUTO at start.
int GetDefaultTangentType();
void SetDefaultTangentType(int type);
}  // namespace OrvaneSDK
