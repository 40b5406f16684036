// What the connection controllers share about reading: chains whose links sit inside other tracks (list entries,
// parameter blocks' parameters, other controllers' inputs) read at any length on a small stack, the values a deep
// read works out ahead are those of each link at its own time, and what a read keeps follows every change.
#include "controllers/connectioncontrol.h"
#include "controllers/floatconnection.h"
#include "controllers/floatoperation.h"
#include "controllers/positionconnection.h"
#include "rig/body/rigattribs.h"
#include "scene_fingerprint.h"
#include "scene_round_trip.h"
#include "small_stack.h"
#include "undo_storm.h"

#include <orvane/classdir.h>
#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/custattrib.h>
#include <orvane/hold.h>
#include <orvane/node.h>
#include <orvane/object.h>
#include <orvane/paramblock.h>
#include <orvane/scriptbridge.h>
#include <orvane/scriptengine.h>
#include <orvane/stdctrl.h>
#include <orvane/stdobjects.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

struct ConnectionControlTest : ::testing::Test {
    void SetUp() override
    {
        ip = GetCOREInterface();
        ip->ResetScene();
        ip->SetTime(0);
        theHold.Reset();
        theHold.ClearUndoBuffer();
    }
    void TearDown() override
    {
        theHold.Reset();
        theHold.ClearUndoBuffer();
        ip->ResetScene();
    }

    static std::wstring Name(int i) { return L"N" + std::to_wstring(i); }
    INode* MakePoint(int i) { return MakePoint(Name(i).c_str()); }
    INode* MakePoint(const wchar_t* name)
    {
        auto* obj = static_cast<Object*>(GetPointHelpDesc()->Create(FALSE));
        INode* node = ip->CreateObjectNode(obj);
        node->SetName(name);
        return node;
    }
    INode* Node(int i) { return ip->GetINodeByName(Name(i).c_str()); }
    // Deletes n as an undo step of its own.
    void DeleteInAStep(INode* n)
    {
        theHold.Begin();
        INodeTab gone;
        gone.Append(1, &n);
        ip->DeleteNodes(gone);
        theHold.Accept(L"Delete");
    }
    static IParamBlock2* Block(INode* n) { return n->GetObjectRef()->GetParamBlock(0); }
    // The sub-animatable of pb that holds the controller of parameter id.
    static int SubOf(IParamBlock2* pb, ParamID id)
    {
        Control* c = pb->GetControllerByID(id);
        for (int i = 0; i < pb->NumSubs(); ++i)
            if (c && pb->SubAnim(i) == c)
                return i;
        return -1;
    }
    // A position list holding a default position controller at `own` and a position connection reading the
    // previous node's position track.
    static PositionConnection* ListLink(INode* n, INode* previous, const Point3& own)
    {
        auto* list = static_cast<Control*>(
            GetCOREInterface()->CreateInstance(CTRL_POSITION_CLASS_ID, POSLIST_CONTROL_CLASS_ID));
        EXPECT_TRUE(n->GetTMController()->SetPositionController(list));
        Control* first = NewDefaultPositionController();
        EXPECT_TRUE(list->AssignController(first, 0));
        Point3 p = own;
        first->SetValue(0, &p, 1, CTRL_ABSOLUTE);
        auto* link = new PositionConnection(FALSE);
        EXPECT_TRUE(list->AssignController(link, 1));
        EXPECT_TRUE(link->SetSourceTrack(previous->GetTMController(), 0));
        return link;
    }
    static Point3 Position(Control* c, TimeValue t, Interval* valid = nullptr)
    {
        Point3 p(0, 0, 0);
        Interval iv = FOREVER;
        c->GetValue(t, &p, iv, CTRL_ABSOLUTE);
        if (valid)
            *valid = iv;
        return p;
    }
    static float Float(Control* c, TimeValue t = 0)
    {
        float v = 0.0f;
        Interval iv = FOREVER;
        c->GetValue(t, &v, iv, CTRL_ABSOLUTE);
        return v;
    }

    // Reads the X of node a first, expects want, and saves the scene to be loaded back by LoadEachState.
    struct SavedRead {
        std::string what;
        float want = 0.0f;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<SavedRead> saved;
    float ReadX(const wchar_t* name) { return ip->GetINodeByName(name)->GetNodeTM(0).GetTrans().x; }
    void ReadFirstAndSave(const std::string& what, float want)
    {
        EXPECT_FLOAT_EQ(ReadX(L"a"), want) << what;
        SavedRead state{what, want, {}};
        MSTR error;
        ASSERT_TRUE(ip->SaveSceneToBytes(state.bytes, &error)) << what;
        saved.push_back(std::move(state));
    }
    // Loads each state saved by ReadFirstAndSave into a fresh scene: a reads there what it read live.
    void LoadEachState()
    {
        for (const SavedRead& state : saved) {
            ip->ResetScene();
            MSTR error;
            ASSERT_TRUE(ip->LoadSceneFromBytes(state.bytes, &error)) << state.what;
            ASSERT_NE(ip->GetINodeByName(L"a"), nullptr) << state.what;
            EXPECT_FLOAT_EQ(ReadX(L"a"), state.want) << state.what << ", saved then loaded";
        }
        saved.clear();
    }

    Interface* ip = nullptr;
};

}  // namespace

