// The IK/FK chain object: descriptor, parameter block and validator, the published interface, references,
// notifications, files, cloning, the accessors other parts call, and the chain's side of its elements (giving
// nodes their IKFKControl and taking it back, reading and writing elements, the goal and target lines).
#include "iksolvers/ikfkchain.h"
#include "iksolvers/ikfkchainrollups.h"
#include "iksolvers/ikfkcontrol.h"
#include "iksolvers/ikfklink.h"

#include "controllers/constraintcommon.h"
#include "controllers/staticrotation.h"
#include "iksolvers/ikfkmath.h"
#include "holdervalidator.h"
#include "maths.h"
#include "nodehelpers.h"
#include "paramholds.h"
#include "registry.h"
#include "stringtable.h"

#include <orvane/box3.h>
#include <orvane/hold.h>
#include <orvane/iosave.h>
#include <orvane/node.h>
#include <orvane/notify.h>
#include <orvane/object.h>
#include <orvane/validatorrule.h>
#include <orvane/viewport.h>

namespace {

constexpr USHORT kLockChunk = 0x0000;

WStr Str(UINT id, const MCHAR* fallback)
{
    const MCHAR* s = GetString(id);
    return WStr(s ? s : fallback);
}

class IKFKChainClassDesc : public Veltrik::RegistryClassDesc {
public:
    IKFKChainClassDesc() : RegistryClassDesc(30) {}
    Animatable* Create(BOOL loading) override { return new IKFKChain(loading); }

