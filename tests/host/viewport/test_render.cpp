// Cameras and the renderer: recorded primitives land on the pixels the camera puts them on.
#include <orvane/render.h>
#include <orvane/viewport.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

bool IsRed(QRgb c) { return qRed(c) > 180 && qGreen(c) < 90 && qBlue(c) < 90; }
bool IsBackground(QRgb c, const Color& bg)
{
    return std::abs(qRed(c) - int(bg.r * 255 + 0.5f)) <= 1 && std::abs(qGreen(c) - int(bg.g * 255 + 0.5f)) <= 1 &&
           std::abs(qBlue(c) - int(bg.b * 255 + 0.5f)) <= 1;
}

void DrawRedLine(GraphicsWindow& gw, Point3 a, Point3 b)
{
    gw.setColor(LINE_COLOR, 1.0f, 0.0f, 0.0f);
    Point3 pts[2] = {a, b};
    gw.polyline(2, pts, nullptr, FALSE, nullptr);
}

}  // namespace

// Each axis view shows the world axes the right way round: (world point, expected window pixel).
TEST(ViewCamera, AxisViewsProjectWorldAxes)
{
    struct Case { ViewType type; Point3 world; Point2 screen; };
    const Case cases[] = {
        {VIEW_TOP, {50, 20, 7}, {150, 80}},      // +X right, +Y up
        {VIEW_FRONT, {50, 7, 20}, {150, 80}},    // +X right, +Z up
        {VIEW_LEFT, {7, -50, 20}, {150, 80}},    // -Y right, +Z up
        {VIEW_BACK, {-50, 7, 20}, {150, 80}},    // -X right
        {VIEW_RIGHT, {7, 50, 20}, {150, 80}},    // +Y right
        {VIEW_BOTTOM, {50, -20, 7}, {150, 80}},  // -Y up
    };
    for (const Case& c : cases) {
        ViewCamera cam(c.type);
        Point3 s;
        ASSERT_TRUE(cam.WorldToScreen(c.world, 200, 200, s)) << c.type;
        EXPECT_NEAR(s.x, c.screen.x, 1e-3) << c.type;
        EXPECT_NEAR(s.y, c.screen.y, 1e-3) << c.type;
    }
}

TEST(ViewCamera, ScreenRayInvertsProjection)
{
    for (ViewType t : {VIEW_TOP, VIEW_FRONT, VIEW_PERSP_USER}) {
        ViewCamera cam(t);
        const Point3 world(12, -7, 5);
        Point3 s;
        ASSERT_TRUE(cam.WorldToScreen(world, 320, 240, s));
        Point3 o, d;
        cam.ScreenRay(s.x, s.y, 320, 240, o, d);
        // The world point lies on the ray.
        const Point3 toPoint = world - o;
        const Point3 off = toPoint - d * (toPoint % d);
        EXPECT_LT(off.Length(), 1e-2f) << t;
        EXPECT_GT(toPoint % d, 0.0f) << t;
    }
}

TEST(ViewCamera, ZoomExtentsFramesTheBox)
{
    const Box3 box(Point3(100, 200, -5), Point3(140, 260, 5));
    for (ViewType t : {VIEW_TOP, VIEW_FRONT, VIEW_PERSP_USER}) {
        ViewCamera cam(t);
        cam.ZoomExtents(box, 400, 300);
        Point3 centre;
        ASSERT_TRUE(cam.WorldToScreen(box.Center(), 400, 300, centre));
        EXPECT_NEAR(centre.x, 200.0f, 0.5f) << t;
        EXPECT_NEAR(centre.y, 150.0f, 0.5f) << t;
        for (int i = 0; i < 8; ++i) {  // every corner on screen
            Point3 s;
            ASSERT_TRUE(cam.WorldToScreen(box[i], 400, 300, s));
            EXPECT_GE(s.x, 0.0f) << t;
            EXPECT_LE(s.x, 400.0f) << t;
            EXPECT_GE(s.y, 0.0f) << t;
            EXPECT_LE(s.y, 300.0f) << t;
        }
    }
    // The top view's box is 60 high on a 4:3 window: 60 * 4/3 * 1.1 wide.
    ViewCamera top(VIEW_TOP);
    top.ZoomExtents(box, 400, 300);
    EXPECT_NEAR(top.WorldWidth(), 88.0f, 1e-3f);
    // Framing what was drawn.
    ViewExp vpt(VIEW_TOP, 400, 300);
    DrawRedLine(*vpt.getGW(), Point3(1000, 1000, 0), Point3(1040, 1030, 0));
    vpt.ZoomExtentsRecording();
    Point3 s;
    vpt.GetCamera().WorldToScreen(Point3(1020, 1015, 0), 400, 300, s);
    EXPECT_NEAR(s.x, 200.0f, 0.5f);
    EXPECT_NEAR(s.y, 150.0f, 0.5f);
    // An empty box changes nothing.
    ViewCamera still(VIEW_TOP);
    still.ZoomExtents(Box3(), 400, 300);
    EXPECT_FLOAT_EQ(still.WorldWidth(), 200.0f);
}

