// The dynamics helper: registry entry, defaults and names, the icon and its box, the published "simulate", the
// rollup, files and cloning; the bake: the worked numbers at 30 frames per second, contacts, friction, iterations,
// scale, undo and animate mode.
#include "controlhelper_fixture.h"

#include "helpers/dynamicsrollup.h"
#include "maths.h"
#include "registry.h"

#include <orvane/control.h>
#include <orvane/qtwidgets.h>
#include <orvane/scriptengine.h>

#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSpinBox>

#include <limits>

using namespace chtest;

namespace {

// Builds scenes of a dynamics helper and the point nodes it moves. The tests either step the
// simulation by hand and read State(), or run Simulate() and read the keyed node transforms.
class DynamicsTest : public Fixture {
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        // The listener belongs to the current script engine, not to the fixture, so text printed
        // earlier has to go before a test compares the whole output.
        OrvaneSDK::Script::Engine::Current().listener().Clear();
    }

    Dynamics* MakeDynamics(INode** node = nullptr)
    {
        auto* d = new Dynamics(FALSE);
        INode* n = core()->CreateObjectNode(d);
        if (node)
            *node = n;
        return d;
    }
    // A point node at pos (optionally scaled), appended to the node list.
    INode* AddBall(Dynamics* d, const Point3& pos, float scale = 1.0f)
    {
        INode* n = MakePointNode(L"Ball", pos);
        if (scale != 1.0f) {
            // The scale matrix gets its translation set afterwards, so pos is taken as given and
            // not multiplied by the scale.
            Matrix3 tm = ScaleMatrix(Point3(scale, scale, scale));
            tm.SetTrans(pos);
            n->SetNodeTM(0, tm);
        }
        d->pblock->Append(dyn_nodes, 1, &n);
        return n;
    }
    // Frames become ticks through the current frame rate. At 30 frames per second a frame is 160
    // ticks, so frame 100 is tick 16000.
    static TimeValue Frame(int f) { return f * GetTicksPerFrame(); }
    static Point3 PosAt(INode* n, int f) { return n->GetNodeTM(Frame(f)).GetTrans(); }
    std::wstring Output() { return OrvaneSDK::Script::Engine::Current().listener().Output(); }
};

}  // namespace

// ---------------------------------------------------------------- the object
TEST_F(DynamicsTest, RegistryEntry50CreatesTheHelperWithItsDefaults)
{
    // The class is reached through its registry slot, as a plug-in host would reach it, and must
    // be the real descriptor rather than a placeholder.
    ClassDesc* cd = Veltrik::RegistryDescGetter(50)();
    ASSERT_EQ(cd, GetDynamicsDesc());
    EXPECT_FALSE(Veltrik::IsPlaceholderDesc(cd));
    EXPECT_EQ(cd->IsPublic(), 0);
    EXPECT_EQ(std::wstring(cd->ClassName()), L"Dynamics");
    auto* d = dynamic_cast<Dynamics*>(cd->Create(FALSE));
    ASSERT_NE(d, nullptr);
    INode* node = core()->CreateObjectNode(d);
    // Named after the class, not after another object.
    EXPECT_EQ(std::wstring(node->GetName()).rfind(L"Dynamics", 0), 0u);
    EXPECT_EQ(std::wstring(d->GetObjectName()), L"Dynamics");

    IParamBlock2* pb = d->pblock;
    EXPECT_FLOAT_EQ(pb->GetFloat(dyn_size), 20.0f);
    EXPECT_EQ(pb->Count(dyn_nodes), 0);
    EXPECT_EQ(pb->GetInt(dyn_iterations), 1);
    EXPECT_FLOAT_EQ(pb->GetFloat(dyn_gravity), 98.0f);
    EXPECT_FLOAT_EQ(pb->GetFloat(dyn_stiffness), 10.0f);
    EXPECT_FLOAT_EQ(pb->GetFloat(dyn_damping), 0.5f);
    EXPECT_FLOAT_EQ(pb->GetFloat(dyn_velocity), 10.0f);
    EXPECT_FLOAT_EQ(pb->GetFloat(dyn_angular_velocity), 0.5f);
    EXPECT_FLOAT_EQ(pb->GetFloat(dyn_bounciness), 0.5f);
    EXPECT_FLOAT_EQ(pb->GetFloat(dyn_friction), 0.5f);
    // The parameter's internal name contains a space, and the rollup's spin box is found under
    // that same name.
    EXPECT_NE(pb->GetDesc()->FindParamDef(L"angular velocity"), nullptr);
}

