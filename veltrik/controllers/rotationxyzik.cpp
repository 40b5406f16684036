// RotationXYZ as an IK joint: the joint parameters in the property list and the answers to the host's IK calls.
// Degree of freedom k is track k (0 X, 1 Y, 2 Z).
#include "controllers/rotationxyz.h"

#include <orvane/core.h>
#include <orvane/euler.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr float kMaxIKStep = 0.06981317f;  // 4 degrees

// Null means either that the list has no entry under this id or that the entry is of another
// class. SetProperty has to tell the two apart, so it looks up the index itself.
template <class T>
T* FindProp(AnimPropertyList& props, ULONG id)
{
    const int i = props.FindProperty(id);
    return i >= 0 ? dynamic_cast<T*>(props[i]) : nullptr;
}

// Multiplies the rotation in on the local side, so the rows of m turn about its own axis. An axis
// other than 0 or 1 counts as Z.
void PreRotateAxis(Matrix3& m, int axis, float a)
{
    if (axis == 0)
        m.PreRotateX(a);
    else if (axis == 1)
        m.PreRotateY(a);
    else
        m.PreRotateZ(a);
}

// Copies the joint data of one controller into what the IK system asks for.
void FillJointData(const JointParams& jp, InitJointData& d)
{
    for (int k = 0; k < 3; ++k) {
        d.active[k] = jp.IsActive(k);
        d.limit[k] = jp.IsLimited(k);
        d.ease[k] = jp.IsEased(k);
        d.min[k] = jp.min[k];
        d.max[k] = jp.max[k];
        d.damping[k] = jp.damping[k];
    }
}

}  // namespace

// ================================================================ properties
JointParamsEuler* RotationXYZ::GetJointParams() { return FindProp<JointParamsEuler>(aprops, PROPID_JOINTPARAMS); }

void* RotationXYZ::GetProperty(ULONG id)
{
    if (id == PROPID_JOINTPARAMS || id == PROPID_INTERPUI) {
        const int i = aprops.FindProperty(id);
        return i >= 0 ? aprops[i] : nullptr;
    }
    return LockableControl::GetProperty(id);
}

// The list owns what is stored here. With joint parameters the object passed in may be deleted
// during the call, so a caller must fetch the stored one again through GetJointParams instead of
// using its old pointer.
int RotationXYZ::SetProperty(ULONG id, void* data)
{
    if (id == PROPID_JOINTPARAMS) {
        auto* p = static_cast<JointParams*>(data);
        const int i = aprops.FindProperty(id);
        if (!p) {
            // The caller takes the object back: it leaves the list without being deleted.
            if (i >= 0)
                aprops.Delete(i, 1);
            return 1;
        }
        if (i >= 0) {
            auto* mine = dynamic_cast<JointParamsEuler*>(aprops[i]);
            // Storing the object that is already in the list must stop here, because the path
            // below ends by deleting p.
            if (mine == p)
                return 1;
            if (!mine) {
                // Something else under this id: the list keeps what this class can read.
                aprops.DeleteProperty(i);
                // With the foreign entry gone, the second pass finds the slot free and appends.
                return SetProperty(id, data);
            }
            // The stored object stays at its address and takes the new contents, so pointers to it
            // remain good; p is used up.
            mine->TakeOver(*p);
            mine->flags |= JNT_PARAMS_EULER;
            delete p;
            return 1;
        }
        // Only joint parameters of this class go into the list; others (the host's IK paste) are taken over.
        auto* euler = dynamic_cast<JointParamsEuler*>(p);
        // A JointParamsEuler with a different number of degrees of freedom is rebuilt too, since
        // the code here indexes three angles without checking.
        if (!euler || euler->dofs != 3) {
            euler = new JointParamsEuler(*p);
            delete p;
        }
        euler->flags |= JNT_PARAMS2;
        AnimProperty* prop = euler;
        aprops.Append(1, &prop);
        return 1;
    }
    if (id == PROPID_INTERPUI) {
        auto* p = static_cast<Veltrik::InterpCtrlUI*>(data);
        const int i = aprops.FindProperty(id);
        if (!p) {
            if (i >= 0)
                aprops.Delete(i, 1);
            return 1;
        }
        if (i >= 0) {
            auto* mine = dynamic_cast<Veltrik::InterpCtrlUI*>(aprops[i]);
            if (mine && mine != p) {
                mine->hParams = p->hParams;
                mine->ip = p->ip;
                mine->cont = p->cont;
            }
            return 1;
        }
        AnimProperty* prop = p;
        aprops.Append(1, &prop);
        return 1;
    }
    return LockableControl::SetProperty(id, data);
}

