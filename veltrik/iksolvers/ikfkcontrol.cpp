// The per-element control of an IK/FK chain: descriptor, block, references, the value read from and written to the
// chain (or the kept controller without one), the helper display weight and the gimbal proxy.
#include "iksolvers/ikfkcontrol.h"
#include "iksolvers/ikfkchain.h"
#include "iksolvers/ikfklink.h"

#include "controllers/constraintcommon.h"
#include "gimbalproxy.h"
#include "maths.h"
#include "nodehelpers.h"
#include "registry.h"
#include "stringtable.h"

#include <orvane/iosave.h>
#include <orvane/node.h>

namespace {

// Save and Load share this id, so changing it means the lock byte in existing scenes is no longer
// found.
constexpr USHORT kLockChunk = 0x0000;

// The fallback replaces a null string from the table, so no WStr is built from a null pointer.
WStr Str(UINT id, const MCHAR* fallback)
{
    const MCHAR* s = GetString(id);
    return WStr(s ? s : fallback);
}

class IKFKControlClassDesc : public Veltrik::RegistryClassDesc {
public:
    IKFKControlClassDesc() : RegistryClassDesc(31) {}
    // The loading flag decides whether the new control gets its own block or waits for the one in
    // the file.
    Animatable* Create(BOOL loading) override { return new IKFKControl(loading); }
};

// The descriptor is a local static, built at the first call, and building it also builds the class
// descriptor it belongs to. P_AUTO_CONSTRUCT with kRefParams is what lets MakeAutoParamBlocks put
// a new block into reference 0. P_READ_ONLY concerns scripts; SetChainNode, SetType and SetIndex
// still write the entries from code.
ParamBlockDesc2& IKFKControlBlockDesc()
{
    using C = IKFKControl;
    static ParamBlockDesc2 desc(
        PBBuilder(0, L"params", 0, GetIKFKControlDesc(), P_AUTO_CONSTRUCT)
            .RefNo(C::kRefParams)
            .Strings([](int id) { return GetString(static_cast<UINT>(id)); })
            .Param(C::kc_ikfkchain_node, L"ikfkchain_node", TYPE_INODE, P_READ_ONLY, 426)
            .Param(C::kc_type, L"type", TYPE_INDEX, P_READ_ONLY, 421)
            .Param(C::kc_index, L"index", TYPE_INDEX, P_READ_ONLY, 266));
    return desc;
}

// The constructor of this static object builds the block descriptor while the module's statics are
// initialised, before a control has been created.
struct RegisterDescriptors {
    RegisterDescriptors() { IKFKControlBlockDesc(); }
} registerDescriptors;

// Clears the clone's chain node when the chain node was not cloned with it.
class IKFKControlPostPatchProc : public PostPatchProc {
public:
    IKFKControlPostPatchProc(IKFKControl* s, IKFKControl* c) : source(s), clone(c) {}
    int Proc(RemapDir&) override
    {
        if (!source || !clone || !source->pblock || !clone->pblock)
            return TRUE;
        // A chain node cloned along with the control has been remapped by now, so the two entries
        // differ and the clone keeps its own chain. Equal entries mean the clone still names the
        // source's chain. If one joint is copied alone, for example, it would go on answering as
        // that element of the old chain; with the entry cleared, GetValue falls back to the
        // clone's kept controller.
        INode* chainNode = source->pblock->GetINode(IKFKControl::kc_ikfkchain_node, 0);
        if (chainNode && clone->pblock->GetINode(IKFKControl::kc_ikfkchain_node, 0) == chainNode)
            clone->pblock->SetValue(IKFKControl::kc_ikfkchain_node, 0, static_cast<INode*>(nullptr));
        // Sent whether or not the entry was cleared, so dependents read the clone's transform
        // again after the remapping.
        clone->NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
        return TRUE;
    }

private:
    IKFKControl* source;
    IKFKControl* clone;
};

}  // namespace

