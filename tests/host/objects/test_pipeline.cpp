// Derived objects: the modifier stack, its evaluation order and validity, its cache, undo of stack changes and of
// custom attributes on modifiers.
#include "objects_test_util.h"

#include <orvane/paramblock.h>

#include <algorithm>
#include <cstdint>

using namespace objtest;

namespace {

// The undo system is a global that all these tests share, so the fixture empties it at both ends.
// Otherwise a test could undo steps recorded by the one before it.
class PipelineTest : public ::testing::Test {
protected:
    void SetUp() override { theHold.Reset(); theHold.ClearUndoBuffer(); }
    void TearDown() override
    {
        theHold.Reset();
        theHold.ClearUndoBuffer();
        // The flush comes last so that deletions queued while the undo buffer is being cleared
        // also run before the next test starts.
        OrvaneSDK::FlushDeferredDeletions();
    }
};

TEST_F(PipelineTest, ModifiersApplyFromTheBottomUpWithIntersectedValidity)
{
    auto* bone = new BoneObj();
    IDerivedObject* d = CreateDerivedObject(bone);
    ASSERT_NE(d, nullptr);
    Keep keep(d);
    std::vector<std::string> log;
    // The two factors and the two intervals differ on purpose. The product 6 shows that both
    // modifiers ran, and the overlap 0 to 50 takes one end from each of them.
    auto* top = new LogModifier(&log, "top", GEOM_CHANNEL, 3.0f, Interval(0, 100));
    auto* bottom = new LogModifier(&log, "bottom", GEOM_CHANNEL, 2.0f, Interval(-50, 50));
    ASSERT_TRUE(d->AddModifier(top));
    // Index 0 is the top of the stack and added modifiers go there by default. Passing the current
    // count, 1 here, places the new one below the last.
    ASSERT_TRUE(d->AddModifier(bottom, nullptr, d->NumModifiers()));
    ASSERT_EQ(d->NumModifiers(), 2);
    EXPECT_EQ(d->GetModifier(0), top);
    EXPECT_EQ(d->GetModifier(1), bottom);

    const ObjectState os = d->Eval(10);
    EXPECT_EQ(log, (std::vector<std::string>{"bottom@10", "top@10"}));
    ASSERT_NE(os.obj, nullptr);
    // The stack works on a copy; the bone itself is untouched.
    EXPECT_NE(os.obj, bone);
    EXPECT_TRUE(os.obj->IsObjectLocked());
    // Both modifiers were handed the same object, so a single copy serves the whole run instead of
    // one copy per modifier.
    EXPECT_EQ(bottom->lastObject, top->lastObject);
    ASSERT_EQ(os.obj->NumPoints(), bone->NumPoints());
    for (int i = 0; i < bone->NumPoints(); ++i) {
        const Point3 want = bone->GetPoint(i) * 6.0f;  // 2, then 3
        const Point3 got = os.obj->GetPoint(i);
        EXPECT_NEAR(got.x, want.x, 1e-4f) << i;
        EXPECT_NEAR(got.y, want.y, 1e-4f) << i;
        EXPECT_NEAR(got.z, want.z, 1e-4f) << i;
    }
    // The result holds only where both modifiers hold: -50 to 50 cut with 0 to 100 leaves 0 to 50.
    EXPECT_EQ(os.Validity(10), Interval(0, 50));

    // Inside the validity the cached state is answered without running the stack.
    log.clear();
    // Time 40 lies within 0 to 50, so the very same object comes back, not just an equal one.
    EXPECT_EQ(d->Eval(40).obj, os.obj);
    EXPECT_TRUE(log.empty());
    // Outside it the stack runs again.
    d->Eval(60);
    // Time 60 is still inside the top modifier's 0 to 100 but past the bottom's 50. The combined
    // interval decides, so both run again.
    EXPECT_EQ(log, (std::vector<std::string>{"bottom@60", "top@60"}));

    // Partial evaluation: only the modifiers from the bottom up to the index.
    log.clear();
    // The second argument is the index of the last modifier to run. The run starts at the bottom,
    // index 1, and stops there, so the top at index 0 is left out.
    d->Eval(0, 1, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"bottom@0"}));
    log.clear();
    // An index equal to the number of modifiers selects none of them. The base object itself is
    // returned, without a copy.
    const ObjectState none = d->Eval(0, 2, nullptr);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(none.obj, bone);
}

