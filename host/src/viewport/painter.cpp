// The renderer: paints a graphics window's recording into a QImage with QPainter, and writes PNG files.
#include <orvane/render.h>
#include <orvane/hostfile.h>
#include <orvane/viewport.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QBuffer>

#include <algorithm>
#include <cmath>

namespace {

// Paints the primitives recorded in a graphics window into a QImage and can write an image out as
// PNG. RenderRecording fills the background, draws the optional grid, then walks the recording
// twice: primitives recorded with the z-buffer first, the rest over them. Painter projects world
// points through the camera and takes window primitives at their stored screen positions. There is
// no depth test per pixel; filled faces are sorted by average depth and painted over one another.
// RedrawViewport has the scene callback record its primitives before rendering.
QColor ToQColor(const Point3& c, float opacity = 1.0f)
{
    // std::clamp would pass NaN through, so the finite test comes first. Infinity also gives 0,
    // not 1.
    auto ch = [](float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; };
    return QColor::fromRgbF(ch(c.x), ch(c.y), ch(c.z), ch(opacity));
}

// Screen coordinates far outside the window are pulled in so that QPainter never sees huge numbers.
QPointF Clamp(const Point2& p)
{
    // A non-finite coordinate becomes 0, and 3e7 becomes 1e6.
    auto c = [](float v) { return std::isfinite(v) ? std::clamp(v, -1e6f, 1e6f) : 0.0f; };
    return QPointF(c(p.x), c(p.y));
}

// Keeps references to the image, camera and options, so all three must outlive it. The QPainter is
// active on the image from constructor to destructor. Methods that set a brush put it back to
// NoBrush, which the path drawing in Polyline relies on to leave its shape unfilled.
class Painter {
public:
    Painter(QImage& img, const ViewCamera& cam, const RenderOptions& opt) : img(img), cam(cam), opt(opt)
    {
        w = img.width();
        h = img.height();
        p.begin(&img);
        p.setRenderHint(QPainter::Antialiasing, opt.antialias);
        p.setRenderHint(QPainter::TextAntialiasing, opt.antialias);
        // Qt needs a QGuiApplication for fonts. In a process with just a QCoreApplication, or
        // none, Text draws nothing.
        canDrawText = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
        // Window point (i, j) is the centre of pixel (i, j): a one-pixel line at an integer coordinate stays sharp.
        p.translate(0.5, 0.5);
    }
    ~Painter() { p.end(); }

    void Grid()
    {
        const float spacing = opt.gridSpacing > 0.0f ? opt.gridSpacing : 10.0f;
        const Matrix3 plane = cam.ConstructionTM();
        // Half the width to cover: 150 units in perspective, one and a half view widths otherwise,
        // and at least one spacing.
        const float extent = std::max(cam.IsPersp() ? 150.0f : cam.WorldWidth() * 1.5f, spacing);
        // With spacing 10 in perspective this is 150 / 10 + 1 = 16, so 33 lines run each way. The
        // cap of 500 bounds the work when the spacing is tiny.
        const int n = std::min(static_cast<int>(extent / spacing) + 1, 500);
        // Centre the grid where the view axis meets the plane, on a grid line.
        const Matrix3 toPlane = Inverse(plane);
        const Point3 e = cam.Eye() * toPlane;
        const Point3 d = VectorTransform(cam.ViewDir(), toPlane);
        // Solves e.z + t * d.z = 0 for the point on the plane: with e.z = 50 and d.z = -1, t is
        // 50. When the view runs along the plane there is no such point, and the eye's own x and y
        // are used.
        Point3 c = std::fabs(d.z) > 1e-6f ? e + d * (-e.z / d.z) : e;
        // Rounding to a multiple of the spacing keeps the lines at fixed world positions while the
        // camera moves: 37 with spacing 10 gives 40.
        const float cx = std::round(c.x / spacing) * spacing;
        const float cy = std::round(c.y / spacing) * spacing;
        const Color bg = opt.background;
        const QColor line = ToQColor(Point3(bg.r + 0.08f, bg.g + 0.08f, bg.b + 0.08f));
        const QColor axis = ToQColor(Point3(bg.r + 0.2f, bg.g + 0.2f, bg.b + 0.2f));
        const float half = static_cast<float>(n) * spacing;
        for (int i = -n; i <= n; ++i) {
            const float vx = cx + static_cast<float>(i) * spacing;
            const float vy = cy + static_cast<float>(i) * spacing;
            // Line positions are multiples of the spacing apart from float error, so half a
            // spacing of tolerance singles out the line through zero.
            QPen pen(std::fabs(vx) < 0.5f * spacing ? axis : line);
            pen.setWidthF(1.0f);
            p.setPen(pen);
            Segment(Point3(vx, cy - half, 0) * plane, Point3(vx, cy + half, 0) * plane);
            pen.setColor(std::fabs(vy) < 0.5f * spacing ? axis : line);
            p.setPen(pen);
            Segment(Point3(cx - half, vy, 0) * plane, Point3(cx + half, vy, 0) * plane);
        }
    }

