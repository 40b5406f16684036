/*
 * Reads and changes scene nodes by following the host's references in two directions: down from a
 * node through derived objects to its modifiers and base object, and up from a controller or
 * object through its dependents to the nodes that use it. Each upward search carries a set of
 * visited makers, so loops in the graph end. Setting keys and resetting the pose share one order:
 * the active entries of list controllers first, then the custom attributes found by
 * WalkObjectChain. The two node makers create the object, find a unique name, create the node and
 * only then fill in the parameters.
 */
#include "nodehelpers.h"

#include "gimbalproxy.h"
#include "keyhelpers.h"
#include "maths.h"
#include "registry.h"

#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/custattrib.h>
#include <orvane/derivedobj.h>
#include <orvane/euler.h>
#include <orvane/leftscene.h>
#include <orvane/modifier.h>
#include <orvane/notify.h>
#include <orvane/object.h>
#include <orvane/paramblock.h>
#include <orvane/stdobjects.h>

#include <algorithm>
#include <functional>
#include <unordered_set>
#include <vector>


namespace Veltrik {
// A weak definition: when another object file defines this function normally, the linker takes
// that one without a duplicate-symbol error, and ResetNodeToDefaults can call it in either case.
__attribute__((weak)) void ResetUIPanelControls(Object*, bool, bool) {}
}  // namespace Veltrik

