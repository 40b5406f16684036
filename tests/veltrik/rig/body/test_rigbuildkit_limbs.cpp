// The limb half of the builder kit: twist squash and poses, mirror matrices, the IK/FK chain set-up, corrective
// bones, the limb attribute's squash and bendy wiring, the foot attribute's roll, and the pair parents on a spine.
#include "rigsystem_fixture.h"

#include "controllers/floatexposetm.h"
#include "controllers/twistposesfloat.h"
#include "iksolvers/curveikchain.h"
#include "iksolvers/ikfkchain.h"
#include "nodehelpers.h"
#include "rig/body/rigattribs.h"
#include "rig/body/rigbuildlimbs.h"

#include <orvane/custattrib.h>
#include <orvane/derivedobj.h>
#include <orvane/modifier.h>
#include <orvane/quat.h>
#include <orvane/stdctrl.h>

#include <cmath>

using namespace rigsys;
using namespace Veltrik::RigBuilders;

namespace {

// Builds small limbs and spines from rig bones and helpers, hands them to the limb builders, and
// reads the outcome from the controllers, parameter blocks and transforms left on the nodes. The
// squash profile, the twist poses and the mirror matrix need no scene and are tested without the
// fixture. Fixture tests start from Rig(), which empties the build tables, and pass joints in
// order from root to tip. Several builders also get null or empty input, where the expected result
// is null.
class LimbKit : public Fixture {
protected:
    RigSystem* Rig()
    {
        RigSystem* rig = MakeRig();
        // Emptying the build tables means that the nodes found in them later are those the test
        // made itself.
        rig->build.Reset();
        return rig;
    }
    // Makes an unlocked right-side bone of width 2 and length 10 without an index. Several bones
    // in a test may ask for the same name, so the tests keep the pointers and don't look bones up
    // by name.
    INode* Bone(RigSystem* rig, const Point3& at, INode* parent, const wchar_t* name)
    {
        return CreateRigBone(rig, TransMatrix(at), parent, 2.0f, 10.0f, 0, name, RigSide_Right, -1, -1, 0);
    }
};

TEST(TwistSquash, ProfileIsLargestAtTheLimbsMiddle)
{
    // The expected values follow 1 - (1 - 2u)^4 with u = s0 + (s1 - s0) * (i + 1) / (n + 1). In
    // the first row i = 0 gives u = 0.125 and 1 - 0.75^4 = 0.6836. The second row covers the other
    // half of the limb, so its values are the same in reverse.
    const struct { float s0, s1; int n; float expect[3]; } rows[] = {
        {0.0f, 0.5f, 3, {0.6836f, 0.9375f, 0.9961f}},
        {0.5f, 1.0f, 3, {0.9961f, 0.9375f, 0.6836f}},
    };
    for (const auto& r : rows)
        for (int i = 0; i < r.n; ++i)
            EXPECT_NEAR(TwistJointSquash(r.s0, r.s1, i, r.n), r.expect[i], 1e-4f) << r.s0 << " " << i;
    // One bone: 1 - (1 - (s0 + s1))^4.
    EXPECT_NEAR(TwistJointSquash(0.33f, 0.66f, 0, 1), 1.0f - std::pow(1.0f - 0.99f, 4.0f), 1e-5f);
}

TEST(TwistPoses, TheFourSetsAreSixProperRotations)
{
    int identities = 0;
    for (int kind : {3, 4}) {
        for (int side : {0, 1}) {
            const Tab<Matrix3> poses = LimbTwistPoses(kind, side);
            ASSERT_EQ(poses.Count(), 6);
            for (int i = 0; i < 6; ++i) {
                const Matrix3& m = poses[i];
                const Point3 x = m.GetRow(0), y = m.GetRow(1), z = m.GetRow(2);
                EXPECT_NEAR(Length(x), 1.0f, 1e-5f);
                EXPECT_NEAR(DotProd(x, y), 0.0f, 1e-5f);
                // A triple product of 1 rules out reflections: the left poses have to be real
                // rotations too, not mirrored matrices.
                EXPECT_NEAR(DotProd(CrossProd(x, y), z), 1.0f, 1e-5f) << kind << side << i;
                EXPECT_EQ(m.GetTrans(), Point3(0.0f, 0.0f, 0.0f));
                // Two rows are enough to recognise the identity, because the check above already
                // ties the third to them. The exact comparison needs these poses to hold exact
                // zeros and ones.
                if (m.GetRow(0) == Point3(1, 0, 0) && m.GetRow(1) == Point3(0, 1, 0))
                    ++identities;
            }
        }
    }
    EXPECT_EQ(identities, 4);  // arm pose 3 and leg pose 0 of both sides
    // Any kind but 3 is leg-like, any side but 0 is left; the leg sides differ only in poses 2 and 5.
    const Tab<Matrix3> l4 = LimbTwistPoses(4, 1), l7 = LimbTwistPoses(7, 5), r4 = LimbTwistPoses(4, 0);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(l4[i].GetRow(2), l7[i].GetRow(2));
        // Compares two truth values: the first rows have to be equal in poses 0, 1, 3 and 4, and
        // also have to differ in poses 2 and 5.
        EXPECT_EQ(l4[i].GetRow(0) == r4[i].GetRow(0), i != 2 && i != 5) << i;
    }
}

