// Capturing animation: nodes, their tracks and controllers, layer sets and local weights into one buffer.
#include "animationmanager/layers/animationlayers.h"
#include "animationmanager/animationmanagerimpl.h"
#include "animationmanager/animationmanagermod.h"
#include "animationmanager/layers/layercontrol.h"
#include "animationmanager/layers/layerenable.h"
#include "animationmanager/import/skeletonpresets.h"
#include "iksolvers/ikfkcontrol.h"
#include "iksolvers/ikfklink.h"
#include "nodehelpers.h"
#include "uipanel/uipanel.h"

#include <orvane/core.h>
#include <orvane/custattrib.h>
#include <orvane/modifier.h>
#include <orvane/paramblock.h>
#include <orvane/stdctrl.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace Veltrik {

namespace AnimManagerImpl {
void SetLastError(const std::wstring& e);
}

namespace {

using namespace AnimManagerImpl;
namespace fb = flatbuffers;
using AnimDataOffset = fb::Offset<AF::AnimData>;

// The working state of the capture under way.
struct Capture {
    // Points at the builder on CollectAnimation's stack, so it is valid only while that call runs.
    fb::FlatBufferBuilder* b = nullptr;
    // The time at which every track's single current value is sampled. CaptureRoot sets it from
    // the interface, or leaves 0 when there is none; keys carry their own times instead.
    TimeValue t = 0;
    // Position of each layer set and local weights object already written, in sets and weights
    // below. Many controllers can share one set: it is written once, and each of them stores only
    // the index.
    std::unordered_map<ReferenceTarget*, int> setIndex, weightIndex;
    std::vector<fb::Offset<AF::AnimationLayersData>> sets;
    std::vector<fb::Offset<AF::AnimLayersLocalWeightsData>> weights;
    // Under a bake: the world TM of each captured node at every frame, evaluated frame by frame (a node's
    // ancestors are then evaluated once per frame instead of once per node and frame).
    std::unordered_map<INode*, std::vector<Matrix3>> bakedWorld;
    // Otherwise, over time: the key times of each unlayered node's transform with its world and reference matrix
    // at each, evaluated time by time over all nodes before the nodes are written (evaluating node after node would
    // solve every chain and ancestor again at every key time of every node). The matrices of all nodes lie in one
    // block (keptMatrices), a node's from first on: the world and the reference matrix of its key i at first + 2 * i
    // and the one after.
    struct Kept {
        // With first = 10, key 3 has its world matrix at index 16 and its reference matrix at 17.
        Tab<AMKey> keys;
        size_t first = 0;
    };
    std::unordered_map<INode*, Kept> kept;
    std::vector<Matrix3> keptMatrices;
    // The node being captured, and the first one met with a track deeper than the limit (the capture then fails).
    INode* node = nullptr;
    INode* tooDeep = nullptr;
    // Once this is set, CaptureTrack returns at once for everything that follows, so the rest of
    // the walk ends quickly and tooDeep keeps naming the first node that went over the limit.
    bool deep = false;
};

// The helpers below reach the working state through this pointer instead of a parameter. It is set
// only between the start and end of CollectAnimation, which puts the earlier value back, so none
// of them may be called outside a capture.
Capture* cap = nullptr;

// Asks for large pages over the whole 2 MiB pages inside a new block of bytes (advice only: nothing changes where it
// is refused, and the contents are the same either way). A fresh block's pages are otherwise faulted in one by one as
// the capture first touches them: some 6,000 faults for a 25 MB capture, costlier than writing its bytes on a virtual
// machine.
void AdviseLargePages([[maybe_unused]] const void* block, [[maybe_unused]] size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // The start is rounded up and the end down, so that only large pages lying wholly inside the
    // block are named. A block from 3 MiB to 9 MiB gives 4 MiB to 8 MiB, that is two pages.
    constexpr uintptr_t kLarge = uintptr_t(2) << 20;
    const auto begin = (reinterpret_cast<uintptr_t>(block) + kLarge - 1) & ~(kLarge - 1);
    const auto end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kLarge - 1);
    // A block too small to hold a whole aligned page ends up with end at or before begin; the
    // subtraction would then give zero or wrap round to a huge length.
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

// Deep enough for any real rig. A track deeper down (which the editing calls refuse to make, or a cycle of
// sub-animatables of a damaged scene) fails the capture: no buffer leaves out what lies there.
constexpr int kMaxDepth = kMaxAnimTrackDepth;

// Declared ahead because the walk is recursive: a track captures its sub-tracks, its controller
// can lead to layer sets and weights, and these capture tracks again.
AnimDataOffset CaptureTrack(Animatable* a, ReferenceTarget* owner, int sub, const std::wstring& name, DWORD flags,
                            int depth);

// Layer sets and weights are recorded only when animation over time is asked for and the capture
// is not limited to a single track. In the other cases the index functions below give -1 and only
// the active layer's track is followed.
bool RecordsLayers(DWORD flags) { return (flags & kAnimOverTime) && !(flags & kAnimSingleTrack); }

// FlatBuffers does not allow a string to be started while a table is being built. Calling this
// inside the argument list of a Create function is fine, since the arguments are evaluated before
// the table begins.
fb::Offset<fb::String> Str(const std::wstring& s) { return cap->b->CreateString(WStrToUtf8(s)); }

// Evaluates the controller to its absolute value. GetValue needs a validity interval to narrow; it
// starts as FOREVER and is dropped, because the value is stored for one time only. The three
// functions below work the same way for their types.
float FloatAt(Control* c, TimeValue t)
{
    float v = 0.0f;
    Interval iv = FOREVER;
    c->GetValue(t, &v, iv, CTRL_ABSOLUTE);
    return v;
}
Point3 PointAt(Control* c, TimeValue t)
{
    Point3 v(0, 0, 0);
    Interval iv = FOREVER;
    c->GetValue(t, &v, iv, CTRL_ABSOLUTE);
    return v;
}
Quat QuatAt(Control* c, TimeValue t)
{
    Quat v;
    Interval iv = FOREVER;
    c->GetValue(t, &v, iv, CTRL_ABSOLUTE);
    return v;
}
ScaleValue ScaleAt(Control* c, TimeValue t)
{
    // Starts from a zero scale, so a controller that leaves the value untouched yields zeros
    // rather than undefined memory.
    ScaleValue v(Point3(0, 0, 0));
    Interval iv = FOREVER;
    c->GetValue(t, &v, iv, CTRL_ABSOLUTE);
    return v;
}

// Needed ahead of its definition because the local weights below write their set first to learn
// its index.
int CaptureLayerSet(AnimationLayers* set, DWORD flags, int depth);

// Writes one local weights object with the index of its set and one track per layer, and returns
// its place in cap->weights. The result is -1 when there is no object or the flags do not record
// layers; callers store that number as it is.
int CaptureLocalWeights(AnimLayersLocalWeights* w, DWORD flags, int depth)
{
    if (!w || !RecordsLayers(flags))
        return -1;
    if (auto it = cap->weightIndex.find(w); it != cap->weightIndex.end())
        return it->second;
    AnimationLayers* set = w->GetLayers();
    // Usually the set is already in the map and this only looks up its index. A null set gives -1,
    // and the layer loop then runs zero times.
    const int setIdx = CaptureLayerSet(set, flags, depth);
    std::vector<AnimDataOffset> entries;
    const int n = set ? set->GetLayerCount() : 0;
    for (int i = 0; i < n; ++i) {
        AnimDataOffset o = CaptureTrack(w->GetLayerLocalWeightControl(i), w, i, set->GetLayerName(i).c_str(), flags,
                                        depth + 1);
        // One entry per layer keeps entry k on layer k: a layer without weight data gets an entry without fields.
        if (o.IsNull())
            o = AF::CreateAnimData(*cap->b, Str(set->GetLayerName(i).c_str()));
        entries.push_back(o);
    }
    auto table = AF::CreateAnimLayersLocalWeightsData(*cap->b, setIdx, cap->b->CreateVector(entries));
    // The index is taken only now, after the tracks: capturing them can itself append other
    // weights objects, and a number taken before the loop would then point at one of those.
    const int idx = static_cast<int>(cap->weights.size());
    cap->weights.push_back(table);
    cap->weightIndex[w] = idx;
    return idx;
}

// Writes a layer set once and returns its index in cap->sets, or -1 when there is nothing to
// record. A set enters the map only after its layers are written, so if a weight controller leads
// back to the same set, the map does not stop the recursion; the depth limit does, as each weight
// track goes one level deeper.
int CaptureLayerSet(AnimationLayers* set, DWORD flags, int depth)
{
    if (!set || !RecordsLayers(flags))
        return -1;
    if (auto it = cap->setIndex.find(set); it != cap->setIndex.end())
        return it->second;
    std::vector<fb::Offset<AF::AnimLayerData>> layers;
    for (int i = 0; i < set->GetLayerCount(); ++i) {
        const std::wstring name = set->GetLayerName(i).c_str();
        Control* wc = set->GetLayerGlobalWeightControl(i);
        // A layer's global weight is stored in one of two ways: as a track when it has a
        // controller, in which case value stays at 1, or as a plain number when it has none.
        AnimDataOffset gw = wc ? CaptureTrack(wc, set, i, name, flags, depth + 1) : AnimDataOffset();
        float value = 1.0f;
        if (!wc) {
            Interval iv = FOREVER;
            // This is evaluated at time 0, not at the capture time cap->t.
            value = set->EvalLayerGlobalWeight(i, 0, iv);
        }
        layers.push_back(AF::CreateAnimLayerData(*cap->b, Str(name), set->GetLayerType(i), gw, value,
                                                 set->GetLayerIgnore(i)));
    }
    auto table = AF::CreateAnimationLayersData(*cap->b, cap->b->CreateVector(layers), set->GetActiveLayer(),
                                               set->GetDisplayAllLayersKeysTracks(), set->GetIgnoreAboveActive());
    // As with the weights, the position is read after the layers are done, because their weight
    // tracks may have added further sets meanwhile.
    const int idx = static_cast<int>(cap->sets.size());
    cap->sets.push_back(table);
    cap->setIndex[set] = idx;
    return idx;
}

// ---------------------------------------------------------------- transforms
Matrix3 ReferenceTM(INode* node, Control* c, TimeValue t, bool ikfk)
{
    // The transform of an IK/FK controller is stored relative to its chain's matrix, not to the
    // parent node. A controller that is not an IKFKControl after all falls through to the parent's
    // matrix.
    if (ikfk)
        if (auto* ik = dynamic_cast<IKFKControl*>(c))
            return ik->GetChainTM(t);
    return node->GetParentTM(t);
}

// Writes one record per key time with the local matrix, the key's flags and, except for IK/FK, the
// world matrix. The matrices come from the baked cache, from the kept cache or from evaluating the
// node on the spot. Only calls with allLayers set may use the caches: CaptureTransform passes
// false while it switches the active layer, and the cached matrices know nothing of that switch.
// Without keys the offset is null and the field is left out.
fb::Offset<fb::Vector<fb::Offset<AF::TransformKeyData>>> TransformKeys(INode* node, Control* c, DWORD flags,
                                                                        bool ikfk, bool allLayers)
{
    Tab<AMKey> keys;
    // IK/FK transforms are never baked here: they keep their own key times even when every frame
    // is asked for.
    const bool bake = !ikfk && (flags & kAnimBakeEveryFrame);
    if (bake)
        GetAnimKeys(c, keys, flags, 0, allLayers);
    else
        CollectKeyTimes(c, keys, 0, allLayers);
    if (keys.Count() == 0)
        return 0;
    std::vector<fb::Offset<AF::TransformKeyData>> out;
    out.reserve(static_cast<size_t>(keys.Count()));
    if (bake && allLayers) {
        auto own = cap->bakedWorld.find(node);
        INode* parent = node->GetParentNode();
        // The parent has baked matrices only if it is among the captured nodes; otherwise, or at
        // the top of the scene, its matrix is evaluated per key below.
        auto up = parent ? cap->bakedWorld.find(parent) : cap->bakedWorld.end();
        // Baked matrices are matched to keys by position alone, so the cache is used only when it
        // has exactly one matrix per key. On a mismatch the loop at the end evaluates the node
        // instead.
        if (own != cap->bakedWorld.end() && own->second.size() == static_cast<size_t>(keys.Count())) {
            const bool parentCached = up != cap->bakedWorld.end() && up->second.size() == own->second.size();
            for (int i = 0; i < keys.Count(); ++i) {
                const AMKey& k = keys[i];
                const Matrix3& world = own->second[static_cast<size_t>(i)];
                const Matrix3 parentTM = parentCached ? up->second[static_cast<size_t>(i)] : node->GetParentTM(k.time);
                // The local matrix is what, multiplied by the parent's, gives the world matrix
                // back. For plain moves, a node at x = 15 under a parent at x = 10 gets a local x
                // of 5.
                const AF::Matrix3Data l = ToData(world * Inverse(parentTM)), w = ToData(world);
                out.push_back(AF::CreateTransformKeyData(*cap->b, k.time, &l, k.flags, &w));
            }
            return cap->b->CreateVector(out);
        }
    }
    // The key times were collected a second time above with the same arguments as in
    // KeepTransformMatrices; the equal count guards the pairing of key i with matrix pair i.
    if (!bake && allLayers)
        if (auto it = cap->kept.find(node); it != cap->kept.end() && it->second.keys.Count() == keys.Count()) {
            const Matrix3* kept = cap->keptMatrices.data() + it->second.first;
            for (int i = 0; i < keys.Count(); ++i) {
                const AMKey& k = keys[i];
                const Matrix3& world = kept[2 * i];
                const AF::Matrix3Data l = ToData(world * Inverse(kept[2 * i + 1]));
                const AF::Matrix3Data w = ToData(world);
                // IK/FK records go without a world matrix, so that field is absent from them on
                // every path.
                out.push_back(AF::CreateTransformKeyData(*cap->b, k.time, &l, k.flags, ikfk ? nullptr : &w));
            }
            return cap->b->CreateVector(out);
        }
    // Reached for the per-layer passes, for IK/FK under a bake, and whenever no cache fits. It is
    // the slow way: every key evaluates the node and its reference anew.
    for (const AMKey& k : keys) {
        const Matrix3 world = node->GetNodeTM(k.time);
        const Matrix3 local = world * Inverse(ReferenceTM(node, c, k.time, ikfk));
        const AF::Matrix3Data l = ToData(local), w = ToData(world);
        out.push_back(AF::CreateTransformKeyData(*cap->b, k.time, &l, k.flags, ikfk ? nullptr : &w));
    }
    return cap->b->CreateVector(out);
}

// Captures a node's whole transform as matrices. An unlayered node gives one local matrix with its
// keys; a layered one gives a matrix and keys per layer, found by making each layer active in turn
// and evaluating the node. The ikfk flag selects both the reference matrix and the record type.
std::pair<fb::Offset<void>, AF::ControllerData> CaptureTransform(INode* node, Control* c, DWORD flags, bool ikfk)
{
    const TimeValue t = cap->t;
    AnimationLayers* set = GetNodeAnimationLayers(node);
    IParamBlock2* pb = set ? set->GetParamBlock(0) : nullptr;
    if (set && pb) {
        // Both settings are read before the loop changes them, since the scene's own parameter
        // block serves as the switch between layers.
        const int active = pb->GetInt(AnimationLayers::al_active_layer, 0);
        const bool ignoreAbove = pb->GetInt(AnimationLayers::al_ignore_above_active, 0) != 0;
        std::vector<fb::Offset<AF::TransformLayerData>> layers;
        bool ok = true;
        // The parameters are flipped only to take measurements, so dependents are not notified.
        // That is also why the node matrices have to be invalidated by hand below.
        pb->EnableNotifications(FALSE);
        try {
            // Written only if it was off, and put back after the loop under the same condition.
            if (!ignoreAbove)
                pb->SetValue(AnimationLayers::al_ignore_above_active, 0, TRUE);
            for (int j = 0; j < set->GetLayerCount(); ++j) {
                pb->SetValue(AnimationLayers::al_active_layer, 0, j);
                // Without this the node would return the matrix cached for the previous layer, as
                // no notification told it that the active layer has changed.
                InvalidateAllNodeTMs();
                const Matrix3 world = node->GetNodeTM(t);
                const AF::Matrix3Data l = ToData(world * Inverse(ReferenceTM(node, c, t, ikfk)));
                const AF::Matrix3Data w = ToData(world);
                // The inner false keeps TransformKeys away from the cached matrices, so each key
                // is evaluated with layer j active.
                auto keys = (flags & kAnimOverTime) ? TransformKeys(node, c, flags, ikfk, false)
                                                    : fb::Offset<fb::Vector<fb::Offset<AF::TransformKeyData>>>();
                layers.push_back(AF::CreateTransformLayerData(*cap->b, &l, keys, ikfk ? nullptr : &w));
            }
            if (!ignoreAbove)
                pb->SetValue(AnimationLayers::al_ignore_above_active, 0, FALSE);
            pb->SetValue(AnimationLayers::al_active_layer, 0, active);
        } catch (...) {
            ok = false;
        }
        pb->EnableNotifications(TRUE);
        // Drops the matrices evaluated for the last layer of the loop, so that the nodes captured
        // next do not build on them.
        InvalidateAllNodeTMs();
        auto vec = ok ? cap->b->CreateVector(layers) : fb::Offset<fb::Vector<fb::Offset<AF::TransformLayerData>>>();
        if (ikfk)
            return {AF::CreateIKFKControlData(*cap->b, nullptr, 0, vec).Union(), AF::ControllerData::IKFKControlData};
        // A layered record leaves the single local matrix, the key list and the world matrix
        // empty; a reader finds them per layer instead.
        return {AF::CreateTransformData(*cap->b, nullptr, 0, vec, nullptr).Union(),
                AF::ControllerData::TransformData};
    }
    const Matrix3 world = node->GetNodeTM(t);
    const AF::Matrix3Data l = ToData(world * Inverse(ReferenceTM(node, c, t, ikfk)));
    const AF::Matrix3Data w = ToData(world);
    auto keys = (flags & kAnimOverTime) ? TransformKeys(node, c, flags, ikfk, true)
                                        : fb::Offset<fb::Vector<fb::Offset<AF::TransformKeyData>>>();
    if (ikfk)
        return {AF::CreateIKFKControlData(*cap->b, &l, keys).Union(), AF::ControllerData::IKFKControlData};
    return {AF::CreateTransformData(*cap->b, &l, keys, 0, &w).Union(), AF::ControllerData::TransformData};
}

// ---------------------------------------------------------------- controllers
template <class KeyT, class Make>
auto KeyVector(Control* c, Make make) -> decltype(cap->b->CreateVector(std::vector<decltype(make(KeyT()))>()))
{
    // A controller without a key interface, or without keys, gives a null offset, which leaves the
    // key field out of the record instead of storing an empty list.
    IKeyControl* kc = GetKeyControlInterface(c);
    const int n = kc ? kc->GetNumKeys() : 0;
    if (n <= 0)
        return 0;
    std::vector<decltype(make(KeyT()))> out;
    out.reserve(static_cast<size_t>(n));
    // Each key is copied into a typed key object and passed to make, which writes its table at
    // once. Only the offsets are collected, since FlatBuffers needs the elements finished before
    // the vector that refers to them.
    for (int k = 0; k < n; ++k) {
        KeyT key;
        kc->GetKey(k, &key);
        out.push_back(make(key));
    }
    return cap->b->CreateVector(out);
}

// For controllers whose key type has no record of its own: make gets only the key's time and
// samples the controller there, so values are kept but tangents and other key settings are not.
// Without kAnimOverTime there are no keys at all, just the current value stored by the caller.
template <class Make>
auto GenericKeys(Control* c, DWORD flags, Make make)
    -> decltype(cap->b->CreateVector(std::vector<decltype(make(TimeValue()))>()))
{
    const int n = (flags & kAnimOverTime) ? c->NumKeys() : 0;
    if (n <= 0)
        return 0;
    std::vector<decltype(make(TimeValue()))> out;
    out.reserve(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        out.push_back(make(c->GetKeyTime(k)));
    return cap->b->CreateVector(out);
}

// Records a layered controller: the indices of its set and local weights, its value at the capture
// time and, over time, its value at each key time of the active layer. The layers' own controllers
// are not written here; CaptureSubAnims stores them as sub-tracks.
std::pair<fb::Offset<void>, AF::ControllerData> CaptureLayersControl(Control* c, IAnimationLayers* il, DWORD flags,
                                                                       int depth)
{
    auto* lc = dynamic_cast<AnimationLayersControl*>(c);
    AnimationLayers* set = lc ? dynamic_cast<AnimationLayers*>(lc->GetReference(0)) : nullptr;
    AnimLayersLocalWeights* w = nullptr;
    // The set is at reference 0. The weights have no fixed place, so they are searched for by type
    // from the last reference down to 1, and the first match wins.
    if (lc)
        for (int i = lc->NumRefs() - 1; i >= 1 && !w; --i)
            w = dynamic_cast<AnimLayersLocalWeights*>(lc->GetReference(i));
    const int setIdx = CaptureLayerSet(set, flags, depth);
    const int wIdx = CaptureLocalWeights(w, flags, depth);
    const TimeValue t = cap->t;
    Tab<AMKey> times;
    // The times come from the active layer's controller, but the values below are read from c, so
    // the keys hold the result of the layered controller and not the layer's own numbers.
    Control* activeCtrl = il->GetLayerControl(il->GetActiveLayer());
    if ((flags & kAnimOverTime) && activeCtrl)
        CollectKeyTimes(activeCtrl, times, 0, true);
    // All value types share one record. Each case fills its own value and key list and passes zero
    // or null for the others, so the argument positions must match the record's field order.
    switch (c->SuperClassID()) {
    case CTRL_FLOAT_CLASS_ID: {
        std::vector<fb::Offset<AF::FloatKeyData>> keys;
        for (const AMKey& k : times)
            keys.push_back(AF::CreateFloatKeyData(*cap->b, k.time, FloatAt(c, k.time)));
        auto kv = keys.empty() ? 0 : cap->b->CreateVector(keys);
        return {AF::CreateLayersControlData(*cap->b, setIdx, FloatAt(c, t), nullptr, nullptr, nullptr, nullptr, kv, 0,
                                            0, 0, wIdx).Union(),
                AF::ControllerData::LayersControlData};
    }
    case CTRL_POSITION_CLASS_ID: {
        std::vector<fb::Offset<AF::PositionKeyData>> keys;
        for (const AMKey& k : times) {
            const AF::Point3Data v = ToData(PointAt(c, k.time));
            keys.push_back(AF::CreatePositionKeyData(*cap->b, k.time, &v));
        }
        auto kv = keys.empty() ? 0 : cap->b->CreateVector(keys);
        const AF::Point3Data v = ToData(PointAt(c, t));
        return {AF::CreateLayersControlData(*cap->b, setIdx, 0.0f, &v, nullptr, nullptr, nullptr, 0, kv, 0, 0, wIdx)
                    .Union(),
                AF::ControllerData::LayersControlData};
    }
    case CTRL_ROTATION_CLASS_ID: {
        std::vector<fb::Offset<AF::RotationKeyData>> keys;
        for (const AMKey& k : times) {
            const AF::QuatData v = ToData(QuatAt(c, k.time));
            keys.push_back(AF::CreateRotationKeyData(*cap->b, k.time, &v));
        }
        auto kv = keys.empty() ? 0 : cap->b->CreateVector(keys);
        const AF::QuatData v = ToData(QuatAt(c, t));
        return {AF::CreateLayersControlData(*cap->b, setIdx, 0.0f, nullptr, &v, nullptr, nullptr, 0, 0, kv, 0, wIdx)
                    .Union(),
                AF::ControllerData::LayersControlData};
    }
    case CTRL_SCALE_CLASS_ID: {
        std::vector<fb::Offset<AF::ScaleKeyData>> keys;
        for (const AMKey& k : times) {
            const ScaleValue sv = ScaleAt(c, k.time);
            const AF::Point3Data s = ToData(sv.s);
            const AF::QuatData q = ToData(sv.q);
            keys.push_back(AF::CreateScaleKeyData(*cap->b, k.time, &s, &q));
        }
        auto kv = keys.empty() ? 0 : cap->b->CreateVector(keys);
        const ScaleValue sv = ScaleAt(c, t);
        const AF::Point3Data s = ToData(sv.s);
        const AF::QuatData q = ToData(sv.q);
        return {AF::CreateLayersControlData(*cap->b, setIdx, 0.0f, nullptr, nullptr, &s, &q, 0, 0, 0, kv, wIdx)
                    .Union(),
                AF::ControllerData::LayersControlData};
    }
    // Other types, such as a transform, carry only the two indices; a node's matrices are recorded
    // by CaptureTransform only when the controller has no layer interface.
    default:
        return {AF::CreateLayersControlData(*cap->b, setIdx, 0.0f, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0,
                                            wIdx).Union(),
                AF::ControllerData::LayersControlData};
    }
}

// Turns a track's own data into one of the record types and returns it with the matching union
// tag; the two must agree, or a reader would decode the wrong table. Kinds without a record leave
// the switch by break and return a null offset with NONE, and CaptureTrack then keeps the track
// only if something lies below it.
std::pair<fb::Offset<void>, AF::ControllerData> CaptureController(Animatable* a, ReferenceTarget* owner, int sub,
                                                                    DWORD flags, int depth)
{
    using CD = AF::ControllerData;
    auto& b = *cap->b;
    const TimeValue t = cap->t;
    const bool overTime = (flags & kAnimOverTime) != 0;
    // The manager modifier holds its layer set at reference 1 and its local weights at reference
    // 2. Only their indices go into its record; the contents land in the shared lists.
    if (a->SuperClassID() == OSM_CLASS_ID && a->ClassID() == ANIMATIONMANAGERMOD_CLASS_ID) {
        auto* mod = static_cast<Modifier*>(a);
        const int s = CaptureLayerSet(dynamic_cast<AnimationLayers*>(mod->GetReference(1)), flags, depth);
        const int w = CaptureLocalWeights(dynamic_cast<AnimLayersLocalWeights*>(mod->GetReference(2)), flags, depth);
        return {AF::CreateAnimationManagerModData(b, s, w).Union(), CD::AnimationManagerModData};
    }
    auto* c = dynamic_cast<Control*>(a);
    // This has to come before the switch: a layered controller reports the same super class as a
    // plain one of its value type and would otherwise be stored as a plain controller.
    if (IAnimationLayers* il = GetAnimationLayersInterface(a); il && c)
        return CaptureLayersControl(c, il, flags, depth);
    const Class_ID cid = a->ClassID();
    switch (a->SuperClassID()) {
    case CTRL_FLOAT_CLASS_ID: {
        if (!c)
            break;
        // Bezier and TCB keys are copied with their tangents or tension settings, but only over
        // time. For a single pose the test fails and the controller goes on to the plain record
        // below, which holds just the value.
        if (cid == BEZIER_FLOAT_CLASS_ID && overTime) {
            auto keys = KeyVector<IBezFloatKey>(c, [&](const IBezFloatKey& k) {
                return AF::CreateBezierFloatKeyData(b, k.time, k.val, k.intan, k.outtan, k.inLength, k.outLength,
                                                    k.flags);
            });
            return {AF::CreateBezierFloatData(b, FloatAt(c, t), keys).Union(), CD::BezierFloatData};
        }
        if (cid == TCB_FLOAT_CLASS_ID && overTime) {
            auto keys = KeyVector<ITCBFloatKey>(c, [&](const ITCBFloatKey& k) {
                return AF::CreateTCBFloatKeyData(b, k.time, k.val, k.tens, k.cont, k.bias, k.easeIn, k.easeOut,
                                                 k.flags);
            });
            return {AF::CreateTCBFloatData(b, FloatAt(c, t), keys).Union(), CD::TCBFloatData};
        }
        // A link stores no number but the name of the target node at each key, empty where a key
        // has no target. Its keys are written whatever the time flags say.
        if (cid == IKFKLINK_CLASS_ID) {
            auto* link = dynamic_cast<IKFKLink*>(c);
            std::vector<fb::Offset<AF::IKFKLinkKeyData>> keys;
            for (int k = 0; link && k < c->NumKeys(); ++k) {
                INode* target = link->GetNode(k);
                keys.push_back(AF::CreateIKFKLinkKeyData(b, c->GetKeyTime(k),
                                                         Str(target ? target->GetName() : L"")));
            }
            return {AF::CreateIKFKLinkData(b, keys.empty() ? 0 : b.CreateVector(keys)).Union(), CD::IKFKLinkData};
        }
        // Remaining keyable controllers are sampled at their key times. The static type is left
        // out on purpose of this record and reaches the break, so it gives no controller data.
        if (IsKeyableLeaf(c) && cid != kStaticFloatID) {
            auto keys = GenericKeys(c, flags, [&](TimeValue kt) {
                return AF::CreateFloatKeyData(b, kt, FloatAt(c, kt));
            });
            return {AF::CreateFloatData(b, FloatAt(c, t), keys).Union(), CD::FloatData};
        }
        break;
    }
    case CTRL_POSITION_CLASS_ID: {
        if (!c)
            break;
        const AF::Point3Data v = ToData(PointAt(c, t));
        if (cid == BEZIER_POSITION_CLASS_ID && overTime) {
            auto keys = KeyVector<IBezPoint3Key>(c, [&](const IBezPoint3Key& k) {
                // FlatBuffers takes structs by address, so each converted value needs a named
                // local that lives until the Create call returns.
                const auto val = ToData(k.val), it = ToData(k.intan), ot = ToData(k.outtan);
                const auto il = ToData(k.inLength), ol = ToData(k.outLength);
                return AF::CreateBezierPositionKeyData(b, k.time, &val, &it, &ot, &il, &ol, k.flags);
            });
            return {AF::CreateBezierPositionData(b, &v, keys).Union(), CD::BezierPositionData};
        }
        if (cid == TCB_POSITION_CLASS_ID && overTime) {
            auto keys = KeyVector<ITCBPoint3Key>(c, [&](const ITCBPoint3Key& k) {
                const auto val = ToData(k.val);
                return AF::CreateTCBPositionKeyData(b, k.time, &val, k.tens, k.cont, k.bias, k.easeIn, k.easeOut,
                                                    k.flags);
            });
            return {AF::CreateTCBPositionData(b, &v, keys).Union(), CD::TCBPositionData};
        }
        if (IsKeyableLeaf(c) && cid != kStaticPositionID) {
            auto keys = GenericKeys(c, flags, [&](TimeValue kt) {
                const auto val = ToData(PointAt(c, kt));
                return AF::CreatePositionKeyData(b, kt, &val);
            });
            return {AF::CreatePositionData(b, &v, keys).Union(), CD::PositionData};
        }
        break;
    }
    case CTRL_ROTATION_CLASS_ID: {
        if (!c)
            break;
        const AF::QuatData v = ToData(QuatAt(c, t));
        if (cid == TCB_ROTATION_CLASS_ID && overTime) {
            auto keys = KeyVector<ITCBRotKey>(c, [&](const ITCBRotKey& k) {
                // The rotation of a TCB key stays an axis and an angle. A quaternion could not
                // tell a turn of 450 degrees from one of 90.
                const auto axis = ToData(k.val.axis);
                return AF::CreateTCBRotationKeyData(b, k.time, &axis, k.val.angle, k.tens, k.cont, k.bias, k.easeIn,
                                                    k.easeOut);
            });
            return {AF::CreateTCBRotationData(b, &v, keys).Union(), CD::TCBRotationData};
        }
        if (IsKeyableLeaf(c) && cid != kStaticRotationID) {
            auto keys = GenericKeys(c, flags, [&](TimeValue kt) {
                const auto val = ToData(QuatAt(c, kt));
                return AF::CreateRotationKeyData(b, kt, &val);
            });
            return {AF::CreateRotationData(b, &v, keys).Union(), CD::RotationData};
        }
        break;
    }
    case CTRL_SCALE_CLASS_ID: {
        if (!c)
            break;
        // A scale is two values, the factors s and the orientation q of the axes they act along,
        // so every scale record stores both.
        const ScaleValue sv = ScaleAt(c, t);
        const AF::Point3Data s = ToData(sv.s);
        const AF::QuatData q = ToData(sv.q);
        if (cid == BEZIER_SCALE_CLASS_ID && overTime) {
            auto keys = KeyVector<IBezScaleKey>(c, [&](const IBezScaleKey& k) {
                const auto ks = ToData(k.val.s);
                const auto kq = ToData(k.val.q);
                const auto it = ToData(k.intan), ot = ToData(k.outtan), il = ToData(k.inLength),
                           ol = ToData(k.outLength);
                return AF::CreateBezierScaleKeyData(b, k.time, &ks, &kq, &it, &ot, &il, &ol, k.flags);
            });
            return {AF::CreateBezierScaleData(b, &s, &q, keys).Union(), CD::BezierScaleData};
        }
        if (cid == TCB_SCALE_CLASS_ID && overTime) {
            auto keys = KeyVector<ITCBScaleKey>(c, [&](const ITCBScaleKey& k) {
                const auto ks = ToData(k.val.s);
                const auto kq = ToData(k.val.q);
                return AF::CreateTCBScaleKeyData(b, k.time, &ks, &kq, k.tens, k.cont, k.bias, k.easeIn, k.easeOut);
            });
            return {AF::CreateTCBScaleData(b, &s, &q, keys).Union(), CD::TCBScaleData};
        }
        if (IsKeyableLeaf(c) && cid != kStaticScaleID) {
            auto keys = GenericKeys(c, flags, [&](TimeValue kt) {
                const ScaleValue ksv = ScaleAt(c, kt);
                const auto ks = ToData(ksv.s);
                const auto kq = ToData(ksv.q);
                return AF::CreateScaleKeyData(b, kt, &ks, &kq);
            });
            return {AF::CreateScaleData(b, &s, &q, keys).Union(), CD::ScaleData};
        }
        break;
    }
    case CTRL_MATRIX3_CLASS_ID: {
        // A matrix needs a node to be measured against. CaptureNode passes the node as owner; a
        // matrix controller owned by anything else gets no record of its own, though its
        // sub-tracks are still captured.
        auto* node = dynamic_cast<INode*>(owner);
        if (c && node)
            return CaptureTransform(node, c, flags, cid == IKFKCONTROL_CLASS_ID);
        break;
    }
    case kParamTrackSuperClass: {
        if (cid != kParamTrackID)
            break;
        // The value of a parameter without controller. Only numbers fit the record: a point or colour parameter
        // without controller gives none.
        float value = 0.0f;
        if (auto* pb = dynamic_cast<IParamBlock2*>(owner)) {
            int tab = 0;
            // The track's sub-animatable number is not the parameter's index: this call translates
            // it and also gives the element for a table parameter. A negative element means that
            // the parameter is no table, and 0 is passed for it below.
            const int pi = pb->AnimNumToParamNum(sub, tab);
            if (pi >= 0) {
                const ParamID id = pb->IndextoID(pi);
                Interval iv = FOREVER;
                const int type = base_type(pb->GetParameterType(id));
                if (type == TYPE_INT || type == TYPE_BOOL || type == TYPE_INDEX || type == TYPE_RADIOBTN_INDEX ||
                    type == TYPE_TIMEVALUE) {
                    // Whole numbers, switches, list choices and times are read as int and stored
                    // as float, which is exact up to 16,777,216.
                    int iv2 = 0;
                    pb->GetValue(id, t, iv2, iv, tab < 0 ? 0 : tab);
                    value = static_cast<float>(iv2);
                } else if (type == TYPE_FLOAT || type == TYPE_ANGLE || type == TYPE_PCNT_FRAC ||
                           type == TYPE_WORLD || type == TYPE_COLOR_CHANNEL) {
                    pb->GetValue(id, t, value, iv, tab < 0 ? 0 : tab);
                } else {
                    // Leaves the switch, not just the if, so the function returns NONE and no
                    // value is written.
                    break;
                }
            }
        }
        return {AF::CreateParamValueData(b, value).Union(), CD::ParamValueData};
    }
    default:
        break;
    }
    return {0, CD::NONE};
}

// Captures what lies below a track, one level deeper. With a layer interface these are the layers'
// controllers, all of them when layers are recorded and otherwise just the active one; for the
// rest they are the ordinary sub-animatables.
fb::Offset<fb::Vector<AnimDataOffset>> CaptureSubAnims(Animatable* a, DWORD flags, int depth)
{
    std::vector<AnimDataOffset> out;
    if (IAnimationLayers* il = GetAnimationLayersInterface(a)) {
        auto* owner = dynamic_cast<ReferenceTarget*>(a);
        if ((flags & kAnimOverTime) && !(flags & kAnimSingleTrack)) {
            for (int i = 0; i < il->GetLayerCount(); ++i)
                if (Control* lc = il->GetLayerControl(i)) {
                    auto o = CaptureTrack(lc, owner, i, il->GetLayerName(i).c_str(), flags, depth + 1);
                    // Tracks with nothing to store are dropped, so an entry's position in the list
                    // need not be its layer number. The stored name is what identifies it, here
                    // and in the branches below.
                    if (!o.IsNull())
                        out.push_back(o);
                }
        } else {
            const int i = il->GetActiveLayer();
            if (Control* lc = il->GetLayerControl(i)) {
                auto o = CaptureTrack(lc, owner, i, il->GetLayerName(i).c_str(), flags, depth + 1);
                if (!o.IsNull())
                    out.push_back(o);
            }
        }
    } else if (a->ClassID() != ANIMATIONMANAGERMOD_CLASS_ID) {
        auto* owner = dynamic_cast<ReferenceTarget*>(a);
        for (int i = 0; i < a->NumSubs(); ++i) {
            Animatable* s = a->SubAnim(i);
            if (!s)
                continue;
            auto o = CaptureTrack(s, owner, i, a->SubAnimName(i).c_str(), flags, depth + 1);
            if (!o.IsNull())
                out.push_back(o);
        }
    }
    return out.empty() ? 0 : cap->b->CreateVector(out);
}

fb::Offset<fb::Vector<AnimDataOffset>> CaptureCustomAttributes(Animatable* a, DWORD flags, int depth)
{
    ICustAttribContainer* cc = a->GetCustAttribContainer();
    if (!cc)
        return 0;
    std::vector<AnimDataOffset> out;
    for (int i = 0; i < cc->GetNumCustAttribs(); ++i) {
        CustAttrib* ca = cc->GetCustAttrib(i);
        if (!ca)
            continue;
        // The attribute-only flag is cleared here: it tells an object to skip its own tracks, but
        // the attributes are exactly what must be captured in full. If it were passed on,
        // CaptureTrack would skip their parameters too.
        auto o = CaptureTrack(ca, cc, i, ca->GetName(), flags & ~DWORD(kAnimCustAttribsOnly), depth + 1);
        if (!o.IsNull())
            out.push_back(o);
    }
    return out.empty() ? 0 : cap->b->CreateVector(out);
}

// The recursive heart of the capture: it writes the sub-tracks, the controller and the custom
// attributes first and the track's own table last, as FlatBuffers requires children to be finished
// before their parent. A null result means that nothing was found, or that the capture has already
// failed on depth.
AnimDataOffset CaptureTrack(Animatable* a, ReferenceTarget* owner, int sub, const std::wstring& name, DWORD flags,
                            int depth)
{
    if (!a || cap->deep)
        return 0;
    // A track exactly at the limit is still captured. One level further marks the whole capture as
    // failed, and CollectAnimation turns that into an error naming the node.
    if (depth > kMaxDepth) {
        cap->deep = true;
        cap->tooDeep = cap->node;
        return 0;
    }
    fb::Offset<fb::Vector<AnimDataOffset>> subs = 0;
    std::pair<fb::Offset<void>, AF::ControllerData> ctrl{0, AF::ControllerData::NONE};
    // With the attribute-only flag neither the track's own value nor its sub-tracks are visited;
    // only custom attributes hanging directly on it are looked for.
    if (!(flags & kAnimCustAttribsOnly)) {
        subs = CaptureSubAnims(a, flags, depth);
        ctrl = CaptureController(a, owner, sub, flags, depth);
    }
    auto cas = CaptureCustomAttributes(a, flags, depth);
    // Empty branches vanish from the bottom up: a parent whose children all gave null, and which
    // has no data of its own, is left out as well.
    if (subs.IsNull() && ctrl.first.IsNull() && cas.IsNull())
        return 0;
    return AF::CreateAnimData(*cap->b, Str(name), ctrl.second, ctrl.first, subs, cas);
}

// Gives the full flags only to an object of the class to keep; others are reduced to their custom
// attributes. A null object also gets the reduced flags, which does no harm because CaptureTrack
// returns at once for it.
DWORD CustAttribsOnlyUnless(Animatable* a, const Class_ID& keep, DWORD flags)
{
    return a && a->ClassID() == keep ? flags : flags | kAnimCustAttribsOnly;
}

// Writes one node: names, tags, tracks, modifiers and retarget data. It records the node in cap
// first, so that a track found too deep can be reported with its node.
fb::Offset<AF::NodeData> CaptureNode(INode* n, DWORD flags)
{
    auto& b = *cap->b;
    cap->node = n;
    auto name = Str(n->GetName());
    auto tags = Str(GetNodeTags(n));
    INode* parent = n->GetParentNode();
    // Nodes at the top of the scene get this fixed text instead of the root node's actual name, so
    // a reader has to compare with the same text.
    auto parentName = Str(parent && !parent->IsRootNode() ? parent->GetName() : L"Scene Root");
    AnimDataOffset vis = 0, tm = 0, bo = 0;
    fb::Offset<fb::Vector<AnimDataOffset>> mods = 0;
    if (flags & kAnimMotionImport) {
        // A motion import needs only the matrices of the transform. CaptureController is called
        // directly, which leaves out the sub-tracks, visibility, base object, modifiers and custom
        // attributes.
        if (Control* c = n->GetTMController()) {
            auto ctrl = CaptureController(c, n, 2, flags, 0);
            if (!ctrl.first.IsNull())
                tm = AF::CreateAnimData(b, Str(L"TM"), ctrl.second, ctrl.first);
        }
    } else {
        vis = CaptureTrack(n->GetVisController(), n, 0, L"Vis", flags, 0);
        tm = CaptureTrack(n->GetTMController(), n, 2, L"TM", flags, 0);
        Object* base = GetNodeBaseObject(n);
        // Base objects are captured in full only for UI panels; for other objects, such as
        // geometry, only their custom attributes count. The modifiers below follow the same
        // pattern, with the manager modifier as the exception.
        bo = CaptureTrack(base, n, 3, L"BO", CustAttribsOnlyUnless(base, UIPANEL_OBJECT_CLASS_ID, flags), 0);
        Tab<Modifier*> modifiers;
        CollectNodeModifiers(n, modifiers);
        std::vector<AnimDataOffset> m;
        for (Modifier* mod : modifiers) {
            if (!mod)
                continue;
            auto o = CaptureTrack(mod, n, 3, GetModifierName(mod).c_str(),
                                  CustAttribsOnlyUnless(mod, ANIMATIONMANAGERMOD_CLASS_ID, flags), 0);
            if (!o.IsNull())
                m.push_back(o);
        }
        if (!m.empty())
            mods = b.CreateVector(m);
    }
    // The rotation offset of the node's row in the active skeleton map, only when it has one.
    Point3 offset;
    AF::Point3Data offsetData;
    const bool hasOffset = GetSkeletonMapOffset(n, offset);
    if (hasOffset)
        offsetData = ToData(offset);
    // A node without a map row gets no offset field at all, which keeps it apart from a node whose
    // offset is zero.
    return AF::CreateNodeData(b, name, parentName, vis, tm, bo, mods, tags, GetNodeRetargetSize(n),
                              hasOffset ? &offsetData : nullptr);
}

// The kept matrices of the unlayered nodes with a transform controller: at each key time in order, every node
// keyed there is evaluated (world, then reference), so that ancestors and chains are evaluated once per time.
void KeepTransformMatrices(const INodeTab& nodes)
{
    // Progress of one node through the sorted times: next is the first of its keys that has no
    // matrices yet.
    struct Pending {
        INode* node;
        IKFKControl* ik;
        int next = 0;
    };
    std::vector<Pending> pending;
    std::vector<TimeValue> times;
    size_t count = cap->keptMatrices.size();
    for (INode* n : nodes) {
        Control* c = n ? n->GetTMController() : nullptr;
        // Layered nodes are left out because their matrices depend on the layer being active,
        // which CaptureTransform switches itself. The last test keeps a node listed twice from
        // getting two ranges.
        if (!c || c->SuperClassID() != CTRL_MATRIX3_CLASS_ID || GetNodeAnimationLayers(n) ||
            cap->kept.count(n))
            continue;
        Capture::Kept& k = cap->kept[n];
        CollectKeyTimes(c, k.keys, 0, true);
        if (k.keys.Count() == 0) {
            cap->kept.erase(n);
            continue;
        }
        // Ranges are handed out as indices before the block exists. Nodes with 3 and 2 keys get
        // first = 0 and 6, and count ends at 10.
        k.first = count;
        count += 2 * static_cast<size_t>(k.keys.Count());
        for (const AMKey& key : k.keys)
            times.push_back(key.time);
        auto* ik = c->ClassID() == IKFKCONTROL_CLASS_ID ? dynamic_cast<IKFKControl*>(c) : nullptr;
        pending.push_back({n, ik});
    }
    // Memory is reserved, then advised, then filled: the resize touches every page, and advice
    // given after that would come too late for the first faults.
    cap->keptMatrices.reserve(count);
    AdviseLargePages(cap->keptMatrices.data(), count * sizeof(Matrix3));
    cap->keptMatrices.resize(count);
    // Merges the key times of all nodes into one rising list without repeats, so that each time is
    // visited once for the whole scene.
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    for (TimeValue t : times)
        for (Pending& p : pending) {
            Capture::Kept& k = cap->kept[p.node];
            // A node takes part only when its next key lies at this time. With A keyed at 0 and 10
            // and B at 5 and 10, time 5 evaluates B alone and time 10 both. This relies on each
            // node's keys being in rising order without repeats; otherwise next would stop moving.
            if (p.next >= k.keys.Count() || k.keys[p.next].time != t)
                continue;
            Matrix3* m = cap->keptMatrices.data() + k.first + 2 * static_cast<size_t>(p.next);
            m[0] = p.node->GetNodeTM(t);
            m[1] = p.ik ? p.ik->GetChainTM(t) : p.node->GetParentTM(t);
            ++p.next;
        }
}

// Runs the capture in order: gather the nodes, evaluate the shared matrices for a bake or for
// keys, write the nodes, then write the layer sets and weights those nodes brought in. The
// matrices must come first, because TransformKeys looks them up.
fb::Offset<AF::AnimationDataRoot> CaptureRoot(DWORD flags)
{
    Interface* ip = GetCOREInterface();
    cap->t = ip ? ip->GetTime() : 0;
    OperationTime() = cap->t;
    INodeTab nodes;
    GetNodes(nodes, flags);
    if (flags & kAnimBakeEveryFrame) {
        // Fills a list shared with code outside the capture with one key per frame over the nodes'
        // key range. It is emptied again below, so that later operations do not take it for their
        // own.
        MakeEveryFrameKeys(EveryFrameKeys(), GetKeyRange(nodes));
        for (INode* n : nodes)
            if (n)
                cap->bakedWorld[n].reserve(static_cast<size_t>(EveryFrameKeys().Count()));
        // Frames are the outer loop and nodes the inner one. Each node gains one matrix per frame
        // in the order of the keys, which is what lets TransformKeys pair them by position.
        for (const AMKey& k : EveryFrameKeys())
            for (INode* n : nodes)
                if (n)
                    cap->bakedWorld[n].push_back(n->GetNodeTM(k.time));
    }
    // A bake has its own cache, so keeping matrices at key times as well would be double work; a
    // motion import leaves this step out too and evaluates its keys node by node.
    if ((flags & kAnimOverTime) && !(flags & (kAnimBakeEveryFrame | kAnimMotionImport)))
        KeepTransformMatrices(nodes);
    std::vector<fb::Offset<AF::NodeData>> out;
    for (INode* n : nodes)
        if (n) {
            auto o = CaptureNode(n, flags);
            if (!o.IsNull())
                out.push_back(o);
        }
    if (flags & kAnimMotionImport) {
        // The loaded skeleton's measures, read by the apply of the same import.
        ImportMeasures& m = ImportMeasuresState();
        m.sourceLegLength = MeasureLegLength(nodes);
        m.sourceTorsoGround = GetTorsoGroundPosition(nodes, 0);
        m.sourceHipCenter = MeasureHipCenter(nodes);
    }
    EveryFrameKeys().SetCount(0);
    // The two shared lists are written after the nodes because capturing the nodes is what fills
    // them. The order inside each list must stay as it is: the stored indices refer to it.
    auto nv = cap->b->CreateVector(out);
    auto sv = cap->b->CreateVector(cap->sets);
    auto wv = cap->b->CreateVector(cap->weights);
    return AF::CreateAnimationDataRoot(*cap->b, nv, sv, wv);
}

}  // namespace

namespace {

// Lets a builder grow its buffer inside the output array, so that the finished buffer is moved to the array's front
// instead of copied into new memory. The builder's memory is the array's: nothing is freed for it. The array first
// reserves room bytes (address space only: pages are touched as the builder grows into them), so that a growing
// capture stays in one block instead of being copied into ever larger ones, each of them new pages to fault in.
// Each new block of the array is given large pages where the system offers them on request.
class OutputAllocator : public fb::Allocator {
public:
    // Holds a reference to the output array, which therefore has to outlive the allocator and the
    // builder that uses it.
    OutputAllocator(AnimationData& a, size_t r) : out(a), room(r) {}
    uint8_t* allocate(size_t size) override
    {
        // Reserving first means that the resize below does not move the array, and that the advice
        // is given before its pages are touched.
        out.reserve(std::max(size, room));
        Advise();
        out.resize(size);
        return out.data();
    }
    // Empty because the array owns the memory: the builder calls this when it is destroyed, by
    // which time the array holds the finished result.
    void deallocate(uint8_t*, size_t) override {}
    uint8_t* reallocate_downward(uint8_t* old, size_t oldSize, size_t newSize, size_t inUseBack,
                                 size_t inUseFront) override
    {
        // The offset is worked out before anything can move the array, since old is no longer
        // valid after a reserve.
        const size_t at = static_cast<size_t>(old - out.data());  // 0: the builder holds one block, the array
        if (at + newSize > out.capacity()) {
            // At least doubles the capacity, so that the number of moves stays small as the buffer
            // grows.
            out.reserve(std::max(at + newSize, out.capacity() * 2));
            Advise();
        }
        out.resize(at + newSize);
        uint8_t* p = out.data() + at;
        // FlatBuffers fills its buffer from the end towards the front, so the used bytes must stay
        // at the end of the larger block. Growing from 1000 to 1500 bytes with 300 in use moves
        // bytes 700 to 999 to 1200 to 1499. The ranges can overlap, hence memmove.
        std::memmove(p + newSize - inUseBack, p + oldSize - inUseBack, inUseBack);
        (void)inUseFront;  // the front stays where it is
        return p;
    }

private:
    void Advise()
    {
        // Asks only when the array has moved to another address; growing within the same block
        // needs no second request.
        if (out.data() != advised)
            AdviseLargePages(out.data(), out.capacity());
        advised = out.data();
    }