namespace {

// The superclasses FindFirstNodeOfObject searches through: derived objects and their kin.
constexpr SClass_ID kDerivedObjectSuperclasses[] = {GEN_DERIVOB_CLASS_ID, 12, 13};

// Packed as CreateControlShapeNode packs its wire colour, with red in the lowest byte: red 0xAD
// (173), green 0xB9 (185), blue 0xCA (202).
constexpr DWORD kBoneWireColor = 0xCAB9AD;

// The transform controller's real rotation controller (never the gimbal rotation proxy).
Control* RealRotationController(Control* tm) { return tm ? GetRotationControllerNoProxy(tm) : nullptr; }

// False for null, which is what ends the loops down an object chain when a derived object has
// nothing below it.
bool IsDerivedObject(Object* obj) { return obj && obj->SuperClassID() == GEN_DERIVOB_CLASS_ID; }

// The superclass test is what justifies the static_cast to INode in the dependent walks below.
bool IsNode(ReferenceMaker* rm) { return rm && rm->SuperClassID() == BASENODE_CLASS_ID; }

void AddKey(Control* c, TimeValue t)
{
    // Callers pass the result of a controller lookup straight in, so a track the controller does
    // not have is skipped here.
    if (c)
        c->AddNewKey(t, 0);
}

// Walks the object chain: calls onModifier for every modifier from the top, then returns the base object.
template <class Fn>
Object* WalkObjectChain(Object* obj, Fn onModifier)
{
    // With derived object D1 (modifiers a, b) over D2 (modifier c) over a box, the calls are a, b,
    // c and the result is the box. A null object makes no call and comes back as null.
    while (IsDerivedObject(obj)) {
        auto* dobj = static_cast<IDerivedObject*>(obj);
        // The count is read again on each pass and null entries are dropped, so onModifier needs
        // no null check of its own.
        for (int i = 0; i < dobj->NumModifiers(); ++i)
            if (Modifier* mod = dobj->GetModifier(i))
                onModifier(mod);
        obj = dobj->GetObjRef();
    }
    return obj;
}

// The node whose transform controller is holder, or (searching through the transform controllers that hold it)
// one of theirs.
INode* FindNodeOfTMControllerIn(ReferenceTarget* holder, std::unordered_set<ReferenceMaker*>& seen)
{
    DependentIterator it(holder);
    while (ReferenceMaker* rm = it.Next()) {
        // The set is shared by the whole recursion, so controllers that hold each other in a loop
        // cannot make the search run forever.
        if (!seen.insert(rm).second)
            continue;
        if (IsNode(rm)) {
            // A node can depend on a controller for other reasons, so being a dependent is not
            // enough: its transform controller must be this very one. The cast of holder holds
            // because the search starts from a Control and climbs only into matrix controllers.
            if (static_cast<INode*>(rm)->GetTMController() == static_cast<Control*>(holder))
                return static_cast<INode*>(rm);
        } else if (rm->SuperClassID() == CTRL_MATRIX3_CLASS_ID && rm->IsRefTarget()) {
            // One level up: for a position controller inside a transform controller, the node
            // holds only the outer one, so it is matched in the call where the outer one is
            // holder.
            if (INode* n = FindNodeOfTMControllerIn(static_cast<ReferenceTarget*>(rm), seen))
                return n;
        }
    }
    return nullptr;
}

// Every node among the dependents of target (through derived objects), in order; stops at the first when first.
void CollectObjectNodes(ReferenceTarget* target, INodeTab& nodes, bool first,
                        std::unordered_set<ReferenceMaker*>& seen)
{
    DependentIterator it(target);
    while (ReferenceMaker* rm = it.Next()) {
        // This also stops the outer calls: once a nested call has found a node, each level returns
        // on its next pass.
        if (first && nodes.Count() > 0)
            return;
        if (!seen.insert(rm).second)
            continue;
        if (IsNode(rm)) {
            nodes.AppendNode(static_cast<INode*>(rm));
            // A node ends its branch; what depends on the node itself is not a user of the object.
            continue;
        }
        const SClass_ID sc = rm->SuperClassID();
        for (SClass_ID d : kDerivedObjectSuperclasses)
            if (sc == d && rm->IsRefTarget()) {
                // Climbing through derived objects finds instances with modifiers of their own:
                // for a box held directly by node A and through a derived object by node B, both A
                // and B are found.
                CollectObjectNodes(static_cast<ReferenceTarget*>(rm), nodes, first, seen);
                break;
            }
    }
}

// True when the node's lock of that kind (INODE_LOCKPOS/ROT/SCL) is on for the axis.
bool Locked(INode* node, int type, int axis) { return node->GetTransformLock(type, axis) != FALSE; }

// Sets each unlocked axis track to value; false when the controller lacks one of its X, Y, Z tracks.
bool ResetAxisTracks(INode* node, Control* c, int lockType, float value, TimeValue t)
{
    Control* axes[3] = {GetActiveListController(c->GetXController()), GetActiveListController(c->GetYController()),
                        GetActiveListController(c->GetZController())};
    // All three tracks are checked before the first write, so false means that nothing has changed
    // and the caller can still reset the value as a whole.
    if (!axes[0] || !axes[1] || !axes[2])
        return false;
    for (int a = 0; a < 3; ++a)
        if (!Locked(node, lockType, a)) {
            // SetValue takes a pointer, so each axis gets its own copy of the value.
            float v = value;
            axes[a]->SetValue(t, &v, 1, CTRL_ABSOLUTE);
        }
    // True even when all three axes are locked: the tracks exist, so the caller must not go on to
    // the whole value.
    return true;
}

}  // namespace

// ================================================================ keys

void AddNodeKeys(INode* node, TimeValue t)
{
    if (!node)
        return;
    Control* tm = node->GetTMController();
    if (!tm)
        return;
    // A controller of this class gets its keys on its first three sub-animatables instead of on
    // position, rotation and scale controllers; NumSubs bounds the loop when it has fewer.
    if (tm->ClassID() == Class_ID(0x9156, 0)) {
        for (int i = 0; i < 3 && i < tm->NumSubs(); ++i)
            if (Animatable* sub = tm->SubAnim(i))
                sub->AddNewKey(t, 0);
    } else {
        AddKey(GetActiveListController(tm->GetPositionController()), t);
        AddKey(GetActiveListController(RealRotationController(tm)), t);
        AddKey(GetActiveListController(tm->GetScaleController()), t);
    }
    // The walk starts from GetObjOrWSMRef rather than GetObjectRef, so that world-space modifiers
    // get their keys too.
    Object* base = WalkObjectChain(node->GetObjOrWSMRef(), [t](Modifier* mod) { AddCustAttribKeys(mod, t); });
    if (base) {
        AddCustAttribKeys(base, t);
        // A UI panel is keyed as an object as well, besides its custom attributes.
        if (base->ClassID() == UIPANEL_OBJECT_CLASS_ID)
            base->AddNewKey(t, 0);
    }
}

