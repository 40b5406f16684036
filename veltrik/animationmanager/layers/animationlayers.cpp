// AnimationLayers and AnimLayersLocalWeights: descriptors, block, queries, setters, structural edits, messages,
// undo records, files and cloning.
#include "animationmanager/layers/animationlayers.h"

#include "animationmanager/layers/layersrollout.h"
#include "registry.h"
#include "stringtable.h"

#include <orvane/iosave.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <unordered_set>

namespace {

// Saved files carry this id: WriteCount writes it and LoadCount looks for it. With another value,
// the count in an existing file would be passed over as an unknown chunk and the table would stay
// without entries.
constexpr USHORT kWeightCountChunk = 0x0001;

class AnimationLayersClassDesc : public Veltrik::RegistryClassDesc {
public:
    // The loading flag goes on to the constructor, which then makes neither a block nor a base
    // layer, so nothing stands in the way of what is read from the file.
    AnimationLayersClassDesc() : RegistryClassDesc(59) {}
    Animatable* Create(BOOL loading) override { return new AnimationLayers(loading); }
};

class AnimLayersLocalWeightsClassDesc : public Veltrik::RegistryClassDesc {
public:
    AnimLayersLocalWeightsClassDesc() : RegistryClassDesc(66) {}
    Animatable* Create(BOOL) override { return new AnimLayersLocalWeights; }
};

const MCHAR* BlockText(int id) { return GetString(static_cast<UINT>(id)); }

// Built once, on the first call. The three tabs start empty and run in parallel, with a layer's
// index being its row in each of them; AddLayer, RemoveLayer, CollapseLayers and SwapLayers edit
// them together.
ParamBlockDesc2& LayersBlockDesc()
{
    static ParamBlockDesc2 desc(
        PBBuilder(0, L"params", 0, GetAnimationLayersDesc(), P_AUTO_CONSTRUCT)
            .RefNo(0)
            .Strings(BlockText)
            .Param(AnimationLayers::al_names, L"names", TYPE_STRING_TAB, 0, 944).TabSizeVariable(0)
            .Param(AnimationLayers::al_types, L"types", TYPE_INT_TAB, 0, 969).TabSizeVariable(0)
            .Param(AnimationLayers::al_ignore, L"ignore", TYPE_BOOL_TAB, 0, 961).TabSizeVariable(0).Default(FALSE)
            .Param(AnimationLayers::al_active_layer, L"active_layer", TYPE_INDEX, 0, 953).Default(0)
            .Range(0, 0x7FFFFFFF)
            .Param(AnimationLayers::al_display_all_layers_keys_tracks, L"display_all_layers_keys_tracks", TYPE_BOOL,
                   0, 974).Default(FALSE)
            .Param(AnimationLayers::al_ignore_above_active, L"ignore_above_active", TYPE_BOOL, 0, 964)
            .Default(TRUE)
            .Param(AnimationLayers::al_euler_blending, L"euler_blending", TYPE_BOOL, 0, 0).Default(FALSE));
    return desc;
}

// Builds the block descriptor at static initialisation. The constructor asks for it too, but a set
// made for loading returns before that call, so without this object a scene could be read before
// the descriptor exists.
struct RegisterDescriptors {
    RegisterDescriptors() { LayersBlockDesc(); }
} registerDescriptors;

IOResult WriteCount(ISave* isave, int n)
{
    ULONG nb = 0;
    isave->BeginChunk(kWeightCountChunk);
    // The result is kept rather than returned at once, so that the chunk is closed even when the
    // write fails.
    const IOResult r = isave->Write(&n, sizeof(n), &nb);
    isave->EndChunk();
    return r;
}

// Reads the chunks of a layer object; chunk 0x0001 hands its count to setCount.
template <class SetCount>
IOResult LoadCount(ILoad* iload, SetCount setCount)
{
    // Runs until OpenChunk reports IO_END, which counts as success. A chunk with another id is
    // opened and closed without being read, so it does not stop the load; another error code is
    // handed back as it is.
    IOResult res;
    while ((res = iload->OpenChunk()) == IO_OK) {
        if (iload->CurChunkID() == kWeightCountChunk) {
            int n = 0;
            ULONG nb = 0;
            res = iload->Read(&n, sizeof(n), &nb);
            if (res != IO_OK)
                return res;
            // A count outside 0 to kMaxAnimationLayers fails the load before a table is sized from
            // it.
            if (n < 0 || n > kMaxAnimationLayers)
                return IO_ERROR;
            // The entries must exist by the time the weight controllers are handed in, because
            // SetReference drops an index beyond the table.
            setCount(n);
        }
        res = iload->CloseChunk();
        if (res != IO_OK)
            return res;
    }
    return res == IO_END ? IO_OK : res;
}

}  // namespace

ClassDesc2* GetAnimationLayersDesc()
{
    static AnimationLayersClassDesc desc;
    return &desc;
}

ClassDesc2* GetAnimLayersLocalWeightsDesc()
{
    static AnimLayersLocalWeightsClassDesc desc;
    return &desc;
}

