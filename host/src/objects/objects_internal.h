// What the object sources share: pick passes, pivot snapping and hit-flag tests.
#pragma once

#include <orvane/object.h>

namespace OrvaneSDK {

// Puts a graphics window in pick mode with the region of a hit test (4 pixels for points) and a clear hit code
// for the lifetime of the pass; the render limits are put back at the end.
class PickPass {
public:
    PickPass(GraphicsWindow& gw, int type, int crossing, IPoint2* p);
    ~PickPass();
    PickPass(const PickPass&) = delete;
    PickPass& operator=(const PickPass&) = delete;
    // True for a window region: the object must lie wholly inside.
    bool WindowMode() const { return windowMode; }

private:
    GraphicsWindow& gw;
    DWORD saved;
    bool windowMode;
};

// Where the objects draw their primitives: the window in draw mode, or the window of a pick pass. A window region
// (box, circle or fence without crossing) hits an object only when every primitive of it lies inside, so in that
// case each primitive is tested on its own.
class PrimitiveDrawer {
public:
    explicit PrimitiveDrawer(GraphicsWindow& gw) : gw(gw) {}
    PrimitiveDrawer(GraphicsWindow& gw, PickPass& pass) : gw(gw), pass(&pass) {}

    void Polyline(int n, const Point3* pts, bool closed);
    void Line(const Point3& a, const Point3& b)
    {
        const Point3 seg[2] = {a, b};
        Polyline(2, seg, false);
    }
    void Marker(const Point3& p, MarkerType type);
    // Whether the pass hit (in pick mode).
    bool Hit() const;

private:
    void After();
    GraphicsWindow& gw;
    PickPass* pass = nullptr;
    bool any = false;
    bool allInside = true;
};

// Offers the node's pivot to the snap search when it lies within the snap strength of p.
void SnapToPivot(TimeValue t, INode* inode, SnapInfo* snap, IPoint2* p, ViewExp* vpt);

// Whether the node is selected (false without a node).
bool NodeIsSelected(INode* inode);

// False when the hit flags exclude the node (HIT_SELONLY on an unselected node, HIT_UNSELONLY on a selected one).
bool NodePassesHitFlags(INode* inode, int flags);

}  // namespace OrvaneSDK
