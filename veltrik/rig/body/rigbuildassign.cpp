// Controller assignment of the builder kit: position, rotation and scale slots, host constraints, static
// controllers, float operations and exposed transforms, frozen transforms.
#include "rig/body/rigbuildkit.h"

#include "controllers/aimconstraint.h"
#include "controllers/connectiontarget.h"
#include "controllers/floatconnection.h"
#include "controllers/floatexposetm.h"
#include "controllers/floatoperation.h"
#include "controllers/positionconnection.h"
#include "controllers/staticfloat.h"
#include "controllers/staticposition.h"
#include "controllers/staticrotation.h"
#include "controllers/staticscale.h"

#include <orvane/classdir.h>
#include <orvane/control.h>
#include <orvane/paramblock.h>
#include <orvane/stdctrl.h>

#include "nodehelpers.h"

#include <vector>

namespace Veltrik::RigBuilders {

namespace {

// Fits controllers to rig nodes: constraints, static tracks and connections are created, filled
// with targets or parameters, then put on a node's position, rotation, scale or whole transform.
// Single-part assignments run through AssignPart, where an index below zero replaces the part and
// any other index names a slot of a list already there. Position connections go through
// SetPositionList instead, which wraps the node's own position and the connections in a new list.
// The rig helpers between them look up guide points by name, side and index, and turn a chain of
// them into controls for a curve IK chain.
Control* NewController(SClass_ID sc, const Class_ID& id) { return dynamic_cast<Control*>(CreateInstance(sc, id)); }

// Puts ctrl in place of the part controller (replace when index < 0, else into slot index of a list of listId).
void AssignPart(INode* node, Control* ctrl, int index, Control* (Control::*get)(), BOOL (Control::*set)(Control*),
                const Class_ID& listId)
{
    // Ownership of ctrl passes to this function: on each path it is either installed or deleted,
    // so callers must not use it afterwards. A null node or a node without a transform controller
    // counts as a failed assignment.
    Control* tm = node && ctrl ? node->GetTMController() : nullptr;
    if (!tm) {
        if (ctrl)
            ctrl->DeleteThis();
        return;
    }
    Control* current = (tm->*get)();
    if (index < 0) {
        // Copy has to run before set, while the old controller is still the node's current one.
        if (current)
            ctrl->Copy(current);
        if (!(tm->*set)(ctrl))
            ctrl->DeleteThis();
        return;
    }
    // The slot must already exist; the list is never created or extended here. With NumSubs() of
    // 3, index 2 is accepted, while index 3, or a part that is not a list, leaves the node as it
    // was and deletes ctrl.
    if (current && current->ClassID() == listId && index < current->NumSubs()) {
        if (auto* old = dynamic_cast<Control*>(current->SubAnim(index)))
            ctrl->Copy(old);
        if (current->AssignController(ctrl, index))
            return;
    }
    ctrl->DeleteThis();
}

}  // namespace

void AssignPositionController(INode* node, Control* ctrl, int index)
{
    AssignPart(node, ctrl, index, &Control::GetPositionController, &Control::SetPositionController,
               POSLIST_CONTROL_CLASS_ID);
}

void AssignRotationController(INode* node, Control* ctrl, int index)
{
    AssignPart(node, ctrl, index, &Control::GetRotationController, &Control::SetRotationController,
               ROTLIST_CONTROL_CLASS_ID);
}

void AssignScaleController(INode* node, Control* ctrl, int index)
{
    AssignPart(node, ctrl, index, &Control::GetScaleController, &Control::SetScaleController,
               SCALELIST_CONTROL_CLASS_ID);
}

void AssignHostPRS(INode* node, int intoSub)
{
    if (!node)
        return;
    if (Control* prs = NewController(CTRL_MATRIX3_CLASS_ID, PRS_CONTROL_CLASS_ID))
        AssignTransformController(node, prs, intoSub);
}

// Works on any sub-animation slot rather than on a node's transform parts. With copy set, ctrl
// first takes over from the controller in that slot; without it, ctrl goes in with the values it
// already has. A null argument or a slot outside 0 to NumSubs() - 1 changes nothing.
void AssignSubController(Animatable* anim, int subIndex, Control* ctrl, int copy)
{
    if (!anim || !ctrl || subIndex < 0 || subIndex >= anim->NumSubs())
        return;
    if (copy)
        if (auto* old = dynamic_cast<Control*>(anim->SubAnim(subIndex)))
            ctrl->Copy(old);
    anim->AssignController(ctrl, subIndex);
}

void AssignOrientationConstraintSingle(INode* node, INode* target, int index)
{
    if (!node)
        return;
    Control* oc = NewController(CTRL_ROTATION_CLASS_ID, ORIENTATION_CONSTRAINT_CLASS_ID);
    if (!oc)
        return;
    // The target is added before the assignment, so the constraint is already aimed when it
    // reaches the node.
    if (auto* targets = static_cast<IConstraintTargets*>(oc->GetInterface(ORIENT_CONSTRAINT_INTERFACE)))
        targets->AppendTarget(target, 100.0f);
    AssignRotationController(node, oc, index);
}

void AssignOrientationConstraint(INode* node, const INodeTab& targets, int relative, int index)
{
    if (!node)
        return;
    Control* oc = NewController(CTRL_ROTATION_CLASS_ID, ORIENTATION_CONSTRAINT_CLASS_ID);
    if (!oc)
        return;
    if (auto* t = static_cast<IConstraintTargets*>(oc->GetInterface(ORIENT_CONSTRAINT_INTERFACE))) {
        const int n = targets.Count();
        // The weights share 100 evenly: four targets get 25 each. With an empty table the loop
        // body, and so the division by n, never runs, and the constraint is still assigned, just
        // without targets.
        for (int i = 0; i < n; ++i)
            t->AppendTarget(targets[i], 100.0f / static_cast<float>(n));
        t->SetRelative(relative ? TRUE : FALSE);
    }
    AssignRotationController(node, oc, index);
}

void AssignPositionConstraint(INode* node, INode* target, int index)
{
    if (!node)
        return;
    Control* pc = NewController(CTRL_POSITION_CLASS_ID, POSITION_CONSTRAINT_CLASS_ID);
    if (!pc)
        return;
    if (auto* t = static_cast<IConstraintTargets*>(pc->GetInterface(POS_CONSTRAINT_INTERFACE)))
        t->AppendTarget(target, 100.0f);
    AssignPositionController(node, pc, index);
}

void AssignAimConstraint(INode* node, INode* target, INode* alignNode, int viewline, int index)
{
    if (!node)
        return;
    auto* ac = new AimConstraint(FALSE);
    if (IParamBlock2* pb = ac->GetParamBlock(0)) {
        pb->SetValue(AimConstraint::ac_target, 0, target);
        pb->SetValue(AimConstraint::ac_viewline_length, 0, viewline ? 1.0f : 0.0f);
        pb->SetValue(AimConstraint::ac_viewline_length_abs, 0, FALSE);
        // Alignment switches to node mode only when there is a node to align to; otherwise both
        // parameters keep the defaults of the new constraint.
        if (alignNode) {
            pb->SetValue(AimConstraint::ac_align_node, 0, alignNode);
            pb->SetValue(AimConstraint::ac_align, 0, AimConstraint::kAlignNode);
        }
    }
    AssignRotationController(node, ac, index);
}

void AssignStaticEulerXYZ(INode* node, int index)
{
    if (!node)
        return;
    Control* e = NewController(CTRL_ROTATION_CLASS_ID, EULER_XYZ_CLASS_ID);
    if (!e)
        return;
    // The three axes become static before the assignment because AssignPart then calls Copy on
    // this controller, which should meet the final axis controllers and not the default ones.
    for (int i = 0; i < 3; ++i)
        e->AssignController(new StaticFloat(FALSE), i);
    AssignRotationController(node, e, index);
}

void AssignStaticPositionXYZ(INode* node, int index)
{
    if (!node)
        return;
    Control* p = NewController(CTRL_POSITION_CLASS_ID, IPOS_CONTROL_CLASS_ID);
    if (!p)
        return;
    // Same order as for the Euler version: static axes first, then the assignment that copies from
    // the old position.
    for (int i = 0; i < 3; ++i)
        p->AssignController(new StaticFloat(FALSE), i);
    AssignPositionController(node, p, index);
}

void AssignStaticPRS(INode* node, int intoSub)
{
    if (!node)
        return;
    Control* prs = NewController(CTRL_MATRIX3_CLASS_ID, PRS_CONTROL_CLASS_ID);
    if (!prs)
        return;
    // The three parts are filled while prs is still detached, so the node never gets it with
    // default parts.
    prs->SetPositionController(new StaticPosition(FALSE));
    prs->SetRotationController(new StaticRotation(FALSE));
    prs->SetScaleController(new StaticScale(FALSE));
    AssignTransformController(node, prs, intoSub);
}

// Each operand is either a controller or a constant. When a is given, aValue is ignored, and
// likewise b and bValue. The result belongs to the caller and is not yet attached to anything.
Control* CreateFloatOperation(Control* a, Control* b, int operation, int negative, float aValue, float bValue)
{
    auto* op = new FloatOperation(FALSE);
    if (IParamBlock2* pb = op->GetParamBlock(0)) {
        if (a)
            pb->SetControllerByID(FloatOperation::fo_a, 0, a, FALSE);
        else
            pb->SetValue(FloatOperation::fo_a, 0, aValue);
        if (b)
            pb->SetControllerByID(FloatOperation::fo_b, 0, b, FALSE);
        else
            pb->SetValue(FloatOperation::fo_b, 0, bValue);
        pb->SetValue(FloatOperation::fo_operation, 0, operation);
        pb->SetValue(FloatOperation::fo_negative, 0, negative);
    }
    return op;
}

Control* CreateFloatExposeTM(INode* exposeNode, INode* referenceNode, int useParent, int type, int axis,
                             int axisOrder, int localWorld, float offset, float weight)
{
    auto* e = new FloatExposeTM(FALSE);
    if (IParamBlock2* pb = e->GetParamBlock(0)) {
        pb->SetValue(FloatExposeTM::fe_expose_node, 0, exposeNode);
        pb->SetValue(FloatExposeTM::fe_local_reference_node, 0, referenceNode);
        pb->SetValue(FloatExposeTM::fe_use_parent, 0, useParent);
        pb->SetValue(FloatExposeTM::fe_type, 0, type);
        pb->SetValue(FloatExposeTM::fe_axis, 0, axis);
        pb->SetValue(FloatExposeTM::fe_axis_order, 0, axisOrder);
        pb->SetValue(FloatExposeTM::fe_local_world, 0, localWorld);
        pb->SetValue(FloatExposeTM::fe_offset, 0, offset);
        pb->SetValue(FloatExposeTM::fe_weight, 0, weight);
    }
    return e;
}

// Wraps the present position or rotation as entry 0 of a new list and adds a fresh XYZ controller
// with static axes as entry 1. The old controller goes on holding the pose, while edits go to the
// active second entry. Nothing checks for an earlier freeze, so a second call nests the first list
// inside a new one.
void FreezeTransform(INode* node, int freezePos, int freezeRot)
{
    Control* tm = node ? node->GetTMController() : nullptr;
    if (!tm)
        return;
    if (freezePos) {
        if (Control* p = tm->GetPositionController()) {
            Control* list = NewController(CTRL_POSITION_CLASS_ID, POSLIST_CONTROL_CLASS_ID);
            Control* xyz = NewController(CTRL_POSITION_CLASS_ID, IPOS_CONTROL_CLASS_ID);
            IListControl* li = GetIListControlInterface(list);
            if (list && xyz && li) {
                for (int i = 0; i < 3; ++i)
                    xyz->AssignController(new StaticFloat(FALSE), i);
                // The old controller enters the list before the list takes its place on tm, so it
                // already has its new holder when tm lets go of it.
                li->SetSubCtrl(0, p);
                li->SetSubCtrl(1, xyz);
                li->SetName(0, L"Frozen Position");
                li->SetName(1, L"Zero Pos XYZ");
                // Entry indices start at 0, so this makes the fresh XYZ controller active, not the
                // frozen one.
                li->SetActive(1);
                tm->SetPositionController(list);
            }
        }
    }
    if (freezeRot) {
        if (Control* r = tm->GetRotationController()) {
            Control* list = NewController(CTRL_ROTATION_CLASS_ID, ROTLIST_CONTROL_CLASS_ID);
            Control* euler = NewController(CTRL_ROTATION_CLASS_ID, EULER_XYZ_CLASS_ID);
            IListControl* li = GetIListControlInterface(list);
            if (list && euler && li) {
                for (int i = 0; i < 3; ++i)
                    euler->AssignController(new StaticFloat(FALSE), i);
                // Rotation follows the position steps: the old controller moves into the list
                // first, then the list replaces it.
                li->SetSubCtrl(0, r);
                li->SetSubCtrl(1, euler);
                li->SetName(0, L"Frozen Rotation");
                li->SetName(1, L"Zero Euler XYZ");
                li->SetActive(1);
                tm->SetRotationController(list);
            }
        }
    }
}

}  // namespace Veltrik::RigBuilders

