// Widgets bound to parameters by object name: writes, undo steps, drags, conversions, refreshes.
#include "widgets_fixture.h"

#include <orvane/node.h>
#include <orvane/modes.h>
#include <orvane/viewport.h>

#include <cmath>

using namespace OrvaneSDK;

namespace qtw {
namespace {

// Tests rollups whose child widgets are tied to the parameters of a block by object name, in both
// directions: an edit in a widget must reach the block, and a change from code, undo or time must
// show in the widget. Most tests open the fixture's rollup, edit through the widgets' own setters
// and count the entries in the global hold, since a single edit, a whole drag or a pick should
// each cost one undo step. The last two bind a bare rollup by hand to check unbinding and a block
// that dies first.
constexpr float kPi = 3.14159265358979f;

TEST_F(WidgetsTest, SpinBoxAndCheckBoxEditsAreOneUndoStepEach)
{
    TestRollup* r = Open();
    ASSERT_NE(r, nullptr);
    EXPECT_DOUBLE_EQ(r->amount->value(), 1.5);
    EXPECT_TRUE(r->enabled->isChecked());

    // The widget's setter stands for a user's edit: the value is in the block at once, without any
    // further call to commit it.
    r->amount->setValue(4.25);
    EXPECT_FLOAT_EQ(F(p_amount), 4.25f);
    EXPECT_EQ(theHold.NumUndoEntries(), 1);
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"Parameter Change"));

    r->enabled->setChecked(false);
    EXPECT_EQ(I(p_enabled), 0);
    EXPECT_EQ(theHold.NumUndoEntries(), 2);

    // Undo puts the values back and the widgets follow.
    ASSERT_TRUE(GetCOREInterface()->Undo());
    EXPECT_EQ(I(p_enabled), 1);
    EXPECT_TRUE(r->enabled->isChecked());
    ASSERT_TRUE(GetCOREInterface()->Undo());
    EXPECT_FLOAT_EQ(F(p_amount), 1.5f);
    EXPECT_DOUBLE_EQ(r->amount->value(), 1.5);
    // ... and redo brings them again, without making new steps.
    ASSERT_TRUE(GetCOREInterface()->Redo());
    EXPECT_DOUBLE_EQ(r->amount->value(), 4.25);
    // Two undos and one redo leave one entry on each side. If the refreshed widget wrote its value
    // back as an edit, these counts would shift.
    EXPECT_EQ(theHold.NumUndoEntries(), 1);
    EXPECT_EQ(theHold.NumRedoEntries(), 1);
}

TEST_F(WidgetsTest, EditInsideAnOpenHoldJoinsIt)
{
    TestRollup* r = Open();
    // With a hold already open, widget edits must record into it and not accept steps of their
    // own; nothing is counted until the outer Accept.
    theHold.Begin();
    r->amount->setValue(2.0);
    r->count->setValue(7);
    EXPECT_EQ(theHold.NumUndoEntries(), 0);
    theHold.Accept(L"Outer");
    ASSERT_EQ(theHold.NumUndoEntries(), 1);
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"Outer"));
    // A single undo reverts both edits, as they share the outer step.
    GetCOREInterface()->Undo();
    EXPECT_FLOAT_EQ(F(p_amount), 1.5f);
    EXPECT_EQ(I(p_count), 3);
}

