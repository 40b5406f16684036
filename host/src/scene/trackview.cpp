// The track view's global tracks (the track-view root and its items) and the track-view pick dialog.
#include "scene_internal.h"

#include <orvane/classdir.h>
#include <orvane/iosave.h>

#include <deque>

using namespace OrvaneSDK::SceneImpl;

namespace {
constexpr USHORT kItemsChunk = 0x0100;  // u32 count, then per item: u32 class id a, u32 b, then the name chunk
// Items nest: kItemsChunk holds one of these per item, and each holds an id chunk of two 32-bit
// words and a name chunk. The number of items is simply the number of these chunks.
constexpr USHORT kItemChunk = 0x0110;
constexpr USHORT kItemIdChunk = 0x0111;
constexpr USHORT kItemNameChunk = 0x0112;

struct PickState {
    OrvaneSDK::TrackViewPickChooser chooser;
    std::deque<TrackViewPick> queue;
};
// Created on first use and never deleted, so it can be used from other static constructors and
// destructors whatever their order.
PickState& Picks()
{
    static PickState* s = new PickState();
    return *s;
}
}  // namespace

// Undo of adding and removing items: the slot itself (the reference in it has its own record).
class TrackViewItemsRestore : public RestoreObj {
public:
    // added tells which change was made: true makes undo remove the slot and redo insert it, false
    // the other way round.
    TrackViewItemsRestore(ITrackViewNode* n, int at, ITrackViewNode::Item it, bool added)
        : node(n), index(at), item(it), added(added)
    {
        KeepAlive(n);
    }
    void Restore(int) override { added ? Remove() : Insert(); }
    void Redo() override { added ? Insert() : Remove(); }

private:
    void Insert()
    {
        auto& v = node->items;
        // The list may be shorter now than when the record was made, so the place is clamped:
        // index 5 in a list of 3 goes in at 3, the end.
        const int at = std::clamp(index, 0, static_cast<int>(v.size()));
        ITrackViewNode::Item empty = item;
        empty.target = nullptr;  // the reference record puts the target back
        v.insert(v.begin() + at, empty);
        node->NotifyDependents(FOREVER, 0, REFMSG_SUBANIM_STRUCTURE_CHANGED);
    }
    void Remove()
    {
        auto& v = node->items;
        // Only an empty slot is erased. Undo runs records last to first, so for an added item the
        // reference record has already cleared the target; a slot that still holds one is left
        // alone.
        if (index >= 0 && index < static_cast<int>(v.size()) && !v[static_cast<size_t>(index)].target)
            v.erase(v.begin() + index);
        node->NotifyDependents(FOREVER, 0, REFMSG_SUBANIM_STRUCTURE_CHANGED);
    }

    ITrackViewNode* node;
    int index;
    ITrackViewNode::Item item;
    bool added;
};

ITrackViewNode::~ITrackViewNode() = default;

// The pointer leads into the stored string, so it is good only until the item is renamed, moved or
// removed.
const MCHAR* ITrackViewNode::GetName(int i) const
{
    return i >= 0 && i < NumItems() ? items[static_cast<size_t>(i)].name.c_str() : L"";
}

Class_ID ITrackViewNode::GetClassID(int i) const
{
    return i >= 0 && i < NumItems() ? items[static_cast<size_t>(i)].cid : Class_ID();
}

// Null also comes back for a valid index whose item is a nested track view node or has no target.
Control* ITrackViewNode::GetController(int i) const
{
    return i >= 0 && i < NumItems() ? dynamic_cast<Control*>(items[static_cast<size_t>(i)].target) : nullptr;
}

ITrackViewNode* ITrackViewNode::GetNode(int i) const
{
    return i >= 0 && i < NumItems() ? dynamic_cast<ITrackViewNode*>(items[static_cast<size_t>(i)].target) : nullptr;
}

// Compares the id the item was added under, not the class of its target. AddItem accepts
// duplicates, and the first match wins.
int ITrackViewNode::FindItem(const Class_ID& cid) const
{
    for (int i = 0; i < NumItems(); ++i)
        if (items[static_cast<size_t>(i)].cid == cid)
            return i;
    return -1;
}

int ITrackViewNode::FindItem(const MCHAR* name) const
{
    if (!name)
        return -1;
    for (int i = 0; i < NumItems(); ++i)
        if (items[static_cast<size_t>(i)].name == name)
            return i;
    return -1;
}

