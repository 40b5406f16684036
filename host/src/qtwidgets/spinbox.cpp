// The host's spin boxes: drags with interactive signals, right-click reset, key brackets.
#include <orvane/spinbox.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSpinBox>

#include <algorithm>
#include <cmath>

namespace OrvaneSDK {

namespace detail {

// The drag of one spin box: pressed on an arrow, the press position, whether the move threshold was passed, and
// the value from before the drag.
template <class Value>
struct DragState {
    bool pressed = false;     // left button down on an arrow
    bool upArrow = false;     // which arrow
    bool interactive = false; // a drag is running (interactiveChanged(true) was sent)
    QPoint pressPos;
    // Begin reads it afresh when the drag starts. Move computes from it and a cancel restores it.
    Value startValue{};
};

// Compared with the Manhattan length in pixels: a move by (1, 1) gives 2 and still counts as a
// click, (2, 1) gives 3 and starts the drag.
constexpr int kDragThreshold = 3;

// The mouse, key and paint logic shared by the integer and the double box. The handlers return
// true when they have dealt with the event; on false the box passes it to its Qt base class. Box
// must give access to its state, reset and brackets members.
template <class Box, class Value>
struct SpinDrag {
    static DragState<Value>& S(Box* box) { return *box->state; }

    // Which arrow, if any, lies under pos.
    static QStyle::SubControl HitArrow(Box* box, const QPoint& pos)
    {
        QStyleOptionSpinBox opt;
        box->initStyleOption(&opt);
        return box->style()->hitTestComplexControl(QStyle::CC_SpinBox, &opt, pos, box);
    }

    // Does nothing while a drag runs, so the start value survives and interactiveChanged(true) is
    // sent once per drag.
    static void Begin(Box* box)
    {
        DragState<Value>& s = S(box);
        if (s.interactive)
            return;
        s.interactive = true;
        s.startValue = box->value();
        emit box->interactiveChanged(true, false);
    }

    // Ends a drag that was started by the mouse or by beginInteractive. Without a running drag it
    // only clears the press and sends no signal.
    static void End(Box* box, bool cancel)
    {
        DragState<Value>& s = S(box);
        s.pressed = false;
        if (!s.interactive)
            return;
        // Cleared before setValue, so listeners to the restored value already see isInteractive()
        // as false, and a nested End does not signal twice.
        s.interactive = false;
        if (cancel)
            box->setValue(s.startValue);
        emit box->interactiveChanged(false, cancel);
    }

    static Value Clamp(Box* box, Value v) { return std::clamp(v, box->minimum(), box->maximum()); }

    static bool Press(Box* box, QMouseEvent* e)
    {
        DragState<Value>& s = S(box);
        if (e->button() == Qt::RightButton) {
            // The right button during a press or drag means cancel. If the threshold was not
            // passed yet, the value has not changed and only the press is dropped.
            if (s.interactive || s.pressed) {
                End(box, true);
                s.pressed = false;
            } else {
                // The reset value is stored unclamped, so it is fitted to the current range here:
                // 20 in a box from 0 to 10 sets 10.
                box->setValue(Clamp(box, box->reset));
            }
            e->accept();
            return true;
        }
        if (e->button() != Qt::LeftButton)
            return false;
        const QStyle::SubControl sc = HitArrow(box, e->pos());
        if (sc != QStyle::SC_SpinBoxUp && sc != QStyle::SC_SpinBoxDown)
            return false;  // the text field: Qt's own handling
        // An arrow press is kept from Qt, so nothing steps yet. Release or Move decides whether it
        // was a click or a drag.
        s.pressed = true;
        s.upArrow = sc == QStyle::SC_SpinBoxUp;
        s.pressPos = e->pos();
        s.startValue = box->value();
        e->accept();
        return true;
    }

