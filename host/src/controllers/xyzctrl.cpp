// Controllers made of three float tracks: Euler XYZ rotation (with its Euler order), Position XYZ and Scale XYZ.
#include "ctrlcommon.h"

#include <orvane/keyrun.h>
#include <orvane/tracklimits.h>

namespace ctrl {
namespace {

// ---------------------------------------------------------------- the shared base
// Three float sub-controllers X, Y, Z as references 0, 1, 2 and sub-animatables 0, 1, 2.
class ThreeFloatControl : public CompoundControl {
public:
    // initial is the value that leaves a transform unchanged: 0 for rotation and position, 1 for
    // scale. While loading, the slots stay null for the loader or CloneInto to fill.
    explicit ThreeFloatControl(bool loading, float initial) {
        if (loading) return;
        OrvaneSDK::HoldSuspend suspend;
        for (int i = 0; i < 3; ++i) ReplaceReference(i, NewFloatHolding(initial));
    }
    // Runs after the derived destructors but while sub and this class's reference methods still
    // exist, which dropping the references needs.
    ~ThreeFloatControl() override { DeleteAllRefsFromMe(); }

    void DeleteThis() override { delete this; }
    int NumRefs() override { return 3; }
    RefTargetHandle GetReference(int i) override { return i >= 0 && i < 3 ? sub[i] : nullptr; }
    void SetReference(int i, RefTargetHandle t) override {
        if (i >= 0 && i < 3) sub[i] = dynamic_cast<Control*>(t);
    }
    SClass_ID LoadedRefSuperClass(int i) override { return i >= 0 && i < 3 ? CTRL_FLOAT_CLASS_ID : 0; }
    int ReferenceSlotIndex(const RefTargetHandle* slot) override { return -1; }
    // The part mask is left as it came; when this controller sits in a PRSControl, that one adds
    // PART_TM.
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override {
        return REF_SUCCEED;
    }

    int NumSubs() override { return 3; }
    Animatable* SubAnim(int i) override { return GetReference(i); }
    int SubNumToRefNum(int i) override { return i >= 0 && i < 3 ? i : -1; }
    BOOL CanAssignController(int i) override { return i >= 0 && i < 3 ? TRUE : FALSE; }
    BOOL AssignController(Animatable* control, int i) override {
        auto* c = dynamic_cast<Control*>(control);
        if (!c || i < 0 || i >= 3 || c->SuperClassID() != CTRL_FLOAT_CLASS_ID) return FALSE;
        // A track already in this slot is within the limit's count, so the test is for new ones.
        // For a controller at depth 1 the slot lies at 2, and a c reaching 3 levels down needs 2 +
        // 3 to be at most kMaxTrackDepth.
        if (c != sub[i] && !OrvaneSDK::TrackNestingFits(this, c)) return FALSE;
        if (ReplaceReference(i, c) != REF_SUCCEED) return FALSE;
        NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
        NotifyDependents(FOREVER, PART_ALL, REFMSG_SUBANIM_STRUCTURE_CHANGED);
        return TRUE;
    }

    Control* GetXController() override { return sub[0]; }
    Control* GetYController() override { return sub[1]; }
    Control* GetZController() override { return sub[2]; }
    // The mask is ignored: the tracks here are X, Y and Z of one value, not position, rotation and
    // scale.
    std::vector<Animatable*> KeySubs(DWORD) override { return {sub[0], sub[1], sub[2]}; }

