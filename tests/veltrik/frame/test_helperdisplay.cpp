// The shared helper drawing services: chunked polylines, the drawing frame, hit testing and snapping by drawing, the
// viewport capture and the shape point functions.
#include "helperdisplay.h"
#include "shapes_fixture.h"

#include <orvane/core.h>
#include <orvane/node.h>
#include <orvane/object.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

using namespace shapetest;

namespace {

// Checks the drawing helpers by reading back what a graphics window recorded, and the shape point
// functions by their numbers. The scene tests place a LineHelper at (20, 30, 0) in a top view and
// run hit testing, bounding box and pivot snapping against it. PrepareHelperDisplay sets the
// transform, colours and render limits before anything is drawn and returns the previous limits,
// which the drawing code has to put back when it is done.
constexpr float kEps = 1e-4f;

void ExpectNear(const Point3& a, const Point3& b, float eps = kEps)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// The x of each point is its index, so a recorded polyline shows which input point it started
// from.
std::vector<Point3> Ramp(int n)
{
    std::vector<Point3> pts;
    for (int i = 0; i < n; ++i)
        pts.push_back(Point3(static_cast<float>(i), 0.0f, 0.0f));
    return pts;
}

// The x of the first point of every recorded polyline (the ramp's point index).
std::vector<int> FirstIndices(const GraphicsWindow& gw)
{
    std::vector<int> out;
    for (const GWPrimitive* p : Polylines(gw))
        out.push_back(static_cast<int>(p->world.front().x));
    return out;
}

}  // namespace

// ---------------------------------------------------------------- polylines

TEST(HelperPolyline, ChunksLongPolylinesSharingOnePoint)
{
    struct Case {
        int n;
        bool closed;
        std::vector<int> sizes;
        std::vector<int> starts;
        bool closedFlag;  // of the single call
    };
    // A call carries at most 32 points, and each chunk begins with the last point of the one
    // before, so starts advance by 31: 33 points become 0..31 and 31..32. With 63 points the
    // second chunk ends on the last point, 62, and a single-point chunk follows. A closed line of
    // more than 32 points gets one more two-point call, so 64 closed points give 32, 32, 2 and 2.
    const Case cases[] = {
        {1, true, {1}, {0}, true},
        {2, false, {2}, {0}, false},
        {32, true, {32}, {0}, true},
        {32, false, {32}, {0}, false},
        {33, false, {32, 2}, {0, 31}, false},
        {33, true, {32, 2, 2}, {0, 31, 32}, false},
        {63, false, {32, 32, 1}, {0, 31, 62}, false},
        {63, true, {32, 32, 1, 2}, {0, 31, 62, 62}, false},
        {64, true, {32, 32, 2, 2}, {0, 31, 62, 63}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "n = " << c.n << (c.closed ? " closed" : " open"));
        GraphicsWindow gw = TopWindow();
        const std::vector<Point3> pts = Ramp(c.n);
        DrawPolyline(pts.data(), c.n, &gw, c.closed ? TRUE : FALSE);
        EXPECT_EQ(PolylineSizes(gw), c.sizes);
        EXPECT_EQ(FirstIndices(gw), c.starts);
        const auto lines = Polylines(gw);
        // Up to 32 points go out in one call, which carries the closed flag itself. In a longer
        // line no chunk may carry it, because each would then join its own end to its own start.
        if (c.n <= 32)
            EXPECT_EQ(lines.front()->closed, c.closedFlag);
        else
            for (const GWPrimitive* p : lines)
                EXPECT_FALSE(p->closed);
        if (c.closed && c.n > 32) {
            // The closing call runs from the last point back to the first.
            EXPECT_EQ(lines.back()->world[0].x, static_cast<float>(c.n - 1));
            EXPECT_EQ(lines.back()->world[1].x, 0.0f);
        }
    }
}

TEST(HelperPolyline, DegenerateInputDrawsNothing)
{
    GraphicsWindow gw = TopWindow();
    const std::vector<Point3> pts = Ramp(4);
    DrawPolyline(pts.data(), 0, &gw, TRUE);
    DrawPolyline(pts.data(), -5, &gw, TRUE);
    DrawPolyline(nullptr, 4, &gw, TRUE);
    // A bare nullptr would fit both overloads, so the casts choose the window form here and the
    // view form in the next line.
    DrawPolyline(pts.data(), 4, static_cast<GraphicsWindow*>(nullptr), TRUE);
    DrawPolyline(pts.data(), 4, static_cast<ViewExp*>(nullptr), TRUE);
    EXPECT_TRUE(gw.getRecording().empty());
}

