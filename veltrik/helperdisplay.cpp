/*
 * Draws, hit-tests and snaps helpers through a graphics window, captures the active viewport as an
 * image with 16 bits per channel, and computes the points of shape outlines. The viewport and node
 * overloads fetch the window, transform or display state and pass on to the overload that does the
 * work. The state that matters sits in the graphics window: PrepareHelperDisplay leaves the node
 * transform and changed limits behind for the caller, while HitTestHelper puts the limits back
 * itself. Most outline functions edit a point in place and also return it, so deformations can be
 * applied one after another.
 */
#include "helperdisplay.h"

#include <orvane/core.h>
#include <orvane/node.h>
#include <orvane/object.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr DWORD kZBufferBit = 0x20;
constexpr DWORD kLightingBit = 0x2;
constexpr DWORD kPickBit = 0x1000;
constexpr float kWarpMargin = 0.0001f;
constexpr float kPi = 3.1415927f;

}  // namespace

// ================================================================ drawing frame

HelperNodeDisplayState GetHelperNodeDisplayState(TimeValue t, INode* node)
{
    HelperNodeDisplayState s;
    if (!node)
        return s;
    s.objectTM = node->GetObjectTM(t);
    s.wireColor = Color(static_cast<COLORREF>(node->GetWireColor()));
    s.selected = node->Selected() != 0;
    s.frozen = node->IsFrozen() != 0;
    s.dependent = node->Dependent() != 0;
    return s;
}

// Selection wins over the other states: a node both selected and frozen gets the selection colour.
// The returned limits are read before the z-buffer bit is cleared, so setting them again undoes
// zOff.
int PrepareHelperDisplay(GraphicsWindow* gw, const HelperNodeDisplayState& node, BOOL zOff)
{
    if (!gw)
        return 0;
    gw->setTransform(Matrix3());
    const DWORD limits = gw->getRndLimits();
    if (zOff)
        gw->setRndLimits(limits & ~kZBufferBit);
    if (node.selected) {
        const Color sel(GetUIColor(COLOR_SELECTION));
        gw->setColor(TEXT_COLOR, sel);
        gw->setColor(LINE_COLOR, sel);
    } else if (!node.frozen && !node.dependent) {
        gw->setColor(TEXT_COLOR, node.wireColor);
        gw->setColor(LINE_COLOR, node.wireColor);
    }
    gw->setTransform(node.objectTM);
    return static_cast<int>(limits);
}

int PrepareHelperDisplay(TimeValue t, INode* node, ViewExp* vpt, BOOL zOff)
{
    if (!vpt)
        return 0;
    return PrepareHelperDisplay(vpt->getGW(), GetHelperNodeDisplayState(t, node), zOff);
}

void DrawPolyline(const Point3* points, int count, GraphicsWindow* gw, BOOL closed)
{
    if (!gw || !points || count < 1)
        return;
    if (count <= kHelperPolylineChunk) {
        gw->polyline(count, points, nullptr, closed, nullptr);
        return;
    }
    const int step = kHelperPolylineChunk - 1;
    // 70 points give 69 / 31 + 1 = 3 chunks: indices 0 to 31, 31 to 62 and 62 to 69, with
    // remaining at 70, 39 and 8.
    const int chunks = (count - 1) / step + 1;
    int remaining = count;
    for (int c = 0; c < chunks; ++c) {
        // Chunks stay open even for a closed line; closing one would draw a chord from its end
        // back to its own start.
        gw->polyline(std::min(remaining, kHelperPolylineChunk), points + c * step, nullptr, FALSE, nullptr);
        remaining -= step;
    }
    if (closed) {
        const Point3 join[2] = {points[count - 1], points[0]};
        gw->polyline(2, join, nullptr, FALSE, nullptr);
    }
}

void DrawPolyline(const Point3* points, int count, ViewExp* vpt, BOOL closed)
{
    DrawPolyline(points, count, vpt ? vpt->getGW() : nullptr, closed);
}

int DrawScaledPolyline(GraphicsWindow* gw, Point3* points, int count, float size, BOOL closed)
{
    if (points) {
        const float s = size * 0.5f;
        for (int i = 0; i < count; ++i)
            points[i] *= s;
    }
    DrawPolyline(points, count, gw, closed);
    return 1;
}

int DrawScaledPolyline(ViewExp* vpt, Point3* points, int count, float size, BOOL closed)
{
    return DrawScaledPolyline(vpt ? vpt->getGW() : nullptr, points, count, size, closed);
}

// ================================================================ boxes, hit tests, snapping

void GetHelperWorldBoundBox(TimeValue t, INode* node, ViewExp* vpt, Box3& box, Object* obj)
{
    box.Init();
    if (!obj || !node)
        return;
    obj->GetLocalBoundBox(t, node, vpt, box);
    box = box * node->GetObjectTM(t);
}