// ================================================================ shared helpers
namespace Veltrik::Layers {

MSTR Text(int id, const MCHAR* fallback)
{
    const MCHAR* s = GetString(static_cast<UINT>(id));
    return MSTR(s ? s : fallback);
}

// index is a reference index, not a layer index: 0 is the object's own reference and layer i sits
// at i + 1. An empty slot, an index out of range and a null maker are left alone.
void ClearReference(ReferenceMaker* maker, int index)
{
    if (maker && index >= 0 && index < maker->NumRefs() && maker->GetReference(index))
        maker->ReplaceReference(index, nullptr);
}

// Moves an entry by taking it out and putting in a new one with a new tag, so the undo record sees
// one tag leave and one arrive. From 3 to 2: reference 4 is cleared, entry 3 erased, an empty
// entry inserted at 2, the record put, and reference 3 set. to is the position after the removal,
// which makes the same steps work in both directions.
void MoveEntry(ReferenceMaker* maker, LayerEntries& table, int from, int to,
               const std::function<void(std::vector<std::uint64_t>)>& putRestore)
{
    Control* c = table[static_cast<size_t>(from)];
    // The controller has no other holder while it is between its two entries.
    OrvaneSDK::KeepAliveRef keep(c);
    // Must come before the erase: afterwards reference from + 1 would belong to the next layer.
    ClearReference(maker, from + 1);
    auto before = table.Tags();
    table.erase(static_cast<size_t>(from));
    table.insert(static_cast<size_t>(to));
    // The record goes in before the controller is set again. Undo runs backwards, so the new entry
    // is emptied first, then the table is put back, and last the controller returns to its old
    // entry.
    putRestore(std::move(before));
    if (c)
        maker->ReplaceReference(to + 1, c);
}

// A missing controller reads as 0, not as full weight, and leaves valid untouched.
float EvalFloat(Control* c, TimeValue t, Interval& valid)
{
    if (!c)
        return 0.0f;
    float v = 0.0f;
    c->GetValue(t, &v, valid, CTRL_ABSOLUTE);
    return v;
}

}  // namespace Veltrik::Layers

using Veltrik::Layers::ClearReference;
using Veltrik::Layers::Text;

// ================================================================ tables of layer controllers
namespace {
// Tags count up from 1 for the whole process, so 0 is free to mean "no entry in front" in
// LayerTableRestore. They are not saved; a loaded table gets new ones.
std::uint64_t NewLayerTag()
{
    static std::uint64_t next = 0;
    return ++next;
}

}  // namespace

// Entries that stay keep their tags and new ones at the end get fresh tags. Cutting the tail drops
// bare pointers without going through ReplaceReference, so the layer edits clear those references
// first.
void LayerEntries::resize(size_t n)
{
    const size_t old = items.size();
    items.resize(n, nullptr);
    tags.resize(n);
    for (size_t i = old; i < n; ++i)
        tags[i] = NewLayerTag();
}

void LayerEntries::insert(size_t at) { InsertTagged(at, NewLayerTag()); }

// Undo and redo come in here with the tag an entry had before, so that later records, which name
// entries by tag, still find it. items and tags must stay the same length and order.
void LayerEntries::InsertTagged(size_t at, std::uint64_t tag)
{
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), nullptr);
    tags.insert(tags.begin() + static_cast<std::ptrdiff_t>(at), tag);
}

void LayerEntries::erase(size_t at)
{
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(at));
    tags.erase(tags.begin() + static_cast<std::ptrdiff_t>(at));
}

void LayerEntries::clear()
{
    items.clear();
    tags.clear();
}

// hint is where the caller expects the tag; if it is not there the whole table is searched.
// Returns -1 when the entry has left the table.
int LayerEntries::find(std::uint64_t tag, int hint) const
{
    const int n = static_cast<int>(tags.size());
    if (hint >= 0 && hint < n && tags[static_cast<size_t>(hint)] == tag)
        return hint;
    for (int i = 0; i < n; ++i)
        if (tags[static_cast<size_t>(i)] == tag)
            return i;
    return -1;
}

// ================================================================ undo records
LayerTableRestore::LayerTableRestore(ReferenceTarget* o, LayerEntries& t, Entries b, const wchar_t* d)
    : owner(o), table(t), before(std::move(b)), after(t.Tags()), desc(d)
{
    // The record edits the owner's table in place, so the owner has to live as long as the record
    // does. The list of tags after the edit is taken in the constructor, which means the record
    // must be made after the table changed, with the earlier tags copied beforehand.
    KeepAlive(o);
    const std::unordered_set<std::uint64_t> now(after.begin(), after.end());
    for (size_t k = 0; k < before.size(); ++k)
        if (!now.count(before[k])) {
            // Notes what the edit took out and which entry stood in front of it, 0 for the first.
            // With {5, 6, 7} before and {5, 7} after, outByRedo is {6} and followed[6] is 5.
            outByRedo.push_back(before[k]);
            followed[before[k]] = k > 0 ? before[k - 1] : 0;
        }
}

void LayerTableRestore::Restore(int)
{
    // Undo may bring back just what the edit or the last redo took out, and lists what it takes
    // out itself in outByUndo. Redo does the same with the two lists exchanged.
    Apply(after, before, outByUndo, outByRedo);
    Notify();
}

void LayerTableRestore::Redo()
{
    Apply(before, after, outByRedo, outByUndo);
    Notify();
}