TEST(HelperPolyline, ScaledPolylineScalesTheCallersPointsInPlace)
{
    GraphicsWindow gw = TopWindow();
    std::vector<Point3> pts = {Point3(1, -1, 0.5f), Point3(-1, 1, -0.5f)};
    // The factor is half the size: 20 turns 1 into 10 and 0.5 into 5. The points are overwritten,
    // so a caller that wants to keep its unit shape must pass a copy, and calling twice on one
    // array scales twice.
    EXPECT_EQ(DrawScaledPolyline(&gw, pts.data(), 2, 20.0f, FALSE), 1);
    ExpectNear(pts[0], Point3(10, -10, 5));
    ExpectNear(pts[1], Point3(-10, 10, -5));
    ASSERT_EQ(Polylines(gw).size(), 1u);
    ExpectNear(Polylines(gw)[0]->world[0], Point3(10, -10, 5));
}

// ---------------------------------------------------------------- drawing frame

TEST(HelperFrame, ColoursFollowTheNodeState)
{
    const Color wire(0.2f, 0.4f, 0.6f);
    const Color selection(GetUIColor(COLOR_SELECTION));
    const Color preset(0.9f, 0.1f, 0.1f);
    struct Case {
        const char* name;
        bool selected, frozen, dependent;
        Color expected;
    };
    // Selection wins over frozen. For a frozen or dependent node the colour already in the window
    // is left alone, and the wire colour is used only when none of the three states holds.
    const Case cases[] = {
        {"plain", false, false, false, wire},
        {"selected", true, false, false, selection},
        {"selected and frozen", true, true, false, selection},
        {"frozen", false, true, false, preset},
        {"dependent", false, false, true, preset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GraphicsWindow gw = TopWindow();
        // The preset differs from both the wire and the selection colour, so a colour left
        // untouched can be told from one that was set.
        gw.setColor(LINE_COLOR, preset);
        gw.setColor(TEXT_COLOR, preset);
        HelperNodeDisplayState s;
        s.objectTM = TransMatrix(Point3(5, 6, 7));
        s.wireColor = wire;
        s.selected = c.selected;
        s.frozen = c.frozen;
        s.dependent = c.dependent;
        PrepareHelperDisplay(&gw, s, FALSE);
        EXPECT_EQ(gw.getColor(LINE_COLOR), Point3(c.expected.r, c.expected.g, c.expected.b));
        EXPECT_EQ(gw.getColor(TEXT_COLOR), Point3(c.expected.r, c.expected.g, c.expected.b));
        // The transform is set whatever the state.
        EXPECT_EQ(gw.getTransform().GetTrans(), Point3(5, 6, 7));
    }
}

TEST(HelperFrame, ZOffClearsOnlyTheZBufferBitAndReturnsTheOldLimits)
{
    GraphicsWindow gw = TopWindow();
    const DWORD limits = GW_Z_BUFFER | GW_ILLUM | GW_BACKCULL;
    gw.setRndLimits(limits);
    // The return value is the limits as they were before the Z-buffer bit was cleared, which is
    // what a caller needs for restoring them.
    EXPECT_EQ(static_cast<DWORD>(PrepareHelperDisplay(&gw, HelperNodeDisplayState{}, TRUE)), limits);
    EXPECT_EQ(gw.getRndLimits(), GW_ILLUM | GW_BACKCULL);
    gw.setRndLimits(limits);
    PrepareHelperDisplay(&gw, HelperNodeDisplayState{}, FALSE);
    EXPECT_EQ(gw.getRndLimits(), limits);
}

// ---------------------------------------------------------------- scene: hit test, box, snap

namespace {

// A helper that draws one line along its X axis from -10 to 10 through the frame of the shared services.
class LineHelper : public HelperObject {
public:
    int displays = 0;
    void DeleteThis() override { delete this; }
    Class_ID ClassID() override { return Class_ID(0x5A4E0001, 0x1); }
    const MCHAR* GetObjectName() override { return L"LineHelper"; }
    // Draws in local coordinates, since PrepareHelperDisplay has already put the node's transform
    // on the window. The limits are restored before returning because the window is shared with
    // whatever is drawn next.
    int Display(TimeValue t, INode* node, ViewExp* vpt, int) override
    {
        ++displays;
        const int saved = PrepareHelperDisplay(t, node, vpt, FALSE);
        const Point3 line[2] = {Point3(-10, 0, 0), Point3(10, 0, 0)};
        DrawPolyline(line, 2, vpt, FALSE);
        vpt->getGW()->setRndLimits(static_cast<DWORD>(saved));
        return 1;
    }
    void GetLocalBoundBox(TimeValue, INode*, ViewExp*, Box3& box) override
    {
        box = Box3(Point3(-10, -1, -1), Point3(10, 1, 1));
    }
};

class HelperSceneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ip = GetCOREInterface();
        // Starting from an empty scene keeps nodes left by other tests out of the results.
        ip->ResetScene();
        helper = new LineHelper;
        node = ip->CreateObjectNode(helper);
        // The line now runs from x = 10 to x = 30 at y = 30 in the world, with the pivot in its
        // middle.
        node->SetNodeTM(0, TransMatrix(Point3(20, 30, 0)));
    }
    void TearDown() override { ip->ResetScene(); }

    // The window point of a world point in the viewport.
    IPoint2 ScreenOf(const Point3& world)
    {
        GraphicsWindow* gw = vpt.getGW();
        // The point is already in world space. A node transform left on the window by an earlier
        // draw would move it a second time.
        gw->setTransform(Matrix3());
        IPoint2 s;
        gw->wTransPoint(&world, &s);
        return s;
    }

    Interface* ip = nullptr;
    LineHelper* helper = nullptr;
    INode* node = nullptr;
    ViewExp vpt{VIEW_TOP, 400, 400};
};

}  // namespace