TEST_F(ConnectionControlTest, ChainsThroughOtherTracksReadOnABoundedStack)
{
    // Chains whose every link reads the track holding the next one inside something else, on a stack of one
    // megabyte: a read that takes a call per link runs out of it long before the far end. Each link adds its own
    // part, so a link read wrongly or skipped shows in the far end's value, which is read fresh, through its node
    // where the chain drives one, and after a save and load.
    constexpr int kLinks = 2500;
    struct Row {
        const char* name;
        std::function<void(ConnectionControlTest&)> build;       // nodes 0 .. kLinks, wired
        std::function<float(ConnectionControlTest&)> farValue;    // what the last node's track reads
        std::function<float(ConnectionControlTest&)> throughNode; // the same through the node, or NaN
        float expected;
    };
    // Each float link adds 0.5 to what it reads, in float as the connection does.
    float sizes = 33.0f;
    for (int i = 0; i < kLinks; ++i)
        sizes = sizes + 0.5f;
    float sums = 0.25f;
    for (int i = 0; i < kLinks; ++i)
        sums = sums + 0.001f;
    const Row rows[] = {
        {"list entries: each node's position list adds (0, 0, 1) to the node before, from (7, 0, 0)",
         [](ConnectionControlTest& f) {
             INode* head = f.MakePoint(0);
             Point3 p(7, 0, 0);
             head->GetTMController()->GetPositionController()->SetValue(0, &p, 1, CTRL_ABSOLUTE);
             for (int i = 1; i <= kLinks; ++i)
                 ListLink(f.MakePoint(i), f.Node(i - 1), Point3(0, 0, 1));
         },
         [](ConnectionControlTest& f) {
             const Point3 p = Position(f.Node(kLinks)->GetTMController()->GetPositionController(), 0);
             return p.x + p.y + p.z;
         },
         [](ConnectionControlTest& f) {
             const Point3 p = f.Node(kLinks)->GetNodeTM(0).GetTrans();
             return p.x + p.y + p.z;
         },
         7.0f + kLinks},
        {"block parameters: each point's size reads the point before's, plus 0.5",
         [](ConnectionControlTest& f) {
             IParamBlock2* previous = Block(f.MakePoint(0));
             EXPECT_TRUE(previous->SetControllerByID(pointobj_size, 0, NewDefaultFloatController(), FALSE));
             previous->SetValue(pointobj_size, 0, 33.0f);
             for (int i = 1; i <= kLinks; ++i) {
                 IParamBlock2* pb = Block(f.MakePoint(i));
                 auto* link = new FloatConnection(FALSE);
                 link->pblock->SetValue(FloatConnection::fc_transform, 0,
                                        static_cast<int>(FloatConnection::kOffsetWeight));
                 link->pblock->SetValue(FloatConnection::fc_offset, 0, 0.5f);
                 EXPECT_TRUE(pb->SetControllerByID(pointobj_size, 0, link, FALSE));
                 EXPECT_TRUE(link->SetSourceTrack(previous, SubOf(previous, pointobj_size)));
                 previous = pb;
             }
         },
         [](ConnectionControlTest& f) { return Block(f.Node(kLinks))->GetFloat(pointobj_size, 0); },
         [](ConnectionControlTest&) { return NAN; }, sizes},
        {"another controller's input: each X angle is an operation adding 0.001 to a connection to the node before",
         [](ConnectionControlTest& f) {
             INode* head = f.MakePoint(0);
             float a = 0.25f;
             static_cast<Control*>(head->GetTMController()->GetRotationController()->SubAnim(0))
                 ->SetValue(0, &a, 1, CTRL_ABSOLUTE);
             for (int i = 1; i <= kLinks; ++i) {
                 Control* euler = f.MakePoint(i)->GetTMController()->GetRotationController();
                 auto* op = new FloatOperation(FALSE);
                 EXPECT_TRUE(euler->AssignController(op, 0));
                 op->pblock->SetValue(FloatOperation::fo_b, 0, 0.001f);
                 auto* link = new FloatConnection(FALSE);
                 EXPECT_TRUE(op->pblock->SetControllerByID(FloatOperation::fo_a, 0, link, FALSE));
                 EXPECT_TRUE(link->SetSourceTrack(f.Node(i - 1)->GetTMController()->GetRotationController(), 0));
             }
         },
         [](ConnectionControlTest& f) {
             return Float(
                 static_cast<Control*>(f.Node(kLinks)->GetTMController()->GetRotationController()->SubAnim(0)));
         },
         [](ConnectionControlTest&) { return NAN; }, sums},
    };
    RunOnSmallStack(1 << 20, [&] {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            ip->ResetScene();
            {
                OrvaneSDK::HoldSuspend suspend;
                row.build(*this);
            }
            EXPECT_NEAR(row.farValue(*this), row.expected, 1e-3f) << "fresh";
            const float node = row.throughNode(*this);
            if (!std::isnan(node))
                EXPECT_NEAR(node, row.expected, 1e-3f) << "through the node";
            ASSERT_TRUE(testsupport::SceneRoundTrip());
            EXPECT_NEAR(row.farValue(*this), row.expected, 1e-3f) << "loaded";
        }
    });
}

