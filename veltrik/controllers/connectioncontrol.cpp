#include "controllers/connectioncontrol.h"

#include "controllers/connectiontarget.h"
#include "controllers/constraintcommon.h"
#include "controllers/floatconnection.h"
#include "controllers/positionconnection.h"
#include "controllers/rotationconnection.h"
#include "controllers/scaleconnection.h"
#include "nodehelpers.h"
#include "stringtable.h"

#include <orvane/core.h>
#include <orvane/custattrib.h>
#include <orvane/hold.h>
#include <orvane/hostui.h>
#include <orvane/iosave.h>
#include <orvane/node.h>
#include <orvane/notify.h>
#include <orvane/reftaken.h>
#include <orvane/scriptbridge.h>
#include <orvane/scriptengine.h>
#include <orvane/scriptvalue.h>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

using OrvaneSDK::Script::Value;
namespace Bridge = OrvaneSDK::ScriptBridge;

namespace {

constexpr USHORT kLockChunk = 0x0000;

WStr Text(UINT id)
{
    const MCHAR* s = GetString(id);
    return s ? WStr(s) : WStr();
}

// The source track's controller interface, or null.
Control* SourceControl(Animatable* src) { return src ? static_cast<Control*>(src->GetInterface(I_CONTROL)) : nullptr; }

// The connections that reading track may read: the track itself when it is one, else those among its
// sub-animatables and theirs. The search stops at connections (their sources are links of their own) and at nodes;
// `seen` holds the generation each animatable was last met in.
void ConnectionsUnder(Animatable* track, std::vector<ConnectionControl*>& found,
                      std::unordered_map<Animatable*, unsigned>& seen, unsigned generation,
                      std::vector<Animatable*>& stack)
{
    stack.assign(1, track);
    while (!stack.empty()) {
        Animatable* a = stack.back();
        stack.pop_back();
        if (!a)
            continue;
        unsigned& mark = seen[a];
        if (mark == generation)
            continue;
        mark = generation;
        if (ConnectionControl* c = ConnectionControl::Of(a)) {
            found.push_back(c);
            continue;
        }
        if (a->SuperClassID() == BASENODE_CLASS_ID)
            continue;
        for (int i = a->NumSubs(); i-- > 0;)
            stack.push_back(a->SubAnim(i));
    }
}

}  // namespace

// ---------------------------------------------------------------- reads that nest
ConnectionControl* ConnectionControl::Of(Animatable* a)
{
    if (!a)
        return nullptr;
    const SClass_ID sc = a->SuperClassID();
    if (sc != CTRL_FLOAT_CLASS_ID && sc != CTRL_POSITION_CLASS_ID && sc != CTRL_ROTATION_CLASS_ID &&
        sc != CTRL_SCALE_CLASS_ID)
        return nullptr;
    const Class_ID id = a->ClassID();
    const bool connection = sc == CTRL_FLOAT_CLASS_ID      ? id == FLOATCONNECTION_CLASS_ID
                            : sc == CTRL_POSITION_CLASS_ID ? id == POSITIONCONNECTION_CLASS_ID
                            : sc == CTRL_ROTATION_CLASS_ID ? id == ROTATIONCONNECTION_CLASS_ID
                                                           : id == SCALECONNECTION_CLASS_ID;
    return connection ? static_cast<ConnectionControl*>(a) : nullptr;
}

void ConnectionControl::NestedRead::Release()
{
    for (ConnectionControl* c : kept)
        c->DropKept();
    kept.clear();
}

void ConnectionControl::NestedRead::ReadAhead(ConnectionControl* top, TimeValue t)
{
    // The connections below top in a depth-first walk, each worked out once every connection its own source reaches
    // is, at the time it is read at. While a connection's sources are walked it is marked as being read, as the
    // read would mark it on its way down: a connection met again on the way (a ring) is where the walk stops and
    // where each value worked out below it reads no source, as a read from the top would. A connection being read
    // already, kept by a read further up or whose last read holds is left as it is.
    if (top->Reading())
        return;
    enum State : unsigned char { kNew, kOpen, kDone };
    struct Frame {
        ConnectionControl* c;
        TimeValue t;
        bool open;
    };
    // The connections this walk marked as being read: the path from top to the connection being walked.
    struct Path {
        std::vector<ConnectionControl*> marked;
        ~Path()
        {
            for (ConnectionControl* c : marked)
                c->evaluating = false;
        }
    } path;
    std::unordered_map<ConnectionControl*, State> state;
    std::unordered_map<Animatable*, unsigned> seen;
    std::vector<Frame> frames{{top, t, false}};
    std::vector<ConnectionControl*> found;
    std::vector<Animatable*> stack;
    unsigned generation = 0;
    while (!frames.empty()) {
        const Frame f = frames.back();
        frames.pop_back();
        State& s = state[f.c];
        if (f.open) {
            s = kDone;
            // The walk closes connections in the order it opened them, last first.
            path.marked.back()->evaluating = false;
            path.marked.pop_back();
            if (f.c != top && f.c->KeepValue(f.t))
                kept.push_back(f.c);
            continue;
        }
        if (s != kNew)
            continue;
        if (f.c != top && (f.c->Reading() || f.c->KeptAhead() || !f.c->pblock || f.c->LastReadHolds(f.t))) {
            s = kDone;
            continue;
        }
        s = kOpen;
        frames.push_back(Frame{f.c, f.t, true});
        f.c->evaluating = true;
        path.marked.push_back(f.c);
        if (!f.c->owner || !f.c->pblock)
            continue;
        const TimeValue ts = f.c->SourceReadTime(f.t);
        found.clear();
        ConnectionsUnder(ConnectionTarget::SourceTrack(f.c->owner, f.c->GetSourceIndex()), found, seen, ++generation,
                         stack);
        for (size_t i = found.size(); i-- > 0;)
            if (state[found[i]] == kNew)
                frames.push_back(Frame{found[i], ts, false});
    }
}

