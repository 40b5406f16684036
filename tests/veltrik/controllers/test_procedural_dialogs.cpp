/*
 * Opens the parameter dialogs of procedural float controllers and checks that each dialog and its
 * controller stay in step. The cases get a dialog through Open and find its widgets by object
 * name. Widget edits must land in the controller's parameter block, and block writes or undo must
 * show in the widgets. A closed dialog is destroyed through Qt's event queue, so a case runs
 * FlushDeletes before it expects a guarded pointer to be null.
 */
#include "wired_fixture.h"

#include "controllers/floatexposetm.h"
#include "controllers/floatoperation.h"
#include "controllers/floatwave.h"
#include "controllers/qttrackdlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPointer>

namespace wiredtest {
namespace {

// The tests run no event loop of their own, so deletions posted by deleteLater stay queued until
// they are sent here. A null receiver covers the objects of the whole thread.
void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

class ProceduralDialogTest : public Fixture {
protected:
    // Pending dialog deletions run first, while what the base fixture set up still exists.
    void TearDown() override
    {
        FlushDeletes();
        Fixture::TearDown();
    }
    // The dialog is read back from the controller, so a null result means that none was opened, as
    // for a locked track.
    template <class C>
    QtTrackDlg* Open(C* c)
    {
        c->EditTrackParams(0, nullptr, L"Track", nullptr, nullptr, 0);
        return c->GetDialog();
    }
};

TEST_F(ProceduralDialogTest, OperationDialogOpensOnceEditsWithUndoAndForgetsOnClose)
{
    auto* c = Make<FloatOperation>(CTRL_FLOAT_CLASS_ID, FLOATOPERATION_CLASS_ID);
    c->pblock->SetValue(FloatOperation::fo_a, 0, 5.0f);
    c->SetOperation(FloatOperation::kPower);
    QtTrackDlg* dlg = Open(c);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(Open(c), dlg) << "a second call raises the same dialog";
    auto* op = dlg->findChild<QComboBox*>("operation");
    auto* a = dlg->findChild<QDoubleSpinBox*>("a");
    auto* neg = dlg->findChild<QCheckBox*>("negative");
    ASSERT_TRUE(op && a && neg);
    EXPECT_EQ(op->count(), 9);
    EXPECT_EQ(op->currentIndex(), FloatOperation::kPower);
    EXPECT_DOUBLE_EQ(a->value(), 5.0);

    op->setCurrentIndex(FloatOperation::kMod);
    EXPECT_EQ(c->GetOperation(), FloatOperation::kMod);
    neg->setChecked(true);
    EXPECT_EQ(c->pblock->GetInt(FloatOperation::fo_negative), 1);
    // One undo per widget edit, the latest first: the check box, then the operation from kMod back
    // to kPower.
    GetCOREInterface()->Undo();
    GetCOREInterface()->Undo();
    EXPECT_EQ(c->GetOperation(), FloatOperation::kPower);
    EXPECT_EQ(op->currentIndex(), FloatOperation::kPower) << "the dialog follows the block";
    c->pblock->SetValue(FloatOperation::fo_a, 0, 2.0f);
    EXPECT_DOUBLE_EQ(a->value(), 2.0);

    // The controller forgets the dialog as soon as it closes, but the widget lives on until
    // FlushDeletes. The guard tells the two moments apart.
    QPointer<QtTrackDlg> guard(dlg);
    dlg->close();
    EXPECT_EQ(c->GetDialog(), nullptr);
    FlushDeletes();
    EXPECT_TRUE(guard.isNull());
    QtTrackDlg* again = Open(c);
    EXPECT_NE(again, nullptr);
}

TEST_F(ProceduralDialogTest, LockedTrackOpensNoDialogAndDeletionClosesIt)
{
    auto* c = Make<FloatWave>(CTRL_FLOAT_CLASS_ID, FLOATWAVE_CLASS_ID);
    c->SetLocked(true);
    EXPECT_EQ(Open(c), nullptr);
    c->SetLocked(false);
    QPointer<QtTrackDlg> dlg = Open(c);
    ASSERT_FALSE(dlg.isNull());
    auto* type = dlg->findChild<QComboBox*>("type");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->count(), 4);
    EXPECT_EQ(dlg->findChild<QComboBox*>("alignment")->count(), 3);
    EXPECT_DOUBLE_EQ(dlg->findChild<QDoubleSpinBox*>("amplitude")->value(), 100.0);
    // Clearing reference 0 makes the controller let go of its dialog at once; the widget itself
    // goes with the flush.
    c->ReplaceReference(0, nullptr);
    EXPECT_EQ(c->GetDialog(), nullptr);
    FlushDeletes();
    EXPECT_TRUE(dlg.isNull());
}

TEST_F(ProceduralDialogTest, DeletingTheControllerClosesItsDialog)
{
    auto* c = new FloatExposeTM(FALSE);
    QPointer<QtTrackDlg> dlg = Open(c);
    ASSERT_FALSE(dlg.isNull());
    c->DeleteThis();
    // The SDK's queue is emptied before Qt's, so a dialog deletion posted while the controller
    // goes is still caught by FlushDeletes.
    OrvaneSDK::FlushDeferredDeletions();
    FlushDeletes();
    EXPECT_TRUE(dlg.isNull());
}

TEST_F(ProceduralDialogTest, ExposeTMEnableStatesFollowTheChoices)
{
    auto* c = Make<FloatExposeTM>(CTRL_FLOAT_CLASS_ID, FLOATEXPOSETM_CLASS_ID);
    QtTrackDlg* dlg = Open(c);
    ASSERT_NE(dlg, nullptr);
    QWidget* ref = dlg->findChild<QWidget*>("local_reference_node");
    QWidget* order = dlg->findChild<QWidget*>("axis_order");
    QWidget* axisX = dlg->findChild<QWidget*>("axisX");
    ASSERT_TRUE(ref && order && axisX);
    EXPECT_FALSE(ref->isEnabled()) << "use parent is on";
    EXPECT_FALSE(order->isEnabled());
    EXPECT_TRUE(axisX->isEnabled());
    c->pblock->SetValue(FloatExposeTM::fe_use_parent, 0, 0);
    EXPECT_TRUE(ref->isEnabled());
    c->pblock->SetValue(FloatExposeTM::fe_type, 0, static_cast<int>(FloatExposeTM::kRotation));
    EXPECT_TRUE(order->isEnabled());
    c->pblock->SetValue(FloatExposeTM::fe_type, 0, static_cast<int>(FloatExposeTM::kDistance));
    EXPECT_FALSE(order->isEnabled());
    EXPECT_FALSE(axisX->isEnabled());
    // The weight shows in percent; the axis buttons write the axis.
    EXPECT_DOUBLE_EQ(dlg->findChild<QDoubleSpinBox*>("weight")->value(), 100.0);
    // A disabled button ignores click(), and the distance type has just disabled an axis button,
    // so the type returns to position first.
    c->pblock->SetValue(FloatExposeTM::fe_type, 0, static_cast<int>(FloatExposeTM::kPosition));
    dlg->findChild<QAbstractButton*>("axisZ")->click();
    EXPECT_EQ(c->pblock->GetInt(FloatExposeTM::fe_axis), 2);
}

}  // namespace
}  // namespace wiredtest
