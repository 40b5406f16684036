// Shape building around the builders: the shape transform, the pivot and offset lines, reading the values with
// their time rules and validity, and the bend.
#include "shapebuild_test_util.h"

#include <orvane/classdesc.h>
#include <orvane/control.h>
#include <orvane/hold.h>
#include <orvane/paramblock.h>

#include <cmath>

using namespace sbtest;

namespace {

// ---------------------------------------------------------------- a block with the control shape's parameters
class BlockOwnerDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 0; }
    Animatable* Create(BOOL) override { return nullptr; }
    const MCHAR* ClassName() override { return L"ShapeBuildTestOwner"; }
    SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
    Class_ID ClassID() override { return Class_ID(0x7E5A0002, 0x5B2); }
    const MCHAR* Category() override { return L"Test"; }
};

ParamBlockDesc2& ShapeBlock()
{
    static BlockOwnerDesc owner;
    static ParamBlockDesc2 desc(
        PBBuilder(0, L"params", 0, &owner, 0)
            .Param(ParamId::type, L"type", TYPE_INT, 0).Default(9)
            .Param(ParamId::gizmo, L"gizmo", TYPE_MATRIX3, 0)
            .Param(ParamId::uniform, L"uniform", TYPE_BOOL, 0).Default(TRUE)
            .Param(ParamId::size, L"size", TYPE_WORLD, P_ANIMATABLE).Default(20.0f).Range(0.0f, 1e30f)
            .Param(ParamId::length, L"length", TYPE_WORLD, P_ANIMATABLE).Default(20.0f).Range(0.0f, 1e30f)
            .Param(ParamId::width, L"width", TYPE_WORLD, P_ANIMATABLE).Default(20.0f).Range(0.0f, 1e30f)
            .Param(ParamId::height, L"height", TYPE_WORLD, P_ANIMATABLE).Default(20.0f).Range(0.0f, 1e30f)
            .Param(ParamId::axis, L"axis", TYPE_INT, 0).Default(2).Range(0, 2)
            .Param(ParamId::thickness, L"thickness", TYPE_PCNT_FRAC, P_ANIMATABLE).Default(0.5f).Range(0.0f, 100.0f)
            .Param(ParamId::corner, L"corner", TYPE_WORLD, P_ANIMATABLE).Default(0.0f).Range(0.0f, 1e30f)
            .Param(10, L"steps", TYPE_INT, 0).Default(6).Range(0, 999)
            .Param(ParamId::warp_amount, L"warp_amount", TYPE_PCNT_FRAC, P_ANIMATABLE).Default(0.0f)
            .Range(-100.0f, 100.0f)
            .Param(ParamId::warp_axis, L"warp_axis", TYPE_INT, 0).Default(0).Range(0, 2)
            .Param(ParamId::offset_line, L"offset_line", TYPE_BOOL, 0).Default(FALSE)
            .Param(ParamId::scale, L"scale", TYPE_PCNT_FRAC, P_ANIMATABLE).Default(1.0f).Range(0.0f, 1e30f));
    return desc;
}

class ShapeBuildFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        pb = CreateParameterBlock2(&ShapeBlock(), nullptr);
        pb->IncKeepAlive();
    }
    void TearDown() override
    {
        theHold.Reset();
        pb->DecKeepAlive();
        pb->DeleteMe();
        OrvaneSDK::FlushDeferredDeletions();
    }
    // Keys a float parameter at two times, so that it is animated.
    void Animate(int id, float a, float b)
    {
        OrvaneSDK::AnimateScope animate(true);
        ASSERT_TRUE(pb->SetValue(id, 0, a));
        ASSERT_TRUE(pb->SetValue(id, 4800, b));
        ASSERT_NE(pb->GetControllerByID(id), nullptr);
    }
    IParamBlock2* pb = nullptr;
};

}  // namespace

