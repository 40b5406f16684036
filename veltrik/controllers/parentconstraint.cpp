/*
 * Turns a weighted list of target nodes into one parent matrix and evaluates the Sub-Control under
 * it, so a node keeps its own animation while it follows its targets. ComputeBlendedParent is the
 * centre: GetValue, SetValue, SetKeyRun and AppendTarget take their parent from it. It falls back
 * on cachedParent when there is no target or no weight; that matrix comes from the first
 * evaluation, from SetCachedParent or from the first append. The tabs of nodes, weights and
 * offsets run in parallel, so appending and deleting must keep their indices aligned.
 */
#include "controllers/parentconstraint.h"

#include "controllers/constraintcommon.h"
#include "controllers/rigcontrol.h"
#include "gimbalproxy.h"
#include "maths.h"
#include "qtutils.h"
#include "registry.h"
#include "stringtable.h"

#include "ui_ParentConstraintRollout.h"

#include <orvane/hold.h>
#include <orvane/node.h>

namespace {

using namespace Veltrik::Constraints;
using Veltrik::CurrentUITime;

using ParentConstraintClassDesc = Veltrik::MultiTarget::ConstraintClassDesc<ParentConstraint, ParentConstraintRollup>;

class ParentConstraintAccessor : public MultiTargetAccessor {};

// A function-local static is built on first use, so the block descriptor can take its address
// during static initialization.
ParentConstraintAccessor& TheAccessor()
{
    static ParentConstraintAccessor accessor;
    return accessor;
}

class ParentConstraintPickNode : public MultiTargetPickNode {};

// Adds the member's own parameter 3, the offset tab, to the family's block. It starts empty and
// gets one matrix per target from AppendTarget.
ParamBlockDesc2& ParentConstraintBlockDesc()
{
    static ParamBlockDesc2 desc(Veltrik::MultiTarget::MakeBlockBuilder(GetParentConstraintDesc(), 738, 737,
                                                                       L"relative", 823, &TheAccessor())
                                    .Param(ParentConstraint::kOffset, L"offset", TYPE_MATRIX3_TAB, P_VARIABLE_SIZE,
                                           824)
                                    .TabSizeVariable(0));
    return desc;
}

FPInterfaceDesc& ParentConstraintInterfaceDesc()
{
    static FPInterfaceDesc desc(
        Veltrik::MultiTarget::MakeInterfaceBuilder(PARENTCONSTRAINT_INTERFACE_ID, GetParentConstraintDesc()));
    return desc;
}

// Builds both descriptors at static initialization, before a constraint exists. The constructor
// calls the same two functions again, which then only return the finished statics.
struct RegisterDescriptors {
    RegisterDescriptors()
    {
        ParentConstraintBlockDesc();
        ParentConstraintInterfaceDesc();
    }
} registerDescriptors;

// An edit of the weight spinner also rewrites the weight cell of the row, as the last flag asks.
const MultiTargetTraits kTraits{498, 736, L"Select Transform Target Object",
                                MultiTargetTraits::Refresh::TableThenButtons, true};

}  // namespace

// ---------------------------------------------------------------- undo of the cached parent
// The first appended target re-parents the Sub-Control onto the node's world matrix and caches that matrix; undo
// puts the cached matrix (and the capture flag) back with the Sub-Control's own records, so the node stays where it
// was.
class ParentCacheRestore : public RestoreObj {
public:
    // Must be created before the fields change, because it takes their present values as the undo
    // state.
    explicit ParentCacheRestore(ParentConstraint* c)
        : owner(c), token(c->LifeToken()), undoParent(c->cachedParent), undoCapture(c->captureParent)
    {
    }
    void Restore(int isUndo) override
    {
        // The raw owner pointer may be used only after this check: a record on the undo stack can
        // outlive its constraint.
        if (!Alive())
            return;
        // The redo state is read here, at the last moment before it is overwritten. With isUndo 0
        // nothing is kept for a redo.
        if (isUndo) {
            redoParent = owner->cachedParent;
            redoCapture = owner->captureParent;
        }
        Put(undoParent, undoCapture);
    }
    void Redo() override
    {
        if (Alive())
            Put(redoParent, redoCapture);
    }
    int Size() override { return 2 * static_cast<int>(sizeof(Matrix3)); }
    WStr Description() override { return WStr(L"Parent Constraint cached parent"); }

private:
    bool Alive() const { return token && *token; }
    // Writes the fields directly, since SetCachedParent would put a further record while the hold
    // is on. The notification makes dependents evaluate again with the matrix put back.
    void Put(const Matrix3& m, bool capture)
    {
        owner->cachedParent = m;
        owner->captureParent = capture;
        owner->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    }

