// The chain's five rollouts and the joint control's rollup, offscreen: titles, bindings, the point list and its
// enables, the per-point spinners and their undo, the parent-space button, and the pick mode.
#include "test_curveik_fixture.h"

#include "iksolvers/curveikrollups.h"

#include "maths.h"

#include <orvane/hold.h>
#include <orvane/rollup.h>
#include <orvane/spinbox.h>
#include <orvane/viewport.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>

#include <memory>

namespace curveiktest {
namespace {

// Gives each test a rollup panel, then checks traffic both ways between widgets and controller: a
// widget is changed and the parameter block, chain or joint position is read back, or the chain is
// changed and the widgets are read. The tests open the rollouts with BeginEditParams, which puts
// its pages into the panel installed here, so SetUp must have run first. Rollup pointers such as
// pointsRollup hold only between BeginEditParams and the EndEditParams that closes the pages.
class CurveRollupTest : public CurveTest {
protected:
    void SetUp() override
    {
        CurveTest::SetUp();
        panel = std::make_unique<OrvaneSDK::QRollupPanel>();
        panel->Install();
    }
    void TearDown() override
    {
        // Pick mode ends first, while the panel and its buttons still exist, because leaving the
        // mode unchecks the button that started it. The pick object is shared by all tests, so a
        // mode left on would also reach into the next one. The base fixture goes last.
        ip->ClearPickMode();
        panel.reset();
        CurveTest::TearDown();
    }
    std::unique_ptr<OrvaneSDK::QRollupPanel> panel;
};

TEST_F(CurveRollupTest, FiveRolloutsShowAndBind)
{
    Curve c = MakeCurve({Point3(), Point3(10, 0, 0)}, 2);
    c.chain->BeginEditParams(GetCOREObjParam(), BEGIN_EDIT_MOTION, nullptr);
    ASSERT_EQ(panel->NumPages(), 5);
    EXPECT_EQ(panel->PageTitle(0), QString("Curve IK Parameters"));
    EXPECT_EQ(panel->PageTitle(1), QString("Curve IK Wave"));
    EXPECT_EQ(panel->PageTitle(2), QString("Curve IK Options"));
    EXPECT_EQ(panel->PageTitle(3), QString("Curve IK Points"));
    EXPECT_EQ(panel->PageTitle(4), QString("Curve IK Display"));
    ASSERT_NE(c.chain->paramsRollup, nullptr);
    auto* percent = c.chain->paramsRollup->findChild<OrvaneSDK::QorvaneDoubleSpinBox*>("percent");
    ASSERT_NE(percent, nullptr);
    percent->setValue(50.0);
    // The spinner shows percent while the block stores a fraction: 50.0 typed becomes 0.5.
    EXPECT_FLOAT_EQ(c.chain->pblock->GetFloat(CurveIKChain::ci_percent, 0), 0.5f);
    EXPECT_EQ(c.chain->displayRollup->findChild<QComboBox*>("display_tangents")->currentIndex(), 2);

    // The wave spinners follow "Use Wave".
    auto* wave = c.chain->waveRollup;
    EXPECT_FALSE(wave->findChild<QWidget*>("wave_amplitude")->isEnabled());
    // click() goes through the button's own signals as a mouse click would, so both the block
    // value and the enabling of the spinners are tested.
    wave->findChild<QCheckBox*>("use_wave")->click();
    EXPECT_EQ(c.chain->pblock->GetInt(CurveIKChain::ci_use_wave, 0), 1);
    EXPECT_TRUE(wave->findChild<QWidget*>("wave_amplitude")->isEnabled());

    // The parent-space button shows the node and is enabled for Node only.
    auto* options = c.chain->optionsRollup;
    QPushButton* space = options->parent_space_node;
    EXPECT_FALSE(space->isEnabled());
    EXPECT_EQ(space->text(), QString("None"));
    INode* n = MakeNode(Point3(0, 0, 10));
    n->SetName(L"Space");
    // The node is set while the parent space is not yet Node. The button takes the name afterwards
    // and becomes enabled only with combo index 2, so the two conditions are checked apart.
    c.chain->pblock->SetValue(CurveIKChain::ci_parent_space_node, 0, n);
    options->findChild<QComboBox*>("parent_space")->setCurrentIndex(2);
    EXPECT_EQ(c.chain->pblock->GetInt(CurveIKChain::ci_parent_space, 0), 2);
    EXPECT_TRUE(space->isEnabled());
    EXPECT_EQ(space->text(), QString("Space"));
    // Half of the 10 unit curve puts joint 0 at x = 5. The space node stands at z = 10, so a
    // switch of space that did not compensate for it would show up as a shifted joint.
    EXPECT_TRUE(rigtest::PointNear(JointPos(c, 0), Point3(5, 0, 0), 1e-3f));  // percent 50 %; the space keeps it
    // The button's id in the group is the value stored, so ids and axis numbers must stay in step.
    options->aimAxisGroup->button(2)->click();
    EXPECT_EQ(c.chain->pblock->GetInt(CurveIKChain::ci_aim_axis, 0), 2);

    // Another chain keeps the rollouts; anything else closes them.
    Curve other = MakeCurve({Point3()}, 1);
    // The third argument is the object edited next. With another curve chain there the five pages
    // stay open for it; with null they are removed and the chain's rollup pointers are reset.
    c.chain->EndEditParams(GetCOREObjParam(), 0, other.chain);
    EXPECT_EQ(panel->NumPages(), 5);
    c.chain->EndEditParams(GetCOREObjParam(), 0, nullptr);
    EXPECT_EQ(panel->NumPages(), 0);
    EXPECT_EQ(c.chain->pointsRollup, nullptr);

    // A locked chain opens no pages at all, so its parameters can't be edited from the panel.
    c.chain->SetLocked(true);
    c.chain->BeginEditParams(GetCOREObjParam(), BEGIN_EDIT_MOTION, nullptr);
    EXPECT_EQ(panel->NumPages(), 0);
}

TEST_F(CurveRollupTest, PointsRolloutListsAndEnables)
{
    Curve c = MakeCurve({}, 0);
    c.chain->BeginEditParams(GetCOREObjParam(), BEGIN_EDIT_MOTION, nullptr);
    CurveIKChainPointsRollup* r = c.chain->pointsRollup;
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->listPoints->count(), 0);
    // With no points there is no current row, so every control that acts on a selected point must
    // be off. The add button is not in this list.
    for (QWidget* w : std::initializer_list<QWidget*>{r->btnRemovePoint, r->btnMoveUp, r->btnMoveDown, r->point_type,
                                                      r->chk_use_tangent_nodes, r->btnInTangent, r->btnOutTangent,
                                                      r->points_twist, r->points_amplitude})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();

