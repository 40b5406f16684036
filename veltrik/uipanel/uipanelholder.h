// UIPanelHolder: the scene-wide record of the panels open in the panel manager ("ui_panels", in tab order), the
// active tab ("active", -1 once the table is empty) and the copied controls ("ui_controls_copy", the controls
// themselves). It is a float track named "UIPanelManager" directly under the track-view root, so it is saved with
// the scene and its edits are undoable; it has no value of its own. GetUIPanelHolder finds it (by track name and
// class) or makes it. Deleting an open panel's node removes its entry and keeps "active" on a valid tab; after every
// undo and redo "active" names the tab the manager shows. A change of the scene selection reaches every open panel
// (UIPanel::OnSceneSelectionChanged).
//
// Also here: the panel's command-panel rollup (a Size field bound to the panel's "size" and an "Open UI Panel"
// button) and the script primitive OpenUIPanelManager().
#pragma once

#include "extra/tabholdertrack.h"

#include <orvane/control.h>
#include <orvane/paramblock.h>
#include <orvane/paramblockwidget.h>

class INode;
class UIPanel;
class QPushButton;

inline constexpr Class_ID UIPANELHOLDER_CLASS_ID(0x45596D56, 0x1E847F99);

enum UIPanelHolderParam : ParamID { uih_ui_panels = 0, uih_ui_controls_copy = 1, uih_active = 2 };

class UIPanelHolder : public Veltrik::TabHolderTrack {
public:
    explicit UIPanelHolder(BOOL loading = FALSE);
    ~UIPanelHolder() override;

    // Opens node's panel (appended when missing); makeActive makes its tab active. One undo step.
    void AddPanel(INode* node, bool makeActive);
    // Closes the first entry of node (one undo step, also when absent).
    void RemovePanel(INode* node);
    void RemoveAllPanels();
    // The scene selection changed: every open panel hears of it.
    void OnSelectionSetChanged();

    // ---- Animatable
    void GetClassName(WStr& s) override;
    SClass_ID SuperClassID() override { return CTRL_FLOAT_CLASS_ID; }
    Class_ID ClassID() override { return UIPANELHOLDER_CLASS_ID; }
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message, BOOL propagate) override;
    RefTargetHandle Clone(RemapDir& remap) override;

    // ---- Control: an internal track
    BOOL IsKeyable() override { return FALSE; }
    BOOL IsReplaceable() override { return FALSE; }
    BOOL CanApplyEaseMultCurves() override { return FALSE; }
};

// The scene's holder: the first "UIPanelManager" track of the holder's class under the track-view root, made (not
// undoable) when there is none. Null without a track-view root.
UIPanelHolder* GetUIPanelHolder();

// The command-panel rollup of a panel: "Open UI Panel" and the Size field bound to the panel's "size".
class UIPanelQtRollout : public OrvaneSDK::QOrvaneParamBlockWidget {
public:
    explicit UIPanelQtRollout(QWidget* parent = nullptr);
    void SetParamBlock(ReferenceMaker* owner, IParamBlock2* paramBlock) override;
    void UpdateUI(TimeValue) override {}
    void UpdateParameterUI(TimeValue, ParamID, int) override {}

    UIPanel* panel = nullptr;
    QPushButton* btnOpenManager = nullptr;
};

ClassDesc2* GetUIPanelHolderDesc();
