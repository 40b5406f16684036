// References: bookkeeping of dependents, messages, loop tests, undo of reference changes and deferred deletion.
#include "kernel_internal.h"

#include <orvane/afternotifications.h>
#include <orvane/hold.h>
#include <orvane/ref.h>

#include <algorithm>
#include <deque>
#include <memory>

namespace {

// Global state of the reference machinery. Allocated once and never freed, so that objects released while the
// program shuts down still find it.
struct RefState {
    std::deque<ReferenceTarget*> queue;  // targets waiting for deferred deletion
    int notifyDepth = 0;                 // NotifyDependents calls in progress
    unsigned long long walks = 0;        // NotifyDependents calls so far (each one walk of the graph)
    int msgsDisabled = 0;
    int flushBlocked = 0;
    bool flushing = false;
    bool shuttingDown = false;
    // Changes of any target's list of dependents so far: a walk that finds it unchanged since it copied a list
    // knows every maker of the copy is still a dependent, without looking.
    unsigned long long linkEdits = 0;
    // The copies of the lists of dependents that walks in progress go through, one per nesting level (a walk
    // inside a handler goes one level deeper), kept with their room between walks so that a message allocates
    // nothing once the levels it needs exist.
    std::vector<std::unique_ptr<std::vector<ReferenceMaker*>>> walkLists;
    size_t walkDepth = 0;
};

RefState& State()
{
    static RefState* state = new RefState();
    return *state;
}

// Calls waiting for the outermost NotifyDependents to return.
struct AfterNotifications {
    std::deque<std::function<void()>> calls;
    bool running = false;
    int held = 0;  // AfterNotificationsHold objects alive
};

AfterNotifications& After()
{
    static AfterNotifications* after = new AfterNotifications();
    return *after;
}

void RunQueuedAfterNotifications()
{
    AfterNotifications& a = After();
    if (a.running || a.held > 0)
        return;
    struct Running {
        bool& flag;
        explicit Running(bool& f) : flag(f) { flag = true; }
        ~Running() { flag = false; }
    } running(a.running);
    while (!a.calls.empty()) {
        std::function<void()> fn = std::move(a.calls.front());
        a.calls.pop_front();
        fn();
    }
}

// The copy of a target's list of dependents that one level of a walk goes through (a handler may change the list
// itself while it is told), in the level's kept buffer.
class DependentsCopy {
public:
    explicit DependentsCopy(const std::vector<std::pair<ReferenceMaker*, int>>& deps) : s(State())
    {
        if (s.walkDepth == s.walkLists.size())
            s.walkLists.push_back(std::make_unique<std::vector<ReferenceMaker*>>());
        list = s.walkLists[s.walkDepth++].get();
        list->clear();
        for (const auto& d : deps)
            list->push_back(d.first);
        edits = s.linkEdits;
    }
    ~DependentsCopy() { --s.walkDepth; }
    DependentsCopy(const DependentsCopy&) = delete;
    DependentsCopy& operator=(const DependentsCopy&) = delete;

    const std::vector<ReferenceMaker*>& Makers() const { return *list; }
    // True while no list of dependents anywhere has changed since the copy was made.
    bool Unchanged() const { return s.linkEdits == edits; }

private:
    RefState& s;
    std::vector<ReferenceMaker*>* list;
    unsigned long long edits;
};

struct NotifyDepthGuard {
    NotifyDepthGuard() { ++State().notifyDepth; }
    ~NotifyDepthGuard()
    {
        if (--State().notifyDepth == 0 && !After().calls.empty())
            RunQueuedAfterNotifications();
    }
};

}  // namespace

// Friend of ReferenceMaker and ReferenceTarget: the two-sided bookkeeping of who references whom.
struct RefKernel {
    static void AddDependent(ReferenceTarget* t, ReferenceMaker* m)
    {
        ++State().linkEdits;
        auto& deps = t->dependents;
        auto it = std::find_if(deps.begin(), deps.end(), [m](const auto& d) { return d.first == m; });
        if (it != deps.end())
            ++it->second;
        else
            deps.emplace_back(m, 1);
        auto& regs = m->registeredWith;
        auto jt = std::find_if(regs.begin(), regs.end(), [t](const auto& r) { return r.first == t; });
        if (jt != regs.end())
            ++jt->second;
        else
            regs.emplace_back(t, 1);
    }

    // Room for more dependents of t and more targets of m, so that links made one by one grow each list once.
    static void Reserve(ReferenceTarget* t, size_t moreDependents, ReferenceMaker* m, size_t moreTargets)
    {
        if (t)
            t->dependents.reserve(t->dependents.size() + moreDependents);
        if (m)
            m->registeredWith.reserve(m->registeredWith.size() + moreTargets);
    }

