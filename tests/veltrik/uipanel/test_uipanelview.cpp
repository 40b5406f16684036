// The panel view: geometry and scaling, hit tests, and the interaction driven by synthetic Qt mouse and key events.
#include "uipanel_fixture.h"

#include "uipanel/uipanelview.h"

#include <QApplication>
#include <QImage>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

#include <cmath>

namespace {

using uitest::Fixture;

// The fixture behind each test here: one panel made active on its node, plus a view that is built
// only when first asked for. Tests add controls through the panel, send events to the view
// synchronously and read the results back from the parameter blocks, so no event loop has to run
// between an action and its check.
class PanelView : public Fixture {
protected:
    // The view's constructor takes no panel, so the node has to be made the active panel for the
    // view to have something to work on. The base set-up runs first.
    void SetUp() override
    {
        Fixture::SetUp();
        panel = MakePanel(&node);
        SetActiveUIPanel(node);
    }
    // The UI scale belongs to core() and outlives a test, and several tests leave it at another
    // value, so it goes back to 1 here. The view is deleted before the base class tears down what
    // it works on; in a test that never called View() the pointer is null and the delete does
    // nothing.
    void TearDown() override
    {
        delete view;
        core()->SetUIScaleFactor(1.0f);
        Fixture::TearDown();
    }

    // A control of the type at (x, y) with size (w, h) in panel units, not selected; answers its index.
    int Add(int type, float x, float y, float w, float h)
    {
        // AddControl runs before the hold is suspended; only the three writes below are inside the
        // suspension. A test that counts undo entries must therefore read its starting count after
        // its Add calls.
        ReferenceTarget* c = panel->AddControl(type, Point2(x, y), false);
        IParamBlock2* pb = AsUIControl(c)->pblock;
        OrvaneSDK::HoldSuspend suspend;
        pb->SetValue(uic_position, 0, Point2(x, y));
        pb->SetValue(uic_size, 0, Point2(w, h));
        pb->SetValue(uic_selected, 0, 0);
        // The index is that of the last control, which relies on AddControl appending. Deleting a
        // control afterwards can make a stored index stale.
        return panel->NumControls() - 1;
    }
    // Creates the view on first use at 600 by 400, so that a test can set the scale or add
    // controls before the view exists. That size matters: the view size test expects it to be kept
    // while the controls fit in it.
    QUIPanelView& View()
    {
        if (!view) {
            view = new QUIPanelView();
            view->resize(600, 400);
        }
        return *view;
    }
    // Sends one mouse event straight to the fixture's view, which has no parent, with the same
    // point as local, window and global position. Tests that put a view inside another widget need
    // their own sender.
    void Send(QEvent::Type type, QPoint p, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = {})
    {
        // Qt's convention is that button() names the button that caused the event and buttons()
        // the ones held after it. A press has b in both, a release has b and no held button, and a
        // move has no causing button but b held; without the held button a move would look like
        // plain hovering.
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(b);
        QMouseEvent e(type, QPointF(p), QPointF(p), QPointF(p), type == QEvent::MouseMove ? Qt::NoButton : b,
                      type == QEvent::MouseMove ? Qt::MouseButtons(b) : buttons, m);
        QApplication::sendEvent(&View(), &e);
    }
    void Press(QPoint p, Qt::KeyboardModifiers m = {}) { Send(QEvent::MouseButtonPress, p, Qt::LeftButton, m); }
    void Move(QPoint p) { Send(QEvent::MouseMove, p); }
    void Release(QPoint p, Qt::KeyboardModifiers m = {}) { Send(QEvent::MouseButtonRelease, p, Qt::LeftButton, m); }
    // Sends the key press only. The one test that cares about key releases builds those events
    // itself.
    void Key(int key, Qt::KeyboardModifiers m = {})
    {
        QKeyEvent e(QEvent::KeyPress, key, m);
        QApplication::sendEvent(&View(), &e);
    }
    Point2 Pos(int i) { return PB(panel, i)->GetPoint2(uic_position, 0); }
    Point2 Size(int i) { return PB(panel, i)->GetPoint2(uic_size, 0); }
    bool Selected(int i) { return PB(panel, i)->GetInt(uic_selected, 0) != 0; }

