// The link controller: switching spaces without a jump, the first entry, world entries, adding with and without
// keeping the matrix, deleting, sorting, node deletion, the float track, track-view keys, the function curve,
// files and undo.
#include "ikfk_fixture.h"

#include "controllers/stepfloat.h"

#include <orvane/hold.h>
#include <orvane/node.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace ikfktest {
namespace {

constexpr TimeValue F = 160;  // ticks per frame at 30 fps

class LinkTest : public ChainTest {
protected:
    void SetUp() override
    {
        ChainTest::SetUp();
        c = MakeChain({Point3(), Point3(10, 0, 0)}, true);
        link = AsIKFKLink(GetIKFKControlOfNode(c.target)->GetLinks());
        ASSERT_NE(link, nullptr);
        a = MakeNode(Point3(100, 0, 0));
        b = MakeNode(Point3(0, 100, 0));
    }
    Matrix3 Eval(TimeValue t)
    {
        Matrix3 m = TransMatrix(Point3(-1, -1, -1));
        Interval iv = FOREVER;
        link->Evaluate(t, m, iv);
        return m;
    }
    float Track(TimeValue t)
    {
        float v = -1.0f;
        Interval iv = FOREVER;
        link->GetValue(t, &v, iv, CTRL_ABSOLUTE);
        return v;
    }
    void Key(INode* n, TimeValue t, const Point3& p)
    {
        OrvaneSDK::AnimateScope animate(true);
        n->SetNodeTM(t, TransMatrix(p));
    }

