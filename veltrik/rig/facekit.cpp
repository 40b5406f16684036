// The face chain kit: face bones, guide controls and helpers, star and face controls, and the controller steps the
// face builders need besides the body kit.
#include "rig/facekit.h"

#include "controllers/aimconstraint.h"
#include "controllers/staticfloat.h"
#include "controllers/staticposition.h"
#include "controllers/staticrotation.h"
#include "controllers/staticscale.h"
#include "helpers/controlshape.h"
#include "nodehelpers.h"

#include <orvane/classdir.h>
#include <orvane/paramblock.h>
#include <orvane/stdctrl.h>

#include <cmath>

namespace Veltrik::RigBuilders {

namespace {

// Turns named guide points into the bones, controls and helpers of a face chain, and swaps the
// controllers that drive such nodes. A guide is found by name, side and index; a run starts at
// index 0 and ends at the first missing guide, so a gap hides whatever follows it. The FaceKit
// functions work on finished nodes: those that install static controllers carry the world pose
// across the swap, while the constraints take over position or rotation. This constant caps a run
// at indices 0 to 98.
constexpr int kMaxRun = 99;

// Centre and sideless nodes keep the colour they were created with.
void PaintSideFirst(RigSystem* rig, INode* node, int side)
{
    if (node && (side == RigSide_Right || side == RigSide_Left))
        node->SetWireColor(ColorToWire(GetSideColor(rig, side, 1)));
}

}  // namespace

Matrix3 WorldTM(INode* node) { return node ? node->GetNodeTM(0) : Matrix3(1); }

// Counts by probing upwards from 0: guides 0, 1, 2 and 4 give 3, because the search stops at the
// missing 3.
int CountGuideRun(RigSystem* rig, const std::wstring& name, int side)
{
    int k = 0;
    while (k < kMaxRun && rig->FindPoint(name, side, k, -1) >= 0)
        ++k;
    return k;
}

INode* CreateFaceBone(RigSystem* rig, INode* parent, float s, const std::wstring& name, int side, int index)
{
    return CreateRigBone(rig, Matrix3(1), parent, s, s, 0, name, side, index, -1, 1);
}

// The count comes from one of two runs. With bone guides it is the length of the "_bone" run less
// reduction, and limit is ignored: 5 guides and a reduction of 1 give 4 bones. Otherwise it is the
// run of name itself, cut to limit unless limit is negative. A count of zero or less gives an
// empty table. The bones are siblings under parent, not a chain.
INodeTab CreateFaceBones(RigSystem* rig, INode* parent, float s, const std::wstring& name, int side,
                         bool useBoneGuides, int reduction, int limit)
{
    INodeTab bones;
    const int k = CountGuideRun(rig, useBoneGuides ? name + L"_bone" : name, side);
    int n = useBoneGuides ? k - reduction : k;
    if (!useBoneGuides && limit >= 0)
        n = std::min(n, limit);
    for (int i = 0; i < n; ++i) {
        INode* b = CreateFaceBone(rig, parent, s, name, side, i);
        // A failed bone or one already in the table is left out, so a table position need not
        // equal the bone's index.
        if (b && bones.IndexOf(b) < 0)
            bones.Append(1, &b);
    }
    return bones;
}

// Returns null when the guide does not exist, which CreateGuideControls uses as the end of the
// run.
INode* CreateGuideControl(RigSystem* rig, INode* parent, float s, const std::wstring& name, int side, int index)
{
    const int i = rig->FindPoint(name, side, index, -1);
    if (i < 0)
        return nullptr;
    INode* node = CreateControlNode(rig, TransMatrix(rig->GetScaledPointPos(i)), parent, kShapeCircle, s, 0, name,
                                    side, index, -1, 0, Point3(0.0f, s * -0.5f, 0.0f), 1, 0, 0);
    PaintSideFirst(rig, node, side);
    return node;
}

// Because the loop stops at the first null, entry i of the result belongs to guide i. A limit of 0
// gives no controls, a negative one means the whole run.
INodeTab CreateGuideControls(RigSystem* rig, INode* parent, float s, const std::wstring& name, int side, int limit)
{
    INodeTab out;
    const int n = limit >= 0 ? std::min(limit, kMaxRun) : kMaxRun;
    for (int i = 0; i < n; ++i) {
        INode* c = CreateGuideControl(rig, parent, s, name, side, i);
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

// The caller supplies the frame, no guide is read. With s = 10 the star gets size 14 and is offset
// by -3.3 along Y.
INode* CreateFaceStarControl(RigSystem* rig, const Matrix3& tm, INode* parent, float s, const std::wstring& name,
                             int side)
{
    INode* node = CreateControlNode(rig, tm, parent, kShapeStarSmooth, s * 1.4f, 0, name, side, -1, -1, 0,
                                    Point3(0.0f, (s * -0.5f) * 0.66f, 0.0f), 1, 0, 0);
    if (!node)
        return nullptr;
    SetObjectFloatParam(GetNodeBaseObject(node), cs_thickness, 0.8f);
    PaintSideFirst(rig, node, side);
    return node;
}

// Only size is reduced, 10 becoming 6.6; offset is passed on as given, so callers must choose it
// for the reduced shape.
INode* CreateFaceControl(RigSystem* rig, const Matrix3& tm, INode* parent, int shape, float size,
                         const std::wstring& name, int side, const Point3& offset)
{
    INode* node = CreateControlNode(rig, tm, parent, shape, size * 0.66f, 0, name, side, -1, -1, 0, offset, 1, 0, 0);
    PaintSideFirst(rig, node, side);
    return node;
}

// ================================================================ controller kit
namespace FaceKit {

void AssignStaticPRS(INode* node)
{
    if (!node)
        return;
    auto* prs = dynamic_cast<Control*>(CreateInstance(CTRL_MATRIX3_CLASS_ID, PRS_CONTROL_CLASS_ID));
    if (!prs)
        return;
    // The world transform has to be read before the swap, since the new controllers do not carry
    // the old pose; it is written back through them at the end.
    const Matrix3 world = node->GetNodeTM(0);
    prs->SetPositionController(new StaticPosition(FALSE));
    prs->SetRotationController(new StaticRotation(FALSE));
    prs->SetScaleController(new StaticScale(FALSE));
    SetNodeTMControllerResumed(node, prs);
    node->SetNodeTM(0, world);
}

void AssignStaticEulerXYZ(INode* node)
{
    Control* tm = node ? node->GetTMController() : nullptr;
    if (!tm)
        return;
    auto* euler = dynamic_cast<Control*>(CreateInstance(CTRL_ROTATION_CLASS_ID, EULER_XYZ_CLASS_ID));
    if (!euler)
        return;
    const Matrix3 world = node->GetNodeTM(0);
    // The axis controllers go in before the rotation controller is installed, so the world pose
    // written back below lands in the static floats.
    for (int i = 0; i < 3 && i < euler->NumSubs(); ++i)
        euler->AssignController(new StaticFloat(FALSE), i);
    // A refused controller still belongs to this function and must be deleted here; the node then
    // keeps its old rotation.
    if (!tm->SetRotationController(euler)) {
        euler->DeleteThis();
        return;
    }
    node->SetNodeTM(0, world);
}

void AssignStaticPositionXYZ(INode* node)
{
    Control* tm = node ? node->GetTMController() : nullptr;
    if (!tm)
        return;
    auto* pos = dynamic_cast<Control*>(CreateInstance(CTRL_POSITION_CLASS_ID, IPOS_CONTROL_CLASS_ID));
    if (!pos)
        return;
    const Matrix3 world = node->GetNodeTM(0);
    for (int i = 0; i < 3 && i < pos->NumSubs(); ++i)
        pos->AssignController(new StaticFloat(FALSE), i);
    // As with the rotation, ownership passes only when the position controller is accepted.
    if (!tm->SetPositionController(pos)) {
        pos->DeleteThis();
        return;
    }
    node->SetNodeTM(0, world);
}

// The old position is not restored, because the constraint now decides it. With a null target the
// constraint is installed without any target.
void AssignPositionConstraint(INode* node, INode* target)
{
    Control* tm = node ? node->GetTMController() : nullptr;
    if (!tm)
        return;
    auto* pc = dynamic_cast<Control*>(CreateInstance(CTRL_POSITION_CLASS_ID, POSITION_CONSTRAINT_CLASS_ID));
    if (!pc)
        return;
    if (!tm->SetPositionController(pc)) {
        pc->DeleteThis();
        return;
    }
    if (IPosConstraint* ic = GetPosConstraintInterface(pc); ic && target)
        ic->AppendTarget(target, 100.0f);
}

void AssignAimConstraint(INode* node, INode* target, INode* alignNode, bool viewline)
{
    Control* tm = node ? node->GetTMController() : nullptr;
    if (!tm)
        return;
    auto* ac = new AimConstraint(FALSE);
    if (IParamBlock2* pb = ac->GetParamBlock(0)) {
        pb->SetValue(AimConstraint::ac_target, 0, target);
        pb->SetValue(AimConstraint::ac_viewline_length, 0, viewline ? 1.0f : 0.0f);
        pb->SetValue(AimConstraint::ac_viewline_length_abs, 0, FALSE);
        if (alignNode) {
            pb->SetValue(AimConstraint::ac_align_node, 0, alignNode);
            pb->SetValue(AimConstraint::ac_align, 0, static_cast<int>(AimConstraint::kAlignNode));
        }
    }
    // The old controller must be fetched before the replacement; afterwards the getter would
    // return the constraint itself.
    if (Control* old = tm->GetRotationController())
        ac->Copy(old);
    if (!tm->SetRotationController(ac))
        ac->DeleteThis();
}

// Builds one control per chain point, each parented to the one before, and then hands the controls
// to the curve chain builder. The output table is emptied first, so earlier entries are lost.
void BuildCurveChainFromGuides(RigSystem* rig, INodeTab& controlsOut, const std::wstring& name, int side,
                               INode* bonesParent, INode* controlsParent, float size, bool useBones)
{
    controlsOut.ZeroCount();
    std::vector<Point3> P;
    // The point with index -1 opens the chain and is added without a lookup test, so P has at
    // least one entry and the numbered guides follow from slot 1.
    P.push_back(rig->GetPointPos(name, side, -1, -1));
    for (int i = 0; i < kMaxRun; ++i) {
        const int k = rig->FindPoint(name, side, i, -1);
        if (k < 0)
            break;
        P.push_back(rig->GetScaledPointPos(k));
    }
    const int n = static_cast<int>(P.size());
    for (int i = 0; i < n; ++i) {
        const Point3& p = P[static_cast<size_t>(i)];
        Point3 target;
        // The aim target sets the tangent. The first point looks at the next one; an inner point
        // looks along the line from its previous to its next neighbour; the last continues the
        // direction it was reached from. For neighbours (0,0,0) and (2,2,0) around (1,0,0) the
        // target is (2,1,0), a direction of (1,1,0).
        if (i == 0)
            target = n > 1 ? P[1] : Point3(0.0f, 0.0f, 0.0f);
        else if (i < n - 1)
            target = (P[static_cast<size_t>(i + 1)] + (p * 2.0f - P[static_cast<size_t>(i - 1)])) * 0.5f;
        else
            target = p * 2.0f - P[static_cast<size_t>(i - 1)];
        Point3 X = target - p;
        // Coinciding points give no direction, and normalizing a zero vector would spoil the
        // frame, so world X stands in.
        X = Length(X) > 1e-6f ? Normalize(X) : Point3(1.0f, 0.0f, 0.0f);
        Point3 Z = X ^ Point3(0.0f, 0.0f, 1.0f);
        // A chain point straight above or below the next one has no side from world up: world Y gives one.
        if (!(Length(Z) > 1e-5f))
            Z = X ^ Point3(0.0f, 1.0f, 0.0f);
        Z = Normalize(Z);
        // Crossing again makes Y perpendicular to both axes. For X = (1,0,0), Z is (0,-1,0) and Y
        // comes out as (0,0,1), so Y leans towards world up.
        const Point3 Y = Normalize(Z ^ X);
        Matrix3 frame;
        frame.SetRow(0, X);
        frame.SetRow(1, Y);
        frame.SetRow(2, Z);
        frame.SetRow(3, p);
        INode* parent = i == 0 ? controlsParent : At(controlsOut, i - 1);
        INode* c = CreateControlNode(rig, frame, parent, kShapeCircle, size * 2.0f, 0, name, side, i - 1, -1, 0,
                                     Point3(0.0f, 0.0f, 0.0f), 0, 2, 2);
        // A null control is appended too, which keeps entry i matched to point i and the parent
        // lookup at i - 1 correct.
        controlsOut.Append(1, &c);
    }
    const int boneGuides = CountGuideRun(rig, name + L"_bone", side);
    BuildCurveIKChain(rig, controlsOut, boneGuides, useBones ? 1 : 0, name, side, bonesParent, controlsParent,
                      size * 0.5f, nullptr, nullptr, nullptr, 0, -1);
}

}  // namespace FaceKit

}  // namespace Veltrik::RigBuilders
