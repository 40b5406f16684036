// Tabs: counts, append, insert, delete, set count, the accessor's TabChanged codes, references in tabs and undo.
#include "pb_fixture.h"

using namespace pbt;

namespace {
std::vector<float> Floats(IParamBlock2* pb) {
    std::vector<float> v;
    for (int i = 0; i < pb->Count(p_floats); ++i) v.push_back(pb->GetFloat(p_floats, 0, i));
    return v;
}
}  // namespace

TEST_F(PB, AppendInsertDeleteAndSetCountTellTheAccessorAfterTheChange) {
    const float two[] = {5.0f, 6.0f};
    EXPECT_EQ(pb->Append(p_floats, 2, two), 4);
    const float one = 9.0f;
    EXPECT_EQ(pb->Insert(p_floats, 1, 1, &one), 5);
    EXPECT_EQ(Floats(pb), (std::vector<float>{1.0f, 9.0f, 1.0f, 5.0f, 6.0f}));
    EXPECT_EQ(pb->Delete(p_floats, 0, 2), 3);
    EXPECT_EQ(Floats(pb), (std::vector<float>{1.0f, 5.0f, 6.0f}));
    EXPECT_TRUE(pb->SetCount(p_floats, 5));
    EXPECT_EQ(Floats(pb), (std::vector<float>{1.0f, 5.0f, 6.0f, 1.0f, 1.0f}));  // new entries take the default
    EXPECT_TRUE(pb->SetCount(p_floats, 1));
    EXPECT_TRUE(pb->ZeroCount(p_floats));
    EXPECT_EQ(pb->Count(p_floats), 0);

    const auto& t = Accessor().tabs;
    ASSERT_EQ(t.size(), 6u);
    struct Expect {
        tab_changes code;
        int tabIndex, count, tabCount;
    };
    const Expect want[] = {
        {tab_append, 2, 2, 4},   // appended two at 2; the tab already holds them
        {tab_insert, 1, 1, 5},
        {tab_delete, 0, 2, 3},
        {tab_setcount, 3, 5, 5},  // tabIndex: the old count, count: the new one
        {tab_setcount, 5, 1, 1},
        {tab_setcount, 1, 0, 0},
    };
    for (size_t k = 0; k < t.size(); ++k) {
        EXPECT_EQ(t[k].code, want[k].code) << k;
        EXPECT_EQ(t[k].tabIndex, want[k].tabIndex) << k;
        EXPECT_EQ(t[k].count, want[k].count) << k;
        EXPECT_EQ(t[k].tabCount, want[k].tabCount) << k;
        EXPECT_EQ(t[k].id, p_floats);
    }
}

TEST_F(PB, TabEdgeCases) {
    // Clipping: deleting past the end removes what is there; a negative start counts from 0.
    EXPECT_EQ(pb->Delete(p_floats, 1, 10), 1);
    EXPECT_EQ(pb->Delete(p_floats, -1, 1), 1);  // covers nothing
    EXPECT_EQ(pb->Delete(p_floats, -1, 2), 0);
    // Insertion positions are clamped; null values insert defaults.
    EXPECT_EQ(pb->Insert(p_floats, 50, 2, static_cast<const float*>(nullptr)), 2);
    EXPECT_FLOAT_EQ(pb->GetFloat(p_floats, 0, 1), 1.0f);
    EXPECT_EQ(pb->Append(p_floats, 0, static_cast<const float*>(nullptr)), 2);
    // Non-tabs and unknown ids have no tab operations.
    EXPECT_EQ(pb->Append(p_float, 1, static_cast<const float*>(nullptr)), -1);
    EXPECT_FALSE(pb->SetCount(p_float, 3));
    EXPECT_EQ(pb->Delete(555, 0, 1), -1);
    // A value of the wrong kind appends nothing.
    const Point3 p(1, 2, 3);
    EXPECT_EQ(pb->Append(p_floats, 1, &p), -1);
    EXPECT_EQ(pb->Count(p_floats), 2);
    // Negative counts become 0.
    EXPECT_TRUE(pb->SetCount(p_floats, -4));
    EXPECT_EQ(pb->Count(p_floats), 0);
}

