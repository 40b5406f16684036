// The rotation space: the rotation frame slerped from the parent toward the target, the captured initial offset,
// the Sub-Control and its edits, the gimbal frame, files and the rollup.
#include "chunk_fixture.h"
#include "constraint_fixture.h"

#include "controllers/dummyrotation.h"
#include "controllers/rotationspace.h"
#include "gimbalproxy.h"
#include "maths.h"
#include "qtutils.h"
#include "registry.h"

#include <orvane/classdir.h>
#include <orvane/rollup.h>
#include <orvane/spinbox.h>

#include <QAction>
#include <QMenu>
#include <QPushButton>

#include <memory>

using namespace singletest;

namespace {

using RS = RotationSpace;
// Turns degrees into radians, so 90 * kDeg is about 1.5708.
constexpr float kDeg = 0.017453292f;

// SetTrans replaces the translation instead of adding to it, so a product such as own * frame can
// be passed in with whatever translation it picked up and still ends at pos.
Matrix3 Placed(const Matrix3& rotation, const Point3& pos)
{
    Matrix3 m = rotation;
    m.SetTrans(pos);
    return m;
}

// "Head" below "Neck" (at z = 10) carries the controller; "Chest" is the target.
class RotationSpaceTest : public ConstraintTest {
protected:
    // With Neck unturned at z = 10 and the Sub-Control at z = 5, Head starts at z = 15, tilted 30
    // degrees about X. The target is both turned and 50 units away, so a frame that wrongly took
    // the target's position as well as its rotation would show up at once.
    void SetUp() override
    {
        ConstraintTest::SetUp();
        parent = MakePointNode(L"Neck", Point3(0.0f, 0.0f, 10.0f));
        node = MakeChildPointNode(parent, L"Head");
        target = MakePointNode(L"Chest");
        PlaceNode(target, Placed(RotateZMatrix(90.0f * kDeg), Point3(50.0f, 0.0f, 0.0f)));
        rs = new RotationSpace(FALSE);
        ASSERT_TRUE(node->SetTMController(rs));
        pb = rs->pblock;
        ASSERT_NE(rs->subControl, nullptr);
        SetSub(Point3(0.0f, 0.0f, 5.0f), Quat(RotateXMatrix(30.0f * kDeg)));
    }

    // SetValue wants a pointer to writable data, hence the local copies of the const arguments.
    void SetSub(const Point3& pos, const Quat& rot)
    {
        Point3 p = pos;
        rs->GetPositionController()->SetValue(0, &p, TRUE, CTRL_ABSOLUTE);
        Quat q = rot;
        rs->GetRotationController()->SetValue(0, &q, TRUE, CTRL_ABSOLUTE);
    }

    // The Sub-Control's local matrix.
    Matrix3 Sub()
    {
        // A relative read composes the value with the matrix handed in, so m has to start as the
        // identity for the result to be the local matrix alone.
        Matrix3 m;
        Interval iv = FOREVER;
        rs->subControl->GetValue(0, &m, iv, CTRL_RELATIVE);
        return m;
    }

    Matrix3 World() { return node->GetNodeTM(0); }