    UIPanel* panel = nullptr;
    INode* node = nullptr;
    // Null until View() is called, then owned by the fixture and deleted in TearDown. Views that
    // tests create with a parent widget are not stored here, since their parent deletes them.
    QUIPanelView* view = nullptr;
};

// ---------------------------------------------------------------- geometry

TEST_F(PanelView, ControlRectanglesFollowTheUIScale)
{
    // At scale 1.5 the origin is 10 * 1.5 = 15 and 20 * 1.5 = 30, and the size 60 by 45. QRect
    // built from two points has inclusive corners, so the bottom right is 15 + 60 - 1 = 74 and 30
    // + 45 - 1 = 74.
    const int i = Add(kUICPicker, 10, 20, 40, 30);
    core()->SetUIScaleFactor(1.5f);
    EXPECT_EQ(View().GetControlQRect(i), QRect(QPoint(15, 30), QPoint(74, 74)));
    core()->SetUIScaleFactor(1.0f);
    // A negative width runs to the left of the position: from 100 back to 60, so the pixels are 60
    // to 99. The rectangle comes out with left before right even though the stored size is
    // negative.
    const int m = Add(kUICPicker, 100, 0, -40, 30);
    EXPECT_EQ(View().GetControlQRect(m), QRect(QPoint(60, 0), QPoint(99, 29)));
    // An index past the last control answers a null rectangle.
    EXPECT_TRUE(View().GetControlQRect(99).isNull());
}

TEST_F(PanelView, MakeControlQRectRoundsHalvesUpAndKeepsOnePixel)
{
    // Halves go up, not away from zero: 2.5 becomes 3 and -2.5 becomes -2. Both sizes are under
    // half a pixel, one of them negative, and each is still raised to a single pixel so that the
    // control can be seen and hit.
    const float pos[2] = {2.5f, -2.5f}, size[2] = {0.2f, -0.4f};
    const QRect r = QUIPanelView::MakeControlQRect(pos, size);
    EXPECT_EQ(r.left(), 3);
    EXPECT_EQ(r.top(), -2);
    EXPECT_EQ(r.width(), 1);
    EXPECT_EQ(r.height(), 1);
}

// Whatever coordinates reach the view, its whole pixels stay inside the int range and its size inside a widget's.
TEST_F(PanelView, HugeAndNonNumberGeometryMakesBoundedPixels)
{
    // 1e21 is far outside the int range and NaN has no integer value, and converting either to int
    // is undefined in C++. The values have to be bounded while they are still floats.
    const float huge = 1e21f, nan = std::nanf("");
    const float cases[][4] = {{huge, -huge, huge, huge}, {nan, nan, nan, nan}, {-huge, 0, -huge, 1}};
    for (const auto& c : cases) {
        const float pos[2] = {c[0], c[1]}, size[2] = {c[2], c[3]};
        const QRect r = QUIPanelView::MakeControlQRect(pos, size);
        EXPECT_GE(r.width(), 1);
        // The widening to qint64 comes before the absolute value because std::abs of the smallest
        // int would itself overflow.
        EXPECT_LE(std::abs(qint64(r.left())), qint64(1) << 30);
        EXPECT_LE(std::abs(qint64(r.right())), qint64(1) << 30);
    }
    core()->SetUIScaleFactor(2.0f);
    const int i = Add(kUICHorizontalSlider, 0, 0, 10, 10);
    {
        OrvaneSDK::HoldSuspend suspend;
        // The same extremes, now stored in a real control, so that they pass through the scaling,
        // sizing, painting and hit test code and not just the rounding function.
        PB(panel, i)->SetValue(uic_position, 0, Point2(huge, nan));
        PB(panel, i)->SetValue(uic_size, 0, Point2(huge, -huge));
        PB(panel, i)->SetValue(uic_joystick_radius, 0, huge);
    }
    const float L = kUIControlCoordLimit * 2;
    // The limit applies in panel units and the scale of 2 comes after it, hence the factor. The x
    // position and the width each end at L. The NaN y counts as 0, and the negative height reaches
    // up from there, which puts the top at -L.
    const QRect r = View().GetControlQRect(i);
    EXPECT_EQ(r.left(), qRound(L));
    EXPECT_EQ(r.width(), qRound(L));
    EXPECT_EQ(r.top(), qRound(-L));
    View().UpdateViewSize();
    // QWIDGETSIZE_MAX is the largest extent Qt accepts for a widget, so the size the view asks for
    // must be cut to it however far out the controls lie.
    EXPECT_LE(View().width(), QWIDGETSIZE_MAX);
    QImage frame(200, 200, QImage::Format_ARGB32_Premultiplied);
    // No pixel is compared; the frame only has to finish with such geometry in the panel. The huge
    // knob radius must not make the point (5, 5) a hit either.
    View().RenderFrame(frame);
    EXPECT_EQ(View().HitTestControls(QPoint(5, 5)), -1);
}

TEST_F(PanelView, TransformRectangleByHandle)
{
    QUIPanelView& v = View();
    // The drag state is set by hand instead of through mouse events, so that the rectangle
    // arithmetic is tested without hit tests or a selection.
    v.transforming = true;
    v.transformStartBounds = QRect(10, 10, 20, 20);
    struct Case {
        int handle;
        QPoint delta;
        QRect expected;
    };
    // The dragged edges move by the delta and the opposite ones stay. Top left by (5, 3) gives x
    // 10 + 5, y 10 + 3, width 20 - 5 and height 20 - 3. Right by -30 gives width 20 - 30 = -10,
    // kept negative because it stands for a mirrored drag. Handle 42 matches no case and leaves
    // the start bounds as they are.
    const Case cases[] = {
        {kHitTopLeft, {5, 3}, QRect(15, 13, 15, 17)}, {kHitRight, {-30, 0}, QRect(10, 10, -10, 20)},
        {kHitMove, {4, -2}, QRect(14, 8, 20, 20)},    {kHitBottomLeft, {2, 2}, QRect(12, 10, 18, 22)},
        {42, {9, 9}, QRect(10, 10, 20, 20)},
    };
    for (const Case& c : cases) {
        v.transformHandle = c.handle;
        // During a transform this rectangle holds two points, the press as top left and the
        // pointer as bottom right; the delta is their difference. Its width() would be one more
        // than the delta, because QRect corners are inclusive.
        v.rubberBandRect = QRect(QPoint(50, 50), QPoint(50, 50) + c.delta);
        EXPECT_EQ(v.GetTransformRect(), c.expected) << "handle " << c.handle;
    }
    v.transforming = false;
    EXPECT_EQ(v.GetTransformRect(), QRect(10, 10, 20, 20));
}

TEST_F(PanelView, ResizeMapsRecordsIntoTheLiveRectangle)
{
    const int i = Add(kUICPicker, 10, 10, 20, 20);
    QUIPanelView& v = View();
    v.transforming = true;
    v.transformHandle = kHitRight;
    v.transformStartBounds = QRect(10, 10, 20, 20);
    // A record holds the control's index and its x, y, width and height when the drag began. The
    // live geometry is mapped from these, so repeated moves do not build up rounding errors.
    v.transformRecords = {{i, 10, 10, 20, 20}};
    // The pointer is 20 pixels right of the press, so the bounds go from 20 to 40 wide, a factor
    // of 2 about the left edge at 10. The control fills the bounds: x stays 10 and the width
    // becomes 20 * 2 = 40, with y and height untouched.
    v.rubberBandRect = QRect(QPoint(30, 20), QPoint(50, 20));  // doubles the width
    float pos[2], size[2];
    ASSERT_TRUE(v.GetControlViewRect(i, pos, size));
    EXPECT_EQ(QRectF(pos[0], pos[1], size[0], size[1]), QRectF(10, 10, 40, 20));
    v.transforming = false;
}

TEST_F(PanelView, SelectionBoundsHandlesAndViewSize)
{
    QUIPanelView& v = View();
    // Nothing is selected yet, so the bounds are invalid; callers have to check that before
    // placing handles.
    EXPECT_FALSE(v.GetSelectionBounds().isValid());
    v.UpdateViewSize();
    EXPECT_EQ(v.size(), QSize(600, 400));
    Add(kUICPicker, 10, 10, 20, 20);
    Add(kUICPicker, 50, 40, 20, 20);
    // The third control is left unselected: it must not widen the selection bounds, but it must
    // widen the view.
    Add(kUICPicker, 700, 5, 20, 20);
    Select(panel, {0, 1});
    // The union of the two selected controls: right 50 + 20 - 1 = 69 and bottom 40 + 20 - 1 = 59,
    // both inclusive.
    EXPECT_EQ(v.GetSelectionBounds(), QRect(QPoint(10, 10), QPoint(69, 59)));
    std::array<QRect, 8> h;
    QUIPanelView::GetHandleRects(h, QRect(QPoint(10, 10), QPoint(69, 59)));
    // Handles are 8 pixels square and lie outward, sharing just the corner pixel with the bounds:
    // the first covers 3 to 10, the fifth starts at (69, 59). The array goes clockwise from the
    // top left, and the tests below rely on that order when they take a handle by number.
    EXPECT_EQ(h[0], QRect(3, 3, 8, 8));
    EXPECT_EQ(h[4], QRect(69, 59, 8, 8));
    v.UpdateViewSize();
    // The furthest right edge is 700 + 20 = 720, and 100 pixels of margin are added. The lowest
    // edge with its margin, 60 + 100 = 160, is below the present 400, so the height does not
    // shrink.
    EXPECT_EQ(v.size(), QSize(720 + 100, 400));
}

TEST_F(PanelView, FormatValueAndHelpers)
{
    // At most three decimals, with trailing zeros and a bare point removed. The float nearest to
    // 1.2345 lies slightly above it, which is why it rounds to 1.235. In 100 the zeros stand
    // before the point and must stay.
    EXPECT_EQ(QUIPanelView::FormatValue(1.2345f), "1.235");
    EXPECT_EQ(QUIPanelView::FormatValue(0.0f), "0");
    EXPECT_EQ(QUIPanelView::FormatValue(0.5f), "0.5");
    EXPECT_EQ(QUIPanelView::FormatValue(100.0f), "100");
    EXPECT_EQ(QUIPanelView::FormatValue(-0.25f), "-0.25");
    EXPECT_EQ(QUIPanelView::RoundedRectPath(QRectF(0, 0, 10, 5), 0, 0, 0, 0).boundingRect(), QRectF(0, 0, 10, 5));
    const float pos[2] = {0, 0}, size[2] = {100, 20};
    // With a knob radius of 10 the usable track is 100 - 2 * 10 = 80 pixels, starting at 10. So x
    // = 10 gives 0, x = 90 gives 80 / 80 = 1 and x = 0 gives -10 / 80 = -0.125. The result is not
    // clamped; whoever turns it into a value has to do that.
    EXPECT_FLOAT_EQ(QUIPanelView::SliderPositionFromPoint(QPoint(10, 5), pos, size, 0, 10), 0.0f);
    EXPECT_FLOAT_EQ(QUIPanelView::SliderPositionFromPoint(QPoint(90, 5), pos, size, 0, 10), 1.0f);
    EXPECT_LT(QUIPanelView::SliderPositionFromPoint(QPoint(0, 5), pos, size, 0, 10), 0.0f);
    const float sq[2] = {100, 100};
    // The body loses a tenth of its length at both ends to the arrows, along the axis the last
    // argument picks: 0 takes 10 pixels from top and bottom, 1 takes them from left and right.
    EXPECT_EQ(QUIPanelView::SpinnerBodyRect(pos, sq, 0).size(), QSize(100, 80));
    EXPECT_EQ(QUIPanelView::SpinnerBodyRect(pos, sq, 1).size(), QSize(80, 100));
    EXPECT_EQ(QUIPanelView::SpinnerBodyRect(pos, sq, 0).top(), 10);
}

// Near the far end of the square, x and y both give (80 - 6) / (100 - 12) = 74 / 88. In the
// top-right corner of the 100 by 50 slider the x fraction is 1 and the y fraction 0, weighted 100
// / 150 and 50 / 150, which gives 2 / 3. A mirrored slider measures x from its right edge, so x =
// 94 is 100 - 94 - 6 = 0 along the track.
TEST_F(PanelView, SliderPositionFromPointByOrientation)
{
    // Each fraction runs from the end where the painter puts 0 (left, bottom, top-left) to 1, inside the knob's
    // radius at both ends; a diagonal slider weights its x and y fractions by the width's and the height's share.
    const struct {
        const char* what;
        float x, y, w, h;
        int type;
        float radius;
        QPoint p;
        float want;
    } rows[] = {
        {"diagonal square, near the far end", 0, 0, 100, 100, 2, 6, {80, 80}, 74.0f / 88.0f},
        {"diagonal square, near the start", 0, 0, 100, 100, 2, 6, {30, 30}, 24.0f / 88.0f},
        {"diagonal square, at the knob's start", 0, 0, 100, 100, 2, 6, {6, 6}, 0.0f},
        {"diagonal flat, on the line", 0, 0, 100, 50, 2, 0, {90, 45}, 0.9f},
        {"diagonal flat, top-left corner", 0, 0, 100, 50, 2, 0, {0, 0}, 0.0f},
        {"diagonal flat, top-right corner: the width's share", 0, 0, 100, 50, 2, 0, {100, 0}, 2.0f / 3.0f},
        {"diagonal mirrored: 0 at the top-right", 100, 0, -100, 100, 2, 6, {94, 6}, 0.0f},
        {"diagonal mirrored, near the far end", 100, 0, -100, 100, 2, 6, {20, 80}, 74.0f / 88.0f},
        {"diagonal of no size: no division", 0, 0, 0, 0, 2, 0, {5, 5}, 0.0f},
        {"vertical, top end", 0, 0, 100, 100, 1, 10, {0, 10}, 1.0f},
        {"vertical, bottom end", 0, 0, 100, 100, 1, 10, {0, 90}, 0.0f},
        {"any other type reads as horizontal", 0, 0, 100, 20, 5, 10, {90, 5}, 1.0f},
    };
    for (const auto& r : rows) {
        const float pos[2] = {r.x, r.y}, size[2] = {r.w, r.h};
        EXPECT_NEAR(QUIPanelView::SliderPositionFromPoint(r.p, pos, size, r.type, r.radius), r.want, 1e-5f) << r.what;
    }
}

// ---------------------------------------------------------------- hit tests

TEST_F(PanelView, DecorationsAreHitOnlyOnTheirFrameWhileEditing)
{
    // The group covers pixels 100 to 299. While editing, its frame can be hit 5 pixels outside the
    // left edge but not 9, and the middle stays open so that controls inside a group can be
    // clicked. In use mode a group is never a target here.
    const int g = Add(kUICGroup, 100, 100, 200, 200);
    QUIPanelView& v = View();
    EXPECT_EQ(v.HitTestControls(QPoint(100, 150)), -1);  // use mode
    SetUIPanelTransforming(TRUE);
    EXPECT_EQ(v.HitTestControls(QPoint(95, 150)), g);
    EXPECT_EQ(v.HitTestControls(QPoint(91, 150)), -1);
    EXPECT_EQ(v.HitTestControls(QPoint(200, 200)), -1);
}

TEST_F(PanelView, BlankLabelAndImageFrameWhileEditing)
{
    const int l = Add(kUICLabel, 0, 0, 200, 40);
    {
        OrvaneSDK::HoldSuspend suspend;
        PB(panel, l)->SetValue(uic_label, 0, L"   ");
    }
    const int img = Add(kUICImage, 300, 0, 100, 100);
    SetUIPanelTransforming(TRUE);
    QUIPanelView& v = View();
    EXPECT_EQ(v.HitTestControls(QPoint(100, 20)), l);  // on the box of "Empty Label"
    UIControl* image = panel->GetControl(img);
    const QRect r = v.GetControlQRect(img);
    EXPECT_TRUE(QUIPanelView::HitTestControl(image, r, QPoint(302, 80), true));  // frame
    // A click and a selection band treat an image differently. This band covers x 298 to 303 and
    // so crosses the frame that the click at 302 has just hit, yet it does not take the image;
    // only touching the icon does. Changing one of the two functions to match the other would
    // break this.
    EXPECT_FALSE(QUIPanelView::ControlIntersectsRect(image, r, QRect(298, 70, 6, 20), true));
    EXPECT_TRUE(QUIPanelView::ControlIntersectsRect(image, r, QUIPanelView::ImageIconRect(r), true));
}

TEST_F(PanelView, LaterControlWinsAndSelectionHitNeedsEditMode)
{
    Add(kUICPicker, 10, 10, 50, 50);
    const int top = Add(kUICPicker, 30, 30, 50, 50);
    QUIPanelView& v = View();
    // A start value that no hit test answers, so the check below proves that the index was written
    // even though the result is kHitNone.
    int index = -5;
    EXPECT_EQ(v.HitTestSelection(QPoint(40, 40), &index), kHitNone);
    EXPECT_EQ(index, top);
    SetUIPanelTransforming(TRUE);
    // Outside the handles, a control under the pointer answers kHitMove in edit mode even when it
    // is not selected yet, which lets one press select and drag it.
    EXPECT_EQ(v.HitTestSelection(QPoint(40, 40), &index), kHitMove);
}

TEST_F(PanelView, MiddleHandlesNeedSixteenPixels)
{
    // Ten pixels wide and forty high, so the two axes fall on different sides of the limit: the
    // top middle handle is dropped, while the right middle one stays. Corner handles have no such
    // limit.
    Add(kUICPicker, 100, 100, 10, 40);
    Select(panel, {0});
    SetUIPanelTransforming(TRUE);
    QUIPanelView& v = View();
    const QRect b = v.GetSelectionBounds();
    std::array<QRect, 8> h;
    QUIPanelView::GetHandleRects(h, b);
    EXPECT_NE(v.HitTestSelection(h[1].center(), nullptr), kHitTop);
    EXPECT_EQ(v.HitTestSelection(h[0].topLeft(), nullptr), kHitTopLeft);
    // Three pixels right of the centre is still on the handle but clear of the control, so the
    // answer cannot come from the control's own area.
    EXPECT_EQ(v.HitTestSelection(h[3].center() + QPoint(3, 0), nullptr), kHitRight);
}

TEST_F(PanelView, SliderBodyAndTextHits)
{
    const int s = Add(kUICHorizontalSlider, 0, 50, 100, 20);
    IParamBlock2* pb = PB(panel, s);
    UIControl* c = panel->GetControl(s);
    float pos[2], size[2];
    QUIPanelView::GetControlGeometry(c, pos, size);
    bool body = false;
    // The flag tells the caller which part was hit: true for the track and knob, false for the
    // text. The return value alone does not separate them. The point y = 60 is the middle of the
    // track, 50 + 20 / 2.
    EXPECT_TRUE(QUIPanelView::HitTestSlider(c, pos, size, QPoint(50, 60), &body));
    EXPECT_TRUE(body);
    {
        OrvaneSDK::HoldSuspend suspend;
        pb->SetValue(uic_display_value, 0, 1);
        pb->SetValue(uic_display_label, 0, 0);
    }
    const int r = int(pb->GetFloat(uic_joystick_radius, 0));
    // Four pixels below the knob's lower edge the track is out of reach, so only the displayed
    // value can be hit there. Once it is switched off, the same point is a miss.
    EXPECT_TRUE(QUIPanelView::HitTestSlider(c, pos, size, QPoint(50, 60 + r + 4), &body));
    EXPECT_FALSE(body);
    {
        OrvaneSDK::HoldSuspend suspend;
        pb->SetValue(uic_display_value, 0, 0);
    }
    EXPECT_FALSE(QUIPanelView::HitTestSlider(c, pos, size, QPoint(50, 60 + r + 4), &body));
}

// ---------------------------------------------------------------- interaction

TEST_F(PanelView, ClickAndBandSelectInEditMode)
{
    const int a = Add(kUICPicker, 10, 10, 30, 30);
    const int b = Add(kUICPicker, 100, 10, 30, 30);
    const int c = Add(kUICPicker, 200, 10, 30, 30);
    SetUIPanelTransforming(TRUE);
    Press(QPoint(20, 20));
    Release(QPoint(20, 20));
    EXPECT_TRUE(Selected(a));
    EXPECT_FALSE(Selected(b));

    // The band starts on empty space and covers x 90 to 240, reaching the controls at 100 and 200
    // but not the one at 10. Without a modifier it replaces the selection, so the first control
    // drops out.
    Press(QPoint(90, 0));
    Move(QPoint(240, 50));
    Release(QPoint(240, 50));
    EXPECT_FALSE(Selected(a));
    EXPECT_TRUE(Selected(b));
    EXPECT_TRUE(Selected(c));

    Press(QPoint(300, 300));  // empty space, no modifier: clears
    Release(QPoint(301, 301));
    EXPECT_EQ(panel->GetSelectedControlsCount(), 0);
}

// Clicks on empty space: in edit mode a plain one clears the selection and one with Shift, Ctrl or Alt changes
// nothing; in use mode a plain left click clears it too.
TEST_F(PanelView, EmptySpaceClicksClearOnlyWithoutModifiers)
{
    const int a = Add(kUICPicker, 10, 10, 30, 30);
    const int b = Add(kUICPicker, 100, 10, 30, 30);
    SetUIPanelTransforming(TRUE);
    for (Qt::KeyboardModifiers m : {Qt::KeyboardModifiers(Qt::ShiftModifier), Qt::KeyboardModifiers(Qt::ControlModifier),
                                    Qt::KeyboardModifiers(Qt::AltModifier)}) {
        Select(panel, {a, b});
        Press(QPoint(300, 300), m);
        // The release lies two pixels from the press, as with a slightly unsteady hand, and must
        // still count as a click on empty space.
        Release(QPoint(302, 302), m);
        EXPECT_TRUE(Selected(a) && Selected(b)) << int(m);
    }
    Press(QPoint(300, 300));
    Release(QPoint(302, 302));
    EXPECT_EQ(panel->GetSelectedControlsCount(), 0);

    SetUIPanelTransforming(FALSE);
    Select(panel, {a, b});
    Press(QPoint(300, 300));
    Release(QPoint(301, 300));
    EXPECT_EQ(panel->GetSelectedControlsCount(), 0);
}

// The top-left handle dragged past the bottom-right corner: the controls end up mirrored, with negative sizes.
TEST_F(PanelView, TopLeftHandlePastTheCornerGivesNegativeSizes)
{
    const int a = Add(kUICPicker, 10, 10, 40, 40);
    Select(panel, {a});
    SetUIPanelTransforming(TRUE);
    std::array<QRect, 8> h;
    QUIPanelView::GetHandleRects(h, View().GetSelectionBounds());
    const QPoint grip = h[0].center();
    Press(grip);
    ASSERT_TRUE(View().transforming);
    // After the first move the control is still 10 by 10; the second carries the corner past the
    // opposite one. The sizes become 40 - 60 = -20 and 40 - 70 = -30.
    Move(grip + QPoint(30, 30));
    Move(grip + QPoint(60, 70));
    Release(grip + QPoint(60, 70));
    EXPECT_LT(Size(a).x, 0.0f);
    EXPECT_LT(Size(a).y, 0.0f);
    // The position follows the dragged corner to (70, 80), so position plus size is 70 - 20 = 50
    // and 80 - 30 = 50, the corner that was fixed from the start.
    EXPECT_FLOAT_EQ(Pos(a).x + Size(a).x, 50.0f);  // the far edge stays where the corner was dragged over it
    EXPECT_FLOAT_EQ(Pos(a).y + Size(a).y, 50.0f);
    EXPECT_TRUE(Selected(a));
}

// A left double click on a toggle is two presses: it flips twice and stays as it was. On a picker in use mode it
// selects the picker's nodes and all their descendants.
TEST_F(PanelView, DoubleClicksFlipAToggleTwiceAndPickDescendants)
{
    const int t = Add(kUICToggle, 10, 10, 40, 20);
    auto mouse = [&](QEvent::Type type, QPoint p) { Send(type, p); };
    // This is the order in which Qt delivers a double click: the double click event takes the
    // place of the second press. A view that ignored it for the left button would lose every
    // second click of a fast series.
    mouse(QEvent::MouseButtonPress, QPoint(20, 15));
    mouse(QEvent::MouseButtonRelease, QPoint(20, 15));
    mouse(QEvent::MouseButtonDblClick, QPoint(20, 15));
    mouse(QEvent::MouseButtonRelease, QPoint(20, 15));
    EXPECT_EQ(PB(panel, t)->GetInt(uic_state, 0), 0);

    INode* top = MakePointNode(L"Top");
    INode* child = MakePointNode(L"Child");
    INode* grandchild = MakePointNode(L"Grandchild");
    INode* other = MakePointNode(L"Other");
    top->AttachChild(child, FALSE);
    child->AttachChild(grandchild, FALSE);
    const int p = Add(kUICPicker, 100, 10, 30, 30);
    {
        OrvaneSDK::HoldSuspend suspend;
        // Only the topmost node is stored in the picker, so the child and the grandchild can
        // become selected only by walking down the hierarchy. The fourth node is outside it and
        // shows that the walk goes no further.
        PB(panel, p)->Append(uic_nodes, 1, &top);
    }
    core()->ClearNodeSelection(FALSE);
    mouse(QEvent::MouseButtonPress, QPoint(110, 20));
    mouse(QEvent::MouseButtonRelease, QPoint(110, 20));
    mouse(QEvent::MouseButtonDblClick, QPoint(110, 20));
    mouse(QEvent::MouseButtonRelease, QPoint(110, 20));
    EXPECT_TRUE(top->Selected());
    EXPECT_TRUE(child->Selected());
    EXPECT_TRUE(grandchild->Selected());
    EXPECT_FALSE(other->Selected());
}

// A still click on a selected control of a multiple selection keeps the selection and rewrites the controls on whole
// panel units (those already there stay), in one undo step; a move is one undo step too.
TEST_F(PanelView, MoveIsOneUndoStepAndAStillClickRoundsToWholeUnits)
{
    const int a = Add(kUICPicker, 11.3f, 13.6f, 31.4f, 20.5f);
    // Whole panel units but not whole pixels at scale 1.25: 7 * 1.25 = 8.75. Even a value rounded
    // to pixel 9 gives 9 / 1.25 = 7.2 and returns to 7, so the control must not creep with each
    // click.
    const int b = Add(kUICPicker, 101, 7, 29, 33);
    Select(panel, {a, b});
    core()->SetUIScaleFactor(1.25f);
    SetUIPanelTransforming(TRUE);
    const int before = theHold.NumUndoEntries();
    const QPoint inside = View().GetControlQRect(a).center();
    Press(inside);
    Release(inside);
    // 11.3 goes to 11, 13.6 to 14, 31.4 to 31 and the half in 20.5 goes up to 21.
    EXPECT_EQ(Pos(a), Point2(11, 14));
    EXPECT_EQ(Size(a), Point2(31, 21));
    EXPECT_EQ(Pos(b), Point2(101, 7));
    EXPECT_EQ(Size(b), Point2(29, 33));
    EXPECT_EQ(theHold.NumUndoEntries(), before + 1);
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"UI Panel Change"));
    EXPECT_TRUE(Selected(a) && Selected(b));
    theHold.Undo();
    EXPECT_EQ(Pos(a), Point2(11.3f, 13.6f));
    EXPECT_EQ(Size(a), Point2(31.4f, 20.5f));
    {
        // Puts the control on whole units without an undo step, so the entry count is back at its
        // starting value and the drag below can be compared with the same number.
        OrvaneSDK::HoldSuspend suspend;
        PB(panel, a)->SetValue(uic_position, 0, Point2(11, 13));
    }

    core()->SetUIScaleFactor(1.0f);
    Press(QPoint(20, 20));
    // Two moves and one release: the travel is counted from the press, (40 - 20, 30 - 20) = (20,
    // 10), and both controls shift by it. The moves in between must not leave undo steps of their
    // own.
    Move(QPoint(30, 25));
    Move(QPoint(40, 30));
    Release(QPoint(40, 30));
    EXPECT_EQ(Pos(a), Point2(31, 23));
    EXPECT_EQ(Pos(b), Point2(121, 17));
    EXPECT_EQ(theHold.NumUndoEntries(), before + 1);
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"UI Panel Change"));
    theHold.Undo();
    EXPECT_EQ(Pos(a), Point2(11, 13));
}

