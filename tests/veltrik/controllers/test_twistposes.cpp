// Twist poses controllers: the pose blend, the twist measured in pose space, the rotation variant, the pose
// operations with undo, the script interface, scene files and the registry entries.
#include "control_value.h"
#include "controllers/twistposesrotation.h"
#include "maths.h"
#include "registry.h"

#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/node.h>
#include <orvane/object.h>
#include <orvane/stdobjects.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace Veltrik::TwistPoses;

namespace {

constexpr float kDeg = 0.017453292f;

class TwistPosesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ip = GetCOREInterface();
        ip->ResetScene();
        theHold.Reset();
        theHold.ClearUndoBuffer();
    }
    void TearDown() override
    {
        theHold.Reset();
        ip->ResetScene();
        OrvaneSDK::FlushDeferredDeletions();
    }

    INode* MakeNode(const MCHAR* name, const Matrix3& tm = Matrix3())
    {
        auto* obj = static_cast<Object*>(GetPointHelpDesc()->Create(FALSE));
        INode* node = ip->CreateObjectNode(obj);
        node->SetName(name);
        node->SetNodeTM(0, tm);
        return node;
    }

    // A float controller kept alive by an Euler track of a holder node (so that scene files reach it).
    TwistPosesFloat* MakeFloat(INode* target)
    {
        INode* holder = MakeNode(L"Holder");
        auto* c = new TwistPosesFloat(FALSE);
        Control* euler = holder->GetTMController()->GetRotationController();
        EXPECT_TRUE(euler->AssignController(c, 0));
        c->pblock->SetValue(tp_target_node, 0, target);
        return c;
    }

    // Adds a pose captured with the target at tm, with a twist.
    static void AddPoseAt(ITwistPoses* c, INode* target, const Matrix3& tm, float twist)
    {
        target->SetNodeTM(0, tm);
        ASSERT_TRUE(c->AddPose());
        IParamBlock2* pb = c->GetPoseBlock();
        pb->SetValue(tp_twists, 0, twist, pb->Count(tp_poses) - 1);
    }

    static float Value(Control* c, TimeValue t = 0) { return AbsValue<float>(c, t); }
    static Quat QValue(Control* c, TimeValue t = 0) { return AbsValue<Quat>(c, t); }

    static bool SameRotation(const Quat& a, const Quat& b, float tol = 1e-4f)
    {
        const float d = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
        return std::fabs(d - 1.0f) < tol;
    }

    Interface* ip = nullptr;
};

Matrix3 RotZ(float deg) { return RotateZMatrix(deg * kDeg); }
Matrix3 RotX(float deg) { return RotateXMatrix(deg * kDeg); }
Matrix3 RotY(float deg) { return RotateYMatrix(deg * kDeg); }

TEST_F(TwistPosesTest, RegistryEntriesCreateTheControllers)
{
    ClassDesc* f = Veltrik::RegistryDescGetter(54)();
    ClassDesc* r = Veltrik::RegistryDescGetter(55)();
    ASSERT_FALSE(Veltrik::IsPlaceholderDesc(f));
    ASSERT_FALSE(Veltrik::IsPlaceholderDesc(r));
    Animatable* a = f->Create(FALSE);
    Animatable* b = r->Create(FALSE);
    ASSERT_NE(dynamic_cast<TwistPosesFloat*>(a), nullptr);
    ASSERT_NE(dynamic_cast<TwistPosesRotation*>(b), nullptr);
    EXPECT_EQ(a->SuperClassID(), CTRL_FLOAT_CLASS_ID);
    EXPECT_EQ(b->SuperClassID(), CTRL_ROTATION_CLASS_ID);
    EXPECT_EQ(std::wstring(f->ClassName()), L"Twist Poses Float");
    EXPECT_EQ(std::wstring(r->ClassName()), L"Twist Poses Rotation");
    // Defaults: parent as reference, axis X, Local, no poses, weight 100 %.
    auto* c = static_cast<TwistPosesFloat*>(a);
    EXPECT_EQ(c->pblock->GetInt(tp_use_parent), 1);
    EXPECT_EQ(c->pblock->GetInt(tp_axis), 0);
    EXPECT_EQ(c->pblock->Count(tp_poses), 0);
    EXPECT_FLOAT_EQ(c->pblock->GetFloat(tp_weight), 1.0f);
    EXPECT_NE(a->GetInterface(ITWISTPOSESFLOAT_INTERFACE_ID), nullptr);
    EXPECT_NE(b->GetInterface(ITWISTPOSESROTATION_INTERFACE_ID), nullptr);
    EXPECT_NE(a->GetInterface(I_LOCKED), nullptr);
    a->DeleteThis();
    b->DeleteThis();
}

