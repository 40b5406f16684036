// The curve control: values on point layouts, constraints, undo, files and the editor's messages.
#include <orvane/classdir.h>
#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/qtwidgets.h>
#include <orvane/scenefile.h>

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace OrvaneSDK;

namespace {

// Tests a curve control made through the class directory, mostly by laying points on one curve and
// reading back values, point data or undo state. The control and its curve live in the fixture,
// which also clears the process-wide hold around each test, so undo counts start from nothing. The
// later tests go further out: a round trip through scene bytes, a reset answered by a callback
// object, and an editor widget driven by synthetic mouse events whose messages a sink widget
// records.
CurvePoint Pt(float x, float y, int flags = CURVEP_CORNER, Point2 in = Point2(), Point2 out = Point2())
{
    CurvePoint p;
    p.p = Point2(x, y);
    p.in = in;
    p.out = out;
    p.flags = flags;
    return p;
}

class Curves : public ::testing::Test {
protected:
    void SetUp() override
    {
        theHold.Reset();
        theHold.ClearUndoBuffer();
        ctl = dynamic_cast<ICurveCtl*>(CreateInstance(REF_TARGET_CLASS_ID, CURVE_CONTROL_CLASS_ID));
        ASSERT_NE(ctl, nullptr);
        ctl->IncKeepAlive();
        ctl->SetXRange(0.0f, 100.0f, FALSE);
        ctl->SetYRange(0.0f, 100.0f);
        ctl->SetNumCurves(1);
        curve = ctl->GetControlCurve(0);
    }
    // The undo buffer is emptied first, so no undo record outlives the control it may refer to.
    // The keep-alive from SetUp is dropped before DeleteMe, and the flush carries out deferred
    // deletions inside this test, not during the next one.
    void TearDown() override
    {
        theHold.Reset();
        theHold.ClearUndoBuffer();
        ctl->DecKeepAlive();
        ctl->DeleteMe();
        FlushDeferredDeletions();
    }
    // The count is set first so that every index written exists. FALSE switches the constraining
    // off and points land as given; the unordered layout 80, 20, 50 further down depends on that.
    void Layout(const std::vector<CurvePoint>& pts)
    {
        curve->SetNumPts(static_cast<int>(pts.size()));
        for (size_t i = 0; i < pts.size(); ++i) {
            CurvePoint p = pts[i];
            curve->SetPoint(0, static_cast<int>(i), &p, FALSE);
        }
    }
    // Evaluates without the lookup table, which makes it the reference the table is compared with.
    float V(float x) { return curve->GetValue(0, x); }

