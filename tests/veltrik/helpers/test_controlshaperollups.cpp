// The rollups "Control Shape Params" and "Selector" of the control shape in the command panel, offscreen: the
// sorted type list, type changes as undo steps, the enable table, the spline steps as one undo step per typed value
// or drag, the gizmo reset, and the selector's enabling, polygon count and level button.
#include "controlshape_fixture.h"

#include "helpers/controlshaperollups.h"
#include "helpers/shapecatalog.h"

#include <orvane/colorswatch.h>
#include <orvane/qtwidgets.h>
#include <orvane/spinbox.h>

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

using namespace cstest;

namespace {

// Each test starts with one control shape under edit in an installed panel, so both rollups are
// open, and with an empty undo buffer, so a count of undo entries starts from zero.
class ControlShapeRollupTest : public Fixture {
protected:
    // A failed ASSERT in here makes the test framework skip the test body but still run TearDown,
    // so the members start as null and TearDown has to cope with a half-finished set-up.
    void SetUp() override
    {
        Fixture::SetUp();
        panel = new OrvaneSDK::QRollupPanel;
        // The panel has to be in place before BeginEditParams, since the rollups open during that
        // call and the tests then look for them as pages of this panel.
        panel->Install();
        shape = MakeShape(&node, L"Ctrl");
        core()->SetCurEditObject(shape);
        shape->BeginEditParams(ip(), 0);
        ASSERT_NE(shape->rollup, nullptr);
        ASSERT_NE(shape->selectorRollup, nullptr);
        theHold.ClearUndoBuffer();
    }
    void TearDown() override
    {
        // BothRollupsOpenOnTheHelperFormsAndCloseWithTheEdit ends the edit itself, so the edit is
        // ended here only while the shape still holds an interface.
        if (shape && shape->ip)
            shape->EndEditParams(ip(), 0);
        // The panel goes after the edit has ended, so the rollups are closed while their panel
        // still exists, and before the base fixture takes the scene down.
        delete panel;
        Fixture::TearDown();
    }

    // Looks a widget up by its object name in the parameter rollup. A missing name is reported but
    // does not stop the test, and the callers use the pointer at once, so pass only names that the
    // form has.
    template <class T = QWidget>
    T* Main(const char* name)
    {
        T* w = shape->rollup->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    template <class T = QWidget>
    T* Sel(const char* name)
    {
        T* w = shape->selectorRollup->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QListWidget* List() { return Main<QListWidget>("typeList"); }
    // Finds a row by its exact text, or -1. The tests need this because the list is sorted by
    // name, so a row number is not a type number.
    int RowOf(const QString& name)
    {
        for (int i = 0; i < List()->count(); ++i)
            if (List()->item(i)->text() == name)
                return i;
        return -1;
    }
    OrvaneSDK::QorvaneSpinBox* Steps() { return Main<OrvaneSDK::QorvaneSpinBox>("steps"); }

    OrvaneSDK::QRollupPanel* panel = nullptr;
    ControlShape* shape = nullptr;
    INode* node = nullptr;
};

}  // namespace

TEST_F(ControlShapeRollupTest, BothRollupsOpenOnTheHelperFormsAndCloseWithTheEdit)
{
    ASSERT_EQ(panel->NumPages(), 2);
    EXPECT_EQ(panel->PageTitle(0), QString("Control Shape Params"));
    EXPECT_EQ(panel->PageTitle(1), QString("Selector"));
    EXPECT_EQ(shape->rollup->objectName(), QString("ControlHelperRollout"));
    EXPECT_EQ(shape->selectorRollup->objectName(), QString("ControlHelperSelectorRollout"));
    // Grabbing paints the whole form into a pixmap, which exercises the drawing without a window
    // on the screen.
    EXPECT_FALSE(shape->rollup->grab().isNull());
    EXPECT_FALSE(shape->selectorRollup->grab().isNull());
    // isHidden asks whether the widget itself was hidden. isVisible would be no use here, as it is
    // also false for a widget whose parent has not been shown.
    for (const char* hidden : {"constant_screen_size", "face_camera", "draw_on_top"})
        EXPECT_TRUE(Main(hidden)->isHidden()) << hidden;
    EXPECT_EQ(Steps()->maximum(), 100);
    EXPECT_EQ(Steps()->value(), 6);
    // The modes are static members, shared by all control shapes, and exist for the length of an
    // edit: set here, and the move mode is null again after EndEditParams.
    EXPECT_NE(ControlShape::modes.move, nullptr);
    EXPECT_NE(ControlShape::modes.select, nullptr);

    shape->EndEditParams(ip(), 0);
    EXPECT_EQ(panel->NumPages(), 0);
    EXPECT_EQ(shape->rollup, nullptr);
    EXPECT_EQ(shape->selectorRollup, nullptr);
    EXPECT_EQ(ControlShape::modes.move, nullptr);
}

TEST_F(ControlShapeRollupTest, TypeListIsSortedAndEditsTheTypeAsOneStep)
{
    ASSERT_EQ(List()->count(), 43);
    EXPECT_EQ(List()->item(0)->text(), QString("Arrow"));
    EXPECT_EQ(List()->item(42)->text(), QString("Triangle"));
    // The neighbours prove the sorting in the middle of the list, and the user role proves the
    // mapping: the row carries type number 37 as data, whatever its place among the names.
    const int ikfk = RowOf("IKFK");
    EXPECT_EQ(RowOf("Hand") + 1, ikfk);
    EXPECT_EQ(RowOf("Lips") - 1, ikfk);
    EXPECT_EQ(List()->item(ikfk)->data(Qt::UserRole).toInt(), 37);
    EXPECT_EQ(List()->currentItem()->text(), QString("Sphere"));

    List()->setCurrentRow(RowOf("Star"));
    EXPECT_EQ(shape->GetType(), static_cast<int>(ControlShapeType::Star));
    EXPECT_EQ(theHold.NumUndoEntries(), 1);
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"Control Shape Change"));
    // Choosing the current type again makes no step.
    List()->setCurrentRow(RowOf("Gear"));
    theHold.ClearUndoBuffer();
    // The handler is called directly because the list sends no change signal when its current row
    // stays the same, so setCurrentRow would not reach it.
    shape->rollup->OnTypeSelectionChanged();
    EXPECT_EQ(theHold.NumUndoEntries(), 0);