// Two poses 90 degrees apart, the target between them: weights 2/3 and 1/3 of the twists, plus the target's own
// twist about X measured from the blended frame.
TEST_F(TwistPosesTest, BlendsTheNearPosesAndMeasuresTheTwist)
{
    INode* target = MakeNode(L"Target");
    TwistPosesFloat* c = MakeFloat(target);
    AddPoseAt(c, target, RotZ(0), 0.0f);
    AddPoseAt(c, target, RotZ(90), 1.0f);

    target->SetNodeTM(0, RotZ(30));
    EXPECT_NEAR(Value(c), 1.0f / 3.0f, 1e-4f);

    // A twist of the target about its own X axis: the measure is atan2 of row Z of R * Inverse(frame).
    target->SetNodeTM(0, RotX(20) * RotZ(30));
    EXPECT_NEAR(Value(c), -20.0f * kDeg + 1.0f / 3.0f, 1e-4f);

    // Weight and offset; the relative method adds to what it is given.
    c->pblock->SetValue(tp_weight, 0, 0.5f);
    c->pblock->SetValue(tp_offset, 0, 0.25f);
    const float expected = (-20.0f * kDeg + 1.0f / 3.0f) * 0.5f + 0.25f;
    EXPECT_NEAR(Value(c), expected, 1e-4f);
    float v = 10.0f;
    Interval iv = FOREVER;
    c->GetValueLocalTime(0, &v, iv, CTRL_RELATIVE);
    EXPECT_NEAR(v, 10.0f + expected, 1e-4f);
    c->pblock->SetValue(tp_weight, 0, 0.0f);
    EXPECT_NEAR(Value(c), 0.25f, 1e-6f);
}

TEST_F(TwistPosesTest, FarPosesFallBackToTheClosestFirstOne)
{
    INode* target = MakeNode(L"Target");
    TwistPosesFloat* c = MakeFloat(target);
    // Both poses exactly 90 degrees away: no weight, the first of the equally close ones counts.
    AddPoseAt(c, target, RotZ(90), 0.5f);
    AddPoseAt(c, target, RotZ(-90), 0.7f);
    target->SetNodeTM(0, Matrix3());
    EXPECT_NEAR(Value(c), 0.5f, 1e-5f);

    // One pose only: it counts however far it is.
    c->DeletePose(0);
    EXPECT_NEAR(Value(c), 0.7f, 1e-5f);

    // The target exactly in its pose, others far: the stored twist alone.
    AddPoseAt(c, target, RotZ(180), 0.2f);
    target->SetNodeTM(0, RotZ(-90));
    EXPECT_NEAR(Value(c), 0.7f, 1e-5f);
}

TEST_F(TwistPosesTest, NoPoseOrNoTargetGivesAFiniteValue)
{
    auto* c = new TwistPosesFloat(FALSE);
    c->pblock->SetValue(tp_offset, 0, 0.3f);
    EXPECT_NEAR(Value(c), 0.3f, 1e-6f);
    // A pose whose up direction lies along the target's axis: no frame to measure in.
    INode* target = MakeNode(L"Target");
    c->pblock->SetValue(tp_target_node, 0, target);
    c->pblock->SetCount(tp_poses, 1);
    Matrix3 bad;
    bad.SetRow(2, Point3(1.0f, 0.0f, 0.0f));
    c->pblock->SetValue(tp_poses, 0, bad, 0);
    EXPECT_TRUE(std::isfinite(Value(c)));
    c->DeleteThis();
}

