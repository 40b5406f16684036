// The rig transform controller: composition, editing, figure mode, mirroring, the script interface, files, undo.
#include "rig_fixture.h"

#include "controllers/rigcontrol.h"
#include "maths.h"
#include "registry.h"
#include "veltrik.h"

#include <orvane/classdir.h>
#include <orvane/euler.h>
#include <orvane/stdctrl.h>
#include <orvane/viewport.h>

#include <QString>

#include <cmath>
#include <functional>
#include <string>

using namespace rigtest;

namespace {

// A quarter turn in radians, the unit the rotation helpers take: 0.5f * kHalfPi is 45 degrees and
// kHalfPi / 3.0f is 30 degrees.
constexpr float kHalfPi = 1.5707964f;

// A node carrying a new rig control, under parent (the scene root when null).
struct RigNode {
    INode* node = nullptr;
    // Raw pointer, kept alive by the node that took it as its transform controller. That is why
    // tests using a RigNode need no KeepAliveRef, and why neither pointer may be used once the
    // scene is reset.
    RigControl* rc = nullptr;
};

// RigControl(FALSE) comes with its parameter block and tracks, unlike the RigControl(TRUE) form
// used for loading. The child is attached with FALSE, so its transform is not corrected for the
// new parent; ChangeParentsKeepsTheWorldTransform passes TRUE for that.
RigNode MakeRigNode(const MCHAR* name, INode* parent = nullptr)
{
    RigNode r;
    r.node = MakePointNode(name);
    r.rc = new RigControl(FALSE);
    EXPECT_TRUE(r.node->SetTMController(r.rc));
    if (parent)
        parent->AttachChild(r.node, FALSE);
    return r;
}

// With CTRL_RELATIVE the matrix is both input and output: it goes in holding the parent's
// transform and comes back as the node's. The validity interval is required by the call but thrown
// away.
Matrix3 Evaluate(Control* c, const Matrix3& parent, TimeValue t = 0)
{
    Matrix3 m = parent;
    Interval iv = FOREVER;
    c->GetValue(t, &m, iv, CTRL_RELATIVE);
    return m;
}

// Reads the position track itself, so the offset, the parent and figure mode play no part in the
// answer. Tests use it to see what an edit stored, as opposed to where the node ends up.
Point3 PositionOf(RigControl* rc, TimeValue t = 0)
{
    Point3 p;
    Interval iv = FOREVER;
    rc->position->GetValue(t, &p, iv, CTRL_ABSOLUTE);
    return p;
}

Quat RotationOf(RigControl* rc, TimeValue t = 0)
{
    Quat q;
    Interval iv = FOREVER;
    rc->rotation->GetValue(t, &q, iv, CTRL_ABSOLUTE);
    return q;
}

// Writes to the track directly and so goes round RigControl::SetValue with its lock, mirroring and
// figure mode. The copy is there because SetValue takes a pointer to non-const data. A key is made
// only while an AnimateScope is on.
void SetPosition(RigControl* rc, const Point3& p, TimeValue t = 0)
{
    Point3 v = p;
    rc->position->SetValue(t, &v, TRUE, CTRL_ABSOLUTE);
}

// An offset with a turn, an uneven scale and a move together, so that losing or reordering one
// part changes the result. PreScale stretches along the matrix's own axes, so the rows get lengths
// 1.5, 0.5 and 2 and stay perpendicular: there is no shear in it.
Matrix3 SomeOffset()
{
    Matrix3 off = RotateZMatrix(0.3f) * RotateXMatrix(-0.7f);
    off.PreScale(Point3(1.5f, 0.5f, 2.0f));
    off.SetTrans(Point3(4.0f, -2.0f, 7.0f));
    return off;
}

using RigControlTest = SceneTest;

TEST_F(RigControlTest, NewControllerEvaluatesToOffsetTimesParent)
{
    auto* rc = new RigControl(FALSE);
    // A controller on no node has no owner in the scene, so this reference keeps it alive to the
    // end of the test.
    OrvaneSDK::KeepAliveRef keep(rc);
    Matrix3 parent = RotateYMatrix(0.4f);
    parent.SetTrans(Point3(1.0f, 2.0f, 3.0f));
    EXPECT_TRUE(MatrixNear(Evaluate(rc, parent), parent));

    rc->SetOffsetTM(SomeOffset());
    // The new tracks hold no motion, so both ways of combining them with the offset must come to
    // the same product. The modes part only once a track has a value, as the next test shows.
    for (int independent : {1, 0}) {
        rc->pblock->SetValue(RigControl::rc_independent_offset, 0, independent);
        EXPECT_TRUE(MatrixNear(Evaluate(rc, parent), SomeOffset() * parent)) << "independent " << independent;
    }
}

// The offset is a quarter turn about Z and the track holds (10, 0, 0). With the independent
// offset, which a new controller has on, the move is not turned and stays (10, 0, 0). With it off,
// the move passes through the offset and lands on (0, 10, 0).
TEST_F(RigControlTest, IndependentOffsetMovesAlongTheParentAxes)
{
    auto* rc = new RigControl(FALSE);
    OrvaneSDK::KeepAliveRef keep(rc);
    rc->SetOffsetTM(RotateZMatrix(kHalfPi));
    SetPosition(rc, Point3(10.0f, 0.0f, 0.0f));
    EXPECT_TRUE(PointNear(Evaluate(rc, Matrix3()).GetTrans(), Point3(10.0f, 0.0f, 0.0f)));
    rc->pblock->SetValue(RigControl::rc_independent_offset, 0, 0);
    EXPECT_TRUE(PointNear(Evaluate(rc, Matrix3()).GetTrans(), Point3(0.0f, 10.0f, 0.0f)));
}

TEST_F(RigControlTest, StraightScaleKeepsInheritedScaleAlongTheControlsAxes)
{
    auto* rc = new RigControl(FALSE);
    OrvaneSDK::KeepAliveRef keep(rc);
    Quat q(RotateZMatrix(0.5f * kHalfPi));
    rc->rotation->SetValue(0, &q, TRUE, CTRL_ABSOLUTE);
    // The parent stretches world X by 2 while the control is turned 45 degrees from it. This is
    // the arrangement in which plain inheritance shears the child.
    const Matrix3 parent = ScaleMatrix(Point3(2.0f, 1.0f, 1.0f));

    rc->pblock->SetValue(RigControl::rc_straight_scale, 0, 1);
    Matrix3 m = Evaluate(rc, parent);
    // Straight scale hands the factors 2, 1, 1 to the control's own axes, so the row lengths are
    // exactly those and the rows stay perpendicular.
    EXPECT_NEAR(Length(m.GetRow(0)), 2.0f, 1e-4f);
    EXPECT_NEAR(Length(m.GetRow(1)), 1.0f, 1e-4f);
    EXPECT_NEAR(Length(m.GetRow(2)), 1.0f, 1e-4f);
    EXPECT_NEAR(DotProd(m.GetRow(0), m.GetRow(1)), 0.0f, 1e-4f);

    rc->pblock->SetValue(RigControl::rc_straight_scale, 0, 0);
    m = Evaluate(rc, parent);
    // Plain inheritance scales the X component of both turned rows: (0.707, 0.707) becomes (1.414,
    // 0.707) and (-0.707, 0.707) becomes (-1.414, 0.707). Their dot product is -2 + 0.5 = -1.5,
    // well past the 0.1 bound.
    EXPECT_GT(std::fabs(DotProd(m.GetRow(0), m.GetRow(1))), 0.1f);

    // A set of a matrix stretched along a turned axis: with straight scale the scale track keeps the amounts on
    // the control's own axes (no stretch axis); without it the stretch axis goes to the track.
    const Matrix3 stretched = RotateZMatrix(0.4f) * ScaleMatrix(Point3(1.0f, 3.0f, 1.0f)) * RotateZMatrix(-0.4f);
    for (int straight : {1, 0}) {
        rc->pblock->SetValue(RigControl::rc_straight_scale, 0, straight);
        SetXFormPacket set(stretched, Matrix3());
        rc->SetValue(0, &set, TRUE, CTRL_ABSOLUTE);
        ScaleValue sv;
        Interval iv = FOREVER;
        rc->scale->GetValue(0, &sv, iv, CTRL_ABSOLUTE);
        if (straight)
            EXPECT_TRUE(sv.q.IsIdentity()) << "straight scale keeps no stretch axis";
        else
            EXPECT_FALSE(sv.q.IsIdentity());
    }
}

TEST_F(RigControlTest, FigureModeShowsTheRestPoseAndMovesEditTheOffset)
{
    auto* rc = new RigControl(FALSE);
    OrvaneSDK::KeepAliveRef keep(rc);
    rc->SetOffsetTM(TransMatrix(Point3(1.0f, 0.0f, 0.0f)));
    {
        // The write has to happen with animate on to leave a key. The scope ends before figure
        // mode is switched on, so the key belongs to the ordinary track.
        OrvaneSDK::AnimateScope animate(true);
        SetPosition(rc, Point3(3.0f, 3.0f, 3.0f), 160);
    }
    ASSERT_GT(rc->position->NumKeys(), 0);
    const int keys = rc->position->NumKeys();
    rc->pblock->SetValue(RigControl::rc_figure_mode, 0, 1);
    // The evaluation is at the keyed time on purpose: the track says (3, 3, 3) there, yet figure
    // mode leaves it out and only the offset (1, 0, 0) remains.
    EXPECT_TRUE(MatrixNear(Evaluate(rc, Matrix3(), 160), TransMatrix(Point3(1.0f, 0.0f, 0.0f))));

    // Animate is on again, the state in which a move would normally be keyed. In figure mode the
    // move goes to the offset instead, 1 + 5 = 6 along X, and the key count stays as it was.
    OrvaneSDK::AnimateScope animate(true);
    SetXFormPacket move(Point3(5.0f, 0.0f, 0.0f), Matrix3(), Matrix3());
    rc->SetValue(160, &move, TRUE, CTRL_RELATIVE);
    EXPECT_TRUE(PointNear(rc->GetOffsetPos(), Point3(6.0f, 0.0f, 0.0f)));
    EXPECT_EQ(rc->position->NumKeys(), keys);

    // Setting the node's transform makes the current placement the rest placement.
    SetXFormPacket set(TransMatrix(Point3(0.0f, 9.0f, 0.0f)), TransMatrix(Point3(0.0f, 1.0f, 0.0f)));
    // The packet gives the wanted matrix and the parent's. The offset becomes the first times the
    // inverse of the second: 9 - 1 = 8 along Y.
    rc->SetValue(160, &set, TRUE, CTRL_RELATIVE);
    EXPECT_TRUE(MatrixNear(rc->GetOffsetTM(), TransMatrix(Point3(0.0f, 8.0f, 0.0f))));
}

// The controller must solve its tracks for a given world matrix, and evaluating under the same
// parent must return that matrix. Parent and offset are rigid and the target has one scale factor,
// so no shear arises and the tracks can express the target in both offset modes.
TEST_F(RigControlTest, SetNodeTMRoundTripsForEveryOption)
{
    Matrix3 parent = RotateXMatrix(0.2f);
    parent.SetTrans(Point3(0.0f, 0.0f, 5.0f));
    Matrix3 target = RotateYMatrix(0.9f) * RotateZMatrix(-0.4f);
    target.PreScale(Point3(1.5f, 1.5f, 1.5f));
    target.SetTrans(Point3(3.0f, -1.0f, 2.0f));
    for (int independent : {0, 1}) {
        auto* rc = new RigControl(FALSE);
        OrvaneSDK::KeepAliveRef keep(rc);
        Matrix3 off = RotateZMatrix(0.5f);
        off.SetTrans(Point3(1.0f, 1.0f, 0.0f));
        rc->SetOffsetTM(off);
        rc->pblock->SetValue(RigControl::rc_independent_offset, 0, independent);
        SetXFormPacket set(target, parent);
        rc->SetValue(0, &set, TRUE, CTRL_RELATIVE);
        EXPECT_TRUE(MatrixNear(Evaluate(rc, parent), target, 1e-3f)) << "independent " << independent;
    }
}

// A turned child of an unevenly scaled node is sheared, and a write of a new rotation or position with the node's
// own row lengths (as a script's rotation and position writes make it) asks for a matrix without that shear. The
// control keeps its own scale and takes the written rotation (that of the polar decomposition, as scripts read it)
// and position; its own rotation or position written back moves nothing; a matrix its tracks can give, whatever
// its shear, comes back exactly. Under one scale factor every write is the exact one.
TEST_F(RigControlTest, RotationAndPositionWritesUnderUnevenScaleKeepTheOwnScale)
{
    struct Row {
        const char* name;
        // Scale of the parent. The uneven rows shear a turned child; the uniform one is the
        // control case.
        Point3 scale;
    };
    const Row rows[] = {{"[1, 1, 1.05]", Point3(1.0f, 1.0f, 1.05f)},
                        {"[0.9, 1.1, 1.2]", Point3(0.9f, 1.1f, 1.2f)},
                        {"uniform 2", Point3(2.0f, 2.0f, 2.0f)}};
    // Returns the rotation as a matrix, not a quaternion, because q and -q are the same rotation
    // and would differ in a component by component comparison.
    auto rotationOf = [](const Matrix3& m) {
        Point3 p;
        Quat q;
        ScaleValue s;
        DecomposeTM(m, p, q, s);
        return QuatToTM(q);
    };
    // What a script's rotation write asks for: the rotation with the node's row lengths and position.
    auto rotationWrite = [](const Matrix3& now, const Quat& q) {
        Matrix3 m;
        // Three row lengths and a rotation cannot express shear, so the composed rows are
        // perpendicular even when those of the node are not.
        ComposeTMWithScale(now.GetTrans(), q, GetTMRowLengths(now), m);
        return m;
    };
    for (const Row& row : rows)
        for (int independent : {0, 1}) {
            const std::string what = std::string(row.name) + (independent ? ", independent offset" : "");
            Matrix3 parent = RotateYMatrix(0.5f) * RotateZMatrix(0.3f) * ScaleMatrix(row.scale);
            parent.SetTrans(Point3(1.0f, 2.0f, 3.0f));
            // Offset and position are the same in each control made here; only rotation and scale
            // differ. A matrix given by one of these controls is therefore within reach of
            // another's tracks under the same parent. The caller must take a KeepAliveRef on the
            // result, as it sits on no node.
            auto makeControl = [&](const Point3& angles, const ScaleValue& own) {
                auto* rc = new RigControl(FALSE);
                Matrix3 off = RotateXMatrix(0.6f) * RotateZMatrix(-0.2f);
                off.SetTrans(Point3(0.0f, 4.0f, 1.0f));
                rc->SetOffsetTM(off);
                rc->pblock->SetValue(RigControl::rc_independent_offset, 0, independent);
                SetPosition(rc, Point3(1.0f, -2.0f, 0.5f));
                Quat q = EulerPoint3ToQuat(angles);
                rc->rotation->SetValue(0, &q, TRUE, CTRL_ABSOLUTE);
                ScaleValue s = own;
                rc->scale->SetValue(0, &s, TRUE, CTRL_ABSOLUTE);
                return rc;
            };
            const ScaleValue own(Point3(1.1f, 0.95f, 1.0f));
            RigControl* rc = makeControl(Point3(0.3f, -0.2f, 0.7f), own);
            OrvaneSDK::KeepAliveRef keep(rc);
            // The scale is read from the track because the row lengths of the evaluated matrix
            // also contain the parent's scale.
            auto ownScale = [&] {
                ScaleValue s;
                Interval iv = FOREVER;
                rc->scale->GetValue(0, &s, iv, CTRL_ABSOLUTE);
                return s.s;
            };
            // Sends a world matrix through the controller's own SetValue, along with the parent it
            // is meant under, and returns where the node really lands. The tracks keep the result,
            // so each write starts from the state left by the one before.
            auto write = [&](const Matrix3& tm) {
                SetXFormPacket set(tm, parent);
                rc->SetValue(0, &set, TRUE, CTRL_RELATIVE);
                return Evaluate(rc, parent);
            };
            const Matrix3 world = Evaluate(rc, parent);

            // Its own rotation and its own position written back.
            Point3 p;
            Quat q;
            ScaleValue s;
            DecomposeTM(world, p, q, s);
            // The result is compared with world, not with the matrix written: under an uneven
            // parent the written one has lost its shear, and following it literally would alter
            // the control's scale.
            EXPECT_TRUE(MatrixNear(write(rotationWrite(world, q)), world, 1e-4f)) << what;
            EXPECT_TRUE(MatrixNear(write(world), world, 1e-4f)) << what;
            EXPECT_TRUE(PointNear(ownScale(), own.s, 1e-5f)) << what;

            // A new rotation, then a new position.
            const Quat turned = EulerPoint3ToQuat(Point3(0.12f, -0.09f, 0.19f));
            const Matrix3 afterTurn = write(rotationWrite(world, turned));
            // Only the rotation and position are compared here. Under an uneven parent the shear
            // depends on the angle, so the whole matrix cannot be expected to match the
            // perpendicular one that was asked for.
            EXPECT_TRUE(MatrixNear(rotationOf(afterTurn), QuatToTM(turned), 1e-4f)) << what;
            EXPECT_TRUE(PointNear(afterTurn.GetTrans(), world.GetTrans(), 1e-4f)) << what;
            EXPECT_TRUE(PointNear(ownScale(), own.s, 1e-5f)) << what;
            Matrix3 moved = afterTurn;
            moved.SetTrans(afterTurn.GetTrans() + Point3(1.0f, -1.0f, 2.0f));
            const Matrix3 afterMove = write(moved);
            // Here the whole matrix can be compared: the rows are those the control has just
            // produced and only the position differs, so the request is within reach of its
            // tracks.
            EXPECT_TRUE(MatrixNear(afterMove, moved, 1e-4f)) << what;
            EXPECT_TRUE(PointNear(ownScale(), own.s, 1e-5f)) << what;

            // A matrix other tracks give, sheared as this parent makes it: taken exactly.
            RigControl* other = makeControl(Point3(-0.4f, 0.8f, 0.1f), ScaleValue(Point3(0.8f, 1.3f, 1.2f)));
            OrvaneSDK::KeepAliveRef keepOther(other);
            const Matrix3 given = Evaluate(other, parent);
            EXPECT_TRUE(MatrixNear(write(given), given, 1e-4f)) << what;
            EXPECT_TRUE(PointNear(ownScale(), Point3(0.8f, 1.3f, 1.2f), 1e-4f)) << what;
        }
}

// A written matrix whose rows are not perpendicular is not what a rotation write makes (the node's own matrix under
// such a parent, turned or moved as a whole): it is taken apart exactly and the node lands on it, as the host's own
// transform controller does.
TEST_F(RigControlTest, ShearedMatrixWritesUnderUnevenScaleLand)
{
    const float deg30 = kHalfPi / 3.0f;
    Matrix3 turnedParent = RotateYMatrix(0.5f) * RotateZMatrix(0.3f) * ScaleMatrix(Point3(0.9f, 1.1f, 1.2f));
    turnedParent.SetTrans(Point3(1.0f, 2.0f, 3.0f));
    // The uneven scale sits in the offset here, so shear can arise even where the parent is rigid.
    Matrix3 scaledOffset = ScaleMatrix(Point3(2.0f, 1.0f, 1.0f));
    scaledOffset.SetTrans(Point3(0.0f, 4.0f, 1.0f));
    Matrix3 turnedOffset = RotateXMatrix(0.6f) * RotateZMatrix(-0.2f);
    turnedOffset.SetTrans(Point3(0.0f, 4.0f, 1.0f));
    Matrix3 rigidParent = RotateXMatrix(0.7f);
    rigidParent.SetTrans(Point3(-3.0f, 1.0f, 0.0f));
    Matrix3 moveAndTurn = RotateXMatrix(0.4f);
    moveAndTurn.SetTrans(Point3(1.0f, -2.0f, 0.5f));
    struct Row {
        const char* name;
        Matrix3 parent, offset;
        int independent;
        Matrix3 before, after;  // the write: before * the node's matrix * after
    };
    // In the first row the node is turned 45 degrees under a parent stretched by 2 along X, so its
    // rows are (1.414, 0.707) and (-1.414, 0.707) with dot product -1.5. Turning that matrix by 30
    // degrees as a whole leaves the dot product unchanged, so the written matrix is still sheared
    // and must not be taken for a rotation write.
    const Row rows[] = {
        {"parent [2, 1, 1], turned by its matrix", ScaleMatrix(Point3(2.0f, 1.0f, 1.0f)), Matrix3(), 0, Matrix3(),
         RotateZMatrix(deg30)},
        {"parent [2, 1, 1], independent offset", ScaleMatrix(Point3(2.0f, 1.0f, 1.0f)), Matrix3(), 1, Matrix3(),
         RotateZMatrix(deg30)},
        {"parent [2, 1, 1], turned about its own axis", ScaleMatrix(Point3(2.0f, 1.0f, 1.0f)), Matrix3(), 0,
         RotateZMatrix(deg30), Matrix3()},
        {"offset [2, 1, 1] under an unscaled parent", rigidParent, scaledOffset, 0, Matrix3(), RotateZMatrix(deg30)},
        {"turned parent [0.9, 1.1, 1.2], moved and turned", turnedParent, scaledOffset, 0, Matrix3(), moveAndTurn},
        {"turned parent [0.9, 1.1, 1.2], independent offset", turnedParent, turnedOffset, 1, Matrix3(), moveAndTurn},
    };
    for (const Row& row : rows) {
        auto* rc = new RigControl(FALSE);
        OrvaneSDK::KeepAliveRef keep(rc);
        rc->SetOffsetTM(row.offset);
        rc->pblock->SetValue(RigControl::rc_independent_offset, 0, row.independent);
        Quat q(RotateZMatrix(0.5f * kHalfPi));  // 45 degrees about Z on the track
        rc->rotation->SetValue(0, &q, TRUE, CTRL_ABSOLUTE);
        // Vectors multiply from the left, so before acts first, in the node's own axes, and after
        // acts last, in world space. The target is built from the evaluated matrix and thus
        // contains the shear already there.
        const Matrix3 target = row.before * Evaluate(rc, row.parent) * row.after;
        SetXFormPacket set(target, row.parent);
        rc->SetValue(0, &set, TRUE, CTRL_RELATIVE);
        // The full matrix must be reached, shear included, unlike a rotation write under the same
        // kind of parent, where the control's scale is kept instead.
        EXPECT_TRUE(MatrixNear(Evaluate(rc, row.parent), target, 1e-4f)) << row.name;
    }
}

TEST_F(RigControlTest, LockedControllerIgnoresEdits)
{
    auto* rc = new RigControl(FALSE);
    OrvaneSDK::KeepAliveRef keep(rc);
    rc->SetLocked(true);
    SetXFormPacket move(Point3(1.0f, 0.0f, 0.0f), Matrix3(), Matrix3());
    rc->SetValue(0, &move, TRUE, CTRL_RELATIVE);
    EXPECT_TRUE(PointNear(PositionOf(rc), Point3(0.0f, 0.0f, 0.0f)));
    rc->SetLocked(false);
    // The very same packet is applied after unlocking, which shows that the lock alone stopped it
    // before. The track holds exactly one unit, so the refused move was not saved up and added
    // later.
    rc->SetValue(0, &move, TRUE, CTRL_RELATIVE);
    EXPECT_TRUE(PointNear(PositionOf(rc), Point3(1.0f, 0.0f, 0.0f)));
}

TEST_F(RigControlTest, SubControllersAndAssignment)
{
    auto* rc = new RigControl(FALSE);
    OrvaneSDK::KeepAliveRef keep(rc);
    // Sub 0 is the parameter block and 1 to 3 are the tracks. An index past the end gives an empty
    // name and a null pointer, so callers may probe it.
    EXPECT_EQ(rc->NumSubs(), 4);
    EXPECT_EQ(rc->SubAnimName(0), L"Parameters");
    EXPECT_EQ(rc->SubAnimName(1), L"Position");
    EXPECT_EQ(rc->SubAnimName(2), L"Rotation");
    EXPECT_EQ(rc->SubAnimName(3), L"Scale");
    EXPECT_EQ(rc->SubAnimName(4), L"");
    EXPECT_EQ(rc->SubAnim(4), nullptr);
    EXPECT_FALSE(rc->CanAssignController(0));
    EXPECT_TRUE(rc->CanAssignController(3));
    EXPECT_EQ(rc->SuperClassID(), CTRL_MATRIX3_CLASS_ID);
    EXPECT_EQ(rc->rotation->SuperClassID(), CTRL_ROTATION_CLASS_ID);
    // The rotation track of a new controller must be of the Euler kind, as this interface lookup
    // is null otherwise.
    ASSERT_NE(GetEulerControlInterface(rc->rotation), nullptr);

    // A controller of the wrong kind, or one in place of the block, is refused.
    Control* floatCtrl = NewDefaultFloatController();
    OrvaneSDK::KeepAliveRef keepF(floatCtrl);
    EXPECT_FALSE(rc->AssignController(floatCtrl, 1));
    Control* refused = NewDefaultPositionController();
    // A refused controller gets no owner, so the test has to hold it itself.
    OrvaneSDK::KeepAliveRef keepRefused(refused);
    EXPECT_FALSE(rc->AssignController(refused, 0));
    EXPECT_NE(rc->pblock, nullptr);
    // No KeepAliveRef is needed here: once accepted, the controller is referenced by rc.
    Control* pos = NewDefaultPositionController();
    EXPECT_TRUE(rc->SetPositionController(pos));
    EXPECT_EQ(rc->GetPositionController(), pos);
    EXPECT_EQ(rc->GetParamBlockByID(0), rc->pblock);
    EXPECT_EQ(rc->GetParamBlockByID(1), nullptr);
}

TEST_F(RigControlTest, FindRigControlLooksThroughNestingTransformControllers)
{
    RigNode a = MakeRigNode(L"A");
    EXPECT_EQ(FindRigControlOfNode(a.node), a.rc);
    EXPECT_EQ(Veltrik::FindNodeOfTMControllerLocal(a.rc), a.node);

    INode* b = MakePointNode(L"B");
    auto* nest = new NestingTM;
    auto* inner = new RigControl(FALSE);
    // The rig control sits at reference 0 of another transform controller, so the node does not
    // hold it directly. Both searches have to cross that step: down from the node to the control,
    // and up from the control to the node.
    nest->ReplaceReference(0, inner);
    b->SetTMController(nest);
    EXPECT_EQ(FindRigControlOfNode(b), inner);
    EXPECT_EQ(Veltrik::FindNodeOfTMControllerLocal(inner), b);
    EXPECT_EQ(FindRigControl(nullptr), nullptr);
    EXPECT_EQ(FindRigControlOfNode(MakePointNode(L"Plain")), nullptr);
}

// The rig is Root, then Spine, then Hand and Nested side by side under Spine, with Nested's
// control inside another controller. Outside is a separate root.
TEST_F(RigControlTest, FigureModeSwitchesTheWholeRig)
{
    RigNode root = MakeRigNode(L"Root");
    IParamBlock2* rootMod = AddAnimMod(root.node, L"root");
    rootMod->SetValue(2, 0, 1);
    RigNode spine = MakeRigNode(L"Spine", root.node);
    RigNode hand = MakeRigNode(L"Hand", spine.node);
    INode* nested = MakePointNode(L"Nested");
    spine.node->AttachChild(nested, FALSE);
    auto* nest = new NestingTM;
    auto* inner = new RigControl(FALSE);
    nest->ReplaceReference(0, inner);
    nested->SetTMController(nest);
    RigNode outside = MakeRigNode(L"Outside");

    // The switch is thrown on the leaf, so it has to travel up to Root and down again into the
    // other branch to reach Nested.
    hand.rc->SetFigureMode(TRUE);
    for (RigControl* rc : {root.rc, spine.rc, hand.rc, inner})
        EXPECT_TRUE(rc->GetFigureMode());
    EXPECT_FALSE(outside.rc->GetFigureMode());

    // A controller on no node switches only itself.
    auto* loose = new RigControl(FALSE);
    OrvaneSDK::KeepAliveRef keep(loose);
    loose->SetFigureMode(TRUE);
    EXPECT_TRUE(loose->GetFigureMode());
    EXPECT_FALSE(outside.rc->GetFigureMode());
}

TEST_F(RigControlTest, ConnectMirrorOffsetTicksTheWholeRigAndRedraws)
{
    RigNode root = MakeRigNode(L"Root");
    RigNode a = MakeRigNode(L"A", root.node);
    RigNode b = MakeRigNode(L"B", a.node);
    // Clears the redraws caused by building the scene, so that the count below comes from the edit
    // alone.
    ip->ResetRedrawCounts();
    theHold.Begin();
    // Only B's parameter is written, directly in its block; the controllers must carry the value
    // up to A and Root themselves.
    b.rc->pblock->SetValue(RigControl::rc_connect_mirror_offset, 0, 0);
    theHold.Accept(L"Untick");
    for (RigControl* rc : {root.rc, a.rc, b.rc})
        EXPECT_EQ(rc->pblock->GetInt(RigControl::rc_connect_mirror_offset), 0);
    EXPECT_GE(ip->RedrawCount(REDRAW_NORMAL), 3);
    // The guard is static and so shared by all rig controls: left at another value, it would carry
    // over into later edits and tests.
    EXPECT_EQ(RigControl::connectGuard, 1);

    // One undo must restore all three ticks, so the values passed on have to be recorded in the
    // same hold as the one the user changed.
    ip->Undo();
    for (RigControl* rc : {root.rc, a.rc, b.rc})
        EXPECT_EQ(rc->pblock->GetInt(RigControl::rc_connect_mirror_offset), 1);
}

// ---------------------------------------------------------------- mirroring
class MirrorTest : public SceneTest {
protected:
    // Builds a left and a right node, each with a modifier naming the other as its partner, and
    // meets the conditions for mirroring: position mirroring on, local coordinates, both nodes
    // selected. Tests then take away or add one condition at a time. The base SetUp must run
    // first, because the nodes are made in its scene.
    void SetUp() override
    {
        SceneTest::SetUp();
        left = MakeRigNode(L"l_hand");
        right = MakeRigNode(L"r_hand");
        leftMod = AddAnimMod(left.node, L"l_hand", right.node);
        rightMod = AddAnimMod(right.node, L"r_hand", left.node);
        for (IParamBlock2* m : {leftMod, rightMod}) {
            m->SetValue(5, 0, 1);  // use_mirror_pos
            m->SetValue(3, 0, 0);  // on x
        }
        ip->SetRefCoordSys(COORDS_LOCAL);
        INodeTab both;
        both.AppendNode(left.node);
        both.AppendNode(right.node);
        ip->SelectNodeTab(both, TRUE, FALSE);
    }

