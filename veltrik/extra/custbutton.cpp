/*
 * A tool button whose Button palette colour follows its checked state. The toggled signal and the
 * setters for type and highlight all lead to ApplyHighlight, which works the colour out afresh
 * from the current state.
 */
#include "extra/legacycontrols.h"

#include <orvane/qtwidgets.h>

#include <QIcon>
#include <QPalette>

namespace Veltrik {

CustButton::CustButton(QWidget* parent) : QToolButton(parent)
{
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(this, &QToolButton::toggled, this, [this] { ApplyHighlight(); });
}

void CustButton::SetType(ButtonType t)
{
    type = t;
    setCheckable(t == CheckButton);
    ApplyHighlight();
}

void CustButton::SetHighlightColor(COLORREF color)
{
    highlight = color;
    ApplyHighlight();
}

void CustButton::SetTooltip(bool on, const QString& text) { setToolTip(on ? text : QString()); }

void CustButton::SetIcon(const QString& name, int width, int height)
{
    iconName = name;
    iconPixels = QSize(std::max(0, width), std::max(0, height));
    setIcon(OrvaneSDK::LoadOrvaneMultiResIcon(name));
    setIconSize(iconPixels);
    // When no icon could be loaded for the name, the button shows its text instead of an empty
    // face.
    setToolButtonStyle(icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
}

void CustButton::ApplyHighlight()
{
    QPalette pal = palette();
    if (isCheckable() && isChecked()) {
        const QColor c(static_cast<int>(highlight & 0xFF), static_cast<int>((highlight >> 8) & 0xFF),
                       static_cast<int>((highlight >> 16) & 0xFF));
        pal.setColor(QPalette::Button, c);
    } else {
        // A default-constructed QPalette carries the application's colour, so an earlier highlight
        // does not linger.
        pal.setColor(QPalette::Button, QPalette().color(QPalette::Button));
    }
    setPalette(pal);
}

}  // namespace Veltrik
