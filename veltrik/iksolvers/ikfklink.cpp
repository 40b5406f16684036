// The link controller of IK/FK goals, goal parents and targets: descriptor, block and accessor, the published
// interface, evaluation without jumps, adding, deleting and sorting entries, the track-view keys and the function
// curve.
#include "iksolvers/ikfklink.h"
#include "iksolvers/ikfkcontrol.h"

#include "controllers/constraintcommon.h"
#include "controllers/stepfloat.h"
#include "holdervalidator.h"
#include "maths.h"
#include "nodehelpers.h"
#include "registry.h"
#include "stringtable.h"

#include <orvane/hold.h>
#include <orvane/iosave.h>
#include <orvane/node.h>
#include <orvane/notify.h>
#include <orvane/paramtables.h>
#include <orvane/ref.h>
#include <orvane/scriptvalue.h>

#include <QPainter>

#include <algorithm>
#include <climits>
#include <cmath>
#include <numeric>
#include <optional>
#include <string>

namespace {

const MCHAR* ChangeLabel()
{
    const MCHAR* s = GetString(706);
    return s ? s : L"IKFK Change";
}

TimeValue Now()
{
    Interface* ip = GetCOREInterface();
    return ip ? ip->GetTime() : 0;
}

int TicksPerFrame()
{
    const int tpf = GetTicksPerFrame();
    return tpf > 0 ? tpf : 160;
}

class IKFKLinkClassDesc : public Veltrik::RegistryClassDesc {
public:
    IKFKLinkClassDesc() : RegistryClassDesc(32) {}
    Animatable* Create(BOOL loading) override { return new IKFKLink(loading); }

    QWidget* CreateQtWidget(ReferenceMaker& owner, IParamBlock2& paramBlock, MapID, MSTR& rollupTitle, int&,
                            int&) override
    {
        auto* link = dynamic_cast<IKFKLink*>(&owner);
        if (!link || paramBlock.ID() != 0)
            return nullptr;
        auto* w = new IKFKLinkRollup();
        link->rollup = w;
        w->SetParamBlock(link, &paramBlock);
        rollupTitle = QObject::tr("IKFK Links").toStdWString();
        return w;
    }
};

class IKFKLinkPBAccessor : public PBAccessor {
public:
    void TabChanged(tab_changes change, Tab<PB2Value>*, ReferenceMaker* owner, ParamID id, int tabIndex,
                    int count) override
    {
        auto* link = dynamic_cast<IKFKLink*>(owner);
        if (!link || !link->pblock || id == IKFKLink::kl_key_selection)
            return;
        // An entry that an undo or redo put back for a node deleted for good since is told of once the step is over:
        // the whole entry leaves, its start time and selection with it, as the node's deletion takes it.
        if (change == tab_ref_deleted && id == IKFKLink::kl_target_list && !theHold.RestoreOrRedoing()) {
            link->DeleteTarget(tabIndex, FALSE);
            return;
        }
        const int n = link->pblock->Count(IKFKLink::kl_target_list);
        if (n != link->pblock->Count(IKFKLink::kl_start_time))
            return;
        switch (change) {
        case tab_append:
            link->currentIndex = n - 1;
            break;
        case tab_delete:
            link->currentIndex -= 1;
            break;
        case tab_setcount:
            if (link->currentIndex > count - 1)
                link->currentIndex = count - 1;
            break;
        default:
            break;
        }
        if (n >= 1 && link->currentIndex < 0)
            link->currentIndex = 0;
        link->RefreshRollup();
    }
    void Set(PB2Value&, ReferenceMaker* owner, ParamID id, int, TimeValue) override
    {
        auto* link = dynamic_cast<IKFKLink*>(owner);
        if (!link || id == IKFKLink::kl_key_selection)
            return;
        link->RefreshRollup();
        if (Interface* ip = GetCOREInterface())
            ip->RedrawViews(ip->GetTime(), REDRAW_NORMAL);
    }
};

IKFKLinkPBAccessor& TheAccessor()
{
    static IKFKLinkPBAccessor a;
    return a;
}

ParamBlockDesc2& IKFKLinkBlockDesc()
{
    using L = IKFKLink;
    // target_list takes nothing while the controller's node is out of the scene: the link would come back naming a
    // node that an undo took out of the scene meanwhile.
    static Veltrik::HolderValidator targets(L"the controller's node");
    static ParamBlockDesc2 desc(
        PBBuilder(0, L"params", 42, GetIKFKLinkDesc(), P_AUTO_CONSTRUCT | P_AUTO_UI_QT)
            .RefNo(0)
            .Version(0)
            .Strings([](int id) { return GetString(static_cast<UINT>(id)); })
            .Map(0, 0)
            .Param(L::kl_target_list, L"target_list", TYPE_INODE_TAB, P_VARIABLE_SIZE, 791).TabSizeVariable(0)
            .Accessor(&TheAccessor()).Validator(&targets)
            .Param(L::kl_start_time, L"start_time", TYPE_TIMEVALUE_TAB, P_VARIABLE_SIZE, 792).TabSizeVariable(0)
            .Accessor(&TheAccessor())
            .Param(L::kl_key_selection, L"key_selection", TYPE_BOOL_TAB, P_VARIABLE_SIZE, 793).TabSizeVariable(0)
            .Accessor(&TheAccessor()));
    return desc;
}

FPInterfaceDesc& IKFKLinkInterfaceDesc()
{
    static FPInterfaceDesc desc(
        FPInterfaceBuilder(IKFKLINK_INTERFACE_ID, L"interface", 0, GetIKFKLinkDesc(), FP_MIXIN)
            .Function(IIKFKLink::kGetNumTargets, L"GetNumTargets", TYPE_INT)
            .Function(IIKFKLink::kGetNode, L"GetNode", TYPE_INODE).Param(L"nodeNumber", TYPE_INT)
            .Function(IIKFKLink::kGetFrameNo, L"GetFrameNo", TYPE_INT).Param(L"targetNumber", TYPE_INDEX)
            .Function(IIKFKLink::kSetFrameNo, L"SetFrameNo", TYPE_BOOL)
            .Param(L"targetNumber", TYPE_INDEX).Param(L"frameNo", TYPE_INT)
            .Function(IIKFKLink::kAddTarget, L"AddTarget", TYPE_BOOL)
            .Param(L"target", TYPE_INODE).Param(L"frameNo", TYPE_INT).KeyParam(L"keepTM", TYPE_BOOL, true)
            .Function(IIKFKLink::kDeleteTarget, L"DeleteTarget", TYPE_BOOL)
            .Param(L"targetNumber", TYPE_INDEX).KeyParam(L"keepTM", TYPE_BOOL, true)
            .Function(IIKFKLink::kAddWorld, L"AddWorld", TYPE_INT)
            .Param(L"frameNo", TYPE_INT).KeyParam(L"keepTM", TYPE_BOOL, true));
    return desc;
}

struct RegisterDescriptors {
    RegisterDescriptors()
    {
        IKFKLinkBlockDesc();
        IKFKLinkInterfaceDesc();
    }
} registerDescriptors;

// One undo step unless one is open already.
class LinkStep {
public:
    LinkStep() : began(true) { theHold.Begin(); }
    ~LinkStep()
    {
        if (began)
            theHold.Accept(ChangeLabel());
    }

private:
    bool began;
};

}  // namespace

ClassDesc2* GetIKFKLinkDesc()
{
    static IKFKLinkClassDesc desc;
    return &desc;
}

IKFKLink* AsIKFKLink(Animatable* anim)
{
    if (!anim || anim->SuperClassID() != CTRL_FLOAT_CLASS_ID || anim->ClassID() != IKFKLINK_CLASS_ID)
        return nullptr;
    return dynamic_cast<IKFKLink*>(anim);
}

