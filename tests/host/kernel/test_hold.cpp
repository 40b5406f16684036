// Undo: nested holds, cancel, undo/redo order and labels, and undoable reference changes.
#include "kernel_fixture.h"

using namespace kt;

namespace {

// Records the order in which records run, in a shared journal.
class Step : public RestoreObj {
public:
    Step(std::vector<std::string>& journal, std::string name, bool* ended = nullptr)
        : journal(journal), name(std::move(name)), ended(ended)
    {
    }
    // One override serves both ways back: a nonzero isUndo means Undo runs the record, zero means
    // Cancel does, and the journal prefix tells the two apart.
    void Restore(int isUndo) override { journal.push_back((isUndo ? "undo " : "cancel ") + name); }
    void Redo() override { journal.push_back("redo " + name); }
    void EndHold() override
    {
        if (ended)
            *ended = true;
    }

private:
    std::vector<std::string>& journal;
    std::string name;
    bool* ended;
};

}  // namespace

// Each test gets its own journal, but theHold is shared by them all, so a test that changes a
// limit sets it again before it ends.
class Undo : public KernelTest {
protected:
    std::vector<std::string> journal;
    // Hands a new Step to theHold and keeps no pointer to it; the tests see it only through the
    // journal and the optional ended flag.
    void Put(const char* name, bool* ended = nullptr) { theHold.Put(new Step(journal, name, ended)); }
};

TEST_F(Undo, NestedHoldsMakeOneEntryUndoneInReverse)
{
    bool ended = false;
    theHold.Begin();
    Put("a", &ended);
    theHold.Begin();
    EXPECT_EQ(theHold.HoldLevel(), 2);
    Put("b");
    // Accepting an inner hold only hands its records to the outer one. Its label is lost: the
    // single entry below is called "Move", not "inner".
    theHold.Accept(L"inner");
    EXPECT_FALSE(ended) << "EndHold waits for the outermost hold";
    Put("c");
    theHold.Accept(L"Move");
    EXPECT_TRUE(ended);
    ASSERT_EQ(theHold.NumUndoEntries(), 1);
    EXPECT_EQ(theHold.UndoLabel(), L"Move");

    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(journal, (std::vector<std::string>{"undo c", "undo b", "undo a"}));
    EXPECT_EQ(theHold.RedoLabel(), L"Move");
    // With the only entry now on the redo side, the undo label is an empty string rather than an
    // error.
    EXPECT_EQ(theHold.UndoLabel(), L"");
    journal.clear();
    ASSERT_TRUE(theHold.Redo());
    EXPECT_EQ(journal, (std::vector<std::string>{"redo a", "redo b", "redo c"}));
    EXPECT_FALSE(theHold.Redo());
}

TEST_F(Undo, CancelRestoresOnlyTheInnermostHold)
{
    bool ended = false;
    theHold.Begin();
    Put("a");
    theHold.Begin();
    Put("b", &ended);
    Put("c");
    theHold.Cancel();
    EXPECT_EQ(journal, (std::vector<std::string>{"cancel c", "cancel b"}));
    EXPECT_TRUE(ended) << "a cancelled record still hears that its hold ended";
    // "a" belongs to the outer hold, so the inner Cancel neither runs nor drops it, and it alone
    // goes into the entry "Kept".
    EXPECT_EQ(theHold.NumPendingRecords(), 1);
    theHold.Accept(L"Kept");
    ASSERT_EQ(theHold.NumUndoEntries(), 1);
    journal.clear();
    theHold.Undo();
    EXPECT_EQ(journal, (std::vector<std::string>{"undo a"}));
}

// Code that a record runs may open and close holds of its own; they neither record nor disturb the running one.
TEST_F(Undo, HoldsOpenedWhileRestoringAreInert)
{
    struct Busy : RestoreObj {
        void Restore(int) override { Work(); }
        void Redo() override { Work(); }
        // Tries both ways of closing a hold, one with a record in it. If these holds did record,
        // an entry "inside" or a hold level other than 0 would show up in the checks below.
        static void Work()
        {
            theHold.Begin();
            theHold.Put(new Busy());
            theHold.Accept(L"inside");
            theHold.Begin();
            theHold.Cancel();
        }
    };
    theHold.Begin();
    theHold.Put(new Busy());
    Put("a");
    theHold.Cancel();
    // Records run newest first, so "a" is cancelled before Busy works; the level and entry checks
    // that follow cover what Busy did afterwards.
    EXPECT_EQ(journal, (std::vector<std::string>{"cancel a"}));
    EXPECT_EQ(theHold.NumUndoEntries(), 0);
    EXPECT_EQ(theHold.HoldLevel(), 0);

    theHold.Begin();
    theHold.Put(new Busy());
    theHold.Accept(L"outer");
    EXPECT_TRUE(theHold.Undo());
    EXPECT_TRUE(theHold.Redo());
    EXPECT_EQ(theHold.UndoLabels(), (std::vector<WStr>{L"outer"}));
}