    QWidget* CreateQtWidget(ReferenceMaker& owner, IParamBlock2& paramBlock, MapID mapId, MSTR& rollupTitle, int&,
                            int&) override
    {
        auto* chain = dynamic_cast<IKFKChain*>(&owner);
        if (!chain || paramBlock.ID() != 0)
            return nullptr;
        OrvaneSDK::QOrvaneParamBlockWidget* w = nullptr;
        switch (mapId) {
        case 0: {
            auto* r = new IKFKChainParamsRollup();
            r->SetParamBlock(chain, &paramBlock);
            rollupTitle = Str(249, L"IKFK Parameters");
            w = r;
            break;
        }
        case 1: {
            auto* r = new IKFKChainOptionsRollup();
            r->SetParamBlock(chain, &paramBlock);
            rollupTitle = Str(222, L"IKFK Options");
            w = r;
            break;
        }
        case 2: {
            auto* r = new IKFKChainDisplayRollup();
            r->SetParamBlock(chain, &paramBlock);
            rollupTitle = Str(233, L"IKFK Display");
            w = r;
            break;
        }
        default:
            break;
        }
        return w;
    }
};

// The element parameters (joints, goal, goal parent, target) take nothing while the chain's node is out of the
// scene; goal, target and rotation_space_node (through its HolderValidator) take no node that follows the joints;
// goal_parent takes only a strict ancestor of the goal, everything else is refused, and a script's refusal says so.
class IKFKChainValidator : public PBValidator, public PBValidatorRule {
public:
    WStr Rule(ReferenceMaker* owner, ParamID id, int) override
    {
        if (auto* chain = dynamic_cast<IKFKChain*>(owner); chain && chain->NodeOutOfScene())
            return L"nothing while the chain's node is out of the scene";
        if (id == IKFKChain::ik_goal || id == IKFKChain::ik_target || id == IKFKChain::ik_rotation_space_node)
            return L"no node that follows the chain's joints (a joint, a node under one or under the chain's node, "
                   L"or one following them would close a dependency loop)";
        if (id == IKFKChain::ik_joints)
            return L"no node that the chain's goal, goal parent, target or rotation space node follows, nor the "
                   L"chain's node, a node whose own controller follows the chain's joints or a first joint under "
                   L"them (the goal, its space, the pose or the limb's root would follow the joints and close a "
                   L"dependency loop)";
        if (id != IKFKChain::ik_goal_parent)
            return WStr();
        return L"only a strict ancestor of the chain's goal (the goal's parent, that parent's parent and so on; "
               L"nothing while the chain has no goal)";
    }
    BOOL Validate(PB2Value&) override { return FALSE; }
    BOOL Validate(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex) override
    {
        auto* chain = dynamic_cast<IKFKChain*>(owner);
        if (!chain || !chain->pblock || chain->NodeOutOfScene())
            return FALSE;
        auto* node = dynamic_cast<INode*>(v.r);
        // An element the solve reads must not follow what the solve makes, nor a joint be what it reads follows.
        if (id == IKFKChain::ik_joints)
            return chain->ClosesLoopAsJoint(node, tabIndex) ? FALSE : TRUE;
        if (chain->FollowsSolve(node))
            return FALSE;
        if (id != IKFKChain::ik_goal_parent)
            return id == IKFKChain::ik_joints || id == IKFKChain::ik_goal || id == IKFKChain::ik_target ||
                   id == IKFKChain::ik_rotation_space_node;
        INode* goal = chain->GetGoalNode();
        if (!node || !goal)
            return FALSE;
        for (INode* p = goal->GetParentNode(); p; p = p->GetParentNode())
            if (p == node)
                return TRUE;
        return FALSE;
    }
};

IKFKChainValidator& TheValidator()
{
    static IKFKChainValidator v;
    return v;
}

ParamBlockDesc2& IKFKChainBlockDesc()
{
    using C = IKFKChain;
    PBAccessor* weak = GetWeakRefOwnerAccessor();
    // rotation_space_node takes nothing while the chain's node is out of the scene, as the element parameters, and
    // no node that follows the joints (the solve reads it).
    static Veltrik::HolderValidator space(L"the chain's node", &TheValidator());
    static ParamBlockDesc2 desc(
        PBBuilder(0, L"params", 0, GetIKFKChainDesc(), P_AUTO_CONSTRUCT | P_AUTO_UI_QT)
            .RefNo(0)
            .Strings([](int id) { return GetString(static_cast<UINT>(id)); })
            .Map(0, 249)
            .Map(1, 222)
            .Map(2, 233)
            .Param(C::ik_joints, L"joints", TYPE_INODE_TAB, P_NO_REF | P_VARIABLE_SIZE).TabSizeVariable(0)
            .Accessor(weak).Validator(&TheValidator())
            .Param(C::ik_goal, L"goal", TYPE_INODE, P_NO_REF).Accessor(weak).Validator(&TheValidator())
            .Param(C::ik_goal_parent, L"goal_parent", TYPE_INODE, P_NO_REF).Validator(&TheValidator())
            .Accessor(weak)
            .Param(C::ik_goal_inbetween, L"", TYPE_INODE_TAB, P_NO_REF | P_VARIABLE_SIZE).TabSizeVariable(0)
            .Accessor(weak)
            .Param(C::ik_target, L"target", TYPE_INODE, P_NO_REF).Accessor(weak).Validator(&TheValidator())
            .Param(C::ik_rotation_space_node, L"rotation_space_node", TYPE_INODE, P_NO_REF).Accessor(weak)
            .Validator(&space)
            // Held: the joints slerp from the FK to the IK rotations by it; past 0 to 1 the slerp extrapolates, and far
            // past it the rotations leave the floats.
            .Param(C::ik_ikfk_blend, L"ikfk_blend", TYPE_PCNT_FRAC, P_ANIMATABLE | P_RESET_DEFAULT)
            .Default(1.0f).Range(0.0f, 100.0f).Accessor(Veltrik::HeldRange::Floats(0.0f, 1.0f))
            // Held: the bones' lengths are multiplied by it, and far past the range the joints leave the floats.
            .Param(C::ik_manual_stretch, L"manual_stretch", TYPE_PCNT_FRAC, P_ANIMATABLE | P_RESET_DEFAULT)
            .Default(1.0f).Range(0.0f, C::kMaxManualStretch * 100.0f)
            .Accessor(Veltrik::HeldRange::Floats(0.0f, C::kMaxManualStretch))
            // Held: the stretch grows the bones by it times how far the goal lies past their reach; past 100 % the
            // end overshoots the goal, and far past it the bones leave the floats.
            .Param(C::ik_auto_stretch, L"auto_stretch", TYPE_PCNT_FRAC, P_ANIMATABLE | P_RESET_DEFAULT)
            .Default(0.0f).Range(0.0f, 100.0f).Accessor(Veltrik::HeldRange::Floats(0.0f, 1.0f))
            .Param(C::ik_rotation_space, L"rotation_space", TYPE_PCNT_FRAC, P_ANIMATABLE | P_RESET_DEFAULT)
            .Default(1.0f).Range(0.0f, 100.0f)
            .Param(C::ik_flexion_bias, L"flexion_bias", TYPE_ANGLE, P_ANIMATABLE | P_RESET_DEFAULT)
            .Default(0.0f).Range(-1.0e30f, 1.0e30f)
            .Param(C::ik_swivel_angle, L"swivel_angle", TYPE_ANGLE, P_ANIMATABLE | P_RESET_DEFAULT)
            .Default(0.0f).Range(-1000000.0f, 1000000.0f)
            .Param(C::ik_use_target, L"use_target", TYPE_BOOL, P_RESET_DEFAULT).Default(TRUE)
            .Param(C::ik_use_goal_parent, L"use_goal_parent", TYPE_BOOL, P_RESET_DEFAULT).Default(TRUE)
            .Param(C::ik_use_rotation_space, L"use_rotation_space", TYPE_BOOL, P_RESET_DEFAULT).Default(TRUE)
            .Param(C::ik_auto_ikfk_match, L"auto_ikfk_match", TYPE_BOOL, P_RESET_DEFAULT).Default(FALSE)
            .Param(C::ik_last_joint_ik_rotation, L"last_joint_ik_rotation", TYPE_BOOL, P_RESET_DEFAULT)
            .Default(TRUE)
            .Param(C::ik_keep_initial_rot_space, L"keep_initial_rot_space", TYPE_BOOL, P_RESET_DEFAULT)
            .Default(TRUE)
            .Param(C::ik_initial_rot_space_offset, L"initial_rot_space_offset", TYPE_MATRIX3, P_RESET_DEFAULT)
            .Param(C::ik_target_dist_percent, L"target_dist_percent", TYPE_PCNT_FRAC, P_RESET_DEFAULT)
            .Default(0.5f).Range(0.0f, 1000000.0f)
            .Param(C::ik_parent_space, L"parent_space", TYPE_INT, P_RESET_DEFAULT).Default(1)
            // Held: the solver runs this many passes per evaluation.
            .Param(C::ik_iterations, L"iterations", TYPE_INT, P_RESET_DEFAULT).Default(40).Range(0, C::kMaxIterations)
            .Accessor(Veltrik::HeldRange::Ints(0, C::kMaxIterations))
            .Param(C::ik_display_goal, L"display_goal", TYPE_INT, P_RESET_DEFAULT).Default(1).Range(0, 2)
            .Param(C::ik_display_target, L"display_target", TYPE_INT, P_RESET_DEFAULT).Default(2).Range(0, 2)
            .Param(C::ik_affect_helpers_display, L"affect_helpers_display", TYPE_BOOL, P_RESET_DEFAULT)
            .Default(TRUE)
            // Held: the soft zone is this part of the limb's reach; past 100 % it is wider than the reach and the
            // reach it allows turns negative, and far past it the soft stretch leaves the floats.
            .Param(C::ik_soft_ik, L"soft_ik", TYPE_PCNT_FRAC, P_ANIMATABLE | P_RESET_DEFAULT)
            .Default(0.0f).Range(0.0f, 100.0f).Accessor(Veltrik::HeldRange::Floats(0.0f, 1.0f)));
    return desc;
}

FPInterfaceDesc& IKFKChainInterfaceDesc()
{
    static FPInterfaceDesc desc(
        FPInterfaceBuilder(IKFKCHAIN_INTERFACE_ID, L"interface", 0, GetIKFKChainDesc(), FP_MIXIN)
            .Function(IIKFKChain::kFK, L"FK", TYPE_BOOL)
            .Function(IIKFKChain::kIK, L"IK", TYPE_BOOL)
            .Function(IIKFKChain::kMatchFK, L"MatchFK", TYPE_BOOL).KeyParam(L"toIK", TYPE_BOOL, false)
            .Function(IIKFKChain::kMatchIK, L"MatchIK", TYPE_BOOL).KeyParam(L"toFK", TYPE_BOOL, false)
            .Function(IIKFKChain::kMatchManualStretch, L"MatchManualStretch", TYPE_BOOL)
            .Function(IIKFKChain::kMatchPreferredRotations, L"MatchPreferredRotations", TYPE_BOOL));
    return desc;
}

struct RegisterDescriptors {
    RegisterDescriptors()
    {
        IKFKChainBlockDesc();
        IKFKChainInterfaceDesc();
    }
} registerDescriptors;

int& LiveChains()
{
    static int count = 0;
    return count;
}

// Where goals, goal parents and targets stood under their parents (their local matrices) as the undo or redo under
// way reached the record of their entering a chain (a redo) or leaving it (an undo): before the step's records
// about them ran. Emptied once the undo or redo is over.
struct NotedPlace {
    std::shared_ptr<ReferenceMaker*> node;
    Matrix3 local;
};
std::vector<NotedPlace>& NotedPlaces()
{
    static std::vector<NotedPlace> noted;
    return noted;
}

const Matrix3* NotedPlaceOf(INode* node)
{
    for (const NotedPlace& p : NotedPlaces())
        if (*p.node == node)
            return &p.local;
    return nullptr;
}

// Put beside the records that give a goal, goal parent or target its element control (before them) or its own
// controller back (after them), so that an undo or redo reaches it before those records: it notes where the node
// stands then, for the case that the undo or redo leaves the node's entry out (ReleaseUnlistedElements).
class ElementPlaceMark : public RestoreObj {
public:
    ElementPlaceMark(INode* node, bool entering) : node(node->LifeToken()), entering(entering) {}
    void Restore(int isUndo) override
    {
        // A cancelled step is no undo: nothing follows that would read the note.
        if (!entering && isUndo)
            Note();
    }
    void Redo() override
    {
        if (entering)
            Note();
    }
    int Size() override { return 16; }
    WStr Description() override { return WStr(L"IKFK element place"); }

private:
    void Note()
    {
        auto* n = static_cast<INode*>(static_cast<ReferenceTarget*>(*node));
        if (!n || !n->IsInScene() || NotedPlaceOf(n))
            return;
        Interface* ip = GetCOREInterface();
        const TimeValue t = ip ? ip->GetTime() : 0;
        NotedPlaces().push_back({node, n->GetNodeTM(t) * Inverse(n->GetParentTM(t))});
    }
    std::shared_ptr<ReferenceMaker*> node;
    bool entering;
};

// After a whole undo or redo. The records of a step come back one by one: an entry may come back empty (its node
// would close a loop now, or went for good) while the controller record of the same step gives the node its
// element control back. A node whose control names a chain that does not list it gets its own controller back,
// with no record (the step's records serve an entry that the step left out), standing under its parent where it
// stood before the undo or redo reached the step's records about it.
void ReleaseUnlistedElements(void*, NotifyInfo*)
{
    Interface* ip = GetCOREInterface();
    if (ip && LiveChains() > 0) {
        INodeTab nodes;
        ip->GetAllNodes(nodes);
        for (INode* node : nodes) {
            IKFKControl* c = GetIKFKControlOfNode(node);
            IKFKChain* chain = c ? c->GetChain() : nullptr;
            if (!chain || !chain->pblock || chain->NodeOutOfScene() || chain->Lists(node, c->GetType()))
                continue;
            OrvaneSDK::HoldSuspend suspend;
            chain->ReleaseUnlisted(node, NotedPlaceOf(node));
        }
    }
    NotedPlaces().clear();
}

// Clears, in the clone, every node entry that still names the source's very node (the node was not cloned too).
class IKFKChainPostPatchProc : public PostPatchProc {
public:
    IKFKChainPostPatchProc(IKFKChain* s, IKFKChain* c) : source(s), clone(c) {}
    int Proc(RemapDir&) override
    {
        if (!source || !clone || !source->pblock || !clone->pblock)
            return TRUE;
        const ParamID single[] = {IKFKChain::ik_goal, IKFKChain::ik_goal_parent, IKFKChain::ik_target};
        const int n = source->pblock->Count(IKFKChain::ik_joints);
        for (int i = 0; i < n && i < clone->pblock->Count(IKFKChain::ik_joints); ++i) {
            INode* s = source->pblock->GetINode(IKFKChain::ik_joints, 0, i);
            if (s && clone->pblock->GetINode(IKFKChain::ik_joints, 0, i) == s)
                clone->pblock->SetValue(IKFKChain::ik_joints, 0, static_cast<INode*>(nullptr), i);
        }
        for (ParamID id : single) {
            INode* s = source->pblock->GetINode(id, 0);
            if (s && clone->pblock->GetINode(id, 0) == s)
                clone->pblock->SetValue(id, 0, static_cast<INode*>(nullptr));
        }
        clone->NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
        return TRUE;
    }

private:
    IKFKChain* source;
    IKFKChain* clone;
};

}  // namespace