    void Fill(const GWPrimitive& g)
    {
        QPolygonF poly;
        // Window primitives already hold screen positions and skip both projection and the near
        // plane test.
        if (g.window) {
            for (const Point3& s : g.screen)
                poly << Clamp(Point2(s.x, s.y));
        } else {
            for (const Point3& wp : g.world) {
                Point3 s;
                if (!cam.WorldToScreen(wp, w, h, s)) {  // crosses the near plane: outline only
                    Outline(g);
                    return;
                }
                poly << Clamp(Point2(s.x, s.y));
            }
        }
        // A face gets one flat colour, the mean of its vertex colours when it has some: pure red,
        // green and blue average to a third in each channel.
        Point3 col = g.color;
        if (!g.colors.empty()) {
            col = Point3();
            for (const Point3& c : g.colors)
                col += c;
            col /= static_cast<float>(g.colors.size());
        }
        // Wireframe draws just the edges, in the same averaged colour and opacity.
        if (g.limits & GW_WIREFRAME) {
            QPen pen(ToQColor(col, g.opacity));
            pen.setWidthF(opt.lineWidth);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(ToQColor(col, g.opacity));
        }
        p.drawPolygon(poly);
        p.setBrush(Qt::NoBrush);
    }

    // Works on a copy turned into a closed polyline, because Polyline projects edge by edge and
    // can still draw the edges that ProjectSegment accepts when the whole face cannot be
    // projected.
    void Outline(const GWPrimitive& g)
    {
        GWPrimitive line = g;
        line.kind = GWPrimKind::Polyline;
        line.closed = true;
        Polyline(line);
    }

