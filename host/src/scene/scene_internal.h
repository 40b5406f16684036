// What the scene's own sources share: the core interface's state, access to the private parts of nodes, the
// layer, colour, track-bar and selection-set services, and small restore records.
#pragma once

#include "../kernel/kernel_internal.h"

#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/viewport.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// ---------------------------------------------------------------- private parts of nodes
// Whatever may change the hierarchy (the children lists, the root, scene membership) moves INode::HierarchyStamp;
// callers change the list they get from Children at once, before anything else can run.
struct SceneAccess {
    static std::vector<INode*>& Children(INode* n)
    {
        ++INode::hierarchyStamp;
        return n->children;
    }
    static void SetHandle(INode* n, ULONG h) { n->handle = h; }
    static void SetRoot(INode* n, bool r)
    {
        ++INode::hierarchyStamp;
        n->isRoot = r;
    }
    static void SetInScene(INode* n, bool s)
    {
        ++INode::hierarchyStamp;
        n->inScene = s;
    }
    static void SetSelectedFlag(INode* n, bool s) { n->selected = s; }
    static void SetLayer(INode* n, ILayer* l) { n->layer = l; }
    static void SetNameRaw(INode* n, const WStr& s) { n->name = s; }
    static const WStr& Name(INode* n) { return n->name; }
    static DWORD Locks(INode* n) { return n->locks; }
    // A node deleted when no record was kept never comes back: the records that still name it leave it out.
    static bool DeletedForGood(INode* n) { return OrvaneSDK::DeletedForGood(n); }
    static void SetDeletedForGood(INode* n) { n->SetAFlag(OrvaneSDK::kNodeDeletedForGood); }
    // A fresh node of the scene (default controller unless loading).
    static INode* NewNode(bool withController);

    // Transform evaluation (node.cpp). True when n's matrix at t needs no evaluation: the root, a node being
    // evaluated, or a kept matrix valid at t.
    static bool KnownAt(const INode* n, TimeValue t)
    {
        return n->isRoot || n->evaluating || (n->cacheValid && n->cacheValidity.InInterval(t));
    }
    // Takes n's matrix at t from the installed keeper into n's own cache; false when there is none.
    static bool FromKeeper(INode* n, TimeValue t);
    // Makes n's matrix at t: its controller on its parent's matrix, kept and offered to the keeper.
    static void ComputeTM(INode* n, TimeValue t);
    // Makes, deepest first and without a call per level, the matrices at t of every node n's own matrix is made of
    // that are not known yet (node.cpp tells which).
    static void MakeDependenciesFirst(INode* n, TimeValue t);
};

namespace OrvaneSDK::SceneImpl {

// ---------------------------------------------------------------- restore records
// A record made of two actions; it keeps the given targets alive while it lives.
class FnRestore : public RestoreObj {
public:
    FnRestore(std::function<void()> undo, std::function<void()> redo, std::initializer_list<ReferenceTarget*> keep,
              const wchar_t* what = L"Scene change")
        : undoFn(std::move(undo)), redoFn(std::move(redo)), desc(what)
    {
        for (ReferenceTarget* t : keep)
            if (t)
                KeepAlive(t);
    }
    void Restore(int) override { undoFn(); }
    void Redo() override { redoFn(); }
    WStr Description() override { return desc; }

private:
    std::function<void()> undoFn, redoFn;
    WStr desc;
};

// Puts a record when the hold is holding.
inline void PutRestore(std::function<void()> undo, std::function<void()> redo,
                       std::initializer_list<ReferenceTarget*> keep, const wchar_t* what = L"Scene change")
{
    if (theHold.Holding())
        theHold.Put(new FnRestore(std::move(undo), std::move(redo), keep, what));
}

// ---------------------------------------------------------------- layers
class Layer : public ILayer {
public:
    Layer(class LayerManager& mgr, const WStr& n) : mgr(mgr), name(n) {}
    const MCHAR* GetName() const override { return name.c_str(); }
    BOOL SetName(const MSTR& name) override;
    BOOL AddToLayer(INode* node) override;
    int NumNodes() const override { return static_cast<int>(nodes.size()); }
    INode* GetNode(int i) const override;
    void GetNodes(INodeTab& out) const override;
    ILayer* GetParentLayer() const override { return parent; }
    BOOL SetParentLayer(ILayer* parent) override;
    int GetNumOfChildLayers() const override;
    ILayer* GetChildLayer(int i) const override;
    void Hide(bool onOff) override { hidden = onOff; }
    bool IsHidden() const override { return hidden; }
    void Freeze(bool onOff) override { frozen = onOff; }
    bool IsFrozen() const override { return frozen; }
    DWORD GetWireColor() const override { return wire; }
    void SetWireColor(DWORD c) override { wire = c; }