    // A type set from code moves the list without a step and redraws the views.
    core()->ResetRedrawCounts();
    shape->SetType(static_cast<int>(ControlShapeType::Cone));
    EXPECT_EQ(List()->currentItem()->text(), QString("Cone"));
    EXPECT_EQ(theHold.NumUndoEntries(), 0);
    EXPECT_GE(core()->RedrawCount(REDRAW_NORMAL), 1);
    theHold.Undo();
}

TEST_F(ControlShapeRollupTest, EnablesFollowTheTypeAndUniform)
{
    struct Case {
        ControlShapeType type;
        bool uniform;
        std::vector<const char*> on;
        std::vector<const char*> off;
    };
    // The two Circle rows show the switch: uniform enables size and disables length, non-uniform
    // does the reverse. Arrow and Hand have no such choice, so size stays on and the uniform box
    // itself is off, even with the flag at false.
    const Case cases[] = {
        {ControlShapeType::None, true, {"steps", "lblSteps"}, {"uniform", "size", "length", "thickness", "warp_amount"}},
        {ControlShapeType::Circle, true, {"uniform", "size", "warp_amount"}, {"length", "width", "height", "corner"}},
        {ControlShapeType::Circle, false, {"length", "width", "lblWidth"}, {"size", "height", "thickness"}},
        {ControlShapeType::Box, false, {"height", "warpAxisX", "warp_amount"}, {"size", "corner", "thickness"}},
        {ControlShapeType::Rectangle, true, {"corner", "lblCorner", "warpAxisZ"}, {"height", "thickness"}},
        {ControlShapeType::Arrow, false, {"size", "thickness", "warpAxisY"}, {"uniform", "length", "corner"}},
        {ControlShapeType::Hand, true, {"size", "steps"}, {"uniform", "thickness", "warp_amount", "lblWarpAxis"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        shape->pblock->SetValue(cs_uniform, 0, c.uniform ? 1 : 0);
        shape->SetType(static_cast<int>(c.type));
        for (const char* name : c.on)
            EXPECT_TRUE(Main(name)->isEnabled()) << name;
        for (const char* name : c.off)
            EXPECT_FALSE(Main(name)->isEnabled()) << name;
        EXPECT_TRUE(Main("axisX")->isEnabled());
    }
}

TEST_F(ControlShapeRollupTest, StepsAreOneUndoStepPerTypedValueOrDrag)
{
    Steps()->setValue(3);
    // The number of steps can be read in two places, the spline shape and the parameter block.
    // Both are compared after the change and again after the undo, since an undo that restored
    // just one would leave them apart.
    EXPECT_EQ(shape->GetInterpSteps(0), 3);
    EXPECT_EQ(shape->pblock->GetInt(cs_steps), 3);
    EXPECT_EQ(theHold.NumUndoEntries(), 1);
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"Control Shape Change"));
    Steps()->setValue(4);
    EXPECT_EQ(theHold.NumUndoEntries(), 2);
    // Undo takes back the 4 alone and lands on 3, not on the starting 6, so the two typed values
    // were separate entries.
    theHold.Undo();
    EXPECT_EQ(shape->GetInterpSteps(0), 3);
    EXPECT_EQ(shape->pblock->GetInt(cs_steps), 3);

    theHold.ClearUndoBuffer();
    // Between beginInteractive and endInteractive the values 8 and 9 belong to one drag. Passing
    // false keeps the result as a single entry, and no hold may stay open afterwards.
    Steps()->beginInteractive();
    Steps()->setValue(8);
    Steps()->setValue(9);
    Steps()->endInteractive(false);
    EXPECT_EQ(shape->GetInterpSteps(0), 9);
    EXPECT_EQ(theHold.NumUndoEntries(), 1);
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"Control Shape Change"));
    EXPECT_FALSE(theHold.Holding());

    // This drag starts from 9 and is cancelled by passing true: 12 is dropped from both shape and
    // box, and the one entry counted below is still that of the drag before.
    Steps()->beginInteractive();
    Steps()->setValue(12);
    Steps()->endInteractive(true);
    EXPECT_EQ(shape->GetInterpSteps(0), 9) << "a cancelled drag leaves the old steps";
    EXPECT_EQ(Steps()->value(), 9);
    EXPECT_EQ(theHold.NumUndoEntries(), 1);
    EXPECT_FALSE(theHold.Holding());

    // Steps set by code show in the box.
    shape->SetSteps(0, 2);
    shape->rollup->UpdateUI(0);
    EXPECT_EQ(Steps()->value(), 2);
}

