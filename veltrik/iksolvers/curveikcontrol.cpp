// The per-joint control of a curve IK chain: descriptor, block, references, the value read from the chain with the
// kept controller on top, edits handed to the kept controller, the gimbal proxy and the rollup.
#include "iksolvers/curveikcontrol.h"
#include "iksolvers/curveikchain.h"

#include "controllers/constraintcommon.h"
#include "gimbalproxy.h"
#include "maths.h"
#include "nodehelpers.h"
#include "qtutils.h"
#include "registry.h"
#include "stringtable.h"

#include <orvane/iosave.h>
#include <orvane/node.h>
#include <orvane/spinbox.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Save writes this id and Load looks for it. Under a changed id, the lock state in existing scenes
// would be passed over as an unknown chunk.
constexpr USHORT kLockChunk = 0x0000;

// GetString can answer null, so the literal stands in and a title or track name is never built
// from a null pointer.
WStr Str(UINT id, const MCHAR* fallback)
{
    const MCHAR* s = GetString(id);
    return WStr(s ? s : fallback);
}

class CurveIKControlClassDesc : public Veltrik::RegistryClassDesc {
public:
    CurveIKControlClassDesc() : RegistryClassDesc(13) {}
    Animatable* Create(BOOL loading) override { return new CurveIKControl(loading); }

    QWidget* CreateQtWidget(ReferenceMaker& owner, IParamBlock2& paramBlock, MapID, MSTR& rollupTitle, int&,
                            int&) override
    {
        // Only block 0 of a CurveIKControl gets the rollup; any other owner or block gets no
        // widget. SetParamBlock then links rollup and control both ways.
        auto* control = dynamic_cast<CurveIKControl*>(&owner);
        if (!control || paramBlock.ID() != 0)
            return nullptr;
        auto* r = new CurveIKControlRollup();
        r->SetParamBlock(control, &paramBlock);
        rollupTitle = Str(116, L"Curve Constraint");
        return r;
    }
};

// Built on the first call and shared by every control. Both percent entries hold fractions, so the
// squash default of 1.0 shows as 100 %.
ParamBlockDesc2& CurveIKControlBlockDesc()
{
    using C = CurveIKControl;
    static ParamBlockDesc2 desc(
        PBBuilder(0, L"params", 0, GetCurveIKControlDesc(), P_AUTO_CONSTRUCT | P_AUTO_UI_QT)
            .RefNo(C::kRefParams)
            .Strings([](int id) { return GetString(static_cast<UINT>(id)); })
            .Param(C::cc_curveikchain_node, L"curveikchain_node", TYPE_INODE, P_READ_ONLY, 158)
            .Param(C::cc_index, L"index", TYPE_INDEX, P_READ_ONLY, 266).Default(0)
            .Param(C::cc_percent, L"percent", TYPE_PCNT_FRAC, P_ANIMATABLE | P_RESET_DEFAULT, 31)
            .Default(0.0f).Range(-1000000.0f, 1000000.0f)
            .Param(C::cc_squash, L"squash", TYPE_PCNT_FRAC, P_ANIMATABLE | P_RESET_DEFAULT, 102)
            .Default(1.0f).Range(-1000000.0f, 1000000.0f));
    return desc;
}

// Builds the block descriptor during static initialization, ahead of the first control. Both
// descriptors are function-local statics, so whichever caller comes first constructs them.
struct RegisterDescriptors {
    RegisterDescriptors() { CurveIKControlBlockDesc(); }
} registerDescriptors;

// Finds whether a scene node whose transform controller is the control depends on it.
class NodeUserProc : public DependentEnumProc {
public:
    explicit NodeUserProc(Control* c) : control(c) {}
    int proc(ReferenceMaker* rmaker) override
    {
        auto* n = dynamic_cast<INode*>(rmaker);
        if (n && n->GetTMController() == control) {
            found = n;
            return DEP_ENUM_HALT;
        }
        // Goes no further up from a maker that does not match, so nodes that depend on the control
        // only through something else are not searched.
        return DEP_ENUM_SKIP;
    }
    Control* control;
    INode* found = nullptr;
};

}  // namespace

