/*
 * Builds the track dialog of FloatExposeTM: it fills the combo boxes, binds the widgets to the
 * parameter block and shows the window. The class stays private to the file, and the controller
 * reaches it through OpenFloatExposeTMDlg.
 */
#include "controllers/floatexposetmdlg.h"

#include "controllers/floatexposetm.h"
#include "controllers/qttrackdlg.h"
#include "qtutils.h"
#include "ui_FloatExposeTMDialog.h"

namespace {

class FloatExposeTMTrackDlg : public QtTrackDlg {
public:
    FloatExposeTMTrackDlg(IParamBlock2* pblock, HWND parent, ParamDimensionBase* d, const MCHAR* name)
        : QtTrackDlg(pblock, parent, name, 200), dim(d)
    {
        ui.setupUi(this);
        // The entries follow the order of FloatExposeTM::Type, so index 3, Distance, is kDistance;
        // reordering one without the other would mislabel the types.
        FillComboBox(ui.type,
                     {QDialog::tr("Position"), QDialog::tr("Rotation"), QDialog::tr("Scale"), QDialog::tr("Distance"),
                      QDialog::tr("Quaternion")},
                     0);
        FillComboBox(ui.axis_order,
                     {QDialog::tr("XYZ"), QDialog::tr("XZY"), QDialog::tr("YZX"), QDialog::tr("YXZ"), QDialog::tr("ZXY"),
                      QDialog::tr("ZYX"), QDialog::tr("XYX"), QDialog::tr("YZY"), QDialog::tr("ZXZ")},
                     0);
        FillComboBox(ui.local_world, {QDialog::tr("Local"), QDialog::tr("World")}, 0);
        SetAxisIcons(ui.axisX, ui.axisY, ui.axisZ);
        BindWidgets(this);
    }
    // The offset in the units of the driven track; the weight falls back to percent.
    ParamDimension* GetParamDim(ParamID id) override
    {
        // The cast gives null when the track's dimension is not a ParamDimension, the same answer
        // as for the other parameters.
        return id == FloatExposeTM::fe_offset ? dynamic_cast<ParamDimension*>(dim) : nullptr;
    }

private:
    Ui::FloatExposeTMDialog ui;
    ParamDimensionBase* dim;
};

}  // namespace

QtTrackDlg* Veltrik::TrackDlgCalls::OpenFloatExposeTMDlg(IParamBlock2* pblock, HWND parent, ParamDimensionBase* dim,
                                                         const MCHAR* name)
{
    if (!pblock)
        return nullptr;
    // The caller keeps the returned pointer as its open dialog, and shows that one again instead
    // of opening a second.
    auto* dlg = new FloatExposeTMTrackDlg(pblock, parent, dim, name);
    dlg->ShowDlg();
    return dlg;
}