// ================================================================ the published interface
FPInterfaceDesc* IIKFKLink::GetDesc() { return &IKFKLinkInterfaceDesc(); }

namespace {
// A script's frame past those a link entry starts at is refused with the range.
void RefuseFramePastTime(const wchar_t* call, int frame)
{
    if (IKFKLink::StartOfFrame(frame))
        return;
    const std::wstring last = std::to_wstring(IKFKLink::LastFrame());
    throw OrvaneSDK::Script::RuntimeError(std::wstring(call) + L" takes frames from -" + last + L" to " + last +
                                          L", whose start times a time holds: " + std::to_wstring(frame));
}
}  // namespace

FPStatus IIKFKLink::_dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams* p)
{
    switch (fid) {
    case kGetNumTargets:
        result.Load(TYPE_INT, GetNumTargets());
        return FPS_OK;
    case kGetNode:
        result.Load(TYPE_INODE, GetNode(p->GetInt(0)));
        return FPS_OK;
    case kGetFrameNo:
        result.Load(TYPE_INT, GetFrameNo(p->GetInt(0)));
        return FPS_OK;
    case kSetFrameNo: {
        const int i = p->GetInt(0), frame = p->GetInt(1);
        RefuseFramePastTime(L"SetFrameNo", frame);
        const bool within = i >= 0 && i < GetNumTargets();
        const BOOL done = SetFrameNo(i, frame);
        if (within && !done)
            throw OrvaneSDK::Script::RuntimeError(
                L"SetFrameNo takes no frame that pushes an entry before frame " + std::to_wstring(-IKFKLink::LastFrame()) +
                L", the first a time holds: " + std::to_wstring(frame));
        result.Load(TYPE_BOOL, static_cast<int>(done));
        return FPS_OK;
    }
    case kAddTarget:
        Veltrik::RefuseWhileOutOfScene(dynamic_cast<ReferenceMaker*>(this), L"AddTarget", L"the controller's node");
        RefuseFramePastTime(L"AddTarget", p->GetInt(1));
        result.Load(TYPE_BOOL, static_cast<int>(AddTarget(p->GetNode(0), p->GetInt(1), p->GetBool(2))));
        return FPS_OK;
    case kDeleteTarget:
        result.Load(TYPE_BOOL, static_cast<int>(DeleteTarget(p->GetInt(0), p->GetBool(1))));
        return FPS_OK;
    case kAddWorld:
        RefuseFramePastTime(L"AddWorld", p->GetInt(0));
        result.Load(TYPE_INT, AddWorld(p->GetInt(0), p->GetBool(1)));
        return FPS_OK;
    default:
        return FPS_NO_SUCH_FUNCTION;
    }
}

// ================================================================ construction
IKFKLink::IKFKLink(BOOL loading)
{
    IKFKLinkBlockDesc();
    IKFKLinkInterfaceDesc();
    if (!loading)
        GetIKFKLinkDesc()->MakeAutoParamBlocks(this);
    RegisterNotification(&IKFKLink::NodeDeleted, this, NOTIFY_SCENE_PRE_DELETED_NODE);
    // The end of every undo and redo reaches every link through one listener.
    CallAfterEveryUndoAndRedo(&IKFKLink::StepEnded);
    Live().push_back(this);
}

std::vector<IKFKLink*>& IKFKLink::Live()
{
    static auto* live = new std::vector<IKFKLink*>();
    return *live;
}

IKFKLink::~IKFKLink()
{
    UnRegisterNotification(&IKFKLink::NodeDeleted, this, NOTIFY_SCENE_PRE_DELETED_NODE);
    auto& live = Live();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    if (rollup)
        rollup->DetachLink();
    if (ThePickIKFKLinkNode().link == this) {
        if (Interface* ip = GetCOREInterface(); ip && ip->GetCurPickMode() == &ThePickIKFKLinkNode())
            ip->ClearPickMode();
        ThePickIKFKLinkNode().link = nullptr;
    }
    if (editInterface)
        editInterface->UnRegisterTimeChangeCallback(this);
    DeleteAllRefsFromMe();
}

namespace {
// Whether a node in the scene holds the link, as its own controller or through the control that keeps it.
bool HeldByANodeInTheScene(ReferenceTarget* link)
{
    struct Walk : DependentEnumProc {
        bool found = false;
        int proc(ReferenceMaker* r) override
        {
            if (r->SuperClassID() != BASENODE_CLASS_ID)
                return DEP_ENUM_CONTINUE;
            if (!static_cast<INode*>(static_cast<ReferenceTarget*>(r))->IsInScene())
                return DEP_ENUM_SKIP;
            found = true;
            return DEP_ENUM_HALT;
        }
    } walk;
    link->DoEnumDependents(&walk);
    return walk.found;
}
}  // namespace

void IKFKLink::NodeDeleted(void* param, NotifyInfo* info)
{
    auto* link = static_cast<IKFKLink*>(param);
    auto* node = info ? static_cast<INode*>(info->callParam) : nullptr;
    if (!link || !node || !link->pblock || theHold.RestoreOrRedoing())
        return;
    if (!link->placesHeld)
        link->FreshPlaces();
    std::vector<int> hits;
    const TimeValue t = Now();
    for (int i = 0; i < link->pblock->Count(kl_target_list); ++i)
        if (link->pblock->GetINode(kl_target_list, t, i) == node)
            hits.push_back(i);
    // A node that an undo or redo took out is told of as deleted once that step is over, already out of the scene;
    // a link that left the scene in the same step keeps its entry, so that a redo brings it back whole.
    if (!hits.empty() && !node->IsInScene() && !HeldByANodeInTheScene(link))
        return;
    // Such a node may stand elsewhere by now (an undone creation also undoes its moves): the goal keeps the place in
    // the world it had before the step, worked from where the node stood then.
    struct Leaving {
        IKFKLink* link;
        ~Leaving() { link->leavingNode = nullptr; }
    } leaving{link};
    if (!node->IsInScene())
        link->leavingNode = node;
    // A node deleted outside undo (a plain delete, no step open) takes its entries outside undo too: as a step of
    // their own, an undo would put them back without their node, as world entries.
    std::optional<OrvaneSDK::HoldSuspend> outsideUndo;
    if (!theHold.Holding() && !theHold.IsSuspended())
        outsideUndo.emplace();
    for (size_t k = 0; k < hits.size(); ++k)
        link->DeleteTarget(hits[k] - static_cast<int>(k), TRUE);
}

namespace {
// After an undo or redo, whose records put entries back where they fit the table as an edit outside undo left it:
// the entries in time order again, moved whole (as every sort moves them), without a record and without separating
// equal start times.
void OrderAfterStep(IKFKLink& link)
{
    IParamBlock2* pb = link.pblock;
    if (!pb || !link.sortEnabled)
        return;
    const int n = pb->Count(IKFKLink::kl_target_list);
    if (n != pb->Count(IKFKLink::kl_start_time) || n != pb->Count(IKFKLink::kl_key_selection))
        return;
    std::vector<TimeValue> times(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        times[i] = pb->GetTimeValue(IKFKLink::kl_start_time, 0, i);
    if (std::is_sorted(times.begin(), times.end()))
        return;
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return times[a] < times[b]; });
    // The step is over: nothing is recorded, and the places held for it stay until it has been let go of.
    OrvaneSDK::HoldSuspend notRecorded;
    for (ParamID id : {IKFKLink::kl_target_list, IKFKLink::kl_start_time, IKFKLink::kl_key_selection})
        OrvaneSDK::ReorderTab(*pb, id, order);
    link.NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    link.RefreshRollup();
}
}  // namespace

