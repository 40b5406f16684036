// What skeleton matching, motion import and the bake use of the animation manager: node tags, the capture and
// apply of animation data, and the import start offset (animationmanager.h), with the data flags of an import.
#pragma once

#include "animationmanager/animationmanager.h"

namespace Veltrik {

inline constexpr DWORD kImportAnimOverTime = kAnimOverTime;
inline constexpr DWORD kImportWholeRigs = kAnimWholeRigs;
inline constexpr DWORD kImportMeasures = kAnimMotionImport;
inline constexpr DWORD kImportRelativePos = kAnimRelativePos;
inline constexpr DWORD kImportBakeEveryFrame = kAnimBakeEveryFrame;

}  // namespace Veltrik