// Works by difference instead of writing a whole list back: a tag present in both from and to is
// not touched, nor is an entry that neither list knows, so the table need not match from exactly.
void LayerTableRestore::Apply(const Entries& from, const Entries& to, Entries& out, const Entries& back)
{
    const std::unordered_set<std::uint64_t> inFrom(from.begin(), from.end());
    const std::unordered_set<std::uint64_t> inTo(to.begin(), to.end());
    // The entries the edit put in (going this way) leave, wherever they stand; the host's records emptied them.
    out.clear();
    // Notes the predecessors of the leaving entries before one of them is erased. With {5, 6, 7}
    // and both 6 and 7 leaving, 7 is noted as following 6; noted during the erasing, it would
    // follow 5 and come back in the wrong place.
    for (size_t k = 0; k < from.size(); ++k) {
        if (inTo.count(from[k]))
            continue;
        const int i = table.find(from[k], static_cast<int>(k));
        if (i >= 0)
            followed[from[k]] = i > 0 ? table.tag(static_cast<size_t>(i) - 1) : 0;
    }
    for (size_t k = 0; k < from.size(); ++k) {
        if (inTo.count(from[k]))
            continue;
        const int i = table.find(from[k], static_cast<int>(k));
        if (i < 0)
            continue;
        // An entry that still holds a controller is released while i + 1 is its reference index;
        // after the erase that index would mean the next entry.
        if (table[static_cast<size_t>(i)])
            owner->ReplaceReference(i + 1, nullptr);
        table.erase(static_cast<size_t>(i));
        out.push_back(from[k]);
    }
    // The entries the edit took out come back empty (their references follow), only those this record took out.
    const std::unordered_set<std::uint64_t> mayReturn(back.begin(), back.end());
    // Runs in the order of to, so a predecessor that is itself coming back is already in the table
    // when the entry behind it looks for it.
    for (size_t k = 0; k < to.size(); ++k) {
        const std::uint64_t tag = to[k];
        // Skips tags that did not leave, tags this record did not take out, and tags already
        // present, which would otherwise appear twice.
        if (inFrom.count(tag) || !mayReturn.count(tag) || table.find(tag, static_cast<int>(k)) >= 0)
            continue;
        // The place is chosen in three steps: behind the entry it last followed, or first if it
        // had none in front; else behind its neighbour in to; else at k, limited to the table's
        // size. For table {5, 7}, to {5, 6, 7} and followed[6] = 5, the predecessor is at 0, so 6
        // goes in at 1.
        size_t at = 0;
        const auto was = followed.find(tag);
        const int prevNow = was == followed.end() || !was->second ? -1 : table.find(was->second);
        if (was != followed.end() && (!was->second || prevNow >= 0)) {
            at = was->second ? static_cast<size_t>(prevNow) + 1 : 0;
        } else if (k > 0) {
            const int prev = table.find(to[k - 1], static_cast<int>(k) - 1);
            at = prev >= 0 ? static_cast<size_t>(prev) + 1 : std::min(k, table.size());
        }
        table.InsertTagged(at, tag);
    }
}

void LayerTableRestore::Notify()
{
    // Erasing and inserting entries in the table sends no message by itself, so dependents hear of
    // the new values and of the new track structure from here.
    owner->NotifyDependents(FOREVER, 0, REFMSG_CHANGE);
    owner->NotifyDependents(FOREVER, 0, REFMSG_SUBANIM_STRUCTURE_CHANGED);
}

// Put once as the first and once as the last record of a step. Undo runs the records backwards and
// reaches the start record last; redo reaches the end record last. Each acts just in its own
// direction, so the panel is refreshed once the data is in place. Without an open hold nothing is
// recorded.
void AnimationLayersUIRestore::Put(bool startOfStep, bool fullRebuild)
{
    if (theHold.Holding())
        theHold.Put(new AnimationLayersUIRestore(startOfStep, fullRebuild));
}

void AnimationLayersUIRestore::Restore(int)
{
    if (start)
        Act();
}

void AnimationLayersUIRestore::Redo()
{
    if (!start)
        Act();
}

void AnimationLayersUIRestore::Act()
{
    if (full)
        UpdateAnimationLayersRollup();
    else
        Veltrik::LayersUI::RefreshShownSet();
}

namespace {
// One undo step around f, named as every layer change is.
template <class F>
void LayersStep(F f)
{
    // The step is accepted whether or not f changed something, which is why setters such as
    // SetLayerName compare the value before they come here: an unchanged value would leave an
    // empty entry in the undo list.
    theHold.Begin();
    f();
    theHold.Accept(Text(IDS_ANIMATION_LAYERS_CHANGE, L"Animation Layers Change"));
}

}  // namespace

// ================================================================ LayerWeightTable
Control* LayerWeightTable::WeightControl(int i)
{
    return i >= 0 && i < NumWeights() ? weights[static_cast<size_t>(i)] : nullptr;
}

float LayerWeightTable::EvalWeight(int i, TimeValue t, Interval& valid)
{
    return Veltrik::Layers::EvalFloat(WeightControl(i), t, valid);
}

void LayerWeightTable::SetWeight(int i, TimeValue t, float w, bool undo)
{
    Control* c = WeightControl(i);
    if (!c)
        return;
    // With undo the write is a step of its own; without it no step is opened, which leaves the
    // undo handling to the caller.
    if (undo)
        LayersStep([&] { c->SetValue(t, &w, 1, CTRL_ABSOLUTE); });
    else
        c->SetValue(t, &w, 1, CTRL_ABSOLUTE);
}

void LayerWeightTable::SetWeightControl(int i, Control* ctrl)
{
    if (i >= 0 && i < NumWeights())
        ReplaceReference(i + 1, ctrl);
}

// A bare resize: it neither clears references nor puts an undo record. Load uses it to make empty
// entries, and CloneWeightsInto clears the surplus references before calling it.
void LayerWeightTable::SetWeightCount(int n) { weights.resize(static_cast<size_t>(std::max(0, n))); }

// Names a weight's slot by the tag of its entry instead of by its number, so the name stays right
// when layers are inserted, removed or moved in front of it. Reference 0 and numbers outside the
// table keep their plain number, with the group as it was constructed.
RefSlotName LayerWeightTable::NameRefSlot(int which)
{
    RefSlotName name;
    name.which = which;
    if (which >= 1 && which <= NumWeights()) {
        name.group = 1;
        name.item = weights.tag(static_cast<size_t>(which - 1));
    }
    return name;
}

// The reverse of NameRefSlot. If a weight was named at reference 3 and a layer was since inserted
// below it, its tag is found at entry 3 and the answer is 4. An entry that has left the table
// gives -1.
int LayerWeightTable::FindRefSlot(const RefSlotName& name)
{
    if (name.group != 1)
        return name.which;
    const int i = weights.find(name.item, name.which - 1);
    return i >= 0 ? i + 1 : -1;
}

void LayerWeightTable::NotifyStructure()
{
    NotifyDependents(FOREVER, 0, REFMSG_CHANGE);
    NotifyDependents(FOREVER, 0, REFMSG_SUBANIM_STRUCTURE_CHANGED);
}

