// The node sets, tags, key lists, key operations, partial transform writes, retarget sizes and mirror operations
// of the animation manager.
#include "animationmanager/layers/animationlayers.h"
#include "animationmanager/animationmanagerimpl.h"
#include "animationmanager/animationmanagermod.h"
#include "animationmanager/import/skeletonpresets.h"
#include "animationmanager/layers/layercontrol.h"
#include "animationmanager/layers/layerenable.h"
#include "controllers/parentconstraint.h"
#include "controllers/rigcontrol.h"
#include "iksolvers/curveikchain.h"
#include "iksolvers/curveikcontrol.h"
#include "iksolvers/ikfkchain.h"
#include "iksolvers/ikfkcontrol.h"
#include "iksolvers/ikfklink.h"
#include "keyhelpers.h"
#include "maths.h"
#include "nodehelpers.h"
#include "stringtable.h"

#include <orvane/core.h>
#include <orvane/custattrib.h>
#include <orvane/hold.h>
#include <orvane/paramblock.h>

#include <QString>

#include <algorithm>

namespace Veltrik {

using namespace AnimManagerImpl;
using AnimManagerServices::GetAnimationManagerMod;
using AnimManagerServices::GetAnimationManagerParams;
using AnimManagerServices::GetRigRoot;

namespace AnimManagerImpl {

// One time shared by reference. KeyOperation stores the current time here before it visits the
// nodes, and ResetCustAttribParams reads it for its parameter writes; it is 0 until something
// writes it.
TimeValue& OperationTime()
{
    static TimeValue t = 0;
    return t;
}

// The list that GetAnimKeys hands out under kAnimBakeEveryFrame. It has to be filled before such a
// call, because an empty list means the track gets no keys at all.
Tab<AMKey>& EveryFrameKeys()
{
    static Tab<AMKey> keys;
    return keys;
}

// Replaces the list with one key per frame, counted from the start of the range. With 160 ticks
// per frame, 0..480 gives 0, 160, 320 and 480, while 0..400 stops at 320: the end gets a key only
// when a whole step lands on it.
void MakeEveryFrameKeys(Tab<AMKey>& keys, const Interval& range)
{
    keys.SetCount(0);
    // A step of at least 1 makes sure the loop advances.
    const int step = std::max(1, GetTicksPerFrame());
    // Counted in 64 bits, so that the last addition cannot overflow when the range ends near the
    // largest TimeValue.
    for (long long t = range.Start(); t <= range.End(); t += step) {
        // 0x38 joins the position (0x08), rotation (0x10) and scale (0x20) bits of
        // GetSubAnimKeyFlags, so a frame key stands for the whole transform.
        AMKey k{static_cast<TimeValue>(t), 0x38};
        keys.Append(1, &k);
    }
}

bool IsKeyableLeaf(Animatable* anim)
{
    auto* c = dynamic_cast<Control*>(anim);
    if (!c)
        return false;
    // The lock is asked before the controller itself: a locked track is refused even if it calls
    // itself keyable.
    if (ILockedTrack* lt = GetLockedTrackInterface(c); lt && lt->GetLocked(true))
        return false;
    return c->IsKeyable() && c->IsLeaf();
}

// Tells which part of its parent a sub-track is. The super class decides first, and only then is
// the track compared with the parent's X, Y and Z controllers; 0 means that it is none of these or
// that the parent is no controller.
DWORD GetSubAnimDataFlags(Animatable* parent, Animatable* sub)
{
    auto* pc = parent ? static_cast<Control*>(parent->GetInterface(I_CONTROL)) : nullptr;
    if (!pc || !sub)
        return 0;
    switch (sub->SuperClassID()) {
    case CTRL_POSITION_CLASS_ID: return kAnimSubPosition;
    case CTRL_ROTATION_CLASS_ID: return kAnimSubRotation;
    case CTRL_SCALE_CLASS_ID: return kAnimSubScale;
    default: break;
    }
    if (sub == pc->GetXController())
        return kAnimSubX;
    if (sub == pc->GetYController())
        return kAnimSubY;
    if (sub == pc->GetZController())
        return kAnimSubZ;
    return 0;
}

// Adds the bit of this sub-track to what the tracks above it gave, so the flags build up on the
// way down. An X track below a position controller ends with 0x08 | 0x01 = 0x09.
BYTE GetSubAnimKeyFlags(Animatable* parent, Animatable* sub, BYTE flags)
{
    const DWORD f = GetSubAnimDataFlags(parent, sub);
    BYTE add = 0;
    if (f & kAnimSubPosition) add = 0x08;
    else if (f & kAnimSubRotation) add = 0x10;
    else if (f & kAnimSubScale) add = 0x20;
    else if (f & kAnimSubX) add = 0x01;
    else if (f & kAnimSubY) add = 0x02;
    else if (f & kAnimSubZ) add = 0x04;
    return static_cast<BYTE>(flags | add);
}

void GetAnimKeys(Animatable* anim, Tab<AMKey>& keys, DWORD flags, BYTE keyFlags, bool allLayers)
{
    // The baked list overwrites keys and ignores the track, keyFlags and allLayers, while
    // CollectKeyTimes merges into whatever keys already holds.
    if (flags & kAnimBakeEveryFrame)
        keys = EveryFrameKeys();
    else
        CollectKeyTimes(anim, keys, keyFlags, allLayers);
}

}  // namespace AnimManagerImpl

// ================================================================ node sets
namespace {

// Walks the whole subtree. A node without the marker modifier is not added, but its children are
// still visited, so marked nodes below an unmarked one are found. The depth limit bounds the
// recursion.
void AddRigTree(INode* node, INodeTab& nodes, int depth)
{
    if (!node || depth > 100000)
        return;
    if (GetAnimationManagerMod(node) && std::find(nodes.begin(), nodes.end(), node) == nodes.end())
        nodes.Append(1, &node);
    for (int i = 0; i < node->NumberOfChildren(); ++i)
        AddRigTree(node->GetChildNode(i), nodes, depth + 1);
}

}  // namespace

// Appends to the table and skips nodes already in it, so calls for several roots can share one
// table.
void AddRigOfNode(INode* root, INodeTab& nodes)
{
    if (!root)
        return;
    if (GetAnimationManagerMod(root) && std::find(nodes.begin(), nodes.end(), root) == nodes.end())
        nodes.Append(1, &root);
    for (int i = 0; i < root->NumberOfChildren(); ++i)
        AddRigTree(root->GetChildNode(i), nodes, 1);
}

void GetNodes(INodeTab& nodes, DWORD flags)
{
    Interface* ip = GetCOREInterface();
    // This flag wins over the others and does not look at the selection.
    if (flags & kAnimAllNodes) {
        CollectAllSceneNodes(nodes);
        return;
    }
    // With nothing selected the caller's table is left as it was, not emptied; callers here pass a
    // new, empty one.
    if (!ip || ip->GetSelNodeCount() == 0)
        return;
    nodes.SetCount(0);
    if (!(flags & kAnimWholeRigs)) {
        for (int i = 0; i < ip->GetSelNodeCount(); ++i) {
            INode* n = ip->GetSelNode(i);
            nodes.Append(1, &n);
        }
        return;
    }
    AddRigNodes(nodes);
}

void AddRigNodes(INodeTab& nodes)
{
    Interface* ip = GetCOREInterface();
    if (!ip)
        return;
    // Selected nodes of one rig share a root. Collecting the distinct roots first means each rig
    // is walked once, however many of its nodes are selected.
    INodeTab roots;
    for (int i = 0; i < ip->GetSelNodeCount(); ++i) {
        INode* root = GetRigRoot(ip->GetSelNode(i));
        if (root && std::find(roots.begin(), roots.end(), root) == roots.end())
            roots.Append(1, &root);
    }
    for (INode* root : roots)
        AddRigOfNode(root, nodes);
}

std::wstring GetNodeTags(INode* node)
{
    IParamBlock2* pb = GetAnimationManagerParams(GetAnimationManagerMod(node));
    if (!pb)
        return GetSkeletonMapBoneIds(node);  // a loaded skeleton's bone: its row of the active skeleton map
    // The string may be null, which must not reach the std::wstring constructor.
    const MCHAR* s = pb->GetStr(am_tags, 0);
    return s ? s : L"";
}

// Cuts a comma list into tags without outer spaces or empty pieces; first, if not empty, goes in
// front exactly as given. With an empty first, " arm , ,left hand" gives "arm" and "left hand".
std::vector<std::wstring> SplitTags(const std::wstring& first, const std::wstring& list)
{
    std::vector<std::wstring> out;
    if (!first.empty())
        out.push_back(first);
    size_t start = 0;
    // The piece after the last comma ends at list.size(); start then becomes size + 1, which ends
    // the loop. An empty list makes one pass that adds nothing.
    while (start <= list.size()) {
        size_t end = list.find(L',', start);
        if (end == std::wstring::npos)
            end = list.size();
        size_t a = start, b = end;
        while (a < b && list[a] == L' ')
            ++a;
        while (b > a && list[b - 1] == L' ')
            --b;
        if (b > a)
            out.emplace_back(list.substr(a, b - a));
        start = end + 1;
    }
    return out;
}

// True when the two lists share at least one tag. The match is exact, including case, and an empty
// list matches nothing.
bool CompareTags(const std::wstring& a, const std::wstring& b)
{
    const auto la = SplitTags(L"", a), lb = SplitTags(L"", b);
    for (const auto& x : la)
        if (std::find(lb.begin(), lb.end(), x) != lb.end())
            return true;
    return false;
}

// Takes the file name without folder and last extension: "rigs/walk.v2.anim" becomes "walk.v2". A
// name that is nothing but an extension, such as ".anim", is left empty and becomes "Animation".
std::wstring GetLayerNameFromPath(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L"/\\");
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    if (const size_t dot = name.rfind(L'.'); dot != std::wstring::npos)
        name.erase(dot);
    return name.empty() ? std::wstring(L"Animation") : name;
}

