// The track dialog of the twist poses controllers (form TwistPosesFloatDialog): target and reference node, axis,
// space, the pose list with previous/next (which turn the target into each pose), the twist of the selected pose,
// Add/Set/Delete, offset and weight. The bound widgets are the base's; this class keeps the pose list, the twist
// spinner and the enabled states current in UpdateWidgets.
//
// The pose list shares its object name with the matrix table "poses"; the base binds only widgets whose kind suits
// the parameter's type, so the list is never bound to the table and is filled here alone.
#pragma once

#include "controllers/qttrackdlg.h"
#include "controllers/twistposesfloat.h"

namespace Ui {
class TwistPosesFloatDialog;
}

class TwistPosesTrackDlg : public QtTrackDlg, public Veltrik::TwistPoses::DialogLink {
public:
    TwistPosesTrackDlg(ITwistPoses* controller, IParamBlock2* pblock, HWND parent, const wchar_t* title);
    ~TwistPosesTrackDlg() override;

    // ---- DialogLink
    void UpdateWidgets() override;
    void UpdateParam(ParamID id) override { QtTrackDlg::UpdateParam(id); }
    void ShowDlg() override { QtTrackDlg::ShowDlg(); }
    // The controller's own close: it has forgotten the dialog already.
    void CloseDlg() override;
    PartID ClosingPartID() const override
    {
        return reinterpret_cast<PartID>(static_cast<const QtTrackDlg*>(this));
    }

    Ui::TwistPosesFloatDialog* Form() const { return ui; }
    ITwistPoses* Controller() const { return controller; }

    // The handlers of the form's own widgets.
    void OnPoseSelected(int index);
    void OnPrevPose();
    void OnNextPose();
    void OnAddPose();
    void OnSetPose();
    void OnDeletePose();
    void OnTwistInteractive(bool interactive, bool userCancelled);
    void OnTwistChanged(double degrees);

protected:
    // The base tells the controller through the block; the dialog lets the controller go in any case, so that
    // nothing reaches it after the window has closed.
    void closeEvent(QCloseEvent* event) override;

private:
    bool Busy() const;
    void Redraw();

    Ui::TwistPosesFloatDialog* ui = nullptr;
    ITwistPoses* controller = nullptr;
    bool twistDrag = false;
};

// The two dialogs are the same design, each for its own controller class.
class TwistPosesFloatTrackDlg : public TwistPosesTrackDlg {
public:
    using TwistPosesTrackDlg::TwistPosesTrackDlg;
};
class TwistPosesRotationTrackDlg : public TwistPosesTrackDlg {
public:
    using TwistPosesTrackDlg::TwistPosesTrackDlg;
};
