/*
 * Two Qt panels edit a RigControl: one switches figure mode and chooses which sub-controller's
 * rollups are shown, the other shows position, rotation and scale as nine numbers. A widget signal
 * runs a handler, which passes the edit to RigControl inside a theHold undo step, and Refresh then
 * reads the result back into the widgets with their signals blocked. The second panel works on
 * either the sub-controllers or the offset matrix, depending on its mode flag. RigControl holds
 * plain pointers to its open panels, so the destructors clear them.
 */
#include "controllers/rigcontrolrollups.h"

#include "controllers/rigcontrol.h"
#include "maths.h"
#include "qtutils.h"
#include "stringtable.h"

#include "ui_RigControlRollout.h"
#include "ui_RigControlTransformRollout.h"

#include <orvane/core.h>
#include <orvane/euler.h>
#include <orvane/hold.h>
#include <orvane/spinbox.h>

#include <QSignalBlocker>

namespace {

// Falls back to time 0 when the host gives no core interface.
TimeValue CurrentTime()
{
    Interface* ip = GetCOREInterface();
    return ip ? ip->GetTime() : 0;
}

}  // namespace

// ---------------------------------------------------------------- RigControlRollup
RigControlRollup::RigControlRollup(RigControl* o, QWidget* parent)
    : QOrvaneParamBlockWidget(parent), ui(new Ui::RigControlRollout), owner(o)
{
    // Creates the buttons, so it has to run before the connects below use them.
    ui->setupUi(this);
    SetupRolloutWidgets(this);
    connect(ui->btnFigureMode, &QAbstractButton::toggled, this, &RigControlRollup::OnFigureModeToggled);
    connect(ui->btnPosition, &QAbstractButton::clicked, this, &RigControlRollup::OnPositionClicked);
    connect(ui->btnRotation, &QAbstractButton::clicked, this, &RigControlRollup::OnRotationClicked);
    connect(ui->btnScale, &QAbstractButton::clicked, this, &RigControlRollup::OnScaleClicked);
    Refresh();
}

RigControlRollup::~RigControlRollup()
{
    // The pointer is cleared only while it still names this panel, so one that took its place in
    // the owner stays registered.
    if (owner && owner->rigRollup == this)
        owner->rigRollup = nullptr;
    delete ui;
}

void RigControlRollup::SetParamBlock(ReferenceMaker* o, IParamBlock2*)
{
    // For anything but a RigControl the cast gives null, and Refresh and the button handlers then
    // return at once. The block argument is ignored because Refresh reads the block through the
    // owner.
    owner = dynamic_cast<RigControl*>(o);
    Refresh();
}

void RigControlRollup::UpdateUI(TimeValue) { Refresh(); }

void RigControlRollup::UpdateParameterUI(TimeValue, ParamID paramId, int)
{
    // Figure mode is the one block parameter this panel displays, so changes to others need no
    // refresh.
    if (paramId == RigControl::rc_figure_mode)
        Refresh();
}

void RigControlRollup::Refresh()
{
    if (!owner || !ui)
        return;
    // Without the blocker, setChecked would emit toggled, and OnFigureModeToggled would treat a
    // mere display update as a user edit, with its own undo step and a rig-wide switch. The
    // blockers lift at the end of the function.
    const QSignalBlocker b0(ui->btnFigureMode);
    const QSignalBlocker b1(ui->btnPosition);
    const QSignalBlocker b2(ui->btnRotation);
    const QSignalBlocker b3(ui->btnScale);
    if (owner->pblock)
        ui->btnFigureMode->setChecked(owner->pblock->GetInt(RigControl::rc_figure_mode, 0) != 0);
    ui->btnPosition->setChecked(RigControl::editedSubIndex == 0);
    ui->btnRotation->setChecked(RigControl::editedSubIndex == 1);
    ui->btnScale->setChecked(RigControl::editedSubIndex == 2);
}

void RigControlRollup::OnFigureModeToggled(bool checked)
{
    if (!owner)
        return;
    // The switch reaches every control of the rig; one hold around it makes that a single undo
    // step.
    theHold.Begin();
    owner->SetFigureMode(checked ? TRUE : FALSE);
    theHold.Accept(GetString(101));
    if (Interface* ip = GetCOREInterface())
        ip->RedrawViews(ip->GetTime(), REDRAW_NORMAL);
}