std::wstring Utf8ToWStr(const char* s, size_t n)
{
    if (!s)
        return {};
    // The length is passed on, so s needs no terminating zero; it is capped at the largest int
    // because it is cast to one.
    return QString::fromUtf8(s, static_cast<int>(std::min<size_t>(n, 0x7FFFFFFF))).toStdWString();
}

std::string WStrToUtf8(const std::wstring& s) { return QString::fromStdWString(s).toUtf8().toStdString(); }

// ================================================================ key lists
void InsertKeyByTime(Tab<AMKey>& keys, const AMKey& k)
{
    // Binary search, so the list must already be sorted by time; it stays sorted and holds each
    // time once. A key at a time already present only adds its flags to the existing entry.
    int lo = 0, hi = keys.Count() - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        if (keys[mid].time == k.time) {
            keys[mid].flags |= k.flags;
            return;
        }
        if (keys[mid].time < k.time)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    // After a miss lo is the index of the first later key. Inserting 15 into 0, 10, 20 moves lo to
    // 2, so the new key lands between 10 and 20.
    keys.Insert(lo, 1, const_cast<AMKey*>(&k));
}

namespace {

// Depth-first walk that passes the part flags down and merges the leaf keys into one sorted list.
// The depth limit bounds the recursion on deeply nested tracks.
void CollectKeyTimesImpl(Animatable* anim, Tab<AMKey>& keys, BYTE flags, bool allLayers, int depth)
{
    if (!anim || depth > 512)
        return;
    // A layered track is read through its layer controls alone, by default just the active one.
    // Its own sub-tracks are not visited, which would bring in other layers when allLayers is
    // false.
    if (IAnimationLayers* il = GetAnimationLayersInterface(anim)) {
        const int n = il->GetLayerCount();
        for (int i = 0; i < n; ++i) {
            if (!allLayers && i != il->GetActiveLayer())
                continue;
            Control* lc = il->GetLayerControl(i);
            CollectKeyTimesImpl(lc, keys, GetSubAnimKeyFlags(anim, lc, flags), allLayers, depth + 1);
        }
        return;
    }
    for (int i = 0; i < anim->NumSubs(); ++i) {
        Animatable* s = anim->SubAnim(i);
        CollectKeyTimesImpl(s, keys, GetSubAnimKeyFlags(anim, s, flags), allLayers, depth + 1);
    }
    // Keys are read from leaves only, since the sub-tracks of a compound controller have just been
    // visited with their more precise flags.
    auto* c = static_cast<Control*>(anim->GetInterface(I_CONTROL));
    if (c && c->IsLeaf())
        for (int k = 0; k < c->NumKeys(); ++k)
            InsertKeyByTime(keys, AMKey{c->GetKeyTime(k), flags});
}

// Widens the range to cover the keys of a track and its sub-tracks. Unlike CollectKeyTimesImpl it
// does not single out the active layer.
void ExtendKeyRangeImpl(Animatable* anim, Interval& range, int depth)
{
    if (!anim || depth > 512)
        return;
    for (int i = 0; i < anim->NumSubs(); ++i)
        ExtendKeyRangeImpl(anim->SubAnim(i), range, depth + 1);
    const int n = anim->NumKeys();
    if (n <= 0)
        return;
    // One call for all key times: a compound track answers each single key time by collecting them all.
    Tab<TimeValue> times;
    // If the single call does not deliver exactly n times, the partial result is dropped and the
    // times are read one by one.
    if (anim->GetKeyTimes(times, FOREVER, 0) != n || times.Count() != n) {
        times.SetCount(0);
        for (int k = 0; k < n; ++k) {
            const TimeValue t = anim->GetKeyTime(k);
            times.Append(1, const_cast<TimeValue*>(&t));
        }
    }
    for (const TimeValue t : times) {
        // Both ends at TIME_NegInfinity mark a range without keys. The first key must replace that
        // mark; a plain minimum would keep the start at minus infinity.
        if (range.Start() == TIME_NegInfinity && range.End() == TIME_NegInfinity)
            range.Set(t, t);
        else
            range.Set(std::min(range.Start(), t), std::max(range.End(), t));
    }
}

}  // namespace