    // Removes one (or, with all, every) registration of m with t.
    static void RemoveDependent(ReferenceTarget* t, ReferenceMaker* m, bool all = false)
    {
        ++State().linkEdits;
        auto& deps = t->dependents;
        auto it = std::find_if(deps.begin(), deps.end(), [m](const auto& d) { return d.first == m; });
        if (it != deps.end() && (all || --it->second <= 0))
            deps.erase(it);
        auto& regs = m->registeredWith;
        auto jt = std::find_if(regs.begin(), regs.end(), [t](const auto& r) { return r.first == t; });
        if (jt != regs.end() && (all || --jt->second <= 0))
            regs.erase(jt);
    }

    static bool IsDependent(ReferenceTarget* t, ReferenceMaker* m)
    {
        const auto& deps = t->dependents;
        return std::any_of(deps.begin(), deps.end(), [m](const auto& d) { return d.first == m; });
    }

    static std::vector<ReferenceMaker*> Dependents(ReferenceTarget* t)
    {
        std::vector<ReferenceMaker*> out;
        out.reserve(t->dependents.size());
        for (const auto& d : t->dependents)
            out.push_back(d.first);
        return out;
    }

    static void Queue(ReferenceTarget* t)
    {
        if (t->queued || t->deleting || State().shuttingDown)
            return;
        t->queued = true;
        State().queue.push_back(t);
    }

    static ReferenceTarget* PopQueue()
    {
        auto& q = State().queue;
        if (q.empty())
            return nullptr;
        ReferenceTarget* t = q.front();
        q.pop_front();
        t->queued = false;
        return t;
    }

    static void Unqueue(ReferenceTarget* t)
    {
        if (!t->queued)
            return;
        auto& q = State().queue;
        q.erase(std::remove(q.begin(), q.end(), t), q.end());
        t->queued = false;
    }

    // Points reference `which` of m at t, keeping the bookkeeping true; no loop test, no undo record. Used by
    // undo/redo and by scene loading. Answers what the reference holds afterwards (m may refuse t).
    static ReferenceTarget* Relink(ReferenceMaker* m, int which, ReferenceTarget* t, bool undoRedo)
    {
        ReferenceTarget* old = m->GetReference(which);
        if (old == t)
            return t;
        m->SetReference(which, t);
        ReferenceTarget* now = m->GetReference(which);
        if (now == old)
            return now;
        if (old)
            RemoveDependent(old, m);
        if (now)
            AddDependent(now, m);
        if (now) {
            if (undoRedo)
                now->RefAddedUndoRedo(m);
            else
                now->RefAdded(m);
        }
        if (old) {
            if (undoRedo)
                old->RefDeletedUndoRedo();
            else
                old->RefDeleted();
            old->MaybeAutoDelete();
        }
        return now;
    }

    static void Destroy(ReferenceTarget* t)
    {
        t->deleting = true;
        t->SetAFlag(A_IS_DELETED);
        t->NotifyDependents(FOREVER, PART_ALL, REFMSG_TARGET_DELETED, NOTIFY_ALL, FALSE);
        t->DeleteAllRefsToMe();
        t->DeleteAllRefsFromMe();
        t->DeleteThis();
    }

    static void TestDependency(ReferenceTarget* from, const Interval& changeInt, PartID partID, BOOL propagate)
    {
        // Every real dependent reachable from `from` gets the flag, whatever it answers: a loop test must not be
        // fooled by an object that stops messages.
        std::vector<ReferenceTarget*> stack{from};
        std::unordered_set<ReferenceMaker*> seen;
        while (!stack.empty()) {
            ReferenceTarget* t = stack.back();
            stack.pop_back();
            for (ReferenceMaker* m : Dependents(t)) {
                if (!IsDependent(t, m) || !m->IsRealDependency(t) || !seen.insert(m).second)
                    continue;
                m->SetAFlag(A_DEPENDENCY_TEST);
                PartID p = partID;
                m->NotifyRefChanged(changeInt, t, p, REFMSG_TEST_DEPENDENCY, propagate);
                if (propagate && m->IsRefTarget())
                    stack.push_back(static_cast<ReferenceTarget*>(m));
            }
        }
    }
};