Animatable* LayerWeightTable::SubAnim(int i)
{
    // Both counts are checked because a local weights table can differ in length from its set
    // until the set's message reaches it.
    AnimationLayers* set = LayerSet();
    if (!set || i < 0 || i >= set->GetLayerCount() || i >= NumWeights())
        return nullptr;
    // Unless the tracks of every layer are to be shown, just the active layer's weight is handed
    // out and the other indices give null. That is why a change of active layer must send a
    // structure message.
    if (!set->GetDisplayAllLayersKeysTracks() && i != set->GetActiveLayer())
        return nullptr;
    return weights[static_cast<size_t>(i)];
}

int LayerWeightTable::SubNumToRefNum(int subNum) { return subNum >= 0 && subNum < NumWeights() ? subNum + 1 : -1; }

BOOL LayerWeightTable::CanAssignController(int subAnim) { return subAnim >= 0 && subAnim < NumWeights(); }

BOOL LayerWeightTable::AssignController(Animatable* control, int subAnim)
{
    if (!CanAssignController(subAnim))
        return FALSE;
    // A weight is read as a float: only a float controller (or none) is taken.
    auto* c = dynamic_cast<Control*>(control);
    if (control && (!c || c->SuperClassID() != CTRL_FLOAT_CLASS_ID))
        return FALSE;
    ReplaceReference(subAnim + 1, c);
    NotifyStructure();
    return TRUE;
}

RefTargetHandle LayerWeightTable::GetReference(int i)
{
    if (i == 0)
        return GetOwnReference();
    if (i >= 1 && i <= NumWeights())
        return weights[static_cast<size_t>(i - 1)];
    return nullptr;
}

// Stores the pointer and nothing more. An object of the wrong type becomes null through the cast,
// and an index beyond the table is ignored.
void LayerWeightTable::SetReference(int i, RefTargetHandle rtarg)
{
    if (i == 0)
        SetOwnReference(rtarg);
    else if (i >= 1 && i <= NumWeights())
        weights[static_cast<size_t>(i - 1)] = dynamic_cast<Control*>(rtarg);
}

// Just the number of entries is written; the controllers are references of this object and the
// tags are not kept.
IOResult LayerWeightTable::Save(ISave* isave) { return WriteCount(isave, NumWeights()); }

IOResult LayerWeightTable::Load(ILoad* iload)
{
    return LoadCount(iload, [this](int n) { SetWeightCount(n); });
}

// The clone may already have entries, as a new AnimationLayers comes with its base layer, so
// references beyond the source's count are cleared while their slots still exist. Tags are not
// copied: the clone's entries have their own.
void LayerWeightTable::CloneWeightsInto(LayerWeightTable* clone, RemapDir& remap)
{
    for (int i = NumWeights(); i < clone->NumWeights(); ++i)
        ClearReference(clone, i + 1);
    clone->SetWeightCount(NumWeights());
    for (int i = 0; i < NumWeights(); ++i)
        if (weights[static_cast<size_t>(i)])
            clone->ReplaceReference(i + 1, remap.CloneRef(weights[static_cast<size_t>(i)]));
}

void AnimationLayers::SetOwnReference(RefTargetHandle rtarg) { pblock = dynamic_cast<IParamBlock2*>(rtarg); }

void AnimLayersLocalWeights::SetOwnReference(RefTargetHandle rtarg) { layers = dynamic_cast<AnimationLayers*>(rtarg); }

// ================================================================ AnimationLayers
AnimationLayers::AnimationLayers(BOOL loading)
{
    // A set that is being loaded gets its block and weights from the file; a base layer made here
    // would be one too many.
    if (loading)
        return;
    LayersBlockDesc();
    GetAnimationLayersDesc()->MakeAutoParamBlocks(this);
    AddOverrideLayer(Text(IDS_BASE_LAYER, L"Base Layer").c_str(), -1);
    // The descriptor's default is FALSE, so a new set is switched to Euler blending explicitly.
    // The loading path has returned above and does not override the stored setting.
    if (pblock)
        pblock->SetValue(al_euler_blending, 0, TRUE);
}

AnimationLayers::~AnimationLayers()
{
    // The panel lets go of the set before its references are dropped. DeleteAllRefsFromMe has to
    // run in this destructor, because after it virtual calls no longer reach this class's
    // SetOwnReference.
    Veltrik::LayersUI::ForgetSet(this);
    DeleteAllRefsFromMe();
}

void AnimationLayers::GetClassName(WStr& s) { s = Text(939, L"Animation Layers"); }

// ---------------------------------------------------------------- queries
int AnimationLayers::GetLayerCount() { return pblock ? pblock->Count(al_types) : 0; }

MSTR AnimationLayers::GetLayerName(int i)
{
    if (!pblock || i < 0 || i >= pblock->Count(al_names))
        return MSTR();
    const MCHAR* s = pblock->GetStr(al_names, 0, i);
    return MSTR(s ? s : L"");
}

int AnimationLayers::GetLayerType(int i)
{
    // The base layer reads as an override layer (1) whatever its row holds, and so does an index
    // out of range.
    if (!pblock || i <= 0 || i >= pblock->Count(al_types))
        return 1;
    return pblock->GetInt(al_types, 0, i);
}

bool AnimationLayers::GetLayerIgnore(int i)
{
    // The base layer cannot be ignored: index 0 gives false even if TRUE is stored in its row.
    if (!pblock || i <= 0 || i >= pblock->Count(al_ignore))
        return false;
    return pblock->GetInt(al_ignore, 0, i) != 0;
}

int AnimationLayers::GetActiveLayer()
{
    if (!pblock)
        return 0;
    // The stored index may lie outside the set, for instance after the last layer was removed.
    // With 3 layers, a stored 5 gives 2; a negative value or an empty set gives 0.
    const int stored = pblock->GetInt(al_active_layer, 0);
    if (stored < 0)
        return 0;
    const int n = GetLayerCount();
    return stored < n ? stored : std::max(0, n - 1);
}

// The end is exclusive. With 4 layers, layer 1 active and the layers above it ignored, the result
// is 2, so layers 0 and 1 are evaluated; an empty set gives min(1, 0) = 0.
int AnimationLayers::GetEvalLayerEnd()
{
    const int n = GetLayerCount();
    if (!GetIgnoreAboveActive())
        return n;
    const int a = GetActiveLayer();
    return a < 0 ? 0 : std::min(a + 1, n);
}

