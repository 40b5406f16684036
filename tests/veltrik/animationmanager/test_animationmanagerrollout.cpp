// The animation manager rollout and settings dialog: Pose / Track mode, the dialog's enabled states and writes, and
// the selection notifications that close the rollout.
#include "animationmanager_fixture.h"

#include "animationmanager/animationmanagerrollout.h"

#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/hostui.h>
#include <orvane/modes.h>
#include <orvane/notify.h>
#include <orvane/viewport.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>

using namespace amtest;
using namespace Veltrik;

namespace {

// Works the animation manager's rollout and settings dialog through their buttons and setters, and
// checks what reaches the parameter block, the clipboard and the undo list. The dialog and the
// parameter setters act on the modifier of the selected node, so tests that write values select a
// rig node first. Both windows and the Pose / Track mode are shared state that outlasts a test
// body, which is why they are reset after each test.
class AnimRolloutTest : public AnimTest {
protected:
    // Googletest calls this even after a failed assertion, so an aborted test cannot hand an open
    // window or Track mode to the next one. The base fixture is torn down last, after the windows
    // are gone.
    void TearDown() override
    {
        CloseAnimationManagerSettingsDialog();
        CloseAnimationManagerRollup();
        SetAnimationManagerIsTrack(0);
        AnimTest::TearDown();
    }
    // Finds a descendant widget by type and object name. A null parent gives null, so a missing
    // window can be asserted on.
    template <class T>
    static T* Child(QWidget* w, const char* name)
    {
        return w ? w->findChild<T*>(QString::fromUtf8(name)) : nullptr;
    }
};

TEST_F(AnimRolloutTest, PoseAndTrackButtonsStayExclusive)
{
    ShowAnimationManagerRollup();
    QWidget* r = GetAnimationManagerRollup();
    ASSERT_TRUE(r);
    auto* pose = Child<QPushButton>(r, "btnTypePose");
    auto* track = Child<QPushButton>(r, "btnTypeTrack");
    ASSERT_TRUE(pose && track);
    // Pose is the starting mode; this relies on the mode being 0 when the test begins.
    EXPECT_TRUE(pose->isChecked());
    track->click();
    EXPECT_EQ(GetAnimationManagerIsTrack(), 1);
    EXPECT_TRUE(track->isChecked());
    EXPECT_FALSE(pose->isChecked());
    // These buttons are only looked up, not clicked. Other code and tests find them by object
    // name, so renaming one shows here.
    for (const char* name : {"btnSettings", "btnRigLoad", "btnRigSave", "btnCopy", "btnPaste", "btnPasteMirror",
                             "btnLoad", "btnSave", "btnSelectAllRig", "btnAddKey", "btnDelKey", "btnDelAllKeys",
                             "btnReset", "btnPoseKit", "btnUIPanel"})
        EXPECT_TRUE(Child<QPushButton>(r, name)) << name;
}

TEST_F(AnimRolloutTest, TrackCopyCarriesKeys)
{
    Rig rig = MakeRig(L"");
    KeyRig(rig, {0, 10});
    Select({rig.arm});
    ShowAnimationManagerRollup();
    // Track mode has to be chosen before the copy, since the data is expected to hold both keys,
    // from frames 0 and 10.
    Child<QPushButton>(GetAnimationManagerRollup(), "btnTypeTrack")->click();
    Child<QPushButton>(GetAnimationManagerRollup(), "btnCopy")->click();
    AnimationData data;
    ASSERT_TRUE(GetAnimationDataFromClipboard(data));
    const auto* tm = Root(data)->nodes()->Get(0)->transform()->controller_as_TransformData();
    // Both pointers are asserted first because the next check dereferences them.
    ASSERT_TRUE(tm && tm->keys());
    EXPECT_EQ(tm->keys()->size(), 2u);
    EXPECT_EQ(Root(data)->layer_sets()->size(), 0u);  // a track records no layer sets
}

TEST_F(AnimRolloutTest, SettingsDialogFollowsTheSelection)
{
    Rig rig = MakeRig(L"");
    Select({rig.arm, rig.spine});
    OpenAnimationManagerSettingsDialog();
    QWidget* d = GetAnimationManagerSettingsDialog();
    ASSERT_TRUE(d);
    // With two nodes selected there is no single modifier to edit, so the fields are disabled and
    // the mirror node reads None.
    EXPECT_FALSE(Child<QLineEdit>(d, "txtTags")->isEnabled());
    EXPECT_FALSE(Child<QCheckBox>(d, "chkRoot")->isEnabled());
    EXPECT_EQ(Child<QPushButton>(d, "btnMirrorNode")->text(), "None");

    Select({rig.arm});
    // The dialog is refreshed explicitly after the selection changes; the same window is then
    // reused.
    UpdateAnimationManagerSettingsDialog();
    EXPECT_TRUE(Child<QLineEdit>(d, "txtTags")->isEnabled());
    EXPECT_EQ(Child<QLineEdit>(d, "txtTags")->text(), "arm_l");
    EXPECT_TRUE(Child<QPushButton>(d, "mirror_pos_axis_z")->isChecked());
    EXPECT_FALSE(Child<QPushButton>(d, "mirror_pos_axis_x")->isEnabled());  // use_mirror_pos is off

    const int steps = theHold.NumUndoEntries();
    Child<QCheckBox>(d, "chkMirrorPos")->click();
    // One click is one undo step, and the axis buttons become usable at once, without another
    // refresh.
    EXPECT_EQ(theHold.NumUndoEntries(), steps + 1);
    EXPECT_TRUE(Child<QPushButton>(d, "mirror_pos_axis_x")->isEnabled());
    Child<QPushButton>(d, "mirror_pos_axis_x")->click();
    IParamBlock2* pb = GetSelectedAnimationManagerMod()->pblock;
    // The x axis is stored as 0, replacing the default 2 that showed z as checked.
    EXPECT_EQ(pb->GetInt(am_mirror_pos_axis, 0), 0);
    EXPECT_TRUE(Child<QPushButton>(d, "mirror_pos_axis_x")->isChecked());
    EXPECT_FALSE(Child<QPushButton>(d, "mirror_pos_axis_z")->isChecked());

    auto* tags = Child<QLineEdit>(d, "txtTags");
    tags->setText("arm_l, left");
    // Qt does not emit editingFinished for setText, so the signal is sent by hand to make the
    // dialog write the tags.
    emit tags->editingFinished();
    EXPECT_EQ(GetNodeTags(rig.arm), L"arm_l, left");

    OpenAnimationManagerSettingsDialog();  // a second opening raises the same window
    EXPECT_EQ(GetAnimationManagerSettingsDialog(), d);
}

// The settings dialog is a child of the host's main window; "Import Animation / Mocap" opens the import's file
// dialog; the parameter setters write only changes, each in one undo step (the float one also inside a hold).
TEST_F(AnimRolloutTest, ImportButtonDialogParentAndParameterSetters)
{
    QWidget main;
    GetCOREInterface()->SetMainWindow(&main);
    OpenAnimationManagerSettingsDialog();
    EXPECT_EQ(GetAnimationManagerSettingsDialog()->parentWidget(), &main);
    CloseAnimationManagerSettingsDialog();
    // Runs pending deferred deletes while the parent widget still exists; no event loop is running
    // here that would do it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The main window is a local variable, so the host must not keep its address after this test.
    GetCOREInterface()->SetMainWindow(nullptr);

    ShowAnimationManagerRollup();
    // Emptied so that the first log entry is the one made by the click.
    OrvaneSDK::GetHostUI().ClearLog();
    Child<QPushButton>(GetAnimationManagerRollup(), "btnRigImport")->click();  // cancelled: no answer queued
    ASSERT_FALSE(OrvaneSDK::GetHostUI().Log().empty());
    EXPECT_EQ(OrvaneSDK::GetHostUI().Log().front().kind, OrvaneSDK::UIKind::OpenFile);

    Rig rig = MakeRig(L"");
    // Nothing is selected yet, so there is no parameter block to return.
    EXPECT_EQ(GetSelectedModParamBlock(), nullptr);
    Select({rig.arm});
    IParamBlock2* pb = GetSelectedModParamBlock();
    ASSERT_EQ(pb, GetSelectedAnimationManagerMod()->pblock);
    const int steps = theHold.NumUndoEntries();
    SetModParamString(am_tags, L"arm_l");  // unchanged: no step
    // The bit is already clear, so clearing it again counts as no change.
    SetModParamBits(am_use_mirror_rot, 1, false);
    EXPECT_EQ(theHold.NumUndoEntries(), steps);
    SetModParamString(am_tags, L"arm_l, hand");
    SetModParamBits(am_use_mirror_rot, 1, true);
    SetModParamNode(am_mirror_node, rig.spine);
    // With true the setter makes its own undo step. Together with the tags, the rotation bit and
    // the mirror node, that gives the four steps expected below.
    SetModParamFloat(am_retarget_size, 3.5f, true);
    EXPECT_EQ(theHold.NumUndoEntries(), steps + 4);
    EXPECT_EQ(GetNodeTags(rig.arm), L"arm_l, hand");
    EXPECT_EQ(pb->GetInt(am_use_mirror_rot, 0), 1);
    EXPECT_EQ(pb->GetINode(am_mirror_node, 0), rig.spine);
    theHold.Begin();
    // With false the setter leaves the hold to its caller, so Begin and Accept around it produce
    // the fifth step.
    SetModParamFloat(am_retarget_size, 4.5f, false);  // inside the caller's hold
    theHold.Accept(L"drag");
    EXPECT_EQ(theHold.NumUndoEntries(), steps + 5);
    EXPECT_EQ(pb->GetFloat(am_retarget_size, 0), 4.5f);
    // Undo goes back to 3.5, the value of the step before, and not to the default of 10.
    theHold.Undo();
    EXPECT_EQ(pb->GetFloat(am_retarget_size, 0), 3.5f);
}

TEST_F(AnimRolloutTest, MirrorNodePickModeSetsTheNodeOnceAndEnds)
{
    Rig rig = MakeRig(L"");
    INode* other = rigtest::MakePointNode(L"Other", Point3(0, 0, 0));
    Select({rig.arm});
    // Starting from an empty undo list lets the checks below use absolute counts.
    theHold.ClearUndoBuffer();
    ViewExp& vpt = GetCOREInterface()->GetActiveViewExp();
    ViewportDriver driver(vpt, GetCOREObjParam());
    driver.SetPickMode(&PickMirrorNode::Instance());
    EXPECT_EQ(GetCOREInterface()->GetPrompt(), L"Select Mirror Node");
    const Point3 at = other->GetNodeTM(0).GetTrans();
    const ViewportDriver::PickOutcome picked = driver.PickClickWorld(at);
    ASSERT_TRUE(picked.picked);
    // One successful pick ends the mode by itself, and its prompt must be gone with it.
    EXPECT_TRUE(picked.ended);
    INode* mirror = GetSelectedAnimationManagerMod()->pblock->GetINode(am_mirror_node, 0);
    // Only a non-null node is required, not a particular one, so the second pick aims at whichever
    // node was stored.
    ASSERT_NE(mirror, nullptr);
    EXPECT_EQ(theHold.NumUndoEntries(), 1);
    EXPECT_EQ(theHold.UndoLabel(), L"Animation Manager Change");
    EXPECT_EQ(GetCOREInterface()->NumPrompts(), 0);

    // Picking the node it already has adds no undo step; a right click ends the mode.
    driver.SetPickMode(&PickMirrorNode::Instance());
    driver.PickClickWorld(mirror->GetNodeTM(0).GetTrans());
    EXPECT_EQ(theHold.NumUndoEntries(), 1);
    driver.SetPickMode(&PickMirrorNode::Instance());
    EXPECT_TRUE(driver.PickRightClick());
    EXPECT_EQ(driver.GetPickMode(), nullptr);
    EXPECT_EQ(GetCOREInterface()->NumPrompts(), 0);
    // The single step is undone, which returns the entry to empty.
    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(GetSelectedAnimationManagerMod()->pblock->GetINode(am_mirror_node, 0), nullptr);
}

TEST_F(AnimRolloutTest, SelectingANodeWithoutTheModifierClosesTheRollout)
{
    Rig rig = MakeRig(L"");
    INode* plain = rigtest::MakePointNode(L"plain");
    Select({rig.arm});
    ShowAnimationManagerRollup();
    // Without this the final check would pass even if the rollout had never opened.
    ASSERT_TRUE(GetAnimationManagerRollup());
    Select({plain});
    // The rollout reacts to this notification, so the test sends it itself after changing the
    // selection.
    BroadcastNotification(NOTIFY_SELECTIONSET_CHANGED);
    EXPECT_FALSE(GetAnimationManagerRollup());
}

}  // namespace
