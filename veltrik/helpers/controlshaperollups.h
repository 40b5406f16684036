// The two rollups of the control shape, built on the control helper's forms: "Control Shape Params"
// (ControlShapeRollup over "ControlHelperRollout") and "Selector" (ControlShapeSelectorRollup over
// "ControlHelperSelectorRollout").
//
// The host binds every widget named like a parameter; the rollups add the sorted type list, the enabling of widgets
// by shape type, the gizmo reset, the spline's interpolation steps (the "steps" box writes them too, one undo step
// per typed value or per drag), the selector node's picker and context menu, the selector colour and the polygon
// count.
#pragma once

#include <orvane/paramblockwidget.h>

#include "helpers/selectorrollup.h"

class ControlShape;
class Ui_ControlHelperRollout;
class Ui_ControlHelperSelectorRollout;

// ---------------------------------------------------------------- "Control Shape Params"
class ControlShapeRollup : public OrvaneSDK::QOrvaneParamBlockWidget {
    Q_OBJECT
public:
    ControlShapeRollup();
    ~ControlShapeRollup() override;

    void SetParamBlock(ReferenceMaker* owner, IParamBlock2* paramBlock) override;
    void UpdateUI(TimeValue t) override;
    void UpdateParameterUI(TimeValue t, ParamID paramId, int tabIndex) override;

    // The list shows the owner's type, without an undo step (a type without a row leaves the list alone).
    void SelectCurrentType();
    // Enables the widgets the owner's type offers at t.
    void UpdateEnables(TimeValue t);
    // Forgets the owner (it is going away).
    void DetachOwner() { owner = nullptr; }

    Ui_ControlHelperRollout* ui = nullptr;
    ControlShape* owner = nullptr;
    bool updating = false;

public slots:
    void OnTypeSelectionChanged();
    void OnResetGizmo();
    void OnStepsInteractiveChanged(bool interactive, bool userCancelled);
    void OnStepsValueChanged(int value);

private:
    // Ends the undo step of a typed steps value once the host's binding of the box has written it too.
    void FinishStepsEdit();
    bool stepsHoldOpen = false;   // a typed value's step is open
    bool stepsDragHold = false;   // a drag's step is open
    bool finisherConnected = false;
};

// ---------------------------------------------------------------- "Selector"
class ControlShapeSelectorRollup : public SelectorRollup {
    Q_OBJECT
public:
    ControlShapeSelectorRollup();
    ~ControlShapeSelectorRollup() override;
    void DetachOwner() { owner = nullptr; }

    ControlShape* owner = nullptr;

protected:
    void AttachOwner(ReferenceMaker* own) override;
    IParamBlock2* OwnerBlock() const override;
    INode* OwnerSelectorNode() const override;
    int OwnerLevel() const override;
    int OwnerSelectedPolygons() const override;
    Interface* OwnerHost() const override;
};

// The rollup of a map of the shape's block (map 0 "Control Shape Params", map 1 "Selector"), stored on the owner and
// handed its block; the title is set. Null for a block other than block 0 or another map.
QWidget* CreateControlShapeRollup(ControlShape* owner, IParamBlock2* pb, MapID mapId, MSTR& title);

// Which widgets of the "Control Shape Params" form a shape type offers (uniform: the uniform switch is on). The
// steps are always offered; None offers nothing else.
struct ControlShapeRollupEnables {
    bool uniform = false;
    bool size = false;
    bool lengthWidth = false;
    bool height = false;
    bool thickness = false;
    bool corner = false;
    bool warpAmount = false;
    bool warpAxis = false;
};
ControlShapeRollupEnables GetControlShapeRollupEnables(int type, bool uniform);
