// RotationXYZ: values, incremental rotations, merged keys, copying, cloning, files and the track-bar filter.
// The IK answers are in rotationxyzik.cpp, the rollup side in rotationxyzrollup.cpp.
#include "controllers/rotationxyz.h"

#include "registry.h"
#include "stringtable.h"

#include <orvane/core.h>
#include <orvane/euler.h>
#include <orvane/iosave.h>
#include <orvane/notify.h>
#include <orvane/trackview.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Axes of the 1st, 2nd and 3rd rotation of each order (0 X, 1 Y, 2 Z).
constexpr int kAxes[9][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1},
                             {2, 1, 0}, {0, 1, 0}, {1, 2, 1}, {2, 0, 2}};
// Orders 0-5: the position at which X, Y and Z stand.
constexpr int kPositionOf[6][3] = {{0, 1, 2}, {0, 2, 1}, {2, 0, 1}, {1, 0, 2}, {1, 2, 0}, {2, 1, 0}};

constexpr float kTwoPi = 6.2831855f;
constexpr float kMaxStep = 2.3561945f;  // 3 pi / 4: the largest piece of an incremental rotation
// The smallest normal float. SetValue compares it exactly, yet it is too small to change the
// length or direction of an axis that carries it.
constexpr float kGimbalMark = 1.1754944e-38f;

constexpr USHORT kJointChunk = 0x1002;
constexpr USHORT kPreferredChunk = 0x0090;
constexpr USHORT kOrderChunk = 0x1003;
constexpr USHORT kLockChunk = 0x2535;

// Applies the turn ahead of the rotations already in m, that is, about m's own axis. SetValue uses
// this to walk from the last rotation of an order back to the first.
void PreRotate(Matrix3& m, int axis, float a)
{
    if (axis == 0)
        m.PreRotateX(a);
    else if (axis == 1)
        m.PreRotateY(a);
    else
        m.PreRotateZ(a);
}

bool Finite(float f) { return std::isfinite(f); }
bool Finite(const Quat& q) { return Finite(q.x) && Finite(q.y) && Finite(q.z) && Finite(q.w); }

// An empty slot counts as angle 0, as it does in ReadTracks.
float TrackValue(Control* c, TimeValue t)
{
    float v = 0.0f;
    if (c) {
        Interval iv = FOREVER;
        c->GetValue(t, &v, iv, CTRL_ABSOLUTE);
    }
    return v;
}

IOResult WriteChunk(ISave* isave, USHORT id, const void* data, ULONG size)
{
    ULONG nb = 0;
    isave->BeginChunk(id);
    const IOResult r = isave->Write(data, size, &nb);
    // Runs after a failed write as well, so that begin and end stay paired inside an enclosing
    // chunk.
    isave->EndChunk();
    return r;
}

// An ILoad that hands out one chunk its caller has already opened as the next one to open, and passes everything
// else on. It lets the joint parameters' own loader read chunks after a look at the first one.
class PeekedLoad : public ILoad {
public:
    PeekedLoad(ILoad& in, bool pendingChunk) : in(in), pending(pendingChunk) {}
    IOResult OpenChunk() override
    {
        // Only the first call is answered from here, without touching the stream, because that
        // chunk is already open. Its id, length, data and close then come from the real loader.
        if (pending) {
            pending = false;
            return IO_OK;
        }
        return in.OpenChunk();
    }
    USHORT CurChunkID() override { return in.CurChunkID(); }
    ULONG CurChunkLength() override { return in.CurChunkLength(); }
    IOResult CloseChunk() override { return in.CloseChunk(); }
    IOResult Read(void* buf, ULONG nbytes, ULONG* nread) override { return in.Read(buf, nbytes, nread); }
    IOResult ReadWStringChunk(wchar_t*& buf) override { return in.ReadWStringChunk(buf); }
    IOResult ReadWStringChunk(WStr& str) override { return in.ReadWStringChunk(str); }
    IOResult ReadCStringChunk(char*& buf) override { return in.ReadCStringChunk(buf); }
    IOResult ReadCStringChunk(std::string& str) override { return in.ReadCStringChunk(str); }
    void RegisterPostLoadCallback(PostLoadCallback* cb) override { in.RegisterPostLoadCallback(cb); }
    void* GetAddr(int refID) override { return in.GetAddr(refID); }
    void RecordBackpatch(int refID, void** patchThis) override { in.RecordBackpatch(refID, patchThis); }
    ULONG GetFileSaveVersion() override { return in.GetFileSaveVersion(); }

private:
    ILoad& in;
    bool pending;
};

int gAssertions = 0;

}  // namespace

// ================================================================ joint parameters
JointParamsEuler::JointParamsEuler() : JointParams(JNT_ROT, 3, 1.0f)
{
    flags |= JNT_PARAMS2 | JNT_PARAMS_EULER;
}

JointParamsEuler::JointParamsEuler(const JointParamsEuler& j) : JointParams(JNT_ROT, 3, 1.0f)
{
    TakeOver(j);
}

JointParamsEuler::JointParamsEuler(const JointParams& j) : JointParams(JNT_ROT, 3, 1.0f)
{
    TakeOver(j);
}

JointParamsEuler& JointParamsEuler::operator=(const JointParamsEuler& j)
{
    if (this != &j)
        TakeOver(j);
    return *this;
}

