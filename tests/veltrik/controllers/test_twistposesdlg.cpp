// The twist poses track dialog offscreen: the pose list, previous/next, the twist of the selected pose, the
// Add/Set/Delete buttons, the list kept away from the matrix table, and the link between dialog and controller.
#include "controllers/twistposesdlg.h"
#include "controllers/twistposesrotation.h"

#include <orvane/spinbox.h>

#include <QComboBox>

#include <orvane/classdesc.h>
#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/node.h>
#include <orvane/object.h>
#include <orvane/stdobjects.h>

#include <QApplication>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace Veltrik::TwistPoses;

namespace {

// The form's widgets, found by object name.
struct Form {
    explicit Form(QWidget* d)
        : poses(d->findChild<QComboBox*>("poses")),
          twist(d->findChild<OrvaneSDK::QorvaneDoubleSpinBox*>("twist")),
          btnAdd(d->findChild<QPushButton*>("btnAdd")),
          btnSet(d->findChild<QPushButton*>("btnSet")),
          btnDelete(d->findChild<QPushButton*>("btnDelete")),
          btnPrevPose(d->findChild<QPushButton*>("btnPrevPose")),
          btnNextPose(d->findChild<QPushButton*>("btnNextPose")),
          local_reference_node(d->findChild<QPushButton*>("local_reference_node"))
    {
    }
    bool Complete() const
    {
        return poses && twist && btnAdd && btnSet && btnDelete && btnPrevPose && btnNextPose && local_reference_node;
    }
    QComboBox* poses;
    OrvaneSDK::QorvaneDoubleSpinBox* twist;
    QPushButton *btnAdd, *btnSet, *btnDelete, *btnPrevPose, *btnNextPose, *local_reference_node;
};

class TwistPosesDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ip = GetCOREInterface();
        ip->ResetScene();
        theHold.Reset();
        theHold.ClearUndoBuffer();
        auto* obj = static_cast<Object*>(GetPointHelpDesc()->Create(FALSE));
        target = ip->CreateObjectNode(obj);
        target->SetName(L"Target");
    }
    void TearDown() override
    {
        theHold.Reset();
        QApplication::processEvents();
        ip->ResetScene();
        OrvaneSDK::FlushDeferredDeletions();
    }

    TwistPosesTrackDlg* Open(Control* c)
    {
        c->EditTrackParams(0, nullptr, L"Twist", nullptr, nullptr, 0);
        auto* tp = dynamic_cast<ITwistPoses*>(c);
        (void)tp;
        if (auto* f = dynamic_cast<TwistPosesFloat*>(c))
            return dynamic_cast<TwistPosesTrackDlg*>(f->dlg);
        if (auto* r = dynamic_cast<TwistPosesRotation*>(c))
            return dynamic_cast<TwistPosesTrackDlg*>(r->dlg);
        return nullptr;
    }

    Interface* ip = nullptr;
    INode* target = nullptr;
};

