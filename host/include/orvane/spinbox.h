// The host's spin boxes: QorvaneSpinBox (integers), QorvaneDoubleSpinBox (floats) and QorvaneWorldSpinBox (world
// distances).
//
// On top of the Qt spin boxes they add the host's spinner behaviour:
//   - Dragging: a left press on the arrows followed by a vertical move of at least 3 pixels starts an interactive
//     drag (interactiveChanged(true, false)); moving up raises the value by one single step per pixel, moving down
//     lowers it; the release ends the drag (interactiveChanged(false, false)). A right click or Escape during a drag
//     cancels it: the value from before the drag is put back (valueChanged is emitted with it) and then
//     interactiveChanged(false, true) tells that the user cancelled. A click on an arrow without moving steps once
//     at the release.
//   - A right click outside a drag sets the reset value (see setResetValue) instead of opening a context menu.
//   - Typing changes the value when Enter is pressed or the field loses focus, not at each keystroke.
//   - Animation key brackets: red brackets around the field while the bound parameter has a key at the current
//     time (set by the parameter binding, or by the rollup itself with setAnimationKeyBrackets).
//   - Wide default ranges (a form sets its own).
// beginInteractive / endInteractive run the same drag protocol from code (scripts, tests, other widgets).
#pragma once

#include <QDoubleSpinBox>
#include <QSpinBox>

namespace OrvaneSDK {

namespace detail {
template <class Box, class Value>
struct SpinDrag;
}

class QorvaneSpinBox : public QSpinBox {
    Q_OBJECT
    Q_PROPERTY(bool interactive READ isInteractive)
    Q_PROPERTY(int resetValue READ resetValue WRITE setResetValue)
    Q_PROPERTY(bool animationKeyBrackets READ animationKeyBrackets WRITE setAnimationKeyBrackets)

public:
    explicit QorvaneSpinBox(QWidget* parent = nullptr);
    ~QorvaneSpinBox() override;

    // True while a spinner drag is running.
    bool isInteractive() const;
    // The value a right click sets (0 by default, clamped into the range).
    void setResetValue(int value);
    int resetValue() const;
    void setAnimationKeyBrackets(bool on);
    bool animationKeyBrackets() const;

    // Starts a drag from code: interactiveChanged(true, false); the value at this moment is the one a cancel puts
    // back. Nothing when a drag is already running.
    void beginInteractive();
    // Ends the drag: with cancel the value from before the drag comes back (valueChanged) and
    // interactiveChanged(false, true) follows; otherwise interactiveChanged(false, false). Nothing outside a drag.
    void endInteractive(bool cancel = false);

signals:
    void interactiveChanged(bool interactive, bool userCancelled);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    template <class B, class V>
    friend struct detail::SpinDrag;
    struct State;
    State* state;
    int reset = 0;
    bool brackets = false;
};

class QorvaneDoubleSpinBox : public QDoubleSpinBox {
    Q_OBJECT
    Q_PROPERTY(bool interactive READ isInteractive)
    Q_PROPERTY(double resetValue READ resetValue WRITE setResetValue)
    Q_PROPERTY(bool animationKeyBrackets READ animationKeyBrackets WRITE setAnimationKeyBrackets)

public:
    explicit QorvaneDoubleSpinBox(QWidget* parent = nullptr);
    ~QorvaneDoubleSpinBox() override;

    bool isInteractive() const;
    void setResetValue(double value);
    double resetValue() const;
    void setAnimationKeyBrackets(bool on);
    bool animationKeyBrackets() const;

    void beginInteractive();
    void endInteractive(bool cancel = false);

signals:
    void interactiveChanged(bool interactive, bool userCancelled);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    template <class B, class V>
    friend struct detail::SpinDrag;
    struct State;
    State* state;
    double reset = 0.0;
    bool brackets = false;
};

// A double spin box for distances in world units (3 decimals).
class QorvaneWorldSpinBox : public QorvaneDoubleSpinBox {
    Q_OBJECT

public:
    explicit QorvaneWorldSpinBox(QWidget* parent = nullptr);
};

}  // namespace OrvaneSDK