    // The track is zeroed directly before each move; otherwise moves from earlier calls would add
    // up. The move itself goes through the controller's SetValue, since that is where mirroring
    // happens, and the track shows what was stored.
    Point3 MoveRight(const Point3& p)
    {
        SetPosition(right.rc, Point3(0.0f, 0.0f, 0.0f));
        SetXFormPacket move(p, Matrix3(), Matrix3());
        right.rc->SetValue(0, &move, TRUE, CTRL_RELATIVE);
        return PositionOf(right.rc);
    }

public:
    using SceneTest::ip;
    // These members are public because the case table's functions reach them through a MirrorTest
    // reference, and C++ does not let a test class derived from it use protected members that way.
    RigNode left, right;
    IParamBlock2* leftMod = nullptr;
    IParamBlock2* rightMod = nullptr;
};

TEST_F(MirrorTest, RightSideMoveIsMirrored)
{
    // Mirroring on X changes the sign of that component only: (1, 2, 3) is stored as (-1, 2, 3).
    // Only one side may do this: if both negated the same drag, the pair would move in parallel
    // again.
    EXPECT_TRUE(PointNear(MoveRight(Point3(1.0f, 2.0f, 3.0f)), Point3(-1.0f, 2.0f, 3.0f)));
    // The left partner takes the move as it is.
    SetXFormPacket move(Point3(1.0f, 2.0f, 3.0f), Matrix3(), Matrix3());
    left.rc->SetValue(0, &move, TRUE, CTRL_RELATIVE);
    EXPECT_TRUE(PointNear(PositionOf(left.rc), Point3(1.0f, 2.0f, 3.0f)));
}

TEST_F(MirrorTest, MirroringNeedsTheRightTagLocalCoordinatesBothSelectedAndNoChainMatching)
{
    struct Case {
        const char* what;
        // Changes one condition after the loop has restored them all, so a failing row points to
        // that condition.
        std::function<void(MirrorTest&)> prepare;
        bool mirrored;
    };
    // The first row shows that letter case in the tag does not matter. Each of the others removes
    // one requirement, after which the move must arrive unchanged, not be dropped.
    const Case cases[] = {
        {"tags R_Hand", [](MirrorTest& t) { t.rightMod->SetValue(0, 0, L"R_Hand"); }, true},
        {"tags r", [](MirrorTest& t) { t.rightMod->SetValue(0, 0, L"r"); }, false},
        {"world", [](MirrorTest& t) { t.ip->SetRefCoordSys(COORDS_WORLD); }, false},
        {"partner unselected", [](MirrorTest& t) { t.ip->DeSelectNode(t.left.node); }, false},
        {"chain matching", [](MirrorTest&) { RigControl::SetCanMirror(0); }, false},
        {"mirror axis out of range", [](MirrorTest& t) { t.rightMod->SetValue(3, 0, 7); }, false},
    };
    for (const Case& c : cases) {
        // Tag, axis, coordinate system, selection and mirror switch are all set again on each
        // pass, because the previous row left its change behind. The 0 passed to SelectNode adds
        // to the selection; clearing it would leave only the last node selected.
        rightMod->SetValue(0, 0, L"r_hand");
        rightMod->SetValue(3, 0, 0);
        ip->SetRefCoordSys(COORDS_LOCAL);
        ip->SelectNode(left.node, 0);
        ip->SelectNode(right.node, 0);
        RigControl::SetCanMirror(1);
        c.prepare(*this);
        const Point3 expected = c.mirrored ? Point3(-1.0f, 2.0f, 3.0f) : Point3(1.0f, 2.0f, 3.0f);
        EXPECT_TRUE(PointNear(MoveRight(Point3(1.0f, 2.0f, 3.0f)), expected)) << c.what;
    }
    // The switch is static, so leaving it at the last row's value would turn mirroring off for
    // tests that run later in the same process.
    RigControl::SetCanMirror(1);
}

TEST_F(MirrorTest, RotationMirroredAboutAxisY)
{
    rightMod->SetValue(6, 0, 1);  // use_mirror_rot
    rightMod->SetValue(4, 0, 1);  // about y
    const Point3 axis = Normalize(Point3(1.0f, 2.0f, 3.0f));
    SetXFormPacket rotate(AngAxis(axis, 0.6f), FALSE, Matrix3(), Matrix3());
    right.rc->SetValue(0, &rotate, TRUE, CTRL_RELATIVE);
    // A mirror across the Y axis keeps the axis component along Y and negates the other two, with
    // the angle kept: the axis (1, 2, 3) becomes (-1, 2, -3), here normalized.
    const Quat expected = Quat(AngAxis(Point3(-axis.x, axis.y, -axis.z), 0.6f));
    // Both signs are accepted because a quaternion and its negative are the same rotation.
    EXPECT_TRUE(RotationOf(right.rc).Equals(expected, 1e-4f) || RotationOf(right.rc).Equals(-expected, 1e-4f));
}

TEST_F(MirrorTest, OffsetEditsReachThePartnerMirrored)
{
    const Matrix3 start = TransMatrix(Point3(0.0f, 1.0f, 0.0f));
    // The start values go straight into both blocks, so each partner begins at exactly (0, 1, 0)
    // and what is passed on later can be told from it.
    left.rc->pblock->SetValue(RigControl::rc_offset_tm, 0, start);
    right.rc->pblock->SetValue(RigControl::rc_offset_tm, 0, start);

    // From a script: the partner takes the mirrored difference even though it is selected.
    right.rc->SetOffsetPos(Point3(2.0f, 1.0f, 0.0f));
    // The right offset goes from 0 to 2 along X, a difference of +2, which is mirrored to -2 and
    // added to the left's 0. Y did not change, so the left keeps its own 1.
    EXPECT_TRUE(PointNear(left.rc->GetOffsetPos(), Point3(-2.0f, 1.0f, 0.0f)));

    // An interactive figure-mode move with the partner selected: the host moves the partner itself.
    right.rc->pblock->SetValue(RigControl::rc_figure_mode, 0, 1);
    SetXFormPacket move(Point3(0.0f, 0.0f, 4.0f), Matrix3(), Matrix3());
    // The right goes from 0 to 4 along Z while the left stays at 0. If the controller passed this
    // edit on as well, the partner would get it twice: once from here and once from the host.
    right.rc->SetValue(0, &move, TRUE, CTRL_RELATIVE);
    EXPECT_TRUE(PointNear(right.rc->GetOffsetPos(), Point3(2.0f, 1.0f, 4.0f)));
    EXPECT_TRUE(PointNear(left.rc->GetOffsetPos(), Point3(-2.0f, 1.0f, 0.0f)));

    // With both mirror switches off nothing is propagated.
    rightMod->SetValue(5, 0, 0);
    right.rc->SetOffsetPos(Point3(0.0f, 0.0f, 0.0f));
    EXPECT_TRUE(PointNear(left.rc->GetOffsetPos(), Point3(-2.0f, 1.0f, 0.0f)));
}

// ---------------------------------------------------------------- the script interface
TEST_F(RigControlTest, ScriptInterfacePropertiesAndDispatch)
{
    auto* rc = new RigControl(FALSE);
    OrvaneSDK::KeepAliveRef keep(rc);
    // The interface lookup returns the base interface type, so the cast is needed to name the
    // function IDs. The ID passed in is what makes this cast valid.
    auto* fpi = static_cast<IRigControl*>(rc->GetInterface(IRIGCONTROL_INTERFACE_ID));
    ASSERT_NE(fpi, nullptr);
    FPInterfaceDesc* desc = fpi->GetDesc();
    EXPECT_EQ(desc->internal_name, L"interface");
    ASSERT_EQ(desc->props.size(), 5u);
    EXPECT_EQ(desc->props[1].internal_name, L"offset_rot");
    EXPECT_EQ(desc->props[1].getter_ID, 2);
    EXPECT_EQ(desc->props[1].setter_ID, 3);

    FPParams pos{FPValue(TYPE_POINT3, Point3(1.0f, 2.0f, 3.0f))};
    EXPECT_EQ(fpi->Invoke(IRigControl::kSetOffsetPos, 0, &pos), FPS_OK);
    FPValue result;
    EXPECT_EQ(fpi->Invoke(IRigControl::kGetOffsetPos, 0, result, nullptr), FPS_OK);
    EXPECT_TRUE(PointNear(result.GetPoint3(), Point3(1.0f, 2.0f, 3.0f)));

    FPParams scl{FPValue(TYPE_POINT3, Point3(2.0f, 3.0f, 4.0f))};
    // Each offset setter replaces one part of a single stored matrix, so the position set above
    // must still be there after the scale is written, and the scale after the rotation.
    fpi->Invoke(IRigControl::kSetOffsetScale, 0, &scl);
    EXPECT_TRUE(PointNear(rc->GetOffsetScale(), Point3(2.0f, 3.0f, 4.0f)));
    EXPECT_TRUE(PointNear(rc->GetOffsetPos(), Point3(1.0f, 2.0f, 3.0f)));

    const Quat q(AngAxis(Point3(0.0f, 1.0f, 0.0f), 0.8f));
    rc->SetOffsetRot(q);
    EXPECT_TRUE(rc->GetOffsetRot().Equals(q, 1e-4f) || rc->GetOffsetRot().Equals(-q, 1e-4f));
    // The tolerance is wider here, since the scale has been taken out of the matrix and put back
    // with a new rotation.
    EXPECT_TRUE(PointNear(rc->GetOffsetScale(), Point3(2.0f, 3.0f, 4.0f), 1e-3f));

    // An unknown function ID is reported through the status, whereas a setter called without its
    // parameters throws.
    EXPECT_EQ(fpi->Invoke(10, 0, result, nullptr), FPS_NO_SUCH_FUNCTION);
    EXPECT_THROW(fpi->Invoke(IRigControl::kSetFigureMode, 0, result, nullptr), FPParamsOutOfRange);

    // Without a block (made for loading): neutral answers.
    auto* bare = new RigControl(TRUE);
    OrvaneSDK::KeepAliveRef keepBare(bare);
    EXPECT_EQ(static_cast<IRigControl*>(bare)->Invoke(IRigControl::kGetOffsetScale, 0, result, nullptr), FPS_OK);
    // The scale without a block is zero, not one, so a caller must not multiply by it unchecked.
    // The matrix and rotation forms give identity instead.
    EXPECT_TRUE(PointNear(result.GetPoint3(), Point3(0.0f, 0.0f, 0.0f)));
    EXPECT_TRUE(bare->GetOffsetRot().IsIdentity());
    EXPECT_TRUE(bare->GetOffsetTM().IsIdentity());
    Matrix3 parent = TransMatrix(Point3(1.0f, 1.0f, 1.0f));
    // With no block the evaluation leaves the incoming parent matrix as it is.
    EXPECT_TRUE(MatrixNear(Evaluate(bare, parent), parent));
}

// ---------------------------------------------------------------- Copy, Clone, ChangeParents, Display
TEST_F(RigControlTest, ReplacingAControllerKeepsTheNodeAndItsLock)
{
    INode* node = MakePointNode(L"Box");
    Matrix3 tm = RotateXMatrix(0.5f);
    tm.SetTrans(Point3(3.0f, 4.0f, 5.0f));
    node->SetNodeTM(0, tm);
    Control* old = node->GetTMController();
    // The lock is put on the host's default controller, after the node is placed, to see whether
    // it passes to the replacement.
    GetLockedTrackInterface(old)->SetLocked(true);

    auto* rc = new RigControl(FALSE);
    node->SetTMController(rc);  // the host hands the old controller over
    EXPECT_TRUE(MatrixNear(node->GetNodeTM(0), tm));
    EXPECT_TRUE(rc->GetLocked());
}

TEST_F(RigControlTest, CloneCopiesOffsetAndTracksButNotTheLock)
{
    auto* rc = new RigControl(FALSE);
    OrvaneSDK::KeepAliveRef keep(rc);
    rc->SetOffsetTM(SomeOffset());
    SetPosition(rc, Point3(1.0f, 2.0f, 3.0f));
    rc->SetLocked(true);
    DefaultRemapDir remap;
    auto* copy = static_cast<RigControl*>(remap.CloneRef(rc));
    // References that cannot be settled while cloning is under way are completed here, so the copy
    // must not be used before this call.
    remap.Backpatch();
    OrvaneSDK::KeepAliveRef keepCopy(copy);
    // The block and the tracks must be copies of their own: if they were shared, an edit of the
    // clone would move the original.
    EXPECT_NE(copy->pblock, rc->pblock);
    EXPECT_NE(copy->position, rc->position);
    EXPECT_TRUE(MatrixNear(Evaluate(copy, Matrix3()), Evaluate(rc, Matrix3())));
    EXPECT_FALSE(copy->GetLocked());
}

TEST_F(RigControlTest, ChangeParentsKeepsTheWorldTransform)
{
    RigNode parent = MakeRigNode(L"Parent");
    // The parent is both moved and turned, so attaching without a correction would visibly
    // displace the child.
    parent.rc->SetOffsetTM(TransMatrix(Point3(0.0f, 5.0f, 0.0f)) * RotateZMatrix(0.7f));
    RigNode child = MakeRigNode(L"Child");
    child.rc->SetOffsetTM(TransMatrix(Point3(2.0f, 0.0f, 1.0f)));
    const Matrix3 before = child.node->GetNodeTM(0);
    // TRUE asks for the world transform to be kept, so the child's controller has to absorb the
    // inverse of the parent's matrix. The wider tolerance below allows for the rounding of that
    // inversion.
    ASSERT_TRUE(parent.node->AttachChild(child.node, TRUE));
    EXPECT_TRUE(MatrixNear(child.node->GetNodeTM(0), before, 1e-3f));
}

TEST_F(RigControlTest, FigureModeCaptionOnASelectedControl)
{
    RigNode r = MakeRigNode(L"Ctrl");
    ViewExp& vpt = ip->GetActiveViewExp();
    GraphicsWindow* gw = vpt.getGW();
    // Counts captions in everything recorded since the last clear. The recording is cleared only
    // once, so the counts add up over the Display calls: the first two must add none and the third
    // exactly one.
    auto textCount = [gw] {
        int n = 0;
        for (const GWPrimitive& p : gw->getRecording())
            if (p.text == L"FIGURE MODE ON")
                ++n;
        return n;
    };
    gw->clearRecording();
    EXPECT_EQ(r.rc->Display(0, r.node, &vpt, 0), 1);
    r.rc->pblock->SetValue(RigControl::rc_figure_mode, 0, 1);
    r.rc->Display(0, r.node, &vpt, 0);
    EXPECT_EQ(textCount(), 0);  // not selected

    ip->SelectNode(r.node);
    r.rc->Display(0, r.node, &vpt, 0);
    ASSERT_EQ(textCount(), 1);
    for (const GWPrimitive& p : gw->getRecording())
        if (p.text == L"FIGURE MODE ON") {
            ASSERT_TRUE(p.window);
            ASSERT_FALSE(p.screen.empty());
            // The caption is centred horizontally and 95 percent of the way along the window's
            // height, cut to whole pixels: a window of 800 by 600 would give (400, 570).
            EXPECT_EQ(static_cast<int>(p.screen[0].x), static_cast<int>(gw->getWinSizeX() * 0.5f));
            EXPECT_EQ(static_cast<int>(p.screen[0].y), static_cast<int>(gw->getWinSizeY() * 0.95f));
            EXPECT_TRUE(PointNear(p.color, Point3(1.0f, 1.0f, 0.0f)));
        }
    auto* bare = new RigControl(TRUE);
    OrvaneSDK::KeepAliveRef keep(bare);
    // Without a block there is no figure mode to read, and Display returns 0 where a complete
    // controller returns 1.
    EXPECT_EQ(bare->Display(0, r.node, &vpt, 0), 0);
}

// ---------------------------------------------------------------- registry, files, undo
TEST_F(RigControlTest, RegistryEntryCreatesTheController)
{
    // The lookup by index and the accessor must give the same descriptor, so a shift in the
    // registry's order fails here.
    ClassDesc* cd = Veltrik::GetClassDescByIndex(44);
    ASSERT_NE(cd, nullptr);
    EXPECT_EQ(cd, GetRigControlDesc());
    EXPECT_FALSE(Veltrik::IsPlaceholderDesc(cd));
    EXPECT_EQ(cd->IsPublic(), 1);
    EXPECT_EQ(std::wstring(cd->ClassName()), L"Rig Transform");
    EXPECT_EQ(std::wstring(cd->InternalName()), L"RigTransform");
    Animatable* a = ip->CreateInstance(CTRL_MATRIX3_CLASS_ID, RIGCONTROL_CLASS_ID);
    auto* rc = dynamic_cast<RigControl*>(a);
    ASSERT_NE(rc, nullptr);
    EXPECT_NE(rc->pblock, nullptr);
    // The instance was given to no node and no KeepAliveRef, so the test must delete it itself.
    rc->DeleteThis();
}

TEST_F(RigControlTest, SceneFileRoundTripKeepsOffsetsKeysOptionsAndLock)
{
    RigNode root = MakeRigNode(L"Root");
    RigNode hand = MakeRigNode(L"Hand", root.node);
    root.rc->SetOffsetTM(SomeOffset());
    hand.rc->SetOffsetTM(TransMatrix(Point3(0.0f, 3.0f, 0.0f)));
    // Straight scale and the independent offset are set against the values of a new controller.
    // Otherwise a loader that ignored the file would still pass.
    hand.rc->pblock->SetValue(RigControl::rc_straight_scale, 0, 1);
    hand.rc->pblock->SetValue(RigControl::rc_independent_offset, 0, 0);
    {
        OrvaneSDK::AnimateScope animate(true);
        SetPosition(hand.rc, Point3(1.0f, 0.0f, 0.0f), 160);
        SetPosition(hand.rc, Point3(0.0f, 2.0f, 0.0f), 320);
        Quat q = Quat(AngAxis(Point3(0.0f, 0.0f, 1.0f), 0.5f));
        // Root turns over time as well, so Hand's world matrix at the sampled times depends on
        // both controllers being restored.
        root.rc->rotation->SetValue(320, &q, TRUE, CTRL_ABSOLUTE);
    }
    // The lock goes on last, after the edits it would otherwise turn away.
    hand.rc->SetLocked(true);
    // The samples fall on the keys at 160 and 320, between keys, at the start and past the last
    // key, so the interpolation and the range ends are compared along with the key values.
    const TimeValue times[] = {0, 80, 160, 240, 320, 480};
    std::vector<Matrix3> before;
    for (TimeValue t : times)
        before.push_back(hand.node->GetNodeTM(t));

    std::vector<std::uint8_t> bytes;
    MSTR error;
    ASSERT_TRUE(ip->SaveSceneToBytes(bytes, &error)) << QString::fromStdWString(error).toStdString();
    // This ends the life of the nodes above, so from here on root and hand must not be used; the
    // loaded nodes are found by name.
    ip->ResetScene();
    ASSERT_TRUE(ip->LoadSceneFromBytes(bytes, &error)) << QString::fromStdWString(error).toStdString();

    INode* loaded = ip->GetINodeByName(L"Hand");
    ASSERT_NE(loaded, nullptr);
    RigControl* rc = FindRigControlOfNode(loaded);
    ASSERT_NE(rc, nullptr);
    EXPECT_TRUE(rc->GetLocked());
    EXPECT_EQ(rc->pblock->GetInt(RigControl::rc_straight_scale), 1);
    // Only Hand was locked, which shows that the lock is stored for each controller separately.
    EXPECT_FALSE(FindRigControlOfNode(ip->GetINodeByName(L"Root"))->GetLocked());
    for (size_t i = 0; i < std::size(times); ++i)
        EXPECT_TRUE(MatrixNear(loaded->GetNodeTM(times[i]), before[i])) << "t " << times[i];

    std::vector<std::uint8_t> again;
    ASSERT_TRUE(ip->SaveSceneToBytes(again, &error));
    // Saving the loaded scene must give the same bytes, so the writer's order and contents may not
    // depend on addresses or on how the scene came about.
    EXPECT_EQ(again, bytes);
}

TEST_F(RigControlTest, DamagedLockChunkIsRefused)
{
    MakeRigNode(L"Hand");
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(ip->SaveSceneToBytes(bytes));
    // A lock chunk without its byte: find (id 0x0000, length 1, byte 0) and shorten it. The file checksum then
    // no longer holds either, so the file is refused whichever check finds it first.
    bool changed = false;
    // Adding to i, not subtracting from size(), keeps the unsigned bound from wrapping when the
    // data is shorter than seven bytes.
    for (size_t i = 0; i + 7 <= bytes.size(); ++i)
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == 0 && bytes[i + 4] == 0 &&
            bytes[i + 5] == 0 && bytes[i + 6] == 0) {
            bytes[i + 2] = 0;
            changed = true;
            break;
        }
    // Stops here if the pattern was not found, because the load below would then be given an
    // undamaged file.
    ASSERT_TRUE(changed);
    ip->ResetScene();
    EXPECT_FALSE(ip->LoadSceneFromBytes(bytes));
}

