// The scene in the scene file: the kernel saves every node, controller and object reachable from the scene's roots
// (the root node, every node in tree order, the track-view root); the host section adds what references do not
// say: the order of children, the selection, the layers, the named selection sets and the time settings.
//
// Host section chunks (little-endian):
//   0x5300 settings: i32 time, i32 range start, i32 range end, i32 frames per second
//   0x5310 tree: u32 n, n x (i32 node, i32 parent), in pre-order (the root is not listed)
//   0x5320 selection: u32 n, n x i32 node, in selection order
//   0x5330 layers: one 0x5331 per layer (0x5332 name, 0x5333 data: i32 parent layer, u32 flags, u32 wire colour,
//          u32 n, n x i32 node), then 0x5334: i32 index of the current layer
//   0x5340 named selection sets: one 0x5341 per set (0x5342 name, 0x5343: u32 n, n x i32 node)
//   0x5350 track-view root: i32
// Objects are named by their number in the file's object table.
#include "scene_internal.h"

#include <orvane/scenefile.h>

#include <orvane/hostfile.h>

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

using namespace OrvaneSDK::SceneImpl;

namespace {

constexpr USHORT kSettingsChunk = 0x5300;
constexpr USHORT kTreeChunk = 0x5310;
constexpr USHORT kSelectionChunk = 0x5320;
constexpr USHORT kLayersChunk = 0x5330;
constexpr USHORT kLayerChunk = 0x5331;
constexpr USHORT kLayerNameChunk = 0x5332;
constexpr USHORT kLayerDataChunk = 0x5333;
constexpr USHORT kCurrentLayerChunk = 0x5334;
constexpr USHORT kSelSetsChunk = 0x5340;
constexpr USHORT kSelSetChunk = 0x5341;
constexpr USHORT kSelSetNameChunk = 0x5342;
constexpr USHORT kSelSetNodesChunk = 0x5343;
constexpr USHORT kTrackViewChunk = 0x5350;

constexpr DWORD kLayerHidden = 1;
constexpr DWORD kLayerFrozen = 2;

void WriteInts(ISave& s, USHORT id, const std::vector<std::int32_t>& v)
{
    ULONG nw = 0;
    s.BeginChunk(id);
    if (!v.empty())
        s.Write(v.data(), static_cast<ULONG>(v.size() * sizeof(std::int32_t)), &nw);
    s.EndChunk();
}

// Reads the whole data chunk as i32 values; false when its length is not a multiple of 4.
bool ReadInts(ILoad& l, std::vector<std::int32_t>& v)
{
    const ULONG len = l.CurChunkLength();
    if (len % 4 != 0)
        return false;
    v.resize(len / 4);
    ULONG nr = 0;
    return len == 0 || l.Read(v.data(), len, &nr) == IO_OK;
}

// A counted list "u32 n, n x i32" from ints read by ReadInts.
bool CountedList(const std::vector<std::int32_t>& raw, size_t per, std::vector<std::int32_t>& out)
{
    if (raw.empty())
        return false;
    const auto n = static_cast<std::uint32_t>(raw[0]);
    if (raw.size() != 1 + static_cast<size_t>(n) * per)
        return false;
    out.assign(raw.begin() + 1, raw.end());
    return true;
}

// The object as a node, or null. Only nodes answer the node super class, so the cast is tried on those alone.
INode* AsNode(ReferenceTarget* t)
{
    return t && t->SuperClassID() == BASENODE_CLASS_ID ? dynamic_cast<INode*>(t) : nullptr;
}

// What the host section says, checked before anything of the open scene is touched.
struct Pending {
    std::int32_t settings[4] = {0, 0, 0, 30};
    bool haveSettings = false;
    std::vector<std::pair<INode*, INode*>> tree;  // node, parent
    std::vector<INode*> selection;
    struct LayerRec {
        WStr name;
        int parent = -1;
        DWORD flags = 0;
        DWORD wire = 0;
        std::vector<INode*> nodes;
    };
    std::vector<LayerRec> layers;
    int currentLayer = 0;
    struct SetRec {
        WStr name;
        std::vector<INode*> nodes;
    };
    std::vector<SetRec> sets;
    ITrackViewNode* trackView = nullptr;
    INode* root = nullptr;
};

class HostSectionReader {
public:
    HostSectionReader(ILoad& l, std::wstring& e) : load(l), error(e) {}

