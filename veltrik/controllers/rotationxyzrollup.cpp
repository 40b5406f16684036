// The RotationXYZ rollup, and the controller's side of it: opening, handing over and closing the one rollup.
#include "controllers/rotationxyzrollup.h"

#include "controllers/rotationxyz.h"
#include "qtutils.h"
#include "stringtable.h"

#include "ui_RotationXYZRollout.h"

#include <orvane/core.h>
#include <orvane/qtwidgets.h>

#include <QButtonGroup>
#include <QPointer>
#include <QSignalBlocker>

RotationXYZRollup* RotationXYZ::openRollup = nullptr;
int RotationXYZ::curAxis = 0;
IObjParam* RotationXYZ::panelInterface = nullptr;

namespace {

// A text of the string table, copied out of its shared buffer.
WStr Text(UINT id)
{
    const MCHAR* s = GetString(id);
    return s ? WStr(s) : WStr();
}

}  // namespace

// ================================================================ the rollup
RotationXYZRollup::RotationXYZRollup(RotationXYZ* c, IObjParam* panel, QWidget* parent)
    : QWidget(parent), ui(new Ui::RotationXYZRollout), controller(c), ip(panel)
{
    ui->setupUi(this);
    // The signals are connected only after this fill, so it cannot reach OnOrderChanged. An
    // entry's position is the number given to SetOrder and compared with GetOrder, so the entries
    // cannot be rearranged alone.
    FillComboBox(ui->order,
                 {tr("XYZ"), tr("XZY"), tr("YZX"), tr("YXZ"), tr("ZXY"), tr("ZYX"), tr("XYX"), tr("YZY"), tr("ZXZ")}, 0);
    group = new QButtonGroup(this);
    group->setExclusive(true);
    // The button ids are the indexes SubAnim takes: a click on btnZ sends id 2, and SetCur opens
    // SubAnim(2).
    group->addButton(ui->btnX, 0);
    group->addButton(ui->btnY, 1);
    group->addButton(ui->btnZ, 2);
    connect(ui->order, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &RotationXYZRollup::OnOrderChanged);
    connect(group, &QButtonGroup::idClicked, this, &RotationXYZRollup::OnAxisClicked);
    SetupRolloutWidgets(this);
    if (ip) {
        const WStr title = Text(1012);
        ip->AddRollupPage(*this, title.c_str(), 0, ROLLUP_CAT_STANDARD);
    }
    SetCur(RotationXYZ::curAxis, kBeginOnly);
    Refresh();
}

RotationXYZRollup::~RotationXYZRollup()
{
    // Ends the current track's editing through controller and ip, so both must still be set here;
    // after SetController(nullptr, nullptr) the tracks are left alone.
    SetCur(RotationXYZ::curAxis, kEndOnly);
    // Also a rollup between two controllers (none shown) that its panel destroys must not stay the open one.
    if (RotationXYZ::openRollup == this)
        RotationXYZ::openRollup = nullptr;
    delete ui;
}

QComboBox* RotationXYZRollup::OrderCombo() const { return ui ? ui->order : nullptr; }

QAbstractButton* RotationXYZRollup::AxisButton(int axis) const { return group ? group->button(axis) : nullptr; }

// Brings the buttons in line with curAxis. setChecked does not raise idClicked, so this cannot
// come back into SetCur through OnAxisClicked.
void RotationXYZRollup::CheckCurrentAxis()
{
    if (!group)
        return;
    const QSignalBlocker block(group);
    if (QAbstractButton* b = group->button(RotationXYZ::curAxis))
        b->setChecked(true);
}

void RotationXYZRollup::Refresh()
{
    if (!controller || !ui)
        return;
    // setCurrentIndex raises currentIndexChanged and so runs OnOrderChanged; updating makes that
    // slot return, so showing an order neither calls SetOrder nor redraws the views.
    updating = true;
    const int order = controller->GetOrder();
    if (ui->order->currentIndex() != order)
        ui->order->setCurrentIndex(order);
    CheckCurrentAxis();
    updating = false;
}