TEST_F(PipelineTest, ModifiersThatChangeNothingSeeTheObjectItselfAndDisabledOnesAreSkipped)
{
    auto* point = new PointHelpObject();
    IDerivedObject* d = CreateDerivedObject(point);
    Keep keep(d);
    std::vector<std::string> log;
    // No channel is passed to these two, so the stack has no reason to copy the object, and the
    // pointer comparison with the base below can hold.
    auto* a = new LogModifier(&log, "a");
    auto* b = new LogModifier(&log, "b");
    d->AddModifier(a);
    d->AddModifier(b);  // at the top, above a
    EXPECT_EQ(d->GetModifier(0), b);

    EXPECT_EQ(d->Eval(0).obj, point);
    EXPECT_EQ(log, (std::vector<std::string>{"a@0", "b@0"}));

    log.clear();
    a->DisableMod();  // notifies the stack, which drops its cache
    d->Eval(0);
    EXPECT_EQ(log, (std::vector<std::string>{"b@0"}));

    // A geometry modifier on an object that cannot be deformed is passed over.
    log.clear();
    // With a enabled again, its entry must return to the log. That also proves the stack really
    // ran, so the absence of "geom" means it was skipped and not that a cached state was used.
    a->EnableMod();
    auto* geom = new LogModifier(&log, "geom", GEOM_CHANNEL, 3.0f);
    d->AddModifier(geom);
    EXPECT_EQ(d->Eval(0).obj, point);
    EXPECT_EQ(log, (std::vector<std::string>{"a@0", "b@0"}));
}

