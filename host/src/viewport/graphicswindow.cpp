// The graphics window: recording in draw mode, hit testing in pick mode.
#include <orvane/viewport.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// ---------------------------------------------------------------- 2D geometry in window pixels

float Dist(const Point2& a, const Point2& b) { return (a - b).Length(); }

float SegmentDistance(const Point2& p, const Point2& a, const Point2& b)
{
    const Point2 ab = b - a;
    const float len2 = ab.LengthSquared();
    // Coincident ends would divide by zero below, so the segment is treated as a point.
    if (len2 <= 0.0f)
        return Dist(p, a);
    // The projection of p is limited to the segment, so beyond an end the distance is to that end.
    // For p = (5, 3) and a segment from (0, 0) to (10, 0), t is 0.5 and the distance 3.
    const float t = std::clamp(DotProd(p - a, ab) / len2, 0.0f, 1.0f);
    return Dist(p, a + ab * t);
}

float Cross(const Point2& a, const Point2& b) { return a.x * b.y - a.y * b.x; }

bool SegmentsIntersect(const Point2& p1, const Point2& p2, const Point2& q1, const Point2& q2)
{
    const Point2 r = p2 - p1, s = q2 - q1;
    // Each cross product tells on which side of one segment an end of the other lies. A proper
    // crossing needs opposite signs in both pairs.
    const float d1 = Cross(r, q1 - p1), d2 = Cross(r, q2 - p1);
    const float d3 = Cross(s, p1 - q1), d4 = Cross(s, p2 - q1);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0)))
        return true;
    // Touching or collinear overlaps.
    auto onSeg = [](const Point2& a, const Point2& b, const Point2& c) {
        // A bounding box test is enough here, because it is consulted only once the cross product
        // has put c on the line through a and b.
        return std::min(a.x, b.x) - 1e-4f <= c.x && c.x <= std::max(a.x, b.x) + 1e-4f &&
               std::min(a.y, b.y) - 1e-4f <= c.y && c.y <= std::max(a.y, b.y) + 1e-4f;
    };
    if (std::fabs(d1) < 1e-6f && onSeg(p1, p2, q1)) return true;
    if (std::fabs(d2) < 1e-6f && onSeg(p1, p2, q2)) return true;
    if (std::fabs(d3) < 1e-6f && onSeg(q1, q2, p1)) return true;
    if (std::fabs(d4) < 1e-6f && onSeg(q1, q2, p2)) return true;
    return false;
}

bool InsidePolygon(const Point2& p, const std::vector<Point2>& poly)
{
    bool inside = false;
    const std::size_t n = poly.size();
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const Point2& a = poly[i];
        const Point2& b = poly[j];
        // Even-odd rule: each edge crossed to the right of p flips the state. The first test takes
        // just one of an edge's two ends as above, so a shared corner is not counted twice, and it
        // skips horizontal edges, which would divide by zero.
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
    }
    // An empty polygon makes j wrap around, but the loop then never runs, and fewer than three
    // corners enclose nothing.
    return n >= 3 && inside;
}

// The region as geometry in window pixels.
struct Region {
    DWORD type = POINT_RGN;
    bool crossing = true;
    Point2 centre;
    float radius = 4.0f;          // point and circle regions
    float l = 0, t = 0, r = 0, b = 0;  // rectangle
    std::vector<Point2> fence;

    explicit Region(const HitRegion& hr) : type(hr.type), crossing(hr.crossing != FALSE)
    {
        switch (type) {
        case RECT_RGN:
            // Corners may come in any order, for instance from a drag up and to the left. Contains
            // relies on l <= r and t <= b.
            l = static_cast<float>(std::min(hr.rect.left, hr.rect.right));
            r = static_cast<float>(std::max(hr.rect.left, hr.rect.right));
            t = static_cast<float>(std::min(hr.rect.top, hr.rect.bottom));
            b = static_cast<float>(std::max(hr.rect.top, hr.rect.bottom));
            break;
        case CIRCLE_RGN:
            centre = Point2(hr.circle.x, hr.circle.y);
            radius = static_cast<float>(std::abs(hr.circle.r));
            break;
        case FENCE_RGN:
            for (const IPoint2& p : hr.fence)
                fence.emplace_back(p.x, p.y);
            break;
        default:
            // Unknown types are rewritten as POINT_RGN, so that HitTestPrimitive takes the
            // distance branch for them too.
            type = POINT_RGN;
            centre = Point2(hr.pt.x, hr.pt.y);
            radius = static_cast<float>(std::max(hr.epsilon, 0));
            break;
        }
    }

