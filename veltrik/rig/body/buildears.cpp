// Ears: a short chain of circle controls along the ear guides with curve-chain bones, and their pickers.
#include "rig/body/rigbuildbodies.h"

#include <orvane/paramblock.h>

#include <algorithm>
#include <vector>

namespace Veltrik::RigBuilders {

namespace {

constexpr ParamID kEarControls = 70;
constexpr ParamID kEarBones = 71;

// A parameter the rig's block may not declare reads as 0.
int DeclaredInt(RigSystem* rig, ParamID id)
{
    ParamBlockDesc2* desc = GetRigParamBlockDesc();
    return desc && desc->IDtoIndex(id) >= 0 ? rig->GetParamInt(id) : 0;
}

// X along the segment, the side axis from world Y (world X when the segment runs along Y).
Matrix3 EarFrame(const Point3& p, const Point3& q)
{
    Point3 x = q - p;
    // Coincident points have no direction to normalize, so world Z stands in.
    x = Length(x) > 1e-6f ? Normalize(x) : Point3(0.0f, 0.0f, 1.0f);
    Point3 w = CrossProd(x, Point3(0.0f, 1.0f, 0.0f));
    if (Length(w) < 1e-5f)
        w = CrossProd(x, Point3(1.0f, 0.0f, 0.0f));
    w = Normalize(w);
    // The middle row is w cross x, which makes the frame right-handed. A segment pointing straight
    // up gives w = (-1, 0, 0) and a middle row along world Y.
    return Matrix3(x, Normalize(CrossProd(w, x)), w, p);
}

}  // namespace

void BuildEar(RigSystem* rig, int side, INode* parentBone, INode* parentControl, float sizeFactor)
{
    // One more guide than the parameter says, and at least two, because the extrapolation below
    // reads the last two points: 3 gives 4, and 0 gives 2.
    const int n = std::max(DeclaredInt(rig, kEarControls) + 1, 2);
    const int m = std::max(DeclaredInt(rig, kEarBones), 1);
    std::vector<Point3> P(static_cast<size_t>(n) + 1);
    float total = 0.0f;
    for (int j = 0; j < n; ++j) {
        P[static_cast<size_t>(j)] = rig->GetPointPos(L"ear", side, j, -1);
        if (j > 0)
            total += Length(P[static_cast<size_t>(j)] - P[static_cast<size_t>(j - 1)]);
    }
    // The last control has no next guide to aim at, so the final segment is repeated beyond the
    // tip. Points at heights 4 and 6 add one at 8.
    P[static_cast<size_t>(n)] = 2.0f * P[static_cast<size_t>(n - 1)] - P[static_cast<size_t>(n - 2)];
    // The mean segment length times the factor. Three guides over a length of 12 with 0.25 give
    // 1.5, so the circles are 9.
    const float s = total / static_cast<float>(n - 1) * sizeFactor;

    INodeTab controls;
    for (int j = 0; j < n; ++j) {
        INode* parent = j == 0 ? parentControl : controls[j - 1];
        INode* c = CreateControlNode(rig, EarFrame(P[static_cast<size_t>(j)], P[static_cast<size_t>(j) + 1]), parent,
                                     kShapeCircle, 6.0f * s, 1, L"ear", side, j, -1, 0, Point3(0.0f, 0.0f, 0.0f), 0,
                                     2, 2);
        controls.Append(1, &c);
    }
    INode* chain = nullptr;
    INodeTab bones, subs;
    BuildCurveIKChain(rig, controls, m, 1, L"ear", side, parentBone, controls[0], s, &chain, &bones, &subs, 0, -1);

    if (!GetCurrentPanel(rig))
        return;
    const bool left = side == RigSide_Left;
    const float h = 77.0f / static_cast<float>(n) - 3.0f;
    float y = 37.0f;
    // The loop runs from the tip to the root, which puts the tip's picker on top. Four controls
    // give 77 / 4 - 3 = 16.25 high rows, the first at y = 37.
    for (int j = n - 1; j >= 0; --j) {
        Point2 pos(left ? 365.0f : 300.0f, y);
        AddUIPanelPicker(rig, controls[j], pos, Point2(15.0f, h), L"");
        y += h + 3.0f;
    }
    if (rig->GetParamBool(rig_sub_controls) && subs.Count() > 0) {
        const int k = subs.Count();
        const float hs = 64.0f / static_cast<float>(k) - 3.0f;
        float ys = 45.0f;
        for (int j = k - 1; j >= 0; --j) {
            Point2 pos(left ? 384.0f : 284.0f, ys);
            AddUIPanelPicker(rig, subs[j], pos, Point2(12.0f, hs), L"");
            ys += hs + 3.0f;
        }
    }
}

void BuildEars(RigSystem* rig, int side, INode* parentBone, INode* parentControl, float sizeFactor)
{
    if (side == 0 || side == 2)
        BuildEar(rig, RigSide_Right, parentBone, parentControl, sizeFactor);
    if (side == 1 || side == 2)
        BuildEar(rig, RigSide_Left, parentBone, parentControl, sizeFactor);
}

// Ears without a head hang both their bones and controls from the main control, with a quarter of
// the mean segment length as their base size.
void BuildEarsType(RigSystem* rig)
{
    INode* main = rig->build.mainControl;
    BuildEars(rig, rig->GetParamInt(rig_side), main, main, 0.25f);
}

}  // namespace Veltrik::RigBuilders