TEST_F(WidgetsTest, DragIsOneStepAndCancelledDragLeavesNoTrace)
{
    TestRollup* r = Open();
    // Accepted drag: several values, one step.
    r->amount->beginInteractive();
    EXPECT_TRUE(r->BoundParamMap()->IsInteractive(p_amount));
    for (double v : {2.0, 3.0, 4.5})
        r->amount->setValue(v);
    // Values reach the block during the drag, not only when it ends.
    EXPECT_FLOAT_EQ(F(p_amount), 4.5f);
    // False accepts the drag: the values 2, 3 and 4.5 become one step, and the hold opened for it
    // is closed.
    r->amount->endInteractive(false);
    EXPECT_EQ(theHold.NumUndoEntries(), 1);
    EXPECT_EQ(theHold.HoldLevel(), 0);

    // Cancelled drag: the value from before comes back in the block and the widget; no step.
    r->amount->beginInteractive();
    r->amount->setValue(7.0);
    r->amount->setValue(8.0);
    EXPECT_FLOAT_EQ(F(p_amount), 8.0f);
    r->amount->endInteractive(true);
    // Back to 4.5, the value at the start of this drag, not the 1.5 from before the accepted one.
    EXPECT_FLOAT_EQ(F(p_amount), 4.5f);
    EXPECT_DOUBLE_EQ(r->amount->value(), 4.5);
    EXPECT_EQ(theHold.NumUndoEntries(), 1);
    EXPECT_EQ(theHold.HoldLevel(), 0);

    // Undoes the accepted drag in one go, from 4.5 to 1.5 without stopping at 2 or 3.
    GetCOREInterface()->Undo();
    EXPECT_FLOAT_EQ(F(p_amount), 1.5f);
    EXPECT_DOUBLE_EQ(r->amount->value(), 1.5);
}

TEST_F(WidgetsTest, ClosingDuringADragKeepsWhatWasDoneAndClosesTheHold)
{
    TestRollup* r = Open();
    // This drag is never ended by the widget; closing the rollup has to end it, accepting the
    // value as one step so that no hold stays open.
    r->count->beginInteractive();
    r->count->setValue(42);
    Close();
    EXPECT_EQ(theHold.HoldLevel(), 0);
    EXPECT_EQ(I(p_count), 42);
    EXPECT_EQ(theHold.NumUndoEntries(), 1);
}

// Shown values and written values of the converting types.
TEST_F(WidgetsTest, DisplayConversions)
{
    TestRollup* r = Open();
    EXPECT_DOUBLE_EQ(r->blend->value(), 50.0);   // 0.5 as a percentage
    EXPECT_EQ(r->axis->value(), 3);               // index 2 shown 1-based
    EXPECT_DOUBLE_EQ(r->start->value(), 2.0);     // 320 ticks = frame 2
    // Steps are in shown units: 1.0 on the percentage is 0.01 in the block.
    EXPECT_DOUBLE_EQ(r->blend->singleStep(), 1.0);
    EXPECT_DOUBLE_EQ(r->amount->singleStep(), 0.1);

    // The block holds radians and the widget shows degrees, so pi/2 reads as 90; the tolerance
    // covers float rounding.
    pb->SetValue(p_twist, 0, kPi / 2.0f);
    EXPECT_NEAR(r->twist->value(), 90.0, 1e-3);

    struct Case {
        const char* what;
        std::function<void()> edit;
        std::function<bool()> check;
    };
    // Each case edits a different parameter, so none disturbs another. The checks after the loop
    // rely on the values the two clamping cases leave behind. A frame is 160 ticks, hence 3 gives
    // 480.
    const Case cases[] = {
        {"percentage 25 -> 0.25", [&] { r->blend->setValue(25.0); }, [&] { return std::fabs(F(p_blend) - 0.25f) < 1e-6f; }},
        {"angle 45 -> pi/4", [&] { r->twist->setValue(45.0); }, [&] { return std::fabs(F(p_twist) - kPi / 4) < 1e-5f; }},
        {"index 1 -> 0", [&] { r->axis->setValue(1); }, [&] { return I(p_axis) == 0; }},
        {"frame 3 -> 480 ticks", [&] { r->start->setValue(3.0); }, [&] { return I(p_start) == 480; }},
        {"range 0..10 clamps 50", [&] { r->amount->setValue(50.0); }, [&] { return F(p_amount) == 10.0f; }},
        {"int range clamps 500", [&] { r->count->setValue(500); }, [&] { return I(p_count) == 100; }},
    };
    for (const Case& c : cases) {
        c.edit();
        EXPECT_TRUE(c.check()) << c.what;
    }
    // A clamped write shows the clamped value.
    EXPECT_DOUBLE_EQ(r->amount->value(), 10.0);
    EXPECT_EQ(r->count->value(), 100);
}

