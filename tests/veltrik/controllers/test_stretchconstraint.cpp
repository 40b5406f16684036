// The stretch constraint: placing, aiming and stretching, the rest length and ResetLength, the script interface,
// the view line, files, undo and the rollup.
#include "constraint_fixture.h"

#include "controllers/stretchconstraint.h"
#include "nodehelpers.h"
#include "registry.h"
#include "scene_fingerprint.h"

#include <orvane/box3.h>
#include <orvane/classdir.h>
#include <orvane/fpublish.h>
#include <orvane/rollup.h>
#include <orvane/spinbox.h>
#include <orvane/viewport.h>

#include <QCheckBox>
#include <QPushButton>

#include <cmath>
#include <limits>

using namespace singletest;

namespace {

using SC = StretchConstraint;

// A node "Bone" stretched from a start node at the origin toward an end node.
class StretchTest : public ConstraintTest {
protected:
    // The base SetUp runs first, then the nodes are made, then the controller is given to the
    // node. The test does not own sc or pb: the node holds the controller and the controller holds
    // its parameter block. No start or end node is set yet, so a test can choose when and how they
    // are picked.
    void SetUp() override
    {
        ConstraintTest::SetUp();
        start = MakePointNode(L"Start");
        end = MakePointNode(L"End", Point3(40.0f, 0.0f, 0.0f));
        node = MakePointNode(L"Bone");
        sc = new StretchConstraint(FALSE);
        ASSERT_TRUE(node->SetTMController(sc));
        pb = sc->pblock;
        ASSERT_NE(pb, nullptr);
    }

    // Picking nodes also measures the rest length, so after this call sc_length is the distance
    // between the two nodes, 40 where SetUp put them. A test that wants another rest length must
    // set it after Link, or the pick overwrites it.
    void Link()
    {
        pb->SetValue(SC::sc_start, 0, start);
        pb->SetValue(SC::sc_end, 0, end);
    }

    // Reading the node's matrix evaluates the constraint, which also updates currentLength. Some
    // tests call this for that effect alone and drop the result.
    Matrix3 World(TimeValue t = 0) { return node->GetNodeTM(t); }

    INode* start = nullptr;
    INode* end = nullptr;
    INode* node = nullptr;
    StretchConstraint* sc = nullptr;
    IParamBlock2* pb = nullptr;
};

TEST_F(StretchTest, TwiceTheRestLengthScalesTwoAlongAndHalfAcross)
{
    Link();
    // The distance is 40, so the ratio to the rest length is 40 / 20 = 2: the aim axis grows by 2
    // and the other two shrink to 1 / 2.
    pb->SetValue(SC::sc_length, 0, 20.0f);
    const Matrix3 m = World();
    EXPECT_TRUE(PointNear(m.GetRow(0), Point3(2.0f, 0.0f, 0.0f)));
    EXPECT_TRUE(PointNear(m.GetRow(1), Point3(0.0f, 0.5f, 0.0f)));
    EXPECT_TRUE(PointNear(m.GetRow(2), Point3(0.0f, 0.0f, 0.5f)));
    EXPECT_TRUE(PointNear(m.GetTrans(), Point3(0.0f, 0.0f, 0.0f)));
    // This is the measured distance, not the rest length.
    EXPECT_FLOAT_EQ(sc->currentLength, 40.0f);
}

TEST_F(StretchTest, FactorsFollowDistanceRestLengthAndExponents)
{
    struct Case {
        float distance, rest, stretch, squash, along, across;
    };
    // With ratio = distance / rest, along is ratio^stretch and across is ratio^-squash. For 80
    // over 20 with exponents 0.5 and 1 the ratio is 4, so along is 4^0.5 = 2 and across is 4^-1 =
    // 0.25. An exponent of 0 gives 1 whatever the distance.
    const Case cases[] = {
        {40.0f, 20.0f, 1.0f, 1.0f, 2.0f, 0.5f},   // the worked example
        {20.0f, 20.0f, 1.0f, 1.0f, 1.0f, 1.0f},   // at the rest length
        {80.0f, 20.0f, 0.0f, 0.0f, 1.0f, 1.0f},   // stretch and squash off
        {80.0f, 20.0f, 0.5f, 1.0f, 2.0f, 0.25f},  // half the stretch
        {10.0f, 20.0f, 1.0f, 0.5f, 0.5f, 1.41421356f},
        {20.0f, 10.0f, 50.0f, 50.0f, 1.12589991e15f, 8.8817842e-16f},  // 5,000 %: far from 1, inside the floats
        {10.0f, 20.0f, 30.0f, 30.0f, 9.3132257e-10f, 1.07374182e9f},
    };
    Link();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "distance " << c.distance << " rest " << c.rest);
        // Moving a node does not change the stored rest length; that is set on its own for each
        // case.
        PlaceNode(end, TransMatrixAt(Point3(c.distance, 0.0f, 0.0f)));
        pb->SetValue(SC::sc_length, 0, c.rest);
        pb->SetValue(SC::sc_stretch, 0, c.stretch);
        pb->SetValue(SC::sc_squash, 0, c.squash);
        const Matrix3 m = World();
        // Compared relative to the expected factor, which may lie far from 1.
        EXPECT_NEAR(Length(m.GetRow(0)) / c.along, 1.0f, 1e-4f);
        EXPECT_NEAR(Length(m.GetRow(1)) / c.across, 1.0f, 1e-4f);
        EXPECT_NEAR(Length(m.GetRow(2)) / c.across, 1.0f, 1e-4f);
    }
}

