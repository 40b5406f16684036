// The property dialogs of the panel manager: slider and spinner properties (only edited fields are written, the new
// range before the value), position and size, rename and open from scene.
#include "uipanel_fixture.h"

#include "uipanel/uipaneldialogs.h"

#include "controllers/floatconnection.h"

#include <orvane/control.h>
#include <orvane/hostui.h>
#include <orvane/trackview.h>
#include <orvane/spinbox.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>

namespace {

using uitest::Fixture;

// Each test gets one panel and its node from SetUp, fills the panel through Add or AddControl, and
// marks controls with Select. The slider and spinner dialog must be built after Select, because
// its boxes already show the selected controls' values once the constructor returns.
class Dialogs : public Fixture {
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        panel = MakePanel(&node);
    }
    // Adds an unselected control with the range 0 to 1 and returns its index. The index is read as
    // the last one, so it depends on AddControl putting new controls at the end of the list.
    int Add(int type, float value)
    {
        ReferenceTarget* c = panel->AddControl(type, Point2(0, 0), false);
        IParamBlock2* pb = AsUIControl(c)->pblock;
        // Keeps these setup writes out of the undo record, so that they are not mixed with the
        // steps the dialogs make.
        OrvaneSDK::HoldSuspend suspend;
        pb->SetValue(uic_value_min, 0, 0.0f);
        pb->SetValue(uic_value_max, 0, 1.0f);
        pb->SetValue(uic_value, 0, value);
        return panel->NumControls() - 1;
    }
    float Get(int i, ParamID id) { return PB(panel, i)->GetFloat(id, 0); }

    UIPanel* panel = nullptr;
    INode* node = nullptr;
};

TEST_F(Dialogs, OkWithoutEditsKeepsDifferingValues)
{
    const int a = Add(kUICHorizontalSlider, 0.2f);
    const int b = Add(kUICHorizontalSlider, 0.7f);
    {
        OrvaneSDK::HoldSuspend suspend;
        PB(panel, b)->SetValue(uic_joystick_radius, 0, 9.0f);
        PB(panel, b)->SetValue(uic_type, 0, 1);
    }
    Select(panel, {a, b});
    QUIPanelSliderSpinnerDlg dlg(panel);
    EXPECT_EQ(dlg.spins[uic_value]->value(), 0.0);  // the values differ
    // With two sliders selected the connect button is off; ConnectValueDrivesThePickedTrack finds
    // it on with one.
    EXPECT_FALSE(dlg.btnConnectValue->isEnabled());
    EXPECT_FALSE(dlg.spins[uic_scale]->isEnabled());  // sliders have no scale
    EXPECT_TRUE(dlg.groupDisplay->isEnabled());
    dlg.OnOk();
    // The value box shows 0, so writing back what is shown would turn both 0.2 and 0.7 into 0. The
    // radius of 9 and the type 1 of b would be lost in the same way.
    EXPECT_FLOAT_EQ(Get(a, uic_value), 0.2f);
    EXPECT_FLOAT_EQ(Get(b, uic_value), 0.7f);
    EXPECT_FLOAT_EQ(Get(b, uic_joystick_radius), 9.0f);
    EXPECT_EQ(PB(panel, b)->GetInt(uic_type, 0), 1);
    EXPECT_FLOAT_EQ(Get(a, uic_value_max), 1.0f);
}