ClassDesc2* GetCurveIKControlDesc()
{
    static CurveIKControlClassDesc desc;
    return &desc;
}

// Class id and superclass id together identify the class; the cast comes only after both match.
// Null and foreign controllers answer null.
CurveIKControl* AsCurveIKControl(Animatable* anim)
{
    if (!anim || anim->ClassID() != CURVEIKCONTROL_CLASS_ID || anim->SuperClassID() != CTRL_MATRIX3_CLASS_ID)
        return nullptr;
    return dynamic_cast<CurveIKControl*>(anim);
}

CurveIKControl* GetCurveIKControlOfNode(INode* node) { return node ? AsCurveIKControl(node->GetTMController()) : nullptr; }

// ================================================================ construction
CurveIKControl::CurveIKControl(BOOL loading)
{
    CurveIKControlBlockDesc();
    // When loading, the block and the kept controller come from the file as references, so none
    // are made here.
    if (!loading) {
        GetCurveIKControlDesc()->MakeAutoParamBlocks(this);
        ReplaceReference(kRefSubControl, NewDefaultMatrix3Controller());
    }
}

CurveIKControl::~CurveIKControl()
{
    // The rollup can outlive the control. Clearing its owner keeps the rollup's destructor from
    // writing into a deleted control.
    if (rollup)
        rollup->owner = nullptr;
    rollup = nullptr;
    DeleteAllRefsFromMe();
}

void CurveIKControl::GetClassName(WStr& s) { s = Str(146, L"CurveIK Control"); }

void* CurveIKControl::GetInterface(ULONG id)
{
    // The cast picks the ILockedTrackImp base before the pointer becomes void*; the caller casts
    // straight back to that type and would otherwise get a wrong address.
    if (id == I_LOCKED)
        return static_cast<ILockedTrackImp*>(this);
    return Control::GetInterface(id);
}

WStr CurveIKControl::SubAnimName(int i)
{
    switch (i) {
    case kRefParams:
        return Str(42, L"Parameters");
    case kRefSubControl:
        return Str(159, L"FK Sub-Control");
    default:
        return WStr();
    }
}

// Only the kept controller can be replaced, and only by a matrix controller. A null control passes
// the check and empties the slot, after which GetValue gives the chain's matrix alone. The second
// message tells track displays that the tree below this control changed.
BOOL CurveIKControl::AssignController(Animatable* control, int subAnim)
{
    if (subAnim != kRefSubControl)
        return FALSE;
    auto* c = dynamic_cast<Control*>(control);
    if (control && (!c || c->SuperClassID() != CTRL_MATRIX3_CLASS_ID))
        return FALSE;
    if (ReplaceReference(kRefSubControl, c) != REF_SUCCEED)
        return FALSE;
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    NotifyDependents(FOREVER, 0, REFMSG_SUBANIM_STRUCTURE_CHANGED);
    return TRUE;
}

IParamBlock2* CurveIKControl::GetParamBlockByID(BlockID id) { return pblock && pblock->ID() == id ? pblock : nullptr; }

RefTargetHandle CurveIKControl::GetReference(int i)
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

// Storage only, called by the reference system. Changes go through ReplaceReference, which also
// registers the dependency; a target of the wrong type is stored as null.
void CurveIKControl::SetReference(int i, RefTargetHandle rtarg)
{
    if (i == kRefParams)
        pblock = dynamic_cast<IParamBlock2*>(rtarg);
    else if (i == kRefSubControl)
        subControl = dynamic_cast<Control*>(rtarg);
}

RefResult CurveIKControl::NotifyRefChanged(const Interval&, RefTargetHandle, PartID& partID, RefMessage message, BOOL)
{
    // Whatever changed in the block or the kept controller, dependents see it as a transform
    // change. No kept read needs clearing here, because KeepReads notices a changed block by
    // itself.
    if (message == REFMSG_CHANGE)
        partID = PART_TM;
    return REF_SUCCEED;
}