TEST_F(StretchTest, FactorsPastTheFloatsAreHeldAtTheirEdge)
{
    // Twice the rest length with exponents whose powers leave the floats: 2^1000 overflows, 2^-1000 underflows.
    // Along is held at the largest float, across at the smallest normal one, also on a frame with a scale of its own
    // (the start node scaled by 2, taken as the frame). No factor is 0 or infinite.
    const float big = std::numeric_limits<float>::max(), tiny = std::numeric_limits<float>::min();
    struct Case {
        float stretch, squash, frameScale, along, across;
    };
    // The limits apply at different points. In the second row the across factor is held at the
    // smallest normal float and the frame's scale then doubles it, while the doubled along value
    // has to be held at the largest float again. In the last row 2^127 and 2^-125 still fit and
    // must pass through unchanged.
    const Case cases[] = {
        {1000.0f, 1000.0f, 1.0f, big, tiny},
        {1000.0f, 1000.0f, 2.0f, big, 2.0f * tiny},
        {-1000.0f, -1000.0f, 1.0f, tiny, big},
        {127.0f, 125.0f, 1.0f, 1.70141183e38f, 2.3509887e-38f},  // the last powers of 2 the floats hold
    };
    Link();
    pb->SetValue(SC::sc_length, 0, 10.0f);
    // Frame and scale both come from the start node, so its scale reaches the result and also sets
    // the unit in which the distance is measured.
    pb->SetValue(SC::sc_align, 0, SC::kStart);
    pb->SetValue(SC::sc_inherit_scale, 0, SC::kStart);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stretch " << c.stretch << " frame scale " << c.frameScale);
        PlaceNode(start, ScaleMatrix(Point3(c.frameScale, c.frameScale, c.frameScale)));
        // The end node moves out with the frame's scale, so the distance in the frame's units
        // stays 20 and the ratio stays 20 / 10 = 2 in every case.
        PlaceNode(end, TransMatrixAt(Point3(20.0f * c.frameScale, 0.0f, 0.0f)));  // 20 in the frame's units
        pb->SetValue(SC::sc_stretch, 0, c.stretch);
        pb->SetValue(SC::sc_squash, 0, c.squash);
        const Matrix3 m = World();
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 3; ++k)
                EXPECT_TRUE(std::isfinite(m.GetRow(r)[k])) << r << " " << k;
        // The end lies along x of an unrotated frame, so the factors can be read from the
        // diagonal. Taking row lengths would square them, and the square of the largest float
        // overflows while that of the smallest is lost.
        EXPECT_NEAR(m.GetRow(0).x / c.along, 1.0f, 1e-5f);
        EXPECT_NEAR(m.GetRow(1).y / c.across, 1.0f, 1e-5f);
        EXPECT_NEAR(m.GetRow(2).z / c.across, 1.0f, 1e-5f);
    }
}

