// Scripts reading a rig-like scene: every node's world transform of the scene of rig_scene.h read through
// OrvaneScript at 200 new times,
//     for f = 0 to 199 do at time (f + 0.5) (for n in objects do n.transform)
// against the C++ evaluation of the same nodes at the same times, in the same order (GetNodeTM). The counter
// "per_node_time" is per node and per time; what the script side costs is the difference of the two.
//   BM_ScriptEvaluate/nodes:N   the script above
//   BM_CppEvaluate/nodes:N      the same times in C++
//   BM_ScriptCached/nodes:N     the same reads at one time, every transform cached after the first pass: what the
//                               script's own steps cost, without the evaluation's memory traffic
//   BM_CppCached/nodes:N        the same in C++
#include "rig_scene.h"

#include <orvane/core.h>
#include <orvane/node.h>
#include <orvane/ref.h>
#include <orvane/script.h>
#include <orvane/scriptbridge.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using namespace RigScene;

const std::vector<int64_t> kSizes = {100, 700};
constexpr int kScriptTimes = 200;
const wchar_t* const kScript = L"for f = 0 to 199 do at time (f + 0.5) (for n in objects do n.transform)";
const wchar_t* const kCachedScript = L"for f = 0 to 199 do at time 0.5 (for n in objects do n.transform)";

void SetCounter(benchmark::State& state, size_t nodes)
{
    state.counters["per_node_time"] =
        benchmark::Counter(double(nodes) * kScriptTimes,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void RunScript(benchmark::State& state, const wchar_t* script)
{
    OrvaneSDK::ResetScene();
    const std::vector<INode*> nodes = BuildRig(static_cast<int>(state.range(0)));
    // The controllers the build replaced are deleted now, not at the end of the first statement the script runs.
    OrvaneSDK::FlushDeferredDeletions();
    OrvaneSDK::Script::Engine engine;
    OrvaneSDK::Script::Listener listener;
    engine.SetListener(&listener);
    OrvaneSDK::ScriptBridge::Install(engine);
    OrvaneSDK::Script::Engine::SetCurrent(&engine);
    for (auto _ : state) {
        OrvaneSDK::Script::RunResult r = engine.Run(script, L"bench");
        if (!r.ok) {
            state.SkipWithError("the script failed");
            break;
        }
    }
    OrvaneSDK::Script::Engine::SetCurrent(nullptr);
    SetCounter(state, nodes.size());
    OrvaneSDK::ResetScene();
}
void BM_ScriptEvaluate(benchmark::State& state) { RunScript(state, kScript); }
BENCHMARK(BM_ScriptEvaluate)->ArgsProduct({kSizes})->ArgNames({"nodes"})->Unit(benchmark::kMillisecond);

void RunCpp(benchmark::State& state, bool newTimes)
{
    OrvaneSDK::ResetScene();
    BuildRig(static_cast<int>(state.range(0)));
    // In the order the script visits them (`objects`: depth first below the scene root).
    INodeTab nodes;
    GetCOREInterface()->GetAllNodes(nodes, false);
    for (auto _ : state) {
        for (int f = 0; f < kScriptTimes; ++f) {
            const TimeValue t = (newTimes ? f * kFrame : 0) + kFrame / 2;
            for (INode* n : nodes)
                benchmark::DoNotOptimize(n->GetNodeTM(t));
        }
    }
    SetCounter(state, static_cast<size_t>(nodes.Count()));
    OrvaneSDK::ResetScene();
}
void BM_CppEvaluate(benchmark::State& state) { RunCpp(state, true); }
BENCHMARK(BM_CppEvaluate)->ArgsProduct({kSizes})->ArgNames({"nodes"})->Unit(benchmark::kMillisecond);

void BM_ScriptCached(benchmark::State& state) { RunScript(state, kCachedScript); }
BENCHMARK(BM_ScriptCached)->ArgsProduct({kSizes})->ArgNames({"nodes"})->Unit(benchmark::kMillisecond);

void BM_CppCached(benchmark::State& state) { RunCpp(state, false); }
BENCHMARK(BM_CppCached)->ArgsProduct({kSizes})->ArgNames({"nodes"})->Unit(benchmark::kMillisecond);

}  // namespace