TEST_F(WidgetsTest, ComboBoxesWriteItemDataOrIndex)
{
    TestRollup* r = Open();
    EXPECT_EQ(r->mode->currentIndex(), 1);  // value 20 is item 1 by its data
    r->mode->setCurrentIndex(2);
    EXPECT_EQ(I(p_mode), 30);
    // The way back also goes through the item data: 10 is looked up among the items and selects
    // the first, not index 10.
    pb->SetValue(p_mode, 0, 10);
    EXPECT_EQ(r->mode->currentIndex(), 0);

    // Without item data the index is the value.
    r->choice->setCurrentIndex(2);
    EXPECT_EQ(I(p_choice), 2);
    pb->SetValue(p_choice, 0, 1);
    EXPECT_EQ(r->choice->currentIndex(), 1);
    // A value that is neither data nor index leaves the selection alone.
    pb->SetValue(p_choice, 0, 7);
    // The selection stays at 1 although the block now holds 7.
    EXPECT_EQ(r->choice->currentIndex(), 1);
}

TEST_F(WidgetsTest, WidgetOfAnUnsuitedKindStaysUnbound)
{
    TestRollup* r = Open();
    QtParamMap* map = r->BoundParamMap();
    ASSERT_NE(map, nullptr);
    // The parameter holds matrices, which a combo box cannot show, so the map leaves it without a
    // widget.
    EXPECT_EQ(map->BoundWidget(p_poses), nullptr);
    Matrix3 before = pb->GetMatrix3(p_poses, 0, 0);
    // Without a binding, changing the selection touches neither the matrices nor the undo buffer.
    r->poses->setCurrentIndex(1);
    EXPECT_EQ(pb->GetMatrix3(p_poses, 0, 0), before);
    EXPECT_EQ(pb->Count(p_poses), 2);
    EXPECT_EQ(theHold.NumUndoEntries(), 0);
}

TEST_F(WidgetsTest, ButtonGroupAndLineEdit)
{
    TestRollup* r = Open();
    EXPECT_TRUE(r->sideButtons[1]->isChecked());
    r->sideButtons[2]->click();
    EXPECT_EQ(I(p_side), 2);
    // Set from code, the value checks the button that belongs to it.
    pb->SetValue(p_side, 0, 0);
    EXPECT_TRUE(r->sideButtons[0]->isChecked());

    EXPECT_EQ(r->label->text(), QStringLiteral("hello"));
    r->label->setText(QStringLiteral("world"));
    // A QLineEdit does not emit this signal for setText, and the text is committed on it, so the
    // test emits it by hand.
    emit r->label->editingFinished();
    EXPECT_STREQ(pb->GetStr(p_label), L"world");
    // Counted relative to this point, because the edits above already made steps.
    const int steps = theHold.NumUndoEntries();
    emit r->label->editingFinished();  // unchanged text: no new step
    EXPECT_EQ(theHold.NumUndoEntries(), steps);
}

TEST_F(WidgetsTest, RefusedWritesChangeNothingAndTheWidgetShowsTheBlock)
{
    TestRollup* r = Open();
    r->locked->setValue(5);  // read-only
    EXPECT_EQ(I(p_locked), 9);
    // After a refused write the widget must drop the 5 it was given and show the block's value
    // again.
    EXPECT_EQ(r->locked->value(), 9);
    r->even->setValue(3);  // the validator refuses odd numbers
    EXPECT_EQ(I(p_even), 2);
    EXPECT_EQ(r->even->value(), 2);
    r->even->setValue(4);
    EXPECT_EQ(I(p_even), 4);
    // Only the accepted 4 counts; the two refused writes leave no empty steps behind.
    EXPECT_EQ(theHold.NumUndoEntries(), 1);
}

