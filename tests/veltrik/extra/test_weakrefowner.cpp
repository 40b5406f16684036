// Weak node references: entries through the parameter block, messages of watched nodes, deletion and undo, tab
// changes, indirect references, scene files, cloning and the pick mode.
#include "frame_scene_fixture.h"

#include "stringtable.h"

#include <orvane/modes.h>
#include <orvane/scenefile.h>
#include <orvane/viewport.h>

#include <algorithm>
#include <cstring>

using namespace framescene;

namespace {

class WeakRefs : public FrameSceneTest {
protected:
    void SetUp() override
    {
        FrameSceneTest::SetUp();
        w = MakeWatcher(L"Watcher", &wnode);
        a = MakeNode(L"A");
        b = MakeNode(L"B");
        c = MakeNode(L"C");
        ASSERT_TRUE(w && wnode && a && b && c);
        pb = w->pblock;
        ASSERT_NE(pb, nullptr);
    }
    std::vector<RefMessage> Messages() const
    {
        std::vector<RefMessage> m;
        for (const WeakCall& call : w->calls)
            m.push_back(call.message);
        return m;
    }

    Watcher* w = nullptr;
    INode* wnode = nullptr;
    INode *a = nullptr, *b = nullptr, *c = nullptr;
    IParamBlock2* pb = nullptr;
};

// How many makers watch or reference a node (monitors included).
int Watchers(INode* n) { return n->NumDependents(); }

}  // namespace

TEST_F(WeakRefs, EntriesLiveInMonitorsAndReadBackThroughTheBlock)
{
    EXPECT_FALSE(w->WeakTablesBuilt());
    EXPECT_EQ(w->GetWeakNode(wp_single, 0), nullptr);

    const int before = Watchers(a);
    ASSERT_TRUE(pb->SetValue(wp_single, 0, a));
    EXPECT_TRUE(w->WeakTablesBuilt());
    EXPECT_EQ(w->GetWeakNode(wp_single, 0), a);
    EXPECT_EQ(pb->GetINode(wp_single), a);
    EXPECT_GT(Watchers(a), before);
    // The watched node does not count as a real dependency: nothing keeps it alive or blocks a link.
    EXPECT_FALSE(a->HasRealDependents());

    // A node parameter that is not a tab has one entry; tabs have their block's count.
    EXPECT_EQ(w->NumWeakEntries(0), 3);
    EXPECT_EQ(w->NumWeakEntries(1), 2);
    EXPECT_EQ(w->NumWeakEntries(2), 1);
    EXPECT_EQ(w->NumWeakEntries(3), 0);

    // Invalid ids, indices and entries are ignored or give null; a negative entry counts as 0.
    w->SetWeakNode(b, 99, 0);
    w->SetWeakEntry(b, 7, 0);
    w->SetWeakEntry(b, 0, 3);
    EXPECT_EQ(w->GetWeakEntry(0, 3), nullptr);
    EXPECT_EQ(w->GetWeakEntry(-1, 0), nullptr);
    EXPECT_EQ(w->GetWeakNode(99, 0), nullptr);
    EXPECT_EQ(w->GetWeakEntry(2, -4), a);
    EXPECT_EQ(Watchers(b), 0);
    EXPECT_EQ(w->FindWeakParamIndex(wp_pair), 1);
    EXPECT_EQ(w->FindWeakParamIndex(wp_amount), -1);
}

TEST_F(WeakRefs, AnEntryKeepsItsMonitorForLaterNodes)
{
    ASSERT_TRUE(pb->SetValue(wp_nodes, 0, a, 1));
    const int refs = w->NumIndirectRefs();
    ASSERT_TRUE(pb->SetValue(wp_nodes, 0, b, 1));
    EXPECT_EQ(w->GetWeakNode(wp_nodes, 1), b);
    // The owner's monitor moved from a to b (the block watches its own copy as well).
    EXPECT_EQ(Watchers(a), 0);
    EXPECT_EQ(Watchers(b), 2);

    ASSERT_TRUE(pb->SetValue(wp_nodes, 0, static_cast<INode*>(nullptr), 1));
    EXPECT_EQ(w->GetWeakNode(wp_nodes, 1), nullptr);
    EXPECT_TRUE(w->HasWeakMonitor(0, 1));
    EXPECT_EQ(Watchers(b), 0);
    EXPECT_EQ(w->NumIndirectRefs(), refs);
}