TEST_F(PB, TabsOfStringsMatricesAndPoints) {
    const MCHAR* names[] = {L"a", L"b"};
    EXPECT_EQ(pb->Append(p_strings, 2, names), 3);
    EXPECT_STREQ(pb->GetStr(p_strings, 0, 0), L"n");
    EXPECT_STREQ(pb->GetStr(p_strings, 0, 2), L"b");
    Matrix3 m;
    m.SetTrans(Point3(1, 2, 3));
    EXPECT_EQ(pb->Append(p_matrices, 1, &m), 1);
    EXPECT_TRUE(pb->GetMatrix3(p_matrices, 0, 0).Equals(m));
    const Point3 pts[] = {Point3(1, 1, 1)};
    EXPECT_EQ(pb->Insert(p_points, 0, 1, pts), 3);
    EXPECT_EQ(pb->GetPoint3(p_points, 0, 0), Point3(1, 1, 1));
}

TEST_F(PB, TabOfTargetsKeepsReferencesInStepWithItsEntries) {
    Target* a = NewTarget(L"a");
    Target* b = NewTarget(L"b");
    Target* c = NewTarget(L"c");
    ReferenceTarget* ab[] = {a, b};
    EXPECT_EQ(pb->Append(p_targets, 2, ab), 2);
    ReferenceTarget* cc[] = {c};
    EXPECT_EQ(pb->Insert(p_targets, 1, 1, cc), 3);
    EXPECT_EQ(pb->GetReferenceTarget(p_targets, 0, 0), a);
    EXPECT_EQ(pb->GetReferenceTarget(p_targets, 0, 1), c);
    EXPECT_EQ(pb->GetReferenceTarget(p_targets, 0, 2), b);
    for (auto* t : {a, b, c}) EXPECT_NE(pb->FindRef(t), -1);

    EXPECT_EQ(pb->Delete(p_targets, 1, 1), 2);
    EXPECT_EQ(pb->FindRef(c), -1);
    EXPECT_EQ(c->NumDependents(), 0);
    EXPECT_EQ(pb->GetReferenceTarget(p_targets, 0, 1), b);
    // A change of a held target reaches the owner, naming the tab parameter.
    owner->changes = 0;
    b->Touch();
    EXPECT_EQ(owner->changes, 1);
    EXPECT_EQ(owner->lastParam, p_targets);
    EXPECT_EQ(owner->lastTab, 1);
}

TEST_F(PB, DeletedTargetEmptiesItsEntryAndTellsTheAccessor) {
    auto* a = new Target(L"a");
    auto* b = new Target(L"b");
    ReferenceTarget* ab[] = {a, b};
    pb->Append(p_targets, 2, ab);
    Accessor().Clear();
    a->DeleteMe();
    OrvaneSDK::FlushDeferredDeletions();
    EXPECT_EQ(pb->Count(p_targets), 2);
    EXPECT_EQ(pb->GetReferenceTarget(p_targets, 0, 0), nullptr);
    EXPECT_EQ(pb->GetReferenceTarget(p_targets, 0, 1), b);
    ASSERT_FALSE(Accessor().tabs.empty());
    EXPECT_EQ(Accessor().tabs[0].code, tab_ref_deleted);
    EXPECT_EQ(Accessor().tabs[0].tabIndex, 0);

    // An accessor may drop the entry in answer (a holder of scene objects does).
    Accessor().removeOnRefDeleted = true;
    b->DeleteMe();
    OrvaneSDK::FlushDeferredDeletions();
    Accessor().removeOnRefDeleted = false;
    EXPECT_EQ(pb->Count(p_targets), 1);
}