void RigControlRollup::ChooseSub(int index)
{
    if (!owner)
        return;
    // Set before ShowSubControllerUI, which picks the rollups by this index. It is static, so the
    // choice is shared by every RigControl.
    RigControl::editedSubIndex = index;
    owner->ShowSubControllerUI();
    // A rollup of a controller that is not being edited still shows the choice.
    Refresh();
}

void RigControlRollup::OnPositionClicked() { ChooseSub(0); }
void RigControlRollup::OnRotationClicked() { ChooseSub(1); }
void RigControlRollup::OnScaleClicked() { ChooseSub(2); }

// ---------------------------------------------------------------- RigControlTransformRollup
RigControlTransformRollup::RigControlTransformRollup(RigControl* o, bool m, QWidget* parent)
    : QOrvaneParamBlockWidget(parent), ui(new Ui::RigControlTransformRollout), owner(o), mode(m)
{
    ui->setupUi(this);
    SetupRolloutWidgets(this);
    using Handler = void (RigControlTransformRollup::*)(double);
    // The order must match Field and the component numbers of SetTransformComponent: index 4, for
    // example, is the Y rotation in all three.
    const Handler handlers[9] = {
        &RigControlTransformRollup::OnPosXChanged,   &RigControlTransformRollup::OnPosYChanged,
        &RigControlTransformRollup::OnPosZChanged,   &RigControlTransformRollup::OnRotXChanged,
        &RigControlTransformRollup::OnRotYChanged,   &RigControlTransformRollup::OnRotZChanged,
        &RigControlTransformRollup::OnScaleXChanged, &RigControlTransformRollup::OnScaleYChanged,
        &RigControlTransformRollup::OnScaleZChanged,
    };
    for (int c = 0; c < 9; ++c) {
        // The cast is unchecked: the nine boxes of the form must be QorvaneDoubleSpinBox, or
        // interactiveChanged cannot be connected.
        auto* spin = static_cast<OrvaneSDK::QorvaneDoubleSpinBox*>(Field(c));
        connect(spin, &OrvaneSDK::QorvaneDoubleSpinBox::interactiveChanged, this,
                &RigControlTransformRollup::OnSpinBoxInteractiveChanged);
        connect(spin, qOverload<double>(&QDoubleSpinBox::valueChanged), this, handlers[c]);
    }
    Refresh();
}

RigControlTransformRollup::~RigControlTransformRollup()
{
    // Closed in the middle of a drag: what the drag did stays, as one step.
    if (dragHold) {
        dragHold = false;
        theHold.Accept(GetString(101));
    }
    if (owner) {
        // The same class serves both the transform and the offset panel, so either pointer of the
        // owner may name this one.
        if (owner->transformRollup == this)
            owner->transformRollup = nullptr;
        if (owner->offsetRollup == this)
            owner->offsetRollup = nullptr;
    }
    delete ui;
}

// Maps a component number to its spin box; null outside 0 to 8.
QDoubleSpinBox* RigControlTransformRollup::Field(int component) const
{
    if (!ui)
        return nullptr;
    QDoubleSpinBox* fields[9] = {ui->posX, ui->posY, ui->posZ,     ui->rotX,  ui->rotY,
                                 ui->rotZ, ui->scaleX, ui->scaleY, ui->scaleZ};
    return component >= 0 && component < 9 ? fields[component] : nullptr;
}