ClassDesc2* GetIKFKControlDesc()
{
    static IKFKControlClassDesc desc;
    return &desc;
}

IKFKControl* AsIKFKControl(Animatable* anim)
{
    // Both ids are compared before the cast, and null is accepted, so callers can pass a node's
    // controller without testing it.
    if (!anim || anim->SuperClassID() != CTRL_MATRIX3_CLASS_ID || anim->ClassID() != IKFKCONTROL_CLASS_ID)
        return nullptr;
    return dynamic_cast<IKFKControl*>(anim);
}

IKFKControl* GetIKFKControlOfNode(INode* node) { return node ? AsIKFKControl(node->GetTMController()) : nullptr; }

IKFKControl::IKFKControl(BOOL loading)
{
    // The block descriptor has to exist before MakeAutoParamBlocks runs. A control made for
    // loading has no block until reference 0 is set, which is why the readers below test pblock
    // first.
    IKFKControlBlockDesc();
    if (!loading)
        GetIKFKControlDesc()->MakeAutoParamBlocks(this);
}

IKFKControl::~IKFKControl() { DeleteAllRefsFromMe(); }

void IKFKControl::GetClassName(WStr& s) { s = Str(382, L"IKFK Control"); }

void* IKFKControl::GetInterface(ULONG id)
{
    // The cast matters: the class has two bases, and a void pointer must point to the
    // ILockedTrackImp part, not to the start of the object.
    if (id == I_LOCKED)
        return static_cast<ILockedTrackImp*>(this);
    return Control::GetInterface(id);
}

// Track numbers equal reference numbers, as SubNumToRefNum promises, so the cases must stay in
// step with Refs. Track 3 shows the links just while the element uses them; GetReference(3)
// returns them regardless.
Animatable* IKFKControl::SubAnim(int i)
{
    switch (i) {
    case 0:
        return pblock;
    case 1:
        return preferredRotation;
    case 2:
        return subControl;
    case 3:
        return UsesLinks() ? links : nullptr;
    default:
        return nullptr;
    }
}

WStr IKFKControl::SubAnimName(int i)
{
    switch (i) {
    case 0:
        return Str(42, L"Parameters");
    case 1:
        return Str(396, L"Preferred Rotation");
    case 2:
        // Track 2 holds the same reference for each element, but its name follows the element's
        // type.
        switch (GetType()) {
        case kIKFKJoint:
            return Str(159, L"FK Sub-Control");
        case kIKFKGoal:
            return Str(393, L"IK Goal");
        case kIKFKGoalParent:
            return Str(420, L"IK Goal Parent");
        case kIKFKTarget:
            return Str(403, L"IK Target");
        default:
            return WStr();
        }
    case 3:
        return Str(794, L"Links");
    default:
        return WStr();
    }
}

BOOL IKFKControl::AssignController(Animatable* control, int subAnim)
{
    // Track 0 is the parameter block and cannot be replaced, the same range as
    // CanAssignController.
    if (subAnim < 1 || subAnim > 3)
        return FALSE;
    auto* c = dynamic_cast<Control*>(control);
    // A null control passes this test and empties the slot. Anything else must be a Control of the
    // slot's kind: a float controller is accepted for track 3 and refused for track 2.
    if (control && (!c || c->SuperClassID() != LoadedRefSuperClass(subAnim)))
        return FALSE;
    if (ReplaceReference(subAnim, c) != REF_SUCCEED)
        return FALSE;
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    // The first message announces new values; this one tells track listings that the tree below
    // the control has changed.
    NotifyDependents(FOREVER, 0, REFMSG_SUBANIM_STRUCTURE_CHANGED);
    return TRUE;
}

IParamBlock2* IKFKControl::GetParamBlockByID(BlockID id) { return pblock && pblock->ID() == id ? pblock : nullptr; }

