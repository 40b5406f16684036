// The static controllers' rollups and the calls through which the controllers open, refresh and close them.
#include "controllers/staticrollups.h"

#include "controllers/staticfloat.h"
#include "controllers/staticposition.h"
#include "controllers/staticrotation.h"
#include "controllers/staticscale.h"
#include "controllers/statictransform.h"
#include "maths.h"
#include "qtutils.h"

#include "ui_StaticFloatRollout.h"
#include "ui_StaticTransformRollout.h"
#include "ui_StaticVectorRollout.h"

#include <orvane/euler.h>
#include <orvane/spinbox.h>

#include <QPointer>
#include <QSignalBlocker>

namespace {

// Carries values both ways between the static controllers and their spin boxes. A refresh reads
// the controller, converts to the shown units and writes the boxes with signals blocked; a box's
// change goes through Edit, which opens a hold when none is running, and on to a setter of the
// controller. Controller and rollup point at each other, so the one that goes first has to clear
// the other's pointer: ControllerGone does it for the rollup, RollupClosing for the controller. A
// drag's hold has to be open before its value changes arrive, because Edit opens none during a
// drag.
constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.29578f;
constexpr UINT kParameterChangeId = 101;

void ShowValue(OrvaneSDK::QorvaneDoubleSpinBox* spin, double v)
{
    if (!spin)
        return;
    // Without the block, setValue would emit valueChanged and the refresh would come back as an
    // edit. The blocker restores the former state when it leaves scope.
    const QSignalBlocker block(spin);
    spin->setValue(v);
}

}  // namespace

// ================================================================ what the controllers call
namespace Veltrik {

void AddStaticRollupPage(IObjParam* ip, StaticRollupBase* rollup, UINT titleStringId)
{
    if (!rollup)
        return;
    Interface* panel = ip ? ip : GetCOREObjParam();
    const WStr title = StaticText(titleStringId);
    panel->AddRollupPage(*rollup, title.c_str(), 0, ROLLUP_CAT_STANDARD);
}

void CloseStaticRollup(IObjParam* ip, StaticRollupBase*& rollup)
{
    if (!rollup)
        return;
    // The QPointer becomes null if the panel deletes the widget, and the delete at the end then
    // does nothing.
    QPointer<StaticRollupBase> page(rollup);
    // This is the controller's own field, passed by reference. It is cleared before the widget
    // goes, so RollupClosing, called from the widget's destructor, finds nothing left to clear.
    rollup = nullptr;
    Interface* panel = ip ? ip : GetCOREObjParam();
    panel->DeleteRollupPage(*page);
    // A rollup host that keeps its pages leaves the widget to the controller.
    delete page.data();
}

void UpdateStaticRollup(StaticRollupBase* rollup)
{
    if (rollup)
        rollup->UpdateUI();
}

void DetachStaticRollup(StaticRollupBase* rollup)
{
    if (rollup)
        rollup->ControllerGone();
}

}  // namespace Veltrik

// ================================================================ the shared base
StaticRollupBase::StaticRollupBase(StaticRollupOwner* o, QWidget* parent) : QWidget(parent), owner(o) {}

StaticRollupBase::~StaticRollupBase()
{
    // A rollup closed in the middle of a drag gets no end signal, so the hold it began is closed
    // here and the changes made so far are kept.
    if (dragHold && theHold.Holding())
        theHold.Accept(Veltrik::StaticText(kParameterChangeId));
    if (owner)
        owner->RollupClosing(this);
}

void StaticRollupBase::ControllerGone()
{
    // With owner null, the destructor no longer calls RollupClosing on a controller that has been
    // destroyed, and Edit drops later changes.
    owner = nullptr;
    DropController();
}

void StaticRollupBase::ConnectSpinBox(OrvaneSDK::QorvaneDoubleSpinBox* spin)
{
    if (spin)
        connect(spin, &OrvaneSDK::QorvaneDoubleSpinBox::interactiveChanged, this,
                &StaticRollupBase::OnSpinBoxInteractiveChanged);
}

