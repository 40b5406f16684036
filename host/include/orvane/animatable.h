// Animatable: the root of everything the host animates, shows in its track view, saves and undoes.
// It answers the sub-animatable tree, parameter blocks, interfaces, flags, properties, keys and time edits; every
// key and time-edit operation has a neutral default so that a class only overrides what it supports.
#pragma once

#include <orvane/base.h>
#include <orvane/ids.h>
#include <orvane/interval.h>
#include <orvane/paramtype.h>
#include <orvane/tab.h>

class Animatable;
class ReferenceMaker;
class ReferenceTarget;
class IParamBlock2;
class FPInterface;
class ICustAttribContainer;
class BitArray;
class Rect;
class Interface;
class IObjParam;
class ClassDesc;
class TrackClipObject;
class AssetEnumCallback;
class IGraphObjectManager;
class IGraphNode;
class QWidget;

// ---------------------------------------------------------------- interfaces
// Base of every interface handed out by GetInterface(Interface_ID).
class BaseInterface {
public:
    enum LifetimeType { noRelease, immediateRelease, wantsRelease, serverControlled };

    virtual ~BaseInterface() = default;
    virtual Interface_ID GetID() { return Interface_ID(0, 0); }
    // This interface, or another one it can reach, by id.
    virtual BaseInterface* GetInterface(Interface_ID id) { return id == GetID() ? this : nullptr; }
    virtual LifetimeType LifetimeControl() { return noRelease; }
    virtual BaseInterface* AcquireInterface() { return this; }
    virtual void ReleaseInterface() {}
    virtual void DeleteInterface() {}
};

// ---------------------------------------------------------------- dimensions
enum DimType {
    DIM_WORLD,
    DIM_ANGLE,
    DIM_COLOR,
    DIM_COLOR255,
    DIM_PERCENT,
    DIM_NORMALIZED,
    DIM_SEGMENTS,
    DIM_TIME,
    DIM_CUSTOM,
};

// How a value is shown to the user: Convert turns the stored value into the shown one, UnConvert back.
class ParamDimensionBase {
public:
    virtual ~ParamDimensionBase() = default;
    virtual DimType DimensionType() = 0;
    virtual float Convert(float value) = 0;
    virtual float UnConvert(float value) = 0;
};

class ParamDimension : public ParamDimensionBase {
public:
    virtual float GetDimScale() { return 1.0f; }
    virtual void SetDimScale() {}
    virtual const MCHAR* DimensionName() { return L""; }
};

// The host's dimensions. stdAngleDim shows radians as degrees, stdPercentDim fractions as percentages,
// stdColor255Dim 0..1 as 0..255, stdTimeDim ticks as frames; the others show the value as it is.
extern ParamDimension* defaultDim;
extern ParamDimension* stdWorldDim;
extern ParamDimension* stdAngleDim;
extern ParamDimension* stdColorDim;
extern ParamDimension* stdColor255Dim;
extern ParamDimension* stdPercentDim;
extern ParamDimension* stdNormalizedDim;
extern ParamDimension* stdSegmentsDim;
extern ParamDimension* stdTimeDim;

// ---------------------------------------------------------------- properties
// A piece of data that code outside an animatable hangs on it, found by its ID.
class AnimProperty {
public:
    virtual ~AnimProperty() = default;
    // TRUE when the animatable must not delete this property when it dies (the one who appended it owns it).
    virtual BOOL DontDelete() { return FALSE; }
    virtual DWORD ID() = 0;
};

class AnimPropertyList : public Tab<AnimProperty*> {
public:
    // Index of the first property at or after start with that ID, or -1.
    int FindProperty(DWORD id, int start = 0);
    // Removes the property at index i from the list, deleting it unless it says DontDelete.
    void DeleteProperty(int i);
};

// ---------------------------------------------------------------- enumeration of the animatable tree
inline constexpr int SCOPE_DOCLOSED = 1;
inline constexpr int SCOPE_SUBANIM = 2;
inline constexpr int SCOPE_CHILDREN = 4;
inline constexpr int SCOPE_OPEN = SCOPE_SUBANIM | SCOPE_CHILDREN;
inline constexpr int SCOPE_ALL = SCOPE_OPEN | SCOPE_DOCLOSED;