TEST_F(ControlShapeRollupTest, ResetGizmoIsOneStep)
{
    shape->SetGizmoTM(TransMatrix(Point3(3, 4, 5)));
    // Placing the gizmo is preparation, so it is cleared from the buffer. The Undo below then
    // reverts the reset alone and must bring back the position (3, 4, 5).
    theHold.ClearUndoBuffer();
    Main<QPushButton>("btnResetGizmo")->click();
    EXPECT_TRUE(Near(shape->GetGizmoTM(), Matrix3(1)));
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"Control Shape Change"));
    theHold.Undo();
    EXPECT_TRUE(Near(shape->GetGizmoPos(), Point3(3, 4, 5)));
}

TEST_F(ControlShapeRollupTest, SelectorEnablesCountAndLevelButton)
{
    EXPECT_FALSE(Sel("btn_selector_node")->isEnabled());
    EXPECT_FALSE(Sel("selector_push_value")->isEnabled());
    EXPECT_TRUE(Sel("selector_active")->isEnabled());
    EXPECT_TRUE(Sel("lblNode")->isEnabled());
    EXPECT_EQ(Sel<QPushButton>("btn_selector_node")->text(), QString("None"));

    INode* skin = MakeMeshNode(MakeGrid(2), Point3(), L"Skin");
    // The parameter is set directly in the block, not through the check box, so the rollup has to
    // follow changes that come from elsewhere.
    shape->pblock->SetValue(cs_selector_active, 0, 1);
    EXPECT_TRUE(Sel("btn_selector_node")->isEnabled());
    EXPECT_FALSE(Sel("selector_color")->isEnabled()) << "the wire colour is used";
    EXPECT_FALSE(Sel("selector_ignore_backfacing")->isEnabled()) << "only at a sub-object level";
    shape->pblock->SetValue(cs_selector_use_wire_color, 0, 0);
    EXPECT_TRUE(Sel("selector_color")->isEnabled());

    BitArray bits(4);
    bits.Set(1);
    // The label counts the set bits, here one of four, even before a node is picked. Picking one
    // below must bring the count back to 0.
    shape->SetSelectorFaceSel(bits);
    EXPECT_EQ(Sel<QLabel>("lblPolygonsSelected")->text(), QString("1 Polygons Selected"));
    shape->pblock->SetValue(cs_selector_node, 0, skin);
    EXPECT_EQ(Sel<QPushButton>("btn_selector_node")->text(), QString("Skin"));
    EXPECT_EQ(Sel<QLabel>("lblPolygonsSelected")->text(), QString("0 Polygons Selected"));

    Sel<QPushButton>("btnSelectPolygons")->click();
    // The button's level has to agree in the core, in the shape and in the button's checked state,
    // and the backfacing option becomes available with it.
    EXPECT_EQ(core()->GetSubObjectLevel(), 2);
    EXPECT_EQ(shape->subObjectLevel, 2);
    EXPECT_TRUE(Sel<QPushButton>("btnSelectPolygons")->isChecked());
    EXPECT_TRUE(Sel("selector_ignore_backfacing")->isEnabled());
    // Switching the selector off leaves the polygon level.
    shape->pblock->SetValue(cs_selector_active, 0, 0);
    EXPECT_EQ(core()->GetSubObjectLevel(), 0);
    EXPECT_FALSE(Sel<QPushButton>("btnSelectPolygons")->isChecked());
}

TEST_F(ControlShapeRollupTest, DescriptorMakesNoRollupForOtherMapsOrBlocks)
{
    MSTR title;
    // First a valid shape with map 2, then map 0 without a shape: either one alone is enough to
    // get no rollup.
    EXPECT_EQ(CreateControlShapeRollup(shape, shape->pblock, 2, title), nullptr);
    EXPECT_EQ(CreateControlShapeRollup(nullptr, shape->pblock, 0, title), nullptr);
    const ControlShapeRollupEnables none = GetControlShapeRollupEnables(0, true);
    EXPECT_FALSE(none.size || none.uniform || none.thickness);
    // Type 77 lies beyond the 43 listed types and must give disabled fields.
    const ControlShapeRollupEnables outside = GetControlShapeRollupEnables(77, true);
    EXPECT_FALSE(outside.size);
}
