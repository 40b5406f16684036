// The vector connections: values read from the source (weights, time offset), the two-way write-back, binding
// from scripts and picks, rings of connections, files, undo and clones.
#include "control_value.h"
#include "controllers/floatconnection.h"
#include "controllers/positionconnection.h"
#include "controllers/rotationconnection.h"
#include "controllers/scaleconnection.h"
#include "registry.h"
#include "scene_round_trip.h"
#include "small_stack.h"

#include <orvane/classdesc.h>
#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/hostui.h>
#include <orvane/node.h>
#include <orvane/object.h>
#include <orvane/paramblock.h>
#include <orvane/scriptbridge.h>
#include <orvane/scriptengine.h>
#include <orvane/stdobjects.h>
#include <orvane/trackview.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using OrvaneSDK::Script::Engine;

constexpr float kPi = 3.14159265f;

::testing::AssertionResult Near(const Point3& a, const Point3& b, float tol = 1e-4f)
{
    if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") differs from (" << b.x
                                         << ", " << b.y << ", " << b.z << ")";
}

::testing::AssertionResult SameRotation(const Quat& a, const Quat& b, float tol = 1e-4f)
{
    const float d = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
    if (std::fabs(d - 1.0f) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w
                                         << ") differs from (" << b.x << ", " << b.y << ", " << b.z << ", " << b.w
                                         << ")";
}

Quat RotX(float a) { return Quat(RotateXMatrix(a)); }

class VectorConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ip = GetCOREInterface();
        ip->ResetScene();
        theHold.Reset();
        theHold.ClearUndoBuffer();
        OrvaneSDK::GetHostUI().Reset();
        OrvaneSDK::ClearTrackViewPickQueue();
    }
    void TearDown() override
    {
        theHold.Reset();
        OrvaneSDK::ClearTrackViewPickQueue();
        ip->ResetScene();
        OrvaneSDK::FlushDeferredDeletions();
    }

    INode* MakeNode(const MCHAR* name)
    {
        auto* obj = static_cast<Object*>(GetPointHelpDesc()->Create(FALSE));
        INode* node = ip->CreateObjectNode(obj);
        node->SetName(name);
        return node;
    }
    static Control* Pos(INode* n) { return n->GetTMController()->GetPositionController(); }
    static Control* Rot(INode* n) { return n->GetTMController()->GetRotationController(); }
    static Control* Scl(INode* n) { return n->GetTMController()->GetScaleController(); }
    static Point3 PosOf(Control* c, TimeValue t = 0) { return AbsValue<Point3>(c, t); }
    static Quat RotOf(Control* c, TimeValue t = 0) { return AbsValue<Quat>(c, t); }
    static ScaleValue ScaleOf(Control* c, TimeValue t = 0) { return AbsValue<ScaleValue>(c, t); }

    static void SetPos(Control* c, const Point3& p, TimeValue t = 0)
    {
        Point3 v = p;
        c->SetValue(t, &v, 1, CTRL_ABSOLUTE);
    }
    static void Weights(VectorConnection* c, float x, float y, float z)
    {
        c->pblock->SetValue(VectorConnection::vc_use_weight, 0, TRUE);
        c->pblock->SetValue(VectorConnection::vc_weight_x, 0, x);
        c->pblock->SetValue(VectorConnection::vc_weight_y, 0, y);
        c->pblock->SetValue(VectorConnection::vc_weight_z, 0, z);
    }
    // Binds c to the sub-animatable of the node's transform controller that holds track.
    static void Bind(VectorConnection* c, INode* n, int sub)
    {
        c->SetSourceTrack(n->GetTMController(), sub);
    }
    // Gives b a connection of the kind (0 float, 1 position, 2 rotation, 3 scale) reading a's track of that kind
    // (the float one B's Y angle from A's X angle); null when it cannot be placed.
    static ConnectionControl* Drive(INode* b, INode* a, int kind)
    {
        Control* tm = b->GetTMController();
        ConnectionControl* c = nullptr;
        BOOL placed = FALSE;
        switch (kind) {
        case 0:
            c = new FloatConnection(FALSE);
            placed = Rot(b)->AssignController(c, 1) && c->SetSourceTrack(Rot(a), 0);
            break;
        case 1:
            c = new PositionConnection(FALSE);
            placed = tm->SetPositionController(c);
            break;
        case 2:
            c = new RotationConnection(FALSE);
            placed = tm->SetRotationController(c);
            break;
        default:
            c = new ScaleConnection(FALSE);
            placed = tm->SetScaleController(c);
            break;
        }
        if (!placed)
            return nullptr;
        if (kind > 0)
            Bind(static_cast<VectorConnection*>(c), a, kind - 1);
        return c;
    }
    std::wstring Run(const std::wstring& text)
    {
        Engine& e = Engine::Current();
        OrvaneSDK::ScriptBridge::Install(e);
        OrvaneSDK::Script::RunResult r = e.Run(text);
        if (!r.ok)
            return r.error ? r.error->text() : L"error";
        return L"ok";
    }

    Interface* ip = nullptr;
};

// ---------------------------------------------------------------- registry and defaults
TEST_F(VectorConnectionTest, RegistryEntriesCreateTheRealClasses)
{
    struct Entry {
        int index;
        SClass_ID sclass;
        Class_ID cid;
        const wchar_t* name;
    };
    const Entry entries[] = {{45, CTRL_POSITION_CLASS_ID, POSITIONCONNECTION_CLASS_ID, L"Position Connection"},
                             {46, CTRL_ROTATION_CLASS_ID, ROTATIONCONNECTION_CLASS_ID, L"Rotation Connection"},
                             {47, CTRL_SCALE_CLASS_ID, SCALECONNECTION_CLASS_ID, L"Scale Connection"}};
    for (const Entry& e : entries) {
        ClassDesc2* cd = Veltrik::RegistryDescGetter(e.index)();
        ASSERT_NE(cd, nullptr);
        EXPECT_FALSE(Veltrik::IsPlaceholderDesc(cd));
        EXPECT_EQ(cd->SuperClassID(), e.sclass);
        EXPECT_EQ(cd->ClassID(), e.cid);
        Animatable* a = cd->Create(FALSE);
        ASSERT_NE(a, nullptr);
        auto* c = dynamic_cast<VectorConnection*>(a);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->SuperClassID(), e.sclass);
        EXPECT_EQ(c->ClassID(), e.cid);
        WStr name;
        c->GetClassName(name);
        EXPECT_EQ(name, WStr(e.name));
        EXPECT_NE(c->pblock, nullptr);
        EXPECT_FALSE(c->IsKeyable());
        EXPECT_EQ(c->GetDesc(), c->GetInterface(FPINTERFACEDESC_ID));
        a->DeleteThis();
    }
    // The rotation connection's pair also names the IK/FK chain under the transform superclass.
    ClassDesc2* rot = GetRotationConnectionDesc();
    EXPECT_NE(rot->SuperClassID(), CTRL_MATRIX3_CLASS_ID);
}

