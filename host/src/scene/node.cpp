// Scene nodes: references, hierarchy, transform evaluation and caching, display state, bones, locks, user
// properties and their scene-file chunks.
#include "scene_internal.h"

#include <orvane/classdir.h>
#include <orvane/iosave.h>
#include <orvane/nodetmkeeper.h>
#include <orvane/object.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

using namespace OrvaneSDK::SceneImpl;

namespace {

// The keeper of world matrices over many times (nodetmkeeper.h), installed by a long operation.
INodeTMKeeper* tmKeeper = nullptr;

// Tells the keeper (if any) that n's transform may have changed.
inline void DroppedFromKeeper(INode* n)
{
    if (tmKeeper)
        tmKeeper->Dropped(n);
}

// Chunks of a node's own data.
constexpr USHORT kNameChunk = 0x0100;
constexpr USHORT kStateChunk = 0x0110;
constexpr USHORT kOffsetChunk = 0x0120;
constexpr USHORT kUserPropChunk = 0x0130;

// Bits of the saved state word.
constexpr DWORD kFlagRoot = 1u << 0;
constexpr DWORD kFlagHidden = 1u << 1;
constexpr DWORD kFlagFrozen = 1u << 2;
constexpr DWORD kFlagRenderable = 1u << 3;
constexpr DWORD kFlagBoneOn = 1u << 4;
constexpr DWORD kFlagBoneAutoAlign = 1u << 5;
constexpr DWORD kFlagBoneFreezeLen = 1u << 6;

// How many node evaluations are under way, each inside the one before (a controller asking for another node's
// transform while its own node's is being made). Past kNestingBeforeWalk a node about to be evaluated makes the
// nodes it is made of first (SceneAccess::MakeDependenciesFirst), so that a chain of any length costs no more stack
// than that many levels; below it nothing is walked, and a rig whose nodes ask for a few others pays nothing.
int evalNesting = 0;
constexpr int kNestingBeforeWalk = 16;

struct NestingScope {
    NestingScope() { ++evalNesting; }
    ~NestingScope() { --evalNesting; }
    NestingScope(const NestingScope&) = delete;
    NestingScope& operator=(const NestingScope&) = delete;
};

// Appends to out the nodes n's matrix is made of: its parent (not the root) and every node its transform controller
// reaches through real references without passing through another node (the targets of constraints, also those of
// sub-controllers, lists and parameter blocks). Weak references are not followed: what a controller reads through
// one (a connection's source) is evaluated when asked. through and seen are scratch space.
void CollectInputs(INode* n, std::vector<INode*>& out, std::vector<ReferenceTarget*>& through,
                   std::unordered_set<ReferenceTarget*>& seen)
{
    INode* const parent = n->GetParentNode();
    if (parent && !parent->IsRootNode())
        out.push_back(parent);
    Control* const c = n->GetTMController();
    if (!c)
        return;
    through.clear();
    seen.clear();
    through.push_back(c);
    seen.insert(c);
    while (!through.empty()) {
        ReferenceTarget* const m = through.back();
        through.pop_back();
        const int count = m->NumRefs();
        for (int i = 0; i < count; ++i) {
            ReferenceTarget* const r = m->GetReference(i);
            if (!r || r == n || !m->IsRealDependency(r))
                continue;
            if (auto* target = dynamic_cast<INode*>(r)) {
                out.push_back(target);
            } else if (seen.insert(r).second) {
                through.push_back(r);
            }
        }
    }
}

struct EvalGuard {
    explicit EvalGuard(bool& f) : flag(f) { flag = true; }
    ~EvalGuard() { flag = false; }
    bool& flag;
};

ReferenceTarget* AsTarget(Object* o) { return o; }
Object* AsObject(ReferenceTarget* t) { return dynamic_cast<Object*>(t); }

TimeValue CurrentTime() { return GetCOREInterface()->GetTime(); }

// "key = value" lines of a user-property buffer.
std::vector<std::pair<std::wstring, std::wstring>> ParseProps(const std::wstring& buf)
{
    std::vector<std::pair<std::wstring, std::wstring>> out;
    std::wistringstream in(buf);
    std::wstring line;
    auto trim = [](std::wstring s) {
        const auto b = s.find_first_not_of(L" \t\r");
        if (b == std::wstring::npos)
            return std::wstring();
        const auto e = s.find_last_not_of(L" \t\r");
        return s.substr(b, e - b + 1);
    };
    while (std::getline(in, line)) {
        const auto eq = line.find(L'=');
        if (eq == std::wstring::npos)
            continue;
        out.emplace_back(trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
    }
    return out;
}

bool SameKey(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(a[i]) != std::towlower(b[i]))
            return false;
    return true;
}

}  // namespace

// ---------------------------------------------------------------- INodeTab
int INodeTab::AppendNode(INode* node, bool allowDups)
{
    if (!allowDups) {
        const int i = Find(node);
        if (i >= 0)
            return i;
    }
    return Append(node);
}

void INodeTab::DisposeTemporary() { RemoveValue(nullptr); }

// ---------------------------------------------------------------- construction
INode::INode() = default;

INode::~INode() { DroppedFromKeeper(this); }

INodeTMKeeper* GetNodeTMKeeper() { return tmKeeper; }

