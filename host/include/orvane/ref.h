// References: the owning links between animatables, their messages, cloning and weak (monitoring) links.
//
// A ReferenceMaker keeps its reference pointers itself and shows them through NumRefs/GetReference/SetReference;
// the host changes them only through ReplaceReference, which keeps every target's list of dependents true, calls
// RefAdded/RefDeleted, refuses a link that would close a dependency loop and records the change for undo.
// A target that loses its last real dependent is not deleted at once: it goes to a deferred deletion queue that
// the host flushes after the current operation (end of the outermost hold, end of a script statement).
#pragma once

#include <cstdint>
#include <functional>

#include <orvane/animatable.h>

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class ReferenceMaker;
class ReferenceTarget;
class ISave;
class ILoad;
class RemapDir;

using RefMakerHandle = ReferenceMaker*;
using RefTargetHandle = ReferenceTarget*;
// Which parts of an object a message is about; some messages carry a pointer in it.
using PartID = ULONG_PTR;
using RefMessage = unsigned int;

enum RefResult {
    REF_FAIL = 0,
    REF_SUCCEED = 1,
    REF_DONTCARE = 2,
    REF_STOP = 3,  // the message goes no further from the object that answers this
    REF_INVALID = 4,
};

enum IOResult {
    IO_OK = 0,
    IO_END = 1,
    IO_ERROR = 2,
};

// ---------------------------------------------------------------- parts
inline constexpr PartID PART_TOPO = 1u << 0;
inline constexpr PartID PART_GEOM = 1u << 1;
inline constexpr PartID PART_TEXMAP = 1u << 2;
inline constexpr PartID PART_MTL = 1u << 3;
inline constexpr PartID PART_SELECT = 1u << 4;
inline constexpr PartID PART_SUBSEL_TYPE = 1u << 5;
inline constexpr PartID PART_DISPLAY = 1u << 6;
inline constexpr PartID PART_VERTCOLOR = 1u << 7;
inline constexpr PartID PART_GFX_DATA = 1u << 8;
inline constexpr PartID PART_DISP_APPROX = 1u << 9;
inline constexpr PartID PART_EXTENSION = 1u << 13;
inline constexpr PartID PART_TM_CHAN = 1u << 10;
inline constexpr PartID PART_MTL_CHAN = 1u << 11;
inline constexpr PartID PART_TM = 1u << 12;  // 0x1000: a node's transform
inline constexpr PartID PART_OBJECT_TYPE = 1u << 31;
inline constexpr PartID PART_HIDESTATE = 1u << 30;
inline constexpr PartID PART_ALL = 0x800037FF;

