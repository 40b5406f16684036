// Extra chains: the extras table, its naming rules (unique and reserved names), sides, the tree order, and the
// extras guide layout run at the end of every rebuild. Each change is one undo step "Rig System Change".
//
// Parent links between extras come from scripts and files; an extra may never hang from its own chain or from an
// extra below it. Such a parent is refused by the setters, and every walk over the tree is bounded, so a damaged
// table still sorts and lays out in finite time (a cycle's extras are treated as roots).
#include "rig/rigsystem.h"
#include "rig/rigrollups.h"
#include "rig/rigundo.h"

#include "stringtable.h"

#include <orvane/paramblock.h>

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <regex>
#include <unordered_map>
#include <unordered_set>

namespace {

const wchar_t* const kReservedPartNames[] = {
    L"main", L"pelvis", L"torso", L"spine", L"neck", L"head", L"head_end", L"clavicle", L"upper_arm", L"fore_arm",
    L"hand", L"metacarpal", L"finger", L"thigh", L"calf", L"foot", L"metatarsal", L"toe", L"foot_heel", L"foot_outer",
    L"foot_inner", L"foot_tip", L"hand_heel", L"hand_outer", L"hand_inner", L"hand_tip", L"tail", L"ponytail",
    L"cannon", L"front_cannon", L"leg_clavicle", L"front_thigh", L"front_calf", L"fang", L"coxa", L"femur", L"tibia",
    L"metatarsus", L"tarsus", L"leg_tip", L"fk_spine", L"ik_spine", L"ik_foot", L"ik_front_foot", L"ik_hand", L"ik_hip",
    L"ik_chest", L"ik_elbow", L"ik_knee", L"ik_front_knee", L"ikfk_arm", L"ikfk_leg", L"ikfk_front_leg", L"jaw",
    L"tongue", L"eyebrow", L"eyelid_top", L"eyelid_bottom", L"nose", L"lip_top", L"lip_bottom", L"nasolabial",
    L"nasolabial_corner", L"chin", L"cheek", L"cheek_bone", L"lip_top_main", L"lip_bottom_main", L"lip_corner_main",
    L"mouth", L"nose_main", L"eye_main", L"face", L"eyes", L"eye_target", L"UIPanel", L"PoseKit", L"Face_UIPanel",
    L"Face_PoseKit"};
static_assert(std::size(kReservedPartNames) == 79);

const MCHAR* ChangeLabel()
{
    const MCHAR* s = GetString(342);
    return s ? s : L"Rig System Change";
}

// The index of the extra whose name is the base of a point name (any case); -1 none.
int ExtraOfPoint(const RigSystem& rig, const std::wstring& pointName, int except = -1)
{
    const std::wstring base = GetPointBaseName(pointName);
    for (int k = 0; k < rig.NumExtras(); ++k)
        if (k != except && EqualsNoCase(rig.extras[static_cast<size_t>(k)].name, base))
            return k;
    return -1;
}

}  // namespace

// Extra `index` as it would be with one count changed (weighed against the node cap before it is).
RigExtra RigSystem::WithExtraField(int index, int RigExtra::*field, int value) const
{
    RigExtra e = extras[static_cast<size_t>(index)];
    e.*field = value;
    return e;
}

// ================================================================ names and sides
bool RigSystem::IsExtraNameUsed(const wchar_t* name, int except) const
{
    if (!name)
        return true;
    for (int k = 0; k < NumExtras(); ++k)
        if (k != except && EqualsNoCase(extras[static_cast<size_t>(k)].name, name))
            return true;
    return false;
}

bool RigSystem::IsReservedName(const std::wstring& name)
{
    static const std::wregex trailing(L"(_\\d+)+$", std::regex::ECMAScript);
    const std::wstring rest = std::regex_replace(name, trailing, L"");
    for (const wchar_t* r : kReservedPartNames)
        if (EqualsNoCase(rest, r))
            return true;
    return false;
}

std::wstring RigSystem::MakeUniqueExtraName() const
{
    for (int n = 1;; ++n) {
        const std::wstring candidate = L"extra_" + std::to_wstring(n);
        if (!IsExtraNameUsed(candidate.c_str(), -1))
            return candidate;
    }
}

bool RigSystem::WouldMakeExtraCycle(int e, const std::wstring& parent) const
{
    // Walk up from the parent's extra; reaching e means the parent lies in e's own branch.
    int k = ExtraOfPoint(*this, parent);
    for (int steps = 0; k >= 0 && steps <= NumExtras(); ++steps) {
        if (k == e)
            return true;
        k = ExtraOfPoint(*this, extras[static_cast<size_t>(k)].parent, k);
    }
    return false;
}