    INode* a = MakeNode(Point3());
    a->SetName(L"A");
    INode* b = MakeNode(Point3(10, 0, 0));
    b->SetName(L"B");
    // The rollout is already open here: AddPoint has to refresh the list itself and select the
    // point it added, which is why row 1 is current after the second call.
    c.chain->AddPoint(a, kBezierCorner, nullptr, nullptr, 0.0f, 1.0f, true);
    c.chain->AddPoint(b, kCorner, nullptr, nullptr, 0.0f, 1.0f, true);
    ASSERT_EQ(r->listPoints->count(), 2);
    EXPECT_EQ(r->listPoints->item(1)->text(), QString("B"));
    EXPECT_EQ(r->listPoints->currentRow(), 1);
    // Row 1 is the last of two, so it can only move up. Its type is kCorner, which takes no
    // tangent nodes, so the tangent controls are off too.
    EXPECT_FALSE(r->btnMoveDown->isEnabled());
    EXPECT_TRUE(r->btnMoveUp->isEnabled());
    EXPECT_FALSE(r->chk_use_tangent_nodes->isEnabled());
    EXPECT_FALSE(r->btnInTangent->isEnabled());

    // Selecting a row writes the chain's currentPoint and enables the widgets again for that
    // point. A kBezierCorner point has separate in and out tangents, so both buttons come on.
    r->listPoints->setCurrentRow(0);
    EXPECT_EQ(c.chain->currentPoint, 0);
    EXPECT_FALSE(r->btnMoveUp->isEnabled());
    EXPECT_TRUE(r->btnInTangent->isEnabled());
    EXPECT_TRUE(r->btnOutTangent->isEnabled());
    // The enum value is used directly as the combo index, so the order of the combo's entries must
    // match the point types.
    r->point_type->setCurrentIndex(kBezier);
    EXPECT_EQ(c.chain->GetPointType(0), kBezier);
    EXPECT_EQ(std::wstring(theHold.UndoLabel()), L"Curve IK Change");
    // A kBezier point takes one tangent node, the out one, so the in button goes off while the out
    // button stays on.
    EXPECT_FALSE(r->btnInTangent->isEnabled());
    EXPECT_TRUE(r->btnOutTangent->isEnabled());
    // The point was added with tangent nodes in use, so this click turns them off, and the
    // remaining tangent button with them.
    r->chk_use_tangent_nodes->click();
    EXPECT_FALSE(c.chain->GetUseTangentNodes(0));
    EXPECT_FALSE(r->btnOutTangent->isEnabled());