    ParentConstraint* owner;
    std::shared_ptr<ReferenceMaker*> token;
    Matrix3 undoParent;
    bool undoCapture;
    Matrix3 redoParent;
    bool redoCapture = false;
};

ClassDesc2* GetParentConstraintDesc()
{
    static ParentConstraintClassDesc desc(33, "ParentConstraintRollout", "Parent Constraint");
    return &desc;
}

// ---------------------------------------------------------------- IParentConstraint
FPStatus IParentConstraint::_dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p)
{
    switch (fid) {
    case kGetTargetOffset:
        result.Load(TYPE_MATRIX3_BV, GetTargetOffset(p->GetInt(0)));
        return FPS_OK;
    case kSetTargetOffset:
        result.Load(TYPE_BOOL, static_cast<int>(SetTargetOffset(p->GetInt(0), p->GetMatrix3(1))));
        return FPS_OK;
    default:
        // The six target-list functions are answered by the base.
        return MultiTargetConstraint::_dispatch_fn(fid, t, result, p);
    }
}

// ---------------------------------------------------------------- construction
ParentConstraint::ParentConstraint(BOOL loading)
{
    ParentConstraintBlockDesc();
    ParentConstraintInterfaceDesc();
    // When loading, and for Clone, which passes TRUE, the references stay empty for the caller to
    // fill.
    if (loading)
        return;
    // The first GetValue will store its incoming matrix as cachedParent.
    captureParent = true;
    // Making the block and the default Sub-Control belongs to the creation, so it leaves no undo
    // records of its own.
    OrvaneSDK::HoldSuspend noUndo;
    GetParentConstraintDesc()->MakeAutoParamBlocks(this);
    ReplaceReference(kRefSubControl, NewDefaultMatrix3Controller());
}

// The references go here because in the base's destructor virtual calls would no longer reach this
// class's GetReference and SetReference.
ParentConstraint::~ParentConstraint() { DeleteAllRefsFromMe(); }

const MultiTargetTraits& ParentConstraint::Traits() const { return kTraits; }
ClassDesc2* ParentConstraint::GetClassDesc2() const { return GetParentConstraintDesc(); }

MultiTargetPickNode& ParentConstraint::PickMode()
{
    static ParentConstraintPickNode pick;
    return pick;
}

FPInterfaceDesc* ParentConstraint::GetDesc() { return &ParentConstraintInterfaceDesc(); }

void ParentConstraint::GetClassName(WStr& s)
{
    const MCHAR* name = GetString(498);
    s = name ? name : L"Parent Constraint";
}

// ---------------------------------------------------------------- offsets and flags
Matrix3 ParentConstraint::GetTargetOffset(int i)
{
    if (!pblock || i < 0 || i >= pblock->Count(kOffset))
        return Matrix3();
    return pblock->GetMatrix3(kOffset, 0, i);
}

// Changes existing entries only; the length of the tab is left to AppendTarget and
// DeleteExtraEntries.
BOOL ParentConstraint::SetTargetOffset(int i, const Matrix3& m)
{
    if (!pblock || i < 0 || i >= pblock->Count(kOffset))
        return FALSE;
    return pblock->SetValue(kOffset, 0, m, i) ? TRUE : FALSE;
}

int ParentConstraint::GetRelative() { return pblock ? Reads().relative.Value(pblock, 0, 0) : 0; }

// keptOffsets is taken together with the family's reads, so code that uses it has to call Reads()
// first, as ComputeBlendedParent does.
void ParentConstraint::TakeMoreReads()
{
    Veltrik::TakeTab(keptOffsets, pblock, kOffset);
}

void ParentConstraint::SetRelative(BOOL on)
{
    if (pblock)
        pblock->SetValue(kRelative, 0, on ? 1 : 0);
}

// Call it before changing cachedParent or captureParent; afterwards the record would hold the new
// values.
void ParentConstraint::PutCacheRestore()
{
    if (theHold.Holding())
        theHold.Put(new ParentCacheRestore(this));
}

