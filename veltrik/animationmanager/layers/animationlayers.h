// The layer set of a rig (AnimationLayers) and the per-node local weights (AnimLayersLocalWeights).
//
// A layer set is the ordered list of a rig's animation layers: names, types (0 adjustment, 1 override), ignore
// flags and one global-weight float controller per layer (references 1..n), with the active layer and three
// evaluation options, all kept in its parameter block "params" (reference 0). Layer 0 is the base layer: it always
// reads as an override layer that is not ignored, and it can be neither removed nor moved. Every layer controller
// of the rig (layercontrol.h) references the set; each node owns one AnimLayersLocalWeights (reference 0 the set,
// references 1..n one local-weight controller per layer). The effective weight of layer i is global x local.
//
// Structural edits (AddLayer, RemoveLayer, MoveLayerUp/Down, CollapseLayers) are each one undo step "Animation
// Layers Change". The set announces them to its dependents with the private messages below (part id = the layer
// index); every layer controller and local-weights object changes its own table the same way, so all tables keep
// one entry per layer at the same index. The tables' entries carry tags (LayerEntries), and their records and the
// reference records of their entries find them by tag, so that layers added or removed outside undo between a step
// and its undo or redo stay as they are and every table keeps its entries paired with the others'.
//
// Queries answer neutral values (0, "", false, 1 for a type, 0.0 for a weight, null) out of range or without a
// parameter block (a set made for loading, until its block is loaded). UI thread only.
#pragma once

#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/paramblock.h>
#include <orvane/ref.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <unordered_map>
#include <vector>

class AnimationLayers;
class AnimLayersLocalWeights;

inline constexpr Class_ID ANIMATIONLAYERS_CLASS_ID(0x45596D56, 0x1E847B69);
inline constexpr Class_ID ANIMLAYERSLOCALWEIGHTS_CLASS_ID(0x45596D56, 0x1E847B68);

// Private messages of a layer set, sent with the layer index as part id.
inline constexpr RefMessage REFMSG_LAYER_ADJUSTMENT_ADDED = 0xDAC02C7C;
inline constexpr RefMessage REFMSG_LAYER_OVERRIDE_ADDED = 0xDAC02C7D;
inline constexpr RefMessage REFMSG_LAYER_REMOVED = 0xDAC02C7E;
inline constexpr RefMessage REFMSG_LAYERS_COLLAPSED = 0xDAC02C7F;
inline constexpr RefMessage REFMSG_LAYER_MOVED_UP = 0xDAC02C80;
inline constexpr RefMessage REFMSG_LAYER_MOVED_DOWN = 0xDAC02C81;

// The most layers a set holds: AddLayer adds none beyond it (a script's call is an error saying so), an animation
// file that would leave more in one set is refused before anything changes, and a scene file claiming more is
// damaged. Each layer costs a controller per layered track and undo records that copy every layer table.
inline constexpr int kMaxAnimationLayers = 1024;
// What a refused addition says: "A layer set holds at most 1024 layers."
std::wstring LayerSetFullText();

// Text ids of the string table used by the layers.
inline constexpr int IDS_ANIMATION_LAYERS_CHANGE = 959;
inline constexpr int IDS_BASE_LAYER = 970;
inline constexpr int IDS_ANIM_LAYER = 971;

// ---------------------------------------------------------------- tables of layer controllers
// A table of controllers, one per layer (the global weights, a node's local weights, a layer controller's layers),
// whose entries carry tags: each entry gets one when it is made and keeps it while it is in the table (a layer that
// moves is taken out and put in anew, as the set's names, types and ignore flags are). The undo records and the
// reference records of the entries (ReferenceMaker::NameRefSlot) name entries by their tags, so that they find them
// after edits made outside undo (the hold suspended) put entries in or took them out before them.
class LayerEntries {
public:
    size_t size() const { return items.size(); }
    bool empty() const { return items.empty(); }
    Control*& operator[](size_t i) { return items[i]; }
    Control* operator[](size_t i) const { return items[i]; }
    std::vector<Control*>::const_iterator begin() const { return items.begin(); }
    std::vector<Control*>::const_iterator end() const { return items.end(); }

    // New entries are empty, each with a tag of its own.
    void resize(size_t n);
    void insert(size_t at);
    void erase(size_t at);
    void clear();
    std::uint64_t tag(size_t i) const { return tags[i]; }
    // Where the entry tagged `tag` stands (looked for at `hint` first), -1 when it is not in the table.
    int find(std::uint64_t tag, int hint = -1) const;
    // The entries' tags in their order, for a record.
    const std::vector<std::uint64_t>& Tags() const { return tags; }
    // Puts an empty entry tagged `tag` in before `at`.
    void InsertTagged(size_t at, std::uint64_t tag);

private:
    std::vector<Control*> items;
    std::vector<std::uint64_t> tags;
};

