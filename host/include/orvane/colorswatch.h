// The host's colour swatch: a small widget that shows a colour and lets the user pick another one.
//
// A left click opens the host UI service's colour picker (OrvaneSDK::GetHostUI().PickColor) on the swatch's colour.
// The pick is framed as an interactive edit: interactiveChanged(true, false) before the picker opens; when a colour
// is picked the swatch takes it (valueChanged and colorChanged) and interactiveChanged(false, false) follows; when
// the picker is cancelled, interactiveChanged(false, true) and nothing else. Setting the colour from code emits
// valueChanged and colorChanged only when it differs (block the signals to set it quietly).
#pragma once

#include <orvane/color.h>

#include <QColor>
#include <QWidget>

namespace OrvaneSDK {

class QOrvaneColorSwatch : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit QOrvaneColorSwatch(QWidget* parent = nullptr);
    ~QOrvaneColorSwatch() override;

    // The colour with its alpha, channels 0..1 (values outside 0..1 are kept as given).
    AColor value() const { return current; }
    void setValue(const AColor& c);
    void setValue(const Color& c) { setValue(AColor(c.r, c.g, c.b, current.a)); }
    // The same colour as a QColor (channels clamped into 0..1).
    QColor color() const;
    void setColor(const QColor& c);

    // The title of the picker dialog.
    void setPickerTitle(const QString& title) { pickerTitle = title; }
    QString PickerTitle() const { return pickerTitle; }
    // Opens the picker as a left click does. Answers true when a colour was picked.
    bool pick();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void valueChanged(const AColor& color);
    void colorChanged(const QColor& color);
    void interactiveChanged(bool interactive, bool userCancelled);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    AColor current{0.0f, 0.0f, 0.0f, 1.0f};
    QString pickerTitle;
};

}  // namespace OrvaneSDK