void IKFKLink::StepEnded(void*, NotifyInfo*)
{
    // In the order the links were made, over a copy: what a link does may make or delete links.
    const std::vector<IKFKLink*> links = Live();
    for (IKFKLink* link : links) {
        if (std::find(Live().begin(), Live().end(), link) == Live().end())
            continue;
        OrderAfterStep(*link);
        if (!link->KeepPlaceOfLostFirst())
            link->LetGoOfTakenEntries();
        else
            link->stepNodes.clear();
        link->PassLooseEntriesOverRedoneStep();
        link->ReleasePlaces();
    }
}

RefResult IKFKLink::NotifyRefChanged(const Interval&, RefTargetHandle, PartID& partID, RefMessage message, BOOL)
{
    if (!(message == REFMSG_CHANGE && (partID & PART_TM)) && message != REFMSG_NODE_LINK)
        return REF_SUCCEED;
    if (theHold.RestoreOrRedoing()) {
        // The first change of a step holds the places as they were before it; a change from a later step finds
        // them held by another one, from before that.
        const int undo = theHold.NumUndoEntries(), redo = theHold.NumRedoEntries(), redoing = theHold.Redoing();
        if (!placesHeld) {
            FreshPlaces();
            placesHeld = true;
            heldUndo = undo;
            heldRedo = redo;
            heldRedoing = redoing;
            stepNodes.clear();
            for (const auto& e : keptEntries)
                stepNodes.push_back(e.first);
        } else if (undo != heldUndo || redo != heldRedo || redoing != heldRedoing) {
            placesUnsure = true;
        }
        if (pblock)
            for (int i = 0; i < pblock->Count(kl_target_list); ++i)
                stepNodes.push_back(pblock->GetINode(kl_target_list, 0, i));
        return REF_SUCCEED;
    }
    // What runs once a step is over runs with the hold suspended: the held places stay until a change made with the
    // hold free, or the end of the undo or redo.
    if (placesHeld && theHold.IsSuspended())
        return REF_SUCCEED;
    ReleasePlaces();
    return REF_SUCCEED;
}

namespace {
// Whether a run of KeepStalePlaces waits for the change on its way: one run renews every stale link.
bool& StaleQueued()
{
    static bool queued = false;
    return queued;
}
}  // namespace

void IKFKLink::ReleasePlaces()
{
    placesHeld = false;
    placesUnsure = false;
    // Kept once the change has reached every dependent: a read now would solve the entries' nodes (and the chains
    // they follow) from what the change has not reached yet, and keep that.
    if (keepingPlaces || placesStale)
        return;
    placesStale = true;
    if (!StaleQueued()) {
        StaleQueued() = true;
        OrvaneSDK::RunAfterNotifications(&IKFKLink::KeepStalePlaces);
    }
}

void IKFKLink::FreshPlaces()
{
    if (!placesStale)
        return;
    placesStale = false;
    KeepPlaces();
}

void IKFKLink::KeepStalePlaces()
{
    // A link that a renewal below leaves stale again (its reads told it a change) queues another run.
    StaleQueued() = false;
    // Over a copy, in the order the links were made: a link deleted meanwhile is passed over.
    const std::vector<IKFKLink*> links = Live();
    for (IKFKLink* link : links)
        if (std::find(Live().begin(), Live().end(), link) != Live().end())
            link->FreshPlaces();
}

void IKFKLink::KeepPlaces()
{
    if (keepingPlaces)
        return;
    keepingPlaces = true;
    placesStale = false;
    places.clear();
    keptEntries.clear();
    ownerPlaces.clear();
    const int n = pblock ? std::min(pblock->Count(kl_target_list), pblock->Count(kl_start_time)) : 0;
    INode* owner = n > 0 ? GetOwnerNode() : nullptr;
    Control* local = OwnerLocalController(owner);
    for (int i = 0; i < n; ++i) {
        INode* node = pblock->GetINode(kl_target_list, 0, i);
        const TimeValue start = pblock->GetTimeValue(kl_start_time, 0, i);
        keptEntries.emplace_back(node, start);
        if (local) {
            Matrix3 W;
            Interval iv = FOREVER;
            Evaluate(start, W, iv);
            local->GetValue(start, &W, iv, CTRL_RELATIVE);
            ownerPlaces.emplace_back(start, W);
        }
        if (!node)
            continue;
        for (int j = i; j < n && j <= i + 1; ++j) {
            const TimeValue s = pblock->GetTimeValue(kl_start_time, 0, j);
            places.push_back(KeptPlace{node, s, node->GetNodeTM(s)});
        }
    }
    // Entries added outside undo are known while they stay.
    std::erase_if(looseEntries, [&](const LooseEntry& e) {
        return std::find(keptEntries.begin(), keptEntries.end(), std::pair{e.node, e.t}) == keptEntries.end();
    });
    keepingPlaces = false;
}

