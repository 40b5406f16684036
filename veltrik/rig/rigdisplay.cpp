// Guide display: the gear icon, the links and curves between guide points, the markers and the name label, bend
// lines of middle joints at the sub-object level, the pick pass and the bounding boxes.
#include "rig/rigsystem.h"

#include "helperdisplay.h"

#include <orvane/color.h>
#include <orvane/core.h>
#include <orvane/viewport.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Draws the rig's guides and answers picks with the same code. DrawGuides runs for both the
// display and the hit test: it draws the icon, then the links, then the points, and in hit mode it
// reads the hit code after each point and logs the point's index. Point positions are resolved
// unscaled and multiplied by the helper size when drawn. The branch table is rebuilt in each pass
// before the points are drawn, and the bounding boxes come from the selection cache. This constant
// turns degrees into radians.
constexpr float kDeg = 3.1415927f / 180.0f;

// A gear outline of eight teeth: per 45 degrees a top at the tip radius (22.5), a flank, a gap at the root radius
// (11.2) and a flank. phase is the angle where a top starts.
struct Gear {
    float cx, cy, tip, root, phase;
    // Maps the angle into one tooth period and reads the radius from its four stretches. With tip
    // 0.689 and root 0.525, u = 25.325 lies halfway down the first flank and gives 0.607.
    float Radius(float deg) const
    {
        // fmod keeps the sign of its first argument, so an angle below phase comes out negative
        // and is lifted by one period: 10 degrees at phase 33.46 gives -23.46, then 21.54.
        float u = std::fmod(deg - phase, 45.0f);
        if (u < 0.0f)
            u += 45.0f;
        if (u <= 22.5f)
            return tip;
        if (u <= 28.15f)
            return tip + (root - tip) * (u - 22.5f) / 5.65f;
        if (u <= 39.35f)
            return root;
        return root + (tip - root) * (u - 39.35f) / 5.65f;
    }
    Point3 At(float deg) const
    {
        const float r = Radius(deg);
        return Point3(cx + r * std::cos(deg * kDeg), cy + r * std::sin(deg * kDeg), 0.0f);
    }
    // The outline from a0 to a1 degrees, counter-clockwise: both ends and every tooth corner between.
    std::vector<Point3> Arc(float a0, float a1) const
    {
        std::vector<Point3> pts{At(a0)};
        const float corners[4] = {0.0f, 22.5f, 28.15f, 39.35f};
        // Starts at the last tooth beginning at or before a0. For a0 = 57.5 and phase 33.46 that
        // is 33.46, whose corners at 33.46 and 55.96 are skipped and 61.61 is the first one taken.
        // The strict comparisons keep a corner that equals an end from being added twice.
        for (float base = std::floor((a0 - phase) / 45.0f) * 45.0f + phase; base < a1; base += 45.0f)
            for (float c : corners)
                if (base + c > a0 && base + c < a1)
                    pts.push_back(At(base + c));
        pts.push_back(At(a1));
        return pts;
    }
};

// Both ends are included, so count points make count - 1 steps and count must be at least 2.
// Angles beyond 360 simply wrap.
std::vector<Point3> Circle(float cx, float cy, float r, float a0, float a1, int count)
{
    std::vector<Point3> pts;
    for (int k = 0; k < count; ++k) {
        const float a = (a0 + (a1 - a0) * static_cast<float>(k) / static_cast<float>(count - 1)) * kDeg;
        pts.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a), 0.0f);
    }
    return pts;
}

// closed tells DrawIcon whether the last point is joined back to the first.
struct IconLine {
    std::vector<Point3> points;
    bool closed;
};

