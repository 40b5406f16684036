// The reference graph: notification, loop tests, deletion of targets and weak references.
#include "kernel_fixture.h"

#include <orvane/afternotifications.h>
#include <orvane/reftaken.h>

#include <algorithm>
#include <vector>

using namespace kt;

namespace {

int CountFor(ReferenceMaker* who, RefMessage msg)
{
    return static_cast<int>(std::count_if(Log().begin(), Log().end(), [&](const Received& r) {
        return r.receiver == who && r.message == msg;
    }));
}

}  // namespace

class References : public KernelTest {};

// node -> ctrl -> leaf: a change of the leaf reaches ctrl and, through it, node; REF_STOP at ctrl ends it there.
TEST_F(References, NotificationPropagatesUntilStopped)
{
    Thing* node = Root();
    auto* ctrl = new Thing();
    auto* leaf = new Thing();
    ASSERT_EQ(node->ReplaceReference(0, ctrl), REF_SUCCEED);
    ASSERT_EQ(ctrl->ReplaceReference(0, leaf), REF_SUCCEED);
    Log().clear();  // the loop tests of the links above were messages too

    leaf->NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
    ASSERT_EQ(Log().size(), 2u);
    EXPECT_EQ(Log()[0].receiver, ctrl);
    EXPECT_EQ(Log()[0].from, leaf);
    EXPECT_EQ(Log()[0].part, PART_TM);
    EXPECT_EQ(Log()[1].receiver, node);
    EXPECT_EQ(Log()[1].from, ctrl);

    Log().clear();
    ctrl->answer = REF_STOP;
    leaf->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    EXPECT_EQ(CountFor(ctrl, REFMSG_CHANGE), 1);
    EXPECT_EQ(CountFor(node, REFMSG_CHANGE), 0);

    Log().clear();
    ctrl->answer = REF_SUCCEED;
    leaf->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE, NOTIFY_ALL, FALSE);
    EXPECT_EQ(CountFor(node, REFMSG_CHANGE), 0) << "without propagation only direct dependents hear it";

    Log().clear();
    leaf->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE, CTRL_FLOAT_CLASS_ID);
    EXPECT_TRUE(Log().empty()) << "the superclass filter skips dependents of other superclasses";

    Log().clear();
    DisableRefMsgs();
    leaf->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    EnableRefMsgs();
    EXPECT_TRUE(Log().empty());
    Drop(node);
    EXPECT_EQ(Alive(), baseline);
}

// A dependent that notifies back while it is being told does not start the same message round again.
TEST_F(References, ReentrantNotificationIsNotRepeated)
{
    struct Echo : Thing {
        RefResult NotifyRefChanged(const Interval& iv, RefTargetHandle from, PartID& p, RefMessage m, BOOL prop) override
        {
            ++calls;
            static_cast<ReferenceTarget*>(from)->NotifyDependents(iv, p, m);
            return Thing::NotifyRefChanged(iv, from, p, m, prop);
        }
        int calls = 0;
    };
    auto* echo = new Echo();
    echo->IncKeepAlive();
    auto* target = new Thing();
    echo->ReplaceReference(0, target);
    target->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    EXPECT_EQ(echo->calls, 1);
    Drop(echo);
}