    void Polyline(const GWPrimitive& g)
    {
        const std::size_t n = g.window ? g.screen.size() : g.world.size();
        if (n == 0)
            return;
        // Vertex colours count only when there is exactly one per point; with any other number the
        // primitive's single colour is used.
        auto colorOf = [&](std::size_t i) { return g.colors.size() == n ? g.colors[i] : g.color; };
        if (n == 1) {  // a single point
            Point2 s;
            if (ScreenOf(g, 0, s)) {
                p.setPen(Qt::NoPen);
                p.setBrush(ToQColor(colorOf(0)));
                // With the half-pixel shift from the constructor this covers exactly one pixel: x
                // = 12.3 rounds to 12, the rectangle starts at 11.5, and the shift moves it to 12.
                p.drawRect(QRectF(std::round(s.x) - 0.5, std::round(s.y) - 0.5, 1, 1));
                p.setBrush(Qt::NoBrush);
            }
            return;
        }
        // Four closed points give 4 segments, the last from point 3 back to point 0; four open
        // points give 3. Two closed points stay at one segment, which would otherwise be drawn
        // twice.
        const std::size_t segs = (g.closed && n > 2) ? n : n - 1;
        const bool perVertex = g.colors.size() == n;
        if (!perVertex) {  // one path, so that joins look right
            QPen pen(ToQColor(g.color));
            pen.setWidthF(opt.lineWidth);
            pen.setCapStyle(Qt::FlatCap);
            pen.setJoinStyle(Qt::MiterJoin);
            p.setPen(pen);
            QPainterPath path;
            bool open = false;
            for (std::size_t i = 0; i < segs; ++i) {
                Point2 a, b;
                // A segment that cannot be projected ends the current run, so the next visible one
                // starts with moveTo and no line is drawn across the gap.
                if (!SegmentOf(g, i, (i + 1) % n, a, b)) {
                    open = false;
                    continue;
                }
                if (!open)
                    path.moveTo(Clamp(a));
                path.lineTo(Clamp(b));
                open = true;
            }
            p.drawPath(path);
            return;
        }
        for (std::size_t i = 0; i < segs; ++i) {
            const std::size_t j = (i + 1) % n;
            Point2 a, b;
            if (!SegmentOf(g, i, j, a, b))
                continue;
            // The gradient runs from one end of the segment to the other, so the two vertex
            // colours blend along it. Each segment needs its own pen for this and is drawn
            // separately, without joins.
            QLinearGradient grad(Clamp(a), Clamp(b));
            grad.setColorAt(0.0, ToQColor(colorOf(i)));
            grad.setColorAt(1.0, ToQColor(colorOf(j)));
            QPen pen(QBrush(grad), opt.lineWidth);
            pen.setCapStyle(Qt::FlatCap);
            p.setPen(pen);
            p.drawLine(Clamp(a), Clamp(b));
        }
    }

    // Draws a symbol around the first point. Its half size is in pixels and depends on the marker
    // type alone, so distance from the camera does not change it.
    void Marker(const GWPrimitive& g)
    {
        Point2 s;
        if (!ScreenOf(g, 0, s))
            return;
        const QColor col = ToQColor(g.color);
        const double r = MarkerHalfSize(g.marker);
        const QPointF c = Clamp(s);
        QPen pen(col);
        pen.setWidthF(1.0);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        auto box = [&](double half, bool filled) {
            const QRectF rect(c.x() - half, c.y() - half, 2 * half, 2 * half);
            if (filled)
                p.fillRect(rect, col);
            else
                p.drawRect(rect);
        };
        // Removes the pen so that the ellipse has no outline adding to its size.
        auto dot = [&](double half) {
            p.setPen(Qt::NoPen);
            p.setBrush(col);
            p.drawEllipse(c, half, half);
            p.setBrush(Qt::NoBrush);
        };
        switch (g.marker) {
        case POINT_MRKR: p.fillRect(QRectF(std::round(c.x()) - 0.5, std::round(c.y()) - 0.5, 1, 1), col); break;
        case HOLLOW_BOX_MRKR:
        case SM_HOLLOW_BOX_MRKR: box(r, false); break;
        case BIG_BOX_MRKR: box(r, false); break;
        case PLUS_SIGN_MRKR:
            p.drawLine(QPointF(c.x() - r, c.y()), QPointF(c.x() + r, c.y()));
            p.drawLine(QPointF(c.x(), c.y() - r), QPointF(c.x(), c.y() + r));
            break;
        case X_MRKR:
            p.drawLine(QPointF(c.x() - r, c.y() - r), QPointF(c.x() + r, c.y() + r));
            p.drawLine(QPointF(c.x() - r, c.y() + r), QPointF(c.x() + r, c.y() - r));
            break;
        case ASTERISK_MRKR:
            p.drawLine(QPointF(c.x() - r, c.y()), QPointF(c.x() + r, c.y()));
            p.drawLine(QPointF(c.x(), c.y() - r), QPointF(c.x(), c.y() + r));
            p.drawLine(QPointF(c.x() - r, c.y() - r), QPointF(c.x() + r, c.y() + r));
            p.drawLine(QPointF(c.x() - r, c.y() + r), QPointF(c.x() + r, c.y() - r));
            break;
        case CIRCLE_MRKR:
        case SM_CIRCLE_MRKR: p.drawEllipse(c, r, r); break;
        case TRIANGLE_MRKR:
        case SM_TRIANGLE_MRKR:
            // Screen y grows downwards, so the corner at c.y - r is the top and the triangle
            // points up.
            p.drawPolygon(QPolygonF({QPointF(c.x(), c.y() - r), QPointF(c.x() + r, c.y() + r),
                                     QPointF(c.x() - r, c.y() + r)}));
            break;
        case DIAMOND_MRKR:
        case SM_DIAMOND_MRKR:
            p.drawPolygon(QPolygonF({QPointF(c.x(), c.y() - r), QPointF(c.x() + r, c.y()), QPointF(c.x(), c.y() + r),
                                     QPointF(c.x() - r, c.y())}));
            break;
        case DOT_MRKR:
        case SM_DOT_MRKR: dot(r); break;
        default:
            // The numbered box and dot markers are recognised by range, which relies on their
            // constants being consecutive. Any other value falls back to a hollow box, so an
            // unknown marker still shows.
            if (g.marker >= BOX2_MRKR && g.marker <= BOX7_MRKR)
                box(r, true);
            else if (g.marker >= DOT2_MRKR && g.marker <= DOT7_MRKR)
                dot(r);
            else
                box(r, false);
            break;
        }
    }

