// Viewports and their graphics windows: what objects draw into, and how they are picked.
//
// A GraphicsWindow works in one of two ways, chosen by the GW_PICK bit of its render limits:
// - draw mode: every primitive (polyline, polygon, triangle, marker, text) is recorded with its world and window
//   coordinates and the colour in force; the renderer (render.h) paints the recording;
// - pick mode: every primitive is tested against the hit region; a hit sets the hit code and lowers the hit
//   distance (pixels from the region's centre, 0 inside areas and for box, circle and fence regions). Nothing is
//   recorded.
// Object points go through the window's transform (object to world), then the viewport's camera.
//
// A ViewExp is one viewport: its camera, its window, the construction plane, snapping, and the hit lists that
// hit tests fill (sub-object hits through LogHit, node hits through the node hit tester the scene installs).
#pragma once

#include <orvane/base.h>
#include <orvane/math.h>
#include <orvane/render.h>

#include <QImage>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class INode;
class ModContext;
class PickNodeCallback;

// ---------------------------------------------------------------- render limits
inline constexpr DWORD GW_WIREFRAME = 0x1;
inline constexpr DWORD GW_ILLUM = 0x2;
inline constexpr DWORD GW_FLAT = 0x4;
inline constexpr DWORD GW_SPECULAR = 0x8;
inline constexpr DWORD GW_TEXTURE = 0x10;
inline constexpr DWORD GW_Z_BUFFER = 0x20;
inline constexpr DWORD GW_PERSP_CORRECT = 0x40;
inline constexpr DWORD GW_POLY_EDGES = 0x80;
inline constexpr DWORD GW_BACKCULL = 0x100;
inline constexpr DWORD GW_TWO_SIDED = 0x200;
inline constexpr DWORD GW_COLOR_VERTS = 0x400;
inline constexpr DWORD GW_SHADE_CVERTS = 0x800;
inline constexpr DWORD GW_PICK = 0x1000;
inline constexpr DWORD GW_BOX_MODE = 0x2000;
inline constexpr DWORD GW_ALL_EDGES = 0x4000;
inline constexpr DWORD GW_VERT_TICKS = 0x8000;
inline constexpr DWORD GW_SHADE_SEL_FACES = 0x10000;
inline constexpr DWORD GW_TRANSPARENCY = 0x20000;
inline constexpr DWORD GW_TRANSPARENT_PASS = 0x40000;
// The limits of a fresh draw pass.
inline constexpr DWORD GW_DEFAULT_LIMITS = GW_Z_BUFFER | GW_ILLUM;

// Clip flags answered by the point transforms.
inline constexpr DWORD GW_CLIP_NONE = 0x0;
inline constexpr DWORD GW_CLIP_BEHIND = 0x1;   // behind the near plane of a perspective view
inline constexpr DWORD GW_CLIP_OUTSIDE = 0x2;  // in front, but outside the window

// ---------------------------------------------------------------- colours and markers
enum ColorType { LINE_COLOR = 0, FILL_COLOR = 1, TEXT_COLOR = 2, CLEAR_COLOR = 3 };

enum MarkerType {
    POINT_MRKR = 0,
    HOLLOW_BOX_MRKR = 1,
    PLUS_SIGN_MRKR = 2,
    ASTERISK_MRKR = 3,
    X_MRKR = 4,
    BIG_BOX_MRKR = 5,
    CIRCLE_MRKR = 6,
    TRIANGLE_MRKR = 7,
    DIAMOND_MRKR = 8,
    SM_HOLLOW_BOX_MRKR = 9,
    SM_CIRCLE_MRKR = 10,
    SM_TRIANGLE_MRKR = 11,
    SM_DIAMOND_MRKR = 12,
    DOT_MRKR = 13,
    SM_DOT_MRKR = 14,
    BOX2_MRKR = 15,
    BOX3_MRKR = 16,
    BOX4_MRKR = 17,
    BOX5_MRKR = 18,
    BOX6_MRKR = 19,
    BOX7_MRKR = 20,
    DOT2_MRKR = 21,
    DOT3_MRKR = 22,
    DOT4_MRKR = 23,
    DOT5_MRKR = 24,
    DOT6_MRKR = 25,
    DOT7_MRKR = 26,
};
// Half the on-screen size of a marker in pixels (0 for a single pixel).
int MarkerHalfSize(MarkerType type);