NodeTMKeeperScope::NodeTMKeeperScope(INodeTMKeeper* keeper) : previous(tmKeeper) { tmKeeper = keeper; }

NodeTMKeeperScope::~NodeTMKeeperScope() { tmKeeper = previous; }

INode* SceneAccess::NewNode(bool withController)
{
    auto* n = new INode();
    if (withController) {
        OrvaneSDK::HoldSuspend suspend;
        if (Control* c = NewTMController())
            n->ReplaceReference(NODE_TM_REF, c);
    }
    return n;
}

// ---------------------------------------------------------------- identity
void INode::SetName(const MCHAR* s)
{
    const WStr newName = s ? WStr(s) : WStr();
    if (newName == name)
        return;
    const WStr oldName = name;
    auto apply = [this](const WStr& n) {
        NoteRename(this, name, n);
        name = n;
        NotifyDependents(FOREVER, PART_ALL, REFMSG_NODE_NAMECHANGE);
    };
    PutRestore([=, this] { apply(oldName); }, [=, this] { apply(newName); }, {this}, L"Rename");
    apply(newName);
    NameChange nc{oldName.c_str(), name.c_str()};
    BroadcastNotification(NOTIFY_NODE_RENAMED, &nc);
}

// ---------------------------------------------------------------- hierarchy
unsigned long long INode::hierarchyStamp = 0;

unsigned long long INode::HierarchyStamp() { return hierarchyStamp; }

INode* INode::GetChildNode(int i) const
{
    return i >= 0 && i < NumberOfChildren() ? children[static_cast<size_t>(i)] : nullptr;
}

bool INode::IsAncestorOrSelf(const INode* node) const
{
    for (const INode* n = this; n; n = n->parent)
        if (n == node)
            return true;
    return false;
}

namespace {
// Where node stands now (nothing when it is out of the scene).
Matrix3 PlaceNow(INode* node)
{
    return node->IsInScene() ? node->GetNodeTM(CurrentTime()) : Matrix3(1);
}
// An undo or redo of a link that kept its node's place has run: when the node did not come to parent (the link could
// not be made again), or did not come from the parent the records worked its controller against (`cameFrom`: an edit
// outside undo linked it elsewhere meanwhile), it goes back to place, where it stood before the undo or redo.
void KeepPlaceUnlinked(INode* node, INode* parent, const Matrix3& place, bool cameFrom)
{
    if (!node->IsInScene() || (node->GetParentNode() == parent && cameFrom) || !node->GetTMController())
        return;
    const TimeValue t = CurrentTime();
    if (node->GetNodeTM(t) == place)
        return;
    ::SuspendAnimate();
    node->SetNodeTM(t, place);
    ::ResumeAnimate();
    node->InvalidateTreeTM();
}
// The two marks around the records of a link that kept its node's place: the first (before the link's record) takes
// the node's place and parent on redo and gives the place back on undo, the last the other way round. They share one
// place and the parent the node had when the undo or redo reached them (`found`).
struct KeptPlace {
    INode* node;
    INode* from;
    INode* to;
    Matrix3 place;
    INode* found = nullptr;
    bool linked = false;  // the link was made (a refused one leaves its first mark with nothing to keep)
};
class KeepPlaceMark : public RestoreObj {
public:
    KeepPlaceMark(std::shared_ptr<KeptPlace> kept, bool first) : kept(std::move(kept)), first(first)
    {
        KeepAlive(this->kept->node);
    }
    void Restore(int) override
    {
        if (!kept->linked)
            return;
        if (first) {
            KeepPlaceUnlinked(kept->node, kept->from, kept->place, kept->found == kept->to);
        } else {
            kept->place = PlaceNow(kept->node);
            kept->found = kept->node->GetParentNode();
        }
    }
    void Redo() override
    {
        if (!kept->linked)
            return;
        if (first) {
            kept->place = PlaceNow(kept->node);
            kept->found = kept->node->GetParentNode();
        } else {
            KeepPlaceUnlinked(kept->node, kept->to, kept->place, kept->found == kept->from);
        }
    }
    int Size() override { return 16; }
    WStr Description() override { return WStr(L"Link"); }

private:
    std::shared_ptr<KeptPlace> kept;
    bool first;
};
}  // namespace

BOOL INode::AttachChild(INode* node, int keepTM)
{
    if (!node || node == this || node->isRoot || !node->inScene || !inScene)
        return FALSE;
    if (node->parent == this)
        return TRUE;
    // This node lying under node would close a loop; a node without children has nothing under it, and the walk
    // up from here (as deep as the hierarchy) is spared for it, so that a chain grown at its end links in constant
    // time.
    if (!node->children.empty() && IsAncestorOrSelf(node))
        return FALSE;
    const TimeValue t = CurrentTime();
    const Matrix3 world = node->GetNodeTM(t);
    const Matrix3 oldParentTM = node->GetParentTM(t);
    // A link that keeps the node's place changes its controller by records of their own, after the link's record.
    // An undo or redo that cannot link the node again (its parent lies under it since, or left the scene) leaves it
    // where it stood before the undo or redo: two marks around those records take its place before them and give it
    // back after them when the link did not come back.
    std::shared_ptr<KeptPlace> kept;
    if (keepTM && node->tmControl && theHold.Holding()) {
        kept = std::make_shared<KeptPlace>(KeptPlace{node, node->parent, this, world, node->parent});
        theHold.Put(new KeepPlaceMark(kept, true));
    }
    if (!LinkNode(node, this, -1))
        return FALSE;
    if (kept)
        kept->linked = true;
    node->InvalidateTreeTM();
    if (keepTM && node->tmControl) {
        const Matrix3 newParentTM = GetNodeTM(t);
        if (!node->tmControl->ChangeParents(t, oldParentTM, newParentTM, world)) {
            ::SuspendAnimate();
            node->SetNodeTM(t, world);
            ::ResumeAnimate();
        }
        node->InvalidateTreeTM();
    }
    if (kept)
        theHold.Put(new KeepPlaceMark(std::move(kept), false));
    node->NotifyDependents(FOREVER, PART_TM, REFMSG_NODE_LINK);
    node->NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
    BroadcastNotification(isRoot ? NOTIFY_NODE_UNLINKED : NOTIFY_NODE_LINKED, node);
    return TRUE;
}