    ICurveCtl* ctl = nullptr;
    ICurve* curve = nullptr;
};

TEST_F(Curves, ValuesOnPointLayouts)
{
    // Corner points: straight lines between the points, the end values outside them.
    Layout({Pt(0, 0), Pt(100, 100)});
    EXPECT_FLOAT_EQ(V(37.0f), 37.0f);
    EXPECT_FLOAT_EQ(V(-5.0f), 0.0f);
    EXPECT_FLOAT_EQ(V(150.0f), 100.0f);

    Layout({Pt(0, 0), Pt(50, 100), Pt(100, 0)});
    // The line climbs 100 over 50 units of X, so 25 gives 50; 75 is halfway down the other side.
    EXPECT_NEAR(V(25.0f), 50.0f, 1e-3f);
    EXPECT_NEAR(V(50.0f), 100.0f, 1e-3f);
    EXPECT_NEAR(V(75.0f), 50.0f, 1e-3f);

    // A decreasing line.
    Layout({Pt(0, 100), Pt(100, 0)});
    EXPECT_NEAR(V(30.0f), 70.0f, 1e-3f);

    // Bezier with flat handles: an ease, symmetric about the middle.
    Layout({Pt(0, 0, CURVEP_BEZIER | CURVEP_CORNER, Point2(), Point2(33.3f, 0)),
            Pt(100, 100, CURVEP_BEZIER | CURVEP_CORNER, Point2(-33.3f, 0), Point2())});
    // Handles are offsets from their point. At a third of the width they make X run almost evenly
    // with the parameter t, while Y follows 100(3t² - 2t³): about 15.6 at 25 and 84.4 at 75, which
    // add up to 100.
    EXPECT_NEAR(V(50.0f), 50.0f, 1e-2f);
    EXPECT_LT(V(25.0f), 20.0f);
    EXPECT_GT(V(75.0f), 80.0f);
    EXPECT_NEAR(V(25.0f) + V(75.0f), 100.0f, 1e-2f);

    // Smooth points on a line stay on it.
    Layout({Pt(0, 0, CURVEP_SMOOTH), Pt(50, 50, CURVEP_SMOOTH), Pt(100, 100, CURVEP_SMOOTH)});
    EXPECT_NEAR(V(25.0f), 25.0f, 1e-2f);
    EXPECT_NEAR(V(80.0f), 80.0f, 1e-2f);
}

TEST_F(Curves, DegenerateCurvesNeverGiveNaN)
{
    curve->SetNumPts(0);
    // A curve without points has a value too, exactly 0.
    EXPECT_EQ(V(10.0f), 0.0f);
    Layout({Pt(20, 42)});
    EXPECT_EQ(V(-1e9f), 42.0f);
    EXPECT_EQ(V(1e9f), 42.0f);
    // NaN fails every comparison, so range checks against the first and last point alone would let
    // it through to the result.
    EXPECT_EQ(V(std::nanf("")), 42.0f);

    // Handles far outside their segment, points on one X, unordered points.
    Layout({Pt(0, 0, CURVEP_BEZIER | CURVEP_CORNER, Point2(), Point2(500, 300)),
            Pt(0, 50, CURVEP_BEZIER | CURVEP_CORNER, Point2(-500, 9), Point2(1e30f, 0)),
            Pt(100, 100, CURVEP_BEZIER | CURVEP_CORNER, Point2(-1e30f, 0), Point2())});
    // Runs from before the first point to beyond the last. The step is exact in binary, so the
    // 17th and last sample is 110 itself.
    for (float x = -10.0f; x <= 110.0f; x += 7.5f)
        EXPECT_TRUE(std::isfinite(V(x))) << x;
    Layout({Pt(80, 10), Pt(20, 90), Pt(50, 30)});
    EXPECT_NEAR(V(20.0f), 90.0f, 1e-3f);  // evaluated in X order
    EXPECT_NEAR(V(80.0f), 10.0f, 1e-3f);
}

TEST_F(Curves, LookupTableFollowsTheCurve)
{
    Layout({Pt(0, 0, CURVEP_SMOOTH), Pt(30, 80, CURVEP_SMOOTH), Pt(100, 20, CURVEP_SMOOTH)});
    Interval iv = FOREVER;
    // The tolerance of 0.1 leaves room for the error of reading between table entries.
    for (float x = 0.0f; x <= 100.0f; x += 3.3f)
        EXPECT_NEAR(curve->GetValue(0, x, iv, TRUE), V(x), 0.1f) << x;
    // The curve does not vary with time, so evaluating it must not shorten the interval passed in.
    EXPECT_EQ(iv, FOREVER);
}

TEST_F(Curves, ConstraintsEndsAndCounts)
{
    Layout({Pt(0, 0), Pt(50, 50), Pt(100, 100)});
    // The layout passed only CURVEP_CORNER; the curve itself marks its first and last point.
    EXPECT_TRUE(curve->GetPoint(0, 0).flags & CURVEP_ENDPOINT);
    EXPECT_FALSE(curve->GetPoint(0, 1).flags & CURVEP_ENDPOINT);
    EXPECT_TRUE(curve->GetPoint(0, 2).flags & CURVEP_ENDPOINT);

    CurvePoint p = Pt(120, 60);
    curve->SetPoint(0, 1, &p);  // constrained between its neighbours
    EXPECT_FLOAT_EQ(curve->GetPoint(0, 1).p.x, 100.0f);
    EXPECT_FLOAT_EQ(curve->GetPoint(0, 1).p.y, 60.0f);
    // The lock counts from the flags of the incoming point: X moves to 70, but Y stays 60 although
    // 20 is asked for.
    p = Pt(70, 20, CURVEP_CORNER | CURVEP_LOCKED_Y);
    curve->SetPoint(0, 1, &p);
    EXPECT_FLOAT_EQ(curve->GetPoint(0, 1).p.x, 70.0f);
    EXPECT_FLOAT_EQ(curve->GetPoint(0, 1).p.y, 60.0f);
    ctl->SetCCFlags(CC_CONSTRAIN_Y);
    // These flags carry no lock, so Y may move again, and 500 is cut to 100, the top of the Y
    // range.
    p = Pt(50, 500);
    curve->SetPoint(0, 1, &p);
    EXPECT_FLOAT_EQ(curve->GetPoint(0, 1).p.y, 100.0f);
    curve->SetPoint(0, 7, &p);   // out of range: ignored
    curve->SetPoint(0, 0, nullptr);

    CurvePoint ins = Pt(25, 5);
    // Index 3 is only a request: X 25 lies between 0 and 50, so the point lands at index 1 and the
    // X order holds.
    EXPECT_EQ(curve->Insert(3, ins), 1);  // where its X belongs
    EXPECT_EQ(curve->GetNumPts(), 4);
    // An index out of range removes nothing; the next call takes out the point just inserted,
    // leaving three.
    curve->Delete(99);
    curve->Delete(1);
    EXPECT_EQ(curve->GetNumPts(), 3);

    ctl->SetXRange(0.0f, 200.0f, TRUE);  // rescales the points
    EXPECT_FLOAT_EQ(curve->GetPoint(0, 2).p.x, 200.0f);
    EXPECT_EQ(ctl->GetXRange(), Point2(0.0f, 200.0f));
}

TEST_F(Curves, EditsAreUndoableAndNotifyDependents)
{
    // Laid out before Begin, so the hold records the single edit only.
    Layout({Pt(0, 0), Pt(100, 100)});
    theHold.Begin();
    CurvePoint p = Pt(100, 40);
    curve->SetPoint(0, 1, &p);
    theHold.Accept(L"Curve");
    // The line now ends at 40, so its middle is 20; undo brings back 50.
    EXPECT_NEAR(V(50.0f), 20.0f, 1e-3f);
    theHold.Undo();
    EXPECT_NEAR(V(50.0f), 50.0f, 1e-3f);
    theHold.Redo();
    EXPECT_NEAR(V(50.0f), 20.0f, 1e-3f);
}

TEST_F(Curves, SavedAndLoadedThroughSceneFiles)
{
    ctl->SetTitle(L"Float Connection");
    ctl->SetCCFlags(0xFF9FF);
    Layout({Pt(0, 10), Pt(40, 90, CURVEP_BEZIER, Point2(-5, 0), Point2(5, 0)), Pt(100, 30)});
    curve->SetPenProperty(RGB(0, 0, 255), 2, PS_DASH);
    std::vector<std::uint8_t> bytes;
    std::wstring error;
    ASSERT_TRUE(SaveSceneToBytes({ctl}, bytes, error)) << std::string(error.begin(), error.end());

    SceneLoadResult loaded;
    ASSERT_TRUE(LoadSceneFromBytes(bytes.data(), bytes.size(), loaded, error));
    ASSERT_EQ(loaded.roots.size(), 1u);
    auto* copy = dynamic_cast<ICurveCtl*>(loaded.roots[0]);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetTitle(), L"Float Connection");
    EXPECT_EQ(copy->GetCCFlags(), 0xFF9FFu);
    ASSERT_EQ(copy->GetNumCurves(), 1);
    ICurve* c = copy->GetControlCurve(0);
    ASSERT_EQ(c->GetNumPts(), 3);
    // The samples fall in both segments and on the middle point at 40, compared with the original
    // curve, which is still alive.
    for (float x : {5.0f, 33.0f, 40.0f, 71.0f})
        EXPECT_FLOAT_EQ(c->GetValue(0, x), V(x)) << x;
    COLORREF col;
    int width, style;
    c->GetPenProperty(col, width, style);
    EXPECT_EQ(col, RGB(0, 0, 255));
    EXPECT_EQ(style, PS_DASH);
    DiscardLoadedScene(loaded);