// The material of filled primitives.
struct Material {
    Point3 Ka{0.2f, 0.2f, 0.2f};
    Point3 Kd{0.6f, 0.6f, 0.6f};
    Point3 Ks{0.9f, 0.9f, 0.9f};
    float shininess = 0.0f;
    float shinStrength = 0.0f;
    float opacity = 1.0f;
    float selfIllum = 0.0f;
    int dblSided = 0;
};

// ---------------------------------------------------------------- hit regions
// Hit types of hit tests (what MakeHitRegion builds).
inline constexpr int HITTYPE_POINT = 1;
inline constexpr int HITTYPE_BOX = 2;
inline constexpr int HITTYPE_CIRCLE = 3;
inline constexpr int HITTYPE_SOLID = 4;
inline constexpr int HITTYPE_FENCE = 5;

// Region kinds.
inline constexpr DWORD POINT_RGN = 0x1;
inline constexpr DWORD RECT_RGN = 0x2;
inline constexpr DWORD CIRCLE_RGN = 0x4;
inline constexpr DWORD FENCE_RGN = 0x8;

// Hit-test flags.
inline constexpr int HIT_SELONLY = 0x1;     // only selected items
inline constexpr int HIT_UNSELONLY = 0x4;   // only unselected items
inline constexpr int HIT_ABORTONHIT = 0x8;  // stop at the first hit
inline constexpr int HIT_SELSOLID = 0x10;
inline constexpr int HIT_ANYSOLID = 0x20;

// The hit distance of a window with no hit.
inline constexpr DWORD GW_NO_HIT_DISTANCE = 0xFFFFFFFF;

struct HitRegion {
    DWORD type = POINT_RGN;
    // Box, circle and fence regions: TRUE (crossing) hits what touches the region, FALSE (window) only what lies
    // wholly inside it.
    int crossing = TRUE;
    int epsilon = 4;  // point regions: the pick radius in pixels
    IPoint2 pt;       // point regions: the centre
    struct { int left = 0, top = 0, right = 0, bottom = 0; } rect;
    struct { int x = 0, y = 0, r = 0; } circle;
    std::vector<IPoint2> fence;  // fence regions: the polygon's corners
};

// Builds a region of a hit type around the points p: HITTYPE_POINT and HITTYPE_SOLID use p[0] and the radius
// epsilon; HITTYPE_BOX the rectangle of p[0] and p[1]; HITTYPE_CIRCLE the circle about p[0] through p[1];
// HITTYPE_FENCE the corners from p[0] up to the first point with a negative x (at most 1024). A null p gives a
// point region at (0, 0).
void MakeHitRegion(HitRegion& hr, int type, int crossing, int epsilon, const IPoint2* p);
// A fence region of the corners given.
void MakeFenceHitRegion(HitRegion& hr, int crossing, const std::vector<IPoint2>& corners);

// ---------------------------------------------------------------- hit records
// Extra data an object attaches to a hit; owned by the record.
class HitData {
public:
    virtual ~HitData() = default;
};

class HitRecord {
public:
    HitRecord(INode* node, ModContext* mc, DWORD dist, ULONG info, HitData* data)
        : nodeRef(node), modContext(mc), distance(dist), hitInfo(info), hitData(data) {}
    ~HitRecord() { delete hitData; }
    HitRecord(const HitRecord&) = delete;
    HitRecord& operator=(const HitRecord&) = delete;

    HitRecord* Next() const { return next; }

    INode* nodeRef;
    ModContext* modContext;
    DWORD distance;
    ULONG hitInfo;
    HitData* hitData;

private:
    friend class HitLog;
    HitRecord* next = nullptr;
};

// The hits of one hit test, in the order logged.
class HitLog {
public:
    HitLog() = default;
    ~HitLog() { Clear(); }
    HitLog(const HitLog&) = delete;
    HitLog& operator=(const HitLog&) = delete;

    void LogHit(INode* node, ModContext* mc, DWORD dist, ULONG info, HitData* data = nullptr);
    void Clear();
    HitRecord* First() const { return first; }
    // The record of the smallest distance; the first logged on ties; null when empty.
    HitRecord* ClosestHit() const;
    int Count() const { return count; }

private:
    HitRecord* first = nullptr;
    HitRecord* last = nullptr;
    int count = 0;
};

// ---------------------------------------------------------------- snapping
inline constexpr int SNAP_2D = 1;
inline constexpr int SNAP_25D = 2;
inline constexpr int SNAP_3D = 3;

