// ConnectionControl: the base of the connection controllers (FloatConnection and the vector connections). It holds
// what they do alike about their source: reference 0 is the parameter block, reference 1 the source's owner (weak,
// saved with the scene), parameter 0 of the block the source's sub-animatable index and parameter 1 "two_way". While
// two_way is on the controller stands in for its source: sub-animatable 0 is the source track, and the key
// interfaces, out-of-range types, leaf test and controller assignment are the source's. Only the lock is saved.
// When the source owner goes (deleted for good, or unbound) the dependents are told a change at once, so what the
// connection drives reads the unbound value straight away.
//
// A connection class gives its class ids, its block and value, its dialog (CloseDialog) and what kind of track it
// reads (the arguments of BindScriptTarget and PickSource).
#pragma once

#include <orvane/control.h>
#include <orvane/paramblock.h>
#include <orvane/trackview.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace OrvaneSDK::Script {
class Value;
}

// What a connection needs of its open track dialog (the dialog's file implements it), so that evaluation code does
// not depend on Qt.
class ConnectionDialogLink {
public:
    virtual ~ConnectionDialogLink() = default;
    virtual void LinkUpdateParam(ParamID id) = 0;
    virtual void LinkUpdateAllParams() = 0;
    virtual void LinkShow() = 0;
    virtual void LinkClose() = 0;
    // The dialog's native window (0 when it has none).
    virtual HWND LinkWindow() = 0;
    // True when partID is the address the dialog sends with REFMSG_REF_DELETED when it closes.
    virtual bool LinkIsSender(PartID partID) = 0;
};

class ConnectionControl : public Control, public ILockedTrackImp {
public:
    enum Refs { kRefParams = 0, kRefOwner = 1, kNumRefs = 2 };
    // The block parameters every connection has at the same ids.
    enum SourceParams : ParamID { kSourceSubAnim = 0, kSourceTwoWay = 1 };

    // What kind of track a connection reads, for binding by script and by pick.
    struct SourceKind {
        std::function<bool(SClass_ID)> scriptAccepts;  // a controller named by a script
        std::function<bool(SClass_ID)> pickAccepts;    // a track picked in the track view
        TrackViewFilter* filter = nullptr;             // the pick dialog's filter, also applied to a SubAnim value
        UINT wrongControllerText = 0;                  // the script error texts
        UINT wrongSubAnimText = 0;
        UINT undoText = 0;                             // the name of the undo step
    };

    // ---- the source
    // Binds owner's sub-animatable subNum at time 0 without an undo record (rig builders, the panel editor).
    // Refused (false, binding unchanged) for an index outside the owner's sub-animatables and for an owner that
    // depends on this controller. A null owner unbinds.
    bool SetSourceTrack(ReferenceTarget* owner, int subNum);
    // The source track, only while two_way is on, the source's node is in the scene (SourceHeld), the index lies
    // within the owner's sub-animatables and the parameter there has a controller.
    Animatable* GetSourceTrack();
    ReferenceTarget* GetSourceOwner() const { return owner; }
    int GetSourceIndex();
    // False while the source's node is out of the scene: nodes out of the scene hold the source owner and nothing of
    // the scene does (its deletion kept for undo, its creation undone), or an undone step took the owner off the
    // node that held it. The connection then reads and writes as one without a source; the binding stays. A new
    // reader starts as its owner's other readers were told. Told by the end of every undo and redo, by every node
    // leaving or joining the scene, by every reference taken while some owner sleeps (a controller put on a node of
    // the scene) and by every reference released from a read owner or from something holding one (its last node of
    // the scene may have let it go) (SetSourceAsleep, which tells the dependents); once asleep, also looked at again at a read after a node has
    // joined or left the scene (told then by the next of those).
    bool SourceHeld();
    void SetSourceAsleep(bool asleep, bool tell = true);
    // A change that the source sends while its node is out of the scene changes nothing this connection gives (it
    // reads no source then), so it goes no further: deleting a chain from its last node tells each link once.
    bool StopsSourceChange(RefTargetHandle hTarget, RefMessage message)
    {
        return message == REFMSG_CHANGE && hTarget && hTarget == owner && !SourceHeld();
    }
    // True when binding owner's sub-animatable subNum would make the controller depend on itself (also through a
    // chain of connections reading each other).
    bool WouldLoop(ReferenceTarget* owner, int subNum);
    // A bool parameter of the block at time 0 (false without a block).
    bool ParamOn(ParamID id);
    // Closes the open track dialog, if any (also when the block goes).
    virtual void CloseDialog() = 0;

