// Enabling and disabling layers on nodes, and the queries that find a node's layer set.
#include "animationmanager/layers/layerenable.h"

#include "animationmanager/layers/layercontrol.h"
#include "animationmanager/layers/layersrollout.h"
#include "controllers/rigcontrol.h"
#include "gimbalproxy.h"
#include "nodehelpers.h"

#include <orvane/core.h>
#include <orvane/custattrib.h>
#include <orvane/modifier.h>
#include <orvane/object.h>
#include <orvane/stdctrl.h>

using namespace Veltrik::AnimManagerServices;

namespace {

// Both tests must pass: the object offers the layers interface and its dynamic type is
// AnimationLayersControl. Everything else gives null, so callers can test the result alone.
AnimationLayersControl* AsLayerControl(Animatable* anim)
{
    return GetAnimationLayersInterface(anim) ? dynamic_cast<AnimationLayersControl*>(anim) : nullptr;
}

// Compares sets by pointer. The enable functions call it before creating anything, so a track
// already layered on this set is left alone and a second enable does not wrap a layer controller
// in another one for the same set.
bool OnSet(Control* c, AnimationLayers* set)
{
    AnimationLayersControl* l = AsLayerControl(c);
    return l && l->GetLayers() == set;
}

// The existing controller is passed on as given to become the base layer. A super class outside
// these four yields null, and the callers then leave the track or list entry as it is.
Control* CreateBySuperClass(SClass_ID sclass, AnimationLayers* set, AnimLayersLocalWeights* w, Control* given)
{
    switch (sclass) {
    case CTRL_FLOAT_CLASS_ID: return CreateFloatLayers(set, w, given);
    case CTRL_POSITION_CLASS_ID: return CreatePositionLayers(set, w, given);
    case CTRL_ROTATION_CLASS_ID: return CreateRotationLayers(set, w, given);
    case CTRL_SCALE_CLASS_ID: return CreateScaleLayers(set, w, given);
    default: return nullptr;
    }
}

// The base layer a layered track goes back to: layer 0, else a fresh controller of the kind.
Control* BaseOf(Control* layered, bool attribute)
{
    IAnimationLayers* al = GetAnimationLayersInterface(layered);
    // A controller without the layers interface has no base to return to. The null tells the
    // disable functions to change nothing.
    if (!al)
        return nullptr;
    if (Control* base = al->GetLayerControl(0))
        return base;
    // With no layer 0 controller, the replacement depends on the owner: a parameter takes a
    // default float controller, while a transform track or list entry asks its layer controller to
    // create one of its own kind.
    if (attribute)
        return NewDefaultFloatController();
    AnimationLayersControl* l = AsLayerControl(layered);
    return l ? l->CreateLayerController(0) : nullptr;
}

Control* TrackController(Control* tm, int track)
{
    switch (track) {
    case 1: return tm->GetPositionController();
    case 2: return GetRotationControllerNoProxy(tm);
    case 3: return tm->GetScaleController();
    default: return nullptr;
    }
}

// Uses the same numbering as TrackController(): 1 position, 2 rotation, 3 scale. Keep the two in
// step, because the enable and disable functions read with one and write with the other.
void SetTrackController(Control* tm, int track, Control* c)
{
    if (track == 1)
        tm->SetPositionController(c);
    else if (track == 2)
        tm->SetRotationController(c);
    else if (track == 3)
        tm->SetScaleController(c);
}

// The set (and local weights) of one controller: a layer controller's own, or a list's active or first layered
// entry's.
AnimationLayers* SetOfController(Animatable* anim, AnimLayersLocalWeights*& weights)
{
    // The weights reference is written only where a layer controller is found, together with the
    // set that is returned. The other exits leave the caller's value untouched.
    if (AnimationLayersControl* l = AsLayerControl(anim)) {
        weights = l->GetLocalWeights();
        return l->GetLayers();
    }
    IListControl* list = GetIListControlInterface(anim);
    if (!list)
        return nullptr;
    // The active entry goes before earlier ones: with entries 0 and 2 layered and 2 active, the
    // set of entry 2 is returned. The loop below runs only when the active entry is not layered.
    if (AnimationLayersControl* l = AsLayerControl(list->GetSubCtrl(list->GetActive()))) {
        weights = l->GetLocalWeights();
        return l->GetLayers();
    }
    for (int i = 0; i < anim->NumSubs(); ++i)
        if (AnimationLayersControl* l = AsLayerControl(anim->SubAnim(i))) {
            weights = l->GetLocalWeights();
            return l->GetLayers();
        }
    return nullptr;
}

// Looks at the controller of each parameter and stops at the first set. Unlike
// SetLayersOnCustAttribs() it does not check the parameter's type or flags, since a layer
// controller being there is proof enough.
AnimationLayers* SetOfCustAttribs(Animatable* owner, AnimLayersLocalWeights*& weights)
{
    ICustAttribContainer* cc = owner ? owner->GetCustAttribContainer() : nullptr;
    if (!cc)
        return nullptr;
    for (int a = 0; a < cc->GetNumCustAttribs(); ++a) {
        CustAttrib* ca = cc->GetCustAttrib(a);
        if (!ca)
            continue;
        for (int b = 0; b < ca->NumParamBlocks(); ++b) {
            IParamBlock2* pb = ca->GetParamBlock(b);
            if (!pb)
                continue;
            for (int p = 0; p < pb->NumParams(); ++p)
                if (AnimationLayers* set = SetOfController(pb->GetController(p, 0), weights))
                    return set;
        }
    }
    return nullptr;
}

// Without a core interface the table stays as passed; the callers here pass a fresh one, so they
// see an empty selection.
void SelectionNodes(INodeTab& nodes)
{
    if (Interface* ip = GetCOREInterface())
        ip->GetSelNodeTab(nodes);
}

void Redraw()
{
    if (Interface* ip = GetCOREInterface())
        ip->RedrawViews(ip->GetTime());
}

}  // namespace