// The outlines are computed once, on the first call, and shared by all rigs, so callers must not
// change them.
const std::vector<IconLine>& IconLines()
{
    static const std::vector<IconLine> lines = [] {
        std::vector<IconLine> out;
        const Gear a{0.305f, 0.286f, 0.689f, 0.525f, -2.2f};
        std::vector<Point3> outline;
        for (int k = 0; k < 8; ++k) {
            // With phase -2.2 the angle 20.3 is the end of a tooth top (22.5 into the period). The
            // offsets 5.65, 16.85 and 22.5 then reach the start of the gap, its end and the start
            // of the next top, giving four corners for each of eight teeth.
            const float t = 20.3f + 45.0f * static_cast<float>(k);
            for (float d : {0.0f, 5.65f, 16.85f, 22.5f})
                outline.push_back(a.At(t + d + (d == 0.0f ? 0.0f : 0.0f)));
        }
        out.push_back({outline, true});
        std::vector<Point3> hub;
        for (int k = 0; k < 32; ++k) {
            const float ang = (9.1f + 360.0f * static_cast<float>(k) / 32.0f) * kDeg;
            hub.emplace_back(0.305f + 0.348f * std::cos(ang), 0.286f + 0.348f * std::sin(ang), 0.0f);
        }
        out.push_back({hub, true});
        // The other two gears are open arcs with matching open hub circles, each leaving out a
        // stretch of its outline.
        const Gear b{-0.533f, 0.236f, 0.47f, 0.36f, 33.46f};
        out.push_back({b.Arc(57.5f, 278.7f), false});
        out.push_back({Circle(-0.533f, 0.236f, 0.237f, 23.5f, 321.8f, 28), false});
        const Gear c{-0.115f, -0.437f, 0.54f, 0.41f, 70.73f};
        out.push_back({c.Arc(95.5f, 365.6f), false});
        out.push_back({Circle(-0.115f, -0.437f, 0.272f, 107.7f, 400.9f, 28), false});
        return out;
    }();
    return lines;
}

}  // namespace

int RigSystem::Display(TimeValue t, INode* inode, ViewExp* vpt, int flags)
{
    return DrawGuides(t, inode, vpt, flags, 0, nullptr);
}

int RigSystem::DrawGuides(TimeValue t, INode* node, ViewExp* vpt, int flags, int hitMode, ModContext* mc)
{
    if (!pblock || !vpt)
        return 0;
    GraphicsWindow* gw = vpt->getGW();
    const int limits = PrepareHelperDisplay(t, node, vpt, GetParamBool(rig_draw_on_top) ? TRUE : FALSE);
    const float size = GetHelperSize();
    const int level = GetSubObjectLevel();
    const int nodeSelected = node ? node->Selected() : 0;
    // White marks a selected node at object level; at the sub-object level the node keeps its wire
    // colour and the points show the selection.
    if (level == 0 && nodeSelected)
        gw->setColor(LINE_COLOR, 1.0f, 1.0f, 1.0f);
    else if (node)
        gw->setColor(LINE_COLOR, Color(node->GetWireColor()));
    DrawIcon(vpt);
    // An inactive rig shows its icon only, and none of its points can be picked.
    if (!pblock->GetInt(rig_active, 0)) {
        gw->setRndLimits(static_cast<DWORD>(limits));
        return 1;
    }
    for (int i = 0; i < GetNumPoints(); ++i)
        DrawLinks(vpt, i, size, level != 0);
    // The icon and the links were drawn under the pick region too; without this reset their hit
    // would be credited to the first point.
    if (hitMode)
        gw->clearHitCode();
    UpdateBranchSelection();
    for (int i = 0; i < GetNumPoints(); ++i) {
        const bool blend = (points[static_cast<size_t>(i)].flags & RP_BLEND) != 0;
        // Blend points can be hit only when the caller asks for them, as the parent pick mode
        // does. Otherwise they are still drawn in a hit pass, but their hit is discarded.
        const bool loggable = !blend || (flags & HIT_RIG_BLEND_POINTS);
        if (hitMode && loggable) {
            // The selection filters apply to hit passes alone, so a display pass draws the points
            // whatever their state.
            const int sel = points[static_cast<size_t>(i)].selected;
            if (((flags & HIT_SELONLY) && !sel) || ((flags & HIT_UNSELONLY) && sel))
                continue;
        }
        DrawPoint(vpt, i, size, level, nodeSelected);
        // The code is read and cleared right after each marker, so a hit belongs to point i and
        // does not carry over to the next. The logged index is what the selection and pick code
        // later read as hitInfo.
        if (hitMode && gw->checkHitCode()) {
            const DWORD dist = gw->getHitDistance();
            gw->clearHitCode();
            if (loggable) {
                vpt->LogHit(node, mc, dist, static_cast<ULONG>(i), nullptr);
                if (flags & HIT_ABORTONHIT)
                    return 1;
            }
        }
    }
    gw->setRndLimits(static_cast<DWORD>(limits));
    return 1;
}

// The outlines reach about 1 from the centre, so a helper size of 20 draws an icon reaching about
// 2. GetLocalBoundBox uses the same factor, and the two must change together.
int RigSystem::DrawIcon(ViewExp* vpt)
{
    const float s = GetHelperSize() * 0.1f;
    for (const IconLine& line : IconLines()) {
        std::vector<Point3> pts = line.points;
        DrawScaledPolyline(vpt, pts.data(), static_cast<int>(pts.size()), s, line.closed ? TRUE : FALSE);
    }
    return 1;
}