    void Text(const GWPrimitive& g)
    {
        if (!canDrawText || g.text.empty())
            return;
        Point2 s;
        if (!ScreenOf(g, 0, s))
            return;
        QFont font;
        // A pixel size, unlike a point size, does not change with the image's resolution setting.
        // The projected point becomes the left end of the text's baseline.
        font.setPixelSize(11);
        p.setFont(font);
        p.setPen(ToQColor(g.color));
        p.drawText(Clamp(s), QString::fromStdWString(g.text));
    }

    void Any(const GWPrimitive& g)
    {
        switch (g.kind) {
        case GWPrimKind::Polygon:
        case GWPrimKind::Triangle: Fill(g); break;
        case GWPrimKind::Polyline: Polyline(g); break;
        case GWPrimKind::Marker: Marker(g); break;
        case GWPrimKind::Text: Text(g); break;
        }
    }

    // The average depth of a filled primitive (larger is farther).
    float Depth(const GWPrimitive& g) const
    {
        float d = 0.0f;
        if (g.window) {
            for (const Point3& s : g.screen)
                d += s.z;
        } else {
            // View space looks down negative z, so the sign is flipped to make farther points
            // larger: view z of -10, -20 and -30 averages to 20.
            for (const Point3& wp : g.world)
                d += -cam.WorldToView(wp).z;
        }
        // The empty case returns 0 instead of dividing zero by zero; a NaN would break the
        // ordering that the sort in RenderRecording needs.
        return g.screen.empty() && g.world.empty() ? 0.0f : d / static_cast<float>(std::max(g.world.size(), g.screen.size()));
    }

private:
    // The index is not checked here, so the list chosen by the window flag must hold point i.
    // False means a world point could not be projected.
    bool ScreenOf(const GWPrimitive& g, std::size_t i, Point2& s) const
    {
        if (g.window) {
            s = Point2(g.screen[i].x, g.screen[i].y);
            return true;
        }
        Point3 sp;
        const bool ok = cam.WorldToScreen(g.world[i], w, h, sp);
        s = Point2(sp.x, sp.y);
        return ok;
    }

    bool SegmentOf(const GWPrimitive& g, std::size_t i, std::size_t j, Point2& a, Point2& b) const
    {
        if (g.window) {
            a = Point2(g.screen[i].x, g.screen[i].y);
            b = Point2(g.screen[j].x, g.screen[j].y);
            return true;
        }
        return cam.ProjectSegment(g.world[i], g.world[j], w, h, a, b);
    }