    Chain c;
    IKFKLink* link = nullptr;
    INode* a = nullptr;
    INode* b = nullptr;
};

TEST_F(LinkTest, SwitchingTargetsDoesNotJump)
{
    Key(a, 0, Point3(100, 0, 0));
    Key(a, 10 * F, Point3(110, 0, 0));
    Key(b, 10 * F, Point3(0, 100, 0));
    Key(b, 20 * F, Point3(0, 105, 3));
    ASSERT_TRUE(link->AddTarget(a, 0, FALSE));
    ASSERT_TRUE(link->AddTarget(b, 10, FALSE));
    EXPECT_TRUE(rigtest::MatrixNear(Eval(5 * F), a->GetNodeTM(5 * F)));
    EXPECT_TRUE(rigtest::MatrixNear(Eval(10 * F), a->GetNodeTM(10 * F)));
    // From then on the element moves with B.
    EXPECT_TRUE(rigtest::PointNear(Eval(20 * F).GetTrans(), Point3(110, 5, 3), 1e-3f));
    // Before the first start time the first entry holds.
    link->SetFrameNo(0, 3);
    EXPECT_TRUE(rigtest::MatrixNear(Eval(0), a->GetNodeTM(0)));
}

TEST_F(LinkTest, WorldEntriesAndTheTrackValue)
{
    EXPECT_TRUE(rigtest::MatrixNear(Eval(0), TransMatrix(Point3(-1, -1, -1))));
    EXPECT_EQ(Track(0), 0.0f);
    link->AddWorld(0, FALSE);
    EXPECT_TRUE(rigtest::MatrixNear(Eval(0), Matrix3()));
    link->AddTarget(a, 10, FALSE);
    link->AddTarget(b, 20, FALSE);
    EXPECT_EQ(Track(5 * F), 0.0f);
    EXPECT_EQ(Track(10 * F), 1.0f);
    EXPECT_EQ(Track(15 * F), 1.0f);
    EXPECT_EQ(Track(25 * F), 2.0f);
    // The track's validity ends where the next entry starts.
    float v = 0.0f;
    Interval iv = FOREVER;
    link->GetValueLocalTime(12 * F, &v, iv, CTRL_ABSOLUTE);
    EXPECT_FALSE(iv.InInterval(20 * F));
    EXPECT_TRUE(iv.InInterval(10 * F));
}

TEST_F(LinkTest, SameFrameReplacesAndEntriesStaySorted)
{
    link->AddTarget(a, 10, FALSE);
    link->AddTarget(b, 10, FALSE);
    EXPECT_EQ(link->GetNumTargets(), 1);
    EXPECT_EQ(link->GetNode(0), b);
    link->AddTarget(a, 5, FALSE);
    link->AddWorld(20, FALSE);
    ASSERT_EQ(link->GetNumTargets(), 3);
    EXPECT_EQ(link->GetNode(0), a);
    EXPECT_EQ(link->GetNode(1), b);
    EXPECT_EQ(link->GetNode(2), nullptr);
    // Moving the last entry onto the frame of the first pushes the first a frame earlier.
    link->currentIndex = 2;
    EXPECT_TRUE(link->SetFrameNo(2, 5));
    EXPECT_EQ(link->GetFrameNo(0), 4);
    EXPECT_EQ(link->GetNode(0), a);
    EXPECT_EQ(link->GetFrameNo(1), 5);
    EXPECT_EQ(link->GetNode(1), nullptr);
    EXPECT_EQ(link->GetNode(2), b);
    // Out of range: SetFrameNo answers TRUE and changes nothing; DeleteTarget refuses.
    EXPECT_TRUE(link->SetFrameNo(7, 1));
    EXPECT_TRUE(link->SetFrameNo(-1, 1));
    EXPECT_EQ(link->GetNumTargets(), 3);
    EXPECT_EQ(link->GetFrameNo(0), 4);
    EXPECT_EQ(link->GetFrameNo(1), 5);
    EXPECT_FALSE(link->DeleteTarget(7, TRUE));
    EXPECT_EQ(link->GetNode(-1), nullptr);
    EXPECT_EQ(link->GetFrameNo(9), 0);
}

// An entry moved onto the start frame of another goes in force there; the other goes a frame earlier, and so do the
// entries below it that it meets in turn. SetFrameNo and a track-view key move (MapKeys of the selected key) share
// the rule; the step's undo gives the table back and its redo the pushed one.
TEST_F(LinkTest, AnEntryMovedOntoAnotherPushesTheLowerOneAFrameEarlier)
{
    INode* z = MakeNode(Point3(0, 0, 100));
    struct Case {
        const char* what;
        std::vector<int> frames;  // entries a, b, z at these frames
        int entry, frame;         // the entry (0-based) moved to the frame
        std::vector<std::pair<int, int>> want;  // (node: 0 a, 1 b, 2 z; frame) in table order
    };
    const Case cases[] = {
        {"down onto the one below", {0, 10, 20}, 2, 10, {{0, 0}, {1, 9}, {2, 10}}},
        {"the push meets the next one", {8, 9, 20}, 2, 9, {{0, 7}, {1, 8}, {2, 9}}},
        {"down onto the first", {0, 5, 20}, 2, 0, {{0, -1}, {2, 0}, {1, 5}}},
        {"up onto the next one", {0, 10, 20}, 0, 10, {{1, 9}, {0, 10}, {2, 20}}},
        {"between two, nothing met", {0, 10, 20}, 2, 5, {{0, 0}, {2, 5}, {1, 10}}},
    };
    INode* nodes[] = {a, b, z};
    auto table = [&] {
        std::vector<std::pair<int, int>> got;
        for (int i = 0; i < link->GetNumTargets(); ++i)
            got.emplace_back(int(std::find(std::begin(nodes), std::end(nodes), link->GetNode(i)) - std::begin(nodes)),
                             link->GetFrameNo(i));
        return got;
    };
    for (const bool trackView : {false, true})
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.what) + (trackView ? ", track view" : ", SetFrameNo"));
            {
                OrvaneSDK::HoldSuspend outsideUndo;
                while (link->GetNumTargets() > 0)
                    link->DeleteTarget(0, FALSE);
                for (int i = 0; i < 3; ++i)
                    link->AddTarget(nodes[i], k.frames[i], FALSE);
            }
            const auto before = table();
            theHold.ClearUndoBuffer();
            theHold.Begin();
            if (trackView) {
                struct Shift : TimeMap {
                    TimeValue d = 0;
                    TimeValue map(TimeValue t) override { return t + d; }
                    TimeValue prevmap(TimeValue t) override { return t - d; }
                } shift;
                shift.d = (k.frame - k.frames[k.entry]) * F;
                for (int i = 0; i < 3; ++i)
                    link->SelectKeyByIndex(i, i == k.entry);
                link->MapKeys(&shift, TRACK_DOSEL);
            } else {
                EXPECT_TRUE(link->SetFrameNo(k.entry, k.frame));
            }
            theHold.Accept(L"Move");
            EXPECT_EQ(table(), k.want);
            ASSERT_TRUE(theHold.Undo());
            EXPECT_EQ(table(), before);
            ASSERT_TRUE(theHold.Redo());
            EXPECT_EQ(table(), k.want);
        }
}