void CurveIKControl::RefAdded(RefMakerHandle rm)
{
    auto* n = dynamic_cast<INode*>(rm);
    // A node may refer to this control for other reasons; only one that uses it as its transform
    // controller is remembered, for the bone test in SetValue.
    if (n && n->SuperClassID() == BASENODE_CLASS_ID && n->GetTMController() == this)
        node = n;
}

void CurveIKControl::RefDeleted()
{
    // The call does not say which reference went, so the dependents are searched, and `node` is
    // cleared only when no node has this as its transform controller.
    NodeUserProc proc(this);
    DoEnumDependents(&proc);
    if (!proc.found)
        node = nullptr;
}

IOResult CurveIKControl::Save(ISave* isave)
{
    return Veltrik::Constraints::SaveLockByte(isave, kLockChunk, mLocked);
}

IOResult CurveIKControl::Load(ILoad* iload)
{
    IOResult res;
    while ((res = iload->OpenChunk()) == IO_OK) {
        const USHORT id = iload->CurChunkID();
        // Chunks with other ids are closed unread, so they do not stop the load. IO_END is the
        // normal way out of the loop and is turned into IO_OK at the end.
        if (id == kLockChunk) {
            res = Veltrik::Constraints::ReadLockByte(iload, mLocked);
            if (res != IO_OK)
                return res;
        }
        res = iload->CloseChunk();
        if (res != IO_OK)
            return res;
    }
    return res == IO_END ? IO_OK : res;
}

// The clone keeps a copy of the kept controller, not a fresh default one.
RefTargetHandle CurveIKControl::Clone(RemapDir& remap)
{
    // The constructor makes a default block and kept controller, which the next two lines replace
    // with the copies. `node` is not copied: RefAdded sets it when a node takes the clone.
    auto* c = new CurveIKControl(FALSE);
    c->ReplaceReference(kRefParams, remap.CloneRef(pblock));
    c->ReplaceReference(kRefSubControl, subControl ? remap.CloneRef(subControl) : nullptr);
    c->mLocked = mLocked;
    BaseClone(this, c, remap);
    return c;
}

// The replaced controller becomes the kept controller, as it stands.
void CurveIKControl::Copy(Control* from)
{
    // Taking itself as kept controller would make the control refer to itself, so that case is
    // refused.
    if (!from || from == this || ReplaceReference(kRefSubControl, from) != REF_SUCCEED)
        return;
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    NotifyDependents(FOREVER, 0, REFMSG_SUBANIM_STRUCTURE_CHANGED);
}

// The position, rotation and scale tracks offered are those of the kept controller, since the
// chain's matrix is computed and has no tracks to edit here.
Control* CurveIKControl::GetPositionController() { return subControl ? subControl->GetPositionController() : nullptr; }
Control* CurveIKControl::GetScaleController() { return subControl ? subControl->GetScaleController() : nullptr; }

Control* CurveIKControl::GetRotationController()
{
    if (IsGimbalProxyRequested()) {
        Interface* ip = GetCOREInterface();
        // Asks for the plain rotation controller, so that a proxy is not built around another
        // proxy. cachedTM is the matrix of the latest GetChainTM call and serves as the space the
        // kept rotation turns in.
        Control* r = subControl ? GetRotationControllerNoProxy(subControl) : nullptr;
        return GetGimbalRotationProxy(cachedTM, r, false, ip ? ip->GetTime() : 0);
    }
    return subControl ? subControl->GetRotationController() : nullptr;
}

BOOL CurveIKControl::SetPositionController(Control* c)
{
    return subControl ? subControl->SetPositionController(c) : FALSE;
}
BOOL CurveIKControl::SetRotationController(Control* c)
{
    return subControl ? subControl->SetRotationController(c) : FALSE;
}
BOOL CurveIKControl::SetScaleController(Control* c) { return subControl ? subControl->SetScaleController(c) : FALSE; }

