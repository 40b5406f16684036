// The rollups "Parameters" and "Selector" of the control helper in the command panel, offscreen: the sorted type
// list, type changes as undo steps, the enable table, the gizmo reset, the selector's enabling and polygon count,
// and the "Select Polygons" button against the host's sub-object level.
#include "controlhelper_fixture.h"

#include "helpers/controlhelperrollups.h"
#include "helpers/shapecatalog.h"

#include <orvane/colorswatch.h>
#include <orvane/qtwidgets.h>
#include <orvane/spinbox.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <memory>

using namespace chtest;

namespace {

// The widgets of a rollup's form, found by their object names.
struct Widgets {
    explicit Widgets(QWidget* root) : root(root) {}
    // A missing name, or a widget of another class than T, fails the test under that name but does
    // not stop it. The null pointer is still returned, so a caller that needs the widget goes on
    // with null.
    template <class T = QWidget>
    T* Get(const char* name) const
    {
        T* w = root->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QListWidget* typeList() const { return Get<QListWidget>("typeList"); }
    // Gives the plain QWidget, which is enough for isEnabled. Checks that need a value or a text
    // go through Get with the concrete class.
    QWidget* operator[](const char* name) const { return Get(name); }
    // Push buttons, check boxes and radio buttons share QAbstractButton, so one lookup serves
    // click, isChecked and text for all of them.
    QAbstractButton* Button(const char* name) const { return Get<QAbstractButton>(name); }
    QWidget* root;
};

// Each test starts with a fresh helper that is already being edited, with both rollups open. A
// test that closes the edit itself must not use ui or sel afterwards, because they keep the root
// pointers taken in SetUp.
class ControlHelperRollupTest : public Fixture {
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        // The panel has to be installed before BeginEditParams, since that call opens the rollups
        // as pages in it.
        panel = new OrvaneSDK::QRollupPanel;
        panel->Install();
        helper = MakeHelper(&node, L"Ctrl");
        core()->SetCurEditObject(helper);
        helper->BeginEditParams(ip(), 0);
        // A fatal failure here leaves SetUp early. The test body is then skipped, but TearDown
        // still runs, with ui and sel still empty.
        ASSERT_NE(helper->rollup, nullptr);
        ASSERT_NE(helper->selectorRollup, nullptr);
        ui.reset(new Widgets(helper->rollup));
        sel.reset(new Widgets(helper->selectorRollup));
    }
    void TearDown() override
    {
        // helper is null when SetUp failed early, and helper->ip is checked so that a test which
        // has already ended the edit does not end it twice.
        if (helper && helper->ip)
            helper->EndEditParams(ip(), 0);
        // The panel goes only after the edit has closed its pages, and before the base fixture
        // takes down the host. ui and sel outlive it as members, but Widgets does not own its root
        // and has no destructor that touches it.
        delete panel;
        Fixture::TearDown();
    }

    QString CurrentTypeText() const
    {
        QListWidgetItem* item = ui->typeList()->currentItem();
        return item ? item->text() : QString();
    }
    // The list is sorted by name, so tests look a row up by its text instead of using the type
    // number. An unknown name gives -1, which as a current row means no selection.
    int RowOf(const QString& name) const
    {
        for (int i = 0; i < ui->typeList()->count(); ++i)
            if (ui->typeList()->item(i)->text() == name)
                return i;
        return -1;
    }

    OrvaneSDK::QRollupPanel* panel = nullptr;
    ControlHelper* helper = nullptr;
    INode* node = nullptr;
    std::unique_ptr<Widgets> ui;
    std::unique_ptr<Widgets> sel;
};

}  // namespace

