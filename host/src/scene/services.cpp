// Scene services of the core interface: layers, named selection sets, the colour and gamma managers and the track
// bar's key filters.
#include "scene_internal.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace OrvaneSDK::SceneImpl {

// ---------------------------------------------------------------- layers
BOOL Layer::SetName(const MSTR& n)
{
    if (n.empty())
        return FALSE;
    if (n == name)
        return TRUE;
    if (mgr.GetLayer(n) || name == L"0")
        return FALSE;
    const WStr old = name;
    PutRestore([this, old] { name = old; }, [this, n] { name = n; }, {}, L"Layer");
    name = n;
    return TRUE;
}

BOOL Layer::AddToLayer(INode* node)
{
    if (!node || !node->IsInScene() || node->IsRootNode() || !alive)
        return FALSE;
    mgr.MoveNode(node, this);
    return TRUE;
}

INode* Layer::GetNode(int i) const { return i >= 0 && i < NumNodes() ? nodes[static_cast<size_t>(i)] : nullptr; }

void Layer::GetNodes(INodeTab& out) const
{
    for (INode* n : nodes)
        out.Append(n);
}

BOOL Layer::SetParentLayer(ILayer* p)
{
    auto* np = static_cast<Layer*>(p);
    if (np == parent)
        return TRUE;
    for (Layer* l = np; l; l = l->parent)
        if (l == this)
            return FALSE;
    Layer* old = parent;
    PutRestore([this, old] { parent = old; }, [this, np] { parent = np; }, {}, L"Layer");
    parent = np;
    return TRUE;
}

int Layer::GetNumOfChildLayers() const
{
    int n = 0;
    for (Layer* l : mgr.Live())
        if (l->parent == this)
            ++n;
    return n;
}

ILayer* Layer::GetChildLayer(int i) const
{
    for (Layer* l : mgr.Live())
        if (l->parent == this && i-- == 0)
            return l;
    return nullptr;
}

LayerManager::LayerManager()
{
    all.push_back(std::make_unique<Layer>(*this, WStr(L"0")));
    current = all.front().get();
}

std::vector<Layer*> LayerManager::Live() const
{
    std::vector<Layer*> out;
    for (const auto& l : all)
        if (l->alive)
            out.push_back(l.get());
    return out;
}

int LayerManager::IndexOf(const ILayer* l) const
{
    const auto live = Live();
    auto it = std::find(live.begin(), live.end(), l);
    return it == live.end() ? -1 : static_cast<int>(it - live.begin());
}

int LayerManager::GetLayerCount() const { return static_cast<int>(Live().size()); }

ILayer* LayerManager::GetLayer(int i) const
{
    const auto live = Live();
    return i >= 0 && i < static_cast<int>(live.size()) ? live[static_cast<size_t>(i)] : nullptr;
}

ILayer* LayerManager::GetLayer(const MSTR& name) const
{
    for (Layer* l : Live())
        if (l->name == name)
            return l;
    return nullptr;
}

Layer* LayerManager::CreateRaw(const WStr& name)
{
    all.push_back(std::make_unique<Layer>(*this, name));
    return all.back().get();
}

ILayer* LayerManager::CreateLayer(const MSTR& name)
{
    if (name.empty() || GetLayer(name))
        return nullptr;
    Layer* l = CreateRaw(name);
    PutRestore([l] { l->alive = false; }, [l] { l->alive = true; }, {}, L"Create Layer");
    ::BroadcastNotification(NOTIFY_LAYER_CREATED, static_cast<ILayer*>(l));
    return l;
}

ILayer* LayerManager::CreateLayer(MSTR& name, bool makeUnique)
{
    if (makeUnique || name.empty()) {
        const WStr base = name.empty() ? WStr(L"Layer") : name;
        if (name.empty() || GetLayer(name)) {
            for (int n = 1;; ++n) {
                wchar_t buf[16];
                std::swprintf(buf, 16, L"%03d", n);
                const WStr candidate = base + buf;
                if (!GetLayer(candidate)) {
                    name = candidate;
                    break;
                }
            }
        }
    }
    return CreateLayer(static_cast<const MSTR&>(name));
}

BOOL LayerManager::DeleteLayer(const MSTR& name)
{
    auto* l = static_cast<Layer*>(GetLayer(name));
    if (!l || l == all.front().get() || !l->nodes.empty() || l->GetNumOfChildLayers() > 0)
        return FALSE;
    const bool wasCurrent = current == l;
    PutRestore(
        [this, l, wasCurrent] {
            l->alive = true;
            if (wasCurrent)
                current = l;
        },
        [this, l] {
            l->alive = false;
            if (current == l)
                current = all.front().get();
        },
        {}, L"Delete Layer");
    l->alive = false;
    if (wasCurrent)
        current = all.front().get();
    return TRUE;
}