TEST_F(TwistPosesTest, RelativeTransformFollowsTheSpace)
{
    const Matrix3 parentTM = RotZ(40) * TransMatrix(Point3(5, 0, 0));
    const Matrix3 refTM = RotX(30);
    INode* parent = MakeNode(L"Parent", parentTM);
    INode* ref = MakeNode(L"Ref", refTM);
    INode* target = MakeNode(L"Target");
    parent->AttachChild(target, TRUE);
    const Matrix3 world = RotZ(70) * TransMatrix(Point3(1, 2, 3));
    target->SetNodeTM(0, world);
    auto* c = new TwistPosesFloat(FALSE);
    c->pblock->SetValue(tp_target_node, 0, target);
    c->pblock->SetValue(tp_local_reference_node, 0, ref);

    struct Case {
        int space, useParent;
        Matrix3 expected;
    } cases[] = {
        {0, 1, world * Inverse(parentTM)},
        {0, 0, world * Inverse(refTM)},
        {1, 1, world},
        {1, 0, world},
    };
    for (const Case& k : cases) {
        c->pblock->SetValue(tp_local_world, 0, k.space);
        c->pblock->SetValue(tp_use_parent, 0, k.useParent);
        Interval iv = FOREVER;
        const Matrix3 m = c->GetTargetTM(0, iv);
        for (int r = 0; r < 4; ++r)
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(m.GetRow(r)[i], k.expected.GetRow(r)[i], 1e-4f) << k.space << k.useParent;
    }
    // Local without parent or reference node: the world transform.
    c->pblock->SetValue(tp_local_world, 0, 0);
    c->pblock->SetValue(tp_local_reference_node, 0, static_cast<INode*>(nullptr));
    Interval iv = FOREVER;
    EXPECT_NEAR(c->GetTargetTM(0, iv).GetTrans().z, 3.0f, 1e-4f);
    c->DeleteThis();
}

TEST_F(TwistPosesTest, PoseOperationsAreUndoSteps)
{
    INode* target = MakeNode(L"Target");
    TwistPosesFloat* c = MakeFloat(target);
    IParamBlock2* pb = c->pblock;
    theHold.ClearUndoBuffer();

    target->SetNodeTM(0, RotZ(10));
    ASSERT_TRUE(c->AddPose());
    EXPECT_EQ(pb->Count(tp_poses), 1);
    EXPECT_EQ(pb->Count(tp_twists), 1);
    EXPECT_EQ(pb->GetInt(tp_selpose), 0);
    EXPECT_EQ(theHold.UndoLabel(), L"Parameter Change");
    target->SetNodeTM(0, RotZ(20));
    c->AddPose();
    target->SetNodeTM(0, RotZ(30));
    c->AddPose();
    EXPECT_EQ(pb->GetInt(tp_selpose), 2);

    // SetPose replaces one pose; undo brings the old one back.
    target->SetNodeTM(0, RotZ(50));
    const int entries = theHold.NumUndoEntries();
    ASSERT_TRUE(c->SetPose(0));
    EXPECT_NEAR(pb->GetMatrix3(tp_poses, 0, 0).GetRow(0).y, std::sin(50 * kDeg), 1e-5f);
    theHold.Undo();
    EXPECT_NEAR(pb->GetMatrix3(tp_poses, 0, 0).GetRow(0).y, std::sin(10 * kDeg), 1e-5f);
    EXPECT_EQ(theHold.NumUndoEntries(), entries);

    // A bad index changes nothing and makes no step.
    EXPECT_FALSE(c->SetPose(3));
    EXPECT_FALSE(c->SetPose(-1));
    EXPECT_FALSE(c->DeletePose(3));
    EXPECT_EQ(theHold.NumUndoEntries(), entries);

    // DeletePose(i) selects i - 1; a short twist table is brought to the poses' length first.
    pb->SetCount(tp_twists, 1);
    ASSERT_TRUE(c->DeletePose(2));
    EXPECT_EQ(pb->Count(tp_poses), 2);
    EXPECT_EQ(pb->Count(tp_twists), 2);
    EXPECT_EQ(pb->GetInt(tp_selpose), 1);
    theHold.Undo();
    EXPECT_EQ(pb->Count(tp_poses), 3);

    // Deleting down to nothing leaves selpose 0.
    c->DeletePose(2);
    c->DeletePose(1);
    c->DeletePose(0);
    EXPECT_EQ(pb->Count(tp_poses), 0);
    EXPECT_EQ(pb->Count(tp_twists), 0);
    EXPECT_EQ(pb->GetInt(tp_selpose), 0);
}

