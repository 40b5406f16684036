// FloatOperationTrackDlg: the operation, the two inputs shown as stored, and the negation.
#include "controllers/floatoperationdlg.h"

#include "controllers/qttrackdlg.h"
#include "qtutils.h"
#include "ui_FloatOperationDialog.h"

namespace {

// The widgets belong to the base dialog and the parameter block; this class only fills the
// operation list and then hands itself to BindWidgets, so the list has its entries before the
// binding is made.
class FloatOperationTrackDlg : public QtTrackDlg {
public:
    FloatOperationTrackDlg(IParamBlock2* pblock, HWND parent, ParamDimensionBase* d, const MCHAR* name)
        : QtTrackDlg(pblock, parent, name, 200), dim(d)
    {
        ui.setupUi(this);
        // Position gives each operation its index, from 0 for Add to 8 for Mod, so the order must
        // not change.
        FillComboBox(ui.operation,
                     {QDialog::tr("Add"), QDialog::tr("Subtract"), QDialog::tr("Multiply"), QDialog::tr("Divide"),
                      QDialog::tr("Average"), QDialog::tr("Power"), QDialog::tr("Min"), QDialog::tr("Max"),
                      QDialog::tr("Mod")},
                     0);
        BindWidgets(this);
    }
    // a and b show their stored values, whatever track the controller drives.
    ParamDimension* GetParamDim(ParamID) override { return nullptr; }

private:
    Ui::FloatOperationDialog ui;
    ParamDimensionBase* dim;
};

}  // namespace

namespace Veltrik::TrackDlgCalls {

QtTrackDlg* OpenFloatOperationDlg(IParamBlock2* pblock, HWND parent, ParamDimensionBase* dim, const MCHAR* name)
{
    if (!pblock)
        return nullptr;
    auto* dlg = new FloatOperationTrackDlg(pblock, parent, dim, name);
    // The values are put in before the window is shown, so it does not open on the bare defaults
    // of the form.
    dlg->UpdateAllParams();
    dlg->ShowDlg();
    return dlg;
}

// The pointer comes by value: the caller's own copy still holds the old address afterwards.
void Close(QtTrackDlg* dlg)
{
    if (dlg)
        dlg->CloseDlg();
}

void Show(QtTrackDlg* dlg)
{
    if (dlg)
        dlg->ShowDlg();
}

void UpdateParam(QtTrackDlg* dlg, ParamID id)
{
    if (dlg)
        dlg->UpdateParam(id);
}

void Enable(QtTrackDlg* dlg, ParamID id, bool enable)
{
    if (dlg)
        dlg->EnableParam(id, enable);
}

}  // namespace Veltrik::TrackDlgCalls
