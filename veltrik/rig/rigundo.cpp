// The undo records of the rig object's guide points and extras.
#include "rig/rigundo.h"
#include "rig/rigrollups.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace {
void RefreshComponents(RigSystem* rig, bool rebuildList)
{
    if (rig->componentsRollup)
        RigRollupsExtrasChanged(rig, rebuildList);
}
}  // namespace

// ================================================================ points
namespace {
// Finds points of a table by name: at the hinted place first, else through a map made at the first miss (the
// first point of each name).
class NameFinder {
public:
    explicit NameFinder(const std::vector<RigPoint>& t) : table(t) {}
    int Find(const std::wstring& name, size_t hint)
    {
        if (hint < table.size() && table[hint].name == name)
            return static_cast<int>(hint);
        if (byName.empty() && !table.empty()) {
            byName.reserve(table.size());
            for (size_t k = table.size(); k-- > 0;)
                byName[table[k].name] = static_cast<int>(k);
        }
        const auto it = byName.find(name);
        return it == byName.end() ? -1 : it->second;
    }

private:
    const std::vector<RigPoint>& table;
    std::unordered_map<std::wstring, int> byName;
};

// The extra of that tag in a table of extras (null: none).
const RigExtra* ExtraWithTag(const std::vector<RigExtra>& table, std::uint64_t tag)
{
    const auto it = std::find_if(table.begin(), table.end(), [tag](const RigExtra& x) { return x.tag == tag; });
    return it == table.end() ? nullptr : &*it;
}

// The extra whose chain a point of that name (side prefix and all) is a joint or bone point of, as a layout names
// them: "t_3", "r_t_3" and "t_bone_1" of extra t (null: none of them).
const RigExtra* ExtraOfPointName(const std::vector<RigExtra>& table, const std::wstring& point)
{
    std::wstring chain = StripSidePrefix(point);
    size_t end = chain.size();
    while (end > 0 && chain[end - 1] >= L'0' && chain[end - 1] <= L'9')
        --end;
    if (end == chain.size() || end < 2 || chain[end - 1] != L'_')
        return nullptr;
    chain.resize(end - 1);
    static const std::wstring bone = L"_bone";
    if (chain.size() > bone.size() && chain.compare(chain.size() - bone.size(), bone.size(), bone) == 0)
        for (const RigExtra& x : table)
            if (x.name == chain.substr(0, chain.size() - bone.size()))
                return &x;
    for (const RigExtra& x : table)
        if (x.name == chain)
            return &x;
    return nullptr;
}

// The tag of the extra whose chain point p is in a table laid out for `laidOutFor` (0: a point of the body).
std::uint64_t ChainTag(const RigPoint& p, const std::vector<RigExtra>& laidOutFor)
{
    const int k = p.kind - RigComp_Extra;
    return k >= 0 && k < static_cast<int>(laidOutFor.size()) ? laidOutFor[static_cast<size_t>(k)].tag : 0;
}

// The values a layout of the body reads for points of `kind`, besides the type and side: the counts and switches of
// its own part and of the parts that lay it out again (a finger follows its arm, a toe its leg; the head is the last
// point of the neck; the face and the ponytails hang from the head). A part a layout keeps by name (the neck when the
// spine is laid out again) does not read its parent's. Null for a kind of no known part: it may read any value.
std::vector<ParamID> With(std::vector<ParamID> base, std::initializer_list<ParamID> more)
{
    base.insert(base.end(), more);
    return base;
}

const std::vector<ParamID>* ValuesLayingOut(int kind)
{
    static const std::vector<ParamID> spine = {rig_spine_controls, rig_spine_bones, rig_use_spine_bones, rig_ik_spine};
    static const std::vector<ParamID> neck = {rig_neck_controls, rig_neck_bones, rig_use_neck_bones};
    static const std::vector<ParamID> head = With(neck, {rig_heads, rig_fangs, rig_face, rig_morpher_based});
    static const std::vector<ParamID> limbs = {
        rig_arm_pairs, rig_upper_arm_twist_bones, rig_forearm_twist_bones, rig_front_cannon_twist_bones,
        rig_leg_pairs, rig_thigh_twist_bones, rig_calf_twist_bones, rig_cannon_twist_bones, rig_reverse_foot};
    // Paws lay hand and foot digits with either part's counts.
    static const std::vector<ParamID> digits = With(
        limbs, {rig_fingers, rig_finger_bones, rig_metacarpals, rig_toes, rig_toe_bones, rig_metatarsals});
    static const std::vector<ParamID> tail = {rig_tails, rig_tail_controls, rig_tail_bones, rig_use_tail_bones};
    static const std::vector<ParamID> ponytail =
        With(head, {rig_ponytails, rig_ponytail_controls, rig_ponytail_bones, rig_use_ponytail_bones});
    static const std::vector<ParamID> face =
        With(head, {rig_eyelids_controls, rig_eyelids_bones, rig_eyebrows_controls, rig_eyebrows_bones,
                    rig_cheekbone_controls, rig_cheekbone_bones, rig_nose_controls, rig_nose_bones,
                    rig_lips_controls, rig_lips_bones, rig_nasolabial_controls, rig_nasolabial_bones,
                    rig_chin_controls, rig_chin_bones, rig_tongue_controls, rig_tongue_bones, rig_use_eyelid_bones,
                    rig_use_eyebrow_bones, rig_use_cheekbone_bones, rig_use_nose_bones, rig_use_lips_bones,
                    rig_use_nasolabial_bones, rig_use_chin_bones, rig_use_tongue_bones});
    // Each face part reads the head's values and its own; the brows and cheekbones make one loop, as do the
    // nasolabial folds and the chin.
    static const std::vector<ParamID> browsAndCheeks =
        With(head, {rig_eyebrows_controls, rig_eyebrows_bones, rig_use_eyebrow_bones, rig_cheekbone_controls,
                    rig_cheekbone_bones, rig_use_cheekbone_bones});
    static const std::vector<ParamID> foldsAndChin =
        With(head, {rig_nasolabial_controls, rig_nasolabial_bones, rig_use_nasolabial_bones, rig_chin_controls,
                    rig_chin_bones, rig_use_chin_bones});
    static const std::vector<ParamID> eyelids =
        With(head, {rig_eyelids_controls, rig_eyelids_bones, rig_use_eyelid_bones});
    static const std::vector<ParamID> lips = With(head, {rig_lips_controls, rig_lips_bones, rig_use_lips_bones});
    static const std::vector<ParamID> nose = With(head, {rig_nose_controls, rig_nose_bones, rig_use_nose_bones});
    static const std::vector<ParamID> tongue =
        With(head, {rig_tongue_controls, rig_tongue_bones, rig_use_tongue_bones});
    switch (kind) {
    case RigComp_Cheekbones:
    case RigComp_Eyebrows: return &browsAndCheeks;
    case RigComp_Nasolabial:
    case RigComp_Chin: return &foldsAndChin;
    case RigComp_Eyelids: return &eyelids;
    case RigComp_Lips: return &lips;
    case RigComp_Nose: return &nose;
    case RigComp_Tongue: return &tongue;
    case RigComp_Spine: return &spine;
    case RigComp_Neck: return &neck;
    case RigComp_Head: return &head;
    case RigComp_Arms:
    case RigComp_Legs: return &limbs;
    case RigComp_Fingers:
    case RigComp_Toes: return &digits;
    case RigComp_Tail: return &tail;
    case RigComp_Ponytail: return &ponytail;
    default: return kind >= RigComp_Cheekbones && kind <= RigComp_Tongue ? &face : nullptr;
    }
}

// The kind whose values lay point p out: its own, but for the cheeks, which share the cheekbones' kind and lie with
// the head alone (no count of the loop places them).
int LayoutKind(const RigPoint& p)
{
    return p.kind == RigComp_Cheekbones && EqualsNoCase(StripSidePrefix(p.name), L"cheek") ? RigComp_Head : p.kind;
}

const std::vector<ParamID>* ValuesLayingOut(const RigPoint& p) { return ValuesLayingOut(LayoutKind(p)); }

}  // namespace

std::vector<ExtraThen> ExtrasThen(const RigSystem* rig)
{
    std::vector<ExtraThen> then;
    then.reserve(rig->extras.size());
    for (const RigExtra& e : rig->extras)
        then.push_back({e.tag, e.side, e.fitted});
    return then;
}

const ExtraThen* FindThen(const std::vector<ExtraThen>& then, std::uint64_t tag)
{
    const auto it = std::find_if(then.begin(), then.end(), [tag](const ExtraThen& t) { return t.tag == tag; });
    return it == then.end() ? nullptr : &*it;
}

bool SameLayoutValues(const RigSystem& rig, const RigPoint& p, const std::vector<int>& a, const std::vector<int>& b)
{
    if (!rig.pblock || a.size() != b.size())
        return false;
    const auto same = [&](ParamID id) {
        const int i = rig.pblock->IDtoIndex(id);
        return i < 0 || static_cast<size_t>(i) >= a.size() || a[static_cast<size_t>(i)] == b[static_cast<size_t>(i)];
    };
    if (!same(rig_type) || !same(rig_side))
        return false;
    if (const std::vector<ParamID>* ids = ValuesLayingOut(p))
        return std::all_of(ids->begin(), ids->end(), same);
    const int selected = rig.pblock->IDtoIndex(rig_selected_component);
    for (size_t k = 0; k < a.size(); ++k)
        if (static_cast<int>(k) != selected && a[k] != b[k])
            return false;
    return true;
}

namespace {
// At the end of an undo or redo: when the points were laid out for other extras than the rig has, or for other counts
// than it holds (`pending`: the values the step's parameter records are still to write), they are laid out again,
// unrecorded (RigSystem::MatchGuidesToExtras with the counts too).
void MatchGuides(RigSystem* rig, const RigSystem::PendingValues& pending)
{
    if (rig->LayoutMatchesExtras() && rig->LayoutMatchesCounts(pending))
        rig->MatchGuidesToExtras();  // lets go of the displaced table
    else
        rig->RelayoutGuides(pending, false);
}

// The whole-table record of each rig whose undo or redo waits for its step's last guides check
// (PointsRestore::Settle).
std::map<const RigSystem*, PointsRestore*>& Unsettled()
{
    static std::map<const RigSystem*, PointsRestore*> waiting;
    return waiting;
}

// The whole-table record of each rig in the open hold (an extras operation put after it in the step tells it so).
std::map<const RigSystem*, PointsRestore*>& HeldTables()
{
    static std::map<const RigSystem*, PointsRestore*> held;
    return held;
}
// A place mirrored across the YZ plane (a chain's other side), and p's place about `from` mirrored about `to`.
Point3 MirrorX(const Point3& d) { return Point3(-d.x, d.y, d.z); }
Point3 MirroredAbout(const Point3& p, const Point3& from, const Point3& to) { return to + MirrorX(p - from); }

// A point's place from the point it hangs from (from the origin for one that hangs from none).
Point3 FromParent(const RigSystem* rig, int p)
{
    const int q = rig->GetPointParent(p);
    return rig->ResolvePointPos(p) - (rig->IsValidPoint(q) ? rig->ResolvePointPos(q) : Point3(0.0f, 0.0f, 0.0f));
}

// Whether point p's mirror lies as its mirror, each about the point it hangs from (as a layout lays the other side
// of an extra given both sides).
bool MirrorsAboutParents(const RigSystem* rig, int p)
{
    const int m = rig->IsValidPoint(p) ? rig->points[static_cast<size_t>(p)].mirror : -1;
    return rig->IsValidPoint(m) && Length(FromParent(rig, m) - MirrorX(FromParent(rig, p))) <= 1e-4f;
}

// Puts point p's mirror where it mirrors p about the point each hangs from.
void PlaceMirror(RigSystem* rig, int p)
{
    const int m = rig->points[static_cast<size_t>(p)].mirror;
    const int q = rig->GetPointParent(m);
    const Point3 base = rig->IsValidPoint(q) ? rig->ResolvePointPos(q) : Point3(0.0f, 0.0f, 0.0f);
    rig->SetPointUnscaledPos(m, base + MirrorX(FromParent(rig, p)));
}

// The point an extra's chain hangs from, for point i of that chain: the first point up its parents of another part
// (-1: none, or i not an extra's point).
int ChainAnchor(RigSystem* rig, int i)
{
    if (!rig->IsValidPoint(i) || rig->points[static_cast<size_t>(i)].kind < RigComp_Extra)
        return -1;
    const int kind = rig->points[static_cast<size_t>(i)].kind;
    int anchor = rig->points[static_cast<size_t>(i)].parent;
    for (int guard = 0; rig->IsValidPoint(anchor) && rig->points[static_cast<size_t>(anchor)].kind == kind &&
                        guard < rig->GetNumPoints();
         ++guard)
        anchor = rig->points[static_cast<size_t>(anchor)].parent;
    return rig->IsValidPoint(anchor) && rig->points[static_cast<size_t>(anchor)].kind != kind ? anchor : -1;
}

// Marks the parts of `kinds` as laid out for `values` in the rig's layout snapshot, so that its next layout lays them
// out again for the values they hold now (a kind of no known part: every value).
void MarkLaidOutFor(RigSystem* rig, const std::vector<int>& kinds, const std::vector<int>& values)
{
    std::vector<int>& snapshot = rig->layoutSnapshot;
    for (int kind : kinds) {
        const std::vector<ParamID>* ids = ValuesLayingOut(kind);
        if (!ids) {
            snapshot = values;
            return;
        }
        for (ParamID id : *ids) {
            const int i = rig->pblock->IDtoIndex(id);
            if (i >= 0 && static_cast<size_t>(i) < snapshot.size() && static_cast<size_t>(i) < values.size())
                snapshot[static_cast<size_t>(i)] = values[static_cast<size_t>(i)];
        }
    }
}

// Puts every point (but blends) named in `places` back at its place after a layout.
void PutBack(RigSystem* rig, const std::unordered_map<std::wstring, Point3>& places)
{
    for (int i = 0; i < rig->GetNumPoints(); ++i) {
        const RigPoint& p = rig->points[static_cast<size_t>(i)];
        const auto it = p.flags & RP_BLEND ? places.end() : places.find(p.name);
        if (it != places.end())
            rig->SetPointUnscaledPos(i, it->second);
    }
}

// Whether a chain point at `at` lies as a layout in `frame` puts it: on the frame's Y axis. One off it was moved by hand
// since, or laid out in another frame (its anchor laid out again since, or none then), and keeps its place when the
// frame turns.
bool OnChainAxis(const Point3& at, const Matrix3& frame)
{
    const Point3 local = at * Inverse(frame);
    return std::abs(local.x) <= 1e-4f && std::abs(local.z) <= 1e-4f;
}

// The frame the chain of point i (an extra's point with an anchor) is laid out in: its side's, for a point of both
// sides' chains the one its name starts with. Each extra's side is found once in `frames`.
Matrix3 ChainLayoutFrame(RigSystem* rig, int i, std::vector<std::optional<Matrix3>>& frames)
{
    const RigPoint& p = rig->points[static_cast<size_t>(i)];
    const size_t e = static_cast<size_t>(p.kind - RigComp_Extra);
    if (e >= rig->extras.size())
        return rig->GetPointFrame(ChainAnchor(rig, i));
    const RigExtra& x = rig->extras[e];
    const bool left = x.side == RigSide_Left || (x.side == RigSide_Both && p.name.compare(0, 2, L"l_") == 0);
    frames.resize(2 * rig->extras.size());
    std::optional<Matrix3>& frame = frames[2 * e + (left ? 1 : 0)];
    if (!frame)
        frame = rig->ExtraLayoutFrame(x, left);
    return *frame;
}

}  // namespace

