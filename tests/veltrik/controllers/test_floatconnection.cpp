// The float connection: transforms and their worked numbers, the two-way inverse, bindings that are refused,
// undo, scene files with the source restored, cloning, and the registry entry.
#include "controllers/connectiontarget.h"
#include "controllers/floatconnection.h"
#include "controllers/floatoperation.h"
#include "registry.h"
#include "scene_round_trip.h"
#include "small_stack.h"

#include <orvane/classdesc.h>
#include <orvane/classdir.h>
#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/curvectl.h>
#include <orvane/hold.h>
#include <orvane/node.h>
#include <orvane/nocontroller.h>
#include <orvane/paramblock.h>
#include <orvane/euler.h>
#include <orvane/scriptbridge.h>
#include <orvane/scriptengine.h>
#include <orvane/scriptvalue.h>
#include <orvane/stdctrl.h>
#include <orvane/trackview.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace {

using FC = FloatConnection;

// Runs f as one undo step.
template <class F>
void Edit(F&& f) {
    theHold.Begin();
    f();
    theHold.Accept(L"edit");
}

// Two nodes with Euler rotations: node A's X angle is the source, node B's Y angle is the connection.
struct FloatConnectionTest : ::testing::Test {
    void SetUp() override {
        GetCOREInterface()->ResetScene();
        GetCOREInterface()->SetTime(0);
        theHold.ClearUndoBuffer();
        a = GetCOREInterface()->CreateObjectNode(nullptr);
        b = GetCOREInterface()->CreateObjectNode(nullptr);
        a->SetName(L"A");
        b->SetName(L"B");
        eulerA = a->GetTMController()->GetRotationController();
        eulerB = b->GetTMController()->GetRotationController();
        ASSERT_NE(eulerA, nullptr);
        ASSERT_GE(eulerA->NumSubs(), 3);
        fc = new FloatConnection(FALSE);
        ASSERT_TRUE(eulerB->AssignController(fc, 1));
        source = static_cast<Control*>(eulerA->SubAnim(0));
    }
    void TearDown() override {
        theHold.Reset();
        theHold.ClearUndoBuffer();
        GetCOREInterface()->ResetScene();
    }
    void SetSource(float v) { source->SetValue(0, &v, 1, CTRL_ABSOLUTE); }
    float SourceValue() {
        float v = 0.0f;
        Interval iv = FOREVER;
        source->GetValue(0, &v, iv, CTRL_ABSOLUTE);
        return v;
    }
    float Eval(TimeValue t = 0) {
        float v = 0.0f;
        Interval iv = FOREVER;
        fc->GetValue(t, &v, iv, CTRL_ABSOLUTE);
        return v;
    }
    void Set(ParamID id, float v) { fc->pblock->SetValue(id, 0, v); }
    void SetI(ParamID id, int v) { fc->pblock->SetValue(id, 0, v); }

    INode* a = nullptr;
    INode* b = nullptr;
    Control* eulerA = nullptr;
    Control* eulerB = nullptr;
    Control* source = nullptr;
    FloatConnection* fc = nullptr;
};

TEST_F(FloatConnectionTest, TransformsGiveTheWorkedNumbers) {
    ASSERT_TRUE(fc->SetSourceTrack(eulerA, 0));
    SetSource(37.0f);
    EXPECT_FLOAT_EQ(Eval(), 37.0f);  // none
    SetI(FC::fc_transform, FC::kRange);
    EXPECT_FLOAT_EQ(Eval(), 37.0f);  // default ranges 0..100 onto 0..100
    Set(FC::fc_input_min, 5.0f);
    Set(FC::fc_input_max, 5.0f);
    Set(FC::fc_output_min, 10.0f);
    Set(FC::fc_output_max, 30.0f);
    SetSource(5.0005f);
    EXPECT_NEAR(Eval(), 20.0f, 1e-2);  // a vanishing range counts as +0.001
    SetI(FC::fc_transform, FC::kOffsetWeight);
    Set(FC::fc_weight, 2.0f);
    Set(FC::fc_offset, 3.0f);
    SetSource(4.0f);
    EXPECT_FLOAT_EQ(Eval(), 11.0f);
    SetI(FC::fc_transform, 4);  // out of the list: as none
    EXPECT_FLOAT_EQ(Eval(), 4.0f);
    // Relative reads add to the caller's value.
    float v = 1.0f;
    Interval iv = FOREVER;
    fc->GetValue(0, &v, iv, CTRL_RELATIVE);
    EXPECT_FLOAT_EQ(v, 5.0f);
}

TEST_F(FloatConnectionTest, RangeClampWithReversedInputs) {
    ASSERT_TRUE(fc->SetSourceTrack(eulerA, 0));
    SetI(FC::fc_transform, FC::kRange);
    SetI(FC::fc_clamp, 1);
    Set(FC::fc_input_min, 100.0f);
    Set(FC::fc_input_max, 0.0f);
    SetSource(150.0f);
    EXPECT_FLOAT_EQ(Eval(), 0.0f);  // clamped to 100, the input minimum
    SetI(FC::fc_two_way, 1);
    float w = -500.0f;
    fc->SetValue(0, &w);
    EXPECT_FLOAT_EQ(SourceValue(), 100.0f);  // written back inside [0, 100]
}

TEST_F(FloatConnectionTest, TwoWayWritesTheInverse) {
    ASSERT_TRUE(fc->SetSourceTrack(eulerA, 0));
    float v = 9.0f;
    fc->SetValue(0, &v);  // one-way: ignored
    EXPECT_FLOAT_EQ(SourceValue(), 0.0f);
    EXPECT_EQ(fc->SubAnim(0), nullptr);
    SetI(FC::fc_two_way, 1);
    EXPECT_EQ(fc->SubAnim(0), source);
    EXPECT_TRUE(fc->IsKeyable());

    SetI(FC::fc_transform, FC::kOffsetWeight);
    Set(FC::fc_offset, 1.0f);
    Set(FC::fc_weight, 0.0f);
    v = 2.0f;
    fc->SetValue(0, &v);
    EXPECT_NEAR(SourceValue(), (2.0f - 1.0f) / 0.001f, 1e-2);

    Set(FC::fc_weight, 2.0f);
    SetSource(4.0f);  // output 9
    v = 2.0f;
    fc->SetValue(0, &v, 1, CTRL_RELATIVE);  // output 11
    EXPECT_FLOAT_EQ(SourceValue(), 5.0f);
    EXPECT_FLOAT_EQ(Eval(), 11.0f);

    SetI(FC::fc_transform, FC::kRange);
    Set(FC::fc_input_min, 0.0f);
    Set(FC::fc_input_max, 10.0f);
    Set(FC::fc_output_min, 0.0f);
    Set(FC::fc_output_max, 100.0f);
    v = 50.0f;
    fc->SetValue(0, &v);
    EXPECT_FLOAT_EQ(SourceValue(), 5.0f);

    SetI(FC::fc_transform, 4);
    v = 7.0f;
    fc->SetValue(0, &v);
    EXPECT_FLOAT_EQ(SourceValue(), 7.0f);

    fc->SetLocked(true);
    v = 1.0f;
    fc->SetValue(0, &v);
    EXPECT_FLOAT_EQ(SourceValue(), 7.0f);
}