// ---------------------------------------------------------------- undo records
// One edit of the controller table of an object (global weights, local weights or a layer controller's layers): the
// entries before it and after it, by their tags. The record is put after the table changed and before the entries
// it added are given their controllers, so undo empties those first (the host's reference records) and redo fills
// them after the record put them back. An undo or redo changes only what the edit changed, wherever the entries stand
// now: it takes out the entries the edit put in (or, on redo, took out), puts back, empty, only the entries its last
// run took out (after the entry they followed, else at their old place held to the table; their references come
// back through the host's records). Entries put in or taken out outside undo since stay as they are, so every table
// of the layers (and the set's parameter block, whose records follow the same rules) keeps one entry per layer. Either way the object's dependents hear the change
// and the sub-animation structure change.
class LayerTableRestore : public RestoreObj {
public:
    LayerTableRestore(ReferenceTarget* owner, LayerEntries& table, std::vector<std::uint64_t> before,
                      const wchar_t* description);
    void Restore(int isUndo) override;
    void Redo() override;
    int Size() override { return static_cast<int>(sizeof(LayerTableRestore)); }
    WStr Description() override { return WStr(desc); }

private:
    using Entries = std::vector<std::uint64_t>;
    // Takes the table from `from` to `to`: `out` becomes the tags this run took out, and of the entries it puts back
    // it puts back only those in `back`.
    void Apply(const Entries& from, const Entries& to, Entries& out, const Entries& back);
    void Notify();
    ReferenceTarget* owner;
    LayerEntries& table;
    Entries before;
    Entries after;
    Entries outByRedo;  // entries of `before` the edit or the last redo took out
    Entries outByUndo;  // entries of `after` the last undo took out
    // For each entry taken out, the tag of the entry it followed when it was taken out (0: it led).
    std::unordered_map<std::uint64_t, std::uint64_t> followed;
    const wchar_t* desc;
};

// The three table records: the set's global weights, a node's local weights, a layer controller's layers.
class AnimationLayersRestore : public LayerTableRestore {
public:
    AnimationLayersRestore(ReferenceTarget* set, LayerEntries& weights, std::vector<std::uint64_t> before)
        : LayerTableRestore(set, weights, std::move(before), L"Layers Weight Controls") {}
};
class AnimLayersLocalWeightsRestore : public LayerTableRestore {
public:
    AnimLayersLocalWeightsRestore(ReferenceTarget* weights, LayerEntries& table, std::vector<std::uint64_t> before)
        : LayerTableRestore(weights, table, std::move(before), L"Layers Local Weight Controls") {}
};
class AnimationLayersControlRestore : public LayerTableRestore {
public:
    AnimationLayersControlRestore(ReferenceTarget* control, LayerEntries& layers, std::vector<std::uint64_t> before)
        : LayerTableRestore(control, layers, std::move(before), L"Layers Control") {}
};

// Refreshes the layers rollout once per undo (the record put first in a step) or redo (the record put last):
// fullRebuild takes the selection's set again, otherwise the rollout refreshes the set it shows.
class AnimationLayersUIRestore : public RestoreObj {
public:
    AnimationLayersUIRestore(bool startOfStep, bool fullRebuild) : start(startOfStep), full(fullRebuild) {}
    void Restore(int isUndo) override;
    void Redo() override;
    int Size() override { return static_cast<int>(sizeof(AnimationLayersUIRestore)); }
    WStr Description() override { return WStr(L"Animation Layers"); }
    // Puts a record while the hold is on.
    static void Put(bool startOfStep, bool fullRebuild);

private:
    void Act();
    bool start;
    bool full;
};

// ---------------------------------------------------------------- table of weight controllers
// What the layer set and the local weights share: one float weight controller per layer held as references 1..n
// after the object's own reference 0, shown as sub-animatables (all of them, or only the active layer's as the set
// says), assigned, read, set (optionally as one undo step "Animation Layers Change"), saved as their count,
// and cloned.
class LayerWeightTable : public ReferenceTarget {
public:
    int NumWeights() const { return static_cast<int>(weights.size()); }
    // Weight controller i, or null out of range.
    Control* WeightControl(int i);
    // Weight i at t (0.0 without a controller), narrowing valid.
    float EvalWeight(int i, TimeValue t, Interval& valid);
    // Sets weight i at t; nothing without a controller.
    void SetWeight(int i, TimeValue t, float w, bool undo);
    // Replaces controller i (nothing out of range).
    void SetWeightControl(int i, Control* ctrl);
    // Resizes the table, new entries empty (loading, cloning).
    void SetWeightCount(int n);