// The structure snapshot goes with the points: it tells the next rebuild which parts' counts changed since these
// points were laid out, so a rebuild after an undo keeps the edited positions of every part whose counts it left.
// The extras the table was laid out for go with it too (RigSystem::layoutExtras): an extras step checks them
// against the rig's extras when its undo or redo ends (GuidesCheckRestore), and the table put back then makes way
// for a layout of the extras the rig has (the displaced table's edited positions kept by name).
PointsRestore::PointsRestore(RigSystem* r)
    : rig(r), undo(r->points), undoSnapshot(r->layoutSnapshot), undoExtras(r->layoutExtras),
      inExtrasStep(r->heldGuidesCheck)
{
    KeepAlive(r);
    HeldTables()[rig] = this;
    for (size_t i = 0; i < r->heldPositions.size() && i < r->points.size(); ++i)
        if (r->heldPositions[i])
            heldBefore.push_back(r->points[i].name);
    std::sort(heldBefore.begin(), heldBefore.end());
}

PointsRestore::~PointsRestore()
{
    Unlink();
    const auto it = Unsettled().find(rig);
    if (it != Unsettled().end() && it->second == this)
        Unsettled().erase(it);
}

void PointsRestore::NoteLayout(RigSystem* rig)
{
    const auto it = HeldTables().find(rig);
    if (it == HeldTables().end())
        return;
    PointsRestore& r = *it->second;
    const std::vector<int>& now = rig->layoutSnapshot;
    if (now.size() != r.undoSnapshot.size())
        return;
    r.changedByStep.resize(now.size(), 0);
    for (size_t i = 0; i < now.size(); ++i)
        if (now[i] != r.undoSnapshot[i])
            r.changedByStep[i] = 1;
    if (r.stepSnapshot.size() != now.size())
        r.stepSnapshot = r.undoSnapshot;
    for (size_t k = 0; k < r.handMoved.size();) {
        const int j = rig->FindPreviousPoint(r.handMoved[k]);
        if (j < 0 || SameLayoutValues(*rig, rig->previousPoints[static_cast<size_t>(j)], r.stepSnapshot, now)) {
            ++k;
            continue;
        }
        auto& list = r.handMovedBeforeLayout;
        const auto it = std::find_if(list.begin(), list.end(), [&](const auto& m) { return m.first == r.handMoved[k]; });
        const Point3 at = rig->ResolvePreviousPointPos(j);
        if (it != list.end())
            it->second = at;
        else
            list.emplace_back(r.handMoved[k], at);
        r.handMoved.erase(r.handMoved.begin() + static_cast<std::ptrdiff_t>(k));
    }
    r.stepSnapshot = now;
}

void PointsRestore::NoteHandMoves(RigSystem* rig, const std::vector<int>& list)
{
    const auto it = HeldTables().find(rig);
    if (it == HeldTables().end())
        return;
    PointsRestore& r = *it->second;
    for (int i : list)
        if (rig->IsValidPoint(i)) {
            const std::wstring& name = rig->points[static_cast<size_t>(i)].name;
            if (std::find(r.handMoved.begin(), r.handMoved.end(), name) == r.handMoved.end())
                r.handMoved.push_back(name);
        }
}

void PointsRestore::Unlink()
{
    auto& held = HeldTables();
    const auto it = held.find(rig);
    if (it != held.end() && it->second == this)
        held.erase(it);
}

PointsRestore* PointsRestore::ExtrasFollow(RigSystem* rig)
{
    const auto it = HeldTables().find(rig);
    if (it == HeldTables().end())
        return nullptr;
    it->second->extrasFollow = true;
    return it->second;
}

void PointsRestore::NoteWritten(RigSystem* rig, ParamID id)
{
    const auto it = HeldTables().find(rig);
    if (it == HeldTables().end() || !rig->pblock || id == rig_selected_component)
        return;
    const ParamType2 type = rig->pblock->GetParameterType(id);
    const int i = rig->pblock->IDtoIndex(id);
    PointsRestore& r = *it->second;
    if ((type != TYPE_INT && type != TYPE_BOOL && type != TYPE_INDEX) || i < 0 ||
        static_cast<size_t>(i) >= r.undoSnapshot.size())
        return;
    r.changedByStep.resize(r.undoSnapshot.size(), 0);
    r.changedByStep[static_cast<size_t>(i)] = 1;
}

RigSystem::PendingValues PointsRestore::Pending(bool undoing) const
{
    RigSystem::PendingValues pending;
    const std::vector<int>& values = undoing ? undoSnapshot : redoSnapshot;
    if (!ended || !rig->pblock || undoSnapshot.size() != afterSnapshot.size() || values.size() != afterSnapshot.size())
        return pending;
    for (size_t i = 0; i < afterSnapshot.size(); ++i)
        if (undoSnapshot[i] != afterSnapshot[i] || (i < changedByStep.size() && changedByStep[i]))
            pending.emplace_back(rig->pblock->IndextoID(static_cast<int>(i)), values[i]);
    return pending;
}

// An undo or redo puts its table back. What the rest of the step's records are still to write back is known from
// the snapshots (the parameters the step changed: the table's values); when the table was laid out for other counts
// than the rig then holds (a count changed outside undo), or for other extras, it is laid out again for them, each
// chain from the points of one table (RigSystem::RelayoutGuides). Then every point that the step did not move takes
// the place it had before the undo or redo (a guide moved outside undo stays), when that place was laid out for what
// the point's part now holds (PlaceFits). With extras records of the step still to run (`extrasFinal` false), all
// that waits for the step's guides check that runs last (Settle): a layout before every extra is back would lay the
// chains of those still out afresh.
void PointsRestore::Apply(const std::vector<RigPoint>& table, const std::vector<int>& snapshot,
                          const std::vector<RigExtra>& laidOutFor, bool extrasFinal)
{
    rig->displacedPoints = std::move(rig->points);
    rig->displacedExtras = std::move(rig->layoutExtras);
    replacedSnapshot = std::move(rig->layoutSnapshot);
    rig->layoutSnapshot = snapshot;
    rig->layoutExtras = laidOutFor;
    rig->points.clear();
    rig->points.reserve(table.size());
    for (const RigPoint& p : table)
        rig->points.push_back(RigPoint(p));
    Unsettled().erase(rig);
    if (ended) {
        undoing = &table == &undo;
        if (extrasFinal)
            LayOutAndPlace();
        else
            Unsettled()[rig] = this;
    }
    rig->numSelectedPoints = rig->CountSelectedPoints();
    rig->selectionDirty = 1;
    rig->UpdatePointSamples();
    rig->NotifyDependents(FOREVER, PART_SELECT | PART_DISPLAY, REFMSG_CHANGE);
}

bool PointsRestore::Settle(RigSystem* rig)
{
    const auto it = Unsettled().find(rig);
    if (it == Unsettled().end())
        return false;
    PointsRestore& r = *it->second;
    Unsettled().erase(it);
    r.LayOutAndPlace();
    rig->numSelectedPoints = rig->CountSelectedPoints();
    rig->selectionDirty = 1;
    rig->UpdatePointSamples();
    rig->NotifyDependents(FOREVER, PART_SELECT | PART_DISPLAY, REFMSG_CHANGE);
    return true;
}