// ================================================================ IK
void RotationXYZ::EnumIKParams(IKEnumCallback& callback)
{
    JointParamsEuler* jp = GetJointParams();
    // Active tracks are reported from Z down to X, and all three when there are no joint
    // parameters. CompDerivs must walk them in the same order, or derivatives would land on the
    // wrong degree of freedom.
    for (int k = 2; k >= 0; --k)
        if (!jp || jp->IsActive(k))
            callback.proc(this, k);
}

// Works in two passes: the first goes through the rotations from last to first and notes each
// world axis and pivot, the second hands out derivatives by track. On return ptm includes this
// controller's own rotation.
BOOL RotationXYZ::CompDerivs(TimeValue t, Matrix3& ptm, IKDeriv& derivs, DWORD flags)
{
    JointParamsEuler* jp = GetJointParams();
    float a[3];
    for (int k = 0; k < 3; ++k) {
        // A missing track counts as angle zero.
        a[k] = 0.0f;
        if (sub[k]) {
            Interval iv = FOREVER;
            sub[k]->GetValue(t, &a[k], iv, CTRL_ABSOLUTE);
        }
    }
    // The axis each angle turns about in world space: the last rotation of the order turns in the parent's
    // frame, each earlier one in the frame the later ones leave.
    int axes[3];
    GetEulerOrderAxes(order, axes);
    Point3 w[3];
    Point3 origin[3];
    for (int n = 2; n >= 0; --n) {
        Point3 r = ptm.GetRow(axes[n]);
        // Scale in the parent would stretch the row, and the derivatives need a unit axis.
        if (!(ptm.GetIdentFlags() & SCL_IDENT))
            r = r.Normalize();
        // A mirrored matrix reverses the sense of rotation, so the axis is turned round to match.
        if (ptm.Parity())
            r = -r;
        w[n] = r;
        origin[n] = ptm.GetTrans();
        // This must come after the row is read: a rotation leaves its own axis in place but moves
        // those of the earlier positions. For XYZ, Z is read from the plain parent, Y after the Z
        // turn, X after both.
        PreRotateAxis(ptm, axes[n], a[TrackOfPosition(n)]);
    }
    // One degree of freedom per active track, in the order EnumIKParams reported them.
    for (int k = 2; k >= 0; --k) {
        if (jp && !jp->IsActive(k))
            continue;
        // Finds the position n at which track k turns. For YZX the axes are 1, 2, 0, so track 2
        // (Z) gives n = 1. Orders that repeat an axis store angles by position, so n stays k.
        int n = k;
        if (order < EULERTYPE_XYX)
            for (int p = 0; p < 3; ++p)
                if (axes[p] == k)
                    n = p;
        for (int i = 0; i < derivs.NumEndEffectors(); ++i) {
            // Per radian, an end effector moves by the cross product of the axis and its offset
            // from the pivot; its orientation changes by the axis itself.
            if (flags & POSITION_DERIV)
                derivs.DP(w[n] ^ (derivs.EndEffectorPos(i) - origin[n]), i);
            if (flags & ROTATION_DERIV)
                derivs.DR(w[n], i);
        }
        derivs.NextDOF();
    }
    return TRUE;
}

// Limits the step first by size, then by the joint parameters, adds it to the track and returns
// the limited step. A request of 0.1 is cut to about 0.0698 before the joint limits see it.
float RotationXYZ::IncIKParam(TimeValue t, int index, float delta)
{
    // Clamping lets a NaN through, so it has to be caught before it can reach the track.
    if (!std::isfinite(delta))
        return 0.0f;
    delta = std::clamp(delta, -kMaxIKStep, kMaxIKStep);
    Control* track = index >= 0 && index < 3 ? sub[index] : nullptr;
    if (JointParamsEuler* jp = GetJointParams()) {
        float v = 0.0f;
        // The current angle matters just for limits and springs; otherwise the track is not
        // evaluated and v stays 0.
        if (track && index >= 0 && index < 3 && (jp->IsLimited(index) || jp->IsSpring(index))) {
            Interval iv = FOREVER;
            track->GetValue(t, &v, iv, CTRL_ABSOLUTE);
        }
        delta = jp->ConstrainInc(index, v, delta);
    }
    if (track) {
        float d = delta;
        track->SetValue(t, &d, 0, CTRL_RELATIVE);
    }
    return delta;
}

void RotationXYZ::ClearIKParam(Interval iv, int index)
{
    if (index < 0 || index > 2 || !sub[index])
        return;
    // Both ends of the interval are included, so keys exactly on them go too.
    sub[index]->DeleteTime(iv, TIME_INCLEFT | TIME_INCRIGHT);
}

