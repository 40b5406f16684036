// The core interface: the scene's nodes, selection, time, redraw, prompts, modes, folders and host services.
#include <memory>
#include "scene_internal.h"

#include "../kernel/kernel_internal.h"

#include <orvane/importer.h>
#include <orvane/leftscene.h>
#include <orvane/classdir.h>
#include <orvane/custattrib.h>
#include <orvane/modes.h>
#include <orvane/object.h>
#include <orvane/profile.h>
#include <orvane/tracklimits.h>

#include <QDir>
#include <QStandardPaths>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <memory>
#include <unordered_map>
#include <unordered_set>

using namespace OrvaneSDK::SceneImpl;

namespace {

class CoreInterface final : public IObjParam {
public:
    CoreInterface() = default;
};

// The root of everything in the scene as the track view shows it: the global tracks and the node tree. It holds
// no references (the core keeps both alive) and is never saved.
class SceneObject : public ReferenceTarget {
public:
    void DeleteThis() override { delete this; }
    void GetClassName(WStr& s) override { s = L"Scene"; }
    Class_ID ClassID() override { return Class_ID(0x4F52564B, 0x53434E31); }
    SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
    int NumSubs() override { return 2; }
    Animatable* SubAnim(int i) override
    {
        Interface* ip = GetCOREInterface();
        return i == 0 ? static_cast<Animatable*>(ip->GetTrackViewRootNode())
                      : i == 1 ? static_cast<Animatable*>(ip->GetRootNode()) : nullptr;
    }
    WStr SubAnimName(int i) override { return WStr(i == 0 ? L"Global Tracks" : i == 1 ? L"Objects" : L""); }
};

CoreInterface* coreInstance = nullptr;
bool creatingCore = false;

MacroRecorder fallbackRecorder;

// Default user-interface colours: the selection white, sub-object red, frozen grey, gizmo yellow ...
COLORREF DefaultUIColor(int which)
{
    switch (which) {
        case COLOR_SELECTION: return RGB(255, 255, 255);
        case COLOR_SUBSELECTION: return RGB(255, 0, 0);
        case COLOR_FREEZE: return RGB(136, 136, 136);
        case COLOR_GRID: return RGB(90, 90, 90);
        case COLOR_GIZMOS: return RGB(255, 255, 0);
        case COLOR_SEL_GIZMOS: return RGB(255, 64, 64);
        case 36: return RGB(0, 180, 255);
        default: return RGB(128, 128, 128);
    }
}

// Folder names below the home folder.
const wchar_t* DirName(int which)
{
    switch (which) {
        case APP_FONT_DIR: return L"fonts";
        case APP_SCENE_DIR: return L"scenes";
        case APP_IMPORT_DIR: return L"import";
        case APP_EXPORT_DIR: return L"export";
        case APP_HELP_DIR: return L"help";
        case APP_EXPANSION_DIR: return L"expansion";
        case APP_PLUGCFG_DIR: return L"plugcfg";
        case APP_STARTUP_DIR: return L"startup";
        case APP_AUTOBACK_DIR: return L"autoback";
        case APP_MATLIB_DIR: return L"materiallibraries";
        case APP_SCRIPTS_DIR: return L"scripts";
        case APP_STARTUPSCRIPTS_DIR: return L"scripts/startup";
        case APP_UI_DIR: return L"ui";
        case APP_RENDER_OUTPUT_DIR: return L"renderoutput";
        case APP_ANIMATION_DIR: return L"animations";
        case APP_SYS_ROOT_DIR: return L"";
        case APP_USER_SCRIPTS_DIR: return L"userscripts";
        case APP_TEMP_DIR: return L"temp";
        default: return nullptr;
    }
}

std::wstring DefaultHome()
{
    // The ini folder's parent convention: $ORVANE_HOME, else ~/.orvane.
    const QByteArray env = qgetenv("ORVANE_HOME");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env).toStdWString();
    return (QDir::homePath() + QStringLiteral("/.orvane")).toStdWString();
}

std::wstring JoinPath(const std::wstring& a, const std::wstring& b)
{
    if (b.empty())
        return a;
    if (!a.empty() && (a.back() == L'/' || a.back() == L'\\'))
        return a + b;
    return a + L"/" + b;
}

void CallTimeCallbacks(CoreState& s, TimeValue t)
{
    const std::vector<TimeChangeCallback*> snapshot = s.timeCallbacks;
    for (TimeChangeCallback* cb : snapshot)
        if (std::find(s.timeCallbacks.begin(), s.timeCallbacks.end(), cb) != s.timeCallbacks.end())
            cb->TimeChanged(t);
}

void MakeRoot(CoreState& s)
{
    OrvaneSDK::HoldSuspend suspend;
    INode* root = SceneAccess::NewNode(false);
    SceneAccess::SetRoot(root, true);
    SceneAccess::SetNameRaw(root, WStr(L"Scene Root"));
    s.root = root;
    AddToScene(root);
}

// Wire colours of new nodes: a fixed sequence, so that scenes come out the same on every run.
DWORD WireColorFor(ULONG handle)
{
    static const DWORD palette[] = {RGB(88, 177, 27), RGB(177, 88, 27), RGB(27, 88, 177), RGB(225, 198, 87),
                                    RGB(134, 6, 6),   RGB(6, 134, 6),   RGB(6, 6, 134),   RGB(153, 228, 184),
                                    RGB(87, 225, 198), RGB(198, 87, 225)};
    return palette[handle % (sizeof(palette) / sizeof(palette[0]))];
}

}  // namespace

// ---------------------------------------------------------------- access
Interface* GetCOREInterface()
{
    if (!coreInstance) {
        if (creatingCore)
            return nullptr;
        creatingCore = true;
        // Never destroyed: nodes must not be torn down after the class descriptors at exit.
        coreInstance = new CoreInterface();
        MakeRoot(coreInstance->state());
        creatingCore = false;
    }
    return coreInstance;
}
Interface7* GetCOREInterface7() { return GetCOREInterface() ? coreInstance : nullptr; }
Interface13* GetCOREInterface13() { return GetCOREInterface() ? coreInstance : nullptr; }
IObjParam* GetCOREObjParam() { return GetCOREInterface() ? coreInstance : nullptr; }

namespace OrvaneSDK::SceneImpl {
CoreState& Core() { return GetCOREInterface()->state(); }
}  // namespace OrvaneSDK::SceneImpl

MacroRecorder* macroRecorder = &fallbackRecorder;

int GetTicksPerFrame() { return GetCOREInterface()->GetTicksPerFrame(); }
int GetFrameRate() { return GetCOREInterface()->GetFrameRate(); }

COLORREF GetUIColor(int which)
{
    if (which < 0 || which >= COLOR_TOTAL)
        return 0;
    return Core().uiColors[static_cast<size_t>(which)];
}

void SetUIColor(int which, COLORREF color)
{
    if (which < 0 || which >= COLOR_TOTAL)
        return;
    Core().uiColors[static_cast<size_t>(which)] = color & 0x00FFFFFF;
}

IColorManager* ColorMan() { return GetCOREInterface()->GetColorManager(); }

namespace OrvaneSDK {
float GetUIScaleFactor(int monitorIndex) { return GetCOREInterface()->GetUIScaleFactor(monitorIndex); }
void ResetScene() { GetCOREInterface()->ResetScene(); }
}  // namespace OrvaneSDK

Interface::Interface() : d(new State())
{
    for (int i = 0; i < COLOR_TOTAL; ++i)
        d->uiColors[static_cast<size_t>(i)] = DefaultUIColor(i);
    d->home = DefaultHome();
    d->trackViewRoot = new ITrackViewNode();
    d->trackViewRoot->IncKeepAlive();
    macroRecorder = &d->macro;
}

Interface::~Interface() { delete d; }

// ---------------------------------------------------------------- time
TimeValue Interface::GetTime() { return d->time; }

void Interface::SetTime(TimeValue t, BOOL redraw)
{
    if (t == d->time)
        return;
    d->time = t;
    CallTimeCallbacks(*d, t);
    TimeValue tt = t;
    ::BroadcastNotification(NOTIFY_TIME_CHANGED, &tt);
    if (redraw)
        RedrawViews(t, REDRAW_NORMAL);
}

Interval Interface::GetAnimRange() { return d->range; }

void Interface::SetAnimRange(Interval range)
{
    if (range.Empty() || range.Start() > range.End() || range == d->range)
        return;
    d->range = range;
    ::BroadcastNotification(NOTIFY_TIMERANGE_CHANGE);
}

int Interface::GetFrameRate() { return d->fps; }

BOOL Interface::SetFrameRate(int fps)
{
    if (fps <= 0 || fps > TIME_TICKSPERSEC || TIME_TICKSPERSEC % fps != 0)
        return FALSE;
    if (fps != d->fps) {
        d->fps = fps;
        ::BroadcastNotification(NOTIFY_TIMEUNITS_CHANGE);
    }
    return TRUE;
}

int Interface::GetTicksPerFrame() { return TIME_TICKSPERSEC / d->fps; }

void Interface::RegisterTimeChangeCallback(TimeChangeCallback* tc)
{
    if (tc && std::find(d->timeCallbacks.begin(), d->timeCallbacks.end(), tc) == d->timeCallbacks.end())
        d->timeCallbacks.push_back(tc);
}

void Interface::UnRegisterTimeChangeCallback(TimeChangeCallback* tc)
{
    d->timeCallbacks.erase(std::remove(d->timeCallbacks.begin(), d->timeCallbacks.end(), tc), d->timeCallbacks.end());
}

// ---------------------------------------------------------------- animate mode
BOOL Interface::Animating() { return ::Animating(); }
void Interface::AnimateOn() { ::AnimateOn(); }
void Interface::AnimateOff() { ::AnimateOff(); }
void Interface::SuspendAnimate() { ::SuspendAnimate(); }
void Interface::ResumeAnimate() { ::ResumeAnimate(); }

void Interface::SetAnimateButtonState(BOOL onOff)
{
    const bool was = GetAnimateButtonState() != FALSE;
    if (onOff)
        ::AnimateOn();
    else
        ::AnimateOff();
    if (was != (onOff != FALSE))
        ::BroadcastNotification(onOff ? NOTIFY_ANIMATE_ON : NOTIFY_ANIMATE_OFF);
}

