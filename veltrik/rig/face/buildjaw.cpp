// The jaw (a bone driven by the jaw control, an upper jaw that turns along only when the jaw is pushed past rest)
// and the tongue (a curve chain under the jaw control).
#include "rig/face/facekit.h"

#include "controllers/floatconnection.h"
#include "helpers/controlshape.h"
#include "nodehelpers.h"

#include <orvane/paramblock.h>

namespace Veltrik::RigBuilders {

void BuildJaw(RigSystem* rig, INode* R, INode* F, float s, INodeTab& jawNodes)
{
    const float h = 0.5f * s;
    const Matrix3 faceTM = WorldTM(R);
    const bool endBones = rig->GetParamBool(rig_end_bones);
    const Point3 p1 = rig->GetPointPos(L"jaw", RigSide_Center, 0, -1);
    const Point3 p2 = rig->GetPointPos(L"jaw", RigSide_Center, 1, -1);
    const float L = Length(p2 - p1);
    // Coinciding jaw points give no direction: the jaw then keeps world axes at the pivot.
    Matrix3 A = L > 1e-6f ? BuildAimUpMatrix(p1, p2, Point3(0.0f, 0.0f, 1.0f), 0, 2) : TransMatrix(p1);

    INode* jawBone = CreateRigBone(rig, A, R, h, L, 0, L"jaw", RigSide_Center, 0, -1, 1);
    if (endBones) {
        Matrix3 e = A;
        e.SetTrans(p2);
        CreateRigBone(rig, e, jawBone, h, h, 0, L"jaw", RigSide_Center, 1, -1, 1);
    }
    Matrix3 C = faceTM;
    C.SetTrans(p1);
    INode* jaw = CreateControlNode(rig, C, F, kShapeFaceArrowCross, 6.0f * h, 0, L"jaw", RigSide_Center, -1, -1, 0,
                                   Point3(0.0f, 0.0f, 0.0f), 0, 2, 2);
    if (jaw) {
        Matrix3 gizmo = A * Inverse(C);
        gizmo.PreTranslate(Point3(1.2f * L, 0.0f, 0.0f));
        Object* shape = GetNodeBaseObject(jaw);
        SetObjectMatrixParam(shape, cs_gizmo, gizmo);
        SetObjectFloatParam(shape, cs_thickness, 0.75f);
        SetObjectFloatParam(shape, cs_warp_amount, -0.1f);
    }
    AssignParentConstraint(jawBone, jaw, 0);

    Matrix3 U = A;
    U.PreRotateY(-0.523599f);
    U.SetTrans(p1);
    INode* upperBone = CreateRigBone(rig, U, R, h, 0.66f * L, 0, L"upper_jaw", RigSide_Center, 0, -1, 1);
    if (endBones) {
        Matrix3 e = U;
        e.PreTranslate(Point3(0.66f * L, 0.0f, 0.0f));
        CreateRigBone(rig, e, upperBone, h, h, 0, L"upper_jaw", RigSide_Center, 1, -1, 1);
    }
    INode* helper = CreateHelperNode(rig, C, R, 0.25f * s, L"upper_jaw", RigSide_Center, -1, -1, 1);
    if (helper) {
        SetObjectIntParam(GetNodeBaseObject(helper), 3, 0);
        SetObjectIntParam(GetNodeBaseObject(helper), 4, 1);
    }
    AssignStaticPRS(helper, 0);
    AssignStaticEulerXYZ(helper, -1);

    // One-way wiring: the helper's X turn follows the jaw control's X turn at or below 0 and stays 0 above.
    Control* jawTM = jaw ? jaw->GetTMController() : nullptr;
    Control* jawRot = jawTM ? jawTM->GetRotationController() : nullptr;
    Control* helperTM = helper ? helper->GetTMController() : nullptr;
    Control* helperRot = helperTM ? helperTM->GetRotationController() : nullptr;
    if (jawRot && helperRot && helperRot->NumSubs() > 0) {
        FloatConnection* fc = CreateFloatConnection(jawRot, 0, 0);
        SetFloatConnectionRange(fc, -100.0f, 0.0f, -100.0f, 0.0f, 1);
        if (!helperRot->AssignController(fc, 0))
            fc->DeleteThis();
    }
    AssignParentConstraint(upperBone, helper, 0);

    if (rig->build.faceUIPanel) {
        Point2 at(411.0f, 608.0f);
        AddUIPanelPicker(rig, jaw, at, Point2(45.0f, 20.0f), L"Jaw");
    }
    jawNodes.SetCount(2);
    jawNodes[0] = jaw;
    jawNodes[1] = helper;
}

void BuildTongue(RigSystem* rig, INode* R, INode*, float s, INodeTab jawNodes)
{
    INodeTab controls;
    BuildCurveChainFromGuides(rig, &controls, L"tongue", RigSide_Center, R, At(jawNodes, 0), s,
                                       rig->GetParamBool(rig_use_tongue_bones));
    if (!rig->build.faceUIPanel)
        return;
    const int n = controls.Count();
    for (int i = 0; i < n; ++i) {
        // A single control stands at the top of the column.
        const float f = n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 0.0f;
        Point2 at(175.0f, 445.0f + 70.0f * f);
        AddUIPanelPicker(rig, controls[i], at, Point2(18.0f, 12.0f), L"");
    }
    Point2 g(155.0f, 425.0f);
    AddUIPanelGroup(rig, g, Point2(58.0f, 122.0f), L"Tongue");
}

}  // namespace Veltrik::RigBuilders