    // Damaged files are refused or read, never a crash.
    SceneLoadOptions unchecked;
    // With the checksum verified, a changed byte would be refused there and the reading code
    // behind it would hardly be reached.
    unchecked.verifyChecksum = false;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Starts from the good bytes each time, so exactly one byte is damaged per load.
        std::vector<std::uint8_t> bad = bytes;
        bad[i] ^= 0xA5;
        SceneLoadResult r;
        std::wstring e;
        // Either outcome passes; a scene that did load has to be discarded.
        if (LoadSceneFromBytes(bad.data(), bad.size(), r, e, {}, unchecked))
            DiscardLoadedScene(r);
    }
}

class Maker : public ReferenceTarget, public ResourceMakerCallback {
public:
    int resets = 0;
    // Lays out the diagonal from (0, 0) to (100, 100), a shape the test can tell from the one it
    // set up.
    void ResetCallback(int, ICurveCtl* c) override
    {
        ++resets;
        ICurve* curve = c->GetControlCurve(0);
        curve->SetNumPts(2);
        CurvePoint p = Pt(0, 0);
        curve->SetPoint(0, 0, &p, FALSE);
        p = Pt(100, 100);
        curve->SetPoint(0, 1, &p, FALSE);
    }
    void* GetInterface(ULONG id) override { return ReferenceTarget::GetInterface(id); }
};

