// The track view's global tracks, its pick dialog, and the track bar with its key filters.
//
// The track-view root (Interface::GetTrackViewRootNode) is a reference target saved with the scene. Its items are
// named tracks, each holding a controller or a further track-view node and an item class id of the caller's
// choosing. Adding and removing items are undoable while theHold is holding.
#pragma once

#include <orvane/ids.h>
#include <orvane/ref.h>

#include <functional>
#include <vector>

class Control;
class INode;

// The class of track-view nodes (superclass REF_TARGET_CLASS_ID).
inline constexpr Class_ID TRACKVIEW_NODE_CLASS_ID(0x4F52564B, 0x54564E31);

class ITrackViewNode : public ReferenceTarget {
public:
    ITrackViewNode() = default;
    ~ITrackViewNode() override;

    int NumItems() const { return static_cast<int>(items.size()); }
    // Name and item class id of item i (empty / the default id out of range).
    const MCHAR* GetName(int i) const;
    Class_ID GetClassID(int i) const;
    // The controller / the track-view node of item i, or null (also when the item holds the other kind).
    Control* GetController(int i) const;
    ITrackViewNode* GetNode(int i) const;
    // Index of the first item with that item class id / that name / holding that target; -1 when none.
    int FindItem(const Class_ID& cid) const;
    int FindItem(const MCHAR* name) const;
    int FindItem(ReferenceTarget* target) const;
    // The controller of the first item with that name whose controller has that class id, or null.
    Control* FindController(const MCHAR* name, const Class_ID& controllerClass) const;
    // Adds an item at pos (-1 or out of range: at the end). FALSE for a null target or a refused reference.
    BOOL AddController(Control* c, const MCHAR* name, const Class_ID& cid, int pos = -1);
    BOOL AddNode(ITrackViewNode* node, const MCHAR* name, const Class_ID& cid, int pos = -1);
    void RemoveItem(int i);
    void RemoveController(Control* c);
    // Removes every item (without undo; scene reset).
    void Clear();

    // ---- Animatable / ReferenceTarget
    void DeleteThis() override { delete this; }
    void GetClassName(WStr& s) override { s = L"TrackViewNode"; }
    Class_ID ClassID() override { return TRACKVIEW_NODE_CLASS_ID; }
    SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
    int NumSubs() override { return NumItems(); }
    Animatable* SubAnim(int i) override;
    WStr SubAnimName(int i) override;
    int SubNumToRefNum(int subNum) override { return subNum; }
    int NumRefs() override { return NumItems(); }
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle rtarg) override;
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;

private:
    friend class TrackViewItemsRestore;
    struct Item {
        WStr name;
        Class_ID cid;
        ReferenceTarget* target = nullptr;
    };
    BOOL AddItem(ReferenceTarget* t, const MCHAR* name, const Class_ID& cid, int pos);
    std::vector<Item> items;
};

// ---------------------------------------------------------------- the pick dialog
// What the track-view pick dialog answers: the picked track, the animatable that holds it and its sub number.
struct TrackViewPick {
    ReferenceTarget* anim = nullptr;
    ReferenceTarget* client = nullptr;
    int subNum = -1;
};

// Decides which tracks the pick dialog offers.
class TrackViewFilter {
public:
    virtual ~TrackViewFilter() = default;
    // TRUE to offer anim (held by client as sub-animatable subNum).
    virtual BOOL proc(Animatable* anim, Animatable* client, int subNum) = 0;
    virtual BOOL TextColor(Animatable* anim, Animatable* client, int subNum, DWORD& color) { return FALSE; }
};

namespace OrvaneSDK {
// How the pick dialog is answered: the host sets a chooser (GUI mode, a script or a test). It gets the filter and
// answers the pick, or false for cancel. Without a chooser the dialog answers cancel.
using TrackViewPickChooser = std::function<bool(TrackViewFilter* filter, TrackViewPick& pick)>;
void SetTrackViewPickChooser(TrackViewPickChooser chooser);
// Queues one answer (taken before the chooser). A pick the filter refuses is answered as cancel.
void QueueTrackViewPick(const TrackViewPick& pick);
void ClearTrackViewPickQueue();
}  // namespace OrvaneSDK

// ---------------------------------------------------------------- the track bar
inline constexpr Interface_ID TRACKBAR_FILTER_MANAGER_INTERFACE(0x00C85046, 0x2DEF7C7D);

// TRUE to show the keys of anim (sub-animatable subAnimIndex of parent, itself under grandParent, of node).
using TrackBarFilterFunc = bool (*)(Animatable* anim, Animatable* parent, int subAnimIndex, Animatable* grandParent,
                                    INode* node);
// Adds tracks of its own to the ones the track bar shows.
using TrackBarFilterAddFunc = bool (*)(Tab<Animatable*>& anims, Tab<Animatable*>& parents,
                                       Tab<int>& subAnimIndices, Tab<Animatable*>& grandParents,
                                       Tab<INode*>& nodes);

class ITrackBarFilterManager : public BaseInterface {
public:
    Interface_ID GetID() override { return TRACKBAR_FILTER_MANAGER_INTERFACE; }
    // Registers a filter; answers its index. A filter id registered again replaces the earlier entry.
    virtual int RegisterFilter(TrackBarFilterFunc filter, TrackBarFilterAddFunc addFunc, const MSTR& name,
                               Class_ID filterID, bool active = false, bool stopTraversal = true) = 0;
    virtual void UnRegisterFilter(int index) = 0;
    virtual int FilterCount() const = 0;
    virtual Class_ID GetFilterID(int index) const = 0;
    virtual MSTR GetFilterName(int index) const = 0;
    virtual bool IsFilterActive(int index) const = 0;
    virtual void SetFilterActive(int index, bool active) = 0;
    virtual bool GetStopTraversal(int index) const = 0;
    // TRUE when every active filter shows the track.
    virtual bool ShowsTrack(Animatable* anim, Animatable* parent, int subAnimIndex, Animatable* grandParent,
                            INode* node) = 0;
};

class ITrackBar : public BaseInterface {
public:
    // TRACKBAR_FILTER_MANAGER_INTERFACE answers the filter manager.
    BaseInterface* GetInterface(Interface_ID id) override = 0;
    // Whether the track bar shows keys at all.
    virtual void SetVisible(bool visible) = 0;
    virtual bool IsVisible() const = 0;
};
