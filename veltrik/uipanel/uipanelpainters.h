// The painters of the panel view: each draws one control of its class into a QPainter on the frame image, from the
// control's block (values at the current time, everything else at time 0) and the interaction state it is given.
// They change no parameter and keep no state (the image painter fills the shared pixmap cache and registers the file
// with the image-cache watcher). DrawContrastText needs a QImage device and draws nothing on any other.
#pragma once

#include "uipanel/uicontrol.h"

#include <QColor>
#include <QRect>
#include <QString>
#include <QTransform>

class QPainter;
class QUIPanelView;

namespace PanelPainters {

// Text whose colour follows the pixels under each glyph: onLight over light pixels ((215 R + 715 G + 70 B) >> 10
// above 128), onDark elsewhere.
void DrawContrastText(QPainter& p, const QRect& rect, int flags, const QString& text, const QColor& onDark,
                      const QColor& onLight);
// The area DrawContrastText draws its text mask on, in the box's frame (local: the box's transform less its whole
// device pixels; visible: the image and clip in that frame): the box as transformed, cut down to what is visible.
// The mask costs what is visible however large the box is.
QRect ContrastTextWorkRect(const QTransform& local, const QSize& box, const QRect& visible);
// The size of the last mask area made (tests).
QSize LastContrastTextWorkSize();
// Four corner brackets inside rect, each leg min(half the side, trunc(UI scale x cornerLength)) long.
void DrawKeyCorners(QPainter& p, const QRect& rect, const QColor& colour, int penWidth, int cornerLength);

void DrawGenericControl(QPainter& p, IParamBlock2* pb, const QRect& rect, bool selected, bool hovered);
void DrawPicker(QPainter& p, IParamBlock2* pb, const QRect& rect, bool selected, bool hovered);
void DrawToggle(QPainter& p, IParamBlock2* pb, const QRect& rect, bool selected, bool hovered, bool pressed);
void DrawAction(QPainter& p, IParamBlock2* pb, const QRect& rect, bool selected, bool hovered, bool pressed);
void DrawGroup(QPainter& p, IParamBlock2* pb, const QRect& rect, bool selected, bool transforming);
void DrawLabel(QPainter& p, IParamBlock2* pb, const QRect& rect, bool selected, bool transforming);
void DrawVisibility(QPainter& p, IParamBlock2* pb, const QRect& rect, bool selected, bool hovered);
void DrawImage(QPainter& p, IParamBlock2* pb, const QRect& rect, bool selected, bool transforming,
               QUIPanelView* view);
void DrawSlider(QPainter& p, IParamBlock2* pb, const float pos[2], const float size[2], const QRect& rect,
                bool selected, bool hovered, bool dragging, float dragValue, bool knobHovered);
void DrawSpinner(QPainter& p, IParamBlock2* pb, const float pos[2], const float size[2], const QRect& rect,
                 bool selected, bool hovered, bool scrubbing, bool roundedHeld, bool squareHeld, float dragValue,
                 bool dragging);
void Draw2DSlider(QPainter& p, IParamBlock2* pb, const float pos[2], const float size[2], const QRect& rect,
                  bool selected, bool hovered, bool dragging, float dragX, float dragY, bool knobHovered);
void Draw2DSpinner(QPainter& p, IParamBlock2* pb, const float pos[2], const float size[2], const QRect& rect,
                   bool selected, bool hovered, bool scrubbing, bool upHeld, bool downHeld, bool rightHeld,
                   bool leftHeld, float dragX, float dragY, bool dragging);
void DrawSpinnerKeyMarks(QPainter& p, const QRectF& rect, const float size[2], int orientation, const QColor& colour,
                         int penWidth);

// Geometry the painters share with tests: the eye of a visibility control (aspect 1.2 : 1, centred) and a picture
// fitted into a control keeping its aspect ratio, centred.
QRect VisibilityEyeRect(const QRect& rect);
QRect FitImageRect(const QSize& image, const QRect& rect);
// The body of a horizontal (type 0) or vertical (1) spinner: a 5 : 4 (4 : 5) box centred in the control, its offsets
// halved in whole pixels.
QRect SpinnerBodyRect(const float pos[2], const float size[2], int type);
// "[x,y]" with both values as FormatValue writes them.
QString ValueText2D(float x, float y);

}  // namespace PanelPainters
