// The vector connections' track dialog offscreen: the first opening with its pick, the assigned-track label, the
// weight group and the time offset's enabling, the bound spin boxes, titles, and closing from either side.
#include "controllers/positionconnection.h"
#include "controllers/rotationconnection.h"
#include "controllers/scaleconnection.h"
#include "controllers/vectorconnectiondlg.h"

#include <orvane/classdir.h>
#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/hostui.h>
#include <orvane/node.h>
#include <orvane/object.h>
#include <orvane/spinbox.h>
#include <orvane/stdobjects.h>
#include <orvane/trackview.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QCloseEvent>

#include <gtest/gtest.h>

namespace {

// Gives each test an empty scene with two point nodes, A and B. The tests mostly hang a connection
// controller on a track of B, bind it to a transform track of A and check the dialog against the
// controller's state. The hold, the pick queue and the scene are shared by the whole process, so
// they are cleared both before and after a test.
class VectorConnectionDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ip = GetCOREInterface();
        ip->ResetScene();
        theHold.Reset();
        theHold.ClearUndoBuffer();
        OrvaneSDK::GetHostUI().Reset();
        OrvaneSDK::ClearTrackViewPickQueue();
        a = MakeNode(L"A");
        b = MakeNode(L"B");
    }
    void TearDown() override
    {
        // Events still queued are delivered while the nodes and their controllers exist; the
        // second round at the end comes after the reset and the deferred deletions.
        QApplication::processEvents();
        theHold.Reset();
        OrvaneSDK::ClearTrackViewPickQueue();
        ip->ResetScene();
        OrvaneSDK::FlushDeferredDeletions();
        QApplication::processEvents();
    }
    INode* MakeNode(const MCHAR* name)
    {
        auto* obj = static_cast<Object*>(GetPointHelpDesc()->Create(FALSE));
        INode* node = ip->CreateObjectNode(obj);
        node->SetName(name);
        return node;
    }
    // Goes through the controller's own edit entry point and then asks it for its dialog, so the
    // tests cover the path that creates or reuses one. The result is null when the controller
    // holds no dialog.
    VectorConnectionTrackDlg* Open(VectorConnection* c, const MCHAR* track = L"Position")
    {
        c->EditTrackParams(0, nullptr, track, 0, nullptr, 0);
        return dynamic_cast<VectorConnectionTrackDlg*>(c->GetDialog());
    }
    // The answer has to be queued before the call that starts the pick. With an empty queue the
    // pick ends as cancelled, which the first test relies on.
    void QueuePick(Control* track, Animatable* client, int sub)
    {
        TrackViewPick pick;
        pick.anim = track;
        pick.client = dynamic_cast<ReferenceTarget*>(client);
        pick.subNum = sub;
        OrvaneSDK::QueueTrackViewPick(pick);
    }

    // Borrowed pointers to the dialog's children, valid only as long as the dialog lives. They are
    // looked up by object name and type, and findChild gives null on a mismatch, so renaming a
    // widget in the form breaks the tests that dereference it.
    struct Form {
        QPushButton* btnTargetTrack;
        QLabel* lblAssignedTo;
        QCheckBox* use_weight;
        QCheckBox* use_time_offset;
        QWidget* groupWeight;
        OrvaneSDK::QorvaneDoubleSpinBox* time_offset;
        OrvaneSDK::QorvaneDoubleSpinBox* weight_x;
    };
    static Form FormOf(QDialog* d)
    {
        return Form{d->findChild<QPushButton*>("btnTargetTrack"),
                    d->findChild<QLabel*>("lblAssignedTo"),
                    d->findChild<QCheckBox*>("use_weight"),
                    d->findChild<QCheckBox*>("use_time_offset"),
                    d->findChild<QWidget*>("groupWeight"),
                    d->findChild<OrvaneSDK::QorvaneDoubleSpinBox*>("time_offset"),
                    d->findChild<OrvaneSDK::QorvaneDoubleSpinBox*>("weight_x")};
    }

    Interface* ip = nullptr;
    INode* a = nullptr;
    INode* b = nullptr;
};

