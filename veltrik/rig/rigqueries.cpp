// Guide point queries (lookup by name, positions along references, blends and curve segments, aim directions),
// the builder utilities, and the point adders and chain fitting that every layout builds its points with.
#include "rig/rigsystem.h"

#include "maths.h"
#include "nodehelpers.h"
#include "stringtable.h"

#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/paramblock.h>

#include <algorithm>
#include <cmath>
#include <cwctype>

namespace {

// Any side other than right or left, RigSide_Both included, gives an empty prefix, so a lookup
// with such a side searches for the bare name.
std::wstring SidePrefix(int side) { return side == RigSide_Right ? L"r_" : side == RigSide_Left ? L"l_" : L""; }

}  // namespace

// ================================================================ the sample weights
float RigSystem::BezierSampleTable[17][4] = {};
// Guards the table below: it is filled on first use and then only read, so whatever reads
// BezierSampleTable has to call InitBezierSampleTable first, as BezierSample does.
bool RigSystem::bezierSampleTableBuilt = false;

void RigSystem::InitBezierSampleTable()
{
    if (bezierSampleTableBuilt)
        return;
    for (int k = 0; k < 17; ++k) {
        // The 17 rows step t by 1/16, so row 0 is exactly the segment start and row 16 exactly its
        // end. Each row holds the four cubic Bernstein weights, which sum to 1; row 8 (t = 0.5) is
        // 0.125, 0.375, 0.375, 0.125.
        const float t = static_cast<float>(k) * 0.0625f;
        const float u = 1.0f - t;
        BezierSampleTable[k][0] = u * u * u;
        BezierSampleTable[k][1] = 3.0f * u * u * t;
        BezierSampleTable[k][2] = 3.0f * u * t * t;
        BezierSampleTable[k][3] = t * t * t;
    }
    bezierSampleTableBuilt = true;
}

// ================================================================ names
std::wstring MakeIndexedName(const std::wstring& name, int index)
{
    // Indices count from 0 in code and from 1 in names: index 0 of "arm" gives "arm_1". A negative
    // index means the name carries no number.
    return index >= 0 ? name + L"_" + std::to_wstring(index + 1) : name;
}

bool EqualsNoCase(const std::wstring& a, const std::wstring& b) { return CompareNoCase(a, b) == 0; }