TEST_F(PB, UndoAndRedoOfTabChanges) {
    Target* a = NewTarget(L"a");
    Target* b = NewTarget(L"b");
    ReferenceTarget* ab[] = {a, b};
    theHold.Begin();
    pb->Append(p_targets, 2, ab);
    const float f = 3.0f;
    pb->Insert(p_floats, 0, 1, &f);
    theHold.Accept(L"add");

    theHold.Begin();
    pb->Delete(p_targets, 0, 1);
    pb->SetCount(p_floats, 0);
    theHold.Accept(L"remove");
    EXPECT_EQ(pb->Count(p_targets), 1);
    EXPECT_EQ(pb->FindRef(a), -1);

    Accessor().Clear();
    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(pb->Count(p_targets), 2);
    EXPECT_EQ(pb->GetReferenceTarget(p_targets, 0, 0), a);
    EXPECT_EQ(pb->GetReferenceTarget(p_targets, 0, 1), b);
    EXPECT_NE(pb->FindRef(a), -1);
    EXPECT_EQ(Floats(pb), (std::vector<float>{3.0f, 1.0f, 1.0f}));
    // The accessor heard of the undo, with the entries back in place.
    bool sawInsert = false;
    for (const auto& t : Accessor().tabs)
        if (t.id == p_targets && t.code == tab_insert) {
            sawInsert = true;
            EXPECT_EQ(t.tabCount, 2);
        }
    EXPECT_TRUE(sawInsert);

    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(pb->Count(p_targets), 0);
    EXPECT_EQ(Floats(pb), (std::vector<float>{1.0f, 1.0f}));
    EXPECT_EQ(a->NumDependents(), 0);

    ASSERT_TRUE(theHold.Redo());
    ASSERT_TRUE(theHold.Redo());
    EXPECT_EQ(pb->Count(p_targets), 1);
    EXPECT_EQ(pb->GetReferenceTarget(p_targets, 0, 0), b);
    EXPECT_EQ(pb->Count(p_floats), 0);
}

TEST_F(PB, CancelledTabChangeLeavesNothingBehind) {
    Target* a = NewTarget(L"a");
    ReferenceTarget* aa[] = {a};
    theHold.Begin();
    pb->Append(p_targets, 1, aa);
    pb->SetValue(p_floats, 0, 8.0f, 1);
    theHold.Cancel();
    EXPECT_EQ(pb->Count(p_targets), 0);
    EXPECT_EQ(a->NumDependents(), 0);
    EXPECT_FLOAT_EQ(pb->GetFloat(p_floats, 0, 1), 1.0f);
}