    bool Read(Pending& p)
    {
        // The nodes of the file (the file's classes say which objects can be nodes: the others are not touched).
        std::vector<std::int32_t> fileNodes;
        const std::vector<SClass_ID>* classes = OrvaneSDK::FileSuperClasses(load);
        for (int i = 0;; ++i) {
            void* a = load.GetAddr(i);
            if (!a)
                break;
            objects.push_back(static_cast<ReferenceTarget*>(a));
            if (classes && static_cast<size_t>(i) < classes->size() &&
                (*classes)[static_cast<size_t>(i)] != BASENODE_CLASS_ID)
                continue;
            if (INode* n = AsNode(static_cast<ReferenceTarget*>(a))) {
                nodes.resize(objects.size(), nullptr);
                nodes[static_cast<size_t>(i)] = n;
                fileNodes.push_back(i);
                if (n->IsRootNode()) {
                    if (p.root)
                        return Fail(L"the file has two scene roots");
                    p.root = n;
                }
            }
        }
        if (!p.root)
            return Fail(L"the file has no scene root");
        nodes.resize(objects.size(), nullptr);
        inTree.assign(objects.size(), 0);
        listed.assign(objects.size(), 0);
        if (p.root->GetParentNode())
            return Fail(L"the scene root of the file has a parent");

        bool haveTree = false, haveTrackView = false;
        IOResult r;
        while ((r = load.OpenChunk()) == IO_OK) {
            bool ok = true;
            switch (load.CurChunkID()) {
                case kSettingsChunk: ok = ReadSettings(p); break;
                case kTreeChunk: ok = ReadTree(p, fileNodes); haveTree = true; break;
                case kSelectionChunk: ok = ReadSelection(p); break;
                case kLayersChunk: ok = ReadLayers(p); break;
                case kSelSetsChunk: ok = ReadSets(p); break;
                case kTrackViewChunk: ok = ReadTrackView(p); haveTrackView = true; break;
                default: break;
            }
            if (!ok)
                return false;
            load.CloseChunk();
        }
        if (r == IO_ERROR)
            return Fail(L"the scene's host data is damaged");
        if (!haveTree)
            return Fail(L"the file has no node tree");
        if (!haveTrackView)
            return Fail(L"the file has no track-view root");
        return CheckLayers(p);
    }

private:
    bool Fail(const std::wstring& why)
    {
        error = why;
        return false;
    }

    ReferenceTarget* Obj(std::int32_t id) const
    {
        return id >= 0 && id < static_cast<std::int32_t>(objects.size()) ? objects[static_cast<size_t>(id)] : nullptr;
    }
    // The object as a node (found once for every object), or null.
    INode* Node(std::int32_t id) const
    {
        return id >= 0 && static_cast<size_t>(id) < nodes.size() ? nodes[static_cast<size_t>(id)] : nullptr;
    }
    // A node of the tree (not the root), or null.
    INode* TreeNode(std::int32_t id) const { return InTree(id) ? Node(id) : nullptr; }
    bool InTree(std::int32_t id) const { return Obj(id) && inTree[static_cast<size_t>(id)]; }

    bool ReadSettings(Pending& p)
    {
        std::vector<std::int32_t> v;
        if (!ReadInts(load, v) || v.size() != 4)
            return Fail(L"the scene settings are damaged");
        if (v[1] > v[2] || v[3] <= 0 || v[3] > TIME_TICKSPERSEC || TIME_TICKSPERSEC % v[3] != 0)
            return Fail(L"the scene settings are out of range");
        std::copy(v.begin(), v.end(), p.settings);
        p.haveSettings = true;
        return true;
    }