ClassDesc2* GetIKFKChainDesc()
{
    static IKFKChainClassDesc desc;
    return &desc;
}

IKFKChain* AsIKFKChain(Animatable* anim)
{
    if (!anim || anim->SuperClassID() != CTRL_MATRIX3_CLASS_ID || anim->ClassID() != IKFKCHAIN_CLASS_ID)
        return nullptr;
    return dynamic_cast<IKFKChain*>(anim);
}

// ================================================================ the published interface
FPInterfaceDesc* IIKFKChain::GetDesc() { return &IKFKChainInterfaceDesc(); }

FPStatus IIKFKChain::_dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams* p)
{
    bool ok = false;
    switch (fid) {
    case kFK:
        ok = FK();
        break;
    case kIK:
        ok = IK();
        break;
    case kMatchFK:
        ok = MatchFK(p->GetBool(0));
        break;
    case kMatchIK:
        ok = MatchIK(p->GetBool(0));
        break;
    case kMatchManualStretch:
        ok = MatchManualStretch();
        break;
    case kMatchPreferredRotations:
        ok = MatchPreferredRotations();
        break;
    default:
        return FPS_NO_SUCH_FUNCTION;
    }
    result.Load(TYPE_BOOL, ok ? 1 : 0);
    return FPS_OK;
}

// ================================================================ construction
IKFKChain::IKFKChain(BOOL loading)
{
    IKFKChainBlockDesc();
    IKFKChainInterfaceDesc();
    CallAfterEveryUndoAndRedo(ReleaseUnlistedElements);
    ++LiveChains();
    if (!loading)
        GetIKFKChainDesc()->MakeAutoParamBlocks(this);
}

IKFKChain::~IKFKChain()
{
    if (paramsRollup)
        paramsRollup->chain = nullptr;
    if (optionsRollup)
        optionsRollup->chain = nullptr;
    if (displayRollup)
        displayRollup->chain = nullptr;
    paramsRollup = nullptr;
    optionsRollup = nullptr;
    displayRollup = nullptr;
    ForgetKeptSolves();
    DeleteAllRefsFromMe();
    --LiveChains();
}

void IKFKChain::GetClassName(WStr& s) { s = Str(380, L"IKFK Chain"); }

WStr IKFKChain::SubAnimName(int i) { return i == 0 ? Str(42, L"Parameters") : WStr(); }

void IKFKChain::BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev)
{
    if (GetLocked(true) || !(flags & BEGIN_EDIT_MOTION))
        return;
    editInterface = ip;
    GetIKFKChainDesc()->BeginEditParams(ip, this, flags, prev);
    RefreshRollups();
}

void IKFKChain::EndEditParams(IObjParam* ip, ULONG flags, Animatable* next)
{
    if (next && next->ClassID() == ClassID() && next->SuperClassID() == SuperClassID()) {
        editInterface = nullptr;
        return;
    }
    GetIKFKChainDesc()->EndEditParams(ip, this, flags | END_EDIT_REMOVEUI, next);
    editInterface = nullptr;
}

// ================================================================ notifications, files, clone
void IKFKChain::NotifyElementObjects()
{
    if (!pblock)
        return;
    std::vector<INode*> nodes;
    for (int i = 0; i < NumJoints(); ++i)
        nodes.push_back(GetJoint(i));
    nodes.push_back(GetGoalNode());
    nodes.push_back(GetGoalParentNode());
    nodes.push_back(GetTargetNode());
    for (INode* n : nodes)
        if (Object* obj = GetNodeBaseObject(n))
            obj->NotifyDependents(FOREVER, PART_TOPO | PART_GEOM, REFMSG_CHANGE);
}

RefResult IKFKChain::NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID& partID, RefMessage message,
                                      BOOL)
{
    if (message != REFMSG_CHANGE || !pblock || hTarget != pblock)
        return REF_SUCCEED;
    cacheDirty = 1;
    const ParamID id = pblock->LastNotifyParamID();
    if (id == ik_auto_ikfk_match)
        RefreshRollups();
    if (id == ik_ikfk_blend || id == ik_affect_helpers_display || id == ik_auto_ikfk_match)
        NotifyElementObjects();
    partID = PART_TM;
    return REF_SUCCEED;
}

IOResult IKFKChain::Save(ISave* isave) { return Veltrik::Constraints::SaveLockByte(isave, kLockChunk, mLocked); }

IOResult IKFKChain::Load(ILoad* iload)
{
    return Veltrik::Constraints::LoadLockByteOnly(iload, kLockChunk, mLocked);
}

RefTargetHandle IKFKChain::Clone(RemapDir& remap)
{
    auto* c = new IKFKChain(FALSE);
    c->ReplaceReference(0, remap.CloneRef(pblock));
    CloneWeakRefs(c, remap);
    BaseClone(this, c, remap);
    remap.AddPostPatchProc(new IKFKChainPostPatchProc(this, c), true);
    return c;
}

void IKFKChain::GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod)
{
    Evaluate(t);
    valid &= cacheValidity;
    if (val && NumJoints() > 0 && jointTMs.Count() > 0)
        *static_cast<Matrix3*>(val) = jointTMs[jointTMs.Count() - 1];
}

// ================================================================ accessors
float IKFKChain::GetIKFKBlend(TimeValue t, Interval& valid)
{
    if (forceFK || !pblock)
        return 0.0f;
    return ReadParam(elements.blend, ik_ikfk_blend, t, valid, 1.0f);
}