TEST_F(HelperSceneTest, HitTestHitsWhereTheHelperDrawsAndRestoresTheLimits)
{
    GraphicsWindow* gw = vpt.getGW();
    const DWORD limits = GW_Z_BUFFER | GW_ILLUM;
    gw->setRndLimits(limits);

    // x = 25 is on the line but away from the pivot at x = 20, so a hit comes from the drawn line.
    IPoint2 onLine = ScreenOf(Point3(25, 30, 0));
    EXPECT_TRUE(HitTestHelper(0, node, HITTYPE_POINT, FALSE, 0, &onLine, &vpt, helper));
    EXPECT_EQ(gw->getRndLimits(), limits);
    // Within the 4-pixel radius beside the line, then clearly off it.
    IPoint2 near = onLine;
    near.y += 3;
    EXPECT_TRUE(HitTestHelper(0, node, HITTYPE_POINT, FALSE, 0, &near, &vpt, helper));
    IPoint2 off = ScreenOf(Point3(25, 40, 0));
    EXPECT_FALSE(HitTestHelper(0, node, HITTYPE_POINT, FALSE, 0, &off, &vpt, helper));
    EXPECT_EQ(gw->getRndLimits(), limits);
    EXPECT_TRUE(gw->getRecording().empty());  // drawn in pick mode only

    // A missing point or a missing helper counts as no hit.
    EXPECT_FALSE(HitTestHelper(0, node, HITTYPE_POINT, FALSE, 0, nullptr, &vpt, helper));
    EXPECT_FALSE(HitTestHelper(0, node, HITTYPE_POINT, FALSE, 0, &onLine, &vpt, nullptr));
}

TEST_F(HelperSceneTest, WorldBoxIsTheLocalBoxCarriedByTheObjectTransform)
{
    Box3 box;
    GetHelperWorldBoundBox(0, node, &vpt, box, helper);
    // The local corner (-10, -1, -1) moved by (20, 30, 0).
    ExpectNear(box.pmin, Point3(10, 29, -1));
    ExpectNear(box.pmax, Point3(30, 31, 1));
    // The box still holds the previous result, so this also proves that a missing helper empties
    // it.
    GetHelperWorldBoundBox(0, node, &vpt, box, nullptr);
    EXPECT_TRUE(box.IsEmpty());
}

