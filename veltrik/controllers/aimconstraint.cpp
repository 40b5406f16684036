/*
 * Turns a node so that a chosen local axis points at a target node, and supplies the parameter
 * block, node validation, Motion-panel rollup and viewport line that go with it. An evaluation
 * enters through GetValue, which first settles cachedParent; ComputeAim then builds the align
 * frame and the aim quaternion from the kept block reads. Parameter edits come back through
 * NotifyRefChanged, which refreshes the enabled state of the rollup's node buttons. The constraint
 * and its rollup hold raw pointers to each other, and each one's destructor clears the other's
 * pointer.
 */
#include "controllers/aimconstraint.h"

#include "controllers/constraintcommon.h"
#include "holdervalidator.h"
#include "maths.h"
#include "qtutils.h"
#include "registry.h"
#include "stringtable.h"

#include "ui_AimConstraintRollout.h"

#include <orvane/box3.h>
#include <orvane/hold.h>
#include <orvane/iosave.h>
#include <orvane/node.h>
#include <orvane/nodetmkeeper.h>
#include <orvane/viewport.h>

#include <QCoreApplication>
#include <QStringList>

namespace {

// Save and Load share this id; changing it would leave the lock state of existing scene files
// unread.
constexpr USHORT kLockChunk = 0x0000;
constexpr int kViewLineColor = 36;

// ---------------------------------------------------------------- the descriptor
class AimConstraintClassDesc : public Veltrik::RegistryClassDesc {
public:
    AimConstraintClassDesc() : RegistryClassDesc(4) {}
    Animatable* Create(BOOL loading) override { return new AimConstraint(loading); }

