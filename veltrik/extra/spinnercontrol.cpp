/*
 * Holds a number that two arrow buttons step and that a linked line edit shows and can change.
 * Steps and typed text are clamped to the limits and announced through valueChanged only when the
 * value really changes. SetValue stores what it is given without clamping and announces it on
 * request. ShowInEdit writes the value back to the field on each of these paths.
 */
#include "extra/legacycontrols.h"

#include <QLineEdit>
#include <QPainter>
#include <QPaintEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <climits>
#include <cmath>
#include <limits>

namespace Veltrik {

SpinnerControl::SpinnerControl(QWidget* parent)
    : QWidget(parent), minimum(-std::numeric_limits<double>::infinity()),
      maximum(std::numeric_limits<double>::infinity())
{
    auto* layout = new QVBoxLayout(this);
    // The one-pixel margin keeps the buttons off the edge where paintEvent draws the key bracket.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    auto* up = new QToolButton(this);
    auto* down = new QToolButton(this);
    up->setArrowType(Qt::UpArrow);
    down->setArrowType(Qt::DownArrow);
    up->setObjectName(QStringLiteral("spinUp"));
    down->setObjectName(QStringLiteral("spinDown"));
    for (QToolButton* b : {up, down}) {
        b->setAutoRepeat(true);
        // Without focus on the buttons, a click does not take it from the linked field and so does
        // not set off its editingFinished.
        b->setFocusPolicy(Qt::NoFocus);
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        layout->addWidget(b);
    }
    connect(up, &QToolButton::clicked, this, [this] { Step(1); });
    connect(down, &QToolButton::clicked, this, [this] { Step(-1); });
    setFixedWidth(14);
}

int SpinnerControl::GetIVal() const
{
    if (std::isnan(value))
        return 0;
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. The range tests come before the
    // cast because converting a double outside the int range is undefined.
    const double r = std::round(value);
    if (r >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (r <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(r);
}

void SpinnerControl::SetValue(float v, bool notify)
{
    value = v;
    ShowInEdit();
    if (notify)
        emit valueChanged(value);
}

// Goes through float, which holds whole numbers exactly up to 16777216.
void SpinnerControl::SetValue(int v, bool notify) { SetValue(static_cast<float>(v), notify); }

void SpinnerControl::SetLimits(float min, float max, bool limitCurValue)
{
    minimum = min;
    maximum = max;
    // Pulling the value inside the new limits updates the field but emits no valueChanged; a
    // caller that needs to know has to read the value afterwards.
    if (limitCurValue && Clamped(value) != value) {
        value = Clamped(value);
        ShowInEdit();
    }
}

void SpinnerControl::SetLimits(int min, int max, bool limitCurValue)
{
    SetLimits(static_cast<float>(min), static_cast<float>(max), limitCurValue);
}

void SpinnerControl::LinkToEdit(QLineEdit* e, EditType type)
{
    // The former field must stop feeding this control before another takes its place. A null field
    // only unlinks.
    if (editConnection)
        disconnect(editConnection);
    edit = e;
    editType = type;
    if (e) {
        editConnection = connect(e, &QLineEdit::editingFinished, this, [this] { TakeFromEdit(); });
        ShowInEdit();
    }
}

void SpinnerControl::SetKeyBrackets(bool on)
{
    if (keyBrackets != on) {
        keyBrackets = on;
        update();
    }
}

void SpinnerControl::Step(int direction)
{
    if (!isEnabled() || direction == 0)
        return;
    double step = scale;
    // An integer field moves by whole numbers of at least 1: a scale of 0.1 steps by 1, one of 2.6
    // by 3.
    if (editType == EditInt)
        step = std::max(1.0, std::round(static_cast<double>(scale)));
    // With a maximum of 10 and a step of 1, 9.5 goes to 10, and the next step up changes nothing
    // and emits nothing.
    const double v = Clamped(value + (direction > 0 ? step : -step));
    if (v == value)
        return;
    value = v;
    ShowInEdit();
    emit valueChanged(value);
}

void SpinnerControl::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (!keyBrackets)
        return;
    QPainter painter(this);
    painter.setPen(QPen(Qt::red, 1));
    // A one-pixel pen draws the right and bottom edges just outside the rectangle's size, so it is
    // shrunk by one to stay within the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void SpinnerControl::ShowInEdit()
{
    if (!edit)
        return;
    const QString text = editType == EditInt ? QString::number(GetIVal()) : QString::number(value, 'f', 3);
    // setText moves the cursor and clears the field's own undo history, so equal text is left
    // alone.
    if (edit->text() != text)
        edit->setText(text);
}

void SpinnerControl::TakeFromEdit()
{
    if (!edit)
        return;
    bool ok = false;
    // Parsing uses the C locale, as QString::number does, so the decimal sign is a point in both
    // directions. The word nan parses as a number, hence the extra test below.
    const double typed = edit->text().trimmed().toDouble(&ok);
    if (!ok || std::isnan(typed)) {
        ShowInEdit();  // not a number: the field shows the value again
        return;
    }
    double v = Clamped(editType == EditInt ? std::round(typed) : typed);
    const bool changed = v != value;
    value = v;
    // Runs even when the value is unchanged, to tidy the text: 5.7 typed into an integer field
    // shows as 6.
    ShowInEdit();
    if (changed)
        emit valueChanged(value);
}

double SpinnerControl::Clamped(double v) const
{
    // NaN fails both comparisons and comes back as it is, so callers have to deal with it
    // themselves.
    if (v < minimum)
        return minimum;
    if (v > maximum)
        return maximum;
    return v;
}

}  // namespace Veltrik
