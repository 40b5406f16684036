// The frame every control shape is drawn in: shape matrix (gizmo, axis, face camera, constant screen size), colours,
// draw on top, IK/FK display weight, offset lines, the gizmo marker and picking where the lines are.
#include "helpers/shapedraw.h"
#include "shapes_fixture.h"

#include <orvane/core.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace shapetest;

namespace {

void ExpectNear(const Point3& a, const Point3& b, float eps = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

ControlShapeParams Params(int type)
{
    ControlShapeParams p;
    p.type = type;
    return p;
}

Point3 ColorPoint(const Color& c)
{
    return Point3(c.r, c.g, c.b);
}

}  // namespace

TEST(ShapeFrame, AxisTurnsTheShapePlane)
{
    struct Case {
        int axis;
        Point3 x, z;  // where shape points (1, 0, 0) and (0, 0, 1) land
    };
    for (const Case& c : {Case{0, Point3(0, 1, 0), Point3(1, 0, 0)}, Case{1, Point3(-1, 0, 0), Point3(0, 1, 0)},
                          Case{2, Point3(1, 0, 0), Point3(0, 0, 1)}, Case{5, Point3(1, 0, 0), Point3(0, 0, 1)}}) {
        SCOPED_TRACE(testing::Message() << "axis " << c.axis);
        ControlShapeParams p = Params(5);
        p.axis = c.axis;
        Matrix3 objTM;
        GraphicsWindow gw = TopWindow();
        const Matrix3 tm = GetControlShapeTM(p, objTM, &gw);
        ExpectNear(Point3(1, 0, 0) * tm, c.x);
        ExpectNear(Point3(0, 0, 1) * tm, c.z);
        EXPECT_TRUE(objTM.Equals(tm));  // the in/out argument holds the result
    }
}

TEST(ShapeFrame, AxisThenGizmoThenObject)
{
    ControlShapeParams p = Params(5);
    p.axis = 0;
    p.gizmo = RotateZMatrix(1.5707964f);
    p.gizmo.SetTrans(Point3(0, 0, 5));
    Matrix3 objTM = TransMatrix(Point3(100, 0, 0));
    GraphicsWindow gw = TopWindow();
    const Matrix3 tm = GetControlShapeTM(p, objTM, &gw);
    // The gizmo places the turned shape in the object's space: its offset is the object's, and its rotation turns
    // the shape's X (on the object's Y after the axis turn) onto -X.
    ExpectNear(Point3(0, 0, 0) * tm, Point3(100, 0, 5));
    ExpectNear(Point3(1, 0, 0) * tm, Point3(99, 0, 5));
}

TEST(ShapeFrame, FaceCameraTurnsThePlaneToTheViewerAndIgnoresAxis)
{
    GraphicsWindow gw(400, 400, VIEW_FRONT);
    ControlShapeParams p = Params(5);
    p.faceCamera = true;
    p.axis = 0;  // no effect
    p.gizmo = TransMatrix(Point3(3, 0, 0));
    Matrix3 objTM = ScaleMatrix(Point3(2, 2, 2));
    objTM.SetTrans(Point3(10, 20, 30));
    const Matrix3 tm = GetControlShapeTM(p, objTM, &gw);
    // The front view looks along +Y with +X right and +Z up: the shape's X and Y follow the screen.
    const Point3 c = Point3(0, 0, 0) * tm;
    ExpectNear(c, Point3(16, 20, 30));  // the gizmo offset moved the centre in the object's (scaled) space
    ExpectNear(Point3(1, 0, 0) * tm - c, Point3(2, 0, 0));
    ExpectNear(Point3(0, 1, 0) * tm - c, Point3(0, 0, 2));
    // Flattened along the view.
    EXPECT_NEAR(Length(Point3(0, 0, 1) * tm - c), 0.001f, 1e-6f);
}

TEST(ShapeFrame, ConstantScreenSizeScalesByTheWorldWidth)
{
    GraphicsWindow gw = TopWindow(400, 400, 300.0f);
    ControlShapeParams p = Params(5);
    p.constantScreenSize = true;
    Matrix3 objTM = TransMatrix(Point3(7, 8, 9));
    const Matrix3 tm = GetControlShapeTM(p, objTM, &gw);
    EXPECT_NEAR(Length(tm.GetRow(0)), 300.0f * 0.005f, 1e-5f);
    ExpectNear(tm.GetTrans(), Point3(7, 8, 9));
}

TEST(ShapeFrame, LineColourByNodeStateAndSubObjectLevel)
{
    const Color wire(0.1f, 0.5f, 0.9f);
    const Color preset(0.3f, 0.3f, 0.3f);
    const Color sel(GetUIColor(COLOR_SELECTION));
    const Color selGizmo(GetUIColor(COLOR_SEL_GIZMOS));
    struct Case {
        const char* name;
        bool selected, frozen;
        int level;
        Color line;
    };
    const Case cases[] = {
        {"selected", true, false, 0, sel},
        {"selected at level 1", true, false, 1, selGizmo},
        {"plain", false, false, 0, wire},
        {"plain at level 1", false, false, 1, wire},
        {"frozen", false, true, 0, preset},
        {"frozen at level 1", false, true, 1, selGizmo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GraphicsWindow gw = TopWindow();
        gw.setColor(LINE_COLOR, preset);
        ControlShapeDrawState s;
        s.wireColor = wire;
        s.selected = c.selected;
        s.frozen = c.frozen;
        s.hostSubObjectLevel = c.level;
        DrawControlShape(&gw, Params(5), s);
        ASSERT_FALSE(gw.getRecording().empty());
        for (const GWPrimitive& prim : gw.getRecording())
            EXPECT_EQ(prim.color, ColorPoint(c.line));
    }
}

TEST(ShapeFrame, DrawOnTopDrawsWithoutDepthTestAndRestoresTheLimits)
{
    GraphicsWindow gw = TopWindow();
    const DWORD limits = GW_Z_BUFFER | GW_ILLUM;
    gw.setRndLimits(limits);
    ControlShapeParams p = Params(9);
    p.drawOnTop = true;
    EXPECT_EQ(DrawControlShape(&gw, p, {}), 1);
    for (const GWPrimitive& prim : gw.getRecording())
        EXPECT_EQ(prim.limits, GW_ILLUM);
    EXPECT_EQ(gw.getRndLimits(), limits);

    gw.clearRecording();
    p.drawOnTop = false;
    DrawControlShape(&gw, p, {});
    for (const GWPrimitive& prim : gw.getRecording())
        EXPECT_EQ(prim.limits, limits);
}

TEST(ShapeFrame, IKFKDisplayWeightShrinksTheShape)
{
    struct Case {
        float weight;
        float radius;  // of the drawn circle
    };
    for (const Case& c : {Case{1.0f, 10.0f}, Case{0.5f, 5.0f}, Case{0.1f, 1.0f}, Case{0.09f, 0.0f}}) {
        SCOPED_TRACE(testing::Message() << "weight " << c.weight);
        GraphicsWindow gw = TopWindow();
        ControlShapeDrawState s;
        s.objectTM = TransMatrix(Point3(40, 0, 0));
        s.drivenByIKFKControl = true;
        s.ikfkDisplayWeight = c.weight;
        DrawControlShape(&gw, Params(5), s);
        for (const Point3& w : Polylines(gw)[0]->world)
            EXPECT_NEAR(Length(w - Point3(40, 0, 0)), c.radius, 1e-4f);
    }
    // A node not driven by the joint control keeps its size whatever weight is recorded.
    GraphicsWindow gw = TopWindow();
    ControlShapeDrawState s;
    s.ikfkDisplayWeight = 0.0f;
    DrawControlShape(&gw, Params(5), s);
    EXPECT_NEAR(Length(Polylines(gw)[0]->world[0]), 10.0f, 1e-4f);
}

TEST(ShapeFrame, OffsetLines)
{
    ControlShapeDrawState s;
    s.objectTM = TransMatrix(Point3(5, 5, 0));

    // None draws only its offset line, from the node's origin to the moved shape centre.
    {
        GraphicsWindow gw = TopWindow();
        ControlShapeParams p = Params(0);
        p.offsetLine = true;
        p.gizmo = TransMatrix(Point3(30, 0, 0));
        EXPECT_EQ(DrawControlShape(&gw, p, s), 1);
        ASSERT_EQ(Polylines(gw).size(), 1u);
        ExpectNear(Polylines(gw)[0]->world[0], Point3(5, 5, 0));
        ExpectNear(Polylines(gw)[0]->world[1], Point3(35, 5, 0));
        p.offsetLine = false;
        gw.clearRecording();
        EXPECT_EQ(DrawControlShape(&gw, p, s), 1);
        EXPECT_TRUE(gw.getRecording().empty());
    }
    // A circle moved 50 along X: the line runs to its nearest anchor, the point of the circle facing the node.
    {
        GraphicsWindow gw = TopWindow();
        ControlShapeParams p = Params(5);
        p.offsetLine = true;
        p.gizmo = TransMatrix(Point3(50, 0, 0));
        DrawControlShape(&gw, p, s);
        const auto lines = Polylines(gw);
        ASSERT_EQ(lines.size(), 2u);
        ExpectNear(lines[1]->world[0], Point3(5, 5, 0));
        ExpectNear(lines[1]->world[1], Point3(45, 5, 0));

        // With face_camera on, to the centre.
        gw.clearRecording();
        p.faceCamera = true;
        DrawControlShape(&gw, p, s);
        ExpectNear(Polylines(gw).back()->world[1], Point3(55, 5, 0), 1e-3f);
    }
    // The tripod always runs to its centre.
    {
        GraphicsWindow gw = TopWindow();
        ControlShapeParams p = Params(4);
        p.offsetLine = true;
        p.gizmo = TransMatrix(Point3(50, 0, 0));
        DrawControlShape(&gw, p, s);
        ExpectNear(Polylines(gw).back()->world[1], Point3(55, 5, 0));
    }
    // Equal anchors: the first wins.
    {
        GraphicsWindow gw = TopWindow();
        gw.setTransform(Matrix3());
        ControlShapeDrawState origin;
        const Point3 anchors[2] = {Point3(1, 0, 0), Point3(-1, 0, 0)};
        DrawControlShapeOffsetLineToNearest(&gw, origin, anchors, 2);
        EXPECT_EQ(Polylines(gw)[0]->world[1], Point3(1, 0, 0));
    }
}

TEST(ShapeFrame, TypesOutsideTheCatalogueDrawNothing)
{
    for (int bad : {43, 100, -1}) {
        GraphicsWindow gw = TopWindow();
        ControlShapeParams p = Params(bad);
        p.offsetLine = true;
        EXPECT_EQ(DrawControlShape(&gw, p, {}), 0);
        EXPECT_TRUE(gw.getRecording().empty());
    }
    EXPECT_EQ(DrawControlShape(nullptr, Params(5), {}), 0);
}

TEST(ShapeFrame, GizmoMarkerStaysAtTheObjectOrigin)
{
    GraphicsWindow gw = TopWindow();
    DrawControlShapeGizmoMarker(&gw, TransMatrix(Point3(3, 4, 0)));
    ASSERT_EQ(gw.getRecording().size(), 1u);
    const GWPrimitive& m = gw.getRecording()[0];
    EXPECT_EQ(m.kind, GWPrimKind::Marker);
    EXPECT_EQ(m.marker, SM_HOLLOW_BOX_MRKR);
    EXPECT_EQ(m.world[0], Point3(3, 4, 0));
    EXPECT_EQ(m.color, ColorPoint(Color(GetUIColor(COLOR_GIZMOS))));
}

TEST(ShapeFrame, PickingHitsTheDrawnLinesOnly)
{
    // The same drawing in pick mode hits on the circle's line and misses its empty middle.
    GraphicsWindow gw = TopWindow(400, 400, 200.0f);
    auto hitAt = [&gw](const Point3& world) {
        gw.setTransform(Matrix3());
        IPoint2 p;
        gw.wTransPoint(&world, &p);
        HitRegion hr;
        MakeHitRegion(hr, HITTYPE_POINT, FALSE, 4, &p);
        gw.setRndLimits(GW_Z_BUFFER | GW_PICK);
        gw.setHitRegion(&hr);
        gw.clearHitCode();
        DrawControlShape(&gw, Params(5), {});
        gw.setRndLimits(GW_DEFAULT_LIMITS);
        return gw.checkHitCode() != FALSE;
    };
    EXPECT_TRUE(hitAt(Point3(10, 0, 0)));
    EXPECT_TRUE(hitAt(Point3(0, -10, 0)));
    EXPECT_FALSE(hitAt(Point3(0, 0, 0)));
    EXPECT_FALSE(hitAt(Point3(30, 0, 0)));
    EXPECT_TRUE(gw.getRecording().empty());
}

TEST(ShapeFrame, ParametersComeFromNothingWithoutABlock)
{
    ControlShapeParams p;
    p.size = 3.0f;
    EXPECT_FALSE(ReadControlShapeParams(nullptr, 0, p));
    EXPECT_EQ(p.size, 3.0f);
}