// Clearing captureParent matters as much as the matrix: otherwise the next GetValue would replace
// m with its incoming parent.
void ParentConstraint::SetCachedParent(const Matrix3& m)
{
    PutCacheRestore();
    cachedParent = m;
    captureParent = false;
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

// ---------------------------------------------------------------- the blend
Matrix3 ParentConstraint::ComputeBlendedParent(TimeValue t, Interval& valid, bool useOffsets)
{
    if (!pblock)
        return Matrix3();
    const TargetReads& reads = Reads();
    const int n = static_cast<int>(reads.nodes.size());
    if (n == 0)
        return cachedParent;
    auto targetAt = [&](int i) {
        INode* node = nullptr;
        reads.nodes[static_cast<size_t>(i)].Get(pblock, t, node, valid);
        Matrix3 m = TargetMatrix(node, t, valid, false);
        // An offset tab shorter than the list (edited around AppendTarget) leaves those targets without offset.
        if (useOffsets && static_cast<size_t>(i) < keptOffsets.size()) {
            Matrix3 offset;
            keptOffsets[static_cast<size_t>(i)].Get(pblock, t, offset, valid);
            // The offset stands on the left, so it is applied in the target's space and follows
            // the target's rotation and scale. AppendTarget computes it for this order.
            m = offset * m;
        }
        return m;
    };
    // A single target is followed in full and its weight is not read, so even a weight of 0 does
    // not release the node.
    if (n == 1)
        return targetAt(0);

    TMBlend blend;
    for (int i = 0; i < n; ++i) {
        const Matrix3 m = targetAt(i);
        // A target without a weight entry counts as 0 here and does not pull the blend.
        blend.Add(m, BlendWeight(i, t, valid, 0.0f));
    }
    // With all weights at 0 there is nothing to average, so the node rests on the cached parent as
    // if it had no targets.
    if (!blend.HasWeight())
        return cachedParent;
    Matrix3 r;
    ComposeTM(blend.AveragePosition(), ClosestToIdentity(blend.rotation),
              ScaleValue(blend.AverageScale(), blend.stretch), r);
    return FiniteTM(r);
}

// ---------------------------------------------------------------- targets
BOOL ParentConstraint::AppendTarget(INode* node, float weight)
{
    if (!BeginAppend(node, weight))
        return FALSE;
    const int n = pblock->Count(kTargetList);
    // Brings the offsets to the node count, so that the one appended below lands at index n beside
    // its node.
    if (pblock->Count(kOffset) != n)
        pblock->SetCount(kOffset, n);
    const TimeValue t = CurrentUITime();

    if (subControl && n == 0) {
        // The first target re-parents the Sub-Control onto the node's present world matrix.
        PutCacheRestore();
        Matrix3 world;
        Interval iv = FOREVER;
        // With an empty list this is the Sub-Control's result on top of cachedParent, that is, the
        // node's world matrix now.
        GetValue(t, &world, iv, CTRL_RELATIVE);
        // The Sub-Control gets the old parent, the new parent and the world matrix to hold. This
        // has to come before cachedParent is overwritten, as the old parent is read from it.
        subControl->ChangeParents(t, cachedParent, world, world);
        cachedParent = world;
        captureParent = false;
    }

    Interval iv = FOREVER;
    const Matrix3 target = TargetMatrix(node, t, iv, false);
    Interval blendValid = FOREVER;
    // Chosen so that offset * target equals the present blend and the new target causes no jump.
    // With pure translations, a blend at x = 10 and a target at x = 4 give an offset of 6; when
    // the target moves to 9, its part moves to 15. For the first target the blend is the
    // cachedParent just set. Offsets are stored whatever the keep-offset flag says, so it can be
    // switched on later.
    const Matrix3 offset = ComputeBlendedParent(t, blendValid, true) * Inverse(target);

    AppendEntries(node, weight);
    // The count tells whether the list took the node. Without it no offset is added, which would
    // shift the indices of later targets.
    const bool appended = pblock->Count(kTargetList) == n + 1;
    if (appended)
        pblock->Append(kOffset, 1, &offset);
    EndTabChange();
    return appended ? TRUE : FALSE;
}

void ParentConstraint::DeleteExtraEntries(int i)
{
    // The offset tab may be shorter than the target list, so a missing entry is simply passed
    // over.
    if (pblock && i < pblock->Count(kOffset))
        pblock->Delete(kOffset, i, 1);
}

// ---------------------------------------------------------------- Animatable / references
void ParentConstraint::BeginEditParams(IObjParam* newIp, ULONG flags, Animatable* prev)
{
    // A locked constraint opens no rollup, neither its own nor the Sub-Control's. EndEditParams
    // does not test the lock, so a lock set meanwhile cannot keep an open rollup from closing.
    if (GetLocked(true))
        return;
    MultiTargetConstraint::BeginEditParams(newIp, flags, prev);
    SubBeginEditParams(subControl, newIp, flags, prev);
}

void ParentConstraint::EndEditParams(IObjParam* endIp, ULONG flags, Animatable* next)
{
    MultiTargetConstraint::EndEditParams(endIp, flags, next);
    SubEndEditParams(subControl, endIp, flags, next);
}

Animatable* ParentConstraint::SubAnim(int i) { return i == kRefParams || i == kRefSubControl ? GetReference(i) : nullptr; }

WStr ParentConstraint::SubAnimName(int i)
{
    UINT id = 0;
    if (i == kRefParams)
        id = 897;
    else if (i == kRefSubControl)
        id = 545;
    else
        return WStr();
    const MCHAR* s = GetString(id);
    return s ? WStr(s) : WStr();
}

// The sub-anim index is ignored: a controller assigned here goes to the Sub-Control, not to the
// block's slot.
BOOL ParentConstraint::AssignController(Animatable* control, int) { return AssignSubControl(this, kRefSubControl, control); }

RefTargetHandle ParentConstraint::GetReference(int i)
{
    switch (i) {
    case kRefParams:
        return pblock;
    case kRefSubControl:
        return subControl;
    default:
        return nullptr;
    }
}

// An object of the wrong type leaves the pointer null, which is why the methods test pblock and
// subControl before use.
void ParentConstraint::SetReference(int i, RefTargetHandle rtarg)
{
    switch (i) {
    case kRefParams:
        pblock = dynamic_cast<IParamBlock2*>(rtarg);
        break;
    case kRefSubControl:
        subControl = dynamic_cast<Control*>(rtarg);
        break;
    default:
        break;
    }
}

IOResult ParentConstraint::Save(ISave* isave)
{
    IOResult res = SaveLockByte(isave, kLockChunk, mLocked);
    if (res == IO_OK)
        res = WriteMatrixChunk(isave, kParentChunk, cachedParent);
    return res;
}

IOResult ParentConstraint::Load(ILoad* iload)
{
    // The saved matrix is the parent to use; a capture on the first evaluation would overwrite it.
    captureParent = false;
    IOResult res = IO_OK;
    while ((res = iload->OpenChunk()) == IO_OK) {
        switch (iload->CurChunkID()) {
        case kLockChunk:
            res = ReadLockByte(iload, mLocked);
            break;
        case kParentChunk:
            res = ReadMatrix(iload, cachedParent);
            break;
        default:
            break;
        }
        if (res != IO_OK)
            return res;
        res = iload->CloseChunk();
        if (res != IO_OK)
            return res;
    }
    // IO_END is the normal way out of the loop and counts as success; other codes go to the
    // caller.
    return res == IO_END ? IO_OK : res;
}

RefResult ParentConstraint::NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                                             RefMessage message, BOOL propagate)
{
    // AppendTarget and DeleteTarget change several tabs in turn, and a reaction between two of
    // them would see tabs of different lengths.
    if (!notifyFlag)
        return REF_SUCCEED;
    if (message == REFMSG_WANT_SHOWPARAMLEVEL && hTarget && hTarget == pblock) {
        // For this message partID carries the address of a BOOL that takes the answer.
        if (partID)
            *reinterpret_cast<BOOL*>(partID) = TRUE;
        return REF_FAIL;
    }
    return MultiTargetConstraint::NotifyRefChanged(changeInt, hTarget, partID, message, propagate);
}

