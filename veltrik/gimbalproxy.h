// The gimbal rotation proxy.
//
// While the host's reference coordinate system is Gimbal it asks a node's transform controller for its rotation
// controller and works on that controller's Euler tracks. The plug-in's transform controllers (the rig transform,
// the parent, root and rotation-space constraints, the joint controls of the chains) apply their rotation inside a
// frame of their own, so instead of the real rotation controller they hand the host one shared rotation list: item
// 0 ("Parent Rot", a DummyRotation) carries the frame's rotation, item 1 ("Euler Rot", a host Euler XYZ) has three
// DummyFloat tracks that forward to the real Euler tracks. Every request refills the shared proxy, so it describes
// the last controller that returned it.
//
// Contract of a transform controller's GetRotationController: when IsGimbalProxyRequested() is false, answer the
// inner rotation controller; otherwise answer GetGimbalRotationProxy(the frame the inner rotation is applied in
// at the current time, the inner rotation controller, relative flag, current time). Code that needs the real
// rotation controller whatever the coordinate system calls GetRotationControllerNoProxy.
#pragma once

#include <orvane/control.h>

class DummyFloat;
class DummyRotation;

// True when the proxy is allowed (not inside GetRotationControllerNoProxy), the host's reference coordinate system
// is Gimbal and its pivot mode is not "affect pivot only" (1).
bool IsGimbalProxyRequested();

// The proxy filled for rotationController applied in parentTM (relative: on top of the incoming value, as the rig
// transform does), or rotationController itself when it has no Euler tracks the proxy can show (null for null).
Control* GetGimbalRotationProxy(Matrix3 parentTM, Control* rotationController, bool relative, TimeValue t);

// The transform controller's real rotation controller whatever the coordinate system (null for null, and when the
// call throws).
Control* GetRotationControllerNoProxy(Control* transformController);

// Finds the Euler tracks under controller: an Euler controller's X, Y, Z tracks (a track of the proxy itself is
// replaced by the track it forwards to), through the active layer of a rotation layer controller and the active
// item of a rotation list; what lies above them is folded into parentTM (and, with Euler blending of layers, into
// angles). False when there are none.
bool FindEulerTracks(Control* controller, Matrix3& parentTM, Control*& x, Control*& y, Control*& z, float angles[3],
                     int& order, TimeValue t);

namespace Veltrik::GimbalProxy {
// The shared proxy and its items, created on first use and kept until the library unloads (null before).
Control* ProxyList();
DummyRotation* ParentItem();
Control* EulerItem();
DummyFloat* AxisItem(int axis);
// The proxy-allowed flag (1 except inside GetRotationControllerNoProxy).
int ProxyAllowed();
}  // namespace Veltrik::GimbalProxy

// ---------------------------------------------------------------- services of the animation layers
// What the gimbal path asks of the animation layers. Weak stand-ins answer as if no layer set existed; the
// animation layers replace them with strong definitions.
namespace Veltrik::LayerServices {
// The class id of the rotation layer controller (superclass CTRL_ROTATION_CLASS_ID).
inline constexpr Class_ID kRotationLayersClassID(0x45596D56, 0x1E847B72);
bool IsRotationLayerControl(Control* c);
// The layer controller's IAnimationLayers: Euler blending on, the active layer (clamped to the count), the
// controller of a layer (null out of range).
bool GetEulerBlending(Control* layerControl);
int GetActiveLayer(Control* layerControl);
Control* GetLayerControl(Control* layerControl, int index);
// True when the layer controller belongs to a layer set.
bool HasLayerSet(Control* layerControl);
// 0 adjustment, 1 override (layer 0 and indices out of range: 1).
int GetLayerType(Control* layerControl, int index);
// The Euler angles (radians) blended over layers first .. end-1 and the base layer's order; 0 when none.
void BlendEulerAngles(Control* layerControl, TimeValue t, float& x, float& y, float& z, int& order, Interval& valid,
                      int first, int end);
// The layer controller's evaluation of layers first .. end-1: relative applies their rotation to val
// (pre-multiplied), absolute writes the blended quaternion into it.
void EvaluateLayerRange(Control* layerControl, TimeValue t, void* val, Interval& valid, GetSetMethod method,
                        int first, int end);
}  // namespace Veltrik::LayerServices
