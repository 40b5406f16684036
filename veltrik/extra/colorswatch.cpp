/*
 * Shows one COLORREF as a framed fill; a different colour repaints and emits colorChanged, while
 * setting the same one again does neither.
 */
#include "extra/legacycontrols.h"

#include <QPainter>
#include <QPaintEvent>

namespace Veltrik {

ColorSwatch::ColorSwatch(QWidget* parent) : QWidget(parent) { setMinimumSize(16, 16); }

void ColorSwatch::SetColor(COLORREF c)
{
    if (color == c)
        return;
    color = c;
    update();
    emit colorChanged(color);
}

void ColorSwatch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // COLORREF keeps red in the low byte, so 0x0000FF is pure red.
    const QColor c(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                   static_cast<int>((color >> 16) & 0xFF));
    painter.fillRect(rect(), isEnabled() ? c : c.lighter(150));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace Veltrik