BOOL Interface::GetAnimateButtonState()
{
    // The button shows the mode itself, also while it is suspended: look through the suspension.
    int depth = 0;
    while (AnimateSuspended()) {
        ::ResumeAnimate();
        ++depth;
    }
    const BOOL on = ::Animating();
    for (int i = 0; i < depth; ++i)
        ::SuspendAnimate();
    return on;
}

// ---------------------------------------------------------------- nodes
INode* Interface::GetRootNode() { return d->root; }

namespace {
// Takes child out of the list of the parent it names now and puts it into to's list at index (-1: last).
void MoveInLists(INode* child, INode* from, INode* to, int index)
{
    if (from) {
        auto& v = SceneAccess::Children(from);
        v.erase(std::remove(v.begin(), v.end(), child), v.end());
    }
    if (to) {
        auto& v = SceneAccess::Children(to);
        if (std::find(v.begin(), v.end(), child) == v.end()) {
            const int i = index < 0 || index > static_cast<int>(v.size()) ? static_cast<int>(v.size()) : index;
            v.insert(v.begin() + i, child);
        }
    }
}

bool Live(const INode* n) { return n && n->IsInScene(); }

// Whether the scene holds m now: whether a node of the scene, the track-view root or the scene object reaches it
// through references (a custom-attribute container through the object that owns it). The walk does not pass
// through nodes.
bool HeldByTheScene(ReferenceMaker* m)
{
    struct Walk : DependentEnumProc {
        ReferenceTarget* tracks = nullptr;
        ReferenceTarget* scene = nullptr;
        bool Holds(ReferenceMaker* r) const
        {
            if (r->SuperClassID() == BASENODE_CLASS_ID)
                return static_cast<INode*>(static_cast<ReferenceTarget*>(r))->IsInScene();
            return r == tracks || r == scene;
        }
        int proc(ReferenceMaker* r) override
        {
            if (Holds(r))
                return DEP_ENUM_HALT;
            if (r->SuperClassID() == BASENODE_CLASS_ID)
                return DEP_ENUM_SKIP;
            if (auto* container = dynamic_cast<ICustAttribContainer*>(r))
                if (auto* owner = dynamic_cast<ReferenceMaker*>(container->GetOwner());
                    owner && !CheckIfAndSetAsVisited(owner)) {
                    const int at = proc(owner);
                    if (at == DEP_ENUM_HALT || (at == DEP_ENUM_CONTINUE && owner->DoEnumDependents(this)))
                        return DEP_ENUM_HALT;
                }
            return DEP_ENUM_CONTINUE;
        }
    } walk;
    Interface* ip = GetCOREInterface();
    walk.tracks = ip->GetTrackViewRootNode();
    walk.scene = ip->GetScenePointer();
    if (walk.Holds(m))
        return true;
    return m->DoEnumDependents(&walk) != 0;
}

// Whether m is a maker that nothing reaches through references and that is no reference target itself: one that
// code keeps for its own use (a plug-in's watch on its active object), not the scene, nor an object that only an
// undo record keeps. Such a maker lets go of a deleted node as DeleteAllRefsToMe makes it.
bool FreeStanding(ReferenceMaker* m)
{
    if (m->IsRefTarget())
        return false;
    struct Any : DependentEnumProc {
        bool found = false;
        int proc(ReferenceMaker*) override
        {
            found = true;
            return DEP_ENUM_HALT;
        }
    } any;
    m->DoEnumDependents(&any);
    return !any.found;
}

// Whether a node's leaving lets m go of it: m is no node, and the scene holds it or it stands free. A monitor that
// watches for a holder (a parameter block's node entries kept without references, a plug-in object's weak nodes)
// goes as its holder goes.
bool LetsGoOfLeavingNode(ReferenceMaker* m)
{
    if (m->SuperClassID() == BASENODE_CLASS_ID)
        return false;
    if (auto* watch = dynamic_cast<RefTargMonitorRefMaker*>(m))
        if (ReferenceMaker* holder = watch->GetMonitor().MonitorHolder(); holder && holder != m)
            return LetsGoOfLeavingNode(holder);
    return HeldByTheScene(m) || FreeStanding(m);
}

// Adds from and what reaches it through references (and the holder a monitor names, and a container's owner), up to
// the first node, to the makers that may carry a node that left held into the scene.
void AddCarriers(ReferenceMaker* from)
{
    auto& carriers = Core().leftHeldCarriers;
    std::vector<ReferenceMaker*> stack{from};
    while (!stack.empty()) {
        ReferenceMaker* x = stack.back();
        stack.pop_back();
        if (!x || x->SuperClassID() == BASENODE_CLASS_ID || !carriers.insert(x).second)
            continue;
        if (auto* watch = dynamic_cast<RefTargMonitorRefMaker*>(x))
            stack.push_back(watch->GetMonitor().MonitorHolder());
        if (!x->IsRefTarget())
            continue;
        auto* t = static_cast<ReferenceTarget*>(x);
        if (auto* container = dynamic_cast<ICustAttribContainer*>(t))
            stack.push_back(dynamic_cast<ReferenceMaker*>(container->GetOwner()));
        for (int i = 0; i < t->NumDependents(); ++i)
            stack.push_back(t->GetDependent(i));
    }
}

// A node that left held, and what reaches it, as carriers.
void AddLeftHeldCarriers(INode* n)
{
    Core().leftHeldCarriers.insert(n);
    for (int i = 0; i < n->NumDependents(); ++i)
        AddCarriers(n->GetDependent(i));
}

// A child that a node leaving the scene by an undo handed on: the parent it went to, and where it stood in the world
// then (its world matrix and its old parent's, at the current time). `kept`: its place in the world was kept.
struct HandedChild {
    std::shared_ptr<ReferenceMaker*> token;
    INode* to = nullptr;
    Matrix3 world;
    Matrix3 oldParentTM;
    bool kept = false;
};

// The children handed on so far by the undo or cancel under way, each with the list of the record that handed it
// first and its place there. A node that leaves in the same step as a child it had (a parent and a child made in one
// step) hands on what the child handed it as the child's: the place in the world is the one the child's record noted
// as the step began, and a redo gives it back to the child. Emptied as each step begins and ends.
using HandedInStep = std::unordered_map<INode*, std::pair<std::shared_ptr<std::vector<HandedChild>>, size_t>>;
HandedInStep& ChildrenHandedInStep()
{
    static HandedInStep handed;
    return handed;
}

// Keeps a child handed on by a node that left the scene where it stood in the world, as AttachChild with keepTM does,
// when it is still in the scene under the parent it was handed to.
// Puts a node just linked to its parent at `world` at the present frame, its tracks taking the place from under
// the parent whose transform was `oldParentTM`, as AttachChild with keepTM does; unrecorded.
void PutAtWorldPlace(INode* kid, const Matrix3& oldParentTM, const Matrix3& world)
{
    const TimeValue t = GetCOREInterface()->GetTime();
    kid->InvalidateTreeTM();
    if (Control* tm = kid->GetTMController()) {
        if (!tm->ChangeParents(t, oldParentTM, kid->GetParentTM(t), world)) {
            ::SuspendAnimate();
            kid->SetNodeTM(t, world);
            ::ResumeAnimate();
        }
        kid->InvalidateTreeTM();
    }
    kid->NotifyDependents(FOREVER, PART_TM, REFMSG_NODE_LINK);
    kid->NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
    ::BroadcastNotification(kid->GetParentNode() && kid->GetParentNode()->IsRootNode() ? NOTIFY_NODE_UNLINKED
                                                                                     : NOTIFY_NODE_LINKED,
                            kid);
}

void KeepWorldPlace(HandedChild& h)
{
    auto* kid = static_cast<INode*>(static_cast<ReferenceTarget*>(*h.token));
    if (!kid || !kid->IsInScene() || kid->GetParentNode() != h.to)
        return;
    PutAtWorldPlace(kid, h.oldParentTM, h.world);
    h.kept = true;
}

// The record of a node's creation. As an undo or cancel begins (before any record of the step has moved the node), it
// notes where the node's children stand in the world, so that those its undo hands on keep the place they had when
// the step began (BeforeRestore); as a redo begins, where the children its undo handed on stand, so that they come
// back to it at the place they had before the redo (BeforeRedo), whatever the step's other records change meanwhile.
class CreationRestore : public FnRestore {
public:
    CreationRestore(std::function<void()> undo, std::function<void()> redo, std::function<void()> before,
                    std::function<void()> beforeRedo, INode* node)
        : FnRestore(std::move(undo), std::move(redo), {node}, L"Create"), beforeFn(std::move(before)),
          beforeRedoFn(std::move(beforeRedo))
    {
    }
    void BeforeUndo() { beforeFn(); }
    void BeforeRedo() { beforeRedoFn(); }

private:
    std::function<void()> beforeFn, beforeRedoFn;
};

// A node that an undo or a redo takes out of the scene (its creation undone, its deletion redone) leaves as
// DeleteNode deletes a node, once the step has finished: listeners hear NOTIFY_SCENE_PRE_DELETED_NODE, children it
// handed on keep their place in the world, it leaves the selection, whatever the scene holds (and every free-standing
// maker) that refers to it hears REFMSG_TARGET_DELETED and lets go of it, and listeners hear NOTIFY_SCENE_POST_DELETED_NODE (and
// NOTIFY_SELECTIONSET_CHANGED when it was selected). Since the step is over, every holder runs its own deletion path
// (a constraint drops the whole target entry), and since nothing records, an undo or redo that brings the node back
// restores what its records hold and nothing made outside undo. What only nodes out of the scene hold (made with
// the node in the same step, also with the hold suspended, as the rig builders make it) keeps its references, so
// that a redo brings that step back whole. The record that takes the node out leaves it selected: its deselection
// too is part of its leaving, between the two messages.
void LeaveWhenTheStepEnds(INode* node, std::shared_ptr<std::vector<HandedChild>> handed = nullptr)
{
    OrvaneSDK::AfterStep([token = node->LifeToken(), handed] {
        auto* n = static_cast<INode*>(static_cast<ReferenceTarget*>(*token));
        if (!n || n->IsInScene() || n->IsRootNode())
            return;
        OrvaneSDK::KeepAliveRef keep(n);
        ::BroadcastNotification(NOTIFY_SCENE_PRE_DELETED_NODE, n);
        if (handed)
            for (HandedChild& h : *handed)
                KeepWorldPlace(h);
        const bool wasSelected = SetSelected(n, false);
        OrvaneSDK::DropReferencesTo(n, LetsGoOfLeavingNode);
        // Kept by holders the scene does not hold: those let go of it if they join the scene while it is out.
        if (n->NumDependents() > 0) {
            Core().leftHeld.push_back(token);
            AddLeftHeldCarriers(n);
        }
        ::BroadcastNotification(NOTIFY_SCENE_POST_DELETED_NODE, n);
        if (wasSelected)
            ::BroadcastNotification(NOTIFY_SELECTIONSET_CHANGED);
    });
}

// The nodes that an undo or redo took out while holders outside the scene kept them, as the scene goes with its undo
// list: none of them can come back, so each is deleted for good (a script that still names one gives it to nothing),
// and whatever is no node lets go of it as it lets go of a node deleted outside undo. A holder that no node holds
// (a constraint a script keeps) is then free of them when it joins the next scene, and the scene it joins saves.
void LetGoOfNodesLeftHeld()
{
    CoreState& s = Core();
    std::vector<std::shared_ptr<ReferenceMaker*>> held;
    held.swap(s.leftHeld);
    s.leftHeldCarriers.clear();
    OrvaneSDK::HoldSuspend suspend;
    for (const auto& token : held) {
        auto* n = static_cast<INode*>(static_cast<ReferenceTarget*>(*token));
        if (!n || n->IsInScene() || n->IsRootNode() || SceneAccess::DeletedForGood(n))
            continue;
        OrvaneSDK::KeepAliveRef keep(n);
        SceneAccess::SetDeletedForGood(n);
        OrvaneSDK::DropReferencesTo(n, [](ReferenceMaker* m) { return m->SuperClassID() != BASENODE_CLASS_ID; });
    }
}

// Takes a node out of the scene as its deletion did, when the deletion is redone: children given to it since go to
// the parent it had then (else the root), keeping their place in the world, and it leaves the named sets and its
// layer; the rest of its leaving follows once the step has finished. No records.
void TakeOutOfScene(INode* node, INode* parent)
{
    if (!node->IsInScene())
        return;
    CoreState& d = Core();
    INode* to = Live(parent) && parent != node ? parent : d.root;
    const std::vector<INode*> kids = SceneAccess::Children(node);
    for (INode* kid : kids) {
        if (kid->GetParentNode() == node && (to->AttachChild(kid, TRUE) || d.root->AttachChild(kid, TRUE)))
            continue;
        if (kid->GetParentNode() == node)
            LinkNode(kid, nullptr, -1);
        MoveInLists(kid, node, nullptr, -1);
    }
    LinkNode(node, nullptr, -1);
    d.selSets.RemoveNode(node);
    d.layers.MoveNode(node, nullptr);
    RemoveFromScene(node);
    LeaveWhenTheStepEnds(node);
}
}  // namespace

