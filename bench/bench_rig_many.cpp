// Many two-legged rigs in one scene: the world matrix of every node of 1 or 10 rigs (built from the default guides,
// each under its own name) at a new time, per rig (time_per_rig). Each rig's left arm is in IK with its goal keyed,
// so every time is a new pose. Ten rigs cost ten times one rig when a rig's evaluation does not slow down as the
// scene grows; the ratio of the two counters is what this measures.
//
// That ratio compares two runs, each at its own moment of a shared machine. BM_TenRigsAgainstOne measures it within
// one run: in a scene of ten rigs, every iteration evaluates the first rig alone at two new times (the second timed:
// its nodes are then in the caches, as one rig in a scene has them) and then all ten at another new time; one_rig
// and time_per_rig are the two costs per rig and ratio their quotient, both halves seeing the same load.
#include "rig/rigsystem.h"
#include "rig_arm_ik.h"

#include "iksolvers/ikfkchain.h"

#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/node.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <utility>

#include <string>
#include <vector>

namespace {

void Collect(INode* n, std::vector<INode*>& out)
{
    for (int i = 0; i < n->NumberOfChildren(); ++i) {
        out.push_back(n->GetChildNode(i));
        Collect(n->GetChildNode(i), out);
    }
}

// Builds count rigs named Rig1, Rig2 ... with the left arm of each in IK and its goal keyed over 100 frames. With
// firstRigRoots, the number of the scene root's children once the first rig is built.
bool BuildRigs(int count, int* firstRigRoots = nullptr)
{
    OrvaneSDK::ResetScene();
    theHold.ClearUndoBuffer();
    OrvaneSDK::FlushDeferredDeletions();
    Interface* ip = GetCOREInterface();
    for (int r = 1; r <= count; ++r) {
        const std::wstring name = L"Rig" + std::to_wstring(r);
        auto* rig = new RigSystem(FALSE);
        ip->CreateObjectNode(rig);
        rig->SetType(RigType_Biped);
        rig->pblock->SetValue(rig_name, 0, name.c_str());
        if (!rig->CreateRig())
            return false;
        if (!PutLeftArmInIK(name))
            return false;
        if (r == 1 && firstRigRoots)
            *firstRigRoots = ip->GetRootNode()->NumberOfChildren();
    }
    theHold.ClearUndoBuffer();
    return true;
}

// The world matrix of every node at t. Kept out of line so that a profiler can collect inside it alone (the rigs'
// building stays out): valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*EvaluateAll*'.
[[gnu::noinline]] void EvaluateAll(const std::vector<INode*>& nodes, TimeValue t)
{
    for (INode* n : nodes)
        benchmark::DoNotOptimize(n->GetNodeTM(t));
}

void BM_RigsNewTime(benchmark::State& state)
{
    const int rigs = static_cast<int>(state.range(0));
    if (!BuildRigs(rigs)) {
        state.SkipWithError("the rigs were not built");
        return;
    }
    std::vector<INode*> all;
    Collect(GetCOREInterface()->GetRootNode(), all);
    const int tpf = GetTicksPerFrame();
    TimeValue t = 0;
    for (auto _ : state) {
        t = (t + 7) % (100 * tpf);
        EvaluateAll(all, t);
    }
    state.counters["nodes"] = static_cast<double>(all.size());
    state.counters["time_per_rig"] = benchmark::Counter(static_cast<double>(state.iterations()) * rigs,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RigsNewTime)->ArgName("rigs")->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

// With VELTRIK_BENCH_FIXED set, BM_RigsNewTime also runs at fixed iteration counts ("Fixed/short" 11, "Fixed/long"
// 211), for instruction and cache counts without the clock: collected alone each (callgrind with
// --toggle-collect='*EvaluateAll*'), the difference of the two is 200 evaluations at a new time in a warm scene.
[[maybe_unused]] const bool registerFixed = [] {
    if (!std::getenv("VELTRIK_BENCH_FIXED"))
        return false;
    for (const auto& [name, iterations] : {std::pair{"Fixed/short", 11}, std::pair{"Fixed/long", 211}})
        benchmark::RegisterBenchmark(name, BM_RigsNewTime)->ArgName("rigs")->Arg(1)->Arg(10)->Iterations(iterations);
    return true;
}();

void BM_TenRigsAgainstOne(benchmark::State& state)
{
    const int rigs = 10;
    int firstRoots = 0;
    if (!BuildRigs(rigs, &firstRoots)) {
        state.SkipWithError("the rigs were not built");
        return;
    }
    INode* root = GetCOREInterface()->GetRootNode();
    std::vector<INode*> one;
    for (int i = 0; i < firstRoots && i < root->NumberOfChildren(); ++i) {
        one.push_back(root->GetChildNode(i));
        Collect(root->GetChildNode(i), one);
    }
    std::vector<INode*> all;
    Collect(root, all);
    const int tpf = GetTicksPerFrame();
    TimeValue t = 0;
    using Clock = std::chrono::steady_clock;
    Clock::duration oneTime{}, allTime{};
    for (auto _ : state) {
        // The first rig once untimed, so that the timed pass finds it in the caches as a scene of one rig does.
        t = (t + 7) % (100 * tpf);
        EvaluateAll(one, t);
        t = (t + 7) % (100 * tpf);
        const Clock::time_point a = Clock::now();
        EvaluateAll(one, t);
        const Clock::time_point b = Clock::now();
        t = (t + 7) % (100 * tpf);
        EvaluateAll(all, t);
        const Clock::time_point c = Clock::now();
        oneTime += b - a;
        allTime += c - b;
    }
    const double iterations = static_cast<double>(state.iterations());
    const double onePerRig = std::chrono::duration<double>(oneTime).count() / iterations;
    const double allPerRig = std::chrono::duration<double>(allTime).count() / iterations / rigs;
    state.counters["nodes"] = static_cast<double>(all.size());
    state.counters["one_rig"] = onePerRig;
    state.counters["time_per_rig"] = allPerRig;
    state.counters["ratio"] = onePerRig > 0.0 ? allPerRig / onePerRig : 0.0;
}
BENCHMARK(BM_TenRigsAgainstOne)->Unit(benchmark::kMicrosecond);

}  // namespace