// A size that ends under half a panel unit keeps one unit: a control a tenth of a unit wide at UI scale 3 is one
// view pixel wide at the commit, a third of a unit, and stays 1 unit wide rather than 0.
TEST_F(PanelView, AStillClickKeepsATinyControlOneUnitWide)
{
    const int a = Add(kUICPicker, 10, 10, 0.1f, 0.1f);
    Select(panel, {a});
    core()->SetUIScaleFactor(3.0f);
    SetUIPanelTransforming(TRUE);
    const QPoint inside = View().GetControlQRect(a).topLeft();
    Press(inside);
    Release(inside);
    EXPECT_EQ(Pos(a), Point2(10, 10));
    EXPECT_EQ(Size(a), Point2(1, 1));
}

TEST_F(PanelView, ResizeByHandleAndCancelWithEscape)
{
    const int a = Add(kUICPicker, 10, 10, 40, 40);
    Select(panel, {a});
    SetUIPanelTransforming(TRUE);
    std::array<QRect, 8> h;
    QUIPanelView::GetHandleRects(h, View().GetSelectionBounds());
    const QPoint grip = h[4].center();  // bottom right
    Press(grip);
    ASSERT_TRUE(View().transforming);
    Move(grip + QPoint(20, 10));
    Release(grip + QPoint(20, 10));
    EXPECT_EQ(Pos(a), Point2(10, 10));
    // The bottom right handle changes only the size, 40 + 20 by 40 + 10; the position stays.
    EXPECT_EQ(Size(a), Point2(60, 50));

    const int entries = theHold.NumUndoEntries();
    // The handle has moved with the corner by (20, 10), so the second press has to look for it
    // there.
    Press(grip + QPoint(20, 10));
    Move(grip + QPoint(40, 40));
    Key(Qt::Key_Escape);
    EXPECT_FALSE(View().transforming);
    // The release still arrives after Escape, as it would from a real mouse, and must not commit
    // the cancelled drag or leave an undo step.
    Release(grip + QPoint(40, 40));
    EXPECT_EQ(Size(a), Point2(60, 50));
    EXPECT_EQ(theHold.NumUndoEntries(), entries);
}