// ================================================================ commands
void EnableLayers()
{
    INodeTab nodes;
    GetNodes(nodes, kGetNodesWholeRig);
    EnableLayersOnNodes(nodes);
}

void DisableLayers()
{
    INodeTab nodes;
    GetNodes(nodes, kGetNodesWholeRig);
    DisableLayersOnNodes(nodes);
}

// The order matters: pick one set, store it and the node's weights on the manager modifier, layer
// the custom attributes and then the transform, discard what nothing uses, and only then rebuild
// the rollout. All of it happens between one Begin() and one Accept().
void EnableLayersOnNodes(INodeTab& nodes)
{
    theHold.Begin();
    // One such record goes in before the changes and its partner after them, so whichever
    // direction the step is played back, one of the two comes after all the track changes.
    AnimationLayersUIRestore::Put(true, true);
    Interface* ip = GetCOREInterface();
    MacroRecorder* recorder = ip ? ip->GetMacroRecorder() : nullptr;
    // Has to be read before the Disable() below, because the end of the function turns the
    // recorder on again only if it was on here.
    const bool recording = recorder && recorder->Enabled();
    if (recorder)
        recorder->Disable();

    AnimLayersLocalWeights* found = nullptr;
    // The first set found is used for all the nodes, so enabling a partly layered rig extends its
    // set. With nodes A (no set), B (set X) and C (set Y), X is chosen. The weights found along
    // the way are not used, since each node gets its own below.
    AnimationLayers* set = FindAnimationLayersInNodes(nodes, found);
    if (!set)
        set = new AnimationLayers(FALSE);
    std::vector<AnimLayersLocalWeights*> made;
    for (INode* node : nodes) {
        if (!node)
            continue;
        Modifier* mod = GetAnimationManagerMod(node);
        AnimLayersLocalWeights* weights = nullptr;
        if (mod) {
            SetAnimationLayers(mod, set);
            weights = dynamic_cast<AnimLayersLocalWeights*>(GetAnimLayersLocalWeights(mod));
            // Weights that belong to another set are not reused; the node gets new ones, so that
            // its weights and its tracks refer to the same set.
            if (weights && weights->GetLayers() != set)
                weights = nullptr;
        }
        if (!weights) {
            weights = new AnimLayersLocalWeights(set);
            weights->SyncLayerCount(false);
            // Only weights created in this run are remembered for the clean-up after the loop.
            // Reused ones belong to their modifier and are not considered there.
            made.push_back(weights);
            if (mod)
                SetAnimLayersLocalWeights(mod, weights);
        }
        // Does not depend on the transform: a node without a transform controller still gets its
        // parameters layered.
        SetLayersOnNodeCustAttribs(node, set, weights, false);
        if (Control* tm = node->GetTMController())
            for (int track = 1; track <= 3; ++track)
                EnableLayersOnTrack(tm, set, weights, track);
    }
    // Whatever ended up unused (no node, no track) goes with the host's clean-up.
    for (AnimLayersLocalWeights* w : made)
        if (!w->HasRealDependents())
            w->MaybeAutoDelete();
    // Tested after the weights, because each of them was constructed with this set. For an empty
    // node list the loop never runs, so a set created above has gained no track and ends here.
    if (!set->HasRealDependents())
        set->MaybeAutoDelete();

    // Comes after the clean-up and inside the hold, so the rollout searches the nodes in their
    // final state.
    UpdateAnimationLayersRollup();
    // The recorder is left as the user had it.
    if (recorder && recording)
        recorder->Enable();
    AnimationLayersUIRestore::Put(false, true);
    theHold.Accept(Veltrik::Layers::Text(IDS_ANIMATION_LAYERS_CHANGE, L"Animation Layers Change"));
}

