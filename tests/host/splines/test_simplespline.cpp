// The base of procedural spline objects: the interpolation block, rebuilding by validity, drawing and picking,
// bounds, snapping, cloning and the scene file.
#include "splines_test_util.h"

#include <orvane/hold.h>
#include <orvane/modes.h>
#include <orvane/paramblock.h>
#include <orvane/scenefile.h>
#include <orvane/viewport.h>

#include <string>

using namespace splinetest;

namespace {

// Every test gets a fresh fixture, so a viewport invalidated in one test is not the one the next
// test uses. Objects local to a test body go out of scope before TearDown, so the flush of
// deferred deletions runs after them.
class SimpleSplineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Loading a scene needs the class in the directory to make a TestSpline again. The
        // descriptor is a function static, so each SetUp adds the same pointer.
        RegisterTestSpline();
        theHold.Reset();
        vpt.getGW()->resetForRedraw();
    }
    void TearDown() override { OrvaneSDK::FlushDeferredDeletions(); }

    IPoint2 Screen(const Point3& world)
    {
        ViewportDriver drv(vpt);
        return drv.ToScreen(world);
    }

    ViewExp vpt{VIEW_TOP};
};

// Casts character by character, which keeps ASCII only; enough for the error texts streamed into
// failed assertions.
std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

}  // namespace

TEST_F(SimpleSplineTest, InterpolationBlockDrivesTheDrawnSteps)
{
    auto* s = new TestSpline();
    Keep keep(s);
    ASSERT_NE(s->ipblock, nullptr);
    EXPECT_EQ(s->NumRefs(), 1);
    EXPECT_EQ(s->GetReference(0), s->ipblock);
    EXPECT_EQ(s->SubAnim(0), s->ipblock);
    EXPECT_EQ(s->SubAnimName(0), WStr(L"Interpolation"));
    EXPECT_EQ(s->SuperClassID(), SHAPE_CLASS_ID);
    EXPECT_EQ(s->GetInterpSteps(0), 6);
    EXPECT_EQ(s->GetInterpOptimize(0), TRUE);
    EXPECT_EQ(s->GetInterpAdaptive(0), FALSE);
    // Making the block again keeps the one there is.
    IParamBlock* pb = s->ipblock;
    s->ReadyInterpParameterBlock();
    EXPECT_EQ(s->ipblock, pb);

    s->Eval(0);
    // The constructor builds nothing; the first Eval does.
    EXPECT_EQ(s->builds, 1);
    EXPECT_EQ(s->shape.steps, 6);
    EXPECT_EQ(s->shape.optimize, TRUE);

    // A change of the block empties the validity: the next use rebuilds with the new values.
    pb->SetValue(IPB_STEPS, 0, 2);
    EXPECT_TRUE(s->ivalid.Empty());
    s->Eval(0);
    EXPECT_EQ(s->builds, 2);
    EXPECT_EQ(s->shape.steps, 2);
    // Adaptive wins over the step count: the block still holds 2 steps, but the shape gets -1,
    // which Polyline reads as adaptive cutting.
    pb->SetValue(IPB_ADAPTIVE, 0, 1);
    s->Eval(0);
    EXPECT_EQ(s->shape.steps, -1);
    // Adaptive has to go off first, as it would give -1 whatever the count. The -4 must then
    // arrive as 0, because a negative value in shape.steps would itself mean adaptive.
    pb->SetValue(IPB_ADAPTIVE, 0, 0);
    pb->SetValue(IPB_STEPS, 0, -4);  // not a count: no steps
    s->Eval(0);
    EXPECT_EQ(s->shape.steps, 0);

    // Without a block the defaults apply.
    s->UnReadyInterpParameterBlock();
    EXPECT_EQ(s->ipblock, nullptr);
    // The block last held -4, so this 6 comes from the fallback and not from a leftover value.
    EXPECT_EQ(s->GetInterpSteps(0), 6);
}

TEST_F(SimpleSplineTest, RebuildsOnlyOutsideItsValidity)
{
    auto* s = new TestSpline();
    Keep keep(s);
    // BuildShape copies this interval into ivalid, so times 0, 50 and 100 share one build (the end
    // counts as inside) and 101 needs a second.
    s->validity = Interval(0, 100);
    s->Eval(0);
    s->Eval(50);
    Box3 box;
    s->GetLocalBoundBox(100, nullptr, nullptr, box);
    EXPECT_EQ(s->builds, 1);
    EXPECT_EQ(s->ObjectValidity(100), Interval(0, 100));
    s->Eval(101);
    EXPECT_EQ(s->builds, 2);

    // A subclass empties the validity when its own values change.
    s->radius = 4.0f;
    s->ivalid = NEVER;
    s->GetLocalBoundBox(101, nullptr, nullptr, box);
    // Asking for bounds checks the validity as Eval does, so the box is already that of the new
    // radius: 4 each way in XY, flat in Z.
    EXPECT_EQ(s->builds, 3);
    ExpectNear(box.pmin, Point3(-4, -4, 0), 1e-5f);
    ExpectNear(box.pmax, Point3(4, 4, 0), 1e-5f);
}