TEST_F(StretchTest, ZeroLengthsGiveFiniteScales)
{
    Link();
    // A rest length of 0 counts as 0.001.
    pb->SetValue(SC::sc_length, 0, 0.0f);
    Matrix3 m = World();
    // 40 / 0.001 gives a factor of 40000 along the aim axis, and across it gets the inverse.
    EXPECT_NEAR(Length(m.GetRow(0)), 40.0f / 0.001f, 1.0f);
    EXPECT_NEAR(Length(m.GetRow(1)), 0.001f / 40.0f, 1e-7f);

    // The end node on the start node: the distance counts as 0.001 and there is no aim.
    pb->SetValue(SC::sc_length, 0, 20.0f);
    PlaceNode(end, Matrix3());
    m = World();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_TRUE(std::isfinite(m.GetRow(r)[c]));
    EXPECT_FLOAT_EQ(sc->currentLength, StretchConstraint::kMinLength);
    // The ratio is 0.001 / 20 = 0.00005, and across it is 20 / 0.001 = 20000. With no direction to
    // aim along, the rows stay on the frame's own axes.
    EXPECT_TRUE(PointNear(m.GetRow(0), Point3(0.001f / 20.0f, 0.0f, 0.0f), 1e-7f));
    EXPECT_TRUE(PointNear(m.GetRow(1), Point3(0.0f, 20000.0f, 0.0f), 0.05f));

    // The factors themselves, also for values no block should hold.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each row is distance, rest length, stretch and squash. They cover zero, NaN, a negative rest
    // length, an infinite distance and a ratio whose power is far past the floats.
    const float inputs[][4] = {{0.0f, 0.0f, 1.0f, 1.0f},   {nan, 20.0f, 1.0f, 1.0f}, {40.0f, nan, 1.0f, 1.0f},
                               {40.0f, 20.0f, nan, nan},  {40.0f, -5.0f, 1.0f, 1.0f}, {1e6f, 0.0f, 1e6f, 1e6f},
                               {inf, 20.0f, 1.0f, 1.0f}};
    for (const auto& in : inputs) {
        float along = 0.0f, across = 0.0f;
        StretchConstraint::StretchFactors(in[0], in[1], in[2], in[3], along, across);
        // Above 0 and not just finite: a factor of 0 would flatten the matrix and leave it without
        // an inverse.
        EXPECT_TRUE(std::isfinite(along) && along > 0.0f) << in[0] << " " << in[1] << " " << in[2];
        EXPECT_TRUE(std::isfinite(across) && across > 0.0f) << in[0] << " " << in[1] << " " << in[2];
    }
}

TEST_F(StretchTest, ChosenAxisPointsAtTheEndNode)
{
    Link();
    // 30 and 40 are the sides of a 3-4-5 triangle, so the distance is exactly 50 and the ratio to
    // a rest length of 25 is 2.
    PlaceNode(end, TransMatrixAt(Point3(0.0f, 30.0f, 40.0f)));  // 50 away
    pb->SetValue(SC::sc_length, 0, 25.0f);
    const Point3 dir = Normalize(Point3(0.0f, 30.0f, 40.0f));
    for (int axis = 0; axis < 3; ++axis)
        for (int flip = 0; flip < 2; ++flip) {
            SCOPED_TRACE(testing::Message() << "axis " << axis << " flip " << flip);
            pb->SetValue(SC::sc_aim_axis, 0, axis);
            pb->SetValue(SC::sc_aim_axis_flip, 0, flip);
            const Matrix3 m = World();
            const Point3 aim = m.GetRow(axis);
            // Flipping turns the chosen axis away from the end node but keeps its stretch, so the
            // row is the direction times -2.
            EXPECT_TRUE(PointNear(aim, dir * (flip ? -2.0f : 2.0f)));
            for (int other = 0; other < 3; ++other) {
                if (other != axis) {
                    // The length alone is compared for the other two axes; how they turn about the
                    // aim is left open.
                    EXPECT_NEAR(Length(m.GetRow(other)), 0.5f, 1e-4f);
                }
            }
        }
}

TEST_F(StretchTest, FrameAndInheritedScaleComeFromTheirSources)
{
    Matrix3 startTM = RotateZMatrix(0.5f);
    startTM.Scale(Point3(3.0f, 3.0f, 3.0f));
    // The position is set last, so it is exactly (5, 0, 0) no matter what the scaling did to the
    // matrix before.
    startTM.SetTrans(Point3(5.0f, 0.0f, 0.0f));
    PlaceNode(start, startTM);
    Link();
    // With the end switched off there is neither aim nor stretch, which leaves just the chosen
    // frame, scale and position in the result.
    pb->SetValue(SC::sc_use_end, 0, 0);  // frames only

    // Both Start: the start node's frame with its own scale.
    EXPECT_TRUE(MatrixNear(World(), startTM));

    // World frame with the start node's scale, at the start node.
    pb->SetValue(SC::sc_align, 0, SC::kWorld);
    Matrix3 expected = ScaleMatrix(Point3(3.0f, 3.0f, 3.0f));
    expected.SetTrans(Point3(5.0f, 0.0f, 0.0f));
    EXPECT_TRUE(MatrixNear(World(), expected));

    // World scale too: a bare frame at the start node.
    pb->SetValue(SC::sc_inherit_scale, 0, SC::kWorld);
    EXPECT_TRUE(MatrixNear(World(), TransMatrixAt(Point3(5.0f, 0.0f, 0.0f))));

    // The End frame is taken even with use_end off, but the End scale is not.
    Matrix3 endTM = RotateXMatrix(0.3f);
    endTM.Scale(Point3(2.0f, 2.0f, 2.0f));
    endTM.SetTrans(Point3(40.0f, 0.0f, 0.0f));
    PlaceNode(end, endTM);
    pb->SetValue(SC::sc_align, 0, SC::kEnd);
    pb->SetValue(SC::sc_inherit_scale, 0, SC::kEnd);
    expected = endTM;
    // Rotation and scale come from the end node here, but the position is still the start node's.
    expected.SetTrans(Point3(5.0f, 0.0f, 0.0f));
    EXPECT_TRUE(MatrixNear(World(), expected));
    pb->SetValue(SC::sc_inherit_scale, 0, SC::kWorld);
    expected = RotateXMatrix(0.3f);
    expected.SetTrans(Point3(5.0f, 0.0f, 0.0f));
    EXPECT_TRUE(MatrixNear(World(), expected));

    // Without a start node in use the frame sits at the parent's position.
    pb->SetValue(SC::sc_use_start, 0, 0);
    INode* parent = MakePointNode(L"Parent", Point3(0.0f, 7.0f, 0.0f));
    parent->AttachChild(node, FALSE);
    // The rotation still comes from the end node; only the position changes its source, from the
    // start node to the parent.
    expected.SetTrans(Point3(0.0f, 7.0f, 0.0f));
    EXPECT_TRUE(MatrixNear(World(), expected));
}