RefTargetHandle ParentConstraint::Clone(RemapDir& remap)
{
    auto* c = new ParentConstraint(TRUE);
    c->ReplaceReference(kRefParams, remap.CloneRef(pblock));
    c->ReplaceReference(kRefSubControl, remap.CloneRef(subControl));
    // cachedParent is not copied, so the clone takes its own from the matrix of its first
    // evaluation.
    c->captureParent = true;
    c->mLocked = mLocked;
    BaseClone(this, c, remap);
    return c;
}

// ---------------------------------------------------------------- Control
void ParentConstraint::Copy(Control* from) { CopyIntoSubControl(this, kRefSubControl, from); }

Control* ParentConstraint::GetPositionController() { return SubPositionController(subControl); }
Control* ParentConstraint::GetScaleController() { return SubScaleController(subControl); }

Control* ParentConstraint::GetRotationController()
{
    // The callback computes the parent for the time it is asked for, with the same offsets as
    // GetValue.
    return SubRotationOrGimbal(subControl, [this](TimeValue t) {
        Interval iv = FOREVER;
        return ComputeBlendedParent(t, iv, GetRelative() != 0);
    });
}

BOOL ParentConstraint::SetPositionController(Control* c) { return SetSubPositionController(subControl, c); }
BOOL ParentConstraint::SetRotationController(Control* c) { return SetSubRotationController(subControl, c); }
BOOL ParentConstraint::SetScaleController(Control* c) { return SetSubScaleController(subControl, c); }

