// RotationXYZ as an IK joint: degrees of freedom, derivatives, steps, joint data and the joint parameters in files.
#include "euler_fixture.h"

#include "controllers/rotationxyz.h"

#include <orvane/euler.h>

#include <cmath>
#include <vector>

using namespace eulertest;

namespace {

class RotationXYZIK : public Fixture {
protected:
    RotationXYZ* NewRot(int order = 0)
    {
        auto* r = Make<RotationXYZ>(CTRL_ROTATION_CLASS_ID, ROTATIONXYZ_CLASS_ID);
        r->SetOrder(order);
        return r;
    }
};

class Collect : public IKEnumCallback {
public:
    void proc(Control*, int index) override { dofs.push_back(index); }
    std::vector<int> dofs;
};

// Records the derivatives a joint emits, per degree of freedom.
class Derivs : public IKDeriv {
public:
    explicit Derivs(std::vector<Point3> effectors) : effectors(std::move(effectors)) { dp.emplace_back(); dr.emplace_back(); }
    int NumEndEffectors() override { return static_cast<int>(effectors.size()); }
    Point3 EndEffectorPos(int i) override { return effectors[static_cast<size_t>(i)]; }
    void DP(Point3 d, int) override { dp.back().push_back(d); }
    void DR(Point3 d, int) override { dr.back().push_back(d); }
    void NextDOF() override
    {
        ++count;
        dp.emplace_back();
        dr.emplace_back();
    }
    std::vector<Point3> effectors;
    std::vector<std::vector<Point3>> dp, dr;
    int count = 0;
};

TEST_F(RotationXYZIK, StepsAreLimitedToFourDegrees)
{
    RotationXYZ* r = NewRot();
    struct Case {
        float delta, expected;
    };
    for (const Case& c : {Case{0.1f, 0.06981317f}, Case{-0.1f, -0.06981317f}, Case{0.01f, 0.01f}}) {
        const float before = F(r->GetYController(), 0);
        EXPECT_FLOAT_EQ(r->IncIKParam(0, 1, c.delta), c.expected);
        EXPECT_NEAR(F(r->GetYController(), 0) - before, c.expected, 1e-6f);
    }
    // A limited axis stops at its limit.
    InitJointData2 data;
    data.limit[0] = TRUE;
    data.min = Point3(-0.02f, 0, 0);
    data.max = Point3(0.02f, 0, 0);
    r->InitIKJoints2(nullptr, &data);
    EXPECT_NEAR(r->IncIKParam(0, 0, 0.05f), 0.02f, 1e-6f);
    EXPECT_NEAR(F(r->GetXController(), 0), 0.02f, 1e-6f);
    EXPECT_EQ(r->IncIKParam(0, 7, 0.05f), 0.05f);  // no such axis: nothing set
}

TEST_F(RotationXYZIK, InactiveAxesAreNoDegreesOfFreedomButStillTurn)
{
    RotationXYZ* r = NewRot(EULERTYPE_XYZ);
    SetF(r->GetXController(), 0, 0.3f);
    SetF(r->GetYController(), 0, 0.5f);
    SetF(r->GetZController(), 0, -0.2f);
    Collect all;
    r->EnumIKParams(all);
    EXPECT_EQ(all.dofs, (std::vector<int>{2, 1, 0}));

    InitJointData2 data;
    data.active[1] = FALSE;
    r->InitIKJoints2(nullptr, &data);
    Collect some;
    r->EnumIKParams(some);
    EXPECT_EQ(some.dofs, (std::vector<int>{2, 0}));

    Derivs d({Point3(1, 2, 3)});
    Matrix3 p = TransMatrix(Point3(5, 0, 0));
    const Matrix3 parent = p;
    ASSERT_TRUE(r->CompDerivs(0, p, d, POSITION_DERIV | ROTATION_DERIV));
    EXPECT_EQ(d.count, 2);
    // All three rotations were composed into the matrix handed on.
    EXPECT_TRUE(NearM(p, Rot(0, 0.3f) * Rot(1, 0.5f) * Rot(2, -0.2f) * parent));
    // The last rotation of the order turns about the parent's Z.
    EXPECT_TRUE(Near(d.dr[0][0], Point3(0, 0, 1)));
    EXPECT_TRUE(Near(d.dp[0][0], Point3(0, 0, 1) ^ (Point3(1, 2, 3) - Point3(5, 0, 0))));
}

// The derivative of each degree of freedom is how the end effector moves when its track changes: checked against
// a small change of the track, for orders whose tracks do not stand in their own positions.
TEST_F(RotationXYZIK, DerivativesFollowTheirTracksInEveryOrder)
{
    for (int order : {EULERTYPE_XYZ, EULERTYPE_XZY, EULERTYPE_ZXY, EULERTYPE_YZY}) {
        RotationXYZ* r = NewRot(order);
        SetF(r->GetXController(), 0, 0.4f);
        SetF(r->GetYController(), 0, -0.3f);
        SetF(r->GetZController(), 0, 0.7f);
        const Matrix3 parent = Rot(0, 0.2f) * TransMatrix(Point3(1, -2, 0.5f));
        const Point3 local(2, 1, -1);  // the end effector in the joint's frame
        auto effector = [&] { return local * (M(r, 0) * parent); };
        const Point3 at = effector();

        Derivs d({at});
        Matrix3 p = parent;
        r->CompDerivs(0, p, d, POSITION_DERIV);
        ASSERT_EQ(d.count, 3);
        Collect dofs;
        r->EnumIKParams(dofs);
        for (int i = 0; i < 3; ++i) {
            const int k = dofs.dofs[static_cast<size_t>(i)];
            Control* track = static_cast<Control*>(r->SubAnim(k));
            const float h = 1e-3f;
            SetF(track, 0, F(track, 0) + h);
            const Point3 moved = (effector() - at) / h;
            SetF(track, 0, F(track, 0) - h);
            EXPECT_TRUE(Near(d.dp[static_cast<size_t>(i)][0], moved, 5e-3f)) << "order " << order << " track " << k;
        }
    }
}

TEST_F(RotationXYZIK, JointDataAndPreferredAngles)
{
    RotationXYZ* r = NewRot();
    SetF(r->GetXController(), 0, 0.25f);
    SetF(r->GetZController(), 0, -0.5f);

    // Without joint parameters: the defaults and the current rotation as the preferred angles.
    InitJointData2 out;
    ASSERT_TRUE(r->GetIKJoints2(nullptr, &out));
    EXPECT_TRUE(out.active[0] && out.active[1] && out.active[2]);
    EXPECT_FALSE(out.limit[0]);
    EXPECT_TRUE(Near(out.preferredAngle, Point3(0.25f, 0.0f, -0.5f), 1e-5f));
    EXPECT_EQ(r->GetJointParams(), nullptr);

    // A flags word without the spring bit changes nothing.
    InitJointData2 ignored;
    ignored.flags = 2;
    r->InitIKJoints2(nullptr, &ignored);
    EXPECT_EQ(r->GetJointParams(), nullptr);

    InitJointData2 in;
    in.flags = JOINTDATA2_SPRING;
    in.active[2] = FALSE;
    in.limit[1] = TRUE;
    in.ease[0] = TRUE;
    in.min = Point3(-1, -2, -3);
    in.max = Point3(1, 2, 3);
    in.damping = Point3(0.1f, 0.2f, 0.3f);
    in.preferredAngle = Point3(0.5f, 0.6f, 0.7f);
    in.springOn[1] = TRUE;
    in.spring = Point3(0.01f, 0.02f, 0.03f);
    in.springTension = Point3(0.4f, 0.5f, 0.6f);
    r->InitIKJoints2(nullptr, &in);
    JointParamsEuler* jp = r->GetJointParams();
    ASSERT_NE(jp, nullptr);
    EXPECT_TRUE(jp->flags & JNT_PARAMS2);
    EXPECT_TRUE(jp->flags & JNT_PARAMS_EULER);

    InitJointData2 back;
    back.flags = JOINTDATA2_SPRING;
    r->GetIKJoints2(nullptr, &back);
    EXPECT_TRUE(Near(back.preferredAngle, Point3(0.5f, 0.6f, 0.7f)));
    EXPECT_FALSE(back.active[2]);
    EXPECT_TRUE(back.limit[1]);
    EXPECT_TRUE(back.ease[0]);
    EXPECT_TRUE(Near(back.min, in.min));
    EXPECT_TRUE(Near(back.damping, in.damping));
    EXPECT_TRUE(back.springOn[1]);
    EXPECT_FALSE(back.springOn[0]);
    EXPECT_TRUE(Near(back.springTension, in.springTension));
    InitJointData plain;
    r->GetIKJoints(nullptr, &plain);
    EXPECT_TRUE(Near(plain.max, in.max));
}

TEST_F(RotationXYZIK, JointParametersSurviveFilesAndPaste)
{
    RotationXYZ* r = NewRot(EULERTYPE_ZYX);
    InitJointData2 in;
    in.limit[2] = TRUE;
    in.min = Point3(-0.5f, -0.6f, -0.7f);
    in.max = Point3(0.5f, 0.6f, 0.7f);
    in.preferredAngle = Point3(0.1f, 0.2f, 0.3f);
    r->InitIKJoints2(nullptr, &in);

    const auto chunks = SaveChunks(r);
    const Chunk* joint = FindChunk(chunks, 0x1002);
    ASSERT_NE(joint, nullptr);
    ASSERT_FALSE(joint->children.empty());
    EXPECT_EQ(joint->children[0].id, 0x0090);
    EXPECT_EQ(joint->children[0].data.size(), 12u);
    EXPECT_EQ(joint->children[0].As<float>(8), 0.3f);

    RotationXYZ* loaded = Keep(new RotationXYZ(TRUE));
    ASSERT_EQ(LoadChunks(loaded, chunks), IO_OK);
    JointParamsEuler* jp = loaded->GetJointParams();
    ASSERT_NE(jp, nullptr);
    EXPECT_TRUE(jp->preferredAngleSet);
    EXPECT_EQ(jp->preferredAngle[1], 0.2f);
    EXPECT_TRUE(jp->IsLimited(2));
    EXPECT_EQ(jp->max[2], 0.7f);
    EXPECT_EQ(SaveChunks(loaded).size(), chunks.size());

    // Without preferred angles the host part comes first.
    RotationXYZ* plain = NewRot();
    plain->SetProperty(PROPID_JOINTPARAMS, new JointParamsEuler);
    const auto plainChunks = SaveChunks(plain);
    RotationXYZ* plainLoaded = Keep(new RotationXYZ(TRUE));
    ASSERT_EQ(LoadChunks(plainLoaded, plainChunks), IO_OK);
    ASSERT_NE(plainLoaded->GetJointParams(), nullptr);
    EXPECT_FALSE(plainLoaded->GetJointParams()->preferredAngleSet);

    // Joint parameters of another shape in a file are damaged data.
    auto bad = chunks;
    Chunk* header = FindChunk(bad, 0x1002)->Find(0x0100);
    ASSERT_NE(header, nullptr);
    header->data[4] = 1;  // one degree of freedom
    EXPECT_EQ(LoadChunks(Keep(new RotationXYZ(TRUE)), bad), IO_ERROR);

    // The host's IK copy and paste hand plain joint parameters around; the controller keeps its own kind.
    ASSERT_TRUE(r->CanCopyIKParams(1));
    IKClipObject* clip = r->CopyIKParams(1);
    ASSERT_NE(clip, nullptr);
    RotationXYZ* target = NewRot();
    ASSERT_TRUE(target->CanPasteIKParams(clip, 1));
    target->PasteIKParams(clip, 1);
    ASSERT_NE(target->GetJointParams(), nullptr);
    EXPECT_TRUE(target->GetJointParams()->IsLimited(2));
    target->SetLocked(true);
    EXPECT_FALSE(target->CanPasteIKParams(clip, 1));
    clip->DeleteThis();

    // Storing the stored object again keeps it.
    JointParamsEuler* mine = r->GetJointParams();
    r->SetProperty(PROPID_JOINTPARAMS, mine);
    EXPECT_EQ(r->GetJointParams(), mine);
    EXPECT_EQ(mine->max[2], 0.7f);
}

TEST_F(RotationXYZIK, ClearAndLockKeysGoToTheTracks)
{
    RotationXYZ* r = NewRot();
    KeyF(r->GetXController(), 10, 0.1f);
    KeyF(r->GetXController(), 20, 0.2f);
    KeyF(r->GetYController(), 10, 0.1f);
    // The X track loses the key at 10, and the key at 20 slides back into the deleted time.
    r->ClearIKParam(Interval(5, 15), 0);
    EXPECT_EQ(r->GetXController()->NumKeys(), 1);
    EXPECT_FLOAT_EQ(F(r->GetXController(), 10), 0.2f);
    EXPECT_EQ(r->GetYController()->NumKeys(), 1);
    r->ClearIKParam(Interval(5, 15), 9);
    EXPECT_TRUE(r->CreateLockKey(0, 1));
}

}  // namespace