// A nudge converts its pixels to panel units truncated toward zero, and moves at least one unit.
TEST_F(PanelView, NudgeTruncatesAndMovesAtLeastOneUnit)
{
    const int a = Add(kUICPicker, 10, 10, 20, 20);
    Select(panel, {a});
    SetUIPanelTransforming(TRUE);
    core()->SetUIScaleFactor(2.0f);
    const int entries = theHold.NumUndoEntries();
    // One pixel at scale 2 is 0.5 units, which truncates to 0 and is then raised to 1, as
    // otherwise the key would appear dead. With Shift the step is 10 pixels, here 5 units.
    Key(Qt::Key_Right);
    EXPECT_EQ(Pos(a), Point2(11, 10));
    EXPECT_EQ(theHold.NumUndoEntries(), entries + 1);
    Key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(Pos(a), Point2(11, 15));
    core()->SetUIScaleFactor(1.5f);
    Key(Qt::Key_Right, Qt::ShiftModifier);  // 10 / 1.5 = 6.67
    EXPECT_EQ(Pos(a), Point2(17, 15));
    // -10 / 1.5 = -6.67 truncates to -6, so y goes from 15 to 9. Rounding down would give -7 and
    // make up and down steps unequal.
    Key(Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(Pos(a), Point2(17, 9));
    Key(Qt::Key_Left);  // 1 / 1.5 = 0.67
    EXPECT_EQ(Pos(a), Point2(16, 9));
    SetUIPanelTransforming(FALSE);
    Key(Qt::Key_Left);
    EXPECT_EQ(Pos(a), Point2(16, 9));
}

TEST_F(PanelView, DragASliderAndReadTheValue)
{
    const int s = Add(kUICHorizontalSlider, 0, 50, 100, 20);
    IParamBlock2* pb = PB(panel, s);
    {
        OrvaneSDK::HoldSuspend suspend;
        pb->SetValue(uic_value_min, 0, 0.0f);
        pb->SetValue(uic_value_max, 0, 1.0f);
        pb->SetValue(uic_value, 0, 0.0f);
    }
    const float r = pb->GetFloat(uic_joystick_radius, 0);
    const int entries = theHold.NumUndoEntries();
    const int y = 60;
    // The knob's centre travels from r to 100 - r, so a quarter of the way is r + (100 - 2r) / 4.
    // Rounding to a whole pixel moves it slightly off the exact quarter, hence the wide tolerance
    // below.
    const int quarter = int(std::round(r + (100 - 2 * r) * 0.25f));
    Press(QPoint(quarter, y));
    ASSERT_TRUE(View().valueDragging);
    EXPECT_NEAR(pb->GetFloat(uic_value, 0), 0.25f, 0.02f);
    const int end = int(std::round(100 - r));
    Move(QPoint(end, y));
    Release(QPoint(end, y));
    EXPECT_FALSE(View().valueDragging);
    EXPECT_NEAR(pb->GetFloat(uic_value, 0), 1.0f, 0.001f);
    EXPECT_EQ(theHold.NumUndoEntries(), entries + 2);  // the selection, then the drag
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"UI Panel Change"));
}

