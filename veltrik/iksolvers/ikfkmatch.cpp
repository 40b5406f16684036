// IK/FK matching: FK matching writes the pose the chain shows (or its pure IK pose) into the joints' FK
// sub-controllers; IK matching moves the goal (or the goal parent) onto the last joint and then the target or the
// swivel angle so that the IK solution lands on the shown (or pure FK) pose. The published functions are one undo
// step "IKFK Change" each at the current time.
#include "iksolvers/ikfkchain.h"
#include "iksolvers/ikfkcontrol.h"

#include "controllers/rigcontrol.h"
#include "maths.h"
#include "stringtable.h"

#include <orvane/hold.h>
#include <orvane/node.h>

#include <cmath>

namespace {

// A missing string resource falls back to the English literal, so the undo step accepted in
// RunMatchStep has a name in either case.
const MCHAR* ChangeLabel()
{
    const MCHAR* s = GetString(706);
    return s ? s : L"IKFK Change";
}

TimeValue Now()
{
    Interface* ip = GetCOREInterface();
    return ip ? ip->GetTime() : 0;
}

// Switches the mirroring of rig controls off while it lives.
struct NoMirror {
    // The destructor sets the switch to 1 instead of restoring an earlier value, so these scopes
    // do not nest: an inner one that ends turns mirroring back on for the outer one.
    NoMirror() { RigControl::SetCanMirror(0); }
    ~NoMirror() { RigControl::SetCanMirror(1); }
};

// In row vectors this rotates first and then moves, so Placed(child) * parent chains a joint below
// its parent.
Matrix3 Placed(const Quat& q, const Point3& p)
{
    Matrix3 m = QuatToTM(q);
    m.SetTrans(p);
    return m;
}

// The up direction of the target's frame on a nearly straight chain: the rest chain's bend (up) where it has one;
// a rest chain as straight as the chain itself (a limb built straight) gives none, and the frame would have no Y
// axis. Joint 0's own Y axis, then its Z axis, stand in: the solver lays a straight chain's first joint with its Y
// axis toward the target, so the chain shows the same pose under the target placed there.
Point3 StraightChainUp(const Point3& limb, const Point3& up, const Quat& joint0)
{
    constexpr float kParallel = 1.0e-3f;
    const Point3 x = Normalize(limb);
    // The length of the cross product of two unit vectors is the sine of their angle, so a
    // direction within about 0.06 degrees of the limb is refused. The length test comes first
    // because a zero vector cannot be divided by its length.
    auto across = [&](const Point3& v) {
        const float len = Length(v);
        return len > 0.0f && Length(CrossProd(x, v / len)) > kParallel;
    };
    if (across(up))
        return up;
    const Matrix3 r = QuatToTM(joint0);
    for (const Point3& axis : {r.GetRow(1), r.GetRow(2), r.GetRow(0)})
        if (across(axis))
            return axis;
    return up;
}

}  // namespace

// The write is relative: rotation is added to what the control already holds, so callers pass the
// difference between the wanted and the current rotation, never the wanted rotation itself. A null
// control is skipped.
void RotateControl(Control* control, const Matrix3& parentTM, const Matrix3& axisTM, const Quat& rotation, TimeValue t)
{
    if (!control)
        return;
    SetXFormPacket packet(rotation, TRUE, parentTM, axisTM);
    NoMirror noMirror;
    control->SetValue(t, &packet, 1, CTRL_RELATIVE);
}

void MoveControl(Control* control, const Matrix3& parentTM, const Point3& offset, TimeValue t)
{
    if (!control)
        return;
    // The identity axis matrix makes the offset count along world axes, which fits the callers:
    // they pass differences of world positions.
    SetXFormPacket packet(offset, parentTM, Matrix3());
    packet.localOrigin = FALSE;
    NoMirror noMirror;
    control->SetValue(t, &packet, 1, CTRL_RELATIVE);
}

