// FloatWaveTrackDlg: the wave's type and alignment, amplitude and offset in the track's own units, wave length
// and phase as stored. Opened through Veltrik::TrackDlgCalls::OpenFloatWaveDlg (floatoperationdlg.h).
#pragma once

#include "controllers/floatoperationdlg.h"