    INode* parent = nullptr;
    INode* node = nullptr;
    INode* target = nullptr;
    RotationSpace* rs = nullptr;
    IParamBlock2* pb = nullptr;
};

// The weight may change only the rotation. Each case expects the same pivot, which comes from the
// parent alone, while the frame runs from the parent's to the target's.
TEST_F(RotationSpaceTest, WeightTurnsTheFrameFromTheParentToTheTarget)
{
    const Matrix3 parentTM = Placed(RotateYMatrix(20.0f * kDeg), Point3(0.0f, 0.0f, 10.0f));
    PlaceNode(parent, parentTM);
    const Matrix3 own = RotateXMatrix(30.0f * kDeg);
    // Row vectors: the point is turned by the parent's 20 degrees about Y first and then moved up
    // by 10, which puts the pivot at z of about 14.70 (5 * cos 20 + 10).
    const Point3 pivot = Point3(0.0f, 0.0f, 5.0f) * parentTM;

    // No target: the Sub-Control on the parent.
    EXPECT_TRUE(MatrixNear(World(), Sub() * parentTM));

    pb->SetValue(RS::rs_target, 0, target);
    struct Case {
        float weight;
        Matrix3 frame;
    };
    // The target's rotation expressed in the parent's frame. Slerping from the identity to it and
    // then multiplying by parentTM gives the parent's frame at weight 0, and at weight 1 the
    // parent cancels out and leaves the target's 90 degrees.
    const Quat toTarget = OrthoMatrixToQuat(RotateZMatrix(90.0f * kDeg) * Inverse(parentTM));
    const Case cases[] = {
        {0.0f, parentTM},
        {1.0f, RotateZMatrix(90.0f * kDeg)},
        {0.5f, QuatToTM(SlerpClosest(Quat(), toTarget, 0.5f)) * parentTM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "weight " << c.weight);
        pb->SetValue(RS::rs_weight, 0, c.weight);
        // The Sub-Control's rotation stands on the left, so it is applied inside the blended frame
        // and not after it.
        EXPECT_TRUE(MatrixNear(World(), Placed(own * c.frame, pivot)));
    }

    // At full weight turning the parent moves the node but does not turn it.
    pb->SetValue(RS::rs_weight, 0, 1.0f);
    // The parent both turns and shifts, so the expected pivot has to be worked out again through
    // the new matrix while the expected rotation stays as it was.
    const Matrix3 turned = Placed(RotateXMatrix(70.0f * kDeg), Point3(3.0f, 0.0f, 10.0f));
    PlaceNode(parent, turned);
    EXPECT_TRUE(MatrixNear(World(), Placed(own * RotateZMatrix(90.0f * kDeg), Point3(0.0f, 0.0f, 5.0f) * turned)));
}

TEST_F(RotationSpaceTest, TargetCaptureKeepsTheOrientationWhenTheOffsetIsKept)
{
    World();
    const Matrix3 before = World();
    // Picking the target also captures the offset, but it stays unused while the keep flag is off,
    // so the node turns.
    pb->SetValue(RS::rs_target, 0, target);
    EXPECT_FALSE(MatrixNear(World(), before));  // turned to the target
    // The offset was captured at the pick, not here. It is the parent's rotation against the
    // target's, -90 degrees about Z, so with the target's 90 the frame comes back to the parent's.
    pb->SetValue(RS::rs_keep_initial_offset, 0, 1);
    EXPECT_TRUE(MatrixNear(World(), before));
    const Matrix3 offset = pb->GetMatrix3(RS::rs_initial_offset, 0);
    EXPECT_TRUE(PointNear(offset.GetTrans(), Point3(0.0f, 0.0f, 0.0f)));  // rotation only

    // The target turns; the node turns with it.
    PlaceNode(target, Placed(RotateZMatrix(120.0f * kDeg), Point3(50.0f, 0.0f, 0.0f)));
    // The offset of -90 degrees and the target's new 120 leave a frame of 30 about Z. The position
    // still comes from the parent: 10 + 5 = 15.
    EXPECT_TRUE(MatrixNear(World(), Placed(RotateXMatrix(30.0f * kDeg) * RotateZMatrix(30.0f * kDeg),
                                           Point3(0.0f, 0.0f, 15.0f))));

    // The rig builders' offset: the parent against the target, so the frame starts as the parent's.
    PlaceNode(target, Placed(RotateZMatrix(90.0f * kDeg), Point3(50.0f, 0.0f, 0.0f)));
    // This product also carries a translation, since the two nodes stand apart. The unchanged
    // result below shows that only the rotation of the stored offset counts.
    pb->SetValue(RS::rs_initial_offset, 0, parent->GetNodeTM(0) * Inverse(target->GetNodeTM(0)));
    EXPECT_TRUE(MatrixNear(World(), before));
}

TEST_F(RotationSpaceTest, EditsGoToTheSubControl)
{
    // At full weight the rotation frame is a quarter turn away from the parent's, so an edit
    // applied in the wrong frame gives a different result.
    pb->SetValue(RS::rs_target, 0, target);
    const Matrix3 before = World();

    // A move edits the position in the parent's frame only.
    SetXFormPacket move(Point3(1.0f, 2.0f, 0.0f), parent->GetNodeTM(0), Matrix3());
    rs->SetValue(0, &move, TRUE, CTRL_RELATIVE);
    // The move arrives unturned in the Sub-Control. Had it gone through the rotation frame, the 1
    // and the 2 would have changed places, with a sign flipped.
    EXPECT_TRUE(PointNear(Sub().GetTrans(), Point3(1.0f, 2.0f, 5.0f)));
    EXPECT_TRUE(MatrixNear(World(), Placed(before, before.GetTrans() + Point3(1.0f, 2.0f, 0.0f))));

    // A rotation about a distant pivot carries the node round it and turns it about itself.
    const Matrix3 start = World();
    const Point3 c(10.0f, 0.0f, 15.0f);
    const Quat q(RotateZMatrix(90.0f * kDeg));
    SetXFormPacket rotate(q, FALSE, parent->GetNodeTM(0), TransMatrixAt(c));
    rs->SetValue(0, &rotate, TRUE, CTRL_RELATIVE);
    // The expected value moves the pivot to the origin, turns there and moves back. The looser
    // tolerance allows for rounding over the longer chain.
    EXPECT_TRUE(MatrixNear(World(), start * TransMatrixAt(-c) * QuatToTM(q) * TransMatrixAt(c), 1e-3f));

    // A scale about a distant pivot moves the node out; about its own pivot it only scales.
    const Matrix3 before2 = World();
    SetXFormPacket scale(Point3(2.0f, 2.0f, 2.0f), FALSE, parent->GetNodeTM(0), TransMatrixAt(c));
    rs->SetValue(0, &scale, TRUE, CTRL_RELATIVE);
    EXPECT_TRUE(PointNear(World().GetTrans(), (before2.GetTrans() - c) * 2.0f + c, 1e-3f));
    EXPECT_NEAR(Length(World().GetRow(0)), 2.0f, 1e-4f);

    // A set puts the node exactly where it is asked.
    const Matrix3 wanted = Placed(RotateYMatrix(0.6f) * RotateZMatrix(-0.4f), Point3(7.0f, -3.0f, 12.0f));
    // The node still carries the scale of 2 and the target's quarter turn, so the set has to
    // cancel both to reach the unscaled matrix asked for.
    node->SetNodeTM(0, wanted);
    EXPECT_TRUE(MatrixNear(World(), wanted, 1e-3f));
}

TEST_F(RotationSpaceTest, GimbalFrameIsTheRotationFrame)
{
    pb->SetValue(RS::rs_target, 0, target);
    pb->SetValue(RS::rs_weight, 0, 0.5f);
    World();
    ip->SetRefCoordSys(COORDS_GIMBAL);
    ip->SetPivotMode(0);
    Control* proxy = rs->GetRotationController();
    // In gimbal coordinates the rotation controller handed out is the proxy instead of the
    // Sub-Control's own.
    ASSERT_EQ(proxy, Veltrik::GimbalProxy::ProxyList());
    // Half way from the parent (identity) to the target's quarter turn: an eighth of a turn, asked for twice.
    for (int i = 0; i < 2; ++i) {
        // Each request must set the frame afresh. If the turns added up, the second pass would
        // find 90 degrees instead of 45.
        rs->GetRotationController();
        EXPECT_TRUE(QuatNear(Veltrik::GimbalProxy::ParentItem()->rotation, Quat(RotateZMatrix(45.0f * kDeg))));
    }
}

TEST_F(RotationSpaceTest, TargetsThatDependOnTheNodeAreRefused)
{
    INode* child = MakePointNode(L"Jaw");
    node->AttachChild(child, FALSE);
    // The node itself and its child both take their transform from this controller, so accepting
    // either as target would close a dependency loop.
    for (INode* bad : {node, child}) {
        PB2Value v;
        v.r = bad;
        EXPECT_FALSE(pb->SetValueChecked(RS::rs_target, 0, v));
    }
    EXPECT_EQ(pb->GetINode(RS::rs_target, 0), nullptr);

    // The context menu's Clear takes the target away again.
    pb->SetValue(RS::rs_target, 0, target);
    std::unique_ptr<QMenu> menu(CreateNodeParamContextMenu(pb, RS::rs_target, 0, nullptr));
    ASSERT_NE(menu, nullptr);
    ASSERT_FALSE(menu->actions().isEmpty());
    menu->actions().front()->trigger();
    EXPECT_EQ(pb->GetINode(RS::rs_target, 0), nullptr);
    EXPECT_TRUE(MatrixNear(World(), Sub() * parent->GetNodeTM(0)));
}

// The pick writes two parameters, the target and the captured offset, and one Undo or Redo has to
// carry both.
TEST_F(RotationSpaceTest, PickIsOneUndoStepWithItsOffset)
{
    World();
    theHold.ClearUndoBuffer();
    theHold.Begin();
    PB2Value v;
    v.r = target;
    ASSERT_TRUE(pb->SetValueChecked(RS::rs_target, 0, v));
    theHold.Accept(L"Parameter Change");
    const Matrix3 captured = pb->GetMatrix3(RS::rs_initial_offset, 0);
    EXPECT_FALSE(captured.IsIdentity());
    theHold.Undo();
    EXPECT_EQ(pb->GetINode(RS::rs_target, 0), nullptr);
    EXPECT_TRUE(pb->GetMatrix3(RS::rs_initial_offset, 0).IsIdentity());
    theHold.Redo();
    EXPECT_TRUE(MatrixNear(pb->GetMatrix3(RS::rs_initial_offset, 0), captured));
}

TEST_F(RotationSpaceTest, SceneRoundTripKeepsTheLockAndTheSubControl)
{
    pb->SetValue(RS::rs_target, 0, target);
    pb->SetValue(RS::rs_weight, 0, 0.25f);
    rs->SetLocked(true);
    const Matrix3 before = World();
    RoundTrip(ip);
    INode* loaded = ip->GetINodeByName(L"Head");
    ASSERT_NE(loaded, nullptr);
    auto* c = dynamic_cast<RotationSpace*>(loaded->GetTMController());
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->GetLocked());
    EXPECT_TRUE(MatrixNear(loaded->GetNodeTM(0), before));