BOOL LayerManager::SetCurrentLayer(const MSTR& name)
{
    auto* l = static_cast<Layer*>(GetLayer(name));
    if (!l)
        return FALSE;
    current = l;
    return TRUE;
}

ILayer* LayerManager::GetLayerOfNode(INode* node) const { return node ? node->GetLayer() : nullptr; }

void LayerManager::MoveNode(INode* node, Layer* to)
{
    auto* from = static_cast<Layer*>(node->GetLayer());
    if (from == to)
        return;
    int fromIndex = -1;
    // The node leaves whatever layer it is in when the step runs, which need not be the layer it left when the
    // record was made: a move that was not recorded (the hold suspended) may have come between. Taking it out of
    // that layer's list, and out of the one the record remembers, keeps each node in one list only.
    // A layer's list holds a node once at most. It is looked for from the end: the nodes made last are those a
    // deletion of many (children before parents, undo of a build) takes out first.
    auto find = [node](std::vector<INode*>& v) {
        auto it = std::find(v.rbegin(), v.rend(), node);
        return it == v.rend() ? v.end() : std::prev(it.base());
    };
    auto apply = [node, find](Layer* expected, Layer* in, int at) {
        auto erase = [find](Layer* l) {
            if (!l)
                return;
            if (auto it = find(l->nodes); it != l->nodes.end())
                l->nodes.erase(it);
        };
        erase(static_cast<Layer*>(node->GetLayer()));
        if (expected != node->GetLayer())
            erase(expected);
        // A node is listed only by the layer it names (taken out of it above), so it is not in `in`: looking
        // through `in` for it would make every node made or moved cost as much as the layer is long.
        if (in) {
            const int i = at < 0 || at > static_cast<int>(in->nodes.size()) ? static_cast<int>(in->nodes.size()) : at;
            in->nodes.insert(in->nodes.begin() + i, node);
        }
        SceneAccess::SetLayer(node, in);
    };
    if (from) {
        auto it = find(from->nodes);
        if (it != from->nodes.end())
            fromIndex = static_cast<int>(it - from->nodes.begin());
    }
    // A record puts a node into a layer only while it is in the scene (one deleted for good since stays out).
    auto restore = [node, apply](Layer* expected, Layer* in, int at) {
        apply(expected, node->IsInScene() ? in : nullptr, at);
    };
    PutRestore([=] { restore(to, from, fromIndex); }, [=] { restore(from, to, -1); }, {node}, L"Layer");
    apply(from, to, -1);
}

void LayerManager::Reset()
{
    all.erase(all.begin() + 1, all.end());
    all.front()->nodes.clear();
    all.front()->parent = nullptr;
    all.front()->hidden = all.front()->frozen = false;
    current = all.front().get();
}

// ---------------------------------------------------------------- named selection sets
const MCHAR* NamedSelSets::GetNamedSelSetName(int setNum) const
{
    return setNum >= 0 && setNum < GetNumNamedSelSets() ? sets[static_cast<size_t>(setNum)].name.c_str() : L"";
}

namespace {
// The named sets as a record keeps them: names and the nodes' life tokens, so that a record neither keeps deleted
// nodes alive nor brings back one that is gone; put back, a set names only the nodes in the scene then.
using SetsSnapshot = std::vector<std::pair<WStr, std::vector<std::shared_ptr<ReferenceMaker*>>>>;

SetsSnapshot Snapshot(const std::vector<NamedSelSets::Set>& sets)
{
    SetsSnapshot out;
    out.reserve(sets.size());
    for (const auto& s : sets) {
        out.emplace_back(s.name, std::vector<std::shared_ptr<ReferenceMaker*>>());
        for (INode* n : s.nodes)
            out.back().second.push_back(n->LifeToken());
    }
    return out;
}

std::vector<NamedSelSets::Set> FromSnapshot(const SetsSnapshot& snap)
{
    std::vector<NamedSelSets::Set> out;
    out.reserve(snap.size());
    for (const auto& [name, tokens] : snap) {
        out.push_back({name, {}});
        for (const auto& t : tokens)
            if (auto* n = static_cast<INode*>(*t); n && n->IsInScene())
                out.back().nodes.push_back(n);
    }
    return out;
}
}  // namespace