// Null entries need no test here, as DisableLayersOnNode() returns on them. The views are redrawn
// once, after the hold is accepted, and not per node.
void DisableLayersOnNodes(INodeTab& nodes)
{
    theHold.Begin();
    AnimationLayersUIRestore::Put(true, true);
    for (INode* node : nodes)
        DisableLayersOnNode(node);
    UpdateAnimationLayersRollup();
    AnimationLayersUIRestore::Put(false, true);
    theHold.Accept(Veltrik::Layers::Text(IDS_ANIMATION_LAYERS_CHANGE, L"Animation Layers Change"));
    Redraw();
}

void DisableLayersOnNode(INode* node)
{
    if (!node)
        return;
    // The modifier can let go first, because BaseOf() reads layer 0 from each track's own
    // controller and not from the modifier.
    if (Modifier* mod = GetAnimationManagerMod(node)) {
        SetAnimationLayers(mod, nullptr);
        SetAnimLayersLocalWeights(mod, nullptr);
    }
    SetLayersOnNodeCustAttribs(node, nullptr, nullptr, true);
    if (Control* tm = node->GetTMController()) {
        for (int track = 1; track <= 3; ++track)
            DisableLayersOnTrack(tm, track);
        // Dependents are told once, after all three tracks are done: first that the transform
        // changed, then that the controllers below it are different ones.
        tm->NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
        tm->NotifyDependents(FOREVER, PART_TM, REFMSG_SUBANIM_STRUCTURE_CHANGED);
    }
}

// ================================================================ tracks
void SetLayersOnNodeCustAttribs(INode* node, AnimationLayers* set, AnimLayersLocalWeights* weights, bool disable)
{
    if (!node)
        return;
    // Modifiers first and the base object last, the same order in which GetNodeAnimationLayers()
    // searches them.
    Tab<Modifier*> mods;
    CollectNodeModifiers(node, mods);
    for (Modifier* mod : mods)
        SetLayersOnCustAttribs(mod, set, weights, disable);
    if (Object* base = GetNodeBaseObject(node))
        SetLayersOnCustAttribs(base, set, weights, disable);
}