TEST_F(SimpleSplineTest, DrawsAndHitsItsCurves)
{
    auto* s = new TestSpline();
    Keep keep(s);
    s->ipblock->SetValue(IPB_STEPS, 0, 3);
    GraphicsWindow& gw = *vpt.getGW();
    s->Display(0, nullptr, &vpt, 0);
    ASSERT_EQ(gw.getRecording().size(), 1u);
    const GWPrimitive& line = gw.getRecording()[0];
    EXPECT_EQ(line.kind, GWPrimKind::Polyline);
    EXPECT_TRUE(line.closed);
    // Four segments of 3 steps make 4 * (3 + 1) = 16 points; the line is closed by its flag, not
    // by repeating the first point.
    EXPECT_EQ(line.world.size(), 16u);
    EXPECT_EQ(line.color, GetDefaultWireColor());
    // The Bezier circle strays from the true one by about 0.03 % of its radius, some 0.003 here,
    // so 0.01 leaves room for rounding.
    for (const Point3& p : line.world)
        EXPECT_NEAR(p.Length(), 10.0f, 0.01f);

    // Vertex ticks mark the knots when the window asks for them.
    gw.resetForRedraw();
    gw.setRndLimits(gw.getRndLimits() | GW_VERT_TICKS);
    s->Display(0, nullptr, &vpt, DISP_SELECTED);
    // One polyline plus a tick for each of the four knots; the curve is recorded first, so index 0
    // below is its colour.
    EXPECT_EQ(gw.getRecording().size(), 1u + 4u);
    EXPECT_EQ(gw.getRecording()[0].color, GetSelColor());
    // Emptied so that the check after the picks can tell that hit testing records nothing.
    gw.resetForRedraw();

    auto hitAt = [&](const Point3& world) {
        IPoint2 p = Screen(world);
        return s->HitTest(0, nullptr, HITTYPE_POINT, TRUE, 0, &p, &vpt) != 0;
    };
    // About 7.07: (-h, h) is the middle of the second quarter. With 3 steps the polyline has a
    // point exactly there (t = 2/4), while the chord between the knots passes through (-5, 5).
    const float h = 10.0f * std::sqrt(0.5f);
    EXPECT_TRUE(hitAt(Point3(10, 0, 0)));
    EXPECT_TRUE(hitAt(Point3(-h, h, 0)));  // between the knots, on the curve
    EXPECT_FALSE(hitAt(Point3(0, 0, 0)));
    EXPECT_FALSE(hitAt(Point3(30, 0, 0)));
    EXPECT_TRUE(gw.getRecording().empty());
    EXPECT_FALSE(gw.InPickMode());

    // Window regions hit only what lies wholly inside; crossing regions what they touch.
    IPoint2 all[2] = {Screen(Point3(-15, -15, 0)), Screen(Point3(15, 15, 0))};
    EXPECT_TRUE(s->HitTest(0, nullptr, HITTYPE_BOX, FALSE, 0, all, &vpt));
    // This region starts at x = 0 and holds only the right half of the circle, so the curve
    // crosses its edge.
    IPoint2 part[2] = {Screen(Point3(0, -15, 0)), Screen(Point3(15, 15, 0))};
    EXPECT_FALSE(s->HitTest(0, nullptr, HITTYPE_BOX, FALSE, 0, part, &vpt));
    EXPECT_TRUE(s->HitTest(0, nullptr, HITTYPE_BOX, TRUE, 0, part, &vpt));

    // No viewport, or an object that does not draw now: nothing, and no crash.
    IPoint2 any(0, 0);
    EXPECT_EQ(s->HitTest(0, nullptr, HITTYPE_POINT, TRUE, 0, &any, nullptr), 0);
    EXPECT_EQ(s->Display(0, nullptr, nullptr, 0), 0);
    vpt.Invalidate();
    EXPECT_EQ(s->HitTest(0, nullptr, HITTYPE_POINT, TRUE, 0, &any, &vpt), 0);
}

