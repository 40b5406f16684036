// Viewports: camera access, the construction plane, snapping and the hit lists.
#include <orvane/modes.h>
#include <orvane/viewport.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

// The live viewports, so that a window handle can be turned back into its viewport.
std::set<const ViewExp*>& LiveViewports()
{
    // Holds plain pointers without owning them: the constructor adds a viewport and the destructor
    // removes it. As a function-local static, the set is created on first use, before the first
    // viewport is inserted.
    static std::set<const ViewExp*> live;
    return live;
}

}  // namespace

// ---------------------------------------------------------------- hit logs

void HitLog::LogHit(INode* node, ModContext* mc, DWORD dist, ULONG info, HitData* data)
{
    // Appends at the tail, so the list keeps the order of logging. The log owns the record until
    // Clear deletes it.
    auto* rec = new HitRecord(node, mc, dist, info, data);
    if (last)
        last->next = rec;
    else
        first = rec;
    last = rec;
    ++count;
}

void HitLog::Clear()
{
    HitRecord* r = first;
    while (r) {
        // The link must be read before the record holding it is deleted.
        HitRecord* next = r->next;
        delete r;
        r = next;
    }
    first = last = nullptr;
    count = 0;
}

HitRecord* HitLog::ClosestHit() const
{
    HitRecord* best = first;
    // The strict comparison lets the earliest record win a tie: distances 7, 3, 3 give the second.
    // An empty log returns null.
    for (HitRecord* r = first; r; r = r->next)
        if (r->distance < best->distance)
            best = r;
    return best;
}

// ---------------------------------------------------------------- the viewport

ViewExp::ViewExp(ViewType type, int width, int height) : gw(width, height, type)
{
    cplane = gw.camera().ConstructionTM();
    LiveViewports().insert(this);
}

ViewExp::~ViewExp()
{
    LiveViewports().erase(this);
}

ViewExp* ViewExp::FromHWnd(HWND hwnd)
{
    auto* v = static_cast<ViewExp*>(hwnd);
    // The handle is the viewport's own address. It is looked up in the set without being
    // dereferenced, so a handle to a destroyed viewport that is no longer listed gives null.
    return LiveViewports().count(v) ? v : nullptr;
}

void ViewExp::SetViewType(ViewType type)
{
    // The whole camera is replaced, so its earlier settings are lost and the construction plane
    // has to be taken again from the new one.
    gw.camera() = ViewCamera(type);
    cplane = gw.camera().ConstructionTM();
}

void ViewExp::MapScreenToWorldRay(float sx, float sy, Point3& origin, Point3& dir) const
{
    gw.camera().ScreenRay(sx, sy, gw.getWinSizeX(), gw.getWinSizeY(), origin, dir);
}

Point3 ViewExp::MapScreenToView(const IPoint2& sp, float depth) const
{
    Point3 origin, dir;
    MapScreenToWorldRay(static_cast<float>(sp.x), static_cast<float>(sp.y), origin, dir);
    const ViewCamera& cam = gw.camera();
    const Point3 o = cam.WorldToView(origin);
    const Point3 d = VectorTransform(dir, cam.AffineTM());
    // In a parallel view, depth does not move the point sideways, so x and y come straight from
    // the ray's origin.
    if (!cam.IsPersp())
        return Point3(o.x, o.y, -depth);
    // Along the ray to the given depth (view z = -depth).
    const float t = (std::fabs(d.z) > 1e-12f) ? (-depth - o.z) / d.z : 0.0f;
    // With the origin at view z = 0, d.z = -0.5 and depth 10, t is -10 / -0.5 = 20, which lands at
    // z = -10.
    return o + d * t;
}

namespace {

// Where the ray meets the plane (plane to world), in plane coordinates with z = 0.
Point3 RayOnPlane(const Point3& origin, const Point3& dir, const Matrix3& plane)
{
    const Matrix3 inv = Inverse(plane);
    const Point3 o = origin * inv;
    const Point3 d = VectorTransform(dir, inv);
    // In plane space the plane is z = 0, so t = -o.z / d.z. From (0, 0, 10) along (1, 0, -2), t is
    // 5 and the result is (5, 0, 0).
    if (std::fabs(d.z) > 1e-9f) {
        const float t = -o.z / d.z;
        return Point3(o.x + d.x * t, o.y + d.y * t, 0.0f);
    }
    // Looking along the plane: take the point of the ray nearest the plane's origin, dropped onto the plane.
    const Point3 foot = o + d * (-(o % d));
    return Point3(foot.x, foot.y, 0.0f);
}

}  // namespace