int IKFKChain::NumJoints()
{
    if (elements.depth > 0)
        return elements.numJoints;
    return pblock ? pblock->Count(ik_joints) : 0;
}

INode* IKFKChain::GetJoint(int i)
{
    if (i < 0 || i >= NumJoints())
        return nullptr;
    if (elements.depth > 0)
        return elements.joints[i];
    return pblock->GetINode(ik_joints, 0, i);
}

INode* IKFKChain::GetGoalNode()
{
    if (elements.depth > 0)
        return elements.goal;
    return pblock ? pblock->GetINode(ik_goal, 0) : nullptr;
}

INode* IKFKChain::GetGoalParentNode()
{
    if (elements.depth > 0)
        return elements.goalParent;
    return pblock ? pblock->GetINode(ik_goal_parent, 0) : nullptr;
}

INode* IKFKChain::GetTargetNode()
{
    if (elements.depth > 0)
        return elements.target;
    return pblock ? pblock->GetINode(ik_target, 0) : nullptr;
}

Control* IKFKChain::GetFKSubControl(INode* node)
{
    IKFKControl* c = GetIKFKControlOfNode(node);
    return c ? c->subControl : nullptr;
}

namespace {
Control* KeptOf(IKFKControl* c) { return c ? c->subControl : nullptr; }
}  // namespace

Control* IKFKChain::GetPreferredRotationControl(int i)
{
    IKFKControl* c = nullptr;
    if (elements.depth > 0)
        c = i >= 0 && i < elements.numJoints ? elements.jointControls[i] : nullptr;
    else
        c = GetIKFKControlOfNode(GetJoint(i));
    return c ? c->preferredRotation : nullptr;
}

Control* IKFKChain::GetJointFKControl(int i)
{
    if (elements.depth > 0)
        return i >= 0 && i < elements.numJoints ? KeptOf(elements.jointControls[i]) : nullptr;
    return GetFKSubControl(GetJoint(i));
}

Control* IKFKChain::GetGoalControl()
{
    return elements.depth > 0 ? KeptOf(elements.goalControl) : GetFKSubControl(GetGoalNode());
}

Control* IKFKChain::GetGoalParentControl()
{
    return elements.depth > 0 ? KeptOf(elements.goalParentControl) : GetFKSubControl(GetGoalParentNode());
}

Control* IKFKChain::GetTargetControl()
{
    return elements.depth > 0 ? KeptOf(elements.targetControl) : GetFKSubControl(GetTargetNode());
}

IKFKControl* IKFKChain::ElementControl(int type)
{
    const bool kept = elements.depth > 0;
    switch (type) {
    case kIKFKGoal:
        return kept ? elements.goalControl : GetIKFKControlOfNode(GetGoalNode());
    case kIKFKGoalParent:
        return kept ? elements.goalParentControl : GetIKFKControlOfNode(GetGoalParentNode());
    case kIKFKTarget:
        return kept ? elements.targetControl : GetIKFKControlOfNode(GetTargetNode());
    default:
        return nullptr;
    }
}

IKFKLink* IKFKChain::GetLink(INode* node)
{
    IKFKControl* c = nullptr;
    if (elements.depth > 0 && node && node == elements.goal)
        c = elements.goalControl;
    else if (elements.depth > 0 && node && node == elements.target)
        c = elements.targetControl;
    else if (elements.depth > 0 && node && node == elements.goalParent)
        c = elements.goalParentControl;
    else
        c = GetIKFKControlOfNode(node);
    return c ? c->linkObject : nullptr;
}

bool IKFKChain::UsesGoalParent()
{
    if (elements.depth > 0)
        return elements.usesGoalParent;
    if (!pblock)
        return false;
    KeepLookups();
    return lookups.useGoalParent.Value(pblock, 0, 0) && GetGoalParentNode();
}

bool IKFKChain::UsesTarget()
{
    if (elements.depth > 0)
        return elements.usesTarget;
    if (!pblock)
        return false;
    KeepLookups();
    return lookups.useTarget.Value(pblock, 0, 0) && GetTargetNode();
}

bool IKFKChain::UsesRotationSpace()
{
    if (elements.depth > 0)
        return elements.usesRotationSpace;
    if (!pblock)
        return false;
    KeepLookups();
    return lookups.useRotationSpace.Value(pblock, 0, 0) && lookups.rotationSpaceNode.Value(pblock, 0, nullptr);
}

bool IKFKChain::AffectsHelpersDisplay()
{
    if (!pblock || pblock->GetInt(ik_auto_ikfk_match, 0))
        return false;
    return pblock->GetInt(ik_affect_helpers_display, 0) != 0;
}

bool IKFKChain::MadeBySolve(INode* node)
{
    for (INode* n = node; n && !n->IsRootNode(); n = n->GetParentNode()) {
        Control* c = n->GetTMController();
        if (c == this)
            return true;
        if (IKFKControl* k = AsIKFKControl(c); k && k->GetType() == kIKFKJoint && k->GetChain() == this)
            return true;
    }
    return false;
}

Matrix3 IKFKChain::GetRootParentTM(TimeValue t, Interval& valid)
{
    INode* j0 = GetJoint(0);
    INode* parent = j0 ? j0->GetParentNode() : nullptr;
    if (!parent || parent->IsRootNode() || MadeBySolve(parent))
        return Matrix3();
    return parent->GetNodeTM(t, &valid);
}

Matrix3 IKFKChain::GetRootParentTM(TimeValue t)
{
    Interval iv = FOREVER;
    return GetRootParentTM(t, iv);
}

Matrix3 IKFKChain::GetRotationSpaceNodeTM(TimeValue t, Interval& valid)
{
    Interval iv = FOREVER;
    INode* n = ReadParam<INode*>(elements.rotationSpaceNode, ik_rotation_space_node, 0, iv, nullptr);
    return n ? n->GetNodeTM(t, &valid) : Matrix3();
}

Matrix3 IKFKChain::GetJointTM(int i, TimeValue t, Interval& valid)
{
    Evaluate(t);
    valid &= cacheValidity;
    return i >= 0 && i < jointTMs.Count() ? jointTMs[i] : Matrix3();
}

Quat IKFKChain::GetSolvedRotation(int i)
{
    return i >= 0 && i < solvedRotations.Count() ? solvedRotations[i] : Quat();
}
Point3 IKFKChain::GetBoneOffset(int i) { return i >= 0 && i < boneOffsets.Count() ? boneOffsets[i] : Point3(); }
Point3 IKFKChain::GetJointScale(int i) { return i >= 0 && i < jointScales.Count() ? jointScales[i] : Point3(); }

void IKFKChain::DecomposeJointFK(int i, TimeValue t, Interval& valid, Point3& pos, Quat& rot, Point3& scale)
{
    pos = Point3();
    rot = Quat();
    scale = Point3(1.0f, 1.0f, 1.0f);
    IKFKControl* c = elements.depth > 0 ? (i >= 0 && i < elements.numJoints ? elements.jointControls[i] : nullptr)
                                        : GetIKFKControlOfNode(GetJoint(i));
    if (!c)
        return;
    KeptRead* kept = elements.depth > 0 && elements.current ? &elements.fk[static_cast<size_t>(i)] : nullptr;
    if (!kept || !kept->valid.InInterval(t)) {
        Matrix3 m;
        Interval local = FOREVER;
        if (c->subControl)
            c->subControl->GetValue(t, &m, local, CTRL_RELATIVE);
        pos = m.GetTrans();
        scale = GetTMRowLengths(m);
        rot = RotationOfTM(m);
        valid &= local;
        if (kept)
            *kept = KeptRead{local, pos, scale, rot};
        return;
    }
    pos = kept->pos;
    scale = kept->scale;
    rot = kept->rot;
    valid &= kept->valid;
}