TEST_F(ConnectionControlTest, ValuesWorkedOutAheadAreEachLinksOwnAndLastOneRead)
{
    // A chain of list entries deep enough to be read ahead, every third link reading its source 0.05 s (240 ticks)
    // later, under an animated head: the far end reads the head at the time the shifts add up to, at two times in
    // turn, with the validity of the head's value (a link kept as valid for ever would keep the node's transform
    // at one value). Nothing stays kept: the next read after the head moves reads the move.
    constexpr int kLinks = 300;
    INode* head = MakePoint(0);
    Control* headPos = head->GetTMController()->GetPositionController();
    {
        OrvaneSDK::AnimateScope animate(true);
        for (TimeValue t : {0, 48000, 96000}) {
            Point3 p(static_cast<float>(t) / 4800.0f, 0, 0);
            headPos->SetValue(t, &p, 1, CTRL_ABSOLUTE);
        }
    }
    int shifted = 0;
    for (int i = 1; i <= kLinks; ++i) {
        PositionConnection* link = ListLink(MakePoint(i), Node(i - 1), Point3(0, 0, 1));
        if (i % 3 == 0) {
            link->pblock->SetValue(VectorConnection::vc_use_time_offset, 0, TRUE);
            link->pblock->SetValue(VectorConnection::vc_time_offset, 0, 0.05f);
            ++shifted;
        }
    }
    Control* tail = Node(kLinks)->GetTMController()->GetPositionController();
    for (TimeValue t : {2400, 9600, 2400}) {
        SCOPED_TRACE(t);
        Interval valid;
        const Point3 p = Position(tail, t, &valid);
        EXPECT_FLOAT_EQ(p.x, Position(headPos, t + shifted * 240).x);
        EXPECT_FLOAT_EQ(p.z, static_cast<float>(kLinks));
        EXPECT_FALSE(valid == FOREVER);
    }
    {
        OrvaneSDK::AnimateScope animate(true);
        Point3 p(-5, 0, 0);
        headPos->SetValue(48000, &p, 1, CTRL_ABSOLUTE);
    }
    EXPECT_FLOAT_EQ(Position(tail, 2400).x, Position(headPos, 2400 + shifted * 240).x);
}

TEST_F(ConnectionControlTest, LastReadsFollowEveryChange)
{
    // A chain of list entries read whole (every node), then changed in every way that can make a kept value stale;
    // after each change every node, read in turn from the far end and from the head, stands where the chain worked
    // by hand puts it: x is the head's x times the weights along the way, from the link after a source whose node is
    // out of the scene on, nothing; z counts the links read since then.
    constexpr int kLinks = 120;
    INode* head = MakePoint(0);
    Control* headPos = head->GetTMController()->GetPositionController();
    std::vector<PositionConnection*> links(kLinks + 1, nullptr);
    for (int i = 1; i <= kLinks; ++i)
        links[i] = ListLink(MakePoint(i), Node(i - 1), Point3(0, 0, 1));
    std::vector<float> weight(kLinks + 1, 1.0f);
    std::vector<bool> present(kLinks + 1, true);
    auto headX = [&](TimeValue t) { return Position(headPos, t).x; };
    auto check = [&](const char* when, TimeValue t) {
        SCOPED_TRACE(when);
        std::vector<Point3> want(kLinks + 1);
        want[0] = Point3(headX(t), 0, 0);
        for (int i = 1; i <= kLinks; ++i) {
            const Point3 before = present[i - 1] ? want[i - 1] : Point3(0, 0, 0);
            want[i] = Point3(before.x * weight[i], 0, 1 + (present[i - 1] ? before.z : 0.0f));
        }
        for (bool fromTail : {true, false}) {
            for (int k = 0; k <= kLinks; ++k) {
                const int i = fromTail ? kLinks - k : k;
                if (!present[i])
                    continue;
                const Point3 p = Node(i)->GetNodeTM(t).GetTrans();
                ASSERT_NEAR(p.x, want[i].x, 1e-3f * (1 + std::fabs(want[i].x))) << "node " << i << ", tail first " << fromTail;
                ASSERT_NEAR(p.z, want[i].z, 1e-3f) << "node " << i;
            }
        }
    };
    auto moveHead = [&](float x, TimeValue t = 0) {
        Point3 p(x, 0, 0);
        headPos->SetValue(t, &p, 1, CTRL_ABSOLUTE);
    };
    moveHead(7);
    check("bound", 0);
    // Two moves with no read between: the second finds the chain unread since the first and goes no further.
    moveHead(11);
    moveHead(3);
    check("head moved twice outside undo", 0);
    theHold.Begin();
    moveHead(-2);
    theHold.Accept(L"Move");
    check("head moved in a step", 0);
    ip->Undo();
    check("head's move undone", 0);
    ip->Redo();
    check("head's move redone", 0);

    links[60]->pblock->SetValue(VectorConnection::vc_use_weight, 0, TRUE);
    links[60]->pblock->SetValue(VectorConnection::vc_weight_x, 0, 0.5f);
    weight[60] = 0.5f;
    check("a weight in the middle", 0);

    DeleteInAStep(Node(90));
    present[90] = false;
    check("a node in the middle deleted", 0);
    ip->Undo();
    present[90] = true;
    check("its deletion undone", 0);
    ip->Redo();
    present[90] = false;
    check("its deletion redone", 0);
    ip->Undo();
    present[90] = true;

    {
        OrvaneSDK::AnimateScope animate(true);
        moveHead(0, 0);
        moveHead(100, 4800);
    }
    check("keyed, at 0", 0);
    check("keyed, at 2400", 2400);
    ip->SetTime(4800);
    check("keyed, at 4800", 4800);
    check("keyed, back at 2400", 2400);
}

