#include "controllers/rootconstraint.h"

#include "controllers/aimconstraint.h"
#include "controllers/constraintcommon.h"
#include "gimbalproxy.h"
#include "holdervalidator.h"
#include "maths.h"
#include "qtutils.h"
#include "registry.h"
#include "stringtable.h"

#include "ui_RootConstraintRollout.h"

#include <orvane/hold.h>
#include <orvane/iosave.h>
#include <orvane/node.h>

#include <QCoreApplication>
#include <QStringList>

#include <cmath>

namespace {

using namespace Veltrik::Constraints;

// ---------------------------------------------------------------- the descriptor
class RootConstraintClassDesc : public Veltrik::RegistryClassDesc {
public:
    RootConstraintClassDesc() : RegistryClassDesc(53) {}
    Animatable* Create(BOOL loading) override { return new RootConstraint(loading); }

    QWidget* CreateQtWidget(ReferenceMaker& owner, IParamBlock2& paramBlock, MapID, MSTR& rollupTitle, int&,
                            int&) override
    {
        auto* c = dynamic_cast<RootConstraint*>(&owner);
        if (!c || paramBlock.ID() != 0)
            return nullptr;
        auto* w = new RootConstraintRollup(c);
        c->rollup = w;
        w->SetParamBlock(c, &paramBlock);
        Veltrik::AimLine::SetRollupTitle(rollupTitle, "RootConstraintRollout", "Root Constraint");
        return w;
    }
};

// ---------------------------------------------------------------- the frame's arithmetic
// The root frame is worked in single precision, step by step. The places it adds and multiplies are positions,
// offsets and follow amounts that a script may set anywhere in the floats: a step whose float result leaves the
// floats is worked again in double and held at the largest float of its sign (NaN, which finite inputs never make
// here, as 0), so that finite inputs give a finite frame, and a frame inside the floats is exactly the float one.

// A float result, or, where it left the floats, the same step worked in double and held.
template <class Step>
float HeldStep(float f, Step inDouble)
{
    return std::isfinite(f) ? f : FiniteFloat(inDouble());
}

// a x inverse(b): the float product; a place component that leaves the floats is (a's place - b's place) in b's
// axes, worked in double.
Matrix3 RelativeTo(const Matrix3& a, const Matrix3& b)
{
    const Matrix3 binv = Inverse(b);
    Matrix3 r = a * binv;
    Point3 place = r.GetTrans();
    if (IsFinite(place))
        return r;
    const Point3 at = a.GetTrans(), bt = b.GetTrans();
    double d[3];
    for (int i = 0; i < 3; ++i)
        d[i] = static_cast<double>(at[i]) - bt[i];
    for (int i = 0; i < 3; ++i)
        place[i] = HeldStep(place[i], [&] {
            double sum = 0.0;
            for (int j = 0; j < 3; ++j)
                sum += d[j] * binv.GetRow(j)[i];
            return sum;
        });
    r.SetTrans(place);
    return r;
}

// m pre-translated by p (m = T(p) x m); a place component that leaves the floats is worked in double.
void PreTranslateHeld(Matrix3& m, const Point3& p)
{
    Matrix3 moved = m;
    moved.PreTranslate(p);
    Point3 place = moved.GetTrans();
    for (int i = 0; i < 3; ++i)
        place[i] = HeldStep(place[i], [&] {
            return static_cast<double>(m.GetTrans()[i]) + static_cast<double>(p.x) * m.GetRow(0)[i] +
                   static_cast<double>(p.y) * m.GetRow(1)[i] + static_cast<double>(p.z) * m.GetRow(2)[i];
        });
    moved.SetTrans(place);
    m = moved;
}

// ---------------------------------------------------------------- the accessor of target
// Choosing a target captures its placement as the initial target matrix and clears the node's own transform in the
// Sub-Control. Undo and redo put both back through their own records.
class RootConstraintAccessor : public PBAccessor {
public:
    void Set(PB2Value&, ReferenceMaker* owner, ParamID id, int, TimeValue t) override
    {
        if (!owner)
            return;
        auto* c = dynamic_cast<RootConstraint*>(owner);
        if (c && id == RootConstraint::rt_target && !theHold.RestoreOrRedoing() && c->pblock) {
            INode* target = c->pblock->GetINode(RootConstraint::rt_target, t);
            Matrix3 tm;
            if (target) {
                tm = target->GetNodeTM(t);
                if (c->pblock->GetInt(RootConstraint::rt_local_world, 0) == 0)
                    tm = RelativeTo(tm, c->storedParent);  // as the evaluation takes it
            }
            c->pblock->SetValue(RootConstraint::rt_initial_target_tm, t, tm);
            if (c->subControl) {
                SetXFormPacket packet{Matrix3(), Matrix3()};
                c->subControl->SetValue(t, &packet, TRUE, CTRL_RELATIVE);
            }
        }
        if (Interface* ip = GetCOREInterface())
            ip->RedrawViews(t, REDRAW_NORMAL);
    }
};

RootConstraintAccessor& TheAccessor()
{
    static RootConstraintAccessor accessor;
    return accessor;
}

// target takes no node while the constraint's node is out of the scene (Veltrik::HolderValidator):
// the constraint would come back naming a node that an undo took out of the scene meanwhile. Clearing it is taken
// at any time.
Veltrik::HolderValidator& NodeValidator()
{
    static Veltrik::HolderValidator validator(L"the constraint's node", nullptr,
                                              Veltrik::HolderValidator::Clearing::Taken);
    return validator;
}

ParamBlockDesc2& RootConstraintBlockDesc()
{
    using RC = RootConstraint;
    static ParamBlockDesc2 desc(
        PBBuilder(0, L"params", 0, GetRootConstraintDesc(), P_AUTO_CONSTRUCT | P_AUTO_UI_QT)
            .RefNo(RC::kRefParams)
            .Strings([](int id) { return GetString(static_cast<UINT>(id)); })
            .Param(RC::rt_target, L"target", TYPE_INODE, 0, 44).Accessor(&TheAccessor())
            .Validator(&NodeValidator())
            .Param(RC::rt_vertical_axis, L"vertical_axis", TYPE_INT, P_RESET_DEFAULT, 914).Default(2).Range(0, 2)
            .Param(RC::rt_follow_horizontal, L"follow_horizontal", TYPE_PCNT_FRAC, P_ANIMATABLE | P_RESET_DEFAULT, 876)
            .Default(1.0f).Range(0.0f, 100.0f)
            .Param(RC::rt_follow_turning, L"follow_turning", TYPE_PCNT_FRAC, P_ANIMATABLE | P_RESET_DEFAULT, 877)
            .Default(1.0f).Range(0.0f, 100.0f)
            .Param(RC::rt_vertical_offset, L"vertical_offset", TYPE_WORLD, P_ANIMATABLE | P_RESET_DEFAULT, 911)
            .Default(0.0f).Range(-1000000.0f, 1000000.0f)
            .Param(RC::rt_ground_offset, L"ground_offset", TYPE_WORLD, P_ANIMATABLE | P_RESET_DEFAULT, 912)
            .Default(0.0f).Range(-1000000.0f, 1000000.0f)
            .Param(RC::rt_initial_target_offset, L"initial_target_offset", TYPE_BOOL, P_RESET_DEFAULT, 915)
            .Default(TRUE)
            .Param(RC::rt_initial_target_tm, L"initial_target_tm", TYPE_MATRIX3, P_RESET_DEFAULT, 916)
            .Param(RC::rt_local_world, L"local_world", TYPE_INT, P_RESET_DEFAULT, 471).Default(0).Range(0, 1)
            .Param(RC::rt_follow_vertical, L"follow_vertical", TYPE_PCNT_FRAC, P_ANIMATABLE | P_RESET_DEFAULT, 910)
            .Default(1.0f).Range(0.0f, 100.0f)
            .Param(RC::rt_use_ground, L"use_ground", TYPE_BOOL, P_ANIMATABLE | P_RESET_DEFAULT, 913).Default(TRUE));
    return desc;
}

struct RegisterDescriptors {
    RegisterDescriptors() { RootConstraintBlockDesc(); }
} registerDescriptors;

}  // namespace