TEST_F(ShapeBuildFrame, ReadsValuesWithTheirTimeRulesAndValidity)
{
    pb->SetValue(ParamId::type, 0, static_cast<int>(ControlShapeType::Circle));
    pb->SetValue(ParamId::axis, 0, 1);
    pb->SetValue(ParamId::warp_amount, 0, 0.25f);
    pb->SetValue(ParamId::offset_line, 0, TRUE);
    ShapeParams p;
    Interval valid = FOREVER;
    ASSERT_TRUE(ReadShapeParams(pb, 2400, p, valid));
    EXPECT_EQ(p.type, static_cast<int>(ControlShapeType::Circle));
    EXPECT_EQ(p.axis, 1);
    EXPECT_TRUE(p.uniform);
    EXPECT_TRUE(p.offsetLine);
    EXPECT_FLOAT_EQ(p.size, 20.0f);
    EXPECT_FLOAT_EQ(p.warpAmount, 0.25f);
    EXPECT_FLOAT_EQ(p.scale, 1.0f);
    EXPECT_TRUE(valid.IsInfinite());

    // A parameter the build reads, animated: the validity shrinks to the time asked for.
    Animate(ParamId::size, 20.0f, 40.0f);
    valid = FOREVER;
    ReadShapeParams(pb, 2400, p, valid);
    EXPECT_NEAR(p.size, 30.0f, 5.0f);
    EXPECT_FALSE(valid.IsInfinite());
    EXPECT_TRUE(valid.InInterval(2400));
    EXPECT_FALSE(valid.InInterval(0));

    // Parameters the type does not read leave the validity alone: a uniform circle reads neither width nor
    // thickness; a table shape reads neither warp_amount nor thickness.
    pb->SetValue(ParamId::size, 0, 20.0f);
    pb->RemoveController(ParamId::size, 0);
    Animate(ParamId::width, 10.0f, 30.0f);
    Animate(ParamId::thickness, 0.1f, 0.9f);
    valid = FOREVER;
    ReadShapeParams(pb, 2400, p, valid);
    EXPECT_TRUE(valid.IsInfinite());
    // Non-uniform, the circle reads width at t.
    pb->SetValue(ParamId::uniform, 0, FALSE);
    valid = FOREVER;
    ReadShapeParams(pb, 2400, p, valid);
    EXPECT_FALSE(valid.IsInfinite());
    EXPECT_NEAR(p.width, 20.0f, 5.0f);
    pb->SetValue(ParamId::type, 0, static_cast<int>(ControlShapeType::Eye));
    valid = FOREVER;
    ReadShapeParams(pb, 2400, p, valid);
    EXPECT_TRUE(valid.IsInfinite());
    EXPECT_EQ(p.type, static_cast<int>(ControlShapeType::Eye));

    // The scale is read at t by every type.
    Animate(ParamId::scale, 1.0f, 2.0f);
    valid = FOREVER;
    ReadShapeParams(pb, 2400, p, valid);
    EXPECT_FALSE(valid.IsInfinite());
    EXPECT_GT(p.scale, 1.0f);

    // Without a block nothing is read or changed.
    ShapeParams untouched;
    untouched.size = 77.0f;
    valid = FOREVER;
    EXPECT_FALSE(ReadShapeParams(nullptr, 0, untouched, valid));
    EXPECT_FLOAT_EQ(untouched.size, 77.0f);
    EXPECT_TRUE(valid.IsInfinite());
}

