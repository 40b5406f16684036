// The limb half of the builder kit: static and constraint controllers, the limb/foot/head/link attributes and their
// wiring, the IK/FK chain set-up, corrective bones, twist chains and twist poses.
#include "rig/body/rigbuildlimbs.h"

#include "controllers/floatconnection.h"
#include "controllers/floatexposetm.h"
#include "controllers/floatoperation.h"
#include "controllers/staticfloat.h"
#include "controllers/staticposition.h"
#include "controllers/staticrotation.h"
#include "controllers/staticscale.h"
#include "controllers/statictransform.h"
#include "controllers/twistposesfloat.h"
#include "iksolvers/curveikchain.h"
#include "iksolvers/curveikcontrol.h"
#include "iksolvers/ikfkchain.h"
#include "iksolvers/ikfkdisplaymod.h"
#include "nodehelpers.h"
#include "rig/body/rigattribs.h"

#include <orvane/classdir.h>
#include <orvane/core.h>
#include <orvane/custattrib.h>
#include <orvane/derivedobj.h>
#include <orvane/hold.h>
#include <orvane/modifier.h>
#include <orvane/paramblock.h>
#include <orvane/stdctrl.h>
#include <orvane/stdobjects.h>

#include <cmath>

namespace Veltrik::RigBuilders {

namespace {

// Turns plain nodes into working limb parts by creating controllers and custom attributes and
// hanging them on the nodes' transform tracks. An attribute holds the values the animator sets;
// float connections made to its parameters are then assigned into chains, pivots and lists, so
// values flow from attribute to connection to track. The small helpers at the top find the
// rotation track and settle ownership: a connection that no track accepts is deleted. The chain
// builders work in a fixed order: nodes first, then the chain controller, then its joints, and
// last the values that depend on those joints. Angles are in radians.
constexpr float kS90 = 1.5707964f;
constexpr float kS45 = 0.7853982f;

// Null for a null node as well as for one without a transform controller, so callers can chain on
// the result after a single check.
Control* RotationOf(INode* node)
{
    Control* tm = node ? node->GetTMController() : nullptr;
    return tm ? tm->GetRotationController() : nullptr;
}

// The rotation track a connection drives: entry 1 of a rotation list, else the rotation controller itself.
Control* RotationTrack(INode* node)
{
    // Sub-animatables count from 0, so entry 1 is the second of the list. If that entry is absent
    // or no Control, the list itself is returned.
    Control* rot = RotationOf(node);
    if (rot && rot->ClassID() == ROTLIST_CONTROL_CLASS_ID)
        if (auto* entry = dynamic_cast<Control*>(rot->SubAnim(1)))
            return entry;
    return rot;
}

// Makes c the controller of sub-animatable sub of anim; a refused or missing slot deletes c.
bool AssignSub(Animatable* anim, int sub, Control* c, int minSubs)
{
    // A null controller is accepted and ignored, which lets callers pass the result of a failed
    // creation straight in.
    if (!c)
        return false;
    // minSubs makes sure the target really has the expected layout before a slot is filled.
    // Whichever way this goes the caller has given c away: it is either held by anim or deleted,
    // and must not be used after a false return.
    if (!anim || anim->NumSubs() < minSubs || sub >= anim->NumSubs() || !anim->AssignController(c, sub)) {
        c->DeleteThis();
        return false;
    }
    return true;
}

// The parameter counterpart of AssignSub: c ends up either on the parameter or deleted, and null
// is ignored.
void AssignParamOrDelete(Animatable* anim, ParamID id, Control* c)
{
    if (c && !AssignParamController(anim, id, c))
        c->DeleteThis();
}

void SetResumed(INode* node, Control* c)
{
    SetNodeTMControllerResumed(node, c);
}

}  // namespace

// ================================================================ attributes
HeadAttrib* AddHeadAttrib(INode* node)
{
    auto* attrib = new HeadAttrib(FALSE);
    Control* tm = node ? node->GetTMController() : nullptr;
    // The connection is built from the attribute's rotation space and then placed on parameter 1
    // of the node's transform controller. Without a controller, or when it refuses, only the
    // connection goes; the attribute is still added and returned.
    if (FloatConnection* fc = CreateFloatConnectionToParam(attrib, ha_rotation_space, 1)) {
        if (!tm || !AssignParamController(tm, 1, fc))
            fc->DeleteThis();
    }
    AddCustAttribToNode(node, attrib);
    return attrib;
}

LimbAttrib* AddLimbAttrib(INode* chainNode, float blend)
{
    // With all three tables empty, only the chain part of the full version runs, and both the
    // squash and bendy flags end up 0.
    return AddLimbAttrib(chainNode, INodeTab(), INodeTab(), INodeTab(), blend);
}

LimbAttrib* AddLimbAttrib(INode* chainNode, const INodeTab& squashChains, const INodeTab& bendyNodes,
                          const INodeTab& bendySources, float blend)
{
    auto* attrib = new LimbAttrib(FALSE);
    IParamBlock2* pb = attrib->pblock;
    // Every later step reads or writes the block, so an attribute without one is dropped before
    // anything is connected to it.
    if (!pb) {
        attrib->DeleteThis();
        return nullptr;
    }
    if (chainNode) {
        pb->SetValue(la_ikfkchain_node, 0, chainNode);
        pb->SetValue(la_ikfk_blend, 0, blend);
        Control* chain = chainNode->GetTMController();
        // Attribute parameter on the left, the chain parameter that follows it on the right. A new
        // shared setting needs one more row here and the array size raised.
        const ParamID pairs[6][2] = {{la_ikfk_blend, IKFKChain::ik_ikfk_blend},
                                     {la_manual_stretch, IKFKChain::ik_manual_stretch},
                                     {la_auto_stretch, IKFKChain::ik_auto_stretch},
                                     {la_softness, IKFKChain::ik_soft_ik},
                                     {la_rotation_space, IKFKChain::ik_rotation_space},
                                     {la_flexion_bias, IKFKChain::ik_flexion_bias}};
        for (const auto& p : pairs) {
            FloatConnection* fc = CreateFloatConnectionToParam(attrib, p[0], 1);
            // Covers both a chain node without a transform controller and a refused parameter; one
            // failed pair does not stop the others.
            if (fc && (!chain || !AssignParamController(chain, p[1], fc)))
                fc->DeleteThis();
        }
    }
    for (int i = 0; i < squashChains.Count(); ++i) {
        Control* c = squashChains[i] ? squashChains[i]->GetTMController() : nullptr;
        // Each squash chain gets a connection of its own, all reading the one la_squash value, so
        // a single setting drives every chain in the table.
        FloatConnection* fc = CreateFloatConnectionToParam(attrib, la_squash, 0);
        if (fc && (!c || !AssignParamController(c, CurveIKChain::ci_squash, fc)))
            fc->DeleteThis();
    }
    pb->SetValue(la_squash_active, 0, squashChains.Count() > 0 ? 1 : 0);

    // Nodes and sources are paired by index; entries beyond the shorter table are ignored.
    const int n = std::min(bendyNodes.Count(), bendySources.Count());
    pb->SetValue(la_bendy_active, 0, n > 0 ? 1 : 0);
    for (int i = 0; i < n; ++i) {
        if (!bendySources[i])
            continue;
        // Neighbouring pairs move in opposite directions: with offset 0 and this weight, a bendy
        // value of 2 reaches pair 0 as -2 and pair 1 as 2.
        const float sign = (i % 2 == 0) ? -1.0f : 1.0f;
        auto* pos = dynamic_cast<Control*>(CreateInstance(CTRL_POSITION_CLASS_ID, IPOS_CONTROL_CLASS_ID));
        if (!pos)
            continue;
        Control* tm = bendyNodes[i] ? bendyNodes[i]->GetTMController() : nullptr;
        if (tm) {
            // The old position has to be copied before the new controller takes its place, or the
            // node would lose the position it was built with.
            if (Control* old = tm->GetPositionController())
                pos->Copy(old);
            if (!tm->SetPositionController(pos)) {
                pos->DeleteThis();
                continue;
            }
        }
        auto* list = dynamic_cast<Control*>(CreateInstance(CTRL_FLOAT_CLASS_ID, FLOATLIST_CONTROL_CLASS_ID));
        if (!list || !pos->AssignController(list, 0)) {
            if (list)
                list->DeleteThis();
            // Once tm has accepted pos it belongs to the node and must stay; only a pos that was
            // never attached is deleted here.
            if (!tm)
                pos->DeleteThis();
            continue;
        }
        auto* expose = new FloatExposeTM(FALSE);
        if (IParamBlock2* epb = expose->GetParamBlock(0)) {
            // No reference node is given, so use_parent is switched on to have the source measured
            // against its parent.
            epb->SetValue(FloatExposeTM::fe_expose_node, 0, bendySources[i]);
            epb->SetValue(FloatExposeTM::fe_local_reference_node, 0, static_cast<INode*>(nullptr));
            epb->SetValue(FloatExposeTM::fe_use_parent, 0, 1);
            epb->SetValue(FloatExposeTM::fe_type, 0, 0);
            epb->SetValue(FloatExposeTM::fe_axis, 0, 0);
            epb->SetValue(FloatExposeTM::fe_axis_order, 0, 0);
            epb->SetValue(FloatExposeTM::fe_local_world, 0, 0);
            epb->SetValue(FloatExposeTM::fe_offset, 0, 0.0f);
            epb->SetValue(FloatExposeTM::fe_weight, 0, 1.0f);
        }
        // Entry 0 carries the value exposed from the source. Entry 1 is an ordinary float
        // controller and is made active, so that manual offsets go there and leave the driven
        // entry alone.
        if (IListControl* lc = GetIListControlInterface(list)) {
            lc->SetSubCtrl(0, expose);
            lc->SetSubCtrl(1, NewDefaultFloatController());
            lc->SetName(0, MSTR(L"Connection"));
            lc->SetName(1, MSTR(L"X Position"));
            lc->SetActive(1);
        } else {
            // The list is already held by pos at this point, so only the expose controller is
            // still loose and has to be deleted.
            expose->DeleteThis();
            continue;
        }
        // The bendy value drives the weight of the exposed motion rather than the position itself:
        // at 0 the source has no influence. The weight of 1 set above remains only if no
        // connection takes its place.
        if (FloatConnection* fc = CreateFloatConnectionToParam(attrib, la_bendy, 0)) {
            SetFloatConnectionOffsetWeight(fc, 0.0f, sign);
            AssignParamOrDelete(expose, FloatExposeTM::fe_weight, fc);
        }
    }
    // Without a chain the attribute still drives the squash and bendy tracks: it goes on the first bendy or
    // squash node, so that it lives (and is saved) with the rig. With nothing to drive it is not kept.
    INode* holder = chainNode;
    // Pairs without a source were skipped by the loop above, so their nodes are not candidates for
    // holding the attribute.
    for (int i = 0; !holder && i < n; ++i)
        holder = bendySources[i] ? bendyNodes[i] : nullptr;
    for (int i = 0; !holder && i < squashChains.Count(); ++i)
        holder = squashChains[i];
    if (!holder) {
        attrib->DeleteThis();
        return nullptr;
    }
    AddCustAttribToNode(holder, attrib);
    return attrib;
}

// Nodes are prepared first and connected afterwards: the connections go into the X, Y and Z
// sub-tracks (0, 1, 2) of the rotations, which must already be there. The attribute is returned
// even if some connections found no track.
FootAttrib* AddFootAttrib(INode* holder, INode* bankA, INode* bankB, INode* heelPivot, INode* toePivot,
                          INode* ballPivot, INode* toe, int variant, bool mirrored)
{
    auto* attrib = new FootAttrib(FALSE);
    for (INode* n : {bankA, bankB, heelPivot, toePivot, ballPivot, toe})
        AssignStaticPRS(n, 0);
    // The toe is frozen instead of getting the Euler rotation the five pivots receive below.
    // RotationTrack copes with both: it takes entry 1 where it meets a rotation list and the
    // controller itself otherwise.
    FreezeTransform(toe, 0, 1);
    for (INode* n : {bankA, bankB, heelPivot, toePivot, ballPivot})
        AssignStaticEulerXYZ(n, -1);
    // Flips the direction of heel, ball and toe roll together, so the sums further down keep
    // working for mirrored frames.
    const float s = mirrored ? -kS90 : kS90;

    auto conn = [&](ParamID id) { return CreateFloatConnectionToParam(attrib, id, 0); };
    // Maps the input range a..b of the attribute value to the output range c..d; null if the
    // connection could not be made.
    auto ranged = [&](ParamID id, float a, float b, float c, float d) {
        FloatConnection* fc = conn(id);
        if (fc)
            SetFloatConnectionRange(fc, a, b, c, d, 1);
        return fc;
    };
    // Z (sub 2) demands three sub-tracks, X and Y are content with two. Null controllers fall
    // through harmlessly in AssignSub.
    auto rotSub = [&](INode* n, int sub, Control* c) { AssignSub(RotationTrack(n), sub, c, sub + 1 > 2 ? 3 : 2); };

    // Roll: heel below 0, ball up to the break, toe beyond it.
    rotSub(heelPivot, 2, ranged(fa_foot_roll, -kS90, 0.0f, s, 0.0f));
    // The three ranges work together. At a roll of 45 degrees, the start value here, the toe roll
    // and the ball return are both still 0 and only ballRoll turns the ball. At 90 degrees
    // ballRoll gives -s and ballReturn s, so the ball is back at 0 while the toe pivot carries the
    // full -s.
    FloatConnection* toeRoll = ranged(fa_foot_roll, kS45, kS90, 0.0f, -s);
    FloatConnection* ballReturn = ranged(fa_foot_roll, kS45, kS90, 0.0f, s);
    FloatConnection* ballRoll = ranged(fa_foot_roll, 0.0f, kS90, 0.0f, -s);
    // Break: one controller drives the start of both the toe roll and the ball return.
    if (FloatConnection* brk = ranged(fa_foot_break, 0.0f, kS90, 0.0f, kS90)) {
        bool used = false;
        for (FloatConnection* target : {toeRoll, ballReturn})
            if (target && AssignParamController(target, FloatConnection::fc_input_min, brk))
                used = true;
        // The controller may be held by one target even if the other refused it, so it can be
        // deleted only when neither took it.
        if (!used)
            brk->DeleteThis();
    }
    rotSub(toePivot, 2, toeRoll);
    rotSub(ballPivot, 2, CreateFloatOperation(ballReturn, ballRoll, FloatOperation::kAdd, 0, 0.0f, 0.0f));

    // Banking about the pivots' Y axes.
    float b = variant == 0 ? kS90 : -kS90;
    if (mirrored)
        b = -b;
    rotSub(bankA, 1, ranged(fa_banking, -kS90, 0.0f, -b, 0.0f));
    rotSub(bankB, 1, ranged(fa_banking, 0.0f, kS90, 0.0f, b));

    // Pivots about X.
    const struct { ParamID id; INode* node; } pivots[] = {
        {fa_heel_pivot, heelPivot}, {fa_toe_pivot, toePivot}, {fa_ball_pivot, ballPivot}};
    // Mirroring plays no part in these turns; only variant 1 reverses them. Banking above reverses
    // for any variant other than 0, so the two agree for 0 and 1 only.
    for (const auto& p : pivots) {
        FloatConnection* fc = conn(p.id);
        if (fc && variant == 1)
            SetFloatConnectionOffsetWeight(fc, 0.0f, -1.0f);
        rotSub(p.node, 0, fc);
    }

    // Toe: -(ball Z + toe bend).
    FloatConnection* bend = conn(fa_toe_bend);
    // The sum is negated as a whole, so the bend needs its own sign. Unmirrored, a ball Z of -45
    // and a bend of 10 give -(-45 - 10) = 55 degrees; mirrored, a ball Z of 45 gives -(45 + 10) =
    // -55, the same pose the other way round.
    if (bend && !mirrored)
        SetFloatConnectionOffsetWeight(bend, 0.0f, -1.0f);
    auto* ballZ = new FloatConnection(FALSE);
    // Reads the finished Z of the ball pivot, roll and return already summed, so the toe counters
    // the ball's actual turn. The count check keeps index 2 valid.
    if (auto* rot = dynamic_cast<ReferenceTarget*>(RotationTrack(ballPivot)); rot && rot->NumSubs() > 2)
        ballZ->SetSourceTrack(rot, 2);
    rotSub(toe, 2, CreateFloatOperation(ballZ, bend, FloatOperation::kAdd, 1, 0.0f, 0.0f));

    AddCustAttribToNode(holder, attrib);
    return attrib;
}

LinkAttrib* AddLinkAttrib(INode* node, INode* link1, INode* link2, INode* link3, INode* link4,
                          const std::wstring& name1, const std::wstring& name2, const std::wstring& name3,
                          const std::wstring& name4)
{
    // Checked before the attribute is created, so a null node leaves nothing to clean up.
    if (!node)
        return nullptr;
    auto* attrib = new LinkAttrib(FALSE);
    if (IParamBlock2* pb = attrib->pblock) {
        pb->SetValue(lk_link_node, 0, node);
        // Ties each link parameter to its name parameter and arguments. The rows hold references
        // to the caller's strings, which is fine because they are used only within this call.
        const struct { ParamID link, name; INode* n; const std::wstring& s; } rows[] = {
            {lk_link1, lk_link1_name, link1, name1},
            {lk_link2, lk_link2_name, link2, name2},
            {lk_link3, lk_link3_name, link3, name3},
            {lk_link4, lk_link4_name, link4, name4}};
        for (const auto& r : rows) {
            pb->SetValue(r.link, 0, r.n);
            pb->SetValue(r.name, 0, r.s.c_str());
        }
    }
    AddCustAttribToNode(node, attrib);
    return attrib;
}

// ================================================================ the IK/FK chain
void AddIKFKDisplayMod(INode* node)
{
    if (!node || !node->GetObjectRef())
        return;
    Object* obj = node->GetObjectRef();
    // An object that is already derived is reused, so the modifier joins the existing stack;
    // otherwise the object is wrapped and the node pointed at the wrapper.
    IDerivedObject* derived =
        obj->SuperClassID() == GEN_DERIVOB_CLASS_ID ? dynamic_cast<IDerivedObject*>(obj) : nullptr;
    if (!derived) {
        derived = CreateDerivedObject(obj);
        if (!derived)
            return;
        node->SetObjectRef(derived);
    }
    auto* mod = dynamic_cast<Modifier*>(CreateInstance(OSM_CLASS_ID, IKFKDISPLAYMOD_CLASS_ID));
    // Falls back to direct construction when the class directory does not deliver the modifier.
    if (!mod)
        mod = new IKFKDisplayMod(FALSE);
    // Inserting at the current count puts it after the existing modifiers, whose indices stay as
    // they were.
    derived->AddModifier(mod, nullptr, derived->NumModifiers());
}

// Always adds a new derived object around whatever the node references, even if that is derived
// already, so the modifier never mixes with an existing stack. On an early return the modifier is
// neither added nor deleted and remains the caller's.
void AddModifierInNewDerivedObject(INode* node, Modifier* modifier)
{
    if (!node || !modifier || !node->GetObjectRef())
        return;
    IDerivedObject* derived = CreateDerivedObject(node->GetObjectRef());
    if (!derived)
        return;
    derived->AddModifier(modifier, nullptr, 0);
    node->SetObjectRef(derived);
}

// The order matters: the controller goes onto the node, then joints, goal and target are filled
// in, then MatchIK reads them, and only then are the rotation space and goal parent set.
void CreateIKFKChain(RigSystem* rig, INode* chainNode, INodeTab joints, INode* goal, INode* goalParent,
                     INode* target, float targetDistPercent)
{
    if (!chainNode)
        return;
    auto* chain = new IKFKChain(FALSE);
    SetResumed(chainNode, chain);
    IParamBlock2* pb = chain->GetParamBlock(0);
    if (!pb)
        return;
    const int n = joints.Count();
    for (int i = 0; i < n; ++i)
        if (joints[i])
            joints[i]->SetBoneNodeOnOff(TRUE, 0);
    // The table must have its size before entries can be written by index.
    pb->SetCount(IKFKChain::ik_joints, n);
    // The builder runs with the undo hold suspended; it is resumed just for the node references
    // and suspended again afterwards. Every Resume here needs its Suspend, or the rest of the
    // build would run in the wrong state.
    theHold.Resume();
    for (int i = 0; i < n; ++i)
        pb->SetValue(IKFKChain::ik_joints, 0, joints[i], i);
    pb->SetValue(IKFKChain::ik_goal, 0, goal);
    pb->SetValue(IKFKChain::ik_target, 0, target);
    theHold.Suspend();
    pb->SetValue(IKFKChain::ik_target_dist_percent, 0, targetDistPercent);
    // Only a three-joint chain has a single middle joint, index 1. The quaternion is a turn of
    // about 67 degrees around Z (2 * acos(0.83552)), and it is set before MatchIK so that the
    // match already finds the joint bent.
    if (n == 3)
        if (Control* pref = chain->GetPreferredRotationControl(1)) {
            Quat q(0.0f, 0.0f, 0.54946f, 0.83552f);
            pref->SetValue(0, &q, 1, CTRL_ABSOLUTE);
        }
    chain->MatchIK(true);
    pb->SetValue(IKFKChain::ik_keep_initial_rot_space, 0, TRUE);
    // Stores the frame of the first joint's parent relative to the torso, so that offset * torso
    // gives the parent frame back. With translations only, a parent at x = 5 and a torso at x = 3
    // leave an offset of 2. Without a torso the offset is the parent's world frame.
    Matrix3 offset;
    if (n > 0 && joints[0])
        offset = joints[0]->GetParentTM(0);
    if (INode* torso = rig ? rig->build.torsoControl : nullptr) {
        pb->SetValue(IKFKChain::ik_rotation_space_node, 0, torso);
        offset = offset * Inverse(torso->GetNodeTM(0));
    }
    pb->SetValue(IKFKChain::ik_initial_rot_space_offset, 0, offset);
    if (goalParent) {
        theHold.Resume();
        pb->SetValue(IKFKChain::ik_goal_parent, 0, goalParent);
        theHold.Suspend();
    }
    // Null joints, goals and targets are skipped inside AddIKFKDisplayMod, so no checks are needed
    // here.
    for (int i = 0; i < n; ++i)
        AddIKFKDisplayMod(joints[i]);
    for (INode* node : {goal, target, goalParent})
        AddIKFKDisplayMod(node);
}

// ================================================================ corrective bones
INode* BuildCorrectiveBone(RigSystem* rig, INode* parent, INode* child, const std::wstring& name, int side, int index,
                           int subIndex)
{
    if (!parent || !child)
        return nullptr;
    // The child's first object parameter serves as both width and length of the new bone.
    const float size = GetObjectFloatParam(child, 0);
    INode* bone = CreateRigBone(rig, child->GetNodeTM(0), parent, size, size, 0, name, side, index, subIndex, 1);
    if (!bone)
        return nullptr;
    auto* prs = dynamic_cast<Control*>(CreateInstance(CTRL_MATRIX3_CLASS_ID, PRS_CONTROL_CLASS_ID));
    // The bone already exists by now, so it is returned as the factory made it, without
    // constraints.
    if (!prs)
        return bone;
    // The PRS controller has to be on the bone before the constraints, which replace its position
    // and rotation parts.
    SetResumed(bone, prs);
    AssignPositionConstraint(bone, child, -1);
    // Parent and child are both targets of the one orientation constraint, which is what turns the
    // bone halfway between them.
    INodeTab targets;
    targets.Append(1, &parent);
    targets.Append(1, &child);
    AssignOrientationConstraint(bone, targets, 0, -1);
    auto* scale = new StaticScale(FALSE);
    if (Control* old = prs->GetScaleController())
        scale->Copy(old);
    if (!prs->SetScaleController(scale))
        scale->DeleteThis();
    return bone;
}

// ================================================================ twist chains
float TwistJointSquash(float s0, float s1, int i, int n)
{
    // f is the joint's place on the limb. Dividing by n + 1 keeps joints off both ends: for 0..1
    // and n = 3 they sit at 0.25, 0.5 and 0.75.
    const float f = s0 + (s1 - s0) * static_cast<float>(i + 1) / static_cast<float>(n + 1);
    const float k = 1.0f - 2.0f * f;
    // The fourth power keeps the middle broad and drops sharply at the ends: f = 0.5 gives 1, f =
    // 0.25 gives 0.9375, f = 0 or 1 gives 0. An f outside 0..1 would turn the result negative, so
    // s0 and s1 should stay within that range.
    return 1.0f - k * k * k * k;
}

// Bones and controls are appended to out without clearing it, and later loops index both tables
// from 0, so pass an empty result. A null b collapses the chain onto a's position.
void BuildTwistChain(RigSystem* rig, INode* a, INode* b, int n, const std::wstring& name, int side,
                     INode* bonesParent, INode* controlsParent, INode* spaceNode, float size, TwistChainResult& out,
                     float s0, float s1)
{
    const Matrix3 ta = a ? a->GetNodeTM(0) : Matrix3();
    const Point3 pA = ta.GetTrans();
    const Point3 pB = b ? b->GetNodeTM(0).GetTrans() : pA;
    const Point3 up = ta.GetRow(2);
    const Point3 d = pB - pA;
    // The check avoids a division by zero; with n at 0 the loops below do not run either.
    const float len = n > 0 ? Length(d) / static_cast<float>(n) : 0.0f;
    const std::wstring twist = name + L"_twist";
    INode* prev = bonesParent;
    for (int i = 0; i < n; ++i) {
        // Bone i runs from i/n to (i + 1)/n of the way: over a length of 30 with n = 3 they start
        // at 0, 10 and 20, each 10 long. X aims along the limb and Z follows a's Z axis.
        const Point3 q0 = pA + d * (static_cast<float>(i) / static_cast<float>(n));
        const Point3 q1 = pA + d * (static_cast<float>(i + 1) / static_cast<float>(n));
        Matrix3 frame = BuildAimUpMatrix(q0, q1, up, 0, 2);
        INode* bone = CreateRigBone(rig, frame, prev, size, len, 1, twist, side, i, -1, 1);
        if (bone) {
            // The factory leaves the bone's scale type off; twist bones scale with the stretch the chain gives them.
            bone->SetBoneScaleType(BONE_SCALETYPE_SCALE);
            out.bones.Append(1, &bone);
            // Advances only when a bone was made, so the next one hangs from the last that exists.
            prev = bone;
        }
    }
    const bool subControls = rig->GetParamBool(rig_sub_controls);
    out.chain = CreateHelperNode(rig, Matrix3(), rig->build.mainControl, size, name + L"_curveikchain", side, -1, -1,
                                 1);
    INodeTab points;
    points.Append(1, &a);
    points.Append(1, &b);
    AssignCurveIKChain(out.chain, points, 2, 1, 1, 2, spaceNode, 0, 0, 1);

    INodeTab joints;
    // Decides what rides on the curve: with sub-controls the controls do and the bones stretch
    // between them, otherwise the bones themselves do.
    if (subControls) {
        INode* prevCtrl = controlsParent;
        for (int i = 0; i < n; ++i) {
            INode* c = CreateControlNode(rig, Matrix3(), prevCtrl, kShapeCircle, 3.0f * size, 0, twist, side, i, -1, 0,
                                         Point3(0.0f, 0.0f, 0.0f), 0, 2, 2);
            if (c) {
                out.controls.Append(1, &c);
                prevCtrl = c;
            }
        }
        joints = out.controls;
    } else {
        joints = out.bones;
    }
    INode* none = nullptr;
    // The null end entry goes into joints only. The loops below run over out.controls and
    // out.bones, which must hold real nodes.
    joints.Append(1, &none);
    SetCurveIKChainJoints(out.chain, joints);
    if (subControls) {
        for (int i = 0; i < out.controls.Count(); ++i) {
            Control* c = out.controls[i]->GetTMController();
            // The percent and squash parameters belong to this controller class, so any other
            // controller is left alone.
            if (c && c->ClassID() == CURVEIKCONTROL_CLASS_ID) {
                // Percent runs from 0 to (n - 1)/n, for n = 4 that is 0, 0.25, 0.5 and 0.75; the
                // end at 1 belongs to b.
                SetObjectFloatParam(c, CurveIKControl::cc_percent, static_cast<float>(i) / static_cast<float>(n));
                SetObjectFloatParam(c, CurveIKControl::cc_squash, TwistJointSquash(s0, s1, i, n));
            }
        }
        for (int i = 0; i < out.bones.Count(); ++i) {
            // Bone i reaches from control i to control i + 1; the last one has no next control and
            // reaches to b instead.
            INode* end = i + 1 < out.controls.Count() ? out.controls[i + 1] : b;
            AssignStretchConstraint(out.bones[i], i < out.controls.Count() ? out.controls[i] : nullptr, end);
        }
    } else {
        for (int i = 0; i < out.bones.Count(); ++i)
            SetCurveIKControlParams(out.bones[i], static_cast<float>(i) / static_cast<float>(n),
                                    TwistJointSquash(s0, s1, i, n), 1);
    }
    if (rig->GetParamBool(rig_bendy_controls)) {
        INode* start = CreateControlNode(rig, ta, a, kShapeBox, size, 0, name + L"_tangent_start", side, -1, -1, 0,
                                         Point3(0.0f, 0.0f, 0.0f), 0, 2, 2);
        INode* end = CreateControlNode(rig, b ? b->GetNodeTM(0) : ta, b, kShapeBox, size, 0, name + L"_tangent_end",
                                       side, -1, -1, 0, Point3(0.0f, 0.0f, 0.0f), 0, 2, 2);
        // Leaves exactly two entries, start then end, whatever the table held before.
        out.tangents.ZeroCount();
        out.tangents.Append(1, &start);
        out.tangents.Append(1, &end);
        Control* chain = out.chain ? out.chain->GetTMController() : nullptr;
        if (chain && chain->ClassID() == CURVEIKCHAIN_CLASS_ID) {
            IParamBlock2* pb = chain->GetParamBlock(0);
            // The count is checked so that a point is written only if the chain has it. Start is
            // set as the last argument of point 0 and end as the first tangent of point 1, so both
            // shape the stretch between the two points.
            const int points = pb ? pb->Count(CurveIKChain::ci_points) : 0;
            if (points >= 1)
                SetCurveIKChainPoint(out.chain, 0, 0, nullptr, start);
            if (points >= 2)
                SetCurveIKChainPoint(out.chain, 1, 0, end, nullptr);
        }
    }
}

// ================================================================ twist poses
Tab<Matrix3> LimbTwistPoses(int kind, int side)
{
    // Half the square root of 2, so that rows with two such entries have unit length.
    const float r = 0.70710677f;
    using Rows = std::array<Point3, 3>;
    // Each entry lists the X, Y and Z axes of one pose. Within a set the X axes point once along
    // each of +X, -X, +Y, -Y, +Z and -Z, and Z is the cross product of X and Y. Keep both
    // properties when editing a row, or the matrix is no longer a pure rotation.
    std::array<Rows, 6> set;
    if (kind == 3 && side == 0) {
        set = {Rows{Point3(0, 0, 1), Point3(0, 1, 0), Point3(-1, 0, 0)},
               Rows{Point3(0, -1, 0), Point3(r, 0, r), Point3(-r, 0, r)},
               Rows{Point3(-1, 0, 0), Point3(0, -r, r), Point3(0, r, r)},
               Rows{Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, 0, 1)},
               Rows{Point3(0, 1, 0), Point3(-r, 0, -r), Point3(-r, 0, r)},
               Rows{Point3(0, 0, -1), Point3(1, 0, 0), Point3(0, -1, 0)}};
    } else if (kind == 3) {
        set = {Rows{Point3(0, 0, -1), Point3(0, 1, 0), Point3(1, 0, 0)},
               Rows{Point3(0, -1, 0), Point3(r, 0, -r), Point3(r, 0, r)},
               Rows{Point3(-1, 0, 0), Point3(0, -r, -r), Point3(0, -r, r)},
               Rows{Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, 0, 1)},
               Rows{Point3(0, 1, 0), Point3(-r, 0, r), Point3(r, 0, r)},
               Rows{Point3(0, 0, 1), Point3(1, 0, 0), Point3(0, 1, 0)}};
    } else {
        set = {Rows{Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, 0, 1)},
               Rows{Point3(0, 1, 0), Point3(-1, 0, 0), Point3(0, 0, 1)},
               Rows{Point3(0, 0, 1), Point3(-r, r, 0), Point3(-r, -r, 0)},
               Rows{Point3(0, -1, 0), Point3(1, 0, 0), Point3(0, 0, 1)},
               Rows{Point3(-1, 0, 0), Point3(0, -1, 0), Point3(0, 0, 1)},
               Rows{Point3(0, 0, -1), Point3(-r, r, 0), Point3(r, r, 0)}};
        // The other side merely swaps poses 2 and 5, the ones whose X axis points along +Z and -Z.
        if (side != 0) {
            set[2] = Rows{Point3(0, 0, -1), Point3(-r, r, 0), Point3(r, r, 0)};
            set[5] = Rows{Point3(0, 0, 1), Point3(-r, r, 0), Point3(-r, -r, 0)};
        }
    }
    Tab<Matrix3> poses;
    for (const Rows& rows : set) {
        Matrix3 m;
        m.SetRow(0, rows[0]);
        m.SetRow(1, rows[1]);
        m.SetRow(2, rows[2]);
        // A zero translation makes the poses pure rotations.
        m.SetRow(3, Point3(0.0f, 0.0f, 0.0f));
        poses.Append(1, &m);
    }
    return poses;
}