TEST_F(VectorConnectionTest, WithoutSourceTheClassValuesAndAnUnchangedMatrix)
{
    PositionConnection pc;
    RotationConnection rc;
    ScaleConnection sc;
    EXPECT_TRUE(Near(PosOf(&pc), Point3(0, 0, 0)));
    EXPECT_TRUE(RotOf(&rc).IsIdentity());
    EXPECT_TRUE(Near(ScaleOf(&sc).s, Point3(1, 1, 1)));
    Matrix3 m;
    m.SetTrans(Point3(1, 2, 3));
    for (Control* c : std::initializer_list<Control*>{&pc, &rc, &sc}) {
        Matrix3 r = m;
        Interval iv = FOREVER;
        c->GetValue(0, &r, iv, CTRL_RELATIVE);
        EXPECT_TRUE(Near(r.GetTrans(), Point3(1, 2, 3)));
        EXPECT_TRUE(Near(r.GetRow(0), Point3(1, 0, 0)));
    }
    // A source index beyond the owner's sub-animatables reads nothing and writes nothing.
    INode* a = MakeNode(L"A");
    EXPECT_FALSE(pc.SetSourceTrack(a->GetTMController(), 42));
    EXPECT_FALSE(pc.SetSourceTrack(a->GetTMController(), -1));
    EXPECT_EQ(pc.GetSourceOwner(), nullptr);
    pc.pblock->SetValue(VectorConnection::vc_two_way, 0, TRUE);
    EXPECT_TRUE(Near(PosOf(&pc), Point3(0, 0, 0)));
    SetPos(&pc, Point3(5, 5, 5));
    EXPECT_EQ(pc.GetSourceTrack(), nullptr);
}

TEST_F(VectorConnectionTest, AChainBackToItselfIsRefused)
{
    INode* a = MakeNode(L"A");
    INode* b = MakeNode(L"B");
    auto* pa = new PositionConnection(FALSE);
    auto* pb = new PositionConnection(FALSE);
    ASSERT_TRUE(a->GetTMController()->SetPositionController(pa));
    ASSERT_TRUE(b->GetTMController()->SetPositionController(pb));
    // B follows A's position; A following B's position would read itself through B.
    ASSERT_TRUE(pb->SetSourceTrack(a->GetTMController(), 0));
    EXPECT_FALSE(pa->SetSourceTrack(b->GetTMController(), 0));
    EXPECT_EQ(pa->GetSourceOwner(), nullptr);
    // A null owner unbinds.
    EXPECT_TRUE(pb->SetSourceTrack(nullptr, 3));
    EXPECT_EQ(pb->GetSourceOwner(), nullptr);
    EXPECT_EQ(pb->GetSourceIndex(), 0);
    EXPECT_TRUE(pa->SetSourceTrack(b->GetTMController(), 0));

    // A chain of position connections far past any fixed length, wired from the tail: it binds, and closing it onto
    // its head is refused (through every link), as is closing it onto a node in the middle.
    constexpr int kLinks = 200;
    std::vector<INode*> nodes;
    for (int i = 0; i <= kLinks; ++i)
        nodes.push_back(MakeNode(L"C"));
    for (int i = kLinks; i >= 1; --i) {
        auto* link = new PositionConnection(FALSE);
        ASSERT_TRUE(nodes[i]->GetTMController()->SetPositionController(link));
        EXPECT_TRUE(link->SetSourceTrack(nodes[i - 1]->GetTMController(), 0)) << i;
    }
    auto* head = new PositionConnection(FALSE);
    ASSERT_TRUE(nodes[0]->GetTMController()->SetPositionController(head));
    EXPECT_FALSE(head->SetSourceTrack(nodes[kLinks]->GetTMController(), 0));
    EXPECT_FALSE(head->SetSourceTrack(nodes[kLinks / 2]->GetTMController(), 0));
    EXPECT_TRUE(head->SetSourceTrack(a->GetTMController(), 0));
}

// ---------------------------------------------------------------- the worked examples
TEST_F(VectorConnectionTest, WeightsActPerAxis)
{
    INode* a = MakeNode(L"A");
    SetPos(Pos(a), Point3(2, 4, 6));
    PositionConnection pc;
    Bind(&pc, a, 0);
    EXPECT_TRUE(Near(PosOf(&pc), Point3(2, 4, 6)));
    Weights(&pc, 0.5f, 1.0f, 0.0f);
    EXPECT_TRUE(Near(PosOf(&pc), Point3(1, 4, 0)));

    Quat q = RotX(kPi / 2);
    Rot(a)->SetValue(0, &q, 1, CTRL_ABSOLUTE);
    RotationConnection rc;
    Bind(&rc, a, 1);
    EXPECT_TRUE(SameRotation(RotOf(&rc), RotX(kPi / 2)));
    Weights(&rc, 0.5f, 1.0f, 1.0f);
    EXPECT_TRUE(SameRotation(RotOf(&rc), RotX(kPi / 4)));

    ScaleConnection sc;
    Bind(&sc, a, 2);
    Weights(&sc, 0.5f, 0.5f, 0.5f);
    ScaleValue s(Point3(3, 0, 1));
    Scl(a)->SetValue(0, &s, 1, CTRL_ABSOLUTE);
    EXPECT_TRUE(Near(ScaleOf(&sc).s, Point3(2, 0.5f, 1)));
}