    // A point lies in an area region.
    bool Contains(const Point2& p) const
    {
        switch (type) {
        case RECT_RGN: return p.x >= l && p.x <= r && p.y >= t && p.y <= b;
        case CIRCLE_RGN: return Dist(p, centre) <= radius;
        case FENCE_RGN: return InsidePolygon(p, fence);
        default: return Dist(p, centre) <= radius;
        }
    }

    // A segment touches an area region.
    bool Touches(const Point2& a, const Point2& c) const
    {
        // An end inside settles it. What remains is a segment that passes through with both ends
        // outside, which only the boundary tests can find.
        if (Contains(a) || Contains(c))
            return true;
        switch (type) {
        case RECT_RGN: {
            const Point2 k[4] = {{l, t}, {r, t}, {r, b}, {l, b}};
            for (int i = 0; i < 4; ++i)
                if (SegmentsIntersect(a, c, k[i], k[(i + 1) % 4]))
                    return true;
            return false;
        }
        case FENCE_RGN:
            // The modulo joins the last corner to the first, so the fence closes without a
            // repeated corner.
            for (std::size_t i = 0; i < fence.size(); ++i)
                if (SegmentsIntersect(a, c, fence[i], fence[(i + 1) % fence.size()]))
                    return true;
            return false;
        default:
            return SegmentDistance(centre, a, c) <= radius;
        }
    }

    // The corners of an area region (to test whether the region lies inside a filled shape).
    std::vector<Point2> Corners() const
    {
        switch (type) {
        case RECT_RGN: return {{l, t}, {r, t}, {r, b}, {l, b}};
        case FENCE_RGN: return fence;
        // A circle has no corners, so its centre stands for it.
        default: return {centre};
        }
    }
};

// What a primitive covers on screen: segments, points (markers) and filled polygons.
struct Shape {
    std::vector<std::pair<Point2, Point2>> segments;
    std::vector<Point2> points;
    std::vector<Point2> fill;   // a filled convex polygon, or empty
    bool complete = true;       // nothing of it was clipped away
};

// Point regions: the distance from the region's centre, or -1 when out of reach.
float PointRegionDistance(const Region& rg, const Shape& s)
{
    // A shape with no geometry keeps the infinite distance and so is reported as out of reach.
    float best = std::numeric_limits<float>::infinity();
    if (!s.fill.empty() && InsidePolygon(rg.centre, s.fill))
        best = 0.0f;
    for (const auto& sg : s.segments)
        best = std::min(best, SegmentDistance(rg.centre, sg.first, sg.second));
    for (const auto& p : s.points)
        best = std::min(best, Dist(rg.centre, p));
    // A miss needs its own value, because 0 already means that the centre lies on the shape or
    // inside its fill.
    return best <= rg.radius ? best : -1.0f;
}

bool AreaRegionHit(const Region& rg, const Shape& s)
{
    if (!rg.crossing) {  // window: everything inside
        // An empty shape would pass the loops below without a single test, so it is refused first.
        // A partly clipped one cannot count as enclosed, since some of it is off the near side of
        // the view.
        if (!s.complete || (s.segments.empty() && s.points.empty() && s.fill.empty()))
            return false;
        for (const auto& sg : s.segments)
            if (!rg.Contains(sg.first) || !rg.Contains(sg.second))
                return false;
        for (const auto& p : s.points)
            if (!rg.Contains(p))
                return false;
        for (const auto& p : s.fill)
            if (!rg.Contains(p))
                return false;
        return true;
    }
    // In crossing mode one contact is enough, so each test returns at the first success.
    for (const auto& sg : s.segments)
        if (rg.Touches(sg.first, sg.second))
            return true;
    for (const auto& p : s.points)
        if (rg.Contains(p))
            return true;
    if (!s.fill.empty()) {
        for (std::size_t i = 0; i < s.fill.size(); ++i)
            if (rg.Touches(s.fill[i], s.fill[(i + 1) % s.fill.size()]))
                return true;
        // Reached only when no outline contact was found. A small region in the middle of a large
        // face touches none of its edges, yet it must still hit.
        for (const auto& c : rg.Corners())  // the region lies inside the face
            if (InsidePolygon(c, s.fill))
                return true;
    }
    return false;
}

