// Undoing and redoing the creation of nodes that were linked while the hold was suspended (no link records).
#include "scene_fixture.h"

#include <orvane/hold.h>
#include <orvane/layer.h>

using namespace scenetest;

namespace {

class CreateUndoTest : public SceneTest {
protected:
    INode* Create(const wchar_t* name)
    {
        INode* n = ip->CreateObjectNode(new TestHelper);
        n->SetName(name);
        return n;
    }
};

// A child made before its parent and linked under it unrecorded: undo leaves no node listing a removed node,
// clearing the buffer destroys them safely, and redo gives the hierarchy back.
TEST_F(CreateUndoTest, UnrecordedLinksAreTakenDownAndRestored)
{
    const int before = ip->GetRootNode()->NumberOfChildren();
    theHold.Begin();
    INode* child = Create(L"Child");
    INode* parent = Create(L"Parent");
    INode* grandChild = Create(L"GrandChild");
    theHold.Suspend();
    parent->AttachChild(child, FALSE);
    child->AttachChild(grandChild, FALSE);
    theHold.Resume();
    theHold.Accept(L"Create");

    ASSERT_TRUE(ip->Undo());
    EXPECT_FALSE(parent->IsInScene());
    EXPECT_FALSE(child->IsInScene());
    EXPECT_EQ(parent->NumberOfChildren(), 0);
    EXPECT_EQ(child->NumberOfChildren(), 0);
    EXPECT_EQ(ip->GetRootNode()->NumberOfChildren(), before);

    ASSERT_TRUE(ip->Redo());
    EXPECT_EQ(child->GetParentNode(), parent);
    EXPECT_EQ(grandChild->GetParentNode(), child);
    ASSERT_EQ(parent->NumberOfChildren(), 1);
    EXPECT_EQ(ip->GetRootNode()->NumberOfChildren(), before + 1);

    ASSERT_TRUE(ip->Undo());
    theHold.ClearUndoBuffer();
    OrvaneSDK::FlushDeferredDeletions();
    EXPECT_EQ(ip->GetRootNode()->NumberOfChildren(), before);
}

// A node made in one step and moved to another layer while the hold was suspended (no layer record): undo takes it
// out of every layer list, redo puts it into one, and the scene saves into a file that loads.
TEST_F(CreateUndoTest, UnrecordedLayerMoveLeavesTheNodeInOneLayer)
{
    ILayerManager* lm = ip->GetLayerManager();
    theHold.Begin();
    ILayer* rig = lm->CreateLayer(MSTR(L"Rig Bones"));
    INode* bone = Create(L"Bone");
    theHold.Suspend();
    rig->AddToLayer(bone);
    theHold.Resume();
    theHold.Accept(L"Create");
    ASSERT_EQ(bone->GetLayer(), rig);

    ASSERT_TRUE(ip->Undo());
    EXPECT_EQ(rig->NumNodes(), 0);
    EXPECT_EQ(lm->GetRootLayer()->NumNodes(), 0);
    ASSERT_TRUE(ip->Redo());
    int listed = 0;
    for (int i = 0; i < lm->GetLayerCount(); ++i)
        for (int k = 0; k < lm->GetLayer(i)->NumNodes(); ++k)
            if (lm->GetLayer(i)->GetNode(k) == bone) {
                ++listed;
                EXPECT_EQ(bone->GetLayer(), lm->GetLayer(i));
            }
    EXPECT_EQ(listed, 1);

    std::vector<std::uint8_t> bytes;
    MSTR error;
    ASSERT_TRUE(ip->SaveSceneToBytes(bytes, &error));
    EXPECT_TRUE(ip->LoadSceneFromBytes(bytes, &error)) << std::string(error.begin(), error.end());
}

}  // namespace