    // ---- reads that nest
    // A connection whose next link sits inside another track (a list entry, a parameter block's parameter, a
    // sub-controller) reads it through that track's read, which calls the link's: a call per link. A NestedRead
    // counts the reads in progress; every kReadAheadDepth reads deep, the read works out the values of the
    // connections its source reaches first, from the far end of the chain up, each at the time it is read at and
    // with the connections above it marked as being read (as they would be when the read reached it), so the reads
    // below it find the next link's value and go no deeper: a chain of any length reads on a bounded stack. A value
    // worked out ahead that met a ring is kept until the read that kept it returns; any other is kept as a last read
    // (below).
    static constexpr int kReadAheadDepth = 16;
    class NestedRead {
    public:
        // A read of c at t; at every kReadAheadDepth-th level the values of what c's source reaches are worked
        // out (c itself is read by the caller).
        NestedRead(ConnectionControl* c, TimeValue t)
        {
            if (++depth % kReadAheadDepth != 0)
                return;
            try {
                ReadAhead(c, t);
            } catch (...) {
                // The destructor does not run for a constructor that throws.
                Release();
                --depth;
                throw;
            }
        }
        ~NestedRead()
        {
            --depth;
            if (!kept.empty())
                Release();
        }
        NestedRead(const NestedRead&) = delete;
        NestedRead& operator=(const NestedRead&) = delete;

    private:
        void ReadAhead(ConnectionControl* c, TimeValue t);
        void Release();  // drops what this read kept
        static inline int depth = 0;  // reads in progress, one inside another
        std::vector<ConnectionControl*> kept;
    };
    // True while a read further up keeps this connection's value (at any time).
    bool KeptAhead() const { return keptAhead; }
    // True while the connection is being read (a ring reaching it again reads no source there).
    bool Reading() const { return evaluating; }
    // The time the source is read at for a read at t.
    virtual TimeValue SourceReadTime(TimeValue t) = 0;
    // Works out the value at t. A value that met a ring is kept for the read in progress (KeptAhead; true), any
    // other as the last read (false); DropKept forgets the first.
    virtual bool KeepValue(TimeValue t) = 0;
    void DropKept() { keptAhead = false; }

    // ---- the last read
    // A connection keeps the value its last read worked out, with the span of times it holds over (in the
    // connection's own time), until it hears any message (its block, its source or anything its source reads
    // changed: such changes reach it through its source's owner), its references change or its source's node leaves
    // or joins the scene. So a pass over every node of a long chain reads each link once. Not kept: a value worked
    // out while messages are off or a block is silent (nothing would tell the connection), nor one whose read met a
    // ring (what a ring gives depends on where the read began). A value read while a source's node was out of the
    // scene holds only until a node joins or leaves the scene.
    // What reads had met when a read began: the value that read works out is kept only if it met no ring.
    struct ReadMarks {
        std::uint64_t rings = 0;
        std::uint64_t sleeps = 0;
        std::uint64_t quiet = 0;
        std::uint64_t unheard = 0;
    };
    static ReadMarks MarksNow();
    // A read met a connection being read already (a ring), or a value kept ahead by one.
    static void MetRing() { ++ringsMet; }
    // A read met a source whose node is out of the scene.
    static void MetSleep() { ++sleepsMet; }
    // True when the last read holds at t. A read that takes it counts as meeting what it met (UseLastRead).
    bool LastReadHolds(TimeValue t) const;
    void UseLastRead() const
    {
        if (last.hierarchy != 0)
            MetSleep();
    }
    void ForgetLastRead() { last.on = false; }

    // ---- change messages
    // What depends on a connection's value keeps it only after reading it, so a change that finds the connection
    // unread since it last passed one on (with the same parts) has nothing more to tell: it stops there. Wiring a
    // chain from its tail then costs each bind what the new link reaches, not the rest of the chain. Every way a
    // value is read (GetValue, a chain walk passing through or taking a last read, a read ahead) marks it read.
    void MarkRead() { readSinceTold = true; }
    // REF_SUCCEED to pass a change with these parts on, REF_STOP when nothing has read the connection since.
    RefResult PassChange(PartID parts)
    {
        if (!readSinceTold && (parts & ~toldParts) == 0)
            return REF_STOP;
        toldParts = readSinceTold ? parts : (toldParts | parts);
        readSinceTold = false;
        return REF_SUCCEED;
    }

    // The connection behind an animatable, or null.
    static ConnectionControl* Of(Animatable* anim);
    // The connections reading a target: those holding it as their source's owner (their own block aside), and how
    // many of them are two-way. Every connection keeps its entry as its references change, when its block tells it
    // a change, and when it reads two_way anew; zeros for a target no connection reads. twoWay is sure only while
    // no block changed unheard since the readers were last all asked (sure): else ask each (TwoWay, which brings
    // the count up to date) and say so with ReadersAsked.
    struct Readers {
        int all = 0;
        int twoWay = 0;
        bool sure = true;
    };
    static Readers ReadersOf(const ReferenceTarget* target);
    static void ReadersAsked(const ReferenceTarget* target);
    // two_way at time 0, kept while the block's change stamp stays (false without a block).
    virtual bool TwoWay() = 0;
    // Opens the track dialog (or shows the open one) without the lock test (code); the first edit of a new
    // controller without a source then offers the pick.
    virtual void EditTrackParamsFor(HWND parent, const MCHAR* title) = 0;