TEST_F(WeakRefs, IndirectReferencesAreTheEntriesInOneFlatList)
{
    pb->SetValue(wp_nodes, 0, a, 2);
    pb->SetValue(wp_pair, 0, b, 1);
    pb->SetValue(wp_single, 0, c);
    ASSERT_EQ(w->NumIndirectRefs(), 6);

    struct Case {
        int flat;
        INode* node;
        int param;
        int entry;
    } cases[] = {
        {0, nullptr, 0, 0}, {2, a, 0, 2}, {3, nullptr, 1, 0}, {4, b, 1, 1}, {5, c, 2, 0}, {6, nullptr, -1, 0},
        {-1, nullptr, -1, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.flat);
        EXPECT_EQ(w->GetIndirectReference(k.flat), static_cast<RefTargetHandle>(k.node));
        int entry = -7;
        EXPECT_EQ(w->FlatIndexToWeakEntry(k.flat, entry), k.param);
        EXPECT_EQ(entry, k.entry);
    }

    w->SetIndirectReference(0, c);
    EXPECT_EQ(w->GetWeakNode(wp_nodes, 0), c);
    w->SetIndirectReference(6, a);  // out of range: nothing
    // Only nodes can be watched: another target leaves the entry empty.
    w->SetIndirectReference(3, pb);
    EXPECT_EQ(w->GetWeakNode(wp_pair, 0), nullptr);
}

TEST_F(WeakRefs, MessagesOfWatchedNodesReachTheOwnerOnce)
{
    pb->SetValue(wp_nodes, 0, a, 0);
    pb->SetValue(wp_pair, 0, b, 0);

    a->NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
    a->NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE, NOTIFY_ALL, FALSE);
    ASSERT_EQ(w->calls.size(), 2u);
    EXPECT_EQ(w->calls[0].message, REFMSG_CHANGE);
    EXPECT_EQ(w->calls[0].part, PART_TM);
    EXPECT_TRUE(w->calls[0].propagate);
    EXPECT_EQ(w->calls[0].target, static_cast<RefTargetHandle>(a));
    EXPECT_FALSE(w->calls[1].propagate);

    // A message the owner does not ask for goes no further.
    w->calls.clear();
    a->SetName(L"A2");
    a->NotifyDependents(FOREVER, PART_ALL, REFMSG_NODE_WIRECOLOR_CHANGED);
    EXPECT_TRUE(w->calls.empty());

    // A message the hook itself causes on the same path is not forwarded a second time.
    w->echo = b;
    a->NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
    EXPECT_EQ(Messages(), std::vector<RefMessage>{REFMSG_CHANGE});
    w->echo = nullptr;

    // The monitoring machinery's own message reaches the owner with all parts, whichever target sends it.
    w->calls.clear();
    a->NotifyDependents(FOREVER, PART_TM, REFMSG_REFTARG_MONITOR_NOTIFY);
    ASSERT_EQ(w->calls.size(), 1u);
    EXPECT_EQ(w->calls[0].part, PART_ALL);
    EXPECT_FALSE(w->calls[0].propagate);
}

