// The float connection's track dialog offscreen: opening (with the first pick), the source label, the groups of
// each transform, bound widgets, curve editor messages, and its position kept across openings.
#include "controllers/floatconnectiondlg.h"
#include "settings.h"

#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/curvectl.h>
#include <orvane/hold.h>
#include <orvane/node.h>
#include <orvane/qtwidgets.h>
#include <orvane/trackview.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QEvent>

#include <gtest/gtest.h>

namespace {

using FC = FloatConnection;

// Searches all descendants by object name and type. A name that isn't found records a non-fatal
// failure and still returns null, so the test carries on after the message. Callers that
// dereference the result at once rely on the name being right.
template <class T = QWidget>
T* W(QWidget* d, const char* name) {
    T* w = d->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Node A supplies the source track and node B is driven. The connection sits in sub-controller 1
// of B's rotation and starts with no source, so a test that needs one must queue a pick or call
// SetSourceTrack.
struct FloatConnectionDlgTest : ::testing::Test {
    void SetUp() override {
        GetCOREInterface()->ResetScene();
        GetCOREInterface()->SetTime(0);
        theHold.ClearUndoBuffer();
        a = GetCOREInterface()->CreateObjectNode(nullptr);
        b = GetCOREInterface()->CreateObjectNode(nullptr);
        a->SetName(L"A");
        b->SetName(L"B");
        eulerA = a->GetTMController()->GetRotationController();
        fc = new FloatConnection(FALSE);
        ASSERT_TRUE(b->GetTMController()->GetRotationController()->AssignController(fc, 1));
    }
    // Closes the dialog while its controller still exists, then resets the scene. No event loop
    // runs here, so the deferred delete posted by close() has to be delivered by hand, or the
    // widget would outlive the scene it shows.
    void TearDown() override {
        if (auto* d = Dlg()) {
            d->setAttribute(Qt::WA_DeleteOnClose, true);
            d->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        theHold.Reset();
        theHold.ClearUndoBuffer();
        GetCOREInterface()->ResetScene();
    }
    // Asks the controller on each call instead of caching, so the result follows the dialog being
    // closed and reopened. It gives null once fc has been cleared.
    FloatConnectionTrackDlg* Dlg() { return fc ? dynamic_cast<FloatConnectionTrackDlg*>(fc->GetDialog()) : nullptr; }
    INode* a = nullptr;
    INode* b = nullptr;
    Control* eulerA = nullptr;
    FloatConnection* fc = nullptr;
};

TEST_F(FloatConnectionDlgTest, FirstOpeningPicksAndLabelsTheSource) {
    // The answer must be queued before the dialog opens, because the opening itself runs the pick.
    OrvaneSDK::QueueTrackViewPick({static_cast<ReferenceTarget*>(eulerA->SubAnim(0)), eulerA, 0});
    fc->EditTrackParamsFor(nullptr, L"Y Rotation");
    FloatConnectionTrackDlg* d = Dlg();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(fc->GetSourceOwner(), eulerA);
    EXPECT_FALSE(fc->FirstEdit());
    EXPECT_EQ(d->windowTitle(), QString("Float Connection : Y Rotation"));
    const QString name = QString::fromStdWString(eulerA->SubAnimName(0));
    // A track name with a space is expected in quotes after the dot and one without is expected
    // bare: a track called X Rotation ends the label with .'X Rotation'.
    const bool plain = !name.contains(' ');
    const QString label = W<QLabel>(d, "lblAssignedTo")->text();
    EXPECT_TRUE(label.startsWith("Assigned to: $A")) << label.toStdString();
    EXPECT_TRUE(label.endsWith(plain ? "." + name : ".'" + name + "'")) << label.toStdString();
    // Opening again shows the same dialog and starts no pick.
    fc->EditTrackParamsFor(nullptr, L"Y Rotation");
    EXPECT_EQ(Dlg(), d);
}

TEST_F(FloatConnectionDlgTest, AnUnboundClonePicksAtItsFirstOpeningAsTheOriginalDoes) {
    FloatConnection* clone = nullptr;
    {
        // Backpatch completes the references left pending during cloning, so it runs before the
        // clone is used.
        DefaultRemapDir remap;
        clone = static_cast<FloatConnection*>(remap.CloneRef(fc));
        remap.Backpatch();
    }
    ASSERT_NE(clone, nullptr);
    ASSERT_TRUE(b->GetTMController()->GetRotationController()->AssignController(clone, 2));
    EXPECT_TRUE(clone->FirstEdit());
    OrvaneSDK::QueueTrackViewPick({static_cast<ReferenceTarget*>(eulerA->SubAnim(0)), eulerA, 0});
    clone->EditTrackParamsFor(nullptr, L"Z Rotation");
    EXPECT_EQ(clone->GetSourceOwner(), eulerA);
    EXPECT_FALSE(clone->FirstEdit());
    // The pick must bind the clone alone: the controller it was copied from stays unbound and
    // still awaits its first edit.
    EXPECT_EQ(fc->GetSourceOwner(), nullptr);
    EXPECT_TRUE(fc->FirstEdit());
    // TearDown reaches only the dialog of fc, so the clone's dialog is closed and its deletion
    // delivered here.
    if (auto* d = dynamic_cast<FloatConnectionTrackDlg*>(clone->GetDialog())) d->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(FloatConnectionDlgTest, UnboundShowsConstantAndGroupsFollowTheTransform) {
    fc->EditTrackParamsFor(nullptr, L"Y");  // the pick is cancelled: no answer queued
    FloatConnectionTrackDlg* d = Dlg();
    ASSERT_NE(d, nullptr);
    d->ShowDlg();
    EXPECT_EQ(W<QLabel>(d, "lblAssignedTo")->text(), QString("Assigned to: Constant: 0"));
    // isHidden() reads the widget's own hide state, so the result doesn't depend on whether its
    // parents are on screen.
    EXPECT_TRUE(W<QWidget>(d, "groupOffsetWeight")->isHidden());
    EXPECT_TRUE(W<QWidget>(d, "groupRange")->isHidden());
    EXPECT_TRUE(W<QCheckBox>(d, "clamp")->isHidden());
    EXPECT_FALSE(W<QDoubleSpinBox>(d, "time_offset")->isEnabled());

    W<QComboBox>(d, "transform")->setCurrentIndex(2);  // written through the binding; the controller refreshes
    EXPECT_EQ(fc->pblock->GetInt(FC::fc_transform), 2);
    EXPECT_FALSE(W<QWidget>(d, "groupRange")->isHidden());
    EXPECT_FALSE(W<QCheckBox>(d, "clamp")->isHidden());
    // Measured with the range group showing, to prove that hiding it makes the dialog shorter
    // without changing its width.
    const int tall = d->height();
    const int width = d->width();
    W<QComboBox>(d, "transform")->setCurrentIndex(0);
    EXPECT_TRUE(W<QWidget>(d, "groupRange")->isHidden());
    EXPECT_LT(d->height(), tall);
    EXPECT_EQ(d->width(), width);

    // The spinner shows percent and the block stores a fraction: 50.0 becomes 0.5.
    W<QDoubleSpinBox>(d, "weight")->setValue(50.0);
    EXPECT_FLOAT_EQ(fc->pblock->GetFloat(FC::fc_weight), 0.5f);
    W<QCheckBox>(d, "use_time_offset")->setChecked(true);
    EXPECT_TRUE(W<QDoubleSpinBox>(d, "time_offset")->isEnabled());
    // Each edit makes its own undo entry: transform to 2, transform to 0, weight, and the time
    // offset box. One Undo therefore reverts just the box, and the widgets must follow the
    // restored value.
    EXPECT_EQ(theHold.NumUndoEntries(), 4);
    theHold.Undo();
    EXPECT_FALSE(W<QCheckBox>(d, "use_time_offset")->isChecked());
    EXPECT_FALSE(W<QDoubleSpinBox>(d, "time_offset")->isEnabled());
}

TEST_F(FloatConnectionDlgTest, ValuesShowInTheUnitsOfTheTracks) {
    // Source and driven track are rotation angles: input range, offset and output range all in degrees.
    ASSERT_TRUE(fc->SetSourceTrack(eulerA, 0));
    // Stored values are radians, set before opening so that the dialog has to convert them: 0.5
    // shows as 28.6479, 0.25 as 14.3239 and 1.0 as 57.2958 degrees.
    fc->pblock->SetValue(FC::fc_offset, 0, 0.5f);
    fc->pblock->SetValue(FC::fc_input_min, 0, 0.25f);
    fc->pblock->SetValue(FC::fc_output_min, 0, 0.25f);
    fc->pblock->SetValue(FC::fc_output_max, 0, 1.0f);
    fc->EditTrackParamsFor(nullptr, L"Y Rotation");
    FloatConnectionTrackDlg* d = Dlg();
    ASSERT_NE(d, nullptr);
    EXPECT_NEAR(W<QDoubleSpinBox>(d, "offset")->value(), 28.6479, 1e-3);
    EXPECT_NEAR(W<QDoubleSpinBox>(d, "input_min")->value(), 14.3239, 1e-3);
    EXPECT_NEAR(W<QDoubleSpinBox>(d, "output_min")->value(), 14.3239, 1e-3);
    EXPECT_NEAR(W<QDoubleSpinBox>(d, "output_max")->value(), 57.2958, 1e-3);
    // A value typed in degrees is stored in radians.
    W<QDoubleSpinBox>(d, "offset")->setValue(90.0);
    EXPECT_NEAR(fc->pblock->GetFloat(FC::fc_offset), 1.5707963f, 1e-5f);
}

TEST_F(FloatConnectionDlgTest, CurveEditorMessages) {
    fc->EditTrackParamsFor(nullptr, L"Y");
    FloatConnectionTrackDlg* d = Dlg();
    ASSERT_NE(d, nullptr);
    d->OnEditCurve();
    EXPECT_FALSE(fc->CurveFresh());
    ICurve* curve = fc->GetCurveControl()->GetControlCurve(0);
    // Edits a copy of the end point and writes it back with x = 50. The change message sent below
    // then makes the control's X range end there, giving (0, 50).
    CurvePoint last = curve->GetPoint(0, 1);
    last.p = Point2(50, 100);
    curve->SetPoint(0, 1, &last, FALSE);
    // The messages are sent by hand in the order of a mouse drag: button down sets the dragging
    // state, the point change arrives during it, and button up clears it.
    OrvaneSDK::SendWidgetMessage(d, WM_CC_LBUTTONDOWN, 0, 0);
    EXPECT_TRUE(d->CurveDragging());
    OrvaneSDK::SendWidgetMessage(d, WM_CC_CHANGE_CURVEPT, 1, 0);
    EXPECT_EQ(fc->GetCurveControl()->GetXRange(), Point2(0, 50));
    OrvaneSDK::SendWidgetMessage(d, WM_CC_LBUTTONUP, 0, 0);
    EXPECT_FALSE(d->CurveDragging());
}

TEST_F(FloatConnectionDlgTest, ClosingTellsTheControllerAndKeepsThePosition) {
    fc->EditTrackParamsFor(nullptr, L"Y");
    FloatConnectionTrackDlg* d = Dlg();
    ASSERT_NE(d, nullptr);
    d->ShowDlg();
    // Moved after showing, so that this is the position close() has to save.
    d->move(77, 66);
    d->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(fc->GetDialog(), nullptr);
    int x = 0, y = 0;
    ASSERT_TRUE(ReadIniInt(L"Float Connection_DlgPosX", &x));
    ASSERT_TRUE(ReadIniInt(L"Float Connection_DlgPosY", &y));
    EXPECT_EQ(QPoint(x, y), QPoint(77, 66));
    // The first dialog is gone by now, so this opening builds a new one, which can know the
    // position only from the saved settings.
    fc->EditTrackParamsFor(nullptr, L"Y");
    ASSERT_NE(Dlg(), nullptr);
    EXPECT_EQ(Dlg()->pos(), QPoint(77, 66));
}

TEST_F(FloatConnectionDlgTest, DeletingTheControllerClosesItsDialog) {
    fc->EditTrackParamsFor(nullptr, L"Y");
    // A QPointer turns null when its widget is destroyed, so it can be tested afterwards where a
    // raw pointer would dangle.
    QPointer<QWidget> d = Dlg();
    ASSERT_FALSE(d.isNull());
    // Putting another controller in slot 1 drops the connection. The SDK's deferred deletions are
    // flushed first, then Qt's, since destroying the controller is what closes the dialog.
    ASSERT_TRUE(b->GetTMController()->GetRotationController()->AssignController(NewDefaultFloatController(), 1));
    OrvaneSDK::FlushDeferredDeletions();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(d.isNull());
    // The controller has been deleted, so the pointer is cleared to keep Dlg() in TearDown from
    // dereferencing it.
    fc = nullptr;
}

}  // namespace
