// Evaluation of a curve IK chain: places the joints along the sampled curve by arc length (stretch, slide, offset,
// closed loops), orients them (point rotations, tangent or next-joint following, twist, aim axis), scales them
// (point scale, squash) and brings them to world space. One pass per time; the result is cached in jointTMs.
//
// Degenerate input stays finite: a zero curve length counts the rest-length ratio as 1, a lone joint without a
// control sits at fraction 0, and a squash whose base is not positive and finite (zero manual stretch, zero length)
// scales nothing. The squash exponent is the control's squash times the chain's squash squared, as files made so
// far rely on.
#include "iksolvers/curveikchain.h"
#include "iksolvers/curveikcontrol.h"

#include "maths.h"

#include <orvane/node.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

Matrix3 RotationOnly(Matrix3 m)
{
    m.Orthogonalize();
    m.NoTrans();
    return m;
}

// a * b made in double, every component held at the largest float (NaN as 0): for a joint whose scale (squash,
// point scale) and chain space together leave the floats.
Matrix3 HeldProduct(const Matrix3& a, const Matrix3& b)
{
    auto hold = [](double v) { return FiniteFloatOf(v); };
    Matrix3 r;
    for (int row = 0; row < 4; ++row) {
        const Point3 ar = a.GetRow(row);
        double v[3];
        for (int c = 0; c < 3; ++c)
            v[c] = double(ar.x) * b.GetRow(0)[c] + double(ar.y) * b.GetRow(1)[c] + double(ar.z) * b.GetRow(2)[c] +
                   (row == 3 ? double(b.GetRow(3)[c]) : 0.0);
        r.SetRow(row, Point3(hold(v[0]), hold(v[1]), hold(v[2])));
    }
    return r;
}

}  // namespace