TEST_F(PipelineTest, AParameterChangeBelowReachesTheStackAndTheModifiersAbove)
{
    auto* bone = new BoneObj();
    IDerivedObject* d = CreateDerivedObject(bone);
    Keep keep(d);
    std::vector<std::string> log;
    // A factor of 1 leaves the size alone, so the box shows the bone's own length while the log
    // still counts the runs.
    auto* m = new LogModifier(&log, "m", GEOM_CHANNEL, 1.0f);
    d->AddModifier(m);
    Box3 before;
    d->GetLocalBoundBox(0, nullptr, nullptr, before);
    EXPECT_FLOAT_EQ(before.pmax.x, 10.0f);

    bone->pblock->SetValue(boneobj_length, 0, 25.0f);
    // At least one notice must arrive; the test does not fix how many a single parameter change
    // sends.
    EXPECT_GE(m->inputChanges, 1);
    Box3 after;
    d->GetLocalBoundBox(0, nullptr, nullptr, after);
    // A stale cache would still answer 10 here.
    EXPECT_FLOAT_EQ(after.pmax.x, 25.0f);
    // One entry per box query: the first query ran the stack, and the second had to run it again
    // because the change dropped the cache. Setting the parameter did not run it by itself.
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(PipelineTest, AddAndDeleteModifiersAreUndoable)
{
    IDerivedObject* d = CreateDerivedObject(new PointHelpObject());
    Keep keep(d);
    auto* a = new LogModifier(nullptr, "a");
    auto* b = new LogModifier(nullptr, "b");
    auto* c = new LogModifier(nullptr, "c");
    d->AddModifier(a);
    // Both additions happen outside a Begin/Accept pair, so the undo steps below start from the
    // stack a, b and never take these two away.
    d->AddModifier(b, nullptr, 1);  // below a
    ASSERT_EQ(d->NumModifiers(), 2);

    theHold.Begin();
    auto* ctx = new ModContext(new Matrix3(), new Box3(Point3(-1, -1, -1), Point3(1, 1, 1)), nullptr);
    EXPECT_TRUE(d->AddModifier(c, ctx, 1));  // between a and b
    theHold.Accept(L"Add");
    ASSERT_EQ(d->NumModifiers(), 3);
    EXPECT_EQ(d->GetModifier(1), c);
    // The stack keeps the context pointer it was given. The same pointer must still be there after
    // the undo further down.
    EXPECT_EQ(d->GetModContext(1), ctx);
    EXPECT_EQ(d->SubAnim(1), c);
    // Sub-animations list the modifiers from the top down and then the base object, so with three
    // modifiers the base is number 3.
    EXPECT_EQ(d->SubAnim(3), d->GetObjRef());
    // Modifier i is held at reference i + 1, so sub-animation 1 maps to reference 2.
    EXPECT_EQ(d->SubNumToRefNum(1), 2);

    theHold.Begin();
    d->DeleteModifier(0);
    theHold.Accept(L"Delete");
    ASSERT_EQ(d->NumModifiers(), 2);
    EXPECT_EQ(d->GetModifier(0), c);
    EXPECT_EQ(d->GetModifier(1), b);

    // Undoes the deletion: a returns to slot 0 and pushes c and b back down to slots 1 and 2.
    ASSERT_TRUE(theHold.Undo());
    ASSERT_EQ(d->NumModifiers(), 3);
    EXPECT_EQ(d->GetModifier(0), a);
    EXPECT_EQ(d->GetModifier(1), c);
    EXPECT_EQ(d->GetModifier(2), b);
    EXPECT_EQ(d->GetModContext(1), ctx);

    // Undoes the addition: c leaves, and with it the last recorded step.
    ASSERT_TRUE(theHold.Undo());
    ASSERT_EQ(d->NumModifiers(), 2);
    EXPECT_EQ(d->GetModifier(0), a);
    EXPECT_EQ(d->GetModifier(1), b);
    EXPECT_EQ(d->FindModifier(c), -1);

    // Redo replays in the recorded order. Adding c gives a, c, b, and deleting slot 0 then leaves
    // c, b.
    ASSERT_TRUE(theHold.Redo());
    ASSERT_TRUE(theHold.Redo());
    ASSERT_EQ(d->NumModifiers(), 2);
    EXPECT_EQ(d->GetModifier(0), c);
    EXPECT_EQ(d->GetModifier(1), b);
    // Every modifier in the stack is a real reference: the dependents lists agree with the slots.
    for (int i = 0; i < d->NumModifiers(); ++i)
        EXPECT_EQ(d->GetReference(i + 1), d->GetModifier(i));
    // Two modifiers plus the base object.
    EXPECT_EQ(d->NumRefs(), 3);
}

// Undo and redo of stack edits across modifiers added outside undo since: what was added outside undo stays, the
// edited modifier goes and comes back, and the stack is entered (as a dependent) with exactly the modifiers its slots
// show, so that nothing reads a modifier the stack let go of as held by it.
TEST_F(PipelineTest, StackUndoKeepsModifiersAddedOutsideUndo)
{
    IDerivedObject* d = CreateDerivedObject(new PointHelpObject());
    Keep keep(d);
    auto* a = new LogModifier(nullptr, "a");
    auto* b = new LogModifier(nullptr, "b");
    auto* c = new LogModifier(nullptr, "c");
    auto* e = new LogModifier(nullptr, "e");
    // The test holds all four modifiers itself, because agrees() reads each of them even at times
    // when the stack does not contain them.
    Keep keepA(a), keepB(b), keepC(c), keepE(e);
    auto stack = [d] {
        std::vector<Modifier*> v;
        for (int i = 0; i < d->NumModifiers(); ++i)
            v.push_back(d->GetModifier(i));
        return v;
    };
    // Looks from the modifier's side, by searching its list of dependents for the stack, without
    // asking the stack itself.
    auto enteredWith = [d](Modifier* m) {
        for (int i = 0; i < m->NumDependents(); ++i)
            if (m->GetDependent(i) == d)
                return true;
        return false;
    };
    // Compares the two views for each modifier: it must list the stack as a dependent exactly when
    // the stack can find it in a slot. The text names the step in a failure message.
    auto agrees = [&](const char* when) {
        for (Modifier* m : {a, b, c, e})
            EXPECT_EQ(enteredWith(m), d->FindModifier(m) >= 0) << when;
    };

    // A deletion undone, a modifier added on top outside undo, the deletion redone and undone again.
    d->AddModifier(a);
    theHold.Begin();
    d->DeleteModifier(0);
    theHold.Accept(L"Delete");
    ASSERT_TRUE(theHold.Undo());
    // The deletion was made at slot 0, which b now occupies, while a has moved to slot 1. The redo
    // must therefore find a itself and not empty the slot number used before.
    d->AddModifier(b);  // outside undo, on top
    ASSERT_TRUE(theHold.Redo());
    EXPECT_EQ(stack(), std::vector<Modifier*>{b});
    agrees("deletion redone");
    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(d->NumModifiers(), 2);
    // Both must be present, but their order is left open. The snapshot taken below records
    // whatever order results, and the second half builds on it.
    EXPECT_GE(d->FindModifier(a), 0);
    EXPECT_GE(d->FindModifier(b), 0);
    agrees("deletion undone");
    const std::vector<Modifier*> was = stack();

    // An addition, a modifier added on top outside undo, the addition undone and redone.
    theHold.ClearUndoBuffer();
    // The buffer was just emptied, so the undo and redo below can concern only the addition of c.
    theHold.Begin();
    d->AddModifier(c, nullptr, 2);  // at the bottom
    theHold.Accept(L"Add");
    // This pushes c from slot 2 to slot 3, so slot 2 now holds was[1].
    d->AddModifier(e);  // outside undo, on top
    ASSERT_TRUE(theHold.Undo());
    // Removing by the old slot number would have taken was[1] and left c behind.
    EXPECT_EQ(stack(), (std::vector<Modifier*>{e, was[0], was[1]}));
    agrees("addition undone");
    ASSERT_TRUE(theHold.Redo());
    // c comes back at the bottom, now slot 3, rather than at slot 2 where it was first inserted.
    EXPECT_EQ(stack(), (std::vector<Modifier*>{e, was[0], was[1], c}));
    agrees("addition redone");
    for (int i = 0; i < d->NumModifiers(); ++i)
        EXPECT_EQ(d->GetReference(i + 1), d->GetModifier(i));
}

TEST_F(PipelineTest, BadStackEditsAreRefused)
{
    IDerivedObject* d = CreateDerivedObject(new PointHelpObject());
    Keep keep(d);
    auto* a = new LogModifier(nullptr, "a");
    EXPECT_FALSE(d->AddModifier(nullptr));
    EXPECT_TRUE(d->AddModifier(a, nullptr, 99));  // clamped to the bottom
    EXPECT_FALSE(d->AddModifier(a));              // already in the stack
    EXPECT_EQ(d->NumModifiers(), 1);
    // Indices past the end or below zero are ignored, and the one modifier stays.
    d->DeleteModifier(5);
    d->DeleteModifier(-1);
    EXPECT_EQ(d->NumModifiers(), 1);
    EXPECT_EQ(d->GetModifier(-1), nullptr);
    // With one modifier the sole valid index is 0, so 1 is already out of range and gives null.
    EXPECT_EQ(d->GetModifier(1), nullptr);
    EXPECT_EQ(d->GetModContext(7), nullptr);
    // A refused modifier stays the caller's.
    auto* x = new LogModifier(nullptr, "x");
    EXPECT_FALSE(d->SetModifier(3, x));
    // The refused call left no reference to x, so it can be disposed of here. The flush then
    // carries out a deletion that was only queued.
    x->MaybeAutoDelete();
    OrvaneSDK::FlushDeferredDeletions();
    // A derived object cannot hold itself below its own stack.
    EXPECT_EQ(d->ReferenceObject(d), REF_FAIL);
    // The refused self-reference must not cost the stack the base object it already had.
    EXPECT_NE(d->GetObjRef(), nullptr);
}

TEST_F(PipelineTest, ReplacingTheBottomObjectAndNestedStacks)
{
    auto* point = new PointHelpObject();
    IDerivedObject* inner = CreateDerivedObject(point);
    IDerivedObject* outer = CreateDerivedObject(inner);
    // Keeping the outer stack is enough, since it references the inner one, which in turn
    // references the point.
    Keep keep(outer);
    std::vector<std::string> log;
    inner->AddModifier(new LogModifier(&log, "inner"));
    outer->AddModifier(new LogModifier(&log, "outer"));
    EXPECT_EQ(outer->Eval(0).obj, point);
    // The outer stack starts from the inner stack's result, so the inner modifier runs first.
    EXPECT_EQ(log, (std::vector<std::string>{"inner@0", "outer@0"}));
    // The search passes through the nested stack and ends at the first object that is not itself a
    // stack.
    EXPECT_EQ(outer->FindBaseObject(), point);
    EXPECT_EQ(GetPipelineBaseObject(outer), point);

    auto* bone = new BoneObj();
    theHold.Begin();
    EXPECT_EQ(inner->ReferenceObject(bone), REF_SUCCEED);
    theHold.Accept(L"Replace");
    EXPECT_EQ(outer->FindBaseObject(), bone);
    EXPECT_EQ(outer->Eval(0).obj, bone);  // the change below dropped both caches
    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(inner->GetObjRef(), point);
    EXPECT_EQ(outer->Eval(0).obj, point);
}

TEST_F(PipelineTest, CustomAttributesOnAModifierAreUndoable)
{
    RegisterTestAttrib();
    IDerivedObject* d = CreateDerivedObject(new PointHelpObject());
    Keep keep(d);
    auto* holder = static_cast<Modifier*>(CreateInstance(OSM_CLASS_ID, ATTRIB_HOLDER_CLASS_ID));
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->GetName(), WStr(L"Attribute Holder"));
    // With no channels changed, evaluating the stack can hand back the base object itself, as
    // checked at the end.
    EXPECT_EQ(holder->ChannelsChanged(), 0u);
    d->AddModifier(holder);
    holder->AllocCustAttribContainer();
    ICustAttribContainer* cc = holder->GetCustAttribContainer();
    ASSERT_NE(cc, nullptr);

    auto* first = new TestAttrib();
    auto* second = new TestAttrib();
    // Both appends share one Begin/Accept pair, so they form a single step: one undo later takes
    // the count from 2 to 0, and one redo restores both.
    theHold.Begin();
    cc->AppendCustAttrib(first);
    cc->AppendCustAttrib(second);
    theHold.Accept(L"Attributes");
    ASSERT_EQ(cc->GetNumCustAttribs(), 2);
    EXPECT_EQ(cc->GetCustAttrib(1), second);

    theHold.Begin();
    cc->RemoveCustAttrib(0);
    theHold.Accept(L"Remove");
    ASSERT_EQ(cc->GetNumCustAttribs(), 1);
    // Removing slot 0 moves the second attribute down into it. The undo must put the first back in
    // front, not append it.
    EXPECT_EQ(cc->GetCustAttrib(0), second);

    ASSERT_TRUE(theHold.Undo());
    ASSERT_EQ(cc->GetNumCustAttribs(), 2);
    EXPECT_EQ(cc->GetCustAttrib(0), first);
    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(cc->GetNumCustAttribs(), 0);
    ASSERT_TRUE(theHold.Redo());
    EXPECT_EQ(cc->GetNumCustAttribs(), 2);
    // The holder changes nothing in the pipeline.
    EXPECT_EQ(d->Eval(0).obj, d->GetObjRef());
}

