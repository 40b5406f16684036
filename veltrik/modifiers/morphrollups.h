// The rollups of the corrective and mirror morph modifiers. The widgets carry the internal names of their
// parameters, so the host binds them to block 0 (node buttons pick nodes, the combo boxes and the axis button group
// show and set their ints, the spin box the tolerance); each node button also gets the node context menu
// ("Clear" / "Select"). Beyond the host's refresh of the bound widgets the rollups update nothing. Each is recorded
// in its modifier (by the class descriptor's rollup factory) and clears the modifier's pointer when it goes; a
// modifier that goes first tells its rollup through OwnerGone.
#pragma once

#include <orvane/paramblockwidget.h>

#include <QPointer>

class CorrectiveMorphMod;
class MirrorMorphMod;
class QButtonGroup;
class QComboBox;
class QPushButton;

namespace OrvaneSDK {
class QorvaneWorldSpinBox;
}

// Form "CorrectiveMorphRollout": "Main Model:" and its node button "main_model", "Pose Model:" and "pose_model",
// then "Type:" with the combo box "type" (items "1", "2", "3").
class CorrectiveMorphRollup : public OrvaneSDK::QOrvaneParamBlockWidget {
    Q_OBJECT
public:
    CorrectiveMorphRollup();
    ~CorrectiveMorphRollup() override;

    void SetParamBlock(ReferenceMaker* owner, IParamBlock2* paramBlock) override;

    CorrectiveMorphMod* Owner() const { return owner; }
    void OwnerGone() { owner = nullptr; }

    QPushButton* mainModel = nullptr;
    QPushButton* poseModel = nullptr;
    QComboBox* type = nullptr;

private:
    CorrectiveMorphMod* owner = nullptr;
};

// Form "MirrorMorphRollout": "Main Model:" and its node button "main_model", the group "Axis:" with the checkable
// buttons "axis_x", "axis_y", "axis_z" (button group "axis", ids 0, 1, 2), then "Tolerance:" with the world-unit
// spin box "tolerance" and "Mirror Type:" with the combo box "mirror_type" ("+ to -", "- to +", "Flip").
class MirrorMorphRollup : public OrvaneSDK::QOrvaneParamBlockWidget {
    Q_OBJECT
public:
    MirrorMorphRollup();
    ~MirrorMorphRollup() override;

    void SetParamBlock(ReferenceMaker* owner, IParamBlock2* paramBlock) override;

    MirrorMorphMod* Owner() const { return owner; }
    void OwnerGone() { owner = nullptr; }

    QPushButton* mainModel = nullptr;
    QButtonGroup* axis = nullptr;
    QPushButton* axisX = nullptr;
    QPushButton* axisY = nullptr;
    QPushButton* axisZ = nullptr;
    OrvaneSDK::QorvaneWorldSpinBox* tolerance = nullptr;
    QComboBox* mirrorType = nullptr;

private:
    MirrorMorphMod* owner = nullptr;
};