void CurveIKChain::Update(TimeValue t)
{
    if (!pblock)
        return;
    // Whoever asks keeps what it is given: the next move of a joint must tell the dependents again.
    toldSinceUpdate = toldForeverSinceUpdate = false;
    if (t == evalTime && !cacheDirty && pblock->ChangeStamp() == cacheStamp && NodeReadsHold(t))
        return;
    // Whatever changed since the last time set cacheDirty or moved the block's stamp: the kept reads are taken again.
    if (cacheDirty || !reads.block.Current(pblock)) {
        reads.block = Veltrik::BlockReads();
        reads.jointsCurrent = false;
    }
    evalTime = t;
    cacheDirty = 0;
    cacheStamp = pblock->ChangeStamp();
    cacheValidity = FOREVER;
    nodeReads.clear();
    Interval& iv = cacheValidity;
    KeepReads();
    const Reads& r = reads;
    // The joint nodes and their controls: the joints table is supplied by the weak references (not kept by the
    // block's stamp), so they are looked up again after any change (SetWeakNode, a joint deleted or given another
    // controller: each sets cacheDirty).
    if (!reads.jointsCurrent) {
        const int count = NumJoints();
        reads.jointNodes.resize(static_cast<size_t>(count));
        reads.jointControls.resize(static_cast<size_t>(count));
        for (int j = 0; j < count; ++j) {
            INode* node = GetJoint(j);
            reads.jointNodes[static_cast<size_t>(j)] = node;
            reads.jointControls[static_cast<size_t>(j)] = GetCurveIKControlOfNode(node);
        }
        reads.jointsCurrent = true;
    }
    closedLoop = r.closedLoop.Value(pblock, 0, 0) ? 1 : 0;
    r.slideJoints.Get(pblock, t, slideAmount, iv);

    ComputeSpace();
    ComputePointTMs();
    SampleCurve();

    const int np = pointTMs.Count();
    const int nj = static_cast<int>(reads.jointNodes.size());
    jointTMs.SetCount(nj);
    for (int j = 0; j < nj; ++j)
        jointTMs[j] = Matrix3();
    if (np < 1 || nj < 1) {
        pointTMs.SetCount(0);
        return;
    }

    const bool pointsRotation = r.usePointsRotation.Value(pblock, 0, 0) != 0;
    const bool pointsScale = r.usePointsScale.Value(pblock, 0, 0) != 0;
    float L0 = 0.0f, P = 0.0f, m = 1.0f, q = 0.0f, a = 1.0f, b = 0.0f;
    r.chainLength.Get(pblock, t, L0, iv);
    r.percent.Get(pblock, t, P, iv);
    r.manualStretch.Get(pblock, t, m, iv);
    r.squash.Get(pblock, t, q, iv);
    r.autoStretch.Get(pblock, t, a, iv);
    r.backwards.Get(pblock, t, b, iv);
    const float L = curveLength;
    const float ratio = L > 0.0f ? L0 / L : 1.0f;
    const float S = (ratio * (1.0f - a) + a) * m;
    const float O = (1.0f - S) * b + P;
    // The same in double, for settings far past their ranges whose fractions leave the floats.
    const double ratioD = L > 0.0f ? double(L0) / L : 1.0;
    const double SD = (ratioD * (1.0 - a) + a) * m;
    const double OD = (1.0 - SD) * b + P;

    std::vector<JointWork>& work = jointWork;
    work.assign(static_cast<size_t>(nj), JointWork());
    for (int j = 0; j < nj; ++j) {
        JointWork& w = work[static_cast<size_t>(j)];
        CurveIKControl* control = reads.jointControls[static_cast<size_t>(j)];
        if (control) {
            w.p = control->GetPercent(t, iv);
            w.s = control->GetSquash(t, iv);
        } else {
            w.p = nj > 1 ? static_cast<float>(j) / static_cast<float>(nj - 1) : 0.0f;
            w.s = 0.0f;
        }
        double u = S * w.p + O;
        if (!std::isfinite(u) || !std::isfinite(S) || !std::isfinite(O))
            u = SD * w.p + OD;
        if (closedLoop)
            u -= std::floor(u);
        if (!std::isfinite(u))
            u = 0.0;
        w.t = FindSampleAtFraction(u, w.k);
        w.s *= q;
        jointTMs[j].SetTrans(PositionAt(w.k, w.t));
    }

    // Orientation.
    const int follow = r.followType.Value(pblock, 0, 0);
    const int nv = vertices.Count();
    Matrix3 R;
    for (int j = 0; j < nj; ++j) {
        const JointWork& w = work[static_cast<size_t>(j)];
        int seg = 0;
        const float sw = SampleToSegmentParam(w.k, w.t, seg);
        if (pointsRotation)
            R = QuatToTM(PointRotationAt(seg, sw));
        if (follow == 1) {
            Point3 D;
            if (w.k >= 0 && w.k < nv) {
                const CurveVertex& v = vertices[w.k];
                if (w.t >= 0.0f && w.k < nv - 1)
                    D = v.outTangent + (vertices[w.k + 1].inTangent - v.outTangent) * w.t;
                else
                    D = v.outTangent;
            }
            const Matrix3 R0 = RotationOnly(R);
            R = QuatToTM(QuatFromDirection(D * Inverse(R0)) * OrthoMatrixToQuat(R0));
        } else if (follow == 2) {
            if (j < nj - 1) {
                const Matrix3 R0 = RotationOnly(R);
                const Matrix3 inv = Inverse(R0);
                const Point3 D = jointTMs[j + 1].GetTrans() * inv - jointTMs[j].GetTrans() * inv;
                R = QuatToTM(QuatFromDirection(D) * OrthoMatrixToQuat(R0));
            } else if (nj >= 2) {
                R = jointTMs[j - 1];
                R.NoTrans();
            }
        }
        const Point3 pos = jointTMs[j].GetTrans();
        Matrix3 oriented = R;
        oriented.SetTrans(pos);
        jointTMs[j] = oriented;
    }

    // Twist.
    float rotation = 0.0f, twist = 0.0f;
    r.rotation.Get(pblock, t, rotation, iv);
    r.twist.Get(pblock, t, twist, iv);
    Tab<float>& pointTwist = pointTwistWork;
    BuildTwistTable(pointTwist);
    for (int j = 0; j < nj; ++j) {
        const JointWork& w = work[static_cast<size_t>(j)];
        const float share = ClampFloat(w.p, 0.0f, 1.0f);
        const float base = LerpFloat(rotation, rotation + twist, share);
        int seg = 0;
        const float sw = SampleToSegmentParam(w.k, w.t, seg);
        const float pointTurn = InterpolatePointValue(pointTwist, seg, sw);
        float turn = pointTurn + base;
        if (!std::isfinite(turn))
            turn = HoldAngle(double(pointTurn) + rotation + double(twist) * share);
        jointTMs[j].PreRotateX(turn);
    }

    // Aim axis.
    const int aim = r.aimAxis.Value(pblock, 0, 0);
    const int aimFlip = r.aimAxisFlip.Value(pblock, 0, 0);
    if (aim || aimFlip) {
        const Matrix3 A = AlignAxisToXTM(aim, aimFlip);
        for (int j = 0; j < nj; ++j)
            jointTMs[j] = A * jointTMs[j];
    }

    // Point scale.
    if (pointsScale) {
        for (int j = 0; j < nj; ++j) {
            const JointWork& w = work[static_cast<size_t>(j)];
            int seg = 0;
            const float sw = SampleToSegmentParam(w.k, w.t, seg);
            Point3 scale(1.0f, 1.0f, 1.0f);
            if (seg >= 0 && seg < np - 1)
                scale = LerpPoint3(GetTMRowLengths(pointTMs[seg]), GetTMRowLengths(pointTMs[seg + 1]), sw);
            else if (np >= 1)
                scale = GetTMRowLengths(pointTMs[np - 1]);
            jointTMs[j].PreScale(scale);
        }
    }

    // Squash.
    if (q != 0.0f && m != 0.0f) {
        const float base = ratio / m * a + 1.0f / m * (1.0f - a);
        if (base > 0.0f && std::isfinite(base)) {
            for (int j = 0; j < nj; ++j) {
                const float f = std::pow(base, work[static_cast<size_t>(j)].s * q);
                if (std::isfinite(f))
                    jointTMs[j].PreScale(Point3(f, f, f));
            }
        }
    }

    for (int j = 0; j < nj; ++j) {
        const Matrix3 world = jointTMs[j] * spaceTM;
        jointTMs[j] = IsFinite(world) ? world : HeldProduct(jointTMs[j], spaceTM);
    }
}