// ================================================================ published functions
bool IKFKChain::RunMatchStep(int which, bool flag)
{
    // One time is taken for the whole step, so the reads, the solves and the keys cannot fall on
    // different times.
    const TimeValue t = Now();
    theHold.Begin();
    bool ok = pblock != nullptr;
    switch (which) {
    case kFK:
        // The pose is matched before the blend is set to 0. In the other order the chain would
        // already show its FK pose, and the match would copy FK onto itself.
        MatchFKAtTime(t, false, true, -1);
        if (pblock)
            pblock->SetValue(ik_ikfk_blend, t, 0.0f);
        break;
    case kIK:
        // The same order as for FK: the shown pose has to be read under the old blend, before the
        // blend goes to 1.
        MatchIKAtTime(t, false, true, -1, true, true);
        if (pblock)
            pblock->SetValue(ik_ikfk_blend, t, 1.0f);
        break;
    case kMatchFK:
        MatchFKAtTime(t, flag, true, -1);
        break;
    case kMatchIK:
        MatchIKAtTime(t, flag, true, -1, true, true);
        break;
    case kMatchManualStretch:
        if (pblock) {
            // stretchFactor belongs to the last solve, so the chain is brought to t first. A
            // manual stretch of 1.2 with a solved factor of 1.25 is written as 1.5; a solve that
            // stretched nothing leaves the factor at 1 and the value unchanged.
            Evaluate(t);
            Interval iv = FOREVER;
            float m = 1.0f;
            pblock->GetValue(ik_manual_stretch, t, m, iv);
            pblock->SetValue(ik_manual_stretch, t, m * stretchFactor);
        }
        break;
    case kMatchPreferredRotations:
        if (pblock) {
            Evaluate(t);
            const Tab<Quat> rotations = solvedRotations;
            for (int i = 0; i < rotations.Count(); ++i)
                if (Control* c = GetPreferredRotationControl(i)) {
                    Quat q = rotations[i];
                    // An absolute write replaces the preferred rotation, unlike the relative
                    // writes of RotateControl.
                    c->SetValue(t, &q, 1, CTRL_ABSOLUTE);
                }
            cacheDirty = 1;
        }
        break;
    default:
        ok = false;
        break;
    }
    theHold.Accept(ChangeLabel());
    return ok;
}

// FK and IK also switch the blend, while MatchFK and MatchIK leave it alone. The flag is read only
// by those two match steps.
bool IKFKChain::FK() { return RunMatchStep(kFK, false); }
bool IKFKChain::IK() { return RunMatchStep(kIK, false); }
bool IKFKChain::MatchFK(bool toIK) { return RunMatchStep(kMatchFK, toIK); }
bool IKFKChain::MatchIK(bool toFK) { return RunMatchStep(kMatchIK, toFK); }
bool IKFKChain::MatchManualStretch() { return RunMatchStep(kMatchManualStretch, false); }
bool IKFKChain::MatchPreferredRotations() { return RunMatchStep(kMatchPreferredRotations, false); }

// ================================================================ FK matching
void IKFKChain::MatchFKAtTime(TimeValue t, bool toIK, bool includeLastJoint, int jointIndex)
{
    if (!pblock)
        return;
    if (toIK) {
        // This solve ignores the block's blend and leaves the pure IK pose in the joint tables.
        // The cache is marked dirty so that a later Evaluate at t does not hand that pose out as
        // the shown one.
        Solve(t, 1.0f, -1);
        cacheDirty = 1;
    } else {
        Evaluate(t);
    }
    const int n = std::min(jointTMs.Count(), solvedRotations.Count());
    int first = 0, last = includeLastJoint ? n : n - 1;
    // A single joint index overrides includeLastJoint; the loop's test against n still keeps an
    // index past the end from being read.
    if (jointIndex >= 0) {
        first = jointIndex;
        last = jointIndex + 1;
    }
    // The rotations to write are taken before any write makes the chain solve again.
    const Tab<Quat> rotations = solvedRotations;
    const Matrix3 rootParent = GetRootParentTM(t);
    for (int i = first; i < last && i < n; ++i) {
        Control* fk = GetJointFKControl(i);
        if (!fk)
            continue;
        Quat q = rotations[i];
        // ReadSolveInput multiplies joint 0's FK rotation by the rotation-space rotation when the
        // blend is below 1. Its inverse is taken out here, so that the solve puts it back and
        // arrives at q.
        if (i == 0 && UsesRotationSpace()) {
            Interval iv = FOREVER;
            q = q * GetRotationSpaceRotation(rootParent, t, iv).Inverse();
        }
        Matrix3 L;
        Interval iv = FOREVER;
        fk->GetValue(t, &L, iv, CTRL_RELATIVE);
        const Quat c = OrthoMatrixToQuat(L);
        // q and -q are the same rotation. Taking the sign nearer to the current value makes the
        // difference q * c.Inverse() the short way round.
        q.MakeClosest(c);
        RotateControl(fk, Matrix3(), L, q * c.Inverse(), t);
    }
    cacheDirty = 1;
}

