// Evaluation speed of layered tracks: the world transform of one node whose position, rotation and scale tracks
// hold layer controllers with 1, 4 and 16 keyed layers, each time at a new time (no cached transform). Both
// rotation blends are measured. The counter "per_layer" is the time per evaluation divided by the layer count.
#include "animationmanager/layers/layercontrol.h"
#include "animationmanager/layers/layerenable.h"

#include <orvane/classdir.h>
#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/node.h>
#include <orvane/stdobjects.h>

#include <benchmark/benchmark.h>

namespace {

constexpr TimeValue kFrame = 160;

INode* BuildNode(int layers, bool euler)
{
    OrvaneSDK::ResetScene();
    OrvaneSDK::HoldSuspend suspend;
    Interface* ip = GetCOREInterface();
    auto* obj = static_cast<Object*>(CreateInstance(HELPER_CLASS_ID, POINTHELP_CLASS_ID));
    INode* node = ip->CreateObjectNode(obj);
    INodeTab nodes;
    nodes.Append(1, &node);
    EnableLayersOnNodes(nodes);
    AnimationLayers* set = GetNodeAnimationLayers(node);
    set->SetEulerBlending(euler);
    set->SetIgnoreAboveActive(false);
    for (int i = 1; i < layers; ++i)
        set->AddLayer(i % 3 == 0 ? 1 : 0, L"", -1);
    Control* tm = node->GetTMController();
    Control* tracks[3] = {tm->GetPositionController(), tm->GetRotationController(), tm->GetScaleController()};
    OrvaneSDK::AnimateScope on(true);
    for (int i = 0; i < layers; ++i) {
        set->SetLayerGlobalWeight(i, 0, 0.5f + 0.03f * i, false);
        for (int k = 0; k < 4; ++k) {
            const TimeValue t = (k * 30 + i) * kFrame;
            Point3 p(0.1f * i, 0.2f * k, 0.05f * (i + k));
            static_cast<AnimationLayersControl*>(tracks[0])->Layer(i)->SetValue(t, &p, 1, CTRL_ABSOLUTE);
            Quat q(AngAxis(Normalize(Point3(1.0f, float(k % 3), 0.5f)), 0.05f * float(k + i)));
            static_cast<AnimationLayersControl*>(tracks[1])->Layer(i)->SetValue(t, &q, 1, CTRL_ABSOLUTE);
            ScaleValue s(Point3(1.0f + 0.01f * k, 1.0f, 1.0f + 0.02f * i));
            static_cast<AnimationLayersControl*>(tracks[2])->Layer(i)->SetValue(t, &s, 1, CTRL_ABSOLUTE);
        }
    }
    return node;
}

void BM_LayeredNode(benchmark::State& state)
{
    const int layers = static_cast<int>(state.range(0));
    INode* node = BuildNode(layers, state.range(1) != 0);
    TimeValue t = 0;
    for (auto _ : state) {
        t = (t + 37) % (120 * kFrame);
        benchmark::DoNotOptimize(node->GetNodeTM(t));
    }
    state.counters["per_layer"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * layers,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    OrvaneSDK::ResetScene();
}

BENCHMARK(BM_LayeredNode)->ArgNames({"layers", "euler"})->ArgsProduct({{1, 4, 16}, {0, 1}});

}  // namespace
