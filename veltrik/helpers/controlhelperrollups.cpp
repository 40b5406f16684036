// The rollups "Parameters" and "Selector" of the control helper, and the pieces their spline twin shares.
#include "helpers/controlhelperrollups.h"

#include "helpers/controlhelper.h"
#include "helpers/shapecatalog.h"
#include "helpers/selectorshared.h"
#include "qtutils.h"
#include "stringtable.h"

#include "ui_ControlHelperRollout.h"
#include "ui_ControlHelperSelectorRollout.h"

#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/node.h>

#include <QListWidget>
#include <QSignalBlocker>

namespace {

// A missing string table entry gives an empty QString, so callers can use the result for titles
// and undo names without a null check.
QString StringText(UINT id)
{
    const MCHAR* text = GetString(id);
    return text ? QString::fromWCharArray(text) : QString();
}

// The host comes from the owner while it is being edited (ip is set by BeginEditParams and cleared
// by EndEditParams) and from the core interface otherwise. A null owner is allowed.
Interface* HostOf(ControlHelper* owner)
{
    if (owner && owner->ip)
        return owner->ip;
    return GetCOREInterface();
}

using SelectorShared::CurrentTime;

// When each column of the enable table applies.
enum When : unsigned char { Never, Always, IfUniform, IfNotUniform };

// RowFor fills these nine fields by position, so their order is part of the table: swapping two
// fields changes the meaning of its rows without a compile error.
struct EnableRow {
    When uniform, size, lengthWidth, height, thickness, corner, steps, warpAmount, warpAxis;
};

// Shape types that offer the same widgets share a row. Types 1 to 42 each have one; type 0 and
// numbers outside that range answer false and leave row untouched.
bool RowFor(int type, EnableRow& row)
{
    switch (type) {
    case 1: case 2: case 3: case 38: case 42:
        row = {Always, IfUniform, IfNotUniform, IfNotUniform, Never, Never, Never, Never, Never};
        return true;
    case 4:
        // Read by column: the uniform switch is always offered, size applies while it is on,
        // length, width and height while it is off, and thickness in both cases; corner, steps and
        // the warp widgets stay off.
        row = {Always, IfUniform, IfNotUniform, IfNotUniform, Always, Never, Never, Never, Never};
        return true;
    case 5: case 6:
        row = {Always, IfUniform, IfNotUniform, Never, Never, Never, Always, Always, Never};
        return true;
    case 8:
        row = {Always, IfUniform, IfNotUniform, Never, Always, Never, Always, Always, Never};
        return true;
    case 9: case 10: case 14: case 39:
        row = {Always, IfUniform, IfNotUniform, IfNotUniform, Never, Never, Always, Never, Never};
        return true;
    case 11:
        row = {Always, IfUniform, IfNotUniform, Never, Never, Always, Always, Always, Always};
        return true;
    case 12:
        row = {Always, IfUniform, IfNotUniform, IfNotUniform, Never, Never, Always, Always, Always};
        return true;
    case 13:
        row = {Always, IfUniform, IfNotUniform, Never, Never, Always, Always, Never, Never};
        return true;
    case 15:
        row = {Always, IfUniform, IfNotUniform, IfNotUniform, Never, Never, Always, Always, Never};
        return true;
    case 16: case 17:
        // From this row down the shapes have a single size: the uniform switch is not offered, and
        // Always on size keeps that widget enabled whatever uniform value is stored.
        row = {Never, Always, Never, Never, Always, Never, Always, Always, Always};
        return true;
    case 7: case 18: case 19:
        row = {Never, Always, Never, Never, Always, Never, Always, Never, Never};
        return true;
    case 20: case 21: case 22: case 24: case 25: case 26: case 27:
        row = {Never, Always, Never, Never, Always, Never, Always, Always, Never};
        return true;
    case 23:
        row = {Never, Always, Never, Never, Never, Never, Always, Never, Never};
        return true;
    case 34: case 35: case 36:
        row = {Never, Always, Never, Never, Always, Never, Never, Never, Never};
        return true;
    case 28: case 29: case 30: case 31: case 32: case 33: case 37: case 40: case 41:
        row = {Never, Always, Never, Never, Never, Never, Never, Never, Never};
        return true;
    default:
        return false;
    }
}

// Turns a column into yes or no for the current state of the uniform switch; Never lands in the
// default branch.
bool Applies(When w, bool uniform)
{
    switch (w) {
    case Always: return true;
    case IfUniform: return uniform;
    case IfNotUniform: return !uniform;
    default: return false;
    }
}

void Enable(bool on, std::initializer_list<QWidget*> widgets)
{
    for (QWidget* w : widgets)
        if (w)
            w->setEnabled(on);
}

}  // namespace