void CollectKeyTimes(Animatable* anim, Tab<AMKey>& keys, BYTE flags, bool allLayers)
{
    CollectKeyTimesImpl(anim, keys, flags, allLayers, 0);
}

void ExtendKeyRange(Animatable* anim, Interval& range) { ExtendKeyRangeImpl(anim, range, 0); }

Interval GetKeyRange(const INodeTab& nodes)
{
    Interval range;
    // The empty range is the mark that ExtendKeyRangeImpl looks for when it meets the first key.
    range.SetEmpty();
    for (INode* n : nodes)
        if (n)
            ExtendKeyRange(n, range);
    // Without a single key the callers get 0..0 instead of infinite ends they would have to test
    // for.
    if (range.Start() == TIME_NegInfinity && range.End() == TIME_NegInfinity)
        range.Set(0, 0);
    return range;
}

int GetSelectionActiveLayer()
{
    AnimationLayers* set = GetSelectionAnimationLayers();
    return set ? set->GetActiveLayer() : 0;
}

// ================================================================ key operations
namespace {

// The frame of the key commands: collects the nodes, runs perNode on each at the current time,
// redraws and closes the hold as one undo step under the string label.
template <class F>
void KeyOperation(DWORD flags, UINT label, F perNode)
{
    theHold.Begin();
    INodeTab nodes;
    GetNodes(nodes, flags);
    Interface* ip = GetCOREInterface();
    // Stored before the first perNode call, because code further down reads the time from
    // OperationTime() instead of taking it as an argument.
    OperationTime() = ip ? ip->GetTime() : 0;
    for (INode* n : nodes)
        if (n)
            perNode(n, OperationTime());
    if (ip)
        ip->RedrawViews(OperationTime());
    theHold.Accept(GetString(label));
}

}  // namespace