// Orders by the first differing lower-cased character; when one string is a prefix of the other,
// the shorter comes first, so "Arm" sorts before "arm_1". The result is -1, 0 or 1.
int CompareNoCase(const std::wstring& a, const std::wstring& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const wint_t x = std::towlower(static_cast<wint_t>(a[i]));
        const wint_t y = std::towlower(static_cast<wint_t>(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

namespace {
// The size test has to come first, since it covers the reads of name[0] and name[1].
bool HasSidePrefix(const std::wstring& name)
{
    return name.size() >= 2 && name[1] == L'_' && (name[0] == L'r' || name[0] == L'R' || name[0] == L'l' ||
                                                   name[0] == L'L');
}
}  // namespace

std::wstring StripSidePrefix(const std::wstring& name) { return HasSidePrefix(name) ? name.substr(2) : name; }

int GetSideFromName(const wchar_t* name)
{
    // The tests run left to right and stop at the terminator, so a null, empty or one-character
    // name is never read past its end and counts as center.
    if (!name || !name[0] || !name[1] || name[1] != L'_')
        return RigSide_Center;
    if (name[0] == L'r' || name[0] == L'R')
        return RigSide_Right;
    if (name[0] == L'l' || name[0] == L'L')
        return RigSide_Left;
    return RigSide_Center;
}

// Drops one trailing number, then the side prefix: "r_arm_12" gives "arm". Only the last number
// goes, so a chain point "r_finger_2_1" gives "finger_2", which still tells the digits apart.
std::wstring GetPointBaseName(const std::wstring& name)
{
    std::wstring s = name;
    const size_t u = s.rfind(L'_');
    if (u != std::wstring::npos &&
        std::all_of(s.begin() + static_cast<long>(u) + 1, s.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; }))
        s.resize(u);
    return StripSidePrefix(s);
}

// Swaps the middle of a name and keeps its prefix and number as written: "R_Arm_3" with old base
// "arm" and new base "leg" becomes "R_leg_3". The base is compared without case, and a name with
// another base comes back unchanged.
std::wstring ReplacePointBaseName(const std::wstring& name, const std::wstring& oldBase, const std::wstring& newBase)
{
    if (!EqualsNoCase(GetPointBaseName(name), oldBase))
        return name;
    const size_t p = HasSidePrefix(name) ? 2 : 0;
    std::wstring suffix;
    const size_t u = name.rfind(L'_');
    // The test u >= p keeps the underscore of the side prefix from being taken for the start of a
    // number.
    if (u != std::wstring::npos && u >= p &&
        std::all_of(name.begin() + static_cast<long>(u) + 1, name.end(),
                    [](wchar_t c) { return c >= L'0' && c <= L'9'; }))
        suffix = name.substr(u);
    return name.substr(0, p) + newBase + suffix;
}

namespace {
// The position in this table is the rig type number, so entries can't be reordered without
// changing what existing type numbers mean. GetRigTypeName bounds its index by GetNumRigTypes(),
// which therefore must not exceed the table's length.
const wchar_t* const kRigTypeNames[19] = {
    L"Biped", L"Hands", L"Feet", L"Arms", L"Legs", L"Spine", L"Head", L"Tail", L"Ears", L"Front Legs",
    L"Back Legs", L"Quadruped", L"Minotaur", L"Centaur", L"Front Paws", L"Back Paws", L"Insect Legs", L"Insect",
    L"Face"};
}  // namespace

std::wstring GetRigTypeName(int type)
{
    if (type < 0 || type >= GetNumRigTypes())
        return L"";
    return kRigTypeNames[type];
}

void AddRigTypeName(std::vector<std::wstring>& names, int rigType) { names.push_back(GetRigTypeName(rigType)); }

// Inverse of GetRigTypeName by linear search. The match is exact, case included, and an unknown
// name gives -1.
int GetRigTypeFromName(const std::wstring& name)
{
    for (int t = 0; t < GetNumRigTypes(); ++t)
        if (GetRigTypeName(t) == name)
            return t;
    return -1;
}

// ================================================================ lookup
int RigSystem::FindPoint(const std::wstring& base, int side, int index, int subIndex) const
{
    // Builds the full name and searches for it: base "finger" on the right side with index 0 and
    // subIndex 2 looks for "r_finger_1_3". This has to follow the same numbering from 1 as
    // MakeIndexedName, or points added through the adders would not be found.
    std::wstring name = SidePrefix(side) + base;
    if (index >= 0)
        name += L"_" + std::to_wstring(index + 1);
    if (subIndex >= 0)
        name += L"_" + std::to_wstring(subIndex + 1);
    return FindPointByName(name);
}

// Exact, case-sensitive search through the table; with duplicate names the lowest index wins, and
// -1 means none.
int RigSystem::FindPointByName(const std::wstring& fullName) const
{
    for (int i = 0; i < GetNumPoints(); ++i)
        if (points[static_cast<size_t>(i)].name == fullName)
            return i;
    return -1;
}

std::wstring RigSystem::GetPointName(int i) const { return IsValidPoint(i) ? points[static_cast<size_t>(i)].name : L""; }

// Returns a new[] array that the caller owns and must release with delete[]. An invalid index
// still gives an allocated, empty string rather than null.
wchar_t* RigSystem::GetPointNameCopy(int i) const
{
    const std::wstring n = GetPointName(i);
    auto* copy = new wchar_t[n.size() + 1];
    std::copy(n.begin(), n.end(), copy);
    copy[n.size()] = 0;
    return copy;
}

// ================================================================ positions
Point3 RigSystem::GetPointBasePos(int i) const
{
    // A reference chain longer than the table is a cycle: it ends at the point where it was cut.
    int steps = 0;
    // Follows references only and ignores RP_BLEND, so a blend point yields its stored position
    // here, unlike in ResolvePointPos. GetSegmentBezier relies on this: its control points never
    // lead back into blend resolution, which itself calls GetSegmentBezier.
    while (IsValidPoint(i)) {
        const RigPoint& p = points[static_cast<size_t>(i)];
        if (p.reference < 0 || !IsValidPoint(p.reference) || ++steps > GetNumPoints())
            return p.pos;
        i = p.reference;
    }
    return Point3(0.0f, 0.0f, 0.0f);
}

Point3 RigSystem::ResolvePointPos(int i) const { return ResolvePointPosBounded(i, 0); }

// The depth argument counts nested blends, not reference steps. Each blend calls this method for
// its parent and grandparent with depth + 1, so the limit also bounds how far the calls can branch
// when parents form a ring.
Point3 RigSystem::ResolvePointPosBounded(int i, int depth) const
{
    // References are followed in a loop (at most once round the table); blends nest only a few levels in any
    // layout, so a deeper nesting, as a damaged scene could hold, stops at the stored position.
    constexpr int kMaxBlendNesting = 4;
    for (int steps = 0; IsValidPoint(i); ++steps) {
        const RigPoint& pt = points[static_cast<size_t>(i)];
        if (!(pt.flags & RP_BLEND)) {
            if (pt.reference < 0 || steps > GetNumPoints())
                return pt.pos;
            i = pt.reference;
            continue;
        }
        if (depth > kMaxBlendNesting)
            return pt.pos;
        const int p = pt.parent;
        if (!IsValidPoint(p))
            return Point3(0.0f, 0.0f, 0.0f);
        // A blend point lies between its grandparent (blend 0) and its parent (blend 1). Without a
        // grandparent there is no segment to blend along, and the point sits on its parent.
        const int g = points[static_cast<size_t>(p)].parent;
        if (!IsValidPoint(g))
            return ResolvePointPosBounded(p, depth + 1);
        const float t = pt.blend;
        // When the parent is a curve point, the blend is the Bezier parameter on the segment that
        // ends at the parent. If GetSegmentBezier reports no curved neighbour, the straight blend
        // below is used instead.
        if (points[static_cast<size_t>(p)].flags & RP_CURVE) {
            Point3 p0, p1, p2, p3;
            if (GetSegmentBezier(p, p0, p1, p2, p3, 1.0f))
                return BezierPoint(p0, p1, p2, p3, t);
        }
        const Point3 a = ResolvePointPosBounded(p, depth + 1);
        const Point3 b = ResolvePointPosBounded(g, depth + 1);
        // With the parent at x = 10, the grandparent at x = 2 and a blend of 0.25, the result is 2
        // + 8 * 0.25 = 4.
        return b + (a - b) * t;
    }
    return Point3(0.0f, 0.0f, 0.0f);
}

Point3 RigSystem::GetScaledPointPos(int i)
{
    if (!pblock)
        return Point3(0.0f, 0.0f, 0.0f);
    // Stored positions are in units of the helper size, so the scale is applied only on the way
    // out; layout code works with the unscaled values.
    return ResolvePointPos(i) * GetHelperSize();
}

Point3 RigSystem::GetPointAimDir(int i) const
{
    const Point3 def(1.0f, 0.0f, 0.0f);
    if (!IsValidPoint(i))
        return def;
    const RigPoint& p = points[static_cast<size_t>(i)];
    // The child decides first. A chain's last point has none and carries on the direction from its
    // parent, so it aims like the bone that leads to it; a point with neither aims along +X.
    if (p.child >= 0)
        return Normalize(ResolvePointPos(p.child) - ResolvePointPos(i));
    if (p.parent >= 0)
        return Normalize(ResolvePointPos(i) - ResolvePointPos(p.parent));
    return def;
}

// Builds the cubic for the segment from point i's parent (P0) to point i (P3). The result tells
// whether a neighbouring point bends the segment. On false the outputs hold usable values only if
// point i and its parent are valid; otherwise they are left untouched.
bool RigSystem::GetSegmentBezier(int i, Point3& P0, Point3& P1, Point3& P2, Point3& P3, float scale) const
{
    if (!IsValidPoint(i) || !IsValidPoint(points[static_cast<size_t>(i)].parent))
        return false;
    const int p = points[static_cast<size_t>(i)].parent;
    const Point3 a = GetPointBasePos(p);
    const Point3 d = GetPointBasePos(i);
    const int c = points[static_cast<size_t>(i)].child;
    const DWORD cf = GetPointFlags(c);
    const bool forward = IsValidPoint(c) && (cf & (RP_CURVE | RP_CURVE_CENTER));
    int q = -1;
    // q is the point before the segment's start, needed for the tangent there. A curve parent
    // supplies its own parent; a curve center supplies the mirror of point i, so that the curve
    // runs through the center from one side to the other.
    if (points[static_cast<size_t>(p)].flags & RP_CURVE)
        q = points[static_cast<size_t>(p)].parent;
    else if (points[static_cast<size_t>(p)].flags & RP_CURVE_CENTER)
        q = points[static_cast<size_t>(i)].mirror;
    if (!IsValidPoint(q))
        q = -1;
    Point3 b1 = a, b2 = d;
    // The inner points follow the Catmull-Rom rule: the tangent at an end is parallel to the line
    // between its two neighbours, scaled by about one sixth. With q at x = 0, a at 10 and d at 20,
    // b1 is 10 + 20 * 0.165 = 13.3. Adjacent segments use the same neighbours at their shared
    // point, which is what keeps the joint smooth.
    if (q >= 0)
        b1 = a + (d - GetPointBasePos(q)) * 0.165f;
    else if (IsValidPoint(c))
        b1 = EndTangentFromThreePoints(a, d, GetPointBasePos(c));
    // The same rule at the far end, with the child as the outer neighbour. If only one end has a
    // curved neighbour, the other end's tangent comes from EndTangentFromThreePoints.
    if (forward)
        b2 = d + (a - GetPointBasePos(c)) * 0.165f;
    else if (q >= 0)
        b2 = EndTangentFromThreePoints(d, a, GetPointBasePos(q));
    P0 = a * scale;
    P1 = b1 * scale;
    P2 = b2 * scale;
    P3 = d * scale;
    return q >= 0 || forward;
}

Point3 RigSystem::BezierPoint(const Point3& p0, const Point3& p1, const Point3& p2, const Point3& p3, float t)
{
    const float u = 1.0f - t;
    return p0 * (u * u * u) + p1 * (3.0f * u * u * t) + p2 * (3.0f * u * t * t) + p3 * (t * t * t);
}

Point3 RigSystem::BezierSample(const Point3& p0, const Point3& p1, const Point3& p2, const Point3& p3, int k)
{
    InitBezierSampleTable();
    // The index is clamped, so a k outside 0 to 16 gives the nearest segment end instead of
    // reading beyond the table.
    const float* w = BezierSampleTable[std::clamp(k, 0, 16)];
    return p0 * w[0] + p1 * w[1] + p2 * w[2] + p3 * w[3];
}

Point3 RigSystem::GetPointSideColor(int i) const
{
    const DWORD f = GetPointFlags(i);
    if (f & RP_RIGHT)
        return sideColors[1];
    if (f & RP_LEFT)
        return sideColors[3];
    return sideColors[5];
}

Matrix3 RigSystem::GetRigObjectTM(TimeValue t)
{
    INode* node = FindFirstNodeOfObject(this);
    return node ? node->GetObjectTM(t) : Matrix3(1);
}

bool RigSystem::PickExtraParentPoint(int i)
{
    // The first test also keeps the subtraction below from going negative: components from
    // RigComp_Extra upward are the extras, and the difference is the extra's index. The parent is
    // handed over by name, so an unnamed point can't be picked.
    if (selectedComponent < RigComp_Extra || GetPointName(i).empty())
        return false;
    return SetExtraParent(selectedComponent - RigComp_Extra, GetPointName(i));
}

// ================================================================ builder utilities
Matrix3 BuildAimUpMatrix(const Point3& from, const Point3& to, const Point3& up, int aimAxis, int upChoice)
{
    Matrix3 m = BuildAimFrameTM(to - from, up, aimAxis, upChoice);
    // The aim frame is built from directions alone, so the origin has to be set afterwards.
    m.SetTrans(from);
    return m;
}

void SetStretchConstraintNodeParam(INode* node, ParamID id, INode* value)
{
    Control* tm = node ? node->GetTMController() : nullptr;
    // The parameter id has a meaning only for this controller class. A node with any other
    // transform controller, or with none, is left alone without a message.
    if (!tm || tm->ClassID() != Class_ID(0x45596D56, 0x1E847B40))
        return;
    if (IParamBlock2* pb = tm->GetParamBlock(0))
        pb->SetValue(id, 0, value, 0);
}

// Picks a controller in two optional steps: an entry of the list, then one axis of it. A negative
// listIndex or axis skips that step. An axis above 2 returns the controller reached so far, and
// null means that something on the way was missing.
Control* GetPositionSubController(INode* node, int listIndex, int axis)
{
    Control* tm = node ? node->GetTMController() : nullptr;
    Control* c = tm ? tm->GetPositionController() : nullptr;
    if (!c)
        return nullptr;
    // For a controller of another class listIndex is ignored and the axis is taken from the
    // controller itself. If the list entry is absent or isn't a Control, c becomes null and the
    // axis step below is skipped.
    if (listIndex >= 0 && c->ClassID() == Class_ID(0x4B4B1002, 0))
        c = dynamic_cast<Control*>(c->SubAnim(listIndex));
    if (axis >= 0 && c) {
        if (axis == 0)
            return c->GetXController();
        if (axis == 1)
            return c->GetYController();
        if (axis == 2)
            return c->GetZController();
    }
    return c;
}

void SetNodeTMControllerResumed(INode* node, Control* ctrl)
{
    if (!node)
        return;
    // The order is Resume, then Suspend, so the caller must already have the hold suspended, and
    // it is suspended again on return. The early exit for a null node comes before both calls and
    // keeps them paired.
    theHold.Resume();
    node->SetTMController(ctrl);
    theHold.Suspend();
}

// Runs from p1 at t = 0 to p2 at t = 1; p0 and p3 only shape the tangents. At t = 1 the terms in
// p0, p1 and p3 cancel and 2 * p2 remains, which the final 0.5 halves.
Point3 CatmullRomPoint(const Point3& p0, const Point3& p1, const Point3& p2, const Point3& p3, float t)
{
    const float t2 = t * t, t3 = t2 * t;
    return (p1 * 2.0f + (p2 - p0) * t + (p0 * 2.0f - p1 * 5.0f + p2 * 4.0f - p3) * t2 +
            (p1 * 3.0f - p0 - p2 * 3.0f + p3) * t3) *
           0.5f;
}

// ================================================================ adders
int RigSystem::AppendPoint(int kind, const std::wstring& name, DWORD flags, const Point3& pos, float blend, int parent,
                           int child, int mirror, int reference)
{
    // Stores the links as given and doesn't update the parent or the mirror partner; FinishPoint
    // and SetPointMirrors do that. push_back may move the whole table, so references to points
    // taken before this call are invalid after it, while indices stay good.
    RigPoint p;
    p.kind = kind;
    p.name = name;
    p.flags = flags;
    p.pos = pos;
    p.blend = blend;
    p.parent = parent;
    p.child = child;
    p.mirror = mirror;
    p.reference = reference;
    points.push_back(std::move(p));
    return GetNumPoints() - 1;
}

namespace {
// Steps 4 to 6 of adding a point: aim child, previous position and selection.
void FinishPoint(RigSystem& rig, int i, DWORD flags, bool keep)
{
    RigPoint& pt = rig.points[static_cast<size_t>(i)];
    const int parent = pt.parent;
    // The first ordinary point added under a parent becomes its child, which GetPointAimDir then
    // aims at. Later siblings don't replace it, so the order of adding matters. Blend points never
    // take the place, or helpers along a limb would turn its aim.
    if (rig.IsValidPoint(parent) && rig.points[static_cast<size_t>(parent)].child == -1 && !(flags & RP_BLEND))
        rig.points[static_cast<size_t>(parent)].child = i;
    RigPoint& p = rig.points[static_cast<size_t>(i)];
    // When keeping, the point with the same full name in the previous table supplies position and
    // selection, and a point that is new to the layout stays where the builder put it. When not
    // keeping, points of the selected component start out selected.
    if (keep) {
        const int prev = rig.FindPreviousPoint(p.name);
        if (prev >= 0) {
            p.pos = rig.ResolvePreviousPointPos(prev);
            if (!(p.flags & RP_BLEND))
                p.selected = rig.previousPoints[static_cast<size_t>(prev)].selected;
        }
    } else if (p.kind == rig.selectedComponent && !(p.flags & RP_BLEND)) {
        p.selected = 1;
    }
}
}  // namespace

// Adds one point, or a right and left pair, from a single local position placed by each side's
// frame. A center point uses the right side's parent, frame and output, so callers read its index
// from outR; outputs for a side that wasn't added are -1.
void RigSystem::AddSidedPoint(int kind, const std::wstring& base, int index, const Point3& local, int side,
                              int rParent, int lParent, const Matrix3& rFrame, const Matrix3& lFrame, bool keep,
                              int* outR, int* outL, DWORD flags, float blend)
{
    if (outR)
        *outR = -1;
    if (outL)
        *outL = -1;
    const Point3 rp = local * rFrame;
    const Point3 lp = local * lFrame;
    const std::wstring name = MakeIndexedName(base, index);
    if (side == RigSide_Center) {
        const int i = AppendPoint(kind, name, flags, rp, blend, rParent, -1, -1, -1);
        if (outR)
            *outR = i;
        FinishPoint(*this, i, flags, keep);
        return;
    }
    int r = -1, l = -1;
    if (side == RigSide_Right || side == RigSide_Both) {
        r = AppendPoint(kind, L"r_" + name, flags | RP_RIGHT, rp, blend, rParent, -1, -1, -1);
        FinishPoint(*this, r, flags, keep);
    }
    if (side == RigSide_Left || side == RigSide_Both) {
        l = AppendPoint(kind, L"l_" + name, flags | RP_LEFT, lp, blend, lParent, -1, -1, -1);
        FinishPoint(*this, l, flags, keep);
    }
    if (side == RigSide_Both)
        SetPointMirrors(r, l);
    if (outR)
        *outR = r;
    if (outL)
        *outL = l;
}

// Note that local is both input and output: it comes back transformed by the frame. A caller that
// reuses the variable for the next point would apply the frame twice.
void RigSystem::AddCenterPoint(int kind, const std::wstring& base, int index, Point3& local, int parent,
                               const Matrix3& frame, bool keep, int* out, DWORD flags, float blend)
{
    local = local * frame;
    const int i = AppendPoint(kind, MakeIndexedName(base, index), flags, local, blend, parent, -1, -1, -1);
    if (out)
        *out = i;
    FinishPoint(*this, i, flags, keep);
}

// Adds bones + 1 points, each the parent of the next, and returns only the root indices. The chain
// runs one unit along -X and rises on Z with the square of the way: with 4 bones and curl 0.2,
// point j = 2 has t = 0.5 and lies at (-0.5, 0, 0.05). Zero bones gives just the root.
void RigSystem::AddDigitChain(int kind, const std::wstring& base, int digit, int bones, float curl, int side,
                              int rParent, int lParent, const Matrix3& rFrame, const Matrix3& lFrame, bool keep,
                              int* outR, int* outL, bool countChanged)
{
    bones = std::clamp(bones, 0, kMaxRigCount);
    const std::wstring name = MakeIndexedName(base, digit);
    // Kept positions are matched by name, and a name stands for another place once the count
    // differs: point "_3" is halfway along a chain of 4 bones but the tip of one with 2.
    if (countChanged)
        keep = false;
    std::vector<int> rIdx, lIdx;
    int r = rParent, l = lParent;
    for (int j = 0; j <= bones; ++j) {
        const float t = bones > 0 ? static_cast<float>(j) / static_cast<float>(bones) : 0.0f;
        int nr = -1, nl = -1;
        AddSidedPoint(kind, name, j, Point3(-t, 0.0f, t * t * curl), side, r, l, rFrame, lFrame, keep, &nr, &nl, 0,
                      0.0f);
        if (j == 0) {
            if (outR)
                *outR = nr;
            if (outL)
                *outL = nl;
        }
        rIdx.push_back(nr);
        lIdx.push_back(nl);
        r = nr;
        l = nl;
    }
    if (!keep && !countChanged && !previousPoints.empty())
        FitChainToPrevious(name, side, rIdx, lIdx, bones + 1, true, 0.075f);
}

// Adds bones + 1 blend points along the segment that ends at rEnd or lEnd. The end is the parent
// and the segment's start the grandparent, so blends run from 0 at the start to 1 at the end; 4
// bones give 0, 0.25, 0.5, 0.75 and 1.
void RigSystem::AddTwistPoints(int kind, const std::wstring& base, int bones, int side, int rEnd, int lEnd,
                               const Matrix3& rFrame, const Matrix3& lFrame)
{
    bones = std::clamp(bones, 0, kMaxRigCount);
    const int rStart = GetPointParent(rEnd), lStart = GetPointParent(lEnd);
    // The names are copied into strings before the loop because adding points can reallocate the
    // table and leave a reference into it dangling. Every twist point takes the control name of
    // the segment's start, if that has one.
    const std::wstring rCtrl = IsValidPoint(rStart) ? points[static_cast<size_t>(rStart)].GetControlName() : L"";
    const std::wstring lCtrl = IsValidPoint(lStart) ? points[static_cast<size_t>(lStart)].GetControlName() : L"";
    for (int j = 0; j <= bones; ++j) {
        int r = -1, l = -1;
        const float blend = bones > 0 ? static_cast<float>(j) / static_cast<float>(bones) : 0.0f;
        AddSidedPoint(kind, base, j, Point3(0.0f, 0.0f, 0.0f), side, rEnd, lEnd, rFrame, lFrame, false, &r, &l,
                      RP_MARK_B | RP_BLEND, blend);
        if (IsValidPoint(r) && !rCtrl.empty())
            points[static_cast<size_t>(r)].controlName = rCtrl;
        if (IsValidPoint(l) && !lCtrl.empty())
            points[static_cast<size_t>(l)].controlName = lCtrl;
    }
}

// Spreads bones + 1 blend points evenly over a chain of control points. Each is parented to the
// control at or after its place and blends back towards that control's parent, so rCtrl and lCtrl
// must list the chain in order, each control the parent of the next. Both lists need at least
// controls entries, even for a single side, or nothing is added.
void RigSystem::AddChainBonePoints(int kind, const std::wstring& name, int controls, int bones, int side,
                                   const std::vector<int>& rCtrl, const std::vector<int>& lCtrl,
                                   const Matrix3& rFrame, const Matrix3& lFrame, const std::wstring& boneBase)
{
    bones = std::clamp(bones, 0, kMaxRigCount);
    if (controls < 1 || static_cast<int>(rCtrl.size()) < controls || static_cast<int>(lCtrl.size()) < controls)
        return;
    const float step = bones > 0 ? static_cast<float>(controls - 1) / static_cast<float>(bones) : 0.0f;
    for (int j = 0; j <= bones; ++j) {
        const float x = static_cast<float>(j) * step;
        // With 3 controls and 4 bones the step is 0.5. Point j = 1 has x = 0.5, so it hangs from
        // control 1 with blend 0.5; j = 2 has x = 1, lands exactly on control 1 and needs blend 1,
        // as the fraction alone would give 0 and put it on control 0. The min guards against x
        // rounding up past the last control.
        const int c = std::min(static_cast<int>(std::ceil(x)), controls - 1);
        const int f = static_cast<int>(std::floor(x));
        const float blend = c == f ? 1.0f : x - static_cast<float>(f);
        int r = -1, l = -1;
        AddSidedPoint(kind, name, j, Point3(0.0f, 0.0f, 0.0f), side, rCtrl[static_cast<size_t>(c)],
                      lCtrl[static_cast<size_t>(c)], rFrame, lFrame, false, &r, &l, RP_MARK_B | RP_BLEND, blend);
        for (int k : {r, l}) {
            // The parent is the control at the segment's end, so its parent is the control where
            // the segment starts, and that one lends its name.
            const int gp = GetPointParent(GetPointParent(k));
            if (IsValidPoint(gp) && !points[static_cast<size_t>(gp)].GetControlName().empty())
                points[static_cast<size_t>(k)].controlName = points[static_cast<size_t>(gp)].GetControlName();
        }
        if (!boneBase.empty())
            SetSidedBoneNames(side, r, l, boneBase + L"_" + std::to_wstring(j + 1));
    }
}

void RigSystem::AddCenterChainBonePoints(int kind, const std::wstring& name, int controls, int bones,
                                         const std::vector<int>& ctrl, const Matrix3& frame,
                                         const std::wstring& boneBase)
{
    // At least one bone is required here because the loop divides by the count.
    bones = std::clamp(bones, 1, kMaxRigCount);
    if (controls < 1 || static_cast<int>(ctrl.size()) < controls)
        return;
    for (int j = 0; j <= bones; ++j) {
        const float x = static_cast<float>(j) * static_cast<float>(controls - 1) / static_cast<float>(bones);
        const int c = std::min(static_cast<int>(std::ceil(x)), controls - 1);
        const int f = static_cast<int>(std::floor(x));
        const float blend = c == f ? 1.0f : x - static_cast<float>(f);
        // Declared inside the loop so that it starts at zero for each point, since AddCenterPoint
        // overwrites it. The position itself has little weight: a blend point is placed by its
        // parent and grandparent.
        Point3 local(0.0f, 0.0f, 0.0f);
        int i = -1;
        AddCenterPoint(kind, name, j, local, ctrl[static_cast<size_t>(c)], frame, false, &i, RP_MARK_B | RP_BLEND,
                       blend);
        const int gp = GetPointParent(GetPointParent(i));
        if (IsValidPoint(gp) && !points[static_cast<size_t>(gp)].GetControlName().empty())
            points[static_cast<size_t>(i)].controlName = points[static_cast<size_t>(gp)].GetControlName();
        if (!boneBase.empty())
            SetPointBoneName(i, boneBase + L"_" + std::to_wstring(j + 1));
    }
}

void RigSystem::FitChainToPrevious(const std::wstring& chain, int side, const std::vector<int>& rIdx,
                                   const std::vector<int>& lIdx, int count, bool straight, float bulge)
{
    if (previousPoints.empty() || count < 1)
        return;
    // Gathers the old chain in order from "_1" and stops at the first number missing, so points
    // after a gap are left out.
    const auto collect = [this, &chain](const std::wstring& prefix) {
        std::vector<Point3> prev;
        for (int j = 0; j < GetNumPreviousPoints(); ++j) {
            const int k = FindPreviousPoint(prefix + chain + L"_" + std::to_wstring(j + 1));
            if (k < 0)
                break;
            prev.push_back(ResolvePreviousPointPos(k));
        }
        return prev;
    };
    // Takes at most count indices and drops the negative ones, which stand for points of a side
    // that wasn't added.
    const auto indexList = [count](const std::vector<int>& idx) {
        std::vector<int> out;
        for (int k = 0; k < count && k < static_cast<int>(idx.size()); ++k)
            if (idx[static_cast<size_t>(k)] >= 0)
                out.push_back(idx[static_cast<size_t>(k)]);
        return out;
    };
    if (side == RigSide_Right || side == RigSide_Both || side == RigSide_Center) {
        const std::vector<Point3> prev = collect(side == RigSide_Center ? L"" : L"r_");
        if (!prev.empty())
            FitChainPoints(prev, indexList(rIdx), straight, bulge);
    }
    if (side == RigSide_Left || side == RigSide_Both) {
        std::vector<Point3> prev = collect(L"l_");
        // If the old layout had no left chain, the right one is mirrored across x = 0, so a newly
        // added left side takes up the shape of the existing right side.
        if (prev.empty()) {
            prev = collect(L"r_");
            for (Point3& p : prev)
                p.x = -p.x;
        }
        if (!prev.empty())
            FitChainPoints(prev, indexList(lIdx), straight, bulge);
    }
}

void RigSystem::FitChainPoints(const std::vector<Point3>& P, const std::vector<int>& I, bool straight, float bulge)
{
    const int n = static_cast<int>(P.size()), m = static_cast<int>(I.size());
    if (n < 1 || m < 1)
        return;
    std::vector<float> c(static_cast<size_t>(n), 0.0f);
    // c[i] is the length of the path up to P[i], measured along straight pieces, so c[0] is 0 and
    // the last entry is the total.
    for (int i = 1; i < n; ++i)
        c[static_cast<size_t>(i)] = c[static_cast<size_t>(i - 1)] + Length(P[static_cast<size_t>(i)] - P[static_cast<size_t>(i - 1)]);
    for (int k = 0; k < m; ++k) {
        if (I[static_cast<size_t>(k)] < 0)
            continue;
        const float u = m > 1 ? static_cast<float>(k) / static_cast<float>(m - 1) : 0.0f;
        Point3 q;
        if (n == 1) {
            q = P[0];
        } else if (n == 2 && straight) {
            q = P[0] + (P[1] - P[0]) * u;
        } else if (n == 2) {
            const float L = Length(P[1] - P[0]);
            Matrix3 frame(1);
            // Two points closer than this give no usable aim direction, so the frame is then only
            // moved to P[0].
            if (L > 1e-5f)
                frame = BuildAimUpMatrix(P[0], P[1], Point3(0.0f, 0.0f, 1.0f), 1, 1);
            else
                frame.SetTrans(P[0]);
            // The arc runs u * L along the local Y axis and lifts on Z by a half sine, which is
            // zero at both ends. With L = 10 and bulge 0.075 the middle point rises by 0.75.
            q = Point3(0.0f, u * L, std::sin(3.1415927f * u) * bulge * L) * frame;
        } else {
            const float target = u * c[static_cast<size_t>(n - 1)];
            int s = 0;
            // Finds the piece that holds the target length. With lengths 0, 1, 3 and u = 0.5 the
            // target is 1.5, so s = 1 and t = (1.5 - 1) / 2 = 0.25. Stopping at n - 2 keeps s + 1
            // inside the path.
            while (s < n - 2 && c[static_cast<size_t>(s + 1)] < target)
                ++s;
            const float len = c[static_cast<size_t>(s + 1)] - c[static_cast<size_t>(s)];
            // Coincident old points make a piece of no length; t = 0 then avoids the division.
            float t = len > 1e-6f ? (target - c[static_cast<size_t>(s)]) / len : 0.0f;
            t = std::clamp(t, 0.0f, 1.0f);
            const Point3& a = P[static_cast<size_t>(s)];
            const Point3& b = P[static_cast<size_t>(s + 1)];
            // The spline needs a neighbour beyond each end. Where the path has none, the end piece
            // is extended by its own length in a straight line.
            const Point3 Q = s > 0 ? P[static_cast<size_t>(s - 1)] : a * 2.0f - b;
            const Point3 R = s + 2 < n ? P[static_cast<size_t>(s + 2)] : b * 2.0f - a;
            q = CatmullRomPoint(Q, a, b, R, t);
        }
        SetPointUnscaledPos(I[static_cast<size_t>(k)], q);
    }
}

int RigSystem::FindPreviousPoint(const std::wstring& fullName) const
{
    // When the name index is filled it alone decides, and a miss there isn't retried in the table.
    // It must therefore be rebuilt or cleared whenever previousPoints changes. With an empty index
    // the search is linear and the first match wins.
    if (!previousIndex.empty()) {
        const auto it = previousIndex.find(fullName);
        return it == previousIndex.end() ? -1 : it->second;
    }
    for (int i = 0; i < GetNumPreviousPoints(); ++i)
        if (previousPoints[static_cast<size_t>(i)].name == fullName)
            return i;
    return -1;
}

std::wstring RigSystem::GetPreviousPointName(int i) const
{
    return i >= 0 && i < GetNumPreviousPoints() ? previousPoints[static_cast<size_t>(i)].name : L"";
}

Point3 RigSystem::ResolvePreviousPointPos(int i) const { return ResolvePreviousPointPosBounded(i, 0); }

// Counterpart of ResolvePointPosBounded for the previous table: parent and reference are indices
// into previousPoints and must not be mixed with indices into points. The same limits on steps and
// nesting end the walk if the old links form a ring.
Point3 RigSystem::ResolvePreviousPointPosBounded(int i, int depth) const
{
    constexpr int kMaxBlendNesting = 4;
    for (int steps = 0; i >= 0 && i < GetNumPreviousPoints(); ++steps) {
        const RigPoint& p = previousPoints[static_cast<size_t>(i)];
        if (!(p.flags & RP_BLEND)) {
            if (p.reference < 0 || steps > GetNumPreviousPoints())
                return p.pos;
            i = p.reference;
            continue;
        }
        if (depth > kMaxBlendNesting)
            return p.pos;
        const int a = p.parent;
        if (a < 0 || a >= GetNumPreviousPoints())
            return Point3(0.0f, 0.0f, 0.0f);
        const int g = previousPoints[static_cast<size_t>(a)].parent;
        const Point3 pa = ResolvePreviousPointPosBounded(a, depth + 1);
        if (g < 0 || g >= GetNumPreviousPoints())
            return pa;
        const Point3 pg = ResolvePreviousPointPosBounded(g, depth + 1);
        return pg + (pa - pg) * p.blend;
    }
    return Point3(0.0f, 0.0f, 0.0f);
}

// Gives the frame in which builders place what hangs from point i: its origin is the resolved
// position and its axes follow the aim.
Matrix3 RigSystem::GetPointFrame(int i) const
{
    const Point3 P = ResolvePointPos(i);
    // The frame turns about world Y; a point aiming exactly along it takes world Z as its up instead (crossed with
    // Y the frame would have no axes but its aim, and what is laid out in it would fall onto the point). An aim a
    // hair off Y keeps Y, as it always has: its frame is whole.
    // The aim of the point's own part: an extra's chain hung from it (its child then) turns no frame.
    Point3 aim = GetPointAimDir(i);
    if (IsValidPoint(i)) {
        const RigPoint& p = points[static_cast<size_t>(i)];
        if (IsValidPoint(p.child) && points[static_cast<size_t>(p.child)].kind >= RigComp_Extra &&
            points[static_cast<size_t>(p.child)].kind != p.kind)
            aim = p.parent >= 0 ? Normalize(ResolvePointPos(i) - ResolvePointPos(p.parent)) : Point3(1.0f, 0.0f, 0.0f);
    }
    const bool alongY = aim.x == 0.0f && aim.z == 0.0f && aim.y != 0.0f;
    Matrix3 f = BuildFrameTM(aim, alongY ? Point3(0.0f, 0.0f, 1.0f) : Point3(0.0f, 1.0f, 0.0f));
    f.SetTrans(P);
    return f;
}

// Refreshes the cached samples in scaled units, so it has to run again after positions, links or
// the helper size change. Points with neither flag keep their samples as they are.
void RigSystem::UpdatePointSamples()
{
    const float s = GetHelperSize();
    for (int i = 0; i < GetNumPoints(); ++i) {
        RigPoint& pt = points[static_cast<size_t>(i)];
        if (pt.flags & RP_BLEND) {
            // Cleared before the checks, so a point whose parent or grandparent is missing ends up
            // with no samples instead of stale ones.
            pt.samples.clear();
            const int p = pt.parent;
            if (!IsValidPoint(p))
                continue;
            const int g = points[static_cast<size_t>(p)].parent;
            if (!IsValidPoint(g))
                continue;
            const Point3 a = ResolvePointPos(p), b = ResolvePointPos(g);
            pt.samples.push_back((b + (a - b) * pt.blend) * s);
        } else if (pt.flags & RP_CURVE) {
            pt.samples.clear();
            Point3 p0, p1, p2, p3;
            // The helper size goes in with the control points, so the 17 samples come out scaled
            // already. If no neighbour bends the segment, the list stays empty.
            if (GetSegmentBezier(i, p0, p1, p2, p3, s)) {
                pt.samples.resize(17);
                for (int k = 0; k < 17; ++k)
                    pt.samples[static_cast<size_t>(k)] = BezierSample(p0, p1, p2, p3, k);
            }
        }
    }
}

// ================================================================ setters
void RigSystem::SetPointMirrors(int a, int b)
{
    if (IsValidPoint(a))
        points[static_cast<size_t>(a)].mirror = b;
    if (IsValidPoint(b))
        points[static_cast<size_t>(b)].mirror = a;
}

// For a center point only r is used and the name stays without a prefix, matching how
// AddSidedPoint returns a center point through outR.
void RigSystem::SetSidedControlNames(int side, int r, int l, const std::wstring& name)
{
    if (side == RigSide_Center) {
        SetPointControlName(r, name);
        return;
    }
    SetPointControlName(r, L"r_" + name);
    SetPointControlName(l, L"l_" + name);
}

void RigSystem::SetSidedBoneNames(int side, int r, int l, const std::wstring& name)
{
    if (side == RigSide_Center) {
        SetPointBoneName(r, name);
        return;
    }
    SetPointBoneName(r, L"r_" + name);
    SetPointBoneName(l, L"l_" + name);
}
