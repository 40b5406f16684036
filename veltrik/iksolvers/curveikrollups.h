// The five motion-panel rollouts of a curve IK chain ("Curve IK Parameters", "Curve IK Wave", "Curve IK Options",
// "Curve IK Points", "Curve IK Display") and the pick mode of the Points rollup. Widgets named after a chain
// parameter are bound to it; the classes add the point list and per-point controls, the node buttons, the reset
// buttons and the enables. Each rollout clears the chain's pointer to it when destroyed, and the chain clears the
// rollout's pointer to the chain when it goes first.
#pragma once

#include <orvane/modes.h>
#include <orvane/paramblockwidget.h>

#include <QAbstractButton>
#include <QPointer>

class CurveIKChain;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
namespace OrvaneSDK {
class QorvaneDoubleSpinBox;
}  // namespace OrvaneSDK

class CurveIKChainParamsRollup : public OrvaneSDK::QOrvaneParamBlockWidget {
public:
    explicit CurveIKChainParamsRollup(QWidget* parent = nullptr);
    ~CurveIKChainParamsRollup() override;
    void SetParamBlock(ReferenceMaker* owner, IParamBlock2* paramBlock) override;

    CurveIKChain* chain = nullptr;
};

class CurveIKChainWaveRollup : public OrvaneSDK::QOrvaneParamBlockWidget {
public:
    explicit CurveIKChainWaveRollup(QWidget* parent = nullptr);
    ~CurveIKChainWaveRollup() override;
    void SetParamBlock(ReferenceMaker* owner, IParamBlock2* paramBlock) override;
    void UpdateUI(TimeValue t) override;
    void UpdateParameterUI(TimeValue t, ParamID id, int tab) override;
    // Amplitude, length, orientation and phase are enabled while use_wave is on.
    void UpdateWaveControls(TimeValue t);

    CurveIKChain* chain = nullptr;
    QCheckBox* use_wave = nullptr;
};

class CurveIKChainOptionsRollup : public OrvaneSDK::QOrvaneParamBlockWidget {
    Q_OBJECT

public:
    explicit CurveIKChainOptionsRollup(QWidget* parent = nullptr);
    ~CurveIKChainOptionsRollup() override;
    void SetParamBlock(ReferenceMaker* owner, IParamBlock2* paramBlock) override;
    void UpdateUI(TimeValue t) override;
    void UpdateParameterUI(TimeValue t, ParamID id, int tab) override;
    // The node's name (or "None"); enabled only while parent_space is Node.
    void UpdateParentSpaceNodeButton();

    CurveIKChain* chain = nullptr;
    QButtonGroup* aimAxisGroup = nullptr;
    QButtonGroup* alignAxisGroup = nullptr;
    QPushButton* parent_space_node = nullptr;

public slots:
    void OnBtnResetLengthClicked();
    void OnBtnResetTangentsClicked();
    void OnBtnParentSpaceNodeToggled(bool checked);
};

class CurveIKChainPointsRollup : public OrvaneSDK::QOrvaneParamBlockWidget {
    Q_OBJECT

public:
    explicit CurveIKChainPointsRollup(QWidget* parent = nullptr);
    ~CurveIKChainPointsRollup() override;
    void SetParamBlock(ReferenceMaker* owner, IParamBlock2* paramBlock) override;
    void UpdateUI(TimeValue t) override;
    void UpdateParameterUI(TimeValue t, ParamID id, int tab) override;
    void UpdatePointsList();
    void UpdatePointUI(TimeValue t);
    // Checks or unchecks a pick button without emitting toggled.
    void SetPickButtonChecked(QAbstractButton* button, bool checked);

    CurveIKChain* chain = nullptr;
    QPushButton* btnAddPoint = nullptr;
    QPushButton* btnRemovePoint = nullptr;
    QPushButton* btnMoveUp = nullptr;
    QPushButton* btnMoveDown = nullptr;
    QListWidget* listPoints = nullptr;
    QComboBox* point_type = nullptr;
    QCheckBox* chk_use_tangent_nodes = nullptr;
    QPushButton* btnInTangent = nullptr;
    QPushButton* btnOutTangent = nullptr;
    OrvaneSDK::QorvaneDoubleSpinBox* points_twist = nullptr;
    OrvaneSDK::QorvaneDoubleSpinBox* points_amplitude = nullptr;

public slots:
    void OnBtnAddPointToggled(bool checked);
    void OnBtnRemovePointClicked();
    void OnBtnMoveUpClicked();
    void OnBtnMoveDownClicked();
    void OnListPointsSelectionChanged();
    void OnPointTypeIndexChanged(int index);
    void OnUseTangentNodesToggled(bool checked);
    void OnBtnInTangentToggled(bool checked);
    void OnBtnOutTangentToggled(bool checked);
    void OnPointsTwistValueChanged(double v);
    void OnPointsAmplitudeValueChanged(double v);
    void OnPointsTwistInteractiveChanged(bool interactive, bool userCancelled);
    void OnPointsAmplitudeInteractiveChanged(bool interactive, bool userCancelled);

private:
    void StartPick(int mode, QPushButton* button, bool checked);
    void SetPointValue(int paramId, double shown, double toStored, OrvaneSDK::QorvaneDoubleSpinBox* spin);
    void DragChanged(bool interactive, bool userCancelled);
    bool dragHold = false;
};

class CurveIKChainDisplayRollup : public OrvaneSDK::QOrvaneParamBlockWidget {
public:
    explicit CurveIKChainDisplayRollup(QWidget* parent = nullptr);
    ~CurveIKChainDisplayRollup() override;
    void SetParamBlock(ReferenceMaker* owner, IParamBlock2* paramBlock) override;

    CurveIKChain* chain = nullptr;
};

// The pick mode of the Points rollup: mode 0 adds picked nodes as Smooth points (and stays on), mode 1 and 2 set
// the current point's in or out tangent node (and end). One instance serves every chain (CurveIKChainPickNode::Get).
class CurveIKChainPickNode : public PickModeCallback, public PickNodeCallback {
public:
    static CurveIKChainPickNode& Get();

    BOOL HitTest(IObjParam* ip, HWND hWnd, ViewExp* vpt, IPoint2 m, int flags) override;
    BOOL Pick(IObjParam* ip, ViewExp* vpt) override;
    BOOL RightClick(IObjParam*, ViewExp*) override { return TRUE; }
    void EnterMode(IObjParam* ip) override;
    void ExitMode(IObjParam* ip) override;
    PickNodeCallback* GetFilter() override { return this; }
    BOOL Filter(INode* node) override;

    CurveIKChain* chain = nullptr;
    int mode = 0;
    QPointer<QAbstractButton> button;
};