// ---------------------------------------------------------------- messages
inline constexpr RefMessage REFMSG_LOOPTEST = 0x10;
inline constexpr RefMessage REFMSG_TARGET_DELETED = 0x20;
inline constexpr RefMessage REFMSG_MODAPP_DELETING = 0x21;
inline constexpr RefMessage REFMSG_EVAL = 0x30;
inline constexpr RefMessage REFMSG_RESET_ORIGIN = 0x40;
inline constexpr RefMessage REFMSG_CHANGE = 0x50;
inline constexpr RefMessage REFMSG_FLAGDEPENDENTS = 0x70;
inline constexpr RefMessage REFMSG_TARGET_SELECTIONCHANGE = 0x80;
inline constexpr RefMessage REFMSG_BEGIN_EDIT = 0x90;
inline constexpr RefMessage REFMSG_END_EDIT = 0xA0;
inline constexpr RefMessage REFMSG_DISABLE = 0xB0;
inline constexpr RefMessage REFMSG_ENABLE = 0xC0;
inline constexpr RefMessage REFMSG_TURNON = 0xD0;
inline constexpr RefMessage REFMSG_TURNOFF = 0xE0;
inline constexpr RefMessage REFMSG_LOOKAT_TARGET_DELETED = 0xF0;
inline constexpr RefMessage REFMSG_INVALIDATE_IF_BG = 0xF1;
inline constexpr RefMessage REFMSG_MOD_DISPLAY_ON = 0xF2;
inline constexpr RefMessage REFMSG_MOD_DISPLAY_OFF = 0xF3;
inline constexpr RefMessage REFMSG_MOD_EVAL = 0xF4;
inline constexpr RefMessage REFMSG_IS_OK_TO_CHANGE_TOPOLOGY = 0xF5;
inline constexpr RefMessage REFMSG_NODE_LINK = 0xF6;
inline constexpr RefMessage REFMSG_NODE_NAMECHANGE = 0xF7;
inline constexpr RefMessage REFMSG_OBREF_CHANGE = 0xF8;
inline constexpr RefMessage REFMSG_MODIFIER_ADDED = 0xF9;
inline constexpr RefMessage REFMSG_CONTROLREF_CHANGE = 0xFA;
inline constexpr RefMessage REFMSG_GET_PARAM_NAME = 0xFB;
inline constexpr RefMessage REFMSG_GET_PARAM_DIM = 0xFC;
inline constexpr RefMessage REFMSG_GET_CONTROL_DIM = 0xFD;
inline constexpr RefMessage REFMSG_TM_CHANGE = 0xFE;
inline constexpr RefMessage REFMSG_RANGE_CHANGE = 0xFF;
inline constexpr RefMessage REFMSG_LINEHEIGHT_CHANGE = 0x100;
inline constexpr RefMessage REFMSG_BECOMING_ANIMATED = 0x101;
inline constexpr RefMessage REFMSG_SUBANIM_STRUCTURE_CHANGED = 0x102;
inline constexpr RefMessage REFMSG_REF_DELETED = 0x103;
inline constexpr RefMessage REFMSG_REF_ADDED = 0x104;
inline constexpr RefMessage REFMSG_BRANCHED_HISTORY_CHANGED = 0x105;
inline constexpr RefMessage REFMSG_NODEINSELSET_CHANGED = 0x106;
inline constexpr RefMessage REFMSG_TEST_DEPENDENCY = 0x107;
inline constexpr RefMessage REFMSG_WANT_SHOWPARAMLEVEL = 0x108;
inline constexpr RefMessage REFMSG_BEFORE_PASTE = 0x109;
inline constexpr RefMessage REFMSG_NOTIFY_PASTE = 0x10A;
inline constexpr RefMessage REFMSG_UV_SYM_CHANGE = 0x10B;
inline constexpr RefMessage REFMSG_GET_NODE_NAME = 0x10C;
inline constexpr RefMessage REFMSG_SEL_NODES_DELETED = 0x10D;
inline constexpr RefMessage REFMSG_PRENOTIFY_PASTE = 0x10E;
inline constexpr RefMessage REFMSG_SHAPE_START_CHANGE = 0x10F;
inline constexpr RefMessage REFMSG_SHAPE_END_CHANGE = 0x110;
inline constexpr RefMessage REFMSG_TEXMAP_REMOVED = 0x111;
inline constexpr RefMessage REFMSG_FLAG_NODES_WITH_SEL_DEPENDENTS = 0x112;
inline constexpr RefMessage REFMSG_CONTAINED_SHAPE_POS_CHANGE = 0x120;
inline constexpr RefMessage REFMSG_CONTAINED_SHAPE_SEL_CHANGE = 0x121;
inline constexpr RefMessage REFMSG_CONTAINED_SHAPE_GENERAL_CHANGE = 0x122;
inline constexpr RefMessage REFMSG_SELECT_BRANCH = 0x130;
inline constexpr RefMessage REFMSG_MOUSE_CYCLE_STARTED = 0x140;
inline constexpr RefMessage REFMSG_MOUSE_CYCLE_COMPLETED = 0x150;
inline constexpr RefMessage REFMSG_CHECK_FOR_INVALID_BIND = 0x161;
inline constexpr RefMessage REFMSG_OBJECT_CACHE_DUMPED = 0x162;
inline constexpr RefMessage REFMSG_SFX_CHANGE = 0x170;
inline constexpr RefMessage REFMSG_OBJXREF_UPDATEMAT = 0x180;
inline constexpr RefMessage REFMSG_OBJXREF_UPDATECTRL = 0x181;
inline constexpr RefMessage REFMSG_OBJXREF_GETNODES = 0x190;
inline constexpr RefMessage REFMSG_CTRLXREF_GETNODES = 0x191;
inline constexpr RefMessage REFMSG_MTLXREF_GETNODES = 0x192;
inline constexpr RefMessage REFMSG_OBJECT_REPLACED = 0x200;
inline constexpr RefMessage REFMSG_NODE_WIRECOLOR_CHANGED = 0x210;
inline constexpr RefMessage REFMSG_NUM_SUBOBJECTTYPES_CHANGED = 0x211;
inline constexpr RefMessage REFMSG_GET_NODE_HANDLE = 0x220;
inline constexpr RefMessage REFMSG_END_MODIFY_PARAMS = 0x230;
inline constexpr RefMessage REFMSG_BEGIN_MODIFY_PARAMS = 0x231;
inline constexpr RefMessage REFMSG_TAB_ELEMENT_NULLED = 0x232;
inline constexpr RefMessage REFMSG_NODE_HANDLE_CHANGED = 0x233;
inline constexpr RefMessage REFMSG_NODE_WSCACHE_UPDATED = 0x234;
inline constexpr RefMessage REFMSG_NODE_MATERIAL_CHANGED = 0x235;
inline constexpr RefMessage REFMSG_SUBANIM_NUMBER_CHANGED = 0x236;
inline constexpr RefMessage REFMSG_NODE_FLAGOMB_RENDER = 0x237;
inline constexpr RefMessage REFMSG_NODE_GI_PROP_CHANGED = 0x238;
inline constexpr RefMessage REFMSG_KEY_SELECTION_CHANGED = 0x239;
inline constexpr RefMessage REFMSG_NODE_RENDERING_PROP_CHANGED = 0x240;
inline constexpr RefMessage REFMSG_NODE_DISPLAY_PROP_CHANGED = 0x241;
inline constexpr RefMessage REFMSG_OVS_CUSTATTRIB_CHANGE = 0x250;
inline constexpr RefMessage REFMSG_NODE_PRE_DELETE = 0x255;
inline constexpr RefMessage REFMSG_LOCKED = 0x260;
inline constexpr RefMessage REFMSG_UNLOCKED = 0x261;
inline constexpr RefMessage REFMSG_OBJECT_DEFINITION_CHANGE_BEGIN = 0x270;
inline constexpr RefMessage REFMSG_OBJECT_DEFINITION_CHANGE_END = 0x271;
inline constexpr RefMessage REFMSG_USER = 0x10000;
// Sent by the monitoring machinery to the owners of reference-target monitors.
inline constexpr RefMessage REFMSG_REFTARG_MONITOR_NOTIFY = 0x3071552C;