TEST_F(StretchTest, AbsoluteEvaluationForgetsTheParent)
{
    Link();
    pb->SetValue(SC::sc_use_start, 0, 0);
    pb->SetValue(SC::sc_length, 0, 20.0f);
    const Matrix3 parent = TransMatrixAt(Point3(0.0f, 0.0f, 10.0f));
    // With the start switched off the constraint measures and places from the parent it is given,
    // and it keeps that parent in cachedParent.
    Matrix3 rel = EvaluateTM(sc, parent);
    EXPECT_TRUE(PointNear(rel.GetTrans(), Point3(0.0f, 0.0f, 10.0f)));
    EXPECT_TRUE(MatrixNear(sc->cachedParent, parent));

    // The matrix goes in filled with the parent, so a read that wrongly built on its input would
    // end at z 10 instead of the origin.
    Matrix3 abs = parent;
    Interval iv = FOREVER;
    sc->GetValue(0, &abs, iv, CTRL_ABSOLUTE);
    EXPECT_TRUE(sc->cachedParent.IsIdentity());
    EXPECT_TRUE(PointNear(abs.GetTrans(), Point3(0.0f, 0.0f, 0.0f)));
    // From the origin the end is 40 away, and 40 / 20 = 2.
    EXPECT_NEAR(Length(abs.GetRow(0)), 2.0f, 1e-4f);
}

TEST_F(StretchTest, PickingANodeMeasuresTheRestLength)
{
    // This is the default rest length, before any node has been picked.
    EXPECT_FLOAT_EQ(pb->GetFloat(SC::sc_length, 0), 20.0f);
    Link();
    EXPECT_NEAR(pb->GetFloat(SC::sc_length, 0), 40.0f, 1e-4f);
    // The rest length was just measured as the distance, so the ratio is 1 and nothing is
    // stretched.
    EXPECT_TRUE(PointNear(World().GetRow(0), Point3(1.0f, 0.0f, 0.0f)));

    // A pick is one undo step that takes the measured length with it.
    theHold.ClearUndoBuffer();
    INode* far = MakePointNode(L"Far", Point3(90.0f, 0.0f, 0.0f));
    theHold.ClearUndoBuffer();
    // 33 is neither the distance to End, 40, nor the one to Far, 90. After the undo it shows that
    // the stored length was put back and not measured anew. It is set before Begin, so it is not
    // part of the pick's step.
    pb->SetValue(SC::sc_length, 0, 33.0f);
    theHold.Begin();
    PB2Value v;
    v.r = far;
    ASSERT_TRUE(pb->SetValueChecked(SC::sc_end, 0, v));
    theHold.Accept(L"Parameter Change");
    EXPECT_NEAR(pb->GetFloat(SC::sc_length, 0), 90.0f, 1e-3f);

    theHold.Undo();
    EXPECT_EQ(pb->GetINode(SC::sc_end, 0), end);
    EXPECT_FLOAT_EQ(pb->GetFloat(SC::sc_length, 0), 33.0f);  // not measured again by the undo
    theHold.Redo();
    EXPECT_EQ(pb->GetINode(SC::sc_end, 0), far);
    EXPECT_NEAR(pb->GetFloat(SC::sc_length, 0), 90.0f, 1e-3f);
}