// The chain's joint matrix overwrites the incoming one and then acts as the parent of the kept
// controller. With an unrotated, unscaled joint at x = 10 and a kept offset of 3, the node lands
// at x = 13. If no chain is found, the incoming matrix stays and the kept controller works on it
// as on an ordinary node. Both steps narrow `valid`.
void CurveIKControl::GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method)
{
    if (!pblock || !val)
        return;
    auto* m = static_cast<Matrix3*>(val);
    GetChainTM(t, m, &valid);
    if (subControl && subControl->SuperClassID() == CTRL_MATRIX3_CLASS_ID)
        subControl->GetValue(t, m, valid, method);
}

void CurveIKControl::SetValue(TimeValue t, void* val, int commit, GetSetMethod method)
{
    if (!val || GetLocked(true))
        return;
    if (node && node->GetBoneNodeOnOff())
        return;
    // A relative move with a point or tangent node selected already reaches the joint through the
    // curve; passing it on as well would move the joint twice.
    if (method == CTRL_RELATIVE) {
        CurveIKChain* chain = GetCurveIKChain();
        if (chain && chain->IsAnyPointSelected())
            return;
    }
    // The packet's parent is swapped for the chain's matrix, the same parent GetValue applies, so
    // the kept controller works out its offset from the joint's place on the curve. Without a
    // chain the packet keeps its own parent. The validity in `iv` is not needed for an edit.
    auto* packet = static_cast<SetXFormPacket*>(val);
    Interval iv = FOREVER;
    GetChainTM(t, &packet->tmParent, &iv);
    if (subControl && subControl->SuperClassID() == CTRL_MATRIX3_CLASS_ID)
        subControl->SetValue(t, packet, commit, method);
}

void CurveIKControl::BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev)
{
    if (GetLocked(true))
        return;
    // The control's own rollup appears only in the motion panel; the kept controller gets the call
    // for every panel and decides for itself.
    if (flags & BEGIN_EDIT_MOTION) {
        editInterface = ip;
        GetCurveIKControlDesc()->BeginEditParams(ip, this, flags, prev);
    }
    if (subControl)
        subControl->BeginEditParams(ip, flags, prev);
}

void CurveIKControl::EndEditParams(IObjParam* ip, ULONG flags, Animatable* next)
{
    // The control's own panel is taken down only when the next object is not of this class. There
    // is no lock test, so a panel opened before the control was locked still closes.
    if (!(next && next->ClassID() == ClassID())) {
        GetCurveIKControlDesc()->EndEditParams(ip, this, flags | END_EDIT_REMOVEUI, next);
        editInterface = nullptr;
        rollup = nullptr;
    }
    if (subControl)
        subControl->EndEditParams(ip, flags, next);
}

// ================================================================ own operations
CurveIKChain* CurveIKControl::GetCurveIKChain()
{
    if (!pblock)
        return nullptr;
    KeepReads();
    // The chain is looked up through the node's present transform controller. Once that node has
    // another controller, the answer is null and the joint follows its kept controller alone.
    INode* n = keptChainNode.Value(pblock, 0, nullptr);
    return n ? AsCurveIKChain(n->GetTMController()) : nullptr;
}

// Takes the four entries again only after the block has changed, so it must run before any kept
// value is used. A further parameter that is read this way has to be taken here too.
void CurveIKControl::KeepReads()
{
    reads.Update(pblock, [&] {
        keptChainNode.Take(pblock, cc_curveikchain_node);
        keptIndex.Take(pblock, cc_index);
        keptPercent.Take(pblock, cc_percent);
        keptSquash.Take(pblock, cc_squash);
    });
}

// Answers false and leaves `out` untouched when there is no block or chain; GetValue and SetValue
// rely on this to keep the matrix they were given. GetJointTM brings the chain up to date for t,
// and an index outside its joints gives identity.
bool CurveIKControl::GetChainTM(TimeValue t, Matrix3* out, Interval* valid)
{
    if (!pblock)
        return false;
    CurveIKChain* chain = GetCurveIKChain();
    if (!chain)
        return false;
    Interval iv = FOREVER;
    cachedTM = chain->GetJointTM(GetIndex(), t, valid ? *valid : iv);
    if (out)
        *out = cachedTM;
    return true;
}