TEST_F(TwistPosesTest, SelectingAPoseTurnsTheTargetOntoIt)
{
    INode* parent = MakeNode(L"Parent", RotX(30) * TransMatrix(Point3(0, 0, 4)));
    INode* target = MakeNode(L"Target");
    parent->AttachChild(target, TRUE);
    TwistPosesFloat* c = MakeFloat(target);
    IParamBlock2* pb = c->pblock;
    const Point3 pos(2, 3, 4);
    AddPoseAt(c, target, RotZ(20) * TransMatrix(pos), 0.0f);
    AddPoseAt(c, target, RotZ(80) * TransMatrix(pos), 0.0f);
    AddPoseAt(c, target, RotX(45) * TransMatrix(pos), 0.0f);
    target->SetNodeTM(0, RotZ(-60) * TransMatrix(pos));
    theHold.ClearUndoBuffer();

    ASSERT_TRUE(c->SelectPose(1));
    EXPECT_EQ(pb->GetInt(tp_selpose), 1);
    const Matrix3 now = target->GetNodeTM(0);
    EXPECT_NEAR(now.GetRow(0).y, std::sin(80 * kDeg), 1e-4f);
    EXPECT_NEAR(Length(now.GetTrans() - pos), 0.0f, 1e-3f);  // the position stays
    ASSERT_TRUE(c->NextPose());
    EXPECT_EQ(pb->GetInt(tp_selpose), 2);
    EXPECT_TRUE(c->NextPose());  // already the last: stays on it
    EXPECT_EQ(pb->GetInt(tp_selpose), 2);
    ASSERT_TRUE(c->PrevPose());
    ASSERT_TRUE(c->PrevPose());
    EXPECT_EQ(pb->GetInt(tp_selpose), 0);
    EXPECT_NEAR(target->GetNodeTM(0).GetRow(0).y, std::sin(20 * kDeg), 1e-4f);
    // Each selection one step; undo turns the target back too.
    theHold.Undo();
    EXPECT_EQ(pb->GetInt(tp_selpose), 1);
    EXPECT_NEAR(target->GetNodeTM(0).GetRow(0).y, std::sin(80 * kDeg), 1e-4f);

    // An empty table: Next and Previous do nothing, the target keeps its rotation.
    c->DeletePose(2);
    c->DeletePose(1);
    c->DeletePose(0);
    target->SetNodeTM(0, RotZ(33));
    EXPECT_FALSE(c->NextPose());
    EXPECT_FALSE(c->PrevPose());
    EXPECT_FALSE(c->SelectPose(0));
    EXPECT_NEAR(target->GetNodeTM(0).GetRow(0).y, std::sin(33 * kDeg), 1e-4f);
    EXPECT_EQ(pb->GetInt(tp_selpose), 0);
}