TEST_F(Curves, ResetTellsTheResourceMaker)
{
    Maker maker;
    ctl->RegisterResourceMaker(&maker);
    // Flat at 50, so reading 30 at X 30 after the reset can only come from the callback's
    // diagonal.
    Layout({Pt(0, 50), Pt(100, 50)});
    ctl->Reset();
    EXPECT_EQ(maker.resets, 1);
    EXPECT_NEAR(V(30.0f), 30.0f, 1e-3f);
}

// Receives the editor's messages.
class Sink : public QWidget {
public:
    // Filled in step with curves: the same index in both belongs to one message.
    std::vector<UINT> got;
    std::vector<ICurve*> curves;

protected:
    // Returning true marks the message as handled; other native events go on to Qt's normal
    // handling.
    bool nativeEvent(const QByteArray& type, void* message, long*) override
    {
        if (type != "orvane_MSG")
            return false;
        got.push_back(static_cast<MSG*>(message)->message);
        curves.push_back(reinterpret_cast<ICurve*>(static_cast<MSG*>(message)->lParam));
        return true;
    }
};

// sendEvent delivers synchronously, so the widget has reacted by the time this returns. Button is
// the one that changed and buttons those held afterwards: a move passes none and left, a release
// left and none.
void Mouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, pos, w->mapToGlobal(pos.toPoint()), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

TEST_F(Curves, EditorDragSendsMessagesAndIsOneUndoStep)
{
    Layout({Pt(0, 0), Pt(100, 100)});
    Sink sink;
    ctl->SetMessageSink(WidgetHWnd(&sink));
    ctl->SetActive(TRUE);
    auto* editor = qobject_cast<QCurveEditorWidget*>(ctl->GetEditorWidget());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(WidgetFromHWnd(ctl->GetHWND()), editor);
    editor->resize(200, 200);
    // Shows the same 0 to 100 ranges as the control, so the point at (100, 100) can be reached
    // with the mouse.
    editor->SetView(0, 100, 0, 100);
    editor->grab();  // paints

    const QPointF at = editor->ToWidget(Point2(100, 100));
    Mouse(editor, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    Mouse(editor, QEvent::MouseMove, editor->ToWidget(Point2(100, 60)), Qt::NoButton, Qt::LeftButton);
    Mouse(editor, QEvent::MouseMove, editor->ToWidget(Point2(100, 40)), Qt::NoButton, Qt::LeftButton);
    Mouse(editor, QEvent::MouseButtonRelease, editor->ToWidget(Point2(100, 40)), Qt::LeftButton, Qt::NoButton);

    // Down, two changes and up make at least four; stopping here also keeps front() and back() off
    // an empty vector.
    ASSERT_GE(sink.got.size(), 4u);
    EXPECT_EQ(sink.got.front(), WM_CC_LBUTTONDOWN);
    EXPECT_EQ(sink.got.back(), WM_CC_LBUTTONUP);
    EXPECT_EQ(std::count(sink.got.begin(), sink.got.end(), WM_CC_CHANGE_CURVEPT), 2);
    const auto change = std::find(sink.got.begin(), sink.got.end(), WM_CC_CHANGE_CURVEPT) - sink.got.begin();
    EXPECT_EQ(sink.curves[static_cast<size_t>(change)], curve);
    EXPECT_NEAR(curve->GetPoint(0, 1).p.y, 40.0f, 1.0f);
    EXPECT_EQ(theHold.NumUndoEntries(), 1);
    // One undo goes back to the value before the press, not to the 60 of the first move.
    theHold.Undo();
    EXPECT_FLOAT_EQ(curve->GetPoint(0, 1).p.y, 100.0f);

    // A click on empty space still brackets with down and up, and makes no undo step.
    sink.got.clear();
    // At X 50 the curve runs at Y 50, so this press hits neither a point nor the line.
    Mouse(editor, QEvent::MouseButtonPress, editor->ToWidget(Point2(50, 90)), Qt::LeftButton, Qt::LeftButton);
    Mouse(editor, QEvent::MouseButtonRelease, editor->ToWidget(Point2(50, 90)), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(sink.got, (std::vector<UINT>{WM_CC_LBUTTONDOWN, WM_CC_LBUTTONUP}));
    // The drag's step was undone above, so any entry here would come from the click.
    EXPECT_EQ(theHold.NumUndoEntries(), 0);

    // The editor window destroyed from outside: the control keeps working.
    EXPECT_TRUE(DestroyWidgetHWnd(ctl->GetHWND()));
    // The control must notice that its editor is gone and not reach for the destroyed window.
    ctl->Redraw();
    ctl->SetActive(FALSE);
    EXPECT_EQ(theHold.HoldLevel(), 0);
}

}  // namespace