// ---------------------------------------------------------------- undo of reference changes
namespace {

class RefChangeRestore : public RestoreObj {
public:
    RefChangeRestore(ReferenceMaker* m, int which, ReferenceTarget* oldT, ReferenceTarget* newT)
        : maker(m->LifeToken()), index(which), oldTarget(oldT), newTarget(newT)
    {
        KeepAlive(oldT);
        KeepAlive(newT);
    }
    void Restore(int) override { Set(oldTarget); }
    void Redo() override { Set(newTarget); }
    WStr Description() override { return WStr(L"Reference change"); }

private:
    void Set(ReferenceTarget* t)
    {
        ReferenceMaker* m = *maker;
        if (!m || index >= m->NumRefs())
            return;
        RefKernel::Relink(m, index, t, true);
        if (m->IsRefTarget())
            static_cast<ReferenceTarget*>(m)->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    }

    std::shared_ptr<ReferenceMaker*> maker;
    int index;
    ReferenceTarget* oldTarget;
    ReferenceTarget* newTarget;
};

}  // namespace

// ---------------------------------------------------------------- messages on and off
void DisableRefMsgs() { ++State().msgsDisabled; }
void EnableRefMsgs()
{
    if (State().msgsDisabled > 0)
        --State().msgsDisabled;
}
bool RefMsgsEnabled() { return State().msgsDisabled == 0; }

// ---------------------------------------------------------------- DependentEnumProc
bool DependentEnumProc::CheckIfAndSetAsVisited(ReferenceMaker* rmaker) { return !visited.insert(rmaker).second; }

// ---------------------------------------------------------------- ReferenceMaker
ReferenceMaker::ReferenceMaker() = default;

ReferenceMaker::~ReferenceMaker()
{
    if (lifeToken)
        *lifeToken = nullptr;
    // Whatever the class forgot to release: take this maker off every target it is still entered with.
    while (!registeredWith.empty()) {
        ReferenceTarget* t = registeredWith.back().first;
        RefKernel::RemoveDependent(t, this, true);
        t->MaybeAutoDelete();
    }
}

std::shared_ptr<ReferenceMaker*> ReferenceMaker::LifeToken()
{
    if (!lifeToken)
        lifeToken = std::make_shared<ReferenceMaker*>(this);
    return lifeToken;
}

RefResult ReferenceMaker::ReplaceReference(int which, RefTargetHandle newtarg, BOOL delOld)
{
    if (which < 0 || which >= NumRefs())
        return REF_FAIL;
    ReferenceTarget* old = GetReference(which);
    if (old == newtarg)
        return REF_SUCCEED;

    SetReference(which, newtarg);
    ReferenceTarget* now = GetReference(which);
    if (now == old)
        return REF_FAIL;  // the class refused the change
    if (now && IsRealDependency(now) && now->TestForLoop(FOREVER, this) != REF_SUCCEED) {
        SetReference(which, old);
        return REF_FAIL;
    }

    if (old)
        RefKernel::RemoveDependent(old, this);
    if (now)
        RefKernel::AddDependent(now, this);
    if (theHold.Holding())
        theHold.Put(new RefChangeRestore(this, which, old, now));
    if (now)
        now->RefAdded(this);
    if (old) {
        old->RefDeleted();
        if (delOld)
            old->MaybeAutoDelete();
    }
    return REF_SUCCEED;
}

RefResult ReferenceMaker::DeleteReference(int which, BOOL delOld) { return ReplaceReference(which, nullptr, delOld); }

RefResult ReferenceMaker::DeleteAllRefsFromMe()
{
    const int n = NumRefs();
    for (int i = 0; i < n; ++i)
        if (GetReference(i))
            ReplaceReference(i, nullptr, TRUE);
    return REF_SUCCEED;
}

RefResult ReferenceMaker::DeleteAllRefs()
{
    DeleteAllRefsFromMe();
    if (IsRefTarget())
        static_cast<ReferenceTarget*>(this)->DeleteAllRefsToMe();
    return REF_SUCCEED;
}

void ReferenceMaker::DeleteMe()
{
    SetAFlag(A_IS_DELETED);
    DeleteAllRefsFromMe();
    DeleteThis();
}

int ReferenceMaker::FindRef(RefTargetHandle rtarg)
{
    const int n = NumRefs();
    for (int i = 0; i < n; ++i)
        if (GetReference(i) == rtarg)
            return i;
    return -1;
}

void ReferenceMaker::EnumAuxFiles(AssetEnumCallback& assetEnum, DWORD flags)
{
    static std::unordered_set<Animatable*> walking;
    if (!walking.insert(this).second)
        return;
    const int n = NumRefs();
    for (int i = 0; i < n; ++i)
        if (ReferenceTarget* t = GetReference(i))
            t->EnumAuxFiles(assetEnum, flags);
    walking.erase(this);
}