TEST_F(TwistPosesTest, ScriptInterfaceAnswersFalseForABadIndexWithoutAnError)
{
    INode* target = MakeNode(L"Target");
    TwistPosesFloat* c = MakeFloat(target);
    auto* fp = static_cast<FPInterface*>(c->GetInterface(ITWISTPOSESFLOAT_INTERFACE_ID));
    FPValue result;
    FPParams none;
    EXPECT_EQ(fp->Invoke(ITwistPoses::kAddPose, 0, result, &none), FPS_OK);
    EXPECT_TRUE(result.GetInt());
    const Matrix3 kept = c->pblock->GetMatrix3(tp_poses, 0, 0);
    target->SetNodeTM(0, RotZ(40));
    const int entries = theHold.NumUndoEntries();
    for (int index : {5, 1, -1}) {
        SCOPED_TRACE(index);
        FPParams bad;
        bad.params.Append(FPValue(TYPE_INDEX, index));
        for (FunctionID fn : {ITwistPoses::kSetPose, ITwistPoses::kDeletePose}) {
            result.Load(TYPE_bool, true);
            EXPECT_EQ(fp->Invoke(fn, 0, result, &bad), FPS_OK);
            EXPECT_FALSE(result.GetInt());
        }
    }
    EXPECT_EQ(theHold.NumUndoEntries(), entries);
    EXPECT_EQ(c->pblock->Count(tp_poses), 1);
    EXPECT_EQ(c->pblock->GetMatrix3(tp_poses, 0, 0), kept);
    FPParams first;
    first.params.Append(FPValue(TYPE_INDEX, 0));
    EXPECT_EQ(fp->Invoke(ITwistPoses::kDeletePose, 0, result, &first), FPS_OK);
    EXPECT_EQ(c->pblock->Count(tp_poses), 0);
    EXPECT_EQ(fp->Invoke(7, 0, result, &none), FPS_NO_SUCH_FUNCTION);
}

TEST_F(TwistPosesTest, ValidatorRefusesANodeThatDependsOnTheController)
{
    INode* target = MakeNode(L"Target");
    TwistPosesFloat* c = MakeFloat(target);
    INode* holder = ip->GetINodeByName(L"Holder");
    ASSERT_NE(holder, nullptr);
    PB2Value v;
    v.r = holder;
    EXPECT_FALSE(c->pblock->SetValueChecked(tp_target_node, 0, v));
    EXPECT_EQ(c->pblock->GetINode(tp_target_node), target);
    v.r = MakeNode(L"Other");
    EXPECT_TRUE(c->pblock->SetValueChecked(tp_local_reference_node, 0, v));
}