TEST_F(DynamicsTest, IconIsAFigureAHeadAndARingAndBoxedBySize)
{
    INode* node = nullptr;
    Dynamics* d = MakeDynamics(&node);
    TopView v;
    GraphicsWindow* gw = v.vpt.getGW();
    gw->clearRecording();
    EXPECT_EQ(d->Display(0, node, &v.vpt, 0), 1);
    int polylines = 0;
    for (const GWPrimitive& p : gw->getRecording())
        polylines += p.kind == GWPrimKind::Polyline ? 1 : 0;
    // 63 points in 3 chunks and a closing segment, 24 in one call, 48 in 2 chunks and a closing segment.
    EXPECT_EQ(polylines, 4 + 1 + 3);
    // At size 20 the drawing is 0.99904 * 20 = 19.98 wide, just inside the box of 20 that
    // GetLocalBoundBox reports.
    const Box3 drawn = gw->getRecordedBounds();
    EXPECT_NEAR(drawn.Width().x, 0.99904f * 20.0f, 1e-3f) << "the ring spans the icon";
    EXPECT_NEAR(DynamicsIconHead()[0].x, 0.0869f + 0.1528f, 1e-6f);

    Box3 box;
    // Size 20 gives half extents of 10 in the plane and 1 across it. At size 0 the thickness
    // vanishes too, so the box shrinks to a point instead of staying a thin slab.
    d->GetLocalBoundBox(0, node, &v.vpt, box);
    EXPECT_TRUE(Near(box.pmin, Point3(-10, -10, -1)));
    EXPECT_TRUE(Near(box.pmax, Point3(10, 10, 1)));
    d->pblock->SetValue(dyn_size, 0, 0.0f);
    d->GetLocalBoundBox(0, node, &v.vpt, box);
    EXPECT_TRUE(Near(box.pmin, Point3()));
    EXPECT_TRUE(Near(box.pmax, Point3()));
    gw->clearRecording();
    d->Display(0, node, &v.vpt, 0);
    EXPECT_TRUE(Near(gw->getRecordedBounds().Width(), Point3()));
    // Hit where drawn.
    d->pblock->SetValue(dyn_size, 0, 20.0f);
    // The ring's radius is 9.99, so the first point lies on its line. The second is about 7.07
    // from the centre, inside the ring where nothing is drawn, and must miss although it is within
    // the bounding box.
    IPoint2 ring = v.At(Point3(9.99f, 0, 0));
    IPoint2 empty = v.At(Point3(5.0f, 5.0f, 0));
    EXPECT_TRUE(d->HitTest(0, node, HITTYPE_POINT, 0, 0, &ring, &v.vpt));
    EXPECT_FALSE(d->HitTest(0, node, HITTYPE_POINT, 0, 0, &empty, &v.vpt));
}

TEST_F(DynamicsTest, SimulateIsPublishedAndAnEmptyListOnlyPrints)
{
    Dynamics* d = MakeDynamics();
    auto* fpi = static_cast<FPInterface*>(d->GetInterface(DYNAMICS_INTERFACE));
    ASSERT_NE(fpi, nullptr);
    EXPECT_EQ(std::wstring(fpi->GetDesc()->internal_name), L"interface");
    EXPECT_EQ(fpi->FindFn(L"simulate"), IDynamics::fnSimulate);
    FPValue result;
    EXPECT_EQ(fpi->Invoke(IDynamics::fnSimulate, 0, result), FPS_OK);
    // Function number 1 is not published. The call is refused and prints nothing, so the output
    // below holds the text of a single run.
    EXPECT_EQ(fpi->Invoke(1, 0, result), FPS_NO_SUCH_FUNCTION);
    EXPECT_EQ(Output(), L"\"Simulating...\"\n");
    EXPECT_EQ(theHold.NumUndoEntries(), 0) << "nothing keyed, nothing to undo";
    EXPECT_FALSE(Animating());

    // Animate mode has to come back as it was found: off after the run above, and on here because
    // it was on before.
    AnimateOn();
    d->Simulate();
    EXPECT_TRUE(Animating());
}