// Choosing or typing what a field shows counts as an edit: the "Horizontal" and the 0 shown for controls that differ
// then reach them all; the untouched fields leave them as they were.
TEST_F(Dialogs, ChoosingOrTypingTheShownValueWritesIt)
{
    const int a = Add(kUICHorizontalSlider, 0.2f);
    const int b = Add(kUICHorizontalSlider, 0.7f);
    {
        // b now differs from a in type, maximum and joystick radius. Only the type is edited
        // below; the maximum and the radius are there to show that untouched fields stay apart.
        OrvaneSDK::HoldSuspend suspend;
        PB(panel, b)->SetValue(uic_type, 0, 1);
        PB(panel, b)->SetValue(uic_value_max, 0, 2.0f);
        PB(panel, b)->SetValue(uic_joystick_radius, 0, 9.0f);
    }
    Select(panel, {a, b});
    QUIPanelSliderSpinnerDlg dlg(panel);
    ASSERT_EQ(dlg.comboType->currentIndex(), 0);  // the types differ
    // The signal is emitted by hand because setting index 0 on a combo box already at 0 changes
    // nothing and so announces no index change. Qt sends activated when a user picks an item, even
    // the current one.
    emit dlg.comboType->activated(0);
    QDoubleSpinBox* value = dlg.spins[uic_value];
    ASSERT_EQ(value->value(), 0.0);  // the values differ
    // Selecting the text first makes the typed 0 replace it instead of being inserted into it. The
    // number is 0 before and after, so comparing values alone would miss this edit.
    value->selectAll();
    QKeyEvent zero(QEvent::KeyPress, Qt::Key_0, Qt::NoModifier, QStringLiteral("0"));
    // sendEvent delivers the key before it returns, so the dialog knows of the edit when OnOk
    // runs.
    QApplication::sendEvent(value, &zero);
    dlg.OnOk();
    for (int i : {a, b}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(PB(panel, i)->GetInt(uic_type, 0), 0);
        EXPECT_FLOAT_EQ(Get(i, uic_value), 0.0f);
    }
    EXPECT_FLOAT_EQ(Get(a, uic_value_max), 1.0f);
    EXPECT_FLOAT_EQ(Get(b, uic_value_max), 2.0f);
    // The radius of a is not set in this test, so 6 is what a new slider comes with.
    EXPECT_FLOAT_EQ(Get(a, uic_joystick_radius), 6.0f);
    EXPECT_FLOAT_EQ(Get(b, uic_joystick_radius), 9.0f);
}

// Add leaves the range at 0 to 1. Written first, the 5 would be clamped to 1; with the new maximum
// of 10 in place it is kept.
TEST_F(Dialogs, NewRangeIsWrittenBeforeTheValue)
{
    const int a = Add(kUICHorizontalSlider, 0.0f);
    Select(panel, {a});
    QUIPanelSliderSpinnerDlg dlg(panel);
    dlg.spins[uic_value_max]->setValue(10.0);
    dlg.spins[uic_value]->setValue(5.0);
    // Two fields are edited, yet the count may rise by only one: OnOk gathers its writes into a
    // single undo step.
    const int entries = theHold.NumUndoEntries();
    dlg.OnOk();
    EXPECT_FLOAT_EQ(Get(a, uic_value), 5.0f);
    EXPECT_FLOAT_EQ(Get(a, uic_value_max), 10.0f);
    EXPECT_EQ(theHold.NumUndoEntries(), entries + 1);
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"UI Panel Change"));
    // A value beyond the control's range is still clamped.
    QUIPanelSliderSpinnerDlg again(panel);
    // The maximum is still 10 from the first dialog and is not edited here, so 50 is stored as 10.
    again.spins[uic_value]->setValue(50.0);
    again.OnOk();
    EXPECT_FLOAT_EQ(Get(a, uic_value), 10.0f);
}