// Host names of its messages, in the host's own spelling (e.g. "REFMSG_CHANGE"); null for an unknown number.
const char* RefMessageName(RefMessage msg);

// Switches reference messages off and on for the whole host (counted). While off, NotifyDependents sends nothing
// but dependency tests and deletion notices.
void DisableRefMsgs();
void EnableRefMsgs();
bool RefMsgsEnabled();
// How many times messages have been switched off: a value kept while it stays the same, and while messages are on,
// has heard of every change since.
std::uint64_t RefMsgsQuietPhases();

// ---------------------------------------------------------------- interface numbers of the weak-reference side
inline constexpr ULONG REFTARG_MONITOR_INTERFACE = 0x3070552C;          // IRefTargMonitor part of an object
inline constexpr ULONG INDIRECT_REFERENCE_MAKER_INTERFACE = 0x18F81902;  // IIndirectReferenceMaker part

// ---------------------------------------------------------------- dependents enumeration
inline constexpr int DEP_ENUM_CONTINUE = 0;
inline constexpr int DEP_ENUM_HALT = 1;
inline constexpr int DEP_ENUM_SKIP = 2;  // do not go into the dependents of this one

class DependentEnumProc {
public:
    virtual ~DependentEnumProc() = default;
    // Called once per dependent reached; answers DEP_ENUM_*.
    virtual int proc(ReferenceMaker* rmaker) = 0;
    // True when rmaker was reached before in this walk (and marks it reached).
    bool CheckIfAndSetAsVisited(ReferenceMaker* rmaker);

private:
    friend class ReferenceTarget;
    std::unordered_set<ReferenceMaker*> visited;  // for CheckIfAndSetAsVisited
    std::unordered_set<ReferenceMaker*> walked;   // the host's own record of the walk
};