namespace {

// What a new node starts with besides its object: a transform controller (else a default one), its parent (else the
// root), its layer (else the current one) and the rest of its state, set before anyone hears of the node.
struct NewNodeSetup {
    Control* tm = nullptr;
    INode* parent = nullptr;
    ILayer* layer = nullptr;
    std::function<void(INode*)> state;
};

// Makes a node for obj named name (made unique) and puts it into the scene as CreateObjectNode describes: one undo
// record takes the whole creation back.
INode* AddSceneNode(Interface& ip, Object* obj, WStr name, const NewNodeSetup& setup)
{
    CoreState& d = ip.state();
    INode* node = SceneAccess::NewNode(setup.tm == nullptr);
    const ULONG h = NewHandle();
    SceneAccess::SetHandle(node, h);
    ip.MakeNameUnique(name);
    SceneAccess::SetNameRaw(node, name);
    {
        OrvaneSDK::HoldSuspend suspend;  // the membership record below undoes the whole creation
        if (setup.tm)
            node->ReplaceReference(NODE_TM_REF, setup.tm);
        node->SetWireColor(WireColorFor(h));
        if (obj)
            node->SetObjectRef(obj);
        if (setup.state)
            setup.state(node);
    }
    // Membership: undoing the creation takes the node out of the scene again.
    AddToScene(node);
    // Under the parent asked for; a link the reference machinery refuses (it would close a loop) leaves the node
    // under the root.
    if (!(setup.parent && setup.parent->IsInScene() && LinkNode(node, setup.parent, -1)) &&
        !LinkNode(node, d.root, -1)) {
        // Cannot happen for a fresh node; leave no half-made node behind.
        RemoveFromScene(node);
        return nullptr;
    }
    // Recorded after the link to the parent, so its undo runs first and sees the node where it is now. Links made
    // while the hold was suspended have no record of their own: undoing the creation takes the node out of its
    // parent's children and hands its children to that parent (the root when it has none), and once the step has
    // finished the node leaves as a deletion does (LeaveWhenTheStepEnds): those children still in the scene then
    // keep the place in the world they had when the undo began (noted before any record of the step ran). Redoing
    // the creation links the node back and takes back the children it handed on (those that kept their place, once
    // the redo has finished, where they stand then). A node deleted for good since stays out, and one the scene
    // holds is not added again.
    struct Links {
        INode* parent = nullptr;
        INode* to = nullptr;
        std::shared_ptr<std::vector<HandedChild>> handed;
    };
    auto links = std::make_shared<Links>();
    auto handOn = [node, links] {
        if (!node->IsInScene())
            return;
        INode* root = GetCOREInterface()->GetRootNode();
        links->parent = node->GetParentNode();
        links->to = Live(links->parent) ? links->parent : root;
        // Where the children stood when the step began (noted by BeforeUndo), else where they stand now.
        auto noted = std::move(links->handed);
        links->handed = std::make_shared<std::vector<HandedChild>>();
        const TimeValue t = GetCOREInterface()->GetTime();
        const std::vector<INode*> kids = SceneAccess::Children(node);
        HandedInStep& passing = ChildrenHandedInStep();
        for (INode* kid : kids) {
            // Handed to this node by a child leaving in this step: it goes on as that child's.
            if (auto it = passing.find(kid); it != passing.end()) {
                HandedChild& first = (*it->second.first)[it->second.second];
                if (*first.token == kid && first.to == node) {
                    first.to = links->to;
                    if (!LinkNode(kid, first.to, -1)) {
                        first.to = root;
                        LinkNode(kid, root, -1);
                    }
                    continue;
                }
            }
            HandedChild h{kid->LifeToken(), links->to, Matrix3(), Matrix3()};
            auto it = noted ? std::find_if(noted->begin(), noted->end(),
                                           [kid](const HandedChild& n) { return *n.token == kid; })
                            : std::vector<HandedChild>::iterator();
            if (noted && it != noted->end()) {
                h.world = it->world;
                h.oldParentTM = it->oldParentTM;
            } else {
                h.world = kid->GetNodeTM(t);
                h.oldParentTM = kid->GetParentTM(t);
            }
            if (!LinkNode(kid, h.to, -1)) {
                h.to = root;
                LinkNode(kid, root, -1);
            }
            passing[kid] = {links->handed, links->handed->size()};
            links->handed->push_back(std::move(h));
        }
        if (links->parent)
            LinkNode(node, nullptr, -1);
        Core().selSets.RemoveNode(node);
        Core().layers.MoveNode(node, nullptr);
        RemoveFromScene(node);
        LeaveWhenTheStepEnds(node, links->handed);
    };
    auto takeBack = [node, links] {
        if (node->IsInScene() || SceneAccess::DeletedForGood(node))
            return;
        AddToScene(node);
        INode* root = GetCOREInterface()->GetRootNode();
        if (!(Live(links->parent) && LinkNode(node, links->parent, -1)))
            LinkNode(node, root, -1);
        // Children the undo handed on come back; those moved since stay where they are. Those that kept their place
        // in the world keep it again: they come back once the step has finished, where they stood as the redo began
        // (noted by BeforeRedo: the step's other records may have changed their tracks meanwhile, a layer put back).
        auto handed = std::move(links->handed);
        if (!handed)
            return;
        for (const HandedChild& h : *handed) {
            auto* kid = static_cast<INode*>(static_cast<ReferenceTarget*>(*h.token));
            if (!kid || !kid->IsInScene() || kid->GetParentNode() != h.to)
                continue;
            if (!h.kept) {
                LinkNode(kid, node, -1);
                continue;
            }
            OrvaneSDK::AfterStep([node, to = h.to, token = h.token, world = h.world] {
                auto* k = static_cast<INode*>(static_cast<ReferenceTarget*>(*token));
                if (!k || !k->IsInScene() || !node->IsInScene() || k->GetParentNode() != to)
                    return;
                const Matrix3 oldParentTM = k->GetParentTM(GetCOREInterface()->GetTime());
                if (node->AttachChild(k, FALSE))
                    PutAtWorldPlace(k, oldParentTM, world);
            });
        }
    };
    auto note = [node, links] {
        links->handed.reset();
        if (!node->IsInScene() || node->NumberOfChildren() == 0)
            return;
        const TimeValue t = GetCOREInterface()->GetTime();
        links->handed = std::make_shared<std::vector<HandedChild>>();
        for (INode* kid : SceneAccess::Children(node))
            links->handed->push_back({kid->LifeToken(), nullptr, kid->GetNodeTM(t), kid->GetParentTM(t)});
    };
    auto noteForRedo = [links] {
        if (!links->handed)
            return;
        const TimeValue t = GetCOREInterface()->GetTime();
        for (HandedChild& h : *links->handed)
            if (auto* kid = static_cast<INode*>(static_cast<ReferenceTarget*>(*h.token)); kid && h.kept)
                h.world = kid->GetNodeTM(t);
    };
    if (theHold.Holding())
        theHold.Put(new CreationRestore(handOn, takeBack, note, noteForRedo, node));
    d.layers.MoveNode(node, static_cast<Layer*>(setup.layer ? setup.layer : d.layers.GetCurrentLayer()));
    ::BroadcastNotification(NOTIFY_NODE_CREATED, node);
    ::BroadcastNotification(NOTIFY_SCENE_ADDED_NODE, node);
    return node;
}

}  // namespace

