// IKFKLink, "IKFK Link": the space switch of an IK/FK goal, goal parent or target (reference 3 of its IKFKControl).
//
// Entries are (target node or none = world, start time, key selection), kept in three tabs of block 0 and sorted by
// start time: entry i is in force from start_time[i] until start_time[i+1]; before the first start the first entry
// is. Evaluate gives the element's parent-space matrix: the active target's world matrix, corrected so that the
// element keeps the matrix the previous entry gave it at the switching time (no jump). The float value of the track
// is the index of the active entry; the entries are the track's keys in the track view (move, scale, reverse,
// delete, select) and its function curve is a step curve drawn with QPainter (PaintFCurves takes a QPainter* as HDC).
// Every add, delete and start-time change is one undo step "IKFK Change". Entries whose target node is deleted go.
// The script interface: GetNumTargets, GetNode (0-based), GetFrameNo / SetFrameNo / DeleteTarget (1-based),
// AddTarget, AddWorld. The lock flag is saved as chunk 0 (one byte).
#pragma once

#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/fpublish.h>
#include <orvane/modes.h>
#include <orvane/paramblock.h>
#include <orvane/paramblockwidget.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class IKFKLinkRollup;
class ClassDesc2;
class QTableWidget;
class QPushButton;
class QLabel;
namespace OrvaneSDK {
class QorvaneSpinBox;
}

inline constexpr Class_ID IKFKLINK_CLASS_ID(0x45596D56, 0x1E847B63);
inline constexpr Interface_ID IKFKLINK_INTERFACE_ID(0x45596D56, 0x1E847B63);

class IIKFKLink : public FPMixinInterface {
public:
    enum FunctionIDs : FunctionID {
        kGetNumTargets = 0,
        kGetNode = 1,
        kGetFrameNo = 2,
        kSetFrameNo = 3,
        kAddTarget = 4,
        kDeleteTarget = 5,
        kAddWorld = 6,
    };
    virtual int GetNumTargets() = 0;
    virtual int GetFrameNo(int i) = 0;
    virtual BOOL SetFrameNo(int i, int frame) = 0;
    virtual BOOL AddTarget(INode* node, int frame, BOOL keepTM) = 0;
    virtual BOOL DeleteTarget(int i, BOOL keepTM) = 0;
    virtual int AddWorld(int frame, BOOL keepTM) = 0;
    virtual INode* GetNode(int i) = 0;

    FPInterfaceDesc* GetDesc() override;

protected:
    FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) override;
};

class IKFKLink : public StdControl, public IIKFKLink, public ILockedTrackImp, public TimeChangeCallback {
public:
    enum ParamIDs : ParamID { kl_target_list = 0, kl_start_time = 1, kl_key_selection = 2 };
    static constexpr USHORT kLockChunk = 0x0000;

    explicit IKFKLink(BOOL loading = FALSE);
    ~IKFKLink() override;

    // ---- IIKFKLink
    int GetNumTargets() override;
    int GetFrameNo(int i) override;
    // Moves entry i to the frame (re-sorted); TRUE also for an entry number out of range, which changes nothing
    // (scripts read a change by GetFrameNo). FALSE, changing nothing, for a frame past LastFrame or a move that would
    // push an entry before the first frame (MoveStartTime).
    BOOL SetFrameNo(int i, int frame) override;
    BOOL AddTarget(INode* node, int frame, BOOL keepTM) override;
    BOOL DeleteTarget(int i, BOOL keepTM) override;
    int AddWorld(int frame, BOOL keepTM) override;
    INode* GetNode(int i) override;