TEST(ViewCamera, PerspectiveClipsBehindTheEye)
{
    ViewCamera cam(VIEW_PERSP_USER);
    cam.LookAt(Point3(0, -100, 0), Point3(0, 0, 0));
    Point3 s;
    EXPECT_FALSE(cam.WorldToScreen(Point3(0, -200, 0), 200, 200, s));  // behind
    Point2 a, b;
    EXPECT_FALSE(cam.ProjectSegment(Point3(0, -150, 0), Point3(5, -120, 0), 200, 200, a, b));
    // A segment through the eye plane is cut at the near plane: its visible end is the one in front.
    ASSERT_TRUE(cam.ProjectSegment(Point3(0, -200, 10), Point3(0, 0, 10), 200, 200, a, b));
    EXPECT_NEAR(b.x, 100.0f, 1e-3f);
    EXPECT_LT(b.y, 100.0f);
    // Farther points look smaller: the world width grows with depth.
    EXPECT_GT(cam.WorldWidthAt(Point3(0, 100, 0)), cam.WorldWidthAt(Point3(0, 0, 0)));
}

// A red line recorded in the top view is painted where the camera puts it, and survives a PNG round trip.
TEST(Renderer, RecordedLineRendersToPngPixels)
{
    ViewExp vpt(VIEW_TOP, 200, 200);
    RenderOptions opt;
    QImage img = RedrawViewport(vpt, [](ViewExp& v) {
        DrawRedLine(*v.getGW(), Point3(-50, 20, 0), Point3(50, 20, 0));  // screen y 80, x 50..150
    }, opt);
    ASSERT_EQ(vpt.getGW()->getRecording().size(), 1u);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::wstring path = QDir(dir.path()).filePath("view.png").toStdWString();
    std::wstring error;
    ASSERT_TRUE(WriteImagePNG(img, path, &error)) << QString::fromStdWString(error).toStdString();
    QImage back(QString::fromStdWString(path));
    ASSERT_FALSE(back.isNull());
    ASSERT_EQ(back.size(), QSize(200, 200));

    for (int x : {51, 100, 149})
        EXPECT_TRUE(IsRed(back.pixel(x, 80))) << x;
    EXPECT_TRUE(IsBackground(back.pixel(100, 120), opt.background));
    EXPECT_TRUE(IsBackground(back.pixel(100, 78), opt.background));
    EXPECT_TRUE(IsBackground(back.pixel(100, 82), opt.background));
    EXPECT_TRUE(IsBackground(back.pixel(40, 80), opt.background));   // before the start
    EXPECT_TRUE(IsBackground(back.pixel(160, 80), opt.background));  // after the end
    // No temporary file is left beside the image.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"view.png"});
}