inline constexpr int ANIM_ENUM_PROCEED = 1;
inline constexpr int ANIM_ENUM_STOP = 2;   // do not go below this animatable
inline constexpr int ANIM_ENUM_ABORT = 3;  // end the whole walk

class AnimEnum {
public:
    explicit AnimEnum(int s = SCOPE_OPEN) : scope(s) {}
    virtual ~AnimEnum() = default;
    void SetScope(int s) { scope = s; }
    int Scope() const { return scope; }
    void IncDepth() { ++depth; }
    void DecDepth() { --depth; }
    int Depth() const { return depth; }
    // Called for each animatable with the one it hangs under (client) and its sub-animatable number there.
    virtual int proc(Animatable* anim, Animatable* client, int subNum) = 0;

protected:
    int depth = 0;
    int scope;
};

// ---------------------------------------------------------------- keys and time
// Maps key times for MapKeys.
class TimeMap {
public:
    virtual ~TimeMap() = default;
    virtual TimeValue map(TimeValue t) = 0;
    virtual TimeValue prevmap(TimeValue t) = 0;
};

// One hit of a track-view hit test: the key index (or other hit code) and flags.
struct TrackHitRecord {
    DWORD hit = 0;
    DWORD flags = 0;
    TrackHitRecord() = default;
    TrackHitRecord(DWORD h, DWORD f) : hit(h), flags(f) {}
};
using TrackHitTab = Tab<TrackHitRecord>;

// GetNextKeyTime directions.
inline constexpr DWORD NEXTKEY_LEFT = 1 << 0;
inline constexpr DWORD NEXTKEY_RIGHT = 1 << 1;
inline constexpr DWORD NEXTKEY_POS = 1 << 2;
inline constexpr DWORD NEXTKEY_ROT = 1 << 3;
inline constexpr DWORD NEXTKEY_SCALE = 1 << 4;

// IsKeyAtTime / GetKeyTimes filters (0 = any key).
inline constexpr DWORD KEYAT_POSITION = 1 << 0;
inline constexpr DWORD KEYAT_ROTATION = 1 << 1;
inline constexpr DWORD KEYAT_SCALE = 1 << 2;

// GetTimeRange flags.
inline constexpr DWORD TIMERANGE_SELONLY = 1 << 0;
inline constexpr DWORD TIMERANGE_ALL = 1 << 1;
inline constexpr DWORD TIMERANGE_CHILDNODES = 1 << 2;
inline constexpr DWORD TIMERANGE_CHILDANIMS = 1 << 3;

// Track operation flags (DeleteKeys, MapKeys, CopyTrack ...).
inline constexpr DWORD TRACK_DOSEL = 1 << 0;
inline constexpr DWORD TRACK_DOALL = 1 << 1;
inline constexpr DWORD TRACK_SLIDEUNSEL = 1 << 2;
inline constexpr DWORD TRACK_RIGHTTOLEFT = 1 << 3;
inline constexpr DWORD TRACK_DOSUBANIMS = 1 << 4;
inline constexpr DWORD TRACK_DOCHILDNODES = 1 << 5;
inline constexpr DWORD TRACK_MAPRANGE = 1 << 6;

// DeleteTime / ReverseTime / EditTimeRange flags.
inline constexpr DWORD TIME_INCLEFT = 1 << 11;
inline constexpr DWORD TIME_INCRIGHT = 1 << 12;
inline constexpr DWORD TIME_NOSLIDE = 1 << 13;

// SelectKeys flags.
inline constexpr DWORD SELKEYS_SELECT = 1 << 0;
inline constexpr DWORD SELKEYS_DESELECT = 1 << 1;
inline constexpr DWORD SELKEYS_CLEARKEYS = 1 << 2;
inline constexpr DWORD SELKEYS_CLEARCURVE = 1 << 3;
inline constexpr DWORD SELKEYS_FCURVE = 1 << 4;

// Hit-test flags and answers.
inline constexpr DWORD HITTRACK_SELONLY = 1 << 0;
inline constexpr DWORD HITTRACK_UNSELONLY = 1 << 1;
inline constexpr DWORD HITTRACK_ABORTONHIT = 1 << 2;
inline constexpr DWORD HITCURVE_TESTTANGENTS = 1 << 3;
inline constexpr int HITCURVE_KEY = 1;
inline constexpr int HITCURVE_WHOLE = 2;
inline constexpr int HITCURVE_TANGENT = 3;
inline constexpr int HITCURVE_NONE = 4;
inline constexpr int HITCURVE_ASKCHILD = 5;