// ---------------------------------------------------------------- the bake
TEST_F(DynamicsTest, FallingBallMatchesTheWorkedNumbersAt30Fps)
{
    ASSERT_EQ(core()->GetFrameRate(), 30);
    Dynamics* d = MakeDynamics();
    AddBall(d, Point3(0, 0, 100));
    d->InitSimulation();
    d->SimulateFrame(1);
    // Gravity comes first: 98 / 30 = 3.26667 downward after one frame, with the starting speed of
    // 10 along X unchanged.
    EXPECT_TRUE(Near(d->State().velocity[0], Point3(10, 0, -3.26667f)));
    // The position moves by the velocity just updated: 10 / 30 = 0.33333 along X and 3.26667 / 30
    // = 0.10889 down from 100. Moving by the old velocity would leave z at 100 in the first frame.
    EXPECT_TRUE(Near(d->State().position[0], Point3(0.33333f, 0, 99.89111f)));
    d->SimulateFrame(2);
    d->SimulateFrame(3);
    // Three frames give 3 * 3.26667 = 9.8 and a drop of 0.10889 * (1 + 2 + 3) = 0.65333. Each
    // frame builds on the state of the one before, so they have to be run in order.
    EXPECT_TRUE(Near(d->State().velocity[0], Point3(10, 0, -9.8f)));
    EXPECT_TRUE(Near(d->State().position[0], Point3(1.0f, 0, 99.34666f)));
    // The spin: 0.5 radians a second about world Y, each frame's step taken with the negated angle; after three
    // frames the orientation is the quaternion (0, sin(-0.025), 0, cos(0.025)).
    const Quat q = d->State().orientation[0];
    // A quaternion and its negative are the same rotation, so the sign is taken from w before
    // comparing. The angle is 3 * 0.5 / 30 = 0.05 radians, and a quaternion holds its half, 0.025.
    const float sign = q.w < 0.0f ? -1.0f : 1.0f;
    EXPECT_NEAR(sign * q.x, 0.0f, 1e-6f);
    EXPECT_NEAR(sign * q.y, std::sin(-0.025f), 1e-5f);
    EXPECT_NEAR(sign * q.z, 0.0f, 1e-6f);
    EXPECT_NEAR(sign * q.w, std::cos(0.025f), 1e-5f);

    // The whole run keys frames 0 to 100; the last key lies at tick 16000.
    INode* ball = AddBall(d, Point3(0, 0, 100));
    // Removing the first entry moves the fresh ball to index 0, so it is the only one simulated
    // and State().position[0] below is its position.
    d->pblock->Delete(dyn_nodes, 0, 1);
    d->Simulate();
    EXPECT_TRUE(Near(PosAt(ball, 0), Point3(0, 0, 100)));
    EXPECT_TRUE(Near(PosAt(ball, 1), Point3(0.33333f, 0, 99.89111f)));
    EXPECT_TRUE(Near(PosAt(ball, 3), Point3(1.0f, 0, 99.34666f)));
    EXPECT_EQ(Frame(100), 16000);
    // The state left after the run equals the last key, so no further step is taken once frame 100
    // is keyed.
    EXPECT_TRUE(Near(PosAt(ball, 100), d->State().position[0], 1e-3f));
    EXPECT_FALSE(Animating());
}