// Link frames are those whose start time a time holds: at 160 ticks a frame, from -13421772 to 13421772 (2^31 / 160
// is 13421772.8). An entry added or moved past them, or a move that would push another entry below the first of
// them, is refused and changes nothing; a track-view move that meets an entry at the first frame holds it there.
// The table stays in time order through each step, its undo and its redo, and a scene file reads it back.
TEST_F(LinkTest, FramesPastWhatATimeHoldsAreRefusedAndTheTableStaysSorted)
{
    constexpr int kLast = 13421772;
    INode* z = MakeNode(Point3(0, 0, 100));
    INode* nodes[] = {a, b, z};
    using Table = std::vector<std::pair<int, int>>;  // (node: 0 a, 1 b, 2 z; frame) in table order
    auto table = [&] {
        Table got;
        for (int i = 0; i < link->GetNumTargets(); ++i)
            got.emplace_back(int(std::find(std::begin(nodes), std::end(nodes), link->GetNode(i)) - std::begin(nodes)),
                             link->GetFrameNo(i));
        return got;
    };
    auto sorted = [&] {
        for (int i = 1; i < link->GetNumTargets(); ++i)
            if (link->GetStartTime(i - 1) > link->GetStartTime(i))
                return false;
        return true;
    };
    const Table start{{0, -kLast}, {1, 0}};
    struct Case {
        const char* what;
        std::function<BOOL()> edit;
        BOOL taken;
        Table want;
    };
    const Case cases[] = {
        {"added at 2^31-1", [&] { return link->AddTarget(z, 2147483647, FALSE); }, FALSE, start},
        {"added past the last frame", [&] { return link->AddTarget(z, kLast + 1, FALSE); }, FALSE, start},
        {"added at the last frame", [&] { return link->AddTarget(z, kLast, FALSE); }, TRUE,
         {{0, -kLast}, {1, 0}, {2, kLast}}},
        {"added before the first frame", [&] { return link->AddTarget(z, -kLast - 1, FALSE); }, FALSE, start},
        {"a world entry at -2^31", [&] { return BOOL(link->AddWorld(-2147483647 - 1, FALSE)); }, FALSE, start},
        {"moved to 2^31-1", [&] { return link->SetFrameNo(1, 2147483647); }, FALSE, start},
        {"moved past the last frame", [&] { return link->SetFrameNo(0, kLast + 1); }, FALSE, start},
        {"moved onto the first frame, pushing below it", [&] { return link->SetFrameNo(1, -kLast); }, FALSE, start},
        {"moved next to the first frame", [&] { return link->SetFrameNo(1, -kLast + 1); }, TRUE,
         {{0, -kLast}, {1, -kLast + 1}}},
        {"a track-view key moved onto the first frame", [&] {
             struct To : TimeMap {
                 TimeValue map(TimeValue) override { return -kLast * F; }
                 TimeValue prevmap(TimeValue t) override { return t; }
             } to;
             link->SelectKeyByIndex(0, FALSE);
             link->SelectKeyByIndex(1, TRUE);
             link->MapKeys(&to, TRACK_DOSEL);
             return TRUE;
         }, TRUE, {{0, -kLast}, {1, -kLast}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        {
            OrvaneSDK::HoldSuspend outsideUndo;
            while (link->GetNumTargets() > 0)
                link->DeleteTarget(0, FALSE);
            link->AddTarget(a, -kLast, FALSE);
            link->AddTarget(b, 0, FALSE);
        }
        ASSERT_EQ(table(), start);
        theHold.ClearUndoBuffer();
        theHold.Begin();
        EXPECT_EQ(k.edit(), k.taken);
        theHold.Accept(L"Edit");
        EXPECT_EQ(table(), k.want);
        EXPECT_TRUE(sorted());
        if (!k.taken) {
            EXPECT_EQ(theHold.NumUndoEntries(), 0) << "a refused edit records nothing";
            continue;
        }
        ASSERT_TRUE(theHold.Undo());
        EXPECT_EQ(table(), start);
        ASSERT_TRUE(theHold.Redo());
        EXPECT_EQ(table(), k.want);
        EXPECT_TRUE(sorted());
    }
    // The last table from a scene file.
    c.target->SetName(L"Target");
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(ip->SaveSceneToBytes(bytes));
    ip->ResetScene();
    ASSERT_TRUE(ip->LoadSceneFromBytes(bytes));
    IKFKLink* loaded = AsIKFKLink(GetIKFKControlOfNode(ip->GetINodeByName(L"Target"))->GetLinks());
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->GetNumTargets(), 2);
    EXPECT_EQ(loaded->GetFrameNo(0), -kLast);
    EXPECT_EQ(loaded->GetFrameNo(1), -kLast);
}

TEST_F(LinkTest, KeepingTheMatrixOnTheFirstAndOnlyEntry)
{
    const Matrix3 before = c.target->GetNodeTM(0);
    ASSERT_TRUE(link->AddTarget(a, 0, TRUE));
    EXPECT_TRUE(rigtest::MatrixNear(c.target->GetNodeTM(0), before, 1e-3f));
    // The element now follows A.
    a->SetNodeTM(0, TransMatrix(Point3(100, 0, 7)));
    EXPECT_TRUE(rigtest::PointNear(c.target->GetNodeTM(0).GetTrans(), before.GetTrans() + Point3(0, 0, 7), 1e-3f));
    const Matrix3 moved = c.target->GetNodeTM(0);
    // Deleting the only entry goes back to the hierarchy parent where the element stands.
    ASSERT_TRUE(link->DeleteTarget(0, TRUE));
    EXPECT_TRUE(rigtest::MatrixNear(c.target->GetNodeTM(0), moved, 1e-3f));
}

// keepTM keeps the element where it stands at the entry's time, whichever entry the new target goes to: the first
// entry's target replaced, a later entry's target replaced (its correction already gives what the entry before gave),
// an entry put in front of the first (which was in force there), a first entry and a later one appended.
TEST_F(LinkTest, KeepTMKeepsTheElementWhereverTheEntryGoes)
{
    INode* d = MakeNode(Point3(7, 30, 0));
    struct Case {
        const char* what;
        std::vector<std::pair<INode*, int>> before;  // entries given without keepTM
        INode* node;
        int frame;
    };
    const Case cases[] = {
        {"first replaced", {{a, 0}, {b, 10}}, d, 0},
        {"later replaced", {{a, 0}, {b, 10}}, d, 10},
        {"put in front", {{a, 10}, {b, 20}}, d, 0},
        {"first appended", {}, d, 5},
        {"later appended", {{a, 0}}, d, 10},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        while (link->GetNumTargets() > 0)
            link->DeleteTarget(0, FALSE);
        c.target->SetNodeTM(0, TransMatrix(Point3(18, 4, 0)));
        for (const auto& [n, frame] : k.before)
            ASSERT_TRUE(link->AddTarget(n, frame, FALSE));
        const Matrix3 was = c.target->GetNodeTM(k.frame * F);
        ASSERT_TRUE(link->AddTarget(k.node, k.frame, TRUE));
        EXPECT_TRUE(rigtest::MatrixNear(c.target->GetNodeTM(k.frame * F), was, 1e-3f));
    }
}

TEST_F(LinkTest, LoopsAreRefused)
{
    EXPECT_FALSE(link->AddTarget(c.target, 0, TRUE));
    EXPECT_EQ(link->GetNumTargets(), 0);
    ThePickIKFKLinkNode().link = link;
    EXPECT_FALSE(ThePickIKFKLinkNode().Filter(c.target));
    EXPECT_TRUE(ThePickIKFKLinkNode().Filter(a));
    ThePickIKFKLinkNode().link = nullptr;
}

TEST_F(LinkTest, DeletingATargetNodeDeletesItsEntries)
{
    link->AddTarget(a, 0, FALSE);
    link->AddTarget(b, 10, FALSE);
    link->AddTarget(a, 20, FALSE);
    theHold.ClearUndoBuffer();
    ip->DeleteNode(a);
    ASSERT_EQ(link->GetNumTargets(), 1);
    EXPECT_EQ(link->GetNode(0), b);
    // Deleted outside undo, the node takes its entries outside undo too: no step would put them back without it.
    EXPECT_EQ(theHold.NumUndoEntries(), 0);
    // Deleted in a step, they go with the step and come back with its undo.
    theHold.Begin();
    ip->DeleteNode(b);
    theHold.Accept(L"Delete");
    EXPECT_EQ(link->GetNumTargets(), 0);
    ASSERT_TRUE(ip->Undo());
    ASSERT_EQ(link->GetNumTargets(), 1);
    EXPECT_EQ(link->GetNode(0), b);
}

// A target node that an undo (of its creation) or a redo (of its deletion) takes out takes its entries, as its
// deletion does; added outside undo, they do not come back with the node, and nothing is recorded.
TEST_F(LinkTest, TargetNodesTakenOutByUndoOrRedoDeleteTheirEntries)
{
    for (const bool byRedo : {false, true}) {
        SCOPED_TRACE(byRedo ? "redo of its deletion" : "undo of its creation");
        theHold.ClearUndoBuffer();
        INode* d = nullptr;
        if (byRedo) {
            d = MakeNode(Point3(0, 0, 100));
            theHold.Begin();
            ip->DeleteNode(d);
            theHold.Accept(L"Delete");
            ASSERT_TRUE(theHold.Undo());
        } else {
            theHold.Begin();
            d = MakeNode(Point3(0, 0, 100));
            theHold.Accept(L"Create");
        }
        OrvaneSDK::KeepAliveRef keep(d);
        {
            OrvaneSDK::HoldSuspend outsideUndo;  // the link's own edits would each be a step
            while (link->GetNumTargets() > 0)
                link->DeleteTarget(0, FALSE);
            link->AddTarget(d, 0, FALSE);
            link->AddTarget(b, 10, FALSE);
            link->AddTarget(d, 20, FALSE);
        }
        const int steps = theHold.NumUndoEntries() + theHold.NumRedoEntries();
        ASSERT_TRUE(byRedo ? theHold.Redo() : theHold.Undo());
        ASSERT_EQ(link->GetNumTargets(), 1);
        EXPECT_EQ(link->GetNode(0), b);
        ASSERT_TRUE(byRedo ? theHold.Undo() : theHold.Redo());
        ASSERT_TRUE(d->IsInScene());
        ASSERT_EQ(link->GetNumTargets(), 1);
        EXPECT_EQ(link->GetNode(0), b);
        EXPECT_EQ(theHold.NumUndoEntries() + theHold.NumRedoEntries(), steps);
    }
}

// However its first entry's node leaves (deleted, its creation undone, its deletion redone), the goal stays where it
// stood in the world and goes on under the next entry. The node is moved outside undo first: an undone creation puts
// it back where it was made (at the origin) before it leaves, so the goal must be let go of from where the node stood
// when the step began.
TEST_F(LinkTest, TheGoalKeepsItsPlaceHoweverItsTargetNodeLeaves)
{
    const char* ways[] = {"deleted", "its creation undone", "its deletion redone"};
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(ways[way]);
        theHold.ClearUndoBuffer();
        INode* d = nullptr;
        if (way == 1) {
            theHold.Begin();
            d = MakeNode(Point3(10, 3, 0));
            theHold.Accept(L"Create");
        } else {
            d = MakeNode(Point3(10, 3, 0));
        }
        if (way == 2) {
            theHold.Begin();
            ip->DeleteNode(d);
            theHold.Accept(L"Delete");
            ASSERT_TRUE(theHold.Undo());
        }
        OrvaneSDK::KeepAliveRef keep(d);
        {
            OrvaneSDK::HoldSuspend outsideUndo;
            while (link->GetNumTargets() > 0)
                link->DeleteTarget(0, FALSE);
            c.target->SetNodeTM(0, TransMatrix(Point3(18, 4, 0)));
            link->AddTarget(d, 0, TRUE);
            link->AddTarget(b, 10, TRUE);
        }
        d->SetNodeTM(0, TransMatrix(Point3(14, 6, 2)));
        const Point3 before = c.target->GetNodeTM(0).GetTrans();
        const Point3 later = c.target->GetNodeTM(20 * F).GetTrans();
        EXPECT_TRUE(rigtest::PointNear(before, Point3(22, 7, 2), 1e-3f)) << before.x << " " << before.y << " " << before.z;
        if (way == 0)
            ip->DeleteNode(d);
        else
            ASSERT_TRUE(way == 1 ? theHold.Undo() : theHold.Redo());
        ASSERT_FALSE(d->IsInScene());
        ASSERT_EQ(link->GetNumTargets(), 1);
        EXPECT_EQ(link->GetNode(0), b);
        for (const auto& [t, want] : {std::pair{TimeValue(0), before}, std::pair{20 * F, later}}) {
            const Point3 now = c.target->GetNodeTM(t).GetTrans();
            EXPECT_TRUE(rigtest::PointNear(now, want, 1e-3f)) << "at " << t << ": " << now.x << " " << now.y << " " << now.z;
        }
    }
}