Quat IKFKChain::GetPreferredRotation(int i, TimeValue t, Interval& valid)
{
    Control* c = GetPreferredRotationControl(i);
    if (!c)
        return Quat();
    KeptRead* kept = elements.depth > 0 && elements.current ? &elements.preferred[static_cast<size_t>(i)] : nullptr;
    if (kept && kept->valid.InInterval(t)) {
        valid &= kept->valid;
        return kept->rot;
    }
    Interval local = FOREVER;
    Quat q;
    if (c->SuperClassID() == CTRL_ROTATION_CLASS_ID) {
        c->GetValue(t, &q, local, CTRL_ABSOLUTE);
    } else {
        Matrix3 m;
        c->GetValue(t, &m, local, CTRL_RELATIVE);
        q = OrthoMatrixToQuat(m);
    }
    valid &= local;
    if (kept) {
        kept->valid = local;
        kept->rot = q;
    }
    return q;
}

float IKFKChain::GetPreferredAngle(int i, TimeValue t, Interval& valid)
{
    Control* c = GetPreferredRotationControl(i);
    if (!c)
        return 0.0f;
    if (Control* x = c->GetXController()) {
        float a = 0.0f;
        x->GetValue(t, &a, valid, CTRL_ABSOLUTE);
        return a;
    }
    Quat q;
    c->GetValue(t, &q, valid, CTRL_ABSOLUTE);
    return QuatEulerAngleX(q);
}

namespace {
Matrix3 ParentWorld(INode* node, TimeValue t, Interval& valid)
{
    INode* p = node ? node->GetParentNode() : nullptr;
    if (!p || p->IsRootNode())
        return Matrix3();
    return p->GetNodeTM(t, &valid);
}
}  // namespace

Matrix3 IKFKChain::GetGoalSpaceTM(TimeValue t, Interval& valid)
{
    INode* goal = GetGoalNode();
    Matrix3 m = ParentWorld(goal, t, valid);
    if (!UsesGoalParent())
        if (IKFKLink* link = GetLink(goal))
            link->Evaluate(t, m, valid);
    return m;
}

Matrix3 IKFKChain::GetGoalParentSpaceTM(TimeValue t, Interval& valid)
{
    INode* gp = GetGoalParentNode();
    Matrix3 m = ParentWorld(gp, t, valid);
    if (IKFKLink* link = GetLink(gp))
        link->Evaluate(t, m, valid);
    return m;
}

Matrix3 IKFKChain::GetTargetSpaceTM(TimeValue t, Interval& valid)
{
    INode* target = GetTargetNode();
    Matrix3 m = ParentWorld(target, t, valid);
    if (IKFKLink* link = GetLink(target))
        link->Evaluate(t, m, valid);
    return m;
}

// ================================================================ elements: assigning controls
void IKFKChain::AssignIKFKControl(INode* node, int type, int index)
{
    if (!node)
        return;
    Control* current = node->GetTMController();
    if (AsIKFKControl(current) || (current && !current->IsReplaceable()))
        return;
    auto* c = new IKFKControl(FALSE);
    c->SetChainNode(this);
    c->SetType(type);
    c->SetIndex(index);
    c->SetSubControl(current);
    if (type == kIKFKJoint) {
        Interface* ip = GetCOREInterface();
        const TimeValue t = ip ? ip->GetTime() : 0;
        INode* parent = node->GetParentNode();
        const Matrix3 parentTM = parent && !parent->IsRootNode() ? parent->GetNodeTM(t) : Matrix3();
        Quat q = OrthoMatrixToQuat(node->GetNodeTM(t) * Inverse(parentTM));
        auto* pref = new StaticRotation(FALSE);
        pref->SetValue(t, &q, 1, CTRL_ABSOLUTE);
        c->SetPreferredRotation(pref);
    } else {
        c->SetLinks(new IKFKLink(FALSE));
        if (theHold.Holding())
            theHold.Put(new ElementPlaceMark(node, true));
    }
    node->SetTMController(c);
}

void IKFKChain::ReleaseIKFKControl(INode* node, const Matrix3* stood)
{
    IKFKControl* c = GetIKFKControlOfNode(node);
    if (!c || c->GetChain() != this)
        return;
    Control* kept = c->subControl;
    if (!kept)
        kept = static_cast<Control*>(GetCOREInterface()->CreateInstance(CTRL_MATRIX3_CLASS_ID, PRS_CONTROL_CLASS_ID));
    if (!kept)
        return;
    const bool element = c->GetType() != kIKFKJoint;
    if (element)
        KeepReleasedPlace(node, c, kept, stood);
    node->SetTMController(kept);
    if (element && theHold.Holding())
        theHold.Put(new ElementPlaceMark(node, false));
}

// A goal, goal parent or target stands in its space switch (the link; the goal's is skipped while the goal parent
// is in use), and on its own controller it stands under its parent: as a change of parent that keeps the node's
// place, the controller takes the value that keeps the node where it stands at the current time; or, given stood
// (its local matrix before an undo or redo that leaves it out), where it stood then under its parent.
void IKFKChain::KeepReleasedPlace(INode* node, IKFKControl* c, Control* kept, const Matrix3* stood)
{
    IKFKLink* link = c->linkObject;
    const bool skipsLink = c->GetType() == kIKFKGoal && UsesGoalParent() && Lists(node, kIKFKGoal);
    const bool spaceSwitch = link && link->GetNumTargets() > 0 && !skipsLink;
    if (!spaceSwitch && !stood)
        return;
    const bool fresh = kept != c->subControl;
    Interface* ip = GetCOREInterface();
    const TimeValue t = ip ? ip->GetTime() : 0;
    Interval iv = FOREVER;
    const Matrix3 parent = ParentWorld(node, t, iv);
    Matrix3 space = parent;
    if (spaceSwitch)
        link->Evaluate(t, space, iv);
    Matrix3 world = space;
    if (stood)
        world = *stood * parent;
    else if (!fresh)
        kept->GetValue(t, &world, iv, CTRL_RELATIVE);
    const bool wasAnimating = Animating() != 0;
    if (wasAnimating)
        SuspendAnimate();
    if (!kept->ChangeParents(t, space, parent, world)) {
        SetXFormPacket packet(world, parent);
        kept->SetValue(t, &packet, 1, CTRL_RELATIVE);
    }
    if (wasAnimating)
        ResumeAnimate();
}

bool IKFKChain::Lists(INode* node, int type)
{
    if (!node || !pblock)
        return false;
    switch (type) {
    case kIKFKJoint:
        for (int i = 0; i < pblock->Count(ik_joints); ++i)
            if (pblock->GetINode(ik_joints, 0, i) == node)
                return true;
        return false;
    case kIKFKGoal:
        return GetGoalNode() == node;
    case kIKFKGoalParent:
        return GetGoalParentNode() == node;
    case kIKFKTarget:
        return GetTargetNode() == node;
    default:
        return true;
    }
}

void IKFKChain::ReleaseUnlisted(INode* node, const Matrix3* stood)
{
    if (IKFKControl* c = GetIKFKControlOfNode(node); c && !Lists(node, c->GetType()))
        ReleaseIKFKControl(node, stood);
}