TEST_F(FloatConnectionTest, CurveModeAndItsInverseOnADecreasingCurve) {
    ASSERT_TRUE(fc->SetSourceTrack(eulerA, 0));
    ICurveCtl* cc = fc->GetCurveControl();
    ASSERT_NE(cc, nullptr);
    ICurve* curve = cc->GetControlCurve(0);
    ASSERT_NE(curve, nullptr);
    ASSERT_EQ(curve->GetNumPts(), 2);
    SetI(FC::fc_transform, FC::kCurve);
    SetSource(25.0f);
    EXPECT_NEAR(Eval(), 25.0f, 1e-3);  // the identity curve 0..100

    // Make it decreasing: (0, 100) to (100, 0).
    CurvePoint p0 = curve->GetPoint(0, 0), p1 = curve->GetPoint(0, 1);
    p0.p = Point2(0, 100);
    p1.p = Point2(100, 0);
    curve->SetPoint(0, 0, &p0, FALSE);
    curve->SetPoint(0, 1, &p1, FALSE);
    EXPECT_NEAR(Eval(), 75.0f, 1e-3);
    SetI(FC::fc_two_way, 1);
    float v = 30.0f;
    fc->SetValue(0, &v);
    EXPECT_NEAR(SourceValue(), 2 * 25.0f - 30.0f, 1e-4);
    SetSource(25.0f);
    v = 1.0f;
    fc->SetValue(0, &v, 1, CTRL_RELATIVE);
    EXPECT_NEAR(SourceValue(), 24.0f, 1e-4);

    // Clamp with every point removed: the curve is read at 0 for any source.
    SetI(FC::fc_clamp, 1);
    curve->SetNumPts(0);
    SetSource(60.0f);
    EXPECT_FLOAT_EQ(Eval(), curve->GetValue(0, 0.0f));
}

TEST_F(FloatConnectionTest, UnboundAndBlocklessValues) {
    SetI(FC::fc_transform, FC::kOffsetWeight);
    Set(FC::fc_offset, 6.0f);
    EXPECT_FLOAT_EQ(Eval(), 6.0f);  // an unbound source reads 0
    FloatConnection bare(TRUE);     // loading: no block yet
    float v = 3.0f;
    Interval iv = FOREVER;
    bare.GetValue(0, &v, iv, CTRL_ABSOLUTE);
    EXPECT_FLOAT_EQ(v, 3.0f);
    EXPECT_EQ(bare.GetCurveControl(), nullptr);
}

// A block parameter without controller: the block answers the host's "No Controller" placeholder as its track,
// which the connection takes for no track (no script target, no stand-in while two-way) while it still reads and
// writes the value through the block. Once the parameter has a controller, that controller is the target.
TEST_F(FloatConnectionTest, AParameterWithoutControllerHasNoTargetTrack) {
    auto* other = new FloatConnection(FALSE);
    ASSERT_TRUE(eulerA->AssignController(other, 2));
    IParamBlock2* pb = other->pblock;
    int subNum = -1;
    for (int i = 0; i < pb->NumSubs() && subNum < 0; ++i) {
        int tab = 0;
        const int index = pb->AnimNumToParamNum(i, tab);
        if (index >= 0 && pb->IndextoID(index) == FC::fc_offset) subNum = i;
    }
    ASSERT_GE(subNum, 0);
    ASSERT_TRUE(IsNoControllerTrack(pb->SubAnim(subNum)));
    pb->SetValue(FC::fc_offset, 0, 4.0f);

    ASSERT_TRUE(fc->SetSourceTrack(pb, subNum));
    SetI(FC::fc_two_way, 1);
    EXPECT_FLOAT_EQ(Eval(), 4.0f);
    EXPECT_EQ(fc->GetSourceTrack(), nullptr);
    EXPECT_TRUE(fc->GetTarget(TRUE).IsUndefined());
    EXPECT_TRUE(fc->GetTarget(FALSE).IsUndefined());
    EXPECT_EQ(fc->SubAnim(0), nullptr);
    float v = 7.0f;
    fc->SetValue(0, &v, 1, CTRL_ABSOLUTE);
    EXPECT_FLOAT_EQ(pb->GetFloat(FC::fc_offset, 0), 7.0f);  // written back through the block

    Control* keyed = NewDefaultFloatController();
    ASSERT_TRUE(pb->AssignController(keyed, subNum));
    EXPECT_EQ(fc->GetSourceTrack(), keyed);
    EXPECT_FALSE(fc->GetTarget(TRUE).IsUndefined());
    EXPECT_FALSE(fc->GetTarget(FALSE).IsUndefined());
}

TEST_F(FloatConnectionTest, TimeOffsetShiftsReadsAndWrites) {
    ASSERT_TRUE(fc->SetSourceTrack(eulerA, 0));
    {
        OrvaneSDK::AnimateScope on(true);
        float k0 = 0.0f, k1 = 10.0f;
        source->SetValue(0, &k0);
        source->SetValue(4800, &k1);
    }
    SetI(FC::fc_use_time_offset, 1);
    Set(FC::fc_time_offset, 0.5f);
    float direct = 0.0f;
    Interval iv = FOREVER;
    source->GetValue(2400, &direct, iv, CTRL_ABSOLUTE);
    EXPECT_FLOAT_EQ(Eval(0), direct);
    // An offset past the time line reads the source at its end, as the vector connections do; the offset itself
    // reads back held at 1e30 seconds.
    Set(FC::fc_time_offset, 1e6f);
    EXPECT_FLOAT_EQ(Eval(0), 10.0f);
    Set(FC::fc_time_offset, -1e35f);
    EXPECT_FLOAT_EQ(fc->pblock->GetFloat(FC::fc_time_offset, 0), -1e30f);
    EXPECT_FLOAT_EQ(Eval(0), 0.0f);
    SetI(FC::fc_use_time_offset, 0);
    EXPECT_FLOAT_EQ(Eval(0), 0.0f);
}

