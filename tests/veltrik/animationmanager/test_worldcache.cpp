// The world matrices an apply keeps over many times: what holds across a loop of writes made with reference
// messages off, and what is neither answered nor kept while messages are off otherwise.
#include "matrix_checks.h"
#include "animationmanager_fixture.h"

#include "animationmanager/worldcache.h"

#include <functional>
#include <memory>

using namespace amtest;
using layertest::MakeNode;
using Veltrik::AnimManagerImpl::RefMsgsOff;
using Veltrik::AnimManagerImpl::WorldCache;

namespace {

using matrixcheck::FreshNodeTM;
using matrixcheck::SameBits;



class WorldCacheTest : public AnimTest {
protected:
    // A keyed from (0, 0, 0) at frame 0 to (0, 0, 40) at frame 40, B under A at (0, 5, 0); C alone, keyed the
    // same way along X. The cache installed, B's and C's matrices kept at frames 10, 20 and 30.
    void SetUp() override
    {
        AnimTest::SetUp();
        a = MakeNode(L"A");
        b = MakeNode(L"B");
        c = MakeNode(L"C");
        ASSERT_TRUE(a->AttachChild(b, FALSE));
        {
            OrvaneSDK::AnimateScope on(true);
            a->SetNodeTM(Frame(0), TransMatrix(Point3(0, 0, 0)));
            a->SetNodeTM(Frame(40), TransMatrix(Point3(0, 0, 40)));
            c->SetNodeTM(Frame(0), TransMatrix(Point3(0, 0, 0)));
            c->SetNodeTM(Frame(40), TransMatrix(Point3(40, 0, 0)));
        }
        b->SetNodeTM(Frame(0), TransMatrix(Point3(0, 5, 0)));
        scope = std::make_unique<NodeTMKeeperScope>(&cache);
        for (int f : {10, 20, 30})
            for (INode* n : {b, c})
                n->GetNodeTM(Frame(f));
    }
    void TearDown() override
    {
        scope.reset();
        AnimTest::TearDown();
    }
    bool Kept(INode* n, int frame)
    {
        Interval iv;
        return cache.Find(n, Frame(frame), iv) != nullptr;
    }

    WorldCache cache;
    std::unique_ptr<NodeTMKeeperScope> scope;
    INode* a = nullptr;
    INode* b = nullptr;
    INode* c = nullptr;
};

// A loop writing A's keys with messages off: A and B (which the writes move) lose their matrices before it and are
// neither answered nor kept during it, so that B read after a key is written is B as it now stands; C's matrices
// hold across. A key written at frame 10 moves B at frame 20, which B kept before the loop.
TEST_F(WorldCacheTest, DeclaredWritesKeepOnlyWhatTheElementCannotMove)
{
    ASSERT_TRUE(Kept(b, 20) && Kept(c, 20));
    Interval iv;
    const Matrix3 bBefore = *cache.Find(b, Frame(20), iv);  // B's own cache holds frame 30
    {
        WorldCache::Writes writes(cache, a->GetTMController());
        EXPECT_FALSE(RefMsgsEnabled());
        EXPECT_TRUE(cache.MovesWithWrites(a));
        EXPECT_TRUE(cache.MovesWithWrites(b));
        EXPECT_FALSE(cache.MovesWithWrites(c));
        EXPECT_FALSE(Kept(b, 20));
        EXPECT_TRUE(Kept(c, 20));
        {
            // Through the controller, as the apply writes, without a message.
            OrvaneSDK::AnimateScope on(true);
            SetXFormPacket key(TransMatrix(Point3(0, 0, 30)), Matrix3());
            a->GetTMController()->SetValue(Frame(10), &key, 1, CTRL_RELATIVE);
        }
        const Matrix3 bAfter = b->GetNodeTM(Frame(20));
        EXPECT_TRUE(SameBits(bAfter, FreshNodeTM(b, Frame(20))));
        EXPECT_FALSE(SameBits(bAfter, bBefore));
        EXPECT_FALSE(Kept(b, 20));
        EXPECT_TRUE(SameBits(c->GetNodeTM(Frame(20)), FreshNodeTM(c, Frame(20))));
        c->GetNodeTM(Frame(25));
        EXPECT_TRUE(Kept(c, 25));
    }
    EXPECT_TRUE(RefMsgsEnabled());
    EXPECT_FALSE(cache.MovesWithWrites(b));
    a->GetTMController()->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    for (int f : {10, 20, 30})
        EXPECT_TRUE(SameBits(b->GetNodeTM(Frame(f)), FreshNodeTM(b, Frame(f)))) << "frame " << f;
    EXPECT_TRUE(Kept(b, 20));
    EXPECT_TRUE(Kept(c, 30));
}

// While messages are off outside declared writes, while silenced, and during writes declared while messages were
// already off (their message reaches nobody), nothing is answered or kept; what was kept before stays.
TEST_F(WorldCacheTest, NothingAnsweredOrKeptWhereWritesGoUnseen)
{
    struct Stretch {
        const char* what;
        std::function<std::shared_ptr<void>()> begin;
    };
    const Stretch stretches[] = {
        {"messages off", [] { return std::make_shared<RefMsgsOff>(); }},
        {"silenced", [&] { return std::make_shared<WorldCache::Silence>(cache); }},
        {"writes declared with messages off", [&] {
             auto off = std::make_shared<RefMsgsOff>();
             auto writes = std::make_shared<WorldCache::Writes>(cache, a->GetTMController());
             return std::shared_ptr<void>(new int, [off, writes](int* p) { delete p; });
         }},
    };
    int frame = 21;
    for (const Stretch& s : stretches) {
        {
            auto during = s.begin();
            EXPECT_FALSE(Kept(c, 20)) << s.what;
            EXPECT_FALSE(cache.MovesWithWrites(b)) << s.what;
            c->GetNodeTM(Frame(frame));
        }
        EXPECT_FALSE(Kept(c, frame)) << s.what;
        EXPECT_TRUE(Kept(c, 20)) << s.what;
        EXPECT_TRUE(Kept(b, 20)) << s.what;
        ++frame;
    }
}

}  // namespace
