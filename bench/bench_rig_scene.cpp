// The yardstick of rig evaluation and rig building: a rig-like scene made through the C++ API of groups of four
// nodes (0.75 constraints per node):
//   - a bone whose transform is a rig transform (offset set, position and rotation keyed), linked to the previous
//     group's first bone, so the groups form one long chain;
//   - a bone with a two-target parent constraint (this group's and the previous group's first bone);
//   - a bone with a two-target transform constraint (the two bones above);
//   - a point linked to the first bone whose rotation is an aim constraint at the third bone, aligned to the second.
// Counters:
//   BM_RigEvaluate/N   per_node_time: every node's world matrix at 200 new times, per node and per time.
//   BM_RigBuild/N      per_node: building the whole scene (from an empty one), per node.
//   BM_RigSave/N       bytes_per_second: the scene written to bytes (the file body, header and checksum).
//   BM_RigLoad/N       bytes_per_second: the same bytes read back into an empty scene.
#include "rig_scene.h"

#include <orvane/core.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace {

using namespace RigScene;

const std::vector<int64_t> kSizes = {100, 700, 3000};

void BM_RigEvaluate(benchmark::State& state)
{
    OrvaneSDK::ResetScene();
    const std::vector<INode*> nodes = BuildRig(static_cast<int>(state.range(0)));
    TimeValue next = 0;
    for (auto _ : state) {
        for (int k = 0; k < kTimes; ++k) {
            const TimeValue t = next;
            next = (next + 1) % (kFrames * kFrame);
            for (INode* n : nodes)
                benchmark::DoNotOptimize(n->GetNodeTM(t));
        }
    }
    state.counters["per_node_time"] =
        benchmark::Counter(double(nodes.size()) * kTimes,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    OrvaneSDK::ResetScene();
}
BENCHMARK(BM_RigEvaluate)->ArgsProduct({kSizes})->ArgNames({"nodes"})->Unit(benchmark::kMillisecond);

void BM_RigBuild(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        OrvaneSDK::ResetScene();
        state.ResumeTiming();
        benchmark::DoNotOptimize(BuildRig(count));
    }
    state.counters["per_node"] =
        benchmark::Counter(double(count),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    OrvaneSDK::ResetScene();
}
BENCHMARK(BM_RigBuild)->ArgsProduct({kSizes})->ArgNames({"nodes"})->Unit(benchmark::kMillisecond);

std::vector<std::uint8_t> SavedRig(int count)
{
    OrvaneSDK::ResetScene();
    BuildRig(count);
    std::vector<std::uint8_t> bytes;
    if (!GetCOREInterface()->SaveSceneToBytes(bytes))
        throw std::runtime_error("the scene could not be saved");
    return bytes;
}

void BM_RigSave(benchmark::State& state)
{
    const std::vector<std::uint8_t> first = SavedRig(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<std::uint8_t> bytes;
        GetCOREInterface()->SaveSceneToBytes(bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(first.size()));
    state.counters["file_bytes"] = double(first.size());
    OrvaneSDK::ResetScene();
}
BENCHMARK(BM_RigSave)->ArgsProduct({kSizes})->ArgNames({"nodes"})->Unit(benchmark::kMillisecond);

void BM_RigLoad(benchmark::State& state)
{
    const std::vector<std::uint8_t> bytes = SavedRig(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        OrvaneSDK::ResetScene();  // loading into an empty scene: the old one's teardown is not reading
        state.ResumeTiming();
        if (!GetCOREInterface()->LoadSceneFromBytes(bytes)) {
            state.SkipWithError("the scene could not be loaded");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
    state.counters["file_bytes"] = double(bytes.size());
    OrvaneSDK::ResetScene();
}
BENCHMARK(BM_RigLoad)->ArgsProduct({kSizes})->ArgNames({"nodes"})->Unit(benchmark::kMillisecond);

}  // namespace