INode* Interface::CreateObjectNode(Object* obj)
{
    WStr name;
    if (obj)
        obj->InitNodeName(name);
    if (name.empty())
        name = WStr(L"Object");
    return AddSceneNode(*this, obj, name, {});
}

INode* Interface::CloneNode(INode* node)
{
    if (!node || node->IsRootNode() || !node->IsInScene())
        return nullptr;
    // Tracks nested past the depth limit (only an older scene holds them) are not copied into a second node that
    // every edit would refuse: nothing is made (OrvaneSDK::NodeTrackLimitRefusal tells why).
    if (!OrvaneSDK::NodeTrackLimitRefusal(node).empty())
        return nullptr;
    // The object (with its modifiers) and the controllers are cloned through one remap directory, so that what they
    // share stays shared between the clones and a reference to the node itself comes to the copy. Only new objects
    // change until the copy joins the scene: no undo records.
    DefaultRemapDir remap;
    Object* obj = nullptr;
    Control* tm = nullptr;
    Control* vis = nullptr;
    {
        OrvaneSDK::HoldSuspend suspend;
        ReferenceTarget* objFrom = node->GetObjectRefTarget();
        obj = objFrom ? dynamic_cast<Object*>(remap.CloneRef(objFrom)) : nullptr;
        Control* tmFrom = node->GetTMController();
        tm = tmFrom ? dynamic_cast<Control*>(remap.CloneRef(tmFrom)) : nullptr;
        Control* visFrom = node->GetVisController();
        vis = visFrom ? dynamic_cast<Control*>(remap.CloneRef(visFrom)) : nullptr;
        if ((objFrom && !obj) || (tmFrom && !tm) || (visFrom && !vis)) {
            // A class that cannot be copied: nothing is made, and the clones made so far go.
            for (ReferenceTarget* made : {static_cast<ReferenceTarget*>(obj), static_cast<ReferenceTarget*>(tm),
                                          static_cast<ReferenceTarget*>(vis)})
                if (made)
                    made->MaybeAutoDelete();
            return nullptr;
        }
    }
    NewNodeSetup setup;
    setup.tm = tm;
    setup.parent = node->GetParentNode();
    setup.layer = node->GetLayer();
    setup.state = [&](INode* copy) {
        if (vis)
            copy->ReplaceReference(NODE_VIS_REF, vis);
        copy->SetWireColor(node->GetWireColor());
        copy->SetObjOffsetPos(node->GetObjOffsetPos());
        copy->SetObjOffsetRot(node->GetObjOffsetRot());
        copy->SetObjOffsetScale(node->GetObjOffsetScale());
        copy->Hide(node->IsHidden());
        copy->Freeze(node->IsFrozen());
        copy->SetRenderable(node->Renderable());
        copy->SetBoneNodeOnOff(node->GetBoneNodeOnOff(), 0);
        copy->SetBoneAutoAlign(node->GetBoneAutoAlign());
        copy->SetBoneFreezeLen(node->GetBoneFreezeLen());
        copy->SetBoneScaleType(node->GetBoneScaleType());
        for (int type = INODE_LOCKPOS; type <= INODE_LOCKSCL; ++type)
            for (int axis = INODE_LOCK_X; axis <= INODE_LOCK_Z; ++axis)
                copy->SetTransformLock(type, axis, node->GetTransformLock(type, axis));
        MSTR props;
        node->GetUserPropBuffer(props);
        copy->SetUserPropBuffer(props);
        // The node's custom attributes, and the node itself mapped to its copy for the patches below.
        copy->BaseClone(node, copy, remap);
    };
    INode* copy = AddSceneNode(*this, obj, WStr(node->GetName()), setup);
    if (!copy)
        return nullptr;
    {
        OrvaneSDK::HoldSuspend suspend;
        remap.Backpatch();
    }
    copy->InvalidateTreeTM();
    return copy;
}

int Interface::DeleteNode(INode* node, BOOL redraw, BOOL overrideSlaves)
{
    if (!node || node->IsRootNode() || !node->IsInScene())
        return 0;
    ::BroadcastNotification(NOTIFY_SCENE_PRE_DELETED_NODE, node);
    if (!node->IsInScene())
        return 0;  // a listener deleted it already
    // Keep the node while we take it apart (the records keep it afterwards when holding).
    OrvaneSDK::KeepAliveRef keep(node);
    INode* parent = node->GetParentNode() ? node->GetParentNode() : d->root;
    while (node->NumberOfChildren() > 0) {
        INode* child = node->GetChildNode(0);
        if (!parent->AttachChild(child, TRUE)) {
            // A child that cannot go to the parent goes to the root.
            if (!d->root->AttachChild(child, TRUE))
                break;
        }
    }
    // The deselection is part of the deletion: the deletion's own record puts the node back into the selection,
    // and its redo deselects it again only once the step has finished, as the rest of the deletion's messages go.
    const int selectedAt = SelectionIndex(node);
    bool wasSelected = false;
    {
        OrvaneSDK::HoldSuspend suspend;
        wasSelected = SetSelected(node, false);
    }
    d->selSets.RemoveNode(node);
    d->layers.MoveNode(node, nullptr);
    LinkNode(node, nullptr, -1);
    if (theHold.Holding()) {
        // Undo brings the node back unless it was deleted for good since (the record of its unlink, next in the
        // undo, puts it under its parent, or the root when that parent is gone), where it was in the selection;
        // redo takes it out again with whatever children were given to it since, as the deletion did.
        PutRestore(
            [node, wasSelected, selectedAt] {
                if (node->IsInScene() || SceneAccess::DeletedForGood(node))
                    return;
                AddToScene(node);
                if (wasSelected && !node->Selected()) {
                    ApplySelected(node, true, selectedAt);
                    ::BroadcastNotification(NOTIFY_SELECTIONSET_CHANGED);
                }
            },
            [node, parent] { TakeOutOfScene(node, parent); }, {node, parent}, L"Delete");
    } else {
        SceneAccess::SetDeletedForGood(node);
    }
    RemoveFromScene(node);
    node->NotifyDependents(FOREVER, PART_ALL, REFMSG_TARGET_DELETED, NOTIFY_ALL, FALSE);
    node->DeleteAllRefsToMe();
    ::BroadcastNotification(NOTIFY_SCENE_POST_DELETED_NODE, node);
    if (wasSelected)
        ::BroadcastNotification(NOTIFY_SELECTIONSET_CHANGED);
    if (redraw)
        RedrawViews(d->time, REDRAW_NORMAL);
    return 1;
}

namespace {
// The order in which a set of nodes is deleted: the table's, except that a node none of whose descendants stays
// (every one of them is in the set) goes with its whole subtree at its place, children before their parents. Such
// a node then has no children left when it goes, so nothing is handed to its parent (which would move the subtree's
// matrices and tell the whole subtree below, once for every node deleted above it: a chain deleted from its top
// would cost the square of its length). A node with a descendant that stays is deleted at its own place, and hands
// its children on as DeleteNode does, so every node that stays goes through the same changes of parent, in the same
// order, as when the table is deleted node by node. Repeated entries and nodes outside the scene are left out.
std::vector<INode*> DeletionOrder(const std::vector<INode*>& nodes)
{
    std::unordered_set<INode*> doomed(nodes.begin(), nodes.end());
    // The nodes of the set with a descendant outside it: those above each node of the set with a child outside it.
    std::unordered_set<INode*> keepsSome;
    for (INode* n : nodes) {
        for (int k = 0; k < n->NumberOfChildren(); ++k) {
            if (doomed.count(n->GetChildNode(k)))
                continue;
            for (INode* p = n; p && doomed.count(p) && keepsSome.insert(p).second; p = p->GetParentNode()) {
            }
            break;
        }
    }
    std::vector<INode*> order;
    order.reserve(doomed.size());
    std::unordered_set<INode*> placed;
    std::vector<std::pair<INode*, int>> stack;  // a subtree's walk: node, next child
    for (INode* n : nodes) {
        if (placed.count(n))
            continue;
        if (keepsSome.count(n)) {
            placed.insert(n);
            order.push_back(n);
            continue;
        }
        stack.emplace_back(n, 0);
        while (!stack.empty()) {
            auto& [node, next] = stack.back();
            if (next < node->NumberOfChildren()) {
                INode* child = node->GetChildNode(next++);
                if (!placed.count(child))
                    stack.emplace_back(child, 0);
                continue;
            }
            placed.insert(node);
            order.push_back(node);
            stack.pop_back();
        }
    }
    return order;
}
}  // namespace

int Interface::DeleteNodes(INodeTab& nodes, bool keepChildTM, bool redraw, bool overrideSlaveTM)
{
    // Hold the nodes: deleting one may free another that the table still names.
    std::vector<OrvaneSDK::KeepAliveRef> keep;
    std::vector<INode*> listed;
    std::unordered_set<INode*> seen;
    for (INode* n : nodes)
        if (n && n->IsInScene() && !n->IsRootNode() && seen.insert(n).second) {
            keep.emplace_back(n);
            listed.push_back(n);
        }
    ::BroadcastNotification(NOTIFY_SEL_NODES_PRE_DELETE, &nodes);
    int count = 0;
    for (INode* n : DeletionOrder(listed))
        count += DeleteNode(n, FALSE);
    ::BroadcastNotification(NOTIFY_SEL_NODES_POST_DELETE);
    if (redraw)
        RedrawViews(d->time, REDRAW_NORMAL);
    return count;
}

INode* Interface::GetINodeByHandle(ULONG handle)
{
    auto it = d->byHandle.find(handle);
    return it != d->byHandle.end() ? it->second : nullptr;
}

