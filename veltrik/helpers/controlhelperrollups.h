// The two rollups of the control helper: "Parameters" (ControlHelperRollup over the form "ControlHelperRollout")
// and "Selector" (ControlHelperSelectorRollup over the form "ControlHelperSelectorRollout").
//
// The host binds every widget named like a parameter; the rollups add the sorted type list, the node picker of the
// selector node, the selector colour, the polygon count, the gizmo reset and the enabling of widgets by shape type.
// The forms and the free functions below are shared with the spline twin of the control helper, whose rollups show
// the same parameters.
#pragma once

#include <orvane/paramblockwidget.h>

#include "helpers/selectorrollup.h"

class ControlHelper;
class QListWidget;
class Ui_ControlHelperRollout;
class Ui_ControlHelperSelectorRollout;

// ---------------------------------------------------------------- shared by the rollups of both shape classes
// Fills a list with the 43 shape types sorted by display name (ordinal comparison of the texts); each row holds
// its type number under Qt::UserRole. The list's signals are blocked meanwhile.
void FillControlShapeTypeList(QListWidget* list);
// Makes the first row whose type is `type` the current one, with the list's signals blocked; a type without a row
// leaves the current row alone. Answers whether a row was found.
bool SelectControlShapeTypeRow(QListWidget* list, int type);

// Which widgets of the "Parameters" form a shape type offers (uniform: the uniform switch is on).
struct ControlShapeEnables {
    bool uniform = false;
    bool size = false;
    bool lengthWidth = false;
    bool height = false;
    bool thickness = false;
    bool corner = false;
    bool steps = false;
    bool warpAmount = false;
    bool warpAxis = false;
};
ControlShapeEnables GetControlShapeEnables(int type, bool uniform);
// Enables the widgets of the form (and their labels) as GetControlShapeEnables says.
void ApplyControlShapeEnables(Ui_ControlHelperRollout& ui, const ControlShapeEnables& e);

// The polygon count text of the selector rollup: "<count> Polygons Selected".
QString SelectorPolygonCountText(int count);

// ---------------------------------------------------------------- "Parameters"
class ControlHelperRollup : public OrvaneSDK::QOrvaneParamBlockWidget {
    Q_OBJECT
public:
    ControlHelperRollup();
    ~ControlHelperRollup() override;

    void SetParamBlock(ReferenceMaker* owner, IParamBlock2* paramBlock) override;
    void UpdateUI(TimeValue t) override;
    void UpdateParameterUI(TimeValue t, ParamID paramId, int tabIndex) override;

    // The list shows the owner's type (nothing changes for a type without a row).
    void SelectCurrentType();
    // Enables the widgets the owner's type offers at t.
    void UpdateEnables(TimeValue t);
    // Forgets the owner (it is going away).
    void DetachOwner() { owner = nullptr; }

    Ui_ControlHelperRollout* ui = nullptr;
    ControlHelper* owner = nullptr;
    bool updatingType = false;

public slots:
    void OnTypeSelectionChanged();
    void OnResetGizmo();
};

// ---------------------------------------------------------------- "Selector"
class ControlHelperSelectorRollup : public SelectorRollup {
    Q_OBJECT
public:
    ControlHelperSelectorRollup();
    ~ControlHelperSelectorRollup() override;
    void DetachOwner() { owner = nullptr; }

    ControlHelper* owner = nullptr;

protected:
    void AttachOwner(ReferenceMaker* own) override;
    IParamBlock2* OwnerBlock() const override;
    INode* OwnerSelectorNode() const override;
    int OwnerLevel() const override;
    int OwnerSelectedPolygons() const override;
    Interface* OwnerHost() const override;
};

// The rollup of a map of the helper's block (map 0 "Parameters", map 1 "Selector"), stored on the owner and handed
// its block; the title is set. Null for a block other than block 0 or another map.
QWidget* CreateControlHelperRollup(ControlHelper* owner, IParamBlock2* pb, MapID mapId, MSTR& title);