void RigSystem::PropagateExtraSide(int index)
{
    // Breadth-first over the branch, each extra visited once.
    std::vector<bool> seen(extras.size(), false);
    std::vector<int> queue{index};
    if (IsValidExtra(index))
        seen[static_cast<size_t>(index)] = true;
    for (size_t q = 0; q < queue.size(); ++q) {
        const RigExtra& e = extras[static_cast<size_t>(queue[q])];
        const int side = e.side;
        const std::wstring name = e.name;
        for (int k = 0; k < NumExtras(); ++k) {
            if (seen[static_cast<size_t>(k)] || !EqualsNoCase(GetPointBaseName(extras[static_cast<size_t>(k)].parent), name))
                continue;
            seen[static_cast<size_t>(k)] = true;
            if (theHold.Holding())
                theHold.Put(new ExtraRestore(this, k, false));
            extras[static_cast<size_t>(k)].side = side;
            queue.push_back(k);
        }
    }
}

namespace {

// The extras table as a forest while it is sorted: each extra's parent extra (-1 for a root) and what the sort has
// placed so far.
struct ExtraForest {
    const std::vector<RigExtra>& extras;
    std::vector<int> parentOf;
    std::vector<bool> placed;
};

// Appends extra k of the source to the destination order at the given depth, then every extra hanging from it,
// sorted by name, one level deeper. An extra already placed is not placed again.
void AddExtraSubtree(int k, ExtraForest& source, std::vector<int>& destination, std::vector<int>& depths, int depth)
{
    if (source.placed[static_cast<size_t>(k)])
        return;
    source.placed[static_cast<size_t>(k)] = true;
    depths[static_cast<size_t>(k)] = depth;
    destination.push_back(k);
    std::vector<int> children;
    for (int z = 0; z < static_cast<int>(source.extras.size()); ++z)
        if (source.parentOf[static_cast<size_t>(z)] == k && !source.placed[static_cast<size_t>(z)])
            children.push_back(z);
    std::stable_sort(children.begin(), children.end(), [&source](int a, int b) {
        return CompareExtraNames(source.extras[static_cast<size_t>(a)], source.extras[static_cast<size_t>(b)]) < 0;
    });
    for (int z : children)
        AddExtraSubtree(z, source, destination, depths, depth + 1);
}

}  // namespace

int CompareExtraNames(const RigExtra& a, const RigExtra& b) { return CompareNoCase(a.name, b.name); }

void CopyExtraDepths(std::vector<int>& depths, const std::vector<RigExtra>& extras)
{
    depths.resize(extras.size());
    for (size_t k = 0; k < extras.size(); ++k)
        depths[k] = extras[k].depth;
}

void RestoreExtraDepths(const std::vector<int>& depths, std::vector<RigExtra>& extras)
{
    const size_t n = std::min(depths.size(), extras.size());
    for (size_t k = 0; k < n; ++k)
        extras[k].depth = depths[k];
}

void RigSystem::SortExtras()
{
    if (theHold.Holding())
        theHold.Put(new SortExtraRestore(this));
    const int n = NumExtras();
    int selected = -1;
    if (pblock) {
        const int sc = pblock->GetInt(rig_selected_component, 0);
        if (sc >= RigComp_Extra && sc - RigComp_Extra < n)
            selected = sc - RigComp_Extra;
    }
    // The parent extra of each; an extra whose parent chain loops back on itself counts as a root.
    ExtraForest forest{extras, std::vector<int>(static_cast<size_t>(n), -1),
                       std::vector<bool>(static_cast<size_t>(n), false)};
    for (int k = 0; k < n; ++k)
        forest.parentOf[static_cast<size_t>(k)] = ExtraOfPoint(*this, extras[static_cast<size_t>(k)].parent, k);
    for (int k = 0; k < n; ++k) {
        int p = forest.parentOf[static_cast<size_t>(k)];
        for (int steps = 0; p >= 0 && steps <= n; ++steps) {
            if (p == k) {
                forest.parentOf[static_cast<size_t>(k)] = -1;
                break;
            }
            p = forest.parentOf[static_cast<size_t>(p)];
        }
    }
    std::vector<int> roots;
    for (int k = 0; k < n; ++k)
        if (forest.parentOf[static_cast<size_t>(k)] < 0)
            roots.push_back(k);
    std::stable_sort(roots.begin(), roots.end(), [this](int a, int b) {
        return CompareExtraNames(extras[static_cast<size_t>(a)], extras[static_cast<size_t>(b)]) < 0;
    });
    std::vector<int> order;
    std::vector<int> depth(static_cast<size_t>(n), 0);
    for (int r : roots)
        AddExtraSubtree(r, forest, order, depth, 0);
    // Whatever a loop left unplaced is kept, as a root, rather than dropped.
    for (int k = 0; k < n; ++k)
        AddExtraSubtree(k, forest, order, depth, 0);
    std::vector<RigExtra> sorted;
    sorted.reserve(static_cast<size_t>(n));
    int newSelected = -1;
    for (size_t pos = 0; pos < order.size(); ++pos) {
        const int k = order[pos];
        extras[static_cast<size_t>(k)].depth = depth[static_cast<size_t>(k)];
        sorted.push_back(std::move(extras[static_cast<size_t>(k)]));
        if (k == selected)
            newSelected = static_cast<int>(pos);
    }
    extras = std::move(sorted);
    if (newSelected >= 0 && pblock) {
        componentSelectsPoints = false;
        pblock->SetValue(rig_selected_component, 0, RigComp_Extra + newSelected);
        componentSelectsPoints = true;
    }
}

