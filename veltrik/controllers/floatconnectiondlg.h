// The track dialog of FloatConnection: which track drives the controller (and a button to pick another), the
// two-way and time-offset settings, the transform and the controls of the chosen transform only, and the host's
// curve editor for the curve transform. The parameter widgets are bound by QtTrackDlg; the input range is shown in
// the source track's units, the offset and output range in the driven track's units.
#pragma once

#include "controllers/floatconnection.h"
#include "controllers/qttrackdlg.h"

#include <memory>

namespace Ui {
class FloatConnectionDialog;
}

class FloatConnectionTrackDlg : public QtTrackDlg, public FloatConnectionDialogLink {
public:
    FloatConnectionTrackDlg(FloatConnection* controller, IParamBlock2* pblock, HWND parent, ParamDimension* sourceDim,
                            ParamDimension* ownDim, const wchar_t* title);
    ~FloatConnectionTrackDlg() override;

    ParamDimension* GetParamDim(ParamID id) override;
    void UpdateUI();
    // The controller's full refresh: the source dimension, every widget, then UpdateUI.
    void Refresh();
    // The text of the source label.
    QString AssignedText() const;
    Ui::FloatConnectionDialog* Form() const { return ui.get(); }
    bool CurveDragging() const { return curveDrag; }

    // The handlers of the two buttons.
    void OnPickTrack();
    void OnEditCurve();

    // ---- FloatConnectionDialogLink
    void LinkUpdateParam(ParamID id) override { UpdateParam(id); }
    void LinkUpdateAllParams() override { Refresh(); }
    void LinkShow() override { ShowDlg(); }
    void LinkClose() override;
    HWND LinkWindow() override;
    bool LinkIsSender(PartID partID) override { return partID == reinterpret_cast<PartID>(this); }

    // Installs the dialog maker of FloatConnection (done once when the library loads).
    static void Install();

protected:
    bool nativeEvent(const QByteArray& eventType, void* message, long* result) override;

private:
    FloatConnection* LiveController() const;

    ParamDimension* sourceDim = nullptr;
    ParamDimension* ownDim = nullptr;
    std::unique_ptr<Ui::FloatConnectionDialog> ui;
    FloatConnection* controller = nullptr;
    std::shared_ptr<ReferenceMaker*> controllerToken;
    int lastTransform = -1;
    bool curveDrag = false;
};