INode* Interface::GetINodeByName(const MCHAR* name)
{
    if (!name)
        return nullptr;
    std::vector<INode*> stack{d->root};
    while (!stack.empty()) {
        INode* n = stack.back();
        stack.pop_back();
        if (n != d->root && std::wcscmp(n->GetName(), name) == 0)
            return n;
        for (int i = n->NumberOfChildren() - 1; i >= 0; --i)
            stack.push_back(n->GetChildNode(i));
    }
    return nullptr;
}

void Interface::MakeNameUnique(MSTR& name)
{
    if (d->names.Has(name))
        name = WStr(d->names.Unique(name));
}

void Interface::GetAllNodes(INodeTab& nodes, bool includeRoot)
{
    std::vector<INode*> stack{d->root};
    while (!stack.empty()) {
        INode* n = stack.back();
        stack.pop_back();
        if (n != d->root || includeRoot)
            nodes.Append(n);
        for (int i = n->NumberOfChildren() - 1; i >= 0; --i)
            stack.push_back(n->GetChildNode(i));
    }
}

ReferenceTarget* Interface::GetScenePointer()
{
    if (!d->scene) {
        d->scene = new SceneObject();
        d->scene->IncKeepAlive();
    }
    return d->scene;
}

bool OrvaneSDK::LeftSceneWithNode(Animatable* anim)
{
    return SceneHoldOf(anim) == SceneHold::kLeftWithNode;
}

OrvaneSDK::SceneHold OrvaneSDK::SceneHoldOf(Animatable* anim, INode** node)
{
    if (node)
        *node = nullptr;
    if (!anim || !anim->IsRefTarget() || !coreInstance)
        return SceneHold::kNothing;
    auto* target = static_cast<ReferenceTarget*>(anim);
    auto nodeHold = [node](INode* n) {
        if (n->IsRootNode())
            return SceneHold::kScene;
        if (!n->IsInScene())
            return SceneHold::kLeftWithNode;
        if (node)
            *node = n;
        return SceneHold::kScene;
    };
    if (target->SuperClassID() == BASENODE_CLASS_ID)
        return nodeHold(static_cast<INode*>(target));
    ReferenceTarget* const scene = coreInstance->GetScenePointer();
    Animatable* const tracks = coreInstance->GetTrackViewRootNode();
    std::vector<ReferenceTarget*> stack{target};
    std::unordered_set<ReferenceTarget*> seen{target};
    auto push = [&](ReferenceMaker* m) {
        if (m && m->IsRefTarget() && seen.insert(static_cast<ReferenceTarget*>(m)).second)
            stack.push_back(static_cast<ReferenceTarget*>(m));
    };
    bool outNode = false;
    while (!stack.empty()) {
        ReferenceTarget* x = stack.back();
        stack.pop_back();
        if (x == scene || x == tracks)
            return SceneHold::kScene;
        if (x->SuperClassID() == BASENODE_CLASS_ID) {
            if (nodeHold(static_cast<INode*>(x)) == SceneHold::kScene)
                return SceneHold::kScene;
            outNode = true;
            continue;
        }
        if (auto* container = dynamic_cast<ICustAttribContainer*>(x))
            push(dynamic_cast<ReferenceMaker*>(container->GetOwner()));
        const int count = x->NumDependents();
        for (int i = 0; i < count; ++i)
            if (ReferenceMaker* m = x->GetDependent(i); m && m->IsRealDependency(x))
                push(m);
    }
    return outNode ? SceneHold::kLeftWithNode : SceneHold::kNothing;
}

Animatable* Interface::CreateInstance(SClass_ID superID, Class_ID classID)
{
    return ClassDirectory::GetInstance().CreateInstance(superID, classID, FALSE);
}

// ---------------------------------------------------------------- selection
int Interface::GetSelNodeCount() { return static_cast<int>(d->selection.size()); }

INode* Interface::GetSelNode(int i)
{
    return i >= 0 && i < GetSelNodeCount() ? d->selection[static_cast<size_t>(i)] : nullptr;
}

void Interface::GetSelNodeTab(INodeTab& selectedNodes)
{
    selectedNodes.ZeroCount();
    for (INode* n : d->selection)
        selectedNodes.Append(n);
}

void Interface::SelectNode(INode* node, int clearSel)
{
    bool changed = false;
    if (clearSel) {
        const std::vector<INode*> old = d->selection;
        for (INode* n : old)
            if (n != node)
                changed |= SetSelected(n, false);
    }
    if (node && node->IsInScene() && !node->IsRootNode())
        changed |= SetSelected(node, true);
    if (changed)
        ::BroadcastNotification(NOTIFY_SELECTIONSET_CHANGED);
}

void Interface::DeSelectNode(INode* node)
{
    if (node && SetSelected(node, false))
        ::BroadcastNotification(NOTIFY_SELECTIONSET_CHANGED);
}

void Interface::SelectNodeTab(INodeTab& nodes, BOOL sel, BOOL redraw)
{
    bool changed = false;
    for (INode* n : nodes)
        if (n && n->IsInScene() && !n->IsRootNode())
            changed |= SetSelected(n, sel != FALSE);
    if (changed)
        ::BroadcastNotification(NOTIFY_SELECTIONSET_CHANGED);
    if (redraw)
        RedrawViews(d->time, REDRAW_NORMAL);
}

void Interface::ClearNodeSelection(BOOL redraw)
{
    bool changed = false;
    const std::vector<INode*> old = d->selection;
    for (INode* n : old)
        changed |= SetSelected(n, false);
    if (changed)
        ::BroadcastNotification(NOTIFY_SELECTIONSET_CHANGED);
    if (redraw)
        RedrawViews(d->time, REDRAW_NORMAL);
}

// ---------------------------------------------------------------- redraw
void Interface::RedrawViews(TimeValue t, DWORD vpFlags, ReferenceTarget* change)
{
    if (d->redrawDisabled > 0)
        return;
    for (DWORD bit = 1; bit <= REDRAW_NORMAL; bit <<= 1)
        if (vpFlags & bit)
            ++d->redrawCounts[bit];
    ++d->totalRedraws;
    if (d->redrawHook)
        d->redrawHook(t, vpFlags);
}

void Interface::ForceCompleteRedraw(BOOL doDisabled)
{
    if (d->redrawDisabled > 0 && !doDisabled)
        return;
    ++d->redrawCounts[0];
    ++d->totalRedraws;
    if (d->redrawHook)
        d->redrawHook(d->time, 0);
}

void Interface::DisableSceneRedraw() { ++d->redrawDisabled; }
void Interface::EnableSceneRedraw()
{
    if (d->redrawDisabled > 0)
        --d->redrawDisabled;
}
int Interface::IsSceneRedrawDisabled() { return d->redrawDisabled > 0 ? TRUE : FALSE; }

int Interface::RedrawCount(DWORD flag) const
{
    auto it = d->redrawCounts.find(flag);
    return it != d->redrawCounts.end() ? it->second : 0;
}
int Interface::TotalRedrawCount() const { return d->totalRedraws; }
void Interface::ResetRedrawCounts()
{
    d->redrawCounts.clear();
    d->totalRedraws = 0;
}
void Interface::SetRedrawHook(std::function<void(TimeValue, DWORD)> hook) { d->redrawHook = std::move(hook); }

// ---------------------------------------------------------------- prompts
void Interface::PushPrompt(const MCHAR* s)
{
    d->prompts.emplace_back(s ? s : L"");
    d->promptHistory.emplace_back(d->prompts.back());
}

void Interface::PopPrompt()
{
    if (!d->prompts.empty())
        d->prompts.pop_back();
}

void Interface::ReplacePrompt(const MCHAR* s)
{
    if (d->prompts.empty())
        d->prompts.emplace_back();
    d->prompts.back() = WStr(s ? s : L"");
    d->promptHistory.emplace_back(d->prompts.back());
}

void Interface::DisplayTempPrompt(const MCHAR* s, int msec)
{
    d->tempPrompt = WStr(s ? s : L"");
    d->tempPromptOn = true;
    d->promptHistory.emplace_back(d->tempPrompt);
}

void Interface::RemoveTempPrompt()
{
    d->tempPromptOn = false;
    d->tempPrompt.clear();
}

MSTR Interface::GetPrompt() const
{
    if (d->tempPromptOn)
        return d->tempPrompt;
    return d->prompts.empty() ? MSTR() : d->prompts.back();
}
int Interface::NumPrompts() const { return static_cast<int>(d->prompts.size()); }
const std::vector<MSTR>& Interface::PromptHistory() const { return d->promptHistory; }

// ---------------------------------------------------------------- modes
int Interface::GetRefCoordSys() { return d->refCoordSys; }
void Interface::SetRefCoordSys(int coordSys)
{
    if (coordSys < COORDS_HYBRID || coordSys > COORDS_WORKINGPIVOT || coordSys == d->refCoordSys)
        return;
    d->refCoordSys = coordSys;
    ::BroadcastNotification(NOTIFY_SPACEMODE_CHANGE);
}
int Interface::GetPivotMode() { return d->pivotMode; }
void Interface::SetPivotMode(int pivMode)
{
    if (pivMode >= PIV_NONE && pivMode <= PIV_HIERARCHY_ONLY)
        d->pivotMode = pivMode;
}
int Interface::GetSubObjectLevel() { return d->subObjectLevel; }
void Interface::SetSubObjectLevel(int level, BOOL force)
{
    if (level < 0 || (level == d->subObjectLevel && !force))
        return;
    d->subObjectLevel = level;
    if (auto* obj = d->editObject) {
        XFormModes modes;
        obj->ActivateSubobjSel(level, modes);
    }
}
int Interface::GetCommandPanelTaskMode() { return d->taskMode; }
void Interface::SetCommandPanelTaskMode(int mode)
{
    if (mode >= TASK_MODE_CREATE && mode <= TASK_MODE_UTILITY)
        d->taskMode = mode;
}
BaseObject* Interface::GetCurEditObject() { return d->editObject; }
void Interface::SetCurEditObject(BaseObject* obj)
{
    if (obj == d->editObject)
        return;
    ::BroadcastNotification(NOTIFY_PRE_EDIT_OBJ_CHANGE);
    d->editObject = obj;
    d->subObjectLevel = 0;
    ::BroadcastNotification(NOTIFY_POST_EDIT_OBJ_CHANGE);
}
void Interface::SuspendEditing(DWORD whichPanels, BOOL alwaysSuspend)
{
    for (DWORD bit = 1; bit && bit <= whichPanels; bit <<= 1)
        if (whichPanels & bit)
            ++d->editingSuspended[bit];
}
void Interface::ResumeEditing(DWORD whichPanels, BOOL alwaysSuspend)
{
    for (DWORD bit = 1; bit && bit <= whichPanels; bit <<= 1)
        if ((whichPanels & bit) && d->editingSuspended[bit] > 0)
            --d->editingSuspended[bit];
}
BOOL Interface::IsEditingSuspended(DWORD whichPanels)
{
    for (DWORD bit = 1; bit && bit <= whichPanels; bit <<= 1)
        if ((whichPanels & bit) && d->editingSuspended[bit] > 0)
            return TRUE;
    return FALSE;
}