// ================================================================ objects and modifiers

Object* GetNodeBaseObject(INode* node)
{
    IDerivedObject* derived = nullptr;
    return GetNodeBaseObjectAndDerived(node, derived);
}

Object* GetNodeBaseObjectAndDerived(INode* node, IDerivedObject*& derived)
{
    // Cleared first, so that a null node or an object without modifiers does not leave the
    // caller's old pointer in place.
    derived = nullptr;
    Object* obj = node ? node->GetObjectRef() : nullptr;
    while (IsDerivedObject(obj)) {
        // Overwritten at each level, so it ends as the lowest derived object, the one that holds
        // the base object directly.
        derived = static_cast<IDerivedObject*>(obj);
        obj = derived->GetObjRef();
    }
    return obj;
}

void AddModifierToNode(INode* node, Modifier* mod)
{
    if (!node || !mod)
        return;
    Object* obj = node->GetObjectRef();
    IDerivedObject* dobj = nullptr;
    // An existing derived object is used again, so any other node that shares it gets the modifier
    // too. A new one is put over the old object and becomes the node's object reference.
    if (IsDerivedObject(obj)) {
        dobj = static_cast<IDerivedObject*>(obj);
    } else {
        dobj = CreateDerivedObject(obj);
        if (!dobj)
            return;
        node->SetObjectRef(dobj);
    }
    // Index 0 is the top of the stack, the same end from which WalkObjectChain starts counting.
    dobj->AddModifier(mod, nullptr, 0);
}

MSTR GetModifierName(Modifier* mod) { return mod ? MSTR(mod->GetName()) : MSTR(); }

Modifier* FindNodeModifierByName(INode* node, const MCHAR* name)
{
    if (!node || !name)
        return nullptr;
    Tab<Modifier*> mods;
    CollectNodeModifiers(node, mods);
    // The modifiers come from the top down, so of two with the same name the upper one is found.
    for (Modifier* mod : mods)
        if (GetModifierName(mod) == name)
            return mod;
    return nullptr;
}

void CollectNodeModifiers(INode* node, Tab<Modifier*>& mods)
{
    if (node)
        CollectDerivedModifiers(node->GetObjOrWSMRef(), mods);
}

void CollectDerivedModifiers(Object* obj, Tab<Modifier*>& mods)
{
    WalkObjectChain(obj, [&mods](Modifier* mod) { mods.Append(mod); });
}

// ================================================================ nodes of controllers and objects

INode* FindNodeOfTMController(Control* ctrl)
{
    if (!ctrl)
        return nullptr;
    std::unordered_set<ReferenceMaker*> seen;
    return FindNodeOfTMControllerIn(ctrl, seen);
}

void AppendNodeFollowers(INode* node, const std::function<bool(IParamBlock2* block)>& onlyFindsHolder,
                         std::vector<ReferenceTarget*>& out)
{
    if (!node)
        return;
    for (int i = 0; i < node->NumberOfChildren(); ++i)
        out.push_back(node->GetChildNode(i));
    DependentIterator it(node);
    for (ReferenceMaker* m = it.Next(); m; m = it.Next()) {
        // IsRefTarget makes the cast to ReferenceTarget below valid; IsRealDependency leaves out
        // dependents that know of the node without really referring to it.
        if (!m->IsRefTarget() || !m->IsRealDependency(node))
            continue;
        // The predicate may be an empty function, in which case no parameter block is passed over;
        // it is tested before the call because calling an empty std::function throws.
        if (auto* block = dynamic_cast<IParamBlock2*>(m); block && onlyFindsHolder && onlyFindsHolder(block))
            continue;
        auto* t = static_cast<ReferenceTarget*>(m);
        // A linear search in the vector itself keeps the order of out, and also leaves out a child
        // already added above that names the node too.
        if (std::find(out.begin(), out.end(), t) == out.end())
            out.push_back(t);
    }
}

