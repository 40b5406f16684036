// AnimationLayersControl and its four classes: descriptors, references, forwarding, reactions to the set's
// messages, files, cloning, creation, the script interface and the services the gimbal proxy asks for.
#include "animationmanager/layers/layercontrol.h"

#include "controllers/rotationxyz.h"
#include "gimbalproxy.h"
#include "registry.h"
#include "stringtable.h"

#include <orvane/bitarray.h>
#include <orvane/classdir.h>
#include <orvane/iosave.h>
#include <orvane/scriptvalue.h>

#include <algorithm>
#include <cmath>
#include <limits>

using Veltrik::Layers::ClearReference;
using Veltrik::Layers::Text;

// Rows 0 to 5 are the six permutations of the axes; rows 6 to 8 repeat their first axis in last
// place.
const int kEulerAxisSequence[9][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1},
                                      {2, 1, 0}, {0, 1, 0}, {1, 2, 1}, {2, 0, 2}};
// For rows 0 to 5 this is the inverse of the table above: row 2 there is {1, 2, 0}, so axis 0
// stands at position 2, axis 1 at 0 and axis 2 at 1, giving {2, 0, 1}. Rows 6 to 8 repeat an axis
// and have no inverse, so they hold 0, 1, 2. Change both tables together.
const int kEulerAxisPosition[9][3] = {{0, 1, 2}, {0, 2, 1}, {2, 0, 1}, {1, 0, 2}, {1, 2, 0},
                                      {2, 1, 0}, {0, 1, 2}, {0, 1, 2}, {0, 1, 2}};

namespace {

// Both ids are stored in scene files by Save and matched by Load, so changing one makes files
// already written lose that chunk.
constexpr USHORT kLockChunk = 0x0000;
constexpr USHORT kLayerCountChunk = 0x0001;

// The descriptors of the three classes that share the float class's interface add it on their first object.
template <class T, int Index>
class LayersClassDesc : public Veltrik::RegistryClassDesc {
public:
    LayersClassDesc() : RegistryClassDesc(Index) {}
    Animatable* Create(BOOL loading) override
    {
        // Index 60 is left out because AnimationLayersInterfaceDesc names the float descriptor as
        // the owner when it builds the interface. The flag belongs to the descriptor, so each of
        // the other three adds the interface once.
        if (!interfaceAdded && Index != 60) {
            interfaceAdded = true;
            AddInterface(&AnimationLayersInterfaceDesc());
        }
        return new T(loading);
    }

private:
    bool interfaceAdded = false;
};

// The four class descriptors (the float one owns the script interface; the others add it on first use).
using FloatLayersClassDesc = LayersClassDesc<FloatLayers, 60>;
using PositionLayersClassDesc = LayersClassDesc<PositionLayers, 61>;
using RotationLayersClassDesc = LayersClassDesc<RotationLayers, 62>;
using ScaleLayersClassDesc = LayersClassDesc<ScaleLayers, 63>;

Control* NewController(SClass_ID sclass, const Class_ID& cid)
{
    return dynamic_cast<Control*>(CreateInstance(sclass, cid));
}

// Label of the undo steps that the script setters below close with theHold.Accept.
MSTR StepLabel() { return Text(IDS_ANIMATION_LAYERS_CHANGE, L"Animation Layers Change"); }

// The host's current time, or 0 when there is no core interface.
TimeValue Now()
{
    Interface* ip = GetCOREInterface();
    return ip ? ip->GetTime() : 0;
}

}  // namespace

// The descriptor is built on the first call and the same object is returned from then on. This
// lets AnimationLayersInterfaceDesc ask for it during static initialisation, whatever the order of
// the files.
ClassDesc2* GetFloatLayersDesc()
{
    static FloatLayersClassDesc desc;
    return &desc;
}

ClassDesc2* GetPositionLayersDesc()
{
    static PositionLayersClassDesc desc;
    return &desc;
}

ClassDesc2* GetRotationLayersDesc()
{
    static RotationLayersClassDesc desc;
    return &desc;
}

ClassDesc2* GetScaleLayersDesc()
{
    static ScaleLayersClassDesc desc;
    return &desc;
}