// Signed area with y pointing up: positive when the corners run counter-clockwise as the viewer sees them.
float ScreenArea(const std::vector<Point2>& pts)
{
    float a = 0.0f;
    for (std::size_t i = 0, n = pts.size(); i < n; ++i) {
        const Point2& p = pts[i];
        const Point2& q = pts[(i + 1) % n];
        // Shoelace sum with both y values negated, since window y runs down. The corners (0, 0),
        // (0, 10), (10, 10) run counter-clockwise to the viewer and give +50.
        a += p.x * (-q.y) - q.x * (-p.y);
    }
    return 0.5f * a;
}

// The screen position of a window point (its depth dropped).
Point2 XY(const Point3& p) { return Point2(p.x, p.y); }

// Appends ct object-space points (xyz under the object transform tm) to p: their world positions and their
// screen positions. True when every point lies in front of the camera.
bool AddObjectPoints(GWPrimitive& p, const Point3* xyz, int ct, const Matrix3& tm, const ViewCamera& cam, int winW,
                     int winH)
{
    bool front = true;
    for (int i = 0; i < ct; ++i) {
        const Point3 w = xyz[i] * tm;
        Point3 s;
        // The projection stands before && so that it runs for each point. The other way round, the
        // first point behind the camera would stop the later ones from getting a screen position.
        front = cam.WorldToScreen(w, winW, winH, s) && front;
        p.world.push_back(w);
        p.screen.push_back(s);
    }
    return front;
}

// True when a filled primitive wholly in front of the camera winds clockwise on screen (back-face culled).
bool FacesAway(const GWPrimitive& p, bool front, DWORD limits)
{
    // With a vertex behind the near plane the screen positions are no true projection, so their
    // winding means nothing and the face is kept.
    if (!(limits & GW_BACKCULL) || !front)
        return false;
    std::vector<Point2> pts;
    pts.reserve(p.screen.size());
    for (const Point3& s : p.screen)
        pts.push_back(XY(s));
    // A face seen edge-on has zero area and is not culled.
    return ScreenArea(pts) < 0.0f;
}

// Fixed character metrics in pixels, from which HitTestPrimitive builds the pick box of a text: 12
// characters make a box 84 wide, from 10 above the anchor to 3 below.
constexpr float kTextCharWidth = 7.0f;
constexpr float kTextAscent = 10.0f;
constexpr float kTextDescent = 3.0f;

}  // namespace

// ---------------------------------------------------------------- markers

int MarkerHalfSize(MarkerType type)
{
    switch (type) {
    case POINT_MRKR: return 0;
    case HOLLOW_BOX_MRKR:
    case PLUS_SIGN_MRKR:
    case ASTERISK_MRKR:
    case X_MRKR:
    case CIRCLE_MRKR:
    case TRIANGLE_MRKR:
    case DIAMOND_MRKR: return 4;
    case BIG_BOX_MRKR: return 6;
    case SM_HOLLOW_BOX_MRKR:
    case SM_CIRCLE_MRKR:
    case SM_TRIANGLE_MRKR:
    case SM_DIAMOND_MRKR:
    case SM_DOT_MRKR: return 2;
    case DOT_MRKR: return 3;
    default:
        // Within the numbered series the half size grows by one pixel per step, starting at 1 for
        // BOX2_MRKR and DOT2_MRKR.
        if (type >= BOX2_MRKR && type <= BOX7_MRKR)
            return type - BOX2_MRKR + 1;
        if (type >= DOT2_MRKR && type <= DOT7_MRKR)
            return type - DOT2_MRKR + 1;
        return 2;
    }
}

// ---------------------------------------------------------------- hit regions