// Shared by both copying constructors and the assignment. It sets every preferred angle in either
// branch, so nothing from before an assignment survives.
void JointParamsEuler::TakeOver(const JointParams& j)
{
    if (this == &j)
        return;
    if (j.dofs == 3) {
        JointParams::operator=(j);
    } else {
        // Joint parameters of another shape (a pasted single-axis joint, a damaged file): the axes it has, the
        // defaults for the others, so that the three axes of this controller always have their values.
        JointParams fresh(JNT_ROT, 3, j.scale);
        // With a one-axis source only index 0 is copied, and axes 1 and 2 keep what the
        // JointParams constructor gave them. A source with more than three axes is cut to its
        // first three.
        fresh.flags = j.flags;
        for (int i = 0; i < std::min(j.dofs, 3); ++i) {
            fresh.min[i] = j.min[i];
            fresh.max[i] = j.max[i];
            fresh.damping[i] = j.damping[i];
            fresh.spring[i] = j.spring[i];
            fresh.stens[i] = j.stens[i];
        }
        JointParams::operator=(fresh);
    }
    const auto* euler = dynamic_cast<const JointParamsEuler*>(&j);
    // Preferred angles exist only in the Euler type. A plain JointParams, or one without
    // JNT_PARAMS2, leaves them at zero and marked as not set, so Save writes no chunk for them.
    if (euler && (j.flags & JNT_PARAMS2)) {
        for (int i = 0; i < 3; ++i)
            preferredAngle[i] = euler->preferredAngle[i];
        preferredAngleSet = euler->preferredAngleSet;
    } else {
        for (float& a : preferredAngle)
            a = 0.0f;
        preferredAngleSet = 0;
    }
    flags |= JNT_PARAMS2;
}

// ================================================================ assertions and the track bar
namespace Veltrik {

// Reports and counts a broken condition but does not stop the program: callers go on and have to
// cope with the condition themselves.
void RotationXYZAssert(const char* condition, const char* function)
{
    ++gAssertions;
    std::fprintf(stderr, "Assertion failed: %s (controllers\\rotationxyz, %s)\n", condition, function);
}

int RotationXYZAssertionCount() { return gAssertions; }

// Answers false just for controllers with this class id; a null animatable gets true. The
// superclass is not compared.
bool RotationXYZTrackBarFilter(Animatable* anim, Animatable*, int, Animatable*, INode*)
{
    return !anim || !(anim->ClassID() == ROTATIONXYZ_CLASS_ID);
}

// Does nothing when the interface, the track bar or its filter manager is absent.
void InstallRotationXYZTrackBarFilter()
{
    Interface* core = GetCOREInterface();
    ITrackBar* bar = core ? core->GetTrackBar() : nullptr;
    if (!bar)
        return;
    auto* filters = dynamic_cast<ITrackBarFilterManager*>(bar->GetInterface(TRACKBAR_FILTER_MANAGER_INTERFACE));
    if (!filters)
        return;
    filters->RegisterFilter(&RotationXYZTrackBarFilter, nullptr, MSTR(), kRotationXYZTrackBarFilterID, true, false);
}

namespace {
void OnStartup(void*, NotifyInfo*) { InstallRotationXYZTrackBarFilter(); }

// Static initialisation runs before the host has its track bar, so only the startup callback is
// registered here and the filter is installed when the notification arrives.
struct StartupRegistration {
    StartupRegistration() { RegisterNotification(&OnStartup, nullptr, NOTIFY_SYSTEM_STARTUP); }
} startupRegistration;
}  // namespace

}  // namespace Veltrik

// ================================================================ undo records
RotationXYZ::SetValueRestore::SetValueRestore(RotationXYZ* c, bool blockState) : ctrl(c), block(blockState)
{
    KeepAlive(c);
}

// SetValue puts one record with block true before the track writes and one with block false after
// them. Undo runs backwards: the second record blocks updates, the tracks restore themselves, and
// the first unblocks and sends a single change message for all three.
void RotationXYZ::SetValueRestore::Restore(int)
{
    ctrl->blockUpdate = block ? 0 : 1;
    if (block) {
        ctrl->InvalidateCache();
        ctrl->PreRefNotifyDependents();
        ctrl->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
        ctrl->PostRefNotifyDependents();
    }
}

// Redo runs forwards, so the roles swap: the record made before the writes blocks, and the one
// made after them unblocks and notifies.
void RotationXYZ::SetValueRestore::Redo()
{
    ctrl->blockUpdate = block ? 1 : 0;
    if (!block) {
        ctrl->InvalidateCache();
        ctrl->PreRefNotifyDependents();
        ctrl->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
        ctrl->PostRefNotifyDependents();
    }
}

// A_HELD keeps later SetValue calls within one hold from adding more pairs; clearing it lets the
// next hold record again.
void RotationXYZ::SetValueRestore::EndHold() { ctrl->ClearAFlag(A_HELD); }

RotationXYZOrderRestore::RotationXYZOrderRestore(RotationXYZ* c, int o, int n) : ctrl(c), oldOrder(o), newOrder(n)
{
    KeepAlive(c);
}

// Goes through ApplyOrder and not SetOrder, which could put a new undo record while one is being
// played back.
void RotationXYZOrderRestore::Restore(int) { ctrl->ApplyOrder(oldOrder); }
void RotationXYZOrderRestore::Redo() { ctrl->ApplyOrder(newOrder); }

// ================================================================ construction
RotationXYZ::RotationXYZ(BOOL loading)
{
    // Creating the default tracks is part of making the controller and must not leave undo records
    // of its own.
    OrvaneSDK::HoldSuspend suspend;
    if (!loading) {
        for (int i = 0; i < 3; ++i)
            ReplaceReference(i, NewDefaultFloatController());
        // Has to come after the loop, because SetReference drops the cache for every track it
        // receives.
        cacheValid = FOREVER;
    }
}

RotationXYZ::~RotationXYZ()
{
    DeleteAllRefsFromMe();
    DetachRollup();
}

void RotationXYZ::GetClassName(WStr& s)
{
    const MCHAR* text = GetString(995);
    s = text ? text : L"";
}