TEST_F(ConnectionControlTest, ASleepingSourcePutTogetherOutsideTheSceneIsReadOnceItsHolderJoinsTheScene)
{
    // The source (a position list on s) sleeps once s is deleted in a step. It is then put into a list that already
    // hangs in another list on no node (the outer list's first entry is a plain one: a list taking over a node's
    // position fills that one), and the outer list goes on a node of the scene: the reader reads the source again
    // at once, and not before.
    INode* s = MakePoint(0);
    auto newList = [&] {
        return static_cast<Control*>(ip->CreateInstance(CTRL_POSITION_CLASS_ID, POSLIST_CONTROL_CLASS_ID));
    };
    Control* sourceList = newList();
    ASSERT_TRUE(s->GetTMController()->SetPositionController(sourceList));
    Control* sourceEntry = NewDefaultPositionController();
    ASSERT_TRUE(sourceList->AssignController(sourceEntry, 0));
    Point3 five(5, 0, 0);
    sourceEntry->SetValue(0, &five, 1, CTRL_ABSOLUTE);

    INode* a = MakePoint(1);
    Control* readerList = newList();
    ASSERT_TRUE(a->GetTMController()->SetPositionController(readerList));
    ASSERT_TRUE(readerList->AssignController(NewDefaultPositionController(), 0));
    auto* link = new PositionConnection(FALSE);
    ASSERT_TRUE(readerList->AssignController(link, 1));
    ASSERT_TRUE(link->SetSourceTrack(sourceList, 0));
    auto readX = [&] { return a->GetNodeTM(0).GetTrans().x; };
    EXPECT_FLOAT_EQ(readX(), 5.0f);

    DeleteInAStep(s);
    EXPECT_FLOAT_EQ(readX(), 0.0f) << "the source's node is out of the scene";

    Control* outer = newList();
    Control* inner = newList();
    ASSERT_TRUE(outer->AssignController(NewDefaultPositionController(), 0));
    ASSERT_TRUE(outer->AssignController(inner, 1));
    ASSERT_TRUE(inner->AssignController(sourceList, 0));
    EXPECT_FLOAT_EQ(readX(), 0.0f) << "held by lists that no node holds";

    INode* o = MakePoint(2);
    ASSERT_TRUE(o->GetTMController()->SetPositionController(outer));
    ASSERT_EQ(outer->SubAnim(1), inner);
    ASSERT_EQ(inner->SubAnim(0), sourceList);
    EXPECT_FLOAT_EQ(readX(), 5.0f) << "held by a node of the scene again";
    // The kept read stands after an unrelated node came and went (which makes every reader look afresh).
    INode* unrelated = MakePoint(3);
    INodeTab leaving;
    leaving.Append(1, &unrelated);
    ip->DeleteNodes(leaving);
    EXPECT_FLOAT_EQ(readX(), 5.0f);
}