// The first entry given inside a step, a second added outside undo, then the first entry's node goes: deleted, its
// creation undone (the undo takes the entry out through the block's records and puts back the goal's controller as
// it was before the first entry), or the redo of a step that gave and deleted it. However it goes, the goal stays
// where it stood in the world and goes on under the second entry.
TEST_F(LinkTest, TheGoalKeepsItsPlaceWhenAStepTakesOutTheEntryALaterOneFollows)
{
    const char* ways[] = {"deleted", "its creation undone", "a deletion redone"};
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(ways[way]);
        {
            OrvaneSDK::HoldSuspend outsideUndo;
            while (link->GetNumTargets() > 0)
                link->DeleteTarget(0, FALSE);
            c.target->SetNodeTM(0, TransMatrix(Point3(18, 4, 0)));
        }
        theHold.ClearUndoBuffer();
        INode* d = nullptr;
        theHold.Begin();
        d = MakeNode(Point3(10, 3, 0));
        link->AddTarget(d, 10, TRUE);
        if (way == 2)
            ip->DeleteNode(d);
        theHold.Accept(L"Give");
        if (way == 2)
            ASSERT_TRUE(ip->Undo());
        OrvaneSDK::KeepAliveRef keep(d);
        {
            OrvaneSDK::HoldSuspend outsideUndo;
            link->AddTarget(b, 20, TRUE);
        }
        const Point3 at20 = c.target->GetNodeTM(20 * F).GetTrans();
        const Point3 at30 = c.target->GetNodeTM(30 * F).GetTrans();
        EXPECT_TRUE(rigtest::PointNear(at30, Point3(18, 4, 0), 1e-3f)) << at30.x << " " << at30.y << " " << at30.z;
        if (way == 0)
            ip->DeleteNode(d);
        else
            ASSERT_TRUE(way == 1 ? ip->Undo() : ip->Redo());
        ASSERT_FALSE(d->IsInScene());
        ASSERT_EQ(link->GetNumTargets(), 1);
        EXPECT_EQ(link->GetNode(0), b);
        for (const auto& [t, want] : {std::pair{20 * F, at20}, std::pair{30 * F, at30}}) {
            const Point3 now = c.target->GetNodeTM(t).GetTrans();
            EXPECT_TRUE(rigtest::PointNear(now, want, 1e-3f)) << "at " << t << ": " << now.x << " " << now.y << " " << now.z;
        }
    }
}