void RigControlTransformRollup::Refresh()
{
    // While updating is set, a nested Refresh returns here and OnValueChanged ignores changes.
    if (!owner || updating || !ui)
        return;
    updating = true;
    const TimeValue t = CurrentTime();
    // These defaults are what a missing sub-controller shows: zero position, zero rotation and 100
    // percent scale.
    Point3 pos(0.0f, 0.0f, 0.0f);
    float angles[3] = {0.0f, 0.0f, 0.0f};
    Point3 scale(1.0f, 1.0f, 1.0f);
    if (!mode) {
        // GetValue needs a validity interval to narrow; the panel does not use the result.
        Interval iv = FOREVER;
        if (owner->position)
            owner->position->GetValue(t, &pos, iv, CTRL_ABSOLUTE);
        if (owner->rotation) {
            Quat q(0.0f, 0.0f, 0.0f, 1.0f);
            owner->rotation->GetValue(t, &q, iv, CTRL_ABSOLUTE);
            QuatToEuler(q, angles, EULERTYPE_XYZ);
        }
        if (owner->scale) {
            ScaleValue sv(Point3(1.0f, 1.0f, 1.0f));
            owner->scale->GetValue(t, &sv, iv, CTRL_ABSOLUTE);
            // Just the three factors are shown; a scale along turned axes has no field for its
            // axis rotation.
            scale = sv.s;
        }
    } else if (owner->pblock) {
        ScaleValue sv;
        DecomposeTMToEuler(owner->pblock->GetMatrix3(RigControl::rc_offset_tm, t), pos, angles, sv);
        scale = sv.s;
    }
    // Converts to the units of the fields, radians to degrees and factors to percent: an angle of
    // 1.5708 shows as about 90, a factor of 0.5 as 50.
    const double values[9] = {pos.x,
                              pos.y,
                              pos.z,
                              angles[0] * 57.29578,
                              angles[1] * 57.29578,
                              angles[2] * 57.29578,
                              scale.x * 100.0,
                              scale.y * 100.0,
                              scale.z * 100.0};
    for (int c = 0; c < 9; ++c) {
        QDoubleSpinBox* spin = Field(c);
        // A spin box rounds to its decimals, so a valueChanged from here could write the rounded
        // number back as an edit. The earlier blocking state is restored afterwards, not simply
        // switched off.
        const bool blocked = spin->blockSignals(true);
        spin->setValue(values[c]);
        spin->blockSignals(blocked);
    }
    updating = false;
}

void RigControlTransformRollup::OnSpinBoxInteractiveChanged(bool interactive, bool userCancelled)
{
    // A drag is one undo step; a hold that was open already (a script's, another widget's) is left to its owner.
    if (interactive) {
        // dragHold marks a hold opened here, and only such a hold is accepted or cancelled when
        // the drag ends.
        if (!dragHold && !theHold.Holding()) {
            theHold.Begin();
            dragHold = true;
        }
    } else if (dragHold) {
        dragHold = false;
        // Cancel undoes what the drag changed; Accept keeps it as one step.
        if (userCancelled)
            theHold.Cancel();
        else
            theHold.Accept(GetString(101));
    }
}

void RigControlTransformRollup::OnValueChanged(int component, double value)
{
    if (updating || !owner)
        return;
    // sender() is the box whose signal is being handled, which tells a drag from a typed value.
    auto* spin = qobject_cast<OrvaneSDK::QorvaneDoubleSpinBox*>(sender());
    const bool interactive = spin && spin->isInteractive();
    bool began = false;
    // A typed value gets its own hold. During a drag, OnSpinBoxInteractiveChanged has already
    // dealt with the hold, so the many changes do not become separate undo steps.
    if (!interactive && !theHold.Holding()) {
        theHold.Begin();
        began = true;
    }
    // Copied first, so that nothing after the edit reads a member of this panel.
    RigControl* rc = owner;
    // The value goes on in field units: component 7 with 150 means a Y scale of 150 percent.
    RigControl::SetTransformComponent(rc, component, static_cast<float>(value), mode, CurrentTime());
    // Asked again because the edit may have ended the hold itself.
    if (began && theHold.Holding())
        theHold.Accept(GetString(101));
    // The edit may have closed this rollup's owner's rollups; refresh through the owner's pointers.
    rc->RefreshRollups();
}

// valueChanged carries the number but not the field, so each box has its own slot that supplies
// the component.
void RigControlTransformRollup::OnPosXChanged(double v) { OnValueChanged(0, v); }
void RigControlTransformRollup::OnPosYChanged(double v) { OnValueChanged(1, v); }
void RigControlTransformRollup::OnPosZChanged(double v) { OnValueChanged(2, v); }
void RigControlTransformRollup::OnRotXChanged(double v) { OnValueChanged(3, v); }
void RigControlTransformRollup::OnRotYChanged(double v) { OnValueChanged(4, v); }
void RigControlTransformRollup::OnRotZChanged(double v) { OnValueChanged(5, v); }
void RigControlTransformRollup::OnScaleXChanged(double v) { OnValueChanged(6, v); }
void RigControlTransformRollup::OnScaleYChanged(double v) { OnValueChanged(7, v); }
void RigControlTransformRollup::OnScaleZChanged(double v) { OnValueChanged(8, v); }
