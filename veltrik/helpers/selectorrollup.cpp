/*
 * Keeps the selector widgets in step with the owner's parameter block and sub-object level, and
 * turns button presses into level changes and node picking. SetParamBlock attaches the owner
 * first, because the refresh methods reach the block, host, level and node through the Owner...
 * methods of the subclass. Refreshes then flow from the block to the widgets, in full through
 * UpdateUI or for a single parameter through UpdateParameterUI. UpdateEnables is the one refresh
 * that can act back on the host, by leaving level 2.
 */
#include "helpers/selectorrollup.h"

#include "helpers/controlhelperrollups.h"
#include "qtutils.h"
#include "stringtable.h"

#include "ui_ControlHelperSelectorRollout.h"

#include <orvane/core.h>
#include <orvane/node.h>

#include <QSignalBlocker>

namespace {

void Enable(bool on, std::initializer_list<QWidget*> widgets)
{
    for (QWidget* w : widgets)
        if (w)
            w->setEnabled(on);
}

}  // namespace

SelectorRollup::SelectorRollup(const Ids& paramIds) : ui(new Ui_ControlHelperSelectorRollout), ids(paramIds)
{
    // Must run first: it creates the buttons that the connections below refer to.
    ui->setupUi(this);
    connect(ui->btnSelectPolygons, &QPushButton::toggled, this, &SelectorRollup::OnSelectPolygonsToggled);
    connect(ui->btn_selector_node, &QPushButton::toggled, this, &SelectorRollup::OnPickNodeToggled);
    SetupRolloutWidgets(this);
}

// Frees only the struct of widget pointers; the widgets are children of this one and Qt deletes
// them with it.
SelectorRollup::~SelectorRollup() { delete ui; }

void SelectorRollup::SetParamBlock(ReferenceMaker* own, IParamBlock2* paramBlock)
{
    AttachOwner(own);
    // The first block binds a new parameter map. Once a map is bound, or when the block is null,
    // the base class takes the call instead.
    if (paramBlock && !BoundParamMap())
        OrvaneSDK::QtParamMap::Bind(this, paramBlock, ids.map, own);
    else
        QOrvaneParamBlockWidget::SetParamBlock(own, paramBlock);
    if (ui && paramBlock) {
        AttachNodeParamContextMenu(ui->btn_selector_node, paramBlock, ids.node, 0);
        UpdateNodeButton();
        ConnectColorSwatch(ui->selector_color, paramBlock, ids.color);
    }
}

void SelectorRollup::UpdateUI(TimeValue t)
{
    QOrvaneParamBlockWidget::UpdateUI(t);
    UpdateEnables(t);
    UpdateNodeButton();
    if (IParamBlock2* pb = OwnerBlock(); pb && ui)
        UpdateColorSwatch(ui->selector_color, pb, ids.color, t);
}

void SelectorRollup::UpdateParameterUI(TimeValue t, ParamID paramId, int)
{
    // These two switches decide which widgets are enabled, so a change of either needs the wider
    // refresh; a new colour only needs its swatch redrawn.
    if (paramId == ids.active || paramId == ids.useWireColor)
        UpdateEnables(t);
    else if (IParamBlock2* pb = OwnerBlock(); paramId == ids.color && pb && ui)
        UpdateColorSwatch(ui->selector_color, pb, ids.color, t);
}

void SelectorRollup::UpdateEnables(TimeValue t)
{
    IParamBlock2* pb = OwnerBlock();
    if (!pb || !ui)
        return;
    const bool active = pb->GetInt(ids.active, t) != 0;
    const bool wire = pb->GetInt(ids.useWireColor, t) != 0;
    Interface* host = OwnerHost();
    const int level = host ? host->GetSubObjectLevel() : 0;

    // The "Node:" label stays enabled: the node the selector uses is shown whether it is active or not.
    Enable(active, {ui->btn_selector_node, ui->btnSelectPolygons, ui->lblPolygonsSelected,
                    ui->selector_use_wire_color, ui->selector_sel_opacity, ui->lblSelOpacity,
                    ui->selector_unsel_opacity, ui->lblUnselOpacity, ui->selector_push_value, ui->lblPushValue});
    // The button follows the level without asking for a level of its own: a change of level that reaches this
    // refresh must not be answered by another one (leaving Selector Polygon for Gizmo stays at Gizmo).
    const bool wasChecked = ui->btnSelectPolygons->isChecked();
    const bool checked = OwnerLevel() == 2 && active;
    {
        // setChecked emits toggled, which would run OnSelectPolygonsToggled and set the level
        // again. The blocker lasts to the closing brace, so only a press by the user gets through.
        const QSignalBlocker block(ui->btnSelectPolygons);
        ui->btnSelectPolygons->setChecked(checked);
    }
    ui->lblPolygonsSelected->setText(SelectorPolygonCountText(OwnerSelectedPolygons()));
    // Needs some sub-object level of the host, 1 or 2, whereas the button above is checked at
    // level 2 only.
    Enable(active && level > 0, {ui->selector_ignore_backfacing});
    Enable(active && !wire, {ui->selector_color, ui->lblColor});

    // Switching the selector off while its polygons are being chosen leaves the level, so that no polygon edit
    // goes on unseen.
    if (wasChecked && !checked && OwnerLevel() == 2 && !leavingLevel && host) {
        // Setting the level can bring a refresh back into this method before the call returns; the
        // flag stops that inner run from asking for level 0 again. Example: at level 2 with the
        // button checked, active goes to 0, checked becomes false, and the host is sent to level 0
        // once.
        leavingLevel = true;
        host->SetSubObjectLevel(0);
        leavingLevel = false;
    }
}

void SelectorRollup::UpdateNodeButton()
{
    if (!ui)
        return;
    INode* node = OwnerSelectorNode();
    // The string lookup may give null, in which case the button is left without text.
    const MCHAR* none = GetString(156);
    ui->btn_selector_node->setText(node ? QString::fromWCharArray(node->GetName())
                                        : QString::fromWCharArray(none ? none : L""));
}

void SelectorRollup::OnSelectPolygonsToggled(bool checked)
{
    // Releasing the button goes to level 0, not to the level that was current before it was
    // pressed.
    if (Interface* host = OwnerBlock() ? OwnerHost() : nullptr)
        host->SetSubObjectLevel(checked ? 2 : 0);
}

void SelectorRollup::OnPickNodeToggled(bool checked)
{
    if (IParamBlock2* pb = OwnerBlock(); pb && ui)
        ToggleQtNodePicker(checked, pb, ids.node, ui->btn_selector_node);
}