bool AnimationLayers::GetDisplayAllLayersKeysTracks()
{
    return pblock && pblock->GetInt(al_display_all_layers_keys_tracks, 0) != 0;
}

bool AnimationLayers::GetIgnoreAboveActive() { return pblock && pblock->GetInt(al_ignore_above_active, 0) != 0; }

bool AnimationLayers::GetEulerBlending() { return pblock && pblock->GetInt(al_euler_blending, 0) != 0; }

Control* AnimationLayers::GetLayerGlobalWeightControl(int i) { return WeightControl(i); }

float AnimationLayers::GetLayerGlobalWeight(int i, TimeValue t)
{
    Interval valid = FOREVER;
    return EvalLayerGlobalWeight(i, t, valid);
}

float AnimationLayers::EvalLayerGlobalWeight(int i, TimeValue t, Interval& valid)
{
    return EvalWeight(i, t, valid);
}

// ---------------------------------------------------------------- single-value setters
void AnimationLayers::SetActiveLayer(int i)
{
    // Compares with the index as GetActiveLayer limits it, not with the stored one. The new index
    // is stored without a range check and limited again when read.
    if (!pblock || GetActiveLayer() == i)
        return;
    LayersStep([&] { pblock->SetValue(al_active_layer, 0, i); });
}

void AnimationLayers::SetDisplayAllLayersKeysTracks(bool b)
{
    if (pblock)
        LayersStep([&] { pblock->SetValue(al_display_all_layers_keys_tracks, 0, b ? TRUE : FALSE); });
}

void AnimationLayers::SetIgnoreAboveActive(bool b)
{
    if (pblock)
        LayersStep([&] { pblock->SetValue(al_ignore_above_active, 0, b ? TRUE : FALSE); });
}

void AnimationLayers::SetEulerBlending(bool b)
{
    if (pblock)
        LayersStep([&] { pblock->SetValue(al_euler_blending, 0, b ? TRUE : FALSE); });
}

void AnimationLayers::SetLayerName(int i, const MCHAR* name)
{
    if (!pblock || i < 0 || i >= pblock->Count(al_names))
        return;
    const MCHAR* n = name ? name : L"";
    if (GetLayerName(i) == n)
        return;
    LayersStep([&] { pblock->SetValue(al_names, 0, n, i); });
}

void AnimationLayers::SetLayerType(int i, int type)
{
    if (!pblock || i < 0 || i >= pblock->Count(al_types) || GetLayerType(i) == type)
        return;
    LayersStep([&] { pblock->SetValue(al_types, 0, type, i); });
}

void AnimationLayers::SetLayerIgnore(int i, bool b)
{
    if (!pblock || i < 0 || i >= pblock->Count(al_ignore) || GetLayerIgnore(i) == b)
        return;
    LayersStep([&] { pblock->SetValue(al_ignore, 0, b ? TRUE : FALSE, i); });
}

void AnimationLayers::SetLayerGlobalWeight(int i, TimeValue t, float w, bool undo) { SetWeight(i, t, w, undo); }

void AnimationLayers::SetLayerGlobalWeightControl(int i, Control* ctrl) { SetWeightControl(i, ctrl); }

// ---------------------------------------------------------------- tables
Control* AnimationLayers::CreateWeightController()
{
    Control* c = NewDefaultFloatController();
    if (c) {
        float one = 1.0f;
        // Animate mode is off for this one write, so that the start value of 1 (full weight)
        // becomes the controller's plain value instead of a key at time 0.
        OrvaneSDK::AnimateScope off(false);
        c->SetValue(0, &one, 1, CTRL_ABSOLUTE);
    }
    return c;
}

// The types tab decides how many layers there are; names, ignore flags and weights are cut or
// extended at the end to match. The structural edits call it first, so that one index then means
// the same layer in each table.
void AnimationLayers::SyncLayerTables()
{
    const int n = GetLayerCount();
    if (pblock) {
        if (pblock->Count(al_ignore) != n)
            pblock->SetCount(al_ignore, n);
        if (pblock->Count(al_names) != n)
            pblock->SetCount(al_names, n);
    }
    const int c = NumWeights();
    if (c == n)
        return;
    for (int i = n; i < c; ++i)
        ClearReference(this, i + 1);
    auto before = weights.Tags();
    weights.resize(static_cast<size_t>(n));
    // After the resize, so the record sees the new tags, but before the new controllers are set,
    // so that undo empties those entries before the table record removes them.
    PutWeightsRestore(std::move(before));
    for (int i = c; i < n; ++i)
        ReplaceReference(i + 1, CreateWeightController());
}

void AnimationLayers::PutWeightsRestore(std::vector<std::uint64_t> before)
{
    // Call it right after the table was changed, with the tags from before. Nothing is recorded
    // without an open hold or when the tags are the same.
    if (theHold.Holding() && weights.Tags() != before)
        theHold.Put(new AnimationLayersRestore(this, weights, std::move(before)));
}

// The caller has already opened the hold and checked pblock. Notifications are switched off here
// but not switched on again by EndStep: the caller does that once the tables agree, before it
// tells the dependents.
void AnimationLayers::BeginStep()
{
    AnimationLayersUIRestore::Put(true, false);
    pblock->EnableNotifications(FALSE);
}

void AnimationLayers::EndStep(bool redraw)
{
    Veltrik::LayersUI::RefreshShownSet();
    // Has to be the last record of the step, put just before the hold is accepted, so that redo
    // refreshes the panel after the other records have run.
    AnimationLayersUIRestore::Put(false, false);
    theHold.Accept(Text(IDS_ANIMATION_LAYERS_CHANGE, L"Animation Layers Change"));
    if (redraw)
        if (Interface* ip = GetCOREInterface())
            ip->RedrawViews(ip->GetTime());
}