TEST_F(ControlHelperRollupTest, BothRollupsOpenInThePanelAndCloseWithTheEdit)
{
    ASSERT_EQ(panel->NumPages(), 2);
    EXPECT_EQ(panel->PageTitle(0), QString("Parameters"));
    EXPECT_EQ(panel->PageTitle(1), QString("Selector"));
    EXPECT_EQ(helper->rollup->objectName(), QString("ControlHelperRollout"));
    EXPECT_EQ(helper->selectorRollup->objectName(), QString("ControlHelperSelectorRollout"));
    // Grabbing renders the widget into a pixmap, so this paints the whole form without a window on
    // screen.
    EXPECT_FALSE(helper->rollup->grab().isNull());
    EXPECT_FALSE(helper->selectorRollup->grab().isNull());

    // The parameters are bound by name: the spinners show the block and write to it.
    auto* size = ui->Get<QDoubleSpinBox>("size");
    EXPECT_DOUBLE_EQ(size->value(), 20.0);
    EXPECT_DOUBLE_EQ(ui->Get<QDoubleSpinBox>("thickness")->value(), 50.0);
    EXPECT_TRUE(ui->Button("axisZ")->isChecked());
    // The group's ids are the axis values themselves: axisX has id 0, and clicking it below stores
    // 0 in the block.
    EXPECT_EQ(ui->Get<QButtonGroup>("axis")->id(ui->Button("axisX")), 0);
    // Setting the value in code emits the spinner's change signal just as typing does, which is
    // what carries 35 into the block.
    size->setValue(35.0);
    EXPECT_FLOAT_EQ(helper->pblock->GetFloat(ch_size), 35.0f);
    ui->Button("axisX")->click();
    EXPECT_EQ(helper->pblock->GetInt(ch_axis), 0);

    // The edit is closed inside the test, so from here on only the helper and the panel are looked
    // at, not the widgets.
    helper->EndEditParams(ip(), 0);
    EXPECT_EQ(panel->NumPages(), 0);
    EXPECT_EQ(helper->rollup, nullptr);
    EXPECT_EQ(helper->selectorRollup, nullptr);
}

TEST_F(ControlHelperRollupTest, TypeListIsSortedByNameAndCarriesTheTypes)
{
    // Plain name order puts a name before its longer forms, as with Arrow and Arrow Circle. "None"
    // gets no special place and stands between Lips and Nose.
    const char* expected[] = {
        "Arrow", "Arrow Circle", "Arrow Cross", "Arrow Cylinder", "Arrow Double", "Arrow Mixed", "Axis Tripod", "Box",
        "Character", "Circle", "Circle Half", "Circle Pointy", "Cone", "Cross", "Cross Asterisk", "Cross Diagonal",
        "Cross Flat", "Cylinder", "Diamond", "Donut", "Drop", "Eye", "Face", "Foot", "Four Arrows", "Four Pyramids",
        "Four Triangles", "Gear", "Hand", "IKFK", "Lips", "None", "Nose", "Peanut", "Rectangle", "Shoe", "Sphere",
        "Sphere Geo", "Sphere Hemi", "Sphere Icosa", "Star", "Star Smooth", "Triangle"};
    // The count has to be right before the loop, because item(i) is null for a row that does not
    // exist.
    ASSERT_EQ(ui->typeList()->count(), 43);
    for (int i = 0; i < 43; ++i) {
        EXPECT_EQ(ui->typeList()->item(i)->text(), QString(expected[i])) << "row " << i;
        // The row number is not the type: Box is in row 7 but is type 12, and Sphere is in row 36
        // but is type 9. The type therefore travels in the item's user data, and the catalogue
        // name of that type must match the text shown.
        const int type = ui->typeList()->item(i)->data(Qt::UserRole).toInt();
        EXPECT_EQ(ui->typeList()->item(i)->text().toStdWString(), GetControlShapeTypeName(type));
    }
    EXPECT_EQ(CurrentTypeText(), QString("Sphere"));
}

TEST_F(ControlHelperRollupTest, ChoosingATypeIsOneUndoStepAndScriptChangesMoveTheList)
{
    // Changing the current row has the same effect as a choice by the user: the type is written
    // and one undo step is recorded.
    ui->typeList()->setCurrentRow(RowOf("Box"));
    EXPECT_EQ(helper->GetType(), 12);
    ASSERT_EQ(theHold.NumUndoEntries(), 1);
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"Control Helper Change"));
    // One undo has to bring back both the parameter and the highlighted row, so the list must
    // listen to the block and not only write to it.
    theHold.Undo();
    EXPECT_EQ(helper->GetType(), 9);
    EXPECT_EQ(CurrentTypeText(), QString("Sphere"));

    // A type set by code moves the list without a step of its own.
    theHold.ClearUndoBuffer();
    // Moving the row from code must not count as a choice. If the list wrote the type back, an
    // undo step would appear as it did for Box, and the count of 0 below would fail.
    helper->SetType(33);
    EXPECT_EQ(CurrentTypeText(), QString("Shoe"));
    EXPECT_EQ(theHold.NumUndoEntries(), 0);

    // A type that is no shape leaves the list where it was and disables the size widgets.
    helper->SetType(60);
    // No row carries 60, so the highlighted row is not proof of the current type: the list says
    // Shoe while the parameter holds 60.
    EXPECT_EQ(CurrentTypeText(), QString("Shoe"));
    EXPECT_FALSE((*ui)["size"]->isEnabled());
    EXPECT_FALSE((*ui)["uniform"]->isEnabled());
}