// Ends the old track before beginning the new one and tells each about the other. With X current,
// a click on Z gives SetCur(2, kSwitch): SubAnim(0) ends with SubAnim(2) as next, curAxis becomes
// 2, then SubAnim(2) begins with SubAnim(0) as previous.
void RotationXYZRollup::SetCur(int axis, int mode)
{
    int& cur = RotationXYZ::curAxis;
    // Without this, a click on the axis already shown would close and reopen its track.
    if (axis == cur && mode == kSwitch)
        return;
    if (axis < 0 || axis >= 3) {
        Veltrik::RotationXYZAssert("0 <= c && c < 3", "RotationXYZRollup::SetCur");
        return;  // an axis that does not exist is never made current
    }
    if (cur < 0 || cur >= 3)
        Veltrik::RotationXYZAssert("0 <= cur && cur < 3", "RotationXYZRollup::SetCur");

    Animatable* next = mode != kEndOnly && controller ? controller->SubAnim(axis) : nullptr;
    Animatable* ended = nullptr;
    if (mode != kBeginOnly && controller && ip) {
        ended = controller->SubAnim(cur);
        if (ended)
            ended->EndEditParams(ip, END_EDIT_REMOVEUI, next);
    }
    cur = axis;
    if (mode != kEndOnly && next && ip)
        next->BeginEditParams(ip, BEGIN_EDIT_MOTION, ended);
    CheckCurrentAxis();
}

void RotationXYZRollup::OnOrderChanged(int index)
{
    if (updating || !controller || index < 0 || index >= EULERTYPE_COUNT)
        return;
    if (index != controller->GetOrder()) {
        // Opens an undo step only when none is being recorded; inside a running hold the change
        // joins that one.
        const bool began = !theHold.Holding();
        if (began)
            theHold.Begin();
        controller->SetOrder(index);
        if (began)
            theHold.Accept(Text(1012));
    }
    if (ip)
        ip->RedrawViews(ip->GetTime(), REDRAW_NORMAL);
}

void RotationXYZRollup::OnAxisClicked(int id)
{
    if (id >= 0 && id < 3)
        SetCur(id, kSwitch);
}

// ================================================================ the controller's side
void RotationXYZ::RefreshRollup()
{
    if (openRollup && openRollup->Controller() == this)
        openRollup->Refresh();
}

void RotationXYZ::DetachRollup()
{
    if (openRollup && openRollup->Controller() == this)
        openRollup->SetController(nullptr, nullptr);
}

void RotationXYZ::BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev)
{
    if (Locked() || !(flags & BEGIN_EDIT_MOTION))
        return;
    panelInterface = ip;
    // An open rollup is reused without running its constructor, so the axis track that SetCur
    // would have begun there is begun here.
    if (openRollup) {
        openRollup->SetController(this, ip);
        auto* prevCtrl = dynamic_cast<RotationXYZ*>(prev);
        Animatable* prevSub = prevCtrl ? prevCtrl->SubAnim(curAxis) : nullptr;
        if (Animatable* mine = SubAnim(curAxis))
            mine->BeginEditParams(ip, BEGIN_EDIT_MOTION, prevSub);
        openRollup->Refresh();
    } else {
        openRollup = new RotationXYZRollup(this, ip, nullptr);
    }
}

void RotationXYZ::EndEditParams(IObjParam* ip, ULONG flags, Animatable* next)
{
    // A locked next controller is no successor: its BeginEditParams returns at once, so a rollup
    // kept open for it would not be taken over.
    RotationXYZ* successor = nullptr;
    if (next && next->ClassID() == ClassID()) {
        auto* n = dynamic_cast<RotationXYZ*>(next);
        if (n && !n->Locked())
            successor = n;
    }
    if (openRollup && !successor) {
        // The QPointer turns null if DeleteRollupPage destroys the widget, and deleting null does
        // nothing, so it is freed once either way.
        QPointer<RotationXYZRollup> page(openRollup);
        if (ip)
            ip->DeleteRollupPage(*openRollup);
        // A rollup host that keeps its pages leaves the widget to us.
        delete page.data();
        openRollup = nullptr;
    } else if (openRollup) {
        // On a handover only the axis track ends and the page stays; the successor's
        // BeginEditParams then takes the rollup.
        if (RotationXYZ* shown = openRollup->Controller())
            if (Animatable* mine = shown->SubAnim(curAxis))
                mine->EndEditParams(openRollup->PanelInterface(), flags, successor->SubAnim(curAxis));
        openRollup->SetController(nullptr, nullptr);
    } else if (!successor) {
        // With no rollup open, an interface may still hang on this controller as a property. The
        // property is deleted last because ui is read from it.
        const int i = aprops.FindProperty(PROPID_INTERPUI);
        if (i >= 0) {
            if (auto* ui = dynamic_cast<Veltrik::InterpCtrlUI*>(aprops[i])) {
                if (ip && ui->hParams) {
                    ip->UnRegisterDlgWnd(ui->hParams);
                    if (QWidget* w = OrvaneSDK::WidgetFromHWnd(ui->hParams))
                        ip->DeleteRollupPage(*w);
                }
            }
            aprops.DeleteProperty(i);
        }
    }
}