// ---------------------------------------------------------------- structural edits
MSTR AnimationLayers::GetNewLayerName()
{
    // One more than the highest number in use, so gaps are not filled: with "Anim Layer 02" and
    // "Anim Layer 07" the next is "Anim Layer 08". A name with the prefix but no number does not
    // count, and the first name ends in 01.
    const MSTR prefix = Text(IDS_ANIM_LAYER, L"Anim Layer");
    int highest = 0;
    const int n = GetLayerCount();
    for (int i = 0; i < n; ++i) {
        const MSTR name = GetLayerName(i);
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        int value = 0;
        if (std::swscanf(name.c_str() + prefix.size(), L" %d", &value) == 1 && value > highest)
            highest = value;
    }
    wchar_t buf[64];
    std::swprintf(buf, 64, L"%ls %02d", prefix.c_str(), highest + 1);
    return MSTR(buf);
}

std::wstring LayerSetFullText()
{
    return L"A layer set holds at most " + std::to_wstring(kMaxAnimationLayers) + L" layers.";
}

void AnimationLayers::AddLayer(int type, const MCHAR* name, int index)
{
    // A full set takes no further layer and the call returns without a message, before an undo
    // step is opened.
    if (!pblock || GetLayerCount() >= kMaxAnimationLayers)
        return;
    const MSTR layerName = (name && *name) ? MSTR(name) : GetNewLayerName();
    theHold.Begin();
    AnimationLayersUIRestore::Put(true, false);
    const int count = GetLayerCount();
    // A negative index means just above the active layer. In an empty set the active layer reads
    // as 0, giving 1, which the clamp below brings back to 0; this is how the first layer becomes
    // the base layer.
    if (index < 0)
        index = GetActiveLayer() + 1;
    index = std::clamp(index, 0, count);
    pblock->EnableNotifications(FALSE);
    // Must run before the inserts. Once al_types has grown, GetLayerCount gives the new number,
    // and syncing then would add the missing entries at the end instead of at index.
    SyncLayerTables();
    const MCHAR* nameArg = layerName.c_str();
    const int boolFalse = FALSE;
    pblock->Insert(al_types, index, 1, &type);
    pblock->Insert(al_ignore, index, 1, &boolFalse);
    pblock->Insert(al_names, index, 1, &nameArg);
    auto before = weights.Tags();
    weights.insert(static_cast<size_t>(index));
    PutWeightsRestore(std::move(before));
    ReplaceReference(index + 1, CreateWeightController());
    pblock->SetValue(al_active_layer, 0, index);
    // The active layer was set while notifications were off, so NotifyRefChanged did not pass it
    // on; the structure message and EndStep below do that work.
    pblock->EnableNotifications(TRUE);
    // The local weights take their new entry first, so that a new override layer's start value (the blend at the
    // current time) reads every layer with its own local weight.
    for (SClass_ID sclass : {REF_TARGET_CLASS_ID, CTRL_FLOAT_CLASS_ID, CTRL_POSITION_CLASS_ID, CTRL_ROTATION_CLASS_ID,
                             CTRL_SCALE_CLASS_ID})
        NotifyDependents(FOREVER, static_cast<PartID>(index),
                         type != 0 ? REFMSG_LAYER_OVERRIDE_ADDED : REFMSG_LAYER_ADJUSTMENT_ADDED, sclass);
    NotifyStructure();
    EndStep(false);
}

void AnimationLayers::RemoveLayer(int index)
{
    // Index 0 is refused, so the base layer cannot be removed.
    if (!pblock || index < 1 || index >= GetLayerCount())
        return;
    theHold.Begin();
    BeginStep();
    SyncLayerTables();
    pblock->Delete(al_names, index, 1);
    pblock->Delete(al_types, index, 1);
    pblock->Delete(al_ignore, index, 1);
    if (index < NumWeights()) {
        ClearReference(this, index + 1);
        auto before = weights.Tags();
        weights.erase(static_cast<size_t>(index));
        PutWeightsRestore(std::move(before));
    }
    pblock->EnableNotifications(TRUE);
    // Sent after the set's own tables have shrunk, because the local weights finish their removal
    // by comparing their length with GetLayerCount, which must already give the new number.
    NotifyDependents(FOREVER, static_cast<PartID>(index), REFMSG_LAYER_REMOVED);
    NotifyStructure();
    EndStep(true);
}

void AnimationLayers::CollapseLayers()
{
    if (!pblock)
        return;
    // Opened before the messages go out, so that what the dependents change while baking is part
    // of the same undo step.
    theHold.Begin();
    // The layer controllers bake first, while every local-weights table still has all its weights; then the
    // other dependents (the local weights among them) hear the same message.
    for (SClass_ID sclass : {CTRL_FLOAT_CLASS_ID, CTRL_POSITION_CLASS_ID, CTRL_ROTATION_CLASS_ID, CTRL_SCALE_CLASS_ID,
                             REF_TARGET_CLASS_ID})
        NotifyDependents(FOREVER, 0, REFMSG_LAYERS_COLLAPSED, sclass);
    BeginStep();
    pblock->SetCount(al_names, 0);
    pblock->SetCount(al_types, 0);
    pblock->SetCount(al_ignore, 0);
    for (int i = 0; i < NumWeights(); ++i)
        ClearReference(this, i + 1);
    auto before = weights.Tags();
    weights.clear();
    const int override1 = 1;
    const int boolFalse = FALSE;
    const MSTR base = Text(IDS_BASE_LAYER, L"Base Layer");
    const MCHAR* baseName = base.c_str();
    pblock->Append(al_types, 1, &override1);
    pblock->Append(al_ignore, 1, &boolFalse);
    pblock->Append(al_names, 1, &baseName);
    weights.resize(1);
    // The new base entry has a new tag, so a record is made even if the set had a single layer
    // before and the length is the same.
    PutWeightsRestore(std::move(before));
    ReplaceReference(1, CreateWeightController());
    pblock->SetValue(al_active_layer, 0, 0);
    pblock->EnableNotifications(TRUE);
    NotifyStructure();
    EndStep(true);
}

