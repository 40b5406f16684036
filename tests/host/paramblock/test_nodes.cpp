// Node parameters with scene nodes: the kind filter, deletion of a held node (and its undo), a weak table whose
// entries move under insertions and deletions, cloning.
#include "pb_fixture.h"

#include <orvane/core.h>
#include <orvane/node.h>
#include <orvane/paramtables.h>

#include <functional>
#include <vector>

using namespace pbt;

namespace {
enum : ParamID { n_node = 0, n_nodes = 1, n_weak = 2, n_weak_tab = 3, n_once = 4 };

ClassDesc2& NodeOwnerDesc() {
    static struct : ClassDesc2 {
        int IsPublic() override { return 0; }
        Animatable* Create(BOOL) override { return nullptr; }
        const MCHAR* ClassName() override { return L"NodeOwner"; }
        SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
        Class_ID ClassID() override { return Class_ID(0x50B10C05, 5); }
        const MCHAR* Category() override { return L"Test"; }
    } d;
    return d;
}

ParamBlockDesc2& NodeBlock() {
    static ParamBlockDesc2 desc(PBBuilder(0, L"params", 0, &NodeOwnerDesc(), 0)
                                    .Param(n_node, L"node", TYPE_INODE, 0)
                                    .Param(n_nodes, L"nodes", TYPE_INODE_TAB, P_VARIABLE_SIZE)
                                    .Accessor(&Accessor())
                                    .Param(n_weak, L"weak", TYPE_INODE, P_NO_REF)
                                    .Param(n_weak_tab, L"weakTab", TYPE_INODE_TAB, P_VARIABLE_SIZE | P_NO_REF)
                                    .TabSizeVariable(0)
                                    .Accessor(&Accessor())
                                    .Param(n_once, L"once", TYPE_INODE_TAB, P_VARIABLE_SIZE)
                                    .Accessor(&Accessor()));
    static const bool once = (OrvaneSDK::ListNodesOnce(&NodeOwnerDesc(), 0, n_once), true);
    (void)once;
    return desc;
}

struct Nodes : ::testing::Test {
    void SetUp() override {
        GetCOREInterface()->ResetScene();
        theHold.ClearUndoBuffer();
        Accessor().Clear();
        pb = CreateParameterBlock2(&NodeBlock(), nullptr);
        pb->IncKeepAlive();
        a = GetCOREInterface()->CreateObjectNode(nullptr);
        b = GetCOREInterface()->CreateObjectNode(nullptr);
    }
    void TearDown() override {
        theHold.Reset();
        theHold.ClearUndoBuffer();
        pb->DecKeepAlive();
        pb->DeleteMe();
        GetCOREInterface()->ResetScene();
        OrvaneSDK::FlushDeferredDeletions();
    }
    IParamBlock2* pb = nullptr;
    INode* a = nullptr;
    INode* b = nullptr;
};
}  // namespace

TEST_F(Nodes, NodeParametersTakeNodesOnly) {
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(pb->SetValue(n_node, 0, a));
    EXPECT_EQ(pb->GetINode(n_node), a);
    EXPECT_EQ(pb->GetReferenceTarget(n_node), static_cast<ReferenceTarget*>(a));
    auto* t = new Target(L"not a node");
    t->IncKeepAlive();
    EXPECT_FALSE(pb->SetValue(n_node, 0, static_cast<ReferenceTarget*>(t)));
    EXPECT_EQ(pb->GetINode(n_node), a);
    t->DecKeepAlive();
    EXPECT_TRUE(pb->SetValue(n_node, 0, static_cast<INode*>(nullptr)));
    EXPECT_EQ(pb->GetINode(n_node), nullptr);
}

TEST_F(Nodes, DeletingAHeldNodeEmptiesItsEntriesAndUndoBringsItBack) {
    INode* ab[] = {a, b};
    pb->SetValue(n_node, 0, a);
    pb->Append(n_nodes, 2, ab);
    pb->SetValue(n_weak, 0, a);
    Accessor().Clear();

    theHold.Begin();
    GetCOREInterface()->DeleteNode(a);
    theHold.Accept(L"Delete");
    EXPECT_EQ(pb->GetINode(n_node), nullptr);
    EXPECT_EQ(pb->Count(n_nodes), 2);
    EXPECT_EQ(pb->GetINode(n_nodes, 0, 0), nullptr);
    EXPECT_EQ(pb->GetINode(n_nodes, 0, 1), b);
    EXPECT_EQ(pb->GetINode(n_weak), nullptr);
    ASSERT_EQ(Accessor().tabs.size(), 1u);
    EXPECT_EQ(Accessor().tabs[0].code, tab_ref_deleted);
    EXPECT_EQ(Accessor().tabs[0].tabIndex, 0);

    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(pb->GetINode(n_node), a);
    EXPECT_EQ(pb->GetINode(n_nodes, 0, 0), a);
    EXPECT_EQ(pb->GetINode(n_weak), a);
}

