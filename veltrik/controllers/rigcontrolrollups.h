// The three rollups of the rig transform controller in the Motion panel:
//   map 0  RigControlTransformRollup (mode false)  "Transform"         the sub-controllers' values as nine numbers
//   map 1  RigControlTransformRollup (mode true)   "Offset Transform"  the same for offsetTM
//   map 2  RigControlRollup                        "Rig Transform"     figure mode, the options, the sub-controller
//                                                                      whose rollups are shown
// Each registers itself in its owner (transformRollup, offsetRollup, rigRollup) and clears that pointer when it
// goes; an owner that goes first detaches its rollups, which then ignore every user action.
#pragma once

#include <orvane/paramblockwidget.h>

class RigControl;
class QDoubleSpinBox;

namespace Ui {
class RigControlRollout;
class RigControlTransformRollout;
}  // namespace Ui

class RigControlRollup : public OrvaneSDK::QOrvaneParamBlockWidget {
    Q_OBJECT

public:
    explicit RigControlRollup(RigControl* owner, QWidget* parent = nullptr);
    ~RigControlRollup() override;

    // Stores the owner (the host binds the check boxes to the block), then refreshes.
    void SetParamBlock(ReferenceMaker* owner, IParamBlock2* paramBlock) override;
    void UpdateUI(TimeValue t) override;
    void UpdateParameterUI(TimeValue t, ParamID paramId, int tabIndex) override;
    // Shows figure mode and which sub-controller's rollups are open, with the buttons' signals blocked.
    void Refresh();
    // The owner is going: the rollup forgets it.
    void DetachOwner() { owner = nullptr; }
    RigControl* Owner() const { return owner; }
    Ui::RigControlRollout* Form() const { return ui; }

public slots:
    void OnFigureModeToggled(bool checked);
    void OnPositionClicked();
    void OnRotationClicked();
    void OnScaleClicked();

private:
    void ChooseSub(int index);

    Ui::RigControlRollout* ui = nullptr;
    RigControl* owner = nullptr;
};

class RigControlTransformRollup : public OrvaneSDK::QOrvaneParamBlockWidget {
    Q_OBJECT

public:
    // mode false: the sub-controllers; true: the offset.
    RigControlTransformRollup(RigControl* owner, bool mode, QWidget* parent = nullptr);
    ~RigControlTransformRollup() override;

    // The owner refreshes this rollup; the host's calls do nothing.
    void SetParamBlock(ReferenceMaker*, IParamBlock2*) override {}
    void UpdateUI(TimeValue) override {}
    void UpdateParameterUI(TimeValue, ParamID, int) override {}
    // Shows position, Euler angles (degrees, XYZ) and scale (percent) at the current time.
    void Refresh();
    void DetachOwner() { owner = nullptr; }
    RigControl* Owner() const { return owner; }
    bool Mode() const { return mode; }
    Ui::RigControlTransformRollout* Form() const { return ui; }
    // The nine fields in component order (posX ... scaleZ).
    QDoubleSpinBox* Field(int component) const;

public slots:
    void OnSpinBoxInteractiveChanged(bool interactive, bool userCancelled);
    void OnPosXChanged(double value);
    void OnPosYChanged(double value);
    void OnPosZChanged(double value);
    void OnRotXChanged(double value);
    void OnRotYChanged(double value);
    void OnRotZChanged(double value);
    void OnScaleXChanged(double value);
    void OnScaleYChanged(double value);
    void OnScaleZChanged(double value);

private:
    void OnValueChanged(int component, double value);

    Ui::RigControlTransformRollout* ui = nullptr;
    RigControl* owner = nullptr;
    bool mode = false;
    bool updating = false;
    // The spinner drag in progress opened the hold it will close.
    bool dragHold = false;
};
