// The insect body and its legs: a segmented body through the spine builder, head or fangs and ponytails, leg pairs
// spread along the body's spine chain, each leg of five segments with an optional IK foot, knee target and switch.
#include "rig/body/rigbuildbodies.h"
#include "rig/body/rigbuildlimbs.h"

#include "helpers/controlshape.h"
#include "stringtable.h"

#include <algorithm>
#include <cmath>

namespace Veltrik::RigBuilders {

namespace {

// Entry k here, in kSegmentSize and in the guide, frame, control and bone arrays of BuildInsectLeg
// refers to the same segment, so a change of order must be made in all of them.
const wchar_t* const kSegments[5] = {L"coxa", L"femur", L"tibia", L"metatarsus", L"tarsus"};
const float kSegmentSize[5] = {1.25f, 3.0f, 5.0f, 5.0f, 3.0f};

// Frame at p aiming at q, Y the bend normal made square to the aim; a degenerate aim or normal takes a fallback.
Matrix3 SegmentAimUp(const Point3& p, const Point3& q, const Point3& n)
{
    Point3 x = q - p;
    x = Length(x) > 1e-6f ? Normalize(x) : Point3(1.0f, 0.0f, 0.0f);
    // Taking away the part of n along x leaves the part square to it: x (1,0,0) and n (1,1,0) give
    // y (0,1,0). When nothing is left, world Z cross x is tried, and for a vertical x, where that
    // vanishes too, world Y cross x.
    Point3 y = n - x * DotProd(n, x);
    if (Length(y) < 1e-6f) {
        y = CrossProd(Point3(0.0f, 0.0f, 1.0f), x);
        if (Length(y) < 1e-6f)
            y = CrossProd(Point3(0.0f, 1.0f, 0.0f), x);
    }
    y = Normalize(y);
    return Matrix3(x, y, CrossProd(x, y), p);
}

}  // namespace

// Picks the spine joint that carries leg pair i. Several pairs are spread from joint 1 to the last
// but one, keeping off both ends: 9 joints and 3 pairs give joints 1, 4 and 7. A single pair takes
// the middle joint, here 4. The clamp covers chains too short for that range, and -1 tells the
// caller there is no joint.
int InsectPairJointIndex(int jointCount, int pairs, int i)
{
    if (jointCount < 1)
        return -1;
    int k;
    if (pairs <= 1)
        k = (jointCount - 1) / 2;
    else
        k = static_cast<int>(static_cast<float>(jointCount - 3) *
                             (static_cast<float>(i) / static_cast<float>(pairs - 1))) + 1;
    return std::clamp(k, 0, jointCount - 1);
}

// Pairs run evenly from y 305 to y 150, so three pairs sit at 305, 227.5 and 150. A lone pair, or
// a leg built with index -1, takes 305, which also avoids dividing by zero.
float InsectLegRowY(int pairs, int index)
{
    if (pairs <= 1 || index < 0)
        return 305.0f;
    return 305.0f - static_cast<float>(index) * 155.0f / static_cast<float>(pairs - 1);
}

void BuildInsect(RigSystem* rig)
{
    RigBuildState& b = rig->build;
    INode *Bt = nullptr, *Ct = nullptr, *Bh = nullptr, *Ch = nullptr, *S = nullptr;
    // The spine must come first: its top and hip nodes and its chain S are the parents for
    // everything built below.
    BuildSpine(rig, b.rootNode, b.mainControl, &Bt, &Ct, &Bh, &Ch, &S,
               kSpineFourLegged | kSpineInsect | kSpineNoPelvis, -1);
    // BuildHead adds the fangs and ponytails itself; without a single head they go straight onto
    // the top of the spine.
    if (rig->GetParamInt(rig_heads) == 1) {
        BuildHead(rig, Bt, Ct, 1);
    } else {
        if (rig->GetParamBool(rig_fangs))
            BuildFangs(rig, 2, Bt, Ct);
        BuildPonytails(rig, Bt, Ct, nullptr);
    }
    const int pairs = rig->GetCount(rig_leg_pairs);
    for (int i = 0; i < pairs; ++i)
        BuildInsectLegPair(rig, 2, Bt, Ct, S, i);
    // The panel origin is moved for the tails only and then set to a fixed value, not to the one
    // it had before.
    b.uiPanelOrigin = Point2(-156.0f, -40.0f);
    BuildTails(rig, Bh, Ch, Bh);
    b.uiPanelOrigin = Point2(0.0f, -188.0f);
}

void BuildInsectLegPair(RigSystem* rig, int side, INode* boneParent, INode* controlParent, INode* spineChain,
                        int pairIndex)
{
    // The joints are read from the spine chain's parameter block. If the chain, its controller or
    // the block is missing, or it lists no joints, the passed bone parent stays. The control
    // parent is the same for every pair.
    Control* c = spineChain ? spineChain->GetTMController() : nullptr;
    if (IParamBlock2* pb = c ? c->GetParamBlock(0) : nullptr) {
        const int k = InsectPairJointIndex(pb->Count(0), rig->GetCount(rig_leg_pairs), pairIndex);
        if (k >= 0)
            boneParent = pb->GetINode(0, 0, k);
    }
    if (side == 0 || side == 2)
        BuildInsectLeg(rig, RigSide_Right, boneParent, controlParent, pairIndex);
    if (side == 1 || side == 2)
        BuildInsectLeg(rig, RigSide_Left, boneParent, controlParent, pairIndex);
}

void BuildInsectLeg(RigSystem* rig, int side, INode* boneParent, INode* controlParent, int index)
{
    RigBuildState& b = rig->build;
    const Point3 kZero(0.0f, 0.0f, 0.0f);
    // 1. guides, lengths, unit, bend normal, frames
    Point3 P[6];
    const wchar_t* const names[6] = {L"coxa", L"femur", L"tibia", L"metatarsus", L"tarsus", L"leg_tip"};
    for (int k = 0; k < 6; ++k)
        P[k] = rig->GetPointPos(names[k], side, index, -1);
    // Marks where this leg's controls begin, for the group picker near the end.
    const int firstControl = b.rigControls.Count();
    float len[5];
    for (int k = 0; k < 5; ++k)
        len[k] = Length(P[k + 1] - P[k]);
    // The working size is about a tenth of the mean length of the three middle segments: lengths
    // of 10 each give v 0.99 and a tibia circle of 4.95.
    const float v = (len[1] + len[2] + len[3]) * 0.33f * 0.1f;
    // Mirroring two vectors reverses the sense of their cross product, so the right side is
    // negated to make the normals of mirrored legs mirror images. All five frames share this
    // normal and so bend about a common axis.
    Point3 N = CrossProd(P[2] - P[1], P[3] - P[1]);
    if (side == 0)
        N = -N;
    Matrix3 F[5];
    for (int k = 0; k < 5; ++k)
        F[k] = SegmentAimUp(P[k], P[k + 1], N);

    // 2-5. FK controls and bones
    INode* ctl[5] = {};
    INode* bone[5] = {};
    for (int k = 0; k < 5; ++k) {
        INode* cParent = k == 0 ? controlParent : ctl[k - 1];
        INode* bParent = k == 0 ? boneParent : bone[k - 1];
        ctl[k] = CreateControlNode(rig, F[k], cParent, kShapeCircle, kSegmentSize[k] * v, 1, kSegments[k], side,
                                   index, -1, 0, kZero, 0, 2, 2);
        if (k == 0) {
            if (ctl[0]) {
                SetObjectIntParam(ctl[0], cs_axis, 2);
                SetObjectIntParam(ctl[0], cs_offset_line, 1);
                // h is one over the square root of two, so the coxa's shape is turned by 45
                // degrees and pushed off the joint in proportion to v; only the drawn shape is
                // affected, not the pivot.
                const float h = 0.707107f;
                SetObjectMatrixParam(ctl[0], cs_gizmo,
                                     Matrix3(Point3(h, 0.0f, -h), Point3(-h, 0.0f, -h), Point3(0.0f, 1.0f, 0.0f),
                                             Point3(3.0f * v, 0.0f, -3.0f * v)));
            }
            // The coxa sits under the control parent in the hierarchy but follows its spine joint
            // through this constraint.
            if (boneParent && ctl[0])
                AssignParentConstraint(ctl[0], boneParent, 0);
        }
        bone[k] = CreateRigBone(rig, F[k], bParent, v, len[k], 0, kSegments[k], side, index, -1, 1);
        if (bone[k] && ctl[k])
            AssignTransformConstraint(bone[k], ctl[k], 0);
    }

    // 6. segment pickers on the leg's row
    const float y0 = InsectLegRowY(rig->GetCount(rig_leg_pairs), index);
    const bool left = side == 1;
    for (int k = 0; k < 5; ++k) {
        Point2 pos((left ? 398.0f : 255.0f) + static_cast<float>(k) * (left ? 25.0f : -25.0f), y0);
        AddUIPanelPicker(rig, ctl[k], pos, Point2(22.0f, 15.0f), L"");
    }

    // 7. IK
    if (!rig->GetParamBool(rig_ikfk_solvers))
        return;
    // The tarsus Y axis is flattened to the ground so the foot control stands upright yet keeps
    // the leg's heading. A vertical axis leaves nothing to flatten and falls back to world Y.
    Point3 up = F[4].GetRow(1);
    up.z = 0.0f;
    up = Length(up) > 1e-6f ? Normalize(up) : Point3(0.0f, 1.0f, 0.0f);
    const Point3 Z(0.0f, 0.0f, 1.0f);
    const Matrix3 footTM(CrossProd(up, Z), up, Z, P[5]);
    INode* foot = CreateControlNode(rig, footTM, b.mainControl, kShapeSphere, 3.0f * v, 0, L"ik_foot", side, index,
                                    -1, 0, kZero, 0, 2, 2);
    SetObjectIntParam(foot, cs_steps, 0);
    AddLinkAttrib(foot, b.neckBone, b.chestBone, b.pelvisBone, b.mainControl, GetString(362), GetString(786),
                  GetString(785), GetString(784));
    // The goal keeps the tarsus frame, whose origin is the start of the tarsus, while its parent,
    // the foot control, sits at the leg tip. Turning the foot therefore swings the goal about the
    // tip.
    INode* goal = CreateHelperNode(rig, F[4], foot, v, L"ik_foot", side, index, -1, 1);
    const Matrix3 kneeTM(Point3(0.0f, 0.0f, -1.0f), Point3(0.0f, -1.0f, 0.0f), Point3(-1.0f, 0.0f, 0.0f), kZero);
    INode* knee = CreateControlNode(rig, kneeTM, b.IKTargetParent(), kShapeSphere, 1.5f * v, 0, L"ik_knee", side, index,
                                    -1, 0, kZero, 0, 2, 2);
    AddLinkAttrib(knee, foot, b.chestBone, b.pelvisBone, b.mainControl, GetString(355), GetString(786),
                  GetString(785), GetString(784));
    INode* ikfk = CreateControlNode(rig, Matrix3(), b.mainControl, kShapeIKFK, 2.5f * v, 1, L"ikfk_leg", side, index,
                                    -1, 0, Point3(0.0f, 0.0f, 5.0f * v), 0, 2, 2);
    SetObjectIntParam(ikfk, cs_face_camera, 1);
    // The coxa is left out of the IK joints, so it remains posed by its own control in both modes.
    INodeTab joints;
    for (int k = 1; k < 5; ++k)
        joints.Append(1, &ctl[k]);
    if (ikfk)
        CreateIKFKChain(rig, ikfk, joints, goal, foot, knee, 0.33f);

    Point2 pFoot(left ? 586.0f : 73.0f, y0), pSwitch(left ? 551.0f : 93.0f, y0), pKnee(left ? 532.0f : 127.0f, y0);
    AddUIPanelPicker(rig, foot, pFoot, Point2(15.0f, 15.0f), L"IK");
    AddUIPanelPicker(rig, ikfk, pSwitch, Point2(30.0f, 15.0f), L"IKFK");
    AddUIPanelPicker(rig, knee, pKnee, Point2(15.0f, 15.0f), L"IK");
    // Runs after the foot, knee and switch exist, so that they are in the group along with the
    // segment controls.
    if (GetCurrentPanel(rig))
        AddUIPanelPickerForControls(rig, firstControl, Point2(left ? 614.0f : 45.0f, y0), GetSideColor(rig, side, 1));
    if (ikfk)
        AddLimbAttrib(ikfk, 1.0f);
}

void BuildInsectLegsType(RigSystem* rig)
{
    // The legs stand alone here: index -1 gives unnumbered names and the single picker row.
    INode* main = rig->build.mainControl;
    const int side = rig->GetParamInt(rig_side);
    if (side == 0 || side == 2)
        BuildInsectLeg(rig, RigSide_Right, main, main, -1);
    if (side == 1 || side == 2)
        BuildInsectLeg(rig, RigSide_Left, main, main, -1);
}

}  // namespace Veltrik::RigBuilders