TEST_F(TwistPosesDlgTest, PoseListButtonsAndTwist)
{
    auto* c = new TwistPosesFloat(FALSE);
    c->pblock->SetValue(tp_target_node, 0, target);
    TwistPosesTrackDlg* dlg = Open(c);
    ASSERT_NE(dlg, nullptr);
    EXPECT_NE(dynamic_cast<TwistPosesFloatTrackDlg*>(dlg), nullptr);
    Form f(dlg);
    ASSERT_TRUE(f.Complete());
    Form* ui = &f;
    EXPECT_TRUE(dlg->windowTitle().startsWith("Twist Poses"));
    // The list shares the table's name but is not bound to it.
    EXPECT_FALSE(dlg->IsParamBound(tp_poses));
    EXPECT_TRUE(dlg->IsParamBound(tp_axis));
    EXPECT_EQ(ui->poses->count(), 0);
    EXPECT_FALSE(ui->twist->isEnabled());
    EXPECT_FALSE(ui->btnSet->isEnabled());
    EXPECT_FALSE(ui->btnDelete->isEnabled());
    EXPECT_FALSE(ui->btnPrevPose->isEnabled());
    EXPECT_FALSE(ui->btnNextPose->isEnabled());
    EXPECT_FALSE(ui->local_reference_node->isEnabled());  // use_parent is on

    ui->btnAdd->click();
    ASSERT_EQ(ui->poses->count(), 1);
    EXPECT_EQ(ui->poses->itemText(0), "pose1");
    EXPECT_TRUE(ui->twist->isEnabled());
    EXPECT_TRUE(ui->btnSet->isEnabled());
    EXPECT_FALSE(ui->btnPrevPose->isEnabled());
    EXPECT_FALSE(ui->btnNextPose->isEnabled());

    target->SetNodeTM(0, RotateZMatrix(0.5f));
    ui->btnAdd->click();
    target->SetNodeTM(0, RotateZMatrix(1.0f));
    ui->btnAdd->click();
    EXPECT_EQ(ui->poses->currentIndex(), 2);
    EXPECT_FALSE(ui->btnNextPose->isEnabled());
    EXPECT_TRUE(ui->btnPrevPose->isEnabled());

    // Typing a twist stores radians in the selected pose; one undo step.
    theHold.ClearUndoBuffer();
    ui->twist->setValue(90.0);
    EXPECT_FLOAT_EQ(c->pblock->GetFloat(tp_twists, 0, 2), 90.0f * 0.017453292f);
    EXPECT_EQ(theHold.NumUndoEntries(), 1);
    // A cancelled drag leaves the twist as it was.
    emit ui->twist->interactiveChanged(true, false);
    ui->twist->setValue(10.0);
    emit ui->twist->interactiveChanged(false, true);
    EXPECT_FLOAT_EQ(c->pblock->GetFloat(tp_twists, 0, 2), 90.0f * 0.017453292f);
    EXPECT_EQ(theHold.NumUndoEntries(), 1);

    // Choosing from the list turns the target and moves selpose; the matrix table is left as it was.
    const Matrix3 first = c->pblock->GetMatrix3(tp_poses, 0, 0);
    ui->poses->setCurrentIndex(0);
    EXPECT_EQ(c->pblock->GetInt(tp_selpose), 0);
    EXPECT_NEAR(target->GetNodeTM(0).GetRow(0).y, 0.0f, 1e-4f);
    EXPECT_EQ(c->pblock->GetMatrix3(tp_poses, 0, 0).GetRow(0), first.GetRow(0));
    EXPECT_EQ(c->pblock->Count(tp_poses), 3);
    ui->btnNextPose->click();
    EXPECT_EQ(c->pblock->GetInt(tp_selpose), 1);
    EXPECT_EQ(ui->poses->currentIndex(), 1);

    // Deleting the last pose selects the one before it, shown as pose2.
    ui->btnNextPose->click();
    ui->btnDelete->click();
    EXPECT_EQ(c->pblock->Count(tp_poses), 2);
    EXPECT_EQ(ui->poses->currentIndex(), 1);
    EXPECT_EQ(ui->poses->currentText(), "pose2");

    // A time change refreshes the bound widgets and leaves the list alone.
    dlg->UpdateAllParams();
    EXPECT_EQ(ui->poses->currentIndex(), 1);
    EXPECT_EQ(c->pblock->Count(tp_poses), 2);
    c->DeleteThis();
}

TEST_F(TwistPosesDlgTest, ClosingAndDeletingKeepTheLinkRight)
{
    auto* r = new TwistPosesRotation(FALSE);
    TwistPosesTrackDlg* dlg = Open(r);
    ASSERT_NE(dlg, nullptr);
    EXPECT_NE(dynamic_cast<TwistPosesRotationTrackDlg*>(dlg), nullptr);
    // A second request raises the same dialog.
    EXPECT_EQ(Open(r), dlg);
    // The user closes it: the controller forgets it.
    dlg->close();
    EXPECT_EQ(r->dlg, nullptr);
    // ... and going before Qt deletes the closed window leaves the window nothing to call back.
    auto* other = new TwistPosesFloat(FALSE);
    TwistPosesTrackDlg* otherDlg = Open(other);
    ASSERT_NE(otherDlg, nullptr);
    otherDlg->close();
    other->DeleteThis();
    QApplication::processEvents();

    // A locked track opens none.
    r->SetLocked(true);
    EXPECT_EQ(Open(r), nullptr);
    r->SetLocked(false);

    // The controller goes first: its dialog closes without calling back.
    ASSERT_NE(Open(r), nullptr);
    r->DeleteThis();
    QApplication::processEvents();
    SUCCEED();
}

}  // namespace