    QWidget* CreateQtWidget(ReferenceMaker& owner, IParamBlock2& paramBlock, MapID, MSTR& rollupTitle, int&,
                            int&) override
    {
        auto* c = dynamic_cast<AimConstraint*>(&owner);
        if (!c || paramBlock.ID() != 0)
            return nullptr;
        auto* w = new AimConstraintRollup(c);
        // The raw pointer lets NotifyRefChanged and the constraint's destructor reach the rollup;
        // the rollup's own destructor takes it back.
        c->rollup = w;
        w->SetParamBlock(c, &paramBlock);
        Veltrik::AimLine::SetRollupTitle(rollupTitle, "AimConstraintRollout", "Aim Constraint");
        return w;
    }
};

// ---------------------------------------------------------------- the validator of target and align_node
class AimConstraintValidator : public PBValidator {
public:
    // Without the owner no loop test can be made, so this form refuses every value.
    BOOL Validate(PB2Value&) override { return FALSE; }
    BOOL Validate(PB2Value& v, ReferenceMaker* owner, ParamID id, int) override
    {
        if (id != AimConstraint::ac_target && id != AimConstraint::ac_align_node)
            return FALSE;
        // A null reference passes, since it clears the parameter; a non-null reference that is not
        // a node is refused.
        auto* node = dynamic_cast<INode*>(v.r);
        if (!node)
            return v.r ? FALSE : TRUE;
        auto* target = dynamic_cast<ReferenceTarget*>(owner);
        return Veltrik::AimLine::DependsOn(node, target) ? FALSE : TRUE;
    }
};

AimConstraintValidator& TheValidator()
{
    static AimConstraintValidator validator;
    return validator;
}

// target and align_node take no node while the constraint's node is out of the scene (Veltrik::HolderValidator):
// the constraint would come back naming a node that an undo took out of the scene meanwhile. Clearing either is
// taken at any time.
Veltrik::HolderValidator& NodeValidator()
{
    static Veltrik::HolderValidator validator(L"the constraint's node", &TheValidator(),
                                              Veltrik::HolderValidator::Clearing::Taken);
    return validator;
}

// Built on the first call, from static initialisation or a constructor, whichever comes first. Its
// initialiser calls GetAimConstraintDesc, so that function must not call back here: re-entering a
// static under construction is undefined behaviour.
ParamBlockDesc2& AimConstraintBlockDesc()
{
    static ParamBlockDesc2 desc(
        PBBuilder(0, L"params", 0, GetAimConstraintDesc(), P_AUTO_CONSTRUCT | P_AUTO_UI_QT)
            .RefNo(0)
            .Strings([](int id) { return GetString(static_cast<UINT>(id)); })
            .Param(AimConstraint::ac_target, L"target", TYPE_INODE, 0, 39)
            .Validator(&NodeValidator())
            .Param(AimConstraint::ac_use_target, L"use_target", TYPE_BOOL, P_RESET_DEFAULT, 399).Default(TRUE)
            .Param(AimConstraint::ac_aim_axis, L"aim_axis", TYPE_INT, P_RESET_DEFAULT, 50).Default(0).Range(0, 2)
            .Param(AimConstraint::ac_aim_axis_flip, L"aim_axis_flip", TYPE_BOOL, P_RESET_DEFAULT, 51).Default(FALSE)
            .Param(AimConstraint::ac_align_axis, L"align_axis", TYPE_INT, P_RESET_DEFAULT, 52).Default(0).Range(0, 2)
            .Param(AimConstraint::ac_align_axis_flip, L"align_axis_flip", TYPE_BOOL, P_RESET_DEFAULT, 53)
            .Default(FALSE)
            .Param(AimConstraint::ac_align, L"align", TYPE_INT, P_RESET_DEFAULT, 55).Default(1).Range(0, 2)
            .Param(AimConstraint::ac_align_node, L"align_node", TYPE_INODE, 0, 56)
            .Validator(&NodeValidator())
            .Param(AimConstraint::ac_viewline_length, L"viewline_length", TYPE_FLOAT, P_RESET_DEFAULT, 441)
            .Default(100.0f).Range(0.0f, 1.0e30f)
            .Param(AimConstraint::ac_viewline_length_abs, L"viewline_length_abs", TYPE_BOOL, P_RESET_DEFAULT, 53)
            .Default(TRUE));
    return desc;
}

// Builds the block descriptor during static initialisation, so it is there before the host first
// asks for the class.
struct RegisterDescriptors {
    RegisterDescriptors() { AimConstraintBlockDesc(); }
} registerDescriptors;

}  // namespace

ClassDesc2* GetAimConstraintDesc()
{
    static AimConstraintClassDesc desc;
    return &desc;
}

// ---------------------------------------------------------------- shared pieces
namespace Veltrik::AimLine {

// From (0,0,0) toward a target at (0,0,200) with length 50, the absolute line ends at (0,0,50) and
// the percent line at (0,0,100). When the answer is false, from and to are left as they came.
bool ViewLine(INode* node, INode* target, float length, bool absolute, TimeValue t, Point3& from, Point3& to)
{
    // Written as a negated comparison so that a NaN length is turned away along with zero and
    // negative ones.
    if (!node || !target || !(length > 0.0f))
        return false;
    from = node->GetNodeTM(t).GetTrans();
    const Point3 p1 = target->GetNodeTM(t).GetTrans();
    if (absolute)
        to = from + Normalize(p1 - from) * length;
    else
        to = from + (p1 - from) * length * 0.01f;
    return true;
}

int DrawViewLine(ViewExp* vpt, const Point3& from, const Point3& to)
{
    GraphicsWindow* gw = vpt ? vpt->getGW() : nullptr;
    if (!gw)
        return 0;
    // The end points are already in world space, so the identity replaces whatever transform the
    // window had.
    gw->setTransform(Matrix3());
    const COLORREF c = GetUIColor(kViewLineColor);
    // A COLORREF keeps red in its lowest byte: 0x000080FF gives red 1.0, green 128/255 and blue 0.
    gw->setColor(LINE_COLOR, static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                 static_cast<float>((c >> 16) & 0xFF) / 255.0f);
    const Point3 pts[2] = {from, to};
    gw->polyline(2, pts, nullptr, FALSE, nullptr);
    return 1;
}

bool DependsOn(INode* node, ReferenceTarget* owner)
{
    if (!node || !owner)
        return false;
    // The constrained node itself is answered directly, without sending a message.
    if (static_cast<ReferenceTarget*>(node) == owner)
        return true;
    // The test message travels from owner to its dependents, and the closing call tells whether it
    // reached node. The three calls belong together in this order; a return between them would
    // leave the test open.
    node->BeginDependencyTest();
    owner->NotifyDependents(FOREVER, 0, REFMSG_TEST_DEPENDENCY);
    return node->EndDependencyTest() != FALSE;
}

void SetRollupTitle(MSTR& title, const char* context, const char* text)
{
    title = QCoreApplication::translate(context, text).toStdWString();
}

}  // namespace Veltrik::AimLine