// A pick by a top-level statement records nothing, the length it measures neither: an undo after it takes back the
// step before, and the pick stays. A pick inside an undo step takes the length with it. Each state saves and loads
// back the same.
TEST_F(StretchTest, PickOutsideUndoMeasuresOutsideUndoToo)
{
    // The test goes on with nodes made by script and does not use the fixture's start, end, node,
    // sc and pb after this.
    ip->ResetScene();
    theHold.ClearUndoBuffer();
    ASSERT_TRUE(testsupport::RunScript(L"A = Point name:\"A\"; B = Point name:\"B\"\n"
                                       L"X = Point name:\"X\" pos:[5,0,0]; Y = Point name:\"Y\" pos:[0,7,0]\n"
                                       L"H = StretchConstraint(); A.controller = H",
                                       "setup"));
    theHold.ClearUndoBuffer();
    std::vector<testsupport::SavedState> saved;
    // Keeps the scene as file bytes together with a fingerprint of it, so that LoadSavedStates at
    // the end can compare each loaded scene with the one that was saved.
    auto save = [&](const std::string& what) {
        testsupport::SavedState s{what, {}, testsupport::SceneFingerprint()};
        ASSERT_TRUE(ip->SaveSceneToBytes(s.bytes));
        saved.push_back(std::move(s));
    };
    auto* h = dynamic_cast<StretchConstraint*>(ip->GetINodeByName(L"A")->GetTMController());
    ASSERT_NE(h, nullptr);
    IParamBlock2* hpb = h->pblock;

    // The script gives stretch in percent: 50 here is 0.5 in the parameter block.
    ASSERT_TRUE(testsupport::RunScript(L"undo \"s\" on (H.stretch = 50)", "a step"));
    const std::string stepped = testsupport::SceneFingerprint();
    ASSERT_TRUE(testsupport::RunScript(L"H.start = B\nH.end = X", "picks at top level"));
    // The one entry is the stretch step from before; neither pick has added another. B is at the
    // origin and X at 5, so the measured length is 5.
    EXPECT_EQ(theHold.NumUndoEntries(), 1);
    EXPECT_NEAR(hpb->GetFloat(SC::sc_length, 0), 5.0f, 1e-3f);
    save("picked outside undo");
    ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.undo()", "undo"));
    EXPECT_EQ(hpb->GetINode(SC::sc_end, 0), ip->GetINodeByName(L"X"));
    EXPECT_NEAR(hpb->GetFloat(SC::sc_length, 0), 5.0f, 1e-3f);
    // The undo took back the stretch step, from 0.5 to 1.0, and left the node and its length
    // alone.
    EXPECT_FLOAT_EQ(hpb->GetFloat(SC::sc_stretch, 0), 1.0f);
    save("the step undone");
    ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.redo()", "redo"));
    EXPECT_EQ(hpb->GetINode(SC::sc_end, 0), ip->GetINodeByName(L"X"));
    EXPECT_NEAR(hpb->GetFloat(SC::sc_length, 0), 5.0f, 1e-3f);
    EXPECT_FLOAT_EQ(hpb->GetFloat(SC::sc_stretch, 0), 0.5f);
    EXPECT_NE(testsupport::SceneFingerprint(), stepped);  // the picks stay
    save("the step redone");

    EXPECT_TRUE(testsupport::CheckUndoStep("pick inside a step", L"H.end = Y", saved));
    // The check leaves the step undone, so X and its length of 5 are back. The redo below brings
    // in Y and the 7 units to it together.
    EXPECT_EQ(hpb->GetINode(SC::sc_end, 0), ip->GetINodeByName(L"X"));
    EXPECT_NEAR(hpb->GetFloat(SC::sc_length, 0), 5.0f, 1e-3f);
    ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.redo()", "redo the pick"));
    EXPECT_EQ(hpb->GetINode(SC::sc_end, 0), ip->GetINodeByName(L"Y"));
    EXPECT_NEAR(hpb->GetFloat(SC::sc_length, 0), 7.0f, 1e-3f);
    testsupport::LoadSavedStates(saved);
}

TEST_F(StretchTest, ResetLengthIsOneUndoStepAndKeepsTheSwitch)
{
    Link();
    World();
    // End moves to 55 after the last evaluation, and the evaluation below runs with stretching
    // off. currentLength is therefore still 40 when ResetLength is called.
    PlaceNode(end, TransMatrixAt(Point3(55.0f, 0.0f, 0.0f)));
    pb->SetValue(SC::sc_stretch_scale_active, 0, 0);
    World();  // not stretching: measures nothing
    theHold.ClearUndoBuffer();

    // ResetLength has to measure anew even though stretching is off; storing the last measure
    // would give 40 instead of 55. Afterwards the switch must read 0 again.
    sc->ResetLength();
    EXPECT_NEAR(pb->GetFloat(SC::sc_length, 0), 55.0f, 1e-3f);
    EXPECT_EQ(pb->GetInt(SC::sc_stretch_scale_active, 0), 0);
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"Stretch Constraint Change"));
    theHold.Undo();
    EXPECT_NEAR(pb->GetFloat(SC::sc_length, 0), 40.0f, 1e-3f);

    // Inside a hold of the caller it joins that hold.
    theHold.Begin();
    // The caller's hold is open, so no step of its own is made and the label is the one the caller
    // gives.
    sc->ResetLength();
    theHold.Accept(L"Outer");
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"Outer"));

    // Nothing without both nodes.
    pb->SetValue(SC::sc_start, 0, static_cast<INode*>(nullptr));
    // 12 is neither the default nor a measured distance, so finding it unchanged shows that
    // nothing was written.
    pb->SetValue(SC::sc_length, 0, 12.0f);
    sc->ResetLength();
    EXPECT_FLOAT_EQ(pb->GetFloat(SC::sc_length, 0), 12.0f);
}