TEST_F(WeakRefs, ADeletedNodeLeavesAnEmptyEntryAndUndoBringsItBack)
{
    pb->SetValue(wp_nodes, 0, a, 1);
    pb->SetValue(wp_single, 0, a);
    theHold.ClearUndoBuffer();

    theHold.Begin();
    ip->DeleteNode(a);
    theHold.Accept(L"Delete");

    std::vector<RefMessage> deleted;
    for (const WeakCall& call : w->calls)
        if (call.message == REFMSG_WEAKREF_TARGET_DELETED) {
            deleted.push_back(call.message);
            EXPECT_EQ(call.part, PART_ALL);
            EXPECT_FALSE(call.propagate);
        }
    EXPECT_EQ(deleted.size(), 2u);  // one per entry that watched it
    EXPECT_EQ(w->GetWeakNode(wp_nodes, 1), nullptr);
    EXPECT_EQ(w->GetWeakNode(wp_single, 0), nullptr);
    EXPECT_EQ(pb->GetINode(wp_single), nullptr);
    EXPECT_EQ(w->NumIndirectRefs(), 6);  // the owner keeps its tables
    EXPECT_TRUE(w->HasWeakMonitor(0, 1));

    ASSERT_TRUE(ip->Undo());
    EXPECT_EQ(w->GetWeakNode(wp_nodes, 1), a);
    EXPECT_EQ(pb->GetINode(wp_single), a);

    ASSERT_TRUE(ip->Redo());
    EXPECT_EQ(w->GetWeakNode(wp_nodes, 1), nullptr);
    OrvaneSDK::FlushDeferredDeletions();
    EXPECT_EQ(w->GetWeakNode(wp_single, 0), nullptr);
}

TEST_F(WeakRefs, TabChangesKeepTheTablesInStep)
{
    INode* two[] = {b, c};
    ASSERT_TRUE(pb->SetValue(wp_nodes, 0, a, 0));
    ASSERT_EQ(pb->Append(wp_nodes, 2, two), 5);
    ASSERT_EQ(w->NumWeakEntries(0), 5);
    EXPECT_EQ(w->GetWeakNode(wp_nodes, 3), b);
    EXPECT_EQ(w->GetWeakNode(wp_nodes, 4), c);

    theHold.ClearUndoBuffer();
    theHold.Begin();
    ASSERT_EQ(pb->Delete(wp_nodes, 3, 2), 3);
    theHold.Accept(L"Delete entries");
    EXPECT_EQ(w->NumWeakEntries(0), 3);
    EXPECT_EQ(Watchers(b), 0);
    EXPECT_EQ(Watchers(c), 0);
    EXPECT_EQ(w->GetWeakNode(wp_nodes, 0), a);

    ASSERT_TRUE(ip->Undo());
    ASSERT_EQ(w->NumWeakEntries(0), 5);
    EXPECT_EQ(w->GetWeakNode(wp_nodes, 3), b);
    EXPECT_EQ(w->GetWeakNode(wp_nodes, 4), c);

    // Inserting shifts the later entries.
    INode* one[] = {c};
    ASSERT_EQ(pb->Insert(wp_nodes, 0, 1, one), 6);
    EXPECT_EQ(w->GetWeakNode(wp_nodes, 0), c);
    EXPECT_EQ(w->GetWeakNode(wp_nodes, 1), a);
    EXPECT_EQ(w->GetWeakNode(wp_nodes, 4), b);

    // Shrinking drops the monitors past the new count; growing adds empty entries.
    ASSERT_TRUE(pb->SetCount(wp_nodes, 2));
    EXPECT_EQ(w->NumWeakEntries(0), 2);
    EXPECT_EQ(Watchers(b), 0);
    ASSERT_TRUE(pb->SetCount(wp_nodes, 4));
    EXPECT_EQ(w->NumWeakEntries(0), 4);
    EXPECT_EQ(w->GetWeakNode(wp_nodes, 3), nullptr);
    EXPECT_EQ(w->NumIndirectRefs(), 4 + 2 + 1);
}

