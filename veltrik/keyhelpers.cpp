/*
 * Walks an animatable's parameter blocks, custom attributes and sub-animatables to add, find and
 * delete keys or reset values, and wraps small operations on property lists, controllers,
 * parameter flags and script paths. ForEachCustAttrib and ForEachParam do the walking. The custom
 * attribute functions pass each attribute, itself an animatable with blocks, to the parameter
 * block function of the same purpose. Deletion differs: it sends attributes back through
 * DeleteKeysRecursive, so their own sub-animatables are covered too.
 */
#include "keyhelpers.h"

#include <orvane/control.h>
#include <orvane/custattrib.h>
#include <orvane/hold.h>
#include <orvane/scriptbridge.h>
#include <orvane/scriptvalue.h>
#include <orvane/stdctrl.h>

#include <cwctype>

namespace {

// Calls fn on every custom attribute of anim.
template <class Fn>
void ForEachCustAttrib(Animatable* anim, Fn fn)
{
    ICustAttribContainer* cc = anim ? anim->GetCustAttribContainer() : nullptr;
    if (!cc)
        return;
    for (int i = 0; i < cc->GetNumCustAttribs(); ++i)
        if (CustAttrib* ca = cc->GetCustAttrib(i))
            fn(ca);
}

// Calls fn(block, parameter definition) for every parameter of every block of anim.
template <class Fn>
void ForEachParam(Animatable* anim, Fn fn)
{
    if (!anim)
        return;
    for (int b = 0; b < anim->NumParamBlocks(); ++b) {
        IParamBlock2* pb = anim->GetParamBlock(b);
        // An empty block slot is skipped, not taken as the end, so later blocks are still visited.
        if (!pb)
            continue;
        for (int k = 0; k < pb->NumParams(); ++k) {
            // Blocks are walked by index but addressed by ID, and the two need not agree, so fn
            // gets the ID.
            const ParamID id = pb->IndextoID(k);
            fn(pb, id, pb->GetParamDef(id));
        }
    }
}

// The default controller that a parameter of this type takes for a key, or null.
Control* NewParamController(int type)
{
    // Masking out TYPE_TAB makes a tab choose by its element type: TYPE_FLOAT | TYPE_TAB lands on
    // the TYPE_FLOAT case.
    switch (type & ~TYPE_TAB) {
    case TYPE_POINT3:
        return NewDefaultPoint3Controller();
    case TYPE_FLOAT:
    case TYPE_INT:
    case TYPE_BOOL:
    case TYPE_ANGLE:
    case TYPE_PCNT_FRAC:
    case TYPE_WORLD:
    case TYPE_INDEX:
        return NewDefaultFloatController();
    default:
        return nullptr;
    }
}

}  // namespace

// ================================================================ keys

void AddParamKey(IParamBlock2* pb, ParamID id, int tabIndex, TimeValue t, DWORD flags)
{
    // An ID the block doesn't have is turned away here, before it can reach GetParamDef below.
    if (!pb || pb->IDtoIndex(id) < 0)
        return;
    Control* c = pb->GetControllerByID(id, tabIndex);
    if (!c) {
        const ParamDef& def = pb->GetParamDef(id);
        if (!(def.flags & P_ANIMATABLE))
            return;
        Control* made = NewParamController(def.type);
        if (!made)
            return;
        // A parameter that is not a tab has a single entry, so the new controller goes to 0
        // whatever tabIndex says.
        const int entry = (def.type & TYPE_TAB) ? tabIndex : 0;
        if (!pb->SetControllerByID(id, entry, made, TRUE)) {
            // The block did not take the controller, so it is still ours to dispose of.
            made->MaybeAutoDelete();
            return;
        }
        // The key goes on the controller the block now reports for the entry, which is fetched
        // again instead of assuming it is the one just made.
        c = pb->GetControllerByID(id, entry);
    }
    if (c)
        c->AddNewKey(t, flags);
}

void AddParamBlockKeys(Animatable* anim, TimeValue t)
{
    if (!anim)
        return;
    // Animate mode lasts as long as this object and is put back on leaving the function.
    OrvaneSDK::AnimateScope animate(true);
    ForEachParam(anim, [t](IParamBlock2* pb, ParamID id, const ParamDef& def) {
        // An empty tab counts 0 and gets no key; a tab of 3 gets keys on entries 0, 1 and 2.
        const int n = (def.type & TYPE_TAB) ? pb->Count(id) : 1;
        for (int k = 0; k < n; ++k)
            AddParamKey(pb, id, k, t, 0);
    });
}