TEST_F(TwistPosesTest, RotationVariant)
{
    INode* target = MakeNode(L"Target");
    auto* c = new TwistPosesRotation(FALSE);
    INode* holder = MakeNode(L"Holder");
    ASSERT_TRUE(holder->GetTMController()->SetRotationController(c));
    c->pblock->SetValue(tp_target_node, 0, target);

    // No pose: the target's own rotation turned by offset; weight plays no part.
    const Matrix3 R = RotX(25) * RotZ(30);
    target->SetNodeTM(0, R);
    const Quat own = OrthoMatrixToQuat(R);
    EXPECT_TRUE(SameRotation(QValue(c), own));
    c->pblock->SetValue(tp_offset, 0, 0.4f);
    c->pblock->SetValue(tp_weight, 0, 0.3f);
    EXPECT_TRUE(SameRotation(QValue(c), QuatRotationX(0.4f) * own));
    c->pblock->SetValue(tp_offset, 0, 0.0f);
    c->pblock->SetValue(tp_weight, 0, 1.0f);

    // In its only pose with twist 0: its own rotation; with a twist t the X rotation of t ahead of it.
    AddPoseAt(c, target, R, 0.0f);
    EXPECT_TRUE(SameRotation(QValue(c), own));
    c->pblock->SetValue(tp_twists, 0, 0.5f, 0);
    EXPECT_TRUE(SameRotation(QValue(c), QuatRotationX(0.5f) * own));
    // Weight 0: the own rotation again.
    c->pblock->SetValue(tp_weight, 0, 0.0f);
    EXPECT_TRUE(SameRotation(QValue(c), own));
    c->pblock->SetValue(tp_weight, 0, 1.0f);

    // The twist of the target is taken out: a target twisted about X from the pose answers the pose's rotation.
    target->SetNodeTM(0, RotX(40) * R);
    EXPECT_TRUE(SameRotation(QValue(c), QuatRotationX(0.5f) * own));

    // Relative: the rotation of the incoming matrix is replaced, its translation and scale stay.
    Matrix3 m = ScaleMatrix(Point3(2, 2, 2)) * RotZ(77) * TransMatrix(Point3(1, 2, 3));
    Interval iv = FOREVER;
    c->GetValue(0, &m, iv, CTRL_RELATIVE);
    EXPECT_NEAR(Length(m.GetTrans() - Point3(1, 2, 3)), 0.0f, 1e-5f);
    EXPECT_NEAR(Length(m.GetRow(0)), 2.0f, 1e-4f);
    EXPECT_TRUE(SameRotation(OrthoMatrixToQuat(m), QuatRotationX(0.5f) * own));

    // SetValue changes nothing.
    Quat q = QuatRotationZ(1.0f);
    c->SetValue(0, &q, TRUE, CTRL_ABSOLUTE);
    EXPECT_EQ(c->pblock->Count(tp_poses), 1);
    EXPECT_TRUE(SameRotation(QValue(c), QuatRotationX(0.5f) * own));
}

TEST_F(TwistPosesTest, SceneFilesKeepPosesTwistsAndTheLock)
{
    INode* target = MakeNode(L"Target");
    TwistPosesFloat* c = MakeFloat(target);
    AddPoseAt(c, target, RotZ(0), 0.1f);
    AddPoseAt(c, target, RotZ(90), 0.9f);
    c->SetLocked(true);
    auto* r = new TwistPosesRotation(FALSE);
    INode* holder2 = MakeNode(L"Holder2");
    ASSERT_TRUE(holder2->GetTMController()->SetRotationController(r));
    r->pblock->SetValue(tp_target_node, 0, target);
    r->pblock->SetValue(tp_axis, 0, 2);
    AddPoseAt(r, target, RotX(10), 0.3f);
    target->SetNodeTM(0, RotZ(30));
    const float before = Value(c);
    const Quat qBefore = QValue(r);

    std::vector<std::uint8_t> first, second;
    MSTR error;
    ASSERT_TRUE(ip->SaveSceneToBytes(first, &error));
    ASSERT_TRUE(ip->LoadSceneFromBytes(first, &error));
    ASSERT_TRUE(ip->SaveSceneToBytes(second, &error));
    EXPECT_EQ(first, second);

    INode* holder = ip->GetINodeByName(L"Holder");
    holder2 = ip->GetINodeByName(L"Holder2");
    ASSERT_TRUE(holder && holder2);
    auto* c2 = dynamic_cast<TwistPosesFloat*>(holder->GetTMController()->GetRotationController()->GetXController());
    auto* r2 = dynamic_cast<TwistPosesRotation*>(holder2->GetTMController()->GetRotationController());
    ASSERT_TRUE(c2 && r2);
    EXPECT_TRUE(c2->GetLocked());
    EXPECT_FALSE(r2->GetLocked());
    EXPECT_EQ(c2->pblock->Count(tp_poses), 2);
    EXPECT_NEAR(c2->pblock->GetFloat(tp_twists, 0, 1), 0.9f, 1e-6f);
    EXPECT_NEAR(Value(c2), before, 1e-5f);
    EXPECT_TRUE(SameRotation(QValue(r2), qBefore));
    // A locked track opens no dialog and is not replaceable; evaluation and pose operations still work.
    EXPECT_EQ(c2->TrackParamsType(), kTrackParamsNone);
    EXPECT_FALSE(c2->IsReplaceable());
    EXPECT_TRUE(c2->AddPose());
}