// Shortening the table in an undo step, then undo: every entry comes back into its monitor (a shortening and a
// lengthening in steps, an edit outside undo between them, undo and redo back and forth).
TEST_F(WeakRefs, UndoOfAShortenedTableGivesEveryNodeBack)
{
    INode* abc[] = {a, b, c};
    ASSERT_TRUE(pb->SetCount(wp_nodes, 0));
    ASSERT_EQ(pb->Append(wp_nodes, 3, abc), 3);
    auto nodes = [this] {
        std::vector<INode*> out;
        for (int k = 0; k < w->NumWeakEntries(0); ++k)
            out.push_back(w->GetWeakNode(wp_nodes, k));
        return out;
    };
    using V = std::vector<INode*>;
    theHold.ClearUndoBuffer();
    theHold.Begin();
    ASSERT_TRUE(pb->SetCount(wp_nodes, 1));
    theHold.Accept(L"Shorten");
    theHold.Begin();
    ASSERT_TRUE(pb->SetCount(wp_nodes, 2));
    ASSERT_TRUE(pb->SetValue(wp_nodes, 0, c, 1));
    theHold.Accept(L"Lengthen");
    EXPECT_EQ(nodes(), (V{a, c}));
    ASSERT_TRUE(pb->SetValue(wp_nodes, 0, b, 0));  // outside undo
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(ip->Undo());
        EXPECT_EQ(nodes(), (V{b}));
        ASSERT_TRUE(ip->Undo());
        EXPECT_EQ(nodes(), (V{b, b, c}));
        EXPECT_EQ(pb->GetINode(wp_nodes, 0, 2), c);
        EXPECT_GT(Watchers(c), 0);
        ASSERT_TRUE(ip->Redo());
        EXPECT_EQ(nodes(), (V{b}));
        EXPECT_EQ(Watchers(c), 0);
        ASSERT_TRUE(ip->Redo());
        EXPECT_EQ(nodes(), (V{b, c}));
    }
}

TEST_F(WeakRefs, FirstChangeOfATabBuildsTheTablesFromTheBlock)
{
    // Inserting before anything built the tables: the tables are sized after the change and the new entries
    // are watched all the same.
    INode* two[] = {a, b};
    ASSERT_EQ(pb->Insert(wp_pair, 1, 2, two), 4);
    ASSERT_EQ(w->NumWeakEntries(1), 4);
    EXPECT_EQ(w->GetWeakNode(wp_pair, 1), a);
    EXPECT_EQ(w->GetWeakNode(wp_pair, 2), b);
    EXPECT_EQ(w->GetWeakNode(wp_pair, 3), nullptr);
}

TEST_F(WeakRefs, DeletingTheOwnerReleasesItsNodes)
{
    pb->SetValue(wp_nodes, 0, a, 0);
    pb->SetValue(wp_single, 0, a);
    ASSERT_EQ(Watchers(a), 4);  // two monitors of the owner, two of the block
    ip->DeleteNode(wnode);
    OrvaneSDK::FlushDeferredDeletions();
    EXPECT_EQ(Watchers(a), 0);
    EXPECT_TRUE(a->IsInScene());
}

TEST_F(WeakRefs, DependentsOfAWatchedNodeIncludeTheOwnersDependents)
{
    pb->SetValue(wp_single, 0, a);
    struct Collect : DependentEnumProc {
        std::vector<ReferenceMaker*> seen;
        int proc(ReferenceMaker* rm) override
        {
            seen.push_back(rm);
            return DEP_ENUM_CONTINUE;
        }
    } collect;
    a->DoEnumDependents(&collect);
    EXPECT_NE(std::find(collect.seen.begin(), collect.seen.end(), wnode), collect.seen.end());
}