void AddKey(DWORD flags) { KeyOperation(flags, 843, [](INode* n, TimeValue t) { AddNodeKeys(n, t); }); }
// Differs from DeleteAllKeys only in the last argument; both show the same undo label.
void DeleteKey(DWORD flags)
{
    KeyOperation(flags, 845, [](INode* n, TimeValue t) { DeleteKeysRecursive(n, t, false); });
}
void DeleteAllKeys(DWORD flags)
{
    KeyOperation(flags, 845, [](INode* n, TimeValue t) { DeleteKeysRecursive(n, t, true); });
}
void Reset(DWORD flags) { KeyOperation(flags, 846, [](INode* n, TimeValue t) { ResetNodeToDefaults(n, t); }); }

void SelectAllRig(DWORD flags)
{
    theHold.Begin();
    INodeTab nodes;
    // Whatever the caller asks for, the selection is widened to whole rigs, except that
    // kAnimAllNodes still takes precedence in GetNodes.
    GetNodes(nodes, flags | kAnimWholeRigs);
    if (Interface* ip = GetCOREInterface())
        ip->SelectNodeTab(nodes, TRUE, TRUE);
    theHold.Accept(GetString(866));
}

namespace {

// Declared early because the two functions call each other: a track can carry custom attributes,
// whose parameters can have controllers of their own. The depth is passed through both, and
// ClearAnimationImpl checks it.
void ResetCustAttribParams(ICustAttribContainer* cc, int depth);

// Removes the keys of a track and all it reaches, resets its custom attributes and sets its
// out-of-range behaviour to constant. Sub-tracks come first, then the track itself.
void ClearAnimationImpl(Animatable* anim, int depth)
{
    if (!anim || depth > 512)
        return;
    const Class_ID cid = anim->ClassID();
    // These classes are left whole: the return comes before their sub-tracks, attributes and keys
    // are touched.
    if (cid == IKFKLINK_CLASS_ID || cid == ANIMLAYERSLOCALWEIGHTS_CLASS_ID || cid == ANIMATIONLAYERS_CLASS_ID)
        return;
    // Only the active layer is cleared; the other layers keep their keys.
    if (IAnimationLayers* il = GetAnimationLayersInterface(anim)) {
        ClearAnimationImpl(il->GetLayerControl(il->GetActiveLayer()), depth + 1);
        return;
    }
    for (int i = 0; i < anim->NumSubs(); ++i)
        ClearAnimationImpl(anim->SubAnim(i), depth + 1);
    ResetCustAttribParams(anim->GetCustAttribContainer(), depth + 1);
    if (auto* c = static_cast<Control*>(anim->GetInterface(I_CONTROL))) {
        if (c->IsLeaf() && c->NumKeys() > 0)
            c->DeleteKeys(TRACK_DOALL);
        // Written only where it differs, so a track that is already constant is not changed.
        for (int type : {ORT_BEFORE, ORT_AFTER})
            if (c->GetORT(type) != ORT_CONSTANT)
                c->SetORT(ORT_CONSTANT, type);
    }
}

// Puts the parameters of all custom attributes back to the defaults of their definitions, at the
// time of the running operation.
void ResetCustAttribParams(ICustAttribContainer* cc, int depth)
{
    if (!cc)
        return;
    const TimeValue t = OperationTime();
    for (int i = 0; i < cc->GetNumCustAttribs(); ++i) {
        CustAttrib* ca = cc->GetCustAttrib(i);
        for (int b = 0; ca && b < ca->NumParamBlocks(); ++b) {
            IParamBlock2* pb = ca->GetParamBlock(b);
            for (int p = 0; pb && p < pb->NumParams(); ++p) {
                const ParamID id = pb->IndextoID(p);
                const ParamDef& def = pb->GetParamDef(id);
                // A table parameter is handled entry by entry, any other parameter once with index
                // 0.
                const int count = def.IsTab() ? pb->Count(id) : 1;
                for (int j = 0; j < count; ++j) {
                    // The controller is cleared before the default is written, so that the value
                    // does not land among old keys.
                    if (Control* c = pb->GetControllerByID(id, j))
                        ClearAnimationImpl(c, depth + 1);
                    switch (def.BaseType()) {
                    case TYPE_FLOAT: case TYPE_ANGLE: case TYPE_PCNT_FRAC: case TYPE_WORLD:
                        pb->SetValue(id, t, def.def.f, j);
                        break;
                    case TYPE_INT: case TYPE_BOOL: case TYPE_INDEX:
                        pb->SetValue(id, t, def.def.i, j);
                        break;
                    case TYPE_POINT3:
                        // A point is written only if its definition declares a default. Types not
                        // listed here, such as nodes and strings, keep their value, though their
                        // controllers have been cleared above.
                        if (def.has_default)
                            pb->SetValue(id, t, def.def.p, j);
                        break;
                    default:
                        break;
                    }
                }
            }
        }
    }
}

}  // namespace

