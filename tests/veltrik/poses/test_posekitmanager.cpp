// The manager window: one window, tabs from the holder, the property strip, the pose and kit commands with their
// undo steps, and the window geometry in the ini file.
#include "posekit_fixture.h"

#include "poses/posekitdialogs.h"

#include <orvane/colorswatch.h>
#include <orvane/hostui.h>
#include <orvane/profile.h>
#include <orvane/spinbox.h>

#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>

namespace posetest {
namespace {

// The tests drive the manager window through its own actions and fields, then read the result from
// the kit, the holder and the undo buffer. The window exists only once a kit has been opened, so a
// test calls OpenKit before it uses Dlg() or SelectInView.
class PoseKitManager : public PoseKitTest {
protected:
    // A kit with n plain poses, open in the manager.
    PoseKit* OpenKit(int n, INode** node = nullptr, const MCHAR* name = L"Kit")
    {
        INode* nd = nullptr;
        PoseKit* kit = MakeKit(&nd, name);
        // Poses are named P0, P1 and so on after their starting index, so a later list of names
        // shows which poses moved or went.
        for (int i = 0; i < n; ++i)
            AddPlainPose(kit, (L"P" + std::to_wstring(i)).c_str());
        // Opening comes after the poses are added. It makes this kit the active tab and leaves one
        // undo entry, which tests counting entries must allow for.
        kit->OpenInManager();
        if (node)
            *node = nd;
        return kit;
    }
    QPoseKitManagerDlg* Dlg() { return GetPoseKitManagerDlg(); }
    // Needs an open window. The old selection is cleared first, so the view ends up with exactly
    // the given indices.
    void SelectInView(std::vector<int> indices)
    {
        Dlg()->View()->ClearSelection(false);
        Dlg()->View()->SelectPoses(indices, true, true);
    }
    std::vector<std::wstring> Names(PoseKit* kit)
    {
        std::vector<std::wstring> n;
        for (int i = 0; i < kit->NumPoses(); ++i)
            n.emplace_back(kit->GetPoseName(i).c_str());
        return n;
    }
};

TEST_F(PoseKitManager, OneWindowWithATabPerOpenKit)
{
    INode *a = nullptr, *b = nullptr;
    OpenKit(0, &a, L"First");
    OpenKit(0, &b, L"Second");
    QPoseKitManagerDlg* dlg = Dlg();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(ShowPoseKitManagerDlg(), dlg);
    ASSERT_EQ(dlg->tabBar->count(), 2);
    EXPECT_EQ(dlg->tabBar->tabText(0), QStringLiteral("First"));
    EXPECT_EQ(dlg->tabBar->currentIndex(), 1);
    EXPECT_EQ(GetActivePoseKitNode(), b);

    // Out-of-range active values pick the first or last tab and stay as stored.
    PoseKitHolder* h = GetPoseKitHolder();
    // With two tabs, a stored -1 shows tab 0 and a stored 7 shows tab 1. Only the display is
    // clamped: the holder still returns -1 or 7 afterwards.
    for (auto [stored, tab] : {std::pair{-1, 0}, std::pair{7, 1}}) {
        // Keeps these direct writes out of the undo buffer, so the label checked after the tab
        // change comes from that change.
        OrvaneSDK::HoldSuspend suspend;
        h->pblock->SetValue(pkh_active, 0, stored);
        dlg->RefreshTabs();
        EXPECT_EQ(dlg->tabBar->currentIndex(), tab);
        EXPECT_EQ(h->GetActive(), stored);
    }

    // Changing tabs is an undo step and changes the active kit.
    dlg->tabBar->setCurrentIndex(0);
    EXPECT_EQ(GetActivePoseKitNode(), a);
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"Pose Change"));

    // Deleting the active kit's node closes its tab.
    dlg->KitAction("Delete")->trigger();
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"PoseKit Deletion"));
    EXPECT_EQ(dlg->tabBar->count(), 1);
    EXPECT_EQ(GetActivePoseKitNode(), b);

    // With no kit left the strip is disabled and the weight shows 100.
    dlg->KitAction("Close All")->trigger();
    EXPECT_EQ(dlg->tabBar->count(), 0);
    EXPECT_EQ(GetActivePoseKitNode(), nullptr);
    EXPECT_FALSE(dlg->nameEdit->isEnabled());
    EXPECT_FALSE(dlg->colorSwatch->isEnabled());
    EXPECT_DOUBLE_EQ(dlg->weightSpin->value(), 100.0);
    // Runs with no active kit at all; the command must cope with the empty list and leave it
    // empty.
    dlg->KitAction("Close All But Active")->trigger();
    EXPECT_EQ(h->NumPoseKits(), 0);
}

