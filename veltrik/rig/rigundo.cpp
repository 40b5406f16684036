// The undo records of the rig object's guide points and extras.
#include "rig/rigundo.h"
#include "rig/rigrollups.h"

namespace {
void RefreshComponents(RigSystem* rig, bool rebuildList)
{
    if (rig->componentsRollup)
        RigRollupsExtrasChanged(rig, rebuildList);
}
}  // namespace

// ================================================================ points
// The structure snapshot goes with the points: it tells the next rebuild which parts' counts changed since these
// points were laid out, so a rebuild after an undo keeps the edited positions of every part whose counts it left.
PointsRestore::PointsRestore(RigSystem* r) : rig(r), undo(r->points), undoSnapshot(r->layoutSnapshot) { KeepAlive(r); }

void PointsRestore::Apply(const std::vector<RigPoint>& table, const std::vector<int>& snapshot)
{
    rig->layoutSnapshot = snapshot;
    rig->points.clear();
    for (const RigPoint& p : table)
        rig->points.push_back(RigPoint(p));
    rig->numSelectedPoints = rig->CountSelectedPoints();
    rig->selectionDirty = 1;
    rig->UpdatePointSamples();
    rig->NotifyDependents(FOREVER, PART_SELECT | PART_DISPLAY, REFMSG_CHANGE);
}

void PointsRestore::Restore(int isUndo)
{
    if (isUndo) {
        redo = rig->points;
        redoSnapshot = rig->layoutSnapshot;
    }
    Apply(undo, undoSnapshot);
}

void PointsRestore::Redo() { Apply(redo, redoSnapshot); }

int PointsRestore::Size()
{
    return static_cast<int>(sizeof(*this) + (undo.size() + redo.size()) * sizeof(RigPoint) +
                            (undoSnapshot.size() + redoSnapshot.size()) * sizeof(int));
}

void PointsRestore::EndHold() { rig->ReleaseHeld(); }

PointsPosRestore::PointsPosRestore(RigSystem* r, const std::vector<int>& list) : rig(r), indices(list)
{
    KeepAlive(r);
    for (int i : indices)
        undo.push_back(rig->ResolvePointPos(i));
}

void PointsPosRestore::Restore(int isUndo)
{
    if (isUndo) {
        redo.clear();
        for (int i : indices)
            redo.push_back(rig->ResolvePointPos(i));
    }
    for (size_t k = 0; k < indices.size(); ++k)
        rig->SetPointUnscaledPos(indices[k], undo[k]);
    rig->PointsChanged();
}

void PointsPosRestore::Redo()
{
    if (redo.size() != indices.size())
        return;
    for (size_t k = 0; k < indices.size(); ++k)
        rig->SetPointUnscaledPos(indices[k], redo[k]);
    rig->PointsChanged();
}

int PointsPosRestore::Size()
{
    return static_cast<int>(sizeof(*this) + indices.size() * sizeof(int) + (undo.size() + redo.size()) * sizeof(Point3));
}

void PointsPosRestore::EndHold() { rig->ReleaseHeld(); }

PointsSelRestore::PointsSelRestore(RigSystem* r) : rig(r)
{
    KeepAlive(r);
    undo = Current();
}

BitArray PointsSelRestore::Current() const
{
    BitArray bits(rig->GetNumPoints());
    for (int i = 0; i < rig->GetNumPoints(); ++i)
        bits.Set(i, rig->IsPointSelected(i) != 0);
    return bits;
}

void PointsSelRestore::Apply(const BitArray& bits)
{
    for (int i = 0; i < bits.GetSize(); ++i)
        if (rig->IsPointSelectable(i))
            rig->points[static_cast<size_t>(i)].selected = bits[i] ? 1 : 0;
    rig->SelectionChanged();
}

void PointsSelRestore::Restore(int isUndo)
{
    if (isUndo)
        redo = Current();
    Apply(undo);
}

void PointsSelRestore::Redo() { Apply(redo); }

int PointsSelRestore::Size() { return static_cast<int>(sizeof(*this)) + undo.GetSize() + redo.GetSize(); }

void PointsSelRestore::EndHold() { rig->ReleaseHeld(); }

// ================================================================ extras
AddExtraRestore::AddExtraRestore(RigSystem* r, int i) : rig(r), index(i < 0 ? r->GetNumExtras() : i) { KeepAlive(r); }

