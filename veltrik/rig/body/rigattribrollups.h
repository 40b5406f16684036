// The rollups of the six rig attributes, bound to their attribute's block by object name, and the hooks that keep
// the limb and link rollups in step with the rig.
//
// - CreateRigAttribRollup is what the attributes' descriptors make for block 0 (null for anything else); the
//   rollup records itself on the attribute (RigAttrib::rollup) and clears that pointer when destroyed.
// - The limb rollup enables its widgets from the limb's chain (UpdateLimbControls); the link rollup shows the link
//   entries (FillLinkTable) and enables delete and the start frame for a selected row (UpdateLinkControls).
// - Refreshes set widget states with their signals blocked, so that a refresh never runs a slot.
#pragma once
#include "rig/body/rigattribs.h"

#include <orvane/paramblockwidget.h>

class QCheckBox;
class QPushButton;
class QTableWidget;
class QHBoxLayout;
class QDoubleSpinBox;
namespace OrvaneSDK {
class QorvaneSpinBox;
}

namespace Veltrik::RigBuilders {

QWidget* CreateRigAttribRollup(ReferenceMaker& owner, IParamBlock2& block, MapID map, MSTR& title);
// The link rollup of the attribute (when open) refills its table and controls.
void RefreshLinkRollup(LinkAttrib* link);
// The link rollup's "Add Link" button follows the pick mode (signals blocked).
void SetLinkRollupAddChecked(LinkAttrib* link, bool on);

// A label (right-aligned, vertically centred) and the widget beside it.
QHBoxLayout* MakeLabeledRow(const QString& label, QWidget* widget, QWidget* parent);

class RigAttribRollup : public OrvaneSDK::QOrvaneParamBlockWidget {
    Q_OBJECT
public:
    explicit RigAttribRollup(RigAttrib* attrib);
    ~RigAttribRollup() override;
    void SetParamBlock(ReferenceMaker* owner, IParamBlock2* block) override;
    void SetupSpinnerSteps() override;
    RigAttrib* attrib = nullptr;  // not owned

protected:
    // A host double spin box named after its parameter, added with its label.
    QDoubleSpinBox* AddSpin(const char* name, const QString& label, const QString& suffix);
};

class CurveAttribRollup : public RigAttribRollup {
    Q_OBJECT
public:
    explicit CurveAttribRollup(RigAttrib* a);
};

class FootAttribRollup : public RigAttribRollup {
    Q_OBJECT
public:
    explicit FootAttribRollup(RigAttrib* a);
};

class HeadAttribRollup : public RigAttribRollup {
    Q_OBJECT
public:
    explicit HeadAttribRollup(RigAttrib* a);
};

class RootAttribRollup : public RigAttribRollup {
    Q_OBJECT
public:
    explicit RootAttribRollup(RigAttrib* a);
};

class LimbAttribRollup : public RigAttribRollup {
    Q_OBJECT
public:
    explicit LimbAttribRollup(RigAttrib* a);
    void SetParamBlock(ReferenceMaker* owner, IParamBlock2* block) override;
    void UpdateUI(TimeValue t) override;
    void UpdateParameterUI(TimeValue t, ParamID id, int tabIndex) override;
    void SetupSpinnerSteps() override;
    void UpdateLimbControls();
    QPushButton* fk = nullptr;
    QPushButton* ik = nullptr;
    QCheckBox* autoMatch = nullptr;

public slots:
    void OnFKClicked();
    void OnIKClicked();
    void OnAutoMatchToggled(bool checked);
};

class LinkAttribRollup : public RigAttribRollup {
    Q_OBJECT
public:
    explicit LinkAttribRollup(RigAttrib* a);
    void SetParamBlock(ReferenceMaker* owner, IParamBlock2* block) override;
    void UpdateUI(TimeValue t) override;
    void UpdateParameterUI(TimeValue t, ParamID id, int tabIndex) override;
    void SetupSpinnerSteps() override {}
    void FillLinkTable();
    void UpdateLinkControls();
    int GetSelectedRow() const;
    void SetAddLinkChecked(bool on);
    LinkAttrib* Link() const { return dynamic_cast<LinkAttrib*>(attrib); }
    QPushButton* links[4] = {};
    QPushButton* addLink = nullptr;
    QPushButton* linkToWorld = nullptr;
    QPushButton* deleteLink = nullptr;
    QTableWidget* table = nullptr;
    OrvaneSDK::QorvaneSpinBox* startTime = nullptr;
    bool refilling = false;

public slots:
    void OnLink1Clicked();
    void OnLink2Clicked();
    void OnLink3Clicked();
    void OnLink4Clicked();
    void OnAddLinkToggled(bool checked);
    void OnLinkToWorldClicked();
    void OnDeleteLinkClicked();
    void OnTableSelectionChanged();
    void OnStartTimeValueChanged(int val);
    void OnStartTimeInteractiveChanged(bool interactive, bool userCancelled);
};

}  // namespace Veltrik::RigBuilders
