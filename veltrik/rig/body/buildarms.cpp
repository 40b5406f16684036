// Arms: clavicle, upper arm and forearm controls with their bones, the hand, the IK/FK chain with its IK hand,
// elbow target and switch, twist chains, corrective bones, sub-control stretching, bendy tangents, the limb
// attribute and the arm's panel block; the pairs hang along the spine chain.
#include "rig/body/rigbuildlimbs.h"

#include "controllers/staticfloat.h"
#include "helpers/controlshape.h"
#include "iksolvers/curveikchain.h"
#include "iksolvers/ikfkchain.h"
#include "rig/body/rigattribs.h"
#include "stringtable.h"
#include "uipanel/uiaction.h"
#include "uipanel/uicontrol.h"

#include <cmath>

namespace Veltrik::RigBuilders {

namespace {

const Point3 kZero(0.0f, 0.0f, 0.0f);

void AddChainAction(RigSystem* rig, INode* chain, Point2 pos, const wchar_t* label, const wchar_t* script)
{
    ReferenceTarget* c = AddUIPanelAction(rig, pos, Point2(46.0f, 21.0f), label);
    if (!c)
        return;
    if (auto* action = dynamic_cast<IUIAction*>(c))
        action->AddNode(WStr(L"chain"), chain);
    SetObjectStringParam(c, uic_script, script);
}

// The twist of the chain's first point follows the segment's twist poses.
void DriveFirstPointTwist(INode* chainNode, Control* poses)
{
    Control* chain = chainNode ? chainNode->GetTMController() : nullptr;
    if (!poses)
        return;
    // The function owns the poses from here on. With no chain controller, or when the assignment
    // is refused, nothing else holds them, so they are deleted; callers must not use the pointer
    // afterwards.
    if (!chain || !AssignParamController(chain, CurveIKChain::ci_points_twist, poses, 0))
        poses->DeleteThis();
}

void MoveUnder(INode* node, INode* parent)
{
    if (!node || !parent)
        return;
    // Snapping comes before linking, so the node sits exactly on its new parent when the link is
    // made. Its earlier position and rotation are lost.
    node->SetNodeTM(0, parent->GetNodeTM(0));
    LinkChild(parent, node, 1);
}

}  // namespace

void SetAdditiveTwistOff(INode* chainNode)
{
    if (Control* c = chainNode ? chainNode->GetTMController() : nullptr)
        SetObjectIntParam(c, CurveIKChain::ci_additive_twist, 0);
}

// Builds one arm from its four guide points. Controls come before the bones that are constrained
// to them, and the chains fill the lists that the limb attribute takes near the end. Bones hang
// from bones and controls from controls, with constraints joining the two hierarchies.
void BuildArm(RigSystem* rig, int side, INode* parentBone, INode* parentControl, int pairIndex)
{
    RigBuildState& b = rig->build;
    // The first pair is marked by -1, so pairIndex 0, 1, 2 become -1, 1, 2. Guides are looked up
    // and nodes created with this same value.
    const int idx = pairIndex == 0 ? -1 : pairIndex;
    const Point3 C = rig->GetPointPos(L"clavicle", side, idx, -1);
    const Point3 U = rig->GetPointPos(L"upper_arm", side, idx, -1);
    const Point3 F = rig->GetPointPos(L"forearm", side, idx, -1);
    const Point3 H = rig->GetPointPos(L"hand", side, idx, -1);
    const float Lc = Length(U - C), Lu = Length(F - U), Lf = Length(H - F);
    // The base size is a tenth of the mean of the upper arm and forearm lengths. Lengths 30 and 26
    // give 2.8, so the clavicle circle is 5.6 and the arm circles 16.8.
    const float s = (Lu + Lf) * 0.5f * 0.1f;
    // Taken before this arm adds a control, so the picker made for the whole arm at the end can
    // start from this index.
    const int first = b.rigControls.Count();
    const bool left = side == RigSide_Left;
    const bool panel = GetCurrentPanel(rig) != nullptr;
    const bool firstPair = pairIndex == 0;

    // Clavicle.
    const Point3 fixedUp(0.0f, 0.0f, left ? 1.0f : -1.0f);
    const Matrix3 tmC = BuildAimUpMatrix(C, U, fixedUp, 0, 2);
    INode* clav = CreateControlNode(rig, tmC, parentControl, kShapeCircle, 2.0f * s, 1, L"clavicle", side, idx, -1, 3,
                                    kZero, 0, 2, 2);
    if (clav) {
        SetObjectIntParam(clav, cs_axis, 2);
        SetObjectIntParam(clav, cs_offset_line, 1);
        // 0.7071 is the sine and cosine of 45 degrees. The rows are unit length, perpendicular and
        // right-handed, so the gizmo turns the circle without scaling it, and the last row shifts
        // it 5 * s along X.
        Matrix3 g;
        g.SetRow(0, Point3(0.7071f, 0.0f, -0.7071f));
        g.SetRow(1, Point3(-0.7071f, 0.0f, -0.7071f));
        g.SetRow(2, Point3(0.0f, 1.0f, 0.0f));
        g.SetRow(3, Point3(5.0f * s, 0.0f, 0.0f));
        SetObjectMatrixParam(clav, cs_gizmo, g);
        AssignParentConstraint(clav, parentBone, 0);
    }
    INode* clavBone = CreateRigBone(rig, tmC, parentBone, s, Lc, 0, L"clavicle", side, idx, -1, 1);
    if (clavBone)
        AssignTransformConstraint(clavBone, clav, 0);

    // Upper arm and forearm.
    const Point3 d1 = (F - U).Normalize(), d2 = (H - F).Normalize();
    // On a straight arm rounding can push the dot product of two unit vectors just past 1, where
    // acos returns NaN; the clamp prevents that.
    const float angle = std::acos(std::clamp(DotProd(d1, d2), -1.0f, 1.0f));
    // A bent arm takes the normal of the plane through its joints. Below one degree (0.01745
    // radians) that cross product is too short to give a steady direction, so fixedUp replaces it.
    // U at the origin, F at (10, 0, 0) and H at (20, 5, 0) bend by about 26.6 degrees and give (0,
    // 0, -1).
    const Point3 up = angle >= 0.017453292f ? CrossProd(H - U, F - U).Normalize() : fixedUp;
    const Matrix3 tmU = BuildAimUpMatrix(U, F, up, 0, 2);
    const Matrix3 tmF = BuildAimUpMatrix(F, H, up, 0, 2);
    INode* upper = CreateControlNode(rig, tmU, clav, kShapeCircle, 6.0f * s, 1, L"upper_arm", side, idx, -1, 4, kZero,
                                     0, 2, 2);
    SetObjectFloatParam(upper, cs_warp_amount, 0.2f);
    INode* fore = CreateControlNode(rig, tmF, upper, kShapeCircle, 6.0f * s, 1, L"forearm", side, idx, -1, 0, kZero, 0,
                                    2, 2);
    SetObjectFloatParam(fore, cs_warp_amount, -0.2f);

    INode *handBone = nullptr, *handCtrl = nullptr;
    // No forearm bone exists yet, so the hand gets a null parent bone. Each branch below links
    // handBone under the last forearm bone, and a new branch must do the same.
    BuildHand(rig, side, nullptr, fore, &handBone, &handCtrl, idx);

    INode *ikHand = nullptr, *ikElbow = nullptr, *ikfk = nullptr;
    if (rig->GetParamBool(rig_ikfk_solvers)) {
        ikHand = CreateControlNode(rig, Matrix3(), b.mainControl, kShapeDiamond, 6.0f * s, 0, L"ik_hand", side, idx,
                                   -1, 5, kZero, 0, 2, 2);
        SetObjectIntParam(ikHand, cs_steps, 0);
        AddLinkAttrib(ikHand, b.neckBone, b.chestBone, b.pelvisBone, b.mainControl, GetString(362), GetString(786),
                      GetString(785), GetString(784));
        Matrix3 tmE;
        tmE.SetRow(0, Point3(0.0f, 0.0f, -1.0f));
        tmE.SetRow(1, Point3(0.0f, -1.0f, 0.0f));
        tmE.SetRow(2, Point3(-1.0f, 0.0f, 0.0f));
        tmE.SetRow(3, kZero);
        ikElbow = CreateControlNode(rig, tmE, b.IKTargetParent(), kShapeSphere, 1.5f * s, 0, L"ik_elbow", side, idx, -1, 0,
                                    kZero, 0, 2, 2);
        AddLinkAttrib(ikElbow, ikHand, b.chestBone, b.pelvisBone, b.mainControl, L"Hand", GetString(786),
                      GetString(785), GetString(784));
        ikfk = CreateControlNode(rig, Matrix3(), b.mainControl, kShapeIKFK, 2.5f * s, 1, L"ikfk_arm", side, idx, -1, 0,
                                 Point3(0.0f, -7.0f * s, 0.0f), 0, 2, 2);
        SetObjectIntParam(ikfk, cs_face_camera, 1);
        INodeTab joints;
        for (INode* j : {upper, fore, handCtrl})
            joints.Append(1, &j);
        CreateIKFKChain(rig, ikfk, joints, ikHand, nullptr, ikElbow, 0.5f);
        if (Control* chain = ikfk ? ikfk->GetTMController() : nullptr)
            SetObjectFloatParam(chain, IKFKChain::ik_ikfk_blend, 0.0f);
    }

    if (firstPair && panel) {
        // xr and xl are left edges for the right and left arm, mirrored about x = 338 or so: the
        // upper arm spans 245 to 260 and 415 to 430. These places are fixed, so a second pair
        // would cover the first.
        const struct { INode* n; float xr, xl, y, w, h; const wchar_t* label; } pickers[] = {
            {clav, 245, 385, 150, 45, 15, L""},      {upper, 245, 415, 168, 15, 70, L""},
            {fore, 245, 415, 241, 15, 70, L""},      {handCtrl, 238, 408, 314, 30, 20, L""},
            {ikElbow, 190, 467, 230, 20, 20, L"IK"}, {ikHand, 190, 467, 314, 20, 20, L"IK"},
            {ikfk, 180, 460, 284, 36, 18, L"IKFK"}};
        for (const auto& p : pickers) {
            Point2 pos(left ? p.xl : p.xr, p.y);
            AddUIPanelPicker(rig, p.n, pos, Point2(p.w, p.h), p.label);
        }
    }

    // Bones, twist chains, corrective bones, sub-controls and bendy tangents.
    const int tU = rig->GetCount(rig_upper_arm_twist_bones), tF = rig->GetCount(rig_forearm_twist_bones);
    // A count of 0 or 1 gives one plain bone constrained to its control. Each segment is decided
    // on its own, so a twisted upper arm can carry a plain forearm.
    const bool twistU = tU > 1, twistF = tF > 1;
    const bool corrective = rig->GetParamBool(rig_corrective_bones);
    INodeTab squash, bendyNodes, bendySources;
    TwistChainResult qU, qF;
    // These mark the bones that meet at the shoulder and elbow. A plain upper arm has firstU equal
    // to lastU; four twist bones give entries 0 and 3.
    INode *firstU = nullptr, *lastU = nullptr, *firstF = nullptr;
    if (!twistU && !twistF) {
        INode* ub = CreateRigBone(rig, tmU, clavBone, s, Lu, 0, L"upper_arm", side, idx, -1, 1);
        AssignTransformConstraint(ub, upper, 0);
        INode* fb = CreateRigBone(rig, tmF, ub, s, Lf, 0, L"forearm", side, idx, -1, 1);
        AssignTransformConstraint(fb, fore, 0);
        firstU = lastU = ub;
        firstF = fb;
        if (handBone && fb)
            LinkChild(fb, handBone, 1);
    } else {
        if (twistU) {
            BuildTwistChain(rig, upper, fore, tU, MakeIndexedName(L"upper_arm", idx), side, clavBone, upper, clav, s,
                            qU, 0.0f, 0.5f);
            if (qU.chain)
                squash.Append(1, &qU.chain);
            SetAdditiveTwistOff(qU.chain);
            // The poses are created even if the chain is null, since DriveFirstPointTwist disposes
            // of what it cannot assign.
            DriveFirstPointTwist(qU.chain, CreateLimbTwistPoses(upper, nullptr, 3, side, 1.0f));
            if (qU.bones.Count() > 0) {
                firstU = qU.bones[0];
                lastU = qU.bones[qU.bones.Count() - 1];
            }
        } else {
            firstU = lastU = CreateRigBone(rig, tmU, clavBone, s, Lu, 0, L"upper_arm", side, idx, -1, 1);
            AssignTransformConstraint(firstU, upper, 0);
        }
        if (twistF) {
            Matrix3 hr = handCtrl ? handCtrl->GetNodeTM(0) : tmF;
            // A quarter turn about X, in opposite directions on the two sides. The helper hangs
            // from the hand control, so the far end given to the forearm chain follows the hand.
            hr.PreRotateX(left ? 1.5707964f : -1.5707964f);
            INode* handRot = CreateHelperNode(rig, hr, handCtrl, s, L"hand_rot", side, idx, -1, 1);
            BuildTwistChain(rig, fore, handRot, tF, MakeIndexedName(L"forearm", idx), side, lastU, fore, upper, s, qF,
                            0.5f, 1.0f);
            if (qF.chain)
                squash.Append(1, &qF.chain);
            if (qF.bones.Count() > 0) {
                firstF = qF.bones[0];
                if (handBone)
                    LinkChild(qF.bones[qF.bones.Count() - 1], handBone, 1);
            }
        } else {
            firstF = CreateRigBone(rig, tmF, lastU, s, Lf, 0, L"forearm", side, idx, -1, 1);
            AssignTransformConstraint(firstF, fore, 0);
            if (handBone && firstF)
                LinkChild(firstF, handBone, 1);
        }
    }
    if (corrective) {
        BuildCorrectiveBone(rig, clavBone, firstU, L"shoulder", side, idx, -1);
        BuildCorrectiveBone(rig, lastU, firstF, L"elbow", side, idx, -1);
    }
    const bool twistPath = twistU || twistF;
    if (twistPath && rig->GetParamBool(rig_sub_controls)) {
        if (twistU && qU.controls.Count() > 0)
            AssignStretchConstraint(clavBone, clav, qU.controls[0]);
        if (twistF && qF.controls.Count() > 0)
            SetStretchConstraintNodeParam(lastU, 2, qF.controls[0]);
        if (panel) {
            const float x = left ? 394.0f : 266.0f;
            const struct { const INodeTab* list; float y; } columns[] = {{&qU.controls, 172.0f}, {&qF.controls, 245.0f}};
            for (const auto& col : columns) {
                const int k = col.list->Count();
                if (k == 0)
                    continue;
                // The rows and their 3 unit gaps share 64 units. Four sub-controls give 64 / 4 - 3
                // = 13, so the upper arm's rows start at 172, 188, 204 and 220.
                const float h = 64.0f / static_cast<float>(k) - 3.0f;
                float y = col.y;
                for (int j = 0; j < k; ++j, y += h + 3.0f) {
                    Point2 pos(x, y);
                    AddUIPanelPicker(rig, (*col.list)[j], pos, Point2(12.0f, PickerRowHeight(h)), L"");
                }
            }
        }
    }
    if (twistPath && rig->GetParamBool(rig_bendy_controls)) {
        // Both arm controls orient this helper, and the tangents on either side of the elbow move
        // under it, so the two curves bend through the joint in one shared direction.
        INode* elbowRot = CreateHelperNode(rig, fore ? fore->GetNodeTM(0) : tmF, fore, s, L"elbow_rot", side, idx, -1,
                                           1);
        AssignStaticPRS(elbowRot, 0);
        INodeTab targets;
        targets.Append(1, &upper);
        targets.Append(1, &fore);
        AssignOrientationConstraint(elbowRot, targets, 0, -1);
        if (twistU && qU.tangents.Count() == 2) {
            MoveUnder(qU.tangents[0], upper);
            MoveUnder(qU.tangents[1], elbowRot);
            // bendyNodes and bendySources run in parallel, so each append needs its partner. The
            // upper arm's tangent pairs with the forearm control, the forearm's with the hand
            // control.
            bendyNodes.Append(1, &qU.tangents[1]);
            bendySources.Append(1, &fore);
        }
        if (twistF && qF.tangents.Count() == 2) {
            MoveUnder(qF.tangents[0], elbowRot);
            bendyNodes.Append(1, &qF.tangents[0]);
            bendySources.Append(1, &handCtrl);
        }
        if (panel) {
            const float x = left ? 436.0f : 227.0f;
            const struct { INode* n; float y; } pickers[] = {
                {twistU && qU.tangents.Count() == 2 ? qU.tangents[0] : nullptr, 167.0f},
                {twistU && qU.tangents.Count() == 2 ? qU.tangents[1] : nullptr, 224.0f},
                {twistF && qF.tangents.Count() == 2 ? qF.tangents[0] : nullptr, 243.0f},
                {twistF && qF.tangents.Count() == 2 ? qF.tangents[1] : nullptr, 293.0f}};
            for (const auto& p : pickers) {
                Point2 pos(x, p.y);
                AddUIPanelPicker(rig, p.n, pos, Point2(10.0f, 10.0f), L"");
            }
        }
    }

    // Has to follow the chain building, which fills squash and the two bendy lists. The sliders
    // below act on the attribute returned here.
    LimbAttrib* attrib = AddLimbAttrib(ikfk, squash, bendyNodes, bendySources, 0.0f);

    if (firstPair && panel) {
        const Point3 colour = GetSideColor(rig, side, 1);
        AddUIPanelPickerForControls(rig, first, Point2(left ? 469.0f : 194.0f, 170.0f), colour);
        const float x0 = left ? 516.0f : 54.0f;
        bool grouped = false;
        float y = 34.0f;
        if (ikfk) {
            AddChainAction(rig, ikfk, Point2(x0, 34.0f), L"FK", L"chain.controller.FK()");
            AddChainAction(rig, ikfk, Point2(x0 + 52.0f, 34.0f), L"IK", L"chain.controller.IK()");
            const struct { const wchar_t* label; ParamID id; float vmax, vdef; } sliders[] = {
                {L"IKFK Blend", la_ikfk_blend, 1, 0},   {L"Manual Stretch", la_manual_stretch, 2, 1},
                {L"Auto Stretch", la_auto_stretch, 1, 0}, {L"Softness", la_softness, 1, 0},
                {L"Rotation Space", la_rotation_space, 1, 0}};
            // Each slider moves y down by 27, so five rows take it from 72 to 207. A Bendy slider
            // then sits at 207 and leaves y at 234.
            y = 72.0f;
            for (const auto& sl : sliders) {
                Point2 pos(x0, y);
                AddUIPanelParamSlider(rig, attrib, sl.id, pos, Point2(100.0f, 20.0f), sl.label, colour, 0.0f, sl.vmax,
                                      sl.vdef);
                y += 27.0f;
            }
            grouped = true;
        }
        if (twistPath && rig->GetParamBool(rig_bendy_controls)) {
            Point2 pos(x0, y);
            AddUIPanelParamSlider(rig, attrib, la_bendy, pos, Point2(100.0f, 20.0f), L"Bendy", colour, 0.0f, 1.0f,
                                  0.0f);
            y += 27.0f;
            grouped = true;
        }
        if (grouped) {
            Point2 pos(x0 - 10.0f, 24.0f);
            // The group starts at 24, so a height of y - 21 ends it 10 below the last slider: with
            // y = 234 the slider ends at 227 and the group at 237.
            AddUIPanelGroup(rig, pos, Point2(120.0f, y - 21.0f), left ? L"Left Arm" : L"Right Arm");
        }
    }
}

void BuildArmPairs(RigSystem* rig, int side, INode* parentBone, INode* parentControl, INode* spineChain)
{
    const int pairs = rig->GetCount(rig_arm_pairs);
    for (int i = 0; i < pairs; ++i)
        BuildArmPair(rig, side, parentBone, parentControl, spineChain, i);
}

// Side 0 builds the right arm, 1 the left and 2 both. Only the parent bone moves along the spine
// from pair to pair, and parentBone serves when no joint is found; the control parent stays the
// same.
void BuildArmPair(RigSystem* rig, int side, INode* parentBone, INode* parentControl, INode* spineChain,
                  int pairIndex)
{
    INode* joint = PairParentJoint(spineChain, rig->GetCount(rig_arm_pairs), pairIndex);
    INode* bone = joint ? joint : parentBone;
    if (side == 0 || side == 2)
        BuildArm(rig, RigSide_Right, bone, parentControl, pairIndex);
    if (side == 1 || side == 2)
        BuildArm(rig, RigSide_Left, bone, parentControl, pairIndex);
}

// Arms without a body: the main control serves as both parent bone and parent control, and no
// spine joint is looked up.
void BuildArmsType(RigSystem* rig)
{
    INode* main = rig->build.mainControl;
    const int side = rig->GetParamInt(rig_side);
    for (int i = 0; i < rig->GetCount(rig_arm_pairs); ++i) {
        if (side == 0 || side == 2)
            BuildArm(rig, RigSide_Right, main, main, i);
        if (side == 1 || side == 2)
            BuildArm(rig, RigSide_Left, main, main, i);
    }
}

}  // namespace Veltrik::RigBuilders
