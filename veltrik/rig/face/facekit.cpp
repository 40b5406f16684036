// The face chain kit: face bones, guide controls and helpers, star and face controls.
#include "rig/face/facekit.h"

#include "helpers/controlshape.h"
#include "nodehelpers.h"

#include <orvane/paramblock.h>

#include <cmath>

namespace Veltrik::RigBuilders {

namespace {

// Makes the bones, controls and helpers that the face builders assemble into chains. Runs are
// found by looking up guide points by name, side and index, counting from 0 until one is missing.
// A missing point comes back from the single node makers as null, and the run makers use that to
// stop. This constant bounds those runs.
constexpr int kMaxRun = 99;

// Centre nodes are left with the colour they were created with.
void PaintSideFirst(RigSystem* rig, INode* node, int side)
{
    if (node && (side == RigSide_Right || side == RigSide_Left))
        node->SetWireColor(ColorToWire(GetSideColor(rig, side, 1)));
}

}  // namespace

Matrix3 WorldTM(INode* node) { return node ? node->GetNodeTM(0) : Matrix3(1); }

// A gap ends the run: points at indices 0, 1 and 3 count as 2.
int CountGuideRun(RigSystem* rig, const std::wstring& name, int side)
{
    int k = 0;
    while (k < kMaxRun && rig->FindPoint(name, side, k, -1) >= 0)
        ++k;
    return k;
}

INode* CreateFaceBone(RigSystem* rig, INode* parent, float s, const std::wstring& name, int side, int index)
{
    // The bone is created at the identity transform, so its guide position is not applied here.
    return CreateRigBone(rig, Matrix3(1), parent, s, s, 0, name, side, index, -1, 1);
}

INodeTab CreateFaceBones(RigSystem* rig, INode* parent, float s, const std::wstring& name, int side,
                         bool useBoneGuides, int reduction, int limit)
{
    INodeTab bones;
    const int k = CountGuideRun(rig, useBoneGuides ? name + L"_bone" : name, side);
    // The limit applies only without bone guides. Five bone guides less a reduction of 2 give 3
    // bones, while a reduction larger than the count gives a negative n and an empty table.
    int n = useBoneGuides ? k - reduction : k;
    if (!useBoneGuides && limit >= 0)
        n = std::min(n, limit);
    for (int i = 0; i < n; ++i) {
        INode* b = CreateFaceBone(rig, parent, s, name, side, i);
        // Null and repeated nodes are left out, so the table can be shorter than n and its indices
        // need not match the guide indices.
        if (b && bones.IndexOf(b) < 0)
            bones.Append(1, &b);
    }
    return bones;
}

INode* CreateGuideControl(RigSystem* rig, INode* parent, float s, const std::wstring& name, int side, int index)
{
    const int i = rig->FindPoint(name, side, index, -1);
    if (i < 0)
        return nullptr;
    // Here i is the point's index in the rig, while index is its place in the run and goes into
    // the node's name.
    INode* node = CreateControlNode(rig, TransMatrix(rig->GetScaledPointPos(i)), parent, kShapeCircle, s, 0, name,
                                    side, index, -1, 0, Point3(0.0f, s * -0.5f, 0.0f), 1, 0, 0);
    PaintSideFirst(rig, node, side);
    return node;
}

INodeTab CreateGuideControls(RigSystem* rig, INode* parent, float s, const std::wstring& name, int side, int limit)
{
    INodeTab out;
    const int n = limit >= 0 ? std::min(limit, kMaxRun) : kMaxRun;
    for (int i = 0; i < n; ++i) {
        INode* c = CreateGuideControl(rig, parent, s, name, side, i);
        // A control that could not be created ends the run just as a missing guide does, so the
        // table has no null entries.
        if (!c)
            break;
        out.Append(1, &c);
    }
    return out;
}

INode* CreateGuideHelper(RigSystem* rig, INode* parent, float s, const std::wstring& name, int side, int index)
{
    const int i = rig->FindPoint(name, side, index, -1);
    if (i < 0)
        return nullptr;
    return CreateHelperNode(rig, TransMatrix(rig->GetScaledPointPos(i)), parent, s, name, side, index, -1, 1);
}

INode* CreateFaceStarControl(RigSystem* rig, const Matrix3& tm, INode* parent, float s, const std::wstring& name,
                             int side)
{
    INode* node = CreateControlNode(rig, tm, parent, kShapeStarSmooth, s * 1.4f, 0, name, side, -1, -1, 0,
                                    Point3(0.0f, (s * -0.5f) * 0.66f, 0.0f), 1, 0, 0);
    // The thickness is set on the node's base object, so a failed creation has to return first.
    if (!node)
        return nullptr;
    SetObjectFloatParam(GetNodeBaseObject(node), cs_thickness, 0.8f);
    PaintSideFirst(rig, node, side);
    return node;
}

INode* CreateFaceControl(RigSystem* rig, const Matrix3& tm, INode* parent, int shape, float size,
                         const std::wstring& name, int side, const Point3& offset)
{
    // Only the size is scaled by 0.66; the offset is passed on as given, so callers work it out in
    // final units.
    INode* node = CreateControlNode(rig, tm, parent, shape, size * 0.66f, 0, name, side, -1, -1, 0, offset, 1, 0, 0);
    PaintSideFirst(rig, node, side);
    return node;
}

}  // namespace Veltrik::RigBuilders
