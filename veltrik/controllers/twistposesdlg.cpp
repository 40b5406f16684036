/*
 * Shows the pose list and the twist of the selected pose, and turns clicks and edits into calls on
 * the controller or writes to its block. UpdateWidgets carries data from the block to the widgets
 * and blocks their signals meanwhile, and the On... handlers carry it the other way, so a refresh
 * never comes back as an edit. The controller pointer doubles as the sign that the dialog is still
 * linked: it is cleared before either way of closing runs the base's code. A static object
 * registers OpenDialog as the factory, so the controllers can open the dialog without naming its
 * class.
 */
#include "controllers/twistposesdlg.h"

#include "controllers/twistposesrotation.h"
#include "qtutils.h"
#include "stringtable.h"

#include "ui_TwistPosesFloatDialog.h"

#include <orvane/hold.h>

#include <QCoreApplication>
#include <QStringList>

using namespace Veltrik::TwistPoses;

namespace {

const MCHAR* UndoLabel()
{
    const MCHAR* s = GetString(101);
    return s ? s : L"Parameter Change";
}

DialogLink* OpenDialog(ITwistPoses* controller, ReferenceTarget* owner, IParamBlock2* pb, HWND parent,
                       const MCHAR* title)
{
    // The owner's class alone picks the dialog class; an owner that is not the rotation
    // controller, null included, gets the float dialog.
    if (dynamic_cast<TwistPosesRotation*>(owner))
        return new TwistPosesRotationTrackDlg(controller, pb, parent, title);
    return new TwistPosesFloatTrackDlg(controller, pb, parent, title);
}

struct InstallFactory {
    InstallFactory() { SetDialogFactory(&OpenDialog); }
} installFactory;

}  // namespace

TwistPosesTrackDlg::TwistPosesTrackDlg(ITwistPoses* c, IParamBlock2* pb, HWND parent, const wchar_t* title)
    : QtTrackDlg(pb, parent, title, 200), ui(new Ui::TwistPosesFloatDialog), controller(c)
{
    ui->setupUi(this);
    // The order of the entries is the meaning of the value: 0 is Local and 1 is World, as
    // TargetTMOf reads it. The transform constraint's local_world has the two the other way round.
    FillComboBox(ui->local_world,
                 QStringList{QCoreApplication::translate("TwistPosesFloatDialog", "Local"),
                             QCoreApplication::translate("TwistPosesFloatDialog", "World")},
                 0);
    SetAxisIcons(ui->axisX, ui->axisY, ui->axisZ);
    BindWidgets(this);

    connect(ui->poses, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int index) { OnPoseSelected(index); });
    connect(ui->btnPrevPose, &QPushButton::clicked, this, [this] { OnPrevPose(); });
    connect(ui->btnNextPose, &QPushButton::clicked, this, [this] { OnNextPose(); });
    connect(ui->btnAdd, &QPushButton::clicked, this, [this] { OnAddPose(); });
    connect(ui->btnSet, &QPushButton::clicked, this, [this] { OnSetPose(); });
    connect(ui->btnDelete, &QPushButton::clicked, this, [this] { OnDeletePose(); });
    connect(ui->twist, &OrvaneSDK::QorvaneDoubleSpinBox::interactiveChanged, this,
            [this](bool interactive, bool cancelled) { OnTwistInteractive(interactive, cancelled); });
    connect(ui->twist, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            [this](double v) { OnTwistChanged(v); });
}

TwistPosesTrackDlg::~TwistPosesTrackDlg()
{
    // Destroyed without the closing notice (the application going down): the controller must not keep the link.
    if (controller)
        controller->DialogGone(this);
    delete ui;
}

void TwistPosesTrackDlg::CloseDlg()
{
    // Cleared before the base closes, so that neither closeEvent nor the destructor calls
    // DialogGone on a controller that is itself doing the closing.
    controller = nullptr;
    QtTrackDlg::CloseDlg();
}

void TwistPosesTrackDlg::closeEvent(QCloseEvent* event)
{
    // The pointer is put aside and the member cleared first. Signals that arrive while the base
    // closes then stop at the handlers' null checks, and the destructor does not give notice a
    // second time.
    ITwistPoses* c = controller;
    controller = nullptr;
    QtTrackDlg::closeEvent(event);
    if (c)
        c->DialogGone(this);
}

// While an undo or redo puts values back, widget signals must not write new values or open a new
// hold, so the handlers return early. UpdateWidgets does not ask, so the display still follows the
// restored values.
bool TwistPosesTrackDlg::Busy() const { return theHold.RestoreOrRedoing() != 0; }

void TwistPosesTrackDlg::Redraw()
{
    if (Interface* ip = GetCOREInterface())
        ip->RedrawViews(ip->GetTime(), REDRAW_NORMAL);
}

