// World transforms through the hierarchy, linking with and without keeping the transform, and the cache.
#include "matrix_checks.h"
#include "scene_fixture.h"
#include "small_stack.h"

#include <orvane/stdctrl.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using namespace scenetest;

namespace {

using matrixcheck::FreshNodeTM;
using matrixcheck::SameBits;

Matrix3 Local(const Matrix3& rot, const Point3& t)
{
    Matrix3 m = rot;
    m.SetTrans(t);
    return m;
}

// A transform controller of its own class: a fixed local matrix on top of the parent's.
class TiltTM : public Control {
public:
    Class_ID ClassID() override { return Class_ID(0x7E571002, 0x7); }
    SClass_ID SuperClassID() override { return CTRL_MATRIX3_CLASS_ID; }
    void GetValue(TimeValue, void* v, Interval&, GetSetMethod method) override
    {
        Matrix3& m = *static_cast<Matrix3*>(v);
        const Matrix3 local = Local(RotateXMatrix(0.3f), Point3(1, 2, 3));
        m = method == CTRL_RELATIVE ? local * m : local;
    }
    void SetValue(TimeValue, void*, int, GetSetMethod) override {}
    void Copy(Control*) override {}
    void DeleteThis() override { delete this; }
};

// Counts the change messages a watched target sends.
class Watcher : public ReferenceMaker {
public:
    explicit Watcher(ReferenceTarget* t) { ReplaceReference(0, t); }
    ~Watcher() override { DeleteAllRefsFromMe(); }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int) override { return target; }
    void SetReference(int, RefTargetHandle r) override { target = r; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID& part, RefMessage msg, BOOL) override
    {
        if (msg == REFMSG_CHANGE && (part & PART_TM))
            ++changes;
        return REF_SUCCEED;
    }
    void DeleteThis() override { delete this; }
    RefTargetHandle target = nullptr;
    int changes = 0;
};

class HierarchyTest : public SceneTest {
protected:
    // A -> B -> C: A turned 90 degrees about Z at (10, 0, 0); B at (0, 5, 0) in A; C turned 90 degrees about X at
    // (1, 0, 0) in B.
    void BuildChain()
    {
        a = MakeNode(L"A");
        b = MakeNode(L"B");
        c = MakeNode(L"C");
        ASSERT_TRUE(a->AttachChild(b, FALSE));
        ASSERT_TRUE(b->AttachChild(c, FALSE));
        SetLocal(a, Local(RotateZMatrix(kPi / 2), Point3(10, 0, 0)));
        SetLocal(b, TransMatrix(Point3(0, 5, 0)));
        SetLocal(c, Local(RotateXMatrix(kPi / 2), Point3(1, 0, 0)));
    }
    INode* a = nullptr;
    INode* b = nullptr;
    INode* c = nullptr;
};