// Answers of HitTestTrack / PaintTrack.
inline constexpr int TRACK_DONE = 1;
inline constexpr int TRACK_DORANGE = 2;
inline constexpr int TRACK_ASKCLIENT = 3;

// GetSelKeyCoords answers.
inline constexpr int KEYS_NONESELECTED = 1 << 0;
inline constexpr int KEYS_MULTISELECTED = 1 << 1;
inline constexpr int KEYS_COMMONTIME = 1 << 2;
inline constexpr int KEYS_COMMONVALUE = 1 << 3;

// AddNewKey flags.
inline constexpr DWORD ADDKEY_SELECT = 1 << 0;
inline constexpr DWORD ADDKEY_INTERP = 1 << 1;
inline constexpr DWORD ADDKEY_FLAGGED = 1 << 2;

// Curve colour codes of GetSubAnimCurveColor.
inline constexpr DWORD PAINTCURVE_GENCOLOR = 16;
inline constexpr DWORD PAINTCURVE_XCOLOR = 32;
inline constexpr DWORD PAINTCURVE_YCOLOR = 64;
inline constexpr DWORD PAINTCURVE_ZCOLOR = 128;

// BeginEditParams / EndEditParams flags.
inline constexpr ULONG BEGIN_EDIT_CREATE = 1 << 0;
inline constexpr ULONG BEGIN_EDIT_MOTION = 1 << 1;
inline constexpr ULONG BEGIN_EDIT_HIERARCHY = 1 << 2;
inline constexpr ULONG BEGIN_EDIT_IK = 1 << 3;
inline constexpr ULONG BEGIN_EDIT_LINKINFO = 1 << 4;
inline constexpr ULONG BEGIN_EDIT_SUPPRESS_SO = 1 << 5;
inline constexpr ULONG END_EDIT_REMOVEUI = 1 << 0;

// ---------------------------------------------------------------- animation flags
inline constexpr DWORD A_EVALUATING = 1u << 0;
inline constexpr DWORD A_NOTIFYDEP = 1u << 1;
inline constexpr DWORD A_CHILD_TREE_OPEN = 1u << 2;
inline constexpr DWORD A_SUBANIM_TREE_OPEN = 1u << 3;
inline constexpr DWORD A_OBJECT_REDUCED = 1u << 4;
inline constexpr DWORD A_IS_DELETED = 1u << 5;         // the host has deleted (or is deleting) this object
inline constexpr DWORD A_DERIVEDOBJ_DONTDELETE = 1u << 6;
inline constexpr DWORD A_CTRL_KEYABLE = 1u << 7;
inline constexpr DWORD A_WORK1 = 1u << 8;              // scratch bits for whoever walks the graph
inline constexpr DWORD A_WORK2 = 1u << 9;
inline constexpr DWORD A_WORK3 = 1u << 10;
inline constexpr DWORD A_WORK4 = 1u << 11;
inline constexpr DWORD A_HELD = 1u << 12;              // 0x1000: a restore record of this object is in the hold
inline constexpr DWORD A_SET = 1u << 13;
inline constexpr DWORD A_LOCK_TARGET = 1u << 16;
inline constexpr DWORD A_PLUGIN1 = 1u << 20;           // free for the class's own use
inline constexpr DWORD A_PLUGIN2 = 1u << 21;
inline constexpr DWORD A_PLUGIN3 = 1u << 22;
inline constexpr DWORD A_PLUGIN4 = 1u << 23;
inline constexpr DWORD A_DEPENDENCY_TEST = 1u << 26;   // 0x04000000: set on every dependent a dependency test reaches

// ---------------------------------------------------------------- schematic view
struct SvGraphNodeReference {
    IGraphNode* gNode = nullptr;
    int stat = 0;
};

// ---------------------------------------------------------------- Animatable
class Animatable {
public:
    Animatable();
    virtual ~Animatable();
    Animatable(const Animatable&) = delete;
    Animatable& operator=(const Animatable&) = delete;

    // Deletes the object (the host calls this; never call delete on an animatable yourself).
    virtual void DeleteThis();