// ================================================================ the script interface
FPInterfaceDesc& AnimationLayersInterfaceDesc()
{
    using I = IAnimationLayers;
    // Built once, on the first call. The order of the parameters declared here is the order in
    // which _dispatch_fn reads them by index, so the two must change together. A script that omits
    // the keyword parameters of the add functions passes an empty name and index -1.
    static FPInterfaceDesc desc(
        FPInterfaceBuilder(IANIMATIONLAYERS_INTERFACE_ID, L"interface", 0, GetFloatLayersDesc(), FP_MIXIN)
            .Function(I::fnGetLayerCount, L"GetLayerCount", TYPE_INT)
            .Function(I::fnAddAdjustmentLayer, L"AddAdjustmentLayer", TYPE_VOID)
            .KeyParam(L"name", TYPE_STRING, L"").KeyParam(L"index", TYPE_INDEX, -1)
            .Function(I::fnAddOverrideLayer, L"AddOverrideLayer", TYPE_VOID)
            .KeyParam(L"name", TYPE_STRING, L"").KeyParam(L"index", TYPE_INDEX, -1)
            .Function(I::fnRemoveLayer, L"RemoveLayer", TYPE_VOID).Param(L"index", TYPE_INDEX)
            .Function(I::fnCollapseLayers, L"CollapseLayers", TYPE_VOID)
            .Function(I::fnMoveLayerUp, L"MoveLayerUp", TYPE_VOID).Param(L"index", TYPE_INDEX)
            .Function(I::fnMoveLayerDown, L"MoveLayerDown", TYPE_VOID).Param(L"index", TYPE_INDEX)
            .Function(I::fnGetLayerControl, L"GetLayerControl", TYPE_CONTROL).Param(L"index", TYPE_INDEX)
            .Function(I::fnSetLayerControl, L"SetLayerControl", TYPE_VOID)
            .Param(L"index", TYPE_INDEX).Param(L"control", TYPE_CONTROL)
            .Function(I::fnGetLayerName, L"GetLayerName", TYPE_STRING).Param(L"index", TYPE_INDEX)
            .Function(I::fnSetLayerName, L"SetLayerName", TYPE_VOID)
            .Param(L"index", TYPE_INDEX).Param(L"string", TYPE_STRING)
            .Function(I::fnGetLayerType, L"GetLayerType", TYPE_INT).Param(L"index", TYPE_INDEX)
            .Function(I::fnSetLayerType, L"SetLayerType", TYPE_VOID)
            .Param(L"index", TYPE_INDEX).Param(L"type", TYPE_INT)
            .Function(I::fnGetLayerIgnore, L"GetLayerIgnore", TYPE_BOOL).Param(L"index", TYPE_INDEX)
            .Function(I::fnSetLayerIgnore, L"SetLayerIgnore", TYPE_VOID)
            .Param(L"index", TYPE_INDEX).Param(L"state", TYPE_BOOL)
            .Function(I::fnGetLayerGlobalWeight, L"GetLayerGlobalWeight", TYPE_PCNT_FRAC)
            .Param(L"index", TYPE_INDEX)
            .Function(I::fnSetLayerGlobalWeight, L"SetLayerGlobalWeight", TYPE_VOID)
            .Param(L"index", TYPE_INDEX).Param(L"weight", TYPE_PCNT_FRAC)
            .Function(I::fnGetLayerGlobalWeightControl, L"GetLayerGlobalWeightControl", TYPE_CONTROL)
            .Param(L"index", TYPE_INDEX)
            .Function(I::fnSetLayerGlobalWeightControl, L"SetLayerGlobalWeightControl", TYPE_VOID)
            .Param(L"index", TYPE_INDEX).Param(L"control", TYPE_CONTROL)
            .Function(I::fnGetLayerLocalWeight, L"GetLayerLocalWeight", TYPE_PCNT_FRAC).Param(L"index", TYPE_INDEX)
            .Function(I::fnSetLayerLocalWeight, L"SetLayerLocalWeight", TYPE_VOID)
            .Param(L"index", TYPE_INDEX).Param(L"weight", TYPE_PCNT_FRAC)
            .Function(I::fnGetLayerLocalWeightControl, L"GetLayerLocalWeightControl", TYPE_CONTROL)
            .Param(L"index", TYPE_INDEX)
            .Function(I::fnSetLayerLocalWeightControl, L"SetLayerLocalWeightControl", TYPE_VOID)
            .Param(L"index", TYPE_INDEX).Param(L"control", TYPE_CONTROL)
            .Function(I::fnGetActiveLayer, L"GetActiveLayer", TYPE_INDEX)
            .Function(I::fnSetActiveLayer, L"SetActiveLayer", TYPE_VOID).Param(L"index", TYPE_INDEX)
            .Function(I::fnGetDisplayAllLayersKeysTracks, L"GetDisplayAllLayersKeysTracks", TYPE_BOOL)
            .Function(I::fnSetDisplayAllLayersKeysTracks, L"SetDisplayAllLayersKeysTracks", TYPE_VOID)
            .Param(L"state", TYPE_BOOL)
            .Function(I::fnGetIgnoreAboveActive, L"GetIgnoreAboveActive", TYPE_BOOL)
            .Function(I::fnSetIgnoreAboveActive, L"SetIgnoreAboveActive", TYPE_VOID).Param(L"state", TYPE_BOOL)
            .Function(I::fnGetEulerBlending, L"GetEulerBlending", TYPE_BOOL)
            .Function(I::fnSetEulerBlending, L"SetEulerBlending", TYPE_VOID).Param(L"state", TYPE_BOOL));
    return desc;
}

namespace {
struct RegisterInterface {
    // Constructing this static object builds the interface descriptor at load time instead of at
    // its first use.
    RegisterInterface() { AnimationLayersInterfaceDesc(); }
} registerInterface;
}  // namespace

FPInterfaceDesc* IAnimationLayers::GetDesc() { return &AnimationLayersInterfaceDesc(); }

// Maps each function id to its method, reading the arguments by position and loading any result
// with the type declared in the descriptor. The time argument is unused: the weight functions work
// at the host's current time. Unknown ids return FPS_NO_SUCH_FUNCTION.
FPStatus IAnimationLayers::_dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams* p)
{
    switch (fid) {
    case fnGetLayerCount: result.Load(TYPE_INT, GetLayerCount()); break;
    case fnAddAdjustmentLayer:
    case fnAddOverrideLayer:
        // The limit is tested here because the add methods return nothing; the exception is how a
        // script learns that the set is full.
        if (GetLayerCount() >= kMaxAnimationLayers)
            throw OrvaneSDK::Script::RuntimeError(LayerSetFullText());
        if (fid == fnAddAdjustmentLayer)
            AddAdjustmentLayer(WStr(p->GetString(0)).c_str(), p->GetInt(1));
        else
            AddOverrideLayer(WStr(p->GetString(0)).c_str(), p->GetInt(1));
        break;
    case fnRemoveLayer: RemoveLayer(p->GetInt(0)); break;
    case fnCollapseLayers: CollapseLayers(); break;
    case fnMoveLayerUp: MoveLayerUp(p->GetInt(0)); break;
    case fnMoveLayerDown: MoveLayerDown(p->GetInt(0)); break;
    case fnGetLayerControl: result.Load(TYPE_CONTROL, GetLayerControl(p->GetInt(0))); break;
    case fnSetLayerControl: SetLayerControl(p->GetInt(0), p->GetControl(1)); break;
    case fnGetLayerName: result.Load(TYPE_STRING, GetLayerName(p->GetInt(0)).c_str()); break;
    case fnSetLayerName: SetLayerName(p->GetInt(0), WStr(p->GetString(1)).c_str()); break;
    case fnGetLayerType: result.Load(TYPE_INT, GetLayerType(p->GetInt(0))); break;
    case fnSetLayerType: SetLayerType(p->GetInt(0), p->GetInt(1)); break;
    case fnGetLayerIgnore: result.Load(TYPE_BOOL, GetLayerIgnore(p->GetInt(0)) ? TRUE : FALSE); break;
    case fnSetLayerIgnore: SetLayerIgnore(p->GetInt(0), p->GetInt(1) != 0); break;
    case fnGetLayerGlobalWeight: result.Load(TYPE_PCNT_FRAC, GetLayerGlobalWeight(p->GetInt(0))); break;
    case fnSetLayerGlobalWeight: SetLayerGlobalWeight(p->GetInt(0), p->GetFloat(1)); break;
    case fnGetLayerGlobalWeightControl:
        result.Load(TYPE_CONTROL, GetLayerGlobalWeightControl(p->GetInt(0)));
        break;
    case fnSetLayerGlobalWeightControl: SetLayerGlobalWeightControl(p->GetInt(0), p->GetControl(1)); break;
    case fnGetLayerLocalWeight: result.Load(TYPE_PCNT_FRAC, GetLayerLocalWeight(p->GetInt(0))); break;
    case fnSetLayerLocalWeight: SetLayerLocalWeight(p->GetInt(0), p->GetFloat(1)); break;
    case fnGetLayerLocalWeightControl: result.Load(TYPE_CONTROL, GetLayerLocalWeightControl(p->GetInt(0))); break;
    case fnSetLayerLocalWeightControl: SetLayerLocalWeightControl(p->GetInt(0), p->GetControl(1)); break;
    case fnGetActiveLayer: result.Load(TYPE_INDEX, GetActiveLayer()); break;
    case fnSetActiveLayer: SetActiveLayer(p->GetInt(0)); break;
    case fnGetDisplayAllLayersKeysTracks:
        result.Load(TYPE_BOOL, GetDisplayAllLayersKeysTracks() ? TRUE : FALSE);
        break;
    case fnSetDisplayAllLayersKeysTracks: SetDisplayAllLayersKeysTracks(p->GetInt(0) != 0); break;
    case fnGetIgnoreAboveActive: result.Load(TYPE_BOOL, GetIgnoreAboveActive() ? TRUE : FALSE); break;
    case fnSetIgnoreAboveActive: SetIgnoreAboveActive(p->GetInt(0) != 0); break;
    case fnGetEulerBlending: result.Load(TYPE_BOOL, GetEulerBlending() ? TRUE : FALSE); break;
    case fnSetEulerBlending: SetEulerBlending(p->GetInt(0) != 0); break;
    default: return FPS_NO_SUCH_FUNCTION;
    }
    return FPS_OK;
}

