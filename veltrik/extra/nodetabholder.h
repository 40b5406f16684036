// NodeTabHolder: what the scene-wide holder tracks of the tabbed managers (pose kits, UI panels) share. Such a holder
// keeps the open nodes in a node tab of its block, in tab order, and the active tab in an index parameter (-1 once
// the tab is empty). These functions edit the tab, keep the active index on an open tab (also after every undo and
// redo), and find or make the holder track under the track-view root.
// Rules: every edit is one undo step named `undoName`, also when nothing changed; a null block does nothing.
#pragma once

#include <orvane/control.h>
#include <orvane/paramblock.h>

#include <functional>

namespace Veltrik::NodeTabHolder {

// Opens node (appended when missing); makeActive makes its tab the active one. Nothing without a node.
void Add(IParamBlock2* pb, ParamID tab, ParamID active, INode* node, bool makeActive, const MCHAR* undoName);
// Closes the first entry of node.
void Remove(IParamBlock2* pb, ParamID tab, INode* node, const MCHAR* undoName);
// Closes every entry.
void RemoveAll(IParamBlock2* pb, ParamID tab, const MCHAR* undoName);

// For the tab's accessor: after `change` at tabIndex, moves the active index so that it stays on the same entry
// (or the last one). A deleted node's entry is removed here, which calls back with the deletion; so is a repeat that
// an undo or redo put back (its entry still holds the node), and when it was active, the entry of its node that stays
// becomes active. Answers false when nothing was to do (during an undo or redo, or for the deleted node's call).
bool KeepActive(IParamBlock2* pb, ParamID tab, ParamID active, tab_changes change, int tabIndex);

// After a whole undo or redo, whose records put back the table and the active index each as its step left them
// (beside edits made outside undo since): the active index names an entry again, by the rule the manager shows its
// tab by: n - 1 past the end, the first entry for -1 beside entries, -1 for an empty table. Not recorded (the step is
// over); a changed index is a change notice, so the manager follows.
void SettleActive(IParamBlock2* pb, ParamID tab, ParamID active);
// From now on, the end of every undo and redo that changed the block of the scene's holder track `name` of class `id`
// (Find; a TabHolderTrack, which marks such a change) settles its active index (SettleActive). A holder the step did
// not touch keeps what edits outside undo left. Said once or more per holder class (its constructor).
void SettleActiveAfterSteps(const MCHAR* name, const Class_ID& id, ParamID tab, ParamID active);

// The scene's holder when there is one: the first float track `name` of class `id` under the track-view root (null
// without one; nothing is made).
Control* Find(const MCHAR* name, const Class_ID& id);

// The scene's holder: the first float track `name` of class `id` under the track-view root, made by `make` outside
// undo and added there (its item registered under `itemId`, as scenes already saved hold it) when there is none.
// Null without a track-view root.
Control* FindOrMake(const MCHAR* name, const Class_ID& id, const Class_ID& itemId,
                    const std::function<Control*()>& make);

}  // namespace Veltrik::NodeTabHolder