// ---------------------------------------------------------------- the last read
ConnectionControl::ReadMarks ConnectionControl::MarksNow()
{
    return ReadMarks{ringsMet, sleepsMet, RefMsgsQuietPhases(), IParamBlock2::UnheardChanges()};
}

bool ConnectionControl::LastReadHolds(TimeValue t) const
{
    return last.on && last.valid.InInterval(t) && last.quiet == RefMsgsQuietPhases() &&
           last.unheard == IParamBlock2::UnheardChanges() && RefMsgsEnabled() &&
           (last.hierarchy == 0 || last.hierarchy == INode::HierarchyStamp());
}

bool ConnectionControl::NoteLastRead(const Interval& valid, const ReadMarks& since)
{
    if (ringsMet != since.rings || !RefMsgsEnabled() || valid.Empty()) {
        last.on = false;
        return false;
    }
    last.valid = valid;
    last.quiet = since.quiet;
    last.unheard = since.unheard;
    last.hierarchy = sleepsMet != since.sleeps ? INode::HierarchyStamp() : 0;
    last.on = true;
    return true;
}

// ---------------------------------------------------------------- the source
bool ConnectionControl::ParamOn(ParamID id)
{
    if (!pblock)
        return false;
    Interval iv = FOREVER;
    int v = 0;
    pblock->GetValue(id, 0, v, iv);
    return v != 0;
}

int ConnectionControl::GetSourceIndex()
{
    if (!pblock)
        return -1;
    Interval iv = FOREVER;
    int v = 0;
    pblock->GetValue(kSourceSubAnim, 0, v, iv);
    return v;
}

bool ConnectionControl::WouldLoop(ReferenceTarget* o, int subNum)
{
    return ConnectionTarget::ChainLoops(this, o, subNum, [](Animatable* track, ReferenceTarget*& owner, int& index) {
        auto* next = dynamic_cast<ConnectionControl*>(track);
        if (!next)
            return false;
        owner = next->owner;
        index = next->GetSourceIndex();
        return true;
    });
}

bool ConnectionControl::SetSourceTrack(ReferenceTarget* o, int subNum)
{
    if (o && (!ConnectionTarget::IsValidSubNum(o, subNum) || WouldLoop(o, subNum)))
        return false;
    ReplaceReference(kRefOwner, o);
    if (pblock)
        pblock->SetValue(kSourceSubAnim, 0, o ? subNum : 0);
    return true;
}

Animatable* ConnectionControl::GetSourceTrack()
{
    if (!pblock || !owner || !ParamOn(kSourceTwoWay))
        return nullptr;
    // While the source's node is out of the scene the connection stands in for no track, as one without a source:
    // a reader bound to the track it shows reads no source then either (and only for now, as a sleeping source).
    if (!SourceHeld()) {
        MetSleep();
        return nullptr;
    }
    return ConnectionTarget::SourceTrack(owner, GetSourceIndex());
}

// ---------------------------------------------------------------- binding by script and by pick
BOOL ConnectionControl::BindScriptTarget(const Value& target, ReferenceTarget* from, const SourceKind& kind)
{
    using OrvaneSDK::Script::RuntimeError;
    if (!pblock)
        return FALSE;
    ReferenceTarget* newOwner = nullptr;
    int index = -1;
    const bool isObject = target.IsObject();
    const bool isSubAnim = isObject && target.AsObject()->ClassName() == L"SubAnim";
    Animatable* asAnim = isObject && !isSubAnim ? Bridge::ToAnimatable(target) : nullptr;
    if (auto* c = dynamic_cast<Control*>(asAnim)) {
        if (!kind.scriptAccepts(c->SuperClassID()))
            throw RuntimeError(Text(kind.wrongControllerText), target);
        Animatable* found = nullptr;
        if (!ConnectionTarget::FindControlOwner(c, from, found, index))
            throw RuntimeError(Text(314), target);
        if (!found->IsRefMaker() || !found->IsRefTarget())
            return FALSE;
        newOwner = dynamic_cast<ReferenceTarget*>(found);
        if (!newOwner)
            return FALSE;
    } else if (isSubAnim) {
        if (target.AsObject()->IsDeleted())
            throw OrvaneSDK::Script::DeletedObjectError(target);
        OrvaneSDK::Script::Engine& engine = OrvaneSDK::Script::Engine::Current();
        Value parent, idx;
        target.AsObject()->GetProperty(engine, L"parent", parent);
        target.AsObject()->GetProperty(engine, L"index", idx);
        Animatable* p = Bridge::ToAnimatable(parent);
        if (!p || !idx.IsNumber())
            throw RuntimeError(Text(kind.wrongSubAnimText), target);
        index = idx.ToInt() - 1;
        Animatable* track = ConnectionTarget::IsValidSubNum(p, index) ? p->SubAnim(index) : nullptr;
        if (!ConnectionTarget::IsValidSubNum(p, index) || !kind.filter->proc(track, p, index))
            throw RuntimeError(Text(kind.wrongSubAnimText), target);
        newOwner = dynamic_cast<ReferenceTarget*>(p);
        if (!newOwner)
            return FALSE;
    } else {
        throw RuntimeError(Text(316), target);
    }
    if (WouldLoop(newOwner, index))
        throw RuntimeError(Text(317), target);
    theHold.Begin();
    ReplaceReference(kRefOwner, newOwner);
    pblock->SetValue(kSourceSubAnim, 0, index);
    theHold.Accept(Text(kind.undoText));
    return TRUE;
}