void Interface::SetCommandMode(CommandMode* m)
{
    if (!m)
        return;
    if (!d->commandStack.empty()) {
        CommandMode* old = d->commandStack.back();
        if (old == m)
            return;
        d->commandStack.back() = m;
        old->ExitMode();
    } else {
        d->commandStack.push_back(m);
    }
    m->EnterMode();
}

void Interface::PushCommandMode(CommandMode* m)
{
    if (!m)
        return;
    if (!d->commandStack.empty())
        d->commandStack.back()->ExitMode();
    d->commandStack.push_back(m);
    m->EnterMode();
}

void Interface::PopCommandMode()
{
    if (d->commandStack.empty())
        return;
    CommandMode* old = d->commandStack.back();
    d->commandStack.pop_back();
    old->ExitMode();
    if (!d->commandStack.empty())
        d->commandStack.back()->EnterMode();
}

CommandMode* Interface::GetCommandMode() { return d->commandStack.empty() ? nullptr : d->commandStack.back(); }
int Interface::GetCommandStackSize() { return static_cast<int>(d->commandStack.size()); }
CommandMode* Interface::GetCommandStackEntry(int entry)
{
    // Entry 0 is the mode in force.
    const int n = GetCommandStackSize();
    return entry >= 0 && entry < n ? d->commandStack[static_cast<size_t>(n - 1 - entry)] : nullptr;
}

void Interface::DeleteMode(CommandMode* m)
{
    if (!m)
        return;
    const bool current = GetCommandMode() == m;
    d->commandStack.erase(std::remove(d->commandStack.begin(), d->commandStack.end(), m), d->commandStack.end());
    if (current) {
        m->ExitMode();
        if (!d->commandStack.empty())
            d->commandStack.back()->EnterMode();
    }
}

void Interface::SetPickMode(PickModeCallback* p)
{
    PickModeCallback* old = d->pickMode;
    if (old == p)
        return;
    d->pickMode = nullptr;
    if (old)
        old->ExitMode(GetCOREObjParam());
    d->pickMode = p;
    if (p)
        p->EnterMode(GetCOREObjParam());
}

void Interface::ClearPickMode() { SetPickMode(nullptr); }
PickModeCallback* Interface::GetCurPickMode() { return d->pickMode; }

INode* Interface::PickNode(HWND hWnd, IPoint2 pt, PickNodeCallback* filt)
{
    return GetViewExp(hWnd).PickNode(pt, filt);
}

int Interface::SubObHitTest(TimeValue t, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt)
{
    return d->subObHitTester ? d->subObHitTester(t, type, crossing, flags, p, vpt) : 0;
}
void Interface::SetSubObHitTester(SubObHitTester tester) { d->subObHitTester = std::move(tester); }

// ---------------------------------------------------------------- viewports
ViewExp& Interface::GetActiveViewExp()
{
    if (d->activeView)
        return *d->activeView;
    if (!d->ownView) {
        d->ownView = std::make_unique<ViewExp>(VIEW_PERSP_USER, 640, 480);
        OrvaneSDK::InstallSceneHooks(*d->ownView);
    }
    return *d->ownView;
}

ViewExp& Interface::GetViewExp(HWND hWnd)
{
    if (hWnd)
        if (ViewExp* v = ViewExp::FromHWnd(hWnd))
            return *v;
    return GetActiveViewExp();
}

void Interface::SetActiveViewExp(ViewExp* vpt)
{
    d->activeView = vpt;
    if (vpt && !vpt->HasNodeHitTester())
        OrvaneSDK::InstallSceneHooks(*vpt);
}

// ---------------------------------------------------------------- host application
HWND Interface::GetOrvaneHWnd() { return static_cast<HWND>(d->mainWindow); }
QWidget* Interface::GetMainWindow() { return d->mainWindow; }
void Interface::SetMainWindow(QWidget* w) { d->mainWindow = w; }
float Interface::GetUIScaleFactor(int) { return d->uiScale; }
void Interface::SetUIScaleFactor(float f)
{
    if (f > 0.0f && std::isfinite(f))
        d->uiScale = f;
}
void Interface::RegisterDlgWnd(HWND hDlg)
{
    if (hDlg && std::find(d->dlgWnds.begin(), d->dlgWnds.end(), hDlg) == d->dlgWnds.end())
        d->dlgWnds.push_back(hDlg);
}
int Interface::UnRegisterDlgWnd(HWND hDlg)
{
    auto it = std::find(d->dlgWnds.begin(), d->dlgWnds.end(), hDlg);
    if (it == d->dlgWnds.end())
        return FALSE;
    d->dlgWnds.erase(it);
    return TRUE;
}
int Interface::NumRegisteredDlgWnds() const { return static_cast<int>(d->dlgWnds.size()); }

const MCHAR* Interface::GetDir(int which)
{
    if (which < 0 || which >= APP_NUM_DIRS) {
        d->dirBuffer.clear();
        return d->dirBuffer.c_str();
    }
    if (!d->dirs[static_cast<size_t>(which)].empty())
        return d->dirs[static_cast<size_t>(which)].c_str();
    if (which == APP_USER_SETTINGS_DIR) {
        d->dirBuffer = WStr(OrvaneSDK::Profile::HostIniDirectory());
        return d->dirBuffer.c_str();
    }
    const wchar_t* sub = DirName(which);
    d->dirBuffer = WStr(sub ? JoinPath(d->home, sub) : std::wstring());
    return d->dirBuffer.c_str();
}

void Interface::SetDir(int which, const MSTR& dir)
{
    if (which < 0 || which >= APP_NUM_DIRS)
        return;
    d->dirs[static_cast<size_t>(which)] = dir;
    if (which == APP_USER_SETTINGS_DIR)
        OrvaneSDK::Profile::SetHostIniDirectory(dir);
}

void Interface::SetHomeDir(const MSTR& home)
{
    d->home = home.empty() ? WStr(DefaultHome()) : home;
    for (WStr& s : d->dirs)
        s.clear();
    // The ini file lives in the home folder itself, as it does by default.
    OrvaneSDK::Profile::SetHostIniDirectory(home.empty() ? std::wstring() : std::wstring(home));
}

const MCHAR* Interface::GetOrvaneIniFile()
{
    d->iniBuffer = WStr(OrvaneSDK::Profile::HostIniPath());
    return d->iniBuffer.c_str();
}

int Interface::GetSystemSetting(int id)
{
    switch (id) {
        case SYSSET_CLEAR_UNDO:
            theHold.ClearUndoBuffer();
            OrvaneSDK::FlushDeferredDeletions();
            return 0;
        case SYSSET_UNDO_ENABLED: return TRUE;
        default: return 0;
    }
}

BOOL Interface::GetQuietMode() { return d->quiet ? TRUE : FALSE; }
void Interface::SetQuietMode(BOOL onOff) { d->quiet = onOff != FALSE; }
MacroRecorder* Interface::GetMacroRecorder() { return &d->macro; }
BOOL Interface::GetKeyReferenceSwitch() { return d->keyReference ? TRUE : FALSE; }
void Interface::SetKeyReferenceSwitch(BOOL onOff) { d->keyReference = onOff != FALSE; }
ITrackBar* Interface::GetTrackBar() { return &d->trackBar; }
ITrackViewNode* Interface::GetTrackViewRootNode() { return d->trackViewRoot; }
ILayerManager* Interface::GetLayerManager() { return &d->layers; }
IColorManager* Interface::GetColorManager() { return &d->colors; }
IGammaMgr* Interface::GetGammaManager() { return &d->gamma; }

// ---------------------------------------------------------------- progress
BOOL Interface::ProgressStart(const MCHAR* title, BOOL dispBar, ProgressFn fn, void* arg)
{
    ::BroadcastNotification(NOTIFY_PRE_PROGRESS);
    d->progressOn = true;
    d->progressPct = 0;
    d->progressTitle = WStr(title ? title : L"");
    d->cancel = false;
    if (fn) {
        fn(arg);
        ProgressEnd();
    }
    return TRUE;
}

void Interface::ProgressUpdate(int pct, BOOL showPct, const MCHAR* title)
{
    if (!d->progressOn)
        return;
    d->progressPct = std::clamp(pct, 0, 100);
    if (title)
        d->progressTitle = WStr(title);
}

void Interface::ProgressEnd()
{
    if (!d->progressOn)
        return;
    d->progressOn = false;
    ::BroadcastNotification(NOTIFY_POST_PROGRESS);
}

BOOL Interface::GetCancel() { return d->cancel ? TRUE : FALSE; }
void Interface::SetCancel(BOOL sw) { d->cancel = sw != FALSE; }
bool Interface::ProgressActive() const { return d->progressOn; }
int Interface::ProgressPercent() const { return d->progressPct; }
MSTR Interface::ProgressTitle() const { return d->progressTitle; }

// ---------------------------------------------------------------- undo
BOOL Interface::Undo()
{
    const WStr label = theHold.UndoLabel();
    if (!theHold.Undo())
        return FALSE;
    OrvaneSDK::FlushDeferredDeletions();
    ::BroadcastNotification(NOTIFY_SCENE_UNDO, const_cast<MCHAR*>(label.c_str()));
    RedrawViews(d->time, REDRAW_NORMAL);
    return TRUE;
}