// Entries a step took out or put in, with edits made without a record (outside undo) in between: the step's undo
// and redo put its own entries back only where they fit, take out only what they put back, and never bring an
// entry back twice.
TEST_F(PB, TabUndoAndRedoAfterEditsMadeOutsideUndo) {
    const float v[] = {7.0f, 8.0f, 9.0f};
    pb->Append(p_floats, 3, v);  // no record: 1 1 7 8 9
    theHold.Begin();
    pb->Delete(p_floats, 4, 1);
    theHold.Accept(L"remove");
    pb->Delete(p_floats, 2, 2);  // outside undo: 1 1
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(theHold.Undo());
        EXPECT_EQ(Floats(pb), (std::vector<float>{1.0f, 1.0f, 9.0f})) << round;
        ASSERT_TRUE(theHold.Redo());
        EXPECT_EQ(Floats(pb), (std::vector<float>{1.0f, 1.0f})) << round;
    }

    const float x = 5.0f;
    theHold.Begin();
    pb->Insert(p_floats, 2, 1, &x);  // 1 1 5
    theHold.Accept(L"insert");
    pb->Delete(p_floats, 0, 3);  // outside undo: the inserted entry is gone with the others
    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(pb->Count(p_floats), 0);
    ASSERT_TRUE(theHold.Redo());
    EXPECT_EQ(pb->Count(p_floats), 0) << "a redo brought back an entry its undo had not taken out";

    // Some of a step's entries taken out outside undo: the redo brings back only those its undo took out.
    const float three[] = {2.0f, 3.0f, 4.0f};
    theHold.Begin();
    pb->Append(p_floats, 3, three);
    theHold.Accept(L"append");
    pb->Delete(p_floats, 1, 1);  // outside undo: 2 4
    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(pb->Count(p_floats), 0);
    ASSERT_TRUE(theHold.Redo());
    EXPECT_EQ(Floats(pb), (std::vector<float>{2.0f, 4.0f}));

    // Values written outside undo into a step's entries while they are in the table come back with them: entries
    // appended by the step (set, undo, redo) and entries it deleted (undo, set, redo, undo), also after edits outside
    // undo moved them or took some of them out.
    struct Row {
        const char* name;
        bool deleting;  // the step deletes the last two entries of 1 2 5 6 (else it appends 5 6 to 1 2)
        std::function<void(IParamBlock2*)> outside;
        std::vector<float> out, back;  // the table with the step's entries out, and with them back
    };
    const std::vector<Row> rows = {
        {"appended, one set", false, [](IParamBlock2* b) { b->SetValue(p_floats, 0, 7.0f, 3); }, {1, 2}, {1, 2, 5, 7}},
        {"appended, both set after an entry inserted before them", false,
         [](IParamBlock2* b) {
             const float nine = 9.0f;
             b->Insert(p_floats, 0, 1, &nine);
             b->SetValue(p_floats, 0, 8.0f, 3);
             b->SetValue(p_floats, 0, 7.0f, 4);
         },
         {9, 1, 2}, {9, 1, 2, 8, 7}},
        {"appended, the second set and the first deleted", false,
         [](IParamBlock2* b) {
             b->SetValue(p_floats, 0, 7.0f, 3);
             b->Delete(p_floats, 2, 1);
         },
         {1, 2}, {1, 2, 7}},
        {"deleted, one set", true, [](IParamBlock2* b) { b->SetValue(p_floats, 0, 7.0f, 3); }, {1, 2}, {1, 2, 5, 7}},
        {"deleted, both set after the first entry deleted", true,
         [](IParamBlock2* b) {
             b->Delete(p_floats, 0, 1);
             b->SetValue(p_floats, 0, 8.0f, 1);
             b->SetValue(p_floats, 0, 7.0f, 2);
         },
         {2}, {2, 8, 7}},
    };
    for (const Row& r : rows) {
        theHold.ClearUndoBuffer();
        pb->SetCount(p_floats, 0);
        const float base[] = {1.0f, 2.0f, 5.0f, 6.0f};
        pb->Append(p_floats, r.deleting ? 4 : 2, base);
        theHold.Begin();
        if (r.deleting)
            pb->Delete(p_floats, 2, 2);
        else
            pb->Append(p_floats, 2, base + 2);
        theHold.Accept(L"step");
        if (r.deleting) ASSERT_TRUE(theHold.Undo()) << r.name;
        r.outside(pb);
        for (int round = 0; round < 2; ++round) {  // the second round takes them out and puts them back again
            ASSERT_TRUE(r.deleting ? theHold.Redo() : theHold.Undo()) << r.name;
            EXPECT_EQ(Floats(pb), r.out) << r.name << ", round " << round;
            ASSERT_TRUE(r.deleting ? theHold.Undo() : theHold.Redo()) << r.name;
            EXPECT_EQ(Floats(pb), r.back) << r.name << ", round " << round;
        }
    }
}

namespace {
// The entries of the two parallel tables as pairs (a weight from its controller, the target's name), in order.
using Pairs = std::vector<std::pair<float, std::wstring>>;
Pairs PairsOf(IParamBlock2* pb) {
    Pairs out;
    const int n = std::max(pb->Count(p_floats), pb->Count(p_targets));
    for (int j = 0; j < n; ++j) {
        const float w = j < pb->Count(p_floats) ? pb->GetFloat(p_floats, 0, j) : -1.0f;
        auto* t = j < pb->Count(p_targets) ? static_cast<Target*>(pb->GetReferenceTarget(p_targets, 0, j)) : nullptr;
        out.emplace_back(w, t ? t->name : L"-");
    }
    return out;
}
// Appends (or inserts at `at`) a weight with a controller of its own and a target to the two tables.
void AddPair(IParamBlock2* pb, float w, Target* t, int at = -1) {
    const int j = at < 0 ? pb->Count(p_floats) : at;
    pb->Insert(p_floats, j, 1, &w);
    auto* c = new KeyedFloat;
    c->value = w;
    pb->SetControllerByID(p_floats, j, c, FALSE);
    ReferenceTarget* r = t;
    pb->Insert(p_targets, j, 1, &r);
}
}  // namespace