Value ConnectionControl::ScriptTarget(BOOL asController)
{
    if (!pblock || !owner)
        return Value::Undefined();
    const int i = GetSourceIndex();
    Animatable* track = ConnectionTarget::SourceTrack(owner, i);
    if (!track)
        return Value::Undefined();
    return asController ? Bridge::FromAnimatable(track) : Bridge::FromSubAnim(owner, i);
}

void ConnectionControl::PickSource(HWND parent, const SourceKind& kind)
{
    if (!pblock)
        return;
    Interface* ip = GetCOREInterface();
    if (!ip)
        return;
    TrackViewPick pick;
    if (!ip->TrackViewPickDlg(parent, &pick, kind.filter))
        return;
    if (!pick.anim || !pick.client || !kind.pickAccepts(pick.anim->SuperClassID()))
        return;
    if (!ConnectionTarget::IsValidSubNum(pick.client, pick.subNum))
        return;
    if (WouldLoop(pick.client, pick.subNum)) {
        const WStr text = Text(496), caption = Text(497);
        ::MessageBoxW(parent, text.c_str(), caption.c_str(), 0x1030);
        return;
    }
    theHold.Begin();
    ReplaceReference(kRefOwner, pick.client);
    pblock->SetValue(kSourceSubAnim, ip->GetTime(), pick.subNum);
    theHold.Accept(Text(kind.undoText));
    ip->RedrawViews(ip->GetTime());
}

void ConnectionControl::EditTrackParams(TimeValue, ParamDimensionBase*, const MCHAR* pname, HWND hParent, IObjParam*,
                                        DWORD)
{
    if (GetLocked(true))
        return;
    EditTrackParamsFor(hParent, pname);
}

RefTargetHandle ConnectionControl::CloneInto(ConnectionControl* c, RemapDir& remap)
{
    c->ReplaceReference(kRefParams, remap.CloneRef(pblock));
    if (owner) {
        c->ReplaceReference(kRefOwner, owner);
        remap.AddPostPatchProc(new ConnectionTarget::ConnectionPostPatch(c, kRefOwner), true);
    }
    c->mLocked = mLocked;
    CloneControl(c, remap);
    BaseClone(this, c, remap);
    return c;
}

// ---------------------------------------------------------------- standing in for the source
void* ConnectionControl::GetInterface(ULONG id)
{
    if (id == I_KEYCONTROL || id == I_KEYCONTROL2) {
        if (Animatable* src = GetSourceTrack())
            return src->GetInterface(id);
        return Control::GetInterface(id);
    }
    if (id == I_LOCKED)
        return static_cast<ILockedTrackImp*>(this);
    return Control::GetInterface(id);
}

WStr ConnectionControl::SubAnimName(int i)
{
    if (i == 0)
        return Text(129);
    if (i == 1)
        return Text(42);
    return WStr();
}

BOOL ConnectionControl::AssignController(Animatable* control, int subAnim)
{
    if (subAnim == 0 && owner && ParamOn(kSourceTwoWay) && ConnectionTarget::IsValidSubNum(owner, GetSourceIndex()))
        return owner->AssignController(control, GetSourceIndex());
    return FALSE;
}

BOOL ConnectionControl::CanAssignController(int subAnim)
{
    if (subAnim == 0 && owner && ParamOn(kSourceTwoWay) && ConnectionTarget::IsValidSubNum(owner, GetSourceIndex()))
        return owner->CanAssignController(GetSourceIndex());
    return FALSE;
}

BOOL ConnectionControl::IsLeaf()
{
    if (Control* c = SourceControl(GetSourceTrack()))
        return c->IsLeaf();
    return TRUE;
}

int ConnectionControl::GetORT(int type)
{
    if (Control* c = SourceControl(GetSourceTrack()))
        return c->GetORT(type);
    return ORT_CONSTANT;
}

void ConnectionControl::SetORT(int ort, int type)
{
    if (Control* c = SourceControl(GetSourceTrack()))
        c->SetORT(ort, type);
}

void ConnectionControl::EnableORTs(BOOL enable)
{
    if (Control* c = SourceControl(GetSourceTrack()))
        c->EnableORTs(enable);
}

// ---------------------------------------------------------------- references
RefTargetHandle ConnectionControl::GetReference(int i)
{
    if (i == kRefParams)
        return pblock;
    if (i == kRefOwner)
        return owner;
    return nullptr;
}