void StaticRollupBase::OnSpinBoxInteractiveChanged(bool interactive, bool userCancelled)
{
    if (interactive) {
        // If a hold is already open, dragHold stays false and the end of the drag leaves that hold
        // alone.
        if (!theHold.Holding()) {
            theHold.Begin();
            dragHold = true;
        }
        return;
    }
    // Only the hold this drag began is closed here; an outer hold belongs to whoever opened it.
    if (!dragHold)
        return;
    dragHold = false;
    if (!theHold.Holding())
        return;
    // However many values the drag sent, HoldRestore put one record per controller into this hold,
    // holding the value from before the first of them.
    if (userCancelled)
        theHold.Cancel();
    else
        theHold.Accept(Veltrik::StaticText(kParameterChangeId));
}

// The template's body is in this source file, so only the rollups here can instantiate it.
template <class Apply>
void StaticRollupBase::Edit(OrvaneSDK::QorvaneDoubleSpinBox* spin, Apply apply)
{
    if (updating || !owner)
        return;
    const bool drag = spin && spin->isInteractive();
    bool began = false;
    // A typed value arrives with no drag and usually no hold, so it gets a hold of its own. Inside
    // an outer hold it joins that one and is not accepted here.
    if (!drag && !theHold.Holding()) {
        theHold.Begin();
        began = true;
    }
    // This has to run after Begin: HoldRestore puts a record only while a hold is open, so a
    // change made earlier could not be undone.
    apply();
    if (began)
        theHold.Accept(Veltrik::StaticText(kParameterChangeId));
}

// ================================================================ StaticFloat
StaticFloatRollup::StaticFloatRollup(StaticFloat* c, QWidget* parent)
    : StaticRollupBase(c, parent), ui(new Ui::StaticFloatRollout), ctrl(c)
{
    ui->setupUi(this);
    SetupRolloutWidgets(this);
    ConnectSpinBox(ui->spinVal);
    connect(ui->spinVal, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &StaticFloatRollup::OnSpinValChanged);
    // Reads the dimension as well as the value, which is why BeginEditParams calls PrepareRollup
    // before CreateRollup.
    UpdateUI();
}

StaticFloatRollup::~StaticFloatRollup() { delete ui; }

OrvaneSDK::QorvaneDoubleSpinBox* StaticFloatRollup::Spinner() const { return ui->spinVal; }

void StaticFloatRollup::UpdateUI()
{
    if (!ctrl || updating)
        return;
    // While this is set, a nested refresh returns at once and Edit ignores changes.
    updating = true;
    float v = ctrl->GetStaticValue();
    if (ParamDimension* dim = ctrl->GetDimension())
        v = dim->Convert(v);
    ShowValue(ui->spinVal, v);
    updating = false;
}

void StaticFloatRollup::OnSpinValChanged(double v)
{
    Edit(ui->spinVal, [&] {
        if (!ctrl)
            return;
        float f = static_cast<float>(v);
        // The reverse of the conversion in UpdateUI: under a dimension that shows 0.5 as 50, a
        // typed 50 is stored as 0.5.
        if (ParamDimension* dim = ctrl->GetDimension())
            f = dim->UnConvert(f);
        ctrl->SetStaticValue(f, TRUE);
    });
}

// ================================================================ the vector rollups
StaticVectorRollup::StaticVectorRollup(StaticRollupOwner* o, QWidget* parent)
    : StaticRollupBase(o, parent), ui(new Ui::StaticVectorRollout)
{
    ui->setupUi(this);
    SetupRolloutWidgets(this);
    ConnectSpinBox(ui->spinX);
    ConnectSpinBox(ui->spinY);
    ConnectSpinBox(ui->spinZ);
    connect(ui->spinX, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &StaticVectorRollup::OnSpinXChanged);
    connect(ui->spinY, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &StaticVectorRollup::OnSpinYChanged);
    connect(ui->spinZ, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &StaticVectorRollup::OnSpinZChanged);
}

