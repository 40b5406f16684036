/*
 * Lets the host edit Euler tracks that sit inside another rotation frame, by showing it one shared
 * rotation list. A request first passes the gate on coordinate system, pivot mode and a flag. The
 * search then walks from the given controller down to an Euler controller, folding the rotation
 * found on the way into a matrix. The result is written into the shared list's frame item and
 * three forwarding tracks. Because that list is a single static structure, each successful request
 * overwrites what the previous one showed.
 */
#include "gimbalproxy.h"

#include "controllers/dummyfloat.h"
#include "controllers/dummyrotation.h"

#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/stdctrl.h>

namespace {

// 1 from load; 0 only while GetRotationControllerNoProxy runs.
unsigned char proxyAllowed = 1;

// The shared proxy. The structure is made once and never freed (the keep-alive is never released): the host holds
// no reference to it beyond one request.
struct Proxy {
    Control* list = nullptr;
    DummyRotation* parent = nullptr;
    Control* euler = nullptr;
    DummyFloat* axes[3] = {nullptr, nullptr, nullptr};
    IEulerControl* eulerControl = nullptr;
    OrvaneSDK::KeepAliveRef* keep = nullptr;
};

Proxy& TheProxy()
{
    static Proxy proxy;
    return proxy;
}

// Returns null both when the host creates nothing and when the instance is not a Control; in the
// latter case the instance is deleted here.
Control* NewController(SClass_ID sclass, Class_ID cid)
{
    Interface* ip = GetCOREInterface();
    Animatable* a = ip ? ip->CreateInstance(sclass, cid) : nullptr;
    auto* c = dynamic_cast<Control*>(a);
    if (!c && a)
        a->DeleteThis();
    return c;
}

// Creates the proxy on the first request. False when the host cannot make its list or Euler controller.
bool EnsureProxy()
{
    Proxy& p = TheProxy();
    if (p.list)
        return true;
    // The shared structure outlives any single user operation, so its construction must leave no
    // undo record that could take it apart.
    OrvaneSDK::HoldSuspend noUndo;
    Control* list = NewController(CTRL_ROTATION_CLASS_ID, ROTLIST_CONTROL_CLASS_ID);
    Control* euler = NewController(CTRL_ROTATION_CLASS_ID, EULER_XYZ_CLASS_ID);
    IListControl* li = GetIListControlInterface(list);
    IEulerControl* ei = GetEulerControlInterface(euler);
    if (!list || !euler || !li || !ei) {
        if (list)
            list->DeleteThis();
        if (euler)
            euler->DeleteThis();
        return false;
    }
    // Taken before the items are assigned, so the list is already held while it is being filled.
    auto* keep = new OrvaneSDK::KeepAliveRef(list);
    auto* parent = new DummyRotation;
    DummyFloat* axes[3] = {new DummyFloat, new DummyFloat, new DummyFloat};
    for (int i = 0; i < 3; ++i)
        euler->AssignController(axes[i], i);
    list->AssignController(parent, 0);
    list->AssignController(euler, 1);
    li->SetName(0, L"Parent Rot");
    li->SetName(1, L"Euler Rot");
    li->SetActive(1);
    // A non-null list is what EnsureProxy tests for "already built", so it is stored only after
    // every step has succeeded; a failed attempt is tried again on the next request.
    p.list = list;
    p.parent = parent;
    p.euler = euler;
    for (int i = 0; i < 3; ++i)
        p.axes[i] = axes[i];
    p.eulerControl = ei;
    p.keep = keep;
    return true;
}

// A track of the proxy stands for the track it forwards to.
Control* Unwrap(Control* c)
{
    // If the search reaches the proxy's own Euler controller, its tracks are DummyFloats. Without
    // this step GetGimbalRotationProxy could make such a track wrap itself. Other controllers, and
    // null, pass through unchanged.
    if (auto* d = dynamic_cast<DummyFloat*>(c))
        return d->Wrapped();
    return c;
}

}  // namespace

bool IsGimbalProxyRequested()
{
    if (!proxyAllowed)
        return false;
    Interface* ip = GetCOREInterface();
    if (!ip || ip->GetRefCoordSys() != COORDS_GIMBAL)
        return false;
    Interface7* ip7 = GetCOREInterface7();
    // A host without Interface7 cannot report a pivot mode, so the coordinate system alone
    // decides.
    return !ip7 || ip7->GetPivotMode() != 1;
}

Control* GetRotationControllerNoProxy(Control* transformController)
{
    if (!transformController)
        return nullptr;
    // With the flag at 0, IsGimbalProxyRequested answers false, so a controller that consults it
    // returns its inner rotation controller. The catch below makes sure the flag goes back to 1
    // after a throw too.
    proxyAllowed = 0;
    Control* result = nullptr;
    try {
        result = transformController->GetRotationController();
    } catch (...) {
        result = nullptr;
    }
    proxyAllowed = 1;
    return result;
}