// Gives null both for a null object and for one that does not offer the interface, so callers can
// pass any controller and test the result.
IAnimationLayers* GetAnimationLayersInterface(Animatable* anim)
{
    return anim ? dynamic_cast<IAnimationLayers*>(anim->GetInterface(IANIMATIONLAYERS_INTERFACE_ID)) : nullptr;
}

// ================================================================ AnimationLayersControl
AnimationLayersControl::~AnimationLayersControl() { DeleteAllRefsFromMe(); }

// Sends two messages because a replaced layer alters both the value and the list of sub-animations
// that dependents may show.
void AnimationLayersControl::NotifyStructure()
{
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    NotifyDependents(FOREVER, PART_ALL, REFMSG_SUBANIM_STRUCTURE_CHANGED);
}

// The global weight times the local one: 0.5 and 0.5 give 0.25. Without local weights the global
// weight stands alone, and without a set the weight is 0. The interval is handed to both
// evaluations so that each can narrow it.
float AnimationLayersControl::EvalLayerWeight(int i, TimeValue t, Interval& valid)
{
    if (!layers)
        return 0.0f;
    float w = layers->EvalLayerGlobalWeight(i, t, valid);
    if (localWeights) {
        // The product of two weights near the float limit is held there (the same float product otherwise).
        constexpr double kMax = std::numeric_limits<float>::max();
        const double p = static_cast<double>(w) * localWeights->EvalLayerLocalWeight(i, t, valid);
        // Infinity times 0 is NaN, and std::clamp would let it through, so it is tested first. It
        // becomes 0, which Contributes takes as no contribution.
        w = std::isnan(p) ? 0.0f : static_cast<float>(std::clamp(p, -kMax, kMax));
    }
    return w;
}

// Decides whether layer i takes part in the blend and returns its weight. The ignore flag has no
// effect on layer 0. The weight is evaluated before the zero test, so valid has passed through the
// weights even when the layer is dropped. When the result is false, weight may not have been
// written.
bool AnimationLayersControl::Contributes(int i, TimeValue t, Interval& valid, float& weight)
{
    if (!layers)
        return false;
    if (i > 0 && layers->GetLayerIgnore(i))
        return false;
    weight = EvalLayerWeight(i, t, valid);
    if (weight == 0.0f)
        return false;
    return Layer(i) != nullptr;
}

void AnimationLayersControl::SetLayerCount(int n) { subs.resize(static_cast<size_t>(std::max(0, n))); }

// Call this after the change, with the tags taken before it. A restore object is recorded while
// the hold is active and the tags differ, so a change that leaves the entries as they were adds
// nothing to the undo step.
void AnimationLayersControl::PutLayersRestore(std::vector<std::uint64_t> before)
{
    if (theHold.Holding() && subs.Tags() != before)
        theHold.Put(new AnimationLayersControlRestore(this, subs, std::move(before)));
}

// Brings the number of entries in line with the set's layer count, dropping entries at the end or
// adding new ones there. From 2 entries to 4, references 3 and 4 receive new controllers.
void AnimationLayersControl::SyncLayerCount(bool putRestore)
{
    if (!layers)
        return;
    const int n = layers->GetLayerCount();
    const int c = NumLayers();
    if (n == c)
        return;
    // References are cleared while their slots still exist. Going from 3 entries to 2 clears
    // reference 3; after the resize that number would mean the local weights.
    for (int i = n; i < c; ++i)
        ClearReference(this, i + 1);
    auto before = subs.Tags();
    SetLayerCount(n);
    if (putRestore)
        PutLayersRestore(std::move(before));
    // The slots exist by now, so ReplaceReference reaches layers and not the local weights.
    for (int i = c; i < n; ++i)
        ReplaceReference(i + 1, CreateLayerController(0));
}

// Answers the set's message that a layer was added. Entries are first matched to the count before
// the addition, then one slot is opened at index and filled. With 2 layers and index 1, the old
// layer 1 becomes layer 2 and the new controller goes to reference 2.
void AnimationLayersControl::InsertLayer(int mode, int index)
{
    if (!layers)
        return;
    // The set already counts the new layer when its message arrives, hence the 1 taken off.
    const int n = std::max(0, layers->GetLayerCount() - 1);
    const int c = NumLayers();
    for (int i = n; i < c; ++i)
        ClearReference(this, i + 1);
    auto before = subs.Tags();
    SetLayerCount(n);
    PutLayersRestore(std::move(before));
    for (int i = c; i < n; ++i)
        ReplaceReference(i + 1, CreateLayerController(0));
    // Index n is allowed and appends after the last entry.
    index = std::clamp(index, 0, n);
    before = subs.Tags();
    subs.insert(static_cast<size_t>(index));
    PutLayersRestore(std::move(before));
    // The new slot is still null while CreateLayerController(1) evaluates the blend, and
    // Contributes turns down a null layer.
    ReplaceReference(index + 1, CreateLayerController(mode));
    LayersChanged();
}

