// The static value controllers: one constant value per track type, no keys. StaticFloat is here together with the
// family's shared frame (StaticControl), which StaticPosition, StaticRotation, StaticScale and StaticTransform use:
//
// - the value is the same at every time; it changes only through SetValue (refused while locked), the rollup,
//   undo and redo, Copy and loading;
// - one undo record per hold (the held flag A_HELD): however many changes a hold gathers, undo goes back to the
//   value from before the first of them;
// - files: chunk 0x0000 the value (little-endian 32-bit floats), chunk 0x0001 the lock byte;
// - a rollup of plain Qt widgets opened by BeginEditParams, closed by EndEditParams (staticrollups.h).
#pragma once

#include <orvane/classdesc.h>
#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/iosave.h>

#include <cmath>
#include <cstdint>
#include <cstring>

class StaticRollupBase;

namespace Veltrik {

// What the controllers ask of their rollups (staticrollups.cpp), kept apart from Qt.
void AddStaticRollupPage(IObjParam* ip, StaticRollupBase* rollup, UINT titleStringId);
void CloseStaticRollup(IObjParam* ip, StaticRollupBase*& rollup);
void UpdateStaticRollup(StaticRollupBase* rollup);
// The controller is going: the rollup lets go of it.
void DetachStaticRollup(StaticRollupBase* rollup);
// A text of the string table, copied out of its shared buffer.
WStr StaticText(UINT id);

inline constexpr USHORT kStaticValueChunk = 0x0000;
inline constexpr USHORT kStaticLockChunk = 0x0001;

// The byte layout of each value type in the files.
template <class V>
struct StaticTraits;

namespace detail {
inline bool AllFinite(const float* f, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(f[i]))
            return false;
    return true;
}
}  // namespace detail

template <>
struct StaticTraits<float> {
    static constexpr ULONG kBytes = 4;
    static float Default() { return 0.0f; }
    static void Pack(const float& v, float* f) { f[0] = v; }
    static void Unpack(const float* f, float& v) { v = f[0]; }
    static bool Finite(const float& v) { return std::isfinite(v); }
};

template <>
struct StaticTraits<Point3> {
    static constexpr ULONG kBytes = 12;
    static Point3 Default() { return Point3(0.0f, 0.0f, 0.0f); }
    static void Pack(const Point3& v, float* f)
    {
        f[0] = v.x;
        f[1] = v.y;
        f[2] = v.z;
    }
    static void Unpack(const float* f, Point3& v) { v = Point3(f[0], f[1], f[2]); }
    static bool Finite(const Point3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
};

template <>
struct StaticTraits<Quat> {
    static constexpr ULONG kBytes = 16;
    static Quat Default() { return Quat(); }
    static void Pack(const Quat& v, float* f)
    {
        for (int i = 0; i < 4; ++i)
            f[i] = v[i];
    }
    static void Unpack(const float* f, Quat& v) { v = Quat(f[0], f[1], f[2], f[3]); }
    static bool Finite(const Quat& v) { return detail::AllFinite(v.data(), 4); }
};

template <>
struct StaticTraits<ScaleValue> {
    static constexpr ULONG kBytes = 28;
    static ScaleValue Default() { return ScaleValue(Point3(1.0f, 1.0f, 1.0f), Quat()); }
    static void Pack(const ScaleValue& v, float* f)
    {
        StaticTraits<Point3>::Pack(v.s, f);
        StaticTraits<Quat>::Pack(v.q, f + 3);
    }
    static void Unpack(const float* f, ScaleValue& v)
    {
        StaticTraits<Point3>::Unpack(f, v.s);
        StaticTraits<Quat>::Unpack(f + 3, v.q);
    }
    static bool Finite(const ScaleValue& v) { return StaticTraits<Point3>::Finite(v.s) && StaticTraits<Quat>::Finite(v.q); }
};

// The twelve floats of the rows, then the matrix's flags word.
template <>
struct StaticTraits<Matrix3> {
    static constexpr ULONG kBytes = 52;
    static Matrix3 Default() { return Matrix3(); }
    static void Pack(const Matrix3& v, float* f)
    {
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 3; ++k)
                f[r * 3 + k] = v[r][k];
        const std::uint32_t flags = v.GetIdentFlags();
        std::memcpy(f + 12, &flags, sizeof(flags));
    }
    static void Unpack(const float* f, Matrix3& v)
    {
        for (int r = 0; r < 4; ++r)
            v[r] = Point3(f[r * 3], f[r * 3 + 1], f[r * 3 + 2]);
        std::uint32_t flags = 0;
        std::memcpy(&flags, f + 12, sizeof(flags));
        v.SetIdentFlags(flags);
    }
    static bool Finite(const Matrix3& v)
    {
        for (int r = 0; r < 4; ++r)
            if (!StaticTraits<Point3>::Finite(v[r]))
                return false;
        return true;
    }
};

}  // namespace Veltrik