int NamedSelSets::FindNamedSelSet(const MSTR& name) const
{
    for (size_t i = 0; i < sets.size(); ++i)
        if (sets[i].name == name)
            return static_cast<int>(i);
    return -1;
}

BOOL NamedSelSets::AddNewNamedSelSet(const INodeTab& nodes, const MSTR& name)
{
    if (name.empty())
        return FALSE;
    Set s{name, {}};
    for (INode* n : nodes)
        if (n && n->IsInScene() && std::find(s.nodes.begin(), s.nodes.end(), n) == s.nodes.end())
            s.nodes.push_back(n);
    const SetsSnapshot before = Snapshot(sets);
    const int i = FindNamedSelSet(name);
    if (i >= 0)
        sets[static_cast<size_t>(i)] = s;
    else
        sets.push_back(s);
    const SetsSnapshot after = Snapshot(sets);
    PutRestore([this, before] { sets = FromSnapshot(before); }, [this, after] { sets = FromSnapshot(after); }, {},
               L"Named Selection Set");
    ::BroadcastNotification(NOTIFY_NAMED_SEL_SET_CHANGED);
    return TRUE;
}

BOOL NamedSelSets::RemoveNamedSelSet(const MSTR& name)
{
    const int i = FindNamedSelSet(name);
    if (i < 0)
        return FALSE;
    const SetsSnapshot before = Snapshot(sets);
    sets.erase(sets.begin() + i);
    const SetsSnapshot after = Snapshot(sets);
    PutRestore([this, before] { sets = FromSnapshot(before); }, [this, after] { sets = FromSnapshot(after); }, {},
               L"Named Selection Set");
    ::BroadcastNotification(NOTIFY_NAMED_SEL_SET_CHANGED);
    return TRUE;
}

int NamedSelSets::GetNamedSelSetItemCount(int setNum) const
{
    return setNum >= 0 && setNum < GetNumNamedSelSets() ? static_cast<int>(sets[static_cast<size_t>(setNum)].nodes.size())
                                                        : 0;
}

INode* NamedSelSets::GetNamedSelSetItem(int setNum, int i) const
{
    if (i < 0 || i >= GetNamedSelSetItemCount(setNum))
        return nullptr;
    return sets[static_cast<size_t>(setNum)].nodes[static_cast<size_t>(i)];
}

BOOL NamedSelSets::GetNamedSelSetList(INodeTab& nodes, int setNum) const
{
    if (setNum < 0 || setNum >= GetNumNamedSelSets())
        return FALSE;
    for (INode* n : sets[static_cast<size_t>(setNum)].nodes)
        nodes.Append(n);
    return TRUE;
}

void NamedSelSets::RemoveNode(INode* node)
{
    // Where the node was, by set name and place: the records put it back into the sets that still have those names
    // when it is in the scene then, and touch no other node (a snapshot of the sets would bring back nodes deleted
    // since, and undo changes that were not recorded).
    std::vector<std::pair<WStr, int>> places;
    for (Set& s : sets) {
        auto it = std::find(s.nodes.begin(), s.nodes.end(), node);
        if (it == s.nodes.end())
            continue;
        places.emplace_back(s.name, static_cast<int>(it - s.nodes.begin()));
        s.nodes.erase(std::remove(s.nodes.begin(), s.nodes.end(), node), s.nodes.end());
    }
    if (places.empty())
        return;
    auto takeOut = [this, node] {
        for (Set& s : sets)
            s.nodes.erase(std::remove(s.nodes.begin(), s.nodes.end(), node), s.nodes.end());
    };
    auto putBack = [this, node, places] {
        if (!node->IsInScene())
            return;
        for (const auto& [name, at] : places) {
            const int i = FindNamedSelSet(name);
            if (i < 0)
                continue;
            auto& v = sets[static_cast<size_t>(i)].nodes;
            if (std::find(v.begin(), v.end(), node) == v.end())
                v.insert(v.begin() + std::clamp(at, 0, static_cast<int>(v.size())), node);
        }
    };
    PutRestore(putBack, takeOut, {node}, L"Named Selection Set");
}

