// Hit testing in the graphics window: regions, distances, and what pick mode leaves alone.
#include <orvane/viewport.h>

#include <gtest/gtest.h>

namespace {

// A top view of 200 x 200 pixels showing 200 units: world (x, y) is window (100 + x, 100 - y).
class PickTest : public ::testing::Test {
protected:
    ViewExp vpt{VIEW_TOP, 200, 200};
    GraphicsWindow& gw = *vpt.getGW();

    void Pick(int type, int crossing, std::initializer_list<IPoint2> pts, int epsilon = 4)
    {
        std::vector<IPoint2> p(pts);
        HitRegion hr;
        MakeHitRegion(hr, type, crossing, epsilon, p.data());
        gw.setRndLimits((gw.getRndLimits() & ~GW_ILLUM) | GW_PICK);
        gw.setHitRegion(&hr);
        gw.clearHitCode();
    }
    // A horizontal line from window (50, 80) to (150, 80).
    void Line()
    {
        Point3 pts[2] = {{-50, 20, 0}, {50, 20, 0}};
        gw.polyline(2, pts, nullptr, FALSE, nullptr);
    }
};

}  // namespace

TEST_F(PickTest, PointRegionOnPolylinesWithinFourPixels)
{
    struct Case { IPoint2 at; bool hit; DWORD dist; };
    const Case cases[] = {
        {{100, 80}, true, 0},  {{100, 84}, true, 4},   {{100, 76}, true, 4}, {{100, 85}, false, 0},
        {{46, 80}, true, 4},   {{45, 80}, false, 0},   {{153, 82}, true, 3},  // past the end: distance to the end
    };
    for (const Case& c : cases) {
        Pick(HITTYPE_POINT, FALSE, {c.at});
        Line();
        EXPECT_EQ(gw.checkHitCode() != FALSE, c.hit) << c.at.x << "," << c.at.y;
        if (c.hit)
            EXPECT_EQ(gw.getHitDistance(), c.dist) << c.at.x << "," << c.at.y;
        else
            EXPECT_EQ(gw.getHitDistance(), GW_NO_HIT_DISTANCE);
    }
    EXPECT_TRUE(gw.getRecording().empty()) << "pick mode records nothing";
}

TEST_F(PickTest, ClosedPolylineHitsOnItsClosingEdgeOnly)
{
    // A square from window (80, 80) to (120, 120); the left edge exists only when closed.
    Point3 sq[4] = {{-20, 20, 0}, {20, 20, 0}, {20, -20, 0}, {-20, -20, 0}};
    Pick(HITTYPE_POINT, FALSE, {{80, 100}});
    gw.polyline(4, sq, nullptr, FALSE, nullptr);
    EXPECT_FALSE(gw.checkHitCode());
    gw.polyline(4, sq, nullptr, TRUE, nullptr);
    EXPECT_TRUE(gw.checkHitCode());
    // The inside of an outline is not a hit.
    Pick(HITTYPE_POINT, FALSE, {{100, 100}});
    gw.polyline(4, sq, nullptr, TRUE, nullptr);
    EXPECT_FALSE(gw.checkHitCode());
}

TEST_F(PickTest, MarkersAreHitNearTheirPosition)
{
    Point3 p(10, 10, 0);  // window (110, 90)
    struct Case { IPoint2 at; bool hit; DWORD dist; };
    const Case cases[] = {{{110, 90}, true, 0}, {{113, 90}, true, 3}, {{110, 94}, true, 4}, {{114, 94}, false, 0}};
    for (const Case& c : cases) {
        Pick(HITTYPE_POINT, FALSE, {c.at});
        gw.marker(&p, CIRCLE_MRKR);
        EXPECT_EQ(gw.checkHitCode() != FALSE, c.hit) << c.at.x << "," << c.at.y;
        if (c.hit) {
            EXPECT_EQ(gw.getHitDistance(), c.dist);
        }
    }
}

// The hit distance is the smallest since the last clear; clearing starts afresh (the pattern of logging one hit
// per marker).
TEST_F(PickTest, HitDistanceIsTheClosestSinceTheLastClear)
{
    Pick(HITTYPE_POINT, FALSE, {{100, 100}});
    Point3 a(3, 0, 0), b(1, 0, 0), far(50, 0, 0);
    gw.marker(&a, DOT_MRKR);
    gw.marker(&far, DOT_MRKR);  // a miss changes nothing
    gw.marker(&b, DOT_MRKR);
    EXPECT_TRUE(gw.checkHitCode());
    EXPECT_EQ(gw.getHitDistance(), 1u);
    gw.clearHitCode();
    EXPECT_FALSE(gw.checkHitCode());
    gw.marker(&a, DOT_MRKR);
    EXPECT_EQ(gw.getHitDistance(), 3u);
}

