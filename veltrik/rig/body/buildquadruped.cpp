// The centaur body: a four-legged horse body with its back legs and tail, a two-legged torso with head and arms
// standing on it, and the horse's front legs. The panel origins move each block of panel controls.
#include "rig/body/rigbuildbodies.h"
#include "rig/body/rigbuildlimbs.h"

#include "helpers/controlshape.h"

namespace Veltrik::RigBuilders {

void BuildCentaur(RigSystem* rig)
{
    RigBuildState& b = rig->build;
    const int legPairs = rig->GetCount(rig_leg_pairs);
    const bool heads = rig->GetParamInt(rig_heads) == 1;

    b.uiPanelOrigin = Point2(0.0f, 200.0f);
    b.legPanelOffset = Point2(0.0f, 200.0f);
    b.visibilityCursor.y += 200.0f;

    // The horse body.
    INode *A = nullptr, *B = nullptr, *C = nullptr, *D = nullptr, *E = nullptr;
    BuildSpine(rig, b.rootNode, b.mainControl, &A, &B, &C, &D, &E, kSpineFourLegged, 0);
    INode* P = D ? D->GetParentNode() : nullptr;
    if (legPairs > 0) {
        BuildLeg(rig, RigSide_Right, 2, C, D, 0);
        BuildLeg(rig, RigSide_Left, 2, C, D, 0);
    }
    BuildTails(rig, C, D, nullptr);

    // The torso.
    b.uiPanelOrigin = Point2(0.0f, 0.0f);
    b.legPanelOffset = Point2(0.0f, 0.0f);
    INode *A2 = nullptr, *B2 = nullptr, *C2 = nullptr, *D2 = nullptr, *E2 = nullptr;
    BuildSpine(rig, A, P, &A2, &B2, &C2, &D2, &E2, kSpineNoPelvis, 1);
    if (B) {
        if (D2)
            LinkChild(D2, B, 1);
        SetObjectIntParam(B, cs_type, 1);
        SetObjectFloatParam(B, cs_size, 0.1f * GetObjectFloatParam(B, cs_size));
    }
    if (heads)
        BuildHead(rig, A2, B2, 0);
    BuildArmPairs(rig, 2, A2, B2, E2);

    // The horse's front legs hang on the horse body.
    b.uiPanelOrigin = Point2(0.0f, 200.0f);
    b.legPanelOffset = Point2(0.0f, 200.0f);
    BuildFrontLegPairs(rig, 2, A, B, E);

    b.uiPanelOrigin = Point2(0.0f, 202.0f);
    b.legPanelOffset = Point2(0.0f, 0.0f);
    if (legPairs == 0)
        b.uiPanelOrigin.y -= 194.0f;
}

}  // namespace Veltrik::RigBuilders