RefTargetHandle IKFKControl::GetReference(int i)
{
    switch (i) {
    case kRefParams:
        return pblock;
    case kRefPreferredRotation:
        return preferredRotation;
    case kRefSubControl:
        return subControl;
    case kRefLinks:
        return links;
    default:
        return nullptr;
    }
}

void IKFKControl::SetReference(int i, RefTargetHandle rtarg)
{
    switch (i) {
    case kRefParams:
        // The casts in this switch turn a target of the wrong type into null, so the members can
        // be used after a plain null test.
        pblock = dynamic_cast<IParamBlock2*>(rtarg);
        break;
    case kRefPreferredRotation:
        preferredRotation = dynamic_cast<Control*>(rtarg);
        break;
    case kRefSubControl:
        subControl = dynamic_cast<Control*>(rtarg);
        break;
    case kRefLinks:
        links = dynamic_cast<Control*>(rtarg);
        // linkObject must change together with links. Assigning links anywhere else would leave
        // the solver reading the former link.
        linkObject = AsIKFKLink(links);
        break;
    default:
        break;
    }
}

// Just messages arriving through the block can be stopped, since the chain node is held there.
// Changes of the preferred rotation, kept controller or links pass on for each joint.
RefResult IKFKControl::NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID&, RefMessage, BOOL)
{
    // A joint below the first hears a change of its chain through the joint above, its parent, which hears it too:
    // one message down the hierarchy rather than one per joint. A joint whose parent is not the joint above (that
    // one deleted, or the joint linked elsewhere) hears it itself.
    if (pblock && hTarget == pblock && GetType() == kIKFKJoint && GetIndex() >= 1)
        if (IKFKChain* chain = GetChain()) {
            INode* self = chain->GetJoint(GetIndex());
            INode* above = chain->GetJoint(GetIndex() - 1);
            if (self && above && self->GetParentNode() == above)
                return REF_STOP;
        }
    return REF_SUCCEED;
}

IOResult IKFKControl::Save(ISave* isave) { return Veltrik::Constraints::SaveLockByte(isave, kLockChunk, mLocked); }

// A damaged chunk is reported to the host, not taken as success.
IOResult IKFKControl::Load(ILoad* iload)
{
    return Veltrik::Constraints::LoadLockByteOnly(iload, kLockChunk, mLocked);
}

RefTargetHandle IKFKControl::Clone(RemapDir& remap)
{
    // FALSE gives the clone a fresh block, which the first pass of the loop replaces with the
    // cloned one. The loop ends at kRefLinks because slot 4 is empty, and going through
    // ReplaceReference also sets the clone's linkObject.
    auto* c = new IKFKControl(FALSE);
    for (int i = 0; i <= kRefLinks; ++i)
        c->ReplaceReference(i, remap.CloneRef(GetReference(i)));
    c->mLocked = mLocked;
    BaseClone(this, c, remap);
    // The chain node can be judged only after the whole cloning is done, when it is known whether
    // that node was cloned too.
    remap.AddPostPatchProc(new IKFKControlPostPatchProc(this, c), true);
    return c;
}

