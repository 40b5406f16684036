// References: bookkeeping of dependents, messages, loop tests, undo of reference changes and deferred deletion.
#include "kernel_internal.h"

#include <orvane/afternotifications.h>
#include <orvane/hold.h>
#include <orvane/ref.h>
#include <orvane/reftaken.h>
#include <orvane/workedfromwatched.h>

#include <algorithm>
#include <deque>
#include <memory>

namespace {

// One level of a walk of NotifyDependents: a target telling its dependents one by one, from a copy of its list
// (a handler may change the list itself) at [start, end) of the walk buffer.
struct WalkLevel {
    ReferenceTarget* target;
    PartID parts;              // what the level's dependents are told
    size_t start, next, end;   // its copy, and the next maker of it to tell
    unsigned long long edits;  // the count of changes of lists of dependents when the copy was made
};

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
    // The levels of the walks in progress (a walk started inside a handler stacks its levels above those of the
    // walk that called it) and the copies of the lists of dependents they go through, end to end in one buffer.
    // Both keep their room between walks, so that a message allocates nothing once the depth it needs was reached.
    std::vector<WalkLevel> walkLevels;
    std::vector<ReferenceMaker*> walkBuffer;
};

RefState& State()
{
    static RefState* state = new RefState();
    return *state;
}

}  // namespace

int& WorkedFromWatchedHolders()
{
    static int holders = 0;
    return holders;
}

