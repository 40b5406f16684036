// Weak node references: the monitor tables of an owner, their messages, the indirect references the scene file
// saves them through, the accessor that keeps the tables in step with the parameter blocks, and the pick mode.
#include "extra/weakrefowner.h"

#include "extra/legacydialog.h"
#include "stringtable.h"

#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/node.h>
#include <orvane/viewport.h>

#include <algorithm>

namespace {

// The superclass id is what makes the static cast valid; null and targets that are not nodes give
// null.
INode* AsNode(ReferenceTarget* t)
{
    return t && t->SuperClassID() == BASENODE_CLASS_ID ? static_cast<INode*>(t) : nullptr;
}

// Sets a flag for the lifetime of the guard.
class FlagGuard {
public:
    // The destructor sets the flag to false rather than to its former value, so a guard may only
    // be made where the flag is known to be false. The flag has to outlive the guard.
    explicit FlagGuard(bool& f) : flag(f) { flag = true; }
    ~FlagGuard() { flag = false; }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

private:
    bool& flag;
};

// A text of the string table (empty when it cannot be had).
MSTR Text(UINT id)
{
    const MCHAR* s = GetString(id);
    return MSTR(s ? s : L"");
}

WeakRefOwnerPickNode& ThePickNode()
{
    // One pick callback serves all owners, so a single owner and parameter can be picked for at a
    // time.
    static WeakRefOwnerPickNode pick;
    return pick;
}

}  // namespace

// ================================================================ WeakRefOwner

WeakRefOwner::WeakRefOwner() = default;

WeakRefOwner::~WeakRefOwner()
{
    // A pick mode started for this owner must not outlive it.
    WeakRefOwnerPickNode& pick = ThePickNode();
    // The owner is cleared before the mode ends, so ExitMode finds none and does not call into an
    // object that is being destroyed; it still takes its prompt back.
    if (pick.owner == this) {
        pick.owner = nullptr;
        pick.weakIndex = -1;
        if (Interface* ip = GetCOREInterface(); ip && ip->GetCurPickMode() == &pick)
            ip->ClearPickMode();
    }
    DeleteAllMonitors();
}

void WeakRefOwner::DeleteAllMonitors()
{
    OrvaneSDK::HoldSuspend suspend;
    for (Monitors& tab : tables)
        for (int k = 0; k < tab.Count(); ++k)
            if (RefTargMonitorRefMaker* m = tab[k]) {
                // The slot is emptied before the monitor goes, so anything that looks at the table
                // during the deletion finds no dying pointer.
                tab[k] = nullptr;
                m->DeleteThis();
            }
    tables.clear();
    sized.clear();
    numWeak = 0;
    // The next BuildWeakTables then starts afresh from the parameter blocks.
    built = false;
}

void* WeakRefOwner::WeakRefInterface(ULONG id)
{
    // Each cast picks the base that belongs to the id. The address travels as void*, so the
    // receiver must cast it back to exactly that type, as Of does.
    switch (id) {
    case WEAKREFOWNER_INTERFACE:
        return static_cast<WeakRefOwner*>(this);
    case REFTARG_MONITOR_INTERFACE:
        return static_cast<IRefTargMonitor*>(this);
    case INDIRECT_REFERENCE_MAKER_INTERFACE:
        return static_cast<IIndirectReferenceMaker*>(this);
    default:
        return nullptr;
    }
}

WeakRefOwner* WeakRefOwner::Of(Animatable* anim)
{
    return anim ? static_cast<WeakRefOwner*>(anim->GetInterface(WEAKREFOWNER_INTERFACE)) : nullptr;
}

// ---------------------------------------------------------------- tables

int WeakRefOwner::CountWeakParamEntries(int weakIndex)
{
    IParamBlock2* pb = GetWeakParamBlock(weakIndex);
    if (!pb)
        return 0;
    const ParamID id = GetWeakParamId(weakIndex);
    if (pb->IDtoIndex(id) < 0)
        return 0;
    // A tab has one table slot per entry; a plain parameter is treated as a tab of one, which lets
    // the rest of the code use entry 0 for it.
    if (pb->GetParameterType(id) & TYPE_TAB)
        return std::max(0, pb->Count(id));
    return 1;
}