void PointsRestore::LayOutAndPlace()
{
    const std::vector<RigPoint>& table = undoing ? undo : redo;
    const std::vector<int>& beforeSnapshot = replacedSnapshot;
    const RigSystem::PendingValues pending = Pending(undoing);
    // A table replaced that was laid out for another type or side lends no points to the layout again (setting
    // the type lays out afresh), only, after it, the places of what fits.
    const bool sameTypeAndSide = SameTypeAndSide(beforeSnapshot, pending);
    // The table put back was laid out for another type or side than the rig holds, and the table replaced for
    // these: an edit outside undo set them since (the step wrote neither), laying every guide out afresh. That layout
    // is the one kept, laid out again for the values the undo or redo puts back (a count's layout moves the extras'
    // chains with their parents' translation); the table put back lends nothing (an extra it alone has a chain for
    // is laid out afresh, as it would have been at that edit). Not when that layout hung extras the rig had at the
    // step's end or its last undo or redo from the first point of an extra that is gone now (a type with no guides of
    // its own): everything is laid out afresh then, as that edit would have laid it without the extra. Extras added
    // since hang from that point as laid out when they were added: they keep that layout, moved by their parent's
    // translation as a plain removal moves them.
    const auto standInGone = [this] {
        const std::vector<RigPoint>& t = rig->displacedPoints;
        const std::uint64_t tag = t.empty() ? 0 : ChainTag(t.front(), rig->displacedExtras);
        if (!tag || std::any_of(rig->extras.begin(), rig->extras.end(), [tag](const RigExtra& x) { return x.tag == tag; }))
            return false;
        for (const RigPoint& p : t) {
            const std::uint64_t own = ChainTag(p, rig->displacedExtras);
            if (own && own != tag && p.parent == 0 && FindThen(extrasThen, own))
                return true;
        }
        return false;
    };
    const bool rebased =
        sameTypeAndSide && !SameTypeAndSide(rig->layoutSnapshot, pending) && !WroteTypeOrSide() && !standInGone();
    // A redo on a layout of another type than the step's table before it (an edit outside undo set the type since):
    // the undo after it lays that layout out again for the values it puts back. The parts the redo changes are kept
    // as they stood before it, for that undo to give back (LayOutMovedSince).
    std::vector<RigPoint> rebasedFrom;
    if (!undoing && sameTypeAndSide && !WroteTypeOrSide() && !SameTypeAndSide(undoSnapshot, pending))
        rebasedFrom = rig->displacedPoints;
    // Whether the table put back was laid out for the type and side of the step's own tables (a redo's table is the
    // one its undo found, which an edit outside undo may have laid out for another type).
    const bool stepsType = [&] {
        const std::vector<int>& laid = undoing ? undoSnapshot : redoSnapshot;
        for (const ParamID id : {static_cast<ParamID>(rig_type), static_cast<ParamID>(rig_side)}) {
            const int i = rig->pblock ? rig->pblock->IDtoIndex(id) : -1;
            const size_t k = static_cast<size_t>(i);
            if (i >= 0 && k < laid.size() && k < afterSnapshot.size() && laid[k] != afterSnapshot[k] &&
                (k >= undoSnapshot.size() || laid[k] != undoSnapshot[k]))
                return false;
        }
        return true;
    }();
    if (rebased) {
        rig->points = std::move(rig->displacedPoints);
        rig->layoutSnapshot = replacedSnapshot;
        rig->layoutExtras = std::move(rig->displacedExtras);
        rig->displacedPoints.clear();
        rig->displacedExtras.clear();
        // An extra whose side the undo or redo puts back other than that layout had is laid out afresh, as the edit
        // that laid that layout out would have laid it (a layout would mirror it about the point it hangs from).
        for (RigExtra& x : rig->extras) {
            const auto was = std::find_if(rig->layoutExtras.begin(), rig->layoutExtras.end(),
                                          [&x](const RigExtra& w) { return w.tag == x.tag; });
            if (was != rig->layoutExtras.end() && was->side != x.side)
                x.flags |= RE_RELAYOUT;
        }
        // An extra that layout hung from a stand-in (its parent point on the chain of an extra that was out, or
        // named otherwise, then and is back now) and laid out there afresh (every point of its chain on the axis of
        // the frame of the point it hangs from: no hand move since) is laid out afresh from that parent, as that edit
        // would have laid it with the parent there; so is one laid out afresh on such a chain. Their points of that
        // layout are named so that no layout finds them. (A chain laid out with its parent there and moved to the
        // stand-in by a removal keeps its shape and moves back with it.)
        const auto laidOutAfresh = [this](const RigExtra& was) {
            bool any = false;
            for (int i = 0; i < rig->GetNumPoints(); ++i) {
                const RigPoint& p = rig->points[static_cast<size_t>(i)];
                if ((p.flags & RP_BLEND) || ChainTag(p, rig->layoutExtras) != was.tag)
                    continue;
                const bool left =
                    was.side == RigSide_Left || (was.side == RigSide_Both && p.name.compare(0, 2, L"l_") == 0);
                const int own = ChainAnchor(rig, i);
                const int other =
                    was.side == RigSide_Both && rig->IsValidPoint(p.mirror) ? ChainAnchor(rig, p.mirror) : own;
                const Matrix3 frame = rig->ExtraLayoutFrame(was, left, left ? other : own, left ? own : other);
                if (!OnChainAxis(rig->ResolvePointPos(i), frame))
                    return false;
                any = true;
            }
            return any;
        };
        std::unordered_set<std::uint64_t> afresh, kept;  // kept: moved by hand since (each chain looked at once)
        for (bool grew = true; grew;) {
            grew = false;
            for (const RigExtra& x : rig->extras) {
                const RigExtra* was = ExtraWithTag(rig->layoutExtras, x.tag);
                const RigExtra* parent = ExtraOfPointName(rig->extras, x.parent);
                if (afresh.count(x.tag) || kept.count(x.tag) || !was || !parent)
                    continue;
                const RigExtra* parentThen = ExtraWithTag(rig->layoutExtras, parent->tag);
                const bool parentBack =
                    (was->flags & RE_PARENT_MISSING) && (!parentThen || parentThen->name != parent->name);
                if (!parentBack && !afresh.count(parent->tag))
                    continue;
                if (laidOutAfresh(*was))
                    grew = afresh.insert(x.tag).second;
                else
                    kept.insert(x.tag);
            }
        }
        if (!afresh.empty())
            for (RigPoint& p : rig->points)
                if (afresh.count(ChainTag(p, rig->layoutExtras)))
                    p.name.insert(p.name.begin(), L'\x1');
    }
    // An extra's chain the step moved a joint of by hand, fitted afresh since (its count written outside undo, the
    // same too) along that move: the undo fits it along the table put back, as that count written without the move
    // would have, and keeps none of the replaced places.
    const std::vector<std::uint64_t> fittedAlongMove = undoing ? FittedAlongHandMoves() : std::vector<std::uint64_t>();
    // A side laid out since as the mirror of the step's side from a guide the step moved: the table replaced lends
    // none of its points (named so that no layout finds them), and the layout lays it out as the mirror of the chain
    // put back, for the count that chain has.
    if (undoing && !mirroredFromMoved.empty() && sameTypeAndSide && !rebased)
        for (RigPoint& p : rig->displacedPoints) {
            const std::uint64_t tag = p.name.size() > 1 && p.name[1] == L'_' ? ChainTag(p, rig->displacedExtras) : 0;
            if (tag && std::any_of(mirroredFromMoved.begin(), mirroredFromMoved.end(),
                                   [&](const auto& m) { return m.first == tag && m.second == p.name[0]; }))
                p.name.insert(p.name.begin(), L'\x1');
        }
    mirroredFromMoved.clear();
    std::vector<RigPoint> otherType;
    if (!sameTypeAndSide)
        otherType = std::move(rig->displacedPoints), rig->displacedPoints.clear();
    if (!fittedAlongMove.empty() || !rig->LayoutMatchesCounts(pending) || !rig->LayoutMatchesExtras())
        rig->RelayoutGuides(pending, true, &beforeSnapshot);
    if (!sameTypeAndSide)
        rig->displacedPoints = std::move(otherType);
    const std::vector<RigPoint>& before = rig->displacedPoints;
    NameFinder inTable(table), inUndo(undo), inBefore(before);
    // By the kind whose values lay a point out: whether the place a point had before fits (0 unknown, 1 no, 2 yes), with and without the step's
    // own changes between the two layouts.
    std::unordered_map<int, char> fitsAcrossStep, fitsAlone;
    for (size_t i = 0; i < rig->points.size(); ++i) {
        RigPoint& q = rig->points[i];
        const int b = inBefore.Find(q.name, i);
        const std::uint64_t tag = ChainTag(q, rig->layoutExtras);
        if (b < 0 || tag != ChainTag(before[static_cast<size_t>(b)], rig->displacedExtras) ||
            (tag && std::find(fittedAlongMove.begin(), fittedAlongMove.end(), tag) != fittedAlongMove.end()))
            continue;
        // A point of the table put back keeps its place when the step moved it (or, on redo, made it). A point
        // the table lacks was laid out again for values changed outside undo: only a place laid out for the
        // values its part holds now fits.
        // A point the table put back has that the table before the step lacks was made by the step, or outside
        // undo after it (a type or count changed before its undo): only the first keeps the table's place.
        // An extra's chain point under the name it has in a table laid out for `then` (renamed outside undo since).
        const auto nameIn = [&](const std::vector<RigExtra>& then) -> const std::wstring& {
            static thread_local std::wstring renamed;
            const int k = q.kind - RigComp_Extra;
            if (!tag || k < 0 || static_cast<size_t>(k) >= rig->layoutExtras.size())
                return q.name;
            const std::wstring& owner = rig->layoutExtras[static_cast<size_t>(k)].name;
            for (const RigExtra& x : then)
                if (x.tag == tag && x.name != owner)
                    return renamed = RenameChainPoint(q.name, owner, x.name);
            return q.name;
        };
        const int t = inTable.Find(nameIn(undoing ? undoExtras : redoExtras), i);
        bool acrossStep = false;
        if (t >= 0) {
            const int u = undoing ? t : inUndo.Find(nameIn(undoExtras), i);
            if (u >= 0 ? movedByStep[static_cast<size_t>(u)] != 0
                       : std::binary_search(madeByStep.begin(), madeByStep.end(), nameIn(redoExtras)))
                continue;
            // (Not on a layout for another type than the step's tables: what the step left alone there, a change
            // of its values may lay out here.)
            acrossStep = u >= 0 && !rebased && stepsType;
        }
        char& fits = (acrossStep ? fitsAcrossStep : fitsAlone)[LayoutKind(q)];
        if (!fits)
            fits = PlaceFits(q, before[static_cast<size_t>(b)], beforeSnapshot, undoing, acrossStep) ? 2 : 1;
        if (fits == 2)
            q.pos = before[static_cast<size_t>(b)].pos;
    }
    // Such a chain whose extra went to both sides since: the side the table put back lacks was laid out as the
    // mirror of the other, each point about the one it hangs from, and is again.
    for (const std::uint64_t tag : fittedAlongMove) {
        const RigExtra* was = ExtraWithTag(undoExtras, tag);
        const int e = rig->FindExtraByTag(tag, -1);
        if (!was || e < 0 || rig->extras[static_cast<size_t>(e)].side != RigSide_Both ||
            (was->side != RigSide_Right && was->side != RigSide_Left))
            continue;
        const int kind = RigComp_Extra + e;
        const wchar_t from = was->side == RigSide_Right ? L'r' : L'l';
        for (int i = 0; i < rig->GetNumPoints(); ++i) {
            const RigPoint& p = rig->points[static_cast<size_t>(i)];
            if (p.kind == kind && !p.name.empty() && p.name[0] == from && rig->IsValidPoint(p.mirror) &&
                rig->IsValidPoint(rig->GetPointParent(i)) && rig->IsValidPoint(rig->GetPointParent(p.mirror)))
                PlaceMirror(rig, i);
        }
    }
    // A point the step moved by hand whose extra was given both sides since: the other side's point, laid out as its
    // mirror and mirroring it still as the undo or redo began, goes with it (PointsPosRestore does the same for a
    // move with a record of its own).
    std::vector<int> mirrorOf;
    for (const std::wstring& name : mirrored)
        if (const int i = rig->FindPointByName(name); i >= 0 && rig->IsValidPoint(rig->points[static_cast<size_t>(i)].mirror))
            mirrorOf.push_back(i);
    std::sort(mirrorOf.begin(), mirrorOf.end(), [this](int a, int b) {
        return rig->points[static_cast<size_t>(a)].mirror < rig->points[static_cast<size_t>(b)].mirror;
    });
    for (const int i : mirrorOf)
        PlaceMirror(rig, i);
    mirrored.clear();
    if (!undoing) {
        refitOnRedo.clear();
        refitFrom.clear();
    }
    if (sameTypeAndSide)
        LayOutMovedSince(before, beforeSnapshot, !undoing);
    if (!rebasedFrom.empty() && beforeSnapshot.size() == rig->layoutSnapshot.size()) {
        std::vector<int> kinds;
        for (const RigPoint& p : rebasedFrom)
            if (p.kind < RigComp_Extra && !(p.flags & RP_BLEND) && ValuesLayingOut(p.kind) &&
                std::find(refitOnRedo.begin(), refitOnRedo.end(), p.kind) == refitOnRedo.end() &&
                std::find(kinds.begin(), kinds.end(), p.kind) == kinds.end() &&
                !SameLayoutValues(*rig, p, beforeSnapshot, rig->layoutSnapshot))
                kinds.push_back(p.kind);
        if (!kinds.empty()) {
            if (refitOnRedo.empty())
                refitFromSnapshot = beforeSnapshot;
            std::swap(rig->points, rebasedFrom);
            for (int i = 0; i < rig->GetNumPoints(); ++i) {
                const RigPoint& p = rig->points[static_cast<size_t>(i)];
                if (!(p.flags & RP_BLEND) && std::find(kinds.begin(), kinds.end(), p.kind) != kinds.end())
                    refitFrom.emplace_back(p.name, rig->ResolvePointPos(i));
            }
            std::swap(rig->points, rebasedFrom);
            refitOnRedo.insert(refitOnRedo.end(), kinds.begin(), kinds.end());
        }
    }
    if (undoing) {
        GiveBackTakenOut();
        TurnChainsLaidOutSince();
    }
    since.clear();
    NoteExtras();
    // A table replaced that was laid out for another type or side gives no places to a later layout: setting
    // the type lays out afresh, extras added since included.
    if (!sameTypeAndSide) {
        rig->displacedPoints.clear();
        rig->displacedExtras.clear();
    }
    lastLeft = rig->points;
    lastLeftSnapshot = rig->layoutSnapshot;
    replacedSnapshot.clear();
}

// On redo: a part whose values the step changed, laid out before the redo for the values the last undo left and
// moved by hand since (outside undo), is laid out for the step's values from its places before the redo, as setting
// them after the move does; the step's own hand moves are made again on it (one made before a layout of its part,
// before that layout). Other parts keep the places the redo gave them.
void PointsRestore::LayOutMovedSince(const std::vector<RigPoint>& before, const std::vector<int>& beforeSnapshot, bool redoing)
{
    const std::vector<int>& now = rig->layoutSnapshot;
    if (!heldBefore.empty() || lastLeft.empty() || !rig->pblock || beforeSnapshot.size() != now.size() ||
        lastLeftSnapshot.size() != now.size() || !rig->WithinNodeCap())
        return;
    if (!redoing) {
        // The undo after such a redo gives the parts back where they stood before it (for the values of then), those
        // still as the redo left them (one moved or laid out since is laid out from where it stands).
        NameFinder inLeft(lastLeft);
        for (size_t i = 0; i < redo.size() && !refitOnRedo.empty(); ++i) {
            const RigPoint& p = redo[i];
            const auto it = std::find(refitOnRedo.begin(), refitOnRedo.end(), p.kind);
            if (it == refitOnRedo.end() || (p.flags & RP_BLEND))
                continue;
            const int l = inLeft.Find(p.name, i);
            if (l < 0 || Length(lastLeft[static_cast<size_t>(l)].pos - p.pos) > 1e-5f)
                refitOnRedo.erase(it);
        }
        for (int i = 0; i < rig->GetNumPoints(); ++i) {
            const RigPoint& q = rig->points[static_cast<size_t>(i)];
            if (std::find(refitOnRedo.begin(), refitOnRedo.end(), q.kind) == refitOnRedo.end() ||
                !SameLayoutValues(*rig, q, refitFromSnapshot, rig->layoutSnapshot))
                continue;
            const auto it = std::find_if(refitFrom.begin(), refitFrom.end(), [&](const auto& m) { return m.first == q.name; });
            if (it != refitFrom.end())
                rig->SetPointUnscaledPos(i, it->second);
        }
        refitOnRedo.clear();
        refitFrom.clear();
        return;
    }
    NameFinder inAfterUndo(lastLeft);
    std::vector<int> kinds;
    const auto ofKinds = [&](const RigPoint& p) {
        return p.kind < RigComp_Extra && std::find(kinds.begin(), kinds.end(), p.kind) != kinds.end();
    };
    for (size_t b = 0; b < before.size(); ++b) {
        const RigPoint& p = before[b];
        if (p.kind >= RigComp_Extra || (p.flags & RP_BLEND) || ofKinds(p) || !ValuesLayingOut(p.kind) ||
            SameLayoutValues(*rig, p, beforeSnapshot, now) ||
            !SameLayoutValues(*rig, p, lastLeftSnapshot, beforeSnapshot))
            continue;
        const int a = inAfterUndo.Find(p.name, b);
        if (a >= 0 && !(lastLeft[static_cast<size_t>(a)].pos == p.pos))
            kinds.push_back(p.kind);
    }
    refitOnRedo = kinds;
    refitFrom.clear();
    refitFromSnapshot = beforeSnapshot;
    if (kinds.empty())
        return;
    // The places to keep: every other point's as the redo left it, and the step's own moves made after its layout.
    std::unordered_map<std::wstring, Point3> others;
    std::vector<std::pair<std::wstring, Point3>> own;
    for (int i = 0; i < rig->GetNumPoints(); ++i) {
        const RigPoint& p = rig->points[static_cast<size_t>(i)];
        if (p.flags & RP_BLEND)
            continue;
        if (!ofKinds(p))
            others.emplace(p.name, rig->ResolvePointPos(i));
        else if (std::find(handMoved.begin(), handMoved.end(), p.name) != handMoved.end())
            own.emplace_back(p.name, rig->ResolvePointPos(i));
    }
    // The parts' places before the redo (resolved in that table), with the step's moves made before its layout.
    std::unordered_map<std::wstring, Point3> from;
    {
        std::vector<RigPoint> t = before;
        std::swap(rig->points, t);
        for (int i = 0; i < rig->GetNumPoints(); ++i)
            if (ofKinds(rig->points[static_cast<size_t>(i)]) && !(rig->points[static_cast<size_t>(i)].flags & RP_BLEND))
                from.emplace(rig->points[static_cast<size_t>(i)].name, rig->ResolvePointPos(i));
        std::swap(rig->points, t);
    }
    refitFrom.assign(from.begin(), from.end());
    for (const auto& [name, at] : handMovedBeforeLayout)
        if (const auto it = from.find(name); it != from.end())
            it->second = at;
    std::unordered_set<std::wstring> placed;
    for (RigPoint& p : rig->points) {
        if (!ofKinds(p) || (p.flags & RP_BLEND))
            continue;
        const auto it = from.find(p.name);
        if (it == from.end()) {
            p.name.clear();  // made by the step: the layout makes it again
            continue;
        }
        p.pos = it->second;
        placed.insert(p.name);
    }
    for (const RigPoint& p : before)
        if (ofKinds(p) && !(p.flags & RP_BLEND) && !placed.count(p.name)) {
            RigPoint q(p);
            q.pos = from[p.name];
            q.parent = q.child = q.mirror = q.reference = -1;
            rig->points.push_back(std::move(q));
        }
    MarkLaidOutFor(rig, kinds, beforeSnapshot);
    std::vector<RigPoint> displaced = std::move(rig->displacedPoints);
    std::vector<RigExtra> displacedExtras = std::move(rig->displacedExtras);
    rig->trialValues = Pending(false);
    theHold.Suspend();
    rig->RebuildGuides(false);
    theHold.Resume();
    rig->trialValues.clear();
    rig->displacedPoints = std::move(displaced);
    rig->displacedExtras = std::move(displacedExtras);
    PutBack(rig, others);
    for (const auto& [name, at] : own)
        rig->SetPointUnscaledPos(rig->FindPointByName(name), at);
}