// The selection mixes a slider, a spinner and a 2D slider. The type goes to the first two, the x
// value to the 2D slider, and the label switch to all three.
TEST_F(Dialogs, EditedFieldsReachEverySelectedControlOfTheirFamily)
{
    const int s = Add(kUICHorizontalSlider, 0.5f);
    const int n = Add(kUICHorizontalSpinner, 0.5f);
    ReferenceTarget* two = panel->AddControl(kUIC2DSlider, Point2(0, 0), false);
    Select(panel, {s, n, panel->NumControls() - 1});
    QUIPanelSliderSpinnerDlg dlg(panel);
    EXPECT_TRUE(dlg.group2DSliderSpinner->isEnabled());
    EXPECT_TRUE(dlg.spins[uic_scale]->isEnabled());  // the spinner has one
    dlg.comboType->setCurrentIndex(2);
    // Toggling, rather than setting a fixed state, makes this a real change whatever the box
    // showed at first; the new state is then what each control is compared with.
    dlg.chkDisplayLabel->setChecked(!dlg.chkDisplayLabel->isChecked());
    const bool label = dlg.chkDisplayLabel->isChecked();
    dlg.spins[uic_x_value]->setValue(0.25);
    dlg.OnOk();
    EXPECT_EQ(PB(panel, s)->GetInt(uic_type, 0), 2);
    EXPECT_EQ(PB(panel, n)->GetInt(uic_type, 0), 2);
    EXPECT_EQ(PB(panel, s)->GetInt(uic_display_label, 0) != 0, label);
    EXPECT_EQ(AsUIControl(two)->pblock->GetInt(uic_display_label, 0) != 0, label);
    EXPECT_FLOAT_EQ(AsUIControl(two)->pblock->GetFloat(uic_x_value, 0), 0.25f);
    EXPECT_FLOAT_EQ(Get(s, uic_value), 0.5f);
}

// The panel has no controls, so no selected one can pass the IsOneAxisValueControl test, and the
// call must report this through the host's message log.
TEST_F(Dialogs, ConnectValueWithoutControlWarns)
{
    QUIPanelSliderSpinnerDlg dlg(panel);
    dlg.ConnectValue(uic_value, QUIPanelSliderSpinnerDlg::IsOneAxisValueControl);
    // Stops the test on an empty log, where back() would be undefined.
    ASSERT_FALSE(OrvaneSDK::GetHostUI().Log().empty());
    EXPECT_EQ(OrvaneSDK::GetHostUI().Log().back().text, L"Invalid selected UI control");
}

TEST_F(Dialogs, ConnectValueDrivesThePickedTrack)
{
    const int a = Add(kUICHorizontalSlider, 0.3f);
    const int b = Add(kUICHorizontalSlider, 0.0f);
    IParamBlock2* target = PB(panel, b);
    {
        OrvaneSDK::HoldSuspend suspend;
        // The pick below names a controller as its track, so the target's value must have one
        // first.
        target->SetControllerByID(uic_value, 0, NewDefaultFloatController());
    }
    Select(panel, {a});
    QUIPanelSliderSpinnerDlg dlg(panel);
    EXPECT_TRUE(dlg.btnConnectValue->isEnabled());
    TrackViewPick pick;
    pick.anim = target->GetControllerByID(uic_value);
    pick.client = target;
    pick.subNum = target->GetAnimNum(uic_value);
    // The pick has to be queued before ConnectValue runs, as the call takes it as the user's
    // answer. It describes the track by its controller, the block that owns it and its number
    // within that block.
    OrvaneSDK::QueueTrackViewPick(pick);
    const int entries = theHold.NumUndoEntries();
    dlg.ConnectValue(uic_value, QUIPanelSliderSpinnerDlg::IsOneAxisValueControl);
    // Fetched again because connecting replaces the controller that pick.anim points to.
    Control* driven = target->GetControllerByID(uic_value);
    ASSERT_NE(driven, nullptr);
    EXPECT_EQ(driven->ClassID(), FLOATCONNECTION_CLASS_ID);
    EXPECT_EQ(theHold.NumUndoEntries(), entries + 1);
    // b was added with 0; it reads about 0.3 because the connection now passes on the value of a.
    EXPECT_NEAR(target->GetFloat(uic_value, 0), 0.3f, 1e-5f);
}