// Makes one monitor table per weak parameter on the first call. Later calls only size the tables
// whose block was missing before: with two parameters and the second block not yet loaded, sized
// is true, false, and the second table stays at zero entries until a call finds its block.
void WeakRefOwner::BuildWeakTables()
{
    if (built) {
        // A parameter whose block was not there yet (an object being loaded) is sized once it is.
        for (int i = 0; i < numWeak; ++i) {
            if (sized[static_cast<size_t>(i)] || !GetWeakParamBlock(i))
                continue;
            Monitors& tab = tables[static_cast<size_t>(i)];
            // A table that already holds a monitor is taken as it stands, because setting its
            // count could cut off a live one.
            const bool empty = std::none_of(tab.begin(), tab.end(), [](auto* m) { return m != nullptr; });
            if (empty)
                tab.SetCount(CountWeakParamEntries(i));
            sized[static_cast<size_t>(i)] = true;
        }
        return;
    }
    DeleteAllMonitors();
    numWeak = std::max(0, NumWeakParams());
    tables.assign(static_cast<size_t>(numWeak), Monitors());
    sized.assign(static_cast<size_t>(numWeak), false);
    for (int i = 0; i < numWeak; ++i) {
        tables[static_cast<size_t>(i)].SetCount(CountWeakParamEntries(i));
        sized[static_cast<size_t>(i)] = GetWeakParamBlock(i) != nullptr;
    }
    built = true;
}

// Answers true when this very call made the tables. WeakTabChanged needs that, because tables made
// after a change already have the changed count.
bool WeakRefOwner::EnsureWeakTables()
{
    const bool fresh = !built;
    BuildWeakTables();
    return fresh;
}

int WeakRefOwner::NumWeakEntries(int weakIndex) const
{
    if (weakIndex < 0 || weakIndex >= numWeak)
        return 0;
    return tables[static_cast<size_t>(weakIndex)].Count();
}

bool WeakRefOwner::HasWeakMonitor(int weakIndex, int entry) const
{
    if (weakIndex < 0 || weakIndex >= numWeak || entry < 0 || entry >= NumWeakEntries(weakIndex))
        return false;
    return tables[static_cast<size_t>(weakIndex)][entry] != nullptr;
}

int WeakRefOwner::FindWeakParamIndex(ParamID id)
{
    // Once the tables exist, the search stops at their number, so an index found here fits them.
    const int n = built ? numWeak : NumWeakParams();
    for (int i = 0; i < n; ++i)
        if (GetWeakParamId(i) == id)
            return i;
    return -1;
}

// Makes the entry watch node, reusing its monitor when there is one. A null node empties the
// monitor but keeps the object; only DropMonitor and DeleteAllMonitors take monitors away. An
// unknown parameter or an entry past the end is ignored, so the tables must have been built and
// sized before.
void WeakRefOwner::SetWeakEntry(INode* node, int weakIndex, int entry)
{
    if (weakIndex < 0 || weakIndex >= numWeak)
        return;
    Monitors& tab = tables[static_cast<size_t>(weakIndex)];
    // A negative index, as may come with a parameter that is no tab, means entry 0.
    entry = std::max(0, entry);
    if (entry >= tab.Count())
        return;
    {
        // Changes to the monitors themselves leave no undo records.
        OrvaneSDK::HoldSuspend suspend;
        if (RefTargMonitorRefMaker* m = tab[entry]) {
            if (m->GetRef() != node)
                m->SetRef(node);
        } else if (node) {
            tab[entry] = new RefTargMonitorRefMaker(*this, node);
        }
    }
    UpdateWeakParamButton(weakIndex);
}