void IKFKControl::Copy(Control* from)
{
    // The assigned controller goes under this one as the kept controller, and the control itself
    // stays on the node. Taking itself would make it its own reference, and taking the controller
    // it already has would change nothing.
    if (!from || from == this || from == subControl)
        return;
    // The node's transform comes from the new controller now: its dependents (the chain's kept reads among them)
    // hear of it as of any assignment.
    if (ReplaceReference(kRefSubControl, from) == REF_SUCCEED)
        NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

Control* IKFKControl::GetPositionController() { return subControl ? subControl->GetPositionController() : nullptr; }
Control* IKFKControl::GetScaleController() { return subControl ? subControl->GetScaleController() : nullptr; }

Control* IKFKControl::GetRotationController()
{
    // The proxy is built from the element's matrix as the chain gives it, together with the kept
    // rotation controller. That controller is fetched through the no-proxy call so that one proxy
    // is not wrapped in another.
    if (IsGimbalProxyRequested()) {
        IKFKChain* chain = GetChain();
        const Matrix3 m = chain ? chain->GetElementTM(GetType(), GetIndex()) : Matrix3();
        Control* r = subControl ? GetRotationControllerNoProxy(subControl) : nullptr;
        Interface* ip = GetCOREInterface();
        return GetGimbalRotationProxy(m, r, false, ip ? ip->GetTime() : 0);
    }
    return subControl ? subControl->GetRotationController() : nullptr;
}

BOOL IKFKControl::SetPositionController(Control* c) { return subControl ? subControl->SetPositionController(c) : FALSE; }
BOOL IKFKControl::SetRotationController(Control* c) { return subControl ? subControl->SetRotationController(c) : FALSE; }
BOOL IKFKControl::SetScaleController(Control* c) { return subControl ? subControl->SetScaleController(c) : FALSE; }

BOOL IKFKControl::ChangeParents(TimeValue t, const Matrix3& oldP, const Matrix3& newP, const Matrix3& tm)
{
    // Joints from index 1 on report success without passing the call on, so their FK values are
    // not rewritten for the new parent. The first joint and the goal-side elements let the kept
    // controller compensate.
    if (GetType() == kIKFKJoint && GetIndex() >= 1)
        return TRUE;
    return subControl ? subControl->ChangeParents(t, oldP, newP, tm) : TRUE;
}

void IKFKControl::GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method)
{
    if (!val)
        return;
    // The chain receives this control as well as its type and index, and answers for the element.
    // Without a chain the kept controller answers under the same method; with neither, val and
    // valid stay as the caller set them.
    if (IKFKChain* chain = GetChain()) {
        chain->GetElementValue(GetType(), GetIndex(), t, *static_cast<Matrix3*>(val), valid, method, this);
        return;
    }
    if (subControl)
        subControl->GetValue(t, val, valid, method);
}

void IKFKControl::SetValue(TimeValue t, void* val, int commit, GetSetMethod method)
{
    if (!val)
        return;
    if (IKFKChain* chain = GetChain()) {
        // The value is not the same type in both directions: GetValue fills a Matrix3, while
        // SetValue receives a SetXFormPacket.
        chain->SetElementValue(GetType(), GetIndex(), t, *static_cast<SetXFormPacket*>(val), commit, method, this);
        return;
    }
    if (subControl)
        subControl->SetValue(t, val, commit, method);
}

int IKFKControl::Display(TimeValue t, INode* inode, ViewExp* vpt, int flags)
{
    IKFKChain* chain = GetChain();
    return chain ? chain->DisplayElement(GetType(), t, inode, vpt, flags) : 0;
}

void IKFKControl::GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box)
{
    if (IKFKChain* chain = GetChain())
        chain->GetElementBoundBox(GetType(), t, inode, vpt, box);
}

void IKFKControl::BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev)
{
    // A locked control returns before editInterface is set, and its sub-controllers' panels are
    // not opened.
    if (GetLocked(true))
        return;
    editInterface = ip;
    if (UsesLinks() && links)
        links->BeginEditParams(ip, flags, prev);
    if (subControl)
        subControl->BeginEditParams(ip, flags, prev);
}

void IKFKControl::EndEditParams(IObjParam* ip, ULONG flags, Animatable* next)
{
    editInterface = nullptr;
    if (UsesLinks() && links)
        links->EndEditParams(ip, flags, next);
    if (subControl)
        subControl->EndEditParams(ip, flags, next);
}

// ================================================================ own operations
void IKFKControl::KeepReads()
{
    // The three entries are taken together when the block's stamp has moved, so chain, type and
    // index come from the same state of the block. Each getter calls this before it uses a kept
    // value.
    reads.Update(pblock, [&] {
        keptChainNode.Take(pblock, kc_ikfkchain_node);
        keptType.Take(pblock, kc_type);
        keptIndex.Take(pblock, kc_index);
    });
}

