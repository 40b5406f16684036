// The holder of open kits: one per scene, adding without repeats, keeping "active" valid when entries go, undo, and
// opening and closing a kit through the kit itself.
#include "posekit_fixture.h"

#include <orvane/scriptbridge.h>
#include <orvane/scriptengine.h>

namespace posetest {
namespace {

using PoseKitHolderTest = PoseKitTest;

std::vector<INode*> Entries(PoseKitHolder* h)
{
    std::vector<INode*> out;
    for (int i = 0; i < h->NumPoseKits(); ++i)
        out.push_back(h->GetPoseKitNode(i));
    return out;
}

TEST_F(PoseKitHolderTest, OneHolderPerSceneAsTheTrackPoseManager)
{
    PoseKitHolder* h = GetPoseKitHolder();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GetPoseKitHolder(), h);
    EXPECT_EQ(Veltrik::ScenePoseKitHolder(), h);
    EXPECT_EQ(ip->GetTrackViewRootNode()->FindController(L"PoseManager", POSEKITHOLDER_CLASS_ID), h);
    EXPECT_EQ(theHold.NumUndoEntries(), 0);
}

TEST_F(PoseKitHolderTest, AddingTwiceOnlyMovesActive)
{
    INode *a = nullptr, *b = nullptr;
    MakeKit(&a);
    MakeKit(&b);
    PoseKitHolder* h = GetPoseKitHolder();
    h->AddPoseKit(a, true);
    h->AddPoseKit(b, true);
    h->AddPoseKit(a, false);
    EXPECT_EQ(Entries(h), (std::vector<INode*>{a, b}));
    EXPECT_EQ(h->GetActive(), 1);
    h->AddPoseKit(a, true);
    EXPECT_EQ(h->GetActive(), 0);
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"Pose Change"));
    theHold.Undo();
    EXPECT_EQ(h->GetActive(), 1);
    h->RemovePoseKit(b);
    EXPECT_EQ(Entries(h), (std::vector<INode*>{a}));
    h->RemovePoseKit(b);
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"Pose Change"));
}

TEST_F(PoseKitHolderTest, DeletedNodesLeaveTheListAndActiveFollows)
{
    INode *a = nullptr, *b = nullptr, *c = nullptr;
    MakeKit(&a);
    MakeKit(&b);
    MakeKit(&c);
    PoseKitHolder* h = GetPoseKitHolder();
    for (INode* n : {a, b, c})
        h->AddPoseKit(n, false);
    h->pblock->SetValue(pkh_active, 0, 2);
    ip->DeleteNode(a);
    EXPECT_EQ(Entries(h), (std::vector<INode*>{b, c}));
    EXPECT_EQ(h->GetActive(), 1);
    h->pblock->SetValue(pkh_active, 0, 0);
    ip->DeleteNode(c);
    EXPECT_EQ(Entries(h), (std::vector<INode*>{b}));
    EXPECT_EQ(h->GetActive(), 0);
}

// A kit that an undo (of its creation) or a redo (of its deletion) takes out leaves the list as a deletion does: its
// entry goes, with no empty entry left for a "<Deleted>" tab, and "active" follows. Bringing the kit back does not
// open it again.
TEST_F(PoseKitHolderTest, KitsTakenOutByUndoOrRedoLeaveTheListAsADeletionDoes)
{
    for (const bool byRedo : {false, true}) {
        SCOPED_TRACE(byRedo ? "redo of its deletion" : "undo of its creation");
        theHold.ClearUndoBuffer();
        INode *a = nullptr, *b = nullptr;
        MakeKit(&a);
        if (byRedo) {
            MakeKit(&b);
            theHold.Begin();
            ip->DeleteNode(b);
            theHold.Accept(L"Delete");
            ASSERT_TRUE(ip->Undo());
        } else {
            theHold.Begin();
            MakeKit(&b);
            theHold.Accept(L"Create");
        }
        OrvaneSDK::KeepAliveRef keep(b);
        PoseKitHolder* h = GetPoseKitHolder();
        {
            OrvaneSDK::HoldSuspend outsideUndo;
            h->RemoveAllPoseKits();
            h->AddPoseKit(b, false);
            h->AddPoseKit(a, true);
        }
        ASSERT_EQ(Entries(h), (std::vector<INode*>{b, a}));
        ASSERT_TRUE(byRedo ? ip->Redo() : ip->Undo());
        EXPECT_EQ(Entries(h), (std::vector<INode*>{a}));
        EXPECT_EQ(h->GetActive(), 0);
        ASSERT_TRUE(byRedo ? ip->Undo() : ip->Redo());
        EXPECT_EQ(Entries(h), (std::vector<INode*>{a}));
    }
}