TEST_F(StretchTest, ResetLengthWithoutEndInUseStoresTheLastMeasure)
{
    auto* fresh = new StretchConstraint(FALSE);
    // No node holds this controller, so the guard keeps it alive for the length of the test.
    OrvaneSDK::KeepAliveRef keep(fresh);
    fresh->pblock->SetValue(SC::sc_use_end, 0, 0);
    fresh->pblock->SetValue(SC::sc_start, 0, start);
    fresh->pblock->SetValue(SC::sc_end, 0, end);
    // The end is not in use, so nothing is measured and the pick stores the starting value of
    // currentLength, 10. The nodes are 40 apart and the default rest length is 20, so the value
    // can come from neither.
    EXPECT_FLOAT_EQ(fresh->pblock->GetFloat(SC::sc_length, 0), 10.0f);
}

TEST_F(StretchTest, ResetLengthMovesTheBoneChildOntoTheEndNode)
{
    INode* bone = CreateBoneNode(Matrix3(), 10.0f, 2.0f, 0.0f);
    INode* tip = CreateBoneNode(TransMatrixAt(Point3(10.0f, 0.0f, 0.0f)), 2.0f, 2.0f, 0.0f);
    ASSERT_NE(bone, nullptr);
    ASSERT_NE(tip, nullptr);
    // The tip becomes the bone's child at its place 10 units along x, before the constraint takes
    // over the bone.
    ASSERT_TRUE(bone->AttachChild(tip, TRUE));
    auto* c = new StretchConstraint(FALSE);
    ASSERT_TRUE(bone->SetTMController(c));
    PlaceNode(end, TransMatrixAt(Point3(0.0f, 25.0f, 0.0f)));
    c->pblock->SetValue(SC::sc_start, 0, start);
    c->pblock->SetValue(SC::sc_end, 0, end);
    EXPECT_NEAR(c->pblock->GetFloat(SC::sc_length, 0), 25.0f, 1e-3f);
    // The pick resets the length, and that also moves the tip: at a ratio of 1 it has to sit 25
    // units along the aimed axis instead of 10 to land on the end node.
    EXPECT_TRUE(PointNear(tip->GetNodeTM(0).GetTrans(), Point3(0.0f, 25.0f, 0.0f), 1e-3f));
}

TEST_F(StretchTest, NodesThatDependOnTheConstraintAreRefused)
{
    INode* child = MakePointNode(L"Child");
    node->AttachChild(child, FALSE);
    // Both nodes get their transform from this constraint, the child through its parent. Using
    // either one as start or end would make the constraint depend on itself.
    for (INode* bad : {node, child}) {
        PB2Value v;
        v.r = bad;
        EXPECT_FALSE(pb->SetValueChecked(SC::sc_end, 0, v));
        EXPECT_FALSE(pb->SetValueChecked(SC::sc_start, 0, v));
    }
    // A refused node is not written, so the slot is still empty.
    EXPECT_EQ(pb->GetINode(SC::sc_end, 0), nullptr);
    PB2Value ok;
    ok.r = end;
    EXPECT_TRUE(pb->SetValueChecked(SC::sc_end, 0, ok));
    PB2Value none;
    none.r = nullptr;
    // Clearing the slot must pass the check as well, or a picked node could never be removed.
    EXPECT_TRUE(pb->SetValueChecked(SC::sc_end, 0, none));
}