// ---------------------------------------------------------------- construction
AimConstraint::AimConstraint(BOOL loading)
{
    AimConstraintBlockDesc();
    // While loading or cloning, pblock stays null until the reference is set, which is why the
    // methods here test it.
    if (loading)
        return;
    // Making the block is part of construction, so it must not leave an undo record of its own.
    OrvaneSDK::HoldSuspend noUndo;
    GetAimConstraintDesc()->MakeAutoParamBlocks(this);
}

AimConstraint::~AimConstraint()
{
    // Done first, because a rollup that outlives the constraint would otherwise write through a
    // dangling owner in its destructor.
    if (rollup)
        rollup->DetachOwner();
    // Has to run in this destructor: once it ends, virtual calls no longer reach this class's
    // SetReference.
    DeleteAllRefsFromMe();
}

void AimConstraint::GetClassName(WStr& s)
{
    const MCHAR* name = GetString(105);
    s = name ? name : L"Aim Constraint";
}

void* AimConstraint::GetInterface(ULONG id)
{
    // The caller receives a bare void*, so the cast must yield the address of the ILockedTrackImp
    // base, which can differ from this.
    if (id == I_LOCKED)
        return static_cast<ILockedTrackImp*>(this);
    return Control::GetInterface(id);
}

Animatable* AimConstraint::SubAnim(int) { return pblock; }

WStr AimConstraint::SubAnimName(int)
{
    const MCHAR* s = GetString(42);
    return s ? WStr(s) : WStr(L"Parameters");
}

IParamBlock2* AimConstraint::GetParamBlockByID(BlockID id)
{
    return pblock && pblock->ID() == id ? pblock : nullptr;
}

RefTargetHandle AimConstraint::GetReference(int) { return pblock; }

void AimConstraint::SetReference(int, RefTargetHandle rtarg) { pblock = dynamic_cast<IParamBlock2*>(rtarg); }

// ---------------------------------------------------------------- files
IOResult AimConstraint::Save(ISave* isave)
{
    return Veltrik::Constraints::SaveLockByte(isave, kLockChunk, mLocked);
}

IOResult AimConstraint::Load(ILoad* iload)
{
    return Veltrik::Constraints::LoadLockByteOnly(iload, kLockChunk, mLocked);
}

// Only use_target and align decide which buttons are enabled, so other parameter changes leave the
// rollup alone.
RefResult AimConstraint::NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID&, RefMessage message,
                                          BOOL)
{
    if (message == REFMSG_CHANGE && hTarget && hTarget == pblock && rollup) {
        const ParamID id = pblock->LastNotifyParamID();
        if (id == ac_use_target || id == ac_align)
            RefreshRollup(Veltrik::CurrentUITime());
    }
    return REF_SUCCEED;
}

RefTargetHandle AimConstraint::Clone(RemapDir& remap)
{
    // Built as if loading, so that no default block is made only to be replaced by the cloned one.
    // The clone's cachedParent starts fresh and is filled by its own evaluations.
    auto* c = new AimConstraint(TRUE);
    c->ReplaceReference(0, remap.CloneRef(pblock));
    BaseClone(this, c, remap);
    return c;
}