void RigSystem::RefreshExtras()
{
    RebuildGuides(false);
    NotifyDependents(FOREVER, PART_GEOM | PART_TOPO, REFMSG_CHANGE);
    if (componentsRollup)
        RigRollupsExtrasChanged(this, false);
}

bool RigSystem::IsPointInExtraBranch(int e, int i) const
{
    if (!IsValidExtra(e))
        return false;
    std::wstring n = GetPointName(i);
    for (int steps = 0; !n.empty() && steps <= NumExtras(); ++steps) {
        const int k = ExtraOfPoint(*this, n);
        if (k < 0)
            return false;
        if (k == e)
            return true;
        n = extras[static_cast<size_t>(k)].parent;
    }
    return false;
}

// ================================================================ identities
int RigSystem::FindExtraByTag(std::uint64_t tag, int hint) const
{
    if (tag == 0)
        return -1;
    if (IsValidExtra(hint) && extras[static_cast<size_t>(hint)].tag == tag)
        return hint;
    for (int k = 0; k < NumExtras(); ++k)
        if (extras[static_cast<size_t>(k)].tag == tag)
            return k;
    return -1;
}

namespace {
// Whether two extras tables lay out the same chains (what LayoutExtras reads of each) for the same extras.
bool SameChains(const std::vector<RigExtra>& a, const std::vector<RigExtra>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t k = 0; k < a.size(); ++k) {
        const RigExtra &x = a[k], &y = b[k];
        if (x.tag != y.tag || x.name != y.name || x.parent != y.parent || x.side != y.side ||
            x.numControls != y.numControls || x.numBones != y.numBones ||
            (x.flags & RE_USE_BONES) != (y.flags & RE_USE_BONES))
            return false;
    }
    return true;
}

// The extra of `laidOutFor` whose chain point p is (its kind names the extra's place in that table); null for the
// points of the body.
const RigExtra* ChainOwner(const RigPoint& p, const std::vector<RigExtra>& laidOutFor)
{
    const int k = p.kind - RigComp_Extra;
    return k >= 0 && k < static_cast<int>(laidOutFor.size()) ? &laidOutFor[static_cast<size_t>(k)] : nullptr;
}

// The chain a point belongs to: its name less one trailing "_digits" group (r_toe_1_3 and r_toe_1_1 are of r_toe_1;
// spine_2 of spine). A layout refits a chain from the points of that name.
std::wstring ChainOf(const std::wstring& name)
{
    size_t end = name.size();
    while (end > 0 && name[end - 1] >= L'0' && name[end - 1] <= L'9')
        --end;
    return end < name.size() && end > 0 && name[end - 1] == L'_' ? name.substr(0, end - 1) : name;
}
}  // namespace

// A chain point's name with the extra's name `from` (as its layout wrote it: "from_i", "r_from_i", "from_bone_i"
// ...) replaced by `to`.
std::wstring RenameChainPoint(const std::wstring& name, const std::wstring& from, const std::wstring& to)
{
    for (const wchar_t* side : {L"", L"r_", L"l_"}) {
        const std::wstring head = side + from + L"_";
        if (name.compare(0, head.size(), head) == 0)
            return side + to + name.substr(head.size() - 1);
    }
    return name;
}

bool RigSystem::LayoutMatchesExtras() const { return SameChains(layoutExtras, extras); }

void RigSystem::MatchGuidesToExtras()
{
    if (LayoutMatchesExtras()) {
        displacedPoints.clear();
        displacedExtras.clear();
        return;
    }
    RelayoutGuides({}, false);
}