// ================================================================ extras helpers, guides, selection
namespace Veltrik::RigBuilders {

void SetObjectRefTargParam(Animatable* target, ParamID id, ReferenceTarget* value, int tab, int block)
{
    Animatable* t = target;
    // Parameters live on the base object, not on the node, so a node is swapped for its base
    // object first. A node without an object reference gives null, and the call then does nothing.
    if (auto* node = dynamic_cast<INode*>(target))
        t = node->GetObjectRef() ? GetNodeBaseObject(node) : nullptr;
    if (IParamBlock2* pb = t ? t->GetParamBlock(block) : nullptr)
        pb->SetValue(id, 0, value, tab);
}

void FindExtraParentNodes(RigSystem* rig, std::wstring extraName, int side, INode** parentControl,
                          INode** parentBone, int* parentFlags)
{
    // The outputs are cleared up front, so the early returns below leave null and 0 instead of
    // stale values. Each output pointer may be null if the caller has no use for it.
    if (parentControl)
        *parentControl = nullptr;
    if (parentBone)
        *parentBone = nullptr;
    if (parentFlags)
        *parentFlags = 0;
    // The parent is taken from the extra's point at index 0; the names stored on that parent point
    // then lead to its control and bone nodes.
    const int first = rig->FindPoint(extraName, side, 0, -1);
    if (!rig->IsValidPoint(first))
        return;
    const int parent = rig->GetPointParent(first);
    if (!rig->IsValidPoint(parent))
        return;
    const RigPoint& p = rig->points[static_cast<size_t>(parent)];
    if (parentControl)
        *parentControl = FindRigControlByName(rig, p.GetControlName());
    if (parentBone)
        *parentBone = FindRigBoneByName(rig, p.GetBoneName());
    if (parentFlags)
        *parentFlags = static_cast<int>(p.flags);
}

void SetSelectedComponent(RigSystem* rig, int component, unsigned char selectPoints)
{
    if (!rig || !rig->pblock)
        return;
    // The flag is static, so it is shared by all rigs. It holds the caller's choice only while
    // SetValue runs, for code that reacts to the change, and afterwards goes to true whatever it
    // was before.
    RigSystem::componentSelectsPoints = selectPoints != 0;
    rig->pblock->SetValue(rig_selected_component, 0, component);
    RigSystem::componentSelectsPoints = true;
}

void BuildCurveChainFromGuides(RigSystem* rig, INodeTab* controlsOut, std::wstring name, int side, INode* bonesParent,
                               INode* controlsParent, float size, int useBones)
{
    std::vector<Point3> P;
    // Index -1 is the root of the chain. Without such a point the chain starts at the world
    // origin, so P always has at least one entry and the chain gets at least one control.
    if (rig->IsValidPoint(rig->FindPoint(name, side, -1, -1)))
        P.push_back(rig->GetPointPos(name, side, -1, -1));
    else
        P.push_back(Point3(0.0f, 0.0f, 0.0f));
    for (int i = 0; i < kMaxRigCount; ++i) {
        // The first missing index ends the chain: with points 0, 1 and 3, only 0 and 1 are used.
        if (!rig->IsValidPoint(rig->FindPoint(name, side, i, -1)))
            break;
        P.push_back(rig->GetPointPos(name, side, i, -1));
    }
    const int n = static_cast<int>(P.size());
    INodeTab controls;
    for (int i = 0; i < n; ++i) {
        const Point3& p = P[static_cast<size_t>(i)];
        Point3 target;
        if (i == 0)
            target = n > 1 ? P[1] : Point3(0.0f, 0.0f, 0.0f);
        else if (i < n - 1)
            target = (P[static_cast<size_t>(i + 1)] + (p * 2.0f - P[static_cast<size_t>(i - 1)])) * 0.5f;
        else
            target = p * 2.0f - P[static_cast<size_t>(i - 1)];
        Point3 x = target - p;
        // Coinciding points give no direction, so world X stands in. Written as a negated test, it
        // also catches a NaN length, which a plain less-than would let through to Normalize.
        if (!(Length(x) > 1e-6f))
            x = Point3(1.0f, 0.0f, 0.0f);
        x = Normalize(x);
        Point3 z = x ^ Point3(0.0f, 0.0f, 1.0f);
        // A vertical chain has no side from world Z: world Y gives one.
        if (!(Length(z) > 1e-5f))
            z = x ^ Point3(0.0f, 1.0f, 0.0f);
        z = Normalize(z);
        // y completes a right-handed frame. For x along (1,0,0), z becomes (0,-1,0) and y becomes
        // (0,0,1).
        const Point3 y = Normalize(z ^ x);
        Matrix3 frame;
        frame.SetRow(0, x);
        frame.SetRow(1, y);
        frame.SetRow(2, z);
        frame.SetRow(3, p);
        // Controls form a parent chain, so each must be created after the one before it. The index
        // passed on is i - 1, which matches the guide numbering with -1 for the root.
        INode* parent = i == 0 ? controlsParent : controls[i - 1];
        INode* c = CreateControlNode(rig, frame, parent, kShapeCircle, size * 2.0f, 0, name, side, i - 1, -1, 0,
                                     Point3(0.0f, 0.0f, 0.0f), 0, 2, 2);
        controls.Append(1, &c);
    }
    int bones = 0;
    // Bones are counted from index 0 up to the first gap, independently of the number of guide
    // points.
    while (bones < kMaxRigCount && rig->IsValidPoint(rig->FindPoint(name + L"_bone", side, bones, -1)))
        ++bones;
    BuildCurveIKChain(rig, controls, bones, useBones, name, side, bonesParent, controlsParent, size * 0.5f, nullptr,
                      nullptr, nullptr, 0, -1);
    if (controlsOut)
        *controlsOut = controls;
}

void BuildDefaultSpine(RigSystem* rig)
{
    BuildSpine(rig, rig->build.rootNode, rig->build.mainControl, nullptr, nullptr, nullptr, nullptr, nullptr, 0, -1);
}

}  // namespace Veltrik::RigBuilders