TEST_F(Undo, StackLabelsRedoClearingAndLimits)
{
    for (const wchar_t* label : {L"one", L"two", L"three"}) {
        theHold.Begin();
        Put("x");
        theHold.Accept(label);
    }
    theHold.Begin();
    theHold.Accept(L"empty");  // nothing held: no entry
    // Undo labels are listed newest first, the next one to undo in front.
    EXPECT_EQ(theHold.UndoLabels(), (std::vector<WStr>{L"three", L"two", L"one"}));
    theHold.Undo();
    theHold.Undo();
    // Redo labels also start with the next one to run: "three" was undone first, then "two", so
    // "two" is redone first.
    EXPECT_EQ(theHold.RedoLabels(), (std::vector<WStr>{L"two", L"three"}));
    theHold.Begin();
    Put("y");
    theHold.Accept(L"four");
    EXPECT_FALSE(theHold.CanRedo()) << "a new entry clears the redo stack";
    EXPECT_EQ(theHold.UndoLabels(), (std::vector<WStr>{L"four", L"one"}));

    // Lowering the limit trims at once, without waiting for the next Accept: "one", the older of
    // the two entries, goes.
    theHold.SetUndoLimit(1);
    EXPECT_EQ(theHold.UndoLabels(), (std::vector<WStr>{L"four"}));
    theHold.SetUndoLimit(1000);
}

TEST_F(Undo, PutOutsideAHoldOrWhileSuspendedIsDropped)
{
    Put("lost");
    EXPECT_EQ(theHold.NumPendingRecords(), 0);
    theHold.Begin();
    // Suspending leaves the hold open but makes Holding() false, so the Put below records nothing
    // and the later Accept finds nothing to make an entry of.
    theHold.Suspend();
    EXPECT_TRUE(theHold.IsSuspended());
    EXPECT_FALSE(theHold.Holding());
    Put("lost too");
    theHold.Resume();
    EXPECT_TRUE(theHold.Holding());
    theHold.Accept(L"nothing");
    EXPECT_EQ(theHold.NumUndoEntries(), 0);

    // While records run, nobody records.
    struct Probe : RestoreObj {
        void Restore(int) override { holding = theHold.Holding(); restoring = theHold.Restoring(); }
        void Redo() override { redoing = theHold.Redoing(); }
        // The start value -1 differs from both TRUE and FALSE, so a callback that never ran fails
        // the checks too.
        int holding = -1, restoring = -1, redoing = -1;
    };
    // The pointer stays usable after Put because the entry keeps its record through undo and redo,
    // moving between the two stacks.
    auto* probe = new Probe();
    theHold.Begin();
    theHold.Put(probe);
    theHold.Accept(L"probe");
    theHold.Undo();
    EXPECT_EQ(probe->holding, FALSE);
    EXPECT_EQ(probe->restoring, TRUE);
    theHold.Redo();
    EXPECT_EQ(probe->redoing, TRUE);
    EXPECT_FALSE(theHold.RestoreOrRedoing());
}

// Reference changes are undoable, and the undo stack keeps what it may bring back alive.
TEST_F(Undo, ReferenceChangesAreUndoable)
{
    Thing* node = Root();
    auto* first = new Thing();
    auto* second = new Thing();
    // Done outside a hold, so this first link leaves no undo record; only the change to second can
    // be undone.
    node->ReplaceReference(0, first);

    theHold.Begin();
    node->ReplaceReference(0, second);
    theHold.Accept(L"Assign Controller");
    Flush();
    // The three are node, first and second. No maker references first any more, yet the flush must
    // spare it because undo needs it.
    EXPECT_EQ(Alive(), baseline + 3) << "first is held by the undo entry";

    theHold.Undo();
    EXPECT_EQ(node->GetReference(0), first);
    EXPECT_EQ(first->NumDependents(), 1);
    EXPECT_FALSE(second->HasDependents());
    theHold.Redo();
    EXPECT_EQ(node->GetReference(0), second);
    EXPECT_EQ(second->NumDependents(), 1);

    theHold.ClearUndoBuffer();
    EXPECT_EQ(Alive(), baseline + 2) << "without the entry, first goes";

    // Cancel puts the reference back at once.
    theHold.Begin();
    // For a moment second has no dependents. It must survive until Cancel links it again.
    node->ReplaceReference(0, nullptr);
    theHold.Cancel();
    EXPECT_EQ(node->GetReference(0), second);
    Drop(node);
    EXPECT_EQ(Alive(), baseline);
}

// An object deleted while the undo stack remembers it comes back with undo.
TEST_F(Undo, DeleteMeInsideAHoldCanBeUndone)
{
    Thing* node = Root();
    auto* ctrl = new Thing();
    node->ReplaceReference(0, ctrl);
    theHold.Begin();
    ctrl->DeleteMe();
    theHold.Accept(L"Delete");
    EXPECT_EQ(node->GetReference(0), nullptr);
    // Both node and ctrl are still counted: inside a hold DeleteMe unlinks ctrl, but the undo
    // entry keeps the object itself.
    EXPECT_EQ(Alive(), baseline + 2);
    theHold.Undo();
    EXPECT_EQ(node->GetReference(0), ctrl);
    theHold.Redo();
    // The redo has unlinked ctrl again, so the entry was the last thing keeping it; clearing the
    // buffer leaves only node.
    theHold.ClearUndoBuffer();
    EXPECT_EQ(Alive(), baseline + 1);
    Drop(node);
}