TEST_F(WeakRefs, TheSceneFileKeepsTheLinks)
{
    pb->SetValue(wp_nodes, 0, a, 0);
    pb->SetValue(wp_nodes, 0, c, 2);
    INode* two[] = {b};
    pb->Append(wp_pair, 1, two);
    pb->SetValue(wp_single, 0, b);

    std::vector<std::uint8_t> bytes;
    MSTR error;
    ASSERT_TRUE(ip->SaveSceneToBytes(bytes, &error)) << Narrow(error);
    ip->ResetScene();
    ASSERT_TRUE(ip->LoadSceneFromBytes(bytes, &error)) << Narrow(error);

    INode* wn = ip->GetINodeByName(L"Watcher");
    INode* la = ip->GetINodeByName(L"A");
    INode* lb = ip->GetINodeByName(L"B");
    INode* lc = ip->GetINodeByName(L"C");
    ASSERT_TRUE(wn && la && lb && lc);
    auto* lw = static_cast<Watcher*>(WeakRefOwner::Of(wn->GetObjectRef()));
    ASSERT_NE(lw, nullptr);
    ASSERT_EQ(lw->NumWeakEntries(0), 3);
    ASSERT_EQ(lw->NumWeakEntries(1), 3);
    EXPECT_EQ(lw->GetWeakNode(wp_nodes, 0), la);
    EXPECT_EQ(lw->GetWeakNode(wp_nodes, 1), nullptr);
    EXPECT_EQ(lw->GetWeakNode(wp_nodes, 2), lc);
    EXPECT_EQ(lw->GetWeakNode(wp_pair, 2), lb);
    EXPECT_EQ(lw->pblock->GetINode(wp_single), lb);

    // Saving the loaded scene gives the same bytes.
    std::vector<std::uint8_t> again;
    ASSERT_TRUE(ip->SaveSceneToBytes(again, &error)) << Narrow(error);
    EXPECT_EQ(again, bytes);

    // The loaded owner hears its nodes.
    lw->calls.clear();
    lc->NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
    EXPECT_EQ(lw->calls.size(), 1u);
}

// A table of any length comes back: the block saves only its count, and the file bounds that count by the lines
// of its indirect references (a rig's table of made nodes holds thousands). A count past the lines the file holds
// is damage.
TEST_F(WeakRefs, ALongTableComesBackWhole)
{
    constexpr int kNodes = 3000;
    std::vector<INode*> nodes;
    for (int k = 0; k < kNodes; ++k)
        nodes.push_back(k % 7 == 3 ? nullptr : MakeNode((L"N" + std::to_wstring(k)).c_str()));
    pb->SetCount(wp_nodes, 0);
    pb->Append(wp_nodes, kNodes, nodes.data());
    ASSERT_EQ(pb->Count(wp_nodes), kNodes);

    std::vector<std::uint8_t> bytes;
    MSTR error;
    ASSERT_TRUE(ip->SaveSceneToBytes(bytes, &error)) << Narrow(error);
    ip->ResetScene();
    ASSERT_TRUE(ip->LoadSceneFromBytes(bytes, &error)) << Narrow(error);
    INode* wn = ip->GetINodeByName(L"Watcher");
    ASSERT_NE(wn, nullptr);
    auto* lw = static_cast<Watcher*>(WeakRefOwner::Of(wn->GetObjectRef()));
    ASSERT_NE(lw, nullptr);
    ASSERT_EQ(lw->pblock->Count(wp_nodes), kNodes);
    for (int k = 0; k < kNodes; ++k) {
        INode* got = lw->GetWeakNode(wp_nodes, k);
        if (k % 7 == 3)
            EXPECT_EQ(got, nullptr) << k;
        else
            ASSERT_TRUE(got && std::wstring(got->GetName()) == L"N" + std::to_wstring(k)) << k;
    }

    // The same count raised past every line of the file's reference lists is refused whole.
    const std::int32_t pattern[3] = {wp_nodes, TYPE_INODE_TAB, kNodes};
    const auto at = std::search(bytes.begin(), bytes.end(), reinterpret_cast<const std::uint8_t*>(pattern),
                                reinterpret_cast<const std::uint8_t*>(pattern) + sizeof pattern);
    ASSERT_NE(at, bytes.end());
    std::vector<std::uint8_t> bad = bytes;
    const std::int32_t past = static_cast<std::int32_t>(bytes.size() / 4 + 1);
    std::memcpy(bad.data() + (at - bytes.begin()) + 8, &past, sizeof past);
    const std::uint32_t crc = OrvaneSDK::SceneChecksum(bad.data() + 32, bad.size() - 32);
    std::memcpy(bad.data() + 24, &crc, sizeof crc);
    ip->ResetScene();
    EXPECT_FALSE(ip->LoadSceneFromBytes(bad, &error));
    EXPECT_NE(Narrow(error).find("ParamBlock2"), std::string::npos) << Narrow(error);
}