// ================================================================ the inverse of soft IK
void IKFKChain::SoftIKInverse(TimeValue t, Matrix3& endTM)
{
    if (!pblock)
        return;
    float k = 0.0f, s = 0.0f;
    pblock->GetValue(ik_soft_ik, t, k, cacheValidity);
    if (!(k > 0.0f))
        return;
    Interval iv = FOREVER;
    pblock->GetValue(ik_auto_stretch, t, s, iv);
    // With full auto stretch the bones lengthen to the goal instead of the goal being drawn in, so
    // there is nothing to undo.
    if (s >= 1.0f || jointTMs.Count() < 1)
        return;
    float L = 0.0f;
    for (int i = 1; i < jointTMs.Count(); ++i)
        L += Length(jointTMs[i].GetTrans() - jointTMs[i - 1].GetTrans());
    const float soft = k * L;
    const float hard = L - soft;
    const Point3 root = jointTMs[0].GetTrans();
    const Point3 d = endTM.GetTrans() - root;
    const float dist = Length(d);
    // Up to the hard distance ApplySoftIK leaves the goal alone, so the end already lies where the
    // goal must be.
    if (hard >= dist || !(soft > 0.0f) || !(dist > 0.0f))
        return;
    // ApplySoftIK turns a goal distance D into L - soft * exp(-(D - hard) / soft); this solves for
    // D. With L = 10 and k = 0.2, soft is 2 and hard is 8: an end at 9 gives x = 0.5 and a goal at
    // 8 + 1.386 = 9.386. The floor of 0.0001 keeps the logarithm finite when the end is at or
    // beyond L.
    const float x = std::max((L - dist) / soft, 0.0001f);
    const float f = ((hard - soft * std::log(x)) / dist) * (1.0f - s) + s;
    endTM.SetTrans(root + d * f);
}

// ================================================================ IK matching
float IKFKChain::FitSwivel(TimeValue t, const Tab<Matrix3>& pose, float guess)
{
    const int n = pose.Count();
    if (n < 3)
        return guess;
    // Each trial solve reads the goal as it now stands and takes the angle from the override
    // instead of the block. The override is cleared at once and the cache marked dirty, because a
    // trial pose is not the chain's own.
    auto solveWith = [&](float a) {
        useSwivelOverride = true;
        swivelOverride = a;
        Solve(t, 1.0f, -1);
        useSwivelOverride = false;
        cacheDirty = 1;
        std::vector<Point3> p;
        for (int i = 0; i < jointTMs.Count(); ++i)
            p.push_back(jointTMs[i].GetTrans());
        return p;
    };
    auto error = [&](const std::vector<Point3>& p) {
        float e = 0.0f;
        for (int i = 0; i < n && i < static_cast<int>(p.size()); ++i)
            e += Length(p[i] - pose[i].GetTrans());
        return e;
    };
    const Point3 root = pose[0].GetTrans();
    const Point3 axis = Normalize(pose[n - 1].GetTrans() - root);
    const std::vector<Point3> base = solveWith(0.0f);
    if (static_cast<int>(base.size()) < n || Length(axis) < 0.5f)
        return guess;
    // The joint farthest off the root-end line shows the turn best.
    int k = 1;
    float best = -1.0f;
    for (int i = 1; i < n - 1; ++i) {
        const Point3 v = pose[i].GetTrans() - root;
        const float off = Length(v - axis * DotProd(v, axis));
        if (off > best) {
            best = off;
            k = i;
        }
    }
    Point3 u = base[k] - root, v = pose[k].GetTrans() - root;
    u = u - axis * DotProd(u, axis);
    v = v - axis * DotProd(v, axis);
    if (Length(u) < 1.0e-4f || Length(v) < 1.0e-4f)
        return guess;
    // The signed turn about the root-end axis from the pose at swivel 0 to the wanted pose. With
    // the axis along X, u along Y and v along Z it is 90 degrees.
    const float theta = std::atan2(DotProd(axis, CrossProd(u, v)), DotProd(u, v));
    float result = guess;
    float err = error(solveWith(guess));
    // Both signs are tried by solving, and a candidate replaces the guess only when its summed
    // joint distance is strictly smaller.
    for (float candidate : {theta, -theta}) {
        const float e = error(solveWith(candidate));
        if (e < err) {
            err = e;
            result = candidate;
        }
    }
    return result;
}

