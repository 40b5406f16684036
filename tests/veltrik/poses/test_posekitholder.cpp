// The holder of open kits: one per scene, adding without repeats, keeping "active" valid when entries go, undo, and
// opening and closing a kit through the kit itself.
#include "posekit_fixture.h"

#include <orvane/scriptbridge.h>
#include <orvane/scriptengine.h>

#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace posetest {
namespace {

using PoseKitHolderTest = PoseKitTest;

// Writes the holder's table as a script's assignment does: the count, then each entry in place.
void WriteKits(const std::vector<INode*>& nodes)
{
    IParamBlock2* pb = GetPoseKitHolder()->pblock;
    pb->SetCount(pkh_pose_kits, static_cast<int>(nodes.size()));
    for (size_t i = 0; i < nodes.size(); ++i)
        pb->SetValue(pkh_pose_kits, 0, nodes[i], static_cast<int>(i));
}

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

// After every undo or redo "active" names an entry of the list (the last past the end, the first for -1 beside
// entries), the one whose kit the manager shows, however an edit outside undo in between changed the list; each
// state saves and loads back the same.
TEST_F(PoseKitHolderTest, AfterEveryUndoOrRedoActiveNamesTheKitShown)
{
    using Edit = std::function<void(PoseKit* a, PoseKit* b, PoseKit* c, INode* nb)>;
    struct Case {
        const char* what;
        Edit before, step, outside;  // before and outside: outside undo; step: one undo step
        const char* order;           // after the step: u undo, r redo, o the edit outside undo
        std::vector<const char*> want;  // after each undo and redo
    };
    const std::vector<Case> cases = {
        {"a kit deleted, a third opened before the redo",
         [](PoseKit* a, PoseKit* b, PoseKit*, INode*) { a->OpenInManager(); b->OpenInManager(); a->OpenInManager(); },
         [this](PoseKit*, PoseKit*, PoseKit*, INode* nb) { ip->DeleteNode(nb); },
         [](PoseKit*, PoseKit*, PoseKit* c, INode*) { c->OpenInManager(); }, "uoru",
         {"A,B active 0 shown A", "A,C active 1 shown C", "A,B,C active 1 shown B"}},
        {"the first kit opened, another opened without its tab before the undo",
         [](PoseKit*, PoseKit*, PoseKit*, INode*) {},
         [](PoseKit* a, PoseKit*, PoseKit*, INode*) { a->OpenInManager(); },
         [this](PoseKit*, PoseKit*, PoseKit*, INode* nb) { GetPoseKitHolder()->AddPoseKit(nb, false); }, "our",
         {"B active 0 shown B", "A,B active 0 shown A"}},
        {"every kit closed, one opened before the undo",
         [](PoseKit* a, PoseKit* b, PoseKit*, INode*) { a->OpenInManager(); b->OpenInManager(); },
         [](PoseKit*, PoseKit*, PoseKit*, INode*) { GetPoseKitHolder()->RemoveAllPoseKits(); },
         [](PoseKit*, PoseKit*, PoseKit* c, INode*) { c->OpenInManager(); }, "our",
         {"A,B,C active 1 shown B", "C active 0 shown C"}},
        // A script's table written whole (the count, then each entry in place): the entry the redo writes for a kit
        // opened outside undo since leaves, as a repeat put back does.
        {"the table written whole, its new kit opened before the redo",
         [](PoseKit* a, PoseKit*, PoseKit*, INode*) { a->OpenInManager(); },
         [this](PoseKit*, PoseKit*, PoseKit*, INode* nb) { WriteKits({ip->GetINodeByName(L"A"), nb}); },
         [](PoseKit*, PoseKit* b, PoseKit*, INode*) { b->OpenInManager(); }, "uor",
         {"A active 0 shown A", "A,B active 1 shown B"}},
        // The undo's entry leaves as a repeat; the redo then finds no entry of its own to write.
        {"an entry rewritten, its old kit opened before the undo",
         [](PoseKit* a, PoseKit* b, PoseKit*, INode*) { a->OpenInManager(); b->OpenInManager(); },
         [this](PoseKit*, PoseKit*, PoseKit*, INode*) {
             GetPoseKitHolder()->pblock->SetValue(pkh_pose_kits, 0, ip->GetINodeByName(L"C"), 1);
         },
         [](PoseKit*, PoseKit* b, PoseKit*, INode*) { b->OpenInManager(); }, "our",
         {"A,B active 1 shown B", "A,B active 1 shown B"}},
    };
    auto name = [](INode* n) { return n ? QString::fromWCharArray(n->GetName()).toStdString() : std::string("-"); };
    auto state = [&](bool live) {
        PoseKitHolder* h = GetPoseKitHolder();
        std::string s;
        for (INode* n : Entries(h))
            s += (s.empty() ? "" : ",") + name(n);
        s += " active " + std::to_string(h->GetActive());
        if (live)
            s += " shown " + (GetActivePoseKitNode() ? name(GetActivePoseKitNode()) : std::string("none"));
        return s;
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ip->ResetScene();
        theHold.ClearUndoBuffer();
        INode *na = nullptr, *nb = nullptr, *nc = nullptr;
        PoseKit* a = MakeKit(&na, L"A");
        PoseKit* b = MakeKit(&nb, L"B");
        PoseKit* c = MakeKit(&nc, L"C");
        OrvaneSDK::KeepAliveRef keep(nb);
        {
            OrvaneSDK::HoldSuspend outsideUndo;
            k.before(a, b, c, nb);
        }
        theHold.Begin();
        k.step(a, b, c, nb);
        theHold.Accept(L"Step");
        std::vector<std::pair<std::string, std::vector<std::uint8_t>>> saved;
        size_t next = 0;
        for (const char* o = k.order; *o; ++o) {
            if (*o == 'o') {
                OrvaneSDK::HoldSuspend outsideUndo;
                k.outside(a, b, c, nb);
                continue;
            }
            ASSERT_TRUE(*o == 'u' ? ip->Undo() : ip->Redo());
            ASSERT_LT(next, k.want.size());
            EXPECT_EQ(state(true), k.want[next++]) << "after " << (o - k.order) << " of " << k.order;
            std::vector<std::uint8_t> bytes;
            ASSERT_TRUE(ip->SaveSceneToBytes(bytes));
            saved.emplace_back(state(false), std::move(bytes));
        }
        for (const auto& [want, bytes] : saved) {
            ip->ResetScene();
            ASSERT_TRUE(ip->LoadSceneFromBytes(bytes));
            EXPECT_EQ(state(false), want);
        }
    }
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

// OpenPoseManager takes no argument: given one, it raises the argument-count error and opens no window.
TEST_F(PoseKitHolderTest, OpenPoseManagerOpensTheWindowOnlyWithoutArguments)
{
    OrvaneSDK::Script::Engine& engine = OrvaneSDK::Script::Engine::Current();
    OrvaneSDK::ScriptBridge::Install(engine);
    ASSERT_EQ(GetPoseKitManagerDlg(), nullptr);
    const OrvaneSDK::Script::RunResult bad = engine.Run(L"OpenPoseManager 1");
    EXPECT_FALSE(bad.ok);
    EXPECT_NE(bad.ErrorReport().find(L"OpenPoseManager wanted 0, got 1"), std::wstring::npos);
    EXPECT_EQ(GetPoseKitManagerDlg(), nullptr);
    const OrvaneSDK::Script::RunResult good = engine.Run(L"OpenPoseManager()");
    ASSERT_TRUE(good.ok) << QString::fromStdWString(good.ErrorReport()).toStdString();
    EXPECT_NE(GetPoseKitManagerDlg(), nullptr);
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