    // Identity.
    virtual void GetClassName(WStr& s) { s = L""; }
    virtual Class_ID ClassID() { return Class_ID(0, 0); }
    virtual SClass_ID SuperClassID() { return 0; }
    virtual BOOL IsRefMaker() { return FALSE; }
    virtual BOOL IsRefTarget() { return FALSE; }

    // Interfaces: by number (old style, any pointer) and by id.
    virtual void* GetInterface(ULONG id);
    virtual BaseInterface* GetInterface(Interface_ID id);

    // Editing in the command panels.
    virtual void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev = nullptr) {}
    virtual void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next = nullptr) {}

    // Sub-animatables (the track view's children of this track).
    virtual int NumSubs() { return 0; }
    virtual Animatable* SubAnim(int i) { return nullptr; }
    virtual WStr SubAnimName(int i) { return WStr(); }
    // The reference number that holds sub-animatable i, or -1 when it is not a reference of this object.
    virtual int SubNumToRefNum(int subNum) { return -1; }
    virtual BOOL CanAssignController(int subAnim) { return FALSE; }
    virtual BOOL AssignController(Animatable* control, int subAnim) { return FALSE; }
    virtual BOOL CanCopyAnim() { return TRUE; }
    virtual BOOL CanDeleteSubAnim(int i) { return FALSE; }
    virtual void DeleteSubAnim(int i) {}
    virtual DWORD GetSubAnimCurveColor(int subNum) { return PAINTCURVE_GENCOLOR; }
    virtual ParamDimension* GetParamDimension(int i) { return defaultDim; }
    virtual BOOL IsAnimated();
    // Walks this animatable and, with the enumerator's scope, its sub-animatables. Answers ANIM_ENUM_* .
    virtual int EnumAnimTree(AnimEnum* animEnum, Animatable* client, int subNum);
    int SubAnimIndex(Animatable* anim);  // the sub number of anim among this one's subs, or -1

    // Parameter blocks.
    virtual int NumParamBlocks() { return 0; }
    virtual IParamBlock2* GetParamBlock(int i) { return nullptr; }
    virtual IParamBlock2* GetParamBlockByID(BlockID id) { return nullptr; }

    // Custom attributes: a container that the host allocates on request and owns with this object.
    ICustAttribContainer* GetCustAttribContainer() { return custAttribs; }
    void AllocCustAttribContainer();
    void DeleteCustAttribContainer();
    // Installs a container (scene loading, cloning); the previous one is released.
    void SetCustAttribContainer(ICustAttribContainer* cc);

    // Flags.
    void SetAFlag(DWORD mask) { aflag |= mask; }
    void ClearAFlag(DWORD mask) { aflag &= ~mask; }
    bool TestAFlag(DWORD mask) const { return (aflag & mask) != 0; }
    DWORD GetAFlag() const { return aflag; }

    // Properties.
    virtual void* GetProperty(ULONG id) { return nullptr; }
    virtual int SetProperty(ULONG id, void* data) { return 0; }
    AnimPropertyList aprops;

    // Keys.
    virtual int NumKeys() { return 0; }
    virtual TimeValue GetKeyTime(int index) { return 0; }
    virtual int GetKeyIndex(TimeValue t) { return -1; }
    virtual BOOL GetNextKeyTime(TimeValue t, DWORD flags, TimeValue& nt) { return FALSE; }
    virtual void CopyKeysFromTime(TimeValue src, TimeValue dst, DWORD flags) {}
    virtual void DeleteKeyAtTime(TimeValue t) {}
    virtual BOOL IsKeyAtTime(TimeValue t, DWORD flags) { return FALSE; }
    virtual int GetKeyTimes(Tab<TimeValue>& times, Interval range, DWORD flags) { return 0; }
    virtual int GetKeySelState(BitArray& sel, Interval range, DWORD flags) { return 0; }
    virtual void AddNewKey(TimeValue t, DWORD flags) {}
    virtual void DeleteKeys(DWORD flags) {}
    virtual void DeleteKeyByIndex(int index) {}
    virtual void SelectKeys(TrackHitTab& sel, DWORD flags) {}
    virtual void SelectSubKeys(int subNum, TrackHitTab& sel, DWORD flags) {}
    virtual void SelectKeyByIndex(int i, BOOL sel) {}
    virtual BOOL IsKeySelected(int index) { return FALSE; }
    virtual void FlagKey(TrackHitRecord hit) {}
    virtual int GetFlagKeyIndex() { return -1; }
    virtual int NumSelKeys() { return 0; }
    virtual void CloneSelectedKeys(BOOL offset = FALSE) {}
    virtual void MoveKeys(ParamDimensionBase* dim, float delta, DWORD flags) {}
    virtual void ScaleKeyValues(ParamDimensionBase* dim, float origin, float scale, DWORD flags) {}
    virtual void SelectCurve(BOOL sel) {}
    virtual BOOL IsCurveSelected() { return FALSE; }
    virtual int GetSelKeyCoords(TimeValue& t, float& val, DWORD flags) { return KEYS_NONESELECTED; }
    virtual void SetSelKeyCoords(TimeValue t, float val, DWORD flags) {}

    // Time edits.
    virtual Interval GetTimeRange(DWORD flags) { return NEVER; }
    virtual void EditTimeRange(Interval range, DWORD flags) {}
    virtual void DeleteTime(Interval iv, DWORD flags) {}
    virtual void ReverseTime(Interval iv, DWORD flags) {}
    virtual void ScaleTime(Interval iv, float s) {}
    virtual void InsertTime(TimeValue ins, TimeValue amount) {}
    virtual BOOL SupportTimeOperations() { return FALSE; }
    // Default: with TRACK_DOSUBANIMS, maps the keys of every sub-animatable; otherwise nothing.
    virtual void MapKeys(TimeMap* map, DWORD flags);

    // The set-key buffer.
    virtual BOOL SetKeyBufferPresent() { return FALSE; }
    virtual void CommitSetKeyBuffer(TimeValue t) {}
    virtual void RevertSetKeyBuffer() {}
    virtual BOOL SubAnimSetKeyBufferPresent(int subNum) { return FALSE; }
    virtual void SubAnimCommitSetKeyBuffer(TimeValue t, int subNum) {}
    virtual void SubAnimRevertSetKeyBuffer(int subNum) {}

    // Track view.
    virtual BOOL CanCopyTrack(Interval iv, DWORD flags) { return FALSE; }
    virtual BOOL CanPasteTrack(TrackClipObject* cobj, Interval iv, DWORD flags) { return FALSE; }
    virtual TrackClipObject* CopyTrack(Interval iv, DWORD flags) { return nullptr; }
    virtual void PasteTrack(TrackClipObject* cobj, Interval iv, DWORD flags) {}
    virtual int HitTestTrack(TrackHitTab& hits, Rect& rcHit, Rect& rcTrack, float zoom, int scroll, DWORD flags) {
        return TRACK_DORANGE;
    }
    virtual int PaintTrack(ParamDimensionBase* dim, HDC hdc, Rect& rcTrack, Rect& rcPaint, float zoom, int scroll,
                           DWORD flags) {
        return TRACK_DORANGE;
    }
    virtual int HitTestFCurves(ParamDimensionBase* dim, TrackHitTab& hits, Rect& rcHit, Rect& rcGraph, float tzoom,
                               int tscroll, float vzoom, int vscroll, DWORD flags) {
        return HITCURVE_NONE;
    }
    virtual int PaintFCurves(ParamDimensionBase* dim, HDC hdc, Rect& rcGraph, Rect& rcPaint, float tzoom, int tscroll,
                             float vzoom, int vscroll, DWORD flags) {
        return 0;
    }
    virtual int GetFCurveExtents(ParamDimensionBase* dim, float& min, float& max, DWORD flags) { return 0; }
    virtual void EditTrackParams(TimeValue t, ParamDimensionBase* dim, const MCHAR* pname, HWND hParent,
                                 IObjParam* ip, DWORD flags) {}
    virtual int TrackParamsType() { return 0; }

    // Assets and the schematic view.
    virtual void EnumAuxFiles(AssetEnumCallback& assetEnum, DWORD flags) {}
    virtual SvGraphNodeReference SvTraverseAnimGraph(IGraphObjectManager* gom, Animatable* owner, int id,
                                                     DWORD flags) {
        return SvStdTraverseAnimGraph(gom, owner, id, flags);
    }
    SvGraphNodeReference SvStdTraverseAnimGraph(IGraphObjectManager* gom, Animatable* owner, int id, DWORD flags) {
        return SvGraphNodeReference();
    }

protected:
    DWORD aflag = 0;

private:
    ICustAttribContainer* custAttribs = nullptr;
};
