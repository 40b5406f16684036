// Shared drawing services of the helper objects: getting a graphics window ready for a helper, polylines in chunks,
// hit testing and pivot snapping by drawing, the capture of the active viewport into a bitmap (pose thumbnails), and
// the point functions that build and deform control-shape outlines (circle points, plane orientation, bend, taper,
// wave). All are free functions without state.
//
// A shape point is a Point3 in the shape's own frame. Outlines stored in unit coordinates are drawn with
// DrawScaledPolyline, which multiplies them by size * 0.5.
#pragma once

#include <orvane/base.h>
#include <orvane/math.h>
#include <orvane/viewport.h>

#include <QImage>

class INode;
class Object;

// One polyline call of the graphics window draws at most this many points; longer polylines go in chunks.
inline constexpr int kHelperPolylineChunk = 32;

// ================================================================ drawing frame

// What PrepareHelperDisplay needs to know about a node: its object transform at the drawing time, its wire colour and
// its selection state. The INode form of PrepareHelperDisplay fills it; code without a node can fill it itself.
struct HelperNodeDisplayState {
    Matrix3 objectTM;
    Color wireColor{1.0f, 1.0f, 1.0f};
    bool selected = false;
    bool frozen = false;
    bool dependent = false;
};

// Reads the display state of a node at t (a null node gives the identity transform, white, nothing set).
HelperNodeDisplayState GetHelperNodeDisplayState(TimeValue t, INode* node);

// Readies the graphics window for drawing a helper: the transform becomes the node's object transform; with zOff the
// z-buffer bit (0x20) of the render limits is cleared; the line and text colours become the host's selection colour
// (interface colour 0) for a selected node, stay as the host set them for a frozen or dependent node, and become the
// wire colour otherwise. Returns the render limits in force before, for the caller to restore after drawing; 0 and no
// change without a graphics window.
int PrepareHelperDisplay(TimeValue t, INode* node, ViewExp* vpt, BOOL zOff);
int PrepareHelperDisplay(GraphicsWindow* gw, const HelperNodeDisplayState& node, BOOL zOff);

// Draws the points as a polyline through the graphics window's transform, without vertex colours or edge flags.
// Up to 32 points go in one call, closed as asked. Longer polylines go in open calls of at most 32 points, each
// starting 31 points after the previous one (neighbouring calls share a point), (count - 1) / 31 + 1 calls in all;
// when closed, one more two-point call joins the last point to the first. Nothing is drawn for a null array, a
// count below 1 or a null window. The points are not changed.
void DrawPolyline(const Point3* points, int count, GraphicsWindow* gw, BOOL closed);
void DrawPolyline(const Point3* points, int count, ViewExp* vpt, BOOL closed);

// Multiplies every point in place by size * 0.5 (all three components), then draws them as DrawPolyline. Returns 1.
int DrawScaledPolyline(GraphicsWindow* gw, Point3* points, int count, float size, BOOL closed);
int DrawScaledPolyline(ViewExp* vpt, Point3* points, int count, float size, BOOL closed);

// ================================================================ boxes, hit tests, snapping

// The object's local box (GetLocalBoundBox) carried by the node's object transform at t. An empty box without an
// object or a node.
void GetHelperWorldBoundBox(TimeValue t, INode* node, ViewExp* vpt, Box3& box, Object* obj);

// Hit-tests a helper by drawing it in pick mode: a hit region of the hit type around p with a radius of 4 pixels,
// render limits with lighting cleared and pick mode set, the hit code cleared, then the object's Display. The render
// limits are restored afterwards. Returns the hit code (FALSE without a viewport, an object or a point).
int HitTestHelper(TimeValue t, INode* node, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt, Object* obj);

// Offers the node's pivot (the origin of its object transform at t) as a snap point: only when the snap's vertex
// priority is at least 1 and no worse than the best so far, for a two-dimensional or in-plane snap only when the
// pivot lies in the snap plane (|z| <= 0.0001), and only within the snap strength of p on screen. It becomes the best
// snap when its priority is better than the current one or it is strictly closer than the best distance.
void SnapHelperPivot(TimeValue t, INode* node, SnapInfo* snap, IPoint2* p, ViewExp* vpt);
void SnapHelperPivot(const Matrix3& objectTM, SnapInfo* snap, IPoint2* p, ViewExp* vpt);

// ================================================================ viewport capture

// Bitmap types and flags of the captured picture.
inline constexpr int kHelperBitmapTrueColor32 = 6;
inline constexpr DWORD kHelperBitmapHasAlpha = 0x2;

// What GetViewportDIB tells about the bitmap it made.
struct HelperBitmapInfo {
    int width = 0;
    int height = 0;
    int type = 0;            // kHelperBitmapTrueColor32
    float customGamma = 0.0f; // 2.2
    DWORD flags = 0;          // kHelperBitmapHasAlpha when alpha was asked for
};

// Captures the host's active viewport. bitmap starts null; answers 0 when the viewport is not alive or has nothing to
// capture. Otherwise bitmap holds the picture with 16 bits per channel (with or without alpha as asked), info gets
// its size, type 6, gamma 2.2 and the alpha flag, the host's display gamma is applied when its gamma correction is on
// (ApplyGammaToBitmap), and the answer is 1.
int GetViewportDIB(HelperBitmapInfo& info, QImage& bitmap, bool alpha);

// The gamma step of GetViewportDIB on an existing bitmap: every red, green and blue value c (16 bits) becomes
// table[c >> 3] of the host's 8192-entry gamma table for the display gamma, and the bitmap records that gamma (text
// key "Gamma"). Nothing for a null bitmap or while the host's gamma correction is off.
void ApplyGammaToBitmap(QImage* bitmap);

// ================================================================ shape points

// (cos a, sin a, 0).
Point3 CirclePoint(float a);

// Puts a point of the XY plane into another plane, in place: plane 0 gives (z, y, -x), 1 gives (x, -z, y), 3 gives
// (y, -x, z); 2 and any other value leave the point. Returns it.
Point3 OrientShapePoint(Point3& p, int plane);

// With f = 1 + amount where the point's coordinate on the axis is >= 0, else 1 - amount: axis 0 scales y and z by f,
// axis 1 x and z, axis 2 x and y; other axes leave the point. In place; returns it.
Point3 TaperShapePoint(Point3& p, float amount, int axis);

// z = (cos(x * pi / 2) - 0.5) * amount, in place; returns the point.
Point3 WaveShapePointZ(Point3& p, float amount);

// Bends the Y axis of the gizmo frame towards its +Z into a circular arc of total angle `angle` over the range between
// a and b (either order), radius |b - a| / angle; points beyond the range by more than 0.0001 turn rigidly with the
// end of the arc. The point is taken into the frame (p * gizmo) and back (p * inverse(gizmo)). Unchanged when
// |angle| < 0.01 or the range is empty (a == b). In place; returns the point.
Point3 WarpPoint(Point3& p, float angle, float a, float b, const Matrix3& gizmo);

// The gizmo frame of WarpPointOnAxis: axis 0 the identity; 1 maps (x, y, z) to (-y, x, z); 2 maps (x, y, z) to
// (-z, y, x). Any other axis: the identity.
Matrix3 WarpAxisGizmo(int axis);

// WarpPoint with the gizmo frame of the axis and the range -L/2 to L/2, L being length for axes 0 and 2 and width for
// axis 1. Any other axis leaves the point. In place; returns the point.
Point3 WarpPointOnAxis(Point3& p, float angle, float length, float width, int axis);