TEST_F(LinkTest, TrackViewKeys)
{
    link->AddTarget(a, 0, FALSE);
    link->AddTarget(b, 10, FALSE);
    link->AddWorld(20, FALSE);
    EXPECT_EQ(link->NumKeys(), 3);
    EXPECT_TRUE(link->IsAnimated());
    link->SelectKeyByIndex(1, TRUE);
    EXPECT_EQ(link->NumSelKeys(), 1);
    EXPECT_EQ(link->GetTimeRange(TIMERANGE_SELONLY), Interval(10 * F, 10 * F));
    EXPECT_EQ(link->GetTimeRange(TIMERANGE_ALL), Interval(0, 20 * F));

    struct Double : TimeMap {
        TimeValue map(TimeValue t) override { return t * 2; }
        TimeValue prevmap(TimeValue t) override { return t / 2; }
    } twice;
    link->MapKeys(&twice, TRACK_DOSEL | TRACK_SLIDEUNSEL);
    EXPECT_EQ(link->GetKeyTime(0), 0);
    EXPECT_EQ(link->GetKeyTime(1), 20 * F);
    EXPECT_EQ(link->GetKeyTime(2), 30 * F);

    link->ReverseTime(Interval(0, 30 * F), TIME_INCLEFT | TIME_INCRIGHT);
    EXPECT_EQ(link->GetNode(0), nullptr);
    EXPECT_EQ(link->GetKeyTime(1), 10 * F);
    EXPECT_EQ(link->GetNode(2), a);

    link->DeleteTime(Interval(5 * F, 15 * F), TIME_INCLEFT | TIME_INCRIGHT);
    ASSERT_EQ(link->NumKeys(), 2);
    EXPECT_EQ(link->GetKeyTime(1), 20 * F);

    TrackHitTab hits;
    TrackHitRecord r(0, 0);
    hits.Append(1, &r);
    link->SelectKeys(hits, SELKEYS_SELECT);
    EXPECT_TRUE(link->IsKeySelected(0));
    link->DeleteKeys(TRACK_DOSEL);
    EXPECT_EQ(link->NumKeys(), 1);
    link->SelectKeys(hits, SELKEYS_CLEARKEYS);
    EXPECT_EQ(link->NumSelKeys(), 0);
}