// Flags of SnapPoint and SnapInfo.
inline constexpr DWORD SNAP_IN_3D = 0x1;            // snap to points anywhere in space
inline constexpr DWORD SNAP_IN_PLANE = 0x2;         // only points lying in the snap plane
inline constexpr DWORD SNAP_UNSEL_OBJS_ONLY = 0x4;
inline constexpr DWORD SNAP_SEL_OBJS_ONLY = 0x8;

// One snap search: objects offer points through their Snap; the best offer wins.
struct SnapInfo {
    int snapType = SNAP_3D;
    int strength = 8;         // pixels
    int vertPriority = 1;     // smaller is better; 0 turns vertex snapping off
    int edgePriority = 2;
    int gIntPriority = 3;
    int gridPriority = 4;
    float scale = 1.0f;
    DWORD flags = 0;
    Matrix3 plane;            // the snap plane (the construction plane), plane to world
    Point3 bestWorld;         // the best point so far, in world space
    IPoint2 bestScreen;
    int bestDist = 0x7FFFFFFF;
    int priority = 0x7FFFFFFF;  // of the best point; the initial value accepts any priority
    bool Found() const { return priority != 0x7FFFFFFF; }
};

// ---------------------------------------------------------------- the recording
enum class GWPrimKind { Polyline, Polygon, Triangle, Marker, Text };

struct GWPrimitive {
    GWPrimKind kind = GWPrimKind::Polyline;
    bool closed = false;      // polylines
    bool window = false;      // given in window coordinates (the w* calls): world is empty
    MarkerType marker = POINT_MRKR;
    std::vector<Point3> world;   // the points in world space
    std::vector<Point3> screen;  // window pixels (x, y) and depth (z), as projected when drawn
    std::vector<Point3> colors;  // per-vertex colours, or empty
    Point3 color;                // the line, text or fill colour in force
    float opacity = 1.0f;
    std::wstring text;
    DWORD limits = 0;            // the render limits in force
};

// ---------------------------------------------------------------- the graphics window
class GraphicsWindow {
public:
    GraphicsWindow(int width = 640, int height = 480, ViewType type = VIEW_PERSP_USER);

    // -------- camera and window
    ViewCamera& camera() { return cam; }
    const ViewCamera& camera() const { return cam; }
    int getWinSizeX() const { return winW; }
    int getWinSizeY() const { return winH; }
    // Sizes below 1 pixel become 1.
    void setWinSize(int width, int height);

    // -------- state
    void setTransform(const Matrix3& m) { tm = m; }
    const Matrix3& getTransform() const { return tm; }
    void setRndLimits(DWORD limits) { rndLimits = limits; }
    DWORD getRndLimits() const { return rndLimits; }
    bool InPickMode() const { return (rndLimits & GW_PICK) != 0; }
    void setColor(ColorType t, float r, float g, float b);
    void setColor(ColorType t, const Point3& c) { setColor(t, c.x, c.y, c.z); }
    void setColor(ColorType t, const Color& c) { setColor(t, c.r, c.g, c.b); }
    Point3 getColor(ColorType t) const;
    // Material 0 colours and shades filled primitives while GW_ILLUM is on; FILL_COLOR does while it is off.
    void setMaterial(const Material& m, int index = 0);
    Material* getMaterial(int index = 0);
    int getNumMaterials() const { return static_cast<int>(materials.size()); }
    // A fresh draw pass: identity transform, default limits and colours, empty recording, no hit code.
    void resetForRedraw();

    // -------- point transforms (object space through the window's transform)
    // Window pixels (x, y) and depth (z); answers GW_CLIP_* flags.
    DWORD transPoint(const Point3* in, Point3* out) const;
    // Window pixels rounded to the nearest integers.
    DWORD wTransPoint(const Point3* in, IPoint2* out) const;

    // -------- primitives in object space
    // ct points; rgb: per-vertex colours or null; closed joins the last point to the first; es (edge flags) is
    // accepted and ignored.
    void polyline(int ct, const Point3* xyz, const Point3* rgb, int closed, const int* es);
    // A filled convex polygon; rgb: per-vertex colours or null; uvw ignored.
    void polygon(int ct, const Point3* xyz, const Point3* rgb, const Point3* uvw = nullptr);
    // A filled triangle (3 points); with GW_BACKCULL a triangle whose corners run clockwise on screen is skipped.
    void triangle(const Point3* xyz, const Point3* rgb);
    void marker(const Point3* xyz, MarkerType type);
    // Text with its baseline starting at the point.
    void text(const Point3* xyz, const MCHAR* s);
    // Segment batches: each segment is an open 2-point polyline.
    void startSegments() {}
    void segment(const Point3* xyz, int vis);
    void endSegments() {}
    void startMarkers() {}
    void endMarkers() {}
    void startTriangles() {}
    void endTriangles() {}