    // ---- own operations
    // tm becomes the parent-space matrix at t (unchanged without entries or with mismatched tabs); valid narrows.
    void Evaluate(TimeValue t, Matrix3& tm, Interval& valid);
    Matrix3 EvaluateEntry(int i, TimeValue t);
    // FALSE, changing nothing, for a loop or a start time outside EarliestStart to LatestStart.
    BOOL AddTargetAtTime(INode* node, TimeValue ticks, BOOL keepTM);
    TimeValue GetStartTime(int i);
    // Entries start at whole frames from -LastFrame to LastFrame, or at times from EarliestStart to LatestStart (the
    // track view's moves): those a time holds, so that a frame turned into ticks, or an entry pushed a frame earlier,
    // never leaves the range of a time. LastFrame is 13421772 at 160 ticks a frame.
    static int LastFrame();
    static TimeValue LatestStart();
    static TimeValue EarliestStart();
    // The start time of a frame, or nothing for a frame past LastFrame.
    static std::optional<TimeValue> StartOfFrame(long long frame);
    // Gives entry i the start time; re-sorted (resort, MoveStartTime with the push) or not. False, changing nothing,
    // for an entry out of range, a time outside EarliestStart to LatestStart, or a push past EarliestStart.
    bool SetStartTime(int i, TimeValue ticks, bool resort);
    // Gives entry i the start time and re-sorts the entries; with push, those it meets there go a frame earlier
    // (SortAndSeparate), without push (each value of a start-time drag) they stay where they are. The entry's index
    // afterwards, or -1 when refused (SetStartTime).
    int MoveStartTime(int i, TimeValue ticks, bool push);
    void SetSortEnabled(bool b) { sortEnabled = b ? 1 : 0; }
    void ResortAndRefresh();
    void SetStartTimeAndNotify(TimeValue ticks, int i);
    void SyncTabCounts();
    // Sorts with the edited entry index (SortAndSeparate); its index afterwards, or -1.
    int SortTargets(int index, bool push = true);
    // Puts the entries in time order; an entry that meets a moved one at its start time goes a frame before it, and
    // so on down (every start time change, the end of a start-time drag and the track view's key moves alike), held
    // at EarliestStart. Without push the entries keep their start times. Answers the order: entry j is the one that
    // was entry order[j].
    std::vector<int> SortAndSeparate(const std::vector<int>& moved, bool push = true);
    // Keeps the owner's world matrix at t while its parent space changes from oldParent to newParent.
    void ChangeLinkParent(INode* owner, INode* oldParent, INode* newParent, TimeValue t);
    // The node whose transform controller holds this link (through its IKFKControl), or null.
    INode* GetOwnerNode();
    void RefreshRollup();
    // A step that changes the first entry (keepTM then works the element's controller against the new one) carries
    // two marks around that work (FirstEntryMark): an undo or redo of it keeps where the element stood before (at
    // every entry's start time and the marks' own) and which entry the controller it puts back is worked against (a
    // node, the world, or none for the hierarchy parent).
    void CaptureReplayPlaces(const std::vector<TimeValue>& times);
    void ExpectFirstAfterReplay(std::shared_ptr<ReferenceMaker*> node, bool world, TimeValue t);
    // A step that leaves the first entry as it found it expects, on its undo and redo, the entry that was first
    // before them (unless a change of the first entry in the same step says otherwise).
    void ExpectSameFirstAfterReplay();
    // Puts the two marks around a step's change of the first entry (nothing outside a step).
    void MarkFirstEntryWork(bool opening, INode* before, bool beforeEntry, INode* after, bool afterEntry,
                            std::vector<TimeValue> times);
    // Puts the two marks around a step that leaves the first entry as it was (nothing outside a step).
    void MarkFirstEntryKept(bool opening, std::vector<TimeValue> times);

    // ---- Animatable
    BaseInterface* GetInterface(Interface_ID id) override;
    void* GetInterface(ULONG id) override;
    void DeleteThis() override { delete this; }
    void GetClassName(WStr& s) override;
    SClass_ID SuperClassID() override { return CTRL_FLOAT_CLASS_ID; }
    Class_ID ClassID() override { return IKFKLINK_CLASS_ID; }
    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev = nullptr) override;
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next = nullptr) override;
    int NumSubs() override { return 1; }
    Animatable* SubAnim(int) override { return pblock; }
    WStr SubAnimName(int) override { return WStr(); }
    int SubNumToRefNum(int subNum) override { return subNum; }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int) override { return pblock; }
    IParamBlock2* GetParamBlockByID(BlockID id) override;

    // ---- keys in the track view
    int NumKeys() override { return GetNumTargets(); }
    TimeValue GetKeyTime(int i) override { return GetStartTime(i); }
    Interval GetTimeRange(DWORD flags) override;
    void DeleteTime(Interval iv, DWORD flags) override;
    void ReverseTime(Interval iv, DWORD flags) override;
    void MapKeys(TimeMap* map, DWORD flags) override;
    void DeleteKeys(DWORD flags) override;
    void DeleteKeyByIndex(int i) override { DeleteTarget(i, TRUE); }
    void SelectKeys(TrackHitTab& sel, DWORD flags) override;
    void SelectKeyByIndex(int i, BOOL sel) override;
    BOOL IsKeySelected(int i) override;
    int NumSelKeys() override;
    void SelectCurve(BOOL sel) override { curveSelected = sel ? 1 : 0; }
    BOOL IsCurveSelected() override { return curveSelected; }
    BOOL IsAnimated() override { return GetNumTargets() > 0; }
    int PaintFCurves(ParamDimensionBase* dim, HDC hdc, Rect& rcGraph, Rect& rcPaint, float tzoom, int tscroll,
                     float vzoom, int vscroll, DWORD flags) override;
    int HitTestFCurves(ParamDimensionBase* dim, TrackHitTab& hits, Rect& rcHit, Rect& rcGraph, float tzoom,
                       int tscroll, float vzoom, int vscroll, DWORD flags) override;

    // ---- references
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int) override { return pblock; }
    void SetReference(int, RefTargetHandle rtarg) override;
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;
    // A move of an entry's node (or an edit of the entries) made outside undo and redo renews the kept places.
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID& partID, RefMessage message, BOOL) override;
    RefTargetHandle Clone(RemapDir& remap) override;

    // ---- Control
    void Copy(Control*) override {}
    BOOL IsLeaf() override { return TRUE; }
    BOOL IsKeyable() override { return pblock ? TRUE : FALSE; }
    BOOL IsReplaceable() override { return GetLocked(true) ? FALSE : TRUE; }
    BOOL ChangeParents(TimeValue, const Matrix3&, const Matrix3&, const Matrix3&) override { return TRUE; }
    BOOL CanApplyEaseMultCurves() override { return GetLocked(true) ? FALSE : TRUE; }
    void GetValueLocalTime(TimeValue t, void* val, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE) override;
    void SetValueLocalTime(TimeValue, void*, int = 1, GetSetMethod = CTRL_ABSOLUTE) override {}
    void Extrapolate(Interval range, TimeValue t, void* val, Interval& valid, int type) override;
    void* CreateTempValue() override { return new float(0.0f); }
    void DeleteTempValue(void* val) override { delete static_cast<float*>(val); }
    void ApplyValue(void* val, void* delta) override;
    void MultiplyValue(void* val, float m) override;

    // ---- TimeChangeCallback
    void TimeChanged(TimeValue t) override;

    IParamBlock2* pblock = nullptr;
    IObjParam* editInterface = nullptr;
    IKFKLinkRollup* rollup = nullptr;
    int curveSelected = 0;
    int currentIndex = -1;
    unsigned char sortEnabled = 1;

