// The track dialog of the vector connections (position, rotation and scale): "Assign Track" picks the source, a
// label names the assigned track, and the bound widgets edit two_way, the time offset and the per-axis weights.
// The three controller classes share the form VectorConnectionDialog; each class has its own dialog class (and so
// its own remembered window position, kept under its class name).
#pragma once

#include "controllers/positionconnection.h"
#include "controllers/qttrackdlg.h"

#include <memory>

namespace Ui {
class VectorConnectionDialog;
}

class VectorConnectionTrackDlg : public QtTrackDlg, public VectorConnectionDialogLink {
public:
    VectorConnectionTrackDlg(VectorConnection* owner, IParamBlock2* pblock, HWND parent, const MCHAR* trackName);
    ~VectorConnectionTrackDlg() override;

    // Brings the parts no parameter binding covers up to date: the weight group shown or hidden (with a resize
    // when it changed), the time offset's enabling and the assigned-track label.
    void RefreshTarget();

    // The text of the assigned-track label for a connection: the owner's script path and the source's
    // sub-animatable name (quoted when it holds anything but letters and digits); empty when unbound.
    static QString AssignedTrackName(VectorConnection* owner);

    Ui::VectorConnectionDialog* Form() const { return ui.get(); }
    VectorConnection* Controller() const { return controller; }

    // ---- VectorConnectionDialogLink
    void LinkUpdateParam(ParamID id) override { UpdateParam(id); }
    void LinkUpdateAllParams() override { UpdateAllParams(); }
    void LinkRefreshTarget() override { RefreshTarget(); }
    void LinkShow() override { ShowDlg(); }
    void LinkClose() override;
    HWND LinkWindow() override;
    bool LinkIsSender(PartID partID) override;
    void LinkDetach() override { controller = nullptr; }

private:
    std::unique_ptr<Ui::VectorConnectionDialog> ui;
    VectorConnection* controller = nullptr;
    int lastUseWeight = -1;
};

class PositionConnectionTrackDlg : public VectorConnectionTrackDlg {
public:
    using VectorConnectionTrackDlg::VectorConnectionTrackDlg;
};
class RotationConnectionTrackDlg : public VectorConnectionTrackDlg {
public:
    using VectorConnectionTrackDlg::VectorConnectionTrackDlg;
};
class ScaleConnectionTrackDlg : public VectorConnectionTrackDlg {
public:
    using VectorConnectionTrackDlg::VectorConnectionTrackDlg;
};