// A curve link without samples falls back to the straight line. Blend points have no links, and
// bend lines appear for middle joints at the sub-object level only.
int RigSystem::DrawLinks(ViewExp* vpt, int i, float size, bool subObject)
{
    const DWORD f = GetPointFlags(i);
    if (f & RP_BLEND)
        return 0;
    if (subObject && (f & RP_MIDDLE))
        DrawBendDirection(vpt, i, size);
    if ((f & RP_CURVE) && !(f & RP_NO_LINK) && GetPointSamples(i))
        return DrawLinkCurve(vpt, i);
    return DrawLink(vpt, i, size);
}

// The link belongs to the child point and takes its colour; a point without a parent draws none.
int RigSystem::DrawLink(ViewExp* vpt, int i, float size)
{
    const DWORD f = GetPointFlags(i);
    if ((f & RP_NO_LINK) || !IsValidPoint(i) || points[static_cast<size_t>(i)].parent < 0)
        return 0;
    const Point3 line[2] = {ResolvePointPos(points[static_cast<size_t>(i)].parent) * size, ResolvePointPos(i) * size};
    GraphicsWindow* gw = vpt->getGW();
    gw->setColor(LINE_COLOR, GetPointColor(i, f));
    gw->polyline(2, line, nullptr, FALSE, nullptr);
    return 1;
}

// Needs at least 17 samples, the number drawn. They are drawn as stored, without the size factor
// that DrawLink applies.
int RigSystem::DrawLinkCurve(ViewExp* vpt, int i)
{
    const DWORD f = GetPointFlags(i);
    const Point3* samples = GetPointSamples(i);
    if ((f & RP_NO_LINK) || !IsValidPoint(i) || !samples || points[static_cast<size_t>(i)].samples.size() < 17)
        return 0;
    vpt->getGW()->setColor(LINE_COLOR, GetPointColor(i, f));
    DrawPolyline(samples, 17, vpt, FALSE);
    return 1;
}

// Shows the side to which a middle joint bends, and only while the joint, its parent or its child
// is selected. The line is the part of axis at right angles to the parent-child line. For P
// (0,0,0), M (1,1,0) and C (2,0,0) it points along (0,1,0) with a length of about 0.93.
int RigSystem::DrawBendDirection(ViewExp* vpt, int i, float size)
{
    const int p = GetPointParent(i), c = GetPointChild(i);
    if (p < 0 || c < 0)
        return 0;
    if (!IsPointSelected(i) && !IsPointSelected(p) && !IsPointSelected(c))
        return 0;
    const Point3 P = ResolvePointPos(p) * size, M = ResolvePointPos(i) * size, C = ResolvePointPos(c) * size;
    const Point3 a = Normalize(M - P), b = Normalize(C - M);
    // Rounding can push the product of two unit vectors slightly past 1, where acos has no result,
    // hence the clamp.
    const float angle = std::acos(std::clamp(DotProd(a, b), -1.0f, 1.0f));
    const Point3 d = Normalize(C - P);
    const DWORD f = GetPointFlags(i);
    Point3 axis;
    // Below one degree the limb is practically straight: M - P runs along d and their cross
    // product vanishes. The axis then comes from the point's flags, Y before Z, with -Y when
    // neither is set.
    if (angle < 0.0174533f)
        axis = (f & RP_BEND_Y) ? Point3(0.0f, 1.0f, 0.0f) : (f & RP_BEND_Z) ? Point3(0.0f, 0.0f, 1.0f)
                                                                             : Point3(0.0f, -1.0f, 0.0f);
    else
        axis = Normalize(M - P);
    const Point3 q = Normalize(CrossProd(axis, d));
    const Point3 n = Normalize(CrossProd(d, q));
    const float length = 0.33f * (Length(C - M) + Length(M - P));
    const Point3 line[2] = {M, M + n * length};
    GraphicsWindow* gw = vpt->getGW();
    gw->setColor(LINE_COLOR, 0.496f, 0.564f, 0.661f);
    gw->polyline(2, line, nullptr, FALSE, nullptr);
    return 1;
}

// A point with a reference draws no marker, and so cannot be hit in a pick pass either.
int RigSystem::DrawPoint(ViewExp* vpt, int i, float size, int level, int nodeSelected)
{
    if (IsValidPoint(i) && points[static_cast<size_t>(i)].reference >= 0)
        return 0;
    if (GetPointFlags(i) & RP_BLEND)
        return DrawBlendPoint(vpt, i, size);
    return DrawJoint(vpt, i, size, level, nodeSelected);
}