void* RotationXYZ::GetInterface(ULONG id)
{
    // The cast matters because the result is a void pointer: it has to hold the address of the
    // IEulerControl base, which may differ from that of the whole object.
    if (id == I_EULERCTRL)
        return static_cast<IEulerControl*>(this);
    return LockableControl::GetInterface(id);
}

// ================================================================ sub-animatables and references
Animatable* RotationXYZ::SubAnim(int i) { return i >= 0 && i < 3 ? sub[i] : nullptr; }

WStr RotationXYZ::SubAnimName(int i)
{
    if (i < 0 || i >= 3)
        return WStr();
    const MCHAR* text = GetString(static_cast<UINT>(1013 + i));
    return text ? WStr(text) : WStr();
}

BOOL RotationXYZ::CanAssignController(int subAnim)
{
    return subAnim >= 0 && subAnim < 3 && !Locked() ? TRUE : FALSE;
}

BOOL RotationXYZ::AssignController(Animatable* control, int subAnim)
{
    if (Locked())
        return FALSE;
    if (subAnim >= 0 && subAnim < 3) {
        // The controller's own lock was tested above; a single track can be locked as well, and
        // then it may not be replaced.
        if (IsTrackLocked(sub[subAnim], true))
            return FALSE;
        // An angle track is a float controller; anything else would be read into a float.
        auto* c = dynamic_cast<Control*>(control);
        // A null control passes this test and empties the slot; the readers take an empty slot as
        // angle 0.
        if (control && (!c || c->SuperClassID() != CTRL_FLOAT_CLASS_ID))
            return FALSE;
        if (ReplaceReference(subAnim, c) != REF_SUCCEED)
            return FALSE;
        InvalidateCache();
    }
    NotifyDependents(FOREVER, 0, REFMSG_CONTROLREF_CHANGE);
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    return TRUE;
}

DWORD RotationXYZ::GetSubAnimCurveColor(int subNum)
{
    switch (subNum) {
    case 0:
        return PAINTCURVE_XCOLOR;
    case 1:
        return PAINTCURVE_YCOLOR;
    case 2:
        return PAINTCURVE_ZCOLOR;
    default:
        return PAINTCURVE_GENCOLOR;
    }
}

RefTargetHandle RotationXYZ::GetReference(int i) { return i >= 0 && i < 3 ? sub[i] : nullptr; }

void RotationXYZ::SetReference(int i, RefTargetHandle rtarg)
{
    if (i < 0 || i >= 3)
        return;
    // Only float controllers can be angle tracks: anything else (a damaged file) leaves the slot empty.
    auto* c = dynamic_cast<Control*>(rtarg);
    sub[i] = c && c->SuperClassID() == CTRL_FLOAT_CLASS_ID ? c : nullptr;
    InvalidateCache();
}

RefResult RotationXYZ::NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID& partID, RefMessage message,
                                        BOOL)
{
    switch (message) {
    case REFMSG_TARGET_DELETED:
        // All slots are checked without stopping at the first match, as one float controller may
        // serve several angles.
        for (Control*& c : sub)
            if (c && c == hTarget)
                c = nullptr;
        InvalidateCache();
        return REF_SUCCEED;
    case REFMSG_CHANGE:
        // While SetValue, or an undo or redo of it, changes the three tracks, their messages stop
        // here. Dependents would otherwise evaluate a rotation with only some of its angles
        // updated.
        if (blockUpdate)
            return REF_STOP;
        InvalidateCache();
        return REF_SUCCEED;
    case REFMSG_GET_CONTROL_DIM: {
        // For this message partID carries the address at which the answer is to be stored.
        auto** dim = reinterpret_cast<ParamDimension**>(partID);
        if (!dim)
            Veltrik::RotationXYZAssert("dim", "RotationXYZ::NotifyRefChanged");
        else
            *dim = stdAngleDim;
        return REF_FAIL;
    }
    default:
        return REF_SUCCEED;
    }
}

// ================================================================ order
int RotationXYZ::TrackOfPosition(int n) const
{
    if (n < 0 || n > 2)
        return 0;
    // The orders from EULERTYPE_XYX on use one axis twice, so track n simply holds the nth angle.
    // In the others each track belongs to an axis: in order 4 (Z, X, Y) position 0 is track 2.
    return order >= EULERTYPE_XYX ? n : kAxes[order][n];
}

// Changes the order without an undo record; SetOrder and the undo record both end here. The tracks
// are not converted: the same angles are applied in another sequence, so the orientation generally
// changes. Both the value and the meaning of the sub-tracks are announced.
void RotationXYZ::ApplyOrder(int newOrder)
{
    if (newOrder < 0 || newOrder >= EULERTYPE_COUNT)
        return;
    order = newOrder;
    InvalidateCache();
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    NotifyDependents(FOREVER, PART_ALL, REFMSG_SUBANIM_STRUCTURE_CHANGED);
    RefreshRollup();
}

void RotationXYZ::SetOrder(int newOrder)
{
    if (newOrder == order || newOrder < 0 || newOrder >= EULERTYPE_COUNT)
        return;
    // The record needs the old order, so it is made before ApplyOrder overwrites it.
    if (theHold.Holding())
        theHold.Put(new RotationXYZOrderRestore(this, order, newOrder));
    ApplyOrder(newOrder);
}

// ================================================================ values
void RotationXYZ::ReadTracks(TimeValue t)
{
    if (cacheValid.InInterval(t))
        return;
    // Starts from the widest interval because each track's GetValue narrows it; what is left is
    // the span over which all three angles hold. A missing track contributes 0 and no limit.
    cacheValid = FOREVER;
    float a[3] = {0.0f, 0.0f, 0.0f};
    for (int k = 0; k < 3; ++k)
        if (sub[k])
            sub[k]->GetValue(t, &a[k], cacheValid, CTRL_ABSOLUTE);
    // TrackOfPosition's answers, without a call per angle.
    for (int n = 0; n < 3; ++n)
        cache[n] = a[order >= EULERTYPE_XYX ? n : kAxes[order][n]];
}