// Parameter defaults are written at whatever time OperationTime() holds, as this call does not set
// it.
void ClearAnimationRecursive(Animatable* anim) { ClearAnimationImpl(anim, 0); }

// Moves only the parts named in flags: 0x08 position, 0x10 rotation, 0x20 scale. The other parts
// keep the node's values at time t.
void SetNodeTMParts(TimeValue t, INode* node, const Matrix3& m, DWORD flags)
{
    if (node)
        node->SetNodeTM(t, NodeTMParts(t, node, m, flags));
}

Matrix3 NodeTMParts(TimeValue t, INode* node, const Matrix3& m, DWORD flags)
{
    if (!node)
        return m;
    return CombineTMParts(m, node->GetNodeTM(t), flags);
}

// As SetNodeTMParts, but m is given relative to ref, and the parts to keep are also judged in the
// space of ref.
void SetNodeTMPartsUnder(TimeValue t, INode* node, const Matrix3& local, const Matrix3& ref, DWORD flags)
{
    if (node)
        node->SetNodeTM(t, NodeTMPartsUnder(t, node, local, ref, flags));
}

Matrix3 NodeTMPartsUnder(TimeValue t, INode* node, const Matrix3& local, const Matrix3& ref, DWORD flags)
{
    // With all three parts taken from local nothing of the node's own transform is left to keep,
    // so it is not read.
    if (!node || (flags & 0x38) == 0x38)
        return local * ref;
    return TMPartsUnder(local * ref, node->GetNodeTM(t), ref, flags);
}