    IOResult Save(ISave* isave) override { return SaveBase(isave, this, this); }
    IOResult Load(ILoad* iload) override {
        // LoadOwn is the hook for a derived class's own chunks; a false from it is passed back to
        // LoadChunks as a failed read.
        return LoadChunks(iload, this, this, [this](USHORT id) { return LoadOwn(id); }) ? IO_OK : IO_ERROR;
    }
    virtual bool LoadOwn(USHORT) { return true; }

protected:
    // The three track values at t (0 for a missing track).
    void Tracks(TimeValue t, float v[3], Interval& valid) {
        for (int i = 0; i < 3; ++i) {
            v[i] = 0.0f;
            if (sub[i]) sub[i]->GetValue(t, &v[i], valid, CTRL_ABSOLUTE);
        }
    }
    void SetTracks(TimeValue t, const float v[3], int commit) {
        for (int i = 0; i < 3; ++i) {
            // Each track is judged alone: for (1, NaN, 3) X and Z are written and Y keeps its
            // value. Callers that want all or nothing have to test before this.
            if (!sub[i] || !std::isfinite(v[i])) continue;
            float x = v[i];
            sub[i]->SetValue(t, &x, commit, CTRL_ABSOLUTE);
        }
    }
    // The clone's tracks and the bases' state; answers c.
    ThreeFloatControl* CloneInto(ThreeFloatControl* c, RemapDir& remap) {
        // c must be newly made with loading true, so that its slots are empty and no default
        // tracks are made for nothing.
        for (int i = 0; i < 3; ++i) c->ReplaceReference(i, remap.CloneRef(sub[i]));
        c->mLocked = mLocked;
        CloneControl(c, remap);
        BaseClone(this, c, remap);
        return c;
    }
    // Takes over the tracks of another three-track controller (copies of them), or else the value of `from`.
    bool CopyTracks(Control* from) {
        auto* other = dynamic_cast<ThreeFloatControl*>(from);
        // The class must match too, as the cast alone would let Scale XYZ tracks into a Position
        // XYZ. EulerXYZControl::Copy also relies on this test for its static_cast.
        if (!other || other->ClassID() != ClassID()) return false;
        for (int i = 0; i < 3; ++i) {
            if (!other->sub[i]) continue;
            // The same class copies into the track in place; another class, or an empty slot, gets
            // a clone, so the two controllers do not share a track.
            if (sub[i] && sub[i]->ClassID() == other->sub[i]->ClassID()) {
                sub[i]->Copy(other->sub[i]);
            } else {
                DefaultRemapDir remap;
                ReplaceReference(i, remap.CloneRef(other->sub[i]));
                remap.Backpatch();
            }
        }
        return true;
    }
    // Copy: takes over the tracks of `from` (afterTracks then runs), or else its values as V, set absolute. Nothing
    // for itself, a locked track or a controller of another superclass than sclass.
    template <class V, class AfterTracks>
    void CopyFrom(Control* from, SClass_ID sclass, AfterTracks afterTracks) {
        if (!from || from == this || GetLocked(true) || from->SuperClassID() != sclass) return;
        if (CopyTracks(from)) {
            afterTracks();
        } else {
            CopyValues<V>(from, [this](TimeValue t, const V& value) {
                // SetValue takes a non-const pointer, so the value is copied first.
                V v = value;
                SetValue(t, &v, 1, CTRL_ABSOLUTE);
            });
        }
        NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    }
    template <class V>
    void CopyFrom(Control* from, SClass_ID sclass) {
        CopyFrom<V>(from, sclass, [] {});
    }
    // The value of `from` at each of its key times (keyed) and at time 0.
    template <class V, class SetFn>
    void CopyValues(Control* from, SetFn set) {
        Interval iv = FOREVER;
        V v{};
        // V has to be the type that the superclass of from writes for an absolute value, since it
        // goes through a void*; CopyFrom tests the superclass before coming here.
        from->GetValue(0, &v, iv, CTRL_ABSOLUTE);
        {
            // The value at time 0 is set first with animate mode off and is all that a source
            // without keys gives. The block ends this scope before the one below turns animate
            // mode on, where the values at the source's key times become keys.
            OrvaneSDK::AnimateScope off(false);
            set(0, v);
        }
        Tab<TimeValue> times;
        from->GetKeyTimes(times, FOREVER, 0);
        OrvaneSDK::AnimateScope on(true);
        for (int i = 0; i < times.Count(); ++i) {
            // A fresh interval for each key, so that the validity found at one time does not carry
            // over to the next.
            Interval kiv = FOREVER;
            from->GetValue(times[i], &v, kiv, CTRL_ABSOLUTE);
            set(times[i], v);
        }
    }