TEST_F(VectorConnectionTest, TimeOffsetShiftsReadsAndWritesByWholeTicks)
{
    INode* a = MakeNode(L"A");
    {
        OrvaneSDK::AnimateScope animate(true);
        SetPos(Pos(a), Point3(0, 0, 0), 0);
        SetPos(Pos(a), Point3(4800, 0, 0), 4800);
        SetPos(Pos(a), Point3(9600, 0, 0), 9600);
    }
    PositionConnection pc;
    Bind(&pc, a, 0);
    pc.pblock->SetValue(VectorConnection::vc_two_way, 0, TRUE);
    pc.pblock->SetValue(VectorConnection::vc_time_offset, 0, 1.0f);
    // Off: the offset is ignored for reads and writes.
    EXPECT_NEAR(PosOf(&pc, 0).x, PosOf(Pos(a), 0).x, 1e-3f);
    pc.pblock->SetValue(VectorConnection::vc_use_time_offset, 0, TRUE);
    struct Case {
        float secs;
        TimeValue shift;
    };
    for (const Case c : {Case{0.5f, 2400}, Case{-0.0001f, 0}, Case{1.0f, 4800}, Case{-0.5f, -2400}}) {
        pc.pblock->SetValue(VectorConnection::vc_time_offset, 0, c.secs);
        EXPECT_NEAR(PosOf(&pc, 2400).x, PosOf(Pos(a), 2400 + c.shift).x, 1e-2f) << c.secs;
    }
    // An offset past the time line reads the source at its end, as the float connection does; the offset reads
    // back held at 1e30 seconds.
    pc.pblock->SetValue(VectorConnection::vc_time_offset, 0, 1e35f);
    EXPECT_FLOAT_EQ(pc.pblock->GetFloat(VectorConnection::vc_time_offset, 0), 1e30f);
    EXPECT_NEAR(PosOf(&pc, 0).x, 9600.0f, 1e-2f);
    pc.pblock->SetValue(VectorConnection::vc_time_offset, 0, -1e6f);
    EXPECT_NEAR(PosOf(&pc, 0).x, 0.0f, 1e-2f);
    // The write-back goes to the same shifted time: the key at 4800 takes the value set at 0.
    pc.pblock->SetValue(VectorConnection::vc_time_offset, 0, 1.0f);
    SetPos(&pc, Point3(7, 0, 0), 0);
    EXPECT_NEAR(PosOf(Pos(a), 4800).x, 7.0f, 1e-3f);
}

// ---------------------------------------------------------------- two-way
TEST_F(VectorConnectionTest, TwoWayPositionDividesByTheWeights)
{
    INode* a = MakeNode(L"A");
    PositionConnection pc;
    Bind(&pc, a, 0);
    SetPos(&pc, Point3(9, 9, 9));
    EXPECT_TRUE(Near(PosOf(Pos(a)), Point3(0, 0, 0))) << "two_way off writes nothing";
    pc.pblock->SetValue(VectorConnection::vc_two_way, 0, TRUE);
    Weights(&pc, 0.5f, 1.0f, 1.0f);
    SetPos(&pc, Point3(3, 1, 2));
    EXPECT_TRUE(Near(PosOf(Pos(a)), Point3(6, 1, 2)));
    EXPECT_TRUE(Near(PosOf(&pc), Point3(3, 1, 2)));
    // Tiny weights of either sign divide by +0.001.
    for (float w : {0.0f, 0.0005f, -0.0005f}) {
        pc.pblock->SetValue(VectorConnection::vc_weight_x, 0, w);
        SetPos(&pc, Point3(0.002f, 1, 2));
        EXPECT_NEAR(PosOf(Pos(a)).x, 2.0f, 1e-3f) << w;
    }
    // A relative set is made absolute before the division.
    pc.pblock->SetValue(VectorConnection::vc_weight_x, 0, 0.5f);
    SetPos(&pc, Point3(3, 1, 2));
    Point3 delta(1, 0, 0);
    pc.SetValue(0, &delta, 1, CTRL_RELATIVE);
    EXPECT_TRUE(Near(PosOf(Pos(a)), Point3(8, 1, 2)));
    // A locked track ignores the set.
    pc.SetLocked(true);
    SetPos(&pc, Point3(0, 0, 0));
    EXPECT_TRUE(Near(PosOf(Pos(a)), Point3(8, 1, 2)));
}

TEST_F(VectorConnectionTest, TwoWayScaleAndRotationInvertTheirWeights)
{
    INode* a = MakeNode(L"A");
    ScaleConnection sc;
    Bind(&sc, a, 2);
    sc.pblock->SetValue(VectorConnection::vc_two_way, 0, TRUE);
    Weights(&sc, 0.5f, 0.5f, 0.5f);
    ScaleValue two(Point3(2, 2, 2));
    sc.SetValue(0, &two, 1, CTRL_ABSOLUTE);
    EXPECT_TRUE(Near(ScaleOf(Scl(a)).s, Point3(3, 3, 3)));
    EXPECT_TRUE(Near(ScaleOf(&sc).s, Point3(2, 2, 2)));

    RotationConnection rc;
    Bind(&rc, a, 1);
    rc.pblock->SetValue(VectorConnection::vc_two_way, 0, TRUE);
    Weights(&rc, 0.5f, 1.0f, 1.0f);
    Quat q = RotX(kPi / 4);
    rc.SetValue(0, &q, 1, CTRL_ABSOLUTE);
    EXPECT_TRUE(SameRotation(RotOf(Rot(a)), RotX(kPi / 2)));
    EXPECT_TRUE(SameRotation(RotOf(&rc), RotX(kPi / 4)));
    // A relative change reaches the source unweighted.
    AngAxis aa(Point3(1, 0, 0), kPi / 4);
    rc.SetValue(0, &aa, 1, CTRL_RELATIVE);
    const Quat after = RotOf(Rot(a));
    const Quat before = RotX(kPi / 2);
    const float dot = std::fabs(after.x * before.x + after.y * before.y + after.z * before.z + after.w * before.w);
    EXPECT_NEAR(2.0f * std::acos(std::min(1.0f, dot)), kPi / 4, 1e-3f) << "turned by the whole 45 degrees";
}

