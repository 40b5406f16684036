// The two controls that act on scene nodes, both holding their nodes weakly in "nodes" (WeakRefOwner):
//
// - UIPicker selects its nodes from the panel (the selecting is the panel's SelectControls). It follows the scene:
//   "selected" turns on when every node of a non-empty list is selected and off when one is not, on a selection
//   message of one of its nodes (not while the panel view is transforming controls; a node that was deleted is
//   passed over). The host deselects a node as it deletes it (and again as it redoes the deletion); that is not
//   taken for a change of the selection, and a deletion leaves "selected" as it was. Its key mark (has_key) is the
//   key state of its first node at the queried time (read fresh on every read); a change of the mark at the current
//   time is reported as REFMSG_UICONTROL_CHANGED part 34, once the messages that changed the nodes have been
//   delivered.
//   "type" 0 is a single picker, 1 a group picker; "ui_controls" are controls of the panel selected together with it.
// - UIVisibility hides its nodes when "state" turns false and shows them when it turns true (one VisibilityRestore
//   per undo step; nothing while undo or redo replays), and turns itself on or off when the nodes' hidden flags
//   change in the scene (on while any node is visible).
//
// While the panel's node is out of the scene (deleted, or its creation undone, and kept by the undo list), "nodes"
// of either takes no node from scripts or rollouts (GetNodeControlValidator): the panel would come back listing
// nodes that an undo took out of the scene meanwhile. Emptying entries and shortening the table are taken (what a
// deletion of the nodes would leave), as is growing it by empty entries. A control that no panel node holds takes
// nodes as before.
#pragma once

#include "extra/weakrefowner.h"
#include "holdervalidator.h"
#include "uipanel/uicontrol.h"

#include <orvane/bitarray.h>
#include <orvane/hold.h>

// While one of these lives, pickers whose key mark goes stale wait: they are looked at once, when the last one ends,
// instead of after every burst of messages (a rig build sends thousands while it makes its nodes). A read of has_key
// is worked out afresh meanwhile; only the kept mark and its change message wait.
class PickerKeyLooksHeld {
public:
    PickerKeyLooksHeld();
    ~PickerKeyLooksHeld();
    PickerKeyLooksHeld(const PickerKeyLooksHeld&) = delete;
    PickerKeyLooksHeld& operator=(const PickerKeyLooksHeld&) = delete;
};

class UIPicker : public UIControl, public WeakRefOwner {
public:
    explicit UIPicker(BOOL loading = FALSE);
    ClassDesc2* Desc() override;
    Class_ID ClassID() override { return UIPICKER_CLASS_ID; }

    int mirroringEnabled = 1;  // cleared while the picker writes its own "selected"
    int hasKeyCache = 0;       // the last has_key computed
    int refreshSuspended = 0;  // between a mouse cycle's start and completion
    bool hasKeyStale = false;  // waiting for UpdateHasKeyLater's look

    ~UIPicker() override;

    // Reads has_key at the current time and reports a change of the mark (part 34).
    void UpdateHasKey();
    // Marks the key mark stale: it is read again once, after the messages being sent have all been delivered, so
    // that a burst of changes costs one look at the nodes' keys rather than one per message.
    void UpdateHasKeyLater();

    void* GetInterface(ULONG id) override;
    int NumWeakParams() override { return 1; }
    IParamBlock2* GetWeakParamBlock(int) override { return pblock; }
    ParamID GetWeakParamId(int) override { return uic_nodes; }
    bool ShouldForwardMessage(RefMessage, RefTargetHandle, PartID&) override { return true; }
    RefResult OnWeakRefMessage(const Interval& changeInt, RefTargetHandle target, PartID& partID, RefMessage message,
                               bool propagate) override
    {
        return OnNodeMessage(changeInt, target, partID, message, propagate);
    }
    // A message one of its nodes sent (forwarded by the weak-reference base).
    RefResult OnNodeMessage(const Interval& changeInt, RefTargetHandle target, PartID& partID, RefMessage message,
                            bool propagate);
    int EnumWeakDependents(DependentEnumProc* dep) override { return DoEnumDependents(dep); }

    // Writes "selected" as the picker's own change: unrecorded, not taken for a change in the scene.
    void WriteSelected(bool state);

protected:
    void CloneExtra(UIControl* clone, RemapDir& remap) override;

private:
    // A node of the list changed its selection: "selected" becomes whether every node of a non-empty list is
    // (empty entries and deleted nodes passed over). While the host is deleting a node, every selection message is
    // passed over, whichever node it comes through: it is part of that deletion.
    void FollowSelection();
};

class UIVisibility : public UIControl, public WeakRefOwner {
public:
    explicit UIVisibility(BOOL loading = FALSE);
    ClassDesc2* Desc() override;
    Class_ID ClassID() override { return UIVISIBILITY_CLASS_ID; }

    int syncingEnabled = 1;  // cleared while the control hides nodes or writes "state" itself

    // Hides (hide true) or shows every node of the list; one undo record per hold.
    void ApplyState(bool hide);
    // The hidden flag of every entry (false for an empty entry).
    BitArray HiddenBits();

    void* GetInterface(ULONG id) override;
    int NumWeakParams() override { return 1; }
    IParamBlock2* GetWeakParamBlock(int) override { return pblock; }
    ParamID GetWeakParamId(int) override { return uic_nodes; }
    bool ShouldForwardMessage(RefMessage message, RefTargetHandle target, PartID& partID) override;
    RefResult OnWeakRefMessage(const Interval& changeInt, RefTargetHandle target, PartID& partID, RefMessage message,
                               bool propagate) override
    {
        return OnNodeMessage(changeInt, target, partID, message, propagate);
    }
    // A message one of its nodes sent (forwarded by the weak-reference base).
    RefResult OnNodeMessage(const Interval& changeInt, RefTargetHandle target, PartID& partID, RefMessage message,
                            bool propagate);
    int EnumWeakDependents(DependentEnumProc* dep) override { return DoEnumDependents(dep); }

protected:
    void CloneExtra(UIControl* clone, RemapDir& remap) override;
};

// The undo record of a visibility switch: the hidden flag of each node before (undo) and after (redo).
class VisibilityRestore : public RestoreObj {
public:
    explicit VisibilityRestore(UIVisibility* control);
    void Restore(int isUndo) override;
    void Redo() override;
    int Size() override { return undoBits.GetSize() + redoBits.GetSize() + 40; }
    void EndHold() override;

    BitArray undoBits;
    BitArray redoBits;

private:
    UIVisibility* Live() const;
    void Apply(const BitArray& bits);
    UIVisibility* control;
    std::shared_ptr<ReferenceMaker*> token;
};

// The validator of "nodes" of both classes: no node while the panel's node is out of the scene, or while a step took
// the control out of its panel; empty entries at any time.
Veltrik::HolderValidator* GetNodeControlValidator();

// has_key of a picker: its first node (or any of that node's tracks) keyed at t.
class PickerHasKeyAccessor : public PBAccessor {
public:
    void Get(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t, Interval& valid) override;
};

// Applies a written "state" of a visibility switch to its nodes.
class UIVisibilityAccessor : public PBAccessor {
public:
    void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t) override;
};