// ---------------------------------------------------------------- colours
void ColorManager::Reset()
{
    colors.clear();
    auto rgb = [](int r, int g, int b) { return Point3(r / 255.0f, g / 255.0f, b / 255.0f); };
    colors[1] = rgb(220, 220, 220);    // text
    colors[4] = rgb(95, 138, 193);     // highlighted (checked) button
    colors[5] = rgb(56, 56, 56);       // highlight
    colors[6] = rgb(11, 11, 11);       // shadow
    colors[22] = rgb(255, 255, 255);   // track bar keys
    colors[23] = rgb(255, 255, 255);   // selected keys of the track bar
    colors[25] = rgb(95, 138, 193);    // pressed button
    colors[48] = rgb(200, 200, 200);   // curve lines
    colors[109] = rgb(255, 255, 0);    // preview highlight
    colors[110] = rgb(0, 178, 255);    // selection highlight
    colors[111] = rgb(68, 68, 68);     // background
    colors[112] = rgb(81, 81, 81);     // alternate background
    colors[113] = rgb(100, 100, 100);  // button
}

Point3 ColorManager::GetColorAsPoint3(int id, int) const
{
    auto it = colors.find(id);
    return it != colors.end() ? it->second : Point3(-1.0f, -1.0f, -1.0f);
}

COLORREF ColorManager::GetColor(int id, int) const
{
    auto it = colors.find(id);
    if (it == colors.end())
        return 0;
    return Color(it->second.x, it->second.y, it->second.z).toRGB();
}

void ColorManager::SetColor(int id, const Point3& rgb)
{
    colors[id] = rgb;
    ::BroadcastNotification(NOTIFY_COLOR_CHANGE);
}

// ---------------------------------------------------------------- track bar
int TrackBarFilterManager::RegisterFilter(TrackBarFilterFunc filter, TrackBarFilterAddFunc addFunc, const MSTR& name,
                                          Class_ID filterID, bool active, bool stopTraversal)
{
    if (!filter && !addFunc)
        return -1;
    for (size_t i = 0; i < filters.size(); ++i)
        if (filters[i].id == filterID) {
            filters[i] = {filter, addFunc, name, filterID, active, stopTraversal};
            return static_cast<int>(i);
        }
    filters.push_back({filter, addFunc, name, filterID, active, stopTraversal});
    return static_cast<int>(filters.size()) - 1;
}

void TrackBarFilterManager::UnRegisterFilter(int index)
{
    if (index >= 0 && index < FilterCount())
        filters.erase(filters.begin() + index);
}

Class_ID TrackBarFilterManager::GetFilterID(int index) const
{
    return index >= 0 && index < FilterCount() ? filters[static_cast<size_t>(index)].id : Class_ID();
}
MSTR TrackBarFilterManager::GetFilterName(int index) const
{
    return index >= 0 && index < FilterCount() ? filters[static_cast<size_t>(index)].name : MSTR();
}
bool TrackBarFilterManager::IsFilterActive(int index) const
{
    return index >= 0 && index < FilterCount() && filters[static_cast<size_t>(index)].active;
}
void TrackBarFilterManager::SetFilterActive(int index, bool active)
{
    if (index >= 0 && index < FilterCount())
        filters[static_cast<size_t>(index)].active = active;
}
bool TrackBarFilterManager::GetStopTraversal(int index) const
{
    return index >= 0 && index < FilterCount() && filters[static_cast<size_t>(index)].stop;
}

bool TrackBarFilterManager::ShowsTrack(Animatable* anim, Animatable* parent, int subAnimIndex, Animatable* grandParent,
                                       INode* node)
{
    for (const Filter& f : filters)
        if (f.active && f.fn && !f.fn(anim, parent, subAnimIndex, grandParent, node))
            return false;
    return true;
}

BaseInterface* TrackBar::GetInterface(Interface_ID id)
{
    if (id == TRACKBAR_FILTER_MANAGER_INTERFACE)
        return &filters;
    return nullptr;
}

}  // namespace OrvaneSDK::SceneImpl

INamedSelectionSetManager* INamedSelectionSetManager::GetInstance() { return &OrvaneSDK::SceneImpl::Core().selSets; }

void BuildGammaTab(USHORT gamtab[], float gamma, int onebyte)
{
    if (!gamtab)
        return;
    const double g = gamma > 0.0f && std::isfinite(gamma) ? 1.0 / gamma : 1.0;
    if (onebyte) {
        for (int i = 0; i < 256; ++i)
            gamtab[i] = static_cast<USHORT>(std::lround(255.0 * std::pow(i / 255.0, g)));
        return;
    }
    for (int i = 0; i < 8192; ++i)
        gamtab[i] = static_cast<USHORT>(std::lround(65535.0 * std::pow(i / 8191.0, g)));
}
