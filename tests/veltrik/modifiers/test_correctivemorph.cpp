// The corrective morph modifier: its registry entry and block, the worked cases of p - pose + main, the point
// selection, models animated over time, undo of the picks, cloning and scene files.
#include "morph_fixture.h"
#include "time_lift.h"

#include "registry.h"

#include <orvane/mesh.h>

using namespace morphtest;

namespace {

// Each test builds a target with MakeMod, which puts the new modifier on the node's stack, and
// then picks the models with SetModels. A null node leaves that model unset, which is how the
// cases with one model or none are made.
class CorrectiveMorphTest : public Fixture {
protected:
    CorrectiveMorphMod* MakeMod(INode* target)
    {
        auto* mod = new CorrectiveMorphMod(FALSE);
        AddModifier(target, mod);
        return mod;
    }
    void SetModels(CorrectiveMorphMod* mod, INode* mainNode, INode* poseNode)
    {
        mod->pblock->SetValue(cm_main_model, 0, mainNode);
        mod->pblock->SetValue(cm_pose_model, 0, poseNode);
    }
};

// The values are chosen so that main minus pose is half of main: (0.5, 0, 0), (0, 0.5, 0), (0, 0,
// 0.5) and (1, 1, 1). Each of the first three points moves along an axis of its own, so a mixed-up
// index or coordinate shows. The fourth point belongs to no face and has to move all the same.
const std::vector<Point3> kTarget = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
const std::vector<Point3> kMain = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 2, 2}};
const std::vector<Point3> kPose = {{0.5f, 0, 0}, {0, 0.5f, 0}, {0, 0, 0.5f}, {1, 1, 1}};

}  // namespace

TEST_F(CorrectiveMorphTest, RegistryEntry49MakesTheModifierWithItsBlock)
{
    ClassDesc* cd = Veltrik::RegistryDescGetter(49)();
    ASSERT_EQ(cd, GetCorrectiveMorphDesc());
    EXPECT_FALSE(Veltrik::IsPlaceholderDesc(cd));
    EXPECT_EQ(std::wstring(cd->ClassName()), L"CorrectiveMorph");
    EXPECT_EQ(std::wstring(cd->InternalName()), L"CorrectiveMorph");
    EXPECT_EQ(cd->SuperClassID(), OSM_CLASS_ID);
    auto* mod = dynamic_cast<CorrectiveMorphMod*>(cd->Create(FALSE));
    ASSERT_NE(mod, nullptr);
    INode* target = MakeMeshNode(kTarget);
    AddModifier(target, mod);
    EXPECT_EQ(mod->ClassID(), Class_ID(0x45596D58, 0x1E847B02));
    EXPECT_EQ(std::wstring(mod->GetObjectName()), L"CorrectiveMorph");
    // The single reference goes with both models being reached through the block; the mirror morph
    // has two, since its main model is a reference of its own.
    EXPECT_EQ(mod->NumRefs(), 1);
    EXPECT_EQ(mod->NumSubs(), 1);
    EXPECT_EQ(mod->SubAnimName(0), L"Parameters");
    EXPECT_EQ(mod->ChannelsChanged(), GEOM_CHANNEL);
    ASSERT_NE(mod->pblock, nullptr);
    EXPECT_EQ(mod->pblock->GetINode(cm_main_model), nullptr);
    EXPECT_EQ(mod->pblock->GetINode(cm_pose_model), nullptr);
    EXPECT_EQ(mod->pblock->GetInt(cm_type), 0);
    // A loading modifier gets its block from the file.
    auto* loading = static_cast<CorrectiveMorphMod*>(cd->Create(TRUE));
    EXPECT_EQ(loading->pblock, nullptr);
    // This one was never put on a node's stack, so the test deletes it itself.
    loading->DeleteThis();
}