TEST_F(FloatConnectionTest, RefusedBindings) {
    // An index outside the owner's sub-animatables.
    EXPECT_FALSE(fc->SetSourceTrack(eulerA, 99));
    EXPECT_FALSE(fc->SetSourceTrack(eulerA, -1));
    EXPECT_EQ(fc->GetSourceOwner(), nullptr);
    // A track that depends on the connection: its own Euler controller, or the connection itself.
    EXPECT_FALSE(fc->SetSourceTrack(eulerB, 1));
    EXPECT_FALSE(fc->SetSourceTrack(fc, 0));
    EXPECT_EQ(fc->GetSourceOwner(), nullptr);
    EXPECT_FLOAT_EQ(Eval(), 0.0f);
    // A second connection (on node A) reading the first cannot become the first's source.
    auto* second = new FloatConnection(FALSE);
    ASSERT_TRUE(eulerA->AssignController(second, 2));
    ASSERT_TRUE(second->SetSourceTrack(eulerB, 1));
    EXPECT_FALSE(fc->SetSourceTrack(eulerA, 2));
    EXPECT_TRUE(fc->SetSourceTrack(eulerA, 0));
}

TEST_F(FloatConnectionTest, LongChainsBindInEitherOrderAndOnlyALoopIsRefused) {
    // Chains of connections, each node's X angle reading the node before, far longer than any fixed bound: wired
    // from the head and from the tail, one-way and two-way. Every link binds and the tail reads the head; closing
    // the chain onto its head (or onto any node in it) is refused at any length, and the chain stays as it was.
    constexpr int kLinks = 300;
    struct Row {
        const char* name;
        bool fromTail, twoWay;
    };
    for (const Row& row : {Row{"from the head", false, false}, Row{"from the tail", true, false},
                           Row{"from the head, two-way", false, true}, Row{"from the tail, two-way", true, true}}) {
        SCOPED_TRACE(row.name);
        std::vector<Control*> euler;
        std::vector<FloatConnection*> links(kLinks + 1, nullptr);
        for (int i = 0; i <= kLinks; ++i) {
            INode* n = GetCOREInterface()->CreateObjectNode(nullptr);
            euler.push_back(n->GetTMController()->GetRotationController());
            ASSERT_NE(euler.back(), nullptr);
        }
        auto bind = [&](int i) {
            links[i] = new FloatConnection(FALSE);
            links[i]->pblock->SetValue(FC::kSourceTwoWay, 0, row.twoWay ? TRUE : FALSE);
            EXPECT_TRUE(euler[i]->AssignController(links[i], 0)) << i;
            EXPECT_TRUE(links[i]->SetSourceTrack(euler[i - 1], 0)) << "link " << i;
        };
        if (row.fromTail)
            for (int i = kLinks; i >= 1; --i)
                bind(i);
        else
            for (int i = 1; i <= kLinks; ++i)
                bind(i);
        float head = 0.25f;
        static_cast<Control*>(euler[0]->SubAnim(0))->SetValue(0, &head, 1, CTRL_ABSOLUTE);
        float v = 0.0f;
        Interval iv = FOREVER;
        links[kLinks]->GetValue(0, &v, iv, CTRL_ABSOLUTE);
        EXPECT_FLOAT_EQ(v, head);

        auto* ring = new FloatConnection(FALSE);
        ASSERT_TRUE(euler[0]->AssignController(ring, 0));
        for (int at : {kLinks, kLinks / 2, 1, 0})
            EXPECT_FALSE(ring->SetSourceTrack(euler[at], 0)) << "closing at " << at;
        EXPECT_EQ(ring->GetSourceOwner(), nullptr);
        // Another track of a node in the chain is no loop.
        EXPECT_TRUE(ring->SetSourceTrack(euler[kLinks], 1));
        EXPECT_EQ(links[1]->GetSourceOwner(), euler[0]);
    }
}

TEST_F(FloatConnectionTest, AChainWiredFromItsHeadBindsUndoesAndRefusesItsRing) {
    // A chain of a few thousand links wired from its head, the last link by a pick (one undo step). Each link adds
    // its own offset, so the tail reads the head plus one offset per link only when every link reads the node
    // before; the kept transforms of the nodes the last bind touches (and of some it does not) equal a fresh
    // evaluation through the bind, its undo, its redo and a change at the head. Closing the chain onto its head is
    // refused by code and by pick.
    constexpr int kLinks = 2000;
    constexpr float kStep = 0.0005f;
    std::vector<INode*> nodes;
    std::vector<Control*> euler;
    std::vector<FloatConnection*> links(kLinks + 1, nullptr);
    for (int i = 0; i <= kLinks; ++i) {
        nodes.push_back(GetCOREInterface()->CreateObjectNode(nullptr));
        euler.push_back(nodes.back()->GetTMController()->GetRotationController());
        ASSERT_NE(euler.back(), nullptr);
    }
    for (int i = 1; i <= kLinks; ++i) {
        links[i] = new FloatConnection(FALSE);
        links[i]->pblock->SetValue(FC::fc_transform, 0, static_cast<int>(FC::kOffsetWeight));
        links[i]->pblock->SetValue(FC::fc_offset, 0, kStep);
        ASSERT_TRUE(euler[i]->AssignController(links[i], 0));
    }
    for (int i = 1; i < kLinks; ++i)
        ASSERT_TRUE(links[i]->SetSourceTrack(euler[i - 1], 0)) << "link " << i;
    auto setHead = [&](float v) { static_cast<Control*>(euler[0]->SubAnim(0))->SetValue(0, &v, 1, CTRL_ABSOLUTE); };
    auto reads = [&](int i) {
        float v = 0.0f;
        Interval iv = FOREVER;
        links[i]->GetValue(0, &v, iv, CTRL_ABSOLUTE);
        return v;
    };
    const int watched[] = {0, 1, kLinks - 1, kLinks};
    auto showFresh = [&](const char* when) {
        for (int i : watched) {
            Matrix3 fresh(1);
            Interval iv = FOREVER;
            nodes[i]->GetTMController()->GetValue(0, &fresh, iv, CTRL_RELATIVE);
            const Matrix3 kept = nodes[i]->GetNodeTM(0);
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(kept.GetRow(r)[c], fresh.GetRow(r)[c], 1e-5f) << when << ", node " << i;
        }
    };
    const float head = 0.25f;
    setHead(head);
    showFresh("before the last bind");  // every watched node keeps its matrix

    theHold.ClearUndoBuffer();
    OrvaneSDK::QueueTrackViewPick({static_cast<ReferenceTarget*>(euler[kLinks - 1]->SubAnim(0)), euler[kLinks - 1], 0});
    links[kLinks]->PickSourceTrack();
    ASSERT_EQ(links[kLinks]->GetSourceOwner(), euler[kLinks - 1]);
    for (int i = 1; i <= kLinks; ++i)
        ASSERT_EQ(links[i]->GetSourceOwner(), euler[i - 1]) << "link " << i;
    EXPECT_NEAR(reads(kLinks), head + kStep * kLinks, 1e-4f);
    showFresh("bound");

    theHold.Undo();
    EXPECT_EQ(links[kLinks]->GetSourceOwner(), nullptr);
    EXPECT_NEAR(reads(kLinks), kStep, 1e-6f);
    showFresh("undone");
    theHold.Redo();
    EXPECT_EQ(links[kLinks]->GetSourceOwner(), euler[kLinks - 1]);
    EXPECT_NEAR(reads(kLinks), head + kStep * kLinks, 1e-4f);
    showFresh("redone");

    setHead(-0.5f);
    EXPECT_NEAR(reads(kLinks), -0.5f + kStep * kLinks, 1e-4f);
    showFresh("head moved");

    auto* closing = new FloatConnection(FALSE);
    ASSERT_TRUE(euler[0]->AssignController(closing, 0));
    for (int at : {kLinks, 1, 0})
        EXPECT_FALSE(closing->SetSourceTrack(euler[at], 0)) << "closing at " << at;
    OrvaneSDK::QueueTrackViewPick({static_cast<ReferenceTarget*>(euler[kLinks]->SubAnim(0)), euler[kLinks], 0});
    closing->PickSourceTrack();
    EXPECT_EQ(closing->GetSourceOwner(), nullptr);
    EXPECT_EQ(theHold.NumUndoEntries(), 1);
    // Another track of the tail is no loop.
    EXPECT_TRUE(closing->SetSourceTrack(euler[kLinks], 1));
}

