/*
 * Turns a parent's world matrix toward a target node and puts the owned Sub-Control's transform
 * into the result. GetValue, SetValue and the gimbal callback all go through ApplyRotationSpace,
 * so edits are taken in the same frame the value is built in. That step leaves its input in
 * storedInput and its result in storedFrame. The target accessor computes the initial offset from
 * storedFrame, so a capture reflects the last evaluation or edit rather than a new one. Controller
 * and rollup point at each other, and each clears the other's pointer when it goes.
 */
#include "controllers/rotationspace.h"

#include "controllers/aimconstraint.h"
#include "controllers/constraintcommon.h"
#include "gimbalproxy.h"
#include "holdervalidator.h"
#include "maths.h"
#include "qtutils.h"
#include "registry.h"
#include "stringtable.h"

#include "ui_RotationSpaceRollout.h"

#include <orvane/hold.h>
#include <orvane/iosave.h>
#include <orvane/node.h>

namespace {

using namespace Veltrik::Constraints;

// ---------------------------------------------------------------- the descriptor
class RotationSpaceClassDesc : public Veltrik::RegistryClassDesc {
public:
    RotationSpaceClassDesc() : RegistryClassDesc(34) {}
    Animatable* Create(BOOL loading) override { return new RotationSpace(loading); }

    QWidget* CreateQtWidget(ReferenceMaker& owner, IParamBlock2& paramBlock, MapID, MSTR& rollupTitle, int&,
                            int&) override
    {
        auto* c = dynamic_cast<RotationSpace*>(&owner);
        // The rollup keeps a typed pointer to its owner, so another class of owner, or a block
        // other than 0, gets no widget.
        if (!c || paramBlock.ID() != 0)
            return nullptr;
        auto* w = new RotationSpaceRollup(c);
        c->rollup = w;
        w->SetParamBlock(c, &paramBlock);
        Veltrik::AimLine::SetRollupTitle(rollupTitle, "RotationSpaceRollout", "Rotation Space");
        return w;
    }
};

// ---------------------------------------------------------------- accessor and validator of target
// Choosing a target captures the rotation between the present frame and the target, so that keeping the initial
// offset leaves the node's orientation where it was. Undo and redo put the offset back through its own record.
class RotationSpaceAccessor : public PBAccessor {
public:
    void Set(PB2Value&, ReferenceMaker* owner, ParamID id, int, TimeValue t) override
    {
        if (!owner)
            return;
        auto* c = dynamic_cast<RotationSpace*>(owner);
        if (c && c->pblock && id == RotationSpace::rs_target && !theHold.RestoreOrRedoing()) {
            INode* target = c->pblock->GetINode(RotationSpace::rs_target, t);
            const Matrix3 tm = target ? target->GetNodeTM(t) : Matrix3();
            // Offset times target must give storedFrame back, since ApplyRotationSpace multiplies
            // in that order. With the frame at 30 degrees about Z and the target at 90, the offset
            // is -60. Going through a quaternion drops position and scale. Without a target the
            // offset is the frame's own rotation.
            c->pblock->SetValue(RotationSpace::rs_initial_offset, 0,
                                QuatToTM(OrthoMatrixToQuat(c->storedFrame * Inverse(tm))));
        }
        if (Interface* ip = GetCOREInterface())
            ip->RedrawViews(t, REDRAW_NORMAL);
    }
};

// A function-local static, because the block description takes its address during static
// initialisation, when a global here might not be constructed yet.
RotationSpaceAccessor& TheAccessor()
{
    static RotationSpaceAccessor accessor;
    return accessor;
}

class RotationSpaceValidator : public PBValidator {
public:
    BOOL Validate(PB2Value&) override { return FALSE; }
    BOOL Validate(PB2Value& v, ReferenceMaker* owner, ParamID id, int) override
    {
        if (id != RotationSpace::rs_target)
            return FALSE;
        // Null means the target is being cleared and is accepted; a reference that is not a node
        // is refused.
        auto* node = dynamic_cast<INode*>(v.r);
        if (!node)
            return v.r ? FALSE : TRUE;
        // A node that already depends on this controller would close a dependency loop, as
        // evaluating the controller reads the target's matrix.
        return Veltrik::AimLine::DependsOn(node, dynamic_cast<ReferenceTarget*>(owner)) ? FALSE : TRUE;
    }
};

RotationSpaceValidator& TheValidator()
{
    static RotationSpaceValidator validator;
    return validator;
}

// target takes no node while the controller's node is out of the scene (Veltrik::HolderValidator):
// the controller would come back naming a node that an undo took out of the scene meanwhile. Clearing it is taken
// at any time.
Veltrik::HolderValidator& NodeValidator()
{
    static Veltrik::HolderValidator validator(L"the controller's node", &TheValidator(),
                                              Veltrik::HolderValidator::Clearing::Taken);
    return validator;
}

// Only the weight is animatable. That is why ApplyRotationSpace reads the other parameters at time
// 0 and the weight at t.
ParamBlockDesc2& RotationSpaceBlockDesc()
{
    using RS = RotationSpace;
    static ParamBlockDesc2 desc(
        PBBuilder(0, L"params", 0, GetRotationSpaceDesc(), P_AUTO_CONSTRUCT | P_AUTO_UI_QT)
            .RefNo(RS::kRefParams)
            .Strings([](int id) { return GetString(static_cast<UINT>(id)); })
            .Param(RS::rs_target, L"target", TYPE_INODE, 0, 44)
            .Accessor(&TheAccessor()).Validator(&NodeValidator())
            .Param(RS::rs_weight, L"weight", TYPE_PCNT_FRAC, P_ANIMATABLE | P_RESET_DEFAULT, 110)
            .Default(1.0f).Range(0.0f, 100.0f)
            .Param(RS::rs_keep_initial_offset, L"keep_initial_offset", TYPE_BOOL, P_RESET_DEFAULT, 552)
            .Default(FALSE)
            .Param(RS::rs_initial_offset, L"initial_offset", TYPE_MATRIX3, P_RESET_DEFAULT, 553));
    return desc;
}

struct RegisterDescriptors {
    RegisterDescriptors() { RotationSpaceBlockDesc(); }
} registerDescriptors;

}  // namespace

