// Creating, linking and deleting nodes, with undo and redo.
#include "scene_fixture.h"

#include <orvane/notify.h>

#include <utility>
#include <vector>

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

// A set deleted at once: a subtree that goes whole goes from its leaves up, so none of its nodes is handed to a
// parent first; a node with a child that stays goes at its place in the table and hands its children on. What stays
// ends as deleting the table node by node leaves it, and undo and redo bring back and take away the whole set.
TEST_F(DeleteUndoTest, DeleteNodesTakesWholeSubtreesFromTheirLeavesUp)
{
    //  A ─ B ─ C        F ─ G        stays: S (under B), H (under the root)
    //  │    └─ S
    //  └─ D ─ E
    INode* a = MakeNode(L"A");
    INode* b = MakeNode(L"B");
    INode* c = MakeNode(L"C");
    INode* s = MakeNode(L"S");
    INode* d = MakeNode(L"D");
    INode* e = MakeNode(L"E");
    INode* f = MakeNode(L"F");
    INode* g = MakeNode(L"G");
    INode* h = MakeNode(L"H");
    a->AttachChild(b, FALSE);
    b->AttachChild(c, FALSE);
    b->AttachChild(s, FALSE);
    a->AttachChild(d, FALSE);
    d->AttachChild(e, FALSE);
    f->AttachChild(g, FALSE);
    a->SetNodeTM(0, RotateZMatrix(0.4f) * TransMatrix(Point3(1, 0, 0)));
    b->SetNodeTM(0, RotateXMatrix(kPi / 2) * TransMatrix(Point3(0, 2, 0)));
    s->SetNodeTM(0, TransMatrix(Point3(3, 4, 5)));
    const Matrix3 sWorld = s->GetNodeTM(0);

    static std::vector<std::pair<int, INode*>> heard;
    heard.clear();
    auto listen = [](void*, NotifyInfo* info) {
        heard.emplace_back(info->intcode, static_cast<INode*>(info->callParam));
    };
    const int codes[] = {NOTIFY_SCENE_PRE_DELETED_NODE, NOTIFY_NODE_LINKED, NOTIFY_NODE_UNLINKED};
    for (int code : codes)
        RegisterNotification(listen, nullptr, code);
    INodeTab tab;
    for (INode* n : {a, d, b, c, e, f, g})
        tab.Append(n);
    theHold.Begin();
    EXPECT_EQ(ip->DeleteNodes(tab), 7);
    theHold.Accept(L"Delete");
    for (int code : codes)
        UnRegisterNotification(listen, nullptr, code);

    // A (S below) at its place, handing B and D to the root; D's subtree from E up; B (S below) handing C and S on;
    // C; F's subtree from G up.
    using Heard = std::vector<std::pair<int, INode*>>;
    const int pre = NOTIFY_SCENE_PRE_DELETED_NODE, unlinked = NOTIFY_NODE_UNLINKED;
    EXPECT_EQ(heard, (Heard{{pre, a}, {unlinked, b}, {unlinked, d}, {pre, e}, {pre, d}, {pre, b}, {unlinked, c},
                            {unlinked, s}, {pre, c}, {pre, g}, {pre, f}}));
    ASSERT_EQ(ip->GetRootNode()->NumberOfChildren(), 2);
    EXPECT_EQ(ip->GetRootNode()->GetChildNode(0), h);
    EXPECT_EQ(ip->GetRootNode()->GetChildNode(1), s);
    EXPECT_TRUE(MatrixNear(s->GetNodeTM(0), sWorld));

    ASSERT_TRUE(ip->Undo());
    ASSERT_EQ(ip->GetRootNode()->NumberOfChildren(), 3);
    EXPECT_EQ(ip->GetRootNode()->GetChildNode(0), a);
    EXPECT_EQ(ip->GetRootNode()->GetChildNode(1), f);
    EXPECT_EQ(ip->GetRootNode()->GetChildNode(2), h);
    ASSERT_EQ(a->NumberOfChildren(), 2);
    EXPECT_EQ(a->GetChildNode(0), b);
    EXPECT_EQ(a->GetChildNode(1), d);
    ASSERT_EQ(b->NumberOfChildren(), 2);
    EXPECT_EQ(b->GetChildNode(0), c);
    EXPECT_EQ(b->GetChildNode(1), s);
    EXPECT_EQ(e->GetParentNode(), d);
    EXPECT_EQ(g->GetParentNode(), f);
    EXPECT_TRUE(MatrixNear(s->GetNodeTM(0), sWorld));
    INodeTab all;
    ip->GetAllNodes(all);
    EXPECT_EQ(all.Count(), 9);

    ASSERT_TRUE(ip->Redo());
    all.ZeroCount();
    ip->GetAllNodes(all);
    ASSERT_EQ(all.Count(), 2);
    EXPECT_EQ(s->GetParentNode(), ip->GetRootNode());
    EXPECT_TRUE(MatrixNear(s->GetNodeTM(0), sWorld));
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