// ---------------------------------------------------------------- evaluation
const AimConstraint::AimReads& AimConstraint::Reads()
{
    // The lambda takes the parameters again only after the block changed. A parameter newly used
    // by ComputeAim must be added here too, or its kept value would go stale.
    reads.block.Update(pblock, [this] {
        reads.target.Take(pblock, ac_target);
        reads.alignNode.Take(pblock, ac_align_node);
        reads.useTarget.Take(pblock, ac_use_target);
        reads.align.Take(pblock, ac_align);
        reads.alignAxis.Take(pblock, ac_align_axis);
        reads.alignFlip.Take(pblock, ac_align_axis_flip);
        reads.aimAxis.Take(pblock, ac_aim_axis);
        reads.aimFlip.Take(pblock, ac_aim_axis_flip);
    });
    return reads;
}

// Example with align Parent and unflipped X: for an unrotated parent at (10,0,0) and a target at
// (10,5,0), d becomes (0,5,0) and the swing is a quarter turn from X to Y. The interval passed in
// valid goes to the target and align node reads, so it is narrowed only by nodes that take part.
Quat AimConstraint::ComputeAim(TimeValue t, const Matrix3& parent, Matrix3& frame, Interval& valid)
{
    Quat q;
    frame = parent;
    if (!pblock)
        return q;
    const AimReads& r = Reads();
    INode* target = r.target.Value(pblock, 0, nullptr);
    INode* alignNode = r.alignNode.Value(pblock, 0, nullptr);
    const bool useTarget = r.useTarget.Value(pblock, 0, 0) != 0;
    const int align = r.align.Value(pblock, 0, 0);

    // The align frame: the parent's axes stay; otherwise the world's or the align node's axes, at the same place.
    // The target is taken into the parent's frame once, then turned back through each rotation put ahead of it (the
    // inverse of a rotation is its transpose), rather than inverting the frame again.
    const Matrix3 toParent = Inverse(frame);
    // Dotting with the rows multiplies by the transpose. For rows (0,1,0), (-1,0,0), (0,0,1) the
    // vector (0,5,0) becomes (5,0,0). This holds only for pure rotations.
    auto turnBack = [](const Point3& v, const Matrix3& rotation) {
        return Point3(DotProd(v, rotation.GetRow(0)), DotProd(v, rotation.GetRow(1)), DotProd(v, rotation.GetRow(2)));
    };
    Matrix3 alignTurn;
    if (align != kAlignParent) {
        // Node mode without an align node falls back to the world's axes.
        const Matrix3 a = align == kAlignNode && alignNode ? alignNode->GetNodeTM(t, &valid) * toParent : toParent;
        // The trip through a quaternion keeps only the rotation, so frame keeps its position below
        // and turnBack may use the transpose.
        alignTurn = QuatToTM(OrthoMatrixToQuat(a));
        frame = alignTurn * frame;
    }

    if (target && useTarget) {
        Point3 d = target->GetNodeTM(t, &valid).GetTrans() * toParent;
        if (align != kAlignParent)
            d = turnBack(d, alignTurn);
        const int alignAxis = r.alignAxis.Value(pblock, 0, 0);
        const int alignFlip = r.alignFlip.Value(pblock, 0, 0);
        if (alignAxis != 0 || alignFlip) {  // X unflipped is the identity
            // The frame and d must turn together; otherwise the aim would be measured in axes the
            // result no longer uses.
            const Matrix3 axisTurn = AlignXToAxisTM(alignAxis, alignFlip);
            frame = axisTurn * frame;
            d = turnBack(d, axisTurn);
        }
        q = AxisAlignQuat(r.aimAxis.Value(pblock, 0, 0), r.aimFlip.Value(pblock, 0, 0)) *
            QuatFromDirection(d);
    }
    return q;
}