TEST_F(SimpleSplineTest, SnapsToItsKnots)
{
    auto* s = new TestSpline();
    Keep keep(s);
    SnapInfo snap;
    IPoint2 p = Screen(Point3(0, 10, 0));
    // Two pixels off the knot, yet the snapped point must be the knot itself, not the place under
    // the cursor.
    p.x += 2;
    s->Snap(0, nullptr, &snap, &p, &vpt);
    ASSERT_TRUE(snap.Found());
    ExpectNear(snap.bestWorld, Point3(0, 10, 0));
    EXPECT_EQ(snap.priority, snap.vertPriority);

    SnapInfo far;
    // The centre is 10 units from every knot, too far on screen to snap.
    IPoint2 q = Screen(Point3(0, 0, 0));
    s->Snap(0, nullptr, &far, &q, &vpt);
    EXPECT_FALSE(far.Found());
}

TEST_F(SimpleSplineTest, CloneCopiesTheBlockAndSwitches)
{
    auto* s = new TestSpline();
    Keep keep(s);
    s->SetRenderable(TRUE);
    s->ipblock->SetValue(IPB_STEPS, 0, 9);
    s->radius = 3.0f;
    DefaultRemapDir remap;
    auto* c = static_cast<TestSpline*>(s->Clone(remap));
    ASSERT_NE(c, nullptr);
    Keep keepClone(c);
    ASSERT_NE(c->ipblock, nullptr);
    EXPECT_NE(c->ipblock, s->ipblock);
    EXPECT_EQ(c->GetInterpSteps(0), 9);
    EXPECT_EQ(c->GetRenderable(), TRUE);
    // The clone does not take over a validity, so its first use builds its own shape.
    EXPECT_TRUE(c->ivalid.Empty());
    // The blocks are independent.
    c->ipblock->SetValue(IPB_STEPS, 0, 1);
    EXPECT_EQ(s->GetInterpSteps(0), 9);
}

TEST_F(SimpleSplineTest, SceneFileRoundTripGivesTheSameBytes)
{
    auto* s = new TestSpline();
    Keep keep(s);
    s->radius = 7.5f;
    s->SetRenderable(TRUE);
    s->ipblock->SetValue(IPB_STEPS, 0, 11);
    s->ipblock->SetValue(IPB_ADAPTIVE, 0, 1);

    std::vector<std::uint8_t> bytes, again;
    std::wstring error;
    ASSERT_TRUE(OrvaneSDK::SaveSceneToBytes({s}, bytes, error)) << Narrow(error);
    OrvaneSDK::SceneLoadResult loaded;
    ASSERT_TRUE(OrvaneSDK::LoadSceneFromBytes(bytes.data(), bytes.size(), loaded, error)) << Narrow(error);
    ASSERT_EQ(loaded.roots.size(), 1u);
    auto* back = dynamic_cast<TestSpline*>(loaded.roots[0]);
    ASSERT_NE(back, nullptr);
    Keep keepBack(back);
    EXPECT_FLOAT_EQ(back->radius, 7.5f);
    EXPECT_EQ(back->GetRenderable(), TRUE);
    ASSERT_NE(back->ipblock, nullptr);
    EXPECT_EQ(back->GetInterpSteps(0), 11);
    EXPECT_EQ(back->GetInterpAdaptive(0), TRUE);
    back->Eval(0);
    // The 11 steps were kept in the block, but adaptive is on, so the rebuilt shape gets -1.
    EXPECT_EQ(back->shape.steps, -1);
    Box3 box;
    back->GetLocalBoundBox(0, nullptr, nullptr, box);
    ExpectNear(box.pmax, Point3(7.5f, 7.5f, 0), 1e-5f);

    // The loaded object has been evaluated and the first one never was, so equal bytes also show
    // that the built shape and its validity do not change what is saved.
    ASSERT_TRUE(OrvaneSDK::SaveSceneToBytes({back}, again, error)) << Narrow(error);
    EXPECT_EQ(bytes, again);
}

TEST_F(SimpleSplineTest, AFileWithoutTheBaseDataFirstIsRefused)
{
    auto* s = new TestSpline();
    Keep keep(s);
    // Save then writes the radius chunk ahead of the base's data. Saving still succeeds; it is on
    // loading that SimpleSpline::Load, which runs first, meets the wrong chunk, and
    // TestSpline::Load passes its error on. The whole load must fail with a message and leave no
    // roots.
    s->writeOwnChunkFirst = true;
    std::vector<std::uint8_t> bytes;
    std::wstring error;
    ASSERT_TRUE(OrvaneSDK::SaveSceneToBytes({s}, bytes, error));
    OrvaneSDK::SceneLoadResult loaded;
    EXPECT_FALSE(OrvaneSDK::LoadSceneFromBytes(bytes.data(), bytes.size(), loaded, error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(loaded.roots.empty());
}