// The entries of a weak table keep watching their own nodes while entries come and go before them: a deleted node
// empties exactly the entries that hold it, also after undo and redo of the table's changes.
TEST_F(Nodes, AWeakTableWatchesItsEntriesThroughInsertionsAndDeletions) {
    INode* c = GetCOREInterface()->CreateObjectNode(nullptr);
    auto entries = [this] {
        std::vector<INode*> out;
        for (int j = 0; j < pb->Count(n_weak_tab); ++j) out.push_back(pb->GetINode(n_weak_tab, 0, j));
        return out;
    };
    using V = std::vector<INode*>;
    for (INode* n : {a, b}) pb->Append(n_weak_tab, 1, &n);
    pb->Insert(n_weak_tab, 1, 1, &c);  // a c b
    pb->Append(n_weak_tab, 1, &a);     // a c b a
    pb->Delete(n_weak_tab, 1, 1);      // a b a
    pb->Insert(n_weak_tab, 0, 1, &b);  // b a b a
    ASSERT_EQ(entries(), (V{b, a, b, a}));

    GetCOREInterface()->DeleteNode(c);  // no longer listed
    EXPECT_EQ(entries(), (V{b, a, b, a}));

    theHold.Begin();
    GetCOREInterface()->DeleteNode(a);
    theHold.Accept(L"Delete");
    EXPECT_EQ(entries(), (V{b, nullptr, b, nullptr}));
    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(entries(), (V{b, a, b, a}));

    // An entry taken out before the others and put back by undo: every entry is watched where it now stands.
    theHold.Begin();
    pb->Delete(n_weak_tab, 0, 2);  // b a
    theHold.Accept(L"Entries");
    EXPECT_EQ(entries(), (V{b, a}));
    ASSERT_TRUE(theHold.Undo());
    ASSERT_EQ(entries(), (V{b, a, b, a}));
    ASSERT_TRUE(theHold.Redo());
    ASSERT_TRUE(theHold.Undo());
    theHold.Begin();
    GetCOREInterface()->DeleteNode(b);
    theHold.Accept(L"Delete");
    EXPECT_EQ(entries(), (V{nullptr, a, nullptr, a}));
    GetCOREInterface()->DeleteNode(a);
    EXPECT_EQ(entries(), (V{nullptr, nullptr, nullptr, nullptr}));
}

// An undo of a step that shortened a node table gives every entry back through the accessor, as the undo of a
// stored value does: the count change tells the accessor only how many entries there are, and a holder that keeps
// the nodes itself (a weak table) needs each. Referenced and weak tables alike, shortened by one, by two and to none,
// through undo, redo and a second undo.
TEST_F(Nodes, UndoOfAShortenedNodeTableGivesEveryEntryBackThroughTheAccessor) {
    INode* c = GetCOREInterface()->CreateObjectNode(nullptr);
    INode* abc[] = {a, b, c};
    const std::vector<INode*> all{a, b, c};
    for (ParamID id : {n_nodes, n_weak_tab})
        for (int kept : {2, 1, 0}) {
            SCOPED_TRACE(testing::Message() << "param " << id << ", shortened to " << kept);
            pb->SetCount(id, 0);
            pb->Append(id, 3, abc);
            theHold.ClearUndoBuffer();
            theHold.Begin();
            ASSERT_TRUE(pb->SetCount(id, kept));
            theHold.Accept(L"Shorten");
            auto entries = [&] {
                std::vector<INode*> out;
                for (int j = 0; j < pb->Count(id); ++j) out.push_back(pb->GetINode(id, 0, j));
                return out;
            };
            for (int round = 0; round < 2; ++round) {
                Accessor().Clear();
                ASSERT_TRUE(theHold.Undo());
                EXPECT_EQ(entries(), all) << round;
                // First the count (the old count, the new one), then each entry put back, in order.
                ASSERT_EQ(Accessor().tabs.size(), 1u);
                EXPECT_EQ(Accessor().tabs[0].code, tab_setcount);
                EXPECT_EQ(Accessor().tabs[0].tabIndex, kept);
                EXPECT_EQ(Accessor().tabs[0].count, 3);
                ASSERT_EQ(Accessor().sets.size(), static_cast<size_t>(3 - kept)) << round;
                for (int j = kept; j < 3; ++j) {
                    const SetCall& set = Accessor().sets[static_cast<size_t>(j - kept)];
                    EXPECT_EQ(set.id, id);
                    EXPECT_EQ(set.tab, j);
                    EXPECT_EQ(set.r, static_cast<ReferenceTarget*>(all[static_cast<size_t>(j)]));
                    EXPECT_TRUE(set.restoring);
                }
                ASSERT_TRUE(theHold.Redo());
                EXPECT_EQ(pb->Count(id), kept);
            }
        }
}