TEST_F(StretchTest, ScriptInterfaceRunsResetLength)
{
    Link();
    // A length that does not fit the nodes, so the 40 below shows that the call really ran
    // ResetLength.
    pb->SetValue(SC::sc_length, 0, 5.0f);
    auto* fp = dynamic_cast<FPInterface*>(sc->GetInterface(ISTRETCHCONSTRAINT_INTERFACE_ID));
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(fp->GetDesc()->internal_name, WStr(L"StretchConstraint"));
    FPValue result;
    EXPECT_EQ(fp->Invoke(IStretchConstraint::kResetLength, 0, result, nullptr), FPS_OK);
    EXPECT_NEAR(pb->GetFloat(SC::sc_length, 0), 40.0f, 1e-3f);
    // An id that is not published gives an error code and runs nothing.
    EXPECT_EQ(fp->Invoke(1, 0, result, nullptr), FPS_NO_SUCH_FUNCTION);
    // The mixin id leads to the same object as the constraint's own interface id, while the
    // descriptor id returns the object that describes it.
    EXPECT_EQ(sc->GetInterface(FPMIXININTERFACE_ID), static_cast<BaseInterface*>(fp));
    EXPECT_EQ(sc->GetInterface(FPINTERFACEDESC_ID), static_cast<BaseInterface*>(fp->GetDesc()));
}

TEST_F(StretchTest, ViewLineRunsTowardTheEndNode)
{
    Link();
    PlaceNode(start, TransMatrixAt(Point3(0.0f, 0.0f, 0.0f)));
    struct Case {
        float length;
        int absolute;
        Point3 end;
    };
    // Unless it is absolute, the length is a percentage of the distance: 50 % of 40 is 20. As an
    // absolute length, 100 means 100 units, so the line runs past the end node at 40.
    const Case cases[] = {{100.0f, 0, Point3(40.0f, 0.0f, 0.0f)},
                          {50.0f, 0, Point3(20.0f, 0.0f, 0.0f)},
                          {100.0f, 1, Point3(100.0f, 0.0f, 0.0f)}};
    ViewExp* vpt = &ip->GetActiveViewExp();
    for (const Case& c : cases) {
        pb->SetValue(SC::sc_viewline_length, 0, c.length);
        pb->SetValue(SC::sc_viewline_length_abs, 0, c.absolute);
        GraphicsWindow* gw = vpt->getGW();
        // The recording is emptied for each case, so the single line found below belongs to this
        // call.
        gw->clearRecording();
        EXPECT_EQ(sc->Display(0, node, vpt, 0), 1);
        ASSERT_EQ(gw->getRecording().size(), 1u);
        const GWPrimitive& line = gw->getRecording().front();
        ASSERT_EQ(line.world.size(), 2u);
        EXPECT_TRUE(PointNear(line.world[0], Point3(0.0f, 0.0f, 0.0f)));
        EXPECT_TRUE(PointNear(line.world[1], c.end, 1e-3f));
        Box3 box;
        sc->GetWorldBoundBox(0, node, vpt, box);
        // The box has to reach as far as the drawn line, or a redraw limited to the box would cut
        // it off.
        EXPECT_TRUE(PointNear(box.pmax, c.end, 1e-3f));
    }
    pb->SetValue(SC::sc_viewline_length, 0, 0.0f);
    EXPECT_EQ(sc->Display(0, node, vpt, 0), 0);
    // The length is made valid again, so the missing line below is due to the end switch and not
    // to a length of 0.
    pb->SetValue(SC::sc_viewline_length, 0, 10.0f);
    pb->SetValue(SC::sc_use_end, 0, 0);
    EXPECT_EQ(sc->Display(0, node, vpt, 0), 0);
    Box3 empty;
    sc->GetWorldBoundBox(0, node, vpt, empty);
    // Without a line the box stays empty; a point at the origin would wrongly enlarge the node's
    // bounds.
    EXPECT_TRUE(empty.IsEmpty());
}

TEST_F(StretchTest, SceneRoundTripKeepsParametersAndLock)
{
    Link();
    pb->SetValue(SC::sc_length, 0, 20.0f);
    pb->SetValue(SC::sc_aim_axis, 0, 2);
    sc->SetLocked(true);
    // Evaluating here sets currentLength to 40, which makes the 10 found after loading a sign that
    // it was not in the file.
    const Matrix3 before = World();
    RoundTrip(ip);
    // Loading builds new objects, so the node and its controller are looked up again by name.
    INode* loaded = ip->GetINodeByName(L"Bone");
    ASSERT_NE(loaded, nullptr);
    auto* c = dynamic_cast<StretchConstraint*>(loaded->GetTMController());
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->GetLocked());
    EXPECT_EQ(c->pblock->GetINode(SC::sc_end, 0), ip->GetINodeByName(L"End"));
    // This must be read before GetNodeTM below, because evaluating the constraint measures the
    // distance and overwrites the starting value.
    EXPECT_FLOAT_EQ(c->currentLength, 10.0f);  // not saved
    EXPECT_TRUE(MatrixNear(loaded->GetNodeTM(0), before));
}

