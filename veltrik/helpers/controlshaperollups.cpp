// The rollups "Control Shape Params" and "Selector" of the control shape, on the control helper's forms.
#include "helpers/controlshaperollups.h"

#include "helpers/controlhelperrollups.h"
#include "helpers/controlshape.h"
#include "helpers/selectorshared.h"
#include "qtutils.h"
#include "stringtable.h"

#include "ui_ControlHelperRollout.h"
#include "ui_ControlHelperSelectorRollout.h"

#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/node.h>
#include <orvane/paramblock.h>
#include <orvane/spinbox.h>

#include <QListWidget>
#include <QSignalBlocker>

namespace {

// Empty when GetString gives null, so callers can go straight on to toStdWString without a check
// of their own.
QString StringText(UINT id)
{
    const MCHAR* text = GetString(id);
    return text ? QString::fromWCharArray(text) : QString();
}

// Every undo step closed in these rollups takes this one label, whether it came from a type
// change, a gizmo reset or a steps edit.
WStr ChangeLabel() { return StringText(945).toStdWString(); }

// The owner's own interface is preferred while it has one; a null owner, or one with no ip set,
// falls back to the core interface.
Interface* HostOf(ControlShape* owner)
{
    if (owner && owner->ip)
        return owner->ip;
    return GetCOREInterface();
}

using SelectorShared::CurrentTime;

}  // namespace

// ================================================================ the enable table
ControlShapeRollupEnables GetControlShapeRollupEnables(int type, bool u)
{
    // All flags start false through the struct's initializers and the cases only switch them on,
    // so a type without a case, such as 0, offers none of these widgets.
    ControlShapeRollupEnables e;
    // The shapes that honour "uniform": size when it is on, the extents when it is off.
    const auto uniformShape = [&](bool withHeight) {
        // Set in both states, or the user could not switch back. Type 1 with u on gives uniform
        // and size; with u off it gives uniform, lengthWidth and height. Types that pass
        // withHeight as false never get height.
        e.uniform = true;
        e.size = u;
        e.lengthWidth = !u;
        e.height = withHeight && !u;
    };
    switch (type) {
    case 1: case 2: case 3: case 9: case 10: case 14: case 38: case 39: case 42:
        uniformShape(true);
        break;
    case 4:
        uniformShape(true);
        e.thickness = true;
        break;
    case 5: case 6:
        uniformShape(false);
        e.warpAmount = true;
        break;
    case 8:
        uniformShape(false);
        e.thickness = true;
        e.warpAmount = true;
        break;
    case 11:
        uniformShape(false);
        e.corner = true;
        e.warpAmount = true;
        e.warpAxis = true;
        break;
    case 12:
        uniformShape(true);
        e.warpAmount = true;
        e.warpAxis = true;
        break;
    case 13:
        uniformShape(false);
        e.corner = true;
        break;
    case 15:
        uniformShape(true);
        e.warpAmount = true;
        break;
    // From here on u plays no part: size stays on whatever the switch says, and the uniform switch
    // itself is not offered.
    case 7: case 18: case 19: case 34: case 35: case 36:
        e.size = e.thickness = true;
        break;
    case 16: case 17:
        e.size = e.thickness = e.warpAmount = e.warpAxis = true;
        break;
    case 20: case 21: case 22: case 24: case 25: case 26: case 27:
        e.size = e.thickness = e.warpAmount = true;
        break;
    case 23: case 28: case 29: case 30: case 31: case 32: case 33: case 37: case 40: case 41:
        e.size = true;
        break;
    default:
        break;
    }
    return e;
}

// ================================================================ "Control Shape Params"
ControlShapeRollup::ControlShapeRollup() : ui(new Ui_ControlHelperRollout)
{
    ui->setupUi(this);
    SetupAxisButtons(ui->axis, ui->axisX, ui->axisY, ui->axisZ);
    SetupAxisButtons(ui->warp_axis, ui->warpAxisX, ui->warpAxisY, ui->warpAxisZ);
    // Read by the drawing, but not offered here.
    ui->constant_screen_size->hide();
    ui->face_camera->hide();
    ui->draw_on_top->hide();
    ui->steps->setRange(0, 100);
    connect(ui->steps, &OrvaneSDK::QorvaneSpinBox::interactiveChanged, this,
            &ControlShapeRollup::OnStepsInteractiveChanged);
    // Connected here, before any parameter block is bound, because Qt runs directly connected
    // slots in the order of connection: this one opens the undo step before the writes that follow
    // it.
    connect(ui->steps, QOverload<int>::of(&QSpinBox::valueChanged), this, &ControlShapeRollup::OnStepsValueChanged);
    // Filled before its signal is connected, so adding rows cannot call OnTypeSelectionChanged.
    FillControlShapeTypeList(ui->typeList);
    connect(ui->typeList, &QListWidget::currentRowChanged, this, &ControlShapeRollup::OnTypeSelectionChanged);
    connect(ui->btnResetGizmo, &QPushButton::clicked, this, &ControlShapeRollup::OnResetGizmo);
    SetupRolloutWidgets(this);
}