void AddExtraRestore::Restore(int)
{
    if (index >= 0 && index < rig->GetNumExtras()) {
        extra = std::make_unique<RigExtra>();
        *extra = rig->extras[static_cast<size_t>(index)];
        extra->previousName = rig->extras[static_cast<size_t>(index)].previousName;
        rig->extras.erase(rig->extras.begin() + index);
    }
    RefreshComponents(rig, true);
}

void AddExtraRestore::Redo()
{
    if (extra && index >= 0 && index <= rig->GetNumExtras()) {
        rig->extras.insert(rig->extras.begin() + index, *extra);
        rig->extras[static_cast<size_t>(index)].previousName = extra->previousName;
        extra.reset();
    }
    RefreshComponents(rig, true);
}

int AddExtraRestore::Size() { return static_cast<int>(sizeof(*this) + (extra ? sizeof(RigExtra) : 0)); }

RemoveExtraRestore::RemoveExtraRestore(RigSystem* r, int i, const RigExtra& removed)
    : rig(r), index(i < 0 ? 0 : i), extra(std::make_unique<RigExtra>(removed))
{
    KeepAlive(r);
    extra->previousName = removed.previousName;
}

void RemoveExtraRestore::Restore(int)
{
    if (extra && index >= 0 && index <= rig->GetNumExtras()) {
        rig->extras.insert(rig->extras.begin() + index, *extra);
        rig->extras[static_cast<size_t>(index)].previousName = extra->previousName;
        extra.reset();
    }
    RefreshComponents(rig, true);
}

void RemoveExtraRestore::Redo()
{
    if (index >= 0 && index < rig->GetNumExtras()) {
        extra = std::make_unique<RigExtra>(rig->extras[static_cast<size_t>(index)]);
        extra->previousName = rig->extras[static_cast<size_t>(index)].previousName;
        rig->extras.erase(rig->extras.begin() + index);
    }
    RefreshComponents(rig, true);
}

int RemoveExtraRestore::Size() { return static_cast<int>(sizeof(*this) + (extra ? sizeof(RigExtra) : 0)); }

ExtraRestore::ExtraRestore(RigSystem* r, int i, bool list) : rig(r), index(i), rebuildList(list)
{
    KeepAlive(r);
    if (rig->IsValidExtra(i))
        saved = rig->extras[static_cast<size_t>(i)];
}

void ExtraRestore::Restore(int)
{
    if (rig->IsValidExtra(index)) {
        RigExtra t = saved;
        RigExtra& cur = rig->extras[static_cast<size_t>(index)];
        saved = cur;
        cur.name = t.name;
        cur.previousName = t.name;
        cur.parent = t.parent;
        cur.side = t.side;
        cur.numControls = t.numControls;
        cur.numBones = t.numBones;
        cur.depth = t.depth;
        cur.flags = t.flags;
    }
    RefreshComponents(rig, rebuildList);
}

int ExtraRestore::Size() { return static_cast<int>(sizeof(*this)); }

SortExtraRestore::SortExtraRestore(RigSystem* r) : rig(r), undo(r->extras)
{
    KeepAlive(r);
    for (size_t k = 0; k < undo.size(); ++k)
        undo[k].previousName = r->extras[k].previousName;
    CopyExtraDepths(undoDepths, r->extras);
}

namespace {
// The table as kept: copies take a new previous name, so the kept ones go back with it; the depths the same way.
void PutExtrasBack(RigSystem* rig, const std::vector<RigExtra>& kept, const std::vector<int>& depths)
{
    std::vector<RigExtra> table = kept;
    for (size_t k = 0; k < table.size(); ++k)
        table[k].previousName = kept[k].previousName;
    RestoreExtraDepths(depths, table);
    rig->extras = std::move(table);
}
}  // namespace

void SortExtraRestore::Restore(int isUndo)
{
    if (isUndo) {
        redo = rig->extras;
        for (size_t k = 0; k < redo.size(); ++k)
            redo[k].previousName = rig->extras[k].previousName;
        CopyExtraDepths(redoDepths, rig->extras);
        haveRedo = true;
    }
    PutExtrasBack(rig, undo, undoDepths);
    RefreshComponents(rig, true);
}

void SortExtraRestore::Redo()
{
    if (!haveRedo)
        return;
    PutExtrasBack(rig, redo, redoDepths);
    RefreshComponents(rig, true);
}

int SortExtraRestore::Size() { return static_cast<int>(sizeof(*this)); }

void SortExtraRestore::EndHold() { rig->ReleaseHeld(); }
