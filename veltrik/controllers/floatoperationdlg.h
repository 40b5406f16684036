// The track dialogs of the three procedural float controllers (FloatOperation, FloatWave, FloatExposeTM) and the
// few calls the controllers make on an open dialog. The controllers hold their dialog as a plain QtTrackDlg
// pointer and reach it only through these functions, so that they stay free of Qt.
#pragma once

#include <orvane/base.h>
#include <orvane/paramblock.h>

class QtTrackDlg;
class ParamDimensionBase;

namespace Veltrik::TrackDlgCalls {
// Each opens a new dialog on the block (refreshed and shown) and answers it; null when it cannot be made.
QtTrackDlg* OpenFloatOperationDlg(IParamBlock2* pblock, HWND parent, ParamDimensionBase* dim, const MCHAR* name);
QtTrackDlg* OpenFloatWaveDlg(IParamBlock2* pblock, HWND parent, ParamDimensionBase* dim, const MCHAR* name);
QtTrackDlg* OpenFloatExposeTMDlg(IParamBlock2* pblock, HWND parent, ParamDimensionBase* dim, const MCHAR* name);

// The base dialog's operations; each does nothing for null.
void Close(QtTrackDlg* dlg);
void Show(QtTrackDlg* dlg);
void UpdateParam(QtTrackDlg* dlg, ParamID id);
void Enable(QtTrackDlg* dlg, ParamID id, bool enable);
}  // namespace Veltrik::TrackDlgCalls