ClassDesc2* GetRotationSpaceDesc()
{
    static RotationSpaceClassDesc desc;
    return &desc;
}

// ---------------------------------------------------------------- construction
RotationSpace::RotationSpace(BOOL loading)
{
    // Makes sure the block description exists before MakeReferences needs it, even when a
    // controller is constructed before registerDescriptors has run.
    RotationSpaceBlockDesc();
    MakeReferences(loading, GetRotationSpaceDesc());
}

RotationSpace::~RotationSpace()
{
    // The widget can outlive the controller; without this its destructor would write through a
    // dangling owner pointer.
    if (rollup)
        rollup->DetachOwner();
    DeleteAllRefsFromMe();
}

void RotationSpace::GetClassName(WStr& s)
{
    const MCHAR* name = GetString(550);
    s = name ? name : L"Rotation Space";
}

// ---------------------------------------------------------------- files
RefTargetHandle RotationSpace::Clone(RemapDir& remap)
{
    auto* c = new RotationSpace(TRUE);
    CloneReferencesInto(c, remap);
    BaseClone(this, c, remap);
    return c;
}

// ---------------------------------------------------------------- the Sub-Control
Control* RotationSpace::GetRotationController()
{
    // The step runs again on the matrix it was last given (not on its own result, which would turn the frame a
    // second time), at the current time.
    return SubRotationOrGimbal(subControl, [this](TimeValue t) {
        Matrix3 frame = storedInput;
        Interval iv = FOREVER;
        ApplyRotationSpace(t, frame, iv);
        return frame;
    });
}


// ---------------------------------------------------------------- evaluation
void RotationSpace::ApplyRotationSpace(TimeValue t, Matrix3& m, Interval& valid)
{
    storedInput = m;
    INode* target = pblock ? pblock->GetINode(rs_target, 0) : nullptr;
    if (target) {
        Matrix3 tm = target->GetNodeTM(t, &valid);
        if (pblock->GetInt(rs_keep_initial_offset, 0))
            tm = pblock->GetMatrix3(rs_initial_offset, 0) * tm;
        // The rotation that leads from m to the wanted orientation: full * m is turned like tm.
        const Quat full = OrthoMatrixToQuat(tm * Inverse(m));
        float w = 1.0f;
        pblock->GetValue(rs_weight, t, w, valid);
        // Slerping from the identity takes a share of that rotation: with the target 90 degrees
        // away about Z and a weight of 0.5, m turns by 45. The rotation is multiplied on the left,
        // so m's own translation stays as it was.
        m = QuatToTM(SlerpClosest(Quat(), full, w)) * m;
    }
    // Stored without a target too: the frame is then the unchanged input, which is what the first
    // choice of a target has to capture.
    storedFrame = m;
}

void RotationSpace::GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod)
{
    if (!pblock || !val)
        return;
    Matrix3& m = *static_cast<Matrix3*>(val);
    if (!subControl) {
        ApplyRotationSpace(t, m, valid);
        return;
    }
    Matrix3 local = SubControlLocalTM(subControl, t, valid);
    // The pivot is the Sub-Control's position in the parent's frame; its rotation and scale act in the frame.
    m.PreTranslate(local.GetTrans());
    // Has to follow the translation: the step turns m about its own origin, which is now the
    // pivot, so the node turns in place instead of swinging round the parent.
    ApplyRotationSpace(t, m, valid);
    // The position is already in m; left in local it would be added a second time, along the
    // turned axes.
    local.NoTrans();
    m = local * m;
}

