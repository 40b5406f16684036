// Creating, linking and deleting nodes, with undo and redo.
#include "scene_fixture.h"

#include <orvane/leftscene.h>
#include <orvane/notify.h>
#include <orvane/stdobjects.h>

#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace scenetest;

namespace {

class DeleteUndoTest : public SceneTest {};

// A target that holds a node, as a constraint's parameter block would.
class Holder : public ReferenceTarget {
public:
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int) override { return node; }
    void SetReference(int, RefTargetHandle r) override { node = r; }
    void DeleteThis() override { delete this; }
    RefTargetHandle node = nullptr;
};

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

// A monitor that names a holder, as a plug-in object watching a track weakly does.
class NamedMonitor : public IRefTargMonitor {
public:
    explicit NamedMonitor(ReferenceMaker* h) : holder(h) {}
    RefResult ProcessRefTargMonitorMsg(const Interval&, RefTargetHandle, PartID&, RefMessage, bool, bool) override
    {
        return REF_SUCCEED;
    }
    int ProcessEnumDependents(DependentEnumProc*) override { return 0; }
    ReferenceMaker* MonitorHolder() override { return holder; }
    ReferenceMaker* holder;
};

// What a node out of the scene holds has left the scene with it, through every way out (deleted in a step, the
// deletion redone, the creation undone) and back (undo, redo); what the scene also holds, what no node holds, and a
// weak watch of the scene, do not make it leave.
TEST_F(DeleteUndoTest, LeftSceneWithNodeFollowsTheNodeOutAndBack)
{
    using OrvaneSDK::LeftSceneWithNode;
    INode* a = MakeNode(L"A");
    INode* b = MakeNode(L"B");
    Control* tm = a->GetTMController();
    ReferenceTarget* object = a->GetObjectRefTarget();
    ASSERT_NE(tm, nullptr);
    ASSERT_NE(object, nullptr);
    // A track both nodes hold, and one only A holds.
    Control* shared = NewDefaultFloatController();
    Control* own = NewDefaultFloatController();
    ASSERT_NE(shared, nullptr);
    ASSERT_NE(own, nullptr);
    a->SetVisController(own);
    b->SetVisController(shared);
    // A free object holding A's track, and a weak watch of it for B (a node of the scene).
    Holder* loose = new Holder();
    loose->IncKeepAlive();
    loose->ReplaceReference(0, own);
    NamedMonitor named(b);
    auto* watch = new RefTargMonitorRefMaker(named, tm, false);

    EXPECT_FALSE(LeftSceneWithNode(nullptr));
    EXPECT_FALSE(LeftSceneWithNode(ip->GetRootNode()));
    EXPECT_FALSE(LeftSceneWithNode(loose));  // no node holds it
    for (Animatable* x : std::vector<Animatable*>{a, tm, object, own, shared})
        EXPECT_FALSE(LeftSceneWithNode(x));

    theHold.Begin();
    ip->DeleteNode(a);
    theHold.Accept(L"Delete");
    for (Animatable* x : std::vector<Animatable*>{a, tm, object, own})
        EXPECT_TRUE(LeftSceneWithNode(x));
    EXPECT_FALSE(LeftSceneWithNode(shared)) << "B holds it too";
    a->SetVisController(shared);  // outside undo: now both hold it
    EXPECT_FALSE(LeftSceneWithNode(shared));
    EXPECT_FALSE(LeftSceneWithNode(b));

    ASSERT_TRUE(ip->Undo());
    for (Animatable* x : std::vector<Animatable*>{a, tm, object})
        EXPECT_FALSE(LeftSceneWithNode(x));
    ASSERT_TRUE(ip->Redo());
    for (Animatable* x : std::vector<Animatable*>{a, tm, object})
        EXPECT_TRUE(LeftSceneWithNode(x));

    // B deleted too (in a step): what both held has left with them.
    theHold.Begin();
    ip->DeleteNode(b);
    theHold.Accept(L"Delete");
    EXPECT_TRUE(LeftSceneWithNode(shared));
    ASSERT_TRUE(ip->Undo());
    EXPECT_FALSE(LeftSceneWithNode(shared));

    // A creation undone, and redone.
    theHold.Begin();
    INode* c = ip->CreateObjectNode(new TestHelper());
    theHold.Accept(L"Create");
    ASSERT_NE(c, nullptr);
    Control* ctm = c->GetTMController();
    EXPECT_FALSE(LeftSceneWithNode(ctm));
    ASSERT_TRUE(ip->Undo());
    EXPECT_TRUE(LeftSceneWithNode(c));
    EXPECT_TRUE(LeftSceneWithNode(ctm));
    ASSERT_TRUE(ip->Redo());
    EXPECT_FALSE(LeftSceneWithNode(ctm));

    // The kind of holder, and the node of the scene that holds: a track given to its node in the step that made the
    // node is held by nothing once the undo took it off.
    using OrvaneSDK::SceneHold;
    using OrvaneSDK::SceneHoldOf;
    INode* holder = nullptr;
    EXPECT_EQ(SceneHoldOf(ctm, &holder), SceneHold::kScene);
    EXPECT_EQ(holder, c);
    EXPECT_EQ(SceneHoldOf(loose, &holder), SceneHold::kNothing);
    EXPECT_EQ(holder, nullptr);
    EXPECT_EQ(SceneHoldOf(ip->GetRootNode(), &holder), SceneHold::kScene);
    EXPECT_EQ(holder, nullptr);
    theHold.Begin();
    INode* d = ip->CreateObjectNode(new TestHelper());
    ASSERT_NE(d, nullptr);
    Control* given = NewDefaultFloatController();
    d->SetVisController(given);
    theHold.Accept(L"Create");
    EXPECT_EQ(SceneHoldOf(given, &holder), SceneHold::kScene);
    EXPECT_EQ(holder, d);
    ASSERT_TRUE(ip->Undo());
    EXPECT_EQ(SceneHoldOf(d->GetTMController(), &holder), SceneHold::kLeftWithNode);
    EXPECT_EQ(holder, nullptr);
    EXPECT_EQ(SceneHoldOf(given), SceneHold::kNothing);
    EXPECT_FALSE(LeftSceneWithNode(given));
    ASSERT_TRUE(ip->Redo());
    EXPECT_EQ(SceneHoldOf(given, &holder), SceneHold::kScene);
    EXPECT_EQ(holder, d);

    watch->DeleteThis();
    loose->DecKeepAlive();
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

// ---------------------------------------------------------------- edits made outside undo between undo and redo
// Records act on the scene as it is when they run, which need not be as they left it: edits outside undo may have
// come between. Whatever came between, the children lists and the parent links agree after every undo and redo, a
// node deleted outside undo stays deleted, no node comes back twice, and the scene saves into a file that loads.

namespace {

// The nodes of a small scene (A ─ B ─ C, and D), kept alive for the checks whatever the scene does with them.
struct Cast {
    Interface* ip = nullptr;
    INode *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr, *x = nullptr, *y = nullptr;
    std::vector<INode*> known;
    std::vector<OrvaneSDK::KeepAliveRef> keep;

    INode* Know(INode* n)
    {
        if (n) {
            known.push_back(n);
            keep.emplace_back(n);
        }
        return n;
    }
    INode* Make(const wchar_t* name, INode* parent)
    {
        INode* n = Know(ip->CreateObjectNode(new PointHelpObject()));
        n->SetName(name);
        if (parent)
            parent->AttachChild(n, FALSE);
        return n;
    }
};

struct OutsideEditRow {
    const char* name;
    std::function<void(Cast&)> recorded;
    // Answers the nodes it deleted: they must never come back.
    std::function<std::vector<INode*>(Cast&)> outside;
};

std::vector<INode*> Deleted(Interface* ip, INode* n)
{
    ip->DeleteNode(n);
    return {n};
}

class OutsideUndoTest : public SceneTest {};

TEST_F(OutsideUndoTest, EditsOutsideUndoLeaveEveryUndoAndRedoATreeThatSavesAndLoads)
{
    const std::vector<OutsideEditRow> rows = {
        {"a build, then its middle node deleted",
         [](Cast& k) {
             k.x = k.Make(L"X", k.d);
             k.y = k.Make(L"Y", k.x);
             k.Make(L"Z", k.y);
         },
         [](Cast& k) { return Deleted(k.ip, k.y); }},
        {"a link, then another link of the same node",
         [](Cast& k) { k.d->AttachChild(k.c, TRUE); }, [](Cast& k) {
             k.a->AttachChild(k.c, TRUE);
             return std::vector<INode*>{};
         }},
        {"a link, then its new parent deleted",
         [](Cast& k) { k.d->AttachChild(k.c, TRUE); }, [](Cast& k) { return Deleted(k.ip, k.d); }},
        {"a link, then its old parent deleted",
         [](Cast& k) { k.d->AttachChild(k.c, TRUE); }, [](Cast& k) { return Deleted(k.ip, k.b); }},
        {"a deletion (of a selected node in a named set), then the child it handed on deleted",
         [](Cast& k) { k.ip->DeleteNode(k.b); }, [](Cast& k) { return Deleted(k.ip, k.c); }},
        {"a deletion, then the child it handed on linked elsewhere",
         [](Cast& k) { k.ip->DeleteNode(k.b); }, [](Cast& k) {
             k.d->AttachChild(k.c, TRUE);
             return std::vector<INode*>{};
         }},
        {"a deletion of a subtree, then its parent deleted",
         [](Cast& k) {
             INodeTab tab;
             tab.Append(k.b);
             tab.Append(k.c);
             k.ip->DeleteNodes(tab);
         },
         [](Cast& k) { return Deleted(k.ip, k.a); }},
        {"a creation, then a child made under it",
         [](Cast& k) { k.x = k.Make(L"X", k.c); }, [](Cast& k) {
             k.y = k.Make(L"Y", k.x);
             return std::vector<INode*>{};
         }},
        {"a creation, then it is deleted",
         [](Cast& k) { k.x = k.Make(L"X", k.c); }, [](Cast& k) { return Deleted(k.ip, k.x); }},
        {"an unlink, then a link under another node",
         [](Cast& k) { k.c->Detach(0, TRUE); }, [](Cast& k) {
             k.d->AttachChild(k.c, TRUE);
             return std::vector<INode*>{};
         }},
        {"a rename, then another rename and a node under it",
         [](Cast& k) { k.b->SetName(L"B2"); }, [](Cast& k) {
             k.b->SetName(L"B3");
             k.y = k.Make(L"B2", k.b);
             return std::vector<INode*>{};
         }},
        {"a copy, then the copy deleted and the original copied",
         [](Cast& k) { k.x = k.Know(k.ip->CloneNode(k.b)); }, [](Cast& k) {
             k.y = k.Know(k.ip->CloneNode(k.b));
             return Deleted(k.ip, k.x);
         }},
        {"a named set made, then one of its nodes deleted",
         [](Cast& k) {
             INodeTab tab;
             tab.Append(k.b);
             tab.Append(k.c);
             INamedSelectionSetManager::GetInstance()->AddNewNamedSelSet(tab, L"Set2");
         },
         [](Cast& k) { return Deleted(k.ip, k.c); }},
    };
    const std::vector<std::vector<bool>> sequences = {{true}, {true, false}, {true, false, true}};  // true: undo
    for (const auto& row : rows) {
        for (const auto& sequence : sequences) {
            SCOPED_TRACE(std::string(row.name) + ", " + std::to_string(sequence.size()) + " steps");
            ip->ResetScene();
            Cast k;
            k.ip = ip;
            k.a = k.Make(L"A", nullptr);
            k.b = k.Make(L"B", k.a);
            k.c = k.Make(L"C", k.b);
            k.d = k.Make(L"D", nullptr);
            ip->SelectNode(k.b);
            INodeTab set;
            set.Append(k.b);
            set.Append(k.c);
            INamedSelectionSetManager::GetInstance()->AddNewNamedSelSet(set, L"Set");
            SaveLog log;
            theHold.Begin();
            row.recorded(k);
            theHold.Accept(L"Edit");
            const std::vector<INode*> gone = row.outside(k);
            ASSERT_TRUE(TreeAgrees(ip, k.known));
            ASSERT_TRUE(log.Save(ip, "the edits"));
            int step = 0;
            for (bool undo : sequence) {
                ASSERT_TRUE(undo ? ip->Undo() : ip->Redo());
                const std::string what = (undo ? "undo " : "redo ") + std::to_string(++step);
                ASSERT_TRUE(TreeAgrees(ip, k.known)) << what;
                for (INode* n : gone)
                    EXPECT_FALSE(n->IsInScene()) << what << ": a node deleted outside undo came back";
                auto* sets = INamedSelectionSetManager::GetInstance();
                for (int s = 0; s < sets->GetNumNamedSelSets(); ++s)
                    for (int i = 0; i < sets->GetNamedSelSetItemCount(s); ++i)
                        EXPECT_TRUE(sets->GetNamedSelSetItem(s, i)->IsInScene()) << what;
                ASSERT_TRUE(log.Save(ip, what));
            }
            ASSERT_TRUE(log.LoadAll(ip));
        }
    }
}

TEST_F(OutsideUndoTest, LinksFollowTheNodeFromWhereItIsNow)
{
    Cast k;
    k.ip = ip;
    k.a = k.Make(L"A", nullptr);
    k.b = k.Make(L"B", nullptr);
    k.c = k.Make(L"C", k.a);
    theHold.Begin();
    k.b->AttachChild(k.c, TRUE);
    theHold.Accept(L"Link");
    k.a->AttachChild(k.c, TRUE);  // outside undo
    ASSERT_TRUE(ip->Undo());
    EXPECT_EQ(k.c->GetParentNode(), k.a);
    EXPECT_EQ(k.a->NumberOfChildren(), 1);
    EXPECT_EQ(k.b->NumberOfChildren(), 0);
    ASSERT_TRUE(ip->Redo());
    EXPECT_EQ(k.c->GetParentNode(), k.b);
    EXPECT_EQ(k.a->NumberOfChildren(), 0);
    EXPECT_EQ(k.b->NumberOfChildren(), 1);

    // The parent the redo would link to is deleted outside undo: the node stays where the undo put it.
    ASSERT_TRUE(ip->Undo());
    ip->DeleteNode(k.b);
    ASSERT_TRUE(ip->Redo());
    EXPECT_FALSE(k.b->IsInScene());
    EXPECT_EQ(k.c->GetParentNode(), k.a);
    EXPECT_TRUE(TreeAgrees(ip, k.known));

    // A link that would now close a loop leaves the node where it is.
    INode* e = k.Make(L"E", nullptr);
    theHold.Begin();
    e->AttachChild(k.a, TRUE);
    theHold.Accept(L"Link");
    ASSERT_TRUE(ip->Undo());
    k.a->AttachChild(e, TRUE);  // outside undo: E under A
    ASSERT_TRUE(ip->Redo());
    EXPECT_EQ(e->GetParentNode(), k.a);
    EXPECT_EQ(k.a->GetParentNode(), ip->GetRootNode());
    EXPECT_TRUE(TreeAgrees(ip, k.known));
}

// A node deleted outside undo never comes back, so nothing may point at it again: a redo that would restore a
// reference to it leaves the reference empty, and a new reference to it is refused.
TEST_F(OutsideUndoTest, NoReferenceComesBackToANodeDeletedForGood)
{
    Holder* h = new Holder();
    h->IncKeepAlive();
    INode* x = nullptr;
    theHold.Begin();
    x = MakeNode(L"X");
    h->ReplaceReference(0, x);
    theHold.Accept(L"Build");
    OrvaneSDK::KeepAliveRef keep(x);
    ip->DeleteNode(x);  // outside undo
    EXPECT_EQ(h->node, nullptr);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(ip->Undo());
        EXPECT_EQ(h->node, nullptr);
        ASSERT_TRUE(ip->Redo());
        EXPECT_EQ(h->node, nullptr) << "a redo pointed the reference at the deleted node again";
        EXPECT_FALSE(x->IsInScene());
    }
    EXPECT_EQ(h->ReplaceReference(0, x), REF_FAIL);
    EXPECT_EQ(h->node, nullptr);
    EXPECT_FALSE(x->HasDependents());

    // A node deleted inside undo is only out of the scene: the undo brings both the node and the reference back.
    INode* y = MakeNode(L"Y");
    h->ReplaceReference(0, y);
    theHold.Begin();
    ip->DeleteNode(y);
    theHold.Accept(L"Delete");
    ASSERT_TRUE(ip->Undo());
    EXPECT_EQ(h->node, y);
    h->DecKeepAlive();
}

// A seeded storm of creations, deletions, links, unlinks, copies, renames, selections and small builds (several
// nodes made and linked in one step), each made in an undo step or outside undo at random, mixed with runs of undo
// and redo. After every step the tree agrees with itself; after every undo and redo the scene saves, and at the end
// every save loads and gives back the tree saved.
TEST_F(OutsideUndoTest, StormOfRecordedAndUnrecordedEditsKeepsTheTreeWhole)
{
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        ip->ResetScene();
        std::mt19937 rng(seed);
        auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
        Cast k;
        k.ip = ip;
        int made = 0;
        auto name = [&made] { return L"N" + std::to_wstring(++made); };
        for (int i = 0; i < 6; ++i)
            k.Make(name().c_str(), nullptr);
        auto live = [&k] {
            std::vector<INode*> v;
            for (INode* n : k.known)
                if (n->IsInScene())
                    v.push_back(n);
            return v;
        };
        SaveLog log;
        for (int step = 0; step < 100; ++step) {
            const std::vector<INode*> nodes = live();
            auto any = [&]() -> INode* {
                return nodes.empty() ? nullptr : nodes[static_cast<size_t>(pick(static_cast<int>(nodes.size())))];
            };
            // The scene kept small (what a save costs is the storm's time): past 24 nodes a creation deletes.
            int op = pick(12);
            if (nodes.size() > 24 && (op == 0 || op == 6 || op == 9))
                op = 2;
            std::string what;
            if (op >= 10) {
                const bool undo = op == 10;
                const int runs = 1 + pick(3);
                for (int r = 0; r < runs; ++r)
                    undo ? ip->Undo() : ip->Redo();
                what = (undo ? "undo x" : "redo x") + std::to_string(runs);
            } else {
                const bool recorded = pick(2) == 0;
                if (recorded)
                    theHold.Begin();
                INode* n = any();
                INode* m = any();
                switch (op) {
                    case 0: what = "create"; k.Make(name().c_str(), pick(2) ? m : nullptr); break;
                    case 1:
                        what = "delete";
                        if (n)
                            ip->DeleteNode(n);
                        break;
                    case 2: {
                        what = "delete several";
                        INodeTab tab;
                        for (int i = 0; i < 3; ++i)
                            if (INode* o = any())
                                tab.Append(o);
                        ip->DeleteNodes(tab);
                        break;
                    }
                    case 3:
                    case 4:
                        what = "link";
                        if (n && m)
                            m->AttachChild(n, pick(2));
                        break;
                    case 5:
                        what = "unlink";
                        if (n)
                            n->Detach(0, TRUE);
                        break;
                    case 6:
                        what = "copy";
                        if (n)
                            k.Know(ip->CloneNode(n));
                        break;
                    case 7:
                        what = "rename";
                        if (n)
                            n->SetName(name().c_str());
                        break;
                    case 8:
                        what = "select";
                        ip->SelectNode(n, pick(2));
                        break;
                    default: {
                        what = "build";
                        INode* top = k.Make(name().c_str(), m);
                        INode* mid = k.Make(name().c_str(), top);
                        k.Make(name().c_str(), mid);
                        k.Make(name().c_str(), top);
                        break;
                    }
                }
                if (recorded) {
                    theHold.Accept(L"Edit");
                    what += " in undo";
                }
            }
            what = "step " + std::to_string(step) + " (" + what + ")";
            ASSERT_TRUE(TreeAgrees(ip, k.known)) << what;
            // An edit leaves a tree that agrees with itself as the edit's own code makes it; what undo and redo leave
            // is saved and loaded back.
            if (op >= 10) {
                ASSERT_TRUE(log.Save(ip, what));
            }
        }
        ASSERT_TRUE(log.LoadAll(ip));
    }
}

}  // namespace