TEST_F(VectorConnectionTest, ParameterBlockSourcesFollowPoint3Parameters)
{
    ParamBlockDescID desc[] = {{TYPE_FLOAT, nullptr, TRUE, 0}, {TYPE_POINT3, nullptr, TRUE, 1}};
    IParamBlock* pb = CreateParameterBlock(desc, 2, 0);
    ASSERT_NE(pb, nullptr);
    pb->SetValue(1, 0, Point3(1, 2, 3));
    pb->SetValue(0, 0, 5.0f);
    PositionConnection pc;
    pc.SetSourceTrack(pb, pb->GetAnimNum(1));
    EXPECT_TRUE(Near(PosOf(&pc), Point3(1, 2, 3)));
    pc.pblock->SetValue(VectorConnection::vc_two_way, 0, TRUE);
    Point3 delta(1, 1, 1);
    pc.SetValue(0, &delta, 1, CTRL_RELATIVE);
    Point3 now;
    Interval iv = FOREVER;
    pb->GetValue(1, 0, now, iv);
    EXPECT_TRUE(Near(now, Point3(2, 3, 4)));
    // A float parameter is not a position source: (0, 0, 0) and no write.
    pc.SetSourceTrack(pb, pb->GetAnimNum(0));
    EXPECT_TRUE(Near(PosOf(&pc), Point3(0, 0, 0)));
    SetPos(&pc, Point3(8, 8, 8));
    float f = 0;
    pb->GetValue(0, 0, f, iv);
    EXPECT_EQ(f, 5.0f);
    pc.SetSourceTrack(nullptr, 0);
}

// ---------------------------------------------------------------- rings of connections
TEST_F(VectorConnectionTest, ConnectionsReadingEachOtherEndInsteadOfRecursing)
{
    INode* a = MakeNode(L"A");
    INode* b = MakeNode(L"B");
    auto* ca = new PositionConnection(FALSE);
    auto* cb = new PositionConnection(FALSE);
    ASSERT_TRUE(a->GetTMController()->SetPositionController(ca));
    ASSERT_TRUE(b->GetTMController()->SetPositionController(cb));
    Bind(cb, a, 0);
    // The loop test sees through the chain of weak sources.
    EXPECT_TRUE(ca->WouldLoop(b->GetTMController(), 0));
    EXPECT_FALSE(ca->WouldLoop(MakeNode(L"C")->GetTMController(), 0));
    // Bound anyway (trusted callers): evaluation and the two-way write both end.
    Bind(ca, b, 0);
    ca->pblock->SetValue(VectorConnection::vc_two_way, 0, TRUE);
    cb->pblock->SetValue(VectorConnection::vc_two_way, 0, TRUE);
    EXPECT_TRUE(Near(PosOf(ca), Point3(0, 0, 0)));
    EXPECT_TRUE(Near(a->GetNodeTM(0).GetTrans(), Point3(0, 0, 0)));
    SetPos(ca, Point3(1, 2, 3));
    EXPECT_TRUE(Near(b->GetNodeTM(0).GetTrans(), Point3(0, 0, 0)));
}

TEST_F(VectorConnectionTest, TwoWayDrivesTheSourceNodeAndTheDrivenNodeFollows)
{
    INode* a = MakeNode(L"A");
    INode* b = MakeNode(L"B");
    auto* cb = new PositionConnection(FALSE);
    ASSERT_TRUE(b->GetTMController()->SetPositionController(cb));
    Bind(cb, a, 0);
    cb->pblock->SetValue(VectorConnection::vc_two_way, 0, TRUE);
    Matrix3 tm;
    tm.SetTrans(Point3(4, 5, 6));
    b->SetNodeTM(0, tm);
    EXPECT_TRUE(Near(a->GetNodeTM(0).GetTrans(), Point3(4, 5, 6)));
    EXPECT_TRUE(Near(b->GetNodeTM(0).GetTrans(), Point3(4, 5, 6)));
    SetPos(Pos(a), Point3(1, 1, 1));
    EXPECT_TRUE(Near(b->GetNodeTM(0).GetTrans(), Point3(1, 1, 1)));
    // Two-way shows the source as the "Track" sub-animatable; the block shows while an option uses it.
    EXPECT_EQ(cb->SubAnim(0), Pos(a));
    EXPECT_EQ(cb->SubAnimName(0), WStr(L"Track"));
    EXPECT_EQ(cb->SubAnim(1), nullptr);
    cb->pblock->SetValue(VectorConnection::vc_use_time_offset, 0, TRUE);
    EXPECT_EQ(cb->SubAnim(1), cb->pblock);
    BOOL shows = FALSE;
    PartID part = reinterpret_cast<PartID>(&shows);
    EXPECT_EQ(cb->NotifyRefChanged(FOREVER, cb->pblock, part, REFMSG_WANT_SHOWPARAMLEVEL, TRUE), REF_FAIL);
    EXPECT_TRUE(shows);
}

// ---------------------------------------------------------------- scripts, picks, undo
TEST_F(VectorConnectionTest, SetTargetFromScripts)
{
    INode* a = MakeNode(L"A");
    INode* b = MakeNode(L"B");
    auto* cb = new PositionConnection(FALSE);
    ASSERT_TRUE(b->GetTMController()->SetPositionController(cb));
    SetPos(Pos(a), Point3(1, 2, 3));
    EXPECT_EQ(Run(L"$B.controller.Position.controller.SetTarget (Bezier_Float())"),
              L"-- Runtime error: SetTarget - Need Position or Point3 controller, got: Controller:Bezier_Float");
    EXPECT_EQ(Run(L"$B.controller.Position.controller.SetTarget $A.controller.Position.controller"), L"ok");
    EXPECT_EQ(cb->GetSourceOwner(), a->GetTMController());
    EXPECT_EQ(cb->GetSourceIndex(), 0);
    EXPECT_TRUE(Near(b->GetNodeTM(0).GetTrans(), Point3(1, 2, 3)));
    EXPECT_EQ(Run(L"$B.controller.Position.controller.SetTarget 5"),
              L"-- Runtime error: AddTarget - Target needs to be controller or subAnim, got:  5");
    // A loop: A's position read by B, B's own track is no source for A's connection chain... B reading itself.
    EXPECT_TRUE(Run(L"$B.controller.Position.controller.SetTarget $B.controller[1]").find(L"circular dependency") != std::wstring::npos);
    // Undo takes the binding back.
    ip->Undo();
    EXPECT_EQ(cb->GetSourceOwner(), nullptr);
    ip->Redo();
    EXPECT_EQ(cb->GetSourceOwner(), a->GetTMController());
}