// The reference is released before the slot is erased, while its number still points at this
// layer. An index past the entries erases nothing but still goes through SyncLayerCount, which
// settles any remaining difference from the set.
void AnimationLayersControl::RemoveLayerEntry(int index)
{
    if (index < 0)
        return;
    if (index < NumLayers()) {
        ClearReference(this, index + 1);
        auto before = subs.Tags();
        subs.erase(static_cast<size_t>(index));
        PutLayersRestore(std::move(before));
    }
    SyncLayerCount(true);
    LayersChanged();
}

// Up means towards index 0, so layer 0 has nowhere to go and the call is ignored. MoveEntry
// receives a callback that records the undo entry from the tags before the move.
void AnimationLayersControl::MoveLayerEntryUp(int index)
{
    if (index < 1 || index >= NumLayers())
        return;
    Veltrik::Layers::MoveEntry(this, subs, index, index - 1,
                               [this](std::vector<std::uint64_t> before) { PutLayersRestore(std::move(before)); });
    LayersChanged();
}

// The mirror of MoveLayerEntryUp: the last entry cannot move further down.
void AnimationLayersControl::MoveLayerEntryDown(int index)
{
    if (index < 0 || index >= NumLayers() - 1)
        return;
    Veltrik::Layers::MoveEntry(this, subs, index, index + 1,
                               [this](std::vector<std::uint64_t> before) { PutLayersRestore(std::move(before)); });
    LayersChanged();
}

// Last step of a collapse. The old layers are released here, so baked has to be complete and must
// not depend on them. Emptying the list before making one slot means that slot is a new entry and
// not the old base layer's. The caller guards against a null bake.
void AnimationLayersControl::ReplaceLayersBy(Control* baked)
{
    for (int i = 0; i < NumLayers(); ++i)
        ClearReference(this, i + 1);
    auto before = subs.Tags();
    subs.clear();
    SetLayerCount(1);
    PutLayersRestore(std::move(before));
    ReplaceReference(1, baked);
    LayersChanged();
}

// Fallback of the base class, which ignores the mode; the four layer classes override it.
Control* AnimationLayersControl::CreateLayerController(int) { return NewDefaultFloatController(); }

// Models a new layer on layer 0 when that controller is replaceable, keyable and of this
// controller's superclass. Otherwise, or if the creation fails, the default controller of the
// superclass is used.
Control* AnimationLayersControl::NewLayerControllerLikeBase()
{
    Control* base = Layer(0);
    if (base && base->IsReplaceable() && base->IsKeyable() && base->SuperClassID() == SuperClassID())
        if (Control* c = NewController(SuperClassID(), base->ClassID()))
            return c;
    return NewDefaultController(SuperClassID());
}

// Layer 0 stands in as the active layer when there is no set. The result can be null, so callers
// test it.
Control* AnimationLayersControl::ActiveLayerControl() { return Layer(layers ? layers->GetActiveLayer() : 0); }

// ---------------------------------------------------------------- IAnimationLayers
int AnimationLayersControl::GetLayerCount() { return layers ? layers->GetLayerCount() : 0; }
// This and the similar methods below only forward to the set. The entries held here change later,
// when the set's message reaches NotifyRefChanged, so do not edit subs in these methods.
void AnimationLayersControl::AddAdjustmentLayer(const MCHAR* name, int index)
{
    if (layers)
        layers->AddAdjustmentLayer(name, index);
}
void AnimationLayersControl::AddOverrideLayer(const MCHAR* name, int index)
{
    if (layers)
        layers->AddOverrideLayer(name, index);
}
void AnimationLayersControl::RemoveLayer(int index)
{
    if (layers)
        layers->RemoveLayer(index);
}
// The set answers with REFMSG_LAYERS_COLLAPSED, on which NotifyRefChanged runs the
// CollapseLayerEntries of the concrete class.
void AnimationLayersControl::CollapseLayers()
{
    if (layers)
        layers->CollapseLayers();
}
void AnimationLayersControl::MoveLayerUp(int index)
{
    if (layers)
        layers->MoveLayerUp(index);
}
void AnimationLayersControl::MoveLayerDown(int index)
{
    if (layers)
        layers->MoveLayerDown(index);
}

// Makes the assignment one undo step. The range is tested before theHold.Begin, so an early return
// leaves no step open. A null controller empties the layer.
void AnimationLayersControl::SetLayerControl(int index, Control* ctrl)
{
    if (index < 0 || index >= NumLayers())
        return;
    theHold.Begin();
    AssignController(ctrl, index);
    theHold.Accept(StepLabel());
}

