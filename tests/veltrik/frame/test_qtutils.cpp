// The rollout utilities: the spin-box redraw protocol, combo boxes, colour swatches, the node pick mode, the node
// context menu and the icon buttons.
#include "rig_fixture.h"

#include "qtutils.h"

#include <orvane/cuiframe.h>
#include <orvane/colorswatch.h>
#include <orvane/hostui.h>
#include <orvane/modes.h>
#include <orvane/spinbox.h>
#include <orvane/viewport.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace rigtest;

namespace {

class QtUtilsTest : public SceneTest {
protected:
    // The scene is set up first, as the owner is made inside it. The reference in keep holds the
    // owner alive, since no node of the scene uses it; pb is just a shortcut to its block.
    void SetUp() override
    {
        SceneTest::SetUp();
        owner = new Owner;
        keep = std::make_unique<OrvaneSDK::KeepAliveRef>(owner);
        pb = owner->pblock;
    }
    // Lets go of the owner while the scene still exists, and takes the scene down after that.
    void TearDown() override
    {
        keep.reset();
        SceneTest::TearDown();
    }

    int Redraws(DWORD flag) const { return ip->RedrawCount(flag); }

    Owner* owner = nullptr;
    IParamBlock2* pb = nullptr;
    std::unique_ptr<OrvaneSDK::KeepAliveRef> keep;
};

// Delivers the event at once and not through the queue, so the next line of a test can check its
// effect. The button argument is the one that changed, which is none for a move; buttons are those
// held down.
void SendMouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// The filter is looked for among the direct children of the spin box; null means that the box was
// not set up.
SpinBoxDragFilter* DragFilterOf(QWidget* spin)
{
    for (QObject* child : spin->children())
        if (auto* f = dynamic_cast<SpinBoxDragFilter*>(child))
            return f;
    return nullptr;
}

// Counts direct children of the given class, so a set-up that ran twice shows as 2.
template <class F>
int CountChildren(QObject* parent)
{
    int n = 0;
    for (QObject* child : parent->children())
        if (dynamic_cast<F*>(child))
            ++n;
    return n;
}

// A rollout with one host double spin box, set up as rollouts do.
struct SpinRollout {
    QWidget root;
    // The layout makes root its parent, so root deletes it.
    OrvaneSDK::QorvaneDoubleSpinBox* spin;
    SpinRollout()
    {
        auto* layout = new QVBoxLayout(&root);
        spin = new OrvaneSDK::QorvaneDoubleSpinBox;
        spin->setRange(-1000.0, 1000.0);
        // A fixed size keeps the positions of the arrows and the text the same wherever the tests
        // run.
        spin->setFixedSize(120, 24);
        layout->addWidget(spin);
        root.resize(140, 40);
        root.show();
        // Without an active window the focus tests could not give the spin box the focus.
        QApplication::setActiveWindow(&root);
        // Lets the show and layout events run before a test uses the widget's size.
        QApplication::processEvents();
        // Comes last, because it has to find the spin box already inside root.
        SetupRolloutWidgets(&root);
    }
    // A point near the right edge in the upper half: (116, 5) for the box of 120 by 24.
    QPoint UpArrow() const { return QPoint(spin->width() - 4, 5); }
};

TEST_F(QtUtilsTest, SpinnerDragRedrawsBeginOnceThenInteractiveThenEnd)
{
    SpinRollout r;
    SpinBoxDragFilter* filter = DragFilterOf(r.spin);
    ASSERT_NE(filter, nullptr);
    const QPoint p = r.UpArrow();

    SendMouse(r.spin, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(filter->State()->pressed);
    // One pixel across and one up is still a click, so no drag starts and no redraw is asked for.
    SendMouse(r.spin, QEvent::MouseMove, p + QPoint(1, -1), Qt::NoButton, Qt::LeftButton);  // 2 pixels
    EXPECT_FALSE(filter->State()->dragging);
    EXPECT_EQ(Redraws(REDRAW_BEGIN), 0);

    SendMouse(r.spin, QEvent::MouseMove, p + QPoint(0, -3), Qt::NoButton, Qt::LeftButton);  // 3 pixels
    EXPECT_TRUE(filter->State()->dragging);
    // Six more moves belong to the same drag; the begin redraw must stay at one.
    for (int dy = 4; dy < 10; ++dy)
        SendMouse(r.spin, QEvent::MouseMove, p + QPoint(0, -dy), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(Redraws(REDRAW_BEGIN), 1);
    EXPECT_GT(Redraws(REDRAW_INTERACTIVE), 0);  // the drag changes the value
    EXPECT_EQ(Redraws(REDRAW_END), 0);

    SendMouse(r.spin, QEvent::MouseButtonRelease, p + QPoint(0, -9), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(Redraws(REDRAW_END), 1);
    EXPECT_FALSE(filter->State()->pressed);
    EXPECT_FALSE(filter->State()->dragging);
    EXPECT_FALSE(filter->State()->interactiveRedraw);
}

TEST_F(QtUtilsTest, RightClickDuringDragResetsAndRedrawsAfterTheEvent)
{
    SpinRollout r;
    SpinBoxDragFilter* filter = DragFilterOf(r.spin);
    const QPoint p = r.UpArrow();
    SendMouse(r.spin, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
    SendMouse(r.spin, QEvent::MouseMove, p + QPoint(0, -5), Qt::NoButton, Qt::LeftButton);
    ASSERT_TRUE(filter->State()->dragging);

    const int before = Redraws(REDRAW_NORMAL);
    // The left button is still held while the right one goes down. The filter has to drop its drag
    // state now and not wait for the left release.
    SendMouse(r.spin, QEvent::MouseButtonPress, p, Qt::RightButton, Qt::LeftButton | Qt::RightButton);
    EXPECT_FALSE(filter->State()->pressed);
    EXPECT_FALSE(filter->State()->dragging);
    EXPECT_FALSE(filter->State()->interactiveRedraw);
    // The redraw is left for after the event, so it shows up once the queue has run.
    QApplication::processEvents();
    EXPECT_GT(Redraws(REDRAW_NORMAL), before);
    // A drag that was broken off ends with a normal redraw and sends no end redraw.
    EXPECT_EQ(Redraws(REDRAW_END), 0);
}

TEST_F(QtUtilsTest, ArrowClickGivesUpTheFocusTextClickKeepsIt)
{
    SpinRollout r;
    QLineEdit* edit = r.spin->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);

    r.spin->setFocus();
    ASSERT_TRUE(r.spin->hasFocus());
    const QPoint arrow = r.UpArrow();
    SendMouse(r.spin, QEvent::MouseButtonPress, arrow, Qt::LeftButton, Qt::LeftButton);
    SendMouse(r.spin, QEvent::MouseButtonRelease, arrow, Qt::LeftButton, Qt::NoButton);
    // A press and release without movement is no drag, so a normal redraw takes the place of the
    // begin and end pair.
    EXPECT_EQ(Redraws(REDRAW_BEGIN), 0);
    EXPECT_GE(Redraws(REDRAW_NORMAL), 1);
    // The queue is run before the check, so a focus change put off until after the click has
    // happened by then.
    QApplication::processEvents();
    EXPECT_FALSE(r.spin->hasFocus());

    r.spin->setFocus();
    // The line edit's geometry is given in the spin box's coordinates, so its centre can be sent
    // to the spin box as it is.
    const QPoint text = edit->geometry().center();
    SendMouse(r.spin, QEvent::MouseButtonPress, text, Qt::LeftButton, Qt::LeftButton);
    SendMouse(r.spin, QEvent::MouseButtonRelease, text, Qt::LeftButton, Qt::NoButton);
    QApplication::processEvents();
    // The spin box and its line edit share the focus between them, so either one counts as keeping
    // it.
    EXPECT_TRUE(r.spin->hasFocus() || edit->hasFocus());
}

TEST_F(QtUtilsTest, FillComboBoxRunsNoIndexHandlerAndKeepsValidIndices)
{
    QComboBox combo;
    int handlerRuns = 0;
    // Connected before the filling, so a signal that slipped out while items are added or the
    // index is set would be counted.
    QObject::connect(&combo, qOverload<int>(&QComboBox::currentIndexChanged), [&](int) { ++handlerRuns; });
    const QStringList items{"XYZ", "XZY", "YZX"};

    struct Case {
        int current;
        int expected;
    };
    // With three items the indices 0 to 2 are valid; -1 and 3 fall back to 0.
    for (const Case c : {Case{-1, 0}, Case{3, 0}, Case{2, 2}, Case{0, 0}}) {
        FillComboBox(&combo, items, c.current);
        EXPECT_EQ(combo.count(), 3);
        EXPECT_EQ(combo.currentIndex(), c.expected) << "current " << c.current;
        // Each item carries its own index as data.
        EXPECT_EQ(combo.itemData(1).toInt(), 1);
    }
    EXPECT_EQ(handlerRuns, 0);
    // The signals have to be on again after the filling, or later choices by the user would reach
    // no handler.
    EXPECT_FALSE(combo.signalsBlocked());
}

TEST_F(QtUtilsTest, ComboBoxSetUpTwiceHasOneFilterAndRedrawsOnce)
{
    QWidget root;
    auto* combo = new QComboBox(&root);
    combo->addItems({"a", "b", "c"});
    SetupRolloutWidgets(&root);
    // The second call must find the first set-up and add neither a filter nor a second connection.
    SetupRolloutWidgets(&root);
    // Starts from index 0, so that the change to 2 below is a real change and sends its signal.
    FillComboBox(combo, {"a", "b", "c"}, 0);
    EXPECT_EQ(CountChildren<ComboBoxFocusFilter>(combo), 1);
    EXPECT_EQ(combo->focusPolicy(), Qt::NoFocus);

    ip->ResetRedrawCounts();
    combo->setCurrentIndex(2);
    // With a second connection the one change would count as two redraws.
    EXPECT_EQ(Redraws(REDRAW_NORMAL), 1);
}

TEST_F(QtUtilsTest, CheckBoxesAndButtonGroupsRedraw)
{
    QWidget root;
    auto* box = new QCheckBox(&root);
    auto* a = new QPushButton(&root);
    auto* b = new QPushButton(&root);
    auto* group = new QButtonGroup(&root);
    group->addButton(a, 0);
    group->addButton(b, 1);
    SetupRolloutWidgets(&root);
    EXPECT_EQ(a->focusPolicy(), Qt::NoFocus);

    box->setChecked(true);
    EXPECT_EQ(Redraws(REDRAW_NORMAL), 1);
    b->click();
    // The click on a grouped button adds one redraw to the one from the check box.
    EXPECT_EQ(Redraws(REDRAW_NORMAL), 2);
}

TEST_F(QtUtilsTest, ColourSwatchPickIsOneUndoStepAndCancelLeavesNone)
{
    OrvaneSDK::QOrvaneColorSwatch swatch;
    ConnectColorSwatch(&swatch, pb, p_tint);
    // Loads the block's red into the swatch. The count of one undo step further down shows that
    // neither this nor the connecting leaves a step of its own.
    UpdateColorSwatch(&swatch, pb, p_tint, 0);
    EXPECT_FLOAT_EQ(swatch.value().r, 1.0f);

    // Queues the picker's answer beforehand; pick() takes it in place of a user's choice.
    OrvaneSDK::GetHostUI().QueueAnswer(OrvaneSDK::UIAnswer::Color(0x0000FF00));  // green
    ASSERT_TRUE(swatch.pick());
    EXPECT_EQ(pb->GetColor(p_tint), Color(0.0f, 1.0f, 0.0f));
    ASSERT_EQ(theHold.NumUndoEntries(), 1);
    EXPECT_EQ(theHold.UndoLabel(), L"Parameter Change");
    // The hold opened for the pick has to be closed again, or later changes would end up in the
    // same step.
    EXPECT_EQ(theHold.HoldLevel(), 0);

    EXPECT_FALSE(swatch.pick());  // nothing queued: the picker is cancelled
    EXPECT_EQ(theHold.NumUndoEntries(), 1);
    // A cancelled pick must close its hold too, and leave no empty step behind.
    EXPECT_EQ(theHold.HoldLevel(), 0);

    ip->Undo();
    EXPECT_EQ(pb->GetColor(p_tint), Color(1.0f, 0.0f, 0.0f));
}

TEST_F(QtUtilsTest, ColourSwatchIgnoresTinyChangesAndUpdatesOnlyBeyondItsTolerance)
{
    OrvaneSDK::QOrvaneColorSwatch swatch;
    ConnectColorSwatch(&swatch, pb, p_tint);
    // Green and blue are off by 0.001 each, and 0.001² + 0.001² = 0.000002. That is too little to
    // be written to the block or to make an undo step.
    swatch.setValue(AColor(1.0f, 0.001f, 0.001f, 1.0f));  // squared distance 2e-6
    EXPECT_EQ(pb->GetColor(p_tint), Color(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(theHold.NumUndoEntries(), 0);

    swatch.setValue(AColor(0.5f, 0.5f, 0.5f, 1.0f));
    EXPECT_EQ(pb->GetColor(p_tint), Color(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(theHold.NumUndoEntries(), 1);

    // Within 0.0001 the swatch keeps what it shows; beyond, it takes the block's colour with alpha 1.
    swatch.blockSignals(true);
    // With its signals blocked the swatch differs from the block by 0.00005 in red while the block
    // still holds 0.5.
    swatch.setValue(AColor(0.50005f, 0.5f, 0.5f, 0.25f));
    swatch.blockSignals(false);
    UpdateColorSwatch(&swatch, pb, p_tint, 0);
    EXPECT_FLOAT_EQ(swatch.value().r, 0.50005f);
    pb->SetValue(p_tint, 0, Color(0.2f, 0.5f, 0.5f));
    UpdateColorSwatch(&swatch, pb, p_tint, 0);
    EXPECT_FLOAT_EQ(swatch.value().r, 0.2f);
    // The swatch had alpha 0.25 until now. The parameter has no alpha, so the update fills in 1.
    EXPECT_FLOAT_EQ(swatch.value().a, 1.0f);

    // A colour with alpha is written with the alpha the swatch has.
    OrvaneSDK::QOrvaneColorSwatch withAlpha;
    ConnectColorSwatch(&withAlpha, pb, p_alpha_tint);
    withAlpha.setValue(AColor(0.0f, 0.0f, 1.0f, 0.75f));
    EXPECT_EQ(pb->GetAColor(p_alpha_tint), AColor(0.0f, 0.0f, 1.0f, 0.75f));
}

TEST_F(QtUtilsTest, DisabledSwatchIsDrawnAtOneThirdOpacity)
{
    OrvaneSDK::QOrvaneColorSwatch swatch;
    ConnectColorSwatch(&swatch, pb, p_tint);
    swatch.setEnabled(false);
    auto* effect = dynamic_cast<QGraphicsOpacityEffect*>(swatch.graphicsEffect());
    ASSERT_NE(effect, nullptr);
    EXPECT_DOUBLE_EQ(effect->opacity(), 0.35);
    swatch.setEnabled(true);
    // The effect is taken off again and not just set to full opacity.
    EXPECT_EQ(swatch.graphicsEffect(), nullptr);
}

TEST_F(QtUtilsTest, NodePickerWritesThePickedNodeAsOneStep)
{
    INode* target = MakePointNode(L"Target");
    // Forgets the steps from making the node, so the label checked later comes from the pick.
    theHold.ClearUndoBuffer();
    QPushButton button;
    button.setCheckable(true);
    int toggles = 0;
    QObject::connect(&button, &QPushButton::toggled, [&](bool) { ++toggles; });

    // The picker checks the button itself, without a toggled signal. The count of 0 at the end
    // covers both this and the unchecking, so a handler on the button would not start the picker
    // again.
    ToggleQtNodePicker(true, pb, p_target, &button);
    EXPECT_EQ(ip->GetCurPickMode(), &QtNodePicker::Instance());
    EXPECT_TRUE(button.isChecked());
    EXPECT_EQ(ip->GetPrompt(), L"Select Object");

    ViewExp& vpt = ip->GetActiveViewExp();
    ViewportDriver driver(vpt, GetCOREObjParam());
    // The target stands at the origin, so the origin's place on the screen hits it.
    const IPoint2 m = driver.ToScreen(Point3(0.0f, 0.0f, 0.0f));
    QtNodePicker& picker = QtNodePicker::Instance();
    ASSERT_TRUE(picker.HitTest(GetCOREObjParam(), vpt.GetHWnd(), &vpt, m, 0));
    EXPECT_FALSE(picker.Pick(GetCOREObjParam(), nullptr));  // no viewport: refused, mode kept
    ASSERT_TRUE(picker.Pick(GetCOREObjParam(), &vpt));
    EXPECT_EQ(pb->GetINode(p_target), target);
    EXPECT_EQ(theHold.UndoLabel(), L"Parameter Change");

    ip->ClearPickMode();
    EXPECT_FALSE(button.isChecked());
    EXPECT_EQ(toggles, 0);
    // The prompt shown during the pick has to be taken back when the mode ends.
    EXPECT_EQ(ip->NumPrompts(), 0);
}

TEST_F(QtUtilsTest, NodePickerForgetsADeletedBlock)
{
    QPushButton button;
    {
        auto* other = new Owner;
        OrvaneSDK::KeepAliveRef hold(other);
        // Switching the picker on and off leaves it with this block as the last one used, while
        // the owner is still alive.
        ToggleQtNodePicker(true, other->pblock, p_target, &button);
        ToggleQtNodePicker(false, other->pblock, p_target, &button);
    }
    // The owner's last reference went with the scope above, but deletion is put off; this carries
    // it out, and the picker must then hold no pointer to the block.
    OrvaneSDK::FlushDeferredDeletions();
    EXPECT_EQ(QtNodePicker::Instance().ParamBlock(), nullptr);
    EXPECT_FALSE(QtNodePicker::Instance().Pick(GetCOREObjParam(), &ip->GetActiveViewExp()));
}

TEST_F(QtUtilsTest, NodeContextMenuClearsAndSelects)
{
    // Made without a parent, so the test owns the menu. With no node in the parameter there is
    // nothing to clear or select, and both actions are disabled.
    std::unique_ptr<QMenu> empty(CreateNodeParamContextMenu(pb, p_target, 0, nullptr));
    ASSERT_EQ(empty->actions().size(), 2);
    EXPECT_FALSE(empty->actions()[0]->isEnabled());
    EXPECT_FALSE(empty->actions()[1]->isEnabled());

    INode* target = MakePointNode(L"Target");
    INode* other = MakePointNode(L"Other");
    // Another node is selected first, so the Select action has to replace the selection and not
    // add to it.
    ip->SelectNode(other);
    pb->SetValue(p_target, 0, target);
    theHold.ClearUndoBuffer();

    std::unique_ptr<QMenu> menu(CreateNodeParamContextMenu(pb, p_target, 0, nullptr));
    EXPECT_EQ(menu->actions()[0]->text(), QString("Clear"));
    EXPECT_EQ(menu->actions()[1]->text(), QString("Select"));
    ASSERT_TRUE(menu->actions()[1]->isEnabled());
    menu->actions()[1]->trigger();
    EXPECT_EQ(ip->GetSelNodeCount(), 1);
    EXPECT_EQ(ip->GetSelNode(0), target);
    EXPECT_EQ(theHold.UndoLabel(), L"Select Object");

    menu->actions()[0]->trigger();
    EXPECT_EQ(pb->GetINode(p_target), nullptr);
    EXPECT_EQ(theHold.UndoLabel(), L"Parameter Change");
    // Takes back the last step, the clearing, so the node is in the parameter again.
    ip->Undo();
    EXPECT_EQ(pb->GetINode(p_target), target);

    QWidget w;
    AttachNodeParamContextMenu(&w, pb, p_target, 0);
    EXPECT_EQ(w.contextMenuPolicy(), Qt::CustomContextMenu);
}

TEST_F(QtUtilsTest, IconButtonSizesFollowTheUIScale)
{
    ip->SetUIScaleFactor(1.5f);
    QToolButton button;
    SetupIconButton(&button, "Veltrik/Load", "Load", 0, 4);
    // No icon size is given, and the expected icon is 24 * 1.5 = 36. The padding of 4 is scaled as
    // well, to 6, so the button is 36 + 6 = 42 on each side.
    EXPECT_EQ(button.iconSize(), QSize(36, 36));
    EXPECT_EQ(button.minimumSize(), QSize(42, 42));
    EXPECT_EQ(button.maximumSize(), QSize(42, 42));
    EXPECT_EQ(button.toolTip(), QString("Load"));
    // Back to 1, so the sizes below are checked without scaling.
    ip->SetUIScaleFactor(1.0f);

    SetupIconButton(&button, "Veltrik/Load", "Load", 24, 6);
    EXPECT_EQ(button.iconSize(), QSize(24, 24));
    // The given size of 24 plus the padding of 6.
    EXPECT_EQ(button.minimumSize(), QSize(30, 30));

    // Without a size of its own the icon takes the host's toolbar image size.
    GetCUIFrameMgr()->SetImageSize(32);
    SetupIconButton(&button, "Veltrik/Load", "Load", 0, 4);
    EXPECT_EQ(button.iconSize(), QSize(32, 32));
    // The host's 32 plus the padding of 4.
    EXPECT_EQ(button.minimumSize(), QSize(36, 36));
    // The manager outlives this test, so the size is put back to 0 for the tests that follow.
    GetCUIFrameMgr()->SetImageSize(0);
}

TEST_F(QtUtilsTest, AxisButtonsTakeGroupIdsAndIcons)
{
    QButtonGroup group;
    QToolButton x, y, z;
    SetupAxisButtons(&group, &x, &y, &z);
    // The ids follow the order X, Y, Z, so a group's id can serve as the axis index.
    EXPECT_EQ(group.id(&x), 0);
    EXPECT_EQ(group.id(&y), 1);
    EXPECT_EQ(group.id(&z), 2);
    EXPECT_FALSE(x.icon().isNull());
    SetupAxisButtons(nullptr, nullptr, nullptr, nullptr);  // nothing given: nothing done
}

TEST_F(QtUtilsTest, SeparatorRowCannotBeSelected)
{
    QListWidget list;
    list.addItem("one");
    QListWidgetItem* sep = AddListWidgetSeparator(&list);
    ASSERT_NE(sep, nullptr);
    EXPECT_EQ(list.row(sep), 1);
    EXPECT_EQ(sep->flags(), Qt::NoItemFlags);
    // The width of 0 leaves the row's width to the list; just the height of 9 matters.
    EXPECT_EQ(sep->sizeHint(), QSize(0, 9));
    QWidget* container = list.itemWidget(sep);
    ASSERT_NE(container, nullptr);
    // Mouse events pass through the line's widget to the list, where the row's empty flags keep it
    // from being selected.
    EXPECT_TRUE(container->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(AddListWidgetSeparator(nullptr), nullptr);
}

}  // namespace