// Reads the tables as they are and does not build them; an entry without a monitor and one whose
// monitor watches nothing both give null.
INode* WeakRefOwner::GetWeakEntry(int weakIndex, int entry)
{
    if (weakIndex < 0 || weakIndex >= numWeak)
        return nullptr;
    Monitors& tab = tables[static_cast<size_t>(weakIndex)];
    entry = std::max(0, entry);
    if (entry >= tab.Count() || !tab[entry])
        return nullptr;
    return AsNode(tab[entry]->GetRef());
}

// Does no range check, so callers pass a parameter and an entry that exist. The slot is emptied
// before the monitor is told to delete itself.
void WeakRefOwner::DropMonitor(int weakIndex, int entry)
{
    Monitors& tab = tables[static_cast<size_t>(weakIndex)];
    if (RefTargMonitorRefMaker* m = tab[entry]) {
        OrvaneSDK::HoldSuspend suspend;
        tab[entry] = nullptr;
        m->DeleteMe();
    }
}

INode* WeakRefOwner::GetWeakNode(ParamID id, int tabIndex)
{
    // An unknown id becomes -1, which GetWeakEntry answers with null.
    return GetWeakEntry(FindWeakParamIndex(id), tabIndex);
}

void WeakRefOwner::SetWeakNode(INode* node, ParamID id, int tabIndex)
{
    SetWeakEntry(node, FindWeakParamIndex(id), tabIndex);
}

HWND WeakRefOwner::GetWeakParamRollupHWnd(int i)
{
    IParamBlock2* pb = GetWeakParamBlock(i);
    if (!pb)
        return nullptr;
    IParamMap2* map = pb->GetMap(GetWeakParamMapId(i));
    // Without an open rollup there is no map and so no window; the button code then has nothing to
    // update.
    return map ? map->GetHWnd() : nullptr;
}

bool WeakRefOwner::ShouldForwardMessage(RefMessage message, RefTargetHandle, PartID&)
{
    // Deletions, selection flagging and monitor notices need not pass here:
    // ProcessRefTargMonitorMsg has a branch of its own for each.
    return message == REFMSG_CHANGE || message == REFMSG_NODE_LINK;
}

// ---------------------------------------------------------------- messages

RefResult WeakRefOwner::ProcessRefTargMonitorMsg(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                                                 RefMessage message, bool fromMonitoredTarget, bool propagate)
{
    // Each kind of message has its own flag. A message of the same kind raised while the owner is
    // handling one is not forwarded again by that branch, which stops endless loops, while other
    // kinds still get through.
    if (!inForward && fromMonitoredTarget && ShouldForwardMessage(message, hTarget, partID)) {
        FlagGuard guard(inForward);
        return OnWeakRefMessage(changeInt, hTarget, partID, message, propagate);
    }
    // The deletion is passed on under a separate message, so the owner can tell the loss of a
    // watched node from the loss of one of its own references. It is not propagated further.
    if (!inTargetDeleted && fromMonitoredTarget && message == REFMSG_TARGET_DELETED) {
        FlagGuard guard(inTargetDeleted);
        partID = PART_ALL;
        return OnWeakRefMessage(changeInt, hTarget, partID, REFMSG_WEAKREF_TARGET_DELETED, false);
    }
    // Propagation is forced on here, whatever the caller asked for.
    if (!inSelDependents && fromMonitoredTarget && message == REFMSG_FLAG_NODES_WITH_SEL_DEPENDENTS) {
        FlagGuard guard(inSelDependents);
        return OnWeakRefMessage(changeInt, hTarget, partID, message, true);
    }
    // Unlike the branches above, this one does not ask whether the message came from the watched
    // target.
    if (!inMonitorNotify && message == REFMSG_REFTARG_MONITOR_NOTIFY) {
        FlagGuard guard(inMonitorNotify);
        partID = PART_ALL;
        return OnWeakRefMessage(changeInt, hTarget, partID, message, false);
    }
    return REF_SUCCEED;
}

int WeakRefOwner::ProcessEnumDependents(DependentEnumProc* dep)
{
    // The search through dependents can come back to this owner; the nested call then answers 0 at
    // once, which ends the circle.
    if (inEnumDependents)
        return 0;
    FlagGuard guard(inEnumDependents);
    return EnumWeakDependents(dep);
}