TEST_F(VectorConnectionDlgTest, FirstOpeningPicksAndTheLabelFollows)
{
    auto* pc = new PositionConnection(FALSE);
    ASSERT_TRUE(b->GetTMController()->SetPositionController(pc));
    // Cancelled pick: the label stays at the constant.
    VectorConnectionTrackDlg* dlg = Open(pc);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(FormOf(dlg).lblAssignedTo->text(), QString("Assigned to: Constant: 0"));
    // Even a cancelled pick uses up the first edit, so later openings do not ask again.
    EXPECT_FALSE(pc->FirstEdit());
    EXPECT_EQ(pc->GetSourceOwner(), nullptr);
    // "Assign Track" picks; the parameter change refreshes the label through the controller.
    QueuePick(a->GetTMController()->GetPositionController(), a->GetTMController(), 0);
    FormOf(dlg).btnTargetTrack->click();
    // The owner is the pick's client, the transform controller, not the position track that was
    // picked. Owner and sub number 0 together give the "$A.controller.Position" of the label.
    EXPECT_EQ(pc->GetSourceOwner(), a->GetTMController());
    EXPECT_EQ(FormOf(dlg).lblAssignedTo->text(), QString("Assigned to: $A.controller.Position"));
    // Opening again shows the same dialog and starts no pick.
    EXPECT_EQ(Open(pc), dlg);
}

TEST_F(VectorConnectionDlgTest, AnUnboundClonePicksAtItsFirstOpeningAsTheOriginalDoes)
{
    auto* pc = new PositionConnection(FALSE);
    ASSERT_TRUE(b->GetTMController()->SetPositionController(pc));
    PositionConnection* clone = nullptr;
    {
        DefaultRemapDir remap;
        clone = dynamic_cast<PositionConnection*>(remap.CloneRef(pc));
        // The clone is used only after the backpatch, when references between cloned objects have
        // been settled.
        remap.Backpatch();
    }
    ASSERT_NE(clone, nullptr);
    INode* c = MakeNode(L"C");
    ASSERT_TRUE(c->GetTMController()->SetPositionController(clone));
    // The original was never opened, so its clone still counts as unedited and will start a pick.
    EXPECT_TRUE(clone->FirstEdit());
    QueuePick(a->GetTMController()->GetPositionController(), a->GetTMController(), 0);
    ASSERT_NE(Open(clone), nullptr);
    EXPECT_EQ(clone->GetSourceOwner(), a->GetTMController());
    EXPECT_FALSE(clone->FirstEdit());
    // Binding and first-edit state belong to each instance: the clone's pick leaves the original
    // unbound and still waiting for its own first opening.
    EXPECT_EQ(pc->GetSourceOwner(), nullptr);
    EXPECT_TRUE(pc->FirstEdit());
}

TEST_F(VectorConnectionDlgTest, SubAnimNamesAreQuotedUnlessPlain)
{
    Control* xyz = static_cast<Control*>(
        ClassDirectory::GetInstance().CreateInstance(CTRL_POSITION_CLASS_ID, Class_ID(0x118F7E02, 0xFFEE238A)));
    ASSERT_NE(xyz, nullptr);
    ASSERT_TRUE(a->GetTMController()->SetPositionController(xyz));
    PositionConnection pc;
    pc.SetSourceTrack(xyz, 2);
    // Sub 2 is named "Z Position"; the space in it forces the quotes. Only the end of the string
    // is compared, as the path before it is not the point here.
    const QString z = VectorConnectionTrackDlg::AssignedTrackName(&pc);
    EXPECT_TRUE(z.endsWith(".'Z Position'")) << z.toStdString();
    pc.SetSourceTrack(a->GetTMController(), 0);
    EXPECT_EQ(VectorConnectionTrackDlg::AssignedTrackName(&pc), QString("$A.controller.Position"));
    // Without a source the name is empty; the "Constant: 0" wording appears in the dialog's label.
    pc.SetSourceTrack(nullptr, 0);
    EXPECT_TRUE(VectorConnectionTrackDlg::AssignedTrackName(&pc).isEmpty());
}

