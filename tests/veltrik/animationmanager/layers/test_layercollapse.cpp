// Collapsing layers: baked keys at the union of the layers' key times with custom tangents, and a layered rig that
// keeps its world transforms through a collapse.
#include "layers_fixture.h"

#include "animationmanager/layers/layerenable.h"

#include <cmath>
#include <vector>

using namespace layertest;

namespace {

using LayerCollapseTest = SceneTest;

void SetAt(Control* c, int frame, void* value)
{
    OrvaneSDK::AnimateScope on(true);
    c->SetValue(Frame(frame), value, 1, CTRL_ABSOLUTE);
}

TEST_F(LayerCollapseTest, FloatBakesKeysAtTheUnionOfKeyTimes)
{
    auto* set = new AnimationLayers(FALSE);
    auto* weights = new AnimLayersLocalWeights(set);
    weights->SyncLayerCount(false);
    auto* ctrl = static_cast<AnimationLayersControl*>(
        CreateFloatLayers(set, weights, KeyedFloat({{0, 1.0f}, {20, 5.0f}})));
    OrvaneSDK::KeepAliveRef keep(ctrl);
    set->AddAdjustmentLayer(L"", -1);
    Control* layer = ctrl->Layer(1);
    float a = 2.0f, b = -1.0f;
    SetAt(layer, 10, &a);
    SetAt(layer, 20, &b);
    set->SetLayerGlobalWeight(1, 0, 0.5f, false);
    // An ignored layer's keys give no key times.
    set->AddAdjustmentLayer(L"", -1);
    float c = 9.0f;
    SetAt(ctrl->Layer(2), 7, &c);
    set->SetLayerIgnore(2, true);

    const float before[3] = {FloatAt(ctrl, Frame(0)), FloatAt(ctrl, Frame(10)), FloatAt(ctrl, Frame(20))};
    const int h = GetTicksPerFrame() / 2;
    float slopeIn[3], slopeOut[3];
    for (int k = 0; k < 3; ++k) {
        const TimeValue t = Frame(k * 10);
        slopeIn[k] = -(FloatAt(ctrl, t) - FloatAt(ctrl, t - h)) / h;
        slopeOut[k] = (FloatAt(ctrl, t + h) - FloatAt(ctrl, t)) / h;
    }

    set->CollapseLayers();
    ASSERT_EQ(ctrl->NumLayers(), 1);
    Control* baked = ctrl->Layer(0);
    ASSERT_TRUE(baked->ClassID() == BEZIER_FLOAT_CLASS_ID);
    IKeyControl* keys = GetKeyControlInterface(baked);
    ASSERT_NE(keys, nullptr);
    ASSERT_EQ(keys->GetNumKeys(), 3);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        IBezFloatKey key;
        keys->GetKey(k, &key);
        EXPECT_EQ(key.time, Frame(k * 10));
        EXPECT_EQ(key.flags, 0x1680u);
        EXPECT_NEAR(key.val, before[k], 1e-5f);
        EXPECT_NEAR(key.intan, slopeIn[k], 1e-6f);
        EXPECT_NEAR(key.outtan, slopeOut[k], 1e-6f);
        EXPECT_FLOAT_EQ(key.inLength, k == 0 ? -1.0f : 0.33333299f);
        EXPECT_FLOAT_EQ(key.outLength, 0.33333299f);
        EXPECT_NEAR(FloatAt(ctrl, key.time), before[k], 1e-5f);
    }
}

// Layers without keys, one row per kind of layer controller: a base layer and an adjustment layer, each holding a
// value of its own. The bake has no keys and holds the blend's value at every time.
struct StaticLayers {
    const char* name;
    Control* (*make)(AnimationLayers* set);  // over a base layer holding a value
    void* adjustment;                        // the value of the adjustment layer
};

Control* StaticBase(SClass_ID sclass, const Class_ID& cid, void* value)
{
    Control* c = NewControl(sclass, cid);
    OrvaneSDK::AnimateScope off(false);
    c->SetValue(0, value, 1, CTRL_ABSOLUTE);
    return c;
}

// The controller's value at t, as floats (a float, a point, a quaternion, or the scale's factors and axis).
std::vector<float> ValueAt(Control* c, TimeValue t)
{
    Interval iv = FOREVER;
    switch (c->SuperClassID()) {
    case CTRL_POSITION_CLASS_ID: {
        Point3 p;
        c->GetValue(t, &p, iv, CTRL_ABSOLUTE);
        return {p.x, p.y, p.z};
    }
    case CTRL_ROTATION_CLASS_ID: {
        Quat q;
        c->GetValue(t, &q, iv, CTRL_ABSOLUTE);
        return {q.x, q.y, q.z, q.w};
    }
    case CTRL_SCALE_CLASS_ID: {
        ScaleValue s;
        c->GetValue(t, &s, iv, CTRL_ABSOLUTE);
        return {s.s.x, s.s.y, s.s.z, s.q.x, s.q.y, s.q.z, s.q.w};
    }
    default:
        return {FloatAt(c, t)};
    }
}