int ITrackViewNode::FindItem(ReferenceTarget* target) const
{
    // A slot can be empty, so the test on target keeps a null argument from matching one.
    for (int i = 0; i < NumItems(); ++i)
        if (target && items[static_cast<size_t>(i)].target == target)
            return i;
    return -1;
}

Control* ITrackViewNode::FindController(const MCHAR* name, const Class_ID& controllerClass) const
{
    for (int i = 0; i < NumItems(); ++i) {
        Control* c = GetController(i);
        // Here the class is the controller's own, not the item's id, and a null name matches items
        // with an empty name.
        if (c && items[static_cast<size_t>(i)].name == (name ? name : L"") && c->ClassID() == controllerClass)
            return c;
    }
    return nullptr;
}

BOOL ITrackViewNode::AddItem(ReferenceTarget* t, const MCHAR* name, const Class_ID& cid, int pos)
{
    if (!t)
        return FALSE;
    // Any position outside the list appends: with 3 items, both -1 and 7 give 3, while 1 moves
    // items 1 and 2 up by one.
    const int at = pos < 0 || pos > NumItems() ? NumItems() : pos;
    Item item{WStr(name ? name : L""), cid, nullptr};
    // The slot must exist before ReplaceReference, since SetReference ignores an index outside the
    // list. Its record also goes in before the reference's, so redo makes the slot first and undo
    // empties it before removing it.
    items.insert(items.begin() + at, item);
    const bool holding = theHold.Holding() != FALSE;
    if (holding)
        theHold.Put(new TrackViewItemsRestore(this, at, item, true));
    if (ReplaceReference(at, t) != REF_SUCCEED) {
        // Refused (a loop): take the slot out again, with its record when there is one.
        if (holding)
            theHold.Put(new TrackViewItemsRestore(this, at, item, false));
        // The two slot records cancel out: undo inserts the empty slot and then removes it, and
        // redo does the same.
        items.erase(items.begin() + at);
        return FALSE;
    }
    NotifyDependents(FOREVER, 0, REFMSG_SUBANIM_STRUCTURE_CHANGED);
    return TRUE;
}

BOOL ITrackViewNode::AddController(Control* c, const MCHAR* name, const Class_ID& cid, int pos)
{
    return AddItem(c, name, cid, pos);
}

BOOL ITrackViewNode::AddNode(ITrackViewNode* node, const MCHAR* name, const Class_ID& cid, int pos)
{
    return AddItem(node, name, cid, pos);
}

void ITrackViewNode::RemoveItem(int i)
{
    if (i < 0 || i >= NumItems())
        return;
    const Item item = items[static_cast<size_t>(i)];
    // The reference is dropped while the index still names this slot. The slot record follows it,
    // so undo inserts the slot before the target is put back.
    ReplaceReference(i, nullptr);
    if (theHold.Holding())
        theHold.Put(new TrackViewItemsRestore(this, i, item, false));
    items.erase(items.begin() + i);
    NotifyDependents(FOREVER, 0, REFMSG_SUBANIM_STRUCTURE_CHANGED);
}

void ITrackViewNode::RemoveController(Control* c)
{
    // Only the first item holding the controller is removed; a null controller finds nothing.
    const int i = FindItem(c);
    if (i >= 0)
        RemoveItem(i);
}

void ITrackViewNode::Clear()
{
    // Nothing here is recorded for undo. Items go from the last to the first, so no remaining
    // reference changes its index on the way.
    OrvaneSDK::HoldSuspend suspend;
    while (!items.empty()) {
        ReplaceReference(NumItems() - 1, nullptr);
        items.pop_back();
    }
}

Animatable* ITrackViewNode::SubAnim(int i)
{
    return i >= 0 && i < NumItems() ? items[static_cast<size_t>(i)].target : nullptr;
}

WStr ITrackViewNode::SubAnimName(int i) { return WStr(GetName(i)); }

RefTargetHandle ITrackViewNode::GetReference(int i)
{
    return i >= 0 && i < NumItems() ? items[static_cast<size_t>(i)].target : nullptr;
}

// Only stores the pointer; dependents are told by AddItem and RemoveItem.
void ITrackViewNode::SetReference(int i, RefTargetHandle rtarg)
{
    if (i >= 0 && i < NumItems())
        items[static_cast<size_t>(i)].target = rtarg;
}