TEST_F(PipelineTest, ModifierNameAndSwitchesAreUndoable)
{
    auto* m = new AttribHolderModifier();
    Keep keep(m);
    // The rename and the switch are recorded together, so one undo reverts both and one redo
    // applies both again.
    theHold.Begin();
    m->SetName(L"Rig Data");
    m->DisableMod();
    theHold.Accept(L"Edit");
    EXPECT_EQ(m->GetName(), WStr(L"Rig Data"));
    EXPECT_FALSE(m->IsEnabled());
    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(m->GetName(), WStr(L"Attribute Holder"));
    EXPECT_TRUE(m->IsEnabled());
    ASSERT_TRUE(theHold.Redo());
    EXPECT_EQ(m->GetName(), WStr(L"Rig Data"));
    EXPECT_FALSE(m->IsEnabled());
}

TEST_F(PipelineTest, CloningAStackClonesItsParts)
{
    RegisterTestAttrib();
    auto* bone = new BoneObj();
    IDerivedObject* d = CreateDerivedObject(bone);
    Keep keep(d);
    auto* holder = new AttribHolderModifier();
    holder->SetName(L"Data");
    holder->AllocCustAttribContainer();
    auto* attrib = new TestAttrib();
    attrib->value = 7;
    holder->GetCustAttribContainer()->AppendCustAttrib(attrib);
    // Only the transform of this context is set. The clone must have a context of its own with a
    // transform as well, not a pointer to this one.
    d->AddModifier(holder, new ModContext(new Matrix3(), nullptr, nullptr));

    DefaultRemapDir remap;
    auto* copy = static_cast<IDerivedObject*>(remap.CloneRef(d));
    remap.Backpatch();
    ASSERT_NE(copy, nullptr);
    Keep keepCopy(copy);
    ASSERT_EQ(copy->NumModifiers(), 1);
    Modifier* m = copy->GetModifier(0);
    ASSERT_NE(m, nullptr);
    EXPECT_NE(m, holder);
    EXPECT_EQ(m->GetName(), WStr(L"Data"));
    ASSERT_NE(m->GetCustAttribContainer(), nullptr);
    auto* a = static_cast<TestAttrib*>(m->GetCustAttribContainer()->GetCustAttrib(0));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->value, 7);
    // The base object is cloned too: a different pointer, but the same class.
    EXPECT_NE(copy->GetObjRef(), bone);
    EXPECT_EQ(copy->GetObjRef()->ClassID(), BONEOBJ_CLASS_ID);
    ASSERT_NE(copy->GetModContext(0), nullptr);
    EXPECT_NE(copy->GetModContext(0)->tm, nullptr);
    EXPECT_NE(copy->GetModContext(0), d->GetModContext(0));
}

}  // namespace