// The disable flag picks the direction. When it is true, set and weights are not read, so
// DisableLayersOnNode() passes null for both.
void SetLayersOnCustAttribs(Animatable* owner, AnimationLayers* set, AnimLayersLocalWeights* weights, bool disable)
{
    ICustAttribContainer* cc = owner ? owner->GetCustAttribContainer() : nullptr;
    if (!cc)
        return;
    for (int a = 0; a < cc->GetNumCustAttribs(); ++a) {
        CustAttrib* ca = cc->GetCustAttrib(a);
        if (!ca)
            continue;
        for (int b = 0; b < ca->NumParamBlocks(); ++b) {
            IParamBlock2* pb = ca->GetParamBlock(b);
            if (!pb)
                continue;
            for (int p = 0; p < pb->NumParams(); ++p) {
                // Definitions are looked up by parameter ID, while the functions below take the
                // index, hence the conversion of p.
                const ParamDef& def = pb->GetParamDef(pb->IndextoID(p));
                const int type = static_cast<int>(def.type);
                const bool floatLike = type == TYPE_FLOAT || type == TYPE_ANGLE || type == TYPE_PCNT_FRAC ||
                                       type == TYPE_WORLD;
                // Parameters get float layer controllers only, so anything that is not animatable
                // or not one of the four float types is skipped, an integer for example.
                if (!(def.flags & P_ANIMATABLE) || !floatLike)
                    continue;
                if (disable)
                    DisableLayersOnParam(pb, p);
                else
                    EnableLayersOnParam(pb, p, set, weights);
            }
        }
    }
}

void EnableLayersOnTrack(Control* tm, AnimationLayers* set, AnimLayersLocalWeights* weights, int track)
{
    if (!tm || track < 1 || track > 3)
        return;
    Control* c = TrackController(tm, track);
    if (GetIListControlInterface(c)) {
        EnableLayersOnList(c, set, weights);
        return;
    }
    if (OnSet(c, set))
        return;
    // Indexed by track - 1, so track 2 picks the rotation class. The range check at the top keeps
    // the index within 0 to 2.
    const SClass_ID kinds[3] = {CTRL_POSITION_CLASS_ID, CTRL_ROTATION_CLASS_ID, CTRL_SCALE_CLASS_ID};
    if (Control* layered = CreateBySuperClass(kinds[track - 1], set, weights, c))
        SetTrackController(tm, track, layered);
}

void DisableLayersOnTrack(Control* tm, int track)
{
    if (!tm || track < 1 || track > 3)
        return;
    Control* c = TrackController(tm, track);
    if (GetIListControlInterface(c)) {
        DisableLayersOnList(c);
        return;
    }
    // BaseOf() gives null for a track that is not layered, so disabling a second time changes
    // nothing.
    if (Control* base = BaseOf(c, false))
        SetTrackController(tm, track, base);
}

void EnableLayersOnParam(IParamBlock2* pb, int paramIndex, AnimationLayers* set, AnimLayersLocalWeights* weights)
{
    if (!pb)
        return;
    Control* c = pb->GetController(paramIndex, 0);
    if (GetIListControlInterface(c)) {
        EnableLayersOnList(c, set, weights);
        return;
    }
    if (OnSet(c, set))
        return;
    // The last argument is TRUE only for a parameter that had no controller, where there are no
    // keys to carry into the base layer.
    if (Control* layered = CreateFloatLayers(set, weights, c))
        pb->SetController(paramIndex, 0, layered, c ? FALSE : TRUE);
}

void DisableLayersOnParam(IParamBlock2* pb, int paramIndex)
{
    if (!pb)
        return;
    Control* c = pb->GetController(paramIndex, 0);
    if (GetIListControlInterface(c)) {
        DisableLayersOnList(c);
        return;
    }
    // Goes by class ID, so any controller other than a float layer controller stays in place. The
    // null test comes first because ClassID() is called on c.
    if (!c || !(c->ClassID() == FLOATLAYERS_CLASS_ID))
        return;
    if (Control* base = BaseOf(c, true))
        pb->SetController(paramIndex, 0, base, FALSE);
}