    RotationSpace fresh(TRUE);
    // The lock chunk needs its byte: an empty chunk 0 is an error, while the unknown chunk 5 in
    // the next load is skipped and the lock after it is still read.
    EXPECT_EQ(chunktest::LoadChunks(&fresh, {{0, {}}}), IO_ERROR);
    EXPECT_EQ(chunktest::LoadChunks(&fresh, {{5, {9, 9}}, {0, {1}}}), IO_OK);
    EXPECT_TRUE(fresh.GetLocked());
}

TEST_F(RotationSpaceTest, RegistryEntryAndSubControlSlots)
{
    EXPECT_FALSE(Veltrik::IsPlaceholderDesc(GetRotationSpaceDesc()));
    auto* c = dynamic_cast<RotationSpace*>(ip->CreateInstance(CTRL_MATRIX3_CLASS_ID, ROTATIONSPACE_CLASS_ID));
    ASSERT_NE(c, nullptr);
    OrvaneSDK::KeepAliveRef keep(c);
    WStr name;
    c->GetClassName(name);
    EXPECT_EQ(name, WStr(L"Rotation Space"));
    EXPECT_EQ(c->SubAnimName(0), WStr(L"Parameters"));
    EXPECT_EQ(c->SubAnimName(1), WStr(L"Sub-Control"));
    EXPECT_EQ(c->SubAnimName(2), WStr());

    Control* prs = NewDefaultMatrix3Controller();
    // Copying from a matrix controller of another class takes that controller itself as the
    // Sub-Control, not a clone.
    c->Copy(prs);
    EXPECT_EQ(c->subControl, prs);
    Control* fl = NewDefaultFloatController();
    OrvaneSDK::KeepAliveRef keepFloat(fl);
    // Slot 1 takes no float controller, and a refused assignment leaves the present Sub-Control in
    // place.
    EXPECT_FALSE(c->AssignController(fl, 1));
    EXPECT_EQ(c->subControl, prs);
}