void INode::Detach(TimeValue t, int keepTM)
{
    if (isRoot || !inScene || !parent || parent->isRoot)
        return;
    if (INode* root = GetCOREInterface()->GetRootNode())
        root->AttachChild(this, keepTM);
}

// ---------------------------------------------------------------- object
Object* INode::GetObjectRef() { return AsObject(objRef); }

void INode::SetObjectRef(Object* obj)
{
    if (isRoot)
        return;
    if (ReplaceReference(NODE_OBJ_REF, AsTarget(obj)) == REF_SUCCEED) {
        InvalidateWS();
        NotifyDependents(FOREVER, PART_ALL, REFMSG_OBREF_CHANGE);
        NotifyDependents(FOREVER, PART_ALL & ~PART_TM, REFMSG_CHANGE);
    }
}

const ObjectState& INode::EvalWorldState(TimeValue t, BOOL evalHidden)
{
    if (!worldState)
        worldState = std::make_unique<ObjectState>();
    if (evaluatingWS)
        return *worldState;  // the object asked for its own node's state while evaluating: what we have
    Object* obj = GetObjectRef();
    if (!obj) {
        *worldState = ObjectState();
        return *worldState;
    }
    EvalGuard guard(evaluatingWS);
    *worldState = obj->Eval(t);
    return *worldState;
}

void INode::InvalidateWS()
{
    if (worldState)
        *worldState = ObjectState();
}

// ---------------------------------------------------------------- controllers
BOOL INode::SetTMController(Control* m3cont)
{
    if (isRoot || !m3cont || m3cont->SuperClassID() != CTRL_MATRIX3_CLASS_ID)
        return FALSE;
    if (m3cont == tmControl)
        return TRUE;
    if (m3cont->TestForLoop(FOREVER, this) != REF_SUCCEED)
        return FALSE;
    // The new controller takes over the node's placement (and a constraint the old controller as its sub-control).
    OrvaneSDK::HandOverScope handOver(m3cont, tmControl);
    if (ReplaceReference(NODE_TM_REF, m3cont) != REF_SUCCEED)
        return FALSE;
    InvalidateTreeTM();
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CONTROLREF_CHANGE);
    NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
    NotifyDependents(FOREVER, 0, REFMSG_SUBANIM_STRUCTURE_CHANGED);
    return TRUE;
}

void INode::SetVisController(Control* cont)
{
    if (isRoot || cont == visControl)
        return;
    if (cont && cont->SuperClassID() != CTRL_FLOAT_CLASS_ID)
        return;
    if (cont && cont->TestForLoop(FOREVER, this) != REF_SUCCEED)
        return;
    OrvaneSDK::HandOverScope handOver(cont, visControl);
    if (ReplaceReference(NODE_VIS_REF, cont) == REF_SUCCEED) {
        NotifyDependents(FOREVER, PART_DISPLAY, REFMSG_CHANGE);
        NotifyDependents(FOREVER, 0, REFMSG_SUBANIM_STRUCTURE_CHANGED);
    }
}

float INode::GetVisibility(TimeValue t, Interval* valid)
{
    if (!visControl)
        return 1.0f;
    float v = 1.0f;
    Interval iv = FOREVER;
    visControl->GetValue(t, &v, iv, CTRL_ABSOLUTE);
    if (valid)
        *valid &= iv;
    return v;
}

void INode::SetVisibility(TimeValue t, float vis)
{
    if (isRoot)
        return;
    if (!visControl) {
        Control* c = NewDefaultFloatController();
        if (!c)
            return;
        SetVisController(c);
        if (visControl != c)
            return;
    }
    visControl->SetValue(t, &vis, 1, CTRL_ABSOLUTE);
}

// ---------------------------------------------------------------- transforms
// The kept matrix, its span and the four marks make the node's first evaluation line (node.h).
static_assert(sizeof(Matrix3) + sizeof(Interval) + 4 * sizeof(bool) <= 64, "a node's kept transform spans two lines");
static_assert(alignof(INode) >= 64);

Matrix3 INode::GetNodeTM(TimeValue t, Interval* valid)
{
    // The kept matrix first: its line holds the validity marks too (node.h), and the root never fills it. The rest
    // is a call of its own, so that an answer from the kept matrix saves and restores no registers.
    if (cacheValid && cacheValidity.InInterval(t)) {
        if (valid)
            *valid &= cacheValidity;
        return cacheTM;
    }
    return EvaluateNodeTM(t, valid);
}