INode* FindFirstNodeOfObject(ReferenceTarget* obj)
{
    if (!obj)
        return nullptr;
    INodeTab nodes;
    std::unordered_set<ReferenceMaker*> seen;
    CollectObjectNodes(obj, nodes, true, seen);
    return nodes.Count() > 0 ? nodes[0] : nullptr;
}

void CollectNodesOfObject(ReferenceTarget* obj, INodeTab& nodes)
{
    if (!obj)
        return;
    std::unordered_set<ReferenceMaker*> seen;
    CollectObjectNodes(obj, nodes, false, seen);
}

INode* FindSceneNodeOfObject(ReferenceTarget* obj)
{
    // All nodes are collected, not just the first, because the first may be out of the scene while
    // a later one stands in it.
    INodeTab nodes;
    CollectNodesOfObject(obj, nodes);
    for (INode* n : nodes)
        if (n && n->IsInScene())
            return n;
    return nullptr;
}

TargetHolder HolderOfTarget(ReferenceTarget* target)
{
    // The host's walk: what really holds target, up to the first node.
    switch (OrvaneSDK::SceneHoldOf(target)) {
    case OrvaneSDK::SceneHold::kScene:
        return TargetHolder::kScene;
    case OrvaneSDK::SceneHold::kLeftWithNode:
        return TargetHolder::kNodesOutOfTheScene;
    case OrvaneSDK::SceneHold::kNothing:
        break;
    }
    return TargetHolder::kNothing;
}

void ForEachRealHolder(ReferenceTarget* x, const std::function<void(ReferenceMaker*)>& visit)
{
    if (auto* container = dynamic_cast<ICustAttribContainer*>(x))
        visit(dynamic_cast<ReferenceMaker*>(container->GetOwner()));
    // The count is read once and dependents are fetched by index, so visit must not add or remove
    // dependents of x while this runs.
    const int n = x->NumDependents();
    for (int i = 0; i < n; ++i)
        if (ReferenceMaker* m = x->GetDependent(i); m && m->IsRealDependency(x))
            visit(m);
}

void CallAfterEveryUndoAndRedo(NOTIFYPROC proc)
{
    // Allocated once and never freed, so the set is still valid for a call made while static
    // objects are being destroyed.
    static auto* registered = new std::unordered_set<NOTIFYPROC>();
    // insert reports false in second for a procedure already in the set, so asking again adds no
    // further callback.
    if (!registered->insert(proc).second)
        return;
    RegisterNotification(proc, nullptr, NOTIFY_SCENE_UNDO);
    RegisterNotification(proc, nullptr, NOTIFY_SCENE_REDO);
}

// The host's answer: the same walk as HolderOfTarget's, for its kNodesOutOfTheScene.
bool HolderNodesOutOfScene(ReferenceTarget* target)
{
    return OrvaneSDK::LeftSceneWithNode(target);
}

// ================================================================ node walks

namespace {

// Appends the trees of the nodes on stack (the first to walk on top), each node in pre-order, on a stack of its own
// (a hierarchy as deep as it is long costs no call per level). A node that nodes held before is not appended again;
// a tree has no node twice, so only those are looked for.
void AppendTrees(std::vector<INode*>& stack, INodeTab& nodes)
{
    std::unordered_set<INode*> had;
    had.reserve(static_cast<size_t>(nodes.Count()));
    for (INode* n : nodes)
        had.insert(n);
    while (!stack.empty()) {
        INode* n = stack.back();
        stack.pop_back();
        // Null children are dropped here, which lets the callers push whatever GetChildNode
        // returns.
        if (!n)
            continue;
        // A node that was already in the table is only not appended again; its children are still
        // walked, since they may be missing. With an empty table at the start the lookup is
        // skipped for each node.
        if (had.empty() || !had.count(n))
            nodes.Append(n);
        // Pushed last to first so that the first child is on top. For children a, b, c the stack
        // takes c, b, a; a is popped next and its whole tree is done before b.
        for (int i = n->NumberOfChildren() - 1; i >= 0; --i)
            stack.push_back(n->GetChildNode(i));
    }
}

}  // namespace