MSTR AnimationLayersControl::GetLayerName(int index) { return layers ? layers->GetLayerName(index) : MSTR(); }
void AnimationLayersControl::SetLayerName(int index, const MCHAR* name)
{
    if (layers)
        layers->SetLayerName(index, name);
}
int AnimationLayersControl::GetLayerType(int index) { return layers ? layers->GetLayerType(index) : 0; }
void AnimationLayersControl::SetLayerType(int index, int type)
{
    if (layers)
        layers->SetLayerType(index, type);
}
bool AnimationLayersControl::GetLayerIgnore(int index) { return layers && layers->GetLayerIgnore(index); }
void AnimationLayersControl::SetLayerIgnore(int index, bool state)
{
    if (layers)
        layers->SetLayerIgnore(index, state);
}
// Read at the host's current time; without a set the answer is 0.
float AnimationLayersControl::GetLayerGlobalWeight(int index)
{
    return layers ? layers->GetLayerGlobalWeight(index, Now()) : 0.0f;
}
void AnimationLayersControl::SetLayerGlobalWeight(int index, float weight)
{
    if (layers)
        layers->SetLayerGlobalWeight(index, Now(), weight, true);
}
Control* AnimationLayersControl::GetLayerGlobalWeightControl(int index)
{
    return layers ? layers->GetLayerGlobalWeightControl(index) : nullptr;
}
// The index is checked against the set's weights, not the entries here, and before the undo step
// is opened.
void AnimationLayersControl::SetLayerGlobalWeightControl(int index, Control* ctrl)
{
    if (!layers || index < 0 || index >= layers->NumWeights())
        return;
    theHold.Begin();
    layers->SetLayerGlobalWeightControl(index, ctrl);
    theHold.Accept(StepLabel());
}
// Returns 0 when there are no local weights, whereas EvalLayerWeight leaves the global weight
// unchanged in that case. Do not use this result to compute the effective weight.
float AnimationLayersControl::GetLayerLocalWeight(int index)
{
    return localWeights ? localWeights->GetLayerLocalWeight(index, Now()) : 0.0f;
}
void AnimationLayersControl::SetLayerLocalWeight(int index, float weight)
{
    if (localWeights)
        localWeights->SetLayerLocalWeight(index, Now(), weight, true);
}
Control* AnimationLayersControl::GetLayerLocalWeightControl(int index)
{
    return localWeights ? localWeights->GetLayerLocalWeightControl(index) : nullptr;
}
// Same pattern as the global weight controller: bounds first, then one undo step around the
// replacement.
void AnimationLayersControl::SetLayerLocalWeightControl(int index, Control* ctrl)
{
    if (!localWeights || index < 0 || index >= localWeights->NumWeights())
        return;
    theHold.Begin();
    localWeights->SetLayerLocalWeightControl(index, ctrl);
    theHold.Accept(StepLabel());
}
int AnimationLayersControl::GetActiveLayer() { return layers ? layers->GetActiveLayer() : 0; }
void AnimationLayersControl::SetActiveLayer(int index)
{
    if (layers)
        layers->SetActiveLayer(index);
}
bool AnimationLayersControl::GetDisplayAllLayersKeysTracks()
{
    return layers && layers->GetDisplayAllLayersKeysTracks();
}
void AnimationLayersControl::SetDisplayAllLayersKeysTracks(bool state)
{
    if (layers)
        layers->SetDisplayAllLayersKeysTracks(state);
}
bool AnimationLayersControl::GetIgnoreAboveActive() { return layers && layers->GetIgnoreAboveActive(); }
void AnimationLayersControl::SetIgnoreAboveActive(bool state)
{
    if (layers)
        layers->SetIgnoreAboveActive(state);
}
bool AnimationLayersControl::GetEulerBlending() { return layers && layers->GetEulerBlending(); }
void AnimationLayersControl::SetEulerBlending(bool state)
{
    if (layers)
        layers->SetEulerBlending(state);
}

// ---------------------------------------------------------------- Control
void AnimationLayersControl::GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method)
{
    // The set decides where evaluation ends. Without a set the range runs from 0 to 0 and holds no
    // layer.
    const int end = layers ? layers->GetEvalLayerEnd() : 0;
    EvaluateLayers(t, val, valid, method, 0, end);
}

void AnimationLayersControl::SetValue(TimeValue t, void* val, int commit, GetSetMethod method)
{
    SetLayersValue(t, val, commit, method);
}

// Replaces layer 0 alone. If the source is itself a layered controller, its layer 0 is taken, so
// layered controllers are not nested by a copy. With no source controller a new one is created.
void AnimationLayersControl::Copy(Control* from)
{
    // With no entries, reference 1 would mean the local weights, so the slot for layer 0 has to
    // exist before ReplaceReference below.
    if (subs.empty())
        SetLayerCount(1);
    if (IAnimationLayers* other = GetAnimationLayersInterface(from))
        from = other->GetLayerControl(0);
    ReplaceReference(1, from ? from : CreateLayerController(0));
}

// Keying acts on the active layer, so that layer's controller decides; an empty layer is not
// keyable.
BOOL AnimationLayersControl::IsKeyable()
{
    Control* c = ActiveLayerControl();
    return c ? c->IsKeyable() : FALSE;
}

void AnimationLayersControl::BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev)
{
    if (Control* c = ActiveLayerControl())
        c->BeginEditParams(ip, flags, prev);
}

void AnimationLayersControl::EndEditParams(IObjParam* ip, ULONG flags, Animatable* next)
{
    if (Control* c = ActiveLayerControl())
        c->EndEditParams(ip, flags, next);
}

// ---------------------------------------------------------------- keys
BOOL AnimationLayersControl::GetNextKeyTime(TimeValue t, DWORD flags, TimeValue& nt)
{
    // Key queries go to the active layer alone, so keys on other layers are not seen here. An
    // empty active layer answers as if it had no keys.
    Control* c = ActiveLayerControl();
    return c ? c->GetNextKeyTime(t, flags, nt) : FALSE;
}

void AnimationLayersControl::CopyKeysFromTime(TimeValue src, TimeValue dst, DWORD flags)
{
    // Methods that change keys are also blocked by the lock. The queries and the selection methods
    // do not test it, as they leave the keys themselves alone.
    if (Control* c = ActiveLayerControl(); c && !Locked())
        c->CopyKeysFromTime(src, dst, flags);
}

void AnimationLayersControl::DeleteKeyAtTime(TimeValue t)
{
    if (Control* c = ActiveLayerControl(); c && !Locked())
        c->DeleteKeyAtTime(t);
}

BOOL AnimationLayersControl::IsKeyAtTime(TimeValue t, DWORD flags)
{
    Control* c = ActiveLayerControl();
    return c ? c->IsKeyAtTime(t, flags) : FALSE;
}

int AnimationLayersControl::GetKeyTimes(Tab<TimeValue>& times, Interval range, DWORD flags)
{
    Control* c = ActiveLayerControl();
    return c ? c->GetKeyTimes(times, range, flags) : 0;
}

int AnimationLayersControl::GetKeySelState(BitArray& sel, Interval range, DWORD flags)
{
    Control* c = ActiveLayerControl();
    return c ? c->GetKeySelState(sel, range, flags) : 0;
}

void AnimationLayersControl::DeleteKeys(DWORD flags)
{
    if (Control* c = ActiveLayerControl(); c && !Locked())
        c->DeleteKeys(flags);
}

void AnimationLayersControl::SelectKeys(TrackHitTab& sel, DWORD flags)
{
    if (Control* c = ActiveLayerControl())
        c->SelectKeys(sel, flags);
}