ClassDesc2* GetRootConstraintDesc()
{
    static RootConstraintClassDesc desc;
    return &desc;
}

// ---------------------------------------------------------------- construction
RootConstraint::RootConstraint(BOOL loading)
{
    RootConstraintBlockDesc();
    MakeReferences(loading, GetRootConstraintDesc());
}

RootConstraint::~RootConstraint()
{
    if (rollup)
        rollup->DetachOwner();
    DeleteAllRefsFromMe();
}

void RootConstraint::GetClassName(WStr& s)
{
    const MCHAR* name = GetString(875);
    s = name ? name : L"Root Constraint";
}

// ---------------------------------------------------------------- files
RefResult RootConstraint::NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID& partID,
                                           RefMessage message, BOOL)
{
    if (message == REFMSG_WANT_SHOWPARAMLEVEL && hTarget && hTarget == pblock) {
        if (partID)
            *reinterpret_cast<BOOL*>(partID) = TRUE;
        return REF_FAIL;
    }
    return REF_SUCCEED;
}

RefTargetHandle RootConstraint::Clone(RemapDir& remap)
{
    auto* c = new RootConstraint(TRUE);
    CloneReferencesInto(c, remap);
    BaseClone(this, c, remap);
    return c;
}

// ---------------------------------------------------------------- the Sub-Control
Control* RootConstraint::GetRotationController()
{
    return SubRotationOrGimbal(subControl, [this](TimeValue t) {
        Matrix3 frame = storedParent;
        Interval iv = FOREVER;
        ApplyRootFollow(t, frame, iv);
        return frame;
    });
}


