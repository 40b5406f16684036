// The three-joint solve over a sweep of goals, compared with joint matrices recorded from an earlier form of the
// solve: goals inside the reach, at the reach and a millionth either side of it, past it, near the root and near the
// folded limb, for equal and unequal bones, a chain under a turned and unevenly scaled parent (its goal under a
// turned parent, the aim in the goal's parent space) and a chain bent toward a target, each with swivel angles,
// soft IK, automatic stretch, the last joint's IK rotation on and off and blends between IK and FK.
#include "ikfk_fixture.h"
#include "test_ikfksolve_recorded.h"

#include "maths.h"

#include <orvane/node.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace ikfktest {
namespace {

constexpr float kDeg = 3.14159265f / 180.0f;

struct Variant {
    float swivel, blend, soft, stretch;
    bool lastJointIK;
};

const Variant kVariants[] = {
    {0.0f, 1.0f, 0.0f, 0.0f, true},
    {0.7f, 0.5f, 0.1f, 0.0f, true},
    {-2.5f, 1.0f, 0.0f, 0.6f, false},
    {0.3f, 0.25f, 0.05f, 1.0f, true},
};

class SweepTest : public ChainTest {
protected:
    // Every joint's world matrix (rows 0-3) for every configuration, variant and goal, in that order.
    std::vector<float> Sweep();
};

std::vector<float> SweepTest::Sweep()
{
    std::vector<float> out;
    const Point3 dirs[3] = {Normalize(Point3(0.6f, 0.8f, 0.0f)), Normalize(Point3(0.3f, -0.5f, 0.8f)),
                            Normalize(Point3(-0.2f, 0.4f, -0.9f))};
    for (int config = 0; config < 4; ++config) {
        GetCOREInterface()->ResetScene();
        std::vector<Point3> joints;
        if (config == 1)
            joints = {Point3(2, 5, 1), Point3(2.5f, -6.9f, 2.2f), Point3(2.8f, -14.4f, -0.3f)};
        else
            joints = {Point3(0, 0, 0), Point3(10, 0, 0),
                      Point3(10 + 10 * std::cos(30 * kDeg), 10 * std::sin(30 * kDeg), 0)};
        Chain c = MakeChain(joints, config == 3);
        Matrix3 P;  // joint 0's parent matrix
        if (config == 2) {
            // Under a turned, unevenly scaled hip: the joints keep their local matrices.
            INode* hip = MakeNode(Point3());
            P = ScaleMatrix(Point3(1.5f, 0.8f, 1.2f)) * RotAngleAxisMatrix(Normalize(Point3(1, 2, 3)), 0.6f) *
                TransMatrix(Point3(3, -2, 4));
            hip->SetNodeTM(0, P);
            hip->AttachChild(c.joints[0], 0);
            INode* goalParent = MakeNode(Point3());
            goalParent->SetNodeTM(0, RotateZMatrix(0.5f) * RotateXMatrix(-0.3f) * TransMatrix(Point3(1, 2, 3)));
            goalParent->AttachChild(c.goal, 1);
            c.chain->pblock->SetValue(IKFKChain::ik_parent_space, 0, 0);
        }
        if (config == 3)
            c.target->SetNodeTM(0, TransMatrix(Point3(5, 0, 10)));
        const Point3 root = joints[0];
        const float L1 = Length(joints[1] - joints[0]), L2 = Length(joints[2] - joints[1]);
        const float L = L1 + L2;
        // Goals in joint 0's parent space.
        const Point3 goals[8] = {
            root + dirs[0] * (0.6f * L),
            root + dirs[1] * (0.9f * L),
            root + dirs[2] * (L * (1.0f - 1.0e-6f)),
            root + dirs[0] * L,
            root + dirs[1] * (L * (1.0f + 1.0e-6f)),
            root + dirs[2] * (1.5f * L),
            root + dirs[1] * (1.0e-3f * L),
            root + dirs[0] * (std::fabs(L1 - L2) + 1.0e-3f * L),
        };
        for (const Variant& v : kVariants) {
            IParamBlock2* pb = c.chain->pblock;
            pb->SetValue(IKFKChain::ik_swivel_angle, 0, v.swivel);
            pb->SetValue(IKFKChain::ik_ikfk_blend, 0, v.blend);
            pb->SetValue(IKFKChain::ik_soft_ik, 0, v.soft);
            pb->SetValue(IKFKChain::ik_auto_stretch, 0, v.stretch);
            pb->SetValue(IKFKChain::ik_last_joint_ik_rotation, 0, v.lastJointIK ? TRUE : FALSE);
            for (int g = 0; g < 8; ++g) {
                Matrix3 goalTM = RotateYMatrix(0.3f) * RotateZMatrix(0.4f * static_cast<float>(g));
                goalTM.SetTrans(goals[g] * P);
                c.goal->SetNodeTM(0, goalTM);
                c.chain->Evaluate(0);
                for (int i = 0; i < 3; ++i)
                    for (int r = 0; r < 4; ++r)
                        for (int k = 0; k < 3; ++k)
                            out.push_back(c.chain->jointTMs[i][r][k]);
            }
        }
    }
    return out;
}

TEST_F(SweepTest, ThreeJointSolveKeepsItsRecordedResults)
{
    const std::vector<float> now = Sweep();
    const size_t count = sizeof(kRecordedThreeJointSweep) / sizeof(float);
    ASSERT_EQ(now.size(), count);
    // IKFK_PRINT_SWEEP=1 prints the present results in the table's layout (to record them after a deliberate change).
    if (std::getenv("IKFK_PRINT_SWEEP")) {
        for (size_t i = 0; i < now.size(); ++i)
            std::printf("%.9g,%s", now[i], i % 12 == 11 ? "\n" : " ");
    }
    const float* recorded = &kRecordedThreeJointSweep[0][0];
    float worst = 0.0f;
    size_t worstAt = 0;
    for (size_t i = 0; i < count; ++i) {
        ASSERT_TRUE(std::isfinite(now[i])) << i;
        // Float rounding of values up to some tens of units.
        const float err = std::fabs(now[i] - recorded[i]) / std::max(1.0f, std::fabs(recorded[i]));
        if (err > worst) {
            worst = err;
            worstAt = i;
        }
    }
    // Case index: ((config * 4 + variant) * 8 + goal); then joint, row, column.
    EXPECT_LT(worst, 1.0e-5f) << "case " << worstAt / 36 << ", joint " << worstAt % 36 / 12 << ", row "
                              << worstAt % 12 / 3 << ", column " << worstAt % 3 << ": " << now[worstAt]
                              << " recorded " << recorded[worstAt];
}

}  // namespace
}  // namespace ikfktest
