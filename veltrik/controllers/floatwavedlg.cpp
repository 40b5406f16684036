/*
 * Builds and opens the dialog that edits a wave's parameter block. The constructor fills the two
 * lists and binds the widgets, GetParamDim picks the units for a parameter, and the opening
 * function refreshes the values before it shows the window.
 */
#include "controllers/floatwavedlg.h"

#include "controllers/floatwave.h"
#include "controllers/qttrackdlg.h"
#include "qtutils.h"
#include "ui_FloatWaveDialog.h"

namespace {

class FloatWaveTrackDlg : public QtTrackDlg {
public:
    FloatWaveTrackDlg(IParamBlock2* pblock, HWND parent, ParamDimensionBase* d, const MCHAR* name)
        : QtTrackDlg(pblock, parent, name, 200), dim(d)
    {
        ui.setupUi(this);
        // The entries follow FloatWave::Type, and those of the next list FloatWave::Alignment; a
        // change to either enum must be made here too.
        FillComboBox(ui.type, {QDialog::tr("Sine"), QDialog::tr("Loop"), QDialog::tr("ZigZag"), QDialog::tr("Half Sine")},
                     0);
        FillComboBox(ui.alignment, {QDialog::tr("Centered"), QDialog::tr("Top"), QDialog::tr("Bottom")}, 0);
        BindWidgets(this);
    }
    // Amplitude and offset in the units of the driven track; the others as stored.
    ParamDimension* GetParamDim(ParamID id) override
    {
        // The cast gives null when dim is null or of another kind, which is the same answer the
        // remaining parameters get.
        if (id == FloatWave::fw_amplitude || id == FloatWave::fw_offset)
            return dynamic_cast<ParamDimension*>(dim);
        return nullptr;
    }

private:
    Ui::FloatWaveDialog ui;
    ParamDimensionBase* dim;
};

}  // namespace

QtTrackDlg* Veltrik::TrackDlgCalls::OpenFloatWaveDlg(IParamBlock2* pblock, HWND parent, ParamDimensionBase* dim,
                                                     const MCHAR* name)
{
    if (!pblock)
        return nullptr;
    auto* dlg = new FloatWaveTrackDlg(pblock, parent, dim, name);
    dlg->UpdateAllParams();
    dlg->ShowDlg();
    return dlg;
}