TEST_F(DynamicsTest, ContactLiftsTheBallAndBouncesIt)
{
    Dynamics* d = MakeDynamics();
    // Without friction the contact leaves the speed along X at 10, so only the bounce shows in the
    // velocity.
    d->pblock->SetValue(dyn_friction, 0, 0.0f);
    INode* ball = AddBall(d, Point3(0, 0, 10));
    INode* low = AddBall(d, Point3(30, 0, 4));
    d->InitSimulation();
    d->SimulateFrame(1);
    EXPECT_FLOAT_EQ(d->State().position[0].z, 10.0f);
    // The fall of 3.26667 is turned round and halved by the bounciness of 0.5, giving 1.63333
    // upward. The dip to 9.89111 is lifted back to the resting height of 10 within the same frame.
    EXPECT_TRUE(Near(d->State().velocity[0], Point3(10, 0, 1.63333f)));
    EXPECT_EQ(d->State().contactCount[0], 1);
    EXPECT_NEAR(PosAt(ball, 1).z, 10.0f, 1e-4f);
    // A ball that starts 6 below the resting height is also brought up to it in a single frame,
    // not gradually.
    EXPECT_NEAR(PosAt(low, 1).z, 10.0f, 1e-4f);

    // Iterations 0 or fewer (stored as given) run no contact pass: the ball falls into the ground as a free one.
    for (int iterations : {0, -3}) {
        SCOPED_TRACE(iterations);
        Dynamics* e = MakeDynamics();
        e->pblock->SetValue(dyn_iterations, 0, iterations);
        EXPECT_EQ(e->pblock->GetInt(dyn_iterations, 0), iterations);
        AddBall(e, Point3(0, 0, 10));
        e->InitSimulation();
        e->SimulateFrame(1);
        EXPECT_EQ(e->State().contactCount[0], 0);
        // These are the free-fall numbers again, 10 - 0.10889 and 0.33333 along X, which shows
        // that the ground had no say.
        EXPECT_TRUE(Near(e->State().position[0], Point3(0.33333f, 0, 9.89111f)));
    }

    // A count past the hold (the rollout's largest, which a script's 1e30 saturates to) is stored as given and reads
    // held: a frame runs kMaxIterations passes and lifts the ball as one pass does.
    for (int iterations : {Dynamics::kMaxIterations + 1, std::numeric_limits<int>::max()}) {
        // The two values are the first one past the limit and the largest an int can hold, so the
        // clamp is tried at both ends of its range.
        SCOPED_TRACE(iterations);
        Dynamics* e = MakeDynamics();
        e->pblock->SetValue(dyn_iterations, 0, iterations);
        EXPECT_EQ(e->pblock->GetInt(dyn_iterations, 0), Dynamics::kMaxIterations);
        AddBall(e, Point3(0, 0, 10));
        e->InitSimulation();
        EXPECT_EQ(e->State().iterations, Dynamics::kMaxIterations);
        e->SimulateFrame(1);
        // Many passes still leave one contact and a height of exactly 10, so neither the count nor
        // the lift adds up from pass to pass.
        EXPECT_EQ(e->State().contactCount[0], 1);
        EXPECT_FLOAT_EQ(e->State().position[0].z, 10.0f);
    }
}

TEST_F(DynamicsTest, FrictionSlowsTheSlideButNeverReversesIt)
{
    Dynamics* d = MakeDynamics();
    // Without spin, the sliding at the contact comes from the speed along X alone, which makes the
    // bounds below easy to state.
    d->pblock->SetValue(dyn_angular_velocity, 0, 0.0f);
    // A friction this large would push the ball backwards if it were not limited. The speed may
    // fall from 10 towards 0 but not below it, apart from rounding.
    d->pblock->SetValue(dyn_friction, 0, 100.0f);
    AddBall(d, Point3(0, 0, 10));
    d->InitSimulation();
    d->SimulateFrame(1);
    EXPECT_GE(d->State().velocity[0].x, -1e-4f);
    EXPECT_LT(d->State().velocity[0].x, 10.0f);

    // A sphere in the ground but moving out of it gets no friction pushing it along.
    Dynamics* e = MakeDynamics();
    e->pblock->SetValue(dyn_angular_velocity, 0, 0.0f);
    // Negative gravity pulls upward, so after one frame the ball rises at 3.26667 but is only at
    // 5.10889. It still overlaps the ground while leaving it, and friction must not add to its
    // speed of 10.
    e->pblock->SetValue(dyn_gravity, 0, -98.0f);
    AddBall(e, Point3(0, 0, 5));
    e->InitSimulation();
    e->SimulateFrame(1);
    EXPECT_LE(e->State().velocity[0].x, 10.0f + 1e-4f);
    EXPECT_GE(e->State().velocity[0].x, 0.0f);
}