// A weight table with controllers numbers its references before a table of targets, so an insertion or deletion made
// outside undo renumbers every later reference of the block: the records still find the entries they changed.
TEST_F(PB, RecordsFindTheirEntriesAfterEditsOutsideUndoRenumberedThem) {
    struct Case {
        const char* name;
        std::function<void(IParamBlock2*, std::vector<Target*>&)> step, outside;
        Pairs undone, redone;
    };
    const std::vector<Case> cases = {
        {"a deletion, then an entry appended outside undo",
         [](IParamBlock2* b, auto&) {
             b->Delete(p_floats, 1, 1);
             b->Delete(p_targets, 1, 1);
         },
         [](IParamBlock2* b, auto& t) { AddPair(b, 3.0f, t[2]); },
         {{1.0f, L"a"}, {2.0f, L"b"}, {3.0f, L"c"}}, {{1.0f, L"a"}, {3.0f, L"c"}}},
        {"an append, then an entry inserted before it outside undo",
         [](IParamBlock2* b, auto& t) { AddPair(b, 3.0f, t[2]); },
         [](IParamBlock2* b, auto& t) { AddPair(b, 4.0f, t[3], 0); },
         {{4.0f, L"d"}, {1.0f, L"a"}, {2.0f, L"b"}}, {{4.0f, L"d"}, {1.0f, L"a"}, {2.0f, L"b"}, {3.0f, L"c"}}},
        {"an append, then the entry before it deleted outside undo",
         [](IParamBlock2* b, auto& t) { AddPair(b, 3.0f, t[2]); },
         [](IParamBlock2* b, auto&) {
             b->Delete(p_floats, 0, 1);
             b->Delete(p_targets, 0, 1);
         },
         {{2.0f, L"b"}}, {{2.0f, L"b"}, {3.0f, L"c"}}},
        {"a weight and a target changed, then an entry inserted before them outside undo",
         [](IParamBlock2* b, auto& t) {
             b->SetValue(p_targets, 0, t[2], 1);
             auto* k = new KeyedFloat;
             b->SetControllerByID(p_floats, 1, k, FALSE);
             k->value = 6.0f;
         },
         [](IParamBlock2* b, auto& t) { AddPair(b, 4.0f, t[3], 0); },
         {{4.0f, L"d"}, {1.0f, L"a"}, {2.0f, L"b"}}, {{4.0f, L"d"}, {1.0f, L"a"}, {6.0f, L"c"}}},
    };
    for (const Case& c : cases) {
        theHold.ClearUndoBuffer();
        pb->SetCount(p_floats, 0);
        pb->SetCount(p_targets, 0);
        std::vector<Target*> t = {NewTarget(L"a"), NewTarget(L"b"), NewTarget(L"c"), NewTarget(L"d")};
        AddPair(pb, 1.0f, t[0]);
        AddPair(pb, 2.0f, t[1]);
        theHold.Begin();
        c.step(pb, t);
        theHold.Accept(L"step");
        c.outside(pb, t);
        ASSERT_TRUE(theHold.Undo()) << c.name;
        EXPECT_EQ(PairsOf(pb), c.undone) << c.name;
        ASSERT_TRUE(theHold.Redo()) << c.name;
        EXPECT_EQ(PairsOf(pb), c.redone) << c.name;
        ASSERT_TRUE(theHold.Undo()) << c.name;
        EXPECT_EQ(PairsOf(pb), c.undone) << c.name << " (again)";
    }
}

// A value record after a deletion outside undo writes the entry it changed, wherever it stands now, and nothing when
// that entry is gone.
TEST_F(PB, ValueRecordsWriteTheirOwnEntry) {
    const float v[] = {7.0f, 8.0f};
    pb->Append(p_floats, 2, v);  // 1 1 7 8, no record
    theHold.Begin();
    pb->SetValue(p_floats, 0, 5.0f, 3);  // 1 1 7 5
    theHold.Accept(L"set");
    pb->Delete(p_floats, 0, 2);  // outside undo: 7 5
    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(Floats(pb), (std::vector<float>{7.0f, 8.0f}));
    ASSERT_TRUE(theHold.Redo());
    EXPECT_EQ(Floats(pb), (std::vector<float>{7.0f, 5.0f}));
    pb->Delete(p_floats, 1, 1);  // outside undo: the changed entry goes
    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(Floats(pb), (std::vector<float>{7.0f}));
}
