// FloatExposeTMTrackDlg: the two node buttons, use parent, type, the axis buttons, axis order, space, the offset
// in the track's own units and the weight in percent. Opened through Veltrik::TrackDlgCalls::OpenFloatExposeTMDlg
// (floatoperationdlg.h); the controller sets the enable states.
#pragma once

#include "controllers/floatoperationdlg.h"
