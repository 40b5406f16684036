// Bake Scene: turns a scene animated by the plug-in's rigs into plain host animation. Every node's world transform
// is sampled over a frame range (sub-samples per frame), each node with a transform controller gets a fresh
// position XYZ / Euler XYZ / Bezier scale controller keyed with those samples (a node that does not move gets only
// its start transform), control shapes and helper objects (but the bake-exempt class) become point helpers, and the
// AnimationManagerMod and IKFKDisplayMod are deleted at every depth of the stacks. All samples are taken before
// anything is changed. BakeScene is one undo step "Bake Scene": one undo restores the rigged scene.
//
// Refused (false, the scene untouched): sub-samples below 1, frames whose tick times do not fit, and a range whose
// samples would not fit in memory (more than kMaxBakeSamples matrices). Any number of sub-samples from 1 is
// taken (more than the ticks of a frame repeat its times); the dialog offers 1 to kMaxBakeSubSamples. An end frame
// below the start bakes the single start frame. The dialog's confirmation box is owned by the host's main window.
#pragma once

#include <orvane/base.h>
#include <orvane/matrix3.h>
#include <orvane/node.h>

#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QShowEvent;

namespace Veltrik {

inline constexpr int kMaxBakeSubSamples = 100;  // the dialog's spin box
inline constexpr std::int64_t kMaxBakeSamples = std::int64_t(1) << 26;  // matrices held at once

struct BakeNodeRecord {
    INode* node = nullptr;
    std::vector<Matrix3> samples;  // frames x sub-samples world transforms; empty when not animated
    Matrix3 startTM;
    bool animated = false;
};

// The bake; false (nothing changed) for arguments it refuses, with GetBakeError saying why.
bool BakeNodes(const INodeTab& nodes, int start, int end, int subSamples);
// One undo step "Bake Scene" around BakeNodes of the scene root and every node below it.
bool BakeScene(int startFrame = 0, int endFrame = 100, int subSamples = 1);
// Opens another modeless bake dialog.
QWidget* BakeSceneDlg();
const std::wstring& GetBakeError();

// Parts of the bake, usable alone.
void RemoveManagerModifiers(const INodeTab& nodes);
void ReplaceObjectWithPointHelper(INode* node);

class BakeSceneQtDialog : public QWidget {
    Q_OBJECT
public:
    explicit BakeSceneQtDialog(QWidget* parent = nullptr);

    QComboBox* cboTimeSegment = nullptr;
    QDoubleSpinBox* numStartFrame = nullptr;
    QDoubleSpinBox* numEndFrame = nullptr;
    QDoubleSpinBox* numSubSamples = nullptr;

public slots:
    void OnBake();
    void OnTimeSegmentChanged();

protected:
    void showEvent(QShowEvent* e) override;

private:
    QLabel* lblStartFrame = nullptr;
    QLabel* lblEndFrame = nullptr;
};

}  // namespace Veltrik