IKFKChain* IKFKControl::GetChain()
{
    if (!pblock)
        return nullptr;
    KeepReads();
    INode* node = keptChainNode.Value(pblock, 0, nullptr);
    // Just the node is kept; its controller is looked up at each call. If the chain's node is
    // given another kind of controller, this returns null at once and the element falls back to
    // its kept controller.
    return node ? AsIKFKChain(node->GetTMController()) : nullptr;
}

int IKFKControl::GetType()
{
    if (!pblock)
        return 0;
    KeepReads();
    return keptType.Value(pblock, 0, 0);
}

int IKFKControl::GetIndex()
{
    if (!pblock)
        return 0;
    KeepReads();
    return keptIndex.Value(pblock, 0, 0);
}

bool IKFKControl::UsesLinks()
{
    if (!pblock)
        return false;
    switch (GetType()) {
    case kIKFKGoalParent:
    case kIKFKTarget:
        return true;
    // The goal carries the links itself only while the chain uses no goal parent. A goal without a
    // chain answers false, whereas a goal parent or target answers true even then.
    case kIKFKGoal: {
        IKFKChain* chain = GetChain();
        return chain && !chain->UsesGoalParent();
    }
    default:
        return false;
    }
}

Matrix3 IKFKControl::GetChainTM(TimeValue t)
{
    IKFKChain* chain = GetChain();
    // Without a chain there is no element parent, and the answer is the identity.
    if (!chain || !pblock) {
        Matrix3 m;
        return MakeIdentityTM(m);
    }
    return chain->GetElementParentTM(GetType(), GetIndex(), t);
}

float IKFKControl::GetHelperDisplayWeight(TimeValue t)
{
    // For callers that need the weight at one time and not how long it holds.
    Interval iv = FOREVER;
    return GetHelperDisplayWeight(t, iv);
}

float IKFKControl::GetHelperDisplayWeight(TimeValue t, Interval& valid)
{
    IKFKChain* chain = GetChain();
    // This full weight does not depend on time, so valid is left as it came.
    if (!chain || !chain->AffectsHelpersDisplay())
        return 1.0f;
    const float b = chain->GetIKFKBlend(t, valid);
    // At a blend of 0.25 the joints' helpers get 0.75 and those of the goal, goal parent and
    // target 0.25, so one side fades in as the other fades out.
    return GetType() != kIKFKJoint ? b : 1.0f - b;
}

void IKFKControl::SetChainNode(IKFKChain* chain)
{
    if (!pblock)
        return;
    // The entry holds a node, so the chain is stored as the node it controls; a null chain clears
    // the entry and leaves the element to its kept controller.
    pblock->SetValue(kc_ikfkchain_node, 0, chain ? FindNodeOfTMController(chain) : static_cast<INode*>(nullptr));
}

void IKFKControl::SetType(int v)
{
    if (pblock)
        pblock->SetValue(kc_type, 0, v);
}

void IKFKControl::SetIndex(int v)
{
    if (pblock)
        pblock->SetValue(kc_index, 0, v);
}

// ================================================================ services of the control helpers and shapes
namespace Veltrik::IKFKServices {

// These services take a plain Control, so callers need not know the IK/FK classes. A controller of
// another kind, or null, gets the full weight of 1.
float GetHelperDisplayWeight(Control* ikfkControl, TimeValue t)
{
    IKFKControl* c = AsIKFKControl(ikfkControl);
    return c ? c->GetHelperDisplayWeight(t) : 1.0f;
}

Control* GetChain(Control* ikfkControl)
{
    IKFKControl* c = AsIKFKControl(ikfkControl);
    return c ? c->GetChain() : nullptr;
}

float GetIKFKBlend(Control* chain, TimeValue t, Interval& valid)
{
    IKFKChain* c = AsIKFKChain(chain);
    // Anything that is not a chain counts as blend 0, and valid is not narrowed.
    return c ? c->GetIKFKBlend(t, valid) : 0.0f;
}

}  // namespace Veltrik::IKFKServices