BOOL RotationXYZ::GetIKJoints(InitJointData* posData, InitJointData* rotData)
{
    if (!rotData)
        return TRUE;
    if (JointParamsEuler* jp = GetJointParams()) {
        FillJointData(*jp, *rotData);
    } else {
        const JointParams defaults(JNT_ROT, 3, 1.0f);
        FillJointData(defaults, *rotData);
    }
    return TRUE;
}

BOOL RotationXYZ::GetIKJoints2(InitJointData2* posData, InitJointData2* rotData)
{
    if (!rotData)
        return TRUE;
    JointParamsEuler defaults;
    JointParamsEuler* jp = GetJointParams();
    const JointParamsEuler& use = jp ? *jp : defaults;
    FillJointData(use, *rotData);
    // Stored preferred angles win. Without them the pose at the host's current time is used, taken
    // from the composed rotation as XYZ angles.
    if (use.preferredAngleSet) {
        for (int k = 0; k < 3; ++k)
            rotData->preferredAngle[k] = use.preferredAngle[k];
    } else {
        Quat q;
        Interval iv = FOREVER;
        GetValue(GetCOREInterface()->GetTime(), &q, iv, CTRL_ABSOLUTE);
        float ang[3];
        QuatToEuler(q, ang, EULERTYPE_XYZ);
        rotData->preferredAngle = Point3(ang[0], ang[1], ang[2]);
    }
    // The caller sets this flag beforehand to ask for the spring values.
    if (rotData->flags & JOINTDATA2_SPRING) {
        for (int k = 0; k < 3; ++k) {
            rotData->springOn[k] = use.IsSpring(k);
            rotData->spring[k] = use.spring[k];
            rotData->springTension[k] = use.stens[k];
        }
    }
    return TRUE;
}

void RotationXYZ::InitIKJoints2(InitJointData2* posData, InitJointData2* rotData)
{
    if (!rotData)
        return;
    // Flags of zero or with the spring bit are accepted; any other combination leaves the joint
    // untouched.
    if (rotData->flags != 0 && !(rotData->flags & JOINTDATA2_SPRING))
        return;
    JointParamsEuler* jp = GetJointParams();
    if (!jp) {
        jp = new JointParamsEuler;
        SetProperty(PROPID_JOINTPARAMS, jp);
        // Fetched again because the list decides which object it keeps.
        jp = GetJointParams();
        if (!jp)
            return;
    }
    // Clears the low nine bits before the setters below write the new states. Higher bits, such as
    // JNT_PARAMS2 (0x2000), survive.
    jp->flags &= ~DWORD(0x1FF);
    for (int k = 0; k < 3; ++k) {
        jp->min[k] = rotData->min[k];
        jp->max[k] = rotData->max[k];
        jp->damping[k] = rotData->damping[k];
        jp->preferredAngle[k] = rotData->preferredAngle[k];
        jp->SetActive(k, rotData->active[k]);
        jp->SetLimited(k, rotData->limit[k]);
        jp->SetEase(k, rotData->ease[k]);
    }
    // From here on GetIKJoints2 answers with these angles instead of the current pose.
    jp->preferredAngleSet = 1;
    if (rotData->flags & JOINTDATA2_SPRING) {
        for (int k = 0; k < 3; ++k) {
            jp->SetSpring(k, rotData->springOn[k]);
            jp->spring[k] = rotData->spring[k];
            jp->stens[k] = rotData->springTension[k];
        }
    }
}

BOOL RotationXYZ::CreateLockKey(TimeValue t, int which)
{
    if (Locked())
        return FALSE;
    for (Control* c : sub)
        if (c)
            c->CreateLockKey(t, which);
    return TRUE;
}

BOOL RotationXYZ::CanCopyIKParams(int which) { return OrvaneSDK::CanCopyIKParams(this, which); }
IKClipObject* RotationXYZ::CopyIKParams(int which) { return OrvaneSDK::CopyIKParams(this, which); }

BOOL RotationXYZ::CanPasteIKParams(IKClipObject* co, int which)
{
    if (Locked())
        return FALSE;
    return OrvaneSDK::CanPasteIKParams(this, co, which);
}

void RotationXYZ::PasteIKParams(IKClipObject* co, int which)
{
    // Checked here as well, so a paste without a prior CanPasteIKParams call cannot change a
    // locked controller. Copying has no such check.
    if (Locked())
        return;
    OrvaneSDK::PasteIKParams(this, co, which);
}