TEST_F(HelperSceneTest, NodeFormOfTheFrameReadsWireColourAndSelection)
{
    node->SetWireColor(RGB(0, 255, 0));
    GraphicsWindow* gw = vpt.getGW();
    PrepareHelperDisplay(0, node, &vpt, FALSE);
    EXPECT_EQ(gw->getColor(LINE_COLOR), Point3(0, 1, 0));
    EXPECT_EQ(gw->getTransform().GetTrans(), Point3(20, 30, 0));
    // Selecting the node replaces the wire colour, although that is still set on the node.
    ip->SelectNode(node);
    PrepareHelperDisplay(0, node, &vpt, FALSE);
    const Color sel(GetUIColor(COLOR_SELECTION));
    EXPECT_EQ(gw->getColor(LINE_COLOR), Point3(sel.r, sel.g, sel.b));
}

TEST_F(HelperSceneTest, PivotSnapTakesPriorityThenStrictlyCloserDistance)
{
    IPoint2 at = ScreenOf(Point3(20, 30, 0));
    at.x += 3;  // three pixels from the pivot

    SnapInfo fresh;
    SnapHelperPivot(0, node, &fresh, &at, &vpt);
    ASSERT_TRUE(fresh.Found());
    // A successful snap records the vertex priority as its own, which later candidates are then
    // compared with.
    EXPECT_EQ(fresh.priority, fresh.vertPriority);
    EXPECT_EQ(fresh.bestDist, 3);
    ExpectNear(fresh.bestWorld, Point3(20, 30, 0));

    struct Case {
        const char* name;
        int priority, bestDist;
        bool taken;
    };
    // A lower number is a better priority. At equal priority the pivot, 3 pixels away, must be
    // strictly closer: it replaces 5 but neither 3 nor 2. Against the worse priority 3 it wins
    // even though that candidate lies at distance 0.
    const Case cases[] = {
        {"same priority, farther best", 1, 5, true},
        {"same priority, equal distance", 1, 3, false},
        {"same priority, closer best", 1, 2, false},
        {"worse priority, closer best", 3, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SnapInfo s;
        s.priority = c.priority;
        s.bestDist = c.bestDist;
        // A marker the pivot cannot produce, so an unchanged value means the snap was refused.
        s.bestWorld = Point3(-1, -1, -1);
        SnapHelperPivot(0, node, &s, &at, &vpt);
        EXPECT_EQ(s.bestWorld == Point3(20, 30, 0), c.taken);
    }

    SnapInfo better;  // a better priority than vertices already holds
    better.priority = 0;
    better.bestWorld = Point3(-1, -1, -1);
    SnapHelperPivot(0, node, &better, &at, &vpt);
    EXPECT_EQ(better.bestWorld, Point3(-1, -1, -1));

    SnapInfo off;  // vertex snapping off
    // A vertex priority of 0 turns vertex snapping off, so the pivot is not even considered.
    off.vertPriority = 0;
    SnapHelperPivot(0, node, &off, &at, &vpt);
    EXPECT_FALSE(off.Found());

    IPoint2 far = at;
    // 23 pixels from the pivot, which is out of snapping reach.
    far.x += 20;
    SnapInfo weak;
    SnapHelperPivot(0, node, &weak, &far, &vpt);
    EXPECT_FALSE(weak.Found());
}

TEST_F(HelperSceneTest, PlanarSnapNeedsThePivotInThePlane)
{
    IPoint2 at = ScreenOf(Point3(20, 30, 0));
    SnapInfo inPlane;
    inPlane.flags = SNAP_IN_PLANE;
    SnapHelperPivot(0, node, &inPlane, &at, &vpt);
    EXPECT_TRUE(inPlane.Found());

    // Raising the pivot by 5 does not move it in a top view, so the same window point still lies
    // on it. Only its height can make the 2D snap refuse, and the free snap below finds it.
    node->SetNodeTM(0, TransMatrix(Point3(20, 30, 5)));
    SnapInfo lifted;
    lifted.snapType = SNAP_2D;
    SnapHelperPivot(0, node, &lifted, &at, &vpt);
    EXPECT_FALSE(lifted.Found());
    SnapInfo free3d;
    SnapHelperPivot(0, node, &free3d, &at, &vpt);
    EXPECT_TRUE(free3d.Found());
}

// ---------------------------------------------------------------- viewport capture

TEST_F(HelperSceneTest, ViewportCaptureAndGamma)
{
    ViewExp active(VIEW_TOP, 320, 240);
    // The capture takes the active view, not the fixture's vpt, so a view of known size is made
    // active first.
    ip->SetActiveViewExp(&active);
    GraphicsWindow* gw = active.getGW();
    gw->resetForRedraw();
    gw->setColor(LINE_COLOR, 1.0f, 1.0f, 1.0f);
    const Point3 line[2] = {Point3(-50, 0, 0), Point3(50, 0, 0)};
    gw->polyline(2, line, nullptr, FALSE, nullptr);

    IGammaMgr* gamma = ip->GetGammaManager();
    ASSERT_NE(gamma, nullptr);
    // Gamma is a setting of the whole application. Its state is saved here and restored below so
    // other tests do not inherit it.
    const bool wasOn = gamma->IsEnabled();
    gamma->Enable(false);

    HelperBitmapInfo info;
    QImage plain;
    // The last argument asks for alpha, which shows up in the info flags. Passing false further
    // down leaves the flag clear.
    ASSERT_EQ(GetViewportDIB(info, plain, true), 1);
    EXPECT_EQ(info.width, 320);
    EXPECT_EQ(info.height, 240);
    EXPECT_EQ(info.width, gw->getWinSizeX());
    EXPECT_EQ(info.height, gw->getWinSizeY());
    EXPECT_EQ(info.type, kHelperBitmapTrueColor32);
    EXPECT_FLOAT_EQ(info.customGamma, 2.2f);
    EXPECT_TRUE(info.flags & kHelperBitmapHasAlpha);
    EXPECT_EQ(plain.format(), QImage::Format_RGBA64);

    gamma->Enable(true);
    gamma->SetDisplayGamma(2.2f);
    HelperBitmapInfo info2;
    QImage corrected;
    ASSERT_EQ(GetViewportDIB(info2, corrected, false), 1);
    EXPECT_FALSE(info2.flags & kHelperBitmapHasAlpha);
    // The display gamma is also stored in the image, as a text entry.
    EXPECT_NEAR(corrected.text(QStringLiteral("Gamma")).toDouble(), 2.2, 1e-6);
    // The grey background gets lighter under a display gamma above 1.
    const QRgba64 before = reinterpret_cast<const QRgba64*>(plain.constScanLine(0))[0];
    const QRgba64 after = reinterpret_cast<const QRgba64*>(corrected.constScanLine(0))[0];
    EXPECT_GT(after.red(), before.red());

    QImage* none = nullptr;
    ApplyGammaToBitmap(none);  // nothing to do
    gamma->Enable(wasOn);

    // An invalidated view cannot be captured: the call returns 0 and the image stays null.
    active.Invalidate();
    QImage dead;
    HelperBitmapInfo deadInfo;
    EXPECT_EQ(GetViewportDIB(deadInfo, dead, true), 0);
    EXPECT_TRUE(dead.isNull());
    // The view is a local variable, so the interface must let go of it before it is destroyed.
    ip->SetActiveViewExp(nullptr);
}

// ---------------------------------------------------------------- shape points

TEST(ShapePoints, OrientTaperWaveAndCircle)
{
    struct OrientCase {
        int plane;
        Point3 expected;
    };
    // Planes 0, 1 and 3 are quarter turns about Y, X and Z: plane 0 takes (x, y, z) to (z, y, -x),
    // which makes (1, 2, 3) into (3, 2, -1). Plane 2 and unknown values such as 7 leave the point
    // alone. The point is changed in place and also returned.
    for (const OrientCase& c : {OrientCase{0, Point3(3, 2, -1)}, OrientCase{1, Point3(1, -3, 2)},
                                OrientCase{2, Point3(1, 2, 3)}, OrientCase{3, Point3(2, -1, 3)},
                                OrientCase{7, Point3(1, 2, 3)}}) {
        Point3 p(1, 2, 3);
        const Point3 r = OrientShapePoint(p, c.plane);
        EXPECT_EQ(p, c.expected) << "plane " << c.plane;
        EXPECT_EQ(r, c.expected);
    }

    // The two other coordinates are scaled by 1 + amount * position along the axis. On axis 0 with
    // x = -1 that is 1 - 0.5 = 0.5, so 2 becomes 1; on axis 1 with y = 1 it is 1.5, so 2 becomes
    // 3. An unknown axis changes nothing.
    Point3 t(-1, 2, 2);
    EXPECT_EQ(TaperShapePoint(t, 0.5f, 0), Point3(-1, 1, 1));
    Point3 t1(2, 1, 2);
    EXPECT_EQ(TaperShapePoint(t1, 0.5f, 1), Point3(3, 1, 3));
    Point3 t2(1, 1, 1);
    EXPECT_EQ(TaperShapePoint(t2, 0.5f, 5), Point3(1, 1, 1));

    // The old z of 9 does not count: the wave replaces it. A height of 2 swings between 1 at x = 0
    // and -1 at x = 1.
    Point3 w(0, 7, 9);
    WaveShapePointZ(w, 2.0f);
    EXPECT_NEAR(w.z, 1.0f, kEps);
    Point3 w1(1, 0, 0);
    WaveShapePointZ(w1, 2.0f);
    EXPECT_NEAR(w1.z, -1.0f, kEps);

    ExpectNear(CirclePoint(1.5707964f), Point3(0, 1, 0));
}

TEST(ShapePoints, WarpBendsTheRangeIntoAnArc)
{
    const Matrix3 id;
    // Too small an angle, or an empty range, leaves the point.
    Point3 p(1, 2, 3);
    EXPECT_EQ(WarpPoint(p, 0.005f, -1, 1, id), Point3(1, 2, 3));
    EXPECT_EQ(WarpPoint(p, 1.0f, 2, 2, id), Point3(1, 2, 3));

    // Points on the X axis stay for any angle.
    for (float angle : {0.5f, 3.0f, -2.0f, 6.2831855f}) {
        Point3 q(4, 0, 0);
        ExpectNear(WarpPoint(q, angle, -1, 1, id), Point3(4, 0, 0));
    }

    // A quarter turn over the range 0..L: the end of the range lands a quarter circle further, tangent along Z.
    const float L = 10.0f, angle = 1.5707964f, r = L / angle;
    // The radius is chosen so that the arc is as long as the range: 10 / 1.5708 = 6.366. The end
    // turns by the full angle and lands at (0, r, r); the middle turns by half of it, to about (0,
    // 4.50, 1.86).
    Point3 end(0, L, 0);
    ExpectNear(WarpPoint(end, angle, 0, L, id), Point3(0, r, r), 2e-3f);
    Point3 mid(0, L / 2, 0);
    const float half = angle / 2;
    ExpectNear(WarpPoint(mid, angle, 0, L, id), Point3(0, r * std::sin(half), r - r * std::cos(half)), 1e-3f);

    // Beyond the range the points turn rigidly: they keep their distance to the bent end and continue along its
    // tangent.
    Point3 beyond(0, L + 4, 0);
    ExpectNear(WarpPoint(beyond, angle, 0, L, id), Point3(0, r, r + 4), 2e-3f);
    // The frame at the bent end has turned a quarter: its Y now points along +Z and its Z along
    // -Y. The 4 units past the end are therefore added to z, and the 1 unit of height is taken off
    // y.
    Point3 beyondUp(0, L + 4, 1);
    ExpectNear(WarpPoint(beyondUp, angle, 0, L, id), Point3(0, r - 1, r + 4), 2e-3f);
}

TEST(ShapePoints, WarpOnAxisUsesTheAxisFrameAndRange)
{
    // Axis 1 bends along X over the width; axis 2 bends along Y within the XY plane (towards +X).
    const float angle = 1.5707964f;
    Point3 a1(10, 0, 0);
    WarpPointOnAxis(a1, angle, 100, 20, 1);
    // For axis 1 the range is the 20 and not the 100, and it is centred on the origin. x = 10 is
    // its end and so gets half the angle, 0.785, rather than the whole quarter turn.
    const float r1 = 20 / angle;
    ExpectNear(a1, Point3(r1 * std::sin(0.7853982f), 0, r1 - r1 * std::cos(0.7853982f)), 1e-3f);

    Point3 a2(0, 10, 0);
    WarpPointOnAxis(a2, angle, 20, 100, 2);
    // The bend stays in the XY plane, so z remains 0 while the point leans towards +X and loses
    // some of its y.
    EXPECT_NEAR(a2.z, 0.0f, 1e-4f);
    EXPECT_GT(a2.x, 0.0f);
    EXPECT_LT(a2.y, 10.0f);

    Point3 other(1, 2, 3);
    // An axis of 3 selects no bend and returns the point as it is.
    EXPECT_EQ(WarpPointOnAxis(other, angle, 20, 20, 3), Point3(1, 2, 3));
}
