// The RotationXYZ rollup in the command panel: one rollup handed from controller to controller, the axis buttons
// choosing which track's interface shows, the order combo as one undo step.
#include "euler_fixture.h"

#include "controllers/rotationxyz.h"
#include "controllers/rotationxyzrollup.h"
#include "controllers/staticfloat.h"

#include <orvane/euler.h>
#include <orvane/qtwidgets.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>

using namespace eulertest;

namespace {

class RotationXYZRollupTest : public Fixture {
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        panel = new OrvaneSDK::QRollupPanel;
        panel->Install();
        RotationXYZ::curAxis = 0;
    }
    void TearDown() override
    {
        delete panel;
        if (RotationXYZ::openRollup)
            delete RotationXYZ::openRollup;
        Fixture::TearDown();
    }

    // A RotationXYZ whose tracks are static floats, so that the track interface shown is a page of the panel.
    RotationXYZ* NewRot()
    {
        auto* r = Make<RotationXYZ>(CTRL_ROTATION_CLASS_ID, ROTATIONXYZ_CLASS_ID);
        for (int i = 0; i < 3; ++i) {
            auto* f = static_cast<StaticFloat*>(
                ClassDirectory::GetInstance().CreateInstance(CTRL_FLOAT_CLASS_ID, STATICFLOAT_CLASS_ID, FALSE));
            f->SetStaticValue(0.1f * static_cast<float>(i + 1), FALSE);
            EXPECT_TRUE(r->AssignController(f, i));
        }
        return r;
    }
    // The track whose interface the panel shows, or null.
    StaticFloat* ShownTrack(RotationXYZ* r)
    {
        for (int i = 0; i < 3; ++i) {
            auto* f = static_cast<StaticFloat*>(r->SubAnim(i));
            if (f && f->Rollup())
                return f;
        }
        return nullptr;
    }
    IObjParam* ip() { return GetCOREObjParam(); }

    OrvaneSDK::QRollupPanel* panel = nullptr;
};

TEST_F(RotationXYZRollupTest, OpensInTheMotionPanelOnlyAndShowsTheOrder)
{
    RotationXYZ* r = NewRot();
    r->SetOrder(EULERTYPE_YZX);
    r->BeginEditParams(ip(), BEGIN_EDIT_CREATE);
    EXPECT_EQ(RotationXYZ::openRollup, nullptr);

    r->BeginEditParams(ip(), BEGIN_EDIT_MOTION);
    RotationXYZRollup* rollup = RotationXYZ::openRollup;
    ASSERT_NE(rollup, nullptr);
    EXPECT_EQ(panel->IndexOf(rollup), 0);
    EXPECT_EQ(panel->PageTitle(0), QString("Rotation Parameters"));
    EXPECT_EQ(rollup->OrderCombo()->count(), 9);
    EXPECT_EQ(rollup->OrderCombo()->itemText(8), QString("ZXZ"));
    EXPECT_EQ(rollup->OrderCombo()->currentIndex(), EULERTYPE_YZX);
    EXPECT_TRUE(rollup->AxisButton(0)->isChecked());
    // The X track's interface shows below it.
    EXPECT_EQ(ShownTrack(r), r->SubAnim(0));
    EXPECT_NE(panel->FindPage("Static Float"), nullptr);

    // The order follows the controller, undo included, without setting it again.
    theHold.Begin();
    r->SetOrder(EULERTYPE_ZXZ);
    theHold.Accept(L"Order");
    EXPECT_EQ(rollup->OrderCombo()->currentIndex(), EULERTYPE_ZXZ);
    EXPECT_EQ(theHold.NumUndoEntries(), 1);
    theHold.Undo();
    EXPECT_EQ(rollup->OrderCombo()->currentIndex(), EULERTYPE_YZX);
    EXPECT_EQ(theHold.NumRedoEntries(), 1);

    // Deselecting removes the page and ends the track's interface.
    r->EndEditParams(ip(), END_EDIT_REMOVEUI, nullptr);
    EXPECT_EQ(RotationXYZ::openRollup, nullptr);
    EXPECT_EQ(panel->NumPages(), 0);
    EXPECT_EQ(ShownTrack(r), nullptr);
}