// A redo took the step's points out again: the undo gives each back where it stood before that redo, when that place
// was laid out for what its part holds now (as PlaceFits judges a replaced table's), else as the table has it.
// The extras' chains hanging from such a point (the step did not take them out: extras added since among them) were
// moved by that redo with it, as a plain removal moves them: those still where the redo left them go back where they
// stood before it too, when that place fits, so that an undo right after the redo gives back the rig before it. So
// do the chains of extras added since the step was made that a redo writing the type or side laid out afresh.
void PointsRestore::GiveBackTakenOut()
{
    if (beforeRedo.empty())
        return;
    // PlaceFits reads the replaced table's points and extras: the table before the redo stands in for them.
    std::swap(rig->displacedPoints, beforeRedo);
    std::swap(rig->displacedExtras, beforeRedoExtras);
    const std::vector<RigPoint>& then = rig->displacedPoints;
    NameFinder inTable(undo), inBeforeRedo(then);
    const size_t n = rig->points.size();
    std::vector<char> taken(n, 0);
    const auto giveBack = [&](RigPoint& q, size_t i) {
        const int b = inBeforeRedo.Find(q.name, i);
        if (b < 0 || ChainTag(q, rig->layoutExtras) != ChainTag(then[static_cast<size_t>(b)], rig->displacedExtras))
            return;
        if (PlaceFits(q, then[static_cast<size_t>(b)], beforeRedoSnapshot, true, false))
            q.pos = then[static_cast<size_t>(b)].pos;
    };
    for (size_t i = 0; i < n; ++i) {
        RigPoint& q = rig->points[i];
        const int t = inTable.Find(q.name, i);
        if (t < 0 || static_cast<size_t>(t) >= takenByStep.size() || !takenByStep[static_cast<size_t>(t)])
            continue;
        taken[i] = 1;
        if (!std::binary_search(heldBefore.begin(), heldBefore.end(), q.name))
            giveBack(q, i);
    }
    // By point: whether it is a chain point of an extra hanging, through extras' chains, from a point taken out
    // (-1: not yet known; each point is walked once).
    std::vector<signed char> hangs(n, -1);
    std::vector<size_t> path;
    NameFinder inFound(redo), inLeft(lastLeft);
    for (size_t i = 0; i < n; ++i) {
        path.clear();
        signed char found = 0;
        for (int j = static_cast<int>(i); rig->IsValidPoint(j) && path.size() <= n;
             j = rig->points[static_cast<size_t>(j)].parent) {
            const size_t k = static_cast<size_t>(j);
            if (hangs[k] >= 0 || taken[k] || rig->points[k].kind < RigComp_Extra) {
                found = hangs[k] >= 0 ? hangs[k] : taken[k];
                break;
            }
            path.push_back(k);
        }
        for (const size_t k : path)
            hangs[k] = found;
        RigPoint& q = rig->points[i];
        if (taken[i] || hangs[i] != 1 || (q.flags & RP_BLEND))
            continue;
        // Where it stood as this undo began (`redo`) and as the redo left it: a move or a layout since keeps it.
        const int f = inFound.Find(q.name, i), l = inLeft.Find(q.name, i);
        if (f >= 0 && l >= 0 && redo[static_cast<size_t>(f)].pos == lastLeft[static_cast<size_t>(l)].pos)
            giveBack(q, i);
    }
    // The chains of extras added outside undo while the step stood undone (neither of its tables has them), which
    // its redo, writing the type or side, laid out afresh: no layout of the step laid them out before that redo, so
    // those still where the redo left them go back where they stood before it, when that place fits as above. (An
    // extra added while the step was in effect is in the table its undo replaced: its undo lays it out afresh.)
    if (WroteTypeOrSide() && !addedWhileUndone.empty())
        for (size_t i = 0; i < n; ++i) {
            RigPoint& q = rig->points[i];
            const std::uint64_t tag = ChainTag(q, rig->layoutExtras);
            if (!tag || taken[i] || (q.flags & RP_BLEND) ||
                std::find(addedWhileUndone.begin(), addedWhileUndone.end(), tag) == addedWhileUndone.end())
                continue;
            // Its name before the redo (the extra renamed outside undo since).
            const RigExtra *now = ExtraWithTag(rig->layoutExtras, tag), *was = ExtraWithTag(rig->displacedExtras, tag);
            const std::wstring nameThen =
                now && was && now->name != was->name ? RenameChainPoint(q.name, now->name, was->name) : q.name;
            const int f = inFound.Find(q.name, i), l = inLeft.Find(nameThen, i);
            const int b = inBeforeRedo.Find(nameThen, i);
            if (f < 0 || l < 0 || b < 0 ||
                !(redo[static_cast<size_t>(f)].pos == lastLeft[static_cast<size_t>(l)].pos) ||
                tag != ChainTag(then[static_cast<size_t>(b)], rig->displacedExtras))
                continue;
            if (PlaceFits(q, then[static_cast<size_t>(b)], beforeRedoSnapshot, true, false, true))
                q.pos = then[static_cast<size_t>(b)].pos;
        }
    std::swap(rig->displacedPoints, beforeRedo);
    std::swap(rig->displacedExtras, beforeRedoExtras);
}

// Whether point q (as the undo or redo leaves it) may take the place `was` had in the table replaced, laid out for
// `replaced`: the values its part's layout reads (ValuesLayingOut, the type and side) are those the rig holds now,
// or, across the step, differ only as the step changed them (the points the step moved keep the table's places).
// An extra's chain point: the extra was laid out with the same count, side and parent in both, the rig with the
// same type and side, and the part of the point its chain hangs from with the same values (its parent's frame and
// place are laid out for them; else the layout moved the chain with its parent). A type or side the step wrote (the
// same it had too) lays the extras out afresh: no place of theirs fits.
bool PointsRestore::PlaceFits(const RigPoint& q, const RigPoint& was, const std::vector<int>& replaced, bool undoing,
                              bool acrossStep, bool addedSinceStep) const
{
    int kind = q.kind;
    const RigPoint* laidOutBy = &q;  // the point whose part's values lay q out
    if (q.kind >= RigComp_Extra) {
        const size_t k = static_cast<size_t>(q.kind - RigComp_Extra);
        const size_t w = static_cast<size_t>(was.kind - RigComp_Extra);
        if (was.kind < RigComp_Extra || k >= rig->layoutExtras.size() || w >= rig->displacedExtras.size())
            return false;
        const RigExtra &a = rig->layoutExtras[k], &b = rig->displacedExtras[w];
        if (a.numControls != b.numControls || a.side != b.side || a.parent != b.parent)
            return false;
        if (rig->pblock && !addedSinceStep)
            for (const ParamID id : {static_cast<ParamID>(rig_type), static_cast<ParamID>(rig_side)}) {
                const int i = rig->pblock->IDtoIndex(id);
                if (i >= 0 && static_cast<size_t>(i) < changedByStep.size() && changedByStep[static_cast<size_t>(i)])
                    return false;
            }
        acrossStep = false;
        // The point the chain's first point hangs from, in each table: a chain that hung from a point and hangs
        // from another or none now (a stand-in point of an extra removed since) was moved by the layout with it.
        const auto hangsFrom = [](const std::vector<RigPoint>& t, const RigPoint& p) -> const RigPoint* {
            const auto valid = [&t](int j) { return j >= 0 && static_cast<size_t>(j) < t.size(); };
            int j = p.parent;
            for (size_t steps = 0; valid(j) && t[static_cast<size_t>(j)].kind == p.kind && steps <= t.size(); ++steps)
                j = t[static_cast<size_t>(j)].parent;
            return valid(j) ? &t[static_cast<size_t>(j)] : nullptr;
        };
        const RigPoint *fromNow = hangsFrom(rig->points, q), *fromBefore = hangsFrom(rig->displacedPoints, was);
        if (!fromNow != !fromBefore || (fromNow && fromNow->name != fromBefore->name))
            return false;
        // The point of the body the chain hangs from, through the chains of the extras it hangs from.
        int j = q.parent;
        for (int steps = 0; rig->IsValidPoint(j) && rig->points[static_cast<size_t>(j)].kind >= RigComp_Extra &&
                            steps <= rig->GetNumPoints();
             ++steps)
            j = rig->points[static_cast<size_t>(j)].parent;
        kind = rig->IsValidPoint(j) && rig->points[static_cast<size_t>(j)].kind < RigComp_Extra
                   ? rig->points[static_cast<size_t>(j)].kind
                   : -1;
        laidOutBy = kind >= 0 ? &rig->points[static_cast<size_t>(j)] : nullptr;
    }
    const std::vector<int>& now = rig->layoutSnapshot;
    const std::vector<int>& from = undoing ? afterSnapshot : undoSnapshot;
    const std::vector<int>& to = undoing ? undoSnapshot : afterSnapshot;
    if (!rig->pblock || replaced.size() != now.size() || from.size() != now.size() || to.size() != now.size())
        return false;
    const auto same = [&](ParamID id) {
        const int i = rig->pblock->IDtoIndex(id);
        if (i < 0 || static_cast<size_t>(i) >= now.size())
            return true;
        const size_t k = static_cast<size_t>(i);
        return replaced[k] == now[k] || (acrossStep && replaced[k] == from[k] && now[k] == to[k]);
    };
    if (!same(rig_type) || !same(rig_side))
        return false;
    if (q.kind >= RigComp_Extra && kind < 0)
        return true;  // a chain that hangs from no point
    // An extra's chain keeps its places through a layout of the part it hangs from (a count's layout moves it by the
    // translation of the point it hangs from): while that point stands where it stood, the part's values do not tell.
    if (q.kind >= RigComp_Extra && laidOutBy) {
        const std::vector<RigPoint>& t = rig->displacedPoints;
        const auto it = std::find_if(t.begin(), t.end(), [&](const RigPoint& p) { return p.name == laidOutBy->name; });
        if (it != t.end() && Length(it->pos - laidOutBy->pos) <= 1e-5f)
            return true;
    }
    if (const std::vector<ParamID>* ids = laidOutBy ? ValuesLayingOut(*laidOutBy) : ValuesLayingOut(kind)) {
        for (ParamID id : *ids)
            if (!same(id))
                return false;
        return true;
    }
    const int selected = rig->pblock->IDtoIndex(rig_selected_component);
    for (size_t k = 0; k < now.size(); ++k)
        if (static_cast<int>(k) != selected && !same(rig->pblock->IndextoID(static_cast<int>(k))))
            return false;
    return true;
}

bool PointsRestore::WroteTypeOrSide() const
{
    if (!rig->pblock)
        return false;
    for (const ParamID id : {static_cast<ParamID>(rig_type), static_cast<ParamID>(rig_side)}) {
        const int i = rig->pblock->IDtoIndex(id);
        const size_t k = static_cast<size_t>(i);
        if (i >= 0 && ((k < changedByStep.size() && changedByStep[k]) ||
                       (k < undoSnapshot.size() && k < afterSnapshot.size() && undoSnapshot[k] != afterSnapshot[k])))
            return true;
    }
    return false;
}

bool PointsRestore::SameTypeAndSide(const std::vector<int>& replaced, const RigSystem::PendingValues& pending) const
{
    if (!rig->pblock)
        return true;
    for (const ParamID id : {static_cast<ParamID>(rig_type), static_cast<ParamID>(rig_side)}) {
        const int i = rig->pblock->IDtoIndex(id);
        int value = rig->GetParamInt(id);
        for (const auto& [pid, v] : pending)
            if (pid == id)
                value = v;
        if (i < 0 || static_cast<size_t>(i) >= replaced.size() || replaced[static_cast<size_t>(i)] != value)
            return false;
    }
    return true;
}

void PointsRestore::NoteMirrored()
{
    mirrored.clear();
    const auto note = [&](const std::wstring& name) {
        const int i = rig->FindPointByName(name);
        const std::uint64_t tag = i >= 0 ? ChainTag(rig->points[static_cast<size_t>(i)], rig->layoutExtras) : 0;
        if (!tag || !MirrorsAboutParents(rig, i) ||
            std::find(mirrored.begin(), mirrored.end(), name) != mirrored.end())
            return;
        const RigExtra* then = ExtraWithTag(undoExtras, tag);
        const RigExtra* now = ExtraWithTag(rig->extras, tag);
        if (then && (then->side == RigSide_Right || then->side == RigSide_Left) && now && now->side == RigSide_Both)
            mirrored.push_back(name);
    };
    for (const std::wstring& name : handMoved)
        note(name);
    for (const auto& [name, at] : handMovedBeforeLayout)
        note(name);
}

void PointsRestore::NoteMirroredFromMoved()
{
    mirroredFromMoved.clear();
    const auto movedByHand = [&](const std::wstring& name) {
        return std::find(handMoved.begin(), handMoved.end(), name) != handMoved.end() ||
               std::binary_search(heldBefore.begin(), heldBefore.end(), name) ||
               std::any_of(handMovedBeforeLayout.begin(), handMovedBeforeLayout.end(),
                           [&](const auto& m) { return m.first == name; });
    };
    for (size_t e = 0; e < rig->extras.size(); ++e) {
        const RigExtra& x = rig->extras[e];
        const ExtraThen* then = FindThen(extrasThen, x.tag);
        if (!then || (then->side != RigSide_Right && then->side != RigSide_Left) || x.side == then->side ||
            x.side == RigSide_Center)
            continue;
        int r = -1, l = -1;
        rig->ExtraParentPoints(x, r, l);
        const int from = then->side == RigSide_Right ? r : l;
        if (r == l || !rig->IsValidPoint(from) || !movedByHand(rig->points[static_cast<size_t>(from)].name))
            continue;
        const wchar_t other = then->side == RigSide_Right ? L'l' : L'r';
        bool mirrors = true;
        if (x.side == RigSide_Both)
            for (int i = 0; mirrors && i < rig->GetNumPoints(); ++i) {
                const RigPoint& p = rig->points[static_cast<size_t>(i)];
                if (p.kind == RigComp_Extra + static_cast<int>(e) && p.name.size() > 1 && p.name[0] == other &&
                    p.name[1] == L'_' && !(p.flags & RP_BLEND))
                    mirrors = MirrorsAboutParents(rig, i);
            }
        if (mirrors)
            mirroredFromMoved.emplace_back(x.tag, other);
    }
}