void IKFKLink::LetGoOfTakenEntries()
{
    const bool held = placesHeld && !placesUnsure;
    std::vector<INode*> seen;
    seen.swap(stepNodes);
    if (!held || !pblock)
        return;
    const int n = std::min(pblock->Count(kl_target_list), pblock->Count(kl_start_time));
    if (n == 0)
        return;
    std::vector<INode*> now(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        now[i] = pblock->GetINode(kl_target_list, 0, i);
    const bool tookOut = std::any_of(seen.begin(), seen.end(), [&](INode* node) {
        return node && std::find(now.begin(), now.end(), node) == now.end();
    });
    // Or it put one back that an entry added outside undo since now goes before (the entries stand in time order):
    // its records give the element the controller worked against the entry that was first then.
    bool putBack = false;
    for (int i = 1; i < n && !tookOut && !putBack; ++i)
        putBack = std::find(keptEntries.begin(), keptEntries.end(),
                            std::pair{now[i], pblock->GetTimeValue(kl_start_time, 0, i)}) == keptEntries.end();
    if (!tookOut && !putBack)
        return;
    // The first entry must have been added outside undo after the step was made (an undo) or while it waited to be
    // redone (a redo); an entry older than the step is part of what the step's records put back.
    const TimeValue s = pblock->GetTimeValue(kl_start_time, 0, 0);
    const bool loose = std::any_of(looseEntries.begin(), looseEntries.end(), [&](const LooseEntry& e) {
        if (e.node != now[0] || e.t != s)
            return false;
        return heldRedoing ? e.undo == heldUndo && e.redo > heldRedo : e.undo > heldUndo;
    });
    if (!loose)
        return;
    Matrix3 newP;
    Interval iv = FOREVER;
    Evaluate(s, newP, iv);
    PutOwnerBack(ownerPlaces, s, newP);
}

bool IKFKLink::PutOwnerBack(const std::vector<std::pair<TimeValue, Matrix3>>& places, TimeValue s, const Matrix3& newP)
{
    const auto kept = std::find_if(places.begin(), places.end(), [&](const auto& p) { return p.first == s; });
    INode* owner = GetOwnerNode();
    Control* local = OwnerLocalController(owner);
    if (kept == places.end() || !local)
        return false;
    Matrix3 L;
    Interval iv = FOREVER;
    local->GetValue(s, &L, iv, CTRL_RELATIVE);
    // What the step's records put back is not recorded again: the step is over.
    OrvaneSDK::HoldSuspend notRecorded;
    KeepOwnerWorld(owner, Inverse(L) * kept->second, newP, s);
    return true;
}

bool IKFKLink::KeepPlaceOfLostFirst()
{
    Replay r = std::move(replay);
    replay = Replay{};
    if (!r.expecting || !r.captured || !pblock)
        return false;
    // Only for the undo or redo whose marks ran (a hold cancelled, or an undo that told no one, leaves a stale note).
    const int undo = theHold.NumUndoEntries(), redo = theHold.NumRedoEntries();
    if (r.redoing ? (undo != r.undo + 1 || redo != r.redo) : (undo != r.undo || redo != r.redo + 1))
        return false;
    const int n = std::min(pblock->Count(kl_target_list), pblock->Count(kl_start_time));
    if (!r.same && !r.world && !r.node)
        return false;  // no entry then: entries added outside undo since are LetGoOfTakenEntries' concern
    if (r.same && !r.world && !r.node && n == 0)
        return false;  // no entry before, none after
    ReferenceMaker* expected = r.node ? *r.node : nullptr;
    INode* first = n > 0 ? pblock->GetINode(kl_target_list, 0, 0) : nullptr;
    if (n > 0 && (r.world ? first == nullptr : (expected && first == expected)))
        return false;
    // The step's records gave the element the controller worked against an entry that is not first now (its node
    // deleted for good since, or not linked again because it would close a loop): the element goes on under the
    // entry now first from where it stood before the undo or redo, as a deletion with keepTM of that entry leaves it.
    // Without entries now, it goes on under its hierarchy parent from the time that work was done at.
    const TimeValue s = n > 0 ? pblock->GetTimeValue(kl_start_time, 0, 0) : r.time;
    INode* owner = GetOwnerNode();
    if (!owner)
        return false;
    Matrix3 newP = GetNodeTMOrIdentity(n > 0 ? nullptr : owner->GetParentNode(), s);
    Interval iv = FOREVER;
    if (n > 0)
        Evaluate(s, newP, iv);
    return PutOwnerBack(r.places, s, newP);
}

void IKFKLink::CaptureReplayPlaces(const std::vector<TimeValue>& times)
{
    const int undo = theHold.NumUndoEntries(), redo = theHold.NumRedoEntries(), redoing = theHold.Redoing();
    if (replay.captured && replay.undo == undo && replay.redo == redo && replay.redoing == (redoing != 0))
        return;  // an earlier mark of the same undo or redo kept the places already
    replay = Replay{};
    replay.captured = true;
    replay.undo = undo;
    replay.redo = redo;
    replay.redoing = redoing != 0;
    Control* local = OwnerLocalController(GetOwnerNode());
    if (!local || !pblock)
        return;
    if (pblock->Count(kl_target_list) > 0 && pblock->Count(kl_start_time) > 0) {
        INode* first = pblock->GetINode(kl_target_list, 0, 0);
        replay.firstThenAny = true;
        replay.firstThenWorld = first == nullptr;
        replay.firstThen = first ? first->LifeToken() : nullptr;
        replay.firstThenTime = pblock->GetTimeValue(kl_start_time, 0, 0);
    }
    std::vector<TimeValue> all = times;
    for (int i = 0; i < pblock->Count(kl_start_time); ++i)
        all.push_back(pblock->GetTimeValue(kl_start_time, 0, i));
    for (TimeValue t : all) {
        if (std::any_of(replay.places.begin(), replay.places.end(), [&](const auto& p) { return p.first == t; }))
            continue;
        Matrix3 W;
        Interval iv = FOREVER;
        Evaluate(t, W, iv);
        local->GetValue(t, &W, iv, CTRL_RELATIVE);
        replay.places.emplace_back(t, W);
    }
}

void IKFKLink::ExpectFirstAfterReplay(std::shared_ptr<ReferenceMaker*> node, bool world, TimeValue t)
{
    replay.expecting = true;
    replay.same = false;
    replay.world = world;
    replay.node = std::move(node);
    replay.time = t;
}

void IKFKLink::ExpectSameFirstAfterReplay()
{
    // A change of the first entry in the same step says which entry is first for the step as a whole.
    if (replay.expecting || !replay.captured)
        return;
    replay.expecting = true;
    replay.same = true;
    replay.world = replay.firstThenWorld;
    replay.node = replay.firstThen;
    replay.time = replay.firstThenTime;
}

namespace {
// One of the two marks around a step's change of the first entry (with keepTM's work on it), or around a step that
// leaves the first entry as it was (keepsFirst). The records between them (the element's controller, the entries)
// run forward on a redo and backward on an undo: the mark that runs first keeps where the element stands, the one that
// runs last says which entry the controller the records leave is worked against.
class FirstEntryMark : public RestoreObj {
public:
    struct Side {
        std::shared_ptr<ReferenceMaker*> node;  // compared only (null for the world and for none)
        bool world = false;                     // a world entry; neither: no entry (the hierarchy parent)
    };
    FirstEntryMark(IKFKLink& l, bool opening, Side before, Side after, std::vector<TimeValue> times,
                   bool keepsFirst = false)
        : link(l.LifeToken()), opening(opening), keepsFirst(keepsFirst), before(std::move(before)),
          after(std::move(after)), times(std::move(times))
    {
    }
    void Restore(int isUndo) override
    {
        if (isUndo)  // not a hold cancelled
            opening ? Expect(before) : Capture();
    }
    void Redo() override { opening ? Capture() : Expect(after); }
    WStr Description() override { return WStr(L"IKFK link first entry"); }

private:
    IKFKLink* Link() const { return link && *link ? dynamic_cast<IKFKLink*>(*link) : nullptr; }
    void Capture()
    {
        if (IKFKLink* l = Link())
            l->CaptureReplayPlaces(times);
    }
    void Expect(const Side& side)
    {
        IKFKLink* l = Link();
        if (l && keepsFirst)
            l->ExpectSameFirstAfterReplay();
        else if (l)
            l->ExpectFirstAfterReplay(side.node, side.world, times.empty() ? 0 : times.front());
    }
    std::shared_ptr<ReferenceMaker*> link;
    bool opening;
    bool keepsFirst;  // the step leaves the first entry as it was: its undo and redo expect the one first before
    Side before, after;
    std::vector<TimeValue> times;
};

FirstEntryMark::Side SideOf(INode* node, bool entry)
{
    FirstEntryMark::Side side;
    if (entry) {
        side.world = node == nullptr;
        if (node)
            side.node = node->LifeToken();
    }
    return side;
}
}  // namespace

void IKFKLink::MarkFirstEntryWork(bool opening, INode* before, bool beforeEntry, INode* after, bool afterEntry,
                                  std::vector<TimeValue> times)
{
    if (theHold.Holding())
        theHold.Put(new FirstEntryMark(*this, opening, SideOf(before, beforeEntry), SideOf(after, afterEntry),
                                       std::move(times)));
}

void IKFKLink::MarkFirstEntryKept(bool opening, std::vector<TimeValue> times)
{
    if (theHold.Holding())
        theHold.Put(new FirstEntryMark(*this, opening, {}, {}, std::move(times), true));
}

void IKFKLink::PassLooseEntriesOverRedoneStep()
{
    if (!placesHeld || placesUnsure || !heldRedoing)
        return;
    for (LooseEntry& e : looseEntries)
        if (e.undo == heldUndo && e.redo > heldRedo) {
            e.undo = heldUndo + 1;
            e.redo = heldRedo;
        }
}

Matrix3 IKFKLink::PlaceOf(INode* node, TimeValue t)
{
    if (node && node == leavingNode && !placesUnsure)
        for (const KeptPlace& p : places)
            if (p.node == node && p.t == t)
                return p.tm;
    return GetNodeTMOrIdentity(node, t);
}

void IKFKLink::GetClassName(WStr& s)
{
    const MCHAR* n = GetString(789);
    s = n ? n : L"IKFK Link";
}

BaseInterface* IKFKLink::GetInterface(Interface_ID id)
{
    if (id == IKFKLINK_INTERFACE_ID)
        return static_cast<FPMixinInterface*>(this);
    if (BaseInterface* b = FPMixinInterface::GetInterface(id))
        return b;
    return StdControl::GetInterface(id);
}

void* IKFKLink::GetInterface(ULONG id)
{
    if (id == I_LOCKED)
        return static_cast<ILockedTrackImp*>(this);
    return StdControl::GetInterface(id);
}

IParamBlock2* IKFKLink::GetParamBlockByID(BlockID id) { return pblock && pblock->ID() == id ? pblock : nullptr; }

void IKFKLink::SetReference(int, RefTargetHandle rtarg) { pblock = dynamic_cast<IParamBlock2*>(rtarg); }

// The lock is kept in scene files (one byte), so a locked link stays locked.
IOResult IKFKLink::Save(ISave* isave) { return Veltrik::Constraints::SaveLockByte(isave, kLockChunk, mLocked); }

IOResult IKFKLink::Load(ILoad* iload) { return Veltrik::Constraints::LoadLockByteOnly(iload, kLockChunk, mLocked); }

// A clone carries the entries: its block is a clone of this one.
RefTargetHandle IKFKLink::Clone(RemapDir& remap)
{
    auto* c = new IKFKLink(TRUE);
    c->ReplaceReference(0, remap.CloneRef(pblock));
    c->mLocked = mLocked;
    CloneControl(c, remap);
    BaseClone(this, c, remap);
    return c;
}

void IKFKLink::BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev)
{
    if (GetLocked(true) || !(flags & BEGIN_EDIT_MOTION))
        return;
    editInterface = ip;
    GetIKFKLinkDesc()->BeginEditParams(ip, this, flags, prev);
    RefreshRollup();
    if (ip)
        ip->RegisterTimeChangeCallback(this);
}