void CollectDescendantNodes(INode* node, INodeTab& nodes)
{
    if (!node)
        return;
    std::vector<INode*> stack;
    // Only the children go on the stack, which keeps the node itself out of the result; the
    // reverse order serves the same purpose as in AppendTrees.
    for (int i = node->NumberOfChildren() - 1; i >= 0; --i)
        stack.push_back(node->GetChildNode(i));
    AppendTrees(stack, nodes);
}

void CollectNodeTree(INode* node, INodeTab& nodes)
{
    if (!node)
        return;
    std::vector<INode*> stack{node};
    AppendTrees(stack, nodes);
}

void CollectAllSceneNodes(INodeTab& nodes)
{
    if (Interface* ip = GetCOREInterface())
        CollectNodeTree(ip->GetRootNode(), nodes);
}

void InvalidateAllNodeTMs()
{
    // The nodes are gathered before the first one is invalidated, so the walk is over by the time
    // anything changes.
    INodeTab nodes;
    CollectAllSceneNodes(nodes);
    InvalidateNodeTMs(nodes);
}

void InvalidateNodeTMs(const INodeTab& nodes)
{
    for (INode* n : nodes)
        if (n)
            n->InvalidateTM();
}

// ================================================================ transforms and selection

Matrix3 GetNodeTMOrIdentity(INode* node, TimeValue t) { return node ? node->GetNodeTM(t) : Matrix3(); }

Point3 GetNodePosOrZero(INode* node, TimeValue t) { return node ? node->GetNodeTM(t).GetTrans() : Point3(); }

void SelectNodes(INodeTab nodes, bool exclusive, bool redraw)
{
    Interface* ip = GetCOREInterface();
    if (!ip)
        return;
    // The nodes to deselect are worked out before any selecting, while the host still reports the
    // old selection. With A and B selected and B and C asked for exclusively, rest is A, toSelect
    // is C, and B is not touched.
    INodeTab rest;
    if (exclusive) {
        INodeTab selected;
        ip->GetSelNodeTab(selected);
        for (INode* n : selected)
            if (n && !nodes.Contains(n))
                rest.Append(n);
    }
    INodeTab toSelect;
    for (INode* n : nodes)
        if (n && !n->Selected())
            toSelect.AppendNode(n);
    // Selecting comes before deselecting, so the selection does not become empty in between when
    // nodes are asked for. Exclusive with an empty table clears the selection.
    if (toSelect.Count() > 0)
        ip->SelectNodeTab(toSelect, TRUE, FALSE);
    if (exclusive && rest.Count() > 0)
        ip->SelectNodeTab(rest, FALSE, FALSE);
    if (redraw)
        ip->RedrawViews(ip->GetTime(), REDRAW_NORMAL);
}

// ================================================================ rest pose

