// Scene files that link a reference holding a sub-controller to an object of another kind are refused whole,
// naming the object and the reference: every host class with such references, each pointed at each kind
// (subcontroller_slots.h). Without the check the first evaluation reads a point, a rotation or a matrix into a float.
#include "scene_fixture.h"

#include "subcontroller_slots.h"

#include <orvane/node.h>

using namespace scenetest;

namespace {

// A node turned by Euler XYZ whose X track a crafted file gives the node's position controller: refused whole, with
// the object, the reference and the kind it takes named, and the open scene untouched.
TEST_F(SceneTest, AFileGivingAnEulerAngleAPositionTrackIsRefused)
{
    INode* node = MakeNode(L"Arm");
    Control* prs = node->GetTMController();
    ASSERT_TRUE(prs->SetRotationController(
        static_cast<Control*>(CreateInstance(CTRL_ROTATION_CLASS_ID, EULER_XYZ_CLASS_ID))));
    std::vector<std::uint8_t> good;
    MSTR error;
    ASSERT_TRUE(ip->SaveSceneToBytes(good, &error));
    const auto objects = scenebytes::Objects(good);
    const int euler = scenebytes::FindObject(objects, CTRL_ROTATION_CLASS_ID, EULER_XYZ_CLASS_ID);
    const int position = scenebytes::FindObject(objects, CTRL_POSITION_CLASS_ID, BEZIER_POSITION_CLASS_ID);
    ASSERT_GE(euler, 0);
    ASSERT_GE(position, 0);

    std::vector<std::uint8_t> bytes = good;
    ASSERT_TRUE(scenebytes::SetLink(bytes, objects[size_t(euler)], 0, position));
    scenebytes::Reseal(bytes);
    EXPECT_FALSE(ip->LoadSceneFromBytes(bytes, &error));
    EXPECT_EQ(subslots::Text(std::wstring(error)),
              "cannot load the scene: object " + std::to_string(euler) + " \"Euler XYZ\" cannot hold object " +
                  std::to_string(position) + " \"Bezier Position\" in its reference 0 (it takes a float controller "
                  "there)");
    EXPECT_EQ(ip->GetINodeByName(L"Arm"), node);
    EXPECT_EQ(node->GetTMController()->GetRotationController()->ClassID(), EULER_XYZ_CLASS_ID);

    // The untouched file loads, and its node turns as before.
    EXPECT_TRUE(ip->LoadSceneFromBytes(good, &error)) << subslots::Text(std::wstring(error));
    ASSERT_NE(ip->GetINodeByName(L"Arm"), nullptr);
    EXPECT_TRUE(MatrixNear(ip->GetINodeByName(L"Arm")->GetNodeTM(0), Matrix3()));
}

TEST_F(SceneTest, EverySubControllerSlotTakesOnlyItsKindFromAFile)
{
    const std::set<std::string> covered = subslots::CheckEveryClass();
    // The table reaches the host's compound controllers and the blocks of its objects.
    for (const char* name : {"PRS", "Euler XYZ", "Position XYZ", "Scale XYZ", "Float List",
                             "Rotation List", "Point"})
        EXPECT_TRUE(covered.count(name)) << name << " has no slot checked";
}

}  // namespace