// For the square, (80 - 6) / 88 * 10 = 8.409 and (30 - 6) / 88 * 10 = 2.727. For the flat one at
// (90, 45), x gives 84 / 88 and y gives 39 / 38; weighted 2 / 3 and 1 / 3 they make 0.97847, so
// 9.7847. The y fraction is above 1 there, and clamping the fractions one by one would change the
// result.
TEST_F(PanelView, PressAndDragADiagonalSlider)
{
    // The press jumps the knob to the pointer and the drag follows it, along the diagonal from the top-left end
    // (knob radius 6, values 0 to 10, 5 before the press).
    const struct {
        const char* what;
        float w, h;
        QPoint press, drag;
        float pressed, dragged;
    } rows[] = {{"square", 100, 100, {80, 80}, {30, 30}, 8.409091f, 2.727273f},
                {"flat", 100, 50, {90, 45}, {20, 10}, 9.784689f, 1.411483f}};
    for (const auto& row : rows) {
        const int s = Add(kUICDiagonalSlider, 0, 0, row.w, row.h);
        IParamBlock2* pb = PB(panel, s);
        {
            OrvaneSDK::HoldSuspend suspend;
            pb->SetValue(uic_value_min, 0, 0.0f);
            pb->SetValue(uic_value_max, 0, 10.0f);
            pb->SetValue(uic_value, 0, 5.0f);
            pb->SetValue(uic_joystick_radius, 0, 6.0f);
        }
        ASSERT_EQ(pb->GetInt(uic_type, 0), 2) << row.what;
        const int entries = theHold.NumUndoEntries();
        Press(row.press);
        ASSERT_TRUE(View().valueDragging) << row.what;
        EXPECT_NEAR(pb->GetFloat(uic_value, 0), row.pressed, 1e-4f) << row.what;
        Move(row.drag);
        EXPECT_NEAR(pb->GetFloat(uic_value, 0), row.dragged, 1e-4f) << row.what;
        Release(row.drag);
        EXPECT_FALSE(View().valueDragging);
        EXPECT_NEAR(pb->GetFloat(uic_value, 0), row.dragged, 1e-4f) << row.what;
        EXPECT_EQ(theHold.NumUndoEntries(), entries + 2) << row.what;  // the selection, then the drag
        EXPECT_EQ(theHold.UndoLabel(), WStr(L"UI Panel Change"));
        // Both rows put their slider at the origin, so the first one goes before the next is
        // added. The undo count is read anew in each round for the same reason.
        panel->DeleteControl(s);
    }
}