// ---------------------------------------------------------------- ReferenceMaker
// The name of a reference that an undo record keeps (see ReferenceMaker::NameRefSlot): its number when the record
// was made, and what the maker says it belongs to (a parameter block: the parameter, the entry's tag and whether it
// is the entry's controller).
struct RefSlotName {
    int which = -1;
    int group = -1;
    std::uint64_t item = 0;
    int kind = 0;
};

class ReferenceMaker : public Animatable {
public:
    ReferenceMaker();
    ~ReferenceMaker() override;

    BOOL IsRefMaker() override { return TRUE; }
    SClass_ID SuperClassID() override { return REF_MAKER_CLASS_ID; }

    // The references of the object.
    virtual int NumRefs() { return 0; }
    virtual RefTargetHandle GetReference(int i) { return nullptr; }
    // Stores a reference pointer. Only the host calls it; everyone else goes through ReplaceReference.
    virtual void SetReference(int i, RefTargetHandle rtarg) {}

    // Points reference `which` at newtarg (null clears it). Refuses (REF_FAIL) an index out of range and a link
    // that would close a dependency loop. Records the change for undo while a hold is open. With delOld the old
    // target is deleted (later) when nothing real depends on it any more.
    RefResult ReplaceReference(int which, RefTargetHandle newtarg, BOOL delOld = TRUE);
    RefResult DeleteReference(int which, BOOL delOld = TRUE);
    RefResult DeleteAllRefsFromMe();
    RefResult DeleteAllRefs();
    // Deletes the object after removing its references (a maker that is not a target goes at once).
    virtual void DeleteMe();
    // The first reference number that points at rtarg, or -1.
    int FindRef(RefTargetHandle rtarg);

    // Messages from the targets of this object. Answer REF_STOP to keep a message from going on to the
    // dependents of this object.
    virtual RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                                       RefMessage message, BOOL propagate) {
        return REF_SUCCEED;
    }

    // FALSE for a reference that observes its target without depending on it (a weak reference): it neither
    // keeps the target alive nor counts in dependency-loop tests.
    virtual BOOL IsRealDependency(ReferenceTarget* rtarg) { return TRUE; }
    // For a weak reference: TRUE to have the scene file save it all the same.
    virtual BOOL ShouldPersistWeakRef(RefTargetHandle rtarg) { return FALSE; }

    // Own data in the scene file, written as chunks. The references are saved and restored by the host.
    virtual IOResult Save(ISave* isave) { return IO_OK; }
    virtual IOResult Load(ILoad* iload) { return IO_OK; }
    // Maps a reference number saved in a file to the one to restore it to (-1 drops it).
    virtual int RemapRefOnLoad(int iref) { return iref; }
    // The superclass that reference i (after RemapRefOnLoad, once Load ran) takes from a file: a reference that
    // holds a sub-controller answers the controller superclass that assigning one there demands, so that the
    // loader refuses a file linking another kind (its value would be read into the wrong type). 0: the class
    // takes any kind there, or its SetReference or IRefClassCheck judges the target.
    virtual SClass_ID LoadedRefSuperClass(int i) { return 0; }

    // Dependents of this object as seen through it; a plain maker has none. A target walks its dependents;
    // a monitor hands the walk to whoever it monitors for.
    virtual int DoEnumDependents(DependentEnumProc* dep) { return 0; }

    // When the scene clones through a RemapDir and a pointer registered with RemapDir::PatchPointer is one of
    // this object's reference slots, answers that reference number so that the patch goes through
    // ReplaceReference; -1 for any other address.
    virtual int ReferenceSlotIndex(const RefTargetHandle* slot) { return -1; }

    // Undo records of reference changes keep the name of the reference they changed (NameRefSlot) and find it again
    // by that name when they run (FindRefSlot: its number now, -1 when it is gone). By default the name is the
    // number. A maker whose numbers move when its tables change length (a parameter block) names a reference by what
    // it belongs to, so that a record restores that reference even after an edit made outside undo renumbered them.
    virtual RefSlotName NameRefSlot(int which)
    {
        RefSlotName name;
        name.which = which;
        return name;
    }
    virtual int FindRefSlot(const RefSlotName& name) { return name.which; }

    // Assets: walks the references by default.
    void EnumAuxFiles(AssetEnumCallback& assetEnum, DWORD flags) override;

    // Dependency test: clears A_DEPENDENCY_TEST; EndDependencyTest tells whether a test message reached it since.
    void BeginDependencyTest() { ClearAFlag(A_DEPENDENCY_TEST); }
    BOOL EndDependencyTest() { return TestAFlag(A_DEPENDENCY_TEST) ? TRUE : FALSE; }

    // A token that stays valid after the object is deleted: *LifeToken() is the object while it lives, null after.
    // Restore records keep it to notice that their object is gone.
    std::shared_ptr<ReferenceMaker*> LifeToken();

