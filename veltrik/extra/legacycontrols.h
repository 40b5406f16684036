// The host's custom controls of the plug-in's classic dialogs (the motion import options, the dynamics rollup),
// as Qt widgets: a spinner linked to an edit field, a custom button, a custom edit field and a colour swatch.
//
// A classic dialog addresses its controls by item id: give each control its id with SetDlgItemId and find it
// again with GetDlgItem (legacydialog.h). A dialog or window is handed around as an HWND that is the QWidget
// itself (ToHWND / FromHWND).
#pragma once

#include <orvane/base.h>
#include <orvane/color.h>

#include <QLineEdit>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QToolButton>
#include <QWidget>

class QLineEdit;

namespace Veltrik {

// ---------------------------------------------------------------- dialog items
// The window handle of a widget, and back (the host's handles of widgets). A handle that names no live widget
// gives null.
HWND ToHWND(QWidget* w);
QWidget* FromHWND(HWND h);

// Gives a control of a dialog its item id (ids are positive; 0 or less removes it).
void SetDlgItemId(QWidget* item, int id);
// The item id of a control, 0 when it has none.
int GetDlgItemId(const QWidget* item);

// ---------------------------------------------------------------- spinner
// A numeric spinner: a value, limits, a drag scale, key brackets (the red frame of an animated value) and an edit
// field that shows the value. Limits set without clamping leave the current value alone, even outside them; the
// value the user sets (typing in the linked edit, the arrows) is kept within the limits.
class SpinnerControl : public QWidget {
    Q_OBJECT
public:
    enum EditType { EditInt = 1, EditFloat = 2 };

    explicit SpinnerControl(QWidget* parent = nullptr);

    float GetFVal() const { return static_cast<float>(value); }
    int GetIVal() const;
    // Sets the value; with notify the change is signalled as a user change would be.
    void SetValue(float v, bool notify);
    void SetValue(int v, bool notify);
    void SetLimits(float min, float max, bool limitCurValue = true);
    void SetLimits(int min, int max, bool limitCurValue = true);
    float GetMin() const { return static_cast<float>(minimum); }
    float GetMax() const { return static_cast<float>(maximum); }
    void SetScale(float s) { scale = s; }
    float GetScale() const { return scale; }
    // Links the spinner to an edit field that shows its value as an integer or a float field (null unlinks).
    void LinkToEdit(QLineEdit* edit, EditType type);
    QLineEdit* LinkedEdit() const { return edit.data(); }
    EditType GetEditType() const { return editType; }
    void SetKeyBrackets(bool on);
    bool GetKeyBrackets() const { return keyBrackets; }

    // One step up (+1) or down (-1) by the scale (integer spinners by at least 1), as the arrows do.
    void Step(int direction);

signals:
    void valueChanged(double value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void ShowInEdit();
    void TakeFromEdit();
    double Clamped(double v) const;

    double value = 0.0;
    double minimum;
    double maximum;
    float scale = 0.1f;
    bool keyBrackets = false;
    EditType editType = EditFloat;
    QPointer<QLineEdit> edit;
    QMetaObject::Connection editConnection;
};

// ---------------------------------------------------------------- custom button
// A push button or a check button with a highlight colour, a tooltip and an icon named after the host's icons.
class CustButton : public QToolButton {
    Q_OBJECT
public:
    enum ButtonType { PushButton = 0, CheckButton = 1 };

    explicit CustButton(QWidget* parent = nullptr);

    void SetType(ButtonType type);
    ButtonType GetType() const { return type; }
    bool IsChecked() const { return isChecked(); }
    void SetCheck(bool on) { setChecked(on); }
    // The colour of the checked state (a Windows colour value, red in the low byte).
    void SetHighlightColor(COLORREF color);
    COLORREF GetHighlightColor() const { return highlight; }
    // Sets the caption.
    void SetText(const QString& text) { setText(text); }
    // Turns the tooltip on (with its text) or off.
    void SetTooltip(bool on, const QString& text);
    // Sets the icon by its host name (the host's icons by name), width x height pixels. The name and size are kept
    // also when the host has no icon of that name.
    void SetIcon(const QString& name, int width, int height);
    QString IconName() const { return iconName; }
    QSize IconPixels() const { return iconPixels; }

private:
    void ApplyHighlight();

    ButtonType type = PushButton;
    COLORREF highlight = 0;
    QString iconName;
    QSize iconPixels;
};

// ---------------------------------------------------------------- custom edit
class CustEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CustEdit(QWidget* parent = nullptr) : QLineEdit(parent) {}
    QString GetText() const { return text(); }
    void SetText(const QString& t) { setText(t); }
};

// ---------------------------------------------------------------- colour swatch
class ColorSwatch : public QWidget {
    Q_OBJECT
public:
    explicit ColorSwatch(QWidget* parent = nullptr);
    // A Windows colour value (red in the low byte).
    void SetColor(COLORREF c);
    COLORREF GetColor() const { return color; }

signals:
    void colorChanged(COLORREF color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    COLORREF color = 0;
};

}  // namespace Veltrik
