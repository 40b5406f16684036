// What the stock controllers share: chunk reading and writing, whole-state restore records, value kinds of the
// controller superclasses, the compound-controller base that forwards keys to its sub-controllers, and the class
// descriptor template.
#pragma once

#include <orvane/classdir.h>
#include <orvane/control.h>
#include <orvane/hold.h>
#include <orvane/iosave.h>
#include <orvane/stdctrl.h>

#include "../paramblock/finitenumbers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

namespace ctrl {

// ---------------------------------------------------------------- chunks
// Chunk ids shared by the stock controllers (the base's out-of-range chunk is 0x6000).
inline constexpr USHORT kLockChunk = 0x2535;

inline IOResult WriteChunk(ISave* isave, USHORT id, const void* data, ULONG size) {
    ULONG nb = 0;
    isave->BeginChunk(id);
    IOResult r = size ? isave->Write(data, size, &nb) : IO_OK;
    isave->EndChunk();
    return r;
}

template <class T>
IOResult WriteValue(ISave* isave, USHORT id, const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    return WriteChunk(isave, id, &v, sizeof(T));
}

// Reads exactly sizeof(T) bytes of the current chunk; a shorter chunk is an error.
template <class T>
bool ReadValue(ILoad* iload, T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (iload->CurChunkLength() < sizeof(T)) return false;
    ULONG nb = 0;
    return iload->Read(&v, sizeof(T), &nb) == IO_OK && nb == sizeof(T);
}

// Runs `handle` for every chunk of the object; the out-of-range and lock chunks of the bases are read here.
// handle answers false to fail the load.
bool LoadChunks(ILoad* iload, Control* c, ILockedTrackImp* lock, const std::function<bool(USHORT id)>& handle);
// Writes the base chunks (out-of-range types, lock).
IOResult SaveBase(ISave* isave, Control* c, ILockedTrackImp* lock);
// The out-of-range types of a controller, for the chunk code (the members are protected in Control).
void ReadORTChunk(ILoad* iload, Control* c);

// ---------------------------------------------------------------- restore records
// A record of a controller's whole state: C must provide
//     S TakeSnapshot();  void ApplySnapshot(const S&);
// Put through HoldState, at most one record per controller and outermost hold (the A_HELD flag).
template <class C, class S>
class StateRestore : public RestoreObj {
public:
    StateRestore(C* c, S before) : token(c->LifeToken()), obj(c), undo(std::move(before)) { KeepAlive(c); }
    void Restore(int isUndo) override {
        if (!*token) return;
        redo = obj->TakeSnapshot();
        obj->ApplySnapshot(undo);
        obj->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    }
    void Redo() override {
        if (!*token) return;
        obj->ApplySnapshot(redo);
        obj->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    }
    void EndHold() override {
        if (*token) obj->ClearAFlag(A_HELD);
    }
    int Size() override { return static_cast<int>(sizeof(*this)); }
    WStr Description() override { return WStr(L"Controller"); }

private:
    std::shared_ptr<ReferenceMaker*> token;
    C* obj;
    S undo;
    S redo;
};

template <class C>
void HoldState(C* c) {
    if (!theHold.Holding() || c->TestAFlag(A_HELD)) return;
    c->SetAFlag(A_HELD);
    theHold.Put(new StateRestore<C, decltype(c->TakeSnapshot())>(c, c->TakeSnapshot()));
}

// ---------------------------------------------------------------- value kinds
using OrvaneSDK::ParamNumbers::HeldFloat;

// What a value of each controller superclass is and how it combines. Held(v): v with every number held at the float
// range (an overflow to infinity becomes the largest float).
struct FloatKind {
    using V = float;
    static constexpr SClass_ID kSuper = CTRL_FLOAT_CLASS_ID;
    static V Identity() { return 0.0f; }
    // The change that takes a to b, applied with Offset.
    static V Diff(const V& a, const V& b) { return b - a; }
    static V Offset(const V& v, const V& d) { return v + d; }
    static V Repeat(const V& d, float n) { return d * n; }
    static V Lerp(const V& a, const V& b, float u) { return a + (b - a) * u; }
    // *val (+)= v for GetValue with CTRL_RELATIVE.
    static void Apply(void* val, const V& v) { *static_cast<float*>(val) += v; }
    // The absolute value that SetValue with CTRL_RELATIVE makes of the current value and *val.
    static V Relative(const V& cur, const void* val) { return cur + *static_cast<const float*>(val); }
    static V FromPtr(const void* val) { return *static_cast<const float*>(val); }
    static void ToPtr(void* val, const V& v) { *static_cast<float*>(val) = v; }
    static bool Finite(const V& v) { return std::isfinite(v); }
    static V Held(const V& v) { return HeldFloat(v); }
};

struct Point3Kind {
    using V = Point3;
    static constexpr SClass_ID kSuper = CTRL_POINT3_CLASS_ID;
    static V Identity() { return Point3(0.0f, 0.0f, 0.0f); }
    static V Diff(const V& a, const V& b) { return b - a; }
    static V Offset(const V& v, const V& d) { return v + d; }
    static V Repeat(const V& d, float n) { return d * n; }
    static V Lerp(const V& a, const V& b, float u) { return a + (b - a) * u; }
    static void Apply(void* val, const V& v) { *static_cast<Point3*>(val) += v; }
    static V Relative(const V& cur, const void* val) { return cur + *static_cast<const Point3*>(val); }
    static V FromPtr(const void* val) { return *static_cast<const Point3*>(val); }
    static void ToPtr(void* val, const V& v) { *static_cast<Point3*>(val) = v; }
    static bool Finite(const V& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
    static V Held(const V& v) { return Point3(HeldFloat(v.x), HeldFloat(v.y), HeldFloat(v.z)); }
};

struct PositionKind : Point3Kind {
    static constexpr SClass_ID kSuper = CTRL_POSITION_CLASS_ID;
    // Relative evaluation applies the position to the matrix handed in.
    static void Apply(void* val, const V& v) { static_cast<Matrix3*>(val)->PreTranslate(v); }
};

struct RotationKind {
    using V = Quat;
    static constexpr SClass_ID kSuper = CTRL_ROTATION_CLASS_ID;
    static V Identity() { return Quat(); }
    // D with D * a == b (D applied first).
    static V Diff(const V& a, const V& b) { return Normalize(b * a.Inverse()); }
    static V Offset(const V& v, const V& d) { return Normalize(d * v); }
    static V Repeat(const V& d, float n) {
        Quat dd = Normalize(d);
        if (dd.w < 0.0f) dd = -dd;
        return QExp(QLog(dd) * n);
    }
    static V Lerp(const V& a, const V& b, float u) {
        Quat bb = b;
        bb.MakeClosest(a);
        return Slerp(a, bb, u);
    }
    static void Apply(void* val, const V& v) {
        if (!v.IsIdentity()) PreRotateMatrix(*static_cast<Matrix3*>(val), v);  // the identity changes nothing
    }
    // A relative set hands an angle-axis rotation applied after the current one (in the parent's frame).
    static V Relative(const V& cur, const void* val) {
        return Normalize(cur * Quat(*static_cast<const AngAxis*>(val)));
    }
    static V FromPtr(const void* val) { return Normalize(*static_cast<const Quat*>(val)); }
    static void ToPtr(void* val, const V& v) { *static_cast<Quat*>(val) = v; }
    static bool Finite(const V& v) {
        return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
    }
    static V Held(const V& v) { return v; }  // normalized: within the range
};

struct ScaleKind {
    using V = ScaleValue;
    static constexpr SClass_ID kSuper = CTRL_SCALE_CLASS_ID;
    static V Identity() { return ScaleValue(Point3(1.0f, 1.0f, 1.0f)); }
    static V Diff(const V& a, const V& b) { return ScaleValue(b.s - a.s); }
    static V Offset(const V& v, const V& d) { return ScaleValue(v.s + d.s, v.q); }
    static V Repeat(const V& d, float n) { return ScaleValue(d.s * n); }
    static V Lerp(const V& a, const V& b, float u) {
        if (a.q == b.q) return ScaleValue(a.s + (b.s - a.s) * u, a.q);
        Quat bq = b.q;
        bq.MakeClosest(a.q);
        return ScaleValue(a.s + (b.s - a.s) * u, Slerp(a.q, bq, u));
    }
    static void Apply(void* val, const V& v) {
        Matrix3& m = *static_cast<Matrix3*>(val);
        if (v.q.IsIdentity())
            m.PreScale(v.s, FALSE);  // the stretch along the local axes
        else
            ApplyScaling(m, v);
    }
    // A relative set multiplies the factors (the axis of the current value is kept).
    static V Relative(const V& cur, const void* val) {
        const ScaleValue& d = *static_cast<const ScaleValue*>(val);
        return ScaleValue(Point3(cur.s.x * d.s.x, cur.s.y * d.s.y, cur.s.z * d.s.z), cur.q);
    }
    static V FromPtr(const void* val) { return *static_cast<const ScaleValue*>(val); }
    static void ToPtr(void* val, const V& v) { *static_cast<ScaleValue*>(val) = v; }
    static bool Finite(const V& v) { return Point3Kind::Finite(v.s) && RotationKind::Finite(v.q); }
    static V Held(const V& v) { return ScaleValue(Point3Kind::Held(v.s), v.q); }
};

// ---------------------------------------------------------------- key times of several tracks
// Sorted distinct key times of the given animatables inside range (all when range is FOREVER).
std::vector<TimeValue> UnionKeyTimes(const std::vector<Animatable*>& subs, Interval range = FOREVER);
BOOL NextKeyTimeOf(const std::vector<TimeValue>& times, TimeValue t, DWORD flags, TimeValue& nt);

// A controller whose keys live in its sub-controllers (Euler XYZ, Position/Scale XYZ, PRS, lists): key queries
// answer the union of the sub-controllers' keys and key edits go to each of them.
class CompoundControl : public LockableControl {
public:
    // The controllers key operations go to; `which` is a KEYAT_* filter (0 = all).
    virtual std::vector<Animatable*> KeySubs(DWORD which = 0) = 0;