    void Segment(const Point3& wa, const Point3& wb)
    {
        Point2 a, b;
        if (cam.ProjectSegment(wa, wb, w, h, a, b))
            p.drawLine(Clamp(a), Clamp(b));
    }

    QImage& img;
    const ViewCamera& cam;
    const RenderOptions& opt;
    QPainter p;
    int w = 0, h = 0;
    bool canDrawText = false;
};

}  // namespace

QImage RenderRecording(const GraphicsWindow& gw, const ViewCamera& camera, const RenderOptions& options)
{
    // A zero width or height gives a null image, which is returned as it is, since QPainter cannot
    // paint on it.
    QImage img(gw.getWinSizeX(), gw.getWinSizeY(), QImage::Format_ARGB32_Premultiplied);
    if (img.isNull())
        return img;
    const Color bg = options.background;
    // QImage does not initialise its pixels, so they must be filled before anything is painted.
    img.fill(ToQColor(Point3(bg.r, bg.g, bg.b)));
    Painter painter(img, camera, options);
    if (options.drawGrid)
        painter.Grid();

    const auto& rec = gw.getRecording();
    // Two layers: what was drawn with the z-buffer on, then what was drawn on top (z-buffer off). In each layer
    // the filled faces go first, farthest first, then lines, markers and text in the order drawn.
    for (int onTop = 0; onTop < 2; ++onTop) {
        // Holds pointers into the recording, which must not change until the layer is painted.
        std::vector<std::pair<float, const GWPrimitive*>> fills;
        for (const GWPrimitive& g : rec) {
            const bool top = (g.limits & GW_Z_BUFFER) == 0;
            if (top != (onTop == 1))
                continue;
            if (g.kind == GWPrimKind::Polygon || g.kind == GWPrimKind::Triangle)
                fills.emplace_back(painter.Depth(g), &g);
        }
        // Being stable, the sort keeps equal depths in recorded order: depths 5, 20, 5 paint as
        // 20, the first 5, then the second 5, so the later face ends up on top.
        std::stable_sort(fills.begin(), fills.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        for (const auto& f : fills)
            painter.Any(*f.second);
        for (const GWPrimitive& g : rec) {
            const bool top = (g.limits & GW_Z_BUFFER) == 0;
            if (top != (onTop == 1) || g.kind == GWPrimKind::Polygon || g.kind == GWPrimKind::Triangle)
                continue;
            painter.Any(g);
        }
    }
    return img;
}

QImage RenderViewport(ViewExp& vpt, const RenderOptions& options)
{
    return RenderRecording(*vpt.getGW(), vpt.GetCamera(), options);
}

QImage RedrawViewport(ViewExp& vpt, const std::function<void(ViewExp&)>& drawScene, const RenderOptions& options)
{
    vpt.getGW()->resetForRedraw();
    if (drawScene)
        drawScene(vpt);
    // Whatever the scene left in the window, the pass ends in draw mode.
    GraphicsWindow* gw = vpt.getGW();
    gw->setRndLimits(gw->getRndLimits() & ~GW_PICK);
    return RenderViewport(vpt, options);
}

bool WriteImagePNG(const QImage& image, const std::wstring& path, std::wstring* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why.toStdWString();
        return false;
    };
    if (path.empty())
        return fail(QStringLiteral("no file name given"));
    if (image.isNull())
        return fail(QStringLiteral("there is no image to write"));
    const QString file = QString::fromStdWString(path);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Encoding goes to memory first, so an image that cannot be encoded never touches the target
    // file.
    if (!image.save(&buffer, "PNG"))
        return fail(QStringLiteral("cannot encode %1 as PNG").arg(file));
    std::wstring why;
    if (!OrvaneSDK::WriteFileReplacing(path, bytes.constData(), static_cast<std::size_t>(bytes.size()), why))
        return fail(QStringLiteral("cannot write ") + QString::fromStdWString(why));
    return true;
}
