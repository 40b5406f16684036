// Speed of the two-legged rig: CreateRig from the default guides (the whole body, face:0 without and face:1 with its
// face, with its undo records; the scene is emptied between builds outside the timing), and evaluating the world
// matrix of every node of the built rig at a new time (time_per_frame; the left arm is in IK and its goal keyed, so
// every time is a new pose).
#include "rig/rigsystem.h"
#include "rig_arm_ik.h"

#include "iksolvers/ikfkchain.h"

#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/node.h>
#include <orvane/stdobjects.h>

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <functional>
#include <vector>

namespace {

RigSystem* MakeRig(bool face = false)
{
    OrvaneSDK::ResetScene();
    theHold.ClearUndoBuffer();
    OrvaneSDK::FlushDeferredDeletions();
    auto* rig = new RigSystem(FALSE);
    GetCOREInterface()->CreateObjectNode(rig);
    rig->SetType(RigType_Biped);
    if (face)
        rig->pblock->SetValue(rig_face, 0, TRUE);
    return rig;
}

void Collect(INode* n, std::vector<INode*>& out)
{
    for (int i = 0; i < n->NumberOfChildren(); ++i) {
        out.push_back(n->GetChildNode(i));
        Collect(n->GetChildNode(i), out);
    }
}

void BM_CreateBipedRig(benchmark::State& state)
{
    // The panel picture of a face is painted into the host's folder the first time: a scratch folder keeps it out
    // of home.
    QTemporaryDir home;
    GetCOREInterface()->SetHomeDir(WStr(home.path().toStdWString()));
    const bool face = state.range(0) != 0;
    size_t nodes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RigSystem* rig = MakeRig(face);
        state.ResumeTiming();
        benchmark::DoNotOptimize(rig->CreateRig());
        state.PauseTiming();
        std::vector<INode*> all;
        Collect(GetCOREInterface()->GetRootNode(), all);
        nodes = all.size();
        state.ResumeTiming();
    }
    state.counters["nodes"] = static_cast<double>(nodes);
}
BENCHMARK(BM_CreateBipedRig)->ArgName("face")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_EvaluateBipedNewTime(benchmark::State& state)
{
    RigSystem* rig = MakeRig();
    rig->CreateRig();
    Interface* ip = GetCOREInterface();
    if (!PutLeftArmInIK(L"Rig")) {
        state.SkipWithError("the rig was not built");
        return;
    }
    const int tpf = GetTicksPerFrame();
    std::vector<INode*> all;
    Collect(ip->GetRootNode(), all);
    TimeValue t = 0;
    for (auto _ : state) {
        t = (t + 7) % (100 * tpf);
        for (INode* n : all)
            benchmark::DoNotOptimize(n->GetNodeTM(t));
    }
    state.counters["nodes"] = static_cast<double>(all.size());
    state.counters["time_per_frame"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EvaluateBipedNewTime)->Unit(benchmark::kMicrosecond);

}  // namespace