// A diamond: top references left and right, both reference base. A change of base reaches top along both paths, but
// top passes it on once per walk; a second path that brings a new part passes it on again; every walk starts afresh,
// and a change sent from inside a handler is a walk of its own that reaches what the outer walk already told.
TEST_F(References, ChangeTravelsOncePerWalkThroughADiamond)
{
    Thing* watcher = Root();
    auto* top = new Thing();
    auto* left = new Thing();
    auto* right = new Thing();
    auto* base = new Thing();
    ASSERT_EQ(watcher->ReplaceReference(0, top), REF_SUCCEED);
    ASSERT_EQ(top->ReplaceReference(0, left), REF_SUCCEED);
    ASSERT_EQ(top->ReplaceReference(1, right), REF_SUCCEED);
    ASSERT_EQ(left->ReplaceReference(0, base), REF_SUCCEED);
    ASSERT_EQ(right->ReplaceReference(0, base), REF_SUCCEED);

    for (int walk = 0; walk < 2; ++walk) {
        Log().clear();
        base->NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
        EXPECT_EQ(CountFor(top, REFMSG_CHANGE), 2) << "top hears each of its targets";
        EXPECT_EQ(CountFor(watcher, REFMSG_CHANGE), 1) << "but passes the change on once (walk " << walk << ")";
    }

    // The right path turns the part into another one: top has not sent that yet, so it goes on.
    struct Widen : Thing {
        RefResult NotifyRefChanged(const Interval& iv, RefTargetHandle from, PartID& p, RefMessage m, BOOL prop) override
        {
            p = PART_GEOM;
            return Thing::NotifyRefChanged(iv, from, p, m, prop);
        }
    };
    auto* widen = new Widen();
    ASSERT_EQ(top->ReplaceReference(1, widen), REF_SUCCEED);
    ASSERT_EQ(widen->ReplaceReference(0, base), REF_SUCCEED);
    Log().clear();
    base->NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
    EXPECT_EQ(CountFor(watcher, REFMSG_CHANGE), 2);

    // Messages other than a change travel every path.
    Log().clear();
    base->NotifyDependents(FOREVER, PART_ALL, REFMSG_NODE_LINK);
    EXPECT_EQ(CountFor(watcher, REFMSG_NODE_LINK), 2);

    // The left path changes base's other dependent again while it is told: that new walk reaches the watcher
    // although the outer walk has been there.
    struct Poke : Thing {
        RefResult NotifyRefChanged(const Interval& iv, RefTargetHandle from, PartID& p, RefMessage m, BOOL prop) override
        {
            if (m == REFMSG_CHANGE && other && !poked) {
                poked = true;
                other->NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
            }
            return Thing::NotifyRefChanged(iv, from, p, m, prop);
        }
        ReferenceTarget* other = nullptr;
        bool poked = false;
    };
    auto* poke = new Poke();
    poke->other = widen;
    ASSERT_EQ(top->ReplaceReference(0, poke), REF_SUCCEED);
    ASSERT_EQ(poke->ReplaceReference(0, base), REF_SUCCEED);
    Log().clear();
    base->NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
    EXPECT_TRUE(poke->poked);
    EXPECT_EQ(CountFor(watcher, REFMSG_CHANGE), 3) << "once for TM, once for the widened part, once for the poke";
    Drop(watcher);
    EXPECT_EQ(Alive(), baseline);
}