void RotationXYZ::GetAngles(TimeValue t, float angles[3])
{
    // During a write the tracks may be half updated, so the angles SetValue left in the cache are
    // handed out instead.
    if (!blockUpdate)
        ReadTracks(t);
    for (int n = 0; n < 3; ++n)
        angles[n] = cache[n];
}

Matrix3 RotationXYZ::AnglesMatrixOf(int order, const float e[3])
{
    // The host's Euler matrix: the identity turned about the order's axes in turn, in one call.
    Matrix3 m(0);
    EulerToMatrix(e, m, order);
    return m;
}

Matrix3 RotationXYZ::AnglesMatrix(const float e[3]) const { return AnglesMatrixOf(order, e); }

bool RotationXYZ::AnglesAt(TimeValue t, float angles[3], Interval& valid)
{
    // Refuses in the middle of a write and leaves angles and valid untouched; callers must check
    // the result.
    if (blockUpdate)
        return false;
    ReadTracks(t);
    valid &= cacheValid;
    for (int n = 0; n < 3; ++n)
        angles[n] = cache[n];
    return true;
}

void RotationXYZ::NotifyChange()
{
    TouchTrackEdits();
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE, NOTIFY_ALL, TRUE);
}

void RotationXYZ::GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method)
{
    if (!val)
        return;
    // Still answers during a write: the cache then holds the new angles, valid for the instant
    // being set, so the result is complete even though the tracks are not.
    if (blockUpdate)
        Veltrik::RotationXYZAssert("!blockUpdate", "RotationXYZ::GetValue");
    else
        ReadTracks(t);
    valid &= cacheValid;
    const Matrix3 m = AnglesMatrix(cache);
    if (method == CTRL_ABSOLUTE) {
        *static_cast<Quat*>(val) = Quat(m);
    } else {
        // The relative form receives the parent's matrix and puts this rotation in front of it,
        // whereas the absolute form fills a quaternion. The method therefore decides the type
        // behind val.
        Matrix3& out = *static_cast<Matrix3*>(val);
        out = m * out;
    }
}

// The angles come in the sequence of the order, not as X, Y, Z; TrackOfPosition finds the track
// for each. Empty slots are skipped, and their angle is lost.
void RotationXYZ::WriteTracks(TimeValue t, const float e[3])
{
    for (int n = 0; n < 3; ++n) {
        Control* c = sub[TrackOfPosition(n)];
        if (!c)
            continue;
        float v = e[n];
        c->SetValue(t, &v, 1, CTRL_ABSOLUTE);
    }
}