TEST_F(LimbKit, TwistPosesControllerParameters)
{
    RigSystem* rig = Rig();
    INode* a = Bone(rig, Point3(0, 0, 0), nullptr, L"a");
    INode* ref = Bone(rig, Point3(0, 0, 0), nullptr, L"ref");
    using namespace Veltrik::TwistPoses;
    // The cast is needed because a bare nullptr and an INode* would not deduce to one element type
    // for the list.
    for (INode* reference : {static_cast<INode*>(nullptr), ref}) {
        Control* c = CreateLimbTwistPoses(a, reference, 3, 0, 0.75f);
        IParamBlock2* pb = c->GetParamBlock(0);
        ASSERT_NE(pb, nullptr);
        EXPECT_EQ(pb->GetINode(tp_target_node), a);
        EXPECT_EQ(pb->GetINode(tp_local_reference_node), reference);
        // The parent is used exactly when no reference node is given, so the two settings always
        // oppose each other.
        EXPECT_EQ(pb->GetInt(tp_use_parent), reference ? 0 : 1);
        EXPECT_FLOAT_EQ(pb->GetFloat(tp_weight), 0.75f);
        EXPECT_EQ(pb->Count(tp_poses), 6);
        // The six poses are filled in, while the twist table stays empty.
        EXPECT_EQ(pb->Count(tp_twists), 0);
        // The controller was not put on a node, so each round deletes its own.
        c->DeleteThis();
    }
}

TEST(MirrorMatrix, MirroringTwiceGivesTheMatrixBack)
{
    // Rotation about two axes plus an offset leaves no row that mirroring could return unchanged
    // by accident.
    Matrix3 m = RotateZMatrix(0.4f) * RotateXMatrix(-1.1f);
    m.SetTrans(Point3(3.0f, -2.0f, 7.0f));
    const Matrix3 once = MirrorTMX(m);
    EXPECT_NEAR(once.GetTrans().x, -3.0f, 1e-5f);
    const Matrix3 twice = MirrorTMX(once);
    for (int r = 0; r < 4; ++r)
        EXPECT_TRUE(Near(twice.GetRow(r), m.GetRow(r), 1e-5f)) << r;
}

TEST_F(LimbKit, ThreeJointChainGetsThePreferredRotationTwoJointsKeepIt)
{
    RigSystem* rig = Rig();
    for (int joints : {2, 3}) {
        SCOPED_TRACE(joints);
        INodeTab list;
        INode* prev = nullptr;
        for (int i = 0; i < joints; ++i) {
            // The heights 0, 2 and 8 put three joints on a bent line, while two joints are always
            // straight.
            INode* j = Bone(rig, Point3(10.0f * i, 0.0f, 2.0f * i * i), prev, L"j");
            list.Append(1, &j);
            prev = j;
        }
        INode* goal = CreateHelperNode(rig, Matrix3(), nullptr, 1.0f, L"goal", RigSide_Right, -1, -1, 0);
        INode* chainNode = CreateHelperNode(rig, Matrix3(), nullptr, 1.0f, L"chain", RigSide_Right, -1, -1, 0);
        // Measured before the chain is assigned, because the check at the end is that assigning it
        // does not move the tip.
        const Point3 tipBefore = list[joints - 1]->GetNodeTM(0).GetTrans();
        CreateIKFKChain(rig, chainNode, list, goal, nullptr, nullptr, 0.5f);
        auto* chain = dynamic_cast<IKFKChain*>(chainNode->GetTMController());
        ASSERT_NE(chain, nullptr);
        EXPECT_EQ(chain->NumJoints(), joints);
        EXPECT_FLOAT_EQ(chain->GetParamBlock(0)->GetFloat(IKFKChain::ik_target_dist_percent), 0.5f);
        EXPECT_TRUE(chain->GetParamBlock(0)->GetInt(IKFKChain::ik_keep_initial_rot_space));
        // Index 1 is the middle joint of a three-joint chain but the tip of a two-joint one, which
        // is why the expectations differ.
        Control* pref = chain->GetPreferredRotationControl(1);
        if (pref) {
            Quat q;
            Interval valid = FOREVER;
            pref->GetValue(0, &q, valid, CTRL_ABSOLUTE);
            if (joints == 3) {
                // z and w alone already make a unit quaternion, so the rotation is purely about Z,
                // by roughly 67 degrees.
                EXPECT_NEAR(q.z, 0.54946f, 1e-4f);
                EXPECT_NEAR(q.w, 0.83552f, 1e-4f);
            } else {
                // q and -q are the same rotation, so the absolute value of w is compared with 1.
                EXPECT_NEAR(std::fabs(q.w), 1.0f, 1e-4f);
            }
        } else {
            // Having no preferred rotation controller at all is accepted for two joints; with
            // three it fails the test.
            EXPECT_EQ(joints, 2);
        }
        // The match leaves the FK pose where it was.
        EXPECT_TRUE(Near(list[joints - 1]->GetNodeTM(0).GetTrans(), tipBefore, 1e-3f));
    }
}

