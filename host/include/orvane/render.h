// Viewport cameras and the renderer that paints what a graphics window recorded.
//
// A camera holds the view of one viewport: its frame in the world (the view looks along the frame's -Z axis, +X is
// screen right, +Y screen up) and either the world width the window shows (orthographic views) or the horizontal
// field of view (perspective). Screen coordinates are pixels from the window's top-left corner, y downwards; the
// window centre shows the camera's axis.
//
// The renderer turns a recording (GraphicsWindow, viewport.h) into a QImage with QPainter: a background, then the
// filled faces from back to front, then lines, markers and text in the order drawn, then what was drawn with the
// z-buffer off, on top. It re-projects the recorded world points through the camera and clips them at the near
// plane, so a recording can be painted at any window size.
#pragma once

#include <orvane/base.h>
#include <orvane/math.h>

#include <QImage>

#include <functional>
#include <string>

class GraphicsWindow;
class ViewExp;

// Kinds of view.
enum ViewType {
    VIEW_LEFT = 0,
    VIEW_RIGHT = 1,
    VIEW_TOP = 2,
    VIEW_BOTTOM = 3,
    VIEW_FRONT = 4,
    VIEW_BACK = 5,
    VIEW_ISO_USER = 6,
    VIEW_PERSP_USER = 7,
    VIEW_CAMERA = 8,
    VIEW_GRID = 9,
    VIEW_NONE = 10,
};

class ViewCamera {
public:
    ViewCamera() : ViewCamera(VIEW_PERSP_USER) {}
    // The standard view of a type: the axis views look at the origin showing 200 units across; the perspective
    // view looks at the origin from (150, -150, 120) with a 45 degree field of view.
    explicit ViewCamera(ViewType type);

    ViewType Type() const { return type; }
    bool IsPersp() const { return persp; }

    // The camera frame (camera to world) and its inverse, the affine TM (world to view).
    const Matrix3& CameraTM() const { return cameraTM; }
    void SetCameraTM(const Matrix3& tm);
    Matrix3 AffineTM() const { return affineTM; }
    Point3 Eye() const { return cameraTM.GetTrans(); }
    Point3 ViewDir() const { return -cameraTM.GetRow(2).Normalize(); }
    // Places the camera at eye looking at target, with up as the screen's upward direction when possible.
    void LookAt(const Point3& eye, const Point3& target, const Point3& up = Point3(0, 0, 1));

    // Orthographic views: the world width shown across the window (at least 1e-6).
    float WorldWidth() const { return worldWidth; }
    void SetWorldWidth(float w);
    // Perspective views: the horizontal field of view in radians (kept within 1 to 170 degrees).
    float FOV() const { return fov; }
    void SetFOV(float radians);
    // Perspective views: nothing nearer than this depth is drawn or picked.
    float NearClip() const { return nearClip; }

    // Frames the box (empty boxes change nothing) so that it fills the window with the margin factor given.
    void ZoomExtents(const Box3& box, int winW, int winH, float margin = 1.1f);

    // The construction plane of the view: the XY plane for top, bottom and perspective views, the plane facing
    // the camera for the other axis views.
    Matrix3 ConstructionTM() const;

    // World point to view space (x right, y up, z towards the viewer).
    Point3 WorldToView(const Point3& w) const { return w * affineTM; }
    // View point to window pixels; false when it lies behind the near plane of a perspective view.
    bool ViewToScreen(const Point3& v, int winW, int winH, Point2& s) const;
    // World point to window pixels (x, y) and depth along the view (z, larger is farther); false when behind.
    bool WorldToScreen(const Point3& w, int winW, int winH, Point3& s) const;
    // The ray through a window point, in world space (dir normalised).
    void ScreenRay(float sx, float sy, int winW, int winH, Point3& origin, Point3& dir) const;
    // The world width the window shows at the depth of a world point.
    float WorldWidthAt(const Point3& w) const;
    // A world segment clipped at the near plane and projected; false when nothing of it is in front.
    bool ProjectSegment(const Point3& wa, const Point3& wb, int winW, int winH, Point2& sa, Point2& sb) const;

private:
    float PixelsPerUnit(int winW) const;  // orthographic
    float Focal(int winW) const;          // perspective

    ViewType type = VIEW_PERSP_USER;
    bool persp = true;
    Matrix3 cameraTM;
    Matrix3 affineTM;
    float worldWidth = 200.0f;
    float fov = 0.7853982f;
    float nearClip = 0.01f;
};

// How a recording is painted.
struct RenderOptions {
    Color background{0.27f, 0.27f, 0.27f};
    bool antialias = true;
    float lineWidth = 1.0f;
    bool drawGrid = false;   // the construction-plane grid, in a colour a little lighter than the background
    float gridSpacing = 10.0f;
};

// Paints the primitives gw recorded through camera at the window's size.
QImage RenderRecording(const GraphicsWindow& gw, const ViewCamera& camera, const RenderOptions& options = {});
// Paints a viewport's recording through its own camera and window size.
QImage RenderViewport(ViewExp& vpt, const RenderOptions& options = {});

// Starts a fresh draw pass on the viewport's window (recording emptied, identity transform, default render
// limits and colours, no hit code), runs drawScene (the scene side calls each visible node's Display into the
// window there) and paints the result.
QImage RedrawViewport(ViewExp& vpt, const std::function<void(ViewExp&)>& drawScene,
                      const RenderOptions& options = {});

// Writes an image as PNG through a temporary file in the same folder, renamed into place when complete; on failure
// the target is left as it was, the reason goes to error (when given) and the result is false.
bool WriteImagePNG(const QImage& image, const std::wstring& path, std::wstring* error = nullptr);