int HitTestHelper(TimeValue t, INode* node, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt, Object* obj)
{
    if (!vpt || !obj || !p)
        return FALSE;
    GraphicsWindow* gw = vpt->getGW();
    gw->setTransform(Matrix3());
    HitRegion hr;
    MakeHitRegion(hr, type, crossing, 4, p);
    // The limits are saved before the pick bit is set and restored after the hit code is read;
    // otherwise later drawing would go on in pick mode.
    const DWORD saved = gw->getRndLimits();
    gw->setRndLimits((saved & ~kLightingBit) | kPickBit);
    gw->setHitRegion(&hr);
    gw->clearHitCode();
    obj->Display(t, node, vpt, flags);
    const int hit = gw->checkHitCode();
    gw->setRndLimits(saved);
    return hit;
}

void SnapHelperPivot(const Matrix3& objectTM, SnapInfo* snap, IPoint2* p, ViewExp* vpt)
{
    if (!snap || !p || !vpt)
        return;
    GraphicsWindow* gw = vpt->getGW();
    gw->setTransform(objectTM);
    if (snap->vertPriority < 1 || snap->vertPriority > snap->priority)
        return;
    const Point3 pivot(0.0f, 0.0f, 0.0f);
    const Point3 world = pivot * objectTM;
    if (snap->snapType == SNAP_2D || (snap->flags & SNAP_IN_PLANE)) {
        const Point3 inPlane = world * Inverse(snap->plane);
        if (std::fabs(inPlane.z) > 0.0001f)
            return;
    }
    IPoint2 screen;
    // The pivot goes in untransformed, since the window already holds objectTM. A point behind the
    // viewer has no usable screen position.
    if (gw->wTransPoint(&pivot, &screen) & GW_CLIP_BEHIND)
        return;
    const float dx = static_cast<float>(screen.x - p->x);
    const float dy = static_cast<float>(screen.y - p->y);
    // The distance is cut to whole pixels: offsets of 2 and 2 give 2.83, which counts as 2 and
    // still passes a strength of 2.
    const int dist = static_cast<int>(std::sqrt(dx * dx + dy * dy));
    if (dist > snap->strength)
        return;
    // A lower number is the better priority and replaces the current best at any distance; with
    // equal priority, an equal distance keeps the earlier snap.
    if (snap->vertPriority < snap->priority || dist < snap->bestDist) {
        snap->priority = snap->vertPriority;
        snap->bestWorld = world;
        snap->bestScreen = screen;
        snap->bestDist = dist;
    }
}

void SnapHelperPivot(TimeValue t, INode* node, SnapInfo* snap, IPoint2* p, ViewExp* vpt)
{
    if (!node)
        return;
    SnapHelperPivot(node->GetObjectTM(t), snap, p, vpt);
}

// ================================================================ viewport capture

void ApplyGammaToBitmap(QImage* bitmap)
{
    if (!bitmap || bitmap->isNull())
        return;
    Interface* ip = GetCOREInterface();
    IGammaMgr* gamma = ip ? ip->GetGammaManager() : nullptr;
    if (!gamma || !gamma->IsEnabled())
        return;
    const float displayGamma = gamma->GetDisplayGamma();

    std::unique_ptr<USHORT[]> table(new (std::nothrow) USHORT[8192]);
    if (!table)
        return;
    BuildGammaTab(table.get(), displayGamma, 0);

    const QImage::Format original = bitmap->format();
    const bool wide = original == QImage::Format_RGBA64 || original == QImage::Format_RGBX64 ||
                      original == QImage::Format_RGBA64_Premultiplied;
    // QImage shares its data until written; scanLine detaches work, so the caller's bitmap keeps
    // its pixels until the final assignment.
    QImage work = wide ? *bitmap : bitmap->convertToFormat(QImage::Format_RGBA64);
    const int width = work.width();
    std::unique_ptr<QRgba64[]> row(new (std::nothrow) QRgba64[static_cast<std::size_t>(width)]);
    if (!row)
        return;
    for (int y = 0; y < work.height(); ++y) {
        auto* line = reinterpret_cast<QRgba64*>(work.scanLine(y));
        std::copy(line, line + width, row.get());
        for (int x = 0; x < width; ++x) {
            QRgba64& c = row[x];
            // Dropping three bits maps 0 to 65535 onto the table's 0 to 8191; 65535 >> 3 is 8191,
            // the last entry. Alpha is left alone.
            c.setRed(table[c.red() >> 3]);
            c.setGreen(table[c.green() >> 3]);
            c.setBlue(table[c.blue() >> 3]);
        }
        std::copy(row.get(), row.get() + width, line);
    }
    *bitmap = wide ? work : work.convertToFormat(original);
    bitmap->setText(QStringLiteral("Gamma"), QString::number(static_cast<double>(displayGamma)));
}

int GetViewportDIB(HelperBitmapInfo& info, QImage& bitmap, bool alpha)
{
    // Cleared first so that no failing path below leaves an old picture with the caller.
    bitmap = QImage();
    Interface* ip = GetCOREInterface();
    if (!ip)
        return 0;
    ViewExp& vpt = ip->GetActiveViewExp();
    if (!vpt.IsAlive())
        return 0;
    GraphicsWindow* gw = vpt.getGW();
    if (!gw || gw->getDIBSize() <= 0)
        return 0;
    const QImage dib = gw->getDIB();
    if (dib.isNull())
        return 0;

    info.width = dib.width();
    info.height = dib.height();
    info.type = kHelperBitmapTrueColor32;
    info.customGamma = 2.2f;
    if (alpha)
        info.flags |= kHelperBitmapHasAlpha;

    bitmap = dib.convertToFormat(alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64);
    if (bitmap.isNull())
        return 0;
    ApplyGammaToBitmap(&bitmap);
    return 1;
}