// The same world line seen from the front lies elsewhere: the painter goes through the camera.
TEST(Renderer, CameraDecidesWhereTheLineGoes)
{
    ViewExp vpt(VIEW_FRONT, 200, 200);
    DrawRedLine(*vpt.getGW(), Point3(30, 0, -50), Point3(30, 0, 50));  // vertical at screen x 130
    const QImage img = RenderViewport(vpt);
    EXPECT_TRUE(IsRed(img.pixel(130, 100)));
    EXPECT_TRUE(IsRed(img.pixel(130, 60)));
    EXPECT_FALSE(IsRed(img.pixel(100, 100)));
    // The window's own capture is the same picture at the window's size.
    const QImage dib = vpt.getGW()->getDIB();
    ASSERT_EQ(dib.size(), QSize(200, 200));
    EXPECT_EQ(vpt.getGW()->getDIBSize(), 200 * 200 * 4);
    EXPECT_TRUE(IsRed(dib.pixel(130, 60)));
}

// Per-vertex colours, markers, filled faces and on-top drawing.
TEST(Renderer, MarkersFacesAndDrawOnTop)
{
    ViewExp vpt(VIEW_TOP, 100, 100);
    vpt.GetCamera().SetWorldWidth(50.0f);  // 2 pixels per unit: world (x, y) is window (50 + 2x, 50 - 2y)
    GraphicsWindow& gw = *vpt.getGW();
    // A blue face covering the centre, drawn with the z-buffer ...
    gw.setRndLimits(GW_Z_BUFFER);
    gw.setColor(FILL_COLOR, 0.0f, 0.0f, 1.0f);
    Point3 quad[4] = {{-10, -10, 0}, {10, -10, 0}, {10, 10, 0}, {-10, 10, 0}};
    gw.polygon(4, quad, nullptr);
    // ... and a green dot marker recorded before it but without the z-buffer: it stays on top.
    gw.setRndLimits(0);
    gw.setColor(LINE_COLOR, 0.0f, 1.0f, 0.0f);
    Point3 centre(0, 0, 0);
    gw.marker(&centre, DOT_MRKR);
    gw.setRndLimits(GW_Z_BUFFER);
    // A yellow box marker away from the face.
    gw.setColor(LINE_COLOR, 1.0f, 1.0f, 0.0f);
    Point3 corner(-20, 20, 0);
    gw.marker(&corner, BIG_BOX_MRKR);
    // White text with its baseline starting at window (60, 90).
    gw.setColor(TEXT_COLOR, 1.0f, 1.0f, 1.0f);
    Point3 label(5, -20, 0);
    gw.text(&label, L"Hip");

    const QImage img = RenderViewport(vpt);
    int bright = 0;
    for (int y = 80; y <= 90; ++y)
        for (int x = 60; x < 80; ++x)
            bright += qRed(img.pixel(x, y)) > 200 && qGreen(img.pixel(x, y)) > 200 && qBlue(img.pixel(x, y)) > 200;
    EXPECT_GT(bright, 5) << "the text was painted";
    const QRgb mid = img.pixel(50, 50);
    EXPECT_GT(qGreen(mid), 200);
    EXPECT_LT(qBlue(mid), 80);
    const QRgb face = img.pixel(60, 60);
    EXPECT_GT(qBlue(face), 200);
    EXPECT_LT(qGreen(face), 60);
    const QRgb edge = img.pixel(10 - 6, 10);  // the box marker's left edge, 6 px left of its centre (10, 10)
    EXPECT_GT(qRed(edge), 120);
    EXPECT_GT(qGreen(edge), 120);
}

TEST(Renderer, WritePngReportsFailureAndKeepsTheTarget)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage img(4, 4, QImage::Format_ARGB32);
    img.fill(Qt::red);
    std::wstring error;
    const std::wstring missing = QDir(dir.path()).filePath("no/such/folder/x.png").toStdWString();
    EXPECT_FALSE(WriteImagePNG(img, missing, &error));
    EXPECT_FALSE(error.empty());

    const QString target = QDir(dir.path()).filePath("keep.png");
    ASSERT_TRUE(WriteImagePNG(img, target.toStdWString()));
    const qint64 size = QFileInfo(target).size();
    error.clear();
    EXPECT_FALSE(WriteImagePNG(QImage(), target.toStdWString(), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(QFileInfo(target).size(), size);
    EXPECT_FALSE(WriteImagePNG(img, L"", &error));
}