// A ring that passes through another controller: node A's X angle is a float operation a + b (b 10) whose a is a
// connection reading node B's Y angle, the connection fc. Closed by either link (the connection inside the operation,
// or a connection reading the operation's track), the ring is refused. One closed outside undo (bound in a step,
// undone, the other bound, the step redone) reads through the re-entry guard: the connection met a second time
// reads its no-source value (0), so the outer connection reads 0 + 10 and the operation 20.
TEST_F(FloatConnectionTest, ARingThroughAFloatOperationIsRefusedAndReadsThroughTheReentryGuard) {
    auto* op = new FloatOperation(FALSE);
    ASSERT_TRUE(eulerA->AssignController(op, 0));
    op->pblock->SetValue(FloatOperation::fo_b, 0, 10.0f);
    auto* inner = new FloatConnection(FALSE);
    ASSERT_TRUE(op->pblock->SetControllerByID(FloatOperation::fo_a, 0, inner, FALSE));
    auto read = [](Control* c) {
        float v = 0.0f;
        Interval iv = FOREVER;
        c->GetValue(0, &v, iv, CTRL_ABSOLUTE);
        return v;
    };

    ASSERT_TRUE(fc->SetSourceTrack(eulerA, 0));
    EXPECT_FALSE(inner->SetSourceTrack(eulerB, 1));
    EXPECT_EQ(inner->GetSourceOwner(), nullptr);
    EXPECT_FLOAT_EQ(Eval(), 10.0f);

    // A new connection in fc's place, the operation's connection bound to it first: the closing bind is outer's.
    auto* outer = new FloatConnection(FALSE);
    ASSERT_TRUE(eulerB->AssignController(outer, 1));
    ASSERT_TRUE(inner->SetSourceTrack(eulerB, 1));
    EXPECT_FALSE(outer->SetSourceTrack(eulerA, 0));
    EXPECT_EQ(outer->GetSourceOwner(), nullptr);

    // Closed outside undo.
    ASSERT_TRUE(inner->SetSourceTrack(nullptr, 0));
    theHold.Begin();
    ASSERT_TRUE(outer->SetSourceTrack(eulerA, 0));
    theHold.Accept(L"Bind");
    theHold.Undo();
    ASSERT_EQ(outer->GetSourceOwner(), nullptr);
    ASSERT_TRUE(inner->SetSourceTrack(eulerB, 1));
    theHold.Redo();
    ASSERT_EQ(outer->GetSourceOwner(), eulerA);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        EXPECT_FLOAT_EQ(read(outer), 10.0f);
        EXPECT_FLOAT_EQ(read(op), 20.0f);
        EXPECT_FLOAT_EQ(read(inner), 10.0f);
    }
    Matrix3 tm = b->GetNodeTM(0);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_TRUE(std::isfinite(tm.GetRow(r)[c]));
}

TEST_F(FloatConnectionTest, PickIsOneUndoStepAndLoopsAreRefused) {
    OrvaneSDK::QueueTrackViewPick({source, eulerA, 0});
    fc->PickSourceTrack();
    EXPECT_EQ(fc->GetSourceOwner(), eulerA);
    EXPECT_EQ(theHold.NumUndoEntries(), 1);
    theHold.Undo();
    EXPECT_EQ(fc->GetSourceOwner(), nullptr);
    theHold.Redo();
    EXPECT_EQ(fc->GetSourceOwner(), eulerA);

    OrvaneSDK::QueueTrackViewPick({static_cast<ReferenceTarget*>(eulerB->SubAnim(0)), eulerB, 0});
    fc->PickSourceTrack();
    EXPECT_EQ(fc->GetSourceOwner(), eulerA);  // unchanged: the box told the user
    EXPECT_EQ(theHold.NumUndoEntries(), 1);
}

TEST_F(FloatConnectionTest, SceneFileKeepsTheSource) {
    ASSERT_TRUE(fc->SetSourceTrack(eulerA, 0));
    SetI(FC::fc_transform, FC::kOffsetWeight);
    Set(FC::fc_offset, 2.0f);
    SetI(FC::fc_two_way, 1);
    fc->SetLocked(true);
    SetSource(3.0f);
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(GetCOREInterface()->SaveSceneToBytes(bytes));
    ASSERT_TRUE(GetCOREInterface()->LoadSceneFromBytes(bytes));
    INode* lb = GetCOREInterface()->GetINodeByName(L"B");
    INode* la = GetCOREInterface()->GetINodeByName(L"A");
    ASSERT_TRUE(lb && la);
    auto* loaded = dynamic_cast<FloatConnection*>(lb->GetTMController()->GetRotationController()->SubAnim(1));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetSourceOwner(), la->GetTMController()->GetRotationController());
    EXPECT_TRUE(loaded->GetLocked(false));
    EXPECT_FALSE(loaded->FirstEdit());
    ASSERT_NE(loaded->GetCurveControl(), nullptr);
    float v = 0.0f;
    Interval iv = FOREVER;
    loaded->GetValue(0, &v, iv, CTRL_ABSOLUTE);
    EXPECT_FLOAT_EQ(v, 5.0f);
    std::vector<std::uint8_t> again;
    ASSERT_TRUE(GetCOREInterface()->SaveSceneToBytes(again));
    EXPECT_EQ(bytes, again);
}

TEST_F(FloatConnectionTest, ParameterEditsUndo) {
    theHold.Begin();
    Set(FC::fc_offset, 4.0f);
    theHold.Accept(L"edit");
    theHold.Undo();
    EXPECT_FLOAT_EQ(fc->pblock->GetFloat(FC::fc_offset), 0.0f);
}