// ---------------------------------------------------------------- ReferenceTarget
ReferenceTarget::ReferenceTarget() = default;

ReferenceTarget::~ReferenceTarget()
{
    RefKernel::Unqueue(this);
    // Deleted without DeleteMe: clear the references that still point here, so that nobody keeps a dangling
    // pointer.
    for (ReferenceMaker* m : RefKernel::Dependents(this)) {
        const int n = m->NumRefs();
        for (int i = 0; i < n; ++i)
            if (m->GetReference(i) == this)
                m->SetReference(i, nullptr);
        RefKernel::RemoveDependent(this, m, true);
    }
}

RefResult ReferenceTarget::NotifyDependents(const Interval& changeInt, PartID partID, RefMessage message,
                                            SClass_ID sclass, BOOL propagate, RefTargetHandle hTarg)
{
    if (message == REFMSG_TEST_DEPENDENCY) {
        RefKernel::TestDependency(this, changeInt, partID, propagate);
        return REF_SUCCEED;
    }
    if (!RefMsgsEnabled() && message != REFMSG_TARGET_DELETED)
        return REF_SUCCEED;
    return SendToDependents(changeInt, partID, message, sclass, propagate, hTarg, ++State().walks);
}

RefResult ReferenceTarget::SendToDependents(const Interval& changeInt, PartID partID, RefMessage message,
                                            SClass_ID sclass, BOOL propagate, RefTargetHandle hTarg,
                                            unsigned long long walk)
{
    if (std::find(notifying.begin(), notifying.end(), message) != notifying.end())
        return REF_SUCCEED;  // already sending this message: do not go round again
    if (dependents.empty())
        return REF_SUCCEED;
    if (message == REFMSG_CHANGE) {
        // Reached again in this walk: the dependents heard of these parts already (a rig's constraints and
        // hierarchy join the same nodes along many paths; telling them once per path grows with the paths).
        if (changeWalk == walk && (partID & ~changeWalkParts) == 0)
            return REF_SUCCEED;
        if (changeWalk != walk)
            changeWalkParts = 0;
        changeWalk = walk;
        changeWalkParts |= partID;
    }

    NotifyDepthGuard depth;
    notifying.push_back(message);
    ReferenceTarget* named = hTarg ? hTarg : this;
    const DependentsCopy copy(dependents);
    for (ReferenceMaker* m : copy.Makers()) {
        if (!copy.Unchanged() && !RefKernel::IsDependent(this, m))
            continue;  // dropped its reference while an earlier dependent was told
        if (sclass != NOTIFY_ALL && m->SuperClassID() != sclass)
            continue;
        PartID p = partID;
        const RefResult r = m->NotifyRefChanged(changeInt, named, p, message, propagate);
        if (r != REF_STOP && propagate && m->IsRefTarget()) {
            auto* next = static_cast<ReferenceTarget*>(m);
            if (!next->dependents.empty())  // without dependents it has nobody to tell
                next->SendToDependents(changeInt, p, message, sclass, propagate, nullptr, walk);
        }
    }
    notifying.erase(std::find(notifying.begin(), notifying.end(), message));
    return REF_SUCCEED;
}

int ReferenceTarget::DoEnumDependents(DependentEnumProc* dep)
{
    for (ReferenceMaker* m : RefKernel::Dependents(this)) {
        if (!RefKernel::IsDependent(this, m) || !dep->walked.insert(m).second)
            continue;
        const int r = dep->proc(m);
        if (r == DEP_ENUM_HALT)
            return 1;
        if (r == DEP_ENUM_SKIP)
            continue;
        if (m->DoEnumDependents(dep))
            return 1;
    }
    return 0;
}

RefResult ReferenceTarget::TestForLoop(const Interval& refInterval, RefMakerHandle hmaker)
{
    if (!hmaker)
        return REF_SUCCEED;
    if (hmaker == this)
        return REF_FAIL;
    if (!hmaker->IsRefTarget())
        return REF_SUCCEED;  // nothing can reference a plain maker, so nothing can lead back to it
    auto* makerTarget = static_cast<ReferenceTarget*>(hmaker);
    if (!makerTarget->HasDependents())
        return REF_SUCCEED;
    BeginDependencyTest();
    makerTarget->NotifyDependents(refInterval, 0, REFMSG_TEST_DEPENDENCY);
    return EndDependencyTest() ? REF_FAIL : REF_SUCCEED;
}