ControlShapeRollup::~ControlShapeRollup()
{
    // A drag cut short by the rollup closing keeps what it did.
    if ((stepsHoldOpen || stepsDragHold) && theHold.Holding())
        theHold.Accept(ChangeLabel());
    // The pointer is cleared only while it still names this rollup; if another one has registered
    // with the owner since, its pointer must survive.
    if (owner && owner->rollup == this)
        owner->rollup = nullptr;
    // Frees only the form's struct of pointers; the widgets are children of this one and go with
    // the QWidget base.
    delete ui;
}

// Registers with the owner, then binds on the first call with a block and leaves later calls to
// the base class. If own is not a ControlShape, owner becomes null and the slots and refreshes
// that need it do nothing.
void ControlShapeRollup::SetParamBlock(ReferenceMaker* own, IParamBlock2* paramBlock)
{
    owner = dynamic_cast<ControlShape*>(own);
    if (owner)
        owner->rollup = this;
    if (paramBlock && !BoundParamMap())
        OrvaneSDK::QtParamMap::Bind(this, paramBlock, kControlShapeParamsMap, own);
    else
        QOrvaneParamBlockWidget::SetParamBlock(own, paramBlock);
    // Connected after the binding, so that a typed value's step takes in the binding's write of "steps" as well.
    if (!finisherConnected && ui) {
        // The flag keeps a second call from connecting the finisher twice.
        finisherConnected = true;
        connect(ui->steps, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int) { FinishStepsEdit(); });
    }
}

void ControlShapeRollup::UpdateUI(TimeValue t)
{
    QOrvaneParamBlockWidget::UpdateUI(t);
    SelectCurrentType();
    if (owner && ui) {
        // Shown when the owner has no ipblock to read from.
        int steps = 6;
        if (owner->ipblock) {
            Interval iv = FOREVER;
            owner->ipblock->GetValue(IPB_STEPS, 0, steps, iv);
        }
        if (ui->steps->value() != steps) {
            // Without the blocker this refresh would reach OnStepsValueChanged as if the user had
            // typed the value, and would open an undo step.
            const QSignalBlocker block(ui->steps);
            ui->steps->setValue(steps);
        }
    }
    UpdateEnables(t);
}

// Only these two parameters feed GetControlShapeRollupEnables, so other changes need no work here.
void ControlShapeRollup::UpdateParameterUI(TimeValue t, ParamID paramId, int)
{
    if (paramId == cs_type) {
        SelectCurrentType();
        UpdateEnables(t);
    } else if (paramId == cs_uniform) {
        UpdateEnables(t);
    }
}

void ControlShapeRollup::SelectCurrentType()
{
    if (!owner || !owner->pblock || !ui)
        return;
    // Changing the row emits currentRowChanged, which OnTypeSelectionChanged ignores while
    // updating is set. The former value is put back rather than false, so a call made inside an
    // outer update does not end that update's guard.
    const bool was = updating;
    updating = true;
    SelectControlShapeTypeRow(ui->typeList, owner->GetType());
    updating = was;
}

// Combines the type with the uniform switch at t. Type 4 with uniform off, for instance, enables
// uniform, length and width, height and thickness, and disables size.
void ControlShapeRollup::UpdateEnables(TimeValue t)
{
    if (!owner || !owner->pblock || !ui)
        return;
    const bool uniform = owner->pblock->GetInt(cs_uniform, t) != 0;
    const ControlShapeRollupEnables r = GetControlShapeRollupEnables(owner->GetType(), uniform);
    ControlShapeEnables e;
    e.uniform = r.uniform;
    e.size = r.size;
    e.lengthWidth = r.lengthWidth;
    e.height = r.height;
    e.thickness = r.thickness;
    e.corner = r.corner;
    e.steps = true;
    e.warpAmount = r.warpAmount;
    e.warpAxis = r.warpAxis;
    ApplyControlShapeEnables(*ui, e);
}

void ControlShapeRollup::OnTypeSelectionChanged()
{
    if (updating || !owner || !owner->pblock || !ui)
        return;
    QListWidgetItem* item = ui->typeList->currentItem();
    if (!item)
        return;
    bool ok = false;
    // The type comes from the item's data, not its row, since the order of the list is not that of
    // the type numbers. ok is false when the data holds no number.
    const int type = item->data(Qt::UserRole).toInt(&ok);
    // Picking the type already set leaves no empty undo step behind.
    if (ok && type >= 0 && type != owner->GetType()) {
        theHold.Begin();
        owner->SetType(type);
        theHold.Accept(ChangeLabel());
    }
    UpdateEnables(CurrentTime());
}

