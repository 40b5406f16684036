// The host's colour swatch.
#include <orvane/colorswatch.h>
#include <orvane/hostui.h>

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace OrvaneSDK {

namespace {
// QColor::fromRgbF expects 0 to 1, while the stored colour may lie outside that range.
float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
}  // namespace

QOrvaneColorSwatch::QOrvaneColorSwatch(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_Hover, false);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QOrvaneColorSwatch::~QOrvaneColorSwatch() = default;

void QOrvaneColorSwatch::setValue(const AColor& c)
{
    // Stopping on an equal value avoids needless signals and ends the echo when two widgets set
    // each other.
    if (c == current)
        return;
    // Stored before the signals go out, so a slot that reads the swatch sees the new colour.
    current = c;
    update();
    emit valueChanged(current);
    emit colorChanged(color());
}

// Only the returned copy is clamped: a red of 2.5 shows as 1.0 but stays 2.5 in the stored value.
QColor QOrvaneColorSwatch::color() const
{
    return QColor::fromRgbF(Clamp01(current.r), Clamp01(current.g), Clamp01(current.b), Clamp01(current.a));
}

void QOrvaneColorSwatch::setColor(const QColor& c)
{
    setValue(AColor(static_cast<float>(c.redF()), static_cast<float>(c.greenF()), static_cast<float>(c.blueF()),
                    static_cast<float>(c.alphaF())));
}

// Brackets the dialog with interactiveChanged: (true, false) at the start, then (false, true) on
// cancel or (false, false) on accept, the latter after setValue has sent its own signals.
bool QOrvaneColorSwatch::pick()
{
    emit interactiveChanged(true, false);
    std::optional<DWORD> picked =
        GetHostUI().PickColor(pickerTitle.isEmpty() ? std::wstring(L"Color") : pickerTitle.toStdWString(),
                              current.toRGB());
    if (!picked) {
        emit interactiveChanged(false, true);
        return false;
    }
    // The picker returns no alpha, so a picked colour becomes fully opaque.
    setValue(AColor(static_cast<COLORREF>(*picked), 1.0f));
    emit interactiveChanged(false, false);
    return true;
}

QSize QOrvaneColorSwatch::sizeHint() const { return QSize(40, 22); }
QSize QOrvaneColorSwatch::minimumSizeHint() const { return QSize(12, 12); }

void QOrvaneColorSwatch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect().adjusted(1, 1, -1, -1);
    QColor fill = color();
    // Alpha is ignored in the drawing, so a transparent colour still shows its hue.
    fill.setAlpha(255);
    p.fillRect(r, isEnabled() ? fill : fill.darker(150));
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Shadow));
    // A one-pixel outline reaches one pixel past the rectangle's width and height; shrinking it
    // keeps the frame on the filled area.
    p.drawRect(r.adjusted(0, 0, -1, -1));
}

void QOrvaneColorSwatch::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        e->accept();
        pick();
        return;
    }
    QWidget::mousePressEvent(e);
}

}  // namespace OrvaneSDK