TEST_F(ConnectionControlTest, ASourceLetGoThroughAHolderOfItOrAfterALoadReadsNoSourceAtOnce)
{
    // A position XYZ K, whose X track a float connection on a reads (5), hangs in a list L that hangs in the list on
    // o's position track (or sits on o's position track itself); K's own node s is deleted in a step. What lets go of
    // K is a holder of it: o's position track given another controller, the outer list's entry or the outer list
    // replaced, o's transform controller replaced, or the step that put the outer list on o undone. The connection
    // reads no source at once and a scene saved then loads so, with no node coming or going in between. Also after
    // the scene was saved and loaded first (a's node made before o's, so the loaded reader was bound before any node
    // held K), and for a reader bound while K was a free controller (no s at all). An edit of K outside undo stands:
    // the way back reads it, the way out again reads no source.
    enum class LetGo { kAssignedOver, kEntryReplaced, kListReplaced, kTransformReplaced, kStepUndone };
    struct Route {
        const char* name;
        LetGo letGo;
        bool inAStep = false;     // the letting go is an undo step of its own
        bool onTrack = false;     // K on o's position track, no lists
        bool loadedFirst = false; // the scene saved and loaded before the letting go
        bool boundFree = false;   // the reader bound to K while no node held it
    };
    const Route routes[] = {
        {"assigned over", LetGo::kAssignedOver},
        {"assigned over in a step", LetGo::kAssignedOver, true},
        {"outer entry replaced", LetGo::kEntryReplaced},
        {"outer entry replaced in a step", LetGo::kEntryReplaced, true},
        {"outer list replaced", LetGo::kListReplaced},
        {"transform replaced", LetGo::kTransformReplaced},
        {"transform replaced in a step", LetGo::kTransformReplaced, true},
        {"transform replaced, K on the track", LetGo::kTransformReplaced, false, true},
        {"transform replaced in a step, K on the track", LetGo::kTransformReplaced, true, true},
        {"the step that put the outer list there undone", LetGo::kStepUndone},
        {"loaded first, assigned over", LetGo::kAssignedOver, false, false, true},
        {"loaded first, outer list replaced in a step", LetGo::kListReplaced, true, false, true},
        {"loaded first, K on the track, assigned over", LetGo::kAssignedOver, false, true, true},
        {"bound free, assigned over", LetGo::kAssignedOver, false, false, false, true},
        {"bound free, transform replaced in a step", LetGo::kTransformReplaced, true, false, false, true},
        {"bound free, the step that put the outer list there undone", LetGo::kStepUndone, false, false, false, true},
    };
    auto newControl = [&](SClass_ID super, Class_ID id) { return static_cast<Control*>(ip->CreateInstance(super, id)); };
    auto newList = [&] { return newControl(CTRL_POSITION_CLASS_ID, POSLIST_CONTROL_CLASS_ID); };
    auto newXYZ = [&] { return newControl(CTRL_POSITION_CLASS_ID, IPOS_CONTROL_CLASS_ID); };
    auto setX = [](Control* xyz, float v) { static_cast<Control*>(xyz->SubAnim(0))->SetValue(0, &v, 1, CTRL_ABSOLUTE); };
    auto node = [&](const wchar_t* name) { return ip->GetINodeByName(name); };
    auto readX = [&] { return node(L"a")->GetNodeTM(0).GetTrans().x; };

    for (const Route& route : routes) {
        SCOPED_TRACE(route.name);
        ip->ResetScene();
        theHold.Reset();
        theHold.ClearUndoBuffer();

        Control* k = newXYZ();
        INode* a = route.loadedFirst ? MakePoint(L"a") : nullptr;
        INode* s = route.boundFree ? nullptr : MakePoint(L"s");
        if (s)
            ASSERT_TRUE(s->GetTMController()->SetPositionController(k));
        INode* o = MakePoint(L"o");
        if (!a)
            a = MakePoint(L"a");
        Control* readerXYZ = newXYZ();
        ASSERT_TRUE(a->GetTMController()->SetPositionController(readerXYZ));
        auto* reader = new FloatConnection(FALSE);
        ASSERT_TRUE(readerXYZ->AssignController(reader, 0));
        if (route.boundFree)
            ASSERT_TRUE(reader->SetSourceTrack(k, 0));

        // o holds K: on its track, or through L in the outer list (put there in a step for the undone route).
        Control* held = k;
        if (!route.onTrack) {
            Control* inner = newList();
            ASSERT_TRUE(inner->AssignController(NewDefaultPositionController(), 0));
            ASSERT_TRUE(inner->AssignController(k, 1));
            Control* outer = newList();
            ASSERT_TRUE(outer->AssignController(NewDefaultPositionController(), 0));
            ASSERT_TRUE(outer->AssignController(inner, 1));
            held = outer;
        }
        if (route.letGo == LetGo::kStepUndone)
            theHold.Begin();
        ASSERT_TRUE(o->GetTMController()->SetPositionController(held));
        if (route.letGo == LetGo::kStepUndone)
            theHold.Accept(L"Hold");
        if (!route.boundFree)
            ASSERT_TRUE(reader->SetSourceTrack(k, 0));
        setX(k, 5.0f);  // after the assignments: a node's new position controller takes the node's position
        if (s) {
            if (route.letGo == LetGo::kStepUndone) {
                INodeTab gone;
                gone.Append(1, &s);
                ip->DeleteNodes(gone);
            } else {
                DeleteInAStep(s);
            }
        }
        ASSERT_FLOAT_EQ(readX(), 5.0f) << "held by o";

        if (route.loadedFirst) {
            ASSERT_TRUE(testsupport::SceneRoundTrip());
            o = node(L"o");
            ASSERT_NE(o, nullptr);
            ASSERT_NE(node(L"a"), nullptr);
            Control* pos = o->GetTMController()->GetPositionController();
            k = route.onTrack ? pos : static_cast<Control*>(static_cast<Control*>(pos->SubAnim(1))->SubAnim(1));
            ASSERT_NE(k, nullptr);
            ASSERT_FLOAT_EQ(readX(), 5.0f) << "loaded";
        }

        if (route.inAStep)
            theHold.Begin();
        switch (route.letGo) {
        case LetGo::kAssignedOver:
            ASSERT_TRUE(o->GetTMController()->SetPositionController(newXYZ()));
            break;
        case LetGo::kEntryReplaced:
            ASSERT_TRUE(o->GetTMController()->GetPositionController()->AssignController(newXYZ(), 1));
            break;
        case LetGo::kListReplaced:
            ASSERT_TRUE(o->GetTMController()->SetPositionController(newList()));
            break;
        case LetGo::kTransformReplaced:
            ASSERT_TRUE(o->SetTMController(NewDefaultMatrix3Controller()));
            break;
        case LetGo::kStepUndone:
            ASSERT_EQ(theHold.UndoLabel(), WStr(L"Hold"));
            ip->Undo();
            break;
        }
        if (route.inAStep)
            theHold.Accept(L"Let go");
        EXPECT_FLOAT_EQ(readX(), 0.0f) << "let go";
        std::vector<std::uint8_t> saved;
        ASSERT_TRUE(ip->SaveSceneToBytes(saved));

        // An edit of K outside undo, then the way back and out again.
        setX(k, 7.0f);
        EXPECT_FLOAT_EQ(readX(), 0.0f) << "edited while let go";
        if (route.inAStep || route.letGo == LetGo::kStepUndone) {
            const bool undone = route.letGo == LetGo::kStepUndone;
            undone ? ip->Redo() : ip->Undo();
            EXPECT_FLOAT_EQ(readX(), 7.0f) << "back";
            undone ? ip->Undo() : ip->Redo();
            EXPECT_FLOAT_EQ(readX(), 0.0f) << "out again";
        }
        INode* m = MakePoint(L"m");
        INodeTab leaving;
        leaving.Append(1, &m);
        ip->DeleteNodes(leaving);
        EXPECT_FLOAT_EQ(readX(), 0.0f) << "after an unrelated node came and went";

        ip->ResetScene();
        MSTR error;
        ASSERT_TRUE(ip->LoadSceneFromBytes(saved, &error));
        ASSERT_NE(node(L"a"), nullptr);
        EXPECT_FLOAT_EQ(readX(), 0.0f) << "the scene saved once let go, loaded";
    }
}

