// The root constraint: following a target horizontally, vertically above a ground floor and in its turning, the
// capture of a new target, the Sub-Control, files (with the track lock), undo and the rollup.
#include "chunk_fixture.h"
#include "constraint_fixture.h"

#include "controllers/dummyrotation.h"
#include "controllers/rootconstraint.h"
#include "gimbalproxy.h"
#include "registry.h"

#include <orvane/classdir.h>
#include <orvane/rollup.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include <cmath>
#include <iomanip>
#include <limits>

using namespace singletest;

namespace {

using RC = RootConstraint;
constexpr float kDeg = 0.017453292f;

// "Main" below "Rig" (at x = 100) carries the constraint; "Pelvis" is the target.
class RootTest : public ConstraintTest {
protected:
    void SetUp() override
    {
        ConstraintTest::SetUp();
        rig = MakePointNode(L"Rig", Point3(100.0f, 0.0f, 0.0f));
        node = MakeChildPointNode(rig, L"Main");
        target = MakePointNode(L"Pelvis", Point3(110.0f, 5.0f, 30.0f));
        rc = new RootConstraint(FALSE);
        ASSERT_TRUE(node->SetTMController(rc));
        pb = rc->pblock;
        ASSERT_NE(pb, nullptr);
        ASSERT_NE(rc->subControl, nullptr);
        World();  // the constraint learns its parent
    }

    Matrix3 World(TimeValue t = 0) { return node->GetNodeTM(t); }
    Point3 Pos() { return World().GetTrans(); }

    // Plain follow: no initial offset, so the frame follows the target's own placement in the parent's frame.
    void PlainFollow()
    {
        pb->SetValue(RC::rt_target, 0, target);
        pb->SetValue(RC::rt_initial_target_offset, 0, 0);
    }

    INode* rig = nullptr;
    INode* node = nullptr;
    INode* target = nullptr;
    RootConstraint* rc = nullptr;
    IParamBlock2* pb = nullptr;
};

TEST_F(RootTest, NewTargetPutsTheFrameUnderItAndFollowsItsRise)
{
    pb->SetValue(RC::rt_target, 0, target);
    EXPECT_TRUE(MatrixNear(World(), TransMatrixAt(Point3(110.0f, 5.0f, 0.0f))));
    EXPECT_TRUE(PointNear(pb->GetMatrix3(RC::rt_initial_target_tm, 0).GetTrans(), Point3(10.0f, 5.0f, 30.0f)));

    PlaceNode(target, TransMatrixAt(Point3(115.0f, 8.0f, 36.0f)));
    EXPECT_TRUE(PointNear(Pos(), Point3(115.0f, 8.0f, 6.0f)));
    // Below its initial height: the ground floor holds the frame at 0.
    PlaceNode(target, TransMatrixAt(Point3(115.0f, 8.0f, 20.0f)));
    EXPECT_TRUE(PointNear(Pos(), Point3(115.0f, 8.0f, 0.0f)));
    pb->SetValue(RC::rt_use_ground, 0, 0);
    EXPECT_TRUE(PointNear(Pos(), Point3(115.0f, 8.0f, -10.0f)));
}

TEST_F(RootTest, VerticalFollowGroundAndOffsets)
{
    struct Case {
        float targetZ, height, ground;
        int useGround;
        float follow, expected;
    };
    const Case cases[] = {
        {5.0f, 0.0f, 10.0f, 1, 1.0f, 10.0f},    // below the floor
        {5.0f, 0.0f, 10.0f, 0, 1.0f, 5.0f},     // no floor, no ground offset
        {5.0f, 2.0f, 10.0f, 1, 1.0f, 10.0f},    // height offset still below the floor
        {20.0f, 2.0f, 10.0f, 1, 1.0f, 22.0f},   // above it
        {20.0f, 2.0f, 10.0f, 1, 0.0f, 10.0f},   // no vertical follow: the ground offset
        {20.0f, 2.0f, 10.0f, 0, 0.0f, 0.0f},    // ... or 0 without ground
        {20.0f, 0.0f, 10.0f, 1, 0.5f, 15.0f},   // half way from the floor
        {-5.0f, 0.0f, -10.0f, 1, 1.0f, -5.0f},  // a floor below zero
    };
    PlainFollow();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "z " << c.targetZ << " h " << c.height << " g " << c.ground << " on "
                                        << c.useGround << " follow " << c.follow);
        PlaceNode(target, TransMatrixAt(Point3(104.0f, -6.0f, c.targetZ)));
        pb->SetValue(RC::rt_vertical_offset, 0, c.height);
        pb->SetValue(RC::rt_ground_offset, 0, c.ground);
        pb->SetValue(RC::rt_use_ground, 0, c.useGround);
        pb->SetValue(RC::rt_follow_vertical, 0, c.follow);
        EXPECT_TRUE(PointNear(Pos(), Point3(104.0f, -6.0f, c.expected)));
    }
}