void MakeHitRegion(HitRegion& hr, int type, int crossing, int epsilon, const IPoint2* p)
{
    // Starting from a fresh region drops what an earlier use left behind, such as old fence
    // corners.
    hr = HitRegion();
    hr.crossing = crossing;
    hr.epsilon = std::max(epsilon, 0);
    // Without points the region is still valid: a point region at the default position.
    if (!p) {
        hr.type = POINT_RGN;
        return;
    }
    // The type decides how much of p is read: two points for a box or a circle, one for a point,
    // and a terminated list for a fence. The caller must supply that many.
    switch (type) {
    case HITTYPE_BOX:
        hr.type = RECT_RGN;
        hr.rect.left = std::min(p[0].x, p[1].x);
        hr.rect.right = std::max(p[0].x, p[1].x);
        hr.rect.top = std::min(p[0].y, p[1].y);
        hr.rect.bottom = std::max(p[0].y, p[1].y);
        break;
    case HITTYPE_CIRCLE: {
        hr.type = CIRCLE_RGN;
        hr.circle.x = p[0].x;
        hr.circle.y = p[0].y;
        const float dx = static_cast<float>(p[1].x - p[0].x), dy = static_cast<float>(p[1].y - p[0].y);
        // The second point lies on the rim. Centre (10, 10) and rim (13, 14) give a radius of 5.
        hr.circle.r = static_cast<int>(std::lround(std::sqrt(dx * dx + dy * dy)));
        break;
    }
    case HITTYPE_FENCE:
        hr.type = FENCE_RGN;
        // A negative x ends the list, and at most 1024 corners are taken. Without a terminator the
        // array must hold that many.
        for (int i = 0; i < 1024 && p[i].x >= 0; ++i)
            hr.fence.push_back(p[i]);
        break;
    default:  // HITTYPE_POINT, HITTYPE_SOLID and anything unknown
        hr.type = POINT_RGN;
        hr.pt = p[0];
        break;
    }
}

void MakeFenceHitRegion(HitRegion& hr, int crossing, const std::vector<IPoint2>& corners)
{
    hr = HitRegion();
    hr.type = FENCE_RGN;
    hr.crossing = crossing;
    // The vector carries its own length, so no terminator is needed and corners with negative x
    // are kept, unlike in MakeHitRegion.
    hr.fence = corners;
}

// ---------------------------------------------------------------- the window

GraphicsWindow::GraphicsWindow(int width, int height, ViewType type) : cam(type)
{
    setWinSize(width, height);
    resetForRedraw();
}

void GraphicsWindow::setWinSize(int width, int height)
{
    // At least one pixel each way, so that later code never has an empty window to divide by or to
    // draw into.
    winW = std::max(width, 1);
    winH = std::max(height, 1);
}

void GraphicsWindow::resetForRedraw()
{
    // Everything a draw pass may have changed goes back to its default: transform, limits,
    // colours, materials, pick state and recording. The camera and the window size stay.
    tm = Matrix3();
    rndLimits = GW_DEFAULT_LIMITS;
    colors[LINE_COLOR] = Point3(1.0f, 1.0f, 1.0f);
    colors[FILL_COLOR] = Point3(0.6f, 0.6f, 0.6f);
    colors[TEXT_COLOR] = Point3(1.0f, 1.0f, 1.0f);
    colors[CLEAR_COLOR] = Point3(0.27f, 0.27f, 0.27f);
    // One default material remains, so that index 0 exists for FillColor, FillOpacity and the
    // fallback in getMaterial.
    materials.assign(1, Material());
    hitRegion = HitRegion();
    clearHitCode();
    recording.clear();
}

void GraphicsWindow::setColor(ColorType t, float r, float g, float b)
{
    // The type indexes the colour array directly, so values outside the enum's range are ignored.
    if (t < LINE_COLOR || t > CLEAR_COLOR)
        return;
    colors[t] = Point3(r, g, b);
}

Point3 GraphicsWindow::getColor(ColorType t) const
{
    return (t < LINE_COLOR || t > CLEAR_COLOR) ? Point3() : colors[t];
}

void GraphicsWindow::setMaterial(const Material& m, int index)
{
    if (index < 0 || index > 1023)
        return;
    // The list grows to reach the index, with default materials in the gap: index 5 on a list of
    // one makes six entries. Growth can move the storage, which invalidates pointers handed out by
    // getMaterial.
    if (index >= static_cast<int>(materials.size()))
        materials.resize(index + 1);
    materials[index] = m;
}