TEST_F(ControlHelperRollupTest, WidgetsFollowTheEnableTable)
{
    // The first two fields are the input and the rest the expected enabling. One flag can stand
    // for several widgets: lengthWidth covers both spinners, and size and warpAxis also cover
    // their labels.
    struct Case {
        int type;
        bool uniform;
        bool uni, size, lengthWidth, height, thickness, corner, steps, warpAmount, warpAxis;
    };
    // The two circle cases differ only in the uniform flag: with it on, size is enabled and length
    // and width are not; with it off, these swap. The uniform box stays enabled in both. Arrow
    // cannot choose, so its box is disabled while size stays enabled.
    const Case cases[] = {
        {5, true, true, true, false, false, false, false, true, true, false},    // Circle, uniform
        {5, false, true, false, true, false, false, false, true, true, false},   // Circle, not uniform
        {16, true, false, true, false, false, true, false, true, true, true},    // Arrow
        {11, false, true, false, true, false, false, true, true, true, true},    // Rectangle
        {4, false, true, false, true, true, true, false, false, false, false},   // Axis Tripod
        {23, true, false, true, false, false, false, false, true, false, false}, // Drop
        {37, true, false, true, false, false, false, false, false, false, false},// IKFK
        {0, true, false, false, false, false, false, false, false, false, false},// None
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + (c.uniform ? " uniform" : ""));
        // Each case sets both inputs, so nothing is left over from the case before. Between the
        // first two cases the type stays 5, so only the flag can cause the change.
        helper->pblock->SetValue(ch_uniform, 0, c.uniform ? 1 : 0);
        helper->SetType(c.type);
        EXPECT_EQ((*ui)["uniform"]->isEnabled(), c.uni);
        EXPECT_EQ((*ui)["size"]->isEnabled(), c.size);
        EXPECT_EQ((*ui)["lblSize"]->isEnabled(), c.size);
        EXPECT_EQ((*ui)["length"]->isEnabled(), c.lengthWidth);
        EXPECT_EQ((*ui)["width"]->isEnabled(), c.lengthWidth);
        EXPECT_EQ((*ui)["height"]->isEnabled(), c.height);
        EXPECT_EQ((*ui)["thickness"]->isEnabled(), c.thickness);
        EXPECT_EQ((*ui)["corner"]->isEnabled(), c.corner);
        EXPECT_EQ((*ui)["steps"]->isEnabled(), c.steps);
        EXPECT_EQ((*ui)["warp_amount"]->isEnabled(), c.warpAmount);
        EXPECT_EQ((*ui)["warpAxisY"]->isEnabled(), c.warpAxis);
        EXPECT_EQ((*ui)["lblWarpAxis"]->isEnabled(), c.warpAxis);
        // Never disabled.
        EXPECT_TRUE((*ui)["axisX"]->isEnabled());
        EXPECT_TRUE((*ui)["face_camera"]->isEnabled());
    }
    // Clicking the uniform box refreshes the enabling at once.
    helper->SetType(5);
    // The flag starts at 1 so that the click clears it; starting from 0, the same click would set
    // it and leave size enabled.
    helper->pblock->SetValue(ch_uniform, 0, 1);
    ui->Button("uniform")->click();
    EXPECT_EQ(helper->pblock->GetInt(ch_uniform), 0);
    EXPECT_TRUE((*ui)["length"]->isEnabled());
    EXPECT_FALSE((*ui)["size"]->isEnabled());
}

TEST_F(ControlHelperRollupTest, ResetGizmoIsOneUndoStep)
{
    // The gizmo has to be away from the identity first, or the reset would change nothing that
    // could be seen. The buffer is cleared next, so the single step counted below belongs to the
    // button.
    helper->SetGizmoPos(Point3(5, 6, 7));
    theHold.ClearUndoBuffer();
    ui->Button("btnResetGizmo")->click();
    EXPECT_TRUE(Near(helper->GetGizmoTM(), Matrix3(1)));
    ASSERT_EQ(theHold.NumUndoEntries(), 1);
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"Control Helper Change"));
    theHold.Undo();
    EXPECT_TRUE(Near(helper->GetGizmoPos(), Point3(5, 6, 7)));
}