    bool ReadTree(Pending& p, const std::vector<std::int32_t>& fileNodes)
    {
        std::vector<std::int32_t> raw, v;
        if (!ReadInts(load, raw) || !CountedList(raw, 2, v))
            return Fail(L"the node tree is damaged");
        std::vector<ULONG> handles{p.root->GetHandle()};
        handles.reserve(v.size() / 2 + 1);
        p.tree.reserve(v.size() / 2);
        for (size_t i = 0; i < v.size(); i += 2) {
            INode* n = Node(v[i]);
            if (!n || n->IsRootNode() || InTree(v[i]))
                return Fail(L"the node tree names an object that is not a node, or a node twice");
            INode* parent = v[i + 1] == -1 ? nullptr : Node(v[i + 1]);
            if (!parent || (parent != p.root && !InTree(v[i + 1])))
                return Fail(L"the node tree names a parent that comes after its child or is not a node");
            if (n->GetParentNode() != parent)
                return Fail(L"the node tree does not match the nodes' parent links");
            if (n->GetHandle() == INVALID_NODE_HANDLE)
                return Fail(L"two nodes of the file have the same handle");
            handles.push_back(n->GetHandle());
            inTree[static_cast<size_t>(v[i])] = 1;
            p.tree.emplace_back(n, parent);
        }
        std::sort(handles.begin(), handles.end());
        if (std::adjacent_find(handles.begin(), handles.end()) != handles.end())
            return Fail(L"two nodes of the file have the same handle");
        for (std::int32_t id : fileNodes)
            if (Obj(id) != p.root && !InTree(id))
                return Fail(L"a node of the file is not in the node tree");
        return true;
    }

    bool ReadNodeList(std::vector<INode*>& out, const std::vector<std::int32_t>& ids, const wchar_t* what)
    {
        // Each list marks its nodes with a number of its own, so that no mark needs clearing.
        ++listNumber;
        out.reserve(out.size() + ids.size());
        for (std::int32_t id : ids) {
            INode* n = TreeNode(id);
            if (!n || listed[static_cast<size_t>(id)] == listNumber)
                return Fail(std::wstring(what) + L" names an object that is not a node of the scene, or one twice");
            listed[static_cast<size_t>(id)] = listNumber;
            out.push_back(n);
        }
        return true;
    }

    bool ReadSelection(Pending& p)
    {
        std::vector<std::int32_t> raw, v;
        if (!ReadInts(load, raw) || !CountedList(raw, 1, v))
            return Fail(L"the selection is damaged");
        return ReadNodeList(p.selection, v, L"the selection");
    }

    bool ReadLayers(Pending& p)
    {
        IOResult r;
        while ((r = load.OpenChunk()) == IO_OK) {
            if (load.CurChunkID() == kLayerChunk) {
                Pending::LayerRec rec;
                bool haveData = false;
                IOResult r2;
                while ((r2 = load.OpenChunk()) == IO_OK) {
                    if (load.CurChunkID() == kLayerNameChunk) {
                        if (load.ReadWStringChunk(rec.name) != IO_OK)
                            return Fail(L"a layer is damaged");
                    } else if (load.CurChunkID() == kLayerDataChunk) {
                        std::vector<std::int32_t> raw;
                        if (!ReadInts(load, raw) || raw.size() < 4 ||
                            raw.size() != 4 + static_cast<size_t>(static_cast<std::uint32_t>(raw[3])))
                            return Fail(L"a layer is damaged");
                        rec.parent = raw[0];
                        rec.flags = static_cast<DWORD>(raw[1]);
                        rec.wire = static_cast<DWORD>(raw[2]) & 0x00FFFFFF;
                        if (!ReadNodeList(rec.nodes, std::vector<std::int32_t>(raw.begin() + 4, raw.end()),
                                          L"a layer"))
                            return false;
                        haveData = true;
                    }
                    load.CloseChunk();
                }
                if (r2 == IO_ERROR || !haveData)
                    return Fail(L"a layer is damaged");
                p.layers.push_back(std::move(rec));
            } else if (load.CurChunkID() == kCurrentLayerChunk) {
                std::vector<std::int32_t> v;
                if (!ReadInts(load, v) || v.size() != 1)
                    return Fail(L"the current layer is damaged");
                p.currentLayer = v[0];
            }
            load.CloseChunk();
        }
        return r == IO_ERROR ? Fail(L"the layers are damaged") : true;
    }