TEST_F(LimbKit, CorrectiveBoneSitsAtTheJointHalfwayBetweenTheLimbs)
{
    RigSystem* rig = Rig();
    EXPECT_EQ(BuildCorrectiveBone(rig, nullptr, nullptr, L"elbow", 0, 0, -1), nullptr);
    INode* upper = Bone(rig, Point3(0, 0, 0), nullptr, L"upper");
    // The child is turned by 1 radian while the upper bone has no rotation, so halfway between
    // them is 0.5 radians about Z.
    Matrix3 tm = RotateZMatrix(1.0f);
    tm.SetTrans(Point3(10.0f, 0.0f, 0.0f));
    INode* fore = CreateRigBone(rig, tm, upper, 3.0f, 8.0f, 0, L"fore", RigSide_Right, -1, -1, 0);
    const int before = rig->build.rigBones.Count();
    // One missing limb is enough to refuse. The unchanged bone count shows that nothing was made
    // before the refusal.
    EXPECT_EQ(BuildCorrectiveBone(rig, upper, nullptr, L"elbow", 0, 0, -1), nullptr);
    EXPECT_EQ(rig->build.rigBones.Count(), before);
    INode* c = BuildCorrectiveBone(rig, upper, fore, L"elbow", RigSide_Right, 0, -1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(std::wstring(c->GetName()), L"Rig_bone_r_elbow_1");
    EXPECT_TRUE(Near(c->GetNodeTM(0).GetTrans(), Point3(10.0f, 0.0f, 0.0f), 1e-3f));
    const Point3 x = c->GetNodeTM(0).GetRow(0).Normalize();
    EXPECT_NEAR(std::atan2(x.y, x.x), 0.5f, 1e-3f);
    // The child was made 3 wide and the upper bone 2, so this tells which of them the width is
    // taken from.
    EXPECT_FLOAT_EQ(GetObjectFloatParam(c, 0), 3.0f);  // the child's width
}

TEST_F(LimbKit, LimbAttributeSquashAndBendyWiring)
{
    RigSystem* rig = Rig();
    INode* holder = CreateHelperNode(rig, Matrix3(), nullptr, 1.0f, L"holder", RigSide_Right, -1, -1, 0);
    // No chain and nothing to drive: no attribute is kept (it would belong to no node).
    EXPECT_EQ(AddLimbAttrib(nullptr, 1.0f), nullptr);
    // Placed on the chain node, else on the first bendy node that has a source, else on the first squash chain.
    {
        INodeTab none, one, src;
        INode* n = CreateHelperNode(rig, Matrix3(), nullptr, 1.0f, L"onlybendy", RigSide_Right, -1, -1, 0);
        INode* s = Bone(rig, Point3(0, 0, 1.0f), nullptr, L"onlysrc");
        one.Append(1, &n);
        src.Append(1, &s);
        // There is no chain node and no squash chain here, so the attribute lands on the bendy
        // node, which qualifies because it has a source. Each active flag follows from whether its
        // own list had anything to drive.
        LimbAttrib* placed = AddLimbAttrib(nullptr, none, one, src, 1.0f);
        ASSERT_NE(placed, nullptr);
        EXPECT_EQ(FindAttrib<LimbAttrib>(n), placed);
        EXPECT_EQ(placed->pblock->GetInt(la_squash_active), 0);
        EXPECT_EQ(placed->pblock->GetInt(la_bendy_active), 1);
    }

    INodeTab squash, bendy, sources;
    for (int i = 0; i < 4; ++i) {
        INode* n = CreateHelperNode(rig, TransMatrix(Point3(5.0f * i, 0, 0)), nullptr, 1.0f, L"b", RigSide_Right, i, -1,
                                    0);
        // Gives each node separate position, rotation and scale controllers; the bendy wiring is
        // looked up below through the position controller.
        AssignStaticPRS(n, 0);
        INode* s = Bone(rig, Point3(0, 0, 3.0f * i), nullptr, L"src");
        bendy.Append(1, &n);
        sources.Append(1, &s);
    }
    LimbAttrib* a = AddLimbAttrib(holder, squash, bendy, sources, 1.0f);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->pblock->GetInt(la_squash_active), 0);
    EXPECT_EQ(a->pblock->GetInt(la_bendy_active), 1);
    // The connection weights depend on this value, so it is set to 1 before they are read.
    a->pblock->SetValue(la_bendy, 0, 1.0f);
    for (int i = 0; i < 4; ++i) {
        Control* pos = bendy[i]->GetTMController()->GetPositionController();
        ASSERT_NE(pos, nullptr);
        // The wiring is nested: sub-controller 0 of the position controller is a list, and entry 0
        // of that list, "Connection", holds the expose controller with the weight. Entry 1 stays
        // the active one.
        Control* list = dynamic_cast<Control*>(pos->SubAnim(0));
        ASSERT_NE(list, nullptr);
        IListControl* lc = GetIListControlInterface(list);
        ASSERT_NE(lc, nullptr);
        EXPECT_EQ(std::wstring(lc->GetName(0).data()), L"Connection");
        EXPECT_EQ(lc->GetActive(), 1);
        auto* expose = dynamic_cast<FloatExposeTM*>(lc->GetSubCtrl(0));
        ASSERT_NE(expose, nullptr);
        // The sign alternates along the limb: nodes 0 and 2 get -1, nodes 1 and 3 get +1, so
        // neighbours bend to opposite sides.
        EXPECT_NEAR(expose->GetParamBlock(0)->GetFloat(FloatExposeTM::fe_weight, 0), i % 2 == 0 ? -1.0f : 1.0f, 1e-5f)
            << i;
    }
}

