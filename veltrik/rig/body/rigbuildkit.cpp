// The builder kit: names, node makers, layers, parameter helpers, controller assignment, connections, attributes.
#include "rig/body/rigbuildkit.h"

#include "controllers/floatconnection.h"
#include "controllers/parentconstraint.h"
#include "controllers/rigcontrol.h"
#include "controllers/rotationspace.h"
#include "controllers/statictransform.h"
#include "controllers/stretchconstraint.h"
#include "controllers/transformconstraint.h"
#include "helpers/controlshape.h"
#include "iksolvers/curveikchain.h"
#include "iksolvers/curveikcontrol.h"
#include "maths.h"
#include "nodehelpers.h"
#include "rig/body/rigattribs.h"

#include <orvane/classdir.h>
#include <orvane/core.h>
#include <orvane/custattrib.h>
#include <orvane/derivedobj.h>
#include <orvane/hold.h>
#include <orvane/layer.h>
#include <orvane/modifier.h>
#include <orvane/paramblock.h>
#include <orvane/stdobjects.h>

#include <cmath>
#include <cwchar>

namespace Veltrik::RigBuilders {

namespace {

// The object a helper works on: a node stands for its base object.
Animatable* Target(Animatable* target)
{
    // Parameter blocks of interest sit on the object and not on the node, so a node is swapped for
    // its base object; a controller or modifier is used as it is passed.
    if (auto* node = dynamic_cast<INode*>(target))
        return GetNodeBaseObject(node);
    return target;
}

// Returns null for a null target or a missing block. The setters below then do nothing and the
// getters return 0 or null.
IParamBlock2* BlockOf(Animatable* target, int block)
{
    Animatable* t = Target(target);
    return t ? t->GetParamBlock(block) : nullptr;
}

IParamBlock2* AnimManagerBlock(INode* node)
{
    Modifier* mod = Veltrik::AnimManagerServices::GetAnimationManagerMod(node);
    return mod ? Veltrik::AnimManagerServices::GetAnimationManagerParams(mod) : nullptr;
}

// Sets nine locks, three axes for each of position, rotation and scale. The loops rely on the lock
// constants being consecutive. The node makers call it after the node's transform is written.
void LockAll(INode* node)
{
    for (int type = INODE_LOCKPOS; type <= INODE_LOCKSCL; ++type)
        for (int axis = INODE_LOCK_X; axis <= INODE_LOCK_Z; ++axis)
            node->SetTransformLock(type, axis, TRUE);
}

}  // namespace

// ================================================================ names and nodes
void LinkChild(INode* parent, INode* child, int keepTM)
{
    // Expects the hold to be suspended: the Resume and Suspend pair is unconditional, so the null
    // test has to come before it. With keepTM 0 the child's world transform may change, which is
    // why the node makers link first and place afterwards.
    if (!parent || !child)
        return;
    theHold.Resume();
    parent->AttachChild(child, keepTM);
    theHold.Suspend();
}

// Indices are zero-based going in and one-based in the name, and a negative one is left out. Right
// side, "arm", index 0, subIndex 2 gives "r_arm_1_3"; left side with index -1 and subIndex 0 gives
// "l_arm_1". Sides other than right and left get no prefix.
std::wstring MakePartName(std::wstring name, int side, int index, int subIndex)
{
    std::wstring s;
    if (side == RigSide_Right)
        s = L"r_";
    else if (side == RigSide_Left)
        s = L"l_";
    s += name;
    if (index >= 0)
        s += L"_" + std::to_wstring(index + 1);
    if (subIndex >= 0)
        s += L"_" + std::to_wstring(subIndex + 1);
    return s;
}

// Joins rig name, kind and part: "Rig1", "bone" and "r_arm_1" give "Rig1_bone_r_arm_1", and an
// empty kind gives "Rig1_r_arm_1". Without a rig or a name the result starts with the underscore.
std::wstring MakeNodeName(RigSystem* rig, std::wstring partName, std::wstring kind)
{
    const MCHAR* rn = rig && rig->pblock ? rig->pblock->GetStr(rig_name, 0) : nullptr;
    std::wstring s = rn ? rn : L"";
    if (!kind.empty())
        s += L"_" + kind;
    s += L"_" + partName;
    return s;
}

// On a null return the object still belongs to the caller, which deletes it. On a throw it has
// been deleted already, and the exception skips the caller's own delete.
INode* CreateRigNode(RigSystem* rig, Object* obj)
{
    Interface* ip = GetCOREInterface();
    if (!ip || !obj)
        return nullptr;
    // A negative count switches the limit off. The test stands before Resume, so a throw leaves
    // the hold as it was found, and the count goes up even when the node creation that follows
    // fails.
    if (rig && rig->build.nodesMade >= 0) {
        if (rig->build.nodesMade >= BuildNodeLimit()) {
            obj->DeleteThis();  // made for the node, referenced by nothing yet
            throw RigBuildTooLarge();
        }
        ++rig->build.nodesMade;
    }
    // The node and its entry in the created-nodes table are both recorded, so that undo and redo keep them in step.
    theHold.Resume();
    INode* node = ip->CreateObjectNode(obj);
    if (node && rig && rig->pblock)
        rig->pblock->Append(rig_nodes, 1, &node);
    theHold.Suspend();
    return node;
}

// which picks a slot of build.rigLayers: the makers use 0 for controls, 1 for helpers and 2 for
// bones. A missing slot or a null layer leaves the node in the layer it was made in.
void AddToRigLayer(RigSystem* rig, int which, INode* node)
{
    if (!rig || !node || which < 0 || which >= static_cast<int>(rig->build.rigLayers.size()))
        return;
    ILayer* layer = rig->build.rigLayers[static_cast<size_t>(which)];
    if (!layer)
        return;
    // Recorded like the node's creation, so that redo puts the node back into this layer and not into the layer it
    // was made in.
    const bool suspended = theHold.IsSuspended();
    // Resumes only if the hold was suspended, so that it can be called in either state and hands
    // back the same one.
    if (suspended)
        theHold.Resume();
    layer->AddToLayer(node);
    if (suspended)
        theHold.Suspend();
}

// Finds or makes the layer named after the rig plus name: rig "Rig1" and "Bones" give "Rig1
// Bones". A new layer is put under a layer with the rig's bare name, itself made on demand; an
// existing one is returned with whatever parent it has. Call with the hold suspended.
ILayer* GetRigLayer(RigSystem* rig, const std::wstring& name)
{
    Interface* ip = GetCOREInterface();
    ILayerManager* lm = ip ? ip->GetLayerManager() : nullptr;
    if (!lm || !rig || !rig->pblock)
        return nullptr;
    theHold.Resume();
    const MCHAR* rn = rig->pblock->GetStr(rig_name, 0);
    const std::wstring rigName = rn ? rn : L"";
    const std::wstring full = rigName + L" " + name;
    ILayer* layer = lm->GetLayer(MSTR(full));
    if (!layer) {
        layer = lm->CreateLayer(MSTR(full));
        if (layer) {
            ILayer* parent = lm->GetLayer(MSTR(rigName));
            if (!parent)
                parent = lm->CreateLayer(MSTR(rigName));
            if (parent)
                layer->SetParentLayer(parent);
        }
    }
    theHold.Suspend();
    return layer;
}

// Packs red into the low byte, green into the next and blue into the third: channel bytes 1, 2, 3
// give 0x030201.
DWORD ColorToWire(const Point3& c)
{
    auto channel = [](float v) { return static_cast<DWORD>(ColorChannelToByte(v, 0.5f)); };
    return channel(c.x) | (channel(c.y) << 8) | (channel(c.z) << 16);
}

Point3 GetSideColor(RigSystem* rig, int side, int primary)
{
    // sideColors: right first/second, left first/second, centre first/second.
    int base = 4;
    if (side == RigSide_Right)
        base = 0;
    else if (side == RigSide_Left)
        base = 2;
    // Each side owns two neighbouring entries, with the primary colour first: left with primary 0
    // reads entry 3. A side that is neither right nor left reads 4 or 5.
    return rig->sideColors[static_cast<size_t>(base + (primary ? 0 : 1))];
}

// Makes the node, installs its RigControl, fills the shape, then links and places it. The order
// matters: the world matrix has to be written through the final controller and under the final
// parent. Returns null when no node could be made.
INode* CreateControlNode(RigSystem* rig, const Matrix3& tm, INode* parent, int shapeType, float size,
                         int primaryColour, std::wstring name, int side, int index, int subIndex, int eulerOrder,
                         const Point3& gizmoOffset, int axis, int mirrorPosAxis, int mirrorRotAxis)
{
    auto* shape = new ControlShape(FALSE);
    INode* node = CreateRigNode(rig, shape);
    if (!node) {
        // CreateRigNode left the shape unowned, so it is freed here.
        shape->DeleteThis();
        return nullptr;
    }
    RigBuildState& b = rig->build;
    // Registered at once, so the build state knows the node before the rest of its setup runs.
    b.rigControls.Append(1, &node);
    const std::wstring part = MakePartName(name, side, index, subIndex);
    node->SetName(MakeNodeName(rig, part, L"").c_str());

    auto* rc = new RigControl(FALSE);
    // Set on the controller before it goes onto the node; 0 stands for leaving the order alone.
    if (eulerOrder != 0)
        SetEulerOrder(rc->GetRotationController(), eulerOrder);
    SetNodeTMControllerResumed(node, rc);
    if (rc->pblock)
        rc->pblock->SetValue(RigControl::rc_figure_mode, 0, TRUE);

    if (IParamBlock2* pb = shape->pblock) {
        pb->SetValue(cs_type, 0, shapeType);
        pb->SetValue(cs_gizmo, 0, TransMatrix(gizmoOffset));
        pb->SetValue(cs_uniform, 0, TRUE);
        pb->SetValue(cs_size, 0, size);
        // Size, length, width and height get the same value, so the control comes out with equal
        // dimensions.
        pb->SetValue(cs_length, 0, size);
        pb->SetValue(cs_width, 0, size);
        pb->SetValue(cs_height, 0, size);
        pb->SetValue(cs_axis, 0, axis);
        pb->SetValue(cs_thickness, 0, 0.5f);
        pb->SetValue(cs_corner, 0, 0.0f);
        pb->SetValue(cs_steps, 0, 6);
        pb->SetValue(cs_offset_line, 0, FALSE);
        pb->SetValue(cs_face_camera, 0, FALSE);
        pb->SetValue(cs_constant_screen_size, 0, FALSE);
        pb->SetValue(cs_draw_on_top, 0, FALSE);
        pb->SetValue(cs_warp_amount, 0, 0.0f);
        pb->SetValue(cs_warp_axis, 0, 0);
        pb->SetValue(cs_selector_active, 0, FALSE);
    }
    node->SetRenderable(FALSE);

    node->SetWireColor(ColorToWire(GetSideColor(rig, side, primaryColour)));
    if (side == RigSide_Right) {
        // Flips the drawn shape of a right control through its object offset, which leaves the
        // node's own transform and its children untouched. mirrorPosAxis 0 flips X; any other
        // value flips Z. Left controls keep the shape as it is, and centre controls go into
        // neither side list.
        const Point3 s = mirrorPosAxis == 0 ? Point3(-1.0f, 1.0f, 1.0f) : Point3(1.0f, 1.0f, -1.0f);
        node->SetObjOffsetScale(ScaleValue(s, Quat()));
        b.rightControls.Append(1, &node);
    } else if (side == RigSide_Left) {
        b.leftControls.Append(1, &node);
    }
    // The tag is the part name without the rig name, so the same part carries the same tag in rigs
    // of different names.
    AddAnimationManagerMod(node, part, mirrorPosAxis, mirrorRotAxis);
    if (parent)
        LinkChild(parent, node, 0);
    // After the link, so that tm is the world placement whatever the parent is.
    node->SetNodeTM(0, tm);
    AddToRigLayer(rig, 0, node);
    return node;
}

// Follows the same order as CreateControlNode: controller, world matrix and locks come after the
// link. Callers may change the bone scale type afterwards, as BuildCurveIKChain does for bones
// that stretch.
INode* CreateRigBone(RigSystem* rig, const Matrix3& tm, INode* parent, float size, float length, int noTaper,
                     std::wstring name, int side, int index, int subIndex, int lockTransform)
{
    auto* bone = dynamic_cast<Object*>(CreateInstance(BONE_CLASS_ID, BONEOBJ_CLASS_ID));
    INode* node = bone ? CreateRigNode(rig, bone) : nullptr;
    if (!node) {
        if (bone)
            bone->DeleteThis();
        return nullptr;
    }
    rig->build.rigBones.Append(1, &node);
    node->SetName(MakeNodeName(rig, MakePartName(name, side, index, subIndex), L"bone").c_str());
    if (IParamBlock2* pb = bone->GetParamBlock(0)) {
        // Parameters 0 and 1 both take size, 3 takes the length, and 2 is 90 for a tapered bone or
        // 0 for an untapered one. SetBoneSize writes the same four ids and has to stay in step.
        pb->SetValue(0, 0, size);
        pb->SetValue(1, 0, size);
        pb->SetValue(3, 0, length);
        pb->SetValue(2, 0, noTaper ? 0.0f : 90.0f);
        pb->SetValue(4, 0, FALSE);
        pb->SetValue(8, 0, FALSE);
        pb->SetValue(12, 0, FALSE);
    }
    // In the byte order of ColorToWire this is red 0xAD, green 0xB9, blue 0xCA.
    node->SetWireColor(0xCAB9AD);
    if (parent)
        LinkChild(parent, node, 0);
    // A static controller takes the default one's place before the matrix is written, so the
    // placement is stored in it.
    SetNodeTMControllerResumed(node, new StaticTransform(FALSE));
    node->SetNodeTM(0, tm);
    node->SetBoneNodeOnOff(TRUE, 0);
    node->SetBoneAutoAlign(FALSE);
    node->SetBoneScaleType(0);
    if (lockTransform)
        LockAll(node);
    AddToRigLayer(rig, 2, node);
    return node;
}

// The helper counterpart of CreateRigBone, with the same steps and the same ownership of the
// object when no node is made. It goes into rigHelpers and layer slot 1.
INode* CreateHelperNode(RigSystem* rig, const Matrix3& tm, INode* parent, float size, std::wstring name, int side,
                        int index, int subIndex, int lockTransform)
{
    auto* point = dynamic_cast<Object*>(CreateInstance(HELPER_CLASS_ID, POINTHELP_CLASS_ID));
    INode* node = point ? CreateRigNode(rig, point) : nullptr;
    if (!node) {
        if (point)
            point->DeleteThis();
        return nullptr;
    }
    rig->build.rigHelpers.Append(1, &node);
    node->SetName(MakeNodeName(rig, MakePartName(name, side, index, subIndex), L"helper").c_str());
    if (IParamBlock2* pb = point->GetParamBlock(0)) {
        pb->SetValue(0, 0, size);
        pb->SetValue(1, 0, FALSE);
        pb->SetValue(2, 0, FALSE);
        pb->SetValue(3, 0, TRUE);
        pb->SetValue(4, 0, FALSE);
        pb->SetValue(5, 0, FALSE);
        pb->SetValue(6, 0, FALSE);
    }
    node->SetWireColor(ColorToWire(Point3(128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f)));
    if (parent)
        LinkChild(parent, node, 0);
    SetNodeTMControllerResumed(node, new StaticTransform(FALSE));
    node->SetNodeTM(0, tm);
    if (lockTransform)
        LockAll(node);
    AddToRigLayer(rig, 1, node);
    return node;
}

// ================================================================ parameter helpers
void SetObjectIntParam(Animatable* target, ParamID id, int value, int tab, int block)
{
    if (IParamBlock2* pb = BlockOf(target, block))
        pb->SetValue(id, 0, value, tab);
}

void SetObjectFloatParam(Animatable* target, ParamID id, float value, int tab, int block)
{
    if (IParamBlock2* pb = BlockOf(target, block))
        pb->SetValue(id, 0, value, tab);
}

void SetObjectNodeParam(Animatable* target, ParamID id, INode* value, int tab, int block)
{
    if (IParamBlock2* pb = BlockOf(target, block))
        pb->SetValue(id, 0, value, tab);
}

void SetObjectPoint2Param(Animatable* target, ParamID id, const Point2& value, int tab, int block)
{
    if (IParamBlock2* pb = BlockOf(target, block))
        pb->SetValue(id, 0, value, tab);
}

void SetObjectStringParam(Animatable* target, ParamID id, std::wstring value, int tab, int block)
{
    if (IParamBlock2* pb = BlockOf(target, block))
        pb->SetValue(id, 0, value.c_str(), tab);
}

void SetObjectMatrixParam(Animatable* target, ParamID id, const Matrix3& value, int tab, int block)
{
    if (IParamBlock2* pb = BlockOf(target, block))
        pb->SetValue(id, 0, value, tab);
}

// A missing block reads as 0, which a caller cannot tell from a stored 0.
int GetObjectIntParam(Animatable* target, ParamID id, int tab, int block)
{
    IParamBlock2* pb = BlockOf(target, block);
    return pb ? pb->GetInt(id, 0, tab) : 0;
}

float GetObjectFloatParam(Animatable* target, ParamID id, int tab, int block)
{
    IParamBlock2* pb = BlockOf(target, block);
    return pb ? pb->GetFloat(id, 0, tab) : 0.0f;
}

Control* GetObjectParamController(Animatable* target, ParamID id, int tab, int block)
{
    IParamBlock2* pb = BlockOf(target, block);
    return pb ? pb->GetControllerByID(id, tab) : nullptr;
}

// These flags start as TRUE in AddAnimationManagerMod; a node without that modifier is left alone.
void SetMirrorFlags(INode* node, int usePos, int useRot)
{
    if (IParamBlock2* pb = AnimManagerBlock(node)) {
        pb->SetValue(Veltrik::AnimManagerServices::kAMUseMirrorPos, 0, usePos);
        pb->SetValue(Veltrik::AnimManagerServices::kAMUseMirrorRot, 0, useRot);
    }
}

void SetMirrorNode(INode* node, INode* mirror)
{
    if (IParamBlock2* pb = AnimManagerBlock(node))
        pb->SetValue(Veltrik::AnimManagerServices::kAMMirrorNode, 0, mirror);
}

// Only sets the flag; nothing here clears it.
void SetRootFlag(INode* node)
{
    if (IParamBlock2* pb = AnimManagerBlock(node))
        pb->SetValue(Veltrik::AnimManagerServices::kAMRoot, 0, TRUE);
}

// Written in both directions, so that either node leads to its partner.
void LinkMirrorNodes(INode* a, INode* b)
{
    SetMirrorNode(a, b);
    SetMirrorNode(b, a);
}

// Resizes a bone after it was made; the ids and the taper rule are those of CreateRigBone.
void SetBoneSize(INode* node, float size, float length, int noTaper)
{
    if (IParamBlock2* pb = BlockOf(node, 0)) {
        pb->SetValue(0, 0, size);
        pb->SetValue(1, 0, size);
        pb->SetValue(3, 0, length);
        pb->SetValue(2, 0, noTaper ? 0.0f : 90.0f);
    }
}

// Works only on a node that is already a joint of a chain; before SetCurveIKChainJoints the class
// test fails and nothing is written. With replace, the controller kept in slot 1 gives way to a
// new static one.
void SetCurveIKControlParams(INode* node, float percent, float squash, int replace)
{
    Control* c = node ? node->GetTMController() : nullptr;
    if (!c || c->ClassID() != CURVEIKCONTROL_CLASS_ID)
        return;
    if (IParamBlock2* pb = c->GetParamBlock(0)) {
        pb->SetValue(CurveIKControl::cc_percent, 0, percent);
        pb->SetValue(CurveIKControl::cc_squash, 0, squash);
    }
    if (replace) {
        // Recorded: the joint's kept controller was recorded when it joined the chain, and a redo of that record
        // alone would put the joined controller back in place of this one.
        const bool suspended = theHold.IsSuspended();
        if (suspended)
            theHold.Resume();
        c->AssignController(new StaticTransform(FALSE), 1);
        if (suspended)
            theHold.Suspend();
    }
}

// The type and both tangents are stored at the point's own index, so the count of ci_points bounds
// the index for the three tables. An index out of range changes nothing.
void SetCurveIKChainPoint(INode* node, int index, int type, INode* inTangent, INode* outTangent)
{
    Control* c = node ? node->GetTMController() : nullptr;
    auto* chain = c && c->ClassID() == CURVEIKCHAIN_CLASS_ID ? dynamic_cast<CurveIKChain*>(c) : nullptr;
    if (!chain || !chain->pblock || index < 0 || index >= chain->pblock->Count(CurveIKChain::ci_points))
        return;
    chain->pblock->SetValue(CurveIKChain::ci_points_types, 0, type, index);
    chain->pblock->SetValue(CurveIKChain::ci_in_tangents, 0, inTangent, index);
    chain->pblock->SetValue(CurveIKChain::ci_out_tangents, 0, outTangent, index);
}

void SetEulerOrder(Control* rotation, int order)
{
    // Order 0 means keep the controller's own order, so it is never written.
    if (order == 0 || !rotation)
        return;
    if (IEulerControl* e = GetEulerControlInterface(rotation))
        e->SetOrder(order);
}

// Selects transform mode 1, while SetFloatConnectionRange selects mode 2. If both are called on
// one connection, the later call decides the mode and the values of the earlier one stay stored.
void SetFloatConnectionOffsetWeight(Control* c, float offset, float weight)
{
    if (IParamBlock2* pb = c ? c->GetParamBlock(0) : nullptr) {
        pb->SetValue(FloatConnection::fc_transform, 0, 1);
        pb->SetValue(FloatConnection::fc_offset, 0, offset);
        pb->SetValue(FloatConnection::fc_weight, 0, weight);
    }
}

void SetFloatConnectionRange(Control* c, float inMin, float inMax, float outMin, float outMax, int clamp)
{
    if (IParamBlock2* pb = c ? c->GetParamBlock(0) : nullptr) {
        pb->SetValue(FloatConnection::fc_transform, 0, 2);
        pb->SetValue(FloatConnection::fc_input_min, 0, inMin);
        pb->SetValue(FloatConnection::fc_input_max, 0, inMax);
        pb->SetValue(FloatConnection::fc_output_min, 0, outMin);
        pb->SetValue(FloatConnection::fc_output_max, 0, outMax);
        pb->SetValue(FloatConnection::fc_clamp, 0, clamp);
    }
}

// ================================================================ matrices
Matrix3 MakeScaledPosTM(const Point3& pos, float scale)
{
    Matrix3 m = ScaleMatrix(Point3(scale, scale, scale));
    m.SetTrans(pos);
    return m;
}

// Scale comes first, then the turns about X, Y and Z in that order. SetTrans comes last because
// the rotations would otherwise swing pos about the origin.
Matrix3 MakeScaledRotatedPosTM(const Point3& pos, float ax, float ay, float az, float scale)
{
    Matrix3 m = ScaleMatrix(Point3(scale, scale, scale));
    m.RotateX(ax);
    m.RotateY(ay);
    m.RotateZ(az);
    m.SetTrans(pos);
    return m;
}

Matrix3 MirrorTMX(const Matrix3& tm)
{
    // Multiplying on the right mirrors in world space: a position (3, 2, 1) becomes (-3, 2, 1),
    // and the X component of each axis row changes sign. The result has the opposite handedness,
    // so it is not a pure rotation.
    return tm * ScaleMatrix(Point3(-1.0f, 1.0f, 1.0f));
}

// ================================================================ controller assignment
bool AssignTransformController(INode* node, Control* ctrl, int intoSub)
{
    if (!node || !ctrl)
        return false;
    Control* current = node->GetTMController();
    if (!intoSub || !current) {
        // Copied before the swap, while the old controller is still in place, so that the new one
        // can start from its value.
        if (current)
            ctrl->Copy(current);
        SetNodeTMControllerResumed(node, ctrl);
        return true;
    }
    for (int i = 0; i < current->NumSubs(); ++i) {
        auto* sub = dynamic_cast<Control*>(current->SubAnim(i));
        if (sub && sub->SuperClassID() == CTRL_MATRIX3_CLASS_ID) {
            ctrl->Copy(sub);
            theHold.Resume();
            current->AssignController(ctrl, i);
            theHold.Suspend();
            return true;
        }
    }
    // No slot: the new controller is not used anywhere.
    ctrl->DeleteThis();
    return false;
}

namespace {

// Shared first step of the parent constraint functions: the new constraint copies the old
// controller and then takes its place. Callers read the world matrix before this call if they need
// it.
ParentConstraint* NewParentConstraint(INode* node)
{
    auto* pc = new ParentConstraint(FALSE);
    if (Control* old = node->GetTMController())
        pc->Copy(old);
    SetNodeTMControllerResumed(node, pc);
    return pc;
}

}  // namespace

// Constrains the node and puts it back where it stood: the world matrix is read before the
// controller changes and written again after the target is in. With keepOffset the current parent
// matrix is cached before relative mode is switched on.
void AssignParentConstraint(INode* node, INode* target, int keepOffset)
{
    if (!node)
        return;
    const Matrix3 world = node->GetNodeTM(0);
    ParentConstraint* pc = NewParentConstraint(node);
    if (keepOffset)
        pc->SetCachedParent(node->GetParentTM(0));
    pc->SetRelative(keepOffset ? TRUE : FALSE);
    if (target)
        pc->AppendTarget(target, 100.0f);
    node->SetNodeTM(0, world);
}

void AssignParentConstraintBlend(INode* node, INode* a, INode* b, float blend)
{
    if (!node)
        return;
    ParentConstraint* pc = NewParentConstraint(node);
    pc->SetCachedParent(node->GetParentTM(0));
    pc->SetRelative(TRUE);
    // The two weights share 100: blend 0.25 gives a 75 and b 25. A null node is left out and the
    // other keeps its own share.
    if (a)
        pc->AppendTarget(a, 100.0f - 100.0f * blend);
    if (b)
        pc->AppendTarget(b, 100.0f * blend);
}

void AssignMultiParentConstraint(INode* node, const INodeTab& targets, const std::vector<float>& weights)
{
    if (!node)
        return;
    const Matrix3 world = node->GetNodeTM(0);
    ParentConstraint* pc = NewParentConstraint(node);
    pc->SetCachedParent(node->GetParentTM(0));
    pc->SetRelative(TRUE);
    for (int i = 0; i < targets.Count(); ++i)
        if (targets[i] && static_cast<size_t>(i) < weights.size())
            pc->AppendTarget(targets[i], 100.0f * weights[static_cast<size_t>(i)]);
    node->SetNodeTM(0, world);
}

void AssignTransformConstraint(INode* node, INode* target, int localWorld)
{
    if (!node)
        return;
    auto* tc = new TransformConstraint(FALSE);
    if (Control* old = node->GetTMController())
        tc->Copy(old);
    SetNodeTMControllerResumed(node, tc);
    tc->SetLocalWorld(localWorld);
    // The weight here is 1, not 100 as for the parent constraints.
    if (target)
        tc->AppendTarget(target, 1.0f);
}

void AssignRotationSpace(INode* node, INode* space, int keepInitialOffset, int intoSub)
{
    if (!node || !space)
        return;
    // The parent's matrix seen from the space node, so that offset times the space matrix gives
    // the parent matrix back. With both unrotated, a parent at x = 10 and a space at x = 4 give an
    // offset of x = 6. It is taken before the controller changes.
    const Matrix3 offset = node->GetParentTM(0) * Inverse(space->GetNodeTM(0));
    auto* rs = new RotationSpace(FALSE);
    // The controller is in the scene now unless it found no slot (then it was deleted).
    if (AssignTransformController(node, rs, intoSub)) {
        if (rs->pblock) {
            rs->pblock->SetValue(RotationSpace::rs_target, 0, space);
            rs->pblock->SetValue(RotationSpace::rs_keep_initial_offset, 0, keepInitialOffset);
            rs->pblock->SetValue(RotationSpace::rs_initial_offset, 0, offset);
        }
    }
}

void AssignStretchConstraint(INode* node, INode* start, INode* end)
{
    if (!node)
        return;
    // Installed first, because AssignTransformController copies the old controller into it; the
    // start and end nodes are written after that copy.
    auto* sc = new StretchConstraint(FALSE);
    if (!AssignTransformController(node, sc, 0))
        return;
    if (IParamBlock2* pb = sc->pblock) {
        pb->SetValue(StretchConstraint::sc_start, 0, start);
        pb->SetValue(StretchConstraint::sc_end, 0, end);
        pb->SetValue(StretchConstraint::sc_stretch_scale_active, 0, FALSE);
        pb->SetValue(StretchConstraint::sc_viewline_length, 0, 0.0f);
        pb->SetValue(StretchConstraint::sc_align_axis_flip, 0, FALSE);
    }
}

// ================================================================ connections and attributes
FloatConnection* CreateFloatConnection(Animatable* owner, int subNum, int twoWay)
{
    auto* fc = new FloatConnection(FALSE);
    if (IParamBlock2* pb = fc->GetParamBlock(0)) {
        if (auto* rt = dynamic_cast<ReferenceTarget*>(owner))
            fc->SetSourceTrack(rt, subNum);
        pb->SetValue(FloatConnection::fc_two_way, 0, twoWay);
    }
    return fc;
}

FloatConnection* CreateFloatConnectionToParam(Animatable* obj, ParamID id, int twoWay)
{
    IParamBlock2* pb = obj ? obj->GetParamBlock(0) : nullptr;
    if (!pb)
        return nullptr;
    // Turns the parameter id into the block's animatable number, which is why the block itself and
    // not obj is passed on as the source. A negative number means the parameter has no track to
    // connect.
    const int sub = pb->GetAnimNum(id, 0);
    if (sub < 0)
        return nullptr;
    return CreateFloatConnection(pb, sub, twoWay);
}

// On false, c still belongs to the caller, as AddCurveAttrib shows by deleting it. anim is used as
// passed: a node is not swapped for its base object as in the setters above.
bool AssignParamController(Animatable* anim, ParamID id, Control* c, int tab, int block)
{
    IParamBlock2* pb = anim && c ? anim->GetParamBlock(block) : nullptr;
    if (!pb)
        return false;
    const int sub = pb->GetAnimNum(id, tab);
    if (sub < 0 || sub >= pb->NumSubs())
        return false;
    return pb->AssignController(c, sub) != FALSE;
}

void AddAnimationManagerMod(INode* node, std::wstring tags, int mirrorPosAxis, int mirrorRotAxis)
{
    if (!node)
        return;
    Modifier* mod = Veltrik::BuilderServices::CreateAnimationManagerMod();
    if (!mod)
        return;
    if (IParamBlock2* pb = Veltrik::AnimManagerServices::GetAnimationManagerParams(mod)) {
        using namespace Veltrik::AnimManagerServices;
        pb->SetValue(kAMTags, 0, tags.c_str());
        pb->SetValue(kAMUseMirrorPos, 0, TRUE);
        pb->SetValue(kAMUseMirrorRot, 0, TRUE);
        pb->SetValue(kAMMirrorPosAxis, 0, mirrorPosAxis);
        pb->SetValue(kAMMirrorRotAxis, 0, mirrorRotAxis);
    }
    // Added after its parameters are filled in, so the modifier reaches the node with its tags and
    // axes set.
    AddModifierToNode(node, mod);
}

// Attributes live on the first modifier of the node's object, so an object that has none is
// wrapped in a derived object first. If a modifier already exists, whatever its kind, it carries
// the attribute; an attribute holder is made only for an empty stack.
void AddCustAttribToNode(INode* node, CustAttrib* attrib)
{
    if (!node || !attrib || !node->GetObjectRef())
        return;
    Object* obj = node->GetObjectRef();
    IDerivedObject* derived = obj->SuperClassID() == GEN_DERIVOB_CLASS_ID ? dynamic_cast<IDerivedObject*>(obj) : nullptr;
    if (!derived) {
        derived = CreateDerivedObject(obj);
        if (!derived)
            return;
        // The node must point to the wrapper, or the modifier added below would not be in its
        // stack.
        node->SetObjectRef(derived);
    }
    Modifier* mod = derived->NumModifiers() > 0 ? derived->GetModifier(0) : nullptr;
    if (!mod) {
        mod = dynamic_cast<Modifier*>(CreateInstance(OSM_CLASS_ID, ATTRIB_HOLDER_CLASS_ID));
        if (!mod)
            return;
        derived->AddModifier(mod, nullptr, 0);
    }
    // The container does not exist until it is allocated, and an existing one is kept with the
    // attributes it holds.
    if (!mod->GetCustAttribContainer())
        mod->AllocCustAttribContainer();
    if (ICustAttribContainer* cc = mod->GetCustAttribContainer())
        cc->AppendCustAttrib(attrib);
}

// Puts a curve attribute on node and ties it to the chain: a two-way connection reads an attribute
// parameter and sits as controller on the matching chain parameter. The attribute is added and
// returned even if some or none of the connections could be made; only a null chainNode gives
// null.
CurveAttrib* AddCurveAttrib(INode* node, INode* chainNode)
{
    if (!chainNode)
        return nullptr;
    auto* attrib = new CurveAttrib(FALSE);
    Control* chain = chainNode->GetTMController();
    const ParamID pairs[5][2] = {{ca_manual_stretch, CurveIKChain::ci_manual_stretch},
                                 {ca_auto_stretch, CurveIKChain::ci_auto_stretch},
                                 {ca_squash, CurveIKChain::ci_squash},
                                 {ca_backwards, CurveIKChain::ci_backwards},
                                 {ca_slide_joints, CurveIKChain::ci_slide_joints}};
    for (const auto& p : pairs) {
        FloatConnection* fc = CreateFloatConnectionToParam(attrib, p[0], 1);
        if (!fc)
            continue;
        // A connection that found no place on the chain is held by nothing else, so it is deleted
        // here.
        if (!chain || chain->ClassID() != CURVEIKCHAIN_CLASS_ID || !AssignParamController(chain, p[1], fc))
            fc->DeleteThis();
    }
    AddCustAttribToNode(node, attrib);
    return attrib;
}

}  // namespace Veltrik::RigBuilders