TEST_F(ShapeBuildFrame, ShapeTransformTurnsScalesAndPlacesTheShape)
{
    ShapeParams p = Params(ControlShapeType::Circle);
    // Axis 2 leaves the local frame; axis 0 stands the circle in the object's YZ plane, axis 1 in the XZ plane.
    struct Case {
        int axis;
        Point3 knot1;  // local (0, 10, 0)
        Point3 zeroAxis;
    };
    const Case cases[] = {{2, {0, 10, 0}, {0, 0, 1}}, {0, {0, 0, 10}, {1, 0, 0}}, {1, {0, 0, 10}, {0, 1, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.axis);
        p.axis = c.axis;
        BezierShape shape;
        BuildShape(p, shape);
        ASSERT_EQ(shape.SplineCount(), 1);
        EXPECT_TRUE(Near(shape.GetSpline(0)->GetKnotPoint(1), c.knot1, 1e-5f));
        const Box3 box = shape.GetBoundingBox();
        const Point3 w = box.Width();
        EXPECT_NEAR(w % c.zeroAxis, 0.0f, 1e-4f);
    }

    // Scale 0.5 halves every knot about the gizmo's origin; the offset line still starts at the pivot.
    p.axis = 2;
    p.type = static_cast<int>(ControlShapeType::Cross);
    p.scale = 0.5f;
    p.gizmo = TransMatrix(Point3(6, 0, 0));
    p.offsetLine = true;
    BezierShape shape;
    Matrix3 tm;
    BuildShape(p, shape, &tm);
    ASSERT_EQ(shape.SplineCount(), 4);
    EXPECT_TRUE(Near(shape.GetSpline(0)->GetKnotPoint(0), Point3(6 - 5, 0, 0), 1e-5f));
    EXPECT_TRUE(Near(shape.GetSpline(0)->GetKnotPoint(2), Point3(6 + 5, 0, 0), 1e-5f));
    const Spline3D* line = shape.GetSpline(3);
    EXPECT_FALSE(line->Closed());
    EXPECT_TRUE(Near(line->GetKnotPoint(0), Point3(0, 0, 0), 1e-5f));
    EXPECT_TRUE(Near(line->GetKnotPoint(1), Point3(6, 0, 0), 1e-5f));
    EXPECT_TRUE(Near(ShapePivot(tm), Point3(-12, 0, 0), 1e-4f));
    EXPECT_EQ(shape.vertSel.size(), 4u);
}

TEST_F(ShapeBuildFrame, NoneBuildsOnlyItsOffsetLine)
{
    ShapeParams p = Params(ControlShapeType::None);
    BezierShape shape;
    BuildShape(p, shape);
    EXPECT_EQ(shape.SplineCount(), 0);

    p.offsetLine = true;
    BuildShape(p, shape);
    ASSERT_EQ(shape.SplineCount(), 1);
    EXPECT_EQ(shape.GetSpline(0)->KnotCount(), 2);
    EXPECT_FLOAT_EQ(shape.GetSpline(0)->SplineLength(), 0.0f);  // identity gizmo: from the pivot to itself

    p.gizmo = TransMatrix(Point3(1, 2, 3));
    BuildShape(p, shape);
    EXPECT_TRUE(Near(shape.GetSpline(0)->GetKnotPoint(0), Point3(0, 0, 0), 1e-5f));
    EXPECT_TRUE(Near(shape.GetSpline(0)->GetKnotPoint(1), Point3(1, 2, 3), 1e-5f));

    // IKFK and values outside the types: an empty shape, still updated.
    for (int type : {37, -1, 43, 1000}) {
        p.type = type;
        BuildShape(p, shape);
        EXPECT_EQ(shape.SplineCount(), 0) << type;
    }
    EXPECT_EQ(GetShapeBuilder(37), nullptr);
    EXPECT_EQ(GetShapeBuilder(43), nullptr);

    // A scale of 0 has no inverse: the pivot is that of the pseudo-inverse, never a NaN.
    p.type = static_cast<int>(ControlShapeType::Cross);
    p.scale = 0.0f;
    BuildShape(p, shape);
    EXPECT_TRUE(shape.IsFinite());
}

TEST_F(ShapeBuildFrame, OffsetLineRunsToTheNearestAnchor)
{
    const Point3 anchors[3] = {{1, 0, 0}, {0, 5, 0}, {-1, 0, 0}};
    BezierShape shape;
    AddOffsetLineToNearest(shape, Point3(0.2f, 4, 0), anchors, 3);
    EXPECT_TRUE(Near(shape.GetSpline(0)->GetKnotPoint(1), Point3(0, 5, 0), 0));
    // Equal distances: the first anchor wins.
    AddOffsetLineToNearest(shape, Point3(0, -3, 0), anchors, 3);
    EXPECT_TRUE(Near(shape.GetSpline(1)->GetKnotPoint(1), Point3(1, 0, 0), 0));
    EXPECT_EQ(AddOffsetLineToNearest(shape, Point3(), anchors, 0), nullptr);
    EXPECT_EQ(shape.SplineCount(), 2);
}

TEST(ShapeBuildWarp, BendsTheRangeIntoAnArc)
{
    const Matrix3 id;
    // Below the threshold nothing moves; points on the bend axis stay for any angle.
    EXPECT_TRUE(Near(WarpPoint(Point3(1, 2, 3), 0.005f, -1, 1, id), Point3(1, 2, 3), 0));
    for (float angle : {0.5f, -2.0f, 6.0f})
        EXPECT_TRUE(Near(WarpPoint(Point3(0.7f, 0, 0), angle, -1, 1, id), Point3(0.7f, 0, 0), 1e-5f));

    // Inside the range a point of the Y axis lands on the circle of radius r = range / angle about (0, 0, r).
    const float angle = 1.0f, r = 2.0f / angle;
    for (float y : {-1.0f, -0.3f, 0.5f, 1.0f}) {
        const Point3 q = WarpPoint(Point3(0, y, 0), angle, -1, 1, id);
        EXPECT_NEAR((q - Point3(0, 0, r)).Length(), r, 1e-5f) << y;
        EXPECT_GE(q.z, -1e-6f);  // curls toward +Z
    }
    // Beyond the range the point follows the end of the arc rigidly: continuous at the bound, at the same
    // distance from it further out.
    const Point3 end = WarpPoint(Point3(0, 1.0001f, 0), angle, -1, 1, id);
    const Point3 beyond = WarpPoint(Point3(0, 3, 0), angle, -1, 1, id);
    EXPECT_TRUE(Near(WarpPoint(Point3(0, 1.00005f, 0), angle, -1, 1, id), end, 1e-4f));
    EXPECT_NEAR((beyond - end).Length(), 3.0f - 1.0001f, 1e-4f);

    // A frame turns the bend: with the frame of axis 1 the X range bends.
    const Point3 bent = WarpPointOnAxis(Point3(1, 0, 0), 1.0f, 10, 2, 1);
    EXPECT_GT(bent.z, 0.1f);
    EXPECT_TRUE(Near(WarpPointOnAxis(Point3(0, 1, 0), 1.0f, 10, 2, 1), Point3(0, 1, 0), 1e-5f));

    // A range of no length has no radius: the point stays (no division by zero).
    const Point3 flat = WarpPoint(Point3(0, 0.5f, 0), 1.0f, 0, 0, id);
    EXPECT_TRUE(Near(flat, Point3(0, 0.5f, 0), 0));
}