TEST_F(ControlHelperRollupTest, SelectorRollupEnablesByActiveWireColourAndLevel)
{
    // The selector starts switched off. Everything that depends on it is disabled, while its own
    // check box stays enabled, as it is the way to switch it on.
    EXPECT_FALSE(helper->pblock->GetInt(ch_selector_active));
    for (const char* name : {"btn_selector_node", "btnSelectPolygons", "lblPolygonsSelected", "selector_use_wire_color",
                             "selector_sel_opacity", "selector_unsel_opacity", "selector_push_value",
                             "selector_color", "selector_ignore_backfacing"})
        EXPECT_FALSE((*sel)[name]->isEnabled()) << name;
    for (const char* name : {"selector_active", "lblNode"})
        EXPECT_TRUE((*sel)[name]->isEnabled()) << name;
    EXPECT_EQ(sel->Get<QLabel>("lblPolygonsSelected")->text(), QString("0 Polygons Selected"));
    EXPECT_EQ(sel->Button("btn_selector_node")->text(), QString("None"));

    sel->Button("selector_active")->click();
    EXPECT_EQ(helper->pblock->GetInt(ch_selector_active), 1);
    EXPECT_TRUE((*sel)["btnSelectPolygons"]->isEnabled());
    EXPECT_TRUE((*sel)["selector_push_value"]->isEnabled());
    EXPECT_FALSE((*sel)["selector_color"]->isEnabled()) << "the wire colour is used";
    EXPECT_FALSE((*sel)["selector_ignore_backfacing"]->isEnabled()) << "only at a sub-object level";
    // The click turns the wire colour off. The own colour needs both conditions: an active
    // selector and no wire colour.
    sel->Button("selector_use_wire_color")->click();
    EXPECT_TRUE((*sel)["selector_color"]->isEnabled());
    EXPECT_TRUE((*sel)["lblColor"]->isEnabled());

    INode* skin = MakeMeshNode(MakeGrid(2), Point3(), L"Skin");
    helper->pblock->SetValue(ch_selector_node, 0, skin);
    EXPECT_EQ(sel->Button("btn_selector_node")->text(), QString("Skin"));
    // One bit stands for one polygon. The label counts the bits that are set, here 0, 1 and 3, and
    // not the size of 4.
    BitArray three(4);
    three.Set(0);
    three.Set(1);
    three.Set(3);
    helper->SetSelectorFaceSel(three);
    EXPECT_EQ(sel->Get<QLabel>("lblPolygonsSelected")->text(), QString("3 Polygons Selected"));

    // The level is changed on the host and not in the rollup, so the rollup has to be told of
    // level changes to enable the box.
    ip()->SetSubObjectLevel(1);
    EXPECT_TRUE((*sel)["selector_ignore_backfacing"]->isEnabled());
}

TEST_F(ControlHelperRollupTest, SelectPolygonsFollowsTheLevelWithoutAnsweringIt)
{
    // The selector must be active first: the button is disabled otherwise, and Qt ignores click()
    // on a disabled button.
    helper->pblock->SetValue(ch_selector_active, 0, 1);
    sel->Button("btnSelectPolygons")->click();
    EXPECT_EQ(ip()->GetSubObjectLevel(), 2);
    // The helper keeps its own copy of the level. It must agree with the host after each change,
    // whichever side started it.
    EXPECT_EQ(helper->subObjectLevel, 2);
    EXPECT_TRUE(sel->Button("btnSelectPolygons")->isChecked());

    // Straight from Selector Polygon to Gizmo: the level stays at Gizmo.
    ip()->SetSubObjectLevel(1);
    // Leaving level 2 unchecks the button. If that were taken for a click, the rollup would ask
    // for level 0 and overrule the host; a level of 1 shows that it does not.
    EXPECT_EQ(ip()->GetSubObjectLevel(), 1);
    EXPECT_EQ(helper->subObjectLevel, 1);
    EXPECT_FALSE(sel->Button("btnSelectPolygons")->isChecked());

    // Back to Selector Polygon through the host, then out with the button.
    ip()->SetSubObjectLevel(2);
    EXPECT_TRUE(sel->Button("btnSelectPolygons")->isChecked());
    // The button is checked at this point, so the click means leaving: it goes to level 0, not
    // back to the Gizmo level used before.
    sel->Button("btnSelectPolygons")->click();
    EXPECT_EQ(ip()->GetSubObjectLevel(), 0);
    EXPECT_EQ(helper->subObjectLevel, 0);

    // Switching the selector off at Selector Polygon leaves the level.
    ip()->SetSubObjectLevel(2);
    sel->Button("selector_active")->click();
    EXPECT_EQ(helper->pblock->GetInt(ch_selector_active), 0);
    EXPECT_EQ(ip()->GetSubObjectLevel(), 0);
    EXPECT_EQ(helper->subObjectLevel, 0);
    EXPECT_FALSE(sel->Button("btnSelectPolygons")->isChecked());
}