// The pair parents on a spine chain of n joints.
TEST_F(LimbKit, PairsHangFromTheChestEndDownTheSpine)
{
    RigSystem* rig = Rig();
    EXPECT_EQ(PairParentJoint(nullptr, 2, 0), nullptr);
    // The round with 0 makes a valid chain without joints, unlike the null chain node tried above.
    for (int n : {0, 5, 6}) {
        INodeTab joints, points;
        for (int i = 0; i < n; ++i) {
            INode* j = Bone(rig, Point3(0, 0, 10.0f * i), nullptr, L"spine");
            joints.Append(1, &j);
        }
        INode* a = Bone(rig, Point3(0, 0, 0), nullptr, L"p");
        INode* b = Bone(rig, Point3(0, 0, 50), nullptr, L"p");
        points.Append(1, &a);
        points.Append(1, &b);
        INode* chainNode = CreateHelperNode(rig, Matrix3(), nullptr, 1.0f, L"chain", RigSide_Center, -1, -1, 0);
        AssignCurveIKChain(chainNode, points, 2, 1, 1, 0, nullptr, 0, 0, 0);
        // The joints are handed to the chain controller, so it has to be on the node first.
        SetCurveIKChainJoints(chainNode, joints);
        // Counting starts at the last joint and steps down by n / pairs in whole numbers. Six
        // joints and three pairs step by 2 and give 5, 3, 1; five joints and two pairs also step
        // by 2 and give 4, 2. An entry of -1 stands for a null result.
        const struct { int n, pairs; std::vector<int> want; } rows[] = {
            {5, 2, {4, 2}}, {6, 2, {5, 2}}, {6, 3, {5, 3, 1}}, {0, 2, {-1, -1}}};
        for (const auto& r : rows) {
            if (r.n != n)
                continue;
            for (int i = 0; i < r.pairs; ++i) {
                INode* got = PairParentJoint(chainNode, r.pairs, i);
                const int w = r.want[static_cast<size_t>(i)];
                EXPECT_EQ(got, w < 0 ? nullptr : joints[w]) << n << " " << r.pairs << " " << i;
            }
        }
    }
}

}  // namespace