// A record whose maker was deleted does nothing when undone.
TEST_F(Undo, RecordsOfDeletedMakersAreHarmless)
{
    auto* target = new Thing();
    target->IncKeepAlive();
    auto* maker = new Thing();
    maker->IncKeepAlive();
    theHold.Begin();
    maker->ReplaceReference(0, target);
    theHold.Accept(L"Link");
    // The maker goes while the entry still holds a record about it. Undo and Redo return TRUE all
    // the same, since the entry still moves between the stacks, but no link to target is made.
    maker->DeleteThis();
    EXPECT_TRUE(theHold.Undo());
    EXPECT_TRUE(theHold.Redo());
    EXPECT_FALSE(target->HasDependents());
    theHold.ClearUndoBuffer();
    Drop(target);
    EXPECT_EQ(Alive(), baseline);
}

namespace {

// A record of a stated size that counts its own deletions.
class Sized : public RestoreObj {
public:
    Sized(int size, int& deleted) : size(size), deleted(deleted) {}
    ~Sized() override { ++deleted; }
    void Restore(int) override {}
    void Redo() override {}
    int Size() override { return size; }

private:
    int size;
    int& deleted;
};

}  // namespace

// The history is capped by size as well as by count: the oldest entries go first, the newest always stays, and undo
// and redo move entries without changing what is counted.
TEST_F(Undo, HistoryIsCappedBySize)
{
    // What one entry with one record of size 100 counts for: the stated size plus a fixed
    // kRecordBytes. A limit of ten times this holds exactly ten such entries.
    const std::size_t entry = 100 + Hold::kRecordBytes;
    theHold.SetUndoMemoryLimit(10 * entry);
    int deleted = 0;
    auto add = [&](const wchar_t* label, int size) {
        theHold.Begin();
        theHold.Put(new Sized(size, deleted));
        theHold.Accept(label);
    };
    for (int i = 0; i < 15; ++i)
        add(std::to_wstring(i).c_str(), 100);
    EXPECT_EQ(theHold.NumUndoEntries(), 10);
    EXPECT_EQ(deleted, 5) << "the five oldest records are freed";
    EXPECT_EQ(theHold.UndoMemoryUsed(), 10 * entry);
    // Labels "0" to "4" were dropped, so the oldest left is "5".
    EXPECT_EQ(theHold.UndoLabels().back(), L"5");

    theHold.Undo();
    theHold.Undo();
    EXPECT_EQ(theHold.UndoMemoryUsed(), 10 * entry) << "redo entries are counted too";
    // Eight small entries remain once the redo side is cleared. With the big one that makes 11 *
    // entry + kRecordBytes; dropping one still leaves kRecordBytes too many, so a second goes and
    // six stay. Freed so far: 5 + 2 + 2 = 9.
    add(L"big", static_cast<int>(3 * entry));  // clears two redo entries, then drops the two oldest
    EXPECT_EQ(deleted, 9);
    EXPECT_EQ(theHold.UndoLabels().front(), L"big");
    EXPECT_EQ(theHold.UndoMemoryUsed(), 6 * entry + 3 * entry + Hold::kRecordBytes);

    add(L"huge", static_cast<int>(50 * entry));
    EXPECT_EQ(theHold.UndoLabels(), (std::vector<WStr>{L"huge"})) << "the newest entry stays, however large";

    // An object a record keeps alive is counted, and freed with the dropped entry.
    theHold.SetUndoMemoryLimit(Hold::kDefaultUndoMemory);
    Thing* node = Root();
    auto* ctrl = new Thing();
    node->ReplaceReference(0, ctrl);
    // Still includes "huge". The limit was raised first so that "huge" stays counted; were it
    // dropped by the next Accept, the unsigned difference below would wrap.
    const std::size_t before = theHold.UndoMemoryUsed();
    theHold.Begin();
    ctrl->DeleteMe();
    theHold.Accept(L"Delete");
    EXPECT_GE(theHold.UndoMemoryUsed() - before, Hold::kKeptObjectBytes);
    EXPECT_EQ(Alive(), baseline + 2);
    // Trims at once to the newest entry, which stays although it is far over the limit. Only the
    // next entry can push it out, and ctrl with it.
    theHold.SetUndoMemoryLimit(1);
    EXPECT_EQ(theHold.UndoLabels(), (std::vector<WStr>{L"Delete"}));
    add(L"after", 1);
    EXPECT_EQ(Alive(), baseline + 1) << "the deleted object went with its entry";
    theHold.SetUndoMemoryLimit(Hold::kDefaultUndoMemory);
    Drop(node);
}