    LayerManager& mgr;
    WStr name;
    Layer* parent = nullptr;
    std::vector<INode*> nodes;
    bool hidden = false, frozen = false;
    DWORD wire = 0x00808080;
    bool alive = true;  // false while its creation is undone
};

class LayerManager : public ILayerManager {
public:
    LayerManager();
    int GetLayerCount() const override;
    ILayer* GetLayer(int i) const override;
    ILayer* GetLayer(const MSTR& name) const override;
    ILayer* CreateLayer(const MSTR& name) override;
    ILayer* CreateLayer(MSTR& name, bool makeUnique) override;
    BOOL DeleteLayer(const MSTR& name) override;
    ILayer* GetCurrentLayer() const override { return current; }
    BOOL SetCurrentLayer(const MSTR& name) override;
    ILayer* GetRootLayer() const override { return all.front().get(); }
    ILayer* GetLayerOfNode(INode* node) const override;

    // The live layers in creation order.
    std::vector<Layer*> Live() const;
    int IndexOf(const ILayer* l) const;  // among the live layers, or -1
    // Moves node from its layer into l (undoable). l null: out of every layer (the node leaves the scene).
    void MoveNode(INode* node, Layer* l);
    // Back to the layer "0" alone (scene reset; no undo).
    void Reset();
    // Creates a layer without undo (scene loading).
    Layer* CreateRaw(const WStr& name);

    std::vector<std::unique_ptr<Layer>> all;  // every layer ever made (kept so that pointers stay valid)
    Layer* current = nullptr;
};

// ---------------------------------------------------------------- colours, gamma
class ColorManager : public IColorManager {
public:
    ColorManager() { Reset(); }
    Point3 GetColorAsPoint3(int id, int mode = 0) const override;
    COLORREF GetColor(int id, int mode = 0) const override;
    void SetColor(int id, const Point3& rgb) override;
    void Reset();

    std::map<int, Point3> colors;
};

class GammaMgr : public IGammaMgr {
public:
    bool IsEnabled() const override { return enabled; }
    void Enable(bool onOff) override { enabled = onOff; }
    float GetDisplayGamma() const override { return gamma; }
    void SetDisplayGamma(float g) override { if (g > 0.0f) gamma = g; }
    bool enabled = false;
    float gamma = 2.2f;
};

// ---------------------------------------------------------------- track bar
class TrackBarFilterManager : public ITrackBarFilterManager {
public:
    int RegisterFilter(TrackBarFilterFunc filter, TrackBarFilterAddFunc addFunc, const MSTR& name,
                       Class_ID filterID, bool active, bool stopTraversal) override;
    void UnRegisterFilter(int index) override;
    int FilterCount() const override { return static_cast<int>(filters.size()); }
    Class_ID GetFilterID(int index) const override;
    MSTR GetFilterName(int index) const override;
    bool IsFilterActive(int index) const override;
    void SetFilterActive(int index, bool active) override;
    bool GetStopTraversal(int index) const override;
    bool ShowsTrack(Animatable* anim, Animatable* parent, int subAnimIndex, Animatable* grandParent,
                    INode* node) override;