TEST_F(ConnectionControlTest, ASourceInACustomAttributeReadsNoSourceOnceItsNodeIsDeleted)
{
    // A float connection on a's X position reads the rotation space of a head attribute that hangs on h (as the
    // rig's panel sliders read their attributes). h deleted in a step: the connection reads no source at once, a
    // scene saved then loads so, the undo reads the attribute again and the redo no source again.
    ip->ResetScene();
    theHold.Reset();
    theHold.ClearUndoBuffer();
    INode* h = MakePoint(L"h");
    h->AllocCustAttribContainer();
    auto* attrib = static_cast<CustAttrib*>(ip->CreateInstance(CUST_ATTRIB_CLASS_ID, HEADATTRIB_CLASS_ID));
    ASSERT_NE(attrib, nullptr);
    h->GetCustAttribContainer()->AppendCustAttrib(attrib);
    IParamBlock2* block = attrib->GetParamBlock(0);
    ASSERT_NE(block, nullptr);
    block->SetValue(ha_rotation_space, 0, 0.75f);

    INode* a = MakePoint(L"a");
    Control* readerXYZ = static_cast<Control*>(ip->CreateInstance(CTRL_POSITION_CLASS_ID, IPOS_CONTROL_CLASS_ID));
    ASSERT_TRUE(a->GetTMController()->SetPositionController(readerXYZ));
    auto* reader = new FloatConnection(FALSE);
    ASSERT_TRUE(readerXYZ->AssignController(reader, 0));
    ASSERT_TRUE(reader->SetSourceTrack(block, block->GetAnimNum(ha_rotation_space, 0)));
    auto readX = [&] { return ip->GetINodeByName(L"a")->GetNodeTM(0).GetTrans().x; };
    ASSERT_FLOAT_EQ(readX(), 0.75f);
    // Other connections reading elsewhere, so that one node's deletion looks only at what that node reaches.
    for (int i = 0; i < 10; ++i) {
        INode* other = MakePoint((L"other" + std::to_wstring(i)).c_str());
        auto* xyz = static_cast<Control*>(ip->CreateInstance(CTRL_POSITION_CLASS_ID, IPOS_CONTROL_CLASS_ID));
        ASSERT_TRUE(other->GetTMController()->SetPositionController(xyz));
        auto* c = new FloatConnection(FALSE);
        ASSERT_TRUE(c->SetSourceTrack(xyz, 0));
        ASSERT_TRUE(xyz->AssignController(c, 1));
    }

    DeleteInAStep(h);
    EXPECT_FLOAT_EQ(readX(), 0.0f) << "deleted";
    std::vector<std::uint8_t> bytes;
    MSTR error;
    ASSERT_TRUE(ip->SaveSceneToBytes(bytes, &error));
    ip->Undo();
    EXPECT_FLOAT_EQ(readX(), 0.75f) << "undone";
    ip->Redo();
    EXPECT_FLOAT_EQ(readX(), 0.0f) << "redone";

    ip->ResetScene();
    ASSERT_TRUE(ip->LoadSceneFromBytes(bytes, &error));
    EXPECT_FLOAT_EQ(readX(), 0.0f) << "saved while deleted, loaded";
}

TEST_F(ConnectionControlTest, EveryReaderOfASourceWhoseNodeComesBackReadsItAtOnceWhateverWasReadFirst)
{
    // K, the position XYZ of s (x 3), is read by a connection on a (a float connection on a's X, or a position
    // connection on a's position) and, in most rows, by a second one of the same class on c, a child of s. s is
    // deleted in a step and a alone is read; the undo puts c back under s, which reads c's connection before the undo
    // has finished. a reads K again at once, whichever node is read first; the redo reads no source, the undo K again,
    // and every state, a read first, loads reading the same.
    struct Row {
        const char* name;
        bool position;          // position connections reading s's position track, else float ones reading K's X
        bool childReads;        // c's connection reads K too
        bool childFirst = false; // c is read first after each undo
    };
    const Row rows[] = {
        {"float, a child reading", false, true},
        {"position, a child reading", true, true},
        {"float, the child read first", false, true, true},
        {"float, no other reader", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ip->ResetScene();
        theHold.Reset();
        theHold.ClearUndoBuffer();
        INode* s = MakePoint(L"s");
        Control* k = static_cast<Control*>(ip->CreateInstance(CTRL_POSITION_CLASS_ID, IPOS_CONTROL_CLASS_ID));
        ASSERT_TRUE(s->GetTMController()->SetPositionController(k));
        Point3 three(3, 0, 0);
        k->SetValue(0, &three, 1, CTRL_ABSOLUTE);
        INode* c = MakePoint(L"c");
        ASSERT_TRUE(s->AttachChild(c));
        INode* a = MakePoint(L"a");
        auto bind = [&](INode* n) {
            if (row.position) {
                auto* link = new PositionConnection(FALSE);
                ASSERT_TRUE(n->GetTMController()->SetPositionController(link));
                ASSERT_TRUE(link->SetSourceTrack(s->GetTMController(), 0));
            } else {
                auto* xyz = static_cast<Control*>(ip->CreateInstance(CTRL_POSITION_CLASS_ID, IPOS_CONTROL_CLASS_ID));
                ASSERT_TRUE(n->GetTMController()->SetPositionController(xyz));
                auto* link = new FloatConnection(FALSE);
                ASSERT_TRUE(xyz->AssignController(link, 0));
                ASSERT_TRUE(link->SetSourceTrack(k, 0));
            }
        };
        bind(a);
        if (row.childReads)
            bind(c);
        ReadFirstAndSave("bound", 3.0f);

        DeleteInAStep(s);
        ReadFirstAndSave("deleted", 0.0f);
        for (const char* when : {"undone", "redone", "undone again"}) {
            const bool undo = when[0] == 'u';
            undo ? ip->Undo() : ip->Redo();
            if (row.childFirst && undo)
                ReadX(L"c");
            ReadFirstAndSave(when, undo ? 3.0f : 0.0f);
        }
        LoadEachState();
    }
}

TEST_F(ConnectionControlTest, AStepOverASourceLetGoGivesBackNoSourceWhenUndone)
{
    // f, a float connection on a's X, reads X of K, o's position XYZ (5). o is given another position controller
    // outside undo: K is let go, and f reads no source. A step then binds f to p's X (-3), or turns f's two_way on
    // (f the only reader of K either way). The undo gives back the state before the step: no source, live and saved
    // alike; the redo gives back the step's.
    enum class Step { kBindElsewhere, kTwoWay };
    struct Row {
        const char* name;
        Step step;
        float after;  // a's X after the step
    };
    const Row rows[] = {
        {"bound elsewhere", Step::kBindElsewhere, -3.0f},
        {"two_way turned on", Step::kTwoWay, 0.0f},
    };
    auto newXYZ = [&] { return static_cast<Control*>(ip->CreateInstance(CTRL_POSITION_CLASS_ID, IPOS_CONTROL_CLASS_ID)); };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ip->ResetScene();
        theHold.Reset();
        theHold.ClearUndoBuffer();
        INode* o = MakePoint(L"o");
        Control* k = newXYZ();
        ASSERT_TRUE(o->GetTMController()->SetPositionController(k));
        Point3 five(5, 0, 0);
        k->SetValue(0, &five, 1, CTRL_ABSOLUTE);
        INode* p = MakePoint(L"p");
        Control* other = newXYZ();
        ASSERT_TRUE(p->GetTMController()->SetPositionController(other));
        Point3 minusThree(-3, 0, 0);
        other->SetValue(0, &minusThree, 1, CTRL_ABSOLUTE);
        INode* a = MakePoint(L"a");
        Control* readerXYZ = newXYZ();
        ASSERT_TRUE(a->GetTMController()->SetPositionController(readerXYZ));
        auto* f = new FloatConnection(FALSE);
        ASSERT_TRUE(readerXYZ->AssignController(f, 0));
        // Bound by script, as a user does: the bind is an undo step of its own.
        ASSERT_TRUE(testsupport::RunScript(L"$a.pos.controller.X_Position.controller.SetTarget $o.pos.controller[1]", "bind"));
        ASSERT_EQ(f->GetSourceOwner(), k);
        ReadFirstAndSave("bound", 5.0f);
        ASSERT_TRUE(o->GetTMController()->SetPositionController(newXYZ()));
        ASSERT_EQ(f->GetSourceOwner(), k);
        ReadFirstAndSave("K let go", 0.0f);

        if (row.step == Step::kBindElsewhere) {
            theHold.Begin();
            ASSERT_TRUE(f->SetSourceTrack(other, 0));
            theHold.Accept(L"Step");
        } else {
            ASSERT_TRUE(testsupport::RunScript(L"undo \"t\" on ($a.pos.controller.X_Position.controller.two_way = true)",
                                               "two_way on in a step"));
        }
        ReadFirstAndSave("the step", row.after);
        ip->Undo();
        ReadFirstAndSave("undone", 0.0f);
        ip->Redo();
        ReadFirstAndSave("redone", row.after);
        ip->Undo();
        ReadFirstAndSave("undone again", 0.0f);
        LoadEachState();
    }
}