TEST_F(VectorConnectionTest, PickBindsAndRefusesLoopsWithABox)
{
    INode* a = MakeNode(L"A");
    INode* b = MakeNode(L"B");
    auto* cb = new PositionConnection(FALSE);
    ASSERT_TRUE(b->GetTMController()->SetPositionController(cb));
    TrackViewPick pick;
    pick.anim = Pos(a);
    pick.client = a->GetTMController();
    pick.subNum = 0;
    OrvaneSDK::QueueTrackViewPick(pick);
    cb->PickSourceTrack();
    EXPECT_EQ(cb->GetSourceOwner(), a->GetTMController());
    ip->Undo();
    EXPECT_EQ(cb->GetSourceOwner(), nullptr);
    // A's connection reading B: picking B's... B's own position would read itself.
    pick.anim = cb;
    pick.client = b->GetTMController();
    OrvaneSDK::QueueTrackViewPick(pick);
    cb->PickSourceTrack();
    EXPECT_EQ(cb->GetSourceOwner(), nullptr);
    ASSERT_EQ(OrvaneSDK::GetHostUI().Messages().size(), 1u);
    EXPECT_EQ(OrvaneSDK::GetHostUI().Messages()[0].text, L"Circular Dependency");
}

// ---------------------------------------------------------------- files and clones
TEST_F(VectorConnectionTest, SceneFilesKeepTheSourceBinding)
{
    INode* a = MakeNode(L"A");
    INode* b = MakeNode(L"B");
    auto* cb = new RotationConnection(FALSE);
    ASSERT_TRUE(b->GetTMController()->SetRotationController(cb));
    Bind(cb, a, 1);
    Weights(cb, 0.5f, 1.0f, 1.0f);
    cb->SetLocked(true);
    Quat q = RotX(kPi / 2);
    Rot(a)->SetValue(0, &q, 1, CTRL_ABSOLUTE);
    std::vector<std::uint8_t> bytes, again;
    ASSERT_TRUE(ip->SaveSceneToBytes(bytes));
    ASSERT_TRUE(ip->LoadSceneFromBytes(bytes));
    INode* a2 = ip->GetINodeByName(L"A");
    INode* b2 = ip->GetINodeByName(L"B");
    ASSERT_TRUE(a2 && b2);
    auto* loaded = dynamic_cast<RotationConnection*>(Rot(b2));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetSourceOwner(), a2->GetTMController());
    EXPECT_TRUE(loaded->GetLocked());
    EXPECT_FALSE(loaded->FirstEdit());
    EXPECT_TRUE(SameRotation(RotOf(loaded), RotX(kPi / 4)));
    ASSERT_TRUE(ip->SaveSceneToBytes(again));
    EXPECT_EQ(bytes, again);
}

// A source deleted with its node: the connection tells its dependents, so the driven node stands where the unbound
// value puts it straight away (the identity here), not where the source last put it.
TEST_F(VectorConnectionTest, TheDrivenNodeFollowsTheLossOfItsSourceAtOnce)
{
    const char* kinds[] = {"float", "position", "rotation", "scale"};
    for (int kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(kinds[kind]);
        ip->ResetScene();
        INode* a = MakeNode(L"A");
        INode* b = MakeNode(L"B");
        Matrix3 pose = ScaleMatrix(Point3(2, 2, 2)) * RotateXMatrix(kPi / 2);
        pose.SetTrans(Point3(12, 0, 0));
        a->SetNodeTM(0, pose);
        ConnectionControl* c = Drive(b, a, kind);
        ASSERT_NE(c, nullptr);
        ASSERT_NE(c->GetSourceOwner(), nullptr);
        const Matrix3 driven = b->GetNodeTM(0);  // read, and kept by the node
        EXPECT_FALSE(Near(driven.GetRow(0), Point3(1, 0, 0)) && Near(driven.GetRow(1), Point3(0, 1, 0)) &&
                     Near(driven.GetTrans(), Point3(0, 0, 0)));
        ip->DeleteNode(a);
        OrvaneSDK::FlushDeferredDeletions();
        EXPECT_EQ(c->GetSourceOwner(), nullptr);
        const Matrix3 now = b->GetNodeTM(0);
        for (int row = 0; row < 4; ++row)
            EXPECT_TRUE(Near(now.GetRow(row), Matrix3(1).GetRow(row))) << "row " << row;
    }
}