    struct Filter {
        TrackBarFilterFunc fn;
        TrackBarFilterAddFunc add;
        MSTR name;
        Class_ID id;
        bool active;
        bool stop;
    };
    std::vector<Filter> filters;
};

class TrackBar : public ITrackBar {
public:
    BaseInterface* GetInterface(Interface_ID id) override;
    void SetVisible(bool v) override { visible = v; }
    bool IsVisible() const override { return visible; }
    TrackBarFilterManager filters;
    bool visible = true;
};

// ---------------------------------------------------------------- named selection sets
class NamedSelSets : public INamedSelectionSetManager {
public:
    int GetNumNamedSelSets() const override { return static_cast<int>(sets.size()); }
    const MCHAR* GetNamedSelSetName(int setNum) const override;
    int FindNamedSelSet(const MSTR& name) const override;
    BOOL AddNewNamedSelSet(const INodeTab& nodes, const MSTR& name) override;
    BOOL RemoveNamedSelSet(const MSTR& name) override;
    int GetNamedSelSetItemCount(int setNum) const override;
    INode* GetNamedSelSetItem(int setNum, int i) const override;
    BOOL GetNamedSelSetList(INodeTab& nodes, int setNum) const override;
    // Takes a node out of every set (undoable).
    void RemoveNode(INode* node);

    struct Set {
        WStr name;
        std::vector<INode*> nodes;
    };
    std::vector<Set> sets;
};

// ---------------------------------------------------------------- rollups
class DefaultRollupHost : public RollupHost {
public:
    void AddRollupPage(QWidget& page, const MCHAR* title, DWORD flags, int category) override;
    void DeleteRollupPage(QWidget& page) override;
    std::vector<QWidget*> pages;
};

// The core interface's state.
struct CoreState;
CoreState& Core();
// The scene's node registry: adds / removes a node (handle, keep-alive, in-scene flag); no undo.
void AddToScene(INode* node);
void RemoveFromScene(INode* node);
// Keeps the name index true when a node of the scene changes its name.
void NoteRename(INode* node, const WStr& oldName, const WStr& newName);
// Allocates a handle (the next free one).
ULONG NewHandle();
// Notes a handle taken (scene loading): later handles are above it.
void ReserveHandle(ULONG h);
// Links child under parent at position index (-1: last) with undo records; no transform adjustment.
// Answers false (nothing changed) when the link is refused.
bool LinkNode(INode* child, INode* parent, int index);
// What the tree records do when they run (undo or redo): they act on the scene as it is then, which is not always
// as the record left it, since edits made outside undo may have come between. Puts child under `to` at index,
// taking it from whatever parent it has now. A child outside the scene stays as it is (its membership record sees to
// its links); a `to` that has left the scene since, or that now lies below child, leaves child where it is, or under
// the root when it has no parent. No records.
void RestoreLink(INode* child, INode* to, int index);
// Why the scene's tree cannot be saved as it stands (a file the reader would refuse), or empty: every child list
// and parent link agree, every node of the scene is in the tree once, and the selection and the named sets name
// nodes of the scene once.
std::wstring SceneTreeFault();
// Selection primitives with undo records; answer whether something changed (no broadcast).
bool SetSelected(INode* node, bool on);
// What a selection record does: node in (on, at index at) or out of the selection, its dependents told; no record,
// no broadcast. A node out of the scene is never selected.
void ApplySelected(INode* node, bool on, int at);
// Where node stands in the selection (the selection's size when it is not selected).
int SelectionIndex(INode* node);
// Deletes every node of the scene except the root, without undo (reset, loading).
void TearDownScene();
// The file side of the scene: save and load through the kernel's scene file.
bool SaveSceneBytes(std::vector<std::uint8_t>& bytes, std::wstring& error);
bool LoadSceneBytes(const std::uint8_t* data, size_t size, std::wstring& error);
// The class descriptors the scene registers.
ClassDesc* NodeClassDesc();
ClassDesc* TrackViewNodeClassDesc();
ClassDesc* LocalTMClassDesc();
// A new transform controller: the host's default, else the scene's own.
Control* NewTMController();
// The world-state record of a node (object.h when it exists).
ObjectState* NewObjectState();
void DeleteObjectState(ObjectState* os);

}  // namespace OrvaneSDK::SceneImpl