Material* GraphicsWindow::getMaterial(int index)
{
    // An index out of range yields the first material rather than null. Null comes back only for
    // an empty list.
    if (index < 0 || index >= static_cast<int>(materials.size()))
        return materials.empty() ? nullptr : &materials[0];
    return &materials[index];
}

Point3 GraphicsWindow::FillColor() const
{
    // With GW_ILLUM set, the diffuse colour of the first material replaces the fill colour.
    // Materials at other indices are not consulted.
    if ((rndLimits & GW_ILLUM) && !materials.empty())
        return materials[0].Kd;
    return colors[FILL_COLOR];
}

float GraphicsWindow::FillOpacity() const
{
    // Opacity counts only while GW_TRANSPARENCY is set. Otherwise fills are opaque whatever the
    // material says.
    if ((rndLimits & GW_TRANSPARENCY) && !materials.empty())
        return std::clamp(materials[0].opacity, 0.0f, 1.0f);
    return 1.0f;
}

DWORD GraphicsWindow::transPoint(const Point3* in, Point3* out) const
{
    if (!in || !out)
        return GW_CLIP_BEHIND;
    const bool front = cam.WorldToScreen(*in * tm, winW, winH, *out);
    // Tested before the window bounds, because a point behind the camera can still receive
    // coordinates that fall inside the window. The output is written either way.
    if (!front)
        return GW_CLIP_BEHIND;
    // Points exactly on the window's border count as inside.
    if (out->x < 0 || out->y < 0 || out->x > winW || out->y > winH)
        return GW_CLIP_OUTSIDE;
    return GW_CLIP_NONE;
}

DWORD GraphicsWindow::wTransPoint(const Point3* in, IPoint2* out) const
{
    if (!out)
        return GW_CLIP_BEHIND;
    Point3 s;
    const DWORD clip = transPoint(in, &s);
    // Points close to the near plane can project extremely far out. The clamp keeps the rounded
    // value within the range of an int.
    out->x = static_cast<int>(std::lround(std::clamp(s.x, -1e8f, 1e8f)));
    out->y = static_cast<int>(std::lround(std::clamp(s.y, -1e8f, 1e8f)));
    return clip;
}

void GraphicsWindow::setHitRegion(const HitRegion* rgn)
{
    // The region is copied, so the caller's object need not outlive the call. Null restores the
    // default region.
    hitRegion = rgn ? *rgn : HitRegion();
}

// ---------------------------------------------------------------- primitives

void GraphicsWindow::Emit(GWPrimitive&& p)
{
    // The limits are stored with each primitive, so a later change of state does not alter what is
    // already recorded.
    p.limits = rndLimits;
    // The same drawing calls serve both modes. In pick mode a primitive is tested at once and then
    // dropped, so picking adds nothing to the recording.
    if (InPickMode())
        HitTestPrimitive(p);
    else
        recording.push_back(std::move(p));
}

void GraphicsWindow::polyline(int ct, const Point3* xyz, const Point3* rgb, int closed, const int*)
{
    if (ct <= 0 || !xyz)
        return;
    GWPrimitive p;
    p.kind = GWPrimKind::Polyline;
    p.closed = closed != 0;
    p.color = colors[LINE_COLOR];
    p.world.reserve(ct);
    p.screen.reserve(ct);
    // The result is not needed: lines are clipped edge by edge later, so a point behind the camera
    // does not reject the whole polyline.
    AddObjectPoints(p, xyz, ct, tm, cam, winW, winH);
    // Per-vertex colours are optional, but when given there must be ct of them.
    if (rgb)
        p.colors.assign(rgb, rgb + ct);
    Emit(std::move(p));
}

void GraphicsWindow::segment(const Point3* xyz, int vis)
{
    // A hidden edge is neither recorded nor pickable.
    if (vis)
        polyline(2, xyz, nullptr, FALSE, nullptr);
}