void AnimationLayers::MoveLayerUp(int index)
{
    // Layer 1 cannot go up, as that would push the base layer out of index 0. MoveLayerDown
    // refuses index 0 for the same reason.
    if (!pblock || index < 2 || index >= GetLayerCount())
        return;
    SwapLayers(index, index - 1, REFMSG_LAYER_MOVED_UP);
}

void AnimationLayers::MoveLayerDown(int index)
{
    if (!pblock || index < 1 || index >= GetLayerCount() - 1)
        return;
    // Moving layer i down is moving layer i+1 up, but the dependents hear the message the caller meant.
    SwapLayers(index, index + 1, REFMSG_LAYER_MOVED_DOWN);
}

void AnimationLayers::SwapLayers(int index, int j, RefMessage message)
{
    theHold.Begin();
    // Sent before the set's tables change. The local weights move their entry by the index alone
    // and do not need the new order.
    NotifyDependents(FOREVER, static_cast<PartID>(index), message);
    BeginStep();
    SyncLayerTables();
    // Copied into a string of its own, because the row it comes from is deleted before the name is
    // inserted again.
    const MSTR name = GetLayerName(index);
    const MCHAR* nameArg = name.c_str();
    const int type = pblock->GetInt(al_types, 0, index);
    const int ignore = pblock->GetInt(al_ignore, 0, index);
    const int active = GetActiveLayer();
    // Layer index moves to j: its entries are taken out and put in anew at j, in every table, so that the records of
    // every table name the same layers (an exchange of values would leave the entries where they were).
    pblock->Delete(al_names, index, 1);
    // j is the position after the delete, which holds for both directions. Moving layer 1 down
    // among A, B, C gives A, C after the delete and A, C, B after the insert at 2.
    pblock->Insert(al_names, j, 1, &nameArg);
    pblock->Delete(al_types, index, 1);
    pblock->Insert(al_types, j, 1, &type);
    pblock->Delete(al_ignore, index, 1);
    pblock->Insert(al_ignore, j, 1, &ignore);
    if (index < NumWeights() && j < NumWeights())
        Veltrik::Layers::MoveEntry(this, weights, index, j,
                                   [this](std::vector<std::uint64_t> before) { PutWeightsRestore(std::move(before)); });
    // The active index follows its layer, not its position: when layer 3 moves to 2, an active 3
    // becomes 2 and an active 2 becomes 3. Another active layer is unaffected.
    if (active == index)
        pblock->SetValue(al_active_layer, 0, j);
    else if (active == j)
        pblock->SetValue(al_active_layer, 0, index);
    pblock->EnableNotifications(TRUE);
    NotifyStructure();
    EndStep(true);
}

// ---------------------------------------------------------------- host side
void AnimationLayers::TimeChanged(TimeValue) { Veltrik::LayersUI::RefreshShownSet(); }

WStr AnimationLayers::SubAnimName(int i) { return GetLayerName(i); }

RefResult AnimationLayers::NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID& partID,
                                            RefMessage message, BOOL)
{
    if (hTarget == pblock && pblock) {
        if (message == REFMSG_CHANGE) {
            // The answer depends on which parameter changed. A new active layer or display setting
            // changes what SubAnim hands out, so the track structure is announced as changed. The
            // range test for the tabs relies on al_types lying between al_names and al_ignore.
            const ParamID id = pblock->LastNotifyParamID();
            if (id == al_active_layer) {
                Veltrik::LayersUI::RefreshShownSet();
                NotifyDependents(FOREVER, PART_ALL, REFMSG_SUBANIM_STRUCTURE_CHANGED);
            } else if (id == al_display_all_layers_keys_tracks) {
                NotifyDependents(FOREVER, PART_ALL, REFMSG_SUBANIM_STRUCTURE_CHANGED);
            } else if (id >= al_names && id <= al_ignore) {
                Veltrik::LayersUI::RefreshShownSet();
            }
        } else if (message == REFMSG_WANT_SHOWPARAMLEVEL) {
            // For this message partID carries a pointer to a BOOL, not a part mask; null is
            // skipped.
            if (partID)
                *reinterpret_cast<BOOL*>(partID) = TRUE;
            return REF_STOP;
        }
        return REF_SUCCEED;
    }
    if (message == REFMSG_CHANGE)
        Veltrik::LayersUI::RefreshShownSet();
    return REF_SUCCEED;
}

RefTargetHandle AnimationLayers::Clone(RemapDir& remap)
{
    // The new set's own base layer is part of making the copy, not an edit of the scene.
    AnimationLayers* clone = nullptr;
    {
        OrvaneSDK::HoldSuspend suspend;
        clone = new AnimationLayers(FALSE);
    }
    // The copy was built as a new set, so it has a block and a base weight already. The block is
    // replaced here, and CloneWeightsInto brings the weights to the source's number.
    clone->ReplaceReference(0, remap.CloneRef(pblock));
    CloneWeightsInto(clone, remap);
    BaseClone(this, clone, remap);
    return clone;
}

// ================================================================ AnimLayersLocalWeights
AnimLayersLocalWeights::AnimLayersLocalWeights(AnimationLayers* set)
{
    // Just the set is taken here; the table stays empty until SyncLayerCount or one of the layer
    // messages fills it.
    if (set)
        ReplaceReference(0, set);
}

AnimLayersLocalWeights::~AnimLayersLocalWeights()
{
    Veltrik::LayersUI::ForgetLocalWeights(this);
    DeleteAllRefsFromMe();
}

void AnimLayersLocalWeights::GetClassName(WStr& s) { s = Text(976, L"Animation Layers Local Weights"); }

Control* AnimLayersLocalWeights::GetLayerLocalWeightControl(int i) { return WeightControl(i); }

float AnimLayersLocalWeights::GetLayerLocalWeight(int i, TimeValue t)
{
    Interval valid = FOREVER;
    return EvalLayerLocalWeight(i, t, valid);
}