std::vector<std::uint64_t> PointsRestore::FittedAlongHandMoves()
{
    std::vector<std::uint64_t> tags;
    NameFinder inRedo(redo);
    const auto note = [&](const std::wstring& name) {
        const int k = inRedo.Find(name, 0);
        const std::uint64_t tag = k >= 0 ? ChainTag(redo[static_cast<size_t>(k)], redoExtras) : 0;
        const ExtraThen* then = tag ? FindThen(extrasThen, tag) : nullptr;
        if (!then || std::find(tags.begin(), tags.end(), tag) != tags.end())
            return;
        for (RigExtra& x : rig->extras)
            if (x.tag == tag && x.fitted != then->fitted) {
                x.flags |= RE_RELAYOUT;
                tags.push_back(tag);
            }
    };
    for (const std::wstring& name : handMoved)
        note(name);
    for (const auto& [name, at] : handMovedBeforeLayout)
        note(name);
    return tags;
}

void PointsRestore::NoteExtras()
{
    extrasThen = ExtrasThen(rig);
}

void PointsRestore::TurnChainsLaidOutSince()
{
    std::vector<std::optional<Matrix3>> frames;
    for (const Since& p : since) {
        const int i = rig->FindPointByName(p.name);
        const size_t e = rig->IsValidPoint(i) ? static_cast<size_t>(rig->points[static_cast<size_t>(i)].kind - RigComp_Extra)
                                              : rig->extras.size();
        if (e >= rig->extras.size() || rig->extras[e].tag != p.tag || !(rig->points[static_cast<size_t>(i)].pos == p.pos) ||
            ChainAnchor(rig, i) < 0)
            continue;
        if (const Matrix3 frame = ChainLayoutFrame(rig, i, frames); !(frame == p.frame))
            rig->SetPointUnscaledPos(i, p.at * Inverse(p.frame) * frame);
    }
    since.clear();
}

void PointsRestore::Restore(int isUndo)
{
    since.clear();
    if (ended) {
        std::vector<std::optional<Matrix3>> frames;
        NameFinder inUndo(undo);
        // Whether the step moved point a by hand: its place changed while its part's values did not.
        const auto movedByHand = [&](int a) {
            const RigPoint& p = rig->points[static_cast<size_t>(a)];
            const int u = inUndo.Find(p.name, static_cast<size_t>(a));
            return u >= 0 && movedByStep[static_cast<size_t>(u)] &&
                   SameLayoutValues(*rig, undo[static_cast<size_t>(u)], undoSnapshot, afterSnapshot);
        };
        // Whether the step moved by hand a point of the body that gives a's frame: a, or the point it aims at or
        // from.
        const auto frameMovedByHand = [&](int a) {
            const RigPoint& p = rig->points[static_cast<size_t>(a)];
            for (const int k : {a, p.child, p.parent})
                if (rig->IsValidPoint(k) && rig->points[static_cast<size_t>(k)].kind < RigComp_Extra && movedByHand(k))
                    return true;
            return false;
        };
        for (int i = 0; i < rig->GetNumPoints(); ++i) {
            const RigPoint& q = rig->points[static_cast<size_t>(i)];
            const size_t e = static_cast<size_t>(q.kind - RigComp_Extra);
            const int a = q.kind >= RigComp_Extra ? ChainAnchor(rig, i) : -1;
            if (a < 0 || e >= rig->extras.size() || rig->points[static_cast<size_t>(a)].kind >= RigComp_Extra ||
                !frameMovedByHand(a))
                continue;
            const RigExtra& x = rig->extras[e];
            const ExtraThen* then = FindThen(extrasThen, x.tag);
            if (then && (then->side == RigSide_Center) == (x.side == RigSide_Center))
                continue;
            const Point3 at = rig->ResolvePointPos(i);
            const Matrix3 frame = ChainLayoutFrame(rig, i, frames);
            if (OnChainAxis(at, frame))
                since.push_back({q.name, x.tag, q.pos, at, frame});
        }
    }
    if (isUndo) {
        redo = rig->points;
        redoSnapshot = rig->layoutSnapshot;
        redoExtras = rig->layoutExtras;
    }
    if (ended) {
        NoteMirrored();
        NoteMirroredFromMoved();
    }
    Apply(undo, undoSnapshot, undoExtras, !inExtrasStep);
}

// The records of a step's extras have been redone before this one (it is put with the layout that follows them), so
// the table can be checked against the extras at once; unless an extras operation of the same step comes after it,
// whose last check lays the table out and places it when every record has been redone (Settle).
void PointsRestore::Redo()
{
    if (ended && (std::find(takenByStep.begin(), takenByStep.end(), 1) != takenByStep.end() || WroteTypeOrSide())) {
        beforeRedo = rig->points;
        beforeRedoExtras = rig->layoutExtras;
        beforeRedoSnapshot = rig->layoutSnapshot;
        addedWhileUndone.clear();
        for (const RigExtra& x : rig->layoutExtras)
            if (!ExtraWithTag(redoExtras, x.tag) && !ExtraWithTag(undoExtras, x.tag))
                addedWhileUndone.push_back(x.tag);
    }
    if (ended)
        NoteMirrored();
    Apply(redo, redoSnapshot, redoExtras, !extrasFollow);
    if (!extrasFollow) {
        MatchGuides(rig, Pending(false));
        if (ended) {
            lastLeft = rig->points;
            lastLeftSnapshot = rig->layoutSnapshot;
        }
    }
}

int PointsRestore::Size()
{
    return static_cast<int>(sizeof(*this) + (undo.size() + redo.size()) * sizeof(RigPoint) +
                            (undoSnapshot.size() + redoSnapshot.size() + afterSnapshot.size() +
                             replacedSnapshot.size()) * sizeof(int) +
                            movedByStep.size() + changedByStep.size() + madeByStep.size() * sizeof(std::wstring) +
                            (undoExtras.size() + redoExtras.size() + beforeRedoExtras.size()) * sizeof(RigExtra) +
                            (beforeRedo.size() + lastLeft.size()) * sizeof(RigPoint) +
                            (beforeRedoSnapshot.size() + lastLeftSnapshot.size() + stepSnapshot.size() +
                             refitFromSnapshot.size()) * sizeof(int) +
                            takenByStep.size() + addedWhileUndone.size() * sizeof(std::uint64_t));
}

// The step has ended: which of the points before it the step moved (or took out), and the counts it left.
void PointsRestore::EndHold()
{
    if (!ended) {
        ended = true;
        afterSnapshot = rig->layoutSnapshot;
        movedByStep.assign(undo.size(), 1);
        takenByStep.assign(undo.size(), 0);
        NameFinder inStep(rig->points);
        for (size_t k = 0; k < undo.size(); ++k) {
            const int i = inStep.Find(undo[k].name, k);
            movedByStep[k] = i < 0 || !(rig->points[static_cast<size_t>(i)].pos == undo[k].pos);
            takenByStep[k] = i < 0;
        }
        NameFinder inUndo(undo);
        for (size_t i = 0; i < rig->points.size(); ++i)
            if (inUndo.Find(rig->points[i].name, i) < 0)
                madeByStep.push_back(rig->points[i].name);
        std::sort(madeByStep.begin(), madeByStep.end());
        NoteExtras();
        lastLeft = rig->points;
        lastLeftSnapshot = rig->layoutSnapshot;
    }
    Unlink();
    rig->ReleaseHeld();
}

namespace {
// The chain a point is a joint of: its name less one trailing "_digits" group (r_toe_1 of r_toe_1_2, tail of
// tail_2); empty for a point of no chain.
std::wstring ChainName(std::wstring_view name)
{
    size_t end = name.size();
    while (end > 0 && name[end - 1] >= L'0' && name[end - 1] <= L'9')
        --end;
    return end < name.size() && end > 1 && name[end - 1] == L'_' ? std::wstring(name.substr(0, end - 1))
                                                                  : std::wstring();
}

std::wstring Joint(const std::wstring& chain, size_t j) { return chain + L"_" + std::to_wstring(j + 1); }

// Whether `name` is joint j (0-based) of `chain`: the chain's name, "_" and j + 1, with no string built.
bool IsJoint(const std::wstring& name, const std::wstring& chain, size_t j)
{
    const size_t n = chain.size();
    if (name.size() < n + 2 || name[n] != L'_' || name.compare(0, n, chain) != 0)
        return false;
    size_t number = 0;
    for (size_t k = n + 1; k < name.size(); ++k) {
        if (name[k] < L'0' || name[k] > L'9' || number > 100000000)
            return false;
        number = number * 10 + static_cast<size_t>(name[k] - L'0');
    }
    return name[n + 1] != L'0' && number == j + 1;
}

// Joint j of `chain`, looked for first where it lies beside the joint `hint` stands for (joint `at` of the chain:
// a chain's joints lie side by side in the table), then among the `around` points each side, then (`wholeTable`) in
// the whole table; -1 when the rig has no such point. A move of many joints so finds each chain's shape without a search of the table per
// joint.
int FindJoint(const RigSystem& rig, int hint, size_t at, const std::wstring& chain, size_t j, bool wholeTable = true,
              int around = 16)
{
    const int count = static_cast<int>(rig.points.size());
    const auto is = [&](int i) {
        return i >= 0 && i < count && IsJoint(rig.points[static_cast<size_t>(i)].name, chain, j);
    };
    const int guess = hint + static_cast<int>(j) - static_cast<int>(at);
    if (is(guess))
        return guess;
    for (int d = 1; d <= around; ++d) {
        if (is(hint + d))
            return hint + d;
        if (is(hint - d))
            return hint - d;
    }
    if (is(hint))
        return hint;
    if (!wholeTable)
        return -1;
    for (int i = 0; i < count; ++i)
        if (is(i))
            return i;
    return -1;
}
}  // namespace

// The places before the step, with the values they were laid out for and the shape of the chains they are joints of,
// so that an undo or redo after a layout for other values (a count changed outside undo) lays the part out as those
// values say rather than writing a place of another layout into it.
PointsPosRestore::PointsPosRestore(RigSystem* r, const std::vector<int>& list)
    : rig(r), laidOutBefore(r->layoutSnapshot)
{
    KeepAlive(r);
    held.reserve(list.size());
    size_t text = 0;
    for (int i : list)
        text += rig->IsValidPoint(i) ? rig->points[static_cast<size_t>(i)].name.size() : 0;
    names.reserve(text);
    std::vector<std::optional<Matrix3>> frames;  // the extras' layout frames, by extra and side
    for (int i : list) {
        if (rig->IsValidPoint(i)) {
            const std::wstring& name = rig->points[static_cast<size_t>(i)].name;
            names += name;
            std::wstring chain = ChainName(name);
            const auto known = [&](const auto& c) { return c.first == chain; };
            if (!chain.empty() && std::none_of(chains.begin(), chains.end(), known)) {
                size_t at = 0;  // which joint of the chain point i is (its number less one; a guess only)
                for (size_t k = chain.size() + 1; k < name.size() && at < 100000000; ++k)
                    at = at * 10 + static_cast<size_t>(name[k] - L'0');
                at = at > 0 ? at - 1 : 0;
                // A chain whose joints so far lie close after one another in the table (a side's joints and its
                // mirror's alternate) ends where the next is not beside them; only a chain found scattered is looked
                // for in the whole table.
                std::vector<Point3> shape;
                bool sideBySide = true;
                for (int k, last = -2;
                     (k = shape.empty() ? FindJoint(*rig, i, at, chain, 0)
                                        : FindJoint(*rig, last, shape.size() - 1, chain, shape.size(), !sideBySide, 4)) >= 0;
                     last = k) {
                    sideBySide = sideBySide && (shape.empty() || (k > last && k - last <= 4));
                    shape.push_back(rig->ResolvePointPos(k));
                }
                chains.emplace_back(std::move(chain), std::move(shape));
            }
        }
        const Point3 at = rig->ResolvePointPos(i);
        held.push_back(Held{i, static_cast<std::uint32_t>(names.size()), at, at});
        if (ChainAnchor(rig, i) < 0)
            continue;
        anchorBefore.emplace_back(held.size() - 1, ChainLayoutFrame(rig, i, frames));
        const size_t e = static_cast<size_t>(rig->points[static_cast<size_t>(i)].kind - RigComp_Extra);
        if (e >= rig->extras.size())
            continue;
        // The extra's name with the side it has before it: "r_" + name + tail, or name + tail for the centre.
        const RigExtra& x = rig->extras[e];
        const std::wstring_view name = NameOf(held.size() - 1);
        for (const std::wstring* own : {&x.name, &x.previousName}) {
            const std::wstring_view n(*own);
            const size_t head = x.side == RigSide_Center ? 0 : 2;
            if (n.empty() || name.size() <= head + n.size() || name.substr(head, n.size()) != n ||
                name[head + n.size()] != L'_' || (head && (name[1] != L'_' || (name[0] != L'r' && name[0] != L'l'))))
                continue;
            Held& h = held.back();
            h.extra = x.tag;
            h.sideThen = x.side;
            h.prefix = head ? name[0] : 0;
            h.tail = static_cast<std::uint32_t>(head + n.size());
            break;
        }
    }
    extrasThen = ExtrasThen(rig);
    // The points hanging from the moved ones, not moved themselves, and where they stood before the step.
    std::vector<char> moved(static_cast<size_t>(std::max(rig->GetNumPoints(), 0)), 0);
    for (const Held& h : held)
        if (rig->IsValidPoint(h.index))
            moved[static_cast<size_t>(h.index)] = 1;
    // Each point's nearest moved point up its parents, found once per point (-2 not yet known, -1 none).
    const int count = rig->GetNumPoints();
    std::vector<int> hangsFrom(static_cast<size_t>(std::max(count, 0)), -2);
    std::vector<int> path;
    for (int j = 0; j < count; ++j) {
        path.clear();
        int q = j, found = -1;
        while (rig->IsValidPoint(q) && path.size() < 64) {
            if (hangsFrom[static_cast<size_t>(q)] != -2) {
                found = hangsFrom[static_cast<size_t>(q)];
                break;
            }
            path.push_back(q);
            q = rig->points[static_cast<size_t>(q)].parent;
            if (rig->IsValidPoint(q) && moved[static_cast<size_t>(q)]) {
                found = q;
                break;
            }
        }
        for (int p : path)
            hangsFrom[static_cast<size_t>(p)] = found;
        if (!moved[static_cast<size_t>(j)] && found >= 0) {
            const RigPoint& p = rig->points[static_cast<size_t>(j)];
            const std::uint64_t tag = ChainTag(p, rig->layoutExtras);
            hanging.push_back({p.name, rig->ResolvePointPos(j), tag,
                               tag ? rig->layoutExtras[static_cast<size_t>(p.kind - RigComp_Extra)].name : std::wstring()});
        }
    }
}