    static bool Move(Box* box, QMouseEvent* e)
    {
        DragState<Value>& s = S(box);
        // After a cancel pressed is false, so further moves with the button still held no longer
        // change the value.
        if (!s.pressed || !(e->buttons() & Qt::LeftButton))
            return false;
        const QPoint d = e->pos() - s.pressPos;
        if (!s.interactive) {
            if (d.manhattanLength() < kDragThreshold)
                return true;
            Begin(box);
        }
        const double steps = static_cast<double>(-d.y());
        // Computed from the start value and not the current one, so returning to the press
        // position restores it even after hitting a limit. Start 5, step 1, pressed at y 40, now
        // at y 30: 5 + 10 * 1 = 15. Sideways movement counts for the threshold only.
        const double v = static_cast<double>(s.startValue) + steps * static_cast<double>(box->singleStep());
        // The inner clamp keeps the rounded result within a 32-bit int before the cast; a long
        // drag with a large step could exceed it. The outer one applies the box's range.
        if constexpr (std::is_integral_v<Value>)
            box->setValue(Clamp(box, static_cast<Value>(std::llround(std::clamp(v, -2.0e9, 2.0e9)))));
        else
            box->setValue(Clamp(box, static_cast<Value>(v)));
        e->accept();
        return true;
    }

    static bool Release(Box* box, QMouseEvent* e)
    {
        DragState<Value>& s = S(box);
        // The right press was taken by Press, so its release is swallowed as well and Qt does not
        // see half a click.
        if (e->button() == Qt::RightButton) {
            e->accept();
            return true;
        }
        if (e->button() != Qt::LeftButton || !s.pressed)
            return false;
        if (s.interactive) {
            End(box, false);
        } else {
            // Released without a drag: the click makes its single step now, with the press already
            // cleared when the value signals go out.
            s.pressed = false;
            box->stepBy(s.upArrow ? 1 : -1);
        }
        e->accept();
        return true;
    }

    static bool Key(Box* box, QKeyEvent* e)
    {
        // Escape is taken only while a drag runs; otherwise it keeps its usual meaning for the box
        // and its dialog.
        if (e->key() == Qt::Key_Escape && S(box).interactive) {
            End(box, true);
            e->accept();
            return true;
        }
        return false;
    }