// Entries an edit outside undo added after the shortening: the undo puts the removed entries back where they were,
// before the added ones, and tells the accessor of an insertion there (the table no longer ends with them), then
// gives each entry put back.
TEST_F(Nodes, UndoOfAShorteningAfterAnEditOutsideUndoTellsAnInsertion) {
    INode* c = GetCOREInterface()->CreateObjectNode(nullptr);
    INode* d = GetCOREInterface()->CreateObjectNode(nullptr);
    INode* abc[] = {a, b, c};
    for (ParamID id : {n_nodes, n_weak_tab}) {
        SCOPED_TRACE(testing::Message() << "param " << id);
        pb->SetCount(id, 0);
        pb->Append(id, 3, abc);
        theHold.ClearUndoBuffer();
        theHold.Begin();
        pb->SetCount(id, 1);
        theHold.Accept(L"Shorten");
        pb->Append(id, 1, &d);  // outside undo: a d
        Accessor().Clear();
        ASSERT_TRUE(theHold.Undo());
        ASSERT_EQ(pb->Count(id), 4);
        EXPECT_EQ(pb->GetINode(id, 0, 1), b);
        EXPECT_EQ(pb->GetINode(id, 0, 2), c);
        EXPECT_EQ(pb->GetINode(id, 0, 3), d);
        ASSERT_EQ(Accessor().tabs.size(), 1u);
        EXPECT_EQ(Accessor().tabs[0].code, tab_insert);
        EXPECT_EQ(Accessor().tabs[0].tabIndex, 1);
        EXPECT_EQ(Accessor().tabs[0].count, 2);
        ASSERT_EQ(Accessor().sets.size(), 2u);
        EXPECT_EQ(Accessor().sets[0].r, static_cast<ReferenceTarget*>(b));
        EXPECT_EQ(Accessor().sets[1].r, static_cast<ReferenceTarget*>(c));
        // The redo takes out what the undo put back, and tells a deletion there.
        Accessor().Clear();
        ASSERT_TRUE(theHold.Redo());
        ASSERT_EQ(pb->Count(id), 2);
        EXPECT_EQ(pb->GetINode(id, 0, 1), d);
        ASSERT_EQ(Accessor().tabs.size(), 1u);
        EXPECT_EQ(Accessor().tabs[0].code, tab_delete);
        EXPECT_EQ(Accessor().tabs[0].tabIndex, 1);
        EXPECT_EQ(Accessor().tabs[0].count, 2);
    }
}