// The float controller's value and the rotation controller's rotation computed afresh from the block: the
// evaluation through the block's typed reads, with nothing kept from one call to the next.
float FreshFloat(IParamBlock2* pb, TimeValue t, Interval& valid)
{
    int axis = pb->GetInt(tp_axis, t);
    if (axis < 0 || axis > 2)
        axis = 0;
    const Matrix3 R = GetTargetTM(pb, t, valid);
    const PoseBlend blend = BlendPoses(pb, R, axis);
    Matrix3 frame;
    const float theta = BuildPoseFrame(R, blend.up, axis, frame) ? MeasureTwist(R, frame, axis) : 0.0f;
    float offset = 0.0f, weight = 1.0f;
    pb->GetValue(tp_offset, t, offset, valid);
    pb->GetValue(tp_weight, t, weight, valid);
    return (theta + blend.twist) * weight + offset;
}

Quat FreshRotation(IParamBlock2* pb, TimeValue t, Interval& valid)
{
    int axis = pb->GetInt(tp_axis, t);
    if (axis < 0 || axis > 2)
        axis = 0;
    const Matrix3 R = GetTargetTM(pb, t, valid);
    const Quat own = OrthoMatrixToQuat(R);
    Quat q = own;
    if (pb->Count(tp_poses) > 0) {
        const PoseBlend blend = BlendPoses(pb, R, axis);
        Matrix3 frame;
        if (BuildPoseFrame(R, blend.up, axis, frame))
            q = Quat(frame);
        q = AxisRotation(axis, blend.twist) * q;
        float weight = 1.0f;
        pb->GetValue(tp_weight, t, weight, valid);
        q = SlerpClosest(own, q, weight);
    }
    float offset = 0.0f;
    pb->GetValue(tp_offset, t, offset, valid);
    return AxisRotation(axis, offset) * q;
}