    static void PaintBrackets(Box* box)
    {
        if (!box->brackets)
            return;
        QStyleOptionSpinBox opt;
        box->initStyleOption(&opt);
        QRect r = box->style()->subControlRect(QStyle::CC_SpinBox, &opt, QStyle::SC_SpinBoxEditField, box);
        // A style may give no edit field, in which case the brackets go round the whole widget.
        if (!r.isValid())
            r = box->rect();
        QPainter p(box);
        p.setPen(QPen(QColor(220, 40, 40), 2));
        // A quarter of the height, but at least 2 pixels: a field 20 high gets arms of 5, one 4
        // high gets 2.
        const int arm = std::max(2, r.height() / 4);
        // Drawn one pixel inside, because the pen is 2 wide and would otherwise spill over the
        // edge.
        const int x0 = r.left() + 1, x1 = r.right() - 1, y0 = r.top() + 1, y1 = r.bottom() - 1;
        p.drawLine(x0, y0, x0, y1);
        p.drawLine(x0, y0, x0 + arm, y0);
        p.drawLine(x0, y1, x0 + arm, y1);
        p.drawLine(x1, y0, x1, y1);
        p.drawLine(x1, y0, x1 - arm, y0);
        p.drawLine(x1, y1, x1 - arm, y1);
    }
};

}  // namespace detail

// ---------------------------------------------------------------- QorvaneSpinBox
struct QorvaneSpinBox::State : detail::DragState<int> {};
using IntDrag = detail::SpinDrag<QorvaneSpinBox, int>;

QorvaneSpinBox::QorvaneSpinBox(QWidget* parent) : QSpinBox(parent), state(new State)
{
    setRange(-999999999, 999999999);
    // With tracking off, typing reports the value once editing is finished and not after each
    // digit.
    setKeyboardTracking(false);
    setValue(0);
}

QorvaneSpinBox::~QorvaneSpinBox() { delete state; }

bool QorvaneSpinBox::isInteractive() const { return state->interactive; }
void QorvaneSpinBox::setResetValue(int value) { reset = value; }
int QorvaneSpinBox::resetValue() const { return reset; }
bool QorvaneSpinBox::animationKeyBrackets() const { return brackets; }

void QorvaneSpinBox::setAnimationKeyBrackets(bool on)
{
    // Repaints only on a real change, so callers may set this on every update.
    if (brackets != on) {
        brackets = on;
        update();
    }
}

void QorvaneSpinBox::beginInteractive() { IntDrag::Begin(this); }
void QorvaneSpinBox::endInteractive(bool cancel) { IntDrag::End(this, cancel); }

void QorvaneSpinBox::mousePressEvent(QMouseEvent* e)
{
    if (!IntDrag::Press(this, e))
        QSpinBox::mousePressEvent(e);
}

void QorvaneSpinBox::mouseMoveEvent(QMouseEvent* e)
{
    if (!IntDrag::Move(this, e))
        QSpinBox::mouseMoveEvent(e);
}

void QorvaneSpinBox::mouseReleaseEvent(QMouseEvent* e)
{
    if (!IntDrag::Release(this, e))
        QSpinBox::mouseReleaseEvent(e);
}

void QorvaneSpinBox::keyPressEvent(QKeyEvent* e)
{
    if (!IntDrag::Key(this, e))
        QSpinBox::keyPressEvent(e);
}

// Accepted without calling the base class, whose menu would get in the way of the right button's
// reset and cancel.
void QorvaneSpinBox::contextMenuEvent(QContextMenuEvent* e) { e->accept(); }

void QorvaneSpinBox::paintEvent(QPaintEvent* e)
{
    QSpinBox::paintEvent(e);
    // Painted after the base class, which would otherwise cover the brackets.
    IntDrag::PaintBrackets(this);
}

// ---------------------------------------------------------------- QorvaneDoubleSpinBox
struct QorvaneDoubleSpinBox::State : detail::DragState<double> {};
using DoubleDrag = detail::SpinDrag<QorvaneDoubleSpinBox, double>;

QorvaneDoubleSpinBox::QorvaneDoubleSpinBox(QWidget* parent) : QDoubleSpinBox(parent), state(new State)
{
    // Qt rounds values to this many places, so setting 0.12345 stores 0.123, also during a drag.
    setDecimals(3);
    setRange(-999999999.0, 999999999.0);
    setKeyboardTracking(false);
    setValue(0.0);
}

QorvaneDoubleSpinBox::~QorvaneDoubleSpinBox() { delete state; }

bool QorvaneDoubleSpinBox::isInteractive() const { return state->interactive; }
void QorvaneDoubleSpinBox::setResetValue(double value) { reset = value; }
double QorvaneDoubleSpinBox::resetValue() const { return reset; }
bool QorvaneDoubleSpinBox::animationKeyBrackets() const { return brackets; }

void QorvaneDoubleSpinBox::setAnimationKeyBrackets(bool on)
{
    if (brackets != on) {
        brackets = on;
        update();
    }
}

void QorvaneDoubleSpinBox::beginInteractive() { DoubleDrag::Begin(this); }
void QorvaneDoubleSpinBox::endInteractive(bool cancel) { DoubleDrag::End(this, cancel); }

void QorvaneDoubleSpinBox::mousePressEvent(QMouseEvent* e)
{
    if (!DoubleDrag::Press(this, e))
        QDoubleSpinBox::mousePressEvent(e);
}

void QorvaneDoubleSpinBox::mouseMoveEvent(QMouseEvent* e)
{
    if (!DoubleDrag::Move(this, e))
        QDoubleSpinBox::mouseMoveEvent(e);
}

void QorvaneDoubleSpinBox::mouseReleaseEvent(QMouseEvent* e)
{
    if (!DoubleDrag::Release(this, e))
        QDoubleSpinBox::mouseReleaseEvent(e);
}

void QorvaneDoubleSpinBox::keyPressEvent(QKeyEvent* e)
{
    if (!DoubleDrag::Key(this, e))
        QDoubleSpinBox::keyPressEvent(e);
}

// Keeps Qt's menu away from the right button, as in the integer box.
void QorvaneDoubleSpinBox::contextMenuEvent(QContextMenuEvent* e) { e->accept(); }

void QorvaneDoubleSpinBox::paintEvent(QPaintEvent* e)
{
    QDoubleSpinBox::paintEvent(e);
    DoubleDrag::PaintBrackets(this);
}

// ---------------------------------------------------------------- QorvaneWorldSpinBox
QorvaneWorldSpinBox::QorvaneWorldSpinBox(QWidget* parent) : QorvaneDoubleSpinBox(parent) {}

}  // namespace OrvaneSDK