TEST_F(FloatConnectionTest, CloneKeepsOrRewiresTheOwner) {
    ASSERT_TRUE(fc->SetSourceTrack(eulerA, 0));
    // The controller alone keeps its owner.
    FloatConnection* lone = nullptr;
    {
        DefaultRemapDir remap;
        lone = static_cast<FloatConnection*>(remap.CloneRef(fc));
        remap.Backpatch();
    }
    ASSERT_NE(lone, nullptr);
    EXPECT_EQ(lone->GetSourceOwner(), eulerA);
    EXPECT_NE(lone->pblock, fc->pblock);
    // Cloned with its owner: the copy reads the owner's copy.
    Control* eulerCopy = nullptr;
    FloatConnection* withOwner = nullptr;
    {
        DefaultRemapDir remap;
        eulerCopy = static_cast<Control*>(remap.CloneRef(eulerA));
        withOwner = static_cast<FloatConnection*>(remap.CloneRef(fc));
        remap.Backpatch();
    }
    ASSERT_NE(withOwner, nullptr);
    EXPECT_EQ(withOwner->GetSourceOwner(), eulerCopy);
    lone->DeleteMe();
    withOwner->DeleteMe();
}

TEST(FloatConnectionRegistry, EntrySixCreatesTheClass) {
    Animatable* made = CreateInstance(CTRL_FLOAT_CLASS_ID, FLOATCONNECTION_CLASS_ID);
    auto* c = dynamic_cast<FloatConnection*>(made);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(GetFloatConnectionDesc()->ClassID(), FLOATCONNECTION_CLASS_ID);
    WStr name;
    c->GetClassName(name);
    EXPECT_EQ(name, WStr(L"Float Connection"));
    EXPECT_NE(c->GetInterface(FLOATCONNECTION_INTERFACE_ID), nullptr);
    c->DeleteMe();
}

}  // namespace

namespace {

TEST_F(FloatConnectionTest, CurveResetGivesTheIdentityBack) {
    ICurveCtl* cc = fc->GetCurveControl();
    ASSERT_NE(cc, nullptr);
    EXPECT_EQ(cc->GetXRange(), Point2(0, 100));
    ICurve* curve = cc->GetControlCurve(0);
    curve->SetNumPts(4);
    cc->SetXRange(-5, 7, FALSE);
    cc->Reset();
    curve = cc->GetControlCurve(0);
    ASSERT_NE(curve, nullptr);
    ASSERT_EQ(curve->GetNumPts(), 2);
    EXPECT_EQ(curve->GetPoint(0, 0).p, Point2(0, 0));
    EXPECT_EQ(curve->GetPoint(0, 1).p, Point2(100, 100));
    EXPECT_EQ(cc->GetXRange(), Point2(0, 100));
    ASSERT_TRUE(fc->SetSourceTrack(eulerA, 0));
    SetI(FloatConnection::fc_transform, FloatConnection::kCurve);
    SetSource(42.0f);
    EXPECT_NEAR(Eval(), 42.0f, 1e-3);
}

// A source block whose table comes first, so that its sub-animatable numbers move when the table grows.
enum : ParamID { src_tab, src_float, src_int, src_point };

ClassDesc2& SourceOwnerDesc() {
    static struct : ClassDesc2 {
        int IsPublic() override { return 0; }
        Animatable* Create(BOOL) override { return nullptr; }
        const MCHAR* ClassName() override { return L"Connection Source"; }
        SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
        Class_ID ClassID() override { return Class_ID(0x7A11D1A0, 0x61); }
        const MCHAR* Category() override { return L"Test"; }
    } d;
    return d;
}

ParamBlockDesc2& SourceBlockDesc() {
    static ParamBlockDesc2 desc(PBBuilder(0, L"params", 0, &SourceOwnerDesc(), 0)
                                    .Param(src_tab, L"t", TYPE_FLOAT_TAB, P_ANIMATABLE | P_VARIABLE_SIZE).TabSize(2)
                                    .Param(src_float, L"f", TYPE_FLOAT, P_ANIMATABLE).Default(2.5f)
                                    .Param(src_int, L"i", TYPE_INT, P_ANIMATABLE).Default(4)
                                    .Param(src_point, L"p", TYPE_POINT3, P_ANIMATABLE));
    return desc;
}

// The connection's value computed afresh from its block and the source as they stand (none, offset and weight,
// range; the curve is not used here).
float FreshValue(FloatConnection* c, TimeValue t) {
    IParamBlock2* pb = c->pblock;
    Interval iv = FOREVER;
    auto f = [&](ParamID id) {
        float v = 0.0f;
        pb->GetValue(id, t, v, iv);
        return v;
    };
    TimeValue at = t;
    if (pb->GetInt(FC::fc_use_time_offset)) at = ConnectionTarget::ShiftTime(t, true, f(FC::fc_time_offset));
    float s = 0.0f;
    if (c->GetSourceOwner()) ConnectionTarget::ReadFloat(c->GetSourceOwner(), pb->GetInt(FC::fc_track_subanim), at, s, iv);
    switch (pb->GetInt(FC::fc_transform)) {
        case FC::kOffsetWeight:
            return f(FC::fc_weight) * s + f(FC::fc_offset);
        case FC::kRange: {
            const float inMin = f(FC::fc_input_min), inMax = f(FC::fc_input_max);
            const float outMin = f(FC::fc_output_min), outMax = f(FC::fc_output_max);
            float x = s;
            if (pb->GetInt(FC::fc_clamp)) x = std::clamp(x, std::min(inMin, inMax), std::max(inMin, inMax));
            const float d = std::fabs(inMax - inMin) <= 0.001f ? 0.001f : inMax - inMin;
            return (x - inMin) / d * (outMax - outMin) + outMin;
        }
        default:
            return s;
    }
}

// A connection keeps what it reads of its block and of a block source between reads; every read must equal a
// fresh one after each change of either block, of the binding, and after undo and redo.
TEST_F(FloatConnectionTest, KeptReadsEqualFreshReadsAfterEveryChange) {
    IParamBlock2* blocks[2] = {CreateParameterBlock2(&SourceBlockDesc(), nullptr),
                               CreateParameterBlock2(&SourceBlockDesc(), nullptr)};
    for (IParamBlock2* pb : blocks) pb->IncKeepAlive();
    const float tab[2] = {-1.0f, -2.0f};
    blocks[0]->SetValue(src_tab, 0, tab[0], 0);
    blocks[0]->SetValue(src_tab, 0, tab[1], 1);
    blocks[1]->SetValue(src_float, 0, 40.0f);
    IParamBlock2* pb = blocks[0];
    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"bound to the block's float", [&] { ASSERT_TRUE(fc->SetSourceTrack(pb, 2)); }},
        {"the float set", [&] { pb->SetValue(src_float, 0, 7.0f); }},
        {"the table grown in front of it", [&] { Edit([&] { pb->Insert(src_tab, 0, 1, tab); }); }},
        {"undone", [&] { theHold.Undo(); }},
        {"redone", [&] { theHold.Redo(); }},
        {"the table emptied", [&] { pb->SetCount(src_tab, 0); }},
        {"an index past the end", [&] { SetI(FC::fc_track_subanim, 9); }},
        {"the int", [&] { SetI(FC::fc_track_subanim, 1); }},
        {"the point", [&] { SetI(FC::fc_track_subanim, 2); }},
        {"the float with keys", [&] {
             SetI(FC::fc_track_subanim, 0);
             Control* c = NewDefaultFloatController();
             ASSERT_TRUE(pb->SetControllerByID(src_float, 0, c, TRUE));
             OrvaneSDK::AnimateScope on(true);
             pb->SetValue(src_float, 0, 1.0f);
             pb->SetValue(src_float, 320, 9.0f);
         }},
        {"offset and weight", [&] {
             SetI(FC::fc_transform, FC::kOffsetWeight);
             Set(FC::fc_weight, 2.0f);
             Set(FC::fc_offset, 0.5f);
         }},
        {"another block", [&] { ASSERT_TRUE(fc->SetSourceTrack(blocks[1], 2)); }},
        {"the first block by the owner reference alone (as a clone's patch sets it)",
         [&] { fc->ReplaceReference(FC::kRefOwner, pb); }},
        {"and back", [&] { fc->ReplaceReference(FC::kRefOwner, blocks[1]); }},
        {"range, clamped", [&] {
             SetI(FC::fc_transform, FC::kRange);
             Set(FC::fc_input_max, 20.0f);
             SetI(FC::fc_clamp, 1);
         }},
        {"clamp off", [&] { SetI(FC::fc_clamp, 0); }},
        {"a controller owner", [&] { ASSERT_TRUE(fc->SetSourceTrack(eulerA, 0)); SetSource(12.0f); }},
        {"back to the first block, time offset", [&] {
             ASSERT_TRUE(fc->SetSourceTrack(pb, 0));
             SetI(FC::fc_use_time_offset, 1);
             Set(FC::fc_time_offset, 0.05f);
         }},
        {"undone twice", [&] { theHold.Undo(); theHold.Undo(); }},
    };
    for (const Step& step : steps) {
        step.change();
        for (TimeValue t : {0, 160, 160, 0}) EXPECT_EQ(Eval(t), FreshValue(fc, t)) << step.what << " at " << t;
    }
    EXPECT_NE(Eval(160), Eval(0));  // the keyed source is read at each time
    // The source block deleted: the weak reference goes, nothing is read.
    fc->SetSourceTrack(blocks[1], 2);
    EXPECT_FLOAT_EQ(Eval(), FreshValue(fc, 0));
    blocks[1]->DecKeepAlive();
    blocks[1]->DeleteMe();
    EXPECT_EQ(fc->GetSourceOwner(), nullptr);
    EXPECT_EQ(Eval(), FreshValue(fc, 0));
    blocks[0]->DecKeepAlive();
    blocks[0]->DeleteMe();
}

}  // namespace