void RotationSpace::SetValue(TimeValue t, void* val, int commit, GetSetMethod method)
{
    if (!pblock || !subControl || !val)
        return;
    SetXFormPacket packet = *static_cast<SetXFormPacket*>(val);
    const bool turns = packet.command == XFORM_ROTATE || packet.command == XFORM_SCALE;

    // A rotation or scale about a pivot away from the node moves the node's position in the parent's frame first.
    if (turns && !packet.localOrigin) {
        Matrix3 world = packet.tmParent;
        Interval iv = FOREVER;
        // This applies the Sub-Control without the rotation frame, which is enough because only
        // the position is used below, and the frame does not affect it.
        subControl->GetValue(t, &world, iv, CTRL_RELATIVE);
        const Matrix3 parentInv = Inverse(packet.tmParent);
        // The position is taken into the axis system, turned or scaled there and brought back into
        // the parent's frame. With axis and parent at the origin, a node at (10, 0, 0) scaled by 2
        // lands at (20, 0, 0), so d is (10, 0, 0).
        Point3 a = world.GetTrans() * Inverse(packet.tmAxis);
        if (packet.command == XFORM_ROTATE)
            a = a * QuatToTM(packet.q);
        else
            a = Point3(a.x * packet.p.x, a.y * packet.p.y, a.z * packet.p.z);
        const Point3 moved = (a * packet.tmAxis) * parentInv;
        const Point3 d = moved - world.GetTrans() * parentInv;
        SetXFormPacket move(d, Matrix3(), Matrix3());
        subControl->SetValue(t, &move, commit, CTRL_RELATIVE);
    }

    switch (packet.command) {
    case XFORM_MOVE:
        subControl->SetValue(t, val, commit, method);
        break;
    case XFORM_ROTATE:
    case XFORM_SCALE: {
        Interval iv = FOREVER;
        // Replaces the packet's parent by the rotation frame, so it must come after the move
        // above, which needs the real parent. localOrigin is then set because the displacement has
        // already been made.
        ApplyRotationSpace(t, packet.tmParent, iv);
        packet.localOrigin = TRUE;
        subControl->SetValue(t, &packet, commit, CTRL_RELATIVE);
        break;
    }
    case XFORM_SET: {
        const Point3 localPos = (packet.tmAxis * Inverse(packet.tmParent)).GetTrans();
        Matrix3 frame = packet.tmParent;
        Interval iv = FOREVER;
        ApplyRotationSpace(t, frame, iv);
        Matrix3 axis = packet.tmAxis * Inverse(frame);
        // The position is measured against the real parent and the orientation against the turned
        // frame, just as GetValue combines them. The parent becomes the identity because axis is
        // already local.
        axis.SetTrans(localPos);
        packet.tmAxis = axis;
        packet.tmParent = Matrix3();
        subControl->SetValue(t, &packet, commit, CTRL_ABSOLUTE);
        break;
    }
    default:
        break;
    }
}

// ---------------------------------------------------------------- the Motion panel
void RotationSpace::BeginEditParams(IObjParam* newIp, ULONG flags, Animatable* prev)
{
    if (GetLocked(true))
        return;
    OpenMotionRollups(GetRotationSpaceDesc(), this, ip, newIp, flags, prev);
    SubBeginEditParams(subControl, newIp, flags, prev);
}

void RotationSpace::EndEditParams(IObjParam* endIp, ULONG flags, Animatable* next)
{
    // The pointer is dropped only when the rollups have really been closed; otherwise the widget
    // is still in use.
    if (CloseMotionRollups(GetRotationSpaceDesc(), this, ip, endIp, flags, next))
        rollup = nullptr;
    SubEndEditParams(subControl, endIp, flags, next);
}

// ---------------------------------------------------------------- the rollup
RotationSpaceRollup::RotationSpaceRollup(RotationSpace* o, QWidget* parent)
    : QOrvaneParamBlockWidget(parent), ui(new Ui::RotationSpaceRollout), owner(o)
{
    ui->setupUi(this);
    SetupRolloutWidgets(this);
}

RotationSpaceRollup::~RotationSpaceRollup()
{
    // Clears the link only if it still names this widget, so that a rollup opened later keeps its
    // own.
    if (owner && owner->rollup == this)
        owner->rollup = nullptr;
    delete ui;
}

void RotationSpaceRollup::SetParamBlock(ReferenceMaker* o, IParamBlock2* pb)
{
    owner = dynamic_cast<RotationSpace*>(o);
    QOrvaneParamBlockWidget::SetParamBlock(o, pb);
    if (ui && pb)
        AttachNodeParamContextMenu(ui->target, pb, RotationSpace::rs_target, 0);
}