namespace {

// The node whose transform controller holds c, climbing the transform and rotation controllers that hold it (a
// transform's rotation track, a rotation list's entry); null when none.
INode* HoldingNode(ReferenceTarget* c, int depth = 0)
{
    // Bounds the climb: the constraint is depth 0, so at most eight controllers above it are
    // searched.
    if (depth > 8)
        return nullptr;
    DependentIterator it(c);
    while (ReferenceMaker* rm = it.Next()) {
        if (auto* node = dynamic_cast<INode*>(rm)) {
            // A node can depend on c for other reasons; only one that has c as its transform
            // controller counts, and the others are not climbed further.
            if (node->GetTMController() == c)
                return node;
            continue;
        }
        const SClass_ID sc = rm->SuperClassID();
        if ((sc == CTRL_MATRIX3_CLASS_ID || sc == CTRL_ROTATION_CLASS_ID) && rm->IsRefTarget())
            if (INode* node = HoldingNode(static_cast<ReferenceTarget*>(rm), depth + 1))
                return node;
    }
    return nullptr;
}

}  // namespace

void AimConstraint::RefreshParent(TimeValue t)
{
    INode* node = HoldingNode(this);
    if (!node)
        return;
    // The matrix GetNodeTM returns is dropped: what matters is the relative GetValue it sets off,
    // which writes cachedParent.
    if (!GetNodeTMKeeper()) {
        // A node whose transform is not kept at t evaluates it, which passes the parent through the relative
        // GetValue; a kept one was made by such an evaluation. During the node's own evaluation it answers at once.
        node->GetNodeTM(t);
        return;
    }
    // A keeper of many times answers without evaluating: the node's transform controller evaluates here, once.
    Control* tm = node->GetTMController();
    // The evaluation below can lead back to an absolute GetValue on this constraint, and the flag
    // stops that from recursing.
    if (!tm || refreshingParent)
        return;
    refreshingParent = true;
    Matrix3 m = node->GetParentTM(t);
    // A scratch interval, so this side evaluation does not narrow the caller's validity.
    Interval iv = FOREVER;
    tm->GetValue(t, &m, iv, CTRL_RELATIVE);
    refreshingParent = false;
}

void AimConstraint::GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method)
{
    if (!pblock || !val)
        return;
    // On a relative call val arrives holding the parent matrix; it is kept for later absolute
    // reads before being overwritten below.
    if (method == CTRL_RELATIVE)
        cachedParent = *static_cast<Matrix3*>(val);
    else
        RefreshParent(t);
    Matrix3 frame;
    const Quat q = ComputeAim(t, cachedParent, frame, valid);
    if (method == CTRL_RELATIVE)
        *static_cast<Matrix3*>(val) = QuatToTM(q) * frame;
    else
        *static_cast<Quat*>(val) = q;
}

// ---------------------------------------------------------------- the view line
int AimConstraint::Display(TimeValue t, INode* inode, ViewExp* vpt, int)
{
    // The parameters are not animatable, so reading them at time 0 holds for every t.
    if (!pblock || !pblock->GetInt(ac_use_target, 0))
        return 0;
    Point3 from, to;
    if (!Veltrik::AimLine::ViewLine(inode, pblock->GetINode(ac_target, 0), pblock->GetFloat(ac_viewline_length, 0),
                                    pblock->GetInt(ac_viewline_length_abs, 0) != 0, t, from, to))
        return 0;
    return Veltrik::AimLine::DrawViewLine(vpt, from, to);
}

// Uses the same conditions and end points as Display; if the two diverged, the drawn line could
// fall outside the reported box.
void AimConstraint::GetWorldBoundBox(TimeValue t, INode* inode, ViewExp*, Box3& box)
{
    if (!pblock || !pblock->GetInt(ac_use_target, 0))
        return;
    Point3 from, to;
    if (!Veltrik::AimLine::ViewLine(inode, pblock->GetINode(ac_target, 0), pblock->GetFloat(ac_viewline_length, 0),
                                    pblock->GetInt(ac_viewline_length_abs, 0) != 0, t, from, to))
        return;
    box += from;
    box += to;
}