// On false, parentTM may already contain folded rotation, so a caller that still needs its frame
// must pass a copy. The tracks are written only when an Euler controller is found.
bool FindEulerTracks(Control* ctrl, Matrix3& parentTM, Control*& x, Control*& y, Control*& z, float angles[3],
                     int& order, TimeValue t)
{
    // The layers and lists nest only as deep as a rig builds them; the bound keeps a controller that contains itself
    // through a layer service from recursing without end.
    for (int depth = 0; ctrl && depth < 64; ++depth) {
        if (IEulerControl* ec = GetEulerControlInterface(ctrl)) {
            order = ec->GetOrder();
            x = Unwrap(ctrl->GetXController());
            y = Unwrap(ctrl->GetYController());
            z = Unwrap(ctrl->GetZController());
            return true;
        }
        if (Veltrik::LayerServices::IsRotationLayerControl(ctrl)) {
            using namespace Veltrik::LayerServices;
            const int a = GetActiveLayer(ctrl);
            if (GetEulerBlending(ctrl)) {
                Interval valid = FOREVER;
                // Layers below the active one go into angles rather than parentTM: with active
                // layer 2, layers 0 and 1 are blended. The order comes from this blend, so the
                // active layer's own order lands in scratch and is dropped.
                BlendEulerAngles(ctrl, t, angles[0], angles[1], angles[2], order, valid, 0, a);
                Control* layer = GetLayerControl(ctrl, a);
                int scratch = 0;
                return FindEulerTracks(layer, parentTM, x, y, z, angles, scratch, t);
            }
            // An override layer (type 1) hides the layers beneath it, so only for other types are
            // layers 0 to a-1 folded into the frame.
            if (HasLayerSet(ctrl) && GetLayerType(ctrl, a) != 1) {
                Interval valid = FOREVER;
                EvaluateLayerRange(ctrl, t, &parentTM, valid, CTRL_RELATIVE, 0, a);
            }
            ctrl = GetLayerControl(ctrl, a);
            continue;
        }
        if (ctrl->SuperClassID() == CTRL_ROTATION_CLASS_ID && ctrl->ClassID() == ROTLIST_CONTROL_CLASS_ID) {
            IListControl* list = GetIListControlInterface(ctrl);
            if (!list)
                return false;
            const int a = list->GetActive();
            // Items before the active one form part of its frame: with item 2 active, items 0 and
            // 1 are applied to parentTM in turn and the search continues in item 2. Later items
            // are ignored.
            for (int i = 0; i < a; ++i)
                if (Control* item = list->GetSubCtrl(i)) {
                    Interval valid = FOREVER;
                    item->GetValue(t, &parentTM, valid, CTRL_RELATIVE);
                }
            ctrl = list->GetSubCtrl(a);
            continue;
        }
        return false;
    }
    return false;
}

Control* GetGimbalRotationProxy(Matrix3 parentTM, Control* ctrl, bool relative, TimeValue t)
{
    if (!EnsureProxy())
        return ctrl;
    Control* x = nullptr;
    Control* y = nullptr;
    Control* z = nullptr;
    float angles[3] = {0.0f, 0.0f, 0.0f};
    int order = 0;
    // Runs before the proxy is touched, so a failed search leaves its previous contents intact.
    // The matrix is this function's own copy and now includes everything folded in above the
    // tracks.
    if (!FindEulerTracks(ctrl, parentTM, x, y, z, angles, order, t))
        return ctrl;
    Proxy& p = TheProxy();
    p.parent->relative = relative;
    p.parent->rotation = Quat(parentTM);
    Control* tracks[3] = {x, y, z};
    for (int i = 0; i < 3; ++i) {
        p.axes[i]->SetWrapped(tracks[i]);
        p.axes[i]->offset = angles[i];
    }
    // An order outside 0 to 8 is not passed on, and an equal one causes no needless change. The
    // undo suspension keeps this adjustment of the shared controller out of the user's undo steps.
    if (order >= 0 && order <= 8 && p.eulerControl->GetOrder() != order) {
        OrvaneSDK::HoldSuspend noUndo;
        p.eulerControl->SetOrder(order);
    }
    return p.list;
}

namespace Veltrik::GimbalProxy {

// These accessors only read the structure and never build it.
Control* ProxyList() { return TheProxy().list; }
DummyRotation* ParentItem() { return TheProxy().parent; }
Control* EulerItem() { return TheProxy().euler; }
DummyFloat* AxisItem(int axis) { return axis >= 0 && axis < 3 ? TheProxy().axes[axis] : nullptr; }
int ProxyAllowed() { return proxyAllowed; }

}  // namespace Veltrik::GimbalProxy