namespace {

// A deformable object without a copy of its own: the pipeline clones it (when it can be cloned).
class PointsObject : public GeomObject {
public:
    explicit PointsObject(bool cloneable = true) : cloneable(cloneable) {}
    std::vector<Point3> pts{{1, 0, 0}, {0, 2, 0}};
    bool cloneable;
    void DeleteThis() override { delete this; }
    Class_ID ClassID() override { return Class_ID(0x7E570003, 0x3); }
    // Being deformable makes this object a target for geometry modifiers, so the test below
    // depends on whether it can be copied and not on its kind.
    int IsDeformable() override { return TRUE; }
    int NumPoints() override { return static_cast<int>(pts.size()); }
    // There is no range check here; i must lie between 0 and NumPoints() - 1.
    Point3 GetPoint(int i) override { return pts[static_cast<size_t>(i)]; }
    void SetPoint(int i, const Point3& p) override { pts[static_cast<size_t>(i)] = p; }
    RefTargetHandle Clone(RemapDir& remap) override
    {
        // Null tells the caller that no clone can be made. Past this point the object is
        // cloneable, so the default constructor argument suits the copy.
        if (!cloneable)
            return nullptr;
        auto* c = new PointsObject();
        c->pts = pts;
        BaseClone(this, c, remap);
        return c;
    }
};

TEST_F(PipelineTest, AnObjectWithoutItsOwnCopyIsClonedAndOneThatCannotBeIsLeftAlone)
{
    auto* base = new PointsObject();
    IDerivedObject* d = CreateDerivedObject(base);
    Keep keep(d);
    std::vector<std::string> log;
    d->AddModifier(new LogModifier(&log, "scale", GEOM_CHANNEL, 10.0f));
    ObjectState os = d->Eval(0);
    ASSERT_NE(os.obj, nullptr);
    EXPECT_NE(os.obj, base);
    // The factor 10 turns (0, 2, 0) into (0, 20, 0) in the clone, while the base keeps its own
    // values.
    EXPECT_EQ(os.obj->GetPoint(1), Point3(0, 20, 0));
    EXPECT_EQ(base->GetPoint(1), Point3(0, 2, 0));

    auto* fixed = new PointsObject(false);
    IDerivedObject* d2 = CreateDerivedObject(fixed);
    Keep keep2(d2);
    d2->AddModifier(new LogModifier(&log, "scale2", GEOM_CHANNEL, 10.0f));
    log.clear();
    // With no copy to work on, the modifier is skipped rather than run on the original: the log
    // stays empty and the point is unscaled.
    EXPECT_EQ(d2->Eval(0).obj, fixed);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(fixed->GetPoint(1), Point3(0, 2, 0));
}

}  // namespace