    bool CheckLayers(Pending& p)
    {
        if (p.layers.empty())
            return true;  // everything goes into the layer "0"
        if (p.layers.front().name != L"0" || p.layers.front().parent != -1)
            return Fail(L"the first layer of the file is not the layer \"0\"");
        std::set<std::wstring> names;
        std::vector<INode*> placed;
        const int n = static_cast<int>(p.layers.size());
        for (int i = 0; i < n; ++i) {
            const auto& l = p.layers[static_cast<size_t>(i)];
            if (l.name.empty() || !names.insert(l.name).second)
                return Fail(L"two layers of the file have the same name (or one has none)");
            if (l.parent < -1 || l.parent >= n || l.parent == i)
                return Fail(L"a layer's parent is not a layer of the file");
            // Parents must not loop.
            int steps = 0;
            for (int k = l.parent; k >= 0; k = p.layers[static_cast<size_t>(k)].parent)
                if (++steps > n)
                    return Fail(L"the layers' parents form a loop");
            placed.insert(placed.end(), l.nodes.begin(), l.nodes.end());
        }
        std::sort(placed.begin(), placed.end());
        if (std::adjacent_find(placed.begin(), placed.end()) != placed.end())
            return Fail(L"a node is in two layers");
        if (p.currentLayer < 0 || p.currentLayer >= n)
            return Fail(L"the current layer is not a layer of the file");
        return true;
    }

    bool ReadSets(Pending& p)
    {
        IOResult r;
        while ((r = load.OpenChunk()) == IO_OK) {
            if (load.CurChunkID() == kSelSetChunk) {
                Pending::SetRec rec;
                bool haveNodes = false;
                IOResult r2;
                while ((r2 = load.OpenChunk()) == IO_OK) {
                    if (load.CurChunkID() == kSelSetNameChunk) {
                        if (load.ReadWStringChunk(rec.name) != IO_OK)
                            return Fail(L"a named selection set is damaged");
                    } else if (load.CurChunkID() == kSelSetNodesChunk) {
                        std::vector<std::int32_t> raw, v;
                        if (!ReadInts(load, raw) || !CountedList(raw, 1, v) ||
                            !ReadNodeList(rec.nodes, v, L"a named selection set"))
                            return Fail(L"a named selection set is damaged");
                        haveNodes = true;
                    }
                    load.CloseChunk();
                }
                if (r2 == IO_ERROR || !haveNodes || rec.name.empty())
                    return Fail(L"a named selection set is damaged");
                p.sets.push_back(std::move(rec));
            }
            load.CloseChunk();
        }
        return r == IO_ERROR ? Fail(L"the named selection sets are damaged") : true;
    }

    bool ReadTrackView(Pending& p)
    {
        std::vector<std::int32_t> v;
        if (!ReadInts(load, v) || v.size() != 1)
            return Fail(L"the track-view root is damaged");
        p.trackView = dynamic_cast<ITrackViewNode*>(Obj(v[0]));
        return p.trackView ? true : Fail(L"the track-view root is not a track-view node");
    }