void RotationXYZ::SetValue(TimeValue t, void* val, int commit, GetSetMethod method)
{
    if (!val || Locked())
        return;
    float e[3];
    // The present angles are the starting point for a relative turn and the reference that keeps
    // the new angles continuous.
    ReadTracks(t);
    for (int n = 0; n < 3; ++n)
        e[n] = cache[n];
    const int* axes = kAxes[order];
    const bool repeated = order >= EULERTYPE_XYX;

    if (method == CTRL_RELATIVE) {
        const AngAxis aa = *static_cast<AngAxis*>(val);
        const Point3 v = aa.axis;
        const float a = aa.angle;
        // A rotation that is not a number would spread into every angle.
        if (!Finite(a) || !Finite(v.x) || !Finite(v.y) || !Finite(v.z))
            return;
        bool done = false;

        // A single-axis rotation of the gimbal tools: exactly one axis, with the tools' mark in the third component.
        if (GetCOREInterface()->GetRefCoordSys() == COORDS_GIMBAL) {
            int i = 0;
            for (int k = 1; k < 3; ++k)
                if (v[k] > v[i])
                    i = k;
            // For a turn about Z, i is 2, so the components must be X 0, Y the mark and Z 1. The
            // comparisons are exact, so an ordinary axis of the same direction fails on the mark
            // and goes to the general test below.
            if (v[i] == 1.0f && v[(i + 1) % 3] == 0.0f && v[(i + 2) % 3] == kGimbalMark) {
                if (!repeated)
                    e[kPositionOf[order][i]] -= a;
                else if (i == axes[2])
                    e[2] -= a;
                else if (i == axes[1])
                    e[1] -= a;
                else
                    e[0] -= a;
                done = true;
            }
        }

        // A rotation about one of the gimbal axes changes that angle alone.
        if (!done) {
            // Rows of g are the axes as turned so far. The last rotation of the order is about a
            // fixed parent axis, and each earlier one is carried along by those after it, so the
            // walk goes from position 2 to 0. In XYZ order with Z at 90 degrees, the Y axis lies
            // along the parent's X line.
            Matrix3 g;
            Point3 gaxis[3];
            gaxis[2] = g.GetRow(axes[2]);
            PreRotate(g, axes[2], e[2]);
            gaxis[1] = g.GetRow(axes[1]);
            PreRotate(g, axes[1], e[1]);
            gaxis[0] = g.GetRow(axes[0]);
            for (int n = 0; n < 3 && !done; ++n) {
                const float d = DotProd(v, gaxis[n]);
                // For unit axes the tolerance is about 0.8 degrees from parallel. In gimbal lock
                // two axes coincide and the lower position takes the turn. The angle is subtracted
                // for a parallel axis and added for an opposite one, because a positive AngAxis
                // angle counts against the Euler angles.
                if (std::fabs(std::fabs(d) - 1.0f) < 0.0001f) {
                    e[n] += d >= 0.0f ? -a : a;
                    done = true;
                }
            }
        }

        if (!done && !repeated) {
            // Large rotations go in steps of at most 3/4 of a half turn, so that each step lands on the angles
            // nearest to the last ones.
            Quat q(AnglesMatrix(e));
            // A turn of 5 radians is made as 2.356, 2.356 and 0.288. After each piece e holds the
            // angles reached, and these are the reference for the next; done in one step, the turn
            // would come out as its short equivalent. An angle of 0 skips the loop.
            float rest = std::fabs(a);
            const float sign = a < 0.0f ? -1.0f : 1.0f;
            while (rest > 0.0f) {
                float piece;
                if (rest <= kMaxStep) {
                    piece = rest;
                    rest = 0.0f;
                } else {
                    piece = kMaxStep;
                    rest -= kMaxStep;
                }
                q = q * Quat(AngAxis(v, sign * piece));
                ContinuousQuatToEuler(q, e, order);
            }
        } else if (!done) {
            // Repeated-axis orders: the angles of the new rotation, keeping the whole turns of the old ones.
            const Quat q = Quat(AnglesMatrix(cache)) * Quat(AngAxis(v, a));
            // The conversion knows nothing of earlier turns, so the whole ones are added back: a
            // cached angle of 7 radians contains one turn and adds 6.283, while one of -13 adds
            // -12.566.
            QuatToEuler(q, e, order, false);
            for (int n = 0; n < 3; ++n)
                e[n] += std::trunc(cache[n] / kTwoPi) * kTwoPi;
        }
    } else {
        const Quat q = *static_cast<Quat*>(val);
        if (!Finite(q))
            return;
        if (repeated) {
            QuatToEuler(q, e, order, false);
        } else {
            // With the key-reference switch the angles stay continuous with the previous key instead of with
            // the value at t.
            if (GetCOREInterface()->GetKeyReferenceSwitch() && t > TIME_NegInfinity + 1) {
                TimeValue ref = TIME_NegInfinity;
                bool found = false;
                for (Control* c : sub) {
                    if (!c)
                        continue;
                    Tab<TimeValue> times;
                    c->GetKeyTimes(times, Interval(TIME_NegInfinity, t - 1), KEYAT_ROTATION);
                    // Looks for the latest key before t on any track, taking the last entry of
                    // each list as that track's latest. If no track has one, e keeps the angles at
                    // t as the reference.
                    if (times.Count() > 0 && (!found || times[times.Count() - 1] > ref)) {
                        ref = times[times.Count() - 1];
                        found = true;
                    }
                }
                if (found)
                    for (int n = 0; n < 3; ++n)
                        e[n] = TrackValue(sub[TrackOfPosition(n)], ref);
            }
            ContinuousQuatToEuler(q, e, order);
        }
    }

    // The cache gets the new angles before any track is written, valid for t alone, so that
    // whoever asks for the rotation during the writes sees the final one.
    for (int n = 0; n < 3; ++n)
        cache[n] = e[n];
    cacheValid.SetInstant(t);

    if (blockUpdate)
        Veltrik::RotationXYZAssert("!blockUpdate", "RotationXYZ::SetValue");
    blockUpdate = 1;
    bool recorded = false;
    // The opening record must lie before the tracks' own undo records and the closing one after
    // them, since Restore and Redo rely on enclosing them. With A_HELD set, a pair from this hold
    // already exists.
    if (theHold.Holding() && !TestAFlag(A_HELD)) {
        theHold.Put(new SetValueRestore(this, true));
        SetAFlag(A_HELD);
        recorded = true;
    }
    WriteTracks(t, e);
    if (recorded)
        theHold.Put(new SetValueRestore(this, false));
    blockUpdate = 0;
    // The tracks may return something other than what was written, so the cache is dropped and the
    // next read asks them. This follows the unblocking, and dependents get one message for all
    // three angles.
    InvalidateCache();
    NotifyChange();
}

bool RotationXYZ::GetLocalTMComponents(TimeValue t, TMComponentsArg& cmpts, Matrix3Indirect&)
{
    if (!cmpts.rotation)
        return true;
    Interval local = FOREVER;
    Interval* valid = cmpts.rotValidity;
    if (!valid) {
        Veltrik::RotationXYZAssert("cmpts.rotValidity", "RotationXYZ::GetLocalTMComponents");
        // A caller without a validity interval still gets its angles; the narrowing then goes into
        // a local that is thrown away.
        valid = &local;
    }
    // The angles are delivered by track and not by position in the order, which travels separately
    // in rotRep. The tracks are read directly, past the cache.
    for (int k = 0; k < 3; ++k) {
        cmpts.rotation[k] = 0.0f;
        if (sub[k])
            sub[k]->GetValue(t, &cmpts.rotation[k], *valid, CTRL_ABSOLUTE);
    }
    cmpts.rotRep = static_cast<RotationRep>(order);
    return true;
}

void RotationXYZ::CommitValue(TimeValue t)
{
    for (Control* c : sub)
        if (c)
            c->CommitValue(t);
}

void RotationXYZ::RestoreValue(TimeValue t)
{
    for (Control* c : sub)
        if (c)
            c->RestoreValue(t);
}

BOOL RotationXYZ::IsReplaceable() { return Locked() ? FALSE : TRUE; }
BOOL RotationXYZ::CanApplyEaseMultCurves() { return Locked() ? FALSE : TRUE; }

// The first track speaks for all three, as SetORT gives them the same type; if it is missing the
// answer is 0.
int RotationXYZ::GetORT(int type) { return sub[0] ? sub[0]->GetORT(type) : 0; }

void RotationXYZ::SetORT(int ort, int type)
{
    for (Control* c : sub)
        if (c)
            c->SetORT(ort, type);
}