TEST_F(VectorConnectionDlgTest, WeightGroupAndTimeOffsetFollowTheirSwitches)
{
    auto* sc = new ScaleConnection(FALSE);
    ASSERT_TRUE(b->GetTMController()->SetScaleController(sc));
    // Sub 2 of the transform controller is its scale track, as 0 is position and 1 rotation in the
    // other tests.
    sc->SetSourceTrack(a->GetTMController(), 2);
    VectorConnectionTrackDlg* dlg = Open(sc, L"Scale");
    ASSERT_NE(dlg, nullptr);
    dlg->show();
    Form form = FormOf(dlg);
    Form* f = &form;
    // isHidden reads the group's own hidden flag, whereas isVisible would also depend on its
    // parents being shown.
    EXPECT_TRUE(f->groupWeight->isHidden());
    EXPECT_FALSE(f->time_offset->isEnabled());
    EXPECT_EQ(f->weight_x->value(), 100.0);
    EXPECT_EQ(f->weight_x->singleStep(), 1.0);
    EXPECT_EQ(f->weight_x->minimum(), -999999.0);
    EXPECT_EQ(f->weight_x->maximum(), 999999.0);
    const int closedHeight = dlg->height();

    f->use_weight->setChecked(true);  // through the binding: one undo step
    EXPECT_EQ(sc->pblock->GetInt(VectorConnection::vc_use_weight), 1);
    EXPECT_FALSE(f->groupWeight->isHidden());
    EXPECT_GT(dlg->height(), closedHeight);
    // The dialog must fit its content exactly in both states. Qt does not shrink a top-level
    // window by itself when a child is hidden, so the check after unchecking guards the explicit
    // resize.
    EXPECT_EQ(dlg->height(), dlg->minimumSizeHint().height());
    f->use_weight->setChecked(false);
    EXPECT_TRUE(f->groupWeight->isHidden());
    EXPECT_EQ(dlg->height(), dlg->minimumSizeHint().height());

    // Written to the parameter block, not the spin box, so the value read below proves that
    // outside changes reach the widget even after it is disabled. 0.5 is exact in both float and
    // double.
    sc->pblock->SetValue(VectorConnection::vc_time_offset, 0, 0.5f);
    f->use_time_offset->setChecked(true);
    EXPECT_TRUE(f->time_offset->isEnabled());
    f->use_time_offset->setChecked(false);
    EXPECT_FALSE(f->time_offset->isEnabled());
    EXPECT_DOUBLE_EQ(f->time_offset->value(), 0.5);
    // Undo of the last edit switches the offset on again and the dialog follows.
    ip->Undo();
    // Checking and unchecking are separate undo steps, so a single undo reverts only the
    // unchecking and the parameter goes from 0 back to 1.
    EXPECT_EQ(sc->pblock->GetInt(VectorConnection::vc_use_time_offset), 1);
    EXPECT_TRUE(f->use_time_offset->isChecked());
    EXPECT_TRUE(f->time_offset->isEnabled());
}

TEST_F(VectorConnectionDlgTest, TitlesNameTheClassAndTrack)
{
    auto* rc = new RotationConnection(FALSE);
    ASSERT_TRUE(b->GetTMController()->SetRotationController(rc));
    rc->SetSourceTrack(a->GetTMController(), 1);
    VectorConnectionTrackDlg* dlg = Open(rc, L"Rotation");
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->windowTitle(), QString("Rotation Connection : Rotation"));
    // The cast succeeds only if the controller made the rotation-specific dialog, not just the
    // base one.
    EXPECT_EQ(dynamic_cast<RotationConnectionTrackDlg*>(dlg), dlg);
    EXPECT_EQ(FormOf(dlg).lblAssignedTo->text(), QString("Assigned to: $A.controller.Rotation"));
}

TEST_F(VectorConnectionDlgTest, ClosingFromEitherSide)
{
    auto* pc = new PositionConnection(FALSE);
    ASSERT_TRUE(b->GetTMController()->SetPositionController(pc));
    pc->SetSourceTrack(a->GetTMController(), 0);
    // The user closes it: the controller forgets it.
    VectorConnectionTrackDlg* dlg = Open(pc);
    ASSERT_NE(dlg, nullptr);
    dlg->show();
    dlg->close();
    QApplication::processEvents();
    EXPECT_EQ(pc->GetDialog(), nullptr);
    // The controller goes: its open dialog closes.
    dlg = Open(pc);
    ASSERT_NE(dlg, nullptr);
    // Becomes null when the dialog is destroyed, while the raw pointer would dangle.
    QPointer<QDialog> watch(dlg);
    // Replacing the controller drops the node's hold on the connection, so pc must not be used
    // from here on.
    ASSERT_TRUE(b->GetTMController()->SetPositionController(NewDefaultPositionController()));
    OrvaneSDK::FlushDeferredDeletions();
    QApplication::processEvents();
    // processEvents does not deliver deferred deletes posted outside a running event loop, so they
    // are sent explicitly, after the flush that lets the controller go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
    // A locked track opens no dialog.
    PositionConnection locked;
    locked.SetLocked(true);
    EXPECT_EQ(Open(&locked), nullptr);
}

}  // namespace
