// The host's Qt widgets, in one include: spin boxes, colour swatch, parameter-block rollups, the command panel,
// the track-view pick dialog and the curve control; plus the host's icons by name and the window handles of
// widgets.
//
// Window handles: the HWND of a Qt widget is the widget's address (WidgetHWnd); WidgetFromHWnd answers the widget
// again only while it lives (a handle of anything else, a viewport for instance, answers null). Messages reach a
// widget through its nativeEvent with the event type "orvane_MSG" and an MSG* (SendWidgetMessage, curvectl.h).
//
// Icons: LoadOrvaneMultiResIcon(name) finds the images of an icon by name ("Veltrik/Load", "Common\Layers" -
// backslashes count as slashes) among the Qt resources of the host and of the loaded plug-ins (":/NAME.png",
// ":/NAME_16.png", ":/NAME_24.png", ":/NAME_32.png", ":/NAME_48.png", ":/NAME@2x.png", and the same under
// ":/icons/") and the folders added with AddIconSearchPath; every size found goes into the icon. Without images,
// NAME.svg from the same places: a vector picture (a small SVG subset, qtwidgets/vectoricon.h) painted at whatever
// size is asked for. The host's own icons (kIconAlignToX ...) are such pictures in its resources. An unknown name
// or a file that does not read gives a null icon.
//
// The UI scale factor is OrvaneSDK::GetUIScaleFactor of core.h (1.0 unless the host sets another).
#pragma once

#include <orvane/colorswatch.h>
#include <orvane/core.h>
#include <orvane/curvectl.h>
#include <orvane/paramblockwidget.h>
#include <orvane/rollup.h>
#include <orvane/spinbox.h>
#include <orvane/trackviewpick.h>

#include <QFont>
#include <QIcon>
#include <QString>

class QWidget;

namespace OrvaneSDK {

// ---- window handles
HWND WidgetHWnd(QWidget* widget);
QWidget* WidgetFromHWnd(HWND hwnd);
// Destroys the widget of a handle; false when the handle names no live widget.
bool DestroyWidgetHWnd(HWND hwnd);

// ---- the user-interface font
// The host's user-interface font: 9 points, the family kHostUIFontFamily (installed with the build's packages, so
// that texts measure alike on every machine; fontconfig stands in its nearest family where it is missing). Labels,
// rollouts and the plug-in's painters measure against the sizes the host gives them in this font.
inline constexpr const char* kHostUIFontFamily = "DejaVu Sans";
inline constexpr int kHostUIFontPointSize = 9;
QFont HostUIFont();
// Makes HostUIFont the application's font (QApplication::setFont); the host calls it once its QApplication exists,
// and so do the test programs. Nothing without a QApplication.
void ApplyHostUIFont();

// ---- icons
inline constexpr const char* kIconAlignToX = "MainUI/AlignToX";
inline constexpr const char* kIconAlignToY = "MainUI/AlignToY";
inline constexpr const char* kIconAlignToZ = "MainUI/AlignToZ";
inline constexpr const char* kIconLink = "MainUI/Link";
inline constexpr const char* kIconLayers = "Common/Layers";

QIcon LoadOrvaneMultiResIcon(const QString& name);
QIcon LoadOrvaneMultiResIcon(const MCHAR* name);
// Adds a folder searched for icon images (NAME.png and the sized variants below it).
void AddIconSearchPath(const QString& folder);
// Forgets the icons found so far (after resources or search paths changed).
void ClearIconCache();

}  // namespace OrvaneSDK