float floatBase = 4.0f, floatAdd = 1.5f;
Point3 posBase(5.0f, -2.0f, 7.0f), posAdd(1.0f, 0.5f, 0.0f);
Quat rotBase = QFromAngAxis(0.6f, Point3(0.0f, 0.0f, 1.0f));
Quat rotAdd = QFromAngAxis(0.3f, Point3(1.0f, 0.0f, 0.0f));
ScaleValue scaleBase(Point3(3.0f, 1.0f, 1.0f)), scaleAdd(Point3(1.0f, 2.0f, 1.0f));

Control* StaticFloatLayers(AnimationLayers* set) { return CreateFloatLayers(set, nullptr, ConstantFloat(floatBase)); }
Control* StaticPositionLayers(AnimationLayers* set)
{
    return CreatePositionLayers(set, nullptr, StaticBase(CTRL_POSITION_CLASS_ID, IPOS_CONTROL_CLASS_ID, &posBase));
}
Control* StaticRotationLayers(AnimationLayers* set)
{
    return CreateRotationLayers(set, nullptr, StaticBase(CTRL_ROTATION_CLASS_ID, EULER_XYZ_CLASS_ID, &rotBase));
}
Control* StaticScaleLayers(AnimationLayers* set)
{
    return CreateScaleLayers(set, nullptr, StaticBase(CTRL_SCALE_CLASS_ID, BEZIER_SCALE_CLASS_ID, &scaleBase));
}

TEST_F(LayerCollapseTest, LayersWithoutKeysBakeTheirValue)
{
    const StaticLayers rows[] = {
        {"float", &StaticFloatLayers, &floatAdd},
        {"position", &StaticPositionLayers, &posAdd},
        {"rotation", &StaticRotationLayers, &rotAdd},
        {"scale", &StaticScaleLayers, &scaleAdd},
        {"scale, adjustment at unit scale", &StaticScaleLayers, nullptr},
    };
    for (const StaticLayers& row : rows) {
        SCOPED_TRACE(row.name);
        auto* set = new AnimationLayers(FALSE);
        auto* ctrl = static_cast<AnimationLayersControl*>(row.make(set));
        OrvaneSDK::KeepAliveRef keep(ctrl);
        set->AddAdjustmentLayer(L"", -1);
        if (row.adjustment)
            ctrl->Layer(1)->SetValue(0, row.adjustment, 1, CTRL_ABSOLUTE);
        const std::vector<float> before = ValueAt(ctrl, Frame(50));

        set->CollapseLayers();
        ASSERT_EQ(ctrl->NumLayers(), 1);
        Tab<TimeValue> times;
        GetSortedKeyTimes(ctrl->Layer(0), times);
        EXPECT_EQ(times.Count(), 0);
        for (int frame : {-10, 0, 50}) {
            const std::vector<float> after = ValueAt(ctrl, Frame(frame));
            ASSERT_EQ(after.size(), before.size());
            for (size_t i = 0; i < before.size(); ++i)
                EXPECT_NEAR(after[i], before[i], 1e-5f) << "frame " << frame << " component " << i;
        }
    }
}

// A two-node rig whose position, rotation and scale tracks carry piecewise-linear keys in two layers.
class LayeredRig : public LayerCollapseTest {
protected:
    void SetUp() override
    {
        LayerCollapseTest::SetUp();
        OrvaneSDK::SetDefaultTangentType(BEZKEY_LINEAR);
        root = MakeNode(L"Root");
        child = MakeNode(L"Child");
        root->AttachChild(child);
        INodeTab nodes;
        nodes.Append(1, &root);
        nodes.Append(1, &child);
        EnableLayersOnNodes(nodes);
        set = GetNodeAnimationLayers(root);
        ASSERT_NE(set, nullptr);
        Key(0, {{0, 0.0f}, {10, 20.0f}, {30, -10.0f}}, 1.0f);
        set->AddAdjustmentLayer(L"", -1);
        Key(1, {{0, 0.0f}, {15, 8.0f}, {30, 2.0f}}, 0.5f);
        set->AddOverrideLayer(L"", -1);
        Key(2, {{5, 3.0f}, {25, 12.0f}}, 0.25f);
        set->SetLayerGlobalWeight(1, 0, 0.6f, false);
        set->SetLayerGlobalWeight(2, 0, 0.3f, false);
    }
    void TearDown() override
    {
        OrvaneSDK::SetDefaultTangentType(BEZKEY_AUTO);
        LayerCollapseTest::TearDown();
    }