// The frame the chain of the k-th point was laid out in before the step (null: none kept).
const Matrix3* PointsPosRestore::FrameBefore(size_t k) const
{
    const auto it = std::lower_bound(anchorBefore.begin(), anchorBefore.end(), k,
                                     [](const auto& f, size_t key) { return f.first < key; });
    return it != anchorBefore.end() && it->first == k ? &it->second : nullptr;
}

std::wstring_view PointsPosRestore::NameOf(size_t k) const
{
    const std::uint32_t begin = k ? held[k - 1].nameEnd : 0;
    return std::wstring_view(names).substr(begin, held[k].nameEnd - begin);
}

// Where the k-th point stands now: at its last place when that point still has its name, else the first point of
// that name (-1: none). A point of an extra's chain is the point of that extra under the name the extra gives it now
// (its name and side may have changed since): on the other side when the extra went from one side to the other
// (`mirrored`); none when its chain was laid out afresh since (the side changed from or to the centre) or when the
// other side's own point took its place (from both sides to one). The place found is kept for the next time.
int PointsPosRestore::Find(size_t k, bool* mirrored)
{
    if (mirrored)
        *mirrored = false;
    Held& h = held[k];
    const std::wstring_view name = NameOf(k);
    const auto ofExtra = [&](int j) {
        const size_t e = static_cast<size_t>(rig->points[static_cast<size_t>(j)].kind - RigComp_Extra);
        return e < rig->extras.size() && rig->extras[e].tag == h.extra;
    };
    int i = h.index;
    if (rig->IsValidPoint(i) && rig->points[static_cast<size_t>(i)].name == name && (!h.extra || ofExtra(i)))
        return i;
    if (!h.extra) {
        i = rig->FindPointByName(std::wstring(name));
        if (i >= 0)
            h.index = i;
        return i;
    }
    const auto x =
        std::find_if(rig->extras.begin(), rig->extras.end(), [&](const RigExtra& e) { return e.tag == h.extra; });
    if (x == rig->extras.end() || (x->side == RigSide_Center) != (h.prefix == 0))
        return -1;
    wchar_t side = h.prefix;
    const bool flipped = (side == L'r' && x->side == RigSide_Left) || (side == L'l' && x->side == RigSide_Right);
    if (flipped && h.sideThen == RigSide_Both)
        return -1;
    if (flipped)
        side = side == L'r' ? L'l' : L'r';
    std::wstring now;
    if (side)
        now = std::wstring(1, side) + L"_";
    now += x->name;
    now += name.substr(h.tail);
    i = rig->FindPointByName(now);
    if (i < 0 || !ofExtra(i))
        return -1;
    h.index = i;
    if (mirrored)
        *mirrored = flipped;
    return i;
}

// Whether the rig's points are laid out, for a point of `kind`, for `values`: the type, the side and the values its
// part's layout reads (an extra's point: always; Apply reads its chain's joints).
bool PointsPosRestore::LaidOutFor(int kind, const std::vector<int>& values, const RigPoint* point) const
{
    const std::vector<int>& now = rig->layoutSnapshot;
    if (kind >= RigComp_Extra || !rig->pblock || values.size() != now.size())
        return true;
    const auto same = [&](ParamID id) {
        const int i = rig->pblock->IDtoIndex(id);
        const size_t k = static_cast<size_t>(i);
        return i < 0 || k >= now.size() || values[k] == now[k];
    };
    if (!same(rig_type) || !same(rig_side))
        return false;
    if (const std::vector<ParamID>* ids = point ? ValuesLayingOut(*point) : ValuesLayingOut(kind))
        return std::all_of(ids->begin(), ids->end(), same);
    const int selected = rig->pblock->IDtoIndex(rig_selected_component);
    for (size_t k = 0; k < now.size(); ++k)
        if (static_cast<int>(k) != selected && values[k] != now[k])
            return false;
    return true;
}

// The places of chain c's joints before the step, or (`after`) at its end: those the step moved at the places it
// gave them.
std::vector<Point3> PointsPosRestore::Shape(size_t c, bool after) const
{
    std::vector<Point3> shape = chains[c].second;
    if (!after)
        return shape;
    const std::wstring& chain = chains[c].first;
    for (size_t k = 0; k < held.size(); ++k) {
        const std::wstring_view name = NameOf(k);
        if (name.size() <= chain.size() + 1 || name.compare(0, chain.size(), chain) != 0 || ChainName(name) != chain)
            continue;
        size_t j = 0;
        for (size_t d = chain.size() + 1; d < name.size() && j < 100000000; ++d)
            j = j * 10 + static_cast<size_t>(name[d] - L'0');
        if (j >= 1 && j <= shape.size())
            shape[j - 1] = held[k].after;
    }
    return shape;
}

// The points of `kinds` were laid out again since the step for other values: their places before the step (their
// chains' shapes included), or on redo (`after`) those at the step's end, go back into the table as laid out for the
// values of then, and the layout takes those parts from there to the values the rig holds, as setting them did (a
// chain fitted along its shape without the step's move, or with it). Other parts keep their places (their values
// are the layout's).
void PointsPosRestore::LayOutAgain(const std::vector<int>& kinds, bool after)
{
    const std::vector<int>& then = after && !laidOutAfter.empty() ? laidOutAfter : laidOutBefore;
    // A layout held back (counts past the node cap) leaves the points as they are.
    if (!rig->pblock || rig->layoutSnapshot.size() != then.size() || !rig->WithinNodeCap())
        return;
    // The places of every other point as they stand: a layout of the part again would fit its other chains along
    // their fitted shapes once more.
    const auto ofKinds = [&](const RigPoint& p) {
        return std::find(kinds.begin(), kinds.end(), p.kind) != kinds.end();
    };
    // A point hanging from a point the step moved that a layout since laid out beside the place the step gave it (a
    // toe laid out from its moved foot) goes with that point back to its place before the step, as a layout moves
    // it with it; one that stayed where it stood before the step stays.
    struct Follower {
        int index;
        std::wstring anchor;
        Point3 at, anchorAt;
        std::optional<Point3> stood;  // where it stood before the step, when it did
    };
    std::vector<Follower> followers;
    std::unordered_set<std::wstring> following;
    if (!after) {
        std::unordered_set<std::wstring> moved;
        for (size_t k = 0; k < held.size(); ++k)
            moved.emplace(NameOf(k));
        // By the names the points have now (an extra renamed since names its chain anew).
        std::unordered_map<std::wstring, Point3> stood;
        for (const Hanging& h : hanging) {
            const RigExtra* x = h.extra ? ExtraWithTag(rig->extras, h.extra) : nullptr;
            stood.emplace(!x || x->name == h.extraName ? h.name : RenameChainPoint(h.name, h.extraName, x->name), h.before);
        }
        for (int i = 0; i < rig->GetNumPoints(); ++i) {
            const RigPoint& p = rig->points[static_cast<size_t>(i)];
            if ((p.flags & RP_BLEND) || moved.count(p.name))
                continue;
            // The joints of a moved point's chain are laid out from the chain's shape below.
            const std::wstring chain = ChainName(p.name);
            if (!chain.empty() && std::any_of(chains.begin(), chains.end(), [&](const auto& c) { return c.first == chain; }))
                continue;
            int a = p.parent;
            for (int depth = 0; depth < 64 && rig->IsValidPoint(a) && !moved.count(rig->points[static_cast<size_t>(a)].name);
                 ++depth)
                a = rig->points[static_cast<size_t>(a)].parent;
            if (!rig->IsValidPoint(a) || !moved.count(rig->points[static_cast<size_t>(a)].name))
                continue;
            const Point3 at = rig->ResolvePointPos(i);
            const auto it = stood.find(p.name);
            if (it != stood.end() && Length(at - it->second) <= 1e-4f)
                continue;
            followers.push_back({i, rig->points[static_cast<size_t>(a)].name, at, rig->ResolvePointPos(a),
                                 it != stood.end() ? std::optional<Point3>(it->second) : std::nullopt});
            following.insert(p.name);
        }
    }
    std::unordered_map<std::wstring, Point3> others;
    for (int i = 0; i < rig->GetNumPoints(); ++i) {
        const RigPoint& p = rig->points[static_cast<size_t>(i)];
        if ((p.flags & RP_BLEND) || following.count(p.name))
            continue;
        if (ofKinds(p)) {
            const std::wstring chain = ChainName(p.name);
            bool mine = false;
            for (size_t k = 0; !mine && k < held.size(); ++k)
                mine = NameOf(k) == p.name;
            for (const auto& c : chains)
                mine = mine || (!chain.empty() && c.first == chain);
            if (mine)
                continue;
        }
        others.emplace(p.name, rig->ResolvePointPos(i));
    }
    for (size_t k = 0; k < held.size(); ++k) {
        const int i = Find(k);
        if (i >= 0 && ofKinds(rig->points[static_cast<size_t>(i)]))
            rig->SetPointUnscaledPos(i, after ? held[k].after : held[k].before);
    }
    for (size_t c = 0; c < chains.size(); ++c) {
        const std::wstring& chain = chains[c].first;
        const int first = rig->FindPointByName(Joint(chain, 0));
        if (first < 0 || !ofKinds(rig->points[static_cast<size_t>(first)]))
            continue;
        const RigPoint model = rig->points[static_cast<size_t>(first)];
        const std::vector<Point3> shape = Shape(c, after);
        size_t j = 0;
        for (; j < shape.size(); ++j) {
            const int i = rig->FindPointByName(Joint(chain, j));
            if (i >= 0) {
                rig->SetPointUnscaledPos(i, shape[j]);
                continue;
            }
            RigPoint q(model);
            q.name = Joint(chain, j);
            q.pos = shape[j];
            q.parent = q.child = q.mirror = q.reference = -1;
            rig->points.push_back(std::move(q));
        }
        for (int i; (i = rig->FindPointByName(Joint(chain, j))) >= 0; ++j)
            rig->points[static_cast<size_t>(i)].name.clear();
    }
    for (const Follower& f : followers)
        if (const int a = rig->FindPointByName(f.anchor); a >= 0 && rig->IsValidPoint(f.index)) {
            // Back where it stood before the step when that is where it goes (but for the rounding of the sum).
            Point3 place = f.at + (rig->ResolvePointPos(a) - f.anchorAt);
            if (f.stood && Length(place - *f.stood) <= 1e-3f * std::max(1.0f, Length(*f.stood)))
                place = *f.stood;
            rig->SetPointUnscaledPos(f.index, place);
            others.emplace(rig->points[static_cast<size_t>(f.index)].name, place);
        }
    MarkLaidOutFor(rig, kinds, then);
    rig->RebuildGuides(false);
    PutBack(rig, others);
}

