// Weak node references: objects that watch scene nodes without owning them (a helper's gizmo node, the joints of
// an IK chain, the nodes of a pose kit or a picker, the marked nodes of the animation manager).
//
// An owner class derives from its host base and from WeakRefOwner. For every node parameter it manages weakly,
// WeakRefOwner keeps one host monitor (RefTargMonitorRefMaker) per tab entry: the monitor is the only thing that
// references the node, it hands the node's messages to the owner, and the owner shows the watched nodes to the host
// as indirect references, through which the scene file saves and restores them. The nodes live in the monitors;
// the parameter block reaches them through WeakRefOwnerAccessor.
//
// The contract of an owner class:
//   1. derive from the host base and from WeakRefOwner (constructed without arguments);
//   2. in GetInterface(ULONG) answer WeakRefInterface(id) first when it is not null: WEAKREFOWNER_INTERFACE and
//      REFTARG_MONITOR_INTERFACE give the WeakRefOwner part, INDIRECT_REFERENCE_MAKER_INTERFACE the part the scene
//      file restores the nodes through;
//   3. override NumWeakParams, GetWeakParamBlock, GetWeakParamId and EnumWeakDependents, and as needed
//      GetWeakParamMapId, GetWeakParamButtonId, ShouldForwardMessage, OnWeakRefMessage and SetWeakNode (an override
//      calls WeakRefOwner::SetWeakNode). The number of weak parameters and the block and id of each must not change
//      over the object's life;
//   4. declare each weak parameter as TYPE_INODE or TYPE_INODE_TAB with the flag P_NO_REF (the block then watches
//      its copy of the node without referencing it, and saves only the entry count) and WeakRefOwnerAccessor as
//      its accessor;
//   5. in Clone, call CloneWeakRefs on the source with the new object's WeakRefOwner part and the remap directory;
//   6. handle REFMSG_WEAKREF_TARGET_DELETED in OnWeakRefMessage when the deletion of a watched node matters.
//
// Deleting a watched node clears its monitor's link (the scene's undo record puts it back); the entry stays, empty.
// WeakRefOwner puts no undo records of its own: undo goes through the parameter block, whose accessor calls bring
// the entries back in step.
#pragma once

#include <orvane/modes.h>
#include <orvane/paramblock.h>
#include <orvane/ref.h>
#include <orvane/tab.h>

#include <vector>

class INode;

// The interface number under which an owner hands out its WeakRefOwner part (Animatable::GetInterface(ULONG)).
inline constexpr ULONG WEAKREFOWNER_INTERFACE = 0x1E847B01;
// What OnWeakRefMessage receives (with PART_ALL and no propagation) when a watched node is deleted.
inline constexpr RefMessage REFMSG_WEAKREF_TARGET_DELETED = 0x18F91903;

class WeakRefOwner : public IRefTargMonitor, public IIndirectReferenceMaker {
public:
    WeakRefOwner();
    WeakRefOwner(const WeakRefOwner&) = delete;
    WeakRefOwner& operator=(const WeakRefOwner&) = delete;

    // ---- IRefTargMonitor: message routing. Never override.
    RefResult ProcessRefTargMonitorMsg(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                                       RefMessage message, bool fromMonitoredTarget, bool propagate) final;
    int ProcessEnumDependents(DependentEnumProc* dep) final;
    // The owner object (the class that derives from WeakRefOwner): its monitors go as it goes.
    ReferenceMaker* MonitorHolder() final;

    // Deletes every monitor (undo suspended meanwhile).
    ~WeakRefOwner() override;

    // ---- hooks of the owner class
    // The node of entry tabIndex of the weak parameter with that id; null when there is none.
    virtual INode* GetWeakNode(ParamID id, int tabIndex);
    // Puts node into entry tabIndex of the weak parameter with that id (null empties the entry).
    virtual void SetWeakNode(INode* node, ParamID id, int tabIndex);
    // How many node parameters the owner holds weakly (fixed over the object's life).
    virtual int NumWeakParams() { return 0; }
    // The block and id of weak parameter i.
    virtual IParamBlock2* GetWeakParamBlock(int i) { return nullptr; }
    virtual ParamID GetWeakParamId(int i) { return 0; }
    // Classic rollups only: the map of the parameter's rollup and the dialog id of its pick button.
    virtual MapID GetWeakParamMapId(int i) { return 0; }
    virtual int GetWeakParamButtonId(int i) { return 0; }
    // The window of the map GetWeakParamMapId(i) of the parameter's block; null without block, map or window
    // (Qt rollouts have none).
    virtual HWND GetWeakParamRollupHWnd(int i);
    // Kept for the order of the hooks; nothing calls it.
    virtual BOOL WeakRefOwnerReserved() { return TRUE; }
    // Which messages of a watched node reach OnWeakRefMessage as they are: REFMSG_CHANGE and REFMSG_NODE_LINK.
    virtual bool ShouldForwardMessage(RefMessage message, RefTargetHandle target, PartID& partID);
    // A message of a watched node (or REFMSG_WEAKREF_TARGET_DELETED when one is deleted).
    virtual RefResult OnWeakRefMessage(const Interval& changeInt, RefTargetHandle target, PartID& partID,
                                       RefMessage message, bool propagate) {
        return REF_SUCCEED;
    }
    // The owner's own dependents walk (its ReferenceTarget::DoEnumDependents with dep).
    virtual int EnumWeakDependents(DependentEnumProc* dep) { return 0; }