TEST_F(RigControlTest, EditsUndoAndRedo)
{
    RigNode r = MakeRigNode(L"Ctrl");
    // Building the node may leave undo records; clearing them makes the three holds below the only
    // entries, undone in reverse order.
    theHold.ClearUndoBuffer();

    theHold.Begin();
    r.rc->SetOffsetTM(TransMatrix(Point3(0.0f, 0.0f, 9.0f)));
    theHold.Accept(L"Offset");
    EXPECT_EQ(theHold.UndoLabel(), L"Offset");

    ip->SetTime(160);
    theHold.Begin();
    {
        OrvaneSDK::AnimateScope animate(true);
        // The offset already supplies the 9 along Z, so only the 1 along X has to come from the
        // position track, where it is keyed because animate is on.
        r.node->SetNodeTM(160, TransMatrix(Point3(1.0f, 0.0f, 9.0f)));
    }
    theHold.Accept(L"Move");
    EXPECT_GT(r.rc->position->NumKeys(), 0);

    theHold.Begin();
    r.rc->SetFigureMode(TRUE);
    theHold.Accept(L"Figure");

    ip->Undo();
    EXPECT_FALSE(r.rc->GetFigureMode());
    ip->Undo();
    // Undoing the move must also remove the keys it made, not just reset their values. With the
    // track empty again, the node stands at the offset alone, (0, 0, 9).
    EXPECT_EQ(r.rc->position->NumKeys(), 0);
    EXPECT_TRUE(PointNear(r.node->GetNodeTM(160).GetTrans(), Point3(0.0f, 0.0f, 9.0f)));
    ip->Undo();
    EXPECT_TRUE(r.rc->GetOffsetTM().IsIdentity());

    // The first redo brings back the offset and the second the keyed move; the position is checked
    // before the third, as figure mode would hide the track again.
    ip->Redo();
    ip->Redo();
    EXPECT_TRUE(PointNear(r.node->GetNodeTM(160).GetTrans(), Point3(1.0f, 0.0f, 9.0f)));
    ip->Redo();
    EXPECT_TRUE(r.rc->GetFigureMode());
}