void ControlShapeRollup::OnResetGizmo()
{
    if (!owner)
        return;
    // The hold brackets the write, so one undo brings the former gizmo back.
    theHold.Begin();
    if (owner->pblock)
        owner->pblock->SetValue(cs_gizmo, 0, Matrix3(1));
    theHold.Accept(ChangeLabel());
}

// Brackets a drag of the steps box in one undo step: opened when interactive turns true, accepted
// or cancelled when it turns false. If a hold is already open at the start, stepsDragHold stays
// false and the end of the drag leaves that hold to whoever began it.
void ControlShapeRollup::OnStepsInteractiveChanged(bool interactive, bool userCancelled)
{
    if (theHold.RestoreOrRedoing())
        return;
    if (interactive) {
        if (!theHold.Holding()) {
            theHold.Begin();
            stepsDragHold = true;
        }
        return;
    }
    if (!stepsDragHold)
        return;
    stepsDragHold = false;
    if (theHold.Holding()) {
        if (userCancelled)
            theHold.Cancel();
        else
            theHold.Accept(ChangeLabel());
    }
}

// Typing 12 begins a hold, writes 12 through SetSteps, and FinishStepsEdit accepts it after the
// later slots have run. During a drag no hold is opened here; each value lands in the one from
// OnStepsInteractiveChanged.
void ControlShapeRollup::OnStepsValueChanged(int value)
{
    if (updating || !owner || !ui || theHold.RestoreOrRedoing())
        return;
    const bool dragging = ui->steps->isInteractive();
    if (!dragging && !theHold.Holding()) {
        theHold.Begin();
        stepsHoldOpen = true;
    }
    owner->SetSteps(CurrentTime(), value);
    // While SetParamBlock is still binding, owner is set but the finisher is not connected, so a
    // value arriving then must close its own step.
    if (!finisherConnected)
        FinishStepsEdit();
}

// Runs after every value change, drags included; stepsHoldOpen is false during a drag, so the
// drag's hold stays open.
void ControlShapeRollup::FinishStepsEdit()
{
    if (!stepsHoldOpen)
        return;
    stepsHoldOpen = false;
    if (theHold.Holding())
        theHold.Accept(ChangeLabel());
}

// ================================================================ "Selector"
ControlShapeSelectorRollup::ControlShapeSelectorRollup()
    : SelectorRollup({cs_selector_active, cs_selector_use_wire_color, cs_selector_color,
                      cs_selector_node, kControlShapeSelectorMap})
{
}

ControlShapeSelectorRollup::~ControlShapeSelectorRollup()
{
    // As in ControlShapeRollup, a pointer that names another rollup is left alone.
    if (owner && owner->selectorRollup == this)
        owner->selectorRollup = nullptr;
}

void ControlShapeSelectorRollup::AttachOwner(ReferenceMaker* own)
{
    owner = dynamic_cast<decltype(owner)>(own);
    if (owner)
        owner->selectorRollup = this;
}

// These overrides hand the base class the owner's state and answer null or 0 once the owner is
// detached.
IParamBlock2* ControlShapeSelectorRollup::OwnerBlock() const { return owner ? owner->pblock : nullptr; }
INode* ControlShapeSelectorRollup::OwnerSelectorNode() const { return owner ? owner->GetSelectorNode() : nullptr; }
int ControlShapeSelectorRollup::OwnerLevel() const { return owner ? owner->subObjectLevel : 0; }
int ControlShapeSelectorRollup::OwnerSelectedPolygons() const { return owner ? owner->faceSel.NumberSet() : 0; }
Interface* ControlShapeSelectorRollup::OwnerHost() const { return HostOf(owner); }

// ================================================================ creation by the descriptor
QWidget* CreateControlShapeRollup(ControlShape* owner, IParamBlock2* pb, MapID mapId, MSTR& title)
{
    if (!owner || !pb || pb->ID() != 0)
        return nullptr;
    if (mapId == kControlShapeParamsMap) {
        auto* r = new ControlShapeRollup;
        // Stored before SetParamBlock, so the owner already knows its rollup during the binding.
        // The owner holds only a back pointer, which the destructor clears; the widget itself is
        // returned to the caller.
        owner->rollup = r;
        r->SetParamBlock(owner, pb);
        title = StringText(981).toStdWString();
        return r;
    }
    if (mapId == kControlShapeSelectorMap) {
        auto* r = new ControlShapeSelectorRollup;
        owner->selectorRollup = r;
        r->SetParamBlock(owner, pb);
        title = StringText(324).toStdWString();
        return r;
    }
    // An unknown map creates nothing and leaves title as it was.
    return nullptr;
}
