// Turning a joint hierarchy into a curve IK setup: the builder behind the script primitives CreateCurveIKSolver
// and CurveIKSolverDlg, and the modal dialog "Curve IK Solver".
//
// BuildCurveIKSolver makes, as one undo step "Create Curve IK Solver": a chain node with a new CurveIKChain, control
// points spread along the joints (control shapes, with tangent nodes as their children when asked), optionally a new
// run of bones replacing the joints, optionally one joint control per joint (the bones then follow them through
// stretch constraints), and the joints' percent and squash along the chain. It answers the chain node, or null (and
// changes nothing) when end does not lie below start or the bone count is 0. A negative bone count keeps the joints.
// The dialog keeps its settings until the program ends; OK stores them and builds.
#pragma once

#include <QDialog>

class INode;
class QCheckBox;
class QComboBox;
class QLabel;
namespace OrvaneSDK {
class QorvaneDoubleSpinBox;
}  // namespace OrvaneSDK

INode* BuildCurveIKSolver(INode* start, INode* end, int pointType, int numPoints, int numBones, bool bonesControls,
                          bool tangentControls);

// Registers CreateCurveIKSolver and CurveIKSolverDlg with the script bridge.
void RegisterCurveIKSolverPrimitives();

// The creation settings the dialog keeps (one copy for the whole program; written by OK only).
struct CurveIKSolverSettings {
    int numPoints = 3;
    int numBones = 6;
    int pointType = 0;
    bool tangentControls = true;
    bool bonesControls = false;
    bool changeNumberBones = false;
};
CurveIKSolverSettings& GetCurveIKSolverSettings();

class CurveIKSolverDlg : public QDialog {
    Q_OBJECT

public:
    CurveIKSolverDlg(INode* start, INode* end, QWidget* parent = nullptr);

    INode* startJoint = nullptr;
    INode* endJoint = nullptr;
    INode* resultNode = nullptr;

    OrvaneSDK::QorvaneDoubleSpinBox* num_points = nullptr;
    QComboBox* point_type = nullptr;
    QCheckBox* tangent_controls = nullptr;
    QCheckBox* bones_controls = nullptr;
    QCheckBox* change_number_bones = nullptr;
    QLabel* lblBones = nullptr;
    OrvaneSDK::QorvaneDoubleSpinBox* num_bones = nullptr;

public slots:
    void OnPointTypeChanged(int index);
    void OnChangeNumberBonesToggled(bool checked);
    void OnOKClicked();
    void OnCancelClicked();
};