    AnimationData& out;
    size_t room;
    const BYTE* advised = nullptr;
};

}  // namespace

// Captures the animation that the flags select into out, as one finished buffer. On failure it
// returns false, leaves out empty and sets the last error.
bool CollectAnimation(AnimationData& out, DWORD flags)
{
    out.clear();
    // The builder grows inside out and starts at the size of the last capture (a rig saved again is about as
    // large), so that a large capture is neither copied into ever larger blocks while it grows nor copied out at
    // the end; the bytes do not depend on either.
    static size_t lastSize = 0;
    // The first capture has no size to start from: it grows in room for a large rig's animation, and the array is
    // cut to its size at the end.
    OutputAllocator allocator(out, lastSize ? 0 : size_t(64) << 20);
    // Starts with a sixteenth more than the last capture, so 16,000,000 bytes give 17,000,000, and
    // with at least 1024. The allocator is declared before the builder so that it still exists
    // when the builder is destroyed.
    fb::FlatBufferBuilder builder(std::max<size_t>(1024, lastSize + lastSize / 16), &allocator);
    Capture state;
    state.b = &builder;
    // Remembered and put back at the end, so a capture started while another is under way does not
    // leave the outer one without its state.
    Capture* previous = cap;
    cap = &state;
    // Captures of all nodes or whole rigs also need the UI panels to expose all their
    // sub-animatables. The switch is global, so it is on only for the time of the capture.
    const bool widen = (flags & (kAnimAllNodes | kAnimWholeRigs)) != 0;
    if (widen)
        uiPanelAllSubAnims = true;
    bool ok = true;
    try {
        builder.Finish(CaptureRoot(flags));
    } catch (...) {
        ok = false;
    }
    // Exceeding the depth throws nothing: the builder finishes a buffer that lacks tracks, and
    // this check turns it into a failure.
    if (state.deep) {
        ok = false;
        const MSTR name = state.tooDeep ? MSTR(state.tooDeep->GetName()) : MSTR();
        AnimManagerImpl::SetLastError(L"A track of " + std::wstring(name.empty() ? L"a node" : name.c_str()) +
                                      L" lies deeper than " + std::to_wstring(kMaxAnimTrackDepth) +
                                      L" levels below its node: the animation was not captured.");
    }
    // Repeated here because an exception can leave CaptureRoot before it empties the list itself.
    EveryFrameKeys().SetCount(0);
    if (widen)
        uiPanelAllSubAnims = false;
    cap = previous;
    if (ok) {
        const size_t size = builder.GetSize();
        // The finished buffer lies at the end of the array and is moved to its front. The
        // builder's own pointers no longer match the array after this, so it must not be asked for
        // data again.
        std::memmove(out.data(), builder.GetBufferPointer(), size);
        out.resize(size);
        // A pose after a rig's animation must not keep the rig's block: the array is kept to its size (copied into
        // a block of its size, itself given large pages: the first capture's room is cut this way).
        if (out.capacity() - size > size / 4 + 65536) {
            // Unused space of up to a quarter of the size plus 65,536 bytes is accepted: for
            // 1,000,000 bytes, up to 315,536. Above that the result is copied into a block of its
            // own size, and the larger one is released when cut goes out of scope.
            AnimationData cut;
            cut.reserve(size);
            AdviseLargePages(cut.data(), size);
            cut.assign(out.begin(), out.end());
            out.swap(cut);
        }
        // Only a successful capture changes the starting size for the next one.
        lastSize = size;
    } else {
        out.clear();
        // For a track that is too deep the more exact message has been set above and must not be
        // overwritten.
        if (!state.deep)
            AnimManagerImpl::SetLastError(L"The animation could not be captured.");
    }
    return ok;
}

}  // namespace Veltrik