ParamID IKFKChain::GetWeakParamId(int i)
{
    static const ParamID ids[] = {ik_goal, ik_goal_parent, ik_target, ik_rotation_space_node, ik_joints,
                                  ik_goal_inbetween};
    return i >= 0 && i < 6 ? ids[i] : static_cast<ParamID>(-1);
}

void* IKFKChain::GetInterface(ULONG id)
{
    if (id == WORKED_FROM_WATCHED_INTERFACE)
        return static_cast<IWorkedFromWatched*>(this);
    return IKChainControl::GetInterface(id);
}

bool IKFKChain::ReadsWatched(RefTargetHandle target)
{
    if (!target)
        return false;
    // Weak parameters 0 to 3 and 5 (GetWeakParamId): goal, goal parent, target, rotation-space node, the nodes
    // between goal and goal parent. The joints are the solve's own: it reads their local matrices only.
    for (int w : {0, 1, 2, 3, 5})
        for (int e = 0; e < NumWeakEntries(w); ++e)
            if (GetWeakEntry(w, e) == target)
                return true;
    return false;
}

void IKFKChain::WorkedFromWatched(RefTargetHandle target, std::vector<ReferenceTarget*>& out)
{
    if (ReadsWatched(target))
        WorkedNodes(out);
    // The joints below a joint follow it through the hierarchy already; the chain node, which the solve puts on the
    // last joint, and what follows it do only through the solve. A parent link or a link entry that made a joint's
    // frame follow the chain node (a space switch to another limb's chain node, that limb hung under this one) was
    // taken, and every read of the same frame moved both limbs.
    else if (ListsJoint(target))
        ChainNodeFollowers(out);
}

void IKFKChain::MadeFromWatched(RefTargetHandle target, std::vector<ReferenceTarget*>& out)
{
    if (ReadsWatched(target) || ListsJoint(target))
        if (INode* own = FindNodeOfTMController(this))
            out.push_back(own);
}

bool IKFKChain::FindsHolderThrough(ReferenceMaker* maker)
{
    auto* block = dynamic_cast<IParamBlock2*>(maker);
    if (!block)
        return false;
    DependentIterator it(block);
    while (ReferenceMaker* m = it.Next())
        if (IKFKControl* c = AsIKFKControl(m); c && c->pblock == block) {
            INode* own = FindNodeOfTMController(this);
            return own && block->GetINode(IKFKControl::kc_ikfkchain_node, 0) == own;
        }
    return false;
}

bool IKFKChain::ListsJoint(RefTargetHandle target)
{
    if (!target)
        return false;
    for (int e = 0; e < NumWeakEntries(4); ++e)
        if (GetWeakEntry(4, e) == target)
            return true;
    return false;
}

void IKFKChain::WorkedNodes(std::vector<ReferenceTarget*>& out)
{
    for (int e = 0; e < NumWeakEntries(4); ++e)
        if (INode* joint = GetWeakEntry(4, e))
            out.push_back(joint);
    ChainNodeFollowers(out);
}

void IKFKChain::ChainNodeFollowers(std::vector<ReferenceTarget*>& out)
{
    // Whatever follows the chain node (its children, a constraint or a link entry naming it) follows the joints too.
    // The element controls name the chain node only to find their chain: not passed through.
    AppendNodeFollowers(FindNodeOfTMController(this), [this](IParamBlock2* block) {
        IKFKControl* c = AsIKFKControl(dynamic_cast<Animatable*>(block->GetOwner()));
        return c && c->GetChain() == this;
    }, out);
}

bool IKFKChain::ClosesLoopAsJoint(INode* node, int tabIndex)
{
    if (!node)
        return false;
    INode* own = FindNodeOfTMController(this);
    if (node == own)
        return true;
    // What the solve reads (goal, goal parent and the nodes between, target, rotation space) must not follow it.
    for (int w : {0, 1, 2, 3, 5})
        for (int e = 0; e < NumWeakEntries(w); ++e) {
            INode* read = GetWeakEntry(w, e);
            if (!read)
                continue;
            if (read == node)
                return true;
            read->BeginDependencyTest();
            node->NotifyDependents(FOREVER, 0, REFMSG_TEST_DEPENDENCY);
            if (read->EndDependencyTest())
                return true;
        }
    // Nor the node's own controller, which the solve reads as the joint's FK pose (a constraint on a joint or on the
    // chain node would read the solve's own result).
    Control* fk = node->GetTMController();
    if (IKFKControl* c = AsIKFKControl(fk); c && c->GetChain() == this)
        fk = c->subControl;
    if (fk) {
        std::vector<ReferenceTarget*> worked;
        WorkedNodes(worked);
        fk->BeginDependencyTest();
        for (ReferenceTarget* w : worked)
            w->NotifyDependents(FOREVER, 0, REFMSG_TEST_DEPENDENCY);
        if (fk->EndDependencyTest())
            return true;
    }
    // Nor the root's parent, which the solve reads as the frame of the first joint: as the first joint, the node's
    // parent must not follow the joints (those listed but the entry the node replaces, and the chain node); further
    // down, the node must not be what the first joint's parent follows.
    if (tabIndex <= 0) {
        INode* parent = node->GetParentNode();
        if (!parent || parent->IsRootNode())
            return false;
        std::vector<ReferenceTarget*> worked;
        WorkedNodes(worked);
        if (INode* replaced = GetWeakEntry(4, 0))
            worked.erase(std::remove(worked.begin(), worked.end(), static_cast<ReferenceTarget*>(replaced)),
                         worked.end());
        if (parent == own || std::find(worked.begin(), worked.end(), static_cast<ReferenceTarget*>(parent)) !=
                                 worked.end())
            return true;
        parent->BeginDependencyTest();
        for (ReferenceTarget* w : worked)
            w->NotifyDependents(FOREVER, 0, REFMSG_TEST_DEPENDENCY);
        return parent->EndDependencyTest() != FALSE;
    }
    INode* first = GetWeakEntry(4, 0);
    INode* root = first ? first->GetParentNode() : nullptr;
    if (!root || root->IsRootNode())
        return false;
    if (root == node)
        return true;
    root->BeginDependencyTest();
    node->NotifyDependents(FOREVER, 0, REFMSG_TEST_DEPENDENCY);
    return root->EndDependencyTest() != FALSE;
}

bool IKFKChain::FollowsSolve(INode* node)
{
    if (!node)
        return false;
    std::vector<ReferenceTarget*> worked;
    WorkedNodes(worked);
    if (std::find(worked.begin(), worked.end(), static_cast<ReferenceTarget*>(node)) != worked.end() ||
        node == FindNodeOfTMController(this))
        return true;
    node->BeginDependencyTest();
    for (ReferenceTarget* w : worked)
        w->NotifyDependents(FOREVER, 0, REFMSG_TEST_DEPENDENCY);
    return node->EndDependencyTest() != FALSE;
}