void IKFKLink::EndEditParams(IObjParam* ip, ULONG flags, Animatable* next)
{
    if (!editInterface)
        return;
    GetIKFKLinkDesc()->EndEditParams(ip, this, flags | END_EDIT_REMOVEUI, next);
    editInterface->UnRegisterTimeChangeCallback(this);
    editInterface = nullptr;
    rollup = nullptr;
}

void IKFKLink::TimeChanged(TimeValue t)
{
    if (rollup)
        rollup->UpdateUI(t);
}

void IKFKLink::RefreshRollup()
{
    if (rollup)
        rollup->Refresh();
}

// ================================================================ entries
int IKFKLink::GetNumTargets() { return pblock ? pblock->Count(kl_target_list) : 0; }

INode* IKFKLink::GetNode(int i)
{
    if (!pblock || i < 0 || i >= pblock->Count(kl_target_list))
        return nullptr;
    return pblock->GetINode(kl_target_list, 0, i);
}

TimeValue IKFKLink::GetStartTime(int i)
{
    if (!pblock || i < 0 || i >= pblock->Count(kl_start_time))
        return 0;
    return pblock->GetTimeValue(kl_start_time, 0, i);
}

int IKFKLink::GetFrameNo(int i) { return GetStartTime(i) / TicksPerFrame(); }

int IKFKLink::LastFrame() { return INT_MAX / TicksPerFrame(); }

TimeValue IKFKLink::LatestStart() { return LastFrame() * TicksPerFrame(); }

TimeValue IKFKLink::EarliestStart() { return -LatestStart(); }

std::optional<TimeValue> IKFKLink::StartOfFrame(long long frame)
{
    if (frame < -LastFrame() || frame > LastFrame())
        return std::nullopt;
    return static_cast<TimeValue>(frame * TicksPerFrame());
}

BOOL IKFKLink::SetFrameNo(int i, int frame)
{
    if (!pblock || i < 0 || i >= pblock->Count(kl_start_time))
        return TRUE;
    const std::optional<TimeValue> ticks = StartOfFrame(frame);
    return ticks && SetStartTime(i, *ticks, true) ? TRUE : FALSE;
}

BOOL IKFKLink::AddTarget(INode* node, int frame, BOOL keepTM)
{
    const std::optional<TimeValue> ticks = StartOfFrame(frame);
    return ticks ? AddTargetAtTime(node, *ticks, keepTM) : FALSE;
}

int IKFKLink::AddWorld(int frame, BOOL keepTM) { return AddTarget(nullptr, frame, keepTM); }

void IKFKLink::SyncTabCounts()
{
    if (!pblock)
        return;
    const int n = pblock->Count(kl_target_list);
    if (pblock->Count(kl_start_time) != n)
        pblock->SetCount(kl_start_time, n);
    if (pblock->Count(kl_key_selection) != n)
        pblock->SetCount(kl_key_selection, n);
}

INode* IKFKLink::GetOwnerNode()
{
    // The link is reference 3 of an IKFKControl; the control is the node's transform controller.
    INode* found = nullptr;
    DependentIterator it(this);
    while (ReferenceMaker* maker = it.Next()) {
        if (auto* c = AsIKFKControl(maker))
            if ((found = FindNodeOfTMController(c)))
                break;
        if (auto* ctrl = dynamic_cast<Control*>(maker))
            if ((found = FindNodeOfTMController(ctrl)))
                break;
    }
    return found;
}

void IKFKLink::ChangeLinkParent(INode* owner, INode* oldParent, INode* newParent, TimeValue t)
{
    if (owner)
        KeepOwnerWorld(owner, PlaceOf(oldParent, t), PlaceOf(newParent, t), t);
}

Control* IKFKLink::OwnerLocalController(INode* owner)
{
    Control* tmc = owner ? owner->GetTMController() : nullptr;
    // The kept controller of the owner's IKFKControl holds the element's own animation.
    if (IKFKControl* ic = AsIKFKControl(tmc))
        tmc = ic->subControl;
    return tmc;
}

void IKFKLink::KeepOwnerWorld(INode* owner, const Matrix3& oldP, const Matrix3& newP, TimeValue t)
{
    Control* tmc = OwnerLocalController(owner);
    if (!tmc)
        return;
    Matrix3 W = oldP;
    Interval iv = FOREVER;
    tmc->GetValue(t, &W, iv, CTRL_RELATIVE);
    const bool wasAnimating = Animating() != 0;
    if (wasAnimating)
        SuspendAnimate();
    if (!tmc->ChangeParents(t, oldP, newP, W)) {
        SetXFormPacket packet(W, newP);
        tmc->SetValue(t, &packet, 1, CTRL_RELATIVE);
    }
    if (wasAnimating)
        ResumeAnimate();
}