// A redo that puts a kit back beside the entry of the same kit opened outside undo meanwhile keeps the one opened
// outside undo, and when the kit was to be active, that entry becomes the active tab, live and after a scene file.
TEST_F(PoseKitHolderTest, ARepeatPutBackLeavesTheActiveTabOnTheKitThatStays)
{
    INode *a = nullptr, *b = nullptr;
    PoseKit* ka = MakeKit(&a, L"KA");
    PoseKit* kb = MakeKit(&b, L"KB");
    theHold.ClearUndoBuffer();
    theHold.Begin();
    ka->OpenInManager();
    theHold.Accept(L"Open");
    ASSERT_TRUE(ip->Undo());
    {
        OrvaneSDK::HoldSuspend outsideUndo;
        kb->OpenInManager();
        ka->OpenInManager();
    }
    ASSERT_TRUE(ip->Redo());
    PoseKitHolder* h = GetPoseKitHolder();
    EXPECT_EQ(Entries(h), (std::vector<INode*>{b, a}));
    EXPECT_EQ(h->GetActive(), 1);
    EXPECT_EQ(GetActivePoseKitNode(), a);
    std::vector<std::uint8_t> scene;
    ASSERT_TRUE(ip->SaveSceneToBytes(scene));
    ip->ResetScene();
    ASSERT_TRUE(ip->LoadSceneFromBytes(scene));
    h = GetPoseKitHolder();
    EXPECT_EQ(Entries(h), (std::vector<INode*>{ip->GetINodeByName(L"KB"), ip->GetINodeByName(L"KA")}));
    EXPECT_EQ(h->GetActive(), 1);
}

TEST_F(PoseKitHolderTest, RemovingAllLeavesNoActiveTab)
{
    INode* a = nullptr;
    MakeKit(&a);
    PoseKitHolder* h = GetPoseKitHolder();
    h->AddPoseKit(a, true);
    h->RemoveAllPoseKits();
    EXPECT_EQ(h->NumPoseKits(), 0);
    EXPECT_EQ(h->GetActive(), -1);
    h->AddPoseKit(a, false);
    EXPECT_EQ(h->GetActive(), -1);
    h->AddPoseKit(a, true);
    EXPECT_EQ(h->GetActive(), 0);
}

TEST_F(PoseKitHolderTest, KitsOpenAndCloseThemselves)
{
    INode* a = nullptr;
    PoseKit* kit = MakeKit(&a, L"Kit");
    PoseKit loose(FALSE);
    loose.OpenInManager();  // in no node: nothing
    EXPECT_EQ(GetPoseKitHolder()->NumPoseKits(), 0);
    kit->OpenInManager();
    PoseKitHolder* h = GetPoseKitHolder();
    EXPECT_EQ(Entries(h), (std::vector<INode*>{a}));
    ASSERT_NE(GetPoseKitManagerDlg(), nullptr);
    EXPECT_EQ(GetActivePoseKitNode(), a);
    kit->CloseInManager();
    EXPECT_EQ(h->NumPoseKits(), 0);
    EXPECT_EQ(GetActivePoseKitNode(), nullptr);
}

TEST_F(PoseKitHolderTest, HolderComesBackWithTheScene)
{
    INode* a = nullptr;
    MakeKit(&a, L"Kit");
    GetPoseKitHolder()->AddPoseKit(a, true);
    std::vector<std::uint8_t> scene;
    ASSERT_TRUE(ip->SaveSceneToBytes(scene));
    ip->ResetScene();
    ASSERT_TRUE(ip->LoadSceneFromBytes(scene));
    PoseKitHolder* h = GetPoseKitHolder();
    ASSERT_EQ(h->NumPoseKits(), 1);
    EXPECT_EQ(h->GetPoseKitNode(0), ip->GetINodeByName(L"Kit"));
}

}  // namespace
}  // namespace posetest