TEST_F(LinkTest, FunctionCurvePaintsStepsAndHitsKeys)
{
    link->AddTarget(a, 0, FALSE);
    link->AddTarget(b, 10, FALSE);
    QImage image(400, 200, QImage::Format_ARGB32);
    image.fill(Qt::magenta);
    Rect graph(0, 0, 400, 200), paint(0, 0, 400, 200);
    {
        QPainter painter(&image);
        link->PaintFCurves(nullptr, &painter, graph, paint, 0.1f, -10, 50.0f, 20, 0);
    }
    // The key of entry 1 sits at x = 1600 * 0.1 + 10 = 170, y = 200 - 20 - 50 = 130.
    EXPECT_NE(image.pixel(170, 130), QColor(Qt::magenta).rgb());
    EXPECT_NE(image.pixel(170, 150), QColor(Qt::magenta).rgb());  // the step up to entry 1
    EXPECT_EQ(image.pixel(300, 20), QColor(Qt::magenta).rgb());
    TrackHitTab hits;
    Rect hit(165, 125, 175, 135);
    EXPECT_EQ(link->HitTestFCurves(nullptr, hits, hit, graph, 0.1f, -10, 50.0f, 20, 0), HITCURVE_KEY);
    ASSERT_EQ(hits.Count(), 1);
    EXPECT_EQ(hits[0].hit, 1u);
    Rect miss(300, 0, 310, 10);
    TrackHitTab none;
    EXPECT_EQ(link->HitTestFCurves(nullptr, none, miss, graph, 0.1f, -10, 50.0f, 20, 0), HITCURVE_NONE);
}

TEST_F(LinkTest, EditsAreUndoableAndTheLockIsSaved)
{
    const int steps = theHold.NumUndoEntries();
    link->AddTarget(a, 3, FALSE);
    EXPECT_EQ(theHold.NumUndoEntries(), steps + 1);
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"IKFK Change"));
    theHold.Undo();
    EXPECT_EQ(link->GetNumTargets(), 0);
    theHold.Redo();
    EXPECT_EQ(link->GetNumTargets(), 1);

    link->SetLocked(true);
    c.target->SetName(L"Target");
    a->SetName(L"A");
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(ip->SaveSceneToBytes(bytes));
    ip->ResetScene();
    ASSERT_TRUE(ip->LoadSceneFromBytes(bytes));
    IKFKLink* loaded = AsIKFKLink(GetIKFKControlOfNode(ip->GetINodeByName(L"Target"))->GetLinks());
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->GetLocked());
    ASSERT_EQ(loaded->GetNumTargets(), 1);
    EXPECT_EQ(loaded->GetNode(0), ip->GetINodeByName(L"A"));
    EXPECT_EQ(loaded->GetFrameNo(0), 3);
}

}  // namespace
}  // namespace ikfktest