// A source whose node's creation is undone reads as no source, and the driven node follows at once; the binding
// stays, redo brings the reading back, and a scene saved meanwhile loads reading no source. The source's node is
// posed outside undo, so the undo itself leaves its tracks where the pose put them.
TEST_F(VectorConnectionTest, ASourceWhoseCreationIsUndoneReadsAsNoSource)
{
    const char* kinds[] = {"float", "position", "rotation", "scale"};
    auto isIdentity = [](const Matrix3& m) {
        for (int row = 0; row < 4; ++row)
            if (!Near(m.GetRow(row), Matrix3(1).GetRow(row), 1e-4f))
                return false;
        return true;
    };
    for (int kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(kinds[kind]);
        ip->ResetScene();
        theHold.ClearUndoBuffer();
        theHold.Begin();
        INode* a = MakeNode(L"A");
        theHold.Accept(L"Create");
        Matrix3 pose = ScaleMatrix(Point3(2, 2, 2)) * RotateXMatrix(kPi / 2);
        pose.SetTrans(Point3(12, 0, 0));
        a->SetNodeTM(0, pose);
        INode* b = MakeNode(L"B");
        ConnectionControl* c = Drive(b, a, kind);
        ASSERT_NE(c, nullptr);
        const Matrix3 driven = b->GetNodeTM(0);
        ASSERT_FALSE(isIdentity(driven));
        ASSERT_TRUE(ip->Undo());
        ASSERT_FALSE(a->IsInScene());
        EXPECT_NE(c->GetSourceOwner(), nullptr);
        EXPECT_TRUE(isIdentity(b->GetNodeTM(0)));
        ASSERT_TRUE(ip->Redo());
        const Matrix3 redone = b->GetNodeTM(0);
        for (int row = 0; row < 4; ++row)
            EXPECT_TRUE(Near(redone.GetRow(row), driven.GetRow(row))) << "row " << row;
        ASSERT_TRUE(ip->Undo());
        ASSERT_TRUE(testsupport::SceneRoundTrip());
        INode* loaded = ip->GetINodeByName(L"B");
        ASSERT_NE(loaded, nullptr);
        EXPECT_TRUE(isIdentity(loaded->GetNodeTM(0)));
    }
}

// A source's node that comes back into the scene is read again, and the driven node follows at once, whichever way
// it comes back: its controller assigned to a node of the scene, or the step that took the node out undone. A reader
// bound while the source's node is out of the scene (kept for undo, or deleted outside undo while a script still
// names it) reads no source, as the readers bound before do. A scene saved once the source is back keeps the binding.
TEST_F(VectorConnectionTest, ASourceWhoseNodeComesBackIsReadAgainAtOnce)
{
    const char* kinds[] = {"float", "position", "rotation", "scale"};
    enum Way { kAssignedToANode, kBoundWhileOutThenUndone, kBoundAfterADeletionForGood };
    const char* ways[] = {"assigned to a node of the scene", "bound while out, deletion undone",
                          "bound after a deletion for good"};
    auto same = [](const Matrix3& m, const Matrix3& want) {
        for (int row = 0; row < 4; ++row)
            if (!Near(m.GetRow(row), want.GetRow(row), 1e-4f))
                return false;
        return true;
    };
    for (int way = kAssignedToANode; way <= kBoundAfterADeletionForGood; ++way) {
        for (int kind = 0; kind < 4; ++kind) {
            SCOPED_TRACE(std::string(kinds[kind]) + ", " + ways[way]);
            ip->ResetScene();
            theHold.ClearUndoBuffer();
            theHold.Begin();
            INode* a = MakeNode(L"A");
            theHold.Accept(L"Create");
            Matrix3 pose = ScaleMatrix(Point3(2, 2, 2)) * RotateXMatrix(kPi / 2);
            pose.SetTrans(Point3(12, 0, 0));
            a->SetNodeTM(0, pose);
            INode* b = MakeNode(L"B");
            OrvaneSDK::KeepAliveRef named(a);  // as a script variable names it
            ConnectionControl* c = nullptr;
            Matrix3 driven;
            if (way == kAssignedToANode) {
                c = Drive(b, a, kind);
                ASSERT_NE(c, nullptr);
                driven = b->GetNodeTM(0);
                ASSERT_FALSE(same(driven, Matrix3(1)));
                ASSERT_TRUE(ip->Undo());
                ASSERT_FALSE(a->IsInScene());
                ASSERT_TRUE(same(b->GetNodeTM(0), Matrix3(1)));
                // The source's owner (a's transform, or its rotation for the float kind) goes onto a new node.
                INode* o = MakeNode(L"O");
                auto* owner = static_cast<Control*>(c->GetSourceOwner());
                ASSERT_TRUE(kind == 0 ? o->GetTMController()->SetRotationController(owner) : o->SetTMController(owner));
            } else {
                {
                    // What the connection reads when its source's node is in the scene.
                    INode* probe = MakeNode(L"P");
                    ConnectionControl* p = Drive(probe, a, kind);
                    ASSERT_NE(p, nullptr);
                    driven = probe->GetNodeTM(0);
                    ip->DeleteNode(probe);
                }
                if (way == kBoundWhileOutThenUndone) {
                    theHold.Begin();
                    ip->DeleteNode(a);
                    theHold.Accept(L"Delete");
                } else {
                    ip->DeleteNode(a);
                }
                ASSERT_FALSE(a->IsInScene());
                c = Drive(b, a, kind);
                ASSERT_NE(c, nullptr);
                EXPECT_TRUE(same(b->GetNodeTM(0), Matrix3(1)));
                if (way == kBoundAfterADeletionForGood)
                    continue;
                ASSERT_TRUE(ip->Undo());
                ASSERT_TRUE(a->IsInScene());
            }
            EXPECT_TRUE(same(b->GetNodeTM(0), driven));
            ASSERT_TRUE(testsupport::SceneRoundTrip());
            INode* loaded = ip->GetINodeByName(L"B");
            ASSERT_NE(loaded, nullptr);
            EXPECT_TRUE(same(loaded->GetNodeTM(0), driven));
        }
    }
}

