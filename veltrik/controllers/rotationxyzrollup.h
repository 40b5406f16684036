// The rollup of RotationXYZ in the motion panel: the Euler order in a combo box and three exclusive axis buttons.
// The chosen axis decides which angle track shows its own editing interface below the rollup. One rollup serves
// every RotationXYZ: when the selection moves from one Euler controller to another it stays open, is handed over,
// and the chosen axis stays chosen.
#pragma once

#include <QWidget>

class IObjParam;
class QButtonGroup;
class QComboBox;
class QAbstractButton;
class RotationXYZ;

namespace Ui {
class RotationXYZRollout;
}

class RotationXYZRollup : public QWidget {
    Q_OBJECT

public:
    // SetCur modes.
    enum { kBeginOnly = 1, kSwitch = 2, kEndOnly = 3 };

    // Builds the form and, with a panel interface, adds itself to the command panel ("Rotation Parameters"); then
    // shows the current axis's track interface.
    RotationXYZRollup(RotationXYZ* controller, IObjParam* ip, QWidget* parent = nullptr);
    ~RotationXYZRollup() override;

    // Shows the controller's order and the current axis (nothing is written back).
    void Refresh();
    // Makes axis the current one: mode 1 opens its track's interface, 3 closes the current one's, 2 does both.
    void SetCur(int axis, int mode);

    RotationXYZ* Controller() const { return controller; }
    IObjParam* PanelInterface() const { return ip; }
    // Hands the rollup to another controller (null: to none).
    void SetController(RotationXYZ* c, IObjParam* panel)
    {
        controller = c;
        ip = panel;
    }

    QComboBox* OrderCombo() const;
    QButtonGroup* AxisGroup() const { return group; }
    QAbstractButton* AxisButton(int axis) const;

public slots:
    void OnOrderChanged(int index);
    void OnAxisClicked(int id);

private:
    void CheckCurrentAxis();

    Ui::RotationXYZRollout* ui = nullptr;
    QButtonGroup* group = nullptr;
    RotationXYZ* controller = nullptr;
    IObjParam* ip = nullptr;
    bool updating = false;
};