BOOL AnimationLayersControl::IsKeySelected(int index)
{
    Control* c = ActiveLayerControl();
    return c ? c->IsKeySelected(index) : FALSE;
}

void AnimationLayersControl::CloneSelectedKeys(BOOL offset)
{
    if (Control* c = ActiveLayerControl(); c && !Locked())
        c->CloneSelectedKeys(offset);
}

void AnimationLayersControl::AddNewKey(TimeValue t, DWORD flags)
{
    if (Control* c = ActiveLayerControl(); c && !Locked())
        c->AddNewKey(t, flags);
}

// ---------------------------------------------------------------- host side
BaseInterface* AnimationLayersControl::GetInterface(Interface_ID id)
{
    // The layer interface is answered first, then whatever the mixin knows, and the rest goes to
    // the lockable base class.
    if (id == IANIMATIONLAYERS_INTERFACE_ID)
        return static_cast<IAnimationLayers*>(this);
    if (BaseInterface* mixin = IAnimationLayers::FPMixinInterface::GetInterface(id))
        return mixin;
    return LockableControl::GetInterface(id);
}

// Hidden layers are returned as null instead of being left out, so a sub-animation number stays
// equal to its layer number. With three layers, layer 1 active and the display of all layers off,
// only SubAnim(1) can be non-null. Both counts are tested because the entries can differ from the
// set until its message has been handled.
Animatable* AnimationLayersControl::SubAnim(int i)
{
    if (!layers || i < 0 || i >= NumLayers() || i >= layers->GetLayerCount())
        return nullptr;
    if (!layers->GetDisplayAllLayersKeysTracks() && i != layers->GetActiveLayer())
        return nullptr;
    return subs[static_cast<size_t>(i)];
}

WStr AnimationLayersControl::SubAnimName(int i) { return layers ? layers->GetLayerName(i) : MSTR(); }

// Layer references start at 1, after the set: sub-animation 2 is reference 3. Numbers that cannot
// be assigned give -1.
int AnimationLayersControl::SubNumToRefNum(int subNum) { return CanAssignController(subNum) ? subNum + 1 : -1; }

// An index must be within both the entries here and the set's layers, as the two can differ for a
// while.
BOOL AnimationLayersControl::CanAssignController(int subAnim)
{
    return subAnim >= 0 && subAnim < NumLayers() && layers && subAnim < layers->GetLayerCount();
}

BOOL AnimationLayersControl::AssignController(Animatable* control, int subAnim)
{
    if (!CanAssignController(subAnim))
        return FALSE;
    auto* c = dynamic_cast<Control*>(control);
    // A controller of another superclass is refused before anything changes, since its values
    // would have the wrong type for the blend. Null is accepted and empties the layer.
    if (control && (!c || c->SuperClassID() != SuperClassID()))
        return FALSE;
    ReplaceReference(subAnim + 1, c);
    NotifyStructure();
    return TRUE;
}

// Reference 0 is the set, 1 to NumLayers() are the layers and NumLayers() + 1 is the local
// weights. With 3 layers the weights are reference 4, and their number shifts whenever a layer is
// added or removed.
RefTargetHandle AnimationLayersControl::GetReference(int i)
{
    if (i == 0)
        return layers;
    if (i >= 1 && i <= NumLayers())
        return subs[static_cast<size_t>(i - 1)];
    if (i == NumLayers() + 1)
        return localWeights;
    return nullptr;
}

// Gives a reference a name that outlasts shifting numbers. Layers are named by the tag of their
// entry and the local weights by group 2; other slots keep their plain number. FindRefSlot turns
// the name back into a number.
RefSlotName AnimationLayersControl::NameRefSlot(int which)
{
    RefSlotName name;
    name.which = which;
    if (which >= 1 && which <= NumLayers()) {
        name.group = 1;
        name.item = subs.tag(static_cast<size_t>(which - 1));
    } else if (which == NumLayers() + 1) {
        name.group = 2;
    }
    return name;
}

// A layer that moved from reference 2 to 3 is found through its tag, although which still says 2.
// The result is -1 if the tag is gone, and the local weights are looked up from the present layer
// count.
int AnimationLayersControl::FindRefSlot(const RefSlotName& name)
{
    if (name.group == 2)
        return NumLayers() + 1;
    if (name.group != 1)
        return name.which;
    const int i = subs.find(name.item, name.which - 1);
    return i >= 0 ? i + 1 : -1;
}

// Any number above NumLayers() goes to the local weights, so slots must be made with SetLayerCount
// before layer references are set. A target of the wrong type is stored as null.
void AnimationLayersControl::SetReference(int i, RefTargetHandle rtarg)
{
    if (i == 0)
        layers = dynamic_cast<AnimationLayers*>(rtarg);
    else if (i >= 1 && i <= NumLayers())
        subs[static_cast<size_t>(i - 1)] = dynamic_cast<Control*>(rtarg);
    else if (i > NumLayers())
        localWeights = dynamic_cast<AnimLayersLocalWeights*>(rtarg);
}

RefResult AnimationLayersControl::NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID& partID,
                                                   RefMessage message, BOOL)
{
    // The null test is needed because layers can be null too, and the two would then compare
    // equal. Messages from layer controllers and local weights pass through untouched.
    if (!hTarget || hTarget != layers)
        return REF_SUCCEED;
    // For the layer messages of the set, the part id carries a layer index.
    const int index = static_cast<int>(partID);
    switch (message) {
    // Mode 0 leaves the new controller at its own starting value; mode 1 makes it start from the
    // current blend.
    case REFMSG_LAYER_ADJUSTMENT_ADDED: InsertLayer(0, index); return REF_STOP;
    case REFMSG_LAYER_OVERRIDE_ADDED: InsertLayer(1, index); return REF_STOP;
    case REFMSG_LAYER_REMOVED: RemoveLayerEntry(index); return REF_STOP;
    case REFMSG_LAYERS_COLLAPSED: CollapseLayerEntries(); return REF_STOP;
    case REFMSG_LAYER_MOVED_UP: MoveLayerEntryUp(index); return REF_STOP;
    case REFMSG_LAYER_MOVED_DOWN: MoveLayerEntryDown(index); return REF_STOP;
    default: return REF_SUCCEED;
    }
}

