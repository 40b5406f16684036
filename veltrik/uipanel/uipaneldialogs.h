// The modal property dialogs of the panel manager:
// - QUIPanelOpenFromSceneDlg lists the scene's panel nodes (depth first from the root) and returns those picked.
// - QUIPanelPositionSizeDlg edits one position and one size in whole units; the caller writes them.
// - QUIPanelSliderSpinnerDlg edits type, value, range, default, scale and display options of the selected sliders
//   and spinners. OK writes, as one undo step, only the fields the user chose or typed in, also where that equals
//   what the field showed (an untouched field that shows 0 because the selected controls differ leaves them alone;
//   typing that 0 sets them all to 0), and writes a new range before the value it clamps. "Connect Value"
//   wires the value of the one selected control to a float track through a FloatConnection (its own undo step).
// - QUIPanelRenameDlg asks for a new panel name (trimmed).
// Host UI thread only; each dialog lives for one run of its command.
#pragma once

#include "uipanel/uipanel.h"

#include <QDialog>

#include <functional>
#include <map>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QDoubleSpinBox;
namespace OrvaneSDK {
class QorvaneSpinBox;
class QorvaneDoubleSpinBox;
}  // namespace OrvaneSDK

// Gives a widget or layout of a dialog's form its object name (the names the forms of the panel editor keep, by
// which styles, tests and scripts find them); answers it.
template <class T>
T* NameFormObject(T* object, const char* name)
{
    object->setObjectName(QLatin1String(name));
    return object;
}

class QUIPanelOpenFromSceneDlg : public QDialog {
public:
    explicit QUIPanelOpenFromSceneDlg(QWidget* parent = nullptr);
    std::vector<INode*> GetSelectedNodes() const { return chosen; }
    void OnOpen();

    QListWidget* list = nullptr;
    std::vector<INode*> panels;
    std::vector<INode*> chosen;
};

class QUIPanelPositionSizeDlg : public QDialog {
public:
    explicit QUIPanelPositionSizeDlg(QWidget* parent = nullptr);
    void SetValues(int x, int y, int width, int height);
    void GetValues(int& x, int& y, int& width, int& height) const;
    void OnOk();

    OrvaneSDK::QorvaneSpinBox *spinPosX = nullptr, *spinPosY = nullptr, *spinWidth = nullptr, *spinHeight = nullptr;

private:
    int x = 0, y = 0, w = 0, h = 0;
};

class QUIPanelSliderSpinnerDlg : public QDialog {
public:
    using FamilyTest = bool (*)(Animatable*);
    QUIPanelSliderSpinnerDlg(UIPanel* panel, QWidget* parent = nullptr);

    static bool IsOneAxisValueControl(Animatable* c);
    static bool IsTwoAxisValueControl(Animatable* c);
    static bool IsValueControl(Animatable* c);
    static FPValue GetSelectedParam(UIPanel* panel, ParamID id, int& count, bool& differs, FamilyTest test);
    // Writes value into every selected control of the family that has the parameter; a float value, value and
    // x/y values are clamped into the control's own current range.
    static void SetSelectedParam(UIPanel* panel, ParamID id, const FPValue& value, FamilyTest test);

    void InitFromSelection();
    void OnOk();
    void ConnectValue(ParamID id, FamilyTest test);
    // The three connect buttons: value (sliders, spinners), x value and y value (2D sliders and spinners).
    void OnConnectValue() { ConnectValue(uic_value, IsOneAxisValueControl); }
    void OnConnectXValue() { ConnectValue(uic_x_value, IsTwoAxisValueControl); }
    void OnConnectYValue() { ConnectValue(uic_y_value, IsTwoAxisValueControl); }

    UIPanel* panel = nullptr;
    QGroupBox *groupSliderSpinner = nullptr, *group2DSliderSpinner = nullptr, *groupDisplay = nullptr;
    QComboBox* comboType = nullptr;
    std::map<ParamID, QDoubleSpinBox*> spins;  // every float field by its parameter id
    OrvaneSDK::QorvaneSpinBox* spinJoystickRadius = nullptr;
    QCheckBox *chkDisplayLabel = nullptr, *chkDisplayValue = nullptr;
    QPushButton *btnConnectValue = nullptr, *btnConnectXValue = nullptr, *btnConnectYValue = nullptr;
    QLabel *lblScale = nullptr, *lblXScale = nullptr, *lblYScale = nullptr;

private:
    // Parameter ids whose widget the user chose, typed in or changed since the dialog was filled.
    std::map<ParamID, bool> edited;
};

class QUIPanelRenameDlg : public QDialog {
public:
    QUIPanelRenameDlg(const QString& currentName, QWidget* parent = nullptr);
    QString GetName() const { return name; }
    void OnOk();

    QLineEdit* edit = nullptr;

private:
    QString name;
};