void GraphicsWindow::polygon(int ct, const Point3* xyz, const Point3* rgb, const Point3*)
{
    if (ct < 3 || !xyz)
        return;
    GWPrimitive p;
    p.kind = GWPrimKind::Polygon;
    p.closed = true;
    p.color = FillColor();
    p.opacity = FillOpacity();
    const bool front = AddObjectPoints(p, xyz, ct, tm, cam, winW, winH);
    // Needs the screen positions filled in just above. Returning before Emit makes a culled face
    // invisible to picking as well as to drawing.
    if (FacesAway(p, front, rndLimits))
        return;
    if (rgb)
        p.colors.assign(rgb, rgb + ct);
    Emit(std::move(p));
}

void GraphicsWindow::triangle(const Point3* xyz, const Point3* rgb)
{
    if (!xyz)
        return;
    GWPrimitive p;
    p.kind = GWPrimKind::Triangle;
    p.closed = true;
    p.color = FillColor();
    p.opacity = FillOpacity();
    // Exactly three points are read, and rgb must likewise hold three when it is not null.
    const bool front = AddObjectPoints(p, xyz, 3, tm, cam, winW, winH);
    if (FacesAway(p, front, rndLimits))
        return;
    if (rgb)
        p.colors.assign(rgb, rgb + 3);
    Emit(std::move(p));
}

void GraphicsWindow::marker(const Point3* xyz, MarkerType type)
{
    if (!xyz)
        return;
    GWPrimitive p;
    p.kind = GWPrimKind::Marker;
    p.marker = type;
    p.color = colors[LINE_COLOR];
    // Only the anchor is transformed. The marker's size is in pixels and does not follow the
    // object's scale.
    AddObjectPoints(p, xyz, 1, tm, cam, winW, winH);
    Emit(std::move(p));
}

void GraphicsWindow::text(const Point3* xyz, const MCHAR* str)
{
    if (!xyz || !str)
        return;
    GWPrimitive p;
    p.kind = GWPrimKind::Text;
    p.text = str;
    p.color = colors[TEXT_COLOR];
    AddObjectPoints(p, xyz, 1, tm, cam, winW, winH);
    Emit(std::move(p));
}

void GraphicsWindow::wPolyline(int ct, const Point3* xyz, const Point3* rgb, int closed, const int*)
{
    if (ct <= 0 || !xyz)
        return;
    GWPrimitive p;
    p.kind = GWPrimKind::Polyline;
    // Window primitives carry screen positions only. World stays empty, so neither tm nor the
    // camera affects them, and getRecordedBounds does not see them.
    p.window = true;
    p.closed = closed != 0;
    p.color = colors[LINE_COLOR];
    p.screen.assign(xyz, xyz + ct);
    if (rgb)
        p.colors.assign(rgb, rgb + ct);
    Emit(std::move(p));
}

void GraphicsWindow::wMarker(const Point3* xyz, MarkerType type)
{
    if (!xyz)
        return;
    GWPrimitive p;
    p.kind = GWPrimKind::Marker;
    p.window = true;
    p.marker = type;
    p.color = colors[LINE_COLOR];
    // The point is taken as window pixels, with no projection and no clipping test.
    p.screen.push_back(*xyz);
    Emit(std::move(p));
}

void GraphicsWindow::wText(const Point3* xyz, const MCHAR* str)
{
    if (!xyz || !str)
        return;
    GWPrimitive p;
    p.kind = GWPrimKind::Text;
    p.window = true;
    p.text = str;
    p.color = colors[TEXT_COLOR];
    p.screen.push_back(*xyz);
    Emit(std::move(p));
}

// ---------------------------------------------------------------- hit testing