// ---------------------------------------------------------------- who reads a target
namespace {

struct ReaderEntry {
    int all = 0;
    int twoWay = 0;
    std::uint64_t asked = 0;  // the blocks' unheard changes when the readers were all last asked
    bool hadNode = false;  // a node has held the target (ConnectionControl::SourceHeld)
    bool asleep = false;   // what the readers were last told: the target's node has left the scene
    // A reader found the target's state by a read before any look told it (SourceHeld): asleep holds what it found,
    // and the other readers, whose dependents may keep what they read before, are told at the next look.
    bool split = false;
    // The hierarchy stamp at which asleep was last found by a look at the target's holders (0: never): the other
    // readers that look at the same stamp take it from here, since the look climbs past every reader of the target.
    unsigned long long lookedAt = 0;
};

// By target. Never destroyed, so that connections the host deletes late find it.
std::unordered_map<const ReferenceTarget*, ReaderEntry>& ReaderIndex()
{
    static auto* index = new std::unordered_map<const ReferenceTarget*, ReaderEntry>();
    return *index;
}

// How many entries of the index are asleep: while none is, a reference taken has nothing to wake.
int sleepingEntries = 0;

// The targets whose entries a read split (ReaderEntry::split) since the last look at them; an entry gone since, or
// one no longer split, is passed over.
std::vector<const ReferenceTarget*>& SplitTargets()
{
    static auto* split = new std::vector<const ReferenceTarget*>();
    return *split;
}

// The targets a node held whose last reader went while they lived (unbound, bound elsewhere, two_way changed), with
// their life tokens: a reader bound to one again (the undo of a bind elsewhere) knows that a node held it, so one
// that no node holds any more reads no source, as its readers did before. Entries of targets gone since are dropped
// as the list grows.
struct HeldOnce {
    std::unordered_map<const ReferenceTarget*, std::shared_ptr<ReferenceMaker*>> targets;
    std::size_t sweepAt = 64;
};
HeldOnce& TargetsHeldOnce()
{
    static auto* held = new HeldOnce();
    return *held;
}

void RememberHeldOnce(ReferenceTarget* target)
{
    HeldOnce& held = TargetsHeldOnce();
    held.targets[target] = target->LifeToken();
    if (held.targets.size() < held.sweepAt)
        return;
    for (auto it = held.targets.begin(); it != held.targets.end();)
        it = *it->second != it->first ? held.targets.erase(it) : std::next(it);
    held.sweepAt = std::max<std::size_t>(64, 2 * held.targets.size());
}

// True when a node held target before its last reader went (and forgets it: the entry holds it again).
bool WasHeldOnce(const ReferenceTarget* target)
{
    HeldOnce& held = TargetsHeldOnce();
    const auto it = held.targets.find(target);
    if (it == held.targets.end())
        return false;
    const bool alive = *it->second == target;
    held.targets.erase(it);
    return alive;
}

// The makers from which the look down of ReadTargetsOf may reach a sleeping read target: the sleeping targets and
// what holds them through real references up to the first node, at the time each fell asleep, and since then every
// maker that took one of these, with what holds that maker. A reference taken to anything else wakes nothing, so it
// costs one lookup instead of a look at all that lies below it (a rig built while an undone one sleeps takes
// thousands). The set may hold more than it needs (references let go of since, makers deleted): that costs a look,
// never a target left asleep. Emptied when nothing sleeps.
std::unordered_set<const ReferenceMaker*>& AboveSleepers()
{
    static auto* above = new std::unordered_set<const ReferenceMaker*>();
    return *above;
}

// Adds from, and what holds it up to the first node, to AboveSleepers (the walk stops where the set has it already).
void AddAboveSleepers(ReferenceMaker* from)
{
    auto& above = AboveSleepers();
    if (!from->IsRefTarget()) {
        above.insert(from);
        return;
    }
    std::vector<ReferenceTarget*> stack{static_cast<ReferenceTarget*>(from)};
    auto push = [&](ReferenceMaker* m) {
        if (!m)
            return;
        if (m->IsRefTarget())
            stack.push_back(static_cast<ReferenceTarget*>(m));
        else
            above.insert(m);
    };
    while (!stack.empty()) {
        ReferenceTarget* x = stack.back();
        stack.pop_back();
        if (!above.insert(x).second || x->SuperClassID() == BASENODE_CLASS_ID)
            continue;
        ForEachRealHolder(x, push);
    }
}

void MarkAsleep(const ReferenceTarget* target, ReaderEntry& r, bool asleep)
{
    if (r.asleep != asleep) {
        sleepingEntries += asleep ? 1 : -1;
        if (asleep)
            AddAboveSleepers(const_cast<ReferenceTarget*>(target));
        else if (sleepingEntries <= 0)
            AboveSleepers().clear();
    }
    r.asleep = asleep;
}

// Whether the target's node has left the scene: nodes out of the scene hold it and nothing of the scene does, or
// nothing holds it any more where a node did (an undone step took it off its node). A target that no node ever held
// (a free parameter block) is read as it is.
bool Asleep(const ReferenceTarget* target, ReaderEntry& r)
{
    switch (HolderOfTarget(const_cast<ReferenceTarget*>(target))) {
    case TargetHolder::kScene:
        r.hadNode = true;
        return false;
    case TargetHolder::kNodesOutOfTheScene:
        r.hadNode = true;
        return true;
    default:
        return r.hadNode;
    }
}

// Notes a target whose node left or came back since its readers were last told (with what they are to be told).
// A split entry's readers are all told, whatever its state: some read the state the entry holds, the others kept
// what they had read before.
void Look(const ReferenceTarget* target, ReaderEntry& r, std::vector<std::pair<ReferenceTarget*, bool>>& changed)
{
    const bool asleep = Asleep(target, r);
    r.lookedAt = INode::HierarchyStamp();
    if (asleep != r.asleep || r.split) {
        MarkAsleep(target, r, asleep);
        r.split = false;
        changed.emplace_back(const_cast<ReferenceTarget*>(target), asleep);
    }
}

// Looks at the targets whose entries a read split since they were last looked at.
void LookAtSplit(std::vector<std::pair<ReferenceTarget*, bool>>& changed)
{
    std::vector<const ReferenceTarget*> split;
    split.swap(SplitTargets());
    auto& index = ReaderIndex();
    for (const ReferenceTarget* t : split)
        if (const auto it = index.find(t); it != index.end() && it->second.split)
            Look(t, it->second, changed);
}

// At the end of an undo or redo, whenever a node has left or joined the scene and whenever a reference is taken
// while some read target sleeps: the readers of every target whose node left or came back read no source (or the
// source again) from now on, and tell their dependents.
// The targets read by connections that from reaches through its real references, from itself on (not through
// nodes other than from, nor through the weak reference of a connection to its source): those whose holder a node's
// leaving or joining, or from's being taken, can change.
// Every release looks below what was let go (a replaced default controller, mostly: a few references), so the walk
// keeps its stack and the makers it has seen in buffers kept between walks (a walk calls nothing that walks again),
// and looks the seen ones up in a short list until there are many.
std::vector<const ReferenceTarget*> ReadTargetsOf(ReferenceTarget* from)
{
    std::vector<const ReferenceTarget*> found;
    auto& index = ReaderIndex();
    if (index.count(from))
        found.push_back(from);
    static auto* stack = new std::vector<ReferenceMaker*>();
    static auto* few = new std::vector<ReferenceMaker*>();
    constexpr std::size_t kFew = 32;
    std::unique_ptr<std::unordered_set<ReferenceMaker*>> many;
    // True when x was met before in this walk; notes it otherwise.
    auto met = [&](ReferenceMaker* x) {
        if (many)
            return !many->insert(x).second;
        if (std::find(few->begin(), few->end(), x) != few->end())
            return true;
        if (few->size() < kFew) {
            few->push_back(x);
        } else {
            many = std::make_unique<std::unordered_set<ReferenceMaker*>>(few->begin(), few->end());
            many->insert(x);
        }
        return false;
    };
    stack->clear();
    few->clear();
    stack->push_back(from);
    met(from);
    while (!stack->empty()) {
        ReferenceMaker* m = stack->back();
        stack->pop_back();
        const int n = m->NumRefs();
        for (int i = 0; i < n; ++i) {
            ReferenceTarget* t = m->GetReference(i);
            if (!t || t->SuperClassID() == BASENODE_CLASS_ID || !m->IsRealDependency(t) || met(t))
                continue;
            if (index.count(t))
                found.push_back(t);
            stack->push_back(t);
        }
        // A maker's custom attributes hang from it by its container, not by a reference of its own.
        if (ICustAttribContainer* cc = m->GetCustAttribContainer(); cc && !met(cc))
            stack->push_back(cc);
    }
    return found;
}

// The readers of each target whose node left or came back read no source (or the source again) from now on, and tell
// their dependents.
void TellReaders(const std::vector<std::pair<ReferenceTarget*, bool>>& changed)
{
    // Every reader knows first, then each tells: a reader told of its source's change while that source sleeps passes
    // it no further (StopsSourceChange), so a chain whose links all left tells each link once.
    std::vector<ConnectionControl*> readers;
    for (const auto& [t, asleep] : changed)
        for (int i = 0; i < t->NumDependents(); ++i)
            if (auto* c = dynamic_cast<ConnectionControl*>(t->GetDependent(i)); c && c->owner == t) {
                c->SetSourceAsleep(asleep, false);
                readers.push_back(c);
            }
    for (ConnectionControl* c : readers)
        c->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

// The hierarchy stamp at which every read target was last looked at (the end of an undo or redo, a set of
// nodes deleted).
unsigned long long lookedAtAll = 0;

// Looks at every read target: those whose node left or came back are noted in changed.
void LookAtAll(std::vector<std::pair<ReferenceTarget*, bool>>& changed)
{
    lookedAtAll = INode::HierarchyStamp();
    for (auto& [target, r] : ReaderIndex())
        Look(target, r, changed);
}

// A deletion of a set: while it runs, the nodes leaving are only counted, and the read targets are looked at once the
// whole set is gone, so that a chain deleted as one set tells each link once (deleted from its first node, each link
// told while the rest of the chain was still in the scene passed the change down the whole chain).
struct SetDeletion {
    int depth = 0;
    std::vector<INode*> left;  // the nodes that left meanwhile (alive until the deletion has finished)
};
SetDeletion& PendingSet()
{
    static SetDeletion* pending = new SetDeletion();
    return *pending;
}

void SourcesMayHaveMoved(void*, NotifyInfo* info)
{
    const int code = info ? info->intcode : 0;
    SetDeletion& set = PendingSet();
    if (code == NOTIFY_SEL_NODES_PRE_DELETE) {
        ++set.depth;
        return;
    }
    std::vector<INode*> left;
    if (code == NOTIFY_SEL_NODES_POST_DELETE) {
        if (set.depth == 0 || --set.depth > 0 || set.left.empty())
            return;
        left.swap(set.left);
    } else if (code == NOTIFY_SCENE_POST_DELETED_NODE && info->callParam) {
        if (set.depth > 0) {
            set.left.push_back(static_cast<INode*>(info->callParam));
            return;
        }
        left.push_back(static_cast<INode*>(info->callParam));
    }
    const unsigned long long stamp = INode::HierarchyStamp();
    auto& index = ReaderIndex();
    std::vector<std::pair<ReferenceTarget*, bool>> changed;
    if (stamp == lookedAtAll || index.empty()) {
        LookAtSplit(changed);
        TellReaders(changed);
        return;
    }
    auto look = [&changed](const ReferenceTarget* target, ReaderEntry& r) { Look(target, r, changed); };
    // A few nodes that left: only what they reach (a look at every read target per deleted node made deleting many
    // nodes one by one take time in the square of the connections). The end of an undo or a redo, and a set of many
    // nodes, look at every read target once.
    if (!left.empty() && left.size() * 8 < index.size()) {
        for (INode* n : left)
            for (const ReferenceTarget* t : ReadTargetsOf(n))
                look(t, index[t]);
    } else {
        LookAtAll(changed);
    }
    LookAtSplit(changed);
    TellReaders(changed);
}

// The targets a reference just taken, or a node just added to the scene, reaches: a sleeping one whose node is back
// in the scene wakes, and its readers tell their dependents at once (a read that finds it awake tells no one).
void WakeTargetsOf(ReferenceTarget* from)
{
    auto& index = ReaderIndex();
    std::vector<std::pair<ReferenceTarget*, bool>> changed;
    for (const ReferenceTarget* t : ReadTargetsOf(from))
        if (ReaderEntry& r = index[t]; r.asleep)
            Look(t, r, changed);
    TellReaders(changed);
}

// The targets an undo or redo in progress has put back (alive while they are).
std::vector<std::shared_ptr<ReferenceMaker*>>& TakenInUndo()
{
    static auto* taken = new std::vector<std::shared_ptr<ReferenceMaker*>>();
    return *taken;
}

// A maker took a target: a controller assigned into a node's tracks or a list, the source of a connection. What an
// undo or redo puts back is looked at once it has finished; a weak reference (a connection's source) holds nothing.
void SourceMayHaveBeenTaken(ReferenceMaker* m, ReferenceTarget* t)
{
    if (sleepingEntries <= 0 || !m->IsRealDependency(t))
        return;
    if (!AboveSleepers().count(t))
        return;
    AddAboveSleepers(m);
    if (theHold.RestoreOrRedoing())
        TakenInUndo().push_back(t->LifeToken());
    else
        WakeTargetsOf(t);
}

// What an undo or redo in progress has let go of: each released target and the maker that let go of it (alive while
// they are). Past kMost of them (an undo that takes a rig apart) every read target is looked at once it has finished
// instead.
struct UndoReleases {
    static constexpr std::size_t kMost = 64;
    std::vector<std::pair<std::shared_ptr<ReferenceMaker*>, std::shared_ptr<ReferenceMaker*>>> released;
    bool all = false;
};
UndoReleases& ReleasedInUndo()
{
    static auto* released = new UndoReleases();
    return *released;
}

// The awake read targets that t, just let go of by m, reaches (t itself on): each may have lost with t the last node
// of the scene that held it, and is looked at. One that no node was known to have held learns it from m: what let go
// of it is a node or held by one.
void LookBelowReleased(ReferenceMaker* m, ReferenceTarget* t, std::vector<std::pair<ReferenceTarget*, bool>>& changed)
{
    auto& index = ReaderIndex();
    int byNode = -1;  // m is a node or held by one (asked once, when needed)
    for (const ReferenceTarget* found : ReadTargetsOf(t)) {
        ReaderEntry& r = index[found];
        if (r.asleep)
            continue;
        if (!r.hadNode) {
            if (byNode < 0)
                byNode = m && m->IsRefTarget() &&
                         HolderOfTarget(static_cast<ReferenceTarget*>(m)) != TargetHolder::kNothing;
            if (byNode)
                r.hadNode = true;
        }
        Look(found, r, changed);
    }
}

// A maker let go of a target: a controller replaced on a node's track or taken out of a list, a list holding one
// replaced, a node given another transform controller, or the step that put one there undone. A read target at or
// below it may have lost the last node of the scene that held it: its readers read no source from now on, and tell
// their dependents at once. What lies below the target is looked at (not below a node, nor through a weak
// reference); where no connection reads anything this costs one test. What an undo or redo lets go of is looked at
// once it has finished. A maker being deleted held nothing for the scene any more, and a sleeping read target nothing
// that the scene holds.
void SourceMayHaveBeenReleased(ReferenceMaker* m, ReferenceTarget* t)
{
    auto& index = ReaderIndex();
    if (index.empty() || m->TestAFlag(A_IS_DELETED))
        return;
    if (const auto it = index.find(t); it != index.end() ? it->second.asleep : t->SuperClassID() == BASENODE_CLASS_ID)
        return;
    if (!m->IsRealDependency(t))
        return;
    if (theHold.RestoreOrRedoing()) {
        UndoReleases& undo = ReleasedInUndo();
        if (undo.all)
            return;
        if (undo.released.size() >= UndoReleases::kMost) {
            undo.all = true;
            undo.released.clear();
            return;
        }
        undo.released.emplace_back(m->LifeToken(), t->LifeToken());
        return;
    }
    std::vector<std::pair<ReferenceTarget*, bool>> changed;
    LookBelowReleased(m, t, changed);
    TellReaders(changed);
}

void UndoMayHaveTakenSources(void*, NotifyInfo*)
{
    std::vector<std::shared_ptr<ReferenceMaker*>> taken;
    taken.swap(TakenInUndo());
    for (const auto& token : taken)
        if (auto* t = dynamic_cast<ReferenceTarget*>(*token); t && sleepingEntries > 0)
            WakeTargetsOf(t);
    UndoReleases released;
    std::swap(released, ReleasedInUndo());
    std::vector<std::pair<ReferenceTarget*, bool>> changed;
    if (released.all) {
        LookAtAll(changed);
    } else {
        for (const auto& [m, t] : released.released)
            if (auto* target = dynamic_cast<ReferenceTarget*>(*t))
                LookBelowReleased(*m, target, changed);
    }
    // A restore record may have read a source whose node came back or left again before the undo had finished: its
    // other readers learn it now.
    LookAtSplit(changed);
    TellReaders(changed);
}

void SourcesMayHaveJoined(void*, NotifyInfo* info)
{
    if (sleepingEntries > 0 && info && info->callParam)
        WakeTargetsOf(static_cast<INode*>(info->callParam));
}

void ListenForSourcesMoving()
{
    static const bool listening = [] {
        OrvaneSDK::AddRefTakenListener(&SourceMayHaveBeenTaken);
        OrvaneSDK::AddRefReleasedListener(&SourceMayHaveBeenReleased);
        RegisterNotification(&SourcesMayHaveJoined, nullptr, NOTIFY_SCENE_ADDED_NODE);
        RegisterNotification(&UndoMayHaveTakenSources, nullptr, NOTIFY_SCENE_UNDO);
        RegisterNotification(&UndoMayHaveTakenSources, nullptr, NOTIFY_SCENE_REDO);
        RegisterNotification(&SourcesMayHaveMoved, nullptr, NOTIFY_SCENE_UNDO);
        RegisterNotification(&SourcesMayHaveMoved, nullptr, NOTIFY_SCENE_REDO);
        RegisterNotification(&SourcesMayHaveMoved, nullptr, NOTIFY_SCENE_POST_DELETED_NODE);
        RegisterNotification(&SourcesMayHaveMoved, nullptr, NOTIFY_SEL_NODES_PRE_DELETE);
        RegisterNotification(&SourcesMayHaveMoved, nullptr, NOTIFY_SEL_NODES_POST_DELETE);
        return true;
    }();
    (void)listening;
}

}  // namespace

void ConnectionControl::SetSourceAsleep(bool asleep, bool tell)
{
    ForgetLastRead();
    sourceAsleep = asleep;
    asleepStamp = INode::HierarchyStamp();
    if (tell)
        NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

bool ConnectionControl::SourceHeld()
{
    if (!owner)
        return false;
    if (!sourceAsleep)
        return true;
    // Asleep: looked at again once a node has joined or left the scene since (a redo brings the node back).
    const unsigned long long stamp = INode::HierarchyStamp();
    if (stamp != asleepStamp) {
        asleepStamp = stamp;
        auto& index = ReaderIndex();
        const auto it = index.find(owner);
        // What the readers are told next is measured against this (a source that wakes while a node joins the
        // scene, a reference is taken or an undo or redo ends is told to the dependents there). The other readers
        // of the owner still give what they read before (a restore record of an undo may read this one first): the
        // entry is split, and the next look tells them all, whatever state it finds.
        // The first reader to look at a stamp climbs from the owner (past all its readers: weak references hold
        // nothing, but the climb meets them); the others of the same stamp take what it found from the entry, so
        // that the readers of a source whose node left or came back learn it in time linear in their number.
        if (it == index.end()) {
            sourceAsleep = false;
        } else if (ReaderEntry& r = it->second; r.lookedAt == stamp) {
            sourceAsleep = r.asleep;
        } else {
            sourceAsleep = Asleep(owner, r);
            r.lookedAt = stamp;
            if (r.asleep != sourceAsleep) {
                MarkAsleep(owner, r, sourceAsleep);
                if (!r.split) {
                    r.split = true;
                    SplitTargets().push_back(owner);
                }
            }
        }
    }
    return !sourceAsleep;
}

ConnectionControl::Readers ConnectionControl::ReadersOf(const ReferenceTarget* target)
{
    auto& index = ReaderIndex();
    const auto it = index.find(target);
    if (it == index.end())
        return Readers{};
    return Readers{it->second.all, it->second.twoWay, it->second.asked == IParamBlock2::UnheardChanges()};
}

void ConnectionControl::ReadersAsked(const ReferenceTarget* target)
{
    auto& index = ReaderIndex();
    if (const auto it = index.find(target); it != index.end())
        it->second.asked = IParamBlock2::UnheardChanges();
}

void ConnectionControl::Unindex()
{
    if (!indexedOwner)
        return;
    auto& index = ReaderIndex();
    if (const auto it = index.find(indexedOwner); it != index.end()) {
        --it->second.all;
        if (indexedTwoWay)
            --it->second.twoWay;
        if (it->second.all <= 0) {
            // Whichever way the last reader goes (bound elsewhere, unbound, freed with what held it), another
            // reader that left before while this one still counted may be bound back by an undo: it learns then
            // that a node held the owner. An owner being deleted is bound by nothing again.
            if (it->second.hadNode && !indexedOwner->TestAFlag(A_IS_DELETED))
                RememberHeldOnce(indexedOwner);
            MarkAsleep(it->first, it->second, false);
            index.erase(it);
        }
    }
    indexedOwner = nullptr;
    indexedTwoWay = false;
}

void ConnectionControl::Reindex()
{
    ReferenceTarget* const now = owner != pblock ? owner : nullptr;
    const bool twoWay = now && pblock && ParamOn(kSourceTwoWay);
    if (now == indexedOwner && twoWay == indexedTwoWay)
        return;
    Unindex();
    if (!now)
        return;
    ListenForSourcesMoving();
    auto [it, added] = ReaderIndex().try_emplace(now);
    ReaderEntry& r = it->second;
    if (added) {
        r.asked = IParamBlock2::UnheardChanges();
        const TargetHolder holder = HolderOfTarget(now);
        // A target that a node held before its last reader went (bound elsewhere in a step, now undone) is known to
        // have had one: if no node holds it now it reads no source, as it did then.
        r.hadNode = holder != TargetHolder::kNothing || WasHeldOnce(now);
        // While a file loads, its nodes join the scene only once every reference is linked.
        MarkAsleep(now, r,
                   !loadingRefs && (holder == TargetHolder::kNodesOutOfTheScene ||
                                    (holder == TargetHolder::kNothing && r.hadNode)));
    }
    ++r.all;
    if (twoWay)
        ++r.twoWay;
    indexedOwner = now;
    indexedTwoWay = twoWay;
    // A new reader reads as the others of its owner were told: no source while the owner's node is out of the
    // scene. An entry a read split holds the state that read found.
    sourceAsleep = r.asleep;
    asleepStamp = INode::HierarchyStamp();
}

ConnectionControl::~ConnectionControl() { Unindex(); }

void ConnectionControl::SetReference(int i, RefTargetHandle rtarg)
{
    ForgetLastRead();
    if (i == kRefParams) {
        auto* pb = dynamic_cast<IParamBlock2*>(rtarg);
        if (!pb)
            CloseDialog();
        pblock = pb;
        Reindex();
    } else if (i == kRefOwner) {
        const bool lost = owner && !rtarg;
        owner = rtarg;
        sourceAsleep = false;
        Reindex();
        // The source is gone (its owner deleted, unbound, or the binding undone): what the controller drives reads
        // the unbound value from now on, so its dependents are told at once rather than at the next change.
        if (lost)
            NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    }
}

BOOL ConnectionControl::IsRealDependency(ReferenceTarget* rtarg)
{
    return rtarg && rtarg == owner && rtarg != pblock ? FALSE : TRUE;
}

// A source whose node is out of the scene is not saved: the file holds no such node, and the connection loads with
// no source.
BOOL ConnectionControl::ShouldPersistWeakRef(RefTargetHandle rtarg)
{
    return rtarg && rtarg == owner && SourceHeld() ? TRUE : FALSE;
}

IOResult ConnectionControl::Save(ISave* isave)
{
    return Veltrik::Constraints::SaveLockByte(isave, kLockChunk, mLocked);
}

namespace {

// Ends the loading of the connections a file loaded once its nodes are in the scene. One callback for every load,
// never freed: the host runs a callback only when its load succeeds, so one made per connection was lost with every
// file that failed to load. Each connection's load registers it again (a run finds nothing left after the first);
// what a failed load left waiting is ended by the next load that succeeds, or gone with its connection.
class LoadedConnections : public PostLoadCallback {
public:
    void Add(ConnectionControl* c) { waiting.push_back(c->LifeToken()); }
    void proc(ILoad*) override
    {
        std::vector<std::shared_ptr<ReferenceMaker*>> now;
        now.swap(waiting);
        for (const auto& token : now)
            if (auto* c = dynamic_cast<ConnectionControl*>(*token))
                c->LoadLinked();
    }

private:
    std::vector<std::shared_ptr<ReferenceMaker*>> waiting;
};

LoadedConnections& LoadsWaiting()
{
    static auto* callback = new LoadedConnections();
    return *callback;
}

}  // namespace

IOResult ConnectionControl::Load(ILoad* iload)
{
    loadingRefs = true;
    LoadsWaiting().Add(this);
    iload->RegisterPostLoadCallback(&LoadsWaiting());
    return Veltrik::Constraints::LoadLockByteOnly(iload, kLockChunk, mLocked, true);
}