TEST_F(RotationXYZRollupTest, OrderComboIsOneUndoStep)
{
    RotationXYZ* r = NewRot();
    r->BeginEditParams(ip(), BEGIN_EDIT_MOTION);
    QComboBox* combo = RotationXYZ::openRollup->OrderCombo();

    combo->setCurrentIndex(EULERTYPE_XYZ);  // the order it has: nothing
    EXPECT_EQ(theHold.NumUndoEntries(), 0);

    const Quat before = Q(r, 0);
    combo->setCurrentIndex(EULERTYPE_ZYX);
    EXPECT_EQ(r->GetOrder(), EULERTYPE_ZYX);
    ASSERT_EQ(theHold.NumUndoEntries(), 1);
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"Rotation Parameters"));
    EXPECT_FALSE(SameRot(Q(r, 0), before));

    theHold.Undo();
    EXPECT_EQ(r->GetOrder(), EULERTYPE_XYZ);
    EXPECT_EQ(combo->currentIndex(), EULERTYPE_XYZ);
    EXPECT_EQ(theHold.NumUndoEntries(), 0);
    EXPECT_TRUE(SameRot(Q(r, 0), before));
    r->EndEditParams(ip(), END_EDIT_REMOVEUI, nullptr);
}

TEST_F(RotationXYZRollupTest, TheChosenAxisStaysChosenFromOneControllerToTheNext)
{
    RotationXYZ* a = NewRot();
    RotationXYZ* b = NewRot();
    b->SetOrder(EULERTYPE_ZXY);
    a->BeginEditParams(ip(), BEGIN_EDIT_MOTION);
    RotationXYZRollup* rollup = RotationXYZ::openRollup;
    rollup->AxisButton(1)->click();
    EXPECT_EQ(RotationXYZ::curAxis, 1);
    EXPECT_EQ(ShownTrack(a), a->SubAnim(1));

    // The selection moves to b: the same rollup page now shows b's Y track.
    a->EndEditParams(ip(), END_EDIT_REMOVEUI, b);
    EXPECT_EQ(RotationXYZ::openRollup, rollup);
    EXPECT_EQ(rollup->Controller(), nullptr);
    EXPECT_EQ(ShownTrack(a), nullptr);
    b->BeginEditParams(ip(), BEGIN_EDIT_MOTION, a);
    EXPECT_EQ(RotationXYZ::openRollup, rollup);
    EXPECT_EQ(rollup->Controller(), b);
    EXPECT_EQ(ShownTrack(b), b->SubAnim(1));
    EXPECT_TRUE(rollup->AxisButton(1)->isChecked());
    EXPECT_EQ(rollup->OrderCombo()->currentIndex(), EULERTYPE_ZXY);

    // A locked successor counts as none: the page goes.
    a->SetLocked(true);
    b->EndEditParams(ip(), END_EDIT_REMOVEUI, a);
    EXPECT_EQ(RotationXYZ::openRollup, nullptr);
    EXPECT_EQ(panel->NumPages(), 0);
    EXPECT_EQ(ShownTrack(b), nullptr);
    // A locked controller opens nothing.
    a->BeginEditParams(ip(), BEGIN_EDIT_MOTION);
    EXPECT_EQ(RotationXYZ::openRollup, nullptr);
}

TEST_F(RotationXYZRollupTest, SurvivesItsControllerAndItsPanel)
{
    auto* r = static_cast<RotationXYZ*>(
        ClassDirectory::GetInstance().CreateInstance(CTRL_ROTATION_CLASS_ID, ROTATIONXYZ_CLASS_ID, FALSE));
    r->IncKeepAlive();
    r->BeginEditParams(ip(), BEGIN_EDIT_MOTION);
    RotationXYZRollup* rollup = RotationXYZ::openRollup;
    ASSERT_NE(rollup, nullptr);
    r->DecKeepAlive();
    r->DeleteMe();
    OrvaneSDK::FlushDeferredDeletions();
    EXPECT_EQ(rollup->Controller(), nullptr);
    rollup->AxisButton(2)->click();  // nothing to show, nothing breaks
    rollup->OrderCombo()->setCurrentIndex(4);
    EXPECT_EQ(theHold.NumUndoEntries(), 0);

    // The panel destroys its pages: the open rollup is forgotten with it.
    delete panel;
    panel = nullptr;
    EXPECT_EQ(RotationXYZ::openRollup, nullptr);
}

}  // namespace