// The forms keep their object names: each named widget or layout exists with its kind, and the value boxes found by
// name are the ones the dialog reads and writes.
TEST_F(Dialogs, FormsKeepTheirObjectNames)
{
    struct Named {
        const char *name, *kind;
    };
    // The search is for QObject because layouts are not widgets. The ASSERT leaves only this
    // lambda: a missing name ends the check of that dialog, and the test goes on.
    auto check = [](QObject& dlg, std::initializer_list<Named> names) {
        for (const Named& n : names) {
            QObject* o = dlg.findChild<QObject*>(n.name);
            ASSERT_NE(o, nullptr) << n.name;
            EXPECT_TRUE(o->inherits(n.kind)) << n.name << " is a " << o->metaObject()->className();
        }
    };
    QUIPanelPositionSizeDlg ps;
    EXPECT_EQ(ps.objectName(), "QUIPanelPositionSizeDlg");
    check(ps, {{"verticalLayoutMain", "QVBoxLayout"}, {"groupPosition", "QGroupBox"},
               {"horizontalLayoutPos", "QHBoxLayout"}, {"lblPosX", "QLabel"}, {"spinPosX", "QSpinBox"},
               {"lblPosY", "QLabel"}, {"spinPosY", "QSpinBox"}, {"groupSize", "QGroupBox"},
               {"horizontalLayoutSize", "QHBoxLayout"}, {"lblWidth", "QLabel"}, {"spinWidth", "QSpinBox"},
               {"lblHeight", "QLabel"}, {"spinHeight", "QSpinBox"}, {"horizontalLayoutBtn", "QHBoxLayout"},
               {"btnOk", "QPushButton"}, {"btnCancel", "QPushButton"}});
    // Goes through the named box and button instead of members, so it also shows that btnOk is
    // wired to the code that stores the values.
    ps.findChild<QSpinBox*>("spinHeight")->setValue(7);
    ps.findChild<QPushButton*>("btnOk")->click();
    int x, y, w, h;
    ps.GetValues(x, y, w, h);
    EXPECT_EQ(h, 7);

    // The slider must exist and be selected before the dialog is built, since the 0.5 expected in
    // spinValue comes from it.
    Add(kUICHorizontalSlider, 0.5f);
    Select(panel, {0});
    QUIPanelSliderSpinnerDlg ss(panel);
    EXPECT_EQ(ss.objectName(), "QUIPanelSliderSpinnerDlg");
    // The double spin boxes are left to the table below, which ties each one to its parameter as
    // well.
    check(ss, {{"verticalLayoutMain", "QVBoxLayout"}, {"groupSliderSpinner", "QGroupBox"},
               {"verticalLayoutSliderSpinner", "QVBoxLayout"}, {"layoutType", "QHBoxLayout"}, {"lblType", "QLabel"},
               {"comboType", "QComboBox"}, {"layoutValue", "QHBoxLayout"}, {"lblValue", "QLabel"},
               {"layoutValueMin", "QHBoxLayout"}, {"lblValueMin", "QLabel"}, {"layoutValueMax", "QHBoxLayout"},
               {"lblValueMax", "QLabel"}, {"layoutDefault", "QHBoxLayout"}, {"lblDefault", "QLabel"},
               {"layoutScale", "QHBoxLayout"}, {"lblScale", "QLabel"}, {"layoutConnectValue", "QHBoxLayout"},
               {"btnConnectValue", "QPushButton"}, {"group2DSliderSpinner", "QGroupBox"},
               {"verticalLayout2D", "QVBoxLayout"}, {"layout2DValue", "QHBoxLayout"},
               {"layoutXValue", "QHBoxLayout"}, {"lblXValue", "QLabel"}, {"layoutYValue", "QHBoxLayout"},
               {"lblYValue", "QLabel"}, {"layout2DValueMin", "QHBoxLayout"}, {"lblXValueMin", "QLabel"},
               {"lblYValueMin", "QLabel"}, {"layout2DValueMax", "QHBoxLayout"}, {"lblXValueMax", "QLabel"},
               {"lblYValueMax", "QLabel"}, {"layout2DDefault", "QHBoxLayout"}, {"lblXDefault", "QLabel"},
               {"lblYDefault", "QLabel"}, {"layout2DScale", "QHBoxLayout"}, {"lblXScale", "QLabel"},
               {"lblYScale", "QLabel"}, {"layout2DConnect", "QHBoxLayout"}, {"btnConnectXValue", "QPushButton"},
               {"btnConnectYValue", "QPushButton"}, {"groupDisplay", "QGroupBox"},
               {"verticalLayoutDisplay", "QVBoxLayout"}, {"layoutJoystick", "QHBoxLayout"},
               {"lblJoystickRadius", "QLabel"}, {"spinJoystickRadius", "QSpinBox"},
               {"chkDisplayLabel", "QCheckBox"}, {"chkDisplayValue", "QCheckBox"},
               {"horizontalLayoutBtn", "QHBoxLayout"}, {"btnOk", "QPushButton"}, {"btnCancel", "QPushButton"}});
    const std::pair<const char*, ParamID> boxes[] = {
        {"spinValue", uic_value}, {"spinValueMin", uic_value_min}, {"spinValueMax", uic_value_max},
        {"spinDefault", uic_default}, {"spinScale", uic_scale}, {"spinXValue", uic_x_value},
        {"spinYValue", uic_y_value}, {"spinXValueMin", uic_x_value_min}, {"spinYValueMin", uic_y_value_min},
        {"spinXValueMax", uic_x_value_max}, {"spinYValueMax", uic_y_value_max}, {"spinXDefault", uic_x_default},
        {"spinYDefault", uic_y_default}, {"spinXScale", uic_x_scale}, {"spinYScale", uic_y_scale}};
    // Compares pointers, not values: two boxes that both show 0 would otherwise pass for each
    // other.
    for (const auto& [name, id] : boxes)
        EXPECT_EQ(ss.findChild<QDoubleSpinBox*>(name), ss.spins[id]) << name;
    EXPECT_EQ(ss.findChild<QDoubleSpinBox*>("spinValue")->value(), 0.5);
    ss.findChild<QDoubleSpinBox*>("spinValue")->setValue(0.25);
    ss.findChild<QPushButton*>("btnOk")->click();
    EXPECT_FLOAT_EQ(Get(0, uic_value), 0.25f);
}