// A cast across to another base of the full object; null when that object is not a ReferenceMaker
// as well.
ReferenceMaker* WeakRefOwner::MonitorHolder() { return dynamic_cast<ReferenceMaker*>(this); }

// ---------------------------------------------------------------- indirect references

int WeakRefOwner::FlatIndexToWeakEntry(int flatIndex, int& entry)
{
    entry = 0;
    if (flatIndex < 0)
        return -1;
    // The tables are counted as if laid end to end. With 2, 0 and 3 entries, flat index 3 is entry
    // 1 of parameter 2, and 5 is past the end and gives -1. The mapping depends on the counts, so
    // it holds only while they stay the same.
    int base = 0;
    for (int i = 0; i < numWeak; ++i) {
        const int n = tables[static_cast<size_t>(i)].Count();
        if (flatIndex < base + n) {
            entry = flatIndex - base;
            return i;
        }
        base += n;
    }
    return -1;
}

int WeakRefOwner::NumIndirectRefs()
{
    BuildWeakTables();
    int n = 0;
    // Empty entries count too, so an entry keeps its number whether or not it watches a node.
    for (const Monitors& tab : tables)
        n += tab.Count();
    return n;
}

RefTargetHandle WeakRefOwner::GetIndirectReference(int i)
{
    int entry = 0;
    const int w = FlatIndexToWeakEntry(i, entry);
    return w < 0 ? nullptr : GetWeakEntry(w, entry);
}

void WeakRefOwner::SetIndirectReference(int i, RefTargetHandle target)
{
    // The scene file restores the entries here, possibly before anything asked for the tables.
    BuildWeakTables();
    int entry = 0;
    const int w = FlatIndexToWeakEntry(i, entry);
    if (w < 0)
        return;
    // Only nodes can be watched: anything else (a damaged file) leaves the entry empty.
    SetWeakEntry(AsNode(target), w, entry);
}

// ---------------------------------------------------------------- classic pick buttons

void WeakRefOwner::UpdateWeakParamButton(int weakIndex)
{
    HWND hwnd = GetWeakParamRollupHWnd(weakIndex);
    if (!hwnd)
        return;
    // The button shows entry 0 only, also for a tab. The caption is copied into a string that
    // lives until the call below is done.
    INode* node = GetWeakEntry(weakIndex, 0);
    const MSTR caption = node ? MSTR(node->GetName()) : Text(156);
    SetCustButtonText(hwnd, GetWeakParamButtonId(weakIndex), caption.c_str());
}

void WeakRefOwner::UpdateWeakParamButtonById(ParamID id)
{
    UpdateWeakParamButton(FindWeakParamIndex(id));
}

// ---------------------------------------------------------------- cloning

void WeakRefOwner::CloneWeakRefs(WeakRefOwner* target, RemapDir& remap)
{
    if (!target || target == this)
        return;
    // The target's own monitors go first; then it takes over the counts and the sized and built
    // states, so its entries line up with the source and BuildWeakTables does not start it afresh.
    target->DeleteAllMonitors();
    target->numWeak = numWeak;
    target->tables.assign(static_cast<size_t>(numWeak), Monitors());
    target->sized = sized;
    target->built = built;
    OrvaneSDK::HoldSuspend suspend;
    for (int i = 0; i < numWeak; ++i) {
        const Monitors& src = tables[static_cast<size_t>(i)];
        Monitors& dst = target->tables[static_cast<size_t>(i)];
        dst.SetCount(src.Count());
        for (int k = 0; k < src.Count(); ++k) {
            RefTargetHandle node = src[k] ? src[k]->GetRef() : nullptr;
            if (!node)
                continue;
            // A node already cloned in this operation is replaced by its clone. Otherwise the new
            // monitor watches the original, and its pointer is handed to remap below together with
            // that node, for patching if the node is cloned later.
            RefTargetHandle mapped = remap.FindMapping(node);
            auto* m = new RefTargMonitorRefMaker(*target, mapped ? mapped : node);
            // Stored directly rather than through SetWeakEntry, which would also update the
            // target's button.
            dst[k] = m;
            if (!mapped)
                remap.PatchPointer(m->GetRefPtr(), node);
        }
    }
}