    // Keys on layer i of every track of both nodes: positions along x and z, rotations about z and x, scales.
    void Key(int layer, std::initializer_list<std::pair<int, float>> keys, float gain)
    {
        for (INode* node : {root, child}) {
            Control* tm = node->GetTMController();
            auto* pos = static_cast<AnimationLayersControl*>(tm->GetPositionController());
            auto* rot = static_cast<AnimationLayersControl*>(tm->GetRotationController());
            auto* scl = static_cast<AnimationLayersControl*>(tm->GetScaleController());
            for (const auto& [frame, v] : keys) {
                Point3 p(v * gain, 0.0f, v * 0.5f);
                SetAt(pos->Layer(layer), frame, &p);
                Control* r = rot->Layer(layer);
                float az = v * 0.05f * gain, ax = v * 0.02f;
                SetAt(r->GetZController(), frame, &az);
                SetAt(r->GetXController(), frame, &ax);
                // The root scales evenly: the blends of a child's tracks work in its parent's frame made
                // orthogonal, so a parent stretched unevenly would bend what the child's layers add.
                const float k = 1.0f + v * 0.01f;
                ScaleValue s(node == root ? Point3(k, k, k) : Point3(k, 1.0f, 1.0f + v * 0.02f * gain));
                SetAt(scl->Layer(layer), frame, &s);
            }
        }
    }

    // The baked curves pass through the blend at the key times (between keys they follow the measured tangents,
    // and blends of products of tracks are not linear there), and hold their end values outside.
    static constexpr int kFrames[] = {-2, 0, 5, 10, 15, 25, 30, 32};

    std::vector<Matrix3> WorldTMs()
    {
        std::vector<Matrix3> tms;
        for (int f : kFrames)
            for (INode* node : {root, child})
                tms.push_back(node->GetNodeTM(Frame(f)));
        return tms;
    }

    static void ExpectNear(const std::vector<Matrix3>& a, const std::vector<Matrix3>& b)
    {
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i)
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(a[i].GetRow(r)[c], b[i].GetRow(r)[c], 2e-3f)
                        << "frame " << kFrames[i / 2] << (i % 2 ? " child" : " root") << " row " << r;
    }

    INode* root = nullptr;
    INode* child = nullptr;
    AnimationLayers* set = nullptr;
};

TEST_F(LayeredRig, CollapsingKeepsTheWorldTransformsAtEveryFrame)
{
    for (bool euler : {true, false}) {
        SCOPED_TRACE(euler ? "Euler blending" : "quaternion blending");
        theHold.ClearUndoBuffer();
        set->SetEulerBlending(euler);
        set->SetIgnoreAboveActive(false);
        const auto before = WorldTMs();
        const auto bytes = SceneBytes();
        set->CollapseLayers();
        EXPECT_EQ(set->GetLayerCount(), 1);
        auto* rot = static_cast<AnimationLayersControl*>(root->GetTMController()->GetRotationController());
        EXPECT_EQ(rot->NumLayers(), 1);
        ExpectNear(WorldTMs(), before);
        ASSERT_TRUE(theHold.Undo());
        EXPECT_EQ(SceneBytes(), bytes);
        ExpectNear(WorldTMs(), before);
    }
}

TEST_F(LayeredRig, BakedRotationKeepsTheBaseClassAndOrder)
{
    auto* rot = static_cast<AnimationLayersControl*>(child->GetTMController()->GetRotationController());
    IEulerControl* e = GetEulerControlInterface(rot->Layer(0));
    ASSERT_NE(e, nullptr);
    e->SetOrder(4);
    const Class_ID cls = rot->Layer(0)->ClassID();
    set->CollapseLayers();
    ASSERT_EQ(rot->NumLayers(), 1);
    EXPECT_TRUE(rot->Layer(0)->ClassID() == cls);
    EXPECT_EQ(GetEulerControlInterface(rot->Layer(0))->GetOrder(), 4);
    auto* scl = static_cast<AnimationLayersControl*>(child->GetTMController()->GetScaleController());
    EXPECT_TRUE(scl->Layer(0)->ClassID() == BEZIER_SCALE_CLASS_ID);
    auto* pos = static_cast<AnimationLayersControl*>(child->GetTMController()->GetPositionController());
    EXPECT_TRUE(pos->Layer(0)->ClassID() == IPOS_CONTROL_CLASS_ID);
    // Keys at the union of the layers' key times: 0, 5, 10, 15, 25, 30.
    Tab<TimeValue> times;
    GetSortedKeyTimes(pos->Layer(0), times);
    ASSERT_EQ(times.Count(), 6);
    EXPECT_EQ(times[1], Frame(5));
    EXPECT_EQ(times[5], Frame(30));
}

}  // namespace