void AddCustAttribKeys(Animatable* anim, TimeValue t)
{
    ForEachCustAttrib(anim, [t](CustAttrib* ca) { AddParamBlockKeys(ca, t); });
}

bool IsParamBlockKeyAtTime(Animatable* anim, TimeValue t)
{
    bool found = false;
    ForEachParam(anim, [&](IParamBlock2* pb, ParamID id, const ParamDef&) {
        // ForEachParam cannot be stopped early, so after the first hit the remaining parameters
        // are passed over without a controller lookup.
        if (!found)
            if (Control* c = pb->GetControllerByID(id, 0))
                found = c->IsKeyAtTime(t, 0) != FALSE;
    });
    return found;
}

bool IsCustAttribKeyAtTime(Animatable* anim, TimeValue t)
{
    bool found = false;
    ForEachCustAttrib(anim, [&](CustAttrib* ca) { found = found || IsParamBlockKeyAtTime(ca, t); });
    return found;
}

bool IsKeyAtTimeRecursive(Animatable* anim, TimeValue t)
{
    if (!anim)
        return false;
    // Null sub-animatables need no test here, because the recursive call answers false for them.
    for (int i = 0; i < anim->NumSubs(); ++i)
        if (IsKeyAtTimeRecursive(anim->SubAnim(i), t))
            return true;
    if (IsCustAttribKeyAtTime(anim, t))
        return true;
    return anim->NumKeys() > 0 && anim->IsKeyAtTime(t, KEYAT_POSITION | KEYAT_ROTATION | KEYAT_SCALE);
}

namespace {

// With all set, t plays no part.
void DeleteTrackKeys(Animatable* anim, TimeValue t, bool all)
{
    if (all)
        anim->DeleteKeys(TRACK_DOALL);
    else
        anim->DeleteKeyAtTime(t);
}

}  // namespace

void DeleteKeysRecursive(Animatable* anim, TimeValue t, bool all)
{
    if (!anim)
        return;
    for (int i = 0; i < anim->NumSubs(); ++i)
        DeleteKeysRecursive(anim->SubAnim(i), t, all);
    // The two functions call each other: every attribute comes back through DeleteKeysRecursive as
    // the root of its own tree.
    DeleteCustAttribKeys(anim, t, all);
    if (anim->NumKeys() > 0)
        DeleteTrackKeys(anim, t, all);
}

void DeleteParamBlockKeys(Animatable* anim, TimeValue t, bool all)
{
    ForEachParam(anim, [t, all](IParamBlock2* pb, ParamID id, const ParamDef&) {
        if (Control* c = pb->GetControllerByID(id, 0))
            DeleteTrackKeys(c, t, all);
    });
}

void DeleteCustAttribKeys(Animatable* anim, TimeValue t, bool all)
{
    ForEachCustAttrib(anim, [t, all](CustAttrib* ca) { DeleteKeysRecursive(ca, t, all); });
}

void DeleteParamKeyAtTime(IParamBlock2* pb, ParamID id, int tabIndex, TimeValue t)
{
    // The conditional takes the whole && expression as its test, so a null block or unknown ID
    // yields a null controller and nothing is deleted.
    if (Control* c = pb && pb->IDtoIndex(id) >= 0 ? pb->GetControllerByID(id, tabIndex) : nullptr)
        c->DeleteKeyAtTime(t);
}

void DeleteParamKeys(IParamBlock2* pb, ParamID id, int tabIndex, DWORD flags)
{
    if (Control* c = pb && pb->IDtoIndex(id) >= 0 ? pb->GetControllerByID(id, tabIndex) : nullptr)
        c->DeleteKeys(flags);
}

// ================================================================ properties

void AppendAnimProperty(Animatable* anim, AnimProperty* prop)
{
    if (anim && prop)
        anim->aprops.Append(prop);
}

bool RemoveAnimProperty(Animatable* anim, AnimProperty* prop)
{
    if (!anim || !prop)
        return false;
    AnimPropertyList& list = anim->aprops;
    bool removed = false;
    // Going backwards keeps the indices still to be visited valid after a deletion. With prop at 1
    // and 3 of four entries, removing 3 leaves 1 where it was.
    for (int i = list.Count() - 1; i >= 0; --i)
        if (list[i] == prop) {
            list.Delete(i, 1);
            removed = true;
        }
    // Deleting waits until the scan is over, so duplicates cannot free prop twice and no entry is
    // left pointing to it. A prop that was not in the list is not deleted and stays with the
    // caller.
    if (removed && !prop->DontDelete())
        delete prop;
    return removed;
}