    Control* sub[3] = {nullptr, nullptr, nullptr};
};

// ---------------------------------------------------------------- Euler XYZ
const wchar_t* const kEulerName = L"Euler XYZ";

class EulerXYZControl : public ThreeFloatControl, public IEulerControl, public IKeyRun {
public:
    explicit EulerXYZControl(bool loading) : ThreeFloatControl(loading, 0.0f) {}

    void GetClassName(WStr& s) override { s = kEulerName; }
    Class_ID ClassID() override { return EULER_XYZ_CLASS_ID; }
    SClass_ID SuperClassID() override { return CTRL_ROTATION_CLASS_ID; }
    using ThreeFloatControl::GetInterface;
    void* GetInterface(ULONG id) override {
        // Each interface is a base of its own at a different address, so the cast must name the
        // right one before the pointer turns into void*.
        if (id == I_EULERCTRL) return static_cast<IEulerControl*>(this);
        if (id == I_KEYRUN) return static_cast<IKeyRun*>(this);
        return ThreeFloatControl::GetInterface(id);
    }
    WStr SubAnimName(int i) override {
        static const wchar_t* names[3] = {L"X Rotation", L"Y Rotation", L"Z Rotation"};
        return i >= 0 && i < 3 ? WStr(names[i]) : WStr();
    }
    ParamDimension* GetParamDimension(int) override { return stdAngleDim; }

    // ---- Euler order: the angles stay, so the rotation they make changes with the order.
    int GetOrder() override { return order; }
    void SetOrder(int newOrder) override {
        if (newOrder < 0 || newOrder >= EULERTYPE_COUNT || newOrder == order) return;
        // Must come before the assignment, so that the state held is the old order.
        HoldState(this);
        order = newOrder;
        NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
        NotifyDependents(FOREVER, PART_ALL, REFMSG_SUBANIM_STRUCTURE_CHANGED);
    }
    int TakeSnapshot() { return order; }
    // Puts an order from TakeSnapshot back, without SetOrder's range test, hold or notifications.
    void ApplySnapshot(int o) { order = o; }

    // The angles in the order's positions: for the orders of three different axes each position takes the track
    // of its axis; the orders that repeat an axis (XYX, YZY, ZXZ) take the X, Y and Z tracks in turn.
    void Angles(TimeValue t, float ang[3], Interval& valid) {
        float v[3];
        Tracks(t, v, valid);
        int axes[3];
        GetEulerOrderAxes(order, axes);
        // With axes {2, 0, 1} and tracks X = 0.1, Y = 0.2, Z = 0.3, ang becomes 0.3, 0.1, 0.2.
        for (int k = 0; k < 3; ++k) ang[k] = order >= EULERTYPE_XYX ? v[k] : v[axes[k]];
    }
    void SetAngles(TimeValue t, const float ang[3], int commit) {
        float v[3];
        int axes[3];
        GetEulerOrderAxes(order, axes);
        // The reverse of Angles, and the two must stay in step: with axes {2, 0, 1}, angles 0.3,
        // 0.1, 0.2 go back to X = 0.1, Y = 0.2, Z = 0.3. All of v gets filled, because these
        // orders name three different axes.
        for (int k = 0; k < 3; ++k) (order >= EULERTYPE_XYX ? v[k] : v[axes[k]]) = ang[k];
        SetTracks(t, v, commit);
    }

