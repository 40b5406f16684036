// Window geometry kept in the host's ini file, as the manager windows keep theirs: section `name`, keys
// "<name>_PosX", "<name>_PosY", "<name>_SizeX" and "<name>_SizeY".
// Rules: a stored size below 1 gives the window `fallback` instead; a stored position below 1 leaves it where it is.
// Without an ini file nothing is read or written.
#pragma once

#include <QSize>

#include <orvane/base.h>

class QWidget;

namespace Veltrik::IniGeometry {

// Sizes and places window from the ini file; false (window untouched) when there is no ini file.
bool Restore(QWidget* window, const MCHAR* name, const QSize& fallback);
// Writes window's position and size to the ini file.
void Save(const QWidget* window, const MCHAR* name);

}  // namespace Veltrik::IniGeometry
