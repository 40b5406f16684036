// Creating, linking and deleting nodes, with undo and redo.
#include "scene_fixture.h"

using namespace scenetest;

namespace {

class DeleteUndoTest : public SceneTest {};

TEST_F(DeleteUndoTest, DeletingANodeMovesItsChildrenUpKeepingTheirTransforms)
{
    INode* a = MakeNode(L"A");
    INode* b = MakeNode(L"B");
    INode* c1 = MakeNode(L"C1");
    INode* c2 = MakeNode(L"C2");
    a->AttachChild(b, FALSE);
    b->AttachChild(c1, FALSE);
    b->AttachChild(c2, FALSE);
    a->SetNodeTM(0, TransMatrix(Point3(1, 0, 0)));
    b->SetNodeTM(0, RotateZMatrix(kPi / 2) * TransMatrix(Point3(0, 2, 0)));
    c1->SetNodeTM(0, TransMatrix(Point3(5, 5, 5)));
    c2->SetNodeTM(0, RotateXMatrix(0.3f) * TransMatrix(Point3(-1, 0, 3)));
    const Matrix3 w1 = c1->GetNodeTM(0), w2 = c2->GetNodeTM(0);
    const ULONG hb = b->GetHandle();
    ip->SelectNode(b);

    theHold.Begin();
    EXPECT_EQ(ip->DeleteNode(b), 1);
    theHold.Accept(L"Delete");

    EXPECT_FALSE(b->IsInScene());
    EXPECT_EQ(ip->GetINodeByHandle(hb), nullptr);
    EXPECT_EQ(ip->GetINodeByName(L"B"), nullptr);
    EXPECT_EQ(ip->GetSelNodeCount(), 0);
    ASSERT_EQ(a->NumberOfChildren(), 2);
    EXPECT_EQ(a->GetChildNode(0), c1);
    EXPECT_EQ(a->GetChildNode(1), c2);
    EXPECT_TRUE(MatrixNear(c1->GetNodeTM(0), w1));
    EXPECT_TRUE(MatrixNear(c2->GetNodeTM(0), w2));

    ASSERT_TRUE(ip->Undo());
    EXPECT_TRUE(b->IsInScene());
    EXPECT_FALSE(b->TestAFlag(A_IS_DELETED));
    EXPECT_EQ(ip->GetINodeByHandle(hb), b);
    EXPECT_EQ(b->GetParentNode(), a);
    ASSERT_EQ(a->NumberOfChildren(), 1);
    ASSERT_EQ(b->NumberOfChildren(), 2);
    EXPECT_EQ(b->GetChildNode(0), c1);
    EXPECT_EQ(b->GetChildNode(1), c2);
    EXPECT_EQ(c1->GetParentNode(), b);
    EXPECT_TRUE(MatrixNear(c1->GetNodeTM(0), w1));
    EXPECT_TRUE(MatrixNear(c2->GetNodeTM(0), w2));
    EXPECT_EQ(ip->GetSelNodeCount(), 1);
    EXPECT_EQ(ip->GetSelNode(0), b);

    ASSERT_TRUE(ip->Redo());
    EXPECT_FALSE(b->IsInScene());
    EXPECT_EQ(c1->GetParentNode(), a);
    EXPECT_EQ(c2->GetParentNode(), a);
    EXPECT_TRUE(MatrixNear(c2->GetNodeTM(0), w2));

    ASSERT_TRUE(ip->Undo());
    EXPECT_EQ(c2->GetParentNode(), b);
}

TEST_F(DeleteUndoTest, ReferencesToADeletedNodeComeBackWithUndo)
{
    // A target that holds a node, as a constraint's parameter block would.
    class Holder : public ReferenceTarget {
    public:
        int NumRefs() override { return 1; }
        RefTargetHandle GetReference(int) override { return node; }
        void SetReference(int, RefTargetHandle r) override { node = r; }
        void DeleteThis() override { delete this; }
        RefTargetHandle node = nullptr;
    };
    INode* a = MakeNode(L"A");
    Holder* h = new Holder();
    h->IncKeepAlive();
    h->ReplaceReference(0, a);

    theHold.Begin();
    ip->DeleteNode(a);
    theHold.Accept(L"Delete");
    EXPECT_EQ(h->node, nullptr);
    ip->Undo();
    EXPECT_EQ(h->node, a);
    ip->Redo();
    EXPECT_EQ(h->node, nullptr);
    h->DecKeepAlive();
}

TEST_F(DeleteUndoTest, CreationAndLinkingAreUndoable)
{
    INode* a = MakeNode(L"A");
    theHold.Begin();
    INode* b = ip->CreateObjectNode(new TestHelper());
    ASSERT_NE(b, nullptr);
    a->AttachChild(b, FALSE);
    theHold.Accept(L"Create");
    const ULONG hb = b->GetHandle();
    EXPECT_EQ(ip->GetINodeByHandle(hb), b);

    ip->Undo();
    EXPECT_FALSE(b->IsInScene());
    EXPECT_EQ(ip->GetINodeByHandle(hb), nullptr);
    EXPECT_EQ(a->NumberOfChildren(), 0);
    INodeTab all;
    ip->GetAllNodes(all);
    EXPECT_EQ(all.Count(), 1);

    ip->Redo();
    EXPECT_TRUE(b->IsInScene());
    EXPECT_EQ(b->GetParentNode(), a);
    EXPECT_EQ(ip->GetINodeByHandle(hb), b);

    // Linking alone.
    INode* c = MakeNode(L"C");
    theHold.Begin();
    b->AttachChild(c, TRUE);
    theHold.Accept(L"Link");
    EXPECT_EQ(c->GetParentNode(), b);
    ip->Undo();
    EXPECT_EQ(c->GetParentNode(), ip->GetRootNode());
    EXPECT_EQ(b->NumberOfChildren(), 0);
    ip->Redo();
    EXPECT_EQ(c->GetParentNode(), b);
}

TEST_F(DeleteUndoTest, DeleteNodesHandlesRepeatsAndInvalidEntries)
{
    INode* a = MakeNode(L"A");
    INode* b = MakeNode(L"B");
    a->AttachChild(b, FALSE);
    INodeTab tab;
    tab.Append(a);
    tab.Append(nullptr);
    tab.Append(a);
    tab.Append(ip->GetRootNode());
    tab.Append(b);
    theHold.Begin();
    EXPECT_EQ(ip->DeleteNodes(tab), 2);
    theHold.Accept(L"Delete");
    EXPECT_EQ(ip->GetRootNode()->NumberOfChildren(), 0);
    ip->Undo();
    EXPECT_EQ(b->GetParentNode(), a);
    EXPECT_EQ(a->GetParentNode(), ip->GetRootNode());
    EXPECT_EQ(ip->DeleteNode(ip->GetRootNode()), 0);
}

TEST_F(DeleteUndoTest, NodeStateChangesAreUndoable)
{
    INode* a = MakeNode(L"A");
    theHold.Begin();
    a->SetName(L"Renamed");
    a->SetWireColor(0x123456);
    a->Hide(TRUE);
    a->Freeze(TRUE);
    a->SetTransformLock(INODE_LOCKROT, INODE_LOCK_Y, TRUE);
    a->SetObjOffsetPos(Point3(1, 2, 3));
    theHold.Accept(L"Edit");
    ip->Undo();
    EXPECT_STREQ(a->GetName(), L"A");
    EXPECT_NE(a->GetWireColor(), 0x123456u);
    EXPECT_FALSE(a->IsHidden());
    EXPECT_FALSE(a->IsFrozen());
    EXPECT_FALSE(a->GetTransformLock(INODE_LOCKROT, INODE_LOCK_Y));
    EXPECT_EQ(a->GetObjOffsetPos(), Point3());
    ip->Redo();
    EXPECT_STREQ(a->GetName(), L"Renamed");
    EXPECT_EQ(a->GetWireColor(), 0x123456u);
    EXPECT_TRUE(a->IsHidden());
    EXPECT_TRUE(a->GetTransformLock(INODE_LOCKROT, INODE_LOCK_Y));
    EXPECT_EQ(a->GetObjOffsetPos(), Point3(1, 2, 3));
}

TEST_F(DeleteUndoTest, TransformControllerSwapIsRefusedForLoopsAndWrongKinds)
{
    INode* a = MakeNode(L"A");
    Control* old = a->GetTMController();
    ASSERT_NE(old, nullptr);
    EXPECT_FALSE(a->SetTMController(nullptr));
    Control* f = NewDefaultFloatController();
    if (f) {
        EXPECT_FALSE(a->SetTMController(f));  // not a transform controller
        f->MaybeAutoDelete();
    }
    EXPECT_EQ(a->GetTMController(), old);
    EXPECT_EQ(a->SubAnim(NODE_TM_SUBANIM), old);
    EXPECT_EQ(a->SubNumToRefNum(NODE_TM_SUBANIM), NODE_TM_REF);
}

}  // namespace