Matrix3 TMPartsUnder(const Matrix3& w, const Matrix3& cur, const Matrix3& ref, DWORD flags)
{
    // Under a rotation the parts agree in both spaces: taken in world space they keep the bytes of the node's own
    // (no rounding of the way there and back, which would give a unit scale stretch axes of its own).
    if (RigidTM(ref))
        return CombineTMParts(w, cur, flags);
    // Both transforms are brought into the space of ref, combined there and brought back. If ref
    // scales unevenly, splitting them in world space would mix its stretch into the parts.
    const Matrix3 inverse = Inverse(ref);
    return CombineTMParts(w * inverse, cur * inverse, flags) * ref;
}

// Starts from m and puts back from cur each part whose bit is missing. With flags 0x08 the result
// has the position of m and the rotation and scale of cur.
Matrix3 CombineTMParts(const Matrix3& m, const Matrix3& cur, DWORD flags)
{
    Matrix3 r = m;
    if (!(flags & 0x8))
        r.SetTrans(cur.GetTrans());
    if (!(flags & 0x10)) {
        // The rotation is read from an orthogonalized copy, since scale or shear left in the axes
        // would falsify the quaternion; cur itself stays unchanged for the scale step.
        Matrix3 ortho = cur;
        ortho.Orthogonalize();
        SetTMRotation(OrthoMatrixToQuat(ortho), r);
    }
    if (!(flags & 0x20))
        ApplyScaleValue(GetTMScaleValue(cur), r);
    return r;
}

// ================================================================ retarget size
namespace {

// A negative result means that the node has no rig controller, which differs from an offset of
// length 0.
float GetNodeOffsetLength(INode* node)
{
    if (!node)
        return -1.0f;
    if (RigControl* rc = FindRigControl(node->GetTMController()))
        return rc->GetOffsetPos().Length();
    return -1.0f;
}

// Nodes without an offset answer -1 and are skipped, so they do not shorten the sum.
float SumOffsets(const INodeTab& nodes)
{
    float sum = 0.0f;
    for (INode* n : nodes) {
        const float l = GetNodeOffsetLength(n);
        if (l > 0.0f)
            sum += l;
    }
    return sum;
}

}  // namespace

// The size set by hand counts only while its switch is on and the value is above 0; otherwise -1
// sends GetNodeRetargetSize to the next source.
float GetModRetargetSize(INode* node)
{
    if (IParamBlock2* pb = GetAnimationManagerParams(GetAnimationManagerMod(node)))
        if (pb->GetInt(am_use_retarget_size, 0)) {
            const float s = pb->GetFloat(am_retarget_size, 0);
            if (s > 0.0f)
                return s;
        }
    return -1.0f;
}