TEST_F(PoseKitManager, StripShowsTheSelection)
{
    PoseKit* kit = OpenKit(4);
    kit->poses[1]->color = Color(1.0f, 0.0f, 0.0f);
    QPoseKitManagerDlg* dlg = Dlg();
    SelectInView({2});
    EXPECT_EQ(dlg->nameEdit->text(), QStringLiteral("P2"));
    EXPECT_TRUE(dlg->weightSpin->isEnabled());
    EXPECT_TRUE(dlg->btnMoveUp->isEnabled());
    // Several poses share one colour field, which shows the colour of the first one, here the red
    // P1 (1.0 reads as 255). Name and weight need a single pose. Move Down is off because the
    // block already reaches index 3, the last of four.
    SelectInView({1, 2, 3});
    EXPECT_EQ(dlg->nameEdit->text(), QStringLiteral("3 Poses Selected"));
    EXPECT_FALSE(dlg->nameEdit->isEnabled());
    EXPECT_TRUE(dlg->colorSwatch->isEnabled());
    EXPECT_EQ(dlg->colorSwatch->color().red(), 255);
    EXPECT_FALSE(dlg->weightSpin->isEnabled());
    EXPECT_FALSE(dlg->btnMoveDown->isEnabled());
}

TEST_F(PoseKitManager, NameFieldRenamesOnlyWhenSomethingNewWasTyped)
{
    PoseKit* kit = OpenKit(2);
    QPoseKitManagerDlg* dlg = Dlg();
    SelectInView({1});
    // Blanks count as nothing typed, and "P1" is the name the pose already has, so neither may
    // rename or add an undo step.
    for (const char* typed : {"   ", "P1"}) {
        dlg->nameEdit->setText(QString::fromUtf8(typed));
        // Called directly because setText on a QLineEdit does not emit editingFinished.
        dlg->OnPoseNameEdited();
        EXPECT_EQ(kit->GetPoseName(1), WStr(L"P1"));
        EXPECT_EQ(theHold.NumUndoEntries(), 1);  // the tab change of opening
    }
    dlg->nameEdit->setText(QStringLiteral("  Reach  "));
    dlg->OnPoseNameEdited();
    EXPECT_EQ(kit->GetPoseName(1), WStr(L"Reach"));
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"Pose Name Change"));
}

TEST_F(PoseKitManager, DeleteAndMoveCommandsWorkOnTheSelection)
{
    PoseKit* kit = OpenKit(6);
    QPoseKitManagerDlg* dlg = Dlg();
    // Both indices refer to the list before the deletion. Once P2 is gone, P5 sits at index 4, so
    // removing 2 and then 5 without adjusting would miss it.
    SelectInView({2, 5});
    dlg->PoseAction("Delete")->trigger();
    EXPECT_EQ(Names(kit), (std::vector<std::wstring>{L"P0", L"P1", L"P3", L"P4"}));
    EXPECT_TRUE(dlg->View()->GetSelectedPoses().empty());

    // The pose at index 0 cannot go higher, so the whole selection stays put; P3 does not move up
    // alone.
    SelectInView({0, 2});
    dlg->PoseAction("Move Up")->trigger();
    EXPECT_EQ(Names(kit), (std::vector<std::wstring>{L"P0", L"P1", L"P3", L"P4"}));
    // P1 and P3 move above P0 as a block in one undo step, and the selection follows them from {1,
    // 2} to {0, 1}. Move Down then reverses exactly that.
    SelectInView({1, 2});
    const int before = theHold.NumUndoEntries();
    dlg->PoseAction("Move Up")->trigger();
    EXPECT_EQ(Names(kit), (std::vector<std::wstring>{L"P1", L"P3", L"P0", L"P4"}));
    EXPECT_EQ(dlg->View()->GetSelectedPoses(), (std::set<int>{0, 1}));
    EXPECT_EQ(theHold.NumUndoEntries(), before + 1);
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"Pose Moved"));
    dlg->PoseAction("Move Down")->trigger();
    EXPECT_EQ(Names(kit), (std::vector<std::wstring>{L"P0", L"P1", L"P3", L"P4"}));
    EXPECT_EQ(dlg->View()->GetSelectedPoses(), (std::set<int>{1, 2}));
    SelectInView({3});
    dlg->PoseAction("Move Down")->trigger();
    EXPECT_EQ(kit->GetPoseName(3), WStr(L"P4"));
}