void RotationXYZ::EnableORTs(BOOL enable)
{
    for (Control* c : sub)
        if (c)
            c->EnableORTs(enable);
}

// ================================================================ keys
int RotationXYZ::NumKeys()
{
    // Merges the key lists of the three tracks into keyTimes, which GetKeyTime and IsKeySelected
    // read by index without rebuilding. It must therefore be called again after keys change,
    // before indices are used.
    keyTimes.ZeroCount();
    int count[3] = {0, 0, 0};
    int at[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k)
        count[k] = sub[k] ? std::max(0, sub[k]->NumKeys()) : 0;
    for (;;) {
        bool any = false;
        TimeValue next = INT_MAX;
        for (int k = 0; k < 3; ++k) {
            if (at[k] < count[k]) {
                any = true;
                next = std::min(next, sub[k]->GetKeyTime(at[k]));
            }
        }
        if (!any)
            break;
        keyTimes.Append(1, &next);
        // Moves every track past the time just taken, so keys that share a time count once. With X
        // keys at 0 and 10, Y keys at 10 and 20 and none on Z, the list is 0, 10, 20 and the count
        // 3.
        for (int k = 0; k < 3; ++k)
            while (at[k] < count[k] && sub[k]->GetKeyTime(at[k]) == next)
                ++at[k];
    }
    return keyTimes.Count();
}

TimeValue RotationXYZ::GetKeyTime(int index)
{
    // An index refers to the list from the last NumKeys call; one outside it gives 0, which cannot
    // be told from a key at time 0.
    return index >= 0 && index < keyTimes.Count() ? keyTimes[index] : 0;
}

BOOL RotationXYZ::GetNextKeyTime(TimeValue t, DWORD flags, TimeValue& nt)
{
    bool found = false;
    long long best = 0;
    for (Control* c : sub) {
        TimeValue kt = 0;
        if (!c || !c->GetNextKeyTime(t, flags, kt))
            continue;
        // The nearest candidate wins whichever way the search runs, and the first track wins a
        // tie. The difference is taken in 64 bits because two distant times could overflow an int.
        // nt is not written when no track has a key.
        const long long d = std::llabs(static_cast<long long>(kt) - t);
        if (!found || d < best) {
            best = d;
            nt = kt;
            found = true;
        }
    }
    return found ? TRUE : FALSE;
}

void RotationXYZ::CopyKeysFromTime(TimeValue src, TimeValue dst, DWORD flags)
{
    if (Locked())
        return;
    for (Control* c : sub)
        if (c)
            c->CopyKeysFromTime(src, dst, flags);
}

void RotationXYZ::DeleteKeyAtTime(TimeValue t)
{
    if (Locked())
        return;
    for (Control* c : sub)
        if (c)
            c->DeleteKeyAtTime(t);
}

BOOL RotationXYZ::IsKeyAtTime(TimeValue t, DWORD flags)
{
    for (Control* c : sub)
        if (c && c->IsKeyAtTime(t, flags))
            return TRUE;
    return FALSE;
}

int RotationXYZ::GetKeyTimes(Tab<TimeValue>& times, Interval range, DWORD flags)
{
    std::vector<TimeValue> all;
    for (Control* c : sub) {
        if (!c)
            continue;
        Tab<TimeValue> one;
        c->GetKeyTimes(one, range, flags);
        all.insert(all.end(), one.begin(), one.end());
    }
    // Keys of different tracks at one time are reported once, in ascending order. Whatever the
    // caller's table held before is replaced.
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    times.ZeroCount();
    if (!all.empty())
        times.Append(static_cast<int>(all.size()), all.data());
    return times.Count();
}

void RotationXYZ::DeleteKeys(DWORD flags)
{
    if (Locked())
        return;
    for (Control* c : sub)
        if (c)
            c->DeleteKeys(flags);
}

void RotationXYZ::DeleteKeyByIndex(int index)
{
    if (Locked())
        return;
    // NumKeys in the test also rebuilds keyTimes, so the index is looked up in a current list. The
    // key is removed from every track at that time, and keyTimes is out of date afterwards.
    if (index >= 0 && index < NumKeys())
        DeleteKeyAtTime(keyTimes[index]);
}

void RotationXYZ::SelectKeyByIndex(int i, BOOL sel)
{
    if (i < 0 || i >= NumKeys())
        return;
    const TimeValue t = keyTimes[i];
    for (Control* c : sub) {
        if (!c)
            continue;
        // The index in the merged list means nothing to a single track, so each looks up its own
        // key by time; a negative result means it has none there.
        const int k = c->GetKeyIndex(t);
        if (k >= 0)
            c->SelectKeyByIndex(k, sel);
    }
}

// A merged key counts as selected as soon as one track's key at that time is. The index is read
// against the existing list, so NumKeys must have run since the last key change.
BOOL RotationXYZ::IsKeySelected(int index)
{
    if (index < 0 || index >= keyTimes.Count())
        return FALSE;
    const TimeValue t = keyTimes[index];
    for (Control* c : sub) {
        if (!c)
            continue;
        const int k = c->GetKeyIndex(t);
        if (k >= 0 && c->IsKeySelected(k))
            return TRUE;
    }
    return FALSE;
}

void RotationXYZ::AddNewKey(TimeValue t, DWORD flags)
{
    if (Locked())
        return;
    for (Control* c : sub)
        if (c)
            c->AddNewKey(t, flags);
}