TEST_F(WeakRefs, CloningWatchesTheNodesClonesWhenThereAreAny)
{
    pb->SetValue(wp_nodes, 0, a, 0);
    pb->SetValue(wp_nodes, 0, b, 1);
    pb->SetValue(wp_single, 0, c);

    INode* a2 = MakeNode(L"A2");
    INode* c2 = MakeNode(L"C2");
    DefaultRemapDir remap;
    remap.AddEntry(a, a2);  // a was cloned before the owner
    auto* copy = static_cast<Watcher*>(remap.CloneRef(static_cast<ReferenceTarget*>(w)));
    ASSERT_NE(copy, nullptr);
    copy->IncKeepAlive();
    remap.AddEntry(c, c2);  // c is cloned later in the same operation
    remap.Backpatch();

    EXPECT_EQ(copy->GetWeakNode(wp_nodes, 0), a2);
    EXPECT_EQ(copy->GetWeakNode(wp_nodes, 1), b);  // not cloned: the same node
    EXPECT_EQ(copy->GetWeakNode(wp_nodes, 2), nullptr);
    EXPECT_EQ(copy->GetWeakNode(wp_single, 0), c2);
    EXPECT_EQ(copy->NumWeakEntries(1), 2);
    EXPECT_EQ(w->GetWeakNode(wp_single, 0), c);

    // The copy hears its own nodes, the source keeps hearing its.
    b->NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
    EXPECT_EQ(copy->calls.size(), 1u);
    EXPECT_EQ(w->calls.size(), 1u);
    copy->DecKeepAlive();
    copy->MaybeAutoDelete();
    OrvaneSDK::FlushDeferredDeletions();
}

TEST_F(WeakRefs, PickingANodeSetsTheFirstEntryAsOneUndoStep)
{
    w->StartWeakRefPick(wp_amount);  // not a weak parameter
    EXPECT_EQ(ip->GetCurPickMode(), nullptr);

    w->StartWeakRefPick(wp_pair);
    PickModeCallback* pick = ip->GetCurPickMode();
    ASSERT_NE(pick, nullptr);
    EXPECT_EQ(MSTR(ip->GetPrompt()), MSTR(L"Select Object"));
    EXPECT_TRUE(pick->RightClick(nullptr, nullptr));

    ViewExp vpt;
    EXPECT_FALSE(pick->Pick(GetCOREObjParam(), &vpt));  // nothing under the cursor
    vpt.LogNodeHit(b, 0);
    theHold.ClearUndoBuffer();
    EXPECT_TRUE(pick->Pick(GetCOREObjParam(), &vpt));
    EXPECT_EQ(w->GetWeakNode(wp_pair, 0), b);
    EXPECT_EQ(MSTR(theHold.UndoLabel()), MSTR(L"Parameter Change"));
    vpt.Invalidate();
    EXPECT_FALSE(pick->Pick(GetCOREObjParam(), &vpt));  // a closed viewport picks nothing
    ASSERT_TRUE(ip->Undo());
    EXPECT_EQ(w->GetWeakNode(wp_pair, 0), nullptr);
    ASSERT_TRUE(ip->Redo());
    EXPECT_EQ(w->GetWeakNode(wp_pair, 0), b);

    ip->ClearPickMode();
    EXPECT_NE(MSTR(ip->GetPrompt()), MSTR(L"Select Object"));

    // An owner that goes away takes its pick mode with it.
    w->StartWeakRefPick(wp_single);
    ip->DeleteNode(wnode);
    OrvaneSDK::FlushDeferredDeletions();
    EXPECT_EQ(ip->GetCurPickMode(), nullptr);
}