// Undo: a point laid out for the values it was moved at goes back to its place before the step; one laid out again
// since for others is laid out as they say, without the move. Redo: a point laid out for the values the step left
// takes the place it had when the step was undone; else the step's move is made again on the layout it has. A point
// a count took away since leaves its chain to be laid out as the values say from its shape before the step (undo)
// or at its end (redo).
void PointsPosRestore::Apply(bool before)
{
    const std::vector<int>& values = before ? laidOutBefore : (laidOutAfter.empty() ? laidOutBefore : laidOutAfter);
    const std::vector<int>& now = rig->layoutSnapshot;
    bool sameType = true;
    for (const ParamID id : {static_cast<ParamID>(rig_type), static_cast<ParamID>(rig_side)}) {
        const int i = rig->pblock && values.size() == now.size() ? rig->pblock->IDtoIndex(id) : -1;
        const size_t k = static_cast<size_t>(i);
        if (i >= 0 && k < now.size() && values[k] != now[k])
            sameType = false;
    }
    // The chains laid out afresh since the step was made (of extras added since, or whose side changed from or to
    // the centre), beside the frames the step's moves gave the points they hang from (a point aims at the next): an
    // undo turns them with the frames they were laid out in.
    struct Since {
        std::wstring name;  // by name: a layout of a part again (LayOutAgain) lays the table out anew
        Point3 at;
        Matrix3 frame;
    };
    std::vector<Since> since;
    // A chain laid out since on the other side as the mirror of the step's side, from a point that side hung from
    // and the step moved: its places are the mirror of the other side's from that moved place, and on undo are
    // those from the place put back. By extra: the side's prefix, the point hung from and where it stood as the undo began.
    struct MirroredSince {
        size_t extra;
        wchar_t prefix;
        std::wstring from;
        Point3 at;
    };
    std::vector<MirroredSince> mirroredSince;
    if (before) {
        for (size_t e = 0; e < rig->extras.size(); ++e) {
            const RigExtra& x = rig->extras[e];
            const ExtraThen* then = FindThen(extrasThen, x.tag);
            if (!then || then->side == x.side || (then->side != RigSide_Right && then->side != RigSide_Left) ||
                x.side == RigSide_Center || x.side == then->side)
                continue;
            int r = -1, l = -1;
            rig->ExtraParentPoints(x, r, l);
            const int from = then->side == RigSide_Right ? r : l;
            bool moved = false;
            for (size_t k = 0; !moved && k < held.size(); ++k)
                moved = Find(k) == from;
            if (moved && r != l)
                mirroredSince.push_back({e, then->side == RigSide_Right ? L'l' : L'r',
                                         rig->points[static_cast<size_t>(from)].name, rig->ResolvePointPos(from)});
        }
        // Those a redo moved again are moved back again while on the same side.
        for (const MirroredAtUndo& m : mirroredAtUndo) {
            const int e = rig->FindExtraByTag(m.tag, -1);
            const int from = rig->FindPointByName(m.from);
            const auto listed = [e](const MirroredSince& k) { return static_cast<int>(k.extra) == e; };
            if (e >= 0 && from >= 0 && rig->extras[static_cast<size_t>(e)].side == m.side &&
                std::none_of(mirroredSince.begin(), mirroredSince.end(), listed))
                mirroredSince.push_back({static_cast<size_t>(e), m.prefix, m.from, rig->ResolvePointPos(from)});
        }
        mirroredAtUndo.clear();
        for (const MirroredSince& m : mirroredSince)
            mirroredAtUndo.push_back({rig->extras[m.extra].tag, rig->extras[m.extra].side, m.prefix, m.from});
    } else {
        // The redo makes the move again: such a chain, still on the side the undo found it on, moves by the mirror
        // of the point's way there, as it was laid out from the moved point.
        for (const MirroredAtUndo& m : mirroredAtUndo) {
            const int e = rig->FindExtraByTag(m.tag, -1);
            const int from = rig->FindPointByName(m.from);
            if (e >= 0 && from >= 0 && rig->extras[static_cast<size_t>(e)].side == m.side)
                mirroredSince.push_back({static_cast<size_t>(e), m.prefix, m.from, rig->ResolvePointPos(from)});
        }
    }
    std::vector<char> afresh;  // by extra
    std::vector<std::optional<Matrix3>> framesBefore, frames;
    if (before) {
        afresh.assign(rig->extras.size(), 0);
        for (size_t e = 0; e < rig->extras.size(); ++e) {
            const RigExtra& x = rig->extras[e];
            const ExtraThen* then = FindThen(extrasThen, x.tag);
            afresh[e] = !then || (then->side == RigSide_Center) != (x.side == RigSide_Center);
        }
    }
    if (std::find(afresh.begin(), afresh.end(), 1) != afresh.end()) {
        for (int i = 0; i < rig->GetNumPoints(); ++i) {
            const size_t e = static_cast<size_t>(rig->points[static_cast<size_t>(i)].kind - RigComp_Extra);
            if (e < afresh.size() && afresh[e] && ChainAnchor(rig, i) >= 0) {
                const Point3 at = rig->ResolvePointPos(i);
                const Matrix3 frame = ChainLayoutFrame(rig, i, framesBefore);
                if (OnChainAxis(at, frame))
                    since.push_back({rig->points[static_cast<size_t>(i)].name, at, frame});
            }
        }
    }
    madeAgainOn.resize(held.size());
    std::vector<int> other;
    // Extras' chains fitted since for another count: by `chains`, with the name the chain has now.
    std::vector<std::pair<size_t, std::wstring>> refit;
    // Of those refitted on undo on their side, the frame each was laid out in before the step and a joint of it now:
    // its shape before the step moves with the point it hangs from, as a chain that kept its count does.
    std::vector<std::pair<size_t, std::pair<const Matrix3*, int>>> anchoredAt;
    // Of those, the ones on the other side since: the point the chain hung from at the step, and the one now.
    std::vector<std::pair<size_t, std::pair<Point3, Point3>>> mirrorsOf;
    const auto chainOf = [&](size_t k) {  // the k-th point's chain in `chains` (chains.size(): none)
        const std::wstring chain = ChainName(NameOf(k));
        size_t c = 0;
        while (c < chains.size() && chains[c].first != chain)
            ++c;
        return c;
    };
    // A moved point of an extra given both sides since the step (outside undo): the other side's chain was laid
    // out as the mirror of the moved one, each joint about the point it hangs from. While it still mirrors the
    // point, the undo and the redo take it along: the mirror of the place they give the point.
    // (`exact`: the moved point mirrors its partner; else the chain's last joint does, the moved one put back by a
    // record run before this one: a chain fitted again takes its mirror along all the same.)
    struct Partner {
        int point, partner;
        bool exact;
    };
    std::vector<Partner> partners;
    for (size_t k = 0; k < held.size(); ++k) {
        if (held[k].sideThen != RigSide_Right && held[k].sideThen != RigSide_Left)
            continue;
        bool mirrored = false;
        const int i = Find(k, &mirrored);
        if (i < 0 || mirrored)
            continue;
        const size_t e = static_cast<size_t>(rig->points[static_cast<size_t>(i)].kind - RigComp_Extra);
        const int j = rig->points[static_cast<size_t>(i)].mirror;
        if (e >= rig->extras.size() || rig->extras[e].side != RigSide_Both || !rig->IsValidPoint(j))
            continue;
        const std::wstring chain = ChainName(rig->points[static_cast<size_t>(i)].name);
        int last = -1;
        for (int n = 0, at; (at = rig->FindPointByName(Joint(chain, static_cast<size_t>(n)))) >= 0; ++n)
            last = at;
        if (MirrorsAboutParents(rig, i))
            partners.push_back({i, j, true});
        else if (last != i && MirrorsAboutParents(rig, last))
            partners.push_back({i, j, false});
    }
    for (size_t k = 0; k < held.size(); ++k) {
        bool mirrored = false;
        const int i = Find(k, &mirrored);
        if (i < 0) {
            // A joint a count took away since (outside undo): the undo lays its chain out from its shape before the
            // step as the values say (a body part laid out again, an extra's chain fitted along that shape), the
            // redo from its shape at the step's end (the move made again before the count).
            const size_t c = chainOf(k);
            const int first = c < chains.size() ? rig->FindPointByName(Joint(chains[c].first, 0)) : -1;
            if (first >= 0) {
                const int kind = rig->points[static_cast<size_t>(first)].kind;
                if (kind >= RigComp_Extra) {
                    if (std::none_of(refit.begin(), refit.end(), [&](const auto& r) { return r.first == c; }))
                        refit.emplace_back(c, chains[c].first);
                } else if (sameType && !LaidOutFor(kind, values) &&
                           std::find(other.begin(), other.end(), kind) == other.end()) {
                    other.push_back(kind);
                }
            }
            continue;
        }
        const int kind = rig->points[static_cast<size_t>(i)].kind;
        if (kind >= RigComp_Extra) {
            // An extra's chain is fitted along its shape when its count changes: one with other joints than the
            // step saw was fitted since along a shape with or without the move.
            const std::wstring chain = ChainName(NameOf(k));
            const std::wstring chainNow = ChainName(rig->points[static_cast<size_t>(i)].name);
            size_t c = 0;
            while (c < chains.size() && chains[c].first != chain)
                ++c;
            size_t joints = 0;
            while (c < chains.size() && rig->FindPointByName(Joint(chainNow, joints)) >= 0)
                ++joints;
            // Or fitted afresh since for the count it had (its count written again outside undo): along the
            // step's move, which the undo takes back.
            const size_t e = static_cast<size_t>(kind - RigComp_Extra);
            const ExtraThen* then = FindThen(extrasThen, held[k].extra);
            const bool fittedSince = then && e < rig->extras.size() && rig->extras[e].tag == held[k].extra &&
                                     rig->extras[e].fitted != then->fitted;
            if (c < chains.size() && (joints != chains[c].second.size() || fittedSince)) {
                const bool listed =
                    std::any_of(refit.begin(), refit.end(), [&](const auto& r) { return r.first == c; });
                if (mirrored) {
                    // On the other side since: fitted along the mirror of the shape, each place about the point
                    // the chain hung from at the step mirrored about the point it hangs from now.
                    const Matrix3* then = FrameBefore(k);
                    if (!listed && then && ChainAnchor(rig, i) >= 0) {
                        std::vector<std::optional<Matrix3>> own;
                        refit.emplace_back(c, chainNow);
                        mirrorsOf.emplace_back(c, std::make_pair(then->GetTrans(), ChainLayoutFrame(rig, i, own).GetTrans()));
                    }
                } else if (!before) {
                    rig->SetPointUnscaledPos(i, held[k].after);
                } else if (!listed) {
                    refit.emplace_back(c, chainNow);
                    if (const Matrix3* then = FrameBefore(k); then && ChainAnchor(rig, i) >= 0)
                        anchoredAt.emplace_back(c, std::make_pair(then, i));
                }
                continue;
            }
        }
        // An extra's chain that hung from no point at the step (a type without guides of its own) and is laid out
        // since for another type or side has no frame to take the move's place into: it is laid out afresh, without
        // the move, as a body part is (and a redo makes the move again on it, which the undo takes back).
        const bool frameless = kind >= RigComp_Extra && !sameType && !FrameBefore(k);
        if (!frameless && LaidOutFor(kind, values, &rig->points[static_cast<size_t>(i)])) {
            // An extra's chain laid out since: for another type or side afresh in the frame of the point it hangs
            // from, else moved with that point; its place before the step goes with it.
            // A redo after another type or side laid the chain out afresh makes the step's move again.
            // A chain on the other side since was laid out as the mirror of its partner about the point it hangs
            // from: its place before the step goes there mirrored.
            Point3 place = before ? held[k].before : (kind >= RigComp_Extra && !sameType ? held[k].after : redo[k]);
            // A redo after the extra went to the other side since its undo: the place the undo took on the side
            // the step moved goes to the mirror too.
            const bool flippedSinceUndo = !before && mirrored && k < redoFlipped.size() && !redoFlipped[k];
            const Matrix3* then = before || flippedSinceUndo ? FrameBefore(k) : nullptr;
            if (then && ChainAnchor(rig, i) >= 0 && (before || sameType)) {
                frames.clear();  // the point it hangs from may be one of the step's, put back just now
                const Matrix3 now = ChainLayoutFrame(rig, i, frames);
                if (mirrored && sameType)
                    place = MirroredAbout(place, then->GetTrans(), now.GetTrans());
                else
                    place = sameType ? place + (now.GetTrans() - then->GetTrans()) : place * Inverse(*then) * now;
            }
            rig->SetPointUnscaledPos(i, place);
        } else if (!before) {
            // The move made again on a layout for other values: the place it takes the move from is kept for the
            // next undo.
            madeAgainOn[k] = rig->ResolvePointPos(i);
            rig->SetPointUnscaledPos(i, held[k].after);
        } else if (!sameType) {
            // Laid out since for another type or side: afresh, without the move; a redo since made the move again
            // on that layout, and the undo takes it back.
            if (madeAgainOn[k] && Length(rig->ResolvePointPos(i) - held[k].after) <= 1e-4f)
                rig->SetPointUnscaledPos(i, *madeAgainOn[k]);
        } else if (std::find(other.begin(), other.end(), kind) == other.end()) {
            other.push_back(kind);
        }
        if (before)
            madeAgainOn[k].reset();
    }
    // In chain order (a joint after the one it hangs from), so that each partner hangs from its partner's new place.
    std::sort(partners.begin(), partners.end(), [](const Partner& a, const Partner& b) { return a.partner < b.partner; });
    for (const Partner& p : partners)
        if (p.exact)
            PlaceMirror(rig, p.point);
    for (const auto& [c, chain] : refit) {
        std::vector<int> joints;
        for (int i; (i = rig->FindPointByName(Joint(chain, joints.size()))) >= 0;)
            joints.push_back(i);
        std::vector<Point3> shape = Shape(c, !before);
        for (const auto& [m, at] : anchoredAt)
            if (m == c) {
                frames.clear();
                const Matrix3 now = ChainLayoutFrame(rig, at.second, frames);
                for (Point3& p : shape)
                    p = sameType ? p + (now.GetTrans() - at.first->GetTrans()) : p * Inverse(*at.first) * now;
            }
        for (const auto& [m, anchors] : mirrorsOf)
            if (m == c)
                for (Point3& p : shape)
                    p = MirroredAbout(p, anchors.first, anchors.second);
        rig->FitChainPoints(shape, joints, true, 0.075f);
        // The other side's chain, laid out as this one's mirror and still mirroring the moved point, is fitted
        // with it: each joint the mirror of its partner about the point it hangs from.
        for (const Partner& p : partners) {
            if (ChainName(rig->points[static_cast<size_t>(p.point)].name) != chain)
                continue;
            for (size_t j = 1; j < joints.size(); ++j)
                if (rig->IsValidPoint(rig->points[static_cast<size_t>(joints[j])].mirror))
                    PlaceMirror(rig, joints[j]);
        }
    }
    if (!other.empty())
        LayOutAgain(other, !before);
    // Turned last: the frames as the step's points put back, the chains fitted and the parts laid out again give
    // them.
    frames.clear();
    for (const Since& p : since) {
        const int i = rig->FindPointByName(p.name);
        if (i < 0)
            continue;
        if (const Matrix3 frame = ChainLayoutFrame(rig, i, frames); !(frame == p.frame))
            rig->SetPointUnscaledPos(i, p.at * Inverse(p.frame) * frame);
    }
    for (const MirroredSince& m : mirroredSince) {
        const int from = rig->FindPointByName(m.from);
        if (from < 0)
            continue;
        // The chain was laid out at the mirror of the other side's places from that point: it moves the other way.
        const Point3 by = MirrorX(m.at - rig->ResolvePointPos(from));
        if (Length(by) <= 1e-6f)
            continue;
        for (int i = 0; i < rig->GetNumPoints(); ++i) {
            const RigPoint& p = rig->points[static_cast<size_t>(i)];
            if (p.kind == RigComp_Extra + static_cast<int>(m.extra) && p.name.size() > 1 && p.name[0] == m.prefix &&
                p.name[1] == L'_' && !(p.flags & RP_BLEND))
                rig->SetPointUnscaledPos(i, rig->ResolvePointPos(i) + by);
        }
    }
    extrasThen = ExtrasThen(rig);
    rig->PointsChanged();
}

void PointsPosRestore::Restore(int isUndo)
{
    if (isUndo) {
        redo.clear();
        redo.reserve(held.size());
        redoFlipped.assign(held.size(), 0);
        for (size_t k = 0; k < held.size(); ++k) {
            bool mirrored = false;
            const int i = Find(k, &mirrored);
            redo.push_back(i >= 0 ? rig->ResolvePointPos(i) : held[k].before);
            redoFlipped[k] = i >= 0 && mirrored;
        }
    }
    Apply(true);
}

void PointsPosRestore::Redo()
{
    if (redo.size() != held.size())
        return;
    Apply(false);
}

int PointsPosRestore::Size()
{
    size_t shapes = 0;
    for (const auto& c : chains)
        shapes += c.first.size() * sizeof(wchar_t) + c.second.size() * sizeof(Point3);
    return static_cast<int>(sizeof(*this) + held.size() * sizeof(Held) + redo.size() * sizeof(Point3) +
                            redoFlipped.size() +
                            names.size() * sizeof(wchar_t) +
                            (laidOutBefore.size() + laidOutAfter.size()) * sizeof(int) + shapes);
}