TEST_F(ConnectionControlTest, AStepOverASourceLetGoGivesBackNoSourceWhateverWayItsOtherReaderLeft)
{
    // a and b read o's position (5, 6, 7) through connections of the same kind (a's and b's positions, or their X
    // through float connections). o is given another transform controller outside undo (both read no source). Then
    // b's connection leaves o, outside undo, in one of the ways a reader leaves its source, and a step binds a to p's
    // position (-1, -2, -3), both in one statement, as a script function runs them: what b's leaving freed goes when
    // the step ends. The step's undo gives back the state before it: a reads no source, live and saved alike, whether
    // b left first, went for good or waits in the undo list; the redo gives back the step's. No script variable holds
    // a connection or a node (that would keep it alive).
    struct Row {
        const char* name;
        const wchar_t* leave;  // what b's leaving is, outside undo
    };
    const Row rows[] = {
        {"b stays", L"ok"},
        {"b's connection freed", L"$b.pos.controller = Position_XYZ()"},
        {"b's whole transform replaced", L"$b.controller = prs()"},
        {"b deleted", L"delete $b"},
        {"b bound elsewhere", L"(conn $b).SetTarget (src $q)"},
        {"b's binding undone", L"orvaneOps.undo()"},
        {"b's connection replaced in a step", L"undo on ($b.pos.controller = Position_XYZ())"},
        {"b's connection replaced in a step, undone, then freed",
         L"undo on ($b.pos.controller = Position_XYZ()); orvaneOps.undo(); $b.pos.controller = Position_XYZ()"},
    };
    for (const int kind : {1, 2}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(kind == 1 ? "position, " : "float, ") + row.name);
            ip->ResetScene();
            theHold.Reset();
            theHold.ClearUndoBuffer();
            // Each connection is bound by SetTarget, a step of its own, as a user binds it.
            ASSERT_TRUE(testsupport::RunScript(
                L"kind = " + std::to_wstring(kind) + L"\n"
                L"fn conn n = if kind == 1 then n.pos.controller else n.pos.controller.X_Position.controller\n"
                L"fn src n = if kind == 1 then n.pos.controller else n.pos.controller[1]\n"
                L"o = Point name:\"o\"; p = Point name:\"p\"; q = Point name:\"q\"; a = Point name:\"a\"\n"
                L"b = Point name:\"b\"\n"
                L"if kind == 1 then (\n"
                L"    a.pos.controller = PositionConnection(); b.pos.controller = PositionConnection()\n"
                L") else (\n"
                L"    for n in #(o, p, q, a, b) do n.pos.controller = Position_XYZ()\n"
                L"    a.pos.controller.X_Position.controller = FloatConnection()\n"
                L"    b.pos.controller.X_Position.controller = FloatConnection()\n"
                L")\n"
                L"o.pos = [5, 6, 7]; p.pos = [-1, -2, -3]; q.pos = [9, 9, 9]\n"
                L"(conn a).SetTarget (src o); (conn b).SetTarget (src o)\n"
                L"o = undefined; p = undefined; q = undefined; a = undefined; b = undefined",
                "bound"));
            ReadFirstAndSave("bound", 5.0f);
            ASSERT_TRUE(testsupport::RunScript(L"$o.controller = prs()", "let go"));
            ReadFirstAndSave("o's controller let go", 0.0f);
            ASSERT_TRUE(testsupport::RunScript(
                L"(undo off (" + std::wstring(row.leave) + L"); undo \"s\" on ((conn $a).SetTarget (src $p)))",
                "b leaves, and the step"));
            ReadFirstAndSave("the step", -1.0f);
            ip->Undo();
            ReadFirstAndSave("undone", 0.0f);
            ip->Redo();
            ReadFirstAndSave("redone", -1.0f);
            ip->Undo();
            ReadFirstAndSave("undone again", 0.0f);
            LoadEachState();
        }
    }
}