// val comes in as the parent matrix and goes out as the result. The incoming matrix is used only
// while captureParent is set; after that the node no longer follows its scene parent. The method
// argument is ignored.
void ParentConstraint::GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod)
{
    if (!val)
        return;
    Matrix3& m = *static_cast<Matrix3*>(val);
    if (captureParent) {
        cachedParent = m;
        captureParent = false;
    }
    m = ComputeBlendedParent(t, valid, GetRelative() != 0);
    EvaluateSubControl(subControl, t, m, valid);
    m = FiniteTM(m);  // a product that overflowed is held at the largest floats
}

void ParentConstraint::SetValue(TimeValue t, void* val, int commit, GetSetMethod method)
{
    if (!subControl || !val)
        return;
    // Works on a copy, so the caller's packet keeps its own parent. The Sub-Control must see the
    // parent that GetValue evaluates it under, or the value set would not be the value read back.
    SetXFormPacket packet = *static_cast<SetXFormPacket*>(val);
    Interval iv = FOREVER;
    packet.tmParent = ComputeBlendedParent(t, iv, GetRelative() != 0);
    subControl->SetValue(t, &packet, commit, method);
}

void* ParentConstraint::GetInterface(ULONG id)
{
    if (id == I_KEYRUN)
        return static_cast<IKeyRun*>(this);
    return IParentConstraint::GetInterface(id);
}

// values is an array of count SetXFormPacket. Times must rise strictly: 0, 160, 160 is refused
// before anything is written. An empty run or a missing Sub-Control answers true without writing.
bool ParentConstraint::SetKeyRun(const TimeValue* times, const void* values, int count)
{
    if (count < 0 || (count > 0 && (!times || !values)))
        return false;
    for (int i = 1; i < count; ++i)
        if (times[i] <= times[i - 1])
            return false;
    if (count == 0 || !subControl)
        return true;
    // Every key's parent first: the targets do not depend on this node (a loop is refused), so the keys written
    // do not change them.
    const bool relative = GetRelative() != 0;
    std::vector<SetXFormPacket> packets(static_cast<const SetXFormPacket*>(values),
                                        static_cast<const SetXFormPacket*>(values) + count);
    for (int i = 0; i < count; ++i) {
        Interval iv = FOREVER;
        packets[static_cast<size_t>(i)].tmParent = ComputeBlendedParent(times[i], iv, relative);
    }
    // Animate mode is on until the function returns, so that the writes below set keys.
    OrvaneSDK::AnimateScope animate(true);
    // The bulk path is tried only for this controller class. If it is not offered or answers
    // false, the loop below writes the whole run key by key.
    if (subControl->ClassID() == RIGCONTROL_CLASS_ID)
        if (IKeyRun* run = GetKeyRunInterface(subControl); run && run->SetKeyRun(times, packets.data(), count))
            return true;
    for (int i = 0; i < count; ++i)
        subControl->SetValue(times[i], &packets[static_cast<size_t>(i)], 1, CTRL_ABSOLUTE);
    return true;
}

// ---------------------------------------------------------------- the rollup
ParentConstraintRollup::ParentConstraintRollup(ParentConstraint* owner, QWidget* parent)
    : MultiTargetRollup(owner, parent), ui(new Ui::ParentConstraintRollout)
{
    // The form has to exist before InitForm, which finds its widgets by object name.
    ui->setupUi(this);
    InitForm();
}

// Frees only the struct of widget pointers; the widgets themselves are children of the rollup and
// go with it.
ParentConstraintRollup::~ParentConstraintRollup() { delete ui; }