// ---------------------------------------------------------------- tab changes

void WeakRefOwner::WeakTabChanged(tab_changes change, Tab<PB2Value>* tab, ParamID id, int tabIndex, int count)
{
    // This must come before the lookup, since it decides which case applies: existing tables still
    // have the old count and are changed below, fresh ones already have the new count.
    const bool fresh = EnsureWeakTables();
    const int i = FindWeakParamIndex(id);
    if (i < 0 || i >= numWeak)
        return;
    Monitors& mon = tables[static_cast<size_t>(i)];
    const int p = std::max(0, tabIndex);
    // Gives null outside the tab and for values that are not nodes, so such entries are left
    // empty.
    auto nodeOf = [tab](int k) -> INode* {
        return tab && k >= 0 && k < tab->Count() ? AsNode((*tab)[k].r) : nullptr;
    };

    switch (change) {
    case tab_insert:
        if (count <= 0)
            break;
        if (fresh) {
            // The tables were sized after the change: the inserted entries are there, still empty.
            for (int k = 0; k < count; ++k)
                SetWeakEntry(nodeOf(p + k), i, p + k);
        } else if (p <= mon.Count()) {
            // Room is made first and filled after: inserting one entry at 1 into A, B gives A,
            // empty, B, and then slot 1 gets its node. A position past the end of the table is
            // ignored.
            mon.Insert(p, count, nullptr);
            for (int k = 0; k < count; ++k)
                SetWeakNode(nodeOf(p + k), id, p + k);
        }
        break;
    case tab_append:
        if (count <= 0)
            break;
        if (fresh) {
            for (int k = 0; k < count; ++k)
                SetWeakEntry(nodeOf(p + k), i, p + k);
        } else {
            // Nodes are read from the changed position in the parameter's tab but written behind
            // the entries the table had: with three monitors and two appended nodes, slots 3 and 4
            // are filled.
            const int old = mon.Count();
            mon.Append(count, nullptr);
            for (int k = 0; k < count; ++k)
                SetWeakNode(nodeOf(p + k), id, old + k);
        }
        break;
    case tab_delete:
        // A fresh table was sized without the deleted entries, so there is nothing to take out.
        if (fresh || p >= mon.Count())
            break;
        {
            // The count is cut to what the table has: with five entries, deleting four from
            // position 3 removes two.
            const int n = std::min(mon.Count() - p, count);
            if (n <= 0)
                break;
            // The table holds plain pointers, so each monitor has to be released before its slot
            // disappears.
            for (int k = p; k < p + n; ++k) {
                SetWeakNode(nullptr, id, k);
                DropMonitor(i, k);
            }
            mon.Delete(p, n);
        }
        break;
    case tab_ref_deleted:
        // Only the watched node is let go; the slot stays, and with it the positions of the
        // entries after it.
        SetWeakNode(nullptr, id, tabIndex);
        break;
    case tab_setcount:
        if (fresh)
            break;
        {
            const int n = std::max(0, count);
            if (n > mon.Count()) {
                // Growing adds empty slots; they get their nodes through later Set calls.
                mon.Append(n - mon.Count(), nullptr);
            } else if (n < mon.Count()) {
                // As in a deletion, the monitors past the new end are released before the table is
                // cut. DropMonitor only empties slots, so the count stays fixed during the loop.
                for (int k = n; k < mon.Count(); ++k) {
                    SetWeakNode(nullptr, id, k);
                    DropMonitor(i, k);
                }
                mon.SetCount(n);
            }
        }
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- pick mode

void WeakRefOwner::StartWeakRefPick(ParamID id)
{
    const int i = FindWeakParamIndex(id);
    if (i < 0)
        return;
    Interface* ip = GetCOREInterface();
    if (!ip)
        return;
    WeakRefOwnerPickNode& pick = ThePickNode();
    // Leave a pick mode of the same callback first, so that its prompt and button are put back.
    if (ip->GetCurPickMode() == &pick)
        ip->ClearPickMode();
    // Owner and index must be in place before the mode starts, because EnterMode uses them to find
    // the button to press.
    pick.owner = this;
    pick.weakIndex = i;
    ip->SetPickMode(&pick);
}

// ================================================================ WeakRefOwnerAccessor

void WeakRefOwnerAccessor::Get(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue, Interval&)
{
    if (WeakRefOwner* w = WeakRefOwner::Of(owner))
        v.r = w->GetWeakNode(id, tabIndex);
}

void WeakRefOwnerAccessor::Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue)
{
    WeakRefOwner* w = WeakRefOwner::Of(owner);
    if (!w)
        return;
    // SetWeakEntry ignores entries of tables that do not exist, so a value set before anything
    // else asked for the tables would be lost without this.
    w->BuildWeakTables();
    w->SetWeakNode(AsNode(v.r), id, tabIndex);
}

void WeakRefOwnerAccessor::TabChanged(tab_changes changeCode, Tab<PB2Value>* tab, ReferenceMaker* owner, ParamID id,
                                      int tabIndex, int count)
{
    if (WeakRefOwner* w = WeakRefOwner::Of(owner))
        w->WeakTabChanged(changeCode, tab, id, tabIndex, count);
}

WeakRefOwnerAccessor* GetWeakRefOwnerAccessor()
{
    // The owner comes in with each call and nothing is kept between calls, so one accessor can
    // serve many blocks.
    static WeakRefOwnerAccessor accessor;
    return &accessor;
}

// ================================================================ WeakRefOwnerPickNode

BOOL WeakRefOwnerPickNode::HitTest(IObjParam* ip, HWND hWnd, ViewExp* vpt, IPoint2 m, int flags)
{
    return ip && ip->PickNode(hWnd, m, this) ? TRUE : FALSE;
}

BOOL WeakRefOwnerPickNode::Pick(IObjParam* ip, ViewExp* vpt)
{
    if (!owner)
        return FALSE;
    // A viewport that is gone or a click that hit nothing gives no node, and the parameter is left
    // alone.
    INode* node = vpt && vpt->IsAlive() ? vpt->GetClosestHit() : nullptr;
    if (!node)
        return FALSE;
    if (IParamBlock2* pb = owner->GetWeakParamBlock(weakIndex)) {
        const TimeValue t = ip ? ip->GetTime() : GetCOREInterface()->GetTime();
        const MSTR label = Text(101);
        theHold.Begin();
        // The node goes in through the parameter block, not straight into the monitor table, so
        // that the parameter's accessor can carry it there and the change is one undo step. For a
        // tab, this fills entry 0.
        pb->SetValue(owner->GetWeakParamId(weakIndex), t, node, 0);
        theHold.Accept(label.c_str());
    }
    return TRUE;
}

void WeakRefOwnerPickNode::SetButtonCheck(bool checked)
{
    // The owner is null once its destructor has let go of the pick mode; without an open rollup
    // there is no button to mark.
    if (!owner)
        return;
    if (HWND hwnd = owner->GetWeakParamRollupHWnd(weakIndex))
        SetCustButtonCheck(hwnd, owner->GetWeakParamButtonId(weakIndex), checked);
}

void WeakRefOwnerPickNode::EnterMode(IObjParam* ip)
{
    SetButtonCheck(true);
    const MSTR prompt = Text(99);
    // Pushed on top of the prompt already shown; ExitMode must pop it exactly once.
    if (Interface* core = ip ? ip : GetCOREInterface())
        core->PushPrompt(prompt.c_str());
}

void WeakRefOwnerPickNode::ExitMode(IObjParam* ip)
{
    SetButtonCheck(false);
    // Popped even when the owner is gone, so that the pushes and pops stay even.
    if (Interface* core = ip ? ip : GetCOREInterface())
        core->PopPrompt();
}