private:
    static void NodeDeleted(void* param, NotifyInfo* info);
    static void StepEnded(void* param, NotifyInfo* info);
    static std::vector<IKFKLink*>& Live();  // every link, in the order made, for StepEnded

    // Where the entries' nodes stand in the world, kept so that a node an undo or redo takes out is let go of from
    // the place it had before that step (whose records may have moved it back already): each entry's node at its
    // own start time and at the next entry's, the times a deletion of the first entry works at. Renewed after every
    // change that reaches the link outside undo and redo, once that change has reached every dependent
    // (placesStale until then: read while the change is still on its way, the entries' nodes would be solved from
    // what it has not reached yet, and what reads them would keep that, since a change tells each target once); a
    // step's first change holds them (placesHeld) until the step is over, and a change from another step while they
    // are held makes them unsure (placesUnsure: the places then read live, as a plain delete does).
    struct KeptPlace {
        INode* node;  // compared only, never followed
        TimeValue t;
        Matrix3 tm;
    };
    std::vector<KeptPlace> places;
    bool placesHeld = false;
    bool placesUnsure = false;
    bool keepingPlaces = false;
    bool placesStale = false;
    int heldUndo = 0, heldRedo = 0, heldRedoing = 0;  // the step that holds the places
    INode* leavingNode = nullptr;                     // the node NodeDeleted lets go of from its kept place
    // Each entry as it stood when the places were kept, the element's world at each entry's start time (its kept
    // controller over what the link gave then), and the entries' nodes seen while a step held the places.
    std::vector<std::pair<INode*, TimeValue>> keptEntries;
    std::vector<std::pair<TimeValue, Matrix3>> ownerPlaces;
    std::vector<INode*> stepNodes;
    // Entries added outside undo, with the lengths of the undo and redo lists then: no step's records know them, so
    // an undo or redo of an earlier step that takes out the entry they followed leaves the element's kept controller
    // worked against that entry (LetGoOfTakenEntries).
    struct LooseEntry {
        INode* node;  // compared only, never followed
        TimeValue t;
        int undo, redo;
    };
    std::vector<LooseEntry> looseEntries;
    void KeepPlaces();
    void ReleasePlaces();
    // The places renewed now when a change since has not renewed them yet.
    void FreshPlaces();
    // Renews the places of every link that a change left stale (run once the change has reached every dependent).
    static void KeepStalePlaces();
    // After an undo or redo that took out an entry, or put one back behind the first: when the first entry is now one
    // added outside undo since the step, the element goes on under it from the world place it had before the step,
    // as a deletion leaves it (or as an entry added after the first leaves it).
    void LetGoOfTakenEntries();
    // After a redo: the entries added outside undo while the redone step waited now lie after it in the history, so
    // that its undo lets the element go from where it stood (its records put back the controller as it was before
    // the step, under the entries of that time).
    void PassLooseEntriesOverRedoneStep();
    // After an undo or redo of a marked step: when the entry its controller is worked against is not first (its node
    // deleted for good since, or not linked again because that would close a loop), the element goes on under the
    // entry now first from where it stood before the undo or redo, as a deletion with keepTM leaves it. True when it
    // did so.
    bool KeepPlaceOfLostFirst();
    struct Replay {
        bool captured = false, expecting = false, world = false, redoing = false;
        bool same = false;         // expecting the entry first before the undo or redo (firstThen)
        int undo = -1, redo = -1;  // the lengths of the undo and redo lists while the marks ran
        std::shared_ptr<ReferenceMaker*> node;  // the expected first entry's node (null: none, or the world)
        TimeValue time = 0;                     // when the first entry changed (an only entry's start time)
        std::vector<std::pair<TimeValue, Matrix3>> places;
        // The first entry before the undo or redo: its node, whether it is the world, whether there was one, and its
        // start time.
        std::shared_ptr<ReferenceMaker*> firstThen;
        bool firstThenWorld = false, firstThenAny = false;
        TimeValue firstThenTime = 0;
    };
    Replay replay;
    // The kept controller of the owner's IKFKControl (or the owner's own), which holds the element's animation.
    static Control* OwnerLocalController(INode* owner);
    // Keeps the owner's world at t (its local over oldP) while its parent space becomes newP.
    static void KeepOwnerWorld(INode* owner, const Matrix3& oldP, const Matrix3& newP, TimeValue t);
    // Sets the element's controller, without a record, so that it stands at s where places kept it, now under the
    // space newP; false when places hold no place at s or the element has no local controller.
    bool PutOwnerBack(const std::vector<std::pair<TimeValue, Matrix3>>& places, TimeValue s, const Matrix3& newP);
    // node's world matrix at t: the kept place while node is leaving by an undo or redo, else where it stands.
    Matrix3 PlaceOf(INode* node, TimeValue t);
};