// A walk tells the dependents a target had when it started, in their order, each one that still references the
// target when its turn comes: a maker that drops its reference while an earlier one is told hears nothing, one that
// takes a reference meanwhile first hears the next walk, and a maker that drops and takes it again is still told.
// Handlers that start walks of their own (on the same target's dependents and on others') leave the outer walk's
// order as it was. The table lists what each dependent does when told, and who hears the outer walk in which order.
TEST_F(References, AWalkTellsTheDependentsItStartedWithThatStillReferenceTheTarget)
{
    enum Act { None, DropNext, TakeNew, DropAndTakeAgain, InnerWalkHere, InnerWalkElsewhere };
    struct Actor : Thing {
        RefResult NotifyRefChanged(const Interval& iv, RefTargetHandle from, PartID& p, RefMessage m, BOOL prop) override
        {
            if (m == REFMSG_CHANGE && !done) {
                done = true;
                switch (act) {
                case DropNext: next->DeleteReference(0); break;
                case TakeNew: fresh->ReplaceReference(0, target); break;
                case DropAndTakeAgain:
                    next->DeleteReference(0);
                    next->ReplaceReference(0, target);
                    break;
                case InnerWalkHere: target->NotifyDependents(FOREVER, PART_TM, REFMSG_NODE_LINK); break;
                case InnerWalkElsewhere: other->NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE); break;
                case None: break;
                }
            }
            return Thing::NotifyRefChanged(iv, from, p, m, prop);
        }
        Act act = None;
        bool done = false;
        Thing* next = nullptr;
        Thing* fresh = nullptr;
        Thing* target = nullptr;
        Thing* other = nullptr;
    };
    struct Case {
        Act first;
        std::vector<int> told;  // indices of the four dependents that hear the outer walk, in order
    };
    const Case cases[] = {
        {None, {0, 1, 2, 3}},
        {DropNext, {0, 2, 3}},
        {TakeNew, {0, 1, 2, 3}},
        {DropAndTakeAgain, {0, 1, 2, 3}},
        {InnerWalkHere, {0, 1, 2, 3}},
        {InnerWalkElsewhere, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        Thing* target = Root();
        Thing* other = Root();
        std::vector<Actor*> deps;
        for (int i = 0; i < 4; ++i) {
            deps.push_back(new Actor());
            deps.back()->IncKeepAlive();
            ASSERT_EQ(deps.back()->ReplaceReference(0, target), REF_SUCCEED);
        }
        std::vector<Thing*> others;  // many dependents elsewhere: an inner walk longer than the outer one
        for (int i = 0; i < 9; ++i) {
            others.push_back(Root());
            ASSERT_EQ(others.back()->ReplaceReference(0, other), REF_SUCCEED);
        }
        auto* fresh = new Actor();
        fresh->IncKeepAlive();
        deps[0]->act = c.first;
        deps[0]->next = deps[1];
        deps[0]->fresh = fresh;
        deps[0]->target = target;
        deps[0]->other = other;
        Log().clear();
        target->NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
        std::vector<int> told;
        int othersTold = 0;
        for (const Received& r : Log()) {
            if (r.message != REFMSG_CHANGE)
                continue;
            if (r.from == other)
                ++othersTold;
            else if (r.receiver == fresh)
                told.push_back(99);
            else
                for (int i = 0; i < 4; ++i)
                    if (r.receiver == deps[static_cast<size_t>(i)] && r.from == target)
                        told.push_back(i);
        }
        EXPECT_EQ(told, c.told) << "act " << c.first;
        EXPECT_EQ(othersTold, c.first == InnerWalkElsewhere ? 9 : 0) << "act " << c.first;
        if (c.first == InnerWalkHere) {
            int links = 0;
            for (const Received& r : Log())
                links += r.message == REFMSG_NODE_LINK && r.from == target;
            EXPECT_EQ(links, 4) << "the inner walk tells all four too";
        }
        if (c.first == TakeNew) {
            Log().clear();
            target->NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
            EXPECT_EQ(CountFor(fresh, REFMSG_CHANGE), 1) << "the new dependent hears the next walk";
        }
        for (Actor* a : deps)
            Drop(a);
        Drop(fresh);
        for (Thing* o : others)
            Drop(o);
        Drop(other);
        Drop(target);
    }
    EXPECT_EQ(Alive(), baseline);
}

TEST_F(References, LinksThatCloseALoopAreRefused)
{
    Thing* a = Root();
    auto* b = new Thing();
    auto* c = new Thing();
    ASSERT_EQ(a->ReplaceReference(0, b), REF_SUCCEED);
    ASSERT_EQ(b->ReplaceReference(0, c), REF_SUCCEED);

    EXPECT_EQ(c->ReplaceReference(0, c), REF_FAIL) << "self reference";
    EXPECT_EQ(c->ReplaceReference(0, a), REF_FAIL) << "c -> a would close a -> b -> c";
    EXPECT_EQ(c->GetReference(0), nullptr);
    EXPECT_FALSE(a->TestForLoop(FOREVER, c) == REF_SUCCEED);
    EXPECT_EQ(c->TestForLoop(FOREVER, a), REF_SUCCEED) << "a may reference c a second time";
    EXPECT_EQ(a->ReplaceReference(1, c), REF_SUCCEED);

    // The flag protocol that parts use directly: the dependents of c get A_DEPENDENCY_TEST, even through an object
    // that stops messages.
    b->answer = REF_STOP;
    a->BeginDependencyTest();
    c->NotifyDependents(FOREVER, 0, REFMSG_TEST_DEPENDENCY);
    EXPECT_TRUE(a->EndDependencyTest());
    EXPECT_EQ(c->ReplaceReference(1, a), REF_FAIL);

    EXPECT_EQ(a->ReplaceReference(5, c), REF_FAIL) << "index out of range";
    Drop(a);
    EXPECT_EQ(Alive(), baseline);
}

