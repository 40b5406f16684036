// Rigs built with their guides away from the world origin: every IK knee and elbow target sits where it sits for
// the same rig built at the origin, carried by the rig object's offset, and switching the built IK legs between FK
// and IK there moves nothing.
#include "rigsystem_fixture.h"

#include "iksolvers/ikfkchain.h"
#include "nodehelpers.h"

#include <orvane/control.h>

#include <map>
#include <utility>
#include <vector>

using namespace rigsys;

namespace {

struct OffsetCase {
    const char* label;
    int type;
};

class BuildAtOffset : public Fixture {
protected:
    // Builds a rig of type with its object at pos; answers the world position of every node whose name holds one
    // of the target parts.
    std::map<std::wstring, Point3> BuildTargets(int type, const Point3& pos)
    {
        INode* node = nullptr;
        RigSystem* rig = MakeRig(&node);
        rig->SetType(type);
        Matrix3 tm;
        tm.SetTrans(pos);
        node->SetNodeTM(0, tm);
        EXPECT_TRUE(rig->CreateRig());
        std::map<std::wstring, Point3> out;
        INodeTab nodes;
        CollectAllSceneNodes(nodes);
        for (int i = 0; i < nodes.Count(); ++i) {
            const std::wstring name = nodes[i]->GetName();
            for (const wchar_t* part : {L"ik_knee", L"ik_front_knee", L"ik_elbow"})
                if (name.find(part) != std::wstring::npos)
                    out[name] = nodes[i]->GetNodeTM(0).GetTrans();
        }
        return out;
    }
    void Clear()
    {
        theHold.Reset();
        theHold.ClearUndoBuffer();
        OrvaneSDK::ResetScene();
        OrvaneSDK::FlushDeferredDeletions();
    }
};

class KneeTargetAtOffset : public BuildAtOffset, public ::testing::WithParamInterface<OffsetCase> {};

TEST_P(KneeTargetAtOffset, FollowsTheRigObject)
{
    const Point3 offset(200.0f, -150.0f, 0.0f);
    const auto atOrigin = BuildTargets(GetParam().type, Point3());
    Clear();
    const auto moved = BuildTargets(GetParam().type, offset);
    ASSERT_FALSE(atOrigin.empty());
    ASSERT_EQ(atOrigin.size(), moved.size());
    for (const auto& [name, p] : atOrigin) {
        ASSERT_TRUE(moved.count(name)) << N(name);
        EXPECT_TRUE(Near(moved.at(name), p + offset, 1e-2f)) << N(name);
    }
}

// The joints of every IK/FK chain of a rig built at an offset stay put when the chain goes from FK to IK and back.
TEST_F(BuildAtOffset, SwitchingFKAndIKMovesNoJoint)
{
    for (const auto& [type, turn] : {std::pair{RigType_Legs, 0.0f}, std::pair{RigType_BackLegs, 0.0f},
                                     std::pair{RigType_InsectLeg, 0.0f}, std::pair{RigType_Biped, 0.0f},
                                     std::pair{RigType_Legs, 1.2f}, std::pair{RigType_Arms, 1.2f}}) {
        SCOPED_TRACE(testing::Message() << "type " << type << " turn " << turn);
        INode* node = nullptr;
        RigSystem* rig = MakeRig(&node);
        rig->SetType(type);
        Matrix3 tm = RotateZMatrix(turn);
        tm.SetTrans(Point3(200.0f, -150.0f, 0.0f));
        node->SetNodeTM(0, tm);
        ASSERT_TRUE(rig->CreateRig());
        INodeTab nodes;
        CollectAllSceneNodes(nodes);
        int chains = 0;
        for (int i = 0; i < nodes.Count(); ++i) {
            auto* chain = dynamic_cast<IKFKChain*>(nodes[i]->GetTMController());
            if (!chain || !chain->pblock)
                continue;
            ++chains;
            const int n = chain->pblock->Count(IKFKChain::ik_joints);
            const float start = chain->pblock->GetFloat(IKFKChain::ik_ikfk_blend, 0);
            std::vector<Matrix3> before;
            for (int j = 0; j < n; ++j)
                before.push_back(chain->pblock->GetINode(IKFKChain::ik_joints, 0, j)->GetNodeTM(0));
            for (float blend : {1.0f - start, start}) {
                chain->pblock->SetValue(IKFKChain::ik_ikfk_blend, 0, blend);
                for (int j = 0; j < n; ++j) {
                    INode* joint = chain->pblock->GetINode(IKFKChain::ik_joints, 0, j);
                    EXPECT_TRUE(Near(joint->GetNodeTM(0).GetTrans(), before[j].GetTrans(), 1e-2f))
                        << N(joint->GetName()) << " blend " << blend;
                    for (int r = 0; r < 3; ++r)
                        EXPECT_TRUE(Near(joint->GetNodeTM(0).GetRow(r), before[j].GetRow(r), 1e-3f))
                            << N(joint->GetName()) << " row " << r << " blend " << blend;
                }
            }
        }
        EXPECT_GE(chains, 2);
        Clear();
    }
}

INSTANTIATE_TEST_SUITE_P(Types, KneeTargetAtOffset,
                         ::testing::Values(OffsetCase{"Biped", RigType_Biped}, OffsetCase{"Arms", RigType_Arms},
                                           OffsetCase{"Legs", RigType_Legs},
                                           OffsetCase{"FrontLegs", RigType_FrontLegs},
                                           OffsetCase{"BackLegs", RigType_BackLegs},
                                           OffsetCase{"Quadruped", RigType_Quadruped},
                                           OffsetCase{"Centaur", RigType_Centaur},
                                           OffsetCase{"InsectLeg", RigType_InsectLeg},
                                           OffsetCase{"Insect", RigType_Insect}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