RefResult ReferenceTarget::DeleteAllRefsToMe()
{
    for (ReferenceMaker* m : RefKernel::Dependents(this)) {
        if (!RefKernel::IsDependent(this, m))
            continue;
        const int n = m->NumRefs();
        for (int i = 0; i < n; ++i)
            if (m->GetReference(i) == this)
                m->ReplaceReference(i, nullptr, FALSE);
        // A class that cleared its pointer on its own leaves the entry behind: drop it.
        if (RefKernel::IsDependent(this, m))
            RefKernel::RemoveDependent(this, m, true);
    }
    return REF_SUCCEED;
}

void ReferenceTarget::DeleteMe()
{
    if (deleting)
        return;
    NotifyDependents(FOREVER, PART_ALL, REFMSG_TARGET_DELETED, NOTIFY_ALL, FALSE);
    DeleteAllRefsToMe();
    DeleteAllRefsFromMe();
    if (keepAlive == 0)
        RefKernel::Queue(this);
    OrvaneSDK::FlushDeferredDeletions();
}

void ReferenceTarget::MaybeAutoDelete()
{
    if (State().shuttingDown)
        return;
    if (keepAlive == 0 && !queued && !deleting && !HasRealDependents())
        RefKernel::Queue(this);
}

bool ReferenceTarget::HasRealDependents()
{
    for (ReferenceMaker* m : RefKernel::Dependents(this))
        if (m->IsRealDependency(this))
            return true;
    return false;
}

void ReferenceTarget::DecKeepAlive()
{
    if (keepAlive > 0 && --keepAlive == 0)
        MaybeAutoDelete();
}

// ---------------------------------------------------------------- DependentIterator
DependentIterator::DependentIterator(ReferenceTarget* target)
{
    if (target)
        makers = RefKernel::Dependents(target);
}

ReferenceMaker* DependentIterator::Next() { return index < makers.size() ? makers[index++] : nullptr; }

// ---------------------------------------------------------------- deferred deletion
namespace OrvaneSDK {

AfterNotificationsHold::AfterNotificationsHold() { ++After().held; }

AfterNotificationsHold::~AfterNotificationsHold()
{
    if (--After().held == 0 && State().notifyDepth == 0 && !After().calls.empty())
        RunQueuedAfterNotifications();
}

void RunAfterNotifications(std::function<void()> fn)
{
    if (!fn)
        return;
    After().calls.push_back(std::move(fn));
    if (State().notifyDepth == 0)
        RunQueuedAfterNotifications();
}

void FlushDeferredDeletions()
{
    RefState& s = State();
    if (s.flushing || s.flushBlocked > 0 || s.notifyDepth > 0 || theHold.HoldLevel() > 0 || theHold.RestoreOrRedoing())
        return;
    s.flushing = true;
    HoldSuspend suspend;
    while (ReferenceTarget* t = RefKernel::PopQueue()) {
        if (t->KeepAliveCount() > 0 || t->HasRealDependents())
            continue;
        RefKernel::Destroy(t);
    }
    s.flushing = false;
}

int PendingDeletions() { return static_cast<int>(State().queue.size()); }

void ShutDownReferences() { State().shuttingDown = true; }

void BlockDeferredDeletions() { ++State().flushBlocked; }
void UnblockDeferredDeletions()
{
    if (State().flushBlocked > 0)
        --State().flushBlocked;
}

void ReserveLinksForLoad(ReferenceTarget* t, size_t moreDependents, ReferenceMaker* m, size_t moreTargets)
{
    RefKernel::Reserve(t, moreDependents, m, moreTargets);
}

ReferenceTarget* LinkReferenceForLoad(ReferenceMaker* m, int which, ReferenceTarget* t)
{
    return RefKernel::Relink(m, which, t, false);
}

}  // namespace OrvaneSDK

// ---------------------------------------------------------------- monitors
RefTargMonitorRefMaker::RefTargMonitorRefMaker(IRefTargMonitor& m, RefTargetHandle t, bool p)
    : monitor(m), persist(p)
{
    if (t)
        ReplaceReference(0, t);
}

RefTargMonitorRefMaker::~RefTargMonitorRefMaker()
{
    OrvaneSDK::HoldSuspend suspend;
    DeleteAllRefsFromMe();
}

RefResult RefTargMonitorRefMaker::NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget,
                                                   PartID& partID, RefMessage message, BOOL propagate)
{
    return monitor.ProcessRefTargMonitorMsg(changeInt, hTarget, partID, message, hTarget == target,
                                            propagate != FALSE);
}

int RefTargMonitorRefMaker::DoEnumDependents(DependentEnumProc* dep) { return monitor.ProcessEnumDependents(dep); }