TEST_F(References, DeletingATargetTellsAndClearsItsDependents)
{
    Thing* node = Root();
    Thing* other = Root();
    auto* ctrl = new Thing();
    node->ReplaceReference(0, ctrl);
    other->ReplaceReference(1, ctrl);
    EXPECT_EQ(ctrl->NumDependents(), 2);
    EXPECT_EQ(ctrl->added, 2);

    ctrl->DeleteMe();
    EXPECT_EQ(node->targetDeleted, 1);
    EXPECT_EQ(other->targetDeleted, 1);
    EXPECT_EQ(node->GetReference(0), nullptr);
    EXPECT_EQ(other->GetReference(1), nullptr);
    EXPECT_EQ(Alive(), baseline + 2) << "ctrl is gone";
    Drop(node);
    Drop(other);
}

// A target that loses its last dependent lives until the operation ends, so that it can be put elsewhere.
TEST_F(References, DeletionIsDeferredToTheEndOfTheOperation)
{
    Thing* a = Root();
    Thing* b = Root();
    auto* ctrl = new Thing();
    auto* child = new Thing();
    ctrl->ReplaceReference(0, child);
    a->ReplaceReference(0, ctrl);

    theHold.Begin();
    a->ReplaceReference(0, nullptr);  // ctrl has no dependent now
    EXPECT_EQ(Alive(), baseline + 4);
    b->ReplaceReference(0, ctrl);  // ... and gets one again
    theHold.Accept(L"Move");
    EXPECT_EQ(Alive(), baseline + 4) << "moved, not deleted";
    EXPECT_EQ(ctrl->NumDependents(), 1);
    theHold.ClearUndoBuffer();  // the undo entry kept ctrl alive as well

    b->ReplaceReference(0, nullptr);
    EXPECT_EQ(OrvaneSDK::PendingDeletions(), 1);
    EXPECT_EQ(Alive(), baseline + 4) << "nothing goes before the flush";
    Flush();
    EXPECT_EQ(Alive(), baseline + 2) << "ctrl and, with it, child";

    // delOld false keeps the old target; a keep-alive hold keeps a target without dependents.
    auto* kept = new Thing();
    a->ReplaceReference(1, kept);
    a->ReplaceReference(1, nullptr, FALSE);
    Flush();
    EXPECT_EQ(Alive(), baseline + 3);
    kept->IncKeepAlive();
    kept->MaybeAutoDelete();
    Flush();
    EXPECT_EQ(Alive(), baseline + 3);
    Drop(kept);
    Drop(a);
    Drop(b);
    EXPECT_EQ(Alive(), baseline);
}