    ILoad& load;
    std::wstring& error;
    std::vector<ReferenceTarget*> objects;
    std::vector<INode*> nodes;            // by object number: the object as a node, or null
    std::vector<char> inTree;             // by object number: a node of the tree (not the root)
    std::vector<unsigned> listed;         // by object number: the last node list that named it
    unsigned listNumber = 0;
};

// Puts the loaded scene in place of the open one. Nothing here can fail.
void Commit(Pending& p)
{
    CoreState& s = Core();
    theHold.ClearUndoBuffer();
    GetCOREInterface()->ClearPickMode();
    TearDownScene();
    s.layers.Reset();
    s.selSets.sets.clear();

    OrvaneSDK::HoldSuspend suspend;
    INode* oldRoot = s.root;
    RemoveFromScene(oldRoot);
    s.byHandle.clear();
    s.names.Clear();
    s.byHandle.reserve(p.tree.size() + 1);
    s.names.Reserve(p.tree.size());
    s.root = p.root;
    AddToScene(p.root);
    ReserveHandle(p.root->GetHandle());
    for (auto& [node, parent] : p.tree) {
        AddToScene(node);
        ReserveHandle(node->GetHandle());
        SceneAccess::Children(parent).push_back(node);
    }
    for (INode* n : p.selection) {
        SceneAccess::SetSelectedFlag(n, true);
        s.selection.push_back(n);
    }
    // Layers: "0" is the manager's own; the others are made in file order.
    std::vector<Layer*> made;
    if (p.layers.empty()) {
        made.push_back(static_cast<Layer*>(s.layers.GetRootLayer()));
    } else {
        for (size_t i = 0; i < p.layers.size(); ++i)
            made.push_back(i == 0 ? static_cast<Layer*>(s.layers.GetRootLayer()) : s.layers.CreateRaw(p.layers[i].name));
        for (size_t i = 0; i < p.layers.size(); ++i) {
            const auto& rec = p.layers[i];
            Layer* l = made[i];
            l->parent = rec.parent >= 0 ? made[static_cast<size_t>(rec.parent)] : nullptr;
            l->hidden = (rec.flags & kLayerHidden) != 0;
            l->frozen = (rec.flags & kLayerFrozen) != 0;
            l->wire = rec.wire;
            for (INode* n : rec.nodes) {
                l->nodes.push_back(n);
                SceneAccess::SetLayer(n, l);
            }
        }
        s.layers.current = made[static_cast<size_t>(p.currentLayer)];
    }
    for (auto& [node, parent] : p.tree)
        if (!node->GetLayer()) {
            made.front()->nodes.push_back(node);
            SceneAccess::SetLayer(node, made.front());
        }
    for (auto& set : p.sets)
        s.selSets.sets.push_back({set.name, set.nodes});
    if (p.trackView != s.trackViewRoot) {
        p.trackView->IncKeepAlive();
        ITrackViewNode* old = s.trackViewRoot;
        s.trackViewRoot = p.trackView;
        old->DecKeepAlive();
    }
    if (p.haveSettings) {
        s.time = p.settings[0];
        s.range = Interval(p.settings[1], p.settings[2]);
        s.fps = p.settings[3];
    }
    // Every node hangs from the root now: one walk drops every cached matrix (one walk per node would go down a
    // long chain once for each of its links).
    p.root->InvalidateTreeTM();
}

// The tree as the writer will list it, checked against what the reader takes (ReadTree, ReadNodeList): a scene whose
// lists and links disagree is not written, so that a save never answers success with a file that cannot be loaded.
std::wstring TreeFault()
{
    CoreState& s = Core();
    std::unordered_set<INode*> seen;
    seen.reserve(s.byHandle.size());
    std::vector<INode*> stack{s.root};
    while (!stack.empty()) {
        INode* n = stack.back();
        stack.pop_back();
        for (int i = n->NumberOfChildren() - 1; i >= 0; --i) {
            INode* c = n->GetChildNode(i);
            if (!c || c->IsRootNode() || !seen.insert(c).second)
                return L"the node tree lists a node twice, or the scene root as a child";
            if (!c->IsInScene())
                return L"the node tree lists a node that is not in the scene (\"" + std::wstring(c->GetName()) + L"\")";
            if (c->GetParentNode() != n)
                return L"the node \"" + std::wstring(c->GetName()) +
                       L"\" is listed as a child of a node that is not its parent";
            stack.push_back(c);
        }
    }
    if (seen.size() + 1 != s.byHandle.size())
        return L"a node of the scene is not in the node tree";
    auto checkList = [&seen](const std::vector<INode*>& list, const wchar_t* what) -> std::wstring {
        std::unordered_set<INode*> named;
        for (INode* n : list)
            if (!seen.count(n) || !named.insert(n).second)
                return std::wstring(what) + L" names a node that is not in the scene, or one twice";
        return {};
    };
    if (auto why = checkList(s.selection, L"the selection"); !why.empty())
        return why;
    for (const auto& set : s.selSets.sets)
        if (auto why = checkList(set.nodes, L"a named selection set"); !why.empty())
            return why;
    return {};
}

std::vector<ReferenceTarget*> SceneRoots()
{
    CoreState& s = Core();
    INodeTab nodes;
    GetCOREInterface()->GetAllNodes(nodes, true);
    std::vector<ReferenceTarget*> roots(nodes.begin(), nodes.end());
    roots.push_back(s.trackViewRoot);
    return roots;
}

bool WriteHostSection(ISave& isave, std::wstring& error)
{
    CoreState& s = Core();
    auto id = [&isave](void* p) { return static_cast<std::int32_t>(isave.GetRefID(p)); };
    WriteInts(isave, kSettingsChunk, {s.time, s.range.Start(), s.range.End(), s.fps});

    INodeTab nodes;
    GetCOREInterface()->GetAllNodes(nodes, false);
    std::vector<std::int32_t> tree{static_cast<std::int32_t>(nodes.Count())};
    for (INode* n : nodes) {
        tree.push_back(id(n));
        tree.push_back(id(n->GetParentNode()));
    }
    WriteInts(isave, kTreeChunk, tree);

    std::vector<std::int32_t> sel{static_cast<std::int32_t>(s.selection.size())};
    for (INode* n : s.selection)
        sel.push_back(id(n));
    WriteInts(isave, kSelectionChunk, sel);

    // A layer's list names only the nodes of the scene that are in that layer by their own account, so a file never
    // holds a node twice (the reader refuses that) or a node that left the scene; a node whose layer is gone loads
    // into the layer "0".
    const std::vector<Layer*> live = s.layers.Live();
    isave.BeginChunk(kLayersChunk);
    for (Layer* l : live) {
        std::vector<INode*> members;
        std::unordered_set<INode*> seen;
        for (INode* n : l->nodes)
            if (n && n->IsInScene() && n->GetLayer() == l && seen.insert(n).second)
                members.push_back(n);
        isave.BeginChunk(kLayerChunk);
        isave.BeginChunk(kLayerNameChunk);
        isave.WriteWString(l->name.c_str());
        isave.EndChunk();
        std::vector<std::int32_t> data{s.layers.IndexOf(l->parent),
                                       static_cast<std::int32_t>((l->hidden ? kLayerHidden : 0) |
                                                                 (l->frozen ? kLayerFrozen : 0)),
                                       static_cast<std::int32_t>(l->wire),
                                       static_cast<std::int32_t>(members.size())};
        for (INode* n : members)
            data.push_back(id(n));
        WriteInts(isave, kLayerDataChunk, data);
        isave.EndChunk();
    }
    WriteInts(isave, kCurrentLayerChunk, {std::max(0, s.layers.IndexOf(s.layers.current))});
    isave.EndChunk();

    isave.BeginChunk(kSelSetsChunk);
    for (const auto& set : s.selSets.sets) {
        isave.BeginChunk(kSelSetChunk);
        isave.BeginChunk(kSelSetNameChunk);
        isave.WriteWString(set.name.c_str());
        isave.EndChunk();
        std::vector<std::int32_t> ids{static_cast<std::int32_t>(set.nodes.size())};
        for (INode* n : set.nodes)
            ids.push_back(id(n));
        WriteInts(isave, kSelSetNodesChunk, ids);
        isave.EndChunk();
    }
    isave.EndChunk();

    WriteInts(isave, kTrackViewChunk, {id(s.trackViewRoot)});
    for (INode* n : nodes)
        if (id(n) < 0 || id(n->GetParentNode()) < 0) {
            error = L"a node of the scene could not be saved";
            return false;
        }
    return true;
}

}  // namespace