// Writes the lock state as one byte and the number of layers as an int. The count is stored
// because the meaning of the reference numbers depends on it.
IOResult AnimationLayersControl::Save(ISave* isave)
{
    ULONG nb = 0;
    const unsigned char lock = mLocked ? 1 : 0;
    isave->BeginChunk(kLockChunk);
    IOResult r = isave->Write(&lock, 1, &nb);
    isave->EndChunk();
    if (r != IO_OK)
        return r;
    const int n = NumLayers();
    isave->BeginChunk(kLayerCountChunk);
    r = isave->Write(&n, sizeof(n), &nb);
    isave->EndChunk();
    return r;
}

// Reads chunks in any order and passes over unknown ids by closing them. IO_END is the normal end
// of the loop and is returned as IO_OK; any other result goes back to the caller.
IOResult AnimationLayersControl::Load(ILoad* iload)
{
    IOResult res;
    ULONG nb = 0;
    while ((res = iload->OpenChunk()) == IO_OK) {
        if (iload->CurChunkID() == kLockChunk) {
            unsigned char lock = 0;
            if ((res = iload->Read(&lock, 1, &nb)) != IO_OK)
                return res;
            mLocked = lock != 0;
        } else if (iload->CurChunkID() == kLayerCountChunk) {
            int n = 0;
            if ((res = iload->Read(&n, sizeof(n), &nb)) != IO_OK)
                return res;
            // The count comes from the file, so it is checked before it sizes the list.
            if (n < 0 || n > kMaxAnimationLayers)
                return IO_ERROR;
            // Makes empty slots for the layers, without which SetReference would take reference 1
            // for the local weights.
            SetLayerCount(n);
        }
        if ((res = iload->CloseChunk()) != IO_OK)
            return res;
    }
    return res == IO_END ? IO_OK : res;
}

RefTargetHandle AnimationLayersControl::Clone(RemapDir& remap)
{
    AnimationLayersControl* clone = NewOfSameClass();
    if (!clone)
        return nullptr;
    if (layers)
        clone->ReplaceReference(0, remap.CloneRef(layers));
    const int n = NumLayers();
    // The slots come before the references: the clone must have n entries for i + 1 to mean a
    // layer and n + 1 the local weights. Empty layers stay empty in the clone, so the numbering
    // matches.
    clone->SetLayerCount(n);
    for (int i = 0; i < n; ++i)
        if (subs[static_cast<size_t>(i)])
            clone->ReplaceReference(i + 1, remap.CloneRef(subs[static_cast<size_t>(i)]));
    if (localWeights)
        clone->ReplaceReference(n + 1, remap.CloneRef(localWeights));
    BaseClone(this, clone, remap);
    return clone;
}

// ================================================================ the four classes
FloatLayers::FloatLayers(BOOL) {}
PositionLayers::PositionLayers(BOOL) {}
RotationLayers::RotationLayers(BOOL) {}
ScaleLayers::ScaleLayers(BOOL) {}

// Clones are made through the descriptors, which publish the script interface on their first object.
AnimationLayersControl* FloatLayers::NewOfSameClass()
{
    return dynamic_cast<AnimationLayersControl*>(GetFloatLayersDesc()->Create(FALSE));
}
AnimationLayersControl* PositionLayers::NewOfSameClass()
{
    return dynamic_cast<AnimationLayersControl*>(GetPositionLayersDesc()->Create(FALSE));
}
AnimationLayersControl* RotationLayers::NewOfSameClass()
{
    return dynamic_cast<AnimationLayersControl*>(GetRotationLayersDesc()->Create(FALSE));
}
AnimationLayersControl* ScaleLayers::NewOfSameClass()
{
    return dynamic_cast<AnimationLayersControl*>(GetScaleLayersDesc()->Create(FALSE));
}

void FloatLayers::GetClassName(WStr& s) { s = Text(943, L"Float Layers"); }
void PositionLayers::GetClassName(WStr& s) { s = Text(940, L"Position Layers"); }
void RotationLayers::GetClassName(WStr& s) { s = Text(941, L"Rotation Layers"); }
void ScaleLayers::GetClassName(WStr& s) { s = Text(942, L"Scale Layers"); }

// With mode 1 the new layer holds the blended value of this controller at the current time: a
// blend of 25 gives a layer that holds 25. With mode 0 the new controller is returned as created.
Control* FloatLayers::CreateLayerController(int mode)
{
    Control* c = NewLayerControllerLikeBase();
    if (c && mode == 1) {
        float v = 0.0f;
        Interval valid = FOREVER;
        GetValue(Now(), &v, valid, CTRL_ABSOLUTE);
        // Animate mode is switched off so that SetValue stores a constant value; with it on, a key
        // would be set at time 0.
        OrvaneSDK::AnimateScope off(false);
        c->SetValue(0, &v, 1, CTRL_ABSOLUTE);
    }
    return c;
}

// Follows the float version, with the blended position as the starting value in mode 1.
Control* PositionLayers::CreateLayerController(int mode)
{
    Control* c = NewLayerControllerLikeBase();
    if (c && mode == 1) {
        Point3 v(0.0f, 0.0f, 0.0f);
        Interval valid = FOREVER;
        GetValue(Now(), &v, valid, CTRL_ABSOLUTE);
        OrvaneSDK::AnimateScope off(false);
        c->SetValue(0, &v, 1, CTRL_ABSOLUTE);
    }
    return c;
}

// As for floats, but the copied value is a whole ScaleValue, so the axis rotation of the blend
// goes with it.
Control* ScaleLayers::CreateLayerController(int mode)
{
    Control* c = NewLayerControllerLikeBase();
    if (c && mode == 1) {
        ScaleValue v(Point3(0.0f, 0.0f, 0.0f), Quat());
        Interval valid = FOREVER;
        GetValue(Now(), &v, valid, CTRL_ABSOLUTE);
        OrvaneSDK::AnimateScope off(false);
        c->SetValue(0, &v, 1, CTRL_ABSOLUTE);
    }
    return c;
}