TEST_F(RotationSpaceTest, RollupBindsItsThreeWidgets)
{
    auto* panel = new OrvaneSDK::QRollupPanel;
    panel->Install();
    rs->BeginEditParams(GetCOREObjParam(), BEGIN_EDIT_MOTION, nullptr);
    ASSERT_NE(rs->rollup, nullptr);
    ASSERT_GE(panel->NumPages(), 1);
    EXPECT_EQ(panel->PageTitle(0), QString("Rotation Space"));
    auto* weight = rs->rollup->findChild<OrvaneSDK::QorvaneDoubleSpinBox*>("weight");
    ASSERT_NE(weight, nullptr);
    // The spinner shows percent and the parameter holds a fraction: 100 stands for 1.0, and 40 is
    // stored as 0.4.
    EXPECT_DOUBLE_EQ(weight->value(), 100.0);
    theHold.ClearUndoBuffer();
    weight->setValue(40.0);
    EXPECT_FLOAT_EQ(pb->GetFloat(RS::rs_weight, 0), 0.4f);
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"Parameter Change"));
    theHold.Undo();
    EXPECT_FLOAT_EQ(pb->GetFloat(RS::rs_weight, 0), 1.0f);
    // Undo changes the parameter behind the widget's back, so the spinner has to follow it.
    EXPECT_DOUBLE_EQ(weight->value(), 100.0);

    pb->SetValue(RS::rs_target, 0, target);
    EXPECT_EQ(rs->rollup->findChild<QPushButton*>("target")->text(), QString("Chest"));
    // Editing ends before the panel is deleted, so the controller lets go of its rollup while the
    // panel still exists.
    rs->EndEditParams(GetCOREObjParam(), 0, nullptr);
    EXPECT_EQ(rs->rollup, nullptr);
    delete panel;
}

}  // namespace
