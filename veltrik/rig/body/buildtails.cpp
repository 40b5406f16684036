// Tails and ponytails: rows of circle controls along their guides with bones (one per control, or evenly spaced on
// a curve chain), the tail's first control turning in the torso's rotation space, and the centre chain's pickers.
#include "rig/body/rigbuildlimbs.h"

#include <cmath>

namespace Veltrik::RigBuilders {

// The frame of a chain control at p aiming at q. A segment along world Z has no side axis from Z; it takes one
// from world X instead, so vertical chains keep a proper frame.
Matrix3 AppendageFrame(const Point3& p, const Point3& q)
{
    // The rows form a frame with x along the segment, y leaning to world up and z level. For x =
    // (1,0,0), z is (0,-1,0) and y is (0,0,1). p and q must differ, since the direction comes from
    // their difference.
    const Point3 x = (q - p).Normalize();
    Point3 z = CrossProd(x, Point3(0.0f, 0.0f, 1.0f));
    // Both vectors are unit length, so this length is the sine of the angle to world Z and nears
    // zero for a vertical segment. For x = (0,0,-1) the fallback gives z = (0,-1,0) and y =
    // (1,0,0).
    if (Length(z) < 1e-6f)
        z = CrossProd(x, Point3(1.0f, 0.0f, 0.0f));
    z = z.Normalize();
    Matrix3 m;
    m.SetRow(0, x);
    m.SetRow(1, CrossProd(z, x).Normalize());
    m.SetRow(2, z);
    m.SetRow(3, p);
    return m;
}

void BuildAppendageChain(RigSystem* rig, const std::wstring& base, ParamID controlsId, ParamID bonesId,
                         ParamID useBonesId, int side, INode* bonesParent, INode* controlsParent, INode* target,
                         int torsoSpace, int index)
{
    RigBuildState& b = rig->build;
    // A chain has one control more than its count, and at least two: a count of 3 gives 4
    // controls. The minimum keeps the divisor n - 1 and the read of p[n - 2] valid.
    const int n = std::max(2, rig->GetCount(controlsId) + 1);
    const int nb = std::max(1, rig->GetCount(bonesId));
    const int useBones = rig->GetParamInt(useBonesId);
    // Taken before the loop creates controls, because the panel picker at the end needs the index
    // where this chain starts.
    const int first = b.rigControls.Count();
    const std::wstring part = MakeIndexedName(base, index == 0 ? -1 : index);
    std::vector<Point3> p;
    for (int i = 0; i < n; ++i)
        p.push_back(rig->GetPointPos(part, side, i, -1));
    // Extends the last segment by its own length, so points at heights 10 and 8 add one at 6. The
    // last control then has a point to aim at and keeps the direction of the segment before it.
    p.push_back(p[static_cast<size_t>(n) - 1] * 2.0f - p[static_cast<size_t>(n) - 2]);
    float spacing = 0.0f;
    for (int i = 1; i < n; ++i)
        spacing += Length(p[static_cast<size_t>(i)] - p[static_cast<size_t>(i) - 1]);
    // Sizes follow the average guide spacing, without the added point. Guides 20 apart give s = 3
    // and a circle size of 18.
    const float s = 0.15f * spacing / static_cast<float>(n - 1);

    INodeTab controls;
    INode* prev = controlsParent;
    bool constrained = false;
    for (int i = 0; i < n; ++i) {
        const Matrix3 tm = AppendageFrame(p[static_cast<size_t>(i)], p[static_cast<size_t>(i) + 1]);
        INode* c = CreateControlNode(rig, tm, prev, kShapeCircle, 6.0f * s, 1, part, side, i, -1, 5,
                                     Point3(0.0f, 0.0f, 0.0f), 0, 2, 2);
        if (i == 0 && target && c) {
            AssignParentConstraint(c, target, 0);
            constrained = true;
        }
        // A null control still takes its slot, so table indices match guide indices, and the next
        // control hangs from the last one that was made.
        controls.Append(1, &c);
        if (c)
            prev = c;
    }
    if (torsoSpace && b.torsoControl)
        AssignRotationSpace(controls[0], b.torsoControl, 1, constrained ? 1 : 0);

    INode* chain = nullptr;
    INodeTab bones, subs;
    BuildCurveIKChain(rig, controls, nb, useBones, part, side, bonesParent, controls[0], s, &chain, &bones, &subs, 0,
                      -1);

    if (GetCurrentPanel(rig) && side == RigSide_Center && index == 0) {
        // The step h + 3 equals 110 / n, so the column keeps its height for different counts. With
        // n = 5, h is 19 and the rows start at 382, 404, 426, 448 and 470.
        const float h = 110.0f / static_cast<float>(n) - 3.0f;
        float y = 382.0f;
        for (int i = 0; i < n; ++i, y += h + 3.0f) {
            Point2 pos(470.0f, y);
            AddUIPanelPicker(rig, controls[i], pos, Point2(15.0f, PickerRowHeight(h)), L"");
        }
        const int m = subs.Count();
        if (rig->GetParamBool(rig_sub_controls) && m > 0) {
            const float hs = 110.0f / static_cast<float>(m) - 3.0f;
            float ys = 382.0f;
            for (int j = 0; j < m; ++j, ys += hs + 3.0f) {
                Point2 pos(454.0f, ys);
                AddUIPanelPicker(rig, subs[j], pos, Point2(12.0f, PickerRowHeight(hs)), L"");
            }
        }
        AddUIPanelPickerForControls(rig, first, Point2(470.0f, 357.0f), GetSideColor(rig, RigSide_Center, 1));
    }
}

void BuildAppendages(RigSystem* rig, const std::wstring& base, ParamID countId, ParamID controlsId, ParamID bonesId,
                     ParamID useBonesId, INode* bonesParent, INode* controlsParent, INode* target, int torsoSpace)
{
    const int count = rig->GetCount(countId);
    // An odd count puts one chain in the centre and the rest in right/left pairs sharing index k.
    // A count of 5 gives the centre chain and pairs 0 and 1; a count of 0 builds nothing.
    if (count % 2 == 1)
        BuildAppendageChain(rig, base, controlsId, bonesId, useBonesId, RigSide_Center, bonesParent, controlsParent,
                            target, torsoSpace, 0);
    for (int k = 0; k < count / 2; ++k) {
        BuildAppendageChain(rig, base, controlsId, bonesId, useBonesId, RigSide_Right, bonesParent, controlsParent,
                            target, torsoSpace, k);
        BuildAppendageChain(rig, base, controlsId, bonesId, useBonesId, RigSide_Left, bonesParent, controlsParent,
                            target, torsoSpace, k);
    }
}

void BuildTails(RigSystem* rig, INode* bonesParent, INode* controlsParent, INode* target)
{
    BuildAppendages(rig, L"tail", rig_tails, rig_tail_controls, rig_tail_bones, rig_use_tail_bones, bonesParent,
                    controlsParent, target, 1);
}

void BuildPonytails(RigSystem* rig, INode* bonesParent, INode* controlsParent, INode* target)
{
    // The final 0 leaves the first control without the torso rotation space that tails ask for
    // with 1.
    BuildAppendages(rig, L"ponytail", rig_ponytails, rig_ponytail_controls, rig_ponytail_bones, rig_use_ponytail_bones,
                    bonesParent, controlsParent, target, 0);
}

}  // namespace Veltrik::RigBuilders