TEST_F(RootTest, HorizontalFollowAndVerticalAxis)
{
    PlainFollow();
    PlaceNode(target, TransMatrixAt(Point3(104.0f, 20.0f, -6.0f)));
    pb->SetValue(RC::rt_follow_horizontal, 0, 0.5f);
    EXPECT_TRUE(PointNear(Pos(), Point3(102.0f, 10.0f, 0.0f)));  // z is the floor

    pb->SetValue(RC::rt_vertical_axis, 0, 1);  // Y up: X and Z are the ground plane
    EXPECT_TRUE(PointNear(Pos(), Point3(102.0f, 20.0f, -3.0f)));
}

TEST_F(RootTest, TurnsByTheTargetsTwistOnly)
{
    PlainFollow();
    pb->SetValue(RC::rt_follow_turning, 0, 0.5f);
    Matrix3 t = RotateZMatrix(60.0f * kDeg);
    t.SetTrans(Point3(110.0f, 5.0f, 0.0f));
    PlaceNode(target, t);
    Matrix3 expected = RotateZMatrix(30.0f * kDeg);
    expected.SetTrans(Point3(110.0f, 5.0f, 0.0f));
    EXPECT_TRUE(MatrixNear(World(), expected));

    // A tilt about another axis does not turn the frame.
    t = RotateXMatrix(40.0f * kDeg);
    t.SetTrans(Point3(110.0f, 5.0f, 0.0f));
    PlaceNode(target, t);
    EXPECT_TRUE(MatrixNear(World(), TransMatrixAt(Point3(110.0f, 5.0f, 0.0f))));
}

TEST_F(RootTest, WorldSpaceIgnoresTheParent)
{
    PlainFollow();
    pb->SetValue(RC::rt_local_world, 0, 1);
    Matrix3 r = RotateZMatrix(0.7f);
    r.SetTrans(Point3(-50.0f, 3.0f, 9.0f));
    PlaceNode(rig, r);
    EXPECT_TRUE(MatrixNear(World(), TransMatrixAt(Point3(110.0f, 5.0f, 30.0f))));

    // Without a target only the offsets and the floor place it.
    pb->SetValue(RC::rt_target, 0, static_cast<INode*>(nullptr));
    pb->SetValue(RC::rt_vertical_offset, 0, 4.0f);
    EXPECT_TRUE(MatrixNear(World(), TransMatrixAt(Point3(0.0f, 0.0f, 4.0f))));
}

// At the moment a target is set in Local space the frame is the parent moved to the target's ground place and by
// exactly nothing vertically, however the parent is turned: the captured target and the one the frame reads are the
// same float product, so the height counted from the capture is 0, not a rounding of it.
TEST_F(RootTest, ANewTargetMovesTheFrameByNothingVerticallyUnderATurnedParent)
{
    struct Case {
        const char* what;
        Matrix3 turn;
        int axis;
    };
    const Case cases[] = {
        {"tilted about X", RotateXMatrix(30.0f * kDeg), 2},
        {"tilted about Y", RotateYMatrix(-55.0f * kDeg), 2},
        {"turned about all", RotateZMatrix(33.0f * kDeg) * RotateXMatrix(71.0f * kDeg) * RotateYMatrix(12.0f * kDeg),
         2},
        {"Y up, tilted about Z", RotateZMatrix(47.0f * kDeg) * RotateXMatrix(-20.0f * kDeg), 1},
    };
    Matrix3 t = RotateZMatrix(25.0f * kDeg) * RotateXMatrix(10.0f * kDeg);
    t.SetTrans(Point3(117.3f, -8.9f, 31.7f));
    PlaceNode(target, t);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pb->SetValue(RC::rt_vertical_axis, 0, c.axis);
        Matrix3 parent = c.turn;
        parent.SetTrans(Point3(100.3f, -7.1f, 12.9f));
        PlaceNode(rig, parent);
        World();  // the constraint learns its parent
        pb->SetValue(RC::rt_target, 0, target);

        Point3 ground = pb->GetMatrix3(RC::rt_initial_target_tm, 0).GetTrans();
        ground[c.axis] = 0.0f;
        Matrix3 expected = rig->GetNodeTM(0);
        expected.PreTranslate(ground);
        const Point3 at = Pos(), want = expected.GetTrans();
        EXPECT_TRUE(at.x == want.x && at.y == want.y && at.z == want.z)
            << std::setprecision(9) << "at " << at.x << ", " << at.y << ", " << at.z << "; want " << want.x << ", "
            << want.y << ", " << want.z;
    }
}

