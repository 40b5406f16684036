// The face chains: a control (or fixed helper) at every guide point of a line of the face, turned across the line
// towards a centre, and face bones that follow them one to one (direct mode) or ride a curve IK chain through them
// (curve mode, when bone guides are used).
#include "rig/face/facekit.h"

#include "iksolvers/curveikchain.h"
#include "iksolvers/curveikcontrol.h"

#include <orvane/paramblock.h>

#include <cmath>

namespace Veltrik::RigBuilders {

namespace {

constexpr float kPi = 3.1415927f;
constexpr int kCentre = RigSide_Center;

// The result is either a unit vector or exactly zero, also for a length that is not finite.
// Callers rely on this and test the result with IsZero instead of checking before they divide.
Point3 SafeNormal(const Point3& v)
{
    const float l = Length(v);
    return l > 1e-12f && std::isfinite(l) ? v / l : Point3(0.0f, 0.0f, 0.0f);
}

// Written as a negated comparison so that a NaN length counts as zero too.
bool IsZero(const Point3& v) { return !(Length(v) > 1e-6f); }

void AppendAll(INodeTab& to, const INodeTab& from)
{
    for (int i = 0; i < from.Count(); ++i) {
        INode* n = from[i];
        to.Append(1, &n);
    }
}

// Guide runs are numbered from their start outwards. Turning one run round lets two sides join
// into a single unbroken line.
void AppendReversed(INodeTab& to, const INodeTab& from)
{
    for (int i = from.Count() - 1; i >= 0; --i) {
        INode* n = from[i];
        to.Append(1, &n);
    }
}

void Append(INodeTab& to, INode* n) { to.Append(1, &n); }

// Null for a missing node or for one whose transform controller is of another class, so callers
// can test the result alone and need not know whether the chain was set up.
CurveIKChain* ChainOf(INode* helper)
{
    Control* c = helper ? helper->GetTMController() : nullptr;
    return c && c->ClassID() == CURVEIKCHAIN_CLASS_ID ? dynamic_cast<CurveIKChain*>(c) : nullptr;
}

void SetPointType(CurveIKChain* chain, int index, int type)
{
    if (chain && chain->pblock && index >= 0 && index < chain->pblock->Count(CurveIKChain::ci_points_types))
        chain->pblock->SetValue(CurveIKChain::ci_points_types, 0, type, index);
}

// p is the joint's place along the curve as a share from 0 to 1. A joint without a curve IK
// control is passed over, so this works only once the joints have been given to the chain.
void SetJointPercent(INode* joint, float p)
{
    Control* c = joint ? joint->GetTMController() : nullptr;
    if (!c || c->ClassID() != CURVEIKCONTROL_CLASS_ID)
        return;
    if (IParamBlock2* pb = c->GetParamBlock(0)) {
        pb->SetValue(CurveIKControl::cc_percent, 0, p);
        pb->SetValue(CurveIKControl::cc_squash, 0, 1.0f);
    }
}

// Direct mode: each joint takes its target's frame turned -90 degrees about Z and follows it.
void SnapJoints(const INodeTab& joints, const INodeTab& targets)
{
    // Joints and targets are paired by index, so both tabs must be built in the same order. Where
    // the counts differ, the surplus joints stay where they are and unconstrained.
    const int n = std::min(joints.Count(), targets.Count());
    for (int j = 0; j < n; ++j) {
        if (!joints[j] || !targets[j])
            continue;
        Matrix3 tm = targets[j]->GetNodeTM(0);
        tm.PreRotateZ(-kPi / 2.0f);
        joints[j]->SetNodeTM(0, tm);
        AssignParentConstraint(joints[j], targets[j], 0);
    }
}

}  // namespace

// ================================================================ orientation
void OrientChainToCentre(INodeTab nodes, const Point3& centre, bool closed)
{
    // The tab is passed by value, but its entries are node pointers, so the scene nodes themselves
    // are turned. A single node has no tangent and is left alone.
    const int n = nodes.Count();
    if (n < 2)
        return;
    auto pos = [&](int i) { return nodes[i] ? nodes[i]->GetNodeTM(0).GetTrans() : Point3(0.0f, 0.0f, 0.0f); };
    const Point3 up(0.0f, 0.0f, 1.0f);
    for (int i = 0; i < n; ++i) {
        if (!nodes[i])
            continue;
        const Point3 p = pos(i);
        // b and f are the steps in from the previous node and out to the next. A closed chain
        // wraps round: with four nodes, node 0 uses p0 - p3 and p1 - p0. An open chain has one
        // step at each end and uses it twice, so the end tangent is simply that step.
        const Point3 b = i > 0 ? p - pos(i - 1) : (closed ? p - pos(n - 1) : pos(1) - p);
        const Point3 f = i < n - 1 ? pos(i + 1) - p : (closed ? pos(0) - p : p - pos(n - 2));
        const Point3 t = (b + f) * 0.5f;
        const Point3 c = SafeNormal(centre - p);
        const Point3 u = SafeNormal(t);
        // The two cross products strip from the inward direction its part along the tangent. With
        // tangent (1, 0, 0) and inward direction (0.6, 0.8, 0), w is (0, 0, 1) and Y becomes (0,
        // 1, 0): towards the centre, yet square to the line.
        const Point3 w = SafeNormal(u ^ c);
        Point3 Y = SafeNormal(w ^ u);
        // No tangent, or a tangent along the inward direction: the inward direction itself, else the face's back.
        if (IsZero(Y))
            Y = IsZero(c) ? Point3(0.0f, 1.0f, 0.0f) : c;
        // Crossing with world up keeps X level however the line climbs. For Y = (0, 1, 0) it gives
        // X = (1, 0, 0) and Z = (0, 0, 1).
        Point3 X = SafeNormal(Y ^ up);
        // Y along world up: X stays world X and Y is made square to it.
        if (IsZero(X)) {
            X = Point3(1.0f, 0.0f, 0.0f);
            // The sign keeps an upward and a downward Y apart: up gives Y = (0, 1, 0) and Z = (0,
            // 0, 1), down gives both with the opposite sign.
            Y = SafeNormal(up ^ X) * (Y.z >= 0.0f ? 1.0f : -1.0f);
        }
        const Point3 Z = SafeNormal(X ^ Y);
        Matrix3 tm;
        tm.SetRow(0, X);
        tm.SetRow(1, Y);
        tm.SetRow(2, Z);
        // Each node keeps its position, so the later turns of the loop still read the right places
        // for neighbours already turned.
        tm.SetRow(3, p);
        nodes[i]->SetNodeTM(0, tm);
    }
}

// ================================================================ curve IK set-up
INode* BuildFaceCurveIK(RigSystem* rig, const INodeTab& points, const INodeTab& joints, const std::wstring& name,
                        int side, INode* parent, float size, bool closed)
{
    // The helper comes back even when there are no points and no chain was assigned. Callers
    // therefore look the chain up through ChainOf before they touch it.
    INode* helper = CreateHelperNode(rig, Matrix3(1), parent, size, name + L"_curveikchain", side, -1, -1, 1);
    if (!helper || points.Count() == 0)
        return helper;
    AssignCurveIKChain(helper, points, 1, 0, 1, 2, points[0], 0, 0, 0);
    SetCurveIKChainJoints(helper, joints);
    if (CurveIKChain* chain = ChainOf(helper); chain && chain->pblock) {
        IParamBlock2* pb = chain->pblock;
        pb->SetValue(CurveIKChain::ci_squash, 0, 0.0f);
        pb->SetValue(CurveIKChain::ci_slide_joints, 0, 0.0f);
        pb->SetValue(CurveIKChain::ci_use_points_rotation, 0, TRUE);
        // This decides how callers must spread the joints. An open curve runs from 0 at the first
        // point to 1 at the last; a closed one has an extra span back to the start, so 1 meets 0
        // again.
        pb->SetValue(CurveIKChain::ci_closed_loop, 0, closed ? TRUE : FALSE);
        pb->SetValue(CurveIKChain::ci_follow_type, 0, 0);
        pb->SetValue(CurveIKChain::ci_aim_axis, 0, 1);
        pb->SetValue(CurveIKChain::ci_aim_axis_flip, 0, FALSE);
        pb->SetValue(CurveIKChain::ci_display_curve, 0, 0);
    }
    return helper;
}

// ================================================================ the nose chain
INodeTab BuildNoseChain(RigSystem* rig, const std::wstring& X, INode* boneParent, INode* controlParent,
                        const Point3& centre, float S, bool useBoneGuides)
{
    INodeTab chain;
    // Without the centre guide nothing is created and the empty chain tells the caller so.
    if (rig->FindPoint(X, kCentre, -1, -1) < 0)
        return chain;
    const float c = S * 0.66f, b = S * 0.3f;
    // The shorter side sets the count for both, so the line stays symmetric. Three guides on the
    // right and two on the left give n = 2: five controls with the middle one at index 2.
    const int n = std::min(CountGuideRun(rig, X, RigSide_Right), CountGuideRun(rig, X, RigSide_Left));
    INode* mid = CreateGuideControl(rig, controlParent, c, X, kCentre, -1);
    const INodeTab r = CreateGuideControls(rig, controlParent, c, X, RigSide_Right, n);
    const INodeTab l = CreateGuideControls(rig, controlParent, c, X, RigSide_Left, n);
    // The line runs from the far right through the middle to the far left. The joints below must
    // be joined in the same order, because both modes match them to the chain by position in the
    // tab.
    AppendReversed(chain, r);
    Append(chain, mid);
    AppendAll(chain, l);
    OrientChainToCentre(chain, centre, false);

    INode* midBone = CreateFaceBone(rig, boneParent, b, X, kCentre, -1);
    const INodeTab rb = CreateFaceBones(rig, boneParent, b, X, RigSide_Right, useBoneGuides, 1, n);
    const INodeTab lb = CreateFaceBones(rig, boneParent, b, X, RigSide_Left, useBoneGuides, 1, n);
    INodeTab joints;
    AppendReversed(joints, rb);
    Append(joints, midBone);
    AppendAll(joints, lb);
    if (!useBoneGuides) {
        SnapJoints(joints, chain);
        return chain;
    }
    BuildFaceCurveIK(rig, chain, joints, X, kCentre, controlParent, b, false);
    const int m = joints.Count();
    // Joints are spread evenly over the open curve, whatever the number of controls: five joints
    // stand at 0, 0.25, 0.5, 0.75 and 1. A lone joint gets step 0, which avoids dividing by zero.
    const float step = m > 1 ? 1.0f / static_cast<float>(m - 1) : 0.0f;
    float p = 0.0f;
    for (int j = 0; j < m; ++j) {
        SetJointPercent(joints[j], p);
        p += step;
    }
    return chain;
}

// ================================================================ the ring chain
INodeTab BuildRingChain(RigSystem* rig, const std::wstring& A, const std::wstring& B, const std::wstring& C,
                        INode* boneParent, INode* controlParent, const Point3& centre, float S, bool sharpCorners,
                        bool aAsHelper, bool bAsHelper, bool cornersAsHelpers, bool boneGuidesA, bool boneGuidesB,
                        RingInfo* info)
{
    INodeTab chain;
    // Reset before the guide check, so an early return does not leave the caller with counts from
    // another ring.
    if (info)
        *info = RingInfo();
    // Every special point must exist: a ring with a hole would shift every index its part builder uses.
    if (rig->FindPoint(A, kCentre, -1, -1) < 0 || rig->FindPoint(B, kCentre, -1, -1) < 0 ||
        rig->FindPoint(C, RigSide_Right, -1, -1) < 0 || rig->FindPoint(C, RigSide_Left, -1, -1) < 0)
        return chain;
    const float c = S * 0.66f, h = S * 0.5f, b = S * 0.3f;
    // The left and right halves are cut to the same count. The index sums below depend on it.
    const int nA = std::min(CountGuideRun(rig, A, RigSide_Right), CountGuideRun(rig, A, RigSide_Left));
    const int nB = std::min(CountGuideRun(rig, B, RigSide_Right), CountGuideRun(rig, B, RigSide_Left));
    auto special = [&](const std::wstring& name, int side, bool helper) {
        return helper ? CreateGuideHelper(rig, controlParent, h, name, side, -1)
                      : CreateGuideControl(rig, controlParent, c, name, side, -1);
    };
    INode* a = special(A, kCentre, aAsHelper);
    INode* bb = special(B, kCentre, bAsHelper);
    INode* rc = special(C, RigSide_Right, cornersAsHelpers);
    INode* lc = special(C, RigSide_Left, cornersAsHelpers);
    const INodeTab rA = CreateGuideControls(rig, controlParent, c, A, RigSide_Right, nA);
    const INodeTab lA = CreateGuideControls(rig, controlParent, c, A, RigSide_Left, nA);
    const INodeTab rB = CreateGuideControls(rig, controlParent, c, B, RigSide_Right, nB);
    const INodeTab lB = CreateGuideControls(rig, controlParent, c, B, RigSide_Left, nB);
    // Going round: A's centre at 0, left corner at nA + 1, B's centre at nA + nB + 2, right corner
    // at nA + 2 nB + 3. With nA = 2 and nB = 1 these are 0, 3, 5 and 7 in a ring of 10. The left B
    // run and the right A run are reversed because there the ring travels back towards a centre
    // point.
    Append(chain, a);
    AppendAll(chain, lA);
    Append(chain, lc);
    AppendReversed(chain, lB);
    Append(chain, bb);
    AppendAll(chain, rB);
    Append(chain, rc);
    AppendReversed(chain, rA);
    if (info) {
        // These two counts are all a caller needs to work out the index of any special point in
        // the returned chain.
        info->nA = nA;
        info->nB = nB;
    }
    OrientChainToCentre(chain, centre, true);

    INode* boneA = CreateFaceBone(rig, boneParent, b, A, kCentre, -1);
    INode* boneB = CreateFaceBone(rig, boneParent, b, B, kCentre, -1);
    INode* boneRC = CreateFaceBone(rig, boneParent, b, C, RigSide_Right, -1);
    INode* boneLC = CreateFaceBone(rig, boneParent, b, C, RigSide_Left, -1);
    const INodeTab rAb = CreateFaceBones(rig, boneParent, b, A, RigSide_Right, boneGuidesA, 2, nA);
    const INodeTab lAb = CreateFaceBones(rig, boneParent, b, A, RigSide_Left, boneGuidesA, 2, nA);
    const INodeTab rBb = CreateFaceBones(rig, boneParent, b, B, RigSide_Right, boneGuidesB, 2, nB);
    const INodeTab lBb = CreateFaceBones(rig, boneParent, b, B, RigSide_Left, boneGuidesB, 2, nB);
    INodeTab joints;
    Append(joints, boneA);
    AppendAll(joints, lAb);
    Append(joints, boneLC);
    AppendReversed(joints, lBb);
    Append(joints, boneB);
    AppendAll(joints, rBb);
    Append(joints, boneRC);
    AppendReversed(joints, rAb);

    // One half with bone guides is enough to put the whole ring on the curve. Direct mode pairs
    // bones and controls one to one, so it is kept for rings where neither half uses them.
    if (!boneGuidesA && !boneGuidesB) {
        SnapJoints(joints, chain);
        return chain;
    }
    INode* helper = BuildFaceCurveIK(rig, chain, joints, A, kCentre, controlParent, b, true);
    if (CurveIKChain* ik = ChainOf(helper)) {
        if (sharpCorners) {
            // The two indices are the left and right corners. Point types are set before the
            // resets that follow, so tangents and length are worked out from the final types.
            SetPointType(ik, nA + 1, 0);
            SetPointType(ik, nA + 2 * nB + 3, 0);
        }
        ik->ResetTangents();
        ik->ResetLength();
    }
    const int N = chain.Count();
    const int bA = lAb.Count(), bB = lBb.Count();
    // The closed curve has N equal shares, one for each control. From A's centre to a corner are
    // nA + 1 shares, divided among bA + 1 joint steps. With nA = 2, nB = 1, N = 10, bA = 5 and bB
    // = 1, stepA is 3 / 60 = 0.05 and stepB is 2 / 20 = 0.1. The left corner bone lands on 0.3 and
    // the B bone on 0.5, exactly at controls 3 and 5.
    const float stepA = static_cast<float>(nA + 1) / static_cast<float>((bA + 1) * N);
    const float stepB = static_cast<float>(nB + 1) / static_cast<float>((bB + 1) * N);
    float p = 0.0f;
    for (int j = 0; j < joints.Count(); ++j) {
        SetJointPercent(joints[j], p);
        // The step is added after a joint is placed, so each test asks which half the next joint
        // lies in. With bA = 5 and bB = 1, joint 6 is the left corner and joint 10 the right one,
        // where the steps change.
        if (j < bA + 1)
            p += stepA;
        else if (j < bA + 2 * bB + 3)
            p += stepB;
        else
            p += stepA;
    }
    return chain;
}

// ================================================================ the eyelid chain
INodeTab BuildEyelidChain(RigSystem* rig, const std::wstring& T, const std::wstring& U, const std::wstring& I,
                          const std::wstring& O, int side, INode* boneParent, INode* controlParent,
                          const Point3& centre, float S, bool cornerType, bool useAim, INode* aimRoot,
                          bool useBoneGuides)
{
    INodeTab chain;
    // The two corners are required. The lid runs between them may be empty and may differ in
    // length, since each lid gets its own step.
    if (rig->FindPoint(I, side, -1, -1) < 0 || rig->FindPoint(O, side, -1, -1) < 0)
        return chain;
    const float c = S * 0.66f, b = S * 0.3f, a = (S * 0.66f) * 0.25f;
    INode* inner = CreateGuideControl(rig, controlParent, c, I, side, -1);
    INode* outer = CreateGuideControl(rig, controlParent, c, O, side, -1);
    const INodeTab top = CreateGuideControls(rig, controlParent, c, T, side);
    const INodeTab bottom = CreateGuideControls(rig, controlParent, c, U, side);
    const int nT = top.Count(), nU = bottom.Count();
    // The inner corner is 0, the top lid 1 to nT, the outer corner nT + 1, and the bottom lid
    // follows from the outer corner back to the inner one.
    Append(chain, inner);
    AppendAll(chain, top);
    Append(chain, outer);
    AppendReversed(chain, bottom);
    OrientChainToCentre(chain, centre, true);

    // points is what the bones ride on and chain is what the animator moves. They are the same
    // nodes until the aim set-up below swaps in its tips; the returned chain keeps the controls.
    INodeTab points = chain;
    if (useAim) {
        const Matrix3 base = aimRoot ? aimRoot->GetNodeTM(0) : Matrix3(1);
        for (int i = 0; i < chain.Count(); ++i) {
            // The corners have no aim helper, so their controls steer the curve directly.
            if (i == 0 || i == nT + 1 || !chain[i])
                continue;
            const bool isTop = i <= nT;
            const std::wstring& name = isTop ? T : U;
            // Numbers the helpers within their own lid. With nT = 3 the outer corner is 4, so
            // chain entries 5 and 6 become bottom helpers 0 and 1, counted in chain order from the
            // outer corner.
            const int index = isTop ? i - 1 : i - nT - 2;
            INode* aim = CreateHelperNode(rig, base, aimRoot, a, name + L"_aim", side, index, -1, 1);
            AssignStaticPRS(aim, 0);
            AssignAimConstraint(aim, chain[i], aimRoot, 0, -1);
            // The tip is made at the control's place and then moved under the aim helper. Moving
            // the control only turns that helper, so the tip swings on an arc at a fixed distance
            // from the aim root and the lid slides round the eye instead of cutting into it.
            INode* tip = CreateHelperNode(rig, chain[i]->GetNodeTM(0), chain[i], a, name, side, index, -1, 1);
            if (aim && tip)
                LinkChild(aim, tip, 1);
            if (tip)
                points[i] = tip;
        }
    }

    INode* boneI = CreateFaceBone(rig, boneParent, b, I, side, -1);
    INode* boneO = CreateFaceBone(rig, boneParent, b, O, side, -1);
    const INodeTab tb = CreateFaceBones(rig, boneParent, b, T, side, useBoneGuides, 2, nT);
    const INodeTab ub = CreateFaceBones(rig, boneParent, b, U, side, useBoneGuides, 2, nU);
    INodeTab joints;
    Append(joints, boneI);
    AppendAll(joints, tb);
    Append(joints, boneO);
    AppendReversed(joints, ub);
    if (!useBoneGuides) {
        // The bones snap to points, not chain, so in direct mode they follow the aim tips as well.
        SnapJoints(joints, points);
        return chain;
    }
    INode* helper = BuildFaceCurveIK(rig, points, joints, I, side, controlParent, b, true);
    if (CurveIKChain* ik = ChainOf(helper)) {
        if (cornerType) {
            SetPointType(ik, 0, 2);
            SetPointType(ik, nT + 1, 2);
        }
        ik->ResetTangents();
        ik->ResetLength();
    }
    const int N = nT + nU + 2;
    const int bT = tb.Count(), bU = ub.Count();
    // Each lid spreads its joints over its own shares of the ring. With nT = 3, nU = 2, N = 7, bT
    // = 7 and bU = 2, stepT is 4 / 56 and stepU is 3 / 21. Eight top steps reach 4/7, which is the
    // outer corner's place at index 4.
    const float stepT = static_cast<float>(nT + 1) / static_cast<float>((bT + 1) * N);
    const float stepU = static_cast<float>(nU + 1) / static_cast<float>((bU + 1) * N);
    float p = 0.0f;
    for (int j = 0; j < joints.Count(); ++j) {
        SetJointPercent(joints[j], p);
        p += j < bT + 1 ? stepT : stepU;
    }
    return chain;
}

}  // namespace Veltrik::RigBuilders