private:
    friend class ReferenceTarget;
    friend struct RefKernel;
    // The targets this maker is entered with, with how many of its references point at each.
    std::vector<std::pair<ReferenceTarget*, int>> registeredWith;
    std::shared_ptr<ReferenceMaker*> lifeToken;
};

// ---------------------------------------------------------------- ReferenceTarget
class ReferenceTarget : public ReferenceMaker {
public:
    ReferenceTarget();
    ~ReferenceTarget() override;

    BOOL IsRefTarget() override { return TRUE; }
    SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }

    // Sends a message to every dependent (only those of superclass sclass, unless NOTIFY_ALL). A dependent that
    // answers anything but REF_STOP passes it on to its own dependents when propagate is set. hTarg is the
    // target named to the dependents (this one when null).
    RefResult NotifyDependents(const Interval& changeInt, PartID partID, RefMessage message,
                               SClass_ID sclass = NOTIFY_ALL, BOOL propagate = TRUE, RefTargetHandle hTarg = nullptr);
    void PreRefNotifyDependents() {}
    void PostRefNotifyDependents() {}

    // Walks the dependents (and theirs), calling dep->proc once per dependent. Answers 1 when halted.
    int DoEnumDependents(DependentEnumProc* dep) override;
    int EnumDependents(DependentEnumProc* dep) { return DoEnumDependents(dep); }

    // REF_FAIL when a reference from hmaker to this object would close a dependency loop: hmaker is this object,
    // or this object already depends (through real references) on hmaker.
    RefResult TestForLoop(const Interval& refInterval, RefMakerHandle hmaker);

    // Called after rm made a reference to this object, and after undo/redo put one back.
    virtual void RefAdded(RefMakerHandle rm) {}
    virtual void RefAddedUndoRedo(RefMakerHandle rm) {}
    // Called after a reference to this object was removed, and after undo/redo took one away.
    virtual void RefDeleted() {}
    virtual void RefDeletedUndoRedo() {}

    // Cloning: makes a copy of this object whose references are cloned through remap (RemapDir::CloneRef).
    // The default makes none (null).
    virtual RefTargetHandle Clone(RemapDir& remap) { return nullptr; }
    // Copies the host-kept state (custom attributes) of from onto to and enters the pair in remap. Every Clone
    // calls it once.
    virtual void BaseClone(ReferenceTarget* from, ReferenceTarget* to, RemapDir& remap);

    // Clears every reference that points at this object (tells the dependents first). Undoable.
    RefResult DeleteAllRefsToMe();
    // Tells the dependents REFMSG_TARGET_DELETED, removes every reference to and from this object, and deletes it
    // once nothing keeps it (an undo record may still hold it; then it is deleted when the record goes).
    void DeleteMe() override;
    // Queues this object for deletion when no real dependent and no keep-alive holds it.
    void MaybeAutoDelete();

    // Dependents.
    bool HasDependents() const { return !dependents.empty(); }
    bool HasRealDependents();
    int NumDependents() const { return static_cast<int>(dependents.size()); }
    ReferenceMaker* GetDependent(int i) const { return dependents[static_cast<size_t>(i)].first; }

    // Keep-alive count: while it is above zero the host does not delete the object even without dependents.
    // The scene holds its nodes this way, undo records hold the objects they restore.
    void IncKeepAlive() { ++keepAlive; }
    void DecKeepAlive();
    int KeepAliveCount() const { return keepAlive; }