// Told by a rollup that it is going, so that its controller forgets it.
class StaticRollupOwner {
public:
    virtual ~StaticRollupOwner() = default;
    virtual void RollupClosing(StaticRollupBase* rollup) = 0;
};

// The undo record of a static controller: the value from before the hold's first change, and the value undo
// replaced (for redo).
template <class C, class V>
class StaticRestore : public RestoreObj {
public:
    explicit StaticRestore(C* c) : ctrl(c), undoValue(c->GetStaticValue()), redoValue(undoValue) { KeepAlive(c); }
    void Restore(int isUndo) override
    {
        if (isUndo)
            redoValue = ctrl->GetStaticValue();
        ctrl->RestoreStaticValue(undoValue);
    }
    void Redo() override { ctrl->RestoreStaticValue(redoValue); }
    int Size() override { return 2 * static_cast<int>(Veltrik::StaticTraits<V>::kBytes); }
    void EndHold() override { ctrl->ClearAFlag(A_HELD); }

private:
    C* ctrl;
    V undoValue;
    V redoValue;
};

// The family's frame. Derived gives kSuperClass, kClassID, kNameStringId, the value arithmetic
// (GetValueLocalTime, SetValueLocalTime, the temporary values) and CreateRollup.
template <class Derived, class V>
class StaticControl : public LockableStdControl, public StaticRollupOwner {
public:
    using Value = V;
    using Traits = Veltrik::StaticTraits<V>;

    StaticControl() : value(Traits::Default()) {}
    ~StaticControl() override { Veltrik::DetachStaticRollup(rollup); }

    // ---- identity
    void DeleteThis() override { delete this; }
    void GetClassName(WStr& s) override { s = Veltrik::StaticText(Derived::kNameStringId); }
    SClass_ID SuperClassID() override { return Derived::kSuperClass; }
    Class_ID ClassID() override { return Derived::kClassID; }

    // ---- editing
    void BeginEditParams(IObjParam* panel, ULONG flags, Animatable* prev = nullptr) override
    {
        if (rollup)
            Veltrik::CloseStaticRollup(ip, rollup);
        ip = panel;
        static_cast<Derived*>(this)->PrepareRollup();
        rollup = static_cast<Derived*>(this)->CreateRollup();
        Veltrik::AddStaticRollupPage(ip, rollup, Derived::kNameStringId);
    }
    void EndEditParams(IObjParam* panel, ULONG flags, Animatable* next = nullptr) override
    {
        if (rollup)
            Veltrik::CloseStaticRollup(panel ? panel : ip, rollup);
        ip = nullptr;
        static_cast<Derived*>(this)->RollupClosed();
    }
    void RollupClosing(StaticRollupBase* r) override
    {
        if (rollup == r)
            rollup = nullptr;
    }
    StaticRollupBase* Rollup() const { return rollup; }

    // ---- structure: no references, no sub-animatables, no blocks
    int NumRefs() override { return 0; }
    RefTargetHandle GetReference(int) override { return nullptr; }
    void SetReference(int, RefTargetHandle) override {}
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override
    {
        return REF_SUCCEED;
    }

    // ---- Control
    BOOL IsLeaf() override { return TRUE; }
    BOOL IsKeyable() override { return FALSE; }
    BOOL IsReplaceable() override { return GetLocked(true) ? FALSE : TRUE; }
    BOOL CanApplyEaseMultCurves() override { return GetLocked(true) ? FALSE : TRUE; }
    BOOL ChangeParents(TimeValue, const Matrix3&, const Matrix3&, const Matrix3&) override { return FALSE; }
    BOOL InheritsParentTransform() override { return TRUE; }
    void CommitValue(TimeValue) override {}
    void RestoreValue(TimeValue) override {}
    // A static track extrapolates to its value.
    void Extrapolate(Interval, TimeValue t, void* val, Interval& valid, int) override
    {
        static_cast<Derived*>(this)->GetValueLocalTime(t, val, valid, CTRL_ABSOLUTE);
    }

    // Takes the other controller's value at the current time, and its lock when it has one. Only a controller of
    // the same kind gives a value of this type.
    void Copy(Control* from) override
    {
        if (!from || from == this || from->SuperClassID() != SuperClassID())
            return;
        V v = Traits::Default();
        Interval iv = FOREVER;
        from->GetValue(GetCOREInterface()->GetTime(), &v, iv, CTRL_ABSOLUTE);
        if (Traits::Finite(v))
            value = v;
        if (ILockedTrack* lt = GetLockedTrackInterface(from))
            mLocked = lt->GetLocked(true);
    }