namespace OrvaneSDK::SceneImpl {

// The names of the nodes in the scene (the root aside), kept up to date as nodes enter and leave the scene and are
// renamed, so that a unique name is found without walking the scene. For each base of numbered names
// ("Bone" of "Bone007") it keeps a number below which every numbered name is taken, so that finding the next free
// number does not count up from 1 again.
class NodeNameIndex {
public:
    void Add(const std::wstring& name);
    void Remove(const std::wstring& name);
    void Clear();
    // Room for n names (a loaded scene adds all its nodes at once).
    void Reserve(size_t n) { counts.reserve(n); }
    bool Has(const std::wstring& name) const { return counts.count(name) != 0; }
    // name when no node has it, else its base (name without trailing digits) + the first free number, written
    // with at least three digits.
    std::wstring Unique(const std::wstring& name);

private:
    std::unordered_map<std::wstring, int> counts;              // name -> nodes that have it
    std::unordered_map<std::wstring, unsigned long> firstFree;  // base -> every numbered name below is taken
};

struct CoreState {
    // Scene.
    INode* root = nullptr;
    std::unordered_map<ULONG, INode*> byHandle;
    NodeNameIndex names;  // of the nodes in byHandle but the root
    ULONG nextHandle = 1;
    std::vector<INode*> selection;
    // What the undo, redo or cancel under way runs once it has finished (OrvaneSDK::AfterStep).
    std::vector<std::function<void()>> afterStep;
    // Nodes that an undo or redo took out of the scene while something kept a reference to them (what only nodes out
    // of the scene hold, or what nothing holds): a holder that joins the scene still holding one lets go of it then
    // (OrvaneSDK::NoteReferenceMade). Stale entries go as each step ends and with the scene.
    std::vector<std::shared_ptr<ReferenceMaker*>> leftHeld;
    // Those nodes and what reaches them through references, up to the first node (makers that may carry one into the
    // scene): a reference made to anything else is not looked at. Grows as references to them are made; made anew
    // when entries of leftHeld go. Addresses only compared, never followed.
    std::unordered_set<ReferenceMaker*> leftHeldCarriers;
    ITrackViewNode* trackViewRoot = nullptr;
    ReferenceTarget* scene = nullptr;  // the scene object: global tracks and the root node as sub-animatables
    LayerManager layers;
    NamedSelSets selSets;
    WStr curFile;

    // Time.
    TimeValue time = 0;
    Interval range{0, 100 * 160};
    int fps = 30;
    std::vector<TimeChangeCallback*> timeCallbacks;

    // Redraw.
    int redrawDisabled = 0;
    std::map<DWORD, int> redrawCounts;
    int totalRedraws = 0;
    std::function<void(TimeValue, DWORD)> redrawHook;

    // Prompts.
    std::vector<WStr> prompts;
    WStr tempPrompt;
    bool tempPromptOn = false;
    std::vector<MSTR> promptHistory;

    // Modes.
    int refCoordSys = COORDS_HYBRID;
    int pivotMode = PIV_NONE;
    int subObjectLevel = 0;
    int taskMode = TASK_MODE_CREATE;
    BaseObject* editObject = nullptr;
    std::map<DWORD, int> editingSuspended;  // per panel bit
    std::vector<CommandMode*> commandStack;
    PickModeCallback* pickMode = nullptr;
    Interface::SubObHitTester subObHitTester;

    // Viewports and application.
    std::unique_ptr<ViewExp> ownView;
    ViewExp* activeView = nullptr;
    QWidget* mainWindow = nullptr;
    float uiScale = 1.0f;
    std::vector<HWND> dlgWnds;
    std::array<WStr, APP_NUM_DIRS> dirs;  // set explicitly
    WStr home;
    WStr dirBuffer;
    WStr iniBuffer;
    bool quiet = false;
    MacroRecorder macro;
    bool keyReference = false;
    TrackBar trackBar;
    ColorManager colors;
    GammaMgr gamma;
    std::array<COLORREF, COLOR_TOTAL> uiColors{};

    // Progress.
    bool progressOn = false;
    int progressPct = 0;
    WStr progressTitle;
    bool cancel = false;

    Interface::Importer importer;

    // Rollups.
    DefaultRollupHost defaultRollups;
    RollupHost* rollupHost = nullptr;
};

}  // namespace OrvaneSDK::SceneImpl

// The core interface's state is the scene's.
struct Interface::State : OrvaneSDK::SceneImpl::CoreState {};