// ---------------------------------------------------------------- evaluation
void RootConstraint::ApplyRootFollow(TimeValue t, Matrix3& m, Interval& valid)
{
    if (!pblock)
        return;
    INode* target = pblock->GetINode(rt_target, 0);
    int keep = 1;
    pblock->GetValue(rt_initial_target_offset, t, keep, valid);
    int axis = pblock->GetInt(rt_vertical_axis, 0);
    if (axis < 0 || axis > 2)
        axis = 2;  // a value outside the axes (a damaged block) counts as Z
    const int space = pblock->GetInt(rt_local_world, 0);
    float fh = 1.0f, fv = 1.0f, ft = 1.0f, h = 0.0f, g = 0.0f;
    int ground = 1;
    pblock->GetValue(rt_follow_horizontal, t, fh, valid);
    pblock->GetValue(rt_follow_vertical, t, fv, valid);
    pblock->GetValue(rt_follow_turning, t, ft, valid);
    pblock->GetValue(rt_vertical_offset, t, h, valid);
    pblock->GetValue(rt_ground_offset, t, g, valid);
    pblock->GetValue(rt_use_ground, t, ground, valid);
    if (!ground)
        g = 0.0f;

    if (space == 1)
        m = Matrix3();

    // The target, in the parent's frame for Local, counted from its initial placement when kept.
    Matrix3 tm;
    if (target) {
        tm = target->GetNodeTM(t, &valid);
        if (space == 0)
            tm = RelativeTo(tm, m);
        if (keep) {
            const Matrix3 initial = pblock->GetMatrix3(rt_initial_target_tm, 0);
            Matrix3 initialRotation = initial;
            initialRotation.NoTrans();
            tm = Inverse(initialRotation) * tm;
            Point3 p = tm.GetTrans();
            const float from = initial.GetTrans()[axis];
            p[axis] = HeldStep(p[axis] - from, [&] { return static_cast<double>(p[axis]) - from; });
            tm.SetTrans(p);
        }
    }

    // Horizontal and vertical follow, with the floor: (height + h - g) x fv + g and the ground components x fh.
    const Point3 tp = tm.GetTrans();
    float v = HeldStep(LerpFloat(g, tp[axis] + h, fv),
                       [&] { return (static_cast<double>(tp[axis]) + h - g) * fv + g; });
    if (ground)
        v = GreaterFloat(g, v);
    Point3 p;
    for (int i = 0; i < 3; ++i)
        p[i] = i == axis ? v : HeldStep(tp[i] * fh, [&] { return static_cast<double>(tp[i]) * fh; });

    // Turning about the vertical axis only.
    const Quat q = OrthoMatrixToQuat(tm);
    const float twist = axis == 0 ? GetTwistAngleX(q) : axis == 1 ? GetTwistAngleY(q) : GetTwistAngleZ(q);

    PreTranslateHeld(m, p);
    const float turn = HeldStep(twist * ft, [&] { return static_cast<double>(twist) * ft; });
    if (axis == 0)
        m.PreRotateX(turn);
    else if (axis == 1)
        m.PreRotateY(turn);
    else
        m.PreRotateZ(turn);
}