    // -------- primitives in window coordinates (x, y pixels; z depth, 0 is nearest)
    void wPolyline(int ct, const Point3* xyz, const Point3* rgb, int closed, const int* es);
    void wMarker(const Point3* xyz, MarkerType type);
    void wText(const Point3* xyz, const MCHAR* s);

    // -------- hit testing
    void setHitRegion(const HitRegion* rgn);
    const HitRegion& getHitRegion() const { return hitRegion; }
    void clearHitCode() { hitCode = FALSE; hitDistance = GW_NO_HIT_DISTANCE; }
    BOOL checkHitCode() const { return hitCode; }
    BOOL getHitCode() const { return hitCode; }
    void setHitCode(BOOL h) { hitCode = h; }
    DWORD getHitDistance() const { return hitDistance; }
    void setHitDistance(DWORD d) { hitDistance = d; }

    // -------- the recording of the current draw pass
    const std::vector<GWPrimitive>& getRecording() const { return recording; }
    void clearRecording() { recording.clear(); }
    // The world box of everything recorded in world space (empty when nothing was).
    Box3 getRecordedBounds() const;

    // -------- the pixels of the window (its recording painted through its camera)
    // Bytes of a 32-bit image of the window, 0 when there is nothing to capture.
    int getDIBSize() const;
    // The image (ARGB32), null when there is nothing to capture.
    QImage getDIB() const;

private:
    void Emit(GWPrimitive&& p);
    void HitTestPrimitive(const GWPrimitive& p);
    Point3 FillColor() const;
    float FillOpacity() const;

    ViewCamera cam;
    int winW = 640, winH = 480;
    Matrix3 tm;
    DWORD rndLimits = GW_DEFAULT_LIMITS;
    Point3 colors[4];
    std::vector<Material> materials;
    HitRegion hitRegion;
    BOOL hitCode = FALSE;
    DWORD hitDistance = GW_NO_HIT_DISTANCE;
    std::vector<GWPrimitive> recording;
};

// ---------------------------------------------------------------- the viewport
class ViewExp {
public:
    explicit ViewExp(ViewType type = VIEW_PERSP_USER, int width = 640, int height = 480);
    ~ViewExp();
    ViewExp(const ViewExp&) = delete;
    ViewExp& operator=(const ViewExp&) = delete;

    GraphicsWindow* getGW() { return &gw; }
    // A viewport stays alive until it is closed (Invalidate) or destroyed.
    BOOL IsAlive() const { return alive; }
    void Invalidate() { alive = false; }

    // The window handle of the viewport (the ViewExp's own address) and the live viewport of a handle.
    HWND GetHWnd() { return static_cast<HWND>(this); }
    static ViewExp* FromHWnd(HWND hwnd);

    int GetViewID() const { return viewID; }
    void SetViewID(int id) { viewID = id; }
    ViewType GetViewType() const { return gw.camera().Type(); }
    // Replaces the camera with the standard one of a type; the construction plane follows.
    void SetViewType(ViewType type);
    BOOL IsPerspView() const { return gw.camera().IsPersp(); }
    float GetFOV() const { return gw.camera().FOV(); }
    ViewCamera& GetCamera() { return gw.camera(); }

    // World to view.
    void GetAffineTM(Matrix3& tm) const { tm = gw.camera().AffineTM(); }
    Matrix3 GetAffineTM() const { return gw.camera().AffineTM(); }
    // The world width the viewport shows at the depth of a world point.
    float GetVPWorldWidth(const Point3& wPoint) const { return gw.camera().WorldWidthAt(wPoint); }
    // The viewport's scale at a world point: the same world width.
    float GetScreenScaleFactor(const Point3& wPoint) const { return GetVPWorldWidth(wPoint); }
    float NonScalingObjectSize() const { return 1.0f; }
    // Frames a world box (an empty box changes nothing).
    void ZoomExtents(const Box3& box) { gw.camera().ZoomExtents(box, gw.getWinSizeX(), gw.getWinSizeY()); }
    // Frames what the window recorded in its last draw pass.
    void ZoomExtentsRecording() { ZoomExtents(gw.getRecordedBounds()); }

