// The pose kit's viewport icon in unit coordinates (drawn scaled by half the kit's "size") and its command-panel
// rollout: "Open PoseKit" opens the kit in the manager, the "size" spinner edits the display size.
#pragma once

#include <orvane/math.h>
#include <orvane/paramblockwidget.h>

#include <vector>

class PoseKit;
class QPushButton;

namespace PoseKitIcon {
// The three closed polylines of the icon in the XY plane: 63 body points, 24 head points, 48 ring points.
std::vector<Point3> Body();
std::vector<Point3> Head();
std::vector<Point3> Ring();
}  // namespace PoseKitIcon

class PoseKitQtRollout : public OrvaneSDK::QOrvaneParamBlockWidget {
public:
    explicit PoseKitQtRollout(QWidget* parent = nullptr);
    ~PoseKitQtRollout() override;
    // Keeps the kit (the owner) and binds the block.
    void SetParamBlock(ReferenceMaker* owner, IParamBlock2* paramBlock) override;
    void UpdateUI(TimeValue) override {}
    void UpdateParameterUI(TimeValue, ParamID, int) override {}

    PoseKit* kit = nullptr;
    QPushButton* btnOpenManager = nullptr;
};