void IKFKChain::SetWeakNode(INode* node, ParamID id, int tabIndex)
{
    const bool restoring = theHold.RestoreOrRedoing();
    if (!restoring && pblock) {
        Interface* ip = GetCOREInterface();
        const TimeValue now = ip ? ip->GetTime() : 0;
        switch (id) {
        case ik_joints: {
            INode* old = GetWeakNode(ik_joints, tabIndex);
            if (old != node) {
                // A node that stays listed at another entry (a table reordered entry by entry) keeps its control.
                bool elsewhere = false;
                for (int e = 0; old && e < NumWeakEntries(4) && !elsewhere; ++e)
                    elsewhere = e != tabIndex && GetWeakEntry(4, e) == old;
                if (!elsewhere)
                    ReleaseIKFKControl(old);
                AssignIKFKControl(node, kIKFKJoint, tabIndex);
            }
            break;
        }
        case ik_goal: {
            INode* old = GetWeakNode(ik_goal, 0);
            if (old != node) {
                ReleaseIKFKControl(old);
                AssignIKFKControl(node, kIKFKGoal, 0);
            }
            break;
        }
        case ik_goal_parent: {
            INode* old = GetWeakNode(ik_goal_parent, 0);
            INode* goal = GetWeakNode(ik_goal, 0);
            if (node == old)
                break;
            if (goal && node) {
                std::vector<INode*> between;
                bool found = false;
                for (INode* p = goal->GetParentNode(); p; p = p->GetParentNode()) {
                    if (p == node) {
                        found = true;
                        break;
                    }
                    between.insert(between.begin(), p);
                }
                if (!found) {
                    // A node that is not an ancestor of the goal is refused: the goal parent stays as it was,
                    // with its control, its links and the in-between list.
                    WeakRefOwner::SetWeakNode(old, id, tabIndex);
                    RefreshRollups();
                    return;
                }
                pblock->SetCount(ik_goal_inbetween, static_cast<int>(between.size()));
                for (size_t k = 0; k < between.size(); ++k)
                    pblock->SetValue(ik_goal_inbetween, 0, between[k], static_cast<int>(k));
            } else {
                pblock->SetCount(ik_goal_inbetween, 0);
            }
            ReleaseIKFKControl(old);
            AssignIKFKControl(node, kIKFKGoalParent, 0);
            break;
        }
        case ik_target: {
            INode* old = GetWeakNode(ik_target, 0);
            if (old != node) {
                ReleaseIKFKControl(old);
                AssignIKFKControl(node, kIKFKTarget, 0);
            }
            break;
        }
        case ik_rotation_space_node: {
            const Matrix3 M = node ? node->GetNodeTM(now) : Matrix3();
            Matrix3 offset = QuatToTM(rotationSpaceRef) * rootParentTM * Inverse(M);
            offset.SetTrans(Point3());
            offset = QuatToTM(OrthoMatrixToQuat(offset));
            pblock->SetValue(ik_initial_rot_space_offset, 0, offset);
            break;
        }
        default:
            break;
        }
    }
    WeakRefOwner::SetWeakNode(node, id, tabIndex);
    if (id == ik_joints && !restoring && pblock)
        IndexJointControls();
    cacheDirty = 1;
    RefreshRollups();
}

void IKFKChain::IndexJointControls()
{
    const int n = NumWeakEntries(4);
    for (int e = 0; e < n; ++e) {
        INode* joint = GetWeakEntry(4, e);
        IKFKControl* c = GetIKFKControlOfNode(joint);
        if (!c || c->GetChain() != this || c->GetType() != kIKFKJoint)
            continue;
        const int index = c->GetIndex();
        if (index < 0 || index >= n || GetWeakEntry(4, index) != joint)
            c->SetIndex(e);
    }
}

RefResult IKFKChain::OnWeakRefMessage(const Interval& changeInt, RefTargetHandle target, PartID& partID,
                                      RefMessage message, bool)
{
    if (!pblock)
        return REF_STOP;
    if (message == REFMSG_CHANGE && (partID & PART_TM)) {
        cacheDirty = 1;
        if (notifyBusy)
            return REF_STOP;
        int kind = 0;
        const int n = NumJoints();
        if (n > 0 && target == GetJoint(n - 1))
            kind = 2;
        else if (target == GetGoalNode() || target == GetTargetNode())
            kind = 3;
        else if (target == pblock->GetINode(ik_rotation_space_node, 0))
            kind = 4;
        else if (!toldSinceSolve)
            kind = 1;
        if (!kind)
            return REF_SUCCEED;
        TellDependents(changeInt, kind);
        return REF_SUCCEED;
    }
    if (message == REFMSG_WEAKREF_TARGET_DELETED || message == REFMSG_REFTARG_MONITOR_NOTIFY) {
        // A watched node went, or came back (an undo or redo of its deletion): the solve reads another set of nodes.
        if (message == REFMSG_WEAKREF_TARGET_DELETED && !theHold.RestoreOrRedoing() && target == GetGoalParentNode())
            pblock->SetCount(ik_goal_inbetween, 0);
        cacheDirty = 1;
        RefreshRollups();
        if (!notifyBusy && !toldForeverSinceSolve)
            TellDependents(FOREVER, 5);
        return REF_SUCCEED;
    }
    return REF_SUCCEED;
}

void IKFKChain::TellDependents(const Interval& changeInt, int kind)
{
    notifyBusy = kind;
    toldSinceSolve = true;
    if (changeInt == FOREVER)
        toldForeverSinceSolve = true;
    NotifyDependents(changeInt, PART_TM, REFMSG_CHANGE);
    notifyBusy = 0;
}

int IKFKChain::EnumWeakDependents(DependentEnumProc* dep) { return ReferenceTarget::DoEnumDependents(dep); }

// ================================================================ elements: reading and writing
void IKFKChain::GetElementValue(int type, int index, TimeValue t, Matrix3& tm, Interval& valid, GetSetMethod method,
                                IKFKControl* asker)
{
    IKFKControl* c = type == kIKFKJoint ? nullptr : ElementControl(type);
    if (asker && type != kIKFKJoint && c != asker) {
        // An element the chain does not list (an undo or redo left its entry out; once it is over the node gets its
        // own controller back): it stands in its own space switch, by its own controller.
        if (asker->linkObject)
            asker->linkObject->Evaluate(t, tm, valid);
        if (asker->subControl)
            asker->subControl->GetValue(t, &tm, valid, method);
        return;
    }
    switch (type) {
    case kIKFKJoint:
        Evaluate(t);
        valid &= cacheValidity;
        if (index >= 0 && index < jointTMs.Count())
            tm = jointTMs[index];
        break;
    case kIKFKGoal: {
        if (!UsesGoalParent())
            if (IKFKLink* link = c ? c->linkObject : nullptr)
                link->Evaluate(t, tm, valid);
        goalSpaceTM = tm;
        if (Control* kept = c ? c->subControl : nullptr)
            kept->GetValue(t, &tm, valid, method);
        break;
    }
    case kIKFKGoalParent: {
        if (IKFKLink* link = c ? c->linkObject : nullptr)
            link->Evaluate(t, tm, valid);
        goalParentSpaceTM = tm;
        if (Control* kept = c ? c->subControl : nullptr)
            kept->GetValue(t, &tm, valid, method);
        break;
    }
    case kIKFKTarget: {
        if (IKFKLink* link = c ? c->linkObject : nullptr)
            link->Evaluate(t, tm, valid);
        targetSpaceTM = tm;
        if (Control* kept = c ? c->subControl : nullptr)
            kept->GetValue(t, &tm, valid, method);
        break;
    }
    default:
        break;
    }
}