TEST_F(CorrectiveMorphTest, MovesEachPointByMainMinusPose)
{
    // Worked for point 0 of "main and pose": (1, 2, 3) - (0.5, 0, 0) + (1, 0, 0) = (1.5, 2, 3). In
    // "short models" main has one point and pose two: point 0 gets both terms and becomes (2, 1,
    // 3), point 1 gets only the pose term, (4, 5, 6) - (0, 0, 1) = (4, 5, 5), and points 2 and 3
    // stay.
    struct Case {
        const char* what;
        std::vector<Point3> main;  // empty: not set
        std::vector<Point3> pose;
        std::vector<Point3> expected;
    } cases[] = {
        {"neither model", {}, {}, kTarget},
        {"main only", kMain, {}, {{2, 2, 3}, {4, 6, 6}, {7, 8, 10}, {12, 13, 14}}},
        {"pose only", {}, kPose, {{0.5f, 2, 3}, {4, 4.5f, 6}, {7, 8, 8.5f}, {9, 10, 11}}},
        {"main and pose", kMain, kPose, {{1.5f, 2, 3}, {4, 5.5f, 6}, {7, 8, 9.5f}, {11, 12, 13}}},
        {"the same mesh", kMain, kMain, kTarget},
        // A model with fewer points leaves its term out beyond them; one with more adds nothing for the rest.
        {"short models", {{1, 0, 0}}, {{0, 1, 0}, {0, 0, 1}}, {{2, 1, 3}, {4, 5, 5}, {7, 8, 9}, {10, 11, 12}}},
        {"long main", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {50, 50, 50}},
         {},
         {{2, 3, 4}, {5, 6, 7}, {8, 9, 10}, {11, 12, 13}}},
    };
    for (const Case& c : cases) {
        // Every case gets a target and a modifier of its own, so no pick or type carries over from
        // the case before.
        INode* target = MakeMeshNode(kTarget);
        CorrectiveMorphMod* mod = MakeMod(target);
        SetModels(mod, c.main.empty() ? nullptr : MakeMeshNode(c.main), c.pose.empty() ? nullptr : MakeMeshNode(c.pose));
        EXPECT_TRUE(Near(Points(target), c.expected)) << c.what;
        // type is kept as given, inside its range or not, and changes nothing.
        for (int type : {2, 3, -1}) {
            mod->pblock->SetValue(cm_type, 0, type);
            EXPECT_EQ(mod->pblock->GetInt(cm_type), type);
            EXPECT_TRUE(Near(Points(target), c.expected)) << c.what << " (type " << type << ")";
        }
    }
}

TEST_F(CorrectiveMorphTest, OnlySelectedPointsMoveWithAPointSelection)
{
    INode* target = MakeMeshNode(kTarget);
    CorrectiveMorphMod* mod = MakeMod(target);
    SetModels(mod, MakeMeshNode(kMain), nullptr);
    BitArray sel(4);
    sel.Set(1);
    sel.Set(3);
    // The selection is set on the mesh below the modifier and travels up the pipeline with the
    // object. Points 1 and 3 take their main term, (4, 5, 6) + (0, 1, 0) = (4, 6, 6) for point 1,
    // while 0 and 2 keep their places although main has terms for them.
    ASSERT_TRUE(OrvaneSDK::SetPolyVertexSelection(Base(target), sel));
    EXPECT_TRUE(Near(Points(target), {{1, 2, 3}, {4, 6, 6}, {7, 8, 9}, {12, 13, 14}}));
}

TEST_F(CorrectiveMorphTest, AnAnimatedModelGivesAResultForEachTime)
{
    INode* target = MakeMeshNode(kTarget);
    CorrectiveMorphMod* mod = MakeMod(target);
    INode* mainNode = MakeMeshNode(kMain);
    AddModifier(mainNode, new TimeLift);
    SetModels(mod, mainNode, nullptr);

    // The expected values have the main model rise by 1 in Z for every 100 units of time: point 0
    // goes from z = 3 to 4 at time 100, and point 3 from 14 to 17 at time 300.
    EXPECT_TRUE(Near(Points(target, 0)[0], Point3(2, 2, 3)));
    EXPECT_TRUE(Near(Points(target, 100)[0], Point3(2, 2, 4)));
    EXPECT_TRUE(Near(Points(target, 300)[3], Point3(12, 13, 17)));
    // The result holds only for the instant the model does.
    EXPECT_EQ(target->EvalWorldState(300).obj->ChannelValidity(300, GEOM_CHAN_NUM), Interval(300, 300));
    // A model that does not move leaves the result valid for ever.
    mod->pblock->SetValue(cm_main_model, 0, MakeMeshNode(kMain));
    EXPECT_EQ(target->EvalWorldState(300).obj->ChannelValidity(300, GEOM_CHAN_NUM), FOREVER);
}