TEST_F(DynamicsTest, IterationsStiffnessAndDampingDoNotChangeTheKeys)
{
    // Each run makes its own helper and its own ball at the same place, so the runs share no
    // state, and returns every fifth key from frame 0 to 100.
    auto run = [this](int iterations, float stiffness) {
        Dynamics* d = MakeDynamics();
        d->pblock->SetValue(dyn_iterations, 0, iterations);
        d->pblock->SetValue(dyn_stiffness, 0, stiffness);
        d->pblock->SetValue(dyn_damping, 0, stiffness * 0.1f);
        INode* ball = AddBall(d, Point3(0, 0, 40));
        d->Simulate();
        std::vector<Matrix3> keys;
        for (int f = 0; f <= 100; f += 5)
            keys.push_back(ball->GetNodeTM(Frame(f)));
        return keys;
    };
    // The second run differs from the first in the iterations only, and the third in stiffness and
    // damping only, so a mismatch points to its cause.
    const std::vector<Matrix3> a = run(1, 10.0f);
    const std::vector<Matrix3> b = run(5, 10.0f);
    const std::vector<Matrix3> c = run(1, 500.0f);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_TRUE(Near(a[i], b[i], 1e-3f)) << "key " << i;
        EXPECT_TRUE(Near(a[i], c[i], 1e-3f)) << "key " << i;
    }
    // The ball did come down and bounce.
    EXPECT_LT(a.back().GetTrans().z, 40.0f);
    // From a height of 40 the ball reaches the ground well before frame 100. Without contact the
    // three settings could hardly matter, so the comparison above needs this to mean something.
    // The sampled keys also may not sink below the resting height.
    for (const Matrix3& m : a)
        EXPECT_GE(m.GetTrans().z, 10.0f - 1e-3f);
}

TEST_F(DynamicsTest, BakeKeepsTheScaleAndIsOneUndoStep)
{
    Dynamics* d = MakeDynamics();
    INode* ball = AddBall(d, Point3(0, 0, 50), 2.0f);
    theHold.ClearUndoBuffer();
    d->Simulate();
    ASSERT_EQ(theHold.NumUndoEntries(), 1);
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"Dynamics"));
    // The bake writes whole transforms, so a lost scale would show as rows of length 1. The first
    // and last keys are included because they are the likeliest to be treated differently.
    for (int f : {0, 1, 50, 100}) {
        const Point3 rows = GetTMRowLengths(ball->GetNodeTM(Frame(f)));
        EXPECT_TRUE(Near(rows, Point3(2, 2, 2), 1e-3f)) << "frame " << f;
    }
    // The rotation is the simulation's: it turns about world Y.
    const Matrix3 turned = ball->GetNodeTM(Frame(30));
    // Row 0 is the node's own X axis, (2, 0, 0) while it is unturned, so a Z part in it can come
    // only from a turn.
    EXPECT_GT(std::fabs(turned.GetRow(0).z), 0.1f);

    theHold.Undo();
    EXPECT_TRUE(Near(PosAt(ball, 50), Point3(0, 0, 50)));
    EXPECT_TRUE(Near(GetTMRowLengths(ball->GetNodeTM(Frame(50))), Point3(2, 2, 2), 1e-4f));
    // No key is left behind, not even the starting pose's at frame 0.
    Control* tm = ball->GetTMController();
    // Position, rotation and scale are keyed on separate tracks, and one left with a key would
    // hold the node in a baked pose.
    for (Control* track : {tm->GetPositionController(), tm->GetRotationController(), tm->GetScaleController()})
        EXPECT_EQ(track->NumKeys(), 0);
    theHold.Redo();
    EXPECT_LT(PosAt(ball, 50).z, 50.0f);
}

TEST_F(DynamicsTest, DeletedNodesReadAsEmptyEntries)
{
    Dynamics* d = MakeDynamics();
    INode* gone = AddBall(d, Point3(0, 0, 30));
    INode* kept = AddBall(d, Point3(50, 0, 30));
    core()->DeleteNode(gone);
    // Deletion is deferred, so it is flushed to have the node really gone before the simulation
    // reads the list.
    OrvaneSDK::FlushDeferredDeletions();
    // The entry stays as null and the list keeps its length, so later entries keep their index.
    // State() counts both as well and stays parallel to the list, while the remaining ball is
    // still simulated.
    EXPECT_EQ(d->pblock->Count(dyn_nodes), 2);
    EXPECT_EQ(d->pblock->GetINode(dyn_nodes, 0, 0), nullptr);
    d->Simulate();
    EXPECT_EQ(d->State().nodeCount, 2);
    EXPECT_LT(PosAt(kept, 20).z, 30.0f);
}