// ================================================================ shared pieces
void FillControlShapeTypeList(QListWidget* list)
{
    if (!list)
        return;
    // Clearing and filling can move the current row, which a listener of currentRowChanged would
    // take for a choice by the user.
    const QSignalBlocker block(list);
    list->clear();
    for (const ControlShapeTypeEntry& entry : GetSortedControlShapeTypes()) {
        auto* item = new QListWidgetItem(QString::fromStdWString(entry.name));
        // The rows are sorted by name, so row index and type number differ and the type has to
        // travel with the item. SelectControlShapeTypeRow and OnTypeSelectionChanged read it back
        // from this role.
        item->setData(Qt::UserRole, entry.type);
        list->addItem(item);
    }
}

bool SelectControlShapeTypeRow(QListWidget* list, int type)
{
    if (!list)
        return false;
    const QSignalBlocker block(list);
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem* item = list->item(row);
        bool ok = false;
        // toInt answers 0 for data that is not a number, so without ok such a row would pass for
        // type 0. The call stands left of ok because it is what sets it.
        if (item && item->data(Qt::UserRole).toInt(&ok) == type && ok) {
            list->setCurrentItem(item);
            return true;
        }
    }
    return false;
}

// Example: type 4 with uniform on gives uniform, size and thickness; with uniform off it gives
// uniform, length and width, height and thickness. A type without a row, such as 0, keeps the
// defaults, all false.
ControlShapeEnables GetControlShapeEnables(int type, bool uniform)
{
    ControlShapeEnables e;
    EnableRow row{};
    if (!RowFor(type, row))
        return e;
    e.uniform = Applies(row.uniform, uniform);
    e.size = Applies(row.size, uniform);
    e.lengthWidth = Applies(row.lengthWidth, uniform);
    e.height = Applies(row.height, uniform);
    e.thickness = Applies(row.thickness, uniform);
    e.corner = Applies(row.corner, uniform);
    e.steps = Applies(row.steps, uniform);
    e.warpAmount = Applies(row.warpAmount, uniform);
    e.warpAxis = Applies(row.warpAxis, uniform);
    return e;
}

void ApplyControlShapeEnables(Ui_ControlHelperRollout& ui, const ControlShapeEnables& e)
{
    Enable(e.uniform, {ui.uniform});
    Enable(e.size, {ui.size, ui.lblSize});
    Enable(e.lengthWidth, {ui.length, ui.lblLength, ui.width, ui.lblWidth});
    Enable(e.height, {ui.height, ui.lblHeight});
    Enable(e.thickness, {ui.thickness, ui.lblThickness});
    Enable(e.corner, {ui.corner, ui.lblCorner});
    Enable(e.steps, {ui.steps, ui.lblSteps});
    Enable(e.warpAmount, {ui.warp_amount, ui.lblWarpAmount});
    Enable(e.warpAxis, {ui.warpAxisX, ui.warpAxisY, ui.warpAxisZ, ui.lblWarpAxis});
}

QString SelectorPolygonCountText(int count)
{
    // The count goes in first; being digits alone, it cannot bring in a new % marker for the
    // second arg to replace.
    return QStringLiteral("%1 %2").arg(count).arg(StringText(312));
}

// ================================================================ "Parameters"
ControlHelperRollup::ControlHelperRollup() : ui(new Ui_ControlHelperRollout)
{
    // setupUi creates the widgets the following lines use, so it comes first. The list is filled
    // before its signal is connected, so building the form cannot change the helper's type.
    ui->setupUi(this);
    SetupAxisButtons(ui->axis, ui->axisX, ui->axisY, ui->axisZ);
    SetupAxisButtons(ui->warp_axis, ui->warpAxisX, ui->warpAxisY, ui->warpAxisZ);
    FillControlShapeTypeList(ui->typeList);
    connect(ui->typeList, &QListWidget::currentRowChanged, this, &ControlHelperRollup::OnTypeSelectionChanged);
    connect(ui->btnResetGizmo, &QPushButton::clicked, this, &ControlHelperRollup::OnResetGizmo);
    SetupRolloutWidgets(this);
}

ControlHelperRollup::~ControlHelperRollup()
{
    // The owner may already point at a newer rollup, so its pointer is cleared only while it still
    // names this one. After DetachOwner the owner is null and is not touched.
    if (owner && owner->rollup == this)
        owner->rollup = nullptr;
    delete ui;
}

void ControlHelperRollup::SetParamBlock(ReferenceMaker* own, IParamBlock2* paramBlock)
{
    // An object that is not a ControlHelper leaves owner null, and the methods that need the
    // helper then return early.
    owner = dynamic_cast<ControlHelper*>(own);
    if (owner)
        owner->rollup = this;
    // A block arriving before any map is bound goes through Bind with the map id of this rollup;
    // with a map in place, or with a null block, the base class takes it.
    if (paramBlock && !BoundParamMap())
        OrvaneSDK::QtParamMap::Bind(this, paramBlock, kControlHelperParamsMap, own);
    else
        QOrvaneParamBlockWidget::SetParamBlock(own, paramBlock);
}