TEST_F(Dialogs, PositionSizeRenameAndOpenFromScene)
{
    QUIPanelPositionSizeDlg ps;
    // A negative width has to come back unchanged, because mirroring a control gives it a negative
    // size.
    ps.SetValues(1, 2, -3, 4);
    ps.OnOk();
    int x, y, w, h;
    ps.GetValues(x, y, w, h);
    EXPECT_EQ(QRect(x, y, w, h), QRect(1, 2, -3, 4));

    QUIPanelRenameDlg rename("Old");
    // Blanks at both ends are dropped, while the one between the words stays.
    rename.edit->setText("  Face Panel  ");
    rename.OnOk();
    EXPECT_EQ(rename.GetName(), "Face Panel");

    // The fixture's own panel is the first of the two expected entries.
    node->SetName(L"First");
    INode* parent = MakePointNode(L"Holder");
    INode* second = nullptr;
    MakePanel(&second);
    second->SetName(L"Second");
    // Puts the second panel below another node, so the dialog has to look deeper than the top
    // level. Holder is no panel and must not be listed.
    parent->AttachChild(second);
    QUIPanelOpenFromSceneDlg open;
    ASSERT_EQ(open.list->count(), 2);
    EXPECT_EQ(open.list->item(0)->text(), "First");
    open.list->item(1)->setSelected(true);
    open.OnOpen();
    ASSERT_EQ(open.GetSelectedNodes().size(), 1u);
    EXPECT_EQ(open.GetSelectedNodes()[0], second);
}

}  // namespace
