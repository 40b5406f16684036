// Curve chains of the builder kit: the curve IK chain on a chain node, its joints, and the bones of a chain that
// follow a row of controls.
#include "rig/body/rigbuildkit.h"

#include "iksolvers/curveikchain.h"
#include "iksolvers/curveikcontrol.h"

#include <orvane/hold.h>
#include <orvane/paramblock.h>

#include <algorithm>
#include <cmath>

namespace Veltrik::RigBuilders {

// Builds a frame at p with row 0 along dIn. s is perpendicular to the direction and world X, row 1
// is -s and row 2 is s ^ d, which keeps the frame right-handed. For dIn (0, 0, 2), d is (0, 0, 1),
// s is (0, 1, 0), and the rows are (0, 0, 1), (0, -1, 0) and (1, 0, 0).
Matrix3 SegmentFrame(const Point3& dIn, const Point3& p)
{
    Point3 d = dIn;
    // The negated test sends a NaN length to world Z as well as a zero one.
    if (!(Length(d) > 1e-6f))
        d = Point3(0.0f, 0.0f, 1.0f);
    d = Normalize(d);
    Point3 s = d ^ Point3(1.0f, 0.0f, 0.0f);
    // A direction along world X has no side from it: world Z gives one instead of a singular frame.
    if (!(Length(s) > 1e-5f))
        s = d ^ Point3(0.0f, 0.0f, 1.0f);
    s = Normalize(s);
    Matrix3 m;
    m.SetRow(0, d);
    m.SetRow(1, -s);
    m.SetRow(2, Normalize(s ^ d));
    m.SetRow(3, p);
    return m;
}

// Puts a new chain on the node without copying the old controller, adds the points in table order,
// writes the parameters and calls ResetLength last, once the point list is complete.
void AssignCurveIKChain(INode* chainNode, const INodeTab& points, int pointType, int usePointsRotation,
                        int usePointsScale, int parentSpace, INode* parentSpaceNode, int aimAxisFlip,
                        int alignAxisFlip, int useTangentNodes)
{
    if (!chainNode)
        return;
    auto* chain = new CurveIKChain(FALSE);
    SetNodeTMControllerResumed(chainNode, chain);
    for (int i = 0; i < points.Count(); ++i)
        chain->AddPoint(points[i], pointType, nullptr, nullptr, 0.0f, 1.0f, useTangentNodes != 0);
    if (IParamBlock2* pb = chain->pblock) {
        pb->SetValue(CurveIKChain::ci_use_points_rotation, 0, usePointsRotation);
        pb->SetValue(CurveIKChain::ci_use_points_scale, 0, usePointsScale);
        pb->SetValue(CurveIKChain::ci_additive_twist, 0, TRUE);
        pb->SetValue(CurveIKChain::ci_squash, 0, 0.0f);
        pb->SetValue(CurveIKChain::ci_parent_space, 0, parentSpace);
        pb->SetValue(CurveIKChain::ci_parent_space_node, 0, parentSpaceNode);
        pb->SetValue(CurveIKChain::ci_aim_axis_flip, 0, aimAxisFlip);
        pb->SetValue(CurveIKChain::ci_align_axis_flip, 0, alignAxisFlip);
        pb->SetValue(CurveIKChain::ci_display_curve, 0, FALSE);
        pb->SetValue(CurveIKChain::ci_display_tangents, 0, 2);
    }
    chain->ResetLength();
}

// Needs a node that AssignCurveIKChain has already given its chain; with another controller it
// does nothing. The hold must be suspended on entry, because Resume and Suspend are paired here
// without a check.
void SetCurveIKChainJoints(INode* chainNode, const INodeTab& joints)
{
    Control* c = chainNode ? chainNode->GetTMController() : nullptr;
    auto* chain = c && c->ClassID() == CURVEIKCHAIN_CLASS_ID ? dynamic_cast<CurveIKChain*>(c) : nullptr;
    if (!chain || !chain->pblock)
        return;
    // Each joint gets its chain control here: recorded, as transform-controller changes are.
    theHold.Resume();
    // Sized first, since the loop writes by index.
    chain->pblock->SetCount(CurveIKChain::ci_joints, joints.Count());
    for (int i = 0; i < joints.Count(); ++i)
        chain->pblock->SetValue(CurveIKChain::ci_joints, 0, joints[i], i);
    theHold.Suspend();
}

namespace {

// Squash weight of joint i out of nb + 1: a quartic bump that is flat in the middle and 0 at the
// last joint, where u is -1. For nb = 3, u runs 0.5, 0, -0.5, -1 and the result 0.9375, 1, 0.9375,
// 0.
float JointSquash(int i, int nb)
{
    const float u = 1.0f - 2.0f * static_cast<float>(i + 1) / static_cast<float>(nb + 1);
    return 1.0f - std::pow(u, 4.0f);
}

Point3 PosOf(INode* n) { return n ? n->GetNodeTM(0).GetTrans() : Point3(0.0f, 0.0f, 0.0f); }

}  // namespace

// Without useBones the bones are constrained straight to the controls and no chain node is made,
// so chainNodeOut stays null. With it, a curve chain through the controls drives numBones bones
// plus an end bone, either directly or through sub controls that the bones then follow.
void BuildCurveIKChain(RigSystem* rig, const INodeTab& controls, int numBones, int useBones, std::wstring name,
                       int side, INode* bonesParent, INode* controlsParent, float size, INode** chainNodeOut,
                       INodeTab* bonesOut, INodeTab* subControlsOut, int parentIsFirstJoint, int index)
{
    INodeTab bones, subs;
    if (chainNodeOut)
        *chainNodeOut = nullptr;
    const int nc = controls.Count();
    if (!useBones) {
        // One bone per control, each stretched to the next, the last one held by its control.
        Point3 up(0.0f, 0.0f, 1.0f);
        for (int i = 0; i < nc; ++i) {
            INode* parent = i == 0 ? bonesParent : (bones.Count() > 0 ? bones[bones.Count() - 1] : nullptr);
            Matrix3 T = controls[i] ? controls[i]->GetNodeTM(0) : Matrix3();
            const Point3 p = T.GetTrans();
            INode* bone = nullptr;
            if (i < nc - 1) {
                const Point3 q = PosOf(controls[i + 1]);
                const float length = Length(q - p);
                // Controls closer than this give no direction to aim along, so the bone keeps its
                // control's matrix and up stays as it was.
                if (length > 0.0001f) {
                    T = BuildAimUpMatrix(p, q, up, 0, 1);
                    // Carrying row 1 on as the next up vector keeps neighbouring bones from
                    // twisting against one another.
                    up = T.GetRow(1);
                }
                bone = CreateRigBone(rig, T, parent, size, length, 0, name, side, index, i, 1);
                if (bone) {
                    bone->SetBoneScaleType(1);
                    AssignStretchConstraint(bone, controls[i], controls[i + 1]);
                }
            } else {
                bone = CreateRigBone(rig, T, parent, size, size, 0, name, side, index, i, 1);
                AssignTransformConstraint(bone, controls[i], 0);
            }
            // A bone that could not be made is appended as null too, so that table positions keep
            // matching i.
            bones.Append(1, &bone);
        }
    } else {
        const int nb = std::max(1, numBones);
        float L = 0.0f;
        for (int i = 1; i < nc; ++i)
            L += Length(PosOf(controls[i]) - PosOf(controls[i - 1]));
        // The straight distances between controls are shared out evenly: gaps of 10 and 20 with
        // three bones give seg 10 and starts at x = 0, 10, 20 and 30, the last being the end bone.
        const float seg = L / static_cast<float>(nb);
        for (int i = 0; i <= nb; ++i) {
            INode* parent = bones.Count() > 0 ? bones[bones.Count() - 1] : nullptr;
            const bool end = i == nb;
            INode* bone = CreateRigBone(rig, TransMatrix(Point3(static_cast<float>(i) * seg, 0.0f, 0.0f)), parent,
                                        size, end ? size : seg, end ? 0 : 1, name, side, index, i, 1);
            if (bone)
                bone->SetBoneScaleType(end ? 0 : 1);
            bones.Append(1, &bone);
        }
        INode* chainNode = CreateHelperNode(rig, Matrix3(), rig->build.mainControl, size, name + L"_curveikchain",
                                            side, index, -1, 1);
        if (chainNodeOut)
            *chainNodeOut = chainNode;
        if (nc > 0 && chainNode) {
            AssignCurveIKChain(chainNode, controls, 3, 1, 1, 2, controls[0], 0, 0, 1);
            bool inList = false;
            for (int i = 0; i < bones.Count(); ++i)
                inList = inList || bones[i] == bonesParent;
            // The parent goes in front of the new joints, and the list check keeps it from being a
            // joint twice.
            const bool parentFirst = parentIsFirstJoint && bonesParent && !inList;
            INodeTab joints;
            if (parentFirst)
                joints.Append(1, &bonesParent);
            const bool withSubs = rig->GetParamBool(rig_sub_controls);
            if (!withSubs) {
                for (int i = 0; i < bones.Count(); ++i)
                    joints.Append(1, &bones[i]);
                SetCurveIKChainJoints(chainNode, joints);
                // Must follow SetCurveIKChainJoints, which gives the bones the chain control these
                // parameters belong to. Percent comes from the bone's number and not its joint
                // slot, so a parent put in front shifts nothing: for nb = 4 it runs 0, 0.25, 0.5,
                // 0.75, 1.
                for (int i = 0; i <= nb; ++i)
                    SetCurveIKControlParams(bones[i], static_cast<float>(i) / static_cast<float>(nb),
                                            JointSquash(i, nb), 1);
            } else {
                for (int i = 0; i <= nb; ++i) {
                    INode* parent = i == 0 ? controlsParent : subs[i - 1];
                    INode* sub = CreateControlNode(rig, Matrix3(), parent, kShapeCircle, size * 3.0f, 0,
                                                   name + L"_sub", side, index, i, 0, Point3(0.0f, 0.0f, 0.0f), 0,
                                                   2, 2);
                    subs.Append(1, &sub);
                    joints.Append(1, &sub);
                }
                SetCurveIKChainJoints(chainNode, joints);
                // Only percent and squash are written here. The controller kept in slot 1 is not
                // replaced, unlike for plain bones.
                for (int i = 0; i <= nb; ++i) {
                    Control* c = subs[i] ? subs[i]->GetTMController() : nullptr;
                    if (c && c->ClassID() == CURVEIKCONTROL_CLASS_ID)
                        if (IParamBlock2* pb = c->GetParamBlock(0)) {
                            pb->SetValue(CurveIKControl::cc_percent, 0,
                                         static_cast<float>(i) / static_cast<float>(nb));
                            pb->SetValue(CurveIKControl::cc_squash, 0, JointSquash(i, nb));
                        }
                }
                // The subs are the joints in this branch, so the bones need constraints to follow:
                // bone i spans subs i and i + 1, and the end bone has only its own sub to follow.
                for (int i = 0; i < nb; ++i)
                    AssignStretchConstraint(bones[i], subs[i], subs[i + 1]);
                AssignParentConstraint(bones[nb], subs[nb], 0);
            }
            // The parent shares percent 0 with the first new joint, and its kept controller is
            // replaced by a static one.
            if (parentFirst)
                SetCurveIKControlParams(bonesParent, 0.0f, 0.0f, 1);
        }
        // Linked only now, with the world transform kept, so that the parent does not shift a bone
        // that is already placed.
        if (bonesParent && bones.Count() > 0 && bones[0])
            LinkChild(bonesParent, bones[0], 1);
    }
    if (bonesOut)
        *bonesOut = bones;
    if (subControlsOut)
        *subControlsOut = subs;
}

}  // namespace Veltrik::RigBuilders