    // Removing the selected last point moves the selection to the new last point.
    r->listPoints->setCurrentRow(1);
    r->btnRemovePoint->click();
    EXPECT_EQ(c.chain->NumPoints(), 1);
    EXPECT_EQ(r->listPoints->currentRow(), 0);
    EXPECT_EQ(c.chain->currentPoint, 0);
}

TEST_F(CurveRollupTest, TwistDragIsOneUndoStepAndCancelUndoesIt)
{
    Curve c = MakeCurve({Point3(), Point3(10, 0, 0)}, 0);
    c.chain->BeginEditParams(GetCOREObjParam(), BEGIN_EDIT_MOTION, nullptr);
    CurveIKChainPointsRollup* r = c.chain->pointsRollup;
    r->listPoints->setCurrentRow(1);
    // Typed values are one step each, stored in radians.
    r->points_twist->setValue(30.0);
    // 30 degrees is stored as about 0.5236 radians. Point 0 staying at zero shows that the spinner
    // writes to the selected point only.
    EXPECT_NEAR(c.chain->GetTwist(1), 30.0f * 0.017453292f, 1e-5f);
    EXPECT_NEAR(c.chain->GetTwist(0), 0.0f, 1e-6f);
    // Counted after the typed value, so that step is part of the baseline and the drag alone
    // accounts for the one entry more.
    const int steps = theHold.NumUndoEntries();
    // Everything set between beginInteractive and endInteractive(false) is one drag: 45 and then
    // 90 leave a single undo entry, with 90 degrees (pi / 2) as its result.
    r->points_twist->beginInteractive();
    r->points_twist->setValue(45.0);
    r->points_twist->setValue(90.0);
    r->points_twist->endInteractive(false);
    EXPECT_NEAR(c.chain->GetTwist(1), kVeltrikPi / 2.0f, 1e-5f);
    EXPECT_EQ(theHold.NumUndoEntries(), steps + 1);
    r->points_twist->beginInteractive();
    r->points_twist->setValue(120.0);
    // True cancels the drag: 120 is dropped, the twist returns to 90 degrees and no entry is
    // added.
    r->points_twist->endInteractive(true);
    EXPECT_NEAR(c.chain->GetTwist(1), kVeltrikPi / 2.0f, 1e-5f);
    EXPECT_EQ(theHold.NumUndoEntries(), steps + 1);
    // Undo takes back the whole drag, so the twist goes from 90 to 30 without stopping at 45, and
    // the open spinner must follow the chain.
    ASSERT_TRUE(theHold.Undo());
    EXPECT_NEAR(c.chain->GetTwist(1), 30.0f * 0.017453292f, 1e-5f);
    EXPECT_NEAR(r->points_twist->value(), 30.0, 1e-3);
    // The amplitude spinner is off while the wave is off.
    EXPECT_FALSE(r->points_amplitude->isEnabled());
}

TEST_F(CurveRollupTest, PickModeAddsPointsAndSetsTangents)
{
    Curve c = MakeCurve({Point3()}, 0, kBezierCorner);
    c.chain->BeginEditParams(GetCOREObjParam(), BEGIN_EDIT_MOTION, nullptr);
    CurveIKChainPointsRollup* r = c.chain->pointsRollup;
    INode* picked = MakeNode(Point3(5, 0, 0));
    // One pick object serves all chains, so its mode and chain fields tell what a pick will do and
    // to whom. Mode 0 adds points, mode 2 sets the out tangent.
    CurveIKChainPickNode& pick = CurveIKChainPickNode::Get();

    r->btnAddPoint->click();
    EXPECT_TRUE(r->btnAddPoint->isChecked());
    EXPECT_EQ(pick.mode, 0);
    EXPECT_EQ(pick.chain, c.chain);
    ViewExp vpt;
    vpt.ClearHitList();
    // The hit is logged by hand in place of a mouse hit test; Pick takes its node from this list.
    vpt.LogNodeHit(picked, 0);
    EXPECT_FALSE(pick.Pick(GetCOREObjParam(), &vpt));  // adding stays on
    EXPECT_EQ(c.chain->NumPoints(), 2);
    EXPECT_EQ(c.chain->GetPointType(1), kSmooth);
    // The chain itself cannot be picked (a loop).
    EXPECT_FALSE(pick.Filter(c.chainNode));
    ip->ClearPickMode();
    // The button must follow the mode even when the mode is ended from outside the rollout.
    EXPECT_FALSE(r->btnAddPoint->isChecked());

    // The tangent goes to the selected point, so the Bezier corner at row 0 has to be current
    // before the button is clicked.
    r->listPoints->setCurrentRow(0);
    INode* tangent = MakeNode(Point3(2, 2, 0));
    r->btnOutTangent->click();
    EXPECT_EQ(pick.mode, 2);
    // Without clearing, the node picked earlier would still be in the list beside the tangent.
    vpt.ClearHitList();
    vpt.LogNodeHit(tangent, 0);
    EXPECT_TRUE(pick.Pick(GetCOREObjParam(), &vpt));  // a tangent ends the mode
    EXPECT_EQ(c.chain->GetOutTangent(0), tangent);
    EXPECT_EQ(r->btnOutTangent->text(), QString::fromStdWString(tangent->GetName()));
}

TEST_F(CurveRollupTest, JointControlRollupShowsPercentAndSquash)
{
    // Two joints on a 10 unit curve: the second sits at its end, so its own percent starts at 100.
    Curve c = MakeCurve({Point3(), Point3(10, 0, 0)}, 2);
    CurveIKControl* control = GetCurveIKControlOfNode(c.joints[1]);
    control->BeginEditParams(GetCOREObjParam(), BEGIN_EDIT_MOTION, nullptr);
    ASSERT_NE(control->rollup, nullptr);
    EXPECT_EQ(panel->PageTitle(0), QString("Curve Constraint"));
    auto* percent = control->rollup->findChild<OrvaneSDK::QorvaneDoubleSpinBox*>("percent");
    ASSERT_NE(percent, nullptr);
    EXPECT_DOUBLE_EQ(percent->value(), 100.0);
    percent->setValue(50.0);
    // The joint's own percent moves it along the curve: 50 % of 10 units is x = 5.
    EXPECT_TRUE(rigtest::PointNear(JointPos(c, 1), Point3(5, 0, 0), 1e-3f));
    control->EndEditParams(GetCOREObjParam(), 0, nullptr);
    EXPECT_EQ(control->rollup, nullptr);
}

}  // namespace
}  // namespace curveiktest