void ResetNodeToDefaults(INode* node, TimeValue t)
{
    if (!node)
        return;
    Control* tm = node->GetTMController();
    if (!tm)
        return;
    Control* p = GetActiveListController(tm->GetPositionController());
    Control* r = GetActiveListController(RealRotationController(tm));
    Control* s = GetActiveListController(tm->GetScaleController());
    // The code below passes a Point3, a Quat and a ScaleValue by untyped pointer, so each
    // controller must be of the superclass that reads that type; one that is not counts as absent.
    if (p && p->SuperClassID() != CTRL_POSITION_CLASS_ID)
        p = nullptr;
    if (r && r->SuperClassID() != CTRL_ROTATION_CLASS_ID)
        r = nullptr;
    if (s && s->SuperClassID() != CTRL_SCALE_CLASS_ID)
        s = nullptr;

    // All three parts are needed here. If even one is absent, the whole transform is reset in the
    // other branch, so no part is left out.
    if (p && r && s) {
        if (!ResetAxisTracks(node, p, INODE_LOCKPOS, 0.0f, t)) {
            // Without axis tracks the value is read, changed and written back whole, so that
            // locked axes keep what they had: (3, 5, 7) with Y locked becomes (0, 5, 0).
            Point3 v;
            Interval valid = FOREVER;
            p->GetValue(t, &v, valid, CTRL_ABSOLUTE);
            for (int a = 0; a < 3; ++a)
                if (!Locked(node, INODE_LOCKPOS, a))
                    v[a] = 0.0f;
            p->SetValue(t, &v, 1, CTRL_ABSOLUTE);
        }
        if (!ResetAxisTracks(node, r, INODE_LOCKROT, 0.0f, t)) {
            // Locks are per axis and a quaternion has no separate axes, so the rotation goes
            // through three Euler angles and back.
            Quat q;
            Interval valid = FOREVER;
            r->GetValue(t, &q, valid, CTRL_ABSOLUTE);
            float ang[3];
            QuatToEuler(q, ang);
            for (int a = 0; a < 3; ++a)
                if (!Locked(node, INODE_LOCKROT, a))
                    ang[a] = 0.0f;
            EulerToQuat(ang, q);
            r->SetValue(t, &q, 1, CTRL_ABSOLUTE);
        }
        if (!ResetAxisTracks(node, s, INODE_LOCKSCL, 1.0f, t)) {
            // Only the three factors change; the rotation of the scale axes stays as it was read.
            ScaleValue sv;
            Interval valid = FOREVER;
            s->GetValue(t, &sv, valid, CTRL_ABSOLUTE);
            for (int a = 0; a < 3; ++a)
                if (!Locked(node, INODE_LOCKSCL, a))
                    sv.s[a] = 1.0f;
            s->SetValue(t, &sv, 1, CTRL_ABSOLUTE);
        }
    } else {
        // The matrix starts as the identity and the value is applied relative to it, so m is the
        // node's transform without its parent's. The packet below gives the identity as parent for
        // the same reason.
        Matrix3 m;
        Interval valid = FOREVER;
        tm->GetValue(t, &m, valid, CTRL_RELATIVE);
        AffineParts parts;
        decomp_affine(m, &parts);
        float ang[3];
        QuatToEuler(parts.q, ang);
        for (int a = 0; a < 3; ++a) {
            if (!Locked(node, INODE_LOCKPOS, a))
                parts.t[a] = 0.0f;
            if (!Locked(node, INODE_LOCKROT, a))
                ang[a] = 0.0f;
            if (!Locked(node, INODE_LOCKSCL, a))
                parts.k[a] = 1.0f;
        }
        Quat q;
        EulerToQuat(ang, q);
        Matrix3 rest;
        // parts now holds 0 or 1 on the unlocked axes and the old values on the locked ones; the
        // scale's own axis rotation, parts.u, is kept.
        ComposeTM(parts.t, q, ScaleValue(parts.k, parts.u), rest);
        SetXFormPacket packet(rest, Matrix3());
        tm->SetValue(t, &packet, 1, CTRL_RELATIVE);
    }

    Object* base = WalkObjectChain(node->GetObjectRef(), [t](Modifier* mod) { ResetCustAttribDefaults(mod, t); });
    if (base) {
        ResetCustAttribDefaults(base, t);
        // Resets all controls of the panel, selected or not, but leaves the nodes of its picker
        // controls where they are.
        if (base->ClassID() == UIPANEL_OBJECT_CLASS_ID)
            Veltrik::ResetUIPanelControls(base, false, false);
    }
}

// ================================================================ node makers

INode* CreateBoneNode(const Matrix3& tm, float length, float width, float taper)
{
    Interface* ip = GetCOREInterface();
    if (!ip)
        return nullptr;
    auto* bone = static_cast<Object*>(ip->CreateInstance(BONE_CLASS_ID, BONEOBJ_CLASS_ID));
    if (!bone)
        return nullptr;
    // The unique name is found before the node exists, so that it does not count its own first name.
    MSTR name(L"Bone");
    ip->MakeNameUnique(name);
    INode* node = ip->CreateObjectNode(bone);
    if (!node) {
        // No node holds the object yet, so it must be let go here or it would stay behind unused.
        bone->MaybeAutoDelete();
        return nullptr;
    }
    node->SetName(name.c_str());
    // Width and height both take width, which gives a square section. The values are written at
    // time 0, as is the transform below.
    if (IParamBlock2* pb = bone->GetParamBlockByID(0)) {
        pb->SetValue(boneobj_width, 0, width);
        pb->SetValue(boneobj_height, 0, width);
        pb->SetValue(boneobj_length, 0, length);
        pb->SetValue(boneobj_taper, 0, taper);
        pb->SetValue(boneobj_sidefins, 0, 0);
        pb->SetValue(boneobj_frontfin, 0, 0);
        pb->SetValue(boneobj_backfin, 0, 0);
    }
    node->SetWireColor(kBoneWireColor);
    node->SetNodeTM(0, tm);
    node->SetBoneNodeOnOff(TRUE, 0);
    return node;
}