void RigSystem::RelayoutGuides(const PendingValues& pending, bool keepDisplaced, const std::vector<int>* displacedFor)
{
    // Counts past the node cap hold the guides as they are (RebuildGuides would lay nothing out).
    trialValues = pending;
    const bool within = WithinNodeCap();
    trialValues.clear();
    if (!within)
        return;
    std::vector<RigPoint> displaced = std::move(displacedPoints);
    std::vector<RigExtra> displacedExtrasFor = std::move(displacedExtras);
    displacedPoints.clear();
    displacedExtras.clear();
    std::unordered_map<std::uint64_t, int> now;
    for (int k = 0; k < NumExtras(); ++k)
        now.emplace(extras[static_cast<size_t>(k)].tag, k);
    // The chain points of the table take the names the extras that hold them have now; those of an extra that is
    // gone are named so that no layout finds them (an extra of the same name made since has places of its own).
    for (RigPoint& p : points)
        if (const RigExtra* owner = ChainOwner(p, layoutExtras)) {
            const auto it = now.find(owner->tag);
            if (it == now.end())
                p.name.insert(p.name.begin(), L'\x1');
            else
                p.name = RenameChainPoint(p.name, owner->name, extras[static_cast<size_t>(it->second)].name);
        }
    // An extra whose count is not the one its chain was laid out with (in the table put back when that has its chain
    // under the names it has now, its side the same, else in the replaced one, which then lends it) is fitted along
    // that chain, as setting its count does: its points are not taken as they stand.
    // (A chain laid out on one side is the chain of the other, mirrored, and of both: a side set since keeps it.)
    const auto laidOutWith = [](const std::vector<RigExtra>& table, const RigExtra& e) -> const RigExtra* {
        for (const RigExtra& was : table)
            if (was.tag == e.tag)
                return was.side == e.side || (was.side != RigSide_Center && e.side != RigSide_Center) ? &was : nullptr;
        return nullptr;
    };
    // (A side the table put back lacks, the chain on one side there and on both now, joins from the replaced table:
    // its count is compared below, once the points joined are known.)
    for (RigExtra& e : extras) {
        const RigExtra* was = laidOutWith(layoutExtras, e);
        if (!was)
            was = laidOutWith(displacedExtrasFor, e);
        if (was && was->numControls != e.numControls)
            e.flags |= RE_RELAYOUT;
    }
    // The replaced table's chains that the table put back lacks join it for the layout, at their resolved places
    // and without links (which name places in their own table): the body's, and the chains of the extras the rig
    // has, by the names they have now. A chain the table has is laid out from its points alone: the replaced table's
    // may have been laid out for another count, and a chain refitted along points of two layouts folds. (A replaced
    // table laid out for another type or side is not kept for this: PointsRestore::Apply.)
    // A value the step wrote to the type or side (the same it had too) lays the extras out afresh, as writing it
    // does: their chains are not taken from the replaced table then.
    bool typeWritten = false;
    for (const auto& [id, value] : pending)
        typeWritten = typeWritten || id == rig_type || id == rig_side;
    std::unordered_set<std::wstring> have, chains;
    for (const RigPoint& p : points) {
        have.insert(p.name);
        chains.insert(ChainOf(p.name));
    }
    // A point's name in the layout again (an extra's chain point under its extra's present name); empty for one of
    // an extra that is gone.
    const auto nameNow = [&](const RigPoint& p) -> std::wstring {
        const RigExtra* owner = ChainOwner(p, displacedExtrasFor);
        if (!owner)
            return p.name;
        const auto it = now.find(owner->tag);
        return it == now.end() ? std::wstring() : RenameChainPoint(p.name, owner->name,
                                                                   extras[static_cast<size_t>(it->second)].name);
    };
    std::vector<RigPoint> joining;
    std::unordered_set<std::uint64_t> joinedChains;  // the extras whose chain points join
    std::vector<std::wstring> parentNames;
    std::unordered_set<std::wstring> anchors;
    std::unordered_map<std::wstring, std::wstring> hiddenAs;  // a body point joined under a hidden name: that name
    std::swap(points, displaced);
    for (int i = 0; i < GetNumPoints(); ++i) {
        const RigPoint& p = points[static_cast<size_t>(i)];
        if ((p.flags & RP_BLEND) || (typeWritten && ChainOwner(p, displacedExtrasFor)))
            continue;
        std::wstring name = nameNow(p);
        if (name.empty() || have.count(name) || chains.count(ChainOf(name)))
            continue;
        // A point of the body laid out for other values of its part than the table's joins under a name no layout
        // finds (the layout would keep it as laid out for the table's), at its place: a chain hung from it moves
        // by its translation.
        if (displacedFor && displacedFor->size() == layoutSnapshot.size() && !ChainOwner(p, displacedExtrasFor) &&
            !SameLayoutValues(*this, p, *displacedFor, layoutSnapshot)) {
            std::wstring hidden = L"\x2" + name;
            if (!anchors.insert(hidden).second)
                continue;
            hiddenAs.emplace(std::move(name), hidden);
            name = std::move(hidden);
        }
        if (const RigExtra* owner = ChainOwner(p, displacedExtrasFor); owner && name[0] != L'\x1')
            joinedChains.insert(owner->tag);  // (a hidden side lends nothing)
        RigPoint q(p);
        q.name = std::move(name);
        q.pos = ResolvePointPos(i);
        q.parent = q.child = q.mirror = q.reference = -1;
        joining.push_back(std::move(q));
        if (!IsValidPoint(p.parent)) {
            parentNames.emplace_back();
            continue;
        }
        const RigPoint& a = points[static_cast<size_t>(p.parent)];
        std::wstring parentName = nameNow(a);
        // A parent point of an extra that is gone joins under a name no layout finds, at its place: the chain then
        // moves by its parent's translation from there, as a layout after a plain removal moves it.
        if (parentName.empty()) {
            parentName = L"\x2" + a.name;
            if (anchors.insert(parentName).second) {
                RigPoint g(a);
                g.name = parentName;
                g.pos = ResolvePointPos(p.parent);
                g.parent = g.child = g.mirror = g.reference = -1;
                joining.push_back(std::move(g));
                parentNames.push_back(parentName);  // the chain point's
                parentNames.emplace_back();         // the anchor's
                continue;
            }
        }
        parentNames.push_back(std::move(parentName));
    }
    std::swap(points, displaced);
    // A chain the table put back has on one side only and that joins on the other from the replaced table, laid
    // out there for another count, is fitted for the count it has, both sides alike.
    for (RigExtra& e : extras) {
        const RigExtra* was = laidOutWith(layoutExtras, e);
        const RigExtra* lent = was && joinedChains.count(e.tag) ? laidOutWith(displacedExtrasFor, e) : nullptr;
        if (lent && lent->numControls != e.numControls)
            e.flags |= RE_RELAYOUT;
    }
    // A joined point keeps its parent by name: an extra's chain moves with its parent point's translation since the
    // replaced table was laid out (LayoutExtras).
    std::unordered_map<std::wstring, int> byName;
    if (!joining.empty()) {
        byName.reserve(points.size() + joining.size());
        for (size_t k = 0; k < points.size(); ++k)
            byName.emplace(points[k].name, static_cast<int>(k));
        for (size_t k = 0; k < joining.size(); ++k)
            byName.emplace(joining[k].name, static_cast<int>(points.size() + k));
    }
    for (size_t k = 0; k < joining.size(); ++k) {
        auto it = parentNames[k].empty() ? byName.end() : byName.find(parentNames[k]);
        if (const auto hidden = hiddenAs.find(parentNames[k]); it == byName.end() && hidden != hiddenAs.end())
            it = byName.find(hidden->second);
        if (it != byName.end())
            joining[k].parent = it->second;
        points.push_back(std::move(joining[k]));
    }
    // The points carry the extras' present names: a rename still waiting for its layout has been made.
    for (RigExtra& e : extras)
        if (e.flags & RE_RENAMED) {
            e.flags &= ~RE_RENAMED;
            e.previousName = e.name;
        }
    // Unrecorded: this runs inside an undo or redo. Extras put back among ones added outside undo go to their place
    // in the tree order first. A type or side other than the table's lays out afresh, as setting it does.
    trialValues = pending;
    const bool afresh = GetParamInt(rig_type) != GetLayoutSnapshotValue(rig_type) ||
                        GetParamInt(rig_side) != GetLayoutSnapshotValue(rig_side);
    theHold.Suspend();
    SortExtras();
    RebuildGuides(afresh);
    theHold.Resume();
    trialValues.clear();
    if (keepDisplaced) {
        displacedPoints = std::move(displaced);
        displacedExtras = std::move(displacedExtrasFor);
    }
    NotifyDependents(FOREVER, PART_GEOM | PART_TOPO, REFMSG_CHANGE);
}