// A keyed weight holds over its own keys' times only: the track and the node give the value of each time, whatever
// time they were read at before (the first read here is the last key's time).
TEST_F(VectorConnectionTest, AKeyedWeightIsReadAtEveryTime)
{
    const char* kinds[] = {"float", "position", "rotation", "scale"};
    const TimeValue times[] = {4800, 0, 2400, 0, 4800};
    for (int kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(kinds[kind]);
        ip->ResetScene();
        INode* a = MakeNode(L"A");
        INode* b = MakeNode(L"B");
        Matrix3 pose = ScaleMatrix(Point3(3, 3, 3)) * RotateXMatrix(0.9f);
        pose.SetTrans(Point3(4, 0, 0));
        a->SetNodeTM(0, pose);
        ConnectionControl* c = Drive(b, a, kind);
        ASSERT_NE(c, nullptr);
        const ParamID weight = kind == 0 ? static_cast<ParamID>(FloatConnection::fc_weight)
                                         : static_cast<ParamID>(VectorConnection::vc_weight_x);
        if (kind == 0)
            c->pblock->SetValue(FloatConnection::fc_transform, 0, static_cast<int>(FloatConnection::kOffsetWeight));
        else
            Weights(static_cast<VectorConnection*>(c), 1.0f, 1.0f, 1.0f);
        {
            OrvaneSDK::AnimateScope animate(true);
            c->pblock->SetValue(weight, 0, 0.0f);
            c->pblock->SetValue(weight, 2400, 0.5f);
            c->pblock->SetValue(weight, 4800, 1.0f);
        }
        for (TimeValue t : times) {
            SCOPED_TRACE(t);
            const float w = static_cast<float>(t) / 4800.0f;
            const Matrix3 m = b->GetNodeTM(t);
            switch (kind) {
            case 0:
                EXPECT_NEAR(std::atan2(std::fabs(m.GetRow(0).z), m.GetRow(0).x), 0.9f * w, 1e-4f);
                EXPECT_NEAR(AbsValue<float>(c, t), 0.9f * w, 1e-4f);
                break;
            case 1:
                EXPECT_NEAR(m.GetTrans().x, 4.0f * w, 1e-4f);
                EXPECT_NEAR(PosOf(c, t).x, 4.0f * w, 1e-4f);
                break;
            case 2:
                EXPECT_NEAR(std::atan2(std::fabs(m.GetRow(1).z), m.GetRow(1).y), 0.9f * w, 1e-4f);
                EXPECT_TRUE(SameRotation(RotOf(c, t), RotX(0.9f * w)));
                break;
            default:
                EXPECT_NEAR(Length(m.GetRow(0)), 1.0f + 2.0f * w, 1e-4f);
                EXPECT_NEAR(ScaleOf(c, t).s.x, 1.0f + 2.0f * w, 1e-4f);
                break;
            }
        }
    }
}

TEST_F(VectorConnectionTest, ClonesFollowTheOwnersCopy)
{
    INode* a = MakeNode(L"A");
    auto* own = new ScaleConnection(FALSE);
    Control* tm = a->GetTMController();
    ASSERT_TRUE(tm->SetPositionController(new PositionConnection(FALSE)));
    auto* pc = dynamic_cast<PositionConnection*>(Pos(a));
    // The node's own transform depends on the connection: refused as a loop, like the float connection.
    EXPECT_FALSE(pc->SetSourceTrack(tm, 1));
    EXPECT_EQ(pc->GetSourceOwner(), nullptr);
    // An owner beside it in the same controller (reads nothing, a rotation angle, but it is copied along).
    Control* rot = tm->GetRotationController();
    ASSERT_TRUE(pc->SetSourceTrack(rot, 0));
    {
        DefaultRemapDir remap;
        auto* copy = static_cast<Control*>(remap.CloneRef(tm));
        remap.Backpatch();
        auto* cpc = dynamic_cast<PositionConnection*>(copy->GetPositionController());
        ASSERT_NE(cpc, nullptr);
        EXPECT_EQ(cpc->GetSourceOwner(), copy->GetRotationController());
        copy->MaybeAutoDelete();
    }
    {
        DefaultRemapDir remap;
        auto* alone = dynamic_cast<PositionConnection*>(remap.CloneRef(pc));
        remap.Backpatch();
        ASSERT_NE(alone, nullptr);
        EXPECT_EQ(alone->GetSourceOwner(), rot);
        alone->MaybeAutoDelete();
    }
    own->DeleteThis();
}

}  // namespace

TEST_F(VectorConnectionTest, ChainsReadAndWriteWithoutACallPerLink)
{
    // Chains of position, rotation and scale connections, each node's track reading the node before, on a stack of
    // one megabyte: a read or a two-way write that takes a call per link runs out of it long before the tail. The
    // tail reads the head from a fresh chain, after a save and load, and through its node; a write at the tail
    // reaches the head. Every link weighs what it reads: 100 % on
    // X, so a link that skipped its weights would still read the head, and 50 % on Y for the position chain.
    constexpr int kLinks = 5000;
    RunOnSmallStack(1 << 20, [&] {
        struct Row {
            const char* name;
            int sub;  // the transform controller's sub-animatable read
            std::function<VectorConnection*()> make;
        };
        const Row rows[] = {
            {"position", 0, [] { return static_cast<VectorConnection*>(new PositionConnection(FALSE)); }},
            {"rotation", 1, [] { return static_cast<VectorConnection*>(new RotationConnection(FALSE)); }},
            {"scale", 2, [] { return static_cast<VectorConnection*>(new ScaleConnection(FALSE)); }},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            ip->ResetScene();
            {
                OrvaneSDK::HoldSuspend suspend;
                std::vector<INode*> nodes;
                for (int i = 0; i <= kLinks; ++i)
                    nodes.push_back(MakeNode((L"N" + std::to_wstring(i)).c_str()));
                for (int i = 1; i <= kLinks; ++i) {
                    VectorConnection* c = row.make();
                    Weights(c, 1.0f, row.sub == 0 ? 0.5f + 0.5f * (i > 1) : 1.0f, 1.0f);
                    c->pblock->SetValue(VectorConnection::vc_two_way, 0, TRUE);
                    Control* prs = nodes[i]->GetTMController();
                    ASSERT_TRUE(row.sub == 0   ? prs->SetPositionController(c)
                                : row.sub == 1 ? prs->SetRotationController(c)
                                               : prs->SetScaleController(c));
                    Bind(c, nodes[i - 1], row.sub);
                }
                Control* prs = nodes[0]->GetTMController();
                if (row.sub == 0) {
                    SetPos(Pos(nodes[0]), Point3(1, 2, 3));
                } else if (row.sub == 1) {
                    Quat q = RotX(0.5f);
                    Rot(nodes[0])->SetValue(0, &q, 1, CTRL_ABSOLUTE);
                } else {
                    ScaleValue s(Point3(2, 3, 4));
                    Scl(nodes[0])->SetValue(0, &s, 1, CTRL_ABSOLUTE);
                }
                (void)prs;
            }
            auto check = [&](const char* when) {
                INode* last = ip->GetINodeByName((L"N" + std::to_wstring(kLinks)).c_str());
                ASSERT_NE(last, nullptr) << when;
                if (row.sub == 0) {
                    EXPECT_TRUE(Near(PosOf(Pos(last)), Point3(1, 1, 3))) << when;
                    EXPECT_TRUE(Near(last->GetNodeTM(0).GetTrans(), Point3(1, 1, 3))) << when;
                } else if (row.sub == 1) {
                    EXPECT_TRUE(SameRotation(RotOf(Rot(last)), RotX(0.5f))) << when;
                } else {
                    EXPECT_TRUE(Near(ScaleOf(Scl(last)).s, Point3(2, 3, 4))) << when;
                }
            };
            check("fresh");
            ASSERT_TRUE(testsupport::SceneRoundTrip());
            check("loaded");
            // A two-way write at the tail reaches the head through every link's inverse.
            INode* first = ip->GetINodeByName(L"N0");
            INode* last = ip->GetINodeByName((L"N" + std::to_wstring(kLinks)).c_str());
            if (row.sub == 0) {
                SetPos(Pos(last), Point3(5, 5, 5));
                EXPECT_TRUE(Near(PosOf(Pos(first)), Point3(5, 10, 5)));
            } else if (row.sub == 1) {
                Quat q = RotX(0.2f);
                Rot(last)->SetValue(0, &q, 1, CTRL_ABSOLUTE);
                EXPECT_TRUE(SameRotation(RotOf(Rot(first)), RotX(0.2f)));
            } else {
                ScaleValue sv(Point3(2, 2, 2));
                Scl(last)->SetValue(0, &sv, 1, CTRL_ABSOLUTE);
                EXPECT_TRUE(Near(ScaleOf(Scl(first)).s, Point3(2, 2, 2)));
            }
        }
    });
}