TEST_F(PickTest, BoxRegionsCrossingAndWindow)
{
    // The line spans window x 50..150 at y 80.
    struct Case { IPoint2 a, b; int crossing; bool hit; };
    const Case cases[] = {
        {{40, 70}, {160, 90}, FALSE, true},    // wholly inside
        {{40, 70}, {100, 90}, FALSE, false},   // only half inside
        {{40, 70}, {100, 90}, TRUE, true},     // crosses
        {{90, 70}, {110, 90}, TRUE, true},     // passes through without an end inside
        {{90, 90}, {110, 120}, TRUE, false},   // beside it
        {{160, 90}, {40, 70}, FALSE, true},    // corners in any order
    };
    for (const Case& c : cases) {
        Pick(HITTYPE_BOX, c.crossing, {c.a, c.b});
        Line();
        EXPECT_EQ(gw.checkHitCode() != FALSE, c.hit) << c.a.x << "," << c.a.y << " " << c.b.x << "," << c.b.y;
        if (c.hit) {
            EXPECT_EQ(gw.getHitDistance(), 0u);
        }
    }
}

TEST_F(PickTest, CircleAndFenceRegions)
{
    Pick(HITTYPE_CIRCLE, TRUE, {{100, 100}, {100, 121}});  // radius 21 reaches the line at y 80
    Line();
    EXPECT_TRUE(gw.checkHitCode());
    Pick(HITTYPE_CIRCLE, FALSE, {{100, 100}, {100, 121}});
    Line();
    EXPECT_FALSE(gw.checkHitCode());

    HitRegion fence;
    MakeFenceHitRegion(fence, FALSE, {{40, 60}, {160, 60}, {160, 100}, {40, 100}});
    gw.setHitRegion(&fence);
    gw.clearHitCode();
    Line();
    EXPECT_TRUE(gw.checkHitCode());
    // The fence of MakeHitRegion ends at the first negative x.
    const IPoint2 pts[] = {{90, 60}, {110, 60}, {110, 100}, {90, 100}, {-1, -1}};
    HitRegion fence2;
    MakeHitRegion(fence2, HITTYPE_FENCE, FALSE, 4, pts);
    EXPECT_EQ(fence2.fence.size(), 4u);
    gw.setHitRegion(&fence2);
    gw.clearHitCode();
    Line();
    EXPECT_FALSE(gw.checkHitCode()) << "window fence: the line sticks out";
    fence2.crossing = TRUE;
    gw.setHitRegion(&fence2);
    Line();
    EXPECT_TRUE(gw.checkHitCode());
}

TEST_F(PickTest, FilledFacesAndBackfaceCulling)
{
    Point3 ccw[3] = {{-10, -10, 0}, {10, -10, 0}, {0, 10, 0}};  // faces the top view's camera
    Point3 cw[3] = {ccw[0], ccw[2], ccw[1]};
    Pick(HITTYPE_POINT, FALSE, {{100, 100}});
    gw.triangle(cw, nullptr);
    EXPECT_TRUE(gw.checkHitCode()) << "without culling both sides count";
    EXPECT_EQ(gw.getHitDistance(), 0u) << "inside a face";
    gw.setRndLimits(gw.getRndLimits() | GW_BACKCULL);
    gw.clearHitCode();
    gw.triangle(cw, nullptr);
    EXPECT_FALSE(gw.checkHitCode());
    gw.triangle(ccw, nullptr);
    EXPECT_TRUE(gw.checkHitCode());
    // A box region lying inside a big face hits it.
    Point3 big[4] = {{-90, -90, 0}, {90, -90, 0}, {90, 90, 0}, {-90, 90, 0}};
    Pick(HITTYPE_BOX, TRUE, {{95, 95}, {105, 105}});
    gw.polygon(4, big, nullptr);
    EXPECT_TRUE(gw.checkHitCode());
}

TEST_F(PickTest, TransformAndPerspective)
{
    // Object points go through the window's transform.
    Matrix3 tm;
    tm.SetTrans(Point3(0, -60, 0));  // the line moves from window y 80 to 140
    gw.setTransform(tm);
    Pick(HITTYPE_POINT, FALSE, {{100, 140}});
    Line();
    EXPECT_TRUE(gw.checkHitCode());
    gw.setTransform(Matrix3());

    // In a perspective view, what lies behind the eye is never hit.
    ViewExp persp(VIEW_PERSP_USER, 200, 200);
    persp.GetCamera().LookAt(Point3(0, -100, 0), Point3(0, 0, 0));
    GraphicsWindow& pg = *persp.getGW();
    HitRegion hr;
    const IPoint2 centre(100, 100);
    MakeHitRegion(hr, HITTYPE_POINT, FALSE, 4, &centre);
    pg.setRndLimits(GW_PICK);
    pg.setHitRegion(&hr);
    pg.clearHitCode();
    Point3 behind(0, -150, 0);
    pg.marker(&behind, DOT_MRKR);
    EXPECT_FALSE(pg.checkHitCode());
    Point3 ahead(0, 50, 0);
    pg.marker(&ahead, DOT_MRKR);
    EXPECT_TRUE(pg.checkHitCode());
}