void RigSystem::HoldGuidesCheck(bool first)
{
    // The step's first check runs last on undo: a later operation of the same step needs none of its own.
    if (!theHold.Holding() || (first && heldGuidesCheck))
        return;
    theHold.Put(new GuidesCheckRestore(this, first));
    heldGuidesCheck = true;
}

// ================================================================ operations
bool RigSystem::AddExtra(const std::wstring& name, const std::wstring& parent, int side, int numControls,
                         int numBones, bool useBones)
{
    if (NumExtras() >= kMaxRigExtras)
        return false;
    const std::wstring n = !name.empty() && !IsExtraNameUsed(name.c_str(), -1) ? name : MakeUniqueExtraName();
    std::wstring p = !parent.empty() ? parent : GetPointName(0);
    if (side < RigSide_Right || side > RigSide_Center)
        side = GetSideFromName(p.c_str());
    // Counts beyond what a chain may hold are brought into range rather than laid out.
    RigExtra e(n, p, side, std::clamp(numControls, 0, kMaxRigCount), std::clamp(numBones, 0, kMaxRigCount), useBones);
    // An extra whose chain takes the rig past the node cap is not added.
    if (ExtraWouldPassNodeCap(-1, e))
        return false;
    theHold.Begin();
    HoldGuidesCheck(true);
    if (theHold.Holding())
        theHold.Put(new AddExtraRestore(this, NumExtras(), e.tag));
    extras.push_back(std::move(e));
    SortExtras();
    int k = 0;
    for (int j = 0; j < NumExtras(); ++j)
        if (extras[static_cast<size_t>(j)].name == n)
            k = j;
    if (pblock)
        pblock->SetValue(rig_selected_component, 0, RigComp_Extra + k);
    selectionDirty = 1;
    RebuildGuides(false);
    NotifyDependents(FOREVER, PART_GEOM | PART_TOPO, REFMSG_CHANGE);
    if (componentsRollup)
        RigRollupsExtrasChanged(this, true);
    HoldGuidesCheck(false);
    theHold.Accept(ChangeLabel());
    return true;
}

