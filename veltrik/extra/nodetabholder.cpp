/*
 * Keeps a node tab and the index of its active entry in step inside one parameter block. Add,
 * Remove and RemoveAll each wrap their edit in one hold, and KeepActive, called for a change of
 * the tab, moves the index within the same step. KeepActive stands back during an undo or redo, so
 * SettleActive mends the index once the step is over, for the holders listed by
 * SettleActiveAfterSteps. Find and FindOrMake look up the track that owns such a block.
 */
#include "extra/nodetabholder.h"

#include "extra/tabholdertrack.h"

#include "keyhelpers.h"
#include "nodehelpers.h"

#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/trackview.h>

#include <vector>

namespace Veltrik::NodeTabHolder {

void Add(IParamBlock2* pb, ParamID tab, ParamID active, INode* node, bool makeActive, const MCHAR* undoName)
{
    if (!pb || !node)
        return;
    theHold.Begin();
    int index = -1;
    // A node that is already open keeps its tab, so adding it again can only change which tab is
    // active.
    for (int i = 0; i < pb->Count(tab); ++i)
        if (pb->GetINode(tab, 0, i) == node) {
            index = i;
            break;
        }
    // Append's result is read as the new count: with two entries before, 3 - 1 gives index 2 for
    // the new one.
    if (index < 0)
        index = pb->Append(tab, 1, &node) - 1;
    if (makeActive)
        pb->SetValue(active, 0, index);
    theHold.Accept(undoName);
}

void Remove(IParamBlock2* pb, ParamID tab, INode* node, const MCHAR* undoName)
{
    if (!pb)
        return;
    theHold.Begin();
    // The active index is not touched here; moving it is left to KeepActive.
    for (int i = 0; i < pb->Count(tab); ++i)
        if (pb->GetINode(tab, 0, i) == node) {
            pb->Delete(tab, i, 1);
            break;
        }
    theHold.Accept(undoName);
}

void RemoveAll(IParamBlock2* pb, ParamID tab, const MCHAR* undoName)
{
    if (!pb)
        return;
    theHold.Begin();
    pb->ZeroCount(tab);
    theHold.Accept(undoName);
}

bool KeepActive(IParamBlock2* pb, ParamID tab, ParamID active, tab_changes change, int tabIndex)
{
    if (IsHoldRestoring() || !pb)
        return false;
    if (change == tab_ref_deleted) {
        // The removal calls back here with the deletion, which moves the active index. An entry that still holds its
        // node leaves as a repeat (an undo or redo put it back beside an entry of the same node added outside undo):
        // when it was the active one, the entry of that node that stays becomes active.
        INode* node = tabIndex >= 0 && tabIndex < pb->Count(tab) ? pb->GetINode(tab, 0, tabIndex) : nullptr;
        // The index is worked out for the tab as it will be after the deletion. With entries A, B,
        // A and entry 0 active and leaving, the other A is at 2 and stays as 1; if entry 2 leaves
        // instead, the A at 0 stays as 0.
        int stays = -1;
        if (node && pb->GetInt(active, 0) == tabIndex)
            for (int i = 0; i < pb->Count(tab) && stays < 0; ++i)
                if (i != tabIndex && pb->GetINode(tab, 0, i) == node)
                    stays = i < tabIndex ? i : i - 1;
        // The active index has to be read before this call, because the nested KeepActive may move
        // it.
        pb->Delete(tab, tabIndex, 1);
        if (stays >= 0 && stays < pb->Count(tab) && pb->GetInt(active, 0) != stays)
            pb->SetValue(active, 0, stays);
        return false;
    }
    const int a = pb->GetInt(active, 0);
    int next = a;
    // With entry 3 active, deleting entry 1 gives 2. Deleting the active entry itself leaves the
    // number alone, so the entry after it becomes active.
    if (change == tab_delete && tabIndex < a)
        next = a - 1;
    const int count = pb->Count(tab);
    // Deleting the last of three entries while it is active gives 1; emptying the tab gives -1.
    if (next >= count)
        next = count - 1;
    if (next != a)
        pb->SetValue(active, 0, next);
    return true;
}

void SettleActive(IParamBlock2* pb, ParamID tab, ParamID active)
{
    if (!pb)
        return;
    const int count = pb->Count(tab);
    const int a = pb->GetInt(active, 0);
    const int shown = count == 0 ? -1 : a < 0 ? 0 : a >= count ? count - 1 : a;
    if (shown == a)
        return;
    OrvaneSDK::HoldSuspend notRecorded;
    pb->SetValue(active, 0, shown);
}

namespace {

// The name is kept as a pointer, so the text passed in must live as long as the list does.
struct SettledHolder {
    const MCHAR* name;
    Class_ID id;
    ParamID tab, active;
};

std::vector<SettledHolder>& SettledHolders()
{
    // Allocated once and not freed, so the list stays usable while other statics are destroyed at
    // exit.
    static auto* holders = new std::vector<SettledHolder>();
    return *holders;
}

void SettleHolders(void*, NotifyInfo*)
{
    for (const SettledHolder& h : SettledHolders())
        if (auto* t = dynamic_cast<TabHolderTrack*>(Find(h.name, h.id)); t && t->changedInStep) {
            t->changedInStep = false;
            SettleActive(t->pblock, h.tab, h.active);
        }
}

}  // namespace

void SettleActiveAfterSteps(const MCHAR* name, const Class_ID& id, ParamID tab, ParamID active)
{
    // Names are compared as text, since equal names may come in through different pointers.
    for (const SettledHolder& h : SettledHolders())
        if (h.id == id && WStr(h.name) == WStr(name))
            return;
    SettledHolders().push_back({name, id, tab, active});
    CallAfterEveryUndoAndRedo(SettleHolders);
}

Control* Find(const MCHAR* name, const Class_ID& id)
{
    Interface* core = GetCOREInterface();
    ITrackViewNode* root = core ? core->GetTrackViewRootNode() : nullptr;
    Control* c = root ? root->FindController(name, id) : nullptr;
    return c && c->SuperClassID() == CTRL_FLOAT_CLASS_ID ? c : nullptr;
}

Control* FindOrMake(const MCHAR* name, const Class_ID& id, const Class_ID& itemId,
                    const std::function<Control*()>& make)
{
    Interface* core = GetCOREInterface();
    ITrackViewNode* root = core ? core->GetTrackViewRootNode() : nullptr;
    if (!root)
        return nullptr;
    if (Control* c = Find(name, id))
        return c;
    // The suspension covers both making and adding, so no undo step can take the holder away
    // again. The result of make goes to AddController unchecked, so make has to return a track.
    OrvaneSDK::HoldSuspend suspend;
    Control* holder = make();
    root->AddController(holder, name, itemId);
    return holder;
}

}  // namespace Veltrik::NodeTabHolder
