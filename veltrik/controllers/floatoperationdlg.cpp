#include "controllers/floatoperationdlg.h"

namespace Veltrik::TrackDlgCalls {

QtTrackDlg* OpenFloatOperationDlg(IParamBlock2*, HWND, ParamDimensionBase*, const MCHAR*) { return nullptr; }
QtTrackDlg* OpenFloatWaveDlg(IParamBlock2*, HWND, ParamDimensionBase*, const MCHAR*) { return nullptr; }
QtTrackDlg* OpenFloatExposeTMDlg(IParamBlock2*, HWND, ParamDimensionBase*, const MCHAR*) { return nullptr; }

void Close(QtTrackDlg*) {}
void Show(QtTrackDlg*) {}
void UpdateParam(QtTrackDlg*, ParamID) {}
void Enable(QtTrackDlg*, ParamID, bool) {}

}  // namespace Veltrik::TrackDlgCalls