private:
    friend class ReferenceMaker;
    friend struct RefKernel;
    friend class DependentIterator;
    std::vector<std::pair<ReferenceMaker*, int>> dependents;  // maker, number of its references to this
    std::vector<RefMessage> notifying;                         // messages this object is sending now
    // The walk of one NotifyDependents call. A change message that reaches this target again within the same walk
    // (through another path of the dependency graph) with no part it has not sent yet goes no further: its
    // dependents were told already. A call made from a dependent's handler starts a walk of its own.
    RefResult SendToDependents(const Interval& changeInt, PartID partID, RefMessage message, SClass_ID sclass,
                               BOOL propagate, RefTargetHandle hTarg, unsigned long long walk);
    unsigned long long changeWalk = 0;  // the last walk that sent REFMSG_CHANGE from here
    PartID changeWalkParts = 0;         // the parts it sent
    int keepAlive = 0;
    bool queued = false;
    bool deleting = false;
};

// Walks the direct dependents of a target, each maker once.
class DependentIterator {
public:
    explicit DependentIterator(ReferenceTarget* target);
    ReferenceMaker* Next();
    void Reset() { index = 0; }

private:
    std::vector<ReferenceMaker*> makers;
    size_t index = 0;
};

namespace OrvaneSDK {
// Deletes the queued targets that nothing keeps any more (and what their deletion frees in turn). Does nothing
// while a hold is open, while undo runs or while it already runs. Called at the end of the outermost hold and of
// each script statement; tests and the scene call it when they need the memory back.
void FlushDeferredDeletions();
// Number of targets waiting in the queue.
int PendingDeletions();
// Runs fn once the outermost NotifyDependents in progress has returned, or at once when no message is being sent.
// Calls queued meanwhile run in the order queued; one may send messages and queue further calls, which run in turn.
void RunAfterNotifications(std::function<void()> fn);

// Keeps a target alive while the keeper lives (IncKeepAlive/DecKeepAlive).
class KeepAliveRef {
public:
    KeepAliveRef() = default;
    explicit KeepAliveRef(ReferenceTarget* t) : target(t) { if (target) target->IncKeepAlive(); }
    KeepAliveRef(const KeepAliveRef& o) : KeepAliveRef(o.target) {}
    KeepAliveRef& operator=(const KeepAliveRef& o) {
        KeepAliveRef tmp(o);
        std::swap(target, tmp.target);
        return *this;
    }
    ~KeepAliveRef() { if (target) target->DecKeepAlive(); }
    ReferenceTarget* get() const { return target; }

private:
    ReferenceTarget* target = nullptr;
};
}  // namespace OrvaneSDK

// ---------------------------------------------------------------- cloning
class PostPatchProc {
public:
    virtual ~PostPatchProc() = default;
    // Runs once the remap has patched every pointer.
    virtual int Proc(RemapDir& remap) = 0;
};

// The map from originals to clones of one clone operation.
class RemapDir {
public:
    virtual ~RemapDir() = default;
    // The clone made of from in this operation, or null.
    virtual RefTargetHandle FindMapping(RefTargetHandle from) = 0;
    template <class T>
    T* FindMapping(T* from) {
        return static_cast<T*>(FindMapping(static_cast<RefTargetHandle>(from)));
    }
    virtual void AddEntry(RefTargetHandle hfrom, RefTargetHandle hto) = 0;
    // The clone of oldTarg: the one already made in this operation, else a new one (oldTarg->Clone). Null for null.
    virtual RefTargetHandle CloneRef(RefTargetHandle oldTarg);
    template <class T>
    T* CloneRef(T* oldTarg) {
        return static_cast<T*>(CloneRef(static_cast<RefTargetHandle>(oldTarg)));
    }
    // Asks to redirect *patchThis to the clone of oldTarg if oldTarg gets cloned before the operation ends.
    virtual void PatchPointer(RefTargetHandle* patchThis, RefTargetHandle oldTarg) = 0;
    template <class T>
    void PatchPointer(T** patchThis, T* oldTarg) {
        PatchPointer(reinterpret_cast<RefTargetHandle*>(patchThis), static_cast<RefTargetHandle>(oldTarg));
    }
    // Registers a procedure run after patching; with toDelete the remap deletes it afterwards.
    virtual void AddPostPatchProc(PostPatchProc* proc, bool toDelete) = 0;
    // Patches the registered pointers, then runs the post-patch procedures in the order they were added.
    virtual void Backpatch() = 0;
    virtual void Clear() = 0;
    virtual void DeleteThis() = 0;
};