Control* CreateLimbTwistPoses(INode* target, INode* reference, int kind, int side, float weight)
{
    return CreateTwistPosesFloat(target, reference, LimbTwistPoses(kind, side), weight);
}

// The returned controller is not assigned to anything yet; the caller has to place it on a track.
Control* CreateTwistPosesFloat(INode* target, INode* reference, const Tab<Matrix3>& poses, float weight)
{
    using namespace Veltrik::TwistPoses;
    auto* tp = new TwistPosesFloat(FALSE);
    if (IParamBlock2* pb = tp->GetParamBlock(0)) {
        pb->SetValue(tp_target_node, 0, target);
        pb->SetValue(tp_local_reference_node, 0, reference);
        // Without a reference node the target is measured against its parent.
        pb->SetValue(tp_use_parent, 0, reference ? 0 : 1);
        pb->SetValue(tp_local_world, 0, 0);
        pb->SetValue(tp_weight, 0, weight);
        // Sized first, then filled by index, so the poses keep the order of the table passed in.
        pb->SetCount(tp_poses, poses.Count());
        for (int i = 0; i < poses.Count(); ++i)
            pb->SetValue(tp_poses, 0, poses[i], i);
    }
    return tp;
}

// ================================================================ shared builder helpers
INode* PairParentJoint(INode* spineChain, int count, int i)
{
    Control* c = spineChain ? spineChain->GetTMController() : nullptr;
    IParamBlock2* pb = c ? c->GetParamBlock(0) : nullptr;
    if (!pb || count < 1)
        return nullptr;
    const int n = pb->Count(0);
    // An empty joints table has no joint to hang from (the caller keeps its own parent).
    if (n < 1)
        return nullptr;
    // Pair 0 gets 1 and so the last joint; later pairs move evenly toward the start. With 5 joints
    // and 2 pairs, pair 0 takes index 4 and pair 1 takes int(4 * 0.5) = 2. Fractions are cut off,
    // so with 3 pairs pair 1 takes int(2.67) = 2.
    const float q = static_cast<float>(count - i) / static_cast<float>(count);
    int k = static_cast<int>(static_cast<float>(n - 1) * q);
    // Matters only for an i outside 0..count, which would otherwise index past the table.
    k = std::clamp(k, 0, n - 1);
    return pb->GetINode(0, 0, k);
}

// A weak default: a normal definition of the same function elsewhere in the program takes its
// place at link time, and without one the answer stays false.
__attribute__((weak)) bool BuildFaceHook(RigSystem*, INode*, INode*) { return false; }

}  // namespace Veltrik::RigBuilders