// A node deleted outside undo is gone for good: an undo or redo that would give an entry its node again leaves the
// entry as the node's deletion leaves it. A node table's entry comes back empty and, once the step has finished, its
// accessor hears that the target went (so that a holder removes the whole target); a weak entry comes back empty. A
// node table also never gets a node back that another of its entries lists already.
TEST_F(Nodes, EntriesPutBackForANodeDeletedForGoodLeaveAsItsDeletionLeavesThem) {
    INode* c = GetCOREInterface()->CreateObjectNode(nullptr);
    INode* ac[] = {a, c};
    INode* abc[] = {a, b, c};
    struct Case {
        const char* name;
        std::function<void(ParamID)> step;  // recorded, then b deleted outside undo, then undo or redo
        bool redo;
    };
    const Case cases[] = {
        {"deletion undone", [&](ParamID id) { pb->Delete(id, 1, 1); }, false},
        {"shortening undone", [&](ParamID id) { pb->SetCount(id, 1); }, false},
        {"insertion redone", [&](ParamID id) { pb->Insert(id, 1, 1, &b); }, true},
    };
    for (ParamID id : {n_nodes, n_weak_tab})
        for (const Case& k : cases) {
            SCOPED_TRACE(testing::Message() << "param " << id << ", " << k.name);
            GetCOREInterface()->ResetScene();
            a = GetCOREInterface()->CreateObjectNode(nullptr);
            b = GetCOREInterface()->CreateObjectNode(nullptr);
            c = GetCOREInterface()->CreateObjectNode(nullptr);
            ac[0] = abc[0] = a;
            ac[1] = abc[2] = c;
            abc[1] = b;
            pb->SetCount(id, 0);
            if (k.redo)
                pb->Append(id, 2, ac);
            else
                pb->Append(id, 3, abc);
            theHold.ClearUndoBuffer();
            theHold.Begin();
            k.step(id);
            theHold.Accept(L"Step");
            if (k.redo) ASSERT_TRUE(theHold.Undo());
            GetCOREInterface()->DeleteNode(b);  // outside undo
            Accessor().Clear();
            ASSERT_TRUE(k.redo ? theHold.Redo() : theHold.Undo());
            ASSERT_EQ(pb->Count(id), 3);
            EXPECT_EQ(pb->GetINode(id, 0, 0), a);
            EXPECT_EQ(pb->GetINode(id, 0, 1), nullptr);
            EXPECT_EQ(pb->GetINode(id, 0, 2), c);
            const bool told = !Accessor().tabs.empty() && Accessor().tabs.back().code == tab_ref_deleted &&
                              Accessor().tabs.back().tabIndex == 1;
            EXPECT_EQ(told, id == n_nodes);
            // The other way and back again: the node stays out.
            ASSERT_TRUE(k.redo ? theHold.Undo() : theHold.Redo());
            ASSERT_TRUE(k.redo ? theHold.Redo() : theHold.Undo());
            for (int j = 0; j < pb->Count(id); ++j) EXPECT_NE(pb->GetINode(id, 0, j), b) << j;
        }
}

// An entry that an undo or redo puts back for a node (or empty, World) that the table lists already since an edit
// outside undo leaves (tab_ref_deleted) only from a table that lists a node once; another node table lists the node
// twice, as a holder may on purpose (a switch back to an earlier space).
TEST_F(Nodes, ARepeatPutBackLeavesOnlyATableThatListsANodeOnce) {
    struct Case {
        const char* name;
        bool redo;  // the step inserts the entry, undone, redone; else it deletes it and is undone
    };
    for (ParamID id : {n_nodes, n_once})
        for (bool world : {false, true})
            for (const Case& k : {Case{"insertion redone", true}, Case{"deletion undone", false}}) {
                SCOPED_TRACE(testing::Message() << "param " << id << (world ? ", World, " : ", node, ") << k.name);
                GetCOREInterface()->ResetScene();
                a = GetCOREInterface()->CreateObjectNode(nullptr);
                b = GetCOREInterface()->CreateObjectNode(nullptr);
                INode* c = GetCOREInterface()->CreateObjectNode(nullptr);
                INode* put = world ? nullptr : b;
                INode* apc[] = {a, put, c};
                pb->SetCount(id, 0);
                pb->Append(id, k.redo ? 1 : 3, apc);
                if (k.redo) pb->Append(id, 1, &c);
                theHold.ClearUndoBuffer();
                theHold.Begin();
                if (k.redo)
                    pb->Insert(id, 1, 1, &put);
                else
                    pb->Delete(id, 1, 1);
                theHold.Accept(L"Step");
                if (k.redo) {
                    ASSERT_TRUE(theHold.Undo());
                }
                pb->Append(id, 1, &put);  // outside undo
                Accessor().Clear();
                ASSERT_TRUE(k.redo ? theHold.Redo() : theHold.Undo());
                const bool once = id == n_once;
                ASSERT_EQ(pb->Count(id), 4);
                EXPECT_EQ(pb->GetINode(id, 0, 0), a);
                EXPECT_EQ(pb->GetINode(id, 0, 1), once ? nullptr : put);
                EXPECT_EQ(pb->GetINode(id, 0, 2), c);
                EXPECT_EQ(pb->GetINode(id, 0, 3), put);
                const bool told = !Accessor().tabs.empty() && Accessor().tabs.back().code == tab_ref_deleted &&
                                  Accessor().tabs.back().tabIndex == 1;
                EXPECT_EQ(told, once);
            }
}