float GetIKFKChainLength(INode* node)
{
    auto* ik = node ? dynamic_cast<IKFKControl*>(node->GetTMController()) : nullptr;
    // A control of type 0 is not measured as a chain, so its node falls through to the other
    // sizes.
    IKFKChain* chain = ik && ik->GetType() != 0 ? ik->GetChain() : nullptr;
    if (!chain)
        return -1.0f;
    INodeTab joints;
    for (int i = 0; i < chain->NumJoints(); ++i) {
        INode* j = chain->GetJoint(i);
        joints.Append(1, &j);
    }
    // The chain length is the sum of the joints' offset lengths, so offsets of 10 and 12 give 22
    // whatever the pose. A sum of 0 counts as no size.
    const float s = SumOffsets(joints);
    return s > 0.0f ? s : -1.0f;
}

// The same measure for a curve chain, summed over its points.
float GetCurveIKChainLength(INode* node)
{
    auto* curve = node ? dynamic_cast<CurveIKControl*>(node->GetTMController()) : nullptr;
    CurveIKChain* chain = curve ? curve->GetCurveIKChain() : nullptr;
    if (!chain)
        return -1.0f;
    INodeTab points;
    for (int i = 0; i < chain->NumPoints(); ++i) {
        INode* p = chain->GetPoint(i);
        points.Append(1, &p);
    }
    const float s = SumOffsets(points);
    return s > 0.0f ? s : -1.0f;
}

float GetParentConstraintOffsetLength(INode* node)
{
    auto* pc = node ? dynamic_cast<ParentConstraint*>(node->GetTMController()) : nullptr;
    if (!pc || !pc->GetRelative())
        return -1.0f;
    const int n = pc->GetNumTargets();
    float sum = 0.0f;
    for (int i = 0; i < n; ++i)
        sum += pc->GetTargetOffset(i).GetTrans().Length();
    // The mean over the targets: offsets of 3 and 5 long give 4. The test of n comes first, so
    // there is no division without targets.
    return n > 0 && sum / n > 0.0f ? sum / n : -1.0f;
}

float GetNodeRetargetSize(INode* node)
{
    if (!node)
        return -1.0f;
    // The order is the priority. The manual size comes first, then the measured ones, and the
    // first above 0 wins; the node's own offset is the last resort, and its result may also be 0
    // or -1.
    for (float (*size)(INode*) : {GetModRetargetSize, GetIKFKChainLength, GetCurveIKChainLength,
                                  GetParentConstraintOffsetLength})
        if (const float s = size(node); s > 0.0f)
            return s;
    return GetNodeOffsetLength(node);
}

// ================================================================ mirroring
DWORD GetModMirrorFlags(INode* node, INode** mirrorNode)
{
    // Cleared before the early return, so the caller never reads an old pointer.
    if (mirrorNode)
        *mirrorNode = nullptr;
    IParamBlock2* pb = GetAnimationManagerParams(GetAnimationManagerMod(node));
    if (!pb)
        return 0;
    DWORD f = 0;
    if (pb->GetInt(am_use_mirror_pos, 0))
        f |= kAnimMirrorPos;
    if (pb->GetInt(am_use_mirror_rot, 0))
        f |= kAnimMirrorRot;
    static constexpr DWORD pos[3] = {kAnimMirrorPosX, kAnimMirrorPosY, kAnimMirrorPosZ};
    static constexpr DWORD rot[3] = {kAnimMirrorRotX, kAnimMirrorRotY, kAnimMirrorRotZ};
    // The axis bits are set even when their mirror switch is off: MirrorMatrix reads the position
    // axis also when only the rotation is mirrored. An axis outside 0..2 sets no bit.
    const int pa = pb->GetInt(am_mirror_pos_axis, 0), ra = pb->GetInt(am_mirror_rot_axis, 0);
    if (pa >= 0 && pa <= 2)
        f |= pos[pa];
    if (ra >= 0 && ra <= 2)
        f |= rot[ra];
    if (mirrorNode && pb->GetInt(am_use_mirror_node, 0))
        *mirrorNode = pb->GetINode(am_mirror_node, 0);
    return f;
}