void IKFKChain::SetElementValue(int type, int index, TimeValue t, SetXFormPacket& packet, int commit,
                                GetSetMethod method, IKFKControl* asker)
{
    if (!pblock)
        return;
    if (asker && type != kIKFKJoint && ElementControl(type) != asker) {
        // An element the chain does not list: the edit goes to its own controller, in its own space switch.
        if (asker->linkObject) {
            Interval iv = FOREVER;
            asker->linkObject->Evaluate(t, packet.tmParent, iv);
        }
        if (asker->subControl)
            asker->subControl->SetValue(t, &packet, commit, method);
        return;
    }
    const bool autoMatch = pblock->GetInt(ik_auto_ikfk_match, 0) != 0 && !forceFK;
    switch (type) {
    case kIKFKJoint:
        SetJointValue(index, t, packet, commit, method);
        break;
    case kIKFKGoal: {
        const bool gp = UsesGoalParent();
        if (!gp)
            if (IKFKLink* link = GetLink(GetGoalNode())) {
                Interval iv = FOREVER;
                link->Evaluate(t, packet.tmParent, iv);
            }
        if (Control* c = GetGoalControl())
            c->SetValue(t, &packet, commit, method);
        cacheDirty = 1;
        if (!gp && autoMatch && packet.command == XFORM_MOVE)
            MatchFKAtTime(t, true, false, -1);
        break;
    }
    case kIKFKGoalParent: {
        if (IKFKLink* link = GetLink(GetGoalParentNode())) {
            Interval iv = FOREVER;
            link->Evaluate(t, packet.tmParent, iv);
        }
        if (Control* c = GetGoalParentControl())
            c->SetValue(t, &packet, commit, method);
        cacheDirty = 1;
        if (UsesGoalParent() && autoMatch && packet.command != XFORM_SET)
            MatchFKAtTime(t, true, false, -1);
        break;
    }
    case kIKFKTarget: {
        if (IKFKLink* link = GetLink(GetTargetNode())) {
            Interval iv = FOREVER;
            link->Evaluate(t, packet.tmParent, iv);
        }
        if (Control* c = GetTargetControl())
            c->SetValue(t, &packet, commit, method);
        cacheDirty = 1;
        if (autoMatch && packet.command == XFORM_MOVE)
            MatchFKAtTime(t, true, false, -1);
        break;
    }
    default:
        break;
    }
}

void IKFKChain::SetJointValue(int index, TimeValue t, SetXFormPacket& packetIn, int commit, GetSetMethod method)
{
    bool autoMatch = pblock->GetInt(ik_auto_ikfk_match, 0) != 0;
    // The blend that decides the automatic matching is the one at the edit's time.
    Interval iv = FOREVER;
    float blend = 1.0f;
    pblock->GetValue(ik_ikfk_blend, t, blend, iv);
    SetXFormPacket packet = packetIn;
    Control* fk = GetJointFKControl(index);
    if (packet.command == XFORM_ROTATE) {
        if (index >= NumJoints() - 1 || forceFK)
            autoMatch = false;
        else if (autoMatch && blend > 0.0f)
            MatchFKAtTime(t, false, true, index);
    } else {
        autoMatch = false;
    }
    if (!fk)
        return;
    if (packet.command != XFORM_SCALE) {
        if (index == 0 && UsesRotationSpace()) {
            Interval rv = FOREVER;
            const Matrix3 R = QuatToTM(GetRotationSpaceRotation(packet.tmParent, t, rv));
            if (packet.command == XFORM_ROTATE) {
                packet.tmParent = R * packet.tmParent;
            } else if (packet.command == XFORM_SET) {
                // The space turns the joint's rotation only: the set matrix is turned back out of it, and keeps
                // the place it was given (turning its position too would move the chain's root on every set).
                const Matrix3 P = packet.tmParent;
                const Point3 place = packet.tmAxis.GetTrans();
                packet.tmAxis = packet.tmAxis * Inverse(P) * Inverse(R) * P;
                packet.tmAxis.SetTrans(place);
            }
        }
        fk->SetValue(t, &packet, commit, method);
    } else if (Control* sc = fk->GetScaleController()) {
        ScaleValue sv(packet.p, Quat());
        sc->SetValue(t, &sv, commit, CTRL_RELATIVE);
    } else {
        fk->SetValue(t, &packet, commit, method);
    }
    cacheDirty = 1;
    if (autoMatch)
        MatchIKAtTime(t, true, false, index, true, true);
}

Matrix3 IKFKChain::GetElementTM(int type, int index)
{
    switch (type) {
    case kIKFKJoint: {
        Interface* ip = GetCOREInterface();
        return GetElementParentTM(kIKFKJoint, index, ip ? ip->GetTime() : 0);
    }
    case kIKFKGoal:
        return goalSpaceTM;
    case kIKFKGoalParent:
        return goalParentSpaceTM;
    case kIKFKTarget:
        return targetSpaceTM;
    default:
        return Matrix3();
    }
}

// ================================================================ element lines
Point3 IKFKChain::GetLineColor(TimeValue t, INode* node)
{
    Point3 c = node && node->Selected() ? Point3(1.0f, 1.0f, 1.0f) : Point3(0.496f, 0.564f, 0.661f);
    float b = 1.0f;
    if (pblock) {
        Interval iv = FOREVER;
        pblock->GetValue(ik_ikfk_blend, t, b, iv);
    }
    return c * b;
}

bool IKFKChain::GetElementLine(int type, TimeValue t, INode* node, Point3& nearEnd, Point3& farEnd, bool& hasNear)
{
    if (!pblock)
        return false;
    const bool goalLine = type == kIKFKGoal || (type == kIKFKGoalParent && UsesGoalParent());
    const bool targetLine = type == kIKFKTarget && UsesTarget();
    if (!goalLine && !targetLine)
        return false;
    const int mode = pblock->GetInt(goalLine ? ik_display_goal : ik_display_target, 0);
    if (!(mode == 2 || (mode == 1 && node && node->Selected())))
        return false;
    Evaluate(t);
    const int nearIndex = goalLine ? 0 : 1;
    hasNear = jointTMs.Count() > nearIndex && NumJoints() > nearIndex;
    farEnd = (goalLine ? goalDisplayTM : targetDisplayTM).GetTrans();
    if (hasNear) {
        nearEnd = jointTMs[nearIndex].GetTrans();
        if (AffectsHelpersDisplay()) {
            float b = 1.0f;
            Interval iv = FOREVER;
            pblock->GetValue(ik_ikfk_blend, t, b, iv);
            farEnd = nearEnd + (farEnd - nearEnd) * b;
        }
    }
    return true;
}

int IKFKChain::DisplayElement(int type, TimeValue t, INode* node, ViewExp* vpt, int)
{
    Point3 nearEnd, farEnd;
    bool hasNear = false;
    if (!vpt || !GetElementLine(type, t, node, nearEnd, farEnd, hasNear) || !hasNear)
        return 0;
    GraphicsWindow* gw = vpt->getGW();
    if (!gw)
        return 0;
    const Matrix3 saved = gw->getTransform();
    gw->setTransform(Matrix3());
    gw->setColor(LINE_COLOR, GetLineColor(t, node));
    Point3 pts[2] = {nearEnd, farEnd};
    gw->polyline(2, pts, nullptr, 0, nullptr);
    gw->setTransform(saved);
    return 0;
}

void IKFKChain::GetElementBoundBox(int type, TimeValue t, INode* node, ViewExp*, Box3& box)
{
    Point3 nearEnd, farEnd;
    bool hasNear = false;
    if (!GetElementLine(type, t, node, nearEnd, farEnd, hasNear))
        return;
    box += farEnd;
    if (hasNear)
        box += nearEnd;
}

// ================================================================ rollouts
void IKFKChain::RefreshRollups()
{
    if (!pblock)
        return;
    Interface* ip = GetCOREInterface();
    const TimeValue t = ip ? ip->GetTime() : 0;
    if (paramsRollup)
        paramsRollup->UpdateParamsEnables(t);
    if (optionsRollup) {
        optionsRollup->UpdateOptionsEnables(t);
        optionsRollup->UpdateNodeButtons();
    }
    if (displayRollup)
        displayRollup->UpdateDisplayEnables(t);
}