TEST_F(PanelView, DragA2DSpinnerAndCancelADrag)
{
    const int s = Add(kUIC2DSpinner, 0, 0, 60, 60);
    IParamBlock2* pb = PB(panel, s);
    {
        OrvaneSDK::HoldSuspend suspend;
        pb->SetValue(uic_x_value_min, 0, -10.0f);
        pb->SetValue(uic_x_value_max, 0, 10.0f);
        pb->SetValue(uic_y_value_min, 0, -10.0f);
        pb->SetValue(uic_y_value_max, 0, 10.0f);
        // With a scale of 0.5 an arrow click or one pixel of drag is worth 0.5.
        pb->SetValue(uic_x_scale, 0, 0.5f);
        pb->SetValue(uic_y_scale, 0, 0.5f);
        pb->SetValue(uic_x_value, 0, 0.0f);
        pb->SetValue(uic_y_value, 0, 0.0f);
    }
    // The right arrow steps x once.
    Press(QPoint(55, 30));
    ASSERT_TRUE(View().valueDragging);
    EXPECT_TRUE(View().spinner2DRight);
    EXPECT_FLOAT_EQ(pb->GetFloat(uic_x_value, 0), 0.5f);
    // Dragging up 4 pixels and right 2 (under the 5-pixel threshold: the arrow step still counts).
    Move(QPoint(57, 26));
    // The drag adds to the arrow step: 0.5 + 2 * 0.5 = 1.5. Up is positive for y although widget
    // coordinates grow downward, so 4 pixels up give 4 * 0.5 = 2.
    EXPECT_FLOAT_EQ(pb->GetFloat(uic_x_value, 0), 0.5f + 2 * 0.5f);
    EXPECT_FLOAT_EQ(pb->GetFloat(uic_y_value, 0), 4 * 0.5f);
    Release(QPoint(57, 26));
    EXPECT_FLOAT_EQ(pb->GetFloat(uic_x_value, 0), 1.5f);

    const int entries = theHold.NumUndoEntries();
    Press(QPoint(55, 30));
    Move(QPoint(70, 30));
    // Escape takes back the whole gesture, including the arrow step made by the press itself, so
    // the values return to 1.5 and 2. The spinner was already selected by the first press, so no
    // selection step is left behind either.
    Key(Qt::Key_Escape);
    EXPECT_FALSE(View().valueDragging);
    EXPECT_FLOAT_EQ(pb->GetFloat(uic_x_value, 0), 1.5f);
    EXPECT_FLOAT_EQ(pb->GetFloat(uic_y_value, 0), 2.0f);
    EXPECT_EQ(theHold.NumUndoEntries(), entries);
}