// Follow amounts, offsets and places anywhere in the floats: each component whose sum or product leaves the floats
// is held at the largest float of its sign, so the node and a child of it stay finite.
TEST_F(RootTest, PlacesPastTheFloatsAreHeldAtTheLargestFloat)
{
    constexpr float kMax = std::numeric_limits<float>::max();
    const auto finite = [](const Matrix3& m) {
        for (int r = 0; r < 4; ++r)
            for (int i = 0; i < 3; ++i)
                if (!std::isfinite(m.GetRow(r)[i]))
                    return false;
        return true;
    };
    INode* child = MakeChildPointNode(node, L"Child");
    PlaceNode(child, TransMatrixAt(Point3(1.0f, 0.0f, 0.0f)));
    struct Case {
        const char* what;
        int space;
        Point3 parentAt, targetAt;
        float followH, followV, followT, height;
        bool checkPlace;
        Point3 expected;
    };
    const Case cases[] = {
        {"horizontal follow", 1, Point3(0, 0, 0), Point3(4, -7, 3), 1e38f, 1.0f, 1.0f, 0.0f, true,
         Point3(kMax, -kMax, 3)},
        {"vertical follow", 1, Point3(0, 0, 0), Point3(4, 7, 30), 1.0f, 1e38f, 1.0f, 0.0f, true, Point3(4, 7, kMax)},
        {"height plus offset", 1, Point3(0, 0, 0), Point3(4, 7, 3e38f), 1.0f, 1.0f, 1.0f, 3e38f, true,
         Point3(4, 7, kMax)},
        {"height below minus offset", 1, Point3(0, 0, 0), Point3(4, 7, -3e38f), 1.0f, 1.0f, 1.0f, -3e38f, true,
         Point3(4, 7, -kMax)},
        {"turning", 1, Point3(0, 0, 0), Point3(4, 7, 3), 1.0f, 1.0f, 3e38f, 0.0f, true, Point3(4, 7, 3)},
        // In the parent's frame the target lies past the floats; the parent's place takes it back.
        {"local place", 0, Point3(-3e38f, 0, 0), Point3(3e38f, 7, 3), 1.0f, 1.0f, 1.0f, 0.0f, false, Point3()},
        {"local follow", 0, Point3(-3e38f, 0, 0), Point3(3e38f, 7, 3), 1e30f, 1.0f, 1.0f, 0.0f, false, Point3()},
    };
    pb->SetValue(RC::rt_target, 0, target);
    pb->SetValue(RC::rt_initial_target_offset, 0, 0);
    pb->SetValue(RC::rt_use_ground, 0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pb->SetValue(RC::rt_local_world, 0, c.space);
        PlaceNode(rig, TransMatrixAt(c.parentAt));
        Matrix3 t = RotateZMatrix(150.0f * kDeg);
        t.SetTrans(c.targetAt);
        PlaceNode(target, t);
        pb->SetValue(RC::rt_follow_horizontal, 0, c.followH);
        pb->SetValue(RC::rt_follow_vertical, 0, c.followV);
        pb->SetValue(RC::rt_follow_turning, 0, c.followT);
        pb->SetValue(RC::rt_vertical_offset, 0, c.height);
        const Matrix3 m = World();
        EXPECT_TRUE(finite(m));
        EXPECT_TRUE(finite(child->GetNodeTM(0)));
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(Length(m.GetRow(i)), 1.0f, 1e-5f);  // the frame only moves and turns
        if (c.checkPlace)
            EXPECT_TRUE(PointNear(m.GetTrans(), c.expected, 1e-3f));
    }
}