TEST_F(References, WeakReferencesObserveWithoutKeepingAlive)
{
    auto* watcher = new Watcher();
    watcher->IncKeepAlive();
    auto* watched = new Thing();
    watched->IncKeepAlive();
    watcher->Watch(watched);
    EXPECT_EQ(watched->NumDependents(), 1);
    EXPECT_FALSE(watched->HasRealDependents());

    watched->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    ASSERT_EQ(watcher->seen.size(), 1u);
    EXPECT_EQ(watcher->seen[0], REFMSG_CHANGE);

    // A weak link does not count in loop tests: the watched object may reference its watcher.
    EXPECT_EQ(watched->ReplaceReference(0, watcher), REF_SUCCEED);
    watched->ReplaceReference(0, nullptr, FALSE);
    // Unless the watcher works something out of it: the test goes on from what it names, so the watched object
    // may not reference that, nor what depends on it.
    auto* made = new Thing();
    made->IncKeepAlive();
    auto* reader = new Thing();
    reader->IncKeepAlive();
    ASSERT_EQ(reader->ReplaceReference(0, made), REF_SUCCEED);
    watcher->worked = {made};
    EXPECT_EQ(watched->ReplaceReference(0, made), REF_FAIL);
    EXPECT_EQ(watched->ReplaceReference(0, reader), REF_FAIL) << "reader depends on made";
    EXPECT_EQ(watched->ReplaceReference(0, watcher), REF_SUCCEED) << "the watcher itself is named by nobody";
    watched->ReplaceReference(0, nullptr, FALSE);
    watcher->worked.clear();
    EXPECT_EQ(watched->ReplaceReference(0, reader), REF_SUCCEED);
    watched->ReplaceReference(0, nullptr, FALSE);
    Drop(reader);
    Drop(made);

    // Dependents of the watched object include, through the monitor, the watcher's own dependents.
    Thing* holder = Root();
    holder->ReplaceReference(0, watcher);
    struct Collect : DependentEnumProc {
        int proc(ReferenceMaker* m) override
        {
            found.push_back(m);
            return DEP_ENUM_CONTINUE;
        }
        std::vector<ReferenceMaker*> found;
    } collect;
    watched->DoEnumDependents(&collect);
    EXPECT_NE(std::find(collect.found.begin(), collect.found.end(), holder), collect.found.end());

    Drop(watched);
    EXPECT_EQ(watcher->Watched(), nullptr) << "the host clears the monitor's pointer";
    EXPECT_NE(std::find(watcher->seen.begin(), watcher->seen.end(), REFMSG_TARGET_DELETED), watcher->seen.end());
    Drop(holder);
    Drop(watcher);
    EXPECT_EQ(Alive(), baseline);
}

// A class that forgets to release its references, or an object deleted behind the host's back, leaves no dangling
// pointer in the graph.
TEST_F(References, DestroyedObjectsLeaveNoDanglingLinks)
{
    struct Forgetful : Thing {
        ~Forgetful() override { refs.assign(refs.size(), nullptr); }
    };
    auto* target = new Thing();
    target->IncKeepAlive();
    auto* forgetful = new Forgetful();
    forgetful->ReplaceReference(0, target);
    forgetful->DeleteThis();
    EXPECT_FALSE(target->HasDependents());

    Thing* holder = Root();
    auto* doomed = new Thing();
    holder->ReplaceReference(0, doomed);
    doomed->DeleteThis();
    EXPECT_EQ(holder->GetReference(0), nullptr);
    target->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    Drop(holder);
    Drop(target);
    EXPECT_EQ(Alive(), baseline);
}

TEST_F(References, DependentIteratorVisitsEachMakerOnce)
{
    Thing* a = Root();
    auto* t = new Thing();
    a->ReplaceReference(0, t);
    a->ReplaceReference(1, t);
    EXPECT_EQ(t->NumDependents(), 1);
    DependentIterator it(t);
    EXPECT_EQ(it.Next(), a);
    EXPECT_EQ(it.Next(), nullptr);
    a->ReplaceReference(0, nullptr);
    Flush();
    EXPECT_EQ(Alive(), baseline + 2) << "still referenced by slot 1";
    Drop(a);
}

TEST_F(References, MessageNames)
{
    EXPECT_STREQ(RefMessageName(REFMSG_CHANGE), "REFMSG_CHANGE");
    EXPECT_STREQ(RefMessageName(0x220), "REFMSG_GET_NODE_HANDLE");
    EXPECT_STREQ(RefMessageName(REFMSG_USER), "REFMSG_USER");
    EXPECT_EQ(RefMessageName(0x10001), nullptr);
    EXPECT_EQ(RefMessageName(0x51), nullptr);
}

