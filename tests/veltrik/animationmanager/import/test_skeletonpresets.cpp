// Skeleton preset tables: their orders and sizes, the values that tie tables together, the display names and the
// two operations on the active map.
#include "animationmanager/import/skeletonpresets.h"

#include <gtest/gtest.h>

#include <string>

using namespace Veltrik;

namespace {

TEST(SkeletonPresets, TablesFollowTheCanonicalOrderWithTheirSizes)
{
    struct Case {
        int type;
        int rows;
        bool hasPelvis;
    };
    const Case cases[] = {{ActorCore, 53, false}, {Daz3D, 54, true},     {Pellanor, 53, false},
                          {Mixamo, 53, false},    {MocapOnline, 53, false}, {Rokoko, 53, false},
                          {UnrealEngine, 53, false}, {Xsens, 53, false}, {StrydonFile, 54, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        int count = 0;
        const SkeletonMapEntry* t = GetSkeletonTable(c.type, count);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(count, c.rows);
        int id = 0;
        for (int i = 0; i < count; ++i, ++id) {
            if (!c.hasPelvis && id == 1)
                ++id;  // "pelvis" left out
            EXPECT_STREQ(t[i].rigBoneIds, RigBoneIds[id]) << i;
            EXPECT_NE(std::wstring(t[i].sourceBoneName), L"") << i;
        }
    }
    int count = 0;
    EXPECT_EQ(GetSkeletonTable(10, count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(GetSkeletonTable(-1, count), nullptr);
}

TEST(SkeletonPresets, MorvikTableHasTheThreeSpineRowAndNoPelvis)
{
    int count = 0;
    const SkeletonMapEntry* t = GetSkeletonTable(MorvikClip, count);
    ASSERT_EQ(count, 51);
    EXPECT_STREQ(t[0].rigBoneIds, L"torso");
    EXPECT_STREQ(t[1].rigBoneIds, L"fk_spine_1");
    EXPECT_STREQ(t[2].rigBoneIds, L"fk_spine_1,fk_spine_2,fk_spine_3");
    EXPECT_STREQ(t[2].sourceBoneName, L"MorvikRibcage");
    EXPECT_STREQ(t[3].rigBoneIds, L"l_clavicle");
    EXPECT_STREQ(t[50].rigBoneIds, L"r_toe_1_1");
    EXPECT_STREQ(t[50].sourceBoneName, L"MorvikRToe1");
}

TEST(SkeletonPresets, TablesThatShareNamesOrOffsets)
{
    int n1 = 0, n2 = 0;
    // The identity table's offsets are the Strydon table's, its names empty.
    const SkeletonMapEntry* id = GetSkeletonTable(0, n1, false, true);
    const SkeletonMapEntry* st = GetSkeletonTable(StrydonFile, n2);
    ASSERT_EQ(n1, 54);
    ASSERT_EQ(n2, 54);
    for (int i = 0; i < 54; ++i) {
        EXPECT_STREQ(id[i].sourceBoneName, L"");
        EXPECT_STREQ(id[i].rigBoneIds, st[i].rigBoneIds);
        EXPECT_EQ(id[i].rotationOffset, st[i].rotationOffset) << i;
    }
    // Xsens and the Pellanor X-axis table: the same names, other offsets.
    const SkeletonMapEntry* xs = GetSkeletonTable(Xsens, n1);
    const SkeletonMapEntry* px = GetSkeletonTable(Pellanor, n2, true);
    bool offsetsDiffer = false;
    for (int i = 0; i < 53; ++i) {
        EXPECT_STREQ(xs[i].sourceBoneName, px[i].sourceBoneName);
        offsetsDiffer |= !(xs[i].rotationOffset == px[i].rotationOffset);
    }
    EXPECT_TRUE(offsetsDiffer);
    // MocapOnline and Unreal: the same offsets, other names.
    const SkeletonMapEntry* mo = GetSkeletonTable(MocapOnline, n1);
    const SkeletonMapEntry* un = GetSkeletonTable(UnrealEngine, n2);
    for (int i = 0; i < 53; ++i) {
        EXPECT_EQ(mo[i].rotationOffset, un[i].rotationOffset) << i;
        EXPECT_STRNE(mo[i].sourceBoneName, un[i].sourceBoneName) << i;
    }
}

TEST(SkeletonPresets, StoredOffsetValues)
{
    int n = 0;
    const SkeletonMapEntry* ac = GetSkeletonTable(ActorCore, n);
    EXPECT_EQ(ac[8].rotationOffset, Point3(-1.38396f, 1.55055f, -2.87267f));   // l_hand,l_ik_hand
    EXPECT_EQ(ac[0].rotationOffset, Point3(1.5707964f, 0.0f, 0.0f));          // torso
    EXPECT_EQ(ac[52].rotationOffset, Point3(-0.0105243f, -0.0625351f, -3.10538f));
    const SkeletonMapEntry* ue = GetSkeletonTable(UnrealEngine, n);
    EXPECT_STREQ(ue[0].sourceBoneName, L"pelvis");
    EXPECT_EQ(ue[0].rotationOffset, Point3(0.0f, -1.5707964f, 0.0f));
}

TEST(SkeletonPresets, NamesAndTheActiveMap)
{
    EXPECT_EQ(GetSkeletonPresetCount(), 8);
    EXPECT_EQ(GetSkeletonPresetName(0), L"ActorCore (CC/iClone)");
    EXPECT_EQ(GetSkeletonPresetName(7), L"Xsens MVN");
    // The internal types have labels for the missing-nodes dialog; nothing else reads past the table.
    EXPECT_FALSE(GetSkeletonPresetName(StrydonFile).empty());
    EXPECT_FALSE(GetSkeletonPresetName(MorvikClip).empty());
    EXPECT_TRUE(GetSkeletonPresetName(-1).empty());
    EXPECT_TRUE(GetSkeletonPresetName(10).empty());

    ClearSkeletonMap();
    EXPECT_EQ(ActiveSkeletonMap().skeletonType, -1);
    EXPECT_EQ(ActiveSkeletonMap().count, 0);
    SetSkeletonMap(Mixamo, INodeTab());
    UseIdentitySkeletonMap();
    EXPECT_EQ(ActiveSkeletonMap().skeletonType, Mixamo);
    EXPECT_EQ(ActiveSkeletonMap().count, 54);
    EXPECT_FALSE(ActiveSkeletonMap().stripPrefix);
    ClearSkeletonMap();
    EXPECT_EQ(ActiveSkeletonMap().table, nullptr);
}

}  // namespace