// Only ids and names are written, in list order. An item's place is also its reference number, so
// the order has to survive saving and loading.
IOResult ITrackViewNode::Save(ISave* isave)
{
    ULONG nw = 0;
    isave->BeginChunk(kItemsChunk);
    for (const Item& it : items) {
        isave->BeginChunk(kItemChunk);
        isave->BeginChunk(kItemIdChunk);
        const std::uint32_t id[2] = {it.cid.PartA(), it.cid.PartB()};
        isave->Write(id, sizeof(id), &nw);
        isave->EndChunk();
        isave->BeginChunk(kItemNameChunk);
        isave->WriteWString(it.name.c_str());
        isave->EndChunk();
        isave->EndChunk();
    }
    isave->EndChunk();
    return IO_OK;
}

IOResult ITrackViewNode::Load(ILoad* iload)
{
    ULONG nr = 0;
    IOResult res;
    items.clear();
    while ((res = iload->OpenChunk()) == IO_OK) {
        if (iload->CurChunkID() == kItemsChunk) {
            IOResult r2;
            while ((r2 = iload->OpenChunk()) == IO_OK) {
                // Inside the items chunk any other chunk is an error, while unknown chunks at the
                // outer level or inside an item are skipped.
                if (iload->CurChunkID() != kItemChunk)
                    return IO_ERROR;
                Item item;
                bool haveId = false;
                IOResult r3;
                while ((r3 = iload->OpenChunk()) == IO_OK) {
                    if (iload->CurChunkID() == kItemIdChunk) {
                        std::uint32_t id[2];
                        // The id must be exactly two 32-bit words, 8 bytes.
                        if (iload->CurChunkLength() != sizeof(id) || iload->Read(id, sizeof(id), &nr) != IO_OK)
                            return IO_ERROR;
                        item.cid = Class_ID(id[0], id[1]);
                        haveId = true;
                    } else if (iload->CurChunkID() == kItemNameChunk) {
                        if (iload->ReadWStringChunk(item.name) != IO_OK)
                            return IO_ERROR;
                    }
                    iload->CloseChunk();
                }
                // An item without an id fails the load; one without a name chunk keeps an empty
                // name. Items read before a failure stay in the list.
                if (r3 == IO_ERROR || !haveId)
                    return IO_ERROR;
                items.push_back(item);
                iload->CloseChunk();
            }
            if (r2 == IO_ERROR)
                return IO_ERROR;
        }
        iload->CloseChunk();
    }
    return res == IO_ERROR ? IO_ERROR : IO_OK;
}

BOOL Interface::TrackViewPickDlg(HWND, TrackViewPick* res, TrackViewFilter* filter, DWORD)
{
    if (!res)
        return FALSE;
    PickState& s = Picks();
    TrackViewPick pick;
    bool answered = false;
    // A queued pick goes before the chooser and is used up even if it is turned down below. One
    // with a null anim acts as a cancel: the call returns FALSE without asking the chooser.
    if (!s.queue.empty()) {
        pick = s.queue.front();
        s.queue.pop_front();
        answered = true;
    } else if (s.chooser) {
        answered = s.chooser(filter, pick);
    }
    if (!answered || !pick.anim)
        return FALSE;
    // The filter has the last word on queued and chosen picks alike, and res is written only once
    // it accepts.
    if (filter && !filter->proc(pick.anim, pick.client, pick.subNum))
        return FALSE;
    *res = pick;
    return TRUE;
}

namespace OrvaneSDK {
// An empty chooser is allowed: with nothing queued, the pick then returns FALSE.
void SetTrackViewPickChooser(TrackViewPickChooser chooser) { Picks().chooser = std::move(chooser); }
void QueueTrackViewPick(const TrackViewPick& pick) { Picks().queue.push_back(pick); }
void ClearTrackViewPickQueue() { Picks().queue.clear(); }
}  // namespace OrvaneSDK

// ---------------------------------------------------------------- the class
namespace {
class TrackViewNodeClassDescImpl : public ClassDesc2 {
public:
    int IsPublic() override { return 0; }
    Animatable* Create(BOOL) override { return new ITrackViewNode(); }
    const MCHAR* ClassName() override { return L"TrackViewNode"; }
    SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
    Class_ID ClassID() override { return TRACKVIEW_NODE_CLASS_ID; }
    const MCHAR* Category() override { return L""; }
};
// Registers the function rather than the descriptor, which is built when the function is first
// called.
OrvaneSDK::HostClassRegistration trackViewRegistration(&TrackViewNodeClassDesc);
}  // namespace

namespace OrvaneSDK::SceneImpl {
ClassDesc* TrackViewNodeClassDesc()
{
    static TrackViewNodeClassDescImpl desc;
    return &desc;
}
}  // namespace OrvaneSDK::SceneImpl