void TwistPosesTrackDlg::UpdateWidgets()
{
    IParamBlock2* pb = GetParamBlock();
    if (!pb || !ui)
        return;
    EnableParam(tp_local_reference_node, pb->GetInt(tp_use_parent, 0) == 0);
    const int n = pb->Count(tp_poses);
    int k = pb->GetInt(tp_selpose, 0);
    if (k < 0)
        k = 0;
    // With three poses a stored 5 becomes 2. With none k becomes -1, which fails both k > 0 and k
    // < n - 1 further down, so the previous and next buttons are disabled.
    if (k >= n)
        k = n - 1;

    // The list is rebuilt only when the number of poses changed. Clearing and filling move the
    // current index, and with signals on that would reach OnPoseSelected and turn the target. The
    // former blocked state is restored, not simply switched off.
    if (ui->poses->count() != n) {
        const bool blocked = ui->poses->blockSignals(true);
        ui->poses->clear();
        const MCHAR* word = GetString(905);
        const QString prefix = QString::fromWCharArray(word ? word : L"pose");
        for (int i = 0; i < n; ++i)
            ui->poses->addItem(prefix + QString::number(i + 1), i);
        ui->poses->blockSignals(blocked);
    }
    if (n > 0 && ui->poses->currentIndex() != k) {
        const bool blocked = ui->poses->blockSignals(true);
        ui->poses->setCurrentIndex(k);
        ui->poses->blockSignals(blocked);
    }

    const TimeValue t = CurrentTime();
    float twist = 0.0f;
    bool keyed = false;
    if (n > 0 && k >= 0 && k < n) {
        // The twist table can be shorter than the pose table; a pose without an entry shows 0 and
        // no key.
        if (k < pb->Count(tp_twists)) {
            twist = pb->GetFloat(tp_twists, t, k);
            keyed = pb->KeyFrameAtTime(tp_twists, t, k) != FALSE;
        }
    }
    {
        // The block holds radians and the spinner shows degrees: 0.5 is shown as about 28.65.
        // Unblocked, setValue would call OnTwistChanged and write the rounded number back.
        const bool blocked = ui->twist->blockSignals(true);
        ui->twist->setValue(twist * 57.29578f);
        ui->twist->setAnimationKeyBrackets(keyed);
        ui->twist->blockSignals(blocked);
    }
    ui->twist->setEnabled(n > 0);
    ui->btnSet->setEnabled(n > 0);
    ui->btnDelete->setEnabled(n > 0);
    ui->btnPrevPose->setEnabled(k > 0);
    ui->btnNextPose->setEnabled(k < n - 1);
}

void TwistPosesTrackDlg::OnPoseSelected(int index)
{
    if (Busy() || !controller || !GetParamBlock() || index < 0)
        return;
    if (controller->GetPoseBlock())
        controller->SelectPose(index);
    Redraw();
}

void TwistPosesTrackDlg::OnPrevPose()
{
    if (Busy() || !controller)
        return;
    if (controller->GetPoseBlock())
        controller->PrevPose();
    Redraw();
}

void TwistPosesTrackDlg::OnNextPose()
{
    if (Busy() || !controller)
        return;
    if (controller->GetPoseBlock())
        controller->NextPose();
    Redraw();
}

void TwistPosesTrackDlg::OnAddPose()
{
    if (Busy() || !controller)
        return;
    controller->AddPose();
    Redraw();
}

void TwistPosesTrackDlg::OnSetPose()
{
    IParamBlock2* pb = GetParamBlock();
    if (Busy() || !controller || !pb)
        return;
    controller->SetPose(pb->GetInt(tp_selpose, 0));
    Redraw();
}

void TwistPosesTrackDlg::OnDeletePose()
{
    IParamBlock2* pb = GetParamBlock();
    if (Busy() || !controller || !pb)
        return;
    controller->DeletePose(pb->GetInt(tp_selpose, 0));
    Redraw();
}

void TwistPosesTrackDlg::OnTwistInteractive(bool interactive, bool userCancelled)
{
    if (Busy())
        return;
    if (interactive) {
        // The hold opened here stays open for the whole drag. The OnTwistChanged calls in between
        // add to it, so releasing the spinner leaves one undo entry and cancelling takes the whole
        // drag back.
        twistDrag = true;
        if (!theHold.Holding())
            theHold.Begin();
        return;
    }
    twistDrag = false;
    if (theHold.Holding()) {
        if (userCancelled)
            theHold.Cancel();
        else
            theHold.Accept(UndoLabel());
    }
}

void TwistPosesTrackDlg::OnTwistChanged(double degrees)
{
    IParamBlock2* pb = GetParamBlock();
    if (Busy() || !controller || !pb)
        return;
    const int n = pb->Count(tp_poses);
    const int k = pb->GetInt(tp_selpose, 0);
    if (n <= 0 || k < 0 || k >= n)
        return;
    const TimeValue t = CurrentTime();
    // A typed value arrives with no hold open and gets an undo entry of its own; during a drag the
    // hold belongs to OnTwistInteractive.
    const bool own = !theHold.Holding() && !twistDrag;
    if (own)
        theHold.Begin();
    // The twist table must have an entry k before it is written. The resize happens inside the
    // hold, so it is undone together with the value.
    if (pb->Count(tp_twists) != n)
        pb->SetCount(tp_twists, n);
    // Degrees go back to radians: 90 is stored as about 1.5708.
    pb->SetValue(tp_twists, t, static_cast<float>(degrees) * 0.017453292f, k);
    if (own)
        theHold.Accept(UndoLabel());
    if (Interface* ip = GetCOREInterface())
        ip->RedrawViews(t, REDRAW_NORMAL);
}