    // ---- Animatable / ReferenceTarget
    Animatable* SubAnim(int i) override;
    int SubNumToRefNum(int subNum) override;
    BOOL CanAssignController(int subAnim) override;
    BOOL AssignController(Animatable* control, int subAnim) override;
    int NumRefs() override { return NumWeights() + 1; }
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle rtarg) override;
    SClass_ID LoadedRefSuperClass(int i) override { return i >= 1 && i <= NumWeights() ? CTRL_FLOAT_CLASS_ID : 0; }
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;

protected:
    // The layer set the table belongs to (null while it has none).
    virtual AnimationLayers* LayerSet() = 0;
    // Reference 0.
    virtual RefTargetHandle GetOwnReference() = 0;
    virtual void SetOwnReference(RefTargetHandle rtarg) = 0;
    // Notifies over all time with the change message and then the sub-animation structure message.
    void NotifyStructure();
    // Gives clone (made with a table of its own or none) copies of this table's controllers through remap.
    void CloneWeightsInto(LayerWeightTable* clone, RemapDir& remap);
    // The host's reference records name a weight's reference by its entry's tag.
    RefSlotName NameRefSlot(int which) override;
    int FindRefSlot(const RefSlotName& name) override;

    LayerEntries weights;
};

// ---------------------------------------------------------------- the layer set
class AnimationLayers : public LayerWeightTable, public TimeChangeCallback {
public:
    enum ParamIDs : ParamID {
        al_names = 0,
        al_types = 1,
        al_ignore = 2,
        al_active_layer = 3,
        al_display_all_layers_keys_tracks = 4,
        al_ignore_above_active = 6,
        al_euler_blending = 7,
    };

    // Without the loading flag the set has its block, the base layer "Base Layer" (weight 1.0, one undo step of its
    // own or part of the caller's) and Euler blending on; with it, nothing until loading fills it.
    explicit AnimationLayers(BOOL loading = FALSE);
    ~AnimationLayers() override;

    // ---- queries
    int GetLayerCount();
    MSTR GetLayerName(int i);
    int GetLayerType(int i);
    bool GetLayerIgnore(int i);
    int GetActiveLayer();
    // End (exclusive) of the evaluated layers: the count, or the active layer + 1 with ignore_above_active on.
    int GetEvalLayerEnd();
    bool GetDisplayAllLayersKeysTracks();
    bool GetIgnoreAboveActive();
    bool GetEulerBlending();
    Control* GetLayerGlobalWeightControl(int i);
    float GetLayerGlobalWeight(int i, TimeValue t);
    float EvalLayerGlobalWeight(int i, TimeValue t, Interval& valid);

    // ---- single-value setters (each change one undo step "Animation Layers Change")
    void SetActiveLayer(int i);
    void SetDisplayAllLayersKeysTracks(bool b);
    void SetIgnoreAboveActive(bool b);
    void SetEulerBlending(bool b);
    void SetLayerName(int i, const MCHAR* name);
    void SetLayerType(int i, int type);
    void SetLayerIgnore(int i, bool b);
    void SetLayerGlobalWeight(int i, TimeValue t, float w, bool undo = true);
    void SetLayerGlobalWeightControl(int i, Control* ctrl);

    // ---- structural edits (one undo step each)
    void AddLayer(int type, const MCHAR* name, int index);
    void AddAdjustmentLayer(const MCHAR* name, int index) { AddLayer(0, name, index); }
    void AddOverrideLayer(const MCHAR* name, int index) { AddLayer(1, name, index); }
    void RemoveLayer(int index);
    void CollapseLayers();
    void MoveLayerUp(int index);
    void MoveLayerDown(int index);
    // "Anim Layer NN": one above the highest number of the layers named so.
    MSTR GetNewLayerName();

    // Brings names, ignore flags and global weights to the count of the types table (new weights at 1.0).
    void SyncLayerTables();
    // Puts the record of an edit of the weight table (only while the hold is on): before is the table before it.
    void PutWeightsRestore(std::vector<std::uint64_t> before);
    // A new weight controller: the host's default float controller at 1.0 from time 0.
    static Control* CreateWeightController();