Matrix3 INode::EvaluateNodeTM(TimeValue t, Interval* valid)
{
    if (isRoot)
        return Matrix3();
    if (evaluating) {
        // A controller of this node (or of an ancestor) asked for this node's transform while it is being
        // computed: answer the last one known rather than recurse for ever.
        if (valid)
            valid->SetInstant(t);
        return cacheValid ? cacheTM : Matrix3();
    }
    // The keeper of many times first, when one is installed: its matrix is what the evaluation below would give.
    if (SceneAccess::FromKeeper(this, t)) {
        if (valid)
            *valid &= cacheValidity;
        return cacheTM;
    }
    if (evalNesting >= kNestingBeforeWalk) {
        // Deep inside other nodes' evaluations (a chain of constraints, each asking for the node before it): the
        // nodes this one is made of are made first, deepest first, so that the calls below find them kept.
        EvalGuard self(evaluating);
        SceneAccess::MakeDependenciesFirst(this, t);
    }
    if (parent && !SceneAccess::KnownAt(parent, t)) {
        // The ancestors whose matrices are not known at t are made first, from the topmost down, each from its
        // parent's kept matrix: the depth of the hierarchy costs no stack. Each is marked as being evaluated, as
        // this node is, until its own turn, so that a controller asking for one of them meanwhile gets what a
        // walk up the hierarchy one call per level would have given it: the last matrix known.
        struct Pending {
            std::vector<INode*> nodes;  // from the parent up
            ~Pending()
            {
                for (INode* n : nodes)
                    n->evaluating = false;
            }
        } pending;
        EvalGuard self(evaluating);
        for (INode* a = parent; a && !SceneAccess::KnownAt(a, t) && !SceneAccess::FromKeeper(a, t); a = a->parent) {
            a->evaluating = true;
            pending.nodes.push_back(a);
        }
        while (!pending.nodes.empty()) {
            INode* a = pending.nodes.back();
            pending.nodes.pop_back();
            a->evaluating = false;
            SceneAccess::ComputeTM(a, t);
        }
    }
    SceneAccess::ComputeTM(this, t);
    if (valid)
        *valid &= cacheValidity;
    return cacheTM;
}

bool SceneAccess::FromKeeper(INode* n, TimeValue t)
{
    Interval kept = FOREVER;
    const Matrix3* m = tmKeeper ? tmKeeper->Find(n, t, kept) : nullptr;
    if (!m)
        return false;
    n->cacheTM = *m;
    n->cacheValidity = kept;
    n->cacheValid = true;
    return true;
}

void SceneAccess::ComputeTM(INode* n, TimeValue t)
{
    Interval iv = FOREVER;
    Matrix3 tm;
    {
        EvalGuard guard(n->evaluating);
        NestingScope nested;
        tm = n->parent ? n->parent->GetNodeTM(t, &iv) : Matrix3();
        if (n->tmControl)
            n->tmControl->GetValue(t, &tm, iv, CTRL_RELATIVE);
    }
    if (!iv.InInterval(t))
        iv.SetInstant(t);
    n->cacheTM = tm;
    n->cacheValidity = iv;
    n->cacheValid = true;
    if (tmKeeper)
        tmKeeper->Offer(n, t, tm, iv);
}

void SceneAccess::MakeDependenciesFirst(INode* node, TimeValue t)
{
    // Depth first on a stack of its own. A node is open while the nodes it is made of are walked; its list of them
    // is a slice of `deps`, above its caller's. The walk stops at nodes known at t (the node itself among them: it
    // is marked as being evaluated). A node reached again while still open closes a loop (a file may hold one that
    // no editing call would make): it and every node made of it are left to be evaluated when asked, as before, so
    // that only nodes whose every input is known or made before them are made here, and each gets exactly the matrix
    // it would have got when asked for.
    enum : unsigned char { kOpen, kOpenInLoop, kMade, kInLoop };
    struct Frame {
        INode* node;
        size_t begin;
        size_t next;
        size_t end;
    };
    std::unordered_map<INode*, unsigned char> state;
    std::vector<INode*> deps;
    std::vector<Frame> frames;
    std::vector<INode*> order;  // deepest first
    std::vector<ReferenceTarget*> through;
    std::unordered_set<ReferenceTarget*> seen;
    auto open = [&](INode* n) {
        state[n] = kOpen;
        const size_t begin = deps.size();
        CollectInputs(n, deps, through, seen);
        frames.push_back({n, begin, begin, deps.size()});
    };
    auto inLoop = [&](INode* n) {
        unsigned char& s = state[n];
        if (s == kOpen)
            s = kOpenInLoop;
    };
    open(node);
    while (!frames.empty()) {
        Frame& top = frames.back();
        if (top.next < top.end) {
            INode* const owner = top.node;
            INode* const d = deps[top.next++];
            if (KnownAt(d, t))
                continue;
            const auto it = state.find(d);
            if (it != state.end()) {
                if (it->second != kMade)
                    inLoop(owner);
                continue;
            }
            if (FromKeeper(d, t))
                continue;
            open(d);
            continue;
        }
        INode* const n = top.node;
        deps.resize(top.begin);
        frames.pop_back();
        unsigned char& s = state[n];
        if (s == kOpenInLoop) {
            s = kInLoop;
            if (!frames.empty())
                inLoop(frames.back().node);
        } else {
            s = kMade;
            if (n != node)
                order.push_back(n);
        }
    }
    for (INode* n : order)
        if (!KnownAt(n, t))
            ComputeTM(n, t);
}