BOOL Interface::Redo()
{
    const WStr label = theHold.RedoLabel();
    if (!theHold.Redo())
        return FALSE;
    OrvaneSDK::FlushDeferredDeletions();
    ::BroadcastNotification(NOTIFY_SCENE_REDO, const_cast<MCHAR*>(label.c_str()));
    RedrawViews(d->time, REDRAW_NORMAL);
    return TRUE;
}

// ---------------------------------------------------------------- reset
void Interface::ResetScene()
{
    ::BroadcastNotification(NOTIFY_SYSTEM_PRE_RESET);
    // Open holds belong to the old scene and are cancelled; a suspension belongs to whoever made it (a script's
    // "undo off" block, a HoldSuspend) and lasts until it ends, so the reset keeps it.
    int suspended = 0;
    for (; theHold.IsSuspended(); ++suspended)
        theHold.Resume();
    theHold.Reset();
    for (int i = 0; i < suspended; ++i)
        theHold.Suspend();
    theHold.ClearUndoBuffer();
    ClearPickMode();
    while (!d->commandStack.empty())
        PopCommandMode();
    d->editObject = nullptr;
    TearDownScene();
    LetGoOfNodesLeftHeld();
    d->layers.Reset();
    d->selSets.sets.clear();
    d->trackViewRoot->Clear();
    d->curFile.clear();
    d->time = 0;
    d->fps = 30;
    d->range = Interval(0, 100 * GetTicksPerFrame());
    ::AnimateOff();
    while (AnimateSuspended())
        ::ResumeAnimate();
    d->redrawDisabled = 0;
    ResetRedrawCounts();
    d->prompts.clear();
    d->promptHistory.clear();
    d->tempPromptOn = false;
    d->refCoordSys = COORDS_HYBRID;
    d->pivotMode = PIV_NONE;
    d->subObjectLevel = 0;
    d->taskMode = TASK_MODE_CREATE;
    d->editingSuspended.clear();
    d->quiet = false;
    d->macro.Enable();
    d->progressOn = false;
    d->cancel = false;
    OrvaneSDK::FlushDeferredDeletions();
    ::BroadcastNotification(NOTIFY_SYSTEM_POST_RESET);
}

const MCHAR* Interface::GetCurFilePath() { return d->curFile.c_str(); }

int Interface::ImportFromFile(const MCHAR* name, BOOL suppressPrompts, Class_ID* importerID)
{
    if (!name)
        return FALSE;
    ::BroadcastNotification(NOTIFY_PRE_IMPORT, const_cast<MCHAR*>(name));
    bool ok = false;
    if (d->importer) {
        ok = d->importer(name, suppressPrompts, importerID);
    } else {
        // Without an importer of the host program's, motion files are read by the host's own importer.
        INodeTab created;
        ok = OrvaneSDK::ImportMotionFile(name, created);
    }
    ::BroadcastNotification(ok ? NOTIFY_POST_IMPORT : NOTIFY_IMPORT_FAILED, const_cast<MCHAR*>(name));
    return ok ? TRUE : FALSE;
}

void Interface::SetImporter(Importer importer) { d->importer = std::move(importer); }

// ---------------------------------------------------------------- rollups
void Interface::AddRollupPage(QWidget& page, const MCHAR* title, DWORD flags, int category)
{
    (d->rollupHost ? d->rollupHost : &d->defaultRollups)->AddRollupPage(page, title, flags, category);
}
void Interface::DeleteRollupPage(QWidget& page)
{
    (d->rollupHost ? d->rollupHost : &d->defaultRollups)->DeleteRollupPage(page);
}
void Interface::SetRollupHost(RollupHost* host) { d->rollupHost = host; }
int Interface::NumRollupPages() const { return static_cast<int>(d->defaultRollups.pages.size()); }
QWidget* Interface::GetRollupPage(int i) const
{
    return i >= 0 && i < NumRollupPages() ? d->defaultRollups.pages[static_cast<size_t>(i)] : nullptr;
}

namespace OrvaneSDK::SceneImpl {
void DefaultRollupHost::AddRollupPage(QWidget& page, const MCHAR*, DWORD, int)
{
    if (std::find(pages.begin(), pages.end(), &page) == pages.end())
        pages.push_back(&page);
}
void DefaultRollupHost::DeleteRollupPage(QWidget& page)
{
    pages.erase(std::remove(pages.begin(), pages.end(), &page), pages.end());
}
}  // namespace OrvaneSDK::SceneImpl

// ---------------------------------------------------------------- interfaces
BaseInterface* Interface::GetInterface(Interface_ID id)
{
    if (id == TRACKBAR_FILTER_MANAGER_INTERFACE)
        return &d->trackBar.filters;
    return nullptr;
}

// ---------------------------------------------------------------- the registry of scene nodes
namespace OrvaneSDK::SceneImpl {

ULONG NewHandle()
{
    CoreState& s = Core();
    while (s.byHandle.count(s.nextHandle) || s.nextHandle == INVALID_NODE_HANDLE)
        ++s.nextHandle;
    return s.nextHandle++;
}

void ReserveHandle(ULONG h)
{
    CoreState& s = Core();
    if (h >= s.nextHandle)
        s.nextHandle = h + 1;
}

// ---- the name index
namespace {

std::wstring Numbered(const std::wstring& base, unsigned long n)
{
    wchar_t buf[32];
    std::swprintf(buf, 32, L"%03lu", n);
    return base + buf;
}

// Splits a name into its base and the number MakeNameUnique would have given it; false when the name is not one
// such numbered name (no digits, or digits written otherwise, as "Bone7" or "Bone0007").
bool SplitNumbered(const std::wstring& name, std::wstring& base, unsigned long& n)
{
    size_t end = name.size();
    while (end > 0 && std::iswdigit(name[end - 1]))
        --end;
    const size_t digits = name.size() - end;
    if (digits == 0 || digits > 9)
        return false;
    n = 0;
    for (size_t i = end; i < name.size(); ++i)
        n = n * 10 + static_cast<unsigned long>(name[i] - L'0');
    base = name.substr(0, end);
    return n > 0 && Numbered(base, n) == name;
}

}  // namespace

void NodeNameIndex::Add(const std::wstring& name) { ++counts[name]; }

void NodeNameIndex::Remove(const std::wstring& name)
{
    auto it = counts.find(name);
    if (it == counts.end())
        return;
    if (--it->second > 0)
        return;
    counts.erase(it);
    std::wstring base;
    unsigned long n = 0;
    if (SplitNumbered(name, base, n)) {
        auto f = firstFree.find(base);
        if (f != firstFree.end() && n < f->second)
            f->second = n;
    }
}

void NodeNameIndex::Clear()
{
    counts.clear();
    firstFree.clear();
}

std::wstring NodeNameIndex::Unique(const std::wstring& name)
{
    if (!Has(name))
        return name;
    size_t end = name.size();
    while (end > 0 && std::iswdigit(name[end - 1]))
        --end;
    const std::wstring base = name.substr(0, end);
    unsigned long& n = firstFree.try_emplace(base, 1ul).first->second;
    for (;; ++n) {
        std::wstring candidate = Numbered(base, n);
        if (!Has(candidate))
            return candidate;
    }
}

// ---- names of nodes taken out by an undo or redo
// The name the scene knew a node by, for nodes an undo or redo renamed and then took out of the scene in the same
// step (the undo of a creation puts back the name the node was made with before it takes the node out): the name it
// had when the step began. Kept with a life token, until the node comes back or the scene is reset.
struct KnownName {
    std::shared_ptr<ReferenceMaker*> token;
    WStr name;
};
std::unordered_map<INode*, KnownName>& KnownNames()
{
    static std::unordered_map<INode*, KnownName> names;
    return names;
}
std::unordered_map<INode*, KnownName>& NamesBeforeStep()
{
    static std::unordered_map<INode*, KnownName> names;
    return names;
}

void NoteRename(INode* node, const WStr& oldName, const WStr& newName)
{
    CoreState& s = Core();
    if (!node || !node->IsInScene() || node == s.root)
        return;
    s.names.Remove(oldName);
    s.names.Add(newName);
    if (!theHold.RestoreOrRedoing())
        return;
    auto& before = NamesBeforeStep();
    if (before.empty())
        OrvaneSDK::AfterStep([] {
            for (auto& [n, known] : NamesBeforeStep())
                if (*known.token == n && !n->IsInScene())
                    KnownNames()[n] = std::move(known);
            NamesBeforeStep().clear();
        });
    before.emplace(node, KnownName{node->LifeToken(), oldName});
}

void AddToScene(INode* node)
{
    if (!node || node->IsInScene())
        return;
    CoreState& s = Core();
    if (node->GetHandle() == INVALID_NODE_HANDLE || s.byHandle.count(node->GetHandle()))
        SceneAccess::SetHandle(node, NewHandle());
    s.byHandle[node->GetHandle()] = node;
    if (node != s.root)
        s.names.Add(SceneAccess::Name(node));
    KnownNames().erase(node);
    SceneAccess::SetInScene(node, true);
    node->ClearAFlag(A_IS_DELETED);
    node->IncKeepAlive();
    // A node that comes (back) into the scene brings what it holds: holders among them let go of nodes still out.
    if (!s.leftHeld.empty())
        for (int i = 0; i < node->NumRefs(); ++i)
            if (ReferenceTarget* t = node->GetReference(i))
                OrvaneSDK::NoteReferenceMade(node, t);
}

void RemoveFromScene(INode* node)
{
    if (!node || !node->IsInScene())
        return;
    CoreState& s = Core();
    auto it = s.byHandle.find(node->GetHandle());
    if (it != s.byHandle.end() && it->second == node) {
        s.byHandle.erase(it);
        if (node != s.root)
            s.names.Remove(SceneAccess::Name(node));
    }
    SceneAccess::SetInScene(node, false);
    node->SetAFlag(A_IS_DELETED);
    node->DecKeepAlive();
}

bool LinkNode(INode* child, INode* parent, int index)
{
    INode* old = child->GetParentNode();
    if (old == parent)
        return true;
    {
        // The record below restores the parent link with the lists, from where the child is when it runs.
        OrvaneSDK::HoldSuspend suspend;
        if (child->ReplaceReference(NODE_PARENT_REF, parent, FALSE) != REF_SUCCEED)
            return false;
    }
    int oldIndex = -1;
    if (old) {
        auto& v = SceneAccess::Children(old);
        auto it = std::find(v.begin(), v.end(), child);
        if (it != v.end()) {
            oldIndex = static_cast<int>(it - v.begin());
            v.erase(it);
        }
    }
    int newIndex = -1;
    if (parent) {
        auto& v = SceneAccess::Children(parent);
        newIndex = index < 0 || index > static_cast<int>(v.size()) ? static_cast<int>(v.size()) : index;
        v.insert(v.begin() + newIndex, child);
    }
    PutRestore([=] { RestoreLink(child, old, oldIndex); }, [=] { RestoreLink(child, parent, newIndex); },
               {child, old, parent}, L"Link");
    return true;
}

void RestoreLink(INode* child, INode* to, int index)
{
    CoreState& s = Core();
    if (child == s.root || !child->IsInScene())
        return;
    INode* from = child->GetParentNode();
    // A parent that left the scene, or one below the child now: the child stays where it is, or goes to the root.
    if (to && (!Live(to) || to->IsAncestorOrSelf(child))) {
        if (Live(from))
            return;
        to = s.root;
    }
    if (to == from)
        return;
    if (child->ReplaceReference(NODE_PARENT_REF, to, FALSE) != REF_SUCCEED) {
        if (Live(from) || to == s.root || child->ReplaceReference(NODE_PARENT_REF, s.root, FALSE) != REF_SUCCEED)
            return;
        to = s.root;
    }
    MoveInLists(child, from, to, index);
    child->InvalidateTreeTM();
    OrvaneSDK::SendRestoredChange(child);
}

void ApplySelected(INode* node, bool on, int at)
{
    CoreState& s = Core();
    auto& sel = s.selection;
    on = on && node->IsInScene();  // a record never selects a node that has left the scene since
    sel.erase(std::remove(sel.begin(), sel.end(), node), sel.end());
    if (on)
        sel.insert(sel.begin() + std::clamp(at, 0, static_cast<int>(sel.size())), node);
    SceneAccess::SetSelectedFlag(node, on);
    node->NotifyDependents(FOREVER, PART_DISPLAY, REFMSG_TARGET_SELECTIONCHANGE);
}

int SelectionIndex(INode* node)
{
    auto& sel = Core().selection;
    return static_cast<int>(std::find(sel.begin(), sel.end(), node) - sel.begin());
}

bool SetSelected(INode* node, bool on)
{
    if (!node || (node->Selected() != FALSE) == on)
        return false;
    const int at = on ? static_cast<int>(Core().selection.size()) : SelectionIndex(node);
    PutRestore(
        [=] {
            ApplySelected(node, !on, at);
            ::BroadcastNotification(NOTIFY_SELECTIONSET_CHANGED);
        },
        [=] {
            ApplySelected(node, on, at);
            ::BroadcastNotification(NOTIFY_SELECTIONSET_CHANGED);
        },
        {node}, L"Select");
    ApplySelected(node, on, at);
    return true;
}

void TearDownScene()
{
    CoreState& s = Core();
    OrvaneSDK::HoldSuspend suspend;
    for (INode* n : s.selection)
        SceneAccess::SetSelectedFlag(n, false);
    s.selection.clear();
    INodeTab all;
    GetCOREInterface()->GetAllNodes(all, false);
    // Children first, so that every parent still exists while its children go; each node once, whatever the lists
    // say.
    std::unordered_set<INode*> gone;
    gone.reserve(static_cast<size_t>(all.Count()));
    for (int i = all.Count() - 1; i >= 0; --i) {
        INode* n = all[i];
        if (!gone.insert(n).second)
            continue;
        OrvaneSDK::KeepAliveRef keep(n);
        SceneAccess::SetLayer(n, nullptr);
        LinkNode(n, nullptr, -1);
        RemoveFromScene(n);
        n->NotifyDependents(FOREVER, PART_ALL, REFMSG_TARGET_DELETED, NOTIFY_ALL, FALSE);
        n->DeleteAllRefsToMe();
        n->DeleteAllRefsFromMe();
    }
    SceneAccess::Children(s.root).clear();
    // A node out of the scene that outlives it (kept by a holder, a record or a script) keeps the name it was known by.
    std::erase_if(KnownNames(), [](const auto& e) { return *e.second.token != e.first || e.first->IsInScene(); });
    s.byHandle.clear();
    s.names.Clear();
    s.byHandle[s.root->GetHandle()] = s.root;
    s.nextHandle = s.root->GetHandle() + 1;
    for (auto& l : s.layers.all)
        l->nodes.clear();
}

}  // namespace OrvaneSDK::SceneImpl

