// Evaluation speed of animated hierarchies: world transforms of a 200-node hierarchy whose nodes carry PRS
// controllers with keyed Bezier position and Euler XYZ (Bezier float) rotation tracks, at 1,000 times. The
// counter "per_node_time" is the time per node and per time.
#include <orvane/classdir.h>
#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/node.h>
#include <orvane/stdobjects.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// Times the same kind of animation work at three levels: whole nodes, their transform controllers
// alone, and a single float track. The first two build identical linked chains and step through
// identical times, so the gap between their counters is what the nodes add. Both reset the scene
// before building and again after the loop, because the nodes live in one global scene. The float
// track needs no scene and looks after its controller's lifetime itself.
constexpr int kNodes = 200;
constexpr int kTimes = 1000;
// Must divide kNodes evenly: a remainder would be dropped by kNodes / kChains, and the counters
// would then divide by more nodes than were built.
constexpr int kChains = 10;  // 10 chains of 20 linked nodes
constexpr TimeValue kFrame = 160;

// Keys a node's position and rotation tracks at a few frames.
void Animate(INode* n, int index) {
    Control* tm = n->GetTMController();
    Control* pos = tm->GetPositionController();
    Control* rot = tm->GetRotationController();
    OrvaneSDK::AnimateScope on(true);
    for (int k = 0; k <= 4; ++k) {
        // Keys fall on frames 0, 25, 50, 75 and 100: k = 3 gives 3 * 250 * 160 / 10 = 12000 ticks,
        // which is frame 75.
        const TimeValue t = k * 250 * kFrame / 10;
        Point3 p(1.0f + 0.1f * k, 0.2f * std::sin(float(index + k)), 0.05f * k);
        pos->SetValue(t, &p, 1, CTRL_ABSOLUTE);
        Quat q(AngAxis(Normalize(Point3(1.0f, float(k % 3), 0.5f)), 0.1f * float(k + index % 5)));
        rot->SetValue(t, &q, 1, CTRL_ABSOLUTE);
    }
}

std::vector<INode*> BuildScene() {
    OrvaneSDK::ResetScene();
    OrvaneSDK::HoldSuspend suspend;
    Interface* ip = GetCOREInterface();
    std::vector<INode*> nodes;
    for (int c = 0; c < kChains; ++c) {
        INode* parent = nullptr;
        for (int i = 0; i < kNodes / kChains; ++i) {
            auto* obj = static_cast<Object*>(CreateInstance(HELPER_CLASS_ID, POINTHELP_CLASS_ID));
            INode* n = ip->CreateObjectNode(obj);
            if (parent) parent->AttachChild(n, 0);
            Animate(n, int(nodes.size()));
            // Chains are stored one after another, parent before child, so link i of chain c sits
            // at c * 20 + i. BM_PRSChainsWithoutNodes indexes by this order.
            nodes.push_back(n);
            parent = n;
        }
    }
    return nodes;
}

void BM_WorldTransforms200Nodes(benchmark::State& state) {
    std::vector<INode*> nodes = BuildScene();
    const TimeValue span = 100 * kFrame;
    for (auto _ : state) {
        for (int k = 0; k < kTimes; ++k) {
            // Steps of 16 ticks, a tenth of a frame; the last, k = 999, gives 15984, just inside
            // the final key at 16000.
            const TimeValue t = static_cast<TimeValue>(static_cast<long long>(span) * k / kTimes);
            for (INode* n : nodes) benchmark::DoNotOptimize(n->GetNodeTM(t));
        }
    }
    // The rate is 200,000 evaluations per iteration over the elapsed time; kInvert turns it into
    // seconds per evaluation.
    state.counters["per_node_time"] = benchmark::Counter(double(kNodes) * kTimes,
                                                         benchmark::Counter::kIsIterationInvariantRate |
                                                             benchmark::Counter::kInvert);
    OrvaneSDK::ResetScene();
}
BENCHMARK(BM_WorldTransforms200Nodes)->Unit(benchmark::kMillisecond);

// The same controllers without nodes: each chain evaluated by hand through its transform controllers.
void BM_PRSChainsWithoutNodes(benchmark::State& state) {
    std::vector<INode*> nodes = BuildScene();
    std::vector<Control*> tms;
    for (INode* n : nodes) tms.push_back(n->GetTMController());
    const TimeValue span = 100 * kFrame;
    const int per = kNodes / kChains;
    for (auto _ : state) {
        for (int k = 0; k < kTimes; ++k) {
            const TimeValue t = static_cast<TimeValue>(static_cast<long long>(span) * k / kTimes);
            for (int c = 0; c < kChains; ++c) {
                // Carries the transform down one chain: each relative evaluation applies its
                // controller to the matrix left by its parent. A fresh matrix per chain keeps the
                // chains independent.
                Matrix3 m;
                for (int i = 0; i < per; ++i) {
                    Interval iv = FOREVER;
                    tms[static_cast<size_t>(c * per + i)]->GetValue(t, &m, iv, CTRL_RELATIVE);
                }
                benchmark::DoNotOptimize(m);
            }
        }
    }
    state.counters["per_node_time"] = benchmark::Counter(double(kNodes) * kTimes,
                                                         benchmark::Counter::kIsIterationInvariantRate |
                                                             benchmark::Counter::kInvert);
    OrvaneSDK::ResetScene();
}
BENCHMARK(BM_PRSChainsWithoutNodes)->Unit(benchmark::kMillisecond);

// One keyed Bezier float track between its keys.
void BM_BezierFloatBetweenKeys(benchmark::State& state) {
    Control* c = NewDefaultFloatController();
    // No node owns this controller, so the benchmark holds it until the matching DecKeepAlive
    // after the loop.
    c->IncKeepAlive();
    {
        OrvaneSDK::AnimateScope on(true);
        for (int k = 0; k < 20; ++k) {
            float v = std::sin(float(k));
            c->SetValue(k * 10 * kFrame, &v, 1, CTRL_ABSOLUTE);
        }
    }
    TimeValue t = 0;
    for (auto _ : state) {
        float v = 0.0f;
        Interval iv = FOREVER;
        c->GetValue(t, &v, iv, CTRL_ABSOLUTE);
        benchmark::DoNotOptimize(v);
        // Wraps at the last key, 19 * 10 * 160 = 30400 ticks, so t never leaves the keyed range.
        // As 37 shares no factor with 30400, every tick is visited before one repeats.
        t = (t + 37) % (190 * kFrame);
    }
    c->DecKeepAlive();
    OrvaneSDK::FlushDeferredDeletions();
}
BENCHMARK(BM_BezierFloatBetweenKeys);

}  // namespace