void INode::SetNodeTM(TimeValue t, const Matrix3& tm)
{
    if (isRoot || !tmControl)
        return;
    const Matrix3 ptm = GetParentTM(t);
    SetXFormPacket packet(tm, ptm);
    tmControl->SetValue(t, &packet, 1, CTRL_RELATIVE);
    InvalidateTreeTM();
}

Matrix3 INode::GetParentTM(TimeValue t) { return parent ? parent->GetNodeTM(t) : Matrix3(); }

Matrix3 INode::GetObjOffsetTM() const
{
    Matrix3 m = ScaleValueMatrix(offsetScale);
    m = m * RotateMatrix(offsetRot);
    m.Translate(offsetPos);
    return m;
}

Matrix3 INode::GetObjectTM(TimeValue t, Interval* valid)
{
    const Matrix3 node = GetNodeTM(t, valid);
    if (offsetPos == Point3() && offsetRot == Quat() && offsetScale == ScaleValue())
        return node;
    return GetObjOffsetTM() * node;
}

void INode::InvalidateTreeTM()
{
    cacheValid = false;
    DroppedFromKeeper(this);
    if (children.empty())
        return;
    // Depth first on a stack of its own: a few levels of a rig fit the fixed part, so that the change messages
    // that reach every node (each one invalidating its subtree) allocate nothing; deeper trees go on in a vector.
    constexpr size_t kFixed = 64;
    INode* fixed[kFixed];
    size_t count = 0;
    std::vector<INode*> more;
    auto push = [&](INode* n) {
        if (count < kFixed)
            fixed[count++] = n;
        else
            more.push_back(n);
    };
    for (INode* c : children)
        push(c);
    while (count > 0 || !more.empty()) {
        INode* n;
        if (!more.empty()) {
            n = more.back();
            more.pop_back();
        } else {
            n = fixed[--count];
        }
        n->cacheValid = false;
        DroppedFromKeeper(n);
        for (INode* c : n->children)
            push(c);
    }
}

// ---------------------------------------------------------------- object offset
void INode::SetObjOffsetPos(const Point3& p)
{
    if (p == offsetPos)
        return;
    const Point3 old = offsetPos;
    auto apply = [this](const Point3& v) {
        offsetPos = v;
        NotifyDependents(FOREVER, PART_GEOM | PART_DISPLAY, REFMSG_CHANGE);
    };
    PutRestore([=, this] { apply(old); }, [=, this] { apply(p); }, {this});
    apply(p);
}

void INode::SetObjOffsetRot(const Quat& q)
{
    if (q == offsetRot)
        return;
    const Quat old = offsetRot;
    auto apply = [this](const Quat& v) {
        offsetRot = v;
        NotifyDependents(FOREVER, PART_GEOM | PART_DISPLAY, REFMSG_CHANGE);
    };
    PutRestore([=, this] { apply(old); }, [=, this] { apply(q); }, {this});
    apply(q);
}

void INode::SetObjOffsetScale(const ScaleValue& sv)
{
    if (sv == offsetScale)
        return;
    const ScaleValue old = offsetScale;
    auto apply = [this](const ScaleValue& v) {
        offsetScale = v;
        NotifyDependents(FOREVER, PART_GEOM | PART_DISPLAY, REFMSG_CHANGE);
    };
    PutRestore([=, this] { apply(old); }, [=, this] { apply(sv); }, {this});
    apply(sv);
}

// ---------------------------------------------------------------- state
namespace {
// Sets a boolean member with undo and a display notification; answers whether it changed.
bool SetFlagUndoable(INode* node, bool& member, bool value)
{
    if (member == value)
        return false;
    bool* m = &member;
    auto apply = [node, m](bool v) {
        *m = v;
        node->NotifyDependents(FOREVER, PART_DISPLAY, REFMSG_CHANGE);
    };
    PutRestore([=] { apply(!value); }, [=] { apply(value); }, {node});
    apply(value);
    return true;
}
}  // namespace

void INode::Hide(BOOL onOff)
{
    if (isRoot)
        return;
    if (SetFlagUndoable(this, hidden, onOff != FALSE)) {
        BroadcastNotification(onOff ? NOTIFY_NODE_HIDE : NOTIFY_NODE_UNHIDE, this);
        // Part bit 0: the hidden flag changed.
        NotifyDependents(FOREVER, 1, REFMSG_NODE_DISPLAY_PROP_CHANGED);
    }
}

void INode::Freeze(BOOL onOff)
{
    if (isRoot)
        return;
    if (SetFlagUndoable(this, frozen, onOff != FALSE))
        BroadcastNotification(onOff ? NOTIFY_NODE_FREEZE : NOTIFY_NODE_UNFREEZE, this);
}

void INode::SetRenderable(BOOL onOff) { SetFlagUndoable(this, renderable, onOff != FALSE); }