TEST_F(PickTest, TextAndWindowPrimitives)
{
    Point3 at(0, 0, 0);  // baseline starts at window (100, 100)
    Pick(HITTYPE_POINT, FALSE, {{110, 96}});
    gw.text(&at, L"Name");
    EXPECT_TRUE(gw.checkHitCode());
    Pick(HITTYPE_POINT, FALSE, {{100, 130}});
    gw.text(&at, L"Name");
    EXPECT_FALSE(gw.checkHitCode());

    Pick(HITTYPE_POINT, FALSE, {{12, 10}});
    Point3 w[2] = {{10, 10, 0}, {10, 50, 0}};  // window coordinates, no camera
    gw.wPolyline(2, w, nullptr, FALSE, nullptr);
    EXPECT_TRUE(gw.checkHitCode());
    EXPECT_EQ(gw.getHitDistance(), 2u);
}

TEST_F(PickTest, DrawModeRecordsPrimitivesWithColoursAndCoordinates)
{
    gw.setColor(LINE_COLOR, 1, 0, 0);
    Line();
    gw.setColor(TEXT_COLOR, 0, 1, 0);
    Point3 at(5, 5, 0);
    gw.text(&at, L"x");
    Point3 rgb[2] = {{1, 0, 0}, {0, 0, 1}};
    Point3 pts[2] = {{0, 0, 0}, {1, 1, 1}};
    gw.polyline(2, pts, rgb, FALSE, nullptr);

    const auto& rec = gw.getRecording();
    ASSERT_EQ(rec.size(), 3u);
    EXPECT_EQ(rec[0].kind, GWPrimKind::Polyline);
    EXPECT_EQ(rec[0].color, Point3(1, 0, 0));
    EXPECT_EQ(rec[0].world[1], Point3(50, 20, 0));
    EXPECT_FLOAT_EQ(rec[0].screen[1].x, 150.0f);
    EXPECT_FLOAT_EQ(rec[0].screen[1].y, 80.0f);
    EXPECT_EQ(rec[1].kind, GWPrimKind::Text);
    EXPECT_EQ(rec[1].text, L"x");
    EXPECT_EQ(rec[1].color, Point3(0, 1, 0));
    EXPECT_EQ(rec[2].colors.size(), 2u);
    EXPECT_EQ(rec[2].limits, GW_DEFAULT_LIMITS);

    IPoint2 s;
    Point3 p(50, 20, 0);
    EXPECT_EQ(gw.wTransPoint(&p, &s), GW_CLIP_NONE);
    EXPECT_EQ(s, IPoint2(150, 80));
    Point3 outside(500, 0, 0);
    EXPECT_EQ(gw.wTransPoint(&outside, &s), GW_CLIP_OUTSIDE);

    // Bad input is ignored, never a crash.
    gw.polyline(0, pts, nullptr, FALSE, nullptr);
    gw.polyline(2, nullptr, nullptr, FALSE, nullptr);
    gw.polygon(2, pts, nullptr);
    gw.text(&at, nullptr);
    gw.marker(nullptr, DOT_MRKR);
    EXPECT_EQ(gw.getRecording().size(), 3u);
}

TEST(HitLog, KeepsOrderAndFindsTheClosest)
{
    HitLog log;
    EXPECT_EQ(log.ClosestHit(), nullptr);
    auto* n1 = reinterpret_cast<INode*>(0x10);
    auto* n2 = reinterpret_cast<INode*>(0x20);
    log.LogHit(n1, nullptr, 3, 7);
    log.LogHit(n2, nullptr, 1, 8);
    log.LogHit(n1, nullptr, 1, 9);  // a tie: the first logged wins
    ASSERT_EQ(log.Count(), 3);
    EXPECT_EQ(log.First()->hitInfo, 7u);
    EXPECT_EQ(log.First()->Next()->hitInfo, 8u);
    EXPECT_EQ(log.ClosestHit()->hitInfo, 8u);
    log.Clear();
    EXPECT_EQ(log.Count(), 0);
    EXPECT_EQ(log.First(), nullptr);
}