// An entry that an undo or redo writes in place (a script setting the whole table, or one entry) for a node, or
// World, that the table lists already since an edit outside undo leaves as a repeat put back does, only from a table
// that lists a node once; an entry that the step itself made repeat another stays.
TEST_F(Nodes, ARepeatWrittenInPlaceLeavesOnlyATableThatListsANodeOnce) {
    INode* c = GetCOREInterface()->CreateObjectNode(nullptr);
    using V = std::vector<INode*>;
    struct Case {
        const char* name;
        V before;                       // outside undo
        std::function<void(ParamID)> step;
        bool redo;                      // the step undone, then the edit outside undo, then redone; else undone after
        V outside;                      // appended outside undo
        V want, wantOnce;               // after the undo or redo
        int leaves;                     // the entry a table listing a node once lets go of (-1: none)
    };
    const Case cases[] = {
        {"the table written whole, its new node appended before the redo", V{a},
         [&](ParamID id) {
             INode* ab[] = {a, b};
             pb->SetCount(id, 2);
             for (int j = 0; j < 2; ++j) pb->SetValue(id, 0, ab[j], j);
         },
         true, V{b}, V{a, b, b}, V{a, nullptr, b}, 1},
        {"an entry rewritten, its old node appended before the undo", V{a, c},
         [&](ParamID id) { pb->SetValue(id, 0, b, 1); }, false, V{c}, V{a, c, c}, V{a, nullptr, c}, 1},
        {"an entry emptied, World appended before the redo", V{a, b},
         [&](ParamID id) { pb->SetValue(id, 0, static_cast<INode*>(nullptr), 1); }, true, V{nullptr},
         V{a, nullptr, nullptr}, V{a, nullptr, nullptr}, 1},
        {"the step's own repeat, another node appended before the redo", V{a, b},
         [&](ParamID id) { pb->SetValue(id, 0, a, 1); }, true, V{c}, V{a, a, c}, V{a, a, c}, -1},
    };
    for (ParamID id : {n_nodes, n_once})
        for (const Case& k : cases) {
            SCOPED_TRACE(testing::Message() << "param " << id << ", " << k.name);
            auto entries = [&] {
                V out;
                for (int j = 0; j < pb->Count(id); ++j) out.push_back(pb->GetINode(id, 0, j));
                return out;
            };
            pb->SetCount(id, 0);
            for (INode* n : k.before) pb->Append(id, 1, &n);
            theHold.ClearUndoBuffer();
            theHold.Begin();
            k.step(id);
            theHold.Accept(L"Step");
            if (k.redo) {
                ASSERT_TRUE(theHold.Undo());
            }
            for (INode* n : k.outside) pb->Append(id, 1, &n);
            Accessor().Clear();
            ASSERT_TRUE(k.redo ? theHold.Redo() : theHold.Undo());
            const bool once = id == n_once;
            EXPECT_EQ(entries(), once ? k.wantOnce : k.want);
            int told = -1;
            for (const auto& t : Accessor().tabs)
                if (t.code == tab_ref_deleted) told = t.tabIndex;
            EXPECT_EQ(told, once ? k.leaves : -1);
            // The other way and back again: the same table.
            ASSERT_TRUE(k.redo ? theHold.Undo() : theHold.Redo());
            ASSERT_TRUE(k.redo ? theHold.Redo() : theHold.Undo());
            EXPECT_EQ(entries(), once ? k.wantOnce : k.want);
        }
}