INode* CreateControlShapeNode(int type, const MCHAR* name, float size, int steps, bool faceCamera,
                              const Point3& colour, const Point3& position)
{
    (void)steps;  // the shape keeps its own steps
    Interface* ip = GetCOREInterface();
    ClassDesc2* cd = GetControlShapeDesc();
    if (!ip || !cd)
        return nullptr;
    // The control shapes' descriptor creates nothing until their class is there.
    auto* shape = dynamic_cast<ShapeObject*>(cd->Create(FALSE));
    // Covers both a descriptor that creates nothing and an object that is not a shape.
    if (!shape)
        return nullptr;
    MSTR nodeName(name ? name : L"");
    // Done before the node exists, for the same reason as in CreateBoneNode.
    ip->MakeNameUnique(nodeName);
    INode* node = ip->CreateObjectNode(shape);
    if (!node) {
        shape->MaybeAutoDelete();
        return nullptr;
    }
    node->SetName(nodeName.c_str());

    auto channel = [](float c) -> DWORD { return static_cast<DWORD>(ColorChannelToByte(c, 0.5f)); };
    // Red goes in the lowest byte, then green, then blue: channel bytes 255, 128, 0 give 0x0080FF.
    // The lambda returns DWORD so that the shifts work on unsigned values.
    node->SetWireColor(channel(colour.x) | channel(colour.y) << 8 | channel(colour.z) << 16);

    if (IParamBlock2* pb = shape->GetParamBlockByID(0)) {
        // These ids must stay equal to those of the control shape's own parameter block 0, since
        // SetValue finds parameters by number. Id 10 is not set here.
        enum : ParamID {
            cs_type = 0, cs_gizmo = 1, cs_uniform = 2, cs_size = 3, cs_length = 4, cs_width = 5, cs_height = 6,
            cs_axis = 7, cs_thickness = 8, cs_corner = 9, cs_warp_amount = 11, cs_warp_axis = 12,
            cs_offset_line = 13, cs_face_camera = 14, cs_constant_screen_size = 15, cs_draw_on_top = 16,
            cs_selector_active = 17,
        };
        pb->SetValue(cs_type, 0, type);
        // The position goes into the shape's gizmo, not into the node's transform, so the shape is
        // drawn at position while the node's transform stays as the host made it.
        pb->SetValue(cs_gizmo, 0, TransMatrix(position));
        pb->SetValue(cs_uniform, 0, 1);
        pb->SetValue(cs_size, 0, size);
        pb->SetValue(cs_length, 0, size);
        pb->SetValue(cs_width, 0, size);
        pb->SetValue(cs_height, 0, size);
        pb->SetValue(cs_axis, 0, 0);
        pb->SetValue(cs_thickness, 0, 0.5f);
        pb->SetValue(cs_corner, 0, 0.0f);
        pb->SetValue(cs_offset_line, 0, 0);
        pb->SetValue(cs_face_camera, 0, faceCamera ? 1 : 0);
        pb->SetValue(cs_constant_screen_size, 0, 0);
        pb->SetValue(cs_draw_on_top, 0, 0);
        pb->SetValue(cs_warp_amount, 0, 0.0f);
        pb->SetValue(cs_warp_axis, 0, 0);
        pb->SetValue(cs_selector_active, 0, 0);
    }
    shape->SetDispRenderMesh(FALSE);
    shape->SetRenderable(FALSE);
    return node;
}