    BOOL IsLeaf() override { return FALSE; }
    int NumKeys() override;
    TimeValue GetKeyTime(int index) override;
    int GetKeyIndex(TimeValue t) override;
    BOOL GetNextKeyTime(TimeValue t, DWORD flags, TimeValue& nt) override;
    void CopyKeysFromTime(TimeValue src, TimeValue dst, DWORD flags) override;
    void DeleteKeyAtTime(TimeValue t) override;
    BOOL IsKeyAtTime(TimeValue t, DWORD flags) override;
    int GetKeyTimes(Tab<TimeValue>& times, Interval range, DWORD flags) override;
    void AddNewKey(TimeValue t, DWORD flags) override;
    void DeleteKeys(DWORD flags) override;
    void DeleteKeyByIndex(int index) override;
    BOOL IsAnimated() override;
    Interval GetTimeRange(DWORD flags) override;
    void EditTimeRange(Interval range, DWORD flags) override;
    void DeleteTime(Interval iv, DWORD flags) override;
    void ReverseTime(Interval iv, DWORD flags) override;
    void ScaleTime(Interval iv, float s) override;
    void InsertTime(TimeValue ins, TimeValue amount) override;
    BOOL SupportTimeOperations() override { return TRUE; }
    void MapKeys(TimeMap* map, DWORD flags) override;
    int NumSelKeys() override;
    void SelectKeys(TrackHitTab& sel, DWORD flags) override;
    int GetORT(int type) override;
    void SetORT(int ort, int type) override;
    void EnableORTs(BOOL enable) override;
    void CommitValue(TimeValue t) override;
    void RestoreValue(TimeValue t) override;
};

// ---------------------------------------------------------------- drawing of held controllers
// A controller that holds others (PRS, lists) draws nothing of its own: what its sub-controllers draw in the
// viewports (a constraint's view line) and the boxes they take are theirs. The answer of the drawing is the largest
// of theirs; the box grows by each of theirs.
int DisplaySubControls(const std::vector<Animatable*>& subs, TimeValue t, INode* inode, ViewExp* vpt, int flags);
void SubControlsWorldBoundBox(const std::vector<Animatable*>& subs, TimeValue t, INode* inode, ViewExp* vpt,
                              Box3& box);

// ---------------------------------------------------------------- class descriptors
// The descriptor of a stock controller class.
template <class T>
class StockDesc : public ClassDesc2 {
public:
    StockDesc(const MCHAR* name, SClass_ID sclass, Class_ID cid) : name(name), sclass(sclass), cid(cid) {}
    int IsPublic() override { return 1; }
    Animatable* Create(BOOL loading) override { return new T(loading != FALSE); }
    const MCHAR* ClassName() override { return name; }
    SClass_ID SuperClassID() override { return sclass; }
    Class_ID ClassID() override { return cid; }
    const MCHAR* Category() override { return L"Standard"; }
    const MCHAR* InternalName() override { return name; }

private:
    const MCHAR* name;
    SClass_ID sclass;
    Class_ID cid;
};

// Creates a controller of a stock class (superclass, class id) through the class directory; null when none.
Control* NewStockController(SClass_ID sclass, const Class_ID& cid);
// A new default float controller holding v (no keys).
Control* NewFloatHolding(float v);

// ---------------------------------------------------------------- runs of keys (orvane/keyrun.h)
// True when count >= 0 and times (may be null for 0) are strictly increasing.
bool StrictlyIncreasing(const TimeValue* times, int count);
// True when every non-null controller of subs has a run writer.
bool AllRunWriters(Control* const* subs, int n);

// The host's animate mode. The scene's core interface keeps it in time; until then the controller code reads it
// here only.
inline bool AnimateModeOn() { return Animating() != FALSE; }

}  // namespace ctrl