TEST_F(PanelView, ToggleFlipsAndRightGesturesKey)
{
    const int t = Add(kUICToggle, 10, 10, 40, 20);
    Press(QPoint(20, 15));
    Release(QPoint(20, 15));
    EXPECT_EQ(PB(panel, t)->GetInt(uic_state, 0), 1);

    int menus = 0;
    View().contextMenuRequested = [&](const QPoint&) { ++menus; };
    Send(QEvent::MouseButtonPress, QPoint(20, 15), Qt::RightButton, Qt::ControlModifier);
    QContextMenuEvent cm(QContextMenuEvent::Mouse, QPoint(20, 15), QPoint(20, 15), Qt::ControlModifier);
    QApplication::sendEvent(&View(), &cm);
    // With Ctrl held, the right button is a gesture on the value and the context menu event that
    // follows it is swallowed. Without a modifier the same event does reach the callback.
    EXPECT_EQ(menus, 0);
    EXPECT_EQ(PB(panel, t)->GetInt(uic_state, 0), 0);  // reset
    QContextMenuEvent plain(QContextMenuEvent::Mouse, QPoint(20, 15), QPoint(20, 15));
    QApplication::sendEvent(&View(), &plain);
    EXPECT_EQ(menus, 1);
}

TEST_F(PanelView, MiddleButtonPansAndTheWheelScrolls)
{
    // Far beyond the 300 by 200 scroll area, so that UpdateViewSize makes the view large enough
    // for both scroll bars to have a range. Without it the values set below would be clamped to 0.
    Add(kUICPicker, 1500, 1500, 40, 40);
    QScrollArea area;
    area.resize(300, 200);
    auto* v = new QUIPanelView(&area);
    area.setWidget(v);
    area.setWidgetResizable(true);
    area.show();
    v->UpdateViewSize();
    QScrollBar* h = area.horizontalScrollBar();
    QScrollBar* vb = area.verticalScrollBar();
    h->setValue(100);
    vb->setValue(100);
    auto mouse = [&](QEvent::Type t, QPoint p, Qt::MouseButton b) {
        QMouseEvent e(t, QPointF(p), QPointF(p), QPointF(p), t == QEvent::MouseMove ? Qt::NoButton : b,
                      t == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(b), Qt::NoModifier);
        QApplication::sendEvent(v, &e);
    };
    mouse(QEvent::MouseButtonPress, QPoint(150, 150), Qt::MiddleButton);
    EXPECT_TRUE(v->panning);
    // The content follows the pointer: 20 pixels to the left and 40 up raise the scroll values
    // from 100 to 120 and 140.
    mouse(QEvent::MouseMove, QPoint(130, 110), Qt::MiddleButton);
    EXPECT_EQ(h->value(), 120);
    EXPECT_EQ(vb->value(), 140);
    mouse(QEvent::MouseButtonRelease, QPoint(130, 110), Qt::MiddleButton);
    EXPECT_FALSE(v->panning);

    const int before = vb->value();
    // Qt reports 120 per wheel notch, so 60 is half a notch and must not scroll. The next event of
    // -240 is two whole notches down at three single steps each, and the half notch before it
    // takes nothing off the six.
    QWheelEvent half(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 60), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(v, &half);
    EXPECT_EQ(vb->value(), before);
    QWheelEvent down(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(v, &down);
    EXPECT_EQ(vb->value(), before + 6 * vb->singleStep());
}

// Keys the view does not use reach the host's main window (not the tool window around the view); those it uses do
// not.
TEST_F(PanelView, UnusedKeysGoToTheHostsMainWindow)
{
    // Stands in for the host's main window and records keys in the order they arrive. The handlers
    // do not call the base class, so the events stay accepted and go no further.
    struct KeyLog : QWidget {
        std::vector<int> keys, releases;
        void keyPressEvent(QKeyEvent* e) override { keys.push_back(e->key()); }
        void keyReleaseEvent(QKeyEvent* e) override { releases.push_back(e->key()); }
    } host;
    QWidget* saved = core()->GetMainWindow();
    core()->SetMainWindow(&host);
    const int a = Add(kUICPicker, 10, 10, 30, 30);
    Select(panel, {a});
    Key(Qt::Key_A);
    Key(Qt::Key_Escape);   // nothing to end
    // The arrows are not left to the view's shortcuts (which would swallow them outside edit mode).
    QKeyEvent arrow(QEvent::ShortcutOverride, Qt::Key_Right, Qt::NoModifier);
    // Qt events start out accepted. Clearing the flag first means that an accepted event
    // afterwards is the view's doing; accepting a ShortcutOverride makes Qt deliver the key as an
    // ordinary press instead of matching shortcuts.
    arrow.ignore();
    QApplication::sendEvent(&View(), &arrow);
    EXPECT_TRUE(arrow.isAccepted());
    Key(Qt::Key_Right);    // use mode: not the view's
    SetUIPanelTransforming(TRUE);
    Key(Qt::Key_Right);    // edit mode: a nudge
    Key(Qt::Key_Delete);   // edit mode: deletes the selection
    Key(Qt::Key_F5);
    // Right appears once, from use mode; the nudge and the Delete of edit mode were used by the
    // view and are absent.
    EXPECT_EQ(host.keys, (std::vector<int>{Qt::Key_A, Qt::Key_Escape, Qt::Key_Right, Qt::Key_F5}));
    EXPECT_EQ(panel->NumControls(), 0);
    // The view acts on no key release: each one goes to the host, that of a key the view used too.
    for (int key : {Qt::Key_F5, Qt::Key_Right}) {
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(&View(), &up);
    }
    EXPECT_EQ(host.releases, (std::vector<int>{Qt::Key_F5, Qt::Key_Right}));

    // Inside the main window the key goes on to the parents as usual (and reaches the main window once).
    host.keys.clear();
    // Here the view is a child of the main window, so an ignored key already reaches it through
    // Qt's parent chain. Forwarding it as well would record B twice.
    auto* inside = new QUIPanelView(&host);
    QKeyEvent e(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier);
    QApplication::sendEvent(inside, &e);
    EXPECT_EQ(host.keys, std::vector<int>{Qt::Key_B});
    // The window is a local object, so the previous pointer has to be back in place before it is
    // destroyed. The checks above do not return early, so this line is reached even when one of
    // them fails.
    core()->SetMainWindow(saved);
}

// A middle press takes the focus; a right or middle double click makes no second press; the press and the release of
// a drag paint at once.
TEST_F(PanelView, MiddlePressDoubleClicksAndDragEdges)
{
    const int a = Add(kUICPicker, 10, 10, 30, 30);
    QScrollArea area;
    area.resize(300, 200);
    auto* v = new QUIPanelView(&area);
    area.setWidget(v);
    v->resize(600, 400);
    area.show();
    // A hidden widget gets no paint events, so the paint counts below need the view to be really
    // shown. The loop gives the window system a limited number of rounds for that.
    for (int i = 0; i < 10 && !v->isVisible(); ++i)
        QApplication::processEvents();
    ASSERT_TRUE(v->isVisible());
    struct PaintCount : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                ++paints;
            // Counts and lets the event through; answering true would keep the view from painting
            // at all.
            return false;
        }
    } count;
    v->installEventFilter(&count);
    auto mouse = [&](QEvent::Type t, QPoint p, Qt::MouseButton b) {
        QMouseEvent e(t, QPointF(p), QPointF(p), QPointF(p), t == QEvent::MouseMove ? Qt::NoButton : b,
                      t == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(b), Qt::NoModifier);
        QApplication::sendEvent(v, &e);
    };

    v->clearFocus();
    // Asks the window for its focus child rather than the application for the focus widget, so the
    // check does not depend on the window being active.
    EXPECT_NE(area.focusWidget(), v);
    mouse(QEvent::MouseButtonPress, QPoint(150, 150), Qt::MiddleButton);
    EXPECT_EQ(area.focusWidget(), v);
    EXPECT_TRUE(v->panning);
    mouse(QEvent::MouseButtonRelease, QPoint(150, 150), Qt::MiddleButton);
    EXPECT_FALSE(v->panning);
    mouse(QEvent::MouseButtonDblClick, QPoint(150, 150), Qt::MiddleButton);  // no new pan
    EXPECT_FALSE(v->panning);
    mouse(QEvent::MouseButtonRelease, QPoint(150, 150), Qt::MiddleButton);
    EXPECT_FALSE(v->panning);

    // The second click of a right double click is no press: no selection, no keyed gesture; its release and the
    // context menu still come.
    SetUIPanelTransforming(TRUE);
    std::vector<QPoint> menus;
    v->contextMenuRequested = [&menus](const QPoint& p) { menus.push_back(p); };
    const int entries = theHold.NumUndoEntries();
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(20, 20), QPointF(20, 20), QPointF(20, 20),
                    Qt::RightButton, Qt::RightButton, Qt::ShiftModifier);
    QApplication::sendEvent(v, &dbl);
    EXPECT_FALSE(Selected(a));
    EXPECT_EQ(theHold.NumUndoEntries(), entries);  // no key added
    mouse(QEvent::MouseButtonDblClick, QPoint(20, 20), Qt::RightButton);
    EXPECT_FALSE(Selected(a));
    mouse(QEvent::MouseButtonRelease, QPoint(20, 20), Qt::RightButton);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(20, 20), QPoint(320, 220), Qt::NoModifier);
    QApplication::sendEvent(v, &menu);
    // The callback gets the global position of the event, (320, 220), which a popup menu needs,
    // and not the local (20, 20).
    EXPECT_EQ(menus, std::vector<QPoint>{QPoint(320, 220)});
    // Runs the paints still queued from the steps above, so that they are not counted for the
    // press that follows.
    QApplication::processEvents();

    count.paints = 0;
    mouse(QEvent::MouseButtonPress, QPoint(200, 150), Qt::LeftButton);
    EXPECT_TRUE(v->rubberBandActive);
    const int afterPress = count.paints;
    // The event is sent directly and no event loop runs in between, so a paint counted here was
    // made at once by the press. A mere update request would still be waiting in the queue.
    EXPECT_GE(afterPress, 1);  // painted before any queued event ran
    mouse(QEvent::MouseButtonRelease, QPoint(200, 150), Qt::LeftButton);
    EXPECT_GT(count.paints, afterPress);
    SetUIPanelTransforming(FALSE);
}