namespace OrvaneSDK::SceneImpl {

std::wstring SceneTreeFault() { return TreeFault(); }

bool SaveSceneBytes(std::vector<std::uint8_t>& bytes, std::wstring& error)
{
    if (const std::wstring why = TreeFault(); !why.empty()) {
        error = L"cannot save the scene: " + why;
        return false;
    }
    return OrvaneSDK::SaveSceneToBytes(SceneRoots(), bytes, error, WriteHostSection);
}

bool LoadSceneBytes(const std::uint8_t* data, size_t size, std::wstring& error)
{
    SceneLoadResult result;
    auto reader = [](ILoad& iload, std::wstring& why) {
        Pending p;
        HostSectionReader r(iload, why);
        if (!r.Read(p))
            return false;
        Commit(p);
        return true;
    };
    const bool ok = OrvaneSDK::LoadSceneFromBytes(data, size, result, error, reader);
    OrvaneSDK::FlushDeferredDeletions();
    return ok;
}

}  // namespace OrvaneSDK::SceneImpl

// ---------------------------------------------------------------- the core interface's file operations
BOOL Interface::SaveSceneToBytes(std::vector<std::uint8_t>& bytes, MSTR* error)
{
    std::wstring why;
    const bool ok = SaveSceneBytes(bytes, why);
    if (!ok && error)
        *error = why;
    return ok ? TRUE : FALSE;
}

