// The rig transform controller's rollups in the Motion panel, opened offscreen.
#include "rig_fixture.h"

#include "controllers/rigcontrol.h"
#include "controllers/rigcontrolrollups.h"

#include <orvane/euler.h>
#include <orvane/rollup.h>
#include <orvane/spinbox.h>

#include <QCheckBox>
#include <QPushButton>
#include <QToolButton>

#include <cmath>

using namespace rigtest;

namespace {

// Radians per degree, so 90 * kDeg is about 1.5708; multiplying turns degrees into radians and
// dividing turns them back.
constexpr float kDeg = 0.017453292f;

// Looks a widget up by its Qt object name among all descendants of w. The default type suits the
// numeric fields, so only buttons, check boxes and the SDK spin box need T spelled out. A null
// form or an unknown name records a test failure and still returns null; an ASSERT is not possible
// here because the function returns a value.
template <class T = QDoubleSpinBox>
T* Child(QWidget* w, const char* name)
{
    T* c = w ? w->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    EXPECT_NE(c, nullptr) << name;
    return c;
}

class RigControlRollupTest : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        // The index is static and outlives every controller, so it is reset before and after each
        // test; otherwise one that clicks the rotation button would change which sub-controller
        // the next one opens.
        RigControl::editedSubIndex = 0;
        panel = new OrvaneSDK::QRollupPanel;
        panel->Install();
        node = MakePointNode(L"Ctrl");
        rc = new RigControl(FALSE);
        node->SetTMController(rc);
        ip->SelectNode(node);
        // Drops whatever the setup recorded, so tests that count undo entries start from zero.
        theHold.ClearUndoBuffer();
    }
    void TearDown() override
    {
        // A test may end with the rollups still open. They are closed while the panel they sit in
        // still exists, hence before the delete below.
        if (rc->ip)
            rc->EndEditParams(rc->ip, END_EDIT_REMOVEUI, nullptr);
        delete panel;
        RigControl::editedSubIndex = 0;
        SceneTest::TearDown();
    }

    void Open(RigControl* c) { c->BeginEditParams(GetCOREObjParam(), BEGIN_EDIT_MOTION, nullptr); }

    QStringList Titles() const
    {
        QStringList t;
        for (int i = 0; i < panel->NumPages(); ++i)
            t << panel->PageTitle(i);
        return t;
    }

    // Takes degrees, converts them to a quaternion in XYZ order and writes it to the rotation
    // controller at time 0, bypassing the rollup fields.
    void SetEuler(float x, float y, float z)
    {
        const float a[3] = {x * kDeg, y * kDeg, z * kDeg};
        Quat q;
        EulerToQuat(a, q, EULERTYPE_XYZ);
        rc->rotation->SetValue(0, &q, TRUE, CTRL_ABSOLUTE);
    }

    // Reads the angles back from the controller rather than from the fields, so a check fails if a
    // field changed without its value reaching the controller.
    Point3 EulerDegrees()
    {
        Quat q;
        Interval iv = FOREVER;
        rc->rotation->GetValue(0, &q, iv, CTRL_ABSOLUTE);
        float a[3];
        QuatToEuler(q, a, EULERTYPE_XYZ);
        return Point3(a[0], a[1], a[2]) / kDeg;
    }

    OrvaneSDK::QRollupPanel* panel = nullptr;
    INode* node = nullptr;
    RigControl* rc = nullptr;
};