namespace {

// A flat list of chunks handed to an object's Load.
class ChunkList : public ILoad {
public:
    struct Chunk {
        USHORT id;
        std::vector<std::uint8_t> data;
    };
    std::vector<Chunk> chunks;

    // Copies the value's raw memory, so the bytes have the host's order and size. It suits plain
    // values such as the ULONG counts used here.
    template <class T>
    static std::vector<std::uint8_t> Bytes(const T& v)
    {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
        return std::vector<std::uint8_t>(p, p + sizeof(T));
    }

    // Moves to the next chunk whether or not the last one was read to its end, and restarts the
    // read position. After the last chunk it reports IO_END.
    IOResult OpenChunk() override
    {
        if (next >= chunks.size())
            return IO_END;
        cur = static_cast<int>(next++);
        pos = 0;
        return IO_OK;
    }
    USHORT CurChunkID() override { return chunks[static_cast<size_t>(cur)].id; }
    ULONG CurChunkLength() override { return static_cast<ULONG>(chunks[static_cast<size_t>(cur)].data.size()); }
    // The list is flat, so closing has nothing to return to, and unread bytes are dropped when the
    // next chunk opens.
    IOResult CloseChunk() override { return IO_OK; }
    IOResult Read(void* buf, ULONG nbytes, ULONG* nread) override
    {
        const auto& d = chunks[static_cast<size_t>(cur)].data;
        // Never reads past the chunk. Asking for 4 bytes of a 2-byte chunk copies 2, reports 2 in
        // nread and returns IO_ERROR.
        const ULONG n = std::min<ULONG>(nbytes, static_cast<ULONG>(d.size() - pos));
        std::copy_n(d.begin() + static_cast<long>(pos), n, static_cast<std::uint8_t*>(buf));
        pos += n;
        *nread = n;
        return n == nbytes ? IO_OK : IO_ERROR;
    }
    IOResult ReadWStringChunk(wchar_t*&) override { return IO_ERROR; }
    IOResult ReadWStringChunk(WStr&) override { return IO_ERROR; }
    IOResult ReadCStringChunk(char*&) override { return IO_ERROR; }
    IOResult ReadCStringChunk(std::string&) override { return IO_ERROR; }
    void RegisterPostLoadCallback(PostLoadCallback*) override {}
    void* GetAddr(int) override { return nullptr; }
    void RecordBackpatch(int, void**) override {}

private:
    size_t next = 0;
    // Stays -1 until the first successful OpenChunk; the chunk queries and Read index with it, so
    // they must come after that call.
    int cur = -1;
    size_t pos = 0;
};

TEST_F(PipelineTest, ADamagedStackIsRefusedOnLoading)
{
    using Chunk = ChunkList::Chunk;
    // Chunk 0x0100 carries the number of modifiers, and a chunk 0x0110 carries one modifier's
    // context, starting with a flags byte.
    const Chunk count2{0x0100, ChunkList::Bytes(ULONG(2))};
    const Chunk plain{0x0110, {0}};
    // Flags byte 1 followed by 48 zero bytes, 49 in all, which loads as a context with a
    // transform. The plain chunk's flags byte 0 gives a context without one.
    const Chunk withTM{0x0110, [] {
                           std::vector<std::uint8_t> b{1};
                           b.resize(1 + 48, 0);
                           return b;
                       }()};
    struct Case {
        const char* what;
        std::vector<Chunk> chunks;
        IOResult want;
    };
    // A stack loads when one count comes first and is followed by exactly that many complete
    // contexts. The bad entries each break this in a different way.
    const Case cases[] = {
        {"a good stack", {count2, plain, withTM}, IO_OK},
        {"an absurd count", {Chunk{0x0100, ChunkList::Bytes(ULONG(0xFFFFFFFF))}}, IO_ERROR},
        {"a short count", {Chunk{0x0100, {1, 0}}}, IO_ERROR},
        {"two counts", {count2, count2}, IO_ERROR},
        {"a context before the count", {plain, count2}, IO_ERROR},
        {"more contexts than modifiers", {count2, plain, plain, plain}, IO_ERROR},
        {"a context shorter than its flags say", {count2, Chunk{0x0110, {1, 0, 0}}}, IO_ERROR},
        {"unknown context flags", {count2, Chunk{0x0110, {4}}}, IO_ERROR},
        {"fewer contexts than modifiers", {count2, plain}, IO_ERROR},
        {"a large count with no contexts", {Chunk{0x0100, ChunkList::Bytes(ULONG(60000))}}, IO_ERROR},
    };
    for (const Case& c : cases) {
        // A fresh object for each case, so that nothing left by a refused load can affect the
        // next.
        auto* d = static_cast<IDerivedObject*>(CreateInstance(GEN_DERIVOB_CLASS_ID, DERIVOB_CLASS_ID_PAIR));
        ASSERT_NE(d, nullptr);
        ChunkList in;
        in.chunks = c.chunks;
        EXPECT_EQ(d->Load(&in), c.want) << c.what;
        if (c.want == IO_OK) {
            EXPECT_EQ(d->NumModifiers(), 2);
            // The list holds no modifiers, just their count, yet the slots are already there: two
            // for modifiers and one for the base object.
            EXPECT_EQ(d->NumRefs(), 3);
            // Contexts fill the slots in the order they are read, so the plain one is at 0 and the
            // one with a transform at 1.
            EXPECT_EQ(d->GetModContext(0)->tm, nullptr);
            ASSERT_NE(d->GetModContext(1)->tm, nullptr);
        }
        d->MaybeAutoDelete();
    }
}

}  // namespace