TEST_F(StretchTest, RegistryEntryCreatesTheClass)
{
    EXPECT_FALSE(Veltrik::IsPlaceholderDesc(GetStretchConstraintDesc()));
    // Created by its ids alone, so the registry entry must build the real class and not a
    // placeholder.
    Animatable* a = ip->CreateInstance(CTRL_MATRIX3_CLASS_ID, STRETCHCONSTRAINT_CLASS_ID);
    auto* c = dynamic_cast<StretchConstraint*>(a);
    ASSERT_NE(c, nullptr);
    OrvaneSDK::KeepAliveRef keep(c);
    EXPECT_NE(c->pblock, nullptr);
    WStr name;
    c->GetClassName(name);
    EXPECT_EQ(name, WStr(L"Stretch Constraint"));
    EXPECT_EQ(c->SubAnimName(0), WStr(L"Parameters"));
    EXPECT_FALSE(c->IsKeyable());
    EXPECT_EQ(GetStretchConstraintDesc()->InternalName(), WStr(L"StretchConstraint"));
}

// ---------------------------------------------------------------- the rollup
class StretchRollupTest : public StretchTest {
protected:
    // The panel has to be installed before any BeginEditParams, or the rollup would have no place
    // to open. The undo buffer is emptied last, so that the labels checked later come from the
    // rollup's own edits.
    void SetUp() override
    {
        StretchTest::SetUp();
        panel = new OrvaneSDK::QRollupPanel;
        panel->Install();
        ip->SelectNode(node);
        theHold.ClearUndoBuffer();
    }
    void TearDown() override
    {
        // sc->ip is set while the rollup is open, which is still the case if a test stopped at a
        // failed ASSERT. The page must close before its panel is deleted, and the scene goes last
        // because sc lives in it.
        if (sc->ip)
            sc->EndEditParams(sc->ip, END_EDIT_REMOVEUI, nullptr);
        delete panel;
        StretchTest::TearDown();
    }

    OrvaneSDK::QRollupPanel* panel = nullptr;
};

TEST_F(StretchRollupTest, OpensOffscreenBindsAndEnablesByTheSwitches)
{
    sc->BeginEditParams(GetCOREObjParam(), BEGIN_EDIT_MOTION, nullptr);
    ASSERT_NE(sc->rollup, nullptr);
    ASSERT_EQ(panel->NumPages(), 1);
    EXPECT_EQ(panel->PageTitle(0), QString("Stretch Constraint"));
    StretchConstraintRollup* r = sc->rollup;
    auto* active = r->findChild<QCheckBox*>("stretch_scale_active");
    auto* reset = r->findChild<QPushButton*>("btnResetLength");
    auto* stretch = r->findChild<OrvaneSDK::QorvaneDoubleSpinBox*>("stretch");
    ASSERT_TRUE(active && reset && stretch);
    // The spin box shows percent, so the stored 1.0 reads as 100.
    EXPECT_DOUBLE_EQ(stretch->value(), 100.0);
    EXPECT_TRUE(reset->isEnabled());

    active->click();  // bound: one undo step
    EXPECT_EQ(pb->GetInt(SC::sc_stretch_scale_active, 0), 0);
    EXPECT_FALSE(reset->isEnabled());
    EXPECT_FALSE(stretch->isEnabled());
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"Parameter Change"));
    theHold.Undo();
    // The undo changes the block and not the check box, so the rollup must follow the block to
    // enable its controls again.
    EXPECT_TRUE(reset->isEnabled());

    pb->SetValue(SC::sc_use_start, 0, 0);
    // Each switch governs its own pick button: turning the start off leaves the end button usable.
    EXPECT_FALSE(r->findChild<QPushButton*>("start")->isEnabled());
    EXPECT_TRUE(r->findChild<QPushButton*>("end")->isEnabled());

    Link();
    // A wrong rest length, set before the buffer is emptied, gives the button something to correct
    // and leaves its step as the one whose label is read.
    pb->SetValue(SC::sc_length, 0, 3.0f);
    theHold.ClearUndoBuffer();
    reset->click();
    EXPECT_NEAR(pb->GetFloat(SC::sc_length, 0), 40.0f, 1e-3f);
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"Stretch Constraint Change"));

    sc->EndEditParams(GetCOREObjParam(), 0, nullptr);
    // The controller must drop its pointer when the rollup closes, or it would point at a deleted
    // page.
    EXPECT_EQ(sc->rollup, nullptr);
    EXPECT_EQ(panel->NumPages(), 0);
}

TEST_F(StretchRollupTest, LockedTrackOpensNoRollup)
{
    sc->SetLocked(true);
    sc->BeginEditParams(GetCOREObjParam(), BEGIN_EDIT_MOTION, nullptr);
    // The lock is checked when editing begins, so no page is made and there is nothing to close
    // afterwards.
    EXPECT_EQ(sc->rollup, nullptr);
    EXPECT_EQ(panel->NumPages(), 0);
}

}  // namespace