StaticVectorRollup::~StaticVectorRollup() { delete ui; }

OrvaneSDK::QorvaneDoubleSpinBox* StaticVectorRollup::Spinner(int axis) const
{
    switch (axis) {
    case 0:
        return ui->spinX;
    case 1:
        return ui->spinY;
    case 2:
        return ui->spinZ;
    default:
        return nullptr;
    }
}

void StaticVectorRollup::UpdateUI()
{
    if (updating)
        return;
    double v[3];
    // Without a controller the boxes keep their last numbers.
    if (!Shown(v))
        return;
    updating = true;
    for (int i = 0; i < 3; ++i)
        ShowValue(Spinner(i), v[i]);
    updating = false;
}

void StaticVectorRollup::Changed(int axis, double v)
{
    Edit(Spinner(axis), [&] { SetComponent(axis, v); });
}

void StaticVectorRollup::OnSpinXChanged(double v) { Changed(0, v); }
void StaticVectorRollup::OnSpinYChanged(double v) { Changed(1, v); }
void StaticVectorRollup::OnSpinZChanged(double v) { Changed(2, v); }

StaticPositionRollup::StaticPositionRollup(StaticPosition* c, QWidget* parent) : StaticVectorRollup(c, parent), ctrl(c)
{
    // The first refresh waits for this constructor: in the base constructor Shown is still pure
    // virtual and ctrl is not yet set.
    UpdateUI();
}

bool StaticPositionRollup::Shown(double out[3])
{
    if (!ctrl)
        return false;
    const Point3& p = ctrl->GetStaticValue();
    for (int i = 0; i < 3; ++i)
        out[i] = p[i];
    return true;
}

void StaticPositionRollup::SetComponent(int axis, double v)
{
    if (!ctrl)
        return;
    // Works on a copy, since SetStaticValue still has to read the old value from the controller
    // for the undo record.
    Point3 p = ctrl->GetStaticValue();
    p[axis] = static_cast<float>(v);
    ctrl->SetStaticValue(p, TRUE);
}

StaticRotationRollup::StaticRotationRollup(StaticRotation* c, QWidget* parent) : StaticVectorRollup(c, parent), ctrl(c)
{
    UpdateUI();
}

bool StaticRotationRollup::Shown(double out[3])
{
    if (!ctrl)
        return false;
    float ang[3];
    // The angles come out in radians, and the boxes show degrees.
    QuatToEuler(ctrl->GetStaticValue(), ang);
    for (int i = 0; i < 3; ++i)
        out[i] = ang[i] * kRadToDeg;
    return true;
}

void StaticRotationRollup::SetComponent(int axis, double v)
{
    if (!ctrl)
        return;
    // The whole rotation is rebuilt from the three angles.
    float ang[3];
    QuatToEuler(ctrl->GetStaticValue(), ang);
    // A typed 90 becomes about 1.5708 radians. The refresh after the set derives all three angles
    // from the new quaternion again, so the other two boxes can change as well: different Euler
    // triples can describe the same rotation.
    ang[axis] = static_cast<float>(v) * kDegToRad;
    Quat q;
    EulerToQuat(ang, q);
    ctrl->SetStaticValue(q, TRUE);
}

StaticScaleRollup::StaticScaleRollup(StaticScale* c, QWidget* parent) : StaticVectorRollup(c, parent), ctrl(c)
{
    UpdateUI();
}

bool StaticScaleRollup::Shown(double out[3])
{
    if (!ctrl)
        return false;
    const ScaleValue& s = ctrl->GetStaticValue();
    // A factor of 1 shows as 100. The quaternion part of the scale value is not shown.
    for (int i = 0; i < 3; ++i)
        out[i] = s.s[i] * 100.0f;
    return true;
}

