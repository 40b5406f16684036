// The marker modifier: defaults, references, finding it on a node's stack, cloning.
#include "animationmanager_fixture.h"

#include "nodehelpers.h"
#include "registry.h"

#include <QPushButton>

#include <orvane/core.h>

using namespace amtest;
using namespace Veltrik;

namespace {

using AnimModTest = AnimTest;

// Exercises the modifier that marks nodes for the animation manager, from its defaults to its part
// in the modify panel. The tests put it on nodes with AddMod, then read its parameter block
// directly or ask AnimManagerServices which modifier or rig root counts for a node. References are
// the recurring concern: the layer reference accepts one type, a clone shares the mirror node, and
// deleting that node empties the entry.
TEST_F(AnimModTest, NewModifierDefaults)
{
    AnimationManagerMod mod;
    ASSERT_TRUE(mod.pblock);
    EXPECT_EQ(std::wstring(mod.pblock->GetStr(am_tags, 0)), L"");
    EXPECT_EQ(mod.pblock->GetInt(am_use_mirror_node, 0), TRUE);
    // Axes are stored as indices: the x button of the settings dialog writes 0, and this default
    // of 2 shows there as z.
    EXPECT_EQ(mod.pblock->GetInt(am_mirror_pos_axis, 0), 2);
    EXPECT_EQ(mod.pblock->GetInt(am_mirror_rot_axis, 0), 2);
    EXPECT_FLOAT_EQ(mod.pblock->GetFloat(am_retarget_size, 0), 10.0f);
    EXPECT_EQ(mod.NumRefs(), 3);
    EXPECT_EQ(mod.ChannelsChanged(), 0u);
}

TEST_F(AnimModTest, LayerReferenceTakesOnlyALayerSet)
{
    auto* mod = AddMod(rigtest::MakePointNode(L"n"), L"");
    auto* set = new AnimationLayers(FALSE);
    mod->SetAnimationLayers(set);
    EXPECT_EQ(mod->GetAnimationLayers(), set);
    // A node is the wrong kind of target. Passing it must also clear the set stored before, not
    // leave it in place.
    mod->SetAnimationLayers(rigtest::MakePointNode(L"other"));
    EXPECT_EQ(mod->GetAnimationLayers(), nullptr);
}

TEST_F(AnimModTest, UpperModifierOfTheStackCounts)
{
    INode* n = rigtest::MakePointNode(L"n");
    AnimationManagerMod* lower = AddMod(n, L"lower");
    // The modifier added last ends up on top, and the look-ups below must find that one.
    AnimationManagerMod* upper = AddMod(n, L"upper");
    EXPECT_NE(lower, upper);
    EXPECT_EQ(AnimManagerServices::GetAnimationManagerMod(n), upper);
    EXPECT_EQ(GetNodeTags(n), L"upper");
    // A null node and a node without the modifier both answer null, so callers have to check the
    // result.
    EXPECT_EQ(AnimManagerServices::GetAnimationManagerMod(nullptr), nullptr);
    EXPECT_EQ(AnimManagerServices::GetAnimationManagerMod(rigtest::MakePointNode(L"bare")), nullptr);
}

TEST_F(AnimModTest, DirectChildOfTheSceneIsItsOwnRoot)
{
    INode* n = rigtest::MakePointNode(L"n");
    EXPECT_EQ(AnimManagerServices::GetRigRoot(n), n);
    // GetRigRoot falls back to the node itself, while IsRigRoot also wants the root mark, so the
    // two can disagree about one node.
    EXPECT_FALSE(IsRigRoot(n));
    AddMod(n, L"", true);
    EXPECT_TRUE(IsRigRoot(n));
}

TEST_F(AnimModTest, CloneKeepsSettingsAndTheMirrorNode)
{
    INode* a = rigtest::MakePointNode(L"a");
    INode* partner = rigtest::MakePointNode(L"partner");
    AnimationManagerMod* mod = AddMod(a, L"hand, l_hand");
    mod->pblock->SetValue(am_mirror_node, 0, partner);
    mod->pblock->SetValue(am_use_mirror_pos, 0, TRUE);
    DefaultRemapDir remap;
    auto* clone = dynamic_cast<AnimationManagerMod*>(mod->Clone(remap));
    ASSERT_TRUE(clone);
    EXPECT_EQ(std::wstring(clone->pblock->GetStr(am_tags, 0)), L"hand, l_hand");
    EXPECT_EQ(clone->pblock->GetInt(am_use_mirror_pos, 0), TRUE);
    // Only the modifier is cloned, not the partner, so the clone must still point at the original
    // node.
    EXPECT_EQ(clone->pblock->GetINode(am_mirror_node, 0), partner);
    // The clone was never put on a node, so the test deletes it itself.
    clone->DeleteThis();
}

TEST_F(AnimModTest, DeletedMirrorNodeLeavesAnEmptyEntry)
{
    INode* a = rigtest::MakePointNode(L"a");
    INode* partner = rigtest::MakePointNode(L"partner");
    AnimationManagerMod* mod = AddMod(a, L"");
    mod->pblock->SetValue(am_mirror_node, 0, partner);
    GetCOREInterface()->DeleteNode(partner);
    EXPECT_EQ(mod->pblock->GetINode(am_mirror_node, 0), nullptr);
    // A non-null start value that is never dereferenced. It shows that GetModMirrorFlags writes
    // null instead of leaving the variable untouched.
    INode* mirror = reinterpret_cast<INode*>(1);
    GetModMirrorFlags(a, &mirror);
    EXPECT_EQ(mirror, nullptr);
}

TEST_F(AnimModTest, ButtonRolloutOnlyOnAUIPanel)
{
    auto* panelObj = static_cast<Object*>(GetUIPanelDesc()->Create(FALSE));
    ASSERT_TRUE(panelObj);
    INode* panel = GetCOREInterface()->CreateObjectNode(panelObj);
    AnimationManagerMod* onPanel = AddMod(panel, L"");
    INode* point = rigtest::MakePointNode(L"p");
    AnimationManagerMod* onPoint = AddMod(point, L"");
    Select({panel});
    onPanel->BeginEditParams(nullptr, 0);
    ASSERT_TRUE(onPanel->GetButtonRollout());
    auto* b = onPanel->GetButtonRollout()->findChild<QPushButton*>("btnOpen");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->text(), "Open UI Panel");
    onPanel->EndEditParams(nullptr, 0);
    // The rollout lives only between BeginEditParams and EndEditParams.
    EXPECT_FALSE(onPanel->GetButtonRollout());
    Select({point});
    // The same call as for the panel, so the missing rollout comes from the kind of node.
    onPoint->BeginEditParams(nullptr, 0);
    EXPECT_FALSE(onPoint->GetButtonRollout());
}

}  // namespace