void GraphicsWindow::HitTestPrimitive(const GWPrimitive& p)
{
    Shape shape;
    // Window primitives have no world points, so the vertex count comes from whichever list holds
    // their geometry.
    const std::size_t n = p.window ? p.screen.size() : p.world.size();
    if (n == 0)
        return;

    // The screen point of vertex i, and whether it lies in front of the camera.
    auto vertex = [&](std::size_t i, Point2& out) {
        if (p.window) {
            out = XY(p.screen[i]);
            return true;
        }
        Point3 s;
        const bool ok = cam.WorldToScreen(p.world[i], winW, winH, s);
        out = XY(s);
        return ok;
    };
    auto edge = [&](std::size_t i, std::size_t j) {
        Point2 a, b;
        if (p.window) {
            shape.segments.emplace_back(XY(p.screen[i]), XY(p.screen[j]));
            return;
        }
        // Adds only the part in front of the near plane, or nothing when the whole edge lies
        // behind it.
        if (cam.ProjectSegment(p.world[i], p.world[j], winW, winH, a, b))
            shape.segments.emplace_back(a, b);
        Point2 dummy;
        // ProjectSegment does not tell whether it shortened the edge, so both ends are checked
        // again. A clipped edge must stop a window selection from treating the shape as enclosed.
        if (!vertex(i, dummy) || !vertex(j, dummy))
            shape.complete = false;
    };

    switch (p.kind) {
    case GWPrimKind::Polyline:
        // A single vertex has no edges, so it is tested like a marker.
        if (n == 1) {
            Point2 s;
            if (vertex(0, s))
                shape.points.push_back(s);
            else
                shape.complete = false;
            break;
        }
        for (std::size_t i = 0; i + 1 < n; ++i)
            edge(i, i + 1);
        // With two points the closing edge would only retrace the first one.
        if (p.closed && n > 2)
            edge(n - 1, 0);
        break;
    case GWPrimKind::Polygon:
    case GWPrimKind::Triangle: {
        std::vector<Point2> pts(n);
        bool allFront = true;
        for (std::size_t i = 0; i < n; ++i)
            allFront = vertex(i, pts[i]) && allFront;
        // A fill is built only from true projections. If a corner is behind the camera, the
        // clipped outline is used instead, and then the interior does not hit.
        if (allFront) {
            shape.fill = pts;
        } else {
            for (std::size_t i = 0; i < n; ++i)
                edge(i, (i + 1) % n);
        }
        break;
    }
    case GWPrimKind::Marker: {
        Point2 s;
        if (!vertex(0, s))
            return;
        // A marker is picked by its anchor, whatever its drawn size. The reach comes from the
        // region's radius.
        shape.points.push_back(s);
        break;
    }
    case GWPrimKind::Text: {
        Point2 s;
        if (!vertex(0, s))
            return;
        // The box extends to the right of the anchor, and its width is estimated from the
        // character count rather than measured. As a fill, it hits between the letters too.
        const float w = kTextCharWidth * static_cast<float>(p.text.size());
        shape.fill = {{s.x, s.y - kTextAscent}, {s.x + w, s.y - kTextAscent}, {s.x + w, s.y + kTextDescent},
                      {s.x, s.y + kTextDescent}};
        break;
    }
    }

    const Region rg(hitRegion);
    DWORD dist = 0;
    if (rg.type == POINT_RGN) {
        const float d = PointRegionDistance(rg, shape);
        if (d < 0.0f)
            return;
        // Fractions are cut off, so a distance of 3.7 pixels is reported as 3. Area regions have
        // no distance and leave 0.
        dist = static_cast<DWORD>(d);
    } else if (!AreaRegionHit(rg, shape)) {
        return;
    }
    hitCode = TRUE;
    // The result builds up over all primitives tested since the last clearHitCode, so the nearest
    // one decides the distance, whatever the drawing order.
    hitDistance = std::min(hitDistance, dist);
}

Box3 GraphicsWindow::getRecordedBounds() const
{
    // Holds world points only. With nothing recorded, the box is returned as constructed.
    Box3 box;
    for (const GWPrimitive& p : recording)
        for (const Point3& w : p.world)
            box += w;
    return box;
}

// ---------------------------------------------------------------- pixels

int GraphicsWindow::getDIBSize() const
{
    // Four bytes per pixel, multiplied in 64 bits because an int could overflow: 800 by 600 gives
    // 1,920,000, while 30000 by 30000 would need 3.6 billion and reports 0.
    const long long bytes = 4LL * winW * winH;
    return bytes > std::numeric_limits<int>::max() ? 0 : static_cast<int>(bytes);
}

QImage GraphicsWindow::getDIB() const
{
    // A size of 0 means that the image would be too large, so a null image is returned before
    // anything is rendered.
    if (getDIBSize() == 0)
        return QImage();
    return RenderRecording(*this, cam).convertToFormat(QImage::Format_ARGB32);
}