// ================================================================ copy and clone
void RotationXYZ::Copy(Control* from)
{
    if (!from || from == this || Locked())
        return;
    if (auto* other = dynamic_cast<RotationXYZ*>(from)) {
        // The same tracks: both controllers then show one rotation.
        for (int i = 0; i < 3; ++i)
            ReplaceReference(i, other->sub[i]);
        // Recorded before order is overwritten, and only if it really changes. The order is then
        // set directly, because the notifications and the rollup refresh follow once, after
        // everything has been copied.
        if (other->order != order && theHold.Holding())
            theHold.Put(new RotationXYZOrderRestore(this, order, other->order));
        order = other->order;
        for (int n = 0; n < 3; ++n)
            cache[n] = other->cache[n];
        // Cached angles and validity have to be copied together, and after the loop, because
        // replacing the references dropped this controller's cache.
        cacheValid = other->cacheValid;
        mLocked = other->mLocked;
        NotifyChange();
        NotifyDependents(FOREVER, PART_ALL, REFMSG_SUBANIM_STRUCTURE_CHANGED);
        RefreshRollup();
        return;
    }
    // Only a rotation controller's value fits the quaternion it is read into.
    if (from->SuperClassID() != CTRL_ROTATION_CLASS_ID)
        return;
    CopyFromOther(from);
}

void RotationXYZ::CopyFromOther(Control* from)
{
    ILockedTrack* sourceLock = GetLockedTrackInterface(from);
    const bool takeLock = sourceLock != nullptr;
    // Read before anything is written but applied only at the end: SetValue, used below for a
    // source without keys, refuses to work once the lock is on.
    const bool lockValue = takeLock && sourceLock->GetLocked(true);

    const int n = from->NumKeys();
    // A source without keys gives its value at time 0, set through the ordinary path with its undo
    // records and notification.
    if (n < 1) {
        Quat q;
        Interval iv = FOREVER;
        from->GetValue(0, &q, iv, CTRL_ABSOLUTE);
        SetValue(0, &q, 1, CTRL_ABSOLUTE);
    } else {
        // Every key time of the source.
        std::vector<TimeValue> keys;
        keys.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            keys.push_back(from->GetKeyTime(i));
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        const TimeValue t0 = keys.front();
        const TimeValue tLast = keys.back();

        // Keying is switched on for this scope so that the writes below create keys.
        OrvaneSDK::AnimateScope animate(true);
        Quat prev;
        Interval iv = FOREVER;
        from->GetValue(t0, &prev, iv, CTRL_ABSOLUTE);
        Matrix3 prevM;
        prev.MakeMatrix(prevM);
        float e[3];
        // The first key fixes the starting angles. From there on e is only added to, so the whole
        // turns gathered along the way are kept.
        MatrixToEuler(prevM, e, order, false);
        WriteTracks(t0, e);

        // The source is sampled on a grid between its keys (and at every key) so that the angles can follow it
        // through whole turns; each key of the source becomes a key of the tracks.
        if (keys.size() > 1) {
            const long long span = static_cast<long long>(tLast) - t0;
            // Limits the work on long ranges: a span of 16000 ticks is sampled every 4 ticks, one
            // of 800 at every tick. At most 7999 grid samples arise, reached by a span of that
            // length. The loop counts in 64 bits so that the last addition cannot overflow.
            const long long step = std::max<long long>(1, span / 4000);
            std::vector<TimeValue> samples;
            for (long long t = static_cast<long long>(t0) + 1; t <= tLast; t += step)
                samples.push_back(static_cast<TimeValue>(t));
            // The grid can miss key times, so they are added explicitly. The first is left out
            // because it has already been written.
            samples.insert(samples.end(), keys.begin() + 1, keys.end());
            std::sort(samples.begin(), samples.end());
            samples.erase(std::unique(samples.begin(), samples.end()), samples.end());

            for (TimeValue t : samples) {
                Quat cur;
                Interval civ = FOREVER;
                from->GetValue(t, &cur, civ, CTRL_ABSOLUTE);
                Matrix3 curM;
                cur.MakeMatrix(curM);
                float ep[3], ec[3];
                const float r = GetEulerMatAngleRatio(prevM, curM, ep, ec, order);
                for (int k = 0; k < 3; ++k) {
                    float d = ec[k] - ep[k];
                    // Catches an angle that jumps across the half turn between neighbouring
                    // samples. Going from 3.1 to -3.1 gives a difference of -6.2; the real
                    // movement is 6.283 - 6.2, about 0.083, in the direction of the old angle's
                    // sign.
                    if (r > PI && std::fabs(d) >= kTwoPi - 1.0f)
                        d = (kTwoPi - (std::fabs(ep[k]) + std::fabs(ec[k]))) * (ep[k] > 0.0f ? 1.0f : -1.0f);
                    e[k] += d;
                }
                // Every sample moves e on, but only those at key times are written, so the
                // sampling grid leaves no keys behind.
                if (std::binary_search(keys.begin(), keys.end(), t))
                    WriteTracks(t, e);
                prevM = curM;
            }
        }

        // A key at time 0 that the source does not have goes (keying elsewhere may have made one there).
        if (t0 != 0 && !std::binary_search(keys.begin(), keys.end(), 0))
            for (Control* c : sub)
                if (c)
                    c->DeleteKeyAtTime(0);
    }
    // The lock comes last, so that a locked source still gives its rotation.
    if (takeLock)
        mLocked = lockValue;
    InvalidateCache();
    NotifyChange();
}

RefTargetHandle RotationXYZ::Clone(RemapDir& remap)
{
    // Built as if loading, so that no default tracks are made just to be replaced by the cloned
    // ones.
    auto* c = new RotationXYZ(TRUE);
    for (int i = 0; i < 3; ++i)
        c->ReplaceReference(i, remap.CloneRef(sub[i]));
    c->order = order;
    c->mLocked = mLocked;
    // The joint parameters are copied into a new object and handed to the clone; sharing one would
    // tie the limits of both controllers together.
    if (JointParamsEuler* jp = GetJointParams())
        c->SetProperty(PROPID_JOINTPARAMS, new JointParamsEuler(*jp));
    BaseClone(this, c, remap);
    return c;
}