namespace {

// A control that counts how often a walk of the animatable tree asks it for its sub-animatables.
class CountingFloat : public Control {
public:
    Class_ID ClassID() override { return Class_ID(0x7E571A02, 0x1); }
    SClass_ID SuperClassID() override { return CTRL_FLOAT_CLASS_ID; }
    void GetValue(TimeValue, void* v, Interval&, GetSetMethod) override { *static_cast<float*>(v) = 1.0f; }
    void SetValue(TimeValue, void*, int, GetSetMethod) override {}
    void Copy(Control*) override {}
    int NumSubs() override {
        ++asked;
        return 0;
    }
    int asked = 0;
};

}  // namespace

TEST_F(FloatConnectionTest, ChainsReadAndWriteWithoutACallPerLink) {
    // A chain of float connections, each node's X angle reading the node before and adding an offset, on a stack
    // of one megabyte: a read or a two-way write that takes a call per link runs out of it long before the tail.
    // The tail reads the head plus one offset per link from a fresh chain, through its node, after the head moves
    // and after a save and load (nothing kept); a two-way write at the tail reaches the head.
    constexpr int kLinks = 5000;
    constexpr float kStep = 0.0005f;
    RunOnSmallStack(1 << 20, [&] {
        std::vector<Control*> euler;
        {
            OrvaneSDK::HoldSuspend suspend;
            for (int i = 0; i <= kLinks; ++i) {
                INode* n = GetCOREInterface()->CreateObjectNode(nullptr);
                n->SetName((L"C" + std::to_wstring(i)).c_str());
                euler.push_back(n->GetTMController()->GetRotationController());
            }
            for (int i = 1; i <= kLinks; ++i) {
                auto* link = new FloatConnection(FALSE);
                link->pblock->SetValue(FC::fc_transform, 0, static_cast<int>(FC::kOffsetWeight));
                link->pblock->SetValue(FC::fc_offset, 0, kStep);
                link->pblock->SetValue(FC::kSourceTwoWay, 0, TRUE);
                ASSERT_TRUE(euler[i]->AssignController(link, 0));
                ASSERT_TRUE(link->SetSourceTrack(euler[i - 1], 0));
            }
        }
        auto tail = [&] {
            INode* n = GetCOREInterface()->GetINodeByName((L"C" + std::to_wstring(kLinks)).c_str());
            return static_cast<Control*>(n->GetTMController()->GetRotationController()->SubAnim(0));
        };
        auto head = [] {
            INode* n = GetCOREInterface()->GetINodeByName(L"C0");
            return static_cast<Control*>(n->GetTMController()->GetRotationController()->SubAnim(0));
        };
        auto read = [](Control* c) {
            float v = 0.0f;
            Interval iv = FOREVER;
            c->GetValue(0, &v, iv, CTRL_ABSOLUTE);
            return v;
        };
        // What the tail reads for a head of h: each link adds its offset in float, as the connection does.
        auto expected = [&](float h) {
            for (int i = 0; i < kLinks; ++i)
                h = 1.0f * h + kStep;
            return h;
        };
        EXPECT_FLOAT_EQ(read(tail()), expected(0.0f)) << "fresh";
        float h = 0.25f;
        head()->SetValue(0, &h, 1, CTRL_ABSOLUTE);
        INode* last = GetCOREInterface()->GetINodeByName((L"C" + std::to_wstring(kLinks)).c_str());
        Quat q(last->GetNodeTM(0));
        float angles[3] = {0, 0, 0};
        QuatToEuler(q, angles, EULERTYPE_XYZ);
        EXPECT_NEAR(angles[0], expected(h), 1e-5f) << "through the node";
        ASSERT_TRUE(testsupport::SceneRoundTrip());
        EXPECT_FLOAT_EQ(read(tail()), expected(h)) << "loaded";
        float set = 2.0f;
        tail()->SetValue(0, &set, 1, CTRL_ABSOLUTE);
        float back = set;
        for (int i = 0; i < kLinks; ++i)
            back = (back - kStep) / 1.0f;
        EXPECT_FLOAT_EQ(read(head()), back) << "written back";
    });
}