// A remap directory of the host: Backpatch() then DeleteThis() when done (or use DefaultRemapDir on the stack).
RemapDir& NewRemapDir(BOOL use_A_WORK1 = FALSE);

class DefaultRemapDir : public RemapDir {
public:
    DefaultRemapDir() = default;
    ~DefaultRemapDir() override;
    RefTargetHandle FindMapping(RefTargetHandle from) override;
    void AddEntry(RefTargetHandle hfrom, RefTargetHandle hto) override;
    void PatchPointer(RefTargetHandle* patchThis, RefTargetHandle oldTarg) override;
    void AddPostPatchProc(PostPatchProc* proc, bool toDelete) override;
    void Backpatch() override;
    void Clear() override;
    void DeleteThis() override;
    using RemapDir::CloneRef;
    using RemapDir::FindMapping;
    using RemapDir::PatchPointer;

private:
    struct Patch {
        RefTargetHandle* slot;
        RefTargetHandle oldTarg;
    };
    std::unordered_map<RefTargetHandle, RefTargetHandle> map;
    std::vector<Patch> patches;
    std::vector<std::pair<PostPatchProc*, bool>> procs;
};

// ---------------------------------------------------------------- weak references
class RefTargMonitorRefMaker;

// Receives the messages of a target that a RefTargMonitorRefMaker watches for it.
class IRefTargMonitor {
public:
    virtual ~IRefTargMonitor() = default;
    virtual RefResult ProcessRefTargMonitorMsg(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                                               RefMessage message, bool fromMonitoredTarget, bool propagate) = 0;
    virtual int ProcessEnumDependents(DependentEnumProc* dep) = 0;
    // The maker the monitor watches for (a parameter block for its node entries kept without references, an object
    // for the nodes it keeps weakly); null for a watch that code keeps for its own use.
    virtual ReferenceMaker* MonitorHolder() { return nullptr; }
};

// A maker with one weak reference: it watches a target for a monitor without keeping the target alive.
class RefTargMonitorRefMaker : public ReferenceMaker {
public:
    RefTargMonitorRefMaker(IRefTargMonitor& monitor, RefTargetHandle target = nullptr, bool persist = true);
    ~RefTargMonitorRefMaker() override;

    RefTargetHandle GetRef() { return target; }
    // The reference slot itself, for RemapDir::PatchPointer (the patch goes through ReplaceReference).
    RefTargetHandle* GetRefPtr() { return &target; }
    void SetRef(RefTargetHandle t) { ReplaceReference(0, t); }
    IRefTargMonitor& GetMonitor() { return monitor; }

    void DeleteThis() override { delete this; }
    void GetClassName(WStr& s) override { s = L"RefTargMonitorRefMaker"; }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override { return i == 0 ? target : nullptr; }
    void SetReference(int i, RefTargetHandle rtarg) override {
        if (i == 0) target = rtarg;
    }
    BOOL IsRealDependency(ReferenceTarget*) override { return FALSE; }
    BOOL ShouldPersistWeakRef(RefTargetHandle) override { return persist ? TRUE : FALSE; }
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID, RefMessage message,
                               BOOL propagate) override;
    int DoEnumDependents(DependentEnumProc* dep) override;
    int ReferenceSlotIndex(const RefTargetHandle* slot) override { return slot == &target ? 0 : -1; }

private:
    IRefTargMonitor& monitor;
    RefTargetHandle target = nullptr;
    bool persist;
};

// An object that holds targets without references (weakly, through monitors) and wants the scene file to save
// and restore them all the same. Found through GetInterface(INDIRECT_REFERENCE_MAKER_INTERFACE).
class IIndirectReferenceMaker {
public:
    virtual ~IIndirectReferenceMaker() = default;
    virtual int NumIndirectRefs() { return 0; }
    virtual RefTargetHandle GetIndirectReference(int i) { return nullptr; }
    virtual void SetIndirectReference(int i, RefTargetHandle reftarg) {}
    virtual BOOL ShouldPersistIndirectRef(RefTargetHandle ref) { return TRUE; }
};