bool DeleteAnimPropertyById(Animatable* anim, DWORD id)
{
    if (!anim)
        return false;
    const int i = anim->aprops.FindProperty(id);
    if (i < 0)
        return false;
    anim->aprops.DeleteProperty(i);
    return true;
}

AnimProperty* FindAnimProperty(Animatable* anim, DWORD id)
{
    if (!anim)
        return nullptr;
    const int i = anim->aprops.FindProperty(id);
    return i < 0 ? nullptr : anim->aprops[i];
}

void CollectAnimPropertiesById(Animatable* anim, DWORD id, Tab<AnimProperty*>& props)
{
    if (!anim)
        return;
    // Matches are added after whatever props already holds; it is not cleared first.
    for (AnimProperty* p : anim->aprops)
        if (p && p->ID() == id)
            props.Append(p);
}

// ================================================================ controllers and parameters

Control* GetActiveListController(Control* ctrl)
{
    IListControl* list = GetIListControlInterface(ctrl);
    if (!list)
        return ctrl;
    const int active = list->GetActive();
    // With three entries, indices 0 to 2 pass; -1 or 3 gives back the list controller itself.
    if (active < 0 || active >= list->GetCount())
        return ctrl;
    return list->GetSubCtrl(active);
}

bool IsListController(Animatable* anim) { return GetIListControlInterface(anim) != nullptr; }

bool IsControlAnim(Animatable* anim) { return anim && anim->GetInterface(I_CONTROL) != nullptr; }

bool IsAnimLocked(Animatable* anim)
{
    ILockedTrack* lock = GetLockedTrackInterface(anim);
    return lock && lock->GetLocked(true);
}

void SetParamVisible(IParamBlock2* pb, ParamID id, bool visible)
{
    if (!pb || pb->IDtoIndex(id) < 0)
        return;
    // The definition is taken by reference, so the change lands in the block's descriptor; a copy
    // would lose it. Only the one bit is touched and the other flags stay.
    ParamDef& def = pb->GetParamDef(id);
    if (visible)
        def.flags &= ~P_INVISIBLE;
    else
        def.flags |= P_INVISIBLE;
}

// ================================================================ defaults

void ResetParamBlockDefaults(Animatable* anim, TimeValue t)
{
    ForEachParam(anim, [t](IParamBlock2* pb, ParamID id, const ParamDef& def) {
        const bool tab = (def.type & TYPE_TAB) != 0;
        const int n = tab ? pb->Count(id) : 1;
        // The case decides which member of the default is read, f, i or p, and so the type of
        // value handed to SetValue. A tab has one default, written to each of its entries.
        switch (def.type & ~TYPE_TAB) {
        case TYPE_FLOAT:
        case TYPE_ANGLE:
        case TYPE_PCNT_FRAC:
        case TYPE_WORLD:
            for (int k = 0; k < n; ++k)
                pb->SetValue(id, t, def.def.f, k);
            break;
        case TYPE_INT:
        case TYPE_BOOL:
        case TYPE_INDEX:
            for (int k = 0; k < n; ++k)
                pb->SetValue(id, t, def.def.i, k);
            break;
        case TYPE_POINT3:
            if (def.has_default)
                for (int k = 0; k < n; ++k)
                    pb->SetValue(id, t, def.def.p, k);
            break;
        default:
            break;
        }
    });
}

void ResetCustAttribDefaults(Animatable* anim, TimeValue t)
{
    ForEachCustAttrib(anim, [t](CustAttrib* ca) { ResetParamBlockDefaults(ca, t); });
}

// ================================================================ scripts and undo

MSTR GetSubAnimScriptPath(Animatable* owner, int i)
{
    if (!owner)
        return MSTR();
    MSTR path = OrvaneSDK::ScriptBridge::ScriptPathOf(owner);
    // A negative index asks for the owner itself, so this returns before SubAnimName is given an
    // invalid index.
    if (i < 0)
        return path;
    path += L".";
    path += OrvaneSDK::Script::QuoteName(owner->SubAnimName(i));
    return path;
}

bool IsNumber(const OrvaneSDK::Script::Value& v) { return v.IsNumber(); }

// Undo and redo are reported separately by the hold, so both are asked.
bool IsHoldRestoring() { return theHold.Restoring() || theHold.Redoing(); }