TEST_F(RigControlRollupTest, OpeningShowsThreeRollupsAndTheChosenSubController)
{
    Open(rc);
    const QStringList titles = Titles();
    EXPECT_TRUE(titles.contains("Transform"));
    EXPECT_TRUE(titles.contains("Offset Transform"));
    EXPECT_TRUE(titles.contains("Rig Transform"));
    ASSERT_NE(rc->transformRollup, nullptr);
    ASSERT_NE(rc->offsetRollup, nullptr);
    ASSERT_NE(rc->rigRollup, nullptr);
    // Mode() tells the two rollups apart: false for the transform, true for the offset.
    EXPECT_FALSE(rc->transformRollup->Mode());
    EXPECT_TRUE(rc->offsetRollup->Mode());
    EXPECT_EQ(rc->editedSub, rc->position);
    QWidget* form = rc->rigRollup;
    EXPECT_TRUE(Child<QToolButton>(form, "btnPosition")->isChecked());
    EXPECT_FALSE(Child<QToolButton>(form, "btnRotation")->isChecked());

    Child<QToolButton>(form, "btnRotation")->click();
    // Position is index 0 and rotation index 1. The click changes the static index as well as this
    // controller's editedSub.
    EXPECT_EQ(RigControl::editedSubIndex, 1);
    EXPECT_EQ(rc->editedSub, rc->rotation);
    EXPECT_TRUE(Child<QToolButton>(form, "btnRotation")->isChecked());
    EXPECT_FALSE(Child<QToolButton>(form, "btnPosition")->isChecked());

    // The next rig control opened shows its rotation controller's rollups too.
    rc->EndEditParams(rc->ip, END_EDIT_REMOVEUI, nullptr);
    EXPECT_EQ(rc->rigRollup, nullptr);
    EXPECT_EQ(rc->editedSub, nullptr);
    EXPECT_EQ(panel->NumPages(), 0);
    auto* other = new RigControl(FALSE);
    MakePointNode(L"Other")->SetTMController(other);
    Open(other);
    // Nobody clicked on this controller: it starts at rotation because the static index is still
    // 1.
    EXPECT_EQ(other->editedSub, other->rotation);
    EXPECT_TRUE(Child<QToolButton>(other->rigRollup, "btnRotation")->isChecked());
    // TearDown closes only rc, so any other controller opened by a test has to be closed by that
    // test.
    other->EndEditParams(other->ip, END_EDIT_REMOVEUI, nullptr);
}

TEST_F(RigControlRollupTest, ReplacedSubControllerTakesItsRollupsAlong)
{
    Open(rc);
    Control* before = rc->position;
    EXPECT_EQ(rc->editedSub, before);
    // The hold makes the replacement undoable, which the Undo below relies on.
    theHold.Begin();
    Control* replacement = NewDefaultPositionController();
    ASSERT_TRUE(rc->SetPositionController(replacement));
    theHold.Accept(L"Assign");
    EXPECT_EQ(rc->editedSub, replacement);

    // Undo puts the old controller back behind the rollups' back; the replacement goes.
    ip->Undo();
    theHold.ClearUndoBuffer();  // nothing holds the replacement any more
    // Runs the pending deletions now, so that EndEditParams below has to cope with a replacement
    // that is already gone. Clearing the undo buffer must come first, since its entry still refers
    // to the replacement.
    OrvaneSDK::FlushDeferredDeletions();
    EXPECT_EQ(rc->position, before);
    rc->EndEditParams(rc->ip, END_EDIT_REMOVEUI, nullptr);
    EXPECT_EQ(rc->editedSub, nullptr);
    EXPECT_EQ(panel->NumPages(), 0);
}

TEST_F(RigControlRollupTest, LockedControllerOpensNothing)
{
    rc->SetLocked(true);
    Open(rc);
    EXPECT_EQ(panel->NumPages(), 0);
    EXPECT_EQ(rc->ip, nullptr);
    // Unlocked again, so that only the BEGIN_EDIT_CREATE flag can be the reason nothing opens.
    rc->SetLocked(false);
    rc->BeginEditParams(GetCOREObjParam(), BEGIN_EDIT_CREATE, nullptr);  // not the Motion panel
    EXPECT_EQ(panel->NumPages(), 0);
}