namespace {

// The listeners of references taken (OrvaneSDK::AddRefTakenListener) and released (AddRefReleasedListener): the two
// kinds have one signature.
using RefListeners = std::vector<OrvaneSDK::RefTakenProc>;
RefListeners& RefTakenListeners()
{
    static auto* listeners = new RefListeners();
    return *listeners;
}
RefListeners& RefReleasedListeners()
{
    static auto* listeners = new RefListeners();
    return *listeners;
}

void CallRefListeners(const RefListeners& listeners, ReferenceMaker* m, ReferenceTarget* t)
{
    if (listeners.size() == 1) {
        // The usual case, without the copy's allocation on every reference made.
        OrvaneSDK::RefTakenProc proc = listeners.front();
        proc(m, t);
        return;
    }
    // A copy: a listener may add or remove listeners.
    const RefListeners calls = listeners;
    for (OrvaneSDK::RefTakenProc proc : calls)
        proc(m, t);
}

void AddRefListener(RefListeners& listeners, OrvaneSDK::RefTakenProc proc)
{
    if (proc && std::find(listeners.begin(), listeners.end(), proc) == listeners.end())
        listeners.push_back(proc);
}

void RemoveRefListener(RefListeners& listeners, OrvaneSDK::RefTakenProc proc)
{
    listeners.erase(std::remove(listeners.begin(), listeners.end(), proc), listeners.end());
}

void TellRefTaken(ReferenceMaker* m, ReferenceTarget* t)
{
    const auto& listeners = RefTakenListeners();
    if (listeners.empty() || !t)
        return;
    CallRefListeners(listeners, m, t);
}

void TellRefReleased(ReferenceMaker* m, ReferenceTarget* t)
{
    const auto& listeners = RefReleasedListeners();
    // A target being deleted is let go of by every dependent: nothing holds it any more, whoever listens.
    if (listeners.empty() || !t || t->TestAFlag(A_IS_DELETED))
        return;
    CallRefListeners(listeners, m, t);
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
    // Sends a change from t to its dependents as part of walk (EndRefChangeBatch).
    static void SendChangeInWalk(ReferenceTarget* t, unsigned long long walk)
    {
        t->SendToDependents(FOREVER, PART_ALL, REFMSG_CHANGE, NOTIFY_ALL, TRUE, nullptr, walk);
    }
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
    // undo/redo and by scene loading. Answers what the reference holds afterwards (m may refuse t, and a node deleted
    // for good is never linked again).
    static ReferenceTarget* Relink(ReferenceMaker* m, int which, ReferenceTarget* t, bool undoRedo)
    {
        ReferenceTarget* old = m->GetReference(which);
        if (old == t || OrvaneSDK::DeletedForGood(t))
            return old;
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
        TellRefReleased(m, old);
        TellRefTaken(m, now);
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
        std::vector<ReferenceTarget*> worked;
        while (!stack.empty()) {
            ReferenceTarget* t = stack.back();
            stack.pop_back();
            for (ReferenceMaker* m : Dependents(t)) {
                if (!IsDependent(t, m))
                    continue;
                // A weak watch is passed through to what its holder works out of the target.
                if (!m->IsRealDependency(t)) {
                    if (WorkedFromWatchedHolders() == 0)
                        continue;
                    auto* watch = dynamic_cast<RefTargMonitorRefMaker*>(m);
                    if (!watch)
                        continue;
                    ReferenceMaker* holder = watch->GetMonitor().MonitorHolder();
                    auto* reads = holder ? static_cast<IWorkedFromWatched*>(
                                               holder->GetInterface(WORKED_FROM_WATCHED_INTERFACE))
                                         : nullptr;
                    if (!reads)
                        continue;
                    worked.clear();
                    reads->WorkedFromWatched(t, worked);
                    for (ReferenceTarget* w : worked) {
                        if (!w || !seen.insert(w).second)
                            continue;
                        w->SetAFlag(A_DEPENDENCY_TEST);
                        if (propagate)
                            stack.push_back(w);
                    }
                    // What the holder makes out of the target is no dependent of a maker that names it only to
                    // find the holder.
                    if (reads->FindsHolderThrough(from))
                        continue;
                    worked.clear();
                    reads->MadeFromWatched(t, worked);
                    for (ReferenceTarget* w : worked)
                        if (w)
                            w->SetAFlag(A_DEPENDENCY_TEST);
                    continue;
                }
                if (!seen.insert(m).second)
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

// The makers whose restored references wait to send their change (RefChangeBatch), and the depth of batches.
int refChangeBatches = 0;
std::vector<std::shared_ptr<ReferenceMaker*>> batchedChanges;

// A monitor hears its target's own messages only. When the target is taken from it behind its owner's back (the
// target deleted) or put back or taken again by an undo or redo, the owner is told with
// REFMSG_REFTARG_MONITOR_NOTIFY (hTarget: the target that went or came), so that whatever it keeps from the target
// goes.
void TellMonitorOwner(ReferenceMaker* m, ReferenceTarget* target)
{
    auto* monitor = dynamic_cast<RefTargMonitorRefMaker*>(m);
    if (!monitor)
        return;
    PartID part = PART_ALL;
    monitor->GetMonitor().ProcessRefTargMonitorMsg(FOREVER, target, part, REFMSG_REFTARG_MONITOR_NOTIFY, false,
                                                   false);
}

// Clears the references to t of its dependents (those `drop` picks, all without it), telling each dependent first
// when asked, as a deletion does.
void DropRefsTo(ReferenceTarget* t, const std::function<bool(ReferenceMaker*)>* drop, bool tell)
{
    for (ReferenceMaker* m : RefKernel::Dependents(t)) {
        if (!RefKernel::IsDependent(t, m) || (drop && !(*drop)(m)))
            continue;
        if (tell) {
            PartID part = PART_ALL;
            m->NotifyRefChanged(FOREVER, t, part, REFMSG_TARGET_DELETED, FALSE);
            if (!RefKernel::IsDependent(t, m))
                continue;
        }
        const int n = m->NumRefs();
        bool dropped = false;
        for (int i = 0; i < n; ++i)
            if (m->GetReference(i) == t) {
                m->ReplaceReference(i, nullptr, FALSE);
                dropped = true;
            }
        // As the redo of this very change does: the maker's dependents hear that it changed (a constraint lost a
        // target), a monitor's owner that its target went.
        if (dropped) {
            if (m->IsRefTarget())
                static_cast<ReferenceTarget*>(m)->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
            else
                TellMonitorOwner(m, t);
        }
        // A class that cleared its pointer on its own leaves the entry behind: drop it.
        if (RefKernel::IsDependent(t, m))
            RefKernel::RemoveDependent(t, m, true);
    }
}

class RefChangeRestore : public RestoreObj {
public:
    RefChangeRestore(ReferenceMaker* m, int which, ReferenceTarget* oldT, ReferenceTarget* newT)
        : maker(m->LifeToken()), slot(m->NameRefSlot(which)), oldTarget(oldT), newTarget(newT)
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
        if (!m)
            return;
        // The reference the record changed, wherever it stands now; gone (an entry taken out since), nothing.
        const int index = m->FindRefSlot(slot);
        if (index < 0 || index >= m->NumRefs())
            return;
        ReferenceTarget* before = m->GetReference(index);
        RefKernel::Relink(m, index, t, true);
        // A target that would close a loop now (an edit outside undo made it follow the maker since) is not linked
        // again: the reference stays as it stood, as for a node deleted for good.
        if (ReferenceTarget* now = m->GetReference(index);
            now && now != before && m->IsRealDependency(now) && now->TestForLoop(FOREVER, m) != REF_SUCCEED) {
            RefKernel::Relink(m, index, before, true);
            return;
        }
        if (!m->IsRefTarget()) {
            if (m->GetReference(index) != before)
                TellMonitorOwner(m, t ? t : before);
            return;
        }
        if (refChangeBatches > 0)
            batchedChanges.push_back(maker);
        else
            static_cast<ReferenceTarget*>(m)->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    }

    std::shared_ptr<ReferenceMaker*> maker;
    RefSlotName slot;
    ReferenceTarget* oldTarget;
    ReferenceTarget* newTarget;
};

}  // namespace

bool OrvaneSDK::DeletedForGood(ReferenceTarget* t)
{
    return t && t->TestAFlag(kNodeDeletedForGood) && t->SuperClassID() == BASENODE_CLASS_ID;
}

void OrvaneSDK::DropReferencesTo(ReferenceTarget* t, const std::function<bool(ReferenceMaker*)>& drop)
{
    if (t)
        DropRefsTo(t, &drop, true);
}

void OrvaneSDK::SendRestoredChange(ReferenceTarget* t)
{
    if (!t)
        return;
    if (refChangeBatches > 0)
        batchedChanges.push_back(t->LifeToken());
    else
        t->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

void OrvaneSDK::BeginRefChangeBatch() { ++refChangeBatches; }

void OrvaneSDK::EndRefChangeBatch()
{
    if (refChangeBatches == 0 || --refChangeBatches > 0)
        return;
    std::vector<std::shared_ptr<ReferenceMaker*>> makers;
    makers.swap(batchedChanges);
    if (makers.empty() || !RefMsgsEnabled())
        return;
    // One walk: a target that heard of the change from one maker's side is not told again from another's.
    const unsigned long long walk = ++State().walks;
    for (const auto& token : makers)
        if (ReferenceMaker* m = *token; m && m->IsRefTarget())
            RefKernel::SendChangeInWalk(static_cast<ReferenceTarget*>(m), walk);
}

// ---------------------------------------------------------------- messages on and off
namespace {
std::uint64_t quietPhases = 0;
}
void DisableRefMsgs()
{
    ++State().msgsDisabled;
    ++quietPhases;
}
std::uint64_t RefMsgsQuietPhases() { return quietPhases; }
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
    // A node deleted for good is referenced by nothing again (a record or a script that still names it).
    if (OrvaneSDK::DeletedForGood(newtarg))
        return REF_FAIL;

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
    TellRefReleased(this, old);
    TellRefTaken(this, now);
    if (now)
        OrvaneSDK::NoteReferenceMade(this, now);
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
    // Whether target opens a level of the walk: not when it has nobody to tell or sends this message already (do not
    // go round again), nor a change whose parts it sent in this walk already (a rig's constraints and hierarchy join
    // the same nodes along many paths; telling them once per path grows with the paths).
    auto opens = [message, walk](ReferenceTarget* target, PartID parts) {
        if (std::find(target->notifying.begin(), target->notifying.end(), message) != target->notifying.end())
            return false;
        if (target->dependents.empty())
            return false;
        if (message == REFMSG_CHANGE) {
            if (target->changeWalk == walk && (parts & ~target->changeWalkParts) == 0)
                return false;
            if (target->changeWalk != walk)
                target->changeWalkParts = 0;
            target->changeWalk = walk;
            target->changeWalkParts |= parts;
        }
        return true;
    };
    if (!opens(this, partID))
        return REF_SUCCEED;

    // Depth first on a stack of levels of its own, so that a deep hierarchy (every child a dependent of its parent)
    // costs no call per level: a dependent that passes the message on opens the next level before the rest of its
    // own level is told.
    NotifyDepthGuard depth;
    RefState& s = State();
    struct Levels {
        RefState& s;
        const RefMessage message;
        const size_t base;
        void Open(ReferenceTarget* target, PartID parts)
        {
            target->notifying.push_back(message);
            const size_t start = s.walkBuffer.size();
            for (const auto& d : target->dependents)
                s.walkBuffer.push_back(d.first);
            s.walkLevels.push_back(WalkLevel{target, parts, start, start, s.walkBuffer.size(), s.linkEdits});
        }
        void Close()
        {
            const WalkLevel& top = s.walkLevels.back();
            auto& sending = top.target->notifying;
            sending.erase(std::find(sending.begin(), sending.end(), message));
            s.walkBuffer.resize(top.start);
            s.walkLevels.pop_back();
        }
        bool Walking() const { return s.walkLevels.size() > base; }
        // Every level still open stops sending, also when a handler throws.
        ~Levels()
        {
            while (Walking())
                Close();
        }
    } levels{s, message, s.walkLevels.size()};
    ReferenceTarget* const named = hTarg ? hTarg : this;
    levels.Open(this, partID);
    while (levels.Walking()) {
        WalkLevel& level = s.walkLevels.back();  // not kept over a handler: a walk of its own may move the levels
        if (level.next == level.end) {
            levels.Close();
            continue;
        }
        ReferenceMaker* m = s.walkBuffer[level.next++];
        ReferenceTarget* const target = level.target;
        if (s.linkEdits != level.edits && !RefKernel::IsDependent(target, m))
            continue;  // dropped its reference while an earlier dependent was told
        if (sclass != NOTIFY_ALL && m->SuperClassID() != sclass)
            continue;
        PartID p = level.parts;
        const bool first = s.walkLevels.size() == levels.base + 1;
        const RefResult r = m->NotifyRefChanged(changeInt, first ? named : target, p, message, propagate);
        if (r != REF_STOP && propagate && m->IsRefTarget()) {
            auto* next = static_cast<ReferenceTarget*>(m);
            if (opens(next, p))
                levels.Open(next, p);
        }
    }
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
    DropRefsTo(this, nullptr, false);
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

void AddRefTakenListener(RefTakenProc proc)
{
    AddRefListener(RefTakenListeners(), proc);
}

void RemoveRefTakenListener(RefTakenProc proc)
{
    RemoveRefListener(RefTakenListeners(), proc);
}

void AddRefReleasedListener(RefReleasedProc proc)
{
    AddRefListener(RefReleasedListeners(), proc);
}

void RemoveRefReleasedListener(RefReleasedProc proc)
{
    RemoveRefListener(RefReleasedListeners(), proc);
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