TEST_F(FloatConnectionTest, ScriptBindsFindTheFirstPlaceWithoutWalkingTheScene) {
    // SetTarget with a controller value binds the first place a walk of the scene meets it. A controller with one
    // place is found from itself up, without a walk: a track elsewhere in the scene is never asked for its
    // sub-animatables. An instanced controller, and one a two-way connection shows as its own sub-animatable, have
    // more places than one: the walk decides, as before.
    auto* counting = new CountingFloat;
    INode* other = GetCOREInterface()->CreateObjectNode(nullptr);
    ASSERT_TRUE(other->GetTMController()->GetRotationController()->AssignController(counting, 2));
    counting->asked = 0;
    ASSERT_TRUE(fc->SetTrack(OrvaneSDK::ScriptBridge::FromAnimatable(source), nullptr));
    EXPECT_EQ(fc->GetSourceOwner(), eulerA);
    EXPECT_EQ(fc->GetSourceIndex(), 0);
    EXPECT_EQ(counting->asked, 0) << "the bind walked the scene";

    struct Case {
        const char* name;
        std::function<Control*()> make;  // the controller bound, in its places
    };
    const Case cases[] = {
        {"one place", [&] { return static_cast<Control*>(eulerA->SubAnim(1)); }},
        {"instanced on an earlier node",
         [&] {
             auto* shared = static_cast<Control*>(eulerA->SubAnim(2));
             INode* c = GetCOREInterface()->CreateObjectNode(nullptr);
             EXPECT_TRUE(c->GetTMController()->GetRotationController()->AssignController(shared, 1));
             return shared;
         }},
        {"shown by a two-way connection on an earlier node",
         [&] {
             INode* late = GetCOREInterface()->CreateObjectNode(nullptr);
             Control* lateEuler = late->GetTMController()->GetRotationController();
             auto* twoWay = new FloatConnection(FALSE);
             twoWay->pblock->SetValue(FC::kSourceTwoWay, 0, TRUE);
             EXPECT_TRUE(eulerA->AssignController(twoWay, 2));
             EXPECT_TRUE(twoWay->SetSourceTrack(lateEuler, 0));
             return static_cast<Control*>(lateEuler->SubAnim(0));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Control* target = c.make();
        Animatable* walked = nullptr;
        int walkedIndex = -1;
        ASSERT_TRUE(ConnectionTarget::FindControlOwner(target, GetCOREInterface()->GetScenePointer(), walked,
                                                       walkedIndex));
        auto* bound = new FloatConnection(FALSE);
        ASSERT_TRUE(static_cast<Control*>(b->GetTMController()->GetRotationController())->AssignController(bound, 2));
        ASSERT_TRUE(bound->SetTrack(OrvaneSDK::ScriptBridge::FromAnimatable(target), nullptr));
        EXPECT_EQ(bound->GetSourceOwner(), walked);
        EXPECT_EQ(bound->GetSourceIndex(), walkedIndex);
    }
    // A controller outside the scene has no place: the error of a failed walk.
    Control* loose = NewDefaultFloatController();
    loose->IncKeepAlive();
    EXPECT_THROW(fc->SetTrack(OrvaneSDK::ScriptBridge::FromAnimatable(loose), nullptr),
                 OrvaneSDK::Script::ScriptError);
    loose->DecKeepAlive();
}

namespace {

// A float connection that counts how often it is asked for its sub-animatables (asked) and for its class (what
// recognising a connection among a track's dependents costs).
class CountingConnection : public FloatConnection {
public:
    CountingConnection() : FloatConnection(FALSE) {}
    int NumSubs() override {
        ++asked;
        return FloatConnection::NumSubs();
    }
    SClass_ID SuperClassID() override {
        ++classAsked;
        return FloatConnection::SuperClassID();
    }
    int asked = 0;
    int classAsked = 0;
};

}  // namespace

TEST_F(FloatConnectionTest, ScriptBindsAskNoOneWayReaderOfTheSource) {
    // One source read by many connections: a script's bind looks for the source's place among what references it
    // and its holder, which hold every connection reading it. A one-way connection shows no track of its source
    // and is asked nothing; with the readers of the source counted, the look stops once it has met what else
    // references the source and its holder, so the one-way readers are not even recognised and each further bind
    // costs what the first did. A two-way one shows the source as its own sub-animatable: the source then has two
    // places, and the walk's first match is taken.
    std::vector<CountingConnection*> readers;
    for (int i = 0; i < 20; ++i) {
        INode* n = GetCOREInterface()->CreateObjectNode(nullptr);
        auto* c = new CountingConnection;
        ASSERT_TRUE(n->GetTMController()->GetRotationController()->AssignController(c, 0));
        ASSERT_TRUE(c->SetSourceTrack(eulerA, 0));
        readers.push_back(c);
    }
    auto asked = [&] {
        int n = 0;
        for (CountingConnection* c : readers) n += std::exchange(c->asked, 0);
        return n;
    };
    auto classAsked = [&] {
        int n = 0;
        for (CountingConnection* c : readers) n += std::exchange(c->classAsked, 0);
        return n;
    };
    asked();
    classAsked();
    ASSERT_TRUE(fc->SetTrack(OrvaneSDK::ScriptBridge::FromAnimatable(source), nullptr));
    EXPECT_EQ(fc->GetSourceOwner(), eulerA);
    EXPECT_EQ(fc->GetSourceIndex(), 0);
    EXPECT_EQ(asked(), 0);
    EXPECT_EQ(classAsked(), 0);

    readers[5]->pblock->SetValue(FC::kSourceTwoWay, 0, TRUE);
    Animatable* walked = nullptr;
    int walkedIndex = -1;
    ASSERT_TRUE(ConnectionTarget::FindControlOwner(source, GetCOREInterface()->GetScenePointer(), walked, walkedIndex));
    auto* late = new FloatConnection(FALSE);
    ASSERT_TRUE(eulerB->AssignController(late, 2));
    ASSERT_TRUE(late->SetTrack(OrvaneSDK::ScriptBridge::FromAnimatable(source), nullptr));
    EXPECT_EQ(late->GetSourceOwner(), walked);
    EXPECT_EQ(late->GetSourceIndex(), walkedIndex);
}

namespace {

// The connections reading t, counted from its dependents.
ConnectionControl::Readers CountedReaders(ReferenceTarget* t) {
    ConnectionControl::Readers r;
    for (int i = 0; i < t->NumDependents(); ++i) {
        ConnectionControl* c = ConnectionControl::Of(t->GetDependent(i));
        if (!c || c->owner != t || c->pblock == t) continue;
        ++r.all;
        if (c->TwoWay()) ++r.twoWay;
    }
    return r;
}

}  // namespace

TEST_F(FloatConnectionTest, ReadersOfATargetAreCountedThroughEveryChange) {
    // The count of the connections reading a target, against the target's dependents, after each change of a
    // binding, of two_way, of the nodes holding the connections, with and without undo, and in a loaded scene. A
    // bind without owner then takes the first place of the walk.
    std::vector<FloatConnection*> cs;
    std::vector<INode*> nodes;
    for (int i = 0; i < 4; ++i) {
        INode* n = GetCOREInterface()->CreateObjectNode(nullptr);
        n->SetName((L"R" + std::to_wstring(i)).c_str());
        auto* c = new FloatConnection(FALSE);
        ASSERT_TRUE(n->GetTMController()->GetRotationController()->AssignController(c, 0));
        cs.push_back(c);
        nodes.push_back(n);
    }
    struct Step {
        const char* what;
        std::function<void()> change;
        bool unheard = false;  // a block changed unheard: the count of two-way readers is not sure
    };
    // The source's node under the first reader's: a walk meets the first reader before the source's own place.
    nodes[0]->AttachChild(a);
    const Step steps[] = {
        {"bound", [&] { for (FloatConnection* c : cs) ASSERT_TRUE(c->SetSourceTrack(eulerA, 0)); }},
        {"two-way", [&] { Edit([&] { cs[1]->pblock->SetValue(FC::kSourceTwoWay, 0, TRUE); }); }},
        {"two-way undone", [&] { theHold.Undo(); }},
        {"two-way redone", [&] { theHold.Redo(); }},
        {"one rebound to another source", [&] { ASSERT_TRUE(cs[2]->SetSourceTrack(eulerB, 0)); }},
        {"one unbound", [&] { ASSERT_TRUE(cs[3]->SetSourceTrack(nullptr, 0)); }},
        {"unbound, undone",
         [&] {
             Edit([&] { cs[0]->ReplaceReference(FC::kRefOwner, nullptr); });
             theHold.Undo();
         }},
        {"the two-way reader's node deleted", [&] { Edit([&] { GetCOREInterface()->DeleteNode(nodes[1]); }); }},
        {"the deletion undone", [&] { theHold.Undo(); }},
        {"the deletion redone", [&] { theHold.Redo(); }},
        {"and undone again", [&] { theHold.Undo(); }},
        {"the other reader one-way again", [&] { cs[1]->pblock->SetValue(FC::kSourceTwoWay, 0, FALSE); }},
        {"two_way set while the block is silent",
         [&] {
             cs[0]->pblock->EnableNotifications(FALSE);
             cs[0]->pblock->SetValue(FC::kSourceTwoWay, 0, TRUE);
             cs[0]->pblock->EnableNotifications(TRUE);
         },
         true},
        {"the source's node deleted", [&] { Edit([&] { GetCOREInterface()->DeleteNode(a); }); }},
        {"undone", [&] { theHold.Undo(); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // The bind first: nothing has asked a reader for two_way since the change.
        const ConnectionControl::Readers before = ConnectionControl::ReadersOf(eulerA);
        if (step.unheard) EXPECT_FALSE(before.sure);
        if (a->IsInScene()) {
            OrvaneSDK::HoldSuspend noStep;  // the steps' undos stay the steps'
            auto* late = new FloatConnection(FALSE);
            ASSERT_TRUE(eulerB->AssignController(late, 2));
            ASSERT_TRUE(late->SetTrack(OrvaneSDK::ScriptBridge::FromAnimatable(source), nullptr));
            Animatable* bound = late->GetSourceOwner();
            const int boundIndex = late->GetSourceIndex();
            ASSERT_TRUE(late->SetSourceTrack(nullptr, 0));
            Animatable* walked = nullptr;
            int walkedIndex = -1;
            ASSERT_TRUE(ConnectionTarget::FindControlOwner(source, GetCOREInterface()->GetScenePointer(), walked,
                                                           walkedIndex));
            EXPECT_EQ(bound, walked);
            EXPECT_EQ(boundIndex, walkedIndex);
            if (step.unheard) EXPECT_EQ(walked, cs[0]) << "the walk meets the first reader first";
        }
        for (ReferenceTarget* t : {static_cast<ReferenceTarget*>(eulerA), static_cast<ReferenceTarget*>(eulerB)}) {
            const ConnectionControl::Readers kept = ConnectionControl::ReadersOf(t);
            const ConnectionControl::Readers counted = CountedReaders(t);
            EXPECT_EQ(kept.all, counted.all);
            if (kept.sure) EXPECT_EQ(kept.twoWay, counted.twoWay);
        }
    }
    EXPECT_EQ(CountedReaders(eulerA).all, 2);
    EXPECT_EQ(CountedReaders(eulerA).twoWay, 1);
    ASSERT_TRUE(testsupport::SceneRoundTrip());
    INode* loaded = GetCOREInterface()->GetINodeByName(L"A");
    ASSERT_NE(loaded, nullptr);
    ReferenceTarget* read = loaded->GetTMController()->GetRotationController();
    const ConnectionControl::Readers counted = CountedReaders(read), kept = ConnectionControl::ReadersOf(read);
    EXPECT_EQ(counted.all, 2);
    EXPECT_EQ(counted.twoWay, 1);
    EXPECT_EQ(kept.all, counted.all);
    EXPECT_EQ(kept.twoWay, counted.twoWay);
}

TEST_F(FloatConnectionTest, FarWeightsAndRangesGiveFiniteValues) {
    // A weight, range ends or a range narrower than 0.001 far out take a finite source past the floats: the value
    // is held at the largest float of its sign (NaN reads 0), also when added to a relative value.
    ASSERT_TRUE(fc->SetSourceTrack(eulerA, 0));
    struct Case {
        const char* name;
        int transform;
        float source, weight, inMin, inMax, outMin, outMax;
        float expected;
    } cases[] = {
        {"weight", FC::kOffsetWeight, 1e11f, 1e28f, 0, 100, 0, 100, FLT_MAX},
        {"negative weight", FC::kOffsetWeight, 1e11f, -1e28f, 0, 100, 0, 100, -FLT_MAX},
        {"narrow range", FC::kRange, 1e20f, 1, 5, 5, -1e30f, 1e30f, FLT_MAX},
        {"narrow range, falling", FC::kRange, 1e20f, 1, 5, 5, 1e30f, -1e30f, -FLT_MAX},
        {"ordinary range", FC::kRange, 37, 1, 0, 100, 0, 100, 37},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetI(FC::fc_transform, c.transform);
        Set(FC::fc_weight, c.weight);
        Set(FC::fc_input_min, c.inMin);
        Set(FC::fc_input_max, c.inMax);
        Set(FC::fc_output_min, c.outMin);
        Set(FC::fc_output_max, c.outMax);
        SetSource(c.source);
        EXPECT_EQ(Eval(), c.expected);
        float rel = c.expected;
        Interval iv = FOREVER;
        fc->GetValue(0, &rel, iv, CTRL_RELATIVE);
        EXPECT_TRUE(std::isfinite(rel));
    }
}
