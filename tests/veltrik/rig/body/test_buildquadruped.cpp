// The centaur from default guides: the horse's top control turned into a small cross under the torso's hip, the
// torso's head and arms, the front and back legs, the panel origin after the build, and a centaur without legs
// or head.
#include "rigsystem_fixture.h"

#include "helpers/controlshape.h"
#include "nodehelpers.h"
#include "rig/body/rigbuildbodies.h"

#include <map>

using namespace rigsys;
using namespace Veltrik::RigBuilders;

namespace {

class BuildCentaurTest : public Fixture {
protected:
    INode* Find(const std::wstring& name) { return core()->GetINodeByName(name.c_str()); }
    RigSystem* Build(const std::map<ParamID, int>& params = {})
    {
        RigSystem* rig = MakeRig();
        rig->SetType(RigType_Centaur);
        for (const auto& [id, v] : params)
            rig->pblock->SetValue(id, 0, v);
        EXPECT_TRUE(rig->CreateRig());
        return rig;
    }
    int CountContaining(const std::wstring& part)
    {
        INodeTab nodes;
        CollectAllSceneNodes(nodes);
        int n = 0;
        for (int i = 0; i < nodes.Count(); ++i)
            if (std::wstring(nodes[i]->GetName()).find(part) != std::wstring::npos)
                ++n;
        return n;
    }
};

// The torso controls of the two spines: index 1 names the torso's spine, index 0 the horse's.
TEST_F(BuildCentaurTest, HorseTopControlBecomesASmallCrossUnderTheTorsoHip)
{
    RigSystem* rig = Build();
    EXPECT_EQ(rig->build.uiPanelOrigin.x, 0.0f);
    EXPECT_EQ(rig->build.uiPanelOrigin.y, 202.0f);

    // Both spines were built: their torso controls carry the indices.
    INode* horseTorso = Find(L"Rig_torso_1");
    INode* humanTorso = Find(L"Rig_torso_2");
    ASSERT_NE(horseTorso, nullptr);
    ASSERT_NE(humanTorso, nullptr);

    // The horse's top control (its chest) is a cross of a tenth of the torso's chest size, under the torso's
    // hip control (the torso control of the second spine).
    INode* cross = Find(L"Rig_ik_chest_1");
    INode* chest2 = Find(L"Rig_ik_chest_2");
    ASSERT_NE(cross, nullptr);
    ASSERT_NE(chest2, nullptr);
    ASSERT_NE(cross->GetParentNode(), nullptr);
    const std::wstring parent = cross->GetParentNode()->GetName();
    EXPECT_TRUE(parent == L"Rig_torso_2" || parent == L"Rig_ik_hip_2") << N(parent);
    EXPECT_EQ(GetObjectIntParam(cross, cs_type), 1);
    EXPECT_EQ(GetObjectIntParam(chest2, cs_type), kShapeCircle);
    EXPECT_GT(GetObjectFloatParam(cross, cs_size), 0.0f);
    EXPECT_LT(GetObjectFloatParam(cross, cs_size), 0.5f * GetObjectFloatParam(chest2, cs_size));

    // Head, arms on the torso; front and back legs on the horse.
    EXPECT_NE(Find(L"Rig_head"), nullptr);
    EXPECT_GT(CountContaining(L"upper_arm"), 0);
    EXPECT_GT(CountContaining(L"thigh"), 0);
    EXPECT_GT(CountContaining(L"front_thigh"), 0);
}

TEST_F(BuildCentaurTest, NoLegsAndNoHead)
{
    RigSystem* rig = Build({{rig_leg_pairs, 0}, {rig_heads, 0}});
    EXPECT_EQ(rig->build.uiPanelOrigin.y, 8.0f);
    EXPECT_EQ(CountContaining(L"thigh"), 0);
    EXPECT_EQ(Find(L"Rig_head"), nullptr);
    // The arms still hang on the torso's spine.
    EXPECT_GT(CountContaining(L"upper_arm"), 0);
}

// The two-legged composite without legs keeps spine, head, arms, and moves the panel origin up to (0, -194).
TEST_F(BuildCentaurTest, TwoLeggedBodyWithoutLegs)
{
    RigSystem* rig = MakeRig();
    rig->SetType(RigType_Biped);
    rig->pblock->SetValue(rig_leg_pairs, 0, 0);
    ASSERT_TRUE(rig->CreateRig());
    EXPECT_EQ(rig->build.uiPanelOrigin.x, 0.0f);
    EXPECT_EQ(rig->build.uiPanelOrigin.y, -194.0f);
    EXPECT_EQ(CountContaining(L"thigh"), 0);
    EXPECT_NE(Find(L"Rig_head"), nullptr);
    EXPECT_GT(CountContaining(L"upper_arm"), 0);
}

// A leg count below its range (a script may store -1) builds as 0 does on every body that reads it: the panel origin
// ends where a body without legs leaves it.
TEST_F(BuildCentaurTest, LegPairsBelowTheirRangeMoveThePanelAsNoLegsDo)
{
    const struct {
        int type;
        float y;
    } rows[] = {{RigType_Biped, -194.0f}, {RigType_Quadruped, -194.0f}, {RigType_Minotaur, -194.0f},
                {RigType_Centaur, 8.0f}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        RigSystem* rig = MakeRig();
        rig->SetType(row.type);
        rig->pblock->SetValue(rig_leg_pairs, 0, -1);
        ASSERT_EQ(rig->GetParamInt(rig_leg_pairs), -1);
        ASSERT_TRUE(rig->CreateRig());
        EXPECT_EQ(rig->build.uiPanelOrigin.y, row.y);
        rig->ResetRig();
    }
}

}  // namespace