TEST_F(RigControlRollupTest, FieldsShowDegreesAndPercent)
{
    // Rotation and offset are set before opening, so the first checks cover the initial fill of
    // the fields; the second SetEuler covers updates while open.
    SetEuler(0.0f, 0.0f, 90.0f);
    Matrix3 off = ScaleMatrix(Point3(2.0f, 2.0f, 2.0f));
    off.SetTrans(Point3(1.0f, 2.0f, 3.0f));
    rc->SetOffsetTM(off);
    Open(rc);
    QWidget* t = rc->transformRollup;
    EXPECT_NEAR(Child(t, "rotZ")->value(), 90.0, 1e-3);
    EXPECT_NEAR(Child(t, "scaleX")->value(), 100.0, 1e-3);
    QWidget* o = rc->offsetRollup;
    // Scale is shown in percent: the factor 2 reads 200, while the untouched transform scale of 1
    // reads 100.
    for (const char* name : {"scaleX", "scaleY", "scaleZ"})
        EXPECT_NEAR(Child(o, name)->value(), 200.0, 1e-3);
    EXPECT_NEAR(Child(o, "posZ")->value(), 3.0, 1e-4);
    EXPECT_DOUBLE_EQ(Child(t, "posX")->minimum(), -999999999.0);
    EXPECT_DOUBLE_EQ(Child(t, "posX")->singleStep(), 0.1);

    // The rollup follows changes of the controller.
    SetEuler(0.0f, 0.0f, 45.0f);
    EXPECT_NEAR(Child(t, "rotZ")->value(), 45.0, 1e-3);
}

TEST_F(RigControlRollupTest, TypedAngleIsOneUndoStepKeepingTheOtherAngles)
{
    SetEuler(10.0f, 20.0f, 30.0f);
    Open(rc);
    theHold.ClearUndoBuffer();
    // Setting one angle has to rebuild the whole rotation from three: (10, 20, 30) becomes (10,
    // 45, 30). The tolerance of 0.01 degrees allows for the trip through a quaternion in floats.
    Child(rc->transformRollup, "rotY")->setValue(45.0);
    EXPECT_TRUE(PointNear(EulerDegrees(), Point3(10.0f, 45.0f, 30.0f), 1e-2f));
    ASSERT_EQ(theHold.NumUndoEntries(), 1);
    EXPECT_EQ(theHold.UndoLabel(), L"Parameter Change");
    ip->Undo();
    EXPECT_TRUE(PointNear(EulerDegrees(), Point3(10.0f, 20.0f, 30.0f), 1e-2f));
    EXPECT_NEAR(Child(rc->transformRollup, "rotY")->value(), 20.0, 1e-2);

    // A zero scale is taken as it is.
    Child(rc->transformRollup, "scaleX")->setValue(0.0);
    ScaleValue sv;
    Interval iv = FOREVER;
    rc->scale->GetValue(0, &sv, iv, CTRL_ABSOLUTE);
    EXPECT_FLOAT_EQ(sv.s.x, 0.0f);
    EXPECT_FLOAT_EQ(sv.s.y, 1.0f);
}

TEST_F(RigControlRollupTest, SpinnerDragIsOneStepAndACancelledDragLeavesNone)
{
    Open(rc);
    theHold.ClearUndoBuffer();
    auto* posX = Child<OrvaneSDK::QorvaneDoubleSpinBox>(rc->transformRollup, "posX");
    // Begin and end bracket a drag. The three values in between collapse into one undo entry
    // holding the last, 3, and HoldLevel 0 shows that no hold was left open.
    posX->beginInteractive();
    posX->setValue(1.0);
    posX->setValue(2.0);
    posX->setValue(3.0);
    posX->endInteractive(false);
    Point3 p;
    Interval iv = FOREVER;
    rc->position->GetValue(0, &p, iv, CTRL_ABSOLUTE);
    EXPECT_FLOAT_EQ(p.x, 3.0f);
    EXPECT_EQ(theHold.NumUndoEntries(), 1);
    EXPECT_EQ(theHold.HoldLevel(), 0);

    posX->beginInteractive();
    posX->setValue(7.0);
    // True cancels the drag: the 7 is discarded, controller and field both return to 3, and the
    // count stays at the one entry of the first drag.
    posX->endInteractive(true);
    rc->position->GetValue(0, &p, iv, CTRL_ABSOLUTE);
    EXPECT_FLOAT_EQ(p.x, 3.0f);
    EXPECT_EQ(theHold.NumUndoEntries(), 1);
    EXPECT_EQ(theHold.HoldLevel(), 0);
    EXPECT_NEAR(posX->value(), 3.0, 1e-6);
}