// The step has ended: the places it left, and the values they were laid out for when those are others.
void PointsPosRestore::EndHold()
{
    for (size_t k = 0; !ended && k < held.size(); ++k) {
        const int i = Find(k);
        if (i >= 0)
            held[k].after = rig->ResolvePointPos(i);
    }
    if (!ended && rig->layoutSnapshot != laidOutBefore)
        laidOutAfter = rig->layoutSnapshot;
    // A chain fitted afresh later in the step is the step's own: only one fitted after the step's end was fitted
    // along the step's moves by an edit outside undo.
    for (ExtraThen& t : extrasThen)
        for (const RigExtra& e : rig->extras)
            if (!ended && e.tag == t.tag)
                t.fitted = e.fitted;
    ended = true;
    rig->ReleaseHeld();
}

PointsSelRestore::PointsSelRestore(RigSystem* r) : rig(r)
{
    KeepAlive(r);
    undo = Current();
}

PointsSelRestore::Selection PointsSelRestore::Current() const
{
    Selection kept;
    kept.reserve(rig->points.size());
    for (int i = 0; i < rig->GetNumPoints(); ++i)
        if (rig->IsPointSelectable(i))
            kept.emplace_back(rig->points[static_cast<size_t>(i)].name, rig->IsPointSelected(i) != 0);
    return kept;
}

void PointsSelRestore::Apply(const Selection& kept)
{
    // The points of the kept names get their state back, found in order from where the last one stood (one pass
    // when nothing moved); a point not kept (laid out since, outside undo) keeps its own.
    std::unordered_map<std::wstring, int> byName;
    int j = 0;
    const int n = rig->GetNumPoints();
    for (const auto& [name, on] : kept) {
        int i = -1;
        for (int k = j; k < n && k < j + 2; ++k)
            if (rig->points[static_cast<size_t>(k)].name == name) {
                i = k;
                break;
            }
        if (i < 0) {
            if (byName.empty())
                for (int k = n - 1; k >= 0; --k)
                    byName[rig->points[static_cast<size_t>(k)].name] = k;
            const auto it = byName.find(name);
            i = it == byName.end() ? -1 : it->second;
        }
        if (i < 0)
            continue;
        j = i + 1;
        if (rig->IsPointSelectable(i))
            rig->points[static_cast<size_t>(i)].selected = on ? 1 : 0;
    }
    rig->SelectionChanged();
}

void PointsSelRestore::Restore(int isUndo)
{
    if (isUndo)
        redo = Current();
    Apply(undo);
}

void PointsSelRestore::Redo() { Apply(redo); }

int PointsSelRestore::Size()
{
    size_t bytes = sizeof(*this);
    for (const Selection* s : {&undo, &redo})
        for (const auto& e : *s)
            bytes += sizeof(e) + e.first.size() * sizeof(wchar_t);
    return static_cast<int>(bytes);
}

void PointsSelRestore::EndHold() { rig->ReleaseHeld(); }

// ================================================================ extras
namespace {
// Takes the extra of the place out of the table (where it stands now), noting what it followed; null when it is
// not there (an edit outside undo took it out).
std::unique_ptr<RigExtra> TakeOut(RigSystem* rig, ExtraPlace& place)
{
    const int i = rig->FindExtraByTag(place.tag, place.at);
    if (i < 0)
        return nullptr;
    place.at = i;
    place.after = i > 0 ? rig->extras[static_cast<size_t>(i - 1)].tag : 0;
    auto taken = std::make_unique<RigExtra>(std::move(rig->extras[static_cast<size_t>(i)]));
    rig->extras.erase(rig->extras.begin() + i);
    return taken;
}

// Puts the extra back after the one it followed, wherever that stands now (at the head when it led the table, at
// its old place held to the table when the one it followed is gone); nothing when it is in the table already.
void PutBack(RigSystem* rig, ExtraPlace& place, std::unique_ptr<RigExtra>& extra)
{
    if (!extra || rig->FindExtraByTag(place.tag, place.at) >= 0)
        return;
    const int before = place.after ? rig->FindExtraByTag(place.after, place.at - 1) : -1;
    const int to = before >= 0 ? before + 1 : place.after ? std::clamp(place.at, 0, rig->GetNumExtras()) : 0;
    if (rig->IsExtraNameUsed(extra->name.c_str(), -1))
        extra->Rename(rig->MakeUniqueExtraName());
    rig->extras.insert(rig->extras.begin() + to, std::move(*extra));
    place.at = to;
    extra.reset();
}
}  // namespace

AddExtraRestore::AddExtraRestore(RigSystem* r, int i, std::uint64_t tag) : rig(r)
{
    KeepAlive(r);
    place.tag = tag;
    place.at = i < 0 ? r->GetNumExtras() : i;
    place.after = place.at > 0 && place.at <= r->GetNumExtras() ? r->extras[static_cast<size_t>(place.at - 1)].tag : 0;
}

void AddExtraRestore::Restore(int)
{
    if (!extra)
        extra = TakeOut(rig, place);
    RefreshComponents(rig, true);
}

void AddExtraRestore::Redo()
{
    PutBack(rig, place, extra);
    RefreshComponents(rig, true);
}

int AddExtraRestore::Size() { return static_cast<int>(sizeof(*this) + (extra ? sizeof(RigExtra) : 0)); }

RemoveExtraRestore::RemoveExtraRestore(RigSystem* r, int i, const RigExtra& removed)
    : rig(r), extra(std::make_unique<RigExtra>(removed))
{
    KeepAlive(r);
    extra->previousName = removed.previousName;
    place.tag = removed.tag;
    place.at = i < 0 ? 0 : i;
    place.after = place.at > 0 && place.at <= r->GetNumExtras() ? r->extras[static_cast<size_t>(place.at - 1)].tag : 0;
}

void RemoveExtraRestore::Restore(int)
{
    PutBack(rig, place, extra);
    RefreshComponents(rig, true);
}

void RemoveExtraRestore::Redo()
{
    if (!extra)
        extra = TakeOut(rig, place);
    RefreshComponents(rig, true);
}

int RemoveExtraRestore::Size() { return static_cast<int>(sizeof(*this) + (extra ? sizeof(RigExtra) : 0)); }

namespace {
// The last settings record of each extra in the open hold: the next one of the same extra ends its change.
std::map<std::pair<const RigSystem*, std::uint64_t>, ExtraRestore*>& LastExtraRecords()
{
    static std::map<std::pair<const RigSystem*, std::uint64_t>, ExtraRestore*> last;
    return last;
}
}  // namespace

ExtraRestore::ExtraRestore(RigSystem* r, int i, bool list) : rig(r), index(i), rebuildList(list)
{
    KeepAlive(r);
    if (rig->IsValidExtra(i))
        before = rig->extras[static_cast<size_t>(i)];
    else
        before.tag = 0;  // names no extra
    after.tag = before.tag;
    if (before.tag) {
        ExtraRestore*& last = LastExtraRecords()[{rig, before.tag}];
        if (last) {
            last->after = before;
            last->haveAfter = true;
        }
        last = this;
    }
}

ExtraRestore::~ExtraRestore() { Unlink(); }

void ExtraRestore::Unlink()
{
    auto& last = LastExtraRecords();
    const auto it = last.find({rig, before.tag});
    if (it != last.end() && it->second == this)
        last.erase(it);
}

// The extra as its change left it: as the next record of the extra in the step found it, else as the step left it,
// taken when the step ends. An extra the step took out afterwards is not there then: it is taken when the record
// is first undone (the step's removal has put it back by then; nothing outside undo can have changed it), as is
// the extra of a step cancelled before it ended (nothing outside undo came between).
void ExtraRestore::KeepAfter(bool final)
{
    if (haveAfter)
        return;
    const int i = before.tag ? rig->FindExtraByTag(before.tag, index) : -1;
    if (i >= 0)
        after = rig->extras[static_cast<size_t>(i)];
    else if (final)
        after = before;
    else
        return;
    haveAfter = true;
}

void ExtraRestore::EndHold()
{
    KeepAfter(false);
    Unlink();
}

void ExtraRestore::KnowChanged()
{
    if (changedKnown || !haveAfter)
        return;
    changedKnown = true;
    changed = (before.name != after.name ? kName : 0u) | (before.parent != after.parent ? kParent : 0u) |
              (before.side != after.side ? kSide : 0u) | (before.numControls != after.numControls ? kControls : 0u) |
              (before.numBones != after.numBones ? kBones : 0u) | (before.depth != after.depth ? kDepth : 0u);
    changedFlags = before.flags ^ after.flags;
}

void ExtraRestore::Apply(const RigExtra& to)
{
    const int i = before.tag ? rig->FindExtraByTag(before.tag, index) : -1;
    if (i >= 0) {
        index = i;
        RigExtra& cur = rig->extras[static_cast<size_t>(i)];
        if ((changed & kName) && !rig->IsExtraNameUsed(to.name.c_str(), i)) {
            cur.name = to.name;
            cur.previousName = to.name;
        }
        if (changed & kParent)
            cur.parent = to.parent;
        if (changed & kSide)
            cur.side = to.side;
        if (changed & kControls)
            cur.numControls = to.numControls;
        if (changed & kBones)
            cur.numBones = to.numBones;
        if (changed & kDepth)
            cur.depth = to.depth;
        cur.flags = (cur.flags & ~changedFlags) | (to.flags & changedFlags);
    }
    RefreshComponents(rig, rebuildList);
}

// An undo first takes what the step changed as the extra has it now: the redo gives that back, an edit made outside
// undo since the step included.
void ExtraRestore::Restore(int isUndo)
{
    KeepAfter(true);
    KnowChanged();
    const int i = isUndo && before.tag ? rig->FindExtraByTag(before.tag, index) : -1;
    if (i >= 0) {
        const RigExtra& cur = rig->extras[static_cast<size_t>(i)];
        if (changed & kName)
            after.name = cur.name;
        if (changed & kParent)
            after.parent = cur.parent;
        if (changed & kSide)
            after.side = cur.side;
        if (changed & kControls)
            after.numControls = cur.numControls;
        if (changed & kBones)
            after.numBones = cur.numBones;
        if (changed & kDepth)
            after.depth = cur.depth;
        after.flags = (after.flags & ~changedFlags) | (cur.flags & changedFlags);
    }
    Apply(before);
}

void ExtraRestore::Redo()
{
    KnowChanged();
    Apply(after);
}

int ExtraRestore::Size() { return static_cast<int>(sizeof(*this)); }

SortExtraRestore::SortExtraRestore(RigSystem* r) : rig(r), undo(Current(r)) { KeepAlive(r); }

SortExtraRestore::Order SortExtraRestore::Current(const RigSystem* rig)
{
    Order order;
    order.reserve(rig->extras.size());
    for (const RigExtra& e : rig->extras)
        order.emplace_back(e.tag, e.depth);
    return order;
}

// The extras the order names take the places such extras hold now, in the order's sequence, with their depths; an
// extra the order does not name (added outside undo) keeps its place, and one it names that is gone stays gone.
void SortExtraRestore::Apply(const Order& order)
{
    std::unordered_map<std::uint64_t, int> rank;
    for (size_t k = 0; k < order.size(); ++k)
        rank.emplace(order[k].first, static_cast<int>(k));
    std::vector<size_t> places;
    std::vector<RigExtra> named;
    for (size_t k = 0; k < rig->extras.size(); ++k)
        if (rank.count(rig->extras[k].tag)) {
            places.push_back(k);
            named.push_back(std::move(rig->extras[k]));
        }
    std::stable_sort(named.begin(), named.end(),
                     [&rank](const RigExtra& a, const RigExtra& b) { return rank.at(a.tag) < rank.at(b.tag); });
    for (size_t k = 0; k < places.size(); ++k) {
        named[k].depth = order[static_cast<size_t>(rank.at(named[k].tag))].second;
        rig->extras[places[k]] = std::move(named[k]);
    }
}

void SortExtraRestore::Restore(int isUndo)
{
    if (isUndo) {
        redo = Current(rig);
        haveRedo = true;
    }
    Apply(undo);
    RefreshComponents(rig, true);
}

void SortExtraRestore::Redo()
{
    if (!haveRedo)
        return;
    Apply(redo);
    RefreshComponents(rig, true);
}

int SortExtraRestore::Size()
{
    return static_cast<int>(sizeof(*this) + (undo.size() + redo.size()) * sizeof(Order::value_type));
}

void SortExtraRestore::EndHold() { rig->ReleaseHeld(); }

namespace {
// The last guides check of each rig put in the open hold (the one whose redo ends its step).
std::map<const RigSystem*, GuidesCheckRestore*>& LastGuidesChecks()
{
    static std::map<const RigSystem*, GuidesCheckRestore*> last;
    return last;
}
}  // namespace

GuidesCheckRestore::GuidesCheckRestore(RigSystem* r, bool first) : rig(r), atUndo(first)
{
    KeepAlive(r);
    table = PointsRestore::ExtrasFollow(rig);
    afterTable = table != nullptr;
    if (!atUndo) {
        GuidesCheckRestore*& last = LastGuidesChecks()[rig];
        if (last)
            last->superseded = true;
        last = this;
    }
}

GuidesCheckRestore::~GuidesCheckRestore() { Unlink(); }

void GuidesCheckRestore::Unlink()
{
    auto& last = LastGuidesChecks();
    const auto it = last.find(rig);
    if (it != last.end() && it->second == this)
        last.erase(it);
}

// The step's first check runs last on undo. Put before the step's whole-table record, it lays out and places the
// table that record put back (which waits for the extras records after it: PointsRestore::Settle), then checks the
// extras. Put after that record, it runs before it: the record (which takes the table its redo puts back as it
// finds it) checks the extras itself.
void GuidesCheckRestore::Restore(int)
{
    if (atUndo && !afterTable) {
        PointsRestore::Settle(rig);
        rig->MatchGuidesToExtras();
    }
}

// A later extras operation of the same step puts a check of its own: only the last one runs on redo, when every
// record of the step has been redone (the whole-table record's redo waits for it: PointsRestore::Settle).
// The step's parameter records put after this check (a count set after the step's last extras operation) are still
// to be redone: the layout reads the values they write.
void GuidesCheckRestore::Redo()
{
    if (!atUndo && !superseded) {
        PointsRestore::Settle(rig);
        MatchGuides(rig, table ? table->Pending(false) : RigSystem::PendingValues());
    }
}

void GuidesCheckRestore::EndHold()
{
    rig->heldGuidesCheck = false;
    Unlink();
}