// Does its own version of NewLayerControllerLikeBase, because a rotation layer must also take over
// the Euler order of the base. In mode 1 an Euler controller is filled angle by angle and not
// through a quaternion, which cannot hold full turns: 370 degrees would come back as 10.
Control* RotationLayers::CreateLayerController(int mode)
{
    Control* base = Layer(0);
    // Used as they stand when the base layer is missing or cannot serve as a model: a rotation XYZ
    // controller with order 0.
    Class_ID cid = ROTATIONXYZ_CLASS_ID;
    int order = 0;
    if (base && base->IsReplaceable() && base->IsKeyable() && base->SuperClassID() == CTRL_ROTATION_CLASS_ID) {
        cid = base->ClassID();
        if (IEulerControl* e = GetEulerControlInterface(base))
            order = e->GetOrder();
    }
    Control* c = NewController(CTRL_ROTATION_CLASS_ID, cid);
    if (!c)
        return nullptr;
    const TimeValue now = Now();
    OrvaneSDK::AnimateScope off(false);
    if (IEulerControl* e = GetEulerControlInterface(c)) {
        // The order is set before the angles, since the same three angles mean another rotation
        // under another order.
        e->SetOrder(order);
        if (mode == 1) {
            float a[3] = {0.0f, 0.0f, 0.0f};
            int baseOrder = 0;
            Interval valid = FOREVER;
            // The end is held to the entries present here, as the set may count more layers.
            // Without a set the range is empty.
            const int end = layers ? std::min(layers->GetEvalLayerEnd(), NumLayers()) : 0;
            BlendEulerAngles(now, a[0], a[1], a[2], baseOrder, valid, 0, end);
            Control* axes[3] = {c->GetXController(), c->GetYController(), c->GetZController()};
            for (int k = 0; k < 3; ++k)
                if (axes[k])
                    axes[k]->SetValue(0, &a[k], 1, CTRL_ABSOLUTE);
        }
    } else if (mode == 1) {
        // Controllers without Euler axes take the blended rotation as a quaternion.
        Quat q;
        Interval valid = FOREVER;
        GetValue(now, &q, valid, CTRL_ABSOLUTE);
        c->SetValue(0, &q, 1, CTRL_ABSOLUTE);
    }
    return c;
}

// ================================================================ creation
namespace {
// The order of the calls matters. A new controller has no layers, so reference 1 is still the
// local weights when they are set. Copy then makes the slot for layer 0 and puts the given
// controller there, which shifts the weights to reference 2. SyncLayerCount adds the layers the
// set has beyond that one.
Control* CreateLayers(SClass_ID sclass, const Class_ID& cid, AnimationLayers* set, AnimLayersLocalWeights* weights,
                      Control* given)
{
    auto* c = dynamic_cast<AnimationLayersControl*>(CreateInstance(sclass, cid));
    if (!c)
        return nullptr;
    c->ReplaceReference(0, set);
    c->ReplaceReference(1, weights);
    c->Copy(given);
    c->SyncLayerCount(true);
    return c;
}
}  // namespace

// A null given controller is allowed: Copy then creates layer 0 itself. The same holds for the
// three functions below.
Control* CreateFloatLayers(AnimationLayers* set, AnimLayersLocalWeights* weights, Control* given)
{
    return CreateLayers(CTRL_FLOAT_CLASS_ID, FLOATLAYERS_CLASS_ID, set, weights, given);
}

Control* CreatePositionLayers(AnimationLayers* set, AnimLayersLocalWeights* weights, Control* given)
{
    return CreateLayers(CTRL_POSITION_CLASS_ID, POSITIONLAYERS_CLASS_ID, set, weights, given);
}

Control* CreateRotationLayers(AnimationLayers* set, AnimLayersLocalWeights* weights, Control* given)
{
    return CreateLayers(CTRL_ROTATION_CLASS_ID, ROTATIONLAYERS_CLASS_ID, set, weights, given);
}

Control* CreateScaleLayers(AnimationLayers* set, AnimLayersLocalWeights* weights, Control* given)
{
    return CreateLayers(CTRL_SCALE_CLASS_ID, SCALELAYERS_CLASS_ID, set, weights, given);
}

// ================================================================ what the gimbal proxy asks
namespace Veltrik::LayerServices {

// Both ids are compared because a class id identifies a class only together with its superclass.
bool IsRotationLayerControl(Control* c)
{
    return c && c->SuperClassID() == CTRL_ROTATION_CLASS_ID && c->ClassID() == kRotationLayersClassID;
}

namespace {
// The services below go through this cast, so they accept any controller, null included, and give
// a neutral answer when it is not a rotation layer controller.
RotationLayers* AsRotationLayers(Control* c)
{
    return IsRotationLayerControl(c) ? dynamic_cast<RotationLayers*>(c) : nullptr;
}
}  // namespace

bool GetEulerBlending(Control* c)
{
    RotationLayers* r = AsRotationLayers(c);
    return r && r->GetEulerBlending();
}

// Answers 0, the base layer, for other controllers.
int GetActiveLayer(Control* c)
{
    RotationLayers* r = AsRotationLayers(c);
    return r ? r->GetActiveLayer() : 0;
}

Control* GetLayerControl(Control* c, int index)
{
    RotationLayers* r = AsRotationLayers(c);
    return r ? r->GetLayerControl(index) : nullptr;
}

// Lets the caller tell a layer controller with a set from one without, which GetActiveLayer cannot
// show as it answers 0 in both the missing and the base layer case.
bool HasLayerSet(Control* c)
{
    RotationLayers* r = AsRotationLayers(c);
    return r && r->GetLayers();
}

// The answer without a set is 1 here, while the GetLayerType method of the controller gives 0 in
// that case.
int GetLayerType(Control* c, int index)
{
    RotationLayers* r = AsRotationLayers(c);
    return r && r->GetLayers() ? r->GetLayers()->GetLayerType(index) : 1;
}

void BlendEulerAngles(Control* c, TimeValue t, float& x, float& y, float& z, int& order, Interval& valid, int first,
                      int end)
{
    // The outputs are cleared first, so they are defined even when c is not a rotation layer
    // controller.
    x = y = z = 0.0f;
    order = 0;
    // The end is limited to the entries present, so a caller may pass a larger one.
    if (RotationLayers* r = AsRotationLayers(c))
        r->BlendEulerAngles(t, x, y, z, order, valid, first, std::min(end, r->NumLayers()));
}

void EvaluateLayerRange(Control* c, TimeValue t, void* val, Interval& valid, GetSetMethod method, int first, int end)
{
    // For other controllers val and valid are left as the caller set them, so the caller must
    // initialise val. The range is passed on unchanged.
    if (RotationLayers* r = AsRotationLayers(c))
        r->EvaluateLayers(t, val, valid, method, first, end);
}

}  // namespace Veltrik::LayerServices
