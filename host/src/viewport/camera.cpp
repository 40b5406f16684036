// Viewport cameras: the standard views, framing, projection to window pixels and back.
#include <orvane/render.h>

#include <algorithm>
#include <cmath>

namespace {

// The rows are the camera's right, up and backward axes in world space, then its position. Points
// multiply from the left, so a view looks down its own negative z.
Matrix3 Frame(const Point3& x, const Point3& y, const Point3& z, const Point3& t)
{
    return Matrix3(x, y, z, t);
}

// Orthographic eyes start this far from the origin. The distance does not affect scale, which
// comes from worldWidth alone.
constexpr float kOrthoDistance = 1000.0f;
constexpr float kMinWorldWidth = 1e-6f;

}  // namespace

ViewCamera::ViewCamera(ViewType t) : type(t)
{
    persp = false;
    const float d = kOrthoDistance;
    // In each fixed view the third row points from the scene to the eye. VIEW_FRONT, for example,
    // sits at y = -1000, looks along +Y and shows world Z as up.
    switch (t) {
    case VIEW_TOP:
        SetCameraTM(Frame({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, d}));
        break;
    case VIEW_BOTTOM:
        SetCameraTM(Frame({1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, -d}));
        break;
    case VIEW_FRONT:
        SetCameraTM(Frame({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, -d, 0}));
        break;
    case VIEW_BACK:
        SetCameraTM(Frame({-1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, d, 0}));
        break;
    case VIEW_LEFT:
        SetCameraTM(Frame({0, -1, 0}, {0, 0, 1}, {-1, 0, 0}, {-d, 0, 0}));
        break;
    case VIEW_RIGHT:
        SetCameraTM(Frame({0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {d, 0, 0}));
        break;
    case VIEW_ISO_USER:
        LookAt(Point3(1, -1, 0.8f).Normalize() * d, Point3());
        break;
    default:  // perspective, camera, grid, none
        // Types without a case of their own collapse to VIEW_PERSP_USER, so the stored type can
        // differ from the one passed in.
        type = (t == VIEW_CAMERA) ? VIEW_CAMERA : VIEW_PERSP_USER;
        persp = true;
        LookAt(Point3(150, -150, 120), Point3());
        break;
    }
}

void ViewCamera::SetCameraTM(const Matrix3& tm)
{
    cameraTM = tm;
    // The inverse is refreshed with every change of cameraTM. Assigning cameraTM directly would
    // leave the two out of step.
    affineTM = Inverse(tm);
}

void ViewCamera::LookAt(const Point3& eye, const Point3& target, const Point3& up)
{
    Point3 z = (eye - target).Normalize();
    // A zero-length direction cannot define a frame, so the present viewing axis is kept, and
    // world Z is the last resort.
    if (z.LengthSquared() == 0.0f)
        z = cameraTM.GetRow(2).Normalize();
    if (z.LengthSquared() == 0.0f)
        z = Point3(0, 0, 1);
    Point3 x = (up ^ z).Normalize();
    // With z = (0, 0, 1) and up parallel to it, the Y reference gives x = (1, 0, 0) and then y =
    // (0, 1, 0), the same axes as VIEW_TOP.
    if (x.LengthSquared() < 1e-12f)  // looking along up: take another reference
        x = (Point3(0, 1, 0) ^ z).Normalize();
    if (x.LengthSquared() < 1e-12f)
        x = (Point3(1, 0, 0) ^ z).Normalize();
    const Point3 y = (z ^ x).Normalize();
    SetCameraTM(Frame(x, y, z, eye));
}

void ViewCamera::SetWorldWidth(float w)
{
    // PixelsPerUnit divides by this width, so it is kept above zero. A negative width counts by
    // its magnitude, and NaN or infinity leaves the old value.
    worldWidth = std::isfinite(w) ? std::max(std::fabs(w), kMinWorldWidth) : worldWidth;
}

void ViewCamera::SetFOV(float radians)
{
    if (!std::isfinite(radians))
        return;
    // The limits keep the tangent of the half angle finite and above zero, which Focal needs for
    // its division.
    fov = std::clamp(radians, DegToRad(1.0f), DegToRad(170.0f));
}

float ViewCamera::PixelsPerUnit(int winW) const
{
    return static_cast<float>(std::max(winW, 1)) / worldWidth;
}

float ViewCamera::Focal(int winW) const
{
    // The field of view is horizontal: 90 degrees across 800 pixels gives a focal length of 400
    // pixels. Window height plays no part.
    return 0.5f * static_cast<float>(std::max(winW, 1)) / std::tan(0.5f * fov);
}

void ViewCamera::ZoomExtents(const Box3& box, int winW, int winH, float margin)
{
    if (box.IsEmpty())
        return;
    winW = std::max(winW, 1);
    winH = std::max(winH, 1);
    // Written as a negated comparison so that NaN also falls back to the default margin.
    if (!(margin > 0.0f) || !std::isfinite(margin))
        margin = 1.1f;
    const Point3 centre = box.Center();
    float radius = 0.0f;
    float minX = 1e30f, maxX = -1e30f, minY = 1e30f, maxY = -1e30f, maxZ = -1e30f;
    for (int i = 0; i < 8; ++i) {
        const Point3 c = box[i];
        radius = std::max(radius, (c - centre).Length());
        const Point3 v = WorldToView(c);
        minX = std::min(minX, v.x);
        maxX = std::max(maxX, v.x);
        minY = std::min(minY, v.y);
        maxY = std::max(maxY, v.y);
        maxZ = std::max(maxZ, v.z);
    }
    if (persp) {
        const float aspect = static_cast<float>(winH) / static_cast<float>(winW);
        const float halfX = 0.5f * fov;
        // The vertical half angle follows from the horizontal one. At 90 degrees in an 800 by 400
        // window, halfX is 45 and halfY about 26.6 degrees, so height limits the fit.
        const float halfY = std::atan(std::tan(halfX) * aspect);
        const float half = std::min(halfX, halfY);
        const float r = radius > 1e-6f ? radius : 1.0f;
        // Sine, not tangent, because the view cone must touch the bounding sphere's side rather
        // than its middle section. Radius 10, margin 1.1 and a half angle of 26.6 degrees give
        // about 24.6 units.
        const float dist = r * margin / std::sin(half);
        Matrix3 tm = cameraTM;
        tm.SetTrans(centre + cameraTM.GetRow(2).Normalize() * dist);
        SetCameraTM(tm);
        return;
    }
    const float ex = maxX - minX;
    const float ey = maxY - minY;
    // Height is converted to the width it demands: a 10 by 10 extent in an 800 by 400 window needs
    // 20 units, or 22 with a margin of 1.1.
    const float w = std::max(ex, ey * static_cast<float>(winW) / static_cast<float>(winH)) * margin;
    if (w > kMinWorldWidth)
        worldWidth = w;
    // Keep the view direction; put the eye in front of the box, over its centre on screen.
    const Point3 eyeView(0.5f * (minX + maxX), 0.5f * (minY + maxY), maxZ + radius + 100.0f);
    Matrix3 tm = cameraTM;
    // eyeView is in view coordinates, so the old cameraTM takes it to world space before its
    // translation is replaced.
    tm.SetTrans(eyeView * cameraTM);
    SetCameraTM(tm);
}

Matrix3 ViewCamera::ConstructionTM() const
{
    // Elevation views draw on a plane parallel to the screen through the world origin. The others,
    // VIEW_BOTTOM included, use the identity.
    switch (type) {
    case VIEW_FRONT:
    case VIEW_BACK:
    case VIEW_LEFT:
    case VIEW_RIGHT: {
        Matrix3 tm = cameraTM;
        tm.NoTrans();
        return tm;
    }
    default:
        return Matrix3();
    }
}

bool ViewCamera::ViewToScreen(const Point3& v, int winW, int winH, Point2& s) const
{
    const float cx = 0.5f * static_cast<float>(winW);
    const float cy = 0.5f * static_cast<float>(winH);
    if (!persp) {
        const float k = PixelsPerUnit(winW);
        // Window y grows downward, hence the minus sign.
        s = Point2(cx + v.x * k, cy - v.y * k);
        return true;
    }
    const float depth = -v.z;
    const float f = Focal(winW);
    // Clamping the depth avoids dividing by zero, so s is filled in even when the result is false.
    const float d = std::max(std::fabs(depth), nearClip);
    s = Point2(cx + f * v.x / d, cy - f * v.y / d);
    return depth >= nearClip;
}

bool ViewCamera::WorldToScreen(const Point3& w, int winW, int winH, Point3& s) const
{
    const Point3 v = WorldToView(w);
    Point2 p;
    const bool ok = ViewToScreen(v, winW, winH, p);
    s = Point3(p.x, p.y, -v.z);
    return ok;
}

void ViewCamera::ScreenRay(float sx, float sy, int winW, int winH, Point3& origin, Point3& dir) const
{
    const float cx = 0.5f * static_cast<float>(winW);
    const float cy = 0.5f * static_cast<float>(winH);
    if (!persp) {
        const float k = PixelsPerUnit(winW);
        // The inverse of the orthographic projection: the ray starts on the camera's own plane,
        // and parallel rays differ only in origin.
        origin = Point3((sx - cx) / k, (cy - sy) / k, 0.0f) * cameraTM;
        dir = VectorTransform(Point3(0, 0, -1), cameraTM).Normalize();
        return;
    }
    const float f = Focal(winW);
    origin = cameraTM.GetTrans();
    dir = VectorTransform(Point3((sx - cx) / f, (cy - sy) / f, -1.0f), cameraTM).Normalize();
}

float ViewCamera::WorldWidthAt(const Point3& w) const
{
    if (!persp)
        return worldWidth;
    // Points nearer than nearClip, or behind the eye, are measured at nearClip, so the width stays
    // positive. At depth 10 and 90 degrees it is 20.
    const float depth = std::max(-WorldToView(w).z, nearClip);
    return 2.0f * depth * std::tan(0.5f * fov);
}

bool ViewCamera::ProjectSegment(const Point3& wa, const Point3& wb, int winW, int winH, Point2& sa,
                                Point2& sb) const
{
    Point3 va = WorldToView(wa);
    Point3 vb = WorldToView(wb);
    if (persp) {
        const float da = -va.z, db = -vb.z;
        if (da < nearClip && db < nearClip)
            return false;
        // The end in front of the near plane slides along the segment to it. With depths -1 and 3
        // and nearClip 1, the factor is 2 / 4, which lands at depth 1. The divisor cannot be zero,
        // since just one end is short of the plane.
        if (da < nearClip)
            va = va + (vb - va) * ((nearClip - da) / (db - da));
        else if (db < nearClip)
            vb = vb + (va - vb) * ((nearClip - db) / (da - db));
    }
    ViewToScreen(va, winW, winH, sa);
    ViewToScreen(vb, winW, winH, sb);
    return true;
}