// The order matters: the pose is copied, the goal is moved, and only then is the target or swivel
// set, since FitSwivel solves against the moved goal. jointIndex counts only with toFK, where a
// negative value asks for the whole FK pose.
void IKFKChain::MatchIKAtTime(TimeValue t, bool toFK, bool matchLastRotation, int jointIndex, bool setGoal,
                              bool setSwivel)
{
    if (!pblock)
        return;
    // A chain without joints has no pose to match: nothing moves.
    if (NumJoints() == 0)
        return;
    if (!toFK) {
        Evaluate(t);
    } else if (jointIndex < 0) {
        Solve(t, 0.0f, -1);
        cacheDirty = 1;
    } else {
        // This solves at the block's own blend, not at 0, with only jointIndex left at its FK
        // rotation.
        EvaluateKeepingFK(t, jointIndex);
        cacheDirty = 1;
    }
    // The pose to match, taken before any write makes the chain solve again.
    const Tab<Matrix3> joints = jointTMs;
    const Tab<Point3> offsets = boneOffsets;
    const Tab<Quat> rotations = solvedRotations;
    const int count = offsets.Count();

    Matrix3 E = joints.Count() > 0 ? joints[joints.Count() - 1] : Matrix3();
    // This must come before any write, because it measures the chain from jointTMs, which a new
    // solve would overwrite.
    SoftIKInverse(t, E);
    Interval iv = FOREVER;
    const Matrix3 R = GetRootParentTM(t);
    const Matrix3 Pg = GetGoalSpaceTM(t, iv);
    Matrix3 G = Pg;
    Control* goalCtrl = GetGoalControl();
    if (goalCtrl)
        goalCtrl->GetValue(t, &G, iv, CTRL_RELATIVE);
    // The goal is turned only when the last joint takes its rotation from it; otherwise it is just
    // moved.
    const bool rotate = pblock->GetInt(ik_last_joint_ik_rotation, 0) && matchLastRotation;

    if (setGoal) {
        if (!UsesGoalParent()) {
            if (goalCtrl) {
                if (rotate)
                    RotateControl(goalCtrl, Pg, G, OrthoMatrixToQuat(E * Inverse(G)), t);
                MoveControl(goalCtrl, Pg, E.GetTrans() - G.GetTrans(), t);
            }
        } else if (Control* gpCtrl = GetGoalParentControl()) {
            const Matrix3 Pgp = GetGoalParentSpaceTM(t, iv);
            Matrix3 GP = Pgp;
            gpCtrl->GetValue(t, &GP, iv, CTRL_RELATIVE);
            Matrix3 G2 = G;
            G2.SetTrans(E.GetTrans());
            if (rotate)
                SetTMRotation(OrthoMatrixToQuat(E), G2);
            // The goal keeps its place relative to its parent, so the parent takes the goal's
            // whole change. For plain moves: goal at 5, parent at 3, wanted goal at 9 puts the
            // parent at 7.
            const Matrix3 GP2 = GP * Inverse(G) * G2;
            if (rotate)
                RotateControl(gpCtrl, Pgp, GP, OrthoMatrixToQuat(GP2 * Inverse(GP)), t);
            MoveControl(gpCtrl, Pgp, GP2.GetTrans() - GP.GetTrans(), t);
        }
        cacheDirty = 1;
    }
    if (!setSwivel)
        return;

    auto jointPos = [&](int i) { return i >= 0 && i < joints.Count() ? joints[i].GetTrans() : Point3(); };
    auto offsetAt = [&](int i) { return i >= 0 && i < count ? offsets[i] : Point3(); };
    const Quat q0 = rotations.Count() > 0 ? rotations[0] : Quat();

    if (UsesTarget()) {
        Control* targetCtrl = GetTargetControl();
        if (!targetCtrl)
            return;
        float S = 0.0f;
        for (int i = 1; i < count; ++i)
            S += Length(offsets[i]);
        Matrix3 F;
        if (count < 3) {
            const Point3 b1 = offsetAt(1);
            Interval pv = FOREVER;
            // SolveTwoJoints run backwards: there joint 0 is the inverse bone direction times the
            // preferred X turn times the plane's rotation, so the plane is recovered from q0.
            F = QuatToTM(QuatRotationX(GetPreferredAngle(0, t, pv)).Inverse() * QuatFromDirection(b1) * q0) * R;
            F.SetTrans(count >= 2 ? jointPos(1) : jointPos(0));
        } else {
            const Matrix3 Ri = Inverse(R);
            const Point3 p0 = offsets[0];
            const Point3 j1 = jointPos(1) * Ri;
            const Point3 pe = jointPos(count - 1) * Ri;
            // Below 0.02 radians, about 1.1 degrees, joint 1 lies too near the root-end line to
            // fix a plane, and the bend of the preferred pose gives the up direction instead.
            if (AngleBetweenVectors(pe - p0, j1 - p0) >= 0.02f) {
                F = BuildPlaneTM(p0, pe, j1) * R;
            } else {
                Matrix3 M = Placed(rotations[0], p0);
                Interval pv = FOREVER;
                for (int i = 1; i <= count - 2; ++i)
                    M = Placed(GetPreferredRotation(i, t, pv), offsets[i]) * M;
                const Point3 re = offsets[count - 1] * M;
                F = BuildFrameTM(pe - p0, StraightChainUp(pe - p0, j1 - re, rotations[0])) * R;
            }
            F.SetTrans(jointPos(1));
        }
        float pct = 0.5f;
        pblock->GetValue(ik_target_dist_percent, t, pct, iv);
        // The target goes out from the frame's origin along its Y axis, so the percentage changes
        // its distance but not the bend plane. Bones totalling 20 at 0.5 put it 10 units out.
        const Point3 targetPos = Point3(0.0f, pct * S, 0.0f) * F;
        const Matrix3 Pt = GetTargetSpaceTM(t, iv);
        Matrix3 T = Pt;
        targetCtrl->GetValue(t, &T, iv, CTRL_RELATIVE);
        MoveControl(targetCtrl, Pt, targetPos - T.GetTrans(), t);
        cacheDirty = 1;
        return;
    }

    const Matrix3 Ri = Inverse(R);
    const Point3 p0 = offsetAt(0);
    const Point3 pe = jointPos(count - 1) * Ri;
    Interval pv = FOREVER;
    Quat pr0 = GetPreferredRotation(0, t, pv);
    // The same base rotation as in AimRotation, including the turn into the goal's or goal
    // parent's space; if the two differed, the angle found below would be off by that turn.
    if (pblock->GetInt(ik_parent_space, 0) == 0) {
        const Matrix3 S0 = UsesGoalParent() ? GetGoalParentSpaceTM(t, pv) : Pg;
        pr0 = pr0 * OrthoMatrixToQuat(S0 * Ri);
    }
    float angle = 0.0f;
    if (count < 3) {
        const Point3 b1 = offsetAt(1);
        const Quat A = QuatFromDirection(b1) * q0;
        const Point3 d = VectorTransform(pe - p0, Inverse(QuatToTM(pr0)));
        const Quat B = QuatFromDirection(d) * pr0;
        // AimRotation gives swivel * B, and A is the aim that the pose shows, so A * B.Inverse()
        // leaves the swivel alone.
        angle = QuatEulerAngleX(A * B.Inverse());
    } else if (count == 3) {
        const Point3 j1 = jointPos(1) * Ri;
        const Point3 d = VectorTransform(pe - p0, Inverse(QuatToTM(pr0)));
        const Matrix3 F = Placed(QuatFromDirection(d) * pr0, p0);
        Point3 v;
        if (AngleBetweenVectors(pe - p0, j1 - p0) >= 0.02f) {
            v = j1 * Inverse(F);
        } else {
            const Matrix3 M0 = Placed(q0, p0);
            const Matrix3 M1 = Placed(GetPreferredRotation(1, t, pv), offsets[1]);
            const Point3 re = offsets[2] * M1 * M0;
            v = VectorTransform(j1 - re, Inverse(F));
        }
        // F is the aim frame at swivel 0, where the elbow lies toward +Y. A v with y = 1 and z = 0
        // gives 0, and y = 1 with z = 1 gives 45 degrees.
        angle = -std::atan2(-v.z, v.y);
    } else {
        Matrix3 M = Placed(pr0, p0);
        for (int i = 1; i <= count - 2; ++i)
            M = Placed(GetPreferredRotation(i, t, pv), offsets[i]) * M;
        const Point3 re = offsets[count - 1] * M;
        // The final aim of SolveJointChain solved for its swivel, with the end of the preferred
        // pose standing in for the end that the bend search reaches.
        angle = QuatEulerAngleX((pr0 * QuatFromDirection(re - p0).Inverse()).Inverse() * q0 *
                                QuatFromDirection(pe - p0).Inverse());
        // The rest chain only approximates the bend plane the search ends in: the swivel is fitted to the pose.
        angle = FitSwivel(t, joints, angle);
    }
    float current = 0.0f;
    pblock->GetValue(ik_swivel_angle, t, current, iv);
    // An angle recovered from a pose is known only up to full turns, so the current value goes
    // along as the reference for the one to write.
    pblock->SetValue(ik_swivel_angle, t, UnwrapAngleNear(current, angle));
    cacheDirty = 1;
}