// Tells whether a single component track has to change its sign. It needs the general mirror bit,
// the kind of track and its axis; if any is missing the answer is no.
bool MirrorNegatesComponent(DWORD f)
{
    if (!(f & kAnimMirror))
        return false;
    if (f & kAnimSubPosition) {
        if (!(f & kAnimMirrorPos))
            return false;
        // A position changes sign along the mirror axis only.
        return ((f & kAnimSubX) && (f & kAnimMirrorPosX)) || ((f & kAnimSubY) && (f & kAnimMirrorPosY)) ||
               ((f & kAnimSubZ) && (f & kAnimMirrorPosZ));
    }
    if ((f & kAnimSubRotation) && (f & kAnimMirrorRot)) {
        // Rotation is the reverse of position: the component about the mirror axis stays and the
        // other two change sign, as in MirrorAngAxis.
        if (f & kAnimSubX)
            return (f & (kAnimMirrorRotY | kAnimMirrorRotZ)) != 0;
        if (f & kAnimSubY)
            return (f & (kAnimMirrorRotX | kAnimMirrorRotZ)) != 0;
        if (f & kAnimSubZ)
            return (f & (kAnimMirrorRotX | kAnimMirrorRotY)) != 0;
    }
    return false;
}

Point3 MirrorPosition(const Point3& p, DWORD f)
{
    if (!(f & kAnimMirrorPos))
        return p;
    Point3 r = p;
    // One axis only, X before Y, and Z when neither bit is set. Mirrored on X, (1, 2, 3) becomes
    // (-1, 2, 3).
    if (f & kAnimMirrorPosX)
        r.x = -r.x;
    else if (f & kAnimMirrorPosY)
        r.y = -r.y;
    else
        r.z = -r.z;
    return r;
}

AngAxis MirrorAngAxis(const AngAxis& aa, DWORD f)
{
    if (!(f & kAnimMirrorRot))
        return aa;
    AngAxis r = aa;
    // The angle is kept and the two axis components across the mirror axis are flipped. Mirrored
    // on X, a turn about (0, 0, 1) becomes the same angle about (0, 0, -1), which turns the other
    // way.
    if (f & kAnimMirrorRotX) {
        r.axis.y = -r.axis.y;
        r.axis.z = -r.axis.z;
    } else if (f & kAnimMirrorRotY) {
        r.axis.x = -r.axis.x;
        r.axis.z = -r.axis.z;
    } else {
        r.axis.x = -r.axis.x;
        r.axis.y = -r.axis.y;
    }
    return r;
}

Quat MirrorQuat(const Quat& q, DWORD f)
{
    if (!(f & kAnimMirrorRot))
        return q;
    // Goes through angle and axis so that the sign rule stands in one place.
    return Quat(MirrorAngAxis(AngAxis(q), f));
}

Matrix3 MirrorMatrix(const Matrix3& m, DWORD f)
{
    Matrix3 r = m;
    if (f & kAnimMirrorPos) {
        r.SetTrans(MirrorPosition(m.GetTrans(), f));
        // The new position may differ from zero, so the matrix must no longer be marked as having
        // none.
        r.ClearIdentFlag(POS_IDENT);
    }
    if (f & kAnimMirrorRot) {
        // The position axis and the rotation axis each give a reflection, applied on opposite
        // sides of the matrix. Each one flips the handedness, so the two together restore it: (-1)
        // * (-1) = 1.
        const Point3 posRefl = (f & kAnimMirrorPosX) ? Point3(-1, 1, 1)
                               : (f & kAnimMirrorPosY) ? Point3(1, -1, 1) : Point3(1, 1, -1);
        const Point3 rotRefl = (f & kAnimMirrorRotX) ? Point3(-1, 1, 1)
                               : (f & kAnimMirrorRotY) ? Point3(1, -1, 1) : Point3(1, 1, -1);
        r.Scale(posRefl, FALSE);
        r.PreScale(rotRefl, FALSE);
    }
    return r;
}

Matrix3 MatrixFromData(const AnimFormat::Matrix3Data* d)
{
    // Missing data gives the identity.
    Matrix3 m(1);
    if (!d)
        return m;
    m.SetRow(0, FromData(&d->row0()));
    m.SetRow(1, FromData(&d->row1()));
    m.SetRow(2, FromData(&d->row2()));
    m.SetRow(3, FromData(&d->row3()));
    // The rows were written directly, so the identity flags are worked out again from the values.
    m.ValidateFlags();
    return m;
}

}  // namespace Veltrik