// The rollout "IKFK Links": the entries as a table (frame, target), add / world / delete buttons and the start
// frame of the selected entry.
class IKFKLinkRollup : public OrvaneSDK::QOrvaneParamBlockWidget {
    Q_OBJECT

public:
    explicit IKFKLinkRollup(QWidget* parent = nullptr);
    ~IKFKLinkRollup() override;

    void SetParamBlock(ReferenceMaker* owner, IParamBlock2* paramBlock) override;
    void UpdateUI(TimeValue t) override;
    void UpdateParameterUI(TimeValue t, ParamID, int) override { UpdateUI(t); }

    void Refresh();
    void UpdateStartTimeSpinner(TimeValue t);
    int GetSelectedRow();
    void SetPickButtonChecked(bool b);
    void DetachLink() { link = nullptr; }

    QPushButton* btnPickTarget = nullptr;
    QPushButton* btnPickWorld = nullptr;
    QPushButton* btnDeleteTarget = nullptr;
    QTableWidget* targetTable = nullptr;
    QLabel* lblStartTime = nullptr;
    OrvaneSDK::QorvaneSpinBox* startTime = nullptr;
    IKFKLink* link = nullptr;
    int lastRow = -1;
    int updating = 0;

public slots:
    void OnPickTargetClicked(bool checked);
    void OnPickWorldClicked();
    void OnDeleteTargetClicked();
    void OnTableSelectionChanged();
    void OnStartTimeValueChanged(int val);
    void OnStartTimeInteractiveChanged(bool interactive, bool userCancelled);

private:
    // Selects row (a valid one) without the selection's slot, as the entry shown.
    void SelectRow(int row);
    bool stepOpen = false;
    bool dragging = false;  // between the start and the end of a spinner drag
};

// The pick mode of the link rollout: every picked node (that forms no loop) is added at the current frame.
class PickIKFKLinkNode : public PickModeCallback, public PickNodeCallback {
public:
    BOOL HitTest(IObjParam* ip, HWND hWnd, ViewExp* vpt, IPoint2 m, int flags) override;
    BOOL Pick(IObjParam* ip, ViewExp* vpt) override;
    BOOL RightClick(IObjParam*, ViewExp*) override { return TRUE; }
    void EnterMode(IObjParam* ip) override;
    void ExitMode(IObjParam* ip) override;
    PickNodeCallback* GetFilter() override { return this; }
    BOOL Filter(INode* node) override;

    IKFKLink* link = nullptr;
};
PickIKFKLinkNode& ThePickIKFKLinkNode();

IKFKLink* AsIKFKLink(Animatable* anim);
ClassDesc2* GetIKFKLinkDesc();