void ControlHelperRollup::UpdateUI(TimeValue t)
{
    QOrvaneParamBlockWidget::UpdateUI(t);
    SelectCurrentType();
    UpdateEnables(t);
}

void ControlHelperRollup::UpdateParameterUI(TimeValue t, ParamID paramId, int)
{
    // The type decides both the list row and the enabling, the uniform switch only the enabling.
    // Other parameters need nothing here.
    if (paramId == ch_type) {
        SelectCurrentType();
        UpdateEnables(t);
    } else if (paramId == ch_uniform) {
        UpdateEnables(t);
    }
}

void ControlHelperRollup::SelectCurrentType()
{
    if (!owner || !owner->pblock || !ui)
        return;
    const int type = owner->GetType();
    // The row change made here must not come back as a user's choice: OnTypeSelectionChanged
    // returns while updatingType is set, in addition to the signal blocking inside
    // SelectControlShapeTypeRow.
    updatingType = true;
    SelectControlShapeTypeRow(ui->typeList, type);
    updatingType = false;
}

void ControlHelperRollup::UpdateEnables(TimeValue t)
{
    if (!owner || !owner->pblock || !ui)
        return;
    const int type = owner->GetType();
    const bool uniform = owner->pblock->GetInt(ch_uniform, t) != 0;
    ApplyControlShapeEnables(*ui, GetControlShapeEnables(type, uniform));
}

void ControlHelperRollup::OnTypeSelectionChanged()
{
    if (updatingType || !owner || !owner->pblock || !ui)
        return;
    QListWidgetItem* item = ui->typeList->currentItem();
    if (!item)
        return;
    const int type = item->data(Qt::UserRole).toInt();
    // Choosing the type the helper already has ends here, so it leaves no undo entry.
    if (type < 0 || type == owner->GetType())
        return;
    // The hold makes the type change one undo step. The enabling is refreshed afterwards because
    // it is worked out from the type the helper then has.
    theHold.Begin();
    owner->SetType(type);
    theHold.Accept(StringText(704).toStdWString());
    UpdateEnables(CurrentTime());
}

void ControlHelperRollup::OnResetGizmo()
{
    if (!owner)
        return;
    theHold.Begin();
    // Matrix3(1) is the identity, so the shape loses its move, rotation and scale inside the node.
    // It is written at time 0, where the gizmo is read.
    if (owner->pblock)
        owner->pblock->SetValue(ch_gizmo, 0, Matrix3(1));
    theHold.Accept(StringText(704).toStdWString());
}

// ================================================================ "Selector"
ControlHelperSelectorRollup::ControlHelperSelectorRollup()
    : SelectorRollup({ch_selector_active, ch_selector_use_wire_color, ch_selector_color,
                      ch_selector_node, kControlHelperSelectorMap})
{
}

ControlHelperSelectorRollup::~ControlHelperSelectorRollup()
{
    // As in the other rollup, a pointer that already names a successor is left alone.
    if (owner && owner->selectorRollup == this)
        owner->selectorRollup = nullptr;
}

void ControlHelperSelectorRollup::AttachOwner(ReferenceMaker* own)
{
    owner = dynamic_cast<decltype(owner)>(own);
    if (owner)
        owner->selectorRollup = this;
}

// These accessors answer null or 0 for a null owner, so they can still be called after
// DetachOwner.
IParamBlock2* ControlHelperSelectorRollup::OwnerBlock() const { return owner ? owner->pblock : nullptr; }
INode* ControlHelperSelectorRollup::OwnerSelectorNode() const { return owner ? owner->GetSelectorNode() : nullptr; }
int ControlHelperSelectorRollup::OwnerLevel() const { return owner ? owner->subObjectLevel : 0; }
int ControlHelperSelectorRollup::OwnerSelectedPolygons() const { return owner ? owner->selectorFaceSel.NumberSet() : 0; }
Interface* ControlHelperSelectorRollup::OwnerHost() const { return HostOf(owner); }

// ================================================================ creation by the descriptor
QWidget* CreateControlHelperRollup(ControlHelper* owner, IParamBlock2* pb, MapID mapId, MSTR& title)
{
    // Only block 0 has rollups; the checks come before anything is allocated.
    if (!owner || !pb || pb->ID() != 0)
        return nullptr;
    if (mapId == kControlHelperParamsMap) {
        auto* r = new ControlHelperRollup;
        owner->rollup = r;
        r->SetParamBlock(owner, pb);
        title = StringText(42).toStdWString();
        return r;
    }
    if (mapId == kControlHelperSelectorMap) {
        auto* r = new ControlHelperSelectorRollup;
        owner->selectorRollup = r;
        r->SetParamBlock(owner, pb);
        title = StringText(324).toStdWString();
        return r;
    }
    return nullptr;
}