int RigSystem::DrawBlendPoint(ViewExp* vpt, int i, float size)
{
    GraphicsWindow* gw = vpt->getGW();
    gw->setColor(LINE_COLOR, GetPointColor(i, GetPointFlags(i)));
    const Point3 p = ResolvePointPos(i) * size;
    gw->marker(&p, DOT_MRKR);
    return 1;
}

int RigSystem::DrawJoint(ViewExp* vpt, int i, float size, int level, int nodeSelected)
{
    GraphicsWindow* gw = vpt->getGW();
    const Point3 p = ResolvePointPos(i) * size;
    const int sel = IsPointSelected(i);
    if ((level != 0 && sel) || (level == 0 && nodeSelected))
        gw->setColor(LINE_COLOR, 1.0f, 1.0f, 1.0f);
    else
        gw->setColor(LINE_COLOR, GetPointSideColor(i));
    gw->marker(&p, CIRCLE_MRKR);
    // The name is shown only for a single selected point; the count comes from the last
    // SelectionChanged.
    if (level != 0 && sel && numSelectedPoints == 1) {
        const std::wstring label = L"   " + GetPointName(i);
        gw->text(&p, label.c_str());
    }
    return 1;
}

// Grey wins over the side, and right over left; everything else takes the fifth side colour.
Point3 RigSystem::GetPointColor(int, DWORD flags) const
{
    if (flags & RP_GREY)
        return Point3(0.5f, 0.5f, 0.5f);
    if (flags & RP_RIGHT)
        return sideColors[0];
    if (flags & RP_LEFT)
        return sideColors[2];
    return sideColors[4];
}

// Tells whether point i or one of its ancestors is selected, using branchSelection as a memo: -1
// not asked yet, 0 no, 1 yes. The walk marks each point 0 on the way up, and a positive end turns
// the whole path to 1. In a chain 0, 1, 2 with 1 selected, asking for 2 stores 1 for both 2 and 1,
// while 0 stays outside.
int RigSystem::IsInSelectedBranch(int i)
{
    // Iterative walk up the parents; a loop ends at an entry marked 0 while it is being asked.
    std::vector<int> path;
    int k = i;
    int result = 0;
    while (true) {
        if (k < 0 || k >= static_cast<int>(branchSelection.size())) {
            result = 0;
            break;
        }
        int& e = branchSelection[static_cast<size_t>(k)];
        if (e > 0) {
            result = 1;
            break;
        }
        if (e == 0) {
            result = 0;
            break;
        }
        if (IsPointSelected(k)) {
            e = 1;
            result = 1;
            break;
        }
        e = 0;
        path.push_back(k);
        k = GetPointParent(k);
        if (k < 0) {
            result = 0;
            break;
        }
    }
    if (result)
        for (int p : path)
            branchSelection[static_cast<size_t>(p)] = 1;
    return i >= 0 && i < static_cast<int>(branchSelection.size()) ? branchSelection[static_cast<size_t>(i)] : 0;
}

// Resets the table to the current number of points and fills it. Any change of selection or
// parents makes it stale, so code that reads it must call this first.
void RigSystem::UpdateBranchSelection()
{
    branchSelection.assign(points.size(), -1);
    for (int i = 0; i < GetNumPoints(); ++i)
        IsInSelectedBranch(i);
}

void RigSystem::GetLocalBoundBox(TimeValue, INode*, ViewExp*, Box3& box)
{
    // Brings pointsBox up to date before it is read; its points already include the helper size.
    UpdateSelectionCache();
    if (!pointsBox.IsEmpty())
        box += pointsBox;
    const float s = GetHelperSize() * 0.1f;
    // The icon's square is added in every case, so a rig without points still has a box.
    box += Point3(s, s, 0.0f);
    box += Point3(-s, -s, 0.0f);
}

void RigSystem::GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box, ModContext*)
{
    GetWorldBoundBox(t, inode, vpt, box);
}

void RigSystem::GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box)
{
    GetHelperWorldBoundBox(t, inode, vpt, box, this);
}

// An empty box is returned as it is, without applying the matrix.
void RigSystem::GetDeformBBox(TimeValue, Box3& box, Matrix3* tm, BOOL useSel)
{
    const Box3& b = useSel ? selectedPointsBox : pointsBox;
    box = b;
    if (!b.IsEmpty() && tm)
        box = b * (*tm);
}