float CurveIKControl::GetPercent(TimeValue t, Interval& valid)
{
    float v = 0.0f;
    if (pblock) {
        KeepReads();
        keptPercent.Get(pblock, t, v, valid);
    }
    return v;
}

// The chain multiplies this by its own squash: 0.5 here and 2.0 there give 1.0. The 1.0 default
// lives in the block, so without a block the answer is 0.
float CurveIKControl::GetSquash(TimeValue t, Interval& valid)
{
    float v = 0.0f;
    if (pblock) {
        KeepReads();
        keptSquash.Get(pblock, t, v, valid);
    }
    return v;
}

void CurveIKControl::SetChainNode(ReferenceTarget* chain)
{
    if (!pblock)
        return;
    // Callers pass the controller, but the block stores the node carrying it, which is what
    // GetCurveIKChain starts from. Null clears the link.
    INode* n = chain ? FindNodeOfTMController(dynamic_cast<Control*>(chain)) : nullptr;
    pblock->SetValue(cc_curveikchain_node, 0, n);
}

// The index is the joint's 0-based place in the chain's `joints` table and must follow any reorder
// there, or the node would take another joint's matrix.
void CurveIKControl::SetIndex(int i)
{
    if (pblock)
        pblock->SetValue(cc_index, 0, i);
}

int CurveIKControl::GetIndex()
{
    if (!pblock)
        return 0;
    KeepReads();
    return keptIndex.Value(pblock, 0, 0);
}

// ================================================================ rollup
CurveIKControlRollup::CurveIKControlRollup(QWidget* parent) : QOrvaneParamBlockWidget(parent)
{
    setObjectName(QStringLiteral("CurveIKControlRollout"));
    resize(198, 65);
    setWindowTitle(QStringLiteral("CurveIK Control"));
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* v = new QVBoxLayout(this);
    v->setObjectName(QStringLiteral("verticalLayout"));
    struct RowDef {
        const char* layout;
        const char* label;
        const char* text;
        const char* spin;
    };
    // The last name in each row becomes the spin box's object name and must equal the block's
    // parameter name, because the automatic Qt interface binds widgets to parameters by name.
    const RowDef rows[] = {{"horizontalLayoutPercent", "lblPercent", "Percent:", "percent"},
                           {"horizontalLayoutSquash", "lblSquash", "Squash:", "squash"}};
    for (const RowDef& r : rows) {
        auto* h = new QHBoxLayout();
        h->setObjectName(QString::fromLatin1(r.layout));
        auto* l = new QLabel(tr(r.text), this);
        l->setObjectName(QString::fromLatin1(r.label));
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        auto* s = new OrvaneSDK::QorvaneDoubleSpinBox(this);
        s->setObjectName(QString::fromLatin1(r.spin));
        s->setRange(-1000000.0, 1000000.0);
        s->setSuffix(QStringLiteral("%"));
        s->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        h->addWidget(l);
        h->addWidget(s);
        v->addLayout(h);
    }
    SetupRolloutWidgets(this);
}

CurveIKControlRollup::~CurveIKControlRollup()
{
    // Clears the control's pointer only if it still names this rollup; another may have taken its
    // place. A control deleted earlier has already set `owner` to null.
    if (owner && owner->rollup == this)
        owner->rollup = nullptr;
}

void CurveIKControlRollup::SetParamBlock(ReferenceMaker* o, IParamBlock2* paramBlock)
{
    // The back pointer is set before the base class binds the block. An owner of another type
    // leaves `owner` null, and the destructor then has nothing to clear.
    owner = dynamic_cast<CurveIKControl*>(o);
    if (owner)
        owner->rollup = this;
    QOrvaneParamBlockWidget::SetParamBlock(o, paramBlock);
}