BOOL IKFKLink::AddTargetAtTime(INode* node, TimeValue ticks, BOOL keepTM)
{
    if (!pblock || ticks < EarliestStart() || ticks > LatestStart())
        return FALSE;
    if (node && node->TestForLoop(FOREVER, this) != REF_SUCCEED)
        return FALSE;
    INode* owner = GetOwnerNode();
    LinkStep step;
    SyncTabCounts();
    const int n = pblock->Count(kl_target_list);
    int index = n;
    bool replace = false;
    for (int i = 0; i < n; ++i) {
        const TimeValue s = pblock->GetTimeValue(kl_start_time, 0, i);
        if (s == ticks) {
            index = i;
            replace = true;
            break;
        }
        if (s > ticks) {
            index = i;
            break;
        }
    }
    // keepTM keeps the element's world at ticks across the change of its parent space there, which only the first
    // entry's target gives as it stands: a later entry is corrected to give at its start what the entry before it
    // gave (replacing its target leaves the parent space there as it was), and before the first start the first
    // entry is in force (an entry put in front of it takes over from that entry, not from the hierarchy parent).
    // The entry first before, and whether the step changes the first entry (keepTM then works the element's
    // controller against the new one). A later entry leaves the first one as it was: an undo or redo that finds
    // another first entry (its node deleted, or an entry added, outside undo since) leaves the element where it stood.
    INode* const first = n > 0 ? pblock->GetINode(kl_target_list, ticks, 0) : nullptr;
    const bool marked = index == 0;
    const std::vector<TimeValue> times = {ticks, n > 0 ? pblock->GetTimeValue(kl_start_time, 0, 0) : ticks};
    if (marked)
        MarkFirstEntryWork(true, first, n > 0, node, true, times);
    else
        MarkFirstEntryKept(true, {ticks});
    if (replace) {
        if (keepTM && index == 0)
            ChangeLinkParent(owner, pblock->GetINode(kl_target_list, ticks, index), node, ticks);
        pblock->SetValue(kl_target_list, ticks, node, index);
    } else {
        if (keepTM && (n == 0 || index == 0) && owner)
            ChangeLinkParent(owner, n == 0 ? owner->GetParentNode() : pblock->GetINode(kl_target_list, ticks, 0), node,
                             ticks);
        INode* nodes[1] = {node};
        int times[1] = {ticks};
        int sel[1] = {FALSE};
        if (index >= n) {
            pblock->Append(kl_target_list, 1, nodes);
            pblock->Append(kl_start_time, 1, times);
            pblock->Append(kl_key_selection, 1, sel);
        } else {
            pblock->Insert(kl_target_list, index, 1, nodes);
            pblock->Insert(kl_start_time, index, 1, times);
            pblock->Insert(kl_key_selection, index, 1, sel);
        }
    }
    // Made outside undo, the entry is in no step's records (LetGoOfTakenEntries).
    if (!theHold.Holding() && !theHold.RestoreOrRedoing()) {
        std::erase_if(looseEntries, [&](const LooseEntry& e) { return e.node == node && e.t == ticks; });
        looseEntries.push_back(LooseEntry{node, ticks, theHold.NumUndoEntries(), theHold.NumRedoEntries()});
    }
    SortTargets(index);
    if (marked)
        MarkFirstEntryWork(false, first, n > 0, node, true, times);
    else
        MarkFirstEntryKept(false, {ticks});
    return TRUE;
}

BOOL IKFKLink::DeleteTarget(int i, BOOL keepTM)
{
    if (i < 0 || !pblock || i >= pblock->Count(kl_target_list))
        return FALSE;
    LinkStep step;
    SyncTabCounts();
    const int n = pblock->Count(kl_target_list);
    INode* owner = keepTM ? GetOwnerNode() : nullptr;
    const bool marked = n == 1 || i == 0;  // the step changes the first entry
    INode* const first = pblock->GetINode(kl_target_list, 0, 0);
    INode* const next = n >= 2 ? pblock->GetINode(kl_target_list, 0, 1) : nullptr;
    const std::vector<TimeValue> times = {pblock->GetTimeValue(kl_start_time, 0, 0),
                                          n >= 2 ? pblock->GetTimeValue(kl_start_time, 0, 1) : 0};
    const TimeValue at = pblock->GetTimeValue(kl_start_time, 0, i);
    if (marked)
        MarkFirstEntryWork(true, first, true, next, n >= 2, times);
    else
        MarkFirstEntryKept(true, {at});
    if (owner) {
        if (n == 1)
            ChangeLinkParent(owner, first, owner->GetParentNode(), times[0]);
        else if (i == 0)
            ChangeLinkParent(owner, first, next, times[1]);
    }
    pblock->Delete(kl_target_list, i, 1);
    pblock->Delete(kl_start_time, i, 1);
    pblock->Delete(kl_key_selection, i, 1);
    if (marked)
        MarkFirstEntryWork(false, first, true, next, n >= 2, times);
    else
        MarkFirstEntryKept(false, {at});
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    return TRUE;
}

bool IKFKLink::SetStartTime(int i, TimeValue ticks, bool resort)
{
    if (resort)
        return MoveStartTime(i, ticks, true) >= 0;
    if (!pblock || i < 0 || i >= pblock->Count(kl_start_time) || ticks < EarliestStart() || ticks > LatestStart())
        return false;
    LinkStep step;
    pblock->SetValue(kl_start_time, Now(), static_cast<int>(ticks), i);
    return true;
}

namespace {
// The entries in time order, moved ones after those they meet at their start time; with push, each entry a moved one
// meets goes a frame before the one above it, down the table while they meet (from the highest moved entry down, so
// that a push meets the entries below it as they stand then), held at earliest. times are by entry before sorting;
// the result's are in the new order, entry j being the one that was order[j].
struct SortedEntries {
    std::vector<int> order;
    std::vector<TimeValue> times;
    bool held = false;  // a push stopped at earliest
};
SortedEntries SortEntries(const std::vector<TimeValue>& times, const std::vector<char>& isMoved, bool push,
                          TimeValue frame, TimeValue earliest)
{
    SortedEntries r;
    const int n = static_cast<int>(times.size());
    r.order.resize(static_cast<size_t>(n));
    std::iota(r.order.begin(), r.order.end(), 0);
    // A moved entry keeps the time it was given and lies after the entries it met there; equal times otherwise keep
    // their order.
    std::stable_sort(r.order.begin(), r.order.end(), [&](int a, int b) {
        return times[a] != times[b] ? times[a] < times[b] : isMoved[a] < isMoved[b];
    });
    r.times.resize(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j)
        r.times[j] = times[r.order[j]];
    if (!push)
        return r;
    for (int p = n - 1; p >= 1; --p) {
        if (!isMoved[r.order[p]])
            continue;
        for (int j = p - 1; j >= 0 && r.times[j] >= r.times[j + 1]; --j) {
            // In 64 bits: an entry met at the earliest start would go before what a time holds.
            const long long pushed = static_cast<long long>(r.times[j + 1]) - frame;
            if (pushed < earliest) {
                r.held = true;
                r.times[j] = earliest;
            } else {
                r.times[j] = static_cast<TimeValue>(pushed);
            }
        }
    }
    return r;
}
}  // namespace

int IKFKLink::MoveStartTime(int i, TimeValue ticks, bool push)
{
    if (!pblock || i < 0 || i >= pblock->Count(kl_start_time) || ticks < EarliestStart() || ticks > LatestStart())
        return -1;
    if (push && sortEnabled) {
        // A move whose push would take an entry before the earliest start is refused whole.
        const int n = std::min(pblock->Count(kl_target_list), pblock->Count(kl_start_time));
        if (i < n) {
            std::vector<TimeValue> times(static_cast<size_t>(n));
            for (int j = 0; j < n; ++j)
                times[j] = j == i ? ticks : pblock->GetTimeValue(kl_start_time, Now(), j);
            std::vector<char> isMoved(static_cast<size_t>(n), 0);
            isMoved[i] = 1;
            if (SortEntries(times, isMoved, true, TicksPerFrame(), EarliestStart()).held)
                return -1;
        }
    }
    LinkStep step;
    pblock->SetValue(kl_start_time, Now(), static_cast<int>(ticks), i);
    const int now = SortTargets(i, push);
    return sortEnabled ? now : i;
}

void IKFKLink::ResortAndRefresh()
{
    SortTargets(-1);
    RefreshRollup();
}