// The calls queued with RunAfterNotifications run after the outermost message, or, while an AfterNotificationsHold
// lives, once the outermost hold has ended (in the order queued), so that a stretch of many messages has them run
// once, on its result.
TEST_F(References, AfterNotificationsWaitForTheOutermostHold)
{
    std::vector<int> ran;
    struct Queuing : Thing {
        std::vector<int>* ran = nullptr;
        int calls = 0;
        RefResult NotifyRefChanged(const Interval& iv, RefTargetHandle from, PartID& part, RefMessage msg,
                                   BOOL propagate) override
        {
            if (msg == REFMSG_CHANGE)
                OrvaneSDK::RunAfterNotifications([r = ran, n = ++calls] { r->push_back(n); });
            return Thing::NotifyRefChanged(iv, from, part, msg, propagate);
        }
    };
    auto* node = new Queuing;
    node->ran = &ran;
    node->IncKeepAlive();
    auto* leaf = new Thing();
    ASSERT_EQ(node->ReplaceReference(0, leaf), REF_SUCCEED);

    leaf->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    EXPECT_EQ(ran, std::vector<int>({1})) << "without a hold: after the message";
    {
        OrvaneSDK::AfterNotificationsHold outer;
        leaf->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
        {
            OrvaneSDK::AfterNotificationsHold inner;
            leaf->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
        }
        OrvaneSDK::RunAfterNotifications([&ran] { ran.push_back(99); });
        EXPECT_EQ(ran, std::vector<int>({1})) << "held until the outermost hold ends";
    }
    EXPECT_EQ(ran, std::vector<int>({1, 2, 3, 99}));
    OrvaneSDK::RunAfterNotifications([&ran] { ran.push_back(100); });
    EXPECT_EQ(ran.back(), 100) << "no hold and no message: at once";
    Drop(node);
}

namespace {

std::vector<std::pair<ReferenceMaker*, ReferenceTarget*>>& ReleasesHeard()
{
    static std::vector<std::pair<ReferenceMaker*, ReferenceTarget*>> heard;
    return heard;
}

void HearRelease(ReferenceMaker* m, ReferenceTarget* t)
{
    // Heard once the link is gone.
    EXPECT_EQ(m->FindRef(t), -1);
    ReleasesHeard().emplace_back(m, t);
}

}  // namespace

// A listener of references released hears each target a maker lets go of, once the link is gone: replaced by
// another, cleared, or taken away by an undo or a redo.
TEST_F(References, ReleasesAreHeardOnceTheLinkIsGone)
{
    using Heard = std::vector<std::pair<ReferenceMaker*, ReferenceTarget*>>;
    Thing* holder = Root();
    Thing* a = Root();
    Thing* b = Root();
    ReleasesHeard().clear();
    OrvaneSDK::AddRefReleasedListener(&HearRelease);
    OrvaneSDK::AddRefReleasedListener(&HearRelease);  // added once

    holder->ReplaceReference(0, a);
    EXPECT_TRUE(ReleasesHeard().empty()) << "a reference taken releases nothing";
    holder->ReplaceReference(0, b);
    EXPECT_EQ(ReleasesHeard(), (Heard{{holder, a}}));

    ReleasesHeard().clear();
    theHold.Begin();
    holder->ReplaceReference(0, a);
    theHold.Accept(L"Swap");
    ASSERT_TRUE(theHold.Undo());
    ASSERT_TRUE(theHold.Redo());
    EXPECT_EQ(ReleasesHeard(), (Heard{{holder, b}, {holder, a}, {holder, b}})) << "the step, its undo, its redo";

    ReleasesHeard().clear();
    holder->DeleteReference(0);
    EXPECT_EQ(ReleasesHeard(), (Heard{{holder, a}})) << "cleared";

    OrvaneSDK::RemoveRefReleasedListener(&HearRelease);
    ReleasesHeard().clear();
    holder->ReplaceReference(0, b);
    holder->ReplaceReference(0, nullptr);
    EXPECT_TRUE(ReleasesHeard().empty());
    theHold.ClearUndoBuffer();
    Drop(holder);
    Drop(a);
    Drop(b);
    EXPECT_EQ(Alive(), baseline);
}