// ================================================================ the element-parent matrix without a solve
namespace {

// The goal side's frame M placed as the solve places the first joint: at its FK position (the chain turns that
// joint but never moves it) times the root's parent, the position read as the solve reads it.
void PlaceAtFirstJoint(Matrix3& M, IKFKControl* j0, TimeValue t, const Matrix3& rootParent)
{
    Matrix3 fk;
    if (j0 && j0->subControl) {
        Interval iv = FOREVER;
        j0->subControl->GetValue(t, &fk, iv, CTRL_RELATIVE);
    }
    Matrix3 placed;
    // Only the position of the FK matrix is used. With an FK position of (10, 0, 0) and a root
    // parent moved by (0, 0, 5) without rotation, M lands at (10, 0, 5) and keeps its own
    // rotation. The product of whole matrices is deliberate: the result must match the solve bit
    // for bit, and a shorter point transform could round differently.
    placed.SetTrans(fk.GetTrans());
    M.SetTrans((placed * rootParent).GetTrans());
}

}  // namespace

// Follows IKFKChain::GetElementParentTM step by step: the solve leaves the first joint's matrix at its FK position
// times the root's parent, computed as the solve computes it.
bool GetElementParentTMWithoutSolve(IKFKControl* c, TimeValue t, const Matrix3& rootParent, Matrix3& out)
{
    IKFKChain* chain = c ? c->GetChain() : nullptr;
    INode* first = chain ? chain->GetFirstJoint() : nullptr;
    if (!first || !c->pblock || !chain->pblock)
        return false;
    const int type = c->GetType();
    // The parent of these joints is the solved joint above, which cannot be known without a solve.
    if (type == kIKFKJoint && c->GetIndex() >= 1)
        return false;
    Matrix3 M = chain->TurnedTowardRotationSpace(rootParent, t);
    // The first joint takes the turned root parent as it is; the goal, goal parent and target also
    // need the first joint's position.
    if (type != kIKFKJoint)
        PlaceAtFirstJoint(M, GetIKFKControlOfNode(first), t, rootParent);
    // out is written last, so it is untouched on each false return and may even be the same matrix
    // as rootParent.
    out = M;
    return true;
}

ElementParentReads::ElementParentReads(IKFKControl* c) : control(c)
{
    chain = c ? c->GetChain() : nullptr;
    // Leaving early keeps ready false, and At then hands each call to the full function, joints
    // included.
    if (!chain || !c->pblock || !chain->pblock || c->GetType() == kIKFKJoint)
        return;
    first = chain->GetFirstJoint();
    if (!first)
        return;
    firstControl = GetIKFKControlOfNode(first);
    space = chain->ReadRotationSpace();
    // These stamps cover what was looked up above: the control's block names the chain and type,
    // the chain's block the first joint and rotation space.
    own.Taken(c->pblock);
    chainReads.Taken(chain->pblock);
    ready = true;
}

bool ElementParentReads::At(TimeValue t, const Matrix3& rootParent, Matrix3& out)
{
    // ready is tested first because control and chain may be null without it. The first joint's
    // controller is compared by pointer before firstControl is used. The lookups are not renewed
    // here, so once a stamp has moved, later calls take the full function too; the answers stay
    // right, but a new object is needed to regain the speed.
    if (!ready || !own.Current(control->pblock) || !chainReads.Current(chain->pblock) ||
        GetIKFKControlOfNode(first) != firstControl)
        return GetElementParentTMWithoutSolve(control, t, rootParent, out);
    Matrix3 M = chain->TurnedTowardRotationSpace(rootParent, t, space);
    // No type test is needed, because the constructor leaves ready false for joints.
    PlaceAtFirstJoint(M, firstControl, t, rootParent);
    out = M;
    return true;
}