void IKFKLink::SetStartTimeAndNotify(TimeValue ticks, int i)
{
    if (!pblock || i < 0 || i >= pblock->Count(kl_start_time) || ticks < EarliestStart() || ticks > LatestStart())
        return;
    pblock->SetValue(kl_start_time, Now(), static_cast<int>(ticks), i);
    SortTargets(i);
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

int IKFKLink::SortTargets(int index, bool push)
{
    if (!sortEnabled || !pblock)
        return -1;
    if (index == -1)
        index = rollup ? rollup->GetSelectedRow() : currentIndex;
    const int n = pblock->Count(kl_target_list);
    const bool within = index >= 0 && index < n;
    const std::vector<int> order = SortAndSeparate(within ? std::vector<int>{index} : std::vector<int>{}, push);
    const auto at = std::find(order.begin(), order.end(), index);
    const int now = within && at != order.end() ? static_cast<int>(at - order.begin()) : -1;
    if (index >= 0)
        NotifyDependents(FOREVER, 0, REFMSG_CHANGE);
    if (within)
        RefreshRollup();
    return now;
}

std::vector<int> IKFKLink::SortAndSeparate(const std::vector<int>& moved, bool push)
{
    if (!pblock)
        return {};
    SyncTabCounts();
    const TimeValue t = Now();
    const int n = pblock->Count(kl_target_list);
    std::vector<TimeValue> times(static_cast<size_t>(n));
    std::vector<char> isMoved(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i)
        times[i] = pblock->GetTimeValue(kl_start_time, t, i);
    for (int i : moved)
        if (i >= 0 && i < n)
            isMoved[i] = 1;
    const SortedEntries sorted = SortEntries(times, isMoved, push, TicksPerFrame(), EarliestStart());
    // Whole entries move, so that the records of earlier steps find each entry where it went.
    for (ParamID id : {kl_target_list, kl_start_time, kl_key_selection})
        OrvaneSDK::ReorderTab(*pblock, id, sorted.order);
    // Every entry stays in force for a while, in its order: the ones met take their pushed start times.
    for (int j = 0; j < n; ++j)
        if (pblock->GetTimeValue(kl_start_time, t, j) != sorted.times[j])
            pblock->SetValue(kl_start_time, t, static_cast<int>(sorted.times[j]), j);
    return sorted.order;
}

// ================================================================ evaluation
Matrix3 IKFKLink::EvaluateEntry(int i, TimeValue t)
{
    if (!pblock || i < 0 || i >= pblock->Count(kl_target_list) || i >= pblock->Count(kl_start_time))
        return Matrix3();
    INode* target = pblock->GetINode(kl_target_list, t, i);
    Matrix3 R;
    if (i > 0) {
        const TimeValue si = pblock->GetTimeValue(kl_start_time, 0, i);
        R = EvaluateEntry(i - 1, si) * Inverse(GetNodeTMOrIdentity(target, si));
    }
    return R * GetNodeTMOrIdentity(target, t);
}

void IKFKLink::Evaluate(TimeValue t, Matrix3& tm, Interval& valid)
{
    if (!pblock)
        return;
    const int n = pblock->Count(kl_target_list);
    if (n == 0 || n != pblock->Count(kl_start_time))
        return;
    int k = n - 1;
    for (int i = 0; i < n; ++i)
        if (pblock->GetTimeValue(kl_start_time, 0, i) > t) {
            k = i == 0 ? 0 : i - 1;
            break;
        }
    const TimeValue s = pblock->GetTimeValue(kl_start_time, 0, k);
    INode* N = pblock->GetINode(kl_target_list, t, k);
    Matrix3 C;
    if (k > 0) {
        C = EvaluateEntry(k - 1, s) * Inverse(GetNodeTMOrIdentity(N, s));
        if (N)
            N->GetNodeTM(s, &valid);
    }
    const TimeValue lo = k > 0 ? s : TIME_NegInfinity;
    const TimeValue hi = k + 1 < n ? pblock->GetTimeValue(kl_start_time, 0, k + 1) - 1 : TIME_PosInfinity;
    // Before the first start time the first entry holds as well.
    valid &= Interval(k == 0 ? TIME_NegInfinity : lo, hi);
    Matrix3 target;
    if (N)
        target = N->GetNodeTM(t, &valid);
    tm = C * target;
}

void IKFKLink::GetValueLocalTime(TimeValue t, void* val, Interval& valid, GetSetMethod)
{
    if (!val)
        return;
    float& v = *static_cast<float*>(val);
    v = 0.0f;
    const int n = GetNumTargets();
    if (n == 0)
        return;
    for (int i = 1; i < n; ++i)
        if (GetStartTime(i) > t) {
            v = static_cast<float>(i - 1);
            // The value holds from the previous start time (or from the beginning) until this one.
            const TimeValue lo = i - 1 > 0 ? GetStartTime(i - 1) : TIME_NegInfinity;
            valid &= Interval(lo, GetStartTime(i) - 1);
            return;
        }
    v = static_cast<float>(n - 1);
    valid &= Interval(t, t);
}

void IKFKLink::Extrapolate(Interval, TimeValue t, void* val, Interval& valid, int)
{
    GetValueLocalTime(t, val, valid, CTRL_ABSOLUTE);
}

void IKFKLink::ApplyValue(void* val, void* delta)
{
    if (val && delta)
        *static_cast<float*>(val) += *static_cast<float*>(delta);
}

void IKFKLink::MultiplyValue(void* val, float m)
{
    if (val)
        *static_cast<float*>(val) *= m;
}

// ================================================================ keys in the track view
Interval IKFKLink::GetTimeRange(DWORD flags)
{
    const int n = GetNumTargets();
    bool any = false;
    TimeValue lo = 0, hi = 0;
    for (int i = 0; i < n; ++i) {
        if ((flags & TIMERANGE_SELONLY) && !IsKeySelected(i))
            continue;
        const TimeValue k = GetStartTime(i);
        lo = any ? std::min(lo, k) : k;
        hi = any ? std::max(hi, k) : k;
        any = true;
    }
    return any ? Interval(lo, hi) : NEVER;
}

namespace {
bool InRange(TimeValue k, Interval iv, DWORD flags)
{
    const bool left = (flags & TIME_INCLEFT) ? k >= iv.Start() : k > iv.Start();
    const bool right = (flags & TIME_INCRIGHT) ? k <= iv.End() : k < iv.End();
    return left && right;
}
}  // namespace

void IKFKLink::DeleteTime(Interval iv, DWORD flags)
{
    for (int i = GetNumTargets() - 1; i >= 0; --i)
        if (InRange(GetStartTime(i), iv, flags))
            DeleteTarget(i, TRUE);
    if (!(flags & TIME_NOSLIDE)) {
        const TimeValue len = std::max<TimeValue>(0, iv.End() - iv.Start());
        for (int i = 0; i < GetNumTargets(); ++i)
            if (GetStartTime(i) > iv.End())
                SetStartTime(i, GetStartTime(i) - len, true);
    }
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

void IKFKLink::ReverseTime(Interval iv, DWORD flags)
{
    std::vector<TimeValue> times;
    for (int i = 0; i < GetNumTargets(); ++i)
        times.push_back(GetStartTime(i));
    for (int i = 0; i < static_cast<int>(times.size()); ++i)
        if (InRange(times[i], iv, flags)) {
            // In 64 bits: a key reversed past what a time holds stays where it is (SetStartTime).
            const long long to = static_cast<long long>(iv.Start()) + iv.End() - times[i];
            SetStartTime(i, static_cast<TimeValue>(std::clamp<long long>(to, INT_MIN, INT_MAX)), false);
        }
    SortTargets(-1);
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

void IKFKLink::MapKeys(TimeMap* map, DWORD flags)
{
    const int n = GetNumTargets();
    if (n >= 1 && map) {
        sortEnabled = 0;
        std::vector<int> moved;
        if (flags & TRACK_DOALL) {
            for (int i = 0; i < n; ++i) {
                const TimeValue k = GetStartTime(i);
                const TimeValue m = map->map(k);
                if (m != k) {
                    SetStartTime(i, m, false);
                    moved.push_back(i);
                }
            }
        } else if (flags & TRACK_DOSEL) {
            TimeValue offset = 0;
            const bool rtl = (flags & TRACK_RIGHTTOLEFT) != 0;
            for (int step = 0; step < n; ++step) {
                const int i = rtl ? n - 1 - step : step;
                const TimeValue k = GetStartTime(i);
                TimeValue m = k;
                if (IsKeySelected(i)) {
                    m = map->map(k);
                    offset = m - k;
                } else if (flags & TRACK_SLIDEUNSEL) {
                    m = k + offset;
                }
                if (m != k) {
                    SetStartTime(i, m, false);
                    moved.push_back(i);
                }
            }
        }
        sortEnabled = 1;
        if (!moved.empty()) {
            // The keys moved meet the others as an entry given a new start time does.
            SortAndSeparate(moved);
            RefreshRollup();
            NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
        }
    }
    Animatable::MapKeys(map, flags);
}

void IKFKLink::DeleteKeys(DWORD flags)
{
    if (flags & TRACK_DOSEL) {
        for (int i = GetNumTargets() - 1; i >= 0; --i)
            if (IsKeySelected(i))
                DeleteKeyByIndex(i);
    } else if (flags & TRACK_DOALL) {
        for (int i = GetNumTargets() - 1; i >= 0; --i)
            DeleteKeyByIndex(i);
    }
}

void IKFKLink::SelectKeys(TrackHitTab& sel, DWORD flags)
{
    if (flags & SELKEYS_CLEARKEYS) {
        for (int i = 0; i < GetNumTargets(); ++i)
            SelectKeyByIndex(i, FALSE);
        return;
    }
    for (int k = 0; k < sel.Count(); ++k) {
        const int i = static_cast<int>(sel[k].hit);
        if (flags & SELKEYS_SELECT)
            SelectKeyByIndex(i, TRUE);
        else if (flags & SELKEYS_DESELECT)
            SelectKeyByIndex(i, FALSE);
    }
}

void IKFKLink::SelectKeyByIndex(int i, BOOL sel)
{
    if (!pblock || i < 0 || i >= pblock->Count(kl_key_selection))
        return;
    pblock->SetValue(kl_key_selection, 0, sel ? 1 : 0, i);
    NotifyDependents(FOREVER, PART_ALL, REFMSG_KEY_SELECTION_CHANGED);
}

BOOL IKFKLink::IsKeySelected(int i)
{
    if (!pblock || i < 0 || i >= pblock->Count(kl_key_selection))
        return FALSE;
    return pblock->GetInt(kl_key_selection, 0, i) ? TRUE : FALSE;
}

int IKFKLink::NumSelKeys()
{
    int n = 0;
    for (int i = 0; i < GetNumTargets(); ++i)
        n += IsKeySelected(i) ? 1 : 0;
    return n;
}

// ================================================================ the function curve
namespace {
struct CurveLayout {
    float tzoom, vzoom;
    int tscroll, vscroll, height;
    int X(TimeValue t) const { return static_cast<int>(std::floor(t * tzoom + 0.5)) - tscroll; }
    int Y(float v) const { return height - vscroll - static_cast<int>(std::floor(v * vzoom + 0.5)); }
};

QColor FromColorManager(int id, QColor fallback)
{
    Interface* ip = GetCOREInterface();
    IColorManager* cm = ip ? ip->GetColorManager() : nullptr;
    if (!cm)
        return fallback;
    const Point3 c = cm->GetColorAsPoint3(id);
    if (c.x < 0.0f)
        return fallback;
    return QColor::fromRgbF(ClampFloat(c.x, 0, 1), ClampFloat(c.y, 0, 1), ClampFloat(c.z, 0, 1));
}
}  // namespace

int IKFKLink::PaintFCurves(ParamDimensionBase* dim, HDC hdc, Rect& rcGraph, Rect& rcPaint, float tzoom, int tscroll,
                           float vzoom, int vscroll, DWORD)
{
    auto* painter = static_cast<QPainter*>(hdc);
    const int n = GetNumTargets();
    if (!painter || n == 0 || !(tzoom > 0.0f))
        return 0;
    const CurveLayout lay{tzoom, vzoom, tscroll, vscroll, std::abs(rcGraph.bottom - rcGraph.top)};
    const TimeValue t0 = static_cast<TimeValue>(std::floor(rcPaint.left / tzoom + tscroll / tzoom + 0.5));
    const TimeValue t1 = static_cast<TimeValue>(std::floor(rcPaint.right / tzoom + tscroll / tzoom + 0.5));
    auto value = [&](int i) {
        float v = 0.0f;
        Interval iv = FOREVER;
        GetValue(GetStartTime(i), &v, iv, CTRL_ABSOLUTE);
        return dim ? dim->Convert(v) : v;
    };
    auto name = [&](int i) {
        INode* node = GetNode(i);
        return node ? QString::fromStdWString(node->GetName()) : QStringLiteral("World");
    };
    painter->save();
    painter->setBackgroundMode(Qt::TransparentMode);
    const QColor line = FromColorManager(48, QColor(0, 0, 0));
    QPen solid(line), dotted(line);
    dotted.setStyle(Qt::DotLine);
    const int textH = painter->fontMetrics().height() + 1;
    const TimeValue first = GetStartTime(0), last = GetStartTime(n - 1);
    if (t0 < first) {
        painter->setPen(dotted);
        painter->drawLine(rcPaint.left, lay.Y(value(0)), lay.X(first), lay.Y(value(0)));
    }
    painter->setPen(solid);
    if (first >= t0 && first <= t1)
        painter->drawText(lay.X(first), lay.Y(value(0)) - textH / 2, name(0));
    for (int i = 1; i < n; ++i) {
        const TimeValue a = GetStartTime(i - 1), b = GetStartTime(i);
        if (b < t0 || a > t1)
            continue;
        const int ya = lay.Y(value(i - 1)), yb = lay.Y(value(i));
        painter->drawLine(lay.X(a), ya, lay.X(b), ya);
        painter->drawLine(lay.X(b), ya, lay.X(b), yb);
        painter->drawText(lay.X(b), yb - textH / 2, name(i));
    }
    if (t1 > last) {
        painter->setPen(dotted);
        painter->drawLine(lay.X(last), lay.Y(value(n - 1)), rcPaint.right, lay.Y(value(n - 1)));
    }
    const QBrush selected(FromColorManager(23, QColor(255, 255, 255)));
    const QBrush unselected(FromColorManager(22, QColor(128, 128, 128)));
    painter->setPen(solid);
    for (int i = 0; i < n; ++i) {
        const TimeValue k = GetStartTime(i);
        if (k < t0 || k > t1)
            continue;
        painter->setBrush(IsKeySelected(i) ? selected : unselected);
        painter->drawRect(QRect(QPoint(lay.X(k) - 3, lay.Y(value(i)) - 3), QPoint(lay.X(k) + 3, lay.Y(value(i)) + 3)));
    }
    painter->restore();
    return 0;
}

int IKFKLink::HitTestFCurves(ParamDimensionBase* dim, TrackHitTab& hits, Rect& rcHit, Rect& rcGraph, float tzoom,
                             int tscroll, float vzoom, int vscroll, DWORD flags)
{
    const CurveLayout lay{tzoom, vzoom, tscroll, vscroll, std::abs(rcGraph.bottom - rcGraph.top)};
    const int n = GetNumTargets();
    for (int i = 0; i < n; ++i) {
        const bool sel = IsKeySelected(i) != 0;
        if (((flags & HITTRACK_SELONLY) && !sel) || ((flags & HITTRACK_UNSELONLY) && sel))
            continue;
        float v = 0.0f;
        Interval iv = FOREVER;
        GetValue(GetStartTime(i), &v, iv, CTRL_ABSOLUTE);
        if (dim)
            v = dim->Convert(v);
        const int x = lay.X(GetStartTime(i)), y = lay.Y(v);
        if (x >= rcHit.left && x <= rcHit.right && y >= rcHit.top && y <= rcHit.bottom) {
            TrackHitRecord rec(static_cast<DWORD>(i), 0);
            hits.Append(1, &rec);
            if (flags & HITTRACK_ABORTONHIT)
                break;
        }
    }
    return hits.Count() > 0 ? HITCURVE_KEY : HITCURVE_NONE;
}
