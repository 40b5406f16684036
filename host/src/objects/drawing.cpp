// Drawing services of the objects: pick passes, pivot snapping and hit flags.
#include "objects_internal.h"

#include <cmath>

namespace OrvaneSDK {

// Runs hit tests by drawing in pick mode, and offers pivot snapping and selection filtering beside
// it. A pick pass switches the window's render limits and hit region and clears the hit code;
// primitives drawn during its life set that code, and its destructor puts the saved limits back.
// For a non-crossing box, circle or fence, the drawer judges each primitive separately, so the
// result must come from its Hit().
PickPass::PickPass(GraphicsWindow& gw, int type, int crossing, IPoint2* p)
    : gw(gw), saved(gw.getRndLimits()),
      windowMode(!crossing && (type == HITTYPE_BOX || type == HITTYPE_CIRCLE || type == HITTYPE_FENCE))
{
    HitRegion hr;
    MakeHitRegion(hr, type, crossing, 4, p);
    gw.setRndLimits((saved | GW_PICK) & ~GW_ILLUM);
    gw.setHitRegion(&hr);
    gw.clearHitCode();
}

PickPass::~PickPass() { gw.setRndLimits(saved); }

void PrimitiveDrawer::Polyline(int n, const Point3* pts, bool closed)
{
    // Clearing before each primitive keeps an earlier hit from hiding a later miss.
    if (pass && pass->WindowMode())
        gw.clearHitCode();
    gw.polyline(n, pts, nullptr, closed ? TRUE : FALSE, nullptr);
    After();
}

void PrimitiveDrawer::Marker(const Point3& p, MarkerType type)
{
    if (pass && pass->WindowMode())
        gw.clearHitCode();
    gw.marker(&p, type);
    After();
}

void PrimitiveDrawer::After()
{
    if (!pass || !pass->WindowMode())
        return;
    if (gw.checkHitCode())
        any = true;
    else
        allInside = false;
}

bool PrimitiveDrawer::Hit() const
{
    // With two primitives hit and one missed, any is true but allInside is false, so the object is
    // not picked; drawing nothing also gives false.
    if (pass && pass->WindowMode())
        return any && allInside;
    return gw.checkHitCode() != FALSE;
}

void SnapToPivot(TimeValue t, INode* inode, SnapInfo* snap, IPoint2* p, ViewExp* vpt)
{
    if (!snap || !p || !vpt || !vpt->IsAlive() || snap->vertPriority <= 0)
        return;
    GraphicsWindow* gw = vpt->getGW();
    const Matrix3 tm = NodeObjectTM(inode, t);
    gw->setTransform(Matrix3());
    const Point3 pivot = tm.GetTrans();
    Point3 screen;
    if (gw->transPoint(&pivot, &screen) & GW_CLIP_BEHIND)
        return;
    const float dx = screen.x - static_cast<float>(p->x);
    const float dy = screen.y - static_cast<float>(p->y);
    // The distance is truncated: offsets of 3 and 4 pixels give 5, and 5.9 also counts as 5
    // against the strength.
    const int dist = static_cast<int>(std::sqrt(dx * dx + dy * dy));
    if (dist > snap->strength)
        return;
    // A better (smaller) priority always wins; an equal one only when nearer.
    if (snap->vertPriority < snap->priority || (snap->vertPriority == snap->priority && dist < snap->bestDist)) {
        snap->priority = snap->vertPriority;
        snap->bestDist = dist;
        snap->bestWorld = pivot;
        snap->bestScreen = IPoint2(static_cast<int>(std::lround(screen.x)), static_cast<int>(std::lround(screen.y)));
    }
}

// With both flags set, no node passes.
bool NodePassesHitFlags(INode* inode, int flags)
{
    if (!(flags & (HIT_SELONLY | HIT_UNSELONLY)))
        return true;
    const bool selected = NodeIsSelected(inode);
    if ((flags & HIT_SELONLY) && !selected)
        return false;
    if ((flags & HIT_UNSELONLY) && selected)
        return false;
    return true;
}

}  // namespace OrvaneSDK