TEST_F(PoseKitManager, CreateApplyWeightAndSelectNodes)
{
    const Chain c = MakeChain();
    PoseKit* kit = OpenKit(0);
    QPoseKitManagerDlg* dlg = Dlg();
    // With no node selected, Create adds no pose and shows one message instead.
    ip->ClearNodeSelection(FALSE);
    dlg->PoseAction("Create")->trigger();
    EXPECT_EQ(kit->NumPoses(), 0);
    ASSERT_EQ(OrvaneSDK::GetHostUI().Messages().size(), 1u);

    Select(c.All());
    dlg->btnCreate->click();
    ASSERT_EQ(kit->NumPoses(), 1);
    EXPECT_EQ(dlg->View()->GetSelectedPoses(), (std::set<int>{0}));
    const Point3 posed = c.root->GetNodeTM(0).GetTrans();
    Disturb(c);
    const Point3 away = c.root->GetNodeTM(0).GetTrans();
    // Changing the weight poses the nodes at once, without Apply. At 40, a root disturbed to 10
    // with its pose at 0 would land on 10 + (0 - 10) * 0.4 = 6.
    dlg->weightSpin->setValue(40.0);
    EXPECT_TRUE(rigtest::PointNear(c.root->GetNodeTM(0).GetTrans(), away + (posed - away) * 0.4f, 1e-3f));
    // Apply reaches the full pose even though the last weight set was 40.
    dlg->PoseAction("Apply")->trigger();
    EXPECT_TRUE(rigtest::PointNear(c.root->GetNodeTM(0).GetTrans(), posed, 1e-3f));

    // "Apply To Selection" poses the selected root only; the tip keeps its place under its parent.
    Disturb(c);
    const std::vector<Matrix3> moved = WorldTMs(c.All());
    Select({c.root});
    dlg->PoseAction("Apply To Selection")->trigger();
    EXPECT_TRUE(rigtest::PointNear(c.root->GetNodeTM(0).GetTrans(), posed, 1e-3f));
    // The tip's world position changes because the root carries it along, so its transform
    // relative to mid is compared with the one taken before the command.
    EXPECT_TRUE(rigtest::MatrixNear(c.tip->GetNodeTM(0) * Inverse(c.mid->GetNodeTM(0)), moved[2] * Inverse(moved[1]),
                                    1e-3f));

    ip->ClearNodeSelection(FALSE);
    dlg->PoseAction("Select Nodes")->trigger();
    EXPECT_EQ(ip->GetSelNodeCount(), 3);
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"Selection Change"));
}

TEST_F(PoseKitManager, CopyPasteAndColourFromTheStrip)
{
    PoseKit* kit = OpenKit(3);
    QPoseKitManagerDlg* dlg = Dlg();
    // The copies go to the end in kit order and keep their names, so names may repeat within a
    // kit.
    SelectInView({0, 2});
    dlg->PoseAction("Copy")->trigger();
    dlg->PoseAction("Paste")->trigger();
    EXPECT_EQ(Names(kit), (std::vector<std::wstring>{L"P0", L"P1", L"P2", L"P0", L"P2"}));
    SelectInView({1, 2});
    dlg->OnPoseColorChanged(QColor(255, 0, 0));
    EXPECT_FLOAT_EQ(kit->GetPoseColor(1).r, 1.0f);
    EXPECT_FLOAT_EQ(kit->GetPoseColor(2).r, 1.0f);
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"Pose Color Change"));
    // One undo takes back the colour change made to the selection.
    theHold.Undo();
    EXPECT_NE(kit->GetPoseColor(1).r, 1.0f);
}

TEST_F(PoseKitManager, NewOpenFromSceneAndRename)
{
    OpenKit(0, nullptr, L"Open");
    INode* other = nullptr;
    MakeKit(&other, L"Other");
    QPoseKitManagerDlg* dlg = Dlg();
    // Stands in for the user: it fills in whichever dialog is passed, presses its button and
    // returns the result that left behind.
    poseKitDialogRunner = [](QDialog& d) {
        if (auto* open = dynamic_cast<QPoseKitOpenFromSceneDlg*>(&d)) {
            open->list->item(1)->setSelected(true);
            open->OnOpen();
        } else if (auto* rename = dynamic_cast<QPoseKitRenameDlg*>(&d)) {
            // The surrounding blanks must be trimmed before the node is renamed.
            rename->nameEdit->setText(QStringLiteral("  Renamed "));
            rename->OnOk();
        }
        return d.result();
    };
    dlg->KitAction("Open Pose Kit From Scene")->trigger();
    EXPECT_EQ(GetActivePoseKitNode(), other);
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"PoseKit Change"));
    dlg->KitAction("Rename")->trigger();
    EXPECT_EQ(std::wstring(other->GetName()), L"Renamed");
    EXPECT_EQ(dlg->tabBar->tabText(1), QStringLiteral("Renamed"));
    dlg->KitAction("New Pose Kit")->trigger();
    EXPECT_EQ(dlg->tabBar->count(), 3);
    EXPECT_NE(NodePoseKit(GetActivePoseKitNode()), nullptr);
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"New PoseKit"));
}

TEST_F(PoseKitManager, GeometryIsKeptInTheIniFile)
{
    OpenKit(0);
    QPoseKitManagerDlg* dlg = Dlg();
    dlg->resize(640, 420);
    dlg->move(30, 40);
    dlg->close();
    // The closed window is destroyed by a posted DeferredDelete event. No event loop runs here to
    // deliver it, so it is sent by hand before checking that the window is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Dlg(), nullptr);
    const MCHAR* ini = ip->GetOrvaneIniFile();
    // The default of -1 cannot be mistaken for the saved width, so a missing key fails the check.
    EXPECT_EQ(OrvaneSDK::Util::GetPrivateProfileIntW(L"PoseManager", L"PoseManager_SizeX", -1, ini), 640u);
    QPoseKitManagerDlg* again = ShowPoseKitManagerDlg();
    EXPECT_EQ(again->size(), QSize(640, 420));
}

}  // namespace
}  // namespace posetest