    IParamBlock2* GetParams() { return pblock; }

    // ---- TimeChangeCallback: the layers rollout follows the time slider
    void TimeChanged(TimeValue t) override;

    // ---- Animatable / ReferenceTarget
    void DeleteThis() override { delete this; }
    void GetClassName(WStr& s) override;
    Class_ID ClassID() override { return ANIMATIONLAYERS_CLASS_ID; }
    SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
    void BeginEditParams(IObjParam*, ULONG, Animatable* = nullptr) override {}
    void EndEditParams(IObjParam*, ULONG, Animatable* = nullptr) override {}
    int NumSubs() override { return GetLayerCount(); }
    WStr SubAnimName(int i) override;
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int) override { return pblock; }
    IParamBlock2* GetParamBlockByID(BlockID) override { return pblock; }
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message, BOOL propagate) override;
    RefTargetHandle Clone(RemapDir& remap) override;

private:
    void BeginStep();
    void EndStep(bool redraw);
    // Swaps layers index and j (both in range, neither the base layer) as one undo step, announcing message with
    // index as part id.
    void SwapLayers(int index, int j, RefMessage message);
    AnimationLayers* LayerSet() override { return this; }
    RefTargetHandle GetOwnReference() override { return pblock; }
    void SetOwnReference(RefTargetHandle rtarg) override;

    IParamBlock2* pblock = nullptr;
};

// ---------------------------------------------------------------- local weights of a node
class AnimLayersLocalWeights : public LayerWeightTable {
public:
    AnimLayersLocalWeights() = default;
    explicit AnimLayersLocalWeights(AnimationLayers* set);
    ~AnimLayersLocalWeights() override;

    AnimationLayers* GetLayers() { return layers; }
    Control* GetLayerLocalWeightControl(int i);
    float GetLayerLocalWeight(int i, TimeValue t);
    float EvalLayerLocalWeight(int i, TimeValue t, Interval& valid);
    void SetLayerLocalWeight(int i, TimeValue t, float w, bool undo = true);
    void SetLayerLocalWeightControl(int i, Control* ctrl);
    // Resizes the table to the set's layer count (new weights at 1.0), putting the table record when asked.
    void SyncLayerCount(bool putRestore);
    // Puts the record of an edit of the table (only while the hold is on): before is the table before it.
    void PutWeightsRestore(std::vector<std::uint64_t> before);

    // Reactions to the set's messages.
    void InsertLayer(int index);
    void RemoveLayer(int index);
    void CollapseLayers();
    void MoveLayerUp(int index);
    void MoveLayerDown(int index);

    // ---- Animatable / ReferenceTarget
    void DeleteThis() override { delete this; }
    void GetClassName(WStr& s) override;
    Class_ID ClassID() override { return ANIMLAYERSLOCALWEIGHTS_CLASS_ID; }
    SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
    void BeginEditParams(IObjParam*, ULONG, Animatable* = nullptr) override {}
    void EndEditParams(IObjParam*, ULONG, Animatable* = nullptr) override {}
    int NumSubs() override { return layers ? layers->GetLayerCount() : 0; }
    WStr SubAnimName(int i) override;
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message, BOOL propagate) override;
    RefTargetHandle Clone(RemapDir& remap) override;

private:
    AnimationLayers* LayerSet() override { return layers; }
    RefTargetHandle GetOwnReference() override { return layers; }
    void SetOwnReference(RefTargetHandle rtarg) override;

    AnimationLayers* layers = nullptr;
};

// ---------------------------------------------------------------- helpers shared by the layer files
namespace Veltrik::Layers {
// The string table's text, or fallback when missing.
MSTR Text(int id, const MCHAR* fallback);
// Sets ref `index` of maker to null when it is a valid reference holding something.
void ClearReference(ReferenceMaker* maker, int index);
// Moves entry `from` of table (maker's references 1..n) to `to`, as one layer moves: its reference is cleared, the
// entry taken out and a new one put in at `to`, the table record put (putRestore(before)), and the new entry given
// the same controller.
void MoveEntry(ReferenceMaker* maker, LayerEntries& table, int from, int to,
               const std::function<void(std::vector<std::uint64_t>)>& putRestore);
// Value of a float controller at t (absolute), narrowing valid; 0 for null.
float EvalFloat(Control* c, TimeValue t, Interval& valid);
}  // namespace Veltrik::Layers

// The registry's descriptor getters.
ClassDesc2* GetAnimationLayersDesc();
ClassDesc2* GetAnimLayersLocalWeightsDesc();