    void GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method) override {
        if (!val) return;
        float ang[3];
        Angles(t, ang, valid);
        Quat q;  // no turn at all is the identity, without the trigonometry
        if (ang[0] != 0.0f || ang[1] != 0.0f || ang[2] != 0.0f)
            EulerToQuat(ang, q, order);
        // The method also decides what val points to: a Matrix3 to turn when relative, a Quat to
        // fill when absolute.
        if (method == CTRL_RELATIVE) {
            if (!q.IsIdentity()) PreRotateMatrix(*static_cast<Matrix3*>(val), q);
        } else {
            *static_cast<Quat*>(val) = q;
        }
    }

    void SetValue(TimeValue t, void* val, int commit, GetSetMethod method) override {
        if (!val || GetLocked(true)) return;
        Interval iv = FOREVER;
        float ang[3];
        // The current angles serve twice: a relative change starts from the rotation they make,
        // and the new angles are chosen close to them.
        Angles(t, ang, iv);
        Quat q = RotationKind::FromPtr(val);
        if (method == CTRL_RELATIVE) {
            Quat cur;
            EulerToQuat(ang, cur, order);
            q = RotationKind::Relative(cur, val);
        }
        // Tested before the conversion, so a bad rotation leaves all three tracks alone.
        if (!RotationKind::Finite(q)) return;
        // The angles closest to the current ones, so that tracks do not jump by whole turns.
        ContinuousQuatToEuler(q, ang, order);
        // With the X track at 350 degrees, a rotation of 10 degrees about X is stored as 370, so
        // the track goes on by 20 and not back by 340.
        SetAngles(t, ang, commit);
    }

    // A run of rotations (orvane/keyrun.h): each one's angles lie closest to those of the key before it (the
    // first's to the tracks' angles at its time), and each angle track takes its run at once.
    bool SetKeyRun(const TimeValue* times, const void* values, int count) override {
        if (!StrictlyIncreasing(times, count) || (count > 0 && !values)) return false;
        if (count == 0 || GetLocked(true)) return true;
        const Quat* qs = static_cast<const Quat*>(values);
        // If a track cannot take a run, each key goes through SetValue with animate mode on, which
        // reads the tracks' angles at that time as its reference.
        if (!AllRunWriters(sub, 3)) {
            OrvaneSDK::AnimateScope on(true);
            for (int i = 0; i < count; ++i) {
                Quat q = qs[i];
                SetValue(times[i], &q, 1, CTRL_ABSOLUTE);
            }
            return true;
        }
        std::vector<TimeValue> kt;
        std::vector<float> tracks[3];
        kt.reserve(static_cast<size_t>(count));
        for (auto& tr : tracks) tr.reserve(static_cast<size_t>(count));
        int axes[3];
        GetEulerOrderAxes(order, axes);
        float ang[3];
        for (int i = 0; i < count; ++i) {
            const Quat q = RotationKind::FromPtr(&qs[i]);
            // Skipped before ang is touched, so the next good key is still matched to the last
            // good one.
            if (!RotationKind::Finite(q)) continue;
            // Tests kt and not i == 0, because the first rotations may have been skipped; ang must
            // be filled before its first use. From tracks at 0, X rotations of 120, 240 and 360
            // degrees are stored as just that, with no jump back.
            if (kt.empty()) {
                Interval iv = FOREVER;
                Angles(times[i], ang, iv);
            }
            ContinuousQuatToEuler(q, ang, order);  // ang stays the reference of the next key
            kt.push_back(times[i]);
            // The same mapping as in SetAngles: the angle at position k goes to the track of its
            // axis, or to track k when the order repeats an axis.
            for (int k = 0; k < 3; ++k) tracks[order >= EULERTYPE_XYX ? k : axes[k]].push_back(ang[k]);
        }
        for (int i = 0; i < 3; ++i)
            if (sub[i]) OrvaneSDK::SetKeyRun(sub[i], kt.data(), tracks[i].data(), static_cast<int>(kt.size()));
        return true;
    }