void EnableLayersOnList(Control* listCtrl, AnimationLayers* set, AnimLayersLocalWeights* weights)
{
    IListControl* list = GetIListControlInterface(listCtrl);
    // An empty list has no active entry to layer.
    if (!list || list->GetCount() < 1)
        return;
    const int i = list->GetActive();
    Control* entry = list->GetSubCtrl(i);
    if (OnSet(entry, set))
        return;
    // The list's own super class picks the kind, so the same code serves position, rotation and
    // scale lists on a transform and float lists on a parameter.
    if (Control* layered = CreateBySuperClass(listCtrl->SuperClassID(), set, weights, entry))
        list->SetSubCtrl(i, layered);
}

void DisableLayersOnList(Control* listCtrl)
{
    IListControl* list = GetIListControlInterface(listCtrl);
    if (!list)
        return;
    // Enabling layers only the active entry, but all entries are visited here: entry 0 may have
    // been layered and entry 1 made active since.
    for (int i = 0; i < list->GetCount(); ++i) {
        Control* entry = list->GetSubCtrl(i);
        if (!GetAnimationLayersInterface(entry))
            continue;
        if (Control* base = BaseOf(entry, false))
            list->SetSubCtrl(i, base);
    }
}

// ================================================================ finding sets
AnimationLayers* GetNodeAnimationLayers(INode* node, AnimLayersLocalWeights** weightsOut)
{
    AnimLayersLocalWeights* weights = nullptr;
    AnimationLayers* set = nullptr;
    Control* tm = node ? node->GetTMController() : nullptr;
    if (tm) {
        Control* tracks[3] = {tm->GetPositionController(), tm->GetRotationController(), tm->GetScaleController()};
        for (Control* c : tracks)
            if ((set = SetOfController(c, weights)) != nullptr)
                break;
        if (!set) {
            Tab<Modifier*> mods;
            CollectNodeModifiers(node, mods);
            for (Modifier* mod : mods)
                if ((set = SetOfCustAttribs(mod, weights)) != nullptr)
                    break;
        }
        if (!set)
            set = SetOfCustAttribs(GetNodeBaseObject(node), weights);
    }
    // The caller's weights are set to null when no set was found, so an old value cannot be taken
    // for this node's.
    if (weightsOut)
        *weightsOut = set ? weights : nullptr;
    return set;
}

// Nodes without a set, null ones included, write null to weights on the way, so the final value
// belongs to the node whose set is returned.
AnimationLayers* FindAnimationLayersInNodes(INodeTab& nodes, AnimLayersLocalWeights*& weights)
{
    for (INode* node : nodes)
        if (AnimationLayers* set = GetNodeAnimationLayers(node, &weights))
            return set;
    weights = nullptr;
    return nullptr;
}

AnimationLayers* GetSelectionAnimationLayers(AnimLayersLocalWeights** weights)
{
    INodeTab nodes;
    SelectionNodes(nodes);
    AnimLayersLocalWeights* w = nullptr;
    AnimationLayers* set = FindAnimationLayersInNodes(nodes, w);
    if (weights)
        *weights = w;
    return set;
}

AnimationLayers* CheckAnimationLayersInNodes(INodeTab& nodes, bool& several, AnimLayersLocalWeights*& weights)
{
    several = false;
    if (nodes.Count() == 0)
        return nullptr;
    AnimationLayers* last = nullptr;
    int changes = 0;
    AnimLayersLocalWeights* single = nullptr;
    for (INode* node : nodes) {
        AnimLayersLocalWeights* w = nullptr;
        AnimationLayers* set = GetNodeAnimationLayers(node, &w);
        // Counts switches and not distinct sets: X, X, Y gives 2 and X, Y, X gives 3, and both
        // mean several. A node without a set neither counts nor resets last, so X, none, X gives
        // 1.
        if (set && set != last) {
            ++changes;
            last = set;
        }
        single = w;
    }
    several = changes >= 2;
    weights = nodes.Count() == 1 ? single : nullptr;
    return last;
}

AnimationLayers* CheckSelectionAnimationLayers(bool& several, AnimLayersLocalWeights*& weights)
{
    INodeTab nodes;
    SelectionNodes(nodes);
    return CheckAnimationLayersInNodes(nodes, several, weights);
}