// ================================================================ files
IOResult RotationXYZ::Save(ISave* isave)
{
    if (!isave)
        return IO_ERROR;
    IOResult r = IO_OK;
    if (JointParamsEuler* jp = GetJointParams()) {
        isave->BeginChunk(kJointChunk);
        // Preferred angles have to come first inside the joint chunk: Load looks for them in the
        // first nested chunk only and gives all the rest to the host's loader.
        if (jp->preferredAngleSet)
            r = WriteChunk(isave, kPreferredChunk, jp->preferredAngle, sizeof(jp->preferredAngle));
        if (r == IO_OK)
            r = jp->Save(isave);
        isave->EndChunk();
        if (r != IO_OK)
            return r;
    }
    // Orders other than XYZ are stored above the base so that Load can tell them from the bare
    // codes 1 to 5, whose tracks were stored in another arrangement. XYZ needs no mark, as both
    // arrangements agree for it.
    const std::int32_t code = order == 0 ? 0 : order + kRotationXYZOrderCodeBase;
    r = WriteChunk(isave, kOrderChunk, &code, sizeof(code));
    if (r != IO_OK)
        return r;
    const std::int32_t lock = mLocked ? 1 : 0;
    return WriteChunk(isave, kLockChunk, &lock, sizeof(lock));
}

IOResult RotationXYZ::Load(ILoad* iload)
{
    if (!iload)
        return IO_ERROR;
    TouchTrackEdits();
    legacyOrder = false;
    IOResult res;
    ULONG nb = 0;
    while ((res = iload->OpenChunk()) == IO_OK) {
        switch (iload->CurChunkID()) {
        case kJointChunk: {
            auto* jp = new JointParamsEuler;
            // Opens the first nested chunk to see what it is. Preferred angles are read and closed
            // here; any other chunk stays open and is passed on through PeekedLoad. An empty joint
            // chunk is accepted and keeps the defaults.
            IOResult r = iload->OpenChunk();
            bool pending = false;
            if (r == IO_OK) {
                if (iload->CurChunkID() == kPreferredChunk) {
                    if (iload->Read(jp->preferredAngle, sizeof(jp->preferredAngle), &nb) != IO_OK ||
                        iload->CloseChunk() != IO_OK) {
                        delete jp;
                        return IO_ERROR;
                    }
                    jp->preferredAngleSet = 1;
                } else {
                    pending = true;  // the first chunk of the host part: its loader reads it
                }
            } else if (r == IO_ERROR) {
                delete jp;
                return IO_ERROR;
            }
            if (r == IO_OK) {
                PeekedLoad rest(*iload, pending);
                if (jp->Load(&rest) != IO_OK) {
                    delete jp;
                    return IO_ERROR;
                }
            }
            // The three axes need three degrees of freedom: other shapes are damaged data.
            if (jp->dofs != 3) {
                // Until SetProperty takes jp over it belongs to this function, so each failing
                // path has to delete it.
                delete jp;
                return IO_ERROR;
            }
            bool finite = true;
            for (int i = 0; i < 3; ++i)
                finite = finite && Finite(jp->preferredAngle[i]);
            if (!finite) {
                delete jp;
                return IO_ERROR;
            }
            // Set again because the host's loader may have replaced the flags given by the
            // constructor.
            jp->flags |= JNT_PARAMS_EULER;
            SetProperty(PROPID_JOINTPARAMS, jp);
            break;
        }
        case kOrderChunk: {
            std::int32_t c = 0;
            if (iload->Read(&c, sizeof(c), &nb) != IO_OK)
                return IO_ERROR;
            int o;
            // Codes with the base added are reduced to the remainder, which gives the order as
            // long as the base is larger than the highest order. Bare codes 1 to 5 are the order
            // itself and set legacyOrder for RemapRefOnLoad.
            if (c / kRotationXYZOrderCodeBase >= 1) {
                o = c - kRotationXYZOrderCodeBase * (c / kRotationXYZOrderCodeBase);
            } else if (c >= 1 && c <= 5) {
                o = c;
                legacyOrder = true;
            } else {
                o = c;
            }
            // A code of no known order (a damaged file) is read as XYZ.
            order = o >= 0 && o < EULERTYPE_COUNT ? o : EULERTYPE_XYZ;
            break;
        }
        case kLockChunk: {
            std::int32_t l = 0;
            if (iload->Read(&l, sizeof(l), &nb) != IO_OK)
                return IO_ERROR;
            mLocked = l != 0;
            break;
        }
        default:
            break;
        }
        // Closes the chunk whether or not its id was known, so unknown chunks are skipped and the
        // next one can be opened.
        if (iload->CloseChunk() != IO_OK)
            return IO_ERROR;
    }
    InvalidateCache();
    return res == IO_END ? IO_OK : res;
}

int RotationXYZ::RemapRefOnLoad(int iref)
{
    // Depends on Load having read the order first. With a bare code the references stand in
    // rotation sequence: for order 4 (Z, X, Y) stored reference 0 is the Z angle and goes to slot
    // 2. Newer files and other indices pass unchanged.
    if (!legacyOrder || iref < 0 || iref > 2)
        return iref;
    return kAxes[order][iref];
}

// ================================================================ descriptor
namespace {

class RotationXYZClassDesc : public Veltrik::RegistryClassDesc {
public:
    RotationXYZClassDesc() : RegistryClassDesc(67) {}
    Animatable* Create(BOOL loading) override { return new RotationXYZ(loading); }
};

}  // namespace

ClassDesc2* GetRotationXYZDesc()
{
    // One descriptor for the whole program, made on first use, so it can be asked for during
    // static initialisation too.
    static RotationXYZClassDesc desc;
    return &desc;
}