// The rig transform keeps what it reads of its block between evaluations: every change of the block shows at the next
// one, announced or not (a fresh read: the same value written again moves the block's stamp).
TEST_F(RigControlTest, BlockEditsBetweenEvaluationsShowAtTheNextOneEvenUnannounced)
{
    auto* rc = new RigControl(FALSE);
    OrvaneSDK::KeepAliveRef keep(rc);
    IParamBlock2* pb = rc->pblock;
    SetPosition(rc, Point3(1.0f, 2.0f, 3.0f));
    Quat q(AngAxis(Normalize(Point3(1.0f, 1.0f, 0.0f)), 0.8f));
    rc->rotation->SetValue(0, &q, TRUE, CTRL_ABSOLUTE);
    Matrix3 parent = RotateYMatrix(0.4f);
    parent.SetTrans(Point3(1.0f, 2.0f, 3.0f));
    // The parent's uneven scale, together with the turned and moved tracks, makes the straight
    // scale and independent offset options visible in the result. With plain values, some edits
    // below would change nothing.
    parent.PreScale(Point3(1.0f, 2.0f, 1.0f));
    // Gives the value to compare with: rewriting the option with its own value changes no setting
    // but makes the controller read the block again.
    auto fresh = [&] {
        pb->SetValue(RigControl::rc_straight_scale, 0, pb->GetInt(RigControl::rc_straight_scale));
        return Evaluate(rc, parent);
    };
    // With notifications off the controller is not told of the edit, so it has to notice the
    // changed block by itself at the next evaluation.
    auto quietly = [&](const std::function<void()>& f) {
        pb->EnableNotifications(FALSE);
        f();
        pb->EnableNotifications(TRUE);
    };
    struct Edit {
        const char* what;
        std::function<void()> run;
        bool changes = true;  // the edit changes the controller's value
    };
    const Edit edits[] = {
        {"the offset", [&] { quietly([&] { pb->SetValue(RigControl::rc_offset_tm, 0, SomeOffset()); }); }},
        {"dependent offset", [&] { quietly([&] { pb->SetValue(RigControl::rc_independent_offset, 0, 0); }); }},
        {"straight scale", [&] { quietly([&] { pb->SetValue(RigControl::rc_straight_scale, 0, 1); }); }},
        {"the offset undone",
         [&] {
             theHold.Begin();
             pb->SetValue(RigControl::rc_offset_tm, 0, RotateXMatrix(1.0f));
             theHold.Accept(L"offset");
             // Evaluating between the edit and the undo makes the controller take in the temporary
             // offset. If it then missed the undo, the comparison with the value before the edit
             // would fail.
             Evaluate(rc, parent);
             theHold.Undo();
         },
         false},
        {"figure mode", [&] { quietly([&] { pb->SetValue(RigControl::rc_figure_mode, 0, 1); }); }},
        // The independent offset's parts are taken with the block: they follow an offset changed meanwhile.
        {"figure mode off, independent again",
         [&] {
             quietly([&] {
                 pb->SetValue(RigControl::rc_figure_mode, 0, 0);
                 pb->SetValue(RigControl::rc_independent_offset, 0, 1);
             });
         }},
        {"a new offset redone",
         [&] {
             theHold.Begin();
             pb->SetValue(RigControl::rc_offset_tm, 0, RotateYMatrix(-0.6f) * TransMatrix(Point3(2.0f, 0.0f, 1.0f)));
             theHold.Accept(L"offset");
             Evaluate(rc, parent);
             theHold.Undo();
             // The evaluation after the undo makes the controller hold the old offset again, so
             // the redo that follows is a change it has to notice.
             Evaluate(rc, parent);
             theHold.Redo();
         }},
        {"straight scale off at another time",
         [&] {
             quietly([&] { pb->SetValue(RigControl::rc_straight_scale, 0, 0); });
             // The first reading after the edit happens at another time. Using up the change there
             // must not leave the old result standing for time 0.
             Evaluate(rc, parent, 160);
         }},
    };
    // The rows build on one another: the block is not reset between them, and figure mode, for
    // example, is switched off by the row after the one that switches it on. Moving a row may
    // therefore turn a real change into none.
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.what);
        const Matrix3 before = Evaluate(rc, parent);
        e.run();
        const Matrix3 after = Evaluate(rc, parent);
        EXPECT_EQ(!MatrixNear(after, before, 1e-4f), e.changes);
        // The tolerance is zero: the kept data must give the same numbers as a new read of the
        // block, not merely close ones. The after value is taken before fresh() touches the block,
        // so that call cannot hide a stale result.
        EXPECT_TRUE(MatrixNear(after, fresh(), 0.0f));
    }
}

}  // namespace