// ---------------------------------------------------------------- the Motion panel
void AimConstraint::BeginEditParams(IObjParam* newIp, ULONG flags, Animatable* prev)
{
    if (!GetLocked(true))
        Veltrik::Constraints::OpenMotionRollups(GetAimConstraintDesc(), this, ip, newIp, flags, prev);
}

// Unlike BeginEditParams this does not look at the lock, so rollups opened before locking still
// close.
void AimConstraint::EndEditParams(IObjParam* endIp, ULONG flags, Animatable* next)
{
    if (Veltrik::Constraints::CloseMotionRollups(GetAimConstraintDesc(), this, ip, endIp, flags, next))
        rollup = nullptr;
}

void AimConstraint::RefreshRollup(TimeValue t)
{
    if (rollup)
        rollup->RefreshEnabled(t);
}

// ---------------------------------------------------------------- the rollup
AimConstraintRollup::AimConstraintRollup(AimConstraint* o, QWidget* parent)
    : QOrvaneParamBlockWidget(parent), ui(new Ui::AimConstraintRollout), owner(o)
{
    ui->setupUi(this);
    const char* ctx = "AimConstraintRollout";
    // The entries follow AlignType's order, 0 World, 1 Parent, 2 Node, so an entry's position
    // equals the value of align.
    FillComboBox(ui->align,
                 QStringList{QCoreApplication::translate(ctx, "World"), QCoreApplication::translate(ctx, "Parent"),
                             QCoreApplication::translate(ctx, "Node")},
                 1);
    SetupAxisButtons(ui->aim_axis, ui->aim_axis_x, ui->aim_axis_y, ui->aim_axis_z);
    SetupAxisButtons(ui->align_axis, ui->align_axis_x, ui->align_axis_y, ui->align_axis_z);
    SetupRolloutWidgets(this);
}

AimConstraintRollup::~AimConstraintRollup()
{
    // The owner may already point to a newer rollup made by CreateQtWidget, and that pointer must
    // survive.
    if (owner && owner->rollup == this)
        owner->rollup = nullptr;
    // Frees only the form structure; the widgets are children of this one and Qt deletes them.
    delete ui;
}

void AimConstraintRollup::SetParamBlock(ReferenceMaker* o, IParamBlock2* pb)
{
    // Set before the base call, so that a refresh made during binding already finds the new owner.
    // An owner of another class gives null, which RefreshEnabled tolerates.
    owner = dynamic_cast<AimConstraint*>(o);
    QOrvaneParamBlockWidget::SetParamBlock(o, pb);
    if (ui && pb) {
        AttachNodeParamContextMenu(ui->target, pb, AimConstraint::ac_target, 0);
        AttachNodeParamContextMenu(ui->align_node, pb, AimConstraint::ac_align_node, 0);
    }
    RefreshEnabled(Veltrik::CurrentUITime());
}

void AimConstraintRollup::UpdateUI(TimeValue t)
{
    QOrvaneParamBlockWidget::UpdateUI(t);
    RefreshEnabled(t);
}

void AimConstraintRollup::UpdateParameterUI(TimeValue t, ParamID paramId, int)
{
    if (paramId == AimConstraint::ac_use_target || paramId == AimConstraint::ac_align)
        RefreshEnabled(t);
}

void AimConstraintRollup::RefreshEnabled(TimeValue t)
{
    // The owner is null after DetachOwner, and its block is null until the reference is set.
    if (!owner || !owner->pblock || !ui)
        return;
    ui->target->setEnabled(owner->pblock->GetInt(AimConstraint::ac_use_target, t) != 0);
    ui->align_node->setEnabled(owner->pblock->GetInt(AimConstraint::ac_align, t) == AimConstraint::kAlignNode);
}
