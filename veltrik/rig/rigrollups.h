// The three rollouts of the rig object: "Parameters" (RigParamsRollup, map 0: type list, name, size, create or
// reset, point editing options, template files), "General" (RigGeneralRollup, map 1: guide colours and build
// options) and "Structure" (RigComponentsRollup, map 6: the component list with the counts of the selected
// component, and the extras). The host binds every widget named like a parameter; the rollouts add the rest.
//
// The rig keeps one pointer per open rollout and calls the hooks below; every hook does nothing for a rollout
// that is not open.
#pragma once

#include "rig/rigsystem.h"

#include <orvane/paramblockwidget.h>

class QWidget;
class QDoubleSpinBox;
class QLabel;
class Ui_RigParamsRollout;
class Ui_RigGeneralRollout;
class Ui_RigComponentsRollout;

// Makes the rollout of a map (0, 1 or 6) for the rig's block 0; null for other maps and blocks.
QWidget* CreateRigRollup(RigSystem* rig, IParamBlock2* pb, MapID map, MSTR& title);
// A parameter changed: the open rollouts show it (the type list and the component list follow).
void RigRollupsParamChanged(RigSystem* rig, ParamID id);
// selected_component changed: the structure rollout shows the component.
void RigRollupsComponentChanged(RigSystem* rig);
// The extras changed: the structure rollout refreshes its editing widgets, and its list when asked.
void RigRollupsExtrasChanged(RigSystem* rig, bool rebuildList);
// The parent-pick button follows the pick mode (without running its handler).
void RigRollupsSetParentPickChecked(RigSystem* rig, bool on);
// The rig goes: its open rollouts forget it.
void DetachRigRollups(RigSystem* rig);
// Starts and ends the extra-parent pick mode (rigediting.cpp).
void StartExtraParentPick(RigSystem* rig);
void StopExtraParentPick(RigSystem* rig);

// One row of the component table: the list text, up to four counts, a feature switch and a use-bones switch.
struct ComponentInfo {
    int id;
    const wchar_t* name;
    struct Value {
        const wchar_t* label;
        ParamID param;
    } values[4];
    const wchar_t* featureLabel;
    ParamID featureParam;
    ParamID useBonesParam;
    int bonesRow;  // 2 or 3: the value row the use-bones switch enables; 0 none
};
// The row of a component id (body rows first), or null.
const ComponentInfo* GetComponentInfo(int id);
// Whether a parameter applies to a rig type (front cannon twists: Quadruped; cannon twists: types 9 to 13;
// fangs: Insect; everything else: every type).
bool IsParamShownForType(ParamID id, int type);
// The spinner's range from the parameter's declared range, or lo..hi when it has none.
void SetSpinnerRangeFromParam(QDoubleSpinBox* spinner, IParamBlock2* pb, ParamID id, double lo, double hi);

// ================================================================ "Parameters"
class RigParamsRollup : public OrvaneSDK::QOrvaneParamBlockWidget {
    Q_OBJECT
public:
    RigParamsRollup();
    ~RigParamsRollup() override;

    void SetParamBlock(ReferenceMaker* owner, IParamBlock2* paramBlock) override;
    void UpdateUI(TimeValue t) override;
    void UpdateParameterUI(TimeValue, ParamID, int) override {}
    // Selects the rig's type in the list (no selection for a type without a row).
    void SyncTypeList();
    // "<n> Points Selected".
    void UpdateSelectionPrompt();

    Ui_RigParamsRollout* ui = nullptr;
    RigSystem* owner = nullptr;
    bool updating = false;

protected:
    void showEvent(QShowEvent* e) override;

public slots:
    void OnBtnCreateRigClicked();
    void OnRigTypeListSelectionChanged();
    void OnBtnEditPointsToggled(bool checked);
    void OnBtnLoadClicked();
    void OnBtnSaveClicked();
    void OnBtnAboutClicked();
};

// ================================================================ "General"
class RigGeneralRollup : public OrvaneSDK::QOrvaneParamBlockWidget {
    Q_OBJECT
public:
    RigGeneralRollup();
    ~RigGeneralRollup() override;

    void SetParamBlock(ReferenceMaker* owner, IParamBlock2* paramBlock) override;
    void UpdateUI(TimeValue t) override;
    void UpdateParameterUI(TimeValue, ParamID, int) override {}

    Ui_RigGeneralRollout* ui = nullptr;
    RigSystem* owner = nullptr;
};

// ================================================================ "Structure"
class RigComponentsRollup : public OrvaneSDK::QOrvaneParamBlockWidget {
    Q_OBJECT
public:
    RigComponentsRollup();
    ~RigComponentsRollup() override;

    void SetParamBlock(ReferenceMaker* owner, IParamBlock2* paramBlock) override;
    void UpdateUI(TimeValue t) override;
    void UpdateParameterUI(TimeValue, ParamID, int) override {}
    void SetupSpinnerSteps() override;

    // Fills the list: body rows of the type, face rows, extras; selects the current component.
    void RefreshComponentsList();
    // Shows the values of the selected component.
    void UpdateSelectedComponent();
    // Selects the current component's row (no selection when it has none).
    void SyncComponentSelection();
    // Checks the parent-pick button without running its handler.
    void SetParentPickChecked(bool on);

    Ui_RigComponentsRollout* ui = nullptr;
    RigSystem* owner = nullptr;
    bool updating = false;

protected:
    void showEvent(QShowEvent* e) override;

public slots:
    void OnComponentsListSelectionChanged();
    void OnExtraNameEditingFinished();
    void OnExtraSideIndexChanged(int index);
    void OnValue1Changed(double val);
    void OnValue2Changed(double val);
    void OnValue3Changed(double val);
    void OnValue4Changed(double val);
    void OnValueInteractiveChanged(bool interactive, bool userCancelled);
    void OnToggle1Toggled(bool checked);
    void OnToggleBonesToggled(bool checked);
    void OnBtnAddExtraClicked();
    void OnBtnRemoveExtraClicked();
    void OnBtnParentExtraToggled(bool checked);

private:
    void OnValueChanged(int row, double val);
    // The spinner and label of value row k (1 to 4).
    QDoubleSpinBox* Spinner(int k);
    QLabel* Label(int k);
    // Places the use-bones switch beside value row `bonesRow` (2 or 3).
    void PlaceBonesToggle(int bonesRow);
    bool dragHold = false;
};