    void Copy(Control* from) override {
        // The order is taken over along with the tracks, as the same angles in another order make
        // another rotation. When values are copied instead, they are turned into angles of this
        // controller's own order, which stays.
        CopyFrom<Quat>(from, CTRL_ROTATION_CLASS_ID,
                       [this, from] { SetOrder(static_cast<EulerXYZControl*>(from)->order); });
    }

    RefTargetHandle Clone(RemapDir& remap) override {
        auto* c = new EulerXYZControl(true);
        // Set directly: a new clone has no dependents to notify, and its angles need the source's
        // order to make the same rotation.
        c->order = order;
        CloneInto(c, remap);
        return c;
    }

    // Save and Load must agree on this id; with another one, the order in existing files would be
    // passed over and stay XYZ.
    static constexpr USHORT kOrderChunk = 0x0100;
    IOResult Save(ISave* isave) override {
        IOResult r = ThreeFloatControl::Save(isave);
        if (r != IO_OK) return r;
        // A fixed 32-bit type, so the chunk's size does not depend on the platform's int.
        const std::int32_t o = order;
        return WriteValue(isave, kOrderChunk, o);
    }
    bool LoadOwn(USHORT id) override { return true; }
    IOResult Load(ILoad* iload) override {
        return LoadChunks(iload, this, this,
                          [&](USHORT id) {
                              // Chunks with other ids are passed over without failing the load,
                              // and a file without this chunk keeps the default order. A failed
                              // read does fail it.
                              if (id != kOrderChunk) return true;
                              std::int32_t o = 0;
                              if (!ReadValue(iload, o)) return false;
                              // An order outside 0-8 in a file is read as XYZ.
                              order = o >= 0 && o < EULERTYPE_COUNT ? o : EULERTYPE_XYZ;
                              return true;
                          })
                   ? IO_OK
                   : IO_ERROR;
    }

private:
    // Stays within 0 to EULERTYPE_COUNT - 1: SetOrder ignores other values and Load replaces them
    // with XYZ.
    int order = EULERTYPE_XYZ;
};

// ---------------------------------------------------------------- Position XYZ
const wchar_t* const kPosXYZName = L"Position XYZ";

class PositionXYZControl : public ThreeFloatControl {
public:
    explicit PositionXYZControl(bool loading) : ThreeFloatControl(loading, 0.0f) {}
    void GetClassName(WStr& s) override { s = kPosXYZName; }
    Class_ID ClassID() override { return IPOS_CONTROL_CLASS_ID; }
    SClass_ID SuperClassID() override { return CTRL_POSITION_CLASS_ID; }
    WStr SubAnimName(int i) override {
        static const wchar_t* names[3] = {L"X Position", L"Y Position", L"Z Position"};
        return i >= 0 && i < 3 ? WStr(names[i]) : WStr();
    }
    ParamDimension* GetParamDimension(int) override { return stdWorldDim; }

    void GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method) override {
        if (!val) return;
        float v[3];
        Tracks(t, v, valid);
        const Point3 p(v[0], v[1], v[2]);
        if (method == CTRL_RELATIVE)
            static_cast<Matrix3*>(val)->PreTranslate(p);
        else
            *static_cast<Point3*>(val) = p;
    }
    void SetValue(TimeValue t, void* val, int commit, GetSetMethod method) override {
        if (!val || GetLocked(true)) return;
        Interval iv = FOREVER;
        float v[3];
        Tracks(t, v, iv);
        const Point3 cur(v[0], v[1], v[2]);
        // Relative adds to the tracks' value at t: (1, 2, 3) changed by (0, 0, 5) gives (1, 2, 8).
        // All three tracks are then written, X and Y with the values they had.
        const Point3 p = method == CTRL_RELATIVE ? cur + *static_cast<Point3*>(val) : *static_cast<Point3*>(val);
        const float nv[3] = {p.x, p.y, p.z};
        SetTracks(t, nv, commit);
    }
    void Copy(Control* from) override { CopyFrom<Point3>(from, CTRL_POSITION_CLASS_ID); }
    RefTargetHandle Clone(RemapDir& remap) override { return CloneInto(new PositionXYZControl(true), remap); }
};

