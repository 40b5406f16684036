// The three motion-panel rollouts of an IK/FK chain: "IKFK Parameters" (FK and IK buttons, blend, stretch, soft
// IK, rotation space, flexion bias, swivel), "IKFK Options" (target, goal parent and rotation-space pickers with
// their switches, automatic matching, solver options) and "IKFK Display" (goal and target lines, helper fading).
// Widgets named after a chain parameter are bound to it by the rollout base; the classes add the buttons and
// pickers and enable widgets from the chain's state. Each rollout clears the chain's pointer to it when destroyed.
#pragma once

#include <orvane/paramblockwidget.h>

class IKFKChain;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
namespace OrvaneSDK {
class QorvaneDoubleSpinBox;
class QorvaneSpinBox;
}  // namespace OrvaneSDK

class IKFKChainParamsRollup : public OrvaneSDK::QOrvaneParamBlockWidget {
    Q_OBJECT

public:
    explicit IKFKChainParamsRollup(QWidget* parent = nullptr);
    ~IKFKChainParamsRollup() override;
    void SetParamBlock(ReferenceMaker* owner, IParamBlock2* paramBlock) override;
    void UpdateUI(TimeValue t) override
    {
        QOrvaneParamBlockWidget::UpdateUI(t);
        UpdateParamsEnables(t);
    }
    void UpdateParameterUI(TimeValue t, ParamID, int) override { UpdateParamsEnables(t); }
    void SetSpinnerSteps();
    void UpdateParamsEnables(TimeValue t);

    IKFKChain* chain = nullptr;
    QPushButton* btnFK = nullptr;
    QPushButton* btnIK = nullptr;
    QLabel* lblFlexionBias = nullptr;
    QLabel* lblSwivelAngle = nullptr;
    OrvaneSDK::QorvaneDoubleSpinBox* flexion_bias = nullptr;
    OrvaneSDK::QorvaneDoubleSpinBox* swivel_angle = nullptr;

public slots:
    void OnBtnFKClicked();
    void OnBtnIKClicked();
};

class IKFKChainOptionsRollup : public OrvaneSDK::QOrvaneParamBlockWidget {
    Q_OBJECT

public:
    explicit IKFKChainOptionsRollup(QWidget* parent = nullptr);
    ~IKFKChainOptionsRollup() override;
    void SetParamBlock(ReferenceMaker* owner, IParamBlock2* paramBlock) override;
    void UpdateUI(TimeValue t) override;
    void UpdateParameterUI(TimeValue t, ParamID, int) override { UpdateOptionsEnables(t); }
    void SetSpinnerSteps();
    void UpdateOptionsEnables(TimeValue t);
    void UpdateNodeButtons();

    IKFKChain* chain = nullptr;
    QPushButton* btnTargetNode = nullptr;
    QPushButton* btnGoalParentNode = nullptr;
    QPushButton* btnRotationSpaceNode = nullptr;
    QLabel* lblTargetDistPercent = nullptr;
    OrvaneSDK::QorvaneDoubleSpinBox* target_dist_percent = nullptr;
    QComboBox* parent_space = nullptr;
    QLabel* lblIterations = nullptr;
    OrvaneSDK::QorvaneSpinBox* iterations = nullptr;

public slots:
    void OnPickTargetToggled(bool checked);
    void OnPickGoalParentToggled(bool checked);
    void OnPickRotationSpaceToggled(bool checked);
};

class IKFKChainDisplayRollup : public OrvaneSDK::QOrvaneParamBlockWidget {
    Q_OBJECT

public:
    explicit IKFKChainDisplayRollup(QWidget* parent = nullptr);
    ~IKFKChainDisplayRollup() override;
    void SetParamBlock(ReferenceMaker* owner, IParamBlock2* paramBlock) override;
    void UpdateUI(TimeValue t) override
    {
        QOrvaneParamBlockWidget::UpdateUI(t);
        UpdateDisplayEnables(t);
    }
    void UpdateParameterUI(TimeValue t, ParamID, int) override { UpdateDisplayEnables(t); }
    void UpdateDisplayEnables(TimeValue t);

    IKFKChain* chain = nullptr;
    QComboBox* display_goal = nullptr;
    QComboBox* display_target = nullptr;
    QCheckBox* affect_helpers_display = nullptr;
};