void StaticScaleRollup::SetComponent(int axis, double v)
{
    if (!ctrl)
        return;
    ScaleValue s = ctrl->GetStaticValue();
    // A typed 150 stores 1.5. Starting from the whole current value keeps the other two factors
    // and the quaternion.
    s.s[axis] = static_cast<float>(v) * 0.01f;
    ctrl->SetStaticValue(s, TRUE);
}

// ================================================================ StaticTransform
StaticTransformRollup::StaticTransformRollup(StaticTransform* c, QWidget* parent)
    : StaticRollupBase(c, parent), ui(new Ui::StaticTransformRollout), ctrl(c)
{
    ui->setupUi(this);
    SetupRolloutWidgets(this);
    using Slot = void (StaticTransformRollup::*)(double);
    // The order must match the table in Spinner, because handler i is connected to box i.
    const Slot handlers[9] = {&StaticTransformRollup::OnPosXChanged,   &StaticTransformRollup::OnPosYChanged,
                           &StaticTransformRollup::OnPosZChanged,   &StaticTransformRollup::OnRotXChanged,
                           &StaticTransformRollup::OnRotYChanged,   &StaticTransformRollup::OnRotZChanged,
                           &StaticTransformRollup::OnScaleXChanged, &StaticTransformRollup::OnScaleYChanged,
                           &StaticTransformRollup::OnScaleZChanged};
    for (int i = 0; i < 9; ++i) {
        ConnectSpinBox(Spinner(i));
        connect(Spinner(i), QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, handlers[i]);
    }
    UpdateUI();
}

StaticTransformRollup::~StaticTransformRollup() { delete ui; }

OrvaneSDK::QorvaneDoubleSpinBox* StaticTransformRollup::Spinner(int index) const
{
    OrvaneSDK::QorvaneDoubleSpinBox* const spins[9] = {ui->posX, ui->posY, ui->posZ,   ui->rotX,  ui->rotY,
                                                        ui->rotZ, ui->scaleX, ui->scaleY, ui->scaleZ};
    return index >= 0 && index < 9 ? spins[index] : nullptr;
}

void StaticTransformRollup::UpdateUI()
{
    if (!ctrl || updating)
        return;
    updating = true;
    Point3 pos;
    Quat rot;
    ScaleValue sv;
    // The controller stores only a matrix, so the nine numbers are worked out afresh at each
    // refresh.
    DecomposeTM(ctrl->GetStaticValue(), pos, rot, sv);
    float ang[3];
    QuatToEuler(rot, ang);
    for (int i = 0; i < 3; ++i) {
        ShowValue(Spinner(i), pos[i]);
        // Each axis fills one box in each group of three: for i = 1 these are boxes 1, 4 and 7.
        ShowValue(Spinner(3 + i), ang[i] * kRadToDeg);
        ShowValue(Spinner(6 + i), sv.s[i] * 100.0f);
    }
    updating = false;
}

void StaticTransformRollup::Changed(int index, double v)
{
    Edit(Spinner(index), [&] {
        // The number is passed on as shown, in degrees or percent. Unlike in the vector rollups,
        // nothing is converted here, so SetTransformComponent receives shown units.
        if (ctrl)
            ctrl->SetTransformComponent(index, static_cast<float>(v));
    });
}

// The index passed by these slots is the box's place in Spinner's table: 4 is the Y rotation, 8
// the Z scale.
void StaticTransformRollup::OnPosXChanged(double v) { Changed(0, v); }
void StaticTransformRollup::OnPosYChanged(double v) { Changed(1, v); }
void StaticTransformRollup::OnPosZChanged(double v) { Changed(2, v); }
void StaticTransformRollup::OnRotXChanged(double v) { Changed(3, v); }
void StaticTransformRollup::OnRotYChanged(double v) { Changed(4, v); }
void StaticTransformRollup::OnRotZChanged(double v) { Changed(5, v); }
void StaticTransformRollup::OnScaleXChanged(double v) { Changed(6, v); }
void StaticTransformRollup::OnScaleYChanged(double v) { Changed(7, v); }
void StaticTransformRollup::OnScaleZChanged(double v) { Changed(8, v); }