// ---------------------------------------------------------------- rollup, files, cloning
TEST_F(DynamicsTest, RollupShowsTheParametersAndItsButtonSimulates)
{
    OrvaneSDK::QRollupPanel panel;
    panel.Install();
    Dynamics* d = MakeDynamics();
    INode* ball = AddBall(d, Point3(0, 0, 60));
    d->BeginEditParams(ip(), 0);
    ASSERT_EQ(panel.NumPages(), 1);
    EXPECT_EQ(panel.PageTitle(0), QString("Parameters"));
    auto* rollup = qobject_cast<DynamicsRollup*>(panel.Page(0));
    ASSERT_NE(rollup, nullptr);
    EXPECT_FALSE(rollup->grab().isNull());
    EXPECT_DOUBLE_EQ(rollup->findChild<QDoubleSpinBox*>("gravity")->value(), 98.0);
    // The block stores radians and the rollup shows degrees: 0.5 * 180 / pi = 28.6479.
    EXPECT_NEAR(rollup->findChild<QDoubleSpinBox*>("angular velocity")->value(), 28.6479, 1e-3);
    EXPECT_EQ(rollup->findChild<QSpinBox*>("iterations")->value(), 1);
    rollup->findChild<QDoubleSpinBox*>("bounciness")->setValue(0.25);
    EXPECT_FLOAT_EQ(d->pblock->GetFloat(dyn_bounciness), 0.25f);

    // Editing the bounciness may have recorded a step, so the buffer is emptied to count the
    // button's step alone.
    theHold.ClearUndoBuffer();
    rollup->SimulateButton()->click();
    EXPECT_EQ(Output(), L"\"Simulating...\"\n");
    EXPECT_LT(PosAt(ball, 20).z, 60.0f);
    EXPECT_EQ(theHold.NumUndoEntries(), 1);

    // The edit must end before the panel, a local object, goes out of scope with the page still in
    // it.
    d->EndEditParams(ip(), 0);
    EXPECT_EQ(panel.NumPages(), 0);
    EXPECT_EQ(d->ip, nullptr);
}

// The node list comes back whole, however long (1,500 nodes: more than a reader once took).
TEST_F(DynamicsTest, SceneFileKeepsTheSettingsAndTheNodeList)
{
    for (int count : {2, 1500}) {
        SCOPED_TRACE(count);
        // Both rounds use the same node names, and the lookup below goes by name, so the first
        // round's nodes have to be gone.
        core()->ResetScene();
        INode* node = nullptr;
        Dynamics* d = MakeDynamics(&node);
        node->SetName(L"Dyn");
        for (int k = 0; k < count; ++k)
            AddBall(d, Point3(20.0f * k, 0, 40))->SetName((L"B" + std::to_wstring(k)).c_str());
        d->pblock->SetValue(dyn_gravity, 0, 50.0f);
        std::vector<std::uint8_t> first, second;
        ASSERT_TRUE(RoundTrip(&first, &second));
        EXPECT_EQ(first, second);
        // The helper is fetched from the scene by name rather than through d, so the checks read
        // what the scene holds after the round trip.
        auto* back = dynamic_cast<Dynamics*>(core()->GetINodeByName(L"Dyn")->GetObjectRef());
        ASSERT_NE(back, nullptr);
        EXPECT_FLOAT_EQ(back->pblock->GetFloat(dyn_gravity), 50.0f);
        ASSERT_EQ(back->pblock->Count(dyn_nodes), count);
        for (int k = 0; k < count; ++k) {
            INode* n = back->pblock->GetINode(dyn_nodes, 0, k);
            // Entry k must again be the node named B and k, so the order of the list is kept as
            // well as its length.
            ASSERT_TRUE(n && std::wstring(n->GetName()) == L"B" + std::to_wstring(k)) << k;
        }
    }
}

TEST_F(DynamicsTest, CloneHasItsOwnSettingsAndTheSameNodes)
{
    Dynamics* d = MakeDynamics();
    INode* ball = AddBall(d, Point3(0, 0, 40));
    // The original gets a simulation state first, so the count of 0 in the copy shows that the
    // state is not cloned with the settings.
    d->InitSimulation();
    DefaultRemapDir remap;
    auto* copy = static_cast<Dynamics*>(remap.CloneRef(d));
    // Backpatch completes the references that cloning put off, so it runs before the copy is used.
    remap.Backpatch();
    core()->CreateObjectNode(copy);
    EXPECT_NE(copy->pblock, d->pblock);
    // The list refers to nodes that were not part of the clone, so the copy points at the same
    // ball and not at a duplicate.
    EXPECT_EQ(copy->pblock->GetINode(dyn_nodes, 0, 0), ball);
    EXPECT_EQ(copy->State().nodeCount, 0);
    copy->pblock->SetValue(dyn_gravity, 0, 1.0f);
    EXPECT_FLOAT_EQ(d->pblock->GetFloat(dyn_gravity), 98.0f);
}