void INode::SetWireColor(DWORD newcol)
{
    newcol &= 0x00FFFFFF;
    if (newcol == wireColor)
        return;
    const DWORD old = wireColor;
    auto apply = [this](DWORD c) {
        wireColor = c;
        NotifyDependents(FOREVER, PART_DISPLAY, REFMSG_CHANGE);
    };
    PutRestore([=, this] { apply(old); }, [=, this] { apply(newcol); }, {this});
    apply(newcol);
}

// ---------------------------------------------------------------- bones
void INode::SetBoneNodeOnOff(BOOL onOff, TimeValue t)
{
    if (isRoot)
        return;
    SetFlagUndoable(this, boneOn, onOff != FALSE);
}

void INode::RealignBoneToChild(TimeValue t)
{
    if (isRoot || children.empty() || !tmControl)
        return;
    const Matrix3 world = GetNodeTM(t);
    const Point3 origin = world.GetTrans();
    const Point3 target = children.front()->GetNodeTM(t).GetTrans();
    const Point3 to = target - origin;
    const Point3 from = world.GetRow(0);
    if (Length(to) < 1e-6f || Length(from) < 1e-12f)
        return;
    const Point3 a = Normalize(from);
    const Point3 b = Normalize(to);
    const float c = std::clamp(DotProd(a, b), -1.0f, 1.0f);
    Point3 axis = CrossProd(a, b);
    Matrix3 rot;
    if (Length(axis) < 1e-7f) {
        if (c > 0.0f)
            return;  // already aligned
        // Opposite: half a turn about any axis perpendicular to X.
        axis = std::fabs(a.x) < 0.9f ? CrossProd(a, Point3(1, 0, 0)) : CrossProd(a, Point3(0, 1, 0));
    }
    rot = RotAngleAxisMatrix(Normalize(axis), std::acos(c));
    // Keep the direction test of the rotation convention: the rotated X row must land on b.
    if (Length(VectorTransform(a, rot) - b) > 1e-3f)
        rot = RotAngleAxisMatrix(Normalize(axis), -std::acos(c));
    Matrix3 turned = world;
    turned.NoTrans();
    turned = turned * rot;
    turned.SetTrans(origin);
    std::vector<std::pair<INode*, Matrix3>> kept;
    for (INode* ch : children)
        kept.emplace_back(ch, ch->GetNodeTM(t));
    SetNodeTM(t, turned);
    for (auto& [ch, tm] : kept)
        ch->SetNodeTM(t, tm);
}

// ---------------------------------------------------------------- locks
BOOL INode::GetTransformLock(int type, int axis) const
{
    if (type < 0 || type > 2 || axis < 0 || axis > 2)
        return FALSE;
    return (locks >> (type * 3 + axis)) & 1u ? TRUE : FALSE;
}

void INode::SetTransformLock(int type, int axis, BOOL onOff)
{
    if (type < 0 || type > 2 || axis < 0 || axis > 2)
        return;
    const DWORD bit = 1u << (type * 3 + axis);
    const DWORD now = onOff ? (locks | bit) : (locks & ~bit);
    if (now == locks)
        return;
    const DWORD old = locks;
    PutRestore([this, old] { locks = old; }, [this, now] { locks = now; }, {this});
    locks = now;
}

// ---------------------------------------------------------------- user properties
BOOL INode::GetUserPropString(const MSTR& key, MSTR& value) const
{
    for (const auto& [k, v] : ParseProps(userProps))
        if (SameKey(k, key)) {
            value = v;
            return TRUE;
        }
    return FALSE;
}

