// The host's spin boxes, colour swatch, icons and widget window handles.
#include <orvane/hostui.h>
#include <orvane/qtwidgets.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSpinBox>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace OrvaneSDK;

namespace {

// Mouse events at widget points.
void Mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    // The first button argument is the one that changed and the second is the set held after the
    // event: a move passes NoButton with LeftButton held, a release LeftButton with none held.
    // sendEvent delivers at once, so the event can live on the stack and its effects can be
    // checked as soon as this returns.
    QMouseEvent e(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Asks the widget's style where the up arrow is instead of assuming a position, so the tests do
// not depend on one style's layout. The box must have its final size first, since the rectangle is
// taken from it.
QPoint UpArrow(QAbstractSpinBox* box)
{
    QStyleOptionSpinBox opt;
    opt.initFrom(box);
    opt.rect = box->rect();
    opt.subControls = QStyle::SC_All;
    opt.buttonSymbols = box->buttonSymbols();
    opt.frame = box->hasFrame();
    opt.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    return box->style()->subControlRect(QStyle::CC_SpinBox, &opt, QStyle::SC_SpinBoxUp, box).center();
}

// In interactiveChanged the first flag is true at the start of a drag and false at its end, and
// the second tells whether it was cancelled. The value carries over between the blocks below, so
// each one starts from the result of the one before.
TEST(SpinBox, MouseDragProtocol)
{
    QorvaneDoubleSpinBox box;
    box.resize(120, 24);
    box.setSingleStep(0.5);
    box.setValue(10.0);
    std::vector<std::pair<bool, bool>> inter;
    std::vector<double> values;
    QObject::connect(&box, &QorvaneDoubleSpinBox::interactiveChanged,
                     [&](bool a, bool b) { inter.emplace_back(a, b); });
    // In Qt 5 valueChanged is overloaded, and QOverload picks the version that passes a double.
    QObject::connect(&box, QOverload<double>::of(&QDoubleSpinBox::valueChanged),
                     [&](double v) { values.push_back(v); });
    const QPoint up = UpArrow(&box);

    // A click without moving steps once at the release; no drag.
    Mouse(&box, QEvent::MouseButtonPress, up, Qt::LeftButton, Qt::LeftButton);
    Mouse(&box, QEvent::MouseButtonRelease, up, Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(inter.empty());
    EXPECT_DOUBLE_EQ(box.value(), 10.5);

    // A move below the threshold is no drag; past it, one start and values per pixel.
    values.clear();
    Mouse(&box, QEvent::MouseButtonPress, up, Qt::LeftButton, Qt::LeftButton);
    Mouse(&box, QEvent::MouseMove, up + QPoint(0, -2), Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(inter.empty());
    EXPECT_FALSE(box.isInteractive());
    // Two pixels are too few and four are enough, so the drag threshold lies between them.
    Mouse(&box, QEvent::MouseMove, up + QPoint(0, -4), Qt::NoButton, Qt::LeftButton);
    ASSERT_EQ(inter.size(), 1u);
    EXPECT_EQ(inter[0], std::make_pair(true, false));
    EXPECT_TRUE(box.isInteractive());
    Mouse(&box, QEvent::MouseMove, up + QPoint(0, -6), Qt::NoButton, Qt::LeftButton);
    // The distance counts from the press, including the pixels before the threshold: 6 pixels up
    // at a step of 0.5 add 3.0 to 10.5.
    EXPECT_DOUBLE_EQ(box.value(), 13.5);
    Mouse(&box, QEvent::MouseButtonRelease, up + QPoint(0, -6), Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(inter.size(), 2u);
    EXPECT_EQ(inter[1], std::make_pair(false, false));
    EXPECT_FALSE(box.isInteractive());

    // A right click during a drag cancels it: the old value comes back first, then the cancel.
    inter.clear();
    values.clear();
    Mouse(&box, QEvent::MouseButtonPress, up, Qt::LeftButton, Qt::LeftButton);
    Mouse(&box, QEvent::MouseMove, up + QPoint(0, 10), Qt::NoButton, Qt::LeftButton);
    // Downwards subtracts: 13.5 less 10 pixels of 0.5 is 8.5.
    EXPECT_DOUBLE_EQ(box.value(), 8.5);
    // The left button is still held, so it stays in the set of pressed buttons. The same right
    // press outside a drag would reset the value, as the next test shows.
    Mouse(&box, QEvent::MouseButtonPress, up + QPoint(0, 10), Qt::RightButton, Qt::LeftButton | Qt::RightButton);
    EXPECT_DOUBLE_EQ(box.value(), 13.5);
    ASSERT_EQ(inter.size(), 2u);
    EXPECT_EQ(inter[1], std::make_pair(false, true));
    EXPECT_DOUBLE_EQ(values.back(), 13.5);
    Mouse(&box, QEvent::MouseButtonRelease, up + QPoint(0, 10), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(inter.size(), 2u);  // the release after a cancel ends nothing more

    // Escape cancels too.
    inter.clear();
    Mouse(&box, QEvent::MouseButtonPress, up, Qt::LeftButton, Qt::LeftButton);
    Mouse(&box, QEvent::MouseMove, up + QPoint(0, -8), Qt::NoButton, Qt::LeftButton);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&box, &esc);
    // Without the cancel the 8 pixels up would have left 17.5.
    EXPECT_DOUBLE_EQ(box.value(), 13.5);
    ASSERT_EQ(inter.size(), 2u);
    EXPECT_EQ(inter[1], std::make_pair(false, true));
}

TEST(SpinBox, RightClickResetsAndBracketsAndDefaults)
{
    QorvaneSpinBox box;
    box.resize(120, 24);
    box.setRange(-5, 50);
    box.setValue(30);
    box.setResetValue(7);
    Mouse(&box, QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(box.value(), 7);
    // The reset value lies below the minimum of -5, so the next right click must stop at -5.
    box.setResetValue(-100);  // clamped into the range
    Mouse(&box, QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(box.value(), -5);

    EXPECT_FALSE(box.animationKeyBrackets());
    box.setAnimationKeyBrackets(true);
    EXPECT_TRUE(box.animationKeyBrackets());
    // grab renders the widget without showing it, which runs the paint code; the image itself is
    // not examined.
    box.grab();  // paints with the brackets

    QorvaneSpinBox fresh;
    EXPECT_FALSE(fresh.keyboardTracking());
    EXPECT_LE(fresh.minimum(), -999999);
    EXPECT_GE(fresh.maximum(), 999999);
    QorvaneWorldSpinBox world;
    EXPECT_EQ(world.decimals(), 3);

    // The drag protocol from code: nothing outside a drag, one start per drag.
    int starts = 0, ends = 0;
    QObject::connect(&fresh, &QorvaneSpinBox::interactiveChanged, [&](bool on, bool) { on ? ++starts : ++ends; });
    // An end without a start must emit nothing, which is why only one end is counted below. The
    // second begin is likewise ignored.
    fresh.endInteractive(false);
    fresh.beginInteractive();
    fresh.beginInteractive();
    fresh.setValue(4);
    // Ending with true cancels, so the 4 set during the drag gives way to the 0 held when it
    // began.
    fresh.endInteractive(true);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(fresh.value(), 0);
}

TEST(ColorSwatch, ValueSignalsAndPicker)
{
    // The host UI is shared between tests. It is reset because this one reads the end of its log
    // and later needs a pick that finds no answer waiting.
    GetHostUI().Reset();
    QOrvaneColorSwatch swatch;
    std::vector<AColor> values;
    std::vector<std::pair<bool, bool>> inter;
    QObject::connect(&swatch, &QOrvaneColorSwatch::valueChanged, [&](const AColor& c) { values.push_back(c); });
    QObject::connect(&swatch, &QOrvaneColorSwatch::interactiveChanged,
                     [&](bool a, bool b) { inter.emplace_back(a, b); });
    swatch.setValue(AColor(0.2f, 0.4f, 0.6f, 1.0f));
    swatch.setValue(AColor(0.2f, 0.4f, 0.6f, 1.0f));  // unchanged: no signal
    ASSERT_EQ(values.size(), 1u);
    EXPECT_NEAR(swatch.color().greenF(), 0.4, 1e-3);

    // A left click opens the picker; the queued answer is taken.
    GetHostUI().QueueAnswer(UIAnswer::Color(RGB(255, 0, 0)));
    swatch.resize(22, 22);
    Mouse(&swatch, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
    // The byte 255 becomes 1.0 and the alpha is 1.
    EXPECT_EQ(swatch.value(), AColor(1.0f, 0.0f, 0.0f, 1.0f));
    ASSERT_EQ(inter.size(), 2u);
    EXPECT_EQ(inter[1], std::make_pair(false, false));
    ASSERT_FALSE(GetHostUI().Log().empty());
    EXPECT_EQ(GetHostUI().Log().back().kind, UIKind::Color);

    // Cancelled: no value, a cancelled interaction.
    values.clear();
    inter.clear();
    // The click used up the only answer, so this pick is cancelled. It still reports a start and
    // an end, which keeps the two paired for listeners.
    EXPECT_FALSE(swatch.pick());
    EXPECT_TRUE(values.empty());
    ASSERT_EQ(inter.size(), 2u);
    EXPECT_EQ(inter[1], std::make_pair(false, true));
    swatch.grab();
}

TEST(Icons, ByNameFromResourcesOrDrawnOrNull)
{
    EXPECT_FALSE(LoadOrvaneMultiResIcon(kIconAlignToX).isNull());
    EXPECT_FALSE(LoadOrvaneMultiResIcon(QStringLiteral("Common\\Layers")).isNull());
    EXPECT_FALSE(LoadOrvaneMultiResIcon(L"MainUI/AlignToZ").isNull());
    EXPECT_TRUE(LoadOrvaneMultiResIcon(QStringLiteral("Veltrik/NoSuchIcon")).isNull());
    EXPECT_TRUE(LoadOrvaneMultiResIcon(QString()).isNull());
    // The cast selects the wide string overload, so a null pointer is tested apart from the empty
    // QString above.
    EXPECT_TRUE(LoadOrvaneMultiResIcon(static_cast<const MCHAR*>(nullptr)).isNull());
    EXPECT_FLOAT_EQ(GetUIScaleFactor(), 1.0f);
}

// Receives window messages.
class Sink : public QWidget {
public:
    std::vector<MSG> got;

protected:
    bool nativeEvent(const QByteArray& type, void* message, long* result) override
    {
        // Other native events are left to Qt; returning false means not handled.
        if (type != "orvane_MSG")
            return false;
        // The message is copied because the pointer belongs to the sender and need not outlive
        // this call.
        got.push_back(*static_cast<MSG*>(message));
        *result = 1;
        return true;
    }
};

TEST(WindowHandles, WidgetsAndMessages)
{
    // Created on the heap and not deleted here, as its end is left to DestroyWidgetHWnd. The
    // pointer must not be followed after that call.
    auto* sink = new Sink;
    HWND h = WidgetHWnd(sink);
    EXPECT_EQ(WidgetFromHWnd(h), sink);
    // The address of a plain int must give null, so a handle has to be looked up and cannot simply
    // be cast to a widget.
    int notAWidget = 0;
    EXPECT_EQ(WidgetFromHWnd(&notAWidget), nullptr);
    EXPECT_EQ(WidgetFromHWnd(nullptr), nullptr);

    // Starts at 0 so that the 1 checked below can only have come from the Sink's reply.
    long result = 0;
    EXPECT_TRUE(SendWidgetMessage(sink, 0x2F75, 3, 4, &result));
    ASSERT_EQ(sink->got.size(), 1u);
    EXPECT_EQ(sink->got[0].message, 0x2F75u);
    EXPECT_EQ(sink->got[0].wParam, 3u);
    EXPECT_EQ(sink->got[0].hwnd, h);
    EXPECT_EQ(result, 1);

    EXPECT_TRUE(DestroyWidgetHWnd(h));
    // The old handle now serves only as a value to look up: it finds no widget, and destroying it
    // again reports false.
    EXPECT_EQ(WidgetFromHWnd(h), nullptr);
    EXPECT_FALSE(DestroyWidgetHWnd(h));
}

}  // namespace