// ---------------------------------------------------------------- Scale XYZ
const wchar_t* const kScaleXYZName = L"Scale XYZ";

class ScaleXYZControl : public ThreeFloatControl {
public:
    explicit ScaleXYZControl(bool loading) : ThreeFloatControl(loading, 1.0f) {}
    void GetClassName(WStr& s) override { s = kScaleXYZName; }
    Class_ID ClassID() override { return ISCALE_CONTROL_CLASS_ID; }
    SClass_ID SuperClassID() override { return CTRL_SCALE_CLASS_ID; }
    WStr SubAnimName(int i) override {
        static const wchar_t* names[3] = {L"X Scale", L"Y Scale", L"Z Scale"};
        return i >= 0 && i < 3 ? WStr(names[i]) : WStr();
    }
    ParamDimension* GetParamDimension(int) override { return stdPercentDim; }

    void GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method) override {
        if (!val) return;
        float v[3];
        Tracks(t, v, valid);
        // Built from the factors alone, so the scale acts along the node's local axes.
        const ScaleValue s(Point3(v[0], v[1], v[2]));
        if (method == CTRL_RELATIVE)
            ApplyScaling(*static_cast<Matrix3*>(val), s);
        else
            *static_cast<ScaleValue*>(val) = s;
    }
    void SetValue(TimeValue t, void* val, int commit, GetSetMethod method) override {
        if (!val || GetLocked(true)) return;
        Interval iv = FOREVER;
        float v[3];
        Tracks(t, v, iv);
        const ScaleValue cur(Point3(v[0], v[1], v[2]));
        const ScaleValue s = method == CTRL_RELATIVE ? ScaleKind::Relative(cur, val) : *static_cast<ScaleValue*>(val);
        // The three tracks have room for the factors but not for the axes a ScaleValue can carry,
        // so those are not stored.
        const float nv[3] = {s.s.x, s.s.y, s.s.z};
        SetTracks(t, nv, commit);
    }
    // From another class of scale controller the copy goes through ScaleValue, so its factors
    // arrive and its scale axes do not.
    void Copy(Control* from) override { CopyFrom<ScaleValue>(from, CTRL_SCALE_CLASS_ID); }
    RefTargetHandle Clone(RemapDir& remap) override { return CloneInto(new ScaleXYZControl(true), remap); }
};

template <class T>
ClassDesc* Desc(const wchar_t* name, SClass_ID sclass, const Class_ID& cid) {
    // Each class T has its own static, built from the arguments of the first call; later calls
    // return the same object. The ids passed in must match what T's SuperClassID and ClassID
    // answer.
    static StockDesc<T> desc(name, sclass, cid);
    return &desc;
}
ClassDesc* EulerDesc() { return Desc<EulerXYZControl>(kEulerName, CTRL_ROTATION_CLASS_ID, EULER_XYZ_CLASS_ID); }
ClassDesc* PosXYZDesc() {
    return Desc<PositionXYZControl>(kPosXYZName, CTRL_POSITION_CLASS_ID, IPOS_CONTROL_CLASS_ID);
}
ClassDesc* ScaleXYZDesc() { return Desc<ScaleXYZControl>(kScaleXYZName, CTRL_SCALE_CLASS_ID, ISCALE_CONTROL_CLASS_ID); }

OrvaneSDK::HostClassRegistration regEuler(&EulerDesc);
OrvaneSDK::HostClassRegistration regPosXYZ(&PosXYZDesc);
OrvaneSDK::HostClassRegistration regScaleXYZ(&ScaleXYZDesc);

}  // namespace
}  // namespace ctrl
