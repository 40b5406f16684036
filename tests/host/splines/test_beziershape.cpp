// Shapes of several splines: the spline list, selections, copies, the cached polylines and bounds.
#include "splines_test_util.h"

using namespace splinetest;

TEST(BezierShape, KeepsItsSplinesAndSelectionsInStep)
{
    BezierShape shape;
    shape.steps = 3;
    shape.optimize = TRUE;
    AddCircle(shape, 1);
    Spline3D* line = shape.NewSpline();
    line->AddKnot(SplineKnot(KTYPE_CORNER, LTYPE_CURVE, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}));
    line->AddKnot(SplineKnot(KTYPE_CORNER, LTYPE_CURVE, {5, 0, 0}, {5, 0, 0}, {5, 0, 0}));
    AddCircle(shape, 2);
    EXPECT_EQ(shape.SplineCount(), 3);
    EXPECT_EQ(shape.GetNumVerts(), 10);
    EXPECT_EQ(shape.GetNumSegs(), 4 + 1 + 4);
    EXPECT_EQ(shape.GetSpline(1), line);  // pointers stay valid while splines are added
    EXPECT_EQ(shape.GetSpline(3), nullptr);
    EXPECT_EQ(shape.GetSpline(-1), nullptr);

    shape.UpdateSels();
    ASSERT_EQ(shape.vertSel.size(), 3u);
    EXPECT_EQ(shape.vertSel[0].GetSize(), 12);  // in-vector, knot and out-vector of each knot
    EXPECT_EQ(shape.segSel[1].GetSize(), 1);
    EXPECT_EQ(shape.polySel.GetSize(), 3);
    shape.polySel.Set(2);
    shape.vertSel[1].Set(4);

    // Growing a spline keeps the bits that still have a place.
    line->AddKnot(SplineKnot(KTYPE_CORNER, LTYPE_CURVE, {5, 5, 0}, {5, 5, 0}, {5, 5, 0}));
    shape.UpdateSels();
    EXPECT_EQ(shape.vertSel[1].GetSize(), 9);
    EXPECT_TRUE(shape.vertSel[1][4]);

    // Deleting a spline takes its selections with it.
    EXPECT_TRUE(shape.DeleteSpline(1));
    EXPECT_FALSE(shape.DeleteSpline(7));
    EXPECT_EQ(shape.SplineCount(), 2);
    EXPECT_EQ(shape.vertSel.size(), 2u);
    EXPECT_EQ(shape.polySel.GetSize(), 2);
    EXPECT_TRUE(shape.polySel[1]);
    EXPECT_FALSE(shape.polySel[0]);

    // A copy is deep; emptying keeps the drawing settings.
    BezierShape copy = shape;
    copy.GetSpline(0)->SetKnotPoint(0, Point3(9, 9, 9));
    ExpectNear(shape.GetSpline(0)->GetKnotPoint(0), Point3(1, 0, 0));
    shape.NewShape();
    EXPECT_EQ(shape.SplineCount(), 0);
    EXPECT_EQ(shape.polySel.GetSize(), 0);
    EXPECT_EQ(shape.steps, 3);
    EXPECT_EQ(shape.optimize, TRUE);
    EXPECT_TRUE(shape.GetBoundingBox().IsEmpty());
    EXPECT_TRUE(shape.Polylines().empty());
}

TEST(BezierShape, PolylinesAreCachedUntilTheGeometryChanges)
{
    BezierShape shape;
    shape.steps = 1;
    AddCircle(shape, 1);
    ASSERT_EQ(shape.Polylines().size(), 1u);
    EXPECT_TRUE(shape.Polylines()[0].closed);
    EXPECT_EQ(shape.Polylines()[0].points.size(), 8u);

    // Edits through a spline pointer show after InvalidateGeomCache; steps changes show at once.
    shape.GetSpline(0)->SetKnotPoint(0, Point3(7, 0, 0));
    EXPECT_FLOAT_EQ(shape.Polylines()[0].points[0].x, 1.0f);
    shape.InvalidateGeomCache();
    EXPECT_FLOAT_EQ(shape.Polylines()[0].points[0].x, 7.0f);
    shape.steps = 0;
    EXPECT_EQ(shape.Polylines()[0].points.size(), 4u);

    // Transform moves everything and drops the cache.
    shape.Transform(TransMatrix(Point3(0, 0, 2)));
    EXPECT_FLOAT_EQ(shape.Polylines()[0].points[1].z, 2.0f);

    // An empty spline draws nothing; a single open knot is a one-point line.
    shape.NewSpline();
    Spline3D* dot = shape.NewSpline();
    dot->AddKnot(SplineKnot(KTYPE_CORNER, LTYPE_CURVE, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}));
    ASSERT_EQ(shape.Polylines().size(), 2u);
    EXPECT_EQ(shape.Polylines()[1].points.size(), 1u);
    EXPECT_FALSE(shape.Polylines()[1].closed);
}

TEST(BezierShape, BoundingBoxCoversEverySpline)
{
    BezierShape shape;
    AddCircle(shape, 1);
    Spline3D* s = shape.AddSpline(*shape.GetSpline(0));
    s->Transform(TransMatrix(Point3(10, 0, 0)));
    const Box3 box = shape.GetBoundingBox();
    ExpectNear(box.pmin, Point3(-1, -1, 0), 1e-5f);
    ExpectNear(box.pmax, Point3(11, 1, 0), 1e-5f);
    const Matrix3 tm = RotateZMatrix(3.1415927f / 2.0f);
    const Box3 turned = shape.GetBoundingBox(&tm);
    ExpectNear(turned.pmin, Point3(-1, -1, 0), 1e-4f);
    ExpectNear(turned.pmax, Point3(1, 11, 0), 1e-4f);
    shape.BuildBoundingBox();
    EXPECT_EQ(shape.bdgBox, box);
}