// What an evaluation keeps of the block (the nodes, switches, poses and twists) answers what the block answers
// after every kind of change: each step is followed by reads at two times, twice each (the second read of a time
// finds everything kept), compared exactly, validity included, with the value computed afresh from the block.
TEST_F(TwistPosesTest, KeptReadsEqualFreshReadsAfterEveryChange)
{
    INode* parent = MakeNode(L"Parent", RotX(15));
    INode* target = MakeNode(L"Target");
    parent->AttachChild(target, 0);
    INode* reference = MakeNode(L"Reference", RotZ(-25));
    TwistPosesFloat* f = MakeFloat(target);
    auto* r = new TwistPosesRotation(FALSE);
    INode* holder2 = MakeNode(L"Holder2");
    ASSERT_TRUE(holder2->GetTMController()->SetRotationController(r));
    r->pblock->SetValue(tp_target_node, 0, target);
    AddPoseAt(f, target, RotZ(0), 0.2f);
    AddPoseAt(f, target, RotZ(80), 0.7f);
    AddPoseAt(r, target, RotY(40), 0.4f);
    const int tpf = GetTicksPerFrame();
    target->SetNodeTM(0, RotX(20) * RotZ(30));
    {
        // The target animated, so that the two read times differ.
        AnimateOn();
        target->SetNodeTM(10 * tpf, RotX(-35) * RotZ(60));
        AnimateOff();
    }
    const TimeValue times[] = {3 * tpf, 7 * tpf};

    auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        for (TimeValue t : times)
            for (int pass = 0; pass < 2; ++pass) {
                Interval kept = FOREVER, fresh = FOREVER;
                const float v = f->Evaluate(t, kept);
                const float w = FreshFloat(f->pblock, t, fresh);
                EXPECT_EQ(std::memcmp(&v, &w, sizeof v), 0) << v << " against " << w << " at " << t;
                EXPECT_EQ(kept, fresh);
                Interval keptQ = FOREVER, freshQ = FOREVER;
                const Quat q = r->Evaluate(t, keptQ);
                const Quat p = FreshRotation(r->pblock, t, freshQ);
                EXPECT_TRUE(q.x == p.x && q.y == p.y && q.z == p.z && q.w == p.w) << "rotation at " << t;
                EXPECT_EQ(keptQ, freshQ);
            }
    };
    auto both = [&](auto&& change) {
        change(f->pblock);
        change(r->pblock);
    };
    check("start");

    theHold.Begin();
    AddPoseAt(f, target, RotY(-50), -0.3f);
    theHold.Accept(L"pose");
    check("a pose added");
    target->SetNodeTM(0, RotZ(45));
    ASSERT_TRUE(f->SetPose(0));
    check("a pose replaced");
    f->pblock->SetValue(tp_twists, 0, 1.25f, 1);
    check("a twist set");
    f->pblock->SetCount(tp_twists, 1);
    check("fewer twists than poses");
    theHold.Begin();
    ASSERT_TRUE(f->DeletePose(1));
    theHold.Accept(L"delete");
    check("a pose deleted");
    theHold.Undo();
    check("the deletion undone");
    theHold.Redo();
    check("the deletion redone");
    both([](IParamBlock2* pb) { pb->SetValue(tp_axis, 0, 2); });
    check("the axis");
    both([](IParamBlock2* pb) { pb->SetValue(tp_use_parent, 0, FALSE); });
    check("no parent, no reference node");
    both([&](IParamBlock2* pb) { pb->SetValue(tp_local_reference_node, 0, reference); });
    check("a reference node");
    both([](IParamBlock2* pb) { pb->SetValue(tp_local_world, 0, 1); });
    check("world");
    both([](IParamBlock2* pb) { pb->SetValue(tp_local_world, 0, 0); });
    check("local again");
    both([](IParamBlock2* pb) {
        pb->SetValue(tp_offset, 0, 0.3f);
        pb->SetValue(tp_weight, 0, 0.6f);
    });
    check("offset and weight");
    both([&](IParamBlock2* pb) {
        pb->SetControllerByID(tp_weight, 0, NewDefaultFloatController());
        AnimateOn();
        pb->SetValue(tp_weight, 0, 0.2f);
        pb->SetValue(tp_weight, 10 * tpf, 0.9f);
        AnimateOff();
    });
    check("a keyed weight");
    both([&](IParamBlock2* pb) {
        Control* c = pb->GetControllerByID(tp_weight);
        ASSERT_NE(c, nullptr);
        float key = 0.5f;
        AnimateOn();
        c->SetValue(5 * tpf, &key);
        AnimateOff();
    });
    check("a key added to the weight's controller (the block unchanged)");
    theHold.Begin();
    ip->DeleteNode(reference);
    theHold.Accept(L"delete node");
    check("the reference node deleted");
    theHold.Undo();
    check("its deletion undone");
    INode* other = MakeNode(L"Other", RotY(70) * RotX(10));
    both([&](IParamBlock2* pb) { pb->SetValue(tp_target_node, 0, other); });
    check("another target");
    theHold.Begin();
    ip->DeleteNode(other);
    theHold.Accept(L"delete target");
    check("the target deleted");
}

TEST_F(TwistPosesTest, CloneCopiesTheBlock)
{
    INode* target = MakeNode(L"Target");
    TwistPosesFloat* c = MakeFloat(target);
    AddPoseAt(c, target, RotZ(0), 0.4f);
    DefaultRemapDir remap;
    auto* copy = dynamic_cast<TwistPosesFloat*>(remap.CloneRef(c));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->pblock, c->pblock);
    EXPECT_EQ(copy->pblock->Count(tp_poses), 1);
    EXPECT_EQ(copy->dlg, nullptr);
    EXPECT_NEAR(Value(copy), Value(c), 1e-6f);
    copy->DeleteThis();
}

}  // namespace