BOOL Interface::LoadSceneFromBytes(const std::vector<std::uint8_t>& bytes, MSTR* error)
{
    std::wstring why;
    const bool ok = LoadSceneBytes(bytes.data(), bytes.size(), why);
    if (!ok && error)
        *error = why;
    return ok ? TRUE : FALSE;
}

BOOL Interface::SaveScene(const MSTR& path, MSTR* error)
{
    WStr p = path;
    ::BroadcastNotification(NOTIFY_FILE_PRE_SAVE, const_cast<MCHAR*>(p.c_str()));
    std::wstring why = TreeFault();
    if (!why.empty())
        why = L"cannot save the scene: " + why;
    const bool ok = why.empty() && OrvaneSDK::SaveSceneFile(path, SceneRoots(), why, WriteHostSection);
    if (!ok) {
        if (error)
            *error = why;
        ::BroadcastNotification(NOTIFY_FILE_SAVE_FAILED, const_cast<MCHAR*>(p.c_str()));
        return FALSE;
    }
    state().curFile = path;
    ::BroadcastNotification(NOTIFY_FILE_POST_SAVE, const_cast<MCHAR*>(p.c_str()));
    return TRUE;
}

BOOL Interface::LoadScene(const MSTR& path, MSTR* error)
{
    WStr p = path;
    ::BroadcastNotification(NOTIFY_FILE_PRE_OPEN, const_cast<MCHAR*>(p.c_str()));
    std::wstring why;
    bool ok = false;
    std::vector<std::uint8_t> bytes;
    if (OrvaneSDK::ReadSceneFile(path, bytes, why))
        ok = LoadSceneBytes(bytes.data(), bytes.size(), why);
    if (!ok) {
        if (error)
            *error = why;
        ::BroadcastNotification(NOTIFY_FILE_OPEN_FAILED, const_cast<MCHAR*>(p.c_str()));
        return FALSE;
    }
    state().curFile = path;
    ::BroadcastNotification(NOTIFY_FILE_POST_OPEN, const_cast<MCHAR*>(p.c_str()));
    RedrawViews(GetTime(), REDRAW_NORMAL);
    return TRUE;
}