bool RigSystem::RemoveExtra(int index)
{
    if (!IsValidExtra(index))
        return false;
    theHold.Begin();
    HoldGuidesCheck(true);
    if (theHold.Holding())
        theHold.Put(new RemoveExtraRestore(this, index, extras[static_cast<size_t>(index)]));
    extras.erase(extras.begin() + index);
    if (selectedComponent >= RigComp_Extra && selectedComponent - RigComp_Extra >= NumExtras() && pblock)
        pblock->SetValue(rig_selected_component, 0, selectedComponent - 1);
    selectionDirty = 1;
    RefreshExtras();
    if (componentsRollup)
        RigRollupsExtrasChanged(this, true);
    HoldGuidesCheck(false);
    theHold.Accept(ChangeLabel());
    return true;
}

std::wstring RigSystem::GetExtraName(int index) { return IsValidExtra(index) ? extras[static_cast<size_t>(index)].name : L""; }
std::wstring RigSystem::GetExtraParent(int index)
{
    return IsValidExtra(index) ? extras[static_cast<size_t>(index)].parent : L"";
}
int RigSystem::GetExtraSide(int index) { return IsValidExtra(index) ? extras[static_cast<size_t>(index)].side : -1; }
int RigSystem::GetExtraNumControls(int index)
{
    return IsValidExtra(index) ? extras[static_cast<size_t>(index)].numControls : 0;
}
int RigSystem::GetExtraNumBones(int index) { return IsValidExtra(index) ? extras[static_cast<size_t>(index)].numBones : 0; }
bool RigSystem::GetExtraUseBones(int index)
{
    return IsValidExtra(index) && (extras[static_cast<size_t>(index)].flags & RE_USE_BONES);
}

bool RigSystem::SetExtraName(int index, const std::wstring& name)
{
    if (!IsValidExtra(index) || IsExtraNameUsed(name.c_str(), index) || IsReservedName(name))
        return false;
    RigExtra& e = extras[static_cast<size_t>(index)];
    if (e.name == name)
        return true;
    theHold.Begin();
    HoldGuidesCheck(true);
    if (theHold.Holding())
        theHold.Put(new ExtraRestore(this, index, true));
    const std::wstring old = e.name;
    for (int j = 0; j < NumExtras(); ++j) {
        if (j == index)
            continue;
        const std::wstring p = ReplacePointBaseName(extras[static_cast<size_t>(j)].parent, old, name);
        if (p != extras[static_cast<size_t>(j)].parent) {
            if (theHold.Holding())
                theHold.Put(new ExtraRestore(this, j, false));
            extras[static_cast<size_t>(j)].parent = p;
        }
    }
    extras[static_cast<size_t>(index)].Rename(name);
    SortExtras();
    RefreshExtras();
    if (componentsRollup)
        RigRollupsExtrasChanged(this, true);
    HoldGuidesCheck(false);
    theHold.Accept(ChangeLabel());
    return true;
}

bool RigSystem::SetExtraParent(int index, const std::wstring& parent)
{
    if (!IsValidExtra(index))
        return false;
    // An extra cannot hang from its own chain or from an extra below it.
    if (WouldMakeExtraCycle(index, parent))
        return false;
    RigExtra& e = extras[static_cast<size_t>(index)];
    const int c = e.side;
    const int o = GetSideFromName(e.parent.c_str());
    const int n = GetSideFromName(parent.c_str());
    int s;
    if (c < RigSide_Right || c > RigSide_Center)
        s = n;
    else if (n == RigSide_Center)
        s = o != RigSide_Center ? RigSide_Center : c;
    else
        s = (c == n || c == RigSide_Both) ? c : n;
    if (parent == e.parent && s == c)
        return false;
    theHold.Begin();
    HoldGuidesCheck(true);
    if (theHold.Holding())
        theHold.Put(new ExtraRestore(this, index, false));
    e.parent = parent;
    if (s != c) {
        e.side = s;
        PropagateExtraSide(index);
    }
    SortExtras();
    selectionDirty = 1;
    RefreshExtras();
    if (componentsRollup)
        RigRollupsExtrasChanged(this, true);
    HoldGuidesCheck(false);
    theHold.Accept(ChangeLabel());
    return true;
}

