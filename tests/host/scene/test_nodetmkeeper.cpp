// A keeper of world matrices over many times, installed around a stretch of work: the nodes ask it when their own
// cache misses, offer it what they evaluate, and tell it where their own cache drops.
#include "scene_fixture.h"

#include <orvane/nodetmkeeper.h>

#include <functional>
#include <map>
#include <set>
#include <utility>

using namespace scenetest;

namespace {

// Keeps every matrix offered (and any planted) by node and time, and records what it is told.
class MapKeeper : public INodeTMKeeper {
public:
    struct Entry {
        Matrix3 tm;
        Interval valid;
    };
    const Matrix3* Find(INode* n, TimeValue t, Interval& valid) override
    {
        ++finds;
        auto it = kept.find({n, t});
        if (it == kept.end())
            return nullptr;
        ++hits;
        valid = it->second.valid;
        return &it->second.tm;
    }
    void Offer(INode* n, TimeValue t, const Matrix3& tm, const Interval& valid) override
    {
        offered.push_back(n);
        kept[{n, t}] = {tm, valid};
    }
    void Dropped(INode* n) override
    {
        dropped.insert(n);
        for (auto it = kept.begin(); it != kept.end();)
            it = it->first.first == n ? kept.erase(it) : std::next(it);
    }
    std::map<std::pair<INode*, TimeValue>, Entry> kept;
    std::vector<INode*> offered;
    std::set<INode*> dropped;
    int finds = 0;
    int hits = 0;
};

class NodeTMKeeperTest : public SceneTest {
protected:
    // A -> B -> C, A keyed from (0, 0, 0) at 0 to (0, 0, 10) at 4800; D alone.
    void SetUp() override
    {
        SceneTest::SetUp();
        a = MakeNode(L"A");
        b = MakeNode(L"B");
        c = MakeNode(L"C");
        d = MakeNode(L"D");
        ASSERT_TRUE(a->AttachChild(b, FALSE));
        ASSERT_TRUE(b->AttachChild(c, FALSE));
        SetLocal(b, TransMatrix(Point3(0, 5, 0)));
        SetLocal(c, TransMatrix(Point3(1, 0, 0)));
        OrvaneSDK::AnimateScope on(true);
        a->SetNodeTM(0, TransMatrix(Point3(0, 0, 0)));
        a->SetNodeTM(4800, TransMatrix(Point3(0, 0, 10)));
    }
    INode* a = nullptr;
    INode* b = nullptr;
    INode* c = nullptr;
    INode* d = nullptr;
};

// A miss asks the keeper before evaluating and offers what it evaluated (the node's matrix and span, the same as
// without a keeper); a kept matrix is answered without evaluating, its span narrows the caller's, and the node's own
// cache takes it.
TEST_F(NodeTMKeeperTest, MissesAskThenOfferAndKeptMatricesAnswer)
{
    Interval plainValid = FOREVER;
    const Matrix3 plain = c->GetNodeTM(2400, &plainValid);
    c->InvalidateTreeTM();
    a->InvalidateTreeTM();

    MapKeeper keeper;
    NodeTMKeeperScope scope(&keeper);
    Interval valid = FOREVER;
    EXPECT_TRUE(MatrixNear(c->GetNodeTM(2400, &valid), plain, 0.0f));
    EXPECT_EQ(valid.Start(), plainValid.Start());
    EXPECT_EQ(valid.End(), plainValid.End());
    EXPECT_EQ(keeper.offered, (std::vector<INode*>{a, b, c}));  // the root is never offered
    EXPECT_EQ(keeper.hits, 0);
    ASSERT_EQ(keeper.kept.count({c, 2400}), 1u);
    EXPECT_TRUE(MatrixNear(keeper.kept[{c, 2400}].tm, plain, 0.0f));

    // B planted at 1200 with a matrix no evaluation gives: C evaluates under it, B is not evaluated.
    const Matrix3 planted = TransMatrix(Point3(100, 200, 300));
    keeper.kept[{b, 1200}] = {planted, Interval(1000, 1400)};
    keeper.offered.clear();
    valid = FOREVER;
    EXPECT_TRUE(MatrixNear(c->GetNodeTM(1200, &valid), TransMatrix(Point3(101, 200, 300)), 0.0f));
    EXPECT_EQ(keeper.offered, (std::vector<INode*>{c}));
    EXPECT_GE(valid.Start(), 1000);
    EXPECT_LE(valid.End(), 1400);
    // B's own cache took the planted matrix: asked again, it answers without the keeper.
    const int finds = keeper.finds;
    EXPECT_TRUE(MatrixNear(b->GetNodeTM(1200), planted, 0.0f));
    EXPECT_EQ(keeper.finds, finds);
}

// The keeper hears of every drop of a node's own cache, also of a cache that was not filled: a move of a node
// reaches it and everything below, a link the node and its new subtree, a new controller, InvalidateTM. The nodes
// the change does not move keep their matrices.
TEST_F(NodeTMKeeperTest, DropsReachTheKeeperWhereTheNodeCacheDrops)
{
    struct Case {
        const char* what;
        std::function<void()> edit;
        std::set<INode*> moved;
        std::set<INode*> still;
    };
    const Case cases[] = {
        {"A moved through its controller", [&] { SetLocal(a, TransMatrix(Point3(0, 0, 3)), 2400); }, {a, b, c}, {d}},
        {"C moved", [&] { SetLocal(c, TransMatrix(Point3(2, 0, 0))); }, {c}, {a, b, d}},
        {"a key on B", [&] {
             OrvaneSDK::AnimateScope on(true);
             b->SetNodeTM(2400, TransMatrix(Point3(0, 6, 0)));
         }, {b, c}, {a, d}},
        {"B given a new controller", [&] { b->SetTMController(NewDefaultMatrix3Controller()); }, {b, c}, {a, d}},
        {"B's transform invalidated", [&] { b->InvalidateTM(); }, {b, c}, {a, d}},
        {"C linked under D", [&] { d->AttachChild(c, FALSE); }, {c}, {a, d}},  // last: the cases share the scene
    };
    for (const Case& k : cases) {
        MapKeeper keeper;
        NodeTMKeeperScope scope(&keeper);
        for (INode* n : {a, b, c, d})
            n->GetNodeTM(2400);
        c->InvalidateTreeTM();  // an own cache already dropped is reported too
        keeper.dropped.clear();
        k.edit();
        for (INode* n : k.moved)
            EXPECT_EQ(keeper.dropped.count(n), 1u) << k.what << ", " << n->GetName();
        for (INode* n : k.still)
            EXPECT_EQ(keeper.dropped.count(n), 0u) << k.what << ", " << n->GetName();
    }
}

// A subtree deeper and wider than the walk's fixed stack: every node below the one invalidated is dropped once,
// its own cache too (asked again, each evaluates and offers anew), and nothing above it.
TEST_F(NodeTMKeeperTest, DeepSubtreesAreDroppedWholeOnce)
{
    std::vector<INode*> nodes;
    INode* top = a;
    for (int i = 0; i < 150; ++i) {
        INode* n = MakeNode(L"deep");
        ASSERT_TRUE(top->AttachChild(n, FALSE));
        SetLocal(n, TransMatrix(Point3(1, 0, 0)));
        for (int k = 0; k < 2; ++k) {
            INode* leaf = MakeNode(L"leaf");
            ASSERT_TRUE(n->AttachChild(leaf, FALSE));
            nodes.push_back(leaf);
        }
        nodes.push_back(n);
        top = n;
    }
    class CountingKeeper : public MapKeeper {
    public:
        void Dropped(INode* n) override
        {
            ++drops[n];
            MapKeeper::Dropped(n);
        }
        std::map<INode*, int> drops;
    } keeper;
    NodeTMKeeperScope scope(&keeper);
    for (INode* n : nodes)
        n->GetNodeTM(2400);
    keeper.offered.clear();
    nodes.front()->GetParentNode()->InvalidateTreeTM();  // the first node of the deep line
    INode* first = nodes.front()->GetParentNode();
    EXPECT_EQ(keeper.drops[first], 1);
    for (INode* n : nodes)
        EXPECT_EQ(keeper.drops[n], 1) << n->GetName();
    EXPECT_EQ(keeper.drops.count(a), 0u);
    EXPECT_EQ(keeper.drops.size(), nodes.size());
    for (INode* n : nodes)
        n->GetNodeTM(2400);
    EXPECT_EQ(std::set<INode*>(keeper.offered.begin(), keeper.offered.end()),
              std::set<INode*>(nodes.begin(), nodes.end()));
}

// Without a keeper nothing is asked or offered; scopes nest, the inner one (none here) in force until it ends.
TEST_F(NodeTMKeeperTest, NothingReachesAKeeperOutsideItsScope)
{
    MapKeeper keeper;
    {
        NodeTMKeeperScope scope(&keeper);
        EXPECT_EQ(GetNodeTMKeeper(), &keeper);
        {
            NodeTMKeeperScope none(nullptr);
            EXPECT_EQ(GetNodeTMKeeper(), nullptr);
            c->GetNodeTM(1200);
            SetLocal(c, TransMatrix(Point3(3, 0, 0)));
        }
        EXPECT_EQ(GetNodeTMKeeper(), &keeper);
    }
    EXPECT_EQ(GetNodeTMKeeper(), nullptr);
    c->GetNodeTM(3600);
    a->InvalidateTM();
    EXPECT_EQ(keeper.finds, 0);
    EXPECT_TRUE(keeper.offered.empty());
    EXPECT_TRUE(keeper.dropped.empty());
}

// A node deleted from the scene moves its children (they are linked to the root): they are dropped. A node
// destroyed is dropped as it goes, so that a keeper never answers for a new node made at its address.
TEST_F(NodeTMKeeperTest, DeletedNodesAreDropped)
{
    MapKeeper keeper;
    NodeTMKeeperScope scope(&keeper);
    for (INode* n : {a, b, c, d})
        n->GetNodeTM(2400);
    theHold.Begin();
    ip->DeleteNode(b);
    theHold.Accept(L"Delete");
    EXPECT_EQ(keeper.dropped.count(c), 1u);
    EXPECT_EQ(keeper.kept.count({c, 2400}), 0u);
    EXPECT_EQ(keeper.dropped.count(d), 0u);
    EXPECT_EQ(keeper.kept.count({d, 2400}), 1u);

    keeper.dropped.clear();
    ip->ResetScene();  // destroys every node, the deleted one kept for undo too
    for (INode* n : {a, b, c, d})
        EXPECT_EQ(keeper.dropped.count(n), 1u);
    EXPECT_TRUE(keeper.kept.empty());
}

}  // namespace