TEST_F(RigControlRollupTest, FigureModeButtonSwitchesTheRigAsOneStep)
{
    INode* hand = MakePointNode(L"Hand");
    // The hand is a child with its own rig controller, so the click on the parent must reach down
    // the hierarchy, and a single undo must restore both.
    node->AttachChild(hand, FALSE);
    auto* handRc = new RigControl(FALSE);
    hand->SetTMController(handRc);
    Open(rc);
    theHold.ClearUndoBuffer();
    // Zeroed just before the click, so redraws caused by the setup cannot satisfy the check below.
    ip->ResetRedrawCounts();
    Child<QPushButton>(rc->rigRollup, "btnFigureMode")->click();
    EXPECT_TRUE(rc->GetFigureMode());
    EXPECT_TRUE(handRc->GetFigureMode());
    ASSERT_EQ(theHold.NumUndoEntries(), 1);
    EXPECT_EQ(theHold.UndoLabel(), L"Parameter Change");
    EXPECT_GE(ip->RedrawCount(REDRAW_NORMAL), 1);
    ip->Undo();
    EXPECT_FALSE(rc->GetFigureMode());
    EXPECT_FALSE(handRc->GetFigureMode());
    EXPECT_FALSE(Child<QPushButton>(rc->rigRollup, "btnFigureMode")->isChecked());
}

TEST_F(RigControlRollupTest, OptionCheckBoxesAreBoundToTheBlock)
{
    Open(rc);
    QWidget* form = rc->rigRollup;
    EXPECT_TRUE(Child<QCheckBox>(form, "independent_offset")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(form, "connect_mirror_offset")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(form, "straight_scale")->isChecked());
    // The binding is tested both ways: this click must write the parameter block, and the later
    // SetValue on the block must update its check box.
    Child<QCheckBox>(form, "straight_scale")->click();
    EXPECT_EQ(rc->pblock->GetInt(RigControl::rc_straight_scale), 1);
    rc->pblock->SetValue(RigControl::rc_independent_offset, 0, 0);
    EXPECT_FALSE(Child<QCheckBox>(form, "independent_offset")->isChecked());
}

TEST_F(RigControlRollupTest, OffsetFieldsReachTheMirrorPartner)
{
    INode* partnerNode = MakePointNode(L"l_hand");
    auto* partner = new RigControl(FALSE);
    partnerNode->SetTMController(partner);
    IParamBlock2* mod = AddAnimMod(node, L"r_hand", partnerNode);
    mod->SetValue(5, 0, 1);  // use_mirror_pos
    mod->SetValue(3, 0, 0);  // on x
    Open(rc);
    // Mirroring on x negates that component, so 4 here gives -4 on the partner.
    Child(rc->offsetRollup, "posX")->setValue(4.0);
    EXPECT_TRUE(PointNear(rc->GetOffsetPos(), Point3(4.0f, 0.0f, 0.0f)));
    EXPECT_TRUE(PointNear(partner->GetOffsetPos(), Point3(-4.0f, 0.0f, 0.0f)));
    EXPECT_EQ(theHold.UndoLabel(), L"Parameter Change");
}

TEST_F(RigControlRollupTest, RollupsOutlivingTheirOwnerIgnoreUserActions)
{
    auto* loose = new RigControl(FALSE);
    auto* rig = new RigControlRollup(loose);
    auto* transform = new RigControlTransformRollup(loose, false);
    // The rollups are built directly instead of through BeginEditParams, so the controller's
    // pointers to them are set by hand.
    loose->rigRollup = rig;
    loose->transformRollup = transform;
    loose->DeleteThis();
    EXPECT_EQ(rig->Owner(), nullptr);
    Child<QPushButton>(rig, "btnFigureMode")->click();
    Child(transform, "posX")->setValue(5.0);
    EXPECT_EQ(theHold.NumUndoEntries(), 0);
    // These rollups were never handed to a panel and survive DeleteThis, so the test frees them
    // itself.
    delete rig;
    delete transform;
}

}  // namespace