    // The ray through a window point, in world space.
    void MapScreenToWorldRay(float sx, float sy, Point3& origin, Point3& dir) const;
    // The view-space point at a window point and a depth along the view.
    Point3 MapScreenToView(const IPoint2& sp, float depth) const;

    // -------- construction plane (plane to world)
    Matrix3 GetConstructionTM() const { return cplane; }
    void SetConstructionTM(const Matrix3& tm) { cplane = tm; }
    // Where the ray through a window point meets the construction plane, in plane coordinates (z = 0). A ray
    // parallel to the plane gives the foot of the view axis on the plane.
    Point3 GetPointOnCP(const IPoint2& ps) const;
    Point3 MapCPToWorld(const Point3& cp) const { return cp * cplane; }
    Point3 MapWorldToCP(const Point3& wp) const { return wp * Inverse(cplane); }

    // -------- snapping
    // Grid snapping of SnapPoint (off by default) and the pick strength of object snaps.
    void SetSnap(bool on, float gridSpacing = 10.0f, int strength = 8);
    bool SnapOn() const { return snapOn; }
    // Lets the scene offer object snap points: called with a SnapInfo for the plane and strength; the scene calls
    // each node's Snap, which records the best point.
    using SnapHook = std::function<void(ViewExp& vpt, SnapInfo& snap, const IPoint2& m)>;
    void SetSnapHook(SnapHook hook) { snapHook = std::move(hook); }
    // The point under the cursor in construction-plane coordinates: an object snap point when snapping is on and
    // one is offered, else the point on the plane, rounded to the grid when snapping is on. out gets the window
    // point of the result; plane2d, when given, is used as the plane instead of the construction plane.
    Point3 SnapPoint(const IPoint2& in, IPoint2& out, const Matrix3* plane2d = nullptr, DWORD flags = 0);
    // Shows where SnapPoint would go (kept for the cursor display; read with LastSnapPreview).
    void SnapPreview(const IPoint2& in, IPoint2& out, const Matrix3* plane2d = nullptr, DWORD flags = 0);
    IPoint2 LastSnapPreview() const { return snapPreview; }
    // A scripted click at a world point passes it here, so that SnapPoint at that window point answers the exact
    // point rather than the one the pixel grid gives. Any other window point clears it.
    void SetCursorWorldHint(const IPoint2& m, const Point3& world);
    void ClearCursorWorldHint() { hintSet = false; }

    // -------- sub-object hits
    void LogHit(INode* node, ModContext* mc, DWORD dist, ULONG info, HitData* hitdata = nullptr)
    {
        subHits.LogHit(node, mc, dist, info, hitdata);
    }
    HitLog& GetSubObjHitList() { return subHits; }
    void ClearSubObjHitList() { subHits.Clear(); }
    int NumSubObjHits() const { return subHits.Count(); }

    // -------- node hits
    void LogNodeHit(INode* node, DWORD dist) { nodeHits.LogHit(node, nullptr, dist, 0); }
    HitLog& GetNodeHitList() { return nodeHits; }
    void ClearHitList() { nodeHits.Clear(); }
    int HitCount() const { return nodeHits.Count(); }
    INode* GetHit(int i) const;
    INode* GetClosestHit() const;
    DWORD GetClosestHitDistance() const;
    // The scene's node hit test: hit-tests the visible nodes in a region and logs each node hit (LogNodeHit).
    using NodeHitTester = std::function<void(ViewExp& vpt, int type, int crossing, int flags, const IPoint2* p)>;
    void SetNodeHitTester(NodeHitTester tester) { nodeHitTester = std::move(tester); }
    bool HasNodeHitTester() const { return static_cast<bool>(nodeHitTester); }
    // Hit-tests the nodes at a window point (radius 4 pixels): clears the node hit list, runs the tester, drops
    // the nodes the filter refuses, and answers the closest node left (null without a tester or a hit).
    INode* PickNode(const IPoint2& m, PickNodeCallback* filter = nullptr, int flags = 0);

private:
    GraphicsWindow gw;
    bool alive = true;
    int viewID = 0;
    Matrix3 cplane;
    bool snapOn = false;
    float gridSpacing = 10.0f;
    int snapStrength = 8;
    SnapHook snapHook;
    IPoint2 snapPreview;
    bool hintSet = false;
    IPoint2 hintScreen;
    Point3 hintWorld;
    HitLog subHits;
    HitLog nodeHits;
    NodeHitTester nodeHitTester;
};