TEST_F(WidgetsTest, ChangesFromCodeRefreshTheWidgetAndTellTheRollup)
{
    TestRollup* r = Open();
    // Drops whatever was reported while opening, so the last entry comes from the write below.
    r->changedParams.clear();
    pb->SetValue(p_count, 0, 12);
    EXPECT_EQ(r->count->value(), 12);
    ASSERT_FALSE(r->changedParams.empty());
    EXPECT_EQ(r->changedParams.back(), p_count);
    EXPECT_EQ(theHold.NumUndoEntries(), 0);  // refreshing wrote nothing back
}

TEST_F(WidgetsTest, TimeChangeRefreshesAndShowsKeyBrackets)
{
    TestRollup* r = Open();
    EXPECT_FALSE(r->keyed->animationKeyBrackets());
    r->updateUITimes.clear();
    // The keyed parameter has a key at 160 but none at 0 or 320, so the brackets appear here and
    // vanish again at the next time.
    GetCOREInterface()->SetTime(160);
    EXPECT_TRUE(r->keyed->animationKeyBrackets());
    ASSERT_FALSE(r->updateUITimes.empty());
    EXPECT_EQ(r->updateUITimes.back(), 160);
    GetCOREInterface()->SetTime(320);
    EXPECT_FALSE(r->keyed->animationKeyBrackets());
}

TEST_F(WidgetsTest, AnimatedParameterShowsItsValueAtTheCurrentTime)
{
    TestRollup* r = Open();
    AnimateOn();
    r->amount->setValue(2.0);  // keys at 0
    GetCOREInterface()->SetTime(480);
    r->amount->setValue(6.0);  // keys at 480
    AnimateOff();
    // Editing with animation on has given the parameter a controller, which is what holds the
    // keys.
    ASSERT_NE(pb->GetControllerByID(p_amount), nullptr);
    EXPECT_TRUE(r->amount->animationKeyBrackets());
    GetCOREInterface()->SetTime(0);
    EXPECT_DOUBLE_EQ(r->amount->value(), 2.0);
    GetCOREInterface()->SetTime(240);
    // Between the keys the value depends on the controller's interpolation, so it is compared with
    // the parameter itself and not with a fixed number.
    EXPECT_DOUBLE_EQ(r->amount->value(), F(p_amount));
    EXPECT_FALSE(r->amount->animationKeyBrackets());
    GetCOREInterface()->SetTime(480);
    EXPECT_DOUBLE_EQ(r->amount->value(), 6.0);
}

TEST_F(WidgetsTest, NodeButtonShowsTheNodeAndPicksThroughThePickMode)
{
    TestRollup* r = Open();
    EXPECT_EQ(r->target->text(), QStringLiteral("None"));
    EXPECT_TRUE(r->target->isCheckable());

    INode* node = GetCOREInterface()->CreateObjectNode(nullptr);
    node->SetName(L"Ball");
    // Drops anything recorded by creating the node, so the one step counted later is the pick's.
    theHold.ClearUndoBuffer();

    // Checking the button is what starts the pick mode.
    r->target->setChecked(true);
    PickModeCallback* mode = GetCOREInterface()->GetCurPickMode();
    ASSERT_NE(mode, nullptr);
    ViewExp& vpt = GetCOREInterface()->GetActiveViewExp();
    vpt.ClearHitList();
    EXPECT_FALSE(mode->Pick(GetCOREObjParam(), &vpt));  // nothing under the cursor
    // Plants a hit in the viewport's list in place of a real hit test, so the same Pick call now
    // finds the node.
    vpt.LogNodeHit(node, 1);
    EXPECT_TRUE(mode->Pick(GetCOREObjParam(), &vpt));
    vpt.ClearHitList();
    GetCOREInterface()->ClearPickMode();

    EXPECT_EQ(pb->GetINode(p_target), node);
    EXPECT_EQ(r->target->text(), QStringLiteral("Ball"));
    // The button must come up again once the mode is over, or it would suggest that picking still
    // goes on.
    EXPECT_FALSE(r->target->isChecked());
    EXPECT_EQ(theHold.NumUndoEntries(), 1);
    GetCOREInterface()->Undo();
    EXPECT_EQ(pb->GetINode(p_target), nullptr);
    EXPECT_EQ(r->target->text(), QStringLiteral("None"));

    // Unchecking the button ends the mode.
    r->target->setChecked(true);
    EXPECT_NE(GetCOREInterface()->GetCurPickMode(), nullptr);
    r->target->setChecked(false);
    EXPECT_EQ(GetCOREInterface()->GetCurPickMode(), nullptr);
}

