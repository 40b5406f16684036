// Capturing: the buffer's layout for empty, pose, animation and bake captures.
#include "animationmanager_fixture.h"

#include <orvane/core.h>

using namespace amtest;
using namespace Veltrik;
namespace AF = Veltrik::AnimFormat;

namespace {

using AnimCaptureTest = AnimTest;

// Scans the records in order and answers the first with that name, skipping unnamed ones, or null
// when none matches. The root and its nodes vector are read unchecked, so callers need a capture
// that has both.
const AF::NodeData* NodeNamed(const AF::AnimationDataRoot* root, const char* name)
{
    for (const AF::NodeData* n : *root->nodes())
        if (n->name() && n->name()->str() == name)
            return n;
    return nullptr;
}

// Looks only at the direct children of the track, not further down. A null track or one without
// children gives null, so a lookup can be passed straight in and the result checked once.
const AF::AnimData* Sub(const AF::AnimData* a, const char* name)
{
    if (!a || !a->subanims())
        return nullptr;
    for (const AF::AnimData* s : *a->subanims())
        if (s->name() && s->name()->str() == name)
            return s;
    return nullptr;
}

TEST_F(AnimCaptureTest, NothingSelectedGivesARootWithThreeEmptyVectors)
{
    // The output starts with three stale bytes, too few for even the root offset of a FlatBuffer,
    // so the verification below passes only if the capture replaced them.
    AnimationData data{1, 2, 3};
    CollectAnimation(data, kAnimOverTime | kAnimWholeRigs);
    ASSERT_TRUE(VerifyAnimationData(data));
    const AF::AnimationDataRoot* root = Root(data);
    ASSERT_TRUE(root);
    // FlatBuffers answers null for a vector that was never written, which differs from one written
    // with no entries; the sizes can be asked only after this check.
    ASSERT_TRUE(root->nodes() && root->layer_sets() && root->local_weights());
    EXPECT_EQ(root->nodes()->size(), 0u);
    EXPECT_EQ(root->layer_sets()->size(), 0u);
    EXPECT_EQ(root->local_weights()->size(), 0u);
}

TEST_F(AnimCaptureTest, NodeRecordsCarryNamesTagsParentsAndTheModifier)
{
    Rig rig = MakeRig(L"");
    // Only the spine is selected, yet three records are expected: kAnimWholeRigs widens the
    // selection to the whole rig.
    Select({rig.spine});
    AnimationData data;
    CollectAnimation(data, kAnimOverTime | kAnimWholeRigs);
    const AF::AnimationDataRoot* root = Root(data);
    ASSERT_TRUE(root);
    ASSERT_EQ(root->nodes()->size(), 3u);
    const AF::NodeData* hips = NodeNamed(root, "Hips");
    ASSERT_TRUE(hips);
    EXPECT_EQ(hips->parent_name()->str(), "Scene Root");
    EXPECT_EQ(hips->tags()->str(), "torso");
    EXPECT_EQ(NodeNamed(root, "Arm_L")->parent_name()->str(), "Spine");
    ASSERT_TRUE(hips->transform());
    EXPECT_EQ(hips->transform()->name()->str(), "TM");
    EXPECT_EQ(hips->transform()->controller_type(), AF::ControllerData::TransformData);
    // The modifier contributes its layer references: none here.
    ASSERT_TRUE(hips->modifiers());
    const AF::AnimData* mod = hips->modifiers()->Get(0);
    // The typed accessor below answers null for any other union member, so the type has to be
    // settled first.
    ASSERT_EQ(mod->controller_type(), AF::ControllerData::AnimationManagerModData);
    EXPECT_EQ(mod->controller_as_AnimationManagerModData()->layer_set(), -1);
    EXPECT_EQ(mod->controller_as_AnimationManagerModData()->local_weights(), -1);
}

TEST_F(AnimCaptureTest, KeyedTracksGiveKeysOnlyOverTime)
{
    Rig rig = MakeRig(L"");
    KeyRig(rig, {0, 10, 20});
    Select({rig.root});
    AnimationData pose, anim;
    CollectAnimation(pose, 0);
    // The same selection is captured twice, differing only in kAnimOverTime, so any difference in
    // keys comes from that flag.
    CollectAnimation(anim, kAnimOverTime);
    const AF::AnimData* posePos = Sub(Root(pose)->nodes()->Get(0)->transform(), "Position");
    const AF::AnimData* animPos = Sub(Root(anim)->nodes()->Get(0)->transform(), "Position");
    ASSERT_TRUE(posePos && animPos);
    EXPECT_NE(posePos->controller_type(), AF::ControllerData::NONE);
    // A pose has no keys anywhere: generic members without keys, key-frame classes as generic ones.
    switch (posePos->controller_type()) {
    case AF::ControllerData::PositionData:
        EXPECT_FALSE(posePos->controller_as_PositionData()->keys());
        break;
    default:
        ADD_FAILURE() << "pose position member " << int(posePos->controller_type());
    }
    const auto* tm = Root(anim)->nodes()->Get(0)->transform()->controller_as_TransformData();
    ASSERT_TRUE(tm && tm->keys());
    EXPECT_EQ(tm->keys()->size(), 3u);
    // Keys lie in time order: with frames 0, 10 and 20 keyed, index 1 is frame 10.
    EXPECT_EQ(tm->keys()->Get(1)->time(), Frame(10));
    EXPECT_TRUE(tm->world());
    // The keys vector of a pose is absent, not merely empty.
    EXPECT_TRUE(Root(pose)->nodes()->Get(0)->transform()->controller_as_TransformData()->keys() == nullptr);
}

TEST_F(AnimCaptureTest, BakeWithoutKeysGivesOneKeyAtZero)
{
    Rig rig = MakeRig(L"");
    Select({rig.root});
    AnimationData data;
    // Nothing in the rig is keyed, so there is no key range to bake; each of the three nodes still
    // gets a single key at time 0.
    CollectAnimation(data, kAnimOverTime | kAnimBakeEveryFrame | kAnimWholeRigs);
    const AF::AnimationDataRoot* root = Root(data);
    ASSERT_EQ(root->nodes()->size(), 3u);
    for (const AF::NodeData* n : *root->nodes()) {
        const auto* tm = n->transform()->controller_as_TransformData();
        ASSERT_TRUE(tm && tm->keys());
        ASSERT_EQ(tm->keys()->size(), 1u);
        EXPECT_EQ(tm->keys()->Get(0)->time(), 0);
        EXPECT_EQ(tm->keys()->Get(0)->flags(), 0x38);
    }
}

TEST_F(AnimCaptureTest, BakeKeysEveryFrameOfTheKeyRange)
{
    Rig rig = MakeRig(L"");
    KeyRig(rig, {2, 6});
    Select({rig.arm});
    AnimationData data;
    CollectAnimation(data, kAnimOverTime | kAnimBakeEveryFrame);
    const auto* tm = Root(data)->nodes()->Get(0)->transform()->controller_as_TransformData();
    ASSERT_TRUE(tm->keys());
    EXPECT_EQ(tm->keys()->size(), 5u);  // frames 2..6
    // Baking starts at the first key, not at frame 0, so index 4 is frame 2 + 4 = 6.
    EXPECT_EQ(tm->keys()->Get(4)->time(), Frame(6));
}

// A capture's buffer starts at the size of the last one and grows inside the output: the bytes are the same however
// it started, and a small capture after a large one does not keep the large one's memory.
TEST_F(AnimCaptureTest, CapturesGiveTheSameBytesAfterLargerOrSmallerOnesAndKeepOnlyTheirSize)
{
    Rig rig = MakeRig(L"");
    // The wide range makes the bake large: frames 0 to 1500 are 1501 keys for each node's
    // transform.
    KeyRig(rig, {0, 1500});
    Select({rig.root});
    AnimationData pose, large, poseAgain, largeAgain;
    CollectAnimation(pose, kAnimWholeRigs);
    CollectAnimation(large, kAnimOverTime | kAnimBakeEveryFrame | kAnimWholeRigs);
    // The order matters: this small capture follows a large one, and the next large one follows a
    // small one, so both changes of starting size are covered.
    CollectAnimation(poseAgain, kAnimWholeRigs);
    CollectAnimation(largeAgain, kAnimOverTime | kAnimBakeEveryFrame | kAnimWholeRigs);
    // Keeps the capacity check below meaningful: the large capture must far exceed the 70000 bytes
    // of slack allowed there.
    ASSERT_GT(large.size(), 200000u);
    EXPECT_TRUE(VerifyAnimationData(large));
    EXPECT_TRUE(poseAgain == pose);
    EXPECT_TRUE(largeAgain == large);
    // Capacity is compared, not size, because equal bytes could still sit in an allocation as big
    // as the large capture's.
    EXPECT_LT(poseAgain.capacity(), pose.size() + 70000u);
}

}  // namespace