TEST_F(RootTest, ChoosingATargetClearsTheSubControlAndUndoes)
{
    Point3 own(1.0f, 2.0f, 3.0f);
    rc->GetPositionController()->SetValue(0, &own, TRUE, CTRL_ABSOLUTE);
    EXPECT_TRUE(PointNear(Pos(), Point3(101.0f, 2.0f, 3.0f)));
    theHold.ClearUndoBuffer();

    theHold.Begin();
    PB2Value v;
    v.r = target;
    ASSERT_TRUE(pb->SetValueChecked(RC::rt_target, 0, v));
    theHold.Accept(L"Parameter Change");
    EXPECT_TRUE(PointNear(Pos(), Point3(110.0f, 5.0f, 0.0f)));  // the Sub-Control is the identity now

    theHold.Undo();
    EXPECT_EQ(pb->GetINode(RC::rt_target, 0), nullptr);
    EXPECT_TRUE(pb->GetMatrix3(RC::rt_initial_target_tm, 0).IsIdentity());
    EXPECT_TRUE(PointNear(Pos(), Point3(101.0f, 2.0f, 3.0f)));
    theHold.Redo();
    EXPECT_EQ(pb->GetINode(RC::rt_target, 0), target);
    EXPECT_TRUE(PointNear(Pos(), Point3(110.0f, 5.0f, 0.0f)));
}

TEST_F(RootTest, MovingTheNodeEditsTheSubControlInTheRootFrame)
{
    pb->SetValue(RC::rt_target, 0, target);
    node->SetNodeTM(0, TransMatrixAt(Point3(112.0f, 5.0f, 1.0f)));
    Point3 own;
    Interval iv = FOREVER;
    rc->GetPositionController()->GetValue(0, &own, iv, CTRL_ABSOLUTE);
    EXPECT_TRUE(PointNear(own, Point3(2.0f, 0.0f, 1.0f)));
    EXPECT_TRUE(PointNear(Pos(), Point3(112.0f, 5.0f, 1.0f)));
    // Following the target, the node keeps its own offset.
    PlaceNode(target, TransMatrixAt(Point3(130.0f, 5.0f, 30.0f)));
    EXPECT_TRUE(PointNear(Pos(), Point3(132.0f, 5.0f, 1.0f)));
}

TEST_F(RootTest, SubControlTakesOnlyTransformControllers)
{
    Control* prs = NewDefaultMatrix3Controller();
    rc->Copy(prs);
    EXPECT_EQ(rc->subControl, prs);
    EXPECT_EQ(rc->SubAnim(RC::kRefSubControl), prs);
    EXPECT_EQ(rc->SubAnimName(1), WStr(L"Sub-Control"));
    EXPECT_EQ(rc->SubAnimName(0), WStr(L"Root Params"));

    Control* fl = NewDefaultFloatController();
    OrvaneSDK::KeepAliveRef keep(fl);
    EXPECT_FALSE(rc->AssignController(fl, 1));
    rc->Copy(fl);
    EXPECT_EQ(rc->subControl, prs);
    EXPECT_TRUE(rc->AssignController(NewDefaultMatrix3Controller(), 0));
    EXPECT_NE(rc->subControl, prs);
    EXPECT_TRUE(rc->CanAssignController(0));

    // Without a Sub-Control the frame alone, and edits go nowhere.
    EXPECT_TRUE(rc->AssignController(nullptr, 1));
    EXPECT_EQ(rc->GetRotationController(), nullptr);
    Control* refused = NewDefaultPositionController();
    OrvaneSDK::KeepAliveRef keepRefused(refused);
    EXPECT_FALSE(rc->SetPositionController(refused));
    node->SetNodeTM(0, TransMatrixAt(Point3(5.0f, 5.0f, 5.0f)));
    EXPECT_TRUE(PointNear(Pos(), Point3(100.0f, 0.0f, 0.0f)));
}

TEST_F(RootTest, GimbalFrameIsTheRootFrame)
{
    PlainFollow();
    Matrix3 t = RotateZMatrix(50.0f * kDeg);
    t.SetTrans(Point3(110.0f, 5.0f, 0.0f));
    PlaceNode(target, t);
    World();
    ip->SetRefCoordSys(COORDS_GIMBAL);
    ip->SetPivotMode(0);
    Control* proxy = rc->GetRotationController();
    ASSERT_EQ(proxy, Veltrik::GimbalProxy::ProxyList());
    EXPECT_TRUE(QuatNear(Veltrik::GimbalProxy::ParentItem()->rotation, Quat(RotateZMatrix(50.0f * kDeg))));
    ip->SetRefCoordSys(COORDS_LOCAL);
    EXPECT_EQ(rc->GetRotationController(), rc->subControl->GetRotationController());
}