float AnimLayersLocalWeights::EvalLayerLocalWeight(int i, TimeValue t, Interval& valid)
{
    return EvalWeight(i, t, valid);
}

void AnimLayersLocalWeights::SetLayerLocalWeight(int i, TimeValue t, float w, bool undo)
{
    SetWeight(i, t, w, undo);
}

void AnimLayersLocalWeights::SetLayerLocalWeightControl(int i, Control* ctrl) { SetWeightControl(i, ctrl); }

// Adjusts the length at the end of the table and does not know which layer came or went, so an
// insertion or removal further down has to be done first. New entries start at weight 1;
// putRestore false leaves out the table's undo record.
void AnimLayersLocalWeights::SyncLayerCount(bool putRestore)
{
    if (!layers)
        return;
    const int n = layers->GetLayerCount();
    const int c = NumWeights();
    if (n == c)
        return;
    for (int i = n; i < c; ++i)
        ClearReference(this, i + 1);
    auto before = weights.Tags();
    weights.resize(static_cast<size_t>(n));
    if (putRestore)
        PutWeightsRestore(std::move(before));
    for (int i = c; i < n; ++i)
        ReplaceReference(i + 1, AnimationLayers::CreateWeightController());
}

void AnimLayersLocalWeights::PutWeightsRestore(std::vector<std::uint64_t> before)
{
    if (theHold.Holding() && weights.Tags() != before)
        theHold.Put(new AnimLayersLocalWeightsRestore(this, weights, std::move(before)));
}

void AnimLayersLocalWeights::InsertLayer(int index)
{
    if (!layers)
        return;
    // The message comes after the set has grown, so the count less one is the length this table
    // should have had before. Set grown from 3 to 4 at index 1: n is 3, a table of 3 is left as it
    // is, and the insert makes it 4.
    const int n = std::max(0, layers->GetLayerCount() - 1);
    const int c = NumWeights();
    for (int i = n; i < c; ++i)
        ClearReference(this, i + 1);
    auto before = weights.Tags();
    weights.resize(static_cast<size_t>(n));
    PutWeightsRestore(std::move(before));
    for (int i = c; i < n; ++i)
        ReplaceReference(i + 1, AnimationLayers::CreateWeightController());
    index = std::clamp(index, 0, n);
    // Taken anew, because the first record already covers the resize and this one must cover the
    // insertion alone.
    before = weights.Tags();
    weights.insert(static_cast<size_t>(index));
    PutWeightsRestore(std::move(before));
    ReplaceReference(index + 1, AnimationLayers::CreateWeightController());
}

void AnimLayersLocalWeights::RemoveLayer(int index)
{
    if (index < 0)
        return;
    if (index < NumWeights()) {
        ClearReference(this, index + 1);
        auto before = weights.Tags();
        weights.erase(static_cast<size_t>(index));
        PutWeightsRestore(std::move(before));
    }
    // The set has already shrunk, so a table that was in step now matches and nothing happens; one
    // that was not is brought to the set's length.
    SyncLayerCount(true);
}

void AnimLayersLocalWeights::CollapseLayers()
{
    // Does not ask the set for its count: the collapse message arrives before the set empties its
    // own tables, and the count would still be the old one.
    for (int i = 0; i < NumWeights(); ++i)
        ClearReference(this, i + 1);
    auto before = weights.Tags();
    weights.clear();
    weights.resize(1);
    PutWeightsRestore(std::move(before));
    ReplaceReference(1, AnimationLayers::CreateWeightController());
}

void AnimLayersLocalWeights::MoveLayerUp(int index)
{
    // These bounds protect this table alone. The rule that the base layer stays at 0 is kept by
    // AnimationLayers, which checks the index before it sends the message.
    if (index < 1 || index >= NumWeights())
        return;
    Veltrik::Layers::MoveEntry(this, weights, index, index - 1,
                               [this](std::vector<std::uint64_t> before) { PutWeightsRestore(std::move(before)); });
}

void AnimLayersLocalWeights::MoveLayerDown(int index)
{
    if (index < 0 || index >= NumWeights() - 1)
        return;
    Veltrik::Layers::MoveEntry(this, weights, index, index + 1,
                               [this](std::vector<std::uint64_t> before) { PutWeightsRestore(std::move(before)); });
}

WStr AnimLayersLocalWeights::SubAnimName(int i) { return layers ? layers->GetLayerName(i) : MSTR(); }

RefResult AnimLayersLocalWeights::NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID& partID,
                                                   RefMessage message, BOOL)
{
    if (hTarget && hTarget == layers) {
        // In the set's layer messages partID is the layer's index; for a collapse it is 0 and not
        // used.
        const int index = static_cast<int>(partID);
        switch (message) {
        case REFMSG_LAYER_ADJUSTMENT_ADDED:
        case REFMSG_LAYER_OVERRIDE_ADDED:
            InsertLayer(index);
            break;
        case REFMSG_LAYER_REMOVED:
            RemoveLayer(index);
            break;
        case REFMSG_LAYERS_COLLAPSED:
            CollapseLayers();
            break;
        case REFMSG_LAYER_MOVED_UP:
            MoveLayerUp(index);
            break;
        case REFMSG_LAYER_MOVED_DOWN:
            MoveLayerDown(index);
            break;
        default:
            break;
        }
        // Messages from the set end here and do not go on to the dependents of this object.
        return REF_STOP;
    }
    if (message == REFMSG_CHANGE)
        Veltrik::LayersUI::RefreshShownSet();
    return REF_SUCCEED;
}

RefTargetHandle AnimLayersLocalWeights::Clone(RemapDir& remap)
{
    // Starts without a set and with an empty table, so CloneWeightsInto has nothing to clear here.
    auto* clone = new AnimLayersLocalWeights;
    if (layers)
        clone->ReplaceReference(0, remap.CloneRef(layers));
    CloneWeightsInto(clone, remap);
    BaseClone(this, clone, remap);
    return clone;
}