// ================================================================ shape points

Point3 CirclePoint(float a)
{
    return Point3(std::cos(a), std::sin(a), 0.0f);
}

Point3 OrientShapePoint(Point3& p, int plane)
{
    switch (plane) {
    case 0: p = Point3(p.z, p.y, -p.x); break;
    case 1: p = Point3(p.x, -p.z, p.y); break;
    case 3: p = Point3(p.y, -p.x, p.z); break;
    default: break;
    }
    return p;
}

Point3 TaperShapePoint(Point3& p, float amount, int axis)
{
    if (axis < 0 || axis > 2)
        return p;
    // With amount 0.5 on axis 0, (2, 1, 1) becomes (2, 1.5, 1.5) and (-2, 1, 1) becomes (-2, 0.5,
    // 0.5).
    const float f = p[axis] >= 0.0f ? 1.0f + amount : 1.0f - amount;
    for (int i = 0; i < 3; ++i)
        if (i != axis)
            p[i] *= f;
    return p;
}

Point3 WaveShapePointZ(Point3& p, float amount)
{
    // The old z is discarded. x = 0 gives 0.5 * amount, x = 1 or -1 gives -0.5 * amount.
    p.z = (std::cos(p.x * 1.5707964f) - 0.5f) * amount;
    return p;
}

Point3 WarpPoint(Point3& p, float angle, float a, float b, const Matrix3& gizmo)
{
    // Near zero the radius length / angle grows without bound, and at zero it would be a division
    // by zero.
    if (std::fabs(angle) < 0.01f)
        return p;
    const float lo = std::min(a, b);
    const float hi = std::max(a, b);
    const float length = std::fabs(hi - lo);
    // An empty range has nothing to bend (its radius would be zero).
    if (!(length > 0.0f))
        return p;
    const float r = length / angle;

    Point3 q = p * gizmo;
    Point3 limit;
    bool beyond = false;
    if (q.y > hi + kWarpMargin) {
        limit = Point3(0.0f, hi + kWarpMargin, 0.0f);
        beyond = true;
    } else if (q.y < lo - kWarpMargin) {
        limit = Point3(0.0f, lo - kWarpMargin, 0.0f);
        beyond = true;
    } else {
        limit = q;
    }
    // theta is pi at y = 0, so the frame's origin stays in place. With angle pi / 2 and range -1
    // to 1, r is 1.273; the point (0, 1, 0) gives theta 2.356, by 0.900 and bz 0.373. A negative
    // angle makes r negative and bends towards -Z.
    const float theta = kPi - limit.y / r;
    const float by = std::sin(theta) * (r - limit.z);
    const float bz = std::cos(theta) * (r - limit.z) + r;

    if (!beyond) {
        q = Point3(q.x, by, bz);
    } else {
        const float l = limit.y;
        // Shifts the range end to the origin, turns by the angle reached there, shifts back, then
        // moves the end to where the arc put it. limit has z = 0, so the point's own x and z are
        // carried by the matrix.
        Matrix3 m = TransMatrix(Point3(0.0f, -l, 0.0f));
        m = m * RotateXMatrix(l / r);
        m = m * TransMatrix(Point3(0.0f, l, 0.0f));
        m = m * TransMatrix(Point3(0.0f, by - l, bz));
        q = q * m;
    }
    p = q * Inverse(gizmo);
    return p;
}

Matrix3 WarpAxisGizmo(int axis)
{
    // A row is the image of one shape axis. Axis 0 therefore bends Y towards Z, axis 1 bends X
    // towards Z, and axis 2 bends Y towards X.
    Matrix3 m;
    if (axis == 1) {
        m.SetRow(0, Point3(0.0f, 1.0f, 0.0f));
        m.SetRow(1, Point3(-1.0f, 0.0f, 0.0f));
        m.SetRow(2, Point3(0.0f, 0.0f, 1.0f));
    } else if (axis == 2) {
        m.SetRow(0, Point3(0.0f, 0.0f, 1.0f));
        m.SetRow(1, Point3(0.0f, 1.0f, 0.0f));
        m.SetRow(2, Point3(-1.0f, 0.0f, 0.0f));
    }
    return m;
}

Point3 WarpPointOnAxis(Point3& p, float angle, float length, float width, int axis)
{
    if (axis < 0 || axis > 2)
        return p;
    // Axis 1 bends along the shape's X, so its range comes from width; the other two bend along Y
    // and use length. A length of 4 gives the range -2 to 2.
    const float l = axis == 1 ? width : length;
    return WarpPoint(p, angle, -l * 0.5f, l * 0.5f, WarpAxisGizmo(axis));
}
