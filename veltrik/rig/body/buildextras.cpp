// The user's extra chains: a row of rectangle controls along each extra's guide points, hung on the control and
// bone of the body part its first point hangs from, with the chain's bones built through the curve chain builder.
#include "rig/body/rigbuildbodies.h"

#include "helpers/controlshape.h"

#include <algorithm>
#include <vector>

namespace Veltrik::RigBuilders {

namespace {

constexpr int kFlipUp = 0x400;
constexpr int kConstrainFirst = 0x800;

// X along the segment, Z square to X and up; an up along X (a vertical chain with the world up) takes the world
// Y, or the world X when the segment runs along Y.
Matrix3 ExtraFrame(const Point3& p, const Point3& q, const Point3& up)
{
    Point3 x = q - p;
    x = Length(x) > 1e-6f ? Normalize(x) : Point3(1.0f, 0.0f, 0.0f);
    Point3 u = Length(up) > 1e-6f ? Normalize(up) : Point3(0.0f, 0.0f, 1.0f);
    Point3 z = CrossProd(x, u);
    if (Length(z) < 1e-5f) {
        z = CrossProd(x, Point3(0.0f, 1.0f, 0.0f));
        if (Length(z) < 1e-5f)
            z = CrossProd(x, Point3(1.0f, 0.0f, 0.0f));
    }
    z = Normalize(z);
    const Point3 y = Normalize(CrossProd(z, x));
    return Matrix3(x, y, z, p);
}

}  // namespace

void BuildExtras(RigSystem* rig)
{
    PadSideControlLists(rig);
    for (size_t i = 0; i < rig->extras.size(); ++i) {
        // Each build reads a copy: building never edits the table, but the copy keeps the loop safe if it did.
        const RigExtra extra = rig->extras[i];
        if (extra.side == RigSide_Center) {
            BuildExtraChain(rig, &extra, RigSide_Center);
        } else {
            if (extra.side == RigSide_Right || extra.side == RigSide_Both)
                BuildExtraChain(rig, &extra, RigSide_Right);
            if (extra.side == RigSide_Left || extra.side == RigSide_Both)
                BuildExtraChain(rig, &extra, RigSide_Left);
        }
        PadSideControlLists(rig);
    }
}

void BuildExtraChain(RigSystem* rig, const RigExtra* extra, int side)
{
    if (!extra)
        return;
    const int n = std::max(1, extra->numControls + 1);
    std::vector<Point3> P(static_cast<size_t>(n) + 1);
    float L = 0.0f;
    for (int i = 0; i < n; ++i) {
        P[static_cast<size_t>(i)] = rig->GetPointPos(extra->name, side, i, -1);
        if (i > 0)
            L += Length(P[static_cast<size_t>(i)] - P[static_cast<size_t>(i - 1)]);
    }
    P[static_cast<size_t>(n)] = n < 2 ? P[0] + Point3(0.0f, 10.0f, 0.0f)
                                      : 2.0f * P[static_cast<size_t>(n - 1)] - P[static_cast<size_t>(n - 2)];
    const float m = std::min(L / static_cast<float>(n), L * 0.5f);

    INode *parentControl = nullptr, *parentBone = nullptr;
    int flags = 0;
    FindExtraParentNodes(rig, extra->name, side, &parentControl, &parentBone, &flags);
    Point3 up(0.0f, 0.0f, 1.0f);
    bool constrainFirst = false;
    if (parentControl) {
        const Point3 px = parentControl->GetNodeTM(0).GetRow(0);
        up = (flags & kFlipUp) ? px : -px;
        constrainFirst = (flags & kConstrainFirst) != 0;
    }

    INodeTab controls;
    for (int i = 0; i < n; ++i) {
        const Matrix3 frame = ExtraFrame(P[static_cast<size_t>(i)], P[static_cast<size_t>(i) + 1], up);
        INode* parent = i == 0 ? parentControl : controls[i - 1];
        INode* c = CreateControlNode(rig, frame, parent, kShapeRectangle, 0.7f * m, 1, extra->name, side, i, -1, 0,
                                     Point3(0.0f, 0.0f, 0.0f), 0, 2, 2);
        if (c)
            SetObjectFloatParam(c, cs_corner, 0.07f * m);
        if (i == 0 && constrainFirst && parentBone && c)
            AssignParentConstraint(c, parentBone, 1);
        controls.Append(1, &c);
        up = frame.GetRow(1);
    }
    BuildCurveIKChain(rig, controls, extra->numBones, (extra->flags & RE_USE_BONES) ? 1 : 0, extra->name, side,
                      parentBone, controls[0], 0.2f * m, nullptr, nullptr, nullptr, 0, -1);
}

}  // namespace Veltrik::RigBuilders