// In a table that lists a node once, a step that listed a target twice itself (the table made longer: World twice;
// an entry beside one the table held already) comes back whole: what leaves on an undo or redo is only an entry
// that repeats one added outside undo since. An edit outside undo in between (c appended) stays.
TEST_F(Nodes, AStepThatListedATargetTwiceComesBackWhole) {
    INode* c = GetCOREInterface()->CreateObjectNode(nullptr);
    using V = std::vector<INode*>;
    auto entries = [&] {
        V out;
        for (int j = 0; j < pb->Count(n_once); ++j) out.push_back(pb->GetINode(n_once, 0, j));
        return out;
    };
    auto step = [&](const std::function<void()>& f) {
        theHold.Begin();
        f();
        theHold.Accept(L"Step");
    };
    struct Case {
        const char* name;
        std::function<void()> run;  // leaves the step to redo (redo) or to undo (undo)
        bool redo;
        V want;
    };
    const Case cases[] = {
        {"two empty entries in one step, redone",
         [&] { step([&] { pb->SetCount(n_once, 3); }); }, true, V{a, nullptr, nullptr, c}},
        {"two empty entries in two records of one step, redone",
         [&] { step([&] { pb->SetCount(n_once, 2); pb->SetCount(n_once, 3); }); }, true, V{a, nullptr, nullptr, c}},
        {"an empty entry beside one listed before the step, redone",
         [&] {
             pb->SetCount(n_once, 2);  // outside undo
             step([&] { pb->SetCount(n_once, 3); });
         },
         true, V{a, nullptr, nullptr, c}},
        {"a node's second entry, redone",
         [&] { step([&] { pb->Append(n_once, 1, &a); }); }, true, V{a, a, c}},
        {"one of two empty entries taken out, undone",
         [&] {
             step([&] { pb->SetCount(n_once, 3); });
             step([&] { pb->Delete(n_once, 2, 1); });
         },
         false, V{a, nullptr, nullptr, c}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        pb->SetCount(n_once, 0);
        pb->Append(n_once, 1, &a);
        theHold.ClearUndoBuffer();
        k.run();
        if (k.redo) ASSERT_TRUE(theHold.Undo());
        pb->Append(n_once, 1, &c);  // outside undo
        Accessor().Clear();
        ASSERT_TRUE(k.redo ? theHold.Redo() : theHold.Undo());
        EXPECT_EQ(entries(), k.want);
        for (const auto& t : Accessor().tabs) EXPECT_NE(t.code, tab_ref_deleted);
        // Back and forth again: the same tables.
        ASSERT_TRUE(k.redo ? theHold.Undo() : theHold.Redo());
        ASSERT_TRUE(k.redo ? theHold.Redo() : theHold.Undo());
        EXPECT_EQ(entries(), k.want);
    }
}

// Reorder moves whole entries: the records of an earlier step find theirs where they went, and its own undo and
// redo put back the order of the entries it moved around an entry added outside undo. A deleted node empties its
// entry where it now stands (references and weak watches move with the entries).
TEST_F(Nodes, ReorderMovesWholeEntries) {
    INode* c = GetCOREInterface()->CreateObjectNode(nullptr);
    for (ParamID id : {n_nodes, n_weak_tab}) {
        SCOPED_TRACE(testing::Message() << "param " << id);
        auto entries = [&] {
            std::vector<INode*> out;
            for (int j = 0; j < pb->Count(id); ++j) out.push_back(pb->GetINode(id, 0, j));
            return out;
        };
        using V = std::vector<INode*>;
        pb->SetCount(id, 0);
        theHold.ClearUndoBuffer();
        theHold.Begin();
        pb->Append(id, 1, &a);
        theHold.Accept(L"Append a");
        pb->Append(id, 1, &b);  // outside undo
        EXPECT_FALSE(OrvaneSDK::ReorderTab(*pb, id, {0, 0}));
        EXPECT_FALSE(OrvaneSDK::ReorderTab(*pb, id, {0}));
        theHold.Begin();
        Accessor().Clear();
        EXPECT_TRUE(OrvaneSDK::ReorderTab(*pb, id, {1, 0}));
        theHold.Accept(L"Order");
        EXPECT_EQ(entries(), (V{b, a}));
        EXPECT_EQ(Accessor().sets.size(), 2u);
        pb->Append(id, 1, &c);  // outside undo
        ASSERT_TRUE(theHold.Undo());
        EXPECT_EQ(entries(), (V{a, b, c}));
        ASSERT_TRUE(theHold.Redo());
        EXPECT_EQ(entries(), (V{b, a, c}));
        ASSERT_TRUE(theHold.Undo());
        ASSERT_TRUE(theHold.Undo());  // the append of a takes out a, wherever it stands
        EXPECT_EQ(entries(), (V{b, c}));
        ASSERT_TRUE(theHold.Redo());
        ASSERT_TRUE(theHold.Redo());
        EXPECT_EQ(entries(), (V{b, a, c}));
        theHold.Begin();
        GetCOREInterface()->DeleteNode(a);
        theHold.Accept(L"Delete");
        EXPECT_EQ(entries(), (V{b, nullptr, c}));
        ASSERT_TRUE(theHold.Undo());
        EXPECT_EQ(entries(), (V{b, a, c}));
    }
}

TEST_F(Nodes, ACloneOfTheBlockSharesTheNodes) {
    pb->SetValue(n_node, 0, a);
    DefaultRemapDir remap;
    auto* copy = static_cast<IParamBlock2*>(remap.CloneRef(pb));
    remap.Backpatch();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetINode(n_node), a);
    copy->MaybeAutoDelete();
}