    RefTargetHandle Clone(RemapDir& remap) override
    {
        auto* c = new Derived(FALSE);
        c->value = value;
        c->mLocked = mLocked;
        CloneControl(c, remap);
        BaseClone(this, c, remap);
        return c;
    }

    // ---- files
    IOResult Save(ISave* isave) override
    {
        if (!isave)
            return IO_ERROR;
        float f[Traits::kBytes / 4];
        Traits::Pack(value, f);
        ULONG nb = 0;
        isave->BeginChunk(Veltrik::kStaticValueChunk);
        IOResult r = isave->Write(f, Traits::kBytes, &nb);
        isave->EndChunk();
        if (r != IO_OK)
            return r;
        const std::uint8_t lock = mLocked ? 1 : 0;
        isave->BeginChunk(Veltrik::kStaticLockChunk);
        r = isave->Write(&lock, 1, &nb);
        isave->EndChunk();
        return r;
    }
    IOResult Load(ILoad* iload) override
    {
        if (!iload)
            return IO_ERROR;
        IOResult res;
        ULONG nb = 0;
        while ((res = iload->OpenChunk()) == IO_OK) {
            const USHORT id = iload->CurChunkID();
            if (id == Veltrik::kStaticValueChunk) {
                float f[Traits::kBytes / 4];
                if (iload->Read(f, Traits::kBytes, &nb) != IO_OK)
                    return IO_ERROR;
                V v = Traits::Default();
                Traits::Unpack(f, v);
                // A value that is not a number is damaged data.
                if (!Traits::Finite(v))
                    return IO_ERROR;
                value = v;
            } else if (id == Veltrik::kStaticLockChunk) {
                std::uint8_t lock = 0;
                if (iload->Read(&lock, 1, &nb) != IO_OK)
                    return IO_ERROR;
                mLocked = lock != 0;
            }
            if (iload->CloseChunk() != IO_OK)
                return IO_ERROR;
        }
        return res == IO_END ? IO_OK : res;
    }

    // ---- own
    const V& GetStaticValue() const { return value; }
    // Sets the value (with an undo record when hold is TRUE), notifies and refreshes the rollup. No lock test: the
    // rollup edits a locked controller too.
    void SetStaticValue(const V& v, BOOL hold)
    {
        if (hold)
            HoldRestore();
        value = v;
        NotifyChange();
        UpdateRollup();
    }
    // One record per hold.
    void HoldRestore()
    {
        if (theHold.Holding() && !TestAFlag(A_HELD)) {
            theHold.Put(new StaticRestore<Derived, V>(static_cast<Derived*>(this)));
            SetAFlag(A_HELD);
        }
    }
    // What undo and redo put back.
    void RestoreStaticValue(const V& v)
    {
        value = v;
        NotifyChange();
        UpdateRollup();
    }
    void UpdateRollup() { Veltrik::UpdateStaticRollup(rollup); }

    // Hooks of the rollup's life (StaticFloat finds its owner's dimension).
    void PrepareRollup() {}
    void RollupClosed() {}

protected:
    void NotifyChange() { NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE, NOTIFY_ALL, TRUE); }

    V value;
    StaticRollupBase* rollup = nullptr;
    IObjParam* ip = nullptr;
};

// ---------------------------------------------------------------- StaticFloat
inline constexpr Class_ID STATICFLOAT_CLASS_ID(0x45596D56, 0x1E847B36);

class StaticFloat : public StaticControl<StaticFloat, float> {
public:
    static constexpr SClass_ID kSuperClass = CTRL_FLOAT_CLASS_ID;
    static constexpr Class_ID kClassID = STATICFLOAT_CLASS_ID;
    static constexpr UINT kNameStringId = 1;

    explicit StaticFloat(BOOL loading = FALSE) {}

    void GetValueLocalTime(TimeValue t, void* val, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE) override;
    void SetValueLocalTime(TimeValue t, void* val, int commit = 1, GetSetMethod method = CTRL_ABSOLUTE) override;
    void* CreateTempValue() override;
    void DeleteTempValue(void* val) override;
    void ApplyValue(void* val, void* delta) override;
    void MultiplyValue(void* val, float m) override;

    // The dimension under which the owner of this track shows it (found when the rollup opens), or null.
    ParamDimension* GetDimension() const { return dim; }
    // Looks through the dependents' sub-animatables for this track and asks the first owner found for its
    // dimension.
    ParamDimension* FindParamDimension();

    StaticRollupBase* CreateRollup();
    void PrepareRollup() { dim = FindParamDimension(); }
    void RollupClosed() { dim = nullptr; }

private:
    ParamDimension* dim = nullptr;
};

using StaticFloatRestore = StaticRestore<StaticFloat, float>;

ClassDesc2* GetStaticFloatDesc();