BOOL INode::GetUserPropInt(const MSTR& key, int& value) const
{
    MSTR s;
    if (!GetUserPropString(key, s))
        return FALSE;
    try {
        size_t used = 0;
        const int v = std::stoi(s, &used);
        value = v;
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

BOOL INode::GetUserPropFloat(const MSTR& key, float& value) const
{
    MSTR s;
    if (!GetUserPropString(key, s))
        return FALSE;
    try {
        value = std::stof(s);
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

BOOL INode::UserPropExists(const MSTR& key) const
{
    MSTR s;
    return GetUserPropString(key, s);
}

void INode::SetUserPropString(const MSTR& key, const MSTR& value)
{
    if (key.empty() || key.find_first_of(L"=\r\n") != std::wstring::npos ||
        value.find_first_of(L"\r\n") != std::wstring::npos)
        return;  // would change the buffer's structure
    auto props = ParseProps(userProps);
    bool found = false;
    for (auto& [k, v] : props)
        if (SameKey(k, key)) {
            v = value;
            found = true;
            break;
        }
    if (!found)
        props.emplace_back(key, value);
    std::wstring out;
    for (const auto& [k, v] : props)
        out += k + L" = " + v + L"\r\n";
    userProps = out;
}

void INode::SetUserPropInt(const MSTR& key, int value) { SetUserPropString(key, std::to_wstring(value)); }

void INode::SetUserPropFloat(const MSTR& key, float value)
{
    std::wostringstream s;
    s.precision(9);
    s << value;
    SetUserPropString(key, s.str());
}

// ---------------------------------------------------------------- sub-animatables and references
Animatable* INode::SubAnim(int i)
{
    switch (i) {
        case NODE_VIS_SUBANIM: return visControl;
        case NODE_TM_SUBANIM: return tmControl;
        case NODE_OBJ_SUBANIM: return objRef;
        default: return nullptr;
    }
}

WStr INode::SubAnimName(int i)
{
    switch (i) {
        case NODE_VIS_SUBANIM: return WStr(L"Visibility");
        case NODE_TM_SUBANIM: return WStr(L"Transform");
        case NODE_OBJ_SUBANIM: {
            if (!objRef)
                return WStr(L"Object");
            WStr cls;
            objRef->GetClassName(cls);
            return WStr(L"Object (" + cls + L")");
        }
        default: return WStr();
    }
}

int INode::SubNumToRefNum(int subNum)
{
    switch (subNum) {
        case NODE_VIS_SUBANIM: return NODE_VIS_REF;
        case NODE_TM_SUBANIM: return NODE_TM_REF;
        case NODE_OBJ_SUBANIM: return NODE_OBJ_REF;
        default: return -1;
    }
}

BOOL INode::CanAssignController(int subAnim)
{
    return !isRoot && (subAnim == NODE_VIS_SUBANIM || subAnim == NODE_TM_SUBANIM) ? TRUE : FALSE;
}

BOOL INode::AssignController(Animatable* control, int subAnim)
{
    auto* c = dynamic_cast<Control*>(control);
    if (!c || isRoot)
        return FALSE;
    if (subAnim == NODE_TM_SUBANIM)
        return SetTMController(c);
    if (subAnim == NODE_VIS_SUBANIM) {
        SetVisController(c);
        return visControl == c ? TRUE : FALSE;
    }
    return FALSE;
}

int INode::EnumAnimTree(AnimEnum* animEnum, Animatable* client, int subNum)
{
    if (!animEnum)
        return ANIM_ENUM_PROCEED;
    const int r = animEnum->proc(this, client, subNum);
    if (r == ANIM_ENUM_ABORT)
        return ANIM_ENUM_ABORT;
    if (r == ANIM_ENUM_STOP || animEnum->Depth() > 10000)
        return ANIM_ENUM_PROCEED;
    animEnum->IncDepth();
    int result = ANIM_ENUM_PROCEED;
    if (animEnum->Scope() & (SCOPE_SUBANIM | SCOPE_DOCLOSED)) {
        for (int i = 0; i < NumSubs() && result == ANIM_ENUM_PROCEED; ++i)
            if (Animatable* a = SubAnim(i); a && a->EnumAnimTree(animEnum, this, i) == ANIM_ENUM_ABORT)
                result = ANIM_ENUM_ABORT;
    }
    if (animEnum->Scope() & SCOPE_CHILDREN) {
        const std::vector<INode*> kids = children;  // a walker may relink nodes
        for (size_t i = 0; i < kids.size() && result == ANIM_ENUM_PROCEED; ++i)
            if (kids[i]->EnumAnimTree(animEnum, this, static_cast<int>(i)) == ANIM_ENUM_ABORT)
                result = ANIM_ENUM_ABORT;
    }
    animEnum->DecDepth();
    return result;
}

RefTargetHandle INode::GetReference(int i)
{
    switch (i) {
        case NODE_TM_REF: return tmControl;
        case NODE_OBJ_REF: return objRef;
        case NODE_VIS_REF: return visControl;
        case NODE_PARENT_REF: return parent;
        default: return nullptr;
    }
}

void INode::SetReference(int i, RefTargetHandle rtarg)
{
    switch (i) {
        case NODE_TM_REF: {
            // Only transform controllers.
            auto* c = dynamic_cast<Control*>(rtarg);
            if (rtarg && (!c || c->SuperClassID() != CTRL_MATRIX3_CLASS_ID))
                return;
            tmControl = c;
            InvalidateTreeTM();
            break;
        }
        case NODE_OBJ_REF:
            objRef = rtarg;
            InvalidateWS();
            break;
        case NODE_VIS_REF: {
            auto* c = dynamic_cast<Control*>(rtarg);
            if (rtarg && (!c || c->SuperClassID() != CTRL_FLOAT_CLASS_ID))
                return;
            visControl = c;
            break;
        }
        case NODE_PARENT_REF: {
            auto* n = dynamic_cast<INode*>(rtarg);
            if (rtarg && !n)
                return;
            parent = n;
            InvalidateTreeTM();
            break;
        }
        default: break;
    }
}

RefResult INode::NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                                  RefMessage message, BOOL propagate)
{
    if (hTarget && hTarget == parent) {
        // The parent passes on what happened to it; only its moves concern this node and its dependents.
        if ((message == REFMSG_CHANGE && (partID & PART_TM)) || message == REFMSG_NODE_LINK) {
            cacheValid = false;
            DroppedFromKeeper(this);
            return message == REFMSG_CHANGE ? REF_SUCCEED : REF_STOP;
        }
        return REF_STOP;
    }
    switch (message) {
        case REFMSG_CHANGE:
            if (hTarget == tmControl) {
                InvalidateTreeTM();
                // Whatever part the controller named, for the node's dependents it is a move of the node.
                partID = PART_TM;
            }
            if (hTarget == objRef)
                InvalidateWS();
            return REF_SUCCEED;
        case REFMSG_GET_NODE_HANDLE:
            if (partID)
                *reinterpret_cast<ULONG*>(partID) = handle;
            return REF_STOP;
        case REFMSG_GET_NODE_NAME:
            if (partID)
                *reinterpret_cast<MSTR*>(partID) = name;
            return REF_STOP;
        case REFMSG_TARGET_DELETED:
            if (hTarget == tmControl)
                InvalidateTreeTM();
            if (hTarget == objRef)
                InvalidateWS();
            return REF_SUCCEED;
        default:
            return REF_SUCCEED;
    }
}

// ---------------------------------------------------------------- scene file
IOResult INode::Save(ISave* isave)
{
    ULONG nw = 0;
    isave->BeginChunk(kNameChunk);
    isave->WriteWString(name.c_str());
    isave->EndChunk();

    DWORD flags = 0;
    if (isRoot) flags |= kFlagRoot;
    if (hidden) flags |= kFlagHidden;
    if (frozen) flags |= kFlagFrozen;
    if (renderable) flags |= kFlagRenderable;
    if (boneOn) flags |= kFlagBoneOn;
    if (boneAutoAlign) flags |= kFlagBoneAutoAlign;
    if (boneFreezeLen) flags |= kFlagBoneFreezeLen;
    const std::uint32_t state[5] = {handle, flags, wireColor, locks, static_cast<std::uint32_t>(boneScaleType)};
    isave->BeginChunk(kStateChunk);
    isave->Write(state, sizeof(state), &nw);
    isave->EndChunk();

    const float off[14] = {offsetPos.x,     offsetPos.y,     offsetPos.z,     offsetRot.x,     offsetRot.y,
                           offsetRot.z,     offsetRot.w,     offsetScale.s.x, offsetScale.s.y, offsetScale.s.z,
                           offsetScale.q.x, offsetScale.q.y, offsetScale.q.z, offsetScale.q.w};
    isave->BeginChunk(kOffsetChunk);
    isave->Write(off, sizeof(off), &nw);
    isave->EndChunk();

    if (!userProps.empty()) {
        isave->BeginChunk(kUserPropChunk);
        isave->WriteWString(userProps.c_str());
        isave->EndChunk();
    }
    return IO_OK;
}

IOResult INode::Load(ILoad* iload)
{
    ULONG nr = 0;
    IOResult res;
    bool haveState = false;
    while ((res = iload->OpenChunk()) == IO_OK) {
        switch (iload->CurChunkID()) {
            case kNameChunk: {
                WStr s;
                if (iload->ReadWStringChunk(s) != IO_OK)
                    return IO_ERROR;
                name = s;
                break;
            }
            case kStateChunk: {
                std::uint32_t state[5];
                if (iload->CurChunkLength() != sizeof(state) || iload->Read(state, sizeof(state), &nr) != IO_OK)
                    return IO_ERROR;
                handle = state[0];
                const DWORD flags = state[1];
                isRoot = (flags & kFlagRoot) != 0;
                hidden = (flags & kFlagHidden) != 0;
                frozen = (flags & kFlagFrozen) != 0;
                renderable = (flags & kFlagRenderable) != 0;
                boneOn = (flags & kFlagBoneOn) != 0;
                boneAutoAlign = (flags & kFlagBoneAutoAlign) != 0;
                boneFreezeLen = (flags & kFlagBoneFreezeLen) != 0;
                wireColor = state[2] & 0x00FFFFFF;
                locks = state[3] & 0x1FF;
                boneScaleType = static_cast<int>(state[4]);
                haveState = true;
                break;
            }
            case kOffsetChunk: {
                float off[14];
                if (iload->CurChunkLength() != sizeof(off) || iload->Read(off, sizeof(off), &nr) != IO_OK)
                    return IO_ERROR;
                for (float f : off)
                    if (!std::isfinite(f))
                        return IO_ERROR;
                offsetPos = Point3(off[0], off[1], off[2]);
                offsetRot = Quat(off[3], off[4], off[5], off[6]);
                offsetScale = ScaleValue(Point3(off[7], off[8], off[9]), Quat(off[10], off[11], off[12], off[13]));
                break;
            }
            case kUserPropChunk: {
                WStr s;
                if (iload->ReadWStringChunk(s) != IO_OK)
                    return IO_ERROR;
                userProps = s;
                break;
            }
            default: break;
        }
        iload->CloseChunk();
    }
    if (res == IO_ERROR || !haveState)
        return IO_ERROR;
    return IO_OK;
}

// ---------------------------------------------------------------- the class
namespace {

class NodeClassDescImpl : public ClassDesc2 {
public:
    int IsPublic() override { return 0; }
    Animatable* Create(BOOL loading) override { return SceneAccess::NewNode(!loading); }
    const MCHAR* ClassName() override { return L"Node"; }
    SClass_ID SuperClassID() override { return BASENODE_CLASS_ID; }
    Class_ID ClassID() override { return BASENODE_CLASS_CLASS_ID; }
    const MCHAR* Category() override { return L""; }
    const MCHAR* InternalName() override { return L"Node"; }
};

OrvaneSDK::HostClassRegistration nodeRegistration(&NodeClassDesc);

}  // namespace

namespace OrvaneSDK::SceneImpl {
ClassDesc* NodeClassDesc()
{
    static NodeClassDescImpl desc;
    return &desc;
}
}  // namespace OrvaneSDK::SceneImpl