    // ---- IIndirectReferenceMaker: every entry of every weak parameter, parameter 0's entries first.
    int NumIndirectRefs() override;
    RefTargetHandle GetIndirectReference(int i) override;
    void SetIndirectReference(int i, RefTargetHandle target) override;

    // ---- helpers
    // What an owner's GetInterface(ULONG) answers for the weak-reference interface numbers (null for others).
    void* WeakRefInterface(ULONG id);
    // The WeakRefOwner part of an animatable (GetInterface(WEAKREFOWNER_INTERFACE)), or null.
    static WeakRefOwner* Of(Animatable* anim);

    // Sizes the tables from the hooks: one entry per tab entry (one for a non-tab parameter), all empty. Does
    // nothing once they are built (a parameter whose block was missing then is sized when the block appears).
    void BuildWeakTables();
    bool WeakTablesBuilt() const { return built; }
    // Sets one entry: the entry's monitor takes the node (null included), or a new monitor is made for a node.
    // Nothing for an invalid parameter index or an entry at or past the table's count; a negative entry counts
    // as 0.
    void SetWeakEntry(INode* node, int weakIndex, int entry);
    // The node of one entry; null for an invalid index, an entry past the count or an entry without a node.
    INode* GetWeakEntry(int weakIndex, int entry);
    // The first weak parameter index whose id is id, or -1.
    int FindWeakParamIndex(ParamID id);
    // The caption of a classic pick button: the name of the node in entry 0, else "None".
    void UpdateWeakParamButton(int weakIndex);
    void UpdateWeakParamButtonById(ParamID id);
    // Gives target the same entries as this owner: each watched node, or its clone when remap made one (a node
    // cloned later in the same operation is patched in).
    void CloneWeakRefs(WeakRefOwner* target, RemapDir& remap);
    // The weak parameter and entry of a flat indirect-reference index; -1 (entry 0) when out of range.
    int FlatIndexToWeakEntry(int flatIndex, int& entry);
    // The entry count of a weak parameter as its block gives it (0 without block).
    int CountWeakParamEntries(int weakIndex);
    // Number of entries of weak parameter i in the tables (0 when out of range or not built).
    int NumWeakEntries(int weakIndex) const;
    // True when the entry has a monitor (with or without a node).
    bool HasWeakMonitor(int weakIndex, int entry) const;
    // Starts the host's pick mode for the weak parameter with that id (nothing when id is not weak).
    void StartWeakRefPick(ParamID id);

    // Called by WeakRefOwnerAccessor::TabChanged with the owner found; tab is the block's table after the change.
    void WeakTabChanged(tab_changes change, Tab<PB2Value>* tab, ParamID id, int tabIndex, int count);

private:
    using Monitors = Tab<RefTargMonitorRefMaker*>;
    // Deletes the monitor of one entry (its link cleared first), leaving the slot empty.
    void DropMonitor(int weakIndex, int entry);
    void DeleteAllMonitors();
    // Builds the tables when needed; true when they were built by this call.
    bool EnsureWeakTables();

    std::vector<Monitors> tables;
    std::vector<bool> sized;  // per parameter: its block was there when it was sized
    int numWeak = 0;
    bool built = false;
    bool inForward = false;
    bool inTargetDeleted = false;
    bool inSelDependents = false;
    bool inEnumDependents = false;
    bool inMonitorNotify = false;
};

// The accessor of weak node parameters. Finds the owner through GetInterface(WEAKREFOWNER_INTERFACE) on the block's
// owner and does nothing when it does not answer. One instance serves every class (GetWeakRefOwnerAccessor).
class WeakRefOwnerAccessor : public PBAccessor {
public:
    void Get(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t, Interval& valid) override;
    void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t) override;
    void TabChanged(tab_changes changeCode, Tab<PB2Value>* tab, ReferenceMaker* owner, ParamID id, int tabIndex,
                    int count) override;
};
WeakRefOwnerAccessor* GetWeakRefOwnerAccessor();

// The pick mode of a weak parameter: a click on a node puts it into entry 0 of the parameter (one undo step
// "Parameter Change"). Started by WeakRefOwner::StartWeakRefPick.
class WeakRefOwnerPickNode : public PickModeCallback, public PickNodeCallback {
public:
    BOOL HitTest(IObjParam* ip, HWND hWnd, ViewExp* vpt, IPoint2 m, int flags) override;
    BOOL Pick(IObjParam* ip, ViewExp* vpt) override;
    BOOL RightClick(IObjParam* ip, ViewExp* vpt) override { return TRUE; }
    void EnterMode(IObjParam* ip) override;
    void ExitMode(IObjParam* ip) override;
    PickNodeCallback* GetFilter() override { return this; }
    BOOL Filter(INode* node) override { return TRUE; }

    WeakRefOwner* owner = nullptr;
    int weakIndex = -1;

private:
    void SetButtonCheck(bool checked);
};