    // ---- Animatable
    void* GetInterface(ULONG id) override;
    void DeleteThis() override { delete this; }
    int NumSubs() override { return 2; }
    WStr SubAnimName(int i) override;
    int SubNumToRefNum(int) override { return -1; }
    BOOL AssignController(Animatable* control, int subAnim) override;
    BOOL CanAssignController(int subAnim) override;
    BOOL IsLeaf() override;
    int GetORT(int type) override;
    void SetORT(int ort, int type) override;
    void EnableORTs(BOOL enable) override;
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int) override { return pblock; }
    IParamBlock2* GetParamBlockByID(BlockID id) override { return pblock && pblock->ID() == id ? pblock : nullptr; }
    void BeginEditParams(IObjParam*, ULONG, Animatable* = nullptr) override {}
    void EndEditParams(IObjParam*, ULONG, Animatable* = nullptr) override {}
    // The track dialog, unless the track is locked.
    void EditTrackParams(TimeValue t, ParamDimensionBase* dim, const MCHAR* pname, HWND hParent, IObjParam* ip,
                         DWORD flags) override;
    int TrackParamsType() override { return GetLocked(true) ? 0 : 2; }

    // ---- references
    int NumRefs() override { return kNumRefs; }
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle rtarg) override;
    BOOL IsRealDependency(ReferenceTarget* rtarg) override;
    BOOL ShouldPersistWeakRef(RefTargetHandle rtarg) override;
    IOResult Save(ISave* isave) override;
    // A loaded connection reads its owner as the scene holds it once the file's nodes are in it (LoadLinked).
    IOResult Load(ILoad* iload) override;
    void LoadLinked() { loadingRefs = false; }

    // ---- Control
    void Copy(Control*) override {}
    BOOL IsReplaceable() override { return GetLocked(true) ? FALSE : TRUE; }
    BOOL CanApplyEaseMultCurves() override { return FALSE; }

    IParamBlock2* pblock = nullptr;
    ReferenceTarget* owner = nullptr;

    ~ConnectionControl() override;

protected:
    // Set while this connection reads or writes: a source that leads back here (a ring) contributes nothing.
    bool evaluating = false;
    // A read further up keeps this connection's value (KeepValue).
    bool keptAhead = false;
    // Notes that the value just worked out at t holds over valid (this connection's own time) and answers true,
    // unless the read that began at since met a ring or messages are off (false: nothing to keep).
    bool NoteLastRead(const Interval& valid, const ReadMarks& since);
    // Brings this connection's entry among its owner's readers (ReadersOf) up to date.
    void Reindex();
    // SetTarget of the script interface: binds the source a script value names (a controller, found in the scene
    // walk from `from` or the scene root, or a SubAnim value), one undo step. Raises the script errors of the kind
    // for wrong values and a loop; FALSE without a block or for an owner that cannot be referenced.
    BOOL BindScriptTarget(const OrvaneSDK::Script::Value& target, ReferenceTarget* from, const SourceKind& kind);
    // GetTarget of the script interface: the source as a controller value (asController) or a sub-animatable
    // value; undefined when unbound and for a parameter without controller.
    OrvaneSDK::Script::Value ScriptTarget(BOOL asController);
    // The track-view pick of the source ("Assign Track"), one undo step; a pick that would close a loop is refused
    // with a message box.
    void PickSource(HWND parent, const SourceKind& kind);
    // Clone: gives c (a new connection made not loading, so its first dialog picks while it has no source) a copy
    // of the block, the same source owner (moved to the owner's copy when the same operation clones the owner),
    // the lock and the base clone data; answers c.
    RefTargetHandle CloneInto(ConnectionControl* c, RemapDir& remap);

private:
    // The entry ReadersOf holds for this connection: the owner it is counted under (null: none) and whether as
    // two-way.
    ReferenceTarget* indexedOwner = nullptr;
    bool indexedTwoWay = false;
    // Takes this connection out of its owner's readers; the last reader of an owner that a node held, however it
    // goes (also freed), leaves that knowledge behind for the next reader.
    void Unindex();
    // SourceHeld: the source's node is out of the scene, as of the hierarchy stamp asleepStamp.
    bool sourceAsleep = false;
    // Loaded, and the file's nodes not yet in the scene (Load, LoadLinked).
    bool loadingRefs = false;
    unsigned long long asleepStamp = 0;
    // PassChange: read since the last change passed on, and the parts passed since.
    bool readSinceTold = true;
    PartID toldParts = 0;
    // The last read's span and the marks it holds under (hierarchy 0: any).
    struct LastRead {
        Interval valid;
        std::uint64_t quiet = 0;
        std::uint64_t unheard = 0;
        unsigned long long hierarchy = 0;
        bool on = false;
    } last;
    static inline std::uint64_t ringsMet = 0;
    static inline std::uint64_t sleepsMet = 0;
};
