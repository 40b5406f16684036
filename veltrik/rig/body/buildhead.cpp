// Neck and head: a row of neck controls, the head control turning in the torso's rotation space (its weight is the
// head attribute), the head-end control, the neck bones along a curve chain, the stretching head bone, fangs,
// ponytails, the face hook and the head's panel block.
#include "rig/body/rigbuildlimbs.h"

#include "controllers/floatconnection.h"
#include "controllers/statictransform.h"
#include "controllers/stretchconstraint.h"
#include "helpers/controlshape.h"
#include "rig/body/rigattribs.h"

#include <cmath>

namespace Veltrik::RigBuilders {

// Builds the controls first, from the neck up to the head, then runs a curve chain through them
// for the bones. The last bone of that chain becomes the head bone B, and the end bone, fangs,
// ponytails and face hook hang from it, so those steps must follow the chain.
void BuildHead(RigSystem* rig, INode* boneParent, INode* controlParent, int withFangs)
{
    RigBuildState& b = rig->build;
    const int nc = std::max(1, rig->GetCount(rig_neck_controls));
    const int nb = std::max(1, rig->GetCount(rig_neck_bones));
    // Must be read before any control is made: the group picker at the end covers the controls
    // from this position on.
    const int first = b.rigControls.Count();
    const Point3 Ph = rig->GetPointPos(L"head", RigSide_Center, -1, -1);
    const Point3 Phe = rig->GetPointPos(L"head_end", RigSide_Center, -1, -1);
    std::vector<Point3> P;
    for (int i = 0; i < nc; ++i)
        P.push_back(rig->GetPointPos(L"neck", RigSide_Center, i, -1));
    const float hl = Length(Phe - Ph);
    const float s = static_cast<float>(0.2 * static_cast<double>(hl));
    // Only a single neck control has its shape shifted a third of the way towards the head; with
    // more controls L is 0 and the shapes stay on their joints.
    const float L = nc == 1 ? Length(Ph - P[0]) : 0.0f;
    const Point3 up(1.0f, 0.0f, 0.0f);
    const Point3 centre = GetSideColor(rig, RigSide_Center, 1);

    INodeTab neck;
    INode* prev = nullptr;
    for (int i = 0; i < nc; ++i) {
        const Point3 next = i + 1 < nc ? P[static_cast<size_t>(i) + 1] : Ph;
        INode* n = CreateControlNode(rig, BuildAimUpMatrix(P[static_cast<size_t>(i)], next, up, 0, 2), prev,
                                     kShapeCircle, 4.0f * s, 1, L"neck", RigSide_Center, i, -1, 5,
                                     Point3(0.333f * L, 0.0f, 0.0f), 0, 2, 2);
        // The node is appended even when it is null, so neck[i] keeps matching guide i, while prev
        // moves on only to a real node and the parent chain has no hole.
        neck.Append(1, &n);
        if (n)
            prev = n;
    }
    // The neck is linked under the torso control but follows the torso bone through the
    // constraint, so both parents matter.
    if (neck[0] && controlParent)
        LinkChild(controlParent, neck[0], 1);
    AssignParentConstraint(neck[0], boneParent, 0);

    const Matrix3 headTM = BuildAimUpMatrix(Ph, Phe, up, 0, 2);
    INode* H = CreateControlNode(rig, headTM, neck[nc - 1], kShapeCircle, 8.0f * s, 1, L"head", RigSide_Center, -1, -1,
                                 5, Point3(0.75f * hl, 0.0f, 0.0f), 0, 2, 2);
    if (H && b.torsoControl) {
        // The rotation space has to be assigned first, because parameter 1 connected below belongs
        // to the transform controller found on H afterwards.
        AssignRotationSpace(H, b.torsoControl, 1, 0);
        auto* attrib = new HeadAttrib(FALSE);
        if (FloatConnection* fc = CreateFloatConnectionToParam(attrib, ha_rotation_space, 1)) {
            Control* tm = H->GetTMController();
            // A connection that found no controller to hold it has no owner, so it is deleted
            // here.
            if (!tm || !AssignParamController(tm, 1, fc))
                fc->DeleteThis();
        }
        AddCustAttribToNode(H, attrib);
        if (GetCurrentPanel(rig)) {
            Point2 pos(665.0f, 44.0f);
            AddUIPanelParamSlider(rig, attrib, ha_rotation_space, pos, Point2(100.0f, 20.0f), L"Rotation Space",
                                  centre, 0.0f, 1.0f, 0.0f);
            Point2 g(655.0f, 24.0f);
            AddUIPanelGroup(rig, g, Point2(120.0f, 50.0f), L"Head");
        }
    }

    // The curve passes through the neck controls and ends at the head control, giving nc + 1
    // points.
    INodeTab row = neck;
    row.Append(1, &H);
    INode* chainNode = nullptr;
    INodeTab bones, subs;
    BuildCurveIKChain(rig, row, nb, rig->GetParamInt(rig_use_neck_bones), L"neck", RigSide_Center, boneParent,
                      neck[0], s, &chainNode, &bones, &subs, 0, -1);
    INode* B = bones.Count() > 0 ? bones[bones.Count() - 1] : nullptr;
    b.neckBone = B;
    if (B) {
        B->SetName(MakeNodeName(rig, L"bone_head", L"").c_str());
        // Brings the head end into the bone's own space, so its length is the distance from the
        // bone's pivot to the head end, whatever length the chain gave the bone.
        const Point3 local = Phe * Inverse(B->GetNodeTM(0));
        SetObjectFloatParam(B, 0, s);
        SetObjectFloatParam(B, 1, s);
        SetObjectFloatParam(B, 3, Length(local));
        SetObjectFloatParam(B, 2, 90.0f);
        // The world transform is saved before the controller is replaced and written back
        // afterwards; without this the bone would lose the pose the chain gave it.
        const Matrix3 world = B->GetNodeTM(0);
        SetNodeTMControllerResumed(B, new StaticTransform(FALSE));
        B->SetNodeTM(0, world);
    }
    Matrix3 endTM = headTM;
    endTM.SetTrans(Phe);
    if (rig->GetParamBool(rig_end_bones) && B)
        CreateRigBone(rig, endTM, B, s, s, 0, L"head_end", RigSide_Center, -1, -1, 1);
    INode* headEnd = CreateControlNode(rig, endTM, H, kShapeSphere, s, 0, L"head_end", RigSide_Center, -1, -1, 5,
                                       Point3(0.75f * hl, 0.0f, 0.0f), 0, 2, 2);
    if (B) {
        // The bone spans from the head control to the head-end control, so moving the latter
        // stretches the head. The flag is set on the controller read back after the assignment,
        // since that is the new constraint.
        AssignStretchConstraint(B, H, headEnd);
        if (Control* sc = B->GetTMController())
            SetObjectIntParam(sc, StretchConstraint::sc_stretch_scale_active, 1);
    }

    // The caller and the rig's own setting must both ask for fangs; 2 builds both sides.
    if (withFangs && rig->GetParamBool(rig_fangs))
        BuildFangs(rig, 2, B, H);
    BuildPonytails(rig, B, H, nullptr);
    if (rig->GetParamBool(rig_face))
        BuildFaceHook(rig, B, H);

    if (GetCurrentPanel(rig)) {
        Point2 p1(320.0f, 77.0f);
        AddUIPanelPicker(rig, H, p1, Point2(40.0f, 35.0f), L"Head");
        Point2 p2(332.0f, 58.0f);
        AddUIPanelPicker(rig, headEnd, p2, Point2(15.0f, 15.0f), L"");
        // The pickers share a strip of 32 however many there are, with gaps of 2. Two neck
        // controls give a height of 14 at y 133 and 117; three give y 138, 127 and 117 after
        // truncation.
        const float h = 32.0f / static_cast<float>(nc) - 2.0f;
        for (int i = 0; i < nc; ++i) {
            Point2 pos(332.0f, std::trunc(149.0f - static_cast<float>(i + 1) * (h + 2.0f)));
            AddUIPanelPicker(rig, neck[i], pos, Point2(16.0f, h), L"");
        }
        if (rig->GetParamBool(rig_sub_controls)) {
            // The sub-control strip is divided by nb + 1, making room for one more cell than there
            // are neck bones.
            const float hs = 32.0f / static_cast<float>(nb + 1) - 2.0f;
            for (int j = 0; j < subs.Count(); ++j) {
                Point2 pos(366.0f, std::trunc(149.0f - static_cast<float>(j + 1) * (hs + 2.0f)));
                AddUIPanelPicker(rig, subs[j], pos, Point2(12.0f, hs), L"");
            }
        }
        AddUIPanelPickerForControls(rig, first, Point2(266.0f, 107.0f), centre);
    }
}

void BuildFangs(RigSystem* rig, int side, INode* boneParent, INode* controlParent)
{
    if (side == 0 || side == 2)
        BuildFang(rig, RigSide_Right, boneParent, controlParent);
    if (side == 1 || side == 2)
        BuildFang(rig, RigSide_Left, boneParent, controlParent);
}

void BuildFang(RigSystem* rig, int side, INode* boneParent, INode* controlParent)
{
    Point3 F[4];
    for (int k = 0; k < 4; ++k)
        F[k] = rig->GetPointPos(L"fang", side, k, -1);
    // Sizes scale with the summed length of the three segments, divided by 16: a fang of length 16
    // gives bones of 1 and control circles of 5.
    const float f = (Length(F[1] - F[0]) + Length(F[2] - F[1]) + Length(F[3] - F[2])) * 0.25f * 0.25f;
    // The up axis is mirrored between the sides, so the two fangs get opposite roll.
    const Point3 up(0.0f, 0.0f, side == RigSide_Right ? -1.0f : 1.0f);
    INode* prevCtrl = controlParent;
    INode* prevBone = boneParent;
    for (int k = 0; k < 3; ++k) {
        const Matrix3 tm = BuildAimUpMatrix(F[k], F[k + 1], up, 0, 2);
        INode* c = CreateControlNode(rig, tm, prevCtrl, kShapeCircle, 5.0f * f, 1, L"fang", side, k, -1, 0,
                                     Point3(0.0f, 0.0f, 0.0f), 0, 2, 2);
        // Only the root control follows the head bone by constraint; the later ones inherit its
        // motion through the control hierarchy.
        if (k == 0)
            AssignParentConstraint(c, boneParent, 0);
        Point2 pos(side == RigSide_Right ? 320.0f : 345.0f, 55.0f - 18.0f * static_cast<float>(k));
        AddUIPanelPicker(rig, c, pos, Point2(15.0f, 15.0f), L"");
        INode* bone = CreateRigBone(rig, tm, prevBone, f, Length(F[k + 1] - F[k]), 0, L"fang", side, k, -1, 1);
        AssignTransformConstraint(bone, c, 0);
        // The parents advance only past nodes that were really created, so a failed one leaves the
        // next segment hanging from the last valid node.
        if (c)
            prevCtrl = c;
        if (bone)
            prevBone = bone;
    }
}

}  // namespace Veltrik::RigBuilders