TEST_F(VectorConnectionTest, FarWeightsGiveFiniteValues)
{
    // A weight far out takes a finite source coordinate or factor past the floats: held at the largest float of
    // its sign.
    INode* s = MakeNode(L"S");
    INode* d = MakeNode(L"D");
    SetPos(Pos(s), Point3(1e20f, -1e20f, 1));
    ScaleValue big(Point3(1e20f, 1, 1));
    Scl(s)->SetValue(0, &big, 1, CTRL_ABSOLUTE);
    auto* pc = new PositionConnection(FALSE);
    auto* sc = new ScaleConnection(FALSE);
    ASSERT_TRUE(d->GetTMController()->SetPositionController(pc));
    ASSERT_TRUE(d->GetTMController()->SetScaleController(sc));
    Bind(pc, s, 0);
    Bind(sc, s, 2);
    Weights(pc, 1e28f, 1e28f, 2);
    Weights(sc, 1e28f, 1, 1);
    const Point3 p = PosOf(pc);
    EXPECT_EQ(p.x, FLT_MAX);
    EXPECT_EQ(p.y, -FLT_MAX);
    EXPECT_EQ(p.z, 2.0f);
    EXPECT_EQ(ScaleOf(sc).s.x, FLT_MAX);
    EXPECT_EQ(ScaleOf(sc).s.y, 1.0f);
}

TEST_F(VectorConnectionTest, FarScaleOnATurnedAxisLeavesTheNodeFinite)
{
    // Factors held at the largest float along a turned scale axis: the float product of the stretch and the node's
    // rotation sums them past the floats (inf, then NaN). Every entry of the node's matrix stays finite, the
    // position where it was; a scaling the floats hold keeps the exact product.
    INode* s = MakeNode(L"S");
    INode* d = MakeNode(L"D");
    Quat turn(RotateXMatrix(0.7f) * RotateYMatrix(0.4f) * RotateZMatrix(0.9f));
    Quat q = RotX(0.6f);
    Rot(d)->SetValue(0, &q, 1, CTRL_ABSOLUTE);
    SetPos(Pos(d), Point3(1, 2, 3));
    auto* sc = new ScaleConnection(FALSE);
    ASSERT_TRUE(d->GetTMController()->SetScaleController(sc));
    Bind(sc, s, 2);
    struct Case {
        const char* name;
        float factor, weight;
        bool held;
    };
    for (const Case c : {Case{"far", 1e20f, 1e28f, true}, Case{"near", 3.0f, 0.5f, false}}) {
        SCOPED_TRACE(c.name);
        ScaleValue source(Point3(c.factor, c.factor, c.factor), turn);
        Scl(s)->SetValue(0, &source, 1, CTRL_ABSOLUTE);
        Weights(sc, c.weight, c.weight, c.weight);
        const Matrix3 tm = d->GetNodeTM(0);
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 3; ++k)
                EXPECT_TRUE(std::isfinite(tm.GetRow(r)[k])) << r << " " << k;
        EXPECT_TRUE(Near(tm.GetTrans(), Point3(1, 2, 3)));
        // The connection's own relative value on the node's rotation: rows near the largest float where held,
        // else exactly the float product.
        Matrix3 rotated;
        q.MakeMatrix(rotated);
        rotated.SetTrans(Point3(1, 2, 3));
        Matrix3 product = rotated;
        ApplyScaling(product, ScaleOf(sc));
        Matrix3 relative = rotated;
        Interval iv = FOREVER;
        sc->GetValue(0, &relative, iv, CTRL_RELATIVE);
        for (int r = 0; r < 4; ++r) {
            const Point3 row = relative.GetRow(r), exact = product.GetRow(r);
            for (int k = 0; k < 3; ++k) {
                ASSERT_TRUE(std::isfinite(row[k])) << r << " " << k;
                if (!c.held) {
                    EXPECT_EQ(row[k], exact[k]) << r << " " << k;
                }
            }
            if (c.held && r < 3) {
                EXPECT_GT(std::max({std::fabs(row.x), std::fabs(row.y), std::fabs(row.z)}), 1e37f) << r;
            }
        }
        EXPECT_TRUE(Near(relative.GetTrans(), Point3(1, 2, 3)));
    }
}