TEST_F(WidgetsTest, ColourSwatchPickIsOneStep)
{
    TestRollup* r = Open();
    EXPECT_FLOAT_EQ(r->wire->value().r, 1.0f);
    // The queued answer stands in for the user's choice in the colour dialog. Its 0 to 255
    // channels arrive in the block as 0 to 1, so green 255 becomes 1.0.
    GetHostUI().QueueAnswer(UIAnswer::Color(RGB(0, 255, 0)));
    EXPECT_TRUE(r->wire->pick());
    EXPECT_EQ(pb->GetColor(p_wire), Color(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(theHold.NumUndoEntries(), 1);
    // A cancelled picker changes nothing.
    EXPECT_FALSE(r->wire->pick());
    EXPECT_EQ(theHold.NumUndoEntries(), 1);
    // The second pick had no answer queued and counts as cancelled; it must not leave a hold open
    // either.
    EXPECT_EQ(theHold.HoldLevel(), 0);
    GetCOREInterface()->Undo();
    EXPECT_EQ(pb->GetColor(p_wire), Color(1.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(r->wire->value().g, 0.0f);
}

TEST_F(WidgetsTest, PlainRollupBindsThroughSetParamBlock)
{
    QOrvaneParamBlockWidget w;
    auto* box = new QorvaneSpinBox(&w);
    // The name has to be set before SetParamBlock, which finds the widget for a parameter by it.
    box->setObjectName(QStringLiteral("count"));
    w.SetParamBlock(obj, pb);
    EXPECT_EQ(w.BoundParamBlock(), pb);
    EXPECT_EQ(box->value(), 3);
    box->setValue(8);
    EXPECT_EQ(I(p_count), 8);
    // Unbinding leaves the widget writing nothing.
    w.SetParamBlock(obj, nullptr);
    EXPECT_EQ(w.BoundParamBlock(), nullptr);
    box->setValue(9);
    // The box shows 9, but the block keeps the 8 written while it was bound.
    EXPECT_EQ(I(p_count), 8);
}

TEST_F(WidgetsTest, BlockDeletedWhileTheRollupLives)
{
    QOrvaneParamBlockWidget w;
    auto* box = new QorvaneSpinBox(&w);
    box->setObjectName(QStringLiteral("count"));
    // An object of its own, so that deleting it leaves the fixture's object and block alone.
    auto* other = new TestObject(false);
    w.SetParamBlock(other, other->pblock);
    other->DeleteMe();
    // DeleteMe may only queue the deletion; the flush makes sure the block is really gone before
    // the rollup is asked about it.
    FlushDeferredDeletions();
    EXPECT_EQ(w.BoundParamBlock(), nullptr);
    box->setValue(11);  // writes nowhere, does not crash
    // A time change refreshes bound widgets, so this would reach the deleted block if the rollup
    // still held on to it.
    GetCOREInterface()->SetTime(160);
    EXPECT_EQ(theHold.NumUndoEntries(), 0);
}

}  // namespace
}  // namespace qtw