TEST_F(CorrectiveMorphTest, EditsOfTheModelsReachTheResultAndUndoPutsThemBack)
{
    INode* target = MakeMeshNode(kTarget);
    CorrectiveMorphMod* mod = MakeMod(target);
    INode* mainNode = MakeMeshNode(kMain);

    // Only the pick is made between Begin and Accept. The vertex edit further down comes after
    // Accept, so it is no part of this undo step.
    theHold.Begin();
    mod->pblock->SetValue(cm_main_model, 0, mainNode);
    theHold.Accept(L"Pick");
    EXPECT_TRUE(Near(Points(target)[0], Point3(2, 2, 3)));
    // Moving a vertex of the model reaches the target through the block.
    ASSERT_TRUE(OrvaneSDK::SetPolyVertex(Base(mainNode), 0, Point3(0, 0, 5)));
    // The new vertex replaces the old main term: (1, 2, 3) + (0, 0, 5) = (1, 2, 8).
    EXPECT_TRUE(Near(Points(target)[0], Point3(1, 2, 8)));

    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(mod->pblock->GetINode(cm_main_model), nullptr);
    EXPECT_TRUE(Near(Points(target), kTarget));
    ASSERT_TRUE(theHold.Redo());
    EXPECT_EQ(mod->pblock->GetINode(cm_main_model), mainNode);
    // Redo brings back the pick, not the old shape of the model: the vertex edit was never undone,
    // so the result is (1, 2, 8) and not the (2, 2, 3) seen right after the pick.
    EXPECT_TRUE(Near(Points(target)[0], Point3(1, 2, 8)));

    // Deleting a model clears its parameter.
    core()->DeleteNode(mainNode, FALSE);
    EXPECT_EQ(mod->pblock->GetINode(cm_main_model), nullptr);
    EXPECT_TRUE(Near(Points(target), kTarget));
}

TEST_F(CorrectiveMorphTest, CloneAndSceneFileKeepTheBlockAndTheModels)
{
    INode* target = MakeMeshNode(kTarget, L"Target");
    CorrectiveMorphMod* mod = MakeMod(target);
    INode* mainNode = MakeMeshNode(kMain, L"Main");
    INode* poseNode = MakeMeshNode(kPose, L"Pose");
    SetModels(mod, mainNode, poseNode);
    mod->pblock->SetValue(cm_type, 0, 1);

    // Only the modifier is cloned. The copy has a block of its own, but its picks still name the
    // original model nodes, so on an equal target it gives the same points.
    DefaultRemapDir remap;
    auto* copy = static_cast<CorrectiveMorphMod*>(remap.CloneRef(mod));
    remap.Backpatch();
    INode* other = MakeMeshNode(kTarget);
    AddModifier(other, copy);
    EXPECT_NE(copy->pblock, mod->pblock);
    EXPECT_EQ(copy->pblock->GetINode(cm_main_model), mainNode);
    EXPECT_EQ(copy->pblock->GetInt(cm_type), 1);
    EXPECT_TRUE(Near(Points(other), Points(target)));

    // Kept by value, because the round trip resets the scene. From there on the test uses none of
    // the old node or modifier pointers and finds the loaded nodes by name.
    const std::vector<Point3> before = Points(target);
    std::vector<std::uint8_t> first, second;
    ASSERT_TRUE(RoundTrip(&first, &second));
    EXPECT_EQ(first, second);
    INode* back = core()->GetINodeByName(L"Target");
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(Near(Points(back), before));
    auto* derived = dynamic_cast<IDerivedObject*>(back->GetObjectRef());
    ASSERT_NE(derived, nullptr);
    auto* loaded = dynamic_cast<CorrectiveMorphMod*>(derived->GetModifier(0));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->pblock->GetINode(cm_pose_model), core()->GetINodeByName(L"Pose"));
    EXPECT_EQ(loaded->pblock->GetInt(cm_type), 1);
}