bool RigSystem::SetExtraSide(int index, int side)
{
    if (!IsValidExtra(index))
        return false;
    theHold.Begin();
    HoldGuidesCheck(true);
    if (theHold.Holding())
        theHold.Put(new ExtraRestore(this, index, false));
    if (side < RigSide_Right || side > RigSide_Center)
        side = GetSideFromName(extras[static_cast<size_t>(index)].parent.c_str());
    extras[static_cast<size_t>(index)].side = side;
    PropagateExtraSide(index);
    selectionDirty = 1;
    RefreshExtras();
    HoldGuidesCheck(false);
    theHold.Accept(ChangeLabel());
    return true;
}

bool RigSystem::SetExtraNumControls(int index, int count)
{
    // A count beyond what a chain may hold is refused.
    if (!IsValidExtra(index) || count > kMaxRigCount || ExtraWouldPassNodeCap(index, WithExtraField(index, &RigExtra::numControls, count)))
        return false;
    theHold.Begin();
    HoldGuidesCheck(true);
    if (theHold.Holding())
        theHold.Put(new ExtraRestore(this, index, false));
    extras[static_cast<size_t>(index)].numControls = count;
    extras[static_cast<size_t>(index)].flags |= RE_RELAYOUT;
    selectionDirty = 1;
    RefreshExtras();
    HoldGuidesCheck(false);
    theHold.Accept(ChangeLabel());
    return true;
}

bool RigSystem::SetExtraNumBones(int index, int count)
{
    if (!IsValidExtra(index) || count > kMaxRigCount || ExtraWouldPassNodeCap(index, WithExtraField(index, &RigExtra::numBones, count)))
        return false;
    theHold.Begin();
    HoldGuidesCheck(true);
    if (theHold.Holding())
        theHold.Put(new ExtraRestore(this, index, false));
    extras[static_cast<size_t>(index)].numBones = count;
    RefreshExtras();
    HoldGuidesCheck(false);
    theHold.Accept(ChangeLabel());
    return true;
}

bool RigSystem::SetExtraUseBones(int index, bool on)
{
    if (!IsValidExtra(index))
        return false;
    RigExtra changed = extras[static_cast<size_t>(index)];
    changed.flags = on ? (changed.flags | RE_USE_BONES) : (changed.flags & ~RE_USE_BONES);
    if (ExtraWouldPassNodeCap(index, changed))
        return false;
    theHold.Begin();
    HoldGuidesCheck(true);
    if (theHold.Holding())
        theHold.Put(new ExtraRestore(this, index, false));
    DWORD& f = extras[static_cast<size_t>(index)].flags;
    f = on ? (f | RE_USE_BONES) : (f & ~RE_USE_BONES);
    RefreshExtras();
    HoldGuidesCheck(false);
    theHold.Accept(ChangeLabel());
    return true;
}

// ================================================================ layout
// The points an extra's chain hangs from, right and left (one central point: r == l). A missing parent is replaced
// by point 0; with no point at all yet (a rig type without guides of its own, before any other extra) the chain
// starts at the origin and hangs from nothing (-1), rather than from its own first point. True when a side the
// extra has lacks its parent.
bool RigSystem::ExtraParentPoints(const RigExtra& X, int& r, int& l) const
{
    const std::wstring B = StripSidePrefix(X.parent);
    r = l = FindPointByName(B);
    bool missing = false;
    const int stand = GetNumPoints() > 0 ? 0 : -1;
    if (r < 0) {
        r = FindPointByName(L"r_" + B);
        l = FindPointByName(L"l_" + B);
        if (r < 0) {
            r = stand;
            missing = missing || X.side != RigSide_Left;
        }
        if (l < 0) {
            l = stand;
            missing = missing || X.side == RigSide_Left || X.side == RigSide_Both;
        }
    }
    return missing;
}

// The frame an extra's right or left chain is laid out in: its parent point's, set apart by a little in x for a
// one-sided chain on a single central point (both sides' chains would else lie on one another).
Matrix3 RigSystem::ExtraLayoutFrame(const RigExtra& X, bool left) const
{
    int r, l;
    ExtraParentPoints(X, r, l);
    return ExtraLayoutFrame(X, left, r, l);
}

Matrix3 RigSystem::ExtraLayoutFrame(const RigExtra& X, bool left, int r, int l) const
{
    Matrix3 frame = GetPointFrame(left ? l : r);
    if (r == l && X.side != RigSide_Center)
        frame.Translate(Point3(left ? 0.04f : -0.04f, 0.0f, 0.0f));
    return frame;
}