void OrvaneSDK::BeforeRestore(std::vector<std::unique_ptr<RestoreObj>>& records, size_t from)
{
    ChildrenHandedInStep().clear();
    for (size_t i = from; i < records.size(); ++i)
        if (auto* creation = dynamic_cast<CreationRestore*>(records[i].get()))
            creation->BeforeUndo();
}

void OrvaneSDK::BeforeRedo(std::vector<std::unique_ptr<RestoreObj>>& records)
{
    for (auto& r : records)
        if (auto* creation = dynamic_cast<CreationRestore*>(r.get()))
            creation->BeforeRedo();
}

void OrvaneSDK::AfterStep(std::function<void()> fn)
{
    if (!fn)
        return;
    if (!theHold.RestoreOrRedoing()) {
        fn();
        return;
    }
    OrvaneSDK::SceneImpl::Core().afterStep.push_back(std::move(fn));
}

namespace {

// Whether a node that left the scene by an undo or redo is still out of it and held by something.
bool StillLeftHeld(const std::shared_ptr<ReferenceMaker*>& token)
{
    auto* n = static_cast<INode*>(static_cast<ReferenceTarget*>(*token));
    return n && !n->IsInScene() && !n->IsRootNode() && !OrvaneSDK::DeletedForGood(n) && n->NumDependents() > 0;
}

// The nodes out of the scene (but the root) that t is or reaches through references, indirect references and
// custom-attribute containers, not passing through nodes.
std::vector<INode*> NodesOutOfSceneReached(ReferenceTarget* t)
{
    std::vector<INode*> out;
    std::unordered_set<ReferenceTarget*> seen{t};
    std::vector<ReferenceTarget*> stack{t};
    auto visit = [&](ReferenceTarget* r) {
        if (r && seen.insert(r).second)
            stack.push_back(r);
    };
    while (!stack.empty()) {
        ReferenceTarget* x = stack.back();
        stack.pop_back();
        if (x->SuperClassID() == BASENODE_CLASS_ID) {
            auto* n = static_cast<INode*>(x);
            if (!n->IsInScene() && !n->IsRootNode())
                out.push_back(n);
            continue;
        }
        const int refs = x->NumRefs();
        for (int i = 0; i < refs; ++i)
            visit(x->GetReference(i));
        if (auto* im = static_cast<IIndirectReferenceMaker*>(x->GetInterface(INDIRECT_REFERENCE_MAKER_INTERFACE))) {
            const int m = im->NumIndirectRefs();
            for (int i = 0; i < m; ++i)
                visit(im->GetIndirectReference(i));
        }
        visit(x->GetCustAttribContainer());
    }
    return out;
}

}  // namespace

void OrvaneSDK::NoteReferenceMade(ReferenceMaker* m, ReferenceTarget* t)
{
    // Nothing to look at without a core (the kernel alone, in its tests), nor while no node left held.
    if (!coreInstance || coreInstance->state().leftHeld.empty() || !m || !t)
        return;
    // Holders letting go of a node below make references of their own: those are not looked at again.
    static bool letting = false;
    if (letting)
        return;
    // Only what may reach such a node is looked at, and only those nodes are looked for: a node not yet put into the
    // scene (one being made) is none of them.
    auto& carriers = coreInstance->state().leftHeldCarriers;
    if (!carriers.count(t))
        return;
    std::vector<INode*> out = NodesOutOfSceneReached(t);
    const auto& held = coreInstance->state().leftHeld;
    out.erase(std::remove_if(out.begin(), out.end(),
                             [&held](INode* n) {
                                 return std::none_of(held.begin(), held.end(),
                                                     [n](const auto& token) { return *token == n; });
                             }),
              out.end());
    if (out.empty())
        return;
    // m reaches them now, and so does what reaches m.
    AddCarriers(m);
    letting = true;
    for (INode* n : out)
        AfterStep([token = n->LifeToken()] {
            auto* node = static_cast<INode*>(static_cast<ReferenceTarget*>(*token));
            if (!node || node->IsInScene() || node->IsRootNode() || DeletedForGood(node))
                return;
            OrvaneSDK::KeepAliveRef keep(node);
            DropReferencesTo(node, LetsGoOfLeavingNode);
        });
    letting = false;
}

void OrvaneSDK::RunAfterStep()
{
    ChildrenHandedInStep().clear();
    // Nothing to run without a core (the kernel alone, in its tests): none is made for it.
    if (!coreInstance)
        return;
    auto& held = coreInstance->state().leftHeld;
    const size_t had = held.size();
    held.erase(std::remove_if(held.begin(), held.end(), [](const auto& token) { return !StillLeftHeld(token); }),
               held.end());
    if (held.size() != had) {
        coreInstance->state().leftHeldCarriers.clear();
        for (const auto& token : held)
            AddLeftHeldCarriers(static_cast<INode*>(static_cast<ReferenceTarget*>(*token)));
    }
    if (coreInstance->state().afterStep.empty())
        return;
    // Taken off first: the step is over, so a call queues nothing (it runs at once), and a listener that starts
    // another step finds an empty queue.
    std::vector<std::function<void()>> calls;
    calls.swap(coreInstance->state().afterStep);
    OrvaneSDK::HoldSuspend suspend;
    for (auto& fn : calls)
        fn();
}

WStr OrvaneSDK::NameInScene(INode* node)
{
    if (!node)
        return WStr();
    auto& known = OrvaneSDK::SceneImpl::KnownNames();
    if (!node->IsInScene())
        if (auto it = known.find(node); it != known.end() && *it->second.token == node)
            return it->second.name;
    return WStr(node->GetName());
}