TEST_F(RootTest, TrackLockIsSavedAndOldFilesLoadUnlocked)
{
    pb->SetValue(RC::rt_target, 0, target);
    rc->SetLocked(true);
    const Matrix3 before = World();
    RoundTrip(ip);
    INode* loaded = ip->GetINodeByName(L"Main");
    ASSERT_NE(loaded, nullptr);
    auto* c = dynamic_cast<RootConstraint*>(loaded->GetTMController());
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->GetLocked());
    EXPECT_NE(c->subControl, nullptr);
    EXPECT_TRUE(MatrixNear(loaded->GetNodeTM(0), before));

    // A file written before the lock was saved has no chunk at all.
    RootConstraint fresh(TRUE);
    EXPECT_EQ(chunktest::LoadChunks(&fresh, {}), IO_OK);
    EXPECT_FALSE(fresh.GetLocked());
    EXPECT_EQ(chunktest::LoadChunks(&fresh, {{0, {1}}, {7, {1, 2, 3}}}), IO_OK);
    EXPECT_TRUE(fresh.GetLocked());
    EXPECT_EQ(chunktest::LoadChunks(&fresh, {{0, {1, 0}}}), IO_ERROR);
}

TEST_F(RootTest, RegistryEntryCreatesTheClass)
{
    EXPECT_FALSE(Veltrik::IsPlaceholderDesc(GetRootConstraintDesc()));
    auto* c = dynamic_cast<RootConstraint*>(ip->CreateInstance(CTRL_MATRIX3_CLASS_ID, ROOTCONSTRAINT_CLASS_ID));
    ASSERT_NE(c, nullptr);
    OrvaneSDK::KeepAliveRef keep(c);
    WStr name;
    c->GetClassName(name);
    EXPECT_EQ(name, WStr(L"Root Constraint"));
    EXPECT_FALSE(c->IsKeyable());
    EXPECT_FALSE(c->ChangeParents(0, Matrix3(), Matrix3(), Matrix3()));
    BOOL show = FALSE;
    PartID part = reinterpret_cast<PartID>(&show);
    EXPECT_EQ(c->NotifyRefChanged(FOREVER, c->pblock, part, REFMSG_WANT_SHOWPARAMLEVEL, TRUE), REF_FAIL);
    EXPECT_TRUE(show);
}

TEST_F(RootTest, RollupEnablesByTargetAndGround)
{
    auto* panel = new OrvaneSDK::QRollupPanel;
    panel->Install();
    rc->BeginEditParams(GetCOREObjParam(), BEGIN_EDIT_MOTION, nullptr);
    ASSERT_NE(rc->rollup, nullptr);
    ASSERT_GE(panel->NumPages(), 1);
    EXPECT_EQ(panel->PageTitle(0), QString("Root Constraint"));
    RootConstraintRollup* r = rc->rollup;
    auto* keep = r->findChild<QCheckBox*>("initial_target_offset");
    auto* ground = r->findChild<QWidget*>("ground_offset");
    auto* useGround = r->findChild<QCheckBox*>("use_ground");
    auto* space = r->findChild<QComboBox*>("local_world");
    ASSERT_TRUE(keep && ground && useGround && space);
    EXPECT_EQ(space->count(), 2);
    EXPECT_FALSE(keep->isEnabled());
    EXPECT_TRUE(ground->isEnabled());

    pb->SetValue(RC::rt_target, 0, target);
    EXPECT_TRUE(keep->isEnabled());
    theHold.ClearUndoBuffer();
    useGround->click();
    EXPECT_EQ(pb->GetInt(RC::rt_use_ground, 0), 0);
    EXPECT_FALSE(ground->isEnabled());
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"Parameter Change"));
    theHold.Undo();
    EXPECT_TRUE(ground->isEnabled());

    rc->EndEditParams(GetCOREObjParam(), 0, nullptr);
    EXPECT_EQ(rc->rollup, nullptr);
    delete panel;

    // A locked track opens nothing.
    rc->SetLocked(true);
    rc->BeginEditParams(GetCOREObjParam(), BEGIN_EDIT_MOTION, nullptr);
    EXPECT_EQ(rc->ip, nullptr);
}

}  // namespace
