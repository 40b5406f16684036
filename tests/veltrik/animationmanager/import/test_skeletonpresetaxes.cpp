// The Mixamo preset's rotation offsets against the default two-legged rig: a loaded bone whose world frame makes the
// apply step put the rig bone at rest must have its local Y axis along the bone toward its child, as character tools
// export that skeleton (the hips keep the world frame). The offsets are read back through the identity table and the
// apply's composition Euler(rig row) * Euler(preset row)^-1, so a wrong row, a wrong identity row or a swapped
// composition shows as a bone whose implied Y axis points elsewhere.
#include "animationmanager/import/skeletonpresets.h"
#include "maths.h"
#include "rig/rigsystem.h"
#include "rig_fixture.h"

#include <orvane/core.h>

#include <string>

using namespace Veltrik;

namespace {

using SkeletonPresetAxesTest = rigtest::SceneTest;

// The row of the table whose source name is name; null when there is none.
const SkeletonMapEntry* Row(const SkeletonMapEntry* table, int count, const std::wstring& name)
{
    for (int i = 0; i < count; ++i)
        if (name == table[i].sourceBoneName)
            return &table[i];
    return nullptr;
}

TEST_F(SkeletonPresetAxesTest, MixamoOffsetsPutTheLoadedYAxisAlongTheRigBones)
{
    auto* rig = new RigSystem(FALSE);
    ip->CreateObjectNode(rig);
    rig->SetType(RigType_Biped);
    ASSERT_TRUE(rig->CreateRig());
    INodeTab all;
    for (int i = 0; i < ip->GetRootNode()->NumberOfChildren(); ++i) {
        INode* n = ip->GetRootNode()->GetChildNode(i);
        all.Append(1, &n);
    }
    std::vector<INode*> stack(all.begin(), all.end());
    all.SetCount(0);
    while (!stack.empty()) {
        INode* n = stack.back();
        stack.pop_back();
        all.Append(1, &n);
        for (int i = 0; i < n->NumberOfChildren(); ++i)
            stack.push_back(n->GetChildNode(i));
    }

    int count = 0, idCount = 0;
    const SkeletonMapEntry* table = GetSkeletonTable(Mixamo, count);
    ASSERT_NE(GetSkeletonTable(Mixamo, idCount, false, true), nullptr);
    UseIdentitySkeletonMap();

    // Joint, and the joint its bone points to, or where the bone ends there, the rig node whose X axis runs along
    // the matching rig bone (the foot control's X axis points down; its deforming bone's runs to the toes).
    struct Case {
        const wchar_t* joint;
        const wchar_t* child;
        const wchar_t* axisNode = L"";
    };
    const Case cases[] = {
        {L"mixamorig:Hips", L"mixamorig:Spine"},          {L"mixamorig:Spine", L"mixamorig:Spine1"},
        {L"mixamorig:Spine1", L"", L"Rig_fk_spine_2"},                       {L"mixamorig:Neck", L"mixamorig:Head"},
        {L"mixamorig:Head", L"", L"Rig_bone_head"},                         {L"mixamorig:LeftShoulder", L"mixamorig:LeftArm"},
        {L"mixamorig:LeftArm", L"mixamorig:LeftForeArm"}, {L"mixamorig:LeftForeArm", L"mixamorig:LeftHand"},
        {L"mixamorig:LeftHand", L"", L"Rig_bone_l_hand"},                     {L"mixamorig:RightShoulder", L"mixamorig:RightArm"},
        {L"mixamorig:RightArm", L"mixamorig:RightForeArm"}, {L"mixamorig:RightForeArm", L"mixamorig:RightHand"},
        {L"mixamorig:RightHand", L"", L"Rig_bone_r_hand"},                    {L"mixamorig:LeftUpLeg", L"mixamorig:LeftLeg"},
        {L"mixamorig:LeftLeg", L"mixamorig:LeftFoot"},    {L"mixamorig:LeftFoot", L"", L"Rig_bone_l_foot"},
        {L"mixamorig:RightUpLeg", L"mixamorig:RightLeg"}, {L"mixamorig:RightLeg", L"mixamorig:RightFoot"},
        {L"mixamorig:RightFoot", L"", L"Rig_bone_r_foot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromWCharArray(c.joint).toStdString());
        const SkeletonMapEntry* row = Row(table, count, c.joint);
        ASSERT_NE(row, nullptr);
        INode* bone = FindNodeByTags(all, row->rigBoneIds);
        ASSERT_NE(bone, nullptr);
        Point3 rigOffset;
        ASSERT_TRUE(GetSkeletonMapOffset(bone, rigOffset));
        const Matrix3 applied = QuatToTM(EulerPoint3ToQuat(rigOffset) * EulerPoint3ToQuat(row->rotationOffset).Inverse());
        Matrix3 rest = bone->GetNodeTM(0);
        Point3 along;
        if (*c.axisNode) {
            INode* axis = ip->GetINodeByName(c.axisNode);
            ASSERT_NE(axis, nullptr);
            along = axis->GetNodeTM(0).GetRow(0);
        } else {
            const SkeletonMapEntry* childRow = Row(table, count, c.child);
            ASSERT_NE(childRow, nullptr);
            INode* child = FindNodeByTags(all, childRow->rigBoneIds);
            ASSERT_NE(child, nullptr);
            along = child->GetNodeTM(0).GetTrans() - rest.GetTrans();
        }
        rest.NoTrans();
        // The loaded world frame that the apply turns into the rig's rest frame.
        const Matrix3 loaded = Inverse(applied) * rest;
        const Point3 y = Normalize(loaded.GetRow(1));
        EXPECT_GT(y % Normalize(along), 0.95f) << "Y (" << y.x << ", " << y.y << ", " << y.z << ")";
    }
    ClearSkeletonMap();
}

}  // namespace