// A right press, for the context menu, leaves the keyboard focus where it was (Delete afterwards must not reach the
// view and delete the selection); a left or a middle press takes it. The presses go through the application as the
// window system's would (spontaneous), which is where a click gives the focus away.
TEST_F(PanelView, ARightPressLeavesTheFocusWhereItWas)
{
    const int a = Add(kUICPicker, 10, 10, 30, 30);
    Select(panel, {a});
    SetUIPanelTransforming(TRUE);
    QWidget window;
    auto* edit = new QLineEdit(&window);
    edit->setGeometry(0, 0, 100, 20);
    auto* v = new QUIPanelView(&window);
    v->setGeometry(0, 30, 300, 200);
    window.resize(320, 240);
    window.show();
    // The application's focus widget is defined only for an active window, so the window is
    // activated and the events are run before the starting focus is checked.
    QApplication::setActiveWindow(&window);
    edit->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), edit);
    auto press = [&](Qt::MouseButton b) {
        for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(t, QPointF(20, 20), v->mapToGlobal(QPoint(20, 20)), b,
                          t == QEvent::MouseButtonPress ? Qt::MouseButtons(b) : Qt::NoButton, Qt::NoModifier);
            QSpontaneKeyEvent::setSpontaneous(&e);
            // QApplication gives focus on a click only for spontaneous events, and sendEvent would
            // clear that flag. Calling notify directly keeps it.
            QApplication::instance()->notify(v, &e);
        }
    };
    press(Qt::RightButton);
    EXPECT_EQ(QApplication::focusWidget(), edit);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(20, 20), v->mapToGlobal(QPoint(20, 20)), Qt::RightButton,
                    Qt::RightButton, Qt::NoModifier);
    QSpontaneKeyEvent::setSpontaneous(&dbl);
    QApplication::instance()->notify(v, &dbl);
    EXPECT_EQ(QApplication::focusWidget(), edit);
    EXPECT_EQ(panel->NumControls(), 1);
    press(Qt::MiddleButton);
    EXPECT_EQ(QApplication::focusWidget(), v);
    // Hands the focus back to the line edit, since otherwise the left press would pass just
    // because the view still had it.
    edit->setFocus(Qt::OtherFocusReason);
    press(Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), v);
    SetUIPanelTransforming(FALSE);
}

TEST_F(PanelView, SelectInvertIsOneUndoStep)
{
    Add(kUICPicker, 0, 0, 10, 10);
    Add(kUICPicker, 20, 0, 10, 10);
    Select(panel, {0});
    const int entries = theHold.NumUndoEntries();
    // Both controls change state, yet this is one undo step, and it carries the label for
    // selections rather than the one for changes of geometry and values.
    View().SelectInvert();
    EXPECT_FALSE(Selected(0));
    EXPECT_TRUE(Selected(1));
    EXPECT_EQ(theHold.NumUndoEntries(), entries + 1);
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"UI Panel Selection"));
}

}  // namespace