// ================================================================ position connections
namespace Veltrik::RigBuilders {

Control* CreatePositionConnection(Control* source, ReferenceTarget* owner, const Point3* weights)
{
    auto* pc = new PositionConnection(FALSE);
    Animatable* found = nullptr;
    int sub = -1;
    // The connection needs an owner and a sub-index rather than the bare controller, so the search
    // starts at owner and finds who holds source. If that fails, the connection is still returned,
    // but without a source.
    if (source && ConnectionTarget::FindControlOwner(source, owner, found, sub))
        if (auto* rt = dynamic_cast<ReferenceTarget*>(found))
            pc->SetSourceTrack(rt, sub);
    // Null weights leave weighting at the defaults of the new connection.
    if (weights)
        if (IParamBlock2* pb = pc->GetParamBlock(0)) {
            pb->SetValue(PositionConnection::vc_use_weight, 0, TRUE);
            pb->SetValue(PositionConnection::vc_weight_x, 0, weights->x);
            pb->SetValue(PositionConnection::vc_weight_y, 0, weights->y);
            pb->SetValue(PositionConnection::vc_weight_z, 0, weights->z);
        }
    return pc;
}

namespace {

Control* PositionOf(INode* node)
{
    Control* tm = node ? node->GetTMController() : nullptr;
    return tm ? tm->GetPositionController() : nullptr;
}

// A position list with the given entries and names made the node's position; the last entry is active.
void SetPositionList(INode* node, const std::vector<Control*>& entries, const std::vector<const wchar_t*>& names)
{
    // Callers have already checked that the node has a position controller, so tm is not null
    // here. names must be as long as entries, and entries must not be empty, since the last index
    // becomes the active one.
    Control* tm = node->GetTMController();
    Control* list = NewController(CTRL_POSITION_CLASS_ID, POSLIST_CONTROL_CLASS_ID);
    IListControl* li = GetIListControlInterface(list);
    if (!list || !li) {
        for (Control* c : entries)
            if (c)
                c->DeleteThis();
        if (list)
            list->DeleteThis();
        return;
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        li->SetSubCtrl(static_cast<int>(i), entries[i]);
        li->SetName(static_cast<int>(i), names[i]);
    }
    li->SetActive(static_cast<int>(entries.size()) - 1);
    tm->SetPositionController(list);
}

}  // namespace

void ConnectPositionToTwoNodes(INode* node, INode* sourceA, INode* sourceB, float weightA, float weightB)
{
    Control* own = PositionOf(node);
    Control* a = PositionOf(sourceA);
    Control* b = PositionOf(sourceB);
    // A non-null own also proves that node and its transform controller exist, which the code
    // below relies on.
    if (!own || !a || !b)
        return;
    Control* tm = node->GetTMController();
    SetPositionList(node, {CreatePositionConnection(a, sourceA, nullptr), CreatePositionConnection(b, sourceB, nullptr), own},
                    {L"Connection_1", L"Connection_2", L"Position"});
    // The position controller is read again because SetPositionList has replaced it. Weights go to
    // the connections in slots 0 and 1; the node's own position in slot 2 keeps its weight.
    if (IListControl* li = GetIListControlInterface(tm->GetPositionController())) {
        li->SetSubCtrlWeight(0, 0, weightA);
        li->SetSubCtrlWeight(1, 0, weightB);
    }
}

void ConnectPositionToNode(INode* node, INode* source, const Point3* weights)
{
    Control* own = PositionOf(node);
    Control* src = PositionOf(source);
    if (!own || !src)
        return;
    // The node's own position comes last and so becomes the active entry, which keeps it editable
    // beside the connection.
    SetPositionList(node, {CreatePositionConnection(src, source, weights), own}, {L"Connection", L"Position"});
}

void ConnectPositionAxisToRotation(INode* node, INode* source, int axis, int subNum, float inputMin, float inputMax,
                                   float outputMin, float outputMax, int clamp)
{
    Control* own = PositionOf(node);
    Control* srcTM = source ? source->GetTMController() : nullptr;
    Control* rot = srcTM ? srcTM->GetRotationController() : nullptr;
    if (!own || !rot)
        return;
    FloatConnection* fc = CreateFloatConnection(rot, subNum, 0);
    SetFloatConnectionRange(fc, inputMin, inputMax, outputMin, outputMax, clamp);
    Control* xyz = NewController(CTRL_POSITION_CLASS_ID, IPOS_CONTROL_CLASS_ID);
    if (!xyz) {
        // Nothing holds the connection yet, so it has to be deleted here.
        fc->DeleteThis();
        return;
    }
    if (axis >= 0 && axis <= 2) {
        // Only the chosen axis is driven: with axis 1, sub 1 gets the connection and subs 0 and 2
        // get static floats.
        for (int i = 0; i < 3; ++i)
            xyz->AssignController(i == axis ? static_cast<Control*>(fc) : new StaticFloat(FALSE), i);
    } else {
        // An axis outside 0 to 2 drops the connection, yet the list is still built, with the XYZ
        // controller as it was created.
        fc->DeleteThis();
    }
    SetPositionList(node, {xyz, own}, {L"Connection", L"Position"});
}

}  // namespace Veltrik::RigBuilders