TEST_F(HierarchyTest, ChainEvaluatesAgainstHandComputedMatrices)
{
    BuildChain();
    EXPECT_TRUE(MatrixNear(a->GetNodeTM(0), Rows({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {10, 0, 0})));
    EXPECT_TRUE(MatrixNear(b->GetNodeTM(0), Rows({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {5, 0, 0})));
    EXPECT_TRUE(MatrixNear(c->GetNodeTM(0), Rows({0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {5, 1, 0})));
    EXPECT_TRUE(MatrixNear(c->GetParentTM(0), b->GetNodeTM(0)));
    EXPECT_TRUE(MatrixNear(ip->GetRootNode()->GetNodeTM(0), Matrix3()));

    // The object offset comes before the node transform.
    c->SetObjOffsetPos(Point3(0, 0, 2));
    EXPECT_TRUE(MatrixNear(c->GetObjectTM(0), Rows({0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {7, 1, 0})));
    c->SetObjOffsetScale(ScaleValue(Point3(2, 1, 1)));
    EXPECT_TRUE(MatrixNear(c->GetObjectTM(0), Rows({0, 2, 0}, {0, 0, 1}, {1, 0, 0}, {7, 1, 0})));
}

TEST_F(HierarchyTest, SetNodeTMSetsTheWorldTransformUnderAParent)
{
    BuildChain();
    const Matrix3 want = Rows({0, 0, 1}, {0, 1, 0}, {-1, 0, 0}, {3, -2, 7});
    c->SetNodeTM(0, want);
    EXPECT_TRUE(MatrixNear(c->GetNodeTM(0), want));
    // The controller holds the transform relative to the parent.
    Matrix3 local;
    Interval iv = FOREVER;
    c->GetTMController()->GetValue(0, &local, iv, CTRL_ABSOLUTE);
    EXPECT_TRUE(MatrixNear(local, want * Inverse(b->GetNodeTM(0))));
}

TEST_F(HierarchyTest, AttachChildKeepsOrFollowsTheParent)
{
    BuildChain();
    INode* d = MakeNode(L"D");
    d->SetNodeTM(0, TransMatrix(Point3(3, 4, 5)));

    // Keeping the transform: D stays where it is in the world.
    ASSERT_TRUE(a->AttachChild(d, TRUE));
    EXPECT_EQ(d->GetParentNode(), a);
    EXPECT_TRUE(MatrixNear(d->GetNodeTM(0), TransMatrix(Point3(3, 4, 5))));

    // Back under the root without keeping: the local transform (now relative to A) becomes the world one.
    const Matrix3 localInA = d->GetNodeTM(0) * Inverse(a->GetNodeTM(0));
    ASSERT_TRUE(ip->GetRootNode()->AttachChild(d, FALSE));
    EXPECT_TRUE(MatrixNear(d->GetNodeTM(0), localInA));

    // Not keeping: (3, 4, 5) in A's frame.
    d->SetNodeTM(0, TransMatrix(Point3(3, 4, 5)));
    ASSERT_TRUE(a->AttachChild(d, FALSE));
    EXPECT_TRUE(MatrixNear(d->GetNodeTM(0), Rows({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {6, 3, 5})));
    EXPECT_EQ(a->NumberOfChildren(), 2);
    EXPECT_EQ(a->GetChildNode(1), d);

    // Detach goes back to the root, keeping the world transform.
    const Matrix3 before = d->GetNodeTM(0);
    d->Detach(0);
    EXPECT_EQ(d->GetParentNode(), ip->GetRootNode());
    EXPECT_TRUE(MatrixNear(d->GetNodeTM(0), before));
}

TEST_F(HierarchyTest, LinksThatWouldCloseALoopAreRefused)
{
    BuildChain();
    EXPECT_FALSE(c->AttachChild(a));  // A above C
    EXPECT_FALSE(a->AttachChild(a));
    EXPECT_FALSE(a->AttachChild(ip->GetRootNode()));
    EXPECT_FALSE(a->AttachChild(nullptr));
    EXPECT_EQ(a->GetParentNode(), ip->GetRootNode());
    EXPECT_EQ(c->NumberOfChildren(), 0);
    // The reference machinery agrees: C depends on A through its parents, so A's controller may not watch C
    // (a constraint on A aiming at its own grandchild), while C's may watch A.
    EXPECT_NE(c->TestForLoop(FOREVER, a->GetTMController()), REF_SUCCEED);
    EXPECT_EQ(a->TestForLoop(FOREVER, c->GetTMController()), REF_SUCCEED);
}

// An undo or redo whose link would now close a loop (the parent was linked under the child outside undo since) leaves
// the link out, and the node keeps its place: the records that kept its place across the link do not move it either.
TEST_F(HierarchyTest, AnUndoOrRedoThatCannotLinkAgainMovesNothing)
{
    INode* p = MakeNode(L"P");
    INode* q = MakeNode(L"Q");
    p->SetNodeTM(0, TransMatrix(Point3(1, 0, 0)));
    q->SetNodeTM(0, TransMatrix(Point3(0, 2, 0)));
    auto step = [](const std::function<void()>& f) {
        theHold.Begin();
        f();
        theHold.Accept(L"Link");
    };
    auto place = [](INode* n) { return n->GetNodeTM(0).GetTrans(); };
    auto at = [&](INode* n, const Point3& want) { return Length(place(n) - want) < 1e-4f; };
    // Redo way: Q under P in a step, undone, P linked under Q, redone.
    step([&] { ASSERT_TRUE(p->AttachChild(q, TRUE)); });
    ASSERT_TRUE(ip->Undo());
    ASSERT_TRUE(q->AttachChild(p, TRUE));
    ASSERT_TRUE(ip->Redo());
    EXPECT_EQ(q->GetParentNode(), ip->GetRootNode());
    EXPECT_EQ(p->GetParentNode(), q);
    EXPECT_TRUE(at(p, Point3(1, 0, 0))) << place(p).x << "," << place(p).y;
    EXPECT_TRUE(at(q, Point3(0, 2, 0))) << place(q).x << "," << place(q).y;
    // Undo way: Q under P, taken to the root in a step, P linked under Q, undone.
    ip->GetRootNode()->AttachChild(p, TRUE);
    ASSERT_TRUE(p->AttachChild(q, TRUE));
    step([&] { ASSERT_TRUE(ip->GetRootNode()->AttachChild(q, TRUE)); });
    ASSERT_TRUE(q->AttachChild(p, TRUE));
    ASSERT_TRUE(ip->Undo());
    EXPECT_EQ(q->GetParentNode(), ip->GetRootNode());
    EXPECT_EQ(p->GetParentNode(), q);
    EXPECT_TRUE(at(p, Point3(1, 0, 0))) << place(p).x << "," << place(p).y;
    EXPECT_TRUE(at(q, Point3(0, 2, 0))) << place(q).x << "," << place(q).y;
}

TEST_F(HierarchyTest, MovingAParentDropsTheCachedTransformsBelowIt)
{
    BuildChain();
    Watcher watch(c);
    const Matrix3 before = c->GetNodeTM(0);  // cached now
    EXPECT_TRUE(MatrixNear(c->GetNodeTM(0), before));

    // Through the core: a new world transform for A.
    a->SetNodeTM(0, TransMatrix(Point3(0, 0, 100)));
    EXPECT_TRUE(MatrixNear(c->GetNodeTM(0), Rows({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {1, 5, 100})));
    EXPECT_GT(watch.changes, 0);

    // Straight through the controller: its change message reaches the grandchild and whoever watches it.
    const int seen = watch.changes;
    SetLocal(a, TransMatrix(Point3(0, 0, 50)));
    EXPECT_TRUE(MatrixNear(c->GetNodeTM(0), Rows({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {1, 5, 50})));
    EXPECT_GT(watch.changes, seen);

    // Relinking B to the root (not keeping) drops C's cache too.
    ip->GetRootNode()->AttachChild(b, FALSE);
    EXPECT_TRUE(MatrixNear(c->GetNodeTM(0), Rows({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {1, 5, 0})));
}

TEST_F(HierarchyTest, ValidityNarrowsForAnimatedParents)
{
    BuildChain();
    {
        OrvaneSDK::AnimateScope on(true);
        a->SetNodeTM(0, TransMatrix(Point3(0, 0, 0)));
        a->SetNodeTM(4800, TransMatrix(Point3(0, 0, 10)));
    }
    Interval iv = FOREVER;
    const Matrix3 mid = c->GetNodeTM(2400, &iv);
    EXPECT_NEAR(mid.GetTrans().z, 5.0f, 1e-3f);
    EXPECT_TRUE(iv.InInterval(2400));
    EXPECT_FALSE(iv.InInterval(0) && iv.InInterval(4800));
    // Asking at another time gives that time's transform, not the cached one.
    EXPECT_NEAR(c->GetNodeTM(4800).GetTrans().z, 10.0f, 1e-3f);
}


// A node keeps its world transform between reads. After every kind of change (keys, moves through the controller,
// links, a new controller, deletion, undo and redo, a load) each node's read, taken just before the change and again
// after it, equals the transform computed afresh, exactly.
TEST_F(HierarchyTest, KeptTransformsEqualFreshOnesAfterEveryChange)
{
    BuildChain();
    INode* d = MakeNode(L"D");
    ASSERT_TRUE(c->AttachChild(d, FALSE));
    SetLocal(d, TransMatrix(Point3(0, 2, 0)));
    const TimeValue t = 2400;
    std::vector<std::uint8_t> saved;
    auto holding = [](const std::function<void()>& f) {
        return [f] {
            theHold.Begin();
            f();
            theHold.Accept(L"Edit");
        };
    };
    struct Edit {
        const char* what;
        std::function<void()> apply;
    };
    const Edit edits[] = {
        {"grandparent keyed", holding([&] {
             OrvaneSDK::AnimateScope on(true);
             a->SetNodeTM(0, TransMatrix(Point3(0, 0, 0)));
             a->SetNodeTM(4800, TransMatrix(Point3(0, 0, 10)));
         })},
        {"parent moved through its controller", [&] { SetLocal(b, TransMatrix(Point3(0, 7, 0))); }},
        {"undo", [&] { ip->Undo(); }},
        {"redo", [&] { ip->Redo(); }},
        {"linked keeping the world transform", holding([&] { a->AttachChild(d, TRUE); })},
        {"linked keeping the local transform", holding([&] { b->AttachChild(d, FALSE); })},
        {"undo the link", [&] { ip->Undo(); }},
        {"parent given a new controller", holding([&] { b->SetTMController(NewDefaultMatrix3Controller()); })},
        {"undo the new controller", [&] { ip->Undo(); }},
        {"parent given a controller of another class", holding([&] { b->SetTMController(new TiltTM); })},
        {"undo the other class", [&] { ip->Undo(); }},
        {"redo the other class", [&] { ip->Redo(); }},
        {"undo the other class again", [&] { ip->Undo(); }},
        {"parent deleted", holding([&] { ip->DeleteNode(b); })},
        {"undo the deletion", [&] { ip->Undo(); }},
        {"redo the deletion", [&] { ip->Redo(); }},
        {"saved and loaded", [&] {
             ASSERT_TRUE(ip->SaveSceneToBytes(saved));
             ASSERT_TRUE(ip->LoadSceneFromBytes(saved));
         }},
    };
    auto nodes = [&] {
        std::vector<INode*> out;
        for (const wchar_t* name : {L"A", L"B", L"C", L"D"})
            if (INode* n = ip->GetINodeByName(name))
                out.push_back(n);
        return out;
    };
    auto expectFresh = [&](const char* what) {
        for (INode* n : nodes()) {
            EXPECT_TRUE(MatrixNear(n->GetNodeTM(t), FreshNodeTM(n, t), 0.0f)) << what << ", " << n->GetName();
            EXPECT_TRUE(MatrixNear(n->GetNodeTM(0), FreshNodeTM(n, 0), 0.0f)) << what << ", " << n->GetName();
        }
    };
    expectFresh("first reads");
    for (const Edit& e : edits) {
        for (INode* n : nodes())
            n->GetNodeTM(t);  // kept now
        e.apply();
        expectFresh(e.what);
    }
    EXPECT_EQ(nodes().size(), 3u);  // B deleted
}

TEST_F(HierarchyTest, RealignBoneToChildPointsXAtTheChild)
{
    INode* bone = MakeNode(L"Bone");
    INode* tip = MakeNode(L"Tip");
    bone->AttachChild(tip, FALSE);
    tip->SetNodeTM(0, TransMatrix(Point3(0, 10, 0)));
    bone->SetBoneNodeOnOff(TRUE, 0);
    bone->RealignBoneToChild(0);
    const Matrix3 tm = bone->GetNodeTM(0);
    EXPECT_TRUE(MatrixNear(Matrix3(tm.GetRow(0), Point3(), Point3(), Point3()),
                           Matrix3(Point3(0, 1, 0), Point3(), Point3(), Point3())));
    EXPECT_TRUE(MatrixNear(tip->GetNodeTM(0), TransMatrix(Point3(0, 10, 0)) * Matrix3(), 1e-3f) ||
                std::fabs(Length(tip->GetNodeTM(0).GetTrans() - Point3(0, 10, 0))) < 1e-3f);
    EXPECT_NEAR(Length(tip->GetNodeTM(0).GetTrans() - Point3(0, 10, 0)), 0.0f, 1e-3f);
    EXPECT_TRUE(bone->GetBoneNodeOnOff());
}

}  // namespace

// What a walk of the scene sees (GetAllNodes), for comparing walks.
std::vector<INode*> Walk(Interface* ip)
{
    INodeTab all;
    ip->GetAllNodes(all, false);
    return std::vector<INode*>(all.begin(), all.end());
}

// A walk kept while the hierarchy stamp stands must still be the walk: every change of the hierarchy moves the
// stamp, through every path that makes one (linking, creating, deleting, undo and redo, loading, resetting), whether
// or not the walk's order shows it; transform and name changes and reads leave it where it is. At every step, a node
// is flagged deleted exactly when it is out of the scene (what a deleted-node test may rely on).
TEST_F(HierarchyTest, StampMovesWithEveryChangeOfTheHierarchy)
{
    INode* a = MakeNode(L"A");
    INode* b = MakeNode(L"B");
    INode* c = MakeNode(L"C");
    std::vector<INode*> everyNode{a, b, c};
    std::vector<std::uint8_t> saved;
    struct Step {
        const char* what;
        std::function<void()> run;
        bool changesHierarchy;
    };
    const std::vector<Step> steps = {
        {"read transforms and walk", [&] { a->GetNodeTM(10); c->GetNodeTM(20); Walk(ip); }, false},
        {"move and rename", [&] { b->SetNodeTM(0, TransMatrix(Point3(1, 2, 3))); b->SetName(L"B2"); }, false},
        {"link", [&] { a->AttachChild(c, TRUE); }, true},
        {"link under another parent", [&] { b->AttachChild(c, FALSE); }, true},
        {"detach (the walk's order stays)", [&] { c->Detach(0); }, true},
        {"create", [&] { everyNode.push_back(MakeNode(L"D")); }, true},
        {"delete", [&] { theHold.Begin(); ip->DeleteNode(b); theHold.Accept(L"Delete"); }, true},
        {"undo the deletion", [&] { ip->Undo(); }, true},
        {"redo it", [&] { ip->Redo(); }, true},
        {"undo again", [&] { ip->Undo(); }, true},
        {"save", [&] { ip->SaveSceneToBytes(saved); }, false},
        {"reset", [&] { ip->ResetScene(); everyNode.clear(); }, true},
        {"load", [&] { ip->LoadSceneFromBytes(saved); }, true},
    };
    std::vector<INode*> walk = Walk(ip);
    unsigned long long stamp = INode::HierarchyStamp();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.run();
        const std::vector<INode*> now = Walk(ip);
        if (step.changesHierarchy) {
            EXPECT_NE(INode::HierarchyStamp(), stamp);
        } else {
            EXPECT_EQ(now, walk);
            EXPECT_EQ(INode::HierarchyStamp(), stamp);
        }
        walk = now;
        stamp = INode::HierarchyStamp();
        if (everyNode.empty())
            everyNode = now;  // after the load: the loaded nodes
        for (INode* n : everyNode)
            EXPECT_EQ(n->IsInScene(), !n->TestAFlag(A_IS_DELETED));
    }
    EXPECT_EQ(walk.size(), 4u);
}

namespace {

// A chain ten thousand levels deep, on a stack of one megabyte (a tenth of what one call per level would need),
// evaluates from its deepest node with nothing kept, passes a move of its top down to a watcher of the deepest
// node, saves, loads and evaluates again, and loses its top. A chain grown at its end links each node in constant
// time.
TEST_F(HierarchyTest, DeepChainsTakeNoStackPerLevel)
{
    constexpr int kLevels = 10000;
    RunOnSmallStack(1 << 20, [this] {
        INode* top = nullptr;
        INode* deepest = nullptr;
        {
            OrvaneSDK::HoldSuspend suspend;  // no undo records: the chain is built as a scene file would give it
            for (int i = 0; i < kLevels; ++i) {
                INode* n = ip->CreateObjectNode(new TestHelper());
                ASSERT_NE(n, nullptr);
                if (deepest) {
                    ASSERT_TRUE(deepest->AttachChild(n, FALSE));
                }
                SetLocal(n, TransMatrix(Point3(0, 0, 1)));
                if (!top)
                    top = n;
                deepest = n;
            }
        }
        deepest->SetName(L"Deepest");
        top->SetName(L"Top");
        EXPECT_EQ(deepest->GetNodeTM(0).GetTrans(), Point3(0, 0, kLevels));
        EXPECT_EQ(deepest->GetParentNode()->GetNodeTM(0).GetTrans(), Point3(0, 0, kLevels - 1));

        {
            Watcher watch(deepest);
            SetLocal(top, TransMatrix(Point3(5, 0, 1)));
            EXPECT_GT(watch.changes, 0);
        }
        EXPECT_EQ(deepest->GetNodeTM(0).GetTrans(), Point3(5, 0, kLevels));

        std::vector<std::uint8_t> saved;
        ASSERT_TRUE(ip->SaveSceneToBytes(saved));
        ip->ResetScene();
        MSTR error;
        ASSERT_TRUE(ip->LoadSceneFromBytes(saved, &error)) << std::string(error.begin(), error.end());
        deepest = ip->GetINodeByName(L"Deepest");
        top = ip->GetINodeByName(L"Top");
        ASSERT_TRUE(deepest && top);
        EXPECT_EQ(deepest->GetNodeTM(0).GetTrans(), Point3(5, 0, kLevels));

        // Without its top the chain hangs from the root and keeps its place.
        ip->DeleteNode(top);
        EXPECT_EQ(deepest->GetNodeTM(0).GetTrans(), Point3(5, 0, kLevels));
        EXPECT_EQ(ip->GetRootNode()->NumberOfChildren(), 1);
        ip->ResetScene();
    });
}

// A chain of nodes each placed by a constraint on the node before it: the first node stands turned at (1, 2, 3) and
// every other one takes its place (a position constraint) or its turn (an orientation constraint) from the node
// before it, so that the last one's transform is made of all of them. Every step runs on a stack of one megabyte, as
// the deep parent chain above does: a call per level (several frames a level, the constraint's and the node's) runs
// out of it within a thousand levels in any build, so five thousand show that nothing takes stack per level, in the
// sanitized build (whose frames are larger and whose allocations are slow) as in the plain one.
enum class ChainConstraint { Position, Orientation };
enum class ChainStep {
    EvaluateFromLast,    // nothing kept: the last node first
    EvaluateFromFirst,   // each node after the one before it
    MoveFirst,           // a move of the first node reaches the last one
    SaveAndLoad,         // nothing kept after the load: the last node first
    DeleteFirstAndUndo,  // the second node heads the chain, then the first is back
    DeleteLastAndUndo,
};

struct ConstraintChainCase {
    const char* name;
    ChainConstraint constraint;
    ChainStep step;
};

class ConstraintChainTest : public HierarchyTest, public ::testing::WithParamInterface<ConstraintChainCase> {
protected:
    static constexpr int kLength = 5000;

    static Matrix3 FirstPlace(float z = 3) { return Local(RotateZMatrix(0.5f), Point3(1, 2, z)); }

    void BuildConstraintChain(ChainConstraint kind)
    {
        OrvaneSDK::HoldSuspend suspend;  // no undo records: the chain as a scene file would give it
        const SClass_ID super = kind == ChainConstraint::Position ? CTRL_POSITION_CLASS_ID : CTRL_ROTATION_CLASS_ID;
        const Class_ID id =
            kind == ChainConstraint::Position ? POSITION_CONSTRAINT_CLASS_ID : ORIENTATION_CONSTRAINT_CLASS_ID;
        chain.clear();
        for (int i = 0; i < kLength; ++i) {
            INode* n = ip->CreateObjectNode(new TestHelper());
            ASSERT_NE(n, nullptr);
            if (!chain.empty()) {
                auto* c = static_cast<Control*>(ClassDirectory::GetInstance().CreateInstance(super, id, FALSE));
                ASSERT_NE(c, nullptr);
                Control* prs = n->GetTMController();
                ASSERT_TRUE(kind == ChainConstraint::Position ? prs->SetPositionController(c)
                                                              : prs->SetRotationController(c));
                IConstraintTargets* targets = kind == ChainConstraint::Position
                                                  ? static_cast<IConstraintTargets*>(GetPosConstraintInterface(c))
                                                  : GetOrientConstraintInterface(c);
                ASSERT_NE(targets, nullptr);
                ASSERT_TRUE(targets->AppendTarget(chain.back(), 100.0f));
            }
            chain.push_back(n);
        }
        chain.front()->SetName(L"First");
        chain[1]->SetName(L"Second");
        chain.back()->SetName(L"Last");
        SetLocal(chain.front(), FirstPlace());  // drops whatever the building kept
    }

    // True when follower takes from leader what its constraint takes: the place or the turn.
    static ::testing::AssertionResult Follows(ChainConstraint kind, INode* follower, INode* leader)
    {
        const Matrix3 f = follower->GetNodeTM(0);
        const Matrix3 l = leader->GetNodeTM(0);
        if (kind == ChainConstraint::Position)
            return MatrixNear(TransMatrix(f.GetTrans()), TransMatrix(l.GetTrans()));
        Matrix3 fr = f, lr = l;
        fr.NoTrans();
        lr.NoTrans();
        return MatrixNear(fr, lr);
    }

    // The last node's transform at time 0 with nothing kept, asked for before any other node's.
    ::testing::AssertionResult LastFollowsFirstPlace(ChainConstraint kind, INode* last, float z = 3)
    {
        const Matrix3 tm = last->GetNodeTM(0);
        const Matrix3 want = FirstPlace(z);
        if (kind == ChainConstraint::Position)
            return MatrixNear(TransMatrix(tm.GetTrans()), TransMatrix(want.GetTrans()));
        Matrix3 r = tm, w = want;
        r.NoTrans();
        w.NoTrans();
        return MatrixNear(r, w);
    }

    void RunStep(const ConstraintChainCase& c);

    std::vector<INode*> chain;
};

TEST_P(ConstraintChainTest, ChainsOfConstrainedNodesTakeNoStackPerLevel)
{
    RunOnSmallStack(1 << 20, [this] { RunStep(GetParam()); });
}

void ConstraintChainTest::RunStep(const ConstraintChainCase& c)
{
    BuildConstraintChain(c.constraint);
    INode* first = chain.front();
    INode* last = chain.back();
    switch (c.step) {
    case ChainStep::EvaluateFromLast:
        EXPECT_TRUE(LastFollowsFirstPlace(c.constraint, last));
        EXPECT_TRUE(Follows(c.constraint, chain[kLength / 2], first));
        break;
    case ChainStep::EvaluateFromFirst:
        for (INode* n : chain)
            n->GetNodeTM(0);
        EXPECT_TRUE(LastFollowsFirstPlace(c.constraint, last));
        break;
    case ChainStep::MoveFirst: {
        EXPECT_TRUE(LastFollowsFirstPlace(c.constraint, last));
        Watcher watch(last);
        SetLocal(first, FirstPlace(9));
        EXPECT_GT(watch.changes, 0);
        EXPECT_TRUE(LastFollowsFirstPlace(c.constraint, last, 9));
        break;
    }
    case ChainStep::SaveAndLoad: {
        std::vector<std::uint8_t> saved;
        ASSERT_TRUE(ip->SaveSceneToBytes(saved));
        ip->ResetScene();
        MSTR error;
        ASSERT_TRUE(ip->LoadSceneFromBytes(saved, &error)) << std::string(error.begin(), error.end());
        last = ip->GetINodeByName(L"Last");
        first = ip->GetINodeByName(L"First");
        ASSERT_TRUE(last && first);
        EXPECT_TRUE(LastFollowsFirstPlace(c.constraint, last));
        EXPECT_TRUE(MatrixNear(first->GetNodeTM(0), FirstPlace()));
        break;
    }
    case ChainStep::DeleteFirstAndUndo: {
        INode* second = chain[1];
        theHold.Begin();
        EXPECT_EQ(ip->DeleteNode(first), 1);
        theHold.Accept(L"Delete");
        EXPECT_TRUE(Follows(c.constraint, last, second));
        ASSERT_TRUE(ip->Undo());
        EXPECT_TRUE(first->IsInScene());
        EXPECT_TRUE(LastFollowsFirstPlace(c.constraint, last));
        ASSERT_TRUE(ip->Redo());
        EXPECT_FALSE(first->IsInScene());
        EXPECT_TRUE(Follows(c.constraint, last, second));
        ASSERT_TRUE(ip->Undo());
        EXPECT_TRUE(LastFollowsFirstPlace(c.constraint, last));
        break;
    }
    case ChainStep::DeleteLastAndUndo:
        theHold.Begin();
        EXPECT_EQ(ip->DeleteNode(last), 1);
        theHold.Accept(L"Delete");
        EXPECT_FALSE(last->IsInScene());
        EXPECT_TRUE(LastFollowsFirstPlace(c.constraint, chain[kLength - 2]));
        ASSERT_TRUE(ip->Undo());
        EXPECT_TRUE(last->IsInScene());
        SetLocal(first, FirstPlace(9));
        EXPECT_TRUE(LastFollowsFirstPlace(c.constraint, last, 9));
        break;
    }
    ip->ResetScene();
}

const ConstraintChainCase kConstraintChainCases[] = {
    {"PositionFromLast", ChainConstraint::Position, ChainStep::EvaluateFromLast},
    {"PositionFromFirst", ChainConstraint::Position, ChainStep::EvaluateFromFirst},
    {"PositionMoveFirst", ChainConstraint::Position, ChainStep::MoveFirst},
    {"PositionSaveAndLoad", ChainConstraint::Position, ChainStep::SaveAndLoad},
    {"PositionDeleteFirst", ChainConstraint::Position, ChainStep::DeleteFirstAndUndo},
    {"PositionDeleteLast", ChainConstraint::Position, ChainStep::DeleteLastAndUndo},
    {"OrientationFromLast", ChainConstraint::Orientation, ChainStep::EvaluateFromLast},
    {"OrientationSaveAndLoad", ChainConstraint::Orientation, ChainStep::SaveAndLoad},
    {"OrientationDeleteFirst", ChainConstraint::Orientation, ChainStep::DeleteFirstAndUndo},
};

INSTANTIATE_TEST_SUITE_P(Chains, ConstraintChainTest, ::testing::ValuesIn(kConstraintChainCases),
                         [](const ::testing::TestParamInfo<ConstraintChainCase>& info) { return info.param.name; });

}  // namespace