void RootConstraint::GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod)
{
    if (!val)
        return;
    Matrix3& m = *static_cast<Matrix3*>(val);
    storedParent = m;
    ApplyRootFollow(t, m, valid);
    EvaluateSubControl(subControl, t, m, valid);
}

void RootConstraint::SetValue(TimeValue t, void* val, int, GetSetMethod method)
{
    if (!pblock || !subControl || !val)
        return;
    SetXFormPacket packet = *static_cast<SetXFormPacket*>(val);
    Interval iv = FOREVER;
    ApplyRootFollow(t, packet.tmParent, iv);
    subControl->SetValue(t, &packet, TRUE, method);
}

// ---------------------------------------------------------------- the Motion panel
void RootConstraint::BeginEditParams(IObjParam* newIp, ULONG flags, Animatable* prev)
{
    if (GetLocked(true))
        return;
    OpenMotionRollups(GetRootConstraintDesc(), this, ip, newIp, flags, prev);
    SubBeginEditParams(subControl, newIp, flags, prev);
}

void RootConstraint::EndEditParams(IObjParam* endIp, ULONG flags, Animatable* next)
{
    if (CloseMotionRollups(GetRootConstraintDesc(), this, ip, endIp, flags, next))
        rollup = nullptr;
    SubEndEditParams(subControl, endIp, flags, next);
}

// ---------------------------------------------------------------- the rollup
RootConstraintRollup::RootConstraintRollup(RootConstraint* o, QWidget* parent)
    : QOrvaneParamBlockWidget(parent), ui(new Ui::RootConstraintRollout), owner(o)
{
    ui->setupUi(this);
    const char* ctx = "RootConstraintRollout";
    FillComboBox(ui->local_world,
                 QStringList{QCoreApplication::translate(ctx, "Local"), QCoreApplication::translate(ctx, "World")},
                 0);
    SetupAxisButtons(ui->vertical_axis, ui->vertical_axis_x, ui->vertical_axis_y, ui->vertical_axis_z);
    SetupRolloutWidgets(this);
}

RootConstraintRollup::~RootConstraintRollup()
{
    if (owner && owner->rollup == this)
        owner->rollup = nullptr;
    delete ui;
}

void RootConstraintRollup::SetParamBlock(ReferenceMaker* o, IParamBlock2* pb)
{
    owner = dynamic_cast<RootConstraint*>(o);
    QOrvaneParamBlockWidget::SetParamBlock(o, pb);
    if (ui && pb)
        AttachNodeParamContextMenu(ui->target, pb, RootConstraint::rt_target, 0);
    RefreshEnabled(Veltrik::CurrentUITime());
}

void RootConstraintRollup::UpdateUI(TimeValue t)
{
    QOrvaneParamBlockWidget::UpdateUI(t);
    RefreshEnabled(t);
}

void RootConstraintRollup::UpdateParameterUI(TimeValue t, ParamID paramId, int)
{
    if (paramId == RootConstraint::rt_target || paramId == RootConstraint::rt_use_ground)
        RefreshEnabled(t);
}

void RootConstraintRollup::RefreshEnabled(TimeValue t)
{
    if (!owner || !owner->pblock || !ui)
        return;
    ui->initial_target_offset->setEnabled(owner->pblock->GetINode(RootConstraint::rt_target, t) != nullptr);
    ui->ground_offset->setEnabled(owner->pblock->GetInt(RootConstraint::rt_use_ground, t) != 0);
}