TEST_F(ControlHelperRollupTest, SelectorColourSwatchWritesTheParameter)
{
    helper->pblock->SetValue(ch_selector_active, 0, 1);
    // With the wire colour off and the selector active, the swatch is enabled, as it is when a
    // user works with it.
    helper->pblock->SetValue(ch_selector_use_wire_color, 0, 0);
    helper->pblock->SetValue(ch_selector_color, 0, Point3(0, 0, 1));
    auto* swatch = sel->Get<OrvaneSDK::QOrvaneColorSwatch>("selector_color");
    EXPECT_EQ(swatch->value().b, 1.0f);
    theHold.ClearUndoBuffer();
    swatch->setValue(Color(0.0f, 1.0f, 0.0f));
    EXPECT_TRUE(Near(helper->pblock->GetPoint3(ch_selector_color), Point3(0, 1, 0)));
    // The swatch may record its change or not, but one change of colour must not spread over
    // several undo steps.
    EXPECT_LE(theHold.NumUndoEntries(), 1);
}

TEST_F(ControlHelperRollupTest, NodeButtonPicksTheSelectorNodeAsOneUndoStep)
{
    helper->pblock->SetValue(ch_selector_active, 0, 1);
    INode* first = MakeMeshNode(MakeGrid(2), Point3(), L"First");
    INode* skin = MakeMeshNode(MakeGrid(2), Point3(60, 0, 0), L"Skin");
    helper->pblock->SetValue(ch_selector_node, 0, first);
    BitArray chosen(4);
    chosen.Set(2);
    // The selection is written straight to the field, so it makes no undo step. It has to come
    // after the node is set, because a change of node empties it.
    helper->selectorFaceSel = chosen;
    theHold.ClearUndoBuffer();

    TopView view;
    // The pick works in a viewport, so the test supplies its own top view and makes it the active
    // one before clicking.
    core()->SetActiveViewExp(&view.vpt);
    QAbstractButton* button = sel->Button("btn_selector_node");
    EXPECT_EQ(button->text(), QString("First"));
    // The click only starts a pick mode. The node changes when that mode gets a hit, which the
    // test plays through by hand below.
    button->click();
    PickModeCallback* mode = core()->GetCurPickMode();
    ASSERT_NE(mode, nullptr);
    const IPoint2 edge = view.At(Point3(60, 10, 0));
    // Pick receives no mouse position, only the viewport, so HitTest must run first. The point
    // lies at x = 60, where Skin stands, away from First at the origin.
    ASSERT_TRUE(mode->HitTest(ip(), view.vpt.GetHWnd(), &view.vpt, edge, 0));
    ASSERT_TRUE(mode->Pick(ip(), &view.vpt));
    core()->ClearPickMode();
    // The view is a local of this test, so the host must let go of its address before the test
    // returns.
    core()->SetActiveViewExp(nullptr);

    EXPECT_EQ(helper->GetSelectorNode(), skin);
    EXPECT_EQ(button->text(), QString("Skin"));
    EXPECT_EQ(helper->selectorFaceSel.GetSize(), 0);
    // The new node and the emptied selection have to share one entry. A single undo then restores
    // the old node, its chosen polygon and the button's text.
    ASSERT_EQ(theHold.NumUndoEntries(), 1);
    theHold.Undo();
    EXPECT_EQ(helper->GetSelectorNode(), first);
    EXPECT_EQ(helper->selectorFaceSel, chosen);
    EXPECT_EQ(button->text(), QString("First"));
}
