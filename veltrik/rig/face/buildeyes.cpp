// The eyes: a look-at control in front of the face with a target per eye, eye bones that aim at their targets, and
// in a bone face the eyelid rings, blended along sine arches towards a top and a bottom lid control.
#include "rig/face/facekit.h"

#include "helpers/controlshape.h"
#include "maths.h"
#include "nodehelpers.h"

#include <orvane/classdir.h>
#include <orvane/paramblock.h>

#include "controllers/staticposition.h"
#include "controllers/staticscale.h"

#include <cmath>

namespace Veltrik::RigBuilders {

namespace {

// Places one shared look-at control, then builds each eye under it. Within an eye the order
// matters: the main node comes first, then the helper and bone that share one frame, then the
// target the bone aims at. A morpher face stops there; a bone face goes on to the lid ring, whose
// joints follow the lid controls, which in turn partly follow the eye bone. Pickers are added only
// when a face panel exists, and go to the current panel, so buildingFace has to be set for them to
// land on it.
constexpr float kPi = 3.1415927f;

void Picker(RigSystem* rig, INode* node, float x, float y, float w, float h, const wchar_t* label)
{
    // A local point, because AddUIPanelPicker overwrites the position it is given.
    Point2 at(x, y);
    AddUIPanelPicker(rig, node, at, Point2(w, h), label);
}

}  // namespace

void BuildEyes(RigSystem* rig, INode* R, INode* F, float s)
{
    const Point3 ER = rig->GetPointPos(L"eye", RigSide_Right, -1, -1);
    const Point3 EL = rig->GetPointPos(L"eye", RigSide_Left, -1, -1);
    // The eye distance sets the scale: eyes 6 apart put the control 36 in front of their midpoint
    // along -Y, with size 12.
    const float d = Length(ER - EL);
    const Point3 M = (ER + EL) / 2.0f;
    INode* eyes = CreateControlNode(rig, TransMatrix(Point3(M.x, M.y - 6.0f * d, M.z)), F, kShapePeanut, 2.0f * d, 0,
                                    L"eyes", RigSide_Center, -1, -1, 0, Point3(0.0f, 0.0f, 0.0f), 1, 0, 2);
    if (rig->build.faceUIPanel) {
        const bool morph = rig->GetParamBool(rig_morpher_based);
        Picker(rig, eyes, morph ? 600.0f : 410.0f, morph ? 157.0f : 237.0f, 50.0f, 20.0f, L"Eyes");
    }
    BuildEye(rig, RigSide_Right, R, F, s, eyes);
    BuildEye(rig, RigSide_Left, R, F, s, eyes);
}

void BuildEye(RigSystem* rig, int side, INode* R, INode* F, float s, INode* eyesControl)
{
    const bool boneFace = !rig->GetParamBool(rig_morpher_based);
    const bool lidBones = rig->GetParamBool(rig_use_eyelid_bones);
    const bool right = side == RigSide_Right;
    const Point3 E = rig->GetPointPos(L"eye", side, -1, -1);
    const Point3 O = rig->GetPointPos(L"eye", right ? RigSide_Left : RigSide_Right, -1, -1);
    // Only the gizmo offset of the bone face's main control uses this: a lid corner 2 from the eye
    // gives r = 2.6 and an offset of about (1.72, -1.72, 0.86).
    const float r = 1.3f * Length(rig->GetPointPos(L"eyelid_corner", side, -1, -1) - E);
    const bool panel = rig->build.faceUIPanel != nullptr;

    INode* main = nullptr;
    if (boneFace) {
        main = CreateFaceControl(rig, TransMatrix(E), F, kShapeEye, s, L"eye_main", side,
                                 Point3(0.66f * r, -0.66f * r, 0.33f * r));
    } else {
        main = CreateHelperNode(rig, TransMatrix(E), F, s, L"eye_main", side, -1, -1, 1);
        if (main) {
            SetObjectIntParam(GetNodeBaseObject(main), 3, 0);
            SetObjectIntParam(GetNodeBaseObject(main), 4, 1);
        }
    }
    // The frame's X axis points along world -Y, towards the look-at control, its Y axis along
    // world X, and Z stays up. Helper and bone both use it, so they start out aligned.
    Matrix3 eyeFrame;
    eyeFrame.SetRow(0, Point3(0.0f, -1.0f, 0.0f));
    eyeFrame.SetRow(1, Point3(1.0f, 0.0f, 0.0f));
    eyeFrame.SetRow(2, Point3(0.0f, 0.0f, 1.0f));
    eyeFrame.SetRow(3, E);
    INode* eyeHelper = CreateHelperNode(rig, eyeFrame, main, s, L"eye", side, -1, -1, 1);
    INode* bone = CreateRigBone(rig, eyeFrame, R, s, s, 0, L"eye", side, -1, -1, 1);
    if (bone) {
        if (auto* prs = dynamic_cast<Control*>(CreateInstance(CTRL_MATRIX3_CLASS_ID, PRS_CONTROL_CLASS_ID))) {
            prs->SetPositionController(new StaticPosition(FALSE));
            prs->SetScaleController(new StaticScale(FALSE));
            SetNodeTMControllerResumed(bone, prs);
        }
        // The frame is written again because the bone has just been given a new transform
        // controller.
        bone->SetNodeTM(0, eyeFrame);
        AssignParentConstraint(bone, main, 0);
    }
    // Half the eye distance, signed by side: eyes 6 apart put the right target at -3 and the left
    // at +3 on the look-at control's X axis. The absolute value also sizes the circle.
    const float h = (right ? 1.0f : -1.0f) * 0.5f * Length(E - O);
    Matrix3 targetFrame = WorldTM(eyesControl);
    targetFrame.PreTranslate(Point3(-h, 0.0f, 0.0f));
    INode* target = CreateControlNode(rig, targetFrame, eyesControl, kShapeCircle, std::fabs(h), 0, L"eye_target",
                                      side, -1, -1, 0, Point3(0.0f, 0.0f, 0.0f), 1, 0, 2);
    AssignAimConstraint(bone, target, eyeHelper, 1, -1);
    if (target)
        target->SetWireColor(ColorToWire(GetSideColor(rig, side, 1)));

    // A morpher face has no lid ring, so its only picker here is the target's, placed to match the
    // morpher position of the Eyes picker.
    if (!boneFace) {
        if (panel)
            Picker(rig, target, right ? 600.0f : 635.0f, 131.0f, 15.0f, 15.0f, right ? L"R" : L"L");
        return;
    }

    // ---- eyelids
    const INodeTab ring = BuildEyelidChain(rig, L"eyelid_top", L"eyelid_bottom", L"eyelid", L"eyelid_corner", side, R,
                                           main, E, s, true, true, eyeHelper, lidBones);
    const int n = ring.Count();
    // Index m is the corner opposite ring[0]. With n = 8, m = 4: joints 1 to 3 form the top lid, 7
    // down to 5 the bottom, and i pairs with n - i.
    const int m = n / 2;
    if (m <= 2) {
        // A ring of its two corners alone has ring[1] = ring[n - 1], the outer corner: it takes both blends, the
        // second over the first.
        if (n >= 2) {
            // With at most one joint per lid no lid controls are made, so the joints follow the
            // eye bone directly, at the weights the lid controls get below.
            AssignParentConstraintBlend(ring[1], main, bone, 0.4f);
            AssignParentConstraintBlend(ring[n - 1], main, bone, 0.2f);
        }
    } else {
        Matrix3 topFrame, bottomFrame;
        // An odd m has no middle joint: n = 10 gives m = 5, so the top frame lies halfway between
        // joints 2 and 3 and the bottom one between 8 and 7. With n = 8 joints 2 and 6 serve
        // directly.
        if (m % 2 == 1) {
            const int i = (m - 1) / 2;
            topFrame = InterpolateTM(WorldTM(ring[i]), WorldTM(ring[i + 1]), 0.5f);
            bottomFrame = InterpolateTM(WorldTM(ring[n - i]), WorldTM(ring[n - i - 1]), 0.5f);
        } else {
            const int i = m / 2;
            topFrame = WorldTM(ring[i]);
            bottomFrame = WorldTM(ring[n - i]);
        }
        INode* top = CreateFaceStarControl(rig, topFrame, main, 0.66f * s, L"eyelid_top", side);
        INode* bottom = CreateFaceStarControl(rig, bottomFrame, main, 0.66f * s, L"eyelid_bottom", side);
        // Shifts only the drawn gizmo, so the lid control's pivot stays on the lid.
        for (INode* lid : {top, bottom})
            if (lid)
                SetObjectMatrixParam(GetNodeBaseObject(lid), cs_gizmo, TransMatrix(Point3(0.0f, -0.33f * s, 0.0f)));
        for (int i = 0; i < n; ++i)
            if (ring[i])
                SetObjectFloatParam(GetNodeBaseObject(ring[i]), cs_size, 0.5f * s);
        for (int i = 1; i < m; ++i) {
            // The pull is strongest mid-lid and fades towards the corners: m = 4 gives 0.71, 1 and
            // 0.71. The corners themselves are left out, as both lids share them.
            const float w = std::sin(kPi * static_cast<float>(i) / static_cast<float>(m));
            AssignParentConstraintBlend(ring[i], main, top, w);
            AssignParentConstraintBlend(ring[n - i], main, bottom, w);
            if (top && ring[i])
                LinkChild(top, ring[i], 1);
            if (bottom && ring[n - i])
                LinkChild(bottom, ring[n - i], 1);
        }
        // Looking up or down carries the lids along, the top one twice as strongly as the bottom
        // one.
        AssignParentConstraintBlend(top, main, bone, 0.4f);
        AssignParentConstraintBlend(bottom, main, bone, 0.2f);
        if (panel) {
            const float x0 = right ? 343.0f : 502.0f;
            Picker(rig, top, x0, 308.0f, 23.0f, 10.0f, L"");
            Picker(rig, bottom, x0, 370.0f, 23.0f, 10.0f, L"");
        }
    }
    if (!panel)
        return;
    Picker(rig, target, right ? 410.0f : 445.0f, 211.0f, 15.0f, 15.0f, right ? L"R" : L"L");
    // The sign of D mirrors the two eyes, so ring[0] lies on the side nearer the other eye: x runs
    // from 387.5 to 312.5 on the right and from 470.5 to 545.5 on the left.
    const float X0 = right ? 350.0f : 508.0f, D = right ? 1.5f : -1.5f;
    // The m > 0 test keeps an empty ring from dividing by zero.
    for (int i = 0; m > 0 && i <= m; ++i) {
        const float f = static_cast<float>(i) / static_cast<float>(m);
        const float x = X0 + (0.5f - f) * D * 50.0f;
        // Height of the drawn arch, at most 16.5: mid-lid pickers sit at y = 322.5 and 355.5, the
        // corners at 339.
        const float a = std::sin(kPi * f) * 0.33f * 50.0f;
        Picker(rig, At(ring, i), x, 339.0f - a, 10.8f, 10.8f, L"");
        // Corners get a single picker; at i = 0 the index n - i would lie past the ring's end.
        if (i > 0 && i < m)
            Picker(rig, At(ring, n - i), x, 339.0f + a, 10.8f, 10.8f, L"");
    }
}

}  // namespace Veltrik::RigBuilders