namespace {

// Sources o and p (position XYZ), readers a and c (float connections on their X) and b (a position connection), all
// reading o at first; no script variable holds any of them. The operations: readers bound to either source, freed,
// given a new connection, their two_way switched, their transform replaced; sources given a new transform or
// position controller (the old one let go), moved, held in a list, made anew once deleted; besides the storm's own
// node operations (deletions, new points, links, moves).
std::vector<testsupport::StormOp> ReaderHistoryOps(std::mt19937& rng)
{
    using testsupport::StormOp;
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto num = [&](int lo, int hi) { return std::to_wstring(pick(lo, hi)); };
    const std::wstring place = L"[" + num(-9, 9) + L", " + num(-9, 9) + L", " + num(-9, 9) + L"]";
    const std::wstring source = pick(0, 1) ? L"o" : L"p";
    std::vector<StormOp> ops;
    Interface* ip = GetCOREInterface();
    for (const wchar_t* r : {L"a", L"b", L"c"}) {
        const std::wstring n = std::wstring(L"(getNodeByName \"") + r + L"\")";
        const bool vector = r == std::wstring(L"b");
        if (!ip->GetINodeByName(r)) {
            ops.push_back({"a new reader",
                           vector ? L"Point name:\"b\"; " + n + L".pos.controller = PositionConnection(); " + n +
                                        L".pos.controller.SetTarget $" + source + L".pos.controller"
                                  : L"Point name:\"" + std::wstring(r) + L"\"; " + n + L".pos.controller = Position_XYZ(); " +
                                        n + L".pos.controller.X_Position.controller = FloatConnection(); " + n +
                                        L".pos.controller.X_Position.controller.SetTarget $" + source +
                                        L".pos.controller[1]"});
            continue;
        }
        const std::wstring conn = vector ? n + L".pos.controller" : n + L".pos.controller.X_Position.controller";
        const std::wstring src = vector ? L"$" + source + L".pos.controller" : L"$" + source + L".pos.controller[1]";
        ops.push_back({"bind a reader", conn + L".SetTarget " + src});
        ops.push_back({"switch two_way", conn + L".two_way = not " + conn + L".two_way"});
        ops.push_back({"free a reader's connection",
                       vector ? conn + L" = Position_XYZ()" : conn + L" = Bezier_Float()"});
        ops.push_back({"a new connection",
                       (vector ? conn + L" = PositionConnection(); " : conn + L" = FloatConnection(); ") + conn +
                           L".SetTarget " + src});
        ops.push_back({"replace a reader's transform", n + L".controller = prs()"});
    }
    const std::wstring s = L"(getNodeByName \"" + source + L"\")";
    if (!ip->GetINodeByName(source.c_str())) {
        ops.push_back({"a new source", L"Point name:\"" + source + L"\"; " + s + L".pos.controller = Position_XYZ(); " +
                                           s + L".pos = " + place});
    } else {
        ops.push_back({"let go a source's transform",
                       s + L".controller = prs(); " + s + L".pos.controller = Position_XYZ(); " + s + L".pos = " + place});
        ops.push_back({"let go a source's position", s + L".pos.controller = Position_XYZ(); " + s + L".pos = " + place});
        ops.push_back({"move a source", s + L".pos = " + place});
        ops.push_back({"hold a source in a list", s + L".pos.controller = position_list()"});
    }
    return ops;
}

}  // namespace

TEST_F(ConnectionControlTest, ReadersAndSourcesThroughAUsersHistoryReadAsEachStateSavedAndLoaded)
{
    // Seeded histories of steps, edits outside undo between them, undos and redos: after every move one value read
    // first, the whole scene live against its save loaded afresh, an undo giving the state before its step and a redo
    // the one after it.
    OrvaneSDK::ScriptBridge::Install(OrvaneSDK::Script::Engine::Current());
    const testsupport::StormSource sources[] = {
        {"readers",
         L"Point name:\"o\"; $o.pos.controller = Position_XYZ(); $o.pos = [5, 6, 7]\n"
         L"Point name:\"p\"; $p.pos.controller = Position_XYZ(); $p.pos = [-1, -2, -3]\n"
         L"Point name:\"a\"; $a.pos.controller = Position_XYZ(); $a.pos.controller.X_Position.controller = FloatConnection()\n"
         L"Point name:\"b\"; $b.pos.controller = PositionConnection()\n"
         L"Point name:\"c\"; $c.pos.controller = Position_XYZ(); $c.pos.controller.X_Position.controller = FloatConnection()\n"
         L"$a.pos.controller.X_Position.controller.SetTarget $o.pos.controller[1]\n"
         L"$b.pos.controller.SetTarget $o.pos.controller\n"
         L"$c.pos.controller.X_Position.controller.SetTarget $o.pos.controller[1]",
         ReaderHistoryOps},
    };
    testsupport::StormCounts counts;
    testsupport::StormOptions options;
    options.episodes = 2;
    options.stepsPerEpisode = 10;
    const unsigned first = static_cast<unsigned>(testsupport::NumberFromEnvironment("VELTRIK_READERS_SEED").value_or(1));
    const unsigned seeds = static_cast<unsigned>(testsupport::NumberFromEnvironment("VELTRIK_READERS_SEEDS").value_or(12));
    for (unsigned seed = first; seed < first + seeds; ++seed)
        testsupport::RunUndoStorm(seed, sources, counts, options);
}