void RigSystem::LayoutExtras()
{
    for (int e = 0; e < NumExtras(); ++e) {
        RigExtra& X = extras[static_cast<size_t>(e)];
        const std::wstring N = X.name;
        const bool useBones = (X.flags & RE_USE_BONES) != 0;
        const bool reuse = !(X.flags & RE_RELAYOUT);
        X.flags &= ~RE_RELAYOUT;
        if (!reuse)
            ++X.fitted;
        const bool renamed = (X.flags & RE_RENAMED) != 0;
        X.flags &= ~RE_RENAMED;
        const std::wstring P = renamed ? X.previousName : N;
        const int side = X.side;

        int r, l;
        const bool missing = ExtraParentPoints(X, r, l);
        X.flags = missing ? (X.flags | RE_PARENT_MISSING) : (X.flags & ~RE_PARENT_MISSING);
        const Matrix3 FR = ExtraLayoutFrame(X, false, r, l), FL = ExtraLayoutFrame(X, true, r, l);
        const int n = std::max(1, std::min(X.numControls, kMaxRigCount));
        const float step = 0.2f / static_cast<float>(n);

        // Displacement of the parent since the previous layout
        Point3 dR(0.0f, 0.0f, 0.0f), dL(0.0f, 0.0f, 0.0f);
        const Point3 pr = ResolvePointPos(r), pl = ResolvePointPos(l);
        const auto parentShift = [this](const std::wstring& first, const Point3& now, Point3& d) {
            const int k = FindPreviousPoint(first);
            const int q = GetPrevPointParent(k);
            if (k >= 0 && q >= 0)
                d = now - ResolvePreviousPointPos(q);
        };
        if (reuse) {
            if (side == RigSide_Center)
                parentShift(P + L"_1", pr, dR), dL = dR;
            if (side == RigSide_Right || side == RigSide_Both)
                parentShift(L"r_" + P + L"_1", pr, dR);
            if (side == RigSide_Left || side == RigSide_Both)
                parentShift(L"l_" + P + L"_1", pl, dL);
        }

        std::vector<int> rIdx, lIdx;
        int cr = r, cl = l;
        const int numBones = std::min(X.numBones, kMaxRigCount);
        for (int i = 0; i <= n; ++i) {
            const DWORD flags = RP_MARK_B | (i == 0 ? RP_GREY : 0) | (i > 0 && useBones ? RP_CURVE : 0);
            int nr = -1, nl = -1;
            AddSidedPoint(RigComp_Extra + e, N, i, Point3(0.0f, 0.02f + static_cast<float>(i) * step, 0.0f), side, cr,
                          cl, FR, FL, false, &nr, &nl, flags, 0.0f);
            const float q = static_cast<float>(i) / static_cast<float>(n) * static_cast<float>(numBones);
            const int b = std::max(0, std::min(static_cast<int>(q), numBones - 1));
            SetSidedBoneNames(side, nr, nl, N + L"_" + std::to_wstring(b + 1));
            if (reuse) {
                const std::wstring idx = L"_" + std::to_wstring(i + 1);
                // Takes the previous point of that name, or the mirror of its partner relative to its parent.
                const auto take = [this](int point, const std::wstring& own, const std::wstring& other) {
                    int k = FindPreviousPoint(own);
                    if (k >= 0) {
                        SetPointUnscaledPos(point, ResolvePreviousPointPos(k));
                        if (!(points[static_cast<size_t>(point)].flags & RP_BLEND))
                            points[static_cast<size_t>(point)].selected = IsPrevPointSelected(k);
                        return;
                    }
                    if (other.empty() || (k = FindPreviousPoint(other)) < 0)
                        return;
                    const Point3 d = ResolvePreviousPointPos(k) - ResolvePreviousPointPos(GetPrevPointParent(k));
                    SetPointUnscaledPos(point, ResolvePointPos(GetPointParent(point)) + Point3(-d.x, d.y, d.z));
                    if (!(points[static_cast<size_t>(point)].flags & RP_BLEND))
                        points[static_cast<size_t>(point)].selected = IsPrevPointSelected(k);
                };
                if (IsValidPoint(nr)) {
                    if (side == RigSide_Center)
                        take(nr, P + idx, L"");
                    else
                        take(nr, L"r_" + P + idx, L"l_" + P + idx);
                    SetPointUnscaledPos(nr, points[static_cast<size_t>(nr)].pos + dR);
                }
                if (IsValidPoint(nl)) {
                    take(nl, L"l_" + P + idx, L"r_" + P + idx);
                    SetPointUnscaledPos(nl, points[static_cast<size_t>(nl)].pos + dL);
                }
            }
            rIdx.push_back(nr);
            lIdx.push_back(nl);
            cr = nr;
            cl = nl;
        }
        if (!reuse && !previousPoints.empty())
            FitChainToPrevious(P, side, rIdx, lIdx, n + 1, true, 0.075f);
        if (useBones)
            AddChainBonePoints(RigComp_Extra + e, N + L"_bone", n + 1, numBones, side, rIdx, lIdx, FR, FL, N);
    }
}
