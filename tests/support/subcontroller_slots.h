// Sub-controller slots of the classes in the class directory, for the table tests of scene loading; header only.
//
// A slot is a reference of an object that holds a sub-controller: a sub-animatable that takes a controller
// (CanAssignController) and lives in a reference (SubNumToRefNum), or a reference that holds a controller in a
// fresh instance. Every class is made once (Create(FALSE); a slot that grows, as a list's "Available", is given one
// entry first), and its slots are checked, and those of the parameter blocks it keeps (their slots depend on the
// owner). For each slot a file holds the instance, what it references and one object of each kind below, all as
// roots; the slot is pointed in turn at each kind. The judge of what a slot may hold is assigning a controller
// there on another fresh instance: the file must load when AssignController takes that kind into that reference
// (for a reference that is no sub-animatable: a controller of the superclass it held), and be refused whole,
// naming the object and the reference, otherwise. What loads is evaluated at once, so that the sanitizer sees every
// value read into its place.
#pragma once

#include "keep_alive.h"
#include "scene_bytes.h"

#include <orvane/classdir.h>
#include <orvane/control.h>
#include <orvane/matrix3.h>
#include <orvane/paramblock.h>
#include <orvane/quat.h>
#include <orvane/scenefile.h>
#include <orvane/stdobjects.h>

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace subslots {

// The kinds of object a slot is pointed at.
struct Kind {
    const char* name;
    ReferenceTarget* (*make)();
};

inline const std::vector<Kind>& Kinds()
{
    static const std::vector<Kind> kinds = {
        {"float controller", [] { return static_cast<ReferenceTarget*>(NewDefaultFloatController()); }},
        {"point3 controller", [] { return static_cast<ReferenceTarget*>(NewDefaultPoint3Controller()); }},
        {"position controller", [] { return static_cast<ReferenceTarget*>(NewDefaultPositionController()); }},
        {"rotation controller", [] { return static_cast<ReferenceTarget*>(NewDefaultRotationController()); }},
        {"scale controller", [] { return static_cast<ReferenceTarget*>(NewDefaultScaleController()); }},
        {"transform controller", [] { return static_cast<ReferenceTarget*>(NewDefaultMatrix3Controller()); }},
        {"point helper (no controller)",
         [] { return static_cast<ReferenceTarget*>(CreateInstance(HELPER_CLASS_ID, POINTHELP_CLASS_ID)); }},
    };
    return kinds;
}

inline std::string Text(const std::wstring& s) { return QString::fromStdWString(s).toStdString(); }

inline std::string ClassName(ClassDesc* cd) { return Text(cd->ClassName() ? cd->ClassName() : L"?"); }

// A new instance of the class as a reference target, or null (then nothing is left behind).
inline ReferenceTarget* Make(ClassDesc* cd)
{
    Animatable* a = cd->Create(FALSE);
    if (a && !a->IsRefTarget()) {
        a->DeleteThis();
        return nullptr;
    }
    return static_cast<ReferenceTarget*>(a);
}

// The object a path of references leads to from root (root itself for an empty path).
inline ReferenceTarget* Follow(ReferenceTarget* root, const std::vector<int>& path)
{
    ReferenceTarget* at = root;
    for (int k : path) {
        if (!at || k >= at->NumRefs())
            return nullptr;
        at = at->GetReference(k);
    }
    return at;
}

inline bool IsBlock(ReferenceTarget* t)
{
    return t && (t->SuperClassID() == PARAMETER_BLOCK_CLASS_ID || t->SuperClassID() == PARAMETER_BLOCK2_CLASS_ID);
}

// One slot: reference `ref` of the object at `path`; `sub` the sub-animatable it holds (-1: none, then `held` is
// the controller superclass the fresh instance keeps there).
struct Slot {
    std::vector<int> path;
    int ref = -1;
    int sub = -1;
    SClass_ID held = 0;
};

// The slots of the object at path under root.
inline void CollectSlots(ReferenceTarget* root, const std::vector<int>& path, std::vector<Slot>& out)
{
    ReferenceTarget* t = Follow(root, path);
    if (!t)
        return;
    std::set<int> refs;
    for (int s = 0; s < t->NumSubs(); ++s) {
        if (!t->CanAssignController(s))
            continue;
        const int k = t->SubNumToRefNum(s);
        if (k < 0 || k >= t->NumRefs() || t->RemapRefOnLoad(k) != k || !refs.insert(k).second)
            continue;
        out.push_back({path, k, s, 0});
    }
    for (int k = 0; k < t->NumRefs(); ++k) {
        auto* c = dynamic_cast<Control*>(t->GetReference(k));
        if (!c || refs.count(k) || t->RemapRefOnLoad(k) != k)
            continue;
        out.push_back({path, k, -1, c->SuperClassID()});
    }
}

// Gives a new object the entries its slots grow by: a sub-animatable that takes a controller but has no reference
// yet (a list's "Available") is assigned the first kind it takes, once, so that the entry made is a slot too.
inline void Grow(ReferenceTarget* t)
{
    const int n = t->NumSubs();
    for (int s = 0; s < n; ++s) {
        const int k = t->SubNumToRefNum(s);
        if (!t->CanAssignController(s) || (k >= 0 && k < t->NumRefs()))
            continue;
        for (const Kind& kind : Kinds()) {
            ReferenceTarget* made = kind.make();
            testsupport::Keep keepMade(made);
            if (t->AssignController(made, s))
                return;
        }
    }
}

// A new object of the class, grown, or null.
inline ReferenceTarget* MakeGrown(ClassDesc* cd)
{
    ReferenceTarget* t = Make(cd);
    if (t)
        Grow(t);
    return t;
}

// Makes a new object to check (null when there is none).
using Maker = std::function<ReferenceTarget*()>;

// Whether the slot takes an object of the kind: assigning one there on a fresh instance.
inline bool Takes(const Maker& make, const Slot& slot, const Kind& kind)
{
    ReferenceTarget* probe = make();
    if (!probe)
        return false;
    testsupport::Keep keepProbe(probe);
    ReferenceTarget* made = kind.make();
    if (!made)
        return false;
    testsupport::Keep keepMade(made);
    if (slot.sub < 0)
        return dynamic_cast<Control*>(made) && made->SuperClassID() == slot.held;
    ReferenceTarget* owner = Follow(probe, slot.path);
    return owner && owner->AssignController(made, slot.sub) != FALSE && owner->GetReference(slot.ref) == made;
}

// Reads what a loaded object gives, into places of the size its value type has, so that the sanitizer sees a
// sub-controller's value that does not fit.
inline void Evaluate(ReferenceTarget* t)
{
    for (TimeValue time : {TimeValue(0), TimeValue(4800)}) {
        if (auto* c = dynamic_cast<Control*>(t)) {
            Interval valid = FOREVER;
            switch (c->SuperClassID()) {
            case CTRL_FLOAT_CLASS_ID: {
                float v = 0.0f;
                c->GetValue(time, &v, valid, CTRL_ABSOLUTE);
                break;
            }
            case CTRL_POINT3_CLASS_ID:
            case CTRL_POSITION_CLASS_ID: {
                Point3 v;
                c->GetValue(time, &v, valid, CTRL_ABSOLUTE);
                break;
            }
            case CTRL_ROTATION_CLASS_ID: {
                Quat v;
                c->GetValue(time, &v, valid, CTRL_ABSOLUTE);
                break;
            }
            case CTRL_SCALE_CLASS_ID: {
                ScaleValue v;
                c->GetValue(time, &v, valid, CTRL_ABSOLUTE);
                break;
            }
            default:
                break;
            }
            const SClass_ID sc = c->SuperClassID();
            if (sc == CTRL_POSITION_CLASS_ID || sc == CTRL_ROTATION_CLASS_ID || sc == CTRL_SCALE_CLASS_ID ||
                sc == CTRL_MATRIX3_CLASS_ID) {
                Matrix3 m;
                c->GetValue(time, &m, valid, CTRL_RELATIVE);
            }
        } else if (auto* pb = dynamic_cast<IParamBlock*>(t)) {
            for (int i = 0; i < pb->NumParams(); ++i) {
                Interval valid = FOREVER;
                Point3 p;
                float f = 0.0f;
                int n = 0;
                pb->GetValue(i, time, p, valid);
                pb->GetValue(i, time, f, valid);
                pb->GetValue(i, time, n, valid);
            }
        }
    }
}

// The object number of every root of a file, in root order (loading it); empty when it does not load.
inline std::vector<int> RootNumbers(const scenebytes::Bytes& bytes)
{
    OrvaneSDK::SceneLoadResult loaded;
    std::wstring error;
    std::vector<int> out;
    if (!OrvaneSDK::LoadSceneFromBytes(bytes.data(), bytes.size(), loaded, error)) {
        ADD_FAILURE() << "the untouched file does not load: " << Text(error);
        return out;
    }
    for (ReferenceTarget* r : loaded.roots)
        out.push_back(static_cast<int>(std::find(loaded.objects.begin(), loaded.objects.end(), r) -
                                       loaded.objects.begin()));
    OrvaneSDK::DiscardLoadedScene(loaded);
    return out;
}

// Checks every slot of an object that make gives (and of the blocks it keeps) against every kind, with a test
// failure for each file that loads where it must be refused or the other way round. label names the object in
// failures. Answers the number of slots checked.
inline int CheckObject(const std::string& label, const Maker& make)
{
    ReferenceTarget* root = make();
    if (!root)
        return 0;
    testsupport::Keep keepRoot(root);
    std::vector<Slot> found;
    CollectSlots(root, {}, found);
    for (int k = 0; k < root->NumRefs(); ++k)
        if (IsBlock(root->GetReference(k)))
            CollectSlots(root, {k}, found);
    if (found.empty())
        return 0;

    // The file: the instance, what each object of a slot references (so that re-pointing a slot leaves nothing
    // without an owner) and one object of each kind.
    std::vector<ReferenceTarget*> roots = {root};
    auto addRoot = [&roots](ReferenceTarget* r) {
        if (r && std::find(roots.begin(), roots.end(), r) == roots.end())
            roots.push_back(r);
    };
    for (const Slot& slot : found)
        if (ReferenceTarget* owner = Follow(root, slot.path))
            for (int k = 0; k < owner->NumRefs(); ++k)
                addRoot(owner->GetReference(k));
    const size_t firstKind = roots.size();
    std::vector<std::unique_ptr<testsupport::Keep>> keepKinds;
    for (const Kind& kind : Kinds()) {
        ReferenceTarget* made = kind.make();
        if (!made) {
            ADD_FAILURE() << "cannot make a " << kind.name;
            return 0;
        }
        keepKinds.push_back(std::make_unique<testsupport::Keep>(made));
        roots.push_back(made);
    }
    scenebytes::Bytes good;
    std::wstring error;
    if (!OrvaneSDK::SaveSceneToBytes(roots, good, error)) {
        ADD_FAILURE() << label << ": cannot save: " << Text(error);
        return 0;
    }
    const std::vector<int> numbers = RootNumbers(good);
    if (numbers.size() != roots.size())
        return 0;
    const std::vector<scenebytes::ObjectRecord> records = scenebytes::Objects(good);

    int checked = 0;
    for (const Slot& slot : found) {
        // The object number of the slot's owner: the instance, or the block its reference holds.
        int owner = numbers[0];
        for (int k : slot.path) {
            const scenebytes::ObjectRecord& rec = records[static_cast<size_t>(owner)];
            owner = k < rec.refCount ? static_cast<int>(scenebytes::U32(good, rec.refsAt + 4 * size_t(k))) : -1;
            if (owner < 0)
                break;
        }
        if (owner < 0)
            continue;
        ++checked;
        for (size_t n = 0; n < Kinds().size(); ++n) {
            const Kind& kind = Kinds()[n];
            const int target = numbers[firstKind + n];
            std::string what = label;
            for (int k : slot.path)
                what += ", its block on reference " + std::to_string(k);
            what += ", reference " + std::to_string(slot.ref) + " on a " + kind.name;
            SCOPED_TRACE(what);
            scenebytes::Bytes bytes = good;
            if (!scenebytes::SetLink(bytes, records[static_cast<size_t>(owner)], slot.ref, target)) {
                ADD_FAILURE() << "the file has no such reference";
                continue;
            }
            scenebytes::Reseal(bytes);
            const bool takes = Takes(make, slot, kind);
            OrvaneSDK::SceneLoadResult loaded;
            error.clear();
            const bool ok = OrvaneSDK::LoadSceneFromBytes(bytes.data(), bytes.size(), loaded, error);
            if (ok) {
                EXPECT_TRUE(takes) << "a file that links what the slot does not take loads";
                if (takes) {
                    Evaluate(loaded.objects[static_cast<size_t>(numbers[0])]);
                    Evaluate(loaded.objects[static_cast<size_t>(owner)]);
                }
                OrvaneSDK::DiscardLoadedScene(loaded);
            } else {
                EXPECT_FALSE(takes) << "a file that links what the slot takes is refused: " << Text(error);
                const std::wstring names = L"object " + std::to_wstring(owner) + L" ";
                const std::wstring ref = L"reference " + std::to_wstring(slot.ref);
                EXPECT_TRUE(error.find(names) != std::wstring::npos && error.find(ref) != std::wstring::npos)
                    << "the refusal does not name the object and the reference: " << Text(error);
            }
        }
    }
    return checked;
}

// CheckObject for a new instance of the class.
inline int CheckClass(ClassDesc* cd)
{
    return CheckObject(ClassName(cd), [cd] { return MakeGrown(cd); });
}

// CheckClass for every class of the class directory; the names of those that had a slot checked.
inline std::set<std::string> CheckEveryClass()
{
    ClassDirectory& dir = ClassDirectory::GetInstance();
    std::set<std::string> covered;
    for (int i = 0; i < dir.Count(); ++i) {
        ClassDesc* cd = dir.GetClass(i);
        SCOPED_TRACE(ClassName(cd));
        if (CheckClass(cd) > 0)
            covered.insert(ClassName(cd));
    }
    return covered;
}

}  // namespace subslots