Point3 ViewExp::GetPointOnCP(const IPoint2& ps) const
{
    Point3 origin, dir;
    MapScreenToWorldRay(static_cast<float>(ps.x), static_cast<float>(ps.y), origin, dir);
    return RayOnPlane(origin, dir, cplane);
}

void ViewExp::SetSnap(bool on, float spacing, int strength)
{
    snapOn = on;
    // A zero, negative or non-finite spacing keeps the previous one, because SnapPoint divides by
    // it.
    if (std::isfinite(spacing) && spacing > 0.0f)
        gridSpacing = spacing;
    snapStrength = std::max(strength, 0);
}

void ViewExp::SetCursorWorldHint(const IPoint2& m, const Point3& world)
{
    hintSet = true;
    hintScreen = m;
    hintWorld = world;
}

// Finds the point under a pixel in plane coordinates, trying the object snap hook first, then the
// cursor hint, then the ray through the pixel. The out pixel is where the chosen point projects,
// so it can differ from the one passed in.
Point3 ViewExp::SnapPoint(const IPoint2& in, IPoint2& out, const Matrix3* plane2d, DWORD flags)
{
    const Matrix3 plane = plane2d ? *plane2d : cplane;
    const Matrix3 toPlane = Inverse(plane);
    Point3 result;
    bool objectSnap = false;

    if (snapOn && snapHook) {
        SnapInfo snap;
        snap.flags = flags;
        snap.strength = snapStrength;
        snap.plane = plane;
        snap.snapType = (flags & SNAP_IN_3D) ? SNAP_3D : SNAP_2D;
        snapHook(*this, snap, in);
        if (snap.Found()) {
            result = snap.bestWorld * toPlane;
            if (flags & SNAP_IN_PLANE)
                result.z = 0.0f;
            objectSnap = true;
        }
    }
    if (!objectSnap) {
        // The hint counts only for the exact pixel it was set with. It avoids the error of going
        // from a world point to a whole pixel and back.
        if (hintSet && hintScreen == in) {
            result = hintWorld * toPlane;
            result.z = 0.0f;
        } else {
            Point3 origin, dir;
            MapScreenToWorldRay(static_cast<float>(in.x), static_cast<float>(in.y), origin, dir);
            result = RayOnPlane(origin, dir, plane);
        }
        // Grid rounding applies to hinted points too, but not to object snaps: with spacing 10, x
        // = 37.4 becomes 40.
        if (snapOn) {
            result.x = std::round(result.x / gridSpacing) * gridSpacing;
            result.y = std::round(result.y / gridSpacing) * gridSpacing;
        }
    }
    Point3 s;
    gw.camera().WorldToScreen(result * plane, gw.getWinSizeX(), gw.getWinSizeY(), s);
    out = IPoint2(static_cast<int>(std::lround(std::clamp(s.x, -1e8f, 1e8f))),
                  static_cast<int>(std::lround(std::clamp(s.y, -1e8f, 1e8f))));
    return result;
}

void ViewExp::SnapPreview(const IPoint2& in, IPoint2& out, const Matrix3* plane2d, DWORD flags)
{
    SnapPoint(in, out, plane2d, flags);
    snapPreview = out;
}

INode* ViewExp::GetHit(int i) const
{
    int k = 0;
    for (HitRecord* r = nodeHits.First(); r; r = r->Next(), ++k)
        if (k == i)
            return r->nodeRef;
    // Reached when the index is negative or past the last hit.
    return nullptr;
}

INode* ViewExp::GetClosestHit() const
{
    HitRecord* r = nodeHits.ClosestHit();
    return r ? r->nodeRef : nullptr;
}

DWORD ViewExp::GetClosestHitDistance() const
{
    HitRecord* r = nodeHits.ClosestHit();
    return r ? r->distance : GW_NO_HIT_DISTANCE;
}

INode* ViewExp::PickNode(const IPoint2& m, PickNodeCallback* filter, int flags)
{
    // Cleared before the early return, so a pick that cannot run leaves no hits from the previous
    // one.
    nodeHits.Clear();
    if (!nodeHitTester || !alive)
        return nullptr;
    const IPoint2 p[2] = {m, m};
    nodeHitTester(*this, HITTYPE_POINT, FALSE, flags, p);
    if (filter) {
        // Survivors are copied out first because Clear deletes the records. The rebuilt ones carry
        // just the node and distance; the modifier context, info and hit data are dropped.
        std::vector<std::pair<INode*, DWORD>> kept;
        for (HitRecord* r = nodeHits.First(); r; r = r->Next())
            if (filter->Filter(r->nodeRef))
                kept.emplace_back(r->nodeRef, r->distance);
        nodeHits.Clear();
        for (const auto& k : kept)
            nodeHits.LogHit(k.first, nullptr, k.second, 0);
    }
    return GetClosestHit();
}
